// The "Database Login" dialog: the database line, the user name and the
// masked password (at most 31 characters each), OK and Cancel. The focus
// starts in the password box, or in the user name box when no name is proposed.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <string>

namespace plat {

class TLoginDialog : public QDialog {
public:
  TLoginDialog(const std::string& databaseName, const std::string& userName, QWidget* parent = nullptr);
  QLineEdit* UserNameEdit() const { return userName_; }
  QLineEdit* PasswordEdit() const { return password_; }
  QLabel* DatabaseLabel() const { return database_; }
  // The typed values as Windows-1252 bytes.
  std::string UserName() const;
  std::string Password() const;

private:
  QLabel* database_;
  QLineEdit* userName_;
  QLineEdit* password_;
};

}  // namespace plat

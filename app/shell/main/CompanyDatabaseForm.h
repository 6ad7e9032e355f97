// The company shortcut dialog frmCompanyDatabase and the server's database
// check. The dialog's caption is its mode: "Add New Company" registers a
// shortcut in QV7.ini and makes the company's tables when its folder (or
// server database) has none, then opens it, logs in and starts the New
// Company Wizard; "Edit Company" rewrites a shortcut; "Create Sample Data"
// makes and opens the sample company. A table creation that fails leaves
// things as they were: the tables this run made are removed, a folder the
// dialog made goes, the shortcut write is undone, and the dialog stays open
// with the error shown. Modal; GUI thread only.
#pragma once

#include <QDialog>
#include <cstddef>
#include <functional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace qv7 {

class TfrmQV7;

inline constexpr const char* kAddNewCompany = "Add New Company";
inline constexpr const char* kEditCompany = "Edit Company";
// The longest company name: the company record's CompanyName column.
inline constexpr std::size_t kCompanyNameLength = 40;
inline constexpr const char* kCreateSampleData = "Create Sample Data";

// The server's administration port; "Server"/"AdminPort" in QV7.ini names
// another one.
inline constexpr int kServerAdminPort = 12006;

// Whether the database server knows a database of that name (ignoring
// case), asked over its administration port with the administrator's
// login. Closes the open company first (raising CloseCompany's refusal) and
// leaves it closed, menus off. The session's user, password, port and
// encryption are put back also when the connection fails; that failure
// then reaches the caller.
bool ServerHasDatabase(TfrmQV7& main, const std::string& databaseName);

// What fills a newly made sample company's empty tables (the sample
// company's own module installs it); unset, the sample company stays empty.
void SetSampleCompanyFiller(std::function<void(TfrmQV7&)> filler);

class TfrmCompanyDatabase : public QDialog {
public:
  // The dialog in mode caption ("Add New Company" unless told otherwise).
  explicit TfrmCompanyDatabase(TfrmQV7& main, const std::string& caption = kAddNewCompany, QWidget* parent = nullptr);

  std::string Mode() const;
  void SetMode(const std::string& caption);
  // The sample company's dialog: its name "Sample Data" read-only, without
  // tab stop, in the inactive border colour.
  void SetSampleName();
  // The label and Browse button of the session's mode; the proposed folder
  // (program folder + "Data" + N, N from 1) when adding locally.
  void FormShow();
  // The folder dialog; the chosen folder goes into the directory box.
  void btnBrowseClick();
  // Checks, registers and (as the mode says) makes and opens the company;
  // raises a refusal with its text (focus on the field named).
  void btnOKClick();

  QLineEdit* editCompanyName() const { return editCompanyName_; }
  QLineEdit* editDatabase() const { return editDatabase_; }
  QLabel* Label2() const { return label2_; }
  QPushButton* btnBrowse() const { return btnBrowse_; }
  QPushButton* btnOK() const { return btnOK_; }
  QPushButton* btnCancel() const { return btnCancel_; }

protected:
  void showEvent(QShowEvent* event) override;

private:
  bool Remote() const;
  [[noreturn]] void Fail(QLineEdit* focus, const std::string& text);
  void CheckName(const std::string& name);
  // Makes the tables in the database component's target; on a failure
  // removes what this run made and raises.
  void CreateTables(const std::string& madeFolder);
  bool OpenAndLogin(const std::string& name, const std::string& directory);
  void UpdateOrganizeWindow(const std::string& name);
  void EnableButtons(bool on);

  TfrmQV7& main_;
  QLineEdit* editCompanyName_ = nullptr;
  QLineEdit* editDatabase_ = nullptr;
  QLabel* label2_ = nullptr;
  QPushButton* btnBrowse_ = nullptr;
  QPushButton* btnOK_ = nullptr;
  QPushButton* btnCancel_ = nullptr;
  bool shown_ = false;
};

}  // namespace qv7

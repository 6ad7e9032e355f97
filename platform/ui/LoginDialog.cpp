// The login dialog's layout; its boxes refuse characters outside Windows-1252.
#include "platform/ui/LoginDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QVBoxLayout>

#include "platform/ui/TextBoundary.h"

namespace plat {

// Builds a modal form that collects a user name and password and leaves checking them to the
// caller. OK and Cancel just end the dialog with accept or reject; UserName and Password then read
// the boxes, so they must be called while the dialog still exists.
TLoginDialog::TLoginDialog(const std::string& databaseName, const std::string& userName, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(QStringLiteral("Database Login"));
  setObjectName(QStringLiteral("LoginDialog"));
  auto* validator = new TWin1252Validator(this);
  database_ = new QLabel(ToQString(databaseName), this);
  // Keeps Qt from reading a database name that looks like markup as rich text.
  database_->setTextFormat(Qt::PlainText);
  userName_ = new QLineEdit(ToQString(userName), this);
  // This also cuts a longer proposed name to 31 characters.
  userName_->setMaxLength(31);
  userName_->setValidator(validator);
  password_ = new QLineEdit(this);
  password_->setMaxLength(31);
  password_->setEchoMode(QLineEdit::Password);
  password_->setValidator(validator);

  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Database:"), database_);
  form->addRow(QStringLiteral("&User Name:"), userName_);
  form->addRow(QStringLiteral("&Password:"), password_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);

  // Decided by the proposed name, so a user whose name is filled in can type the password straight
  // away.
  QLineEdit* first = userName.empty() ? userName_ : password_;
  first->setFocus(Qt::OtherFocusReason);
}

std::string TLoginDialog::UserName() const { return FromQString(userName_->text()); }
std::string TLoginDialog::Password() const { return FromQString(password_->text()); }

}  // namespace plat

/*
 * Edits one tax row through data-bound boxes plus an unbound box for the GL account number. The
 * row stores TaxGLAccountID; the number shown comes from a lookup field over the shared accounts
 * table. Typed text is turned into an ID when the box loses focus, while the combo box writes the
 * same ID field directly. DataChanged copies the resulting number back into the box, and
 * CheckBeforeStore looks the account up once more before the row is stored.
 */
#include "app/receivables/TaxForm.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <stdexcept>

#include "app/ledger/GLAccountsForm.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/Field.h"
#include "platform/data/StandardFields.h"
#include "platform/ui/DBControls.h"
#include "platform/ui/DBLookupComboBox.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

namespace {

const TMasterDialogKind kTax = {"Tax",
                                "New Tax",
                                "Tax",
                                "tblTax",
                                "TaxID",
                                "TaxID;TaxName;Rate;TaxCode;TaxDescription;TaxGLAccountID",
                                "Tax Name must be unique",
                                270};

// Gives access to the shared accounts table and throws when the lookup module does not exist. The
// constructor calls it first, so its later direct use of dmLookUps is covered by this test.
kestro::TKESTROTable& Accounts() {
  if (!dmLookUps)
    throw std::logic_error("The tax dialog needs the lookup data module");
  return *dmLookUps->tblGLAccnt;
}

}  // namespace

TfrmTax::TfrmTax(TfrmQV7& main) : TMasterDialog(main, kTax) {
  kestro::TKESTROTable& accounts = Accounts();
  // A closed accounts table is opened. One that is already open is refreshed so that recently
  // added accounts can be found, except when the session uses strict change detection.
  if (!accounts.Active())
    accounts.Open();
  else if (!main_.Session().StrictChangeDetection())
    accounts.Refresh();
  // TaxGLAccount is a lookup field: TaxGLAccountID is matched with GLAccountID in the accounts
  // table and the GLAccount found there is the value. Code that changes the account must therefore
  // set TaxGLAccountID, not this field.
  auto* lookup = table_->AddField<plat::TStringField>("TaxGLAccount", plat::fkLookup, 10);
  lookup->SetLookupDataSet(&accounts);
  lookup->SetKeyFields("TaxGLAccountID");
  lookup->SetLookupKeyFields("GLAccountID");
  lookup->SetLookupResultField("GLAccount");
  table_->FieldByName("TaxCode")->SetEditMask("l;0;_");
  // Null passes, so the account can be cleared. Any other ID must exist in the accounts table,
  // whichever control it came from.
  table_->FieldByName("TaxGLAccountID")->OnValidate = [](plat::TField& field) {
    if (!field.IsNull() && !Accounts().Locate("GLAccountID", field.AsVariant(), 0))
      throw plat::Exception("GL Account not found");
  };

  QFormLayout* form = AddPage("General");
  editTaxName_ = AddEdit(form, "editTaxName", "Name:", "TaxName");
  editTaxName_->setToolTip(QStringLiteral("Tax Name  (example: PST - Ontario)"));
  editRate_ = AddEdit(form, "editRate", "Rate %:", "Rate");
  editRate_->setToolTip(QStringLiteral("Tax Rate %  (example: 7)"));
  editTaxCode_ = AddEdit(form, "editTaxCode", "Code:", "TaxCode");
  editTaxCode_->SetCharCase(plat::ecUpperCase);
  editTaxCode_->setToolTip(QStringLiteral("Tax Code prints on invoice detail lines"));
  editTaxDescription_ = AddEdit(form, "editTaxDescription", "Description:", "TaxDescription");
  editTaxDescription_->setToolTip(QStringLiteral("Tax Description prints on invoice footer  (example: PST)"));
  QWidget* page = form->parentWidget();
  auto* accountRow = new QHBoxLayout;
  editTaxGLAccount_ = new QLineEdit(page);
  editTaxGLAccount_->setObjectName(QStringLiteral("editTaxGLAccount"));
  editTaxGLAccount_->setMaxLength(10);
  editTaxGLAccount_->installEventFilter(this);
  cboTaxGLAccount_ = new plat::TDBLookupComboBox(page);
  cboTaxGLAccount_->setObjectName(QStringLiteral("cboTaxGLAccount"));
  cboTaxGLAccount_->SetListSource(dmLookUps->dsGLAccnt);
  cboTaxGLAccount_->SetKeyField("GLAccountID");
  cboTaxGLAccount_->SetListField("AccountName");
  cboTaxGLAccount_->SetDataSource(source_.get());
  cboTaxGLAccount_->SetDataField("TaxGLAccountID");
  auto* btnGLAccount = new QPushButton(QStringLiteral("..."), page);
  btnGLAccount->setObjectName(QStringLiteral("btnGLAccount"));
  connect(btnGLAccount, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnGLAccountClick(); }); });
  accountRow->addWidget(editTaxGLAccount_);
  accountRow->addWidget(cboTaxGLAccount_, 1);
  accountRow->addWidget(btnGLAccount);
  form->addRow(QStringLiteral("GL Account:"), accountRow);
  FinishLayout(editTaxName_);
  // Looked up by name after FinishLayout. It stays null if there is no such button, which
  // editTaxGLAccountExit allows for.
  btnCancel_ = findChild<QPushButton*>(QStringLiteral("btnCancel"));
  DataChanged();
}

void TfrmTax::DataChanged() {
  // The box is not data-bound, so its text has to be copied from the lookup field here. The test
  // covers a call that comes before the constructor has made the box.
  if (editTaxGLAccount_)
    editTaxGLAccount_->setText(plat::ToQString(Text("TaxGLAccount")));
}

void TfrmTax::EditUnlessInserting() {
  if (table_->State() != plat::dsInsert && table_->State() != plat::dsEdit)
    table_->Edit();
}

void TfrmTax::editTaxGLAccountExit() {
  const std::string typed = plat::FromQString(editTaxGLAccount_->text());
  // Unchanged text returns early, so merely passing through the box does not put the row into edit
  // state. Focus on Cancel also skips the check, so an unknown number cannot hold the user in the
  // dialog.
  if ((btnCancel_ && btnCancel_->hasFocus()) || typed == Text("TaxGLAccount"))
    return;
  if (typed.empty()) {
    EditUnlessInserting();
    table_->FieldByName("TaxGLAccountID")->Clear();
    return;
  }
  kestro::TKESTROTable& accounts = Accounts();
  if (!accounts.Locate("GLAccount", plat::Variant(typed), 0)) {
    // Focus goes back before the throw, since nothing after the throw runs. When focus loss led
    // here, the exception ends in the plat::Guard of eventFilter.
    editTaxGLAccount_->setFocus();
    throw plat::Exception("GL Account '" + typed +
                          "' not found...\rEnter a different account number or press Esc to undo");
  }
  EditUnlessInserting();
  // Locate has left the accounts table on the matching row, so its GLAccountID is the key to
  // store.
  table_->FieldByName("TaxGLAccountID")->SetAsInteger(accounts.FieldByName("GLAccountID")->AsInteger());
}

bool TfrmTax::eventFilter(QObject* watched, QEvent* event) {
  if (watched == editTaxGLAccount_) {
    // Esc puts back the number of the row's current account. Returning true stops the key here, so
    // it undoes the typing and goes no further.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
      editTaxGLAccount_->setText(plat::ToQString(Text("TaxGLAccount")));
      return true;
    }
    if (event->type() == QEvent::FocusOut)
      plat::Guard([&] { editTaxGLAccountExit(); });
  }
  return TMasterDialog::eventFilter(watched, event);
}

void TfrmTax::btnGLAccountClick() {
  const plat::TField* account = table_->FieldByName("TaxGLAccountID");
  // A row without an account passes 0 to the accounts list.
  ShowGLAccounts(main_, account->IsNull() ? 0 : account->AsInteger());
}

void TfrmTax::CheckBeforeStore() {
  Required(Text("TaxName").empty(), editTaxName_, "Tax Name");
  Required(Text("TaxCode").empty(), editTaxCode_, "Code");
  Required(Text("TaxDescription").empty(), editTaxDescription_, "Description");
  Required(table_->FieldByName("Rate")->AsFloat() == 0, editRate_, "Rate");
  const plat::TField* account = table_->FieldByName("TaxGLAccountID");
  Required(account->IsNull() || account->AsInteger() == 0, editTaxGLAccount_, "GL Account");
  // The ID was checked when it was set, but the account may have been deleted since, so it is
  // looked up again just before the store.
  if (!Accounts().Locate("GLAccountID", account->AsVariant(), 0))
    Refuse(editTaxGLAccount_, "GL Account no longer exists");
}

}  // namespace qv7

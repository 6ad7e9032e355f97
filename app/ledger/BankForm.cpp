/*
 * Edits one bank record through a table that BankTable builds and hands to the base dialog. The GL
 * account is stored as BankGLAccountID; a lookup field turns that ID into the account number, and
 * the number box, the name combo and the validation all work on the one ID. The number box is not
 * bound to the data: DataChanged and Esc copy the record's number into it, and leaving it writes
 * an ID back. The chart and currency tables belong to the shared lookup module, so each search
 * here moves their cursors.
 */
#include "app/ledger/BankForm.h"

#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include "app/ledger/EntrySupport.h"
#include "app/ledger/GLAccountsForm.h"
#include "app/ledger/MasterList.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"
#include "platform/data/StandardFields.h"
#include "platform/ui/DBControls.h"
#include "platform/ui/DBLookupComboBox.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

namespace {

constexpr int kBankHelpContext = 420;

// Takes a pointer to member so that the module is tested before anything is read through it. A
// closed lookup table is opened on the way, so callers may search the result at once.
kestro::TKESTROTable& BankLookup(kestro::TKESTROTable* TdmLookUps::*table) {
  if (!dmLookUps)
    throw std::logic_error("The bank window needs the lookup data module");
  kestro::TKESTROTable& lookup = *(dmLookUps->*table);
  if (!lookup.Active())
    lookup.Open();
  return lookup;
}

// Runs before the base constructor, which receives the table. It comes back unopened because the
// constructor still adds a lookup field and handlers to it before OpenTable.
std::unique_ptr<kestro::TKESTROTable> BankTable(TfrmQV7& main) {
  auto table = LedgerTable(main.Database(), "tblBank", "Bank.DAT");
  AddSchemaFields(*table, "Bank", "BankID;BankName;BankGLAccountID;CurrencyID");
  table->SetIndexName("BankName1");
  return table;
}

// Zero counts as unset just as Null does, so CheckBeforePost refuses both.
bool BankFieldUnset(plat::TField* field) { return field->IsNull() || field->AsInteger() == 0; }

}  // namespace

TfrmBank::TfrmBank(TfrmQV7& main) : TRecordDialog(main, BankTable(main), "BankID") {
  setWindowTitle(QStringLiteral("Bank"));
  kestro::TKESTROTable& chart = BankLookup(&TdmLookUps::tblGLAccnt);
  kestro::TKESTROTable& currencies = BankLookup(&TdmLookUps::tblCurrency);
  // Other workstations may have changed the chart or the currencies since these copies were read;
  // they are reread here unless the session uses strict change detection.
  if (!main_.Session().StrictChangeDetection()) {
    chart.Refresh();
    currencies.Refresh();
  }
  table_->FieldByName("BankName")->SetDisplayLabel("Bank Name");
  table_->FieldByName("CurrencyID")->SetDisplayLabel("Currency");
  table_->FieldByName("BankGLAccountID")->SetDisplayLabel("Bank GL Account");
  // Null passes, so the account can be cleared while editing; CheckBeforePost is what refuses a
  // bank without one.
  table_->FieldByName("BankGLAccountID")->OnValidate = [](plat::TField& field) {
    if (!field.IsNull() && !BankLookup(&TdmLookUps::tblGLAccnt).Locate("GLAccountID", plat::Variant(field.AsInteger()), 0))
      throw plat::Exception("GL Account not found");
  };
  // Cheques are drawn in the bank's currency; AR payments do not hold it.
  table_->FieldByName("CurrencyID")->OnValidate = [this](plat::TField&) {
    // A new bank has no cheques to protect, and its BankID is not assigned until BeforePost, so
    // there is nothing to search for yet.
    if (table_->State() == plat::dsInsert)
      return;
    if (!RowsWith(main_.Database(), "APCheq", "BankID", table_->FieldByName("BankID")->AsInteger())->IsEmpty())
      throw plat::Exception(kBankCurrencyLocked);
  };
  // Shows the GLAccount of the chart row whose GLAccountID equals the bank's BankGLAccountID. The
  // number box is filled from this field and compared with it.
  auto* lookup = table_->AddField<plat::TStringField>("BankGLAccount", plat::fkLookup, 10);
  lookup->SetLookupDataSet(&chart);
  lookup->SetKeyFields("BankGLAccountID");
  lookup->SetLookupKeyFields("GLAccountID");
  lookup->SetLookupResultField("GLAccount");
  // Only a new bank is given an ID; an edited one keeps its own, which its AP cheques refer to.
  table_->BeforePost = [this](plat::TDataSet& ds) {
    if (ds.State() == plat::dsInsert)
      ds.FieldByName("BankID")->SetAsInteger(NextID());
  };
  OpenTable();

  auto* general = new QWidget(pages_);
  auto* form = new QFormLayout(general);
  editName_ = new plat::TDBEdit(general);
  editName_->setObjectName(QStringLiteral("editBankName"));
  editName_->SetDataSource(source_.get());
  editName_->SetDataField("BankName");
  form->addRow(QStringLiteral("Name:"), editName_);

  auto* currencyRow = new QHBoxLayout;
  cboCurrency_ = new plat::TDBLookupComboBox(general);
  cboCurrency_->setObjectName(QStringLiteral("cboCurrency"));
  cboCurrency_->SetListSource(dmLookUps->dsCurrency);
  cboCurrency_->SetKeyField("CurrencyID");
  cboCurrency_->SetListField("CurrencyName");
  cboCurrency_->SetDataSource(source_.get());
  cboCurrency_->SetDataField("CurrencyID");
  currencyRow->addWidget(cboCurrency_);
  auto* btnCurrency = new QPushButton(QStringLiteral("..."), general);
  btnCurrency->setObjectName(QStringLiteral("btnCurrency"));
  // An exception must not pass out of a Qt slot, so the click runs inside Guard.
  connect(btnCurrency, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnCurrencyClick(); }); });
  currencyRow->addWidget(btnCurrency);
  form->addRow(QStringLiteral("Currency:"), currencyRow);

  auto* accountRow = new QHBoxLayout;
  editAccount_ = new QLineEdit(general);
  editAccount_->setObjectName(QStringLiteral("editBankGLAccount"));
  // The same length as the BankGLAccount lookup field, so a number shown in full can also be typed
  // in full.
  editAccount_->setMaxLength(10);
  // Esc and loss of focus in this box reach eventFilter, which calls the two edit methods.
  editAccount_->installEventFilter(this);
  accountRow->addWidget(editAccount_);
  auto* cboAccount = new plat::TDBLookupComboBox(general);
  cboAccount->setObjectName(QStringLiteral("cboBankGLAccount"));
  cboAccount->SetListSource(dmLookUps->dsGLAccnt);
  cboAccount->SetKeyField("GLAccountID");
  cboAccount->SetListField("AccountName");
  cboAccount->SetDataSource(source_.get());
  // Bound to the same ID that the number box writes, so a choice by name and a typed number cannot
  // be stored as two different accounts.
  cboAccount->SetDataField("BankGLAccountID");
  accountRow->addWidget(cboAccount);
  auto* btnAccount = new QPushButton(QStringLiteral("..."), general);
  btnAccount->setObjectName(QStringLiteral("btnBankGLAccount"));
  connect(btnAccount, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnBankGLAccountClick(); }); });
  accountRow->addWidget(btnAccount);
  form->addRow(QStringLiteral("GL Account:"), accountRow);
  pages_->addTab(general, QStringLiteral("General"));
  FinishLayout(kBankHelpContext);
}

void TfrmBank::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  pages_->setCurrentIndex(0);
  editName_->setFocus();
}

// OpenTable runs in the constructor before any control is made, and editName_ is still null then.
void TfrmBank::DataChanged() {
  if (!editName_)
    return;
  const std::string name = table_->FieldByName("BankName")->AsString();
  // A new bank takes its name as the title as soon as the name is not empty.
  if (table_->State() == plat::dsInsert && name.empty())
    setWindowTitle(QStringLiteral("New Bank"));
  else
    setWindowTitle(plat::ToQString(name));
  editAccount_->setText(plat::ToQString(table_->FieldByName("BankGLAccount")->AsString()));
}

// Puts a browsed record into edit state before a field is set; a pending insert or edit is left as
// it is.
void TfrmBank::EditUnlessInserting() {
  if (table_->State() != plat::dsInsert && table_->State() != plat::dsEdit)
    table_->Edit();
}

void TfrmBank::editBankGLAccountExit() {
  const std::string typed = plat::FromQString(editAccount_->text());
  // Qt has already moved the focus when FocusOut arrives, so a half-typed number does not hold up
  // Cancel. The comparison keeps a mere tab through the box from starting an edit.
  if (btnCancel_->hasFocus() || typed == table_->FieldByName("BankGLAccount")->AsString())
    return;
  if (typed.empty()) {
    EditUnlessInserting();
    table_->FieldByName("BankGLAccountID")->Clear();
    return;
  }
  kestro::TKESTROTable& chart = BankLookup(&TdmLookUps::tblGLAccnt);
  if (!chart.Locate("GLAccount", plat::Variant(typed), 0)) {
    // The focus goes back before the throw ends the method. The record still has its old account,
    // which Esc can restore to the box.
    editAccount_->setFocus();
    throw plat::Exception("GL Account '" + typed + "'" + " not found...\r" +
                          "Enter a different account number or press Esc to undo");
  }
  EditUnlessInserting();
  // The ID comes from the row that Locate has just found: typing 1010, when that account has
  // GLAccountID 7, stores 7.
  table_->FieldByName("BankGLAccountID")->SetAsInteger(chart.FieldByName("GLAccountID")->AsInteger());
}

// With the record's own number back in the box, leaving it afterwards finds nothing changed.
void TfrmBank::editBankGLAccountEscape() {
  editAccount_->setText(plat::ToQString(table_->FieldByName("BankGLAccount")->AsString()));
}

void TfrmBank::btnBankGLAccountClick() {
  ShowGLAccounts(main_, table_->FieldByName("BankGLAccountID")->AsInteger());
}

void TfrmBank::btnCurrencyClick() {
  ShowListOn(main_, "Currencies", "", "frmCurrencies", "tblCurrency", "CurrencyID",
             table_->FieldByName("CurrencyID")->AsVariant());
}

// Esc is consumed here, so it undoes the number without travelling on as a key press. FocusOut is
// passed on, because the line edit needs it for its own handling.
bool TfrmBank::eventFilter(QObject* watched, QEvent* event) {
  if (watched == editAccount_) {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
      editBankGLAccountEscape();
      return true;
    }
    if (event->type() == QEvent::FocusOut)
      plat::Guard([&] { editBankGLAccountExit(); });
  }
  return TRecordDialog::eventFilter(watched, event);
}

void TfrmBank::CheckBeforePost() {
  Required(table_->FieldByName("BankName")->AsString().empty(), 0, editName_, "Bank Name");
  Required(BankFieldUnset(table_->FieldByName("CurrencyID")), 0, cboCurrency_, "Currency");
  Required(BankFieldUnset(table_->FieldByName("BankGLAccountID")), 0, editAccount_, "Bank GL Account");
  // Another workstation may have deleted either since it was chosen.
  kestro::TKESTROTable& currencies = BankLookup(&TdmLookUps::tblCurrency);
  kestro::TKESTROTable& chart = BankLookup(&TdmLookUps::tblGLAccnt);
  if (!main_.Session().StrictChangeDetection()) {
    currencies.Refresh();
    chart.Refresh();
  }
  // Null and zero are already ruled out by the checks above, so a failed search means that the row
  // is gone. The control at fault gets the focus before the error is raised.
  if (!currencies.Locate("CurrencyID", table_->FieldByName("CurrencyID")->AsVariant(), 0)) {
    cboCurrency_->setFocus();
    throw plat::Exception("Currency no longer exists");
  }
  if (!chart.Locate("GLAccountID", table_->FieldByName("BankGLAccountID")->AsVariant(), 0)) {
    editAccount_->setFocus();
    throw plat::Exception("GL Account no longer exists");
  }
}

void TfrmBank::DuplicateKey() {
  // The page comes forward first, since a control on a hidden page cannot take the focus.
  pages_->setCurrentIndex(0);
  editName_->setFocus();
  throw plat::Exception("Bank Name must be unique");
}

}  // namespace qv7

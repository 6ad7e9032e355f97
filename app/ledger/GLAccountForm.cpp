/*
 * Builds the entry dialog for one chart account on top of the part it shares with the subaccount
 * dialog. A derived constructor hands over a configured table, calls BuildGeneralPage, may add
 * controls of its own, and ends with FinishLayout. The controls are bound to fields through
 * source_, so the checks and adjustments here work on the table's fields rather than on the
 * widgets. CheckBeforeStore covers number and name and then calls CheckMoreRequired, where the
 * account dialog adds its type. The type also governs the Retained Earnings box, which is kept in
 * step from a field change and from DataChanged.
 */
#include "app/ledger/GLAccountForm.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/ledger/EntrySupport.h"
#include "app/ledger/GLAccountTypes.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DataSource.h"
#include "platform/ui/DBControls.h"

namespace qv7 {

namespace {

// The strings fill TChartEntryKind by position, so they must stay in the order the struct declares
// its members.
const TChartEntryKind kAccount = {"Account",      "New Account",  "GLAccountID",
                                  "GLAccount",    "AccountName",  "Account no.",
                                  "Account Name", "Account no. and Name must be unique"};

std::unique_ptr<kestro::TKESTROTable> AccountTable(TfrmQV7& main) {
  auto table = LedgerTable(main.Database(), "tblGLAccnt", "GLAccnt.DAT");
  AddSchemaFields(*table, "GLAccnt", "GLAccountID;GLAccount;AccountName;Notes;AccountType;RetainedEarnings;Suspended");
  return table;
}

}  // namespace

// The base is built from the parameter, because kind_ is not initialised until the base
// constructor has finished.
TChartEntryDialog::TChartEntryDialog(TfrmQV7& main, const TChartEntryKind& kind,
                                     std::unique_ptr<kestro::TKESTROTable> table)
    : TEntryDialog(main, {kind.Caption, kind.NewCaption, kind.KeyField, kind.UniqueMessage, 310}, std::move(table)),
      kind_(kind) {
  table_->OnNewRecord = [](plat::TDataSet& ds) { ds.FieldByName("Suspended")->SetAsBoolean(false); };
}

// Number and name take their fields from kind_, but Suspended is fixed, so a table given to this
// dialog needs a field of that name.
QWidget* TChartEntryDialog::BuildGeneralPage() {
  auto* page = new QWidget(pages_);
  auto* form = new QFormLayout(page);
  editNumber_ = new plat::TDBEdit(page);
  editNumber_->setObjectName(QStringLiteral("editNumber"));
  editNumber_->SetDataSource(source_.get());
  editNumber_->SetDataField(kind_.NumberField);
  chkSuspended_ = new plat::TDBCheckBox(page);
  chkSuspended_->setObjectName(QStringLiteral("chkSuspended"));
  chkSuspended_->setText(QStringLiteral("Suspended"));
  chkSuspended_->setToolTip(QStringLiteral("Check here to prevent further transactions from being entered"));
  chkSuspended_->SetDataSource(source_.get());
  chkSuspended_->SetDataField("Suspended");
  auto* numberRow = new QHBoxLayout;
  numberRow->addWidget(editNumber_);
  numberRow->addWidget(chkSuspended_);
  form->addRow(QString::fromLatin1(kind_.NumberLabel) + QStringLiteral(":"), numberRow);
  editName_ = new plat::TDBEdit(page);
  editName_->setObjectName(QStringLiteral("editName"));
  editName_->SetDataSource(source_.get());
  editName_->SetDataField(kind_.NameField);
  form->addRow(QStringLiteral("Name:"), editName_);
  pages_->addTab(page, QStringLiteral("General"));
  return page;
}

// Hides the base method of the same name. Call it after BuildGeneralPage, since editNumber_ is
// null until then.
void TChartEntryDialog::FinishLayout() { TEntryDialog::FinishLayout(editNumber_); }

std::string TChartEntryDialog::RowName() const { return Text(kind_.NameField); }

// The first argument of Required is true when the value is missing.
void TChartEntryDialog::CheckBeforeStore() {
  Required(Text(kind_.NumberField).empty(), editNumber_, kind_.NumberLabel);
  Required(Text(kind_.NameField).empty(), editName_, kind_.NameLabel);
  CheckMoreRequired();
}

TfrmGLAccount::TfrmGLAccount(TfrmQV7& main) : TChartEntryDialog(main, kAccount, AccountTable(main)) {
  QWidget* general = BuildGeneralPage();
  // The cast relies on BuildGeneralPage giving its page a QFormLayout; a different layout there
  // must be matched here.
  auto* form = static_cast<QFormLayout*>(general->layout());
  rgType_ = new plat::TDBRadioGroup(general);
  rgType_->setObjectName(QStringLiteral("rgAccountType"));
  rgType_->setTitle(QStringLiteral("Type"));
  rgType_->SetItems(AccountTypeNames());
  // Values pair with AccountTypeNames() by position: the first name stores 1, the fifth stores 5.
  rgType_->SetValues({"1", "2", "3", "4", "5"});
  rgType_->SetDataSource(source_.get());
  rgType_->SetDataField("AccountType");
  form->addRow(rgType_);
  chkRetained_ = new plat::TDBCheckBox(general);
  chkRetained_->setObjectName(QStringLiteral("chkRetainedEarnings"));
  chkRetained_->setText(QStringLiteral("Retained Earnings"));
  chkRetained_->SetDataSource(source_.get());
  chkRetained_->SetDataField("RetainedEarnings");
  form->addRow(chkRetained_);
  auto* notes = new QWidget(pages_);
  auto* notesLayout = new QVBoxLayout(notes);
  memoNotes_ = new plat::TDBMemo(notes);
  memoNotes_->setObjectName(QStringLiteral("memoNotes"));
  memoNotes_->SetDataSource(source_.get());
  memoNotes_->SetDataField("Notes");
  notesLayout->addWidget(memoNotes_);
  pages_->addTab(notes, QStringLiteral("Notes"));
  // Hooked to the field, not the radio group, and only after chkRetained_ exists, because the
  // handler uses it.
  table_->FieldByName("AccountType")->OnChange = [this](plat::TField&) { rgAccountTypeClick(); };
  FinishLayout();
  rgAccountTypeClick();
}

// Moving a row being edited from type 5 to type 1 with Retained Earnings set clears the flag and
// disables the box. Outside edit and insert the row is not written; only the box's enabled state
// follows.
void TfrmGLAccount::rgAccountTypeClick() {
  const bool equity = table_->FieldByName("AccountType")->AsInteger() == 5;
  const plat::TDataSetState state = table_->State();
  if (!equity && (state == plat::dsEdit || state == plat::dsInsert) &&
      table_->FieldByName("RetainedEarnings")->AsBoolean())
    table_->FieldByName("RetainedEarnings")->SetAsBoolean(false);
  chkRetained_->setEnabled(equity);
}

void TfrmGLAccount::DataChanged() {
  // The box is null until the constructor has made it. Only its enabled state is set here, so
  // showing another row changes no data.
  if (chkRetained_)
    chkRetained_->setEnabled(table_->FieldByName("AccountType")->AsInteger() == 5);
}

// 0 counts as no type, as the radio group's values run from 1 to 5.
void TfrmGLAccount::CheckMoreRequired() {
  Required(table_->FieldByName("AccountType")->AsInteger() == 0, rgType_, "Account Type");
}

}  // namespace qv7

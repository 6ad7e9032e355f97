#include "app/ledger/GLAccountForm.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/ledger/EntrySupport.h"
#include "app/ledger/GLAccountTypes.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/EngineError.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"
#include "engine/query/KESTROQuery.h"
#include "platform/data/DataSource.h"
#include "platform/ui/DBControls.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/Messages.h"

namespace qv7 {

namespace {

const TChartEntryKind kAccount = {"Account",      "New Account",  "GLAccountID",
                                  "GLAccount",    "AccountName",  "Account no.",
                                  "Account Name", "Account no. and Name must be unique"};

std::unique_ptr<kestro::TKESTROTable> AccountTable(TfrmQV7& main) {
  auto table = LedgerTable(main.Database(), "tblGLAccnt", "GLAccnt.DAT");
  AddSchemaFields(*table, "GLAccnt", "GLAccountID;GLAccount;AccountName;Notes;AccountType;RetainedEarnings;Suspended");
  return table;
}

}  // namespace

TChartEntryDialog::TChartEntryDialog(TfrmQV7& main, const TChartEntryKind& kind,
                                     std::unique_ptr<kestro::TKESTROTable> table)
    : main_(main), kind_(kind), table_(std::move(table)), source_(std::make_unique<plat::TDataSource>()) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QString::fromLatin1(kind_.Caption));
  table_->OnEditError = [this](plat::TDataSet& ds, plat::EDatabaseError& e, plat::TDataAction& action) {
    main_.EditError(ds, e, action);
  };
  table_->OnNewRecord = [](plat::TDataSet& ds) { ds.FieldByName("Suspended")->SetAsBoolean(false); };
  table_->BeforePost = [this](plat::TDataSet&) { BeforePost(); };
  table_->Open();
  if (!main_.Session().StrictChangeDetection())
    table_->Refresh();
  source_->SetDataSet(table_.get());
  source_->OnDataChange = [this](plat::TDataSource&, plat::TField*) {
    UpdateCaption();
    DataChanged();
  };
  pages_ = new QTabWidget(this);
  pages_->setObjectName(QStringLiteral("PageControl1"));
}

TChartEntryDialog::~TChartEntryDialog() {
  source_->OnDataChange = nullptr;
  table_->Close();
  for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    delete child;
}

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

void TChartEntryDialog::FinishLayout() {
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pages_);
  auto* bar = new QHBoxLayout;
  bar->addStretch();
  auto* ok = new QPushButton(QStringLiteral("&OK"), this);
  ok->setObjectName(QStringLiteral("btnOK"));
  auto* cancel = new QPushButton(QStringLiteral("&Cancel"), this);
  cancel->setObjectName(QStringLiteral("btnCancel"));
  auto* help = new QPushButton(QStringLiteral("&Help"), this);
  help->setObjectName(QStringLiteral("btnHelp"));
  connect(ok, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnOKClick(); }); });
  connect(cancel, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnCancelClick(); }); });
  bar->addWidget(ok);
  bar->addWidget(cancel);
  bar->addWidget(help);
  layout->addLayout(bar);
  plat::PrepareWindow(this, ScreenScale);
  plat::EnableEnterAsNextControl(this);
  UpdateCaption();
}

void TChartEntryDialog::NewRecord() { table_->Insert(); }

bool TChartEntryDialog::EditRecord(std::int32_t id) { return table_->Locate(kind_.KeyField, plat::Variant(id), 0); }

void TChartEntryDialog::UpdateCaption() {
  if (!editName_)
    return;
  const std::string name = table_->FieldByName(kind_.NameField)->AsString();
  setWindowTitle(table_->State() == plat::dsInsert && name.empty() ? QString::fromLatin1(kind_.NewCaption)
                                                                   : plat::ToQString(name));
}

void TChartEntryDialog::Required(bool missing, QWidget* box, const std::string& label) {
  if (!missing)
    return;
  pages_->setCurrentIndex(0);
  box->setFocus();
  throw plat::Exception("Field '" + label + "' must have a value");
}

// A new row's identifier is the highest plus one, taken just before it is
// stored; two workstations taking the same one meet on the primary index.
void TChartEntryDialog::BeforePost() {
  if (table_->State() != plat::dsInsert)
    return;
  kestro::TKESTROQuery qryLastID;
  qryLastID.SetSessionName(main_.Database().SessionName());
  qryLastID.SetDatabaseName(main_.Database().DatabaseName());
  std::string tableName = table_->TableName();
  tableName = tableName.substr(0, tableName.find('.'));
  qryLastID.SetSQL({std::string("SELECT max(") + kind_.KeyField + ") FROM " + tableName});
  qryLastID.Open();
  plat::TField* last = qryLastID.Fields()[0];
  table_->FieldByName(kind_.KeyField)->SetAsInteger(last->IsNull() ? 1 : last->AsInteger() + 1);
  qryLastID.Close();
}

void TChartEntryDialog::Store() {
  const plat::TDataSetState state = table_->State();
  if (state != plat::dsEdit && state != plat::dsInsert)
    return;
  table_->UpdateRecord();
  Required(table_->FieldByName(kind_.NumberField)->AsString().empty(), editNumber_, kind_.NumberLabel);
  Required(table_->FieldByName(kind_.NameField)->AsString().empty(), editName_, kind_.NameLabel);
  CheckMoreRequired();
  try {
    table_->Post();
  } catch (const kestro::EKESTROEngineError& e) {
    if (e.ErrorCode() != kEngineKeyViolation)
      throw;
    editNumber_->setFocus();
    throw plat::Exception(kind_.UniqueMessage);
  }
  table_->FlushBuffers();
  if (OnStored) {
    try {
      OnStored(table_->FieldByName(kind_.KeyField)->AsInteger());
    } catch (...) {
      // Finding the row in the list is a courtesy; the row is stored.
    }
  }
}

void TChartEntryDialog::btnOKClick() {
  Store();
  closing_ = true;
  close();
}

void TChartEntryDialog::btnCancelClick() {
  table_->DisableControls();
  table_->Cancel();
  table_->EnableControls();
  closing_ = true;
  close();
}

bool TChartEntryDialog::FormCloseQuery() {
  const plat::TDataSetState state = table_->State();
  if (state == plat::dsInsert) {
    table_->UpdateRecord();
    if (!table_->Modified()) {
      table_->Cancel();
      return true;
    }
  } else if (state != plat::dsEdit) {
    return true;
  }
  return plat::CloseQuerySaveChanges([this] { Store(); }, [this] { table_->Cancel(); });
}

void TChartEntryDialog::closeEvent(QCloseEvent* event) {
  plat::AnswerCloseEvent(event, closing_, [this] { return FormCloseQuery(); });
}

void TChartEntryDialog::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  pages_->setCurrentIndex(0);
  editNumber_->setFocus();
}

TfrmGLAccount::TfrmGLAccount(TfrmQV7& main) : TChartEntryDialog(main, kAccount, AccountTable(main)) {
  QWidget* general = BuildGeneralPage();
  auto* form = static_cast<QFormLayout*>(general->layout());
  rgType_ = new plat::TDBRadioGroup(general);
  rgType_->setObjectName(QStringLiteral("rgAccountType"));
  rgType_->setTitle(QStringLiteral("Type"));
  rgType_->SetItems(AccountTypeNames());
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
  table_->FieldByName("AccountType")->OnChange = [this](plat::TField&) { rgAccountTypeClick(); };
  FinishLayout();
  rgAccountTypeClick();
}

void TfrmGLAccount::rgAccountTypeClick() {
  const bool equity = table_->FieldByName("AccountType")->AsInteger() == 5;
  const plat::TDataSetState state = table_->State();
  if (!equity && (state == plat::dsEdit || state == plat::dsInsert) &&
      table_->FieldByName("RetainedEarnings")->AsBoolean())
    table_->FieldByName("RetainedEarnings")->SetAsBoolean(false);
  chkRetained_->setEnabled(equity);
}

void TfrmGLAccount::DataChanged() {
  if (chkRetained_)
    chkRetained_->setEnabled(table_->FieldByName("AccountType")->AsInteger() == 5);
}

void TfrmGLAccount::CheckMoreRequired() {
  Required(table_->FieldByName("AccountType")->AsInteger() == 0, rgType_, "Account Type");
}

}  // namespace qv7

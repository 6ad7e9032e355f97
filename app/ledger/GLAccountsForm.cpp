/*
 * Shows the chart and the three subaccount lists through one grid and one data source, with two
 * table components behind them. The chart table stays open for the window's life, while the
 * subaccount table is closed and pointed at another file when the level changes. Commands ask
 * Level() which of the two is meant. A delete passes through the table's BeforeDelete handler,
 * which asks, checks and stops it by throwing. The New and Edit dialogs report back through
 * OnStored, so that the list can refresh and find the stored row.
 */
#include "app/ledger/GLAccountsForm.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QVBoxLayout>

#include "app/ledger/EntrySupport.h"
#include "app/ledger/GLAccountChecks.h"
#include "app/ledger/MasterList.h"
#include "app/ledger/GLAccountForm.h"
#include "app/ledger/GLAccountSearchForm.h"
#include "app/ledger/GLAccountSubForm.h"
#include "app/ledger/GLAccountTypes.h"
#include "app/ledger/GLAccountsFilterForm.h"
#include "app/ledger/GLAccountsReport.h"
#include "app/ledger/PickerSupport.h"
#include "app/shell/main/LookUpsData.h"
#include "app/ledger/ReportSupport.h"
#include "app/shell/main/QV7Form.h"
#include "app/shell/main/ShellServices.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DataSource.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/Messages.h"

namespace qv7 {

std::function<void(TfrmQV7&, std::int32_t)> ShowGLTotalsOfAccount;
std::function<void(TfrmQV7&, std::int32_t, const std::string&)> ShowGLHistoryOfAccount;

namespace {

std::string Label(plat::TDataSet& rows, const char* number, const char* name) {
  return rows.FieldByName(number)->AsString() + ": " + rows.FieldByName(name)->AsString();
}

// The callers test no answer and go straight on to their checks, so a refusal has to leave them
// through plat::Abort.
void Confirm(const std::string& label) {
  if (plat::MessageDlg("Delete '" + label + "'?", plat::mtConfirmation, plat::mbOKCancel) != plat::mrOk)
    plat::Abort();
}

}  // namespace

TfrmGLAccounts::TfrmGLAccounts(TfrmQV7& main) : main_(main) {
  setWindowTitle(QStringLiteral("GL Accounts"));
  kestro::TKESTRODatabase& db = main_.Database();
  tblGLAccnt_ = LedgerTable(db, "tblGLAccnt", "GLAccnt.DAT");
  tblGLAccnt_->SetIndexName("GLAccount");
  AddChartFields(*tblGLAccnt_);
  tblGLAcSub_ = LedgerTable(db, "tblGLAcSub", "GLAcSub1.DAT");
  tblGLAcSub_->SetIndexName("SubAccount");
  // The fields are set up once from GLAcSub1 and stay when cboSubaccountChange swaps the file, so
  // the three subaccount tables must share these field names.
  AddSchemaFields(*tblGLAcSub_, "GLAcSub1", "SubAccountID;SubAccount;SubAccountName;Suspended");
  auto editError = [this](plat::TDataSet& ds, plat::EDatabaseError& e, plat::TDataAction& action) {
    main_.EditError(ds, e, action);
  };
  tblGLAccnt_->OnDeleteError = editError;
  tblGLAcSub_->OnDeleteError = editError;
  tblGLAccnt_->BeforeDelete = [this](plat::TDataSet&) { tblGLAccntBeforeDelete(); };
  tblGLAcSub_->BeforeDelete = [this](plat::TDataSet&) { tblGLAcSubBeforeDelete(); };
  // Only the chart is opened here; the subaccount table waits until a level above 0 is chosen.
  tblGLAccnt_->Open();
  dsGLAccnt_ = std::make_unique<plat::TDataSource>(tblGLAccnt_.get());

  auto* layout = new QVBoxLayout(this);
  auto* menus = new QMenuBar(this);
  layout->setMenuBar(menus);
  QMenu* records = menus->addMenu(QStringLiteral("&Records"));
  AddItem(records, "mnuNew", "&New", [this] { mnuNewClick(); });
  AddItem(records, "mnuEdit", "&Edit", [this] { mnuEditClick(); });
  AddItem(records, "mnuDelete", "&Delete", [this] { mnuDeleteClick(); });
  AddItem(records, "mnuFind", "&Find...", [this] { mnuFindClick(); }, QKeySequence(Qt::CTRL | Qt::Key_F));
  QMenu* view = menus->addMenu(QStringLiteral("&View"));
  AddItem(view, "mnuFilter", "&Filter...", [this] { mnuFilterClick(); });
  // The action is looked up by the object name AddItem has just given it, so the item must be
  // added first and the two names must match.
  mnuFilter_ = findChild<QAction*>(QStringLiteral("mnuFilter"));
  mnuFilter_->setCheckable(true);
  QMenu* sort = view->addMenu(QStringLiteral("&Sort by"));
  AddItem(sort, "mnuSortAccountNo", "&Account no.", [this] { SortBy(false); });
  AddItem(sort, "mnuSortName", "&Name", [this] { SortBy(true); });
  mnuSortNumber_ = findChild<QAction*>(QStringLiteral("mnuSortAccountNo"));
  mnuSortName_ = findChild<QAction*>(QStringLiteral("mnuSortName"));
  // An action group is exclusive by default, so ticking one sort order clears the other.
  auto* sortGroup = new QActionGroup(this);
  for (QAction* item : {mnuSortNumber_, mnuSortName_}) {
    item->setCheckable(true);
    sortGroup->addAction(item);
  }
  // Matches the index "GLAccount" set on the chart table above.
  mnuSortNumber_->setChecked(true);
  AddItem(view, "mnuTotals", "&Totals", [this] { mnuTotalsClick(); });
  AddItem(view, "mnuHistory", "&History", [this] { mnuHistoryClick(); });
  AddItem(view, "mnuRefresh", "&Refresh", [this] { mnuRefreshClick(); }, QKeySequence(Qt::Key_F5));
  QMenu* file = menus->addMenu(QStringLiteral("&File"));
  AddItem(file, "mnuPrint", "&Print...", [this] { mnuPrintClick(); });
  AddItem(file, "mnuExit", "E&xit", [this] { close(); });
  QMenu* help = menus->addMenu(QStringLiteral("&Help"));
  AddItem(help, "mnuHelp", "GL Accounts &Help", [] { Desktop().ShowHelp(310); });

  cboSubaccount_ = new QComboBox(this);
  cboSubaccount_->setObjectName(QStringLiteral("cboSubaccount"));
  cboSubaccount_->addItems({QStringLiteral("Main"), QStringLiteral("Subaccount 1"), QStringLiteral("Subaccount 2"),
                            QStringLiteral("Subaccount 3")});
  cboSubaccount_->setCurrentIndex(0);
  // The activated signal comes from the user's choice only. Code that sets the index itself has to
  // call cboSubaccountChange afterwards, or the grid keeps the old list.
  connect(cboSubaccount_, &QComboBox::activated, this, [this] { plat::Guard([&] { cboSubaccountChange(); }); });
  layout->addWidget(cboSubaccount_);
  grid_ = new plat::TDBGrid(this);
  grid_->setObjectName(QStringLiteral("DBGrid1"));
  grid_->SetOptions(plat::dgTitles | plat::dgIndicator | plat::dgColLines | plat::dgRowLines | plat::dgRowSelect |
                    plat::dgAlwaysShowSelection);
  grid_->SetReadOnly(true);
  grid_->SetDataSource(dsGLAccnt_.get());
  const struct {
    const char* Field;
    const char* Title;
    int Width;
  } columns[] = {{"GLAccount", "Account no.", 80}, {"AccountName", "Name", 260}, {"AccountTypeName", "Type", 90}};
  for (const auto& column : columns) {
    plat::TColumn& added = grid_->AddColumn(column.Field);
    added.SetTitle(column.Title);
    // Adding 0.5 before the cast rounds to the nearest pixel: width 90 at a scale of 1.25 is 112.5
    // and becomes 113.
    added.SetWidth(static_cast<int>(column.Width * ScreenScale + 0.5));
  }
  grid_->OnDblClick = [this](plat::TDBGrid&) { mnuEditClick(); };
  grid_->OnKeyPress = [this](plat::TDBGrid&, char& key) {
    // Setting key to 0 uses the key up before the dialog opens. Enter edits the row; on the chart
    // any other character above 27 starts a search with it. The unsigned cast keeps characters
    // from 128 up from counting as negative where char is signed.
    if (key == '\r') {
      key = 0;
      plat::Guard([&] { mnuEditClick(); });
    } else if (static_cast<unsigned char>(key) > 27 && Level() == 0) {
      // The character is copied first because key is a reference and is cleared on the next line.
      const char typed = key;
      key = 0;
      plat::Guard([&] { mnuFindClick(typed); });
    }
  };
  layout->addWidget(grid_);
  plat::PrepareWindow(this, 1.0);
}

TfrmGLAccounts::~TfrmGLAccounts() {
  // The grid must go before the data source and the tables it shows. Left to QWidget's destructor,
  // it would be freed only after those members were already gone.
  delete grid_;
  checks_.reset();
  tblGLAcSub_->Close();
  tblGLAccnt_->Close();
}

void TfrmGLAccounts::AddItem(QMenu* menu, const char* name, const char* caption, std::function<void()> run,
                             const QKeySequence& keys) {
  QAction* item = menu->addAction(QString::fromLatin1(caption));
  item->setObjectName(QString::fromLatin1(name));
  item->setShortcut(keys);
  connect(item, &QAction::triggered, this, [run = std::move(run)] { plat::Guard(run); });
}

// A combo box without a selection has index -1, which counts as the chart.
int TfrmGLAccounts::Level() const { return cboSubaccount_->currentIndex() < 0 ? 0 : cboSubaccount_->currentIndex(); }

plat::TDataSet& TfrmGLAccounts::Shown() const {
  return Level() == 0 ? static_cast<plat::TDataSet&>(*tblGLAccnt_) : *tblGLAcSub_;
}

plat::TDataSet* TfrmGLAccounts::DataSetNamed(const std::string& name) {
  if (name == "tblGLAccnt")
    return tblGLAccnt_.get();
  if (name == "tblGLAcSub")
    return tblGLAcSub_.get();
  return nullptr;
}

// Also called by the filter dialog after OK, so the title must be worked out afresh from the tick
// each time.
void TfrmGLAccounts::FormShow() {
  grid_->setFocus();
  Shown().First();
  setWindowTitle(mnuFilter_->isChecked() ? QStringLiteral("GL Accounts (Filtered)") : QStringLiteral("GL Accounts"));
}

void TfrmGLAccounts::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  ShowListWindow(this, grid_, 12, sized_, [this] { FormShow(); });
  // Prepares the delete checks in idle time, so that the first delete need not wait for their
  // tables. A delete may have come first and made them already, hence the test inside.
  PrepareWhenIdle(this, [this] {
    if (!checks_)
      NewChecks().OpenTables();
  });
}

void TfrmGLAccounts::cboSubaccountChange() {
  const int level = Level();
  if (level > 0) {
    // The table is closed before its file name changes and opened again afterwards; level 2 reads
    // "GLAcSub2.DAT". The data source is switched over last, once the rows are there.
    tblGLAcSub_->Close();
    tblGLAcSub_->SetTableName("GLAcSub" + std::to_string(level) + ".DAT");
    tblGLAcSub_->Open();
    dsGLAccnt_->SetDataSet(tblGLAcSub_.get());
    grid_->Column(0).SetFieldName("SubAccount");
    grid_->Column(1).SetFieldName("SubAccountName");
    // The subaccount fields include no AccountTypeName, so the type column is hidden instead of
    // being bound to a missing field.
    grid_->Column(2).SetVisible(false);
  } else {
    dsGLAccnt_->SetDataSet(tblGLAccnt_.get());
    grid_->Column(0).SetFieldName("GLAccount");
    grid_->Column(1).SetFieldName("AccountName");
    grid_->Column(2).SetVisible(true);
  }
  // Each table keeps its own index while the other is shown, so the tick has to follow the one now
  // in view. "AccountName1" and "SubAccountName1" contain "Name"; "GLAccount" and "SubAccount" do
  // not.
  const bool byName = (level == 0 ? tblGLAccnt_->IndexName() : tblGLAcSub_->IndexName()).find("Name") !=
                      std::string::npos;
  (byName ? mnuSortName_ : mnuSortNumber_)->setChecked(true);
  if (isVisible())
    grid_->setFocus();
}

TChartEntryDialog* TfrmGLAccounts::mnuNewClick() {
  TChartEntryDialog* dialog = nullptr;
  if (Level() == 0)
    dialog = new TfrmGLAccount(main_);
  else
    dialog = new TfrmGLAccountSub(main_, "GLAcSub" + std::to_string(Level()));
  // The level is copied into the handler because the user may switch lists while the dialog is
  // open. The chart table is open at every level and can be refreshed regardless; the subaccount
  // table is touched only if it still shows the level the record was stored in, since an ID from
  // another file would mean a different row.
  const int level = Level();
  dialog->OnStored = [this, level](std::int32_t id) {
    if (level == 0)
      tblGLAccnt_->Refresh(), tblGLAccnt_->Locate("GLAccountID", plat::Variant(id), 0);
    else if (Level() == level)
      tblGLAcSub_->Refresh(), tblGLAcSub_->Locate("SubAccountID", plat::Variant(id), 0);
  };
  dialog->NewRecord();
  dialog->show();
  return dialog;
}

TChartEntryDialog* TfrmGLAccounts::mnuEditClick() {
  plat::TDataSet& shown = Shown();
  // With no row to edit, Edit, Enter and a double click all start a new record.
  if (shown.IsEmpty())
    return mnuNewClick();
  const int level = Level();
  TChartEntryDialog* dialog = nullptr;
  std::int32_t id = 0;
  if (level == 0) {
    dialog = new TfrmGLAccount(main_);
    id = shown.FieldByName("GLAccountID")->AsInteger();
  } else {
    dialog = new TfrmGLAccountSub(main_, "GLAcSub" + std::to_string(level));
    id = shown.FieldByName("SubAccountID")->AsInteger();
  }
  // Works as in mnuNewClick: the row is found again by ID after the refresh, since a changed
  // number or name may have moved it in the sort order.
  dialog->OnStored = [this, level](std::int32_t stored) {
    plat::TDataSet& table = level == 0 ? static_cast<plat::TDataSet&>(*tblGLAccnt_) : *tblGLAcSub_;
    if (level == 0 || Level() == level) {
      table.Refresh();
      table.Locate(level == 0 ? "GLAccountID" : "SubAccountID", plat::Variant(stored), 0);
    }
  };
  // The ID was read from the row above, so the dialog gets its record by ID and does not depend on
  // where the list's cursor goes later.
  dialog->EditRecord(id);
  dialog->show();
  return dialog;
}

TGLAccountChecks& TfrmGLAccounts::NewChecks() {
  checks_ = std::make_unique<TGLAccountChecks>(main_.Database());
  return *checks_;
}

TGLAccountChecks& TfrmGLAccounts::Checks() {
  if (!checks_)
    return NewChecks();
  // Checks kept from an earlier delete are refreshed before use unless the session detects changes
  // strictly. A newly made object is returned without this step.
  if (!main_.Session().StrictChangeDetection())
    checks_->Refresh();
  return *checks_;
}

// Runs inside the table's Delete. The order is confirmation, then checks, and either can throw;
// returning normally lets the delete go ahead.
void TfrmGLAccounts::tblGLAccntBeforeDelete() {
  const std::string label = Label(*tblGLAccnt_, "GLAccount", "AccountName");
  Confirm(label);
  // Draws at once, where update() would wait for the event loop, so the area under the closed
  // message box is restored before the checks start.
  repaint();
  // AccountInUse is handed the company table as well, so it is opened here if nobody has done so
  // yet.
  if (!main_.tblCompany->Active())
    main_.tblCompany->Open();
  const std::string reason =
      Checks().AccountInUse(tblGLAccnt_->FieldByName("GLAccountID")->AsInteger(), *main_.tblCompany);
  if (!reason.empty())
    throw plat::Exception(UnableToDelete(label, reason));
}

void TfrmGLAccounts::tblGLAcSubBeforeDelete() {
  const std::string label = Label(*tblGLAcSub_, "SubAccount", "SubAccountName");
  Confirm(label);
  repaint();
  const std::string reason =
      Checks().SubAccountInUse(Level(), tblGLAcSub_->FieldByName("SubAccountID")->AsInteger());
  if (!reason.empty())
    throw plat::Exception(UnableToDelete(label, reason));
}

void TfrmGLAccounts::mnuDeleteClick() {
  plat::TDataSet& shown = Shown();
  if (shown.IsEmpty())
    return;
  // A refused or failed delete leaves by exception, so the flush is reached only when Delete
  // returns. The cast below holds because Shown() returns one of the two KESTRO tables.
  shown.Delete();
  static_cast<kestro::TKESTROTable&>(shown).FlushBuffers();
}

void TfrmGLAccounts::NotYet(const char* what) {
  plat::ShowMessage(std::string("\"") + what + "\" may be added in a future version.");
}

void TfrmGLAccounts::mnuFindClick(char firstKey) {
  if (Level() != 0) {
    NotYet("Subaccounts Find");
    return;
  }
  TfrmGLAccountSearch& search = GLAccountSearch(main_);
  search.setWindowFlags(Qt::Dialog);
  search.setWindowTitle(QStringLiteral("Find Account"));
  CentreOn(&search, this);
  // The picker gets the list's filter only while it is switched on, so that it offers the accounts
  // the list can show.
  search.SetBaseFilter(tblGLAccnt_->Filtered() ? tblGLAccnt_->Filter() : std::string());
  search.SetIndex("AccountName1");
  // The menu calls this without a key, and 0 then means that no first character is passed on.
  search.FirstKey = static_cast<unsigned char>(firstKey) > 27 ? firstKey : 0;
  search.PositionOnGLAccount(0);
  if (search.exec() != QDialog::Accepted)
    return;
  // The picked account can still be missing from the list's rows, which is reported by name. The
  // name is left empty if the picker has no row to read it from.
  if (!tblGLAccnt_->Locate("GLAccountID", plat::Variant(search.SelectedGLAccountID()), 0)) {
    const std::string name =
        search.tblGLAccnt().IsEmpty() ? std::string() : search.tblGLAccnt().FieldByName("AccountName")->AsString();
    throw plat::Exception("'" + name + "' not found in list");
  }
}

void TfrmGLAccounts::mnuFilterClick() {
  if (Level() != 0) {
    NotYet("Subaccounts Filter");
    return;
  }
  // The dialog is created on first use and found by name later, which is how its choices last from
  // one opening to the next.
  auto* filter = plat::FindOrCreateWindow<TfrmGLAccountsFilter>(
      "frmGLAccountsFilter", [this] { return new TfrmGLAccountsFilter(*this); });
  CentreOn(filter, this);
  filter->exec();
}

// Changes only the table in view; the other keeps its order, and cboSubaccountChange moves the
// tick when that table is shown again.
void TfrmGLAccounts::SortBy(bool byName) {
  if (Level() == 0)
    tblGLAccnt_->SetIndexName(byName ? "AccountName1" : "GLAccount");
  else
    tblGLAcSub_->SetIndexName(byName ? "SubAccountName1" : "SubAccount");
  (byName ? mnuSortName_ : mnuSortNumber_)->setChecked(true);
  Shown().First();
}

void TfrmGLAccounts::mnuTotalsClick() {
  if (Level() != 0) {
    NotYet("GL Totals filtered by selected subaccount");
    return;
  }
  if (!main_.CheckAccess("GLBalances", "GL Totals"))
    return;
  // Both conditions matter: the function may be unset, and an empty chart has no current account
  // to read an ID from.
  if (ShowGLTotalsOfAccount && !tblGLAccnt_->IsEmpty())
    ShowGLTotalsOfAccount(main_, tblGLAccnt_->FieldByName("GLAccountID")->AsInteger());
}

void TfrmGLAccounts::mnuHistoryClick() {
  if (Level() != 0) {
    NotYet("GL History filtered by selected subaccount");
    return;
  }
  if (!main_.CheckAccess("GLHistory", "GL History"))
    return;
  if (ShowGLHistoryOfAccount && !tblGLAccnt_->IsEmpty())
    ShowGLHistoryOfAccount(main_, tblGLAccnt_->FieldByName("GLAccountID")->AsInteger(),
                           tblGLAccnt_->FieldByName("GLAccount")->AsString());
}

void TfrmGLAccounts::mnuRefreshClick() { Shown().Refresh(); }

void TfrmGLAccounts::mnuPrintClick() {
  if (Level() != 0) {
    NotYet("Subaccounts Print");
    return;
  }
  CheckPrinter(main_);
  auto report = std::make_unique<TrptGLAccounts>(main_.Database());
  // The reference is taken before the pointer is moved away; the move passes on ownership but
  // leaves the report at the same address. The lambda captures by reference, so it has to run
  // before this method returns.
  TrptGLAccounts& form = *report;
  PreviewReport(std::move(report),
                [&] { form.Select(tblGLAccnt_->IndexName(), tblGLAccnt_->Filter(), tblGLAccnt_->Filtered()); });
}

void ShowGLAccounts(TfrmQV7& main, std::int32_t glAccountID) {
  RunModuleCommand(main, "mnuAccountsClick");
  // The command may end without showing the list, and a closed list stays on as a hidden window,
  // so it must be both found and visible before its cursor is moved.
  if (auto* list = dynamic_cast<TfrmGLAccounts*>(plat::FindWindow("frmGLAccounts")); list && list->isVisible())
    if (!list->tblGLAccnt().Locate("GLAccountID", plat::Variant(glAccountID), 0))
      list->tblGLAccnt().First();
}

}  // namespace qv7

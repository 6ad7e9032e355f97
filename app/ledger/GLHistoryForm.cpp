/*
 * Lists posted general ledger history, narrows it by account, account type, year, period and
 * source, and leads from a row to the document or voucher behind it. The window and the printout
 * each hold a table from GLHistTable and narrow it through SelectGLHistory, so the same selection
 * gives both the same rows. The filter dialog turns its boxes into one selection and hands it to
 * the window, which remembers it for the printout. Names and account numbers come from the shared
 * chart tables in dmLookUps, which have to be open before lookups are made. ShowGLHistory joins
 * these steps for a caller that already knows the account.
 */
#include "app/ledger/GLHistoryForm.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/ledger/DocumentWindow.h"
#include "app/ledger/EntrySupport.h"
#include "app/ledger/GLAccountTypes.h"
#include "app/ledger/JVForm.h"
#include "app/ledger/JVsForm.h"
#include "app/ledger/ListReport.h"
#include "app/ledger/MasterList.h"
#include "app/ledger/PickerSupport.h"
#include "app/ledger/ReportSupport.h"
#include "app/ledger/SelectionBoxes.h"
#include "app/ledger/TextExport.h"
#include "app/shell/main/DialogButtons.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "app/shell/main/ShellServices.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DataSource.h"
#include "platform/data/StandardFields.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

namespace {

// In use while no account is chosen. SelectGLHistory gives it key values in the order year,
// period.
constexpr const char* kGLHistoryIndex = "PeriodDateJVDESC";
// In use when an account is chosen, which then comes first in the key, ahead of year and period.
constexpr const char* kGLHistoryAccountIndex = "GLAccntIDPeriodDateJVDESC";
// The position in this list is the value that travels as selection.Source, 0 for "AP Invoices" up
// to 4 for "GL JVs". Reordering the captions would therefore change which rows a choice selects.
const char* const kGLHistorySources[] = {"AP Invoices", "AP Cheques", "AR Invoices", "AR Payments", "GL JVs"};

// Opens whichever chart tables are still closed and leaves open ones as they are, so it can be
// called before each use at little cost.
void OpenGLHistoryLookUps() {
  if (!dmLookUps)
    return;
  for (kestro::TKESTROTable* table :
       {dmLookUps->tblGLAccnt, dmLookUps->tblGLAcSub1, dmLookUps->tblGLAcSub2, dmLookUps->tblGLAcSub3})
    if (!table->Active())
      table->Open();
}

// A value of the shared chart, read again once when missing: an account
// added by another window since the chart was read is found too.
plat::Variant GLHistoryChartLookup(const char* key, const plat::Variant& value, const char* result) {
  // Without the lookup module the answer is an empty variant, the same as for a value that is not
  // found; callers test both with IsNullOrEmpty.
  if (!dmLookUps)
    return {};
  OpenGLHistoryLookUps();
  plat::Variant found = dmLookUps->tblGLAccnt->Lookup(key, value, result);
  // The refresh happens on a miss, so a value that is really absent costs a refresh and a second
  // search on each call. TypeOf avoids paying that per row by remembering its answers.
  if (found.IsNullOrEmpty()) {
    dmLookUps->tblGLAccnt->Refresh();
    found = dmLookUps->tblGLAccnt->Lookup(key, value, result);
  }
  return found;
}

// Adds a text field that is not stored but fetched from another table: keyField is the column in
// the history row, lookupKey the one it must equal in the chart table, and result the column
// shown.
void AddGLHistoryLookUp(kestro::TKESTROTable& table, const std::string& name, kestro::TKESTROTable* from,
                        const char* keyField, const char* lookupKey, const char* result, int size) {
  auto* field = table.AddField<plat::TStringField>(name, plat::fkLookup, size);
  field->SetLookupDataSet(from);
  field->SetKeyFields(keyField);
  field->SetLookupKeyFields(lookupKey);
  field->SetLookupResultField(result);
  // With the cache on, the field answers from a list of its own instead of searching per row. A
  // changed name therefore shows after RefreshLookupList, which mnuRefreshClick calls.
  field->SetLookupCache(true);
}

// Fills the four calculated fields of one row from its stored and looked-up ones. Each text is cut
// to the size its field was given in GLHistTable (28, 89, 7 and 6), so the numbers in both places
// must change together.
void CalcGLHistoryRow(plat::TDataSet& row) {
  auto text = [&](const char* field) { return row.FieldByName(field)->AsString(); };
  row.FieldByName("GLAccountwSubs")
      ->SetAsString(
          GLAccountwSubs(text("GLAccount"), {text("SubAccount1"), text("SubAccount2"), text("SubAccount3")}).substr(0, 28));
  row.FieldByName("AccountNamewSubs")
      ->SetAsString(AccountNamewSubs(text("AccountName"),
                                     {text("SubAccount1Name"), text("SubAccount2Name"), text("SubAccount3Name")})
                        .substr(0, 89));
  // Period 4 of 1998 gives "4/1998", and period 12 gives "12/1998", which just fills the seven
  // characters.
  row.FieldByName("Periodppyyyy")->SetAsString((text("GLPeriod") + "/" + text("GLYear")).substr(0, 7));
  // Source "AP" with type "Inv" gives "AP Inv", exactly six characters; anything longer loses its
  // end.
  row.FieldByName("SourceType")->SetAsString((text("Source") + " " + text("TransType")).substr(0, 6));
}

// The columns of the export, in the order of its heading line.
const std::vector<TExportColumn>& GLHistoryExportColumns() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid. The account columns lead and the history columns follow them.
  static const std::vector<TExportColumn> columns = [] {
    std::vector<TExportColumn> list = AccountExportColumns();
    list.insert(list.end(), {{"GLYear", "GLYear", TExportValue::Number},
                             {"Period", "GLPeriod", TExportValue::Number},
                             {"Source", "SourceType", TExportValue::Text},
                             {"JV no.", "JVNumber", TExportValue::Number},
                             {"Date", "TransDate", TExportValue::Date},
                             {"Amount", "Amount", TExportValue::Display},
                             {"Description", "TransDescription", TExportValue::Text}});
    return list;
  }();
  return columns;
}

// Whether a stored document of Table is there: the drill-down says so
// itself, whichever module's window would show it.
bool GLHistoryDocumentExists(const kestro::TKESTRODatabase& database, const char* tableName, const char* key,
                             const plat::TField* id) {
  // A row that carries no document number counts as having no document, which spares opening the
  // table.
  if (id->IsNull())
    return false;
  // A table of its own is opened for the search and closed again, so no window's current row
  // moves.
  auto table = LedgerTable(database, "tblGLHistDocument", tableName);
  table->Open();
  const bool found = table->Locate(key, plat::Variant(id->AsInteger()), {});
  table->Close();
  return found;
}

}  // namespace

// Remembers the type per account, because the record filter asks for it on each row it tests and
// many rows can share an account.
int TGLAccountIDTypeRecords::TypeOf(std::int32_t glAccountID) {
  if (auto known = types_.find(glAccountID); known != types_.end())
    return known->second;
  const plat::Variant found = GLHistoryChartLookup("GLAccountID", plat::Variant(glAccountID), "AccountType");
  // An account missing from the chart is remembered as type 0. SelectGLHistory looks for types
  // from 1 upwards, so such a row matches no chosen type.
  const int type = found.IsNullOrEmpty() ? 0 : found.AsInteger();
  types_.emplace(glAccountID, type);
  return type;
}

// Builds the part of a selection that a key range cannot express. The result is empty when the
// range covers everything, and the account type is left to the record callback.
std::string GLHistoryFilterText(const TGLHistorySelection& selection) {
  std::string text;
  // The key has the year ahead of the period, so a period can join the range only when a year is
  // given. Period 3 over all years becomes "(GLPeriod = 3)" here instead.
  if (!selection.Year && selection.Period)
    text = "(GLPeriod = " + std::to_string(*selection.Period) + ")";
  // The limits match the five entries of kGLHistorySources; -1, the index of an empty box, adds no
  // condition.
  if (selection.Source >= 0 && selection.Source < 5) {
    if (!text.empty())
      text += " AND ";
    text += JVsFilterText(selection.Source, 2);
  }
  return text;
}

// Prepares the table but does not open it: the window opens it itself, and the printout leaves
// that to SelectGLHistory.
std::unique_ptr<kestro::TKESTROTable> GLHistTable(const kestro::TKESTRODatabase& database,
                                                  const std::string& component) {
  OpenGLHistoryLookUps();
  auto table = LedgerTable(database, component, "GLHist.DAT");
  table->SetIndexName(kGLHistoryIndex);
  // History is shown here and not edited, so the table is made read-only before anyone can open
  // it.
  table->SetReadOnly(true);
  AddSchemaFields(*table, "GLHist",
                  "GLHistID;GLAccountID;SubAccount1ID;SubAccount2ID;SubAccount3ID;GLYear;GLPeriod;Source;TransType;"
                  "JVNumber;TransDate;Amount;TransDescription;VendorID;APInvoiceID;ChequeID;CustomerID;ARInvoiceID;"
                  "PaymentID;JVID");
  if (dmLookUps) {
    AddGLHistoryLookUp(*table, "GLAccount", dmLookUps->tblGLAccnt, "GLAccountID", "GLAccountID", "GLAccount", 10);
    AddGLHistoryLookUp(*table, "AccountName", dmLookUps->tblGLAccnt, "GLAccountID", "GLAccountID", "AccountName", 50);
    kestro::TKESTROTable* subs[] = {dmLookUps->tblGLAcSub1, dmLookUps->tblGLAcSub2, dmLookUps->tblGLAcSub3};
    // The three levels differ only in the digit: level 2 reads SubAccount2ID and fills SubAccount2
    // and SubAccount2Name from tblGLAcSub2, which is subs[1].
    for (int level = 1; level <= 3; ++level) {
      const std::string n = std::to_string(level);
      const std::string key = "SubAccount" + n + "ID";
      AddGLHistoryLookUp(*table, "SubAccount" + n, subs[level - 1], key.c_str(), "SubAccountID", "SubAccount", 5);
      AddGLHistoryLookUp(*table, "SubAccount" + n + "Name", subs[level - 1], key.c_str(), "SubAccountID",
                         "SubAccountName", 12);
    }
  } else {
    // Stand in for the lookup fields under the same names, since CalcGLHistoryRow asks for each of
    // them by name. CalcGLHistoryRow does not fill them, so they add no account text.
    for (const char* name : {"GLAccount", "AccountName", "SubAccount1", "SubAccount2", "SubAccount3",
                             "SubAccount1Name", "SubAccount2Name", "SubAccount3Name"})
      table->AddField<plat::TStringField>(name, plat::fkCalculated, 50);
  }
  table->AddField<plat::TStringField>("GLAccountwSubs", plat::fkCalculated, 28);
  table->AddField<plat::TStringField>("AccountNamewSubs", plat::fkCalculated, 89);
  table->AddField<plat::TStringField>("Periodppyyyy", plat::fkCalculated, 7);
  table->AddField<plat::TStringField>("SourceType", plat::fkCalculated, 6);
  if (auto* amount = dynamic_cast<plat::TCurrencyField*>(table->FieldByName("Amount")))
    amount->SetDisplayFormat(kSignedMoneyFormat);
  if (auto* date = dynamic_cast<plat::TDateTimeField*>(table->FieldByName("TransDate")))
    date->SetDisplayFormat(kListDateFormat);
  // Runs for each row whose calculated fields are needed, so the handler must depend on nothing
  // but the row it is given.
  table->OnCalcFields = [](plat::TDataSet& row) { CalcGLHistoryRow(row); };
  return table;
}

// Narrows by key range first, then by filter for what the range cannot hold. The types object is
// captured by reference in the record filter, so it must live as long as that filter stays on the
// table.
void SelectGLHistory(kestro::TKESTROTable& table, const TGLHistorySelection& selection,
                     TGLAccountIDTypeRecords& types) {
  // The printout arrives here with a closed table; the window's is normally open already.
  if (!table.Active())
    table.Open();
  if (!selection.Any()) {
    // Nothing is selected, so all three means of narrowing are undone: filter switch, record
    // callback and range. The plain index is then restored so that the rows return to their usual
    // order.
    table.SetFiltered(false);
    table.SetOnFilterRecord(nullptr);
    table.CancelRange();
    if (table.IndexName() != kGLHistoryIndex)
      table.SetIndexName(kGLHistoryIndex);
    return;
  }
  // A range compares its values with the leading fields of the index, so the account needs an
  // index that begins with it. The index has to be in place before SetRange.
  const char* index = selection.AccountID != 0 ? kGLHistoryAccountIndex : kGLHistoryIndex;
  if (table.IndexName() != index)
    table.SetIndexName(index);
  // Account 12, year 1998 and period 4 give {12, 1998, 4}; year 1998 alone gives {1998}, which
  // takes in all its periods. Using the same keys for both ends selects exactly the rows that
  // begin with them.
  std::vector<plat::Variant> keys;
  if (selection.AccountID != 0)
    keys.emplace_back(selection.AccountID);
  if (selection.Year) {
    keys.emplace_back(*selection.Year);
    if (selection.Period)
      keys.emplace_back(*selection.Period);
  }
  // This happens when the type, the source or a period without a year is all that was chosen. A
  // range left from an earlier selection has to go.
  if (keys.empty())
    table.CancelRange();
  else
    table.SetRange(keys, keys);
  if (selection.Type >= 0) {
    // The box counts from 0 while account types count from 1, so the first entry, index 0, looks
    // for type 1. An empty box gives -1 and sets no callback.
    const int wanted = selection.Type + 1;
    table.SetOnFilterRecord([&types, wanted](plat::TDataSet& row, bool& accept) {
      try {
        accept = types.TypeOf(row.FieldByName("GLAccountID")->AsInteger()) == wanted;
      } catch (...) {
        accept = true;  // a row whose type cannot be told stays listed
      }
    });
  } else {
    // Removes the callback of an earlier selection, which would otherwise go on testing for the
    // old type.
    table.SetOnFilterRecord(nullptr);
  }
  const std::string text = GLHistoryFilterText(selection);
  // A chosen type needs filtering switched on even when the text is empty. Setting the empty text
  // then also clears the conditions of the previous selection.
  if (!text.empty() || selection.Type >= 0) {
    table.SetFilter(text);
    table.SetFiltered(true);
  } else {
    table.SetFiltered(false);
  }
  table.First();
}

// --- The window ---------------------------------------------------------------------

TfrmGLHistory::TfrmGLHistory(TfrmQV7& main) : main_(main) {
  setWindowTitle(QStringLiteral("GL History"));
  // The chart is read afresh before the history table is built on it, so the lookup fields start
  // from current names. Under strict change detection this explicit refresh is left out.
  if (dmLookUps && !main_.Session().StrictChangeDetection()) {
    OpenGLHistoryLookUps();
    for (kestro::TKESTROTable* table :
         {dmLookUps->tblGLAccnt, dmLookUps->tblGLAcSub1, dmLookUps->tblGLAcSub2, dmLookUps->tblGLAcSub3})
      table->Refresh();
  }
  tblGLHist_ = GLHistTable(main_.Database(), "tblGLHist");
  tblGLHist_->Open();
  dsGLHist_ = std::make_unique<plat::TDataSource>(tblGLHist_.get());

  auto* layout = new QVBoxLayout(this);
  // The returned action is the Filter item. Its check mark tells whether a selection is in force,
  // and FormShow derives the title from it.
  mnuFilter_ = AddInquiryMenus(
      this, layout, [this] { mnuPrintClick(); }, [this] { mnuExportClick(); },
      {{"mnuFilter", "&Filter...", [this] { mnuFilterClick(); }},
       {"mnuSource", "&Source", [this] { mnuSourceClick(); }},
       {"mnuJV", "&JV", [this] { mnuJVClick(); }},
       {"mnuRefresh", "&Refresh", [this] { mnuRefreshClick(); }, Qt::Key_F5}},
      "GL History &Help", 350);
  // A Find button and a Records menu with Find are kept hidden and idle.
  QMenu* records = findChild<QMenuBar*>()->addMenu(QStringLiteral("&Records"));
  records->menuAction()->setVisible(false);
  records->addAction(QStringLiteral("&Find..."))->setObjectName(QStringLiteral("mnuFind"));
  QAction* find = findChild<QToolBar*>(QStringLiteral("ToolBar1"))->addAction(QStringLiteral("Find"));
  find->setObjectName(QStringLiteral("btnFind"));
  find->setVisible(false);

  int width = 0;
  const std::vector<TListColumn> columns = {{"Periodppyyyy", "Period", 50},
                                            {"TransDate", "Date", 60},
                                            {"JVNumber", "JV no.", 50},
                                            {"SourceType", "Source", 45},
                                            {"TransDescription", "Description", 220},
                                            {"Amount", "Amount", 85},
                                            {"GLAccountwSubs", "Account no.", 90},
                                            {"AccountNamewSubs", "Name", 180}};
  // Acting on a grid row takes the same path as the Source menu item. The width of the columns
  // comes back through the last argument and sizes the window below.
  grid_ = AddListGrid(this, dsGLHist_.get(), columns, [this] { mnuSourceClick(); }, &width);
  grid_->setContextMenuPolicy(Qt::ActionsContextMenu);
  // The popup entries trigger the menu items, found by the names "mnuSource" and "mnuJV", so both
  // ways run one handler. Renaming those items would break the search.
  for (const char* caption : {"Source", "JV"}) {
    auto* popup = new QAction(QString::fromLatin1(caption), grid_);
    QAction* item = findChild<QAction*>(QStringLiteral("mnu") + QString::fromLatin1(caption));
    connect(popup, &QAction::triggered, item, &QAction::trigger);
    grid_->addAction(popup);
  }
  layout->addWidget(grid_);
  resize(width + static_cast<int>(columns.size()) + Scaled(16) + 4, height());
  plat::PrepareWindow(this, 1.0);
}

// Members are destroyed before QWidget deletes its children, so a grid left to Qt would outlive
// the data source and table it shows. It is deleted first for that reason.
TfrmGLHistory::~TfrmGLHistory() {
  delete grid_;
  tblGLHist_->Close();
}

plat::TDataSet* TfrmGLHistory::DataSetNamed(const std::string& name) {
  return name == "tblGLHist" ? tblGLHist_.get() : nullptr;
}

void TfrmGLHistory::CancelRange(const std::string& name) {
  if (name == "tblGLHist" && tblGLHist_->Active())
    tblGLHist_->CancelRange();
  selection_ = {};
}

std::string TfrmGLHistory::IndexName(const std::string& name) {
  return name == "tblGLHist" ? tblGLHist_->IndexName() : std::string();
}

void TfrmGLHistory::SetIndexName(const std::string& name, const std::string& indexName) {
  if (name == "tblGLHist")
    tblGLHist_->SetIndexName(indexName);
}

// Goes to the first row and brings the title into line with the Filter check mark, so the mark
// must be set before this is called, as Select does.
void TfrmGLHistory::FormShow() {
  grid_->setFocus();
  if (tblGLHist_->Active())
    tblGLHist_->First();
  setWindowTitle(mnuFilter_->isChecked() ? QStringLiteral("GL History (Filtered)") : QStringLiteral("GL History"));
}

void TfrmGLHistory::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  ShowListWindow(this, grid_, 12, sized_, [this] { FormShow(); });
}

// The selection is remembered after the table has accepted it. If narrowing fails with an
// exception, the check mark and the selection used for printing stay as they were.
void TfrmGLHistory::Select(const TGLHistorySelection& selection) {
  plat::TCursorGuard hourglass;
  SelectGLHistory(*tblGLHist_, selection, types_);
  selection_ = selection;
  mnuFilter_->setChecked(selection.Any());
  FormShow();
}

void TfrmGLHistory::mnuFilterClick() {
  auto* filter = dynamic_cast<TfrmGLHistoryFilter*>(FindOrCreateModuleWindow("frmGLHistoryFilter"));
  // Clicking a checkable item flips its mark, so the mark is set again from the selection really
  // in force. It stays right even if the dialog is cancelled.
  mnuFilter_->setChecked(selection_.Any());
  if (!filter)
    return;
  CentreOn(filter, this);
  // Nothing is read back here: on OK the dialog finds this window and calls Select itself.
  filter->exec();
}

// Returns the window that was opened, or null when the row has no voucher number, the right is
// refused, the document is gone or nothing is registered to open it.
QWidget* OpenHistorySource(TfrmQV7& main, plat::TDataSet& row, bool reportMissing, const std::string& jvMissing,
                           plat::TMsgDlgType jvIcon) {
  if (row.IsEmpty() || row.FieldByName("JVNumber")->IsNull())
    return nullptr;
  const std::string source = row.FieldByName("Source")->AsString();
  const std::string type = row.FieldByName("TransType")->AsString();
  // The source of a GL row is the voucher itself, so it goes to OpenHistoryJV and needs no entry
  // in the table below.
  if (source == "GL")
    return OpenHistoryJV(main, row, jvMissing, jvIcon);
  // One line per kind of document, matched on source and type together. "AR" with "Pmt" checks the
  // right "ARPayments", then looks for the row's PaymentID in ARPmt.DAT. A new kind needs its line
  // here and an opener in TDocumentOpeners.
  const struct {
    const char *Source, *Type, *Right, *Caption, *Table, *Key;
    std::function<void(TfrmQV7&, std::int32_t)> TDocumentOpeners::*Opener;
  } documents[] = {
      {"AP", "Inv", "APInvoices", "AP Invoices", "APInv.DAT", "APInvoiceID", &TDocumentOpeners::APInvoice},
      {"AP", "Chq", "APCheques", "AP Cheques", "APCheq.DAT", "ChequeID", &TDocumentOpeners::APCheque},
      {"AR", "Inv", "ARInvoices", "AR Invoices", "ARInv.DAT", "ARInvoiceID", &TDocumentOpeners::ARInvoice},
      {"AR", "Pmt", "ARPayments", "AR Payments", "ARPmt.DAT", "PaymentID", &TDocumentOpeners::ARPayment},
  };
  for (const auto& document : documents) {
    if (source != document.Source || type != document.Type)
      continue;
    // The document windows can change what they show: their rights hold here too.
    if (!main.CheckAccess(document.Right, document.Caption))
      return nullptr;
    plat::TField* id = row.FieldByName(document.Key);
    if (!GLHistoryDocumentExists(main.Database(), document.Table, document.Key, id)) {
      // A caller that passes false gets the null result without a message.
      if (reportMissing)
        plat::MessageBox("Source not found for '" + row.FieldByName("TransDescription")->AsString() +
                             "'...\rIt may have been purged.",
                         plat::ApplicationTitle(), plat::mtInformation, plat::mbOK);
      return nullptr;
    }
    // The opener is looked up at the moment of use through a pointer to member, so one registered
    // later is still found. An empty function means no module offers this window.
    const auto& open = DocumentOpeners.*document.Opener;
    if (!open)
      return nullptr;
    return WindowOpenedBy([&] { open(main, id->AsInteger()); });
  }
  return nullptr;
}

// Finds the voucher of a row, by its JVID if the row has one and otherwise by year, period and
// number, then opens it in a new window. Both message texts vary by caller through missing and
// icon.
QWidget* OpenHistoryJV(TfrmQV7& main, plat::TDataSet& row, const std::string& missing, plat::TMsgDlgType icon) {
  if (row.IsEmpty() || row.FieldByName("JVNumber")->IsNull())
    return nullptr;
  // The voucher window can unpost: its right holds here too.
  if (!main.CheckAccess("JVs", ""))
    return nullptr;
  const std::int32_t number = row.FieldByName("JVNumber")->AsInteger();
  auto vouchers = LedgerTable(main.Database(), "tblGLHistJV", "JV.DAT");
  vouchers->Open();
  bool found = false;
  if (!row.FieldByName("JVID")->IsNull()) {
    found = vouchers->Locate("JVID", plat::Variant(row.FieldByName("JVID")->AsInteger()), {});
  } else {
    // With twelve periods to a year, a "JVR" row in period 1 of 1998 is looked for in period 12 of
    // 1997, and one in period 5 in period 4 of the same year.
    TPeriod period{row.FieldByName("GLYear")->AsInteger(), row.FieldByName("GLPeriod")->AsInteger()};
    // A reversal is posted in the period after its voucher's.
    if (row.FieldByName("TransType")->AsString() == "JVR")
      period = period.Period == 1 ? TPeriod{period.Year - 1, 12} : TPeriod{period.Year, period.Period - 1};
    found = vouchers->Locate("GLYear;GLPeriod;JVNumber", plat::Variant::Array({period.Year, period.Period, number}),
                             {});
  }
  // Both values are copied out while the table is still open and on the found row; after Close
  // they could no longer be read.
  const std::int32_t jvid = found ? vouchers->FieldByName("JVID")->AsInteger() : 0;
  const plat::Currency amount = found ? vouchers->FieldByName("JVAmount")->AsCurrency() : plat::Currency();
  vouchers->Close();
  if (!found) {
    plat::MessageBox("JV '" + std::to_string(number) + "' not found...\r" + missing, plat::ApplicationTitle(), icon,
                     plat::mbOK);
    return nullptr;
  }
  plat::TCursorGuard hourglass;
  auto* window = new TfrmJV(main);
  // A window that could not load its voucher was never shown and has no other owner yet, so it is
  // deleted here.
  if (!window->OpenVoucher(jvid)) {
    delete window;
    return nullptr;
  }
  // The id makes the name differ per voucher: id 12 gives "frmJV12".
  window->setObjectName(QStringLiteral("frmJV%1").arg(jvid));
  window->lblTotals()->setText(plat::ToQString(TfrmJV::TotalsText(amount, -amount)));
  window->show();
  return window;
}

QWidget* TfrmGLHistory::mnuSourceClick() {
  return OpenHistorySource(main_, *tblGLHist_, true, "It may have been deleted or purged.", plat::mtInformation);
}

QWidget* TfrmGLHistory::mnuJVClick() {
  return OpenHistoryJV(main_, *tblGLHist_, "It may have been deleted or purged.", plat::mtInformation);
}

void TfrmGLHistory::mnuPrintClick() {
  CheckPrinter(main_);
  auto report = std::make_unique<TrptGLHistory>(main_.Database());
  // Ownership passes to PreviewReport in the next line, which leaves report empty. The plain
  // pointer is kept so that the selection can still be applied to the same object. The printout
  // has its own table, so the grid keeps its row.
  TrptGLHistory* form = report.get();
  PreviewReport(std::move(report), [&] { form->Select(selection_); });
}

// The window's own table is handed over, with the range and filter now on it.
void TfrmGLHistory::mnuExportClick() { ExportRows(*tblGLHist_, GLHistoryExportColumns(), "GLHistory"); }

void TfrmGLHistory::mnuRefreshClick() {
  if (dmLookUps && !main_.Session().StrictChangeDetection() && dmLookUps->tblGLAccnt->Active())
    dmLookUps->tblGLAccnt->Refresh();
  // Lookup fields answer from cached lists, so these are renewed before the history rows are read
  // again. In the other order the rows could be rebuilt with old names.
  for (int i = 0; i < tblGLHist_->FieldCount(); ++i)
    if (plat::TField* field = tblGLHist_->Fields()[i]; field->Lookup())
      field->RefreshLookupList();
  tblGLHist_->Refresh();
}

// --- The filter dialog ------------------------------------------------------------

TfrmGLHistoryFilter::TfrmGLHistoryFilter(TfrmQV7& main) : main_(main) {
  setWindowTitle(QStringLiteral("GL History Filter"));
  auto* layout = new QVBoxLayout(this);
  auto* fields = new QGridLayout;
  auto addLabel = [&](const char* text, int row) {
    fields->addWidget(new QLabel(QString::fromLatin1(text), this), row, 0);
  };
  cboAccountType_ = AddAccountTypeRow(this, fields, 0);
  addLabel("Account:", 1);
  editGLAccount_ = new QLineEdit(this);
  editGLAccount_->setObjectName(QStringLiteral("editGLAccount"));
  editGLAccount_->setMaxLength(10);
  editGLAccount_->installEventFilter(this);
  fields->addWidget(editGLAccount_, 1, 1);
  cboGLAccount_ = new QComboBox(this);
  cboGLAccount_->setObjectName(QStringLiteral("cboGLAccount"));
  cboGLAccount_->installEventFilter(this);
  fields->addWidget(cboGLAccount_, 1, 2, 1, 2);
  const TAllNumberBox year = AddAllNumberRow(
      this, fields, 2, "Year:", "editYear", "chkYearAll", [this](bool up) { UpDownYearClick(up); },
      [this] { return QString::number(FiscalYear()); });
  const TAllNumberBox period = AddAllNumberRow(
      this, fields, 3, "Period:", "editPeriod", "chkPeriodAll", [this](bool up) { UpDownPeriodClick(up); },
      [] { return QStringLiteral("1"); });
  editYear_ = year.Edit;
  chkYearAll_ = year.All;
  editPeriod_ = period.Edit;
  chkPeriodAll_ = period.All;
  addLabel("Source:", 4);
  cboSource_ = new QComboBox(this);
  cboSource_->setObjectName(QStringLiteral("cboSource"));
  for (const char* source : kGLHistorySources)
    cboSource_->addItem(QString::fromLatin1(source));
  // Adding items to a combo box selects the first one, so the choice is cleared: -1 means all
  // sources.
  cboSource_->setCurrentIndex(-1);
  cboSource_->installEventFilter(this);
  fields->addWidget(cboSource_, 4, 1, 1, 3);
  layout->addLayout(fields);

  // Type and account exclude each other: choosing one clears the other. The signal activated comes
  // from the user's choice and not from setCurrentIndex, so the two handlers do not set each other
  // off.
  connect(cboAccountType_, &QComboBox::activated, this, [this] { SetGLAccountID(0); });
  connect(cboGLAccount_, &QComboBox::activated, this, [this] {
    SetGLAccountID(GLAccountID());
    cboAccountType_->setCurrentIndex(-1);
  });
  // The signal textEdited is not sent for setText, so the number written by SetGLAccountID does
  // not come back here. While a number is incomplete the box stays blank; an unknown one is
  // reported when the field is left or on OK.
  connect(editGLAccount_, &QLineEdit::textEdited, this, [this](const QString& text) {
    // Each key looks the typed number up; the lookup box follows.
    filling_ = true;
    cboGLAccount_->setCurrentIndex(-1);
    if (dmLookUps && !text.isEmpty()) {
      const plat::Variant id = GLHistoryChartLookup("GLAccount", plat::Variant(plat::FromQString(text)), "GLAccountID");
      if (!id.IsNullOrEmpty())
        cboGLAccount_->setCurrentIndex(cboGLAccount_->findData(id.AsInteger()));
    }
    filling_ = false;
  });
  AddFilterButtons(
      this, layout, [this] { btnResetClick(); }, [this] { btnOKClick(); }, [this] { btnCancelClick(); });
  if (dmLookUps) {
    OpenGLHistoryLookUps();
    FillKeyedBox(cboGLAccount_, dmLookUps->tblGLAccnt, "GLAccountID", "AccountName");
    cboGLAccount_->setCurrentIndex(-1);
  }
}

int TfrmGLHistoryFilter::FiscalYear() const {
  const int year = main_.tblCompany->FieldByName("FiscalYear")->AsInteger();
  return year < 1 ? 1997 : year;
}

// Gives 0 when no account is chosen, the value that SelectGLHistory and SetGLAccountID also take
// as "no account".
std::int32_t TfrmGLHistoryFilter::GLAccountID() const {
  const QVariant data = cboGLAccount_->currentData();
  return data.isValid() ? data.toInt() : 0;
}

// Sets the box and the typed number together, so they name the same account. An id of 0 empties
// both, and so does an id that is still unknown after the chart has been read again.
void TfrmGLHistoryFilter::SetGLAccountID(std::int32_t id) {
  if (id != 0 && cboGLAccount_->findData(id) < 0 && dmLookUps) {
    // An account added since the box was filled.
    OpenGLHistoryLookUps();
    dmLookUps->tblGLAccnt->Refresh();
    FillKeyedBox(cboGLAccount_, dmLookUps->tblGLAccnt, "GLAccountID", "AccountName");
  }
  cboGLAccount_->setCurrentIndex(id == 0 ? -1 : cboGLAccount_->findData(id));
  std::string number;
  if (id != 0) {
    const plat::Variant found = GLHistoryChartLookup("GLAccountID", plat::Variant(id), "GLAccount");
    number = found.IsNullOrEmpty() ? std::string() : found.AsString();
  }
  editGLAccount_->setText(plat::ToQString(number));
}

// The saved values are changed along with the boxes, so cancelling puts this year back and not the
// one before it.
void TfrmGLHistoryFilter::SetYear(int year) {
  chkYearAll_->setChecked(false);
  editYear_->setText(QString::number(year));
  saved_.YearAll = false;
  saved_.Year = editYear_->text();
}

void TfrmGLHistoryFilter::UpDownYearClick(bool up) {
  const int fiscal = main_.tblCompany->FieldByName("FiscalYear")->AsInteger();
  StepAllNumberBox({editYear_, chkYearAll_}, 0, 2050, fiscal > 0 ? fiscal : 0, up);
}

void TfrmGLHistoryFilter::UpDownPeriodClick(bool up) { StepAllNumberBox({editPeriod_, chkPeriodAll_}, 1, 12, 1, up); }

// Delete empties a choice box, which the user could not otherwise set back to "no choice".
// Returning true keeps the key from the box; focus events go on to the widget as usual.
bool TfrmGLHistoryFilter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
    if (watched == cboAccountType_ || watched == cboSource_) {
      static_cast<QComboBox*>(watched)->setCurrentIndex(-1);
      return true;
    }
    if (watched == cboGLAccount_) {
      SetGLAccountID(0);
      return true;
    }
  }
  if (event->type() == QEvent::FocusOut) {
    AllWhenLeftEmpty(watched, {{editYear_, chkYearAll_}, {editPeriod_, chkPeriodAll_}});
    // Leaving for Cancel or Reset skips the check, or a wrong number would hold the user in the
    // field. The guard is there because editGLAccountExit throws, and an exception must not pass
    // through Qt's event delivery.
    if (watched == editGLAccount_ && !FocusGoingToCancelOrReset())
      plat::Guard([&] { editGLAccountExit(); });
  }
  return QDialog::eventFilter(watched, event);
}

// Accepts an empty number as "no account" and throws for one not in the chart. Focus and text
// selection are set before the throw, so the user can type over the wrong number at once.
void TfrmGLHistoryFilter::editGLAccountExit() {
  const std::string text = plat::FromQString(editGLAccount_->text().trimmed());
  if (text.empty()) {
    cboGLAccount_->setCurrentIndex(-1);
    return;
  }
  const plat::Variant id = GLHistoryChartLookup("GLAccount", plat::Variant(text), "GLAccountID");
  if (id.IsNullOrEmpty()) {
    cboGLAccount_->setCurrentIndex(-1);
    editGLAccount_->setFocus();
    editGLAccount_->selectAll();
    throw plat::Exception("Account no. '" + text + "' not found");
  }
  SetGLAccountID(id.AsInteger());
  cboAccountType_->setCurrentIndex(-1);
}

void TfrmGLHistoryFilter::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Empty boxes get the "all" text before the state is saved, so Cancel never restores an empty
  // one.
  for (QLineEdit* box : {editYear_, editPeriod_})
    if (box->text().isEmpty())
      box->setText(QString::fromLatin1(kAllText));
  // What Cancel goes back to. The values are listed in the order of the structure's members and
  // must stay so.
  saved_ = {cboAccountType_->currentIndex(), cboSource_->currentIndex(), GLAccountID(), chkYearAll_->isChecked(),
            chkPeriodAll_->isChecked(), editYear_->text(), editPeriod_->text()};
  editGLAccount_->selectAll();
}

// Clears the boxes alone; the history window keeps its selection until OK. ShowGLHistory also
// calls this on a hidden dialog, where moving the focus would serve nothing.
void TfrmGLHistoryFilter::btnResetClick() {
  cboAccountType_->setCurrentIndex(-1);
  cboSource_->setCurrentIndex(-1);
  SetGLAccountID(0);
  chkYearAll_->setChecked(true);
  chkPeriodAll_->setChecked(true);
  editYear_->setText(QString::fromLatin1(kAllText));
  editPeriod_->setText(QString::fromLatin1(kAllText));
  if (isVisible())
    editGLAccount_->setFocus();
}

void TfrmGLHistoryFilter::btnOKClick() {
  const std::string typed = plat::FromQString(editGLAccount_->text().trimmed());
  // Pressing Enter can reach this point without the number field losing focus, so its check may
  // not have run. If the box stands on account 1000 but 1050 is typed, the typed number is looked
  // up now. An unknown one throws, and the dialog stays open with nothing changed.
  if (!typed.empty()) {
    const plat::Variant chosen = GLAccountID() != 0
                                     ? GLHistoryChartLookup("GLAccountID", plat::Variant(GLAccountID()), "GLAccount")
                                     : plat::Variant();
    if (chosen.IsNullOrEmpty() || chosen.AsString() != typed)
      editGLAccountExit();
  }
  // A single account says more than a type, so the type gives way and is not filtered on as well.
  if (GLAccountID() != 0)
    cboAccountType_->setCurrentIndex(-1);
  // Both boxes are read before anything changes: only whole numbers reach
  // the range and the filter.
  TGLHistorySelection selection;
  const TYearAndPeriod read = ReadYearAndPeriod({editYear_, chkYearAll_}, {editPeriod_, chkPeriodAll_});
  selection.Year = read.Year;
  selection.Period = read.Period;
  selection.Type = cboAccountType_->currentIndex();
  selection.AccountID = GLAccountID();
  selection.Source = cboSource_->currentIndex();
  // The window is found by name. If it is not there, the dialog still closes and the choice stays
  // in its boxes.
  if (auto* history = dynamic_cast<TfrmGLHistory*>(plat::FindWindow("frmGLHistory")))
    history->Select(selection);
  // The dialog may be shown again later, so the focus is left where the next use begins.
  editGLAccount_->setFocus();
  accept();
}

void TfrmGLHistoryFilter::btnCancelClick() {
  cboAccountType_->setCurrentIndex(saved_.Type);
  cboSource_->setCurrentIndex(saved_.Source);
  SetGLAccountID(saved_.Account);
  // The texts are put back after the check boxes, so the saved text is what remains whatever
  // ticking a box does to it.
  chkYearAll_->setChecked(saved_.YearAll);
  chkPeriodAll_->setChecked(saved_.PeriodAll);
  editYear_->setText(saved_.Year);
  editPeriod_->setText(saved_.Period);
  editGLAccount_->setFocus();
  reject();
}

// --- The printout -------------------------------------------------------------------

TrptGLHistory::TrptGLHistory(const kestro::TKESTRODatabase& database)
    : table_(GLHistTable(database, "tblGLHist")) {
  LayOutListReport(*this, "GL History", table_.get(),
                   {{"Account no.", "GLAccountwSubs", 0, 80},
                    {"Name", "AccountNamewSubs", 82, 150},
                    {"JV no.", "JVNumber", 234, 45, false, true},
                    {"Amount", "Amount", 281, 80, false, true},
                    {"Date", "TransDate", 365, 55},
                    {"Description", "TransDescription", 422, 190},
                    {"Period", "Periodppyyyy", 614, 45},
                    {"Source", "SourceType", 661, 50}});
  // The total stands at 281, the position of the Amount column above, and uses the same signed
  // money format. Moving the column means moving the total too.
  AddReportTotals(*this, table_.get(), "Report Total:", 170, 100, {{"Amount", 281}}, kSignedMoneyFormat)->Alignment =
      plat::TReportAlignment::Right;
}

TrptGLHistory::~TrptGLHistory() { table_->Close(); }

void TrptGLHistory::Select(const TGLHistorySelection& selection) {
  SelectGLHistory(*table_, selection, types_);
  // With no rows there is nothing to add up, so the summary is left out. This can be known only
  // after the selection has been applied.
  HasSummary = !table_->IsEmpty();
}

// --- Opening on one account ---------------------------------------------------------

TfrmGLHistory* ShowGLHistory(TfrmQV7& main, std::int32_t glAccountID, const std::string& glAccount,
                             std::optional<int> year) {
  if (!main.CheckAccess("GLHistory", "GL History"))
    return nullptr;
  plat::TCursorGuard hourglass;
  auto* history = dynamic_cast<TfrmGLHistory*>(FindOrCreateModuleWindow("frmGLHistory"));
  if (!history)
    return nullptr;
  auto* filter = dynamic_cast<TfrmGLHistoryFilter*>(plat::FindWindow("frmGLHistoryFilter"));
  // A dialog that already exists may hold choices from earlier use, and these would no longer
  // describe the rows shown. A new one starts empty and needs no reset.
  if (filter)
    plat::Guard([&] { filter->btnResetClick(); });
  else
    filter = dynamic_cast<TfrmGLHistoryFilter*>(FindOrCreateModuleWindow("frmGLHistoryFilter"));
  if (filter) {
    // The dialog is filled to match the selection below, so opening the filter shows what is in
    // force. The caller's number is written last, because SetGLAccountID writes its own text from
    // the chart.
    filter->SetGLAccountID(glAccountID);
    filter->editGLAccount()->setText(plat::ToQString(glAccount));
    if (year)
      filter->SetYear(*year);
  }
  TGLHistorySelection selection;
  selection.AccountID = glAccountID;
  selection.Year = year;
  // An open window may have read its rows before the latest postings, so they are read again
  // before narrowing.
  if (!main.Session().StrictChangeDetection())
    history->tblGLHist().Refresh();
  history->Select(selection);
  if (history->isMinimized())
    history->showNormal();
  if (history->isVisible())
    history->FormShow();
  history->show();
  history->raise();
  return history;
}

}  // namespace qv7

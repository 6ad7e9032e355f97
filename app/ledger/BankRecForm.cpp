/*
 * Lists the rows of one bank's GL account that are not yet reconciled and lets the user tick them.
 * A tick is posted at once to Reconciling, so it outlives the window; Reconcile then sets
 * Reconciled on the ticked rows, and the list's filter drops them. mnuRefreshClick must run after
 * a bank is chosen: it sets account_, rebuilds the list and reads outstanding_ and balance_. From
 * then on AfterPost keeps outstanding_ right tick by tick, without another pass over the rows.
 * Loops over the list run under TBankRecLoop, and Reconciled is written through a separate table.
 */
#include "app/ledger/BankRecForm.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>
#include <vector>

#include "app/ledger/BankBookForm.h"
#include "app/ledger/EntrySupport.h"
#include "app/ledger/GLHistoryForm.h"
#include "app/ledger/MasterList.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "app/shell/main/ShellServices.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"
#include "platform/data/FormatSettings.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

namespace {

const char* const kBankRecJVMissing = "It may have been unposted and deleted.";

// The second argument carries the operator as well as the value: account 1010 with "<> true" gives
// "(GLAccountID = 1010) AND (Reconciled <> true)".
std::string BankRecFilter(std::int32_t account, const char* reconciled) {
  return "(GLAccountID = " + std::to_string(account) + ") AND (Reconciled " + reconciled + ")";
}

// Keeps the list's updates off (and the cursor where it was, when asked)
// for a loop over the rows, whatever the loop raises.
class TBankRecLoop {
public:
  // Without keepPlace, or on an empty list, the bookmark stays empty and the destructor leaves the
  // cursor where the loop put it.
  TBankRecLoop(plat::TDataSet& rows, bool keepPlace) : rows_(rows) {
    rows_.DisableControls();
    if (keepPlace && !rows_.IsEmpty())
      place_ = rows_.GetBookmark();
  }
  ~TBankRecLoop() {
    // The destructor may run while another exception unwinds, when a second one would end the
    // program, so a failed return to the old place is dropped. EnableControls stands outside the
    // try so that the list gets its updates back either way.
    try {
      if (!place_.empty() && rows_.BookmarkValid(place_))
        rows_.GotoBookmark(place_);
    } catch (...) {
    }
    rows_.EnableControls();
  }

private:
  plat::TDataSet& rows_;
  plat::TBookmark place_;
};

}  // namespace

// Adds the opening balance and the twelve period amounts of the latest year that has actual rows.
// An opening balance of 1000.00 with 250.00 in period 1 and -100.00 in period 2 gives 1150.00.
// Earlier years enter only through OpeningBal. An account without actual rows gives zero. The
// table is opened for this call alone, so the cursor of the list does not move.
plat::Currency BankAccountBalance(const kestro::TKESTRODatabase& database, std::int32_t glAccountID) {
  auto totals = LedgerTable(database, "tblGLActual", "GLActual.DAT");
  totals->SetIndexName("GLAccountIDYear");
  totals->SetReadOnly(true);
  totals->Open();
  totals->SetRange({plat::Variant(glAccountID)}, {plat::Variant(glAccountID)});
  // The index orders the account's rows by year: the last holds its latest
  // year, whose rows of every subaccount combination make the balance.
  int latest = 0;
  // Walks backwards past rows that are not actual: with budget rows for 2025 but actual rows only
  // up to 2024, the year taken is 2024.
  for (totals->Last(); !totals->Bof(); totals->Prior())
    if (totals->FieldByName("ActualBudget")->AsString() == "A") {
      latest = totals->FieldByName("GLYear")->AsInteger();
      break;
    }
  plat::Currency balance;
  if (latest != 0) {
    totals->SetRange({plat::Variant(glAccountID), plat::Variant(latest)},
                     {plat::Variant(glAccountID), plat::Variant(latest)});
    for (totals->First(); !totals->Eof(); totals->Next()) {
      // The range narrows by account and year only, so rows that are not actual still turn up in
      // it and must be passed over again.
      if (totals->FieldByName("ActualBudget")->AsString() != "A")
        continue;
      balance += totals->FieldByName("OpeningBal")->AsCurrency();
      for (int period = 1; period <= 12; ++period)
        balance += totals->FieldByName("Amount" + std::to_string(period))->AsCurrency();
    }
  }
  totals->Close();
  return balance;
}

// Works from its arguments and the user's format settings alone; the caller supplies the adjusted
// balance.
std::string BankRecLabel(plat::Currency balance, plat::Currency outstanding, plat::Currency adjusted) {
  const plat::TFormatSettings& format = plat::UserFormatSettings();
  return "Balance: " + plat::FormatCurr(kMoneyFormat, balance, format) +
         "       Outstanding: " + plat::FormatCurr(kMoneyFormat, outstanding, format) +
         "       Adjusted Balance: " + plat::FormatCurr(kMoneyFormat, adjusted, format);
}

// Returns the table unopened, with its fields and handlers in place. The calculation handler keeps
// a reference to parties, which must therefore live as long as the table is in use.
std::unique_ptr<kestro::TKESTROTable> BankRecHistoryTable(const kestro::TKESTRODatabase& database,
                                                          TBankRecParties& parties) {
  auto table = LedgerTable(database, "tblGLHist", "GLHist.DAT");
  table->SetIndexName("TransDate");
  AddSchemaFields(*table, "GLHist",
                  "GLHistID;GLAccountID;GLYear;GLPeriod;Source;TransType;JVNumber;TransDate;Amount;TransDescription;"
                  "VendorID;APInvoiceID;ChequeID;CustomerID;ARInvoiceID;PaymentID;JVID;Reconciled;Reconciling");
  table->AddField<plat::TStringField>("Periodppyyyy", plat::fkCalculated, 7);
  table->AddField<plat::TStringField>("SourceType", plat::fkCalculated, 6);
  table->AddField<plat::TStringField>("ChequeDeposit", plat::fkCalculated, 10);
  table->AddField<plat::TStringField>("Description", plat::fkCalculated, 60);
  if (auto* amount = dynamic_cast<plat::TCurrencyField*>(table->FieldByName("Amount")))
    amount->SetDisplayFormat(kMoneyFormat);
  if (auto* date = dynamic_cast<plat::TDateTimeField*>(table->FieldByName("TransDate")))
    date->SetDisplayFormat(kListDateFormat);
  // Changes only what is shown: an unticked row appears blank, while the field keeps its boolean.
  table->FieldByName("Reconciling")->OnGetText = [](plat::TField& field, std::string& text, bool) {
    text = field.AsBoolean() ? "Yes" : "";
  };
  table->OnCalcFields = [&parties](plat::TDataSet& row) {
    auto text = [&](const char* field) { return row.FieldByName(field)->AsString(); };
    const std::string source = text("Source");
    // Period 12 of 2024 gives "12/2024", which fills the seven characters of the field exactly.
    row.FieldByName("Periodppyyyy")->SetAsString((text("GLPeriod") + "/" + text("GLYear")).substr(0, 7));
    // Cut to the field's six characters: source "AP" with a type of "Cheque" would show "AP Che".
    row.FieldByName("SourceType")->SetAsString((source + " " + text("TransType")).substr(0, 6));
    std::string chqDeposit, party;
    if (source == "AP") {
      const std::string description = text("TransDescription");
      // The cheque number is taken from the eleventh character of the description on, ten
      // characters at most: "AP Cheque 001234" would give "001234". The length test matters
      // because substr raises when the start lies beyond the end; a shorter text gives no number.
      chqDeposit = description.size() > 10 ? description.substr(10, 10) : std::string();
      party = parties.Text(true, row.FieldByName("VendorID")->AsInteger());
    } else if (source == "AR") {
      chqDeposit = "Deposit";
      party = parties.Text(false, row.FieldByName("CustomerID")->AsInteger());
    }
    row.FieldByName("ChequeDeposit")->SetAsString(chqDeposit);
    // A row of another source, or one whose vendor or customer is not found, shows its own
    // transaction text instead.
    row.FieldByName("Description")->SetAsString((party.empty() ? text("TransDescription") : party).substr(0, 60));
  };
  return table;
}

// Filters the list to the account's unreconciled rows and returns the sum of those not ticked.
// With rows of 500.00, -120.00 and a ticked 80.00 it returns 380.00. The list is left open on its
// first row.
plat::Currency ListUnreconciled(kestro::TKESTROTable& history, std::int32_t account) {
  history.SetFilter(BankRecFilter(account, "<> true"));
  history.SetFiltered(true);
  // The list may still be open from the last bank chosen; then a refresh rereads it under the new
  // filter.
  if (history.Active())
    history.Refresh();
  else
    history.Open();
  plat::Currency outstanding;
  TBankRecLoop loop(history, false);
  // The sum reads two stored fields: the calculated texts wait for the
  // rows the grid shows.
  struct TCalcBack {
    plat::TDataSet& Rows;
    plat::TDataSetNotifyEvent Calc;
    // Puts the handler back if the loop raises; otherwise the list would go on without its
    // calculated texts.
    ~TCalcBack() { Rows.OnCalcFields = Calc; }
  } calcBack{history, history.OnCalcFields};
  history.OnCalcFields = nullptr;
  plat::TField* ticked = history.FieldByName("Reconciling");
  plat::TField* amount = history.FieldByName("Amount");
  for (history.First(); !history.Eof(); history.Next())
    if (!ticked->AsBoolean())
      outstanding += amount->AsCurrency();
  // Restored before First, so that the row it lands on is calculated with the handler in place.
  history.OnCalcFields = calcBack.Calc;
  history.First();
  return outstanding;
}

// Gives the name followed by the number in brackets, such as "Paper Shop (1203)", from a cache for
// each kind of party. Vendors and customers are kept apart because the same ID can occur in both
// files.
std::string TBankRecParties::Text(bool vendor, std::int32_t id) {
  auto& known = vendor ? vendors_ : customers_;
  if (auto found = known.find(id); found != known.end())
    return found->second;
  std::string text;
  if (id != 0) {
    auto parties = vendor ? LedgerTable(database_, "tblBankRecVendor", "Vendor.DAT")
                          : LedgerTable(database_, "tblBankRecCustomer", "Customer.DAT");
    parties->Open();
    const char* key = vendor ? "VendorID" : "CustomerID";
    if (parties->Locate(key, plat::Variant(id), {}))
      text = parties->FieldByName(vendor ? "VendorName" : "CustomerName")->AsString() + " (" +
             parties->FieldByName(vendor ? "VendorNo" : "CustomerNo")->AsString() + ")";
    parties->Close();
  }
  // An ID of zero or one that is not found is remembered as an empty text, so the file is not
  // opened again for each row that carries it.
  known.emplace(id, text);
  return text;
}

// Called on each refresh, so that a changed name or number shows; between refreshes the cached
// text stands.
void TBankRecParties::Clear() {
  vendors_.clear();
  customers_.clear();
}

TfrmBankRec::TfrmBankRec(TfrmQV7& main) : main_(main), parties_(main.Database()) {
  setWindowTitle(QStringLiteral("Bank Reconciliation"));
  if (dmLookUps && !dmLookUps->tblBank->Active())
    dmLookUps->tblBank->Open();
  tblGLHist_ = BankRecHistoryTable(main_.Database(), parties_);
  tblGLHist_->OnEditError = [this](plat::TDataSet& ds, plat::EDatabaseError& e, plat::TDataAction& action) {
    main_.EditError(ds, e, action);
  };
  // Rows are only ticked here, never added or taken away.
  tblGLHist_->BeforeInsert = [](plat::TDataSet&) { plat::Abort(); };
  tblGLHist_->BeforeDelete = [](plat::TDataSet&) { plat::Abort(); };
  // Runs for each tick posted through the list, whether it comes from the mouse, the keyboard or a
  // button.
  tblGLHist_->AfterPost = [this](plat::TDataSet&) { AfterPost(); };
  dsGLHist_ = std::make_unique<plat::TDataSource>(tblGLHist_.get());

  auto* layout = new QVBoxLayout(this);
  auto* menus = new QMenuBar(this);
  layout->setMenuBar(menus);
  AddListCommands(this, menus->addMenu(QStringLiteral("&File")), {{"mnuExit", "E&xit", [this] { close(); }}});
  AddListCommands(this, menus->addMenu(QStringLiteral("&Records")),
                  {{"mnuUnreconcileAll", "&Unreconcile All Previously Reconciled Transactions",
                    [this] { mnuUnreconcileAllClick(); }}});
  AddListCommands(this, menus->addMenu(QStringLiteral("&View")),
                  {{"mnuSource", "&Source", [this] { mnuSourceClick(); }},
                   {"mnuJV", "&JV", [this] { mnuJVClick(); }},
                   {"mnuRefresh", "&Refresh", [this] { mnuRefreshClick(); }, Qt::Key_F5}});
  AddListCommands(this, menus->addMenu(QStringLiteral("&Help")),
                  {{"mnuHelp", "Bank Reconciliation &Help", [] { Desktop().ShowHelp(441); }}});
  auto* top = new QToolBar(this);
  top->setObjectName(QStringLiteral("ToolBar1"));
  top->addWidget(new QLabel(QStringLiteral("Bank:"), top));
  cboBank_ = new QComboBox(top);
  cboBank_->setObjectName(QStringLiteral("cboBank"));
  top->addWidget(cboBank_);
  lblBalance_ = new QLabel(top);
  lblBalance_->setObjectName(QStringLiteral("lblBalance"));
  top->addWidget(lblBalance_);
  layout->addWidget(top);

  int width = 0;
  const std::vector<TListColumn> columns = {{"Reconciling", "Select", 40},      {"TransDate", "Date", 58},
                                            {"Periodppyyyy", "Period", 50},     {"SourceType", "Source", 45},
                                            {"ChequeDeposit", "Chq/Deposit", 75}, {"Description", "Description", 250},
                                            {"Amount", "Amount", 82}};
  grid_ = AddListGrid(this, dsGLHist_.get(), columns, [] {}, &width);
  grid_->setObjectName(QStringLiteral("grdGLHist"));
  grid_->SetOptions(plat::dgTitles | plat::dgIndicator | plat::dgColLines | plat::dgRowLines |
                    plat::dgAlwaysShowSelection);
  // Column 6 is Amount, counting from zero in the list above. The handlers likewise take column 0
  // to be the tick, so a change in the column order must be carried through to them.
  grid_->Column(6).SetAlignment(plat::taRightJustify);
  grid_->OnDblClick = nullptr;
  grid_->OnMouseUp = [this](plat::TDBGrid&, Qt::MouseButton button, Qt::KeyboardModifiers, const QPoint& pos) {
    plat::Guard([&] { grdGLHistMouseUp(button, pos); });
  };
  grid_->OnKeyPress = [this](plat::TDBGrid&, char& key) {
    if (key == '\r') {
      // Enter goes to the tick of the next row.
      key = 0;
      plat::Guard([&] {
        grid_->SetSelectedIndex(0);
        tblGLHist_->Next();
      });
      return;
    }
    plat::Guard([&] { grdGLHistKeyPress(key); });
  };
  grid_->setContextMenuPolicy(Qt::ActionsContextMenu);
  for (const char* caption : {"Source", "JV"}) {
    auto* popup = new QAction(QString::fromLatin1(caption), grid_);
    // The popup entries trigger the menu items, which are found by object name, so the View menu
    // has to be filled before this loop runs.
    QAction* item = findChild<QAction*>(QStringLiteral("mnu") + QString::fromLatin1(caption));
    connect(popup, &QAction::triggered, item, &QAction::trigger);
    grid_->addAction(popup);
  }
  layout->addWidget(grid_);

  auto* bottom = new QWidget(this);
  bottom->setObjectName(QStringLiteral("Panel2"));
  auto* buttons = new QHBoxLayout(bottom);
  const struct {
    const char *Name, *Caption;
    std::function<void()> Run;
  } commands[] = {{"btnSelectAll", "Select All", [this] { btnSelectAllClick(); }},
                  {"btnSelectNone", "Select None", [this] { btnSelectNoneClick(); }},
                  {"btnReconcile", "Reconcile", [this] { btnReconcileClick(); }},
                  {"btnClose", "Close (Save)", [this] { close(); }}};
  for (const auto& command : commands) {
    auto* button = new QPushButton(QString::fromLatin1(command.Caption), bottom);
    button->setObjectName(QString::fromLatin1(command.Name));
    // The command is copied into the lambda because the array is local and gone once the
    // constructor returns.
    connect(button, &QPushButton::clicked, this, [run = command.Run] { plat::Guard(run); });
    buttons->addWidget(button);
  }
  layout->addWidget(bottom);
  resize(width + static_cast<int>(columns.size()) + 16 + static_cast<int>(16 * ScreenScale + 0.5) + 10, height());
  // Qt sends activated only when the user chooses an entry. A bank set by SetBankID or
  // SetDefaultBankID therefore brings no new list until mnuRefreshClick runs.
  connect(cboBank_, &QComboBox::activated, this, [this] { plat::Guard([&] { mnuRefreshClick(); }); });
  plat::PrepareWindow(this, 1.0);
  FillBankCombo(cboBank_);
}

TfrmBankRec::~TfrmBankRec() {
  // Qt would delete the grid as a child only after this class's members are destroyed. The grid
  // uses the data source and table held in those members, so it has to go first.
  delete grid_;
  tblGLHist_->Close();
}

std::int32_t TfrmBankRec::BankID() const { return ChosenBankID(cboBank_); }

// The combo is refilled first so that a bank added since the last fill can be selected. The list
// and account_ still belong to the earlier bank until the next refresh.
void TfrmBankRec::SetBankID(std::int32_t bankID) {
  FillBankCombo(cboBank_);
  SelectBankInCombo(cboBank_, plat::Variant(bankID));
}

void TfrmBankRec::SetDefaultBankID() {
  FillBankCombo(cboBank_);
  SelectBankInCombo(cboBank_, DefaultBankID(main_));
}

void TfrmBankRec::FormShow() { mnuRefreshClick(); }

void TfrmBankRec::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The size is fitted on the first show only, so a size the user has given the window is kept;
  // the list is reread on each show.
  if (!sized_) {
    sized_ = true;
    FitListToRows(this, grid_, 12);
    if (auto* panel = findChild<QWidget*>(QStringLiteral("Panel2")))
      plat::RestoreSizeOnDoubleClick(this, panel);
  }
  plat::Guard([&] { FormShow(); });
}

void TfrmBankRec::mnuRefreshClick() {
  const std::int32_t bankID = BankID();
  // With no bank chosen the list is closed, and the tick handlers and buttons that test Active
  // then do nothing.
  if (bankID == 0) {
    tblGLHist_->Close();
    lblBalance_->clear();
    return;
  }
  plat::TCursorGuard hourglass;
  if (dmLookUps && !main_.Session().StrictChangeDetection() && dmLookUps->tblBank->Active())
    dmLookUps->tblBank->Refresh();
  // Read after the refresh of the bank table, so that a GL account changed elsewhere is picked up.
  // The filter, the balance and Unreconcile All depend on this value.
  account_ = BankGLAccountID(bankID);
  // Emptied before the list is read again, as its calculated texts come from this cache.
  parties_.Clear();
  outstanding_ = ListUnreconciled(*tblGLHist_, account_);
  balance_ = BankAccountBalance(main_.Database(), account_);
  WriteLabel();
}

void TfrmBankRec::WriteLabel() {
  lblBalance_->setText(plat::ToQString(BankRecLabel(balance_, outstanding_, AdjustedBalance())));
}

// Moves one amount in or out of the outstanding sum: ticking a row of 120.00 takes 500.00 to
// 380.00, and unticking it gives 500.00 again. This holds only if each post really changes the
// tick; a post that left it as it was would count the amount twice. The callers of SetTick see to
// that.
void TfrmBankRec::AfterPost() {
  if (!afterPostOn_)
    return;
  const plat::Currency amount = tblGLHist_->FieldByName("Amount")->AsCurrency();
  if (Ticked())
    outstanding_ -= amount;
  else
    outstanding_ += amount;
  WriteLabel();
}

bool TfrmBankRec::Ticked() const { return tblGLHist_->FieldByName("Reconciling")->AsBoolean(); }

// Needs an open list with a current row. Post sets off AfterPost, which updates the label.
// Flushing is left to the caller, so that Select All and Select None flush once after their loop
// and not for each row.
void TfrmBankRec::SetTick(bool ticked) {
  tblGLHist_->Edit();
  tblGLHist_->FieldByName("Reconciling")->SetAsBoolean(ticked);
  tblGLHist_->Post();
}

void TfrmBankRec::FlushHistory() {
  if (tblGLHist_->Active())
    tblGLHist_->FlushBuffers();
}

void TfrmBankRec::grdGLHistMouseUp(Qt::MouseButton button, const QPoint& posInGrid) {
  const int rowHeight = grid_->View()->verticalHeader()->defaultSectionSize();
  // Only a left click in the tick column counts, and not one within the first row height, where
  // the titles are, or too near either side.
  if (button != Qt::LeftButton || grid_->SelectedIndex() != 0 || posInGrid.x() < 13 ||
      posInGrid.x() > grid_->width() - 22 || posInGrid.y() <= rowHeight)
    return;
  if (!tblGLHist_->Active() || tblGLHist_->IsEmpty())
    return;
  SetTick(!Ticked());
  FlushHistory();
}

// Y and N set the tick to a given state rather than toggle it, so repeating a key changes nothing.
void TfrmBankRec::grdGLHistKeyPress(char& key) {
  if (grid_->SelectedIndex() != 0)
    return;
  const bool yes = key == 'Y' || key == 'y';
  if (!yes && key != 'N' && key != 'n')
    return;
  // The key is consumed even when the list is empty; only other keys are left to the grid.
  key = 0;
  if (!tblGLHist_->Active() || tblGLHist_->IsEmpty())
    return;
  // Posting an unchanged tick would make AfterPost count the amount a second time.
  if (Ticked() != yes)
    SetTick(yes);
  FlushHistory();
}

void TfrmBankRec::btnSelectAllClick() {
  if (!tblGLHist_->Active())
    return;
  {
    // The block ends before the flush, so the cursor is back in its place and the list updates
    // again by the time the grid takes the focus.
    TBankRecLoop loop(*tblGLHist_, true);
    for (tblGLHist_->First(); !tblGLHist_->Eof(); tblGLHist_->Next())
      if (!Ticked())
        SetTick(true);
  }
  FlushHistory();
  grid_->setFocus();
}

void TfrmBankRec::btnSelectNoneClick() {
  if (!tblGLHist_->Active())
    return;
  {
    // No place is kept, because the list is meant to end on its first row.
    TBankRecLoop loop(*tblGLHist_, false);
    for (tblGLHist_->First(); !tblGLHist_->Eof(); tblGLHist_->Next())
      if (Ticked())
        SetTick(false);
    tblGLHist_->First();
  }
  FlushHistory();
  grid_->setFocus();
}

// Writes only Reconciled and leaves the tick alone, so a row that is later unreconciled comes back
// with the tick it had. An error is held until the marks already posted are flushed and the list
// is reread, then raised again; the marks made before it stay.
void TfrmBankRec::MarkReconciled(const std::vector<std::int32_t>& glHistIDs, bool value) {
  // A row leaving the filtered list under the cursor would move it: the
  // marks are written through a table of their own, keyed by GLHistID.
  auto rows = LedgerTable(main_.Database(), "tblBankRecMark", "GLHist.DAT");
  // A failed edit in this table is handled in the same way as one in the list.
  rows->OnEditError = tblGLHist_->OnEditError;
  rows->Open();
  std::exception_ptr failed;
  try {
    for (const std::int32_t id : glHistIDs) {
      // A row deleted since its ID was collected is passed over, and the rest are still marked.
      if (!rows->Locate("GLHistID", plat::Variant(id), {}))
        continue;
      rows->Edit();
      rows->FieldByName("Reconciled")->SetAsBoolean(value);
      rows->Post();
    }
  } catch (...) {
    failed = std::current_exception();
  }
  try {
    rows->FlushBuffers();
  } catch (...) {
    // The first error is the one reported; a failed flush does not replace it.
    if (!failed)
      failed = std::current_exception();
  }
  rows->Close();
  if (tblGLHist_->Active()) {
    // The filter is applied afresh here: newly reconciled rows leave the list and unreconciled
    // ones come back.
    tblGLHist_->Refresh();
    tblGLHist_->First();
  }
  if (failed)
    std::rethrow_exception(failed);
}

void TfrmBankRec::btnReconcileClick() {
  if (!tblGLHist_->Active())
    return;
  plat::TCursorGuard hourglass;
  // The IDs are collected first and marked afterwards, so the loop never walks a list that is
  // losing rows.
  std::vector<std::int32_t> ticked;
  {
    TBankRecLoop loop(*tblGLHist_, false);
    for (tblGLHist_->First(); !tblGLHist_->Eof(); tblGLHist_->Next())
      if (Ticked())
        ticked.push_back(tblGLHist_->FieldByName("GLHistID")->AsInteger());
  }
  // The ticked amounts left outstanding_ when their ticks were posted, so reconciling must not
  // take them off again. The guard below turns AfterPost back on even if the marking raises.
  afterPostOn_ = false;
  struct TAfterPostBack {
    bool& On;
    ~TAfterPostBack() { On = true; }
  } back{afterPostOn_};
  {
    TBankRecLoop loop(*tblGLHist_, false);
    MarkReconciled(ticked, true);
  }
  cboBank_->setFocus();
}

void TfrmBankRec::mnuUnreconcileAllClick() {
  if (plat::MessageDlg("Unreconcile all previously reconciled transactions for this bank account?",
                       plat::mtConfirmation, plat::mbYesNo) != plat::mrYes)
    return;
  plat::TCursorGuard hourglass;
  std::vector<std::int32_t> reconciled;
  {
    // The list's own filter hides reconciled rows, so they are read through a second table. It is
    // read-only and closed again before any row is marked.
    auto rows = LedgerTable(main_.Database(), "tblBankRecReconciled", "GLHist.DAT");
    rows->SetIndexName("GLAccountID");
    rows->SetReadOnly(true);
    rows->Open();
    // Uses the account of the last refresh. The index range narrows the rows to that account
    // before the filter tests each one.
    rows->SetRange({plat::Variant(account_)}, {plat::Variant(account_)});
    rows->SetFilter(BankRecFilter(account_, "= true"));
    rows->SetFiltered(true);
    for (rows->First(); !rows->Eof(); rows->Next())
      reconciled.push_back(rows->FieldByName("GLHistID")->AsInteger());
    rows->Close();
  }
  afterPostOn_ = false;
  struct TAfterPostBack {
    bool& On;
    ~TAfterPostBack() { On = true; }
  } back{afterPostOn_};
  // Declared after the guard, so it is destroyed first: the list gets its updates back before
  // AfterPost is turned on again.
  TBankRecLoop loop(*tblGLHist_, false);
  MarkReconciled(reconciled, false);
}

// Works on the list's current row; null when the list is closed.
QWidget* TfrmBankRec::mnuSourceClick() {
  if (!tblGLHist_->Active())
    return nullptr;
  plat::TCursorGuard hourglass;
  return OpenHistorySource(main_, *tblGLHist_, false, kBankRecJVMissing, plat::mtWarning);
}

QWidget* TfrmBankRec::mnuJVClick() {
  if (!tblGLHist_->Active())
    return nullptr;
  return OpenHistoryJV(main_, *tblGLHist_, kBankRecJVMissing, plat::mtWarning);
}

}  // namespace qv7

/*
 * Shows the ledger entries of a bank's account with a running balance, and holds the bank combo
 * helpers that work on the shared bank table. The combo carries BankID as item data; a refresh
 * turns that into the bank's ledger account, has ReadBankBook collect the rows and fills the grid
 * with formatted text. Choosing a bank, the Refresh command and each show of the window lead to
 * the same refresh. Bank ID 0 stands for no bank throughout, and a null Variant for no selection.
 */
#include "app/ledger/BankBookForm.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include "app/ledger/EntrySupport.h"
#include "app/ledger/MasterList.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "app/shell/main/ShellServices.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROParams.h"
#include "engine/components/KESTROTable.h"
#include "engine/query/KESTROQuery.h"
#include "platform/data/Field.h"
#include "platform/data/FormatSettings.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

namespace {

// The party of an AP or AR row: its name and number, empty when it is gone.
std::string BankBookParty(kestro::TKESTROTable& parties, const char* key, const char* name, const char* number,
                          const plat::TField* id) {
  // The null test comes first, so an entry without a party costs no search. A found party reads
  // like "Name (Number)".
  if (id->IsNull() || !parties.Locate(key, plat::Variant(id->AsInteger()), {}))
    return {};
  return parties.FieldByName(name)->AsString() + " (" + parties.FieldByName(number)->AsString() + ")";
}

}  // namespace

// Goes through the account's whole history in date order, although just the last kBankBookRows
// entries are returned, because each balance depends on all entries before it. GLHistID settles
// the order within one date, which keeps the running balances the same from one reading to the
// next. Total counts all entries, not only the returned ones.
TBankBook ReadBankBook(const kestro::TKESTRODatabase& database, std::int32_t glAccountID) {
  kestro::TKESTROQuery qryGLHist;
  qryGLHist.SetSessionName(database.SessionName());
  qryGLHist.SetDatabaseName(database.DatabaseName());
  qryGLHist.SetSQL({"SELECT GLHistID, GLAccountID, TransDate, Source, Amount, TransDescription, VendorID, "
                    "CustomerID FROM GLHist",
                    "WHERE GLAccountID=:SelectedGLAccountID", "ORDER BY TransDate, GLHistID"});
  qryGLHist.Params().ParamByName("SelectedGLAccountID").SetAsInteger(glAccountID);
  qryGLHist.Open();
  TBankBook book;
  book.Total = static_cast<std::size_t>(qryGLHist.RecordCount());
  // The number of leading entries to leave out. If the limit were 100 and the account had 250
  // entries, this would be 150 and positions 150 to 249 would be listed; with 80 entries it would
  // be 0.
  const std::size_t firstListed = book.Total > kBankBookRows ? book.Total - kBankBookRows : 0;
  auto vendors = LedgerTable(database, "tblVendor", "Vendor.DAT");
  auto customers = LedgerTable(database, "tblCustomer", "Customer.DAT");
  plat::TField* date = qryGLHist.FieldByName("TransDate");
  plat::TField* source = qryGLHist.FieldByName("Source");
  plat::TField* amount = qryGLHist.FieldByName("Amount");
  plat::TField* description = qryGLHist.FieldByName("TransDescription");
  plat::Currency balance;
  std::size_t position = 0;
  for (qryGLHist.First(); !qryGLHist.Eof(); qryGLHist.Next(), ++position) {
    // The amount is added before the skip below, so the first listed row already carries the sum
    // of the entries left out.
    balance += amount->AsCurrency();
    if (position < firstListed)
      continue;
    TBankBookRow row;
    row.Date = date->AsDateTime();
    row.Amount = amount->AsCurrency();
    row.Balance = balance;
    const std::string from = source->AsString();
    if (from == "AP") {
      const std::string text = description->AsString();
      // For AP entries the cheque text is taken from the description, at most ten characters from
      // position 10 on: a text of 14 characters gives its last four. The length test is needed
      // because substr throws when the start lies beyond the end.
      row.ChqDeposit = text.size() > 10 ? text.substr(10, 10) : std::string();
      // Each party table is opened at the first listed row that needs it, so a book without AP or
      // AR rows opens neither.
      if (!vendors->Active())
        vendors->Open();
      row.Description = BankBookParty(*vendors, "VendorID", "VendorName", "VendorNo", qryGLHist.FieldByName("VendorID"));
    } else if (from == "AR") {
      row.ChqDeposit = "Deposit";
      if (!customers->Active())
        customers->Open();
      row.Description =
          BankBookParty(*customers, "CustomerID", "CustomerName", "CustomerNo", qryGLHist.FieldByName("CustomerID"));
    } else {
      row.Description = description->AsString();
    }
    book.Rows.push_back(std::move(row));
  }
  return book;
}

TfrmBankBook::TfrmBankBook(TfrmQV7& main) : main_(main) {
  setWindowTitle(QStringLiteral("Bank Book"));
  if (dmLookUps && !dmLookUps->tblBank->Active())
    dmLookUps->tblBank->Open();
  auto* layout = new QVBoxLayout(this);
  auto* menus = new QMenuBar(this);
  layout->setMenuBar(menus);
  AddListCommands(this, menus->addMenu(QStringLiteral("&File")), {{"mnuExit", "E&xit", [this] { close(); }}});
  AddListCommands(this, menus->addMenu(QStringLiteral("&View")),
                  {{"mnuRefresh", "&Refresh", [this] { mnuRefreshClick(); }, Qt::Key_F5}});
  AddListCommands(this, menus->addMenu(QStringLiteral("&Help")),
                  {{"mnuHelp", "Bank Book &Help", [] { Desktop().ShowHelp(440); }}});
  auto* top = new QToolBar(this);
  top->setObjectName(QStringLiteral("ToolBar1"));
  top->addWidget(new QLabel(QStringLiteral("Bank:"), top));
  cboBank_ = new QComboBox(top);
  cboBank_->setObjectName(QStringLiteral("cboBank"));
  top->addWidget(cboBank_);
  layout->addWidget(top);
  grid_ = new QTableWidget(1, 5, this);
  grid_->setObjectName(QStringLiteral("grdBankBook"));
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  grid_->verticalHeader()->hide();
  grid_->setHorizontalHeaderLabels(
      {QStringLiteral("Date"), QStringLiteral("Chq/Deposit"), QStringLiteral("Description"), QStringLiteral("Amount"),
       QStringLiteral("Balance")});
  const int widths[] = {58, 75, 278, 82, 82};
  int total = 0;
  for (int column = 0; column < 5; ++column) {
    // Adding 0.5 before the cast rounds to the nearest pixel: 58 at a scale of 1.25 is 72.5 and
    // becomes 73.
    const int width = static_cast<int>(widths[column] * ScreenScale + 0.5);
    grid_->setColumnWidth(column, width);
    total += width;
  }
  for (int column = 0; column < 5; ++column)
    grid_->horizontalHeaderItem(column)->setTextAlignment(column >= 3 ? Qt::AlignCenter
                                                                      : Qt::AlignLeft | Qt::AlignVCenter);
  grid_->verticalHeader()->setDefaultSectionSize(static_cast<int>(17 * ScreenScale + 0.5));
  layout->addWidget(grid_);
  resize(total + 5 + 4 + static_cast<int>(16 * ScreenScale + 0.5), height());
  // The activated signal comes from the user's choice and not from setCurrentIndex, so filling the
  // combo or selecting a bank in code does not read the book.
  connect(cboBank_, &QComboBox::activated, this, [this] { plat::Guard([&] { mnuRefreshClick(); }); });
  plat::PrepareWindow(this, 1.0);
  FillBankCombo(cboBank_);
}

// Rebuilds the list from the refreshed bank table and selects the earlier bank again by its ID,
// since its position may have changed. The choice is read before clear(), which would lose it. A
// bank that is gone leaves nothing selected. The loop moves the cursor of the shared table, so
// callers must not rely on its current row.
void FillBankCombo(QComboBox* combo) {
  const plat::Variant chosen = combo->currentData().isValid() ? plat::Variant(ChosenBankID(combo)) : plat::Variant();
  combo->clear();
  if (!dmLookUps)
    return;
  kestro::TKESTROTable& banks = *dmLookUps->tblBank;
  if (!banks.Active())
    banks.Open();
  banks.Refresh();
  for (banks.First(); !banks.Eof(); banks.Next())
    combo->addItem(plat::ToQString(banks.FieldByName("BankName")->AsString()), banks.FieldByName("BankID")->AsInteger());
  SelectBankInCombo(combo, chosen);
}

// An ID that is not in the combo gives -1 from findData, which clears the selection just as a null
// does.
void SelectBankInCombo(QComboBox* combo, const plat::Variant& bankID) {
  combo->setCurrentIndex(bankID.IsNull() ? -1 : combo->findData(bankID.AsInteger()));
}

// Without a selection the item data is invalid and the result is 0.
std::int32_t ChosenBankID(const QComboBox* combo) {
  const QVariant data = combo->currentData();
  return data.isValid() ? data.toInt() : 0;
}

// Gives the first bank found in the company's default currency, or null when no currency is set,
// the lookups are absent or no bank uses it. Locate leaves the shared table on the row that is
// read next.
plat::Variant DefaultBankID(TfrmQV7& main) {
  const std::int32_t currency = main.tblCompany->FieldByName("DefaultCurrencyID")->AsInteger();
  if (currency < 1 || !dmLookUps || !dmLookUps->tblBank->Locate("CurrencyID", plat::Variant(currency), {}))
    return plat::Variant();
  return plat::Variant(dmLookUps->tblBank->FieldByName("BankID")->AsInteger());
}

// A result of 0 means that no account is known, be it for no bank, absent lookups or an unknown
// ID.
std::int32_t BankGLAccountID(std::int32_t bankID) {
  if (bankID == 0 || !dmLookUps || !dmLookUps->tblBank->Locate("BankID", plat::Variant(bankID), {}))
    return 0;
  return dmLookUps->tblBank->FieldByName("BankGLAccountID")->AsInteger();
}

std::int32_t TfrmBankBook::BankID() const { return ChosenBankID(cboBank_); }

void TfrmBankBook::SetBankID(std::int32_t bankID) {
  // The combo is filled first because a bank can be selected only once its item exists. The book
  // itself is not read here; that happens at the next show or refresh.
  FillBankCombo(cboBank_);
  SelectBankInCombo(cboBank_, plat::Variant(bankID));
}

void TfrmBankBook::SetDefaultBankID() {
  FillBankCombo(cboBank_);
  SelectBankInCombo(cboBank_, DefaultBankID(main_));
}

void TfrmBankBook::FormShow() { mnuRefreshClick(); }

void TfrmBankBook::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!sized_) {
    sized_ = true;
    // On the first show the grid's visible area is made twelve rows high and everything around it
    // keeps its height. A window of 300 with a viewport of 200 and rows of 17 becomes 300 - 200 +
    // 204 = 304.
    const int rows = 12 * grid_->verticalHeader()->defaultSectionSize();
    resize(width(), height() - grid_->viewport()->height() + rows);
    if (auto* toolbar = findChild<QToolBar*>(QString(), Qt::FindDirectChildrenOnly))
      plat::RestoreSizeOnDoubleClick(this, toolbar);
  }
  plat::Guard([&] { FormShow(); });
}

void TfrmBankBook::mnuRefreshClick() {
  // Keeping the earlier book while no bank is chosen is left as it was.
  const std::int32_t bankID = BankID();
  if (bankID == 0 || !dmLookUps)
    return;
  const std::int32_t account = BankGLAccountID(bankID);
  plat::TCursorGuard hourglass;
  // The book is read before the grid is cleared, so if reading throws, the earlier rows stay on
  // display.
  const TBankBook book = ReadBankBook(main_.Database(), account);
  const plat::TFormatSettings& format = plat::UserFormatSettings();
  grid_->clearContents();
  // An empty book keeps one blank row, so that selecting the last row below has a row to select.
  grid_->setRowCount(book.Rows.empty() ? 1 : static_cast<int>(book.Rows.size()));
  int row = 0;
  for (const TBankBookRow& line : book.Rows) {
    const QString texts[] = {plat::ToQString(plat::FormatDateTime(kListDateFormat, line.Date, format)),
                             plat::ToQString(line.ChqDeposit), plat::ToQString(line.Description),
                             plat::ToQString(plat::FormatCurr(kMoneyFormat, line.Amount, format)),
                             plat::ToQString(plat::FormatCurr(kMoneyFormat, line.Balance, format))};
    for (int column = 0; column < 5; ++column) {
      auto* cell = new QTableWidgetItem(texts[column]);
      cell->setTextAlignment((column >= 3 ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
      // The grid takes ownership of the cell, and clearContents deletes the old ones at the next
      // refresh.
      grid_->setItem(row, column, cell);
    }
    ++row;
  }
  // The rows run from oldest to newest, so the last one holds the latest entry and the current
  // balance.
  grid_->selectRow(grid_->rowCount() - 1);
  grid_->scrollToBottom();
}

}  // namespace qv7

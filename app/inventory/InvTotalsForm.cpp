/*
 * Shows the stock balance of items per warehouse in a grid and lets the user filter, sort, find,
 * refresh and print the rows. The window keeps its SQL as a list of lines in sql_; the filter and
 * the sort each replace one line by its index, and Requery closes and reopens the query, whose
 * BeforeOpen hands it the current lines. The filter dialog turns its two choices into a WHERE line
 * with InvTotalsWhere, passes it to SetWhere and then shows the totals window. The printout is
 * built from the same lines and the same field list, so it has to change together with the
 * window's query.
 */
#include "app/inventory/InvTotalsForm.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QVBoxLayout>

#include "app/inventory/InvHistoryForm.h"
#include "app/inventory/ItemSearchForm.h"
#include "app/ledger/EntrySupport.h"
#include "app/ledger/ListReport.h"
#include "app/ledger/MasterList.h"
#include "app/ledger/PickerSupport.h"
#include "app/ledger/ReportSupport.h"
#include "app/ledger/SelectionBoxes.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "app/shell/main/ShellServices.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/query/KESTROQuery.h"
#include "platform/data/DataSource.h"
#include "platform/data/StandardFields.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

namespace {

constexpr const char* kTotalsByItemNo = "ORDER BY I.ItemNo, W.WarehouseName";
constexpr const char* kTotalsByDescription = "ORDER BY I.ItemDescription, W.WarehouseName";

}  // namespace

std::vector<std::string> InvTotalsSql() {
  return {"SELECT B.ItemID, B.WarehouseID, B.QtyOnHand, B.QtyShippedNotYetUpd, I.ItemNo, I.ItemDescription, "
          "W.WarehouseName",
          "FROM IBalance B",
          "LEFT OUTER JOIN Item I ON B.ItemID = I.ItemID",
          "LEFT OUTER JOIN Warehse W ON B.WarehouseID = W.WarehouseID",
          "",
          kTotalsByItemNo};
}

// Item 12 and warehouse 3 give "WHERE (B.ItemID = 12) AND (B.WarehouseID = 3)"; warehouse 3 alone
// gives "WHERE (B.WarehouseID = 3)". The item has to come first and keep this exact spelling,
// because btnFindClick reads the number back out of the text.
std::string InvTotalsWhere(std::int32_t itemID, std::int32_t warehouseID) {
  std::string where;
  if (itemID != 0)
    where = "WHERE (B.ItemID = " + std::to_string(itemID) + ")";
  if (warehouseID != 0)
    where += (where.empty() ? "WHERE " : " AND ") + std::string("(B.WarehouseID = ") + std::to_string(warehouseID) +
             ")";
  return where;
}

namespace {

// The fields of the query's select list and the calculated QtyAvailable.
void AddInvTotalsFields(kestro::TKESTROQuery* query) {
  // These names must follow the select list of InvTotalsSql: a column added there needs its field
  // here, for the window and the printout alike.
  AddSchemaFields(*query, "IBalance", "ItemID;WarehouseID;QtyOnHand;QtyShippedNotYetUpd");
  AddSchemaFields(*query, "Item", "ItemNo;ItemDescription");
  AddSchemaFields(*query, "Warehse", "WarehouseName");
  // With 50 on hand and 8 shipped the row shows 42. The figure goes below zero when more was
  // shipped than is on hand, and nothing here holds it at zero.
  plat::TField* available = query->AddField<plat::TFloatField>("QtyAvailable", plat::fkCalculated);
  // Found once: the printout works this out for every row.
  query->OnCalcFields = [available, onHand = query->FieldByName("QtyOnHand"),
                         shipped = query->FieldByName("QtyShippedNotYetUpd")](plat::TDataSet&) {
    available->SetAsFloat(onHand->AsFloat() - shipped->AsFloat());
  };
}

}  // namespace

std::unique_ptr<kestro::TKESTROQuery> InvTotalsQuery(const kestro::TKESTRODatabase& database,
                                                     const std::string& component) {
  auto query = LedgerQuery(database, component);
  // These are only the starting lines; the window replaces them with its own on each opening.
  query->SetSQL(InvTotalsSql());
  AddInvTotalsFields(query.get());
  return query;
}

// --- The window ---------------------------------------------------------------------

TfrmInvTotals::TfrmInvTotals(TfrmQV7& main) : main_(main), sql_(InvTotalsSql()) {
  setWindowTitle(QStringLiteral("Inventory Totals"));
  query_ = InvTotalsQuery(main_.Database(), "qryIBalance");
  // The lines are the window's: the filter and the sort change them while
  // the query is closed, and each opening takes them as they are.
  query_->BeforeOpen = [this](plat::TDataSet&) { query_->SetSQL(sql_); };
  source_ = std::make_unique<plat::TDataSource>(query_.get());

  auto* layout = new QVBoxLayout(this);
  auto* menus = new QMenuBar(this);
  layout->setMenuBar(menus);
  AddListCommands(this, menus->addMenu(QStringLiteral("&File")),
                  {{"mnuPrint", "&Print...", [this] { mnuPrintClick(); }}, {"mnuExit", "E&xit", [this] { close(); }}});
  QAction* find = AddListCommand(this, menus->addMenu(QStringLiteral("&Records")),
                                 {"mnuFind", "&Find...", [this] { btnFindClick(); }, QKeySequence(Qt::CTRL | Qt::Key_F)});
  QMenu* view = menus->addMenu(QStringLiteral("&View"));
  // The dialog is looked up by name at each use and run modally. Its OK button calls SetWhere
  // itself, so the result of exec is not needed here.
  mnuFilter_ = AddListCommand(this, view, {"mnuFilter", "&Filter...", [this] {
                                             auto* filter = FindOrCreateModuleWindow("frmInvTotalsFilter");
                                             if (auto* dialog = dynamic_cast<QDialog*>(filter)) {
                                               CentreOn(dialog, this);
                                               dialog->exec();
                                             }
                                           }});
  mnuFilter_->setCheckable(true);
  QMenu* sort = view->addMenu(QStringLiteral("&Sort by"));
  mnuSortItemNo_ = AddListCommand(this, sort, {"mnuSortItemNo", "&Item no.", [this] { mnuSortItemNoClick(); }});
  mnuSortDescription_ =
      AddListCommand(this, sort, {"mnuSortDescription", "&Description", [this] { mnuSortDescriptionClick(); }});
  auto* sortGroup = new QActionGroup(this);
  // An action group is exclusive by default, so ticking one sort order unticks the other.
  for (QAction* item : {mnuSortItemNo_, mnuSortDescription_}) {
    item->setCheckable(true);
    sortGroup->addAction(item);
  }
  mnuSortItemNo_->setChecked(true);
  QAction* history = AddListCommand(this, view, {"mnuHistory", "&History", [this] { mnuHistoryClick(); }});
  AddListCommand(this, view, {"mnuRefresh", "&Refresh", [this] { mnuRefreshClick(); }, QKeySequence(Qt::Key_F5)});
  AddListCommands(this, menus->addMenu(QStringLiteral("&Help")),
                  {{"mnuHelp", "Inventory Totals &Help", [] { Desktop().ShowHelp(740); }}});
  auto* toolbar = new QToolBar(this);
  toolbar->setObjectName(QStringLiteral("ToolBar1"));
  // A tool button triggers the menu action instead of calling a handler of its own, so both ways
  // run the same code.
  for (const auto& [caption, item] :
       {std::pair{"Filter", mnuFilter_}, std::pair{"Find", find}, std::pair{"History", history}}) {
    QAction* tool = toolbar->addAction(QString::fromLatin1(caption));
    tool->setObjectName(QStringLiteral("btn") + QString::fromLatin1(caption));
    connect(tool, &QAction::triggered, item, &QAction::trigger);
  }
  layout->addWidget(toolbar);

  int width = 0;
  grid_ = AddListGrid(this, source_.get(),
                      {{"ItemNo", "Item no.", 90},
                       {"ItemDescription", "Description", 250},
                       {"WarehouseName", "Warehouse", 130},
                       {"QtyAvailable", "Available", 80}},
                      [this] { mnuHistoryClick(); }, &width);
  grid_->OnKeyPress = [this](plat::TDBGrid&, char& key) {
    // Typing in the grid starts a find with that character. Control keys such as Enter (13) and
    // Escape (27), and the space (32), stay with the grid. The cast matters where char is signed:
    // a character with code 233 would otherwise read as -23 and be missed.
    if (static_cast<unsigned char>(key) > 32) {
      const char typed = key;
      key = 0;
      plat::Guard([&] { btnFindClick(typed); });
    }
  };
  grid_->setContextMenuPolicy(Qt::ActionsContextMenu);
  auto* popup = new QAction(QStringLiteral("History"), grid_);
  connect(popup, &QAction::triggered, history, &QAction::trigger);
  grid_->addAction(popup);
  layout->addWidget(grid_);
  resize(width + 4 + Scaled(16) + 4, height());
  plat::PrepareWindow(this, 1.0);
}

// The grid reads from the query through source_, so it goes first. Left to the QWidget destructor,
// it would outlive both, since the members are destroyed before the base class deletes its
// children.
TfrmInvTotals::~TfrmInvTotals() {
  delete grid_;
  query_->Close();
}

plat::TDataSet* TfrmInvTotals::DataSetNamed(const std::string& name) {
  return name == "qryIBalance" ? query_.get() : nullptr;
}

// Gives out the live lines, not a copy: a change made through the pointer shows at the next
// opening. The list must keep its six lines, because positions 4 and 5 are written by index.
std::vector<std::string>* TfrmInvTotals::SqlOf(const std::string& name) {
  return name == "qryIBalance" ? &sql_ : nullptr;
}

// The title follows the tick on the filter command, so SetWhere has to run before the window is
// shown for the title to be right.
void TfrmInvTotals::FormShow() {
  grid_->setFocus();
  if (query_->Active())
    query_->First();
  setWindowTitle(mnuFilter_->isChecked() ? QStringLiteral("Inventory Totals (Filtered)")
                                         : QStringLiteral("Inventory Totals"));
}

void TfrmInvTotals::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  ShowListWindow(this, grid_, 12, sized_, [this] { FormShow(); });
}

// The query has to be closed first, because changed lines reach it only through BeforeOpen. If the
// opening throws, the query stays closed, which is why the find and history commands test Active.
void TfrmInvTotals::Requery() {
  plat::TCursorGuard hourglass;
  query_->Close();
  query_->Open();
}

void TfrmInvTotals::SetWhere(const std::string& where) {
  sql_[4] = where;
  mnuFilter_->setChecked(!where.empty());
  Requery();
}

// Setting the tick here also covers a call that does not come from the menu.
void TfrmInvTotals::mnuSortItemNoClick() {
  mnuSortItemNo_->setChecked(true);
  sql_[5] = kTotalsByItemNo;
  Requery();
}

void TfrmInvTotals::mnuSortDescriptionClick() {
  mnuSortDescription_->setChecked(true);
  sql_[5] = kTotalsByDescription;
  Requery();
}

// The key is read before Requery, as closing the query loses the current row. It needs both fields
// because one item has a row for each warehouse that holds it. With a closed or empty query there
// is no row to return to.
void TfrmInvTotals::mnuRefreshClick() {
  const bool had = query_->Active() && !query_->IsEmpty();
  const plat::Variant key = had ? plat::Variant::Array({query_->FieldByName("ItemID")->AsVariant(),
                                                        query_->FieldByName("WarehouseID")->AsVariant()})
                                : plat::Variant();
  Requery();
  try {
    if (had)
      query_->Locate("ItemID;WarehouseID", key, {});
  } catch (const plat::Exception&) {
    // The row is gone: the query stays on its first row.
  }
}

void TfrmInvTotals::btnFindClick(char key) {
  TfrmItemSearch& finder = ItemSearch(main_);
  const std::string& where = sql_[4];
  // Only a WHERE line that begins with an item narrows the finder. A filter on the warehouse alone
  // leaves it open to items that have no row in the list.
  const bool byItem = mnuFilter_->isChecked() && where.rfind("WHERE (B.ItemID = ", 0) == 0;
  std::string filter;
  // The prefix is 18 characters long, so the number starts at position 18 and ends before the
  // first ")". "WHERE (B.ItemID = 12) AND (B.WarehouseID = 3)" has that bracket at 20, which gives
  // two characters and the filter "(ItemID = 12)".
  if (byItem)
    filter = "(ItemID = " + where.substr(18, where.find(')') - 18) + ")";
  finder.ForListFind(this, "Find Item", filter, byItem, true, key);
  finder.SetIndex("ItemDescription1");
  finder.PositionOnItem(0);
  const std::optional<std::int32_t> chosen = finder.Pick();
  if (!chosen || !query_->Active())
    return;
  // The item table supplies the names for the message, since the list has no row to read them
  // from. A missing number or description becomes an empty text.
  if (!query_->Locate("ItemID", plat::Variant(*chosen), {})) {
    const plat::Variant number = LookUps().tblItem->Lookup("ItemID", plat::Variant(*chosen), "ItemNo");
    const plat::Variant name = LookUps().tblItem->Lookup("ItemID", plat::Variant(*chosen), "ItemDescription");
    throw plat::Exception("'" + (number.IsNullOrEmpty() ? std::string() : number.AsString()) + ": " +
                          (name.IsNullOrEmpty() ? std::string() : name.AsString()) + "' not found in list");
  }
}

TfrmInvHistory* TfrmInvTotals::mnuHistoryClick() {
  if (!query_->Active() || query_->IsEmpty())
    return nullptr;
  return ShowInvHistory(main_, query_->FieldByName("ItemID")->AsInteger(), query_->FieldByName("ItemNo")->AsString(),
                        query_->FieldByName("WarehouseID")->AsInteger());
}

void TfrmInvTotals::mnuPrintClick() {
  CheckPrinter(main_);
  auto report = std::make_unique<TrptInvTotals>(main_.Database(), sql_);
  // The pointer is taken before the report is moved away, because the callback still needs it to
  // open the query.
  TrptInvTotals* form = report.get();
  PreviewReport(std::move(report), [&] { form->Select(); });
}

// --- The printout -------------------------------------------------------------------

TrptInvTotals::TrptInvTotals(const kestro::TKESTRODatabase& database, const std::vector<std::string>& sql)
    : TQueryListReport(database, "qryIBalance", sql, "Inventory Totals",
                       {{"Item no.", "ItemNo", 0, 90},
                        {"Description", "ItemDescription", 95, 280},
                        {"Warehouse", "WarehouseName", 380, 170},
                        {"Available", "QtyAvailable", 555, 80, false, true}}) {
  // The Available column reads the calculated field, which the SQL does not deliver, so the
  // report's own query needs the same fields as the window's.
  AddInvTotalsFields(&Query());
}

// --- The filter dialog ------------------------------------------------------------

TfrmInvTotalsFilter::TfrmInvTotalsFilter(TfrmQV7&) {
  setWindowTitle(QStringLiteral("Inventory Totals Filter"));
  auto* layout = new QVBoxLayout(this);
  auto* fields = new QGridLayout;
  cboWarehouse_ = AddWarehouseBox(this, fields, 0);
  item_ = AddItemBoxes(this, fields, 1);
  layout->addLayout(fields);
  AddFilterButtons(
      this, layout, [this] { btnResetClick(); }, [this] { btnOKClick(); }, [this] { btnCancelClick(); });
}

void TfrmInvTotalsFilter::SetItemID(std::int32_t itemID) { item_.SetItemID(itemID); }
std::int32_t TfrmInvTotalsFilter::GetItemID() const { return item_.ItemID(); }
std::int32_t TfrmInvTotalsFilter::GetWarehouseID() const { return KeyOfBox(cboWarehouse_); }

// Delete takes back the warehouse choice and the key goes no further. Other events are offered to
// the item boxes first and reach QDialog only when those do not take them.
bool TfrmInvTotalsFilter::eventFilter(QObject* watched, QEvent* event) {
  if (watched == cboWarehouse_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
    cboWarehouse_->setCurrentIndex(-1);
    return true;
  }
  return item_.Filter(watched, event) || QDialog::eventFilter(watched, event);
}

// Both choices are noted at each showing, so that Cancel can go back to them whatever was changed
// since.
void TfrmInvTotalsFilter::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  savedItem_ = GetItemID();
  savedWarehouse_ = GetWarehouseID();
  item_.Edit->selectAll();
}

// Clears the boxes only; the totals window keeps its filter until OK. The focus is moved just when
// the dialog is visible, as a reset can also come while it is hidden.
void TfrmInvTotalsFilter::btnResetClick() {
  item_.SetItemID(0);
  cboWarehouse_->setCurrentIndex(-1);
  if (isVisible())
    item_.Edit->setFocus();
}

void TfrmInvTotalsFilter::btnOKClick() {
  // Typed text with no item behind it still reads as item 0, which InvTotalsWhere takes as no item
  // filter, so it is checked before the WHERE line is built.
  if (!item_.Edit->text().isEmpty() && GetItemID() == 0)
    item_.CheckTyped();
  auto* totals = dynamic_cast<TfrmInvTotals*>(FindOrCreateModuleWindow("frmInvTotals"));
  if (totals) {
    // The filter is set before the window is shown, and accept comes last: an exception from the
    // query leaves the dialog open with its choices.
    totals->SetWhere(InvTotalsWhere(GetItemID(), GetWarehouseID()));
    ShowModuleWindow(totals);
  }
  item_.Edit->setFocus();
  accept();
}

void TfrmInvTotalsFilter::btnCancelClick() {
  item_.SetItemID(savedItem_);
  ChooseKeyInBox(cboWarehouse_, savedWarehouse_);
  reject();
}

}  // namespace qv7

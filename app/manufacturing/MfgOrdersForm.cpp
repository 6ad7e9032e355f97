/*
 * Shows the manufacturing orders as a list window with its filter, find and print companions. The
 * two view ticks, the filter tick and the item held by the filter dialog are the list's whole
 * filter state: ApplyView turns them into one filter text for the table, and FormShow then goes to
 * the first row and rebuilds the caption. Commands on an order take it from the table's current
 * row, which the find dialog moves. The printout opens a table of its own, built by the same
 * function as the list's, and copies the list's index and filter.
 */
#include "app/manufacturing/MfgOrdersForm.h"

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>

#include "app/inventory/ItemForm.h"
#include "app/inventory/MaterialLines.h"
#include "app/ledger/EntrySupport.h"
#include "app/ledger/ListReport.h"
#include "app/ledger/MasterList.h"
#include "app/ledger/PickerSupport.h"
#include "app/ledger/ReportSupport.h"
#include "app/ledger/SelectionBoxes.h"
#include "app/manufacturing/BillsOfMtlPrintForm.h"
#include "app/manufacturing/MfgOrderForm.h"
#include "app/manufacturing/MfgOrderRecord.h"
#include "app/manufacturing/MfgReceiptsForm.h"
#include "app/payables/PayablesListSupport.h"
#include "app/shell/main/DialogButtons.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DataSource.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/Field.h"
#include "platform/data/StandardFields.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

// Item 12 in the Outstanding view gives "(ItemID = 12) AND (OrderStatus = 2)"; item 0 gives the
// status part alone, and in the view of all orders an empty text. The item part must stay first,
// because mnuFilterClick recognises an item filter by how the text begins.
std::string MfgOrdersFilterText(TMfgOrdersView view, std::int32_t itemID) {
  const char* status = view == movOutstanding ? "OrderStatus = 2" : view == movWorkSheets ? "OrderStatus = 1" : nullptr;
  if (itemID == 0)
    return status ? status : "";
  std::string text = "(ItemID = " + std::to_string(itemID) + ")";
  if (status)
    text += std::string(" AND (") + status + ")";
  return text;
}

// Work Sheets with an item filter gives "Manufacturing Orders (Work Sheets, Filtered)"; with
// neither a view nor a filter the brackets are left out.
std::string MfgOrdersCaption(TMfgOrdersView view, bool filtered) {
  std::string inside = view == movOutstanding ? "Outstanding" : view == movWorkSheets ? "Work Sheets" : "";
  if (filtered)
    inside += inside.empty() ? "Filtered" : ", Filtered";
  return inside.empty() ? "Manufacturing Orders" : "Manufacturing Orders (" + inside + ")";
}

// Returns the table still closed, so that a caller can finish its settings, such as read-only for
// the printout, before opening it. The list and the printout share it and therefore show the same
// fields and formats.
std::unique_ptr<kestro::TKESTROTable> MfgOrderListTable(const kestro::TKESTRODatabase& database) {
  auto table = LedgerTable(database, "tblMOrder", "MOrder.DAT");
  table->SetIndexName("OrderDateMfgOrderNoDESC");
  // OrderID and NumberOfReceipts have no column in the grid, but the commands and the popup read
  // them from the current row; ItemID is also the key of the two lookups.
  AddSchemaFields(*table, "MOrder",
                  "OrderID;MfgOrderNo;OrderDate;RequestedReceiptDate;OrderStatus;BillofMtlPrinted;ItemID;QtyOrdered;"
                  "NumberOfReceipts");
  // Without the lookup module the two item fields are not made at all, which is why the cache loop
  // below uses FindField and tests its result.
  if (dmLookUps) {
    OpenIfClosed(*dmLookUps->tblItem);
    AddLookupField(*table, "ItemNo", dmLookUps->tblItem, "ItemID", "ItemID", "ItemNo", 20);
    AddLookupField(*table, "ItemDescription", dmLookUps->tblItem, "ItemID", "ItemID", "ItemDescription", 40);
  }
  // Thousands of rows name a few items and warehouses: each is looked up once.
  for (const char* looked : {"ItemNo", "ItemDescription"})
    if (plat::TField* field = table->FindField(looked))
      field->SetLookupCache(true);
  table->AddField<plat::TStringField>("StatusText", plat::fkCalculated, 12);
  for (const char* date : {"OrderDate", "RequestedReceiptDate"})
    if (auto* field = dynamic_cast<plat::TDateTimeField*>(table->FieldByName(date)))
      field->SetDisplayFormat(kListDateFormat);
  if (auto* printed = dynamic_cast<plat::TBooleanField*>(table->FieldByName("BillofMtlPrinted")))
    printed->SetDisplayValues("Yes;No");
  // Calculated from the stored code for each row; a code outside 1..4 leaves the text empty.
  table->OnCalcFields = [](plat::TDataSet& order) {
    order.FieldByName("StatusText")->SetAsString(OrderStatusText(order.FieldByName("OrderStatus")->AsInteger()));
  };
  return table;
}

TfrmMfgOrders::TfrmMfgOrders(TfrmQV7& main) : main_(main) {
  setWindowTitle(QStringLiteral("Manufacturing Orders"));
  tblMOrder_ = MfgOrderListTable(main_.Database());
  tblMOrder_->OnEditError = [this](plat::TDataSet& ds, plat::EDatabaseError& e, plat::TDataAction& action) {
    main_.EditError(ds, e, action);
  };
  tblMOrder_->Open();
  dsMOrder_ = std::make_unique<plat::TDataSource>(tblMOrder_.get());

  auto* layout = new QVBoxLayout(this);
  auto* menus = new QMenuBar(this);
  layout->setMenuBar(menus);
  QMenu* file = menus->addMenu(QStringLiteral("&File"));
  AddListCommands(
      this, file,
      {{"mnuPrint", "&Print List...", [this] { mnuPrintClick(); }},
       {"mnuPrintBillofMaterials", "Print &Selected Bill of Materials...", [this] { mnuPrintBillofMaterialsClick(); }},
       {"mnuPrintBillsofMaterials", "Print &All Unprinted Bills of Materials...",
        [this] { mnuPrintBillsofMaterialsClick(); }},
       {"mnuExit", "E&xit", [this] { close(); }}});
  QMenu* records = menus->addMenu(QStringLiteral("&Records"));
  QAction* newItem = AddListCommand(this, records, {"mnuNew", "&New", [this] { mnuNewClick(); }});
  QAction* editItem = AddListCommand(this, records, {"mnuEdit", "&Edit", [this] { mnuEditClick(); }});
  QAction* deleteItem = AddListCommand(this, records, {"mnuDelete", "&Delete", [this] { mnuDeleteClick(); }});
  QAction* findItem = AddListCommand(
      this, records, {"mnuFind", "&Find...", [this] { btnFindClick(); }, QKeySequence(Qt::CTRL | Qt::Key_F)});
  QMenu* view = menus->addMenu(QStringLiteral("&View"));
  mnuOutstanding_ = AddListCommand(
      this, view, {"mnuOutstanding", "&Outstanding", [this] { mnuOutstandingClick(); }, QKeySequence(Qt::CTRL | Qt::Key_O)});
  mnuWorkSheets_ = AddListCommand(
      this, view, {"mnuWorkSheets", "&Work Sheets", [this] { mnuWorkSheetsClick(); }, QKeySequence(Qt::CTRL | Qt::Key_W)});
  mnuFilter_ = AddListCommand(this, view, {"mnuFilter", "&Filter...", [this] { mnuFilterClick(); }});
  // Being checkable, these actions change their tick before their click handler runs, so the
  // handlers read the new state.
  for (QAction* item : {mnuOutstanding_, mnuWorkSheets_, mnuFilter_})
    item->setCheckable(true);
  QMenu* sort = view->addMenu(QStringLiteral("&Sort by"));
  mnuSortOrderDate_ =
      AddListCommand(this, sort, {"mnuSortOrderDate", "Order &Date", [this] { mnuSortOrderDateClick(); }});
  mnuSortRequestedReceiptDate_ = AddListCommand(
      this, sort,
      {"mnuSortRequestedReceiptDate", "&Requested Receipt Date", [this] { mnuSortRequestedReceiptDateClick(); }});
  mnuSortOrderNo_ = AddListCommand(this, sort, {"mnuSortOrderNo", "&Order no.", [this] { mnuSortOrderNoClick(); }});
  GroupSortItems(this, {mnuSortOrderDate_, mnuSortRequestedReceiptDate_, mnuSortOrderNo_});
  QAction* itemItem = AddListCommand(this, view, {"mnuItem", "&Item", [this] { mnuItemClick(); }});
  QAction* receiptsItem = AddListCommand(this, view, {"mnuReceipts", "Re&ceipt(s)", [this] { mnuReceiptsClick(); }});
  AddListCommand(this, view, {"mnuRefresh", "&Refresh", [this] { mnuRefreshClick(); }, QKeySequence(Qt::Key_F5)});
  QMenu* help = menus->addMenu(QStringLiteral("&Help"));
  AddListCommand(this, help, {"mnuHelp", "Manufacturing Orders &Help", [] {}});
  layout->addWidget(AddToolButtons(
      this, {{"New", newItem}, {"Edit", editItem}, {"Delete", deleteItem}, {"Filter", mnuFilter_}, {"Find", findItem}}));

  int width = 0;
  grid_ = AddListGrid(this, dsMOrder_.get(),
                      {{"OrderDate", "Date", 65},
                       {"MfgOrderNo", "Order no.", 70},
                       {"RequestedReceiptDate", "Req. Receipt", 75},
                       {"StatusText", "Status", 75},
                       {"QtyOrdered", "Quantity", 70},
                       {"ItemNo", "Item no.", 80},
                       {"ItemDescription", "Description", 180},
                       {"BillofMtlPrinted", "Printed", 45}},
                      [this] { mnuEditClick(); }, &width);
  // The bill of materials action is fetched by the object name given to it in the File menu above,
  // so the two names must agree.
  QMenu* popup = AddListPopup(
      this, grid_,
      {{"New", newItem},
       {"Edit", editItem},
       {"Delete", deleteItem},
       {"Print Bill of Materials...", findChild<QAction*>(QStringLiteral("mnuPrintBillofMaterials"))},
       {"Item", itemItem},
       {"Receipt(s)", receiptsItem}});
  // Takes the last popup entry to be Receipt(s): an entry added after it would get the name and
  // the enabling below instead.
  QAction* popReceipts = popup->actions().last();
  popReceipts->setObjectName(QStringLiteral("popReceipts"));
  // Decided at each opening, since the current row and its receipt count change while the window
  // lives. The menu bar's own Receipt(s) action is not the one looked up here.
  connect(popup, &QMenu::aboutToShow, this, [this, popReceipts] {
    popReceipts->setEnabled(!tblMOrder_->IsEmpty() && tblMOrder_->FieldByName("NumberOfReceipts")->AsInteger() > 0);
  });
  layout->addWidget(grid_);
  resize(width + 7 + Scaled(16) + 4, height());
  plat::PrepareWindow(this, 1.0);
}

// Deletes the grid before its source and table go; as a child widget it would otherwise be
// destroyed only after these members.
TfrmMfgOrders::~TfrmMfgOrders() {
  delete grid_;
  tblMOrder_->Close();
}

plat::TDataSet* TfrmMfgOrders::DataSetNamed(const std::string& name) {
  return name == "tblMOrder" ? tblMOrder_.get() : nullptr;
}

// Outstanding would win if both were ticked, but the two click handlers untick each other. Neither
// ticked means all orders.
TMfgOrdersView TfrmMfgOrders::View() const {
  return mnuOutstanding_->isChecked() ? movOutstanding : mnuWorkSheets_->isChecked() ? movWorkSheets : movAll;
}

// The list keeps no copy of the chosen item: it is read from the filter dialog each time, and
// counts only while the Filter tick is on. Without a dialog the result is 0, no item.
std::int32_t TfrmMfgOrders::FilterItemID() const {
  auto* filter = dynamic_cast<TfrmMfgOrdersFilter*>(plat::FindWindow("frmMfgOrdersFilter"));
  return filter && mnuFilter_->isChecked() ? filter->ChosenItemID() : 0;
}

// The caption follows the ticks, not the table's filter, so the ticks must be right before this
// runs.
void TfrmMfgOrders::FormShow() {
  grid_->setFocus();
  tblMOrder_->First();
  setWindowTitle(plat::ToQString(MfgOrdersCaption(View(), mnuFilter_->isChecked())));
}

// Expects the ticks to be set already, as it works out both the filter and the caption from them.
void TfrmMfgOrders::ApplyView() {
  plat::TCursorGuard hourglass;
  FilterList(*tblMOrder_, MfgOrdersFilterText(View(), FilterItemID()));
  FormShow();
}

void TfrmMfgOrders::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  ShowListWindow(this, grid_, 11, sized_, [this] { FormShow(); });
}

TfrmMfgOrder* TfrmMfgOrders::mnuNewClick() {
  return OpenListEntry<TfrmMfgOrder>(main_, [](TfrmMfgOrder& window) { window.NewOrder(); });
}

// An empty list has no order to edit, so a new one is started. The identifier is copied before the
// entry window opens, and an order that can no longer be loaded raises the error from inside the
// opening step.
TfrmMfgOrder* TfrmMfgOrders::mnuEditClick() {
  if (tblMOrder_->IsEmpty())
    return mnuNewClick();
  const std::int32_t orderID = tblMOrder_->FieldByName("OrderID")->AsInteger();
  return OpenListEntry<TfrmMfgOrder>(main_, [orderID](TfrmMfgOrder& window) {
    if (!window.EditOrder(orderID))
      plat::DatabaseError("Order not found");
  });
}

// Asks first, and raises when the order has receipts; the refresh is then skipped, as nothing was
// deleted.
void TfrmMfgOrders::mnuDeleteClick() {
  if (tblMOrder_->IsEmpty())
    return;
  DeleteMfgOrder(main_.Database(), tblMOrder_->FieldByName("OrderID")->AsInteger(), true);
  tblMOrder_->Refresh();
}

// Ticking this view unticks the other, while unticking it leaves both off and so shows all orders.
void TfrmMfgOrders::mnuOutstandingClick() {
  if (mnuOutstanding_->isChecked())
    mnuWorkSheets_->setChecked(false);
  ApplyView();
}

void TfrmMfgOrders::mnuWorkSheetsClick() {
  if (mnuWorkSheets_->isChecked())
    mnuOutstanding_->setChecked(false);
  ApplyView();
}

// The click itself has already flipped the tick, so it is set again from the table once the dialog
// is done. "(ItemID = 5) AND (OrderStatus = 1)" ticks it; "OrderStatus = 1" alone does not, since
// rfind at position 0 accepts only a match at the very start.
void TfrmMfgOrders::mnuFilterClick() {
  RunListFilter(this, "frmMfgOrdersFilter");
  // The tick tells the item filter in force, whatever the click made of it.
  mnuFilter_->setChecked(tblMOrder_->Filtered() && tblMOrder_->Filter().rfind("(ItemID", 0) == 0);
}

void TfrmMfgOrders::btnFindClick() {
  RunListFind<TfrmMfgOrdersFind>(this, [this] { return new TfrmMfgOrdersFind(*this); });
}

// The sort is simply the table's index, and mnuPrintClick hands that index name on, so a printout
// keeps the order chosen here.
void TfrmMfgOrders::mnuSortOrderDateClick() { SortList(*tblMOrder_, "OrderDateMfgOrderNoDESC", mnuSortOrderDate_); }
void TfrmMfgOrders::mnuSortRequestedReceiptDateClick() {
  SortList(*tblMOrder_, "RequestedReceiptDate", mnuSortRequestedReceiptDate_);
}
void TfrmMfgOrders::mnuSortOrderNoClick() { SortList(*tblMOrder_, "MfgOrderNo", mnuSortOrderNo_); }

// Items come before orders, because the order rows look up their item number and description
// there. That step is left out when the session detects changes strictly or the item table is
// closed; the orders are refreshed in any case.
void TfrmMfgOrders::mnuRefreshClick() {
  if (dmLookUps && !main_.Session().StrictChangeDetection() && dmLookUps->tblItem->Active())
    dmLookUps->tblItem->Refresh();
  tblMOrder_->Refresh();
}

void TfrmMfgOrders::mnuPrintClick() {
  CheckPrinter(main_);
  const TMfgOrdersView view = View();
  auto report = std::make_unique<TrptMfgOrders>(
      main_.Database(), view == movOutstanding  ? "Manufacturing Orders (Outstanding)"
                        : view == movWorkSheets ? "Manufacturing Orders (Work Sheets)"
                                                : "Manufacturing Orders");
  // The plain pointer is taken before the move, which leaves report empty; the callback needs it
  // to select the rows.
  TrptMfgOrders* form = report.get();
  PreviewReport(std::move(report),
                [&] { form->Select(tblMOrder_->IndexName(), tblMOrder_->Filter(), tblMOrder_->Filtered()); });
}

// Only an accepted dialog refreshes the list, to show what the printing may have changed in the
// Printed column.
void TfrmMfgOrders::mnuPrintBillsofMaterialsClick() {
  CheckPrinter(main_);
  auto* dialog = new TfrmBillsOfMtlPrint(main_);
  CentreOn(dialog, this);
  if (dialog->exec() == QDialog::Accepted)
    mnuRefreshClick();
}

void TfrmMfgOrders::mnuPrintBillofMaterialsClick() {
  if (tblMOrder_->IsEmpty())
    return;
  CheckPrinter(main_);
  const plat::TDataSet& order = *tblMOrder_;
  auto* dialog = new TfrmBillsOfMtlPrint(main_);
  CentreOn(dialog, this);
  // Exactly this order, whatever its status and printed flag.
  dialog->SetSqlLine(4, "WHERE O.OrderID = " + std::to_string(order.FieldByName("OrderID")->AsInteger()));
  // A printed work sheet numbered 10023 gives "Reprint Bill of Materials 10023 (Work Sheet)"; an
  // unprinted order of another status gives "Print Bill of Materials 10023".
  std::string caption = (order.FieldByName("BillofMtlPrinted")->AsBoolean() ? "Reprint Bill of Materials "
                                                                             : "Print Bill of Materials ") +
                        order.FieldByName("MfgOrderNo")->AsString();
  if (order.FieldByName("OrderStatus")->AsInteger() == 1)
    caption += " (Work Sheet)";
  dialog->setWindowTitle(plat::ToQString(caption));
  if (dialog->exec() == QDialog::Accepted)
    mnuRefreshClick();
}

// An order without an item (ItemID 0) has nothing to open. Access is tested last, so it is not
// asked for when there is no item to show.
void TfrmMfgOrders::mnuItemClick() {
  if (tblMOrder_->IsEmpty() || tblMOrder_->FieldByName("ItemID")->AsInteger() == 0 || !main_.CheckAccess("Items", ""))
    return;
  auto* item = new TfrmItem(main_);
  // The window has not been shown yet when the item cannot be loaded, so it is deleted here.
  if (!item->EditItem(tblMOrder_->FieldByName("ItemID")->AsInteger())) {
    delete item;
    return;
  }
  item->show();
}

// Opens the receipts list narrowed to the current order and returns it, or null when the list is
// empty, access is refused or either window cannot be had. The filter dialog is filled in as well,
// so that it agrees with the filter set directly on the receipts table.
TfrmMfgReceipts* TfrmMfgOrders::mnuReceiptsClick() {
  if (tblMOrder_->IsEmpty() || !main_.CheckAccess("MfgReceipts", "Manufacturing Receipts"))
    return nullptr;
  auto* list = dynamic_cast<TfrmMfgReceipts*>(FindOrCreateModuleWindow("frmMfgReceipts"));
  auto* filter = dynamic_cast<TfrmMfgReceiptsFilter*>(FindOrCreateModuleWindow("frmMfgReceiptsFilter"));
  if (!list || !filter)
    return nullptr;
  try {
    // Resetting first removes conditions left from an earlier use, which would otherwise stand in
    // the dialog beside the order number.
    filter->btnResetClick();
  } catch (const plat::Exception&) {
    // The filter below is set whatever the reset left.
  }
  const std::string number = tblMOrder_->FieldByName("MfgOrderNo")->AsString();
  filter->editMfgOrderNo()->setText(plat::ToQString(number));
  list->mnuFilter()->setChecked(true);
  list->tblMReceipt().SetFilter(MfgReceiptsFilterText(0, 0, number));
  list->tblMReceipt().SetFiltered(true);
  // Calling show on a window already visible sends no show event, so FormShow is called by hand
  // for it.
  if (list->isMinimized())
    list->showNormal();
  if (list->isVisible())
    list->FormShow();
  list->show();
  return list;
}

// --- The filter dialog -------------------------------------------------------------

TfrmMfgOrdersFilter::TfrmMfgOrdersFilter(TfrmQV7&) {
  setWindowTitle(QStringLiteral("Manufacturing Orders Filter"));
  auto* layout = new QVBoxLayout(this);
  auto* fields = new QGridLayout;
  // The returned boxes also need the dialog's eventFilter below, which offers them each event
  // before the dialog's own handling.
  item_ = AddItemBoxes(this, fields, 0);
  layout->addLayout(fields);
  AddFilterButtons(
      this, layout, [this] { btnResetClick(); }, [this] { btnOKClick(); }, [this] { btnCancelClick(); });
}

bool TfrmMfgOrdersFilter::eventFilter(QObject* watched, QEvent* event) {
  return item_.Filter(watched, event) || QDialog::eventFilter(watched, event);
}

// Keeps the item as it stood at opening, for Cancel to put back. The dialog is not emptied between
// showings, since the list reads its item from here.
void TfrmMfgOrdersFilter::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  savedItem_ = item_.ItemID();
  item_.Edit->selectAll();
}

// Clears the choice only; the list keeps its filter until OK. The focus is moved only on a visible
// dialog, as a reset may also be called on a hidden one.
void TfrmMfgOrdersFilter::btnResetClick() {
  item_.SetItemID(0);
  if (isVisible())
    item_.Edit->setFocus();
}

// Text that has not led to an item is checked first. The Filter tick must then be set before
// ApplyView, which ignores the item while the tick is off; an empty choice unticks it and leaves
// just the view's filter. Without an open list the dialog merely closes.
void TfrmMfgOrdersFilter::btnOKClick() {
  if (!item_.Edit->text().isEmpty() && item_.ItemID() == 0)
    item_.CheckTyped();
  if (auto* list = dynamic_cast<TfrmMfgOrders*>(plat::FindWindow("frmMfgOrders"))) {
    list->mnuFilter()->setChecked(item_.ItemID() != 0);
    list->ApplyView();
  }
  item_.Edit->setFocus();
  accept();
}

// Puts the saved item back because FilterItemID reads this dialog whenever the list is filtered
// again, even long after Cancel.
void TfrmMfgOrdersFilter::btnCancelClick() {
  item_.SetItemID(savedItem_);
  reject();
}

// --- The find dialog ----------------------------------------------------------------

TfrmMfgOrdersFind::TfrmMfgOrdersFind(TfrmMfgOrders& list) : QDialog(&list), list_(list) {
  setWindowTitle(QStringLiteral("Find Manufacturing Order"));
  auto* layout = new QVBoxLayout(this);
  auto* fields = new QGridLayout;
  item_ = AddItemBoxes(this, fields, 0);
  // Row 2 leaves the rows above to the item boxes, which start at row 0.
  fields->addWidget(new QLabel(QStringLiteral("Order no.:"), this), 2, 0);
  editMfgOrderNo_ = new QLineEdit(this);
  editMfgOrderNo_->setObjectName(QStringLiteral("editMfgOrderNo"));
  editMfgOrderNo_->setMaxLength(10);
  fields->addWidget(editMfgOrderNo_, 2, 1);
  layout->addLayout(fields);
  const TDialogButtons buttons = AddOKCancel(this, layout);
  // The guard catches what btnOKClick throws, so a failed search never passes through Qt's signal
  // code and the dialog stays open.
  connect(buttons.OK, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnOKClick(); }); });
  connect(buttons.Cancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool TfrmMfgOrdersFind::eventFilter(QObject* watched, QEvent* event) {
  return item_.Filter(watched, event) || QDialog::eventFilter(watched, event);
}

// Searches by number and item together, by number alone or by item alone, whichever are filled in;
// with both empty it just closes. Locate runs on the list's own table, so a hit moves the list's
// current row and needs no result handed back.
void TfrmMfgOrdersFind::btnOKClick() {
  item_.Box->hidePopup();
  if (!item_.Edit->text().isEmpty() && item_.ItemID() == 0)
    item_.CheckTyped();
  const std::string number = plat::FromQString(editMfgOrderNo_->text());
  const std::int32_t itemID = item_.ItemID();
  const std::string itemText = plat::FromQString(item_.Box->currentText());
  kestro::TKESTROTable& orders = list_.tblMOrder();
  // Throws after marking the box to correct, so accept is not reached and the entry can be typed
  // again.
  auto refuse = [&](QLineEdit* box, const std::string& message) {
    box->setFocus();
    box->selectAll();
    throw plat::Exception(message);
  };
  if (!number.empty() && itemID != 0) {
    // Both fields must match the same row: order 10042 of another item counts as not found, and
    // the message names the item to say so.
    if (!orders.Locate("ItemID;MfgOrderNo", plat::Variant::Array({plat::Variant(itemID), plat::Variant(number)}), {}))
      refuse(editMfgOrderNo_, "Order '" + number + "' not found for '" + itemText + "'");
  } else if (!number.empty()) {
    if (!orders.Locate("MfgOrderNo", plat::Variant(number), {}))
      refuse(editMfgOrderNo_, "Order '" + number + "' not found");
  } else if (itemID != 0) {
    if (!orders.Locate("ItemID", plat::Variant(itemID), {}))
      refuse(item_.Edit, "No orders found for '" + itemText + "'");
  }
  accept();
}

// Empties the boxes however the dialog was closed, so each search starts blank, unlike the filter
// dialog, which must keep its item.
void TfrmMfgOrdersFind::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  item_.SetItemID(0);
  editMfgOrderNo_->clear();
  item_.Edit->setFocus();
}

// --- The list printout --------------------------------------------------------------

TrptMfgOrders::TrptMfgOrders(const kestro::TKESTRODatabase& database, const std::string& title)
    : table_(MfgOrderListTable(database)) {
  table_->SetReadOnly(true);
  // The two numbers are a column's left edge and width: Order no. starts at 60 and ends at 125,
  // before the next at 130. Widening a column therefore means moving those after it.
  LayOutListReport(*this, title.c_str(), table_.get(),
                   {{"Date", "OrderDate", 0, 55},
                    {"Order no.", "MfgOrderNo", 60, 65},
                    {"Req. Receipt", "RequestedReceiptDate", 130, 65},
                    {"Status", "StatusText", 200, 70},
                    {"Quantity", "QtyOrdered", 275, 65, false, true},
                    {"Item no.", "ItemNo", 350, 80},
                    {"Description", "ItemDescription", 435, 190},
                    {"Printed", "BillofMtlPrinted", 630, 40}},
                   TPageFooter::PrintedFirstUnderRule);
}

TrptMfgOrders::~TrptMfgOrders() { table_->Close(); }

// Gives the report's own table the list's index and filter, so the printout has the same rows in
// the same order while the list's current row stays put.
void TrptMfgOrders::Select(const std::string& indexName, const std::string& filter, bool filtered) {
  SelectAsList(*table_, indexName, filter, filtered);
}

}  // namespace qv7

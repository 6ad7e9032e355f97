/*
 * Builds the two purchase order reports, prepares the quantity available report, and runs the
 * wizard that offers all three. Each order report lays out its columns in its constructor and
 * opens its query later, in Select, from the wizard's choices. The chosen status, vendor and item
 * become both the WHERE line of the query and the readable selection line, in one shared function,
 * so the two agree. The wizard hands back a report together with a function that fills it, and
 * that function works on its own copy of the choices.
 */
#include "app/purchase_orders/PurchaseOrderReports.h"

#include <QComboBox>

#include "app/purchase_orders/PurchaseOrderRecord.h"
#include "app/purchase_orders/QuantityAvailableReport.h"
#include "app/shell/main/QV7Form.h"
#include "engine/query/KESTROQuery.h"
#include "platform/data/Field.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

namespace {

// Expects the order lines under the alias D in the surrounding query, and gives the vendor items
// the alias VI that the item conditions use.
const char* const kPOItemJoin = "INNER JOIN VendItem VI ON D.VItemID = VI.VItemID";

// Status, vendor and item, in that order, on line 2 and in the selection
// line.
std::string PurchaseOrderConditions(const TPOReportSelection& selection, const std::string& item,
                                    std::string& selectionLine) {
  // The caller supplies the item condition because the two reports narrow by item differently.
  // With no choice made the result is empty and the query has no WHERE.
  std::string where;
  std::vector<std::string> pieces;
  // The first condition opens with WHERE and later ones with AND: status 2 and vendor 12 give
  // "WHERE (O.OrderStatus = 2) AND (O.VendorID = 12)".
  auto add = [&where](const std::string& condition) { where += (where.empty() ? "WHERE " : " AND ") + condition; };
  if (selection.Status > 0) {
    add("(O.OrderStatus = " + std::to_string(selection.Status) + ")");
    pieces.push_back("Status: " + PurchaseOrderStatusText(selection.Status));
  }
  if (selection.VendorID > 0) {
    add("(O.VendorID = " + std::to_string(selection.VendorID) + ")");
    pieces.push_back("Vendor: " + selection.VendorName);
  }
  if (selection.ItemID > 0) {
    add(item);
    pieces.push_back("Item: " + selection.ItemText);
  }
  selectionLine = JoinSelection(pieces);
  return where;
}

}  // namespace

TrptPurchaseOrderStatus::TrptPurchaseOrderStatus(const kestro::TKESTRODatabase& database)
    : TOrderReport(database, "Purchase Order Status"),
      vendors_(ReadNames(database, "Vendor", "VendorID", "VendorName")),
      warehouses_(ReadNames(database, "Warehse", "WarehouseID", "WarehouseName")) {
  // The numbers are left edge and width. Each column starts 4 after the one before ends (0 + 64,
  // then 68), so widening one means moving all that follow.
  AddColumn("Order no.", 0, 64, [this] { return Text("PurchaseOrderNo"); }, true);
  AddColumn("Vendor", 68, 132, NameOf(vendors_, "VendorID"), true);
  AddColumn("Warehouse", 204, 80, NameOf(warehouses_, "WarehouseID"), true);
  AddColumn("Ordered", 288, 66, [this] { return Date("OrderDate"); }, true);
  AddColumn("Req. Receipt", 358, 88, [this] { return Date("RequestedReceiptDate"); }, true);
  AddColumn("Status", 450, 78, [this] { return PurchaseOrderStatusText(Field("OrderStatus")->AsInteger()); }, true);
  AddColumn("Received", 532, 66, [this] { return Date("ReceiptDate"); }, false);
  AddColumn("Receipt no.", 602, 113, [this] { return Text("ReceiptNo"); }, false);
}

void TrptPurchaseOrderStatus::Select(const TPOReportSelection& selection) {
  // A subquery rather than a join in the outer FROM: an order with two lines of the item would
  // otherwise come out twice for each receipt. The text is built for item 0 too, but used only
  // when an item is chosen.
  const std::string item = "(O.OrderID IN (SELECT D.OrderID FROM POrdDet D " + std::string(kPOItemJoin) +
                           " WHERE (VI.ItemID = " + std::to_string(selection.ItemID) + ")))";
  // The outer join keeps orders without a receipt, as one row with empty receipt columns. An order
  // with two receipts gives two rows, in receipt date order.
  OpenOrders({"SELECT O.OrderID, O.PurchaseOrderNo, O.OrderDate, O.RequestedReceiptDate, O.VendorID, O.WarehouseID, "
              "O.OrderStatus, R.ReceiptNo, R.ReceiptDate",
              "FROM POrder O LEFT OUTER JOIN IReceipt R ON O.OrderID = R.OrderID",
              PurchaseOrderConditions(selection, item, lblSelection), "ORDER BY O.PurchaseOrderNo, R.ReceiptDate"});
}

TrptPurchaseOrderDetail::TrptPurchaseOrderDetail(const kestro::TKESTRODatabase& database)
    : TOrderReport(database, "Purchase Order Detail"),
      vendors_(ReadNames(database, "Vendor", "VendorID", "VendorName")),
      vendorItems_(ReadNames(database, "VendItem", "VItemID", "VItemDescription")),
      receipts_(database, "IReceipt") {
  using enum plat::TReportAlignment;
  // Makes a column function for a named field. The field is looked up in the query when the column
  // is printed, not here, where the query has not been opened by Select yet. Only the pointer to
  // the name is kept, so pass string literals.
  auto quantity = [this](const char* field) { return [this, field] { return Quantity(query_->FieldByName(field)->AsFloat()); }; };
  AddColumn("Order no.", 0, 64, [this] { return Text("PurchaseOrderNo"); }, true);
  AddColumn("Vendor", 68, 120, NameOf(vendors_, "VendorID"), true);
  AddColumn(
      "Item", 192, 140,
      [this] {
        const std::string own = Text("ItemOvDesc");
        // The line's own description goes before the vendor item's. An item number not in the map
        // yields an empty text, since the map's operator[] adds an empty entry for it.
        return !own.empty() ? own : vendorItems_[query_->FieldByName("VItemID")->AsInteger()];
      },
      false);
  AddColumn("Req. Receipt", 336, 88, [this] { return Date("RequestedReceiptDate"); }, true);
  AddColumn("Status", 428, 78, [this] { return PurchaseOrderStatusText(Field("OrderStatus")->AsInteger()); }, true);
  AddColumn(
      "On B/O", 510, 60,
      [this] {
        const double backorder = QtyOnBackorder();
        // No back order prints as a blank, not as a zero.
        return backorder > 0.0000001 ? Quantity(backorder) : std::string();
      },
      false, Right);
  AddColumn("Ordered", 574, 68, quantity("QtyOrdered"), false, Right);
  AddColumn("Received", 646, 69, quantity("QtyReceived"), false, Right);
}

// Reads the query's current row, so the query must be open and on a line. The rule is asked twice:
// first as if a receipt were posted, which gives the largest possible answer, and then with the
// order's real state.
double TrptPurchaseOrderDetail::QtyOnBackorder() {
  plat::TDataSet& row = *query_;
  TPOLineFacts line;
  line.NumberOfReceipts = row.FieldByName("NumberOfReceipts")->AsInteger();
  line.OrderStatus = row.FieldByName("OrderStatus")->AsInteger();
  line.Completed = row.FieldByName("Completed")->AsBoolean();
  line.QtyOrdered = row.FieldByName("QtyOrdered")->AsFloat();
  line.QtyReceived = row.FieldByName("QtyReceived")->AsFloat();
  // The posted-receipt lookup only for a line that would otherwise be short.
  if (POQtyOnBackorder(line, true) <= 0)
    return 0;
  return POQtyOnBackorder(line, receipts_.Posted(row.FieldByName("OrderID")->AsInteger()));
}

void TrptPurchaseOrderDetail::Select(const TPOReportSelection& selection) {
  std::string from = "FROM POrder O INNER JOIN POrdDet D ON O.OrderID = D.OrderID";
  // Joined only when an item is chosen, as the condition then needs VI. Joined without need, the
  // inner join would drop lines that have no matching vendor item.
  if (selection.ItemID > 0)
    from += std::string(" ") + kPOItemJoin;
  OpenOrders({"SELECT O.OrderID, O.PurchaseOrderNo, O.OrderDate, O.RequestedReceiptDate, O.VendorID, O.OrderStatus, "
              "O.NumberOfReceipts, D.Seq, D.QtyOrdered, D.QtyReceived, D.Completed, D.VItemID, D.ItemOvDesc",
              from,
              PurchaseOrderConditions(selection, "(VI.ItemID = " + std::to_string(selection.ItemID) + ")",
                                      lblSelection),
              "ORDER BY O.PurchaseOrderNo, D.Seq"});
}

TAvailableRun QuantityAvailableRun(const kestro::TKESTRODatabase& database, const TAvailableChoice& choice) {
  auto form = std::make_unique<TrptQuantityAvailable>(database);
  TrptQuantityAvailable* made = form.get();
  // Moving the unique_ptr leaves the report at the same address, so the raw pointer stays good as
  // long as the form lives. The choice is captured by copy because the function runs after this
  // call has returned. The old selection text is cleared first, and the items are opened last,
  // once all choices are set.
  return {std::move(form), [made, choice] {
            made->lblSelection.clear();
            if (choice.ItemTypeID > 0)
              made->SelectItemType(choice.ItemTypeID, choice.TypeName);
            if (choice.ItemID > 0)
              made->SelectItem(choice.ItemID, choice.ItemText);
            made->SelectBelowMinimum(choice.BelowMinimum);
            made->OpenItems();
          }};
}

namespace {

const char* const kPOReportNames[] = {"Purchase Order Status", "Purchase Order Detail", "Quantity Available (MRP)"};
// The values index kPOReportNames and are the report numbers that OptionsOf and MakeReport compare
// with, so names and values must change together.
enum { poStatusReport, poDetailReport, poAvailableReport };

}  // namespace

TfrmPOReports::TfrmPOReports(TfrmQV7& main)
    : TOrderReportsWizard(main, "Purchase Order Reports", {std::begin(kPOReportNames), std::end(kPOReportNames)},
                          {"Work Sheet", "On Order", "Completed", "Cancelled"},
                          {"Vendor", "VendorID", "VendorName", "Vendor:", "cboVendor"}) {
  // Called from this constructor's body, where virtual calls already reach this class's overrides;
  // from the base constructor they would not.
  FinishWizard();
}

std::vector<TOrderOption> TfrmPOReports::OptionsOf(int report) const {
  using enum TOrderOption;
  if (report == poAvailableReport)
    return {ItemType, Item, BelowMinimum};
  return {Status, Party, Item};
}

// The names are taken only with a chosen ID, so whatever a box shows while nothing is chosen does
// not get into the selection line.
TPOReportSelection TfrmPOReports::Selection() const {
  TPOReportSelection selection;
  selection.Status = Status();
  selection.VendorID = ChosenReportID(cboParty());
  selection.ItemID = ChosenReportID(cboItem());
  if (selection.VendorID > 0)
    selection.VendorName = plat::FromQString(cboParty()->currentText());
  if (selection.ItemID > 0)
    selection.ItemText = plat::FromQString(cboItem()->currentText());
  return selection;
}

TReportWizard::TWizardRun TfrmPOReports::MakeReport(int report) {
  // The choices are read once, here, so a later change in the boxes does not reach a report
  // already made.
  const TPOReportSelection selection = Selection();
  if (report == poStatusReport) {
    auto form = std::make_unique<TrptPurchaseOrderStatus>(main_.Database());
    TrptPurchaseOrderStatus* made = form.get();
    return {std::move(form), [made, selection] { made->Select(selection); }};
  }
  if (report == poDetailReport) {
    auto form = std::make_unique<TrptPurchaseOrderDetail>(main_.Database());
    TrptPurchaseOrderDetail* made = form.get();
    return {std::move(form), [made, selection] { made->Select(selection); }};
  }
  return AvailableRun();
}

}  // namespace qv7

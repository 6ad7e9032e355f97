/*
 * Holds the row-level and value-level rules of purchase orders: drawing numbers from a counter
 * table, working out back orders, building filter and print text, and checking, reading, restoring
 * or deleting order lines. Nothing is kept between calls; the database, data set or plain values
 * come in as arguments. A snapshot of lines is read and written back through one column list and
 * the slot function that matches it, so both directions cover the same fields. The vendor item
 * check reads its lines through that same reader.
 */
#include "app/purchase_orders/PurchaseOrderRecord.h"

#include <cmath>

#include "app/ledger/EntrySupport.h"
#include "app/payables/PayablesListSupport.h"
#include "app/sales_orders/SalesOrderRecord.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROTable.h"
#include "engine/library/text/NumberText.h"
#include "platform/data/DataSet.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/Field.h"

namespace qv7 {

namespace {

// The stored columns of an order line, in the order a restore writes them.
const char* const kPOLineValues[] = {"VItemID", "ItemOvDesc", "QtyOrdered", "QtyReceived", "UnitCost", "Completed"};

// The slots must stand in the order of kPOLineValues, since a column name and its slot are paired
// by index alone: index 2 is QtyOrdered in both. The index is not checked, and the pointer is good
// only as long as the line it points into.
plat::Variant* POLineSlots(TPOrdDetRecord& line, std::size_t i) {
  plat::Variant* poSlots[] = {&line.VItemID,     &line.ItemOvDesc, &line.QtyOrdered,
                              &line.QtyReceived, &line.UnitCost,   &line.Completed};
  return poSlots[i];
}

}  // namespace

std::string PurchaseOrderStatusText(int status) {
  static const char* const texts[] = {"Work Sheet", "On Order", "Completed", "Cancelled"};
  // Codes count from 1 and the array from 0, so 2 picks texts[1], "On Order". The range test has
  // to come first.
  return status >= 1 && status <= 4 ? texts[status - 1] : "";
}

TPOrderNumbers TakePurchaseOrderNumbers(const kestro::TKESTRODatabase& database) {
  TPOrderNumbers numbers;
  TakeFromCounter(database, "ItemCtl", [&](plat::TDataSet& counter) {
    plat::TField* id = counter.FieldByName("NextPurchaseOrderID");
    plat::TField* number = counter.FieldByName("NextPurchaseOrderNo");
    // The counter holds the next value to hand out, so a fresh counter at 0 gives 1 and leaves 2.
    numbers.OrderID = id->AsInteger() == 0 ? 1 : id->AsInteger();
    id->SetAsInteger(numbers.OrderID + 1);
    std::int32_t next = number->AsInteger();
    // Both bounds are themselves handed out: a stored 10000000 is still used and leaves 10000001,
    // which sends the next call back to 10001.
    if (next < 10001 || next > 10000000)
      next = 10001;
    numbers.PurchaseOrderNo = std::to_string(next);
    number->SetAsInteger(next + 1);
  });
  return numbers;
}

double POQtyOnBackorder(const TPOLineFacts& line, bool hasPostedReceipt) {
  if (line.NumberOfReceipts < 1 || line.OrderStatus != osOnOrder || line.Completed)
    return 0;
  // Halves to even, as the platform's rounding of a display value does.
  const double left = std::nearbyint((line.QtyOrdered - line.QtyReceived) * 100.0) / 100.0;
  // Ordered 10 and received 7.5 leaves 2.5; a difference of 0.125 becomes 0.12. A line received in
  // excess goes negative and ends here as 0.
  if (left <= 0.0000001 || !hasPostedReceipt)
    return 0;
  return left;
}

bool OrderHasPostedReceipt(const kestro::TKESTRODatabase& database, std::int32_t orderID) {
  auto receipts = LedgerTable(database, "tblIReceiptPosted", "IReceipt.DAT");
  receipts->SetIndexName("OrderID");
  receipts->SetReadOnly(true);
  receipts->Open();
  // Equal bounds narrow the table to this order's rows. They are matched against the OrderID index
  // chosen above, so another index would give the range another meaning.
  receipts->SetRange({plat::Variant(orderID)}, {plat::Variant(orderID)});
  for (receipts->First(); !receipts->Eof(); receipts->Next())
    if (receipts->FieldByName("Posted")->AsBoolean())
      return true;
  return false;
}

TPOrderFilter PurchaseOrderFilter(std::int32_t vendorID, std::int32_t warehouseID, bool outstanding,
                                  bool workSheets, bool filterMark) {
  // Outstanding wins when both marks are set. Without the filter mark this status is the whole
  // filter, and with neither status the list stays unfiltered.
  const char* status = outstanding ? "OrderStatus = 2" : workSheets ? "OrderStatus = 1" : nullptr;
  if (!filterMark)
    return status ? TPOrderFilter{status, true} : TPOrderFilter{};
  std::vector<std::string> parts;
  if (vendorID != 0)
    parts.push_back("(VendorID = " + std::to_string(vendorID) + ")");
  if (warehouseID != 0)
    parts.push_back("(WarehouseID = " + std::to_string(warehouseID) + ")");
  std::string text = JoinFilterParts(parts);
  if (status)
    text += std::string(" AND (") + status + ")";
  return {text, true};
}

std::string OtherVendorItemMessage(const std::string& vItemNo) {
  return "Vendor Item '" + vItemNo + "' is not supplied by this vendor...\rMake changes or press Esc to undo";
}

// Works on the stored lines, so edits not yet posted are not seen. Locate moves vendItems, which
// is left on the last item found.
void CheckOrderVendorItems(const kestro::TKESTRODatabase& database, plat::TDataSet& vendItems, std::int32_t orderID,
                           std::int32_t vendorID) {
  for (const TPOrdDetRecord& line : StoredPOrdDetLines(database, orderID)) {
    if (line.VItemID.IsNullOrEmpty() || !vendItems.Locate("VItemID", line.VItemID, {}))
      continue;
    if (vendItems.FieldByName("VendorID")->AsInteger() != vendorID)
      throw plat::Exception(OtherVendorItemMessage(vendItems.FieldByName("VItemNo")->AsString()));
  }
}

// A discount of 2, 10 discount days and 30 net days give "Terms: 2% 10   Net 30". Without a
// positive discount the discount part is left out, and empty or zero net days read "Payable on
// Receipt".
std::string PurchaseTerms(const plat::Variant& discPC, const plat::Variant& discDays, const plat::Variant& netDays) {
  std::string terms = "Terms: ";
  if (!discPC.IsNullOrEmpty() && discPC.AsDouble() > 0) {
    terms += kestro::FloatToStrGeneral(discPC.AsDouble(), '.') + "% ";
    terms += discDays.IsNullOrEmpty() ? std::string("0") : std::to_string(discDays.AsInteger());
    terms += "   ";
  }
  const int net = netDays.IsNullOrEmpty() ? 0 : netDays.AsInteger();
  terms += net != 0 ? "Net " + std::to_string(net) : std::string("Payable on Receipt");
  return terms.substr(0, 60);
}

std::array<std::string, 3> VendorAddressBlock(const plat::TDataSet& vendor) {
  auto text = [&](const char* field) { return vendor.FieldByName(field)->AsString(); };
  std::string city = text("City");
  if (!text("StateProv").empty())
    city += ", " + text("StateProv");
  if (!text("ZipCode").empty())
    city += "     " + text("ZipCode");
  std::array<std::string, 3> block;
  if (!text("AddressLine2").empty())
    block = {text("AddressLine2"), city, text("Country")};
  else
    block = {city, text("Country"), std::string()};
  // The cut to 35 comes after the city line is joined, so an overlong line loses its end.
  for (std::string& line : block)
    line = line.substr(0, 35);
  return block;
}

TPOrdDetRecords ReadPOrdDetLines(plat::TDataSet& lines) {
  TPOrdDetRecords records;
  EachRowInPlace(lines, [&] {
    // The reference is good only until the next emplace_back, so it is taken afresh for each row.
    TPOrdDetRecord& record = records.emplace_back();
    record.Seq = lines.FieldByName("Seq")->AsInteger();
    record.OrderID = lines.FieldByName("OrderID")->AsInteger();
    for (std::size_t i = 0; i < std::size(kPOLineValues); ++i)
      *POLineSlots(record, i) = lines.FieldByName(kPOLineValues[i])->AsVariant();
  });
  return records;
}

TPOrdDetRecords StoredPOrdDetLines(const kestro::TKESTRODatabase& database, std::int32_t id) {
  return ReadPOrdDetLines(*OpenOrderLinesOf(database, "POrdDet", id));
}

void RestorePOrdDetLines(kestro::TKESTRODatabase& database, std::int32_t id, const TPOrdDetRecords& snapshot) {
  RestoreOrderLinesOf(database, "POrdDet", id, snapshot.size(), [&](plat::TDataSet& row, std::size_t i) {
    // A copy, because POLineSlots needs a line it may change. The OrderID written below comes from
    // the snapshot and not from id, so the snapshot must belong to the same order.
    TPOrdDetRecord line = snapshot[i];
    if (line.Seq == 0)
      return false;
    row.FieldByName("OrderID")->SetAsInteger(line.OrderID);
    row.FieldByName("Seq")->SetAsInteger(line.Seq);
    for (std::size_t value = 0; value < std::size(kPOLineValues); ++value)
      row.FieldByName(kPOLineValues[value])->SetAsVariant(*POLineSlots(line, value));
    return true;
  });
}

bool DeletePurchaseOrder(kestro::TKESTRODatabase& database, std::int32_t id) {
  return DeleteOrderWithLines(database, {"POrder", "POrdDet", "PurchaseOrderNo", "NumberOfReceipts",
                                         "Receipt(s) exist for this order"},
                              id);
}

}  // namespace qv7

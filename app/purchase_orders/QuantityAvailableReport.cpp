/*
 * Builds the report's two SQL texts, turns each order row into a signed quantity and lays out
 * bands that carry a running balance down the page. The constructor prepares queries, tables and
 * bands; the caller then makes its selections, which edit the main query's text, and calls
 * OpenItems before the layout walks qryItem_. ItemHeading sets the starting balance of each item,
 * and each detail row adds its RowQuantity before its labels are read, so the bands must run in
 * data order. Stock balances and posted orders are read once per opening and dropped at the next.
 */
#include "app/purchase_orders/QuantityAvailableReport.h"

#include <cmath>

#include "app/ledger/DocumentWindow.h"
#include "app/ledger/EntrySupport.h"
#include "app/ledger/ReportSupport.h"
#include "app/receivables/DocumentLookUps.h"
#include "app/shell/main/LookUpsData.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROParams.h"
#include "engine/components/KESTROTable.h"
#include "engine/query/KESTROQuery.h"
#include "platform/data/Field.h"
#include "platform/data/FormatSettings.h"

namespace qv7 {

namespace {

// Halves to even, as the report's two-decimal rounding does.
double QAEven2(double value) { return std::nearbyint(value * 100.0) / 100.0; }

// The five order kinds of one item, in the report's row order.
std::vector<std::string> QuantityAvailableOrderLines() {
  // The columns are matched by position across the UNION and take their names from the first
  // SELECT, so QtyUsed is read as QtyOrdered and the unnamed CAST(false As Boolean) as Completed.
  // Each branch has its own parameter, ItemID1 to ItemID5, all set to the same item by
  // ItemHeading. The inner join to VendItem is needed because a purchase order line holds a vendor
  // item, whose QtyPerVItem turns it into stock units: 3 ordered at 12 each count as 36.
  return {"SELECT 'SO' OrderType,",
          "SOD.OrderID, SOD.QtyOrdered, SOD.QtyShipped, SOD.Completed,",
          "SO.OrderNo, SO.OrderStatus, SO.RequestedShipDate RequestedDate, SO.CustomerID CustVendID",
          "FROM SOrdDet SOD",
          "INNER JOIN SOrder SO ON SOD.OrderID = SO.OrderID",
          "WHERE (SO.OrderStatus =2) AND (SOD.ItemID = :ItemID1)",
          "UNION ALL",
          "SELECT 'PO' OrderType,",
          "POD.OrderID, POD.QtyOrdered*VI.QtyPerVItem QtyOrdered, POD.QtyReceived*VI.QtyPerVItem QtyShipped, "
          "POD.Completed,",
          "PO.PurchaseOrderNo OrderNo, PO.OrderStatus, PO.RequestedReceiptDate RequestedDate, PO.VendorID CustVendID",
          "FROM POrdDet POD",
          "INNER JOIN POrder PO ON POD.OrderID = PO.OrderID",
          "INNER JOIN VendItem VI ON POD.VItemID = VI.VItemID",
          "WHERE (PO.OrderStatus =2) AND (VI.ItemID = :ItemID2)",
          "UNION ALL",
          "SELECT 'MO' OrderType,",
          "MO.OrderID, MO.QtyOrdered, MO.QtyReceived QtyShipped, CAST(false As Boolean),",
          "MO.MfgOrderNo OrderNo, MO.OrderStatus, MO.RequestedReceiptDate RequestedDate, CAST(0 As Integer) CustVendID",
          "FROM MOrder MO",
          "WHERE (MO.OrderStatus =2) AND (MO.ItemID = :ItemID3)",
          "UNION ALL",
          "SELECT 'MM' OrderType,",
          "MOM.OrderID, MOM.QtyOrdered, MOM.WastePC QtyShipped, CAST(false As Boolean),",
          "MO.MfgOrderNo OrderNo, MO.OrderStatus, MO.RequestedReceiptDate RequestedDate, CAST(0 As Integer) CustVendID",
          "FROM MOrdMtl MOM",
          "INNER JOIN MOrder MO ON MOM.OrderID = MO.OrderID",
          "WHERE (MO.OrderStatus =2) AND (MOM.MaterialItemID = :ItemID4)",
          "UNION ALL",
          "SELECT 'MA' OrderType,",
          "MR.OrderID, MRM.QtyUsed, CAST(0 As Float) QtyShipped, CAST(false As Boolean),",
          "MO.MfgOrderNo OrderNo, MO.OrderStatus, MO.RequestedReceiptDate RequestedDate, CAST(0 As Integer) CustVendID",
          "FROM MRecMtl MRM",
          "INNER JOIN MReceipt MR ON MRM.ReceiptID = MR.ReceiptID",
          "INNER JOIN MOrder MO ON MR.OrderID = MO.OrderID",
          "WHERE (MO.OrderStatus =2) AND (MRM.MaterialItemID = :ItemID5)",
          "ORDER BY RequestedDate, OrderType, OrderNo"};
}

// Shared by all six SELECTs, so that their leading columns stay in step for the UNION; the mark is
// replaced by the branch's order kind.
const char* const kQAItemColumns =
    "SELECT '%s' OrderType, I.ItemID, I.ItemNo, I.ItemDescription, I.ItemTypeID, I.Backorderable, I.MinimumQty,";

}  // namespace

std::vector<std::string> QuantityAvailableLines() {
  auto head = [](const char* kind) {
    std::string line = kQAItemColumns;
    line.replace(line.find("%s"), 2, kind);
    return line;
  };
  // The first branch gives every stocked item a row of its own, so an item without open orders
  // still gets its heading.
  return {head("IT"),
          "CAST(0 As Integer) OrderID, CAST(0 As Float) QtyOrdered, CAST(0 As Float) QtyShipped, CAST(false As "
          "Boolean) Completed,",
          "CAST('' As Char(10)) OrderNo, CAST(0 As SmallInt) OrderStatus, CAST('00/00/00' AS Date) RequestedDate, "
          "CAST(0 As Integer) CustVendID,",
          "T.TypeName, T.Inventory",
          "FROM Item I",
          "LEFT OUTER JOIN ItemType T ON I.ItemTypeID = T.ItemTypeID",
          "WHERE (T.Inventory = true)",
          "UNION ALL",
          head("SO"),
          "SOD.OrderID, SOD.QtyOrdered, SOD.QtyShipped, SOD.Completed,",
          "SO.OrderNo, SO.OrderStatus, SO.RequestedShipDate RequestedDate, SO.CustomerID CustVendID,",
          "T.TypeName, T.Inventory",
          "FROM SOrdDet SOD",
          "LEFT OUTER JOIN Item I ON SOD.ItemID = I.ItemID",
          "LEFT OUTER JOIN SOrder SO ON SOD.OrderID = SO.OrderID",
          "LEFT OUTER JOIN ItemType T ON I.ItemTypeID = T.ItemTypeID",
          "WHERE (SO.OrderStatus =2) AND (T.Inventory = true)",
          "UNION ALL",
          head("PO"),
          "POD.OrderID, POD.QtyOrdered*VI.QtyPerVItem QtyOrdered, POD.QtyReceived*VI.QtyPerVItem QtyShipped, "
          "POD.Completed,",
          "PO.PurchaseOrderNo OrderNo, PO.OrderStatus, PO.RequestedReceiptDate RequestedDate, PO.VendorID CustVendID,",
          "T.TypeName, T.Inventory",
          "FROM POrdDet POD",
          "LEFT OUTER JOIN POrder PO ON POD.OrderID = PO.OrderID",
          "LEFT OUTER JOIN VendItem VI ON POD.VItemID = VI.VItemID",
          "LEFT OUTER JOIN Item I ON VI.ItemID = I.ItemID",
          "LEFT OUTER JOIN ItemType T ON I.ItemTypeID = T.ItemTypeID",
          "WHERE (PO.OrderStatus =2) AND (T.Inventory = true)",
          "UNION ALL",
          head("MO"),
          "MO.OrderID, MO.QtyOrdered, MO.QtyReceived QtyShipped, CAST(false As Boolean),",
          "MO.MfgOrderNo OrderNo, MO.OrderStatus, MO.RequestedReceiptDate RequestedDate, CAST(0 As Integer) CustVendID,",
          "T.TypeName, T.Inventory",
          "FROM MOrder MO",
          "LEFT OUTER JOIN Item I ON MO.ItemID = I.ItemID",
          "LEFT OUTER JOIN ItemType T ON I.ItemTypeID = T.ItemTypeID",
          "WHERE (MO.OrderStatus =2) AND (T.Inventory = true)",
          "UNION ALL",
          head("MM"),
          "MOM.OrderID, MOM.QtyOrdered, MOM.WastePC QtyShipped, CAST(false As Boolean),",
          "MO.MfgOrderNo OrderNo, MO.OrderStatus, MO.RequestedReceiptDate RequestedDate, CAST(0 As Integer) CustVendID,",
          "T.TypeName, T.Inventory",
          "FROM MOrdMtl MOM",
          "LEFT OUTER JOIN Item I ON MOM.MaterialItemID = I.ItemID",
          "LEFT OUTER JOIN MOrder MO ON MOM.OrderID = MO.OrderID",
          "LEFT OUTER JOIN ItemType T ON I.ItemTypeID = T.ItemTypeID",
          "WHERE (MO.OrderStatus =2) AND (T.Inventory = true)",
          "UNION ALL",
          head("MA"),
          "MR.OrderID, MRM.QtyUsed, CAST(0 As Float) QtyShipped, CAST(false As Boolean),",
          "MO.MfgOrderNo OrderNo, MO.OrderStatus, MO.RequestedReceiptDate RequestedDate, CAST(0 As Integer) CustVendID,",
          "T.TypeName, T.Inventory",
          "FROM MRecMtl MRM",
          "LEFT OUTER JOIN Item I ON MRM.MaterialItemID = I.ItemID",
          "LEFT OUTER JOIN MReceipt MR ON MRM.ReceiptID = MR.ReceiptID",
          "LEFT OUTER JOIN MOrder MO ON MR.OrderID = MO.OrderID",
          "LEFT OUTER JOIN ItemType T ON I.ItemTypeID = T.ItemTypeID",
          "WHERE (MO.OrderStatus =2) AND (T.Inventory = true)",
          "ORDER BY T.TypeName, I.ItemNo, RequestedDate, OrderType, OrderNo"};
}

std::string QuantityAvailableText(const char* format, double value) {
  // Zero, fractions, NaN and values from 1e15 up go to the general formatter; the bound also keeps
  // the cast to 64 bits in range. A whole number needs none of the optional decimals, so with a
  // comma as separator -1234567 becomes "-1,234,567" directly.
  if (value != 0 && value == std::trunc(value) && std::fabs(value) < 1e15) {
    std::string text = value < 0 ? "-" : "";
    AppendGroupedDigits(text, static_cast<std::uint64_t>(std::fabs(value)),
                        plat::UserFormatSettings().ThousandSeparator);
    return text;
  }
  return plat::FormatFloat(format, value, plat::UserFormatSettings());
}

double AvailableQuantity(const TAvailableRow& row) {
  const std::string& kind = row.OrderType;
  // Shipping or receiving more than was ordered leaves 0 rather than a quantity of the opposite
  // sign: 10 ordered and 12 shipped give 0, not -2.
  const double left = std::max(0.0, row.QtyOrdered - row.QtyShipped);
  if (kind == "SO") {
    // Until a shipment of the order is posted the whole line counts, whatever QtyShipped says.
    // With 10 ordered and 4 shipped the result is -10 before posting and -6 after it, the latter
    // only if the line is not completed and both item and customer allow back orders.
    if (!row.Posted)
      return -row.QtyOrdered;
    if (row.Completed || !row.Backorderable || !row.AllowBackorders)
      return 0;
    return -left;
  }
  // The same 10 ordered with 4 received bring 10 before a posted receipt, 6 after it, and 0 once
  // the line is completed.
  if (kind == "PO")
    return !row.Posted ? row.QtyOrdered : row.Completed ? 0 : left;
  if (kind == "MO")
    return left;
  if (kind == "MM") {
    // QtyShipped holds a waste percentage here, so the need is scaled up to what must be issued:
    // 90 at 10 percent waste is 90 / 0.9, a change of -100. At 100 percent nothing would be kept,
    // and the test avoids dividing by zero.
    const double kept = 1 - row.QtyShipped / 100;
    return kept == 0 ? 0 : -QAEven2(row.QtyOrdered / kept);
  }
  // The rounding sends a tie to the even digit: 0.125 gives 0.12.
  if (kind == "MA")
    return QAEven2(row.QtyOrdered);
  return 0;
}

TrptQuantityAvailable::TrptQuantityAvailable(const kestro::TKESTRODatabase& database) {
  if (dmLookUps)
    for (kestro::TKESTROTable* table : {dmLookUps->tblCustomer, dmLookUps->tblVendor})
      OpenLookUp(table);
  qryItem_ = DatabaseQuery(database, QuantityAvailableLines());
  qryOrders_ = DatabaseQuery(database, QuantityAvailableOrderLines());
  // Each opening is a new run: its fields and what the run read are new.
  qryItem_->AfterOpen = [this](plat::TDataSet&) {
    // Only the flags are reset; the map and sets are cleared by ItemHeading and OrderPosted when
    // they next fill them.
    fieldsFound_ = false;
    balancesRead_ = postedRead_[0] = postedRead_[1] = false;
  };
  balances_ = LedgerTable(database, "tblIBalance", "IBalance.DAT");
  balances_->SetIndexName("ItemID");
  shipments_ = LedgerTable(database, "tblShipment", "Shipment.DAT");
  receipts_ = LedgerTable(database, "tblIReceipt", "IReceipt.DAT");
  for (kestro::TKESTROTable* table : {shipments_.get(), receipts_.get()})
    table->SetIndexName("OrderID");
  // These tables stay open for the report's whole life, since the first heading or order row after
  // each opening of the query scans them again.
  for (kestro::TKESTROTable* table : {balances_.get(), shipments_.get(), receipts_.get()}) {
    table->SetReadOnly(true);
    table->Open();
  }
  DataSet = qryItem_.get();
  UsePrinterPaper(*this);
  AddTitleBand(*this, "Quantity Available");
  // The text is fetched when the band prints, so selections made after construction still show.
  ComputedLabel(TitleBand, 0, 24, 500, [this] { return lblSelection; });
  TitleBand.Height = 44;
  HasColumnHeader = true;
  ColumnHeader.Height = 20;
  // The bands below repeat these positions and widths, so a column has to be moved in both places.
  // The "***" mark at 728 has no heading.
  const struct {
    const char* Caption;
    double Left, Width;
  } headings[] = {{"Item no.", 0, 80},   {"Description", 85, 170},          {"Minimum", 260, 55},
                  {"Date", 320, 55},     {"Order no.", 380, 60},            {"Customer or Vendor", 445, 130},
                  {"Quantity", 580, 70}, {"Balance", 655, 70}};
  for (const auto& heading : headings)
    ColumnHeader.Add<plat::TReportLabel>(heading.Left, 2, heading.Width, 16, heading.Caption)->Font.Bold = true;

  // Takes a member pointer instead of a field, so the field is fetched through Fields() at print
  // time and a reopened query cannot leave a label with an old one.
  auto text = [this](plat::TField* TItemFields::* field) { return (Fields().*field)->AsString(); };
  plat::TReportGroup& types = AddGroup("ItemType");
  types.FieldName = "ItemTypeID";
  types.Header.Height = 20;
  ComputedLabel(types.Header, 0, 2, 300, [text] { return text(&TItemFields::TypeName); })->Font.Bold = true;
  types.Footer.Height = 6;

  using enum plat::TReportAlignment;
  // The groups break on the IDs while the query sorts by TypeName and ItemNo; a sort that
  // scattered an item's rows would repeat its heading and restart its balance.
  plat::TReportGroup& items = AddGroup("Item");
  items.FieldName = "ItemID";
  items.Header.Height = 18;
  // ItemHeading has to run before the labels of this band and before the item's rows, as both use
  // the balance, minimum and selection it sets. For an item left out, the heading, the rows and
  // the footer all stay unprinted.
  items.Header.BeforePrint = [this](plat::TReportBand&, bool& print) {
    ItemHeading();
    print = selected_;
  };
  // The heading compares the starting balance, a detail row the balance after that row. A balance
  // equal to the minimum gets no mark.
  auto belowMinimum = [this] { return minimum_ > balance_ ? std::string("***") : std::string(); };
  ComputedLabel(items.Header, 0, 0, 80, [text] { return text(&TItemFields::ItemNo); });
  ComputedLabel(items.Header, 85, 0, 170, [text] { return text(&TItemFields::ItemDescription); });
  ComputedLabel(
      items.Header, 260, 0, 55,
      [this] { return QuantityAvailableText("#,###,##0.##", Fields().MinimumQty->AsFloat()); }, Right);
  items.Header.Add<plat::TReportLabel>(445, 0, 130, 16, "Current Balance:");
  ComputedLabel(
      items.Header, 655, 0, 70, [this] { return QuantityAvailableText("#,###,##0.####;-#,###,##0.####", balance_); },
      Right);
  ComputedLabel(items.Header, 728, 0, 24, belowMinimum);
  items.Footer.Height = 8;
  items.Footer.Add<plat::TReportShape>(580, 3, 145, 1)->Shape = plat::TReportShape::HorizontalLine;
  items.Footer.BeforePrint = [this](plat::TReportBand&, bool& print) { print = printedRows_ > 0; };

  // Shared by the band's handler and its quantity label, which both outlive the constructor; a
  // plain local captured by reference would be gone by then.
  auto rowQuantity = std::make_shared<double>(0);
  Detail.Height = 16;
  Detail.BeforePrint = [this, rowQuantity](plat::TReportBand&, bool& print) {
    print = false;
    if (!selected_)
      return;
    rowOrderNo_ = Fields().OrderNo->AsString();
    if (rowOrderNo_.empty())
      return;
    rowKind_ = Fields().OrderType->AsString();
    // Only a sales line asks whether its item may go on back order.
    *rowQuantity = RowQuantity(Fields(), rowKind_, rowKind_ == "SO" && Fields().Backorderable->AsBoolean());
    // Rows that change nothing, such as a completed line of a posted order, are left out and do
    // not count for the footer.
    if (*rowQuantity == 0)
      return;
    // Added before the labels are read, so the Balance column includes the row itself: 50 in stock
    // and a sale of 20 print 30. The handler must therefore run just once for each row.
    balance_ += *rowQuantity;
    ++printedRows_;
    print = true;
  };
  ComputedLabel(Detail, 320, 0, 55, [this] {
    const plat::TField* date = Fields().RequestedDate;
    return date->IsNull() ? std::string() : dates_.Text(date->AsDateTime());
  });
  ComputedLabel(Detail, 380, 0, 60, [this] { return rowOrderNo_; });
  ComputedLabel(Detail, 445, 0, 130, [this] {
    const std::string& kind = rowKind_;
    if (kind == "SO")
      return LookUpText(dmLookUps ? dmLookUps->tblCustomer : nullptr, "CustomerID", Fields().CustVendID->AsVariant(),
                        "CustomerName");
    if (kind == "PO")
      return LookUpText(dmLookUps ? dmLookUps->tblVendor : nullptr, "VendorID", Fields().CustVendID->AsVariant(),
                        "VendorName");
    // What remains here is "MO", "MM" or "MA"; an "IT" row has quantity 0 and was dropped before
    // printing.
    return std::string(kind == "MO" ? "Manufacturing (product)" : kind == "MM" ? "Manufacturing (usage)"
                                                                              : "Manufacturing (WIP)");
  });
  ComputedLabel(
      Detail, 580, 0, 70, [rowQuantity] { return QuantityAvailableText("#,###,##0.####", *rowQuantity); }, Right);
  ComputedLabel(
      Detail, 655, 0, 70, [this] { return QuantityAvailableText("#,###,##0.####", balance_); }, Right);
  ComputedLabel(Detail, 728, 0, 24, belowMinimum);
  AddPageFooter(*this, 728);
}

TrptQuantityAvailable::~TrptQuantityAvailable() {
  qryItem_->Close();
  qryOrders_->Close();
  for (kestro::TKESTROTable* table : {balances_.get(), shipments_.get(), receipts_.get()})
    table->Close();
}

// Appends to the current text, so successive conditions add up and all of them hold. All six
// branches must get the condition, or order rows of other items would remain in the result. Call
// it before OpenItems; at() throws if the query has fewer lines than the positions expect.
void TrptQuantityAvailable::PatchWhere(const std::string& condition) {
  std::vector<std::string> sql = qryItem_->SQL();
  for (int line : kQuantityAvailableWhereLines)
    sql.at(line) += condition;
  qryItem_->SetSQL(sql);
}

void TrptQuantityAvailable::AddSelection(const std::string& text) {
  lblSelection = lblSelection.empty() ? text : lblSelection + "     " + text;
}

// Sets the selection line anew instead of adding to it, so it belongs before SelectItem and
// SelectBelowMinimum, whose texts it would otherwise wipe while their effects stayed.
void TrptQuantityAvailable::SelectItemType(std::int32_t typeID, const std::string& typeName) {
  lblSelection = "Type: " + typeName;
  PatchWhere(" AND (I.ItemTypeID = " + std::to_string(typeID) + ")");
}

// Just the number enters the SQL; the item's text goes to the selection line alone, so quotes in
// it do not matter.
void TrptQuantityAvailable::SelectItem(std::int32_t itemID, const std::string& itemText) {
  AddSelection("Item: " + itemText);
  PatchWhere(" AND (I.ItemID = " + std::to_string(itemID) + ")");
}

// Leaves the SQL as it is, because the projection depends on the order of the rows; ItemHeading
// judges each item instead.
void TrptQuantityAvailable::SelectBelowMinimum(bool below) {
  BelowMinimum = below;
  if (below)
    AddSelection("Below Minimum");
}

// Closing first makes Open a true reopening, whose AfterOpen handler discards the previous run's
// fields, balances and postings.
void TrptQuantityAvailable::OpenItems() {
  qryItem_->Close();
  qryItem_->Open();
}

const TrptQuantityAvailable::TItemFields& TrptQuantityAvailable::Fields() {
  if (!fieldsFound_) {
    plat::TDataSet& q = *qryItem_;
    // Filled by position, so the names must follow the declaration order in TItemFields. All
    // members have the same type, and a swapped pair would still compile.
    fields_ = {q.FieldByName("OrderType"),  q.FieldByName("ItemID"),        q.FieldByName("ItemNo"),
               q.FieldByName("ItemDescription"), q.FieldByName("Backorderable"), q.FieldByName("MinimumQty"),
               q.FieldByName("OrderID"),    q.FieldByName("QtyOrdered"),    q.FieldByName("QtyShipped"),
               q.FieldByName("Completed"),  q.FieldByName("OrderNo"),       q.FieldByName("RequestedDate"),
               q.FieldByName("CustVendID"), q.FieldByName("TypeName")};
    fieldsFound_ = true;
  }
  return fields_;
}

// One posted document is enough: an order with a posted and an unposted shipment counts as posted.
// Any type other than "SO" is looked up among the receipts, so callers ask only for "SO" and "PO".
bool TrptQuantityAvailable::OrderPosted(const std::string& type, std::int32_t orderID) {
  const int sale = type == "SO" ? 1 : 0;
  std::unordered_set<std::int32_t>& posted = postedOrders_[sale];
  if (!postedRead_[sale]) {
    posted.clear();
    kestro::TKESTROTable& rows = sale ? *shipments_ : *receipts_;
    // Without this a range left on the table would hide orders from the scan, and they would count
    // as unposted.
    rows.CancelRange();
    plat::TField* order = rows.FieldByName("OrderID");
    plat::TField* flag = rows.FieldByName("Posted");
    for (rows.First(); !rows.Eof(); rows.Next())
      if (flag->AsBoolean())
        posted.insert(order->AsInteger());
    postedRead_[sale] = true;
  }
  return posted.contains(orderID);
}

// Serves rows of both queries. Those of qryOrders_ come with only some fields set, the others
// being null pointers, so a further field read here must also be selected and assigned in
// ItemHeading. Backorderable is passed in because the order query does not select it.
double TrptQuantityAvailable::RowQuantity(const TItemFields& row, const std::string& kind, bool backorderable) {
  TAvailableRow facts;
  facts.OrderType = kind;
  facts.QtyOrdered = row.QtyOrdered->AsFloat();
  facts.QtyShipped = row.QtyShipped->AsFloat();
  facts.Completed = row.Completed->AsBoolean();
  facts.Backorderable = backorderable;
  if (facts.OrderType == "SO" || facts.OrderType == "PO")
    facts.Posted = OrderPosted(facts.OrderType, row.OrderID->AsInteger());
  // The customer matters only for a posted sales order, so the lookup is spared for other rows.
  // Without the lookup module, or with an empty answer, AllowBackorders stays false and the rest
  // of the line counts as 0.
  if (facts.OrderType == "SO" && facts.Posted && dmLookUps) {
    const plat::Variant allow =
        OpenLookUp(dmLookUps->tblCustomer).Lookup("CustomerID", row.CustVendID->AsVariant(), "AllowBackorders");
    facts.AllowBackorders = !allow.IsNullOrEmpty() && allow.AsBoolean();
  }
  return AvailableQuantity(facts);
}

void TrptQuantityAvailable::ItemHeading() {
  printedRows_ = 0;
  balance_ = 0;
  const plat::Variant item = Fields().ItemID->AsVariant();
  if (!balancesRead_) {
    itemBalances_.clear();
    balances_->CancelRange();
    plat::TField* id = balances_->FieldByName("ItemID");
    plat::TField* onHand = balances_->FieldByName("QtyOnHand");
    plat::TField* shipped = balances_->FieldByName("QtyShippedNotYetUpd");
    // An item may have several balance rows, which are summed: 30 on hand with 5 shipped and 20
    // with 0 make 45.
    for (balances_->First(); !balances_->Eof(); balances_->Next())
      itemBalances_[id->AsInteger()] += onHand->AsFloat() - shipped->AsFloat();
    balancesRead_ = true;
  }
  // An item without balance rows keeps the 0 set above.
  if (const auto found = itemBalances_.find(item.IsNullOrEmpty() ? 0 : item.AsInteger()); found != itemBalances_.end())
    balance_ = found->second;
  selected_ = true;
  minimum_ = Fields().MinimumQty->AsFloat();
  if (!BelowMinimum)
    return;
  const double minimum = minimum_;
  double projected = balance_;
  // An item already below its minimum is selected without running the order query.
  if (minimum <= projected) {
    qryOrders_->Close();
    for (int n = 1; n <= 5; ++n)
      qryOrders_->Params().ParamByName("ItemID" + std::to_string(n)).SetAsInteger(item.AsInteger());
    qryOrders_->Open();
    const bool backorderable = Fields().Backorderable->AsBoolean();
    plat::TDataSet& q = *qryOrders_;
    TItemFields orders;
    orders.OrderType = q.FieldByName("OrderType");
    orders.OrderID = q.FieldByName("OrderID");
    orders.QtyOrdered = q.FieldByName("QtyOrdered");
    orders.QtyShipped = q.FieldByName("QtyShipped");
    orders.Completed = q.FieldByName("Completed");
    orders.CustVendID = q.FieldByName("CustVendID");
    // Stops at the first dip, which settles the matter even if a later receipt would make it good:
    // minimum 10, stock 25 and a sale of 20 give 5, so the item is printed. The query's sort must
    // match the main query's order within an item, or the projection would test balances other
    // than those printed. The sum is kept apart from balance_, to which the detail rows add these
    // quantities themselves.
    for (q.First(); !q.Eof() && minimum <= projected; q.Next())
      projected += RowQuantity(orders, orders.OrderType->AsString(), backorderable);
    qryOrders_->Close();
  }
  selected_ = minimum > projected;
}

}  // namespace qv7

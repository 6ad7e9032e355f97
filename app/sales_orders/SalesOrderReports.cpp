/*
 * Lays out three printed sales order reports and builds the SQL behind them. The constructors load
 * lookup tables into maps and attach callbacks to the report bands. A Select call then turns the
 * chosen filters into a WHERE clause and a selection text and opens the query, so it has to come
 * before printing. While rows print, the band callbacks keep counters that decide which columns,
 * separators and totals appear. Two reports share a base grouped by order; the third groups by
 * item with the same counter technique. Whether an order has a posted shipment comes from a cached
 * lookup, made after the cheaper checks on the row have passed.
 */
#include "app/sales_orders/SalesOrderReports.h"

#include <cmath>

#include "app/ledger/EntrySupport.h"
#include "app/ledger/ReportSupport.h"
#include "app/sales_orders/SalesOrderRecord.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROTable.h"
#include "engine/query/KESTROQuery.h"
#include "platform/data/Field.h"
#include "platform/data/FormatSettings.h"

namespace qv7 {

namespace {

std::string FormatQuantity(double value) {
  return plat::FormatFloat(kOrderQuantityFormat, value, plat::UserFormatSettings());
}

// Line 2 of an order query grows condition by condition.
void AddCondition(std::string& line, const std::string& condition) {
  // The first condition gets WHERE and later ones AND. With no condition the text stays empty and
  // the query runs unfiltered.
  line += (line.empty() ? "WHERE " : " AND ") + condition;
}

// The ID is written as a plain integer, so it needs no quoting: "O.CustomerID" and 15 give
// "(O.CustomerID = 15)".
std::string IdCondition(const char* column, std::int32_t id) {
  return std::string("(") + column + " = " + std::to_string(id) + ")";
}

}  // namespace

// The blanks are added only once the text holds something, so an empty piece leaves no gap at the
// start or in the middle.
std::string JoinSelection(const std::vector<std::string>& pieces) {
  std::string text;
  for (const std::string& piece : pieces)
    if (!piece.empty())
      text += (text.empty() ? "" : "     ") + piece;
  return text;
}

TPostedOrders::TPostedOrders(const kestro::TKESTRODatabase& database, const std::string& table)
    : rows_(LedgerTable(database, "tblPosted" + table, table + ".DAT")) {
  // Posted ranges the table by order ID, which needs this index to be the current one. The table
  // then stays open until the destructor.
  rows_->SetIndexName("OrderID");
  rows_->SetReadOnly(true);
  rows_->Open();
}

TPostedOrders::~TPostedOrders() { rows_->Close(); }

// The first call for an order walks its rows until one is posted and keeps the answer, false
// included; an order without rows gives false. Later calls reuse that answer, so a shipment posted
// in the meantime is not seen during this object's life.
bool TPostedOrders::Posted(std::int32_t orderID) {
  if (const auto found = known_.find(orderID); found != known_.end())
    return found->second;
  rows_->SetRange({plat::Variant(orderID)}, {plat::Variant(orderID)});
  bool posted = false;
  for (rows_->First(); !rows_->Eof() && !posted; rows_->Next())
    posted = rows_->FieldByName("Posted")->AsBoolean();
  known_[orderID] = posted;
  return posted;
}

// Reads the whole table in one read-only pass and closes it again. Should a key occur twice, the
// later row's name replaces the earlier one.
std::map<std::int32_t, std::string> ReadNames(const kestro::TKESTRODatabase& database, const char* table,
                                              const char* key, const char* name) {
  std::map<std::int32_t, std::string> names;
  auto rows = LedgerTable(database, std::string("tblNames") + table, std::string(table) + ".DAT");
  rows->SetReadOnly(true);
  rows->Open();
  for (rows->First(); !rows->Eof(); rows->Next())
    names[rows->FieldByName(key)->AsInteger()] = rows->FieldByName(name)->AsString();
  rows->Close();
  return names;
}

TOrderReport::TOrderReport(const kestro::TKESTRODatabase& database, const std::string& title)
    : database_(database), query_(std::make_unique<kestro::TKESTROQuery>()) {
  // The query has to run in the session and database of the given handle, so both names are set
  // before any SQL is opened.
  query_->SetSessionName(database.SessionName());
  query_->SetDatabaseName(database.DatabaseName());
  DataSet = query_.get();
  PrintIfEmpty = true;
  UsePrinterPaper(*this);
  AddTitleBand(*this, title);
  TitleBand.Height = 30;
  // The callback reads lblSelection when the label's text is computed, so what Select stores after
  // construction still reaches the title.
  ComputedLabel(TitleBand, 300, 4, 415, [this] { return lblSelection; }, plat::TReportAlignment::Right);
  HasColumnHeader = true;
  ColumnHeader.Height = 18;
  plat::TReportGroup& order = AddGroup("Order");
  order.Expression = [this] { return plat::Variant(Field("OrderID")->AsInteger()); };
  order.Header.Height = 0;
  // A new OrderID starts a new group, and this is where the per-order row counter restarts and the
  // order is counted. The header has no height, so it serves only as a hook.
  order.Header.BeforePrint = [this](plat::TReportBand&, bool&) {
    orderRows_ = 0;
    ++orders_;
  };
  Detail.Height = 16;
  // Counting after printing keeps orderRows_ at 0 while the first row's texts are computed.
  // Counting before it would blank the order columns on the first row as well.
  Detail.AfterPrint = [this](plat::TReportBand&, bool printed) {
    if (printed)
      ++orderRows_;
  };
  order.Footer.Height = 6;
  auto* rule = order.Footer.Add<plat::TReportShape>(0, 2, 715, 1);
  rule->Shape = plat::TReportShape::HorizontalLine;
  // An order with one row gets no line under it; with three rows the counter stands at 3 and the
  // line prints.
  order.Footer.BeforePrint = [this](plat::TReportBand&, bool& print) { print = orderRows_ > 1; };
  HasSummary = true;
  Summary.Height = 24;
  Summary.Add<plat::TReportLabel>(0, 4, 100, 16, "Report Total:");
  ComputedLabel(Summary, 100, 4, 200, [this] { return std::to_string(orders_) + " orders"; });
  AddPageFooter(*this, 715);
}

TOrderReport::~TOrderReport() { query_->Close(); }

void TOrderReport::AddColumn(const char* heading, double left, double width, std::function<std::string()> text,
                             bool orderColumn, plat::TReportAlignment alignment) {
  ColumnHeader.Add<plat::TReportLabel>(left, 0, width, 16, heading)->Alignment = alignment;
  // The wrapper blanks the text once a row of the order has printed, so the column's own callback
  // need not know about grouping. An order with three shipments shows its number on the first row
  // and blanks on the next two.
  if (orderColumn)
    text = [this, text = std::move(text)] { return orderRows_ == 0 ? text() : std::string(); };
  ComputedLabel(Detail, left, 0, width, std::move(text), alignment);
}

// The query is closed first so that its SQL can be replaced when Select runs again. The order
// count is zeroed here because the group header only adds to it.
void TOrderReport::OpenOrders(const std::vector<std::string>& lines) {
  orders_ = 0;
  query_->Close();
  query_->SetSQL(lines);
  query_->Open();
}

plat::TField* TOrderReport::Field(const char* name) const { return fields_.Get(*query_, name); }

std::string TOrderReport::Text(const char* field) const { return Field(field)->AsString(); }

// A null date prints as blank. The outer joins produce such nulls, for instance the ship date of
// an order without shipments.
std::string TOrderReport::Date(const char* field) const {
  const plat::TField* date = Field(field);
  return date->IsNull() ? std::string() : dates_.Text(date->AsDateTime());
}

std::string TOrderReport::Quantity(double value) const { return FormatQuantity(value); }

std::function<std::string()> TOrderReport::NameOf(const std::map<std::int32_t, std::string>& names,
                                                  const char* field) const {
  // The callback holds a reference to the map and the bare field name pointer, so both must stay
  // valid while the report prints; callers pass member maps and string literals. An ID not in the
  // map prints blank and adds no entry.
  return [this, &names, field] {
    const auto found = names.find(Field(field)->AsInteger());
    return found == names.end() ? std::string() : found->second;
  };
}

namespace {

// Status, customer and item, in that order, on line 2 and in the
// selection line; Item is the item's condition of the report.
std::string SalesOrderConditions(const TSOReportSelection& selection, const std::string& item,
                                 std::string& selectionLine) {
  // A choice of 0 adds neither a condition nor a piece of text. Status 2 with customer 15 gives
  // "WHERE (O.OrderStatus = 2) AND (O.CustomerID = 15)", and the selection line starts with
  // "Status: On Order".
  std::string where;
  std::vector<std::string> pieces;
  if (selection.Status > 0) {
    AddCondition(where, IdCondition("O.OrderStatus", selection.Status));
    pieces.push_back("Status: " + SalesOrderStatusText(selection.Status));
  }
  if (selection.CustomerID > 0) {
    AddCondition(where, IdCondition("O.CustomerID", selection.CustomerID));
    pieces.push_back("Customer: " + selection.CustomerName);
  }
  // The item condition comes from the caller because the reports differ: one keeps whole orders
  // that contain the item, the other only the matching lines.
  if (selection.ItemID > 0) {
    AddCondition(where, item);
    pieces.push_back("Item: " + selection.ItemText);
  }
  selectionLine = JoinSelection(pieces);
  return where;
}

}  // namespace

TrptSalesOrderStatus::TrptSalesOrderStatus(const kestro::TKESTRODatabase& database)
    : TOrderReport(database, "Order Status"),
      customers_(ReadNames(database, "Customer", "CustomerID", "CustomerName")),
      warehouses_(ReadNames(database, "Warehse", "WarehouseID", "WarehouseName")) {
  // Columns passed true describe the order and print once; those passed false describe a shipment
  // and print on each of its rows. The last column ends at 629 + 86 = 715, the width of the
  // separator line and the page footer.
  AddColumn("Order no.", 0, 64, [this] { return Text("OrderNo"); }, true);
  AddColumn("Customer", 68, 147, NameOf(customers_, "CustomerID"), true);
  AddColumn("Ordered", 220, 68, [this] { return Date("OrderDate"); }, true);
  AddColumn("Req. Ship", 293, 68, [this] { return Date("RequestedShipDate"); }, true);
  AddColumn("Status", 366, 78, [this] { return SalesOrderStatusText(Field("OrderStatus")->AsInteger()); },
            true);
  AddColumn("Shipped", 449, 68, [this] { return Date("ShippedDate"); }, false);
  AddColumn("Warehouse", 521, 103, NameOf(warehouses_, "WarehouseID"), false);
  AddColumn("Invoice no.", 629, 86, [this] { return Text("InvoiceNo"); }, false);
}

void TrptSalesOrderStatus::Select(const TSOReportSelection& selection) {
  // The subquery tests for the item without joining the lines. A join would repeat each shipment
  // row for every matching line, and the order would show the same shipment several times.
  const std::string item =
      "(O.OrderID IN (SELECT D.OrderID FROM SOrdDet D WHERE (D.ItemID = " + std::to_string(selection.ItemID) + ")))";
  // The outer join keeps orders that have no shipment, as one row with empty shipment columns.
  // Sorting by order number comes first because the grouping needs an order's rows next to each
  // other.
  OpenOrders({"SELECT O.OrderID, O.OrderNo, O.OrderDate, O.RequestedShipDate, O.CustomerID, O.OrderStatus, "
              "S.InvoiceNo, S.ShippedDate, S.WarehouseID",
              "FROM SOrder O LEFT OUTER JOIN Shipment S ON O.OrderID = S.OrderID",
              SalesOrderConditions(selection, item, lblSelection), "ORDER BY O.OrderNo, S.ShippedDate"});
}

TrptSalesOrderDetail::TrptSalesOrderDetail(const kestro::TKESTRODatabase& database)
    : TOrderReport(database, "Order Detail"), shipments_(database, "Shipment") {
  {
    // Name and back order flag are read together in one pass, so the per-row calculation needs no
    // further access to this table.
    auto rows = LedgerTable(database, "tblDetailCustomer", "Customer.DAT");
    rows->SetReadOnly(true);
    rows->Open();
    for (rows->First(); !rows->Eof(); rows->Next())
      customers_[rows->FieldByName("CustomerID")->AsInteger()] = {rows->FieldByName("CustomerName")->AsString(),
                                                                  rows->FieldByName("AllowBackorders")->AsBoolean()};
  }
  {
    auto rows = LedgerTable(database, "tblDetailItem", "Item.DAT");
    rows->SetReadOnly(true);
    rows->Open();
    for (rows->First(); !rows->Eof(); rows->Next())
      items_[rows->FieldByName("ItemID")->AsInteger()] = {rows->FieldByName("ItemDescription")->AsString(),
                                                          rows->FieldByName("Backorderable")->AsBoolean()};
  }
  using enum plat::TReportAlignment;
  // Makes a column callback for a quantity field. Null prints as blank rather than as zero, which
  // matters for an order without lines, where the outer join leaves the line fields null.
  auto quantity = [this](const char* field) {
    return [this, field] {
      const plat::TField* value = query_->FieldByName(field);
      return value->IsNull() ? std::string() : Quantity(value->AsFloat());
    };
  };
  AddColumn("Order no.", 0, 64, [this] { return Text("OrderNo"); }, true);
  AddColumn("Customer", 68, 162, [this] { return customers_[query_->FieldByName("CustomerID")->AsInteger()].Name; },
            true);
  AddColumn("Req. Ship", 234, 68, [this] { return Date("RequestedShipDate"); }, true);
  AddColumn("Status", 306, 78, [this] { return SalesOrderStatusText(Field("OrderStatus")->AsInteger()); },
            true);
  AddColumn("Ordered", 388, 57, quantity("QtyOrdered"), false, Right);
  AddColumn("Shipped", 445, 60, quantity("QtyShipped"), false, Right);
  AddColumn(
      "On B/O", 510, 60,
      [this] {
        // The small threshold leaves the column blank when nothing is on back order, instead of
        // printing a zero.
        const double backorder = QtyOnBackorder();
        return backorder > 0.0000001 ? Quantity(backorder) : std::string();
      },
      false, Right);
  AddColumn(
      "Item", 580, 135,
      [this] {
        // A description typed on the line wins over the item's own, which is used only when the
        // line has none.
        const std::string own = Text("ItemOvDesc");
        return !own.empty() ? own : items_[query_->FieldByName("ItemID")->AsInteger()].Description;
      },
      false);
}

// Evaluates the rule twice. The first pass assumes a posted shipment and so gives the most the
// line could have on back order; if that is 0, the shipment table is not touched. Otherwise the
// second pass uses the real answer: with 10 ordered and 4 shipped on a qualifying line, the first
// gives 6 and the second 6 or 0.
double TrptSalesOrderDetail::QtyOnBackorder() {
  plat::TDataSet& row = *query_;
  TOrderLineFacts line;
  line.NumberOfShipments = row.FieldByName("NumberOfShipments")->AsInteger();
  line.OrderStatus = row.FieldByName("OrderStatus")->AsInteger();
  line.Completed = row.FieldByName("Completed")->AsBoolean();
  // An ID missing from either map gets a default entry whose flag is false, so such a line counts
  // as having no back order.
  line.AllowBackorders = customers_[row.FieldByName("CustomerID")->AsInteger()].AllowBackorders;
  line.Backorderable = items_[row.FieldByName("ItemID")->AsInteger()].Backorderable;
  line.QtyOrdered = row.FieldByName("QtyOrdered")->AsFloat();
  line.QtyShipped = row.FieldByName("QtyShipped")->AsFloat();
  // The posted-shipment lookup only for a line that would otherwise be short.
  if (qv7::QtyOnBackorder(line, true) <= 0)
    return 0;
  return qv7::QtyOnBackorder(line, shipments_.Posted(row.FieldByName("OrderID")->AsInteger()));
}

void TrptSalesOrderDetail::Select(const TSOReportSelection& selection) {
  // The item condition here applies to the joined line, so other lines of the same order drop out,
  // and so do orders without that item.
  OpenOrders({"SELECT O.OrderID, O.OrderNo, O.OrderDate, O.RequestedShipDate, O.CustomerID, O.OrderStatus, "
              "O.NumberOfShipments, D.Seq, D.QtyOrdered, D.QtyShipped, D.Completed, D.ItemID, D.ItemOvDesc",
              "FROM SOrder O LEFT OUTER JOIN SOrdDet D ON O.OrderID = D.OrderID",
              SalesOrderConditions(selection, IdCondition("D.ItemID", selection.ItemID), lblSelection),
              "ORDER BY O.OrderNo, D.Seq"});
}

TrptBackordersByItem::TrptBackordersByItem(const kestro::TKESTRODatabase& database)
    : query_(std::make_unique<kestro::TKESTROQuery>()),
      balances_(LedgerTable(database, "tblIBalance", "IBalance.DAT")),
      shipments_(database, "Shipment") {
  query_->SetSessionName(database.SessionName());
  query_->SetDatabaseName(database.DatabaseName());
  // The index has to be by item because the stock sum below ranges this table on an item ID.
  balances_->SetIndexName("ItemID");
  balances_->SetReadOnly(true);
  balances_->Open();
  {
    auto rows = LedgerTable(database, "tblBackorderCustomer", "Customer.DAT");
    rows->SetReadOnly(true);
    rows->Open();
    for (rows->First(); !rows->Eof(); rows->Next()) {
      const std::int32_t id = rows->FieldByName("CustomerID")->AsInteger();
      customerNames_[id] = rows->FieldByName("CustomerName")->AsString();
      allowBackorders_[id] = rows->FieldByName("AllowBackorders")->AsBoolean();
    }
  }
  DataSet = query_.get();
  PrintIfEmpty = true;
  UsePrinterPaper(*this);
  AddTitleBand(*this, "Backorders by Item");
  TitleBand.Height = 30;
  using enum plat::TReportAlignment;
  ComputedLabel(TitleBand, 300, 4, 415, [this] { return lblSelection; }, Right);
  HasColumnHeader = true;
  ColumnHeader.Height = 18;
  // Headings, detail labels and the item total take their positions from these arrays, so a column
  // moves as a whole when its entry changes. The three arrays must keep the same length as the
  // loop's bound of 7.
  const char* headings[] = {"Item no.", "Description", "On Hand", "On B/O", "Order no.", "Customer", "Req. Ship"};
  const double places[] = {0, 90, 270, 340, 410, 480, 655};
  const double widths[] = {85, 175, 65, 65, 65, 170, 60};
  for (int i = 0; i < 7; ++i)
    ColumnHeader.Add<plat::TReportLabel>(places[i], 0, widths[i], 16, headings[i])->Alignment =
        i == 2 || i == 3 ? Right : Left;
  plat::TReportGroup& item = AddGroup("Item");
  item.Expression = [this] { return query_->FieldByName("ItemID")->AsVariant(); };
  item.Header.Height = 0;
  item.Header.BeforePrint = [this](plat::TReportBand&, bool&) {
    itemRows_ = 0;
    itemTotal_ = 0;
  };
  Detail.Height = 16;
  // Decides whether the row prints and prepares the values its labels show. Rows without a back
  // order stay in the query but are suppressed here, so the counters and totals below the early
  // return cover printed rows only.
  Detail.BeforePrint = [this](plat::TReportBand&, bool& print) {
    backorder_ = RowBackorder();
    // The shipment lookup comes second so that it runs only for rows with a quantity still open.
    print = backorder_ > 0 && shipments_.Posted(query_->FieldByName("OrderID")->AsInteger());
    if (!print)
      return;
    // Runs for the item's first printing row. Counting items here rather than in the group header
    // leaves out items whose rows are all suppressed.
    if (itemRows_ == 0) {
      ++items_;
      // Stock in every warehouse of the item.
      const plat::Variant id = query_->FieldByName("ItemID")->AsVariant();
      // The sum is taken once per item and reused by the label. Balances of 12 and 5 give 17 on
      // hand, and an item without balance rows shows 0.
      balances_->SetRange({id}, {id});
      onHand_ = 0;
      for (balances_->First(); !balances_->Eof(); balances_->Next())
        onHand_ += balances_->FieldByName("QtyOnHand")->AsFloat();
    }
    itemTotal_ += backorder_;
  };
  // The row is counted after it has printed, so that BeforePrint and the first-row labels both
  // still see 0 on the item's first printed row.
  Detail.AfterPrint = [this](plat::TReportBand&, bool printed) {
    if (printed)
      ++itemRows_;
  };
  // Wraps a text so that it shows on the item's first printed row and is blank on the rest.
  auto firstRow = [this](std::function<std::string()> text) {
    return [this, text = std::move(text)] { return itemRows_ == 0 ? text() : std::string(); };
  };
  auto field = [this](const char* name) { return [this, name] { return query_->FieldByName(name)->AsString(); }; };
  ComputedLabel(Detail, places[0], 0, widths[0], firstRow(field("ItemNo")));
  ComputedLabel(Detail, places[1], 0, widths[1], firstRow(field("ItemDescription")));
  ComputedLabel(Detail, places[2], 0, widths[2], firstRow([this] { return FormatQuantity(onHand_); }), Right);
  ComputedLabel(Detail, places[3], 0, widths[3], [this] { return FormatQuantity(backorder_); }, Right);
  ComputedLabel(Detail, places[4], 0, widths[4], field("OrderNo"));
  ComputedLabel(Detail, places[5], 0, widths[5],
                [this] { return customerNames_[query_->FieldByName("CustomerID")->AsInteger()]; });
  ComputedLabel(Detail, places[6], 0, widths[6], [this] {
    const plat::TField* date = query_->FieldByName("RequestedShipDate");
    return date->IsNull() ? std::string()
                          : plat::FormatDateTime(kListDateFormat, date->AsDateTime(), plat::UserFormatSettings());
  });
  item.Footer.Height = 20;
  // With a single printed row the total would only repeat that row's quantity, so it appears from
  // two rows on.
  item.Footer.BeforePrint = [this](plat::TReportBand&, bool& print) { print = itemRows_ > 1; };
  item.Footer.Add<plat::TReportLabel>(places[1], 2, widths[1], 16, "Item Total:");
  ComputedLabel(item.Footer, places[3], 2, widths[3], [this] { return FormatQuantity(itemTotal_); }, Right);
  HasSummary = true;
  Summary.Height = 24;
  Summary.Add<plat::TReportLabel>(0, 4, 100, 16, "Report Total:");
  ComputedLabel(Summary, 100, 4, 200, [this] { return std::to_string(items_) + " items"; });
  AddPageFooter(*this, 715);
}

TrptBackordersByItem::~TrptBackordersByItem() {
  query_->Close();
  balances_->Close();
}

// The order must be On Order (status 2) with at least one shipment counted, the line not
// completed, and both customer and item must allow back orders; otherwise the result is 0. The
// caller checks separately that a shipment is posted. A customer missing from the map counts as
// not allowing back orders.
double TrptBackordersByItem::RowBackorder() {
  plat::TDataSet& row = *query_;
  if (row.FieldByName("NumberOfShipments")->AsInteger() <= 0 || row.FieldByName("OrderStatus")->AsInteger() != 2 ||
      row.FieldByName("Completed")->AsBoolean() || !allowBackorders_[row.FieldByName("CustomerID")->AsInteger()] ||
      !row.FieldByName("Backorderable")->AsBoolean())
    return 0;
  const double left = row.FieldByName("QtyOrdered")->AsFloat() - row.FieldByName("QtyShipped")->AsFloat();
  // An overshipped line gives 0, not a negative quantity: 10 ordered and 12 shipped leave nothing
  // open.
  return left > 0 ? left : 0;
}

void TrptBackordersByItem::Select(const TSOReportSelection& selection) {
  // The status condition is fixed, so the clause is never empty and the optional conditions can be
  // appended with AND directly. The status in the selection is not used by this report.
  std::string where = "WHERE (O.OrderStatus = 2)";
  std::vector<std::string> pieces;
  if (selection.CustomerID > 0) {
    where += " AND " + IdCondition("O.CustomerID", selection.CustomerID);
    pieces.push_back("Customer: " + selection.CustomerName);
  }
  if (selection.ItemTypeID > 0) {
    where += " AND " + IdCondition("I.ItemTypeID", selection.ItemTypeID);
    pieces.push_back("Type: " + selection.TypeName);
  }
  if (selection.ItemID > 0) {
    where += " AND " + IdCondition("D.ItemID", selection.ItemID);
    pieces.push_back("Item: " + selection.ItemText);
  }
  lblSelection = JoinSelection(pieces);
  // The printing callbacks only add to this count, so it restarts with each new selection.
  items_ = 0;
  query_->Close();
  // Joining Item supplies the type for the filter and the back order flag for each row. Item
  // number leads the sort so that an item's rows come together for its group, followed by
  // requested ship date and order number within it.
  query_->SetSQL({"SELECT O.OrderID, O.OrderNo, O.OrderDate, O.RequestedShipDate, O.CustomerID, O.OrderStatus, "
                  "O.NumberOfShipments, D.Seq, D.QtyOrdered, D.QtyShipped, D.Completed, D.ItemID, I.ItemNo, "
                  "I.ItemDescription, I.ItemTypeID, I.Backorderable",
                  "FROM SOrder O LEFT OUTER JOIN SOrdDet D ON O.OrderID = D.OrderID LEFT OUTER JOIN Item I ON "
                  "D.ItemID = I.ItemID",
                  where, "ORDER BY I.ItemNo, O.RequestedShipDate, O.OrderNo"});
  query_->Open();
}

}  // namespace qv7

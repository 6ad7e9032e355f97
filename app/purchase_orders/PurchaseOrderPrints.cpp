/*
 * Builds the printed purchase orders and runs the dialog that prints them. PrintPurchaseOrders
 * opens the dialog, which holds the selection query, narrowed to one order when an id is given;
 * its OK hands that query to a TrptPurchaseOrder made for the run. The report follows the query's
 * current row: the order lines are a detail table linked on OrderID, and vendor items, warehouses,
 * carriers and currencies are looked up by key as each label is worked out. Labels therefore hold
 * functions rather than texts, and the query must stay alive as long as the report.
 */
#include "app/purchase_orders/PurchaseOrderPrints.h"

#include "app/inventory/MaterialLines.h"
#include "app/ledger/EntrySupport.h"
#include "app/ledger/PickerSupport.h"
#include "app/purchase_orders/PurchaseOrderForm.h"
#include "app/purchase_orders/PurchaseOrderRecord.h"
#include "app/receivables/ARInvRecord.h"
#include "app/sales_orders/SalesOrderRecord.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROTable.h"
#include "engine/query/KESTROQuery.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"
#include "platform/data/FormatSettings.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

// Read when a run prints, not when the dialog is made, so a replacement put here takes effect at
// the next print.
TRunPrinter PurchaseOrderPrinter;

namespace {

std::string POText(plat::TDataSet& data, const char* field) { return data.FieldByName(field)->AsString(); }

std::string PODate(plat::TDataSet& data, const char* field) {
  // A null date prints as blank; without this test it would be formatted as if it were a real
  // date.
  const plat::TField* date = data.FieldByName(field);
  return date->IsNull() ? std::string()
                        : plat::FormatDateTime(kListDateFormat, date->AsDateTime(), plat::UserFormatSettings());
}

// Turns a key into a display text. An empty key returns blank without a search, and a lookup that
// finds nothing also gives blank, so an order without a carrier still prints with an empty box.
std::string POLookUpText(kestro::TKESTROTable& table, const char* key, const plat::Variant& value, const char* field) {
  if (value.IsNullOrEmpty())
    return {};
  const plat::Variant found = table.Lookup(key, value, field);
  return found.IsNullOrEmpty() ? std::string() : found.AsString();
}

}  // namespace

std::vector<std::string> PurchaseOrderSelection() {
  // The vendor columns are adjacent literals joined into one element, which keeps the WHERE text
  // at index 4; a comma added between them would shift it and the one-order dialog would overwrite
  // the wrong line. The inner join leaves out an order whose VendorID matches no vendor.
  return {"SELECT O.*,",
          "V.VendorNo, V.VendorName, V.AddressLine1, V.AddressLine2, V.City, V.StateProv, V.ZipCode, V.Country, "
          "V.CurrencyID, V.DiscPC, V.DiscDays, V.NetDays",
          "FROM POrder O ",
          "INNER JOIN Vendor V ON O.VendorID = V.VendorID",
          "WHERE (O.Printed = false) AND (O.OrderStatus = 2)",
          "ORDER BY O.PurchaseOrderNo"};
}

TrptPurchaseOrder::TrptPurchaseOrder(const kestro::TKESTRODatabase& database, plat::TDataSet& orders,
                                     plat::TDataSet* company)
    : orders_(std::make_unique<plat::TDataSource>(&orders)) {
  Title = "Purchase Order(s)";
  DataSet = &orders;
  PrintIfEmpty = false;
  UsePrinterPaper(*this);
  // Taken after the paper is set, because the last column and the heading are sized from it. The
  // Amount column starts at 530 and gets what is left, so the paper must be wider than that
  // between its margins.
  const double width = Paper.Width - LeftMargin - RightMargin;
  vendItems_ = LedgerTable(database, "tblVendItem", "VendItem.DAT");
  warehouses_ = LedgerTable(database, "tblWarehse", "Warehse.DAT");
  carriers_ = LedgerTable(database, "tblCarrier", "Carrier.DAT");
  currencies_ = LedgerTable(database, "tblCurrency", "Currency.DAT");
  lines_ = LedgerTable(database, "tblPOrdDet", "POrdDet.DAT");
  // The stored fields and the two lookup fields are defined before the table opens. The lookups
  // find number and description in the vendor item table through the line's VItemID.
  AddSchemaFields(*lines_, "POrdDet", "OrderID;Seq;QtyOrdered;VItemID;UnitCost;ItemOvDesc");
  AddLookupField(*lines_, "VItemNo", vendItems_.get(), "VItemID", "VItemID", "VItemNo", 20);
  AddLookupField(*lines_, "VItemDescription", vendItems_.get(), "VItemID", "VItemID", "VItemDescription", 40);
  // The index starts with the linking field, so the detail table shows just the current order's
  // lines, in Seq order.
  lines_->SetIndexFieldNames("OrderID;Seq");
  lines_->SetMasterSource(orders_.get());
  lines_->SetMasterFields("OrderID");
  // Vendor items open before the lines, whose lookup fields read them.
  for (kestro::TKESTROTable* table :
       {vendItems_.get(), warehouses_.get(), carriers_.get(), currencies_.get(), lines_.get()}) {
    table->SetReadOnly(true);
    table->Open();
  }
  // The label functions capture these references, which stand for the datasets themselves, so they
  // remain usable after the constructor returns.
  plat::TDataSet& o = orders;
  plat::TDataSet& l = *lines_;
  kestro::TKESTROTable& warehouses = *warehouses_;
  auto warehouseText = [&o, &warehouses](const char* field) {
    return POLookUpText(warehouses, "WarehouseID", o.FieldByName("WarehouseID")->AsVariant(), field);
  };

  // The heading of an order, printed with the order and again on each of
  // its continuation pages.
  auto addHeading = [&, this, warehouseText](plat::TReportBand& band, const char* shipTo) {
    AddTitledHeading(band, company, 280, width, "Purchase Order", 0);
    const double boxes = 70;
    SOBox(band, 0, boxes, 100, " Order no.", [&o] { return POText(o, "PurchaseOrderNo"); });
    SOBox(band, 105, boxes, 100, " Order Date", [&o] { return PODate(o, "OrderDate"); });
    SOBox(band, 210, boxes, 110, " Req. Receipt Date", [&o] { return PODate(o, "RequestedReceiptDate"); });
    SOBox(band, 325, boxes, 100, " Status",
          [&o] { return PurchaseOrderStatusText(o.FieldByName("OrderStatus")->AsInteger()); });
    const double address = 110;
    band.Add<plat::TReportLabel>(0, address, 250, 14, " Vendor")->Font.Bold = true;
    ComputedLabel(band, 0, address + 15, 250, [&o] { return POText(o, "VendorName"); });
    ComputedLabel(band, 0, address + 30, 250, [&o] { return POText(o, "AddressLine1"); });
    // The index is captured by value because the label is worked out after the loop has ended. The
    // three rows fall at 155, 170 and 185, leaving 200 for the vendor number.
    for (int i = 0; i < 3; ++i)
      ComputedLabel(band, 0, address + 45 + 15 * i, 250, [&o, i] { return VendorAddressBlock(o)[i]; });
    ComputedLabel(band, 0, address + 90, 250, [&o] { return POText(o, "VendorNo"); });
    band.Add<plat::TReportLabel>(300, address, 250, 14, shipTo)->Font.Bold = true;
    ComputedLabel(band, 300, address + 15, 250, [warehouseText] { return warehouseText("WarehouseName"); });
    // Static, since the label functions read this array when printing, long after this block has
    // been left.
    static const char* const kWHLines[] = {"WHAddressLine1", "WHAddressLine2", "WHAddressLine3", "WHAddressLine4"};
    for (int i = 0; i < 4; ++i)
      ComputedLabel(band, 300, address + 30 + 15 * i, 250,
                    [warehouseText, i] { return warehouseText(kWHLines[i]); });
    const double carrier = 220;
    SOBox(band, 0, carrier, 200, " Carrier", [this, &o] {
      return POLookUpText(*carriers_, "CarrierID", o.FieldByName("CarrierID")->AsVariant(), "CarrierName");
    });
    SOBox(band, 205, carrier, 120, " Freight",
          [&o] { return FreightText(o.FieldByName("FrtPaymentMethod")->AsInteger(), true); });
    const struct {
      const char* Heading;
      double Left, Width;
    } columns[] = {{" Quantity", 0, 70},     {" Item no.", 75, 100}, {" Description", 180, 250},
                   {" Unit Cost", 435, 90}, {" Amount", 530, width - 530}};
    for (const auto& column : columns)
      band.Add<plat::TReportLabel>(column.Left, 260, column.Width, 16, column.Heading)->Font.Bold = true;
  };

  Detail.ForceNewPage = true;
  plat::TReportSubDetail& sub = AddSubDetail("Lines");
  sub.DataSet = lines_.get();
  sub.Band.Height = 17;
  using enum plat::TReportAlignment;
  ComputedLabel(sub.Band, 0, 0, 70,
                [&l] { return plat::FloatToStr(l.FieldByName("QtyOrdered")->AsFloat(), plat::UserFormatSettings()); },
                Right);
  ComputedLabel(sub.Band, 75, 0, 100, [&l] { return POText(l, "VItemNo"); });
  // The line's own description wins; the vendor item's is used only when that is empty.
  ComputedLabel(sub.Band, 180, 0, 250, [&l] {
    const std::string own = POText(l, "ItemOvDesc");
    return own.empty() ? POText(l, "VItemDescription") : own;
  });
  ComputedLabel(
      sub.Band, 435, 0, 90,
      [&l] {
        // Shows two to five decimals, with negatives in parentheses: 12.5 gives 12.50 and -3.125
        // gives (3.125), using the user's separators.
        return plat::FormatFloat("#,###,##0.00###;(#,###,##0.00###)", l.FieldByName("UnitCost")->AsFloat(),
                                 plat::UserFormatSettings());
      },
      Right);
  ComputedLabel(
      sub.Band, 530, 0, width - 530,
      [&l] {
        // Worked out from quantity and cost for each line; an empty result prints as blank.
        const plat::Variant amount =
            ARLineAmount(l.FieldByName("QtyOrdered")->AsVariant(), l.FieldByName("UnitCost")->AsVariant());
        return amount.IsNullOrEmpty()
                   ? std::string()
                   : plat::FormatFloat(kMoneyFormat, amount.AsDouble(), plat::UserFormatSettings());
      },
      Right);
  sub.HasFooter = true;
  sub.Footer.Height = 60;
  ComputedLabel(sub.Footer, 0, 4, 400, [&o] { return POText(o, "Comments"); });
  sub.Footer.Add<plat::TReportLabel>(435, 4, 90, 16, "Total")->Font.Bold = true;
  ComputedLabel(
      sub.Footer, 530, 4, width - 530,
      [&o] {
        // The total is the amount stored in the order, not a sum of the printed lines, so it
        // agrees with them only while the stored amount is current.
        const plat::TField* amount = o.FieldByName("OrderAmount");
        return amount->IsNull() ? std::string()
                                : plat::FormatFloat(kMoneyFormat, amount->AsFloat(), plat::UserFormatSettings());
      },
      Right);
  ComputedLabel(sub.Footer, 435, 22, width - 435, [this, &o] {
    return POLookUpText(*currencies_, "CurrencyID", o.FieldByName("CurrencyID")->AsVariant(), "CurrencyName");
  });
  ComputedLabel(sub.Footer, 0, 40, 400, [&o] {
    return PurchaseTerms(o.FieldByName("DiscPC")->AsVariant(), o.FieldByName("DiscDays")->AsVariant(),
                         o.FieldByName("NetDays")->AsVariant());
  });
  // The order's own page names the box "Ship to", its continuation pages
  // "Ship To".
  bool continuation = false;
  // The flag turns after the first band is built, so the first call gets " Ship to" and later ones
  // " Ship To".
  AddDocumentHeading(*this, sub.Footer, pages_, width, [addHeading, &continuation](plat::TReportBand& band) {
    addHeading(band, continuation ? " Ship To" : " Ship to");
    continuation = true;
  });
  AddCompanyFooter(*this, company);
}

// Closes the lines first, before the vendor items their lookup fields depend on.
TrptPurchaseOrder::~TrptPurchaseOrder() {
  for (kestro::TKESTROTable* table :
       {lines_.get(), vendItems_.get(), warehouses_.get(), carriers_.get(), currencies_.get()})
    table->Close();
}

TfrmPurchaseOrdersPrint::TfrmPurchaseOrdersPrint(TfrmQV7& main, std::int32_t orderID)
    : TMarkedPrintRun(main, PurchaseOrderSelection(), QStringLiteral(" purchase order(s) to be printed")) {
  setObjectName(QStringLiteral("frmPurchaseOrdersPrint"));
  setWindowTitle(QStringLiteral("Print Purchase Orders"));
  if (orderID == 0)
    return;
  // One order, whatever its status and flag.
  std::vector<std::string> sql = query_->SQL();
  // Replaces both conditions, so a printed order or a work sheet is selected too; the vendor join
  // and the sort stay.
  sql.at(4) = "WHERE O.OrderID = " + std::to_string(orderID);
  query_->SetSQL(sql);
  auto order = LedgerTable(main.Database(), "tblPOrderPrint", "POrder.DAT");
  order->SetReadOnly(true);
  order->Open();
  // When the order is gone, the general window title stays and the query simply has no row for it.
  if (!order->Locate("OrderID", plat::Variant(orderID), {}))
    return;
  std::string caption = order->FieldByName("Printed")->AsBoolean() ? "Reprint Purchase Order " : "Print Purchase Order ";
  caption += order->FieldByName("PurchaseOrderNo")->AsString();
  // An unprinted work sheet numbered 1042 is titled "Print Purchase Order 1042 (Work Sheet)".
  if (order->FieldByName("OrderStatus")->AsInteger() == osWorkSheet) {
    caption += " (Work Sheet)";
    AsksNothing = true;
  }
  setWindowTitle(plat::ToQString(caption));
}

void TfrmPurchaseOrdersPrint::btnOKClick() {
  RunMarked({"frmPurchaseOrder", kPurchaseOrderCaption, "POrder", "OrderID", "Printed",
             "Unable to lock Purchase Orders table... this table is being updated by another job.",
             "Did purchase order(s) print OK?", " order(s) to be updated", "Updating order(s)"},
            [this](const plat::TPrintOptions& options) {
              // Made inside the callback, so the report's tables are open only while it prints and
              // close when the callback ends.
              TrptPurchaseOrder report(main_.Database(), *query_, main_.tblCompany);
              PrintRunReport(report, options, PurchaseOrderPrinter);
            });
}

bool PrintPurchaseOrders(TfrmQV7& main, QWidget* owner, std::int32_t orderID) {
  // Comes before the dialog is made, so the printer is checked before the user sees anything.
  CheckPrinter(main);
  auto* dialog = new TfrmPurchaseOrdersPrint(main, orderID);
  if (owner)
    CentreOn(dialog, owner);
  return dialog->exec() == QDialog::Accepted;
}

}  // namespace qv7

/*
 * Prints bills of lading from one joined shipment query and runs the job from a dialog. The dialog
 * settles the query's WHERE line when it is built, and on OK hands RunMarked a callback that
 * constructs the report over that same query. The report takes the shipments as its master and
 * follows each to its lines through a shared data source. For each line a record is filled before
 * printing, read by the labels, and added to a running weight afterwards, so those steps depend on
 * the band events firing in that order.
 */
#include "app/sales_orders/BillsOfLadingPrintForm.h"


#include "app/ledger/EntrySupport.h"
#include "app/ledger/PickerSupport.h"
#include "app/ledger/PostingRun.h"
#include "app/ledger/ReportSupport.h"
#include "app/sales_orders/SalesOrderPrints.h"
#include "app/sales_orders/SalesOrderRecord.h"
#include "app/sales_orders/ShipmentPosting.h"
#include "app/sales_orders/ShipmentRecord.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"
#include "engine/query/KESTROQuery.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"
#include "platform/data/FormatSettings.h"
#include "platform/report/ReportPainter.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

namespace {

std::string BOLText(plat::TDataSet& data, const char* field) { return data.FieldByName(field)->AsString(); }

// The second section of the format puts negative weights in parentheses, and up to four decimals
// show without padding. With comma and point as separators, 1234.5 gives "1,234.5" and -2 gives
// "(2)".
std::string BOLWeight(double weight) {
  return plat::FormatFloat("#,###,##0.####;(#,###,##0.####)", weight, plat::UserFormatSettings());
}

}  // namespace

// The position of the strings matters: WHERE must stay at index 7, where the dialog replaces it.
// Neighbouring literals without a comma between them form one element, so adding a comma there
// would shift it. The outer join keeps shipments whose order has no ship-to.
std::vector<std::string> BillOfLadingSelection() {
  // The joins stay in their written order: the few unprinted shipments
  // drive them through the BillOfLadingPrinted index, where the optimiser
  // would start from the customers and join every order to its shipments.
  return {"SELECT S.ShipmentID, S.ShippedDate, S.WarehouseID, S.CarrierID, S.FrtPaymentMethod, S.Description, S.Posted,",
          "O.OrderNo, O.CustomerID, O.PurchaseOrderNo, O.OrderStatus, O.ShiptoID,",
          "C.CustomerNo, C.CustomerName, C.AddressLine1, C.AddressLine2, C.City, C.StateProv, C.ZipCode, C.Country, "
          "C.AllowBackorders,",
          "St.ShipToName, St.ShipToAddressLine1, St.ShipToAddressLine2, St.ShipToCity, St.ShipToStateProv, "
          "St.ShipToZipCode, St.ShipToCountry",
          "FROM Shipment S",
          "INNER JOIN SOrder O ON S.OrderID = O.OrderID ",
          "INNER JOIN Customer C ON O.CustomerID = C.CustomerID LEFT OUTER JOIN Shipto St ON O.ShiptoID = St.ShiptoID",
          "WHERE (S.BillOfLadingPrinted = false)",
          "ORDER BY O.OrderNo NOJOINOPTIMIZE"};
}

TrptBillOfLading::TrptBillOfLading(const kestro::TKESTRODatabase& database, plat::TDataSet& shipments,
                                   plat::TDataSet* company)
    : shipments_(std::make_unique<plat::TDataSource>(&shipments)) {
  Title = "Bill(s) of Lading";
  DataSet = &shipments;
  PrintIfEmpty = false;
  // The paper has to be set before the width is worked out from it, as the last box and column
  // take whatever width remains.
  UsePrinterPaper(*this);
  const double width = Paper.Width - LeftMargin - RightMargin;
  items_ = LedgerTable(database, "tblItem", "Item.DAT");
  carriers_ = LedgerTable(database, "tblCarrier", "Carrier.DAT");
  warehouses_ = LedgerTable(database, "tblWarehse", "Warehse.DAT");
  orderLines_ = LedgerTable(database, "tblSOrdDet", "SOrdDet.DAT");
  orderLines_->SetIndexFieldNames("OrderID;Seq");
  lines_ = LedgerTable(database, "tblShipDet", "ShipDet.DAT");
  // The index starts with the master field, so each shipment's lines form one run, in Seq order.
  lines_->SetIndexFieldNames("ShipmentID;Seq");
  lines_->SetMasterSource(shipments_.get());
  lines_->SetMasterFields("ShipmentID");
  for (kestro::TKESTROTable* table : {items_.get(), carriers_.get(), warehouses_.get(), orderLines_.get(), lines_.get()}) {
    table->SetReadOnly(true);
    table->Open();
  }
  plat::TDataSet& s = shipments;
  plat::TDataSet& l = *lines_;
  kestro::TKESTROTable& orderLines = *orderLines_;
  kestro::TKESTROTable& items = *items_;
  // What a printed line shows of its order line and item, read once per
  // line before it prints.
  auto readLine = [this, &s, &l, &orderLines, &items] {
    TBillLine& line = line_;
    // Clearing first keeps the previous line's item, weight and backorder from showing on a line
    // whose order line or item is not found.
    line = {};
    line.Shipped = l.FieldByName("QtyShipped")->AsFloat();
    line.Description = BOLText(l, "ItemOvDesc");
    // A shipment line finds its order line by the same OrderID and Seq. Without a match it still
    // prints its quantity and own description, with no item number and zero weight and backorder.
    if (!orderLines.Locate("OrderID;Seq",
                           plat::Variant::Array({l.FieldByName("OrderID")->AsVariant(), l.FieldByName("Seq")->AsVariant()}),
                           {}))
      return;
    TShipLineFacts facts;
    facts.OrderStatus = s.FieldByName("OrderStatus")->AsInteger();
    facts.AllowBackorders = s.FieldByName("AllowBackorders")->AsBoolean();
    facts.Completed = orderLines.FieldByName("Completed")->AsBoolean();
    facts.QtyOrdered = orderLines.FieldByName("QtyOrdered")->AsFloat();
    facts.QtyShipped = orderLines.FieldByName("QtyShipped")->AsFloat();
    const plat::Variant item = orderLines.FieldByName("ItemID")->AsVariant();
    if (!item.IsNullOrEmpty() && items.Locate("ItemID", item, {})) {
      line.ItemNo = BOLText(items, "ItemNo");
      // A description typed on the shipment line wins over the item's own.
      if (line.Description.empty())
        line.Description = BOLText(items, "ItemDescription");
      line.UnitWeight = items.FieldByName("UnitWgtGross")->AsFloat();
      facts.Backorderable = items.FieldByName("Backorderable")->AsBoolean();
    }
    // This stands outside the item test, so an order line without a found item still gets a
    // backorder figure, using the default of Backorderable.
    line.Backorder = ShipQtyOnOrder(facts, line.Shipped, s.FieldByName("Posted")->AsBoolean(), false);
  };

  // The heading of a bill, printed with the shipment and again on each of
  // its continuation pages.
  auto addHeading = [&, this](plat::TReportBand& band) {
    AddTitledHeading(band, company, 280, width, "Bill of Lading", 0);
    SOAddressBoxes(band, s, " Sold To", 80);
    const double boxes = 190;
    // The row leaves gaps of 5 between boxes: the first ends at 80 and the next starts at 85, and
    // so on up to 630, where the warehouse box fills the rest.
    SOBox(band, 0, boxes, 80, " Order no.", [&s] { return BOLText(s, "OrderNo"); });
    SOBox(band, 85, boxes, 110, " Purchase Order no.", [&s] { return BOLText(s, "PurchaseOrderNo"); });
    SOBox(band, 200, boxes, 80, " Shipped Date", [&s] {
      const plat::TField* date = s.FieldByName("ShippedDate");
      return date->IsNull() ? std::string()
                            : plat::FormatDateTime(kListDateFormat, date->AsDateTime(), plat::UserFormatSettings());
    });
    SOBox(band, 285, boxes, 150, " Order Description", [&s] { return BOLText(s, "Description"); });
    SOBox(band, 440, boxes, 100, " Carrier", [this, &s] {
      const plat::Variant name = carriers_->Lookup("CarrierID", s.FieldByName("CarrierID")->AsVariant(), "CarrierName");
      return name.IsNullOrEmpty() ? std::string() : name.AsString();
    });
    SOBox(band, 545, boxes, 80, " Freight",
          [&s] { return FreightText(s.FieldByName("FrtPaymentMethod")->AsInteger(), true); });
    SOBox(band, 630, boxes, width - 630, " Warehouse", [this, &s] {
      const plat::Variant name =
          warehouses_->Lookup("WarehouseID", s.FieldByName("WarehouseID")->AsVariant(), "WarehouseName");
      return name.IsNullOrEmpty() ? std::string() : name.AsString();
    });
    // Left positions repeat those of the line labels below, for example 75 for the item number in
    // both. Move a heading and its label together.
    const struct {
      const char* Heading;
      double Left, Width;
    } columns[] = {{" Qty Shipped", 0, 70}, {" Item no.", 75, 90}, {" Description", 170, 220},
                   {" Lot no.", 395, 70},   {" Unit Wgt.", 470, 60}, {" Backorder", 535, 70},
                   {" Weight", 610, width - 610}};
    for (const auto& column : columns)
      band.Add<plat::TReportLabel>(column.Left, 260, column.Width, 16, column.Heading)->Font.Bold = true;
  };

  Detail.ForceNewPage = true;
  // The total is per bill, so it restarts with each shipment before its lines print.
  Detail.BeforePrint = [this](plat::TReportBand&, bool&) { totalWeight_ = 0; };

  plat::TReportSubDetail& sub = AddSubDetail("Lines");
  sub.DataSet = lines_.get();
  sub.Band.Height = 17;
  using enum plat::TReportAlignment;
  sub.Band.BeforePrint = [readLine](plat::TReportBand&, bool&) { readLine(); };
  // The labels keep a reference to the member line_, which is why readLine overwrites that object
  // in place.
  const TBillLine& line = line_;
  ComputedLabel(sub.Band, 0, 0, 70, [&line] { return plat::FloatToStr(line.Shipped, plat::UserFormatSettings()); },
                Right);
  ComputedLabel(sub.Band, 75, 0, 90, [&line] { return line.ItemNo; });
  ComputedLabel(sub.Band, 170, 0, 220, [&line] { return line.Description; });
  ComputedLabel(sub.Band, 395, 0, 70, [&l] { return BOLText(l, "LotNo"); });
  ComputedLabel(sub.Band, 470, 0, 60, [&line] { return BOLWeight(line.UnitWeight); }, Right);
  ComputedLabel(sub.Band, 535, 0, 70, [&line] { return plat::FloatToStr(line.Backorder, plat::UserFormatSettings()); },
                Right);
  ComputedLabel(sub.Band, 610, 0, 70, [&line] { return BOLWeight(line.UnitWeight * line.Shipped); }, Right);
  // Only lines reported as printed count towards the total. Two lines of 10 at 2.5 and 4 at 1 give
  // 25, then 29, which the footer shows.
  sub.Band.AfterPrint = [this](plat::TReportBand&, bool printed) {
    if (printed)
      totalWeight_ += line_.UnitWeight * line_.Shipped;
  };
  sub.HasFooter = true;
  sub.Footer.Height = 24;
  sub.Footer.Add<plat::TReportLabel>(530, 4, 75, 16, "Total Wgt.")->Font.Bold = true;
  ComputedLabel(sub.Footer, 610, 4, 70, [this] { return BOLWeight(totalWeight_); }, Right);
  AddDocumentHeading(*this, sub.Footer, pages_, width, addHeading);
  AddCompanyFooter(*this, company);
}

// Members are destroyed in reverse order of declaration, so the data source shipments_ outlives
// lines_, which uses it as master source. Keep it declared before the tables.
TrptBillOfLading::~TrptBillOfLading() {
  for (kestro::TKESTROTable* table : {lines_.get(), orderLines_.get(), items_.get(), carriers_.get(), warehouses_.get()})
    table->Close();
}

TfrmBillsOfLadingPrint::TfrmBillsOfLadingPrint(TfrmQV7& main, std::int32_t shipmentID, const std::string& orderNo,
                                               bool printed)
    : TMarkedPrintRun(main, BillOfLadingSelection(), QStringLiteral(" bill(s) of lading to be printed")) {
  setObjectName(QStringLiteral("frmBillsOfLadingPrint"));
  setWindowTitle(QStringLiteral("Print Bills of Lading"));
  if (shipmentID != 0) {
    std::vector<std::string> sql = query_->SQL();
    // Replacing the whole line also drops the unprinted test, so a bill already printed can be
    // selected again. For shipment 42 it reads "WHERE S.ShipmentID = 42". Zero keeps the full
    // selection.
    sql.at(7) = "WHERE S.ShipmentID = " + std::to_string(shipmentID);
    query_->SetSQL(sql);
    setWindowTitle(plat::ToQString((printed ? "Reprint Bill of Lading " : "Print Bill of Lading ") + orderNo));
  }
}

// The report lives only inside the callback, so its tables are opened and closed around each
// print, while the query belongs to the dialog and remains for RunMarked.
void TfrmBillsOfLadingPrint::btnOKClick() {
  RunMarked({"frmShipment", kShipmentCaption, "Shipment", "ShipmentID", "BillOfLadingPrinted", kLockShipmentsQuestion,
             "Did bill(s) of lading print OK?", " shipment(s) to be updated", "Updating shipment(s)"},
            [this](const plat::TPrintOptions& options) {
              TrptBillOfLading report(main_.Database(), *query_, main_.tblCompany);
              PrintRunReport(report, options, SalesOrderPrinter);
            });
}

bool ShowBillsOfLadingPrint(TfrmQV7& main, QWidget* owner, std::int32_t shipmentID, const std::string& orderNo,
                            bool printed) {
  auto* dialog = new TfrmBillsOfLadingPrint(main, shipmentID, orderNo, printed);
  if (owner)
    CentreOn(dialog, owner);
  return dialog->exec() == QDialog::Accepted;
}

}  // namespace qv7

/*
 * Lays out one bill of materials per order: a header block, then its material lines, then its
 * resource lines, read from tables that follow the order dataset. The band callbacks steer the
 * layout through shared members. printing_ says which kind of line is under way, headingsDone_
 * whether the page already shows its headings, withHeadings_ whether the current line carries
 * them, and orderPage_ counts the order's pages. The order's detail band resets them, each line
 * updates them, and the page header reads them to recognise a continuation page.
 */
#include "app/manufacturing/BillOfMtlReport.h"

#include "app/inventory/MaterialLines.h"
#include "app/ledger/EntrySupport.h"
#include "app/ledger/ReportSupport.h"
#include "app/manufacturing/MfgOrderRecord.h"
#include "app/shell/main/LookUpsData.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"
#include "platform/data/FormatSettings.h"
#include "platform/data/StandardFields.h"

namespace qv7 {

namespace {

std::string DateText(plat::TDataSet& data, const char* field) {
  const plat::TField* date = data.FieldByName(field);
  return date->IsNull() ? std::string()
                        : plat::FormatDateTime(kListDateFormat, date->AsDateTime(), plat::UserFormatSettings());
}

std::string Quantity(const plat::TField* field) { return field->IsNull() ? std::string() : field->AsString(); }

// Returns the rule so that a caller can attach a BeforePrint to it, as the line bands do.
plat::TReportShape* ThickRule(plat::TReportBand& band, double top, double width) {
  auto* rule = band.Add<plat::TReportShape>(0, top, width, 2);
  rule->Shape = plat::TReportShape::HorizontalLine;
  rule->PenWidth = 2;
  return rule;
}

}  // namespace

std::vector<std::string> BillsOfMtlSelection() {
  // ItemNo and ItemDescription are joined in because the report's labels read them from the order
  // row. The inner join leaves out an order whose item does not exist.
  return {"SELECT O.*,", "I.ItemNo, I.ItemDescription", "FROM MOrder O ", "INNER JOIN Item I ON O.ItemID = I.ItemID",
          "WHERE (O.BillofMtlPrinted = false) AND (O.OrderStatus = 2)", "ORDER BY O.MfgOrderNo"};
}

// The labels and the master link read the current row of orders, which stays the caller's and must
// outlive the report. Scale stretches the vertical positions and band heights of the order's
// blocks, while left edges and widths stay as they are.
TrptBillofMtl::TrptBillofMtl(const kestro::TKESTRODatabase& database, plat::TDataSet& orders, double scale)
    : orders_(std::make_unique<plat::TDataSource>(&orders)) {
  Title = "Bill(s) of Materials";
  DataSet = &orders;
  UsePrinterPaper(*this);
  using enum plat::TReportAlignment;
  const double width = Paper.Width - LeftMargin - RightMargin;
  // Items and resources are not printed themselves; they supply the names for the lookup fields of
  // the line tables.
  items_ = LedgerTable(database, "tblItem", "Item.DAT");
  items_->SetReadOnly(true);
  resources_ = LedgerTable(database, "tblResource", "Resource.DAT");
  resources_->SetReadOnly(true);
  mtl_ = LedgerTable(database, "tblMOrdMtl", "MOrdMtl.DAT");
  AddSchemaFields(*mtl_, "MOrdMtl", "OrderID;Seq;MaterialItemID;QtyOrdered;WastePC");
  AddLookupField(*mtl_, "MaterialItemNo", items_.get(), "MaterialItemID", "ItemID", "ItemNo", 20);
  AddLookupField(*mtl_, "MaterialItemDescription", items_.get(), "MaterialItemID", "ItemID", "ItemDescription", 40);
  res_ = LedgerTable(database, "tblMOrdRes", "MOrdRes.DAT");
  AddSchemaFields(*res_, "MOrdRes", "OrderID;Seq;ResourceID;HoursOrdered;Task");
  AddLookupField(*res_, "ResourceName", resources_.get(), "ResourceID", "ResourceID", "ResourceName", 40);
  for (kestro::TKESTROTable* lines : {mtl_.get(), res_.get()}) {
    lines->SetReadOnly(true);
    // The index starts with OrderID, which the master link filters on, and then sorts by Seq. As
    // the order dataset moves, each table shows just that order's lines in sequence.
    lines->SetIndexFieldNames("OrderID;Seq");
    lines->SetMasterSource(orders_.get());
    lines->SetMasterFields("OrderID");
  }
  // The lookup tables open before the line tables that draw on them.
  for (kestro::TKESTROTable* table : {items_.get(), resources_.get(), mtl_.get(), res_.get()})
    table->Open();
  plat::TDataSet& o = orders;

  // The page header: only on an order's continuation pages.
  HasPageHeader = true;
  PageHeader.Height = 90 * scale;
  PageHeader.BeforePrint = [this, scale](plat::TReportBand&, bool& print) {
    // Between orders printing_ is None, so the page a new order starts on gets no continuation
    // header.
    print = printing_ != TLines::None;
    // Cleared even when no header prints, since any new page needs its column headings again.
    headingsDone_ = false;
    if (!print)
      return;
    // The order's own block sets the count to 1, so its first continuation page reads "Page 2".
    ++orderPage_;
    // The line that broke the page now opens it with its headings.
    withHeadings_ = true;
    // That line's BeforePrint ran before the break and may have chosen the low height, so the band
    // is raised to 55 here. Index 0 is Materials and 1 Resources, the order in which they are
    // added below.
    plat::TReportSubDetail& lines = *SubDetails()[printing_ == TLines::Materials ? 0 : 1];
    lines.Band.Height = 55 * scale;
  };
  PageHeader.Add<plat::TReportLabel>(0, 0, 300, 20, "Bill of Materials")->Font.Bold = true;
  ComputedLabel(PageHeader, width - 150, 0, 150, [this] { return "Page " + std::to_string(orderPage_); }, Right);
  ThickRule(PageHeader, 24 * scale, width);
  PageHeader.Add<plat::TReportLabel>(0, 30 * scale, 80, 16, "Item:");
  ComputedLabel(PageHeader, 80, 30 * scale, 500, [&o] {
    return o.FieldByName("ItemNo")->AsString() + "    " + o.FieldByName("ItemDescription")->AsString();
  });
  PageHeader.Add<plat::TReportLabel>(0, 48 * scale, 80, 16, "Quantity:");
  ComputedLabel(PageHeader, 80, 48 * scale, 150, [&o] { return Quantity(o.FieldByName("QtyOrdered")); });
  PageHeader.Add<plat::TReportLabel>(0, 66 * scale, 80, 16, "Status:");
  ComputedLabel(PageHeader, 80, 66 * scale, 150,
                [&o] { return OrderStatusText(o.FieldByName("OrderStatus")->AsInteger()); });
  PageHeader.Add<plat::TReportLabel>(width - 300, 66 * scale, 80, 16, "Order no:");
  ComputedLabel(PageHeader, width - 220, 66 * scale, 220, [&o] { return o.FieldByName("MfgOrderNo")->AsString(); });

  // The order's header block, each order from a new page.
  Detail.ForceNewPage = true;
  Detail.BeforePrint = [this, &o, scale](plat::TReportBand& band, bool&) {
    // Each order starts afresh here, whatever the one before it left behind.
    printing_ = TLines::None;
    orderPage_ = 1;
    headingsDone_ = false;
    // The comments label starts at 120, so an order with comments gets 27 units more.
    band.Height = (o.FieldByName("Comments")->AsString().empty() ? 130 : 157) * scale;
  };
  auto* caption = Detail.Add<plat::TReportLabel>(0, 0, 300, 24, "Bill of Materials");
  caption->Font.Size = 14;
  caption->Font.Bold = true;
  ThickRule(Detail, 28 * scale, width);
  Detail.Add<plat::TReportLabel>(0, 36 * scale, 110, 16, "Order no:");
  ComputedLabel(Detail, 110, 36 * scale, 150, [&o] { return o.FieldByName("MfgOrderNo")->AsString(); });
  Detail.Add<plat::TReportLabel>(280, 36 * scale, 90, 16, "Order Date:");
  ComputedLabel(Detail, 370, 36 * scale, 100, [&o] { return DateText(o, "OrderDate"); });
  Detail.Add<plat::TReportLabel>(0, 56 * scale, 110, 16, "Status:");
  ComputedLabel(Detail, 110, 56 * scale, 150,
                [&o] { return OrderStatusText(o.FieldByName("OrderStatus")->AsInteger()); });
  Detail.Add<plat::TReportLabel>(280, 56 * scale, 130, 16, "Requested Receipt:");
  ComputedLabel(Detail, 410, 56 * scale, 100, [&o] { return DateText(o, "RequestedReceiptDate"); });
  Detail.Add<plat::TReportLabel>(0, 76 * scale, 110, 16, "Item:");
  ComputedLabel(Detail, 110, 76 * scale, 560, [&o] {
    // Number, four blanks and description are cut to 60 characters together: a number of 10 leaves
    // 46 for the description.
    return (o.FieldByName("ItemNo")->AsString() + "    " + o.FieldByName("ItemDescription")->AsString()).substr(0, 60);
  });
  Detail.Add<plat::TReportLabel>(0, 96 * scale, 110, 16, "Quantity:");
  ComputedLabel(Detail, 110, 96 * scale, 150, [&o] { return Quantity(o.FieldByName("QtyOrdered")); });
  ComputedLabel(Detail, 0, 120 * scale, width, [&o] { return o.FieldByName("Comments")->AsString(); });

  // One sub-detail per kind of line; the first line on a page carries the
  // headings and a thick rule above the values.
  struct TColumn {
    const char* Heading;
    const char* Field;  // empty: the "Used" line
    double Left, Width;
    bool Right;
  };
  // This helper runs only within the constructor and may capture by reference. The callbacks it
  // installs run later, so they copy kind, scale and table; the field names are string literals
  // and stay valid.
  auto lines = [&](const char* name, kestro::TKESTROTable* table, TLines kind, std::initializer_list<TColumn> columns) {
    plat::TReportSubDetail& sub = AddSubDetail(name);
    sub.DataSet = table;
    sub.Band.BeforePrint = [this, kind, scale](plat::TReportBand& band, bool&) {
      // Going from materials to resources on the same page calls for new headings.
      if (printing_ != kind)
        headingsDone_ = false;
      printing_ = kind;
      withHeadings_ = !headingsDone_;
      // 55 units hold the headings, the rule and the values; a plain line needs 17.
      band.Height = (withHeadings_ ? 55 : 17) * scale;
    };
    sub.Band.AfterPrint = [this](plat::TReportBand&, bool printed) {
      // Set only once the band has really printed, so a line that did not print leaves the
      // headings to the next one.
      if (printed)
        headingsDone_ = true;
    };
    const auto onHeadings = [this](plat::TReportControl& control) { control.Visible = withHeadings_; };
    for (const TColumn& column : columns) {
      auto* heading = sub.Band.Add<plat::TReportLabel>(column.Left, 0, column.Width, 16, column.Heading);
      heading->Font.Bold = true;
      heading->BeforePrint = onHeadings;
      if (column.Right)
        heading->Alignment = Right;
      if (*column.Field) {
        auto* value = ComputedLabel(sub.Band, column.Left, 0, column.Width,
                                    [table, field = column.Field] { return table->FieldByName(field)->AsString(); },
                                    column.Right ? Right : Left);
        // ComputedLabel has already put the callback that fills in the text here. It is copied and
        // called first, because simply replacing it would leave the label without its value.
        value->BeforePrint = [this, scale, text = value->BeforePrint](plat::TReportControl& control) {
          text(control);
          // Below the headings the values start at 38, otherwise at the top of the band.
          control.Bounds.Top = (withHeadings_ ? 38 : 0) * scale;
        };
      } else {
        auto* used = sub.Band.Add<plat::TReportShape>(column.Left, 0, column.Width, 1);
        used->Shape = plat::TReportShape::HorizontalLine;
        used->BeforePrint = [this, scale](plat::TReportControl& control) {
          // The line moves down by the same 38 as the values, from 14 to 52, and so stays level
          // with them.
          control.Bounds.Top = (withHeadings_ ? 52 : 14) * scale;
        };
      }
    }
    // At 30 the rule lies between the headings, which end at 16, and the values at 38. It shows
    // only together with the headings.
    ThickRule(sub.Band, 30 * scale, width)->BeforePrint = onHeadings;
  };
  lines("Materials", mtl_.get(), TLines::Materials,
        {{"Item no.", "MaterialItemNo", 0, 150, false},
         {"Description", "MaterialItemDescription", 160, 300, false},
         {"Quantity", "QtyOrdered", 470, 90, true},
         {"Used", "", 580, 90, false}});
  lines("Resources", res_.get(), TLines::Resources,
        {{"Task", "Task", 0, 300, false},
         {"Hours", "HoursOrdered", 310, 80, true},
         {"Used", "", 410, 80, false},
         {"Resource", "ResourceName", 510, 200, false}});
  // After an order's resource lines no page break belongs to the order.
  plat::TReportSubDetail& last = *SubDetails()[1];
  // The footer has no height and exists for its callback. Were printing_ left at Resources, the
  // page break before the next order would print a continuation header.
  last.HasFooter = true;
  last.Footer.Height = 0;
  last.Footer.BeforePrint = [this](plat::TReportBand&, bool&) { printing_ = TLines::None; };

  HasPageFooter = true;
  PageFooter.Height = 24;
  ThickRule(PageFooter, 0, width);
  auto* printed = PageFooter.Add<plat::TReportSystemData>(0, 6, 300, 16);
  printed->Kind = plat::TReportSystemData::DateTime;
  printed->Prefix = "Printed at ";
}

TrptBillofMtl::~TrptBillofMtl() {
  // The line tables close before the lookup tables they read from, the reverse of the opening
  // order.
  for (kestro::TKESTROTable* table : {mtl_.get(), res_.get(), items_.get(), resources_.get()})
    table->Close();
}

}  // namespace qv7

/*
 * Builds the order status report and three resource hour reports, each over one query. The shared
 * base makes the query, title band, selection labels and page footer; a subclass constructor hands
 * it the SQL lines, then adds columns and hooks band events. Constructors leave the query closed,
 * so a caller can change its SQL and fill the labels before calling Open and printing. During
 * printing the labels call back into the report for the current row, while counters and sums held
 * in members advance after a row and are cleared by title, group header or group footer events.
 */
#include "app/manufacturing/MfgStatusReports.h"

#include <functional>

#include "app/ledger/EntrySupport.h"
#include "app/ledger/ReportSupport.h"
#include "app/manufacturing/MfgOrderRecord.h"
#include "app/manufacturing/MtlResUsageReports.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "app/shell/main/SharedServices.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"
#include "engine/query/KESTROQuery.h"
#include "platform/data/Field.h"
#include "platform/data/FormatSettings.h"

namespace qv7 {

namespace {

// Right edge of the printed width; the header rules, the selection label and the page footer are
// placed from it, so a column's Left plus Width has to stay within it.
constexpr double kStatusRight = 720;

std::string HoursText(double hours) { return QuickFloatText(hours, plat::UserFormatSettings()); }
std::string CostText(double cost) { return MoneyFormatText(cost, plat::UserFormatSettings()); }

// One entry places both the heading and the detail label under it, which keeps the two aligned.
struct TStatusColumn {
  const char* Heading;
  double Left, Width;
  bool Right;
};

// The column header between two rules, and one computed detail label per
// column; returns the detail labels.
std::vector<plat::TReportLabel*> AddColumns(plat::TReport& report, const std::vector<TStatusColumn>& columns,
                                            const std::vector<std::function<std::string()>>& texts) {
  // The two vectors run in parallel: texts is read at each column's index, so it needs an entry
  // per column, in the same order.
  report.HasColumnHeader = true;
  report.ColumnHeader.Height = 22;
  for (double top : {0.0, 20.0})
    report.ColumnHeader.Add<plat::TReportShape>(0, top, kStatusRight, 1)->Shape = plat::TReportShape::HorizontalLine;
  report.Detail.Height = 17;
  std::vector<plat::TReportLabel*> labels;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const auto align = columns[i].Right ? plat::TReportAlignment::Right : plat::TReportAlignment::Left;
    report.ColumnHeader.Add<plat::TReportLabel>(columns[i].Left, 3, columns[i].Width, 16, columns[i].Heading)
        ->Alignment = align;
    // Callers hide some of these labels by index, so inserting or moving a column means changing
    // their indexes too.
    labels.push_back(ComputedLabel(report.Detail, columns[i].Left, 0, columns[i].Width, texts[i], align));
  }
  return labels;
}

// Halves go to the even neighbour: at a scale of 1.5, 7 units make 10.5 and give 10, while 30
// units give 45.
int ScaledHeight(double units) { return static_cast<int>(RoundEven(units * ScreenScale, 0)); }

}  // namespace

// The product is taken to cents before rounding: 2.5 hours at 10.25 make 2562.5 cents, which
// become 25.63. RoundEven, used for the usage reports' costs, would give 25.62 for the same
// figures.
double ExtendedHoursCost(double hours, double costHr) {
  return static_cast<double>(RoundHalfAway(static_cast<long double>(costHr) * hours * 100) / 100);
}

TMfgQueryReport::TMfgQueryReport(const kestro::TKESTRODatabase& database, const char* name,
                                 std::vector<std::string> sql, const char* title, bool withDates)
    : dates_(std::make_unique<TReportDateTexts>()) {
  query_ = LedgerQuery(database, name);
  query_->SetSQL(sql);
  // The report reads its rows through this plain pointer, while query_ keeps the ownership.
  DataSet = query_.get();
  PrintIfEmpty = true;
  UsePrinterPaper(*this);
  AddTitleBand(*this, title);
  // The title label is reached as the band's first control, so nothing may be put in the band
  // ahead of it.
  TitleBand.Controls().front()->Font.Size = 16;
  // Without dates the pointer stays null, as in the order status report, so code that fills the
  // labels has to test it first.
  if (withDates) {
    lblDateSelection = TitleBand.Add<plat::TReportLabel>(kStatusRight / 2 - 110, 26, 220, 16);
    lblDateSelection->Name = "lblDateSelection";
    lblDateSelection->Font.Bold = true;
    lblDateSelection->Alignment = plat::TReportAlignment::Center;
  }
  lblSelection = TitleBand.Add<plat::TReportLabel>(kStatusRight - 300, 26, 300, 16);
  lblSelection->Name = "lblSelection";
  lblSelection->Font.Bold = true;
  lblSelection->Alignment = plat::TReportAlignment::Right;
  TitleBand.Height = 46;
  HasSummary = true;
  Summary.Height = 24;
  AddPageFooter(*this, kStatusRight, TPageFooter::PrintedFirst);
}

// The body runs before the members are destroyed, so query_ still exists to be closed.
TMfgQueryReport::~TMfgQueryReport() { query_->Close(); }

void TMfgQueryReport::Open() {
  // Closing first makes a repeated call run the query again with the SQL and parameters it holds
  // by then.
  query_->Close();
  query_->Open();
}

std::string TMfgQueryReport::Text(const char* field) const { return Field(field)->AsString(); }
double TMfgQueryReport::Float(const char* field) const { return Field(field)->AsFloat(); }

// The query is handed out and may be reopened by its caller: its fields are
// found again once they changed.
plat::TField* TMfgQueryReport::Field(const char* name) const { return fields_.Get(*query_, name); }

std::string TMfgQueryReport::DateText(const char* field, bool emptyWhenNull) const {
  plat::TField* f = Field(field);
  return f->IsNull() && emptyWhenNull ? std::string() : dates_->Text(f->AsFloat());
}

// --- Order status ------------------------------------------------------------------------

std::vector<std::string> TrptMfgOrderStatus::QueryLines() {
  // The outer join keeps orders without receipts: an order with three receipts gives three rows,
  // one with none gives a single row whose receipt columns are null. The sort by order number
  // brings an order's rows together for the group on OrderID.
  return {
      "SELECT O.OrderID, O.MfgOrderNo, O.OrderDate, O.RequestedReceiptDate, O.OrderStatus, O.ItemID, "
      "O.QtyOrdered, R.ReceiptDate, R.QtyReceived",
      "FROM MOrder O LEFT OUTER JOIN MReceipt R ON O.OrderID = R.OrderID", "", "ORDER BY O.MfgOrderNo, R.ReceiptDate"};
}

TrptMfgOrderStatus::TrptMfgOrderStatus(const kestro::TKESTRODatabase& database)
    : TMfgQueryReport(database, "qryMOrder", QueryLines(), "Manufacturing Order Status", false) {
  // The item's number and description are lookups in the items table: read
  // once rather than sought for every row.
  std::unique_ptr<kestro::TKESTROTable> own;
  // The application's shared items table is used when it exists; otherwise a table of this
  // constructor's own is opened and released when the constructor ends. Either way items_ keeps
  // copies of the texts, so printing needs neither table.
  kestro::TKESTROTable* items = dmLookUps ? dmLookUps->tblItem : nullptr;
  if (!items) {
    own = LedgerTable(database, "tblItem", "Item.DAT");
    items = own.get();
  }
  // A shared table that is already open may hold older rows, so it is refreshed, unless the
  // session's strict change detection is on.
  if (!items->Active())
    items->Open();
  else if (!kestro::Session().StrictChangeDetection())
    items->Refresh();
  for (items->First(); !items->Eof(); items->Next())
    items_[items->FieldByName("ItemID")->AsInteger()] = {items->FieldByName("ItemNo")->AsString(),
                                                         items->FieldByName("ItemDescription")->AsString()};

  // The callbacks keep the field name as a bare pointer, which is enough because string literals
  // live as long as the program. Pass no temporary text here.
  auto date = [this](const char* field) {
    return [this, field] { return DateText(field); };
  };
  // An order whose ItemID is not in the items table prints an empty number and description instead
  // of failing.
  auto item = [this](bool number) {
    return [this, number] {
      const auto found = items_.find(Field("ItemID")->AsInteger());
      return found == items_.end() ? std::string() : number ? found->second.first : found->second.second;
    };
  };
  // A null prints as nothing rather than as 0, so an order without receipts shows a blank received
  // quantity.
  auto plain = [this](const char* field) {
    return [this, field] {
      plat::TField* f = Field(field);
      return f->IsNull() ? std::string() : HoursText(f->AsFloat());
    };
  };
  // An order's columns show on its first line only: the others need no text.
  auto first = [this](std::function<std::string()> text) {
    // orderRows_ goes up after a row has printed, so it is still 0 while the first row's texts are
    // made.
    return [this, text = std::move(text)] { return orderRows_ < 1 ? text() : std::string(); };
  };
  // The first seven columns belong to the order and the last two to the receipt; the loop in
  // Detail.BeforePrint relies on that split.
  const std::vector<plat::TReportLabel*> labels =
      AddColumns(*this,
                 {{"Order no.", 0, 66, false},
                  {"Item no.", 68, 70, false},
                  {"Description", 140, 190, false},
                  {"Quantity", 332, 56, true},
                  {"Ordered", 394, 56, false},
                  {"Req. Receipt", 452, 66, false},
                  {"Status", 520, 66, false},
                  {"Received", 590, 56, false},
                  {"Quantity", 650, 60, true}},
                 {first([this] { return Text("MfgOrderNo"); }), first(item(true)), first(item(false)),
                  first(plain("QtyOrdered")), first(date("OrderDate")), first(date("RequestedReceiptDate")),
                  first([this] { return OrderStatusText(Field("OrderStatus")->AsInteger()); }),
                  date("ReceiptDate"), plain("QtyReceived")});
  // Clearing at the title starts the count again when the same report object is printed a second
  // time.
  TitleBand.BeforePrint = [this](plat::TReportBand&, bool&) { orders_ = 0; };
  plat::TReportGroup& order = AddGroup("Order");
  order.FieldName = "OrderID";
  order.Header.Height = 0;
  // The header has no height and serves for its event alone: it marks the start of an order and
  // counts it for the summary.
  order.Header.BeforePrint = [this](plat::TReportBand&, bool&) {
    orderRows_ = 0;
    ++orders_;
  };
  Detail.BeforePrint = [this, labels](plat::TReportBand&, bool&) {
    for (std::size_t i = 0; i < 7; ++i)
      labels[i]->Visible = orderRows_ < 1;
  };
  Detail.AfterPrint = [this](plat::TReportBand&, bool) { ++orderRows_; };
  order.Footer.Height = ScaledHeight(7);
  // The gap follows orders with several rows: an order with three receipts gets it, one with a
  // single receipt does not.
  order.Footer.BeforePrint = [this](plat::TReportBand&, bool& print) { print = orderRows_ > 1; };
  Summary.Add<plat::TReportLabel>(0, 4, 120, 16, "Report Total:");
  ComputedLabel(Summary, 124, 4, 200, [this] { return std::to_string(orders_) + " orders"; });
}

// --- Resource usage summary -------------------------------------------------------------------

std::vector<std::string> TrptResourceUsageSummary::QueryLines() {
  // The outer join keeps hours booked to a resource that is no longer found in Resource; its name
  // and cost columns are then null.
  return {"SELECT MRR.ResourceID, R.ResourceName, R.StandardCostHr, SUM(MRR.HoursUsed) ResHoursUsed ",
          "FROM MRecRes MRR",
          "",
          "LEFT OUTER JOIN Resource R ON R.ResourceID = MRR.ResourceID",
          "",
          "GROUP BY R.ResourceName, MRR.ResourceID, R.StandardCostHr"};
}

TrptResourceUsageSummary::TrptResourceUsageSummary(const kestro::TKESTRODatabase& database)
    : TMfgQueryReport(database, "qryResourceUsage", QueryLines(), "Resource Usage Summary", true) {
  AddColumns(*this,
             {{"Resource", 0, 250, false},
              {"Hours Used", 260, 90, true},
              {"Cost per Hour", 360, 100, true},
              {"Extended Cost", 470, 110, true}},
             {[this] { return Text("ResourceName"); }, [this] { return HoursText(Float("ResHoursUsed")); },
              [this] { return CostText(Float("StandardCostHr")); },
              [this] { return CostText(ExtendedHoursCost(Float("ResHoursUsed"), Float("StandardCostHr"))); }});
  TitleBand.BeforePrint = [this](plat::TReportBand&, bool&) { total_ = 0; };
  // The total adds the rounded amounts, so it agrees with the printed lines. Two resources with
  // 1.5 hours at 10.25 print 15.38 each and total 30.76, not the 30.75 of the unrounded products.
  Detail.AfterPrint = [this](plat::TReportBand&, bool printed) {
    if (printed)
      total_ += ExtendedHoursCost(Float("ResHoursUsed"), Float("StandardCostHr"));
  };
  Summary.Add<plat::TReportLabel>(260, 4, 100, 16, "Report Total:");
  ComputedLabel(
      Summary, 470, 4, 110, [this] { return CostText(total_); }, plat::TReportAlignment::Right);
}

// --- Resource scheduling ------------------------------------------------------------------------

std::vector<std::string> TrptResourceScheduling::QueryLines(bool detailed) {
  // The inner join drops orders without planned resources. Date and resource lead the GROUP BY,
  // matching the order in which the report's groups break.
  if (detailed)
    return {
        "SELECT O.RequestedReceiptDate, O.MfgOrderNo, O.OrderID, O.ItemID, I.ItemDescription, MOR.ResourceID, "
        "R.ResourceName, R.StandardCostHr, SUM(MOR.HoursOrdered) HoursOrdered",
        "FROM MOrder O",
        "INNER JOIN MOrdRes MOR ON MOR.OrderID = O.OrderID",
        "LEFT OUTER JOIN Resource R ON R.ResourceID = MOR.ResourceID",
        "LEFT OUTER JOIN Item I ON I.ItemID = O.ItemID",
        "WHERE (O.OrderStatus = 2)",
        "GROUP BY O.RequestedReceiptDate, R.ResourceName, MOR.ResourceID, O.MfgOrderNo, O.OrderID, O.ItemID, "
        "I.ItemDescription, R.StandardCostHr"};
  // Leaving out order and item merges their rows: 3 and 4.5 hours of one resource on the same date
  // become a single row of 7.5.
  return {
      "SELECT O.RequestedReceiptDate, MOR.ResourceID, R.ResourceName, R.StandardCostHr, SUM(MOR.HoursOrdered) "
      "HoursOrdered ",
      "FROM MOrder O",
      "INNER JOIN MOrdRes MOR ON MOR.OrderID = O.OrderID",
      "LEFT OUTER JOIN Resource R ON R.ResourceID = MOR.ResourceID",
      "WHERE (O.OrderStatus = 2)",
      "GROUP BY O.RequestedReceiptDate, R.ResourceName, MOR.ResourceID, R.StandardCostHr"};
}

TrptResourceScheduling::TrptResourceScheduling(const kestro::TKESTRODatabase& database, bool detailed)
    : TMfgQueryReport(database, "qryResourcesScheduled", QueryLines(detailed),
                      detailed ? "Resource Scheduling" : "Resource Scheduling Summary", true) {
  // A row's hours and cost are read once, before its labels and sums.
  auto rowHours = [this] { return HoursText(rowHours_); };
  auto rowCost = [this] { return CostText(rowCost_); };
  // The false argument makes an order without a requested date print as day 0 instead of blank.
  auto dateText = [this] { return DateText("RequestedReceiptDate", false); };
  std::vector<plat::TReportLabel*> labels;
  // These repeat the Left of the hours and cost columns, so the sums in the footers line up below
  // them; they have to change along with the column tables.
  double hoursLeft = 0, costLeft = 0;
  if (detailed) {
    labels =
        AddColumns(*this,
                   {{"Date", 0, 60, false},
                    {"Resource", 64, 150, false},
                    {"Order no.", 218, 70, false},
                    {"Item", 292, 190, false},
                    {"Hours", 486, 60, true},
                    {"Cost/Hr", 550, 64, true},
                    {"Extended Cost", 618, 100, true}},
                   {dateText, [this] { return Text("ResourceName"); }, [this] { return Text("MfgOrderNo"); },
                    [this] { return Text("ItemDescription"); }, rowHours,
                    [this] { return CostText(Float("StandardCostHr")); }, rowCost});
    hoursLeft = 486;
    costLeft = 618;
  } else {
    labels = AddColumns(
        *this,
        {{"Date", 0, 60, false},
         {"Resource", 64, 220, false},
         {"Hours", 290, 70, true},
         {"Cost per Hour", 366, 100, true},
         {"Extended Cost", 472, 110, true}},
        {dateText, [this] { return Text("ResourceName"); }, rowHours, [this] { return CostText(Float("StandardCostHr")); },
         rowCost});
    hoursLeft = 290;
    costLeft = 472;
  }
  TitleBand.BeforePrint = [this](plat::TReportBand&, bool&) { hours_ = cost_ = groupHours_ = groupCost_ = 0; };
  plat::TReportGroup& date = AddGroup("Date");
  date.FieldName = "RequestedReceiptDate";
  date.Header.Height = 0;
  date.Header.BeforePrint = [this](plat::TReportBand&, bool&) { dateRows_ = 0; };
  // The group whose footer carries the sums: the date in the summary form, the resource in the
  // detailed form, where the date footer is switched off.
  plat::TReportGroup* totalled = &date;
  if (detailed) {
    date.HasFooter = false;
    plat::TReportGroup& resource = AddGroup("Resource");
    resource.FieldName = "ResourceID";
    resource.Header.Height = 0;
    resource.Header.BeforePrint = [this](plat::TReportBand&, bool&) { resourceRows_ = 0; };
    totalled = &resource;
  }
  // The labels use rowHours_ and rowCost_, so both must be set before the row prints. Date and
  // resource show on the first row of their group, as the counters are still 0 there.
  Detail.BeforePrint = [this, labels, detailed](plat::TReportBand&, bool&) {
    rowHours_ = Float("HoursOrdered");
    rowCost_ = ExtendedHoursCost(rowHours_, Float("StandardCostHr"));
    labels[0]->Visible = dateRows_ < 1;
    if (detailed)
      labels[1]->Visible = resourceRows_ < 1;
  };
  // resourceRows_ counts in both forms but is read in the detailed one alone, where the resource
  // header resets it.
  Detail.AfterPrint = [this](plat::TReportBand&, bool) {
    ++dateRows_;
    ++resourceRows_;
    groupHours_ += rowHours_;
    groupCost_ += rowCost_;
    hours_ += rowHours_;
    cost_ += rowCost_;
  };
  // A group of one row closes with a small gap, a longer one with its sums.
  plat::TReportBand& footer = totalled->Footer;
  std::vector<plat::TReportControl*> sums;
  sums.push_back(
      footer.Add<plat::TReportLabel>(hoursLeft - 130, 12, 120, 16, detailed ? "Resource Totals:" : "Day Totals:"));
  for (double left : {hoursLeft, costLeft}) {
    auto* rule = footer.Add<plat::TReportShape>(left + 10, 8, 60, 1);
    rule->Shape = plat::TReportShape::HorizontalLine;
    sums.push_back(rule);
  }
  sums.push_back(ComputedLabel(
      footer, hoursLeft, 12, 70, [this] { return HoursText(groupHours_); }, plat::TReportAlignment::Right));
  sums.push_back(ComputedLabel(
      footer, costLeft, 12, 100, [this] { return CostText(groupCost_); }, plat::TReportAlignment::Right));
  // The sums sit at 12 and are 16 high, so they need the 30 units; with one row they would repeat
  // the line above, and 10 units of gap remain.
  footer.BeforePrint = [this, sums, detailed](plat::TReportBand& band, bool&) {
    const bool many = (detailed ? resourceRows_ : dateRows_) > 1;
    for (plat::TReportControl* control : sums)
      control->Visible = many;
    band.Height = ScaledHeight(many ? 30 : 10);
  };
  // Cleared after the footer, whose labels still need the values. This also happens for a group of
  // one row, whose footer prints as a gap; suppressing that footer would carry its sums into the
  // next group.
  footer.AfterPrint = [this](plat::TReportBand&, bool) { groupHours_ = groupCost_ = 0; };
  Summary.Add<plat::TReportLabel>(hoursLeft - 130, 4, 120, 16, "Report Totals:");
  ComputedLabel(
      Summary, hoursLeft, 4, 70, [this] { return HoursText(hours_); }, plat::TReportAlignment::Right);
  ComputedLabel(
      Summary, costLeft, 4, 100, [this] { return CostText(cost_); }, plat::TReportAlignment::Right);
}

}  // namespace qv7

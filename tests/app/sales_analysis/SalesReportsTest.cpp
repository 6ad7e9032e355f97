// The sales reports and the invoice register: the wizard's WHERE lines and
// title labels; each report's group sums against sums worked out by brute
// force over the same invoice lines (missing items, types, customers and
// salesmen making groups of their own); the conditional totals; the
// register's taxes and tax table; and a user's run through the Sales
// Reports command over invoices entered and posted in the AR windows.
#include <QComboBox>
#include <QDate>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "app/ledger/EntrySupport.h"
#include "app/receivables/ARInvoiceForm.h"
#include "app/receivables/ARInvoicesPost.h"
#include "app/sales_analysis/SalesAnalysisStartup.h"
#include "app/sales_analysis/SalesInvoiceRegisterReport.h"
#include "app/sales_analysis/SalesReports.h"
#include "app/sales_analysis/SalesReportsForm.h"
#include "app/shell/main/PreviewForm.h"
#include "app/shell/main/QV7Form.h"
#include "engine/query/KESTROQuery.h"
#include "platform/data/FormatSettings.h"
#include "platform/report/PageModel.h"
#include "platform/report/ReportPainter.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/TextBoundary.h"
#include "tests/app/receivables/ARPostingFixture.h"
#include "tests/platform/report/KeptPages.h"
#include "tests/platform/report/RecordingPrinter.h"

namespace qv7 {
namespace {

using qv7test::MessageOf;
using TSalesLines = std::vector<std::vector<std::string>>;

// Builds the WHERE line for a choice and compares it whole, including the missing blank before
// each added "AND". Most cases fill boxes that their report does not offer, and those must leave
// no condition behind.
TEST(SalesReportsWhereLine, ConditionsOfTheOfferedBoxesAppendedWithoutABlank) {
  // Zero means nothing chosen in that box. The arguments follow the order of the conditions in the
  // line, after the report, period and year.
  auto choice = [](int report, int period, int year, int salesman, int customer, int type, int item) {
    TSalesReportChoice c;
    c.Report = report;
    c.Period = period;
    c.Year = year;
    c.SalesmanID = salesman;
    c.CustomerID = customer;
    c.ItemTypeID = type;
    c.ItemID = item;
    return c;
  };
  // The grouped reports take the year up to the chosen period, hence "<= 4", because they print a
  // year-to-date column beside the period's. The register takes "= 4" and ignores the four boxes.
  const std::string head = "WHERE (I.Posted = true) AND (I.GLYear = 2008) AND (I.GLPeriod <= 4)";
  const struct {
    TSalesReportChoice Choice;
    std::string Where;
  } cases[] = {
      {choice(srByCustomer, 4, 2008, 3, 0, 7, 0), head + "AND (SalesmanID = 3)AND (ItemTypeID = 7)"},
      {choice(srRegister, 4, 2008, 3, 5, 7, 9), "WHERE (I.Posted = true) AND (I.GLYear = 2008) AND (I.GLPeriod = 4)"},
      {choice(srByType, 4, 2008, 3, 5, 7, 9), head + "AND (SalesmanID = 3)AND (CustomerID = 5)"},
      {choice(srByTypeItem, 4, 2008, 3, 5, 7, 9),
       head + "AND (SalesmanID = 3)AND (CustomerID = 5)AND (ItemTypeID = 7)"},
      {choice(srByTypeItemCust, 4, 2008, 3, 5, 7, 9),
       head + "AND (SalesmanID = 3)AND (ItemTypeID = 7)AND (ItemID = 9)"},
      {choice(srByCustTypeItem, 4, 2008, 0, 5, 7, 9), head + "AND (CustomerID = 5)AND (ItemTypeID = 7)"},
      {choice(srBySalesman, 4, 2008, 3, 5, 7, 9), head + "AND (ItemTypeID = 7)AND (ItemID = 9)"},
      {choice(srByCusType, 4, 2008, 3, 0, 0, 9), head + "AND (SalesmanID = 3)AND (ItemID = 9)"},
      {choice(srByCusTypeCustomer, 12, 1999, 0, 0, 0, 0),
       "WHERE (I.Posted = true) AND (I.GLYear = 1999) AND (I.GLPeriod <= 12)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Choice.Report);
    EXPECT_EQ(SalesReportWhereLine(c.Choice), c.Where);
  }
}

// One invoice line of the fixture, with what its invoice says.
struct TSaleLine {
  // What belongs to the invoice is repeated on each of its lines. AddSalesLines writes the invoice
  // from the first line alone, so lines with the same number have to agree on period, year,
  // posting, customer and rate.
  int Invoice, Period, Year;
  bool Posted;
  int Customer, Item;
  double Quantity, Price, Rate;
};

// The fields ending in P sum the chosen period only; the other two sum the year up to and
// including it.
struct TSalesSums {
  double QuantityP = 0, Quantity = 0;
  plat::Currency DomesticP, Domestic;
};

// Rounds to cents with halves going away from zero: 30.015 becomes 3001.5 + 0.5, floored to 3002,
// so 30.02. The sign is taken off first and put back after, so -30.015 becomes -30.02 and not
// -30.01.
plat::Currency SalesCents(long double value) {
  return plat::Currency::FromDouble(std::copysign(std::floor(std::fabs(value) * 100 + 0.5L), value) / 100);
}

// Formats an expected amount with the user's settings, so that it compares as text with what the
// report printed.
std::string SalesMoneyText(plat::Currency value) {
  return plat::FormatCurr(kMoneyFormat, value, plat::UserFormatSettings());
}

// Holds the same sales twice: as database rows for the reports to query, and as plain lists and
// maps from which the tests work out the expected sums themselves. A change to one copy has to be
// made in the other, or the two sides no longer describe the same data.
class SalesReportsTest : public qv7test::ARPostingTest {
protected:
  void SetUp() override {
    printer = &defaultPrinter;  // the wizard previews only with a default printer
    ARPostingTest::SetUp();
    StartSalesAnalysis(*window);
  }
  // The wizard and the preview are deleted before the base clears away the window and data behind
  // them. A test that opened neither deletes null pointers, which does nothing.
  void TearDown() override {
    delete plat::FindWindow("frmSalesReports");
    delete plat::FindWindow("frmPreview");
    ARPostingTest::TearDown();
  }

  // Types 1 Goods, 2 Service, 3 Standard, 7 Spices; item 530 of a type
  // without a row, item 999 none at all. Salesmen 3 and 4; customer 10002
  // has neither a salesman row nor a type row; customer 77777 is missing.
  void AddSalesMasters() {
    PutRow("ItemType", 7, {{"TypeName", "Spices"}, {"Inventory", false}, {"CostingMethod", 1}});
    PutRow("Item", 520, {{"ItemNo", "S-1"}, {"ItemDescription", "Pepper"}, {"ItemTypeID", 7}});
    PutRow("Item", 521, {{"ItemNo", "S-2"}, {"ItemDescription", "Salt"}, {"ItemTypeID", 7}});
    PutRow("Item", 530, {{"ItemNo", "Z-1"}, {"ItemDescription", "Odd"}, {"ItemTypeID", 9}});
    PutRow("Salesman", 3, {{"FirstName", "Ann"}, {"LastName", "Lee"}});
    // An empty last name: the expected salesman text is "Bo", with no blank after it.
    PutRow("Salesman", 4, {{"FirstName", "Bo"}, {"LastName", ""}});
    PutRow("CusType", 1, {{"TypeName", "Retail"}});
    PutRow("CusType", 2, {{"TypeName", "Trade"}});
    Update("Customer", "CustomerID", 10000, {{"SalesmanID", 3}, {"CustomerTypeID", 1}});
    Update("Customer", "CustomerID", 10001, {{"SalesmanID", 4}, {"CustomerTypeID", 2}});
    PutRow("Customer", 10002,
           {{"CustomerNo", "1003"},
            {"CustomerName", "Cole"},
            {"SalesmanID", 8},
            {"CustomerTypeID", 5},
            {"CurrencyID", 1}});
    PutRow("Customer", 10003,
           {{"CustomerNo", "1004"},
            {"CustomerName", "Dunn"},
            {"SalesmanID", 3},
            {"CustomerTypeID", 1},
            {"CurrencyID", 1}});
    // The copy used for the expected sums. Customer 77777 is left out on purpose, so that looking
    // it up gives nothing, just as the join finds no row.
    names_ = {{10000, {"1001", "Ames Foods", 3, 1}},
              {10001, {"1002", "Bell Euro", 4, 2}},
              {10002, {"1003", "Cole", 8, 5}},
              {10003, {"1004", "Dunn", 3, 1}}};
    // Item 999 is left out, and item 530 keeps its type 9 although no such type exists. The first
    // therefore falls into the group without a type, the second into a group of type 9 with no
    // name.
    items_ = {{500, {"A-1", "Item A-1", 1}},
              {520, {"S-1", "Pepper", 7}},
              {521, {"S-2", "Salt", 7}},
              {530, {"Z-1", "Odd", 9}}};
    itemTypes_ = {{1, "Goods"}, {7, "Spices"}};
    // Salesman 8 and customer type 5 of customer 10002 have no entry here or in the next map, so
    // their groups are printed without a name.
    salesmen_ = {{3, "Ann Lee"}, {4, "Bo"}};
    customerTypes_ = {{1, "Retail"}, {2, "Trade"}};
  }

  void AddSalesLines() {
    // Each of the special lines tests a limit: invoice 6 lies after period 3, invoice 7 is
    // unposted, invoice 8 is of another year, and invoice 9 has a missing customer. Their large
    // quantities, 9, 100 and 50 on the first three, would stand out in any sum they slipped into.
    lines_ = {
        {1, 1, 2026, true, 10000, 500, 2, 10, 0},       {1, 1, 2026, true, 10000, 520, 1, 5.5, 0},
        {2, 2, 2026, true, 10001, 500, 2, 10.005, 1.5}, {2, 2, 2026, true, 10001, 521, 3, 2, 1.5},
        {3, 3, 2026, true, 10002, 500, 1, 10, 0},       {3, 3, 2026, true, 10002, 530, 4, 1.25, 0},
        {3, 3, 2026, true, 10002, 999, 1, 3, 0},        {4, 3, 2026, true, 10003, 520, 2, 7, 0},
        {4, 3, 2026, true, 10003, 500, 5, 1, 0},        {5, 3, 2026, true, 10000, 521, 1, 4, 1},
        {6, 4, 2026, true, 10000, 500, 9, 9, 0},        {7, 2, 2026, false, 10000, 500, 100, 1, 0},
        {8, 3, 2025, true, 10000, 500, 50, 1, 0},       {9, 3, 2026, true, 77777, 520, 1, 2, 0},
    };
    // Collects the lines by invoice. The line number is the count before the line is added, plus
    // one, so an invoice's first line gets 1.
    std::map<int, std::vector<qv7test::TARLine>> invoices;
    for (const TSaleLine& line : lines_)
      invoices[line.Invoice].push_back({static_cast<int>(invoices[line.Invoice].size()) + 1, line.Quantity, line.Item,
                                        line.Price, TaxLettersOf(line.Item)});
    for (const auto& [id, invoiceLines] : invoices) {
      // The first line speaks for the whole invoice. The search cannot fail, because each id in
      // the map came from one of these lines.
      const TSaleLine& first = *std::find_if(lines_.begin(), lines_.end(), [id](auto& l) { return l.Invoice == id; });
      AddARInvoice(id, std::to_string(30000 + id), invoiceLines,
                   {{"Posted", first.Posted},
                    {"GLPeriod", first.Period},
                    {"GLYear", first.Year},
                    {"CustomerID", first.Customer},
                    {"ExchangeRate", first.Rate}});
    }
  }

  // Items 500 and 520 carry taxes (G 5 %, P 7 % on every fixture invoice).
  static std::string TaxLettersOf(int item) { return item == 500 ? "G" : item == 520 ? "GP" : ""; }

  // Salesman and Type are ids as the customer row holds them, whether or not a row exists for
  // them.
  struct TCustomer {
    std::string No, Name;
    int Salesman, Type;
  };
  struct TItem {
    std::string No, Description;
    int Type;
  };
  template <typename T>
  static std::optional<T> Find(const std::map<int, T>& map, std::optional<int> key) {
    // A missing key finds nothing, so lookups can be chained: a missing customer has no salesman
    // id, and that in turn has no salesman name.
    if (!key)
      return std::nullopt;
    const auto found = map.find(*key);
    return found == map.end() ? std::nullopt : std::optional<T>(found->second);
  }
  std::optional<TCustomer> CustomerOf(const TSaleLine& line) const { return Find(names_, line.Customer); }
  std::optional<TItem> ItemOf(const TSaleLine& line) const { return Find(items_, line.Item); }
  // Gives the type id written in the item, even if no such type exists: 9 for item 530. Nothing
  // comes back only when the item itself is missing, as for 999.
  std::optional<int> ItemTypeOf(const TSaleLine& line) const {
    return ItemOf(line) ? std::optional<int>(ItemOf(line)->Type) : std::nullopt;
  }

  // The lines the query of Choice must select, by brute force.
  std::vector<TSaleLine> Selected(const TSalesReportChoice& choice) const {
    // Works on the plain list with no use of the report's SQL, so a mistake in the statement
    // cannot repeat itself in the expected rows.
    std::vector<TSaleLine> selected;
    for (const TSaleLine& line : lines_) {
      // The chosen period is an upper limit, as in the grouped reports: period 3 lets in periods 1
      // and 2. The register, which takes one period exactly, is worked out separately in its test.
      if (!line.Posted || line.Year != choice.Year || line.Period > choice.Period)
        continue;
      const auto customer = CustomerOf(line);
      const auto type = ItemTypeOf(line);
      // True when the condition does not apply, because nothing was chosen or the report does not
      // offer that box; otherwise the line has to match. With item 520 chosen, report 1 keeps a
      // line for item 500, since 1 is not in the item list, while report 3 drops it.
      auto offered = [&](int id, bool matches, std::initializer_list<int> reports) {
        return id <= 0 || std::find(reports.begin(), reports.end(), choice.Report) == reports.end() || matches;
      };
      // The customer is tested before its salesman is read, so a line whose customer is missing
      // fails a salesman condition instead of reading an empty value.
      if (offered(choice.SalesmanID, customer && customer->Salesman == choice.SalesmanID, {1, 2, 3, 4, 5, 7, 8}) &&
          offered(choice.CustomerID, line.Customer == choice.CustomerID, {1, 2, 5}) &&
          offered(choice.ItemTypeID, type && *type == choice.ItemTypeID, {2, 3, 4, 5, 6, 7, 8}) &&
          offered(choice.ItemID, line.Item == choice.ItemID, {3, 4, 6, 7, 8}))
        selected.push_back(line);
    }
    return selected;
  }

  // The innermost group's lines of a report, by brute force: the names the
  // group prints, then its four sums.
  TSalesLines ExpectedGroups(TSalesReportKind kind, const TSalesReportChoice& choice) const {
    // Grouped by ids and not by the printed names. Two groups can print the same text, or none at
    // all when their rows are missing, and would otherwise be added together.
    std::map<std::vector<std::string>, TSalesSums> groups;  // key texts (ids) -> sums
    std::map<std::vector<std::string>, std::vector<std::string>> names;
    // A missing id becomes a key of its own, so it is kept apart from the groups with an id.
    auto id = [](std::optional<int> value) { return value ? std::to_string(*value) : std::string("null"); };
    for (const TSaleLine& line : Selected(choice)) {
      const auto customer = CustomerOf(line);
      const auto item = ItemOf(line);
      const auto type = ItemTypeOf(line);
      const std::string typeName = Find(itemTypes_, type) ? *Find(itemTypes_, type) : "";
      const std::string customerNo = customer ? customer->No : "", customerName = customer ? customer->Name : "";
      const std::string itemNo = item ? item->No : "", description = item ? item->Description : "";
      const std::optional<int> salesman = customer ? std::optional<int>(customer->Salesman) : std::nullopt;
      const std::optional<int> customerType = customer ? std::optional<int>(customer->Type) : std::nullopt;
      const std::string customerTypeName =
          Find(customerTypes_, customerType) ? *Find(customerTypes_, customerType) : "";
      std::vector<std::string> key, shown;
      // The key holds the outer groups as well as the innermost, because the same item under
      // another customer is a separate printed line. Only the innermost group's own names go into
      // shown.
      switch (kind) {
        case TSalesReportKind::ByType:
          key = {id(type)}, shown = {typeName};
          break;
        case TSalesReportKind::ByTypeItem:
          key = {id(type), id(line.Item)}, shown = {itemNo, description};
          break;
        case TSalesReportKind::ByTypeItemCust:
          key = {id(type), id(line.Item), id(line.Customer)}, shown = {customerNo, customerName};
          break;
        case TSalesReportKind::ByCustomer:
          key = {id(line.Customer)}, shown = {customerNo, customerName};
          break;
        case TSalesReportKind::ByCustTypeItem:
          key = {id(line.Customer), id(type), id(line.Item)}, shown = {itemNo, description};
          break;
        case TSalesReportKind::BySalesman:
          key = {id(salesman)}, shown = {Find(salesmen_, salesman) ? *Find(salesmen_, salesman) : ""};
          break;
        case TSalesReportKind::ByCusType:
          key = {id(customerType)}, shown = {customerTypeName};
          break;
        case TSalesReportKind::ByCusTypeCustomer:
          key = {id(customerType), id(line.Customer)}, shown = {customerNo, customerName};
          break;
      }
      // Each line is rounded to cents before it is added, and the domestic amount is taken from
      // the rounded one. Two at 10.005 give 20.01, at 1.5 that is 30.015, and 30.02 goes into the
      // sum.
      const plat::Currency amount = SalesCents(static_cast<long double>(line.Quantity) * line.Price);
      const plat::Currency domestic =
          line.Rate == 0 || line.Rate == 1 ? amount : SalesCents(amount.ToLongDouble() * line.Rate);
      TSalesSums& sums = groups[key];
      names[key] = shown;
      sums.Quantity += line.Quantity;
      sums.Domestic += domestic;
      // A line of an earlier period adds to the year only. A group with no sale in the chosen
      // period therefore still appears, with 0 and 0.00 in the period columns.
      if (line.Period == choice.Period) {
        sums.QuantityP += line.Quantity;
        sums.DomesticP += domestic;
      }
    }
    TSalesLines expected;
    for (const auto& [key, sums] : groups) {
      std::vector<std::string> texts = names[key];
      for (std::string text :
           {plat::FloatToStr(sums.QuantityP, plat::UserFormatSettings()), SalesMoneyText(sums.DomesticP),
            plat::FloatToStr(sums.Quantity, plat::UserFormatSettings()), SalesMoneyText(sums.Domestic)})
        texts.push_back(text);
      // PrintedLines leaves out empty texts, so they have to go here too. A group whose row is
      // missing is then just its four sums.
      std::erase(texts, std::string());
      expected.push_back(texts);
    }
    // Sorted because only the content is compared; the test sorts the printed lines in the same
    // way.
    std::sort(expected.begin(), expected.end());
    return expected;
  }

  // The lines a band printed on every page: its black texts left to right,
  // empty ones left out.
  static TSalesLines PrintedLines(const plat::TPageModel& model, const std::string& band) {
    // Texts on a page that share the same top edge make one line. The page is not asked for its
    // rows, so moving one label of a band up or down would split its line in two here.
    TSalesLines lines;
    for (const plat::TReportPage& page : model.Pages) {
      std::map<double, std::vector<const plat::TPageItem*>> rows;
      std::vector<double> order;
      for (const plat::TPageItem& item : page.Items)
        if (item.Kind == plat::TPageItem::Text && item.Band == band && item.Color == 0 && !item.Lines.empty()) {
          // Tested before the next statement, which would itself create the entry. The order list
          // keeps the rows as they were first met on the page.
          if (!rows.count(item.Rect.Top))
            order.push_back(item.Rect.Top);
          rows[item.Rect.Top].push_back(&item);
        }
      for (double top : order) {
        auto& row = rows[top];
        // The items can be stored in another order than they stand on the paper, so each row is
        // put in order by its left edge. Stable sorting keeps the stored order for texts that
        // start at the same place.
        std::stable_sort(row.begin(), row.end(), [](auto* a, auto* b) { return a->Rect.Left < b->Rect.Left; });
        std::vector<std::string> texts;
        for (const plat::TPageItem* item : row)
          if (!item->JoinedText().empty())
            texts.push_back(item->JoinedText());
        if (!texts.empty())
          lines.push_back(texts);
      }
    }
    return lines;
  }

  // Runs the menu command and finds the wizard by name, so a test starts where a user would.
  TfrmSalesReports& Wizard() {
    RunModuleCommand(*window, "mnuSalesReportsClick");
    auto* wizard = dynamic_cast<TfrmSalesReports*>(plat::FindWindow("frmSalesReports"));
    EXPECT_NE(wizard, nullptr);
    return *wizard;
  }
  // The report the wizard's Preview shows, laid out; null when none.
  plat::TReport* Previewed() {
    // Gives null when no preview window is open, which is how a test sees that a preview was
    // refused.
    auto* preview = dynamic_cast<TfrmPreview*>(plat::FindWindow("frmPreview"));
    return preview ? preview->QuickReport() : nullptr;
  }

  // The base's printer pointer is set to this object, so changing its State within a test changes
  // what the wizard finds when it asks for a default printer.
  qv7test::TFakePrinterInfo defaultPrinter;
  // Filled by AddSalesLines. It stays empty in tests that enter their own invoices, so Selected
  // and ExpectedGroups make sense only after that call.
  std::vector<TSaleLine> lines_;
  std::map<int, TCustomer> names_;
  std::map<int, TItem> items_;
  std::map<int, std::string> itemTypes_, salesmen_, customerTypes_;
};

// The kinds count from 0 and the report numbers of a choice from 1, because number 0 is the
// register. The tests add 1 to a kind to get its report, and take 1 away to go back.
constexpr TSalesReportKind kAllSalesReports[] = {TSalesReportKind::ByType,         TSalesReportKind::ByTypeItem,
                                                 TSalesReportKind::ByTypeItemCust, TSalesReportKind::ByCustomer,
                                                 TSalesReportKind::ByCustTypeItem, TSalesReportKind::BySalesman,
                                                 TSalesReportKind::ByCusType,      TSalesReportKind::ByCusTypeCustomer};

// Names the band that prints the innermost group, where the sums of ExpectedGroups are found.
// Reports with the same innermost group share a band name, and the default covers the three that
// end in the customer.
const char* InnermostFooter(TSalesReportKind kind) {
  switch (kind) {
    case TSalesReportKind::ByType:
    case TSalesReportKind::ByCusType:
      return "TypeGroupFooter";
    case TSalesReportKind::ByTypeItem:
    case TSalesReportKind::ByCustTypeItem:
      return "ItemGroupFooter";
    case TSalesReportKind::BySalesman:
      return "SalesmanGroupFooter";
    default:
      return "CustomerGroupFooter";
  }
}

// Runs each grouped report with five selections and compares both the rows its query returns and
// the sums its innermost band prints. If the rows agree and the sums do not, the fault lies in the
// grouping or the totals.
TEST_F(SalesReportsTest, EveryReportsGroupSumsEqualBruteForceSumsForEachSelection) {
  AddSalesMasters();
  AddSalesLines();
  plat::TFixedTextMetrics metrics;
  // Period 3 with nothing chosen, and with every box chosen. The unaliased
  // CustomerID, ItemID and ItemTypeID each name the first joined table that
  // holds them (ARInv, ARInvDet, Item): the rows whose customer, item or
  // item type row is missing are still selected by customer 77777, item 999
  // and type 9.
  auto choices = [](int report) {
    // Period 3 has lines before it and after it in 2026, so both the upper limit and the split
    // between period and year are tested.
    TSalesReportChoice none;
    none.Report = report;
    none.Period = 3;
    none.Year = 2026;
    TSalesReportChoice chosen = none;
    chosen.SalesmanID = 3;
    chosen.CustomerID = 10000;
    chosen.ItemTypeID = 7;
    chosen.ItemID = 520;
    // No report offers both boxes: 1, 2 and 5 read the customer, the others the item. That matters
    // because together they would match nothing, as customer 77777 bought only item 520 and item
    // 999 went to customer 10002.
    TSalesReportChoice missing = none;
    missing.CustomerID = 77777;
    missing.ItemID = 999;
    TSalesReportChoice missingType = none;
    missingType.ItemTypeID = 9;
    // Period 12 takes in the whole year, including invoice 6 of period 4. Nothing was sold in
    // period 12 itself, so the period columns are all zero.
    TSalesReportChoice year = none;
    year.Period = 12;
    return std::vector<TSalesReportChoice>{none, chosen, missing, missingType, year};
  };
  for (TSalesReportKind kind : kAllSalesReports) {
    for (const TSalesReportChoice& choice : choices(static_cast<int>(kind) + 1)) {
      SCOPED_TRACE(std::string(SalesReportTitle(kind)) + " " + SalesReportWhereLine(choice));
      // The report is made for its choice first, then its query is opened, and only then is it
      // laid out.
      auto report = MakeSalesReport(Db(), true, choice);
      OpenSalesReport(*report);
      auto& sales = dynamic_cast<TrptSalesReport&>(*report);
      const TSalesLines expected = ExpectedGroups(kind, choice);
      // Two empty lists would compare equal and prove nothing, so each selection has to yield at
      // least one group.
      ASSERT_FALSE(expected.empty());
      // The rows the query selected are the brute-force ones.
      std::multiset<std::pair<int, double>> rows, wanted;
      // The selected rows are compared as item and quantity, without regard to order. A multiset
      // is needed because equal pairs occur, such as one of item 520 on invoices 1 and 9.
      kestro::TKESTROQuery& query = sales.qryARInvDet();
      for (query.First(); !query.Eof(); query.Next())
        rows.insert({query.FieldByName("ItemID")->AsInteger(), query.FieldByName("Quantity")->AsFloat()});
      for (const TSaleLine& line : Selected(choice))
        wanted.insert({line.Item, line.Quantity});
      EXPECT_EQ(rows, wanted);

      // Under customer, type and item, a full line has six texts: item number, description and
      // four sums. Seven means that the type's name stands in front, and it is taken off because
      // ExpectedGroups does not give it.
      TSalesLines printed = PrintedLines(report->Layout(metrics), InnermostFooter(kind));
      // The line of a type's first item also names the type.
      if (kind == TSalesReportKind::ByCustTypeItem)
        for (auto& line : printed)
          if (line.size() == 7)
            line.erase(line.begin());
      std::sort(printed.begin(), printed.end());
      EXPECT_EQ(printed, expected);
      EXPECT_FALSE(sales.lblPeriod->Visible) << "the period shows in the column heading only";
    }
  }

  // The register of period 3 over the same invoices: each invoice's
  // subtotal, home-currency subtotal and taxes, and the tax totals.
  std::map<int, std::vector<const TSaleLine*>> invoices;
  // Here the period must match exactly, unlike in the grouped reports. The map is ordered by
  // invoice id, and the expected lines are not sorted later, so the register has to print in that
  // order too.
  for (const TSaleLine& line : lines_)
    if (line.Posted && line.Year == 2026 && line.Period == 3)
      invoices[line.Invoice].push_back(&line);
  TSalesLines expected;
  plat::Currency domesticSum, gSum, pSum;
  for (const auto& [id, lines] : invoices) {
    plat::Currency subtotal, g, p;
    for (const TSaleLine* line : lines) {
      const plat::Currency amount = SalesCents(static_cast<long double>(line->Quantity) * line->Price);
      // The letters decide which tax base an amount joins. Item 520 has both and adds to both,
      // while an item with no letters adds to the subtotal alone.
      subtotal += amount;
      if (TaxLettersOf(line->Item).find('G') != std::string::npos)
        g += amount;
      if (TaxLettersOf(line->Item).find('P') != std::string::npos)
        p += amount;
    }
    // Tax is taken on the invoice's taxable sum and rounded once. Invoice 4 has 19.00 under G and
    // 14.00 under P, so 0.95 and 0.98, and a total of 19.00 + 1.93 = 20.93.
    const plat::Currency tax1 = SalesCents(g.ToLongDouble() * 5 / 100), tax2 = SalesCents(p.ToLongDouble() * 7 / 100);
    const double rate = lines.front()->Rate;
    // The register converts the subtotal once, while the grouped reports convert line by line. A
    // rate of 0 means home currency, and multiplying by it would wipe out the amount.
    const plat::Currency domestic = rate > 0 ? SalesCents(subtotal.ToLongDouble() * rate) : subtotal;
    domesticSum += domestic;
    gSum += tax1;
    pSum += tax2;
    const auto customer = CustomerOf(*lines.front());
    std::vector<std::string> line = {std::to_string(30000 + id), "02 Mar 26"};
    // Invoice 9 has no customer row. Its empty name is not among the printed texts, so the
    // expected line is one text shorter.
    if (customer)
      line.push_back(customer->Name);
    for (std::string text : {SalesMoneyText(subtotal), SalesMoneyText(domestic), SalesMoneyText(tax1), std::string("G"),
                             SalesMoneyText(tax2), std::string("P"), SalesMoneyText(subtotal + tax1 + tax2)})
      line.push_back(text);
    expected.push_back(line);
  }
  TSalesReportChoice period;
  period.Report = srRegister;
  period.Period = 3;
  period.Year = 2026;
  auto reg = MakeSalesReport(Db(), true, period);
  OpenSalesReport(*reg);
  const plat::TPageModel& model = reg->Layout(metrics);
  EXPECT_EQ(PrintedLines(model, "Detail"), expected);
  // The first tax total shares its line with the report total, and the second stands on a line of
  // its own. The expected text therefore has three entries, then one.
  EXPECT_EQ(PrintedLines(model, "Summary"),
            (TSalesLines{{"Report Totals:", SalesMoneyText(domesticSum), "Tax G @ 5%   " + SalesMoneyText(gSum)},
                         {"Tax P @ 7%   " + SalesMoneyText(pSum)}}));
}

// Uses fixed numbers instead of computed ones, so that an error made in both the report and the
// brute-force sums would still show.
TEST_F(SalesReportsTest, ConditionalTotalsSummaryAndAnEmptyReport) {
  AddSalesMasters();
  AddSalesLines();
  plat::TFixedTextMetrics metrics;
  TSalesReportChoice choice;
  choice.Period = 3;
  choice.Year = 2026;

  // Item 500 went to four customers, 520 to three (77777 missing), 521 to
  // two; 530 and 999 to one each: no "Item Totals:" for those, and their
  // quantity sums print unseen.
  choice.Report = srByTypeItemCust;
  auto report = MakeSalesReport(Db(), true, choice);
  OpenSalesReport(*report);
  const plat::TPageModel& model = report->Layout(metrics);
  // The A-1 line adds invoices 3 and 4 for the period: 1 + 5 = 6 and 10.00 + 5.00 = 15.00. The
  // year adds 2 for 20.00 and 2 for 30.02 from invoices 1 and 2, which makes 10 and 65.02.
  EXPECT_EQ(PrintedLines(model, "ItemGroupFooter"), (TSalesLines{{"Item Totals:", "6", "15.00", "10", "65.02"},
                                                                 {"Item Totals:", "3", "16.00", "4", "21.50"},
                                                                 {"Item Totals:", "1", "4.00", "4", "13.00"}}))
      << "the missing item and type sort first, then Goods, Spices";
  std::vector<std::string> headers;
  for (const auto& line : PrintedLines(model, "ItemGroupHeader"))
    headers.push_back(line.at(0));
  EXPECT_EQ(headers, (std::vector<std::string>{"Z-1", "A-1", "S-1", "S-2"})) << "999 has no item number";
  // Counts the sums printed in white. PrintedLines takes black texts only, so these do not show up
  // in the lines compared above.
  int unseen = 0;
  for (const plat::TPageItem& item : model.Pages.at(0).Items)
    if (item.Band == "ItemGroupFooter" && item.Kind == plat::TPageItem::Text && item.Color == 0xFFFFFF) {
      EXPECT_EQ(item.Font->Size, 1);
      ++unseen;
    }
  EXPECT_EQ(unseen, 2 * 2) << "two quantity sums in each of the two single-customer items";
  // The grand totals include the items that print no totals line: 6 + 3 + 1 with 4 of item 530 and
  // 1 of item 999 give 15, and 15.00 + 16.00 + 4.00 + 5.00 + 3.00 give 43.00.
  EXPECT_EQ(PrintedLines(model, "Summary"), (TSalesLines{{"Report Totals:", "15", "43.00", "23", "107.52"}}));

  // Customer 10000 bought Goods and two Spices: "Type Totals:" for Spices
  // only, and "Spices" on its first item line only.
  choice.Report = srByCustTypeItem;
  choice.CustomerID = 10000;
  // Replaces the first report. The reference model points into that one's pages, so it must not be
  // read after this line.
  report = MakeSalesReport(Db(), true, choice);
  OpenSalesReport(*report);
  const plat::TPageModel& customer = report->Layout(metrics);
  EXPECT_EQ(PrintedLines(customer, "ItemGroupFooter"),
            (TSalesLines{{"Goods", "A-1", "Item A-1", "0", "0.00", "2", "20.00"},
                         {"Spices", "S-1", "Pepper", "0", "0.00", "1", "5.50"},
                         {"S-2", "Salt", "1", "4.00", "1", "4.00"}}));
  // Spices has two items, with 5.50 + 4.00 = 9.50 for the year. Goods has one item, whose own line
  // already is the total.
  EXPECT_EQ(PrintedLines(customer, "TypeGroupFooter"), (TSalesLines{{"Type Totals:", "1", "4.00", "2", "9.50"}}));
  EXPECT_EQ(PrintedLines(customer, "CustomerGroupHeader"), (TSalesLines{{"1001", "Ames Foods   r10000"}}));
  EXPECT_EQ(PrintedLines(customer, "CustomerGroupFooter"),
            (TSalesLines{{"Customer Totals:", "1", "4.00", "4", "29.50"}}));

  // No rows: the title names the period.
  choice.Report = srBySalesman;
  // No invoice lies in 2030. The report still prints a page with its headings, and the month is
  // filled up to two digits, 09.
  choice.Year = 2030;
  choice.Period = 9;
  report = MakeSalesReport(Db(), true, choice);
  OpenSalesReport(*report);
  const plat::TReportPage& empty = report->Layout(metrics).Pages.at(0);
  EXPECT_NE(empty.FindText("Period: 09/2030"), nullptr);
  EXPECT_NE(empty.FindText("------- Period 09/2030 ------"), nullptr);
  EXPECT_NE(empty.FindText("-------- Year To Date -------"), nullptr);
}

// The invoices are written as rows with taxes set by hand, so that each one shows a single rule of
// the register: the tax is found by matching the tax's letter with one of the three taxable
// amounts.
TEST_F(SalesReportsTest, TheRegistersTaxesSubtotalsAndTaxTable) {
  // Period 5: the Part's examples, one invoice each. Tax 1 "G" and 2 "P"
  // are the fixture's taxes ("Tax G", "Tax P").
  auto invoice = [&](int id, double amount, std::vector<std::pair<std::string, plat::Variant>> more) {
    // The plain invoice, with no tax, in home currency, posted in period 5. Each call states only
    // what differs.
    std::vector<std::pair<std::string, plat::Variant>> row = {
        {"InvoiceNo", std::to_string(40000 + id)},
        {"CustomerID", 10000},
        {"Posted", true},
        {"GLYear", 2026},
        {"GLPeriod", 5},
        {"InvoiceAmount", amount},
        {"Tax1ID", 0},
        {"Tax2ID", 0},
        {"Tax1Code", ""},
        {"Tax2Code", ""},
        {"TaxableAmtCode1", ""},
        {"TaxableAmtCode2", ""},
        {"TaxableAmtCode3", ""},
        {"ExchangeRate", 0.0},
        {"InvoiceDate", plat::Variant::Date(plat::EncodeDate(2026, 5, 2))}};
    // The special values go to the end, so for a field named twice the later value replaces the
    // plain one.
    row.insert(row.end(), more.begin(), more.end());
    PutRow("ARInv", id, row);
  };
  // The G tax finds its base in the first place: 7 % of 100.00 is 7.00. The subtotal is the
  // invoice amount less the tax, 107.00 - 7.00 = 100.00.
  invoice(1, 107.00,
          {{"Tax1ID", 1}, {"Tax1Code", "G"}, {"Tax1Rate", 7.0}, {"TaxableAmtCode1", "G"}, {"TaxableAmount1", 100.0}});
  // The letter Q matches none of the taxable amounts, so the tax is 0.00 and the subtotal stays at
  // the full 50.00, although a rate is given.
  invoice(2, 50.00,
          {{"Tax1ID", 1}, {"Tax1Code", "Q"}, {"Tax1Rate", 7.0}, {"TaxableAmtCode1", "G"}, {"TaxableAmount1", 50.0}});
  // The first place holds another letter, so the search has to go on to the second: 8 % of 100.00
  // is 8.00. The rate differs from invoice 1, which gives the same tax a second line in the
  // summary.
  invoice(3, 108.00,
          {{"Tax1ID", 1},
           {"Tax1Code", "G"},
           {"Tax1Rate", 8.0},
           {"TaxableAmtCode1", "X"},
           {"TaxableAmount1", 1.0},
           {"TaxableAmtCode2", "G"},
           {"TaxableAmount2", 100.0}});
  // The match is in the third place and the rate is 0. The letter still prints, beside 0.00.
  invoice(4, 20.00,
          {{"Tax2ID", 2}, {"Tax2Code", "P"}, {"Tax2Rate", 0.0}, {"TaxableAmtCode3", "P"}, {"TaxableAmount3", 20.0}});
  // 10.01 x 1.25 = 12.5125, so 12.51 in home currency. The last column stays at 10.01, in the
  // invoice's own currency.
  invoice(5, 10.01, {{"ExchangeRate", 1.25}});
  // This one and the next must stay out: one is unposted, and the other lies in the period before,
  // which the register does not add in.
  invoice(6, 99.00, {{"Posted", false}});
  invoice(7, 99.00, {{"GLPeriod", 4}});

  TSalesReportChoice choice;
  choice.Report = srRegister;
  choice.Period = 5;
  choice.Year = 2026;
  auto made = MakeSalesReport(Db(), true, choice);
  auto& reg = dynamic_cast<TrptSalesInvoiceRegister&>(*made);
  OpenSalesReport(reg);
  plat::TFixedTextMetrics metrics;
  const plat::TPageModel& model = reg.Layout(metrics);
  // Empty texts are dropped, so a line gets shorter where a tax has no letter: nine texts with one
  // letter, eight with none.
  EXPECT_EQ(PrintedLines(model, "Detail"),
            (TSalesLines{{"40001", "02 May 26", "Ames Foods", "100.00", "100.00", "7.00", "G", "0.00", "107.00"},
                         {"40002", "02 May 26", "Ames Foods", "50.00", "50.00", "0.00", "Q", "0.00", "50.00"},
                         {"40003", "02 May 26", "Ames Foods", "100.00", "100.00", "8.00", "G", "0.00", "108.00"},
                         {"40004", "02 May 26", "Ames Foods", "20.00", "20.00", "0.00", "0.00", "P", "20.00"},
                         {"40005", "02 May 26", "Ames Foods", "10.01", "12.51", "0.00", "0.00", "10.01"}}));
  EXPECT_NE(model.Pages.at(0).FindText("Period: 05/2026"), nullptr);
  // The home-currency total is 100.00 + 50.00 + 100.00 + 20.00 + 12.51 = 282.51. A tax at rate 0
  // prints without "@" and a percentage, straight after its letter.
  const TSalesLines printedSummary = PrintedLines(model, "Summary");
  // Invoice 2's tax finds no bucket: 0 added to the entry of tax 1 at 7.
  EXPECT_EQ(printedSummary,
            (TSalesLines{{"Report Totals:", "282.51", "Tax G @ 7%   7.00"}, {"Tax G @ 8%   8.00"}, {"Tax P0.00"}}));

  // A second generation (a print from the preview) finds the same totals.
  EXPECT_EQ(PrintedLines(reg.Layout(metrics), "Summary"), printedSummary);
  // Three entries are in use, G at 7, G at 8 and P at 0, so the next is 4. Were the table not
  // cleared between two layouts, the totals would double.
  EXPECT_EQ(reg.NextTaxEntry(), 4);

  // 51 rates of one tax in period 6: 50 lines and "Other".
  for (int n = 1; n <= 51; ++n)
    invoice(100 + n, 100 + n,
            {{"GLPeriod", 6},
             {"Tax1ID", 1},
             {"Tax1Code", "G"},
             {"Tax1Rate", double(n)},
             {"TaxableAmtCode1", "G"},
             {"TaxableAmount1", 100.0}});
  // Invoice n has a taxable 100.00 at n %, so its tax is n.00 and each total can be traced back to
  // one invoice.
  choice.Period = 6;
  // Replaces the report that reg refers to, so reg must not be used from here on.
  made = MakeSalesReport(Db(), true, choice);
  auto& many = dynamic_cast<TrptSalesInvoiceRegister&>(*made);
  OpenSalesReport(many);
  const TSalesLines taxes = PrintedLines(many.Layout(metrics), "Summary");
  // 50 lines for single rates and one for the rest. The check stops the test before the entries 49
  // and 50 are read.
  ASSERT_EQ(taxes.size(), 51u);
  // Takes the last text, because this first line also carries the report total.
  EXPECT_EQ(taxes.front().back(), "Tax G @ 1%   1.00");
  EXPECT_EQ(taxes[49], (std::vector<std::string>{"Tax G @ 50%   50.00"}));
  EXPECT_EQ(taxes[50], (std::vector<std::string>{"Other 51.00"}));
  // The summary band grows with its lines: 50 steps of 16, then 4, then 16 for the last line, 820
  // in all.
  EXPECT_EQ(many.Summary.Height, 16 * 50 + 4 + 16);
  // Laid out again, the band must not grow further, nor may the sum under "Other" add up twice.
  EXPECT_EQ(PrintedLines(many.Layout(metrics), "Summary"), taxes);
}

TEST_F(SalesReportsTest, TheWizardsPagesEditsTitleLabelsAndThePartsExample) {
  AddSalesMasters();
  AddSalesLines();
  // Without a default period the wizard proposes the current month and year.
  SetCompany({{"DefaultPeriodPP", 0}, {"DefaultPeriodYYYY", 0}});
  TfrmSalesReports& wizard = Wizard();
  EXPECT_EQ(wizard.GLPeriod(), QDate::currentDate().month());
  EXPECT_EQ(wizard.GLYear(), QDate::currentDate().year());
  EXPECT_EQ(wizard.lboReports()->currentRow(), 0);
  EXPECT_TRUE(wizard.PanelReports()->isVisibleTo(&wizard));
  EXPECT_FALSE(wizard.btnBack()->isEnabled());
  SetCompany({{"DefaultPeriodPP", 3}, {"DefaultPeriodYYYY", 2026}});
  // Called directly to read the company's default period again, as a new showing of the wizard
  // would.
  wizard.FormShow();
  EXPECT_EQ(plat::FromQString(wizard.editGLPeriod()->text()), "3");
  EXPECT_EQ(plat::FromQString(wizard.editGLYear()->text()), "2026");

  // Sales by Salesman offers only the item type and the item.
  wizard.lboReports()->setCurrentRow(srBySalesman);
  wizard.btnNextClick();
  EXPECT_EQ(plat::FromQString(wizard.lblReportTitle()->text()), "Sales by Salesman");
  EXPECT_EQ(plat::FromQString(wizard.btnNext()->text()), "&Preview");
  EXPECT_TRUE(wizard.btnBack()->isEnabled());
  // In the order of the boxes below: salesman, customer, item type, item.
  const bool offered[] = {false, false, true, true};
  QComboBox* boxes[] = {wizard.cboSalesman(), wizard.cboCustomer(), wizard.cboItemType(), wizard.cboItem()};
  for (int box = 0; box < 4; ++box) {
    // Asks whether the box would show if the wizard itself were visible, so the result does not
    // depend on the wizard being on screen.
    EXPECT_EQ(boxes[box]->isVisibleTo(&wizard), offered[box]) << box;
    EXPECT_EQ(boxes[box]->isEnabled(), offered[box]) << box;
  }

  // The edits: the period 1 to 12, the year as two digits.
  const struct {
    bool Year;
    const char* Typed;
    std::string Message;
    int Period, Year_;
    const char* Shown;
  } edits[] = {
      {false, "13", "Period must be between 1 and 12", 3, 2026, "13"},
      {false, "x", "Period must be between 1 and 12", 3, 2026, "0"},
      {false, "4", "", 4, 2026, "4"},
      {true, "07", "", 4, 2007, "2007"},
      {true, "51", "", 4, 1951, "1951"},
      {true, "2008", "Period invalid...\rEnter year as 2 digits", 4, 1951, "2008"},
      {true, "2008) OR (1=1", "Period invalid...\rEnter year as 2 digits", 4, 1951, "2008"},
      {true, "08", "", 4, 2008, "2008"},
  };
  for (const auto& e : edits) {
    SCOPED_TRACE(e.Typed);
    QLineEdit* edit = e.Year ? wizard.editGLYear() : wizard.editGLPeriod();
    edit->setText(QString::fromLatin1(e.Typed));
    // Runs the check that belongs to the box. An empty Message expects that none is shown.
    EXPECT_EQ(MessageOf([&] { e.Year ? wizard.ValidateYearEdit() : wizard.ValidatePeriodEdit(); }), e.Message);
    EXPECT_EQ(wizard.GLPeriod(), e.Period);
    EXPECT_EQ(wizard.GLYear(), e.Year_);
    EXPECT_EQ(plat::FromQString(edit->text()), e.Shown);
  }
  // On entering, the box goes back to two digits, the only form its check accepts. Left as "2008",
  // the text would be refused by the next check.
  wizard.editGLYearEnter();
  EXPECT_EQ(plat::FromQString(wizard.editGLYear()->text()), "08");

  // The Part's example: Sales by Customer, salesman 3, item type 7, period
  // 4 of 2008; refused without a default printer, previewed with one.
  wizard.btnBackClick();
  EXPECT_TRUE(wizard.PanelReports()->isVisibleTo(&wizard));
  wizard.lboReports()->setCurrentRow(srByCustomer);
  wizard.btnNextClick();
  // The entry is found by the salesman's id, which the box keeps with each name, and not by its
  // place in the list.
  wizard.cboSalesman()->setCurrentIndex(wizard.cboSalesman()->findData(3));
  wizard.cboItemType()->setCurrentIndex(wizard.cboItemType()->findData(7));
  EXPECT_EQ(plat::FromQString(wizard.cboSalesman()->currentText()), "Ann Lee");
  // The refusal must open no preview and must leave the wizard on the same page with its choices,
  // so that pressing the same button again works once a printer is there.
  defaultPrinter.State = qv7test::TFakePrinterInfo::kNone;
  EXPECT_EQ(MessageOf([&] { wizard.btnNextClick(); }),
            "You do not have a default printer defined.\r\rTo preview or print reports a printer must be defined, "
            "though not necessarily attached.");
  EXPECT_EQ(Previewed(), nullptr);
  defaultPrinter.State = qv7test::TFakePrinterInfo::kDefined;
  wizard.btnNextClick();
  EXPECT_TRUE(wizard.PanelReports()->isVisibleTo(&wizard)) << "back on the list for the next run";
  auto* shown = dynamic_cast<TrptSalesReport*>(Previewed());
  ASSERT_NE(shown, nullptr);
  // Period 4 and year 2008 come from the last accepted edits in the table above; the two
  // conditions come from the boxes just set.
  EXPECT_EQ(shown->qryARInvDet().SQL()[5],
            "WHERE (I.Posted = true) AND (I.GLYear = 2008) AND (I.GLPeriod <= 4)AND (SalesmanID = 3)AND (ItemTypeID = "
            "7)");
  EXPECT_TRUE(shown->qryARInvDet().Active());
  EXPECT_TRUE(shown->qryARInvDet().IsEmpty()) << "the fixture sold nothing in 2008";
  EXPECT_NE(shown->Model().Pages.at(0).FindText("Period: 04/2008"), nullptr);
  EXPECT_EQ(shown->lblSelection->Text, "Salesman: Ann Lee");
  EXPECT_EQ(shown->lblSelection2->Text, "Type: Spices");
  // Removes this preview, so that the later call of Previewed cannot find it again.
  delete plat::FindWindow("frmPreview");

  // The same choices in 2026 select what a brute-force filter selects.
  TSalesReportChoice choice = wizard.Choice();
  choice.Year = 2026;
  EXPECT_EQ(choice.SalesmanID, 3);
  EXPECT_EQ(choice.ItemTypeID, 7);
  auto report = MakeSalesReport(Db(), true, choice);
  OpenSalesReport(*report);
  std::multiset<std::pair<int, double>> rows, wanted;
  kestro::TKESTROQuery& query = dynamic_cast<TrptSalesReport&>(*report).qryARInvDet();
  for (query.First(); !query.Eof(); query.Next())
    rows.insert({query.FieldByName("ItemID")->AsInteger(), query.FieldByName("Quantity")->AsFloat()});
  for (const TSaleLine& line : Selected(choice))
    wanted.insert({line.Item, line.Quantity});
  // Customers 10000 and 10003 belong to salesman 3 and bought Spices on invoices 1, 4 and 5. The
  // Spices of invoice 2 went to a customer of salesman 4, and those of invoice 9 to a missing one.
  EXPECT_EQ(rows, (std::multiset<std::pair<int, double>>{{520, 1}, {520, 2}, {521, 1}}));
  EXPECT_EQ(rows, wanted);

  // The selection labels and their tops, and the two-digit period.
  const struct {
    int Report, Period;
    bool Customer;
    std::string Selection, Selection2;
    double Top, Top2;
    std::string Column;
  } labels[] = {
      {srByTypeItem, 9, true, "Salesman: Ann Lee     Customer: Ames Foods", "Type: Spices", 5, 19,
       "------- Period 09/2008 ------"},
      {srByType, 10, true, "Salesman: Ann Lee", "Customer: Ames Foods", 5, 19, "------- Period 10/2008 ------"},
      {srByCustomer, 10, false, "Salesman: Ann Lee", "Type: Spices", 5, 19, "------- Period 10/2008 ------"},
      {srBySalesman, 1, true, "Type: Spices", "", 19, 0, "------- Period 01/2008 ------"},
  };
  for (const auto& l : labels) {
    SCOPED_TRACE(l.Report);
    TSalesReportChoice c;
    c.Report = l.Report;
    c.Period = l.Period;
    c.Year = 2008;
    c.SalesmanID = 3, c.Salesman = "Ann Lee";
    c.ItemTypeID = 7, c.ItemType = "Spices";
    if (l.Customer)
      c.CustomerID = 10000, c.Customer = "Ames Foods";
    auto made = MakeSalesReport(Db(), true, c);
    auto& sales = dynamic_cast<TrptSalesReport&>(*made);
    EXPECT_EQ(sales.lblSelection->Text, l.Selection);
    EXPECT_EQ(sales.lblSelection2->Text, l.Selection2);
    EXPECT_EQ(sales.lblSelection->Bounds.Top, l.Top);
    EXPECT_EQ(sales.lblSelection2->Bounds.Top, l.Top2);
    EXPECT_EQ(sales.lblPeriodColumn->Text, l.Column);
    // Cuts the seven characters of the period out of the column heading: seven dashes, a blank and
    // "Period " come to 15, and then "09/2008" follows.
    EXPECT_EQ(sales.lblPeriod->Text, "Period: " + l.Column.substr(15, 7));
    EXPECT_EQ(sales.SelectedPeriod, l.Period);
  }

  // The register selects exactly the chosen period.
  wizard.lboReports()->setCurrentRow(srRegister);
  wizard.btnNextClick();
  wizard.editGLPeriod()->setText("3");
  wizard.ValidatePeriodEdit();
  // The box wants two digits, and 26 is read as 2026.
  wizard.editGLYear()->setText("26");
  wizard.ValidateYearEdit();
  wizard.btnNextClick();
  auto* reg = dynamic_cast<TrptSalesInvoiceRegister*>(Previewed());
  ASSERT_NE(reg, nullptr);
  EXPECT_EQ(reg->qryARInv().SQL()[2], "WHERE (I.Posted = true) AND (I.GLYear = 2026) AND (I.GLPeriod = 3)");
  std::vector<std::string> numbers;
  for (const auto& line : PrintedLines(reg->Model(), "Detail"))
    numbers.push_back(line.at(0));
  // Invoices 3, 4, 5 and 9 of the fixture. Number 30009 is listed although its customer is
  // missing, while 30006 of period 4 is not.
  EXPECT_EQ(numbers, (std::vector<std::string>{"30003", "30004", "30005", "30009"}));
}

// A new user's run: invoices entered in the AR invoice window in periods 1
// to 4 and posted, then Sales by Type and the register of period 3 through
// the Sales Reports command; one page of each written as PDF and PNG
// (into $QV7_SALES_REPORT_PAGES when set, to be looked at).
TEST_F(SalesReportsTest, InvoicesEnteredAndPostedThenReportedThroughTheSalesReportsCommand) {
  Update("Item", "ItemID", 510, {{"TaxCodes", "G"}, {"ItemDescription", "Jam"}});
  Update("Item", "ItemID", 511, {{"TaxCodes", ""}, {"ItemDescription", "Delivery"}});
  // A customer without taxes who pays in another currency. The amounts expected below show its
  // rate, 1.5.
  PutRow("Customer", 10005,
         {{"CustomerNo", "1006"},
          {"CustomerName", "Rand Traders"},
          {"CurrencyID", 4},
          {"Tax1ID", 0},
          {"Tax2ID", 0},
          {"PriceListID", 1},
          {"Suspended", false}});
  // Numbers run from 10262 in the order of entry: periods 1 to 4 get 10262 to 10265, and the
  // foreign invoice gets 10266.
  Put("ARInvCtl", {{"NextInvoiceID", 11}, {"NextInvoiceNo", 10262}});
  auto enter = [&](int period, int customer, int item, double quantity, double price) {
    // The company's default period is what puts the new invoice into its period, so it is set
    // before the window is made.
    SetCompany({{"DefaultPeriodPP", period}, {"DefaultPeriodYYYY", 2026}});
    auto* entry = new TfrmARInvoice(*window);
    entry->setObjectName(QStringLiteral("frmARInvoice"));
    entry->NewInvoice();
    entry->SetCustomer(customer);
    plat::TDataSet& lines = entry->tblARInvDet();
    lines.Append();
    lines.FieldByName("Quantity")->SetAsFloat(quantity);
    entry->SetLineItem(item);
    // Comes after the item, so the given price stands even if choosing the item fills in another.
    lines.FieldByName("UnitPrice")->SetAsFloat(price);
    lines.Post();
    entry->btnOKClick();
    delete entry;
  };
  for (int period = 1; period <= 4; ++period)
    enter(period, 10000, 510, period, 10);
  enter(3, 10005, 511, 2, 10.005);
  {
    // Posting takes its list from PrintedUnpostedARInvoices, so the invoices are first marked as
    // printed without being printed.
    auto invoices = Table("ARInv");
    for (invoices->First(); !invoices->Eof(); invoices->Next()) {
      invoices->Edit();
      invoices->FieldByName("Printed")->SetAsBoolean(true);
      invoices->Post();
    }
  }
  ASSERT_EQ(PostARInvoices(Db(), PrintedUnpostedARInvoices(Db()), qv7test::kPostingDay).Posted, 5);

  TfrmSalesReports& wizard = Wizard();
  // Goes through the wizard's two pages once. It counts on the wizard standing on its list, which
  // a finished preview leaves it on, and on the year 2026 from the last company default.
  auto preview = [&](int report) {
    wizard.lboReports()->setCurrentRow(report);
    wizard.btnNextClick();
    wizard.editGLPeriod()->setText("3");
    wizard.ValidatePeriodEdit();
    wizard.btnNextClick();
    return Previewed();
  };
  plat::TReport* byType = preview(srByType);
  ASSERT_NE(byType, nullptr);
  // Goods: 3 x 10 in period 3, 1 + 2 + 3 in the year; period 4 in neither.
  // Service: 2 x 10.005 = 20.01 at 1.5 is 30.02 (30.015 rounded away).
  EXPECT_EQ(PrintedLines(byType->Model(), "TypeGroupFooter"),
            (TSalesLines{{"Goods", "3", "30.00", "6", "60.00"}, {"Service", "2", "30.02", "2", "30.02"}}));
  // Goods and Service together: 3 + 2 and 30.00 + 30.02 for the period, 6 + 2 and 60.00 + 30.02
  // for the year.
  EXPECT_EQ(PrintedLines(byType->Model(), "Summary"), (TSalesLines{{"Report Totals:", "5", "60.02", "8", "90.02"}}));
  const std::filesystem::path pages =
      std::getenv("QV7_SALES_REPORT_PAGES") ? std::getenv("QV7_SALES_REPORT_PAGES") : company;
  auto keep = [&](const plat::TPageModel& model, const std::string& name) {
    qv7test::KeepFirstPage(model, pages, name);
  };
  keep(byType->Model(), "SalesByType");
  // Each preview is deleted before the next one, so Previewed finds the new window by its name and
  // not the old one.
  delete plat::FindWindow("frmPreview");

  auto* reg = dynamic_cast<TrptSalesInvoiceRegister*>(preview(srRegister));
  ASSERT_NE(reg, nullptr);
  const TSalesLines lines = PrintedLines(reg->Model(), "Detail");
  ASSERT_EQ(lines.size(), 2u);
  // The date is taken from the printed line itself, since the entry window chooses it. Tax G is 5
  // % of 30.00; tax P prints its letter with 0.00, because the item carries no P.
  EXPECT_EQ(lines[0], (std::vector<std::string>{"10264", lines[0][1], "Ames Foods", "30.00", "30.00", "1.50", "G",
                                                "0.00", "P", "31.50"}));
  // No tax letters here: the customer has no taxes. The total stays at 20.01 in its own currency,
  // beside 30.02 in home currency.
  EXPECT_EQ(lines[1], (std::vector<std::string>{"10266", lines[1][1], "Rand Traders", "20.01", "30.02", "0.00", "0.00",
                                                "20.01"}));
  EXPECT_EQ(PrintedLines(reg->Model(), "Summary"),
            (TSalesLines{{"Report Totals:", "60.02", "Tax G @ 5%   1.50"}, {"Tax P @ 7%   0.00"}}));
  keep(reg->Model(), "SalesInvoiceRegister");
  delete plat::FindWindow("frmPreview");

  // The other seven through the same command, one page of each kept.
  for (int report = srByTypeItem; report <= srByCusTypeCustomer; ++report) {
    plat::TReport* shown = preview(report);
    ASSERT_NE(shown, nullptr);
    const plat::TReportPage& page = shown->Model().Pages.at(0);
    EXPECT_NE(page.FindText(SalesReportTitle(static_cast<TSalesReportKind>(report - 1))), nullptr);
    EXPECT_NE(page.FindText("Report Totals:"), nullptr);
    // However the lines are grouped, the same invoices are summed, so the last figure has to be
    // 90.02 in each report.
    EXPECT_EQ(PrintedLines(shown->Model(), "Summary").at(0).back(), "90.02") << "the year to date of every report";
    std::string name = SalesReportTitle(static_cast<TSalesReportKind>(report - 1));
    // Titles can hold blanks and slashes; these are taken out because the name becomes a file
    // name, where a slash would point to another folder.
    std::erase_if(name, [](char c) { return c == ' ' || c == '/'; });
    keep(shown->Model(), name);
    delete plat::FindWindow("frmPreview");
  }
}

}  // namespace
}  // namespace qv7

// The sample's books: the complete build against every fixture, then the
// rules its payables, purchase orders, stock and journal keep, recomputed
// from the built tables alone: history against balances and documents,
// orders against their lines, vendor items and receipt, invoices against
// their lines, vendors and balances, vouchers against the invoices they book.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "app/shell/schema/CompanySchema.h"
#include "tests/app/sample_import/SampleFixture.h"

namespace qv7 {
namespace {

using qv7test::BuildOn;
using qv7test::Cents;
using qv7test::IsNull;
using qv7test::Number;
using qv7test::One;
using qv7test::ParseDump;
using qv7test::TDumpRow;
using qv7test::Where;
using TTables = std::map<std::string, std::vector<TDumpRow>>;

// Money rounded to cents half away from zero, from a value in cents.
long long RoundCents(long double cents) { return std::llround(cents); }

// Builds a company through the base fixture and hands each table to the tests as rows of text
// keyed by column name. Values are therefore compared as dumped, and turned into numbers or cents
// only where a test has to calculate.
class SampleBooksTest : public qv7test::TSampleBuilds {
protected:
  // The names come from the company schema, not from a list kept here, so a table added to the
  // schema joins the dumps and shifts the counts of filled and empty tables checked below.
  static std::vector<std::string> AllTables() {
    std::vector<std::string> names;
    for (const TSchemaTable& table : CompanyTables())
      names.emplace_back(table.Name);
    return names;
  }
  // Runs one build, dumps the whole schema and parses each dump, so a test can follow identifiers
  // from table to table without opening the database again.
  TTables Build(const TSampleBuild& build) {
    TTables tables;
    for (const auto& [name, dump] : BuildAndDump(build, AllTables()))
      tables[name] = ParseDump(dump);
    return tables;
  }
  // The identifier of the account numbered Number.
  static std::string Account(TTables& t, const std::string& number) {
    return One(t["GLAccnt"], "GLAccount", number).at("GLAccountID");
  }
};

// Built in March (the set-up voucher covers one period) and on 1 December
// (ten periods; the current month's later vouchers lie ahead), each set
// fills 58 tables with 1,292 rows, each dump its fixture; the sets differ
// only in the texts that name places, taxes and currencies.
TEST_F(SampleBooksTest, ACompleteBuildFillsItsTablesWithTheirFixturesInBothSets) {
  // Written as Table.Column. Vendor texts, invoice descriptions and voucher descriptions may
  // differ between the two sets; a difference in another column of the compared tables is not
  // excused.
  const std::set<std::string> regional = {"Vendor.VendorName",   "Vendor.AddressLine1",
                                          "Vendor.AddressLine2", "Vendor.City",
                                          "Vendor.StateProv",    "Vendor.ZipCode",
                                          "Vendor.Country",      "Vendor.Contact",
                                          "APInv.Description",   "Vendor.DefaultInvDescription",
                                          "JV.TransDescription"};
  // The set comparison at the end covers only the tables of these three parts, while the fixture
  // check and the counts in the loop cover the whole schema.
  std::vector<std::string> mine;
  for (auto part : {SamplePayablesTables(), SampleInventoryTables(), SampleJournalTables()})
    for (const std::string& name : qv7test::NamesOf(part))
      mine.push_back(name);
  struct TCase {
    int Month, Day;
    // Both are matched as text against the dump, so they must be spelled as the dump writes them:
    // no decimals for whole amounts, and a minus sign for a credit.
    const char *SetupAmount, *RetainedEarnings;
  };
  for (const TCase& c : {TCase{3, 31, "342444", "-251594"}, TCase{12, 1, "978969", "-151469"}}) {
    // Indexed by the bool canada: element 0 holds the generic set and element 1 the Canadian one.
    // It is declared per date, so the comparison after the inner loop sets two builds of the same
    // day side by side.
    std::map<std::string, std::vector<std::string>> sets[2];
    for (bool canada : {true, false}) {
      SCOPED_TRACE(std::to_string(c.Month) + (canada ? " Canada" : " Generic"));
      const TSampleBuild build = BuildOn(2025, c.Month, c.Day, canada);
      sets[canada] = BuildAndDump(build, AllTables());
      std::size_t filled = 0, rows = 0;
      for (const auto& [name, dump] : sets[canada]) {
        // The first entry of a dump is not a row, so a table without rows still has one entry. The
        // subtraction in the row count relies on that entry being there, because the sizes are
        // unsigned.
        const bool hasRows = dump.size() > 1;
        filled += hasRows;
        rows += dump.size() - 1;
        // A table without rows is not held against a fixture. It is covered by the count of empty
        // tables instead: 58 filled and 17 empty make the 75 tables of the schema.
        if (hasRows) {
          EXPECT_EQ(dump, qv7test::Fixture(name, build)) << name;
        }
      }
      EXPECT_EQ(filled, 58u);
      EXPECT_EQ(rows, 1292u);
      EXPECT_EQ(sets[canada].size() - filled, 17u) << "the others stay empty";

      TTables t;
      for (const char* name : {"JV", "JVDet", "GLAccnt"})
        t[name] = ParseDump(sets[canada][name]);
      EXPECT_EQ(One(t["JV"], "JVID", "0").at("JVAmount"), c.SetupAmount);
      // Voucher lines carry the account's identifier and not its number, so 3110 is first looked
      // up in the chart of accounts of the same build.
      for (const TDumpRow& line : Where(t["JVDet"], "JVID", "0"))
        if (line.at("GLAccountID") == Account(t, "3110")) {
          EXPECT_EQ(line.at("GLAmount"), c.RetainedEarnings);
        }
    }
    // Must stay outside the inner loop, since it needs both sets of this date to be complete.
    ExpectSetsDifferingOnlyIn(sets, mine, regional);
  }
}

// Every balance the signed sum of its history, a balance row exactly for
// the pairs with history; each history row one line of a posted document.
TEST_F(SampleBooksTest, StockIsItsHistoryAndHistoryItsPostedDocuments) {
  TTables t = Build(BuildOn(2025, 1, 15, false));
  std::map<std::pair<std::string, std::string>, double> sums;
  std::map<std::string, int> types;
  for (const TDumpRow& h : t["IHist"]) {
    const int type = std::stoi(h.at("TransType"));
    ++types[h.at("TransType")];
    // Quantities are stored unsigned by direction and the type gives the sign: types 2 (invoices)
    // and 5 (materials used) take stock out, while 1, 3 and 4 bring it in. An adjustment of 10
    // followed by an invoice of 4 leaves 6.
    sums[{h.at("ItemID"), h.at("WarehouseID")}] += (type == 2 || type == 5 ? -1 : 1) * Number(h.at("Quantity"));
    // The equality works in both directions: a receipt from a purchase order must have a unit
    // cost, and a row of another type must not.
    EXPECT_TRUE(IsNull(h.at("UnitCost")) == (type != 3)) << h.at("IHistID");
  }
  EXPECT_EQ(types, (std::map<std::string, int>{{"1", 57}, {"2", 40}, {"3", 3}, {"4", 1}, {"5", 13}}));
  // Equal sizes, together with the lookup of each balance below, show that no pair with history
  // lacks its balance row. The assertion stops the test before the details if the counts already
  // disagree.
  ASSERT_EQ(t["IBalance"].size(), sums.size());
  for (const TDumpRow& b : t["IBalance"]) {
    const auto sum = sums.find({b.at("ItemID"), b.at("WarehouseID")});
    ASSERT_NE(sum, sums.end()) << b.at("ItemID") << "/" << b.at("WarehouseID");
    // The sums are built in floating point from quantities with up to three decimals, such as
    // 4.569, so an exact comparison could fail on the last binary digit.
    EXPECT_NEAR(Number(b.at("QtyOnHand")), sum->second, 1e-9) << b.at("ItemID") << "/" << b.at("WarehouseID");
    EXPECT_TRUE(IsNull(b.at("QtyShippedNotYetUpd")));
  }
  // Picked balances, compared as exact text, written as quantity, then item and warehouse. The
  // first two are negative: the sample sells more than it holds, and a build must keep that
  // instead of stopping at zero.
  const std::pair<const char*, std::pair<const char*, const char*>> stock[] = {
      {"-94", {"6", "2"}}, {"-2", {"30", "1"}}, {"4.569", {"94", "1"}}, {"0.468", {"96", "1"}}, {"275", {"33", "1"}}};
  for (const auto& [quantity, pair] : stock) {
    const std::vector<TDumpRow> rows = Where(Where(t["IBalance"], "ItemID", pair.first), "WarehouseID", pair.second);
    ASSERT_EQ(rows.size(), 1u) << pair.first;
    EXPECT_EQ(rows[0].at("QtyOnHand"), quantity) << pair.first;
  }

  // A history row of Type matching each of Lines: the fields that say which.
  auto expectHistory = [&](const std::string& type, const std::vector<TDumpRow>& lines, auto&& expected) {
    // Multisets ignore the order of the rows but count duplicates, so two identical document lines
    // need two identical history rows.
    std::multiset<std::string> wanted, found;
    for (const TDumpRow& line : lines)
      wanted.insert(expected(line));
    // Each row becomes one text: item, warehouse, year/period, date, quantity, unit cost,
    // description, receipt, adjustment, invoice. The functions passed in below must join the same
    // fields in the same order and with the same spaces, and write the null text where a field is
    // empty.
    for (const TDumpRow& h : Where(t["IHist"], "TransType", type))
      found.insert(h.at("ItemID") + " " + h.at("WarehouseID") + " " + h.at("GLYear") + "/" + h.at("GLPeriod") + " " +
                   h.at("TransDate") + " " + h.at("Quantity") + " " + h.at("UnitCost") + " " +
                   h.at("TransDescription") + " " + h.at("ReceiptID") + " " + h.at("AdjustmentID") + " " +
                   h.at("ARInvoiceID"));
    EXPECT_EQ(found, wanted) << "type " << type;
  };
  const std::string null = qv7test::kNullText;
  expectHistory("1", t["IAdjDet"], [&](const TDumpRow& line) {
    const TDumpRow& adj = One(t["IAdjust"], "AdjustmentID", line.at("AdjustmentID"));
    return line.at("ItemID") + " " + adj.at("WarehouseID") + " " + adj.at("GLYear") + "/" + adj.at("GLPeriod") + " " +
           adj.at("AdjDate") + " " + line.at("Quantity") + " " + null + " " + adj.at("AdjDescription") + " " + null +
           " " + adj.at("AdjustmentID") + " " + null;
  });
  // The quantity is expected as the invoice line has it, without a minus sign, because the
  // direction lies in type 2 alone.
  expectHistory("2", t["ARInvDet"], [&](const TDumpRow& line) {
    const TDumpRow& inv = One(t["ARInv"], "ARInvoiceID", line.at("ARInvoiceID"));
    return line.at("ItemID") + " " + inv.at("WarehouseID") + " " + inv.at("GLYear") + "/" + inv.at("GLPeriod") + " " +
           inv.at("InvoiceDate") + " " + line.at("Quantity") + " " + null + " AR Invoice: " + inv.at("InvoiceNo") +
           " " + null + " " + null + " " + inv.at("ARInvoiceID");
  });
  expectHistory("3", t["IRecDet"], [&](const TDumpRow& line) {
    const TDumpRow& rec = One(t["IReceipt"], "ReceiptID", line.at("ReceiptID"));
    // A receipt line names no item. It leads by order and sequence to the order line, from there
    // to the vendor item, and only then to the stock item. Sequence numbers start again in each
    // order, so the order must be narrowed first.
    const TDumpRow& ordered = One(Where(t["POrdDet"], "OrderID", line.at("OrderID")), "Seq", line.at("Seq"));
    const TDumpRow& vitem = One(t["VendItem"], "VItemID", ordered.at("VItemID"));
    // Receipts count in the vendor's units and stock in its own, so the quantity is multiplied and
    // the cost divided. Receiving 2 vendor units at 30 with 12 pieces in each gives a history row
    // of 24 at 2.5, and the value stays 60.
    const double per = Number(vitem.at("QtyPerVItem"));
    return vitem.at("ItemID") + " " + rec.at("WarehouseID") + " " + rec.at("GLYear") + "/" + rec.at("GLPeriod") + " " +
           rec.at("ReceiptDate") + " " + qv7test::NumberText(Number(line.at("QtyReceived")) * per) + " " +
           qv7test::NumberText(Number(line.at("UnitCost")) / per) + " Receipt: " + rec.at("ReceiptNo") +
           "   PO: " + rec.at("PurchaseOrderNo") + " " + rec.at("ReceiptID") + " " + null + " " + null;
  });
  // There is a single manufacturing receipt, as the one history row of type 4 shows. The finished
  // item and its materials both take warehouse, period, date and numbers from it, so a second
  // receipt in the sample would need its own lookup here.
  const TDumpRow& made = t["MReceipt"].at(0);
  const TDumpRow& order = One(t["MOrder"], "OrderID", made.at("OrderID"));
  auto manufactured = [&](const std::string& item, const std::string& quantity) {
    return item + " " + made.at("WarehouseID") + " " + made.at("GLYear") + "/" + made.at("GLPeriod") + " " +
           made.at("ReceiptDate") + " " + quantity + " " + null + " Receipt: " + made.at("ReceiptNo") +
           "   Mfg Order: " + order.at("MfgOrderNo") + " " + made.at("ReceiptID") + " " + null + " " + null;
  };
  expectHistory("4", t["MReceipt"], [&](const TDumpRow& r) { return manufactured(r.at("ItemID"), r.at("QtyReceived")); });
  expectHistory("5", t["MRecMtl"],
                [&](const TDumpRow& r) { return manufactured(r.at("MaterialItemID"), r.at("QtyUsed")); });
  EXPECT_EQ(t["IHist"].front().at("TransDescription"), "Physical Count");
  EXPECT_EQ(t["IHist"].front().at("TransDate"), "2024-11-30") << "the end of the month two back";
  EXPECT_EQ(t["IHist"].front().at("GLYear") + "/" + t["IHist"].front().at("GLPeriod"), "2024/11");
}

// The purchase orders: amounts from their lines, lines on vendor items of
// the order's vendor at their costs, the costs dated by the latest order;
// order 10001 received in full by receipt 1 and billed by AP invoice 9.
TEST_F(SampleBooksTest, OrdersReceiptAndVendorItemsAgree) {
  TTables t = Build(BuildOn(2025, 2, 10, true));
  // In cents: 243400 stands for 2434.00. An order number outside this map makes the lookup below
  // throw, so a new order must be entered here too.
  const std::map<std::string, long long> amounts = {{"10001", 243400}, {"10002", 49724}, {"10003", 95230}};
  std::map<std::string, std::string> costDate;
  for (const TDumpRow& order : t["POrder"]) {
    SCOPED_TRACE(order.at("PurchaseOrderNo"));
    // Kept in fractions of a cent and rounded once after the last line, so rounding errors of
    // single lines cannot add up.
    long double total = 0;
    int seq = 0;
    for (const TDumpRow& line : Where(t["POrdDet"], "OrderID", order.at("OrderID"))) {
      EXPECT_EQ(line.at("Seq"), std::to_string(++seq));
      const TDumpRow& vitem = One(t["VendItem"], "VItemID", line.at("VItemID"));
      EXPECT_EQ(vitem.at("VendorID"), order.at("VendorID"));
      EXPECT_EQ(line.at("UnitCost"), vitem.at("VCost"));
      // Holds in both directions: lines of an order with status 3 have a received quantity, and
      // lines of the other orders have null there.
      EXPECT_EQ(line.at("QtyReceived") != qv7test::kNullText, order.at("OrderStatus") == "3");
      total += Number(line.at("QtyOrdered")) * Cents(line.at("UnitCost"));
      // Dates are written year first with fixed width, so the greater text is the later date, and
      // the result does not depend on the order in which the purchase orders are read.
      costDate[line.at("VItemID")] = std::max(costDate[line.at("VItemID")], order.at("OrderDate"));
    }
    EXPECT_EQ(RoundCents(total), amounts.at(order.at("PurchaseOrderNo")));
    EXPECT_EQ(Cents(order.at("OrderAmount")), amounts.at(order.at("PurchaseOrderNo")));
  }
  for (const TDumpRow& vitem : t["VendItem"]) {
    const auto dated = costDate.find(vitem.at("VItemID"));
    if (dated != costDate.end()) {
      EXPECT_EQ(vitem.at("VCostDate"), dated->second) << vitem.at("VItemID");
    }
    // Vendor items below 16 must stand on some order and those from 16 up on none, so the date
    // check above cannot be skipped unnoticed for an ordered item.
    EXPECT_EQ(dated == costDate.end(), std::stoi(vitem.at("VItemID")) >= 16) << vitem.at("VItemID");
    // The row itself is not used; the call is here for the lookup, which ties the vendor item to
    // its stock item.
    One(t["Item"], "ItemID", vitem.at("ItemID"));
  }
  const TDumpRow& order = One(t["POrder"], "PurchaseOrderNo", "10001");
  const TDumpRow& receipt = One(t["IReceipt"], "ReceiptID", "1");
  EXPECT_EQ(receipt.at("OrderID"), order.at("OrderID"));
  EXPECT_EQ(receipt.at("VendorID"), order.at("VendorID"));
  EXPECT_EQ(receipt.at("WarehouseID"), order.at("WarehouseID"));
  EXPECT_EQ(order.at("NumberOfReceipts"), "1");
  const std::vector<TDumpRow> ordered = Where(t["POrdDet"], "OrderID", order.at("OrderID"));
  ASSERT_EQ(t["IRecDet"].size(), ordered.size());
  for (const TDumpRow& line : t["IRecDet"]) {
    const TDumpRow& o = One(ordered, "Seq", line.at("Seq"));
    EXPECT_EQ(line.at("QtyReceived"), o.at("QtyOrdered"));
    EXPECT_EQ(line.at("QtyReceived"), o.at("QtyReceived"));
    EXPECT_EQ(line.at("UnitCost"), o.at("UnitCost"));
  }
  const TDumpRow& bill = One(t["APInv"], "PurchaseOrderNo", "10001");
  EXPECT_EQ(bill.at("VendorID"), order.at("VendorID"));
  // The first line is compared and not the invoice amount, because this invoice also carries a 7
  // percent tax line that the order's amount does not contain.
  EXPECT_EQ(Cents(One(Where(t["APInvDet"], "APInvoiceID", bill.at("APInvoiceID")), "Seq", "1").at("GLAmount")),
            amounts.at("10001"));
  // The counters above the rows.
  const TDumpRow& counters = t["ItemCtl"].at(0);
  EXPECT_EQ(counters.at("NextPurchaseOrderID") + " " + counters.at("NextPurchaseOrderNo") + " " +
                counters.at("NextInvAdjustmentID") + " " + counters.at("NextInvReceiptID") + " " +
                counters.at("NextInvReceiptNo") + " " + counters.at("NextVItemID"),
            "4 10004 6 2 1002 20");
  EXPECT_EQ(One(t["POrder"], "OrderID", "3").at("RequestedReceiptDate"), "2025-02-10") << "today";
}

// The AP invoices: their vendor's description, currency and delay, their
// lines' sum owed in full, the 7 percent lines, the balances, the numbers
// built from the period, the counters.
TEST_F(SampleBooksTest, PayablesFollowTheirVendorsLinesAndBalances) {
  TTables t = Build(BuildOn(2025, 1, 15, true));
  std::map<std::string, long long> owing;
  const std::set<std::string> taxed = {"1", "2", "3", "4", "8", "9", "11"};
  for (const TDumpRow& inv : t["APInv"]) {
    SCOPED_TRACE("AP invoice " + inv.at("APInvoiceID"));
    const TDumpRow& vendor = One(t["Vendor"], "VendorID", inv.at("VendorID"));
    EXPECT_EQ(inv.at("Description"), vendor.at("DefaultInvDescription"));
    EXPECT_EQ(inv.at("CurrencyID"), vendor.at("CurrencyID"));
    int y = 0, m = 0, d = 0, dy = 0, dm = 0, dd = 0;
    std::sscanf(inv.at("InvoiceDate").c_str(), "%d-%d-%d", &y, &m, &d);
    std::sscanf(inv.at("DueDate").c_str(), "%d-%d-%d", &dy, &dm, &dd);
    // Both dates become day numbers, so the difference is right across month and year ends:
    // 2024-12-15 to 2025-01-14 is 30 days.
    EXPECT_EQ(kestro::EncodeDate(dy, dm, dd) - kestro::EncodeDate(y, m, d), Number(vendor.at("DelayDays")));
    const std::vector<TDumpRow> lines = Where(t["APInvDet"], "APInvoiceID", inv.at("APInvoiceID"));
    long long sum = 0, others = 0;
    for (const TDumpRow& line : lines)
      sum += Cents(line.at("GLAmount"));
    EXPECT_EQ(Cents(inv.at("InvoiceAmount")), sum);
    EXPECT_EQ(inv.at("Owing"), inv.at("InvoiceAmount"));
    EXPECT_EQ(inv.at("Posted"), "true");
    EXPECT_TRUE(IsNull(inv.at("PaidAmount")));
    // Tax counts as such only when it is the last line and follows others. An invoice may also
    // post to 1195 as an ordinary line, as the one behind voucher 13 does in first place.
    const bool hasTax = lines.back().at("GLAccountID") == Account(t, "1195") && lines.size() > 1;
    EXPECT_EQ(hasTax, taxed.count(inv.at("APInvoiceID")) > 0);
    if (hasTax) {
      others = sum - Cents(lines.back().at("GLAmount"));
      // The tax is calculated on the sum of the other lines and rounded once: 450 + 310 + 200 =
      // 960 gives 67.20.
      EXPECT_EQ(Cents(lines.back().at("GLAmount")), RoundCents(others * 0.07L));
    }
    owing[inv.at("VendorID")] += Cents(inv.at("Owing"));
  }
  for (const TDumpRow& b : t["VBalance"]) {
    // A vendor without invoices gets 0 from the map, so its whole balance counts as excess. Only
    // the two vendors listed next may have one, 2682.09 and 2503.03.
    const long long excess = Cents(b.at("Balance")) - owing[b.at("VendorID")];
    const std::map<std::string, long long> collectors = {{"10008", 268209}, {"10009", 250303}};
    EXPECT_EQ(excess, collectors.count(b.at("VendorID")) ? collectors.at(b.at("VendorID")) : 0) << b.at("VendorID");
  }
  std::vector<std::string> numbers;
  for (const char* id : {"0", "5", "6", "7"})
    numbers.push_back(One(t["APInv"], "APInvoiceID", id).at("InvoiceNo"));
  // Month, then year, then a letter, without a leading zero: 122024R belongs to December 2024 and
  // 12025R to January 2025, the month of this build.
  EXPECT_EQ(numbers, (std::vector<std::string>{"122024R", "122024P", "122024G", "12025R"}));
  const TDumpRow& salesman = One(t["Salesman"], "SalesmanID", "4");
  const TDumpRow& first = One(t["Vendor"], "VendorID", "10000");
  EXPECT_EQ(first.at("VendorName"), salesman.at("FirstName") + " " + salesman.at("LastName") + " (salesman)");
  EXPECT_EQ(first.at("Contact"), salesman.at("FirstName"));
  EXPECT_EQ(first.at("Phone"), salesman.at("BusinessPhone"));
  EXPECT_EQ(first.at("Fax"), salesman.at("BusinessPhone"));
  EXPECT_EQ(t["VendCtl"].at(0).at("NextVendorNo") + " " + t["VendCtl"].at(0).at("NextVendorID") + " " +
                t["APInvCtl"].at(0).at("NextInvoiceID"),
            "1011 10010 12");
}

// The journal: numbering, balance, the amount its debits; one voucher per
// invoice, in its period, its lines those the postings write, recomputed
// from the invoices, their lines, the items' costs, taxes and currencies.
TEST_F(SampleBooksTest, VouchersBalanceAndBookEachInvoiceAsItsPostingWould) {
  TTables t = Build(BuildOn(2025, 2, 10, false));
  ASSERT_EQ(t["JV"].size(), 34u);
  std::size_t lineCount = 0;
  for (std::size_t i = 0; i < t["JV"].size(); ++i) {
    const TDumpRow& jv = t["JV"][i];
    SCOPED_TRACE("voucher " + jv.at("JVID"));
    EXPECT_EQ(jv.at("JVID"), std::to_string(i));
    // Identifiers start at 0 and numbers at 1001 without gaps, so the 34 vouchers end at 33 and
    // 1034, and the counters checked below stand at 34 and 1035.
    EXPECT_EQ(jv.at("JVNumber"), std::to_string(1001 + i));
    EXPECT_EQ(jv.at("Posted"), "false");
    // Vouchers 1 and 21 are the month-end currency conversions; their descriptions are checked at
    // the end of this test.
    EXPECT_EQ(jv.at("AutoReverse"), i == 1 || i == 21 ? "true" : "false");
    long long sum = 0, debits = 0;
    int seq = 0;
    for (const TDumpRow& line : Where(t["JVDet"], "JVID", jv.at("JVID"))) {
      EXPECT_EQ(line.at("Seq"), std::to_string(++seq));
      sum += Cents(line.at("GLAmount"));
      // Only positive amounts count as debits. Voucher 5 debits 450, 310, 200 and 67.20, so its
      // amount is 1027.20, the same as its single credit.
      debits += std::max(0LL, Cents(line.at("GLAmount")));
      ++lineCount;
    }
    EXPECT_EQ(sum, 0);
    EXPECT_EQ(Cents(jv.at("JVAmount")), debits);
  }
  EXPECT_EQ(lineCount, 260u);
  EXPECT_EQ(t["JVCtl"].at(0).at("NextJVID") + " " + t["JVCtl"].at(0).at("NextJVNumber"), "34 1035");

  // The lines a posting writes: account and amount in cents, in order.
  using TLines = std::vector<std::pair<std::string, long long>>;
  auto linesOf = [&](const TDumpRow& jv) {
    TLines lines;
    for (const TDumpRow& line : Where(t["JVDet"], "JVID", jv.at("JVID")))
      lines.emplace_back(line.at("GLAccountID"), Cents(line.at("GLAmount")));
    return lines;
  };
  // Finds the one voucher of an invoice and checks the fields both kinds share. It returns a copy,
  // since the rows found live only inside this function.
  auto voucherOf = [&](const char* source, const char* key, const TDumpRow& invoice, const char* party) {
    const std::vector<TDumpRow> found = Where(Where(t["JV"], "Source", source), key, invoice.at(key));
    EXPECT_EQ(found.size(), 1u) << key << " " << invoice.at(key);
    const TDumpRow& jv = found.at(0);
    EXPECT_EQ(jv.at(party), invoice.at(party));
    EXPECT_EQ(jv.at("TransType"), "Inv");
    EXPECT_EQ(jv.at("TransDate"), invoice.at("InvoiceDate"));
    EXPECT_EQ(jv.at("GLYear") + "/" + jv.at("GLPeriod"), invoice.at("GLYear") + "/" + invoice.at("GLPeriod"));
    EXPECT_EQ(jv.at("TransDescription"), std::string(source) + " Invoice " + invoice.at("InvoiceNo"));
    return jv;
  };
  for (const TDumpRow& inv : t["APInv"]) {
    SCOPED_TRACE("AP invoice " + inv.at("APInvoiceID"));
    const TDumpRow jv = voucherOf("AP", "APInvoiceID", inv, "VendorID");
    EXPECT_TRUE(IsNull(jv.at("CustomerID")));
    const TDumpRow& currency = One(t["Currency"], "CurrencyID", inv.at("CurrencyID"));
    const long double rate = IsNull(currency.at("ExchangeRate")) ? 1 : Number(currency.at("ExchangeRate"));
    TLines expected;
    long long converted = 0;
    for (const TDumpRow& line : Where(t["APInvDet"], "APInvoiceID", inv.at("APInvoiceID"))) {
      // Each line is converted and rounded by itself, and the rounded values are summed, so the
      // exchange line below closes the voucher to the cent.
      expected.emplace_back(line.at("GLAccountID"), RoundCents(Cents(line.at("GLAmount")) * rate));
      converted += expected.back().second;
    }
    expected.emplace_back(currency.at("APGLAccountID"), -Cents(inv.at("InvoiceAmount")));
    // The payable stays in the invoice's currency, and the exchange account takes the difference.
    // Voucher 24: 6267.60 at 1.5 is 9401.40, so 6267.60 - 9401.40 = -3133.80 goes to the exchange
    // account.
    if (inv.at("CurrencyID") != "1")
      expected.emplace_back(currency.at("GainLossExchangeGLAccntID"), Cents(inv.at("InvoiceAmount")) - converted);
    EXPECT_EQ(linesOf(jv), expected);
  }
  for (const TDumpRow& inv : t["ARInv"]) {
    SCOPED_TRACE("AR invoice " + inv.at("ARInvoiceID"));
    const TDumpRow jv = voucherOf("AR", "ARInvoiceID", inv, "CustomerID");
    EXPECT_TRUE(IsNull(jv.at("VendorID")));
    // Taken from the invoice itself and not from the currency table, unlike the payables above. A
    // rate of 0 or 1 leaves prices unconverted.
    const long double rate = Number(inv.at("ExchangeRate"));
    TLines expected;
    long long sales = 0;
    for (const TDumpRow& line : Where(t["ARInvDet"], "ARInvoiceID", inv.at("ARInvoiceID"))) {
      long double price = Number(line.at("Quantity")) * Cents(line.at("UnitPrice"));
      if (rate != 0 && rate != 1)
        price *= rate;
      // The cost comes from the item's standard cost and is not multiplied by the exchange rate,
      // even when the price is.
      const long long cost = RoundCents(Number(line.at("Quantity")) *
                                        Cents(One(t["Item"], "ItemID", line.at("ItemID")).at("StandardCost")));
      sales += RoundCents(price);
      expected.insert(
          expected.end(),
          {{Account(t, "4000"), -RoundCents(price)}, {Account(t, "5000"), cost}, {Account(t, "1200"), -cost}});
    }
    for (const char* n : {"1", "2"}) {
      const std::string tax = inv.at(std::string("Tax") + n + "ID");
      if (tax != "0" && !IsNull(tax)) {
        const TDumpRow& row = One(t["Tax"], "TaxID", tax);
        // The rate is a percentage. In voucher 3 the sales of 608.50 and 367.50 make 976, and 7
        // percent of that is 68.32 for each of the two taxes.
        expected.emplace_back(row.at("TaxGLAccountID"), -RoundCents(Number(row.at("Rate")) / 100 *
                                                                    Cents(inv.at(std::string("TaxableAmount") + n))));
      }
    }
    const TDumpRow& currency = One(t["Currency"], "CurrencyID", inv.at("CurrencyID"));
    expected.emplace_back(currency.at("ARGLAccountID"), Cents(inv.at("InvoiceAmount")));
    // Sales in voucher 4 come to 1880.28 and the invoice to 1279.10, so 601.18 goes to the
    // exchange account. Tax is not part of this difference, so such a voucher balances only if the
    // invoice carries none.
    if (inv.at("CurrencyID") != "1")
      expected.emplace_back(currency.at("GainLossExchangeGLAccntID"), sales - Cents(inv.at("InvoiceAmount")));
    EXPECT_EQ(linesOf(jv), expected);
  }

  // The examples, by account number and amount.
  auto spelled = [&](const char* id) {
    std::string text;
    for (const auto& [account, cents] : linesOf(One(t["JV"], "JVID", id)))
      text += One(t["GLAccnt"], "GLAccountID", account).at("GLAccount") + " " +
              qv7test::NumberText(static_cast<double>(cents) / 100) + "; ";
    return text;
  };
  EXPECT_EQ(spelled("3"),
            "4000 -608.5; 5000 507; 1200 -507; 4000 -367.5; 5000 306.3; 1200 -306.3; 2040 -68.32; "
            "2041 -68.32; 1110 1112.64; ");
  EXPECT_EQ(spelled("4"),
            "4000 -1195.11; 5000 1011; 1200 -1011; 4000 -431.89; 5000 365.4; 1200 -365.4; "
            "4000 -253.28; 5000 214.3; 1200 -214.3; 1120 1279.1; 9020 601.18; ");
  EXPECT_EQ(spelled("5"), "5113 450; 5125 310; 5126 200; 1195 67.2; 2110 -1027.2; ");
  EXPECT_EQ(spelled("13"), "1195 -122.2; 2040 1474.69; 2110 -1352.49; ");
  EXPECT_EQ(spelled("24"), "1200 9401.4; 2120 -6267.6; 9020 -3133.8; ");
  // The composed descriptions of a build on 10 February 2025, generic set.
  std::vector<std::string> descriptions;
  // Months and exchange rates are part of these texts, so they hold only for this build date:
  // voucher 2 bears January's number 12025R and voucher 22 February's 22025R.
  for (const char* id : {"1", "2", "12", "18", "19", "20", "21", "22"})
    descriptions.push_back(One(t["JV"], "JVID", id).at("TransDescription"));
  EXPECT_EQ(descriptions,
            (std::vector<std::string>{"To record month-end currency conversion @ 1.47/2.34", "AP Invoice 12025R",
                                      "AP Invoice 12025P", "To reconcile Domestic bank to 1/2025",
                                      "To reconcile Foreign 1 bank to 1/2025 @1.5",
                                      "To reconcile Foreign 2 bank to 1/2025 @2.2",
                                      "To record month-end currency conversion @ 1.5/2.2", "AP Invoice 22025R"}));
}

}  // namespace
}  // namespace qv7

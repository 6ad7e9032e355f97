// The AR reports over invoices and payments as the postings leave them:
// posted invoices in three currencies, two payments posted through the
// payment posting and one left unposted, then the aged report, its summary,
// a year of history and the statements, each checked against sums worked
// out here straight from the tables.
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "app/ledger/EntrySupport.h"
#include "app/receivables/ARHistoryReport.h"
#include "app/receivables/ARPaymentsPost.h"
#include "app/receivables/ARStatementsReport.h"
#include "app/receivables/AgedTrialBalanceReport.h"
#include "platform/data/FormatSettings.h"
#include "platform/report/PageModel.h"
#include "tests/app/receivables/ARPaymentFixture.h"

namespace qv7 {
namespace {

// Posts a small set of invoices and payments and holds four reports against sums added up from the
// same tables. SetUp enters the documents and lets the payment posting lower what is owed.
// BruteForceAges then rereads Currency, Customer and ARInv into one expected record per owing
// customer, and the single test prints those records through StoryMoney and compares them with the
// texts on the laid out pages. The sums start from the stored Owing, so they must be taken after
// the posting. Ages count back from 31 March 2026.
const plat::TDateTime kStoryAsOf = plat::EncodeDate(2026, 3, 31);

std::string StoryMoney(plat::Currency value) {
  return plat::FormatCurr(kMoneyFormat, value, plat::UserFormatSettings());
}

class ARReportsStoryTest : public qv7test::ARPaymentTest {
protected:
  void SetUp() override {
    ARPaymentTest::SetUp();
    Update("Customer", "CustomerID", 10000, {{"PrintStatement", true}, {"CustomerMessage", "Thank you"}});
    Update("Customer", "CustomerID", 10001, {{"PrintStatement", true}});
    Update("Customer", "CustomerID", 10002, {{"PrintStatement", false}});
    AddPostedInvoice(1, 100.0);
    AddPostedInvoice(2, 250.0);
    // The date is moved after the invoice is posted. 15 January lies 75 days before 31 March (16 +
    // 28 + 31), which puts this invoice in the 61 to 90 day column.
    Update("ARInv", "ARInvoiceID", 2,
           {{"InvoiceDate", plat::Variant::Date(plat::EncodeDate(2026, 1, 15))}, {"GLPeriod", 1}});
    AddPostedInvoice(3, 80.0, 10001);
    AddPostedInvoice(4, 60.0, 10002);
    // 10 December lies 111 days back, in the column over 90 days, and the year 2025 keeps this
    // invoice out of the 2026 history.
    Update("ARInv", "ARInvoiceID", 4,
           {{"InvoiceDate", plat::Variant::Date(plat::EncodeDate(2025, 12, 10))}, {"GLYear", 2025}, {"GLPeriod", 12}});
    AddPostedInvoice(5, 40.0);
    AddPayment(1, "C-1", 130.0, {{1, 100.0}, {2, 30.0}});
    AddPayment(2, "C-2", 80.0, {{3, 80.0}}, 10001);
    // The posting is what lowers Owing: invoice 1 falls to 0.00, invoice 2 to 220.00 and invoice 3
    // to 0.00.
    EXPECT_EQ(PostARPayments(Db(), {1, 2}).Posted, 2);
    AddPayment(3, "C-3", 10.0, {{4, 10.0}}, 10002, 2);  // unposted: listed, owing unchanged
  }

  // What the aged reports must show, worked out from the tables: per
  // customer (by name) its owing, its four columns and their domestic
  // values, and whether its currency is rated.
  struct TExpectedCustomer {
    std::string No, NamePhone, Currency;
    plat::Currency Owing, Domestic;
    std::array<plat::Currency, 4> Buckets, DomesticBuckets;
    // False leaves the domestic line blank in print, while Domestic still holds the plain owing,
    // which the report totals need.
    bool Rated = false;
  };
  // One Customer cursor serves several passes, so First rewinds it each time. Amounts gather under
  // the customer id and are copied out under the name at the end, because the map then yields
  // customers in name order, the order in which the footers are compared.
  std::map<std::string, TExpectedCustomer> BruteForceAges() {
    std::map<std::int32_t, double> rates;
    std::map<std::int32_t, std::string> currencies;
    auto currency = Table("Currency");
    for (currency->First(); !currency->Eof(); currency->Next()) {
      rates[currency->FieldByName("CurrencyID")->AsInteger()] = currency->FieldByName("ExchangeRate")->AsFloat();
      currencies[currency->FieldByName("CurrencyID")->AsInteger()] = currency->FieldByName("CurrencyName")->AsString();
    }
    std::map<std::int32_t, TExpectedCustomer> byId;
    auto customer = Table("Customer");
    for (customer->First(); !customer->Eof(); customer->Next()) {
      TExpectedCustomer& c = byId[customer->FieldByName("CustomerID")->AsInteger()];
      c.No = customer->FieldByName("CustomerNo")->AsString();
      c.NamePhone = customer->FieldByName("CustomerName")->AsString() + "   " + customer->FieldByName("Phone")->AsString();
      const std::int32_t id = customer->FieldByName("CurrencyID")->AsInteger();
      // A currency id missing from the table reads as 0 from the map and so counts as unrated.
      c.Rated = rates[id] > 0;
      c.Currency = currencies[id];
    }
    std::map<std::int32_t, double> rateOf;
    for (customer->First(); !customer->Eof(); customer->Next())
      rateOf[customer->FieldByName("CustomerID")->AsInteger()] = rates[customer->FieldByName("CurrencyID")->AsInteger()];
    std::map<std::string, TExpectedCustomer> byName;
    auto invoices = Table("ARInv");
    for (invoices->First(); !invoices->Eof(); invoices->Next()) {
      const plat::Currency owing = invoices->FieldByName("Owing")->AsCurrency();
      if (owing == plat::Currency())
        continue;
      const std::int32_t id = invoices->FieldByName("CustomerID")->AsInteger();
      TExpectedCustomer& c = byId[id];
      // The cast drops any part of a day. An invoice dated after 31 March gets a negative age and
      // falls in the first column.
      const int age = static_cast<int>(kStoryAsOf - invoices->FieldByName("InvoiceDate")->AsDateTime());
      const int bucket = age <= 30 ? 0 : age <= 60 ? 1 : age <= 90 ? 2 : 3;
      const double rate = rateOf[id];
      // Rounded to cents per invoice and then added, so the order matters: at a rate of 1.3, two
      // invoices of 0.01 give 0.01 each and 0.02 together, where 0.02 converted at once would give
      // 0.03.
      const plat::Currency domestic =
          rate > 0 ? plat::Currency::FromDouble(std::round(rate * owing.ToDouble() * 100) / 100) : owing;
      c.Owing += owing;
      c.Domestic += domestic;
      c.Buckets[bucket] += owing;
      c.DomesticBuckets[bucket] += domestic;
    }
    for (customer->First(); !customer->Eof(); customer->Next()) {
      const TExpectedCustomer& c = byId[customer->FieldByName("CustomerID")->AsInteger()];
      // Open invoices that cancel out, such as 10.00 and a credit of 10.00, leave their customer
      // out too.
      if (c.Owing != plat::Currency())
        byName[customer->FieldByName("CustomerName")->AsString()] = c;
    }
    return byName;
  }

  plat::TFixedTextMetrics metrics;
};

TEST_F(ARReportsStoryTest, EveryReportAgreesWithTheTables) {
  // Shows that the payments reached the invoices before any sum is drawn from them: 100.00 less
  // 100.00, and 250.00 less 30.00.
  EXPECT_EQ(InvoiceField(1, "Owing"), plat::Currency());
  EXPECT_EQ(InvoiceField(2, "Owing"), qv7test::Money(220.0));
  const std::map<std::string, TExpectedCustomer> expected = BruteForceAges();
  ASSERT_EQ(expected.size(), 2u);  // Ames and Cape; Bell paid in full

  TAPReportSelection asOf;
  asOf.AsOfDate = kStoryAsOf;
  // The summary: one footer per customer, and the report's domestic totals.
  {
    TrptAgedReceivablesSummary summary(Db());
    summary.Select(asOf);
    const plat::TReportPage& page = summary.Layout(metrics).Pages.at(0);
    std::vector<std::string> footers;
    plat::Currency total;
    std::array<plat::Currency, 4> totals{};
    // Thirteen texts per customer: number, name with phone, owing and its four columns, then
    // label, domestic value and its four columns. An unrated customer has empty strings in the
    // last six, so the positions do not shift.
    for (const auto& [name, c] : expected) {
      footers.insert(footers.end(), {c.No, c.NamePhone, StoryMoney(c.Owing)});
      for (const plat::Currency& bucket : c.Buckets)
        footers.push_back(StoryMoney(bucket));
      footers.push_back(c.Rated ? "Domestic:" : "");
      footers.push_back(c.Rated ? StoryMoney(c.Domestic) : "");
      for (const plat::Currency& bucket : c.DomesticBuckets)
        footers.push_back(c.Rated ? StoryMoney(bucket) : "");
      total += c.Domestic;
      for (int i = 0; i < 4; ++i)
        totals[i] += c.DomesticBuckets[i];
    }
    EXPECT_EQ(page.Texts("CustomerNoFooter"), footers);
    std::vector<std::string> report = {"Report Totals (Domestic):", StoryMoney(total)};
    for (const plat::Currency& bucket : totals)
      report.push_back(StoryMoney(bucket));
    EXPECT_EQ(page.Texts("Summary"), report);
  }
  // The detailed report: the same customer totals over its open invoices.
  {
    TrptAgedTrialBalance aged(Db());
    aged.Select(asOf);
    const plat::TReportPage& page = aged.Layout(metrics).Pages.at(0);
    std::vector<std::string> firstLines;
    const std::vector<std::string> footers = page.Texts("CustomerNoFooter");
    // Twelve texts per customer here, six for the owing and six for the domestic line. The first
    // six are taken; the domestic values were compared in the summary above.
    for (std::size_t at = 0; at < footers.size(); at += 12)
      firstLines.insert(firstLines.end(), footers.begin() + static_cast<long>(at),
                        footers.begin() + static_cast<long>(at) + 6);
    std::vector<std::string> wanted;
    for (const auto& [name, c] : expected) {
      wanted.insert(wanted.end(), {"Customer Totals:", StoryMoney(c.Owing)});
      for (const plat::Currency& bucket : c.Buckets)
        wanted.push_back(StoryMoney(bucket));
    }
    EXPECT_EQ(firstLines, wanted);
    EXPECT_EQ(page.Texts("Detail").size(), 3u * 7);  // invoices 2, 4 and 5 still owe
  }
  // A year of history: every invoice and payment of 2026, posted or not.
  {
    // Chosen by GLYear alone: invoice 4 now belongs to 2025 and drops out, while the unposted
    // payment 3 counts, giving 130.00 + 80.00 + 10.00 = 220.00 over three cheques.
    int invoiceCount = 0, paymentCount = 0;
    plat::Currency invoiceTotal, paymentTotal;
    auto invoices = Table("ARInv");
    for (invoices->First(); !invoices->Eof(); invoices->Next())
      if (invoices->FieldByName("GLYear")->AsInteger() == 2026) {
        ++invoiceCount;
        invoiceTotal += invoices->FieldByName("InvoiceAmount")->AsCurrency();
      }
    auto payments = Table("ARPmt");
    for (payments->First(); !payments->Eof(); payments->Next())
      if (payments->FieldByName("GLYear")->AsInteger() == 2026) {
        ++paymentCount;
        paymentTotal += payments->FieldByName("ChequeAmount")->AsCurrency();
      }
    TAPReportSelection year;
    // Period 0 together with a year asks for the whole year.
    year.GLPeriod = 0;
    year.GLYear = 2026;
    TrptARHistory history(Db());
    history.Select(year);
    const plat::TReportPage& page = history.Layout(metrics).Pages.at(0);
    EXPECT_NE(page.FindText("Period: All 2026"), nullptr);
    EXPECT_EQ(page.Texts("Summary"),
              (std::vector<std::string>{"Report Totals:",
                                        std::to_string(invoiceCount) + " invoices   " + StoryMoney(invoiceTotal),
                                        std::to_string(paymentCount) + " cheques   " + StoryMoney(paymentTotal)}));
    // Fixed counts, because the comparison above would also hold if the setup had left fewer rows
    // in the tables.
    EXPECT_EQ(invoiceCount, 4);
    EXPECT_EQ(paymentCount, 3);
  }
  // Statements: Ames only (Bell owes nothing, Cape is not flagged), its
  // total what it owes.
  {
    TrptARStatements statements(Db(), Company());
    statements.Select(asOf);
    const plat::TPageModel& model = statements.Layout(metrics);
    ASSERT_EQ(model.Pages.size(), 1u);
    const TExpectedCustomer& ames = expected.at("Ames Foods");
    // Invoices 2 and 5 make up the total, 220.00 + 40.00 = 260.00. The customer's currency name
    // stands before it and its own message after it.
    EXPECT_EQ(model.Pages[0].Texts("CustomerNoFooter"),
              (std::vector<std::string>{"Total:", ames.Currency, StoryMoney(ames.Owing), "Thank you"}));
    EXPECT_EQ(model.Pages[0].Texts("Detail").size(), 2u * 6);
  }
}

}  // namespace
}  // namespace qv7

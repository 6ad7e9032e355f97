// The AR invoice record's rules: line amounts and taxes rounded half away
// from zero, the buckets keyed by tax letter with a fourth letter refused
// or left out, the terms text and the numbering of new invoices.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "app/receivables/ARInvRecord.h"
#include "engine/components/EngineError.h"
#include "tests/app/receivables/ARInvoiceFixture.h"

namespace qv7 {
namespace {

using qv7test::Money;

TEST(ARInvRules, LineAmountsAndTaxesRoundHalfAwayFromZero) {
  struct {
    double Quantity, Price, Amount;
  } lines[] = {{1, 1.005, 1.01}, {2, 10.0, 20.0}, {-3, 0.335, -1.01}, {0.5, 0.01, 0.01}, {3, 3.3333, 10.0}};
  for (const auto& line : lines)
    EXPECT_EQ(ARLineAmount(plat::Variant(line.Quantity), plat::Variant(Money(line.Price))).AsCurrency(),
              Money(line.Amount))
        << line.Quantity << " x " << line.Price;
  EXPECT_TRUE(ARLineAmount(plat::Variant::Null(), plat::Variant(Money(1))).IsNull());
  EXPECT_TRUE(ARLineAmount(plat::Variant(1.0), plat::Variant::Null()).IsNull());

  struct {
    double Rate, Bucket, Tax;
  } taxes[] = {{7, 123.45, 8.64}, {7.5, -10.10, -0.76}, {5, 20.0, 1.0}, {7, 20.0, 1.4}, {0, 99.0, 0}};
  for (const auto& tax : taxes) {
    TTaxBuckets buckets;
    ASSERT_TRUE(buckets.AddToTaxBucket('G', Money(tax.Bucket)));
    EXPECT_EQ(TaxFromBuckets(buckets, "G", tax.Rate), Money(tax.Tax)) << tax.Rate << " % of " << tax.Bucket;
    EXPECT_EQ(TaxFromBuckets(buckets, "g", tax.Rate), plat::Currency()) << "letters compare case-sensitively";
  }
}

// Whole quantities are rounded in integers; they must give the cents the
// long double rounding gives, half cents away from zero, up to the largest
// products and past them.
TEST(ARInvRules, WholeQuantityLinesRoundAsTheGeneralRounding) {
  struct {
    double Quantity, Price, Amount;
  } lines[] = {{3, 10.005, 30.02}, {-3, 10.005, -30.02}, {1, 0.005, 0.01},        {-1, 0.005, -0.01},
               {2, 0.0025, 0.01},  {1, -0.0049, 0},      {7, 1234.5678, 8641.97}, {0, 99.99, 0}};
  for (const auto& line : lines)
    EXPECT_EQ(ARLineMoney(line.Quantity, Money(line.Price)), Money(line.Amount))
        << line.Quantity << " x " << line.Price;
  std::vector<std::pair<double, std::int64_t>> pairs;
  for (std::int64_t price = -20050; price <= 20050; price += 7)
    for (double quantity : {-7.0, -2.0, -1.0, 1.0, 3.0, 11.0})
      pairs.emplace_back(quantity, price);
  for (std::int64_t price : {std::int64_t{89'999'999'999'950}, std::int64_t{90'000'000'000'050},
                             std::int64_t{4'500'000'000'050}, std::int64_t{-4'499'999'999'950}})
    for (double quantity : {1.0, 2.0, 3.0, -20.0})
      pairs.emplace_back(quantity, price);
  for (const auto& [quantity, scaled] : pairs) {
    const plat::Currency price = plat::Currency::FromScaled(scaled);
    const plat::Currency general = ARRound2(price.ToLongDouble() * static_cast<long double>(quantity));
    ASSERT_EQ(ARLineMoney(quantity, price), general) << quantity << " x " << scaled << " ten-thousandths";
  }
}

TEST(ARInvRules, BucketsFollowTheLinesLettersAndRefuseOrLeaveOutAFourth) {
  TTaxBuckets buckets;
  // Lines G 10 and GP 20: bucket G holds both, bucket P the second.
  ASSERT_TRUE(MoveLineThroughBuckets(buckets, {{}, {}, Money(10), "G"}, TFourthLetter::Refuse));
  ASSERT_TRUE(MoveLineThroughBuckets(buckets, {{}, {}, Money(20), "GP"}, TFourthLetter::Refuse));
  EXPECT_EQ(buckets.Code, (std::array<std::string, 3>{"G", "P", ""}));
  EXPECT_EQ(buckets.Amount[0].AsCurrency(), Money(30));
  EXPECT_EQ(buckets.Amount[1].AsCurrency(), Money(20));
  // Tax 2 on the same letter as Tax 1 reads the same bucket; a letter
  // without a bucket adds no tax.
  EXPECT_EQ(TaxFromBuckets(buckets, "G", 10), Money(3));
  EXPECT_EQ(TaxFromBuckets(buckets, "Q", 10), plat::Currency());
  // An invoice without Tax 2 (empty code, rate 0) meets the free bucket.
  EXPECT_EQ(TaxFromBuckets(buckets, "", 0), plat::Currency());
  // Deleting the GP line frees P's bucket (amount 0 stays), which the next
  // letter takes with its own amount.
  ASSERT_TRUE(MoveLineThroughBuckets(buckets, {Money(20), "GP", {}, {}}, TFourthLetter::Refuse));
  EXPECT_EQ(buckets.Code, (std::array<std::string, 3>{"G", "", ""}));
  EXPECT_EQ(buckets.Amount[1].AsCurrency(), plat::Currency());
  ASSERT_TRUE(MoveLineThroughBuckets(buckets, {{}, {}, Money(4), "XY"}, TFourthLetter::Refuse));
  EXPECT_EQ(buckets.Code, (std::array<std::string, 3>{"G", "X", "Y"}));
  EXPECT_EQ(buckets.Amount[1].AsCurrency(), Money(4));
  // A fourth letter: refused with nothing moved, also when the same line
  // brings letters that fit; left out by shipment posting's variant.
  const TTaxBuckets before = buckets;
  EXPECT_FALSE(MoveLineThroughBuckets(buckets, {{}, {}, Money(5), "GZ"}, TFourthLetter::Refuse));
  EXPECT_EQ(buckets, before);
  EXPECT_FALSE(MoveLineThroughBuckets(buckets, {{}, {}, Money(5), "GZ"}, TFourthLetter::LeaveOut));
  EXPECT_EQ(buckets.Amount[0].AsCurrency(), Money(15));
  EXPECT_EQ(buckets.Code, before.Code);
  // Changing a line's letters takes the old ones out first: X to Z fits.
  buckets = before;
  EXPECT_TRUE(MoveLineThroughBuckets(buckets, {Money(4), "XY", Money(4), "ZY"}, TFourthLetter::Refuse));
  EXPECT_EQ(buckets.Code, (std::array<std::string, 3>{"G", "Z", "Y"}));
  // Only the first three characters are letters.
  TTaxBuckets three;
  EXPECT_TRUE(MoveLineThroughBuckets(three, {{}, {}, Money(1), "ABCD"}, TFourthLetter::Refuse));
}

class ARInvRecordTest : public qv7test::ARInvoiceTest {};

TEST_F(ARInvRecordTest, TermsTextAndNumberingAsTables) {
  auto invoices = Table("ARInv");
  struct {
    bool COD, Prepayment;
    plat::Variant DiscPC, DiscDays, NetDays;
    const char* Text;
  } terms[] = {
      {false, false, 2.0, 10, 30, "Terms: 2% 10   Net 30"},
      {false, false, 1.5, plat::Variant::Null(), plat::Variant::Null(), "Terms: 1.5% 0   Net 0"},
      {false, false, 0.0, 10, 15, "Terms: Net 15"},
      {true, true, 2.0, 10, 30, "Terms: C.O.D."},
      {false, true, 2.0, 10, 30, "Terms: Prepayment"},
  };
  invoices->Append();
  for (const auto& row : terms) {
    invoices->FieldByName("COD")->SetAsBoolean(row.COD);
    invoices->FieldByName("Prepayment")->SetAsBoolean(row.Prepayment);
    invoices->FieldByName("DiscPC")->SetAsVariant(row.DiscPC);
    invoices->FieldByName("DiscDays")->SetAsVariant(row.DiscDays);
    invoices->FieldByName("NetDays")->SetAsVariant(row.NetDays);
    EXPECT_EQ(ARTermsText(*invoices), row.Text);
  }
  invoices->Cancel();
  invoices->Close();

  // A new company's empty control table: identifier 0, number "10001".
  TARInvNumbers first = TakeARInvoiceNumbers(Db());
  EXPECT_EQ(first.ARInvoiceID, 0);
  EXPECT_EQ(first.InvoiceNo, "10001");
  struct {
    std::int32_t Counter;
    const char* Number;
    std::int32_t Next;
  } numbers[] = {{0, "10001", 10002},
                 {1000, "10001", 10002},
                 {1001, "1001", 1002},
                 {10000000, "10000000", 10000001},
                 {10000001, "10001", 10002}};
  std::int32_t id = 1;
  for (const auto& row : numbers) {
    auto counter = Table("ARInvCtl");
    counter->Edit();
    counter->FieldByName("NextInvoiceNo")->SetAsInteger(row.Counter);
    counter->Post();
    counter->Close();
    const TARInvNumbers taken = TakeARInvoiceNumbers(Db());
    EXPECT_EQ(taken.InvoiceNo, row.Number) << row.Counter;
    EXPECT_EQ(taken.ARInvoiceID, id++) << "the identifier never restarts";
    EXPECT_EQ(Stored("ARInvCtl", "NextInvoiceID", id, "NextInvoiceNo").AsInteger(), row.Next);
  }
  // Another workstation holding the table: the engine's error, nothing taken.
  auto other = OtherWorkstationOn("ARInvCtl");
  EXPECT_THROW(TakeARInvoiceNumbers(Db()), kestro::EKESTROEngineError);
  other.reset();
  EXPECT_EQ(TakeARInvoiceNumbers(Db()).ARInvoiceID, id);
}

}  // namespace
}  // namespace qv7

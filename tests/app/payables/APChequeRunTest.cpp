// The cheque run and the amounts a cheque pays: which invoices a run pays
// and how, the cheques it leaves out, an error part-way leaving whole
// cheques, failing disks, killed processes, and Cancel's restore of a
// cheque's lines.
#include <map>
#include <tuple>

#include "app/payables/APChequeRecord.h"
#include "tests/app/payables/APChequeFixture.h"
#include "tests/support/FaultLoop.h"
#include "tests/support/KillHarness.h"

namespace qv7 {
namespace {

using qv7test::MessageOf;
using TLineRows = std::vector<std::tuple<std::int32_t, std::int32_t, double>>;
using TChequeRows = std::map<std::int32_t, std::pair<std::int32_t, double>>;

class APChequeRunTest : public qv7test::APChequeTest {};

TEST_F(APChequeRunTest, ProposedPaymentAndAmountDue) {
  const plat::TDateTime day = ChequeDate();
  const auto c = [](double value) { return plat::Currency::FromDouble(value); };
  struct TCase {
    const char* What;
    TInvoiceTerms Terms;
    double Paid;      // on other unposted cheques
    double Proposed;  // and the due is Proposed - Paid
  } cases[] = {
      {"discount date on the cheque date", {c(100), c(2), day, false}, 0, 98},
      {"discount date a day earlier", {c(100), c(2), day - 1, false}, 0, 100},
      {"discount already taken", {c(98), c(2), day, true}, 0, 98},
      {"null discount date", {c(100), c(2), std::nullopt, false}, 0, 100},
      {"null discount amount", {c(100), c(0), day + 5, false}, 0, 100},
      {"nothing owing", {c(0), c(2), day, false}, 0, 0},
      {"partly on another cheque", {c(100), c(0), std::nullopt, false}, 60, 100},
      {"a credit note", {c(-50), c(0), std::nullopt, false}, 0, -50},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.What);
    EXPECT_EQ(ProposedPayment(k.Terms, day), c(k.Proposed));
    EXPECT_EQ(AmountDue(k.Terms, day, c(k.Paid)), c(k.Proposed - k.Paid));
    // The proposed payment always passes its own due.
    EXPECT_TRUE(PaymentWithinDue(AmountDue(k.Terms, day, c(0)), ProposedPayment(k.Terms, day)));
  }
  // One-sided: up to a positive due (0 and negatives too), from a negative one upwards.
  struct TPayment {
    double Due, Payment;
    bool Within;
  } payments[] = {{100, 100, true},  {100, 100.0001, false}, {100, 0, true},    {100, -5, true},
                  {0, 0, true},      {0, 0.01, false},       {-50, -50, true}, {-50, -50.01, false},
                  {-50, 10, true}};
  for (const TPayment& p : payments)
    EXPECT_EQ(PaymentWithinDue(c(p.Due), c(p.Payment)), p.Within) << p.Due << " " << p.Payment;
}

TEST_F(APChequeRunTest, PaidElsewhereCountsUnpostedChequesOnly) {
  AddPosted(1, 10000, "I1", 100.0);
  AddCheque(5, 10000, 30.0);                // unposted
  AddCheque(6, 10000, 20.0, true);          // posted
  AddCheque(7, 10000, 0.0, false, true);    // void
  AddCheque(8, 10000, 15.0);                // the cheque asking
  AddPayment(1, 5, 1, 30.0);
  AddPayment(1, 6, 1, 20.0);
  AddPayment(1, 7, 1, 10.0);
  AddPayment(1, 8, 1, 15.0);
  EXPECT_EQ(PaidElsewhere(Db(), 1, 8), plat::Currency::FromDouble(30.0));
  EXPECT_EQ(PaidElsewhere(Db(), 1, 5), plat::Currency::FromDouble(15.0));
  EXPECT_EQ(PaidElsewhere(Db(), 2, 8), plat::Currency());
}

TEST_F(APChequeRunTest, ARunPaysEachVendorOnOneChequeAndLeavesOutWhatItMust) {
  AddVendor(10003, "V050", "Acme Supply", 1);  // same name as 10000, lower number
  AddVendor(10004, "V400", "Credits Only", 1);
  AddVendor(10005, "V500", "Zero Sum", 1);
  AddVendor(10006, "V600", "Has Cheque", 1);
  // Acme Supply (V100): two invoices written out of number order, one on
  // its discount date, one a day past it, and one whose discount was taken.
  AddPosted(2, 10000, "B-2", 200.0, 4.0, ChequeDate() - 1);
  AddPosted(1, 10000, "A-1", 100.0, 2.0, ChequeDate());
  AddPosted(3, 10000, "C-3", 98.0, 2.0, ChequeDate(), true);
  AddPosted(4, 10003, "X", 10.0, plat::Variant(), ChequeDate() + 3);  // a null discount: paid at Owing
  AddPosted(5, 10004, "N1", -40.0);
  AddPosted(6, 10004, "N2", 15.0);
  AddPosted(7, 10005, "Z1", 25.0);
  AddPosted(8, 10005, "Z2", -25.0);
  AddPosted(9, 10006, "H1", 30.0);
  AddCheque(50, 10006, 1.0);  // an unposted cheque: the vendor is skipped
  Put("APChqCtl", {{"NextChequeID", 100}});
  // Left out by the query: unposted, paid up, due later, another currency.
  AddInvoice(10, 10002, "U1", 70.0, {{100, 70.0}});
  AddPosted(11, 10002, "P1", 0.0);
  Put("APInv", {{"APInvoiceID", 12}, {"VendorID", 10002}, {"InvoiceNo", "L1"}, {"Owing", 5.0}, {"Posted", true},
                {"DueDate", plat::Variant::Date(ChequeDate() + 1)}});
  AddPosted(13, 10001, "E1", 80.0, plat::Variant(), {}, false, 2);

  int steps = 0;
  TPostingProgress progress;
  progress.Step = [&] { ++steps; };
  int found = 0;
  const TChequeRunResult result = RunCheques(Db(), Choice(), 1, progress, [&](int invoices) { found = invoices; });
  EXPECT_TRUE(result.Found);
  EXPECT_EQ(result.Cheques, 3);
  EXPECT_EQ(found, 8);
  EXPECT_EQ(steps, 8);
  // Vendors by name, then number: Acme (V050), Acme (V100), Zero Sum; the
  // negative cheque of Credits Only is not written and takes no number.
  EXPECT_EQ(Cheques(), (TChequeRows{{50, {10006, 1.0}},
                                    {100, {10003, 10.0}},
                                    {101, {10000, 98.0 + 200.0 + 98.0}},
                                    {102, {10005, 0.0}}}));
  EXPECT_EQ(Lines(101), (TLineRows{{1, 1, 98.0}, {2, 2, 200.0}, {3, 3, 98.0}}));
  EXPECT_EQ(Lines(100), (TLineRows{{4, 1, 10.0}}));
  EXPECT_EQ(Lines(102), (TLineRows{{7, 1, 25.0}, {8, 2, -25.0}}));
  EXPECT_EQ(Count("APInvChq"), 6);
  EXPECT_EQ(Stored("APChqCtl", "NextChequeID", 103, "NextChequeID").AsInteger(), 103);
  for (std::int32_t id : {100, 101, 102}) {
    EXPECT_TRUE(Stored("APCheq", "ChequeID", id, "ChequeNo").IsNull());
    EXPECT_EQ(Stored("APCheq", "ChequeID", id, "BankID").AsInteger(), 1);
    EXPECT_EQ(Stored("APCheq", "ChequeID", id, "GLPeriod").AsInteger(), 3);
    EXPECT_EQ(Stored("APCheq", "ChequeID", id, "ChequeDate").AsDouble(), ChequeDate());
    EXPECT_FALSE(Stored("APCheq", "ChequeID", id, "Posted").AsBoolean());
  }
  // A second run finds only Credits Only, still below zero: no cheque.
  const TChequeRunResult again = RunCheques(Db(), Choice(), 1);
  EXPECT_TRUE(again.Found);
  EXPECT_EQ(again.Cheques, 0);
  // One vendor chosen: that vendor only; nothing matching: nothing found.
  Empty("APCheq");
  Empty("APInvChq");
  EXPECT_EQ(RunCheques(Db(), Choice(1, 10003), 1).Cheques, 1);
  EXPECT_EQ(Cheques(), (TChequeRows{{103, {10003, 10.0}}}));
  EXPECT_FALSE(RunCheques(Db(), Choice(3), 1).Found);
  EXPECT_EQ(Count("APCheq"), 1);
  // The bank of a currency: the first by name; none for a currency without one.
  Put("Bank", {{"BankID", 3}, {"BankName", "Alpha"}, {"CurrencyID", 1}, {"BankGLAccountID", 100}});
  EXPECT_EQ(BankOfCurrency(Db(), 1), 3);
  EXPECT_EQ(BankOfCurrency(Db(), 2), 2);
  EXPECT_EQ(BankOfCurrency(Db(), 3), 0);
  EXPECT_EQ(BankOfCurrency(Db(), 0), 0);
}

TEST_F(APChequeRunTest, AFailureInTheSecondChequeLeavesTheFirstWholeAndNoneOfTheSecond) {
  AddPosted(1, 10000, "A1", 100.0);
  AddPosted(2, 10000, "A2", 50.0);
  AddPosted(3, 10002, "C1", 70.0);
  AddPosted(4, 10002, "C2", 30.0);
  Put("APChqCtl", {{"NextChequeID", 10}});
  // A stray line already holds the key of the second cheque's second line.
  AddPayment(4, 11, 9, 1.0);
  EXPECT_NE(MessageOf([&] { RunCheques(Db(), Choice(), 1); }), "");
  EXPECT_EQ(Cheques(), (TChequeRows{{10, {10000, 150.0}}}));
  EXPECT_EQ(Lines(10), (TLineRows{{1, 1, 100.0}, {2, 2, 50.0}}));
  EXPECT_EQ(Lines(11), (TLineRows{{4, 9, 1.0}}));
  EXPECT_EQ(Stored("APChqCtl", "NextChequeID", 11, "NextChequeID").AsInteger(), 11);
}

TEST_F(APChequeRunTest, AFailureAtAnyWriteOfOneChequeOrOfARestoreChangesNoFile) {
  AddPosted(1, 10000, "A1", 100.0);
  AddPosted(2, 10000, "A2", 50.0, 5.0, ChequeDate());
  Put("APChqCtl", {{"NextChequeID", 7}});
  auto closeAll = [&] {
    Company().Close();
    Db().CloseDataSets();
    Db().Close();
  };
  auto reopen = [&] {
    Db().Open();
    Company().Open();
  };
  closeAll();
  int reported = qv7test::FailEachWrite({.Folder = company,
                                         .Change = [&] { RunCheques(Db(), Choice(), 1); },
                                         .Done =
                                             [&] {
                                               EXPECT_EQ(Cheques(), (TChequeRows{{7, {10000, 145.0}}}));
                                               EXPECT_EQ(Lines(7), (TLineRows{{1, 1, 100.0}, {2, 2, 45.0}}));
                                             },
                                         .Close = closeAll,
                                         .Reopen = reopen,
                                         .FlushedAtEnd = true,
                                         .Stride = qv7test::APFaultStride()});
  EXPECT_GT(reported, 0);
  reopen();
  RunCheques(Db(), Choice(), 1);
  const TAPInvChqRecords snapshot = ChequeLines(Db(), 7);
  // The lines changed as the entry window changes them, then put back.
  AddPayment(3, 7, 3, 9.0);
  {
    auto lines = Table("APInvChq");
    ASSERT_TRUE(lines->Locate("APInvoiceID;ChequeID", plat::Variant::Array({1, 7}), {}));
    lines->Delete();
    lines->Close();
  }
  closeAll();
  reported = qv7test::FailEachWrite({.Folder = company,
                                     .Change = [&] { RestoreChequeLines(Db(), 7, snapshot); },
                                     .Done = [&] { EXPECT_EQ(ChequeLines(Db(), 7), snapshot); },
                                     .Close = closeAll,
                                     .Reopen = reopen,
                                     .Stride = 1});
  EXPECT_GT(reported, 0);
  reopen();
  EXPECT_NE(ChequeLines(Db(), 7), snapshot);  // the loop puts the files back as they were
  RestoreChequeLines(Db(), 7, snapshot);
  EXPECT_EQ(ChequeLines(Db(), 7), snapshot);
}

// A child runs cheque runs in a loop, posting each round's cheques and
// adding invoices (a credit note among them) before the next; killed at
// random, it leaves only whole cheques.
TEST_F(APChequeRunTest, AKilledRunLeavesWholeCheques) {
  Put("APChqCtl", {{"NextChequeID", 1}});
  Company().Close();
  Db().CloseDataSets();
  Db().Close();
  qv7test::TKillHooks hooks;
  hooks.SetUp = [&] { Db().Open(); };
  hooks.Round = [&](std::uint32_t round) {
    {
      kestro::TTransaction settle(Db(), {"APCheq", "APInv"});
      auto cheques = Table("APCheq");
      for (cheques->First(); !cheques->Eof(); cheques->Next()) {
        cheques->Edit();
        cheques->FieldByName("Posted")->SetAsBoolean(true);
        cheques->Post();
      }
      cheques->Close();
      auto invoices = Table("APInv");
      const std::int32_t base = static_cast<std::int32_t>(round) * 10 + 1000;
      const std::int32_t vendors[] = {10000, 10002, 10002, 10000};
      const double amounts[] = {100.0, 40.0, -60.0, 25.5};
      for (int i = 0; i < 4; ++i) {
        invoices->Append();
        invoices->FieldByName("APInvoiceID")->SetAsInteger(base + i);
        invoices->FieldByName("VendorID")->SetAsInteger(vendors[i]);
        invoices->FieldByName("InvoiceNo")->SetAsString("R" + std::to_string(base + i));
        invoices->FieldByName("DueDate")->SetAsDateTime(ChequeDate());
        invoices->FieldByName("Owing")->SetAsFloat(amounts[i]);
        invoices->FieldByName("Posted")->SetAsBoolean(true);
        invoices->Post();
      }
      invoices->Close();
      settle.Commit();
    }
    RunCheques(Db(), Choice(), 1);
  };
  hooks.Judge = [&](const qv7test::TKillStats&) {
    Db().Open();
    std::map<std::int32_t, plat::Currency> sums;
    {
      auto lines = Table("APInvChq");
      for (lines->First(); !lines->Eof(); lines->Next())
        sums[lines->FieldByName("ChequeID")->AsInteger()] += lines->FieldByName("PaymentAmount")->AsCurrency();
    }
    std::int32_t highest = -1;
    {
      auto cheques = Table("APCheq");
      for (cheques->First(); !cheques->Eof(); cheques->Next()) {
        const std::int32_t id = cheques->FieldByName("ChequeID")->AsInteger();
        highest = std::max(highest, id);
        const plat::Currency amount = cheques->FieldByName("ChequeAmount")->AsCurrency();
        EXPECT_EQ(amount, sums[id]) << "cheque " << id;
        EXPECT_GE(amount, plat::Currency()) << "cheque " << id;
        EXPECT_FALSE(ChequeLines(Db(), id).empty()) << "cheque " << id;
        sums.erase(id);
      }
    }
    EXPECT_TRUE(sums.empty()) << "lines without their cheque";
    if (highest >= 0) {
      auto counter = Table("APChqCtl");
      EXPECT_GT(counter->FieldByName("NextChequeID")->AsInteger(), highest);
    }
    Db().CloseDataSets();
    Db().Close();
  };
  const qv7test::TKillStats stats = qv7test::RunKilledChildren({}, hooks);
  EXPECT_GT(stats.Rounds, 0);
  EXPECT_GT(stats.InsideARound, 0) << "kills must come inside the changes";
}

}  // namespace
}  // namespace qv7

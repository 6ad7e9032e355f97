// The AR payment record's rules: what an invoice offers and the four fill
// commands, the checks of a line and of the cheque amount with their
// messages and questions, identifiers from "ARPmtCtl", Cancel's restore of
// edited and deleted lines, and the delete that refuses a posted payment.
#include <functional>

#include "app/receivables/ARPmtRecord.h"
#include "tests/app/receivables/ARPaymentFixture.h"

namespace qv7 {
namespace {

using qv7test::MessageOf;
using qv7test::Money;
using qv7test::TScriptedMessages;

// Checks the rules of entering an AR payment, first as plain functions over amounts, then against
// stored rows. DiscountAmount, DiscountDate and FillPayment work out what an invoice offers;
// CheckPaymentLine and CheckChequeAmount return a verdict to store, refuse or abort, with the
// message or amount that goes with it. The last case uses the tables to take payment IDs, restore
// lines and delete payments. An absent amount is kept apart from 0.00, so the cases give optional
// numbers and this helper turns them into optional money.
std::optional<plat::Currency> Opt(std::optional<double> value) {
  return value ? std::optional(Money(*value)) : std::nullopt;
}

TEST(ARPaymentRules, AnInvoiceOffersItsDiscountUntilItsDateAndTheFillCommandsUseIt) {
  const TARInvoiceOffer offer{Money(1000.0), Money(1000.0), 2.0, 10, qv7test::kInvoiceDay};
  // The discount comes from the invoice amount, not from what is owing, here 0.00, and needs no
  // date: 2% of 1234.56 is 24.6912, rounded to 24.69.
  EXPECT_EQ(DiscountAmount({Money(1234.56), Money(0.0), 2.0, 0, {}}), Money(24.69));
  EXPECT_EQ(DiscountDate(offer), qv7test::kInvoiceDay + 10);
  // Without a percentage there is neither an amount nor a date, although ten days are given; both
  // results are empty, not zero.
  EXPECT_FALSE(DiscountAmount({Money(1000.0), Money(1000.0), 0.0, 10, qv7test::kInvoiceDay}));
  EXPECT_FALSE(DiscountDate({Money(1000.0), Money(1000.0), 0.0, 10, qv7test::kInvoiceDay}));
  TARInvoiceOffer partly = offer;
  // With 400.00 already settled the discount is still 2% of the full 1000.00, so taking it now
  // pays 600 - 20 = 580.00.
  partly.Owing = Money(600.0);
  TARInvoiceOffer without = offer;
  without.DiscPC = 0;
  struct {
    const char* Name;
    TPaymentFill Fill;
    TARInvoiceOffer Offer;
    // The last day counts: day 10 earns the discount under IfEligible and day 11 does not.
    // TakeDiscount pays no heed to the date and gives 20.00 on day 30.
    int DaysAfterInvoice;
    // Empty means that the command gives no such amount; WriteOff puts the whole 600.00 owing
    // there and leaves the payment blank.
    std::optional<double> Payment, Discount, WriteOff;
  } cases[] = {
      {"eligible on the last day", TPaymentFill::IfEligible, offer, 10, 980.0, 20.0, {}},
      {"a day late", TPaymentFill::IfEligible, offer, 11, 1000.0, {}, {}},
      {"no discount percent", TPaymentFill::IfEligible, without, 0, 1000.0, {}, {}},
      {"taken late all the same", TPaymentFill::TakeDiscount, offer, 30, 980.0, 20.0, {}},
      {"taken off what is owing", TPaymentFill::TakeDiscount, partly, 0, 580.0, 20.0, {}},
      {"no discount", TPaymentFill::NoDiscount, offer, 0, 1000.0, {}, {}},
      {"write-off", TPaymentFill::WriteOff, partly, 0, {}, {}, 600.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TARPaymentAmounts amounts = FillPayment(c.Fill, c.Offer, qv7test::kInvoiceDay + c.DaysAfterInvoice);
    EXPECT_EQ(amounts.Payment, Opt(c.Payment));
    EXPECT_EQ(amounts.Discount, Opt(c.Discount));
    EXPECT_EQ(amounts.WriteOff, Opt(c.WriteOff));
  }
}

TEST(ARPaymentRules, ALineIsCheckedInOrderWithItsAmountsInTheMessages) {
  // Accounts 42 and subaccounts 7 exist.
  const TAccountExists exists = [](int level, std::int32_t id) { return id == (level == 0 ? 42 : 7); };
  // Makes a line on invoice 1 with 1000.00 owing, the figure against which the amounts of each
  // case are to be read.
  auto line = [](std::optional<double> payment, std::optional<double> discount, std::optional<double> writeOff,
                 std::optional<std::int32_t> account = {}) {
    TARPaymentLine made;
    made.ARInvoiceID = 1;
    made.Owing = Money(1000.0);
    made.Amounts = {Opt(payment), Opt(discount), Opt(writeOff)};
    made.WriteOffGLAccountID = account;
    return made;
  };
  TARPaymentLine noInvoice = line(1000.0, {}, {});
  noInvoice.ARInvoiceID.reset();
  // 995 + 5 settles the 1000.00, so the subaccounts decide: 7 is found, 8 is not, and the third is
  // left empty.
  TARPaymentLine badSub = line(995.0, {}, 5.0, 42);
  badSub.WriteOffSubAccountID = {7, 8, {}};
  const std::string undo = "Make changes or press Esc to undo";
  using V = TPaymentLineVerdict;
  struct {
    const char* Name;
    TARPaymentLine Line;
    // The rest is asked about on a line that has a write-off account, no write-off amount and
    // something left over; with 1000.00 paid in full nothing is asked. A write-off that falls
    // short, 900 + 50, may be accepted by the user, while a discount that falls short, 900 + 20,
    // is refused outright.
    std::vector<std::pair<std::string, plat::TModalResult>> Answers;
    V::TKind Kind;
    std::string Message;
    // The column at fault: 3 payment, 4 discount, 5 write-off, 6 write-off account, 8 the second
    // subaccount. It is 0 when the line is stored, and also when the invoice is missing.
    int Column;
    // Filled only on Yes, with the rest of 1000 - 900 = 100.00. The verdict is then Abort, so the
    // amount is handed back and the line is not stored by that answer.
    std::optional<double> WriteOff;
  } cases[] = {
      {"paid in full", line(1000.0, {}, {}), {}, V::Store, "", 0, {}},
      {"no invoice", noInvoice, {}, V::Refuse, "Field 'Invoice' must have a value...\r" + undo, 0, {}},
      {"write-off without account",
       line(995.0, {}, 5.0),
       {},
       V::Refuse,
       "Field 'Write-off GL Account' must have a value...\r" + undo,
       6,
       {}},
      {"account gone", line(995.0, {}, 5.0, 41), {}, V::Refuse, "GL Account not found...\r" + undo, 6, {}},
      {"subaccount 2 gone", badSub, {}, V::Refuse, "Subaccount 2 not found...\r" + undo, 8, {}},
      {"discount with the full amount",
       line(1000.0, 20.0, {}),
       {},
       V::Refuse,
       "Payment amount must equal amount owing less discount taken (and any write-off):\r980.00 if discount is "
       "20.00\r(Discount can only be taken if invoice is fully paid).\r\r" +
           undo,
       3,
       {}},
      {"discount and write-off with the full amount",
       line(1000.0, 20.0, 5.0, 42),
       {},
       V::Refuse,
       "Payment amount must equal amount owing less discount taken and any write-off:\r975.00 if discount is 20.00 "
       "and write-off is 5.00\r(Discount can only be taken if invoice is fully paid).\r\r" +
           undo,
       3,
       {}},
      {"discount short of settling",
       line(900.0, 20.0, {}),
       {},
       V::Refuse,
       "Discount can only be taken if invoice is fully paid...\r" + undo,
       4,
       {}},
      {"discount settling", line(980.0, 20.0, {}), {}, V::Store, "", 0, {}},
      {"write off the rest: Yes",
       line(900.0, {}, {}, 42),
       {{"Do you want to write off the remaining 100.00?", plat::mrYes}},
       V::Abort,
       "",
       5,
       100.0},
      {"write off the rest: No",
       line(900.0, {}, {}, 42),
       {{"Do you want to write off the remaining 100.00?", plat::mrNo}},
       V::Store,
       "",
       0,
       {}},
      {"account without a rest to write off", line(1000.0, {}, {}, 42), {}, V::Store, "", 0, {}},
      {"write-off short: OK",
       line(900.0, {}, 50.0, 42),
       {{"Payment + write-off does not equal amount owing...\r\rIf this is correct press OK. Otherwise press "
         "Cancel and make changes or press Esc to undo.",
         plat::mrOk}},
       V::Store,
       "",
       0,
       {}},
      {"write-off short: Cancel", line(900.0, {}, 50.0, 42), {{"", plat::mrCancel}}, V::Abort, "", 5, {}},
      {"write-off settling", line(950.0, {}, 50.0, 42), {}, V::Store, "", 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new script for each case keeps its answers apart from those of the next.
    TScriptedMessages script;
    for (const auto& [text, answer] : c.Answers)
      script.Answer(text, answer);
    const TPaymentLineVerdict verdict = CheckPaymentLine(c.Line, exists);
    EXPECT_EQ(verdict.Kind, c.Kind);
    EXPECT_EQ(verdict.Message, c.Message);
    EXPECT_EQ(verdict.Column, c.Column);
    EXPECT_EQ(verdict.WriteOff, Opt(c.WriteOff));
  }
}

TEST(ARPaymentRules, TheChequeAmountMustBeTheLinesOrIsFilledFromThemOnYes) {
  using V = TChequeAmountVerdict;
  struct {
    // An amount that is present is compared with the lines' 500.00 and refused if it differs, the
    // message saying how far the lines would have to move: up by 100.00 for a cheque of 600.00,
    // down by 100.00 for 400.00. Only an absent amount leads to the question.
    std::optional<double> Cheque;
    std::optional<plat::TModalResult> Answer;
    V::TKind Kind;
    std::string Message;
    // Yes hands back 500.00 to be filled in and No hands back nothing; both are Abort, so the
    // answer alone does not store the cheque.
    std::optional<double> Fill;
  } cases[] = {
      {500.0, {}, V::Store, "", {}},
      {600.0,
       {},
       V::Refuse,
       "Amount does not match the total of the invoice payments (Payment column): 500.00\rIf the amount 600.00 is "
       "correct, increase the invoice payment(s) by 100.00",
       {}},
      {400.0,
       {},
       V::Refuse,
       "Amount does not match the total of the invoice payments (Payment column): 500.00\rIf the amount 400.00 is "
       "correct, decrease the invoice payment(s) by 100.00",
       {}},
      {{}, plat::mrYes, V::Abort, "", 500.0},
      {{}, plat::mrNo, V::Abort, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Message + (c.Answer ? " asked" : ""));
    TScriptedMessages script;
    if (c.Answer)
      script.Answer("Cheque amount is 500.00\rIs this correct?", *c.Answer);
    const TChequeAmountVerdict verdict = CheckChequeAmount(Opt(c.Cheque), Money(500.0));
    EXPECT_EQ(verdict.Kind, c.Kind);
    EXPECT_EQ(verdict.Message, c.Message);
    EXPECT_EQ(verdict.Fill, Opt(c.Fill));
  }
}

class ARPaymentRecordTest : public qv7test::ARPaymentTest {};

TEST_F(ARPaymentRecordTest, NumbersRestoreAndDeleteKeepThePaymentWhole) {
  EXPECT_EQ(TakePaymentID(Db()), 0) << "an empty control table counts as 0";
  // The first call moved the counter on, so the second gives 1. The payments below have IDs set by
  // hand and do not draw on it.
  EXPECT_EQ(TakePaymentID(Db()), 1);

  for (std::int32_t id = 1; id <= 3; ++id)
    AddPostedInvoice(id, 100.0 * id);
  AddPayment(5, "C5", 600.0, {{1, 100.0}, {2, 150.0, {}, 50.0, 42}, {3, 300.0}});
  // Must be read before the edits: the restore is handed these records as the old state.
  const TARInvPmtRecords snapshot = PaymentLines(Db(), 5);
  ASSERT_EQ(snapshot.size(), 3u);
  // Two lines edited and the third deleted, as the entry window stores
  // them; Cancel puts all three back as they were.
  {
    auto lines = Table("ARInvPmt");
    lines->SetIndexName("PaymentIDSeq");
    for (std::int32_t seq : {1, 2}) {
      ASSERT_TRUE(lines->Locate("PaymentID;Seq", plat::Variant::Array({plat::Variant(5), plat::Variant(seq)}), {}));
      lines->Edit();
      lines->FieldByName("PaymentAmount")->SetAsCurrency(Money(1.0));
      lines->FieldByName("WriteOffGLAccountID")->SetAsVariant(plat::Variant::Null());
      lines->Post();
    }
    ASSERT_TRUE(lines->Locate("PaymentID;Seq", plat::Variant::Array({plat::Variant(5), plat::Variant(3)}), {}));
    lines->Delete();
  }
  RestorePaymentLines(Db(), 5, snapshot);
  EXPECT_EQ(PaymentLines(Db(), 5), snapshot);

  // Delete: Cancel keeps it; a posted payment is refused whole; OK deletes
  // an unposted one with its lines.
  AddPayment(6, "C6", 10.0, {{1, 10.0}});
  // Only the flag marks this payment as posted, as it has no voucher, and that is enough for the
  // delete to be refused.
  Put("ARPmt", {{"PaymentID", 7}, {"ChequeNo", "C7"}, {"CustomerID", 10000}, {"BankID", 1}, {"Posted", true}});
  Put("ARInvPmt", {{"ARInvoiceID", 1}, {"PaymentID", 7}, {"Seq", 1}, {"PaymentAmount", 5.0}});
  {
    TScriptedMessages script;
    // The answers stand in the order of the calls below: 5, 7, 6. The posted cheque is asked about
    // like the others and refused only after OK.
    script.Answer("Delete cheque 'C5'?", plat::mrCancel);
    script.Answer("Delete cheque 'C7'?", plat::mrOk);
    script.Answer("Delete cheque 'C6'?", plat::mrOk);
    // Cancel ends the call with an abort, which MessageOf gives as "<abort>"; the empty text
    // expected for payment 6 means that the call returned normally.
    EXPECT_EQ(MessageOf([&] { AskDeleteARPayment(Db(), 5); }), "<abort>");
    EXPECT_EQ(MessageOf([&] { AskDeleteARPayment(Db(), 7); }),
              "Unable to delete cheque 'C7'...\rIt has already been posted");
    EXPECT_EQ(MessageOf([&] { AskDeleteARPayment(Db(), 6); }), "");
  }
  EXPECT_EQ(PaymentLines(Db(), 5), snapshot);
  // The refusal must leave the line in place as well as the header, which is looked up at the end.
  EXPECT_EQ(PaymentLines(Db(), 7).size(), 1u);
  EXPECT_TRUE(PaymentLines(Db(), 6).empty());
  // A row that is not there reads as an empty value, so this shows that the header went along with
  // its lines.
  EXPECT_TRUE(Stored("ARPmt", "PaymentID", 6, "ChequeNo").IsNullOrEmpty());
  EXPECT_EQ(Stored("ARPmt", "PaymentID", 7, "ChequeNo").AsString(), "C7");
}

}  // namespace
}  // namespace qv7

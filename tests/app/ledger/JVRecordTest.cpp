// The voucher record's routines: numbers from JVCtl, the copy, the delete
// and Cancel's restore of the lines.
#include "app/ledger/JVRecord.h"

#include "engine/components/EngineError.h"
#include "tests/app/ledger/LedgerFixture.h"

namespace qv7 {
namespace {

using qv7test::LedgerTest;
using qv7test::MessageOf;
using qv7test::TLine;
using qv7test::TScriptedMessages;


// Each case overwrites NextJVNumber in the stored row and then takes a number. 1500 and 10000000
// are given out as they stand, while 10000001, 1000 and -5 lie outside 1001 to 10000000 and give
// 1001.
TEST_F(LedgerTest, NumbersComeFromJVCtlAndWrapBackTo1001) {
  // An empty JVCtl gets its row: identifiers count from 0, numbers from 1001.
  TJVNumbers first = TakeJVNumbers(Db());
  EXPECT_EQ(first.JVID, 0);
  EXPECT_EQ(first.JVNumber, 1001);
  EXPECT_EQ(Count("JVCtl"), 1);
  struct TCase {
    std::int32_t Next;
    std::int32_t Taken;
  } cases[] = {{1500, 1500}, {10000000, 10000000}, {10000001, 1001}, {1000, 1001}, {-5, 1001}};
  for (const TCase& c : cases) {
    auto counter = Table("JVCtl");
    counter->Edit();
    counter->FieldByName("NextJVNumber")->SetAsInteger(c.Next);
    counter->Post();
    counter->Close();
    const TJVNumbers numbers = TakeJVNumbers(Db());
    EXPECT_EQ(numbers.JVNumber, c.Taken) << c.Next;
    // The row is looked up by the identifier just taken plus one, so this one check covers both
    // counters: had NextJVID not advanced, no row would be found. Taking 10000000 stores 10000001,
    // so the wrap happens at the next take and not when the row is written.
    EXPECT_EQ(Stored("JVCtl", "NextJVID", numbers.JVID + 1, "NextJVNumber").AsInteger(), c.Taken + 1);
  }
}

TEST_F(LedgerTest, AJVCtlHeldByAnotherWorkstationTakesNoNumber) {
  TakeJVNumbers(Db());
  // The other workstation's hold lasts as long as this pointer, so it has to be reset before the
  // retry below can succeed.
  auto other = OtherWorkstationOn("JVCtl");
  const std::uint16_t code = qv7test::CodeOf([&] { TakeJVNumbers(Db()); });
  EXPECT_NE(code, 0);
  other.reset();
  EXPECT_EQ(TakeJVNumbers(Db()).JVID, 1) << "the refused call took nothing";
}

TEST_F(LedgerTest, ACopyIsAWholeNewVoucherWithTheSameLines) {
  // The first line leaves its middle subaccount empty, so the copy must keep a gap between 5 and 9
  // as well as the values.
  AddVoucher(7, 1042, {{100, 250.0, {5, std::nullopt, 9}}, {200, -250.0}});
  // Uses up 0 and 1001, so the copy below gets 1 and 1002.
  TakeJVNumbers(Db());  // ids 0 taken
  const plat::TDateTime today = plat::EncodeDate(2026, 5, 2);
  const TJVCopy copy = CopyJV(Db(), 7, {2026, 5}, today);
  EXPECT_EQ(copy.JVID, 1);
  EXPECT_EQ(copy.JVNumber, 1002);
  EXPECT_EQ(copy.LastSeq, 2);
  EXPECT_EQ(copy.JVAmount, plat::Currency::FromInteger(250));
  EXPECT_EQ(Stored("JV", "JVID", 1, "TransDescription").AsString(), "Voucher 1042");
  // The fixture writes every voucher into period 3; the 5 comes from the period handed to CopyJV.
  EXPECT_EQ(Stored("JV", "JVID", 1, "GLPeriod").AsInteger(), 5);
  EXPECT_EQ(Stored("JV", "JVID", 1, "TransDate").AsDateTime(), today);
  EXPECT_EQ(Stored("JV", "JVID", 1, "Posted").AsBoolean(), false);
  // Only JVID is changed before the comparison, so Seq, account, subaccounts and amount must all
  // match the source.
  TJVDetRecords expected = LinesOf(7);
  for (TJVDetRecord& line : expected)
    line.JVID = 1;
  EXPECT_EQ(LinesOf(1), expected);
  EXPECT_EQ(LinesOf(7).size(), 2u) << "the source keeps its lines";
}

// Voucher 3 is unposted but from AP, voucher 4 is from GL but posted, so each refusal has a single
// cause.
TEST_F(LedgerTest, OnlyGLVouchersAreCopiedOrDeleted) {
  AddVoucher(3, 2001, {{100, 10.0}, {200, -10.0}}, "AP");
  AddVoucher(4, 2002, {{100, 10.0}, {200, -10.0}}, "GL", true);
  EXPECT_EQ(MessageOf([&] { CopyJV(Db(), 3, {2026, 1}, plat::Today()); }),
            "Unable to copy JV '2001'...\rIts source is not GL");
  // JVCtl gets its row at the first take, so an empty table shows that the source is checked
  // before a number is taken.
  EXPECT_EQ(Count("JVCtl"), 0) << "no number taken";
  EXPECT_EQ(MessageOf([&] { DeleteJV(Db(), 3); }), "Unable to delete JV '2001'...\rIts source is not GL");
  EXPECT_EQ(MessageOf([&] { DeleteJV(Db(), 4); }),
            "Unable to delete JV '2002'...\rIt has already been posted.\r(Posted JVs can be unposted from the "
            "\"Edit\" screen).");
  EXPECT_EQ(Count("JV"), 2);
  EXPECT_EQ(Count("JVDet"), 4);
  // A posted GL voucher may still be copied.
  EXPECT_NO_THROW(CopyJV(Db(), 4, {2026, 1}, plat::Today()));
}

TEST_F(LedgerTest, DeleteTakesTheVoucherWithItsLinesAfterTheQuestion) {
  AddVoucher(1, 1001, {{100, 5.0}, {200, -5.0}});
  AddVoucher(2, 1002, {{100, 7.0}, {200, -7.0}});
  {
    TScriptedMessages script;
    // Cancel ends in the silent abort, which MessageOf reports as "<abort>", and both vouchers
    // stay.
    script.Answer("Delete JV '1001'?", plat::mrCancel);
    EXPECT_EQ(MessageOf([&] { AskDeleteJV(Db(), 1); }), "<abort>");
    EXPECT_EQ(Count("JV"), 2);
    script.Answer("Delete JV '1001'?", plat::mrOk);
    AskDeleteJV(Db(), 1);
  }
  EXPECT_TRUE(Stored("JV", "JVID", 1, "JVID").IsEmpty());
  EXPECT_TRUE(LinesOf(1).empty());
  EXPECT_EQ(LinesOf(2).size(), 2u);
}

TEST_F(LedgerTest, RestorePutsBackTheSnapshotWithItsSeqAndLeavesOutSeqZero) {
  AddVoucher(1, 1001, {{100, 5.0, {1, 2, std::nullopt}}, {200, -5.0}});
  TJVDetRecords snapshot = LinesOf(1);
  // Two line edits as the window makes them: one changed, one added.
  {
    auto lines = Table("JVDet");
    ASSERT_TRUE(lines->Locate("JVID;Seq", plat::Variant::Array({1, 1}), {}));
    lines->Edit();
    lines->FieldByName("GLAmount")->SetAsFloat(9.0);
    lines->FieldByName("SubAccount2ID")->Clear();
    lines->Post();
    lines->Append();
    lines->FieldByName("JVID")->SetAsInteger(1);
    lines->FieldByName("Seq")->SetAsInteger(3);
    lines->FieldByName("GLAccountID")->SetAsInteger(300);
    lines->FieldByName("GLAmount")->SetAsFloat(-4.0);
    lines->Post();
    lines->Close();
  }
  RestoreJVLines(Db(), 1, snapshot);
  EXPECT_EQ(LinesOf(1), snapshot);
  // A copy of the second line with Seq 0 joins the snapshot. The restore must skip it, so the
  // stored lines equal the snapshot once it is popped again.
  TJVDetRecord unnumbered = snapshot[1];
  unnumbered.Seq = 0;
  snapshot.push_back(unnumbered);
  RestoreJVLines(Db(), 1, snapshot);
  snapshot.pop_back();
  EXPECT_EQ(LinesOf(1), snapshot);
}

}  // namespace
}  // namespace qv7

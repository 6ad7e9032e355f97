// The order's rules without its window: numbers from ItemCtl, the lines an
// explosion computes (a table of cases), the explosion and the restore of
// an order's lines, and the Seq of a new line.
#include <functional>

#include "app/manufacturing/MfgOrderRecord.h"
#include "app/ledger/EntrySupport.h"
#include "engine/components/EngineError.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"
#include "tests/app/manufacturing/ManufacturingFixture.h"
#include "tests/app/shell/main/ShellTables.h"

namespace qv7 {
namespace {

using qv7test::MessageOf;

TEST(MfgOrderExplosion, LinesFollowTheBillPerUnitOrPerBatchRoundedHalfEven) {
  struct TCase {
    const char* Name;
    double Quantity;
    TBatchRule Rule;
    double UtopianQty;
    std::optional<double> Waste;
    double Hours;
    double Material, Resource;  // expected
  };
  const TCase cases[] = {
      {"2.5 x 3", 3, {}, 2.5, std::nullopt, 1.5, 7.5, 4.5},
      {"per batch of 4", 3, {true, 4}, 2.5, 2.0, 1.5, 1.875, 1.12},  // 1.125 hours: the tie goes to 2
      {"per batch of 0", 3, {true, 0}, 2.5, std::nullopt, 1.5, 0, 0},
      {"a tie goes to the even thousandth", 1, {}, 0.0625, std::nullopt, 0.125, 0.062, 0.12},
      {"and up when that is even", 1, {}, 0.1875, std::nullopt, 0.375, 0.188, 0.38},
      {"a bill's waste of 60 copied unchecked", 2, {}, 1, 60.0, 0.5, 2, 1},
      {"not per batch ignores the batch size", 3, {false, 4}, 2.5, std::nullopt, 1.5, 7.5, 4.5},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TItemMtlRecords bill{{600, 1, 500, c.UtopianQty, c.Waste}, {600, 2, 501, c.UtopianQty, std::nullopt}};
    const TItemResRecords resources{{600, 1, 7, c.Hours, "Mix"}};
    const TOrderLines lines = ExplodedLines(9, 600, c.Quantity, c.Rule, bill, resources);
    ASSERT_EQ(lines.Materials.size(), 2u);
    EXPECT_EQ(lines.Materials[0], (TMOrdMtlRecord{9, 1, 500, c.Material, c.Waste}));
    EXPECT_EQ(lines.Materials[1], (TMOrdMtlRecord{9, 2, 501, c.Material, std::nullopt}));
    ASSERT_EQ(lines.Resources.size(), 1u);
    EXPECT_EQ(lines.Resources[0], (TMOrdResRecord{9, 1, 7, c.Resource, "Mix"}));
  }
  // No quantity or no item: no lines at all.
  const TItemMtlRecords bill{{600, 1, 500, 1, std::nullopt}};
  EXPECT_TRUE(ExplodedLines(9, 600, 0, {}, bill, {}).Materials.empty());
  EXPECT_TRUE(ExplodedLines(9, 0, 5, {}, bill, {}).Materials.empty());
  EXPECT_EQ(OrderStatusText(1), "Work Sheet");
  EXPECT_EQ(OrderStatusText(4), "Cancelled");
  EXPECT_EQ(OrderStatusText(5), "");
}

class MfgOrderRecordTest : public qv7test::ManufacturingTest {
protected:
  // A frame with two materials and one resource, and orders 1 and 2 of 3.
  void AddFrameOrders() {
    AddMadeItem(600, "P1", "Frame");
    AddBillLine(600, 1, 500, 2.5, 5);
    AddBillLine(600, 2, 501, 1);
    AddResourceLine(600, 1, 1, 2, "Weld");
    AddOrder(1, "10001", 600, 3);
    AddOrder(2, "10002", 600, 3);
  }
};

TEST_F(MfgOrderRecordTest, NumbersRestartAt10001AndAHeldCounterFailsAtOnce) {
  Put("ItemCtl", {{"NextMfgOrderID", 0}, {"NextMfgOrderNo", 0}});
  TMfgOrderNumbers numbers = TakeMfgOrderNumbers(Db());
  EXPECT_EQ(numbers.OrderID, 1);
  EXPECT_EQ(numbers.MfgOrderNo, "10001");
  numbers = TakeMfgOrderNumbers(Db());
  EXPECT_EQ(numbers.OrderID, 2);
  EXPECT_EQ(numbers.MfgOrderNo, "10002");
  for (std::int32_t stored : {500, 10000001}) {
    auto counter = Table("ItemCtl");
    counter->Edit();
    counter->FieldByName("NextMfgOrderNo")->SetAsInteger(stored);
    counter->Post();
    counter->Close();
    EXPECT_EQ(TakeMfgOrderNumbers(Db()).MfgOrderNo, "10001") << stored;
  }
  EXPECT_EQ(Stored("ItemCtl", "NextMfgOrderID", 5, "NextMfgOrderNo").AsInteger(), 10002);
  {
    auto other = OtherWorkstationOn("ItemCtl");
    try {
      TakeMfgOrderNumbers(Db());
      ADD_FAILURE() << "a held ItemCtl gave a number";
    } catch (const kestro::EKESTROEngineError& e) {
      EXPECT_NE(e.ErrorCode(), 0);
    }
  }
  // Nothing was taken while it was held.
  EXPECT_EQ(TakeMfgOrderNumbers(Db()).OrderID, 5);
}

TEST_F(MfgOrderRecordTest, AnExplosionReplacesAllLinesAndTheRestorePutsThemBack) {
  AddMadeItem(600, "P1", "Frame", true, 4);
  AddBillLine(600, 1, 500, 2.5, 60);
  AddBillLine(600, 2, 501, 1);
  AddResourceLine(600, 1, 1, 2, "Weld");
  AddOrder(1, "10001", 600, 3);
  // Hand-entered lines, one of each kind, then the explosion.
  const TMOrdMtlRecords hand{{1, 1, 502, 9, 5.0}, {1, 4, 503, 1, std::nullopt}};
  const TMOrdResRecords handRes{{1, 2, 2, 7, "Paint"}};
  ReplaceOrderLines(Db(), 1, hand, handRes);
  EXPECT_EQ(NextOrderLineSeq(Db(), "MOrdMtl", 1), 5);
  EXPECT_EQ(NextOrderLineSeq(Db(), "MOrdRes", 1), 3);
  EXPECT_EQ(NextOrderLineSeq(Db(), "MOrdRes", 2), 1);
  ExplodeBillOfMaterials(Db(), 1, 600, 8);
  EXPECT_EQ(ReadOrderMtl(Db(), 1), (TMOrdMtlRecords{{1, 1, 500, 5, 60.0}, {1, 2, 501, 2, std::nullopt}}));
  EXPECT_EQ(ReadOrderRes(Db(), 1), (TMOrdResRecords{{1, 1, 1, 4, "Weld"}}));
  // Cancel's restore: the hand-entered lines field for field.
  ReplaceOrderLines(Db(), 1, hand, handRes);
  EXPECT_EQ(ReadOrderMtl(Db(), 1), hand);
  EXPECT_EQ(ReadOrderRes(Db(), 1), handRes);
  // No item or no quantity: every line goes; other orders keep theirs.
  AddOrder(2, "10002", 600, 4);
  ExplodeBillOfMaterials(Db(), 2, 600, 4);
  ExplodeBillOfMaterials(Db(), 1, 0, 3);
  EXPECT_TRUE(ReadOrderMtl(Db(), 1).empty());
  EXPECT_TRUE(ReadOrderRes(Db(), 1).empty());
  EXPECT_EQ(ReadOrderMtl(Db(), 2).size(), 2u);
  ExplodeBillOfMaterials(Db(), 2, 600, 0);
  EXPECT_EQ(Count("MOrdMtl"), 0);
  EXPECT_EQ(Count("MOrdRes"), 0);
}

// A line another workstation holds: the explosion, which locks the lines it
// changes before it writes them, takes none of them and fails whole at that
// line; once it is free the explosion goes through and keeps no line locked.
TEST_F(MfgOrderRecordTest, AnExplosionMeetingALineHeldElsewhereChangesNothingUntilItIsFree) {
  AddFrameOrders();
  // OrderID 65 reads "A" as the other workstation's key text.
  AddOrder(65, "MA", 600, 3);
  ExplodeBillOfMaterials(Db(), 65, 600, 3);
  const TMOrdMtlRecords before = ReadOrderMtl(Db(), 65);
  const TMOrdResRecords beforeRes = ReadOrderRes(Db(), 65);
  kestro::Session().SetLockRetryCount(0);
  const auto holdFirstLine = [&] {
    Company().Close();
    std::unique_ptr<qv7test::TChildProcess> other(
        qv7test::OtherWorkstation(company, "MOrdMtl", "A", qv7test::LockTheRecord));
    const char answer = other->Answer();
    Company().Open();
    EXPECT_EQ(answer, 'S');
    return other;
  };
  auto other = holdFirstLine();
  EXPECT_ANY_THROW(ExplodeBillOfMaterials(Db(), 65, 600, 8));
  EXPECT_EQ(ReadOrderMtl(Db(), 65), before);
  EXPECT_EQ(ReadOrderRes(Db(), 65), beforeRes);
  other.reset();
  ExplodeBillOfMaterials(Db(), 65, 600, 8);
  EXPECT_EQ(ReadOrderMtl(Db(), 65), (TMOrdMtlRecords{{65, 1, 500, 20, 5.0}, {65, 2, 501, 8, std::nullopt}}));
  EXPECT_EQ(ReadOrderRes(Db(), 65), (TMOrdResRecords{{65, 1, 1, 16, "Weld"}}));
  other = holdFirstLine();
}

TEST_F(MfgOrderRecordTest, ANewQuantityRewritesTheLinesAndLeavesTheirIndexesAlone) {
  AddFrameOrders();
  ExplodeBillOfMaterials(Db(), 1, 600, 3);
  ExplodeBillOfMaterials(Db(), 2, 600, 3);
  const auto indexes = [&] {
    return std::vector<std::string>{qv7test::ReadWhole(company + "/MOrdMtl.idx"),
                                    qv7test::ReadWhole(company + "/MOrdRes.idx")};
  };
  const std::vector<std::string> before = indexes();
  // Every line keeps its order, Seq and material or resource: no key moves.
  ExplodeBillOfMaterials(Db(), 1, 600, 8);
  EXPECT_EQ(ReadOrderMtl(Db(), 1), (TMOrdMtlRecords{{1, 1, 500, 20, 5.0}, {1, 2, 501, 8, std::nullopt}}));
  EXPECT_EQ(ReadOrderRes(Db(), 1), (TMOrdResRecords{{1, 1, 1, 16, "Weld"}}));
  EXPECT_EQ(ReadOrderMtl(Db(), 2).front().QtyOrdered, 7.5);
  EXPECT_TRUE(indexes() == before) << "a new quantity rewrote index pages";
}

// A replacement keeps a stored line that is equal, writes over one whose
// Seq it has, deletes the rest and adds the lines left over, for any mix of
// these: each case goes from the order's stored lines to new ones, through
// the held tables and through fresh ones, and must leave exactly the new
// lines and the other order's lines as they were.
TEST_F(MfgOrderRecordTest, AReplacementOfAnyMixOfKeptChangedGoneAndNewLinesLeavesExactlyTheNewOnes) {
  AddFrameOrders();
  ReplaceOrderLines(Db(), 2, TMOrdMtlRecords{{2, 1, 500, 4, std::nullopt}, {2, 9, 501, 1, 2.0}},
                    TMOrdResRecords{{2, 1, 1, 3, "Weld"}});
  const TMOrdMtlRecords secondOrder = ReadOrderMtl(Db(), 2);
  const TMOrdResRecords secondOrderRes = ReadOrderRes(Db(), 2);
  const auto mtl = [](std::initializer_list<int> seqs, double qty) {
    TMOrdMtlRecords lines;
    for (int seq : seqs)
      lines.push_back({1, seq, 500 + seq, qty * seq, seq % 2 ? std::optional<double>(seq) : std::nullopt});
    return lines;
  };
  const auto res = [](std::initializer_list<int> seqs, double hours) {
    TMOrdResRecords lines;
    for (int seq : seqs)
      lines.push_back({1, seq, 1 + seq % 3, hours * seq, "Task " + std::to_string(seq)});
    return lines;
  };
  struct TCase {
    const char* Name;
    TMOrdMtlRecords StoredMtl, NewMtl;
    TMOrdResRecords StoredRes, NewRes;
  };
  const TCase cases[] = {
      {"all equal", mtl({1, 2, 3}, 1), mtl({1, 2, 3}, 1), res({1, 2}, 1), res({1, 2}, 1)},
      {"all changed", mtl({1, 2, 3}, 1), mtl({1, 2, 3}, 2), res({1, 2}, 1), res({1, 2}, 3)},
      {"the first kept, the rest changed", mtl({1, 2, 3}, 1), {mtl({1}, 1)[0], mtl({2}, 5)[0], mtl({3}, 5)[0]},
       res({1, 2}, 1), {res({1}, 1)[0], res({2}, 4)[0]}},
      {"the middle one gone, one added", mtl({1, 2, 3}, 1), mtl({1, 3, 4}, 1), res({1, 2, 3}, 1), res({1, 3, 4}, 2)},
      {"none kept, all new Seqs", mtl({1, 2}, 1), mtl({5, 6, 7}, 1), res({1}, 1), res({4, 5}, 1)},
      {"the last ones gone", mtl({1, 2, 3, 4}, 1), mtl({1, 2}, 1), res({1, 2, 3}, 1), res({1}, 1)},
      {"only a later one kept", mtl({1, 2, 3, 4}, 1), mtl({3}, 1), res({1, 2, 3}, 1), res({3}, 1)},
      {"from none", {}, mtl({1, 2, 3}, 1), {}, res({1, 2}, 1)},
      {"to none", mtl({1, 2, 3}, 1), {}, res({1, 2}, 1), {}},
  };
  TOrderLineTables held(Db());
  for (const bool throughHeld : {true, false})
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + (throughHeld ? ", held tables" : ", fresh tables"));
      ReplaceOrderLines(Db(), 1, c.StoredMtl, c.StoredRes);
      ASSERT_EQ(ReadOrderMtl(Db(), 1), c.StoredMtl);
      if (throughHeld)
        ReplaceOrderLines(Db(), held, 1, c.NewMtl, c.NewRes);
      else
        ReplaceOrderLines(Db(), 1, c.NewMtl, c.NewRes);
      EXPECT_EQ(ReadOrderMtl(Db(), 1), c.NewMtl);
      EXPECT_EQ(ReadOrderRes(Db(), 1), c.NewRes);
      EXPECT_EQ(ReadOrderMtl(held, 1), c.NewMtl);
      EXPECT_EQ(ReadOrderMtl(Db(), 2), secondOrder);
      EXPECT_EQ(ReadOrderRes(Db(), 2), secondOrderRes);
      EXPECT_EQ(Count("MOrdMtl"), static_cast<int>(c.NewMtl.size() + secondOrder.size()));
      EXPECT_EQ(Count("MOrdRes"), static_cast<int>(c.NewRes.size() + secondOrderRes.size()));
    }
}

// Tables held open across explosions and restores (as the order window holds
// them) must read what other writers stored meanwhile, come back to browse
// mode after a replacement that failed half way, and open again after the
// database closed its datasets.
TEST_F(MfgOrderRecordTest, HeldLineTablesSeeOtherWritersAndOutliveAFailure) {
  AddFrameOrders();
  ExplodeBillOfMaterials(Db(), 2, 600, 3);
  const TMOrdMtlRecords secondOrder = ReadOrderMtl(Db(), 2);
  auto items = LedgerTable(Db(), "tblItem", "Item.DAT");
  auto itemMtl = LedgerTable(Db(), "tblItemMtl", "ItemMtl.DAT");
  auto itemRes = LedgerTable(Db(), "tblItemRes", "ItemRes.DAT");
  for (kestro::TKESTROTable* bill : {itemMtl.get(), itemRes.get()})
    bill->SetIndexFieldNames("ItemID;Seq");
  TOrderLineTables held(Db());
  const TMOrdMtlRecords hand{{1, 1, 502, 9, 5.0}, {1, 4, 503, 1, std::nullopt}};
  const TMOrdResRecords handRes{{1, 2, 2, 7, "Paint"}};
  const TMOrdMtlRecords other{{1, 2, 501, 3, std::nullopt}};
  const TMOrdResRecords otherRes{{1, 1, 1, 1.5, "Weld"}, {1, 3, 2, 2, "Paint"}};
  const TMOrdMtlRecords exploded{{1, 1, 500, 20, 5.0}, {1, 2, 501, 8, std::nullopt}};
  const TMOrdResRecords explodedRes{{1, 1, 1, 16, "Weld"}};
  struct TStep {
    const char* Name;
    std::function<void()> Change;
    const TMOrdMtlRecords& Materials;  // the order's lines after the step
    const TMOrdResRecords& Resources;
  };
  const TStep steps[] = {
      {"written through the held tables", [&] { ReplaceOrderLines(Db(), held, 1, hand, handRes); }, hand, handRes},
      {"another writer", [&] { ReplaceOrderLines(Db(), 1, other, otherRes); }, other, otherRes},
      {"two lines with one Seq fail at the second's post and change nothing",
       [&] {
         EXPECT_ANY_THROW(ReplaceOrderLines(Db(), held, 1, TMOrdMtlRecords{{1, 2, 500, 1, std::nullopt},
                                                                          {1, 2, 502, 1, std::nullopt}},
                                            handRes));
         EXPECT_EQ(held.Materials().State(), plat::dsBrowse);
         EXPECT_EQ(held.Resources().State(), plat::dsBrowse);
       },
       other, otherRes},
      {"exploded through the held tables after the failure",
       [&] { ExplodeBillOfMaterials(Db(), *items, *itemMtl, *itemRes, held, 1, 600, 8); }, exploded, explodedRes},
      {"after the database closed its datasets",
       [&] {
         Db().CloseDataSets();
         ReplaceOrderLines(Db(), held, 1, hand, handRes);
       },
       hand, handRes},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.Name);
    step.Change();
    EXPECT_EQ(ReadOrderMtl(held, 1), step.Materials);
    EXPECT_EQ(ReadOrderRes(held, 1), step.Resources);
    EXPECT_EQ(ReadOrderMtl(Db(), 1), step.Materials);
    EXPECT_EQ(ReadOrderMtl(held, 2), secondOrder);
  }
}

}  // namespace
}  // namespace qv7

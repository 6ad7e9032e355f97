// The item delete and the price copy under failing disks and killed
// processes: a failure at any write or flush leaves every table file as it
// was, and a process killed while it deletes items and raises a list's
// prices leaves no line or price of a missing item and the list's prices
// all raised the same number of times.
#include <set>

#include "app/inventory/ItemDelete.h"
#include "app/inventory/PriceRecord.h"
#include "engine/components/KESTROTable.h"
#include "tests/app/inventory/InventoryFixture.h"
#include "tests/app/ledger/FaultLoop.h"
#include "tests/support/KillHarness.h"

namespace qv7 {
namespace {

constexpr std::int32_t kFirstFaultItem = 1000;
// The ids run from 1000 to 1059. The kill test deletes one item in each round below 60, round 59
// taking 1059, and later rounds only raise prices.
constexpr int kFaultItems = 60;

// Gives each of the 60 items two material lines, two resource lines and a price of 100.0 in both
// lists, so that a half-done delete or raise shows as rows or prices that disagree between tables.
class ItemsFaultTest : public qv7test::FaultLoopTest<qv7test::InventoryTest> {
protected:
  void SetUp() override {
    FaultLoopTest::SetUp();
    AddItemType(1, "Parts");
    Put("PriceLst", {{"PriceListID", 1}, {"PriceListName", "Retail"}});
    Put("PriceLst", {{"PriceListID", 2}, {"PriceListName", "Trade"}});
    kestro::TTransaction transaction(Db(), {"Item", "ItemMtl", "ItemRes", "Price"});
    for (std::int32_t item = kFirstFaultItem; item < kFirstFaultItem + kFaultItems; ++item) {
      AddItem(item, "I" + std::to_string(item), "Item " + std::to_string(item));
      for (std::int32_t seq = 1; seq <= 2; ++seq) {
        // The lines name item 1000 as their material, so item 1001, which the first test deletes,
        // is a material of none.
        Put("ItemMtl", {{"ItemID", item}, {"Seq", seq}, {"MaterialItemID", kFirstFaultItem}, {"UtopianQty", 1.0}});
        Put("ItemRes", {{"ItemID", item}, {"Seq", seq}, {"ResourceID", 1}, {"Hours", 1.0}, {"Task", "T"}});
      }
      for (std::int32_t list : {1, 2})
        Put("Price", {{"PriceListID", list}, {"ItemID", item}, {"UnitPrice", 100.0}});
    }
    transaction.Commit();
  }
  // The set folds an item's two lines into one entry, so its size is the number of distinct items.
  std::set<std::int32_t> ItemsOf(const char* table) {
    std::set<std::int32_t> items;
    auto rows = Table(table);
    for (rows->First(); !rows->Eof(); rows->Next())
      items.insert(rows->FieldByName("ItemID")->AsInteger());
    rows->Close();
    return items;
  }
  // The prices of List, by item.
  std::map<std::int32_t, double> PricesOf(std::int32_t list) {
    std::map<std::int32_t, double> prices;
    auto rows = Table("Price");
    for (rows->First(); !rows->Eof(); rows->Next())
      if (rows->FieldByName("PriceListID")->AsInteger() == list)
        prices[rows->FieldByName("ItemID")->AsInteger()] = rows->FieldByName("UnitPrice")->AsFloat();
    rows->Close();
    return prices;
  }
};

TEST_F(ItemsFaultTest, AFailureAtAnyWriteOfTheDeleteOrTheCopyChangesNoFile) {
  CloseAll();
  EXPECT_GT(FailEachWrite([&] { DeleteItem(Db(), kFirstFaultItem + 1); },
                          [&] {
    for (const char* table : {"Item", "ItemMtl", "ItemRes", "Price"})
      EXPECT_EQ(ItemsOf(table).count(kFirstFaultItem + 1), 0u) << table;
    // 60 - 1 = 59 items still have prices: the delete took those of item 1001 and no others.
    EXPECT_EQ(ItemsOf("Price").size(), static_cast<std::size_t>(kFaultItems - 1));
            }),
            0);
  const TCopyPricesChoice raise{1, 1, 0, 0, 5, 2};
  EXPECT_GT(FailEachWrite([&] { CopyPrices(Db(), raise); },
                          [&] {
    for (const auto& [item, price] : PricesOf(1))
      EXPECT_EQ(price, 105.0) << item;
    EXPECT_EQ(PricesOf(2).at(kFirstFaultItem), 100.0);
            }),
            0);
}

TEST_F(ItemsFaultTest, AKilledProcessLeavesNoRowOfAMissingItemAndPricesRaisedAlike) {
  CloseAll();
  qv7test::TKillHooks hooks;
  hooks.SetUp = [&] { Reopen(); };
  hooks.Round = [&](std::uint32_t round) {
    if (round < static_cast<std::uint32_t>(kFaultItems))
      DeleteItem(Db(), kFirstFaultItem + static_cast<std::int32_t>(round));
    // Reads and raises list 1 itself, so each round changes the prices the next one starts from.
    CopyPrices(Db(), {1, 1, 0, 0, 5, 2});
  };
  hooks.Judge = [&](const qv7test::TKillStats&) {
    Reopen();
    const std::set<std::int32_t> items = ItemsOf("Item");
    for (const char* table : {"ItemMtl", "ItemRes", "Price"})
      for (std::int32_t item : ItemsOf(table))
        EXPECT_TRUE(items.count(item)) << table << " row of missing item " << item;
    // How many raises were finished before a kill is not known, so the prices are compared with
    // each other and not with a fixed figure. They all started at 100.0 and went through the same
    // steps, which is why exact equality holds.
    const std::map<std::int32_t, double> prices = PricesOf(1);
    // Without this an empty list would pass with nothing compared.
    ASSERT_FALSE(prices.empty());
    for (const auto& [item, price] : prices)
      EXPECT_EQ(price, prices.begin()->second) << "item " << item << " raised apart from the list";
    for (const auto& [item, price] : PricesOf(2))
      EXPECT_EQ(price, 100.0) << item;
    CloseAll();
  };
  const qv7test::TKillStats stats = qv7test::RunKilledChildren({}, hooks);
  EXPECT_GT(stats.Rounds, 0);
  // A kill between two rounds finds no change half done, so at least one has to land inside a
  // round for the test to mean something.
  EXPECT_GT(stats.InsideARound, 0) << "kills must come inside the changes";
}

}  // namespace
}  // namespace qv7

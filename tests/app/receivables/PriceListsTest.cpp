// Price lists: a list goes with all its prices, in one transaction, from
// the list window and under failing disks and killed processes; the
// company's default and a customer's list are refused; the company
// window's button opens the list on the default.
#include <set>

#include "app/receivables/MasterChecks.h"
#include "app/receivables/PriceListsForm.h"
#include "app/shell/main/CompanyForm.h"
#include "tests/app/receivables/MastersFixture.h"
#include "tests/support/FaultLoop.h"
#include "tests/support/KillHarness.h"

namespace qv7 {
namespace {

using qv7test::MessageOf;
using qv7test::TScriptedMessages;

// Seeds price lists in bulk and reads both tables back as whole maps and sets, so a test compares
// everything left after a delete, not single rows. AddLists runs before a window opens or the
// files are closed. PricesPerList and Lists read through tables they open and close themselves, so
// the database must be open when they are called.
class PriceListsTest : public qv7test::MastersTest {
protected:
  // Lists 1 to Lists, each with Prices prices (items 1 to Prices).
  void AddLists(int lists, int prices) {
    // One transaction covers both tables and commits once at the end: AddLists(3, 500) writes 3
    // lists and 1500 prices in a single commit.
    kestro::TTransaction batch(Db(), {"Price", "PriceLst"});
    auto priceLists = Table("PriceLst");
    auto rows = Table("Price");
    for (int list = 1; list <= lists; ++list) {
      priceLists->Append();
      priceLists->FieldByName("PriceListID")->SetAsInteger(list);
      priceLists->FieldByName("PriceListName")->SetAsString("List " + std::to_string(list));
      priceLists->Post();
      for (int item = 1; item <= prices; ++item) {
        rows->Append();
        rows->FieldByName("PriceListID")->SetAsInteger(list);
        rows->FieldByName("ItemID")->SetAsInteger(item);
        // The list number goes into the cents, so an item's price differs between lists: item 5
        // costs 5.01 on list 1 and 5.03 on list 3.
        rows->FieldByName("UnitPrice")->SetAsFloat(item + list / 100.0);
        rows->Post();
      }
    }
    rows->Close();
    priceLists->Close();
    batch.Commit();
  }
  // PriceListID -> number of its prices.
  std::map<std::int32_t, int> PricesPerList() {
    // A list without prices gets no entry here, so this map cannot tell an empty list from a
    // missing one; Lists() settles that.
    std::map<std::int32_t, int> counts;
    auto rows = Table("Price");
    for (rows->First(); !rows->Eof(); rows->Next())
      ++counts[rows->FieldByName("PriceListID")->AsInteger()];
    rows->Close();
    return counts;
  }
  std::set<std::int32_t> Lists() {
    std::set<std::int32_t> ids;
    auto rows = Table("PriceLst");
    for (rows->First(); !rows->Eof(); rows->Next())
      ids.insert(rows->FieldByName("PriceListID")->AsInteger());
    rows->Close();
    return ids;
  }
};

TEST_F(PriceListsTest, AListGoesWithItsPricesAndTheDefaultOrACustomersListIsRefused) {
  AddLists(3, 500);
  // List 2 becomes the default and list 3 the customer's, which leaves list 1 as the one that can
  // be deleted.
  SetCompany({{"DfltPriceListID", 2}});
  PutRow("Customer", 1, {{"CustomerNo", "C1"}, {"CustomerName", "Acme Stores"}, {"PriceListID", 3}});
  auto& list = ListOf<TfrmPriceLists>("mnuPriceListsClick", "frmPriceLists");
  TScriptedMessages script;
  ASSERT_TRUE(list.LocateID(3));
  // The answer is queued before the click because the question is asked inside mnuDeleteClick.
  script.Answer("Delete 'List 3'?", plat::mrOk);
  EXPECT_EQ(MessageOf([&] { list.mnuDeleteClick(); }),
            "Unable to delete 'List 3'...\rThis price list is used for customer 'C1: Acme Stores'.");
  ASSERT_TRUE(list.LocateID(2));
  script.Answer("Delete 'List 2'?", plat::mrOk);
  EXPECT_EQ(MessageOf([&] { list.mnuDeleteClick(); }),
            "Unable to delete 'List 2'...\rThis price list is specified on Your Company as the default price list");
  ASSERT_TRUE(list.LocateID(1));
  script.Answer("Delete 'List 1'?", plat::mrCancel);
  EXPECT_EQ(MessageOf([&] { list.mnuDeleteClick(); }), "<abort>");
  // Two refusals and one cancelled question must have left all 1500 prices in place.
  EXPECT_EQ(PricesPerList(), (std::map<std::int32_t, int>{{1, 500}, {2, 500}, {3, 500}}));
  script.Answer("Delete 'List 1'?", plat::mrOk);
  list.mnuDeleteClick();
  EXPECT_EQ(PricesPerList(), (std::map<std::int32_t, int>{{2, 500}, {3, 500}}));
  EXPECT_EQ(Lists(), (std::set<std::int32_t>{2, 3}));
  EXPECT_EQ(list.Table().RecordCount(), 2);
}

TEST_F(PriceListsTest, TheCompanyWindowsButtonOpensTheListOnTheDefault) {
  // The lists need no prices here, since only the position in the list window is checked.
  AddLists(3, 0);
  SetCompany({{"DfltPriceListID", 2}});
  RegisterCompanyWindow(*window);
  RunModuleCommand(*window, "mnuYourCompanyClick");
  auto* company = dynamic_cast<TfrmCompany*>(plat::FindWindow("frmCompany"));
  ASSERT_NE(company, nullptr);
  company->btnPriceListClick();
  auto* list = dynamic_cast<TfrmPriceLists*>(plat::FindWindow("frmPriceLists"));
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->isVisible());
  // The default is the middle one of three lists, so a window that merely opened on its first or
  // last row would fail.
  EXPECT_EQ(list->Table().FieldByName("PriceListID")->AsInteger(), 2);
}

TEST_F(PriceListsTest, AFailureAtAnyWriteOfTheDeleteChangesNoFile) {
  AddLists(2, 20);
  CloseAll();
  // Change is the delete alone, and Done holds the contents expected of a completed one: list 1
  // gone with its 20 prices, list 2 whole.
  const int reported = qv7test::FailEachWrite({.Folder = company,
                                               .Change = [&] { DeletePriceList(Db(), 1); },
                                               .Done =
                                                   [&] {
    EXPECT_EQ(Lists(), (std::set<std::int32_t>{2}));
    EXPECT_EQ(PricesPerList(), (std::map<std::int32_t, int>{{2, 20}}));
                                               },
                                               .Close = [&] { CloseAll(); },
                                               .Reopen = [&] { Reopen(); }});
  // With no failure reported, the loop would have proved nothing about the delete.
  EXPECT_GT(reported, 0);
  Reopen();
}

// A child deletes price lists and makes them again in a loop; killed at
// random, it leaves no price of a missing list and every list whole.
TEST_F(PriceListsTest, AKilledDeleteLeavesNoPriceOfAMissingListAndWholeLists) {
  constexpr int kPrices = 60;
  AddLists(2, kPrices);
  CloseAll();
  qv7test::TKillHooks hooks;
  hooks.SetUp = [&] { Db().Open(); };
  hooks.Round = [&](std::uint32_t round) {
    // Rounds alternate between the two lists: round 0 takes list 1, round 1 list 2, round 2 list 1
    // again.
    const std::int32_t id = static_cast<std::int32_t>(round % 2) + 1;
    DeletePriceList(Db(), id);
    // The list and its 60 prices return in one commit, so a kill during the loop below must not
    // leave a partly filled list. A kill between the delete and this commit leaves the list absent
    // altogether, which Judge accepts.
    kestro::TTransaction transaction(Db(), {"Price", "PriceLst"});
    auto lists = Table("PriceLst");
    lists->Append();
    lists->FieldByName("PriceListID")->SetAsInteger(id);
    lists->FieldByName("PriceListName")->SetAsString("List " + std::to_string(id));
    lists->Post();
    auto prices = Table("Price");
    for (int item = 1; item <= kPrices; ++item) {
      prices->Append();
      prices->FieldByName("PriceListID")->SetAsInteger(id);
      prices->FieldByName("ItemID")->SetAsInteger(item);
      prices->FieldByName("UnitPrice")->SetAsFloat(item);
      prices->Post();
    }
    transaction.Commit();
  };
  hooks.Judge = [&](const qv7test::TKillStats&) {
    Db().Open();
    const std::set<std::int32_t> lists = Lists();
    // This pass finds prices whose list is gone and lists with only some of their prices.
    for (const auto& [id, count] : PricesPerList()) {
      EXPECT_TRUE(lists.count(id)) << "prices of missing list " << id;
      EXPECT_EQ(count, kPrices) << "list " << id;
    }
    // A list that lost every price has no entry in the map and escapes the pass above; here the
    // lookup yields 0 for it, which differs from 60.
    for (std::int32_t id : lists)
      EXPECT_EQ(PricesPerList()[id], kPrices) << "list " << id;
    Db().CloseDataSets();
    Db().Close();
  };
  const qv7test::TKillStats stats = qv7test::RunKilledChildren({}, hooks);
  EXPECT_GT(stats.Rounds, 0);
  // Kills that fell only between rounds would never test a half-done change.
  EXPECT_GT(stats.InsideARound, 0) << "kills must come inside the changes";
  Reopen();
}

}  // namespace
}  // namespace qv7

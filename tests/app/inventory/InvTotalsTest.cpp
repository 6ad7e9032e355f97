// The inventory totals inquiry after an adjustment is posted: the filter
// dialog first (cancelled from the menu: no window), line 4 of the query
// from the item and warehouse, the quantity available with shipments not
// yet invoiced written as the sales orders' posting would, rows of deleted
// items and warehouses, the sort keeping the filter, the refresh keeping
// the row, the history of the row's item and warehouse, and Find.
#include <QAction>
#include <QComboBox>
#include <QLineEdit>

#include "app/inventory/AdjustmentPosting.h"
#include "app/inventory/InvHistoryForm.h"
#include "app/inventory/InvTotalsForm.h"
#include "app/inventory/ItemSearchForm.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "engine/query/KESTROQuery.h"
#include "platform/report/PageModel.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/TextBoundary.h"
#include "tests/app/inventory/AdjustmentFixture.h"

namespace qv7 {
namespace {

TEST(InvTotalsWhere, ItemAndWarehouseParts) {
  const struct {
    std::int32_t Item, Warehouse;
    const char* Line;
  } cases[] = {{10001, 2, "WHERE (B.ItemID = 10001) AND (B.WarehouseID = 2)"},
               {0, 2, "WHERE (B.WarehouseID = 2)"},
               {10001, 0, "WHERE (B.ItemID = 10001)"},
               {0, 0, ""}};
  for (const auto& c : cases)
    EXPECT_EQ(InvTotalsWhere(c.Item, c.Warehouse), c.Line);
}

class InvTotalsTest : public qv7test::AdjustmentTest {
protected:
  void SetUp() override {
    AdjustmentTest::SetUp();
    AddItemType(1, "Parts");
    AddWarehouse(1, W(1));
    AddWarehouse(2, W(2));
    AddItem(500, "I500", "Steel");
    AddItem(501, "I501", "Iron");
    AddStock(501, 2, 10);
    AddStock(777, 1, 5);  // an item deleted since
    AddStock(501, 9, 2);  // a warehouse deleted since
    AddAdjustment(1, 1, "Count", {{1, 500, 5}, {2, 500, -5}, {3, 500, 10}, {4, 501, -2}});
    EXPECT_EQ(PostAdjustments(Db(), {1}), 1);
    // Shipped but not yet invoiced, as the shipment posting leaves it.
    auto balances = Table("IBalance");
    EXPECT_TRUE(balances->Locate("ItemID;WarehouseID", plat::Variant::Array({500, 1}), {}));
    balances->Edit();
    balances->FieldByName("QtyShippedNotYetUpd")->SetAsFloat(4);
    balances->Post();
    balances->Close();
  }
};

TEST_F(InvTotalsTest, FilterFirstAvailableQuantitiesSortRefreshAndHistory) {
  // The menu shows the filter first; cancelled, no totals window shows.
  qv7test::OnNextModal<TfrmInvTotalsFilter>([](TfrmInvTotalsFilter& filter) { filter.btnCancelClick(); });
  RunModuleCommand(*window, "mnuInvTotalsClick");
  QWidget* shown = plat::FindWindow("frmInvTotals");
  EXPECT_TRUE(shown == nullptr || !shown->isVisible());

  // OK with nothing chosen: every balance, by item number.
  qv7test::OnNextModal<TfrmInvTotalsFilter>([](TfrmInvTotalsFilter& filter) { filter.btnOKClick(); });
  RunModuleCommand(*window, "mnuInvTotalsClick");
  auto* totals = dynamic_cast<TfrmInvTotals*>(plat::FindWindow("frmInvTotals"));
  ASSERT_NE(totals, nullptr);
  EXPECT_TRUE(totals->isVisible());
  kestro::TKESTROQuery& rows = totals->qryIBalance();
  EXPECT_EQ(plat::FromQString(totals->windowTitle()), "Inventory Totals");
  // Outer joins keep the rows of a deleted item (no number, first) and of a
  // deleted warehouse (no name); available is on hand less shipped.
  EXPECT_EQ(Column(rows, "ItemNo"), (std::vector<std::string>{"", "I500", "I501", "I501", "I501"}));
  EXPECT_EQ(Column(rows, "WarehouseName"), (std::vector<std::string>{"W1", "W1", "", "W1", "W2"}));
  EXPECT_EQ(Column(rows, "QtyAvailable"), (std::vector<std::string>{"5", "6", "2", "-2", "10"}));

  // Item I501 in warehouse 2 through the dialog.
  auto* filter = dynamic_cast<TfrmInvTotalsFilter*>(plat::FindWindow("frmInvTotalsFilter"));
  ASSERT_NE(filter, nullptr);
  filter->show();
  filter->editItem()->setText("I501");
  filter->cboWarehouse()->setCurrentIndex(filter->cboWarehouse()->findData(2));
  filter->btnOKClick();
  EXPECT_EQ(totals->SqlOf("qryIBalance")->at(4), "WHERE (B.ItemID = 501) AND (B.WarehouseID = 2)");
  EXPECT_EQ(plat::FromQString(totals->windowTitle()), "Inventory Totals (Filtered)");
  EXPECT_EQ(Column(rows, "QtyAvailable"), std::vector<std::string>{"10"});
  // The warehouse alone.
  filter->show();
  filter->btnResetClick();
  filter->cboWarehouse()->setCurrentIndex(filter->cboWarehouse()->findData(1));
  filter->btnOKClick();
  EXPECT_EQ(totals->SqlOf("qryIBalance")->at(4), "WHERE (B.WarehouseID = 1)");
  EXPECT_EQ(Column(rows, "ItemNo"), (std::vector<std::string>{"", "I500", "I501"}));

  // Sorting by description keeps the filter; a refresh keeps the row.
  totals->mnuSortDescriptionClick();
  EXPECT_EQ(totals->SqlOf("qryIBalance")->at(4), "WHERE (B.WarehouseID = 1)");
  EXPECT_EQ(Column(rows, "ItemDescription"), (std::vector<std::string>{"", "Iron", "Steel"}));
  ASSERT_TRUE(rows.Locate("ItemID", plat::Variant(500), {}));
  totals->mnuRefreshClick();
  EXPECT_EQ(rows.FieldByName("ItemID")->AsInteger(), 500);
  EXPECT_EQ(rows.FieldByName("QtyAvailable")->AsFloat(), 6);

  // The printout follows the filter and the sort.
  {
    TrptInvTotals report(Db(), *totals->SqlOf("qryIBalance"));
    report.Select();
    plat::TFixedTextMetrics metrics;
    const plat::TReportPage& page = report.Layout(metrics).Pages.at(0);
    EXPECT_NE(page.FindText("Inventory Totals"), nullptr);
    EXPECT_EQ(page.Texts("Detail"),
              (std::vector<std::string>{"", "", "W1", "5", "I501", "Iron", "W1", "-2", "I500", "Steel", "W1", "6"}));
  }

  // History on that row: the item and warehouse only, "(Filtered)".
  TfrmInvHistory* history = totals->mnuHistoryClick();
  ASSERT_NE(history, nullptr);
  EXPECT_TRUE(history->isVisible());
  EXPECT_EQ(plat::FromQString(history->windowTitle()), "Inventory History (Filtered)");
  EXPECT_EQ(history->tblIHist().Filter(), "(ItemID = 500) AND (WarehouseID = 1)");
  EXPECT_EQ(Column(history->tblIHist(), "Quantity"), (std::vector<std::string>{"10", "-5", "5"}));
}

// Find goes through the item finder: narrowed to the filter's item when
// there is one, handed a typed key, and answering an item without a row
// here with its number and name.
TEST_F(InvTotalsTest, FindPositionsOnTheChosenItemOrSaysItIsNotInTheList) {
  qv7test::OnNextModal<TfrmInvTotalsFilter>([](TfrmInvTotalsFilter& filter) {
    filter.cboWarehouse()->setCurrentIndex(filter.cboWarehouse()->findData(1));
    filter.btnOKClick();
  });
  RunModuleCommand(*window, "mnuInvTotalsClick");
  auto* totals = dynamic_cast<TfrmInvTotals*>(plat::FindWindow("frmInvTotals"));
  ASSERT_NE(totals, nullptr);
  kestro::TKESTROQuery& rows = totals->qryIBalance();
  ASSERT_TRUE(rows.Locate("ItemID", plat::Variant(501), {}));

  struct TSeen {
    std::string Caption, Index, Filter;
    bool Filtered = false;
    char Key = 0;
  };
  auto pick = [](TSeen& seen, std::int32_t item) {
    qv7test::OnNextModal<TfrmItemSearch>([&seen, item](TfrmItemSearch& finder) {
      seen = {plat::FromQString(finder.windowTitle()), finder.Table().IndexName(), finder.Table().Filter(),
              finder.Table().Filtered(), finder.FirstKey};
      if (item == 0) {
        finder.reject();
        return;
      }
      ASSERT_TRUE(finder.Table().Locate("ItemID", plat::Variant(item), {}));
      finder.accept();
    });
  };
  TSeen seen;
  pick(seen, 500);
  totals->btnFindClick();
  EXPECT_EQ(seen.Caption, "Find Item");
  EXPECT_EQ(seen.Index, "ItemDescription1");
  EXPECT_FALSE(seen.Filtered) << "a warehouse alone does not narrow the finder";
  EXPECT_EQ(rows.FieldByName("ItemID")->AsInteger(), 500);

  // Warehouse 2 holds no row of I500: the list stays where it was.
  auto* filter = dynamic_cast<TfrmInvTotalsFilter*>(plat::FindWindow("frmInvTotalsFilter"));
  ASSERT_NE(filter, nullptr);
  filter->show();
  filter->btnResetClick();
  filter->cboWarehouse()->setCurrentIndex(filter->cboWarehouse()->findData(2));
  filter->btnOKClick();
  ASSERT_EQ(rows.FieldByName("ItemID")->AsInteger(), 501);
  pick(seen, 500);
  EXPECT_EQ(qv7test::MessageOf([&] { totals->btnFindClick(); }), "'I500: Steel' not found in list");
  EXPECT_EQ(rows.FieldByName("ItemID")->AsInteger(), 501);

  // Filtered on an item: the finder holds that item only, and a key typed
  // in the grid comes with it.
  filter->show();
  filter->btnResetClick();
  filter->editItem()->setText("I501");
  filter->btnOKClick();
  pick(seen, 0);
  totals->btnFindClick('S');
  EXPECT_TRUE(seen.Filtered);
  EXPECT_EQ(seen.Filter, "(ItemID = 501)");
  EXPECT_EQ(seen.Key, 'S');
}

}  // namespace
}  // namespace qv7

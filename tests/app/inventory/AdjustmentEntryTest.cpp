// The adjustment window and list as the user meets them: an adjustment of
// +5 and -5 of one item and -2 of an item with no balance in that
// warehouse entered, listed, printed, filtered and posted; then the entry
// window's edge cases: line numbers after deletes, quantities of 0 and
// below, a warehouse deleted elsewhere, missing lines and items, a posted
// adjustment, and Cancel putting the lines back.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <memory>
#include <vector>

#include "app/inventory/AdjustmentRecord.h"
#include "app/inventory/InvAdjustmentForm.h"
#include "app/inventory/InvAdjustmentsForm.h"
#include "app/inventory/InvAdjustmentsPostForm.h"
#include "app/inventory/ItemSearchForm.h"
#include "app/shell/main/QV7Form.h"
#include "platform/report/PageModel.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/TextBoundary.h"
#include "tests/app/inventory/AdjustmentFixture.h"
#include "tests/platform/ui/UiTestSupport.h"

namespace qv7 {
namespace {

using qv7test::MessageOf;
using qv7test::TScriptedMessages;

class AdjustmentEntryTest : public qv7test::AdjustmentTest {
protected:
  void SetUp() override {
    AdjustmentTest::SetUp();
    AddItemType(1, "Parts");
    AddWarehouse(1, W(1));
    AddWarehouse(2, W(2));
    AddItem(500, "I500", "Steel");
    AddItem(501, "I501", "Iron");
    AddItem(502, "I502", "Tin", true, true);
    AddStock(500, 1, 3);
    Put("ItemCtl", {{"NextInvAdjustmentID", 20}});
  }
  TfrmInvAdjustments& AdjustmentList() {
    return List<TfrmInvAdjustments>("mnuAdjustmentsClick", "frmInvAdjustments");
  }
  // A line as the grid stores it.
  static void AddLine(TfrmInvAdjustment& entry, double quantity, std::int32_t item) {
    plat::TDataSet& lines = entry.tblIAdjDet();
    lines.Append();
    lines.FieldByName("Quantity")->SetAsFloat(quantity);
    lines.FieldByName("ItemID")->SetAsInteger(item);
    lines.Post();
  }
};

TEST_F(AdjustmentEntryTest, AnAdjustmentIsEnteredListedPrintedFilteredAndPosted) {
  AddAdjustment(1, 2, "Older", {{1, 501, 1}}, true, 2026, 1);
  TfrmInvAdjustments& list = AdjustmentList();
  TfrmInvAdjustment* entry = list.mnuNewClick();
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(plat::FromQString(entry->windowTitle()), "New Inventory Adjustment");
  plat::TDataSet& header = entry->tblIAdjust();
  EXPECT_EQ(header.FieldByName("AdjustmentID")->AsInteger(), 20);
  EXPECT_FALSE(header.FieldByName("Posted")->AsBoolean());
  header.FieldByName("WarehouseID")->SetAsInteger(1);
  header.FieldByName("AdjDescription")->SetAsString("Shelf count");
  header.FieldByName("GLPeriod")->SetAsInteger(3);
  header.FieldByName("GLYear")->SetAsInteger(2026);
  EXPECT_EQ(plat::FromQString(entry->windowTitle()), "Shelf count");
  AddLine(*entry, 5, 500);
  AddLine(*entry, -5, 500);
  AddLine(*entry, -2, 501);
  entry->btnOKClick();
  Settle();
  EXPECT_EQ(ReadAdjustmentLines(Db(), 20),
            (TIAdjDetRecords{{20, 1, 500, 5}, {20, 2, 500, -5}, {20, 3, 501, -2}}));
  // The list, newest period first, stands on the stored adjustment.
  kestro::TKESTROTable& rows = list.tblIAdjust();
  EXPECT_EQ(rows.FieldByName("AdjustmentID")->AsInteger(), 20);
  EXPECT_EQ(Column(rows, "Periodppyyyy"), (std::vector<std::string>{"3/2026", "1/2026"}));
  EXPECT_EQ(Column(rows, "WarehouseName"), (std::vector<std::string>{"W1", "W2"}));
  EXPECT_EQ(Column(rows, "Posted"), (std::vector<std::string>{"No", "Yes"}));

  // Filtered to the unposted ones; the printout follows.
  auto* filter = dynamic_cast<TfrmInvAdjustmentsFilter*>(FindOrCreateModuleWindow("frmInvAdjustmentsFilter"));
  ASSERT_NE(filter, nullptr);
  filter->show();
  filter->optPostedNo()->setChecked(true);
  filter->btnOKClick();
  EXPECT_EQ(rows.Filter(), "(Posted = false)");
  EXPECT_EQ(plat::FromQString(list.windowTitle()), "Inventory Adjustments (Filtered)");
  EXPECT_EQ(Column(rows, "AdjDescription"), std::vector<std::string>{"Shelf count"});
  {
    TrptInvAdjustments report(Db());
    report.Select(rows.Filter(), rows.Filtered());
    plat::TFixedTextMetrics metrics;
    const plat::TReportPage& page = report.Layout(metrics).Pages.at(0);
    EXPECT_NE(page.FindText("Inventory Adjustments"), nullptr);
    EXPECT_NE(page.FindText("Shelf count"), nullptr);
    EXPECT_EQ(page.FindText("Older"), nullptr);
  }
  filter->show();
  filter->cboWarehouse()->setCurrentIndex(filter->cboWarehouse()->findData(2));
  filter->optPostedAll()->setChecked(true);
  filter->btnOKClick();
  EXPECT_EQ(rows.Filter(), "(WarehouseID = 2)");
  filter->show();
  filter->btnResetClick();
  filter->btnOKClick();
  EXPECT_FALSE(rows.Filtered());
  EXPECT_EQ(plat::FromQString(list.windowTitle()), "Inventory Adjustments");

  // Closing the list offers the posting; Cancel leaves it unposted.
  qv7test::OnNextModal<TfrmInvAdjustmentsPost>([](TfrmInvAdjustmentsPost& post) {
    EXPECT_EQ(plat::FromQString(post.lblRecordCount()->text()), "1 adjustment(s) to be posted");
    post.reject();
  });
  list.close();
  EXPECT_FALSE(AdjustmentPosted(20));
  list.show();
  qv7test::OnNextModal<TfrmInvAdjustmentsPost>([](TfrmInvAdjustmentsPost& post) { post.btnOKClick(); });
  list.mnuPostClick();
  EXPECT_TRUE(AdjustmentPosted(20));
  using H = TAdjHistRow;
  EXPECT_EQ(AdjustmentHistory(20), (std::vector<H>{{500, 1, 1, 2026, 3, 5, true, "Shelf count"},
                                                   {500, 1, 1, 2026, 3, -5, true, "Shelf count"},
                                                   {501, 1, 1, 2026, 3, -2, true, "Shelf count"}}));
  EXPECT_EQ(OnHand(500, 1), 3);
  EXPECT_EQ(OnHand(501, 1), -2);
  EXPECT_EQ(Column(rows, "Posted"), (std::vector<std::string>{"Yes", "Yes"}));
  // Nothing waits now: the list closes without a dialog.
  list.close();
  EXPECT_FALSE(list.isVisible());

  // A posted adjustment is read-only, and the list will not delete it.
  ASSERT_TRUE(rows.Locate("AdjustmentID", plat::Variant(20), {}));
  entry = list.mnuEditClick();
  ASSERT_NE(entry, nullptr);
  EXPECT_TRUE(entry->lblPosted()->isVisible());
  {
    TScriptedMessages script;
    script.Answer("Posted adjustments cannot be changed...\r\rTo undo an adjustment after posting, you must "
                  "\"reverse\" it (enter it again with the opposite amount).",
                  plat::mrOk);
    EXPECT_EQ(MessageOf([&] { entry->tblIAdjust().Edit(); }), "<abort>");
    script.Answer("Delete adjustment 'Shelf count'?", plat::mrOk);
    EXPECT_EQ(MessageOf([&] { list.mnuDeleteClick(); }),
              "Unable to delete adjustment 'Shelf count'...\rIt has already been posted");
  }
  entry->close();
}

TEST_F(AdjustmentEntryTest, EntryEdgeCases) {
  TfrmInvAdjustments& list = AdjustmentList();
  // Closed before anything was typed: cancelled without a question.
  list.mnuNewClick()->close();
  Settle();
  EXPECT_EQ(Count("IAdjust"), 0);

  // The save checks: no lines; a warehouse deleted by another user. (The
  // abandoned adjustment kept its identifier.)
  TfrmInvAdjustment* entry = list.mnuNewClick();
  plat::TDataSet& header = entry->tblIAdjust();
  EXPECT_EQ(header.FieldByName("AdjustmentID")->AsInteger(), 21);
  header.FieldByName("AdjDescription")->SetAsString("Checks");
  header.FieldByName("WarehouseID")->SetAsInteger(2);
  header.FieldByName("GLPeriod")->SetAsInteger(3);
  EXPECT_EQ(MessageOf([&] { entry->btnOKClick(); }), "Quantities have not been entered");
  // Zero and negative quantities pass; item checks refuse the line.
  AddLine(*entry, 0, 500);
  AddLine(*entry, -1.5, 501);
  const struct {
    std::int32_t Item;
    const char* Message;
  } refused[] = {{999, "Item not found...\rPress Esc or enter a different item no"},
                 {502, "Item has been suspended"}};
  for (const auto& c : refused) {
    entry->tblIAdjDet().Append();
    EXPECT_EQ(MessageOf([&] { entry->tblIAdjDet().FieldByName("ItemID")->SetAsInteger(c.Item); }), c.Message);
    entry->tblIAdjDet().Cancel();
  }
  entry->tblIAdjDet().Append();
  entry->tblIAdjDet().FieldByName("Quantity")->SetAsFloat(1);
  EXPECT_EQ(MessageOf([&] { entry->tblIAdjDet().Post(); }),
            "Field 'Item no.' must have a value...\rMake changes or press Esc to undo");
  entry->tblIAdjDet().Cancel();
  {
    auto warehouses = Table("Warehse");
    ASSERT_TRUE(warehouses->Locate("WarehouseID", plat::Variant(2), {}));
    warehouses->Delete();
  }
  EXPECT_EQ(MessageOf([&] { entry->btnOKClick(); }), "Warehouse no longer exists");
  header.FieldByName("WarehouseID")->SetAsInteger(1);
  entry->btnOKClick();
  Settle();
  EXPECT_EQ(ReadAdjustmentLines(Db(), 21), (TIAdjDetRecords{{21, 1, 500, 0}, {21, 2, 501, -1.5}}));

  // Reopened after the first line was deleted elsewhere: a new line
  // continues after the highest number; Cancel after deleting and changing
  // lines puts back the lines as they were at the first change.
  AddAdjustment(5, 1, "Shelf", {{2, 501, 4}, {3, 500, 1}});
  list.mnuRefreshClick();
  ASSERT_TRUE(list.tblIAdjust().Locate("AdjustmentID", plat::Variant(5), {}));
  entry = list.mnuEditClick();
  const TIAdjDetRecords before = ReadAdjustmentLines(Db(), 5);
  AddLine(*entry, 7, 500);
  EXPECT_EQ(ReadAdjustmentLines(Db(), 5).back(), (TIAdjDetRecord{5, 4, 500, 7}));
  plat::TDataSet& lines = entry->tblIAdjDet();
  lines.First();
  entry->PopupDeleteClick();
  lines.First();
  lines.Edit();
  lines.FieldByName("Quantity")->SetAsFloat(-9);
  lines.Post();
  EXPECT_NE(ReadAdjustmentLines(Db(), 5), before);
  entry->btnCancelClick();
  Settle();
  EXPECT_EQ(ReadAdjustmentLines(Db(), 5), before);
}

// A click released in the item columns' body opens the item picker; one
// on the indicator's edge, the titles or the quantity column does not.
TEST_F(AdjustmentEntryTest, AClickInTheItemColumnsOpensThePicker) {
  TfrmInvAdjustment* entry = AdjustmentList().mnuNewClick();
  AddLine(*entry, 1, 500);
  plat::TDBGrid& grid = *entry->DBGrid1();
  QApplication::processEvents();
  auto opened = std::make_shared<std::vector<QString>>();
  auto answer = [opened] {
    qv7test::OnNextModal<TfrmItemSearch>([opened](TfrmItemSearch& picker) {
      opened->push_back(picker.windowTitle());
      picker.reject();
    });
  };
  auto click = [&grid](int column, QPoint at) {
    grid.SetSelectedIndex(column);
    grid.OnMouseUp(grid, Qt::LeftButton, Qt::NoModifier, at);
  };
  const QPoint item = grid.CellRect(1, 0).center();
  // One answer waits through the clicks that must not pick, and takes the
  // one that must.
  answer();
  click(0, grid.CellRect(0, 0).center());
  click(1, QPoint(12, item.y()));
  click(1, grid.CellRect(1, -1).center());
  ASSERT_TRUE(opened->empty()) << "a click outside the item columns' body picked";
  click(1, item);
  answer();
  click(2, grid.CellRect(2, 0).center());
  EXPECT_EQ(*opened, (std::vector<QString>{QStringLiteral("Item"), QStringLiteral("Item")}));
  entry->btnCancelClick();
  Settle();
}

TEST_F(AdjustmentEntryTest, ItemColumnsEditOnAnyKeyButTabAndIgnoreALineFeed) {
  TfrmInvAdjustment* entry = AdjustmentList().mnuNewClick();
  AddLine(*entry, 1, 500);
  AddLine(*entry, 2, 501);
  plat::TDBGrid& grid = *entry->DBGrid1();
  plat::TDataSet& lines = entry->tblIAdjDet();
  qv7test::ShowActive(entry);
  grid.setFocus();
  lines.Last();
  // Tab moves on without editing; another key edits an item column but not the quantity.
  grid.SetSelectedIndex(1);
  QTest::keyClick(grid.View(), Qt::Key_Tab);
  EXPECT_EQ(grid.SelectedIndex(), 2);
  EXPECT_FALSE(grid.EditorMode());
  grid.SetSelectedIndex(0);
  QTest::keyClick(grid.View(), Qt::Key_Shift);
  EXPECT_FALSE(grid.EditorMode());
  grid.SetSelectedIndex(2);
  QTest::keyClick(grid.View(), Qt::Key_Shift);
  ASSERT_TRUE(grid.EditorMode());
  // A line feed there opens no picker and leaves the line alone.
  bool picked = false;
  QTimer::singleShot(0, [&] {
    if (ItemSearch(*window).isVisible()) {
      picked = true;
      ItemSearch(*window).reject();
    }
  });
  QTest::keyClick(grid.Editor(), Qt::Key_Return, Qt::ControlModifier);
  QApplication::processEvents();
  EXPECT_FALSE(picked);
  EXPECT_EQ(lines.FieldByName("ItemID")->AsInteger(), 501);
  EXPECT_EQ(lines.State(), plat::dsBrowse);
  // Page Down outside the grid goes to its first line and column.
  auto* description = entry->findChild<QWidget*>(QStringLiteral("editAdjDescription"));
  description->setFocus();
  lines.Last();
  QTest::keyClick(description, Qt::Key_PageDown);
  EXPECT_EQ(QApplication::focusWidget(), grid.View());
  EXPECT_EQ(lines.FieldByName("ItemID")->AsInteger(), 500);
  EXPECT_EQ(grid.SelectedIndex(), 0);
  entry->btnCancelClick();
  Settle();
}

}  // namespace
}  // namespace qv7

// A receipt's story through its windows: entered in the receipt entry
// against an order On Order, its quantities typed, saved, posted from the
// list and shown posted in the list's printout; the order claims that
// choosing, changing and cancelling make; the refusals of the entry; the
// list's filter, find and delete.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include "app/inventory/InvReceiptForm.h"
#include "app/inventory/InvReceiptsForm.h"
#include "app/inventory/InvReceiptsPostForm.h"
#include "app/inventory/ReceiptPosting.h"
#include "app/payables/VendorForm.h"
#include "platform/report/PageModel.h"
#include "platform/ui/DBControls.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/TextBoundary.h"
#include "tests/app/inventory/ReceiptFixture.h"
#include "tests/app/shell/main/RecordedDesktop.h"
#include "tests/app/shell/main/ShellTables.h"

namespace qv7 {
namespace {

using qv7test::MessageOf;
using qv7test::TScriptedMessages;

// The purchase orders' search as a test drives it: answers the order set.
class TStandInSearch : public TPurchaseOrderSearch {
public:
  // The dialog answers with this order. It is static because the window gets its search object
  // from the factory and a test holds no pointer to it. Zero stands for a search closed without a
  // choice.
  static inline std::int32_t Choice = 0;
  // The order the window last asked the search to stand on, or -1 while it has not asked.
  static inline std::int32_t PositionedOn = -1;
  void Refresh() override {}
  void PositionOnOrder(std::int32_t orderID) override { PositionedOn = orderID; }
  // Returns at once, so no modal loop runs and a test can go straight on to its checks. Any order
  // but 0 counts as accepted.
  bool ShowModalBelow(QWidget*) override { return Choice != 0; }
  std::int32_t SelectedOrderID() const override { return Choice; }
};

// Sets up one vendor with two items in one warehouse, and leaves the orders to each test because
// their state is what the tests vary. The lookups read the tables directly, so a claim shows there
// as soon as the window has written it.
class ReceiptEntryTest : public qv7test::ReceiptTest {
protected:
  void SetUp() override {
    ReceiptTest::SetUp();
    SetPurchaseOrderSearch([](TfrmQV7&) { return std::make_unique<TStandInSearch>(); });
    AddCurrency(1, "Home");
    AddVendor(10, "V10", "Home Supplies", 1);
    AddItemType(1, "Parts");
    AddWarehouse(1, W(1));
    AddItem(500, "I500", "Steel");
    AddItem(501, "I501", "Iron");
    // One vendor unit of this item holds 12 stock units, so 2.5 received at 24.00 must post as 30
    // at 2.00. The second item converts one to one.
    AddVendorItem(1, 10, 500, 12, "VS-1");
    AddVendorItem(2, 10, 501, 1, "VI-2");
    // The first receipt gets ID 7 as it stands. The number 1000 lies below the range of receipt
    // numbers, so the first one taken is 1001.
    Put("ItemCtl", {{"NextInvReceiptID", 7}, {"NextInvReceiptNo", 1000}});
  }
  void TearDown() override {
    // The hook lives outside the fixture, so it is taken out here before the base class tears the
    // windows down.
    SetPurchaseOrderSearch(nullptr);
    ReceiptTest::TearDown();
  }
  TfrmInvReceipts& ReceiptList() { return List<TfrmInvReceipts>("mnuReceiptsClick", "frmInvReceipts"); }
  // Walks the window's own dataset rather than a second handle, so it leaves the cursor past the
  // last line. Callers go back to First before they edit a line.
  static std::vector<double> Quantities(TfrmInvReceipt& entry) {
    std::vector<double> quantities;
    plat::TDataSet& lines = entry.tblIRecDet();
    for (lines.First(); !lines.Eof(); lines.Next())
      quantities.push_back(lines.FieldByName("QtyReceived")->AsFloat());
    return quantities;
  }
  // As the order number box does: the header into edit, the text stored.
  static void TypeOrder(TfrmInvReceipt& entry, const std::string& number) {
    // A new receipt is already being edited when it opens, and a second order may be typed during
    // the same edit. Edit is therefore called from browse alone.
    if (entry.tblIReceipt().State() == plat::dsBrowse)
      entry.tblIReceipt().Edit();
    // Storing the text is what runs the choice of the order: the claim moves and the lines are
    // rebuilt before this call returns, and a refusal comes out of it as an exception.
    entry.tblIReceipt().FieldByName("PurchaseOrderNo")->SetAsString(number);
  }
};

// Follows one receipt through entry, saving, posting and printing. The steps build on each other:
// the quantities left in the grid decide the history, the average cost and the order's status
// checked further down.
TEST_F(ReceiptEntryTest, AReceiptIsEnteredPostedAndPrinted) {
  // Item 501: 10 on hand at 5.00.
  AddStock(501, 1, 10);
  {
    // Gives the stock a known cost, so that the receipt of 10 at 7.00 has something to be averaged
    // with. The table is closed again before any window opens.
    auto items = Table("Item");
    ASSERT_TRUE(items->Locate("ItemID", plat::Variant(501), {}));
    items->Edit();
    items->FieldByName("WgtAvgCost")->SetAsFloat(5.00);
    items->Post();
    items->Close();
  }
  AddOrder(1, "P1", 10, 1);
  AddOrderLine(1, 1, 1, 10, 7.5, 24.00);  // 2.5 still to come
  AddOrderLine(1, 2, 2, 10, 0, 7.00, false, "Iron bars");
  AddOrderLine(1, 3, 2, 10, 0, 1.00, true);  // completed: 0
  TfrmInvReceipts& list = ReceiptList();
  TfrmInvReceipt* entry = list.mnuNewClick();
  ASSERT_NE(entry, nullptr);
  // The first show fitted the grid to nine lines, the size a double click
  // on the bottom panel gives back.
  QApplication::processEvents();
  EXPECT_EQ(entry->DBGrid1()->height(), entry->DBGrid1()->HeightForRows(9));
  EXPECT_TRUE(qv7test::PanelRestoresSize(entry, entry->findChild<QWidget*>(QStringLiteral("Panel1"))));
  EXPECT_EQ(plat::FromQString(entry->windowTitle()), "New Inventory Receipt");
  EXPECT_EQ(entry->tblIReceipt().FieldByName("ReceiptNo")->AsString(), "1001");
  EXPECT_EQ(entry->tblIReceipt().FieldByName("ReceiptID")->AsInteger(), 7);
  TypeOrder(*entry, "P1");
  // The claim is already in the order's row although the receipt has not been saved. This is why
  // Cancel later has something to give back.
  EXPECT_EQ(Receipts(1), 1);
  EXPECT_EQ(plat::FromQString(entry->windowTitle()), "Receipt 1001");
  EXPECT_EQ(plat::FromQString(entry->editVendorNo()->text()), "V10");
  EXPECT_EQ(plat::FromQString(entry->editVendorName()->text()), "Home Supplies");
  EXPECT_EQ(plat::FromQString(entry->editWarehouseName()->text()), "W1");
  // Each line starts with what is still to come: 10 - 7.5 = 2.5, then 10 - 0 = 10, and 0 for the
  // line flagged completed even though nothing of it was received.
  EXPECT_EQ(Quantities(*entry), (std::vector<double>{2.5, 10, 0}));
  plat::TDataSet& lines = entry->tblIRecDet();
  lines.First();
  EXPECT_EQ(lines.FieldByName("VItemNo")->AsString(), "VS-1");
  EXPECT_EQ(lines.FieldByName("QtyOnOrder")->AsFloat(), 0);  // 10 - 7.5 - 2.5
  EXPECT_EQ(lines.FieldByName("UnitCost")->AsFloat(), 24.00);
  lines.Next();
  EXPECT_EQ(lines.FieldByName("ItemOvDesc")->AsString(), "Iron bars");
  lines.Edit();
  lines.FieldByName("QtyReceived")->SetAsFloat(8);
  lines.FieldByName("LotNo")->SetAsString("L7");
  lines.Post();
  // The quantity on order is worked out again from the typed value: 10 ordered, 0 received before,
  // 8 now, which leaves 2.
  EXPECT_EQ(lines.FieldByName("QtyOnOrder")->AsFloat(), 2);
  // A line can be neither added nor deleted.
  EXPECT_EQ(MessageOf([&] { lines.Append(); }), "<abort>");
  EXPECT_EQ(MessageOf([&] { lines.Delete(); }), "<abort>");

  // In the grid Enter goes from the first
  // four columns to "Lot no.", then on, and from the last column to the
  // next line (none is appended after the last); Page Down appends
  // nothing; outside the grid it goes to the first cell; Shift+Tab there
  // goes to the year.
  {
    plat::TDBGrid* grid = entry->DBGrid1();
    // Qt reports a focus widget only for an active window, so the entry has to be active before
    // the focus checks below can mean anything.
    qv7test::ShowActive(entry);

    grid->setFocus();
    lines.First();
    // Starts inside the first four columns, so the first Enter has to jump to column 4 rather than
    // step to column 2.
    grid->SetSelectedIndex(1);
    // Each row gives a key and the column and line expected after it. The steps form one walk,
    // each starting where the one before ended, so a row cannot be moved or dropped without
    // changing those after it.
    const struct {
      int Key, Column, Seq;
    } steps[] = {{Qt::Key_Return, 4, 1},  {Qt::Key_Return, 5, 1}, {Qt::Key_Return, 6, 1}, {Qt::Key_Return, 0, 2},
                 {Qt::Key_Return, 4, 2},  {Qt::Key_Return, 5, 2}, {Qt::Key_Return, 6, 2}, {Qt::Key_Return, 0, 3},
                 {Qt::Key_Return, 4, 3},  {Qt::Key_Return, 5, 3}, {Qt::Key_Return, 6, 3}, {Qt::Key_Return, 6, 3},
                 {Qt::Key_PageDown, 6, 3}};
    for (const auto& step : steps) {
      QTest::keyClick(grid->View(), static_cast<Qt::Key>(step.Key));
      EXPECT_EQ(grid->SelectedIndex(), step.Column) << step.Seq;
      EXPECT_EQ(lines.FieldByName("Seq")->AsInteger(), step.Seq);
    }
    // Counting the lines also leaves the cursor at the end. Finding Seq 1 below therefore shows
    // that Page Down outside the grid moved the dataset back to the first line, and not just the
    // focus.
    EXPECT_EQ(Quantities(*entry).size(), 3u);
    QTest::keyClick(entry->editReceiptNo(), Qt::Key_PageDown);
    EXPECT_EQ(QApplication::focusWidget(), grid->View());
    EXPECT_EQ(grid->SelectedIndex(), 0);
    EXPECT_EQ(lines.FieldByName("Seq")->AsInteger(), 1);
    QTest::keyClick(grid->View(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), entry->findChild<QWidget*>(QStringLiteral("editGLYear")));
  }
  lines.First();
  lines.Next();
  lines.Edit();
  // Puts back the full 10 in place of the 8 typed earlier. With 8 the line would stay open, the
  // order would not complete, and the average below would not come to 6.00.
  lines.FieldByName("QtyReceived")->SetAsFloat(10);
  lines.Post();
  entry->btnOKClick();
  Settle();
  EXPECT_TRUE(list.tblIReceipt().Locate("ReceiptNo", plat::Variant("1001"), {}));
  EXPECT_EQ(list.tblIReceipt().FieldByName("VendorName")->AsString(), "Home Supplies");

  // The dialog counts the unposted receipts when it is built, so the receipt must be saved before
  // this line.
  TfrmInvReceiptsPost post(*window, &list);
  EXPECT_EQ(plat::FromQString(post.lblRecordCount()->text()), "1 receipt(s) to be posted");
  post.btnOKClick();
  EXPECT_EQ(post.result(), QDialog::Accepted);
  const auto history = HistoryOf(7);
  ASSERT_EQ(history.size(), 3u);
  // 2.5 vendor units of 12 make 30 stock units, and 24.00 / 12 makes 2.00 for each.
  EXPECT_EQ(history[0].Quantity, 30);
  EXPECT_EQ(history[0].UnitCost, 2.0);
  EXPECT_EQ(history[1].Quantity, 10);
  // (10 x 5.00 + 10 x 7.00) / 20 = 6.00.
  EXPECT_EQ(Average(501), 6.0);
  EXPECT_EQ(OnHand(501, 1), 20);
  EXPECT_EQ(OrderReceived(1, 1), 10);
  // Status 3 is Completed. The first line reaches 7.5 + 2.5 = 10, the second 10 of 10, and the
  // third was flagged completed from the start, so its zero does not hold the order open.
  EXPECT_EQ(OrderStatus(1), 3);

  list.mnuRefreshClick();
  TrptInvReceipts report(Db());
  // The printout takes its sort order from the list's current index. The empty text puts no filter
  // on it.
  report.Select(list.tblIReceipt().IndexName(), "", false);
  plat::TFixedTextMetrics metrics;
  const plat::TReportPage& page = report.Layout(metrics).Pages.at(0);
  const std::vector<std::string> detail = page.Texts("Detail");
  ASSERT_EQ(detail.size(), 7u);
  EXPECT_EQ(detail[1], "1001");
  EXPECT_EQ(detail[2], "P1");
  EXPECT_EQ(detail[3], "Home Supplies");
  EXPECT_EQ(detail[4], "W1");
  EXPECT_EQ(detail[6], "Yes");
  EXPECT_NE(page.FindText("Inventory Receipts"), nullptr);

  // The posted receipt is read-only.
  TfrmInvReceipt* posted = list.mnuEditClick();
  ASSERT_NE(posted, nullptr);
  // isVisibleTo asks whether the label would show along with its window, so the answer does not
  // depend on the window being on screen.
  EXPECT_TRUE(posted->lblPosted()->isVisibleTo(posted));
  {
    TScriptedMessages script;
    script.Answer(
        "Posted receipts cannot be changed...\r\rTo undo a receipt after posting, you must \"reverse\" it (enter it "
        "again with the opposite amount).",
        plat::mrOk);
    // Edit itself is refused: the message is shown first, then the abort keeps the dataset out of
    // the edit state.
    EXPECT_EQ(MessageOf([&] {
                posted->tblIRecDet().First();
                posted->tblIRecDet().Edit();
              }),
              "<abort>");
  }
  posted->btnCancelClick();
  Settle();
  // A posted receipt is not deleted.
  {
    TScriptedMessages script;
    // The question comes before the check for posting, so it needs its answer here although the
    // delete is then refused.
    script.Answer("Delete receipt '1001'?", plat::mrOk);
    EXPECT_EQ(MessageOf([&] { list.mnuDeleteClick(); }), "Unable to delete receipt '1001'...\rIt has already been posted");
  }
  list.hide();
}

// Watches the count of receipts on each order while a receipt moves between orders. The rule
// throughout is that one receipt counts on one order at a time, and that Cancel restores the
// counts and lines found when the entry opened.
TEST_F(ReceiptEntryTest, ChoosingChangingAndCancellingMoveTheClaims) {
  AddOrder(1, "PA", 10, 1);
  AddOrderLine(1, 1, 1, 0.125, 0, 2.00);
  AddOrder(2, "PB", 10, 1);
  AddOrderLine(2, 1, 2, 10, 12, 3.00);
  AddOrderLine(2, 2, 2, 10, 0, 3.00);
  // The last argument is the status: 1 is Work Sheet, 3 Completed and 4 Cancelled. The orders
  // without it are On Order, the one status the entry accepts.
  AddOrder(3, "PW", 10, 1, 1);
  AddOrder(4, "PC", 10, 1, 3);
  AddOrder(5, "PX", 10, 1, 4);
  AddOrder(6, "PE", 10, 1);  // no lines
  AddOrder(65, "PL", 10, 1);  // "A": locked by the other workstation below
  TfrmInvReceipts& list = ReceiptList();

  // A then B on a new receipt, then Cancel.
  TfrmInvReceipt* entry = list.mnuNewClick();
  ASSERT_NE(entry, nullptr);
  TypeOrder(*entry, "PA");
  // The open quantity is rounded to two decimals with halves going to the even digit, so 0.125
  // becomes 0.12 and not 0.13.
  EXPECT_EQ(Quantities(*entry), (std::vector<double>{0.12}));
  TypeOrder(*entry, "PB");
  EXPECT_EQ(Receipts(1), 0);
  EXPECT_EQ(Receipts(2), 1);
  // The first line had 12 received of 10 ordered. The overdelivery gives 0, not -2.
  EXPECT_EQ(Quantities(*entry), (std::vector<double>{0, 10}));
  // The same order again rebuilds the lines, discarding what was typed.
  entry->tblIRecDet().First();
  entry->tblIRecDet().Edit();
  entry->tblIRecDet().FieldByName("QtyReceived")->SetAsFloat(4);
  entry->tblIRecDet().Post();
  TypeOrder(*entry, "PB");
  EXPECT_EQ(Quantities(*entry), (std::vector<double>{0, 10}));
  // Choosing the same order again must not count the receipt twice.
  EXPECT_EQ(Receipts(2), 1);
  // Refusals leave the choice as it was.
  for (const auto& [number, text] :
       {std::pair{"PW", "Order 'PW' status is 'Work Sheet'...\rEnter a different order no. or press Esc to undo"},
        std::pair{"PC", "Order 'PC' status is 'Completed'...\rEnter a different order no. or press Esc to undo"},
        std::pair{"PX", "Order 'PX' status is 'Cancelled'...\rEnter a different order no. or press Esc to undo"},
        std::pair{"P?", "Order not found"}})
    EXPECT_EQ(MessageOf([&] { entry->EnterOrderNumber(number); }), text);
  // The four refusals above must not have touched the claim on PB.
  EXPECT_EQ(entry->ClaimedOrder(), 2);
  entry->btnCancelClick();
  Settle();
  EXPECT_EQ(Receipts(2), 0);
  EXPECT_EQ(Count("IReceipt"), 0);
  EXPECT_EQ(Count("IRecDet"), 0);

  // An order without lines cannot be saved; picked through the search.
  entry = list.mnuNewClick();
  TStandInSearch::Choice = 6;
  entry->btnPurchaseOrderNoClick();
  EXPECT_EQ(entry->tblIReceipt().FieldByName("PurchaseOrderNo")->AsString(), "PE");
  EXPECT_EQ(Receipts(6), 1);
  // The refusal leaves the entry open with its claim on PE, which the next pick then has to
  // release.
  EXPECT_EQ(MessageOf([&] { entry->btnOKClick(); }), "Items have not been entered");
  // Picked A, stored.
  TStandInSearch::Choice = 1;
  entry->btnPurchaseOrderNoClick();
  // The search was asked to stand on the order chosen so far, PE, before the new one was picked.
  EXPECT_EQ(TStandInSearch::PositionedOn, 6);
  EXPECT_EQ(Receipts(6), 0);
  entry->btnOKClick();
  Settle();
  EXPECT_EQ(Receipts(1), 1);
  // Relies on the list standing on the receipt just saved; the ID is kept to read its lines
  // directly later.
  const std::int32_t stored = list.tblIReceipt().FieldByName("ReceiptID")->AsInteger();
  EXPECT_EQ(ReadReceiptLines(Db(), stored).size(), 1u);

  // A to B on the stored receipt, typed over, then Cancel: all comes back.
  const TIRecDetRecords before = ReadReceiptLines(Db(), stored);
  entry = list.mnuEditClick();
  TypeOrder(*entry, "PB");
  // Both counts change in the tables at once, for a stored receipt too, so Cancel has to write
  // them back and not merely drop an edit.
  EXPECT_EQ(Receipts(1), 0);
  EXPECT_EQ(Receipts(2), 1);
  entry->btnCancelClick();
  Settle();
  EXPECT_EQ(Receipts(1), 1);
  EXPECT_EQ(Receipts(2), 0);
  EXPECT_EQ(ReadReceiptLines(Db(), stored), before);

  // An order held by another workstation cannot be claimed, and the
  // stored receipt's Cancel cannot give its original order back.
  kestro::Session().SetLockRetryCount(0);
  Company().Close();
  // The key text A names order 65, because 65 is the character code of A. The lock must be held
  // before the entry tries to claim PL, so the test goes on only after the answer S.
  std::unique_ptr<qv7test::TChildProcess> other(
      qv7test::OtherWorkstation(company, "POrder", "A", qv7test::LockTheRecord));
  ASSERT_EQ(other->Answer(), 'S');
  Company().Open();
  entry = list.mnuEditClick();
  {
    TScriptedMessages script;
    // Answering No gives up the retry, and the lock then surfaces as the entry's own message about
    // the order.
    script.Answer("The 'tblPOrder' record you are trying to edit or delete is currently locked. Do you want to try "
                  "again?",
                  plat::mrNo);
    EXPECT_EQ(MessageOf([&] { TypeOrder(*entry, "PL"); }),
            "Order 'PL' cannot be updated at this time...\rIt is currently being updated by another user. Please try "
            "again later.\rPress Esc to undo");
  }
  // The claim on PL failed before the old one was lost: the receipt still counts on order 1.
  EXPECT_EQ(entry->ClaimedOrder(), 1);
  EXPECT_EQ(Receipts(65), 0);
  // Drops the header edit that TypeOrder began, with the refused number in it, before the window's
  // own Cancel runs.
  entry->tblIReceipt().Cancel();
  entry->btnCancelClick();
  Settle();
  other.reset();

  // The delete gives the count back.
  {
    TScriptedMessages script;
    // The number is 1002 because the first receipt, cancelled above, had used up 1001; a cancelled
    // number is not handed out again.
    script.Answer("Delete receipt '1002'?", plat::mrOk);
    list.mnuDeleteClick();
  }
  EXPECT_EQ(Receipts(1), 0);
  EXPECT_EQ(Count("IReceipt"), 0);
  EXPECT_EQ(Count("IRecDet"), 0);
  list.hide();
}

// Checks the filter text and the numbering without a window first, then uses three receipts of two
// vendors to drive the filter, the find and the pop-up.
TEST_F(ReceiptEntryTest, TheListFiltersFindsAndTakesItsNumbers) {
  // A zero ID or an empty number adds no condition, the conditions present are joined with AND,
  // and a quote inside the order number is doubled so that it does not end the literal.
  EXPECT_EQ(ReceiptsFilterText(0, 2, ""), "(WarehouseID = 2)");
  EXPECT_EQ(ReceiptsFilterText(10001, 0, "20005"), "(VendorID = 10001) AND (PurchaseOrderNo = '20005')");
  EXPECT_EQ(ReceiptsFilterText(0, 0, "O'K"), "(PurchaseOrderNo = 'O''K')");
  EXPECT_EQ(ReceiptsFilterText(0, 0, ""), "");
  // Receipt numbers wrap into 1001..10,000,000.
  for (const auto& [next, taken] : {std::pair{1000, "1001"}, std::pair{10000001, "1001"},
                                    std::pair{10000000, "10000000"}}) {
    // The setup already wrote a control row, so it is removed to leave the one with the number
    // under test.
    Empty("ItemCtl");
    Put("ItemCtl", {{"NextInvReceiptNo", next}});
    // A number inside the range is taken as it stands, as 10,000,000 shows. One below or above it,
    // such as 1000 or 10,000,001, gives 1001.
    EXPECT_EQ(TakeReceiptNumbers(Db()).ReceiptNo, taken);
  }
  AddOrder(1, "P1", 10, 1);
  AddOrder(2, "P'2", 10, 1);
  AddReceipt(1, 1, 10, 1, {{1, 1, 1}});
  AddReceipt(2, 2, 10, 1, {{1, 1, 1}}, "P'2");
  // Written directly because this vendor needs a phone and an e-mail address, while vendor 10 is
  // left without them for comparison.
  Put("Vendor", {{"VendorID", 11},
                 {"VendorNo", "V11"},
                 {"VendorName", "Bolt Works"},
                 {"CurrencyID", 1},
                 {"VendorTypeID", 0},
                 {"Suspended", false},
                 {"Phone", "555-0101"},
                 {"EMail", "orders@bolt.example"}});
  AddOrder(3, "P3", 11, 1);
  AddReceipt(3, 3, 11, 1, {{1, 1, 1}}, "P3");
  TfrmInvReceipts& list = ReceiptList();
  auto* filter = dynamic_cast<TfrmInvReceiptsFilter*>(FindOrCreateModuleWindow("frmInvReceiptsFilter"));
  ASSERT_NE(filter, nullptr);
  filter->SetVendorID(10);
  EXPECT_EQ(filter->GetVendorID(), 10);
  // Vendor 10 alone would leave receipts 1 and 2, so it is the order number that narrows the list
  // to receipt 2. Its quote also takes the doubling through the real filter.
  filter->editPurchaseOrderNo()->setText(QStringLiteral("P'2"));
  filter->btnOKClick();
  EXPECT_TRUE(list.mnuFilter()->isChecked());
  EXPECT_EQ(plat::FromQString(list.windowTitle()), "Inventory Receipts (Filtered)");
  std::vector<std::int32_t> shown;
  for (list.tblIReceipt().First(); !list.tblIReceipt().Eof(); list.tblIReceipt().Next())
    shown.push_back(list.tblIReceipt().FieldByName("ReceiptID")->AsInteger());
  EXPECT_EQ(shown, std::vector<std::int32_t>{2});
  // Reset and OK lift the filter, so the find below can reach receipt 1, which the filter had
  // hidden.
  filter->btnResetClick();
  filter->btnOKClick();
  EXPECT_FALSE(list.tblIReceipt().Filtered());
  TfrmInvReceiptsFind find(list);
  find.editReceipt()->setText(QStringLiteral("1001"));
  find.btnOKClick();
  EXPECT_EQ(list.tblIReceipt().FieldByName("ReceiptID")->AsInteger(), 1);
  find.editReceipt()->setText(QStringLiteral("999"));
  EXPECT_EQ(MessageOf([&] { find.btnOKClick(); }), "Receipt '999' not found");

  // The pop-up's Phone and E-Mail are there while the receipt's vendor has
  // them; Vendor opens the vendor's dialog.
  qv7test::TRecordedDesktop desktop;
  auto* popup = list.findChild<QMenu*>(QStringLiteral("PopupMenu1"));
  ASSERT_NE(popup, nullptr);
  for (auto [receipt, vendor, reachable] : {std::tuple{1, 10, false}, std::tuple{3, 11, true}}) {
    SCOPED_TRACE(receipt);
    ASSERT_TRUE(list.tblIReceipt().Locate("ReceiptID", plat::Variant(receipt), {}));
    // Sends the signal the menu gives before it opens, which updates the actions without a menu on
    // screen.
    emit popup->aboutToShow();
    EXPECT_EQ(list.findChild<QAction*>(QStringLiteral("popPhone"))->isEnabled(), reachable);
    EXPECT_EQ(list.findChild<QAction*>(QStringLiteral("popEMail"))->isEnabled(), reachable);
    TfrmVendor* dialog = list.popVendorClick();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->CurrentID(), vendor);
    dialog->btnCancelClick();
    Settle();
  }
  // The list still stands on receipt 3 from the last pass of the loop, so the address is that of
  // vendor 11.
  list.popEMailClick();
  EXPECT_EQ(desktop.Addresses, std::vector<std::string>{"mailto:orders@bolt.example"});
  list.hide();
}

// Triggering a checkable action flips its tick before the dialog has been answered. A cancelled
// dialog must therefore put the tick back to match the filter, whether one was in force or not.
TEST_F(ReceiptEntryTest, CancellingTheFilterDialogLeavesTheTickWithTheFilterInForce) {
  AddOrder(1, "P1", 10, 1);
  AddReceipt(1, 1, 10, 1, {{1, 1, 1}});
  TfrmInvReceipts& list = ReceiptList();
  auto* filter = dynamic_cast<TfrmInvReceiptsFilter*>(FindOrCreateModuleWindow("frmInvReceiptsFilter"));
  ASSERT_NE(filter, nullptr);
  for (const bool filtered : {false, true}) {
    SCOPED_TRACE(filtered);
    filter->btnResetClick();
    if (filtered)
      filter->SetVendorID(10);
    filter->btnOKClick();
    ASSERT_EQ(list.tblIReceipt().Filtered(), filtered);
    // Has to be arranged before the trigger, which does not return until the modal dialog is
    // closed.
    qv7test::OnNextModal<TfrmInvReceiptsFilter>([](TfrmInvReceiptsFilter& dialog) { dialog.btnCancelClick(); });
    list.mnuFilter()->trigger();
    EXPECT_EQ(list.tblIReceipt().Filtered(), filtered);
    EXPECT_EQ(list.mnuFilter()->isChecked(), filtered);
  }
  list.hide();
}

}  // namespace
}  // namespace qv7

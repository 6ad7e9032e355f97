// The manufacturing order list: its views and item filter with their
// captions, the find in the list as it stands, the printed list, the delete
// refused while receipts count on the order, the receipts of an order and
// the bill of materials of one order whatever its status.
#include <QAction>

#include "app/manufacturing/BillsOfMtlPrintForm.h"
#include "app/manufacturing/MfgOrdersForm.h"
#include "app/manufacturing/MfgReceiptsForm.h"
#include "app/shell/main/PreviewForm.h"
#include "engine/query/KESTROQuery.h"
#include "platform/report/PageModel.h"
#include "platform/ui/TextBoundary.h"
#include "tests/app/manufacturing/MfgReceiptFixture.h"
#include "tests/platform/report/RecordingPrinter.h"
#include "tests/platform/ui/UiTestSupport.h"

namespace qv7 {
namespace {

using qv7test::MessageOf;
using qv7test::TScriptedMessages;

// Four orders stand before each test: 10001 and 10003 have status 2, 10002 has status 1 and 10004
// has status 3. Items 600 and 601 have two orders each, so a view, the item filter and both
// together each give a different set of rows.
class MfgOrdersListTest : public qv7test::MfgReceiptTest {
protected:
  // Order 1 is given a receipt count of 1 without a receipt row, enough for its delete to be
  // refused. Order 2 gets one material line and one resource line, so that its delete can be seen
  // to take both along.
  void SetUp() override {
    printer = &defaultPrinter;  // the list previews only with a default printer
    MfgReceiptTest::SetUp();
    AddMadeItem(601, "P2", "Cake");
    AddOrder(1, "10001", 600, 10, 2, false, 1);
    AddOrder(2, "10002", 600, 10, 1);
    AddOrder(3, "10003", 601, 5, 2);
    AddOrder(4, "10004", 601, 5, 3, true);
    ReplaceOrderLines(Db(), 2, TMOrdMtlRecords{{2, 1, 500, 1, std::nullopt}}, TMOrdResRecords{{2, 1, 1, 1, "Mix"}});
  }
  TfrmMfgOrders& OrderList() { return List<TfrmMfgOrders>("mnuMfgOrdersClick", "frmMfgOrders"); }
  // Walks the list's own table, so the result follows the filter and the order now in force. The
  // walk leaves the table at its end; a test that needs a certain row must locate it afterwards.
  static std::vector<std::string> Numbers(TfrmMfgOrders& list) {
    std::vector<std::string> numbers;
    kestro::TKESTROTable& rows = list.tblMOrder();
    for (rows.First(); !rows.Eof(); rows.Next())
      numbers.push_back(rows.FieldByName("MfgOrderNo")->AsString());
    return numbers;
  }
  static std::string Caption(QWidget& window) { return plat::FromQString(window.windowTitle()); }
  // The page the list's print shows in the preview.
  plat::TReportPage Printed(TfrmMfgOrders& list) {
    list.mnuPrintClick();
    auto* preview = dynamic_cast<TfrmPreview*>(plat::FindWindow("frmPreview"));
    EXPECT_NE(preview, nullptr);
    // EXPECT_NE only records the failure and goes on, so a null preview has to be caught here
    // before it is used.
    if (!preview)
      return {};
    // The first page is copied out before the preview is deleted, since the model it comes from
    // belongs to the preview. Deleting it also lets a later search for frmPreview show whether a
    // new one was opened.
    plat::TReportPage page = preview->QuickReport()->Model().Pages.at(0);
    delete preview;
    return page;
  }
  qv7test::TFakePrinterInfo defaultPrinter;
};

// Item 0 stands for no item filter. The status clause is bare when alone and gets parentheses only
// when joined: Outstanding with item 7 gives "(ItemID = 7) AND (OrderStatus = 2)".
TEST(MfgOrdersView, FilterTextsAndCaptions) {
  const struct {
    TMfgOrdersView View;
    std::int32_t Item;
    const char* Filter;
    const char* Caption;
  } cases[] = {
      {movAll, 0, "", "Manufacturing Orders"},
      {movAll, 7, "(ItemID = 7)", "Manufacturing Orders (Filtered)"},
      {movOutstanding, 0, "OrderStatus = 2", "Manufacturing Orders (Outstanding)"},
      {movOutstanding, 7, "(ItemID = 7) AND (OrderStatus = 2)", "Manufacturing Orders (Outstanding, Filtered)"},
      {movWorkSheets, 0, "OrderStatus = 1", "Manufacturing Orders (Work Sheets)"},
      {movWorkSheets, 7, "(ItemID = 7) AND (OrderStatus = 1)", "Manufacturing Orders (Work Sheets, Filtered)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MfgOrdersFilterText(c.View, c.Item), c.Filter);
    EXPECT_EQ(MfgOrdersCaption(c.View, c.Item != 0), c.Caption);
  }
}

TEST_F(MfgOrdersListTest, ViewsFilterFindAndPrintFollowTheListAsItStands) {
  TfrmMfgOrders& list = OrderList();
  EXPECT_EQ(Numbers(list), (std::vector<std::string>{"10004", "10003", "10002", "10001"}));
  list.mnuOutstanding()->trigger();
  EXPECT_EQ(Numbers(list), (std::vector<std::string>{"10003", "10001"}));
  EXPECT_EQ(Caption(list), "Manufacturing Orders (Outstanding)");
  list.mnuWorkSheets()->trigger();
  // The two views exclude each other: choosing Work Sheets must uncheck Outstanding, or the menu
  // would show two views for one filter.
  EXPECT_FALSE(list.mnuOutstanding()->isChecked());
  EXPECT_EQ(Numbers(list), (std::vector<std::string>{"10002"}));
  EXPECT_EQ(Caption(list), "Manufacturing Orders (Work Sheets)");
  // Triggering the checked view a second time turns it off, which brings back all four orders.
  list.mnuWorkSheets()->trigger();
  EXPECT_EQ(Numbers(list).size(), 4u);

  // The item filter, then Outstanding on it.
  auto* filter = dynamic_cast<TfrmMfgOrdersFilter*>(FindOrCreateModuleWindow("frmMfgOrdersFilter"));
  ASSERT_NE(filter, nullptr);
  filter->ItemBoxes().SetItemID(601);
  filter->btnOKClick();
  // Item 601 has orders 10003 and 10004, but 10004 has status 3, so the view on top of the filter
  // leaves 10003 alone.
  list.mnuOutstanding()->trigger();
  EXPECT_EQ(list.tblMOrder().Filter(), "(ItemID = 601) AND (OrderStatus = 2)");
  EXPECT_EQ(Numbers(list), (std::vector<std::string>{"10003"}));
  EXPECT_EQ(Caption(list), "Manufacturing Orders (Outstanding, Filtered)");
  // An unknown item number keeps the dialog open and the list as it was.
  filter->ItemBoxes().SetItemID(0);
  filter->ItemBoxes().Edit->setText(QStringLiteral("NOPE"));
  EXPECT_EQ(MessageOf([&] { filter->btnOKClick(); }), "Item no. 'NOPE' not found");
  EXPECT_EQ(list.tblMOrder().Filter(), "(ItemID = 601) AND (OrderStatus = 2)");

  // The find searches only what the view shows.
  TfrmMfgOrdersFind find(list);
  // Each miss names an order that is in the table but not in the list: 10004 is outside the
  // Outstanding view, 10001 belongs to item 600. The message changes with what was entered: number
  // alone, number and item, or item alone.
  const struct {
    std::int32_t Item;
    const char* Number;
    const char* Message;
  } misses[] = {
      {0, "10004", "Order '10004' not found"},
      {601, "10001", "Order '10001' not found for 'Cake'"},
      {600, "", "No orders found for 'Bread'"},
  };
  for (const auto& m : misses) {
    find.ItemBoxes().SetItemID(m.Item);
    find.editMfgOrderNo()->setText(QString::fromLatin1(m.Number));
    EXPECT_EQ(MessageOf([&] { find.btnOKClick(); }), m.Message);
  }
  find.ItemBoxes().SetItemID(601);
  find.editMfgOrderNo()->setText(QStringLiteral("10003"));
  find.btnOKClick();
  EXPECT_EQ(list.tblMOrder().FieldByName("OrderID")->AsInteger(), 3);

  // The printout takes the view in its title and the list's rows.
  const plat::TReportPage page = Printed(list);
  // The printed title names the view but not the item filter, unlike the window caption, which
  // also says Filtered.
  EXPECT_NE(page.FindText("Manufacturing Orders (Outstanding)"), nullptr);
  const std::vector<std::string> detail = page.Texts("Detail");
  // Eight texts are the detail of a single row, so this also shows that only 10003 was printed. It
  // must hold before the texts are read by index.
  ASSERT_EQ(detail.size(), 8u);
  EXPECT_EQ(detail[1], "10003");
  EXPECT_EQ(detail[3], "On Order");
  EXPECT_EQ(detail[6], "Cake");
  EXPECT_EQ(detail[7], "No");

  // Work Sheets with the filter emptied: the view alone.
  list.mnuWorkSheets()->trigger();
  // Reset alone is not enough: the emptied filter reaches the list with OK, and the status clause
  // then stands without parentheses.
  filter->btnResetClick();
  filter->btnOKClick();
  EXPECT_FALSE(list.mnuFilter()->isChecked());
  EXPECT_EQ(list.tblMOrder().Filter(), "OrderStatus = 1");
  EXPECT_EQ(Caption(list), "Manufacturing Orders (Work Sheets)");

  // The menu shows every order again.
  RunModuleCommand(*window, "mnuMfgOrdersClick");
  EXPECT_FALSE(list.mnuWorkSheets()->isChecked());
  EXPECT_EQ(Numbers(list).size(), 4u);
  EXPECT_EQ(Caption(list), "Manufacturing Orders");

  // The list has already printed with this printer, so the refusal shows that the default printer
  // is looked up at each print.
  defaultPrinter.State = qv7test::TFakePrinterInfo::kNone;
  EXPECT_EQ(MessageOf([&] { list.mnuPrintClick(); }),
            "You do not have a default printer defined.\r\rTo preview or print reports a printer must be defined, "
            "though not necessarily attached.");
  EXPECT_EQ(plat::FindWindow("frmPreview"), nullptr);
  list.hide();
}

TEST_F(MfgOrdersListTest, DeletesReceiptsAndTheBillOfOneOrder) {
  TfrmMfgOrders& list = OrderList();
  kestro::TKESTROTable& rows = list.tblMOrder();
  // The list's commands act on the current row of this table, so each step below first locates the
  // order it is about.
  ASSERT_TRUE(rows.Locate("OrderID", plat::Variant(1), {}));
  {
    TScriptedMessages script;
    script.Answer("Delete order '10001'?", plat::mrOk);
    // The refusal comes after the question has been answered with OK. No receipt has been added
    // for the order yet; the count stored in the order is what stops the delete.
    EXPECT_EQ(MessageOf([&] { list.mnuDeleteClick(); }),
              "Unable to delete order '10001'...\rReceipt(s) exist for this order");
  }
  ASSERT_TRUE(rows.Locate("OrderID", plat::Variant(2), {}));
  {
    TScriptedMessages script;
    script.Answer("Delete order '10002'?", plat::mrOk);
    list.mnuDeleteClick();
    EXPECT_TRUE(script.Done());
  }
  EXPECT_EQ(Numbers(list), (std::vector<std::string>{"10004", "10003", "10001"}));
  EXPECT_TRUE(ReadOrderMtl(Db(), 2).empty());
  EXPECT_TRUE(ReadOrderRes(Db(), 2).empty());

  // The receipts of order 10001: the receipts list filtered as its own
  // filter would.
  AddMfgReceipt(1, 1, "10001", 600, 4, {{500, 1}});
  // A receipt of another order, which the filter on 10001 has to leave out.
  AddMfgReceipt(2, 3, "10003", 601, 4, {{500, 1}});
  ASSERT_TRUE(rows.Locate("OrderID", plat::Variant(1), {}));
  TfrmMfgReceipts* receipts = list.mnuReceiptsClick();
  ASSERT_NE(receipts, nullptr);
  // The receipts are picked by the order's number as text, not by its OrderID.
  EXPECT_EQ(receipts->tblMReceipt().Filter(), "(MfgOrderNo = '10001')");
  std::vector<std::int32_t> shown;
  kestro::TKESTROTable& receiptRows = receipts->tblMReceipt();
  for (receiptRows.First(); !receiptRows.Eof(); receiptRows.Next())
    shown.push_back(receiptRows.FieldByName("ReceiptID")->AsInteger());
  EXPECT_EQ(shown, std::vector<std::int32_t>{1});
  EXPECT_EQ(Caption(*receipts), "Manufacturing Receipts (Filtered)");
  auto* receiptsFilter = dynamic_cast<TfrmMfgReceiptsFilter*>(plat::FindWindow("frmMfgReceiptsFilter"));
  ASSERT_NE(receiptsFilter, nullptr);
  // The receipts' filter dialog must show the number too, so that it agrees with the filter the
  // list is under.
  EXPECT_EQ(receiptsFilter->editMfgOrderNo()->text(), QStringLiteral("10001"));
  receipts->hide();

  // The bill of the completed, printed order 10004 alone.
  ASSERT_TRUE(rows.Locate("OrderID", plat::Variant(4), {}));
  std::string caption, where;
  // The handler has to be set before the click that opens the modal dialog. It copies what is
  // checked later and rejects the dialog, so the click can return without printing.
  qv7test::OnNextModal<TfrmBillsOfMtlPrint>([&](TfrmBillsOfMtlPrint& dialog) {
    caption = plat::FromQString(dialog.windowTitle());
    where = dialog.qryMOrder().SQL().at(4);
    dialog.reject();
  });
  list.mnuPrintBillofMaterialsClick();
  EXPECT_EQ(caption, "Reprint Bill of Materials 10004");
  // The condition names the order alone and no status, which is why an order of status 3 can still
  // have its bill printed.
  EXPECT_EQ(where, "WHERE O.OrderID = 4");
  Settle();
  list.hide();
}

}  // namespace
}  // namespace qv7

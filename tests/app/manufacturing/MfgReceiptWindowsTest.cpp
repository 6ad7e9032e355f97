// A manufacturing receipt's story through its windows: entered from the
// receipts list against an order, its lines built from the order, saved,
// posted, a second receipt completing the order, both printed posted and
// the history's drill-down opening one read-only; the order counts that
// choosing, changing and cancelling move; the entry's refusals; the list's
// filter, find, sort and delete.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QComboBox>
#include <QTableView>
#include <QTest>

#include "app/inventory/InvHistoryForm.h"
#include "app/ledger/DocumentWindow.h"
#include "app/manufacturing/MfgOrderSearchForm.h"
#include "app/manufacturing/MfgReceiptForm.h"
#include "app/manufacturing/MfgReceiptsForm.h"
#include "app/manufacturing/MfgReceiptsPostForm.h"
#include "app/inventory/InvReceiptsForm.h"
#include "app/ledger/PickerSupport.h"
#include "platform/data/DateTime.h"
#include "platform/report/PageModel.h"
#include "platform/ui/DBControls.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/TextBoundary.h"
#include "tests/app/manufacturing/MfgReceiptFixture.h"
#include "tests/platform/ui/UiTestSupport.h"

namespace qv7 {
namespace {

using qv7test::MessageOf;
using qv7test::TScriptedMessages;

const char* const kMfgPostedText =
    "Posted receipts cannot be changed...\r\rTo undo a receipt after posting, you must \"reverse\" it (enter it "
    "again with the opposite amount).";

class MfgReceiptWindowsTest : public qv7test::MfgReceiptTest {
protected:
  void SetUp() override {
    MfgReceiptTest::SetUp();
    AddOrdersAAndB();
    Put("ItemCtl", {{"NextMfgReceiptID", 7}, {"NextMfgReceiptNo", 500}});
  }
  TfrmMfgReceipts& ReceiptList() { return List<TfrmMfgReceipts>("mnuMfgReceiptsClick", "frmMfgReceipts"); }
  // As the order number box does: the header into edit, the text stored.
  static void TypeOrder(TfrmMfgReceipt& entry, const std::string& number) {
    if (entry.tblMReceipt().State() == plat::dsBrowse)
      entry.tblMReceipt().Edit();
    entry.tblMReceipt().FieldByName("MfgOrderNo")->SetAsString(number);
  }
  static void TypeQuantity(TfrmMfgReceipt& entry, double quantity) {
    if (entry.tblMReceipt().State() == plat::dsBrowse)
      entry.tblMReceipt().Edit();
    entry.tblMReceipt().FieldByName("QtyReceived")->SetAsFloat(quantity);
  }
  double OrderField(std::int32_t order, const char* field) {
    return Stored("MOrder", "OrderID", order, field).AsDouble();
  }
  static std::vector<std::string> Column(kestro::TKESTROTable& rows, const char* field) {
    std::vector<std::string> texts;
    for (rows.First(); !rows.Eof(); rows.Next())
      texts.push_back(rows.FieldByName(field)->AsString());
    return texts;
  }
};

TEST_F(MfgReceiptWindowsTest, TwoReceiptsCompleteTheirOrderThroughTheWindows) {
  TfrmMfgReceipts& list = ReceiptList();
  TfrmMfgReceipt* entry = list.mnuNewClick();
  ASSERT_NE(entry, nullptr);
  QApplication::processEvents();
  EXPECT_EQ(entry->grdMaterials()->height(), entry->grdMaterials()->HeightForRows(9));
  EXPECT_TRUE(qv7test::PanelRestoresSize(entry, entry->findChild<QWidget*>(QStringLiteral("Panel1"))));
  plat::TDataSet& header = entry->tblMReceipt();
  EXPECT_EQ(plat::FromQString(entry->windowTitle()), "New Manufacturing Receipt");
  EXPECT_EQ(header.FieldByName("ReceiptID")->AsInteger(), 7);
  EXPECT_EQ(header.FieldByName("ReceiptNo")->AsString(), "1001");
  EXPECT_EQ(header.FieldByName("WarehouseID")->AsInteger(), 1);
  EXPECT_FALSE(entry->lblPosted()->isVisible());

  // The order's 100 still due, 50 of flour with 10 % waste grossed up to
  // 55.556, its 8 hours; then 40 of them.
  TypeOrder(*entry, "MA");
  EXPECT_EQ(Receipts(65), 1);
  EXPECT_EQ(plat::FromQString(entry->windowTitle()), "Receipt 1001");
  EXPECT_EQ(plat::FromQString(entry->editItemNo()->text()), "P1");
  EXPECT_EQ(header.FieldByName("QtyReceived")->AsFloat(), 100);
  EXPECT_EQ(ReadMfgReceiptMtl(Db(), 7), (TMRecMtlRecords{{7, 1, 500, 55.556}}));
  EXPECT_EQ(ReadMfgReceiptRes(Db(), 7), (TMRecResRecords{{7, 1, 1, 8, "Mix"}}));
  TypeQuantity(*entry, 40);
  EXPECT_EQ(ReadMfgReceiptMtl(Db(), 7), (TMRecMtlRecords{{7, 1, 500, 22.222}}));
  EXPECT_EQ(ReadMfgReceiptRes(Db(), 7), (TMRecResRecords{{7, 1, 1, 3.2, "Mix"}}));
  EXPECT_EQ(entry->tblMRecMtl().FieldByName("MaterialItemNo")->AsString(), "M1");
  entry->btnOKClick();
  Settle();
  EXPECT_EQ(list.tblMReceipt().FieldByName("ReceiptNo")->AsString(), "1001");
  EXPECT_EQ(list.tblMReceipt().FieldByName("ItemDescription")->AsString(), "Bread");

  TfrmMfgReceiptsPost post(*window, &list);
  post.btnOKClick();
  EXPECT_EQ(post.result(), QDialog::Accepted);
  EXPECT_EQ(MfgHistoryOf(7), (std::vector<TMfgHistRow>{{4, 600, 40, "Receipt: 1001   Mfg Order: MA"},
                                                        {5, 500, 22.222, "Receipt: 1001   Mfg Order: MA"}}));

  // The second takes what is left (60) and completes the order.
  TfrmMfgReceipt* second = list.mnuNewClick();
  ASSERT_NE(second, nullptr);
  TypeOrder(*second, "MA");
  EXPECT_EQ(second->tblMReceipt().FieldByName("QtyReceived")->AsFloat(), 60);
  second->btnOKClick();
  Settle();
  EXPECT_EQ(Receipts(65), 2);
  TfrmMfgReceiptsPost again(*window, &list);
  again.btnOKClick();
  EXPECT_EQ(OrderField(65, "QtyReceived"), 100);
  EXPECT_EQ(OrderField(65, "OrderStatus"), 3);  // out of Outstanding
  EXPECT_EQ(MfgOnHand(600), 100);

  TrptMfgReceipts report(Db());
  report.Select(list.tblMReceipt().IndexName(), "", false);
  plat::TFixedTextMetrics metrics;
  const plat::TReportPage& page = report.Layout(metrics).Pages.at(0);
  EXPECT_NE(page.FindText("Manufacturing Receipts"), nullptr);
  const std::vector<std::string> detail = page.Texts("Detail");
  ASSERT_EQ(detail.size(), 16u);
  for (int row = 0; row < 2; ++row) {
    EXPECT_EQ(detail[row * 8 + 1], row == 0 ? "1002" : "1001") << "newest first";
    EXPECT_EQ(detail[row * 8 + 2], "MA");
    EXPECT_EQ(detail[row * 8 + 4], "Bread");
    EXPECT_EQ(detail[row * 8 + 5], "W1");
    EXPECT_EQ(detail[row * 8 + 7], "Yes");
  }

  // The history window's Source opens the receipt behind the product's row,
  // read-only.
  TfrmInvHistory history(*window);
  TInvHistorySelection product;
  product.ItemID = 600;
  history.Select(product);
  ASSERT_TRUE(history.tblIHist().Locate("TransDescription", plat::Variant("Receipt: 1001   Mfg Order: MA"), {}));
  EXPECT_EQ(history.tblIHist().FieldByName("TransTypeText")->AsString(), "Mfg Receipt");
  auto* opened = dynamic_cast<TfrmMfgReceipt*>(history.mnuSourceClick());
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(opened->tblMReceipt().FieldByName("ReceiptNo")->AsString(), "1001");
  EXPECT_TRUE(opened->lblPosted()->isVisible());
  {
    TScriptedMessages script;
    script.Answer(kMfgPostedText, plat::mrOk).Answer(kMfgPostedText, plat::mrOk);
    EXPECT_EQ(MessageOf([&] { TypeQuantity(*opened, 5); }), "<abort>");
    EXPECT_EQ(MessageOf([&] {
                opened->tblMRecMtl().First();
                opened->tblMRecMtl().Edit();
              }),
              "<abort>");
    EXPECT_TRUE(script.Done());
  }
  EXPECT_EQ(ReadMfgReceiptMtl(Db(), 7), (TMRecMtlRecords{{7, 1, 500, 22.222}}));
  opened->close();
  EXPECT_EQ(WindowOpenedBy([&] { DocumentOpeners.MfgReceipt(*window, 99); }), nullptr);
  Settle();
  list.hide();
}

TEST_F(MfgReceiptWindowsTest, ChoosingAndCancellingMoveTheCountsAndLines) {
  // A stored receipt of 30 on A with lines typed over by hand.
  AddMfgReceipt(1, 65, "MA", 600, 30, {{501, 7}, {500, 1}});
  MoveMfgOrderCount(Db(), 0, 65);
  const TMRecMtlRecords hand = ReadMfgReceiptMtl(Db(), 1);
  auto* entry = new TfrmMfgReceipt(*window);
  ASSERT_TRUE(entry->OpenReceipt(1));
  entry->show();

  // The refusals of a typed number leave the receipt on A.
  AddOrder(3, "MW", 600, 5, 1);
  AddOrder(4, "MC", 600, 5, 3);
  AddOrder(5, "MX", 600, 5, 4);
  const struct {
    const char* Typed;
    const char* Message;
  } refused[] = {
      {"M?", "Order not found"},
      {"MW", "Order 'MW' status is 'Work Sheet'...\rEnter a different order no. or press Esc to undo"},
      {"MC", "Order 'MC' status is 'Completed'...\rEnter a different order no. or press Esc to undo"},
      {"MX", "Order 'MX' status is 'Cancelled'...\rEnter a different order no. or press Esc to undo"},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(MessageOf([&] { TypeOrder(*entry, c.Typed); }), c.Message);
    EXPECT_EQ(entry->CountedOrderID(), 65) << c.Typed;
  }
  EXPECT_EQ(Receipts(65), 1);

  // B takes the count and builds its lines; a line added by hand gets the
  // next Seq; Cancel gives A back its count and the hand-typed lines.
  TypeOrder(*entry, "MB");
  EXPECT_EQ(Receipts(65), 0);
  EXPECT_EQ(Receipts(2), 1);
  EXPECT_EQ(ReadMfgReceiptMtl(Db(), 1), (TMRecMtlRecords{{1, 1, 501, 10}}));
  kestro::TKESTROTable& lines = entry->tblMRecMtl();
  lines.Append();
  lines.FieldByName("MaterialItemID")->SetAsInteger(500);
  lines.FieldByName("QtyUsed")->SetAsFloat(2);
  lines.Post();
  EXPECT_EQ(ReadMfgReceiptMtl(Db(), 1), (TMRecMtlRecords{{1, 1, 501, 10}, {1, 2, 500, 2}}));
  entry->btnCancelClick();
  Settle();
  EXPECT_EQ(Receipts(65), 1);
  EXPECT_EQ(Receipts(2), 0);
  EXPECT_EQ(ReadMfgReceiptMtl(Db(), 1), hand);
  EXPECT_EQ(Stored("MReceipt", "ReceiptID", 1, "MfgOrderNo").AsString(), "MA");

  // A new line on the saved receipt's lines 1 and 2 is line 3; a line
  // without its material or quantity is refused.
  entry = new TfrmMfgReceipt(*window);
  ASSERT_TRUE(entry->OpenReceipt(1));
  entry->show();
  kestro::TKESTROTable& again = entry->tblMRecMtl();
  again.Append();
  EXPECT_EQ(MessageOf([&] { again.Post(); }), "Field 'Item no.' must have a value...\rMake changes or press Esc to undo");
  again.FieldByName("MaterialItemID")->SetAsInteger(500);
  EXPECT_EQ(MessageOf([&] { again.Post(); }), "Field 'Quantity' must have a value...\rMake changes or press Esc to undo");
  again.FieldByName("QtyUsed")->SetAsFloat(-1);
  again.Post();
  EXPECT_EQ(ReadMfgReceiptMtl(Db(), 1).back(), (TMRecMtlRecord{1, 3, 500, -1}));
  entry->btnOKClick();
  Settle();

  // With A held elsewhere moving the count off it is refused; neither
  // order changes and the receipt stays on A.
  entry = new TfrmMfgReceipt(*window);
  ASSERT_TRUE(entry->OpenReceipt(1));
  entry->show();
  HoldOrderA();
  EXPECT_EQ(MessageOf([&] { TypeOrder(*entry, "MB"); }),
            "Order 'MA' cannot be updated at this time...\rIt is currently being updated by another user. Please "
            "try again later.\rPress Esc to undo");
  other.reset();
  EXPECT_EQ(Receipts(65), 1);
  EXPECT_EQ(Receipts(2), 0);
  EXPECT_EQ(entry->CountedOrderID(), 65);
  entry->btnCancelClick();
  Settle();
}

TEST_F(MfgReceiptWindowsTest, ThePickDialogOffersTheOrdersOnOrderAndTheHeaderKeysWork) {
  AddMadeItem(601, "P2", "Cake");
  AddOrder(3, "MW", 600, 5, 1);  // a work sheet: not offered
  AddOrder(4, "MC", 601, 5);
  auto* entry = new TfrmMfgReceipt(*window);
  entry->NewReceipt();
  entry->show();
  auto numbers = [](TfrmMfgOrderSearch& search) {
    std::vector<std::string> shown;
    kestro::TKESTROTable& orders = search.tblMOrder();
    for (orders.First(); !orders.Eof(); orders.Next())
      shown.push_back(orders.FieldByName("MfgOrderNo")->AsString());
    return shown;
  };
  std::vector<std::string> offered, ofCake;
  std::vector<QString> items;
  QString typed;
  std::int32_t found = 0;
  int beeps = 0;
  const auto beep = PickerBeep;
  PickerBeep = [&beeps] { ++beeps; };
  qv7test::OnNextModal<TfrmMfgOrderSearch>([&](TfrmMfgOrderSearch& search) {
    offered = numbers(search);
    for (int i = 0; i < search.cboItem()->count(); ++i)
      items.push_back(search.cboItem()->itemText(i));
    search.cboItemChange(601);
    ofCake = numbers(search);
    search.cboItemChange(0);
    // The number box searches as it is typed; a key no order starts with
    // beeps and is dropped.
    QTest::keyClicks(search.editFindOrderNo(), QStringLiteral("MBZ"));
    typed = search.editFindOrderNo()->text();
    found = search.SelectedOrderID();
    search.accept();
  });
  // Ctrl+Enter in the order box opens it.
  QTest::keyClick(entry->editMfgOrderNo(), Qt::Key_Return, Qt::ControlModifier);
  PickerBeep = beep;
  EXPECT_EQ(offered, (std::vector<std::string>{"MA", "MB", "MC"}));
  EXPECT_EQ(items, (std::vector<QString>{QStringLiteral("Bread"), QStringLiteral("Cake")}));
  EXPECT_EQ(ofCake, std::vector<std::string>{"MC"});
  EXPECT_EQ(typed, QStringLiteral("MB"));
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(found, 2);
  EXPECT_EQ(Receipts(2), 1);
  EXPECT_EQ(entry->tblMReceipt().FieldByName("MfgOrderNo")->AsString(), "MB");
  EXPECT_EQ(entry->tblMReceipt().FieldByName("QtyReceived")->AsFloat(), 50);
  EXPECT_EQ(ReadMfgReceiptMtl(Db(), 7), (TMRecMtlRecords{{7, 1, 501, 10}}));
  // "+" and "-" step the date; Delete empties the warehouse.
  auto* date = entry->findChild<QWidget*>(QStringLiteral("editReceiptDate"));
  ASSERT_NE(date, nullptr);
  for (Qt::Key key : {Qt::Key_Plus, Qt::Key_Minus, Qt::Key_Minus})
    QTest::keyClick(date, key);
  EXPECT_EQ(entry->tblMReceipt().FieldByName("ReceiptDate")->AsDateTime(), plat::Today() - 1);
  QTest::keyClick(entry->findChild<QWidget*>(QStringLiteral("cboWarehouse")), Qt::Key_Delete);
  EXPECT_TRUE(entry->tblMReceipt().FieldByName("WarehouseID")->IsNull());
  entry->btnCancelClick();
  Settle();
  EXPECT_EQ(Receipts(2), 0);
  EXPECT_TRUE(ReadMfgReceiptMtl(Db(), 7).empty());
}

TEST_F(MfgReceiptWindowsTest, SavingRefusesAndAnUntouchedNewReceiptLeavesAGap) {
  // An untouched new receipt closes without a question; its number is gone.
  auto* untouched = new TfrmMfgReceipt(*window);
  untouched->NewReceipt();
  untouched->show();
  untouched->close();
  Settle();
  EXPECT_EQ(Stored("ItemCtl", "NextMfgReceiptID", 8, "NextMfgReceiptNo").AsInteger(), 1002);

  auto* entry = new TfrmMfgReceipt(*window);
  entry->NewReceipt();
  entry->show();
  EXPECT_EQ(entry->tblMReceipt().FieldByName("ReceiptNo")->AsString(), "1002");
  // No order: no item.
  EXPECT_EQ(MessageOf([&] { entry->btnOKClick(); }), "Item no longer exists");
  TypeOrder(*entry, "MA");
  TypeQuantity(*entry, 0);
  EXPECT_EQ(ReadMfgReceiptMtl(Db(), 8), (TMRecMtlRecords{{8, 1, 500, 0}}));
  entry->tblMRecMtl().First();
  entry->tblMRecMtl().Delete();
  EXPECT_EQ(MessageOf([&] { entry->btnOKClick(); }), "Items have not been entered");
  // Closing asks; No cancels: the count and the lines go.
  {
    TScriptedMessages script;
    script.Answer("Do you want to save changes?", plat::mrNo);
    entry->close();
    EXPECT_TRUE(script.Done());
  }
  Settle();
  EXPECT_EQ(Receipts(65), 0);
  EXPECT_TRUE(ReadMfgReceiptMtl(Db(), 8).empty());
  EXPECT_TRUE(ReadMfgReceiptRes(Db(), 8).empty());
}

TEST_F(MfgReceiptWindowsTest, TheListFiltersFindsSortsAndDeletes) {
  AddItem(601, "P2", "Cake");
  AddMfgReceipt(1, 65, "MA", 600, 30, {{500, 1}});
  AddMfgReceipt(9000, 2, "O'K", 601, 5, {{501, 1}}, true);  // "10000"
  MoveMfgOrderCount(Db(), 0, 65);
  EXPECT_EQ(MfgReceiptsFilterText(600, 0, "O'K"), "(ItemID = 600) AND (MfgOrderNo = 'O''K')");
  EXPECT_EQ(MfgReceiptsFilterText(0, 1, ""), "(WarehouseID = 1)");
  EXPECT_EQ(MfgReceiptsFilterText(0, 0, ""), "");

  TfrmMfgReceipts& list = ReceiptList();
  kestro::TKESTROTable& rows = list.tblMReceipt();
  EXPECT_EQ(Column(rows, "Periodppyyyy"), (std::vector<std::string>{"3/2026", "3/2026"}));
  list.mnuSortReceiptNoClick();
  EXPECT_EQ(Column(rows, "ReceiptNo"), (std::vector<std::string>{"10000", "1001"}));  // as text

  // The filter on the order with the quote, then an unknown item.
  auto* filter = dynamic_cast<TfrmMfgReceiptsFilter*>(FindOrCreateModuleWindow("frmMfgReceiptsFilter"));
  ASSERT_NE(filter, nullptr);
  filter->editMfgOrderNo()->setText(QStringLiteral("O'K"));
  filter->btnOKClick();
  EXPECT_EQ(rows.Filter(), "(MfgOrderNo = 'O''K')");
  EXPECT_EQ(Column(rows, "ReceiptNo"), (std::vector<std::string>{"10000"}));
  EXPECT_EQ(plat::FromQString(list.windowTitle()), "Manufacturing Receipts (Filtered)");
  filter->ItemBoxes().Edit->setText(QStringLiteral("NOPE"));
  EXPECT_EQ(MessageOf([&] { filter->btnOKClick(); }), "Item no. 'NOPE' not found");
  EXPECT_EQ(rows.Filter(), "(MfgOrderNo = 'O''K')");

  // Find looks only among the receipts shown.
  TfrmInvReceiptsFind find(&list, rows);
  find.editReceipt()->setText(QStringLiteral("1001"));
  EXPECT_EQ(MessageOf([&] { find.btnOKClick(); }), "Receipt '1001' not found");

  // The menu shows everything again.
  RunModuleCommand(*window, "mnuMfgReceiptsClick");
  EXPECT_FALSE(rows.Filtered());
  EXPECT_EQ(plat::FromQString(list.windowTitle()), "Manufacturing Receipts");
  find.editReceipt()->setText(QStringLiteral("1001"));
  find.btnOKClick();
  EXPECT_EQ(rows.FieldByName("ReceiptID")->AsInteger(), 1);

  // The posted receipt is not deleted; the other goes with its lines and
  // its count.
  ASSERT_TRUE(rows.Locate("ReceiptNo", plat::Variant("10000"), {}));
  {
    TScriptedMessages script;
    script.Answer("Delete receipt '10000'?", plat::mrOk);
    EXPECT_EQ(MessageOf([&] { list.mnuDeleteClick(); }),
              "Unable to delete receipt '10000'...\rIt has already been posted");
  }
  ASSERT_TRUE(rows.Locate("ReceiptNo", plat::Variant("1001"), {}));
  {
    TScriptedMessages script;
    script.Answer("Delete receipt '1001'?", plat::mrOk);
    list.mnuDeleteClick();
    EXPECT_TRUE(script.Done());
  }
  EXPECT_EQ(Column(rows, "ReceiptNo"), (std::vector<std::string>{"10000"}));
  EXPECT_EQ(Receipts(65), 0);
  EXPECT_TRUE(ReadMfgReceiptMtl(Db(), 1).empty());

  // Closing with a receipt waiting offers its posting; Cancel there posts
  // nothing and the list hides.
  AddMfgReceipt(2, 65, "MA", 600, 3, {{500, 1}});
  int offered = -1;
  qv7test::OnNextModal<TfrmMfgReceiptsPost>([&offered](TfrmMfgReceiptsPost& post) {
    offered = post.RecordCount();
    post.reject();
  });
  list.close();
  EXPECT_EQ(offered, 1);
  EXPECT_FALSE(MfgPosted(2));
  EXPECT_FALSE(list.isVisible());
}

}  // namespace
}  // namespace qv7

// The purchase order reports on their page models and through the wizard:
// the condition and selection lines, each order's receipts under one
// heading, the back order that counts only after a posted receipt of an
// open line of an On Order order, and the quantity available report
// launched with the wizard's type, item and mode.
#include <string>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "app/purchase_orders/PurchaseOrderReports.h"
#include "app/purchase_orders/QuantityAvailableReport.h"
#include "app/shell/main/ModuleCommands.h"
#include "app/shell/main/PreviewForm.h"
#include "engine/query/KESTROQuery.h"
#include "platform/report/PageModel.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/TextBoundary.h"
#include "tests/app/purchase_orders/PurchaseOrderFixture.h"
#include "tests/platform/report/KeptPages.h"
#include "tests/platform/report/RecordingPrinter.h"
#include "tests/support/TempDir.h"

namespace qv7 {
namespace {

// Checks three reports by the texts on their page models. SetUp stores six orders, each with its
// own reason to have or lack a back order, and the three tests share them. The first test compares
// the SQL lines, the caption and the listed orders for each selection; the second reads whole
// pages of the status and detail reports. The third drives the wizard window, so its reports are
// found through the open preview window and not built directly.
class POReportsTest : public qv7test::PurchaseOrderTest {
protected:
  void SetUp() override {
    // The fake printer is set ahead of the base SetUp, so that whatever the base fixture builds
    // already finds it.
    printer = &defaultPrinter;
    PurchaseOrderTest::SetUp();
    // P1: 10 of Steel, 4 received, one of its three receipts posted: 6.
    AddOrder(1, "P1", 10, 1, 2, 3);
    // The arguments are order, line number, vendor item, ordered, received and unit cost. AddOrder
    // above takes vendor, warehouse, status and receipt count after the number.
    AddOrderLine(1, 1, 1, 10, 4, 2.5);
    Receipt(101, 1, 46101, true);
    Receipt(102, 1, 46102, false);
    Receipt(103, 1, 46103, false);
    // P2: its one receipt unposted; P3 completed.
    AddOrder(2, "P2", 10, 1, 2, 1);
    // Same quantities as P1, so only the unposted receipt can account for the blank back order.
    AddOrderLine(2, 1, 1, 10, 4, 2.5);
    Receipt(201, 2, 46104, false);
    AddOrder(3, "P3", 10, 1, 3, 1);
    // The receipt is posted and 10 - 4 is still open, so only status 3 keeps this back order
    // blank.
    AddOrderLine(3, 1, 1, 10, 4, 2.5);
    Receipt(301, 3, 46105, true);
    // P4 (Far Metals): a line flagged completed, one received 10.004 of 10,
    // one 9.996 of 10.
    AddOrder(4, "P4", 20, 1, 2, 1);
    AddOrderLine(4, 1, 3, 10, 4, 1.0, true);
    // This line and the next are 0.004 over and 0.004 short of the quantity ordered; the detail
    // page is expected to show no back order for either.
    AddOrderLine(4, 2, 3, 10, 10.004, 1.0);
    AddOrderLine(4, 3, 3, 10, 9.996, 1.0);
    // Posted, so that P4's blanks come from its lines and not from a missing receipt.
    Receipt(401, 4, 46106, true);
    // P5: Iron, nothing received; P6: a work sheet.
    AddOrder(5, "P5", 10, 1, 2, 0);
    // The one order with an Iron line, hence the only row of the "item only" case.
    AddOrderLine(5, 1, 2, 5, 0, 1.0);
    AddOrder(6, "P6", 20, 1, 1, 0);
    AddOrderLine(6, 1, 3, 7, 0, 1.0);
  }
  void TearDown() override {
    // Only the wizard test opens a preview; for the others FindWindow gives null and the delete
    // does nothing.
    delete plat::FindWindow("frmPreview");
    PurchaseOrderTest::TearDown();
  }

  // Writes the receipt row alone. The order's receipt count and the lines' received quantities are
  // not touched, so the caller must give matching figures to AddOrder and AddOrderLine.
  void Receipt(std::int32_t id, std::int32_t order, double date, bool posted) {
    Put("IReceipt", {{"ReceiptID", id},
                     {"ReceiptNo", "R" + std::to_string(id)},
                     {"ReceiptDate", plat::Variant::Date(date)},
                     {"OrderID", order},
                     {"VendorID", 10},
                     {"WarehouseID", 1},
                     {"Posted", posted}});
  }

  // Picks one column, counted from 0, out of a flat list with eight cells to a row. With 48 texts
  // and at = 7 it takes 7, 15 and so on to 47, six values. The row + at test keeps a short last
  // row from being read past its end.
  static std::vector<std::string> Column(const std::vector<std::string>& texts, std::size_t at) {
    std::vector<std::string> column;
    for (std::size_t row = 0; row + at < texts.size(); row += 8)
      column.push_back(texts[row + at]);
    return column;
  }
  plat::TReport* Previewed() {
    auto* preview = dynamic_cast<TfrmPreview*>(plat::FindWindow("frmPreview"));
    return preview ? preview->QuickReport() : nullptr;
  }

  // A member and not a local of SetUp, since printer holds its address for the rest of the test.
  qv7test::TFakePrinterInfo defaultPrinter;
  plat::TFixedTextMetrics metrics;
};

TEST_F(POReportsTest, ConditionLinesAndTheOrdersTheyList) {
  const struct {
    const char* Name;
    // Status, vendor ID and item ID, then the vendor and item names for the caption. An ID or
    // status of 0 adds no condition.
    TPOReportSelection Selection;
    std::string StatusWhere, DetailFrom, DetailWhere, Caption;
    // An empty string stands for a further row of the order above it: P1 has three receipts, so
    // the status report lists "P1", "", "".
    std::vector<std::string> StatusOrders, DetailOrders;
  } cases[] = {
      {"the default",
       {2, 0, 0, "", ""},
       "WHERE (O.OrderStatus = 2)",
       "FROM POrder O INNER JOIN POrdDet D ON O.OrderID = D.OrderID",
       "WHERE (O.OrderStatus = 2)",
       "Status: On Order",
       {"P1", "", "", "P2", "P4", "P5"},
       {"P1", "P2", "P4", "", "", "P5"}},
      {"no status",
       {0, 0, 0, "", ""},
       "",
       "FROM POrder O INNER JOIN POrdDet D ON O.OrderID = D.OrderID",
       "",
       "",
       {"P1", "", "", "P2", "P3", "P4", "P5", "P6"},
       {"P1", "P2", "P3", "P4", "", "", "P5", "P6"}},
      {"vendor and item",
       {0, 10, 500, "Home Supplies", "Steel"},
       "WHERE (O.VendorID = 10) AND (O.OrderID IN (SELECT D.OrderID FROM POrdDet D INNER JOIN VendItem VI ON "
       "D.VItemID = VI.VItemID WHERE (VI.ItemID = 500)))",
       "FROM POrder O INNER JOIN POrdDet D ON O.OrderID = D.OrderID INNER JOIN VendItem VI ON D.VItemID = VI.VItemID",
       "WHERE (O.VendorID = 10) AND (VI.ItemID = 500)",
       "Vendor: Home Supplies     Item: Steel",
       {"P1", "", "", "P2", "P3"},
       {"P1", "P2", "P3"}},
      {"item only",
       {0, 0, 501, "", "Iron"},
       "WHERE (O.OrderID IN (SELECT D.OrderID FROM POrdDet D INNER JOIN VendItem VI ON D.VItemID = VI.VItemID WHERE "
       "(VI.ItemID = 501)))",
       "FROM POrder O INNER JOIN POrdDet D ON O.OrderID = D.OrderID INNER JOIN VendItem VI ON D.VItemID = VI.VItemID",
       "WHERE (VI.ItemID = 501)",
       "Item: Iron",
       {"P5"},
       {"P5"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TrptPurchaseOrderStatus status(Db());
    status.Select(c.Selection);
    // The status report tests the item in a subquery, because joining the lines would repeat a
    // receipt for each matching line. The detail report has a row per line and can join VendItem
    // directly.
    EXPECT_EQ(status.qryPOrder().SQL().at(2), c.StatusWhere);
    EXPECT_EQ(status.lblSelection, c.Caption);
    EXPECT_EQ(Column(status.Layout(metrics).Pages.at(0).Texts("Detail"), 0), c.StatusOrders);
    TrptPurchaseOrderDetail detail(Db());
    detail.Select(c.Selection);
    EXPECT_EQ(detail.qryPOrder().SQL().at(1), c.DetailFrom);
    EXPECT_EQ(detail.qryPOrder().SQL().at(2), c.DetailWhere);
    EXPECT_EQ(Column(detail.Layout(metrics).Pages.at(0).Texts("Detail"), 0), c.DetailOrders);
  }
}

TEST_F(POReportsTest, StatusAndDetailPages) {
  TrptPurchaseOrderStatus status(Db());
  status.Select({2, 0, 0, "", ""});
  const plat::TReportPage& page = status.Layout(metrics).Pages.at(0);
  EXPECT_EQ(page.Texts("ColumnHeader"), (std::vector<std::string>{"Order no.", "Vendor", "Warehouse", "Ordered",
                                                                   "Req. Receipt", "Status", "Received",
                                                                   "Receipt no."}));
  // The cells are read by index below, up to the third row, so fewer than 3 * 8 texts must stop
  // the test here.
  const std::vector<std::string> rows = page.Texts("Detail");
  ASSERT_GE(rows.size(), 24u);
  // P1's heading once over its three receipts.
  EXPECT_EQ(rows[0], "P1");
  EXPECT_EQ(rows[1], "Home Supplies");
  EXPECT_EQ(rows[5], "On Order");
  // P5 has no receipt but still gets its row, with an empty receipt number.
  EXPECT_EQ(Column(rows, 7), (std::vector<std::string>{"R101", "R102", "R103", "R201", "R401", ""}));
  // Columns 0 to 5 belong to the order and are blank on its later rows; 6 and 7 belong to the
  // receipt and are left out of this check.
  for (std::size_t row = 1; row < 3; ++row)
    for (std::size_t at = 0; at < 6; ++at)
      EXPECT_EQ(rows[row * 8 + at], "") << row << " " << at;
  int separators = 0;
  for (const plat::TPageItem& item : page.Items)
    separators += item.Band == "OrderFooter" ? 1 : 0;
  EXPECT_EQ(separators, 1) << "only after P1, the one order of several rows";
  // Orders are counted, not rows: six rows make four orders.
  EXPECT_EQ(page.Texts("Summary"), (std::vector<std::string>{"Report Total:", "4 orders"}));

  TrptPurchaseOrderDetail detail(Db());
  // No status condition, so that the completed P3 and the work sheet P6 are on the page and their
  // blank back orders can be checked.
  detail.Select({0, 0, 0, "", ""});
  const plat::TReportPage& lines = detail.Layout(metrics).Pages.at(0);
  EXPECT_EQ(lines.Texts("ColumnHeader"), (std::vector<std::string>{"Order no.", "Vendor", "Item", "Req. Receipt",
                                                                    "Status", "On B/O", "Ordered", "Received"}));
  const std::vector<std::string> detailRows = lines.Texts("Detail");
  // On back order: only P1's line.
  EXPECT_EQ(Column(detailRows, 5), (std::vector<std::string>{"6", "", "", "", "", "", "", ""}));
  EXPECT_EQ(Column(detailRows, 2), (std::vector<std::string>{"Vendor item 1", "Vendor item 1", "Vendor item 1",
                                                              "Vendor item 3", "Vendor item 3", "Vendor item 3",
                                                              "Vendor item 2", "Vendor item 3"}));
  // A received quantity of 0 prints as "0", unlike a back order, which is left blank.
  EXPECT_EQ(Column(detailRows, 7),
            (std::vector<std::string>{"4", "4", "4", "4", "10.004", "9.996", "0", "0"}));
  EXPECT_EQ(lines.Texts("Summary"), (std::vector<std::string>{"Report Total:", "6 orders"}));
  qv7test::TTempDir dir;
  const std::filesystem::path kept = qv7test::KeptPagesFolder("QV7_KEEP_REPORTS", dir.Path());
  qv7test::KeepFirstPage(status.Model(), kept, "PurchaseOrderStatus");
  qv7test::KeepFirstPage(detail.Model(), kept, "PurchaseOrderDetail");
}

TEST_F(POReportsTest, TheWizardPreviewsWhatItsBoxesSay) {
  RunModuleCommand(*window, "mnuPOReportsClick");
  auto* wizard = dynamic_cast<TfrmPOReports*>(plat::FindWindow("frmPOReports"));
  ASSERT_NE(wizard, nullptr);
  ASSERT_EQ(wizard->lboReports()->count(), 3);
  EXPECT_EQ(plat::FromQString(wizard->lboReports()->item(2)->text()), "Quantity Available (MRP)");
  EXPECT_EQ(plat::FromQString(wizard->cboOrderStatus()->currentText()), "On Order");
  // The first Next leaves the list for the options; the second, further down, opens the preview
  // and returns to the list.
  wizard->btnNextClick();
  EXPECT_EQ(plat::FromQString(wizard->lblReportTitle()->text()), "Purchase Order Status");
  EXPECT_TRUE(wizard->cboVendor()->isVisibleTo(wizard));
  EXPECT_FALSE(wizard->chkBelowMin()->isVisibleTo(wizard));
  // Delete empties the status box, which is why the caption below has no "Status:" part.
  QTest::keyClick(wizard->cboOrderStatus(), Qt::Key_Delete);
  wizard->cboVendor()->setCurrentIndex(wizard->cboVendor()->findText(QStringLiteral("Home Supplies")));
  wizard->cboItem()->setCurrentIndex(wizard->cboItem()->findText(QStringLiteral("Steel")));
  wizard->btnNextClick();
  EXPECT_TRUE(wizard->PanelReports()->isVisibleTo(wizard)) << "back on the list for the next run";
  auto* status = dynamic_cast<TrptPurchaseOrderStatus*>(Previewed());
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->lblSelection, "Vendor: Home Supplies     Item: Steel");
  EXPECT_NE(status->Model().Pages.at(0).FindText("Vendor: Home Supplies     Item: Steel"), nullptr);
  // Removed so that the next Previewed() cannot find this report again.
  delete plat::FindWindow("frmPreview");

  // Quantity available: the type, the item and the mode handed on; the
  // status and vendor boxes hidden.
  wizard->lboReports()->setCurrentRow(2);
  wizard->btnNextClick();
  EXPECT_FALSE(wizard->cboOrderStatus()->isVisibleTo(wizard));
  EXPECT_FALSE(wizard->cboVendor()->isVisibleTo(wizard));
  // Each box sits in a parent widget of its own, and it is that widget the layout holds; the type
  // must come above the item.
  const int typeRow = wizard->PanelOptions()->layout()->indexOf(wizard->cboItemType()->parentWidget());
  EXPECT_LT(typeRow, wizard->PanelOptions()->layout()->indexOf(wizard->cboItem()->parentWidget()));
  wizard->cboItemType()->setCurrentIndex(wizard->cboItemType()->findText(QStringLiteral("Parts")));
  wizard->cboItem()->setCurrentIndex(wizard->cboItem()->findText(QStringLiteral("Steel")));
  wizard->chkBelowMin()->setChecked(true);
  wizard->btnNextClick();
  auto* available = dynamic_cast<TrptQuantityAvailable*>(Previewed());
  ASSERT_NE(available, nullptr);
  EXPECT_EQ(available->lblSelection, "Type: Parts     Item: Steel     Below Minimum");
  EXPECT_TRUE(available->BelowMinimum);
  // The query has several WHERE lines and each must carry both conditions, or part of the figures
  // would cover other items. Parts is type 1 and Steel is item 500 in the fixture.
  for (int line : kQuantityAvailableWhereLines)
    EXPECT_TRUE(available->qryItem().SQL().at(line).ends_with(" AND (I.ItemTypeID = 1) AND (I.ItemID = 500)"))
        << available->qryItem().SQL().at(line);
  delete plat::FindWindow("frmPreview");

  // The sales order wizard launches the same report.
  TfrmSOReports sales(*window);
  sales.show();
  sales.lboReports()->setCurrentRow(3);
  sales.btnNextClick();
  sales.cboItem()->setCurrentIndex(sales.cboItem()->findText(QStringLiteral("Iron")));
  sales.btnNextClick();
  available = dynamic_cast<TrptQuantityAvailable*>(Previewed());
  ASSERT_NE(available, nullptr);
  EXPECT_EQ(available->lblSelection, "Item: Iron");
  // The mode ticked in the purchase order wizard's run must not carry over to this one.
  EXPECT_FALSE(available->BelowMinimum);

  // The window is hidden, not deleted, and the same pointer is read after the command runs again.
  // It must therefore be this window that went back to On Order, no vendor and an unticked box.
  wizard->hide();
  RunModuleCommand(*window, "mnuPOReportsClick");
  EXPECT_EQ(wizard->Status(), 2);
  EXPECT_EQ(wizard->cboVendor()->currentIndex(), -1);
  EXPECT_FALSE(wizard->chkBelowMin()->isChecked());
}

}  // namespace
}  // namespace qv7

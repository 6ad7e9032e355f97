// The sales order reports on their page models and the wizard's boxes: the
// condition lines and selection lines, orders with their shipments, the
// back orders that count only after a posted shipment, for customers and
// items that both allow them, summed per item with the stock of every
// warehouse.
#include <string>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QLayout>
#include <QTest>

#include "app/sales_orders/SOReportsForm.h"
#include "app/sales_orders/SalesOrderReports.h"
#include "app/shell/main/ModuleCommands.h"
#include "engine/query/KESTROQuery.h"
#include "platform/report/PageModel.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/TextBoundary.h"
#include "tests/app/sales_orders/SalesOrderFixture.h"
#include "tests/platform/report/KeptPages.h"
#include "tests/support/TempDir.h"

namespace qv7 {
namespace {

// Lays out three sales order reports over one small set of orders and compares the texts of their
// first page, then works the wizard that gathers a report's selection. SetUp stores the orders
// through Order, and the report tests share their quantities, so changing one order moves rows,
// sums and counts in several tests at once. Wherever a page is laid out, Select has come first: it
// sets the query's condition line and the selection text. The wizard test covers the other end,
// from the boxes to the TSOReportSelection that Select takes.
class SOReportsTest : public qv7test::SalesOrderTest {
protected:
  void SetUp() override {
    SalesOrderTest::SetUp();
    auto items = Table("Item");
    // Item 503 must already be in the table once the base SetUp has run. Its flag is set before
    // the orders are stored because S5's one piece on back order depends on it. A failed ASSERT
    // leaves SetUp at once, so no order is stored either.
    ASSERT_TRUE(items->Locate("ItemID", plat::Variant(503), {}));
    items->Edit();
    items->FieldByName("Backorderable")->SetAsBoolean(true);
    items->Post();
    items->Close();
    // S1: 10 of A-1, 3 shipped and posted: 7 on back order.
    Order(1, "S1", 10000, {{1, 10, 500, 3}}, {true});
    // S2: shipped but not posted yet: none.
    Order(2, "S2", 10000, {{1, 10, 500, 4}}, {false});
    // S3: Bell takes no back orders.
    Order(3, "S3", 10001, {{1, 10, 500, 2}}, {true});
    // S4: A-1 5 less 1, A-2 (not back-orderable) 5 less 1; two shipments.
    Order(4, "S4", 10000, {{1, 5, 500, 1}, {2, 5, 501, 1}}, {true, true});
    // S5: A-4 2 less 1.
    Order(5, "S5", 10000, {{1, 2, 503, 1}}, {true});
    // S6: a quote of Bell, nothing shipped.
    Order(6, "S6", 10001, {{1, 4, 500, 0}}, {}, 1);
    // Item 500 lies in two warehouses, 5 and 7, so that a report reading only one of them can't
    // reach the expected stock of 12. No balance is put here for item 503, whose stock prints as
    // 0.
    Put("IBalance", {{"ItemID", 500}, {"WarehouseID", 1}, {"QtyOnHand", 5.0}, {"QtyShippedNotYetUpd", 0.0}});
    Put("IBalance", {{"ItemID", 500}, {"WarehouseID", 2}, {"QtyOnHand", 7.0}, {"QtyShippedNotYetUpd", 0.0}});
  }

  // Filled by position, so the order of the fields matters: {1, 10, 500, 3} is Seq 1, 10 ordered
  // of item 500, 3 of them shipped.
  struct TLine {
    std::int32_t Seq;
    double Ordered;
    std::int32_t Item;
    double Shipped;
  };
  // An order with its lines and one shipment per Posted entry.
  void Order(std::int32_t id, const std::string& number, std::int32_t customer, const std::vector<TLine>& lines,
             const std::vector<bool>& shipments, int status = 2) {
    // The stored lines carry no shipped quantity; that is written in a second pass below. Price
    // and tax code are the same for every line.
    std::vector<qv7test::TSOLine> stored;
    for (const TLine& line : lines)
      stored.push_back({line.Seq, line.Ordered, line.Item, 10.0, "G"});
    // The ID doubles as the day in March, so S4 is dated 04 Mar 26 and an ID above 31 would give
    // no valid date. NumberOfShipments counts unposted shipments too: S2 gets 1, S6 with its empty
    // list 0.
    AddSalesOrder(id, number, stored,
                  {{"CustomerID", customer},
                   {"OrderStatus", status},
                   {"NumberOfShipments", static_cast<int>(shipments.size())},
                   {"OrderDate", plat::Variant::Date(plat::EncodeDate(2026, 3, id))}});
    auto details = Table("SOrdDet");
    // The pass runs over the lines of all orders stored so far. Seq starts at 1 again in each
    // order, so OrderID has to match as well, or a later order would overwrite the shipped
    // quantities of earlier ones.
    for (details->First(); !details->Eof(); details->Next())
      for (const TLine& line : lines)
        if (details->FieldByName("OrderID")->AsInteger() == id && details->FieldByName("Seq")->AsInteger() == line.Seq) {
          details->Edit();
          details->FieldByName("QtyShipped")->SetAsFloat(line.Shipped);
          details->Post();
        }
    details->Close();
    for (std::size_t at = 0; at < shipments.size(); ++at) {
      // Ten shipment IDs are set aside per order: S4 gets 40 and 41, and with them invoices 9040
      // and 9041. An eleventh shipment would run into the next order's IDs.
      const std::int32_t shipment = id * 10 + static_cast<std::int32_t>(at);
      PutRow("Shipment", shipment,
             {{"OrderID", id},
              {"CustomerID", customer},
              {"InvoiceNo", std::to_string(9000 + shipment)},
              {"ShippedDate", plat::Variant::Date(plat::EncodeDate(2026, 4, 1 + static_cast<int>(at)))},
              {"WarehouseID", 1},
              {"Posted", shipments[at]}});
    }
  }

  // Picks one column out of a page's texts, which come row after row in one flat list: width 8 and
  // at 4 take the texts 4, 12, 20 and so on. The bound is on row + at, so a short last row is left
  // out rather than read past its end. The width must not be 0, or the loop would never move on.
  static std::vector<std::string> Column(const std::vector<std::string>& texts, std::size_t width, std::size_t at) {
    std::vector<std::string> column;
    for (std::size_t row = 0; row + at < texts.size(); row += width)
      column.push_back(texts[row + at]);
    return column;
  }

  plat::TFixedTextMetrics metrics;
};

TEST_F(SOReportsTest, ConditionLinesAndSelectionTexts) {
  // An ID of 0 means no condition, and its text is then left out of the selection line. The texts
  // serve only that line; the query goes by the IDs.
  const TSOReportSelection all{2, 10000, 500, 1, "Ames Foods", "Item A-1", "Goods"};
  const TSOReportSelection itemOnly{0, 0, 500, 0, "", "Item A-1", ""};
  {
    TrptSalesOrderStatus report(Db());
    report.Select(all);
    // The item is asked for in a subquery, so an order holding it stays whole, whereas the other
    // two reports compare D.ItemID directly. The item type given in the selection is not used by
    // this report.
    EXPECT_EQ(report.qrySOrder().SQL().at(2),
              "WHERE (O.OrderStatus = 2) AND (O.CustomerID = 10000) AND (O.OrderID IN (SELECT D.OrderID FROM SOrdDet "
              "D WHERE (D.ItemID = 500)))");
    EXPECT_EQ(report.lblSelection, "Status: On Order     Customer: Ames Foods     Item: Item A-1");
    report.Select(itemOnly);
    EXPECT_EQ(report.qrySOrder().SQL().at(2),
              "WHERE (O.OrderID IN (SELECT D.OrderID FROM SOrdDet D WHERE (D.ItemID = 500)))");
    EXPECT_EQ(report.lblSelection, "Item: Item A-1");
    // Whole orders holding the item, every shipment: S4 with both of its.
    const plat::TReportPage& page = report.Layout(metrics).Pages.at(0);
    // Six rows but five orders: S4's second shipment leaves the order number blank. S5 is missing
    // because its only line is item 503.
    EXPECT_EQ(Column(page.Texts("Detail"), 8, 0),
              (std::vector<std::string>{"S1", "S2", "S3", "S4", "", "S6"}));
    EXPECT_EQ(page.Texts("Summary"), (std::vector<std::string>{"Report Total:", "5 orders"}));
  }
  {
    TrptSalesOrderDetail report(Db());
    report.Select(all);
    EXPECT_EQ(report.qrySOrder().SQL().at(2),
              "WHERE (O.OrderStatus = 2) AND (O.CustomerID = 10000) AND (D.ItemID = 500)");
    // A second Select on the same report replaces the whole condition line; nothing of the status
    // or item chosen before may stay in it.
    report.Select({0, 10001, 0, 0, "Bell Euro", "", ""});
    EXPECT_EQ(report.qrySOrder().SQL().at(2), "WHERE (O.CustomerID = 10001)");
    EXPECT_EQ(report.lblSelection, "Customer: Bell Euro");
  }
  {
    TrptBackordersByItem report(Db());
    report.Select(all);
    EXPECT_EQ(report.qrySOrder().SQL().at(2),
              "WHERE (O.OrderStatus = 2) AND (O.CustomerID = 10000) AND (I.ItemTypeID = 1) AND (D.ItemID = 500)");
    EXPECT_EQ(report.lblSelection, "Customer: Ames Foods     Type: Goods     Item: Item A-1");
    // The status is 0 here, yet the condition keeps OrderStatus = 2: this report always asks for
    // orders on order, and so leaves the status out of its selection text.
    report.Select({0, 0, 0, 1, "", "", "Goods"});
    EXPECT_EQ(report.qrySOrder().SQL().at(2), "WHERE (O.OrderStatus = 2) AND (I.ItemTypeID = 1)");
    EXPECT_EQ(report.lblSelection, "Type: Goods");
  }
}

TEST_F(SOReportsTest, StatusPrintsEachOrderOnceWithItsShipments) {
  TrptSalesOrderStatus report(Db());
  report.Select({2, 10000, 0, 0, "Ames Foods", "", ""});
  const plat::TReportPage& page = report.Layout(metrics).Pages.at(0);
  EXPECT_EQ(page.Texts("ColumnHeader"), (std::vector<std::string>{"Order no.", "Customer", "Ordered", "Req. Ship",
                                                                   "Status", "Shipped", "Warehouse", "Invoice no."}));
  const std::vector<std::string> detail = page.Texts("Detail");
  // Ames Foods has S1, S2, S4 and S5 on order, with five shipments, each a row of eight texts. The
  // size is asserted because the iterators below would otherwise run past the end. S4 is the third
  // row, so its two rows are the texts 16 to 31.
  ASSERT_EQ(detail.size(), 5u * 8);
  EXPECT_EQ(std::vector<std::string>(detail.begin() + 16, detail.begin() + 32),
            (std::vector<std::string>{"S4", "Ames Foods", "04 Mar 26", "09 Mar 26", "On Order", "01 Apr 26", "Main",
                                      "9040", "", "", "", "", "", "02 Apr 26", "Main", "9041"}));
  // The separator only after S4, the one order of two rows.
  int separators = 0;
  for (const plat::TPageItem& item : page.Items)
    separators += item.Band == "OrderFooter" ? 1 : 0;
  EXPECT_EQ(separators, 1);
  EXPECT_EQ(page.Texts("Summary"), (std::vector<std::string>{"Report Total:", "4 orders"}));
  qv7test::TTempDir dir;
  qv7test::KeepFirstPage(report.Model(), qv7test::KeptPagesFolder("QV7_KEEP_REPORTS", dir.Path()), "OrderStatus");
  // The query opened anew outside the report: the next layout reads the
  // new opening's fields, not the ones kept from the last.
  report.qrySOrder().Close();
  // detail is a vector of its own, so the new layout can't alter what it is compared with.
  report.qrySOrder().Open();
  EXPECT_EQ(report.Layout(metrics).Pages.at(0).Texts("Detail"), detail);
}

TEST_F(SOReportsTest, DetailShowsBackOrdersOnlyAfterAPostedShipment) {
  TrptSalesOrderDetail report(Db());
  report.Select({0, 0, 0, 0, "", "", ""});
  const plat::TReportPage& page = report.Layout(metrics).Pages.at(0);
  const std::vector<std::string> detail = page.Texts("Detail");
  EXPECT_EQ(Column(detail, 8, 0), (std::vector<std::string>{"S1", "S2", "S3", "S4", "", "S5", "S6"}));
  // Every line is listed with its full ordered quantity, whether or not anything is on back order.
  // S4 has a row for each of its two lines, which is why seven rows make six orders in the
  // summary.
  EXPECT_EQ(Column(detail, 8, 4), (std::vector<std::string>{"10", "10", "10", "5", "5", "2", "4"}));
  // S2's shipment unposted, Bell refusing back orders, A-2 not
  // back-orderable and the quote: nothing on back order.
  EXPECT_EQ(Column(detail, 8, 6), (std::vector<std::string>{"7", "", "", "4", "", "1", ""}));
  EXPECT_EQ(Column(detail, 8, 7),
            (std::vector<std::string>{"Item A-1", "Item A-1", "Item A-1", "Item A-1", "Item A-2", "Item A-4",
                                      "Item A-1"}));
  EXPECT_EQ(page.Texts("Summary"), (std::vector<std::string>{"Report Total:", "6 orders"}));
  qv7test::TTempDir dir;
  qv7test::KeepFirstPage(report.Model(), qv7test::KeptPagesFolder("QV7_KEEP_REPORTS", dir.Path()), "OrderDetail");
}

TEST_F(SOReportsTest, BackordersByItemSumPerItemWithStockOfEveryWarehouse) {
  TrptBackordersByItem report(Db());
  report.Select({0, 0, 0, 0, "", "", ""});
  const plat::TReportPage& page = report.Layout(metrics).Pages.at(0);
  // Seven texts a row. Item, name and stock stand only on an item's first row, so the 12 is not
  // repeated beside S4. Lines with nothing on back order, blank in the detail report, have no row
  // here at all.
  EXPECT_EQ(page.Texts("Detail"),
            (std::vector<std::string>{"A-1", "Item A-1", "12", "7", "S1", "Ames Foods", "09 Mar 26",  //
                                      "", "", "", "4", "S4", "Ames Foods", "09 Mar 26",               //
                                      "A-4", "Item A-4", "0", "1", "S5", "Ames Foods", "09 Mar 26"}));
  // Two rows of A-1 give its total; A-4's one row none.
  EXPECT_EQ(page.Texts("ItemFooter"), (std::vector<std::string>{"Item Total:", "11"}));
  EXPECT_EQ(page.Texts("Summary"), (std::vector<std::string>{"Report Total:", "2 items"}));
  EXPECT_EQ(page.FindText("Bell Euro"), nullptr);
}

TEST_F(SOReportsTest, TheWizardsBoxesPerReportAndItsDefaultsOnEachShow) {
  RunModuleCommand(*window, "mnuSOReportsClick");
  auto* wizard = dynamic_cast<TfrmSOReports*>(plat::FindWindow("frmSOReports"));
  // The cast gives null for a missing window as well as for one of another class, and everything
  // below goes through this pointer.
  ASSERT_NE(wizard, nullptr);
  ASSERT_EQ(wizard->lboReports()->count(), 4);
  EXPECT_EQ(wizard->lboReports()->currentRow(), 0);
  EXPECT_EQ(plat::FromQString(wizard->cboOrderStatus()->currentText()), "On Order");
  // Report is the row in the list of reports. Shown names the boxes in the order they must stand
  // in the panel, which the loop checks along with their visibility.
  const struct {
    int Report;
    std::vector<QWidget*> Shown, Hidden;
  } cases[] = {
      {0, {wizard->cboOrderStatus(), wizard->cboCustomer(), wizard->cboItem()},
       {wizard->cboItemType(), wizard->chkBelowMin()}},
      {2, {wizard->cboCustomer(), wizard->cboItemType(), wizard->cboItem()},
       {wizard->cboOrderStatus(), wizard->chkBelowMin()}},
      {3, {wizard->cboItemType(), wizard->cboItem(), wizard->chkBelowMin()},
       {wizard->cboOrderStatus(), wizard->cboCustomer()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Report);
    wizard->lboReports()->setCurrentRow(c.Report);
    wizard->btnNextClick();
    int lastRow = -1;
    for (QWidget* box : c.Shown) {
      EXPECT_TRUE(box->isVisibleTo(wizard)) << box->objectName().toStdString();
      // Each box sits in a parent widget of its own, and that parent is what the layout holds.
      // indexOf gives -1 for a widget it doesn't hold, which fails against the starting lastRow of
      // -1 too.
      const int row = wizard->PanelOptions()->layout()->indexOf(box->parentWidget());
      EXPECT_GT(row, lastRow) << box->objectName().toStdString();
      lastRow = row;
    }
    for (QWidget* box : c.Hidden)
      EXPECT_FALSE(box->isVisibleTo(wizard)) << box->objectName().toStdString();
    // Back to the list of reports, so that the next case picks its row and presses Next from the
    // same place.
    wizard->btnBackClick();
  }
  wizard->lboReports()->setCurrentRow(0);
  wizard->btnNextClick();
  wizard->cboCustomer()->setCurrentIndex(wizard->cboCustomer()->findText(QStringLiteral("Ames Foods")));
  wizard->cboItem()->setCurrentIndex(wizard->cboItem()->findText(QStringLiteral("Item A-1")));
  // Delete clears the status box, which stood at On Order by default; the selection then holds 0,
  // no condition on the status.
  QTest::keyClick(wizard->cboOrderStatus(), Qt::Key_Delete);
  TSOReportSelection selection = wizard->Selection();
  EXPECT_EQ(selection.Status, 0);
  EXPECT_EQ(selection.CustomerID, 10000);
  EXPECT_EQ(selection.ItemID, 500);
  EXPECT_EQ(selection.ItemText, "Item A-1");
  EXPECT_EQ(qv7test::MessageOf([&] { wizard->btnNextClick(); }),
            "You do not have a default printer defined.\r\rTo preview or print reports a printer must be defined, "
            "though not necessarily attached.");
  // Ticked although this report hides the box: together with the cleared status and the chosen
  // customer and item, it leaves no default standing before the wizard is shown again.
  wizard->chkBelowMin()->setChecked(true);
  wizard->hide();
  RunModuleCommand(*window, "mnuSOReportsClick");
  // Read anew, since the earlier selection still holds the old choices. The same window is used
  // again after hide, so the defaults must come from showing it, not from creating it.
  selection = wizard->Selection();
  EXPECT_EQ(selection.Status, 2);
  EXPECT_EQ(selection.CustomerID, 0);
  EXPECT_EQ(selection.ItemID, 0);
  EXPECT_FALSE(wizard->chkBelowMin()->isChecked());
  EXPECT_EQ(plat::FromQString(wizard->btnNext()->text()), "&Next >");
}

}  // namespace
}  // namespace qv7

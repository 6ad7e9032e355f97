// Quotes, proforma invoices and picking slips over a stand-in printer: an
// order taxed 7 percent on "G" with one line of 100.00 printed as a quote
// and as a proforma invoice, its picking slip printed and marked on Yes; the
// batch holds only unprinted On Order orders in number order; a reprint
// asks nothing; No marks nothing; the quantity to pick after a shipment.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <algorithm>
#include <functional>

#include "app/sales_orders/SalesOrderForm.h"
#include "app/sales_orders/SalesOrderPrints.h"
#include "app/sales_orders/SalesOrdersForm.h"
#include "app/shell/main/PreviewForm.h"
#include "engine/components/KESTROTable.h"
#include "platform/report/PageModel.h"
#include "tests/app/sales_orders/SalesOrderFixture.h"
#include "tests/app/shell/main/RecordedDesktop.h"
#include "tests/platform/report/RecordingPrinter.h"
#include "tests/platform/ui/UiTestSupport.h"

namespace qv7 {
namespace {

using qv7test::MessageOf;
using qv7test::TRecordingPrinter;
using qv7test::TScriptedMessages;

class SalesOrderPrintTest : public qv7test::SalesOrderTest {
protected:
  void SetUp() override {
    SalesOrderTest::SetUp();
    SalesOrderPrinter = [this](const std::string& name) { return std::make_unique<TRecordingPrinter>(jobs, name, 99); };
    PutRow("Tax", 5, {{"TaxName", "Goods"}, {"TaxCode", "G"}, {"Rate", 7.0}, {"TaxDescription", "GST"},
                      {"TaxGLAccountID", 1}});
    PutRow("Customer", 10005,
           {{"CustomerNo", "1005"}, {"CustomerName", "Cole Retail"}, {"Tax1ID", 5}, {"Tax2ID", plat::Variant::Null()},
            {"Tax1ExemptionNo", ""}, {"Tax2ExemptionNo", ""}, {"PriceListID", 1}, {"CurrencyID", 1},
            {"AddressLine1", "1 Main St"}, {"AddressLine2", ""}, {"City", "Easton"}, {"StateProv", "ON"},
            {"ZipCode", "K1A"}, {"Country", "Canada"}, {"NetDays", 30}, {"COD", false}, {"Prepayment", false},
            {"DiscPC", 0.0}, {"AllowBackorders", false}, {"Suspended", false}});
  }
  void TearDown() override {
    SalesOrderPrinter = nullptr;
    SalesOrderTest::TearDown();
  }
  // The scenario's order: customer 10005, one line of 100.00 on "G".
  void AddTaxedOrder(std::int32_t id, const std::string& number, std::vector<std::pair<std::string, plat::Variant>> more = {}) {
    more.insert(more.begin(), {{"CustomerID", 10005}, {"Tax1ID", 5}, {"Tax2ID", plat::Variant::Null()},
                               {"Tax1Code", "G"}, {"Tax2Code", ""}, {"Tax1Rate", 7.0}, {"Tax2Rate", 0.0}});
    AddSalesOrder(id, number, {{1, 1, 503, 100.0, "G"}}, more);
  }
  plat::TModalResult Slips(std::int32_t orderID, plat::TModalResult answer) {
    auto* dialog = new TfrmPickingSlipsPrint(*window, orderID);
    dialog->FormShow();
    TScriptedMessages script;
    script.AnswerPrint({});
    if (answer != plat::mrNone)
      script.Answer("Did picking slip(s) print OK?", answer);
    dialog->btnOKClick();
    const plat::TModalResult result = dialog->ModalResult;
    delete dialog;
    return result;
  }
  std::vector<std::string> Printed() {
    std::vector<std::string> numbers;
    auto orders = Table("SOrder");
    for (orders->First(); !orders->Eof(); orders->Next())
      if (orders->FieldByName("PkSlipPrinted")->AsBoolean())
        numbers.push_back(orders->FieldByName("OrderNo")->AsString());
    return numbers;
  }
  static bool Has(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }
  std::vector<TRecordingPrinter::TJob> jobs;
};

TEST_F(SalesOrderPrintTest, AQuoteAProformaInvoiceAndThePickingSlipOfOneOrder) {
  AddTaxedOrder(1, "10001");
  EXPECT_EQ(BrokenOrderRules(1), "");
  for (const bool proforma : {false, true}) {
    jobs.clear();
    auto* dialog = new TfrmQuotesPrint(*window, 1, proforma);
    EXPECT_EQ(dialog->windowTitle().toStdString(),
              proforma ? "Print Proforma Invoice: Order 10001" : "Print Quote 10001");
    {
      TScriptedMessages script;
      script.AnswerPrint({});
      dialog->btnOKClick();
    }
    delete dialog;
    ASSERT_EQ(jobs.size(), 1u);
    ASSERT_EQ(jobs[0].PageCount(), 1);
    const std::vector<std::string>& page = jobs[0].Pages[0];
    for (const char* text : {"Bill to", "Cole Retail", "1 Main St", "Easton, ON     K1A", "Canada", "Same",
                             "GST @ 7%", "7.00", "Subtotal", "100.00", "Order Total", "107.00", "Terms: Net 30",
                             "Item A-4", "G"})
      EXPECT_TRUE(Has(page, text)) << text << (proforma ? " (proforma)" : "");
    EXPECT_EQ(Has(page, "Proforma Invoice"), proforma);
    EXPECT_EQ(Has(page, "Order no."), proforma);
    EXPECT_EQ(Has(page, "Order Date"), proforma);
    EXPECT_EQ(Has(page, "Quote no."), !proforma);
    EXPECT_EQ(Has(page, "Quote"), !proforma);
  }
  EXPECT_EQ(Printed(), std::vector<std::string>{}) << "quotes change nothing";

  // Its picking slip, printed and marked on Yes; a reprint asks nothing.
  jobs.clear();
  EXPECT_EQ(Slips(1, plat::mrYes), plat::mrOk);
  ASSERT_EQ(jobs.size(), 1u);
  const std::vector<std::string>& slip = jobs[0].Pages.at(0);
  for (const char* text : {"Picking Slip", "Sold to", "Qty on Order", "1", "Item A-4", "2.5", "Total Wgt."})
    EXPECT_TRUE(Has(slip, text)) << text;
  EXPECT_EQ(Printed(), std::vector<std::string>{"10001"});
  jobs.clear();
  auto* reprint = new TfrmPickingSlipsPrint(*window, 1);
  EXPECT_EQ(reprint->windowTitle().toStdString(), "Reprint Picking Slip 10001");
  delete reprint;
  EXPECT_EQ(Slips(1, plat::mrNone), plat::mrCancel);
  EXPECT_EQ(jobs.size(), 1u);

  // An open order window stops the run.
  auto* entry = new TfrmSalesOrder(*window);
  entry->setObjectName(QStringLiteral("frmSalesOrder"));
  auto* dialog = new TfrmPickingSlipsPrint(*window, 0);
  dialog->FormShow();
  AddTaxedOrder(9, "10009");
  dialog->FormShow();
  EXPECT_EQ(MessageOf([&] { dialog->btnOKClick(); }),
            "A conflicting program is running...\rPlease close 'Sales Order' form");
  delete dialog;
  delete entry;
}

TEST_F(SalesOrderPrintTest, TheBatchHoldsOnlyUnprintedOnOrderOrdersInNumberOrder) {
  AddTaxedOrder(1, "10004");
  AddTaxedOrder(2, "10002");
  AddTaxedOrder(3, "10003", {{"OrderStatus", 1}});
  AddTaxedOrder(4, "10001", {{"PkSlipPrinted", true}});
  AddTaxedOrder(5, "10005", {{"OrderStatus", 3}});
  // After a shipment: the customer takes no back orders, so nothing to pick.
  AddTaxedOrder(6, "10006", {{"NumberOfShipments", 1}});
  jobs.clear();
  EXPECT_EQ(Slips(0, plat::mrNo), plat::mrCancel);
  ASSERT_EQ(jobs.size(), 1u);
  ASSERT_EQ(jobs[0].PageCount(), 3);
  const char* const numbers[] = {"10002", "10004", "10006"};
  for (int page = 0; page < 3; ++page)
    EXPECT_TRUE(Has(jobs[0].Pages[page], numbers[page])) << page;
  EXPECT_EQ(Printed(), std::vector<std::string>{"10001"}) << "No marks nothing";
  jobs.clear();
  EXPECT_EQ(Slips(0, plat::mrYes), plat::mrOk);
  std::vector<std::string> printed = Printed();
  std::sort(printed.begin(), printed.end());
  EXPECT_EQ(printed, (std::vector<std::string>{"10001", "10002", "10004", "10006"}));
  // The slip of the order with a shipment shows 0 to pick and no weight.
  EXPECT_TRUE(Has(jobs[0].Pages[2], "0"));
}

// A long order's continuation pages carry the heading again with their
// page number within the order, whether quote or picking slip, and a slip
// after another order still counts from its own first page.
TEST_F(SalesOrderPrintTest, ContinuationPagesOfQuotesAndSlipsAreNumberedWithinTheOrder) {
  std::vector<qv7test::TSOLine> many;
  for (std::int32_t seq = 1; seq <= 60; ++seq)
    many.push_back({seq, 1, 503, 1.0, "G"});
  AddTaxedOrder(1, "10001");
  AddSalesOrder(2, "10002", many,
                {{"CustomerID", 10005}, {"Tax1ID", 5}, {"Tax2ID", plat::Variant::Null()}, {"Tax1Code", "G"},
                 {"Tax2Code", ""}, {"Tax1Rate", 7.0}, {"Tax2Rate", 0.0}});
  auto pagesWith = [this](const std::string& text) {
    std::vector<bool> with;
    for (const std::vector<std::string>& page : jobs.at(0).Pages)
      with.push_back(Has(page, text));
    return with;
  };
  const struct {
    const char* Name;
    std::function<void()> Print;
    std::vector<bool> Order, Page2;
  } cases[] = {
      {"quote",
       [this] {
         auto* dialog = new TfrmQuotesPrint(*window, 2, false);
         TScriptedMessages script;
         script.AnswerPrint({});
         dialog->btnOKClick();
         delete dialog;
       },
       {true, true}, {false, true}},
      {"picking slips", [this] { Slips(0, plat::mrNo); }, {false, true, true}, {false, false, true}},
  };
  for (const auto& c : cases) {
    jobs.clear();
    c.Print();
    ASSERT_EQ(jobs.size(), 1u) << c.Name;
    EXPECT_EQ(pagesWith("10002"), c.Order) << c.Name;
    EXPECT_EQ(pagesWith("Page 2"), c.Page2) << c.Name;
    EXPECT_EQ(pagesWith("Page 3"), std::vector<bool>(c.Order.size(), false)) << c.Name;
    EXPECT_EQ(pagesWith("Cole Retail"), std::vector<bool>(c.Order.size(), true)) << c.Name;
  }
}

// The scenario as a user meets it: from the list's New, an order for a
// customer taxed 7 percent on "G" with one line of 100.00; printed as a
// quote and as a proforma invoice; its picking slip printed and marked on
// Yes; in the list and its printout; then its quantities changed and
// Cancel putting its lines back exactly. Both windows' Help open page 281.
class SalesOrderScenarioTest : public SalesOrderPrintTest {
protected:
  void SetUp() override {
    printer = &defaultPrinter;  // the list's printouts check for one
    SalesOrderPrintTest::SetUp();
  }
  // Runs a list command that shows a modal print dialog, pressing its OK
  // with the print dialog answered and Answer given to any question.
  template <class TDialog>
  void PrintFromList(const std::function<void()>& command, plat::TModalResult answer = plat::mrNone) {
    qv7test::OnNextModal<TDialog>([answer](TDialog& dialog) {
      TScriptedMessages script;
      script.AnswerPrint({});
      if (answer != plat::mrNone)
        script.Answer("Did picking slip(s) print OK?", answer);
      dialog.btnOKClick();
    });
    command();
  }
  qv7test::TFakePrinterInfo defaultPrinter;
};

TEST_F(SalesOrderScenarioTest, AnOrderEnteredPrintedListedAndCancelledAsOneStory) {
  qv7test::TRecordedDesktop desktop;
  auto& list = ListOf<TfrmSalesOrders>("mnuSalesOrdersClick", "frmSalesOrders");
  TfrmSalesOrder* form = list.mnuNewClick();
  ASSERT_NE(form, nullptr);
  form->SetCustomer(10005);
  qv7test::EnterOrderLine(*form, 1, 503, 100.0);
  EXPECT_EQ(form->lblTaxes()->text().toStdString(), "GST: 7.00     ");
  form->findChild<QPushButton*>(QStringLiteral("btnHelp"))->click();
  form->btnOKClick();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  list.mnuRefreshClick();
  kestro::TKESTROTable& rows = list.tblSOrder();
  ASSERT_TRUE(rows.Locate("OrderNo", plat::Variant("10001"), {}));
  const std::int32_t id = rows.FieldByName("OrderID")->AsInteger();
  EXPECT_EQ(BrokenOrderRules(id), "");
  EXPECT_EQ(rows.FieldByName("OrderAmount")->AsCurrency(), qv7test::Money(107.00));

  // The quote, then the proforma invoice, each from the list.
  PrintFromList<TfrmQuotesPrint>([&] { list.mnuPrintQuoteClick(); });
  PrintFromList<TfrmQuotesPrint>([&] { list.mnuPrintProformaInvoiceClick(); });
  ASSERT_EQ(jobs.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const std::vector<std::string>& page = jobs[i].Pages.at(0);
    for (const char* text : {"Cole Retail", "GST @ 7%", "7.00", "Subtotal", "100.00", "107.00"})
      EXPECT_TRUE(Has(page, text)) << text << " on job " << i;
    EXPECT_EQ(Has(page, "Proforma Invoice"), i == 1);
    EXPECT_EQ(Has(page, "Order no."), i == 1);
    EXPECT_EQ(Has(page, "Quote no."), i == 0);
  }
  EXPECT_EQ(Printed(), std::vector<std::string>{});

  // Its picking slip, marked on Yes, and the list showing it so.
  PrintFromList<TfrmPickingSlipsPrint>([&] { list.mnuPrintPkSlipClick(); }, plat::mrYes);
  ASSERT_EQ(jobs.size(), 3u);
  EXPECT_TRUE(Has(jobs[2].Pages.at(0), "Picking Slip"));
  EXPECT_EQ(Printed(), std::vector<std::string>{"10001"});
  ASSERT_TRUE(rows.Locate("OrderID", plat::Variant(id), {}));
  EXPECT_TRUE(rows.FieldByName("PkSlipPrinted")->AsBoolean());

  // The list's printout holds the order and the total.
  list.mnuPrintClick();
  auto* preview = dynamic_cast<TfrmPreview*>(plat::FindWindow("frmPreview"));
  ASSERT_NE(preview, nullptr);
  const plat::TReportPage listed = preview->QuickReport()->Model().Pages.at(0);
  delete preview;
  EXPECT_EQ(listed.Texts("Summary"), (std::vector<std::string>{"Report Total:", "107.00"}));
  const std::vector<std::string> detail = listed.Texts("Detail");
  EXPECT_NE(std::find(detail.begin(), detail.end(), "10001"), detail.end());
  EXPECT_NE(std::find(detail.begin(), detail.end(), "Cole Retail"), detail.end());

  // Quantities changed and a line added, then Cancel: the stored lines
  // and the amount come back exactly.
  const TSOrdDetRecords stored = StoredSOrdDetLines(Db(), id);
  form = list.mnuEditClick();
  ASSERT_NE(form, nullptr);
  form->tblSOrdDet().First();
  form->tblSOrdDet().Edit();
  form->tblSOrdDet().FieldByName("QtyOrdered")->SetAsFloat(3);
  form->tblSOrdDet().Post();
  form->tblSOrdDet().Append();
  form->tblSOrdDet().FieldByName("QtyOrdered")->SetAsFloat(2);
  form->SetLineItem(503);
  form->tblSOrdDet().Post();
  EXPECT_NE(StoredSOrdDetLines(Db(), id), stored);
  form->btnCancelClick();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(StoredSOrdDetLines(Db(), id), stored);
  EXPECT_EQ(BrokenOrderRules(id), "");
  auto orders = Table("SOrder");
  ASSERT_TRUE(orders->Locate("OrderID", plat::Variant(id), {}));
  EXPECT_EQ(orders->FieldByName("OrderAmount")->AsCurrency(), qv7test::Money(107.00));

  list.findChild<QAction*>(QStringLiteral("mnuSalesOrdersHelp"))->trigger();
  EXPECT_EQ(desktop.HelpContexts, (std::vector<int>{281, 281}));
}

}  // namespace
}  // namespace qv7

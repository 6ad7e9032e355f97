// A sale from shipment to invoice: the quantities a shipment proposes, the
// order counts it moves (switching orders, Cancel, delete, an order held
// elsewhere refusing the whole move), and its posting into an AR invoice
// that receivables then posts, lowering the shipped-not-invoiced stock.
#include <memory>

#include "app/receivables/ARInvoicesPost.h"
#include "app/receivables/ARInvoicesPrintForm.h"
#include "app/sales_orders/ShipmentPosting.h"
#include "app/sales_orders/ShipmentRecord.h"
#include "app/sales_orders/ShipmentsPostForm.h"
#include "engine/components/KESTROSession.h"
#include "platform/data/DatabaseError.h"
#include "tests/app/sales_orders/ShipmentFixture.h"
#include "tests/app/shell/main/ShellTables.h"
#include "tests/platform/report/RecordingPrinter.h"
#include "tests/platform/ui/UiTestSupport.h"

namespace qv7 {
namespace {

using qv7test::ShipmentTest;
using qv7test::TScriptedMessages;

TEST(ShipmentQuantities, AFirstShipmentProposesWhatIsOpenALaterOneOnlyWhatBothAllowOnBackOrder) {
  struct {
    const char* Case;
    TShipLineFacts Line;
    double Proposed;
    double OnOrderAfterShipping2;
  } cases[] = {
      {"first, nothing shipped", {2, 1, false, false, false, 10, 0}, 10, 0},
      {"first, all shipped", {2, 1, false, true, true, 5, 5}, 0, 0},
      {"first, a third-cent ties to even", {2, 1, false, true, true, 0.125, 0}, 0.12, 0},
      {"first, more shipped than ordered", {2, 1, false, true, true, 3, 4}, 0, 0},
      {"completed line", {2, 1, true, true, true, 10, 0}, 0, 0},
      {"later, customer without back orders", {2, 2, false, false, true, 10, 6}, 0, 0},
      {"later, both allow", {2, 2, false, true, true, 10, 6}, 4, 2},
      {"later, item not back-orderable", {2, 2, false, true, false, 10, 6}, 0, 0},
      {"quote: nothing on order", {1, 1, false, true, true, 10, 0}, 10, 0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(ProposedShipQty(c.Line), c.Proposed) << c.Case;
    EXPECT_DOUBLE_EQ(ShipQtyOnOrder(c.Line, 2, false), c.OnOrderAfterShipping2) << c.Case;
  }
  // Once posted, this shipment's quantity is in the order line's already.
  EXPECT_DOUBLE_EQ(ShipQtyOnOrder({2, 2, false, true, true, 10, 6}, 2, true), 4);
}

TEST(ShipmentsFilter, PartsJoinInOrderWithTheOrderNumberQuoted) {
  struct {
    std::int32_t Customer, Carrier, Warehouse;
    const char* OrderNo;
    bool Outstanding, Mark;
    const char* Text;
    bool Filtered;
  } cases[] = {
      {12, 0, 0, "O'1", true, true, "(CustomerID = 12) AND (OrderNo = 'O''1') AND (InvoiceNo = null)", true},
      {3, 4, 5, "", false, true, "(CustomerID = 3) AND (CarrierID = 4) AND (WarehouseID = 5)", true},
      {0, 0, 0, "", true, true, "InvoiceNo = null", true},
      {12, 0, 0, "", true, false, "InvoiceNo = null", true},
      {0, 0, 0, "", false, true, "", false},
  };
  for (const auto& c : cases) {
    const TShipmentsFilter filter =
        ShipmentsFilterText(c.Customer, c.Carrier, c.Warehouse, c.OrderNo, c.Outstanding, c.Mark);
    EXPECT_EQ(filter.Text, c.Text);
    EXPECT_EQ(filter.Filtered, c.Filtered) << c.Text;
  }
}

TEST_F(ShipmentTest, AnOrderIsShippedPostedInvoicedAndItsStockFollows) {
  AddSalesOrder(1, "10020", {{1, 10, 500, 10.0, "GP"}, {2, 5, 503, 4.0, "G"}}, {{"PurchaseOrderNo", "PO-7"}});
  SetOrderLine(1, 2, {{"QtyShipped", 5.0}});
  // Two invoices keyed through the counter but numbered by hand, the
  // number counter left at 0 as a fresh company holds it.
  for (const char* number : {"10001", "10002"})
    AddARInvoice(TakeARInvoiceNumbers(Db()).ARInvoiceID, number, {{1, 1, 501, 1.0, "X"}});
  auto counter = Table("ARInvCtl");
  counter->Edit();
  counter->FieldByName("NextInvoiceNo")->SetAsInteger(0);
  counter->Post();
  counter->Close();

  // The window's new shipment: its identifier, then the order chosen.
  const std::int32_t id = TakeShipmentID(Db());
  EXPECT_EQ(TakeShipmentID(Db()), id + 1);
  PutRow("Shipment", id, {{"ShippedDate", plat::Variant::Date(plat::EncodeDate(2026, 3, 12))}, {"WarehouseID", 1},
                          {"GLPeriod", 3}, {"GLYear", 2026}, {"OrderID", 1}, {"OrderNo", "10020"},
                          {"CustomerID", 10000}, {"InvoiceNo", plat::Variant::Null()}});
  MoveShipmentCount(Db(), 0, 1);
  BuildShipmentLines(Db(), id, 1);
  EXPECT_EQ(Shipments(1), 1);
  EXPECT_EQ(ShipQuantities(id), (std::map<std::int32_t, double>{{1, 10}, {2, 0}}));

  const TShipmentPostingResult result = PostShipments(Db());
  EXPECT_EQ(result.Posted, 1);
  EXPECT_EQ(result.Skipped, 0);
  EXPECT_TRUE(Stored("Shipment", "ShipmentID", id, "Posted").AsBoolean());
  EXPECT_EQ(Stored("Shipment", "ShipmentID", id, "InvoiceNo").AsString(), "10003");
  const std::int32_t invoice = InvoiceNumbered("10003");
  ASSERT_GE(invoice, 0);
  EXPECT_EQ(BrokenRules(invoice), "");
  EXPECT_EQ(Stored("ARInv", "ARInvoiceID", invoice, "InvoiceAmount").AsCurrency(), qv7test::Money(112.00));
  EXPECT_TRUE(Stored("ARInv", "ARInvoiceID", invoice, "SOInvoice").AsBoolean());
  EXPECT_EQ(Stored("ARInv", "ARInvoiceID", invoice, "PurchaseOrderNo").AsString(), "PO-7");
  EXPECT_EQ(Stored("ARInv", "ARInvoiceID", invoice, "NetDays").AsInteger(), 30);
  EXPECT_EQ(StoredARInvLines(Db(), invoice).size(), 1u) << "a line shipping nothing writes no invoice line";
  EXPECT_EQ(OrderShipped(1, 1), 10);
  EXPECT_EQ(OrderShipped(1, 2), 5);
  EXPECT_EQ(Stored("SOrder", "OrderID", 1, "OrderStatus").AsInteger(), soCompleted);
  EXPECT_EQ(Balance(500, 1), 10);
  EXPECT_EQ(Balance(503, 1), 0) << "a zero line still makes its balance row";

  // Receivables prints the invoice (marked on Yes) and posts it: the
  // stock leaves.
  std::vector<qv7test::TRecordingPrinter::TJob> jobs;
  TfrmARInvoicesPrint::NewPrinter = [&jobs](const std::string& name) {
    return std::make_unique<qv7test::TRecordingPrinter>(jobs, name, 1);
  };
  {
    TfrmARInvoicesPrint print(*window);
    print.SetWhereLine("WHERE I.ARInvoiceID = " + std::to_string(invoice));
    print.FormShow();
    TScriptedMessages script;
    script.AnswerPrint({}).Answer("Did invoice(s) print OK?", plat::mrYes);
    print.btnOKClick();
  }
  TfrmARInvoicesPrint::NewPrinter = nullptr;
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_TRUE(Stored("ARInv", "ARInvoiceID", invoice, "Printed").AsBoolean());
  EXPECT_EQ(PostARInvoices(Db(), {invoice}, plat::EncodeDate(2026, 3, 20)).Posted, 1);
  EXPECT_EQ(Balance(500, 1), 0);
  EXPECT_EQ(Balance(500, 1, "QtyOnHand"), -10);

  // A customer exempt from tax 1, and the items' present letters (item
  // 502 is "Y" now, "X" when it was ordered) four among the lines: no tax
  // 1, and the fourth letter's amount in the total but in no bucket.
  AddSalesOrder(4, "10040", {{1, 1, 500, 10.0, "GP"}, {2, 1, 501, 10.0, "X"}, {3, 1, 502, 10.0, "X"},
                             {4, 1, 503, 10.0, "G"}},
                {{"CustomerID", 10001}});
  AddShipment(40, 4, {{1, 1, 10.0}, {2, 1, 10.0}, {3, 1, 10.0}, {4, 1, 10.0}});
  EXPECT_EQ(PostShipments(Db()).Posted, 1);
  const std::int32_t exempt = InvoiceNumbered("10004");
  ASSERT_GE(exempt, 0);
  EXPECT_TRUE(Stored("ARInv", "ARInvoiceID", exempt, "Tax1ID").IsNullOrEmpty());
  EXPECT_EQ(Stored("ARInv", "ARInvoiceID", exempt, "CurrencyID").AsInteger(), 2);
  auto exemptInvoice = Table("ARInv");
  ASSERT_TRUE(exemptInvoice->Locate("ARInvoiceID", plat::Variant(exempt), {}));
  const TTaxBuckets buckets = TTaxBuckets::Read(*exemptInvoice);
  EXPECT_EQ(buckets.Code, (std::array<std::string, 3>{"G", "P", "X"}));
  EXPECT_EQ(buckets.AmountOf(0), qv7test::Money(20.00));
  EXPECT_EQ(exemptInvoice->FieldByName("InvoiceAmount")->AsCurrency(), qv7test::Money(40.70)) << "40 and P's 7 %";
  exemptInvoice->Close();

  // Second shipments: the customer with back orders gets the back-orderable
  // rest only; the one without gets nothing.
  for (const auto& [order, customer, proposed] :
       {std::tuple{2, 10000, std::map<std::int32_t, double>{{1, 4}, {2, 0}}},
        std::tuple{3, 10001, std::map<std::int32_t, double>{{1, 0}, {2, 0}}}}) {
    AddSalesOrder(order, "200" + std::to_string(order), {{1, 10, 500, 10.0, "GP"}, {2, 4, 503, 4.0, "G"}},
                  {{"CustomerID", customer}, {"NumberOfShipments", 1}});
    SetOrderLine(order, 1, {{"QtyShipped", 6.0}});
    MoveShipmentCount(Db(), 0, order);
    BuildShipmentLines(Db(), 50 + order, order);
    EXPECT_EQ(ShipQuantities(50 + order), proposed) << "customer " << customer;
  }
}

TEST_F(ShipmentTest, CountsMoveWholeOrNotAtAllAndPostingWaitsForAnOrderHeldElsewhere) {
  // OrderID 65 reads "A" as the other workstation's key text.
  AddSalesOrder(65, "A-65", {{1, 2, 500, 10.0, "GP"}});
  AddSalesOrder(2, "B-2", {{1, 3, 503, 4.0, "G"}, {2, 1, 501, 2.0, "X"}});

  // A new shipment switched from 65 to 2, then cancelled: both counts back,
  // no lines left.
  MoveShipmentCount(Db(), 0, 65);
  BuildShipmentLines(Db(), 9, 65);
  MoveShipmentCount(Db(), 65, 2);
  BuildShipmentLines(Db(), 9, 2);
  EXPECT_EQ(Shipments(65), 0);
  EXPECT_EQ(Shipments(2), 1);
  CancelShipmentEntry(Db(), 9, 0, 2, TShipDetRecords{});
  EXPECT_EQ(Shipments(65), 0);
  EXPECT_EQ(Shipments(2), 0);
  EXPECT_TRUE(StoredShipDetLines(Db(), 9).empty());

  // A stored shipment edited and cancelled gets its stored lines back.
  AddShipment(1, 65, {{1, 2, 10.0}});
  AddShipment(2, 2, {{1, 3, 4.0}, {2, 1, 2.0}});
  const TShipDetRecords stored = StoredShipDetLines(Db(), 2);
  BuildShipmentLines(Db(), 2, 2);
  SetOrderLine(2, 1, {{"QtyShipped", 0.0}});
  CancelShipmentEntry(Db(), 2, 2, 2, stored);
  EXPECT_EQ(StoredShipDetLines(Db(), 2), stored);

  // A run whose third shipment has lost its order takes all of it back.
  AddSalesOrder(3, "C-3", {{1, 1, 503, 1.0, "G"}});
  AddShipment(3, 3, {{1, 1, 1.0}});
  RemoveRow("SOrder", 3);
  const std::vector<plat::Variant> counters = Counters();
  {
    TScriptedMessages script;
    EXPECT_THROW(PostShipments(Db()), plat::Exception);
  }
  for (std::int32_t shipment : {1, 2, 3})
    EXPECT_FALSE(Stored("Shipment", "ShipmentID", shipment, "Posted").AsBoolean()) << shipment;
  EXPECT_EQ(Count("ARInv"), 0);
  EXPECT_EQ(Count("IBalance"), 0);
  EXPECT_EQ(Counters(), counters);
  EXPECT_EQ(OrderShipped(65, 1), 0);
  EXPECT_EQ(Stored("SOrder", "OrderID", 65, "OrderStatus").AsInteger(), soOnOrder);
  RemoveRow("Shipment", 3);

  kestro::Session().SetLockRetryCount(0);
  Company().Close();
  std::unique_ptr<qv7test::TChildProcess> other(
      qv7test::OtherWorkstation(company, "SOrder", "A", qv7test::LockTheRecord));
  ASSERT_EQ(other->Answer(), 'S');
  Company().Open();
  // Neither count moves while order 65 is held, whichever way.
  try {
    MoveShipmentCount(Db(), 2, 65);
    ADD_FAILURE() << "the move was taken";
  } catch (const plat::Exception& e) {
    EXPECT_EQ(std::string(e.what()), OrderNotUpdatedMessage("A-65"));
  }
  try {
    MoveShipmentCount(Db(), 65, 2);
    ADD_FAILURE() << "the move was taken";
  } catch (const plat::Exception& e) {
    EXPECT_EQ(std::string(e.what()),
              "Order 'A-65' cannot be reset at this time...\rIt is currently being updated by another user. "
              "Please try again later");
  }
  EXPECT_THROW(CancelShipmentEntry(Db(), 1, 65, 2, std::nullopt), plat::Exception);
  EXPECT_THROW(DeleteShipment(Db(), 1), plat::Exception);
  EXPECT_EQ(Shipments(65), 1);
  EXPECT_EQ(Shipments(2), 1);
  EXPECT_EQ(StoredShipDetLines(Db(), 1).size(), 1u);

  {
    // The dialog counts both and says once that one waits.
    TScriptedMessages script;
    script.Answer(kShipmentsSkippedMessage, plat::mrOk);
    TfrmShipmentsPost post(*window);
    EXPECT_EQ(post.lblRecordCount()->text().toStdString(), "2 shipment(s) to be posted");
    post.btnOKClick();
    EXPECT_EQ(post.result(), QDialog::Accepted);
    EXPECT_EQ(script.Calls().at(0).Request.Caption, plat::ApplicationTitle());
  }
  EXPECT_FALSE(Stored("Shipment", "ShipmentID", 1, "Posted").AsBoolean());
  EXPECT_TRUE(Stored("Shipment", "ShipmentID", 2, "Posted").AsBoolean());
  EXPECT_EQ(Stored("Shipment", "ShipmentID", 2, "InvoiceNo").AsString(), "10001");
  other.reset();
  const TShipmentPostingResult second = PostShipments(Db());
  EXPECT_EQ(second.Posted, 1);
  EXPECT_EQ(second.Skipped, 0);
  EXPECT_EQ(Stored("Shipment", "ShipmentID", 1, "InvoiceNo").AsString(), "10002");
  EXPECT_EQ(OrderShipped(65, 1), 2);

  // A posted shipment stays; an unposted one goes and gives its count back.
  try {
    DeleteShipment(Db(), 1);
    ADD_FAILURE() << "a posted shipment was deleted";
  } catch (const plat::Exception& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to delete shipment of order 'A-65'...\rIt has already been posted");
  }
  AddShipment(4, 2, {{1, 1, 4.0}});
  EXPECT_EQ(Shipments(2), 2);
  EXPECT_TRUE(DeleteShipment(Db(), 4));
  EXPECT_EQ(Shipments(2), 1);
  EXPECT_TRUE(StoredShipDetLines(Db(), 4).empty());
  EXPECT_TRUE(Stored("Shipment", "ShipmentID", 4, "ShipmentID").IsNullOrEmpty());
}

}  // namespace
}  // namespace qv7

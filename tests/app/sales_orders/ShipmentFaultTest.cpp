// Shipments under failing disks and killed processes: a failure at any
// write or flush of a posting run, an order switch, a Cancel or a delete
// leaves every table file as it was; a process killed while it enters,
// switches and posts shipments leaves each order counting the shipments
// that name it, each posted shipment with its invoice of equal lines, and
// each order line's QtyShipped the sum of its posted shipment lines.
#include <map>
#include <set>

#include "app/sales_orders/ShipmentPosting.h"
#include "app/sales_orders/ShipmentRecord.h"
#include "engine/components/KESTRODatabase.h"
#include "tests/app/sales_orders/ShipmentFixture.h"
#include "tests/support/FaultLoop.h"
#include "tests/support/KillHarness.h"

namespace qv7 {
namespace {

class ShipmentFaultTest : public qv7test::ShipmentTest {
protected:
  void AddOrders(std::int32_t count) {
    for (std::int32_t id = 1; id <= count; ++id)
      AddSalesOrder(id, std::to_string(10000 + id), {{1, 4, 500, 10.0, "GP"}, {2, 2, 503, 7.25, "G"}});
  }

  // What the shipments, orders and invoices must agree on. Surplus is how
  // many counts may stand above the shipments naming their order: a
  // shipment still being entered is counted before it is stored.
  void JudgeShipments(int surplus) {
    std::map<std::int32_t, int> naming;
    std::map<std::pair<std::int32_t, std::int32_t>, double> postedQty;
    auto shipments = Table("Shipment");
    auto invoices = Table("ARInv");
    invoices->SetIndexName("InvoiceNo");
    for (shipments->First(); !shipments->Eof(); shipments->Next()) {
      const std::int32_t id = shipments->FieldByName("ShipmentID")->AsInteger();
      const std::int32_t order = shipments->FieldByName("OrderID")->AsInteger();
      ++naming[order];
      if (!shipments->FieldByName("Posted")->AsBoolean()) {
        EXPECT_TRUE(shipments->FieldByName("InvoiceNo")->IsNull()) << "shipment " << id;
        continue;
      }
      ASSERT_TRUE(invoices->Locate("InvoiceNo", shipments->FieldByName("InvoiceNo")->AsVariant(), {}))
          << "shipment " << id << " without its invoice";
      std::map<std::int32_t, double> invoiced;
      for (const TARInvDetRecord& line : StoredARInvLines(Db(), invoices->FieldByName("ARInvoiceID")->AsInteger()))
        invoiced[line.Seq] += line.Quantity.AsDouble();
      std::map<std::int32_t, double> shipped;
      for (const TShipDetRecord& line : StoredShipDetLines(Db(), id)) {
        postedQty[{order, line.Seq}] += line.QtyShipped.AsDouble();
        if (line.QtyShipped.AsDouble() != 0)
          shipped[line.Seq] = line.QtyShipped.AsDouble();
      }
      EXPECT_EQ(invoiced, shipped) << "shipment " << id;
    }
    shipments->Close();
    invoices->Close();
    int over = 0;
    auto orders = Table("SOrder");
    for (orders->First(); !orders->Eof(); orders->Next()) {
      const std::int32_t order = orders->FieldByName("OrderID")->AsInteger();
      const int counted = orders->FieldByName("NumberOfShipments")->AsInteger();
      EXPECT_GE(counted, naming[order]) << "order " << order << " lost a count";
      over += counted - naming[order];
      for (std::int32_t seq : {1, 2})
        EXPECT_DOUBLE_EQ(OrderShipped(order, seq), (postedQty[{order, seq}])) << "order " << order;
    }
    EXPECT_LE(over, surplus);
    // The killed window never ran its Cancel, which would give the count
    // of its unstored shipment back: do it here, so that the next kill is
    // judged on its own.
    for (orders->First(); !orders->Eof(); orders->Next()) {
      orders->Edit();
      orders->FieldByName("NumberOfShipments")->SetAsInteger(naming[orders->FieldByName("OrderID")->AsInteger()]);
      orders->Post();
    }
    orders->Close();
  }
};

TEST_F(ShipmentFaultTest, AFailureAtAnyWriteOrFlushOfARunASwitchACancelOrADeleteChangesNoFile) {
  AddOrders(3);
  for (std::int32_t id = 1; id <= 3; ++id)
    AddShipment(id, id, {{1, 4, 10.0}, {2, 1, 7.25}});
  AddShipment(4, 1, {{1, 1, 10.0}});
  CloseAll();
  int reported = qv7test::FailEachWrite({.Folder = company,
                                         .Change = [&] { PostShipments(Db()); },
                                         .Done = [&] { JudgeShipments(0); },
                                         .Close = [&] { CloseAll(); },
                                         .Reopen = [&] { Db().Open(); },
                                         .FlushedAtEnd = true});
  EXPECT_GT(reported, 0);
  Db().Open();
  const TShipDetRecords stored = StoredShipDetLines(Db(), 4);
  CloseAll();
  reported = qv7test::FailEachWrite({.Folder = company,
                                     .Change = [&] { MoveShipmentCount(Db(), 1, 2); },
                                     .Done =
                                         [&] {
                                           EXPECT_EQ(Shipments(1), 1);
                                           EXPECT_EQ(Shipments(2), 2);
                                         },
                                     .Close = [&] { CloseAll(); },
                                     .Reopen = [&] { Db().Open(); }});
  EXPECT_GT(reported, 0);
  reported = qv7test::FailEachWrite({.Folder = company,
                                     .Change = [&] { CancelShipmentEntry(Db(), 4, 2, 1, TShipDetRecords{}); },
                                     .Done =
                                         [&] {
                                           EXPECT_EQ(Shipments(1), 1);
                                           EXPECT_EQ(Shipments(2), 2);
                                           EXPECT_TRUE(StoredShipDetLines(Db(), 4).empty());
                                         },
                                     .Close = [&] { CloseAll(); },
                                     .Reopen = [&] { Db().Open(); }});
  EXPECT_GT(reported, 0);
  reported = qv7test::FailEachWrite({.Folder = company,
                                     .Change = [&] { EXPECT_TRUE(DeleteShipment(Db(), 4)); },
                                     .Done =
                                         [&] {
                                           EXPECT_EQ(Shipments(1), 1);
                                           EXPECT_TRUE(StoredShipDetLines(Db(), 4).empty());
                                           EXPECT_TRUE(Stored("Shipment", "ShipmentID", 4, "OrderID").IsNull());
                                         },
                                     .Close = [&] { CloseAll(); },
                                     .Reopen = [&] { Db().Open(); }});
  EXPECT_GT(reported, 0);
  Db().Open();
  EXPECT_EQ(StoredShipDetLines(Db(), 4), stored);
  Reopen();
}

TEST_F(ShipmentFaultTest, AKilledProcessEnteringSwitchingAndPostingLeavesCountsInvoicesAndOrdersAgreeing) {
  constexpr std::int32_t kOrders = 4;
  AddOrders(kOrders);
  CloseAll();
  qv7test::TKillHooks hooks;
  hooks.SetUp = [&] { Reopen(); };
  hooks.Round = [&](std::uint32_t round) {
    // The window's road: a new shipment takes its identifier and an order,
    // is switched to another order, stored with its header, then posted.
    const std::int32_t first = 1 + static_cast<std::int32_t>(round % kOrders);
    const std::int32_t second = 1 + static_cast<std::int32_t>((round + 1) % kOrders);
    const std::int32_t id = TakeShipmentID(Db());
    MoveShipmentCount(Db(), 0, first);
    BuildShipmentLines(Db(), id, first);
    MoveShipmentCount(Db(), first, second);
    BuildShipmentLines(Db(), id, second);
    auto shipments = Table("Shipment");
    shipments->Append();
    for (const auto& [name, value] :
         std::vector<std::pair<std::string, plat::Variant>>{{"ShipmentID", id},
                                                             {"OrderID", second},
                                                             {"OrderNo", std::to_string(10000 + second)},
                                                             {"CustomerID", 10000},
                                                             {"WarehouseID", 1},
                                                             {"GLPeriod", 3},
                                                             {"GLYear", 2026},
                                                             {"Posted", false},
                                                             {"BillOfLadingPrinted", false}})
      shipments->FieldByName(name)->SetAsVariant(value);
    shipments->Post();
    shipments->FlushBuffers();
    shipments->Close();
    if (round % 2 == 1)
      PostShipments(Db());
  };
  hooks.Judge = [&](const qv7test::TKillStats&) {
    Reopen();
    JudgeShipments(1);
    CloseAll();
  };
  const qv7test::TKillStats stats = qv7test::RunKilledChildren({}, hooks);
  EXPECT_GT(stats.Rounds, 0);
  EXPECT_GT(stats.InsideARound, 0) << "kills must come inside the changes";
  Reopen();
}

}  // namespace
}  // namespace qv7

// Cancel's restore of a purchase order's lines and the delete of an order
// under failing disks and killed processes (OrderFaultChecks.h); each
// order's lines sum to its amount.
#include "app/purchase_orders/PurchaseOrderRecord.h"
#include "tests/app/purchase_orders/PurchaseOrderFixture.h"
#include "tests/app/sales_orders/OrderFaultChecks.h"

namespace qv7 {
namespace {

const qv7test::TOrderTables<TPOrdDetRecords> kPurchaseOrderTables{
    "POrder",
    "POrdDet",
    StoredPOrdDetLines,
    RestorePOrdDetLines,
    DeletePurchaseOrder,
    [](plat::TDataSet& line) { line.FieldByName("QtyReceived")->SetAsFloat(1); },
    [](plat::TDataSet& line) {
      line.FieldByName("VItemID")->SetAsInteger(2);
      line.FieldByName("UnitCost")->SetAsFloat(1.0);
    }};

class PurchaseOrderFaultTest : public qv7test::OrderFaultTest<qv7test::PurchaseOrderTest, TPOrdDetRecords> {
protected:
  const qv7test::TOrderTables<TPOrdDetRecords>& Tables() const override { return kPurchaseOrderTables; }
  void AddThreeLineOrder(std::int32_t id) override {
    AddPurchaseOrder(id, std::to_string(10000 + id), {{1, 1, 1, 10.0}, {2, 2, 2, 12.5}, {5, 3, 2, 7.25}});
  }
};

TEST_F(PurchaseOrderFaultTest, AFailureAtAnyWriteOrFlushOfTheRestoreOrTheDeleteChangesNoFile) {
  FailEachWriteOfTheRestoreAndTheDelete();
}

TEST_F(PurchaseOrderFaultTest, AKilledProcessLeavesNoLineWithoutItsOrderAndEachOrdersLinesWhole) {
  KillWhileEditingCancellingAndDeleting();
}

}  // namespace
}  // namespace qv7

// Cancel's restore of a sales order's lines and the delete of an order
// under failing disks and killed processes (OrderFaultChecks.h); each
// order's buckets, amount and taxes stay its lines'.
#include "app/sales_orders/SalesOrderRecord.h"
#include "tests/app/sales_orders/OrderFaultChecks.h"
#include "tests/app/sales_orders/SalesOrderFixture.h"

namespace qv7 {
namespace {

const qv7test::TOrderTables<TSOrdDetRecords> kSalesOrderTables{
    "SOrder",
    "SOrdDet",
    StoredSOrdDetLines,
    RestoreSOrdDetLines,
    DeleteSalesOrder,
    [](plat::TDataSet&) {},
    [](plat::TDataSet& line) {
      line.FieldByName("ItemID")->SetAsInteger(503);
      line.FieldByName("UnitPrice")->SetAsFloat(1.0);
      line.FieldByName("TaxCodes")->SetAsString("G");
    }};

class SalesOrderFaultTest : public qv7test::OrderFaultTest<qv7test::SalesOrderTest, TSOrdDetRecords> {
protected:
  const qv7test::TOrderTables<TSOrdDetRecords>& Tables() const override { return kSalesOrderTables; }
  void AddThreeLineOrder(std::int32_t id) override {
    AddSalesOrder(id, std::to_string(10000 + id),
                  {{1, 1, 500, 10.0, "GP"}, {2, 2, 501, 12.5, "X"}, {5, 3, 503, 7.25, "G"}});
  }
};

TEST_F(SalesOrderFaultTest, AFailureAtAnyWriteOrFlushOfTheRestoreOrTheDeleteChangesNoFile) {
  FailEachWriteOfTheRestoreAndTheDelete();
}

TEST_F(SalesOrderFaultTest, AKilledProcessLeavesNoLineWithoutItsOrderAndEachOrdersLinesWhole) {
  KillWhileEditingCancellingAndDeleting();
}

}  // namespace
}  // namespace qv7

// A company for the manufacturing receipts' tests: the manufacturing's
// company with receipts and their lines written as the entry window saves
// them, and readers of what counting, posting and deleting leave. Headless;
// messages scripted by each test.
#pragma once

#include <memory>
#include <vector>

#include "app/manufacturing/MfgReceiptRecord.h"
#include "engine/components/KESTROSession.h"
#include "tests/app/manufacturing/ManufacturingFixture.h"
#include "tests/app/shell/main/ShellTables.h"

namespace qv7test {

class MfgReceiptTest : public ManufacturingTest {
protected:
  // Warehouse 1; materials 500 "M1" and 501 "M2"; the made item 600 "P1".
  void SetUp() override {
    ManufacturingTest::SetUp();
    AddWarehouse(1, W(1));
    AddItem(500, "M1", "Flour");
    AddItem(501, "M2", "Sugar");
    AddMadeItem(600, "P1", "Bread");
  }
  // Receipt Id numbered 1000 + Id of Qty made of Item into warehouse 1,
  // period 3 of 2026, with material lines of (material, quantity) Seq 1, 2...
  void AddMfgReceipt(std::int32_t id, std::int32_t order, const std::string& orderNo, std::int32_t item, double qty,
                     const std::vector<std::pair<std::int32_t, double>>& materials, bool posted = false) {
    Put("MReceipt", {{"ReceiptID", id},
                     {"ReceiptNo", std::to_string(1000 + id)},
                     {"GLYear", 2026},
                     {"GLPeriod", 3},
                     {"ReceiptDate", plat::Variant::Date(46100)},
                     {"OrderID", order},
                     {"MfgOrderNo", orderNo},
                     {"ItemID", item},
                     {"WarehouseID", 1},
                     {"QtyReceived", qty},
                     {"Posted", posted}});
    qv7::TMRecMtlRecords lines;
    for (const auto& [material, used] : materials)
      lines.push_back({id, static_cast<std::int32_t>(lines.size() + 1), material, used});
    qv7::ReplaceMfgReceiptLines(Db(), id, lines, qv7::TMRecResRecords{{id, 1, 1, 2.5, "Mix"}});
  }
  // Order A (OrderID 65, "MA") for 100 of P1: 50 of M1 with 10 % waste
  // and 8 hours of resource 1 "Mix"; order B (2, "MB") for 50: 10 of M2.
  void AddOrdersAAndB() {
    AddResource(1, "Mixer");
    AddOrder(65, "MA", 600, 100);
    AddOrder(2, "MB", 600, 50);
    qv7::ReplaceOrderLines(Db(), 65, qv7::TMOrdMtlRecords{{65, 1, 500, 50, 10.0}},
                           qv7::TMOrdResRecords{{65, 1, 1, 8, "Mix"}});
    qv7::ReplaceOrderLines(Db(), 2, qv7::TMOrdMtlRecords{{2, 1, 501, 10, std::nullopt}}, qv7::TMOrdResRecords{});
  }
  // Another workstation holds order A's record (OrderID 65 reads "A" as
  // its key text) until Other is reset.
  void HoldOrderA() {
    kestro::Session().SetLockRetryCount(0);
    Company().Close();
    other.reset(OtherWorkstation(company, "MOrder", "A", LockTheRecord));
    ASSERT_EQ(other->Answer(), 'S');
    Company().Open();
  }
  std::unique_ptr<TChildProcess> other;
  int Receipts(std::int32_t order) { return Stored("MOrder", "OrderID", order, "NumberOfReceipts").AsInteger(); }
  bool MfgPosted(std::int32_t receipt) { return Stored("MReceipt", "ReceiptID", receipt, "Posted").AsBoolean(); }
  double MfgOnHand(std::int32_t item) {
    auto table = Table("IBalance");
    const bool found =
        table->Locate("ItemID;WarehouseID", plat::Variant::Array({plat::Variant(item), plat::Variant(1)}), {});
    const double quantity = found ? table->FieldByName("QtyOnHand")->AsFloat() : -999999;
    table->Close();
    return quantity;
  }

public:
  // The history rows of a manufacturing receipt in IHistID order.
  struct TMfgHistRow {
    int TransType;
    std::int32_t ItemID;
    double Quantity;
    std::string Description;
    bool operator==(const TMfgHistRow&) const = default;
  };
  std::vector<TMfgHistRow> MfgHistoryOf(std::int32_t receipt) {
    auto table = Table("IHist");
    std::vector<TMfgHistRow> rows;
    for (table->First(); !table->Eof(); table->Next())
      if (table->FieldByName("ReceiptID")->AsInteger() == receipt)
        rows.push_back({table->FieldByName("TransType")->AsInteger(), table->FieldByName("ItemID")->AsInteger(),
                        table->FieldByName("Quantity")->AsFloat(),
                        table->FieldByName("TransDescription")->AsString()});
    table->Close();
    return rows;
  }
};

}  // namespace qv7test

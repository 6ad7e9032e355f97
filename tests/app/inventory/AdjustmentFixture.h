// A company for the adjustments' tests: the receipts' company with
// adjustments written as the entry window saves them, and the history rows
// an adjustment's posting leaves. Headless; messages scripted by each test.
#pragma once

#include <string>
#include <vector>

#include "tests/app/inventory/ReceiptFixture.h"

namespace qv7test {

// One adjustment line as a test writes it.
struct TAdjLine {
  std::int32_t Seq = 0;
  std::int32_t ItemID = 0;
  double Qty = 0;
};

class AdjustmentTest : public ReceiptTest {
protected:
  void AddAdjustment(std::int32_t id, std::int32_t warehouse, const std::string& description,
                     const std::vector<TAdjLine>& lines, bool posted = false, int year = 2026, int period = 3) {
    Put("IAdjust", {{"AdjustmentID", id},
                    {"GLYear", year},
                    {"GLPeriod", period},
                    {"AdjDate", plat::Variant::Date(46100)},
                    {"AdjDescription", description},
                    {"WarehouseID", warehouse},
                    {"Posted", posted}});
    auto table = Table("IAdjDet");
    for (const TAdjLine& line : lines) {
      table->Append();
      table->FieldByName("AdjustmentID")->SetAsInteger(id);
      table->FieldByName("Seq")->SetAsInteger(line.Seq);
      table->FieldByName("ItemID")->SetAsInteger(line.ItemID);
      table->FieldByName("Quantity")->SetAsFloat(line.Qty);
      table->Post();
    }
    table->Close();
  }
  // The display texts of Field down the rows a list shows.
  static std::vector<std::string> Column(plat::TDataSet& rows, const char* field) {
    std::vector<std::string> texts;
    for (rows.First(); !rows.Eof(); rows.Next())
      texts.push_back(rows.FieldByName(field)->DisplayText());
    return texts;
  }
  bool AdjustmentPosted(std::int32_t id) {
    return Row("IAdjust", "AdjustmentID", {plat::Variant(id)}, "Posted").AsBoolean();
  }

  struct TAdjHistRow {
    std::int32_t ItemID, WarehouseID, Type, Year, Period;
    double Quantity;
    bool CostNull;
    std::string Description;
    bool operator==(const TAdjHistRow&) const = default;
  };
  // The history rows of an adjustment, in IHistID order.
  std::vector<TAdjHistRow> AdjustmentHistory(std::int32_t id) {
    auto table = Table("IHist");
    std::vector<TAdjHistRow> rows;
    for (table->First(); !table->Eof(); table->Next())
      if (table->FieldByName("AdjustmentID")->AsInteger() == id)
        rows.push_back({table->FieldByName("ItemID")->AsInteger(), table->FieldByName("WarehouseID")->AsInteger(),
                        table->FieldByName("TransType")->AsInteger(), table->FieldByName("GLYear")->AsInteger(),
                        table->FieldByName("GLPeriod")->AsInteger(), table->FieldByName("Quantity")->AsFloat(),
                        table->FieldByName("UnitCost")->IsNull(),
                        table->FieldByName("TransDescription")->AsString()});
    table->Close();
    return rows;
  }
};

}  // namespace qv7test

// The warehouse's rules apart from its windows: what keeps a warehouse from
// being deleted, and its delete together with its stock rows in one
// transaction. The list calls these; tests and killed child processes run
// them without windows. Any thread that owns the database's session.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace kestro {
class TKESTRODatabase;
class TKESTROTable;
}  // namespace kestro

namespace qv7 {

// Why a warehouse may not be deleted, or empty, asked in this order: history
// ("History exists for this warehouse"), a receipt ("Receipt(s) exist for
// this warehouse"), an adjustment ("Adjustment(s) exist for this
// warehouse"). One indexed look-up each, on tables opened read-only at the
// first check and kept open until the object goes (the warehouses list
// keeps one).
class TWarehouseChecks {
public:
  explicit TWarehouseChecks(const kestro::TKESTRODatabase& database);
  ~TWarehouseChecks();
  TWarehouseChecks(const TWarehouseChecks&) = delete;
  TWarehouseChecks& operator=(const TWarehouseChecks&) = delete;

  std::string WarehouseInUse(std::int32_t warehouseID);
  // Re-reads the tables (before a check when StrictChangeDetection is off).
  void Refresh();

private:
  const kestro::TKESTRODatabase& database_;
  std::array<std::unique_ptr<kestro::TKESTROTable>, 3> tables_;
};

// The checks once, on tables opened for them.
std::string WarehouseInUse(const kestro::TKESTRODatabase& database, std::int32_t warehouseID);

// Deletes the warehouse's IBalance rows and then the warehouse in one
// transaction: all go or, on any failure (raised), none. Refresh re-reads
// the tables first (StrictChangeDetection off).
void DeleteWarehouse(kestro::TKESTRODatabase& database, std::int32_t warehouseID, bool refresh = true);

}  // namespace qv7

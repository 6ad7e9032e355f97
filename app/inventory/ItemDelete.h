// Why an item may not be deleted, and its delete. The checks look up, one
// indexed range each (the manufacturing orders, which have no item index,
// by one walk), the rows that would be left naming a missing item: posted
// history, invoice lines, bills of materials of other items, sales order
// lines, manufacturing orders, unposted adjustment lines and count rows.
// Vendor items stay with a deleted item on purpose. Any thread that owns the
// database's session.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace kestro {
class TKESTRODatabase;
class TKESTROTable;
}  // namespace kestro

namespace qv7 {

// The delete checks on tables opened once and kept (the items list keeps
// one between deletes). Not thread-safe.
class TItemDeleteChecks {
public:
  explicit TItemDeleteChecks(const kestro::TKESTRODatabase& database);
  ~TItemDeleteChecks();
  TItemDeleteChecks(const TItemDeleteChecks&) = delete;
  TItemDeleteChecks& operator=(const TItemDeleteChecks&) = delete;

  // The reason the item must stay, the first that holds in the order
  // history, invoices, material of a product, sales order, manufacturing
  // order, unposted adjustment, count; empty when it may go.
  std::string ItemInUse(std::int32_t itemID);
  // Re-reads the tables (windows without strict change detection).
  void Refresh();

private:
  kestro::TKESTROTable& Rows(std::unique_ptr<kestro::TKESTROTable>& table, const char* name, const char* index,
                             std::int32_t id);
  const kestro::TKESTRODatabase& database_;
  std::unique_ptr<kestro::TKESTROTable> history_, invoiceLines_, materials_, orderLines_, adjustmentLines_, counts_;
  std::unique_ptr<kestro::TKESTROTable> items_, orders_, mfgOrders_, adjustments_;
};

// Deletes the item's own bill of materials (ItemMtl), its resources
// (ItemRes), its prices in every list (Price) and the item row, in one
// transaction over those four tables: all go or, on any failure (raised),
// none. The checks above are the caller's.
void DeleteItem(kestro::TKESTRODatabase& database, std::int32_t itemID);

}  // namespace qv7

// The references that keep a receivables or sales order master from being
// deleted, in the order the list windows' delete rules name them, and the
// delete of a price list with its prices. The checks' tables are opened
// read-only on first use and kept until the object goes (a list window
// keeps one). GUI thread only; the routines also run without windows.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace kestro {
class TKESTRODatabase;
class TKESTROTable;
}  // namespace kestro

namespace qv7 {

class TMasterChecks {
public:
  explicit TMasterChecks(const kestro::TKESTRODatabase& database);
  ~TMasterChecks();
  TMasterChecks(const TMasterChecks&) = delete;
  TMasterChecks& operator=(const TMasterChecks&) = delete;

  // Whether a row of Table ("Customer") holds Id in Field. A field with an
  // index is one lookup; one without is a scan.
  bool Holds(const std::string& table, const std::string& field, std::int32_t id);
  // The reason a tax is in use: customers first (Tax1ID, then Tax2ID), then
  // AR invoices; empty when none. Sales orders do not count: they keep the
  // tax's code and rate of their own.
  std::string TaxInUse(std::int32_t taxID);
  // The first customer naming the price list, as its number, ": " and its
  // name; empty when none.
  std::string CustomerOfPriceList(std::int32_t priceListID);
  // Why a customer may not be deleted, or empty: an AR invoice ("Invoice(s)
  // exist for this customer"), then a sales order ("This customer is on
  // sales order '" + its number + "'."). Shipments and payments do not count.
  std::string CustomerInUse(std::int32_t customerID);
  // Re-reads the tables (before a check when StrictChangeDetection is off).
  void Refresh();

private:
  kestro::TKESTROTable& Open(const std::string& table);

  const kestro::TKESTRODatabase& database_;
  std::map<std::string, std::unique_ptr<kestro::TKESTROTable>> tables_;
};

// Deletes a price list and every price of it in one transaction over
// "Price" and "PriceLst": a failure (a locked price, a full disk) raises and
// leaves both tables as they were. No check is made here; an absent list
// still loses its stray prices.
void DeletePriceList(kestro::TKESTRODatabase& database, std::int32_t priceListID);

}  // namespace qv7

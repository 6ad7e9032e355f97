// The vendor's rules apart from its windows: numbers for a new vendor taken
// from the one-row table VendCtl, the checks that keep a vendor from being
// deleted, the delete of a vendor with its balance row, contacts and vendor
// items in one transaction, the count of its AP invoices that locks its
// currency, and the web page as it is stored. The dialogs call these; tests
// and killed child processes run them without windows. Any thread that owns
// the database's session.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

namespace kestro {
class TKESTRODatabase;
class TKESTROTable;
}  // namespace kestro
namespace plat {
class TDataSet;
class TField;
class Variant;
}  // namespace plat

namespace qv7 {

// How often a new vendor tries to take its numbers from VendCtl before it
// gives up (another workstation holding the table each time).
inline constexpr int kVendorNumberTries = 150;

struct TVendorNumbers {
  std::string VendorNo;  // NextVendorNo as decimal text (1001 when out of 1001..10,000,000)
  std::int32_t VendorID = 0;  // NextVendorID (10000 when 0)
};

// Takes the next vendor number and identifier from VendCtl, each try holding
// the table exclusively; a failed try is retried up to Tries times without
// delay. nullopt when every try failed: the new vendor then has neither and
// must not be stored.
std::optional<TVendorNumbers> TakeVendorNumbers(const kestro::TKESTRODatabase& database,
                                                int tries = kVendorNumberTries);

// Why a vendor may not be deleted, or empty: an AP invoice ("Invoice(s)
// exist for this vendor"), then a purchase order ("This vendor is on
// purchase order '" + its number + "'."). One indexed look-up each, on
// tables opened read-only at the first check and kept open until the
// object goes (the vendors list keeps one).
class TVendorChecks {
public:
  explicit TVendorChecks(const kestro::TKESTRODatabase& database);
  ~TVendorChecks();
  TVendorChecks(const TVendorChecks&) = delete;
  TVendorChecks& operator=(const TVendorChecks&) = delete;

  std::string VendorInUse(std::int32_t vendorID);
  // Re-reads the tables (before a check when StrictChangeDetection is off).
  void Refresh();
  // Opens both tables ahead of the first check.
  void OpenTables();

private:
  bool Holds(std::unique_ptr<kestro::TKESTROTable>& table, const char* name, std::int32_t vendorID);
  const kestro::TKESTRODatabase& database_;
  std::unique_ptr<kestro::TKESTROTable> invoices_, orders_;
};

// The checks once, on tables opened for them.
std::string VendorInUse(const kestro::TKESTRODatabase& database, std::int32_t vendorID);

// The rows of one table that belong to an owner: Table ("VContact") and the
// index fields that start with the owner's identifier ("VendorID;ContactID").
struct TOwnedRows {
  const char* Table;
  const char* IndexFields;
};
// Deletes every row of Tables whose index starts with Id, in one
// transaction over all of them, in the order given: all go or, on any
// failure (raised), none.
void DeleteOwnedRows(kestro::TKESTRODatabase& database, std::int32_t id, std::initializer_list<TOwnedRows> tables);

// Deletes the vendor, its VBalance row, its VContact rows and its VendItem
// rows in one transaction: all go or, on any failure (raised), none. A
// vendor that is not there deletes only what still names it.
void DeleteVendor(kestro::TKESTRODatabase& database, std::int32_t vendorID);

// Counts the rows of Table that hold an identifier in Field, on Table's
// index of the same name as Field (which must exist), with the table kept
// open between counts and re-read before each (an entry dialog keeps one
// for its currency rule).
class TRowCounter {
public:
  TRowCounter(const kestro::TKESTRODatabase& database, std::string table, std::string field);
  ~TRowCounter();
  TRowCounter(const TRowCounter&) = delete;
  TRowCounter& operator=(const TRowCounter&) = delete;
  int Count(std::int32_t id);

private:
  const kestro::TKESTRODatabase& database_;
  std::string table_, field_;
  std::unique_ptr<kestro::TKESTROTable> rows_;
};

// How many rows of Table hold Id in Field, counted on Table's index of the
// same name as Field (which must exist), as "SELECT COUNT(*) FROM " + Table
// + " WHERE " + Field + "=:" + Field would count them.
int CountRowsOf(const kestro::TKESTRODatabase& database, const std::string& table, const std::string& field,
                std::int32_t id);

// The AP invoices of a vendor, posted or not.
int VendorInvoiceCount(const kestro::TKESTRODatabase& database, std::int32_t vendorID);

// The currency rule of vendors and customers: on a row in edit, setting
// Field (its CurrencyID) to a value other than Before, or clearing it, is
// refused with "Currency cannot be changed... \rInvoice(s) already exist"
// while Invoices counts one or more. A row being inserted changes freely.
void GuardCurrencyChange(const plat::TDataSet& row, const plat::TField& field, const plat::Variant& before,
                         const std::function<int()>& invoices);

// The WebPage value of a typed text: a leading "http://" is removed and the
// rest kept whole; anything else is kept as typed. The field's size still
// bounds what is stored.
std::string WebPageToStore(const std::string& typed);

// The address the web button opens: "http://" + the stored page.
std::string WebPageAddress(const std::string& stored);

// Puts the lookup vendor list (opened when closed) on VendorID; false when
// the vendor is not there or there is no lookup module.
bool LocateLookUpVendor(std::int32_t vendorID);

}  // namespace qv7

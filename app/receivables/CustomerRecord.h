// The customer's rules apart from its windows: numbers for a new customer
// taken from the one-row table CustCtl, the delete of a customer with its
// balance row, contacts and ship-to addresses in one transaction, the count
// of its AR invoices that locks its currency, and the web page as it is
// stored. The dialogs call these; tests and killed child processes run them
// without windows. Any thread that owns the database's session.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/ledger/EntrySupport.h"

namespace kestro {
class TKESTRODatabase;
}

namespace qv7 {

// How often a new customer tries to take its numbers from CustCtl before it
// gives up (another workstation holding the table each time).
inline constexpr int kCustomerNumberTries = 150;

// The next customer number (NextCustomerNo as text, 1001 when out of
// 1001..10,000,000) and identifier (NextCustomerID, 10000 when 0); nullopt
// when every try failed: the new customer then has neither.
std::optional<TMasterNumbers> TakeCustomerNumbers(const kestro::TKESTRODatabase& database,
                                                  int tries = kCustomerNumberTries);

// Deletes the customer, its CBalance row, its CContact rows and its Shipto
// rows in one transaction: all go or, on any failure (raised), none. No
// check is made here (TMasterChecks::CustomerInUse).
void DeleteCustomer(kestro::TKESTRODatabase& database, std::int32_t customerID);

// The AR invoices of a customer, entered, printed or posted alike.
int CustomerInvoiceCount(const kestro::TKESTRODatabase& database, std::int32_t customerID);

// The WebPage value of a typed text: a leading "http://" is removed and at
// most the 22 characters after it kept; any other text is kept as typed.
std::string CustomerWebPageToStore(const std::string& typed);

}  // namespace qv7

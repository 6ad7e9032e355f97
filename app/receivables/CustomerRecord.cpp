#include "app/receivables/CustomerRecord.h"

#include "app/payables/VendorRecord.h"
#include "engine/components/KESTRODatabase.h"

namespace qv7 {

std::optional<TMasterNumbers> TakeCustomerNumbers(const kestro::TKESTRODatabase& database, int tries) {
  return TakeMasterNumbers(database, "CustCtl", "NextCustomerNo", "NextCustomerID", tries);
}

void DeleteCustomer(kestro::TKESTRODatabase& database, std::int32_t customerID) {
  DeleteOwnedRows(database, customerID,
                  {{"CBalance", "CustomerID"}, {"CContact", "CustomerID;ContactID"}, {"Shipto", "CustomerID"},
                   {"Customer", "CustomerID"}});
}

int CustomerInvoiceCount(const kestro::TKESTRODatabase& database, std::int32_t customerID) {
  return CountRowsOf(database, "ARInv", "CustomerID", customerID);
}

std::string CustomerWebPageToStore(const std::string& typed) {
  const std::string kept = WebPageToStore(typed);
  // Only the address after a leading prefix is cut to the 22 characters the
  // field kept in earlier editions; a text typed without it is the user's.
  return kept.size() == typed.size() ? typed : kept.substr(0, 22);
}

}  // namespace qv7

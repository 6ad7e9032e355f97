// The customer picker frmCustomerSearch: the search picker over the
// customers, by number (case-sensitive) or name (ignoring case), narrowed
// by customer type, refusing a suspended customer where the caller allows
// none. Shared by the customers list and the customer boxes of the entry
// dialogs; one instance, found by name, made by the first caller. GUI
// thread only.
#pragma once

#include "app/payables/SearchPicker.h"

namespace qv7 {

class TfrmCustomerSearch : public TSearchPicker {
public:
  explicit TfrmCustomerSearch(TfrmQV7& main);
  void PositionOnCustomer(std::int32_t customerID) { PositionOn(customerID); }
  std::int32_t SelectedCustomerID() const { return SelectedID(); }
};

// The one picker, made on first use.
TfrmCustomerSearch& CustomerSearch(TfrmQV7& main);

}  // namespace qv7

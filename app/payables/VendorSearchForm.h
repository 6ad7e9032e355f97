// The vendor picker frmVendorSearch: the search picker over the vendors,
// by number or name, narrowed by vendor type. One instance per company,
// found by name, made by the first caller. GUI thread only.
#pragma once

#include "app/payables/SearchPicker.h"

namespace qv7 {

class TfrmVendorSearch : public TSearchPicker {
public:
  explicit TfrmVendorSearch(TfrmQV7& main);
  void PositionOnVendor(std::int32_t vendorID) { PositionOn(vendorID); }
  std::int32_t SelectedVendorID() const { return SelectedID(); }
};

// The one picker, made on first use.
TfrmVendorSearch& VendorSearch(TfrmQV7& main);

}  // namespace qv7

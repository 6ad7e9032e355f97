// The vendor item picker frmVendorItemSearch: the search picker over the
// vendor items, by the vendor's number or description (both ignoring case),
// narrowed by stock item within the caller's base filter and, when
// RestrictVendorID is above 0, to that vendor. One instance per company,
// found by name, made by the first caller. GUI thread only.
#pragma once

#include "app/payables/SearchPicker.h"

namespace qv7 {

// The filter of base filter Base, vendor Vendor (0: any) and stock item
// Item (nullopt: none chosen); empty means filtering off.
std::string VendorItemFilterText(const std::string& base, std::int32_t vendor, std::optional<std::int32_t> item);

class TfrmVendorItemSearch : public TSearchPicker {
public:
  explicit TfrmVendorItemSearch(TfrmQV7& main);
  void PositionOnVendorItem(std::int32_t vItemID) { PositionOn(vItemID); }
  std::int32_t SelectedVItemID() const { return SelectedID(); }
  void cboTypeChange(std::optional<std::int32_t> itemID) override;
  std::int32_t RestrictVendorID = 0;
};

// The one picker, made on first use.
TfrmVendorItemSearch& VendorItemSearch(TfrmQV7& main);

}  // namespace qv7

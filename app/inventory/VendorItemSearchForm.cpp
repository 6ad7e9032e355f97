/*
 * Configures the shared search picker for vendor items and builds the filter text it runs with. A
 * chosen stock item arrives in cboTypeChange, which joins the caller's base filter,
 * RestrictVendorID and the item into one expression and applies it. The picker is a shared window
 * and RestrictVendorID keeps its last value, so a caller sets it before each use.
 */
#include "app/inventory/VendorItemSearchForm.h"

#include "platform/ui/FormSupport.h"

namespace qv7 {

namespace {

const TPickerKind kVendorItems = {
    .TableName = "VendItem.DAT",
    .SchemaTable = "VendItem",
    .Fields = "VItemID;VItemNo;VItemDescription;VendorID;ItemID;Suspended",
    .KeyField = "VItemID",
    .NumberField = "VItemNo",
    .NumberIndex = "VItemNo1",
    .NumberTitle = "Vendor's Item no.",
    .NameField = "VItemDescription",
    .NameIndex = "VItemDescription1",
    .TypeField = "ItemID",
    .TypeTable = "tblItem",
    .TypeNameField = "ItemDescription",
    .TypeHint = "Item Filter",
    .Suspended = "Vendor Item",
    .NumberBox = "editFindVItemNo",
    .NameBox = "editFindVItemDescription",
    .TypeBox = "cboItem",
    .NumberWidth = 124,
    .NameWidth = 218,
    .TypeBoxWidth = 237,
    .TypeColumnWidth = 218,
    .NameTitle = "Description",
    .NumberIgnoresCase = true,
    .HintAlways = true,
};

}  // namespace

// Base "(Suspended = false)", vendor 7 and item 12 give "(Suspended = false) AND (VendorID = 7)
// AND (ItemID = 12)". The base goes in as it stands, so one with an OR at its top level must bring
// its own brackets. Without a base, vendor 7 alone gives "VendorID = 7".
std::string VendorItemFilterText(const std::string& base, std::int32_t vendor, std::optional<std::int32_t> item) {
  const std::string vendorText = std::to_string(vendor);
  const std::string itemText = item ? std::to_string(*item) : std::string();
  if (!base.empty()) {
    std::string text = base;
    if (vendor > 0)
      text += " AND (VendorID = " + vendorText + ")";
    if (item)
      text += " AND (ItemID = " + itemText + ")";
    return text;
  }
  if (item)
    return vendor > 0 ? "(VendorID = " + vendorText + ") AND (ItemID = " + itemText + ")" : "ItemID = " + itemText;
  return vendor > 0 ? "VendorID = " + vendorText : std::string();
}

TfrmVendorItemSearch::TfrmVendorItemSearch(TfrmQV7& main) : TSearchPicker(main, kVendorItems) {
  setWindowTitle(QStringLiteral("Vendor Items"));
}

void TfrmVendorItemSearch::cboTypeChange(std::optional<std::int32_t> itemID) {
  ApplyFilter(VendorItemFilterText(BaseFilter(), RestrictVendorID, itemID));
}

TfrmVendorItemSearch& VendorItemSearch(TfrmQV7& main) {
  return *plat::FindOrCreateWindow<TfrmVendorItemSearch>("frmVendorItemSearch",
                                                         [&] { return new TfrmVendorItemSearch(main); });
}

}  // namespace qv7

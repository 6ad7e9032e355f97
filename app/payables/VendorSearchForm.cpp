/*
 * Describes the vendor table to the generic search picker and hands out the single picker window;
 * searching, filtering and selection are left to TSearchPicker.
 */
#include "app/payables/VendorSearchForm.h"

#include "platform/ui/FormSupport.h"

namespace qv7 {

namespace {

// The name search uses the index VendorName1, which differs from its field's name, unlike
// VendorNo. TypeField links a vendor to its row in tblVendType, whose TypeName is the text for it.
const TPickerKind kVendorPicker = {
    .TableName = "Vendor.DAT",
    .SchemaTable = "Vendor",
    .Fields = "VendorID;VendorNo;VendorName;VendorTypeID;Suspended",
    .KeyField = "VendorID",
    .NumberField = "VendorNo",
    .NumberIndex = "VendorNo",
    .NumberTitle = "Vendor no.",
    .NameField = "VendorName",
    .NameIndex = "VendorName1",
    .TypeField = "VendorTypeID",
    .TypeTable = "tblVendType",
    .TypeNameField = "TypeName",
    .TypeHint = "Vendor Type Filter",
    .Suspended = "Vendor",
    .NumberBox = "editFindVendorNo",
    .NameBox = "editFindVendorName",
    .TypeBox = "cboVendorType",
    .NumberWidth = 69,
    .NameWidth = 217,
    .TypeBoxWidth = 183,
    .TypeColumnWidth = 164,
};

}  // namespace

TfrmVendorSearch::TfrmVendorSearch(TfrmQV7& main) : TSearchPicker(main, kVendorPicker) {
  setWindowTitle(QStringLiteral("Vendor"));
}

TfrmVendorSearch& VendorSearch(TfrmQV7& main) {
  return *plat::FindOrCreateWindow<TfrmVendorSearch>("frmVendorSearch", [&] { return new TfrmVendorSearch(main); });
}

}  // namespace qv7

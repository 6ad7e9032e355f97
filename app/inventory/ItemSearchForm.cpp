#include "app/inventory/ItemSearchForm.h"

#include "platform/ui/FormSupport.h"

namespace qv7 {

namespace {

const TPickerKind kItems = {
    .TableName = "Item.DAT",
    .SchemaTable = "Item",
    .Fields = "ItemID;ItemNo;ItemDescription;ItemTypeID;Suspended;Material;Manufactured;Purchased;Sold",
    .KeyField = "ItemID",
    .NumberField = "ItemNo",
    .NumberIndex = "ItemNo",
    .NumberTitle = "Item no.",
    .NameField = "ItemDescription",
    .NameIndex = "ItemDescription1",
    .TypeField = "ItemTypeID",
    .TypeTable = "tblItemType",
    .TypeNameField = "TypeName",
    .TypeHint = "Item Type Filter",
    .Suspended = "Item",
    .NumberBox = "editFindItemNo",
    .NameBox = "editFindItemDescription",
    .TypeBox = "cboItemType",
    .NumberWidth = 124,
    .NameWidth = 218,
    .TypeBoxWidth = 183,
    .TypeColumnWidth = 164,
    .NameTitle = "Description",
};

}  // namespace

TfrmItemSearch::TfrmItemSearch(TfrmQV7& main) : TSearchPicker(main, kItems) { setWindowTitle(QStringLiteral("Item")); }

TfrmItemSearch& ItemSearch(TfrmQV7& main) {
  return *plat::FindOrCreateWindow<TfrmItemSearch>("frmItemSearch", [&] { return new TfrmItemSearch(main); });
}

}  // namespace qv7

/*
 * Sets up the shared search picker for the Item table and uses it to serve the Find command of
 * item lists. FindItemInList opens the one picker window over the list's own filter, takes the
 * chosen ItemID and moves the list's cursor to it. Only the identifier passes between them, so
 * picker and list need no common index or cursor.
 */
#include "app/inventory/ItemSearchForm.h"

#include "engine/components/KESTROTable.h"
#include "platform/data/DataSet.h"
#include "platform/data/Field.h"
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

void FindItemInList(TfrmQV7& main, QWidget* list, plat::TDataSet& items, char firstKey) {
  TfrmItemSearch& search = ItemSearch(main);
  {
    // The block ends the hourglass once the picker is prepared, before Pick asks for the choice.
    plat::TCursorGuard hourglass;
    search.ForListFind(list, "Find Item", items.Filter(), items.Filtered(), true, firstKey);
  }
  const std::optional<std::int32_t> chosen = search.Pick();
  if (!chosen || *chosen == 0)
    return;
  // The text comes from the picker's table, since the list has no such row to read: '1001: Bolt'
  // not found in list.
  if (!items.Locate("ItemID", plat::Variant(*chosen), {}))
    throw plat::Exception("'" + search.Table().FieldByName("ItemNo")->AsString() + ": " +
                          search.Table().FieldByName("ItemDescription")->AsString() + "'" + " not found in list");
}

}  // namespace qv7

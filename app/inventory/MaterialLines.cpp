/*
 * Checks material and resource lines and ties a grid's item columns to the item picker. The wired
 * handlers turn clicks and keys into calls of the caller's pick function, while PickMaterial shows
 * the picker and writes the chosen item into the line. The checks store nothing; they stop at the
 * first failing test, raising an exception through Refuse with the grid already on the column to
 * correct.
 */
#include "app/inventory/MaterialLines.h"

#include <string>

#include "app/inventory/ItemSearchForm.h"
#include "app/ledger/PickerSupport.h"
#include "platform/data/DataSet.h"
#include "platform/data/Field.h"
#include "platform/data/StandardFields.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/Messages.h"

namespace qv7 {

namespace {

constexpr const char* kUndo = "...\rMake changes or press Esc to undo";

// The column is selected before the throw, since nothing after the throw runs.
[[noreturn]] void Refuse(plat::TDBGrid& grid, int column, const std::string& message) {
  grid.SetSelectedIndex(column);
  throw plat::Exception(message + kUndo);
}

}  // namespace

void AddLookupField(plat::TDataSet& lines, const char* name, plat::TDataSet* table, const char* keyField,
                    const char* key, const char* result, int size) {
  auto* field = lines.AddField<plat::TStringField>(name, plat::fkLookup, size);
  field->SetLookupDataSet(table);
  field->SetKeyFields(keyField);
  field->SetLookupKeyFields(key);
  field->SetLookupResultField(result);
}

// The column numbers are fixed: 0 for the item, 2 for the quantity, 3 for the waste. A line that
// passes leaves items open on its material.
void CheckMaterialLine(plat::TDataSet& line, plat::TDBGrid& grid, plat::TDataSet& items, const char* quantityField) {
  const plat::TField* material = line.FieldByName("MaterialItemID");
  if (material->IsNull())
    Refuse(grid, 0, "Field 'Item no.' must have a value");
  if (!items.Active())
    items.Open();
  // A miss may only mean that items was read before this item was added, so a refresh and a second
  // search decide. An item found at once costs no refresh.
  if (!items.Locate("ItemID", material->AsVariant(), 0)) {
    items.Refresh();
    if (!items.Locate("ItemID", material->AsVariant(), 0))
      Refuse(grid, 0, "Item not found");
  }
  if (line.FieldByName(quantityField)->IsNull())
    Refuse(grid, 2, "Field 'Quantity' must have a value");
  const plat::TField* waste = line.FindField("WastePC");  // a receipt's lines have none
  // Both limits pass: 0 and 50 are accepted, -1 and 50.5 refused.
  if (waste && !waste->IsNull() && (waste->AsFloat() < 0 || waste->AsFloat() > 50))
    Refuse(grid, 3, "Field 'Waste %' must not be less than zero or greater than 50");
}

// Hours come first here, in column 1, then the resource in column 2. A line that passes leaves
// resources on its resource.
void CheckResourceLine(plat::TDataSet& line, plat::TDBGrid& grid, plat::TDataSet& resources, const char* hoursField) {
  if (line.FieldByName(hoursField)->IsNull())
    Refuse(grid, 1, "Field 'Hours' must have a value");
  const plat::TField* resource = line.FieldByName("ResourceID");
  if (resource->IsNull())
    Refuse(grid, 2, "Field 'Resource' must have a value");
  if (!resources.Active())
    resources.Open();
  if (!resources.Locate("ResourceID", resource->AsVariant(), 0)) {
    resources.Refresh();
    if (!resources.Locate("ResourceID", resource->AsVariant(), 0))
      Refuse(grid, 2, "Resource not found");
  }
}

void WireMaterialColumns(plat::TDBGrid& grid, const std::function<plat::TDataSet&()>& lines,
                         const std::function<void(bool byNumber, char firstKey)>& pick, int firstColumn,
                         const char* itemField) {
  auto itemColumn = [firstColumn](const plat::TDBGrid& at) {
    return at.SelectedIndex() == firstColumn || at.SelectedIndex() == firstColumn + 1;
  };
  for (int column = firstColumn; column < firstColumn + 2; ++column)
    grid.Column(column).SetButtonStyle(plat::cbsEllipsis);
  grid.OnEditButtonClick = [pick, firstColumn](plat::TDBGrid& at) { pick(at.SelectedIndex() == firstColumn, 0); };
  grid.OnDblClick = [pick, itemColumn, firstColumn](plat::TDBGrid& at) {
    if (itemColumn(at))
      plat::Guard([&] { pick(at.SelectedIndex() == firstColumn, 0); });
  };
  // A click in the body, clear of the indicator and the scroll bar, picks too.
  grid.OnMouseUp = [pick, itemColumn, firstColumn](plat::TDBGrid& at, Qt::MouseButton button, Qt::KeyboardModifiers,
                                                  const QPoint& pos) {
    // In a grid 300 wide, x from 13 to 278 passes. The item column is judged by the selected cell,
    // not by the mouse position.
    if (button != Qt::LeftButton || !itemColumn(at) || pos.x() <= 12 || pos.x() >= at.width() - 21 ||
        pos.y() <= at.CellRect(firstColumn, -1).bottom())
      return;
    plat::Guard([&] { pick(at.SelectedIndex() == firstColumn, 0); });
  };
  grid.OnKeyPress = [pick, itemColumn, firstColumn](plat::TDBGrid& at, char& key) {
    if (!itemColumn(at))
      return;
    // The character is kept because key is cleared before pick receives it. The casts let
    // characters above 127 count as typed where char is signed. Esc, Tab and Backspace lie below
    // 32 and pass on to the grid.
    const char typed = key;
    if (typed == '\n' || static_cast<unsigned char>(typed) > 31)
      key = 0;
    if (static_cast<unsigned char>(typed) > 31)
      plat::Guard([&] { pick(at.SelectedIndex() == firstColumn, typed); });
  };
  grid.OnKeyDown = [lines, itemColumn, itemField](plat::TDBGrid& at, int& key, Qt::KeyboardModifiers modifiers) {
    if (!itemColumn(at))
      return;
    // A line feed would otherwise reach the ellipsis and open the picker.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && (modifiers & Qt::ControlModifier)) {
      key = 0;
      return;
    }
    if (key != Qt::Key_Delete)
      return;
    key = 0;
    plat::Guard([&] {
      // The dataset is asked for at the key press, not when the grid is wired, so the caller may
      // return a different one later.
      plat::TDataSet& rows = lines();
      if (rows.IsEmpty())
        return;
      if (!InEdit(rows))
        rows.Edit();
      rows.FieldByName(itemField)->Clear();
    });
  };
}

void PickMaterial(TfrmQV7& main, QWidget* caller, plat::TDBGrid& grid, plat::TDataSet& lines, const char* baseFilter,
                  bool byNumber, char firstKey, const char* caption, const char* itemField) {
  const std::int32_t current = lines.IsEmpty() ? 0 : lines.FieldByName(itemField)->AsInteger();
  TfrmItemSearch& picker = ItemSearch(main);
  picker.ForEntryBox(caller, &grid, caption, byNumber, true, current, firstKey);
  picker.SetBaseFilter(baseFilter);
  picker.PositionOnItem(current);
  PlaceUnderCurrentCell(&picker, grid);
  if (const std::optional<std::int32_t> chosen = picker.Pick()) {
    // Reached only with a choice, so a cancelled picker leaves the lines untouched. A line already
    // being edited is not put into edit again.
    if (!InEdit(lines))
      lines.IsEmpty() ? lines.Append() : lines.Edit();
    lines.FieldByName(itemField)->SetAsInteger(*chosen);
  }
}

}  // namespace qv7

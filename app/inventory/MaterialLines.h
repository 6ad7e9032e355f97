// What the windows with material and resource lines share (the item
// dialog's bill and resource list, the manufacturing order's lines): lookup
// fields on the lines, the checks of a line before it is stored, and the
// number and description columns that open the material picker. GUI thread
// only.
#pragma once

#include <functional>

class QWidget;

namespace plat {
class TDataSet;
class TDBGrid;
}  // namespace plat

namespace qv7 {

class TfrmQV7;

// A lookup field Name of Lines showing Result of Table's row whose Key
// equals Lines' KeyField.
void AddLookupField(plat::TDataSet& lines, const char* name, plat::TDataSet* table, const char* keyField,
                    const char* key, const char* result, int size);

// The checks of a material line before it is stored, in order: a material,
// one that Items holds (looked for again after a refresh), a quantity in
// QuantityField ("UtopianQty", "QtyOrdered"; any sign), a waste percent
// from 0 to 50 (empty or no such field passes). Raises the failing check's message with
// "...\rMake changes or press Esc to undo", the grid on its column.
void CheckMaterialLine(plat::TDataSet& line, plat::TDBGrid& grid, plat::TDataSet& items, const char* quantityField);

// The checks of a resource line: hours in HoursField ("Hours",
// "HoursOrdered"), a resource, one that Resources holds (looked for again
// after a refresh); raised as CheckMaterialLine does.
void CheckResourceLine(plat::TDataSet& line, plat::TDBGrid& grid, plat::TDataSet& resources, const char* hoursField);

// The number and description columns (FirstColumn and the next) of Grid:
// ellipsis buttons; the button, a double click, a left click released in
// the body (beyond 12 pixels from the left, 21 from the right, below the
// titles) or a typed character (handed on as the first key) runs
// Pick(byNumber, firstKey); a line feed is
// ignored there; Delete clears the current line's item (ItemField of
// Lines, put into edit).
void WireMaterialColumns(plat::TDBGrid& grid, const std::function<plat::TDataSet&()>& lines,
                         const std::function<void(bool byNumber, char firstKey)>& pick, int firstColumn = 0,
                         const char* itemField = "MaterialItemID");

// The item picker (captioned Caption, BaseFilter) under the grid's
// current cell, on Lines' current item; OK puts the line into edit (a new
// one on an empty grid) and sets its ItemField.
void PickMaterial(TfrmQV7& main, QWidget* caller, plat::TDBGrid& grid, plat::TDataSet& lines, const char* baseFilter,
                  bool byNumber, char firstKey, const char* caption = "Material Item",
                  const char* itemField = "MaterialItemID");

}  // namespace qv7

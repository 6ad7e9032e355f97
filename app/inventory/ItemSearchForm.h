// The item picker frmItemSearch: the search picker over the items, by
// number (as typed) or description (ignoring case), narrowed by item type
// within the caller's base filter; any item may be chosen, suspended or not.
// One instance per company, found by name, made by the first caller. GUI
// thread only.
#pragma once

#include "app/payables/SearchPicker.h"

namespace plat {
class TDataSet;
}

namespace qv7 {

class TfrmItemSearch : public TSearchPicker {
public:
  explicit TfrmItemSearch(TfrmQV7& main);
  void PositionOnItem(std::int32_t itemID) { PositionOn(itemID); }
  std::int32_t SelectedItemID() const { return SelectedID(); }
};

// The one picker, made on first use.
TfrmItemSearch& ItemSearch(TfrmQV7& main);

// Find in a list of items (the items and prices windows): the picker
// captioned "Find Item" over the list's filter, by description, FirstKey
// replayed; the chosen item located in Items, or "'" + number + ": " +
// description + "' not found in list" raised when the list lacks it.
void FindItemInList(TfrmQV7& main, QWidget* list, plat::TDataSet& items, char firstKey);

}  // namespace qv7

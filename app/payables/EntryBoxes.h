// The boxes the master entry dialogs (vendor, customer, ship-to) lay out in
// grid layouts: a labelled data-aware edit, a "..." button, a lookup box,
// and the address block that vendors and customers share (number, name,
// address lines, phone with dial button, fax, contact, e-mail with mail
// button, web page with browse button, "Suspended"). GUI thread only.
#pragma once

#include <functional>

class QAction;
class QGridLayout;
class QTabWidget;
class QPushButton;
class QWidget;

namespace plat {
class TDBEdit;
class TDBLookupComboBox;
class TDBMemo;
class TDataSource;
}  // namespace plat

namespace qv7 {

// An edit named "edit" + Field at Row, Column (its label, when given, just
// left of it).
plat::TDBEdit* AddFieldBox(QGridLayout* layout, plat::TDataSource* source, const char* label, const char* field,
                           int row, int column = 1, int span = 1);
// A "..." button named Name running Click, guarded.
QPushButton* AddDotsButton(QGridLayout* layout, const char* name, int row, int column, std::function<void()> click);
// A lookup box on Key of Source, listing Shown of List by ListKey (Key
// when not given).
plat::TDBLookupComboBox* AddLookupBox(QGridLayout* layout, plat::TDataSource* source, const char* label,
                                      const char* name, plat::TDataSource* list, const char* key, const char* shown,
                                      int row, const char* listKey = nullptr);

struct TAddressButtons {
  QPushButton *Dial = nullptr, *Mail = nullptr, *WebPage = nullptr;
};
// The address block from row 0 of Layout: NumberLabel ("Vendor no.:") on
// NumberField with "Suspended" beside it, then "Name:" on NameField and the
// rest on the fields of the same names in both tables.
TAddressButtons AddAddressBoxes(QGridLayout* layout, plat::TDataSource* source, const char* numberLabel,
                                const char* numberField, const char* nameField);

// The "Notes" page: a memo on Field with word wrap and the pop-up item
// "Word Wrap" that toggles it (a vertical scroll bar with wrap, both
// without).
struct TNotesPage {
  plat::TDBMemo* Memo = nullptr;
  QAction* WordWrap = nullptr;
};
TNotesPage AddNotesPage(QTabWidget* pages, plat::TDataSource* source, const char* field);
// The pop-up item's handler: toggles the wrap.
void ToggleWordWrap(const TNotesPage& notes);

}  // namespace qv7

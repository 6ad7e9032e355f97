// The item and warehouse boxes the inventory inquiries' filter dialogs
// share: "Item no.:" (editItem) with "Description:" (cboItem, the lookup
// items by description) kept in step, and "Warehouse:" (cboWarehouse, the
// lookup warehouses by name). GUI thread only.
#pragma once

#include <QObject>
#include <cstdint>

class QComboBox;
class QDialog;
class QEvent;
class QGridLayout;
class QLineEdit;

namespace qv7 {

struct TItemBoxes {
  QLineEdit* Edit = nullptr;  // editItem
  QComboBox* Box = nullptr;   // cboItem
  // The chosen item, 0 when none.
  std::int32_t ItemID() const;
  // Chooses the item (0: none) and writes its number into the text box.
  void SetItemID(std::int32_t itemID) const;
  // The text box left with text: the item of that number chosen; none
  // focuses the box, selects its text, clears the choice and raises
  // "Item no. '" + text + "' not found".
  void CheckTyped() const;
  // The dialog's event filter: Delete in the description box clears both;
  // leaving the text box (unless for Cancel or Reset) checks it, the
  // message shown. True when the event was taken.
  bool Filter(QObject* watched, QEvent* event) const;
};

// The two rows of the item boxes from Row of Fields, Dialog filtering their
// events (its eventFilter calls TItemBoxes::Filter).
TItemBoxes AddItemBoxes(QDialog* dialog, QGridLayout* fields, int row);
// Typing a number chooses its item in the description box; choosing there
// writes the number (AddItemBoxes does this itself).
void KeepItemBoxesInStep(QDialog* dialog, const TItemBoxes& boxes);
// The row of the warehouse box; Delete clears it.
QComboBox* AddWarehouseBox(QDialog* dialog, QGridLayout* fields, int row);
// The row of the item type box; Delete clears it.
QComboBox* AddItemTypeBox(QDialog* dialog, QGridLayout* fields, int row);
// The chosen key of a box filled by FillKeyedBox, 0 when none; choosing one.
std::int32_t KeyOfBox(const QComboBox* box);
void ChooseKeyInBox(QComboBox* box, std::int32_t id);

}  // namespace qv7

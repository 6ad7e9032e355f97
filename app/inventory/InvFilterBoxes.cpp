/*
 * Builds the lookup boxes of the filter dialogs and ties an item's number to its description.
 * Combo box entries carry their key as data, and 0 stands for no choice. Typed text goes through
 * LookUpItem to a key and on to the combo box, while a choice there runs back through SetItemID to
 * the text. The dialog must forward its events to Filter, or Delete and the check on leaving do
 * nothing. The lookup tables are shared through dmLookUps, which may be null.
 */
#include "app/inventory/InvFilterBoxes.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include "app/shell/main/LookUpsData.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DatabaseError.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

namespace {

// The lookup items, read again once when Key is missing (an item added
// since).
plat::Variant LookUpItem(const char* key, const plat::Variant& value, const char* result) {
  if (!dmLookUps)
    return {};
  kestro::TKESTROTable& items = *dmLookUps->tblItem;
  if (!items.Active())
    items.Open();
  plat::Variant found = items.Lookup(key, value, result);
  // A value that matches nothing costs one refresh and two lookups; a hit on the first try skips
  // the refresh.
  if (found.IsNullOrEmpty()) {
    items.Refresh();
    found = items.Lookup(key, value, result);
  }
  return found;
}

QComboBox* AddFilterKeyBox(QDialog* dialog, QGridLayout* fields, int row, const char* label, const char* name,
                           kestro::TKESTROTable* table, const char* key, const char* shown) {
  fields->addWidget(new QLabel(QString::fromLatin1(label), dialog), row, 0);
  auto* box = new QComboBox(dialog);
  box->setObjectName(QString::fromLatin1(name));
  box->installEventFilter(dialog);
  fields->addWidget(box, row, 1, 1, 3);
  if (table) {
    if (!table->Active())
      table->Open();
    FillKeyedBox(box, table, key, shown);
  }
  // Qt makes the first entry current when an empty combo box is filled, so without this the first
  // item or warehouse would look chosen.
  box->setCurrentIndex(-1);
  return box;
}

}  // namespace

std::int32_t KeyOfBox(const QComboBox* box) {
  const QVariant data = box->currentData();
  return data.isValid() ? data.toInt() : 0;
}

// findData gives -1 for a key the box does not hold, so an unknown id clears the choice just as 0
// does.
void ChooseKeyInBox(QComboBox* box, std::int32_t id) { box->setCurrentIndex(id == 0 ? -1 : box->findData(id)); }

std::int32_t TItemBoxes::ItemID() const { return KeyOfBox(Box); }

void TItemBoxes::SetItemID(std::int32_t itemID) const {
  // The box may have been filled before this item was added, so it is reread and refilled, but
  // only when the id is absent.
  if (itemID != 0 && Box->findData(itemID) < 0 && dmLookUps) {
    dmLookUps->tblItem->Refresh();
    FillKeyedBox(Box, dmLookUps->tblItem, "ItemID", "ItemDescription");
  }
  ChooseKeyInBox(Box, itemID);
  const plat::Variant number = itemID != 0 ? LookUpItem("ItemID", plat::Variant(itemID), "ItemNo") : plat::Variant();
  Edit->setText(number.IsNullOrEmpty() ? QString() : plat::ToQString(number.AsString()));
}

void TItemBoxes::CheckTyped() const {
  const std::string text = plat::FromQString(Edit->text());
  if (text.empty())
    return;
  const plat::Variant id = LookUpItem("ItemNo", plat::Variant(text), "ItemID");
  if (id.IsNullOrEmpty()) {
    Box->setCurrentIndex(-1);
    Edit->setFocus();
    Edit->selectAll();
    throw plat::Exception("Item no. '" + text + "' not found");
  }
  ChooseKeyInBox(Box, id.AsInteger());
}

bool TItemBoxes::Filter(QObject* watched, QEvent* event) const {
  if (event->type() == QEvent::KeyPress && watched == Box && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
    SetItemID(0);
    return true;
  }
  if (event->type() == QEvent::FocusOut && watched == Edit) {
    const QWidget* next = QApplication::focusWidget();
    // Focus has already moved when this event arrives, so the next widget is known. The buttons
    // are matched by object name, and with no focus widget the check runs.
    const bool leaving = next && (next->objectName() == QLatin1String("btnCancel") ||
                                  next->objectName() == QLatin1String("btnReset"));
    if (!leaving)
      plat::Guard([&] { CheckTyped(); });
  }
  return false;
}

TItemBoxes AddItemBoxes(QDialog* dialog, QGridLayout* fields, int row) {
  TItemBoxes boxes;
  fields->addWidget(new QLabel(QStringLiteral("Item no.:"), dialog), row, 0);
  boxes.Edit = new QLineEdit(dialog);
  boxes.Edit->setObjectName(QStringLiteral("editItem"));
  boxes.Edit->setMaxLength(20);
  boxes.Edit->installEventFilter(dialog);
  fields->addWidget(boxes.Edit, row, 1);
  boxes.Box = AddFilterKeyBox(dialog, fields, row + 1, "Description:", "cboItem", dmLookUps ? dmLookUps->tblItem : nullptr,
                              "ItemID", "ItemDescription");
  KeepItemBoxesInStep(dialog, boxes);
  return boxes;
}

// activated and textEdited fire for user input only, so the setText and setCurrentIndex calls made
// in answer do not set each other off. The lambdas copy the two pointers, so the caller's struct
// need not outlive this call.
void KeepItemBoxesInStep(QDialog* dialog, const TItemBoxes& boxes) {
  QObject::connect(boxes.Box, &QComboBox::activated, dialog, [boxes] { boxes.SetItemID(boxes.ItemID()); });
  QObject::connect(boxes.Edit, &QLineEdit::textEdited, dialog, [boxes](const QString& text) {
    // Each key looks the typed number up; the description box follows.
    const plat::Variant id =
        text.isEmpty() ? plat::Variant() : LookUpItem("ItemNo", plat::Variant(plat::FromQString(text)), "ItemID");
    ChooseKeyInBox(boxes.Box, id.IsNullOrEmpty() ? 0 : id.AsInteger());
  });
}

// TItemBoxes::Filter ignores this box, so the dialog's own eventFilter has to clear it on Delete.
QComboBox* AddWarehouseBox(QDialog* dialog, QGridLayout* fields, int row) {
  QComboBox* box = AddFilterKeyBox(dialog, fields, row, "Warehouse:", "cboWarehouse",
                                   dmLookUps ? dmLookUps->tblWarehse : nullptr, "WarehouseID", "WarehouseName");
  return box;
}

QComboBox* AddItemTypeBox(QDialog* dialog, QGridLayout* fields, int row) {
  return AddFilterKeyBox(dialog, fields, row, "Item Type:", "cboItemType", dmLookUps ? dmLookUps->tblItemType : nullptr,
                         "ItemTypeID", "TypeName");
}

}  // namespace qv7

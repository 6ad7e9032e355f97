/*
 * Turns a choice of item type and suspended state into filter text and applies it to a list window
 * found by name. Each showing refills the type box and then remembers the choice, so that Cancel
 * can put it back. OK builds the text, sets it on the window's tblItem, sets the tick of its
 * filter command and calls its FormShow. The dialog keeps only the window's name, so the window is
 * looked up anew at every OK.
 */
#include "app/inventory/ItemsFilterForm.h"

#include <QAction>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/shell/main/LookUpsData.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/Field.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

// Type 3 with No gives (ItemTypeID = 3) AND (Suspended = false); no type with Yes gives (Suspended
// = true) without the AND; no type with All gives an empty text.
std::string ItemsFilterText(std::optional<std::int32_t> itemTypeID, TSuspendedChoice suspended) {
  std::string text;
  if (itemTypeID)
    text = "(ItemTypeID = " + std::to_string(*itemTypeID) + ")";
  if (suspended != TSuspendedChoice::All)
    text += std::string(text.empty() ? "" : " AND ") +
            (suspended == TSuspendedChoice::Yes ? "(Suspended = true)" : "(Suspended = false)");
  return text;
}

TfrmItemsFilter::TfrmItemsFilter(const char* list, const char* caption) : list_(list) {
  setWindowTitle(QString::fromLatin1(caption));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  cboItemType_ = new QComboBox(this);
  cboItemType_->setObjectName(QStringLiteral("cboItemType"));
  // Lets eventFilter see the box's keys first, so that Delete can clear it.
  cboItemType_->installEventFilter(this);
  form->addRow(QStringLiteral("Type:"), cboItemType_);
  layout->addLayout(form);
  auto* group = new QGroupBox(QStringLiteral("Suspended"), this);
  auto* radios = new QHBoxLayout(group);
  const char* captions[] = {"Yes", "No", "All"};
  // The order Yes, No, All matters: Suspended reads the buttons by position, and SetChoice and
  // btnCancelClick use the enum's value as the index.
  for (int i = 0; i < 3; ++i)
    radios->addWidget(suspended_[i] = new QRadioButton(QString::fromLatin1(captions[i]), group));
  suspended_[2]->setChecked(true);
  layout->addWidget(group);
  auto* bar = new QHBoxLayout;
  for (auto [name, caption, run] :
       {std::tuple<const char*, const char*, std::function<void()>>{"btnReset", "&Reset", [this] { btnResetClick(); }},
        {"btnOK", "OK", [this] { btnOKClick(); }},
        {"btnCancel", "Cancel", [this] { btnCancelClick(); }}}) {
    auto* pressed = new QPushButton(QString::fromLatin1(caption), this);
    pressed->setObjectName(QString::fromLatin1(name));
    pressed->setDefault(std::string(name) == "btnOK");
    // The lambda keeps its own copy of run, since the loop's tuple is gone by the time the button
    // is clicked.
    connect(pressed, &QPushButton::clicked, this, [run = run] { plat::Guard(run); });
    bar->addWidget(pressed);
  }
  layout->addLayout(bar);
  Fill();
  plat::PrepareWindow(this, 1.0);
}

// Keeps the chosen type by its identifier and not by its position, because added or renamed types
// shift the rows. If the chosen type is gone, findData answers -1 and no type is selected.
void TfrmItemsFilter::Fill() {
  if (!dmLookUps)
    return;
  const QVariant chosen = cboItemType_->currentData();
  cboItemType_->clear();
  kestro::TKESTROTable& types = *dmLookUps->tblItemType;
  if (!types.Active())
    types.Open();
  else
    types.Refresh();
  for (types.First(); !types.Eof(); types.Next())
    cboItemType_->addItem(plat::ToQString(types.FieldByName("TypeName")->AsString()),
                          types.FieldByName("ItemTypeID")->AsInteger());
  cboItemType_->setCurrentIndex(chosen.isValid() ? cboItemType_->findData(chosen) : -1);
}

TSuspendedChoice TfrmItemsFilter::Suspended() const {
  return suspended_[0]->isChecked()   ? TSuspendedChoice::Yes
         : suspended_[1]->isChecked() ? TSuspendedChoice::No
                                      : TSuspendedChoice::All;
}

// Fill runs first so that a type added since the last fill can be found.
void TfrmItemsFilter::SetChoice(std::optional<std::int32_t> itemTypeID, TSuspendedChoice suspended) {
  Fill();
  cboItemType_->setCurrentIndex(itemTypeID ? cboItemType_->findData(*itemTypeID) : -1);
  suspended_[static_cast<int>(suspended)]->setChecked(true);
}

std::string TfrmItemsFilter::FilterText() const {
  const int index = cboItemType_->currentIndex();
  return ItemsFilterText(index < 0 ? std::nullopt : std::optional<std::int32_t>(cboItemType_->itemData(index).toInt()),
                         Suspended());
}

void TfrmItemsFilter::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  Fill();
  // Saved after Fill: it is a position, and a refill afterwards could put another type there.
  savedType_ = cboItemType_->currentIndex();
  savedSuspended_ = Suspended();
}

// Also works on a hidden dialog, whose focus is then left alone.
void TfrmItemsFilter::btnResetClick() {
  cboItemType_->setCurrentIndex(-1);
  suspended_[2]->setChecked(true);
  if (cboItemType_->isVisible())
    cboItemType_->setFocus();
}

// An empty text both clears the tick and turns filtering off. FormShow comes last so that it meets
// the new filter already in place. When no such list window exists, nothing is applied and the
// dialog still closes.
void TfrmItemsFilter::btnOKClick() {
  const std::string text = FilterText();
  QWidget* list = plat::FindWindow(list_);
  if (auto* module = dynamic_cast<TModuleWindow*>(list)) {
    if (auto* filter = list->findChild<QAction*>(QStringLiteral("mnuFilter")))
      filter->setChecked(!text.empty());
    if (plat::TDataSet* items = module->DataSetNamed("tblItem")) {
      items->SetFilter(text);
      items->SetFiltered(!text.empty());
    }
    module->FormShow();
  }
  cboItemType_->setFocus();
  accept();
}

// Only the controls need restoring, because the list's filter is not changed before OK.
void TfrmItemsFilter::btnCancelClick() {
  cboItemType_->setCurrentIndex(savedType_);
  suspended_[static_cast<int>(savedSuspended_)]->setChecked(true);
  reject();
}

// Returning true keeps the Delete key from reaching the box itself; other events take their usual
// way.
bool TfrmItemsFilter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
    cboItemType_->setCurrentIndex(-1);
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace qv7

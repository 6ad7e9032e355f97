/*
 * Turns the choices in a list's filter dialog into a filter expression and hands it to the open
 * list window. A constant description names the boxes, lookup tables and fields, so one dialog
 * class can serve more than one list. The constructor builds the boxes and fills them; each show
 * refills them and then saves the choice, which Cancel restores. OK builds the text with
 * ListFilterText and sets it on the list's data set, while Reset only empties the controls.
 */
#include "app/payables/VendorsFilterForm.h"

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
#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

namespace {

// Boxes sets both the order of the clauses and the index used by Selected, SetChoice and
// cboVendorType; Shown only orders the rows on screen. Here {1, 0} puts Currency above Type while
// the type clause still comes first in the text. The dialog keeps a reference to this object, so
// it must outlive the dialog.
const TListFilterKind kVendorsFilter = {
    .Caption = "Vendors Filter",
    .List = "frmVendors",
    .ListTable = "tblVendor",
    .Boxes = {{"Type:", "cboVendorType", "tblVendType", "VendorTypeID", "TypeName"},
              {"Currency:", "cboCurrency", "tblCurrency", "CurrencyID", "CurrencyName"}},
    .Shown = {1, 0},
    .NotSuspended = "(Suspended <> true)",
};

}  // namespace

// Ids pair with Boxes by position, and an empty id adds no clause. Type 3, no currency and No give
// "(VendorTypeID = 3) AND (Suspended <> true)"; no ids with All gives an empty string.
std::string ListFilterText(const TListFilterKind& kind, const std::vector<std::optional<std::int32_t>>& ids,
                           TSuspendedChoice suspended) {
  std::string text;
  auto add = [&](const std::string& term) { text += (text.empty() ? "" : " AND ") + term; };
  for (std::size_t i = 0; i < kind.Boxes.size() && i < ids.size(); ++i)
    if (ids[i]) {
      std::string term = "(";
      term += kind.Boxes[i].Key;
      term += " = ";
      term += std::to_string(*ids[i]);
      term += ")";
      add(term);
    }
  if (suspended == TSuspendedChoice::Yes)
    add("(Suspended = true)");
  else if (suspended == TSuspendedChoice::No)
    add(kind.NotSuspended);
  return text;
}

std::string VendorsFilterText(std::optional<std::int32_t> vendorTypeID, std::optional<std::int32_t> currencyID,
                              TSuspendedChoice suspended) {
  return ListFilterText(kVendorsFilter, {vendorTypeID, currencyID}, suspended);
}

TfrmVendorsFilter::TfrmVendorsFilter() : TListFilter(kVendorsFilter) {}

TListFilter::TListFilter(const TListFilterKind& kind) : kind_(kind) {
  setWindowTitle(QString::fromLatin1(kind_.Caption));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  for (const TFilterBox& box : kind_.Boxes) {
    auto* combo = new QComboBox(this);
    combo->setObjectName(QString::fromLatin1(box.Name));
    combo->installEventFilter(this);
    boxes_.push_back(combo);
  }
  // boxes_ is already complete in the order of Boxes, so Shown can pick rows by index.
  for (std::size_t shown : kind_.Shown)
    form->addRow(QString::fromLatin1(kind_.Boxes[shown].Label), boxes_[shown]);
  layout->addLayout(form);
  auto* group = new QGroupBox(QStringLiteral("Suspended"), this);
  auto* radios = new QHBoxLayout(group);
  // The order must match TSuspendedChoice, because Restore and SetChoice use the enum value as the
  // index into suspended_.
  const char* captions[] = {"Yes", "No", "All"};
  for (int i = 0; i < 3; ++i) {
    suspended_[i] = new QRadioButton(QString::fromLatin1(captions[i]), group);
    radios->addWidget(suspended_[i]);
  }
  suspended_[2]->setChecked(true);
  layout->addWidget(group);
  auto* bar = new QHBoxLayout;
  auto* reset = new QPushButton(QStringLiteral("&Reset"), this);
  reset->setObjectName(QStringLiteral("btnReset"));
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("btnOK"));
  ok->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("btnCancel"));
  bar->addWidget(reset);
  bar->addStretch();
  bar->addWidget(ok);
  bar->addWidget(cancel);
  layout->addLayout(bar);
  connect(reset, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnResetClick(); }); });
  connect(ok, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnOKClick(); }); });
  connect(cancel, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnCancelClick(); }); });
  Fill();
  plat::PrepareWindow(this, 1.0);
}

QComboBox* TListFilter::First() const { return boxes_.front(); }

// Reloads each box from its lookup table and keeps the chosen identifier, not the row position,
// since rows may have been added or removed. An identifier that is gone gives findData -1, which
// leaves the box empty.
void TListFilter::Fill() {
  if (!dmLookUps)
    return;
  for (std::size_t i = 0; i < boxes_.size(); ++i) {
    QComboBox* box = boxes_[i];
    const TFilterBox& kind = kind_.Boxes[i];
    kestro::TKESTROTable* table = dmLookUps->Table(kind.Table);
    if (!table)
      continue;
    const QVariant chosen = box->currentData();
    box->clear();
    if (!table->Active())
      table->Open();
    else
      table->Refresh();
    for (table->First(); !table->Eof(); table->Next())
      box->addItem(plat::ToQString(table->FieldByName(kind.Shown)->AsString()),
                   table->FieldByName(kind.Key)->AsInteger());
    box->setCurrentIndex(chosen.isValid() ? box->findData(chosen) : -1);
  }
}

TListFilter::TChoice TListFilter::Current() const {
  TChoice choice;
  for (const QComboBox* box : boxes_)
    choice.Boxes.push_back(box->currentIndex());
  choice.Suspended = suspended_[0]->isChecked()   ? TSuspendedChoice::Yes
                     : suspended_[1]->isChecked() ? TSuspendedChoice::No
                                                  : TSuspendedChoice::All;
  return choice;
}

void TListFilter::Restore(const TChoice& choice) {
  for (std::size_t i = 0; i < boxes_.size() && i < choice.Boxes.size(); ++i)
    boxes_[i]->setCurrentIndex(choice.Boxes[i]);
  suspended_[static_cast<int>(choice.Suspended)]->setChecked(true);
}

// Fills first so that findData can see current rows; an unknown or absent identifier empties its
// box.
void TListFilter::SetChoice(const std::vector<std::optional<std::int32_t>>& ids, TSuspendedChoice suspended) {
  Fill();
  for (std::size_t i = 0; i < boxes_.size(); ++i) {
    const std::optional<std::int32_t> id = i < ids.size() ? ids[i] : std::nullopt;
    boxes_[i]->setCurrentIndex(id ? boxes_[i]->findData(*id) : -1);
  }
  suspended_[static_cast<int>(suspended)]->setChecked(true);
}

std::optional<std::int32_t> TListFilter::Selected(std::size_t box) const {
  const QComboBox* combo = boxes_.at(box);
  return combo->currentIndex() < 0 ? std::nullopt : std::optional<std::int32_t>(combo->currentData().toInt());
}

std::string TListFilter::FilterText() const {
  std::vector<std::optional<std::int32_t>> ids;
  for (std::size_t i = 0; i < boxes_.size(); ++i)
    ids.push_back(Selected(i));
  return ListFilterText(kind_, ids, Current().Suspended);
}

// saved_ holds row positions, so it must be taken after Fill; positions from an earlier filling
// could point at other rows when Cancel restores them.
void TListFilter::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  Fill();
  saved_ = Current();
}

void TListFilter::btnResetClick() {
  for (QComboBox* box : boxes_)
    box->setCurrentIndex(-1);
  suspended_[2]->setChecked(true);
  if (First()->isVisible())
    First()->setFocus();
}

// The filter text goes on before FormShow runs, and an empty text also switches filtering off and
// clears the menu tick. If the list window is not found, the dialog just closes.
void TListFilter::btnOKClick() {
  const std::string text = FilterText();
  QWidget* list = plat::FindWindow(kind_.List);
  auto* module = dynamic_cast<TModuleWindow*>(list);
  if (module) {
    plat::TDataSet* rows = module->DataSetNamed(kind_.ListTable);
    auto* filter = list->findChild<QAction*>(QStringLiteral("mnuFilter"));
    if (filter)
      filter->setChecked(!text.empty());
    if (rows) {
      rows->SetFilter(text);
      rows->SetFiltered(!text.empty());
    }
    module->FormShow();
  }
  First()->setFocus();
  accept();
}

void TListFilter::btnCancelClick() {
  Restore(saved_);
  First()->setFocus();
  reject();
}

// The cast to QComboBox holds because the constructor installs this filter on the combo boxes
// only.
bool TListFilter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
    static_cast<QComboBox*>(watched)->setCurrentIndex(-1);
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace qv7

/*
 * Keeps a sorted, single-selection list of company names in step with a text box that completes
 * what is typed. FillList loads the names from the settings, and SelectRow then moves the
 * selection and the box text together. Keys typed in the box pass through eventFilter, which hands
 * them to editCompanyKeyDown or editCompanyKeyPress before the box sees them. Each change of
 * selection ends in SelectionChanged, the hook through which a derived dialog follows along.
 */
#include "app/shell/main/CompanyListForm.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <algorithm>

#include "app/shell/main/QV7Form.h"
#include "app/shell/settings/IniFile.h"
#include "platform/data/Variant.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

namespace {

// Both the sort in FillList and the binary search in AddName use this order; if they differed,
// AddName would search a list not sorted by its own rule.
bool Before(const std::string& a, const std::string& b) { return plat::CompareText1252(a, b, true) < 0; }

// An entry shorter than the text cannot match. Empty text matches any entry, so backspacing to
// nothing selects the first row.
bool BeginsWith(const std::string& entry, const std::string& text) {
  return entry.size() >= text.size() && plat::CompareText1252(entry.substr(0, text.size()), text, true) == 0;
}

}  // namespace

// The list starts empty. Filling it here would reach only the base SelectionChanged, since a
// derived override is not active during base construction.
TCompanyListForm::TCompanyListForm(TfrmQV7& main, QWidget* parent) : QDialog(parent), main_(main) {
  editCompany_ = new QLineEdit(this);
  editCompany_->setObjectName(QStringLiteral("editCompany"));
  editCompany_->installEventFilter(this);
  lboCompanies_ = new QListWidget(this);
  lboCompanies_->setObjectName(QStringLiteral("lboCompanies"));
  lboCompanies_->setSelectionMode(QAbstractItemView::SingleSelection);
  connect(lboCompanies_, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { SelectRow(lboCompanies_->row(item)); });
}

// Qt can keep a current item that is not selected, so both are checked.
std::string TCompanyListForm::SelectedName() const {
  QListWidgetItem* item = lboCompanies_->currentItem();
  return item && item->isSelected() ? plat::FromQString(item->text()) : std::string();
}

std::vector<std::string> TCompanyListForm::Names() const {
  std::vector<std::string> names;
  for (int row = 0; row < lboCompanies_->count(); ++row)
    names.push_back(plat::FromQString(lboCompanies_->item(row)->text()));
  return names;
}

void TCompanyListForm::FillList() {
  std::vector<std::string> names = main_.Settings().ReadSection("Companies");
  // Names that differ only in case compare equal and keep the order they have in the settings.
  std::stable_sort(names.begin(), names.end(), Before);
  lboCompanies_->clear();
  for (const std::string& name : names)
    lboCompanies_->addItem(plat::ToQString(name));
  SelectRow(names.empty() ? -1 : 0);
}

// Any row outside the list, not just -1, clears both the selection and the box.
void TCompanyListForm::SelectRow(int row) {
  if (row < 0 || row >= lboCompanies_->count()) {
    lboCompanies_->setCurrentRow(-1);
    lboCompanies_->clearSelection();
    editCompany_->clear();
  } else {
    lboCompanies_->setCurrentRow(row);
    editCompany_->setText(lboCompanies_->item(row)->text());
    editCompany_->selectAll();
  }
  SelectionChanged();
}

void TCompanyListForm::AddName(const std::string& name) {
  const std::vector<std::string> names = Names();
  // upper_bound places a name after those equal to it: adding "acme" to "Acme", "Beta" gives row
  // 1.
  const int row = static_cast<int>(std::upper_bound(names.begin(), names.end(), name, Before) - names.begin());
  lboCompanies_->insertItem(row, plat::ToQString(name));
  SelectRow(row);
}

void TCompanyListForm::RemoveSelected() {
  const int row = lboCompanies_->currentRow();
  if (row < 0 || !lboCompanies_->currentItem()->isSelected())
    return;
  // takeItem gives up the list's ownership of the item, so it must be deleted here.
  delete lboCompanies_->takeItem(row);
  // With three entries, removing row 2 leaves a count of 2 and selects min(2, 1) = 1. Removing the
  // sole entry gives min(0, -1) = -1, which clears the box.
  SelectRow(std::min(row, lboCompanies_->count() - 1));
}

// Works out the text the key would produce, then looks for the first name beginning with it. With
// "Acme" and "Apex" listed and the box showing "Acme" with "cme" selected, typing "p" gives "Ap",
// so "Apex" is chosen and "ex" is left selected for the next key to replace.
bool TCompanyListForm::editCompanyKeyPress(const std::string& key, bool backspace) {
  // The box shows list entries and what was typed, all of the code page.
  const std::string text = plat::FromQString(editCompany_->text());
  std::string typed;
  if (backspace)
    typed = text.substr(0, text.empty() ? 0 : text.size() - 1);
  else if (!editCompany_->hasSelectedText())
    typed = text + key;
  else
    typed = text.substr(0, static_cast<std::size_t>(editCompany_->selectionStart())) + key;
  const std::vector<std::string> names = Names();
  const auto match =
      std::find_if(names.begin(), names.end(), [&](const std::string& n) { return BeginsWith(n, typed); });
  // Nothing has been changed yet, so a refused key leaves the box and the selection as they were.
  if (match == names.end()) {
    QApplication::beep();
    return true;
  }
  const int row = static_cast<int>(match - names.begin());
  lboCompanies_->setCurrentRow(row);
  SelectionChanged();
  // The box does the deletion itself; completing the name here would put the removed text straight
  // back.
  if (backspace)
    return false;
  editCompany_->setText(plat::ToQString(*match));
  const int typedLength = static_cast<int>(typed.size());
  editCompany_->setSelection(typedLength, editCompany_->text().size() - typedLength);
  return true;
}

bool TCompanyListForm::editCompanyKeyDown(int key) {
  if (key != Qt::Key_Down && key != Qt::Key_Up)
    return false;
  const int row = lboCompanies_->currentRow();
  // Clamped at both ends without wrapping. With no current row (-1), Down gives 0 and Up gives
  // max(-2, 0) = 0.
  const int next = key == Qt::Key_Down ? std::min(row + 1, lboCompanies_->count() - 1) : std::max(row - 1, 0);
  if (lboCompanies_->count() > 0)
    SelectRow(next);
  return true;
}

bool TCompanyListForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched != editCompany_ || event->type() != QEvent::KeyPress)
    return QDialog::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  bool swallowed = false;
  plat::Guard([&] {
    if (editCompanyKeyDown(key->key())) {
      swallowed = true;
      return;
    }
    if (key->key() == Qt::Key_Backspace) {
      swallowed = editCompanyKeyPress(std::string(), true);
      return;
    }
    const QString typed = key->text();
    std::string key1252;
    // Keys without a single printable character, such as Tab or Delete, are not swallowed and get
    // the box's normal handling.
    if (typed.size() != 1 || !typed[0].isPrint())
      return;
    // A character no company name can hold matches none.
    if (!plat::TryFromQString(typed, key1252)) {
      QApplication::beep();
      swallowed = true;
      return;
    }
    swallowed = editCompanyKeyPress(key1252, false);
  });
  return swallowed;
}

}  // namespace qv7

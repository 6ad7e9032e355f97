/*
 * These helpers put data-aware controls into a grid layout or tab widget that the caller owns and
 * bind each to a data source and field. Each control is created as a child of the page it sits on,
 * so Qt deletes it with that page and the returned pointers are for wiring only. AddAddressBoxes
 * builds its block from AddFieldBox and AddDotsButton and hands back three buttons for the caller
 * to connect.
 */
#include "app/payables/EntryBoxes.h"

#include <QAction>
#include <QGridLayout>
#include <QMenu>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "platform/ui/DBControls.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/DBLookupComboBox.h"
#include "platform/ui/Messages.h"

namespace qv7 {

namespace {

// The layout must already be installed on a widget: parentWidget() is null before that, and the
// controls would be created without a parent.
QWidget* Page(QGridLayout* layout) { return layout->parentWidget(); }

}  // namespace

plat::TDBEdit* AddFieldBox(QGridLayout* layout, plat::TDataSource* source, const char* label, const char* field,
                           int row, int column, int span) {
  // The label takes the cell left of the box, so a labelled box needs a column of at least 1. A
  // null label leaves that cell empty, as for the second address line.
  if (label)
    layout->addWidget(new QLabel(QString::fromLatin1(label), Page(layout)), row, column - 1);
  auto* box = new plat::TDBEdit(Page(layout));
  box->setObjectName(QStringLiteral("edit") + QString::fromLatin1(field));
  box->SetDataSource(source);
  box->SetDataField(field);
  layout->addWidget(box, row, column, 1, span);
  return box;
}

QPushButton* AddDotsButton(QGridLayout* layout, const char* name, int row, int column, std::function<void()> click) {
  auto* pressed = new QPushButton(QStringLiteral("..."), Page(layout));
  pressed->setObjectName(QString::fromLatin1(name));
  layout->addWidget(pressed, row, column);
  // An empty function leaves the button unconnected for the caller to wire. With the button as
  // context object, the connection ends when the button is deleted.
  if (click)
    QObject::connect(pressed, &QPushButton::clicked, pressed, [click] { plat::Guard(click); });
  return pressed;
}

plat::TDBLookupComboBox* AddLookupBox(QGridLayout* layout, plat::TDataSource* source, const char* label,
                                      const char* name, plat::TDataSource* list, const char* key, const char* shown,
                                      int row, const char* listKey) {
  layout->addWidget(new QLabel(QString::fromLatin1(label), Page(layout)), row, 0);
  auto* combo = new plat::TDBLookupComboBox(Page(layout));
  combo->setObjectName(QString::fromLatin1(name));
  combo->SetListSource(list);
  // The key may have two names: key is the field in the edited record, listKey the matching field
  // in the list. Without listKey both sides use key.
  combo->SetKeyField(listKey ? listKey : key);
  combo->SetListField(shown);
  combo->SetDataSource(source);
  combo->SetDataField(key);
  layout->addWidget(combo, row, 1);
  return combo;
}

TAddressButtons AddAddressBoxes(QGridLayout* grid, plat::TDataSource* source, const char* numberLabel,
                                const char* numberField, const char* nameField) {
  TAddressButtons buttons;
  // Only the last control of a row advances the counter, so a control added to a shared row must
  // go before the one with row++. Number and Suspended share row 0, City and State row 4, Phone
  // and its button row 6, and Web Page ends the block in row 10.
  int row = 0;
  AddFieldBox(grid, source, numberLabel, numberField, row);
  auto* suspended = new plat::TDBCheckBox(Page(grid));
  suspended->setObjectName(QStringLiteral("chkSuspended"));
  suspended->setText(QStringLiteral("Suspended"));
  suspended->setToolTip(QStringLiteral("Check here to prevent further invoices from being entered"));
  suspended->SetDataSource(source);
  suspended->SetDataField("Suspended");
  grid->addWidget(suspended, row++, 3);
  AddFieldBox(grid, source, "Name:", nameField, row++, 1, 3);
  AddFieldBox(grid, source, "Address:", "AddressLine1", row++, 1, 3)->setToolTip(QStringLiteral("Address line 1"));
  AddFieldBox(grid, source, nullptr, "AddressLine2", row++, 1, 3)->setToolTip(QStringLiteral("Address line 2"));
  AddFieldBox(grid, source, "City", "City", row, 1)->setToolTip(QStringLiteral("City"));
  AddFieldBox(grid, source, "State/Province/County", "StateProv", row++, 3)
      ->setToolTip(QStringLiteral("State/Province/County"));
  plat::TDBEdit* zip = AddFieldBox(grid, source, "Zip code", "ZipCode", row, 1);
  zip->SetCharCase(plat::ecUpperCase);
  zip->setToolTip(QStringLiteral("Zip code"));
  AddFieldBox(grid, source, "Country", "Country", row++, 3)->setToolTip(QStringLiteral("Country"));
  AddFieldBox(grid, source, "Phone:", "Phone", row, 1)->setToolTip(QStringLiteral("Main phone"));
  buttons.Dial = AddDotsButton(grid, "btnDial", row++, 2, {});
  AddFieldBox(grid, source, "Fax:", "Fax", row++, 1)->setToolTip(QStringLiteral("Main fax"));
  AddFieldBox(grid, source, "Contact:", "Contact", row++, 1, 3)->setToolTip(QStringLiteral("Main contact"));
  AddFieldBox(grid, source, "E-Mail:", "EMail", row, 1)->setToolTip(QStringLiteral("Main E-Mail address"));
  buttons.Mail = AddDotsButton(grid, "btnMail", row++, 2, {});
  AddFieldBox(grid, source, "Web Page:", "WebPage", row, 1);
  buttons.WebPage = AddDotsButton(grid, "btnWebPage", row++, 2, {});
  return buttons;
}

TNotesPage AddNotesPage(QTabWidget* pages, plat::TDataSource* source, const char* field) {
  TNotesPage notes;
  auto* page = new QWidget(pages);
  auto* layout = new QVBoxLayout(page);
  notes.Memo = new plat::TDBMemo(page);
  notes.Memo->setObjectName(QStringLiteral("memoNotes"));
  notes.Memo->SetDataSource(source);
  notes.Memo->SetDataField(field);
  notes.WordWrap = plat::AddWordWrapPopup(notes.Memo);
  layout->addWidget(notes.Memo);
  pages->addTab(page, QStringLiteral("Notes"));
  return notes;
}

// Triggering the action, not the memo, keeps the item's check mark and the wrap together. The
// struct must come from AddNotesPage, since WordWrap is null by default.
void ToggleWordWrap(const TNotesPage& notes) { notes.WordWrap->trigger(); }

}  // namespace qv7

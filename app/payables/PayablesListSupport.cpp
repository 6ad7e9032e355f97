/*
 * Gives document lists and their filter dialogs common parts, with a party record naming the
 * files, fields and widgets that differ. CalcPartyFields copies a party's number, name, phone and
 * mail from the lookup table into the calculated fields of a list row. The dial, mail and pop-up
 * functions then read those fields instead of looking the party up again. Other functions build
 * the toolbar, drop-downs, radio groups and buttons, giving many of them object names by which
 * they can be found later.
 */
#include "app/payables/PayablesListSupport.h"

#include <QAction>
#include <QBoxLayout>
#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QToolBar>
#include <algorithm>

#include "app/ledger/EntrySupport.h"
#include "app/payables/VContactForm.h"
#include "app/payables/VendorForm.h"
#include "app/shell/main/DialogButtons.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DataSet.h"
#include "platform/data/Field.h"
#include "platform/data/StandardFields.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

std::string ListCaption(const std::string& base, bool outstanding, bool filtered) {
  if (outstanding && filtered)
    return base + " (Outstanding, Filtered)";
  if (outstanding)
    return base + " (Outstanding)";
  return filtered ? base + " (Filtered)" : base;
}

// The parts go in unchanged, so one that contains an OR needs its own brackets, and none should be
// empty. "A = 1" and "B = 2" give "A = 1 AND B = 2".
std::string JoinFilterParts(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts)
    text += (text.empty() ? "" : " AND ") + part;
  return text;
}

// The button passes its click to the menu action, so the command's code stays in one place.
// Caption "New" names it btnNew.
QToolBar* AddToolButtons(QWidget* window, std::initializer_list<std::pair<const char*, QAction*>> items) {
  auto* toolbar = new QToolBar(window);
  for (const auto& [caption, item] : items) {
    QAction* tool = toolbar->addAction(QString::fromLatin1(caption));
    tool->setObjectName(QStringLiteral("btn") + QString::fromLatin1(caption));
    QObject::connect(tool, &QAction::triggered, item, &QAction::trigger);
  }
  return toolbar;
}

// The row's key is kept as the item's data, with 0 for the blank first entry. The table is open
// just for the fill, so rows added later do not show up in the box.
void FillKeyCombo(QComboBox* box, const kestro::TKESTRODatabase& database, const char* table, const char* key,
                  const char* name) {
  box->addItem(QString(), 0);
  auto rows = LedgerTable(database, "tblFilter", table);
  rows->Open();
  for (rows->First(); !rows->Eof(); rows->Next())
    box->addItem(plat::ToQString(rows->FieldByName(name)->AsString()), rows->FieldByName(key)->AsInteger());
  rows->Close();
}

namespace {

// Delete in a filter drop-down empties its choice.
class TFilterBoxDeleteClears : public QObject {
public:
  using QObject::QObject;

protected:
  // Index 0 is the blank entry that FillKeyCombo puts first. Returning true keeps the key from the
  // box itself; other events pass through.
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* box = qobject_cast<QComboBox*>(watched);
    if (box && event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
      box->setCurrentIndex(0);
      return true;
    }
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

// A Box of "Vendor" names the second drop-down cboVendor. The returned pointers are for reading
// the choices; the dialog owns the widgets.
TFilterBoxes AddCurrencyPartyBoxes(QWidget* dialog, QBoxLayout* layout, const kestro::TKESTRODatabase& database,
                                   const TInvoiceParty& party) {
  auto* boxes = new QGridLayout;
  TFilterBoxes made{new QComboBox(dialog), new QComboBox(dialog)};
  made.Currency->setObjectName(QStringLiteral("cboCurrency"));
  made.Party->setObjectName(QStringLiteral("cbo") + QString::fromLatin1(party.Box));
  FillKeyCombo(made.Currency, database, "Currency.DAT", "CurrencyID", "CurrencyName");
  FillKeyCombo(made.Party, database, party.File, party.KeyField, party.NameField);
  boxes->addWidget(new QLabel(QStringLiteral("Currency:"), dialog), 0, 0);
  boxes->addWidget(made.Currency, 0, 1);
  boxes->addWidget(new QLabel(QString::fromLatin1(party.Label), dialog), 1, 0);
  boxes->addWidget(made.Party, 1, 1);
  // One filter object serves both boxes, because eventFilter works on whichever box it is handed.
  // As the dialog's child it lives as long as they do.
  auto* clears = new TFilterBoxDeleteClears(dialog);
  made.Currency->installEventFilter(clears);
  made.Party->installEventFilter(clears);
  layout->addLayout(boxes);
  return made;
}

// Callers read the choice by position: 0 is Yes, 1 is No, 2 is All. The group box as parent keeps
// these three exclusive among themselves, apart from other groups in the dialog.
void AddYesNoAllGroup(QWidget* dialog, QBoxLayout* layout, const char* title, QRadioButton* radios[3],
                      const std::array<const char*, 3>& names) {
  auto* group = new QGroupBox(QString::fromLatin1(title), dialog);
  auto* row = new QHBoxLayout(group);
  const char* captions[] = {"Yes", "No", "All"};
  for (int i = 0; i < 3; ++i) {
    radios[i] = new QRadioButton(QString::fromLatin1(captions[i]), group);
    if (names[i])
      radios[i]->setObjectName(QString::fromLatin1(names[i]));
    row->addWidget(radios[i]);
  }
  radios[2]->setChecked(true);
  layout->addWidget(group);
}

void AddFilterButtons(QDialog* dialog, QBoxLayout* layout, std::function<void()> reset, std::function<void()> ok,
                      std::function<void()> cancel) {
  auto* resetButton = new QPushButton(QStringLiteral("&Reset"), dialog);
  QObject::connect(resetButton, &QPushButton::clicked, dialog, std::move(reset));
  layout->addWidget(resetButton);
  const TDialogButtons buttons = AddOKCancel(dialog, layout);
  // OK runs through plat::Guard, while Reset and Cancel are connected as given.
  QObject::connect(buttons.OK, &QPushButton::clicked, dialog, [ok = std::move(ok)] { plat::Guard(ok); });
  QObject::connect(buttons.Cancel, &QPushButton::clicked, dialog, std::move(cancel));
}

// Built on the first call and kept, so the reference stays valid. LookUp is a function because
// dmLookUps is tested at the time of use, when it may be null.
const TInvoiceParty& PayablesVendor() {
  static const TInvoiceParty vendor = {"Vendor:", "Vendor", "Vendor.DAT", "VendorID", "VendorNo", "VendorName",
                                       "Vendor no. '", [] { return dmLookUps ? dmLookUps->tblVendor : nullptr; }};
  return vendor;
}

// Holds pointers to fields that belong to the row's data set, so it must not be used after those
// fields are gone.
TPartyFields::TPartyFields(plat::TDataSet& row, const TInvoiceParty& party)
    : Key(row.FieldByName(party.KeyField)),
      Number(row.FieldByName(party.NumberField)),
      Name(row.FieldByName(party.NameField)),
      Phone(row.FieldByName("Phone")),
      Mail(row.FieldByName("EMail")) {}

void CalcPartyFields(plat::TDataSet& row, const TInvoiceParty& party) {
  CalcPartyFields(TPartyFields(row, party), party);
}

// The four texts start empty and are written in every case, so a null key, an unknown party or a
// missing lookup table blanks the fields rather than leaving the previous row's values.
void CalcPartyFields(const TPartyFields& fields, const TInvoiceParty& party) {
  std::string number, name, phone, mail;
  if (kestro::TKESTROTable* parties = party.LookUp ? party.LookUp() : nullptr) {
    if (!parties->Active())
      parties->Open();
    // Locate moves the current row of the shared lookup table.
    if (!fields.Key->IsNull() && parties->Locate(party.KeyField, plat::Variant(fields.Key->AsInteger()), {})) {
      number = parties->FieldByName(party.NumberField)->AsString();
      name = parties->FieldByName(party.NameField)->AsString();
      phone = parties->FieldByName("Phone")->AsString();
      mail = parties->FieldByName("EMail")->AsString();
    }
  }
  fields.Number->SetAsString(number);
  fields.Name->SetAsString(name);
  fields.Phone->SetAsString(phone);
  // With a size of 40, an address of 55 characters keeps its first 40. A negative size counts as
  // 0, as the cast would otherwise turn it into a huge length.
  fields.Mail->SetAsString(mail.substr(0, static_cast<std::size_t>(std::max(fields.Mail->Size(), 0))));
}

// Has to run before a TPartyFields is made for the table, which finds these fields by name.
void AddPartyFields(kestro::TKESTROTable& table, const TInvoiceParty& party, int mailSize) {
  table.AddField<plat::TStringField>(party.NumberField, plat::fkCalculated, 10);
  table.AddField<plat::TStringField>(party.NameField, plat::fkCalculated, 40);
  table.AddField<plat::TStringField>("Phone", plat::fkCalculated, 20);
  table.AddField<plat::TStringField>("EMail", plat::fkCalculated, mailSize);
}

// Covers the fields present at the time of the call, so call it after the last one is added. Other
// field types keep their own format.
void UseListFormats(kestro::TKESTROTable& table) {
  for (int i = 0; i < table.FieldCount(); ++i) {
    plat::TField* field = table.Fields()[i];
    if (auto* amount = dynamic_cast<plat::TCurrencyField*>(field))
      amount->SetDisplayFormat(kMoneyFormat);
    else if (auto* date = dynamic_cast<plat::TDateTimeField*>(field))
      date->SetDisplayFormat(kListDateFormat);
    else if (auto* flag = dynamic_cast<plat::TBooleanField*>(field))
      flag->SetDisplayValues("Yes;No");
  }
}

namespace {
// One empty string stands for both no row and no value, so callers need a single test.
std::string PartyRowText(plat::TDataSet& rows, const char* field) {
  return rows.IsEmpty() ? std::string() : rows.FieldByName(field)->AsString();
}
}  // namespace

// The row is tested before the right, so a row without a party does not lead to an access check.
void ShowRowParty(TfrmQV7& main, plat::TDataSet& rows, const TInvoiceParty& party, const char* right,
                  const std::function<void(std::int32_t)>& open) {
  if (rows.IsEmpty() || rows.FieldByName(party.KeyField)->IsNull())
    return;
  if (!main.CheckAccess(right, right))
    return;
  open(rows.FieldByName(party.KeyField)->AsInteger());
}

void DialRowParty(plat::TDataSet& rows, const TInvoiceParty& party) {
  if (!PartyRowText(rows, "Phone").empty())
    DialNumber(PartyRowText(rows, party.NameField), PartyRowText(rows, "Phone"));
}

void MailRowParty(plat::TDataSet& rows) {
  if (!PartyRowText(rows, "EMail").empty())
    OpenMail(PartyRowText(rows, "EMail"));
}

// The window must already own all three items, as the actions found are used directly. A Box of
// "Vendor" looks for popVendor.
void EnablePartyItems(QWidget* window, plat::TDataSet& rows, const TInvoiceParty& party) {
  window->findChild<QAction*>(QStringLiteral("pop") + QString::fromLatin1(party.Box))
      ->setEnabled(!rows.IsEmpty() && !rows.FieldByName(party.KeyField)->IsNull());
  window->findChild<QAction*>(QStringLiteral("popPhone"))->setEnabled(!PartyRowText(rows, "Phone").empty());
  window->findChild<QAction*>(QStringLiteral("popEMail"))->setEnabled(!PartyRowText(rows, "EMail").empty());
}

// The window is shown after its vendor has been read; if that fails it is deleted here, unseen.
void ShowVendorWindow(TfrmQV7& main, std::int32_t id) {
  auto* vendor = new TfrmVendor(main);
  if (!vendor->EditVendor(id)) {
    delete vendor;
    return;
  }
  vendor->show();
}

void ShowRowVendor(TfrmQV7& main, plat::TDataSet& rows) {
  ShowRowParty(main, rows, PayablesVendor(), "Vendors", [&main](std::int32_t id) { ShowVendorWindow(main, id); });
}

}  // namespace qv7

/*
 * Edits one vendor item: what a vendor calls one of our items, what it costs and how many of ours
 * it holds. The data-aware boxes write straight to the fields of the dialog's table, whose change
 * handlers fill in the dependent ones. Item and vendor are stored as IDs, so their two boxes are
 * plain edits that eventFilter turns into openers of the search windows, and ShowNumbers puts back
 * the number that belongs to the stored ID. TRecordDialog carries the record's life cycle, with
 * CheckBeforePost and DuplicateKey supplying this table's refusals and their messages.
 */
#include "app/inventory/VendorItemForm.h"

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <string_view>
#include <tuple>

#include "app/inventory/ItemCosts.h"
#include "app/inventory/ItemSearchForm.h"
#include "app/inventory/MaterialLines.h"
#include "app/ledger/EntrySupport.h"
#include "app/payables/PartyList.h"
#include "app/payables/VendorSearchForm.h"
#include "app/shell/main/CalendarForm.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"
#include "platform/data/StandardFields.h"
#include "platform/ui/DBControls.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

namespace {

// Shows two to five decimals, with negative amounts in parentheses.
constexpr const char* kVendorItemMoney = "#,###,##0.00###;(#,###,##0.00###)";
// Only ever counts up, so each window gets an object name no earlier one had, even after that one
// is closed.
int vendorItemWindowCount = 0;

// The text of a lookup module table's Field in the row whose Key holds Value.
plat::Variant VendorItemLookUp(plat::TDataSet* table, const char* key, const plat::Variant& value, const char* field) {
  // A null key or a missing row gives a null Variant, which callers must expect. The search moves
  // the cursor of the shared lookup table.
  if (value.IsNull() || !table->Locate(key, value, {}))
    return {};
  return table->FieldByName(field)->AsVariant();
}

}  // namespace

// Returns no value once every try has failed, whatever the error was; it does not raise. The form
// then carries on with a null VItemID, which CheckBeforePost refuses.
std::optional<std::int32_t> TakeVItemID(const kestro::TKESTRODatabase& database, int tries) {
  for (int attempt = 0; attempt < tries; ++attempt) {
    try {
      std::int32_t id = 0;
      TakeFromCounter(database, "ItemCtl", [&](plat::TDataSet& counter) {
        plat::TField* next = counter.FieldByName("NextVItemID");
        // A counter still at 0 is started at 1, so the first call returns 1 and leaves 2. That
        // keeps 0 free, which the pick methods treat as nothing chosen.
        if (next->AsInteger() == 0)
          next->SetAsInteger(1);
        id = next->AsInteger();
        next->SetAsInteger(id + 1);
      });
      return id;
    } catch (...) {
      // Another workstation holds the table: try again at once.
    }
  }
  return std::nullopt;
}

std::string VendorItemInUse(const kestro::TKESTRODatabase& database, std::int32_t vItemID) {
  auto lines = RowsWith(database, "POrdDet", "VItemID", vItemID);
  const bool used = !lines->IsEmpty();
  lines->Close();
  return used ? "Purchase Order(s) exist for this item" : std::string();
}

void AddVendorItemFields(plat::TDataSet& vendorItems) {
  TdmLookUps& lookUps = LookUps();
  // The lookup and calculated fields below read from these tables, so they have to be open before
  // the first row is shown.
  for (plat::TDataSet* table : {lookUps.tblVendor, lookUps.tblItem, lookUps.tblCurrency})
    OpenIfClosed(*table);
  AddLookupField(vendorItems, "VendorName", lookUps.tblVendor, "VendorID", "VendorID", "VendorName", 40);
  AddLookupField(vendorItems, "ItemNo", lookUps.tblItem, "ItemID", "ItemID", "ItemNo", 20);
  AddLookupField(vendorItems, "ItemDescription", lookUps.tblItem, "ItemID", "ItemID", "ItemDescription", 40);
  auto* cost = vendorItems.AddField<plat::TCurrencyField>("Cost", plat::fkCalculated);
  cost->SetDisplayFormat(kVendorItemMoney);
  // The rate is reached in two steps, from the row's vendor to its currency and from there to the
  // exchange rate. A missing link makes the rate null, and nulls go into OurItemCost as 0. The
  // handler captures nothing and fetches LookUps afresh, so it doesn't depend on the form that
  // installed it.
  vendorItems.OnCalcFields = [](plat::TDataSet& row) {
    TdmLookUps& lookUps = LookUps();
    const plat::Variant currency =
        VendorItemLookUp(lookUps.tblVendor, "VendorID", row.FieldByName("VendorID")->AsVariant(), "CurrencyID");
    const plat::Variant rate = VendorItemLookUp(lookUps.tblCurrency, "CurrencyID", currency, "ExchangeRate");
    const plat::TField* vendorCost = row.FieldByName("VCost");
    const plat::TField* perVendorUnit = row.FieldByName("QtyPerVItem");
    const std::optional<double> ours =
        OurItemCost(vendorCost->IsNull() ? 0 : vendorCost->AsFloat(), rate.IsNull() ? 0 : rate.AsDouble(),
                    perVendorUnit->IsNull() ? 0 : perVendorUnit->AsFloat());
    // When no cost can be worked out, the field is left blank instead of showing 0, which would
    // look like a real price.
    if (ours)
      row.FieldByName("Cost")->SetAsFloat(*ours);
    else
      row.FieldByName("Cost")->Clear();
  };
}

TfrmVendorItem::TfrmVendorItem(TfrmQV7& main)
    : TRecordDialog(main, LedgerTable(main.Database(), "tblVendItem", "VendItem.DAT"), "VItemID") {
  setObjectName(QStringLiteral("frmVendorItem_") + QString::number(++vendorItemWindowCount));
  AddSchemaFields(*table_, "VendItem",
                  "VItemID;VItemNo;VItemDescription;VCost;VCostDate;VendorID;ItemID;QtyPerVItem;Preference;Suspended;"
                  "Notes");
  AddVendorItemFields(*table_);
  for (const char* money : {"VCost"})
    if (auto* field = dynamic_cast<plat::TNumericField*>(table_->FieldByName(money)))
      field->SetDisplayFormat(kVendorItemMoney);
  // Runs for each new row, CopyFrom's included. If no identifier could be taken, VItemID stays
  // null and the user can still fill in the form; the refusal comes when the row is stored.
  table_->OnNewRecord = [this](plat::TDataSet& row) {
    if (const std::optional<std::int32_t> id = TakeVItemID(main_.Database()))
      row.FieldByName("VItemID")->SetAsInteger(*id);
    row.FieldByName("Suspended")->SetAsBoolean(false);
    row.FieldByName("Preference")->SetAsInteger(3);
    row.FieldByName("QtyPerVItem")->SetAsFloat(1);
  };
  // Our item's number and description stand in for the vendor's until typed.
  table_->FieldByName("ItemID")->OnChange = [](plat::TField& item) {
    // Runs at every change of ItemID, so choosing another item overwrites a number or description
    // typed before, and clearing the item blanks both. CopyFrom orders its fields with this in
    // mind.
    plat::TDataSet& row = *item.DataSet();
    TdmLookUps& lookUps = LookUps();
    row.FieldByName("VItemNo")->SetAsVariant(VendorItemLookUp(lookUps.tblItem, "ItemID", item.AsVariant(), "ItemNo"));
    row.FieldByName("VItemDescription")
        ->SetAsVariant(VendorItemLookUp(lookUps.tblItem, "ItemID", item.AsVariant(), "ItemDescription"));
  };
  // A new cost counts as quoted today, and a cleared cost has no date. Whoever sets both fields
  // must set the date after the cost.
  table_->FieldByName("VCost")->OnChange = [](plat::TField& cost) {
    plat::TField* date = cost.DataSet()->FieldByName("VCostDate");
    if (cost.IsNull())
      date->Clear();
    else
      date->SetAsDateTime(plat::Today());
  };
  plat::TField* costDate = table_->FieldByName("VCostDate");
  // Typed text goes through the main window's date parser, so this box reads dates as the rest of
  // the program does.
  UseTypedDate(*costDate, [this](const std::string& text) { return main_.ParseDateText(text); });
  costDate->SetEditMask("!99/99/99;1;_");
  OpenTable();

  auto* general = new QWidget(pages_);
  auto* form = new QFormLayout(general);
  // Names each box "edit" plus its field name, and Edit() finds the boxes by that name. Renaming
  // one here breaks its focus moves, key handling and messages.
  const auto edit = [&](const char* label, const char* field, bool readOnly = false) {
    auto* box = new plat::TDBEdit(general);
    box->setObjectName(QStringLiteral("edit") + QString::fromLatin1(field));
    box->SetDataSource(source_.get());
    box->SetDataField(field);
    box->SetReadOnly(readOnly);
    form->addRow(QString::fromLatin1(label), box);
    return box;
  };
  // Not tied to a field: the record holds an ID while the box shows a number. The event filter
  // installed here catches keys and clicks, so typing opens a search and doesn't edit the text.
  const auto numberBox = [&](const char* label, const char* name) {
    auto* box = new QLineEdit(general);
    box->setObjectName(QString::fromLatin1(name));
    box->setMaxLength(20);
    box->installEventFilter(this);
    box->setProperty("enterStaysInside", true);  // its own Enter below
    form->addRow(QString::fromLatin1(label), box);
    return box;
  };
  editItemNo_ = numberBox("Item:", "editItemNo");
  edit("", "ItemDescription", true);
  editVendorNo_ = numberBox("Vendor:", "editVendorNo");
  edit("", "VendorName", true);
  edit("Vendor's Item no.:", "VItemNo");
  edit("Description:", "VItemDescription");
  edit("Cost:", "VCost")->setToolTip(QStringLiteral("Cost of vendor's item in vendor's currency"));
  edit("Cost Date:", "VCostDate")->setToolTip(QStringLiteral("Cost date"));
  edit("Qty per V.Item:", "QtyPerVItem")
      ->setToolTip(QStringLiteral("Conversion factor: quantity of our item per vendor's item"));
  plat::TDBEdit* preference = edit("Preference:", "Preference");
  preference->setToolTip(QStringLiteral("Preference: 1=Highest ...to indicate preferred vendor and size (item)"));
  // Preference and, below, the cost date are filtered so that the plus and minus keys step their
  // values.
  preference->installEventFilter(this);
  Edit("VCostDate")->installEventFilter(this);
  auto* buttons = new QHBoxLayout;
  for (auto [name, caption, run] : {std::tuple<const char*, const char*, std::function<void()>>{
                                        "btnCostDate", "...", [this] { btnCostDateClick(); }},
                                    {"btnPreferenceUp", "+", [this] { StepPreference(1); }},
                                    {"btnPreferenceDown", "-", [this] { StepPreference(-1); }},
                                    {"btnItem", "Item...", [this] { btnItemClick(); }},
                                    {"btnVendor", "Vendor...", [this] { btnVendorClick(); }}}) {
    auto* pressed = new QPushButton(QString::fromLatin1(caption), general);
    pressed->setObjectName(QString::fromLatin1(name));
    // The function is copied into the connection because the loop variable is gone by the time the
    // button is pressed.
    connect(pressed, &QPushButton::clicked, this, [run = run] { plat::Guard(run); });
    if (std::string_view(name) == "btnCostDate")
      pressed->setToolTip(QStringLiteral("Cost date"));
    buttons->addWidget(pressed);
  }
  form->addRow(QString(), buttons);
  edit("Our Item Cost:", "Cost", true)
      ->setToolTip(QStringLiteral(
          "Our item cost based on vendor's item cost, currency exchange rate, and quantity per vendor's item "));
  auto* suspended = new plat::TDBCheckBox(general);
  suspended->setObjectName(QStringLiteral("chkSuspended"));
  suspended->setText(QStringLiteral("Suspended"));
  suspended->setToolTip(QStringLiteral("Check here to prevent further transactions from being entered"));
  suspended->SetDataSource(source_.get());
  suspended->SetDataField("Suspended");
  form->addRow(QString(), suspended);
  pages_->addTab(general, QStringLiteral("General"));
  auto* notes = new QWidget(pages_);
  auto* notesLayout = new QVBoxLayout(notes);
  auto* memo = new plat::TDBMemo(notes);
  memo->setObjectName(QStringLiteral("memoNotes"));
  memo->SetDataSource(source_.get());
  memo->SetDataField("Notes");
  notesLayout->addWidget(memo);
  pages_->addTab(notes, QStringLiteral("Notes"));
  // If the vendor items list is open, it is re-read and moved to the row just stored. Without such
  // a window the cast gives null and nothing happens.
  OnStored = [](std::int32_t vItemID) {
    if (auto* list = dynamic_cast<TModuleWindow*>(plat::FindWindow("frmVendorItems")))
      if (plat::TDataSet* rows = list->DataSetNamed("tblVendItem")) {
        rows->Refresh();
        rows->Locate("VItemID", plat::Variant(vItemID), {});
      }
  };
  FinishLayout(775);
}

plat::TDBEdit* TfrmVendorItem::Edit(const char* field) const {
  return findChild<plat::TDBEdit*>(QStringLiteral("edit") + QString::fromLatin1(field));
}

void TfrmVendorItem::ShowNumbers() {
  // The constructor opens the table before it creates the boxes, so a data change in between has
  // nothing to fill.
  if (!editItemNo_)
    return;
  editItemNo_->setText(plat::ToQString(table_->FieldByName("ItemNo")->AsString()));
  // The row has a lookup field for the item's number but none for the vendor's, so that one is
  // fetched from the vendor table directly.
  const plat::Variant number =
      VendorItemLookUp(LookUps().tblVendor, "VendorID", table_->FieldByName("VendorID")->AsVariant(), "VendorNo");
  editVendorNo_->setText(number.IsNull() ? QString() : plat::ToQString(number.AsString()));
}

void TfrmVendorItem::DataChanged() {
  const std::string description = table_->FieldByName("VItemDescription")->AsString();
  // The title follows the description. The "New Vendor Item" text shows only while an inserted row
  // has no description; an existing row with a blank one gets an empty title.
  setWindowTitle(table_->State() == plat::dsInsert && description.empty() ? QStringLiteral("New Vendor Item")
                                                                          : plat::ToQString(description));
  ShowNumbers();
}

// Opens the item search for this box, starting from the current item and the key that was typed,
// if there was one. Only purchased items are offered.
void TfrmVendorItem::editItemNoPick(char firstKey) {
  TfrmItemSearch& search = ItemSearch(main_);
  search.ForEntryBox(this, editItemNo_, "Item", editItemNo_->hasFocus(), true,
                     table_->FieldByName("ItemID")->AsInteger(), firstKey);
  search.SetBaseFilter("(Purchased = true)");
  // No choice, or an ID of 0, leaves the record as it was. A real choice sets ItemID, whose change
  // handler then fills in the vendor's number and description.
  if (const std::optional<std::int32_t> chosen = search.Pick(); chosen && *chosen != 0) {
    if (table_->State() == plat::dsBrowse)
      table_->Edit();
    table_->FieldByName("ItemID")->SetAsInteger(*chosen);
  }
  // Needed after a cancelled search as well, so that the box shows the stored item again.
  ShowNumbers();
}

void TfrmVendorItem::editVendorNoPick(char firstKey) {
  TSearchPicker& search = VendorSearch(main_);
  search.ForEntryBox(this, editVendorNo_, "Vendor", editVendorNo_->hasFocus(), true,
                     table_->FieldByName("VendorID")->AsInteger(), firstKey);
  if (const std::optional<std::int32_t> chosen = search.Pick(); chosen && *chosen != 0) {
    // Only a browsing table needs Edit; a row already being edited or inserted simply takes the
    // new value.
    if (table_->State() == plat::dsBrowse)
      table_->Edit();
    table_->FieldByName("VendorID")->SetAsInteger(*chosen);
  }
  ShowNumbers();
}

// Takes the cost date and preference boxes first, then the two number boxes, and hands what is
// left to TRecordDialog. Returning true swallows the event, so the box itself never sees it.
// Actions run inside plat::Guard.
bool TfrmVendorItem::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Edit("VCostDate") && event->type() == QEvent::MouseButtonDblClick) {
    plat::Guard([&] { btnCostDateClick(); });
    return true;
  }
  if (event->type() == QEvent::KeyPress && (watched == Edit("Preference") || watched == Edit("VCostDate"))) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (watched == Edit("VCostDate") && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
        (key->modifiers() & Qt::ControlModifier)) {
      plat::Guard([&] { btnCostDateClick(); });
      return true;
    }
    const QString text = key->text();
    // The sign is swallowed and steps the value, so it never appears as text in either box.
    if (text == QStringLiteral("+") || text == QStringLiteral("-")) {
      const int step = text == QStringLiteral("+") ? 1 : -1;
      plat::Guard([&] { watched == Edit("Preference") ? StepPreference(step) : StepCostDate(step); });
      return true;
    }
  }
  if (watched != editItemNo_ && watched != editVendorNo_)
    return TRecordDialog::eventFilter(watched, event);
  const bool item = watched == editItemNo_;
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Delete) {
      plat::Guard([&] {
        if (table_->State() == plat::dsBrowse)
          table_->Edit();
        // Delete removes the link itself, not one character of the number.
        table_->FieldByName(item ? "ItemID" : "VendorID")->Clear();
      });
      return true;
    }
    // Escape only puts the stored number back in the box and is not passed on to the dialog.
    if (key->key() == Qt::Key_Escape) {
      ShowNumbers();
      return true;
    }
    // A number already there needs no look at the boxes between.
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & Qt::ControlModifier)) {
      if (static_cast<QLineEdit*>(watched)->text().isEmpty()) {
        // Enter in an empty box acts as Tab. The sent event comes through this filter again, but
        // it carries no text and its key is not handled here, so it goes on to TRecordDialog.
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(watched, &tab);
      } else {
        (item ? static_cast<QWidget*>(editVendorNo_) : Edit("VItemNo"))->setFocus();
      }
      return true;
    }
    const QString text = key->text();
    const bool ctrlEnter =
        (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && (key->modifiers() & Qt::ControlModifier);
    // Accepts a single character with a code from 28 to 255, since it is handed on as one char.
    // Tab (9) and other control codes below that fall through to the base filter. Ctrl+Enter opens
    // the search with 0, meaning no first character.
    if (ctrlEnter || (text.size() == 1 && text[0].unicode() > 27 && text[0].unicode() < 256)) {
      const char typed = ctrlEnter ? 0 : static_cast<char>(text[0].unicode());
      plat::Guard([&] { item ? editItemNoPick(typed) : editVendorNoPick(typed); });
      return true;
    }
  } else if (event->type() == QEvent::MouseButtonPress) {
    // A click opens the search at once and is swallowed, so it never places a cursor in the text.
    plat::Guard([&] { item ? editItemNoPick() : editVendorNoPick(); });
    return true;
  } else if (event->type() == QEvent::FocusOut) {
    // Leaving the box restores the stored number; the event still goes on to the base filter.
    ShowNumbers();
  }
  return TRecordDialog::eventFilter(watched, event);
}

void TfrmVendorItem::StepPreference(int step) {
  plat::TDBEdit* box = Edit("Preference");
  bool number = false;
  // Reads the box and not the field, so a number typed but not yet written to the record is the
  // one stepped.
  const int shown = box->text().trimmed().toInt(&number);
  // Without a readable number, plus starts from 2 and minus from 4, so both arrive at 3, the
  // default of a new row. The result stays within 1 to 99: minus at 1 stays 1, and plus at 99
  // stays 99. As 1 is the highest preference, plus makes the item less preferred.
  const int value = std::clamp((number ? shown : (step > 0 ? 2 : 4)) + step, 1, 99);
  if (table_->State() == plat::dsBrowse)
    table_->Edit();
  table_->FieldByName("Preference")->SetAsInteger(value);
}

void TfrmVendorItem::StepCostDate(int days) {
  plat::TField* date = table_->FieldByName("VCostDate");
  // A blank date is stepped from today, so plus gives tomorrow and minus yesterday.
  const plat::TDateTime from = date->IsNull() ? plat::Today() : date->AsDateTime();
  if (table_->State() == plat::dsBrowse)
    table_->Edit();
  date->SetAsDateTime(from + days);
}

void TfrmVendorItem::btnCostDateClick() {
  TfrmCalendar calendar(main_.DateLocale(), this);
  EditDateField(calendar, *table_->FieldByName("VCostDate"), Edit("VCostDate"), "Cost Date");
}

void TfrmVendorItem::btnItemClick() {
  ShowListOnRow(main_, "mnuItemsClick", "frmItems", "ItemID", table_->FieldByName("ItemID")->AsInteger());
}

void TfrmVendorItem::btnVendorClick() {
  ShowListOnRow(main_, "mnuVendorsClick", "frmVendors", "VendorID", table_->FieldByName("VendorID")->AsInteger());
}

// Each failed check raises, which keeps the row from being stored, so the user sees one message at
// a time. For item and vendor, the test for an empty field comes before the search, so a blank one
// is reported as missing and not as deleted.
void TfrmVendorItem::CheckBeforePost() {
  const plat::TDataSet& row = *table_;
  TdmLookUps& lookUps = LookUps();
  // With strict change detection off, the lookup tables may hold stale rows, and an item or vendor
  // deleted elsewhere would still be found.
  if (!main_.Session().StrictChangeDetection())
    for (plat::TDataSet* table : {lookUps.tblItem, lookUps.tblVendor})
      table->Refresh();
  const plat::TField* item = row.FieldByName("ItemID");
  Required(item->IsNull(), 0, editItemNo_, "Field 'Item' must have a value");
  const auto refuse = [this](bool refused, QWidget* box, const char* message) {
    if (!refused)
      return;
    // The box is on the General page, which has to be in front before the box can take the focus.
    pages_->setCurrentIndex(0);
    box->setFocus();
    throw plat::Exception(message);
  };
  refuse(!lookUps.tblItem->Locate("ItemID", item->AsVariant(), {}), editItemNo_, "Item no longer exists");
  const plat::TField* vendor = row.FieldByName("VendorID");
  Required(vendor->IsNull(), 0, editVendorNo_, "Field 'Vendor' must have a value");
  refuse(!lookUps.tblVendor->Locate("VendorID", vendor->AsVariant(), {}), editVendorNo_, "Vendor no longer exists");
  Required(row.FieldByName("VItemNo")->AsString().empty(), 0, Edit("VItemNo"),
           "Field 'Vendor's Item no.' must have a value");
  Required(row.FieldByName("VItemDescription")->AsString().empty(), 0, Edit("VItemDescription"),
           "Field 'Description' must have a value");
  // Written as "not greater than zero" so that zero, negative numbers and a value that is not a
  // number are all refused. The quantity also goes into OurItemCost.
  Required(!(row.FieldByName("QtyPerVItem")->AsFloat() > 0), 0, Edit("QtyPerVItem"),
           "Field 'Quantity per Vendor's Item' must be greater than zero");
  // Every numbering try failed (another workstation held ItemCtl): a row
  // without its identifier is not stored.
  Required(row.FieldByName("VItemID")->IsNull(), 0, Edit("VItemNo"), "Field 'Vendor Item ID' must have a value");
}

// Turns a duplicate key into a message about the vendor's item number, after bringing that box to
// the front.
void TfrmVendorItem::DuplicateKey() {
  pages_->setCurrentIndex(0);
  Edit("VItemNo")->setFocus();
  throw plat::Exception("Vendor's Item no. already exists for this vendor");
}

void TfrmVendorItem::CopyFrom(const plat::TDataSet& source) {
  // Bound controls stay quiet while the fields are filled one by one. The local struct turns them
  // on again however the method is left, exceptions included.
  table_->DisableControls();
  struct TEnable {
    plat::TDataSet& Set;
    ~TEnable() { Set.EnableControls(); }
  } enable{*table_};
  // The copy is a new row with defaults and an identifier of its own, so VItemID is not in the
  // list below. VItemNo is missing too: setting ItemID fills it with our item's number.
  // VItemDescription comes last because that same handler overwrites the description.
  NewRecord();
  // The cost first: its date rule stamps today, the copied date then wins.
  for (const char* field : {"VCost", "VCostDate", "VendorID", "ItemID", "QtyPerVItem", "Preference", "Suspended",
                            "Notes", "VItemDescription"})
    table_->FieldByName(field)->SetAsVariant(source.FieldByName(field)->AsVariant());
}

}  // namespace qv7

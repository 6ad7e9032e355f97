/*
 * Drives a master list of parties whose names, captions, indexes and drill-downs come from a kind
 * record, so one class serves several lists. The constructor joins a read-only balance table to
 * the master table through a lookup field, then wires menus, sort items and pop-up to the methods.
 * Those methods act on the master table's current row. Find, the in-use check and the row delete
 * go through virtual methods that a derived class supplies.
 */
#include "app/payables/PartyList.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>

#include "app/ledger/EntrySupport.h"
#include "app/ledger/GLAccountChecks.h"
#include "app/payables/SearchPicker.h"
#include "app/payables/VContactForm.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/Field.h"
#include "platform/data/StandardFields.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/Messages.h"

namespace qv7 {

namespace {

// An empty item name counts as not ticked and is not searched for, since it would match an action
// that has no name.
bool Ticked(QWidget* window, const char* item) {
  auto* action = *item ? window->findChild<QAction*>(QString::fromLatin1(item)) : nullptr;
  return action && action->isChecked();
}

}  // namespace

TPartyList::TPartyList(TfrmQV7& main, const TPartyListKind& kind)
    : TMasterList(main, kind.Caption, LedgerTable(main.Database(), kind.Component, kind.File), kind.KeyField,
                  kind.Component),
      kind_(kind) {
  // A Balances of "VBalance" opens VBalance.DAT as tblVBalance, the name DataSetNamed answers to.
  balances_ = LedgerTable(main.Database(), std::string("tbl") + kind_.Balances, std::string(kind_.Balances) + ".DAT");
  balances_->SetReadOnly(true);
  balances_->Open();
  if (!main_.Session().StrictChangeDetection())
    balances_->Refresh();
  table_->SetIndexName(kind_.NameIndex);
  AddSchemaFields(*table_, kind_.Schema, kind_.Fields);
  // The balance is not read from the master file: the row's KeyField is looked up in balances_ and
  // the Balance found there is shown. The field is added before BuildWindow because the last of
  // the columns shows it.
  auto* balance = table_->AddField<plat::TCurrencyField>("Balance", plat::fkLookup);
  balance->SetLookupDataSet(balances_.get());
  balance->SetKeyFields(kind_.KeyField);
  balance->SetLookupKeyFields(kind_.KeyField);
  balance->SetLookupResultField("Balance");
  balance->SetDisplayFormat(kMoneyFormat);
  BuildWindow(kind_.Columns, kind_.HelpCaption, kind_.HelpContext);
  AddListCommands(this, records_, {{"mnuFind", "&Find...", [this] { mnuFindClick(); }, Qt::CTRL | Qt::Key_F}});
  AddListCommands(this, view_, {{"mnuFilter", "&Filter...", [this] { mnuFilterClick(); }}});
  mnuFilter_ = findChild<QAction*>(QStringLiteral("mnuFilter"));
  mnuFilter_->setCheckable(true);
  QMenu* sort = view_->addMenu(QStringLiteral("&Sort by"));
  AddListCommands(this, sort,
                  {{kind_.SortItem, kind_.SortCaption, [this] { SortBy(false); }},
                   {"mnuSortName", "&Name", [this] { SortBy(true); }}});
  mnuSortNumber_ = findChild<QAction*>(QString::fromLatin1(kind_.SortItem));
  mnuSortName_ = findChild<QAction*>(QStringLiteral("mnuSortName"));
  // The group is exclusive, so ticking one order unticks the other; SortBy relies on this and sets
  // just the new tick.
  auto* sortGroup = new QActionGroup(this);
  for (QAction* item : {mnuSortNumber_, mnuSortName_}) {
    item->setCheckable(true);
    sortGroup->addAction(item);
  }
  // Matches the NameIndex set on the table above, so tick and order agree from the start.
  mnuSortName_->setChecked(true);
  for (const TDrillDown& drill : kind_.DrillDowns)
    AddListCommands(this, view_, {{drill.Item, drill.Caption, [this, item = std::string(drill.Item)] {
                                     DrillDown(item);
                                   }}});
  // The pop-up offers the menus' items; Phone and E-Mail only for a row that has them.
  auto* popup = new QMenu(this);
  popup->setObjectName(QStringLiteral("PopupMenu1"));
  for (const char* item : {"mnuNew", "mnuEdit", "mnuDelete"})
    popup->addAction(findChild<QAction*>(QString::fromLatin1(item)));
  AddListCommands(this, popup,
                  {{"popPhone", "Phone", [this] { mnuPhoneClick(); }},
                   {"popEMail", "E-Mail", [this] { mnuEMailClick(); }}});
  // Reuses the actions made for the View menu, so that loop has to run before this one.
  for (const TDrillDown& drill : kind_.DrillDowns)
    popup->addAction(findChild<QAction*>(QString::fromLatin1(drill.Item)));
  // The items are enabled as the pop-up opens, when the current row is known.
  connect(popup, &QMenu::aboutToShow, this, [this] { UpdatePopup(); });
  grid_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(grid_, &QWidget::customContextMenuRequested, this,
          [this, popup](const QPoint& at) { popup->exec(grid_->mapToGlobal(at)); });
}

TPartyList::~TPartyList() { balances_->Close(); }

std::string TPartyList::Text(const char* field) const { return table_->FieldByName(field)->AsString(); }

void TPartyList::UpdatePopup() {
  const bool row = !table_->IsEmpty();
  findChild<QAction*>(QStringLiteral("popPhone"))->setEnabled(row && !Text("Phone").empty());
  findChild<QAction*>(QStringLiteral("popEMail"))->setEnabled(row && !Text("EMail").empty());
}

plat::TDataSet* TPartyList::DataSetNamed(const std::string& name) {
  if (name == std::string("tbl") + kind_.Balances)
    return balances_.get();
  return TMasterList::DataSetNamed(name);
}

// Passes silently or throws, so callers can simply go on to delete. Number "V10" and name "Paints"
// give the label "V10: Paints".
void TPartyList::CheckDelete() {
  const std::string label = Text(kind_.NumberField) + ": " + Text(kind_.NameField);
  ConfirmDelete(label);
  const std::string reason = InUse(table_->FieldByName(kind_.KeyField)->AsInteger());
  if (!reason.empty())
    throw plat::Exception(UnableToDelete(label, reason));
}

// CheckDelete throws before DeleteRow is reached if the row is in use. Balances are reread before
// the master, whose lookup field takes its values from them.
void TPartyList::mnuDeleteClick() {
  if (table_->IsEmpty())
    return;
  CheckDelete();
  DeleteRow(table_->FieldByName(kind_.KeyField)->AsInteger());
  balances_->Refresh();
  table_->Refresh();
}

void TPartyList::mnuRefreshClick() {
  if (!main_.Session().StrictChangeDetection())
    balances_->Refresh();
  table_->Refresh();
}

void TPartyList::mnuFilterClick() {
  auto* filter = dynamic_cast<QDialog*>(FindOrCreateModuleWindow(kind_.FilterWindow));
  if (!filter)
    return;
  // Placed by sizeHint, as a dialog not yet shown has no final size. A 300 by 200 hint over a list
  // centred at (500, 400) lands at about (350, 300).
  QRect frame(QPoint(), filter->sizeHint());
  frame.moveCenter(frameGeometry().center());
  filter->move(frame.topLeft());
  filter->exec();
}

void TPartyList::mnuFindClick(char firstKey) {
  TSearchPicker& search = Picker();
  {
    // The hourglass ends with this block, before Pick waits for the user.
    plat::TCursorGuard hourglass;
    search.ForListFind(this, kind_.FindCaption, table_->Filter(), table_->Filtered(), true, firstKey);
  }
  const std::optional<std::int32_t> chosen = search.Pick();
  if (!chosen)
    return;
  if (!table_->Locate(kind_.KeyField, plat::Variant(*chosen), 0))
    throw plat::Exception("'" + search.Table().FieldByName(kind_.NameField)->AsString() + "'" + " not found in list");
}

// Goes to the first row of the new order rather than staying on the current one.
void TPartyList::SortBy(bool byName) {
  table_->SetIndexName(byName ? kind_.NameIndex : kind_.NumberIndex);
  (byName ? mnuSortName_ : mnuSortNumber_)->setChecked(true);
  table_->First();
}

void TPartyList::mnuPhoneClick() {
  if (!table_->IsEmpty())
    DialNumber(Text(kind_.NameField), Text("Phone"));
}

void TPartyList::mnuEMailClick() {
  if (!table_->IsEmpty())
    OpenMail(Text("EMail"));
}

void TPartyList::DrillDown(const std::string& item) {
  if (table_->IsEmpty())
    return;
  for (const TDrillDown& drill : kind_.DrillDowns) {
    if (item != drill.Item)
      continue;
    // The right is checked before the list or its dialog is created.
    if (!main_.CheckAccess(drill.Right, drill.Area))
      return;
    QWidget* list = FindOrCreateModuleWindow(drill.Window);
    if (!list)
      return;
    // The dialog is reset and given the party, so that it agrees with the filter built below.
    if (auto* dialog = dynamic_cast<TModuleWindow*>(FindOrCreateModuleWindow(drill.FilterWindow))) {
      dialog->btnResetClick();
      dialog->SetPartyID(table_->FieldByName(kind_.KeyField)->AsInteger());
    }
    // Key 42 gives "(VendorID = 42)". A term is appended as it stands, so it must bring its own
    // leading " AND ". View1 wins if both items are ticked.
    std::string filter = "(";
    filter += kind_.KeyField;
    filter += " = ";
    filter += std::to_string(table_->FieldByName(kind_.KeyField)->AsInteger());
    filter += ")";
    if (Ticked(list, drill.View1))
      filter += drill.Term1;
    else if (Ticked(list, drill.View2))
      filter += drill.Term2;
    if (auto* tick = list->findChild<QAction*>(QStringLiteral("mnuFilter")))
      tick->setChecked(true);
    if (auto* module = dynamic_cast<TModuleWindow*>(list))
      if (plat::TDataSet* rows = module->DataSetNamed(drill.Table)) {
        rows->SetFilter(filter);
        rows->SetFiltered(true);
      }
    ShowModuleWindow(list);
    return;
  }
}

// The command may leave the list hidden, and then its row is not touched. An id of 0, or one that
// Locate does not find, goes to the first row.
void ShowListOnRow(TfrmQV7& main, const char* command, const char* window, const char* keyField, std::int32_t id) {
  RunModuleCommand(main, command);
  if (auto* list = dynamic_cast<TMasterList*>(plat::FindWindow(window)); list && list->isVisible())
    if (id == 0 || !list->Table().Locate(keyField, plat::Variant(id), 0))
      list->Table().First();
}

}  // namespace qv7

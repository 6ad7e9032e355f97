/*
 * Runs the vendor items list, its filter dialog and its printed report. List and report each get
 * their own table from VendorItemsTable, so both show the same lookups, calculated cost and
 * formats, and printing hands the list's index and filter to the report's table. The handlers act
 * on the current row of table_ and do nothing where they need a row and the list is empty. Phone
 * and e-mail are read from the shared vendor lookup table, which is first moved to the row's
 * vendor.
 */
#include "app/inventory/VendorItemsForm.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QToolBar>
#include <utility>

#include "app/inventory/InvHistoryForm.h"
#include "app/inventory/ItemForm.h"
#include "app/inventory/ItemsForm.h"
#include "app/inventory/VendorItemForm.h"
#include "app/inventory/VendorItemSearchForm.h"
#include "app/ledger/EntrySupport.h"
#include "app/ledger/GLAccountChecks.h"
#include "app/ledger/ListReport.h"
#include "app/ledger/ReportSupport.h"
#include "app/payables/VContactForm.h"
#include "app/payables/VendorForm.h"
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

constexpr const char* kVendItemFields =
    "VItemID;VItemNo;VItemDescription;VCost;VCostDate;VendorID;ItemID;QtyPerVItem;Preference;Suspended;Notes";
// Two to five decimals, negatives in brackets: 1234.5 shows as 1,234.50 and -0.125 as (0.125).
constexpr const char* kVendItemMoney = "#,###,##0.00###;(#,###,##0.00###)";

// The list's and the report's table: the fields, the lookups, our cost, the
// vendor's cost and date shown as lists show them.
std::unique_ptr<kestro::TKESTROTable> VendorItemsTable(const kestro::TKESTRODatabase& database) {
  auto table = LedgerTable(database, "tblVendItem", "VendItem.DAT");
  AddSchemaFields(*table, "VendItem", kVendItemFields);
  AddVendorItemFields(*table);
  // The casts let a field of another class keep its own format instead of failing.
  if (auto* cost = dynamic_cast<plat::TNumericField*>(table->FieldByName("VCost")))
    cost->SetDisplayFormat(kVendItemMoney);
  if (auto* date = dynamic_cast<plat::TDateTimeField*>(table->FieldByName("VCostDate")))
    date->SetDisplayFormat(kListDateFormat);
  // The starting order of list and report; the constructor ticks the sort command of this same
  // index, so the two change together.
  table->SetIndexName("VItemDescription1");
  return table;
}

// The order of Boxes matters: the filter class reaches the item as box 0 and the vendor as box 1,
// and rebuilds form row 0 as the item row.
const TListFilterKind kVendorItemsFilter = {
    .Caption = "Vendor Items Filter",
    .List = "frmVendorItems",
    .ListTable = "tblVendItem",
    .Boxes = {{"Item:", "cboItem", "tblItem", "ItemID", "ItemDescription"},
              {"Vendor:", "cboVendor", "tblVendor", "VendorID", "VendorName"}},
    .Shown = {0, 1},
    .NotSuspended = "(Suspended = false)",
};

}  // namespace

TfrmVendorItems::TfrmVendorItems(TfrmQV7& main)
    : TMasterList(main, "Vendor Items", VendorItemsTable(main.Database()), "VItemID", "tblVendItem") {
  BuildWindow({{"VendorName", "Vendor", 150},
               {"VItemNo", "Vendor's Item no.", 100},
               {"VItemDescription", "Description", 180},
               {"Preference", "Pref", 35},
               {"VCost", "Cost", 75},
               {"VCostDate", "Date", 65},
               {"QtyPerVItem", "Quantity", 60},
               {"ItemNo", "Item no.", 80},
               {"ItemDescription", "Description", 180},
               {"Cost", "Cost", 75}},
              "Vendor Items &Help", 775);
  setObjectName(QStringLiteral("frmVendorItems"));
  QMenu* sort =
      AddCopyFindFilterSort([this] { mnuCopyClick(); }, [this] { mnuFindClick(); }, [this] { mnuFilterClick(); });
  // Used below as the insertion point, so the refresh action must exist by now.
  auto* refresh = findChild<QAction*>(QStringLiteral("mnuRefresh"));
  // An action group is exclusive by default, so ticking one sort command clears the others.
  auto* group = new QActionGroup(this);
  for (auto [name, caption, index] :
       {std::tuple{"mnuSortVItemNo", "Vendor's &Item no.", "VItemNo1"},
        std::tuple{"mnuSortVItemDescription", "Vendor's &Description", "VItemDescription1"},
        std::tuple{"mnuSortPreference", "&Preference", "Preference"}}) {
    QAction* item = AddListCommand(this, sort, {name, caption, {}});
    connect(item, &QAction::triggered, this,
            [this, index = index, item] { plat::Guard([&] { SortBy(index, item); }); });
    item->setCheckable(true);
    group->addAction(item);
    item->setChecked(std::string(index) == "VItemDescription1");
  }
  // Each command is inserted directly before Refresh, which leaves them in the order written here:
  // Vendor, Item, Totals, History, Refresh.
  for (const TListCommand& command : {TListCommand{"mnuVendor", "&Vendor", [this] { mnuVendorClick(); }},
                                      TListCommand{"mnuItem", "&Item", [this] { mnuItemClick(); }},
                                      TListCommand{"mnuTotals", "&Totals", [this] { mnuTotalsClick(); }},
                                      TListCommand{"mnuHistory", "&History", [this] { mnuHistoryClick(); }}})
    view_->insertAction(refresh, AddListCommand(this, view_, command));
  AddListToolButtons(this, tools_, {{"Copy", "mnuCopy"}, {"Filter", "mnuFilter"}, {"Find", "mnuFind"}});
  auto* popup = new QMenu(this);
  popup->setObjectName(QStringLiteral("PopupMenu1"));
  // The popup holds the same action objects as the menus, found by name, so they must all have
  // been created above; a change to one shows in both places.
  for (const char* item :
       {"mnuNew", "mnuEdit", "mnuDelete", "mnuCopy", "mnuVendor", "mnuItem", "mnuTotals", "mnuHistory"})
    popup->addAction(findChild<QAction*>(QString::fromLatin1(item)));
  QAction* phone = AddListCommand(this, popup, {"popPhone", "Phone", [this] { mnuPhoneClick(); }});
  QAction* mail = AddListCommand(this, popup, {"popEMail", "E-Mail", [this] { mnuEMailClick(); }});
  // Worked out at each opening, because the answer depends on the current row. The empty test
  // comes first, and the field is read only once Locate has put the lookup table on the row's
  // vendor.
  connect(popup, &QMenu::aboutToShow, this, [this, phone, mail] {
    const auto vendorHas = [this](const char* field) {
      return !table_->IsEmpty() &&
             LookUps().tblVendor->Locate("VendorID", table_->FieldByName("VendorID")->AsVariant(), {}) &&
             !LookUps().tblVendor->FieldByName(field)->AsString().empty();
    };
    phone->setEnabled(vendorHas("Phone"));
    mail->setEnabled(vendorHas("EMail"));
  });
  // Without this policy the grid would not emit customContextMenuRequested.
  grid_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(grid_, &QWidget::customContextMenuRequested, this,
          [this, popup](const QPoint& at) { popup->exec(grid_->mapToGlobal(at)); });
}

TRecordDialog* TfrmVendorItems::NewDialog() { return new TfrmVendorItem(main_); }

std::string TfrmVendorItems::Text(const char* field) const { return table_->FieldByName(field)->AsString(); }

// The user is asked first and may still be refused afterwards; the exception is what stops the
// delete. A label reads like "A-100: Bolt".
void TfrmVendorItems::tblVendItemBeforeDelete() {
  const std::string label = Text("VItemNo") + ": " + Text("VItemDescription");
  ConfirmDelete(label);
  const std::string reason = VendorItemInUse(main_.Database(), table_->FieldByName("VItemID")->AsInteger());
  if (!reason.empty())
    throw plat::Exception(UnableToDelete(label, reason));
}

TfrmVendorItem* TfrmVendorItems::mnuCopyClick() {
  if (table_->IsEmpty())
    return nullptr;
  auto* form = OpenListEntry<TfrmVendorItem>(main_, [&](TfrmVendorItem& copy) { copy.CopyFrom(*table_); });
  form->OnStored = [this, stored = std::move(form->OnStored)](std::int32_t id) {
    if (stored)
      stored(id);
  };
  form->setWindowTitle(QStringLiteral("New (copied) Vendor Item"));
  return form;
}

void TfrmVendorItems::mnuFindClick(char firstKey) {
  TfrmVendorItemSearch& search = VendorItemSearch(main_);
  {
    // The hourglass lasts only to the closing brace, so it is gone before Pick waits for the user.
    plat::TCursorGuard hourglass;
    // The picker is shared, so a vendor left by an earlier caller would narrow this search; it is
    // cleared before ForListFind prepares the window.
    search.RestrictVendorID = 0;
    search.ForListFind(this, "Find Vendor Item", table_->Filter(), table_->Filtered(), true, firstKey);
  }
  const std::optional<std::int32_t> chosen = search.Pick();
  if (!chosen || *chosen == 0)
    return;
  // The search goes through the list's own table, so a picked item the list doesn't hold ends in
  // the message, whose number and description come from the picker's table.
  if (!table_->Locate("VItemID", plat::Variant(*chosen), {}))
    throw plat::Exception("'" + search.Table().FieldByName("VItemNo")->AsString() + ": " +
                          search.Table().FieldByName("VItemDescription")->AsString() + "'" + " not found in list");
}

void TfrmVendorItems::mnuFilterClick() { RunListFilter(this, "frmVendorItemsFilter"); }

void TfrmVendorItems::SortBy(const char* indexName, QAction* item) { SortList(*table_, indexName, item); }

void TfrmVendorItems::mnuVendorClick() {
  if (table_->IsEmpty() || table_->FieldByName("VendorID")->IsNull() || !main_.CheckAccess("Vendors", ""))
    return;
  auto* vendor = new TfrmVendor(main_);
  // A dialog that could not load its record is never shown, so it is freed here rather than left
  // behind. mnuItemClick follows the same pattern.
  if (!vendor->EditRecord(table_->FieldByName("VendorID")->AsVariant())) {
    delete vendor;
    return;
  }
  vendor->show();
}

void TfrmVendorItems::mnuItemClick() {
  if (table_->IsEmpty() || table_->FieldByName("ItemID")->IsNull() || !main_.CheckAccess("Items", ""))
    return;
  auto* item = new TfrmItem(main_);
  if (!item->EditItem(table_->FieldByName("ItemID")->AsInteger())) {
    delete item;
    return;
  }
  item->show();
}

void TfrmVendorItems::mnuTotalsClick() {
  if (!table_->IsEmpty())
    ShowInvTotalsOfItem(main_, table_->FieldByName("ItemID")->AsInteger(), Text("ItemNo"));
}

void TfrmVendorItems::mnuHistoryClick() {
  if (!table_->IsEmpty())
    ShowInvHistory(main_, table_->FieldByName("ItemID")->AsInteger(), Text("ItemNo"), 0);
}

void TfrmVendorItems::mnuPhoneClick() {
  // Locate moves the shared lookup table to the vendor, and both reads below depend on that
  // position.
  if (!table_->IsEmpty() && LookUps().tblVendor->Locate("VendorID", table_->FieldByName("VendorID")->AsVariant(), {}))
    DialNumber(LookUps().tblVendor->FieldByName("VendorName")->AsString(),
               LookUps().tblVendor->FieldByName("Phone")->AsString());
}

void TfrmVendorItems::mnuEMailClick() {
  if (!table_->IsEmpty() && LookUps().tblVendor->Locate("VendorID", table_->FieldByName("VendorID")->AsVariant(), {}))
    OpenMail(LookUps().tblVendor->FieldByName("EMail")->AsString());
}

void TfrmVendorItems::mnuRefreshClick() {
  // The lookup tables are refreshed before the list, so that its vendor, item and cost columns are
  // filled from current rows. Under strict change detection only the list itself is refreshed.
  if (!main_.Session().StrictChangeDetection())
    for (plat::TDataSet* table : {LookUps().tblVendor, LookUps().tblCurrency, LookUps().tblItem})
      table->Refresh();
  table_->Refresh();
}

void TfrmVendorItems::mnuPrintClick() {
  CheckPrinter(main_);
  auto report = std::make_unique<TrptVendorItems>(main_.Database());
  // Taken before the move, which leaves report empty; the object itself stays where it is, so the
  // reference remains good for Select.
  TrptVendorItems& form = *report;
  PreviewReport(std::move(report), [&] { form.Select(table_->IndexName(), table_->Filter(), table_->Filtered()); });
}

// --- The filter ---------------------------------------------------------------------

TfrmVendorItemsFilter::TfrmVendorItemsFilter() : TListFilter(kVendorItemsFilter) {
  // The item row holds the number box before the descriptions.
  auto* form = findChild<QFormLayout*>();
  // takeRow removes the row without deleting its widgets, so the combo box can move into the new
  // row beside the number box.
  QFormLayout::TakeRowResult row = form->takeRow(0);
  item_.Box = Box(0);
  item_.Edit = new QLineEdit(this);
  item_.Edit->setObjectName(QStringLiteral("editItem"));
  item_.Edit->setMaxLength(20);
  item_.Edit->installEventFilter(this);
  auto* boxes = new QHBoxLayout;
  boxes->addWidget(item_.Edit, 1);
  boxes->addWidget(item_.Box, 2);
  form->insertRow(0, QStringLiteral("Item:"), boxes);
  // The taken row now belongs to this code. The old label goes because insertRow makes a new one;
  // deleting fieldItem frees only the layout item, not the combo box in it.
  delete row.labelItem->widget();
  delete row.labelItem;
  delete row.fieldItem;
  // Comes last, since it needs both Box and Edit set.
  KeepItemBoxesInStep(this, item_);
}

void TfrmVendorItemsFilter::btnOKClick() {
  // An empty number box means no item is wanted, so only typed text that led to no item (ItemID 0)
  // is checked, and that happens before the base class applies the filter.
  if (!item_.Edit->text().isEmpty() && item_.ItemID() == 0)
    item_.CheckTyped();
  TListFilter::btnOKClick();
  item_.Edit->setFocus();
}

void TfrmVendorItemsFilter::btnCancelClick() {
  TListFilter::btnCancelClick();
  // Setting the item to its own value brings the number box back in line with the item that stands
  // after Cancel; showEvent does the same at each opening.
  item_.SetItemID(item_.ItemID());
}

void TfrmVendorItemsFilter::btnResetClick() {
  TListFilter::btnResetClick();
  item_.Edit->clear();
  // Reset can also run while the dialog is hidden, when there is no box to focus.
  if (item_.Edit->isVisible())
    item_.Edit->setFocus();
}

void TfrmVendorItemsFilter::showEvent(QShowEvent* event) {
  TListFilter::showEvent(event);
  item_.SetItemID(item_.ItemID());
}

bool TfrmVendorItemsFilter::eventFilter(QObject* watched, QEvent* event) {
  if (item_.Filter(watched, event))
    return true;
  // What the item boxes leave unhandled for the number box goes straight to QDialog, bypassing the
  // handling in TListFilter.
  if (watched == item_.Edit)
    return QDialog::eventFilter(watched, event);
  return TListFilter::eventFilter(watched, event);
}

void TfrmVendorItemsFilter::SetVendorID(std::int32_t vendorID) {
  // Keeps the chosen item, replaces the vendor and shows suspended rows too: with item 12 chosen,
  // vendor 7 gives the choices 12 and 7, and vendor 0 gives 12 and none.
  SetChoice({Selected(0), vendorID != 0 ? std::optional<std::int32_t>(vendorID) : std::nullopt}, TSuspendedChoice::All);
}

std::int32_t TfrmVendorItemsFilter::GetVendorID() const { return Selected(1).value_or(0); }

// --- The report ---------------------------------------------------------------------

TrptVendorItems::TrptVendorItems(const kestro::TKESTRODatabase& database) : table_(VendorItemsTable(database)) {
  table_->SetReadOnly(true);
  // Each column starts 5 after the one before ends: 0 + 140 + 5 = 145 for the second. The last
  // ends at 920 + 70 = 990, so a wider column means moving all those after it.
  LayOutListReport(*this, "Vendor Items", table_.get(),
                   {{"Vendor", "VendorName", 0, 140},
                    {"Vendor's Item no.", "VItemNo", 145, 100},
                    {"Description", "VItemDescription", 250, 170},
                    {"Pref", "Preference", 425, 30, false, true},
                    {"Date", "VCostDate", 460, 60},
                    {"Cost", "VCost", 525, 70, false, true},
                    {"Quantity", "QtyPerVItem", 600, 55, false, true},
                    {"Item no.", "ItemNo", 660, 80},
                    {"Description", "ItemDescription", 745, 170},
                    {"Cost", "Cost", 920, 70, false, true}});
  // Turns the page to landscape to make room for that width.
  std::swap(Paper.Width, Paper.Height);
}

TrptVendorItems::~TrptVendorItems() { table_->Close(); }

void TrptVendorItems::Select(const std::string& indexName, const std::string& filter, bool filtered) {
  SelectReportRows(*table_, indexName, filter, filtered);
}

}  // namespace qv7

#include "app/payables/VendorsForm.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>

#include "app/ledger/EntrySupport.h"
#include "app/ledger/GLAccountChecks.h"
#include "app/ledger/RecordDialog.h"
#include "app/ledger/ReportSupport.h"
#include "app/payables/VContactForm.h"
#include "app/payables/VendorForm.h"
#include "app/payables/VendorRecord.h"
#include "app/payables/VendorSearchForm.h"
#include "app/payables/VendorsFilterForm.h"
#include "app/payables/VendorsReport.h"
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

constexpr const char* kListFields =
    "VendorID;VendorNo;VendorName;Phone;Contact;EMail;Notes;CurrencyID;VendorTypeID;Suspended";

struct TDrillDown {
  const char* Item;
  const char* Caption;
  const char* Right;
  const char* Area;
  const char* Window;
  const char* FilterWindow;
  const char* Table;
  // The list's view item and the filter term it adds ("" for none).
  const char* View1;
  const char* Term1;
  const char* View2;
  const char* Term2;
};

const TDrillDown kDrillDowns[] = {
    {"mnuVendorItems", "Vendor Ite&ms", "VendorItems", "Vendor Items", "frmVendorItems", "frmVendorItemsFilter",
     "tblVendItem", "", "", "", ""},
    {"mnuOrders", "&Orders", "PurchaseOrders", "Purchase Orders", "frmPurchaseOrders", "frmPurchaseOrdersFilter",
     "tblPOrder", "mnuOutstanding", " AND (OrderStatus = 2)", "mnuWorkSheets", " AND (OrderStatus = 1)"},
    {"mnuReceipts", "R&eceipts", "InvReceipts", "Inventory Receipts", "frmInvReceipts", "frmInvReceiptsFilter",
     "tblIReceipt", "", "", "", ""},
    {"mnuInvoices", "&Invoices", "APInvoices", "AP Invoices", "frmAPInvoices", "frmAPInvoicesFilter", "tblAPInv",
     "mnuOutstanding", " AND (Owing <> 0)", "", ""},
    {"mnuCheques", "&Cheques", "APCheques", "AP Cheques", "frmAPCheques", "frmAPChequesFilter", "tblAPCheque",
     "mnuOutstanding", " AND (Reconciled <> true)", "", ""},
};

bool Ticked(QWidget* window, const char* item) {
  auto* action = *item ? window->findChild<QAction*>(QString::fromLatin1(item)) : nullptr;
  return action && action->isChecked();
}

}  // namespace

TfrmVendors::TfrmVendors(TfrmQV7& main)
    : TMasterList(main, "Vendors", LedgerTable(main.Database(), "tblVendor", "Vendor.DAT"), "VendorID", "tblVendor") {
  balances_ = LedgerTable(main.Database(), "tblVBalance", "VBalance.DAT");
  balances_->SetReadOnly(true);
  balances_->Open();
  if (!main_.Session().StrictChangeDetection())
    balances_->Refresh();
  table_->SetIndexName("VendorName1");
  AddSchemaFields(*table_, "Vendor", kListFields);
  auto* balance = table_->AddField<plat::TCurrencyField>("Balance", plat::fkLookup);
  balance->SetLookupDataSet(balances_.get());
  balance->SetKeyFields("VendorID");
  balance->SetLookupKeyFields("VendorID");
  balance->SetLookupResultField("Balance");
  balance->SetDisplayFormat(kMoneyFormat);
  BuildWindow({{"VendorNo", "Vendor no.", 70},
               {"VendorName", "Name", 220},
               {"Phone", "Phone", 100},
               {"Contact", "Contact", 150},
               {"Balance", "Balance", 90}},
              "Vendors &Help", 110);
  AddListCommands(this, records_, {{"mnuFind", "&Find...", [this] { mnuFindClick(); }, Qt::CTRL | Qt::Key_F}});
  AddListCommands(this, view_, {{"mnuFilter", "&Filter...", [this] { mnuFilterClick(); }}});
  mnuFilter_ = findChild<QAction*>(QStringLiteral("mnuFilter"));
  mnuFilter_->setCheckable(true);
  QMenu* sort = view_->addMenu(QStringLiteral("&Sort by"));
  AddListCommands(this, sort,
                  {{"mnuSortVendorNo", "&Vendor no.", [this] { SortBy(false); }},
                   {"mnuSortName", "&Name", [this] { SortBy(true); }}});
  mnuSortNumber_ = findChild<QAction*>(QStringLiteral("mnuSortVendorNo"));
  mnuSortName_ = findChild<QAction*>(QStringLiteral("mnuSortName"));
  auto* sortGroup = new QActionGroup(this);
  for (QAction* item : {mnuSortNumber_, mnuSortName_}) {
    item->setCheckable(true);
    sortGroup->addAction(item);
  }
  mnuSortName_->setChecked(true);
  for (const TDrillDown& drill : kDrillDowns)
    AddListCommands(this, view_, {{drill.Item, drill.Caption, [this, item = std::string(drill.Item)] {
                                     DrillDown(item);
                                   }}});
  // The pop-up offers the menus' items; Phone and E-Mail only for a vendor that has them.
  auto* popup = new QMenu(this);
  popup->setObjectName(QStringLiteral("PopupMenu1"));
  for (const char* item : {"mnuNew", "mnuEdit", "mnuDelete"})
    popup->addAction(findChild<QAction*>(QString::fromLatin1(item)));
  AddListCommands(this, popup,
                  {{"popPhone", "Phone", [this] { mnuPhoneClick(); }},
                   {"popEMail", "E-Mail", [this] { mnuEMailClick(); }}});
  for (const TDrillDown& drill : kDrillDowns)
    popup->addAction(findChild<QAction*>(QString::fromLatin1(drill.Item)));
  connect(popup, &QMenu::aboutToShow, this, [this] { UpdatePopup(); });
  grid_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(grid_, &QWidget::customContextMenuRequested, this,
          [this, popup](const QPoint& at) { popup->exec(grid_->mapToGlobal(at)); });
}

void TfrmVendors::UpdatePopup() {
  const bool row = !table_->IsEmpty();
  findChild<QAction*>(QStringLiteral("popPhone"))->setEnabled(row && !table_->FieldByName("Phone")->AsString().empty());
  findChild<QAction*>(QStringLiteral("popEMail"))->setEnabled(row && !table_->FieldByName("EMail")->AsString().empty());
}

TfrmVendors::~TfrmVendors() {
  checks_.reset();
  balances_->Close();
}

plat::TDataSet* TfrmVendors::DataSetNamed(const std::string& name) {
  if (name == "tblVBalance")
    return balances_.get();
  return TMasterList::DataSetNamed(name);
}

TRecordDialog* TfrmVendors::NewDialog() { return new TfrmVendor(main_); }

void TfrmVendors::tblVendorBeforeDelete() {
  const std::string label = table_->FieldByName("VendorNo")->AsString() + ": " +
                            table_->FieldByName("VendorName")->AsString();
  ConfirmDelete(label);
  if (!checks_)
    checks_ = std::make_unique<TVendorChecks>(main_.Database());
  else if (!main_.Session().StrictChangeDetection())
    checks_->Refresh();
  const std::string reason = checks_->VendorInUse(table_->FieldByName("VendorID")->AsInteger());
  if (!reason.empty())
    throw plat::Exception(UnableToDelete(label, reason));
}

void TfrmVendors::mnuDeleteClick() {
  if (table_->IsEmpty())
    return;
  tblVendorBeforeDelete();
  DeleteVendor(main_.Database(), table_->FieldByName("VendorID")->AsInteger());
  balances_->Refresh();
  table_->Refresh();
}

void TfrmVendors::mnuRefreshClick() {
  if (!main_.Session().StrictChangeDetection())
    balances_->Refresh();
  table_->Refresh();
}

void TfrmVendors::mnuPrintClick() {
  CheckPrinter(main_);
  auto report = std::make_unique<TrptVendors>(main_.Database());
  TrptVendors& form = *report;
  PreviewReport(std::move(report), [&] { form.Select(table_->IndexName(), table_->Filter(), table_->Filtered()); });
}

void TfrmVendors::mnuFilterClick() {
  auto* filter = plat::FindOrCreateWindow<TfrmVendorsFilter>("frmVendorsFilter", [] { return new TfrmVendorsFilter; });
  QRect frame(QPoint(), filter->sizeHint());
  frame.moveCenter(frameGeometry().center());
  filter->move(frame.topLeft());
  filter->exec();
}

void TfrmVendors::mnuFindClick(char firstKey) {
  TfrmVendorSearch& search = VendorSearch(main_);
  {
    plat::TCursorGuard hourglass;
    search.ForListFind(this, "Find Vendor", table_->Filter(), table_->Filtered(), true, firstKey);
  }
  const std::optional<std::int32_t> chosen = search.Pick();
  if (!chosen)
    return;
  if (!table_->Locate("VendorID", plat::Variant(*chosen), 0))
    throw plat::Exception("'" + search.Table().FieldByName("VendorName")->AsString() + "'" + " not found in list");
}

void TfrmVendors::SortBy(bool byName) {
  table_->SetIndexName(byName ? "VendorName1" : "VendorNo");
  (byName ? mnuSortName_ : mnuSortNumber_)->setChecked(true);
  table_->First();
}

void TfrmVendors::mnuPhoneClick() {
  if (!table_->IsEmpty())
    DialNumber(table_->FieldByName("VendorName")->AsString(), table_->FieldByName("Phone")->AsString());
}

void TfrmVendors::mnuEMailClick() {
  if (!table_->IsEmpty())
    OpenMail(table_->FieldByName("EMail")->AsString());
}

void TfrmVendors::DrillDown(const std::string& item) {
  if (table_->IsEmpty())
    return;
  for (const TDrillDown& drill : kDrillDowns) {
    if (item != drill.Item)
      continue;
    if (!main_.CheckAccess(drill.Right, drill.Area))
      return;
    QWidget* list = FindOrCreateModuleWindow(drill.Window);
    if (!list)
      return;
    if (auto* dialog = dynamic_cast<TModuleWindow*>(FindOrCreateModuleWindow(drill.FilterWindow)))
      dialog->btnResetClick();
    std::string filter = "(VendorID = " + std::to_string(table_->FieldByName("VendorID")->AsInteger()) + ")";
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

void ShowVendors(TfrmQV7& main, std::int32_t vendorID) {
  RunModuleCommand(main, "mnuVendorsClick");
  if (auto* list = dynamic_cast<TfrmVendors*>(plat::FindWindow("frmVendors")); list && list->isVisible())
    if (vendorID == 0 || !list->Table().Locate("VendorID", plat::Variant(vendorID), 0))
      list->Table().First();
}

}  // namespace qv7

/*
 * Turns a command's name into a window on screen: the name picks a constant row, the row's kind
 * picks a routine, and the routine finds or makes the window and shows it. The shared state is one
 * registry of window factories, filled through RegisterWindow; open windows are not remembered
 * here but looked up again by component name. Each routine checks the user's right before it
 * touches a window. The list path refreshes and resets first, shows the window next, and only then
 * reports a failure it collected. Windows are worked through TModuleWindow and through children
 * found by name, so a step whose target is absent is skipped.
 */
#include "app/shell/main/ModuleCommands.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <map>

#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTROSession.h"
#include "engine/library/system/CleanUp.h"
#include "platform/data/DataSet.h"
#include "platform/ui/FormSupport.h"

namespace qv7 {

namespace {

using enum TCommandKind;
using enum TListView;

// Built on the first call and constant from then on, so pointers and spans into it stay valid
// while the program runs. The designated initialisers must follow the member order of
// TModuleCommand. A field left out takes the struct's default: a row without Refresh gets an empty
// name, which DataSetOf answers with null, and so that step drops out.
const std::vector<TModuleCommand>& Table() {
  static const std::vector<TModuleCommand> commands = {
      // List windows.
      {.Name = "mnuVendorsClick",
       .Kind = List,
       .Right = "Vendors",
       .Caption = "",
       .Window = "frmVendors",
       .FilterWindow = "frmVendorsFilter",
       .Table = "tblVendor",
       .Refresh = "tblVendor"},
      {.Name = "mnuAPInvoicesClick",
       .Kind = List,
       .Right = "APInvoices",
       .Caption = "AP Invoices",
       .Window = "frmAPInvoices",
       .FilterWindow = "frmAPInvoicesFilter",
       .Table = "tblAPInv",
       .View = Outstanding},
      {.Name = "mnuChequesClick",
       .Kind = List,
       .Right = "APCheques",
       .Caption = "AP Cheques",
       .Window = "frmAPCheques",
       .FilterWindow = "frmAPChequesFilter",
       .Table = "tblAPCheq",
       .Uncheck = {"mnuOutstanding"}},
      {.Name = "mnuVendorTypesClick",
       .Kind = Simple,
       .Right = "VendorTypes",
       .Caption = "Vendor Types",
       .Window = "frmVendorTypes"},
      {.Name = "mnuAPReportsClick",
       .Kind = Report,
       .Right = "APReports",
       .Caption = "AP Reports",
       .Window = "frmAPReports"},
      {.Name = "mnuCustomersClick",
       .Kind = List,
       .Right = "Customers",
       .Caption = "",
       .Window = "frmCustomers",
       .FilterWindow = "frmCustomersFilter",
       .Table = "tblCustomer",
       .Refresh = "tblCustomer"},
      {.Name = "mnuARInvoicesClick",
       .Kind = List,
       .Right = "ARInvoices",
       .Caption = "AR Invoices",
       .Window = "frmARInvoices",
       .FilterWindow = "frmARInvoicesFilter",
       .Table = "tblARInv",
       .View = Outstanding},
      {.Name = "mnuPaymentsClick",
       .Kind = List,
       .Right = "ARPayments",
       .Caption = "AR Payments",
       .Window = "frmARPayments",
       .FilterWindow = "frmARPaymentsFilter",
       .Table = "tblARPmt",
       .Uncheck = {"mnuOutstanding"}},
      {.Name = "mnuSalesmenClick", .Kind = Simple, .Right = "Salesmen", .Caption = "", .Window = "frmSalesmen"},
      {.Name = "mnuCustomerTypesClick",
       .Kind = Simple,
       .Right = "CustomerTypes",
       .Caption = "Customer Types",
       .Window = "frmCusTypes"},
      {.Name = "mnuItemsClick",
       .Kind = List,
       .Right = "Items",
       .Caption = "",
       .Window = "frmItems",
       .FilterWindow = "frmItemsFilter",
       .Table = "tblItem"},
      {.Name = "mnuTaxesClick", .Kind = Simple, .Right = "Taxes", .Caption = "", .Window = "frmTaxes"},
      {.Name = "mnuARReportsClick",
       .Kind = Report,
       .Right = "ARReports",
       .Caption = "AR Reports",
       .Window = "frmARReports"},
      {.Name = "mnuAccountsClick",
       .Kind = List,
       .Right = "GLAccounts",
       .Caption = "GL Accounts",
       .Window = "frmGLAccounts",
       .FilterWindow = "frmGLAccountsFilter",
       .Table = "tblGLAccnt",
       .View = Subaccounts},
      {.Name = "mnuJVsClick",
       .Kind = List,
       .Right = "JVs",
       .Caption = "",
       .Window = "frmJVs",
       .FilterWindow = "frmJVsFilter",
       .Table = "tblJV",
       .Refresh = "tblJV"},
      {.Name = "mnuBudgetClick",
       .Kind = List,
       .Right = "GLBudget",
       .Caption = "GL Budget",
       .Window = "frmGLBudget",
       .FilterWindow = "frmGLBudgetFilter",
       .Table = "qryGLAccnt",
       .View = QueryLine},
      {.Name = "mnuGLTotalsClick",
       .Kind = List,
       .Right = "GLBalances",
       .Caption = "GL Totals",
       .Window = "frmGLBalances",
       .FilterWindow = "frmGLBalancesFilter",
       .Table = "qryGLAccnt",
       .View = QueryLine},
      {.Name = "mnuGLHistoryClick",
       .Kind = List,
       .Right = "GLHistory",
       .Caption = "GL History",
       .Window = "frmGLHistory",
       .FilterWindow = "frmGLHistoryFilter",
       .Table = "tblGLHist",
       .View = History,
       .RefreshNewWindow = true},
      {.Name = "mnuGLReportsClick",
       .Kind = Report,
       .Right = "GLReports",
       .Caption = "GL Reports",
       .Window = "frmGLReports"},
      {.Name = "mnuPhysicalCountClick",
       .Kind = List,
       .Right = "PhysicalCount",
       .Caption = "Physical Count",
       .Window = "frmPhysicalCount",
       .FilterWindow = "frmPhysicalCountFilter",
       .Table = "tblICount",
       .Refresh = "tblICount"},
      {.Name = "mnuAdjustmentsClick",
       .Kind = List,
       .Right = "InvAdjustments",
       .Caption = "Inventory Adjustments",
       .Window = "frmInvAdjustments",
       .FilterWindow = "frmInvAdjustmentsFilter",
       .Table = "tblIAdjust",
       .Refresh = "tblIAdjust"},
      {.Name = "mnuItemTypesClick",
       .Kind = Simple,
       .Right = "ItemTypes",
       .Caption = "Item Types",
       .Window = "frmItemTypes"},
      {.Name = "mnuWarehousesClick", .Kind = Simple, .Right = "Warehouses", .Caption = "", .Window = "frmWarehouses"},
      {.Name = "mnuInvTotalsClick",
       .Kind = FilterFirst,
       .Right = "InvTotals",
       .Caption = "Inventory Totals",
       .Window = "frmInvTotals",
       .FilterWindow = "frmInvTotalsFilter"},
      {.Name = "mnuInvHistoryClick",
       .Kind = List,
       .Right = "InvHistory",
       .Caption = "Inventory History",
       .Window = "frmInvHistory",
       .FilterWindow = "frmInvHistoryFilter",
       .Table = "tblIHist",
       .Refresh = "tblIHist",
       .RefreshNewWindow = true},
      {.Name = "mnuInvReportsClick",
       .Kind = Report,
       .Right = "InvReports",
       .Caption = "Inventory Reports",
       .Window = "frmInvReports"},
      {.Name = "mnuVendorItemsClick",
       .Kind = List,
       .Right = "VendorItems",
       .Caption = "Vendor Items",
       .Window = "frmVendorItems",
       .FilterWindow = "frmVendorItemsFilter",
       .Table = "tblVendItem"},
      {.Name = "mnuPurchaseOrdersClick",
       .Kind = List,
       .Right = "PurchaseOrders",
       .Caption = "Purchase Orders",
       .Window = "frmPurchaseOrders",
       .FilterWindow = "frmPurchaseOrdersFilter",
       .Table = "tblPOrder",
       .Uncheck = {"mnuOutstanding", "mnuWorkSheets"}},
      {.Name = "mnuReceiptsClick",
       .Kind = List,
       .Right = "InvReceipts",
       .Caption = "Inventory Receipts",
       .Window = "frmInvReceipts",
       .FilterWindow = "frmInvReceiptsFilter",
       .Table = "tblIReceipt",
       .Refresh = "tblIReceipt"},
      {.Name = "mnuCarriersClick", .Kind = Simple, .Right = "Carriers", .Caption = "", .Window = "frmCarriers"},
      {.Name = "mnuPOReportsClick",
       .Kind = Report,
       .Right = "POReports",
       .Caption = "Purchase Order Reports",
       .Window = "frmPOReports"},
      {.Name = "mnuSalesOrdersClick",
       .Kind = List,
       .Right = "SalesOrders",
       .Caption = "Sales Orders",
       .Window = "frmSalesOrders",
       .FilterWindow = "frmSalesOrdersFilter",
       .Table = "tblSOrder",
       .Uncheck = {"mnuOutstanding", "mnuQuotes"}},
      {.Name = "mnuShipmentsClick",
       .Kind = List,
       .Right = "Shipments",
       .Caption = "",
       .Window = "frmShipments",
       .FilterWindow = "frmShipmentsFilter",
       .Table = "tblShipment",
       .Uncheck = {"mnuOutstanding"}},
      {.Name = "mnuPriceListsClick",
       .Kind = Simple,
       .Right = "PriceLists",
       .Caption = "Price Lists",
       .Window = "frmPriceLists"},
      {.Name = "mnuPricesClick",
       .Kind = List,
       .Right = "Prices",
       .Caption = "",
       .Window = "frmPrices",
       .FilterWindow = "frmPricesFilter",
       .Table = "tblItem"},
      {.Name = "mnuSOReportsClick",
       .Kind = Report,
       .Right = "SOReports",
       .Caption = "Sales Order Reports",
       .Window = "frmSOReports"},
      {.Name = "mnuSalesHistoryClick",
       .Kind = FilterFirst,
       .Right = "SalesHistory",
       .Caption = "Sales History",
       .Window = "frmSalesHistory",
       .FilterWindow = "frmSalesHistoryFilter"},
      {.Name = "mnuSalesReportsClick",
       .Kind = Report,
       .Right = "SalesReports",
       .Caption = "Sales Reports",
       .Window = "frmSalesReports"},
      {.Name = "mnuMfgOrdersClick",
       .Kind = List,
       .Right = "MfgOrders",
       .Caption = "Manufacturing Orders",
       .Window = "frmMfgOrders",
       .FilterWindow = "frmMfgOrdersFilter",
       .Table = "tblMOrder",
       .Uncheck = {"mnuOutstanding", "mnuWorkSheets"}},
      {.Name = "mnuMfgReceiptsClick",
       .Kind = List,
       .Right = "MfgReceipts",
       .Caption = "Manufacturing Receipts",
       .Window = "frmMfgReceipts",
       .FilterWindow = "frmMfgReceiptsFilter",
       .Table = "tblMReceipt",
       .Refresh = "tblMReceipt"},
      {.Name = "mnuResourcesClick", .Kind = Simple, .Right = "Resources", .Caption = "", .Window = "frmResources"},
      {.Name = "mnuMfgReportsClick",
       .Kind = Report,
       .Right = "MfgReports",
       .Caption = "Manufacturing Reports",
       .Window = "frmMfgReports"},
      // General.
      {.Name = "mnuYourCompanyClick",
       .Kind = Simple,
       .Right = "YourCompany",
       .Caption = "Your Company",
       .Window = "frmCompany"},
      {.Name = "mnuBanksClick", .Kind = Simple, .Right = "Banks", .Caption = "", .Window = "frmBanks"},
      {.Name = "mnuBankBookClick",
       .Kind = Simple,
       .Right = "BankBook",
       .Caption = "Bank Book",
       .Window = "frmBankBook",
       .Extra = TExtraStep::DefaultBank},
      {.Name = "mnuBankRecClick",
       .Kind = Simple,
       .Right = "BankRec",
       .Caption = "Bank Reconciliation",
       .Window = "frmBankRec",
       .Extra = TExtraStep::DefaultBank},
      {.Name = "mnuCurrenciesClick", .Kind = Simple, .Right = "Currencies", .Caption = "", .Window = "frmCurrencies"},
      {.Name = "mnuPackRepairClick",
       .Kind = Modal,
       .Right = "PackRepair",
       .Caption = "Pack/Repair",
       .Window = "frmPack"},
      {.Name = "mnuImportClick", .Kind = Modal, .Right = "Import", .Caption = "", .Window = "frmImport"},
      {.Name = "mnuSecurityClick", .Kind = Simple, .Right = "Security", .Caption = "", .Window = "frmUsers"},
      {.Name = "mnuBackupOptionsClick", .Kind = Modal, .Right = "", .Caption = "", .Window = "frmBackupOptions"},
      {.Name = "mnuBackupClick", .Kind = Modal, .Right = "", .Caption = "", .Window = "frmBackup"},
  };
  return commands;
}

// Being local to the function, the map is constructed on first use, so a registration made during
// another source file's static initialisation still finds it ready.
std::map<std::string, TWindowFactory>& Registry() {
  static std::map<std::string, TWindowFactory> registry;
  return registry;
}

// The window of the component name, found or, when registered, created;
// null when neither.
QWidget* FindOrCreate(const std::string& name) {
  // An open window wins over the registry, which keeps list, simple and report windows to one
  // instance and lets a window be brought back even after its factory was removed.
  if (QWidget* found = plat::FindWindow(name))
    return found;
  const auto entry = Registry().find(name);
  if (entry == Registry().end())
    return nullptr;
  QWidget* window = entry->second();
  // The factory need not name the window. The name set here is the one the next lookup goes by;
  // without it a second command would make a second window.
  window->setObjectName(QString::fromLatin1(name.c_str()));
  return window;
}

// A cross cast from the widget to the interface it may also implement. It gives null for a null
// window and for one that does not implement TModuleWindow, so callers test the result instead of
// the window's type.
TModuleWindow* Module(QWidget* window) { return dynamic_cast<TModuleWindow*>(window); }

// Null has three causes here: the window is no TModuleWindow, the row names no table, or the
// window does not know the name. Callers treat all three alike and skip the step.
plat::TDataSet* DataSetOf(QWidget* window, const std::string& name) {
  TModuleWindow* module = Module(window);
  return module && !name.empty() ? module->DataSetNamed(name) : nullptr;
}

// Searches the window's children at every depth. The window itself must not be null.
QAction* ItemOf(QWidget* window, const char* name) { return window->findChild<QAction*>(QString::fromLatin1(name)); }

// A missing item is ignored, so a row may name items that a window lacks. setChecked does not emit
// triggered, so a handler connected to that signal does not run; ResetView therefore changes the
// table itself as well.
void Check(QWidget* window, const char* item, bool on) {
  if (QAction* action = ItemOf(window, item))
    action->setChecked(on);
}

// A missing item counts as unchecked.
bool Checked(QWidget* window, const char* item) {
  QAction* action = ItemOf(window, item);
  return action && action->isChecked();
}

// An empty Right is granted without calling CheckAccess, as in the mnuBackupClick row. Otherwise
// the caption goes along for the refusal, so the routines just return on false.
bool RightGranted(TfrmQV7& main, const TModuleCommand& command) {
  return *command.Right == '\0' || main.CheckAccess(command.Right, command.Caption);
}

// Only a filter window that already exists is reset; none is created for this. A failure is kept
// in errors so that the caller can go on to show its window.
void ResetFilterWindow(const TModuleCommand& command, kestro::TFirstError& errors) {
  if (TModuleWindow* filter = Module(plat::FindWindow(command.FilterWindow)))
    errors.Run([&] { filter->btnResetClick(); });
}

void BringForward(QWidget* window) {
  window->show();
  window->raise();
  window->activateWindow();
}

// Steps 6 and 7: restored when minimised, caption and first row again when
// already visible, then to the front.
void ShowListWindow(QWidget* window) {
  // Must precede BringForward, whose show() alone would leave a minimised window minimised.
  if (window->isMinimized())
    window->showNormal();
  // Tested before BringForward makes the window visible. A new or hidden window therefore skips
  // this call, and only one that was already on screen has FormShow run from here.
  if (window->isVisible())
    if (TModuleWindow* module = Module(window))
      module->FormShow();
  BringForward(window);
}

// Step 5: the list's unfiltered first view (the invoices' outstanding one).
void ResetView(QWidget* window, const TModuleCommand& command) {
  plat::TDataSet* table = DataSetOf(window, command.Table);
  switch (command.View) {
    case Outstanding:
      // Nothing is done when the view is already the default one, Filter off and Outstanding on,
      // so the table's filter is then left as it is. Any other pair of states resets both: with
      // Filter and Outstanding both on, for example, Filter goes off and the filter text is set
      // anew.
      if (Checked(window, "mnuFilter") || !Checked(window, "mnuOutstanding")) {
        Check(window, "mnuFilter", false);
        Check(window, "mnuOutstanding", true);
        if (table) {
          // The text is set before filtering is switched on, so the table is not filtered by the
          // previous text in between.
          table->SetFilter("Owing <> 0");
          table->SetFiltered(true);
        }
      }
      return;
    case QueryLine: {
      Check(window, "mnuFilter", false);
      // SqlOf returns a pointer to the query's own lines, so the edit below changes the component
      // and not a copy. Both the table and its lines are needed; if either is missing, only the
      // menu item changes.
      std::vector<std::string>* sql = Module(window) ? Module(window)->SqlOf(command.Table) : nullptr;
      if (table && sql) {
        table->Close();
        // Line 11 is the WHERE line the filter window rewrites.
        if (sql->size() > 10)
          (*sql)[10].clear();
        table->Open();
      }
      return;
    }
    // These three views end the same way. What sets Subaccounts and History apart has already been
    // done in RunList by the time they get here.
    case Subaccounts:
    case Unfiltered:
    case History:
      Check(window, "mnuFilter", false);
      // For mnuPurchaseOrdersClick this clears mnuOutstanding and mnuWorkSheets; for a row without
      // Uncheck the loop does nothing.
      for (const char* item : command.Uncheck)
        Check(window, item, false);
      // Only the switch is turned off; the filter text stays in the table.
      if (table)
        table->SetFiltered(false);
      return;
  }
}

void RunList(TfrmQV7& main, const TModuleCommand& command) {
  if (!RightGranted(main, command))
    return;
  // Created after the right check, so a refusal appears with the normal cursor. The guard lasts
  // until the routine ends, by return or by exception.
  plat::TCursorGuard hourglass;
  QWidget* window = plat::FindWindow(command.Window);
  // Noted before FindOrCreate, because afterwards an old window and a new one look the same, and
  // the two are refreshed by different rules.
  const bool existed = window != nullptr;
  if (!existed && !(window = FindOrCreate(command.Window)))
    return;
  TModuleWindow* module = Module(window);
  // A refresh or reset that fails does not keep the window from showing; the
  // first failure is reported once it has.
  kestro::TFirstError errors;
  const bool strict = main.Session().StrictChangeDetection();
  if (command.View == History) {
    // GL history has its own path because its range and index must be put right before the
    // refresh. A new window skips those steps and ResetView, keeping the view it was made with,
    // and is refreshed only without strict change detection.
    plat::TDataSet* history = DataSetOf(window, command.Table);
    if (existed && module) {
      // The checked Filter item is the sign that a range may be set, so this has to come before
      // ResetView, which unchecks it. A closed table is left alone.
      if (Checked(window, "mnuFilter") && history && history->Active())
        module->CancelRange(command.Table);
      // The index is set only when it differs, which spares the table a needless change of order.
      if (module->IndexName(command.Table) != "PeriodDateJVDESC")
        module->SetIndexName(command.Table, "PeriodDateJVDESC");
      ResetView(window, command);
      // Comes after the range, index and filter are reset, so that the refresh works on the full
      // view that is about to be shown.
      if (history)
        errors.Run([&] { history->Refresh(); });
    } else if (history && !strict) {
      errors.Run([&] { history->Refresh(); });
    }
    ResetFilterWindow(command, errors);
    ShowListWindow(window);
    errors.Rethrow();
    return;
  }
  if (existed) {
    // An existing window refreshes the table named by Refresh, while the new window's branch below
    // refreshes Table. Rows such as mnuInvHistoryClick name tblIHist in both; a row with no
    // Refresh, such as mnuItemsClick, skips this step.
    if (plat::TDataSet* refreshed = DataSetOf(window, command.Refresh))
      errors.Run([&] { refreshed->Refresh(); });
    // Index 0 is the chart of accounts. Only a later entry needs switching back; index 0 and the
    // -1 of an empty selection are left alone.
    if (command.View == Subaccounts && module)
      if (auto* combo = window->findChild<QComboBox*>(QStringLiteral("cboSubaccount"));
          combo && combo->currentIndex() > 0) {
        // The index changes first because cboSubaccountChange shows whatever the combo then names.
        // Both come before ResetView, which looks up its table only after the switch.
        combo->setCurrentIndex(0);
        module->cboSubaccountChange();
      }
  } else if (command.RefreshNewWindow && !strict) {
    if (plat::TDataSet* table = DataSetOf(window, command.Table))
      errors.Run([&] { table->Refresh(); });
  }
  ResetFilterWindow(command, errors);
  // Not run through errors: what this raises goes straight to the caller, and the window is then
  // not brought forward.
  ResetView(window, command);
  ShowListWindow(window);
  errors.Rethrow();
}

void RunSimple(TfrmQV7& main, const TModuleCommand& command) {
  if (!RightGranted(main, command))
    return;
  plat::TCursorGuard hourglass;
  QWidget* window = FindOrCreate(command.Window);
  if (!window)
    return;
  // Runs on each call, before the window shows, so a bank book left open on another bank also
  // returns to the default one.
  if (command.Extra == TExtraStep::DefaultBank)
    if (TModuleWindow* module = Module(window))
      module->SetDefaultBankID();
  ShowListWindow(window);
}

void RunReport(TfrmQV7& main, const TModuleCommand& command) {
  if (!RightGranted(main, command))
    return;
  QWidget* window = nullptr;
  {
    // The inner block restores the cursor as soon as the window is made. Unlike list and simple
    // windows, a report window gets only BringForward: it is not restored when minimised, and its
    // FormShow is not called from here.
    plat::TCursorGuard hourglass;
    window = FindOrCreate(command.Window);
  }
  if (window)
    BringForward(window);
}

// Shows a window modally: a dialog by its own loop, anything else as an
// application-modal window until it closes.
int ShowModal(QWidget* window) {
  // Only the dialog branch waits for the user and returns the dialog's result. For another widget
  // show() returns at once and the answer is 0. The modality is set before show() because Qt does
  // not apply a change of it to a visible window.
  if (auto* dialog = qobject_cast<QDialog*>(window))
    return dialog->exec();
  window->setWindowModality(Qt::ApplicationModal);
  window->show();
  return 0;
}

void RunModal(TfrmQV7& main, const TModuleCommand& command) {
  if (!RightGranted(main, command))
    return;
  // Goes to the registry directly instead of through FindOrCreate, so each run makes a fresh
  // window and never picks up one that is already open.
  const auto entry = Registry().find(command.Window);
  if (entry == Registry().end())
    return;
  // A QPointer turns null if the dialog is destroyed while its loop runs, for instance by a
  // delete-on-close setting. The delete after exec() then does nothing instead of freeing the
  // dialog twice.
  QPointer<QWidget> window;
  {
    // The hourglass covers only the making of the window; held longer, it would stay on while the
    // user works in the dialog.
    plat::TCursorGuard hourglass;
    window = entry->second();
    window->setObjectName(QString::fromLatin1(command.Window));
  }
  if (auto* dialog = qobject_cast<QDialog*>(window.data())) {
    dialog->exec();
    // A tool window lives for one showing.
    delete window.data();
  } else {
    ShowModal(window);
  }
}

void RunFilterFirst(TfrmQV7& main, const TModuleCommand& command) {
  if (!RightGranted(main, command))
    return;
  // An open list is closed first, so a list that is visible after the filter window has, unless it
  // refused to close, been shown again in the meantime.
  QWidget* list = plat::FindWindow(command.Window);
  if (list && list->isVisible())
    list->close();
  kestro::TFirstError errors;  // a failed reset is reported once the filter has shown
  // Only a filter window left from an earlier run is reset; a newly created one is shown as its
  // factory made it. If it cannot be made, the command ends here.
  QWidget* filter = plat::FindWindow(command.FilterWindow);
  if (filter)
    ResetFilterWindow(command, errors);
  else if (!(filter = FindOrCreate(command.FilterWindow)))
    return;
  const QRect screen = (filter->screen() ? filter->screen() : QGuiApplication::primaryScreen())->geometry();
  filter->move((screen.width() - filter->width()) / 2, (screen.height() - filter->height()) / 2);
  ShowModal(filter);
  // Looked up again because the list may have been created or destroyed while the filter window
  // ran, so the earlier pointer cannot be relied on. No visible list means there is nothing to
  // bring forward.
  list = plat::FindWindow(command.Window);
  if (list && list->isVisible()) {
    list->activateWindow();
    list->setFocus();
  }
  errors.Rethrow();
}

}  // namespace

// An empty std::function tests false and removes the entry; removing an unknown name does nothing.
// A new factory does not touch a window already open, which FindOrCreate goes on returning.
void RegisterWindow(const std::string& componentName, TWindowFactory create) {
  if (create)
    Registry()[componentName] = std::move(create);
  else
    Registry().erase(componentName);
}

bool WindowRegistered(const std::string& componentName) { return Registry().count(componentName) > 0; }

QWidget* FindOrCreateModuleWindow(const std::string& componentName) { return FindOrCreate(componentName); }

// The window must not be null; a null result of FindOrCreateModuleWindow has to be tested first.
void ShowModuleWindow(QWidget* window) { ShowListWindow(window); }

std::span<const TModuleCommand> ModuleCommands() { return Table(); }

// Compares the text exactly, case included, and returns the first match. The pointer leads into
// the constant table, so callers may keep it but do not own it.
const TModuleCommand* FindModuleCommand(const std::string& name) {
  for (const TModuleCommand& command : Table())
    if (name == command.Name)
      return &command;
  return nullptr;
}

void RunModuleCommand(TfrmQV7& main, const std::string& name) {
  const TModuleCommand* command = FindModuleCommand(name);
  if (!command)
    return;
  // There is no default case, so a compiler that warns about unhandled enumerators can point here
  // when a kind is added.
  switch (command->Kind) {
    case List:
      RunList(main, *command);
      return;
    case Simple:
      RunSimple(main, *command);
      return;
    case Report:
      RunReport(main, *command);
      return;
    case Modal:
      RunModal(main, *command);
      return;
    case FilterFirst:
      RunFilterFirst(main, *command);
      return;
  }
}

}  // namespace qv7

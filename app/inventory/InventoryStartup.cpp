/*
 * Registers a factory under a name for each of the inventory's windows and filter dialogs. No
 * window is made here: a lambda constructs its window with new when it is called and hands the
 * pointer to its caller. The names are plain strings, so a misspelt one shows up only when
 * somebody asks for that window.
 */
#include "app/inventory/InventoryStartup.h"

#include "app/inventory/InvAdjustmentsForm.h"
#include "app/inventory/InvHistoryForm.h"
#include "app/inventory/InvReceiptsForm.h"
#include "app/inventory/InvReportsForm.h"
#include "app/inventory/InvTotalsForm.h"
#include "app/inventory/ItemTypesForm.h"
#include "app/inventory/ItemsForm.h"
#include "app/inventory/ItemsFilterForm.h"
#include "app/inventory/PhysicalCountForm.h"
#include "app/inventory/PricesForm.h"
#include "app/inventory/VendorItemsForm.h"
#include "app/inventory/WarehousesForm.h"
#include "app/shell/main/ModuleCommands.h"

namespace qv7 {

// The lambdas that capture main hold a reference, so main has to outlive the registrations.
void StartInventory(TfrmQV7& main) {
  RegisterWindow("frmItemTypes", [&main] { return new TfrmItemTypes(main); });
  RegisterWindow("frmWarehouses", [&main] { return new TfrmWarehouses(main); });
  RegisterWindow("frmItems", [&main] { return new TfrmItems(main); });
  // This filter and those for vendor items and prices take no main window, so their lambdas
  // capture nothing.
  RegisterWindow("frmItemsFilter", [] { return new TfrmItemsFilter; });
  RegisterWindow("frmPrices", [&main] { return new TfrmPrices(main); });
  RegisterWindow("frmVendorItems", [&main] { return new TfrmVendorItems(main); });
  RegisterWindow("frmVendorItemsFilter", [] { return new TfrmVendorItemsFilter; });
  // The same class as the items filter, told by its arguments to serve frmPrices under its own
  // caption.
  RegisterWindow("frmPricesFilter", [] { return new TfrmItemsFilter("frmPrices", "Prices Filter"); });
  RegisterWindow("frmInvReceipts", [&main] { return new TfrmInvReceipts(main); });
  RegisterWindow("frmInvReceiptsFilter", [&main] { return new TfrmInvReceiptsFilter(main); });
  RegisterWindow("frmInvAdjustments", [&main] { return new TfrmInvAdjustments(main); });
  RegisterWindow("frmInvAdjustmentsFilter", [&main] { return new TfrmInvAdjustmentsFilter(main); });
  RegisterWindow("frmInvTotals", [&main] { return new TfrmInvTotals(main); });
  RegisterWindow("frmInvTotalsFilter", [&main] { return new TfrmInvTotalsFilter(main); });
  RegisterWindow("frmInvHistory", [&main] { return new TfrmInvHistory(main); });
  RegisterWindow("frmInvHistoryFilter", [&main] { return new TfrmInvHistoryFilter(main); });
  RegisterWindow("frmPhysicalCount", [&main] { return new TfrmPhysicalCount(main); });
  RegisterWindow("frmPhysicalCountFilter", [&main] { return new TfrmPhysicalCountFilter(main); });
  RegisterWindow("frmInvReports", [&main] { return new TfrmInvReports(main); });
}

}  // namespace qv7

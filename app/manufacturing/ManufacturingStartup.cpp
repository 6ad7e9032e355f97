/*
 * Registers a factory for each manufacturing list window under its name and sets the opener for a
 * single receipt; no window is made until one of these is called.
 */
#include "app/manufacturing/ManufacturingStartup.h"

#include "app/ledger/DocumentWindow.h"
#include "app/manufacturing/MfgReceiptForm.h"
#include "app/manufacturing/MfgOrdersForm.h"
#include "app/manufacturing/MfgReceiptsForm.h"
#include "app/manufacturing/MfgReportsForm.h"
#include "app/manufacturing/ResourcesForm.h"
#include "app/shell/main/ModuleCommands.h"

namespace qv7 {

void StartManufacturing(TfrmQV7& main) {
  // These factories keep a reference to main, so main has to outlive the registrations. The
  // receipt opener is handed its main window on each call.
  RegisterWindow("frmResources", [&main] { return new TfrmResources(main); });
  RegisterWindow("frmMfgOrders", [&main] { return new TfrmMfgOrders(main); });
  RegisterWindow("frmMfgOrdersFilter", [&main] { return new TfrmMfgOrdersFilter(main); });
  RegisterWindow("frmMfgReceipts", [&main] { return new TfrmMfgReceipts(main); });
  RegisterWindow("frmMfgReceiptsFilter", [&main] { return new TfrmMfgReceiptsFilter(main); });
  RegisterWindow("frmMfgReports", [&main] { return new TfrmMfgReports(main); });
  DocumentOpeners.MfgReceipt = [](TfrmQV7& main, std::int32_t id) { ShowMfgReceipt(main, id); };
}

}  // namespace qv7

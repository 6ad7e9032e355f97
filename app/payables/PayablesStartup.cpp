/*
 * Makes the payables windows available to the rest of the program by registering factories under
 * window names and setting the openers for invoices and cheques. Nothing is created here: a window
 * is made when its factory or opener is called. The factories that take the main window hold a
 * reference to it, so it must outlive their use.
 */
#include "app/payables/PayablesStartup.h"

#include "app/ledger/DocumentWindow.h"
#include "app/payables/APChequeForm.h"
#include "app/payables/APChequesForm.h"
#include "app/payables/APInvoiceForm.h"
#include "app/payables/APInvoicesForm.h"
#include "app/payables/APReportsForm.h"
#include "app/payables/VendorTypesForm.h"
#include "app/payables/VendorsFilterForm.h"
#include "app/payables/VendorsForm.h"
#include "app/shell/main/ModuleCommands.h"

namespace qv7 {

void StartPayables(TfrmQV7& main) {
  RegisterWindow("frmAPCheques", [&main] { return new TfrmAPCheques(main); });
  RegisterWindow("frmAPChequesFilter", [&main] { return new TfrmAPChequesFilter(main); });
  RegisterWindow("frmAPInvoices", [&main] { return new TfrmAPInvoices(main); });
  RegisterWindow("frmAPInvoicesFilter", [&main] { return new TfrmAPInvoicesFilter(main); });
  RegisterWindow("frmAPReports", [&main] { return new TfrmAPReports(main); });
  RegisterWindow("frmVendorTypes", [&main] { return new TfrmVendorTypes(main); });
  RegisterWindow("frmVendors", [&main] { return new TfrmVendors(main); });
  RegisterWindow("frmVendorsFilter", [] { return new TfrmVendorsFilter; });
  // The id becomes part of the object name, so invoice 42 gets frmAPInvoice42 and windows of
  // different invoices can be told apart. A window whose invoice does not open is deleted before
  // it is shown.
  DocumentOpeners.APInvoice = [](TfrmQV7& main, std::int32_t id) {
    auto* window = new TfrmAPInvoice(main);
    window->setObjectName(QStringLiteral("frmAPInvoice%1").arg(id));
    if (!window->OpenInvoice(id)) {
      delete window;
      return;
    }
    window->show();
  };
  DocumentOpeners.APCheque = [](TfrmQV7& main, std::int32_t id) {
    auto* window = new TfrmAPCheque(main);
    window->setObjectName(QStringLiteral("frmAPCheque%1").arg(id));
    if (!window->OpenCheque(id)) {
      delete window;
      return;
    }
    window->show();
  };
}

}  // namespace qv7

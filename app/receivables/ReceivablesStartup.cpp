/*
 * Connects the receivables windows to the shell. Each list, filter and report window is registered
 * under its component name with a factory, so no window is built until its factory is called.
 * Single invoices and payments are reached through the document openers, by identifier, and the
 * invoice list receives its payment functions through static members.
 */
#include "app/receivables/ReceivablesStartup.h"

#include "app/ledger/DocumentWindow.h"
#include "app/receivables/ARInvoiceForm.h"
#include "app/receivables/ARInvoicesForm.h"
#include "app/receivables/ARPaymentForm.h"
#include "app/receivables/ARPaymentsForm.h"
#include "app/receivables/ARReportsForm.h"
#include "app/receivables/CustomersForm.h"
#include "app/receivables/PriceListsForm.h"
#include "app/receivables/SalesmenForm.h"
#include "app/receivables/TaxesForm.h"
#include "app/shell/main/ModuleCommands.h"

namespace qv7 {

// Most factories keep a reference to main, so main must outlive the registrations.
void StartReceivables(TfrmQV7& main) {
  RegisterWindow("frmTaxes", [&main] { return new TfrmTaxes(main); });
  RegisterWindow("frmPriceLists", [&main] { return new TfrmPriceLists(main); });
  RegisterWindow("frmSalesmen", [&main] { return new TfrmSalesmen(main); });
  RegisterWindow("frmCusTypes", [&main] { return new TfrmCusTypes(main); });
  RegisterWindow("frmCustomers", [&main] { return new TfrmCustomers(main); });
  RegisterWindow("frmCustomersFilter", [] { return new TfrmCustomersFilter; });
  RegisterWindow("frmARInvoices", [&main] { return new TfrmARInvoices(main); });
  RegisterWindow("frmARInvoicesFilter", [&main] { return new TfrmARInvoicesFilter(main); });
  // The opener is given its main window on each call, so it captures nothing.
  DocumentOpeners.ARInvoice = [](TfrmQV7& main, std::int32_t id) { ShowARInvoice(main, id); };
  RegisterWindow("frmARPayments", [&main] { return new TfrmARPayments(main); });
  RegisterWindow("frmARPaymentsFilter", [&main] { return new TfrmARPaymentsFilter(main); });
  DocumentOpeners.ARPayment = [](TfrmQV7& main, std::int32_t id) { ShowARPayment(main, id); };
  // These are static members, so one assignment serves every invoice list.
  TfrmARInvoices::ShowPayments = ShowARInvoicePayments;
  TfrmARInvoices::PreparePayments = PrepareARInvoicePayments;
  RegisterWindow("frmARReports", [&main] { return new TfrmARReports(main); });
}

}  // namespace qv7

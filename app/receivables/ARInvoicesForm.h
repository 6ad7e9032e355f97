// The AR invoices list frmARInvoices ("AR Invoices") on the invoice lists'
// shared window (app/payables/InvoiceList.h): every invoice, newest first,
// its Outstanding view and its filter dialog frmARInvoicesFilter (customer,
// currency, posted), the sorts by date and number, New and Edit through the
// entry window, Copy (the price question per line), Delete (lines and
// invoice in one transaction), Find, Post with the offer of the voucher
// posting (also on closing while printed invoices wait), the printout
// TrptARInvoices with its totals and the text export "ARInvoices". One per
// open company, hidden when closed. GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/payables/InvoiceList.h"

namespace qv7 {

class TfrmQV7;
class TfrmARInvoice;

// The customer as the AR invoice lists read it.
const TInvoiceParty& ARInvoiceCustomer();

// The list's table (closed): "ARInv.DAT" on "InvoiceDateInvoiceNoDESC"
// with the customer's CustomerNo, CustomerName, Phone and EMail and the
// computed Periodppyyyy ("3/2024") and Age (days since the invoice date,
// at Today).
std::unique_ptr<kestro::TKESTROTable> ARInvoiceListTable(const kestro::TKESTRODatabase& database,
                                                         const std::string& component, plat::TDateTime today);

// The export's columns: GLYear, Period, Date, Age, Customer no., Name,
// Invoice no., Description, Amount, Owing, Printed, Posted.
const std::vector<TExportColumn>& ARInvoiceExportColumns();

// Copy: a new invoice in a new entry window from invoice SourceID, its
// customer (with what it brings), ship-to, warehouse, description and
// purchase order, then its lines in Seq order, each priced as entry prices
// it and asking "'" + description + "' default price is not same as
// original invoice price.\rUse default price?" where the prices differ (No
// keeps the source's). A step that fails is shown and the window still
// opens with what was copied, captioned "New (copied) Invoice". Shown.
TfrmARInvoice* ShowCopiedARInvoice(TfrmQV7& main, std::int32_t sourceID);

class TfrmARInvoices : public TInvoiceList {
public:
  explicit TfrmARInvoices(TfrmQV7& main);

  void mnuPrintClick() override;
  void mnuExportClick() override;
  // Print or reprint the current invoice; print every unprinted invoice
  // (ARInvoicesPrintForm.h). The list is refreshed after a marked run.
  void mnuPrintInvoiceClick();
  void mnuPrintInvoicesClick();
  // The current invoice as printed, exported as rows to "ARInvoice" + its
  // number (ARInvoiceExportLines).
  void mnuExportInvoiceClick();
  // The invoice print setup, modal, centred on the list.
  void mnuInvoicePrintSetupClick();
  // Payment(s): the invoice's payments view, when payments exist (a seam
  // until the payments land: "No payments exist for invoice '...'.").
  void mnuPaymentsClick();
  kestro::TKESTROTable& tblARInv() const { return Table(); }

  // The payments view of an invoice; empty until the payments land.
  static std::function<bool(TfrmQV7& main, QWidget* list, std::int32_t arInvoiceID)> ShowPayments;
  // Readies the payments views' tables for the list, run once the list is
  // shown and idle; empty until the payments land.
  static std::function<void(TfrmQV7& main, QWidget* list)> PreparePayments;

protected:
  void showEvent(QShowEvent* event) override;
  QWidget* NewEntry() override;
  QWidget* EditEntry(std::int32_t id) override;
  QWidget* CopyEntry(std::int32_t id) override;
  void DeleteInvoice(std::int32_t id) override;
  bool PostAndOffer(bool showEmpty) override;
  void OpenParty(std::int32_t id) override;
};

class TfrmARInvoicesFind : public TInvoicesFind {
public:
  using TInvoicesFind::TInvoicesFind;
};

class TfrmARInvoicesFilter : public TInvoicesFilter {
public:
  explicit TfrmARInvoicesFilter(TfrmQV7& main);
  std::int32_t SelectedCustomerID() const { return SelectedPartyID(); }
  void SetCustomerID(std::int32_t id) { SetPartyID(id); }
};

// The printout of the list as it stands: title "AR Invoices (Outstanding)"
// or "AR Invoices"; the summary "Report Totals:" with the sums of Amount
// and Owing (not printed without invoices).
class TrptARInvoices : public TInvoicesReport {
public:
  TrptARInvoices(const kestro::TKESTRODatabase& database, const std::string& title);
  kestro::TKESTROTable& tblARInv() const { return Rows(); }
};

}  // namespace qv7

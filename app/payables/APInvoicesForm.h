// The AP invoices list frmAPInvoices ("AP Invoices") on the invoice lists'
// shared window (InvoiceList.h): every invoice, newest first, its
// Outstanding view and its filter dialog frmAPInvoicesFilter (vendor,
// currency, posted), the sorts by date, due date and number, New, Edit,
// Copy and Delete (invoice and lines in one transaction), Find, Post with
// the offer of the voucher posting, the printout TrptAPInvoices with its
// totals and the text export "APInvoices". One per open company, hidden
// when closed. GUI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/payables/InvoiceList.h"

namespace qv7 {

class TfrmQV7;
class TfrmAPInvoiceCheques;


// The list's table (closed): "APInv.DAT" on "InvoiceDateInvoiceNoDESC"
// with the vendor's VendorNo, VendorName, Phone and EMail and the computed
// Periodppyyyy ("8/2008") and Age (days since the invoice date, at Today).
std::unique_ptr<kestro::TKESTROTable> APInvoiceListTable(const kestro::TKESTRODatabase& database,
                                                         const std::string& component, plat::TDateTime today);

// The filter text with the vendor (InvoicesFilterText).
std::string APInvoicesFilterText(std::int32_t vendorID, std::int32_t currencyID, int posted, bool outstanding);
// The caption by the view: "AP Invoices (Outstanding, Filtered)" and so on.
std::string APInvoicesCaption(bool outstanding, bool filtered);

// The export's columns.
const std::vector<TExportColumn>& APInvoiceExportColumns();

// Find with a vendor (FindInvoice).
bool FindAPInvoice(plat::TDataSet& list, std::int32_t vendorID, const std::string& vendorName,
                   const std::string& invoiceNo);

class TfrmAPInvoices : public TInvoiceList {
public:
  explicit TfrmAPInvoices(TfrmQV7& main);

  void mnuPrintClick() override;
  void mnuExportClick() override;
  // The cheques of the current invoice in their own window (none on an
  // empty list or without cheques).
  TfrmAPInvoiceCheques* mnuChequesClick();
  kestro::TKESTROTable& tblAPInv() const { return Table(); }

protected:
  QWidget* NewEntry() override;
  QWidget* EditEntry(std::int32_t id) override;
  QWidget* CopyEntry(std::int32_t id) override;
  void DeleteInvoice(std::int32_t id) override;
  bool PostAndOffer(bool showEmpty) override;
  void OpenParty(std::int32_t id) override;
};

// Find Invoice: a vendor by number (editVendor) or by name (cboVendor), an
// invoice number (editInvoice).
class TfrmAPInvoicesFind : public TVendorNamedFind<TInvoicesFind> {
public:
  using TVendorNamedFind::TVendorNamedFind;
};

class TfrmAPInvoicesFilter : public TInvoicesFilter {
public:
  explicit TfrmAPInvoicesFilter(TfrmQV7& main);
  std::int32_t SelectedVendorID() const { return SelectedPartyID(); }
  void SetVendorID(std::int32_t id) { SetPartyID(id); }
};

// The printout of the list as it stands: title "AP Invoices (Outstanding)"
// or "AP Invoices"; the summary "Report Totals:" with the sums of Amount
// and Owing (not printed without invoices).
class TrptAPInvoices : public TInvoicesReport {
public:
  TrptAPInvoices(const kestro::TKESTRODatabase& database, const std::string& title);
  kestro::TKESTROTable& tblAPInv() const { return Rows(); }
};

}  // namespace qv7

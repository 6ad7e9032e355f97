// The AP invoices list frmAPInvoices ("AP Invoices"): every invoice, newest
// first, in a read-only grid, its Outstanding view ("Owing <> 0") and its
// filter dialog frmAPInvoicesFilter (vendor, currency, posted), the sorts,
// New, Edit, Copy and Delete (invoice and lines in one transaction), Find,
// Post with the offer of the voucher posting, the printout TrptAPInvoices
// with its totals and the text export "APInvoices". One per open company,
// hidden when closed. GUI thread only.
#pragma once

#include <QDialog>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ledger/TextExport.h"
#include "app/payables/APFindForm.h"
#include "app/shell/main/ModuleCommands.h"
#include "platform/report/Report.h"

class QAction;
class QComboBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;

namespace kestro {
class TKESTRODatabase;
class TKESTROTable;
}  // namespace kestro
namespace plat {
class TDBGrid;
class TDataSource;
}  // namespace plat

namespace qv7 {

class TfrmQV7;
class TfrmAPInvoice;

// The calculated VendorNo, VendorName, Phone and EMail (40) of the current
// row of a payables list, by its VendorID from the lookup vendor table
// (empty without it).
void CalcVendorFields(plat::TDataSet& row);

// The list's table (closed): "APInv.DAT" on "InvoiceDateInvoiceNoDESC"
// with the vendor's VendorNo, VendorName, Phone and EMail and the computed
// Periodppyyyy ("8/2008") and Age (days since the invoice date, at Today).
std::unique_ptr<kestro::TKESTROTable> APInvoiceListTable(const kestro::TKESTRODatabase& database,
                                                         const std::string& component, plat::TDateTime today);

// The filter text: the parts that apply, in order, joined by " AND ":
// vendor, currency (each 0 for none), Posted (0 Yes, 1 No, 2 All) and
// Outstanding.
std::string APInvoicesFilterText(std::int32_t vendorID, std::int32_t currencyID, int posted, bool outstanding);
// The caption by the view: "AP Invoices (Outstanding, Filtered)" and so on.
std::string APInvoicesCaption(bool outstanding, bool filtered);

// The export's columns and the printout's title.
const std::vector<TExportColumn>& APInvoiceExportColumns();

// Find: the invoice number with a vendor, the invoice number alone, or the
// vendor's first invoice, exact, on List as filtered. Raises the miss
// messages; false when nothing was given.
bool FindAPInvoice(plat::TDataSet& list, std::int32_t vendorID, const std::string& vendorName,
                   const std::string& invoiceNo);

class TfrmAPInvoices : public QWidget, public TModuleWindow {
public:
  explicit TfrmAPInvoices(TfrmQV7& main);
  ~TfrmAPInvoices() override;

  void FormShow() override;
  plat::TDataSet* DataSetNamed(const std::string& name) override;

  TfrmAPInvoice* mnuNewClick();
  TfrmAPInvoice* mnuEditClick();
  TfrmAPInvoice* mnuCopyClick();
  void mnuDeleteClick();
  void mnuOutstandingClick();
  void mnuFilterClick();
  void mnuRefreshClick();
  void mnuPostClick();
  void mnuPrintClick();
  void mnuExportClick();
  // Find: the dialog "Find Invoice", created once and kept, over the list.
  void btnFindClick();
  // The current invoice's vendor in its entry window (after the check on
  // "Vendors"); its phone through the dialer; its address by mail.
  void mnuVendorClick();
  void mnuPhoneClick();
  void mnuEMailClick();
  // Enables the pop-up's Vendor, Phone and E-Mail by the current row.
  void UpdatePopup();
  void Sort(const char* indexName);
  // The filter dialog's OK: its text, or none (then the Outstanding view).
  void ApplyFilter(bool filtered, const std::string& text);
  void FormClose();

  kestro::TKESTROTable& tblAPInv() const { return *tblAPInv_; }
  plat::TDBGrid* DBGrid1() const { return grid_; }
  QAction* mnuFilter() const { return mnuFilter_; }
  QAction* mnuOutstanding() const { return mnuOutstanding_; }

protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

private:
  QAction* AddItem(QMenu* menu, const char* name, const char* caption, std::function<void()> run,
                   const QKeySequence& keys = {});
  TfrmAPInvoice* OpenEntry(const std::function<void(TfrmAPInvoice&)>& prepare);
  void Rebuild();

  TfrmQV7& main_;
  std::unique_ptr<kestro::TKESTROTable> tblAPInv_;
  std::unique_ptr<plat::TDataSource> dsAPInv_;
  plat::TDBGrid* grid_ = nullptr;
  QAction *mnuFilter_ = nullptr, *mnuOutstanding_ = nullptr;
  bool sized_ = false;
};

// Find Invoice: the find dialog over the list's table.
class TfrmAPInvoicesFind : public TAPDocumentFind {
public:
  TfrmAPInvoicesFind(TfrmAPInvoices& list, const kestro::TKESTRODatabase& database);
  QLineEdit* editInvoice() const { return editNumber(); }
};

class TfrmAPInvoicesFilter : public QDialog, public TModuleWindow {
public:
  explicit TfrmAPInvoicesFilter(TfrmQV7& main);
  void btnResetClick() override;
  void btnOKClick();
  void btnCancelClick();
  std::int32_t SelectedVendorID() const;
  std::int32_t SelectedCurrencyID() const;
  void SetVendorID(std::int32_t id);
  void SetCurrencyID(std::int32_t id);
  // 0 Yes, 1 No, 2 All.
  int PostedChoice() const;
  void SetPostedChoice(int choice);
  // The filter text of the dialog's values with the list's Outstanding.
  std::string FilterText(bool outstanding) const;

protected:
  void showEvent(QShowEvent* event) override;

private:
  TfrmQV7& main_;
  QComboBox *cboVendor_ = nullptr, *cboCurrency_ = nullptr;
  QRadioButton* posted_[3] = {};
  std::int32_t savedVendor_ = 0, savedCurrency_ = 0;
  int savedPosted_ = 2;
};

// The printout of the list as it stands: its own table takes the list's
// index, filter text and switch; title "AP Invoices (Outstanding)" or "AP
// Invoices"; the summary "Report Totals:" with the sums of Amount and Owing
// (not printed without invoices).
class TrptAPInvoices : public plat::TReport {
public:
  TrptAPInvoices(const kestro::TKESTRODatabase& database, const std::string& title);
  ~TrptAPInvoices() override;
  kestro::TKESTROTable& tblAPInv() const { return *table_; }

private:
  std::unique_ptr<kestro::TKESTROTable> table_;
};

}  // namespace qv7

// What the AP and AR invoice lists share: every invoice, newest first, in a
// read-only grid with its party's number, name, phone and e-mail and the
// computed period ("8/2008") and age; the Outstanding view ("Owing <> 0")
// and the filter dialog (party, currency, posted) with the caption by the
// two marks; the sorts; New, Edit, Copy and Delete through the list's own
// entry routines; Find (a party by number or name, an invoice number); the
// party, phone and e-mail of the pop-up; Post with the offer of the voucher
// posting, also on closing; the printout with its totals and the text
// export. One per open company, hidden when closed. GUI thread only.
#pragma once

#include <QDialog>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "app/ledger/ListReport.h"
#include "app/ledger/MasterList.h"
#include "app/ledger/TextExport.h"
#include "app/payables/APFindForm.h"
#include "app/payables/PayablesListSupport.h"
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

// The list's table (closed): File on "InvoiceDateInvoiceNoDESC" with the
// schema's Fields, the party's NumberField, NameField, Phone and EMail and
// the computed Periodppyyyy and Age (days since the invoice date, at Today);
// money in the list's format, dates as list dates, Booleans "Yes"/"No".
std::unique_ptr<kestro::TKESTROTable> InvoiceListTable(const kestro::TKESTRODatabase& database,
                                                       const std::string& component, const char* file,
                                                       const char* schema, const char* fields,
                                                       const TInvoiceParty& party, plat::TDateTime today);

// The filter text: the parts that apply, in order, joined by " AND ":
// party, currency (each 0 for none), Posted (0 Yes, 1 No, 2 All) and
// Outstanding.
std::string InvoicesFilterText(const char* partyField, std::int32_t partyID, std::int32_t currencyID, int posted,
                               bool outstanding);
// Find: the invoice number with a party, the invoice number alone, or the
// party's first invoice, exact, on List as filtered. Raises the miss
// messages; false when nothing was given.
bool FindInvoice(plat::TDataSet& list, const char* partyField, std::int32_t partyID, const std::string& partyName,
                 const std::string& invoiceNo);

struct TInvoiceSort {
  const char* Item;     // "mnuSortDate"
  const char* Caption;  // "&Date"
  const char* Index;    // "InvoiceDateInvoiceNoDESC"
};

struct TInvoiceListKind {
  const char* Caption;         // "AP Invoices"
  const char* FilterWindow;    // "frmAPInvoicesFilter"
  const char* Table;           // "tblAPInv"
  const char* KeyField;        // "APInvoiceID"
  const TInvoiceParty* Party;
  const char* PartyRight;      // "Vendors"
  const char* PartyItem;       // "&Vendor"
  const char* PartyPopup;      // "Vendor"
  const char* HelpCaption;     // "AP Invoices &Help"
  const char* PaymentsWindow;  // "frmAPInvoiceCheques": closed with the list
  std::vector<TInvoiceSort> Sorts;  // the first is checked at start
  std::vector<TListColumn> Columns;
  bool TypeToFind = false;  // a printable key typed in the grid opens Find with it
};

class TInvoiceList : public QWidget, public TModuleWindow {
public:
  ~TInvoiceList() override;

  void FormShow() override;
  plat::TDataSet* DataSetNamed(const std::string& name) override;

  // New, Edit (New on an empty list) and Copy: the entry window, shown.
  QWidget* mnuNewClick();
  QWidget* mnuEditClick();
  QWidget* mnuCopyClick();
  void mnuDeleteClick();
  void mnuOutstandingClick();
  void mnuFilterClick();
  void mnuRefreshClick();
  void mnuPostClick();
  virtual void mnuPrintClick() = 0;
  virtual void mnuExportClick() = 0;
  // Find: the dialog "Find Invoice", created once and kept, over the list.
  // The find dialog; FirstKey (a key typed in the grid) starts its party
  // number box.
  void btnFindClick(char firstKey = 0);
  // The current invoice's party in its entry window (after the check on its
  // right); its phone through the dialer; its address by mail.
  void mnuPartyClick();
  void mnuPhoneClick();
  void mnuEMailClick();
  // Enables the pop-up's party, Phone and E-Mail by the current row.
  void UpdatePopup();
  void Sort(const char* indexName);
  // The filter dialog's OK: its text, or none (then the Outstanding view).
  void ApplyFilter(bool filtered, const std::string& text);
  void FormClose();

  kestro::TKESTROTable& Table() const { return *table_; }
  plat::TDBGrid* DBGrid1() const { return grid_; }
  QAction* mnuFilter() const { return mnuFilter_; }
  QAction* mnuOutstanding() const { return mnuOutstanding_; }
  const TInvoiceListKind& Kind() const { return kind_; }

protected:
  // Table: the list's table, closed.
  TInvoiceList(TfrmQV7& main, const TInvoiceListKind& kind, std::unique_ptr<kestro::TKESTROTable> table);
  // Builds the menus, the grid and the pop-up; the subclass adds its own
  // items to FileMenu and the pop-up after.
  void BuildWindow();
  virtual QWidget* NewEntry() = 0;
  virtual QWidget* EditEntry(std::int32_t id) = 0;
  virtual QWidget* CopyEntry(std::int32_t id) = 0;
  virtual void DeleteInvoice(std::int32_t id) = 0;
  virtual bool PostAndOffer(bool showEmpty) = 0;
  virtual void OpenParty(std::int32_t id) = 0;
  // The printout and the export of the list as it stands.
  void PreviewList(std::unique_ptr<plat::TReport> report, kestro::TKESTROTable& rows);
  QAction* AddItem(QMenu* menu, const char* name, const char* caption, std::function<void()> run,
                   const QKeySequence& keys = {});
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

  TfrmQV7& main_;
  const TInvoiceListKind& kind_;
  std::unique_ptr<kestro::TKESTROTable> table_;
  std::unique_ptr<plat::TDataSource> source_;
  plat::TDBGrid* grid_ = nullptr;
  QMenu *fileMenu_ = nullptr, *popup_ = nullptr;
  QAction *mnuFilter_ = nullptr, *mnuOutstanding_ = nullptr;

private:
  void Rebuild();
  bool sized_ = false;
};

// Find Invoice: the find dialog with the invoice number (editInvoice) over
// the list's table, named after the list.
class TInvoicesFind : public TDocumentFind {
public:
  TInvoicesFind(TInvoiceList& list, const kestro::TKESTRODatabase& database);
  QLineEdit* editInvoice() const { return editNumber(); }
};

// The filter dialog: currency, party, posted; Reset, OK, Cancel.
class TInvoicesFilter : public QDialog, public TModuleWindow {
public:
  void btnResetClick() override;
  void btnOKClick();
  void btnCancelClick();
  std::int32_t SelectedPartyID() const;
  std::int32_t SelectedCurrencyID() const;
  void SetPartyID(std::int32_t id);
  void SetCurrencyID(std::int32_t id);
  // 0 Yes, 1 No, 2 All.
  int PostedChoice() const;
  void SetPostedChoice(int choice);
  // The filter text of the dialog's values with the list's Outstanding.
  std::string FilterText(bool outstanding) const;

protected:
  // Caption "AP Invoices Filter"; List the list's component name.
  TInvoicesFilter(TfrmQV7& main, const char* caption, const char* list, const TInvoiceParty& party);
  void showEvent(QShowEvent* event) override;

private:
  TfrmQV7& main_;
  const char* list_;
  const TInvoiceParty& party_;
  QComboBox *cboParty_ = nullptr, *cboCurrency_ = nullptr;
  QRadioButton* posted_[3] = {};
  std::int32_t savedParty_ = 0, savedCurrency_ = 0;
  int savedPosted_ = 2;
};

// The printout of a list as it stands: its own table takes the list's
// index, filter text and switch; the summary "Report Totals:" with the sums
// of InvoiceAmount and Owing at AmountLeft and OwingLeft (not printed
// without invoices).
class TInvoicesReport : public plat::TReport {
public:
  TInvoicesReport(std::unique_ptr<kestro::TKESTROTable> table, const std::string& title,
                  std::initializer_list<TReportColumn> columns, double amountLeft, double owingLeft);
  ~TInvoicesReport() override;
  kestro::TKESTROTable& Rows() const { return *table_; }

private:
  std::unique_ptr<kestro::TKESTROTable> table_;
};

}  // namespace qv7

// The list window the two payment lists share (AP cheques, AR payments):
// every payment newest first in a read-only grid of Columns, the
// Outstanding view (unreconciled) and the filter dialog's text with its
// currency row test, the two sorts, New, Edit, Delete, Find, Post with the
// offer of the voucher posting (also when the window closes with payments
// waiting), the Reconciled toggle, the printout of the list as it stands,
// and the current row's party (its window, phone, e-mail). The kind of
// payment supplies what differs. One per open company, hidden when closed.
// GUI thread only.
#pragma once

#include <QDialog>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/ledger/MasterList.h"
#include "app/shell/main/ModuleCommands.h"

class QAction;
class QComboBox;
class QRadioButton;

namespace kestro {
class TKESTRODatabase;
class TKESTROTable;
}  // namespace kestro
namespace plat {
class TDBGrid;
class TDataSet;
class TDataSource;
class TReport;
}  // namespace plat

namespace qv7 {

class TfrmQV7;
struct TInvoiceParty;

// The table of a payments list (closed), Component named: File ("APCheq")
// on Index with Fields, the party's number, name, Phone and EMail and
// Periodppyyyy ("3/2026"; empty without a period, or "/" when ForReport)
// calculated, the amount and date (DateField) in the list formats, Posted
// and Reconciled shown "Yes" or "No".
struct TPaymentTableKind {
  const char* File;
  const char* Index;
  const char* Fields;
  const char* DateField;
  const TInvoiceParty* Party;
};
std::unique_ptr<kestro::TKESTROTable> PaymentListTable(const kestro::TKESTRODatabase& database,
                                                       const std::string& component, const TPaymentTableKind& kind,
                                                       bool forReport);

// The filter dialog FilterWindow's currency (a TPaymentsFilter) as a row
// test of a payments list: the row's party's currency must be it; a row
// without a party never matches; skipped while the dialog was never made;
// a failing test shows the row.
std::function<void(plat::TDataSet&, bool&)> PaymentCurrencyTest(const char* filterWindow,
                                                                 const TInvoiceParty& party);

// A payments list's filter text: the party (PartyKey = PartyID, none for
// 0), then each Yes/No choice (0 Yes, 1 No, 2 All) with its two parts,
// then the Outstanding view's part.
std::string PaymentsFilterText(const char* partyKey, std::int32_t partyID,
                               std::initializer_list<std::pair<int, std::pair<const char*, const char*>>> choices,
                               bool outstanding);

// A payment's Reconciled mark turned over, on the row of Key = ID in File
// ("ARPmt.DAT"; Missing raised when it is not there); answers the new mark.
bool TogglePaymentReconciled(kestro::TKESTRODatabase& database, const char* file, const char* key, std::int32_t id,
                             const char* missing);

struct TPaymentListKind {
  const char* Caption;       // "AP Cheques"
  const char* FilterWindow;  // "frmAPChequesFilter"
  const char* Table;         // "tblAPCheq"
  const char* KeyField;      // "ChequeID"
  const char* DateIndex;     // "ChequeDateChequeNoDESC"
  const char* NumberSort;    // "&Cheque no."
  const char* PrintCaption;  // "&Print List..."
  const char* HelpCaption;   // "AP Cheques &Help"
  const TInvoiceParty* Party;
  const char* PartyRight;    // "Vendors"
  const char* PartyItem;     // "&Vendor": mnu + the party's Box
  const char* PartyPopup;    // "Vendor": pop + the party's Box
  std::vector<TListColumn> Columns;
};

class TPaymentList : public QWidget, public TModuleWindow {
public:
  ~TPaymentList() override;

  void FormShow() override;
  plat::TDataSet* DataSetNamed(const std::string& name) override;

  void mnuReconciledClick();
  void mnuOutstandingClick();
  void mnuFilterClick();
  void mnuRefreshClick();
  void mnuPostClick();
  void mnuPrintClick();
  void btnFindClick();
  void mnuPartyClick();
  void mnuPhoneClick();
  void mnuEMailClick();
  // The ticks and enabled items of the current row.
  void UpdateItems();
  void Sort(const char* indexName);
  // The filter text as the ticks and the filter dialog's choices make it.
  void Rebuild();
  // The table read again and the view renewed (as on show).
  void RefreshShown();
  void FormClose();

  plat::TDBGrid* DBGrid1() const { return grid_; }
  QAction* mnuFilter() const { return mnuFilter_; }
  QAction* mnuOutstanding() const { return mnuOutstanding_; }
  QAction* mnuReconciled() const { return mnuReconciled_; }

protected:
  // Table is the list's (closed; its row test set); FileCommands go to the
  // File menu after Print.
  TPaymentList(TfrmQV7& main, const TPaymentListKind& kind, std::unique_ptr<kestro::TKESTROTable> table,
               std::vector<TListCommand> fileCommands = {});
  kestro::TKESTROTable& ListTable() const { return *table_; }
  TfrmQV7& Main() const { return main_; }

  // Shows Window once Start has run (the new document, or the one opened;
  // false when it is not there: Missing is raised); a failure deletes the
  // window and passes on.
  static void ShowEntryWindow(QWidget* window, const std::function<bool()>& start, const char* missing);
  // The entry Window shown on the payment ID by Open, or a new one by Start
  // for 0, as above.
  template <class TWindow>
  static TWindow* ShowPaymentEntry(TWindow* window, std::int32_t id, bool (TWindow::*open)(std::int32_t),
                                   void (TWindow::*start)(), const char* missing) {
    ShowEntryWindow(
        window,
        [&] {
          if (id != 0)
            return (window->*open)(id);
          (window->*start)();
          return true;
        },
        missing);
    return window;
  }

  virtual void NewClick() = 0;
  virtual void EditClick() = 0;
  virtual void DeleteClick() = 0;
  // The posting dialog (shown with no payments only when ShowEmpty) and
  // the offer; true when the posting closed with OK.
  virtual bool PostAndOffer(bool showEmpty) = 0;
  virtual void ToggleReconciledRow(std::int32_t id) = 0;
  // The printout titled Title and its table.
  virtual std::pair<std::unique_ptr<plat::TReport>, kestro::TKESTROTable*> MakeReport(const std::string& title) = 0;
  // The find dialog, made once (a child of the list).
  virtual QDialog* FindDialog() = 0;
  virtual void OpenParty(std::int32_t id) = 0;

  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

private:
  TfrmQV7& main_;
  TPaymentListKind kind_;
  std::unique_ptr<kestro::TKESTROTable> table_;
  std::unique_ptr<plat::TDataSource> source_;
  plat::TDBGrid* grid_ = nullptr;
  QAction *mnuFilter_ = nullptr, *mnuOutstanding_ = nullptr, *mnuReconciled_ = nullptr, *popReconciled_ = nullptr;
  bool sized_ = false;
};

// One group of "Yes", "No" and "All" of a payments filter dialog.
struct TYesNoAllChoice {
  const char* Title;                 // "Posted"
  std::array<const char*, 3> Names;  // "optPostedYes", ...
};

// The filter dialog of a payments list: a currency (a row test of the
// list) and a party drop-down, then the Yes/No/All groups; OK sets the
// list's Filter tick (none chosen: off, then the Outstanding view) and its
// text; Cancel puts back the choices it was shown with; Reset empties them;
// Delete in a drop-down empties it.
class TPaymentsFilter : public QDialog, public TModuleWindow {
public:
  void btnResetClick() override;
  // A party list's drill-down: the party it narrows the list to.
  void SetPartyID(std::int32_t id) override { SetParty(id); }
  void btnOKClick();
  void btnCancelClick();
  std::int32_t GetCurrencyID() const;
  void SetCurrencyID(std::int32_t id);
  // The filter text of the choices with the list's Outstanding part.
  virtual std::string FilterText(bool outstanding) const = 0;
  // Whether any choice is made.
  bool Chosen() const;

protected:
  // Name "frmAPChequesFilter" captioned Caption, for the list window List.
  TPaymentsFilter(TfrmQV7& main, const char* name, const char* caption, const char* list,
                  const TInvoiceParty& party, const std::vector<TYesNoAllChoice>& groups);
  std::int32_t PartyID() const;
  void SetParty(std::int32_t id);
  // 0 Yes, 1 No, 2 All.
  int Choice(std::size_t group) const;
  void SetChoice(std::size_t group, int choice);
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  const char* list_;
  QComboBox *cboParty_ = nullptr, *cboCurrency_ = nullptr;
  std::vector<std::array<QRadioButton*, 3>> groups_;
  std::int32_t savedParty_ = 0, savedCurrency_ = 0;
  std::vector<int> savedChoices_;
};

}  // namespace qv7

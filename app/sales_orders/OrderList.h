// What the sales orders, purchase orders and shipments lists share: every
// document, newest first, in a read-only grid with its party's fields; the
// Outstanding view and, in the order lists, a second view excluding it
// (Quotes, Work Sheets); the filter dialog with the caption by the marks;
// the sorts; New, Edit (New on an empty list), Copy, Find and Delete
// through the list's own entry routines; the pop-up with the party's phone
// and e-mail; the printed list as it stands. One per open company, hidden
// when closed. GUI thread only.
#pragma once

#include <QDialog>
#include <QWidget>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ledger/MasterList.h"
#include "app/sales_orders/SalesOrderRecord.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/ModuleCommands.h"
#include "platform/data/DatabaseError.h"

class QComboBox;
class QLineEdit;

namespace plat {
class TReport;
}

namespace qv7 {

class TfrmQV7;
struct TInvoiceParty;

// "Sales Orders (Quotes, Filtered)": the caption of a list by its view
// (Outstanding, another view's word, or none) and its filter mark.
std::string OrderListCaption(const std::string& base, bool outstanding, const char* view, bool filtered);

struct TOrderListKind {
  const char* Caption;       // "Sales Orders"
  const char* Table;         // "tblSOrder"
  const char* KeyField;      // "OrderID"
  const char* NumberField;   // "OrderNo", named by the delete question
  const char* DeleteText;    // "Delete order '"
  const char* FilterWindow;  // "frmSalesOrdersFilter"
  struct TView {
    const char* Item;     // "mnuQuotes"
    const char* Caption;  // "&Quotes"
    const char* Word;     // "Quotes", in the window's caption
    int Key;              // Qt::Key_Q, with Ctrl
  };
  std::optional<TView> View = std::nullopt;  // the view beside Outstanding
  std::vector<TListSort> Sorts;
  std::vector<TListColumn> Columns;
  std::vector<const char*> Tools;  // "New": the button "btnNew" runs "mnuNew"
  const char* HelpItem;            // "mnuSalesOrdersHelp"
  const char* HelpCaption;         // "Sales Orders &Help"
  int HelpContext;
  int Rows;                                                   // fitted at the first show
  bool CopyAndFind = true;                                    // Records' "&Copy" and "&Find..."
  bool SummaryWithRows = true;                                // the printout's summary left out without rows
  std::vector<kestro::TKESTROTable * TdmLookUps::*> LookUps;  // opened, refreshed with the list
};

class TOrderList : public QWidget, public TModuleWindow {
public:
  ~TOrderList() override;

  void FormShow() override;
  plat::TDataSet* DataSetNamed(const std::string& name) override;

  // "Delete ... '...'?", then the list's own delete.
  void mnuDeleteClick();
  void mnuOutstandingClick();
  void mnuFilterClick();
  void mnuRefreshClick();
  void mnuPrintClick();
  virtual void btnFindClick() {}
  // Enables the pop-up's phone and e-mail (and the list's own items).
  virtual void UpdatePopup();
  void Sort(const char* indexName);
  // The filter from the dialog's values and the marks; caption, first row.
  void Rebuild();

  kestro::TKESTROTable& Table() const { return *table_; }
  plat::TDBGrid* DBGrid1() const { return grid_; }
  QAction* mnuFilter() const { return mnuFilter_; }
  QAction* mnuOutstanding() const { return mnuOutstanding_; }

protected:
  // Table: the list's table, closed.
  TOrderList(TfrmQV7& main, const TOrderListKind& kind, const TInvoiceParty& party,
             std::unique_ptr<kestro::TKESTROTable> table);
  // Opens the table and builds the menus, tool buttons, grid and pop-up,
  // the hooks below adding the list's own items.
  void BuildWindow();

  QWidget* NewClick();
  QWidget* EditClick();
  QWidget* CopyClick();

  // The entry window on Id (none: a new document), shown.
  virtual QWidget* OpenEntry(std::optional<std::int32_t> id) = 0;
  virtual QWidget* CopyEntry(std::int32_t) { return nullptr; }
  virtual void DeleteRow(std::int32_t id) = 0;
  virtual TOrderFilter FilterOf(bool outstanding, bool view, bool filtered) const = 0;
  // The printout titled Title, on its own table Rows.
  virtual std::unique_ptr<plat::TReport> ListReport(const std::string& title, kestro::TKESTROTable*& rows) = 0;
  // File's items between "&Print List..." and "E&xit".
  virtual void AddFileItems(QMenu* file) = 0;
  virtual void AddRecordItems(QMenu*) {}
  // View's items after the sorts, before "&Refresh".
  virtual void AddViewItems(QMenu* view) = 0;
  // The pop-up's items after New, Edit, Delete (and Copy).
  virtual void AddPopupItems(QMenu* popup) = 0;
  // "popPhone" and "popEMail" on the row's party.
  void AddPhoneMail(QMenu* popup);
  QAction* Item(const char* name) const;
  bool ViewChecked() const { return mnuView_ && mnuView_->isChecked(); }
  void showEvent(QShowEvent* event) override;

  TfrmQV7& main_;
  const TOrderListKind& kind_;
  const TInvoiceParty& party_;
  std::unique_ptr<kestro::TKESTROTable> table_;

private:
  void ViewClick(QAction* item, QAction* other);

  std::unique_ptr<plat::TDataSource> source_;
  plat::TDBGrid* grid_ = nullptr;
  QAction *mnuFilter_ = nullptr, *mnuOutstanding_ = nullptr, *mnuView_ = nullptr;
  bool sized_ = false;
};

// One drop-down of an order list's filter dialog: a lookup table's names,
// each with its identifier, under an empty choice (0).
struct TOrderFilterBox {
  const char* Label;  // "Customer:"
  const char* Name;   // "cboCustomer"
  const char* Table;  // "Customer.DAT"
  const char* Key;
  const char* Shown;
};

// An order list's filter dialog: its drop-downs top down, and an order
// number box under them when asked. Kept hidden between uses, so its
// choices last while the program runs; Delete in a drop-down empties it;
// Cancel puts back what the dialog showed when it opened; OK ticks the
// list's Filter when anything is chosen and rebuilds the list.
class TOrderListFilter : public QDialog, public TModuleWindow {
public:
  // TModuleWindow: every choice emptied.
  void btnResetClick() override;
  void btnOKClick();
  void btnCancelClick();

protected:
  TOrderListFilter(TfrmQV7& main, const char* caption, const char* list,
                   std::initializer_list<TOrderFilterBox> boxes, bool orderNoBox);
  // The identifier chosen in box Box (in the boxes' order); 0 for none.
  std::int32_t Chosen(std::size_t box) const;
  void Choose(std::size_t box, std::int32_t id);
  QComboBox* Box(std::size_t box) const { return boxes_.at(box); }
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

  QLineEdit* editOrderNo_ = nullptr;
  // Reset puts the focus into the first box when the dialog shows.
  bool FocusFirstOnReset = true;

private:
  const char* list_;
  std::vector<QComboBox*> boxes_;
  std::vector<std::int32_t> saved_;
  std::string savedOrderNo_;
};

// The entry window of an order list on Id (none: Create's new document;
// else Open's, NotFound raised when it is gone), shown.
template <class TEntry>
TEntry* OpenOrderEntry(TfrmQV7& main, std::optional<std::int32_t> id, void (TEntry::*create)(),
                       bool (TEntry::*open)(std::int32_t), const char* notFound) {
  return OpenListEntry<TEntry>(main, [&](TEntry& window) {
    if (!id)
      (window.*create)();
    else if (!(window.*open)(*id))
      plat::DatabaseError(notFound);
  });
}

// The current row's customer in its window, after the check on
// "Customers"; nothing without a row or a customer.
void ShowRowCustomer(TfrmQV7& main, plat::TDataSet& rows);

// Text as a quoted value of a filter text: 'O''Brien'.
std::string FilterQuoted(const std::string& text);
// A drill-down to another list window: its table component Table on
// Filter, its filter mark ticked, the window shown.
void ShowListFiltered(QWidget* list, const char* table, const std::string& filter);

}  // namespace qv7

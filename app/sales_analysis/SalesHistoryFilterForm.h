// The sales history filter frmSalesHistoryFilter ("Sales History Filter"):
// the modal dialog that chooses which posted invoice lines the history
// window frmSalesHistory lists. Its OK rewrites two lines of the window's
// query (FROM, by which table drives the join, and WHERE) and sets the date
// parameters by position; years and periods reach the text only as whole
// numbers read from their boxes. Created once and kept. GUI thread only.
#pragma once

#include <QDialog>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/main/ModuleCommands.h"
#include "platform/data/DateTime.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace kestro {
class TKESTROQuery;
}

namespace qv7 {

class TfrmQV7;

// What the dialog chose: identifiers (0 or below: none), a year and a
// period (none: "All"), an invoice number (empty: none) and the dates
// (0: none).
struct TSalesHistorySelection {
  std::int32_t SalesmanID = 0, ItemID = 0, CustomerID = 0, ItemTypeID = 0;
  std::optional<int> Year, Period;
  std::string InvoiceNo;
  plat::TDateTime DateFrom = 0, DateTo = 0;
  // Anything chosen at all: the window is "filtered".
  bool Any() const;
};

// The history query's seven lines as the window starts with them.
const std::vector<std::string>& SalesHistoryQueryLines();
// Line 1: detail lines drive the join unless a customer, year, period or
// invoice number is chosen, when the invoices do.
std::string SalesHistoryFromLine(const TSalesHistorySelection& selection);
// Line 5: "WHERE (I.Posted = true)" and each chosen condition in the fixed
// order, the date condition last; the invoice number quoted with its
// quotes doubled.
std::string SalesHistoryWhereLine(const TSalesHistorySelection& selection);
// Closes Query, writes lines 1 and 5 for Selection and sets the date
// parameters by position (from then to, or the one date given).
void SelectSalesHistory(kestro::TKESTROQuery& query, const TSalesHistorySelection& selection);

class TfrmSalesHistoryFilter : public QDialog, public TModuleWindow {
public:
  explicit TfrmSalesHistoryFilter(TfrmQV7& main);

  // The defaults: nothing chosen, the fiscal year, every period, no dates.
  void btnResetClick() override;
  // Builds and runs the query, shows the history window (made when there
  // is none) and closes. An unknown item number, or a year or period box
  // holding anything but a whole number, raises its message with the box
  // focused before the query or the window is touched.
  void btnOKClick();
  // The selection as the dialog was shown, and closes.
  void btnCancelClick();
  // The selection the boxes hold now (years and periods read as OK reads
  // them; raises as OK does).
  TSalesHistorySelection Selection();

  std::int32_t SelectedSalesmanID() const;
  std::int32_t SelectedItemID() const;
  std::int32_t SelectedCustomerID() const;
  std::int32_t SelectedItemTypeID() const;
  // Chooses in a lookup box by key (0: none); the item also writes its number.
  void SetSalesmanID(std::int32_t id);
  void SetCustomerID(std::int32_t id);
  void SetItemTypeID(std::int32_t id);
  void SetItemID(std::int32_t id);
  // The dates, as the calendar's OK sets them: both "All" boxes ticked.
  void SetDateFrom(plat::TDateTime date);
  void SetDateTo(plat::TDateTime date);
  plat::TDateTime DateFrom() const { return dateFrom_; }
  plat::TDateTime DateTo() const { return dateTo_; }
  // The rule for leaving the item number box: an unknown number raises
  // "Item no. '...' not found" with the box focused.
  void editItemExit();
  // Leaving a date box: its text read into its date (raising the
  // conversion's error with the box focused), then shown "dd mmm yy".
  // Entering a date box puts it under its entry mask; leaving reads it and
  // shows the date "dd mmm yy".
  void editDateEnter(QLineEdit* box);
  void editDateExit(QLineEdit* box);
  // The year and period arrows.
  void UpDownYearClick(bool up);
  void UpDownPeriodClick(bool up);
  // The calendar buttons: the popup for "Date From" or "Date To".
  void btnDateClick(bool from);

  QComboBox* cboSalesman() const { return cboSalesman_; }
  QComboBox* cboCustomer() const { return cboCustomer_; }
  QComboBox* cboItemType() const { return cboItemType_; }
  QComboBox* cboItem() const { return cboItem_; }
  QLineEdit* editItem() const { return editItem_; }
  QLineEdit* editYear() const { return editYear_; }
  QLineEdit* editPeriod() const { return editPeriod_; }
  QCheckBox* chkYearAll() const { return chkYearAll_; }
  QCheckBox* chkPeriodAll() const { return chkPeriodAll_; }
  QLineEdit* editDateFrom() const { return editDateFrom_; }
  QLineEdit* editDateTo() const { return editDateTo_; }
  QLineEdit* editInvoiceNo() const { return editInvoiceNo_; }

protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  struct TSnapshot {
    std::int32_t Salesman = 0, Customer = 0, ItemType = 0, Item = 0;
    bool YearAll = false, PeriodAll = true;
    QString Year, Period, InvoiceNo;
    plat::TDateTime From = 0, To = 0;
  };
  int FiscalYear() const;
  void ClearDates();
  void TickBothAll();
  void ShowDates();
  void ShowDate(QLineEdit* box);
  plat::TDateTime& DateOf(QLineEdit* box) { return box == editDateFrom_ ? dateFrom_ : dateTo_; }

  TfrmQV7& main_;
  QComboBox *cboSalesman_ = nullptr, *cboCustomer_ = nullptr, *cboItemType_ = nullptr, *cboItem_ = nullptr;
  QLineEdit *editItem_ = nullptr, *editYear_ = nullptr, *editPeriod_ = nullptr, *editDateFrom_ = nullptr,
            *editDateTo_ = nullptr, *editInvoiceNo_ = nullptr;
  QCheckBox *chkYearAll_ = nullptr, *chkPeriodAll_ = nullptr;
  plat::TDateTime dateFrom_ = 0, dateTo_ = 0;
  std::optional<TSnapshot> snapshot_;
};

}  // namespace qv7

// What the GL totals and GL budget lists share: every account of the chart
// joined to its rows of totals (GLActual) or budgets (GLBudget) and their
// subaccounts, one list row per row (an account without rows once, its
// year null), through a query of twelve lines whose line 10 (the WHERE
// line, from 0) the filter and line 11 (ORDER BY) the sort replace; the
// frozen-column grid, the filter dialog of type and year, find, refresh
// and the openers. GUI thread only.
#pragma once

#include <QDialog>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/main/ModuleCommands.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QMenu;
class QToolBar;

namespace kestro {
class TKESTRODatabase;
class TKESTROQuery;
}  // namespace kestro
namespace plat {
class TDataSource;
}

namespace qv7 {

class TfrmQV7;
class TmyDBGrid;

// The twelve lines over Table (GLActual or GLBudget) as Alias ("a", "b").
std::vector<std::string> AccountRowsQueryLines(const std::string& alias, const std::string& table);
// Line 11: by account number, or by name.
std::string AccountRowsOrder(const std::string& alias, bool byName);
// "(AccountType = n)" of a type (0 Asset ... 4 Equity); empty for -1.
std::string AccountTypeCondition(int type);
// Line 10 of a filter: empty for no type (-1) and no year, else "WHERE "
// with "(AccountType = n)" and "(GLYear = year)" joined by " AND ".
std::string AccountRowsWhere(int type, std::optional<int> year);

// The query component of such a list, named Component, with its fields:
// the account, its type name, subaccount numbers and names, the row's key,
// year, opening balance and twelve amounts, and the calculated
// account-with-subaccounts texts; money shown signed. Closed, SQL unset.
std::unique_ptr<kestro::TKESTROQuery> AccountRowsQuery(const kestro::TKESTRODatabase& database,
                                                       const std::string& component);

class TAccountRowsList : public QWidget, public TModuleWindow {
public:
  ~TAccountRowsList() override;

  // TModuleWindow: the first row, the caption by the "&Filter..." item.
  void FormShow() override;
  plat::TDataSet* DataSetNamed(const std::string& name) override;
  std::vector<std::string>* SqlOf(const std::string& name) override;

  // Closes the query, lets Change alter the lines and opens it again.
  void Reopen(const std::function<void(std::vector<std::string>&)>& change = {});
  void mnuFilterClick();
  void mnuSortClick(bool byName);
  // Reopens the query and returns to the row it was on when it is there.
  void mnuRefreshClick();
  // The account picker (filtered by the list's type filter), started with
  // FirstKey; the list then goes to the chosen account's first row.
  void mnuFindClick(char firstKey = 0);
  // Goes to the first row of the account; false when the list has none.
  bool LocateAccount(std::int32_t glAccountID);
  // The GL history of the current row's account (and year when it has one).
  void mnuHistoryClick();

  kestro::TKESTROQuery& qryGLAccnt() const { return *query_; }
  std::vector<std::string>& Sql() { return sql_; }
  TmyDBGrid* DBGrid1() const { return grid_; }
  QAction* mnuFilter() const { return mnuFilter_; }

protected:
  // Caption ("GL Totals"), Table ("GLActual") as Alias, FilterWindow the
  // component name of its filter dialog.
  TAccountRowsList(TfrmQV7& main, const char* caption, const char* table, const char* alias,
                   const char* filterWindow);
  // The menus, tool bar and grid; AmountFields are the twelve amount
  // columns' fields after the opening balance.
  void BuildWindow(const char* amountPrefix, int helpContext, const char* helpCaption);
  // The command of Enter and a double click in the grid.
  virtual void GridEnter() = 0;
  void showEvent(QShowEvent* event) override;

  TfrmQV7& main_;
  const char* caption_;
  const char* alias_;
  const char* filterWindow_;
  std::unique_ptr<kestro::TKESTROQuery> query_;
  std::unique_ptr<plat::TDataSource> source_;
  std::vector<std::string> sql_;
  TmyDBGrid* grid_ = nullptr;
  QMenu *file_ = nullptr, *records_ = nullptr, *view_ = nullptr;
  QToolBar* tools_ = nullptr;
  QAction* mnuFilter_ = nullptr;
  QAction *mnuSortAccountno_ = nullptr, *mnuSortName_ = nullptr;
  bool sized_ = false;
};

// The filter dialog of such a list: a type and a year (or "All").
class TAccountRowsFilter : public QDialog, public TModuleWindow {
public:
  void btnResetClick() override;
  // Reads the year box (only a whole number from 0 to 2050, else its
  // message and nothing changes), then sets the list's line 10 and reopens.
  void btnOKClick();
  void btnCancelClick();
  void UpDownYearClick(bool up);

  QComboBox* cboAccountType() const { return cboAccountType_; }
  QLineEdit* editYear() const { return editYear_; }
  QCheckBox* chkYearAll() const { return chkYearAll_; }

protected:
  TAccountRowsFilter(TfrmQV7& main, const char* caption, const char* listWindow);
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  int FiscalYear() const;
  TfrmQV7& main_;
  const char* listWindow_;
  QComboBox* cboAccountType_ = nullptr;
  QLineEdit* editYear_ = nullptr;
  QCheckBox* chkYearAll_ = nullptr;
  int savedType_ = -1;
  bool savedAll_ = true;
  QString savedYear_;
};

// Opens a list as the other ledger windows do: the right (Caption its
// area), the filter reset, the list unfiltered and reopened, shown, on the
// account's first row (else its first row). Null when refused.
TAccountRowsList* ShowAccountRowsList(TfrmQV7& main, const char* right, const char* caption, const char* window,
                                      const char* filterWindow, std::int32_t glAccountID);

}  // namespace qv7

// The GL history inquiry frmGLHistory: the rows voucher posting wrote to
// "GLHist.DAT", newest period first, narrowed by account, year and period
// as index ranges and by period alone, source and account type row by row
// (frmGLHistoryFilter); printed (TrptGLHistory), exported, and opening the
// document or voucher behind a row. One window per open company, hidden
// when closed. GUI thread only.
#pragma once

#include <QDialog>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "app/shell/main/ModuleCommands.h"
#include "platform/report/Report.h"
#include "platform/ui/Messages.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QMenu;

namespace kestro {
class TKESTRODatabase;
class TKESTROTable;
}  // namespace kestro
namespace plat {
class TDBGrid;
class TDataSet;
class TDataSource;
}  // namespace plat

namespace qv7 {

class TfrmQV7;

// The account type of each account met while the type filter is on, looked
// up once in the shared chart and kept for the window's life.
class TGLAccountIDTypeRecords {
public:
  // The type of GLAccountID (0 when the chart does not hold it).
  int TypeOf(std::int32_t glAccountID);
  std::size_t Count() const { return types_.size(); }

private:
  std::unordered_map<std::int32_t, int> types_;
};

// What the filter chose: a type (-1 none, else the index of "Asset" ...
// "Equity"), an account (0 none), a year and a period (none: all), a source
// (-1 none, else the index of "AP Invoices" ... "GL JVs").
struct TGLHistorySelection {
  int Type = -1;
  std::int32_t AccountID = 0;
  std::optional<int> Year, Period;
  int Source = -1;
  bool Any() const { return Type >= 0 || AccountID != 0 || Year || Period || Source >= 0; }
};

// The row filter text of a selection: the period when no year is given,
// then the source's condition.
std::string GLHistoryFilterText(const TGLHistorySelection& selection);

// The history table component on "GLHist.DAT" (read-only, index
// "PeriodDateJVDESC") with the account and subaccount lookups from the
// shared lookup tables, its calculated texts and display formats; closed.
std::unique_ptr<kestro::TKESTROTable> GLHistTable(const kestro::TKESTRODatabase& database,
                                                  const std::string& component);

// Narrows the open Table to Selection: the index and range for account,
// year and period, the filter text, and the type's row filter through
// Types. An empty selection shows every row.
void SelectGLHistory(kestro::TKESTROTable& table, const TGLHistorySelection& selection,
                     TGLAccountIDTypeRecords& types);

class TfrmGLHistory : public QWidget, public TModuleWindow {
public:
  explicit TfrmGLHistory(TfrmQV7& main);
  ~TfrmGLHistory() override;

  // TModuleWindow.
  void FormShow() override;
  plat::TDataSet* DataSetNamed(const std::string& name) override;
  void CancelRange(const std::string& name) override;
  std::string IndexName(const std::string& name) override;
  void SetIndexName(const std::string& name, const std::string& indexName) override;

  void mnuFilterClick();
  // The document behind the row, or its voucher; the window opened, or null.
  QWidget* mnuSourceClick();
  QWidget* mnuJVClick();
  void mnuPrintClick();
  void mnuExportClick();
  void mnuRefreshClick();

  // Applies what the filter chose and ticks "&Filter..." when anything was.
  void Select(const TGLHistorySelection& selection);
  const TGLHistorySelection& Selection() const { return selection_; }

  kestro::TKESTROTable& tblGLHist() const { return *tblGLHist_; }
  plat::TDBGrid* DBGrid1() const { return grid_; }
  QAction* mnuFilter() const { return mnuFilter_; }
  const TGLAccountIDTypeRecords& Types() const { return types_; }

protected:
  void showEvent(QShowEvent* event) override;

private:
  TfrmQV7& main_;
  std::unique_ptr<kestro::TKESTROTable> tblGLHist_;
  std::unique_ptr<plat::TDataSource> dsGLHist_;
  plat::TDBGrid* grid_ = nullptr;
  QAction* mnuFilter_ = nullptr;
  TGLAccountIDTypeRecords types_;
  TGLHistorySelection selection_;
  bool sized_ = false;
};

// The filter dialog frmGLHistoryFilter, created once and kept.
class TfrmGLHistoryFilter : public QDialog, public TModuleWindow {
public:
  explicit TfrmGLHistoryFilter(TfrmQV7& main);

  void btnResetClick() override;
  void btnOKClick();
  void btnCancelClick();
  // The account chosen in the lookup box (0 none); setting it writes its
  // number into the account box.
  std::int32_t GLAccountID() const;
  void SetGLAccountID(std::int32_t id);
  // The year's "All" unticked and the year set, remembered for Cancel.
  void SetYear(int year);
  // The up-down beside the year or period box.
  void UpDownYearClick(bool up);
  void UpDownPeriodClick(bool up);
  // The account box left: an unknown number raises its message.
  void editGLAccountExit();

  QComboBox* cboAccountType() const { return cboAccountType_; }
  QLineEdit* editGLAccount() const { return editGLAccount_; }
  QComboBox* cboGLAccount() const { return cboGLAccount_; }
  QLineEdit* editYear() const { return editYear_; }
  QLineEdit* editPeriod() const { return editPeriod_; }
  QCheckBox* chkYearAll() const { return chkYearAll_; }
  QCheckBox* chkPeriodAll() const { return chkPeriodAll_; }
  QComboBox* cboSource() const { return cboSource_; }

protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  struct TSaved {
    int Type = -1, Source = -1;
    std::int32_t Account = 0;
    bool YearAll = true, PeriodAll = true;
    QString Year, Period;
  };
  int FiscalYear() const;

  TfrmQV7& main_;
  QComboBox *cboAccountType_ = nullptr, *cboGLAccount_ = nullptr, *cboSource_ = nullptr;
  QLineEdit *editGLAccount_ = nullptr, *editYear_ = nullptr, *editPeriod_ = nullptr;
  QCheckBox *chkYearAll_ = nullptr, *chkPeriodAll_ = nullptr;
  TSaved saved_;
  bool filling_ = false;
};

// The printout: the window's selection on a table of its own (with its own
// type cache), one line per row and "Report Total:" when there are rows.
class TrptGLHistory : public plat::TReport {
public:
  explicit TrptGLHistory(const kestro::TKESTRODatabase& database);
  ~TrptGLHistory();
  void Select(const TGLHistorySelection& selection);
  kestro::TKESTROTable& tblGLHist() const { return *table_; }

private:
  std::unique_ptr<kestro::TKESTROTable> table_;
  TGLAccountIDTypeRecords types_;
};

// The drill-downs of a history row (GL history, bank reconciliation), each
// after the right of the window it opens: the source document of Row
// (vouchers of source "GL" through OpenHistoryJV, told JVMissing), with "Source not found"
// told when ReportMissing and the document is gone; the voucher by JVID,
// else by period and number (a "JVR" row's voucher lies one period back),
// "JV '" + number + "' not found...\r" + Missing told with Icon when there
// is none. The window opened, or null.
QWidget* OpenHistorySource(TfrmQV7& main, plat::TDataSet& row, bool reportMissing, const std::string& jvMissing,
                           plat::TMsgDlgType jvIcon);
QWidget* OpenHistoryJV(TfrmQV7& main, plat::TDataSet& row, const std::string& missing, plat::TMsgDlgType icon);

// The history of one account, as the chart, totals and budget windows open
// it: right "GLHistory", the filter reset to that account (and Year when
// given, also as the year its Cancel restores), the window ranged and shown.
// Null when the right is refused.
TfrmGLHistory* ShowGLHistory(TfrmQV7& main, std::int32_t glAccountID, const std::string& glAccount,
                             std::optional<int> year);

}  // namespace qv7

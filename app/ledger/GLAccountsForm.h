// The chart of accounts list frmGLAccounts: the chart, or one of the three
// subaccount lists chosen in cboSubaccount, in a read-only grid, with New,
// Edit and Delete through the account and subaccount dialogs, Find through
// the account picker, the filter dialog, the sort orders, the GL totals and
// history of an account and the chart's report. A delete runs the checks of
// what still refers to the row first. One per open company, hidden when
// closed. GUI thread only.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/shell/main/ModuleCommands.h"

class QAction;
class QComboBox;

namespace kestro {
class TKESTROTable;
}
namespace plat {
class TDBGrid;
class TDataSource;
}  // namespace plat

namespace qv7 {

class TfrmQV7;
class TGLAccountChecks;
class TChartEntryDialog;

// Seams of the GL inquiries: the totals and the history of one account.
// Empty: the commands stop after their right checks.
extern std::function<void(TfrmQV7&, std::int32_t glAccountID)> ShowGLTotalsOfAccount;
extern std::function<void(TfrmQV7&, std::int32_t glAccountID, const std::string& glAccount)> ShowGLHistoryOfAccount;

class TfrmGLAccounts : public QWidget, public TModuleWindow {
public:
  explicit TfrmGLAccounts(TfrmQV7& main);
  ~TfrmGLAccounts() override;

  // TModuleWindow.
  void FormShow() override;
  void cboSubaccountChange() override;
  plat::TDataSet* DataSetNamed(const std::string& name) override;

  // 0 for the chart, 1 to 3 for a subaccount list.
  int Level() const;
  // The dialog of New or Edit, shown; null when nothing was opened.
  TChartEntryDialog* mnuNewClick();
  TChartEntryDialog* mnuEditClick();
  void mnuDeleteClick();
  void mnuFindClick(char firstKey = 0);
  void mnuFilterClick();
  void SortBy(bool byName);
  void mnuTotalsClick();
  void mnuHistoryClick();
  void mnuRefreshClick();
  void mnuPrintClick();

  // The delete checks of the shown table's current row (confirmation first).
  void tblGLAccntBeforeDelete();
  void tblGLAcSubBeforeDelete();

  kestro::TKESTROTable& tblGLAccnt() const { return *tblGLAccnt_; }
  kestro::TKESTROTable& tblGLAcSub() const { return *tblGLAcSub_; }
  plat::TDataSet& Shown() const;
  plat::TDBGrid* DBGrid1() const { return grid_; }
  QComboBox* cboSubaccount() const { return cboSubaccount_; }
  QAction* mnuFilter() const { return mnuFilter_; }

protected:
  void showEvent(QShowEvent* event) override;

private:
  void AddItem(QMenu* menu, const char* name, const char* caption, std::function<void()> run,
               const QKeySequence& keys = {});
  void NotYet(const char* what);
  TGLAccountChecks& Checks();
  TGLAccountChecks& NewChecks();

  TfrmQV7& main_;
  std::unique_ptr<kestro::TKESTROTable> tblGLAccnt_, tblGLAcSub_;
  std::unique_ptr<plat::TDataSource> dsGLAccnt_;
  std::unique_ptr<TGLAccountChecks> checks_;
  plat::TDBGrid* grid_ = nullptr;
  QComboBox* cboSubaccount_ = nullptr;
  QAction* mnuFilter_ = nullptr;
  QAction* mnuSortNumber_ = nullptr;
  QAction* mnuSortName_ = nullptr;
  bool sized_ = false;
};

// Opens the chart list on an account, as the main menu and the GL-account
// buttons of other windows do: the right check, the chart unfiltered, then
// the account (or the first row).
void ShowGLAccounts(TfrmQV7& main, std::int32_t glAccountID);

}  // namespace qv7

// The journal voucher list frmJVs: every voucher, manual and automatic, in
// a read-only grid, newest period first; opens the entry window for new,
// existing and copied vouchers, deletes, filters by source and posted
// state (frmJVsFilter), finds by period and number (TfrmJVsFind), sorts,
// prints the list (TrptJVs) and one voucher, and starts the voucher
// posting, also by itself when it closes with vouchers waiting. One per
// open company, hidden when closed. GUI thread only.
#pragma once

#include <QDialog>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/shell/main/ModuleCommands.h"
#include "platform/report/Report.h"

class QAction;
class QButtonGroup;
class QComboBox;
class QLineEdit;
class QMenu;
class QRadioButton;

namespace kestro {
class TKESTRODatabase;
class TKESTROQuery;
class TKESTROTable;
}  // namespace kestro
namespace plat {
class TDBGrid;
class TDataSource;
}  // namespace plat

namespace qv7 {

class TfrmQV7;
class TfrmJV;

// The list's table of "JV.DAT" with its calculated Periodppyyyy and
// SourceType and the list's display formats; closed.
std::unique_ptr<kestro::TKESTROTable> JVListTable(const kestro::TKESTRODatabase& database,
                                                  const std::string& component);

// The filter text of a source choice (-1 none, else the index of "AP
// Invoices", "AP Cheques", "AR Invoices", "AR Payments", "GL JVs") and a
// posted choice (0 Yes, 1 No, 2 All); empty for no filter.
std::string JVsFilterText(int source, int posted);

// Finds a voucher in List (as filtered) by a period text ("03/2008"; not a
// number: no period) and a number text, as the find dialog does. Raises its
// messages when nothing is found; false when neither was given.
bool FindJV(plat::TDataSet& list, const std::string& periodText, const std::string& numberText);

class TfrmJVs : public QWidget, public TModuleWindow {
public:
  explicit TfrmJVs(TfrmQV7& main);
  ~TfrmJVs() override;

  // TModuleWindow.
  void FormShow() override;
  plat::TDataSet* DataSetNamed(const std::string& name) override;

  // The entry window each opens (shown), or null.
  TfrmJV* mnuNewClick();
  TfrmJV* mnuEditClick();
  TfrmJV* mnuCopyClick();
  void mnuDeleteClick();
  void mnuPrintJVClick();
  void mnuSortPeriodAscendingClick();
  void mnuSortPeriodDescendingClick();
  void mnuSortJVnoClick();
  void mnuRefreshClick();
  void mnuPostClick();
  void mnuFilterClick();
  void btnFindClick();
  void mnuPrintClick();
  void mnuUnpostClick();
  // The closing: the posting offered when vouchers wait; then hidden.
  void FormClose();

  // The voucher printout's query, prepared once (after the first show,
  // while the list is idle, when it also runs once, or at the first
  // printout) and kept.
  kestro::TKESTROQuery& PrintQuery();
  bool PrintQueryPrepared() const { return printQuery_ != nullptr; }
  kestro::TKESTROTable& tblJV() const { return *tblJV_; }
  plat::TDBGrid* DBGrid1() const { return grid_; }
  QAction* mnuFilter() const { return mnuFilter_; }

protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

private:
  QAction* AddItem(QMenu* menu, const char* name, const char* caption, std::function<void()> run,
                   const QKeySequence& keys = {});
  void Sort(const char* indexName, QAction* checked);
  TfrmJV* OpenEntry(const std::function<void(TfrmJV&)>& prepare);

  TfrmQV7& main_;
  std::unique_ptr<kestro::TKESTROTable> tblJV_;
  std::unique_ptr<kestro::TKESTROQuery> printQuery_;
  std::unique_ptr<plat::TDataSource> dsJV_;
  plat::TDBGrid* grid_ = nullptr;
  QAction* mnuFilter_ = nullptr;
  QAction *mnuSortPeriodAscending_ = nullptr, *mnuSortPeriodDescending_ = nullptr, *mnuSortJVno_ = nullptr;
  bool sized_ = false;
};

// The filter dialog frmJVsFilter, created once and kept.
class TfrmJVsFilter : public QDialog, public TModuleWindow {
public:
  explicit TfrmJVsFilter(TfrmQV7& main);
  void btnResetClick() override;
  void btnOKClick();
  void btnCancelClick();
  QComboBox* cboSource() const { return cboSource_; }
  QRadioButton* Posted(int choice) const { return posted_[choice]; }

protected:
  void showEvent(QShowEvent* event) override;

private:
  int PostedChoice() const;
  TfrmQV7& main_;
  QComboBox* cboSource_ = nullptr;
  QRadioButton* posted_[3] = {};
  int savedSource_ = -1, savedPosted_ = 2;
};

// The find dialog, created once by the list and kept.
class TfrmJVsFind : public QDialog {
public:
  explicit TfrmJVsFind(TfrmJVs& list);
  void btnOKClick();
  QLineEdit* editPeriod() const { return editPeriod_; }
  QLineEdit* editJV() const { return editJV_; }

protected:
  void hideEvent(QHideEvent* event) override;

private:
  TfrmJVs& list_;
  QLineEdit *editPeriod_ = nullptr, *editJV_ = nullptr;
};

// The list printout: the list's index, filter text and filter switch on a
// table of its own; one line per voucher.
class TrptJVs : public plat::TReport {
public:
  explicit TrptJVs(const kestro::TKESTRODatabase& database);
  ~TrptJVs();
  void Select(const std::string& indexName, const std::string& filter, bool filtered);

private:
  std::unique_ptr<kestro::TKESTROTable> table_;
};

}  // namespace qv7

// The GL reports wizard frmGLReports: choose the general ledger, the trial
// balance or a financial statement, for a statement the statement, then the
// period (and for statements the subaccounts and the validation), and
// preview. The statement page also lists, creates, edits and deletes
// statement definitions; the designer, the validation and the statement
// report are seams filled by the financial statements' module. One per open
// company, shown modeless; each showing resets it. GUI thread only.
#pragma once

#include <QWidget>
#include <array>
#include <cstdint>
#include <string>
#include <functional>
#include <memory>

#include "app/shell/main/ModuleCommands.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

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

// Seams of the financial statements: the designer of a statement (-1: a new
// one), the validation (true: go on to the report) and the report run.
struct TStatementSeams {
  std::function<void(TfrmQV7&, std::int32_t stmtID)> Design;
  std::function<bool(TfrmQV7&, std::int32_t stmtID)> Validate;
  std::function<void(TfrmQV7&, std::int32_t stmtID, int period, int year, const std::array<std::int32_t, 3>& subs,
                     const std::string& subaccountsCaption)>
      Preview;
};
extern TStatementSeams StatementSeams;

// Deletes the statement StmtID with its lines, accounts and totals, in one
// transaction over "FStmt", "FStmtLin", "FStmtLAc" and "FStmtLTo".
void DeleteFStmt(kestro::TKESTRODatabase& database, std::int32_t stmtID);

class TfrmGLReports : public QWidget, public TModuleWindow {
public:
  explicit TfrmGLReports(TfrmQV7& main);
  ~TfrmGLReports() override;

  // The wizard's selection, kept across showings (unit variables).
  static int GLPeriod();
  static int GLYear();
  static void SetGLPeriod(int value);
  static void SetGLYear(int value);
  std::int32_t SubAccountID(int level) const;

  // Resets the wizard (every showing).
  void FormShow() override;
  void btnNextClick();
  void btnBackClick();
  void btnNewClick();
  void btnEditClick();
  void btnDeleteClick();
  // Parse the period and year boxes; raise their messages.
  void ReadPeriodEdit();
  void ReadYearEdit();
  // The boxes' entries: the selection shown, selected (the year as two digits).
  void editGLPeriodEnter();
  void editGLYearEnter();

  QListWidget* lboReports() const { return lboReports_; }
  QLineEdit* editGLPeriod() const { return editGLPeriod_; }
  QLineEdit* editGLYear() const { return editGLYear_; }
  QPushButton* btnNext() const { return btnNext_; }
  QPushButton* btnBack() const { return btnBack_; }
  QWidget* Page(int index) const { return pages_[index]; }
  QLabel* lblReportTitle() const { return lblReportTitle_; }
  kestro::TKESTROTable& tblFStmt() const { return *tblFStmt_; }

protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void ShowPage(int index);
  void ShowOptions(bool statement, const std::string& title);
  void RunReport();
  int Report() const;

  TfrmQV7& main_;
  std::unique_ptr<kestro::TKESTROTable> tblFStmt_;
  std::unique_ptr<plat::TDataSource> dsFStmt_;
  QWidget* pages_[3] = {};
  QListWidget* lboReports_ = nullptr;
  plat::TDBGrid* grdStmts_ = nullptr;
  QLabel* lblReportTitle_ = nullptr;
  QLineEdit *editGLPeriod_ = nullptr, *editGLYear_ = nullptr;
  QComboBox* cboSubAccount_[3] = {};
  QWidget* statementRows_ = nullptr;
  QCheckBox* chkValidate_ = nullptr;
  QPushButton *btnBack_ = nullptr, *btnNext_ = nullptr, *btnCancel_ = nullptr;
};

}  // namespace qv7

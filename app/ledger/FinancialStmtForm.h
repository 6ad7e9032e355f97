// The financial statement designer frmFinancialStmt: one statement's title
// and column format, its lines (headings, detail lines, totals) in LineNo
// order, and for a detail line its account ranges and the totals it feeds.
// Rows are stored as the user works; the whole definition is one edit of the
// statement row that OK keeps and Cancel undoes from snapshots taken before
// the first change of each table. The line counters and the type a line had
// at the start of its edit belong to each window, so two windows on two
// statements number their lines apart. Cancel's restore, a line's deletion
// and AutoCreate each run in one transaction. Modeless, freed when it
// closes. GUI thread only.
#pragma once

#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

#include "app/ledger/FStmtRecord.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QTabWidget;

namespace kestro {
class TKESTROTable;
}
namespace plat {
class TDataSet;
class TDBEdit;
class TDBGrid;
class TDataSource;
}  // namespace plat

namespace qv7 {

class TfrmQV7;

class TfrmFinancialStmt : public QWidget {
public:
  explicit TfrmFinancialStmt(TfrmQV7& main);
  ~TfrmFinancialStmt() override;

  // A new statement (its StmtID taken from "FStmtCtl") in insert mode.
  void NewStatement();
  // Goes to the statement; false when it is not there.
  bool OpenStatement(std::int32_t stmtID);

  void SnapshotLines();
  void SnapshotAccounts();
  void SnapshotTotals();

  void popNewClick();
  void popDeleteClick();
  void btnUpClick();
  void btnDownClick();
  void popAccountsNewClick();
  void popAccountsDeleteClick();
  void popTotalsNewClick();
  void popTotalsDeleteClick();
  // Type letters in the lines grid's Type column: h, d and t (d and t
  // toggle to the revenue types). Key becomes 0 when taken.
  void DBGrid1KeyPress(char& key);
  // The account picker for the accounts grid's current cell, started with
  // FirstKey (0: none).
  void gridAccountsEditButtonClick(char firstKey = 0);
  void btnAutoCreateClick();
  void btnOKClick();
  void btnCancelClick();
  // Whether the window may close (the save question).
  bool FormCloseQuery();

  // Set by the AutoCreate dialog.
  bool AutoIncomeStatement = true;
  std::int32_t NextSeq() const { return nextSeq_; }
  std::int32_t NextLineNo() const { return nextLineNo_; }
  std::int32_t StmtID() const;
  const TFStmtDefinition& Saved() const { return saved_; }

  kestro::TKESTROTable& tblFStmt() const { return *tblFStmt_; }
  kestro::TKESTROTable& tblFStmtLin() const { return *tblFStmtLin_; }
  kestro::TKESTROTable& tblFStmtLAc() const { return *tblFStmtLAc_; }
  kestro::TKESTROTable& tblFStmtLTo() const { return *tblFStmtLTo_; }
  plat::TDBGrid* DBGrid1() const { return grdLines_; }
  plat::TDBGrid* gridAccounts() const { return grdAccounts_; }
  plat::TDBGrid* gridTotals() const { return grdTotals_; }
  QComboBox* cboColumnFormat() const { return cboColumnFormat_; }
  plat::TDBEdit* editStmtTitle() const { return editStmtTitle_; }
  QWidget* DetailProperties() const { return details_; }

protected:
  void closeEvent(QCloseEvent* event) override;
  // Page Down outside the grids: the lines grid on its first line.
  void keyPressEvent(QKeyEvent* event) override;

private:
  void BuildTables();
  void BuildWindow();
  // The whole-edit rule, the new row's keys and the duplicate's message
  // Duplicate of the ranges' or links' table.
  void WireLineProperties(kestro::TKESTROTable& table, void (TfrmFinancialStmt::*snapshot)(),
                          bool TfrmFinancialStmt::*saved, plat::TDBGrid* TfrmFinancialStmt::*grid,
                          const char* duplicate);
  // Enter to the next column (from the last to the next row, appended at
  // the end); Page Down appends a line. Key becomes 0 when taken.
  void GridKeyDown(plat::TDBGrid& grid, plat::TDataSet& rows, int& key, Qt::KeyboardModifiers modifiers);
  void UpdateCaption();
  void ShowLine();
  // Puts the statement row into edit (the whole-edit rule).
  void StatementIntoEdit();
  void LineChangeStarts();
  void tblFStmtLinBeforePost();
  void tblFStmtLinAfterScroll();
  void LineTypeValidate(const std::string& type);
  void RefreshLineTables();
  void MoveLine(int step);
  void PostPendingLine();
  void Store();
  void Abandon();
  void ShowInList();

  TfrmQV7& main_;
  std::unique_ptr<kestro::TKESTROTable> tblFStmt_, tblFStmtLin_, tblFStmtLAc_, tblFStmtLTo_, tblFStmtLinT_;
  std::unique_ptr<plat::TDataSource> dsFStmt_, dsFStmtLin_, dsFStmtLAc_, dsFStmtLTo_;
  plat::TDBEdit* editStmtTitle_ = nullptr;
  QComboBox* cboColumnFormat_ = nullptr;
  plat::TDBGrid *grdLines_ = nullptr, *grdAccounts_ = nullptr, *grdTotals_ = nullptr;
  QWidget* details_ = nullptr;
  QLabel* txtLineHeading_ = nullptr;

  std::int32_t nextSeq_ = 1;
  std::int32_t nextLineNo_ = 1;
  std::string oldLineType_;
  TFStmtDefinition saved_;
  bool linesSaved_ = false, accountsSaved_ = false, totalsSaved_ = false;
  bool stmtPosted_ = false;
  bool quiet_ = false;  // handlers detached (restores, moves of the cursor)
  bool closing_ = false;
};

// Opens a designer window on StmtID (kNewStatement: a new statement),
// modeless. Returns the window, shown.
inline constexpr std::int32_t kNewStatement = -1;
TfrmFinancialStmt* ShowFinancialStmt(TfrmQV7& main, std::int32_t stmtID);

}  // namespace qv7

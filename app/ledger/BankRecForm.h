// The bank reconciliation frmBankRec: the history rows of one bank's GL
// account not yet reconciled, in date order; ticking a row stores its
// Reconciling mark at once (so another workstation sees it), the label
// follows the account's Balance, the unticked Outstanding rows and the
// Adjusted Balance the statement should show; Reconcile marks the ticked
// rows Reconciled, which takes them off the list. One window per open
// company, hidden when closed. GUI thread only.
#pragma once

#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "app/shell/main/ModuleCommands.h"
#include "platform/data/Variant.h"

class QComboBox;
class QLabel;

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

// The balance of GL account GLAccountID: OpeningBal and the twelve period
// amounts summed over every actual ("A") totals row of the account in its
// latest year, whatever its subaccounts; 0 without such a row. Raises the
// engine's errors.
plat::Currency BankAccountBalance(const kestro::TKESTRODatabase& database, std::int32_t glAccountID);

// The label's text: "Balance: " ... "       Outstanding: " ...
// "       Adjusted Balance: " ..., each in the money format.
std::string BankRecLabel(plat::Currency balance, plat::Currency outstanding, plat::Currency adjusted);

// The vendor and customer texts of the listed rows ("Name (No)", empty
// when the party is gone), read once per party until Clear.
class TBankRecParties {
public:
  explicit TBankRecParties(const kestro::TKESTRODatabase& database) : database_(database) {}
  std::string Text(bool vendor, std::int32_t id);
  void Clear();

private:
  const kestro::TKESTRODatabase& database_;
  std::unordered_map<std::int32_t, std::string> vendors_, customers_;
};

// The window's history table component "tblGLHist" on "GLHist.DAT" in
// "TransDate" order with its calculated columns (Periodppyyyy, SourceType,
// ChequeDeposit, Description through Parties); closed.
std::unique_ptr<kestro::TKESTROTable> BankRecHistoryTable(const kestro::TKESTRODatabase& database,
                                                          TBankRecParties& parties);

// The reload's reading: History narrowed to the unreconciled rows of
// Account (refreshed or opened) and its unticked rows summed, the cursor
// on the first row. Outstanding is returned. Raises the engine's errors.
plat::Currency ListUnreconciled(kestro::TKESTROTable& history, std::int32_t account);

class TfrmBankRec : public QWidget, public TModuleWindow {
public:
  explicit TfrmBankRec(TfrmQV7& main);
  ~TfrmBankRec() override;

  // TModuleWindow: reload; choose the bank / the default currency's bank.
  void FormShow() override;
  void SetDefaultBankID() override;
  void SetBankID(std::int32_t bankID) override;

  // Re-reads the rows, Balance and Outstanding of the chosen bank; with no
  // bank the list is closed and the label emptied.
  void mnuRefreshClick();
  // The grid's ticking: a left button released over the "Select" column
  // (PosInGrid in grid coordinates) toggles the current row; "Y"/"N" there
  // tick or untick it (Key is consumed, 0 after).
  void grdGLHistMouseUp(Qt::MouseButton button, const QPoint& posInGrid);
  void grdGLHistKeyPress(char& key);
  void btnSelectAllClick();
  void btnSelectNoneClick();
  void btnReconcileClick();
  // Asks first; brings every reconciled row of the account back, ticked.
  void mnuUnreconcileAllClick();
  // The document or voucher of the current row (their rights checked);
  // the window opened, or null.
  QWidget* mnuSourceClick();
  QWidget* mnuJVClick();

  std::int32_t BankID() const;
  plat::Currency Balance() const { return balance_; }
  plat::Currency Outstanding() const { return outstanding_; }
  plat::Currency AdjustedBalance() const { return balance_ - outstanding_; }

  QComboBox* cboBank() const { return cboBank_; }
  QLabel* lblBalance() const { return lblBalance_; }
  plat::TDBGrid* grdGLHist() const { return grid_; }
  kestro::TKESTROTable& tblGLHist() const { return *tblGLHist_; }

protected:
  void showEvent(QShowEvent* event) override;

private:
  void SetTick(bool ticked);
  bool Ticked() const;
  void FlushHistory();
  void WriteLabel();
  void AfterPost();
  // Sets Reconciled to Value on the rows GLHistIDs, through a table of
  // their own keyed by GLHistID, then re-reads the list.
  void MarkReconciled(const std::vector<std::int32_t>& glHistIDs, bool value);

  TfrmQV7& main_;
  std::unique_ptr<kestro::TKESTROTable> tblGLHist_;
  std::unique_ptr<plat::TDataSource> dsGLHist_;
  QComboBox* cboBank_ = nullptr;
  QLabel* lblBalance_ = nullptr;
  plat::TDBGrid* grid_ = nullptr;
  std::int32_t account_ = 0;
  plat::Currency balance_, outstanding_;
  bool afterPostOn_ = true;
  bool sized_ = false;
  TBankRecParties parties_;
};

}  // namespace qv7

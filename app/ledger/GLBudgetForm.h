// Budgets: the list frmGLBudget of every account with its budget rows
// ("GLBudget.DAT", one per account, subaccounts and year), its filter
// frmGLBudgetFilter, the entry dialog TfrmGLBudgetAccount, where each of
// the thirteen amounts is typed or set with a track bar of its own, and the
// printout TrptGLBudget. GUI thread only.
#pragma once

#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>

#include "app/ledger/AccountRowsList.h"
#include "platform/data/Variant.h"
#include "platform/report/Report.h"

class QLineEdit;
class QSlider;

namespace kestro {
class TKESTROTable;
}
namespace plat {
class TDBEdit;
class TDataSource;
}  // namespace plat

namespace qv7 {

// Asset and expense accounts (types 1 and 4) are debit-normal; the others,
// and a row without an account, credit-normal.
bool BudgetDebitNormal(int accountType);
// The track bars' scale for the thirteen amounts: 1.5 times the largest
// normal-signed amount (at least 0), stepped up to 2,000, 4,000, 10,000,
// 20,000, 40,000 or 100,000, beyond that to the next whole 100,000.
plat::Currency BudgetScale(const std::array<plat::Currency, 13>& amounts, bool debitNormal);
// A bar's position (0 to 10000) for an amount: 0 for the wrong sign,
// 10000 beyond the scale.
int TrackBarPosition(plat::Currency amount, plat::Currency scale, bool debitNormal);
// The amount of a bar's position, negative for a credit-normal account.
plat::Currency AmountViaTrackBar(int position, plat::Currency scale, bool debitNormal);

class TfrmGLBudget : public TAccountRowsList {
public:
  explicit TfrmGLBudget(TfrmQV7& main);
  ~TfrmGLBudget() override;

  // The dialog each opens (shown), or null.
  class TfrmGLBudgetAccount* mnuNewClick();
  class TfrmGLBudgetAccount* mnuEditClick();
  void mnuDeleteClick();
  void mnuTotalsClick();
  void mnuPrintClick();
  // Reopens the list on the budget of that key (first row when gone).
  void ShowBudget(const std::array<plat::Variant, 5>& key);

protected:
  void GridEnter() override { mnuEditClick(); }

private:
  std::unique_ptr<kestro::TKESTROTable> tblGLBudget_;
};

class TfrmGLBudgetFilter : public TAccountRowsFilter {
public:
  explicit TfrmGLBudgetFilter(TfrmQV7& main);
};

class TfrmGLBudgetAccount : public QWidget {
public:
  explicit TfrmGLBudgetAccount(TfrmQV7& main);
  ~TfrmGLBudgetAccount() override;

  // A new budget of the account (0 none); the scale 10,000.00.
  void NewBudget(std::int32_t glAccountID);
  // The budget of the key (account, three subaccounts, year); false when
  // it is not there.
  bool OpenBudget(const std::array<plat::Variant, 5>& key);

  // The checks and the save; a failure raises its message (the sign
  // warning's Cancel silently) and leaves the row in edit. OK closes after
  // a save (at once when nothing is being edited).
  void Save();
  void btnOKClick();
  void btnCancelClick();
  // The account number box left with Text.
  void editGLAccountExit();
  // The speed button: the chart of accounts on the row's account.
  void btnGLAccountClick();
  // Bar N (0 the opening balance) moved by the user to Position.
  void TrackBarChange(int n, int position);

  plat::Currency Scale() const { return scale_; }
  bool DebitNormal() const;
  kestro::TKESTROTable& tblGLBudget() const { return *table_; }
  QLineEdit* editGLAccount() const { return editGLAccount_; }
  plat::TDBEdit* editYear() const { return editYear_; }
  plat::TDBEdit* Amount(int n) const { return amounts_[static_cast<std::size_t>(n)]; }
  QSlider* TrackBar(int n) const { return bars_[static_cast<std::size_t>(n)]; }

protected:
  // Closing: a new budget nobody changed goes silently; a changed one asks
  // whether to save.
  void closeEvent(QCloseEvent* event) override;
  // Esc and Enter in the account number box.
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  std::array<plat::Currency, 13> Amounts() const;
  void ChooseScale(bool inserting);
  void MoveBars();
  void UpdateCaption();
  void ShowAccountNumber();

  TfrmQV7& main_;
  std::unique_ptr<kestro::TKESTROTable> table_;
  std::unique_ptr<plat::TDataSource> source_;
  QLineEdit* editGLAccount_ = nullptr;
  plat::TDBEdit* editYear_ = nullptr;
  std::array<plat::TDBEdit*, 13> amounts_{};
  std::array<QSlider*, 13> bars_{};
  plat::Currency scale_ = plat::Currency::FromInteger(10000);
  bool barMoving_ = false;
  bool closing_ = false;
  std::int32_t newAccount_ = 0;
};

// The printout of the list's statement: one line per row, no totals.
class TrptGLBudget : public plat::TReport {
public:
  explicit TrptGLBudget(const kestro::TKESTRODatabase& database);
  ~TrptGLBudget();
  void Select(const std::vector<std::string>& sql);

private:
  std::unique_ptr<kestro::TKESTROQuery> query_;
};

}  // namespace qv7

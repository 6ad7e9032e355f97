// The bank book frmBankBook: the GL history rows of one bank's GL account,
// of every period and source, in date order with a running balance over all
// of them, the last 300 listed. Reading the book is a plain routine apart
// from the window so that tests and benchmarks run it without windows. One
// window per open company, hidden when closed. GUI thread only.
#pragma once

#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/shell/main/ModuleCommands.h"
#include "platform/data/DateTime.h"
#include "platform/data/Variant.h"

class QComboBox;
class QTableWidget;

namespace kestro {
class TKESTRODatabase;
}

namespace qv7 {

inline constexpr std::size_t kBankBookRows = 300;

// One listed row of the book as the grid shows it.
struct TBankBookRow {
  plat::TDateTime Date = 0;
  std::string ChqDeposit;   // an AP row's cheque number, "Deposit" for AR
  std::string Description;  // the vendor or customer for AP and AR
  plat::Currency Amount;
  plat::Currency Balance;  // after this row, over every earlier row too
};
struct TBankBook {
  std::vector<TBankBookRow> Rows;  // the last kBankBookRows, in order
  std::size_t Total = 0;           // every row of the account
};

// Reads the book of GL account GLAccountID (0: none) with the query
// "qryGLHist", balancing in four decimals over every row and keeping the
// last kBankBookRows. Raises the engine's error.
TBankBook ReadBankBook(const kestro::TKESTRODatabase& database, std::int32_t glAccountID);

class TfrmQV7;

// The bank combo of the bank windows: every bank of the lookup copy of
// "Bank" (refreshed) by name, keyed by BankID, keeping the chosen one.
void FillBankCombo(QComboBox* combo);
// Chooses BankID (none when Null or not listed).
void SelectBankInCombo(QComboBox* combo, const plat::Variant& bankID);
// The chosen bank, 0 when none.
std::int32_t ChosenBankID(const QComboBox* combo);
// The first bank of the company's default currency; Null without a
// default currency or such a bank.
plat::Variant DefaultBankID(TfrmQV7& main);
// The bank's GL account in the lookup copy, 0 when it has none.
std::int32_t BankGLAccountID(std::int32_t bankID);

class TfrmBankBook : public QWidget, public TModuleWindow {
public:
  explicit TfrmBankBook(TfrmQV7& main);

  // TModuleWindow: rebuilds the book; selects the bank / the default
  // currency's bank (none without a default currency or such a bank).
  void FormShow() override;
  void SetDefaultBankID() override;
  void SetBankID(std::int32_t bankID) override;

  // Rebuilds the book of the chosen bank; nothing while none is chosen.
  void mnuRefreshClick();
  // The chosen bank's BankID, 0 when none.
  std::int32_t BankID() const;

  QComboBox* cboBank() const { return cboBank_; }
  QTableWidget* grdBankBook() const { return grid_; }

protected:
  void showEvent(QShowEvent* event) override;

private:
  TfrmQV7& main_;
  QComboBox* cboBank_ = nullptr;
  QTableWidget* grid_ = nullptr;
  bool sized_ = false;
};

}  // namespace qv7

// The currency dialog frmCurrency: a currency's name, exchange rate and its
// six GL accounts, each typed as a number, chosen by name or looked up in
// the chart. Saving checks the required accounts in a fixed order, then that
// each chosen account still exists; the name is unique ignoring case.
// Modeless, created for each New or Edit, freed when closed. GUI thread only.
#pragma once

#include <array>
#include <cstddef>

#include "app/ledger/RecordDialog.h"

class QLineEdit;

namespace plat {
class TDBEdit;
class TDBLookupComboBox;
}  // namespace plat

namespace qv7 {

class TAccountNumberBoxes;

// One GL-account slot of a currency.
struct TCurrencyAccount {
  const char* Field;        // "APGLAccountID"
  const char* LookupField;  // "APGLAccount": the account's number
  const char* Label;        // "Accounts Payable:"
  const char* Edit;         // "editAPGLAccount"
  const char* Combo;        // "cboAPGLAccount"
  const char* Button;       // "btnAPGLAccount"
};
// The six slots in the dialog's order.
const std::array<TCurrencyAccount, 6>& CurrencyAccounts();

class TfrmCurrency : public TRecordDialog {
public:
  explicit TfrmCurrency(TfrmQV7& main);

  // Leaving the number box of Slot: nothing while Cancel has the focus or
  // the text is the slot's number; empty clears the slot; an unknown number
  // keeps the focus and raises "GL Account '...' not found...".
  void editAccountExit(std::size_t slot);
  // Esc in the number box: the slot's number back.
  void editAccountEscape(std::size_t slot);
  void btnAccountClick(std::size_t slot);

  plat::TDBEdit* editCurrencyName() const { return editName_; }
  plat::TDBEdit* editExchangeRate() const { return editRate_; }
  QLineEdit* AccountBox(std::size_t slot) const { return boxes_[slot]; }
  plat::TDBLookupComboBox* AccountCombo(std::size_t slot) const { return combos_[slot]; }

protected:
  void CheckBeforePost() override;
  void DuplicateKey() override;
  void DataChanged() override;
  void showEvent(QShowEvent* event) override;

private:
  plat::TDBEdit* editName_ = nullptr;
  plat::TDBEdit* editRate_ = nullptr;
  TAccountNumberBoxes* numbers_ = nullptr;
  std::array<QLineEdit*, 6> boxes_{};
  std::array<plat::TDBLookupComboBox*, 6> combos_{};
};

}  // namespace qv7

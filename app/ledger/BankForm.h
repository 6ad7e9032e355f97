// The bank dialog frmBank: a bank's name, currency and GL account (typed as
// a number, chosen by name or looked up in the chart). Saving checks the
// three in order, then that the currency and account still exist; the name
// is unique ignoring case; the currency stays once AP cheques are drawn on
// the bank. Modeless, created for each New or Edit, freed when closed. GUI
// thread only.
#pragma once

#include "app/ledger/RecordDialog.h"

class QLineEdit;

namespace plat {
class TDBEdit;
class TDBLookupComboBox;
}  // namespace plat

namespace qv7 {

inline constexpr const char* kBankCurrencyLocked = "Currency cannot be changed... \rAP cheque(s) already exist";

class TfrmBank : public TRecordDialog {
public:
  explicit TfrmBank(TfrmQV7& main);

  // Leaving the account number box: nothing while Cancel has the focus or
  // the text is the bank's number; empty clears the account; an unknown
  // number keeps the focus and raises "GL Account '...' not found...".
  void editBankGLAccountExit();
  // Esc in the number box: the bank's number back.
  void editBankGLAccountEscape();
  void btnBankGLAccountClick();
  void btnCurrencyClick();

  plat::TDBEdit* editBankName() const { return editName_; }
  plat::TDBLookupComboBox* cboCurrency() const { return cboCurrency_; }
  QLineEdit* editBankGLAccount() const { return editAccount_; }

protected:
  void CheckBeforePost() override;
  void DuplicateKey() override;
  void DataChanged() override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

private:
  void EditUnlessInserting();
  plat::TDBEdit* editName_ = nullptr;
  plat::TDBLookupComboBox* cboCurrency_ = nullptr;
  QLineEdit* editAccount_ = nullptr;
};

}  // namespace qv7

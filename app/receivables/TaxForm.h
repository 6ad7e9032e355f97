// The tax dialog frmTax: one tax's name, rate, code letter, description and
// the GL account that collects it, typed by number in editTaxGLAccount or
// chosen by name in cboTaxGLAccount. Modeless, created for each New or
// Edit, freed when closed. GUI thread only.
#pragma once

#include "app/receivables/MasterSupport.h"

class QLineEdit;
class QPushButton;

namespace plat {
class TDBLookupComboBox;
}

namespace qv7 {

class TfrmTax : public TMasterDialog {
public:
  explicit TfrmTax(TfrmQV7& main);

  // Leaving the account number box: the typed number becomes the tax's
  // account (empty clears it); an unknown number keeps the focus there and
  // raises "GL Account '...' not found...".
  void editTaxGLAccountExit();
  // Opens the GL accounts list on the tax's account.
  void btnGLAccountClick();

  plat::TDBEdit* editTaxName() const { return editTaxName_; }
  plat::TDBEdit* editRate() const { return editRate_; }
  plat::TDBEdit* editTaxCode() const { return editTaxCode_; }
  plat::TDBEdit* editTaxDescription() const { return editTaxDescription_; }
  QLineEdit* editTaxGLAccount() const { return editTaxGLAccount_; }
  plat::TDBLookupComboBox* cboTaxGLAccount() const { return cboTaxGLAccount_; }

protected:
  void CheckBeforeStore() override;
  std::string RowName() const override { return Text("TaxName"); }
  void DataChanged() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void EditUnlessInserting();

  plat::TDBEdit *editTaxName_ = nullptr, *editRate_ = nullptr, *editTaxCode_ = nullptr, *editTaxDescription_ = nullptr;
  QLineEdit* editTaxGLAccount_ = nullptr;
  plat::TDBLookupComboBox* cboTaxGLAccount_ = nullptr;
  QPushButton* btnCancel_ = nullptr;
};

}  // namespace qv7

// The vendors list's filter dialog frmVendorsFilter: a currency, a vendor
// type and whether suspended vendors are shown, turned into the list's
// filter text. Made once by the list, shown modally; Cancel puts back what
// was there when it was shown. GUI thread only.
#pragma once

#include <QDialog>
#include <cstdint>
#include <optional>
#include <string>

#include "app/shell/main/ModuleCommands.h"

class QComboBox;
class QRadioButton;

namespace qv7 {

enum class TSuspendedChoice { Yes, No, All };

// The filter text of a choice; empty when nothing narrows the list.
std::string VendorsFilterText(std::optional<std::int32_t> vendorTypeID, std::optional<std::int32_t> currencyID,
                              TSuspendedChoice suspended);

class TfrmVendorsFilter : public QDialog, public TModuleWindow {
public:
  TfrmVendorsFilter();

  // TModuleWindow: both boxes cleared, "All".
  void btnResetClick() override;
  // Puts the choice into the vendors list (its filter, its "&Filter..."
  // tick and caption) and closes.
  void btnOKClick();
  void btnCancelClick();

  void SetChoice(std::optional<std::int32_t> vendorTypeID, std::optional<std::int32_t> currencyID,
                 TSuspendedChoice suspended);
  std::string FilterText() const;

  QComboBox* cboCurrency() const { return cboCurrency_; }
  QComboBox* cboVendorType() const { return cboVendorType_; }

protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  struct TChoice {
    int Currency = -1, Type = -1;
    TSuspendedChoice Suspended = TSuspendedChoice::All;
  };
  void Fill();
  TChoice Current() const;
  void Restore(const TChoice& choice);
  QComboBox* cboCurrency_ = nullptr;
  QComboBox* cboVendorType_ = nullptr;
  QRadioButton* suspended_[3] = {};
  TChoice saved_;
};

}  // namespace qv7

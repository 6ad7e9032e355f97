// The items list's filter dialog frmItemsFilter: an item type and whether
// suspended items are shown, turned into the list's filter text. The prices
// window's filter (frmPricesFilter) is the same dialog on that window's
// items. Made once by the list, shown modally; Cancel puts back what was
// there when it was shown. GUI thread only.
#pragma once

#include <QDialog>
#include <cstdint>
#include <optional>
#include <string>

#include "app/payables/VendorsFilterForm.h"
#include "app/shell/main/ModuleCommands.h"

class QComboBox;
class QRadioButton;

namespace qv7 {

// The filter text of a choice; empty when nothing narrows the list.
std::string ItemsFilterText(std::optional<std::int32_t> itemTypeID, TSuspendedChoice suspended);

class TfrmItemsFilter : public QDialog, public TModuleWindow {
public:
  // The filter of the list window List ("frmItems"), captioned Caption.
  explicit TfrmItemsFilter(const char* list = "frmItems", const char* caption = "Items Filter");

  // TModuleWindow: no type, "All".
  void btnResetClick() override;
  // Puts the choice into the items list (its filter, its "&Filter..." tick
  // and caption) and closes.
  void btnOKClick();
  void btnCancelClick();

  void SetChoice(std::optional<std::int32_t> itemTypeID, TSuspendedChoice suspended);
  std::string FilterText() const;
  QComboBox* cboItemType() const { return cboItemType_; }

protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void Fill();
  TSuspendedChoice Suspended() const;
  QComboBox* cboItemType_ = nullptr;
  QRadioButton* suspended_[3] = {};
  int savedType_ = -1;
  TSuspendedChoice savedSuspended_ = TSuspendedChoice::All;
  const char* list_;
};

}  // namespace qv7

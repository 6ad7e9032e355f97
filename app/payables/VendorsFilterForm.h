// The filter dialogs of the vendors and customers lists (frmVendorsFilter,
// frmCustomersFilter): lookup boxes of the list's masters and whether
// suspended rows are shown, turned into the list's filter text. Made once,
// shown modally; Cancel puts back what was there when it was shown; Delete
// in a box empties it. GUI thread only.
#pragma once

#include <QDialog>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/main/ModuleCommands.h"

class QComboBox;
class QRadioButton;

namespace qv7 {

enum class TSuspendedChoice { Yes, No, All };

// One lookup box of a filter dialog.
struct TFilterBox {
  const char* Label;  // "Currency:"
  const char* Name;   // "cboCurrency"
  const char* Table;  // the lookup module's component ("tblCurrency")
  const char* Key;    // "CurrencyID": its clause is "(" + Key + " = " + the identifier + ")"
  const char* Shown;  // "CurrencyName"
};

struct TListFilterKind {
  const char* Caption;    // "Vendors Filter"
  const char* List;       // "frmVendors"
  const char* ListTable;  // "tblVendor"
  std::vector<TFilterBox> Boxes;  // in the order of the filter text's clauses
  std::vector<std::size_t> Shown;  // the boxes in the dialog's order, top down
  const char* NotSuspended;        // the clause of "No"
};

// The filter text of a choice (Ids in the order of Kind's boxes); empty when
// nothing narrows the list.
std::string ListFilterText(const TListFilterKind& kind, const std::vector<std::optional<std::int32_t>>& ids,
                           TSuspendedChoice suspended);

class TListFilter : public QDialog, public TModuleWindow {
public:
  explicit TListFilter(const TListFilterKind& kind);

  // TModuleWindow: every box emptied, "All"; the list's filter stays.
  void btnResetClick() override;
  // Puts the choice into the list (its filter, its "&Filter..." tick and
  // caption) and closes.
  virtual void btnOKClick();
  virtual void btnCancelClick();

  void SetChoice(const std::vector<std::optional<std::int32_t>>& ids, TSuspendedChoice suspended);
  // The identifier in box Box (in the kind's order); nullopt when empty.
  std::optional<std::int32_t> Selected(std::size_t box) const;
  std::string FilterText() const;
  QComboBox* Box(std::size_t box) const { return boxes_.at(box); }

protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  struct TChoice {
    std::vector<int> Boxes;
    TSuspendedChoice Suspended = TSuspendedChoice::All;
  };
  void Fill();
  TChoice Current() const;
  void Restore(const TChoice& choice);
  QComboBox* First() const;

  const TListFilterKind& kind_;
  std::vector<QComboBox*> boxes_;
  QRadioButton* suspended_[3] = {};
  TChoice saved_;
};

// The text of the vendors filter ("No": "(Suspended <> true)").
std::string VendorsFilterText(std::optional<std::int32_t> vendorTypeID, std::optional<std::int32_t> currencyID,
                              TSuspendedChoice suspended);

class TfrmVendorsFilter : public TListFilter {
public:
  TfrmVendorsFilter();
  void SetChoice(std::optional<std::int32_t> vendorTypeID, std::optional<std::int32_t> currencyID,
                 TSuspendedChoice suspended) {
    TListFilter::SetChoice({vendorTypeID, currencyID}, suspended);
  }
  QComboBox* cboVendorType() const { return Box(0); }
  QComboBox* cboCurrency() const { return Box(1); }
};

}  // namespace qv7

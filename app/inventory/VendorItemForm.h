// A vendor item: one of our items as one vendor sells it (the vendor's
// number, description and cost per vendor unit, our units per vendor unit,
// a preference). The record's rules apart from the windows (the identifier
// from ItemCtl, the calculated "Our Item Cost", the delete check), and the
// entry dialog frmVendorItem_N: created for each New, Edit and Copy,
// modeless, freed when closed. GUI thread only for the dialog; the routines
// on any thread that owns the database's session.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/ledger/RecordDialog.h"

class QLineEdit;

namespace kestro {
class TKESTRODatabase;
}
namespace plat {
class TDataSet;
class TDBEdit;
}  // namespace plat

namespace qv7 {

// Takes the next VItemID from ItemCtl (0 there counts as 1), each try
// holding the table exclusively, up to Tries times; nullopt when every try
// failed (another workstation holding it): nothing was taken.
std::optional<std::int32_t> TakeVItemID(const kestro::TKESTRODatabase& database, int tries = 150);

// Why the vendor item must stay ("Purchase Order(s) exist for this item"
// while a purchase order line names it); empty when it may go.
std::string VendorItemInUse(const kestro::TKESTRODatabase& database, std::int32_t vItemID);

// Gives a VendItem table the lookups VendorName, ItemNo and ItemDescription
// (the lookup module's tables, opened) and the calculated money field Cost,
// "Our Item Cost", from the vendor's currency rate.
void AddVendorItemFields(plat::TDataSet& vendorItems);

class TfrmVendorItem : public TRecordDialog {
public:
  explicit TfrmVendorItem(TfrmQV7& main);

  // The item and vendor number boxes: the picker on a typed character (0: a
  // click), OK setting the row's item or vendor.
  void editItemNoPick(char firstKey = 0);
  void editVendorNoPick(char firstKey = 0);
  // "+" and "-" in the preference box (and its up and down buttons): one up
  // to 99 or down to 1; a box text that is no number counts as 2 for "+"
  // and 4 for "-".
  void StepPreference(int step);
  // "+" and "-" in the cost date box: a day later or earlier (an empty date
  // first becomes today).
  void StepCostDate(int days);
  // The calendar on the cost date (also Ctrl+Enter and a double click in
  // its box); OK stores the chosen date.
  void btnCostDateClick();
  // The item button (after the right "Items") and the vendor button (after
  // "Vendors"): the list unfiltered on the row's item or vendor.
  void btnItemClick();
  void btnVendorClick();
  // Fills a new row from a vendor item (the list's Copy).
  void CopyFrom(const plat::TDataSet& source);
  QLineEdit* editItemNo() const { return editItemNo_; }
  QLineEdit* editVendorNo() const { return editVendorNo_; }
  plat::TDBEdit* Edit(const char* field) const;

protected:
  void CheckBeforePost() override;
  void DuplicateKey() override;
  void DataChanged() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void ShowNumbers();
  QLineEdit *editItemNo_ = nullptr, *editVendorNo_ = nullptr;
};

}  // namespace qv7

// The ship-to dialog frmShipto and the customer contact dialog frmCContact,
// both opened from the customer dialog's pages. A new ship-to takes the
// highest ShiptoID plus one when stored; a contact takes the engine's
// auto-increment value. On OK every open customer dialog of the same
// customer goes to the stored row. Modeless, created for each New or Edit,
// freed when closed. GUI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "app/ledger/RecordDialog.h"
#include "app/payables/VContactForm.h"
#include "platform/data/Variant.h"

namespace plat {
class TDBEdit;
}

namespace qv7 {

extern const TContactKind kCustomerContacts;

class TfrmCContact : public TContactDialog {
public:
  explicit TfrmCContact(TfrmQV7& main) : TContactDialog(main, kCustomerContacts) {}
};

class TfrmShipto : public TRecordDialog {
public:
  explicit TfrmShipto(TfrmQV7& main);

  // Set by the opener: the customer's name (for the caption) and the
  // customer of a new ship-to.
  std::string OwnerCustomerName;
  std::int32_t OwnerCustomerID = 0;

  bool EditShipto(std::int32_t shiptoID) { return EditRecord(plat::Variant(shiptoID)); }
  plat::TDBEdit* Edit(const char* field) const;

protected:
  void CheckBeforePost() override;
  // Two workstations storing at once may take the same identifier: the
  // engine's own error reaches the user.
  void DuplicateKey() override {}
  void DataChanged() override;
  void showEvent(QShowEvent* event) override;
};

}  // namespace qv7

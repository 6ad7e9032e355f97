// The vendor type dialog frmVendorType: one type's name, unique ignoring
// case; a new type takes the highest identifier plus one when stored.
// Modeless, created for each New or Edit, freed when closed. GUI thread only.
#pragma once

#include "app/ledger/RecordDialog.h"

namespace plat {
class TDBEdit;
}

namespace qv7 {

class TfrmVendorType : public TRecordDialog {
public:
  explicit TfrmVendorType(TfrmQV7& main);
  plat::TDBEdit* editTypeName() const { return editName_; }

protected:
  void CheckBeforePost() override;
  void DuplicateKey() override;
  void DataChanged() override;
  void showEvent(QShowEvent* event) override;

private:
  plat::TDBEdit* editName_ = nullptr;
};

}  // namespace qv7

// The item type dialog frmItemType and the warehouse dialog frmWarehouse:
// one row's name, unique ignoring case, and its own fields (a type's
// stocking and costing method, a warehouse's address); a new row takes the
// highest identifier plus one when stored. Modeless, created for each New or
// Edit, freed when closed. GUI thread only.
#pragma once

#include "app/ledger/RecordDialog.h"

namespace plat {
class TDBCheckBox;
class TDBEdit;
class TDBRadioGroup;
}  // namespace plat

namespace qv7 {

class TfrmItemType : public TRecordDialog {
public:
  explicit TfrmItemType(TfrmQV7& main);
  plat::TDBEdit* editTypeName() const { return editName_; }
  plat::TDBCheckBox* chkInventory() const { return chkInventory_; }
  plat::TDBRadioGroup* rgCostingMethod() const { return rgCostingMethod_; }

protected:
  void CheckBeforePost() override;
  void DuplicateKey() override;
  void DataChanged() override;
  void showEvent(QShowEvent* event) override;

private:
  plat::TDBEdit* editName_ = nullptr;
  plat::TDBCheckBox* chkInventory_ = nullptr;
  plat::TDBRadioGroup* rgCostingMethod_ = nullptr;
};

class TfrmWarehouse : public TRecordDialog {
public:
  explicit TfrmWarehouse(TfrmQV7& main);
  plat::TDBEdit* editWarehouseName() const { return editName_; }

protected:
  void CheckBeforePost() override;
  void DuplicateKey() override;
  void DataChanged() override;
  void showEvent(QShowEvent* event) override;

private:
  plat::TDBEdit* editName_ = nullptr;
};

}  // namespace qv7

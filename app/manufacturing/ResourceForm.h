// The resource dialog frmResource: a resource's name, unique ignoring case,
// and its cost per hour; a new resource takes the highest ResourceID plus
// one when stored. Modeless, created for each New or Edit, freed when
// closed. GUI thread only.
#pragma once

#include "app/ledger/RecordDialog.h"

namespace plat {
class TDBEdit;
}

namespace qv7 {

class TfrmResource : public TRecordDialog {
public:
  explicit TfrmResource(TfrmQV7& main);
  plat::TDBEdit* editResourceName() const { return editName_; }

protected:
  void CheckBeforePost() override;
  void DuplicateKey() override;
  void DataChanged() override;
  void showEvent(QShowEvent* event) override;

private:
  plat::TDBEdit* editName_ = nullptr;
};

}  // namespace qv7

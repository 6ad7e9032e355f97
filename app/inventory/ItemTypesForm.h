// The item types list frmItemTypes: every type in name order with New, Edit
// and Delete through the type dialog (a type some item still has is kept)
// and the list's report. One per open company, hidden when closed. GUI
// thread only.
#pragma once

#include "app/ledger/MasterList.h"

namespace qv7 {

class TfrmItemTypes : public TMasterList {
public:
  explicit TfrmItemTypes(TfrmQV7& main);
  void mnuPrintClick() override;
  void tblItemTypeBeforeDelete();

protected:
  TRecordDialog* NewDialog() override;
  void BeforeDelete() override { tblItemTypeBeforeDelete(); }
};

}  // namespace qv7

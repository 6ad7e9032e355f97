// The vendor types list frmVendorTypes: every type in name order with New,
// Edit and Delete through the type dialog (a type some vendor still has is
// kept) and the list's report. One per open company, hidden when closed.
// GUI thread only.
#pragma once

#include "app/ledger/MasterList.h"

namespace qv7 {

class TfrmVendorTypes : public TMasterList {
public:
  explicit TfrmVendorTypes(TfrmQV7& main);
  void mnuPrintClick() override;
  void tblVendTypeBeforeDelete();

protected:
  TRecordDialog* NewDialog() override;
  void BeforeDelete() override { tblVendTypeBeforeDelete(); }
};

}  // namespace qv7

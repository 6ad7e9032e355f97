// The resources list frmResources ("Resources: labour and equipment"):
// every resource in name order with its cost per hour, New, Edit and Delete
// through the resource dialog (a resource an item's resource list names is
// kept) and the printed list. One per open company, hidden when closed. GUI
// thread only.
#pragma once

#include "app/ledger/MasterList.h"

namespace qv7 {

class TfrmResources : public TMasterList {
public:
  explicit TfrmResources(TfrmQV7& main);
  void mnuPrintClick() override;
  void tblResourceBeforeDelete();

protected:
  TRecordDialog* NewDialog() override;
  void BeforeDelete() override { tblResourceBeforeDelete(); }
};

}  // namespace qv7

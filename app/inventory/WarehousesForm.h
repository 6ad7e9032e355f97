// The warehouses list frmWarehouses: every warehouse in name order with New,
// Edit and Delete through the warehouse dialog and the list's report. A
// warehouse named by history, a receipt or an adjustment is kept; any other
// goes together with its stock rows. One per open company, hidden when
// closed. GUI thread only.
#pragma once

#include <memory>

#include "app/ledger/MasterList.h"

namespace qv7 {

class TWarehouseChecks;

class TfrmWarehouses : public TMasterList {
public:
  explicit TfrmWarehouses(TfrmQV7& main);
  ~TfrmWarehouses() override;
  void mnuPrintClick() override;
  // The confirmation and the refusals; the delete itself is DeleteWarehouse.
  void tblWarehseBeforeDelete();
  void mnuDeleteClick() override;

protected:
  TRecordDialog* NewDialog() override;
  void BeforeDelete() override { tblWarehseBeforeDelete(); }

private:
  std::unique_ptr<TWarehouseChecks> checks_;
};

}  // namespace qv7

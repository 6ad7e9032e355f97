// The taxes list frmTaxes: the tax codes in name order, New and Edit
// through the tax dialog, Delete after the tax's delete rule, the taxes
// report. One per open company, kept. GUI thread only.
#pragma once

#include <memory>

#include "app/receivables/MasterSupport.h"

namespace qv7 {

class TfrmTaxes : public TMasterKindList {
public:
  explicit TfrmTaxes(TfrmQV7& main);
  ~TfrmTaxes() override;

  // The question, then the refusal while a customer or an AR invoice names
  // the tax.
  void tblTaxBeforeDelete();

protected:
  TMasterDialog* MakeDialog() override;
  std::unique_ptr<plat::TReport> MakeReport() override;
  void BeforeDelete() override { tblTaxBeforeDelete(); }
};

}  // namespace qv7

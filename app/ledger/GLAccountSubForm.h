// The subaccount dialog frmGLAccountSub: one subaccount of the level whose
// table the opener names ("GLAcSub2"), as the account dialog keeps an
// account. GUI thread only.
#pragma once

#include <string>

#include "app/ledger/GLAccountForm.h"

namespace qv7 {

class TfrmGLAccountSub : public TChartEntryDialog {
public:
  // TableName: "GLAcSub" + level.
  TfrmGLAccountSub(TfrmQV7& main, const std::string& tableName);
};

}  // namespace qv7

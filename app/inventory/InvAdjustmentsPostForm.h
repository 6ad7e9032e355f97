// The adjustment posting dialog frmInvAdjustmentsPost: counts the unposted
// adjustments when it is made ("3 adjustment(s) to be posted") and posts
// them with OK through PostAdjustments, a progress bar stepping per
// adjustment (PostingDialog.h), refusing while an adjustment entry window
// is open. The adjustment list and the physical count show it. GUI thread
// only.
#pragma once

#include <cstdint>
#include <vector>

#include "app/ledger/PostingDialog.h"

namespace qv7 {

class TfrmQV7;

class TfrmInvAdjustmentsPost : public TPostingDialog {
public:
  explicit TfrmInvAdjustmentsPost(TfrmQV7& main, QWidget* parent = nullptr);

  int RecordCount() const { return static_cast<int>(adjustments_.size()); }
  void btnOKClick() override;

private:
  TfrmInvAdjustmentsPost(TfrmQV7& main, QWidget* parent, std::vector<std::int32_t> adjustments);
  TfrmQV7& main_;
  std::vector<std::int32_t> adjustments_;
};

// Shows the posting dialog centred over Owner when adjustments wait (with
// none it does nothing). True when it closed with OK: the caller refreshes.
bool ShowInvAdjustmentsPost(TfrmQV7& main, QWidget* owner);

}  // namespace qv7

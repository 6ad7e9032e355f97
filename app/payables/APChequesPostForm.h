// The AP cheque posting dialog frmAPChequesPost ("Post AP Cheques"): counts
// the printed, unposted cheques when it is made ("3 printed cheque(s) to be
// posted") and posts them with OK through PostAPCheques, a progress bar
// stepping per cheque. Its result is OK once the run has taken its locks
// (an error after that still closes it with OK, so that its opener offers
// the voucher posting and refreshes), Cancel before. Modal, made for one
// use. GUI thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "app/ledger/PostingDialog.h"

namespace qv7 {

class TfrmQV7;

class TfrmAPChequesPost : public TPostingDialog {
public:
  explicit TfrmAPChequesPost(TfrmQV7& main, QWidget* parent = nullptr);

  int ChequesToPost() const { return static_cast<int>(ids_.size()); }
  // Posts; shows an error (then closes with the result it had).
  void btnOKClick() override;

private:
  TfrmAPChequesPost(TfrmQV7& main, QWidget* parent, std::vector<std::int32_t> ids);

  TfrmQV7& main_;
  std::vector<std::int32_t> ids_;
};

// The cheque list's Post and its closing: the posting dialog over Owner
// (only when cheques wait, when ShowEmpty is false) and on OK the offer of
// the voucher posting. True when the posting closed with OK.
bool PostAPChequesAndOffer(TfrmQV7& main, QWidget* owner, bool showEmpty);

}  // namespace qv7

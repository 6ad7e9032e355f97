// The AR payment posting dialog frmARPaymentsPost ("Post AR Payments"):
// counts the unposted payments when it is made ("3 payment(s) to be
// posted") and posts them with OK through PostARPayments, a progress bar
// stepping per payment. Its result is OK once the run has taken its locks
// (an error after that still closes it with OK, so its opener offers the
// voucher posting and refreshes), Cancel before. Modal, made for one use.
// GUI thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "app/ledger/PostingDialog.h"

namespace qv7 {

class TfrmQV7;

class TfrmARPaymentsPost : public TPostingDialog {
public:
  explicit TfrmARPaymentsPost(TfrmQV7& main, QWidget* parent = nullptr);

  // Posts; shows an error (then closes with the result it had).
  void btnOKClick() override;

private:
  TfrmARPaymentsPost(TfrmQV7& main, QWidget* parent, std::vector<std::int32_t> ids);

  TfrmQV7& main_;
  std::vector<std::int32_t> ids_;
};

// The list's Post and its closing: the posting dialog centred over Owner
// (shown only when payments wait, when ShowEmpty is false), and on OK the
// offer of the voucher posting (which checks the right "JVs"). True when
// the posting closed with OK.
bool PostARPaymentsAndOffer(TfrmQV7& main, QWidget* owner, bool showEmpty);

}  // namespace qv7

// The voucher posting dialog frmJVsPost: counts the unposted vouchers when
// it is made ("3 JV(s) to be posted") and posts them with OK through
// PostJVs, a progress bar stepping per voucher. Its result is OK once the
// run has taken its locks (an error after that still closes it with OK, so
// its opener refreshes), Cancel before. Modal, made for one use. Also the
// offer of the posting that the payables and receivables lists make after
// their own postings. GUI thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "app/ledger/PostingDialog.h"

namespace qv7 {

class TfrmQV7;

class TfrmJVsPost : public TPostingDialog {
public:
  explicit TfrmJVsPost(TfrmQV7& main, QWidget* parent = nullptr);

  // The vouchers counted when the dialog was made.
  int RecordCount() const { return static_cast<int>(jvids_.size()); }
  // Posts; shows an error (then closes with the result it had).
  void btnOKClick();

private:
  TfrmQV7& main_;
  std::vector<std::int32_t> jvids_;
};

// Shows the posting dialog centred over Owner when vouchers wait (with none
// it does nothing). True when it closed with OK: the caller refreshes.
bool ShowJVsPost(TfrmQV7& main, QWidget* owner);

// The offer after another posting closed with OK: checks the user's right
// "JVs" first (refused: the refusal shown, nothing offered), then
// ShowJVsPost. True when the voucher posting closed with OK.
bool OfferJVsPost(TfrmQV7& main, QWidget* owner);

}  // namespace qv7

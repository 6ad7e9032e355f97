// The AR invoice posting dialog frmARInvoicesPost ("Post AR Invoices"):
// counts the printed, unposted invoices when it is made ("3 printed
// invoice(s) to be posted") and posts them with OK through PostARInvoices,
// a progress bar stepping per invoice. Its result is OK once the run has
// taken its locks (an error after that still closes it with OK, so its
// opener offers the voucher posting and refreshes), Cancel before. Modal,
// made for one use. GUI thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "app/ledger/PostingDialog.h"

namespace qv7 {

class TfrmQV7;

class TfrmARInvoicesPost : public TPostingDialog {
public:
  explicit TfrmARInvoicesPost(TfrmQV7& main, QWidget* parent = nullptr);

  // Posts; shows an error (then closes with the result it had).
  void btnOKClick() override;

private:
  TfrmARInvoicesPost(TfrmQV7& main, QWidget* parent, std::vector<std::int32_t> ids);

  TfrmQV7& main_;
  std::vector<std::int32_t> ids_;
};

// The list's Post and its closing: the posting dialog centred over Owner
// (shown only when invoices wait, when ShowEmpty is false), and on OK the
// offer of the voucher posting. True when the posting closed with OK.
bool PostARInvoicesAndOffer(TfrmQV7& main, QWidget* owner, bool showEmpty);

}  // namespace qv7

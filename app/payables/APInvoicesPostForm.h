// The AP invoice posting dialog frmAPInvoicesPost ("Post AP Invoices"):
// counts the unposted invoices when it is made ("3 invoice(s) to be
// posted") and posts them with OK through PostAPInvoices, a progress bar
// stepping per invoice. Its result is OK once the run has taken its locks
// and checked its invoices (an error after that still closes it with OK, so
// its opener offers the voucher posting and refreshes), Cancel before.
// Modal, made for one use. GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/ledger/PostingDialog.h"

namespace qv7 {

class TfrmQV7;

class TfrmAPInvoicesPost : public TPostingDialog {
public:
  explicit TfrmAPInvoicesPost(TfrmQV7& main, QWidget* parent = nullptr);

  int InvoicesToPost() const { return static_cast<int>(ids_.size()); }
  // Posts; shows an error (then closes with the result it had).
  void btnOKClick() override;

private:
  TfrmAPInvoicesPost(TfrmQV7& main, QWidget* parent, std::vector<std::int32_t> ids);

  TfrmQV7& main_;
  std::vector<std::int32_t> ids_;
};

// The list's Post and its closing: the posting dialog centred over Owner
// (shown only when invoices wait, when ShowEmpty is false), and on OK the
// offer of the voucher posting. True when the posting closed with OK.
bool PostAPInvoicesAndOffer(TfrmQV7& main, QWidget* owner, bool showEmpty);

}  // namespace qv7

/*
 * Connects the payment posting run to its dialog: the unposted payments are read once, when the
 * dialog is made, and OK posts that same list, not payments entered since.
 */
#include "app/receivables/ARPaymentsPostForm.h"

#include "app/receivables/ARPaymentsPost.h"
#include "app/receivables/ARPmtRecord.h"
#include "app/shell/main/QV7Form.h"

namespace qv7 {

TfrmARPaymentsPost::TfrmARPaymentsPost(TfrmQV7& main, QWidget* parent)
    : TfrmARPaymentsPost(main, parent, UnpostedARPayments(main.Database())) {}

// The base class is initialised before the members, so ids is counted before its contents move
// into ids_.
TfrmARPaymentsPost::TfrmARPaymentsPost(TfrmQV7& main, QWidget* parent, std::vector<std::int32_t> ids)
    : TPostingDialog(parent, "frmARPaymentsPost", "Post AR Payments", static_cast<int>(ids.size()),
                     " payment(s) to be posted"),
      main_(main),
      ids_(std::move(ids)) {}

void TfrmARPaymentsPost::btnOKClick() {
  done(RunPosting(DocumentCount(), "frmARPayment", kARPaymentCaption,
                  [this](const TPostingProgress& progress) { PostARPayments(main_.Database(), ids_, progress); }));
}

bool PostARPaymentsAndOffer(TfrmQV7& main, QWidget* owner, bool showEmpty) {
  return PostAndOfferJVs(main, owner, showEmpty, [&] { return std::make_unique<TfrmARPaymentsPost>(main, owner); });
}

}  // namespace qv7

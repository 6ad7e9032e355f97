/*
 * Reads the IDs of the printed but unposted invoices once, when the dialog is made, and hands that
 * same list to the posting run on OK. The free function at the end opens the dialog and goes on to
 * the voucher offer.
 */
#include "app/receivables/ARInvoicesPostForm.h"

#include "app/receivables/ARInvoiceForm.h"
#include "app/receivables/ARInvoicesPost.h"
#include "app/shell/main/QV7Form.h"
#include "platform/data/DateTime.h"

namespace qv7 {

TfrmARInvoicesPost::TfrmARInvoicesPost(TfrmQV7& main, QWidget* parent)
    : TfrmARInvoicesPost(main, parent, PrintedUnpostedARInvoices(main.Database())) {}

// The count is taken from ids while the base is initialised, which C++ does before ids_ takes the
// vector over by move.
TfrmARInvoicesPost::TfrmARInvoicesPost(TfrmQV7& main, QWidget* parent, std::vector<std::int32_t> ids)
    : TPostingDialog(parent, "frmARInvoicesPost", "Post AR Invoices", static_cast<int>(ids.size()),
                     " printed invoice(s) to be posted"),
      main_(main),
      ids_(std::move(ids)) {}

void TfrmARInvoicesPost::btnOKClick() {
  done(RunPosting(DocumentCount(), "frmARInvoice", kARInvoiceCaption, [this](const TPostingProgress& progress) {
    PostARInvoices(main_.Database(), ids_, plat::Today(), progress);
  }));
}

bool PostARInvoicesAndOffer(TfrmQV7& main, QWidget* owner, bool showEmpty) {
  return PostAndOfferJVs(main, owner, showEmpty, [&] { return std::make_unique<TfrmARInvoicesPost>(main, owner); });
}

}  // namespace qv7

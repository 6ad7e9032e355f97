/*
 * Runs the posting of unposted AP invoices behind a dialog. The public constructor reads the
 * waiting IDs, the private one shows their count, and OK hands that same list to the posting
 * routine, so invoices entered after the dialog was made are not included.
 */
#include "app/payables/APInvoicesPostForm.h"

#include "app/ledger/JVsPostForm.h"
#include "app/ledger/PickerSupport.h"
#include "app/payables/APInvRecord.h"
#include "app/payables/APInvoicesPost.h"
#include "app/shell/main/QV7Form.h"
#include "platform/data/DateTime.h"

namespace qv7 {

TfrmAPInvoicesPost::TfrmAPInvoicesPost(TfrmQV7& main, QWidget* parent)
    : TfrmAPInvoicesPost(main, parent, UnpostedAPInvoices(main.Database())) {}

// The base class is built before ids_, so the count is read before the list is moved away.
TfrmAPInvoicesPost::TfrmAPInvoicesPost(TfrmQV7& main, QWidget* parent, std::vector<std::int32_t> ids)
    : TPostingDialog(parent, "frmAPInvoicesPost", "Post AP Invoices", static_cast<int>(ids.size()),
                     " invoice(s) to be posted"),
      main_(main),
      ids_(std::move(ids)) {}

void TfrmAPInvoicesPost::btnOKClick() {
  done(RunPosting(InvoicesToPost(), "frmAPInvoice", kAPInvoiceCaption, [this](const TPostingProgress& progress) {
    PostAPInvoices(main_.Database(), ids_, plat::Today(), progress);
  }));
}

bool PostAPInvoicesAndOffer(TfrmQV7& main, QWidget* owner, bool showEmpty) {
  return PostAndOfferJVs(main, owner, showEmpty, [&] { return std::make_unique<TfrmAPInvoicesPost>(main, owner); });
}

}  // namespace qv7

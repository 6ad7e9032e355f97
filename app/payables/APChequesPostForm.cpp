/*
 * Connects the posting routine to its dialog: the IDs are collected once at construction, shown as
 * a count, and the same list is posted on OK.
 */
#include "app/payables/APChequesPostForm.h"

#include "app/payables/APChequeRecord.h"
#include "app/payables/APChequesPost.h"
#include "app/payables/APInvoicesPostForm.h"
#include "app/shell/main/QV7Form.h"

namespace qv7 {

// Delegates because the base class needs the count before ids_ exists.
TfrmAPChequesPost::TfrmAPChequesPost(TfrmQV7& main, QWidget* parent)
    : TfrmAPChequesPost(main, parent, PrintedUnpostedCheques(main.Database())) {}

// The base is initialised before the members, so ids.size() is read before the list is moved into
// ids_.
TfrmAPChequesPost::TfrmAPChequesPost(TfrmQV7& main, QWidget* parent, std::vector<std::int32_t> ids)
    : TPostingDialog(parent, "frmAPChequesPost", "Post AP Cheques", static_cast<int>(ids.size()),
                     " printed cheque(s) to be posted"),
      main_(main),
      ids_(std::move(ids)) {}

// The value RunPosting returns becomes the dialog's result.
void TfrmAPChequesPost::btnOKClick() {
  done(RunPosting(ChequesToPost(), "frmAPCheque", kAPChequeCaption, [this](const TPostingProgress& progress) {
    PostAPCheques(main_.Database(), ids_, progress);
  }));
}

bool PostAPChequesAndOffer(TfrmQV7& main, QWidget* owner, bool showEmpty) {
  return PostAndOfferJVs(main, owner, showEmpty, [&] { return std::make_unique<TfrmAPChequesPost>(main, owner); });
}

}  // namespace qv7

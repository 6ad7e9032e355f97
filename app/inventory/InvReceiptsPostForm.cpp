/*
 * Takes the list of unposted receipts once, when the dialog is built, and both the count shown and
 * the posting run use that list. OK hands it to the run's posting function, then tells of skipped
 * receipts before closing. The show functions skip an empty list.
 */
#include "app/inventory/InvReceiptsPostForm.h"

#include "app/inventory/ReceiptPosting.h"
#include "app/shell/main/QV7Form.h"
#include "platform/ui/Messages.h"

namespace qv7 {

TfrmInvReceiptsPost::TfrmInvReceiptsPost(TfrmQV7& main, QWidget* parent)
    : TfrmInvReceiptsPost(main, parent,
                          {"frmInvReceiptsPost", "Post Inventory Receipts", "frmInvReceipt", "Inventory Receipt",
                           &PostReceipts},
                          UnpostedReceipts(main.Database())) {}

// The base is initialised first, so the size is read before the vector is moved away. run_ copies
// pointers only: its strings must outlive the dialog.
TfrmInvReceiptsPost::TfrmInvReceiptsPost(TfrmQV7& main, QWidget* parent, const TReceiptRun& run,
                                         std::vector<std::int32_t> receipts)
    : TPostingDialog(parent, run.Name, run.Caption, static_cast<int>(receipts.size()), " receipt(s) to be posted"),
      main_(main),
      run_(run),
      receipts_(std::move(receipts)) {}

void TfrmInvReceiptsPost::btnOKClick() {
  TReceiptPostingResult posted;
  auto tellSkipped = [&posted] {
    if (posted.Skipped > 0)
      plat::MessageBox(kReceiptsSkippedMessage, plat::ApplicationTitle(), plat::mtInformation, plat::mbOK);
    // Cleared so that a second call, after the error path, stays silent.
    posted.Skipped = 0;
  };
  const int result =
      RunPosting(RecordCount(), run_.EntryWindow, run_.EntryCaption, [&](const TPostingProgress& progress) {
        // Receipts skipped before an error are told before it.
        try {
          // Counts arrive through posted because a return value is lost on a throw.
          run_.Post(main_.Database(), receipts_, progress, &posted);
        } catch (...) {
          tellSkipped();
          throw;
        }
      });
  tellSkipped();
  done(result);
}

bool ShowInvReceiptsPost(TfrmQV7& main, QWidget* owner) {
  TfrmInvReceiptsPost dialog(main, owner);
  return ShowReceiptsPost(dialog, owner);
}

bool ShowReceiptsPost(TfrmInvReceiptsPost& dialog, QWidget* owner) {
  return dialog.RecordCount() > 0 && ShowPostingDialog(dialog, owner);
}

}  // namespace qv7

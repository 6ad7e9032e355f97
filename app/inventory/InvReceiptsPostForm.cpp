#include "app/inventory/InvReceiptsPostForm.h"

#include "app/inventory/ReceiptPosting.h"
#include "app/shell/main/QV7Form.h"
#include "platform/ui/Messages.h"

namespace qv7 {

TfrmInvReceiptsPost::TfrmInvReceiptsPost(TfrmQV7& main, QWidget* parent)
    : TfrmInvReceiptsPost(main, parent, UnpostedReceipts(main.Database())) {}

TfrmInvReceiptsPost::TfrmInvReceiptsPost(TfrmQV7& main, QWidget* parent, std::vector<std::int32_t> receipts)
    : TPostingDialog(parent, "frmInvReceiptsPost", "Post Inventory Receipts", static_cast<int>(receipts.size()),
                     " receipt(s) to be posted"),
      main_(main),
      receipts_(std::move(receipts)) {}

void TfrmInvReceiptsPost::btnOKClick() {
  TReceiptPostingResult posted;
  auto tellSkipped = [&posted] {
    if (posted.Skipped > 0)
      plat::MessageBox(kReceiptsSkippedMessage, plat::ApplicationTitle(), plat::mtInformation, plat::mbOK);
    posted.Skipped = 0;
  };
  const int result =
      RunPosting(RecordCount(), "frmInvReceipt", "Inventory Receipt", [&](const TPostingProgress& progress) {
        // Receipts skipped before an error are told before it.
        try {
          PostReceipts(main_.Database(), receipts_, progress, &posted);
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
  return dialog.RecordCount() > 0 && ShowPostingDialog(dialog, owner);
}

}  // namespace qv7

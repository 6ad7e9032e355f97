/*
 * Ties the unposted voucher ids, read once in the constructor, to the shared posting run, so the
 * count shown and the set handed to PostJVs are the same.
 */
#include "app/ledger/JVsPostForm.h"

#include "app/ledger/JVPosting.h"
#include "app/ledger/PickerSupport.h"
#include "app/shell/main/QV7Form.h"

namespace qv7 {

TfrmJVsPost::TfrmJVsPost(TfrmQV7& main, QWidget* parent)
    : TPostingDialog(parent, "frmJVsPost", "Post Journal Vouchers"), main_(main) {
  jvids_ = UnpostedJVs(main_.Database());
  ShowCount(RecordCount(), " JV(s) to be posted", [this] { btnOKClick(); });
}

void TfrmJVsPost::btnOKClick() {
  RunPosting(RecordCount(), [this](const TPostingProgress& progress) {
    RefuseWhileWindowOpen("frmJV", "Journal Voucher");
    PostJVs(main_.Database(), jvids_, progress);
  });
}

bool ShowJVsPost(TfrmQV7& main, QWidget* owner) {
  TfrmJVsPost dialog(main, owner);
  // The count is known before anything is shown; with none waiting the caller gets false, the same
  // answer as after a cancel.
  if (dialog.RecordCount() == 0)
    return false;
  if (owner)
    CentreOn(&dialog, owner);
  return dialog.exec() == QDialog::Accepted;
}

bool OfferJVsPost(TfrmQV7& main, QWidget* owner) {
  if (!main.CheckAccess("JVs", ""))
    return false;
  return ShowJVsPost(main, owner);
}

}  // namespace qv7

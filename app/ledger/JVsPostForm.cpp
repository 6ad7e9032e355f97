#include "app/ledger/JVsPostForm.h"

#include "app/ledger/JVPosting.h"
#include "app/ledger/PickerSupport.h"
#include "app/shell/main/QV7Form.h"

namespace qv7 {

TfrmJVsPost::TfrmJVsPost(TfrmQV7& main, QWidget* parent) : TfrmJVsPost(main, parent, UnpostedJVs(main.Database())) {}

TfrmJVsPost::TfrmJVsPost(TfrmQV7& main, QWidget* parent, std::vector<std::int32_t> jvids)
    : TPostingDialog(parent, "frmJVsPost", "Post Journal Vouchers", static_cast<int>(jvids.size()),
                     " JV(s) to be posted"),
      main_(main),
      jvids_(std::move(jvids)) {}

void TfrmJVsPost::btnOKClick() {
  done(RunPosting(RecordCount(), "frmJV", "Journal Voucher",
                  [this](const TPostingProgress& progress) { PostJVs(main_.Database(), jvids_, progress); }));
}

bool ShowJVsPost(TfrmQV7& main, QWidget* owner) {
  TfrmJVsPost dialog(main, owner);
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

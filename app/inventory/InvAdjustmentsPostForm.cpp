/*
 * Reads the list of unposted inventory adjustments once, when the dialog is built, and posts that
 * same list on OK, reporting progress as it goes. An empty list keeps the dialog from being shown.
 */
#include "app/inventory/InvAdjustmentsPostForm.h"

#include "app/inventory/AdjustmentPosting.h"
#include "app/shell/main/QV7Form.h"

namespace qv7 {

TfrmInvAdjustmentsPost::TfrmInvAdjustmentsPost(TfrmQV7& main, QWidget* parent)
    : TfrmInvAdjustmentsPost(main, parent, UnpostedAdjustments(main.Database())) {}

// The base is initialised before the members, so the count is read from the list before it is
// moved from.
TfrmInvAdjustmentsPost::TfrmInvAdjustmentsPost(TfrmQV7& main, QWidget* parent,
                                               std::vector<std::int32_t> adjustments)
    : TPostingDialog(parent, "frmInvAdjustmentsPost", "Post Inventory Adjustments",
                     static_cast<int>(adjustments.size()), " adjustment(s) to be posted"),
      main_(main),
      adjustments_(std::move(adjustments)) {}

void TfrmInvAdjustmentsPost::btnOKClick() {
  done(RunPosting(RecordCount(), "frmInvAdjustment", "Inventory Adjustment",
                  [&](const TPostingProgress& progress) { PostAdjustments(main_.Database(), adjustments_, progress); }));
}

bool ShowInvAdjustmentsPost(TfrmQV7& main, QWidget* owner) {
  TfrmInvAdjustmentsPost dialog(main, owner);
  return dialog.RecordCount() > 0 && ShowPostingDialog(dialog, owner);
}

}  // namespace qv7

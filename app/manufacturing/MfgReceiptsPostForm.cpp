/*
 * Posts manufacturing receipts through the inventory receipts' posting dialog, supplying its
 * captions, PostMfgReceipts and the number of unposted receipts; a new dialog for each call takes
 * that number afresh.
 */
#include "app/manufacturing/MfgReceiptsPostForm.h"

#include "app/manufacturing/MfgReceiptPosting.h"
#include "app/shell/main/QV7Form.h"

namespace qv7 {

TfrmMfgReceiptsPost::TfrmMfgReceiptsPost(TfrmQV7& main, QWidget* parent)
    : TfrmInvReceiptsPost(main, parent,
                          {"frmMfgReceiptsPost", "Post Manufacturing Receipts", "frmMfgReceipt",
                           "Manufacturing Receipt", &PostMfgReceipts},
                          UnpostedMfgReceipts(main.Database())) {}

bool ShowMfgReceiptsPost(TfrmQV7& main, QWidget* owner) {
  TfrmMfgReceiptsPost dialog(main, owner);
  return ShowReceiptsPost(dialog, owner);
}

}  // namespace qv7

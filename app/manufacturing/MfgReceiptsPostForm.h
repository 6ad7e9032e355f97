// The manufacturing receipt posting dialog frmMfgReceiptsPost ("Post
// Manufacturing Receipts"): the inventory receipts' posting dialog over
// PostMfgReceipts, counting the unposted receipts exactly when it is made
// and refusing while a receipt entry window ("Manufacturing Receipt") is
// open. GUI thread only.
#pragma once

#include "app/inventory/InvReceiptsPostForm.h"

namespace qv7 {

class TfrmMfgReceiptsPost : public TfrmInvReceiptsPost {
public:
  explicit TfrmMfgReceiptsPost(TfrmQV7& main, QWidget* parent = nullptr);
};

// Shows the dialog centred over Owner when receipts wait; true after OK.
bool ShowMfgReceiptsPost(TfrmQV7& main, QWidget* owner);

}  // namespace qv7

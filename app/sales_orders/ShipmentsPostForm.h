// The shipment posting dialog frmShipmentsPost ("Post Shipments"): counts
// the unposted shipments when it is made ("3 shipment(s) to be posted") and
// posts them all with OK through PostShipments, a progress bar stepping per
// shipment (PostingDialog.h), refusing while a shipment window is open;
// when shipments were skipped because their orders were being edited, it
// says so once. GUI thread only.
#pragma once

#include "app/ledger/PostingDialog.h"

namespace qv7 {

class TfrmQV7;

class TfrmShipmentsPost : public TPostingDialog {
public:
  explicit TfrmShipmentsPost(TfrmQV7& main, QWidget* parent = nullptr);
  void btnOKClick() override;

private:
  TfrmQV7& main_;
};

// Shows the posting dialog centred over Owner when shipments wait (with
// none it does nothing). True when it closed with OK: the caller refreshes.
bool ShowShipmentsPost(TfrmQV7& main, QWidget* owner);

}  // namespace qv7

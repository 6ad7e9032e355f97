// The receipt posting dialog frmInvReceiptsPost: counts the unposted
// receipts when it is made ("3 receipt(s) to be posted") and posts them
// with OK through PostReceipts, a progress bar stepping per receipt
// (PostingDialog.h), refusing while a receipt entry window is open; when
// receipts were skipped because their orders were being edited, it says
// so. GUI thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "app/inventory/ReceiptPosting.h"
#include "app/ledger/PostingDialog.h"

namespace qv7 {

class TfrmQV7;

class TfrmInvReceiptsPost : public TPostingDialog {
public:
  explicit TfrmInvReceiptsPost(TfrmQV7& main, QWidget* parent = nullptr);

  int RecordCount() const { return static_cast<int>(receipts_.size()); }
  void btnOKClick() override;

protected:
  // What a kind of receipt posts with: the dialog's name and caption, the
  // entry window that must be closed, and the run (PostReceipts' shape).
  struct TReceiptRun {
    const char* Name;
    const char* Caption;
    const char* EntryWindow;
    const char* EntryCaption;
    TReceiptPostingResult (*Post)(kestro::TKESTRODatabase&, const std::vector<std::int32_t>&,
                                  const TPostingProgress&, TReceiptPostingResult*);
  };
  TfrmInvReceiptsPost(TfrmQV7& main, QWidget* parent, const TReceiptRun& run, std::vector<std::int32_t> receipts);

private:
  TfrmQV7& main_;
  TReceiptRun run_;
  std::vector<std::int32_t> receipts_;
};

// Shows Dialog centred over Owner when receipts wait (with none it does
// nothing). True when it closed with OK: the caller refreshes.
bool ShowReceiptsPost(TfrmInvReceiptsPost& dialog, QWidget* owner);
bool ShowInvReceiptsPost(TfrmQV7& main, QWidget* owner);

}  // namespace qv7

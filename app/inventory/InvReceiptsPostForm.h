// The receipt posting dialog frmInvReceiptsPost: counts the unposted
// receipts when it is made ("3 receipt(s) to be posted") and posts them with
// OK through PostReceipts, a progress bar stepping per receipt, refusing
// while a receipt entry window is open. Its result is OK once the run has
// taken its locks (an error after that still closes it with OK, so its
// opener refreshes), Cancel before. Modal, made for one use. GUI thread
// only.
#pragma once

#include <QDialog>
#include <cstdint>
#include <vector>

class QLabel;
class QProgressBar;

namespace qv7 {

class TfrmQV7;

class TfrmInvReceiptsPost : public QDialog {
public:
  explicit TfrmInvReceiptsPost(TfrmQV7& main, QWidget* parent = nullptr);

  int RecordCount() const { return static_cast<int>(receipts_.size()); }
  // Posts; shows an error and the skipped receipts' message, then closes.
  void btnOKClick();

  QLabel* lblRecordCount() const { return lblRecordCount_; }
  QProgressBar* ProgressBar1() const { return progress_; }

private:
  TfrmQV7& main_;
  std::vector<std::int32_t> receipts_;
  QLabel* lblRecordCount_ = nullptr;
  QProgressBar* progress_ = nullptr;
};

// Shows the posting dialog centred over Owner when receipts wait (with none
// it does nothing). True when it closed with OK: the caller refreshes.
bool ShowInvReceiptsPost(TfrmQV7& main, QWidget* owner);

}  // namespace qv7

#include "app/inventory/InvReceiptsPostForm.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

#include "app/inventory/ReceiptPosting.h"
#include "app/ledger/PickerSupport.h"
#include "app/shell/main/DialogButtons.h"
#include "app/shell/main/QV7Form.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/Messages.h"

namespace qv7 {

TfrmInvReceiptsPost::TfrmInvReceiptsPost(TfrmQV7& main, QWidget* parent) : QDialog(parent), main_(main) {
  setObjectName(QStringLiteral("frmInvReceiptsPost"));
  setWindowTitle(QStringLiteral("Post Inventory Receipts"));
  receipts_ = UnpostedReceipts(main_.Database());
  auto* layout = new QVBoxLayout(this);
  lblRecordCount_ = new QLabel(QString::number(RecordCount()) + QStringLiteral(" receipt(s) to be posted"), this);
  lblRecordCount_->setObjectName(QStringLiteral("lblRecordCount"));
  layout->addWidget(lblRecordCount_);
  progress_ = new QProgressBar(this);
  progress_->setObjectName(QStringLiteral("ProgressBar1"));
  progress_->setRange(0, std::max(RecordCount(), 1));
  progress_->setValue(0);
  layout->addWidget(progress_);
  const TDialogButtons buttons = AddOKCancel(this, layout);
  connect(buttons.OK, &QPushButton::clicked, this, [this] { btnOKClick(); });
  connect(buttons.Cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmInvReceiptsPost::btnOKClick() {
  int result = QDialog::Rejected;
  TReceiptPostingResult posted;
  plat::Guard([&] {
    if (receipts_.empty())
      return;
    RefuseWhileWindowOpen("frmInvReceipt", "Inventory Receipt");
    std::unique_ptr<plat::TCursorGuard> hourglass;
    TPostingProgress progress;
    progress.Started = [&] {
      result = QDialog::Accepted;
      hourglass = std::make_unique<plat::TCursorGuard>();
    };
    progress.Step = [this] { progress_->setValue(progress_->value() + 1); };
    posted = PostReceipts(main_.Database(), receipts_, progress);
  });
  if (posted.Skipped > 0)
    plat::MessageBox(kReceiptsSkippedMessage, plat::ApplicationTitle(), plat::mtInformation, plat::mbOK);
  done(result);
}

bool ShowInvReceiptsPost(TfrmQV7& main, QWidget* owner) {
  TfrmInvReceiptsPost dialog(main, owner);
  if (dialog.RecordCount() == 0)
    return false;
  if (owner)
    CentreOn(&dialog, owner);
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace qv7

#include "app/ledger/JVsPostForm.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ledger/JVPosting.h"
#include "app/ledger/PickerSupport.h"
#include "app/shell/main/DialogButtons.h"
#include "app/shell/main/QV7Form.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

TfrmJVsPost::TfrmJVsPost(TfrmQV7& main, QWidget* parent) : QDialog(parent), main_(main) {
  setObjectName(QStringLiteral("frmJVsPost"));
  setWindowTitle(QStringLiteral("Post Journal Vouchers"));
  jvids_ = UnpostedJVs(main_.Database());
  auto* layout = new QVBoxLayout(this);
  lblRecordCount_ = new QLabel(QString::number(RecordCount()) + QStringLiteral(" JV(s) to be posted"), this);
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

void TfrmJVsPost::btnOKClick() {
  int result = QDialog::Rejected;
  plat::Guard([&] {
    if (jvids_.empty())
      return;
    RefuseWhileWindowOpen("frmJV", "Journal Voucher");
    std::unique_ptr<plat::TCursorGuard> hourglass;
    TPostingProgress progress;
    progress.Started = [&] {
      result = QDialog::Accepted;
      hourglass = std::make_unique<plat::TCursorGuard>();
    };
    progress.Step = [this] { progress_->setValue(progress_->value() + 1); };
    PostJVs(main_.Database(), jvids_, progress);
  });
  done(result);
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

#include "app/ledger/PostingDialog.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "app/shell/main/DialogButtons.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/Messages.h"

namespace qv7 {

TPostingDialog::TPostingDialog(QWidget* parent, const char* component, const char* caption) : QDialog(parent) {
  setObjectName(QString::fromLatin1(component));
  setWindowTitle(QString::fromLatin1(caption));
}

void TPostingDialog::ShowCount(int count, const char* countText, const std::function<void()>& ok) {
  auto* layout = new QVBoxLayout(this);
  lblRecordCount_ = new QLabel(QString::number(count) + QString::fromLatin1(countText), this);
  lblRecordCount_->setObjectName(QStringLiteral("lblRecordCount"));
  layout->addWidget(lblRecordCount_);
  progress_ = new QProgressBar(this);
  progress_->setObjectName(QStringLiteral("ProgressBar1"));
  progress_->setRange(0, std::max(count, 1));
  progress_->setValue(0);
  layout->addWidget(progress_);
  const TDialogButtons buttons = AddOKCancel(this, layout);
  connect(buttons.OK, &QPushButton::clicked, this, [ok] { ok(); });
  connect(buttons.Cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TPostingDialog::RunPosting(int count, const std::function<void(const TPostingProgress&)>& post) {
  int result = QDialog::Rejected;
  plat::Guard([&] {
    if (count == 0)
      return;
    std::unique_ptr<plat::TCursorGuard> hourglass;
    TPostingProgress progress;
    progress.Started = [&] {
      result = QDialog::Accepted;
      hourglass = std::make_unique<plat::TCursorGuard>();
    };
    progress.Step = [this] { progress_->setValue(progress_->value() + 1); };
    post(progress);
  });
  done(result);
}

}  // namespace qv7

/*
 * Runs a posting from a dialog that shows a record count and a progress bar, then offers to post
 * the resulting JVs. RunPosting hands the work two callbacks: Started, which decides the dialog
 * result, and Step, which advances the bar. PostAndOfferJVs makes the offer only after an accepted
 * dialog.
 */
#include "app/ledger/PostingDialog.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

#include "app/ledger/JVsPostForm.h"
#include "app/ledger/PickerSupport.h"
#include "app/shell/main/DialogButtons.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/Messages.h"

namespace qv7 {

TPostingDialog::TPostingDialog(QWidget* parent, const char* name, const char* caption, int count,
                               const char* countText)
    : QDialog(parent), count_(count) {
  setObjectName(QString::fromLatin1(name));
  setWindowTitle(QString::fromLatin1(caption));
  auto* layout = new QVBoxLayout(this);
  lblRecordCount_ = new QLabel(QString::number(count) + QString::fromLatin1(countText), this);
  lblRecordCount_->setObjectName(QStringLiteral("lblRecordCount"));
  layout->addWidget(lblRecordCount_);
  progress_ = new QProgressBar(this);
  progress_->setObjectName(QStringLiteral("ProgressBar1"));
  // At least 1, because Qt shows a bar with the range 0 to 0 as a busy indicator.
  progress_->setRange(0, std::max(count, 1));
  progress_->setValue(0);
  layout->addWidget(progress_);
  const TDialogButtons buttons = AddOKCancel(this, layout);
  connect(buttons.OK, &QPushButton::clicked, this, [this] { btnOKClick(); });
  connect(buttons.Cancel, &QPushButton::clicked, this, &QDialog::reject);
}

int TPostingDialog::RunPosting(int count, const char* entryWindow, const char* entryCaption,
                               const std::function<void(const TPostingProgress&)>& post) {
  int result = QDialog::Rejected;
  plat::Guard([&] {
    if (count == 0)
      return;
    RefuseWhileWindowOpen(entryWindow, entryCaption);
    std::unique_ptr<plat::TCursorGuard> hourglass;
    // The callbacks refer to locals of this call, so post must not keep them after it returns.
    TPostingProgress progress;
    progress.Started = [&] {
      // Accepted from here on, even if a later step fails, since some documents may already be
      // posted. A refusal or failure before Started leaves Rejected.
      result = QDialog::Accepted;
      hourglass = std::make_unique<plat::TCursorGuard>();
    };
    progress.Step = [this] { progress_->setValue(progress_->value() + 1); };
    post(progress);
  });
  return result;
}

bool ShowPostingDialog(TPostingDialog& dialog, QWidget* owner) {
  if (owner)
    CentreOn(&dialog, owner);
  return dialog.exec() == QDialog::Accepted;
}

bool PostAndOfferJVs(TfrmQV7& main, QWidget* owner, bool showEmpty,
                     const std::function<std::unique_ptr<TPostingDialog>()>& make) {
  bool posted = false;
  {
    // The block destroys the dialog before the JV offer opens.
    std::unique_ptr<TPostingDialog> dialog = make();
    if (!showEmpty && dialog->DocumentCount() == 0)
      return false;
    posted = ShowPostingDialog(*dialog, owner);
  }
  if (posted)
    OfferJVsPost(main, owner);
  return posted;
}

}  // namespace qv7

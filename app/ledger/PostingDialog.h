// What the posting dialogs share (voucher posting here; AP invoice posting
// and the later postings in their modules): the count of documents waiting
// ("3 JV(s) to be posted"), a progress bar stepping per document, OK and
// Cancel. OK runs the posting: the result becomes OK once the run has
// taken its locks (an error after that still closes it with OK, so its
// opener refreshes), Cancel before; an error is shown. Modal, made for one
// use. GUI thread only.
#pragma once

#include <QDialog>
#include <functional>
#include <string>

#include "app/ledger/PostingRun.h"

class QLabel;
class QProgressBar;

namespace qv7 {

class TPostingDialog : public QDialog {
public:
  QLabel* lblRecordCount() const { return lblRecordCount_; }
  QProgressBar* ProgressBar1() const { return progress_; }

protected:
  // Component and Caption name the dialog.
  TPostingDialog(QWidget* parent, const char* component, const char* caption);
  // Count documents wait: shown followed by CountText (" JV(s) to be
  // posted"), the progress bar's end; then the OK and Cancel buttons, OK
  // running Ok.
  void ShowCount(int count, const char* countText, const std::function<void()>& ok);
  // OK's run: nothing with no documents; else Post with the progress the
  // dialog follows, then the dialog closes with its result.
  void RunPosting(int count, const std::function<void(const TPostingProgress&)>& post);

private:
  QLabel* lblRecordCount_ = nullptr;
  QProgressBar* progress_ = nullptr;
};

}  // namespace qv7

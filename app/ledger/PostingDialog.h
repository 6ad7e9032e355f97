// What the posting dialogs share (vouchers, receipts, and the other
// postings of the modules): a count of the documents waiting ("3 JV(s) to
// be posted"), a progress bar stepping per document, OK and Cancel, and
// the run of OK on the posting-run shape: refused while the documents'
// entry window is open, its result OK once the run has taken its locks (an
// error after that still closes it with OK, so that its opener refreshes),
// Cancel before; the error shown. Modal, made for one use. GUI thread only.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <string>

#include "app/ledger/PostingRun.h"

class QLabel;
class QProgressBar;

namespace qv7 {

class TPostingDialog : public QDialog {
public:
  // Posts; shows an error, then closes with the run's result.
  virtual void btnOKClick() = 0;
  QLabel* lblRecordCount() const { return lblRecordCount_; }
  // The documents counted when the dialog was made.
  int DocumentCount() const { return count_; }
  QProgressBar* ProgressBar1() const { return progress_; }

protected:
  // The dialog Name ("frmJVsPost") captioned Caption, for Count documents
  // told as Count followed by CountText (" JV(s) to be posted").
  TPostingDialog(QWidget* parent, const char* name, const char* caption, int count, const char* countText);
  // OK's run: nothing with no documents; else refused while a window
  // EntryWindow ("frmJV", Caption "Journal Voucher") is open, then Post
  // with the progress; the error is shown. The dialog's result.
  int RunPosting(int count, const char* entryWindow, const char* entryCaption,
                 const std::function<void(const TPostingProgress&)>& post);

private:
  QLabel* lblRecordCount_ = nullptr;
  QProgressBar* progress_ = nullptr;
  int count_ = 0;
};

class TfrmQV7;

// Shows Dialog centred over Owner (when given) modally; true when it closed
// with OK.
bool ShowPostingDialog(TPostingDialog& dialog, QWidget* owner);

// The lists' Post and their closing: the posting dialog Make makes, centred
// over Owner and shown (with no documents only when ShowEmpty), and after
// it closed with OK the offer of the voucher posting (OfferJVsPost, which
// checks the right "JVs" first). True when the posting closed with OK.
bool PostAndOfferJVs(TfrmQV7& main, QWidget* owner, bool showEmpty,
                     const std::function<std::unique_ptr<TPostingDialog>()>& make);

}  // namespace qv7

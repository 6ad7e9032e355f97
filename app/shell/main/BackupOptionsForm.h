// The Backup Options window frmBackupOptions: the company's BackupOnExit
// (1 Always, 2 Never, 3 Ask) as a radio group on the main window's
// dsCompany. OK stores the choice and forces the company table to disk;
// Cancel, or closing the window another way, drops it. GUI thread only.
#pragma once

#include <QDialog>

class QPushButton;

namespace plat {
class TDBRadioGroup;
}

namespace qv7 {

class TfrmQV7;

class TfrmBackupOptions : public QDialog {
public:
  explicit TfrmBackupOptions(TfrmQV7& main, QWidget* parent = nullptr);

  // Posts a pending change of the company record and flushes the table;
  // the window then ends with OK. A refused post keeps the window open.
  void btnOKClick();
  // Cancels the company record's pending change; the window ends with Cancel.
  void btnCancelClick();

  plat::TDBRadioGroup* radioBackupOnExit() const { return radio_; }
  QPushButton* btnOK() const { return ok_; }
  QPushButton* btnCancel() const { return cancel_; }

  void done(int result) override;

private:
  // Cancels a change of the company record still pending.
  void CancelPending();

  TfrmQV7& main_;
  plat::TDBRadioGroup* radio_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

}  // namespace qv7

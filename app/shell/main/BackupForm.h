// The manual backup, frmBackup, and the backup on exit. The window copies
// the open company's files into a folder the user types or browses to,
// once no other form is open and no other workstation has the company; the
// company table is open again afterwards. The backup on exit follows the
// company's BackupOnExit: Always replaces the weekday folder of the
// company's "backup" folder by a complete new copy, Ask shows this window,
// Never does nothing.
// GUI thread only.
#pragma once

#include <QDialog>
#include <string>

class QLineEdit;
class QPushButton;

namespace qv7 {

class TfrmQV7;

// The folder the folder browser starts in: the box's text when Browse was
// last clicked.
extern std::string BackupStartFolder;

// The title of the folder browser.
inline constexpr const char* kSelectBackupFolder = "Select folder to backup to";

class TfrmBackup : public QDialog {
public:
  explicit TfrmBackup(TfrmQV7& main, QWidget* parent = nullptr);

  // Browse: the folder browser (the message service's folder dialog)
  // starting in the box's folder; a chosen folder goes into the box.
  void btnBrowseClick();
  // OK: checks the folder, closes the other forms, tests that nobody else
  // uses the company, asks before overwriting another company's files,
  // copies, and opens the company table again. Ends the window with OK when
  // the copy succeeded; a refusal raises its message and a failed or
  // declined copy keeps the window open.
  void btnOKClick();

  QLineEdit* editBackupTo() const { return edit_; }
  QPushButton* btnBrowse() const { return browse_; }
  QPushButton* btnOK() const { return ok_; }
  QPushButton* btnCancel() const { return cancel_; }

protected:
  void showEvent(QShowEvent* event) override;

private:
  // Step 4's refusal and the question before another company's files are
  // overwritten; false when the user keeps them.
  void CheckNotCompanyFolder(const std::string& folder);
  bool MayOverwrite(const std::string& folder);

  TfrmQV7& main_;
  QLineEdit* edit_ = nullptr;
  QPushButton* browse_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

// The backup on exit, for the main window's closing in a local session.
// Shows the Backup Options first when the company's choice is not made.
// Never raises. A company another workstation holds is not backed up, and
// nothing is said; a copy that fails leaves the weekday folder's older copy
// whole and shows BackupOnExitFailed.
void RunBackupOnExit(TfrmQV7& main);

// The message of a failed backup on exit: the folder and the reason.
std::string BackupOnExitFailed(const std::string& folder, const std::string& reason);

// Registers the Backup Options and Backup windows for the General menu's
// commands and installs the backup on exit.
void RegisterBackupWindows(TfrmQV7& main);

}  // namespace qv7

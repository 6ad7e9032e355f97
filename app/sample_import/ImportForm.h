// The import dialog frmImport: replaces all data of the open company with
// an earlier edition's company directory (ImportRun.h). The folder is
// checked and the user asked before anything changes; then no other
// workstation and no other form may have the company, its datasets are
// closed, and the run goes table by table with its status and progress.
// A stopped run leaves a company that must be imported again. GUI thread.
#pragma once

#include <QDialog>
#include <memory>
#include <string>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStatusBar;

namespace kestro {
class TKESTROTable;
}

namespace qv7 {

class TfrmQV7;
class TImportRun;

// The refusals before the run.
inline constexpr const char* kImportNoFolder = "Database folder name must be entered";
inline constexpr const char* kImportSameDatabase = "Database to import from cannot be current database";
inline constexpr const char* kImportFolderInvalid = "Database folder name invalid";
inline constexpr const char* kImportNoSuchFolder = "The specified folder does not exist";
inline constexpr const char* kImportQuestion =
    "This will delete current data and import old data...\rDo you want to continue?";

class TfrmImport : public QDialog {
public:
  explicit TfrmImport(TfrmQV7& main, QWidget* parent = nullptr);
  ~TfrmImport() override;

  // The OK button: the checks, the question and the run. A refusal shows
  // its message and leaves the dialog open; Cancel at the question and the
  // end of a run (also a stopped one, after its message) close it.
  void btnOKClick();
  void btnBrowseFromClick();

  QLineEdit* editDatabaseFrom() const { return edit_; }
  QPushButton* btnOK() const { return ok_; }
  QPushButton* btnCancel() const { return cancel_; }
  QProgressBar* ProgressBar1() const { return bar_; }
  QLabel* StatusPanel1() const { return status_; }
  // The run of the last OK, while the dialog lives (null before one).
  TImportRun* Run() const { return run_.get(); }

private:
  bool SameAsOpenCompany(const std::string& folder) const;
  void RunImport(const std::string& folder);

  TfrmQV7& main_;
  std::unique_ptr<TImportRun> run_;
  QLineEdit* edit_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QProgressBar* bar_ = nullptr;
  QLabel* status_ = nullptr;
};

// Registers frmImport for the General menu's Import command.
void RegisterImportWindow(TfrmQV7& main);

}  // namespace qv7

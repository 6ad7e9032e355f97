#include "app/shell/main/BackupForm.h"

#include <QApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "app/shell/main/BackupFiles.h"
#include "app/shell/main/BackupOptionsForm.h"
#include "app/shell/main/CompanyUse.h"
#include "app/shell/main/DialogButtons.h"
#include "app/shell/main/ModuleCommands.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"
#include "engine/library/system/CleanUp.h"
#include "engine/library/system/Exception.h"
#include "engine/library/system/OSFiles.h"
#include "platform/data/Field.h"
#include "platform/data/Variant.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

std::string BackupStartFolder;

namespace {

// The box holds a folder name: the file system's bytes, shown as text.
std::string FolderOf(const QLineEdit* box) { return plat::FileNameFromQString(box->text()); }
QString FolderText(const std::string& folder) { return plat::FileNameToQString(folder); }

// Runs a step of the backup on exit, whose failures skip the backup without
// a message: the program ends whatever happens.
template <typename Step>
void Ignoring(Step&& step) noexcept {
  try {
    step();
  } catch (...) {
  }
}

void CloseCompanyDataSets(TfrmQV7& main) {
  if (main.Session().GetDatabaseCount() > 0)
    main.Session().GetDatabase(0)->CloseDataSets();
}

}  // namespace

TfrmBackup::TfrmBackup(TfrmQV7& main, QWidget* parent) : QDialog(parent), main_(main) {
  setWindowTitle(QStringLiteral("Backup"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Backup to folder:"), this));
  auto* line = new QHBoxLayout;
  edit_ = new QLineEdit(this);
  edit_->setObjectName(QStringLiteral("editBackupTo"));
  edit_->setMinimumWidth(280);
  edit_->setValidator(new plat::TWin1252Validator(edit_));
  browse_ = new QPushButton(QStringLiteral("&Browse..."), this);
  browse_->setObjectName(QStringLiteral("btnBrowse"));
  browse_->setAutoDefault(false);
  line->addWidget(edit_);
  line->addWidget(browse_);
  layout->addLayout(line);
  const TDialogButtons buttons = AddOKCancel(this, layout);
  ok_ = buttons.OK;
  cancel_ = buttons.Cancel;
  connect(browse_, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnBrowseClick(); }); });
  connect(ok_, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnOKClick(); }); });
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  plat::PrepareWindow(this, ScreenScale);
}

void TfrmBackup::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!event->spontaneous())
    edit_->setText(FolderText(WeekdayBackupFolder(CurrentDatabase, main_.DateLocale())));
}

void TfrmBackup::btnBrowseClick() {
  BackupStartFolder = FolderOf(edit_);
  std::string folder = BackupStartFolder;
  if (plat::Messages().SelectFolder(kSelectBackupFolder, folder))
    edit_->setText(FolderText(folder));
  edit_->setFocus();
}

void TfrmBackup::CheckNotCompanyFolder(const std::string& folder) {
  // The text test catches another letter case of a folder that does not
  // exist as typed; the device and inode test any other spelling of the
  // company folder (a link, "/." at the end), which would copy each file
  // onto itself.
  if (plat::CompareText1252(folder, CurrentDatabase, true) == 0 || SameFolder(folder, CurrentDatabase)) {
    edit_->setFocus();
    throw kestro::Exception("Backup to folder must not be same as database folder");
  }
}

bool TfrmBackup::MayOverwrite(const std::string& folder) {
  if (kestro::FindFileNoCase(folder + "/company.DAT").empty())
    return true;
  return plat::MessageBox("The folder " + folder +
                              " holds a company's database (company.DAT).\rIts files will be overwritten by "
                              "this backup.\r\rDo you want to continue?",
                          kApplicationTitle, plat::mtWarning, plat::mbYesNo, plat::mbNo) == plat::mrYes;
}

void TfrmBackup::btnOKClick() {
  std::string folder = FolderOf(edit_);
  auto refuse = [this](const std::string& text) {
    edit_->setFocus();
    throw kestro::Exception(text);
  };
  if (folder.empty())
    refuse("Backup to folder must be entered");
  if (edit_->text().size() < 4)
    refuse("Backup to folder invalid");
  // The folder is shown and named in messages as text of the code page, and
  // a relative one would land wherever the program was started.
  if (const std::string refused = plat::FirstRefusedChar(edit_->text()); !refused.empty())
    refuse("Backup to folder must not contain character " + refused + ".");
  if (folder.front() != '/')
    refuse("Backup to folder must be a full path, beginning with /.");
  if (folder.back() == '/' || folder.back() == '\\') {
    folder.pop_back();
    edit_->setText(FolderText(folder));
  }
  CheckNotCompanyFolder(folder);
  // Another company's files are kept unless the user says otherwise;
  // asked before anything is closed, so No leaves everything as it was.
  if (!MayOverwrite(folder))
    return;
  ReleaseOtherForms(main_, {.Keep = this});
  DeleteReleased();
  TestCompanyExclusive(main_);

  bool copied = false;
  kestro::TKESTROTable& company = CompanyTableOf(main_);
  try {
    CloseCompanyDataSets(main_);
    copied = CopyDatabaseFiles(CurrentDatabase + "/*.*", folder);
  } catch (...) {
    kestro::DropDuringUnwind([&] { company.Open(); });
    throw;
  }
  company.Open();
  if (copied)
    accept();
}

void RunBackupOnExit(TfrmQV7& main) {
  Ignoring([&] {
    plat::TDataSet* company = main.tblCompany;
    // A company without its record (the wizard not finished) has no choice
    // to make yet.
    if (company && company->Active() && !company->IsEmpty() && company->FieldByName("BackupOnExit")->IsNull()) {
      TfrmBackupOptions options(main);
      options.setObjectName(QStringLiteral("frmBackupOptions"));
      options.exec();
    }
  });
  int choice = 0;
  Ignoring([&] {
    plat::TDataSet* company = main.tblCompany;
    if (company && company->Active())
      choice = company->FieldByName("BackupOnExit")->AsInteger();
  });
  if (choice != 1 && choice != 3)
    return;
  Ignoring([&] {
    ReleaseOtherForms(main, {.RefuseVisible = false});
    DeleteReleased();
    QApplication::processEvents();
    kestro::TKESTROTable& table = CompanyTableOf(main);
    if (choice == 3) {
      TestCompanyExclusive(main);
      table.Open();
      TfrmBackup backup(main);
      backup.setObjectName(QStringLiteral("frmBackup"));
      backup.exec();
      return;
    }
    // Always: the company table held exclusively until the session closes.
    table.Close();
    table.SetExclusive(true);
    try {
      table.Open();
    } catch (...) {
      table.SetExclusive(false);
      throw;
    }
    CloseCompanyDataSets(main);
    main.Session().Close();
    table.SetExclusive(false);
    // Last week's copy stays whole until this one is complete; a copy that
    // fails says so, naming the folder that keeps the older copy.
    const std::string folder = WeekdayBackupFolder(CurrentDatabase, main.DateLocale());
    std::string failure;
    if (!ReplaceFolderWithCopy(CurrentDatabase + "/*.*", folder, failure) && !failure.empty())
      plat::MessageBox(BackupOnExitFailed(folder, failure), kApplicationTitle, plat::mtError, plat::mbOK);
  });
}

std::string BackupOnExitFailed(const std::string& folder, const std::string& reason) {
  return "The backup on exit to " + folder + " failed:\r" + reason + "\r\rThe backup made there before is kept.";
}

void RegisterBackupWindows(TfrmQV7& main) {
  RegisterWindow("frmBackupOptions", [&main] { return new TfrmBackupOptions(main); });
  RegisterWindow("frmBackup", [&main] { return new TfrmBackup(main); });
  main.Hooks().BackupOnExit = RunBackupOnExit;
}

}  // namespace qv7

/*
 * Lets the user choose an old company folder and drives its import into the open company. OK goes
 * through the refusals, a trial open of the old Company.DAT and the question, and up to there the
 * company's data is untouched. After that other users and forms are shut out and RunImport hands
 * control to run_, whose hooks call back into the dialog to set the status text, move the bar and
 * show warnings. The run is a plain call on the GUI thread, so OK returns only when it has ended.
 */
#include "app/sample_import/ImportForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>
#include <filesystem>

#include <sys/stat.h>

#include "app/sample_import/ImportRun.h"
#include "app/shell/main/CompanyUse.h"
#include "app/shell/main/DialogButtons.h"
#include "app/shell/main/ModuleCommands.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"
#include "engine/library/system/CleanUp.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

namespace {

// The number of entries in kEmptyOrder and likewise in kCopyOrder. The bar climbs to 75 while
// tables are emptied, is set back to 0 by the Copying hook and climbs to 75 again; a table added
// to those lists must be counted here too.
constexpr int kTables = 75;

// Whether two paths name the same directory: the same device and inode,
// however they are spelt (a trailing "/", "..", a link).
bool SameDirectory(const std::string& a, const std::string& b) {
  struct stat first {}, second {};
  // A path stat cannot reach counts as different, so a mistyped folder goes on to the later checks
  // and gets their message.
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

}  // namespace

TfrmImport::TfrmImport(TfrmQV7& main, QWidget* parent) : QDialog(parent), main_(main) {
  setWindowTitle(QStringLiteral("Import Data from a Previous Version"));
  auto* layout = new QVBoxLayout(this);
  auto* prompt = new QLabel(QStringLiteral("Folder containing old database:"), this);
  prompt->setObjectName(QStringLiteral("Label2"));
  layout->addWidget(prompt);
  auto* row = new QHBoxLayout;
  edit_ = new QLineEdit(this);
  edit_->setObjectName(QStringLiteral("editDatabaseFrom"));
  row->addWidget(edit_);
  auto* browse = new QPushButton(QStringLiteral("Browse..."), this);
  browse->setObjectName(QStringLiteral("btnBrowseFrom"));
  // Qt makes push buttons in a dialog auto-default; without this, Enter in the folder field could
  // press Browse instead of OK.
  browse->setAutoDefault(false);
  row->addWidget(browse);
  layout->addLayout(row);
  auto* example = new QLabel(QStringLiteral("Example: C:\\QV7em20085\\Data1"), this);
  example->setObjectName(QStringLiteral("Label1"));
  layout->addWidget(example);
  const TDialogButtons buttons = AddOKCancel(this, layout);
  ok_ = buttons.OK;
  cancel_ = buttons.Cancel;
  auto* statusBar = new QStatusBar(this);
  statusBar->setObjectName(QStringLiteral("StatusBar1"));
  statusBar->setSizeGripEnabled(false);
  bar_ = new QProgressBar(this);
  bar_->setObjectName(QStringLiteral("ProgressBar1"));
  bar_->setFixedWidth(165);
  bar_->setValue(0);
  bar_->setTextVisible(false);
  statusBar->addWidget(bar_);
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("StatusPanel1"));
  status_->setMinimumWidth(50);
  statusBar->addWidget(status_, 1);
  layout->addWidget(statusBar);
  // The handlers refuse by throwing, and an exception must not leave a Qt slot, hence the Guard
  // around each call.
  connect(browse, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnBrowseFromClick(); }); });
  connect(ok_, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnOKClick(); }); });
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  plat::PrepareWindow(this, ScreenScale);
  setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
  edit_->setFocus();
}

// Defined here because the header only declares TImportRun, and destroying run_ needs the complete
// type.
TfrmImport::~TfrmImport() = default;

void TfrmImport::btnBrowseFromClick() {
  std::string folder = plat::FileNameFromQString(edit_->text());
  if (plat::Messages().SelectFolder("Select a directory", folder))
    edit_->setText(plat::FileNameToQString(folder));
  edit_->setFocus();
}

bool TfrmImport::SameAsOpenCompany(const std::string& folder) const {
  kestro::TKESTRODatabase& database = main_.Database();
  // In a remote session the name belongs to the server, so only the text can be compared; stat
  // would look at this machine's own directories.
  if (main_.Session().SessionType() == kestro::stRemote)
    return folder == database.RemoteDatabase();
  // Compared as text alone, "Data/" or a link to the open company would
  // pass, and the run would empty the very tables it copies from.
  return folder == database.Directory() || SameDirectory(folder, database.Directory());
}

void TfrmImport::btnOKClick() {
  const std::string folder = plat::FileNameFromQString(edit_->text());
  if (folder.empty()) {
    edit_->setFocus();
    throw kestro::Exception(kImportNoFolder);
  }
  if (SameAsOpenCompany(folder))
    throw kestro::Exception(kImportSameDatabase);
  // Four characters are the least accepted: "C:\" has three and is refused, "C:\A" passes.
  if (folder.size() < 4)
    throw kestro::Exception(kImportFolderInvalid);
  // With an error code the call returns false instead of throwing, so a path that cannot be
  // examined gets the same refusal as a missing one.
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error))
    throw kestro::Exception(kImportNoSuchFolder);
  // Each OK that gets this far replaces the run before it. The hooks capture this, which holds
  // because the dialog owns run_.
  run_ = std::make_unique<TImportRun>(
      "mySession", "myDatabase", folder,
      TImportHooks{.Status =
                       [this](const std::string& text) {
                         plat::TCursorGuard hourglass;
                         status_->setText(plat::ToQString(text));
                         // The event loop does not turn during the run, so the new text would not
                         // show without painting at once.
                         repaint();
                       },
                   .Step = [this] { bar_->setValue(bar_->value() + 1); },
                   .Warning =
                       [](const std::string& text) {
                         plat::MessageBox(text, plat::ApplicationTitle(), plat::mtWarning, plat::mbOK);
                       },
                   .Copying = [this] { bar_->setValue(0); }});
  try {
    kestro::Session().SetPrivateDir(main_.Session().PrivateDir());
    // Opening and closing the old Company.DAT proves that the folder holds a readable company
    // before the user is asked to give up the current data.
    kestro::TKESTROTable& old = run_->TableOld();
    old.SetTableName("Company.DAT");
    old.Open();
    old.Close();
  } catch (const std::exception& e) {
    kestro::DropDuringUnwind([&] { run_->TableOld().Close(); });
    throw kestro::Exception("Database data could not be read from '" + folder + "'..." + "\r\r" + e.what());
  }
  if (plat::MessageBox(kImportQuestion, plat::ApplicationTitle(), plat::mtWarning, plat::mbOK | plat::mbCancel,
                       plat::mbCancel) != plat::mrOk) {
    reject();
    return;
  }
  TestCompanyExclusive(main_);
  kestro::TKESTROTable& company = CompanyTableOf(main_);
  try {
    ReleaseOtherForms(main_, {.Keep = this, .Shared = {"frmPreview"}});
    DeleteReleased();
  } catch (...) {
    kestro::DropDuringUnwind([&] { company.Open(); });
    throw;
  }
  RunImport(folder);
}

void TfrmImport::RunImport(const std::string&) {
  kestro::TKESTROTable& company = CompanyTableOf(main_);
  // From here the company changes: the dialog ends whatever happens.
  try {
    main_.Database().CloseDataSets();
    // Neither a second OK nor Cancel may come in while tables are being replaced.
    ok_->setEnabled(false);
    cancel_->setEnabled(false);
    plat::TCursorGuard hourglass;
    bar_->setRange(0, kTables);
    bar_->setValue(0);
    run_->Run();
    company.Open();
  } catch (...) {
    kestro::DropDuringUnwind([&] { company.Open(); });
    // A stopped run also ends as Accepted, since the company's data has changed by then and
    // Rejected would pass for an untouched company.
    setResult(QDialog::Accepted);
    plat::ShowException(std::current_exception());
    done(QDialog::Accepted);
    return;
  }
  accept();
}

void RegisterImportWindow(TfrmQV7& main) {
  // The dialog is made when the window is asked for, not here; main is held by reference and must
  // outlive the registration.
  RegisterWindow("frmImport", [&main] { return new TfrmImport(main); });
}

}  // namespace qv7

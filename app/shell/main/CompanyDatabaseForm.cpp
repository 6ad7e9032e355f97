/*
 * Takes a company name and the place of its tables, keeps the pair as a shortcut in the settings
 * file and, where the mode calls for it, creates the tables and opens the company. The window's
 * caption is the mode, and the session type decides whether the second box holds a folder or a
 * database name on the server. btnOKClick does the work in a fixed order: check the input, write
 * the shortcut, make the tables, open and log in. A failure while making tables takes back the
 * tables, the new folder and the shortcut, whereas a later failure to open keeps them.
 */
#include "app/shell/main/CompanyDatabaseForm.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <charconv>
#include <filesystem>
#include <vector>

#include "app/shell/main/CompanyTable.h"
#include "app/shell/main/DialogButtons.h"
#include "app/shell/main/OrganizeCompaniesForm.h"
#include "app/shell/main/QV7Form.h"
#include "app/shell/main/ShellServices.h"
#include "app/shell/schema/CompanyTables.h"
#include "app/shell/settings/IniFile.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"
#include "engine/library/system/Exception.h"
#include "engine/library/system/OSFiles.h"
#include "platform/data/Variant.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

namespace {

namespace fs = std::filesystem;

// The settings section of the shortcuts: the key is the company name, the value its folder or
// server database name.
constexpr const char* kCompanies = "Companies";
constexpr const char* kOnlyUpdates =
    "\r\rThis option will not move or create a database, but it can be used to update a company shortcut after a "
    "database has been moved.";

// A static inside a function exists from its first use, so the filler can be set at any time
// during start-up. It stays empty until then, and callers test it.
std::function<void(TfrmQV7&)>& SampleFiller() {
  static std::function<void(TfrmQV7&)> filler;
  return filler;
}

bool HoldsCompany(const std::string& directory) {
  // The presence of company.DAT alone decides; the other tables are not looked at.
  return !directory.empty() && !kestro::FindFileNoCase(directory + "/company.DAT").empty();
}

bool IsDirectory(const std::string& path) {
  // With an error code, a path that cannot be examined counts as no directory instead of raising.
  std::error_code ignored;
  return fs::is_directory(path, ignored);
}

// The outermost folder of path that does not exist yet (empty when path exists).
std::string FirstMissingFolder(const std::string& path) {
  std::error_code ignored;
  fs::path missing;
  // Walks up until a folder exists, remembering the last one that did not. For /data/a/b where
  // only /data exists, it passes /data/a/b and /data/a and returns /data/a.
  for (fs::path p = fs::path(path).lexically_normal(); !p.empty() && !fs::exists(p, ignored); p = p.parent_path()) {
    missing = p;
    // The root is its own parent; without this stop the loop would not end if the root were
    // reported missing.
    if (p == p.parent_path())
      break;
  }
  return missing.string();
}

}  // namespace

void SetSampleCompanyFiller(std::function<void(TfrmQV7&)> filler) { SampleFiller() = std::move(filler); }

// Borrows the program's one session for an administrator login. The open company is therefore
// closed and its menus are switched off, and neither is undone here: the caller has to open a
// company again.
bool ServerHasDatabase(TfrmQV7& main, const std::string& databaseName) {
  kestro::TKESTROSession& session = main.Session();
  if (session.Active())
    main.CloseCompany();
  main.EnableCompanyMenus(false);
  // The member initializers copy the session's settings at this point, so the object must be made
  // before any setting is changed. Its destructor puts them back both on return and when a server
  // call raises.
  struct TKept {
    kestro::TKESTROSession& Session;
    std::string User = Session.RemoteUser(), Password = Session.RemotePassword();
    std::int32_t Port = Session.RemotePort();
    bool Encryption = Session.RemoteEncryption();
    ~TKept() {
      try {
        Session.Close();
        Session.SetRemotePort(Port);
        Session.SetRemoteUser(User);
        Session.SetRemotePassword(Password);
        Session.SetRemoteEncryption(Encryption);
      } catch (...) {
        // Closing a session that never opened cannot fail in a way that
        // keeps the settings from going back; nothing to report here.
      }
    }
  } kept{session};
  const TShellSecrets secrets(main.Settings());
  session.SetRemoteUser("Admin");
  session.SetRemotePassword(secrets.RemotePassword());
  // A setting that is no port number leaves the built-in one.
  const std::string setting = main.Settings().ReadString("Server", "AdminPort", "");
  int port = kServerAdminPort;
  // Text such as "abc", an empty setting, "0" and "70000" all fail one of these tests and leave
  // kServerAdminPort in place.
  if (int value = 0; std::from_chars(setting.data(), setting.data() + setting.size(), value).ec == std::errc() &&
                     value > 0 && value < 65536)
    port = value;
  session.SetRemotePort(port);
  session.SetRemoteEncryption(true);
  session.Open();
  session.StartRemoteServer();
  std::vector<std::string> names;
  session.GetRemoteDatabaseNames(names);
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& name) { return plat::CompareText1252(name, databaseName, true) == 0; });
}

TfrmCompanyDatabase::TfrmCompanyDatabase(TfrmQV7& main, const std::string& caption, QWidget* parent)
    : QDialog(parent), main_(main) {
  setObjectName(QStringLiteral("frmCompanyDatabase"));
  SetMode(caption);
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  layout->addLayout(form);
  editCompanyName_ = new QLineEdit(this);
  editCompanyName_->setObjectName(QStringLiteral("editCompanyName"));
  editCompanyName_->setMaxLength(kCompanyNameLength);
  editCompanyName_->setValidator(new plat::TWin1252Validator(editCompanyName_));
  form->addRow(QStringLiteral("Company Name:"), editCompanyName_);
  auto* folderRow = new QHBoxLayout;
  editDatabase_ = new QLineEdit(this);
  editDatabase_->setObjectName(QStringLiteral("editDatabase"));
  editDatabase_->setValidator(new plat::TWin1252Validator(editDatabase_));
  folderRow->addWidget(editDatabase_);
  btnBrowse_ = new QPushButton(QStringLiteral("&Browse..."), this);
  btnBrowse_->setObjectName(QStringLiteral("btnBrowse"));
  folderRow->addWidget(btnBrowse_);
  label2_ = new QLabel(QStringLiteral("Database Directory:"), this);
  label2_->setObjectName(QStringLiteral("Label2"));
  form->addRow(label2_, folderRow);
  const TOkCancel buttons = AddOkCancelBar(*this, *layout, [this] { btnOKClick(); });
  btnOK_ = buttons.OK;
  btnCancel_ = buttons.Cancel;
  connect(btnBrowse_, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnBrowseClick(); }); });
  plat::PrepareWindow(this, ScreenScale);
}

// The title is the only store of the mode. OK compares it with kAddNewCompany and kEditCompany, so
// changing the wording of a caption elsewhere changes what OK does.
std::string TfrmCompanyDatabase::Mode() const { return plat::FromQString(windowTitle()); }

void TfrmCompanyDatabase::SetMode(const std::string& caption) { setWindowTitle(plat::ToQString(caption)); }

void TfrmCompanyDatabase::SetSampleName() {
  editCompanyName_->setText(QString::fromLatin1(kSampleCompany));
  // More than looks: CheckName accepts the reserved sample name only while this box is read-only.
  editCompanyName_->setReadOnly(true);
  editCompanyName_->setFocusPolicy(Qt::NoFocus);
  QPalette palette = editCompanyName_->palette();
  // Gives the box the window's background, so that it looks like text that cannot be edited.
  palette.setColor(QPalette::Base, palette.color(QPalette::Inactive, QPalette::Window));
  editCompanyName_->setPalette(palette);
}

bool TfrmCompanyDatabase::Remote() const { return main_.Session().SessionType() == kestro::stRemote; }

void TfrmCompanyDatabase::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Qt sends a show event each time the window appears. Running FormShow once keeps a folder the
  // user has typed from being replaced by the proposed one.
  if (!shown_) {
    shown_ = true;
    plat::Guard([&] { FormShow(); });
  }
}

void TfrmCompanyDatabase::FormShow() {
  if (Remote()) {
    btnBrowse_->setEnabled(false);
    btnBrowse_->setVisible(false);
    label2_->setText(QStringLiteral("Database Name:"));
    return;
  }
  btnBrowse_->setVisible(true);
  btnBrowse_->setEnabled(true);
  label2_->setText(QStringLiteral("Database Directory:"));
  if (Mode() != kAddNewCompany)
    return;
  // Proposes the first free folder: with Data1 and Data2 present, Data3. If all 999 are there, the
  // box keeps its text. The number is joined straight to ProgramFolder, which has to end with its
  // separator.
  for (int n = 1; n <= 999; ++n) {
    const std::string folder = main_.Folders().ProgramFolder + "Data" + std::to_string(n);
    if (!IsDirectory(folder)) {
      editDatabase_->setText(plat::FileNameToQString(folder));
      return;
    }
  }
}

void TfrmCompanyDatabase::btnBrowseClick() {
  std::string folder = plat::FileNameFromQString(editDatabase_->text());
  if (plat::Messages().SelectFolder("Select a directory", folder))
    editDatabase_->setText(plat::FileNameToQString(folder));
  editDatabase_->setFocus();
}

// Always throws, and the checks rely on that: CheckName reads the first character of the name
// right after the test for an empty one. A box that takes no focus, like the sample name's, is
// left alone.
void TfrmCompanyDatabase::Fail(QLineEdit* focus, const std::string& text) {
  if (focus->focusPolicy() != Qt::NoFocus)
    focus->setFocus();
  throw kestro::Exception(text);
}

void TfrmCompanyDatabase::CheckName(const std::string& name) {
  if (name.empty())
    Fail(editCompanyName_, "Company Name must be entered");
  // The name is a key of QV7.ini: what would break or change its line is
  // refused like "&".
  for (const char c : {'&', '='})
    if (name.find(c) != std::string::npos)
      Fail(editCompanyName_, std::string("Company Name must not contain character '") + c + "'.");
  if (name.find_first_of("\r\n") != std::string::npos)
    Fail(editCompanyName_, "Company Name must not contain a line break.");
  // At the start of a line in a settings file these two mark a section and a remark, so such a key
  // would not be read back.
  if (name.front() == '[' || name.front() == ';')
    Fail(editCompanyName_, std::string("Company Name must not begin with character '") + name.front() + "'.");
  if (name.front() == ' ' || name.back() == ' ' || name.front() == '\t' || name.back() == '\t')
    Fail(editCompanyName_, "Company Name must not begin or end with a blank.");
  std::string upper = name;
  // Compared in capitals, so "sample data" is reserved as well.
  for (char& c : upper)
    c = plat::UpperChar1252(c);
  if (upper == "SAMPLE DATA" && !editCompanyName_->isReadOnly())
    Fail(editCompanyName_, "Company Name 'Sample Data' is reserved for system generated sample data");
}

void TfrmCompanyDatabase::EnableButtons(bool on) {
  btnOK_->setEnabled(on);
  btnCancel_->setEnabled(on);
}

void TfrmCompanyDatabase::btnOKClick() {
  const std::string mode = Mode();
  const bool remote = Remote();
  const bool editing = mode == kEditCompany;
  // Two empty boxes count as Cancel. If only one is empty, the checks below name the missing
  // entry.
  if (editCompanyName_->text().isEmpty() && editDatabase_->text().isEmpty()) {
    reject();
    return;
  }
  // What the boxes hold must fit where it is kept: the name in the company
  // record and the settings file, the folder in the settings file as a full
  // path (a relative one would depend on where the program was started).
  const char* folderLabel = remote ? "Database Name" : "Database Directory";
  if (const std::string refused = plat::FirstRefusedChar(editCompanyName_->text()); !refused.empty())
    Fail(editCompanyName_, "Company Name must not contain character " + refused + ".");
  if (const std::string refused = plat::FirstRefusedChar(editDatabase_->text()); !refused.empty())
    Fail(editDatabase_, std::string(folderLabel) + " must not contain character " + refused + ".");
  const std::string name = plat::FromQString(editCompanyName_->text());
  const std::string directory =
      remote ? plat::FromQString(editDatabase_->text()) : plat::FileNameFromQString(editDatabase_->text());
  CheckName(name);
  if (directory.empty())
    Fail(editDatabase_, std::string(folderLabel) + " must be entered");
  // The length is tested first: "/ab" is refused as invalid and "/abc" passes, while "data/x" is
  // long enough and gets the message about the full path.
  if (!remote && directory.size() < 4)
    Fail(editDatabase_, "Database Directory invalid");
  if (!remote && directory.front() != '/')
    Fail(editDatabase_, "Database Directory must be a full path, beginning with /.");

  const std::string serverMissing =
      "The specified database does not exist on the server.\r\rThe database name must previously have been added via "
      "the Server Administration Utility.";
  std::string madeFolder;  // the outermost folder this click made, if any
  // Holds a reference, not a copy: clearing madeFolder later is what disarms the removal. Each
  // path that is to keep the new folder has to clear it before leaving; the others, exceptions
  // included, delete it.
  struct TRemoveMade {
    std::string& Folder;
    ~TRemoveMade() {
      std::error_code ignored;
      if (!Folder.empty())
        fs::remove_all(Folder, ignored);
    }
  } removeMade{madeFolder};
  if (remote) {
    if (!ServerHasDatabase(main_, directory))
      Fail(editDatabase_, serverMissing);
  } else if (!editing) {
    // A folder without a company is accepted without a question; only one that already holds a
    // company needs the user's consent to share it.
    if (IsDirectory(directory)) {
      if (HoldsCompany(directory) &&
          plat::MessageDlg("The specified directory already contains a database. Create a company shortcut to it?\r\r"
                           "This would be expected if setting up multiple workstations to access a shared database "
                           "on a network.",
                           plat::mtConfirmation, plat::mbYesNo) != plat::mrYes)
        return;
    } else {
      // Has to be found before the folders are made, since afterwards none is missing. Keeping the
      // outermost one lets a single removal take all new levels away.
      const std::string missing = FirstMissingFolder(directory);
      fs::create_directories(directory);
      madeFolder = missing;
    }
  } else if (!IsDirectory(directory)) {
    Fail(editDatabase_,
         "The specified directory does not exist. The directory must exist and contain an existing database." +
             std::string(kOnlyUpdates));
  } else if (!HoldsCompany(directory)) {
    Fail(editDatabase_, "The specified directory does not contain an existing database." + std::string(kOnlyUpdates));
  }

  TIniFile& ini = main_.Settings();
  auto* organize = dynamic_cast<TfrmOrganizeCompanies*>(plat::FindWindow("frmOrganizeCompanies"));
  // The name being edited is the one selected in the Organize Companies window. Without that
  // window it is empty, and the entry then counts as renamed.
  const std::string oldName = editing && organize ? organize->SelectedName() : std::string();
  const bool renamed = editing && plat::CompareText1252(oldName, name, true) != 0;
  // An edit that keeps its name must pass, because the key found is its own. The sample company
  // may also replace its earlier shortcut. A new name or a rename must not hit a key that has a
  // value.
  if (((name != kSampleCompany && !editing) || renamed) && !ini.ReadString(kCompanies, name, "").empty())
    Fail(editCompanyName_, "Company Name '" + name + "'" + " already exists");

  // The shortcut, and how to take it back should the tables fail.
  const std::vector<std::string> keys = ini.ReadSection(kCompanies);
  // Kept apart from the old value because a key may be there with an empty value; undoing then
  // writes the empty value back instead of deleting the key.
  const bool existed = std::any_of(keys.begin(), keys.end(),
                                   [&](const std::string& key) { return plat::CompareText1252(key, name, true) == 0; });
  const std::string previous = ini.ReadString(kCompanies, name, "");
  // The old key goes before the new one is written. In the other order, an edit that keeps its
  // name would delete the entry it has just stored.
  if (editing && !oldName.empty())
    ini.DeleteKey(kCompanies, oldName);
  ini.WriteString(kCompanies, name, directory);
  // Sets the result only; the window stays open while the tables are made, and undoShortcut turns
  // the result back.
  setResult(QDialog::Accepted);
  if (organize) {
    if (mode != kAddNewCompany)
      organize->RemoveSelected();
    organize->AddName(name);
  }
  auto undoShortcut = [&] {
    if (existed)
      ini.WriteString(kCompanies, name, previous);
    else
      ini.DeleteKey(kCompanies, name);
    if (organize && mode == kAddNewCompany)
      organize->RemoveSelected();
    setResult(QDialog::Rejected);
  };
  // A refusal to close the open company ends the dialog, the shortcut kept.
  auto closeCompany = [&] {
    if (!main_.Session().Active())
      return;
    try {
      main_.CloseCompany();
    } catch (...) {
      // The shortcut that is kept points to this folder, so the folder must stay too.
      madeFolder.clear();
      accept();
      throw;
    }
  };
  auto makeTables = [&] {
    try {
      CreateTables(madeFolder);
    } catch (...) {
      // CreateTables has already removed its own tables and folder by now. What remains is to take
      // back the shortcut and free the buttons for another try.
      undoShortcut();
      EnableButtons(true);
      main_.EnableCompanyMenus(false);
      throw;
    }
    // From here on the folder holds finished tables and must outlive this click.
    madeFolder.clear();
  };
  auto fillSample = [&] {
    if (SampleFiller()) {
      plat::TCursorGuard hourglass;
      SampleFiller()(main_);
    }
  };
  kestro::TKESTRODatabase& database = main_.Database();

  if (mode != kAddNewCompany) {
    // For an ordinary company these modes change the shortcut and nothing else: no table is made
    // and no company is opened.
    if (name != kSampleCompany) {
      madeFolder.clear();
      accept();
      return;
    }
    if (remote) {
      // The order matters: the open company is closed, the database is pointed to the new name,
      // and only then does the session open, so the check below looks into the right database.
      closeCompany();
      database.SetRemoteDatabase(directory);
      main_.Session().Open();
      if (MakeCompanyTable("tblCompanyCheck", "Company")->TableExists()) {
        // The tables are there already. The session opened for the check is closed again, and
        // OpenAndLogin makes its own start.
        main_.Session().Close();
        accept();
        main_.EnableCompanyMenus(OpenAndLogin(name, directory));
        return;
      }
      EnableButtons(false);
      makeTables();
    } else {
      // A local sample folder that already holds a company only gets its shortcut; the company now
      // open stays open.
      if (HoldsCompany(directory)) {
        accept();
        return;
      }
      EnableButtons(false);
      closeCompany();
      database.SetDirectory(directory);
      makeTables();
    }
    accept();
    const bool usable = OpenAndLogin(name, directory);
    main_.EnableCompanyMenus(usable);
    // The filler is given the main window, so it runs only once the company is open and the login
    // has passed.
    if (usable)
      fillSample();
    return;
  }

  // Only the add mode gets this far. With both buttons off, the window cannot be confirmed or
  // cancelled by them while the tables are made.
  EnableButtons(false);
  if (remote) {
    closeCompany();
    database.SetRemoteDatabase(directory);
    main_.Session().Open();
    if (!MakeCompanyTable("tblCompanyCheck", "Company")->TableExists())
      makeTables();
  } else if (!HoldsCompany(directory)) {
    closeCompany();
    database.SetDirectory(directory);
    makeTables();
  }
  madeFolder.clear();
  // A failed opening or a declined login still ends with OK, because the shortcut and the tables
  // are complete and can be used later.
  if (!OpenAndLogin(name, directory)) {
    main_.EnableCompanyMenus(false);
    accept();
    return;
  }
  main_.EnableCompanyMenus(true);
  // A company that already has its row, such as a shared one joined by a shortcut, needs no
  // wizard. This window hides first so that it does not stand beside the wizard.
  if (!main_.CompanyHasRow() && main_.Hooks().ShowNewCompanyWizard) {
    hide();
    main_.Hooks().ShowNewCompanyWizard(main_, name);
  }
  accept();
}

void TfrmCompanyDatabase::CreateTables(const std::string& madeFolder) {
  std::vector<std::string> created;
  try {
    plat::TCursorGuard hourglass;
    if (!main_.Session().Active())
      main_.Session().Open();
    // Notes each table it makes in created, which is what the cleanup below works from.
    CreateAllTables({"mySession", "myDatabase"}, &created);
  } catch (...) {
    // Only what this run made goes; a table that was there stays.
    plat::Guard([&] {
      // Deletes in reverse order of creation. The tables, the session and the folder are dealt
      // with separately, so trouble with one does not stop the next, and the first error is the
      // one passed on.
      for (auto name = created.rbegin(); name != created.rend(); ++name)
        MakeCompanyTable("tblCreated", *name)->DeleteTable();
    });
    plat::Guard([&] { main_.Session().Close(); });
    if (!madeFolder.empty()) {
      std::error_code ignored;
      fs::remove_all(madeFolder, ignored);
    }
    throw;
  }
}

bool TfrmCompanyDatabase::OpenAndLogin(const std::string& name, const std::string& directory) {
  // The login runs only after the company has opened; without a Login hook, opening is enough.
  return main_.OpenCompany(name, directory) && (!main_.Hooks().Login || main_.Hooks().Login(main_));
}

}  // namespace qv7

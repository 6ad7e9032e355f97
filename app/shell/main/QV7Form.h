// The main window frmQV7: a narrow bar at the top of the screen with the
// menu bar, the toolbar line (the System combo and the buttons of one
// module) and optionally the company's name. It owns the session
// "mySession" and the database "myDatabase" that every window reaches the
// engine through, reads the settings file when it is made and writes it back
// when it closes, and opens and closes companies. What later windows add
// (login, module commands, Welcome, company dialogs, backup) comes in
// through TShellHooks, each hook defaulting to what the program can do
// without that window. GUI thread only.
#pragma once

#include <QMainWindow>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/main/ShellServices.h"
#include "platform/data/DataTypes.h"
#include "platform/data/FormatSettings.h"
#include "app/shell/settings/ProgramFolders.h"

class QAction;
class QComboBox;
class QFrame;
class QMenu;
class QToolButton;

namespace plat {
class EDatabaseError;
class TDBText;
class TDataSet;
class TDataSource;
class TPrinterInfo;
}  // namespace plat

namespace kestro {
class TKESTRODatabase;
class TKESTROSession;
}  // namespace kestro

namespace qv7 {

class TIniFile;

// Program-wide values every window reads (see the main window's creation).
extern std::string CurrentDatabase;  // the open company's directory or server database name
extern bool SecurityActive;          // the open company has users
extern double ScreenScale;           // the main window's pixels per inch / 96
extern bool A4Paper;                 // the default printer had A4 paper at start

// The application title and the program version a company record must hold.
inline constexpr const char* kApplicationTitle = "QV7 Works Accounting";
inline constexpr const char* kProgramVersion = "2008.6";
inline constexpr const char* kSampleCompany = "Sample Data";

class TfrmQV7;

// What opening the company table found (see TShellHooks::OpenCompanyTable).
struct TCompanyTableState {
  bool HasRow = false;
  std::string ApplicationVersion;
};

// The seams of the main window. An empty hook does what its comment says.
struct TShellHooks {
  // Opens the company table of "myDatabase" and reports its row; raises as
  // the engine does. Empty: the company table cannot be opened yet, and
  // opening a company fails with the table component's message.
  std::function<TCompanyTableState(TfrmQV7&)> OpenCompanyTable;
  // Repairs the company table after a damaged header (8961) and reopens it.
  // Empty: the repair fails.
  std::function<TCompanyTableState(TfrmQV7&)> RepairCompanyTable;
  // Writes the replacement company record after a repair lost the row.
  std::function<void(TfrmQV7&)> ReplaceLostCompanyRow;
  // Closes the company table and the users table (CloseCompany's datasets).
  std::function<void(TfrmQV7&)> CloseCompanyTables;
  // The login of a just opened company. Empty: accepted.
  std::function<bool(TfrmQV7&)> Login;
  // Whether the Security window may let the program close. Empty: yes.
  std::function<bool(TfrmQV7&)> CanExitSecurity;
  // The Welcome window; false when the user cancelled it. Empty: the
  // sample company opens (its tables made when its folder has none).
  std::function<bool(TfrmQV7&)> ShowWelcome;
  // The New Company Wizard, with the company name filled in when given.
  std::function<void(TfrmQV7&, const std::string& companyName)> ShowNewCompanyWizard;
  // The company shortcut dialog with its caption ("Add New Company",
  // "Create Sample Data"); for the sample company also the name and folder
  // it proposes. Returns whether it ended with OK.
  std::function<bool(TfrmQV7&, const std::string& caption, const std::string& name, const std::string& folder)>
      ShowCompanyDatabase;
  std::function<bool(TfrmQV7&)> ShowOrganizeCompanies;  // true when it ended with Yes
  std::function<void(TfrmQV7&)> ShowSelectCompany;
  std::function<void(TfrmQV7&)> ShowAbout;
  // A module command by its name (TfrmQV7::CommandOf); empty: nothing.
  std::function<void(TfrmQV7&, const std::string& command)> RunCommand;
  // The backup on exit of a local session.
  std::function<void(TfrmQV7&)> BackupOnExit;
  // Hides and frees the splash window, if one is shown.
  std::function<void()> HideSplash;
};

struct TMainWindowOptions {
  TProgramFolders Folders;
  std::vector<std::string> Arguments;          // the command line after the program's name
  const plat::TPrinterInfo* Printer = nullptr;  // null: no printer installed
  TShellHooks Hooks;
};

class TfrmQV7 : public QMainWindow {
public:
  // Runs the window's creation (FormCreate). Raises when the session
  // component cannot be made.
  explicit TfrmQV7(TMainWindowOptions options, QWidget* parent = nullptr);
  ~TfrmQV7() override;

  // --- Creation, first showing, closing ----------------------------------------
  // The first showing's decisions; run once, by the first show event.
  void FormShow();
  // Whether the window may close (the Security window's check).
  bool FormCloseQuery();
  // The closing sequence; false when the exit confirmation kept it open.
  bool FormClose();

  // --- Companies ----------------------------------------------------------------
  // Points "myDatabase" at the company in directory (local) or database name
  // (remote) and opens its company record; true when it is usable. Every
  // failure is shown and answered false, except CloseCompany's refusal,
  // which is raised.
  bool OpenCompany(const std::string& companyName, const std::string& directory);
  // Closes the company windows and the session; raises "All forms must be
  // closed before changing to another company" when a window stays open.
  void CloseCompany();

  // --- Menus and toolbar ------------------------------------------------------------
  void EnableCompanyMenus(bool on);
  void RebuildCompaniesMenu();
  void ApplyToolbarSet();
  void LayoutToolbar();
  // Clicks, as the menu items and buttons run them.
  void mnuSelectCompany(QAction* item);
  void cboSystemClick();
  void btnReportsClick();
  void mnuNewCompanyClick();
  void mnuOrganizeCompaniesClick();
  void mnuCompanyNameClick();
  void mnuToolbarTextClick();
  void mnuConfirmExitClick();

  // --- Shared services (see SharedServices.h) ---------------------------------------
  long double RoundHalfAway(long double x) const;
  // Reads a typed date in the window's locale (DateLocale).
  plat::TDateTime ParseDateText(const std::string& text) const;
  bool PrinterAvailable() const;
  // The edit- and delete-error handler windows give their tables.
  void EditError(plat::TDataSet& dataSet, plat::EDatabaseError& e, plat::TDataAction& action);
  // The locale whose short date format ParseDateText reads (the user's).
  const plat::TFormatSettings& DateLocale() const { return dateLocale_; }
  void SetDateLocale(const plat::TFormatSettings& locale) { dateLocale_ = locale; }

  // --- Security (see Security.h) ----------------------------------------------------
  // The company's users table: the table component fills this seam when it
  // opens a company; null without one. Not owned.
  plat::TDataSet* tblUsers = nullptr;
  // The company record's table ("Company.DAT"), read by every window; null
  // until the program installs it (CompanyTable.h). Not owned.
  plat::TDataSet* tblCompany = nullptr;
  // What the window keeps alive for the program (its table components).
  std::vector<std::unique_ptr<plat::TDataSet>> OwnedTables;
  // Makes the user dialog's own table on the same users table, closed; null
  // (or an empty seam) without a table component.
  std::function<std::unique_ptr<plat::TDataSet>()> NewUsersTable;
  // The login of the open company: true without a users table or users.
  bool Login();
  // The right check of every module window; true without a users table.
  bool CheckAccess(const std::string& right, const std::string& caption);
  // The exit rule of the Security window; true without a users table.
  bool CanExitSecurity();
  // tblUsers' before-delete question; raises the silent abort unless OK.
  void tblUsersBeforeDelete();

  // --- What other windows and the tests read ---------------------------------------
  kestro::TKESTROSession& Session() const { return *session_; }
  kestro::TKESTRODatabase& Database() const { return *database_; }
  plat::TDataSource& dsCompany() const { return *dsCompany_; }
  const TProgramFolders& Folders() const { return options_.Folders; }
  TIniFile& Settings() const { return *settings_; }
  TShellHooks& Hooks() { return options_.Hooks; }
  const std::string& SelectedSystem() const { return selectedSystem_; }
  bool CompanyHasRow() const { return companyHasRow_; }
  std::string CurrentUserName;

  // The menu item or button of a component name ("mnuVendors", "btnReports").
  QAction* Item(const std::string& name) const;
  QToolButton* Button(const std::string& name) const;
  QMenu* CompaniesMenu() const { return mnuCompanies_; }
  QComboBox* SystemCombo() const { return cboSystem_; }
  QWidget* CompanyNamePanel() const { return panelCompanyName_; }
  plat::TDBText* CompanyNameLabel() const { return txtCompanyName_; }
  // The command a menu item or button runs, named after its handler
  // ("mnuVendorsClick", "mnuARInvoicesClick"; see ModuleCommands.h).
  static std::string CommandOf(const QAction* item);
  // The size the window's client area was given (below the menu bar).
  QSize ClientSize() const;
  // Sets ScreenScale as the window's creation does and lays the window out
  // again (tests use other pixel densities).
  void SetScreenScale(double scale);

protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

private:
  void FormCreate();
  // The first showing's Welcome branch while there is no Welcome window:
  // the sample company, its tables made first when its folder has none.
  void OpenSampleCompany();
  void BuildMenus();
  void BuildToolbar();
  void SizeClient(int width);
  void ApplyClientHeight();
  void ShowError(const std::string& text);
  QAction* AddItem(QMenu* menu, const std::string& name, const char* caption, int helpContext,
                   const std::string& command);
  void RunCommand(const std::string& command);

  TMainWindowOptions options_;
  plat::TFormatSettings dateLocale_;
  std::unique_ptr<TIniFile> settings_;
  std::unique_ptr<kestro::TKESTROSession> session_;
  std::unique_ptr<kestro::TKESTRODatabase> database_;
  std::unique_ptr<plat::TDataSource> dsCompany_;
  std::string selectedSystem_;
  bool remote_ = false;
  bool shown_ = false;
  bool closeHandlerDetached_ = false;
  bool companyHasRow_ = false;  // the open company's table has its row

  QWidget* client_ = nullptr;
  QFrame* bevel1_ = nullptr;
  QWidget* panelToolbar_ = nullptr;
  QWidget* panelCompanyName_ = nullptr;
  plat::TDBText* txtCompanyName_ = nullptr;
  QComboBox* cboSystem_ = nullptr;
  QMenu* mnuCompanies_ = nullptr;
  QMenu* mnuBackup_ = nullptr;
  std::vector<QMenu*> moduleMenus_;          // the first nine entries of File
  std::vector<QAction*> companyShortcutItems_;  // CompanyShortcutItems
  QAction* moreItem_ = nullptr;                // the "&More..." item, when shown
  std::vector<std::pair<std::string, QAction*>> items_;
  std::vector<std::pair<std::string, QToolButton*>> buttons_;
  int clientWidth_ = 0;
};

}  // namespace qv7

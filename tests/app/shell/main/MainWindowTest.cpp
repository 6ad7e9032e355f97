// The main window as a user meets it: what a start reads from QV7.ini and
// the command line, the menus and the toolbar at two pixel densities, the
// Companies submenu, the view toggles, closing, and the messages of opening
// a company. Headless; messages are scripted.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QMenu>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/shell/main/BackupOptionsForm.h"
#include "app/shell/main/CompanyDatabaseForm.h"
#include "app/shell/main/CompanyTable.h"
#include "app/shell/main/GettingStartedForm.h"
#include "app/shell/main/WelcomeForm.h"
#include "tests/app/shell/main/CompanyWindowsFixture.h"
#include "app/shell/main/Program.h"
#include "app/shell/main/QV7Form.h"
#include "app/shell/schema/CompanySchema.h"
#include "app/shell/schema/CompanyTables.h"
#include "engine/core/files/DataFile.h"
#include "app/shell/settings/IniFile.h"
#include "engine/components/KESTRODatabase.h"
#include "platform/data/DataSet.h"
#include "platform/data/Field.h"
#include "engine/components/EngineError.h"
#include "engine/components/KESTROSession.h"
#include "platform/ui/DBControls.h"
#include "tests/platform/ui/UiTestSupport.h"

namespace qv7 {
namespace {

using qv7test::TScriptedMessages;
namespace fs = std::filesystem;

// Reads the file as raw bytes, so the "\r\n" line ends and the binary tables compare exactly. A
// file that cannot be opened gives an empty string rather than an error.
std::string ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Gives each test its own temporary program folder and builds the window from the three members
// below. A test fills folders' settings file and hooks first and calls Make afterwards, because
// the window reads the file while it is built and gets a copy of the hooks.
class MainWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    qv7test::TestApp();
    folders.ProgramFolder = dir.Path().string() + "/";
    folders.SettingsFile = folders.ProgramFolder + "QV7.ini";
    folders.PrivateFolder = folders.ProgramFolder + "Priv";
    fs::create_directories(folders.PrivateFolder);
    // CurrentDatabase is a global of the program, so a folder left by an earlier test in the same
    // process would otherwise show up in this one.
    CurrentDatabase.clear();
  }

  // Replaces the whole file. The temporary stream is closed at the end of the statement, so the
  // text is on disk before the next line builds a window from it.
  void WriteSettings(const std::string& text) { std::ofstream(folders.SettingsFile, std::ios::binary) << text; }

  // Builds the window without showing it, so the steps tied to the first showing, such as the
  // Welcome window, wait until a test calls show. The hooks are copied here: a later change to the
  // fixture's hooks does not reach this window, but variables a hook captured by reference stay
  // shared.
  std::unique_ptr<TfrmQV7> Make(std::vector<std::string> arguments = {}) {
    TMainWindowOptions options;
    options.Folders = folders;
    options.Arguments = std::move(arguments);
    options.Hooks = hooks;
    return std::make_unique<TfrmQV7>(std::move(options));
  }

  // Collects the captions behind the submenu's first separator, where the company shortcuts and,
  // when present, the More item stand. Fixed items before the separator are skipped, and a menu
  // without a separator gives an empty list.
  std::vector<std::string> ShortcutCaptions(const TfrmQV7& window) {
    std::vector<std::string> captions;
    bool afterSeparator = false;
    for (QAction* item : window.CompaniesMenu()->actions()) {
      if (item->isSeparator())
        afterSeparator = true;
      else if (afterSeparator)
        captions.push_back(item->text().toStdString());
    }
    return captions;
  }

  // Asks isHidden, which is the button's own state. isVisible would be false for each button of a
  // window that has not been shown, and most tests here never show theirs.
  std::vector<std::string> VisibleButtons(const TfrmQV7& window) {
    std::vector<std::string> names;
    for (QToolButton* button : window.findChild<QWidget*>("panelToolbar")->findChildren<QToolButton*>())
      if (!button->isHidden())
        names.push_back(button->objectName().toStdString());
    // Sorted by name, so the expected lists in the tests are alphabetical and say nothing about
    // the order on the toolbar.
    std::sort(names.begin(), names.end());
    return names;
  }

  qv7test::TTempDir dir;
  TProgramFolders folders;
  // Set these before calling Make; afterwards go through window->Hooks(), which reaches the
  // window's own copy.
  TShellHooks hooks;
};

// Starts with no QV7.ini at all, checks the defaults of menus, toolbar and session, then changes
// two entries by hand and starts again to see which of them the program writes over.
TEST_F(MainWindowTest, AFirstStartWritesTheSampleCompanyAndTakesEveryDefault) {
  auto window = Make();
  EXPECT_EQ(window->windowTitle().toStdString(), "QV7 Works Accounting with Manufacturing");
  EXPECT_EQ(window->Item("mnuAbout")->text().toStdString(), "&About QV7 Works Accounting");
  // This one object serves both starts. Its later reads see what the second window wrote, so it
  // works on the file and not on a snapshot taken here.
  TIniFile ini(folders.SettingsFile);
  EXPECT_EQ(ini.ReadString("Companies", "Sample Data", ""), folders.ProgramFolder + "Data");
  EXPECT_TRUE(window->Item("mnuCompanyName")->isChecked());
  EXPECT_TRUE(window->Item("mnuToolbarText")->isChecked());
  // The item carries the state of the toolbar texts, checked by default, although it is not shown
  // in the menu.
  EXPECT_FALSE(window->Item("mnuToolbarText")->isVisible());
  EXPECT_FALSE(window->Item("mnuConfirmExit")->isChecked());
  EXPECT_EQ(window->SystemCombo()->currentText().toStdString(), "Sales Orders");
  EXPECT_EQ(VisibleButtons(*window),
            (std::vector<std::string>{"btnCustomers", "btnReports", "btnSalesOrders", "btnShipments"}));
  EXPECT_EQ(CurrentDatabase, "");
  // One registered company gives one shortcut and no More item.
  EXPECT_EQ(ShortcutCaptions(*window), std::vector<std::string>{"Sample Data"});
  EXPECT_EQ(window->Session().SessionName(), "mySession");
  EXPECT_EQ(window->Session().LockRetryCount(), 15);
  EXPECT_TRUE(window->Session().ForceBufferFlush()) << "every commit of company data reaches the disk";
  EXPECT_EQ(window->Session().PrivateDir(), folders.PrivateFolder);
  EXPECT_EQ(window->Session().SessionType(), kestro::stLocal);
  EXPECT_EQ(window->Session().RemoteUser(), "Admin");
  // A sample company entry left empty by hand is written again.
  ini.WriteString("Companies", "Sample Data", "");
  // The server login comes from the file, which the program never writes.
  ini.WriteString("Server", "RemoteUser", "Ops");
  // The first window has to go before the second is built. The assignment alone would run Make
  // while the old window still lived, with two sessions both named mySession.
  window.reset();
  window = Make();
  EXPECT_EQ(ini.ReadString("Companies", "Sample Data", ""), folders.ProgramFolder + "Data");
  EXPECT_EQ(window->Session().RemoteUser(), "Ops");
}

// Runs a whole session for each row: settings file and arguments in, state after the start
// checked, then FormClose and the values found in the file. It shows that a system name the combo
// does not know is kept, since Payroll leaves the combo empty but is written back unchanged.
TEST_F(MainWindowTest, StartSettingsAndTheirWayBackToTheFile) {
  struct TCase {
    const char* Label;
    std::string Settings;
    std::vector<std::string> Arguments;
    std::string Combo;      // the combo's text after the start
    std::string Database;   // CurrentDatabase after the start
    std::string WrittenSystem, WrittenDatabase;
    // Decides three expectations at once: a remote session type, a disabled Backup item, and no
    // backup when the window closes.
    bool Remote;
  };
  // In the second row the name is cut after 15 characters: "Purchase Orders" is 8 + 1 + 6 long, so
  // " Extra" falls away, the rest names a combo item, and the cut form is what the close writes.
  const TCase cases[] = {
      {"system naming no item", "[General]\r\nSystem=Payroll\r\n", {}, "", "", "Payroll", "", false},
      {"system cut to 15", "[General]\r\nSystem=Purchase Orders Extra\r\n", {}, "Purchase Orders", "",
       "Purchase Orders", "", false},
      {"database from the file", "[General]\r\nDatabase=/co/one\r\n", {}, "Sales Orders", "/co/one", "Sales Orders",
       "/co/one", false},
      {"the command line wins", "[General]\r\nDatabase=/co/one\r\n", {"/co/two"}, "Sales Orders", "/co/two",
       "Sales Orders", "/co/two", false},
      {"a remote host", "[General]\r\nRemoteHost=server1\r\nSystem=GL\r\n", {}, "GL", "", "GL", "", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    fs::remove(folders.SettingsFile);
    WriteSettings(c.Settings);
    // The row before left its folder in the global; after "/co/two" the remote row would not start
    // from the empty value it expects.
    CurrentDatabase.clear();
    bool backedUp = false;
    // Assigned before Make, which copies the hooks. The flag is declared ahead of the window, so
    // it is still alive whenever the window calls the hook.
    hooks.BackupOnExit = [&](TfrmQV7&) { backedUp = true; };
    auto window = Make(c.Arguments);
    EXPECT_EQ(window->SystemCombo()->currentText().toStdString(), c.Combo);
    EXPECT_EQ(CurrentDatabase, c.Database);
    EXPECT_EQ(window->Session().SessionType(), c.Remote ? kestro::stRemote : kestro::stLocal);
    EXPECT_EQ(window->Item("mnuBackup")->isEnabled(), !c.Remote);
    if (c.Remote) {
      EXPECT_EQ(window->Session().RemoteHost(), "server1");
    }
    if (c.Combo.empty()) {  // no set applied: every button stays
      EXPECT_EQ(VisibleButtons(*window).size(), 21u);
    }
    // Calls the closing step directly, since the window was never shown. It is an ASSERT because
    // the reads below mean nothing unless the close went through and wrote the file.
    ASSERT_TRUE(window->FormClose());
    TIniFile ini(folders.SettingsFile);
    // The "?" stands for a missing key, so a close that wrote no System entry fails here and
    // cannot pass as an empty one.
    EXPECT_EQ(ini.ReadString("General", "System", "?"), c.WrittenSystem);
    EXPECT_EQ(ini.ReadString("General", "Database", ""), c.WrittenDatabase);
    EXPECT_EQ(backedUp, !c.Remote);
  }
}

// Measures the toolbar of the default Sales Orders set, with and without button texts, on one
// window that changes its scale back and forth. Each row must therefore hold whatever layout came
// before it.
TEST_F(MainWindowTest, TheToolbarKeepsItsFiguresAtBothDensities) {
  auto window = Make();
  struct TCase {
    double Scale;
    bool Text;
    int Combo, Reports, Client;
  };
  // 96 dpi: the combo ends at 124, the buttons start at 128; 120 dpi scales
  // every design figure, ties rounding to even (26 x 1.25 = 32.5 -> 32).
  const TCase cases[] = {{1.0, true, 124, 368, 452},
                         {1.0, false, 124, 206, 236},
                         {1.25, true, 155, 460, 565},
                         {1.25, false, 155, 256, 295}};
  // Three buttons stand before Reports. Without text that is 128 + 3 x 26 = 206, and at 120 dpi
  // 160 + 3 x 32 = 256, because each width is rounded before the sum; 206 x 1.25 would give 257.5.
  // With text it is 128 + 3 x 80 = 368 and 160 + 3 x 100 = 460. The client widths match the 96 dpi
  // width scaled as a whole: 236 x 1.25 = 295.
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Scale << (c.Text ? " with text" : " without text"));
    window->Item("mnuToolbarText")->setChecked(c.Text);
    // Set after the check mark, so the layout measured below follows both settings.
    window->SetScreenScale(c.Scale);
    // QRect::right() is the last pixel inside the rectangle, one less than left plus width. Adding
    // 1 gives the edge where the next control may begin.
    EXPECT_EQ(window->SystemCombo()->geometry().right() + 1, c.Combo);
    EXPECT_EQ(window->Button("btnReports")->x(), c.Reports);
    EXPECT_EQ(window->ClientSize().width(), c.Client);
    // Sales History is not in the default set, yet its place is still kept up to date and ends
    // where Reports begins.
    EXPECT_EQ(window->Button("btnSalesHistory")->geometry().right() + 1, c.Reports);
    // Count and Vendors are hidden in this set as well, so the texts and hints have to be switched
    // on buttons outside the current set too. A button has either its text or its hint: the hint
    // appears just when the text is gone.
    EXPECT_EQ(window->Button("btnPhysicalCount")->text().toStdString(), c.Text ? "Count" : "");
    EXPECT_EQ(window->Button("btnVendors")->toolTip().toStdString(), c.Text ? "" : "Vendors");
  }
  // The company name line: 22 at 96 dpi, 27 at 120.
  for (double scale : {1.0, 1.25}) {
    window->SetScreenScale(scale);
    // Compares whole client heights with and without the name line. 22 x 1.25 is 27.5, and the
    // difference comes out as 27, not the 28 that rounding that figure to even would give.
    const int withName = window->ClientSize().height();
    window->mnuCompanyNameClick();
    EXPECT_EQ(withName - window->ClientSize().height(), scale == 1.0 ? 22 : 27);
    // The second click brings the name line back, so the next scale again starts with it showing.
    window->mnuCompanyNameClick();
  }
  // Sales Analysis: only its button and Reports, side by side.
  window->SystemCombo()->setCurrentText("Sales Analysis");
  // Setting the combo's text from code is not a pick by the user and sends no activated signal, so
  // the handler that applies the set of buttons is called by hand.
  window->cboSystemClick();
  EXPECT_EQ(VisibleButtons(*window), (std::vector<std::string>{"btnReports", "btnSalesHistory"}));
  EXPECT_EQ(window->SelectedSystem(), "Sales Analysis");
}

// Rewrites the [Companies] section several times under one window and rebuilds the submenu. The
// order ignores case: by byte value Bravo and Echo would come before alpha.
TEST_F(MainWindowTest, TheCompaniesSubmenuListsFiveSortedNamesAndMore) {
  // Replaces the settings file with a [Companies] section alone, each name pointing to "/x/" plus
  // the name. Those folders do not exist, so choosing such a company ends in the error message for
  // a missing folder.
  auto ini = [&](std::initializer_list<const char*> names) {
    std::string text = "[Companies]\r\n";
    for (const char* name : names)
      text += std::string(name) + "=/x/" + name + "\r\n";
    WriteSettings(text);
  };
  // Six names, one more than the submenu holds: the first five in sorted order stay, Sample Data
  // drops out and More appears. The next list has exactly five, so all of them fit and there is no
  // More item.
  ini({"delta", "Bravo", "alpha", "Echo", "charlie", "Sample Data"});
  auto window = Make();
  EXPECT_EQ(ShortcutCaptions(*window),
            (std::vector<std::string>{"alpha", "Bravo", "charlie", "delta", "Echo", "&More..."}));
  ini({"delta", "Bravo", "alpha", "Echo", "Sample Data"});
  // The menu does not follow the file by itself; a change to the section shows after this call.
  // Unlike a start, the rebuild does not add a missing Sample Data entry, as the lists below show.
  window->RebuildCompaniesMenu();
  EXPECT_EQ(ShortcutCaptions(*window), (std::vector<std::string>{"alpha", "Bravo", "delta", "Echo", "Sample Data"}));

  // A shortcut named "More..." is a company, not the More item.
  ini({"a", "b", "c", "d", "More...", "z"});
  window->RebuildCompaniesMenu();
  int selects = 0;
  // Goes through the window's own hooks, since the window already exists and changing the
  // fixture's member would have no effect on it.
  window->Hooks().ShowSelectCompany = [&](TfrmQV7&) { ++selects; };
  QList<QAction*> items = window->CompaniesMenu()->actions();
  TScriptedMessages script;
  script.Answer("Error opening company 'More...', database '/x/More...'...\rThe specified directory does not exist.",
                plat::mrOk);
  // Six names give five shortcuts and the More item. "More..." is the fifth in order, so it is
  // next to last and the real More item is last. Had the handler judged by caption, this call
  // would have counted a select.
  window->mnuSelectCompany(items[items.size() - 2]);
  EXPECT_EQ(selects, 0);
  window->mnuSelectCompany(items.back());
  EXPECT_EQ(selects, 1);
  EXPECT_FALSE(window->Item("mnuAP")->isEnabled());  // the failed open switched the menus off
  // The Companies menu must survive a failed open, or the user could not choose another company.
  EXPECT_TRUE(window->Item("mnuCompanies")->isEnabled());

  // A name stored before names were held to the company record's 40
  // characters is cut in its caption; its item still opens its shortcut.
  const std::string longName = "Long" + std::string(296, 'n');
  ini({longName.c_str(), "b"});
  window->RebuildCompaniesMenu();
  EXPECT_EQ(ShortcutCaptions(*window), (std::vector<std::string>{"b", longName.substr(0, 40) + "..."}));
  script.Answer("Error opening company '" + longName + "', database '/x/" + longName +
                    "'...\rThe specified directory does not exist.",
                plat::mrOk);
  window->mnuSelectCompany(window->CompaniesMenu()->actions().back());
  EXPECT_TRUE(script.Done());
}

// With no settings file, the start registers Sample Data with the Data folder but does not make
// that folder. Choosing it then leads to the creation dialog instead of the missing-folder error
// other companies get.
TEST_F(MainWindowTest, TheSampleCompanyIsOfferedForCreationUntilItExists) {
  std::string caption, name, folder;
  // Stands in for the dialog: it notes the title, company name and folder it was asked for and
  // reports success without making anything.
  hooks.ShowCompanyDatabase = [&](TfrmQV7&, const std::string& c, const std::string& n, const std::string& f) {
    caption = c, name = n, folder = f;
    return true;
  };
  auto window = Make();
  // The sample is the sole company here, so there is no More item and the last action is its
  // shortcut.
  window->mnuSelectCompany(window->CompaniesMenu()->actions().back());
  EXPECT_EQ(caption, "Create Sample Data");
  EXPECT_EQ(name, "Sample Data");
  EXPECT_EQ(folder, folders.ProgramFolder + "Data");
}

// Reads the file after each click with the window still open, so the values must come from the
// toggle itself and not from the closing step, which never runs here.
TEST_F(MainWindowTest, ViewTogglesWriteTheirKeysAtOnce) {
  auto window = Make();
  TIniFile ini(folders.SettingsFile);
  // The item starts checked, so this first trigger switches it off and writes "0".
  window->Item("mnuCompanyName")->trigger();
  EXPECT_EQ(ini.ReadString("General", "ViewCompanyName", ""), "0");
  EXPECT_TRUE(window->CompanyNamePanel()->isHidden());
  window->mnuToolbarTextClick();
  EXPECT_EQ(ini.ReadString("General", "ToolbarText", ""), "0");
  // The same width as at 96 dpi without texts in the toolbar test: the click has laid out the
  // toolbar again, not just stored the key.
  EXPECT_EQ(window->ClientSize().width(), 236);
  window->Item("mnuConfirmExit")->trigger();
  EXPECT_EQ(ini.ReadString("General", "ViewConfirmExit", ""), "1");
  // A word that is no number reads as the default.
  ini.WriteString("General", "ViewConfirmExit", "yes");
  window.reset();
  EXPECT_FALSE(Make()->Item("mnuConfirmExit")->isChecked());
}

// Closes the same window twice, first answering No and then Yes, and compares the settings file
// byte by byte around each answer.
TEST_F(MainWindowTest, ConfirmExitNoKeepsTheProgramAndTheFile) {
  // The Sample Data entry matters: without it the start itself would add one, and the file would
  // differ from the copy taken below before any close was tried.
  WriteSettings("[General]\r\nViewConfirmExit=1\r\nDatabase=/co/one\r\n[Companies]\r\nSample Data=/d\r\n");
  const std::string before = ReadFile(folders.SettingsFile);
  auto window = Make();
  {
    // The inner block ends this script before the next one is set up for the second close.
    TScriptedMessages script;
    script.Answer("Close application?", plat::mrNo);
    EXPECT_FALSE(window->FormClose());
    EXPECT_EQ(script.Calls().at(0).Request.Type, plat::mtConfirmation);
  }
  EXPECT_EQ(ReadFile(folders.SettingsFile), before);
  TScriptedMessages script;
  script.Answer("Close application?", plat::mrYes);
  EXPECT_TRUE(window->FormClose());
  // The file had no System entry, and a close that goes through writes one, so the bytes must
  // differ.
  EXPECT_NE(ReadFile(folders.SettingsFile), before);
}

// Shows the window twice under different settings. The counters run on over both starts: after the
// first they stand at one welcome and no open, after the second at one of each.
TEST_F(MainWindowTest, WelcomeOrTheLastCompanyAtTheFirstShowing) {
  int welcomes = 0, opens = 0;
  // Returning false is the answer of a cancelled Welcome; it makes the window close during its own
  // show call, which is why it is not visible right afterwards.
  hooks.ShowWelcome = [&](TfrmQV7&) {
    ++welcomes;
    return false;
  };
  hooks.OpenCompanyTable = [&](TfrmQV7&) {
    ++opens;
    // true says the company table has its record, and the version has to be the program's own, or
    // the open would report a company from a previous version.
    return TCompanyTableState{true, kProgramVersion};
  };
  const std::string company = dir.Path().string() + "/co";
  fs::create_directories(company);
  // The content does not matter: the open checks that a company file exists, and the hook above
  // takes the place of reading it. The odd case of the name is part of the test.
  std::ofstream(company + "/COMPANY.dat") << "x";
  // Only the sample company registered: the Welcome window, even with a
  // database named; its Cancel closes without writing the settings.
  WriteSettings("[General]\r\nDatabase=" + company + "\r\n[Companies]\r\nSample Data=/d\r\n");
  const std::string before = ReadFile(folders.SettingsFile);
  auto window = Make();
  window->show();
  EXPECT_EQ(welcomes, 1);
  EXPECT_EQ(opens, 0);
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(ReadFile(folders.SettingsFile), before);
  // Two shortcuts: the last company opens (found ignoring case).
  WriteSettings("[General]\r\nDatabase=" + company + "\r\n[Companies]\r\nSample Data=/d\r\nMine=" + company + "\r\n");
  window.reset();
  window = Make();
  window->show();
  EXPECT_EQ(opens, 1);
  EXPECT_EQ(welcomes, 1);
  EXPECT_TRUE(window->Item("mnuAP")->isEnabled());
  window->close();
}

// Drives one window through the ways an open can fail and compares the message shown. The first
// two rows fail on the folder checks; the others pass them and fail in or after the
// OpenCompanyTable hook.
TEST_F(MainWindowTest, OpeningACompanyReportsEachFailureLetterForLetter) {
  const std::string company = dir.Path().string() + "/Acme";
  fs::create_directories(dir.Path() / "Empty");
  fs::create_directories(company);
  std::ofstream(company + "/company.DAT") << "x";
  TCompanyTableState state{true, kProgramVersion};
  std::function<void()> raise;
  // Takes state and raise by reference, so each row below can change what the window's copied hook
  // does without building a new window.
  hooks.OpenCompanyTable = [&](TfrmQV7&) {
    if (raise)
      raise();
    return state;
  };
  auto window = Make();
  struct TCase {
    const char* Label;
    // VersionOrError is the version the table claims to have, except that "!" makes the hook raise
    // an engine error. For that row Message is just the beginning of the expected text.
    std::string Name, Folder, VersionOrError, Message;
  };
  const std::string missing = dir.Path().string() + "/None", empty = dir.Path().string() + "/Empty";
  const TCase cases[] = {
      {"missing folder", "Acme", missing, "", "Error opening company 'Acme', database '" + missing +
                                                  "'...\rThe specified directory does not exist."},
      {"no company.DAT, no name", "", empty, "",
       "Error opening database '" + empty + "'...\rThe specified directory does not contain a database."},
      {"an older version", "Acme", company, "2007.1",
       "Database '" + company +
           "' was created by a previous version...\r\rData entered to a previous version must be imported so as "
           "to be compatible with the new version.\rPlease see readme.txt for instructions."},
      {"no version", "Acme", company, "",
       "Database '" + company +
           "' was created by a previous version...\r\rData entered to a previous version must be imported so as "
           "to be compatible with the new version.\rPlease see readme.txt for instructions."},
      {"an engine error", "Acme", company, "!", "Error opening company 'Acme', database '" + company + "'...\r\r"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    state.ApplicationVersion = c.VersionOrError;
    // Both branches need one type, so the lambda is wrapped in a std::function; nullptr then gives
    // an empty one, which the hook tests before calling.
    raise = c.VersionOrError == "!" ? std::function<void()>([] { kestro::RaiseEngineError(9729); }) : nullptr;
    TScriptedMessages script;
    script.Answer("", plat::mrOk);
    EXPECT_FALSE(window->OpenCompany(c.Name, c.Folder));
    // Exactly one message for each failure. It is an ASSERT because the next line takes a
    // reference to the first entry.
    ASSERT_EQ(script.Calls().size(), 1u);
    const plat::TMessageRequest& shown = script.Calls()[0].Request;
    EXPECT_EQ(shown.Text.substr(0, c.Message.size()), c.Message);
    if (c.VersionOrError != "!")
      EXPECT_EQ(shown.Text, c.Message);
    else
      EXPECT_GT(shown.Text.size(), c.Message.size());  // the engine's own text follows
    EXPECT_EQ(shown.Caption, "QV7 Works Accounting");
    EXPECT_EQ(shown.Type, plat::mtError);
  }
  // The folder is kept even when the open fails after the checks.
  EXPECT_EQ(CurrentDatabase, company);
  // The same window must still be able to open a company after five failed tries.
  state.ApplicationVersion = kProgramVersion;
  raise = nullptr;
  EXPECT_TRUE(window->OpenCompany("Acme", company));
}

// Uses hooks to play the damage, so it checks the order of steps around a repair: warning, repair,
// replacement of the record, and the result of the open.
TEST_F(MainWindowTest, ADamagedCompanyHeaderIsRepairedAndALostRowReplaced) {
  const std::string company = dir.Path().string() + "/Acme";
  fs::create_directories(company);
  std::ofstream(company + "/company.DAT") << "x";
  // The return type is written out because the body only raises and returns nothing to deduce it
  // from. This code sends the open on to the repair, while 9729 in the test above ended in a plain
  // error.
  hooks.OpenCompanyTable = [](TfrmQV7&) -> TCompanyTableState { kestro::RaiseEngineError(8961); };
  bool repairFails = false;
  int replaced = 0;
  hooks.RepairCompanyTable = [&](TfrmQV7&) {
    if (repairFails)
      kestro::RaiseEngineError(8961);
    // The repaired table has no record, so the open calls ReplaceLostCompanyRow and goes on. The
    // empty version does no harm here, although a table that still has its record fails with one.
    return TCompanyTableState{false, ""};
  };
  hooks.ReplaceLostCompanyRow = [&](TfrmQV7&) { ++replaced; };
  auto window = Make();
  {
    TScriptedMessages script;
    script.Answer("", plat::mrOk);
    EXPECT_TRUE(window->OpenCompany("", company));
    const plat::TMessageRequest& warning = script.Calls().at(0).Request;
    EXPECT_EQ(warning.Type, plat::mtWarning);
    EXPECT_TRUE(warning.Text.starts_with("Error opening database '" + company + "'...\r\r")) << warning.Text;
    EXPECT_TRUE(warning.Text.ends_with("\r\rThe program will now attempt to repair it.")) << warning.Text;
    EXPECT_EQ(replaced, 1);
  }
  // A repair that fails is a failed open, shown, never raised.
  repairFails = true;
  TScriptedMessages script;
  // Two answers, because a failing repair shows two messages: the warning before the attempt and
  // the error after it.
  script.Answer("", plat::mrOk).Answer("", plat::mrOk);
  EXPECT_FALSE(window->OpenCompany("", company));
  EXPECT_EQ(script.Calls().at(1).Request.Type, plat::mtError);
  // Still 1 from the first open: no record is put into a table whose repair failed.
  EXPECT_EQ(replaced, 1);
}

// Switching companies first has to close the open windows. The test makes one refuse and checks
// that the switch stops before the session or CurrentDatabase is touched.
TEST_F(MainWindowTest, AWindowRefusingToCloseKeepsTheOldCompanyOpen) {
  const std::string first = dir.Path().string() + "/One", second = dir.Path().string() + "/Two";
  for (const std::string& folder : {first, second}) {
    fs::create_directories(folder);
    std::ofstream(folder + "/company.DAT") << "x";
  }
  hooks.OpenCompanyTable = [](TfrmQV7& w) {
    // Opens the session for real, so the Active check after the refused switch has something to
    // lose.
    w.Session().Open();
    return TCompanyTableState{true, kProgramVersion};
  };
  auto window = Make();
  ASSERT_TRUE(window->OpenCompany("One", first));
  struct TStubborn : QWidget {
    // An ignored close event keeps the window open, as a form with unsaved input could do.
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
  };
  auto stubborn = std::make_unique<TStubborn>();
  stubborn->setObjectName("frmARInvoice");
  stubborn->show();
  // Unlike the failures above, this one leaves OpenCompany as an exception and not as a message,
  // so the text is checked in the handler.
  try {
    window->OpenCompany("Two", second);
    ADD_FAILURE() << "the open went on";
  } catch (const kestro::Exception& e) {
    EXPECT_EQ(e.Message(), "All forms must be closed before changing to another company");
  }
  EXPECT_TRUE(window->Session().Active());
  EXPECT_EQ(CurrentDatabase, first);
  // With the refusing window gone, the same call succeeds, so the refused try left nothing behind
  // that blocks a second one.
  stubborn.reset();
  EXPECT_TRUE(window->OpenCompany("Two", second));
  EXPECT_EQ(CurrentDatabase, second);
}

// What main calls, twice over one QV7_HOME, as a new user goes: the first
// run shows Welcome, whose sample company is made in the data folder
// through the "Create Sample Data" dialog and opened; closing writes the
// settings; the second run's Welcome opens the same company and creates
// nothing.
TEST_F(MainWindowTest, TheProgramsEntryMakesTheSampleCompanyOnceAndOpensItAgain) {
  // Has to be set before RunProgram, which finds its folders through it. It is removed after the
  // last run, so later tests in this process do not start in this folder.
  qputenv("QV7_HOME", QByteArray::fromStdString(dir.Path().string()));
  const std::string data = dir.Path().string() + "/Data";
  // argv needs writable characters, so a string literal will not do; static keeps them for the
  // rest of the process.
  static char name[] = "qv7";
  char* argv[] = {name, nullptr};
  struct TSeen {
    std::string Caption, Database;
    bool Open = false, Menus = false;
  };
  // Runs the program once from start to exit. The callback gets the running window, notes its
  // state, picks the given system and closes it, which lets RunProgram return; the notes must be
  // taken before the close.
  auto run = [&](const std::string& system) {
    TSeen seen;
    const int code = RunProgram(1, argv, {[&](TfrmQV7& window) {
                                  seen.Caption = window.windowTitle().toStdString();
                                  seen.Database = CurrentDatabase;
                                  seen.Open = window.tblCompany && window.tblCompany->Active();
                                  seen.Menus = window.Item("mnuAP")->isEnabled();
                                  window.SystemCombo()->setCurrentText(QString::fromStdString(system));
                                  window.cboSystemClick();
                                  window.close();
                                }});
    EXPECT_EQ(code, 0);
    return seen;
  };
  bool sampleDialog = false;
  // The dialogs are modal and block the run, so their answers are lined up beforehand, each for
  // the next dialog of its type. OK without touching a choice takes the sample company.
  qv7test::OnNextModal<TfrmWelcome>([](TfrmWelcome& welcome) { welcome.btnOK()->click(); });
  qv7test::OnNextModal<TfrmCompanyDatabase>([&](TfrmCompanyDatabase& dialog) {
    sampleDialog = dialog.Mode() == "Create Sample Data";
    dialog.btnOK()->click();
  });
  const TSeen first = run("GL");
  EXPECT_TRUE(sampleDialog);
  EXPECT_EQ(first.Caption, "QV7 Works Accounting with Manufacturing");
  EXPECT_EQ(first.Database, data);
  EXPECT_TRUE(first.Open);
  EXPECT_TRUE(first.Menus);
  TIniFile ini(dir.Path().string() + "/QV7.ini");
  EXPECT_EQ(ini.ReadString("General", "System", ""), "GL");
  EXPECT_EQ(ini.ReadString("General", "Database", ""), data);
  EXPECT_EQ(ini.ReadString("Companies", "Sample Data", ""), data);
  // Write times of the tables after the first run. They are compared after the second, so a table
  // that is rewritten is noticed even if its content is the same.
  std::map<std::string, fs::file_time_type> made;
  for (const auto& entry : fs::directory_iterator(data))
    if (entry.path().extension() == ".dat")
      made[entry.path().filename().string()] = fs::last_write_time(entry.path());
  EXPECT_EQ(made.size(), 75u);

  // Just Welcome gets an answer this time; no creation dialog is expected because the company
  // exists.
  qv7test::OnNextModal<TfrmWelcome>([](TfrmWelcome& welcome) { welcome.btnOK()->click(); });
  // A different system from the first run, so the entry read below proves that this run's close
  // wrote the file too.
  const TSeen second = run("AP");
  qunsetenv("QV7_HOME");
  EXPECT_TRUE(second.Open);
  EXPECT_EQ(second.Database, data);
  EXPECT_EQ(ini.ReadString("General", "System", ""), "AP");
  for (const auto& [file, time] : made)
    EXPECT_EQ(fs::last_write_time(fs::path(data) / file), time) << file << " was made again";
}

// A first start of a user who sets up an own company at once: Welcome,
// the Add New Company dialog with its proposed folder, the New Company
// Wizard, and the program running on the new company.
TEST_F(MainWindowTest, AFirstStartSetsUpTheUsersOwnCompanyThroughTheWizard) {
  qputenv("QV7_HOME", QByteArray::fromStdString(dir.Path().string()));
  static char name[] = "qv7";
  char* argv[] = {name, nullptr};
  const std::string folder = dir.Path().string() + "/Data1";
  std::string proposed;
  qv7test::OnNextModal<TfrmWelcome>([](TfrmWelcome& welcome) {
    welcome.radioMyCompany()->setChecked(true);
    welcome.btnOK()->click();
  });
  qv7test::OnNextModal<TfrmCompanyDatabase>([&](TfrmCompanyDatabase& dialog) {
    // Read before OK, while the dialog still exists. The text is left as proposed, so the company
    // must end up in exactly this folder.
    proposed = dialog.editDatabase()->text().toStdString();
    dialog.editCompanyName()->setText("Acme Ltd");
    dialog.btnOK()->click();
  });
  // Fills in one field on the first page and one after the first Next, then clicks on. The fourth
  // Next ends the wizard; nothing else here closes it.
  qv7test::OnNextModal<TfrmGettingStarted>([](TfrmGettingStarted& wizard) {
    wizard.Edit("FiscalYear")->Field()->SetAsInteger(2030);
    wizard.btnNext()->click();
    wizard.Edit("BankName")->Field()->SetAsString("First Bank");
    wizard.btnNext()->click();
    wizard.btnNext()->click();
    wizard.btnNext()->click();
  });
  // The new company's first exit asks whether to back up on exit.
  qv7test::OnNextModal<TfrmBackupOptions>([](TfrmBackupOptions& options) { options.btnCancel()->click(); });
  struct TSeen {
    std::string Database, CompanyName;
    bool Menus = false, Listed = false;
  } seen;
  const int code = RunProgram(1, argv, {[&](TfrmQV7& window) {
                                seen.Database = CurrentDatabase;
                                // Moves to the first record, so the name read next does not depend
                                // on where the start left the table.
                                window.tblCompany->First();
                                seen.CompanyName = window.tblCompany->FieldByName("CompanyName")->AsString();
                                seen.Menus = window.Item("mnuAP")->isEnabled();
                                // Looks through the whole submenu, since the new company may stand
                                // at any place in the sorted list.
                                for (QAction* item : window.CompaniesMenu()->actions())
                                  seen.Listed = seen.Listed || item->text() == "Acme Ltd";
                                window.close();
                              }});
  qunsetenv("QV7_HOME");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(proposed, folder);
  EXPECT_EQ(seen.Database, folder);
  EXPECT_EQ(seen.CompanyName, "Acme Ltd");
  EXPECT_TRUE(seen.Menus);
  EXPECT_TRUE(seen.Listed);
  TIniFile ini(dir.Path().string() + "/QV7.ini");
  EXPECT_EQ(ini.ReadString("Companies", "Acme Ltd", ""), folder);
  EXPECT_EQ(ini.ReadString("General", "Database", ""), folder);
}

// A first start whose Welcome is cancelled: the program ends at once and
// writes neither the company it never opened nor the toolbar's system.
TEST_F(MainWindowTest, CancellingWelcomeEndsTheFirstStartWritingNothingOfASession) {
  qputenv("QV7_HOME", QByteArray::fromStdString(dir.Path().string()));
  static char name[] = "qv7";
  char* argv[] = {name, nullptr};
  bool started = false;
  qv7test::OnNextModal<TfrmWelcome>([](TfrmWelcome& welcome) { welcome.btnCancel()->click(); });
  const int code = RunProgram(1, argv, {[&](TfrmQV7& window) {
                                started = true;
                                // Reached only if the program wrongly starts; closing the window
                                // lets the run end, so the test fails on the flag below instead of
                                // hanging.
                                window.close();
                              }});
  qunsetenv("QV7_HOME");
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(started);
  TIniFile ini(dir.Path().string() + "/QV7.ini");
  // The default "none" tells a missing key from an empty one: the test wants no entry at all.
  EXPECT_EQ(ini.ReadString("General", "Database", "none"), "none");
  EXPECT_EQ(ini.ReadString("General", "System", "none"), "none");
  EXPECT_FALSE(fs::exists(dir.Path() / "Data"));
}

// The built program (its own main and modules, driven from inside by the
// smoke start-up) on a fresh machine: Welcome waits, with no company made
// before the choice; the sample company opens; the selector works before
// and after the company is chosen again; every window of the shell's menus
// opens and closes; the exit with the backup on exit at Ask, answered OK,
// leaves a copy of the company in its weekday folder.
TEST_F(MainWindowTest, TheBuiltProgramRunsAUsersFirstSessionAndBacksUpOnExit) {
  const std::string home = dir.Path().string(), report = home + "/smoke.txt";
  // The program runs as a process of its own, so its main, its exit code and a possible crash can
  // be observed without ending the tests.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Set in the child after the fork, so the environment of the test process stays as it was.
    setenv("QV7_HOME", home.c_str(), 1);
    setenv("QV7_SMOKE_REPORT", report.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, 2);
    // Returns only if the program could not be started.
    execl(QV7_SMOKE_PROGRAM, QV7_SMOKE_PROGRAM, static_cast<char*>(nullptr));
    // _exit leaves at once, without running the exit handlers copied from the test process. The
    // code 127 then shows up in the status check below.
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);  // the run ends itself, or its watchdog ends it
  // Read before the checks, so a crash or a bad exit code is reported together with the steps
  // reached so far. If no report was written, the text is empty.
  const std::string lines = ReadFile(report);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << lines;
  EXPECT_EQ(WEXITSTATUS(status), 0) << lines;

  const std::string data = home + "/Data";
  // Each line is searched with its line end, so a longer line that merely begins the same way does
  // not count. The order of the steps is not checked.
  for (const std::string& line : std::vector<std::string>{"welcome, data folder not made", "create sample data", "opened " + data, "selector GL",
        "chosen again " + data, "selector after the switch", "opened and closed frmCompany",
        "opened and closed frmUsers", "opened and closed frmPack", "opened and closed frmBackupOptions",
        "opened and closed frmBackup", "opened and closed frmCompanyDatabase",
        "opened and closed frmOrganizeCompanies", "opened and closed frmAbout", "exit", "backup on exit: OK"})
    EXPECT_NE(lines.find(line + "\n"), std::string::npos) << line << " not in\n" << lines;
  EXPECT_EQ(lines.find("missing"), std::string::npos) << lines;

  // One weekday folder, holding the company's files as they were at exit.
  std::vector<fs::path> copies;
  for (const auto& entry : fs::directory_iterator(data + "/backup"))
    copies.push_back(entry.path());
  ASSERT_EQ(copies.size(), 1u);
  // File name to content, for the company folder and its copy; comparing the two maps finds
  // missing, extra and changed files at once.
  std::map<std::string, std::string> company, copied;
  // Regular files only, which leaves out the backup folder that lies inside the company folder.
  // The lock file kestro.lck is left out on both sides.
  for (const auto& entry : fs::directory_iterator(data))
    if (entry.is_regular_file() && entry.path().filename() != "kestro.lck")
      company[entry.path().filename().string()] = ReadFile(entry.path().string());
  for (const auto& entry : fs::directory_iterator(copies[0]))
    if (entry.path().filename() != "kestro.lck")
      copied[entry.path().filename().string()] = ReadFile(entry.path().string());
  // Guards the comparison below, which two empty maps would pass.
  EXPECT_GE(company.size(), 150u);
  EXPECT_EQ(copied, company);
}

// A damaged header of the company table: the warning, the repair, and a
// record that replaces the lost one.
TEST_F(MainWindowTest, ADamagedCompanyTableIsRepairedAndItsLostRecordReplaced) {
  const std::string company = dir.Path().string() + "/Acme";
  fs::create_directories(company);
  auto window = Make();
  // Installs the real table functions in place of the hooks the earlier repair test played, so
  // here an actual file is damaged, repaired and read again.
  InstallCompanyTables(*window);
  // CreateAllTables takes no folder, so the database has to point to the company first.
  window->Database().SetDirectory(company);
  CreateAllTables();
  {
    // The first letter of the last column's stored name made a digit: the
    // header no longer checks, and a repair renames the column.
    const std::size_t columns = FindCompanyTable("Company")->Columns.size();
    // in together with out keeps the content; out alone would empty the file. The block closes the
    // stream before OpenCompany, so the changed byte is in the file by then.
    std::fstream file(company + "/Company.dat", std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(file.good());
    // The definitions lie one after another, so the last of n columns starts n - 1 sizes after the
    // first: with 5 columns, 4 sizes in. Three bytes further is the first letter of its name.
    file.seekp(static_cast<std::streamoff>(kestro::kDataDefinitionsOffset +
                                           (columns - 1) * kestro::kFieldDefinitionSize + 3));
    file.put('9');
  }
  TScriptedMessages script;
  script.Answer("", plat::mrOk);
  // Kept and checked after the message, so an open that fails still has its warning examined
  // first.
  const bool opened = window->OpenCompany("Acme", company);
  ASSERT_FALSE(script.Calls().empty());
  const plat::TMessageRequest& warning = script.Calls()[0].Request;
  EXPECT_EQ(warning.Type, plat::mtWarning);
  EXPECT_TRUE(warning.Text.starts_with("Error opening company 'Acme', database '" + company + "'...\r\r"))
      << warning.Text;
  EXPECT_TRUE(warning.Text.ends_with("\r\rThe program will now attempt to repair it.")) << warning.Text;
  ASSERT_TRUE(opened);
  ASSERT_TRUE(window->tblCompany->Active());
  window->tblCompany->First();
  // The record was lost with the damage, so these are the values of the replacement: a name that
  // asks the user to enter the data again, and usable defaults beside it.
  EXPECT_EQ(window->tblCompany->FieldByName("CompanyName")->AsString(), "Data lost: please re-enter");
  EXPECT_EQ(window->tblCompany->FieldByName("FiscalYear")->AsInteger(), 1990);
  EXPECT_EQ(window->tblCompany->FieldByName("CompanyNo")->AsInteger(), 1);
  EXPECT_EQ(window->tblCompany->FieldByName("ARInvoiceCopies")->AsInteger(), 1);
  // The replacement carries the current version; with an older or empty one the next open would
  // refuse the company as made by a previous version.
  EXPECT_EQ(window->tblCompany->FieldByName("ApplicationVersion")->AsString(), kProgramVersion);
}

}  // namespace
}  // namespace qv7

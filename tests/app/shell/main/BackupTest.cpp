// Backups as a user meets them: the backup on exit into the weekday folder
// (Always, the options asked first, another workstation, a copy failing half
// way),
// the Backup window's refusals, its question before another company's files
// are overwritten and its copy, and the copy routine on its own.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "app/shell/main/BackupFiles.h"
#include "app/shell/main/BackupForm.h"
#include "app/shell/main/BackupOptionsForm.h"
#include "app/shell/main/CalendarForm.h"
#include "app/shell/main/CompanyUse.h"
#include "app/shell/main/DialerForm.h"
#include "app/shell/main/ModuleCommands.h"
#include "engine/components/KESTROTable.h"
#include "engine/library/system/FaultFileLayer.h"
#include "engine/library/system/PosixFileLayer.h"
#include "platform/data/DateTime.h"
#include "platform/ui/DBControls.h"
#include "platform/ui/FormSupport.h"
#include "tests/app/shell/main/CompanyFolderFixture.h"

namespace qv7 {
namespace {

using qv7test::CompanyFolderTest;
using qv7test::FilesIn;
using qv7test::ReadWhole;
using qv7test::TCallKind;
using qv7test::TScriptedMessages;
using qv7test::WriteWhole;
namespace fs = std::filesystem;

// 8 December 2026, a Tuesday, at noon.
constexpr double kTuesday = 46364.5;

// Runs on the fixture's open company with the window's clock fixed at noon on a Tuesday, so a
// backup on exit has one known target folder. A typical test stores a choice with Choose, closes
// the window, and compares the copied files with the company's own by name and content.
class BackupTest : public CompanyFolderTest {
protected:
  void SetUp() override {
    CompanyFolderTest::SetUp();
    RegisterBackupWindows(*window);
    // The clock is changed in a copy of the window's locale settings, which is then put back
    // whole, so the day names and formats stay as the fixture set them.
    plat::TFormatSettings locale = window->DateLocale();
    locale.Now = [] { return kTuesday; };
    window->SetDateLocale(locale);
    // Something that is not a table, and a subfolder that is not copied.
    WriteWhole(company + "/notes.txt", "first week");
    // The folder gives the copy something to leave out: later checks expect notes.txt in the
    // backup but no letters folder.
    fs::create_directories(company + "/letters");
    WriteWhole(company + "/letters/a.txt", "a letter");
  }
  // Puts empty entries under the two window names before the base fixture is torn down, since the
  // registrations are made by free functions and are not members of this test.
  void TearDown() override {
    RegisterWindow("frmBackupOptions", {});
    RegisterWindow("frmBackup", {});
    CompanyFolderTest::TearDown();
  }

  // Stores the backup choice in the company record as the program reads it on exit: 1 is Always, 2
  // is Never, 3 is Ask, and Null means nobody has chosen yet. The value is posted at once, so it
  // is in the table before a test closes the window.
  void Choose(const plat::Variant& choice) {
    Company().Edit();
    Field("BackupOnExit")->SetValue(choice);
    Company().Post();
  }

  // The company's files as they are now, the lock file aside: the engine
  // may rewrite it while the company is open.
  std::map<std::string, std::string> CompanyFiles() {
    auto files = FilesIn(company);
    files.erase("kestro.lck");
    return files;
  }
  // Drops the lock file just as CompanyFiles does, so the two maps can be compared directly.
  // FilesIn takes in the files directly in the folder and not those in subfolders, which is why
  // tests check for stray subfolders separately.
  std::map<std::string, std::string> Copied(const std::string& folder) {
    auto files = FilesIn(folder);
    files.erase("kestro.lck");
    return files;
  }

  std::string Tuesday() const { return company + "/backup/Tuesday"; }
};

// Runs Action once the modal window of that name is up (it may come after
// other event processing of the closing). The watch ends with the test.
class TWhenShown {
public:
  // The action is stored by value, but whatever it captures by reference must outlive the watch,
  // so tests declare their flags before it.
  template <typename Action>
  TWhenShown(const char* name, Action action) {
    // Polling is needed because window->close() does not return while a modal window is up: the
    // timer fires inside that window's own event loop and lets the action press its buttons.
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this, name, action] {
      QWidget* window = plat::FindWindow(name);
      if (!window || !window->isVisible())
        return;
      // Stopped before the action runs, because the action may process events itself and the next
      // tick would otherwise run it a second time on the same window.
      timer_.stop();
      action(window);
    });
    timer_.start();
  }

private:
  QTimer timer_;
};

TEST(BackupFolderTest, TheWeekdayFolderFollowsTheLocalesClockAndDayNames) {
  plat::TFormatSettings locale;
  locale.Now = [] { return kTuesday; };
  EXPECT_EQ(WeekdayBackupFolder("/data/Acme", locale), "/data/Acme/backup/Tuesday");
  locale.LongDayNames = {"dimanche", "lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi"};
  // Four days after the Tuesday is a Saturday. The day names start with Sunday, so Saturday takes
  // the seventh entry, "samedi".
  locale.Now = [] { return kTuesday + 4; };
  EXPECT_EQ(WeekdayName(locale), "samedi");
}

// Closes the window twice on the same fixed Tuesday, so the second backup meets the folder that
// the first one filled and has to replace its files.
TEST_F(BackupTest, AlwaysCopiesTheCompanyFilesIntoTheWeekdayFolderAndASecondExitReplacesThem) {
  Choose(1);
  TScriptedMessages silent;
  window->close();
  // The close must also have ended the session; the backup does not leave the company open behind
  // it.
  EXPECT_FALSE(window->Session().Active());
  ASSERT_TRUE(fs::is_directory(Tuesday()));
  const auto copied = Copied(Tuesday());
  EXPECT_EQ(copied, CompanyFiles());
  // 150 data and index files, 12 large-object files and notes.txt make 163. The fixed count guards
  // against both sides of the comparison above being short in the same way.
  EXPECT_EQ(copied.size(), 2u * 75u + 12u + 1u);  // data and index files, 12 large-object files, notes.txt
  EXPECT_FALSE(fs::exists(Tuesday() + "/letters"));
  // The backup folder lies inside the company folder, so a copy that went into subfolders would
  // copy earlier backups into the new one.
  EXPECT_FALSE(fs::exists(Tuesday() + "/backup"));

  // The next Tuesday: the folder's files are replaced.
  WriteWhole(company + "/notes.txt", "second week");
  ASSERT_TRUE(window->OpenCompany("Acme", company));
  window->close();
  EXPECT_EQ(ReadWhole(Tuesday() + "/notes.txt"), "second week");
  EXPECT_EQ(Copied(Tuesday()), CompanyFiles());
  EXPECT_FALSE(fs::exists(Tuesday() + "/backup"));
}

// The shared date picker and dialer are made once for the whole run (the
// program makes them on its stack): the walk before the backup on exit
// hides them, shown or not, and never frees them.
TEST_F(BackupTest, TheBackupOnExitLeavesTheSharedWindowsAlive) {
  // 1 backs up without asking and 3 goes through the Backup window, so both ways out of the
  // program are tried against the shared windows.
  for (const int choice : {1, 3}) {
    SCOPED_TRACE(choice);
    // The first round's close ended the session, so the second round has to open the company again
    // before it can store a choice.
    if (!window->Session().Active()) {
      ASSERT_TRUE(window->OpenCompany("Acme", company));
    }
    TfrmCalendar calendar(window->DateLocale());
    TfrmDialer dialer(window->Settings());
    // A QPointer turns null when its widget is destroyed, so the test can tell afterwards whether
    // the close deleted either window. Both are on the stack here, as in the program, and must
    // never be deleted by anyone else.
    QPointer<QWidget> watchCalendar(&calendar), watchDialer(&dialer);
    // The calendar is shown and the dialer is not, so one round covers both a visible and a hidden
    // shared window.
    calendar.show();
    Choose(choice);
    TScriptedMessages silent;
    // Has no effect in the first round, where no Backup window comes up. In the second it accepts
    // the folder the window proposes, which is the weekday folder, so the same comparison holds
    // for both rounds.
    TWhenShown watch("frmBackup", [](QWidget* backup) {
      EXPECT_TRUE(plat::FindWindow("frmCalendar")) << "alive while the backup window is up";
      backup->findChild<QPushButton*>("btnOK")->click();
    });
    window->close();
    ASSERT_TRUE(watchCalendar && watchDialer);
    EXPECT_FALSE(calendar.isVisible());
    EXPECT_EQ(Copied(Tuesday()), CompanyFiles());
    // Removed so that the second round's comparison can succeed only through a copy made in that
    // round.
    fs::remove_all(company + "/backup");
  }
}

// Makes one good backup, then a second one on the same weekday that runs out of space, and checks
// that the first is still complete. The new copy must therefore not touch the old folder until it
// has succeeded.
TEST_F(BackupTest, ACopyFailingHalfWayKeepsLastWeeksFolderAndSaysSo) {
  Choose(1);
  {
    TScriptedMessages silent;
    window->close();
  }
  // Taken with FilesIn rather than Copied, so the kept folder is compared with its lock file
  // included.
  const auto lastWeek = FilesIn(Tuesday());
  ASSERT_FALSE(lastWeek.empty());
  WriteWhole(company + "/notes.txt", "second week");
  ASSERT_TRUE(window->OpenCompany("Acme", company));

  // The disk fills while the new copy is written: some files are there,
  // then a write fails.
  kestro::TFaultFileLayer faults;
  TScriptedMessages script;
  script.Answer("", plat::mrOk);
  {
    // The limited disk applies just to the close. The company was opened before it, and the checks
    // below run after the ordinary file layer is back.
    kestro::TScopedOSFileLayer scope(faults);
    faults.SetFreeSpace(40000);
    window->close();
  }
  ASSERT_EQ(script.Calls().size(), 1u);
  const plat::TMessageRequest& message = script.Calls()[0].Request;
  EXPECT_TRUE(message.Text.starts_with("The backup on exit to " + Tuesday() + " failed:\rCannot copy ")) << message.Text;
  // The message carries the system's own text for a full disk, taken from the same error category
  // here so that the test does not depend on its wording.
  EXPECT_TRUE(message.Text.ends_with(std::generic_category().message(ENOSPC) +
                                     "\r\rThe backup made there before is kept."))
      << message.Text;
  EXPECT_EQ(message.Type, plat::mtError);
  EXPECT_EQ(message.Caption, kApplicationTitle);
  EXPECT_EQ(FilesIn(Tuesday()), lastWeek);
  EXPECT_EQ(ReadWhole(Tuesday() + "/notes.txt"), "first week");
  EXPECT_EQ(FilesIn(company + "/backup").size(), 0u);
  // One entry and no loose files means the weekday folder stands alone in the backup folder: the
  // unfinished copy left no partial folder beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(company + "/backup"), fs::directory_iterator()), 1);
}

TEST_F(BackupTest, AnUnchosenOptionAsksFirstAndAlwaysThenBacksUp) {
  // Null is a different state from Never: the close has to ask, while a stored 2 goes through
  // without a window.
  Choose(plat::Variant::Null());
  TScriptedMessages silent;
  bool asked = false;
  TWhenShown watch("frmBackupOptions", [&](QWidget* shown) {
    auto* options = dynamic_cast<TfrmBackupOptions*>(shown);
    ASSERT_NE(options, nullptr);
    asked = true;
    EXPECT_EQ(options->windowTitle(), "Backup Options");
    // No button is selected for a Null choice, so the user is not led to take a default for a
    // decision.
    EXPECT_EQ(options->radioBackupOnExit()->ItemIndex(), -1);
    // The first button stands for 1, Always: the stored value is the button's index plus one. The
    // backup then follows in the same close.
    options->radioBackupOnExit()->Button(0)->click();
    options->btnOK()->click();
  });
  window->close();
  EXPECT_TRUE(asked);
  EXPECT_TRUE(fs::exists(Tuesday() + "/notes.txt"));
  // The choice was stored.
  ASSERT_TRUE(window->OpenCompany("Acme", company));
  EXPECT_EQ(Field("BackupOnExit")->AsInteger(), 1);
}

// Shows one window object three times, leaving it by Cancel, by closing it and by OK. Every
// showing has to load the stored choice afresh, and the first two must leave nothing of the user's
// click behind.
TEST_F(BackupTest, TheOptionsWindowKeepsOrDropsTheChoice) {
  Choose(2);
  TfrmBackupOptions options(*window);
  options.show();
  // The stored 2 appears as index 1, one less than the value; the button at index 2 is Ask and
  // would store 3.
  EXPECT_EQ(options.radioBackupOnExit()->ItemIndex(), 1);
  EXPECT_EQ(options.radioBackupOnExit()->Button(2)->text(), "Ask");
  options.radioBackupOnExit()->Button(2)->click();
  options.btnCancel()->click();
  // Browse state shows that the edit was ended and not just hidden with the window; an edit left
  // open could be posted later with the dropped choice in it.
  EXPECT_EQ(Company().State(), plat::dsBrowse);
  EXPECT_EQ(Field("BackupOnExit")->AsInteger(), 2);
  options.show();
  options.radioBackupOnExit()->Button(2)->click();
  options.close();  // closing another way drops it too
  EXPECT_EQ(Company().State(), plat::dsBrowse);
  EXPECT_EQ(Field("BackupOnExit")->AsInteger(), 2);
  options.show();
  options.radioBackupOnExit()->Button(2)->click();
  options.btnOK()->click();
  EXPECT_EQ(options.result(), QDialog::Accepted);
  EXPECT_EQ(Company().State(), plat::dsBrowse);
  // Reads the record again from the table, so the 3 checked next is the stored value and not what
  // is left in the edit buffer.
  Company().Refresh();
  EXPECT_EQ(Field("BackupOnExit")->AsInteger(), 3);
}

// With the record deleted there is no row to hold an answer, so the close neither asks nor backs
// up, although the field has no value here either.
TEST_F(BackupTest, ACompanyWithoutItsRecordHasNoChoiceToAskFor) {
  Company().Delete();
  bool asked = false;
  // Cancels the window if it does come up, so a wrong question shows as a failed check instead of
  // leaving the close waiting for an answer.
  TWhenShown watch("frmBackupOptions", [&](QWidget* form) {
    asked = true;
    form->findChild<QPushButton*>("btnCancel")->click();
  });
  TScriptedMessages silent;
  window->close();
  EXPECT_FALSE(asked);
  EXPECT_FALSE(fs::exists(company + "/backup"));
}

TEST_F(BackupTest, AnotherWorkstationOnTheCompanyMeansNoBackupAndNoMessage) {
  Choose(1);
  // Held in a variable to keep the other process on the company table until after the close; a
  // temporary would end at once and the backup would go ahead.
  auto other = OtherWorkstationOn("Company");
  TScriptedMessages silent;
  window->close();
  EXPECT_FALSE(fs::exists(company + "/backup"));
}

TEST_F(BackupTest, NeverDoesNothingAndAskShowsTheBackupWindow) {
  Choose(2);
  TScriptedMessages silent;
  window->close();
  EXPECT_FALSE(fs::exists(company + "/backup"));

  ASSERT_TRUE(window->OpenCompany("Acme", company));
  Choose(3);
  bool shown = false;
  // The parameter hides the fixture's window inside the action. Company() still reaches the
  // fixture's table, and backup is the form on show.
  TWhenShown watch("frmBackup", [&](QWidget* window) {
    auto* backup = dynamic_cast<TfrmBackup*>(window);
    ASSERT_NE(backup, nullptr);
    shown = true;
    // The company table is open again for the window, shared.
    EXPECT_TRUE(Company().Active());
    EXPECT_EQ(backup->editBackupTo()->text().toStdString(), Tuesday());
    // Cancel gives up the backup but not the exit: the close goes on and no folder is made.
    backup->btnCancel()->click();
  });
  window->close();
  EXPECT_TRUE(shown);
  EXPECT_FALSE(fs::exists(company + "/backup"));
}

TEST_F(BackupTest, TheGeneralMenusBackupItemsOpenTheirWindowsForOneShowing) {
  TScriptedMessages silent;
  std::vector<std::string> shown;
  for (const auto& [item, name] : {std::pair{"mnuBackupOptions", "frmBackupOptions"}, std::pair{"mnuBackupNow", "frmBackup"}}) {
    TWhenShown watch(name, [&](QWidget* form) {
      shown.push_back(form->windowTitle().toStdString());
      form->findChild<QPushButton*>("btnCancel")->click();
    });
    // The action's button press has to happen while the item's window is up, so the watch is set
    // before the item is triggered.
    window->Item(item)->trigger();
    QApplication::processEvents();
    // After its showing the window must be gone, not hidden, so that the next call makes a new
    // one.
    EXPECT_EQ(plat::FindWindow(name), nullptr) << name;
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"Backup Options", "Backup"}));
  EXPECT_TRUE(Company().Active());
}

// Runs the refusals in order on one window, from the folder's text through its identity to who is
// using the company. The last two cases use a valid folder, so nothing but the open form or the
// other workstation can be the reason for them.
TEST_F(BackupTest, TheBackupWindowRefusesWithItsTexts) {
  const std::string link = dir.Path().string() + "/AcmeLink";
  fs::create_directory_symlink(company, link);
  QWidget* list = nullptr;
  std::unique_ptr<qv7test::TChildProcess> other;
  // Before, where given, sets the scene just ahead of its case. What it sets up stays for the
  // cases after it, so their order matters.
  struct TCase {
    std::string Folder;
    std::string Message;
    std::function<void()> Before;
  };
  const std::string upper = dir.Path().string() + "/ACME";
  const std::vector<TCase> cases = {
      {"", "Backup to folder must be entered", {}},
      {"C:/", "Backup to folder invalid", {}},
      {"reldir/Copy", "Backup to folder must be a full path, beginning with /.", {}},
      {dir.Path().string() + "/\u0141\u00f3d\u017a", "Backup to folder must not contain character U+0141.", {}},
      {upper, "Backup to folder must not be same as database folder", {}},
      {company + "/", "Backup to folder must not be same as database folder", {}},
      {company + "/.", "Backup to folder must not be same as database folder", {}},
      {link, "Backup to folder must not be same as database folder", {}},
      {link + "/", "Backup to folder must not be same as database folder", {}},
      {dir.Path().string() + "/Copy", "All forms must be closed before running this option",
       [&] {
         list = new QWidget;
         list->setObjectName("frmVendors");
         list->show();
         // A minimised form still counts as open; being out of sight is not enough to let the
         // backup go ahead.
         list->showMinimized();
       }},
      {dir.Path().string() + "/Copy", "No one else can be using QV7 Works Accounting",
       [&] {
         // The form has to go first, because its refusal comes before the check for other users
         // and would hide the message expected here.
         delete list;
         other = OtherWorkstationOn("Company");
       }},
  };
  TfrmBackup backup(*window);
  backup.setObjectName("frmBackup");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Folder);
    if (c.Before)
      c.Before();
    TScriptedMessages script;
    script.Answer(c.Message, plat::mrOk);
    backup.editBackupTo()->setText(QString::fromStdString(c.Folder));
    backup.btnOK()->click();
    EXPECT_NE(backup.result(), QDialog::Accepted);
    // A refusal must leave the company usable: its table is open after each case, and neither the
    // valid target nor the relative folder has been created.
    EXPECT_TRUE(Company().Active());
    EXPECT_FALSE(fs::exists(dir.Path() / "Copy"));
    EXPECT_FALSE(fs::exists("reldir"));
  }
  // The closing separator went before the comparison.
  EXPECT_EQ(backup.editBackupTo()->text().toStdString(), dir.Path().string() + "/Copy");
}

// Runs a backup from the window to its end. The untouched frmCustomers stands for a form the user
// has closed but the program still holds, and frmCalendar for a popup that must survive.
TEST_F(BackupTest, TheBackupWindowDropsAClosingSeparatorAndCopiesTheCompany) {
  // Hidden forms are released, the shared popups kept.
  auto* hidden = new QWidget;
  hidden->setObjectName("frmCustomers");
  auto* calendar = new QWidget;
  calendar->setObjectName("frmCalendar");
  TScriptedMessages silent;
  TfrmBackup backup(*window);
  backup.setObjectName("frmBackup");
  backup.editBackupTo()->setText(QString::fromStdString(dir.Path().string() + "/Copy/"));
  backup.btnOK()->click();
  EXPECT_EQ(backup.result(), QDialog::Accepted);
  EXPECT_EQ(backup.editBackupTo()->text().toStdString(), dir.Path().string() + "/Copy");
  EXPECT_EQ(Copied(dir.Path() / "Copy"), CompanyFiles());
  EXPECT_FALSE(fs::exists(dir.Path() / "Copy" / "letters"));
  EXPECT_TRUE(Company().Active());
  // The table must be back in shared mode, or other workstations would be kept out of the company
  // after the backup.
  EXPECT_FALSE(CompanyTableOf(*window).Exclusive());
  // The copy has deleted this widget, so it is looked up by name; the pointer hidden must not be
  // used after the click.
  EXPECT_EQ(plat::FindWindow("frmCustomers"), nullptr);
  EXPECT_EQ(plat::FindWindow("frmCalendar"), calendar);
}

// Answers No, then Yes, on the same window. The target's file is spelled Company.dat while the
// question names company.DAT, so a company is recognised whatever the letter case of its files.
TEST_F(BackupTest, AFolderHoldingACompanyIsOverwrittenOnlyAfterYes) {
  const std::string target = dir.Path().string() + "/Other";
  fs::create_directories(target);
  WriteWhole(target + "/Company.dat", "another company");
  const std::string question = "The folder " + target +
                               " holds a company's database (company.DAT).\rIts files will be overwritten by this "
                               "backup.\r\rDo you want to continue?";
  TfrmBackup backup(*window);
  backup.setObjectName("frmBackup");
  backup.editBackupTo()->setText(QString::fromStdString(target));
  {
    TScriptedMessages script;
    script.Answer(question, plat::mrNo);
    backup.btnOK()->click();
    EXPECT_EQ(script.Calls().at(0).Request.Buttons, plat::mbYesNo);
    // No is the default, so pressing Enter without reading does not overwrite another company.
    EXPECT_EQ(script.Calls().at(0).Request.DefaultButton, plat::mbNo);
    EXPECT_EQ(script.Calls().at(0).Request.Caption, kApplicationTitle);
  }
  EXPECT_NE(backup.result(), QDialog::Accepted);
  EXPECT_EQ(FilesIn(target).size(), 1u);
  EXPECT_EQ(ReadWhole(target + "/Company.dat"), "another company");
  EXPECT_TRUE(Company().Active());

  TScriptedMessages script;
  script.Answer(question, plat::mrYes);
  backup.btnOK()->click();
  EXPECT_EQ(backup.result(), QDialog::Accepted);
  // Equal maps mean that the other company's text is gone and that no file of its own is left
  // beside the new ones, the lock file aside.
  EXPECT_EQ(Copied(target), CompanyFiles());
}

TEST_F(BackupTest, BrowseStartsInTheBoxesFolderAndPutsTheChoiceThere) {
  TfrmBackup backup(*window);
  backup.show();
  EXPECT_EQ(backup.editBackupTo()->text().toStdString(), Tuesday());
  TScriptedMessages script;
  script.AnswerFile(TCallKind::Folder, "/media/stick");
  backup.btnBrowse()->click();
  ASSERT_EQ(script.Calls().size(), 1u);
  EXPECT_EQ(script.Calls()[0].Caption, "Select folder to backup to");
  // The folder dialog starts from what is in the box, here still the proposed weekday folder, and
  // BackupStartFolder holds the same value.
  EXPECT_EQ(script.Calls()[0].Value, Tuesday());
  EXPECT_EQ(BackupStartFolder, Tuesday());
  EXPECT_EQ(backup.editBackupTo()->text().toStdString(), "/media/stick");
  // The false makes this a dismissed dialog: the folder chosen before has to stay in the box and
  // not be replaced by the empty result.
  script.AnswerFile(TCallKind::Folder, "", false);
  backup.btnBrowse()->click();
  EXPECT_EQ(backup.editBackupTo()->text().toStdString(), "/media/stick");
  backup.hide();
}

// The copy on its own: through the engine's file layer, so a write that
// fails half way is reported naming the file, and the files before it stay.
TEST(CopyDatabaseFilesTest, CopiesByteForByteThroughTheFileLayerAndReportsAFailure) {
  qv7test::TestApp();
  qv7test::TTempDir dir;
  const fs::path from = dir.Path() / "from";
  fs::create_directories(from / "sub");
  // 3 MiB and 17 bytes takes more than one write and does not end on a round size, so a lost or
  // padded last chunk would show in the comparison.
  const std::string big(3 * 1024 * 1024 + 17, 'x');
  WriteWhole(from / "a.dat", "alpha");
  WriteWhole(from / "b.dat", big);
  WriteWhole(from / "c.dat", "");
  WriteWhole(from / "sub" / "d.dat", "delta");

  // The progress dialog and the hourglass are there while the files move.
  struct TWatch : kestro::TOSFileLayer {
    // Bound when the watch is made, before it is installed as the current layer. Asking for the
    // current layer in each call would lead back to the watch itself and never end.
    kestro::TOSFileLayer& inner = kestro::OSFileLayer();
    bool hourglass = false, dialog = false;
    kestro::TOSHandle Open(const std::string& n, const kestro::TOSOpen& h) override { return inner.Open(n, h); }
    kestro::TOSHandle Create(const std::string& n, bool t, bool h) override {
      // Create is called as each target file is begun, so the cursor and the dialog are looked for
      // in the middle of the copy, when both have to be up.
      hourglass = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
      for (QWidget* w : QApplication::topLevelWidgets())
        dialog = dialog || (qobject_cast<QProgressDialog*>(w) && w->windowTitle() == "Backing up database");
      return inner.Create(n, t, h);
    }
    bool Close(kestro::TOSHandle h) override { return inner.Close(h); }
    bool Delete(const std::string& n) override { return inner.Delete(n); }
    bool Rename(const std::string& a, const std::string& b) override { return inner.Rename(a, b); }
    std::int64_t Seek(kestro::TOSHandle h, int m, std::int64_t d) override { return inner.Seek(h, m, d); }
    std::int32_t Read(kestro::TOSHandle h, void* b, std::int32_t c) override { return inner.Read(h, b, c); }
    std::int32_t Write(kestro::TOSHandle h, const void* b, std::int32_t c) override { return inner.Write(h, b, c); }
    bool Truncate(kestro::TOSHandle h) override { return inner.Truncate(h); }
    bool Flush(kestro::TOSHandle h) override { return inner.Flush(h); }
    bool SyncDirectory(const std::string& d) override { return inner.SyncDirectory(d); }
    bool LockRange(kestro::TOSHandle h, std::int64_t o, std::int64_t l) override { return inner.LockRange(h, o, l); }
    bool UnlockRange(kestro::TOSHandle h, std::int64_t o, std::int64_t l) override {
      return inner.UnlockRange(h, o, l);
    }
  } watch;
  {
    TScriptedMessages silent;
    kestro::TScopedOSFileLayer scope(watch);
    // The mask comes with a backslash here and with a slash further down, and both must work. The
    // target ends in a separator and its parent folder does not exist yet, so the copy has to make
    // both levels.
    ASSERT_TRUE(CopyDatabaseFiles(from.string() + "\\*.*", (dir.Path() / "to" / "deep").string() + "/"));
  }
  EXPECT_TRUE(watch.hourglass);
  EXPECT_TRUE(watch.dialog);
  // The hourglass must be taken off again, or the whole application would keep it after the copy.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  const auto copied = FilesIn(dir.Path() / "to" / "deep");
  // The maps match with the empty c.dat among them, so a file without content is created too and
  // not passed over.
  EXPECT_EQ(copied, FilesIn(from));
  EXPECT_EQ(copied.at("b.dat"), big);
  EXPECT_FALSE(fs::exists(dir.Path() / "to" / "deep" / "sub"));

  // Existing files are overwritten; the second chunk of b.dat fails.
  WriteWhole(from / "a.dat", "alpha 2");
  kestro::TFaultFileLayer faults;
  // a.dat takes the first write and b.dat's first chunk the second, so the third is b.dat's second
  // chunk: the failure falls inside a file that has been partly written.
  faults.FailCall(kestro::OS_CALL_WRITE, 3, ENOSPC);
  TScriptedMessages script;
  script.Answer("Cannot copy b.dat to " + (dir.Path() / "out").string() + ":\r" +
                    std::generic_category().message(ENOSPC),
                plat::mrOk);
  {
    kestro::TScopedOSFileLayer scope(faults);
    EXPECT_FALSE(CopyDatabaseFiles(from.string() + "/*.*", (dir.Path() / "out").string()));
  }
  EXPECT_EQ(script.Calls().at(0).Request.Caption, "Backing up database");
  EXPECT_EQ(ReadWhole(dir.Path() / "out" / "a.dat"), "alpha 2");
  // The copy stops at the first failure: c.dat comes after b.dat and is never begun.
  EXPECT_FALSE(fs::exists(dir.Path() / "out" / "c.dat"));

  // A file is never copied onto itself, however the folder is spelled.
  script.Answer("", plat::mrOk);
  // The added "/." names the source folder itself. Creating the target there would empty each file
  // before it was read, so the copy must refuse, and b.dat is checked for its whole content.
  EXPECT_FALSE(CopyDatabaseFiles(from.string() + "/*.*", from.string() + "/."));
  EXPECT_EQ(ReadWhole(from / "b.dat"), big);
}

}  // namespace
}  // namespace qv7

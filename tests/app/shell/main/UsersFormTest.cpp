// The Security window and the user dialog over a real Users table: users
// added with their rights, passwords kept as keys (the file holds no typed
// password), duplicates refused, the delete question, the lockout sequences
// refused (the user dialogs close with the list, then the exit rule), and a
// right changed by a second workstation counting at the next check.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QHeaderView>
#include <QTableView>
#include <QPointer>
#include <QTabWidget>
#include <QTest>
#include <algorithm>
#include <optional>

#include "app/shell/main/ModuleCommands.h"
#include "app/shell/main/QV7Form.h"
#include "app/shell/main/Security.h"
#include "app/shell/main/UserForm.h"
#include "app/shell/main/UsersForm.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROEngine.h"
#include "engine/components/KESTROSession.h"
#include "engine/library/system/FaultFileLayer.h"
#include "platform/ui/DBControls.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/FormSupport.h"
#include "tests/app/shell/main/MainWindowFixture.h"
#include "tests/app/shell/main/ShellTables.h"
#include "tests/platform/ui/UiTestSupport.h"

namespace qv7 {
namespace {

using qv7test::TScriptedMessages;

const char* const kExitRefused =
    "Exit not allowed yet...\r\rIf security is active (one or more users specified), then at least one user must be "
    "allowed access to Security.";

std::unique_ptr<qv7test::TEngineTable> UsersTable() {
  auto table = std::make_unique<qv7test::TEngineTable>();
  table->SetSessionName("mySession");
  table->SetDatabaseName("myDatabase");
  table->TableName = "Users";
  return table;
}

class UsersFormTest : public ::testing::Test {
protected:
  void SetUp() override {
    main = qv7test::MakeMainWindow(dir);
    std::filesystem::create_directories(company());
    qv7test::UseShortLockWaits(kestro::Engine()->EngineObject().Settings);
    main->Database().SetDirectory(company());
    main->Database().Open();
    qv7test::CreateUsersTable(*main->Database().EngineDirectory());
    users = UsersTable();
    main->tblUsers = users.get();
    main->NewUsersTable = [] { return std::unique_ptr<plat::TDataSet>(UsersTable()); };
    RegisterSecurityWindow(*main);
    SecurityActive = false;
  }
  void TearDown() override {
    std::vector<QPointer<QWidget>> windows;
    for (QWidget* window : QApplication::topLevelWidgets())
      if (dynamic_cast<TfrmUser*>(window) || dynamic_cast<TfrmUsers*>(window))
        windows.emplace_back(window);
    for (QPointer<QWidget>& window : windows)
      delete window.data();
    RegisterWindow("frmUsers", nullptr);
    users.reset();
    main.reset();
  }

  std::string company() const { return dir.Path().string() + "/Acme"; }

  TfrmUsers& Security() {
    RunModuleCommand(*main, "mnuSecurityClick");
    auto* window = dynamic_cast<TfrmUsers*>(plat::FindWindow("frmUsers"));
    EXPECT_NE(window, nullptr);
    return *window;
  }

  // A user stored through the dialog: name, typed password, General's "&All".
  void AddUser(TfrmUsers& security, const std::string& name, const std::string& password, bool allGeneral) {
    QPointer<TfrmUser> dialog = security.NewClick();
    dialog->tblUsers().FieldByName("UserName")->SetAsString(name);
    QTest::keyClicks(dialog->editPassword(), QString::fromStdString(password));
    if (allGeneral)
      dialog->btnAllClick(0);
    dialog->btnOKClick();
    QApplication::processEvents();
    EXPECT_TRUE(dialog.isNull() || !dialog->isVisible());
  }

  // The names the grid shows, row by row.
  std::vector<std::string> Listed(TfrmUsers& security) {
    std::vector<std::string> names;
    const QAbstractItemModel* rows = security.DBGrid1()->Model();
    for (int row = 0; row < rows->rowCount(); ++row)
      names.push_back(rows->index(row, 0).data().toString().toStdString());
    return names;
  }
  // Clicks the grid's row.
  void Select(TfrmUsers& security, int row) {
    QTableView* view = security.DBGrid1()->View();
    const QRect cell = view->visualRect(view->model()->index(row, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
  }

  std::string Stored(const std::string& name, const std::string& field) {
    users->Refresh();
    return users->Lookup("UserName", plat::Variant(name), field).AsString();
  }

  qv7test::TTempDir dir;
  std::unique_ptr<TfrmQV7> main;
  std::unique_ptr<qv7test::TEngineTable> users;
  TScriptedMessages unexpected;  // any message no step expects fails the test
};

TEST_F(UsersFormTest, UsersAreStoredWithTheirRightsAndAKeyInPlaceOfThePassword) {
  TfrmUsers& security = Security();
  EXPECT_TRUE(security.isVisible());
  EXPECT_EQ(security.windowTitle(), "Security");

  // Edit on an empty list starts a new user, with no right at all.
  QPointer<TfrmUser> first = security.EditClick();
  EXPECT_EQ(first->tblUsers().State(), plat::dsInsert);
  EXPECT_EQ(first->windowTitle(), "New User");
  for (const TRight& right : kRights)
    EXPECT_FALSE(first->tblUsers().FieldByName(right.Name)->AsBoolean()) << right.Name;
  ASSERT_EQ(first->PageControl1()->count(), 9);
  EXPECT_EQ(first->PageControl1()->tabText(5), "PO's");
  EXPECT_EQ(first->editPassword()->echoMode(), QLineEdit::Password);
  EXPECT_EQ(first->editPassword()->maxLength(), 30);
  first->tblUsers().FieldByName("UserName")->SetAsString("Ann");
  EXPECT_EQ(first->windowTitle(), "Ann");
  QTest::keyClicks(first->editPassword(), "Secret1");
  first->btnAllClick(0);  // General: Security too
  first->btnOKClick();
  QApplication::processEvents();
  EXPECT_TRUE(first.isNull());

  AddUser(security, "Bob", "Secret1", false);
  EXPECT_EQ(Listed(security), (std::vector<std::string>{"Ann", "Bob"}));
  EXPECT_EQ(Stored("Ann", "Security"), "True");
  EXPECT_EQ(Stored("Ann", "Currencies"), "True");
  EXPECT_EQ(Stored("Ann", "Vendors"), "False");
  EXPECT_EQ(Stored("Bob", "Security"), "False");

  // The file never holds the typed password; one password, two keys.
  const std::vector<std::uint8_t> bytes = qv7test::ReadWholeFile(company() + "/Users.dat");
  const std::string file(bytes.begin(), bytes.end());
  EXPECT_NE(file.find("Ann"), std::string::npos);
  EXPECT_EQ(file.find("Secret1"), std::string::npos);
  const std::string ann = Stored("Ann", "Password"), bob = Stored("Bob", "Password");
  EXPECT_TRUE(IsPasswordHash(ann));
  EXPECT_NE(ann, bob);
  EXPECT_TRUE(PasswordMatches(bob, "Secret1"));

  // Editing without typing a password keeps it; the box never shows it.
  Select(security, 0);
  QPointer<TfrmUser> edit = security.EditClick();
  EXPECT_EQ(edit->windowTitle(), "Ann");
  EXPECT_TRUE(edit->editPassword()->text().isEmpty());
  edit->btnNoneClick(0);
  edit->btnOKClick();
  QApplication::processEvents();
  EXPECT_EQ(Stored("Ann", "Password"), ann);
  EXPECT_EQ(Stored("Ann", "Security"), "False");

  // A taken name: "User already exists", the dialog stays with its row.
  QPointer<TfrmUser> twin = security.NewClick();
  twin->tblUsers().FieldByName("UserName")->SetAsString("Bob");
  try {
    twin->btnOKClick();
    ADD_FAILURE() << "a duplicate was stored";
  } catch (const kestro::Exception& e) {
    EXPECT_EQ(e.Message(), "User already exists");
  }
  EXPECT_EQ(twin->tblUsers().State(), plat::dsInsert);
  EXPECT_TRUE(twin->isVisible());
  twin->tblUsers().FieldByName("UserName")->SetAsString("");
  EXPECT_THROW(twin->btnOKClick(), kestro::Exception);  // "Field 'User Name' must have a value"
  twin->btnCancelClick();

  // The stored key logs in, the typed case counts.
  TScriptedMessages script;
  script.AnswerLogin("Bob", "secret1")
      .Answer("Invalid User Name or Password.", plat::mrOk)
      .AnswerLogin("Bob", "Secret1");
  EXPECT_TRUE(main->Login());
  EXPECT_EQ(main->CurrentUserName, "Bob");
}

// The list is the data-aware grid on the main window's users table: one
// column "User", whole rows, no editing; its current row is the table's,
// and Enter or a double click edits that user.
TEST_F(UsersFormTest, TheListIsAReadOnlyGridOnTheUsersTable) {
  TfrmUsers& security = Security();
  AddUser(security, "Ann", "a", true);
  AddUser(security, "Bob", "b", false);
  plat::TDBGrid* grid = security.DBGrid1();
  EXPECT_EQ(grid->DataSource()->DataSet(), main->tblUsers);
  ASSERT_EQ(grid->Model()->columnCount(), 1);
  EXPECT_EQ(grid->Model()->headerData(0, Qt::Horizontal).toString(), "User");
  EXPECT_EQ(Listed(security), (std::vector<std::string>{"Ann", "Bob"}));
  EXPECT_TRUE(grid->Options() & plat::dgRowSelect);
  EXPECT_FALSE(grid->Options() & plat::dgEditing);

  main->tblUsers->First();
  grid->setFocus();
  QTest::keyClick(grid->View(), Qt::Key_Down);
  EXPECT_EQ(security.CurrentUserName(), "Bob");
  EXPECT_EQ(main->tblUsers->FieldByName("UserName")->AsString(), "Bob");
  QTest::keyClick(grid->View(), Qt::Key_Return);
  std::vector<TfrmUser*> open = security.UserDialogs();
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0]->windowTitle(), "Bob");
  EXPECT_EQ(main->tblUsers->State(), plat::dsBrowse) << "the grid edits nothing";
  open[0]->btnCancelClick();
}

TEST_F(UsersFormTest, DeletingAsksFirstAndTheLastUserGoneEndsSecurity) {
  TfrmUsers& security = Security();
  AddUser(security, "Ann", "a", true);
  AddUser(security, "Bob", "b", false);
  Select(security, 1);
  TScriptedMessages script;
  script.Answer("Delete 'Bob'?", plat::mrCancel)
      .Answer("Delete 'Bob'?", plat::mrOk)
      .Answer("Delete 'Ann'?", plat::mrOk);
  EXPECT_THROW(security.DeleteClick(), plat::EAbort);
  EXPECT_EQ(Listed(security).size(), 2u);
  security.DeleteClick();
  EXPECT_EQ(Listed(security), std::vector<std::string>{"Ann"});
  security.DeleteClick();
  EXPECT_TRUE(Listed(security).empty());
  // No users: every check passes and the list may close.
  SecurityActive = true;
  main->CurrentUserName = "Ann";
  EXPECT_TRUE(main->CheckAccess("Vendors", ""));
  EXPECT_TRUE(security.close());
  EXPECT_FALSE(security.isVisible());
}

TEST_F(UsersFormTest, TheListClosesOnlyAfterItsDialogsAndWhileSomeoneKeepsSecurity) {
  TfrmUsers& security = Security();
  // A first user without rights, left in its dialog: closing the list asks
  // to save it, stores it, and then refuses to lock everyone out.
  QPointer<TfrmUser> first = security.NewClick();
  first->tblUsers().FieldByName("UserName")->SetAsString("Ann");
  {
    TScriptedMessages script;
    script.Answer("Do you want to save changes?", plat::mrYes).Answer(kExitRefused, plat::mrOk);
    EXPECT_FALSE(security.close());
  }
  QApplication::processEvents();
  EXPECT_TRUE(security.isVisible());
  EXPECT_TRUE(first.isNull()) << "the dialog closed with its row stored";
  EXPECT_EQ(Listed(security), std::vector<std::string>{"Ann"});
  {
    // The main window cannot close either while the list shows.
    TScriptedMessages script;
    script.Answer(kExitRefused, plat::mrOk);
    EXPECT_FALSE(main->FormCloseQuery());
  }

  // Two dialogs open: Cancel on the first question keeps both and the list.
  QPointer<TfrmUser> grant = security.EditClick();
  grant->btnAllClick(0);
  QPointer<TfrmUser> other = security.NewClick();
  other->tblUsers().FieldByName("UserName")->SetAsString("Cy");
  {
    TScriptedMessages script;
    script.Answer("Do you want to save changes?", plat::mrCancel);
    EXPECT_FALSE(security.close());
  }
  EXPECT_TRUE(grant->isVisible());
  EXPECT_TRUE(other->isVisible());
  EXPECT_TRUE(security.isVisible());
  // Yes to both: Ann holds Security now, the list may close.
  {
    TScriptedMessages script;
    script.Answer("Do you want to save changes?", plat::mrYes).Answer("Do you want to save changes?", plat::mrYes);
    EXPECT_TRUE(security.close());
  }
  EXPECT_FALSE(security.isVisible());
  EXPECT_EQ(Stored("Ann", "Security"), "True");
  EXPECT_EQ(Stored("Cy", "Security"), "False");

  // Taking away the last Security right in a dialog is refused the same way.
  Security();
  Select(security, 0);
  QPointer<TfrmUser> revoke = security.EditClick();
  revoke->btnNoneClick(0);
  {
    TScriptedMessages script;
    script.Answer("Do you want to save changes?", plat::mrYes).Answer(kExitRefused, plat::mrOk);
    EXPECT_FALSE(main->FormCloseQuery());
  }
  EXPECT_TRUE(security.isVisible());
  // An untouched new user closes without a question.
  QPointer<TfrmUser> untouched = security.NewClick();
  EXPECT_TRUE(untouched->close());
}

TEST_F(UsersFormTest, ARightChangedByASecondWorkstationCountsAtTheNextCheck) {
  TfrmUsers& security = Security();
  AddUser(security, "Ann", "a", true);
  security.close();
  SecurityActive = true;
  main->CurrentUserName = "Ann";
  {
    TScriptedMessages script;
    script.Answer("Ann is not allowed access to Vendors.", plat::mrOk);
    EXPECT_FALSE(main->CheckAccess("Vendors", ""));
  }
  const auto vendors =
      static_cast<std::int32_t>(3 + (std::find_if(kRights.begin(), kRights.end(),
                                                  [](const TRight& r) { return std::string(r.Name) == "Vendors"; }) -
                                     kRights.begin()));
  std::unique_ptr<qv7test::TChildProcess> other(qv7test::OtherWorkstation(
      company(), "Users", "Ann", [vendors](kestro::TDataCursor& cursor, std::vector<std::uint8_t>& record) {
        cursor.GetCurRecord(record.data(), true);
        const std::uint16_t yes = 1;
        cursor.SetFieldData(vendors, record.data(), &yes);
        cursor.ModifyRecord(record.data());
        return 'S';
      }));
  ASSERT_EQ(other->Answer(), 'S');
  EXPECT_TRUE(main->CheckAccess("Vendors", ""));
}

TEST_F(UsersFormTest, APlainPasswordWhoseRewriteFailsStaysAsItWasAndTheLoginStands) {
  // A user brought in from an earlier edition, password in the clear.
  users->Open();
  users->Append();
  users->FieldByName("UserName")->SetAsString("Old");
  users->FieldByName("Password")->SetAsString("Plain Text");
  users->Post();
  users->FlushBuffers();
  const std::vector<std::uint8_t> before = qv7test::ReadWholeFile(company() + "/Users.dat");

  // The rewrite at login meets a disk that no longer reads or writes.
  kestro::TFaultFileLayer faults;
  std::optional<kestro::TScopedOSFileLayer> failing;
  users->BeforeEdit = [&](plat::TDataSet&) {
    failing.emplace(faults);
    faults.FailCall(kestro::OS_CALL_READ | kestro::OS_CALL_WRITE, 1, EIO, true);
  };
  {
    TScriptedMessages script;
    script.AnswerLogin("Old", "Plain Text");
    EXPECT_TRUE(main->Login());
  }
  EXPECT_TRUE(failing.has_value()) << "the rewrite was tried";
  failing.reset();
  users->BeforeEdit = nullptr;
  EXPECT_EQ(users->State(), plat::dsBrowse);
  EXPECT_EQ(qv7test::ReadWholeFile(company() + "/Users.dat"), before);
  EXPECT_EQ(Stored("Old", "Password"), "Plain Text");

  // With the disk back, the next login replaces it by its key.
  TScriptedMessages script;
  script.AnswerLogin("Old", "Plain Text");
  EXPECT_TRUE(main->Login());
  EXPECT_TRUE(IsPasswordHash(Stored("Old", "Password")));
}

}  // namespace
}  // namespace qv7

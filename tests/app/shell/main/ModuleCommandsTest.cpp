// The module commands over stand-in windows registered the way business
// modules register theirs: one instance brought back unfiltered (the
// invoices outstanding), refused rights that show only their message,
// windows not registered yet, filter-first lists, modal tools, and the menu
// items and toolbar buttons that run them.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <set>

#include "app/shell/main/ModuleCommands.h"
#include "app/shell/main/QV7Form.h"
#include "app/shell/main/Security.h"
#include "platform/data/MemoryDataSet.h"
#include "platform/ui/FormSupport.h"
#include "tests/app/shell/main/MainWindowFixture.h"
#include "tests/platform/ui/UiTestSupport.h"

namespace qv7 {
namespace {

using qv7test::TScriptedMessages;

// Every window a test makes, freed when it ends.
std::vector<QPointer<QWidget>> made;

// The window comes back with its own type, so a factory can wrap its new expression in one call
// and still return or set up the concrete window.
template <class T>
T* Made(T* window) {
  // A QPointer turns null when its widget is destroyed, so a window a command has already freed is
  // not deleted a second time in TearDown.
  made.emplace_back(window);
  return window;
}

// A list window: its view items, a main table with an Owing column, a query's
// SQL lines, and a caption its FormShow sets as the real windows do.
class TCommandsStandInList : public QWidget, public TModuleWindow {
public:
  // Of the two records only number 2 owes anything, so "Owing <> 0" leaves one of two and a lifted
  // filter shows both.
  explicit TCommandsStandInList(const std::string& tableName) {
    for (const char* name : {"mnuFilter", "mnuOutstanding", "mnuWorkSheets", "mnuQuotes"}) {
      // The items are children found again by object name, and checkable because the commands and
      // the tests read the current view from their check marks.
      auto* item = new QAction(this);
      item->setObjectName(QString::fromLatin1(name));
      item->setCheckable(true);
    }
    table.SetName(tableName);
    table.FieldDefs().Add("InvoiceNo", plat::ftInteger);
    table.FieldDefs().Add("Owing", plat::ftFloat);
    table.CreateDataSet();
    table.AppendRecord({1, 0.0});
    table.AppendRecord({2, 12.5});
    table.AfterRefresh = [this](plat::TDataSet&) { ++refreshes; };
  }
  ~TCommandsStandInList() override { table.Close(); }

  // Null for a name outside the four made in the constructor; the callers use the result without
  // testing it.
  QAction* Item(const char* name) { return findChild<QAction*>(QString::fromLatin1(name)); }
  // The caption is worked out only when this runs. Unchecking mnuFilter alone leaves "(Filtered)"
  // in the title until the next call, which lets a test see whether the view was reset before the
  // form was shown again.
  void FormShow() override {
    ++formShows;
    setWindowTitle(QStringLiteral("List") + (Item("mnuFilter")->isChecked() ? QStringLiteral(" (Filtered)") : ""));
  }
  void cboSubaccountChange() override { ++subaccountChanges; }
  void SetDefaultBankID() override { ++defaultBanks; }
  // One table and one list of SQL lines share the name given to the constructor, and any other
  // name gives null. A test therefore has to register a list under the table name its command asks
  // for.
  plat::TDataSet* DataSetNamed(const std::string& name) override { return name == table.Name() ? &table : nullptr; }
  std::vector<std::string>* SqlOf(const std::string& name) override { return name == table.Name() ? &sql : nullptr; }
  void CancelRange(const std::string&) override { ++rangesCancelled; }
  std::string IndexName(const std::string&) override { return index; }
  void SetIndexName(const std::string&, const std::string& name) override { index = name; }

  plat::TMemoryDataSet table;
  std::vector<std::string> sql;
  // Starts at an index no test expects, so a command that chooses one leaves a visible change.
  std::string index = "ByAccount";
  int formShows = 0, refreshes = 0, subaccountChanges = 0, defaultBanks = 0, rangesCancelled = 0;

protected:
  // Show events and direct calls both end in FormShow, so tests compare formShows with an earlier
  // reading instead of an exact number.
  void showEvent(QShowEvent* event) override {
    QWidget::showEvent(event);
    FormShow();
  }
};

// A filter or tool dialog that answers itself once shown.
class TStandInDialog : public QDialog, public TModuleWindow {
public:
  std::function<void()> OnShown;
  int resets = 0;
  void btnResetClick() override { ++resets; }

protected:
  void showEvent(QShowEvent* event) override {
    QDialog::showEvent(event);
    // The zero timer fires once the event loop runs, which for a modal dialog is inside its exec.
    // Accepting directly here would come before that loop had started. With this as the context,
    // the call is dropped if the dialog dies first.
    QTimer::singleShot(0, this, [this] {
      if (OnShown)
        OnShown();
      accept();
    });
  }
};

// Gives each test a main window, a users table and security switched off. Window registrations and
// SecurityActive live outside the fixture, so SetUp and TearDown put them back for the next test.
class ModuleCommandsTest : public ::testing::Test {
protected:
  void SetUp() override {
    main = qv7test::MakeMainWindow(dir);
    // The table gets one Boolean column for each entry of kRights, so LogIn can set any right by
    // its name. The fields have to be defined before CreateDataSet.
    users.FieldDefs().Add("UserName", plat::ftString, 30);
    users.FieldDefs().Add("Password", plat::ftString, 30);
    for (const TRight& right : kRights)
      users.FieldDefs().Add(right.Name, plat::ftBoolean);
    users.CreateDataSet();
    main->tblUsers = &users;
    // A test that called LogIn leaves this on, so every test starts by switching it off.
    SecurityActive = false;
  }
  void TearDown() override {
    // The registered factories hold references to counters that were locals of the finished test.
    // They are withdrawn first, before anything could call one.
    for (const TModuleCommand& command : ModuleCommands()) {
      RegisterWindow(command.Window, nullptr);
      RegisterWindow(command.FilterWindow, nullptr);
    }
    for (QPointer<QWidget>& window : made)
      delete window.data();
    made.clear();
    users.Close();
  }

  // Security on, for a user holding only the rights named.
  void LogIn(std::set<std::string> granted) {
    // Append, the field values and Post belong together: the record joins the table only with
    // Post, so security is switched on after it.
    users.Append();
    users.FieldByName("UserName")->SetAsString("Mary");
    // Rights that were not named are written as false instead of being left null.
    for (const TRight& right : kRights)
      users.FieldByName(right.Name)->SetAsBoolean(granted.count(right.Name) > 0);
    users.Post();
    SecurityActive = true;
    // Has to equal the UserName just posted; it is also the name that the refusal messages begin
    // with.
    main->CurrentUserName = "Mary";
  }

  // Registers a stand-in list; Count counts the windows made.
  void RegisterList(const char* window, const char* table, int& count) {
    // The counter is captured by reference and must outlive the use of the registration. The
    // factory sets no object name, yet the tests find the window under its registered name, so
    // naming it falls to the command that makes it.
    RegisterWindow(window, [table, &count]() -> QWidget* {
      ++count;
      return Made(new TCommandsStandInList(table));
    });
  }
  TCommandsStandInList* List(const char* window) { return dynamic_cast<TCommandsStandInList*>(plat::FindWindow(window)); }

  // Declared before main, so the folder is destroyed after the window that was made over it.
  qv7test::TTempDir dir;
  std::unique_ptr<TfrmQV7> main;
  plat::TMemoryDataSet users;
};

// Checks both directions: a name carried by a menu item or button must be a known command, and a
// known command must be reached by some item. A command added on one side only fails here.
TEST_F(ModuleCommandsTest, EveryMenuItemAndButtonRunsACommandThatChecksAUsersRight) {
  std::set<std::string> reached;
  for (QAction* item : main->findChildren<QAction*>())
    if (const std::string name = TfrmQV7::CommandOf(item); !name.empty()) {
      EXPECT_NE(FindModuleCommand(name), nullptr) << item->objectName().toStdString() << " runs " << name;
      reached.insert(name);
    }
  // Indexed by the numeric value of the command's kind, which therefore has to stay within 0 to 4.
  int kinds[5] = {};
  for (const TModuleCommand& command : ModuleCommands()) {
    SCOPED_TRACE(command.Name);
    EXPECT_TRUE(reached.count(command.Name)) << "no menu item runs it";
    ++kinds[static_cast<int>(command.Kind)];
    // An empty right means that no permission is asked for, which is accepted for modal tools
    // only. There is then no entry to look up, so the rest of the loop is skipped.
    if (*command.Right == '\0') {
      EXPECT_EQ(command.Kind, TCommandKind::Modal);
      continue;
    }
    const TRight* right = FindRight(command.Right);
    // An assertion that ends the test, because the next check dereferences the pointer.
    ASSERT_NE(right, nullptr);
    // The refusal names what the rights table names.
    EXPECT_EQ(*command.Caption ? command.Caption : command.Right, std::string(right->Caption));
  }
  // The five counts add up to 52 commands. Adding, removing or changing the kind of a command
  // means changing this line too.
  EXPECT_EQ(std::vector<int>(kinds, kinds + 5),
            (std::vector<int>{23, 15, 8, 4, 2}));  // list, simple, report, modal, filter-first
}

TEST_F(ModuleCommandsTest, AListComesBackAsOneWindowInItsFirstView) {
  int invoiceWindows = 0, customerWindows = 0;
  RegisterList("frmAPInvoices", "tblAPInv", invoiceWindows);
  RegisterList("frmCustomers", "tblCustomer", customerWindows);

  // AP invoices open on the outstanding ones.
  RunModuleCommand(*main, "mnuAPInvoicesClick");
  // The pointer is kept to show later that the second run brings back this very window.
  TCommandsStandInList* invoices = List("frmAPInvoices");
  ASSERT_NE(invoices, nullptr);
  EXPECT_TRUE(invoices->isVisible());
  EXPECT_TRUE(invoices->Item("mnuOutstanding")->isChecked());
  EXPECT_EQ(invoices->table.Filter(), "Owing <> 0");
  EXPECT_TRUE(invoices->table.Filtered());
  // Record 1 owes 0.0 and is filtered out; record 2 with 12.5 remains.
  EXPECT_EQ(invoices->table.RecordCount(), 1);

  // The user filters, the list makes its filter window, then minimises it.
  invoices->Item("mnuFilter")->setChecked(true);
  invoices->Item("mnuOutstanding")->setChecked(false);
  invoices->table.SetFilter("InvoiceNo = 1");
  // Made by hand under the filter window's name, without being registered or shown. The command
  // has to find it by that name to reset it.
  auto* filter = Made(new TStandInDialog);
  filter->setObjectName("frmAPInvoicesFilter");
  invoices->showMinimized();
  // Read after minimising, so a show event caused by that is not mistaken for the command's work.
  const int shows = invoices->formShows;
  RunModuleCommand(*main, "mnuAPInvoicesClick");
  EXPECT_EQ(List("frmAPInvoices"), invoices);
  EXPECT_EQ(invoiceWindows, 1);
  EXPECT_FALSE(invoices->isMinimized());
  EXPECT_EQ(filter->resets, 1);
  EXPECT_GT(invoices->formShows, shows);
  EXPECT_FALSE(invoices->Item("mnuFilter")->isChecked());
  EXPECT_TRUE(invoices->Item("mnuOutstanding")->isChecked());
  // The record count alone would not tell the views apart, as "InvoiceNo = 1" also leaves one
  // record. The filter text does.
  EXPECT_EQ(invoices->table.Filter(), "Owing <> 0");
  EXPECT_EQ(invoices->table.RecordCount(), 1);

  // Customers: refreshed, unfiltered, the caption without "(Filtered)".
  RunModuleCommand(*main, "mnuCustomersClick");
  TCommandsStandInList* customers = List("frmCustomers");
  ASSERT_NE(customers, nullptr);
  EXPECT_EQ(customers->refreshes, 0) << "a new window is not refreshed";
  customers->Item("mnuFilter")->setChecked(true);
  // Neither record owes more than 100, so this shows nothing, and a count of 2 afterwards means
  // that the filter is really off.
  customers->table.SetFilter("Owing > 100");
  customers->table.SetFiltered(true);
  // Called by hand because the window is already visible and a changed check mark brings no show
  // event.
  customers->FormShow();
  EXPECT_EQ(customers->windowTitle(), "List (Filtered)");
  RunModuleCommand(*main, "mnuCustomersClick");
  EXPECT_EQ(customerWindows, 1);
  EXPECT_EQ(customers->refreshes, 1);
  EXPECT_FALSE(customers->table.Filtered());
  EXPECT_EQ(customers->table.RecordCount(), 2);
  // The plain caption means FormShow ran after mnuFilter was unchecked; the other order would have
  // kept "(Filtered)".
  EXPECT_EQ(customers->windowTitle(), "List");
}

TEST_F(ModuleCommandsTest, ViewsThatAreNotAFilter) {
  int budgets = 0, accounts = 0, histories = 0, banks = 0;
  RegisterList("frmGLBudget", "qryGLAccnt", budgets);
  RunModuleCommand(*main, "mnuBudgetClick");
  TCommandsStandInList* budget = List("frmGLBudget");
  ASSERT_NE(budget, nullptr);
  budget->sql.assign(12, "line");
  budget->sql[10] = "WHERE AccountType = 3";
  budget->Item("mnuFilter")->setChecked(true);
  RunModuleCommand(*main, "mnuBudgetClick");
  // Had the entry been erased instead of blanked, the following "line" would have moved up to
  // index 10.
  EXPECT_EQ(budget->sql[10], "") << "the filter's WHERE line is emptied";
  EXPECT_EQ(budget->sql[9], "line");
  EXPECT_TRUE(budget->table.Active());
  EXPECT_FALSE(budget->Item("mnuFilter")->isChecked());

  // GL accounts: the chart again instead of a subaccount list.
  RegisterList("frmGLAccounts", "tblGLAccnt", accounts);
  RunModuleCommand(*main, "mnuAccountsClick");
  TCommandsStandInList* chart = List("frmGLAccounts");
  auto* combo = new QComboBox(chart);
  combo->setObjectName("cboSubaccount");
  combo->addItems({"Main", "Subaccount 1", "Subaccount 2", "Subaccount 3"});
  combo->setCurrentIndex(2);
  RunModuleCommand(*main, "mnuAccountsClick");
  EXPECT_EQ(combo->currentIndex(), 0);
  // The one change counted is the command's own call of the handler after it moved the combo back
  // to 0.
  EXPECT_EQ(chart->subaccountChanges, 1);

  // GL history: a filtered range is cancelled and the period index chosen.
  RegisterList("frmGLHistory", "tblGLHist", histories);
  RunModuleCommand(*main, "mnuGLHistoryClick");
  TCommandsStandInList* history = List("frmGLHistory");
  // Unlike Customers above, where a new window has no refresh at all.
  EXPECT_EQ(history->refreshes, 1) << "a new window's history is read afresh";
  history->Item("mnuFilter")->setChecked(true);
  history->table.SetFilter("Owing > 1");
  history->table.SetFiltered(true);
  RunModuleCommand(*main, "mnuGLHistoryClick");
  // One cancel over two runs.
  EXPECT_EQ(history->rangesCancelled, 1);
  EXPECT_EQ(history->index, "PeriodDateJVDESC");
  EXPECT_FALSE(history->table.Filtered());
  // One refresh for each run, on the new window and on the one brought back.
  EXPECT_EQ(history->refreshes, 2);

  // Bank book: the default bank chosen before it shows.
  RegisterList("frmBankBook", "tblBank", banks);
  RunModuleCommand(*main, "mnuBankBookClick");
  RunModuleCommand(*main, "mnuBankBookClick");
  EXPECT_EQ(banks, 1);
  // The bank is set on both runs although the window was made once, so a returning window gets the
  // default again.
  EXPECT_EQ(List("frmBankBook")->defaultBanks, 2);
}

TEST_F(ModuleCommandsTest, ARefusedOrUnregisteredCommandOpensNothing) {
  int vendors = 0, packs = 0, backups = 0;
  RegisterList("frmVendors", "tblVendor", vendors);
  RegisterWindow("frmPack", [&]() -> QWidget* {
    ++packs;
    return Made(new TStandInDialog);
  });
  RegisterWindow("frmBackup", [&]() -> QWidget* {
    ++backups;
    return Made(new TStandInDialog);
  });
  // Mary holds Customers only, which makes the vendors, pack and GL totals commands refusals and
  // leaves the customers command granted.
  LogIn({"Customers"});
  {
    // The scope ends this script before the next one is made, so the refusals and the silent part
    // are scripted separately.
    TScriptedMessages script;
    script.Answer("Mary is not allowed access to Vendors.", plat::mrOk)
        .Answer("Mary is not allowed access to Pack/Repair.", plat::mrOk)
        .Answer("Mary is not allowed access to GL Totals.", plat::mrOk);
    RunModuleCommand(*main, "mnuVendorsClick");
    RunModuleCommand(*main, "mnuPackRepairClick");
    RunModuleCommand(*main, "mnuGLTotalsClick");  // refused before it finds no window
    EXPECT_EQ(script.Calls().at(0).Request.Caption, "QV7 Works Accounting Security");
  }
  // Neither factory ran, so the right is checked before a window is made, not just before it is
  // shown.
  EXPECT_EQ(vendors + packs, 0);
  EXPECT_EQ(plat::FindWindow("frmVendors"), nullptr);

  // Granted, but no module has registered the window yet: nothing at all.
  TScriptedMessages silent;
  RunModuleCommand(*main, "mnuCustomersClick");
  EXPECT_EQ(plat::FindWindow("frmCustomers"), nullptr);

  // Backup needs no right; the tool window lives for one showing.
  RunModuleCommand(*main, "mnuBackupClick");
  // Runs for Mary although she holds one unrelated right.
  EXPECT_EQ(backups, 1);
  QApplication::processEvents();
  EXPECT_EQ(plat::FindWindow("frmBackup"), nullptr);
}

TEST_F(ModuleCommandsTest, FilterFirstListsWaitForTheirFilterWindow) {
  int filters = 0;
  // Sampled at each showing of the filter, before the handler opens the list, and overwritten by
  // the next showing.
  bool listShownWithFilter = false;
  RegisterWindow("frmSalesHistoryFilter", [&]() -> QWidget* {
    ++filters;
    auto* filter = Made(new TStandInDialog);
    // A fixed size gives the centring check known numbers: on a screen of 800 by 600 the filter
    // would stand at 250, 200.
    filter->resize(300, 200);
    // The pointer is captured by value because the handler runs after this factory has returned,
    // when its local variable is gone. The test's own variables are still there and can be held by
    // reference.
    filter->OnShown = [&, filter] {
      listShownWithFilter = plat::FindWindow("frmSalesHistory") && plat::FindWindow("frmSalesHistory")->isVisible();
      // Its OK opens the list.
      QWidget* list = plat::FindWindow("frmSalesHistory");
      // On the second run the list still exists, closed, and is shown again instead of being made
      // twice.
      if (!list) {
        list = Made(new TCommandsStandInList("tblSalesHist"));
        list->setObjectName("frmSalesHistory");
      }
      list->show();
      // Kept as a property while the dialog is on screen, since it has closed by the time the test
      // can look.
      filter->setProperty("shownAt", filter->pos());
    };
    return filter;
  });
  RunModuleCommand(*main, "mnuSalesHistoryClick");
  EXPECT_EQ(filters, 1);
  EXPECT_FALSE(listShownWithFilter) << "no list before the filter is answered";
  ASSERT_NE(plat::FindWindow("frmSalesHistory"), nullptr);
  EXPECT_TRUE(plat::FindWindow("frmSalesHistory")->isVisible());
  auto* filter = dynamic_cast<TStandInDialog*>(plat::FindWindow("frmSalesHistoryFilter"));
  const QRect screen = filter->screen()->geometry();
  EXPECT_EQ(filter->property("shownAt").toPoint(),
            QPoint((screen.width() - filter->width()) / 2, (screen.height() - filter->height()) / 2));

  // Again: the visible list closes first, the same filter window is reset.
  RunModuleCommand(*main, "mnuSalesHistoryClick");
  EXPECT_EQ(filters, 1);
  EXPECT_EQ(filter->resets, 1);
  EXPECT_FALSE(listShownWithFilter);
}

TEST_F(ModuleCommandsTest, MenuItemsAndTheReportsButtonRunTheirCommands) {
  int invoices = 0, reports = 0;
  RegisterList("frmARInvoices", "tblARInv", invoices);
  RegisterWindow("frmGLReports", [&]() -> QWidget* {
    ++reports;
    // A plain widget without the TModuleWindow interface, so the command has to manage with a
    // window that offers none of those calls.
    return Made(new QWidget);
  });
  main->Item("mnuARInvoices")->trigger();
  EXPECT_EQ(invoices, 1);
  main->Button("btnARInvoices")->click();
  // The button brings back the window the menu item made; a second command behind it would have
  // raised the count.
  EXPECT_EQ(invoices, 1);
  // The reports button opens the reports of the system chosen here, so the combo is set before the
  // clicks.
  main->SystemCombo()->setCurrentText("GL");
  main->btnReportsClick();
  main->btnReportsClick();
  EXPECT_EQ(reports, 1);
  EXPECT_TRUE(plat::FindWindow("frmGLReports")->isVisible());
}

}  // namespace
}  // namespace qv7

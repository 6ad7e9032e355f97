// The company settings window over a real company folder: two-digit years,
// the fiscal year that may not be raised by typing while history exists,
// the year-end step with a stand-in year-end dialog, the account-number
// boxes, clearing a combo, the checks before storing, a record locked by a
// second workstation, a save that fails at the disk, and closing.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <optional>

#include "app/shell/main/CompanyForm.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/ModuleCommands.h"
#include "app/shell/main/QV7Form.h"
#include "app/shell/main/ShellServices.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"
#include "engine/core/cursor/DataCursor.h"
#include "engine/core/sessions/DataSession.h"
#include "engine/library/system/FaultFileLayer.h"
#include "platform/data/DateTime.h"
#include "platform/ui/DBControls.h"
#include "platform/ui/DBLookupComboBox.h"
#include "platform/ui/FormSupport.h"
#include "tests/app/shell/main/CompanyFixture.h"
#include "tests/support/ChildProcess.h"

namespace qv7 {
namespace {

using plat::Variant;
using qv7test::TScriptedMessages;

// The ledger's year-end dialog as a stand-in: records the fiscal year it
// read from the company window and answers as told.
struct TYearEndScript {
  // The dialog's answer, read at each exec; a test may change it between two year-end steps.
  int Result = QDialog::Accepted;
  int Shown = 0;
  int YearSeen = 0;
};

// Returns from exec at once, without an event loop, so the year-end step runs straight through. It
// keeps only a reference to the script, which lives in the fixture; the counts therefore carry on
// over the separate dialogs the factory makes.
class TStandInYearEnd : public QDialog {
public:
  explicit TStandInYearEnd(TYearEndScript& script) : script_(script) {}
  int exec() override {
    ++script_.Shown;
    // If no company window is found the cast gives null and YearSeen keeps its earlier value.
    if (auto* company = dynamic_cast<TfrmCompany*>(plat::FindWindow("frmCompany")))
      script_.YearSeen = company->tblCompany().FieldByName("FiscalYear")->AsInteger();
    return script_.Result;
  }

private:
  TYearEndScript& script_;
};

// A list window of another module as a stand-in: its table of that name.
class TCompanyStandInList : public QWidget, public TModuleWindow {
public:
  TCompanyStandInList(std::unique_ptr<kestro::TKESTROTable> table, std::string name)
      : table_(std::move(table)), name_(std::move(name)) {
    // Closing the list also deletes it, together with the table it owns.
    setAttribute(Qt::WA_DeleteOnClose);
  }
  // The pointer is only lent: the table stays with the window and ends with it. Any other name
  // gives null.
  plat::TDataSet* DataSetNamed(const std::string& name) override { return name == name_ ? table_.get() : nullptr; }

private:
  std::unique_ptr<kestro::TKESTROTable> table_;
  std::string name_;
};

const char* const kJVsExist =
    "Fiscal Year cannot be changed forward by typing here...\rJournal Voucher(s) exist.\rPress Esc to undo.\r"
    "Use the Year-End button to move the year forward";

// Runs the action and returns the text of the exception it throws, or an empty string when it
// throws none. The case tables below rely on this: an empty expected message means the step must
// pass. Exceptions not derived from std::exception go through to the test.
std::string Message(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// Each test works on a fresh company folder with the tables made in SetUp. The Company table
// starts without a row, so a test calls CompanyRow before Open unless the missing row is what it
// is about. Edits go through the window's own table, and Stored then reads what has reached the
// file.
class CompanyFormTest : public ::testing::Test {
protected:
  void SetUp() override {
    SecurityActive = false;
    for (const char* table : {"Company", "Currency", "PriceLst", "GLAccnt", "Jv", "APInv", "ARInv", "GLHist"})
      company.Create(table);
    // RowOf puts the number into each numeric column, so this account has GLAccountID 11 and the
    // next one 12; only the account number is given separately.
    company.AppendFilled("GLAccnt", "Sales", 11, {{"GLAccount", "4000"}});
    company.AppendFilled("GLAccnt", "Cost of sales", 12, {{"GLAccount", "5000"}});
    // Euro, with ID 2, is added before Dollar, with ID 1. The first currency by ID is therefore
    // not the first one written.
    company.AppendFilled("Currency", "Euro", 2);
    company.AppendFilled("Currency", "Dollar", 1);
    RegisterCompanyWindow(*company.main);
    // The factory captures this fixture, so TearDown has to take it out of the register again.
    RegisterWindow("frmYearEnd", [this]() -> QWidget* { return new TStandInYearEnd(yearEnd); });
  }
  void TearDown() override {
    std::vector<QPointer<QWidget>> windows;
    for (QWidget* window : QApplication::topLevelWidgets())
      if (dynamic_cast<TfrmCompany*>(window) || dynamic_cast<TCompanyStandInList*>(window))
        windows.emplace_back(window);
    for (QPointer<QWidget>& window : windows)
      delete window.data();
    for (const char* name : {"frmCompany", "frmYearEnd", "frmCurrencies"})
      RegisterWindow(name, nullptr);
  }

  void CompanyRow(const qv7test::TRow& extra = {}) {
    qv7test::TRow row = {{"CompanyNo", 1},         {"CompanyName", "Acme Ltd"}, {"FiscalYear", 2008},
                         {"APInvPONumbers", false}, {"APInvDescriptions", false}, {"ApplicationVersion", "2008.6"}};
    // The extra values come last and Append sets the columns in order, so a value given here for a
    // column already listed replaces the default.
    row.insert(row.end(), extra.begin(), extra.end());
    company.Append("Company", row);
  }

  // The window as the "Your Company" command opens it.
  TfrmCompany& Open() {
    // Runs the menu command instead of building the window directly, so the registered factory is
    // part of the test. The reference returned is good only until the window is closed and
    // deleted; after that a test has to call Open again.
    RunModuleCommand(*company.main, "mnuYourCompanyClick");
    auto* window = dynamic_cast<TfrmCompany*>(plat::FindWindow("frmCompany"));
    EXPECT_NE(window, nullptr);
    return *window;
  }

  // Reads through a table component of its own, so it sees what has been posted and not the edits
  // still pending in the window.
  Variant Stored(const char* field) {
    auto table = company.Open("Company");
    return table->FieldByName(field)->AsVariant();
  }

  plat::TField* Field(TfrmCompany& form, const char* name) { return form.tblCompany().FieldByName(name); }

  // Declared first, so the main window and its open database exist before lookUps is built and
  // until after it is destroyed.
  qv7test::TCompanyFolder company;
  TdmLookUps lookUps;
  TYearEndScript yearEnd;
  TScriptedMessages unexpected;  // any message no step expects fails the test
};

TEST_F(CompanyFormTest, YearsAreTypedWithTwoDigits) {
  CompanyRow();
  TfrmCompany& form = Open();
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(form.PageControl1()->currentIndex(), 0);
  plat::TField* year = Field(form, "FiscalYear");
  // The field has two texts: Text for editing, with two digits, and DisplayText with four.
  EXPECT_EQ(year->Text(), "08");
  EXPECT_EQ(year->DisplayText(), "2008");

  // In the box: two digits while editing, four once it is left.
  qv7test::ShowActive(&form);
  QLineEdit* box = form.Edit("FiscalYear");
  EXPECT_EQ(qv7test::Std(box->text()), "2008");
  box->setFocus();
  EXPECT_EQ(qv7test::Std(box->text()), "08");
  box->selectAll();
  QTest::keyClicks(box, "07");
  // Moving the focus away is what hands the typed text to the field.
  form.Edit("Phone")->setFocus();
  EXPECT_EQ(year->AsInteger(), 2007);
  EXPECT_EQ(qv7test::Std(box->text()), "2007");
  struct Case {
    const char* field;
    const char* typed;
    int stored;  // 0: null
    const char* message;
  } cases[] = {
      {"FiscalYear", "49", 2049, ""},
      {"FiscalYear", "0", 2000, ""},
      {"FiscalYear", "50", 1950, ""},
      {"FiscalYear", "100", 1950, "Current Fiscal Year invalid...\rEnter year as 2 digits"},
      {"FiscalYear", "-1", 1950, "Current Fiscal Year invalid...\rEnter year as 2 digits"},
      {"DefaultPeriodYYYY", "07", 2007, ""},
      {"DefaultPeriodYYYY", "123", 2007, "Default Period invalid...\rEnter year as 2 digits"},
      {"WPeriodFromYYYY", "-5", 0, "Warn Before Period invalid...\rEnter year as 2 digits"},
      {"WPeriodToYYYY", "100", 0, "Warn After Period invalid...\rEnter year as 2 digits"},
      {"EPeriodFromYYYY", "100", 0, "Error Before Period invalid...\rEnter year as 2 digits"},
      {"EPeriodToYYYY", "99", 1999, ""},
      {"EPeriodToYYYY", "", 0, ""},
      {"FiscalYear", "", 0, ""},
  };
  // The cases run in order on one record, so a refused entry must leave the value of the case
  // before it: "50" stores 1950, and "100" and "-1" after it still expect 1950. Two digits up to
  // 49 belong to the 2000s and from 50 to the 1900s. The warning and error periods start out null,
  // which is why their refusals expect 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + c.typed);
    plat::TField* field = Field(form, c.field);
    form.tblCompany().Edit();
    EXPECT_EQ(Message([&] { field->SetText(c.typed); }), c.message);
    EXPECT_EQ(field->IsNull() ? 0 : field->AsInteger(), c.stored);
  }
  // Text that is no number fails in the conversion, with an exception type of its own, and not
  // with the two-digit message.
  EXPECT_THROW(Field(form, "DefaultPeriodYYYY")->SetText("ab"), kestro::EConvertError);
  EXPECT_EQ(Field(form, "FiscalYear")->Text(), "");
  EXPECT_FALSE(form.btnYearEnd()->isEnabled()) << "no year, no year-end";

  // OK with the year left empty: refused, the window stays with its edits.
  EXPECT_EQ(Message([&] { form.btnOKClick(); }), "Fiscal Year must be between 1989 and 2050");
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(form.tblCompany().State(), plat::dsEdit);
  // "51" is a valid two-digit entry and becomes 1951; only the range check at OK turns it down.
  Field(form, "FiscalYear")->SetText("51");
  EXPECT_EQ(Message([&] { form.btnOKClick(); }), "Fiscal Year must be between 1989 and 2050");
  Field(form, "CompanyName")->SetAsString("");
  // With 2009 the year is in range, so the emptied company name is what stops OK now.
  Field(form, "FiscalYear")->SetText("09");
  EXPECT_EQ(Message([&] { form.btnOKClick(); }), "Field 'Company Name' must have a value");
}

TEST_F(CompanyFormTest, RaisingTheYearIsRefusedWhileHistoryExists) {
  CompanyRow();
  // The history adds up: rows of earlier cases stay in their tables, and each case names the table
  // filled last. At the AP invoice case GL history and AR invoices exist too, yet the AP invoices
  // are reported. The order of the cases thus also fixes the order of precedence, with journal
  // vouchers at the top.
  struct Case {
    std::vector<const char*> tables;
    const char* exists;  // empty: the raise passes
  } cases[] = {
      {{}, ""},
      {{"GLHist"}, "GL History exists."},
      {{"ARInv"}, "AR Invoice(s) exist."},
      {{"APInv"}, "AP Invoice(s) exist."},
      {{"Jv"}, "Journal Voucher(s) exist."},
  };
  // Counts on across the cases so that the history rows get distinct keys.
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exists);
    for (const char* table : c.tables)
      company.AppendFilled(table, "history", ++number);
    TfrmCompany& form = Open();
    form.tblCompany().Edit();
    EXPECT_EQ(form.SavedFiscalYear(), 2008);
    const std::string expected =
        *c.exists ? std::string("Fiscal Year cannot be changed forward by typing here...\r") + c.exists +
                        "\rPress Esc to undo.\rUse the Year-End button to move the year forward"
                  : "";
    EXPECT_EQ(Message([&] { Field(form, "FiscalYear")->SetText("09"); }), expected);
    form.btnCancelClick();
    // The closed window is deleted by a posted event. Delivering it here, with no event loop
    // running, makes sure the next Open gets a new window.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // With history in all four, the journal vouchers are named; lowering and
  // retyping the saved year pass.
  TfrmCompany& form = Open();
  form.tblCompany().Edit();
  EXPECT_EQ(Message([&] { Field(form, "FiscalYear")->SetText("10"); }), kJVsExist);
  // The refused 2010 must not have reached the field.
  EXPECT_EQ(Field(form, "FiscalYear")->AsInteger(), 2008);
  EXPECT_EQ(Message([&] { Field(form, "FiscalYear")->SetText("07"); }), "");
  // Going from 2007 to 2008 raises the field but not above SavedFiscalYear, and it is the saved
  // year that counts.
  EXPECT_EQ(Message([&] { Field(form, "FiscalYear")->SetText("08"); }), "") << "back to the year saved at the edit";
  // "95" becomes 1995, which is a lowering and lies within the range checked at OK, so it can be
  // stored below.
  EXPECT_EQ(Message([&] { Field(form, "FiscalYear")->SetText("95"); }), "");
  form.btnOKClick();
  EXPECT_EQ(Stored("FiscalYear").AsInteger(), 1995);
}

TEST_F(CompanyFormTest, TheYearEndStepMovesTheYearAndCancelTakesItBack) {
  struct Case {
    qv7test::TRow periods;
    // What the step must leave as default period: 2008 with period 7 becomes 2009 with period 1,
    // 2008 without a period becomes 2009 still without one, and an empty default stays empty.
    int defaultYear, defaultPeriod;  // 0: empty
  } cases[] = {
      {{}, 0, 0},
      {{{"DefaultPeriodYYYY", 2008}, {"DefaultPeriodPP", 7}}, 2009, 1},
      {{{"DefaultPeriodYYYY", 2008}}, 2009, 0},
  };
  company.AppendFilled("Jv", "history", 1);  // the step ignores history
  for (const Case& c : cases) {
    SCOPED_TRACE(c.defaultYear);
    // Each case starts from a Company table holding just its own row; the window of the case
    // before has been closed and deleted by then.
    company.Empty("Company");
    CompanyRow(c.periods);
    TfrmCompany& form = Open();
    EXPECT_TRUE(form.btnYearEnd()->isEnabled());
    {
      TScriptedMessages messages;
      messages.Answer(
          "Year End: Permanently close 2008?\r\rGL balances have been carried forward, etc. so you can now print "
          "financial statements for 2009.  You can leave 2008 open if there will be more transactions.",
          plat::mrYes);
      form.btnYearEndClick();
      EXPECT_EQ(messages.Calls().at(0).Request.Type, plat::mtConfirmation);
    }
    // The dialog must run before the year is moved, so it still reads 2008 from the window's
    // table.
    EXPECT_EQ(yearEnd.YearSeen, 2008);
    EXPECT_EQ(form.tblCompany().State(), plat::dsEdit) << "the new year waits for OK";
    EXPECT_EQ(Field(form, "FiscalYear")->AsInteger(), 2009);
    // The saved year moves along with the field; left at 2008, it would make the new year look
    // like a raise typed by hand.
    EXPECT_EQ(form.SavedFiscalYear(), 2009);
    auto value = [&](const char* name) { return Field(form, name)->IsNull() ? 0 : Field(form, name)->AsInteger(); };
    EXPECT_EQ(value("DefaultPeriodYYYY"), c.defaultYear);
    EXPECT_EQ(value("DefaultPeriodPP"), c.defaultPeriod);
    // All four period limits were empty in the row and are set to period 1 of the new year.
    for (const char* range : {"WPeriodFrom", "WPeriodTo", "EPeriodFrom", "EPeriodTo"}) {
      EXPECT_EQ(value((std::string(range) + "YYYY").c_str()), 2009) << range;
      EXPECT_EQ(value((std::string(range) + "PP").c_str()), 1) << range;
    }
    form.btnCancelClick();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Stored("FiscalYear").AsInteger(), 2008) << "Cancel keeps the old year";
  }

  // Pending changes: declining to save ends the step before the dialog;
  // saving first stores them. A dialog that is cancelled ends the step.
  TfrmCompany& form = Open();
  form.tblCompany().Edit();
  Field(form, "Phone")->SetAsString("555-0100");
  // The dialog has already been shown by the cases above, so the checks below compare with this
  // count and not with zero.
  const int shown = yearEnd.Shown;
  {
    TScriptedMessages messages;
    messages.Answer("Changes must be saved before year-end can proceed...\rSave now?", plat::mrNo);
    form.btnYearEndClick();
  }
  EXPECT_EQ(yearEnd.Shown, shown);
  // From here on the dialog answers as cancelled: the pending phone number is saved before it
  // opens, but the year must stay at 2008.
  yearEnd.Result = QDialog::Rejected;
  {
    TScriptedMessages messages;
    messages.Answer("Changes must be saved before year-end can proceed...\rSave now?", plat::mrYes);
    form.btnYearEndClick();
  }
  EXPECT_EQ(yearEnd.Shown, shown + 1);
  EXPECT_EQ(Stored("Phone").AsString(), "555-0100");
  EXPECT_EQ(Field(form, "FiscalYear")->AsInteger(), 2008);
}

TEST_F(CompanyFormTest, AccountNumbersChooseTheDefaultAccounts) {
  CompanyRow({{"DfltSalesGLAccountID", 11}});
  TfrmCompany& form = Open();
  QLineEdit* sales = form.editDfltGLAccount(daSales);
  EXPECT_EQ(qv7test::Std(sales->text()), "4000");

  sales->setText("9999");
  // The exit handler is called directly, without moving the focus. A number that is not found must
  // leave the record alone, so the table is still browsing afterwards.
  EXPECT_EQ(Message([&] { form.editDfltGLAccountExit(daSales); }),
            "GL Account '9999' not found...\rEnter a different account number or press Esc to undo");
  EXPECT_EQ(form.tblCompany().State(), plat::dsBrowse);
  QTest::keyClick(sales, Qt::Key_Escape);
  EXPECT_EQ(qv7test::Std(sales->text()), "4000") << "Esc puts the account number back";

  QLineEdit* cogs = form.editDfltGLAccount(daCOGS);
  cogs->setText("5000");
  form.editDfltGLAccountExit(daCOGS);
  EXPECT_EQ(form.tblCompany().State(), plat::dsEdit);
  // The box takes the account number and the record keeps the account's ID: "5000" is stored as
  // 12.
  EXPECT_EQ(Field(form, "DfltCOGSGLAccountID")->AsInteger(), 12);
  sales->setText("");
  // An empty box is a valid entry, meaning no default account; the field becomes null without a
  // message.
  form.editDfltGLAccountExit(daSales);
  EXPECT_TRUE(Field(form, "DfltSalesGLAccountID")->IsNull());
  // The field itself checks the ID as well, so a value that does not come from a box is refused
  // when no account has it.
  EXPECT_EQ(Message([&] { Field(form, "DfltInventoryGLAccountID")->SetAsInteger(77); }), "GL Account not found");
  form.btnOKClick();
  EXPECT_TRUE(Stored("DfltSalesGLAccountID").IsNull());
  EXPECT_EQ(Stored("DfltCOGSGLAccountID").AsInteger(), 12);
}

TEST_F(CompanyFormTest, DeleteClearsTheCurrencyAndItsButtonThenShowsTheFirstCurrency) {
  CompanyRow({{"DefaultCurrencyID", 2}});
  RegisterWindow("frmCurrencies", [this]() -> QWidget* {
    auto table = company.Open("Currency");
    return new TCompanyStandInList(std::move(table), "tblCurrency");
  });
  TfrmCompany& form = Open();
  form.btnCurrencyClick();
  auto* currencies = dynamic_cast<TCompanyStandInList*>(plat::FindWindow("frmCurrencies"));
  ASSERT_NE(currencies, nullptr);
  // The button opens the list on the record's own currency, here the Euro with ID 2.
  EXPECT_EQ(currencies->DataSetNamed("tblCurrency")->FieldByName("CurrencyID")->AsInteger(), 2);

  qv7test::ShowActive(&form);
  form.cboCurrency()->setFocus();
  QTest::keyClick(form.cboCurrency(), Qt::Key_Delete);
  EXPECT_EQ(form.tblCompany().State(), plat::dsEdit);
  EXPECT_TRUE(Field(form, "DefaultCurrencyID")->IsNull());
  // Moves the list off its first row, so that finding currency 1 afterwards is the work of the
  // button and not of where the list happened to stand. The list from the first click is still
  // open and is used again.
  currencies->DataSetNamed("tblCurrency")->Last();
  form.btnCurrencyClick();
  EXPECT_EQ(currencies->DataSetNamed("tblCurrency")->FieldByName("CurrencyID")->AsInteger(), 1)
      << "the first currency";
}

// The chart of accounts as a stand-in: a subaccount list shown, its Filter
// item checked and its table filtered, as a user may have left it.
class TStandInChart : public TCompanyStandInList {
public:
  // The table is handed to the base class first, so DataSetNamed already finds it in the
  // constructor body.
  explicit TStandInChart(std::unique_ptr<kestro::TKESTROTable> table) : TCompanyStandInList(std::move(table), "tblGLAccnt") {
    cboSubaccount = new QComboBox(this);
    cboSubaccount->setObjectName("cboSubaccount");
    cboSubaccount->addItems({"Main", "Subaccount 1"});
    cboSubaccount->setCurrentIndex(1);
    mnuFilter = new QAction("Filter", this);
    mnuFilter->setObjectName("mnuFilter");
    mnuFilter->setCheckable(true);
    mnuFilter->setChecked(true);
    // The filter lets only account 11 through. Account 12, the default the test asks for, can be
    // reached only once the filter is off.
    DataSetNamed("tblGLAccnt")->SetFilter("GLAccountID = 11");
    DataSetNamed("tblGLAccnt")->SetFiltered(true);
  }
  // Only counts the call, so the test can tell whether the company window switched the list and
  // how often.
  void cboSubaccountChange() override { ++SubaccountChanges; }
  QComboBox* cboSubaccount;
  QAction* mnuFilter;
  int SubaccountChanges = 0;
};

class TStandInFilter : public QWidget, public TModuleWindow {
public:
  // Counts the call before throwing, so the test can see both that the reset was tried and that
  // its failure was passed on.
  void btnResetClick() override {
    ++Resets;
    throw kestro::Exception("the filter could not be reset");
  }
  int Resets = 0;
};

// Puts itself in place of the desktop services for as long as it lives and hands back the previous
// ones when destroyed. Help contexts are kept in the order asked for, and web pages are not
// opened.
class TRecordedHelp : public TDesktopServices {
public:
  TRecordedHelp() : previous_(SetDesktopServices(this)) {}
  ~TRecordedHelp() override { SetDesktopServices(previous_); }
  void ShowHelp(int context) override { Contexts.push_back(context); }
  void OpenWebPage(const std::string&) override {}
  std::vector<int> Contexts;

private:
  TDesktopServices* previous_;
};

TEST_F(CompanyFormTest, AccountButtonsShowTheWholeChartAtTheDefaultAccount) {
  CompanyRow({{"DfltCOGSGLAccountID", 12}});
  RegisterWindow("frmGLAccounts", [this]() -> QWidget* { return new TStandInChart(company.Open("GLAccnt")); });
  TfrmCompany& form = Open();
  form.btnDfltGLAccountClick(daCOGS);
  auto* chart = dynamic_cast<TStandInChart*>(plat::FindWindow("frmGLAccounts"));
  ASSERT_NE(chart, nullptr);
  plat::TDataSet* accounts = chart->DataSetNamed("tblGLAccnt");
  EXPECT_FALSE(chart->mnuFilter->isChecked());
  EXPECT_FALSE(accounts->Filtered());
  // Account 12 was hidden by the chart's filter, so standing on it also shows that the filter went
  // before the search.
  EXPECT_EQ(accounts->FieldByName("GLAccountID")->AsInteger(), 12);
  EXPECT_EQ(chart->SubaccountChanges, 0) << "a new chart is not switched";

  // Again with the chart left on a subaccount list and its filter window open.
  TStandInFilter filter;
  filter.setObjectName("frmGLAccountsFilter");
  // Brings back the state a user may leave: the table filtered and the box on the subaccount list,
  // index 1. The second click must undo both, this time in a chart that is already open.
  accounts->SetFiltered(true);
  chart->cboSubaccount->setCurrentIndex(1);
  // The filter's failed reset is reported, after the chart has come up.
  try {
    // The row has a default for cost of sales only, so the sales button finds no account to go to.
    form.btnDfltGLAccountClick(daSales);
    ADD_FAILURE() << "the failed reset was swallowed";
  } catch (const kestro::Exception& e) {
    EXPECT_STREQ(e.what(), "the filter could not be reset");
  }
  EXPECT_TRUE(chart->isVisible());
  EXPECT_EQ(chart->cboSubaccount->currentIndex(), 0);
  EXPECT_EQ(chart->SubaccountChanges, 1);
  EXPECT_EQ(filter.Resets, 1);
  EXPECT_FALSE(accounts->Filtered());
  EXPECT_EQ(accounts->FieldByName("GLAccountID")->AsInteger(), 11) << "no default: the first account";
  // TearDown does not take out this name, so the test does it itself; the factory captured the
  // fixture.
  RegisterWindow("frmGLAccounts", nullptr);

  TRecordedHelp help;
  form.findChild<QPushButton*>("btnHelp")->click();
  EXPECT_EQ(help.Contexts, std::vector<int>{410});
  EXPECT_TRUE(form.popWordWrap()->isChecked());
  form.popWordWrapClick();
  EXPECT_FALSE(form.popWordWrap()->isChecked());
  EXPECT_EQ(form.memoNotes()->lineWrapMode(), QPlainTextEdit::NoWrap);
}

TEST_F(CompanyFormTest, ACompanyWithoutItsRowStartsWithOneInserted) {
  plat::TFormatSettings locale = company.main->DateLocale();
  // A fixed clock makes the year of the new row predictable. It has to be set before Open, which
  // inserts the row and takes 2011 from it.
  locale.Now = [] { return plat::EncodeDate(2011, 3, 4); };
  company.main->SetDateLocale(locale);
  TfrmCompany& form = Open();
  EXPECT_EQ(form.tblCompany().State(), plat::dsInsert);
  EXPECT_EQ(Field(form, "CompanyNo")->AsInteger(), 1);
  EXPECT_EQ(Field(form, "FiscalYear")->AsInteger(), 2011);
  EXPECT_EQ(Field(form, "ARInvoiceCopies")->AsInteger(), 1);
  EXPECT_EQ(Field(form, "ApplicationVersion")->AsString(), "2008.6");
  EXPECT_FALSE(Field(form, "APInvPONumbers")->AsBoolean());
  Field(form, "CompanyName")->SetAsString("New Co");
  {
    TScriptedMessages messages;
    // The same question comes twice and the answers are used in order: Cancel for the first close,
    // Yes for the second.
    messages.Answer("Do you want to save changes?", plat::mrCancel).Answer("Do you want to save changes?", plat::mrYes);
    form.close();
    EXPECT_TRUE(form.isVisible()) << "Cancel keeps the window";
    // The second close ends in the window's deletion, so it is followed through a QPointer; the
    // reference form must not be used after that.
    QPointer<TfrmCompany> closing = &form;
    closing->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closing.isNull());
  }
  EXPECT_EQ(Stored("CompanyName").AsString(), "New Co");
}

TEST_F(CompanyFormTest, ASaveThatFailsAtTheDiskKeepsTheWindowAndTheRow) {
  CompanyRow();
  TfrmCompany& form = Open();
  form.tblCompany().Edit();
  Field(form, "CompanyName")->SetAsString("Renamed");
  {
    kestro::TFaultFileLayer faults;
    // Reads fail with EIO only while this object lives. The faults object is declared before it
    // and so outlives it, and after the block the file can be read again, which Stored and the
    // second OK need.
    kestro::TScopedOSFileLayer failing(faults);
    faults.FailCall(kestro::OS_CALL_READ, 1, EIO, true);
    EXPECT_NE(Message([&] { form.btnOKClick(); }).find("Error reading"), std::string::npos);
  }
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(form.tblCompany().State(), plat::dsEdit);
  EXPECT_EQ(Field(form, "CompanyName")->AsString(), "Renamed");
  EXPECT_EQ(Stored("CompanyName").AsString(), "Acme Ltd");
  // Nothing is typed again: the edit kept by the failed save is the one that is stored now.
  form.btnOKClick();
  EXPECT_EQ(Stored("CompanyName").AsString(), "Renamed");
}

TEST_F(CompanyFormTest, ARowLockedByAnotherWorkstationGoesToTheEditErrorHandler) {
  CompanyRow();
  TfrmCompany& form = Open();
  const std::string path = company.Directory();
  // The child process takes the lock on the company row and keeps it while it lives. Since it is a
  // local of the test, the row is still locked when the window tries to edit it.
  qv7test::TChildProcess other([path] {
    kestro::TDataEngine& engine = qv7test::ChildEngine(false);
    qv7test::UseShortLockWaits(engine.Settings);
    kestro::TDataSession* session = engine.CreateSession();
    session->SetLockRetryCount(0);
    try {
      auto* cursor = new kestro::TDataCursor(*session->OpenDataDirectory("Other", path, false));  // kept until exit
      cursor->SetTableName("Company");
      cursor->OpenCursor();
      std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
      cursor->SetToBegin();
      // 'N' tells a missing row apart from an exception, which answers 'X'.
      if (cursor->GetNextRecord(record.data()) != 0)
        return 'N';
      // Reads the row once more, this time asking for its lock; 'S' is sent only after that, so
      // the parent cannot run ahead of the lock.
      cursor->GetCurRecord(record.data(), true);
      return 'S';
    } catch (...) {
      return 'X';
    }
  });
  ASSERT_EQ(other.Answer(), 'S');
  // One retry with a short wait keeps the attempt brief, as the child never lets go of the row.
  company.main->Session().SetLockRetryCount(1);
  company.main->Session().SetLockWaitTime(1);
  TScriptedMessages messages;
  messages.Answer(
      "The 'tblCompany' record you are trying to edit or delete is currently locked. Do you want to try again?",
      plat::mrNo);
  // Answering No ends the edit with EAbort, and the table stays in browse state with no edit
  // begun.
  EXPECT_THROW(form.tblCompany().Edit(), plat::EAbort);
  EXPECT_EQ(form.tblCompany().State(), plat::dsBrowse);
}

}  // namespace
}  // namespace qv7

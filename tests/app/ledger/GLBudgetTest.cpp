// Budgets: the track bars' scale and positions, dragging a bar on a debit
// and a credit account, the sign warning, the two-digit year, Edit on an
// account without a budget, the duplicate refusal, delete, the filter's
// year box and the printout.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include "app/ledger/GLAccountSearchForm.h"
#include "app/ledger/GLAccountsForm.h"
#include "app/ledger/GLBudgetForm.h"
#include "app/ledger/LedgerStartup.h"
#include "app/shell/main/LookUpsData.h"
#include "engine/components/KESTROTable.h"
#include "engine/query/KESTROQuery.h"
#include "platform/report/PageModel.h"
#include "platform/ui/DBControls.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/TextBoundary.h"
#include "tests/app/ledger/LedgerFixture.h"

namespace qv7 {
namespace {

using qv7test::MessageOf;
using qv7test::TScriptedMessages;

// Makes an amount from whole units. FromScaled, used below, counts ten-thousandths instead.
plat::Currency Money(std::int64_t whole) { return plat::Currency::FromInteger(whole); }

// Bars run from 0 to 10000 over the scale, and only amounts on the account's normal side count:
// debits when the flag is true, credits when it is false. The scale leaves room above the largest
// such amount, at least 1.5 times it.
TEST(BudgetTrackBars, ScaleAndPositions) {
  std::array<plat::Currency, 13> amounts{};
  EXPECT_EQ(BudgetScale(amounts, true), Money(2000));
  amounts[3] = Money(1000);
  // A credit of 4,000.00 would need 6,000.00 with that room, so the unchanged 2,000.00 shows that
  // the debit side ignores it.
  amounts[5] = Money(-4000);
  EXPECT_EQ(BudgetScale(amounts, true), Money(2000)) << "1.5 x 1,000.00 is below 2,000.00";
  EXPECT_EQ(TrackBarPosition(Money(1000), Money(2000), true), 5000);
  amounts[7] = Money(70000);
  // 1.5 x 70,000.00 is 105,000.00, which is more than 100,000.00, so the scale goes up to
  // 200,000.00.
  EXPECT_EQ(BudgetScale(amounts, true), Money(200000));
  EXPECT_EQ(BudgetScale(amounts, false), Money(10000)) << "credit-normal: the largest credit, 4,000.00";
  // An amount on the wrong side gives 0 and one beyond the scale stops at 10000. In between it is
  // amount / scale x 10000 without the sign: 500 of 2,000 is 2500, while 1 of 40,000 is only a
  // quarter of a step and gives 0.
  const struct {
    std::int64_t Amount, Scale;
    bool Debit;
    int Position;
  } positions[] = {{-5, 2000, true, 0},       {5, 2000, false, 0},        {3000, 2000, true, 10000},
                   {-3000, 2000, false, 10000}, {-500, 2000, false, 2500}, {1, 40000, true, 0},
                   {100000, 200000, true, 5000}};
  for (const auto& p : positions)
    EXPECT_EQ(TrackBarPosition(Money(p.Amount), Money(p.Scale), p.Debit), p.Position) << p.Amount;
  // The way back from position to amount, where the account's side supplies the sign. A single
  // step on 2,000.00 is 0.20, or 2000 ten-thousandths.
  EXPECT_EQ(AmountViaTrackBar(2500, Money(10000), true), Money(2500));
  EXPECT_EQ(AmountViaTrackBar(2500, Money(10000), false), Money(-2500));
  EXPECT_EQ(AmountViaTrackBar(1, Money(2000), true), plat::Currency::FromScaled(2000));
}

// Three accounts, of which only the expense has a budget, for 2026. That lets the tests reach Edit
// on an existing budget, Edit that has to create one, and New on an account that already has one.
class GLBudgetTest : public qv7test::LedgerTest {
protected:
  void SetUp() override {
    LedgerTest::SetUp();
    lookUps = std::make_unique<TdmLookUps>();
    AddAccount(100, "1000", "Bank", 1);
    AddAccount(200, "4000", "Sales", 3);
    AddAccount(300, "5000", "Rent", 4);
    // The mark B sets budget rows apart from actual ones; periods left out stay null.
    Put("GLBudget", {{"GLAccountID", 300}, {"GLYear", 2026}, {"ActualBudget", "B"}, {"OpeningBal", 0.0},
                     {"Amount1", 1000.0}, {"Amount2", 400.0}});
    StartLedger(*window);
  }
  void TearDown() override {
    // One at a time: a dialog takes its pop-up lists with it.
    for (bool found = true; found;) {
      found = false;
      for (QWidget* form : QApplication::topLevelWidgets())
        if (dynamic_cast<TfrmGLBudgetAccount*>(form)) {
          delete form;
          found = true;
          break;
        }
    }
    for (const char* name : {"frmGLBudget", "frmGLBudgetFilter"})
      delete plat::FindWindow(name);
    lookUps.reset();
    LedgerTest::TearDown();
  }
  // The list belongs to the application, not to the caller; TearDown deletes it by name.
  TfrmGLBudget& Budgets() {
    RunModuleCommand(*window, "mnuBudgetClick");
    auto* list = dynamic_cast<TfrmGLBudget*>(plat::FindWindow("frmGLBudget"));
    EXPECT_NE(list, nullptr);
    return *list;
  }
  std::unique_ptr<TdmLookUps> lookUps;
};

// The steps share one list and one database. The budget saved for account 200 is the one deleted
// at the end, so these parts can't be reordered freely.
TEST_F(GLBudgetTest, NewEditDragWarnYearsDuplicatesAndDelete) {
  TfrmGLBudget& list = Budgets();
  kestro::TKESTROQuery& rows = list.qryGLAccnt();
  EXPECT_EQ(plat::FromQString(list.windowTitle()), "GL Budget");
  // One row per account, with or without a budget.
  EXPECT_EQ(rows.RecordCount(), 3);

  // The existing expense budget: scale 2,000.00, 1,000.00 at 5000.
  ASSERT_TRUE(list.LocateAccount(300));
  TfrmGLBudgetAccount* dialog = list.mnuEditClick();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->Scale(), Money(2000));
  EXPECT_EQ(dialog->TrackBar(1)->value(), 5000);
  // 400.00 of 2,000.00 is a fifth of the bar, or 2000.
  EXPECT_EQ(dialog->TrackBar(2)->value(), 2000);
  EXPECT_EQ(plat::FromQString(dialog->windowTitle()), "2026 Budget: Rent");
  dialog->btnCancelClick();

  // Edit on an account without a budget is New on it; the bars start at 0
  // with the scale 10,000.00; dragging to 2500 on revenue stores a credit.
  ASSERT_TRUE(list.LocateAccount(200));
  dialog = list.mnuEditClick();
  ASSERT_NE(dialog, nullptr);
  plat::TDataSet& budget = dialog->tblGLBudget();
  EXPECT_EQ(budget.State(), plat::dsInsert);
  EXPECT_EQ(budget.FieldByName("GLAccountID")->AsInteger(), 200);
  EXPECT_EQ(budget.FieldByName("ActualBudget")->AsString(), "B");
  // A new budget starts with more room than the 2,000.00 BudgetScale gives for amounts that are
  // all zero on the debit side.
  EXPECT_EQ(dialog->Scale(), Money(10000));
  for (int n = 0; n < 13; ++n)
    EXPECT_EQ(dialog->TrackBar(n)->value(), 0);
  dialog->TrackBarChange(3, 2500);
  // A quarter of 10,000.00, negative because revenue is normally a credit.
  EXPECT_EQ(budget.FieldByName("Amount3")->AsCurrency(), Money(-2500));
  // Typing an amount moves its bar.
  budget.FieldByName("Amount4")->SetAsCurrency(Money(-5000));
  // The field change alone moves the bar: half of the scale, with the sign ignored on a credit
  // account.
  EXPECT_EQ(dialog->TrackBar(4)->value(), 5000);
  // Two-digit years.
  const struct {
    const char* Typed;
    int Year;
  } years[] = {{"07", 2007}, {"75", 1975}};
  for (const auto& y : years) {
    // Goes through SetText, since the two-digit rule works on typed text.
    budget.FieldByName("GLYear")->SetText(y.Typed);
    EXPECT_EQ(budget.FieldByName("GLYear")->AsInteger(), y.Year);
  }
  EXPECT_EQ(MessageOf([&] { budget.FieldByName("GLYear")->SetText("123"); }),
            "Year invalid...\rEnter year as 2 digits");
  // The refused 123 left the last good year in place, and the title follows the field.
  EXPECT_EQ(plat::FromQString(dialog->windowTitle()), "1975 Budget: Sales");
  budget.FieldByName("GLYear")->SetText("26");
  dialog->btnOKClick();
  EXPECT_EQ(Stored("GLBudget", "GLAccountID", 200, "Amount3").AsCurrency(), Money(-2500));
  EXPECT_EQ(rows.FieldByName("GLAccountID")->AsInteger(), 200) << "the list goes to the saved budget";
  EXPECT_EQ(rows.FieldByName("GLYear")->AsInteger(), 2026);

  // New on the asset: a debit dragged; a credit typed gets the warning,
  // whose Cancel focuses the first such box and saves nothing.
  ASSERT_TRUE(list.LocateAccount(100));
  dialog = list.mnuNewClick();
  plat::TDataSet& asset = dialog->tblGLBudget();
  // New takes its account from the row the list is on.
  EXPECT_EQ(asset.FieldByName("GLAccountID")->AsInteger(), 100);
  dialog->TrackBarChange(1, 2500);
  EXPECT_EQ(asset.FieldByName("Amount1")->AsCurrency(), Money(2500));
  // Two credits on an asset, so the focus check can tell the first wrong box from the second.
  asset.FieldByName("Amount5")->SetAsCurrency(Money(-10));
  asset.FieldByName("Amount7")->SetAsCurrency(Money(-20));
  asset.FieldByName("GLYear")->SetText("26");
  {
    TScriptedMessages script;
    script.Answer("Assets and expenses are normally debits...\rYou have entered a credit.", plat::mrCancel);
    // The warning is answered by the script; Cancel then ends the OK click as an abort, with no
    // further message.
    EXPECT_EQ(MessageOf([&] { dialog->btnOKClick(); }), "<abort>");
  }
  // Asks the dialog, not the application, for its focus widget, which works without the dialog
  // being the active window.
  EXPECT_EQ(dialog->focusWidget(), dialog->Amount(5));
  // The record is still being inserted, so the user can correct the amounts and press OK again.
  EXPECT_EQ(asset.State(), plat::dsInsert);
  EXPECT_TRUE(Stored("GLBudget", "GLAccountID", 100, "GLYear").IsNullOrEmpty());
  dialog->btnCancelClick();

  // A second budget of the same account and year is refused.
  ASSERT_TRUE(list.LocateAccount(300));
  dialog = list.mnuNewClick();
  // Same account and, after the two-digit rule, same year 2026 as the stored budget; the amount
  // differs, so account and year alone decide.
  dialog->tblGLBudget().FieldByName("GLYear")->SetText("26");
  dialog->tblGLBudget().FieldByName("Amount1")->SetAsCurrency(Money(5));
  EXPECT_EQ(MessageOf([&] { dialog->btnOKClick(); }), "Budget for this account and year already exists");
  dialog->btnCancelClick();

  // Closing: an untouched new budget goes silently; a changed one asks, and
  // Cancel keeps it open.
  dialog = list.mnuNewClick();
  // The account that New fills in by itself doesn't count as a change, so no question comes up.
  EXPECT_TRUE(dialog->close());
  dialog = list.mnuNewClick();
  dialog->tblGLBudget().FieldByName("Amount2")->SetAsCurrency(Money(5));
  {
    TScriptedMessages script;
    script.Answer("Do you want to save changes?", plat::mrCancel);
    // A false result means the close was refused, and the record below is still in insert state
    // with its amount.
    EXPECT_FALSE(dialog->close());
  }
  EXPECT_EQ(dialog->tblGLBudget().State(), plat::dsInsert);
  dialog->btnCancelClick();

  // Delete asks with the year and account.
  ASSERT_TRUE(list.LocateAccount(200));
  {
    TScriptedMessages script;
    script.Answer("Delete 2026 budget for '4000: Sales'?", plat::mrOk);
    list.mnuDeleteClick();
  }
  EXPECT_TRUE(Stored("GLBudget", "GLAccountID", 200, "GLYear").IsNullOrEmpty());
}

TEST_F(GLBudgetTest, FilterYearBoxAndPrintout) {
  TfrmGLBudget& list = Budgets();
  auto* filter = dynamic_cast<TfrmGLBudgetFilter*>(FindOrCreateModuleWindow("frmGLBudgetFilter"));
  ASSERT_NE(filter, nullptr);
  filter->show();
  // The index is one less than the type: index 3 gives AccountType 4, the expense account.
  filter->cboAccountType()->setCurrentIndex(3);
  filter->btnOKClick();
  EXPECT_EQ(list.Sql()[10], "WHERE (AccountType = 4)");
  EXPECT_EQ(plat::FromQString(list.windowTitle()), "GL Budget (Filtered)");
  // Find offers only the filter's type; an account the list lacks is said so.
  QTimer::singleShot(0, [&] {
    TfrmGLAccountSearch& search = GLAccountSearch(*window);
    EXPECT_EQ(search.BaseFilter(), "(AccountType = 4)");
    EXPECT_EQ(search.SelectedAccountNumber(), "5000");
    search.accept();
  });
  list.mnuFindClick();
  EXPECT_EQ(list.qryGLAccnt().FieldByName("GLAccountID")->AsInteger(), 300);
  // Limits the list to 2026 budgets, which only account 300 has, while the unchecked filter mark
  // lets Find offer every account. Account 200 can then be picked although the list has no row for
  // it.
  list.Reopen([](std::vector<std::string>& sql) { sql[10] = "WHERE (GLYear = 2026)"; });
  list.mnuFilter()->setChecked(false);
  QTimer::singleShot(0, [&] {
    TfrmGLAccountSearch& search = GLAccountSearch(*window);
    EXPECT_EQ(search.BaseFilter(), "");
    search.PositionOnGLAccount(200);
    search.accept();
  });
  EXPECT_EQ(MessageOf([&] { list.mnuFindClick(); }), "'Sales' not found in list");
  // Puts back the mark and the type condition, which the refused years below must leave unchanged.
  list.mnuFilter()->setChecked(true);
  list.Reopen([](std::vector<std::string>& sql) { sql[10] = "WHERE (AccountType = 4)"; });
  for (const char* typed : {"2008) OR (1=1", "abc"}) {
    filter->show();
    filter->chkYearAll()->setChecked(false);
    filter->editYear()->setText(typed);
    EXPECT_EQ(MessageOf([&] { filter->btnOKClick(); }), "Year must be a whole number from 0 to 2050");
    EXPECT_EQ(list.Sql()[10], "WHERE (AccountType = 4)");
    filter->btnCancelClick();
  }
  TrptGLBudget report(Db());
  report.Select(list.Sql());
  plat::TFixedTextMetrics metrics;
  const plat::TReportPage& page = report.Layout(metrics).Pages.at(0);
  EXPECT_NE(page.FindText("GL Budget"), nullptr);
  const std::vector<std::string> detail = page.Texts("Detail");
  ASSERT_GE(detail.size(), 6u);
  // Number, name, year, opening balance and the first two periods of the only expense account; the
  // other columns follow and aren't checked.
  EXPECT_EQ(std::vector<std::string>(detail.begin(), detail.begin() + 6),
            (std::vector<std::string>{"5000", "Rent", "2026", "0.00", "1,000.00", "400.00"}));
}

// The account number box and the chart's speed button: Esc puts the row's
// number back, Enter with a number goes to the year (checking it on the
// way), an unknown number keeps the box; the button opens the chart on the
// row's account.
TEST_F(GLBudgetTest, TheAccountBoxsKeysAndTheChartButton) {
  TfrmGLBudget& list = Budgets();
  ASSERT_TRUE(list.LocateAccount(300));
  TfrmGLBudgetAccount* dialog = list.mnuEditClick();
  ASSERT_NE(dialog, nullptr);
  // Key presses and the application's focus widget need a visible, active window, so the dialog is
  // shown and pending events are handled first.
  dialog->show();
  dialog->activateWindow();
  QApplication::processEvents();
  QLineEdit* box = dialog->editGLAccount();
  box->setFocus();
  box->setText(QStringLiteral("4000"));
  QTest::keyClick(box, Qt::Key_Escape);
  EXPECT_EQ(box->text().toStdString(), "5000");
  // A dialog normally closes on Esc, so the box has to use up the key itself.
  EXPECT_TRUE(dialog->isVisible()) << "Esc stays in the box";
  box->setText(QStringLiteral("4000"));
  QTest::keyClick(box, Qt::Key_Return);
  EXPECT_EQ(QApplication::focusWidget(), dialog->editYear());
  // Leaving the box looks up the number typed and stores the account's id in the budget, here 200
  // for 4000.
  EXPECT_EQ(dialog->tblGLBudget().FieldByName("GLAccountID")->AsInteger(), 200);
  box->setFocus();
  box->setText(QStringLiteral("9999"));
  {
    TScriptedMessages script;
    script.Answer("Account no. '9999' not found...\rEnter a different account number or press Esc to undo",
                  plat::mrOk);
    QTest::keyClick(box, Qt::Key_Return);
  }
  EXPECT_EQ(QApplication::focusWidget(), box);
  // The unknown number leaves the record alone, so it keeps the account from the last good entry.
  EXPECT_EQ(dialog->tblGLBudget().FieldByName("GLAccountID")->AsInteger(), 200);

  // Found by object name. The chart opens on the account in the dialog's record, 200, and not on
  // the unknown 9999 still typed in the box.
  dialog->findChild<QPushButton*>(QStringLiteral("btnGLAccount"))->click();
  auto* chart = dynamic_cast<TfrmGLAccounts*>(plat::FindWindow("frmGLAccounts"));
  ASSERT_NE(chart, nullptr);
  EXPECT_EQ(chart->tblGLAccnt().FieldByName("GLAccountID")->AsInteger(), 200);
  // Deleted here because TearDown only removes the budget windows.
  delete chart;
  dialog->btnCancelClick();
}

}  // namespace
}  // namespace qv7

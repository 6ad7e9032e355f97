// The financial statement designer: each window numbers its own lines, a
// line's deletion takes its ranges and links, types change only when
// nothing hangs on a detail line, Move stops at the ends, AutoCreate asks
// before it replaces lines, and Cancel puts back exactly what was there.
#include <QPointer>
#include <QRadioButton>
#include <QTableView>
#include <QTest>

#include "app/ledger/FinancialStmtAutoForm.h"
#include "app/ledger/FinancialStmtForm.h"
#include "app/ledger/GLAccountSearchForm.h"
#include "engine/components/KESTROTable.h"
#include "platform/ui/DBGrid.h"
#include "tests/app/ledger/FStmtTestSupport.h"

namespace qv7 {
namespace {

using qv7test::TLineRow;
using qv7test::TScriptedMessages;

// Drives the designer window through its click and key handlers and compares the stored rows with
// a snapshot taken beforehand. Lines, ranges and links reach the tables as soon as they are
// posted, so Definition can read them while the window is still open, and Cancel has to undo work
// that is already stored. Scripted messages and OnNextModal handlers are set up before the click
// that needs them, since a modal dialog holds up the test until it is answered. Of the four
// accounts, a generated income statement takes in only Sales and Costs.
class FinancialStmtFormTest : public qv7test::FStmtTest {
protected:
  void SetUp() override {
    FStmtTest::SetUp();
    AddAccount(1, "1000", "Cash", 1);
    AddAccount(2, "2000", "Payables", 2);
    AddAccount(3, "4000", "Sales", 3);
    AddAccount(4, "5000", "Costs", 4);
  }

  // A line appended and posted through the window.
  void AddLine(TfrmFinancialStmt& window, const std::string& heading, const std::string& type) {
    // Starts a new record, so the fields below fill that one and leave the current line alone.
    window.popNewClick();
    window.tblFStmtLin().FieldByName("LineHeading")->SetAsString(heading);
    window.tblFStmtLin().FieldByName("LineType")->SetAsString(type);
    window.tblFStmtLin().Post();
  }
  // Moves the window's own line table, so the handlers called next act on the line found. It stops
  // at the first match, and when there is none the table is left at its end.
  bool GoToLine(TfrmFinancialStmt& window, const std::string& heading) {
    for (window.tblFStmtLin().First(); !window.tblFStmtLin().Eof(); window.tblFStmtLin().Next())
      if (window.tblFStmtLin().FieldByName("LineHeading")->AsString() == heading)
        return true;
    return false;
  }
};

TEST_F(FinancialStmtFormTest, TwoWindowsOnTwoStatementsEachContinueTheirOwnNumbering) {
  PutStatement(1, "One", "Net Change: Simple");
  PutStatement(2, "Two", "Balance: Simple");
  for (int i = 1; i <= 3; ++i)
    PutLine(1, i, i, "One " + std::to_string(i), "Heading");
  for (int i = 1; i <= 7; ++i)
    PutLine(2, i, i, "Two " + std::to_string(i), "Heading");
  TfrmFinancialStmt* one = ShowFinancialStmt(*window, 1);
  TfrmFinancialStmt* two = ShowFinancialStmt(*window, 2);
  // The additions alternate between the windows, so a counter shared by both would show up as gaps
  // or mixed numbers.
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(qv7test::MessageOf([&] { AddLine(*one, "New one", "Heading"); }), "");
    EXPECT_EQ(qv7test::MessageOf([&] { AddLine(*two, "New two", "Total"); }), "");
  }
  // Three lines plus three new ones use 1 to 6, so 7 is next; in the other window seven plus three
  // make it 11.
  EXPECT_EQ(one->NextSeq(), 7);
  EXPECT_EQ(two->NextSeq(), 11);
  one->btnOKClick();
  two->btnOKClick();
  std::vector<std::pair<std::int32_t, std::int32_t>> numbers;  // Seq, LineNo of the new lines
  for (std::int32_t stmtID : {1, 2})
    for (const TFStmtLinRecord& line : Definition(stmtID).Lines)
      if (line.LineHeading.starts_with("New"))
        numbers.emplace_back(line.Seq, line.LineNo);
  EXPECT_EQ(numbers, (std::vector<std::pair<std::int32_t, std::int32_t>>{
                         {4, 4}, {5, 5}, {6, 6}, {8, 8}, {9, 9}, {10, 10}}));
}

TEST_F(FinancialStmtFormTest, CancelOfANewStatementLeavesNothingButTheUsedIdentifier) {
  TfrmFinancialStmt* designer = ShowFinancialStmt(*window, kNewStatement);
  EXPECT_EQ(plat::FromQString(designer->windowTitle()), "New Financial Statement");
  // Zero is a real identifier here, so it cannot also stand for a new statement; kNewStatement
  // does that.
  EXPECT_EQ(designer->StmtID(), 0) << "the first statement of a company";
  designer->tblFStmt().FieldByName("StmtTitle")->SetAsString("Draft");
  designer->tblFStmt().FieldByName("ColumnFormat")->SetAsString("Net Change: Simple");
  AddLine(*designer, "Cash", "Detail");
  // The range belongs to the line just posted, which is still the current one, so Cancel has rows
  // to clear in a child table as well.
  designer->popAccountsNewClick();
  designer->tblFStmtLAc().FieldByName("AccountFrom")->SetAsString("1000");
  designer->tblFStmtLAc().Post();
  AddLine(*designer, "Total", "Total");
  EXPECT_EQ(Count("FStmtLin"), 2) << "lines are stored as they are entered";
  designer->btnCancelClick();
  for (const char* table : {"FStmt", "FStmtLin", "FStmtLAc", "FStmtLTo"})
    EXPECT_EQ(Count(table), 0) << table;
  // Opening the designer took 0 from the counter, and Cancel removes the rows without turning the
  // counter back.
  EXPECT_EQ(TakeStmtID(Db()), 1) << "the cancelled statement's identifier is not used again";
}

TEST_F(FinancialStmtFormTest, ClosingAsksOnlyAboutChangesAndCtrlDelTakesALineWithItsRanges) {
  {
    TScriptedMessages script;  // any question fails
    // A QPointer turns null if closing deletes the window, so the later checks never touch a dead
    // object.
    QPointer<TfrmFinancialStmt> fresh = ShowFinancialStmt(*window, kNewStatement);
    EXPECT_TRUE(fresh->close());
    QPointer<TfrmFinancialStmt> untouched = ShowFinancialStmt(*window, 0);
    EXPECT_TRUE(untouched->close());
  }
  EXPECT_EQ(Count("FStmt"), 0) << "an untouched new statement is not stored";
  PutStatement(7, "Seven", "Net Change: Simple");
  AutoCreateFStmt(Db(), 7, TAutoStatement::IncomeStatement);
  const TFStmtDefinition before = Definition(7);
  QPointer<TfrmFinancialStmt> designer = ShowFinancialStmt(*window, 7);
  AddLine(*designer, "Extra", "Heading");
  const struct {
    plat::TModalResult Answer;
    bool Open;
    std::size_t Lines;
  } answers[] = {{plat::mrCancel, true, before.Lines.size() + 1}, {plat::mrNo, false, before.Lines.size()}};
  // The order matters: Cancel keeps the window open with the extra line stored, which leaves the
  // same window to be closed with No, and that takes the line out again.
  for (const auto& a : answers) {
    TScriptedMessages script;
    script.Answer("Do you want to save changes?", a.Answer);
    designer->close();
    // The null test has to come first, as the window may already be gone.
    EXPECT_EQ(!designer.isNull() && designer->isVisible(), a.Open);
    EXPECT_EQ(Definition(7).Lines.size(), a.Lines);
  }
  EXPECT_EQ(Definition(7), before);
  // Ctrl+Del in the lines grid: the line, its range and its links go together.
  designer = ShowFinancialStmt(*window, 7);
  ASSERT_TRUE(GoToLine(*designer, "Sales"));
  designer->DBGrid1()->setFocus();
  // The key goes to the grid's inner view, the widget that receives keyboard input.
  QTest::keyClick(designer->DBGrid1()->View(), Qt::Key_Delete, Qt::ControlModifier);
  const TFStmtDefinition now = Definition(7);
  EXPECT_EQ(now.Lines.size(), before.Lines.size() - 1);
  // Only the range of Costs, Seq 5, is left; the one for 4000 went with Sales.
  EXPECT_EQ(now.Accounts, (TFStmtLAcRecords{{7, 5, "5000", ""}}));
  ExpectNoDanglingRows(now);
  {
    TScriptedMessages script;
    // Yes keeps the deletion, so the definition read after closing must equal the one read before
    // it.
    script.Answer("Do you want to save changes?", plat::mrYes);
    designer->close();
  }
  EXPECT_FALSE(!designer.isNull() && designer->isVisible()) << "closed";
  EXPECT_EQ(Definition(7), now);
}

TEST_F(FinancialStmtFormTest, ThePickerWritesAnAccountNumberAndEnterAndPageDownWalkTheGrids) {
  PutStatement(8, "Eight", "Net Change: Simple");
  PutLine(8, 1, 1, "Costs", "Detail");
  PutRange(8, 1, "5000");
  TfrmFinancialStmt* designer = ShowFinancialStmt(*window, 8);
  // On the current cell's number; a typed key starts the picker's search.
  qv7test::OnNextModal<TfrmGLAccountSearch>([](TfrmGLAccountSearch& picker) {
    EXPECT_EQ(picker.SelectedAccountNumber(), "5000");
    picker.reject();
  });
  designer->gridAccounts()->SetSelectedIndex(0);
  designer->gridAccountsEditButtonClick();
  // A new range is started first, so that the picked number does not overwrite 5000.
  designer->popAccountsNewClick();
  qv7test::OnNextModal<TfrmGLAccountSearch>([](TfrmGLAccountSearch& picker) {
    EXPECT_EQ(picker.SelectedAccountNumber(), "4000") << "found from the typed 4";
    picker.accept();
  });
  designer->gridAccountsEditButtonClick('4');
  EXPECT_EQ(designer->tblFStmtLAc().FieldByName("AccountFrom")->AsString(), "4000");
  designer->tblFStmtLAc().Post();
  // The ranges come back ordered by account number, so 4000 stands before 5000 although it was
  // added later.
  EXPECT_EQ(Definition(8).Accounts, (TFStmtLAcRecords{{8, 1, "4000", ""}, {8, 1, "5000", ""}}));

  // Enter: the next column, from the last the next line, appended at the end.
  designer->tblFStmtLin().First();
  designer->DBGrid1()->setFocus();
  designer->DBGrid1()->SetSelectedIndex(0);
  QTest::keyClick(designer->DBGrid1()->View(), Qt::Key_Return);
  EXPECT_EQ(designer->DBGrid1()->SelectedIndex(), 1);
  QTest::keyClick(designer->DBGrid1()->View(), Qt::Key_Return);
  EXPECT_EQ(designer->tblFStmtLin().State(), plat::dsInsert);
  EXPECT_EQ(designer->DBGrid1()->SelectedIndex(), 0);
  // The appended line is dropped, so that the insert state checked next can only come from Page
  // Down.
  designer->tblFStmtLin().Cancel();
  // Page Down in a grid appends a line.
  QTest::keyClick(designer->DBGrid1()->View(), Qt::Key_PageDown);
  EXPECT_EQ(designer->tblFStmtLin().State(), plat::dsInsert);
  // The 4000 range was already posted, so this has to delete a stored row as well as drop the
  // unfinished line.
  designer->btnCancelClick();
  EXPECT_EQ(Definition(8).Accounts, (TFStmtLAcRecords{{8, 1, "5000", ""}}));
}

TEST_F(FinancialStmtFormTest, LineDeletesTypeChangesMovesAndCancelRestoreExactly) {
  PutStatement(5, "Profit and Loss", "Net Change: Simple");
  AutoCreateFStmt(Db(), 5, TAutoStatement::IncomeStatement);  // totals at 104, 105, 106
  const TFStmtDefinition before = Definition(5);
  TfrmFinancialStmt* designer = ShowFinancialStmt(*window, 5);
  EXPECT_EQ(plat::FromQString(designer->windowTitle()), "Profit and Loss");

  // A detail line goes with its range and links.
  ASSERT_TRUE(GoToLine(*designer, "Sales"));
  // isVisibleTo tells whether the panel itself is shown within the designer. It shows for a detail
  // line and is hidden for a total, as checked at Net Income below.
  EXPECT_TRUE(designer->DetailProperties()->isVisibleTo(designer));
  designer->popDeleteClick();
  EXPECT_EQ(designer->tblFStmt().State(), plat::dsEdit) << "the whole definition is one edit";
  TFStmtDefinition now = Definition(5);
  EXPECT_EQ(now.Lines.size(), before.Lines.size() - 1);
  EXPECT_EQ(now.Accounts, (TFStmtLAcRecords{{5, 5, "5000", ""}}));
  // A total goes with every link to it.
  ASSERT_TRUE(GoToLine(*designer, "Net Income"));
  EXPECT_FALSE(designer->DetailProperties()->isVisibleTo(designer));
  designer->popDeleteClick();
  // The links of Sales went with its line and those to Net Income go with the total, which leaves
  // only the link from Costs to 105.
  EXPECT_EQ(Definition(5).Totals, (TFStmtLToRecords{{5, 5, 105}}));

  // Type changes.
  ASSERT_TRUE(GoToLine(*designer, "Costs"));
  plat::TDataSet& lines = designer->tblFStmtLin();
  // Costs still has a range and a link, so leaving the detail types is refused. Subtotal fails for
  // another reason, as it is not in the list, and Detail Revenue passes because the line remains a
  // detail line.
  const struct {
    const char* Type;
    const char* Message;
  } types[] = {{"Total", "To change a detail line to a heading or total you must first delete the Detail Line "
                         "Properties (accounts and totals)."},
               {"Heading", "To change a detail line to a heading or total you must first delete the Detail Line "
                           "Properties (accounts and totals)."},
               {"Subtotal", "Choose an item from the list"},
               {"Detail Revenue", ""}};
  for (const auto& t : types) {
    lines.Edit();
    EXPECT_EQ(qv7test::MessageOf([&] { lines.FieldByName("LineType")->SetAsString(t.Type); }), t.Message) << t.Type;
    // Ends the edit after a refusal too, so each case starts with a fresh Edit.
    lines.Post();
  }
  EXPECT_EQ(lines.FieldByName("LineType")->AsString(), "Detail Revenue");
  // Typed letters in the Type column toggle; a new line takes any type.
  designer->DBGrid1()->SetSelectedIndex(1);
  const struct {
    char Key;
    const char* Type;
  } keys[] = {{'d', "Detail"}, {'D', "Detail Revenue"}, {'d', "Detail"}};
  for (const auto& k : keys) {
    // The handler takes the key by reference and sets it to 0 once used, so it needs a variable of
    // its own.
    char key = k.Key;
    designer->DBGrid1KeyPress(key);
    EXPECT_EQ(key, 0);
    // Upper and lower case act alike: from Detail Revenue each press switches to the other detail
    // type, giving Detail, Detail Revenue, Detail.
    EXPECT_EQ(lines.FieldByName("LineType")->AsString(), k.Type) << k.Key;
  }
  lines.Post();
  designer->popNewClick();
  designer->DBGrid1()->SetSelectedIndex(1);
  // The new line has no ranges or links, so nothing stops it from changing from total to heading.
  for (const auto& k : {std::pair<char, const char*>{'t', "Total"}, {'T', "Total Revenue"}, {'h', "Heading"}}) {
    char key = k.first;
    designer->DBGrid1KeyPress(key);
    EXPECT_EQ(lines.FieldByName("LineType")->AsString(), k.second);
  }
  lines.FieldByName("LineHeading")->SetAsString("Added");
  lines.Post();
  // The numbering goes on past the highest number given out; Seq 2, freed by deleting Sales, is
  // not filled again.
  EXPECT_EQ(lines.FieldByName("Seq")->AsInteger(), 107) << "after the generated totals";

  // Ranges: an empty From and a From twice are refused; a link without a total is not stored.
  ASSERT_TRUE(GoToLine(*designer, "Costs"));
  designer->popAccountsNewClick();
  EXPECT_EQ(qv7test::MessageOf([&] { designer->tblFStmtLAc().Post(); }),
            "Field 'From Account' must have a value...\rMake changes or press Esc to undo");
  // The refused record is still being entered, so it can be filled in and posted again. Costs
  // already has a range from 5000, which makes this one a duplicate.
  designer->tblFStmtLAc().FieldByName("AccountFrom")->SetAsString("5000");
  EXPECT_EQ(qv7test::MessageOf([&] { designer->tblFStmtLAc().Post(); }),
            "'From Account' has already been specified...\rEnter a different account number or press Esc to undo");
  designer->tblFStmtLAc().Cancel();
  designer->popTotalsNewClick();
  // MessageOf gives "<abort>" for a silent abort: the post is stopped without any text for the
  // user.
  EXPECT_EQ(qv7test::MessageOf([&] { designer->tblFStmtLTo().Post(); }), "<abort>");
  designer->tblFStmtLTo().Cancel();

  // Move Up on the first line and Move Down on the last change nothing; a
  // moved line stays current.
  const auto order = [&] { return LineRows(5); };
  lines.First();
  std::vector<TLineRow> was = order();
  designer->btnUpClick();
  EXPECT_EQ(order(), was);
  lines.Last();
  designer->btnDownClick();
  EXPECT_EQ(order(), was);
  lines.First();
  designer->btnDownClick();
  // The first line changed places with the second, and the table is still on it rather than on the
  // line now at the top.
  EXPECT_EQ(lines.FieldByName("LineHeading")->AsString(), "Revenue");
  std::swap(was[0], was[1]);
  EXPECT_EQ(order(), was);

  // One Cancel has to undo deletions, a type change, an added line and a move, all of them already
  // stored.
  designer->btnCancelClick();
  EXPECT_EQ(Definition(5), before) << "lines, ranges and links back with their Seq and LineNo";
  EXPECT_EQ(Stored("FStmt", "StmtID", 5, "StmtTitle").AsString(), "Profit and Loss");
}

TEST_F(FinancialStmtFormTest, AutoCreateAsksBeforeReplacingAndCancelUndoesIt) {
  PutStatement(3, "Profit and Loss", "Net Change: Simple");
  PutLine(3, 1, 1, "Mine", "Detail");
  PutRange(3, 1, "1000");
  const TFStmtDefinition before = Definition(3);
  TfrmFinancialStmt* designer = ShowFinancialStmt(*window, 3);
  // The dialog offers the income statement for a net-change format; Cancel
  // at the question leaves the statement as it was.
  {
    TScriptedMessages script;
    script.Answer("AutoCreate will replace previous statement lines.", plat::mrCancel);
    qv7test::OnNextModal<TfrmFinancialStmtAuto>([](TfrmFinancialStmtAuto& dialog) {
      // The choice follows the statement's column format, which here starts with "Net Change".
      EXPECT_TRUE(dialog.optIncomeStmt()->isChecked());
      dialog.btnOKClick();
    });
    designer->btnAutoCreateClick();
  }
  EXPECT_EQ(Definition(3), before);
  // The second run replaces the lines of the first. NextSeq is 108 both times, so the numbering
  // starts over with each AutoCreate instead of growing.
  for (int run = 0; run < 2; ++run) {
    qv7test::AutoCreateBalanceSheetIn(*designer);
    EXPECT_EQ(designer->NextSeq(), 108) << "run " << run;
    // AutoCreate overwrites the title and column format too, so Cancel must put back the
    // statement's own record along with its lines and ranges.
    EXPECT_EQ(designer->tblFStmt().FieldByName("StmtTitle")->AsString(), "Balance Sheet");
    EXPECT_EQ(designer->tblFStmt().FieldByName("ColumnFormat")->AsString(), "Balance: Simple");
    EXPECT_EQ(LineRows(3).at(0), (TLineRow{"ASSETS", "Heading", 1}));
  }
  designer->btnCancelClick();
  EXPECT_EQ(Definition(3), before);
  EXPECT_EQ(Stored("FStmt", "StmtID", 3, "StmtTitle").AsString(), "Profit and Loss");
  EXPECT_EQ(Stored("FStmt", "StmtID", 3, "ColumnFormat").AsString(), "Net Change: Simple");
}

}  // namespace
}  // namespace qv7

// The data-aware grid over an in-memory dataset of invoice lines: its rows
// are the dataset's buffers (a 12-row grid over 10,000 records fetches a
// window at a time and reading or painting cells fetches nothing), keys and
// the scroll bar move the dataset, rows are inserted and deleted through it,
// a money cell is edited in place through the field's text with a refusal
// keeping the cell in edit, pick and lookup cells set the field and the key,
// and the events report what the forms need.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/ui/DBGrid.h"
#include "platform/ui/FormSupport.h"
#include "tests/platform/ui/UiTestSupport.h"

using namespace plat;
using qv7test::Std;

namespace {

// The lines, numbered (RecNo) or not, as an engine table may be.
class TLines : public TMemoryDataSet {
public:
  // Tests that want a dataset without record numbers clear this before Fill and Show, so the grid
  // never sees the value change.
  bool Sequenced = true;
  bool IsSequenced() override { return Sequenced; }
};

// Each test fills lines, shows the grid and then drives it with keys, mouse events or dataset
// calls, checking the dataset's state against what the grid's model shows. Tests that need other
// options, columns or a layout build the grid themselves in place of Show. Message boxes are
// answered by script, so an expected answer has to be queued before the key that raises the box.
class DBGridTest : public ::testing::Test {
protected:
  // Lines(ID integer, ItemNo string(10), Amount currency with the money
  // formats, CustomerID integer) with rows ID = 1..count, Amount = ID * 10.
  void Fill(int count) {
    // The field definitions come first because the persistent fields are made from them, and the
    // formats are set on those fields before the dataset opens. src is attached last, after First,
    // so the appends run without a data source and the grid later starts on ID 1.
    lines.SetName("tblLines");
    lines.FieldDefs().Add("ID", ftInteger);
    lines.FieldDefs().Add("ItemNo", ftString, 10);
    lines.FieldDefs().Add("Amount", ftCurrency);
    lines.FieldDefs().Add("CustomerID", ftInteger);
    qv7test::CreatePersistentFields(lines);
    auto* amount = static_cast<TCurrencyField*>(lines.FieldByName("Amount"));
    amount->SetDisplayFormat("#,###,##0.00#;(#,###,##0.00#)");
    amount->SetEditFormat("0.00#");
    lines.Open();
    for (int i = 1; i <= count; ++i) {
      lines.Append();
      Field("ID")->SetAsInteger(i);
      Field("ItemNo")->SetAsString(std::to_string(i).insert(0, 1, 'I'));
      Field("Amount")->SetAsFloat(i * 10.0);
      lines.Post();
    }
    lines.First();
    src.SetDataSet(&lines);
  }
  // Shows the grid over the lines, sized to rows rows.
  void Show(int rows = 12) {
    // The height of 100 is provisional: SizeToRows sets the real one once the window is shown. The
    // grid is a child of window, which deletes it.
    grid = new TDBGrid(&window);
    grid->SetDataSource(&src);
    grid->setGeometry(0, 0, 460, 100);
    window.resize(480, 400);
    qv7test::ShowActive(&window);
    grid->SizeToRows(rows);
    grid->setFocus(Qt::TabFocusReason);
  }
  // Finds a column by its field and not by a fixed position, so the tests hold when a lookup field
  // adds a column. The result is -1 when no column shows the field.
  int Column(const char* fieldName) const {
    for (int i = 0; i < grid->ColumnCount(); ++i)
      if (grid->Column(i).FieldName() == fieldName)
        return i;
    return -1;
  }
  std::string Cell(int row, const char* fieldName) const {
    return Std(grid->Model()->index(row, Column(fieldName)).data().toString());
  }
  // The IDs the grid shows, row by row.
  std::vector<int> ShownIDs() const {
    // std::stoi throws on an empty text, so this is called when no row with a blank ID is in the
    // window, for example after a new row was posted or cancelled.
    std::vector<int> ids;
    for (int row = 0; row < grid->Model()->rowCount(); ++row)
      ids.push_back(std::stoi(Cell(row, "ID")));
    return ids;
  }
  static std::vector<int> Range(int first, int count) {
    std::vector<int> ids;
    for (int i = 0; i < count; ++i)
      ids.push_back(first + i);
    return ids;
  }
  // Keys and typed text are sent to this inner view, since QTest delivers an event to the very
  // widget it is given; once a cell is in edit, they go to grid->Editor() instead.
  QWidget* View() const { return grid->View(); }
  TField* Field(const char* name) { return lines.FieldByName(name); }

  // The order of the members matters. The application is built before window, and at the end
  // window goes first, taking the grid with it, while src and lines are still there for the grid
  // to let go of.
  QApplication& app = qv7test::TestApp();
  qv7test::TScriptedMessages script;
  TLines lines;
  TDataSource src;
  QWidget window;
  TDBGrid* grid = nullptr;
};

TEST_F(DBGridTest, TwelveRowsOverTenThousandRecordsFetchAWindowAtATime) {
  Fill(10000);
  Show(12);
  EXPECT_EQ(grid->DataLink().BufferCount(), 12);
  EXPECT_EQ(lines.BufferCount(), 12);
  EXPECT_EQ(ShownIDs(), Range(1, 12));

  // Reading and painting every cell reads the buffers, not the cursor.
  int fetches = lines.FetchCount();
  for (int row = 0; row < 12; ++row)
    for (int col = 0; col < grid->ColumnCount(); ++col)
      grid->Model()->index(row, col).data();
  grid->grab();
  EXPECT_EQ(lines.FetchCount(), fetches);

  // Ctrl+End goes to the end with one window's fetches.
  fetches = lines.FetchCount();
  QTest::keyClick(View(), Qt::Key_End, Qt::ControlModifier);
  // Twice the window is the allowance, 24 fetches, however many records lie between the first and
  // the last.
  EXPECT_LE(lines.FetchCount() - fetches, 2 * 12);
  // The last record sits on the bottom row: 10000 - 11 = 9989 is on top.
  EXPECT_EQ(ShownIDs(), Range(9989, 12));
  EXPECT_EQ(grid->Row(), 11);
  EXPECT_EQ(Field("ID")->AsInteger(), 10000);
  EXPECT_EQ(grid->VerticalScrollBar()->value(), grid->VerticalScrollBar()->maximum());

  // MoveBy inside the window moves the current row only; beyond it scrolls.
  fetches = lines.FetchCount();
  // MoveBy returns the signed number of records it moved. From row 11 five up is row 6, which is
  // ID 9995, still inside the window.
  EXPECT_EQ(lines.MoveBy(-5), -5);
  EXPECT_EQ(grid->Row(), 6);
  EXPECT_EQ(ShownIDs(), Range(9989, 12));
  // Twenty up from row 6 would be row -14, so the window scrolls by 14 to 9989 - 14 = 9975 and the
  // current record becomes its top row.
  EXPECT_EQ(lines.MoveBy(-20), -20);
  EXPECT_EQ(Field("ID")->AsInteger(), 9975);
  EXPECT_EQ(grid->Row(), 0);
  EXPECT_EQ(ShownIDs(), Range(9975, 12));
  EXPECT_EQ(grid->View()->currentIndex().row(), 0);
  EXPECT_LE(lines.FetchCount() - fetches, 20 + 2);
  EXPECT_EQ(Cell(0, "Amount"), "99,750.00");

  // Page by page from the top: a window per page, never a seek per row.
  QTest::keyClick(View(), Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(ShownIDs(), Range(1, 12));
  fetches = lines.FetchCount();
  for (int page = 0; page < 10; ++page)
    QTest::keyClick(View(), Qt::Key_PageDown);
  // Ten pages of 12 rows may cost 120 fetches and 2 to spare. The current record is then 1 + 10 *
  // 12 = 121, on the bottom row of 110 to 121.
  EXPECT_LE(lines.FetchCount() - fetches, 10 * 12 + 2);
  EXPECT_EQ(Field("ID")->AsInteger(), 121);
  EXPECT_EQ(ShownIDs(), Range(110, 12));

  // The scroll bar's page and its drag move the dataset too.
  grid->VerticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
  EXPECT_EQ(Field("ID")->AsInteger(), 133);
  // The bar counts from 0 and the records from 1: 121 + 12 = 133 stands at 132.
  EXPECT_EQ(grid->VerticalScrollBar()->value(), 132);
  fetches = lines.FetchCount();
  // With tracking on, setSliderPosition triggers the SliderMove action as a drag does, which a
  // plain setValue would not. Position 4999 means record 5000.
  grid->VerticalScrollBar()->setSliderPosition(4999);  // a drag of the thumb
  EXPECT_EQ(Field("ID")->AsInteger(), 5000);
  EXPECT_LE(lines.FetchCount() - fetches, 2 * 12 + 2);
}

TEST_F(DBGridTest, ScrollBarOfADatasetWithoutRecordNumbersShowsTopMiddleOrBottom) {
  lines.Sequenced = false;
  Fill(100);
  Show(12);
  QScrollBar* bar = grid->VerticalScrollBar();
  // Without record numbers the bar has the fixed range 0 to 4 and rests at three places: 0 on the
  // first record, 4 on the last and 2 anywhere between, so both ID 31 and ID 99 show 2.
  EXPECT_EQ(bar->maximum(), 4);
  EXPECT_EQ(bar->value(), 0);
  lines.MoveBy(30);
  EXPECT_EQ(bar->value(), 2);
  // Here the position is not a record number: the bottom of the bar goes to the last record and
  // the top to the first.
  bar->setSliderPosition(bar->maximum());  // dragged to the bottom
  EXPECT_EQ(Field("ID")->AsInteger(), 100);
  EXPECT_EQ(bar->value(), 4);
  bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
  EXPECT_EQ(Field("ID")->AsInteger(), 99);
  EXPECT_EQ(bar->value(), 2);
  bar->setSliderPosition(0);
  EXPECT_EQ(Field("ID")->AsInteger(), 1);
}

TEST_F(DBGridTest, InsertsAppendsAndDeletesThroughTheDataset) {
  Fill(3);
  Show(12);
  EXPECT_EQ(grid->Model()->rowCount(), 3);
  EXPECT_EQ(grid->DataLink().BufferCount(), 12);

  // From ID 2 on row 1, Insert opens the new row in front of it: the new row takes row 1 and ID 2
  // moves down to row 2.
  lines.MoveBy(1);
  QTest::keyClick(View(), Qt::Key_Insert);
  EXPECT_EQ(lines.State(), dsInsert);
  EXPECT_EQ(grid->Model()->rowCount(), 4);
  EXPECT_EQ(grid->Row(), 1);
  EXPECT_EQ(Std(grid->Model()->headerData(1, Qt::Vertical).toString()), "*");
  grid->SetSelectedIndex(Column("ID"));
  qv7test::TypeText(View(), "4");  // opens the editor with the key typed
  // The first digit went to the view and opened the editor, so the second has to go to the editor;
  // 42 shows that the opening key was neither lost nor overwritten.
  qv7test::TypeText(grid->Editor(), "2");
  EXPECT_EQ(Std(static_cast<QLineEdit*>(grid->Editor())->text()), "42");
  QTest::keyClick(grid->Editor(), Qt::Key_Down);  // stores the row and moves on
  EXPECT_EQ(lines.State(), dsBrowse);
  EXPECT_EQ(lines.RecordCount(), 4);
  EXPECT_EQ(ShownIDs(), (std::vector<int>{1, 42, 2, 3}));

  // Down from the last row appends; leaving it unchanged drops it.
  QTest::keyClick(View(), Qt::Key_Down);
  QTest::keyClick(View(), Qt::Key_Down);
  EXPECT_EQ(lines.State(), dsInsert);
  EXPECT_EQ(grid->Model()->rowCount(), 5);
  QTest::keyClick(View(), Qt::Key_Down);
  EXPECT_EQ(lines.State(), dsInsert) << "an unchanged new row does not append another";
  QTest::keyClick(View(), Qt::Key_Up);
  EXPECT_EQ(lines.State(), dsBrowse);
  EXPECT_EQ(lines.RecordCount(), 4);
  EXPECT_EQ(grid->Model()->rowCount(), 4);

  // Ctrl+Delete asks first; Cancel keeps the row, OK deletes it.
  lines.First();
  // The answers are used up in the order they are queued, so the first Ctrl+Delete gets Cancel and
  // the second OK.
  script.Answer("Delete record?", mrCancel).Answer("Delete record?", mrOk);
  QTest::keyClick(View(), Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(lines.RecordCount(), 4);
  QTest::keyClick(View(), Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(ShownIDs(), (std::vector<int>{42, 2, 3}));
  EXPECT_EQ(script.Calls()[0].Request.Type, mtConfirmation);

  // A read-only grid or dataset changes nothing.
  grid->SetReadOnly(true);
  QTest::keyClick(View(), Qt::Key_Insert);
  qv7test::TypeText(View(), "7");
  EXPECT_EQ(lines.State(), dsBrowse);
  EXPECT_FALSE(grid->EditorMode());
}

TEST_F(DBGridTest, ARefusedRowStaysWithItsCellFocusedAndADatasetErrorIsShown) {
  Fill(3);
  // The rows from Fill have an ItemNo, so the rule can only hit the new row, where nothing but the
  // ID gets typed.
  Field("ItemNo")->SetRequired(true);
  Show(5);
  QTest::keyClick(View(), Qt::Key_Insert);
  qv7test::TypeText(View(), "9");
  script.Answer("Field 'ItemNo' must have a value", mrOk);
  // Down first stores the cell, then tries to post the row. The post is refused, so the 9 is
  // already in the ID field while the record stays in insert state on row 0.
  QTest::keyClick(grid->Editor(), Qt::Key_Down);
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(lines.State(), dsInsert);
  EXPECT_EQ(grid->Row(), 0);
  EXPECT_EQ(grid->SelectedField()->FieldName(), "ItemNo") << "the required field's cell takes the focus";
  EXPECT_EQ(Field("ID")->AsInteger(), 9);
  QTest::keyClick(View(), Qt::Key_Escape);
  EXPECT_EQ(lines.State(), dsBrowse);
  EXPECT_EQ(ShownIDs(), Range(1, 3));

  // The exception is thrown inside a key event, where it must not travel on through Qt's event
  // loop; the grid has to catch it and show it, and the current row stays where it was.
  lines.BeforeScroll = [](TDataSet&) { throw EDatabaseError("Scrolling refused"); };
  script.Answer("Scrolling refused", mrOk);
  QTest::keyClick(View(), Qt::Key_Down);
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(grid->Row(), 0);
}

TEST_F(DBGridTest, AListGridSelectsWholeRowsNeverEditsAndHandsEnterToTheWindow) {
  Fill(30);
  Field("Amount")->SetDisplayLabel("Amount");
  Field("ItemNo")->SetDisplayLabel("Item no.");
  grid = new TDBGrid(&window);
  // The set has neither editing nor the indicator, and dgRowSelect makes the selection cover the
  // row. This is why F2 and typed letters open no editor below.
  grid->SetOptions(dgTitles | dgColumnResize | dgColLines | dgRowLines | dgTabs | dgRowSelect | dgAlwaysShowSelection);
  grid->AddColumn("ItemNo");
  // The column's own title wins over the field's display label; the ItemNo column has none and
  // falls back to the label.
  grid->AddColumn("Amount").SetTitle("Owing");
  grid->SetDataSource(&src);
  grid->setGeometry(0, 0, 300, 200);
  window.resize(320, 240);
  qv7test::ShowActive(&window);
  grid->setFocus();
  std::vector<char> keys;
  // Takes characters, not raw keys: Down and F2 leave no entry, so Return and the letter are the
  // two expected ones.
  grid->OnKeyPress = [&](TDBGrid&, char& key) { keys.push_back(key); };

  ASSERT_EQ(grid->Model()->columnCount(), 2);
  EXPECT_EQ(Std(grid->Model()->headerData(0, Qt::Horizontal).toString()), "Item no.");
  EXPECT_EQ(Std(grid->Model()->headerData(1, Qt::Horizontal).toString()), "Owing");
  EXPECT_FALSE(grid->View()->verticalHeader()->isVisible()) << "no indicator";
  QTest::keyClick(View(), Qt::Key_Down);
  QTest::keyClick(View(), Qt::Key_Return);
  qv7test::TypeText(View(), "a");
  QTest::keyClick(View(), Qt::Key_F2);
  EXPECT_FALSE(grid->EditorMode());
  EXPECT_EQ(lines.State(), dsBrowse);
  EXPECT_EQ(keys, (std::vector<char>{'\r', 'a'}));
  // One index for each of the two columns, both on row 1, where the single Down led.
  QModelIndexList selected = grid->View()->selectionModel()->selectedIndexes();
  ASSERT_EQ(selected.size(), 2) << "the whole current row";
  EXPECT_EQ(selected[0].row(), 1);
  EXPECT_EQ(selected[1].row(), 1);
}

TEST_F(DBGridTest, MoneyCellEditsThroughTheFieldTextAndARefusalKeepsTheCellInEdit) {
  Fill(3);
  std::vector<std::string> setTexts;
  // The handler takes over the storing, so it must call SetAsString itself; without that the typed
  // text would be noted but never reach the field. Values set through SetAsFloat do not pass here,
  // as the empty list further down shows.
  Field("Amount")->OnSetText = [&](TField& f, const std::string& text) {
    setTexts.push_back(text);
    f.SetAsString(text);
  };
  Field("Amount")->OnValidate = [](TField& f) {
    if (f.AsFloat() < 0)
      throw EDatabaseError("Amount must not be negative");
  };
  Show(5);
  grid->SetSelectedIndex(Column("Amount"));
  EXPECT_EQ(Cell(0, "Amount"), "10.00");
  // This starts the one edit that lasts to the end of the test. The 1234.5 and the later 99.5 both
  // belong to it, so cancelling the record goes back past both to 10.00.
  lines.Edit();
  Field("Amount")->SetAsFloat(1234.5);
  EXPECT_EQ(Cell(0, "Amount"), "1,234.50") << "the display form in the cell";

  QTest::keyClick(View(), Qt::Key_F2);
  ASSERT_TRUE(grid->EditorMode());
  auto* editor = qobject_cast<QLineEdit*>(grid->Editor());
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(Std(editor->text()), "1234.50") << "the edit form in the editor";
  EXPECT_TRUE(editor->alignment() & Qt::AlignRight);

  // The typed text replaces the whole edit form, as its text is selected when the editor opens. It
  // stays in the editor until Return, so OnSetText has not run yet.
  qv7test::TypeText(editor, "99.5");
  EXPECT_TRUE(setTexts.empty());
  QTest::keyClick(editor, Qt::Key_Return);
  EXPECT_EQ(setTexts, std::vector<std::string>{"99.5"});
  EXPECT_EQ(Field("Amount")->AsFloat(), 99.5);
  EXPECT_EQ(Cell(0, "Amount"), "99.50");
  EXPECT_FALSE(grid->EditorMode()) << "Enter stores the text and closes the editor";
  EXPECT_EQ(QApplication::focusWidget(), View()) << "Enter stays in the grid";

  // Letters never reach a number; a refused value keeps the cell in edit.
  qv7test::TypeText(View(), "x");
  EXPECT_FALSE(grid->EditorMode());
  // A minus sign can begin a number, so unlike the letter it opens the editor.
  qv7test::TypeText(View(), "-");
  ASSERT_TRUE(grid->EditorMode());
  // The earlier editor was closed by Return, so its pointer is not used again; the editor has to
  // be fetched anew.
  editor = qobject_cast<QLineEdit*>(grid->Editor());
  qv7test::TypeText(editor, "5");
  EXPECT_EQ(Std(editor->text()), "-5");
  // Two answers, because the same text is tried twice: once by Return and once more by Down, which
  // must store the cell before it may leave the row.
  script.Answer("Amount must not be negative", mrOk).Answer("Amount must not be negative", mrOk);
  QTest::keyClick(editor, Qt::Key_Return);
  EXPECT_TRUE(grid->EditorMode());
  // The refusal keeps the same editor with the typed text in it, so the user can correct it, while
  // the field still holds its last accepted value.
  EXPECT_EQ(grid->Editor(), editor);
  EXPECT_EQ(Std(editor->text()), "-5");
  EXPECT_EQ(Field("Amount")->AsFloat(), 99.5);
  QTest::keyClick(editor, Qt::Key_Down);  // nor may the row be left
  EXPECT_EQ(grid->Row(), 0);
  EXPECT_EQ(lines.State(), dsEdit);
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(script.Calls().back().Request.Type, mtError);

  // Escape puts the field's text back, a second one cancels the record.
  QTest::keyClick(editor, Qt::Key_Escape);
  EXPECT_EQ(Std(editor->text()), "99.50");
  QTest::keyClick(editor, Qt::Key_Escape);
  EXPECT_EQ(lines.State(), dsBrowse);
  EXPECT_EQ(Field("Amount")->AsFloat(), 10.0);
  EXPECT_EQ(Cell(0, "Amount"), "10.00");
}

TEST_F(DBGridTest, SizedToTwelveRowsShowsExactlyTwelveBelowTheTitles) {
  Fill(40);
  Show(12);
  auto* view = grid->View();
  int rowHeight = view->rowHeight(0);
  EXPECT_EQ(grid->VisibleRowCount(), 12);
  EXPECT_EQ(grid->Model()->rowCount(), 12);
  // Together the two bounds say that 12 rows fit and a 13th does not; the row at the last pixel
  // then confirms that no part of another row shows.
  EXPECT_GE(view->viewport()->height(), 12 * rowHeight);
  EXPECT_LT(view->viewport()->height(), 13 * rowHeight);
  EXPECT_EQ(view->rowAt(view->viewport()->height() - 1), 11);
  EXPECT_TRUE(view->horizontalHeader()->isVisible());
  // Row -1 stands for the titles. QRect::bottom() is the last pixel inside the rectangle, hence
  // the 1 added.
  EXPECT_EQ(grid->CellRect(0, 0).top(), grid->CellRect(0, -1).bottom() + 1) << "row 0 right below the titles";

  // A larger font makes taller rows: the window shrinks to fewer records.
  QFont font = grid->font();
  font.setPointSize(font.pointSize() * 2);
  grid->setFont(font);
  EXPECT_GT(view->rowHeight(0), rowHeight);
  // The grid keeps its height when the font grows, so fewer of the taller rows fit and the buffers
  // shrink with them until SizeToRows makes room again.
  EXPECT_LT(grid->DataLink().BufferCount(), 12);
  EXPECT_EQ(grid->Model()->rowCount(), grid->VisibleRowCount());
  grid->SizeToRows(12);
  EXPECT_EQ(grid->VisibleRowCount(), 12);

  grid->SizeToRows(5);
  EXPECT_EQ(grid->DataLink().BufferCount(), 5);
  EXPECT_EQ(ShownIDs(), Range(1, 5));
  // Clears just the titles bit and leaves the other options. The height is then worked out again,
  // as the space of the titles no longer counts.
  grid->SetOptions(grid->Options() & ~dgTitles);
  grid->SizeToRows(12);
  EXPECT_EQ(grid->VisibleRowCount(), 12);
  EXPECT_EQ(ShownIDs(), Range(1, 12));
}

TEST_F(DBGridTest, TopAndLeftChangesReportThePositionAndTheCellUnderTheMouse) {
  Fill(100);
  Show(12);
  grid->Column(0).SetWidth(0);  // a zero-width first column, as the totals window has
  // Three columns of 300 are wider than the 460 of the grid, which brings up the horizontal scroll
  // bar. The bar takes height from the rows, so the grid is sized once more.
  for (int i = 1; i < grid->ColumnCount(); ++i)
    grid->Column(i).SetWidth(300);
  grid->SizeToRows(12);  // now with the horizontal scroll bar
  ASSERT_EQ(grid->VisibleRowCount(), 12);
  std::vector<TGridTopLeft> reports;
  grid->OnTopLeftChanged = [&](TDBGrid&, const TGridTopLeft& info) { reports.push_back(info); };
  EXPECT_EQ(grid->LeftCol(), 0);

  // Keyboard scrolling, the mouse away from the rows.
  lines.MoveBy(11);
  // Eleven down from ID 1 is the bottom row of the same window. The page after it moves to ID 24,
  // whose window starts at 24 - 11 = 13.
  EXPECT_TRUE(reports.empty()) << "moving inside the window scrolls nothing";
  QTest::keyClick(View(), Qt::Key_PageDown);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].TopRow, 13);
  EXPECT_EQ(reports[0].LeftCol, 0);
  EXPECT_FALSE(reports[0].MouseCell.has_value());

  // The mouse over the third row, then over the titles.
  QWidget* viewport = grid->View()->viewport();
  // CellRect answers in the grid's coordinates and takes the column before the row, while the
  // event needs the viewport's coordinates, so the point is mapped over.
  QPoint overRow = viewport->mapFrom(grid, grid->CellRect(1, 2).center());
  QMouseEvent move(QEvent::MouseMove, overRow, viewport->mapToGlobal(overRow), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(viewport, &move);
  // The horizontal bar counts columns, not pixels, so the value 2 makes column 2 the left one.
  // Column 0 counts although it has no width.
  grid->View()->horizontalScrollBar()->setValue(2);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[1].LeftCol, 2);
  EXPECT_EQ(reports[1].TopRow, 13);
  ASSERT_TRUE(reports[1].MouseCell.has_value());
  EXPECT_EQ(reports[1].MouseCell->Row, 2);
  EXPECT_EQ(*grid->MouseCoord(grid->CellRect(2, -1).center()), (TGridCoord{2, -1}));

  // A handler that moves the left column itself is not called again for it.
  grid->OnTopLeftChanged = [&](TDBGrid& g, const TGridTopLeft& info) {
    reports.push_back(info);
    g.SetLeftCol(1);
  };
  // Moving from column 2 to 0 gives one report with 0. The handler then sets column 1 from within
  // it, and the count stays at 3 because that nested change is not reported.
  grid->SetLeftCol(0);
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[2].LeftCol, 0);
  EXPECT_EQ(grid->LeftCol(), 1);
  // Without the Leave event the last mouse position would still count, and the keyboard scroll
  // below would report a cell.
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(viewport, &leave);
  QTest::keyClick(View(), Qt::Key_Home, Qt::ControlModifier);
  ASSERT_EQ(reports.size(), 4u);
  EXPECT_EQ(reports[3].TopRow, 1);
  EXPECT_FALSE(reports[3].MouseCell.has_value());
}

TEST_F(DBGridTest, PickAndLookupCellsSetTheFieldAndTheKeyAndDeleteClearsTheKey) {
  TMemoryDataSet customers;
  customers.SetName("tblCustomer");
  customers.FieldDefs().Add("CustomerID", ftInteger);
  customers.FieldDefs().Add("CustomerName", ftString, 30);
  customers.Open();
  customers.AppendRecord({5, "Acme"});
  customers.AppendRecord({7, "Bolt Works"});
  customers.AppendRecord({9, "Caf\xE9 Ltd"});
  customers.First();
  // The lookup field is added before Fill opens lines. CustomerID in lines is the key, matched
  // with CustomerID in customers, and CustomerName is the text shown.
  qv7test::AddLookup(lines, "CustomerName", customers, "CustomerID", "CustomerID", "CustomerName", 30);
  Fill(3);
  Show(5);
  TColumn& item = grid->Column(Column("ItemNo"));
  item.SetPickList({"BOLT", "NUT", "WASHER"});
  std::vector<std::string> itemTexts;
  Field("ItemNo")->OnSetText = [&](TField& f, const std::string& text) {
    itemTexts.push_back(text);
    f.SetAsString(text);
  };
  // ASSERT_NE returns from the lambda and not from the test, so a wrong editor fails here while
  // the test goes on. The click goes to the popup's list, as a user would pick, because setting
  // the index in code could bypass the grid's handling.
  auto pick = [&](int index) {
    auto* combo = qobject_cast<QComboBox*>(grid->Editor());
    ASSERT_NE(combo, nullptr);
    combo->showPopup();
    QAbstractItemView* list = combo->view();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(index, 0)).center());
  };

  grid->SetSelectedIndex(Column("ItemNo"));
  grid->SetEditorMode(true);
  pick(1);
  // The pick is written at once, without Enter, and it goes through OnSetText like typed text.
  EXPECT_EQ(itemTexts, std::vector<std::string>{"NUT"});
  EXPECT_EQ(Cell(0, "ItemNo"), "NUT");
  EXPECT_EQ(lines.State(), dsEdit);
  // A pick list also takes a typed text.
  qv7test::TypeText(grid->Editor(), "RIVET");
  QTest::keyClick(grid->Editor(), Qt::Key_Return);
  EXPECT_EQ(itemTexts, (std::vector<std::string>{"NUT", "RIVET"}));
  EXPECT_EQ(Cell(0, "ItemNo"), "RIVET");

  // Changing the column closes the editor, so edit mode has to be turned on again for the lookup
  // cell.
  grid->SetSelectedIndex(Column("CustomerName"));
  EXPECT_FALSE(grid->EditorMode());
  grid->SetEditorMode(true);
  auto* combo = qobject_cast<QComboBox*>(grid->Editor());
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->count(), 3);
  EXPECT_EQ(Std(combo->itemText(2)), "Caf\xE9 Ltd");
  pick(2);
  // The third customer is picked, so its key 9 goes into CustomerID; the name in the cell follows
  // from the key and is not stored itself.
  EXPECT_EQ(Field("CustomerID")->AsInteger(), 9);
  EXPECT_EQ(Cell(0, "CustomerName"), "Caf\xE9 Ltd");
  EXPECT_EQ(customers.FieldByName("CustomerID")->AsInteger(), 5) << "reading the list keeps its row";

  QTest::keyClick(grid->Editor(), Qt::Key_Delete);
  EXPECT_TRUE(Field("CustomerID")->IsNull());
  EXPECT_EQ(Cell(0, "CustomerName"), "");
  lines.Post();

  // Delete in the cell without its editor clears the key too.
  lines.Edit();
  Field("CustomerID")->SetAsInteger(7);
  lines.Post();
  EXPECT_EQ(Cell(0, "CustomerName"), "Bolt Works");
  View()->setFocus();
  QTest::keyClick(View(), Qt::Key_Delete);
  EXPECT_EQ(lines.State(), dsEdit);
  EXPECT_TRUE(Field("CustomerID")->IsNull());
}

TEST_F(DBGridTest, KeyMouseEllipsisAndPaintEventsRunGuarded) {
  Fill(20);
  Show(12);
  std::vector<std::string> log;
  grid->OnKeyPress = [&](TDBGrid&, char& key) {
    std::string entry = "key ";
    entry.push_back(key);
    log.push_back(entry);
    // Zeroing the character takes it away from the grid. The f is logged, but neither opens the
    // editor nor starts an edit, though it would be a valid first letter for ItemNo.
    if (key == 'f')
      key = 0;  // the list window's find dialog takes it
  };
  grid->OnDblClick = [&](TDBGrid& g) { log.push_back("dbl " + g.SelectedField()->FieldName()); };
  grid->OnEditButtonClick = [&](TDBGrid& g) { log.push_back("ellipsis " + std::to_string(g.Row())); };
  grid->OnKeyDown = [&](TDBGrid&, int& key, Qt::KeyboardModifiers) {
    if (key == Qt::Key_F9)
      throw EDatabaseError("Key handler failed");
  };

  grid->SetSelectedIndex(Column("ItemNo"));
  qv7test::TypeText(View(), "f");
  EXPECT_FALSE(grid->EditorMode());
  EXPECT_EQ(lines.State(), dsBrowse);
  QTest::keyClick(View(), Qt::Key_Return);
  EXPECT_TRUE(grid->EditorMode()) << "Enter opens the cell's editor";
  QTest::keyClick(grid->Editor(), Qt::Key_Escape);
  // The Escape was sent to the editor and is logged all the same, so the editor's keys pass
  // through the grid's OnKeyPress too.
  EXPECT_EQ(log, (std::vector<std::string>{"key f", "key \r", "key \x1b"}));
  log.clear();

  // A click moves the dataset to the clicked row, a double click reports.
  std::vector<QPoint> mouseUps;
  grid->OnMouseUp = [&](TDBGrid&, Qt::MouseButton button, Qt::KeyboardModifiers, const QPoint& pos) {
    if (button == Qt::LeftButton)
      mouseUps.push_back(pos);
  };
  // Row 4 counts from 0, so the click lands on ID 5, and the ellipsis entries below report this
  // same row 4.
  QPoint amountCell = grid->CellRect(Column("Amount"), 4).center();
  QTest::mouseClick(grid->View()->viewport(), Qt::LeftButton, {}, grid->View()->viewport()->mapFrom(grid, amountCell));
  EXPECT_EQ(Field("ID")->AsInteger(), 5);
  EXPECT_EQ(grid->SelectedField()->FieldName(), "Amount");
  EXPECT_EQ(mouseUps, std::vector<QPoint>{amountCell}) << "in the grid's coordinates";
  QTest::mouseDClick(grid->View()->viewport(), Qt::LeftButton, {},
                     grid->View()->viewport()->mapFrom(grid, grid->CellRect(Column("Amount"), 4).center()));
  EXPECT_EQ(log, std::vector<std::string>{"dbl Amount"});
  log.clear();

  // The ellipsis button of the cell's editor.
  grid->Column(Column("ItemNo")).SetButtonStyle(cbsEllipsis);
  grid->SetSelectedIndex(Column("ItemNo"));
  grid->SetEditorMode(true);
  auto* button = grid->Editor()->findChild<QToolButton*>();
  ASSERT_NE(button, nullptr);
  button->click();
  // Ctrl+Enter in the editor does the same as a click on the button, hence the second equal entry.
  QTest::keyClick(grid->Editor(), Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(log, (std::vector<std::string>{"ellipsis 4", "ellipsis 4"}));

  // Own painting reads each row's record; a failing handler is shown.
  std::vector<int> painted;
  grid->OnDrawColumnCell =
      [&](TDBGrid& g, TGridCellCanvas& canvas, const QRect& rect, int col, TColumn& column, unsigned state) {
    if (column.FieldName() == "ID") {
      // The field must give the value of the row being painted, not of the current record, which
      // is ID 5 throughout.
      painted.push_back(column.Field()->AsInteger());
      canvas.Brush = Qt::yellow;
    }
    g.DefaultDrawColumnCell(canvas, rect, col, column, state);
  };
  QImage image = grid->grab().toImage();
  // A cell may be painted more than once, so the IDs are sorted and stripped of duplicates before
  // they are compared.
  std::sort(painted.begin(), painted.end());
  painted.erase(std::unique(painted.begin(), painted.end()), painted.end());
  EXPECT_EQ(painted, Range(1, 12));
  QPoint inIdCell = grid->CellRect(Column("ID"), 1).topLeft() + QPoint(3, 3);
  // The grabbed image is measured in device pixels, so the point is scaled by the ratio. It lies
  // three pixels inside the cell, off its edge, to hit the brush colour the handler chose.
  EXPECT_EQ(image.pixelColor(inIdCell * image.devicePixelRatio()), QColor(Qt::yellow));

  script.Answer("Key handler failed", mrOk);
  QTest::keyClick(grid->Editor(), Qt::Key_F9);
  EXPECT_TRUE(script.Done());
}

TEST_F(DBGridTest, ClosingTheDatasetUnderAnOpenEditorEmptiesTheGridAndReopeningRefillsIt) {
  Fill(20);
  Show(12);
  qv7test::TypeText(View(), "7");
  ASSERT_TRUE(grid->EditorMode());
  // The typed 7 opened the editor and put the record in edit, so the edit is dropped before the
  // dataset closes beneath the grid.
  lines.Cancel();
  lines.Close();
  EXPECT_FALSE(grid->EditorMode());
  EXPECT_EQ(grid->Model()->rowCount(), 0);
  EXPECT_EQ(grid->Model()->columnCount(), 0) << "default columns go with the fields";
  // Keys and a repaint with no open dataset must pass without any effect or failure.
  qv7test::TypeText(View(), "7");
  QTest::keyClick(View(), Qt::Key_Down);
  grid->grab();
  lines.Open();
  // The grid had no columns of its own, so it builds the four default ones again from the fields;
  // the records of the memory dataset outlive the Close.
  EXPECT_EQ(grid->Model()->columnCount(), 4);
  EXPECT_EQ(ShownIDs(), Range(1, 12));
  src.SetDataSet(nullptr);
  EXPECT_EQ(grid->Model()->rowCount(), 0);
}

TEST_F(DBGridTest, EnterStaysInsideTheGridAndPopupsGoUnderACell) {
  Fill(5);
  auto* layout = new QVBoxLayout(&window);
  auto* before = new QLineEdit(&window);
  layout->addWidget(before);
  grid = new TDBGrid(&window);
  grid->SetDataSource(&src);
  layout->addWidget(grid);
  auto* after = new QLineEdit(&window);
  layout->addWidget(after);
  // The window turns Enter into a move to the next control. The grid has to keep the key for
  // itself, so the first Enter opens the editor and the second closes it without the focus
  // leaving.
  EnableEnterAsNextControl(&window);
  window.resize(480, 400);
  qv7test::ShowActive(&window);
  grid->setFocus(Qt::TabFocusReason);

  QTest::keyClick(View(), Qt::Key_Return);
  ASSERT_TRUE(grid->EditorMode());
  QTest::keyClick(grid->Editor(), Qt::Key_Return);
  EXPECT_TRUE(grid->isAncestorOf(QApplication::focusWidget()));
  before->setFocus();
  QTest::keyClick(before, Qt::Key_Return);
  EXPECT_TRUE(grid->isAncestorOf(QApplication::focusWidget())) << "Enter moves into the grid";

  // Tab from the last cell goes to the next row, from the last row to a new
  // one, which leaving the grid unchanged drops.
  grid->SetSelectedIndex(grid->ColumnCount() - 1);
  QTest::keyClick(View(), Qt::Key_Tab);
  EXPECT_EQ(Field("ID")->AsInteger(), 2);
  EXPECT_EQ(grid->SelectedIndex(), 0);
  lines.Last();
  grid->SetSelectedIndex(grid->ColumnCount() - 1);
  QTest::keyClick(View(), Qt::Key_Tab);
  EXPECT_EQ(lines.State(), dsInsert);
  EXPECT_EQ(grid->SelectedIndex(), 0);
  int exits = 0;
  grid->OnExit = [&](TDBGrid&) { ++exits; };
  // Moving the focus out drops the untouched new row: the state is browse again, the count is
  // still 5 and OnExit has run once.
  after->setFocus();
  EXPECT_EQ(lines.State(), dsBrowse);
  EXPECT_EQ(lines.RecordCount(), 5);
  EXPECT_EQ(exits, 1);
  grid->setFocus(Qt::TabFocusReason);

  // Tab at the last cell of a read-only grid goes on to the next control.
  grid->SetReadOnly(true);
  lines.Last();
  grid->SetSelectedIndex(grid->ColumnCount() - 1);
  QTest::keyClick(View(), Qt::Key_Tab);
  // No row can be added here, so Tab leaves the grid for the control that was created after it.
  EXPECT_EQ(QApplication::focusWidget(), after);

  QWidget popup(nullptr, Qt::Popup);
  popup.resize(120, 80);
  grid->PlacePopupUnderCell(&popup, 1, 2);
  QRect cell = grid->CellRect(1, 2);
  // The popup has no parent, so its position is in screen coordinates and the cell's lower left
  // corner is mapped to the screen first.
  EXPECT_EQ(popup.pos(), grid->mapToGlobal(QPoint(cell.left(), cell.bottom() + 1)));
}

// A numbered dataset of exactly five records has a bar of 0..4, which must
// not be taken for the top/middle/bottom bar of one without numbers.
class DBGridFewRecordsTest : public DBGridTest, public ::testing::WithParamInterface<int> {};

// With 5 records the bar runs from 0 to 4, just like the bar without record numbers, where
// position 2 only means somewhere in the middle. Here it must go to record 3 and position 1 to
// record 2.
TEST_P(DBGridFewRecordsTest, DraggingTheThumbGoesToThatRecord) {
  const int count = GetParam();
  Fill(count);
  Show(12);
  QScrollBar* bar = grid->VerticalScrollBar();
  EXPECT_EQ(bar->maximum(), count - 1);
  bar->setSliderPosition(2);
  EXPECT_EQ(Field("ID")->AsInteger(), 3);
  EXPECT_EQ(bar->value(), 2);
  bar->setSliderPosition(1);
  EXPECT_EQ(Field("ID")->AsInteger(), 2);
}

// Five is the count whose range collides; four and six are its neighbours on either side, with
// bars of 0 to 3 and 0 to 5.
INSTANTIATE_TEST_SUITE_P(FourFiveAndSix, DBGridFewRecordsTest, ::testing::Values(4, 5, 6));

}  // namespace

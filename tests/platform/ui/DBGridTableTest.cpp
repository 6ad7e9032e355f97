// The grid over an engine table through the table component, as every list
// window will use it: its rows are the component's buffers, keys move the
// table, and a cell edited in place is stored in the table's file.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <memory>

#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROEngine.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DataSource.h"
#include "platform/ui/DBGrid.h"
#include "tests/platform/ui/UiTestSupport.h"
#include "tests/support/TempDir.h"

namespace {

using namespace plat;
using qv7test::Std;

// Runs the grid against a real engine table kept in a temporary directory. SetUp starts the
// engine, ties that directory to the name Acme, creates and fills an Item table and hangs it on
// source; Show then builds the grid on that source. Keys sent to the grid's view end up moving or
// editing the table, and the checks read both ends: the table's current record and the IDs in the
// grid's model. TearDown takes the chain apart from the grid back to the engine.
class DBGridTableTest : public ::testing::Test {
protected:
  // The definitions have to be in place before CreateTable, and the table must exist before Open.
  // source gets the table last, after First, so the grid starts on ID 1.
  void SetUp() override {
    kestro::StartEngineComponents();
    owner = std::make_unique<TComponent>();
    auto* database = new kestro::TKESTRODatabase(owner.get());
    database->SetDatabaseName("Acme");
    database->SetDirectory(dir.Path().string());
    table = new kestro::TKESTROTable(owner.get());
    table->SetName("tblItem");
    table->SetDatabaseName("Acme");
    table->SetTableName("Item");
    table->FieldDefs().Add("ItemID", ftInteger, 0, true);
    table->FieldDefs().Add("ItemNo", ftString, 10);
    table->FieldDefs().Add("Price", ftCurrency);
    table->IndexDefs().Add("", "ItemID", ixPrimary | ixUnique);
    table->CreateTable();
    table->Open();
    for (int id = 1; id <= kRows; ++id) {
      table->Append();
      table->FieldByName("ItemID")->SetAsInteger(id);
      std::string number = std::to_string(id);
      number.insert(0, 1, 'I');
      table->FieldByName("ItemNo")->SetAsString(number);
      table->FieldByName("Price")->SetAsFloat(id * 1.5);
      table->Post();
    }
    table->First();
    source.SetDataSet(table);
  }
  // The grid goes first because it reads through source, and source lets go of the table before
  // owner destroys it. Deleting the grid also takes it out of window's children, so window does
  // not delete it again.
  void TearDown() override {
    delete grid;
    source.SetDataSet(nullptr);
    owner.reset();
    kestro::StopEngineComponents();
  }

  void Show(int rows) {
    grid = new TDBGrid(&window);
    grid->SetDataSource(&source);
    grid->setGeometry(0, 0, 400, 100);
    window.resize(420, 400);
    qv7test::ShowActive(&window);
    grid->SizeToRows(rows);
    grid->setFocus(Qt::TabFocusReason);
  }
  int Column(const char* name) const {
    for (int i = 0; i < grid->ColumnCount(); ++i)
      if (grid->Column(i).FieldName() == name)
        return i;
    return -1;
  }
  std::vector<int> ShownIDs() const {
    std::vector<int> ids;
    for (int row = 0; row < grid->Model()->rowCount(); ++row)
      ids.push_back(grid->Model()->index(row, Column("ItemID")).data().toInt());
    return ids;
  }
  static std::vector<int> Range(int from, int count) {
    std::vector<int> ids;
    for (int i = 0; i < count; ++i)
      ids.push_back(from + i);
    return ids;
  }

  static constexpr int kRows = 300;
  // Members are built in declaration order, so the application exists before window, as Qt
  // requires for a widget.
  QApplication& app = qv7test::TestApp();
  qv7test::TTempDir dir;
  std::unique_ptr<TComponent> owner;
  kestro::TKESTROTable* table = nullptr;
  TDataSource source;
  QWidget window;
  TDBGrid* grid = nullptr;
};

TEST_F(DBGridTableTest, RowsAreTheTablesBuffersAndKeysMoveTheTable) {
  Show(12);
  EXPECT_EQ(ShownIDs(), Range(1, 12));
  QTest::keyClick(grid->View(), Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(table->FieldByName("ItemID")->AsInteger(), kRows);
  EXPECT_EQ(ShownIDs(), Range(kRows - 11, 12));
  QTest::keyClick(grid->View(), Qt::Key_Home, Qt::ControlModifier);
  for (int page = 0; page < 3; ++page)
    QTest::keyClick(grid->View(), Qt::Key_PageDown);
  // Each page moves 12 records: 1 + 3 * 12 = 37. That record lands on the bottom row, so the top
  // row is 37 - 11 = 26.
  EXPECT_EQ(table->FieldByName("ItemID")->AsInteger(), 37);
  EXPECT_EQ(ShownIDs(), Range(26, 12));
  EXPECT_EQ(Std(grid->Model()->index(0, Column("ItemNo")).data().toString()), "I26");
}

TEST_F(DBGridTableTest, ACellEditedInPlaceIsStoredInTheTable) {
  Show(12);
  QTest::keyClick(grid->View(), Qt::Key_Down);
  grid->SetSelectedIndex(Column("ItemNo"));
  QTest::keyClick(grid->View(), Qt::Key_F2);
  auto* editor = qobject_cast<QLineEdit*>(grid->Editor());
  ASSERT_NE(editor, nullptr);
  editor->selectAll();
  qv7test::TypeText(editor, "NEW2");
  QTest::keyClick(editor, Qt::Key_Down);  // stores the row and moves on
  EXPECT_EQ(table->State(), dsBrowse);
  EXPECT_EQ(table->FieldByName("ItemID")->AsInteger(), 3);
  // Read back from the file through another component.
  kestro::TKESTROTable check(owner.get());
  check.SetDatabaseName("Acme");
  check.SetTableName("Item");
  check.Open();
  // ID 2 is the row that was edited, one Down from the first; the Down in the editor has since
  // moved table on to ID 3.
  EXPECT_EQ(check.Lookup("ItemID", Variant(2), "ItemNo").AsString(), "NEW2");
  check.Close();
}

}  // namespace

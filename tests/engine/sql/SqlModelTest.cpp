// The statement model: table names resolved to title and database, the
// statement's registration with its directory, source-table cursors with a
// result borrowed from them, function tables made for the verifier, and the
// correlation-name list.
#include "engine/core/cursor/DataCursor.h"
#include "engine/core/sessions/DataSession.h"
#include "engine/sql/SqlServices.h"
#include "tests/engine/sql/SqlTestSupport.h"
#include "tests/support/CursorTableFixture.h"

namespace qv7test {
namespace {

using kestro::TDataQuery;
using kestro::TSourceTable;

class SqlModelTest : public TSqlTest {
protected:
  void CreateCustomer() {
    TTableDefs defs;
    defs.Fields = {FieldDef(1, "ID", kestro::dtInteger), FieldDef(2, "Name", kestro::dtString, 30)};
    defs.Primary(IndexDef("", {1}));
    auto cursor = db.NewCursor("Customer");
    cursor->Exclusive = true;
    cursor->CreateTable({}, static_cast<std::int32_t>(defs.Fields.size()), defs.Fields.data(), defs.IndexCount,
                        defs.Indexes);
  }
};

TEST_F(SqlModelTest, ATableNameGivesItsTitleAndDatabase) {
  TDataQuery& q = Prepare("SELECT a FROM t");
  TSourceTable table(&q);
  table.SetTableName("\\data\\co\\Customer.dat");
  EXPECT_EQ(table.TableName, "Customer");
  EXPECT_EQ(table.DatabaseName, "/data/co");
  EXPECT_EQ(table.Alias, "Customer");

  // The same text again is not resolved again; another one is, keeping the alias.
  table.TableName = "changed";
  table.SetTableName("/data/co/Customer.dat");
  EXPECT_EQ(table.TableName, "changed");
  table.SetTableName("Memory/Orders");
  EXPECT_EQ(table.TableName, "Orders");
  EXPECT_EQ(table.DatabaseName, "Memory");
  EXPECT_EQ(table.Alias, "Customer");

  // Without a path: the statement's own database.
  TSourceTable plain(&q);
  plain.SetTableName("Vendor.DAT");
  EXPECT_EQ(plain.TableName, "Vendor");
  EXPECT_EQ(plain.DatabaseName, db.Directory().GetDatabaseName());
}

TEST_F(SqlModelTest, AStatementRegistersWithItsDirectory) {
  auto own = std::make_unique<kestro::TQueryStatement>(db.Directory());
  ASSERT_EQ(db.Directory().Statements().size(), 1u);
  EXPECT_EQ(db.Directory().Statements()[0], own.get());
  own.reset();
  EXPECT_TRUE(db.Directory().Statements().empty());

  // A directory that ends frees a statement still registered (once: the
  // sanitizer build checks).
  TTempDir other;
  kestro::TDataDirectory* directory = db.Session().OpenDataDirectory("Other", other.Path().string() + "/", false);
  auto* left = new kestro::TQueryStatement(*directory);
  left->Parse("SELECT a FROM t WHERE b IN (SELECT c FROM u)");
  db.Session().CloseDataDirectory(directory);
}

TEST_F(SqlModelTest, SourceCursorsOpenAndABorrowedResultIsFreedOnce) {
  CreateCustomer();
  TDataQuery& q = Prepare("SELECT * FROM Customer c");
  TSourceTable& table = *q.SourceTables[0];
  table.OpenCursor();
  ASSERT_TRUE(table.Cursor && table.Cursor->IsOpen());
  EXPECT_TRUE(table.Cursor->ReadOnly);  // no live result asked for
  EXPECT_EQ(table.RecordSize, table.Cursor->GetRecordSize());
  EXPECT_GT(table.RecordSize, 0);
  table.AllocRecordBuffer();
  EXPECT_TRUE(table.RecordBuffer);

  // Once open, the names stay.
  table.SetTableName("Other");
  table.SetAlias("x");
  EXPECT_EQ(table.TableName, "Customer");
  EXPECT_EQ(table.Alias, "c");

  // The result is the table's own cursor: it goes with the table, once.
  q.TargetCursor = table.Cursor.get();
  q.BorrowedResult = true;
  statement.reset();

  // A changing statement reads and writes through its tables.
  TDataQuery& del = Prepare("DELETE FROM Customer");
  del.SourceTables[0]->OpenCursor();
  EXPECT_FALSE(del.SourceTables[0]->Cursor->ReadOnly);
}

TEST_F(SqlModelTest, FunctionTablesAreMadeOnlyForQueries) {
  CreateCustomer();
  TDataQuery& q = Prepare("DELETE FROM Customer");
  kestro::TSqlExpressionServices& services = kestro::SqlExpressionServices();
  auto* table = static_cast<TSourceTable*>(services.CreateSourceTable(&q, "Customer"));
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(q.FunctionTables.size(), 1u);
  EXPECT_EQ(q.FunctionTables[0].get(), table);
  EXPECT_EQ(table->TableName, "Customer");
  // A function table is read-only even in a live query.
  table->OpenCursor();
  EXPECT_TRUE(table->Cursor->ReadOnly);

  int notAQuery = 0;
  EXPECT_EQ(services.CreateSourceTable(&notAQuery, "Customer"), nullptr);
  EXPECT_EQ(services.CreateSourceTable(nullptr, "Customer"), nullptr);
}

TEST(SqlAliasListTest, SortsAndFindsIgnoringCase) {
  kestro::TSourceAliasStringList list;
  list.Append("orders");
  list.Append("Customer");
  list.Append("CUSTOMER");
  list.Append("alpha");
  list.Sort();
  EXPECT_EQ(list[0], "alpha");
  int index = -1;
  ASSERT_TRUE(list.Find("customer", index));
  EXPECT_EQ(index, 1);  // the first of the equal entries
  EXPECT_FALSE(list.Find("beta", index));
  EXPECT_EQ(index, 1);
  EXPECT_EQ(list.Add("ORDERS"), 3);
  EXPECT_EQ(list.Count(), 4);
  list.AcceptDuplicates = true;
  list.Add("ORDERS");
  EXPECT_EQ(list.Count(), 5);
}

}  // namespace
}  // namespace qv7test

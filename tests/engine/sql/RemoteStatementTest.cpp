// Statements of a remote session through the stand-in server: a story of
// table, change and transaction statements gives the local rows and counts;
// SELECTs (copied and live results, computed columns, SELECT INTO) read the
// local rows through their result cursors at each version boundary; a
// SELECT whose reply was lost is sent again, a SELECT INTO is not;
// at each version boundary the requests carry exactly their items and the
// replies are read by them; the transaction statements leave the client's
// directory in the server's transaction state; the server's progress, step,
// log and data-lost callbacks reach the statement's hooks and are answered;
// an UPDATE whose reply was lost is not sent again (11276) while one that
// did not go out whole is, and runs once; and damaged replies are read or
// refused with 15002.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/core/cursor/DataCursor.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/engine/EngineServices.h"
#include "engine/core/files/Definitions.h"
#include "engine/core/sessions/DataSession.h"
#include "engine/core/sessions/RemoteRequests.h"
#include "engine/core/tables/DataDirectory.h"
#include "engine/core/tables/DataTable.h"
#include "engine/library/expression/ExpressionWire.h"
#include "engine/library/system/ByteCoding.h"
#include "engine/library/text/DataTypes.h"
#include "engine/sql/DataQuery.h"
#include "engine/sql/QueryStatement.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/ScriptedRemote.h"
#include "tests/support/StandInServer.h"
#include "tests/support/TableFileFixture.h"
#include "tests/support/TempDir.h"

namespace kestro {
namespace {

using qv7test::EngineErrorOf;
using qv7test::TStandInCallback;
using qv7test::TStandInOptions;
using qv7test::TStandInServer;
using qv7test::TStandInStep;
using Bytes = std::vector<std::uint8_t>;

// One integer parameter in a value buffer: its definition and a null byte
// with the value.
struct TIntParam {
  TFieldDefinition Definition{};
  Bytes Values = Bytes(5, 0);
  const TFieldDefinition* Pointer = &Definition;

  explicit TIntParam(std::int32_t value) {
    Definition.FieldNo = 1;
    Definition.Name.Assign("P1");
    Definition.DataType = dtInteger;
    SetFieldValueSize(Definition);
    Definition.Offset = 0;
    Values[0] = 1;
    std::memcpy(Values.data() + 1, &value, 4);
  }
  TExecuteParams Params() const { return {1, &Pointer, Values.data()}; }
};

class RemoteStatementTest : public ::testing::Test {
protected:
  ~RemoteStatementTest() override {
    engine->FreeAllSessions();
    SetExpressionServices(previousServices);
  }

  void StartServer(TStandInOptions options = {}) {
    options.Directory = dir.Path().string();
    options.Databases = {{"Depot", dir.File("data") + "/"}};
    std::filesystem::create_directories(dir.File("data"));
    server = std::make_unique<TStandInServer>(std::move(options));
    ASSERT_TRUE(server->Started());
  }

  TDataDirectory& RemoteDirectory() {
    return *server->LoggedInSession(engine.Engine()).OpenDataDirectory("Depot", "", false);
  }

  TDataDirectory& LocalDirectory() {
    std::filesystem::create_directories(dir.File("local/priv"));
    TDataSession* session = engine->CreateSession();
    session->SetPrivateDir(dir.File("local/priv") + "/");
    return *session->OpenDataDirectory("Depot", dir.File("local") + "/", false);
  }

  // Runs Text as one statement of Directory; its rows affected.
  static std::int32_t Exec(TDataDirectory& directory, const std::string& text, const TExecuteParams& params = {}) {
    SCOPED_TRACE(text);
    TQueryStatement statement(directory);
    statement.Prepare(text);
    TDataCursor* result = nullptr;
    std::string plan;
    statement.Execute(result, params, false, plan);
    EXPECT_EQ(result, nullptr);
    return statement.RowsAffected;
  }

  // Code and Qty of every row of Stock, in key order.
  static std::vector<std::string> Stock(TDataDirectory& directory) {
    TDataCursor cursor(directory);
    cursor.SetTableName("Stock");
    cursor.OpenCursor();
    std::vector<std::string> rows;
    Bytes record = cursor.NewRecordBuffer();
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == 0) {
      std::int32_t code = 0, qty = 0;
      cursor.GetFieldData(1, record.data(), &code);
      const bool null = cursor.GetFieldData(2, record.data(), &qty);
      rows.push_back(std::to_string(code) + "=" + (null ? "null" : std::to_string(qty)));
    }
    return rows;
  }

  void MakeStock(TDataDirectory& directory, int rows) {
    Exec(directory, "CREATE TABLE Stock (Code INTEGER, Qty INTEGER, PRIMARY KEY (Code))");
    for (int i = 1; i <= rows; ++i)
      Exec(directory, "INSERT INTO Stock VALUES (" + std::to_string(i) + ", " + std::to_string(i * 10) + ")");
  }

  qv7test::TEngineScope engine;
  TEngineExpressionServices services;
  TExpressionServices* previousServices = SetExpressionServices(&services);
  qv7test::TTempDir dir;
  std::unique_ptr<TStandInServer> server;
};

// The same statements over Directory: their rows affected, then the rows.
std::vector<std::string> ChangeStory(TDataDirectory& directory) {
  std::vector<std::string> lines;
  auto run = [&](const std::string& text, const TExecuteParams& params = {}) {
    TQueryStatement statement(directory);
    statement.Prepare(text);
    TDataCursor* result = nullptr;
    std::string plan;
    statement.Execute(result, params, false, plan);
    lines.push_back(text + " -> " + std::to_string(statement.RowsAffected) + " kind " +
                    std::to_string(statement.StatementKind) + " table " + statement.TableName + " params " +
                    std::to_string(statement.ParamCount) + (result ? " result" : ""));
  };
  run("CREATE TABLE Stock (Code INTEGER, Qty INTEGER, PRIMARY KEY (Code))");
  for (int i = 1; i <= 6; ++i)
    run("INSERT INTO Stock VALUES (" + std::to_string(i) + ", " + std::to_string(i * 10) + ")");
  const TIntParam forty(40);
  run("UPDATE Stock SET Qty = Qty + 1 WHERE Qty > ?", forty.Params());
  run("DELETE FROM Stock WHERE Code = 2");
  run("START TRANSACTION");
  run("INSERT INTO Stock VALUES (9, 90)");
  run("ROLLBACK");
  run("START TRANSACTION");
  run("INSERT INTO Stock VALUES (8, 80)");
  run("COMMIT");
  run("CREATE INDEX ByQty ON Stock (Qty)");
  {
    TDataCursor cursor(directory);
    cursor.SetTableName("Stock");
    cursor.OpenCursor();
    lines.push_back("index ByQty " + std::string(cursor.IndexExists("ByQty") ? "made" : "missing"));
  }
  TDataCursor cursor(directory);
  cursor.SetTableName("Stock");
  cursor.OpenCursor();
  Bytes record = cursor.NewRecordBuffer();
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record.data()) == 0) {
    std::int32_t code = 0, qty = 0;
    cursor.GetFieldData(1, record.data(), &code);
    cursor.GetFieldData(2, record.data(), &qty);
    lines.push_back(std::to_string(code) + "=" + std::to_string(qty));
  }
  return lines;
}

TEST_F(RemoteStatementTest, TheStoryGivesTheLocalCountsAndRows) {
  StartServer();
  const std::vector<std::string> local = ChangeStory(LocalDirectory());
  engine->FreeAllSessions();
  const std::vector<std::string> remote = ChangeStory(RemoteDirectory());
  EXPECT_EQ(remote, local);
  EXPECT_NE(std::find(remote.begin(), remote.end(), "8=80"), remote.end());
  EXPECT_EQ(std::find(remote.begin(), remote.end(), "9=90"), remote.end());
  EXPECT_NE(std::find(remote.begin(), remote.end(), "5=51"), remote.end());
  // Each statement was freed on the server.
  EXPECT_EQ(server->CountLogged("1 REQUEST_CREATESTMT"), server->CountLogged("1 REQUEST_FREESTMT"));
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

template <typename T>
Bytes ValueBytes(T value) {
  Bytes bytes(sizeof value);
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

// --- SELECT results --------------------------------------------------------------

// Field N of Record as text: numbers as such, NULL as "null".
std::string FieldText(TDataCursor& cursor, std::int32_t n, const std::uint8_t* record) {
  std::uint8_t value[256] = {};
  if (cursor.GetFieldData(n, record, value))
    return "null";
  switch (cursor.GetFieldDefinition(n)->DataType) {
    case dtSmallInt:
      return std::to_string(LoadLE<std::int16_t>(value));
    case dtInteger:
      return std::to_string(LoadLE<std::int32_t>(value));
    case dtLargeInt:
      return std::to_string(LoadLE<std::int64_t>(value));
    case dtFloat:
      return std::to_string(LoadLE<double>(value));
    default:
      return "?";
  }
}

// The field names (computed ones marked) and every row of Result.
std::vector<std::string> ResultRows(TDataCursor& result) {
  std::vector<std::string> lines;
  std::string names;
  for (std::int32_t n = 1; n <= result.GetFieldCount(); ++n) {
    const TFieldDefinition& d = *result.GetFieldDefinition(n);
    names += std::string(d.Name.View()) + (d.Computed ? "*" : "") + " ";
  }
  lines.push_back(names + std::to_string(result.GetRecordCount()) + " rows");
  Bytes record = result.NewRecordBuffer();
  result.SetToBegin();
  while (result.GetNextRecord(record.data()) == 0) {
    std::string row;
    for (std::int32_t n = 1; n <= result.GetFieldCount(); ++n)
      row += FieldText(result, n, record.data()) + " ";
    lines.push_back(row);
  }
  return lines;
}

// The same SELECTs over Directory: copied and live results, all columns or
// chosen ones with a computed column, a parameter run twice with a filter
// on the result in between, and a SELECT INTO.
std::vector<std::string> SelectStory(TDataDirectory& directory) {
  std::vector<std::string> lines;
  auto run = [&](TQueryStatement& statement, const TExecuteParams& params = {}) {
    TDataCursor* result = nullptr;
    std::string plan;
    statement.Execute(result, params, false, plan);
    EXPECT_NE(result, nullptr);
    EXPECT_EQ(result, statement.GetResultCursor());
    lines.push_back("kind " + std::to_string(statement.StatementKind) + (statement.LiveResult ? " live" : "") +
                    (statement.SelectAll ? " all" : "") + " rows " + std::to_string(statement.RowsAffected));
    if (!result)
      return;
    for (std::string& line : ResultRows(*result))
      lines.push_back(std::move(line));
  };
  const std::pair<const char*, bool> texts[] = {
      {"SELECT Code, Qty * 2 AS Twice FROM Stock WHERE Qty > 15 ORDER BY Code DESC", false},
      {"SELECT * FROM Stock WHERE Qty > 15", true},
      {"SELECT Code, Qty + 1 AS Next, Qty FROM Stock WHERE Code <> 2", true},
  };
  for (const auto& [text, live] : texts) {
    SCOPED_TRACE(text);
    TQueryStatement statement(directory);
    statement.RequestLive = live;
    statement.Prepare(text);
    run(statement);
    // Run again, the result is read afresh.
    run(statement);
  }
  {
    TQueryStatement statement(directory);
    statement.Prepare("SELECT Code, Qty FROM Stock WHERE Qty > ?");
    run(statement, TIntParam(25).Params());
    TDataCursor& result = *statement.GetResultCursor();
    TFilter* filter = result.AddFilter(nullptr, "Code <> 4", nullptr, nullptr, {});
    result.ActivateFilter(filter);
    for (std::string& line : ResultRows(result))
      lines.push_back("filtered " + line);
    // The next run forgets the filter.
    run(statement, TIntParam(5).Params());
    lines.push_back("filters " + std::to_string(result.FilterCount()));
  }
  {
    TQueryStatement statement(directory);
    statement.Prepare("SELECT Code, Qty INTO Copied FROM Stock WHERE Code > 1");
    run(statement);
  }
  TDataCursor copied(directory);
  copied.SetTableName("Copied");
  copied.OpenCursor();
  for (std::string& line : ResultRows(copied))
    lines.push_back("copied " + line);
  return lines;
}

class RemoteSelectTest : public RemoteStatementTest, public ::testing::WithParamInterface<std::int64_t> {};

TEST_P(RemoteSelectTest, SelectResultsGiveTheLocalRows) {
  const std::int64_t version = GetParam();
  TStandInOptions options;
  options.ServerVersion = version;
  StartServer(options);
  std::vector<std::string> local;
  {
    TDataDirectory& directory = LocalDirectory();
    MakeStock(directory, 4);
    local = SelectStory(directory);
  }
  engine->FreeAllSessions();
  TDataDirectory& directory = RemoteDirectory();
  MakeStock(directory, 4);
  const std::vector<std::string> remote = SelectStory(directory);
  EXPECT_EQ(remote, local);
  // The computed column holds its values (not NULL) on both sides.
  EXPECT_NE(std::find(local.begin(), local.end(), "3 31 30 "), local.end());

  // The plan comes before the result's state from 4.11.
  {
    TQueryStatement planned(directory);
    planned.Prepare("SELECT Code FROM Stock WHERE Qty > 25");
    TDataCursor* result = nullptr;
    std::string plan;
    planned.Execute(result, {}, true, plan);
    EXPECT_EQ(!plan.empty(), version >= 41100);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(ResultRows(*result), (std::vector<std::string>{"Code 2 rows", "3 ", "4 "}));
  }

  // A live result lies in the statement's own directory, a copied one in
  // "Remote_Query" with no handle of its own.
  TQueryStatement live(directory);
  live.RequestLive = true;
  live.Prepare("SELECT Code, Qty + 1 AS Next FROM Stock");
  EXPECT_EQ(live.RemoteResultDirectory, &directory);
  EXPECT_EQ(live.RemoteResultDatabase, "Depot");
  TQueryStatement copied(directory);
  copied.Prepare("SELECT Code FROM Stock");
  ASSERT_NE(copied.RemoteResultDirectory, nullptr);
  EXPECT_EQ(copied.RemoteResultDatabase, "Remote_Query");
  EXPECT_EQ(copied.RemoteResultDirectory->GetName(), "Remote_Query");
  EXPECT_EQ(copied.RemoteResultDirectory->RemoteDirectoryHandle, 0);
  // The result's open names the server's result cursor and its table.
  const auto opened = qv7test::SentParams(*server, REQUEST_OPENCURSOR);
  ASSERT_FALSE(opened.empty());
  const TDataCursor& result = *copied.GetResultCursor();
  EXPECT_EQ(opened.back()[0], ValueBytes(result.RemoteHandle));
  EXPECT_EQ(opened.back()[1], Text(result.GetTableName()));
  EXPECT_TRUE(result.ResultTable);
  EXPECT_TRUE(result.TemporaryFiles);
  // Nothing opened a directory on the server for a result.
  EXPECT_EQ(server->CountLogged("1 REQUEST_OPENDATADIR Depot"), 1);
}

INSTANTIATE_TEST_SUITE_P(Versions, RemoteSelectTest,
                         ::testing::Values(40500, 40600, 41000, 41100, 42300, 42400, 42600));

// A live result computing from a memo column, over Directory: the client
// computes it, reading the memo from the server.
std::vector<std::string> MemoStory(TDataDirectory& directory) {
  for (const char* text : {"CREATE TABLE Notes (Code INTEGER, Note MEMO, PRIMARY KEY (Code))",
                           "INSERT INTO Notes VALUES (1, 'first note')", "INSERT INTO Notes VALUES (2, NULL)",
                           "INSERT INTO Notes VALUES (3, 'third')"}) {
    TQueryStatement statement(directory);
    statement.Prepare(text);
    TDataCursor* result = nullptr;
    std::string plan;
    statement.Execute(result, {}, false, plan);
  }
  TQueryStatement statement(directory);
  statement.RequestLive = true;
  statement.Prepare("SELECT Code, LENGTH(Note) AS Chars FROM Notes");
  TDataCursor* result = nullptr;
  std::string plan;
  statement.Execute(result, {}, false, plan);
  std::vector<std::string> lines = ResultRows(*result);
  lines.push_back(statement.LiveResult ? "live" : "copied");
  return lines;
}

TEST_F(RemoteStatementTest, ALiveResultComputesFromAMemoAsLocally) {
  StartServer();
  const std::vector<std::string> local = MemoStory(LocalDirectory());
  engine->FreeAllSessions();
  const std::vector<std::string> remote = MemoStory(RemoteDirectory());
  EXPECT_EQ(remote, local);
  EXPECT_EQ(remote.back(), "live");
  EXPECT_EQ(remote[1], "1 10 ");
}

TEST_F(RemoteStatementTest, ASelectWhoseReplyWasLostIsSentAgainButASelectIntoIsNot) {
  TStandInOptions options;
  TStandInStep lost;
  lost.Code = REQUEST_EXECUTESTMT;
  lost.Occurrence = 4;  // CREATE, two INSERTs, then the SELECT
  lost.DropAfter = true;
  TStandInStep lostInto = lost;
  lostInto.Occurrence = 6;  // the SELECT run twice, then the SELECT INTO
  options.Script = {lost, lostInto};
  StartServer(options);
  TDataDirectory& directory = RemoteDirectory();
  MakeStock(directory, 2);
  TQueryStatement select(directory);
  select.Prepare("SELECT Code, Qty FROM Stock WHERE Qty > 10");
  TDataCursor* result = nullptr;
  std::string plan;
  select.Execute(result, {}, false, plan);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(ResultRows(*result), (std::vector<std::string>{"Code Qty 1 rows", "2 20 "}));
  EXPECT_TRUE(server->Logged("1 REQUEST_EXECUTESTMT DROPPED AFTER"));
  EXPECT_TRUE(server->Logged("1 REQUEST_RECONNECT"));

  {
    TQueryStatement into(directory);
    into.Prepare("SELECT Code, Qty INTO Copied FROM Stock");
    EXPECT_EQ(EngineErrorOf([&] { into.Execute(result, {}, false, plan); }), KESTRO_REMOTECOMMLOST);
  }
  // It ran once: the table holds each row once.
  TDataCursor copied(directory);
  copied.SetTableName("Copied");
  copied.OpenCursor();
  EXPECT_EQ(copied.GetRecordCount(), 2);
}

// --- Items at each version boundary -----------------------------------------------

class RemoteStatementVersionTest : public RemoteStatementTest, public ::testing::WithParamInterface<std::int64_t> {};

TEST_P(RemoteStatementVersionTest, RequestsCarryTheirItemsAndRepliesAreReadByThem) {
  const std::int64_t version = GetParam();
  TStandInOptions options;
  options.ServerVersion = version;
  StartServer(options);
  TDataDirectory& directory = RemoteDirectory();
  MakeStock(directory, 3);

  std::int32_t handle = 0;
  const std::string text = "UPDATE Stock SET Qty = ? WHERE Code = 2";
  const TIntParam value(500);
  {
    TQueryStatement statement(directory);
    statement.ParamCount = 77;  // what an old server leaves as it was
    statement.SetMaxRowCount(5);
    statement.Prepare(text, 3, 7);
    EXPECT_EQ(statement.StatementKind, skUpdate);
    EXPECT_EQ(statement.ParamCount, version > 40300 ? 1 : 77);
    EXPECT_EQ(statement.TableName, version >= 40100 ? "Stock" : "");
    TDataCursor* result = reinterpret_cast<TDataCursor*>(&statement);
    std::string plan = "old";
    statement.OnLog = [](const std::string&) {};
    statement.Execute(result, value.Params(), true, plan);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(statement.RowsAffected, 1);
    EXPECT_EQ(!plan.empty(), version >= 41100) << plan;
    if (version >= 41100) {
      EXPECT_NE(plan.find("UPDATE Stock"), std::string::npos) << plan;
    }
    handle = statement.RemoteHandle;
  }
  // Read once the statement (which holds the table on the server) is gone.
  EXPECT_EQ(Stock(directory), (std::vector<std::string>{"1=10", "2=500", "3=30"}));
  // The start position reaches the server from 4.09 only.
  EXPECT_TRUE(server->Logged(std::string("1 REQUEST_PREPARESTMT kind 3 ") +
                             (version >= 40900 ? "line 3 column 7" : "line 1 column 1")));

  const auto prepared = qv7test::SentParams(*server, REQUEST_PREPARESTMT);
  ASSERT_FALSE(prepared.empty());
  const std::vector<Bytes>& p = prepared.back();
  ASSERT_EQ(p.size(), version >= 40900 ? 7u : 5u);
  std::int32_t sentHandle = 0, length = 0, limit = 0;
  std::memcpy(&sentHandle, p[0].data(), 4);
  EXPECT_EQ(sentHandle, handle);
  std::memcpy(&length, p[1].data(), 4);
  EXPECT_EQ(length, static_cast<std::int32_t>(text.size()));
  EXPECT_EQ(p[2], Bytes(text.begin(), text.end()));
  EXPECT_EQ(p[3], Bytes{0});
  std::memcpy(&limit, p[4].data(), 4);
  EXPECT_EQ(limit, 5);
  if (version >= 40900) {
    EXPECT_EQ(p[5], (Bytes{3, 0, 0, 0}));
    EXPECT_EQ(p[6], (Bytes{7, 0, 0, 0}));
  }
  // Handle, count, one definition, one value, [plan], progress, data lost, log.
  const auto executed = qv7test::SentParams(*server, REQUEST_EXECUTESTMT);
  ASSERT_FALSE(executed.empty());
  const std::vector<Bytes>& e = executed.back();
  ASSERT_EQ(e.size(), version >= 41100 ? 8u : 7u);
  EXPECT_EQ(e[1], (Bytes{1, 0}));
  EXPECT_EQ(e[2].size(), sizeof(TFieldDefinition));
  EXPECT_EQ(e[3], value.Values);
  const std::vector<Bytes> flags(e.end() - (version >= 41100 ? 4 : 3), e.end());
  EXPECT_EQ(flags, version >= 41100 ? (std::vector<Bytes>{{1}, {0}, {0}, {1}}) : (std::vector<Bytes>{{0}, {0}, {1}}));
}

INSTANTIATE_TEST_SUITE_P(Versions, RemoteStatementVersionTest,
                         ::testing::Values(40000, 40100, 40300, 40400, 40800, 40900, 41000, 41100, 42600));

// --- Transactions mirrored ------------------------------------------------------------

class RemoteTransactionTest : public RemoteStatementTest, public ::testing::WithParamInterface<std::int64_t> {};

TEST_P(RemoteTransactionTest, TransactionStatementsLeaveTheDirectoryInTheServersState) {
  const std::int64_t version = GetParam();
  TStandInOptions options;
  options.ServerVersion = version;
  StartServer(options);
  TDataDirectory& directory = RemoteDirectory();
  MakeStock(directory, 2);

  Exec(directory, "START TRANSACTION WITH Stock");
  ASSERT_TRUE(directory.InTransaction());
  // The table list travels from 4.06; before, the transaction covers all.
  ASSERT_EQ(directory.TransactionTables().size(), version >= 40600 ? 1u : 0u);
  if (version >= 40600) {
    EXPECT_EQ(directory.TransactionTables()[0]->GetName(), "Stock");
  }
  Exec(directory, "UPDATE Stock SET Qty = 0");
  Exec(directory, "ROLLBACK");
  EXPECT_FALSE(directory.InTransaction());
  EXPECT_EQ(Stock(directory), (std::vector<std::string>{"1=10", "2=20"}));

  Exec(directory, "START TRANSACTION");
  EXPECT_TRUE(directory.InTransaction());
  EXPECT_TRUE(directory.TransactionTables().empty());
  Exec(directory, "UPDATE Stock SET Qty = 1");
  Exec(directory, "COMMIT");
  EXPECT_FALSE(directory.InTransaction());
  EXPECT_EQ(Stock(directory), (std::vector<std::string>{"1=1", "2=1"}));
  // Nothing of this went as a transaction request of the client's own.
  for (const char* request : {"REQUEST_STARTTRANS", "REQUEST_COMMITTRANS", "REQUEST_ROLLBACKTRANS"})
    for (const std::string& line : server->Log())
      EXPECT_EQ(line.find(request), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(Versions, RemoteTransactionTest, ::testing::Values(40500, 40600, 42600));

TEST_F(RemoteStatementTest, StartingWhileTheClientIsInATransactionLeavesItsState) {
  StartServer();
  TDataDirectory& directory = RemoteDirectory();
  MakeStock(directory, 1);
  // The client's own transaction, unknown to the server, on every table.
  directory.StartTransaction(nullptr, true);
  Exec(directory, "START TRANSACTION WITH Stock");
  EXPECT_TRUE(directory.InTransaction());
  EXPECT_TRUE(directory.TransactionTables().empty());
  Exec(directory, "COMMIT");
  EXPECT_FALSE(directory.InTransaction());
}

// --- Callbacks -----------------------------------------------------------------------------

TEST_F(RemoteStatementTest, TheServersCallbacksReachTheHooksAndAreAnswered) {
  TStandInOptions options;
  TStandInStep step;
  step.Code = REQUEST_EXECUTESTMT;
  step.Occurrence = 2;  // the UPDATE below
  step.Callbacks = {
      {2, {ValueBytes<std::uint16_t>(25)}},
      {3, {ValueBytes<std::uint16_t>(50), ValueBytes<std::uint8_t>(0)}},
      {4, {Text("Verifying index data"), ValueBytes<std::uint16_t>(75)}},
      {5, {Text("a line of the log")}},
      {6, {ValueBytes<std::uint8_t>(1), Text("ByQty"), ValueBytes<std::uint8_t>(1), ValueBytes<std::uint8_t>(0)}},
  };
  options.Script = {step};
  StartServer(options);
  TDataDirectory& directory = RemoteDirectory();
  Exec(directory, "CREATE TABLE Stock (Code INTEGER, Qty INTEGER, PRIMARY KEY (Code))");

  std::vector<std::string> heard;
  TQueryStatement statement(directory);
  statement.OnProgress = [&heard](std::int32_t percent) {
    heard.push_back("progress " + std::to_string(percent));
    return percent != 50;  // the server's question at 50 asks to stop
  };
  statement.OnStepProgress = [&heard](const std::string& s, std::int32_t percent) {
    heard.push_back("step " + s + " " + std::to_string(percent));
    return true;
  };
  statement.OnLog = [&heard](const std::string& message) { heard.push_back("log " + message); };
  statement.OnDataLost = [&heard](std::int32_t cause, const std::string& name, bool& stopAsking, bool& continueOn) {
    heard.push_back("lost " + std::to_string(cause) + " " + name + (continueOn ? " continue" : ""));
    continueOn = false;
    stopAsking = true;
  };
  statement.Prepare("UPDATE Stock SET Qty = 1");
  TDataCursor* result = nullptr;
  std::string plan;
  statement.Execute(result, {}, false, plan);
  // The run's own row progress, then the scripted callbacks before the reply.
  EXPECT_EQ(heard, (std::vector<std::string>{"progress 100", "progress 25", "progress 50",
                                             "step Verifying index data 75", "log a line of the log",
                                             "lost 1 ByQty continue"}));
  // The abort of kind 3, then continue and stop-asking of kind 6; a run
  // asked to stop does not count as complete.
  EXPECT_FALSE(statement.LastRunCompleted);
  EXPECT_TRUE(server->Logged("1 REQUEST_CALLBACKRESPONSE 1"));
  EXPECT_TRUE(server->Logged("1 REQUEST_CALLBACKRESPONSE 0 1"));
  // The client told the server which hooks it has.
  const auto executed = qv7test::SentParams(*server, REQUEST_EXECUTESTMT);
  const std::vector<Bytes>& e = executed.back();
  EXPECT_EQ(std::vector<Bytes>(e.end() - 3, e.end()), (std::vector<Bytes>{{1}, {1}, {1}}));
}

// --- A lost reply ----------------------------------------------------------------------------

TEST_F(RemoteStatementTest, AnUpdateWhoseReplyWasLostIsNotSentAgain) {
  TStandInOptions options;
  TStandInStep lost;
  lost.Code = REQUEST_EXECUTESTMT;
  lost.Occurrence = 3;  // CREATE, INSERT, then the UPDATE
  lost.DropAfter = true;
  options.Script = {lost};
  StartServer(options);
  TDataDirectory& directory = RemoteDirectory();
  MakeStock(directory, 1);
  EXPECT_EQ(EngineErrorOf([&] { Exec(directory, "UPDATE Stock SET Qty = Qty + 1"); }), KESTRO_REMOTECOMMLOST);
  EXPECT_TRUE(server->Logged("1 REQUEST_EXECUTESTMT DROPPED AFTER"));
  // Applied once: the next request reconnects and reads it.
  EXPECT_EQ(Stock(directory), (std::vector<std::string>{"1=11"}));
  EXPECT_EQ(server->CountLogged("1 REQUEST_EXECUTESTMT rows 1"), 2);  // the INSERT and the UPDATE
}

TEST_F(RemoteStatementTest, AnUpdateThatDidNotGoOutWholeIsSentAgainAndRunsOnce) {
  TStandInOptions options;
  options.DropLargerThan = 1u << 20;
  StartServer(options);
  TDataDirectory& directory = RemoteDirectory();
  MakeStock(directory, 1);
  // The one parameter and 6,000 more that the statement ignores: some 4.6
  // MB of definitions, more than the socket takes before the server closes.
  const TIntParam one(1);
  const std::vector<const TFieldDefinition*> many(6001, &one.Definition);
  EXPECT_EQ(Exec(directory, "UPDATE Stock SET Qty = Qty + ?", {6001, many.data(), one.Values.data()}), 1);
  EXPECT_TRUE(server->Logged("1 LARGE MESSAGE DROPPED"));
  EXPECT_TRUE(server->Logged("1 REQUEST_RECONNECT"));
  EXPECT_EQ(Stock(directory), (std::vector<std::string>{"1=11"}));
}

// --- Damaged replies -------------------------------------------------------------------------

Bytes Param(const Bytes& bytes) {
  Bytes out(4 + bytes.size());
  const auto count = static_cast<std::uint32_t>(bytes.size());
  std::memcpy(out.data(), &count, 4);
  if (!bytes.empty())
    std::memcpy(out.data() + 4, bytes.data(), bytes.size());
  return out;
}

Bytes Joined(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts)
    for (const std::uint8_t b : part)
      all.push_back(b);
  return all;
}

TEST_F(RemoteStatementTest, DamagedStatementRepliesAreReadOrRefusedWith15002) {
  TDataSession* session = engine->CreateSession();
  auto owned = std::make_unique<qv7test::TScriptedRemote>(engine.Engine(), 42600);
  qv7test::TScriptedRemote& scripted = *owned;
  session->SetRemote(true);
  session->SetRemoteHandler(std::move(owned));
  TDataDirectory* directory = session->OpenDataDirectory("Depot", "", false);

  const Bytes created = Param(ValueBytes<std::int32_t>(31));
  const Bytes prepared = Joined({Param({3}), Param({0}), Param({0}), Param({0}), Param(ValueBytes<std::int32_t>(1)),
                                 Param(Text("Stock"))});
  const std::string planText = "plan line";
  const Bytes executed = Joined({Param(ValueBytes<double>(0.5)), Param(ValueBytes<std::int32_t>(4)),
                                 Param(ValueBytes<std::int32_t>(static_cast<std::int32_t>(planText.size()))),
                                 Param(Text(planText))});
  const Bytes started = Joined({Param({18}), Param({0}), Param({0}), Param({0}), Param(ValueBytes<std::int32_t>(0)),
                                Param(Text(""))});
  const Bytes startedRun = Joined({Param(ValueBytes<double>(0)), Param(ValueBytes<std::int32_t>(0)),
                                   Param(ValueBytes<std::int32_t>(1)), Param(Text("Stock"))});
  // Create, prepare and run an UPDATE with its plan; free; then a START
  // TRANSACTION with its table list.
  struct TSeen {
    std::int32_t Handle = 0, Rows = 0, Params = 0;
    std::string Table, Plan;
    double Time = 0;
  };
  auto story = [&](TSeen& seen) {
    {
      TQueryStatement statement(*directory);
      seen.Handle = statement.RemoteHandle;
      statement.Prepare("UPDATE Stock SET Qty = ?");
      seen.Params = statement.ParamCount;
      seen.Table = statement.TableName;
      TDataCursor* result = nullptr;
      const TIntParam value(1);
      statement.Execute(result, value.Params(), true, seen.Plan);
      seen.Rows = statement.RowsAffected;
      seen.Time = statement.ExecutionTime;
    }
    TQueryStatement start(*directory);
    start.Prepare("START TRANSACTION WITH Stock");
    TDataCursor* result = nullptr;
    std::string plan;
    start.Execute(result, {}, false, plan);
  };
  const std::vector<Bytes> sound = {created, prepared, executed, Bytes{}, created, started, startedRun, Bytes{}};
  auto reset = [&] {
    if (directory->InTransaction())
      directory->RollbackTransaction(true);
  };
  {
    scripted.Replies = {sound.begin(), sound.end()};
    TSeen seen;
    story(seen);
    EXPECT_EQ(seen.Handle, 31);
    EXPECT_EQ(seen.Params, 1);
    EXPECT_EQ(seen.Table, "Stock");
    EXPECT_EQ(seen.Rows, 4);
    EXPECT_EQ(seen.Time, 0.5);
    EXPECT_EQ(seen.Plan, planText);
    EXPECT_TRUE(directory->InTransaction());
    reset();
  }
  // Values no sound server sends: handle 0, kind 21, a flag of 2, a
  // negative parameter count, a negative time, a plan shorter than its
  // length, a negative table count.
  const std::vector<std::pair<std::size_t, Bytes>> refused = {
      {0, Param(ValueBytes<std::int32_t>(0))},
      {1, Joined({Param({21}), Param({0}), Param({0}), Param({0}), Param(ValueBytes<std::int32_t>(1)),
                  Param(Text("Stock"))})},
      {1, Joined({Param({3}), Param({2}), Param({0}), Param({0}), Param(ValueBytes<std::int32_t>(1)),
                  Param(Text("Stock"))})},
      {1, Joined({Param({3}), Param({0}), Param({0}), Param({0}), Param(ValueBytes<std::int32_t>(-1)),
                  Param(Text("Stock"))})},
      {2, Joined({Param(ValueBytes<double>(-1)), Param(ValueBytes<std::int32_t>(4)),
                  Param(ValueBytes<std::int32_t>(9)), Param(Text(planText))})},
      {2, Joined({Param(ValueBytes<double>(0.5)), Param(ValueBytes<std::int32_t>(4)),
                  Param(ValueBytes<std::int32_t>(10)), Param(Text(planText))})},
      {6, Joined({Param(ValueBytes<double>(0)), Param(ValueBytes<std::int32_t>(0)),
                  Param(ValueBytes<std::int32_t>(-1))})}};
  for (const auto& [at, reply] : refused) {
    SCOPED_TRACE(at);
    std::vector<Bytes> replies = sound;
    replies[at] = reply;
    scripted.Replies = {replies.begin(), replies.end()};
    TSeen seen;
    EXPECT_EQ(EngineErrorOf([&] { story(seen); }), KESTRO_UNCOMPRESS);
    EXPECT_FALSE(directory->InTransaction());
    reset();
  }

  const int failed = qv7test::RunWithDamagedReplies(
      sound, 20261213,
      [](std::mt19937& random) {
        const std::size_t picks[] = {0, 1, 2, 4, 5, 6};
        return picks[random() % 6];
      },
      [&](const std::vector<Bytes>& replies) {
        scripted.Replies = {replies.begin(), replies.end()};
        TSeen seen;
        const std::uint16_t code = EngineErrorOf([&] { story(seen); });
        reset();
        return code;
      },
      [](std::uint16_t code) { return code == KESTRO_UNCOMPRESS || code == KESTRO_REMOTECONNECT; });
  EXPECT_GT(failed, 100);
}

TEST_F(RemoteStatementTest, DamagedSelectRepliesAreReadOrRefusedWith15002) {
  // Sound replies, made by the stand-in's own writers from a local live
  // result with a computed column.
  TDataDirectory& local = LocalDirectory();
  MakeStock(local, 3);
  TQueryStatement source(local);
  source.RequestLive = true;
  const std::string text = "SELECT Code, Qty + 1 AS Next FROM Stock";
  source.Prepare(text);
  TDataCursor& live = *source.GetResultCursor();
  ASSERT_TRUE(live.ResultTable && live.SourceTable);
  // Values no sound server sends, one at a time.
  struct TFault {
    std::int32_t Handle = 77;
    std::uint8_t ResultFlag = 1;
    std::int16_t Count = 0;       // the field count when not 0
    std::int16_t Column = 0;      // the computed column's field number when not 0
  };
  auto replies = [&](std::int64_t version, const TFault& fault = {}) {
    Bytes prepared = Joined({Param({1}), Param({1}), Param({1}), Param({0}), Param(ValueBytes<std::int32_t>(0)),
                             Param(Text("Depot"))});
    if (version >= 42400)
      prepared = Joined({prepared, Param(ValueBytes<std::int32_t>(1))});
    prepared = Joined({prepared, Param(ValueBytes(fault.Handle)), Param(Text("Stock")), Param({0}), Param({0}),
                       Param({fault.ResultFlag}), Param({1})});
    Bytes opened;
    qv7test::AppendStandInTableState(opened, *live.Table(), version);
    live.SetToBegin();
    qv7test::AppendStandInCursorState(opened, live);
    opened = Joined({opened, Param({live.GetIndexNumber()}),
                     Param(ValueBytes<std::int16_t>(fault.Count ? fault.Count
                                                                : static_cast<std::int16_t>(live.GetFieldCount())))});
    for (std::int32_t n = 1; n <= live.GetFieldCount(); ++n) {
      TFieldDefinition d = *live.GetFieldDefinition(n);
      d.Expression = 0;
      opened = Joined({opened, Param(Bytes(reinterpret_cast<const std::uint8_t*>(&d),
                                           reinterpret_cast<const std::uint8_t*>(&d) + sizeof d))});
      if (!d.Computed)
        continue;
      Bytes tree;
      TExpToken* expression = live.GetCalcExpression(n);
      const std::int16_t column = expression->Left->FieldNumber;
      if (fault.Column)
        expression->Left->FieldNumber = fault.Column;
      const std::int32_t size =
          WriteExpressionTree(expression, tree, version <= 40500 ? TWireKinds::Older : TWireKinds::Current);
      expression->Left->FieldNumber = column;
      opened = Joined({opened, Param(ValueBytes(size)), Param(tree)});
    }
    Bytes state;
    qv7test::AppendStandInCursorState(state, live);
    const Bytes executed = Joined({Param(ValueBytes<double>(0.25)), Param(ValueBytes<std::int32_t>(3)), state});
    Bytes record = live.NewRecordBuffer();
    EXPECT_EQ(live.GetNextRecord(record.data()), 0);
    Bytes block = Param(ValueBytes<std::uint16_t>(0));
    qv7test::AppendStandInCursorState(block, live);
    record.resize(static_cast<std::size_t>(live.GetRecordSize()));
    block = Joined({block, Param(record)});
    // Create, prepare, the result's open, execute, to the beginning, one
    // record, free.
    return std::vector<Bytes>{Param(ValueBytes<std::int32_t>(31)), prepared, opened, executed, state, block, Bytes{}};
  };

  // A session over scripted replies for a server of Version.
  qv7test::TScriptedRemote* scripted = nullptr;
  TDataDirectory* directory = nullptr;
  auto connect = [&](std::int64_t version) {
    TDataSession* session = engine->CreateSession();
    auto owned = std::make_unique<qv7test::TScriptedRemote>(engine.Engine(), version);
    scripted = owned.get();
    session->SetRemote(true);
    session->SetRemoteHandler(std::move(owned));
    directory = session->OpenDataDirectory("Depot", "", false);
  };
  // The first row's code and computed value.
  auto story = [&] {
    TQueryStatement statement(*directory);
    statement.RequestLive = true;
    statement.Prepare(text);
    TDataCursor* result = nullptr;
    std::string plan;
    statement.Execute(result, {}, false, plan);
    Bytes row = result->NewRecordBuffer();
    result->SetToBegin();
    if (result->GetNextRecord(row.data()) != 0)
      return std::string("none");
    return FieldText(*result, 1, row.data()) + " " + FieldText(*result, 2, row.data());
  };
  for (const std::int64_t version : {40500, 42600}) {
    SCOPED_TRACE(version);
    connect(version);
    const std::vector<Bytes> all = replies(version);
    scripted->Replies = {all.begin(), all.end()};
    EXPECT_EQ(story(), "1 11");
    EXPECT_TRUE(scripted->Replies.empty());
  }

  // A description without its handle or with a flag of 2, a field count
  // beyond the limit, a computed column of a field the table does not have.
  for (const TFault& fault : {TFault{.Handle = 0}, TFault{.ResultFlag = 2}, TFault{.Count = 1024},
                              TFault{.Column = 3}, TFault{.Column = 0x7f00}}) {
    const std::vector<Bytes> all = replies(42600, fault);
    scripted->Replies = {all.begin(), all.end()};
    EXPECT_EQ(EngineErrorOf([&] { story(); }), KESTRO_UNCOMPRESS) << fault.Handle << " " << fault.Count;
  }
  const std::vector<Bytes> sound = replies(42600);
  const int failed = qv7test::RunWithDamagedReplies(
      sound, 20261213, [](std::mt19937& random) { return 1 + random() % 5; },
      [&](const std::vector<Bytes>& damaged) {
        scripted->Replies = {damaged.begin(), damaged.end()};
        return EngineErrorOf([&] { story(); });
      },
      [](std::uint16_t code) { return code == KESTRO_UNCOMPRESS; });
  EXPECT_GT(failed, 100);
}

}  // namespace
}  // namespace kestro

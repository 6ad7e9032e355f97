// The query component over a real database: scripts of several statements
// (which result opens, error positions in the whole text, the OnQueryError
// actions and the script's own transaction, also under a failing file
// layer), the abort from OnQueryProgress, parameters and the master link,
// and the database component's Execute.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/EngineError.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROEngine.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"
#include "engine/library/system/FaultFileLayer.h"
#include "engine/query/KESTROQuery.h"
#include "engine/sql/QueryStatement.h"
#include "platform/data/DataSource.h"
#include "tests/support/TableTestSupport.h"
#include "tests/support/TempDir.h"

namespace kestro {
namespace {

using namespace plat;

// The message of the database error F raises ("" when none), without the
// component name in front.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EAbort&) {
    return "(abort)";
  } catch (const EDatabaseError& e) {
    const std::string& m = e.Message();
    return m.rfind("qry: ", 0) == 0 ? m.substr(5) : m;
  }
  return "";
}

class KESTROQueryTest : public ::testing::Test {
protected:
  void SetUp() override {
    StartEngineComponents();
    qv7test::UseShortLockWaits(Engine()->EngineObject().Settings);
    std::filesystem::create_directory(dir.Path() / "priv");
    Session().SetPrivateDir((dir.Path() / "priv").string());
    database = new TKESTRODatabase(form.get());
    database->SetDatabaseName("Acme");
    database->SetDirectory(dir.Path().string());
    database->SetKeepTablesOpen(false);
    database->Open();
    Run("CREATE TABLE A (K INTEGER, X INTEGER, PRIMARY KEY (K));"
        "CREATE TABLE B (K INTEGER, Y INTEGER, PRIMARY KEY (K));"
        "INSERT INTO A VALUES (1, 0); INSERT INTO A VALUES (2, 0); INSERT INTO A VALUES (3, 0);"
        "INSERT INTO B VALUES (1, 10); INSERT INTO B VALUES (2, 20)");
  }
  void TearDown() override {
    form.reset();
    StopEngineComponents();
  }

  TKESTROQuery& Query(const std::string& text = {}) {
    auto* query = new TKESTROQuery(form.get());
    query->SetName("qry");
    query->SetDatabaseName("Acme");
    if (!text.empty())
      query->SetSQLText(text);
    return *query;
  }

  // Runs Text with ExecSQL in a query of its own; its affected rows.
  std::int32_t Run(const std::string& text) {
    TKESTROQuery& query = Query(text);
    query.ExecSQL();
    const std::int32_t rows = query.RowsAffected();
    delete &query;
    return rows;
  }

  // The values of one column of an open dataset, in its order.
  static std::vector<int> Column(TDataSet& d, const std::string& field) {
    std::vector<int> values;
    d.First();
    while (!d.Eof()) {
      values.push_back(d.FieldByName(field)->AsInteger());
      d.Next();
    }
    return values;
  }

  std::vector<int> Xs() {
    TKESTROQuery& query = Query("SELECT K, X FROM A ORDER BY K");
    query.Open();
    std::vector<int> xs = Column(query, "X");
    delete &query;
    return xs;
  }

  // Every table file of the database, by name.
  std::map<std::string, std::vector<std::uint8_t>> Files() const {
    std::map<std::string, std::vector<std::uint8_t>> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
      if (entry.is_regular_file() && entry.path().extension() != ".lck")
        files[entry.path().filename().string()] = qv7test::ReadWholeFile(entry.path().string());
    return files;
  }

  qv7test::TTempDir dir;
  std::unique_ptr<TComponent> form = std::make_unique<TComponent>();
  TKESTRODatabase* database = nullptr;
};

TEST_F(KESTROQueryTest, TheLastStatementDecidesWhatOpens) {
  // SELECT then SELECT: the rows of the second.
  TKESTROQuery& two = Query("SELECT * FROM A;\r\nSELECT * FROM B");
  two.Open();
  EXPECT_EQ(Column(two, "Y"), (std::vector<int>{10, 20}));
  two.Close();

  // UPDATE then SELECT with ExecSQL: the update ran, the select is open.
  TKESTROQuery& changed = Query("UPDATE A SET X = 1; SELECT * FROM A");
  changed.ExecSQL();
  ASSERT_TRUE(changed.Active());
  EXPECT_EQ(Column(changed, "X"), (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(changed.RowsAffected(), 6) << "3 updated and 3 selected";
  changed.Close();

  // SELECT then UPDATE: ExecSQL runs both and stays closed; opening runs
  // both and then has no cursor.
  TKESTROQuery& selectFirst = Query("SELECT * FROM A; UPDATE A SET X = X + 1");
  selectFirst.ExecSQL();
  EXPECT_FALSE(selectFirst.Active());
  EXPECT_EQ(Xs(), (std::vector<int>{2, 2, 2}));
  EXPECT_EQ(ErrorOf([&] { selectFirst.Open(); }), "Error creating table handle");
  EXPECT_FALSE(selectFirst.Active());
  EXPECT_EQ(Xs(), (std::vector<int>{3, 3, 3}));

  // A ";" followed only by blanks and comments runs no empty statement.
  TKESTROQuery& trailing = Query("UPDATE A SET X = 0;  -- done\r\n/* really */  ");
  int runs = 0;
  trailing.AfterExecute = [&](TKESTROQuery&) { ++runs; };
  trailing.ExecSQL();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(trailing.CurrentStatementText(), "UPDATE A SET X = 0  -- done\r\n/**/  \r\n");
}

TEST_F(KESTROQueryTest, APreparedScriptRunsFromItsFirstStatementEachTime) {
  TKESTROQuery& query = Query("UPDATE A SET X = X + 1 WHERE K = 1; UPDATE A SET X = X + 10 WHERE K = 2");
  query.Prepare();
  std::vector<std::string> ran;
  query.BeforeExecute = [&](TKESTROQuery& q) { ran.push_back(q.CurrentStatementText().substr(0, 34)); };
  query.ExecSQL();
  query.ExecSQL();
  EXPECT_EQ(Xs(), (std::vector<int>{2, 20, 0}));
  ASSERT_EQ(ran.size(), 4u);
  EXPECT_EQ(ran[0], ran[2]);
  EXPECT_EQ(ran[1], ran[3]);
  EXPECT_TRUE(query.Prepared());

  // A single statement stays prepared between runs.
  TKESTROQuery& single = Query("UPDATE A SET X = X + 100 WHERE K = 3");
  single.Prepare();
  TQueryStatement* statement = single.Statement();
  single.ExecSQL();
  single.ExecSQL();
  EXPECT_EQ(single.Statement(), statement);
  EXPECT_EQ(Xs(), (std::vector<int>{2, 20, 200}));
}

TEST_F(KESTROQueryTest, ErrorsNameTheirPlaceInTheWholeText) {
  const struct {
    const char* Text;
    std::uint32_t Line, Column;
  } cases[] = {
      {"SELECT * FROM A;\r\nSELECT * FROM B;\r\nSELECT * FROM A WHERE ^", 3, 23},
      {"SELECT * FROM A;\r\nSELECT * FROM B; SELECT * FROM A WHERE ^", 2, 40},
      {"SELECT * FROM A; /* a\r\nb */ SELECT * FROM B;   SELECT ^ FROM A", 2, 32},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    TKESTROQuery& query = Query(c.Text);
    std::uint32_t line = 0, column = 0;
    try {
      query.ExecSQL();
    } catch (const EKESTROEngineError& e) {
      line = e.Context().Line;
      column = e.Context().Column;
    }
    EXPECT_EQ(line, c.Line);
    EXPECT_EQ(column, c.Column);
    // The split went back to the first statement for the next run.
    EXPECT_EQ(query.SplitState().StatementLine, 1);
    EXPECT_EQ(query.CurrentStatementText().substr(0, 15), "SELECT * FROM A");
  }
}

TEST_F(KESTROQueryTest, OnQueryErrorContinuesRetriesOrAborts) {
  // aaContinue: the others run; only they count.
  TKESTROQuery& query = Query("UPDATE A SET X = 5; UPDATE Missing SET X = 1; UPDATE B SET Y = 7");
  std::vector<std::string> errors;
  query.OnQueryError = [&](TKESTROQuery&, const Exception& e, TAbortAction& action) {
    errors.push_back(e.Message());
    action = aaContinue;
  };
  query.ExecSQL();
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_EQ(query.RowsAffected(), 5);
  EXPECT_EQ(Xs(), (std::vector<int>{5, 5, 5}));

  // aaRetry: the same statement runs again once its cause is mended.
  TKESTROQuery& retry = Query("UPDATE A SET X = 6; INSERT INTO C VALUES (1); UPDATE A SET X = 7 WHERE K = 1");
  int calls = 0;
  retry.OnQueryError = [&](TKESTROQuery&, const Exception&, TAbortAction& action) {
    ++calls;
    Run("CREATE TABLE C (K INTEGER)");
    action = aaRetry;
  };
  retry.ExecSQL();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(retry.RowsAffected(), 3 + 1 + 1);
  EXPECT_EQ(Xs(), (std::vector<int>{7, 6, 6}));
}

// aaAbort (or no handler) after the script's START TRANSACTION rolls the
// script's work back: the files are as before, byte for byte.
TEST_F(KESTROQueryTest, AnAbortedScriptTransactionLeavesTheFilesAsTheyWere) {
  const auto before = Files();
  const std::string script =
      "START TRANSACTION; UPDATE A SET X = 9; INSERT INTO B VALUES (3, 30); UPDATE Missing SET X = 1; COMMIT";
  for (const bool handler : {true, false}) {
    SCOPED_TRACE(handler ? "aaAbort" : "no handler");
    TKESTROQuery& query = Query(script);
    int after = 0;
    query.AfterExecute = [&](TKESTROQuery&) { ++after; };
    if (handler)
      query.OnQueryError = [](TKESTROQuery&, const Exception&, TAbortAction& action) { action = aaAbort; };
    const std::string error = ErrorOf([&] { query.ExecSQL(); });
    if (handler)
      EXPECT_EQ(error, "(abort)");
    else
      EXPECT_NE(error.find("Missing"), std::string::npos) << error;
    EXPECT_EQ(after, 3) << "nothing after the failing statement";
    EXPECT_FALSE(database->InTransaction());
    EXPECT_EQ(Files(), before);
    delete &query;
  }

  // A read failing at the file layer inside the script's transaction.
  TFaultFileLayer faults;
  TScopedOSFileLayer installed(faults);
  TKESTROQuery& query = Query("START TRANSACTION; UPDATE A SET X = 9; SELECT * FROM B; COMMIT");
  query.BeforeExecute = [&](TKESTROQuery& q) {
    if (q.CurrentStatementText().rfind("SELECT", 0) == 0)
      faults.FailCall(OS_CALL_READ, 1, EIO, true);
  };
  std::string failure;
  query.OnQueryError = [&](TKESTROQuery&, const Exception& e, TAbortAction& action) {
    failure = e.Message();
    faults.ClearFailures();
    action = aaAbort;
  };
  EXPECT_EQ(ErrorOf([&] { query.ExecSQL(); }), "(abort)");
  EXPECT_FALSE(failure.empty());
  EXPECT_FALSE(database->InTransaction());
  EXPECT_EQ(Files(), before);
}

// START TRANSACTION failing because the program's own transaction runs is
// no transaction of the script: the query leaves the program's alone.
TEST_F(KESTROQueryTest, TheProgramsOwnTransactionIsNotTheScripts) {
  database->StartTransaction();
  Run("UPDATE A SET X = 3");
  TKESTROQuery& query = Query("START TRANSACTION; UPDATE A SET X = 4");
  EXPECT_NE(ErrorOf([&] { query.ExecSQL(); }).find("Transaction already in progress"), std::string::npos);
  ASSERT_TRUE(database->InTransaction());
  EXPECT_EQ(Xs(), (std::vector<int>{3, 3, 3}));
  query.OnQueryError = [](TKESTROQuery&, const Exception&, TAbortAction& action) { action = aaAbort; };
  EXPECT_EQ(ErrorOf([&] { query.ExecSQL(); }), "(abort)");
  ASSERT_TRUE(database->InTransaction());
  database->Rollback();
  EXPECT_EQ(Xs(), (std::vector<int>{0, 0, 0}));
}

// Abort from OnQueryProgress: the statement's partial result opens nothing,
// no later statement runs, the script's transaction is rolled back, and
// the run ends silently.
TEST_F(KESTROQueryTest, AnAbortFromQueryProgressRunsAndOpensNothingMore) {
  Run("CREATE TABLE Big (K INTEGER)");
  for (int i = 0; i < 40; ++i)
    Run("INSERT INTO Big VALUES (" + std::to_string(i) + ")");
  const auto before = Files();
  for (const bool open : {false, true}) {
    SCOPED_TRACE(open ? "Open" : "ExecSQL");
    TKESTROQuery& query = Query("START TRANSACTION; UPDATE A SET X = 8; SELECT * FROM Big; UPDATE B SET Y = 0; COMMIT");
    std::vector<std::string> ran;
    query.BeforeExecute = [&](TKESTROQuery& q) { ran.push_back(q.CurrentStatementText().substr(0, 6)); };
    query.OnQueryProgress = [](TKESTROQuery& q, std::uint16_t, bool& abort) {
      abort = q.CurrentStatementText().rfind("SELECT", 0) == 0;
    };
    int errors = 0;
    query.OnQueryError = [&](TKESTROQuery&, const Exception&, TAbortAction&) { ++errors; };
    EXPECT_EQ(ErrorOf([&] { open ? query.Open() : query.ExecSQL(); }), "(abort)");
    EXPECT_FALSE(query.Active());
    EXPECT_EQ(ran, (std::vector<std::string>{"START ", "UPDATE", "SELECT"}));
    EXPECT_EQ(errors, 0);
    EXPECT_FALSE(database->InTransaction());
    EXPECT_EQ(Files(), before);
    delete &query;
  }
}

TEST_F(KESTROQueryTest, ParametersReachTheStatementByName) {
  TKESTROQuery& query = Query("UPDATE A SET X = :V WHERE K = :K OR K = :\"K\"");
  ASSERT_EQ(query.Params().Count(), 3);
  int asked = 0;
  query.OnGetParams = [&](TKESTROQuery& q) {
    ++asked;
    q.Params().ParamByName("V").SetAsInteger(42);
    q.Params().ParamByName("K").SetAsInteger(2);
  };
  query.ExecSQL();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(query.RowsAffected(), 1);
  EXPECT_EQ(Xs(), (std::vector<int>{0, 42, 0}));

  // A new text keeps the values of the names it still has.
  query.SetSQLText("SELECT * FROM A WHERE K = :k");
  ASSERT_EQ(query.Params().Count(), 1);
  EXPECT_EQ(query.Params()[0].AsInteger(), 2);

  // The database component runs a text with a copy of the values.
  TKESTROParams values;
  values.Add("V").SetAsInteger(11);
  EXPECT_EQ(database->Execute("UPDATE A SET X = :V WHERE K < 3", &values), 2);
  EXPECT_EQ(database->Execute("UPDATE B SET Y = 1; UPDATE A SET X = 1"), 5);
  EXPECT_EQ(database->Execute("DELETE FROM B WHERE K = 1", nullptr, &query), 1);
  EXPECT_FALSE(query.Active());
  EXPECT_EQ(Xs(), (std::vector<int>{1, 1, 1}));

  TKESTROQuery& empty = Query();
  EXPECT_EQ(ErrorOf([&] { empty.ExecSQL(); }), "No SQL statement available");
  EXPECT_EQ(ErrorOf([&] { empty.Prepare(); }), "No SQL statement available");
  EXPECT_EQ(empty.DBFlags(), 0) << "a failed Prepare holds no database";
}

TEST_F(KESTROQueryTest, ADetailQueryFollowsItsMaster) {
  auto* master = new TKESTROTable(form.get());
  master->SetDatabaseName("Acme");
  master->SetTableName("B");
  master->Open();
  TDataSource source(master);
  TKESTROQuery& detail = Query("SELECT K, X FROM A WHERE K = :K");
  detail.SetDataSource(&source);
  detail.Open();
  EXPECT_EQ(Column(detail, "K"), (std::vector<int>{1}));
  master->Next();
  EXPECT_EQ(Column(detail, "K"), (std::vector<int>{2}));

  std::vector<TField*> masterFields, detailFields;
  detail.GetDetailLinkFields(masterFields, detailFields);
  ASSERT_EQ(masterFields.size(), 1u);
  EXPECT_EQ(masterFields[0], master->FieldByName("K"));
  ASSERT_EQ(detailFields.size(), 1u);
  EXPECT_EQ(detailFields[0], detail.FieldByName("K"));

  TDataSource own(&detail);
  EXPECT_EQ(ErrorOf([&] { detail.SetDataSource(&own); }), "Circular data links are not allowed");
  detail.Close();
}

// Each kind of statement reaches the events of its kind, and only those.
TEST_F(KESTROQueryTest, TableStatementsRaiseTheEventsOfTheirKind) {
  TKESTROQuery& query = Query();
  std::vector<std::string> events;
  auto progress = [&](const char* name) {
    return [&events, name](TDataSet&, std::uint16_t) {
      if (events.empty() || events.back() != name)
        events.push_back(name);
    };
  };
  query.OnIndexProgress = progress("index");
  query.OnOptimizeProgress = progress("optimize");
  query.OnAlterProgress = progress("alter");
  query.OnVerifyLog = [&](TDataSet&, const std::string&) {
    if (events.empty() || events.back() != "verify")
      events.push_back("verify");
  };
  query.OnQueryProgress = [&](TKESTROQuery&, std::uint16_t, bool&) {
    if (events.empty() || events.back() != "rows")
      events.push_back("rows");
  };
  const struct {
    const char* Text;
    const char* Event;
  } cases[] = {
      {"CREATE INDEX ByX ON A (X)", "index"},
      {"OPTIMIZE TABLE A", "optimize"},
      {"ALTER TABLE A ADD COLUMN Z INTEGER", "alter"},
      {"VERIFY TABLE A", "verify"},
      {"UPDATE A SET X = 2", "rows"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    events.clear();
    query.SetSQLText(c.Text);
    query.ExecSQL();
    EXPECT_EQ(events, (std::vector<std::string>{c.Event}));
  }
}

TEST_F(KESTROQueryTest, ResultsKeepTheQuerysOptions) {
  // The row limit and the plan reach the statement.
  TKESTROQuery& query = Query("SELECT K, X FROM A ORDER BY K");
  query.SetMaxRowCount(2);
  query.PlanRequested = true;
  query.Open();
  EXPECT_EQ(Column(query, "K"), (std::vector<int>{1, 2}));
  EXPECT_FALSE(query.PlanText().empty());
  query.Close();

  // A filter on a prepared query's result goes with each closing.
  query.Prepare();
  query.SetFilter("K > 1");
  query.SetFiltered(true);
  for (int round = 0; round < 2; ++round) {
    query.Open();
    EXPECT_EQ(Column(query, "K"), (std::vector<int>{2})) << round;
    query.Close();
  }
  query.SetFiltered(false);
  query.Open();
  EXPECT_EQ(Column(query, "K"), (std::vector<int>{1, 2}));
  query.Close();

  // A live result edits its table.
  TKESTROQuery& live = Query("SELECT * FROM A WHERE K >= 2");
  live.SetRequestLive(true);
  live.Open();
  EXPECT_FALSE(live.ReadOnly());
  live.Edit();
  live.FieldByName("X")->SetAsInteger(55);
  live.Post();
  live.Close();
  EXPECT_EQ(Xs(), (std::vector<int>{0, 55, 0}));

  // Without ParamCheck the markers still become "?" and Params stays.
  TKESTROQuery& fixed = Query();
  fixed.SetParamCheck(false);
  fixed.Params().Add("Mine").SetAsInteger(3);
  fixed.SetSQLText("SELECT * FROM A WHERE K = :K");
  EXPECT_EQ(fixed.CurrentStatementText(), "SELECT * FROM A WHERE K = ?\r\n");
  ASSERT_EQ(fixed.Params().Count(), 1);
  EXPECT_EQ(fixed.Params().Item(0).Name(), "Mine");
  fixed.Open();
  EXPECT_EQ(Column(fixed, "K"), (std::vector<int>{3}));
}

// Closing the database closes a prepared query and lets go of its statement
// before the directory goes (the sanitizers see a statement freed twice).
TEST_F(KESTROQueryTest, ClosingTheDatabaseUnpreparesItsQueries) {
  TKESTROQuery& query = Query("SELECT * FROM A");
  query.Prepare();
  query.Open();
  database->Close();
  EXPECT_FALSE(query.Active());
  EXPECT_FALSE(query.Prepared());
  EXPECT_EQ(query.DBFlags(), 0);
  query.Open();
  EXPECT_EQ(Column(query, "K"), (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace kestro

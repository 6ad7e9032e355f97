// TQueryStatement: one SQL statement of a database directory, the query
// component's way into the SQL engine. It registers with its directory, owns
// the expression parser and verifier that read it, the query tree and the
// list of its ? parameters. This is the local statement up to parsing;
// preparation, binding and execution build on it. One thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/library/expression/ExpToken.h"
#include "engine/library/system/SafeObject.h"

namespace kestro {

class TDataCursor;
class TDataDirectory;
class TDataQuery;
class TDataSession;
class TExpressionParser;
class TRemoteHandler;
class TExpressionVerifier;
struct TFieldDefinition;

// The parameter values of a run: Count definitions (their first Count are
// used) describing one buffer of values, each at its definition's offset as
// a null byte (1 = a value) and the value; a BLOB's value is its 32-bit
// length and a pointer to its bytes.
struct TExecuteParams {
  std::uint16_t Count = 0;
  const TFieldDefinition* const* Definitions = nullptr;
  const std::uint8_t* Values = nullptr;
};

class TQueryStatement : public TSafeObject {
public:
  // A statement of Directory, registered in its statement list. The
  // directory frees a statement still registered when it ends.
  explicit TQueryStatement(TDataDirectory& directory);
  // Unregisters first, then frees the query tree, the parameter list, the
  // parser, the verifier and the plan. Never raises.
  ~TQueryStatement() override;

  TDataDirectory& Directory() const { return directory_; }
  TDataSession& GetSession() const;
  std::string GetDatabaseName() const;
  std::uint16_t GetProgressStep() const;

  // Set by the owner before Prepare.
  bool RequestLive = false;
  // The callbacks the queries relay the engine's table operations and row
  // progress to (each may be empty): percent done (false aborts), a step
  // with its percent, a log line, and the data-lost question.
  std::function<bool(std::int32_t percentDone)> OnProgress;
  std::function<bool(const std::string& step, std::int32_t percentDone)> OnStepProgress;
  std::function<void(const std::string& message)> OnLog;
  std::function<void(std::int32_t cause, const std::string& name, bool& stopAsking, bool& continueOn)> OnDataLost;
  bool GeneratePlan = false;

  std::int32_t GetMaxRowCount() const { return maxRowCount_; }
  // Stores a changed limit and copies it into the root query when there is one.
  void SetMaxRowCount(std::int32_t count);

  // Raises engine error 11950 (KESTRO_SQLEXEC) with Message as its text and
  // the directory's database name. Every execution error goes through it.
  [[noreturn]] void RaiseExecutionError(std::string_view message) const;

  // Parses Text (one statement) into a new query tree: StartLine and
  // StartColumn are the text's position in the owner's whole text, so error
  // positions refer to it. Raises 11949 (KESTRO_SQLPARSE) with line and
  // column for every parse error; the parameter list is then empty.
  void Parse(std::string_view text, std::int32_t startLine = 1, std::int32_t startColumn = 1);
  // Parse, then the query tree prepared (TDataQuery::Prepare) and the
  // results below copied from it. Raises what parsing and preparation raise.
  void Prepare(std::string_view text, std::int32_t startLine = 1, std::int32_t startColumn = 1);

  // After Parse (the kind) and Prepare (the rest).
  std::uint8_t StatementKind = 0;
  bool LiveResult = false;
  bool BorrowedResult = false;
  bool SelectAll = false;
  std::int32_t ParamCount = 0;
  // INSERT, UPDATE, DELETE: the first source table; kinds 5 to 17: the
  // target cursor's table; else empty.
  std::string TableName;
  TDataQuery* Query() const { return query_.get(); }
  // The ? parameter nodes in the order of the text, sub-selects included.
  // The nodes belong to the query tree.
  const std::vector<TExpToken*>& Params() const { return params_; }
  std::vector<std::string>& PlanText() { return planText_; }

  // Runs the prepared statement: the parameters bound (none when their
  // count is 0), the query tree executed, the time and rows copied. Result
  // gets the result cursor of a SELECT and null for every other kind; Plan
  // the plan text when GeneratePlan is set, else the empty text. Raises what
  // the execution raises (11950 for SQL execution errors).
  void Execute(TDataCursor*& result, const TExecuteParams& params, bool generatePlan, std::string& plan);
  // Runs the prepared statement as Execute does, reading a SELECT's rows
  // forward once: each goes to OnRow in order, a record buffer of
  // GetResultCursor's layout that lives for the call (the cursor's field
  // definitions read its values); false from OnRow ends the run. Rows made
  // in their final order (no sort, grouping, DISTINCT, set operation, INTO,
  // BLOB column or TOP without an index's order) go straight from the
  // tables read to OnRow, leaving the result table empty; without ORDER BY
  // they come in the order they were found; OnRow then runs while the
  // statement reads its tables (their read locks held), and changing those
  // tables from it changes what the run reads next. Other SELECTs fill the
  // result table, read after. Returns the rows read; RowsAffected as
  // Execute sets it. Every other kind runs as Execute; OnRow is not called.
  std::int64_t ExecuteRows(const TExecuteParams& params, const std::function<bool(const std::uint8_t* row)>& onRow);
  // Copies the values into the parameter nodes, for each index below both
  // Count and the number of nodes; later nodes keep their values.
  void BindParams(std::uint16_t count, const TFieldDefinition* const* definitions, const std::uint8_t* values);
  // The root query's result cursor; null without a query. Remote: the
  // result cursor of the prepared SELECT (RemoteResultCursor).
  TDataCursor* GetResultCursor() const;
  double ExecutionTime = 0;
  std::int32_t RowsAffected = 0;
  // False when the last run was stopped by the progress callback.
  bool LastRunCompleted = true;

  TExpressionParser& Parser() { return *parser_; }
  TExpressionVerifier& Verifier() { return *verifier_; }

  // Offset in the text of the parser's saved statement start; the queries
  // keep it in step with the parser as they begin.
  std::size_t ParserStatementStart = 0;

  // Appends a parameter node of the parser (the SQL services call it).
  void AppendParameter(TExpToken* node) { params_.push_back(node); }

  // --- Remote sessions (QueryStatementRemote.cpp) -----------------------------
  // Create, Prepare, Execute and the destructor forward each step to the
  // server, which keeps the statement under RemoteHandle; the callbacks
  // above answer its progress, step, log and data-lost callbacks.

  bool IsRemote() const;
  // The statement's handle on the server; 0 locally.
  std::int32_t RemoteHandle = 0;
  // A prepared remote SELECT's result: the database it lies in ("Remote_Query"
  // for a copied result), that directory of the session, and the client's
  // cursor over the server's result, which the statement owns. They live
  // until the next Prepare or the statement's end.
  std::string RemoteResultDatabase;
  TDataDirectory* RemoteResultDirectory = nullptr;
  TDataCursor* RemoteResultCursor = nullptr;

private:
  void RemoteCreate();
  // Never raises: the server frees its statements with the session.
  void RemoteFree() noexcept;
  void RemotePrepare(std::string_view text, std::int32_t startLine, std::int32_t startColumn);
  void RemoteExecute(TDataCursor*& result, const TExecuteParams& params, bool generatePlan, std::string& plan);
  // Sends the request built and reads up to its reply under the session's
  // lock, answering the server's callbacks; raises the reply's error.
  void RemoteSendAndReceive(TRemoteHandler& remote);
  void AnswerRemoteCallback(TRemoteHandler& remote, std::uint16_t kind);
  // Reads the result part of a SELECT's prepare reply and opens the result
  // cursor over it (the previous result closed first).
  void OpenRemoteResult(TRemoteHandler& remote);
  // Frees the result cursor and gives its directory back. Never raises.
  void CloseRemoteResult() noexcept;
  // The result directory was made for the result, not found open.
  bool remoteResultOwnsDirectory_ = false;
  // Brings the client's directory to the transaction state a transaction
  // statement left on the server; sends nothing.
  void MirrorTransaction(TRemoteHandler& remote);
  // The prepared remote SELECT has an INTO clause (it creates a table).
  bool remoteSelectInto_ = false;
  // The client answered a progress question with stop during this run.
  bool remoteAborted_ = false;

  TDataDirectory& directory_;
  std::int32_t maxRowCount_ = -1;
  std::unique_ptr<TDataQuery> query_;
  std::vector<TExpToken*> params_;
  std::unique_ptr<TExpressionParser> parser_;
  std::unique_ptr<TExpressionVerifier> verifier_;
  std::vector<std::string> planText_;
};

}  // namespace kestro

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

class TDataDirectory;
class TDataQuery;
class TDataSession;
class TExpressionParser;
class TExpressionVerifier;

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

  TExpressionParser& Parser() { return *parser_; }
  TExpressionVerifier& Verifier() { return *verifier_; }

  // Offset in the text of the parser's saved statement start; the queries
  // keep it in step with the parser as they begin.
  std::size_t ParserStatementStart = 0;

  // Appends a parameter node of the parser (the SQL services call it).
  void AppendParameter(TExpToken* node) { params_.push_back(node); }

private:
  TDataDirectory& directory_;
  std::int32_t maxRowCount_ = -1;
  std::unique_ptr<TDataQuery> query_;
  std::vector<TExpToken*> params_;
  std::unique_ptr<TExpressionParser> parser_;
  std::unique_ptr<TExpressionVerifier> verifier_;
  std::vector<std::string> planText_;
};

}  // namespace kestro

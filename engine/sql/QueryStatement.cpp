// The statement object: registration with its directory, the parser and
// verifier set up for SQL, and the local preparation up to the parsed tree.
#include "engine/sql/QueryStatement.h"

#include "engine/core/cursor/DataCursor.h"
#include "engine/core/engine/DataEngine.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/sessions/DataSession.h"
#include "engine/core/tables/DataDirectory.h"
#include "engine/library/expression/ExpressionParser.h"
#include "engine/library/expression/ExpressionVerifier.h"
#include "engine/sql/DataQuery.h"
#include "engine/sql/SqlServices.h"

namespace kestro {

namespace {

// Carries one SQL statement from text to a prepared query tree. Prepare sends a remote statement
// to the server; locally it parses into a new tree, has the tree prepare itself and copies the
// results into its own fields. Parser, verifier and tree are set up together, and the parameter
// list points at nodes the tree owns, so list and tree have to be replaced together.
constexpr std::string_view kStatementContext = "SQL statement";

}  // namespace

TQueryStatement::TQueryStatement(TDataDirectory& directory) : directory_(directory) {
  query_ = std::make_unique<TDataQuery>(this);
  parser_ = std::make_unique<TExpressionParser>(this);
  verifier_ = std::make_unique<TExpressionVerifier>(this);
  parser_->Services = &SqlExpressionServices();
  verifier_->Services = &SqlExpressionServices();
  InstallSqlSubQueryFilter();
  directory_.AddStatement(this);
  if (IsRemote()) {
    // A constructor that throws gets no destructor call, so the registration is undone here;
    // otherwise the directory would keep a pointer to a dead statement.
    try {
      RemoteCreate();
    } catch (...) {
      directory_.RemoveStatement(this);
      throw;
    }
  }
}

TQueryStatement::~TQueryStatement() {
  directory_.RemoveStatement(this);
  RemoteFree();
  CloseRemoteResult();
  // The parameter pointers dangle from here until the next line clears them, so nothing in between
  // may read them.
  query_.reset();
  params_.clear();
  parser_.reset();
  verifier_.reset();
  planText_.clear();
}

TDataSession& TQueryStatement::GetSession() const { return directory_.GetSession(); }

std::string TQueryStatement::GetDatabaseName() const { return directory_.GetDatabaseName(); }

std::uint16_t TQueryStatement::GetProgressStep() const { return directory_.GetProgressStep(); }

void TQueryStatement::RaiseExecutionError(std::string_view message) const {
  TEngineErrorContext context;
  context.DatabaseName = GetDatabaseName();
  context.Message = std::string(message);
  directory_.Engine().RaiseError(KESTRO_SQLEXEC, context);
}

void TQueryStatement::SetMaxRowCount(std::int32_t count) {
  if (count == maxRowCount_)
    return;
  // Kept here as well as in the query because Parse makes a new tree and gives it this value.
  maxRowCount_ = count;
  if (query_)
    query_->MaxRowCount = count;
}

void TQueryStatement::Prepare(std::string_view text, std::int32_t startLine, std::int32_t startColumn) {
  if (IsRemote()) {
    RemotePrepare(text, startLine, startColumn);
    return;
  }
  // Reset before parsing, so a failed Prepare does not leave the results of the one before.
  LiveResult = BorrowedResult = SelectAll = false;
  ParamCount = 0;
  TableName.clear();
  Parse(text, startLine, startColumn);
  query_->Prepare();
  LiveResult = query_->LiveResult;
  BorrowedResult = query_->BorrowedResult;
  SelectAll = query_->SelectAll;
  ParamCount = static_cast<std::int32_t>(params_.size());
  // An INSERT, UPDATE or DELETE without a driver table leaves TableName empty.
  if (StatementKind == skInsert || StatementKind == skUpdate || StatementKind == skDelete) {
    if (TSourceTable* first = query_->DriverTable())
      TableName = first->TableName;
  } else if (StatementKind >= skCreateTable && StatementKind <= skDropIndex && query_->TargetCursor) {
    TableName = query_->TargetCursor->GetTableName();
  }
}

void TQueryStatement::Parse(std::string_view text, std::int32_t startLine, std::int32_t startColumn) {
  // A statement is prepared once; a repeated call (also after a failed one)
  // starts from a fresh tree.
  params_.clear();
  // Frees the previous tree, so the parser's CurrentQuery must be pointed at the new one before
  // any token is read.
  query_ = std::make_unique<TDataQuery>(this);
  query_->MaxRowCount = maxRowCount_;
  // Stays 0 if the parse fails.
  StatementKind = 0;

  parser_->ErrorCode = KESTRO_SQLPARSE;
  parser_->DatabaseName = GetDatabaseName();
  parser_->TableName.clear();
  parser_->Context = kStatementContext;
  parser_->CurrentQuery = query_.get();

  verifier_->ErrorCode = KESTRO_SQLPARSE;
  verifier_->DatabaseName = parser_->DatabaseName;
  verifier_->TableName.clear();
  verifier_->Context = kStatementContext;

  params_.clear();
  try {
    parser_->SetText(text, startLine, startColumn);
    parser_->NextToken();
    query_->Parse(nullptr);
  } catch (...) {
    // The parameter nodes went with the partly built tree's failed branches.
    params_.clear();
    throw;
  }

  StatementKind = query_->StatementKind;
  if (StatementKind == skSelect) {
    query_->RequestLive = RequestLive;
    query_->MaxRowCount = maxRowCount_;
  } else {
    // The row limit and the caller's live request apply to SELECT only: after SetMaxRowCount(100)
    // an UPDATE still runs with -1, the default.
    query_->RequestLive = true;
    query_->MaxRowCount = -1;
  }
}

}  // namespace kestro

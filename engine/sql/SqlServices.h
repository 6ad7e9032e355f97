// The expression library's calls into the SQL engine: IN sub-selects are
// made and parsed as queries of the statement, ? parameters reach the
// statement's parameter list, and LASTAUTOINC / IDENT_CURRENT get function
// tables of the query being verified. Everything else is the engine's.
#pragma once

#include <string>
#include <string_view>

#include "engine/core/engine/EngineServices.h"

namespace kestro {

// Stateless; safe for every thread. A statement hands the one instance
// (SqlExpressionServices) to its parser and verifier.
class TSqlExpressionServices : public TEngineExpressionServices {
public:
  // A query of the statement Owner with kind SELECT and role IN sub-select,
  // owned by Parent's sub-queries; null when Owner is no statement or there
  // is no Parent.
  TDataQuery* CreateSubQuery(TSafeObject* owner, TDataQuery* parent) override;
  // TDataQuery::Parse with Parent; false for a null query.
  bool ParseSubQuery(TDataQuery* subQuery, TDataQuery* parent, TExpressionParser& parser) override;
  std::string GetQueryText(TDataQuery* query) override;
  // A function table of the query ResolverData, named TableName; null when
  // ResolverData is not a query.
  void* CreateSourceTable(void* resolverData, std::string_view tableName) override;
  // Appends to the statement's parameter list when Owner is a statement.
  void AppendParameter(TSafeObject* owner, TExpToken* parameter) override;
  // TDataQuery::FilterSubQueryResult of the sub-query; 0 without one.
  std::int64_t FilterSubQueryResult(TDataQuery* subQuery, TExpToken& inNode) override;
  // For a SQL source table (TSourceTable): what its cursor answers (its
  // table name without a cursor; FALSE, 0 and 0 for the others then); the
  // engine's services for a cursor source. The cursor's errors pass on.
  bool TextSearch(void* source, std::int16_t fieldNumber, std::string_view columnName, std::string_view columnText,
                  std::string_view searchText) override;
  std::int32_t TextOccurs(void* source, std::int16_t fieldNumber, std::string_view columnName,
                          std::string_view columnText, std::string_view searchText) override;
  std::int32_t LastAutoInc(void* source) override;
  std::string SourceTableName(void* source) override;
};

TSqlExpressionServices& SqlExpressionServices();

// Lets the engine's services answer IN sub-selects and the cursor calls of
// source tables through the SQL engine (the evaluator asks the process's
// services). Idempotent; every statement calls it when it is made.
void InstallSqlSubQueryFilter();

}  // namespace kestro

// The SQL engine's side of the expression library's services.
#include "engine/sql/SqlServices.h"

#include "engine/library/expression/ExpressionParser.h"
#include "engine/sql/DataQuery.h"
#include "engine/sql/QueryStatement.h"

namespace kestro {

TDataQuery* TSqlExpressionServices::CreateSubQuery(TSafeObject* owner, TDataQuery* parent) {
  auto* statement = dynamic_cast<TQueryStatement*>(owner);
  if (!statement || !parent)
    return nullptr;
  auto query = std::make_unique<TDataQuery>(statement);
  query->StatementKind = skSelect;
  query->Role = kRoleInSubSelect;
  TDataQuery* result = query.get();
  parent->AddSubQuery(query.release());
  return result;
}

bool TSqlExpressionServices::ParseSubQuery(TDataQuery* subQuery, TDataQuery* parent, TExpressionParser& parser) {
  (void)parser;  // the statement's own parser, which Parse reaches through the statement
  if (!subQuery)
    return false;
  subQuery->Parse(parent);
  return true;
}

std::string TSqlExpressionServices::GetQueryText(TDataQuery* query) {
  return query ? query->StatementText : std::string();
}

void* TSqlExpressionServices::CreateSourceTable(void* resolverData, std::string_view tableName) {
  if (!TDataQuery::IsQuery(resolverData))
    return nullptr;
  auto* query = static_cast<TDataQuery*>(resolverData);
  auto table = std::make_unique<TSourceTable>(query);
  table->SetTableName(tableName);
  TSourceTable* result = table.get();
  query->FunctionTables.push_back(std::move(table));
  return result;
}

void TSqlExpressionServices::AppendParameter(TSafeObject* owner, TExpToken* parameter) {
  if (auto* statement = dynamic_cast<TQueryStatement*>(owner))
    statement->AppendParameter(parameter);
}

std::int64_t TSqlExpressionServices::FilterSubQueryResult(TDataQuery* subQuery, TExpToken& inNode) {
  return subQuery ? subQuery->FilterSubQueryResult(inNode) : 0;
}

namespace {

std::int64_t FilterSqlSubQuery(TDataQuery* subQuery, TExpToken& inNode) {
  return subQuery && TDataQuery::IsQuery(subQuery) ? subQuery->FilterSubQueryResult(inNode) : 0;
}

}  // namespace

void InstallSqlSubQueryFilter() { SetSubQueryFilterHook(&FilterSqlSubQuery); }

TSqlExpressionServices& SqlExpressionServices() {
  static TSqlExpressionServices services;
  return services;
}

}  // namespace kestro

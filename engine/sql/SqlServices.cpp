// The SQL engine's side of the expression library's services.
#include "engine/sql/SqlServices.h"

#include "engine/core/cursor/DataCursor.h"
#include "engine/library/expression/ExpressionParser.h"
#include "engine/sql/DataQuery.h"
#include "engine/sql/QueryStatement.h"

namespace kestro {

// Needs both a query statement as owner and a parent query; dynamic_cast also turns a null owner
// into null, so either gap returns null before anything is built. The new query is handed to the
// parent still unparsed, and ParseSubQuery does the parsing as a separate step.
TDataQuery* TSqlExpressionServices::CreateSubQuery(TSafeObject* owner, TDataQuery* parent) {
  auto* statement = dynamic_cast<TQueryStatement*>(owner);
  if (!statement || !parent)
    return nullptr;
  auto query = std::make_unique<TDataQuery>(statement);
  query->StatementKind = skSelect;
  query->Role = kRoleInSubSelect;
  // Taken before release(), which leaves the unique_ptr empty; the caller gets a plain pointer
  // that it must not delete.
  TDataQuery* result = query.get();
  parent->AddSubQuery(query.release());
  return result;
}

// True means only that Parse was run on a non-null subquery; nothing that Parse finds is reflected
// in the result.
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
  // A void pointer carries no type, so this check has to come before the static_cast below.
  if (!TDataQuery::IsQuery(resolverData))
    return nullptr;
  auto* query = static_cast<TDataQuery*>(resolverData);
  auto table = std::make_unique<TSourceTable>(query);
  table->SetTableName(tableName);
  // Read while the unique_ptr still holds the table, since the move on the next line empties it.
  // The query's FunctionTables then owns the table, so the returned source lasts no longer than
  // that entry.
  void* result = table->AsSource();
  query->FunctionTables.push_back(std::move(table));
  return result;
}

// An owner that is null or not a query statement is ignored without any signal to the caller.
void TSqlExpressionServices::AppendParameter(TSafeObject* owner, TExpToken* parameter) {
  if (auto* statement = dynamic_cast<TQueryStatement*>(owner))
    statement->AppendParameter(parameter);
}

std::int64_t TSqlExpressionServices::FilterSubQueryResult(TDataQuery* subQuery, TExpToken& inNode) {
  return subQuery ? subQuery->FilterSubQueryResult(inNode) : 0;
}

namespace {

// The open cursor of a source-table Source, else null.
TDataCursor* SourceTableCursor(void* source) {
  TSourceTable* table = TSourceTable::FromSource(source);
  return table && table->Cursor && table->Cursor->IsOpen() ? table->Cursor.get() : nullptr;
}

}  // namespace

// Sources that are not source tables go to the base class. A source table without an open cursor
// yields false instead of falling back.
bool TSqlExpressionServices::TextSearch(void* source, std::int16_t fieldNumber, std::string_view columnName,
                                        std::string_view columnText, std::string_view searchText) {
  if (!TSourceTable::FromSource(source))
    return TEngineExpressionServices::TextSearch(source, fieldNumber, columnName, columnText, searchText);
  TDataCursor* cursor = SourceTableCursor(source);
  // The cursor takes the search text before the column text, the reverse of this method's own
  // order.
  return cursor && cursor->TextSearch(fieldNumber, std::string(columnName), searchText, columnText);
}

std::int32_t TSqlExpressionServices::TextOccurs(void* source, std::int16_t fieldNumber, std::string_view columnName,
                                                std::string_view columnText, std::string_view searchText) {
  if (!TSourceTable::FromSource(source))
    return TEngineExpressionServices::TextOccurs(source, fieldNumber, columnName, columnText, searchText);
  TDataCursor* cursor = SourceTableCursor(source);
  // Zero can mean no occurrences or no open cursor; callers can't tell these apart.
  return cursor ? cursor->TextOccurs(fieldNumber, std::string(columnName), searchText, columnText) : 0;
}

std::int32_t TSqlExpressionServices::LastAutoInc(void* source) {
  if (!TSourceTable::FromSource(source))
    return TEngineExpressionServices::LastAutoInc(source);
  TDataCursor* cursor = SourceTableCursor(source);
  return cursor ? cursor->GetLastAutoInc() : 0;
}

// Unlike its siblings, this still has an answer when the cursor is missing or closed: the name
// stored on the table.
std::string TSqlExpressionServices::SourceTableName(void* source) {
  TSourceTable* table = TSourceTable::FromSource(source);
  if (!table)
    return TEngineExpressionServices::SourceTableName(source);
  TDataCursor* cursor = SourceTableCursor(source);
  return cursor ? cursor->GetTableName() : table->TableName;
}

namespace {

std::int64_t FilterSqlSubQuery(TDataQuery* subQuery, TExpToken& inNode) {
  // The null test must stay first so that IsQuery is reached only with a real pointer.
  return subQuery && TDataQuery::IsQuery(subQuery) ? subQuery->FilterSubQueryResult(inNode) : 0;
}

}  // namespace

// Registers the filter as a free function and the services by address, which stays valid because
// the object is a function-local static.
void InstallSqlSubQueryFilter() {
  SetSubQueryFilterHook(&FilterSqlSubQuery);
  SetSourceTableServices(&SqlExpressionServices());
}

// Built on the first call, so use during another file's static initialization still finds a
// constructed object.
TSqlExpressionServices& SqlExpressionServices() {
  static TSqlExpressionServices services;
  return services;
}

}  // namespace kestro

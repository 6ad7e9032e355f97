// The engine object's service of the expression library.
#include "engine/core/engine/EngineServices.h"

#include <atomic>
#include <cstring>

#include "engine/core/cursor/DataCursor.h"
#include "engine/core/engine/DataEngine.h"
#include "engine/core/files/Definitions.h"

namespace kestro {

namespace {

// Null covers both an unrecognised source and one of another kind, and callers read it as "use the
// library's default". The cast trusts the kind tag alone, so an object tagged Cursor has to be a
// TDataCursor.
TDataCursor* CursorSource(void* source) {
  TExpressionSource* s = TExpressionSource::FromSource(source);
  if (!s || s->SourceKind != TExpressionSourceKind::Cursor)
    return nullptr;
  return static_cast<TDataCursor*>(s);
}

// Shared by all services objects and not owned: nothing here frees the pointer, so the registered
// object must outlive every call that may have loaded it.
std::atomic<TExpressionServices*> gSourceTableServices{nullptr};

// The SQL engine's services for a source-table source, else null.
TExpressionServices* SourceTableServices(void* source, const TExpressionServices* self) {
  TExpressionSource* s = TExpressionSource::FromSource(source);
  if (!s || s->SourceKind != TExpressionSourceKind::SourceTable)
    return nullptr;
  TExpressionServices* services = gSourceTableServices.load(std::memory_order_acquire);
  // The SQL engine's services derive from the class below, so the registered object can be the
  // caller itself. Forwarding to itself would call the same virtual method again without end; null
  // lets that caller go on to its cursor test and the library's default.
  return services == self ? nullptr : services;
}

}  // namespace

void SetSourceTableServices(TExpressionServices* services) {
  // The release store pairs with the acquire load in SourceTableServices, so a thread that sees
  // the pointer also sees the object as it was set up before registration.
  gSourceTableServices.store(services, std::memory_order_release);
}

void TEngineExpressionServices::RaiseError(const TEngineErrorInfo& info) {
  TDataEngine* engine = GetDataEngine();
  // Errors can be raised before an engine object exists or after it is gone; the library's own way
  // of raising then applies.
  if (!engine) {
    TExpressionServices::RaiseError(info);
    return;
  }
  // The engine takes the code apart from the names, so the info is copied field by field into a
  // context. A placeholder can only be filled from a field that is copied here.
  TEngineErrorContext names;
  names.RemoteHost = info.RemoteHost;
  names.UserName = info.UserName;
  names.DatabaseName = info.DatabaseName;
  names.TableName = info.TableName;
  names.FieldName = info.FieldName;
  names.IndexName = info.IndexName;
  names.Message = info.Message;
  names.ProcedureName = info.ProcedureName;
  names.EventName = info.EventName;
  names.Line = static_cast<uint32_t>(info.Line);
  names.Column = static_cast<uint32_t>(info.Column);
  engine->RaiseError(info.Code, names);
}

const TCustomFunctionDef* TEngineExpressionServices::FindFunction(std::string_view name) {
  TDataEngine* engine = GetDataEngine();
  // Null means either that no engine exists or that the engine found no such function; the caller
  // cannot tell the two apart.
  return engine ? engine->FindFunction(name) : nullptr;
}

bool TEngineExpressionServices::CallCustomFunction(std::string_view name, std::uint8_t resultType,
                                                   const std::uint8_t* paramBuffer,
                                                   const TCustomFunctionParamDef* params, std::uint16_t paramCount,
                                                   std::vector<std::uint8_t>& result) {
  // Cleared before the first return, so a call without an engine leaves no old bytes behind and
  // the test at the end sees only what this call produced.
  result.clear();
  TDataEngine* engine = GetDataEngine();
  if (!engine)
    return false;
  std::vector<TFieldDefinition> records(paramCount);
  // Zeroing gives the record fields that the loop does not set a defined value. With no parameters
  // the vector is empty and data() may be null, hence the test.
  if (paramCount)
    std::memset(static_cast<void*>(records.data()), 0, records.size() * sizeof(TFieldDefinition));
  for (std::uint16_t i = 0; i < paramCount; ++i) {
    TFieldDefinition& record = records[i];
    record.FieldNo = params[i].FieldNo;
    record.Name.Assign(params[i].Name);
    record.DataType = params[i].DataType;
    record.SubType = params[i].SubType;
    record.ValueSize = params[i].ValueSize;
    record.Scale = params[i].Scale;
    record.Offset = params[i].Offset;
  }
  // The records live only until this method returns, so the pointer passed here is valid for the
  // length of the call only.
  engine->CallCustomFunction(std::string(name), resultType, paramBuffer, records.data(), paramCount, result);
  // The size of the result is the only sign of success: a hook that leaves it empty counts as
  // having given no value.
  return !result.empty();
}

std::string TEngineExpressionServices::TableDataExtension() {
  TDataEngine* engine = GetDataEngine();
  return engine ? engine->Settings.TableDataExtension : TExpressionServices::TableDataExtension();
}

bool TEngineExpressionServices::TextSearch(void* source, std::int16_t fieldNumber, std::string_view columnName,
                                           std::string_view columnText, std::string_view searchText) {
  // The order of the tests is the same in the methods below: SQL source table first, then cursor,
  // then the library's default. A source has one kind, so at most one of the first two applies.
  if (TExpressionServices* sql = SourceTableServices(source, this))
    return sql->TextSearch(source, fieldNumber, columnName, columnText, searchText);
  TDataCursor* cursor = CursorSource(source);
  if (!cursor)
    return TExpressionServices::TextSearch(source, fieldNumber, columnName, columnText, searchText);
  // The cursor takes the search text before the column text, the reverse of this method's own
  // order.
  return cursor->TextSearch(fieldNumber, std::string(columnName), searchText, columnText);
}

std::int32_t TEngineExpressionServices::TextOccurs(void* source, std::int16_t fieldNumber,
                                                   std::string_view columnName, std::string_view columnText,
                                                   std::string_view searchText) {
  if (TExpressionServices* sql = SourceTableServices(source, this))
    return sql->TextOccurs(source, fieldNumber, columnName, columnText, searchText);
  TDataCursor* cursor = CursorSource(source);
  if (!cursor)
    return TExpressionServices::TextOccurs(source, fieldNumber, columnName, columnText, searchText);
  // Here too the search text goes before the column text.
  return cursor->TextOccurs(fieldNumber, std::string(columnName), searchText, columnText);
}

std::string TEngineExpressionServices::SourceTableName(void* source) {
  if (TExpressionServices* sql = SourceTableServices(source, this))
    return sql->SourceTableName(source);
  TDataCursor* cursor = CursorSource(source);
  return cursor ? cursor->GetTableName() : TExpressionServices::SourceTableName(source);
}

std::int32_t TEngineExpressionServices::LastAutoInc(void* source) {
  if (TExpressionServices* sql = SourceTableServices(source, this))
    return sql->LastAutoInc(source);
  // There is no cursor step here, so a cursor source gets the library's default like any other
  // source that is not a SQL source table.
  return TExpressionServices::LastAutoInc(source);
}

}  // namespace kestro

namespace kestro {

namespace {

std::atomic<TSubQueryFilterHook> gSubQueryFilterHook{nullptr};

}  // namespace

std::int64_t TEngineExpressionServices::FilterSubQueryResult(TDataQuery* subQuery, TExpToken& inNode) {
  // The hook is loaded once into a local, so the null test and the call use the same pointer even
  // if another thread replaces it in between.
  TSubQueryFilterHook hook = gSubQueryFilterHook.load(std::memory_order_acquire);
  return hook ? hook(subQuery, inNode) : 0;
}

void SetSubQueryFilterHook(TSubQueryFilterHook hook) { gSubQueryFilterHook.store(hook, std::memory_order_release); }

}  // namespace kestro

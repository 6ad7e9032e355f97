// The engine object's service of the expression library.
#include "engine/core/engine/EngineServices.h"

#include <atomic>

#include "engine/core/engine/DataEngine.h"

namespace kestro {

void TEngineExpressionServices::RaiseError(const TEngineErrorInfo& info) {
  TDataEngine* engine = GetDataEngine();
  if (!engine) {
    TExpressionServices::RaiseError(info);
    return;
  }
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
  return engine ? engine->FindFunction(name) : nullptr;
}

std::string TEngineExpressionServices::TableDataExtension() {
  TDataEngine* engine = GetDataEngine();
  return engine ? engine->Settings.TableDataExtension : TExpressionServices::TableDataExtension();
}

}  // namespace kestro

namespace kestro {

namespace {

std::atomic<TSubQueryFilterHook> gSubQueryFilterHook{nullptr};

}  // namespace

std::int64_t TEngineExpressionServices::FilterSubQueryResult(TDataQuery* subQuery, TExpToken& inNode) {
  TSubQueryFilterHook hook = gSubQueryFilterHook.load(std::memory_order_acquire);
  return hook ? hook(subQuery, inNode) : 0;
}

void SetSubQueryFilterHook(TSubQueryFilterHook hook) { gSubQueryFilterHook.store(hook, std::memory_order_release); }

}  // namespace kestro

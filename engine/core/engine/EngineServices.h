// The expression library's outward calls served by the process's engine
// object: its errors are raised as engine errors (EKESTROEngineError), its
// custom functions come from the engine's table and the data extension is
// the engine's setting. Without an engine object the library's defaults
// apply. The SQL engine derives from it to add sub-selects and parameters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/library/expression/ExpressionServices.h"

namespace kestro {

// Stateless; safe for every thread. Install one for the process with
// SetExpressionServices when the engine object is made.
class TEngineExpressionServices : public TExpressionServices {
public:
  // Raises the error through TDataEngine::RaiseError. Never returns.
  void RaiseError(const TEngineErrorInfo& info) override;
  // TDataEngine::FindFunction; the engine owns the definition.
  const TCustomFunctionDef* FindFunction(std::string_view name) override;
  std::string TableDataExtension() override;
  // Copies the call's parameter descriptions into zero-filled field
  // definition records and calls TDataEngine::CallCustomFunction; true when
  // the hook gave a value. Without an engine object: false. Errors of the
  // hook pass on.
  bool CallCustomFunction(std::string_view name, std::uint8_t resultType, const std::uint8_t* paramBuffer,
                          const TCustomFunctionParamDef* params, std::uint16_t paramCount,
                          std::vector<std::uint8_t>& result) override;
  // For a cursor source (TExpressionSourceKind::Cursor): the cursor's
  // TextSearch, TextOccurs and table name; a SQL source table goes to the
  // services the SQL engine registered (SetSourceTableServices); the
  // library's defaults for anything else. The cursor's errors pass on.
  bool TextSearch(void* source, std::int16_t fieldNumber, std::string_view columnName, std::string_view columnText,
                  std::string_view searchText) override;
  std::int32_t TextOccurs(void* source, std::int16_t fieldNumber, std::string_view columnName,
                          std::string_view columnText, std::string_view searchText) override;
  std::string SourceTableName(void* source) override;
  // A SQL source table's last auto-increment value through the registered
  // services; 0 for any other source.
  std::int32_t LastAutoInc(void* source) override;
  // The SQL engine's filter of an IN sub-select's result (the core cannot
  // name the SQL engine, so it registers itself); 0 until it has.
  std::int64_t FilterSubQueryResult(TDataQuery* subQuery, TExpToken& inNode) override;
};

// What answers FilterSubQueryResult for every engine services object; null
// restores the default. Thread-safe.
using TSubQueryFilterHook = std::int64_t (*)(TDataQuery* subQuery, TExpToken& inNode);
void SetSubQueryFilterHook(TSubQueryFilterHook hook);

// The services that answer the cursor calls for a SQL source table
// (TExpressionSourceKind::SourceTable); null restores the defaults. They must
// answer that kind themselves. Thread-safe.
void SetSourceTableServices(TExpressionServices* services);

}  // namespace kestro

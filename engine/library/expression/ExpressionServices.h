// The calls the engine library makes out of itself: raising a coded engine
// error, finding a custom function, sub-selects of the SQL engine and query
// parameters. The engine core and the SQL engine install their own services at
// start-up; until then the defaults below raise ELibraryEngineError, know no
// custom function and refuse sub-selects. Header-only, so every library layer
// (the import tokenizer of engine/library/text included) can raise through it
// without linking the expression library.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace kestro {

class TSafeObject;        // signature-checked engine object: a cursor or SQL statement
class TDataQuery;         // a parsed query of the SQL engine
class TExpToken;
class TExpressionParser;

// The context of one engine error, as the engine object keeps it while it raises.
// Strings are at most 255 bytes (the raiser cuts them).
struct TEngineErrorInfo {
  std::uint16_t Code = 0;
  std::string RemoteHost;
  std::string UserName;
  std::string DatabaseName;
  std::string TableName;
  std::string FieldName;
  std::string IndexName;
  std::string Message;
  std::string ProcedureName;
  std::string EventName;
  std::int32_t Line = 0;
  std::int32_t Column = 0;
};

// The engine error as the library raises it when no engine is installed.
// what() is "KESTRO Engine Error # <code> <message>".
class ELibraryEngineError : public std::runtime_error {
public:
  explicit ELibraryEngineError(TEngineErrorInfo info)
      : std::runtime_error("KESTRO Engine Error # " + std::to_string(info.Code) + " " + info.Message),
        info_(std::move(info)) {}

  std::uint16_t ErrorCode() const noexcept { return info_.Code; }
  const TEngineErrorInfo& Info() const noexcept { return info_; }

private:
  TEngineErrorInfo info_;
};

// One parameter of a custom function: engine data type and sub-type.
struct TCustomFunctionParam {
  std::uint8_t DataType = 0;
  std::uint8_t SubType = 0;
};

// A custom function definition of the engine's function table. The engine owns
// the definitions; the library only reads them.
struct TCustomFunctionDef {
  std::string Name;  // up to 128 bytes
  std::uint8_t ResultType = 0;
  std::uint8_t ResultSubType = 0;
  std::uint8_t ParamCount = 0;  // at most 64
  std::array<TCustomFunctionParam, 64> Params{};
};

// The services the library calls out to. One object serves the whole process;
// the calls run on the caller's thread, so an implementation must be safe for
// every thread that parses or evaluates.
class TExpressionServices {
public:
  virtual ~TExpressionServices() = default;

  // Raises Info as an engine error. Must not return; if it does, the caller
  // throws ELibraryEngineError itself, so an error is never lost.
  virtual void RaiseError(const TEngineErrorInfo& info) { throw ELibraryEngineError(info); }

  // The custom function called Name (ignoring case), or null. The engine owns it.
  virtual const TCustomFunctionDef* FindFunction(std::string_view name) {
    (void)name;
    return nullptr;
  }

  // The engine's data-file extension, stripped from qualified table names.
  virtual std::string TableDataExtension() { return ".dat"; }

  // Creates the query of an IN sub-select for Owner, marks it as a SELECT and
  // an IN sub-select and adds it to Parent's sub-queries, which own it.
  // Null when no SQL engine is installed.
  virtual TDataQuery* CreateSubQuery(TSafeObject* owner, TDataQuery* parent) {
    (void)owner;
    (void)parent;
    return nullptr;
  }

  // Parses the sub-select starting at Parser's current token (SELECT) with
  // Parser, records Parent and leaves the first token after the sub-select
  // current; true when done. Errors are raised through Parser. False means no
  // SQL engine is installed: the parser then reports SELECT as an invalid
  // expression.
  virtual bool ParseSubQuery(TDataQuery* subQuery, TDataQuery* parent, TExpressionParser& parser) {
    (void)subQuery;
    (void)parent;
    (void)parser;
    return false;
  }

  // The source text of a parsed query, as the SQL engine kept it.
  virtual std::string GetQueryText(TDataQuery* query) {
    (void)query;
    return std::string();
  }

  // Appends a ? parameter node to Owner's parameter list when Owner is a SQL
  // statement; nothing otherwise. The tree owns the node: when the parse
  // fails later the node is freed with the partial tree, so a statement must
  // drop its parameter list whenever its parse fails.
  virtual void AppendParameter(TSafeObject* owner, TExpToken* parameter) {
    (void)owner;
    (void)parameter;
  }
};

namespace detail {
inline TExpressionServices& DefaultExpressionServices() {
  static TExpressionServices services;
  return services;
}
inline std::atomic<TExpressionServices*> gExpressionServices{nullptr};
}  // namespace detail

// The installed services (the defaults when none is installed).
inline TExpressionServices& ExpressionServices() {
  TExpressionServices* services = detail::gExpressionServices.load(std::memory_order_acquire);
  return services ? *services : detail::DefaultExpressionServices();
}

// Installs Services for the whole process (not owned; must outlive its use);
// null restores the defaults. Returns the previously installed object or null.
inline TExpressionServices* SetExpressionServices(TExpressionServices* services) {
  return detail::gExpressionServices.exchange(services, std::memory_order_acq_rel);
}

// Raises Info through Services; never returns.
[[noreturn]] inline void RaiseEngineError(TExpressionServices& services, const TEngineErrorInfo& info) {
  services.RaiseError(info);
  throw ELibraryEngineError(info);
}

}  // namespace kestro

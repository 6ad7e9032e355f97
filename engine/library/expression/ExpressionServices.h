// The calls the engine library makes out of itself: raising a coded engine
// error, finding and calling a custom function, sub-selects of the SQL engine,
// query parameters, and the evaluator's calls into cursors and the clock. The
// engine core and the SQL engine install their own services at start-up;
// until then the defaults below raise ELibraryEngineError, know no custom
// function, refuse sub-selects and find no cursor. Header-only: the import
// tokenizer beside it raises through it too.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestro {

class TSafeObject;  // signature-checked engine object: a cursor or SQL statement
class TDataQuery;   // a parsed query of the SQL engine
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

// One parameter of a custom function call, as the evaluator describes it:
// the fields of the engine's field definition record that a call fills (the
// engine copies them into its zero-filled records).
struct TCustomFunctionParamDef {
  std::int16_t FieldNo = 0;  // 1-based position
  std::string Name;          // "Param_n" or "table_column_n", at most 60 bytes
  std::uint8_t DataType = 0;
  std::uint8_t SubType = 0;
  std::uint16_t ValueSize = 0;  // bytes of the value after the null-flag byte
  std::uint8_t Scale = 0;
  std::uint16_t Offset = 0;  // of the null-flag byte in the parameter buffer
};

// What a column's or function node's Source points to. The verifier's
// column resolver sets it, and the evaluator hands it back to the services
// untouched, so both ends must agree on one kind of object: Source is always
// a TExpressionSource (converted to void* from that base, never from the
// derived object), and its Kind tells a cursor (a filter's own table; the
// engine's services answer it) from a SQL source table (the SQL engine's
// services answer it and fall back to the engine's for the other kinds).
// A Source that is no TExpressionSource must not reach the cursor calls.
enum class TExpressionSourceKind : std::uint8_t { Cursor = 1, SourceTable = 2 };

class TExpressionSource {
public:
  explicit TExpressionSource(TExpressionSourceKind kind) : SourceKind(kind) {}
  const TExpressionSourceKind SourceKind;

  // The form Source takes, and its way back (null stays null).
  void* AsSource() { return this; }
  static TExpressionSource* FromSource(void* source) { return static_cast<TExpressionSource*>(source); }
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

  // For LASTAUTOINC and IDENT_CURRENT: when ResolverData (what a verifier
  // hands its column resolver) is a SQL query, makes a new source table of
  // that query, adds it to the query's source tables (which own it), names it
  // TableName and returns it; null otherwise, and always by default.
  virtual void* CreateSourceTable(void* resolverData, std::string_view tableName) {
    (void)resolverData;
    (void)tableName;
    return nullptr;
  }

  // Appends a ? parameter node to Owner's parameter list when Owner is a SQL
  // statement; nothing otherwise. The tree owns the node: when the parse
  // fails later the node is freed with the partial tree, so a statement must
  // drop its parameter list whenever its parse fails.
  virtual void AppendParameter(TSafeObject* owner, TExpToken* parameter) {
    (void)owner;
    (void)parameter;
  }

  // ---- Calls of the evaluator. Source is a column's or function node's
  // Source (see TExpressionSource: a SQL source table or a cursor; null:
  // none). Errors of the cursor or text index pass on as raised.

  // TEXTSEARCH: true when every word of SearchText occurs in the column
  // (FieldNumber, ColumnName) of Source's cursor, ColumnText being the
  // column's value. False by default.
  virtual bool TextSearch(void* source, std::int16_t fieldNumber, std::string_view columnName,
                          std::string_view columnText, std::string_view searchText) {
    (void)source;
    (void)fieldNumber;
    (void)columnName;
    (void)columnText;
    (void)searchText;
    return false;
  }

  // TEXTOCCURS: how often the words of SearchText occur in the column, as
  // TextSearch. 0 by default.
  virtual std::int32_t TextOccurs(void* source, std::int16_t fieldNumber, std::string_view columnName,
                                  std::string_view columnText, std::string_view searchText) {
    (void)source;
    (void)fieldNumber;
    (void)columnName;
    (void)columnText;
    (void)searchText;
    return 0;
  }

  // LASTAUTOINC and IDENT_CURRENT: the last auto-increment value of the
  // cursor of Source when Source is a SQL source table; 0 otherwise and by default.
  virtual std::int32_t LastAutoInc(void* source) {
    (void)source;
    return 0;
  }

  // The table name of Source (a source table's name or a cursor's table
  // name) for naming custom-function parameters; empty by default.
  virtual std::string SourceTableName(void* source) {
    (void)source;
    return std::string();
  }

  // IN / NOT IN a sub-select: filters SubQuery's result cursor for the
  // current outer row (the first call builds the filter from InNode) and
  // returns the number of records it then counts. 0 by default.
  virtual std::int64_t FilterSubQueryResult(TDataQuery* subQuery, TExpToken& inNode) {
    (void)subQuery;
    (void)inNode;
    return 0;
  }

  // Calls the engine's custom-function hook: Name in upper case, the node's
  // ResultType, the parameter buffer (per parameter a null-flag byte, 1 =
  // has a value, then the value) and ParamCount descriptions. True with the
  // result's bytes in Result; false when the hook gave no result (also by
  // default). Errors of the hook pass on.
  virtual bool CallCustomFunction(std::string_view name, std::uint8_t resultType, const std::uint8_t* paramBuffer,
                                  const TCustomFunctionParamDef* params, std::uint16_t paramCount,
                                  std::vector<std::uint8_t>& result) {
    (void)name;
    (void)resultType;
    (void)paramBuffer;
    (void)params;
    (void)paramCount;
    (void)result;
    return false;
  }

  // CURRENT_DATE, CURRENT_TIME, CURRENT_TIMESTAMP: true with Now (days since
  // 30 December 1899, the time as the fraction) when the services keep their
  // own clock; false (the default) means the system clock in local time.
  virtual bool CurrentDateTime(double& now) {
    (void)now;
    return false;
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

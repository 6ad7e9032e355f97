// The part of the engine component that the engine core calls: the process's
// engine component (Engine), the engine's exception (EKESTROEngineError) and
// the routine that raises it (RaiseEngineError). Depends only on the dataset
// layer's EDatabaseError so the core can include it without a cycle.
#pragma once

#include <cstdint>
#include <string>

#include "platform/data/DatabaseError.h"

namespace kestro {

// The error context of one engine error: what RaiseError was told about the
// failure. Strings are at most 255 bytes; empty when not known.
struct TEngineErrorContext {
  uint16_t ErrorCode = 0;
  uint32_t OSError = 0;
  uint32_t SocketError = 0;
  std::string RemoteHost;
  std::string UserName;
  std::string DatabaseName;
  std::string TableName;
  std::string FieldName;
  std::string IndexName;
  std::string Message;
  std::string ProcedureName;
  std::string EventName;
  uint32_t Line = 0;
  uint32_t Column = 0;
};

// The exception of every engine error. Its message is
// "KESTRO Engine Error # <code> <text of the code>"; it keeps a copy of the
// engine's error context as it was when the error was raised.
class EKESTROEngineError : public plat::EDatabaseError {
public:
  EKESTROEngineError(uint16_t code, TEngineErrorContext context, std::string message);
  ~EKESTROEngineError() override = default;

  uint16_t ErrorCode() const noexcept { return context_.ErrorCode; }
  const TEngineErrorContext& Context() const noexcept { return context_; }

  // The engine code (11010 ... 11047) of the operating-system failure
  // recorded with this error, or 0 when none was.
  int32_t SystemCode() const noexcept;
  // The socket error number recorded with this error, or 0.
  int32_t NetworkCode() const noexcept { return static_cast<int32_t>(context_.SocketError); }
  const std::string& ContextServer() const noexcept { return context_.RemoteHost; }
  const std::string& ContextUser() const noexcept { return context_.UserName; }
  const std::string& ContextDatabase() const noexcept { return context_.DatabaseName; }
  const std::string& ContextTable() const noexcept { return context_.TableName; }
  const std::string& ContextField() const noexcept { return context_.FieldName; }
  const std::string& ContextIndex() const noexcept { return context_.IndexName; }
  const std::string& ContextDetail() const noexcept { return context_.Message; }
  const std::string& ContextProcedure() const noexcept { return context_.ProcedureName; }
  const std::string& ContextEvent() const noexcept { return context_.EventName; }
  int32_t ContextLine() const noexcept { return static_cast<int32_t>(context_.Line); }
  int32_t ContextColumn() const noexcept { return static_cast<int32_t>(context_.Column); }

private:
  TEngineErrorContext context_;
};

// Creates an EKESTROEngineError for Code with the context and message taken
// from the process's engine object (GetDataEngine); without an engine object
// the context is empty. Never returns. TDataEngine::RaiseError calls it while
// it holds the engine's error lock.
[[noreturn]] void RaiseEngineError(uint16_t code);

// The engine component of the process; it comes with the dataset components.
class TKESTROEngine;

// The single engine component of the process, or null before the first one
// exists. The component registers itself with SetEngineInstance when it is
// created and clears it with null when its last instance is freed.
TKESTROEngine* Engine();
void SetEngineInstance(TKESTROEngine* engine);

}  // namespace kestro

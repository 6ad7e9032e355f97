// The engine's exception and the process-wide engine component reference.
// RaiseEngineError takes the context and the message text from the engine
// object while the caller holds the engine's error lock.
#include "engine/components/EngineError.h"

#include <atomic>
#include <utility>

#include "engine/core/engine/DataEngine.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/library/system/OSErrors.h"

namespace kestro {

namespace {
std::atomic<TKESTROEngine*> engineInstance{nullptr};
}

EKESTROEngineError::EKESTROEngineError(uint16_t code, TEngineErrorContext context, std::string message)
    : plat::EDatabaseError(std::move(message)), context_(std::move(context)) {
  context_.ErrorCode = code;
}

int32_t EKESTROEngineError::SystemCode() const noexcept {
  return context_.OSError == 0 ? 0 : TranslateOSErrorCode(static_cast<int>(context_.OSError));
}

void RaiseEngineError(uint16_t code) {
  TEngineErrorContext context;
  std::string text;
  if (TDataEngine* engine = GetDataEngine()) {
    context = engine->ErrorContext();
    text = engine->GetErrorMessage(code);
  } else {
    context.ErrorCode = code;
    text = FormatEngineErrorMessage(code, context);
  }
  std::string message = "KESTRO Engine Error # " + std::to_string(code) + " " + text;
  throw EKESTROEngineError(code, std::move(context), std::move(message));
}

TKESTROEngine* Engine() { return engineInstance.load(); }

void SetEngineInstance(TKESTROEngine* engine) { engineInstance.store(engine); }

}  // namespace kestro

// An engine object installed as the process's engine for the life of one
// test, the way the engine component installs it: GetDataEngine() returns it
// until the scope ends. Optionally activated. One per test; not thread-safe.
#pragma once

#include <string>

#include "engine/core/engine/DataEngine.h"

namespace qv7test {

class TEngineScope {
public:
  explicit TEngineScope(bool activate = true) : previous_(kestro::GetDataEngine()) {
    kestro::SetDataEngine(&engine_);
    if (activate)
      engine_.Activate(engine_.Settings.LockFileName);
  }
  ~TEngineScope() {
    engine_.Deactivate();
    kestro::SetDataEngine(previous_);
  }
  TEngineScope(const TEngineScope&) = delete;
  TEngineScope& operator=(const TEngineScope&) = delete;

  kestro::TDataEngine& Engine() { return engine_; }
  kestro::TDataEngine* operator->() { return &engine_; }

private:
  kestro::TDataEngine* previous_;
  kestro::TDataEngine engine_;
};

}  // namespace qv7test

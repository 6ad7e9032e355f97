// A step run when a scope ends, however it ends (the SQL engine's resets of
// cursor state after a run). The step never raises out of the destructor.
#pragma once

#include <utility>

#include "engine/library/system/CleanUp.h"

namespace kestro {

template <typename F>
struct TOnScopeExit {
  F Step;
  ~TOnScopeExit() { DropDuringUnwind(Step); }
};

template <typename F>
TOnScopeExit<F> OnScopeExit(F step) {
  return TOnScopeExit<F>{std::move(step)};
}

}  // namespace kestro

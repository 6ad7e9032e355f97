// The message a dataset-level error carries, for tests that pin texts.
#pragma once

#include <functional>
#include <string>

#include "platform/data/DatabaseError.h"

namespace qv7test {

// The message of the plat::EDatabaseError F raised; empty when it raised none.
inline std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const plat::EDatabaseError& e) {
    return e.Message();
  }
  return "";
}

}  // namespace qv7test

#pragma once
// Precompiled once per test executable (see qv7_test in cmake/Qv7.cmake):
// the test framework and the standard headers most test files include.
// Nothing project-specific, so a change to the engine does not rebuild it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

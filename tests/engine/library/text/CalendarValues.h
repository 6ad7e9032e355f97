// Calendar values for the text tests, built through the routines under test
// (each encoding must succeed).
#pragma once

#include <gtest/gtest.h>

#include "engine/library/text/DateTimeText.h"

namespace kestro::test {

inline TDateTime Date(int y, int m, int d) {
  TDateTime v = 0;
  EXPECT_TRUE(TryEncodeDate(y, m, d, v)) << y << "-" << m << "-" << d;
  return v;
}

inline TDateTime Time(int h, int n, int s, int ms) {
  TDateTime v = 0;
  EXPECT_TRUE(TryEncodeTime(h, n, s, ms, v));
  return v;
}

// Stored day number (1 January 0001 = 1).
inline std::int32_t Day(int y, int m, int d) {
  std::int32_t n = 0;
  EXPECT_TRUE(TryEncodeDayNumber(y, m, d, n));
  return n;
}

}  // namespace kestro::test

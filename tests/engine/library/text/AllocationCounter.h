// Counts heap allocations made by this test binary: every global operator new
// and every allocation ICU makes. Tests take the count before and after a hot
// path to show it allocates nothing.
#pragma once

#include <cstdint>

namespace kestro::test {

// Allocations so far, on every thread.
std::uint64_t AllocationCount();

// True when ICU's allocations are counted too (its memory functions were set
// before ICU first allocated).
bool IcuAllocationsCounted();

}  // namespace kestro::test

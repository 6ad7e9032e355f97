// Large blocks of memory for data built in bulk, such as a long report's
// page model: taken from the system directly, aligned to the huge page size
// and marked for huge pages where the system offers them, so that filling a
// block costs one page fault per huge page rather than one per small page.
// Thread-safe.
#pragma once

#include <cstddef>

namespace kestro {

// The size and alignment of a large block (one huge page on this platform).
inline constexpr std::size_t kLargeBlockSize = std::size_t{2} << 20;

// A zeroed block of Bytes (rounded up to kLargeBlockSize), aligned to
// kLargeBlockSize; the caller owns it and frees it with FreeLargeBlock and
// the same Bytes. Throws std::bad_alloc when the system has no room.
void* AllocateLargeBlock(std::size_t bytes);
void FreeLargeBlock(void* block, std::size_t bytes) noexcept;

}  // namespace kestro

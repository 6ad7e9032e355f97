// Large blocks of memory for data built in bulk, such as a long report's
// page model: taken from the system directly, aligned to the huge page size
// and marked for huge pages where the system offers them, so that filling a
// block costs one page fault per huge page rather than one per small page;
// blocks given back are kept for the next bulk build. Thread-safe.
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

// Blocks of one kLargeBlockSize that a bulk build gave back, kept for the
// next one: memory the process already holds costs no page faults, and the
// system's zeroing of fresh pages was much of what filling a block cost. At
// most kKeptLargeBlocks are kept (64 MiB); the process holds them to its end.
inline constexpr std::size_t kKeptLargeBlocks = 32;

// A kept block, or a new one when none is kept: kLargeBlockSize bytes,
// aligned to kLargeBlockSize, holding whatever its last user left (not
// zeroed). The caller owns it until it gives it to KeepLargeBlock. Throws
// std::bad_alloc when the system has no room.
void* TakeLargeBlock();
// Keeps Block, one kLargeBlockSize block from TakeLargeBlock or
// AllocateLargeBlock, for a later TakeLargeBlock, or frees it when
// kKeptLargeBlocks are kept already.
void KeepLargeBlock(void* block) noexcept;

}  // namespace kestro

// Large blocks from anonymous mappings, trimmed to huge page alignment.
#include "engine/library/system/LargeBlocks.h"

#include <sys/mman.h>

#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

namespace kestro {

namespace {

std::size_t LargeBlockBytes(std::size_t bytes) {
  return (bytes + kLargeBlockSize - 1) / kLargeBlockSize * kLargeBlockSize;
}

// The blocks given back, for the next bulk build (a report laid out again,
// the next query's sort, a query's sort freeing what its report's pages take).
class TKeptLargeBlocks {
public:
  static TKeptLargeBlocks& Instance() {
    static TKeptLargeBlocks* kept = new TKeptLargeBlocks;  // never destroyed: blocks may outlive statics
    return *kept;
  }
  void* Take() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (!blocks_.empty()) {
        void* block = blocks_.back();
        blocks_.pop_back();
        return block;
      }
    }
    return AllocateLargeBlock(kLargeBlockSize);
  }
  void Keep(void* block) noexcept {
    if (!block)
      return;
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (blocks_.size() < kKeptLargeBlocks) {
        blocks_.push_back(block);
        return;
      }
    }
    FreeLargeBlock(block, kLargeBlockSize);
  }

private:
  TKeptLargeBlocks() { blocks_.reserve(kKeptLargeBlocks); }  // Keep cannot fail
  std::mutex lock_;
  std::vector<void*> blocks_;
};

}  // namespace

void* AllocateLargeBlock(std::size_t bytes) {
  const std::size_t size = LargeBlockBytes(bytes == 0 ? 1 : bytes);
  // Mapped one block larger so that an aligned block lies inside; the
  // unaligned ends go back at once.
  const std::size_t mapped = size + kLargeBlockSize;
  void* area = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (area == MAP_FAILED)
    throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(area);
  const std::uintptr_t aligned = (start + kLargeBlockSize - 1) & ~(std::uintptr_t{kLargeBlockSize} - 1);
  if (aligned > start)
    munmap(area, aligned - start);
  const std::size_t tail = start + mapped - (aligned + size);
  if (tail > 0)
    munmap(reinterpret_cast<void*>(aligned + size), tail);
  void* block = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
  madvise(block, size, MADV_HUGEPAGE);  // a hint: without it the block is still whole
#endif
  return block;
}

void FreeLargeBlock(void* block, std::size_t bytes) noexcept {
  if (block)
    munmap(block, LargeBlockBytes(bytes == 0 ? 1 : bytes));
}

void* TakeLargeBlock() { return TKeptLargeBlocks::Instance().Take(); }

void KeepLargeBlock(void* block) noexcept { TKeptLargeBlocks::Instance().Keep(block); }

}  // namespace kestro

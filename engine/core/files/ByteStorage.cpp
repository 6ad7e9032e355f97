#include "engine/core/files/ByteStorage.h"

#include <algorithm>
#include <array>
#include <bit>

namespace kestro {

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kKeepBlocks = false;
#else
constexpr bool kKeepBlocks = true;
#endif

// The sizes kept: powers of two from 32 bytes to 16 KiB. From 512 bytes up
// (an index page's sizes) only a request of exactly that size is kept: a
// cached page of another size would hold up to twice its bytes. Below, a
// request takes the power of two above it: records captured by a commit,
// thousands held at once and freed together, overflowed the heap's quick
// lists and cost it a search and a merge each.
constexpr std::size_t kSmallestKept = 32;
constexpr std::size_t kClasses = 10;
constexpr std::size_t kRoundedBelow = 512;
// What a thread keeps at most of the page sizes: about a commit's churn of
// 4 KiB pages, small beside the cache. The small sizes have a budget of
// their own: pages freed first would leave them none.
constexpr std::size_t kMaxThreadKeptBytes = std::size_t(4) << 20;
constexpr std::size_t kMaxThreadKeptSmallBytes = std::size_t(2) << 20;
constexpr std::size_t kSmallClasses = 4;  // 32 to 256 bytes
static_assert(kSmallestKept << kSmallClasses == kRoundedBelow);

// A freed block holds the link to the next one of its size.
struct TFreeBlock {
  TFreeBlock* Next;
};

// A thread's kept blocks. Plain data, never destroyed: a block freed while
// the thread's objects go away at its end still finds it (and goes to the
// heap once the thread's reaper has emptied it).
struct TBlockShelf {
  std::array<TFreeBlock*, kClasses> Heads;
  std::array<std::size_t, 2> Held;  // small sizes, page sizes
  bool Closed;

  void* Take(std::size_t c) {
    TFreeBlock* b = Heads[c];
    if (!b)
      return nullptr;
    Heads[c] = b->Next;
    Held[c >= kSmallClasses] -= kSmallestKept << c;
    return b;
  }

  bool Keep(void* block, std::size_t c) noexcept {
    const std::size_t bytes = kSmallestKept << c;
    const bool pages = c >= kSmallClasses;
    if (Closed || Held[pages] + bytes > (pages ? kMaxThreadKeptBytes : kMaxThreadKeptSmallBytes))
      return false;
    auto* b = static_cast<TFreeBlock*>(block);
    b->Next = Heads[c];
    Heads[c] = b;
    Held[pages] += bytes;
    return true;
  }
};

thread_local TBlockShelf shelf{};

// Gives the thread's kept blocks back to the heap when the thread ends.
struct TShelfReaper {
  bool Armed = false;
  ~TShelfReaper() {
    shelf.Closed = true;
    for (std::size_t c = 0; c < kClasses; ++c)
      while (TFreeBlock* b = shelf.Heads[c]) {
        shelf.Heads[c] = b->Next;
        ::operator delete(b);
      }
    shelf.Held = {};
  }
};

thread_local TShelfReaper reaper;

// The size class of Bytes, or kClasses when blocks of that size are not kept.
std::size_t ClassOf(std::size_t bytes) {
  if (!kKeepBlocks || bytes == 0)
    return kClasses;
  if (bytes < kRoundedBelow)
    bytes = std::max(kSmallestKept, std::bit_ceil(bytes));
  else if (!std::has_single_bit(bytes))
    return kClasses;
  const std::size_t c = static_cast<std::size_t>(std::countr_zero(bytes / kSmallestKept));
  return c < kClasses ? c : kClasses;
}

}  // namespace

void* TakeStorageBlock(std::size_t bytes) {
  const std::size_t c = ClassOf(bytes);
  if (c < kClasses) {
    if (void* b = shelf.Take(c))
      return b;
    // The class's whole size: kept, it may serve any request of the class.
    return ::operator new(kSmallestKept << c);
  }
  return ::operator new(bytes);
}

void GiveStorageBlock(void* block, std::size_t bytes) noexcept {
  if (!block)
    return;
  const std::size_t c = ClassOf(bytes);
  if (c < kClasses) {
    // Touching the reaper makes the thread run it at its end.
    reaper.Armed = true;
    if (shelf.Keep(block, c))
      return;
  }
  ::operator delete(block);
}

}  // namespace kestro

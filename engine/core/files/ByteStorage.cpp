#include "engine/core/files/ByteStorage.h"

#include <array>
#include <bit>

namespace kestro {

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kKeepBlocks = false;
#else
constexpr bool kKeepBlocks = true;
#endif

// The sizes kept: powers of two from 512 bytes to 16 KiB, an index page's
// sizes.
constexpr std::size_t kSmallestKept = 512;
constexpr std::size_t kClasses = 6;
// What a thread keeps at most, over all sizes: about a commit's churn of
// 4 KiB pages, small beside the cache.
constexpr std::size_t kMaxThreadKeptBytes = std::size_t(4) << 20;

// A freed block holds the link to the next one of its size.
struct TFreeBlock {
  TFreeBlock* Next;
};

// A thread's kept blocks. Plain data, never destroyed: a block freed while
// the thread's objects go away at its end still finds it (and goes to the
// heap once the thread's reaper has emptied it).
struct TBlockShelf {
  std::array<TFreeBlock*, kClasses> Heads;
  std::size_t Held;
  bool Closed;

  void* Take(std::size_t c) {
    TFreeBlock* b = Heads[c];
    if (!b)
      return nullptr;
    Heads[c] = b->Next;
    Held -= kSmallestKept << c;
    return b;
  }

  bool Keep(void* block, std::size_t c) noexcept {
    const std::size_t bytes = kSmallestKept << c;
    if (Closed || Held + bytes > kMaxThreadKeptBytes)
      return false;
    auto* b = static_cast<TFreeBlock*>(block);
    b->Next = Heads[c];
    Heads[c] = b;
    Held += bytes;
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
    shelf.Held = 0;
  }
};

thread_local TShelfReaper reaper;

// The size class of Bytes, or kClasses when blocks of that size are not kept.
std::size_t ClassOf(std::size_t bytes) {
  if (!kKeepBlocks || bytes < kSmallestKept || !std::has_single_bit(bytes))
    return kClasses;
  const std::size_t c = static_cast<std::size_t>(std::countr_zero(bytes / kSmallestKept));
  return c < kClasses ? c : kClasses;
}

}  // namespace

void* TakeStorageBlock(std::size_t bytes) {
  const std::size_t c = ClassOf(bytes);
  if (c < kClasses)
    if (void* b = shelf.Take(c))
      return b;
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

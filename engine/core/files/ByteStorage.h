// Byte storage for blocks: index page images, their file bytes, and the
// captured writes of a commit.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace kestro {

// Blocks of the sizes index pages take, and the small ones of records, are
// allocated and freed by the thousand in every commit (pages read, their
// first edits, the captured writes); the heap files chunks that large in
// sorted bins, and finding and merging them cost more than using them. A
// thread keeps a bounded number of freed ones for its next requests of the
// same size class. Other sizes, and every request in a sanitizer build
// (which must see each block come and go), go to the heap.
void* TakeStorageBlock(std::size_t bytes);
void GiveStorageBlock(void* block, std::size_t bytes) noexcept;

// Grows without zeroing what it adds, for bytes that are all written over
// at once: zeroing a block's worth first costs as much again.
template <typename T>
struct TNoZeroAllocator : std::allocator<T> {
  using value_type = T;
  template <typename U>
  struct rebind {
    using other = TNoZeroAllocator<U>;
  };
  TNoZeroAllocator() = default;
  template <typename U>
  TNoZeroAllocator(const TNoZeroAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return static_cast<T*>(TakeStorageBlock(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { GiveStorageBlock(p, n * sizeof(T)); }
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
template <typename T, typename U>
bool operator==(const TNoZeroAllocator<T>&, const TNoZeroAllocator<U>&) noexcept {
  return true;
}

using TByteStorage = std::vector<std::uint8_t, TNoZeroAllocator<std::uint8_t>>;

// Bytes resized to Size, what they hold kept, the added bytes not zeroed.
// Storage that must move to grow is copied at once: the vector would move
// it byte by byte through the allocator. It at least doubles, as the
// vector's own growth does.
inline void GrowBytes(TByteStorage& bytes, std::size_t size) {
  if (size <= bytes.capacity()) {
    bytes.resize(size);
    return;
  }
  TByteStorage grown;
  grown.reserve(std::max(size, 2 * bytes.capacity()));
  grown.resize(size);
  if (!bytes.empty())
    std::memcpy(grown.data(), bytes.data(), bytes.size());
  bytes.swap(grown);
}

}  // namespace kestro

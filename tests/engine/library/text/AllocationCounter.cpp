// The binary's one replacement of the global allocation functions, counting
// calls, and ICU's memory functions routed through the same counter. Set
// during static initialisation, before any test touches ICU.
#include "tests/engine/library/text/AllocationCounter.h"

#include <unicode/uclean.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::uint64_t> gAllocations{0};

const void* IcuContext() { return &gAllocations; }

void* IcuAlloc(const void*, size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size ? size : 1);
}

void* IcuRealloc(const void*, void* mem, size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  return std::realloc(mem, size ? size : 1);
}

void IcuFree(const void*, void* mem) { std::free(mem); }

bool InstallIcuCounter() {
  UErrorCode err = U_ZERO_ERROR;
  u_setMemoryFunctions(IcuContext(), IcuAlloc, IcuRealloc, IcuFree, &err);
  return U_SUCCESS(err);
}

const bool gIcuCounted = InstallIcuCounter();

}  // namespace

// Every unaligned form is replaced, so that no allocation reaches a free of
// another allocator. Out of line, so the compiler does not pair an inlined
// delete with new.
[[gnu::noinline]] void* operator new(std::size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1))
    return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new[](std::size_t size) { return operator new(size); }
[[gnu::noinline]] void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size ? size : 1);
}
[[gnu::noinline]] void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace kestro::test {

std::uint64_t AllocationCount() { return gAllocations.load(std::memory_order_relaxed); }
bool IcuAllocationsCounted() { return gIcuCounted; }

}  // namespace kestro::test

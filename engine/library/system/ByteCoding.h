// Loads and stores of the fixed-size values that files, records, pages, keys
// and wire forms hold: little-endian (every stored number) and big-endian (the
// order-preserving keys and the cipher's blocks). Contract: each call reads or
// writes exactly sizeof(T) bytes at At, which needs no alignment; the byte
// order is the stored one whatever the host's; nothing allocates or throws.
// Values are 8, 16, 32 or 64 bits: integers, enums, float and double. No stored
// format holds an 80-bit float (long double lives only in computations).
// SameBytes compares a few bytes without a call.
// Header-only and thread-safe; on the hot path of every record and key.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace kestro {

// A value the routines below may load or store: 1, 2, 4 or 8 bytes with every
// bit pattern meaningful to a memcpy (bool is not: only 0 and 1 are values).
template <typename T>
concept TByteCodable = (std::is_arithmetic_v<T> || std::is_enum_v<T>)&&!std::is_same_v<T, bool> &&
                       (sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);

namespace bytedetail {

// Value with its bytes in reverse order.
template <TByteCodable T>
inline T Swapped(T value) noexcept {
  if constexpr (sizeof(T) == 1) {
    return value;
  } else if constexpr (sizeof(T) == 2) {
    return std::bit_cast<T>(__builtin_bswap16(std::bit_cast<std::uint16_t>(value)));
  } else if constexpr (sizeof(T) == 4) {
    return std::bit_cast<T>(__builtin_bswap32(std::bit_cast<std::uint32_t>(value)));
  } else {
    return std::bit_cast<T>(__builtin_bswap64(std::bit_cast<std::uint64_t>(value)));
  }
}

template <TByteCodable T, std::endian Order>
inline T Load(const void* at) noexcept {
  T value;
  std::memcpy(&value, at, sizeof value);
  if constexpr (Order != std::endian::native)
    value = Swapped(value);
  return value;
}

template <TByteCodable T, std::endian Order>
inline void Store(void* at, T value) noexcept {
  if constexpr (Order != std::endian::native)
    value = Swapped(value);
  std::memcpy(at, &value, sizeof value);
}

}  // namespace bytedetail

// The little-endian T at At.
template <TByteCodable T>
inline T LoadLE(const void* at) noexcept {
  return bytedetail::Load<T, std::endian::little>(at);
}

// Writes Value little-endian at At.
template <TByteCodable T>
inline void StoreLE(void* at, T value) noexcept {
  bytedetail::Store<T, std::endian::little>(at, value);
}

// The big-endian T at At.
template <TByteCodable T>
inline T LoadBE(const void* at) noexcept {
  return bytedetail::Load<T, std::endian::big>(at);
}

// Writes Value big-endian at At.
template <TByteCodable T>
inline void StoreBE(void* at, T value) noexcept {
  bytedetail::Store<T, std::endian::big>(at, value);
}

// Whether the N bytes at A and B are the same. A short field (a key or
// grouping column with its NULL byte, a font's name) takes two overlapping
// loads of a word each rather than a call.
inline bool SameBytes(const void* a, const void* b, std::size_t n) noexcept {
  const auto* x = static_cast<const std::uint8_t*>(a);
  const auto* y = static_cast<const std::uint8_t*>(b);
  if (n >= 8 && n <= 16)
    return LoadLE<std::uint64_t>(x) == LoadLE<std::uint64_t>(y) &&
           LoadLE<std::uint64_t>(x + n - 8) == LoadLE<std::uint64_t>(y + n - 8);
  if (n >= 4 && n < 8)
    return LoadLE<std::uint32_t>(x) == LoadLE<std::uint32_t>(y) &&
           LoadLE<std::uint32_t>(x + n - 4) == LoadLE<std::uint32_t>(y + n - 4);
  return std::memcmp(x, y, n) == 0;
}

}  // namespace kestro

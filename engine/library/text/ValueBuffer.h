// Reading and writing texts in untyped field buffers, shared by the text
// forms and ConvertFieldValue (numbers go through system/ByteCoding.h).
// Internal to engine/library/text.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace kestro::valuebuffer {

// The zero-terminated text at Buffer, never reading past Size bytes.
inline std::string_view Text(const void* buffer, std::size_t size) {
  const char* p = static_cast<const char*>(buffer);
  const void* zero = std::memchr(p, 0, size);
  return std::string_view(p, zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - p) : size);
}

// Writes Text and its terminating zero when both fit in Size bytes; otherwise
// an empty text (when there is room for the zero) and false.
inline bool StoreText(void* buffer, std::size_t size, std::string_view text) {
  char* p = static_cast<char*>(buffer);
  if (text.size() + 1 > size) {
    if (size)
      p[0] = 0;
    return false;
  }
  if (!text.empty())
    std::memmove(p, text.data(), text.size());
  p[text.size()] = 0;
  return true;
}

}  // namespace kestro::valuebuffer

// Case mapping of the Windows-1252 code page: two 256-entry tables, upper and
// lower, one-to-one (a byte maps to one byte, so text keeps its length).
// Locale 0 text, file-name lookup and every case-insensitive byte compare of
// the engine use these tables and no other.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace kestro {

namespace win1252_detail {

// Letters with a case partner inside the code page: ASCII, the accented
// block 0xC0-0xDE / 0xE0-0xFE (0xD7 and 0xF7 are the multiplication and
// division signs), and the four pairs in the 0x80-0x9F block. The sharp s
// (0xDF), micro sign (0xB5) and florin (0x83) have no partner and map to
// themselves.
constexpr unsigned char UpperOf(unsigned c) {
  if (c >= 'a' && c <= 'z')
    return static_cast<unsigned char>(c - 0x20);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
    return static_cast<unsigned char>(c - 0x20);
  switch (c) {
    case 0x9A:
      return 0x8A;  // s caron
    case 0x9C:
      return 0x8C;  // oe ligature
    case 0x9E:
      return 0x8E;  // z caron
    case 0xFF:
      return 0x9F;  // y diaeresis
    default:
      return static_cast<unsigned char>(c);
  }
}

constexpr unsigned char LowerOf(unsigned c) {
  if (c >= 'A' && c <= 'Z')
    return static_cast<unsigned char>(c + 0x20);
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
    return static_cast<unsigned char>(c + 0x20);
  switch (c) {
    case 0x8A:
      return 0x9A;
    case 0x8C:
      return 0x9C;
    case 0x8E:
      return 0x9E;
    case 0x9F:
      return 0xFF;
    default:
      return static_cast<unsigned char>(c);
  }
}

constexpr std::array<unsigned char, 256> MakeTable(bool upper) {
  std::array<unsigned char, 256> table{};
  for (unsigned c = 0; c < 256; ++c)
    table[c] = upper ? UpperOf(c) : LowerOf(c);
  return table;
}

}  // namespace win1252_detail

// Win1252Upper[b] / Win1252Lower[b]: the upper / lower case partner of byte b.
inline constexpr std::array<unsigned char, 256> Win1252Upper = win1252_detail::MakeTable(true);
inline constexpr std::array<unsigned char, 256> Win1252Lower = win1252_detail::MakeTable(false);

inline constexpr char Win1252ToUpper(char c) { return static_cast<char>(Win1252Upper[static_cast<unsigned char>(c)]); }
inline constexpr char Win1252ToLower(char c) { return static_cast<char>(Win1252Lower[static_cast<unsigned char>(c)]); }

// True when a and b are equal after mapping both to upper case. No allocation.
inline constexpr bool Win1252SameTextNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Win1252Upper[static_cast<unsigned char>(a[i])] != Win1252Upper[static_cast<unsigned char>(b[i])])
      return false;
  return true;
}

}  // namespace kestro

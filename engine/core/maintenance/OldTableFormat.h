// The two constant pairs with which tables of versions 0 to 5 scrambled
// their secrets and their contents (ScrambleBuffer). The upgrade reads old
// tables with them; tests write old tables with them.
#pragma once

#include <cstdint>

namespace kestro {

// Password and description of an old data header.
inline constexpr std::uint8_t kOldHeaderScrambleA = 0x5A;
inline constexpr std::uint8_t kOldHeaderScrambleB = 0xC3;
// Field definitions, records, the index header, text-index parameter pages
// and BLOB blocks (each block's 18-byte header and its rest separately).
inline constexpr std::uint8_t kOldDataScrambleA = 0x96;
inline constexpr std::uint8_t kOldDataScrambleB = 0x2D;

// The highest version code an upgrade converts; the current one is next.
inline constexpr std::uint8_t kLastOldTableVersion = 5;

}  // namespace kestro

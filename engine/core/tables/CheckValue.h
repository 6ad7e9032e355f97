// The CRC-32 that seals journals (the polynomial and conditioning zlib's
// crc32 uses): the same value, folded 64 bytes at a time with carry-less
// multiplies where the processor has them, since a commit's journal runs to
// hundreds of kilobytes and a byte-table CRC of it cost a tenth of the commit.
//
// Threads: the routines keep no state; any thread may call them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestro {

// The CRC-32 of Count bytes at Bytes continuing from Crc (0 to start), as
// zlib's crc32(Crc, Bytes, Count) gives it. Never fails.
std::uint32_t Crc32(std::uint32_t crc, const char* bytes, std::size_t count);

// Whether this processor folds (the carry-less multiply is there): without
// it Crc32 uses zlib's byte tables.
bool Crc32Folds();

// Crc32 by folding alone; only where Crc32Folds. For the tests that hold it
// to zlib's value.
std::uint32_t Crc32Folded(std::uint32_t crc, const char* bytes, std::size_t count);

}  // namespace kestro

// The size limits and the byte-range lock layout the engine fixes when it is
// activated. Every process that shares a directory must compute the same
// offsets: they are the contract between processes, placed far beyond the
// end of the data in the lock file and in every data file.
//
// Lock file (T = top, L = T - 65535, R = L - 4096, slots s = 1..4096):
//   L                 65535        lock-file access (read: one byte, write: all)
//   L - s             1            transaction byte of slot s
//   L - 4096          4096         all transaction bytes
//   R - s * 65535     65535        table range of slot s (read: one byte, write: all)
//   R - 4096 * 65535  268,431,360  all table ranges
// Data file (M = record lock span):
//   T - r             1            record lock of record r (from 1)
//   T - M             M            table lock (covers every record lock byte)
//   T - M - n         1            semaphore n (1..1024)
#pragma once

#include <cstdint>

namespace kestro {

struct TLockLayout {
  static constexpr uint64_t kLockFileAccessLength = 65535;
  static constexpr uint64_t kTransAreaLength = 4096;
  static constexpr uint64_t kTableRangeLength = 65535;
  static constexpr uint64_t kSlotCount = 4096;
  static constexpr uint64_t kSemaphoreCount = 1024;

  // Size limits.
  uint64_t MaxTableFileSize = 0;
  uint64_t RecordLockSpan = 0;  // M; also the most records a table may hold
  uint64_t TopOffset = 0;       // T

  // The layout, in the order the engine stores it.
  uint64_t LockFileTop = 0;            // T
  uint64_t DataFileTop = 0;            // T
  uint64_t LockFileAccessLength = 0;   // 65535
  uint64_t TransAreaLength = 0;        // 4096
  uint64_t TableReadRangeLength = 0;   // 65535
  uint64_t TableWriteRangeLength = 0;  // 65535
  uint64_t AllTableRangesLength = 0;   // 4096 * 65535
  uint64_t RecordLockLength = 0;       // M
  uint64_t LockFileAccessOffset = 0;   // L
  uint64_t TableReadTop = 0;           // R
  uint64_t TableWriteTop = 0;          // R
  uint64_t TableLockBase = 0;          // T - M
  uint64_t SemaphoreCount = 0;         // 1024

  // The layout for the engine's large-file switch: 128,000,000,000 bytes,
  // M = 1,000,000,000 and T = 0x7FFFFFFFFFFFFFFF with it; 4,000,000,000
  // bytes, M = 200,000,000 and T = 0xFFFFFFFF without.
  static constexpr TLockLayout Compute(bool largeFileSupport) {
    TLockLayout l;
    l.MaxTableFileSize = largeFileSupport ? 128000000000ull : 4000000000ull;
    l.RecordLockSpan = largeFileSupport ? 1000000000ull : 200000000ull;
    l.TopOffset = largeFileSupport ? 0x7FFFFFFFFFFFFFFFull : 0xFFFFFFFFull;
    l.LockFileTop = l.TopOffset;
    l.DataFileTop = l.TopOffset;
    l.LockFileAccessLength = kLockFileAccessLength;
    l.TransAreaLength = kTransAreaLength;
    l.TableReadRangeLength = kTableRangeLength;
    l.TableWriteRangeLength = kTableRangeLength;
    l.AllTableRangesLength = kSlotCount * kTableRangeLength;
    l.RecordLockLength = l.RecordLockSpan;
    l.LockFileAccessOffset = l.LockFileTop - kLockFileAccessLength;
    l.TableReadTop = l.LockFileAccessOffset - kTransAreaLength;
    l.TableWriteTop = l.TableReadTop;
    l.TableLockBase = l.DataFileTop - l.RecordLockSpan;
    l.SemaphoreCount = kSemaphoreCount;
    return l;
  }

  // Offsets of single ranges; slot s in 1..4096, record r from 1,
  // semaphore n in 1..1024. Callers check the ranges.
  constexpr uint64_t TransByteOffset(uint32_t slot) const { return LockFileAccessOffset - slot; }
  constexpr uint64_t AllTransOffset() const { return LockFileAccessOffset - TransAreaLength; }
  constexpr uint64_t TableRangeOffset(uint32_t slot) const { return TableReadTop - uint64_t(slot) * kTableRangeLength; }
  constexpr uint64_t AllTableRangesOffset() const { return TableWriteTop - AllTableRangesLength; }
  constexpr uint64_t RecordLockOffset(uint64_t record) const { return DataFileTop - record; }
  constexpr uint64_t TableLockOffset() const { return TableLockBase; }
  constexpr uint64_t SemaphoreOffset(uint32_t semaphore) const { return TableLockBase - semaphore; }
};

}  // namespace kestro

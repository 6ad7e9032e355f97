// A set of record numbers 1..N held as a bit array: filter results, the
// walk over a filtered set, and the record locks of a shared table. Record
// r is bit (r - 1) mod 32, least significant first, of 32-bit word
// (r - 1) div 32. Every bit above N is 0, and the storage never shrinks
// while the bitmap lives (except to nothing when N becomes 0).
// It keeps the span of words that can hold set bits, so that a small set in
// a large table (a join's seek, a key range) is searched, cleared, copied
// and combined in the span's words, not the table's.
// No lock of its own: the owner serialises access.
#pragma once

#include <cstdint>
#include <utility>

namespace kestro {

class TRecordsBitmap {
public:
  TRecordsBitmap() = default;
  ~TRecordsBitmap();
  TRecordsBitmap(const TRecordsBitmap&) = delete;
  TRecordsBitmap& operator=(const TRecordsBitmap&) = delete;

  std::uint32_t RecordCount() const { return recordCount_; }
  std::uint32_t BitCapacity() const { return bitCapacity_; }
  std::uint32_t BitsInLastWord() const { return bitsInLastWord_; }
  std::uint32_t WordCount() const { return wordCount_; }
  std::uint32_t StorageSize() const { return storageSize_; }
  const std::uint32_t* Bits() const { return bits_; }

  // Makes the storage at least Bytes long, new bytes 0; 0 frees it. Throws
  // std::bad_alloc when memory runs out.
  void SetStorageSize(std::uint32_t bytes);
  // Covers records 1..N; a smaller N clears the bits above it, N = 0 frees
  // the storage. Nothing happens when N is the current count.
  void SetRecordCount(std::uint32_t n);

  // Test, set or clear record r; r outside 1..RecordCount answers false or
  // does nothing.
  // Inline: walks over index entries test one bit per entry.
  bool IsSet(std::int64_t r) const {
    if (r <= 0 || r > recordCount_)
      return false;
    const auto bit = static_cast<std::uint32_t>(r - 1);
    return (bits_[bit / 32] >> (bit % 32)) & 1u;
  }
  void SetBit(std::int64_t r) {
    if (r <= 0 || r > recordCount_)
      return;
    const auto bit = static_cast<std::uint32_t>(r - 1);
    const std::uint32_t w = bit / 32;
    bits_[w] |= 1u << (bit % 32);
    spanLow_ = w < spanLow_ ? w : spanLow_;
    spanHigh_ = w > spanHigh_ ? w : spanHigh_;
  }
  void ClearBit(std::int64_t r) {
    if (r <= 0 || r > recordCount_)
      return;
    const auto bit = static_cast<std::uint32_t>(r - 1);
    bits_[bit / 32] &= ~(1u << (bit % 32));
  }

  // The number of records set.
  std::uint32_t CountSet() const;
  // Moves R to the n-th set record above it (n >= 1) and answers true; else
  // false with R unchanged.
  bool FindNext(std::int64_t& r, std::uint32_t n = 1) const;
  // Moves R to the n-th set record below it (down to record 1) and answers
  // true; else false with R unchanged.
  bool FindPrior(std::int64_t& r, std::uint32_t n = 1) const;

  // Bitwise AND / OR with another bitmap of the same record count; records
  // the other lacks count as clear.
  void AndWith(const TRecordsBitmap& other);
  void OrWith(const TRecordsBitmap& other);
  // Flips records 1..N.
  void Invert();
  void ClearAll();
  // Sets records 1..N.
  void SetAll();
  // Takes the other bitmap's record count and bits.
  void Assign(const TRecordsBitmap& other);
  // Exchanges record counts, bits and storage with Other.
  void Swap(TRecordsBitmap& other) noexcept {
    std::swap(bits_, other.bits_);
    std::swap(storageSize_, other.storageSize_);
    std::swap(recordCount_, other.recordCount_);
    std::swap(bitCapacity_, other.bitCapacity_);
    std::swap(bitsInLastWord_, other.bitsInLastWord_);
    std::swap(wordCount_, other.wordCount_);
    std::swap(spanLow_, other.spanLow_);
    std::swap(spanHigh_, other.spanHigh_);
  }

private:
  std::uint32_t LastWordMask() const;
  bool SpanEmpty() const { return spanLow_ > spanHigh_; }
  void MarkEmpty() {
    spanLow_ = kNoWord;
    spanHigh_ = 0;
  }
  void MarkFull() {
    if (wordCount_ == 0) {
      MarkEmpty();
      return;
    }
    spanLow_ = 0;
    spanHigh_ = wordCount_ - 1;
  }
  // Zeroes the words of the span and marks it empty.
  void ClearSpan();

  static constexpr std::uint32_t kNoWord = 0xFFFFFFFFu;

  std::uint32_t* bits_ = nullptr;
  std::uint32_t storageSize_ = 0;
  std::uint32_t recordCount_ = 0;
  std::uint32_t bitCapacity_ = 0;
  std::uint32_t bitsInLastWord_ = 0;
  std::uint32_t wordCount_ = 0;
  // Every set bit lies in words spanLow_..spanHigh_; none when spanLow_ > spanHigh_.
  std::uint32_t spanLow_ = kNoWord;
  std::uint32_t spanHigh_ = 0;
};

}  // namespace kestro

// The record bitmap. Counting and searching take whole words at a time, so
// mostly empty or mostly full sets cost little.
#include "engine/library/system/RecordsBitmap.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

namespace kestro {

namespace {

// The position of the k-th (from 1) set bit of Word, counting from the
// lowest; Word holds at least k set bits.
int NthLowestBit(std::uint32_t word, std::uint32_t k) {
  while (--k != 0)
    word &= word - 1;
  return std::countr_zero(word);
}

// The set bits of X. The build targets no particular processor, so
// std::popcount is a call out of line; this is a handful of instructions.
std::uint32_t CountBits(std::uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555ull);
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<std::uint32_t>((x * 0x0101010101010101ull) >> 56);
}

// The same counting from the highest.
int NthHighestBit(std::uint32_t word, std::uint32_t k) {
  for (;;) {
    int bit = 31 - std::countl_zero(word);
    if (--k == 0)
      return bit;
    word &= ~(1u << bit);
  }
}

}  // namespace

TRecordsBitmap::~TRecordsBitmap() { std::free(bits_); }

std::uint32_t TRecordsBitmap::LastWordMask() const { return bitsInLastWord_ == 0 ? ~0u : (1u << bitsInLastWord_) - 1; }

void TRecordsBitmap::SetStorageSize(std::uint32_t bytes) {
  if (bytes == 0) {
    std::free(bits_);
    bits_ = nullptr;
    storageSize_ = 0;
    MarkEmpty();
    return;
  }
  if (bytes <= storageSize_)
    return;
  void* grown = std::realloc(bits_, bytes);
  if (!grown)
    throw std::bad_alloc();
  std::memset(static_cast<char*>(grown) + storageSize_, 0, bytes - storageSize_);
  bits_ = static_cast<std::uint32_t*>(grown);
  storageSize_ = bytes;
}

void TRecordsBitmap::SetRecordCount(std::uint32_t n) {
  if (n == recordCount_)
    return;
  std::uint32_t oldCount = recordCount_, oldWords = wordCount_;
  std::uint64_t capacity = n == 0 ? 0 : (static_cast<std::uint64_t>(n) + 31) / 32 * 32;
  SetStorageSize(static_cast<std::uint32_t>(capacity / 8));
  recordCount_ = n;
  bitsInLastWord_ = n % 32;
  bitCapacity_ = static_cast<std::uint32_t>(capacity);
  wordCount_ = static_cast<std::uint32_t>(capacity / 32);
  // A shrink clears the bits above N directly: those of the new last word
  // and every word that dropped out of use, so growing again shows them 0.
  if (n < oldCount && bits_) {
    bits_[wordCount_ - 1] &= LastWordMask();
    std::memset(bits_ + wordCount_, 0, (oldWords - wordCount_) * sizeof(std::uint32_t));
  }
  if (wordCount_ == 0)
    MarkEmpty();
  else if (spanHigh_ >= wordCount_)
    spanHigh_ = wordCount_ - 1;
}

void TRecordsBitmap::ClearSpan() {
  if (!SpanEmpty() && spanLow_ < wordCount_) {
    const std::uint32_t high = std::min(spanHigh_, wordCount_ - 1);
    std::memset(bits_ + spanLow_, 0, (high - spanLow_ + 1) * sizeof(std::uint32_t));
  }
  MarkEmpty();
}

namespace {

// The set bits of Words words from Bits, 64 at a time; the empty stretches
// of a sparse set cost a test each.
std::uint32_t CountWordsPortable(const std::uint32_t* bits, std::uint32_t words) {
  std::uint32_t count = 0;
  std::uint32_t w = 0;
  for (; w + 1 < words; w += 2) {
    const std::uint64_t x = std::uint64_t(bits[w]) | std::uint64_t(bits[w + 1]) << 32;
    if (x != 0)
      count += CountBits(x);
  }
  if (w < words)
    count += CountBits(bits[w]);
  return count;
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same with the processor's own bit count, where it has one.
__attribute__((target("popcnt"))) std::uint32_t CountWordsPopcnt(const std::uint32_t* bits, std::uint32_t words) {
  std::uint64_t count = 0;
  std::uint32_t w = 0;
  for (; w + 1 < words; w += 2) {
    std::uint64_t x = 0;
    std::memcpy(&x, bits + w, sizeof x);
    count += static_cast<std::uint64_t>(__builtin_popcountll(x));
  }
  if (w < words)
    count += static_cast<std::uint64_t>(__builtin_popcount(bits[w]));
  return static_cast<std::uint32_t>(count);
}

bool HasPopcnt() {
  static const bool has = __builtin_cpu_supports("popcnt") != 0;
  return has;
}
#endif

}  // namespace

std::uint32_t TRecordsBitmap::CountSet() const {
  if (SpanEmpty() || spanLow_ >= wordCount_)
    return 0;
  const std::uint32_t words = std::min(spanHigh_, wordCount_ - 1) - spanLow_ + 1;
#if defined(__x86_64__) && defined(__GNUC__)
  if (HasPopcnt())
    return CountWordsPopcnt(bits_ + spanLow_, words);
#endif
  return CountWordsPortable(bits_ + spanLow_, words);
}

bool TRecordsBitmap::FindNext(std::int64_t& r, std::uint32_t n) const {
  if (n == 0 || r >= recordCount_ || SpanEmpty())
    return false;
  std::uint64_t position = r < 0 ? 0 : static_cast<std::uint64_t>(r);  // bit of record r + 1
  position = std::max<std::uint64_t>(position, static_cast<std::uint64_t>(spanLow_) * 32);
  // No set bit lies past the span's last word.
  const std::uint32_t endWord = std::min(wordCount_, spanHigh_ + 1);
  const std::uint64_t endBit = std::min<std::uint64_t>(recordCount_, static_cast<std::uint64_t>(endWord) * 32);
  std::uint32_t remaining = n;
  while (position < endBit) {
    auto w = static_cast<std::uint32_t>(position / 32);
    std::uint32_t word = bits_[w] & (~0u << (position % 32));
    if (word == 0) {
      // A sparse set: run over the empty words, four at a time.
      ++w;
      while (w + 4 <= endWord) {
        std::uint64_t x[2];
        std::memcpy(x, bits_ + w, sizeof x);
        if ((x[0] | x[1]) != 0)
          break;
        w += 4;
      }
      while (w < endWord && bits_[w] == 0)
        ++w;
      position = static_cast<std::uint64_t>(w) * 32;
      continue;
    }
    auto found = CountBits(word);
    if (found >= remaining) {
      r = static_cast<std::int64_t>(w) * 32 + NthLowestBit(word, remaining) + 1;
      return true;
    }
    remaining -= found;
    position = (static_cast<std::uint64_t>(w) + 1) * 32;
  }
  return false;
}

bool TRecordsBitmap::FindPrior(std::int64_t& r, std::uint32_t n) const {
  if (n == 0 || r <= 1 || SpanEmpty())
    return false;
  // Bits below End are the records below R; none lies outside the span.
  std::uint64_t end = std::min<std::uint64_t>(static_cast<std::uint64_t>(r) - 1, recordCount_);
  end = std::min<std::uint64_t>(end, (static_cast<std::uint64_t>(spanHigh_) + 1) * 32);
  const std::uint64_t low = static_cast<std::uint64_t>(spanLow_) * 32;
  std::uint32_t remaining = n;
  while (end > low) {
    auto w = static_cast<std::uint32_t>((end - 1) / 32);
    std::uint64_t inWord = end - static_cast<std::uint64_t>(w) * 32;  // 1..32 bits
    std::uint32_t word = bits_[w] & (inWord == 32 ? ~0u : (1u << inWord) - 1);
    if (word == 0) {
      while (w > spanLow_ && bits_[w - 1] == 0)
        --w;
      end = static_cast<std::uint64_t>(w) * 32;
      continue;
    }
    auto found = CountBits(word);
    if (found >= remaining) {
      r = static_cast<std::int64_t>(w) * 32 + NthHighestBit(word, remaining) + 1;
      return true;
    }
    remaining -= found;
    end = static_cast<std::uint64_t>(w) * 32;
  }
  return false;
}

void TRecordsBitmap::AndWith(const TRecordsBitmap& other) {
  if (SpanEmpty())
    return;
  // Only this span's words can hold bits; the other's words outside its own span are 0.
  const std::uint32_t high = std::min(spanHigh_, wordCount_ - 1);
  for (std::uint32_t w = spanLow_; w <= high; ++w)
    bits_[w] &= w < other.wordCount_ ? other.bits_[w] : 0u;
  bits_[wordCount_ - 1] &= LastWordMask();
  spanLow_ = std::max(spanLow_, other.spanLow_);
  spanHigh_ = std::min(high, other.spanHigh_);
  if (SpanEmpty())
    MarkEmpty();
}

void TRecordsBitmap::OrWith(const TRecordsBitmap& other) {
  std::uint32_t common = std::min(wordCount_, other.wordCount_);
  if (other.SpanEmpty() || other.spanLow_ >= common)
    return;
  const std::uint32_t high = std::min(other.spanHigh_, common - 1);
  for (std::uint32_t w = other.spanLow_; w <= high; ++w)
    bits_[w] |= other.bits_[w];
  bits_[wordCount_ - 1] &= LastWordMask();
  spanLow_ = std::min(spanLow_, other.spanLow_);
  spanHigh_ = SpanEmpty() ? high : std::max(spanHigh_, high);
}

void TRecordsBitmap::Invert() {
  for (std::uint32_t w = 0; w < wordCount_; ++w)
    bits_[w] = ~bits_[w];
  if (wordCount_ != 0)
    bits_[wordCount_ - 1] &= LastWordMask();
  MarkFull();
}

void TRecordsBitmap::ClearAll() { ClearSpan(); }

void TRecordsBitmap::SetAll() {
  if (wordCount_ == 0)
    return;
  std::memset(bits_, 0xFF, wordCount_ * sizeof(std::uint32_t));
  bits_[wordCount_ - 1] &= LastWordMask();
  MarkFull();
}

void TRecordsBitmap::Assign(const TRecordsBitmap& other) {
  if (&other == this)
    return;
  if (other.recordCount_ == 0) {
    SetRecordCount(0);
    return;
  }
  const std::uint32_t bytes = other.wordCount_ * std::uint32_t(sizeof(std::uint32_t));
  if (bytes > storageSize_) {
    // New storage: cleared, then the other's span copied in.
    void* fresh = std::calloc(bytes, 1);
    if (!fresh)
      throw std::bad_alloc();
    std::free(bits_);
    bits_ = static_cast<std::uint32_t*>(fresh);
    storageSize_ = bytes;
    MarkEmpty();
  }
  // Every word outside the span copied below must read 0, here and in the
  // words that drop out of use: clearing this bitmap's own span does both.
  ClearSpan();
  recordCount_ = other.recordCount_;
  bitsInLastWord_ = other.bitsInLastWord_;
  bitCapacity_ = other.bitCapacity_;
  wordCount_ = other.wordCount_;
  if (!other.SpanEmpty() && other.spanLow_ < wordCount_) {
    spanLow_ = other.spanLow_;
    spanHigh_ = std::min(other.spanHigh_, wordCount_ - 1);
    std::memcpy(bits_ + spanLow_, other.bits_ + spanLow_, (spanHigh_ - spanLow_ + 1) * sizeof(std::uint32_t));
  }
}

}  // namespace kestro

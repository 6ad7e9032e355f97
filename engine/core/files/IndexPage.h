// Index pages: the page header, the entries of a page in their fixed-width
// memory form, and the codec that packs them into the page body on disk
// (plain internal entries; leaf entries in one of four compression modes).
// Decoding trusts nothing it reads: a body whose entries do not fit, or whose
// leading and trailing counts cannot belong to the key, is reported as damaged.
//
// Page (page size bytes; page p of the index file):
//
//   offset width field
//        0     1 kind             0 root internal, 1 internal, 2 leaf,
//                                 3 root leaf, 4 data page
//        1     2 entries          entries in the page
//        3     4 prior page       left neighbour on the level, 0 none
//        7     4 next page        right neighbour; next free page of a free
//                                 page; next data page of a data page
//       11     2 compressed size  body bytes of a compressed leaf, else 0
//       13       body             the entries back to back (below); the rest
//                                 of the body is undefined
//
// Entry in memory (every page, key length K, K + 10 bytes):
//
//        0     K key
//        K     4 number           record number (leaf), child page (internal)
//      K+4     4 count            leaf entries under the child (internal
//                                 pages of indexes that keep counts)
//      K+8     1 L                leading bytes shared with the entry before
//      K+9     1 T                zero bytes dropped from the key's end
//
// Entry on disk, by page kind and compression mode:
//
//   internal        key, number, count                     K + 8
//   internal (text) key, number                            K + 4
//   leaf, mode 0    key, number                            K + 4
//   leaf, mode 1    L, key[L..K), number                   K - L + 5
//   leaf, mode 2    T, kept key bytes, number              K - T + 5
//   leaf, mode 3    L, T, kept key bytes from L, number    K - L - T + 6
//   data page       the body raw
//
// The kept key bytes are the key up to the dropped zeros. In a non-unique
// index whose remainder (K - L) is 5 bytes or more, the zeros dropped are
// those before the key's last 4 bytes (its RecordID), which are always kept.
// L and T are at most 254; the first entry's L is 0 (written as 0, ignored
// when read).
#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "engine/core/files/BufferedFile.h"
#include "engine/core/files/Definitions.h"
#include "engine/library/system/ByteCoding.h"

namespace kestro {

class TIndexFile;

// The decoder writes every byte of the entries it reads: nothing is zeroed
// first.
using TEntryStorage = TByteStorage;

// Copies N bytes between buffers that do not overlap, or zeroes N bytes,
// without a library call: a walk over a compressed leaf puts each key
// together from pieces of a few dozen bytes, and for those the call costs
// more than the bytes.
// N bytes, N from sizeof(T) to twice that, as two words that may overlap.
template <typename T>
inline void CopyTwoWords(std::uint8_t* to, const std::uint8_t* from, std::uint32_t n) {
  T a, b;
  std::memcpy(&a, from, sizeof(T));
  std::memcpy(&b, from + n - sizeof(T), sizeof(T));
  std::memcpy(to, &a, sizeof(T));
  std::memcpy(to + n - sizeof(T), &b, sizeof(T));
}

inline void CopyFewBytes(std::uint8_t* to, const std::uint8_t* from, std::uint32_t n) {
  if (n >= 16) {
    for (std::uint32_t i = 0; i + 16 < n; i += 16) {
      std::memcpy(to + i, from + i, 16);
      asm("" : "+r"(i));  // kept a loop, not made a call again
    }
    std::memcpy(to + n - 16, from + n - 16, 16);
  } else if (n >= 8) {
    CopyTwoWords<std::uint64_t>(to, from, n);
  } else if (n >= 4) {
    CopyTwoWords<std::uint32_t>(to, from, n);
  } else if (n > 0) {
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  }
}

inline void ZeroFewBytes(std::uint8_t* to, std::uint32_t n) {
  constexpr std::uint8_t kZeros[16] = {};
  if (n >= 16) {
    for (std::uint32_t i = 0; i + 16 < n; i += 16) {
      std::memcpy(to + i, kZeros, 16);
      asm("" : "+r"(i));
    }
    std::memcpy(to + n - 16, kZeros, 16);
  } else if (n >= 8) {
    std::memcpy(to, kZeros, 8);
    std::memcpy(to + n - 8, kZeros, 8);
  } else if (n >= 4) {
    std::memcpy(to, kZeros, 4);
    std::memcpy(to + n - 4, kZeros, 4);
  } else if (n > 0) {
    to[0] = to[n / 2] = to[n - 1] = 0;
  }
}

enum TIndexPageKind : std::uint8_t { pkRootInternal = 0, pkInternal = 1, pkLeaf = 2, pkRootLeaf = 3, pkData = 4 };

inline constexpr std::int32_t kIndexPageHeaderSize = 13;
// Bytes an entry takes in memory beyond its key: number, count, L and T.
inline constexpr std::uint32_t kIndexEntryExtra = 10;
// The most the leading and trailing counts can be.
inline constexpr std::uint16_t kMaxCompressionCount = 254;
// Index numbers of pages that belong to no index definition.
inline constexpr std::uint8_t kNoIndexNumber = 128;
inline constexpr std::uint8_t kPhysicalOrderIndex = 255;

// What a page takes from its index's definition. A page of no index
// (index number 128 or 255) has Defined false and keeps its body as read.
// A compression byte above 3 (damage) is taken as 0.
struct TPageSettings {
  bool Defined = false;
  std::uint16_t KeyLength = 0;
  bool Unique = false;
  bool TextIndex = false;  // internal entries carry no count
  std::uint8_t Compression = icNone;

  static TPageSettings FromDefinition(const TIndexDefinition& definition);
};

// Bytes of one entry in memory.
inline std::uint32_t IndexEntrySize(std::uint16_t keyLength) { return std::uint32_t(keyLength) + kIndexEntryExtra; }

inline bool IsLeafKind(std::uint8_t kind) { return kind == pkLeaf || kind == pkRootLeaf; }
inline bool IsInternalKind(std::uint8_t kind) { return kind == pkRootInternal || kind == pkInternal; }

// Whether leaf entries of these settings are stored compressed (modes 1-3).
inline bool IsCompressedMode(const TPageSettings& s) {
  return s.Compression >= icDuplicateByte && s.Compression <= icFull;
}

// The RecordID that ends every key of a non-unique index.
inline constexpr std::uint32_t kRecordIDBytes = 4;

// Whether the key's RecordID (its last 4 bytes) is kept apart from the
// trailing zeros: a non-unique index with at least 5 bytes after the shared
// ones. Otherwise the zeros are counted at the very end of the key.
inline bool KeepsRecordIDApart(const TPageSettings& s, std::uint32_t leading) {
  return !s.Unique && std::uint32_t(s.KeyLength) - leading >= kRecordIDBytes + 1;
}

// Whether a leaf entry stored in compression Mode after Leading shared bytes
// keeps its RecordID apart: mode 1 drops no zeros, so never.
inline bool StoresRecordIDApart(const TPageSettings& s, std::uint8_t mode, std::uint32_t leading) {
  return mode != icDuplicateByte && KeepsRecordIDApart(s, leading);
}

// The leading and trailing counts of the leaf entry stored at P in
// compression mode Mode (1 to 3); a page's first entry (First) has no
// leading count, whatever its byte holds.
inline void StoredCounts(std::uint8_t mode, const std::uint8_t* p, bool first, std::uint32_t& leading,
                         std::uint32_t& trailing) {
  leading = !first && (mode == icDuplicateByte || mode == icFull) ? p[0] : 0;
  trailing = mode == icTrailingByte ? p[0] : mode == icFull ? p[1] : 0;
}

// Puts bytes [Leading, K) of a key stored with counts Leading and Trailing
// from its kept bytes at Src (the RecordID kept Apart from the zeros or not).
inline void PutKeptBytes(std::uint8_t* key, std::uint32_t k, std::uint32_t leading, std::uint32_t trailing, bool apart,
                         const std::uint8_t* src) {
  const std::uint32_t kept = k - leading - trailing;
  if (apart) {
    const std::uint32_t front = kept - kRecordIDBytes;
    CopyFewBytes(key + leading, src, front);
    ZeroFewBytes(key + leading + front, trailing);
    std::memcpy(key + k - kRecordIDBytes, src + front, kRecordIDBytes);
  } else {
    CopyFewBytes(key + leading, src, kept);
    ZeroFewBytes(key + leading + kept, trailing);
  }
}

// Bytes one entry takes on disk in a page of Kind with counts L and T (see
// the table above); 0 for data pages and unknown kinds.
std::uint32_t EncodedEntrySize(const TPageSettings& settings, std::uint8_t kind, std::uint8_t leading,
                               std::uint8_t trailing);

// The fewest bytes any entry of a page of Kind can take on disk (at least 4);
// bounds how many entries a body of a given size can hold.
std::uint32_t MinEncodedEntrySize(const TPageSettings& settings, std::uint8_t kind);

// The leading and trailing counts of Key stored after PreviousKey (null for a
// page's first entry), by the settings' compression mode: L only in modes 1
// and 3, T only in modes 2 and 3, both 0 otherwise. Reads K bytes of each
// key; does not allocate.
void ComputeEntryCompression(const TPageSettings& settings, const std::uint8_t* previousKey, const std::uint8_t* key,
                             std::uint8_t& leading, std::uint8_t& trailing);

// Decodes Count entries of a page of Kind (0 to 3) from Body (BodySize bytes)
// into Entries, which must have room for Count entries of IndexEntrySize
// bytes. Used receives the body bytes the entries took. Returns false, with
// Entries partly written, when the body is damaged: the entries do not fit,
// a count L above K or T above K - L (or above K - L - 4 where the RecordID
// is kept apart), a kind above 3 with entries, an unknown mode, or settings
// without a definition. Never reads outside Body.
bool DecodeIndexPageBody(const TPageSettings& settings, std::uint8_t kind, std::uint32_t count,
                         const std::uint8_t* body, std::uint32_t bodySize, std::uint8_t* entries, std::uint32_t& used);

// DecodeIndexPageBody that checks the body without decoding it.
bool CheckIndexPageBody(const TPageSettings& settings, std::uint8_t kind, std::uint32_t count,
                        const std::uint8_t* body, std::uint32_t bodySize, std::uint32_t& used);

// Encodes Count entries of a page of Kind (0 to 3) into Body. Used receives
// the bytes written; the rest of Body is left as it was. Returns false when
// the entries do not fit in BodySize or an entry's L or T does not hold for
// its key (the key would not decode to itself); nothing usable is written
// then. Never writes outside Body.
bool EncodeIndexPageBody(const TPageSettings& settings, std::uint8_t kind, std::uint32_t count,
                         const std::uint8_t* entries, std::uint8_t* body, std::uint32_t bodySize, std::uint32_t& used);

// One cached page of an index file. The header fields and the entries live
// in memory in the form above; the page is encoded only on its way to the
// file, so searches and entry moves work on fixed-width entries. A page read
// or written keeps the page as the file holds it (its image) and decodes it
// only when asked for what the image cannot give: entries of an
// uncompressed page are read from the image in place (the disk form is the
// memory form without L and T, at a shorter stride), a compressed leaf's
// record numbers are walked there (ForEachEntryNumber, GetLastKey), and a
// change decodes. The cache so holds many more pages in its budget, reads
// skip the decoding, and a commit takes the bytes a page replaces from its
// image instead of reading them back. Positions
// are 1-based; a position outside 1..entries reads as 0 (or null) and is
// ignored by setters, so a damaged tree cannot make a page write outside
// itself. Setters mark the page dirty when they change something. Owned by
// its file's cache; used by one thread at a time.
class TPage : public TBuffer {
public:
  explicit TPage(TIndexFile& owner);

  TIndexFile& File() const { return file_; }
  const TPageSettings& Settings() const { return settings_; }
  // The index number the page was last cleared for (128 or 255: none).
  std::uint8_t IndexNumber() const { return indexNumber_; }

  // --- Buffer operations -------------------------------------------------

  // Takes header, settings and entries of another page (a plain buffer:
  // only its number and dirty flag).
  void Assign(const TBuffer& other) override;
  // Copy the entry storage (the body of a data page) in and out.
  void SetData(const void* source) override;
  void GetData(void* target) const override;
  // Zero header, no entries, the settings of index IndexNumber; clean.
  void Clear(std::uint8_t indexNumber) override;
  // Takes a page as read from the file (deciphered first when the table is
  // encrypted) and decodes its body. Raises 8965 (KESTRO_INDEXCORRUPT) for a damaged body.
  void LoadFrom(const std::uint8_t* source) override;
  // The image, a page long, for a read of the page (the file is not
  // encrypted), and LoadFrom of what the read put there.
  std::uint8_t* ReadTarget() override;
  void LoadRead() override;
  // Writes the page as the file holds it (enciphered when encrypted).
  // Raises 8965 (KESTRO_INDEXCORRUPT) when the entries do not fit or do not encode to themselves.
  void SaveTo(std::uint8_t* target) override;
  // SaveTo that copies the entries unchanged since the page was read or
  // last saved from the page as the file holds it (OnDisk) instead of
  // encoding them again, those before and those after the ones that
  // changed: a page that lost or gained one entry encodes that entry's
  // neighbour only.
  void SaveOver(std::uint8_t* target, const std::uint8_t* onDisk) override;
  void SaveFailed() override;
  // The image, when it is what the file holds (not for encrypted tables).
  bool FileBytes(std::uint8_t* target) const override;
  bool HandOverFileBytes(TByteStorage& bytes) override;
  bool CanHandOverFileBytes() const override;
  bool SavesWholeBlock() const override;
  std::size_t SavedChanges(std::pair<std::uint32_t, std::uint32_t>* spans) const override;
  void Unpinned() override { DropStaleImage(); }
  bool SameAs(const TBuffer& other) const override;
  bool SameAsData(const void* source) const override;
  // The decoded entries count as they lie in memory, often several times
  // the page's size on disk.
  std::size_t HeldBytes() const override {
    return sizeof(TPage) + storage_.capacity() + image_.capacity() + fileCopy_.capacity() + DataCapacity() + 1 +
           2 * kBufferBookkeepingBytes;
  }

  // --- Header ------------------------------------------------------------

  std::uint8_t GetKind() const { return kind_; }
  void SetKind(std::uint8_t kind);
  std::uint16_t GetEntries() const { return entries_; }
  // Resizes the entry storage; new entries are zero.
  void SetEntries(std::uint16_t count);
  std::int32_t GetPriorPage() const { return priorPage_; }
  void SetPriorPage(std::int32_t page);
  std::int32_t GetNextPage() const { return nextPage_; }
  void SetNextPage(std::int32_t page);
  // Body bytes the entries of a compressed leaf take, kept up to date by
  // UpdateCompression; may exceed the body while the page is overfull.
  std::uint32_t GetCompressedSize() const { return compressedSize_; }
  void SetCompressedSize(std::uint32_t size);

  bool IsLeaf() const { return IsLeafKind(kind_); }
  bool IsInternal() const { return IsInternalKind(kind_); }
  bool IsDataPage() const { return raw_; }
  bool IsCompressedLeaf() const { return IsLeaf() && IsCompressedMode(settings_); }
  // Whether internal entries of this index carry record counts.
  bool KeepsCounts() const { return !settings_.TextIndex; }
  std::uint16_t GetKeyLength() const { return settings_.KeyLength; }
  // Page size - 13.
  std::uint32_t GetBodySize() const;

  // --- Entries -------------------------------------------------------------

  // The entry's bytes (key first, then number, count, L, T), or null. Valid
  // until the next change of the entry count.
  // Inline: walks over the entries of a leaf read them one by one.
  const std::uint8_t* GetEntry(std::int32_t a) const { return HasEntry(a) ? EntryAt(a) : nullptr; }
  std::int32_t GetEntryNumber(std::int32_t a) const {
    return HasEntry(a) ? LoadLE<std::int32_t>(EntryAt(a) + settings_.KeyLength) : 0;
  }
  void SetEntryNumber(std::int32_t a, std::int32_t number);
  // The count of an internal entry; 1 in a leaf; 0 without such an entry.
  std::int32_t GetEntryCount(std::int32_t a) const;
  // On internal pages of indexes that keep counts only.
  void SetEntryCount(std::int32_t a, std::int32_t count);
  void IncEntryCount(std::int32_t a);
  void DecEntryCount(std::int32_t a);
  std::uint8_t GetEntryLeading(std::int32_t a) const;
  std::uint8_t GetEntryTrailing(std::int32_t a) const;
  // Records under the page: the sum of an internal page's counts, the
  // entries of a leaf.
  std::int64_t GetPageRecords() const;
  // The counts of entries 1 to A - 1 (A - 1 in a leaf).
  std::int64_t GetRecordsBefore(std::int32_t a) const;

  // Makes room after entry P (0 = at the front; clipped to the page),
  // copies Key (K bytes; null gives zeros) into the new entry, zeroes its
  // other fields and returns its position P + 1. Key may point into this
  // page. Raises 8965 (KESTRO_INDEXCORRUPT) when the page already holds 65535 entries.
  std::int32_t InsertEntry(const std::uint8_t* key, std::int32_t p);
  // InsertEntry after the last entry, its record number set and (in a
  // compressed leaf) its compression and the page's size brought up to
  // date, as SetEntryNumber and UpdateCompression after the insert would:
  // a load in key order adds each entry so. Key must not point into this
  // page.
  std::int32_t AppendEntry(const std::uint8_t* key, std::int32_t number);
  // Room for Count more entries before an insert moves the storage.
  void ReserveEntries(std::uint32_t count);
  // Overwrites the key of entry A; in a compressed leaf the counts of A and
  // of the entry after it and the compressed size follow.
  void SetEntryKey(std::int32_t a, const std::uint8_t* key);
  // Removes entry P and returns min(P, entries left). Compression is the
  // caller's: UpdateCompression(P, false) first.
  std::int32_t DeleteEntry(std::int32_t p);

  // Entries an uncompressed page holds: body / (K + 8) for an internal page
  // that keeps counts, body / (K + 4) otherwise.
  std::int32_t GetEntryLimit() const;
  // Uncompressed: more entries than the limit; compressed leaf: compressed
  // size above the body.
  bool IsOverfull() const;

  // Keeps L, T and the compressed size right for entry A just inserted
  // (Inserted) or about to be removed: A's own counts, and in modes 1 and 3
  // those of the entry after it. Nothing (size 0) on other pages.
  void UpdateCompression(std::int32_t a, bool inserted);
  // The compressed size from the stored counts (0 on other pages).
  void RecomputeCompressedSize();
  // L and T of entry A against the entry before it, without size keeping
  // (for an entry that became first after a split or move).
  void RecomputeEntryCompression(std::int32_t a);
  // L and T of every entry, then the compressed size.
  void RecomputeCompression();

  // Whether the entries are still only in the image, not decoded.
  bool IsEncoded() const { return encoded_; }
  // Copies the last entry's key (K bytes) into Key; false without entries.
  // Does not decode the page.
  bool GetLastKey(std::uint8_t* key) const;
  // Calls Visit with the number of each entry from From (at least 1) to the
  // last, in order. Does not decode the page.
  template <typename F>
  void ForEachEntryNumber(std::int32_t from, F&& visit) const {
    if (raw_)
      return;
    from = std::max<std::int32_t>(from, 1);
    const std::uint32_t k = settings_.KeyLength;
    if (!encoded_ || imageStride_) {
      for (std::int32_t a = from; a <= entries_; ++a)
        visit(LoadLE<std::int32_t>(EntryAt(a) + k));
      return;
    }
    // The number ends a leaf entry on disk and follows the key of an
    // internal one.
    const bool leaf = IsLeaf();
    const std::uint8_t* p = ImageBody();
    for (std::int32_t a = 1; a <= entries_; ++a) {
      const std::uint32_t size = EncodedSizeAt(p, a == 1);
      if (a >= from)
        visit(LoadLE<std::int32_t>(leaf ? p + size - 4 : p + k));
      p += size;
    }
  }

  // The longest key a compressed leaf is searched and edited for in its
  // image; pages of longer keys decode.
  static constexpr std::uint32_t kMaxImageKey = 256;
  // An entry of a compressed leaf found in its image, with the keys around
  // it: what removing it there takes.
  struct TImageEntry {
    std::int32_t Position = 0;  // 0: every entry is above the key sought
    std::uint32_t At = 0;       // where in the body the entry starts
    std::uint32_t Size = 0;     // its bytes there
    std::uint32_t NextSize = 0;  // the bytes of the entry after it, or 0
    // The keys of the entry before it, of it and of the one after it.
    std::uint8_t Before[kMaxImageKey];
    std::uint8_t Key[kMaxImageKey];
    std::uint8_t After[kMaxImageKey];
  };
  // Whether FindInImage can search the page: a compressed leaf of two
  // entries or more, still only in its image.
  bool SearchableInImage() const {
    return encoded_ && !imageStride_ && IsCompressedLeaf() && entries_ >= 2 && settings_.KeyLength <= kMaxImageKey;
  }
  // In a page SearchableInImage: the last entry whose key Compare (a key of
  // the page against the one sought, as a three-way result) finds not
  // above, as UpperBound finds it, without decoding the page. A delete of
  // one entry would otherwise decode a few hundred. Keys are put together
  // entry by entry and compared every few entries, then one by one after
  // the last such key not above.
  template <typename F>
  void FindInImage(F&& compare, TImageEntry& found) const {
    constexpr std::int32_t kStep = 8;
    const std::uint32_t k = settings_.KeyLength;
    // The walk's settings and body held here: Compare may reach anything,
    // so read through the page they would be loaded again at every step
    // and the steps could not be made for the page's one mode.
    const TPageSettings settings = settings_;
    const std::uint8_t* const body = ImageBody();
    auto step = [&settings, body](TImageWalk& walk, std::uint8_t* key) { StepImage(settings, body, walk, key); };
    // Walked up to Mark: the state before the last compared entry not
    // above, and the key of the entry before it.
    TImageWalk walk, mark;
    std::uint8_t run[kMaxImageKey], marked[kMaxImageKey], ring[3][kMaxImageKey];
    while (walk.Entry < entries_) {
      const bool compared = (walk.Entry + 1) % kStep == 0;
      const TImageWalk before = walk;
      if (compared)
        CopyFewBytes(marked, run, k);
      step(walk, run);
      if (!compared)
        continue;
      if (compare(static_cast<const std::uint8_t*>(run)) > 0)
        break;
      mark = before;
      CopyFewBytes(ring[0], marked, k);
    }
    // One by one from the mark: the keys of the last three entries walked
    // rotate through the ring, entry Mark + 1 in slot 1 after its
    // predecessor's key in slot 0.
    std::uint32_t at[3] = {0, 0, 0}, size[3] = {0, 0, 0};
    std::int32_t last = mark.Entry;  // the last entry not above
    walk = mark;
    while (walk.Entry < entries_) {
      const std::int32_t slot = (walk.Entry + 1 - mark.Entry) % 3;
      CopyFewBytes(ring[slot], ring[(slot + 2) % 3], k);
      at[slot] = walk.At;
      step(walk, ring[slot]);
      size[slot] = walk.Size;
      if (compare(static_cast<const std::uint8_t*>(ring[slot])) > 0)
        break;
      last = walk.Entry;
    }
    found.Position = last;
    found.NextSize = 0;
    if (last == 0)
      return;
    const std::int32_t slot = (last - mark.Entry) % 3;
    found.At = at[slot];
    found.Size = size[slot];
    if (last < walk.Entry)
      found.NextSize = size[(slot + 1) % 3];
    std::memcpy(found.Before, ring[(slot + 2) % 3], k);
    std::memcpy(found.Key, ring[slot], k);
    std::memcpy(found.After, ring[(slot + 1) % 3], k);
  }
  // Removes the entry FindInImage found (Position above 0) from the image,
  // encoding only the entry after it anew; the file's bytes stay at hand.
  // False, with nothing changed, when the page cannot be edited so (it
  // would be left without entries, or the entry after would not fit).
  bool DeleteInImage(const TImageEntry& found);

  // Makes the page a data page (kind 4): no entries, a zeroed raw body of
  // page size - 13 bytes.
  void SetDataPage();
  // The raw body of a data page (or of a page kept as read), or null.
  std::uint8_t* GetDataBody() { return raw_ ? storage_.data() : nullptr; }
  const std::uint8_t* GetDataBody() const { return raw_ ? storage_.data() : nullptr; }

private:
  // A walk over the entries of a compressed leaf's image.
  struct TImageWalk {
    std::int32_t Entry = 0;  // entries walked
    std::uint32_t At = 0;    // where the next one starts
    std::uint32_t Size = 0;  // the bytes of the last one walked
  };
  // Walks one entry of the compressed leaf body Body of Settings: Key,
  // holding the key of the entry before, receives its key. Inline: a
  // search walks every entry up to the key sought, and the calls cost
  // about as much as the step.
  static void StepImage(const TPageSettings& settings, const std::uint8_t* body, TImageWalk& walk,
                        std::uint8_t* key) {
    const std::uint32_t k = settings.KeyLength;
    const std::uint8_t mode = settings.Compression;
    const std::uint8_t* p = body + walk.At;
    std::uint32_t leading, trailing;
    StoredCounts(mode, p, walk.Entry == 0, leading, trailing);
    const std::uint32_t lengthBytes = mode == icFull ? 2 : 1;
    PutKeptBytes(key, k, leading, trailing, StoresRecordIDApart(settings, mode, leading), p + lengthBytes);
    walk.Size = k - leading - trailing + lengthBytes + 4;
    walk.At += walk.Size;
    ++walk.Entry;
  }
  // Whether the entries are edited in the image: an uncompressed page as
  // read holds them there in their memory form's order, so a count, a
  // number or a delete needs no decode.
  bool InPlace() const { return encoded_ && imageStride_; }
  // The image's body, to be edited in place at body bytes [From, To); the
  // file's bytes are kept first.
  std::uint8_t* EditImage(std::uint32_t from, std::uint32_t to);
  // Sets the 4 bytes at Offset of entry A in the image (InPlace).
  void SetImageField(std::int32_t a, std::uint32_t offset, std::int32_t value);
  // Decodes the image into the entries.
  void Materialize() const {
    if (encoded_)
      Decode();
  }
  void Decode() const;
  // Lets an image go that neither holds the entries nor is the file's.
  void DropStaleImage();
  // LoadFrom of Page in clear, which may be the image itself (InImage).
  void Load(const std::uint8_t* page, bool inImage);
  // The image just read or saved holds the entries.
  void TakeImage();
  // Bytes of the entry at P of the body as read (First: the page's first).
  std::uint32_t EncodedSizeAt(const std::uint8_t* p, bool first) const;
  const std::uint8_t* ImageBody() const { return image_.data() + kIndexPageHeaderSize; }
  // Entry A's bytes; callers check A first (HasEntry). Read from the image
  // in place where it has the memory form's fields (a count only where
  // the index keeps counts, L and T never).
  std::uint8_t* EntryAt(std::int32_t a) {
    Materialize();
    assert(HasEntry(a) && StorageFits());
    return storage_.data() + std::size_t(a - 1) * entrySize_;
  }
  const std::uint8_t* EntryAt(std::int32_t a) const {
    if (InPlace())
      return ImageBody() + std::size_t(a - 1) * imageStride_;
    Materialize();
    assert(HasEntry(a) && StorageFits());
    return storage_.data() + std::size_t(a - 1) * entrySize_;
  }
  // The storage holds exactly the entries (or, kept as read, the body).
  bool StorageFits() const {
    if (encoded_)
      return storage_.empty();
    return raw_ ? storage_.size() == GetBodySize() : storage_.size() == std::size_t(entries_) * entrySize_;
  }
  bool HasEntry(std::int32_t a) const { return !raw_ && a >= 1 && a <= entries_; }
  // The counts of internal entries 1 to Last (at most the entries).
  std::int64_t SumCounts(std::int32_t last) const;
  // Encoded size of entry A from its stored counts.
  std::uint32_t StoredEntrySize(std::int32_t a) const;
  void ComputeEntry(std::int32_t a, std::int32_t previous);
  void AddSize(std::int64_t delta);
  void MarkDirty() { Dirty = true; }
  // Entry A changes (or comes or goes): the ones before it stay as encoded,
  // and so do those after it.
  void Touch(std::int32_t a) {
    if (a <= unchanged_)
      unchanged_ = static_cast<std::uint16_t>(a > 1 ? a - 1 : 0);
    TouchTail(a);
  }
  void TouchTail(std::int32_t a) {
    const std::int32_t after = std::max<std::int32_t>(0, entries_ - a);
    if (after < unchangedTail_)
      unchangedTail_ = static_cast<std::uint16_t>(after);
  }
  void ForgetEncoding() {
    unchanged_ = 0;
    unchangedTail_ = 0;
  }
  void Save(std::uint8_t* target, const std::uint8_t* onDisk);

  TIndexFile& file_;
  TPageSettings settings_;
  std::uint8_t indexNumber_ = kNoIndexNumber;
  std::uint32_t entrySize_ = kIndexEntryExtra;
  std::uint8_t kind_ = 0;
  std::uint16_t entries_ = 0;
  std::int32_t priorPage_ = 0;
  std::int32_t nextPage_ = 0;
  std::uint32_t compressedSize_ = 0;
  // The body is kept as read (data pages, pages of no index).
  bool raw_ = false;
  // Leading entries whose encoding is the one the file holds: unchanged
  // since the page was read or last saved (or 0).
  std::uint16_t unchanged_ = 0;
  // Trailing entries whose encoding is the one the file holds at the end of
  // its page, whatever came or went before them (or 0).
  std::uint16_t unchangedTail_ = 0;
  // Entries x entry size bytes, or the raw body. Sized without zeroing
  // only where every byte is written next; elsewhere given zeros. Filled
  // from Image on first use (hence mutable: a read decodes).
  mutable TEntryStorage storage_;
  // The whole page in clear as last read or saved (page size bytes), or
  // empty. Kept while the page is decoded: pointers into it stay valid.
  TEntryStorage image_;
  // What the file holds for the page while the image holds entries edited
  // in place (DeleteInImage), or empty.
  TEntryStorage fileCopy_;
  // The entries are only in the image (no storage).
  mutable bool encoded_ = false;
  // The image is what the file holds for the page.
  bool fileImage_ = false;
  // The bytes of an entry in the image when all are alike (an uncompressed
  // page), else 0.
  std::uint32_t imageStride_ = 0;
  // While fileCopy_ is kept: the body bytes [editFrom_, editTo_) hold every
  // change made in the image since it was the file's (the whole body when
  // the file's bytes after its entries were not all zero, which a save
  // zeroes).
  std::uint32_t editFrom_ = 0;
  std::uint32_t editTo_ = 0;
  // fileCopy_ went to a captured write (HandOverFileBytes) for the coming
  // save; that save, when made from the image, leaves in savedSpans_ the
  // page's spans outside of which it equals those bytes.
  bool handedOver_ = false;
  std::uint8_t savedSpans_ = 0;
  std::array<std::pair<std::uint32_t, std::uint32_t>, 2> saved_{};
};

}  // namespace kestro

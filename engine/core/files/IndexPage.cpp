// The index page codec and the page buffer. The page layout is documented in
// IndexPage.h. Every length taken from a body is checked against the body and
// the key before it is used, so a damaged page gives 8965 (KESTRO_INDEXCORRUPT) and never a read or
// write outside the page.
#include "engine/core/files/IndexPage.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <limits>

#include "engine/core/files/IndexFile.h"
#include "engine/library/system/ByteCoding.h"
#include "engine/library/text/KeyEncoding.h"

namespace kestro {

namespace {

// The entries of room a page read from the file is given for inserts.
constexpr std::size_t kInsertRoom = 4;

std::uint8_t TrailingCount(const TPageSettings& s, const std::uint8_t* key, std::uint32_t leading) {
  const std::uint32_t k = s.KeyLength;
  const std::uint32_t rest = k - leading;
  if (rest == 0)
    return 0;
  if (KeepsRecordIDApart(s, leading))
    return static_cast<std::uint8_t>(
        CountZeroBytesBackward(key + k - kRecordIDBytes - 1, static_cast<std::uint16_t>(rest - kRecordIDBytes)));
  return static_cast<std::uint8_t>(CountZeroBytesBackward(key + k - 1, static_cast<std::uint16_t>(rest)));
}

bool AllZero(const std::uint8_t* p, std::uint32_t n) {
  // Eight bytes at a time: the zero tails of padded text keys are long.
  std::uint32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, p + i, 8);
    if (word)
      return false;
  }
  for (; i < n; ++i)
    if (p[i])
      return false;
  return true;
}

// The compression mode entries of a page of Kind are stored in (0 for
// internal pages); false when such a page cannot hold entries at all.
bool BodyMode(const TPageSettings& s, std::uint8_t kind, std::uint8_t& mode) {
  mode = IsLeafKind(kind) ? s.Compression : std::uint8_t(icNone);
  return s.Defined && kind <= pkRootLeaf && mode <= icFull;
}

// The body bytes an internal entry takes.
std::uint32_t InternalEntrySize(const TPageSettings& s) { return std::uint32_t(s.KeyLength) + (s.TextIndex ? 4u : 8u); }

}  // namespace

TPageSettings TPageSettings::FromDefinition(const TIndexDefinition& definition) {
  TPageSettings s;
  s.Defined = true;
  s.KeyLength = definition.KeyLength;
  s.Unique = definition.Unique != 0;
  s.TextIndex = definition.TextIndex != 0;
  // A damaged mode byte must not make every page of the index unreadable
  // and unwritable: such an index is kept uncompressed, and the repair that
  // rebuilds it then works.
  s.Compression = definition.Compression <= icFull ? definition.Compression : std::uint8_t(icNone);
  return s;
}

std::uint32_t EncodedEntrySize(const TPageSettings& s, std::uint8_t kind, std::uint8_t leading, std::uint8_t trailing) {
  const std::uint32_t k = s.KeyLength;
  if (IsInternalKind(kind))
    return InternalEntrySize(s);
  if (!IsLeafKind(kind))
    return 0;
  switch (s.Compression) {
    case icDuplicateByte:
      return k - leading + 5;
    case icTrailingByte:
      return k - trailing + 5;
    case icFull:
      return k - leading - trailing + 6;
    default:
      return k + 4;
  }
}

std::uint32_t MinEncodedEntrySize(const TPageSettings& s, std::uint8_t kind) {
  const std::uint32_t k = s.KeyLength;
  if (IsInternalKind(kind))
    return InternalEntrySize(s);
  if (!IsLeafKind(kind))
    return 4;
  const std::uint32_t maxCount = kMaxCompressionCount;
  switch (s.Compression) {
    case icDuplicateByte:
      return k - std::min(k, maxCount) + 5;
    case icTrailingByte:
      return k - std::min(k, maxCount) + 5;
    case icFull: {
      // L and T together never pass K.
      const std::uint32_t dropped = std::min(k, 2 * maxCount);
      return k - dropped + 6;
    }
    default:
      return k + 4;
  }
}

void ComputeEntryCompression(const TPageSettings& s, const std::uint8_t* previousKey, const std::uint8_t* key,
                             std::uint8_t& leading, std::uint8_t& trailing) {
  leading = 0;
  trailing = 0;
  const std::uint8_t mode = s.Compression;
  if ((mode == icDuplicateByte || mode == icFull) && previousKey)
    leading = static_cast<std::uint8_t>(CountCommonPrefix(previousKey, key, s.KeyLength));
  if (mode == icTrailingByte || mode == icFull)
    trailing = TrailingCount(s, key, leading);
}

namespace {

// Walks Count entries of a body with every check of DecodeIndexPageBody,
// decoding them into Entries (Stride bytes apart), or with Entries null
// checking only.
bool WalkIndexPageBody(const TPageSettings& s, std::uint8_t kind, std::uint32_t count, const std::uint8_t* body,
                       std::uint32_t bodySize, std::uint8_t* entries, std::size_t stride, std::uint32_t& used) {
  used = 0;
  std::uint8_t mode;
  if (count == 0 || !BodyMode(s, kind, mode))
    return count == 0;
  if (std::uint64_t(count) * MinEncodedEntrySize(s, kind) > bodySize)
    return false;
  const bool leaf = IsLeafKind(kind);
  if (!entries && (!leaf || mode == icNone)) {
    // Entries of one size: the count fits, or the check above failed.
    used = count * (leaf ? s.KeyLength + 4u : InternalEntrySize(s));
    return true;
  }

  const std::uint32_t k = s.KeyLength;
  std::uint32_t pos = 0;
  const std::uint8_t* previous = nullptr;
  for (std::uint32_t a = 0; a < count; ++a) {
    std::uint8_t* e = entries ? entries + std::size_t(a) * stride : nullptr;
    if (e)
      std::memset(e + k, 0, kIndexEntryExtra);
    const std::uint8_t* p = body + pos;
    const std::uint32_t left = bodySize - pos;
    std::uint32_t leading = 0, trailing = 0, size;
    if (!leaf || mode == icNone) {
      size = leaf ? k + 4 : InternalEntrySize(s);
      if (size > left)
        return false;
      if (e) {
        std::memcpy(e, p, k + 4);
        if (!leaf && !s.TextIndex)
          std::memcpy(e + k + 4, p + k + 4, 4);
      }
    } else {
      const std::uint32_t lengthBytes = mode == icFull ? 2 : 1;
      if (lengthBytes > left)
        return false;
      if (mode == icDuplicateByte || mode == icFull)
        leading = a > 0 ? p[0] : 0;  // the first entry's L is ignored
      if (mode == icTrailingByte)
        trailing = p[0];
      else if (mode == icFull)
        trailing = p[1];
      if (leading > k || trailing > k - leading)
        return false;
      const bool apart = StoresRecordIDApart(s, mode, leading);
      if (apart && trailing > k - leading - kRecordIDBytes)
        return false;
      size = k - leading - trailing + lengthBytes + 4;
      if (size > left)
        return false;
      if (e) {
        const std::uint8_t* src = p + lengthBytes;
        const std::uint32_t kept = k - leading - trailing;
        if (leading)
          std::memcpy(e, previous, leading);
        PutKeptBytes(e, k, leading, trailing, apart, src);
        std::memcpy(e + k, src + kept, 4);
      }
    }
    if (e) {
      e[k + 8] = static_cast<std::uint8_t>(leading);
      e[k + 9] = static_cast<std::uint8_t>(trailing);
    }
    pos += size;
    previous = e;
  }
  used = pos;
  return true;
}

}  // namespace

bool DecodeIndexPageBody(const TPageSettings& s, std::uint8_t kind, std::uint32_t count, const std::uint8_t* body,
                         std::uint32_t bodySize, std::uint8_t* entries, std::uint32_t& used) {
  return WalkIndexPageBody(s, kind, count, body, bodySize, entries, IndexEntrySize(s.KeyLength), used);
}

bool CheckIndexPageBody(const TPageSettings& s, std::uint8_t kind, std::uint32_t count, const std::uint8_t* body,
                        std::uint32_t bodySize, std::uint32_t& used) {
  return WalkIndexPageBody(s, kind, count, body, bodySize, nullptr, 0, used);
}

namespace {

// Encodes entries First to Last - 1 (counted from 0) of a page of Kind into
// Body from Pos on, the entry before First (if any) as the one they follow;
// Pos moves past them. False as for EncodeIndexPageBody (Pos then as it was).
bool EncodeEntries(const TPageSettings& s, std::uint8_t kind, std::uint32_t first, std::uint32_t last,
                   const std::uint8_t* entries, std::uint8_t* body, std::uint32_t bodySize, std::uint32_t& pos) {
  std::uint8_t mode;
  if (first >= last)
    return true;
  if (!BodyMode(s, kind, mode))
    return false;
  const bool leaf = IsLeafKind(kind);

  const std::uint32_t k = s.KeyLength;
  const std::uint32_t entrySize = IndexEntrySize(s.KeyLength);
  const std::uint8_t* previous = first > 0 ? entries + std::size_t(first - 1) * entrySize : nullptr;
  // A page is saved long after its entries were last touched: they are
  // asked for a few hundred bytes ahead, or each waits on memory in turn.
  const std::uint32_t ahead = std::max<std::uint32_t>(1, 384 / entrySize);
  // The position is kept apart from Pos, which the body's bytes could alias.
  std::uint32_t at = pos;
  for (std::uint32_t a = first; a < last; ++a) {
    const std::uint8_t* e = entries + std::size_t(a) * entrySize;
    if (a + ahead < last)
      __builtin_prefetch(entries + std::size_t(a + ahead) * entrySize);
    if (at > bodySize)
      return false;
    std::uint8_t* p = body + at;
    const std::uint32_t left = bodySize - at;
    std::uint32_t size;
    if (!leaf || mode == icNone) {
      size = leaf ? k + 4 : InternalEntrySize(s);
      if (size > left)
        return false;
      std::memcpy(p, e, size);
    } else {
      const std::uint32_t lengthBytes = mode == icFull ? 2 : 1;
      const std::uint32_t leading = (mode != icTrailingByte && previous) ? e[k + 8] : 0;
      const std::uint32_t trailing = mode != icDuplicateByte ? e[k + 9] : 0;
      if (leading > k || trailing > k - leading)
        return false;
      if (leading && std::memcmp(e, previous, leading) != 0)
        return false;
      const bool apart = StoresRecordIDApart(s, mode, leading);
      if (apart && trailing > k - leading - kRecordIDBytes)
        return false;
      const std::uint32_t kept = k - leading - trailing;
      const std::uint32_t zerosAt = apart ? k - kRecordIDBytes - trailing : k - trailing;
      if (!AllZero(e + zerosAt, trailing))
        return false;
      size = kept + lengthBytes + 4;
      if (size > left)
        return false;
      if (mode == icDuplicateByte) {
        p[0] = static_cast<std::uint8_t>(leading);
      } else if (mode == icTrailingByte) {
        p[0] = static_cast<std::uint8_t>(trailing);
      } else {
        p[0] = static_cast<std::uint8_t>(leading);
        p[1] = static_cast<std::uint8_t>(trailing);
      }
      std::uint8_t* dst = p + lengthBytes;
      if (apart) {
        const std::uint32_t front = kept - kRecordIDBytes;
        std::memcpy(dst, e + leading, front);
        std::memcpy(dst + front, e + k - kRecordIDBytes, kRecordIDBytes);
      } else {
        std::memcpy(dst, e + leading, kept);
      }
      std::memcpy(dst + kept, e + k, 4);
    }
    at += size;
    previous = e;
  }
  pos = at;
  return true;
}

// The body bytes the first N entries of a page of Kind take in Body as the
// file holds them (the first entry's leading count taken as 0, as decoding
// takes it); 0 when they do not fit the body or a count cannot belong to the
// key. MarkAt, when given, receives where entry Mark + 1 (Mark below N)
// starts.
std::uint32_t StoredEntriesSize(const TPageSettings& s, std::uint8_t kind, std::uint32_t n, const std::uint8_t* body,
                                std::uint32_t bodySize, std::uint32_t mark, std::uint32_t* markAt) {
  std::uint8_t mode;
  if (!BodyMode(s, kind, mode))
    return 0;
  const std::uint32_t k = s.KeyLength;
  if (!IsLeafKind(kind) || mode == icNone) {
    const std::uint32_t size = IsLeafKind(kind) ? k + 4 : InternalEntrySize(s);
    const std::uint64_t total = std::uint64_t(n) * size;
    if (markAt)
      *markAt = mark * size;
    return total <= bodySize ? static_cast<std::uint32_t>(total) : 0;
  }
  const std::uint32_t lengthBytes = mode == icFull ? 2 : 1;
  std::uint32_t pos = 0;
  for (std::uint32_t a = 0; a < n; ++a) {
    if (a == mark && markAt)
      *markAt = pos;
    if (bodySize - pos < lengthBytes)
      return 0;
    const std::uint8_t* p = body + pos;
    std::uint32_t leading, trailing;
    StoredCounts(mode, p, a == 0, leading, trailing);
    if (leading > k || trailing > k - leading)
      return 0;
    const std::uint32_t size = k - leading - trailing + lengthBytes + 4;
    if (size > bodySize - pos)
      return 0;
    pos += size;
  }
  return pos;
}

}  // namespace

bool EncodeIndexPageBody(const TPageSettings& s, std::uint8_t kind, std::uint32_t count, const std::uint8_t* entries,
                         std::uint8_t* body, std::uint32_t bodySize, std::uint32_t& used) {
  used = 0;
  std::uint8_t mode;
  if (count == 0 || !BodyMode(s, kind, mode))
    return count == 0;
  std::uint32_t pos = 0;
  if (!EncodeEntries(s, kind, 0, count, entries, body, bodySize, pos))
    return false;
  used = pos;
  return true;
}

// ---------------------------------------------------------------------------
// TPage

namespace {

// Storage's assign copies element by element through the allocator; a
// page's worth goes faster as one block. Nothing of the old content is
// kept, so a storage too small is not copied when it grows.
void CopyInto(TEntryStorage& to, const std::uint8_t* from, std::size_t n) {
  to.clear();
  to.resize(n);
  if (n > 0)
    std::memcpy(to.data(), from, n);
}

}  // namespace

// The entries live in storage_; the base area is not used.
TPage::TPage(TIndexFile& owner) : TBuffer(owner, 0), file_(owner) {}

std::uint32_t TPage::GetBodySize() const {
  const std::int32_t size = file_.GetPageSize() - kIndexPageHeaderSize;
  return size > 0 ? static_cast<std::uint32_t>(size) : 0;
}

void TPage::Assign(const TBuffer& other) {
  const TPage* page = dynamic_cast<const TPage*>(&other);
  if (!page) {
    Dirty = other.Dirty;
    Number = other.Number;
    ForgetEncoding();
    return;
  }
  Dirty = page->Dirty;
  Number = page->Number;
  settings_ = page->settings_;
  indexNumber_ = page->indexNumber_;
  entrySize_ = page->entrySize_;
  kind_ = page->kind_;
  entries_ = page->entries_;
  priorPage_ = page->priorPage_;
  nextPage_ = page->nextPage_;
  compressedSize_ = page->compressedSize_;
  raw_ = page->raw_;
  storage_ = page->storage_;
  image_ = page->image_;
  fileCopy_ = page->fileCopy_;
  editFrom_ = page->editFrom_;
  editTo_ = page->editTo_;
  handedOver_ = false;
  savedSpans_ = 0;
  encoded_ = page->encoded_;
  fileImage_ = page->fileImage_;
  imageStride_ = page->imageStride_;
  ForgetEncoding();
}

void TPage::SetData(const void* source) {
  Materialize();
  ForgetEncoding();
  if (!storage_.empty())
    std::memcpy(storage_.data(), source, storage_.size());
  Dirty = true;
}

void TPage::GetData(void* target) const {
  Materialize();
  if (!storage_.empty())
    std::memcpy(target, storage_.data(), storage_.size());
}

bool TPage::SameAs(const TBuffer& other) const {
  const TPage* page = dynamic_cast<const TPage*>(&other);
  Materialize();
  if (page)
    page->Materialize();
  return page && kind_ == page->kind_ && entries_ == page->entries_ && priorPage_ == page->priorPage_ &&
         nextPage_ == page->nextPage_ && raw_ == page->raw_ && storage_ == page->storage_;
}

bool TPage::SameAsData(const void* source) const {
  Materialize();
  return storage_.empty() || std::memcmp(storage_.data(), source, storage_.size()) == 0;
}

void TPage::Clear(std::uint8_t indexNumber) {
  indexNumber_ = indexNumber;
  settings_ = file_.GetPageSettings(indexNumber);
  entrySize_ = IndexEntrySize(settings_.KeyLength);
  kind_ = 0;
  entries_ = 0;
  priorPage_ = 0;
  nextPage_ = 0;
  compressedSize_ = 0;
  raw_ = false;
  storage_.clear();
  image_.clear();
  fileCopy_.clear();
  handedOver_ = false;
  savedSpans_ = 0;
  encoded_ = false;
  fileImage_ = false;
  Dirty = false;
  ForgetEncoding();
}

void TPage::LoadFrom(const std::uint8_t* source) {
  Load(file_.BlockInClear(source, static_cast<std::uint32_t>(file_.GetPageSize())), false);
}

std::uint8_t* TPage::ReadTarget() {
  // Every byte is read into it next.
  image_.resize(static_cast<std::uint32_t>(file_.GetPageSize()));
  return image_.data();
}

void TPage::LoadRead() { Load(image_.data(), true); }

void TPage::Load(const std::uint8_t* page, bool inImage) {
  const std::uint32_t pageSize = static_cast<std::uint32_t>(file_.GetPageSize());
  const std::uint32_t bodySize = GetBodySize();
  kind_ = page[0];
  entries_ = LoadLE<std::uint16_t>(page + 1);
  priorPage_ = LoadLE<std::int32_t>(page + 3);
  nextPage_ = LoadLE<std::int32_t>(page + 7);
  compressedSize_ = 0;
  Dirty = false;
  ForgetEncoding();
  TEntryStorage().swap(fileCopy_);
  handedOver_ = false;
  savedSpans_ = 0;
  const std::uint8_t* body = page + kIndexPageHeaderSize;

  raw_ = kind_ == pkData || !settings_.Defined;
  if (raw_) {
    encoded_ = false;
    fileImage_ = false;
    compressedSize_ = LoadLE<std::uint16_t>(page + 11);
    CopyInto(storage_, body, bodySize);
    TEntryStorage().swap(image_);
    return;
  }
  // The body is checked whole now, so that a damaged page is found where it
  // is read, and decoded only when it must be.
  std::uint32_t used = 0;
  if (!CheckIndexPageBody(settings_, kind_, entries_, body, bodySize, used)) {
    entries_ = 0;
    storage_.clear();
    image_.clear();
    encoded_ = false;
    fileImage_ = false;
    file_.RaiseCorrupt();
  }
  assert(used <= bodySize);
  // The budget counts what a buffer holds: the entries of the page it held
  // before go.
  TEntryStorage().swap(storage_);
  if (!inImage)
    CopyInto(image_, page, pageSize);
  TakeImage();
  // The size is taken from the entries, not from the stored field.
  compressedSize_ = IsCompressedLeaf() ? used : 0;
  unchanged_ = unchangedTail_ = entries_;
}

void TPage::TakeImage() {
  fileImage_ = true;
  encoded_ = entries_ > 0;
  imageStride_ = IsCompressedLeaf() ? 0 : EncodedEntrySize(settings_, kind_, 0, 0);
}

void TPage::Decode() const {
  assert(encoded_ && StorageFits());
  // A few entries of room: the insert that usually follows then does not
  // move the whole page.
  storage_.reserve((std::size_t(entries_) + kInsertRoom) * entrySize_);
  storage_.resize(std::size_t(entries_) * entrySize_);
  std::uint32_t used = 0;
  [[maybe_unused]] const bool decoded =
      DecodeIndexPageBody(settings_, kind_, entries_, ImageBody(), GetBodySize(), storage_.data(), used);
  // The body was checked when it was read or encoded.
  assert(decoded);
  encoded_ = false;
}

void TPage::DropStaleImage() {
  // An image that is not the file's serves nothing once the entries are
  // decoded, and the budget would count it against the pages cached.
  if (!encoded_ && !fileImage_ && !image_.empty())
    TEntryStorage().swap(image_);
}

bool TPage::GetLastKey(std::uint8_t* key) const {
  if (raw_ || entries_ == 0)
    return false;
  const std::uint32_t k = settings_.KeyLength;
  if (!encoded_ || imageStride_) {
    std::memcpy(key, EntryAt(entries_), k);
    return true;
  }
  // The last entry holds its key from its leading count on, the entries
  // before it the bytes before that: the key is put together backwards,
  // from the few entries that give it bytes, once the sizes have placed
  // every entry.
  const std::uint8_t* body = ImageBody();
  constexpr std::size_t kLocalPlaces = 1024;
  std::uint32_t local[kLocalPlaces];
  std::vector<std::uint32_t> many;
  std::uint32_t* places = local;
  if (entries_ > kLocalPlaces) {
    many.resize(entries_);
    places = many.data();
  }
  std::uint32_t pos = 0;
  for (std::int32_t a = 0; a < entries_; ++a) {
    places[a] = pos;
    pos += EncodedSizeAt(body + pos, a == 0);
  }
  const std::uint8_t mode = settings_.Compression;
  const std::uint32_t lengthBytes = mode == icFull ? 2 : 1;
  // Bytes [0, need) of the key are still to come.
  std::uint32_t need = k;
  // N bytes from From (zeros without) at At, those of them still to come.
  auto put = [&](std::uint32_t at, const std::uint8_t* from, std::uint32_t n) {
    if (at >= need)
      return;
    n = std::min(n, need - at);
    if (from)
      std::memcpy(key + at, from, n);
    else
      std::memset(key + at, 0, n);
  };
  for (std::int32_t a = entries_ - 1; a >= 0 && need > 0; --a) {
    const std::uint8_t* p = body + places[a];
    std::uint32_t leading, trailing;
    StoredCounts(mode, p, a == 0, leading, trailing);
    if (leading >= need)
      continue;
    const std::uint8_t* src = p + lengthBytes;
    const std::uint32_t kept = k - leading - trailing;
    if (StoresRecordIDApart(settings_, mode, leading)) {
      const std::uint32_t front = kept - kRecordIDBytes;
      put(leading, src, front);
      put(leading + front, nullptr, trailing);
      put(k - kRecordIDBytes, src + front, kRecordIDBytes);
    } else {
      put(leading, src, kept);
      put(leading + kept, nullptr, trailing);
    }
    need = leading;
  }
  return true;
}

bool TPage::FileBytes(std::uint8_t* target) const {
  const TEntryStorage& bytes = fileImage_ ? image_ : fileCopy_;
  if (file_.Encrypted || bytes.size() != static_cast<std::size_t>(file_.GetPageSize()))
    return false;
  std::memcpy(target, bytes.data(), bytes.size());
  return true;
}

bool TPage::CanHandOverFileBytes() const {
  // An image as read is the page's content: it stays.
  return !fileImage_ && !file_.Encrypted && fileCopy_.size() == static_cast<std::size_t>(file_.GetPageSize());
}

bool TPage::HandOverFileBytes(TByteStorage& bytes) {
  if (!CanHandOverFileBytes())
    return false;
  bytes.swap(fileCopy_);
  TEntryStorage().swap(fileCopy_);
  handedOver_ = true;
  return true;
}

std::size_t TPage::SavedChanges(std::pair<std::uint32_t, std::uint32_t>* spans) const {
  std::copy(saved_.begin(), saved_.begin() + savedSpans_, spans);
  return savedSpans_;
}

// The header and the whole body, the body's unused end zeroed: a page is
// its file's block.
bool TPage::SavesWholeBlock() const { return true; }

std::uint32_t TPage::EncodedSizeAt(const std::uint8_t* p, bool first) const {
  std::uint32_t leading, trailing;
  StoredCounts(settings_.Compression, p, first, leading, trailing);
  return EncodedEntrySize(settings_, kind_, static_cast<std::uint8_t>(leading), static_cast<std::uint8_t>(trailing));
}

bool TPage::DeleteInImage(const TImageEntry& found) {
  const std::int32_t a = found.Position;
  if (!SearchableInImage() || a < 1 || a > entries_)
    return false;
  const std::uint32_t k = settings_.KeyLength;
  const std::uint32_t used = compressedSize_;
  const std::uint32_t next = found.At + found.Size;
  // The entry after follows the one before now: its counts are taken
  // against that one's key, in the memory form the encoder reads. Without
  // leading counts (mode 2) it stays as stored.
  const bool neighbour = found.NextSize > 0 && settings_.Compression != icTrailingByte;
  std::uint8_t encoded[kMaxImageKey + 6];
  std::uint32_t encodedSize = 0;
  if (neighbour) {
    const std::uint32_t stride = IndexEntrySize(static_cast<std::uint16_t>(k));
    std::uint8_t entries[2 * (kMaxImageKey + kIndexEntryExtra)];
    std::uint8_t* after = entries + stride;
    std::memcpy(entries, found.Before, k);
    std::memcpy(after, found.After, k);
    std::memcpy(after + k, ImageBody() + next + found.NextSize - 4, 4);
    std::memset(after + k + 4, 0, 4);
    const bool first = a == 1;
    ComputeEntryCompression(settings_, first ? nullptr : entries, after, after[k + 8], after[k + 9]);
    if (!EncodeEntries(settings_, kind_, first ? 0 : 1, first ? 1 : 2, first ? after : entries, encoded,
                       sizeof encoded, encodedSize))
      return false;
  }
  const std::uint32_t rest = neighbour ? next + found.NextSize : next;
  const std::uint32_t size = used - (rest - found.At) + encodedSize;
  if (rest > used || size > GetBodySize())
    return false;
  std::uint8_t* body = EditImage(found.At, used);
  std::memmove(body + found.At + encodedSize, body + rest, used - rest);
  std::memcpy(body + found.At, encoded, encodedSize);
  if (size < used)
    std::memset(body + size, 0, used - size);
  Touch(a);
  if (neighbour)
    TouchTail(a + 1);
  --entries_;
  compressedSize_ = size;
  MarkDirty();
  return true;
}

std::uint8_t* TPage::EditImage(std::uint32_t from, std::uint32_t to) {
  std::uint8_t* body = image_.data() + kIndexPageHeaderSize;
  if (fileImage_) {
    CopyInto(fileCopy_, image_.data(), image_.size());
    fileImage_ = false;
    // A save zeroes what follows the entries: unchanged, when the file
    // holds zeros there, as it does for pages this engine wrote.
    const std::uint32_t bodySize = GetBodySize();
    const std::uint32_t used = IsCompressedLeaf() ? compressedSize_ : std::uint32_t(entries_) * imageStride_;
    const bool zeroTail = used <= bodySize && AllZero(body + used, bodySize - used);
    editFrom_ = zeroTail ? bodySize : 0;
    editTo_ = zeroTail ? 0 : bodySize;
  }
  editFrom_ = std::min(editFrom_, from);
  editTo_ = std::max(editTo_, to);
  return body;
}

void TPage::SaveTo(std::uint8_t* target) { Save(target, nullptr); }

void TPage::SaveOver(std::uint8_t* target, const std::uint8_t* onDisk) { Save(target, onDisk); }

void TPage::SaveFailed() {
  Dirty = true;
  handedOver_ = false;
  savedSpans_ = 0;
  // The file holds what it held before, not the image; what it held is
  // not known for sure now.
  fileImage_ = false;
  TEntryStorage().swap(fileCopy_);
  ForgetEncoding();
}

void TPage::Save(std::uint8_t* target, const std::uint8_t* onDisk) {
  // Entries still only in the image are saved from it as they lie, a
  // header change or a delete in place costing no decode and no encode.
  const bool fromImage = encoded_ && !raw_;
  if (!onDisk && fileImage_ && image_.size() == GetBodySize() + kIndexPageHeaderSize)
    onDisk = image_.data();
  const std::uint32_t pageSize = static_cast<std::uint32_t>(file_.GetPageSize());
  const std::uint32_t bodySize = GetBodySize();
  // Saved from the image, the page is made up in the image itself, which
  // it becomes anyway, and copied out once.
  std::uint8_t* page =
      fromImage && image_.size() == pageSize && pageSize == bodySize + kIndexPageHeaderSize ? image_.data() : target;
  std::uint8_t* body = page + kIndexPageHeaderSize;
  // Saved in the image it was edited in, the page differs from the file
  // bytes handed over only in its header with the body's first byte (entry
  // 1's leading count, rewritten) and where the edits went.
  savedSpans_ = 0;
  if (handedOver_ && page == image_.data() && !fileImage_ && editFrom_ < editTo_) {
    constexpr std::uint32_t kHead = 16;
    static_assert(kHead > kIndexPageHeaderSize);
    const std::uint32_t from = (kIndexPageHeaderSize + editFrom_) & ~std::uint32_t(7);
    const std::uint32_t to = std::min(pageSize, (kIndexPageHeaderSize + editTo_ + 7) & ~std::uint32_t(7));
    saved_[0] = {0, kHead};
    savedSpans_ = 1;
    if (from <= kHead)
      saved_[0].second = std::max(kHead, to);
    else
      saved_[savedSpans_++] = {from, to};
  }
  handedOver_ = false;
  std::uint16_t storedSize = 0;
  // The body is written whole: what the entries do not fill is zero.
  std::uint32_t filled = 0;
  if (raw_) {
    filled = static_cast<std::uint32_t>(std::min<std::size_t>(storage_.size(), bodySize));
    std::memcpy(body, storage_.data(), filled);
    storedSize = static_cast<std::uint16_t>(std::min<std::uint32_t>(compressedSize_, 0xFFFF));
  } else if (fromImage) {
    const bool compressed = IsCompressedLeaf();
    filled = compressed ? compressedSize_ : std::uint32_t(entries_) * imageStride_;
    if (filled > bodySize)
      file_.RaiseCorrupt();
    if (page == target)
      std::memcpy(body, ImageBody(), filled);
    // Entry 1 is written as encoding writes it: no leading count, whatever
    // the file held there.
    if (compressed && (settings_.Compression == icDuplicateByte || settings_.Compression == icFull))
      body[0] = 0;
    if (compressed)
      storedSize = static_cast<std::uint16_t>(filled);
  } else if (entries_ > 0) {
    // Entries 2 to Keep are copied as the file holds them, when it holds a
    // page of this kind with at least those entries; entry 1 is encoded
    // anew (reading ignores a leading count the file may hold for it).
    // Likewise the last Tail entries, from where the file holds them at the
    // end of its entries; never entry 1 nor one of the first Keep, and never
    // the file's entry 1, whose leading count was not kept.
    const std::uint32_t keep = std::min<std::uint32_t>(unchanged_, entries_);
    const bool sameKind = onDisk && !file_.Encrypted && onDisk[0] == kind_;
    const std::uint32_t onDiskEntries = sameKind ? LoadLE<std::uint16_t>(onDisk + 1) : 0;
    const std::uint8_t* diskBody = sameKind ? onDisk + kIndexPageHeaderSize : nullptr;
    std::uint32_t prefix = 0;
    if (keep >= 2 && onDiskEntries >= keep)
      prefix = StoredEntriesSize(settings_, kind_, keep, diskBody, bodySize, 0, nullptr);
    const std::uint32_t head = prefix > 0 ? keep : 1;
    std::uint32_t tail = std::min<std::uint32_t>(unchangedTail_, entries_ - std::min<std::uint32_t>(head, entries_));
    std::uint32_t tailFrom = 0, tailBytes = 0;
    if (tail > 0 && onDiskEntries > tail) {
      const std::uint32_t all =
          StoredEntriesSize(settings_, kind_, onDiskEntries, diskBody, bodySize, onDiskEntries - tail, &tailFrom);
      tailBytes = all > tailFrom ? all - tailFrom : 0;
    }
    if (tailBytes == 0)
      tail = 0;
    std::uint32_t used = 0;
    bool encoded;
    if (prefix > 0 || tail > 0) {
      if (prefix > 0) {
        std::memcpy(body, diskBody, prefix);
        encoded = EncodeEntries(settings_, kind_, 0, 1, storage_.data(), body, bodySize, used);
        used = prefix;
        encoded = encoded && EncodeEntries(settings_, kind_, keep, entries_ - tail, storage_.data(), body, bodySize, used);
      } else {
        encoded = EncodeEntries(settings_, kind_, 0, entries_ - tail, storage_.data(), body, bodySize, used);
      }
      if (tail > 0) {
        encoded = encoded && used <= bodySize && tailBytes <= bodySize - used;
        if (encoded) {
          std::memmove(body + used, diskBody + tailFrom, tailBytes);
          used += tailBytes;
        }
      }
#ifndef NDEBUG
      std::vector<std::uint8_t> whole(bodySize, 0);
      std::uint32_t wholeUsed = 0;
      assert(!encoded || (EncodeIndexPageBody(settings_, kind_, entries_, storage_.data(), whole.data(), bodySize,
                                              wholeUsed) &&
                          wholeUsed == used && std::memcmp(whole.data(), body, used) == 0));
#endif
    } else {
      encoded = EncodeIndexPageBody(settings_, kind_, entries_, storage_.data(), body, bodySize, used);
    }
    if (!encoded)
      file_.RaiseCorrupt();
    assert(used <= bodySize);
    filled = used;
    if (IsCompressedLeaf()) {
      compressedSize_ = used;
      storedSize = static_cast<std::uint16_t>(used);
    }
  }
  std::memset(body + filled, 0, bodySize - filled);
  page[0] = kind_;
  StoreLE<std::uint16_t>(page + 1, entries_);
  StoreLE<std::int32_t>(page + 3, priorPage_);
  StoreLE<std::int32_t>(page + 7, nextPage_);
  StoreLE<std::uint16_t>(page + 11, storedSize);
  if (page != target)
    std::memcpy(target, page, pageSize);
  if (!raw_) {
    // The page as saved becomes its image; unless someone holds pointers
    // into them, the entries go until they are needed again: keeping both
    // for every page of a large commit would crowd the cache.
    if (page == target)
      image_.assign(target, target + pageSize);
    TakeImage();
    TEntryStorage().swap(fileCopy_);
    if (fromImage)
      assert(storage_.empty());
    else if (PinCount == 0)
      TEntryStorage().swap(storage_);
    else
      encoded_ = false;
  }
  if (file_.Encrypted)
    file_.EncipherBlock(target, pageSize);
  Dirty = false;
  unchanged_ = unchangedTail_ = raw_ ? 0 : entries_;
}

void TPage::SetKind(std::uint8_t kind) {
  if (kind_ != kind) {
    // The body as read is encoded for the old kind.
    Materialize();
    kind_ = kind;
    ForgetEncoding();
    MarkDirty();
  }
}

void TPage::SetEntries(std::uint16_t count) {
  if (raw_ || count == entries_)
    return;
  Materialize();
  Touch(std::min<std::int32_t>(count, entries_) + 1);
  // The last entries go, or zero entries come after them.
  unchangedTail_ = 0;
  storage_.resize(std::size_t(count) * entrySize_, 0);
  entries_ = count;
  assert(StorageFits());
  MarkDirty();
}

void TPage::SetPriorPage(std::int32_t page) {
  if (priorPage_ != page) {
    priorPage_ = page;
    MarkDirty();
  }
}

void TPage::SetNextPage(std::int32_t page) {
  if (nextPage_ != page) {
    nextPage_ = page;
    MarkDirty();
  }
}

void TPage::SetCompressedSize(std::uint32_t size) {
  if (compressedSize_ != size) {
    compressedSize_ = size;
    MarkDirty();
  }
}

void TPage::SetEntryNumber(std::int32_t a, std::int32_t number) {
  if (!HasEntry(a))
    return;
  if (InPlace()) {
    SetImageField(a, settings_.KeyLength, number);
    return;
  }
  std::uint8_t* p = EntryAt(a) + settings_.KeyLength;
  if (LoadLE<std::int32_t>(p) != number) {
    StoreLE<std::int32_t>(p, number);
    Touch(a);
    MarkDirty();
  }
}

std::int32_t TPage::GetEntryCount(std::int32_t a) const {
  if (!HasEntry(a))
    return 0;
  if (!IsInternal())
    return 1;
  if (!KeepsCounts())
    return 0;
  return LoadLE<std::int32_t>(EntryAt(a) + settings_.KeyLength + 4);
}

void TPage::SetEntryCount(std::int32_t a, std::int32_t count) {
  if (!HasEntry(a) || !IsInternal() || !KeepsCounts())
    return;
  if (InPlace()) {
    SetImageField(a, settings_.KeyLength + 4u, count);
    return;
  }
  std::uint8_t* p = EntryAt(a) + settings_.KeyLength + 4;
  if (LoadLE<std::int32_t>(p) != count) {
    StoreLE<std::int32_t>(p, count);
    Touch(a);
    MarkDirty();
  }
}

void TPage::SetImageField(std::int32_t a, std::uint32_t offset, std::int32_t value) {
  const std::size_t at = std::size_t(a - 1) * imageStride_ + offset;
  if (LoadLE<std::int32_t>(ImageBody() + at) == value)
    return;
  StoreLE<std::int32_t>(EditImage(static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(at + 4)) + at, value);
  Touch(a);
  MarkDirty();
}

void TPage::IncEntryCount(std::int32_t a) {
  if (HasEntry(a) && IsInternal() && KeepsCounts())
    SetEntryCount(a, static_cast<std::int32_t>(static_cast<std::uint32_t>(GetEntryCount(a)) + 1u));
}

void TPage::DecEntryCount(std::int32_t a) {
  if (HasEntry(a) && IsInternal() && KeepsCounts())
    SetEntryCount(a, static_cast<std::int32_t>(static_cast<std::uint32_t>(GetEntryCount(a)) - 1u));
}

// An entry read from the image in place has no L and T: its page is not
// compressed.
std::uint8_t TPage::GetEntryLeading(std::int32_t a) const {
  return HasEntry(a) && !InPlace() ? EntryAt(a)[settings_.KeyLength + 8] : 0;
}

std::uint8_t TPage::GetEntryTrailing(std::int32_t a) const {
  return HasEntry(a) && !InPlace() ? EntryAt(a)[settings_.KeyLength + 9] : 0;
}

std::int64_t TPage::GetPageRecords() const {
  if (raw_)
    return 0;
  if (!IsInternal())
    return entries_;
  return SumCounts(entries_);
}

std::int64_t TPage::SumCounts(std::int32_t last) const {
  // One pass with a fixed stride: every descent that keeps the position's
  // ordinal sums up to half an internal page per level.
  if (last <= 0 || !KeepsCounts())
    return 0;
  const std::uint8_t* p = EntryAt(1) + settings_.KeyLength + 4;
  const std::uint32_t stride = InPlace() ? imageStride_ : entrySize_;
  std::int64_t sum = 0;
  for (std::int32_t i = 0; i < last; ++i, p += stride)
    sum += LoadLE<std::int32_t>(p);
  return sum;
}

std::int64_t TPage::GetRecordsBefore(std::int32_t a) const {
  if (raw_ || a <= 1)
    return 0;
  const std::int32_t last = std::min<std::int32_t>(a - 1, entries_);
  if (!IsInternal())
    return last;
  return SumCounts(last);
}

std::int32_t TPage::InsertEntry(const std::uint8_t* key, std::int32_t p) {
  if (raw_ || entries_ == std::numeric_limits<std::uint16_t>::max())
    file_.RaiseCorrupt();
  Materialize();
  p = std::clamp<std::int32_t>(p, 0, entries_);
  const std::uint32_t k = settings_.KeyLength;
  // The key may lie in this page's storage, which the resize can move.
  std::vector<std::uint8_t> copy;
  if (key && !storage_.empty() && key >= storage_.data() && key < storage_.data() + storage_.size()) {
    copy.assign(key, key + k);
    key = copy.data();
  }
  const std::size_t at = std::size_t(p) * entrySize_;
  storage_.insert(storage_.begin() + static_cast<std::ptrdiff_t>(at), entrySize_, 0);
  ++entries_;
  Touch(p + 1);
  if (key && k)
    std::memcpy(storage_.data() + at, key, k);
  assert(StorageFits());
  MarkDirty();
  return p + 1;
}

std::int32_t TPage::AppendEntry(const std::uint8_t* key, std::int32_t number) {
  if (raw_ || entries_ == std::numeric_limits<std::uint16_t>::max())
    file_.RaiseCorrupt();
  Materialize();
  const std::uint32_t k = settings_.KeyLength;
  const std::size_t at = storage_.size();
  storage_.resize(at + entrySize_);
  ++entries_;
  const std::int32_t a = entries_;
  Touch(a);
  std::uint8_t* e = storage_.data() + at;
  if (key && k)
    std::memcpy(e, key, k);
  StoreLE<std::int32_t>(e + k, number);
  if (IsCompressedLeaf()) {
    ComputeEntry(a, a - 1);
    AddSize(StoredEntrySize(a));
  } else {
    compressedSize_ = 0;
  }
  assert(StorageFits());
  MarkDirty();
  return a;
}

void TPage::ReserveEntries(std::uint32_t count) {
  Materialize();
  storage_.reserve(storage_.size() + std::size_t(count) * entrySize_);
}

void TPage::SetEntryKey(std::int32_t a, const std::uint8_t* key) {
  if (!HasEntry(a) || !key)
    return;
  const std::uint32_t k = settings_.KeyLength;
  const bool compressed = IsCompressedLeaf();
  const bool neighbour = compressed && settings_.Compression != icTrailingByte && a < entries_;
  if (compressed) {
    AddSize(-std::int64_t(StoredEntrySize(a)));
    if (neighbour)
      AddSize(-std::int64_t(StoredEntrySize(a + 1)));
  }
  Touch(a);
  std::memmove(EntryAt(a), key, k);
  if (compressed) {
    ComputeEntry(a, a - 1);
    AddSize(StoredEntrySize(a));
    if (neighbour) {
      TouchTail(a + 1);
      ComputeEntry(a + 1, a);
      AddSize(StoredEntrySize(a + 1));
    }
  }
  MarkDirty();
}

std::int32_t TPage::DeleteEntry(std::int32_t p) {
  if (!HasEntry(p))
    return std::min<std::int32_t>(std::max<std::int32_t>(p, 0), entries_);
  if (InPlace()) {
    // The entries after it move up in the image.
    const std::size_t at = std::size_t(p - 1) * imageStride_;
    const std::size_t end = std::size_t(entries_) * imageStride_;
    std::uint8_t* body = EditImage(static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(end));
    std::memmove(body + at, body + at + imageStride_, end - at - imageStride_);
    std::memset(body + end - imageStride_, 0, imageStride_);
    Touch(p);
    --entries_;
    encoded_ = entries_ > 0;
    MarkDirty();
    return std::min<std::int32_t>(p, entries_);
  }
  Materialize();
  const std::size_t at = std::size_t(p - 1) * entrySize_;
  Touch(p);
  storage_.erase(storage_.begin() + static_cast<std::ptrdiff_t>(at),
                 storage_.begin() + static_cast<std::ptrdiff_t>(at + entrySize_));
  --entries_;
  assert(StorageFits());
  MarkDirty();
  return std::min<std::int32_t>(p, entries_);
}

std::int32_t TPage::GetEntryLimit() const {
  const std::uint32_t per = std::uint32_t(settings_.KeyLength) + (IsInternal() && KeepsCounts() ? 8u : 4u);
  return static_cast<std::int32_t>(GetBodySize() / per);
}

bool TPage::IsOverfull() const {
  if (IsCompressedLeaf())
    return compressedSize_ > GetBodySize();
  return entries_ > GetEntryLimit();
}

std::uint32_t TPage::StoredEntrySize(std::int32_t a) const {
  const std::uint8_t* e = EntryAt(a);
  return EncodedEntrySize(settings_, kind_, e[settings_.KeyLength + 8], e[settings_.KeyLength + 9]);
}

void TPage::ComputeEntry(std::int32_t a, std::int32_t previous) {
  std::uint8_t* e = EntryAt(a);
  const std::uint8_t* prev = previous >= 1 ? EntryAt(previous) : nullptr;
  ComputeEntryCompression(settings_, prev, e, e[settings_.KeyLength + 8], e[settings_.KeyLength + 9]);
}

void TPage::AddSize(std::int64_t delta) {
  const std::int64_t size = std::int64_t(compressedSize_) + delta;
  // The size follows the entries exactly: it never drops below nothing.
  assert(size >= 0);
  compressedSize_ = static_cast<std::uint32_t>(std::max<std::int64_t>(0, size));
}

void TPage::UpdateCompression(std::int32_t a, bool inserted) {
  if (!IsCompressedLeaf()) {
    compressedSize_ = 0;
    return;
  }
  if (!HasEntry(a))
    return;
  Touch(a);
  const bool neighbour = settings_.Compression != icTrailingByte && a < entries_;
  if (neighbour)
    TouchTail(a + 1);
  if (inserted) {
    ComputeEntry(a, a - 1);
    AddSize(StoredEntrySize(a));
    if (neighbour) {
      AddSize(-std::int64_t(StoredEntrySize(a + 1)));
      ComputeEntry(a + 1, a);
      AddSize(StoredEntrySize(a + 1));
    }
  } else {
    AddSize(-std::int64_t(StoredEntrySize(a)));
    if (neighbour) {
      AddSize(-std::int64_t(StoredEntrySize(a + 1)));
      ComputeEntry(a + 1, a - 1);
      AddSize(StoredEntrySize(a + 1));
    }
  }
  MarkDirty();
}

void TPage::RecomputeCompressedSize() {
  std::uint32_t size = 0;
  if (IsCompressedLeaf())
    for (std::int32_t a = 1; a <= entries_; ++a)
      size += StoredEntrySize(a);
  SetCompressedSize(size);
}

void TPage::RecomputeEntryCompression(std::int32_t a) {
  if (!IsCompressedLeaf() || !HasEntry(a))
    return;
  Touch(a);
  ComputeEntry(a, a - 1);
  MarkDirty();
}

void TPage::RecomputeCompression() {
  if (IsCompressedLeaf()) {
    ForgetEncoding();
    for (std::int32_t a = 1; a <= entries_; ++a)
      ComputeEntry(a, a - 1);
    MarkDirty();
  }
  RecomputeCompressedSize();
}

void TPage::SetDataPage() {
  image_.clear();
  fileCopy_.clear();
  encoded_ = false;
  fileImage_ = false;
  raw_ = true;
  ForgetEncoding();
  entries_ = 0;
  compressedSize_ = 0;
  storage_.assign(GetBodySize(), 0);
  kind_ = pkData;
  MarkDirty();
}

}  // namespace kestro

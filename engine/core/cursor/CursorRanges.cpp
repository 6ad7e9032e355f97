// Key ranges, searches and locates on a cursor's active index, and the key
// boundary operations they share with the filter optimiser: partial keys
// filled to the lowest or highest full key, keys stepped to the next or prior
// value in index order (by the locale's collation for String bytes), and the
// tests of whether an index fits a list of fields.
//
// A range keeps its start and end keys (the key length, zero-filled to 4106
// bytes) and the ordinals of its first and last entries; the navigation steps
// stay between those ordinals. Searches build the key of a record buffer,
// fill what the caller did not give, seek it in the B-tree and compare the
// entry reached over the bytes the caller gave.
#include <algorithm>
#include <cstring>
#include <string>

#include "engine/core/cursor/CursorReadScope.h"
#include "engine/core/cursor/DataCursor.h"
#include "engine/core/engine/DataEngine.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/tables/DataTable.h"
#include "engine/library/system/ByteCoding.h"
#include "engine/library/system/Win1252Case.h"
#include "engine/library/text/LocaleCollation.h"

namespace kestro {

namespace {

// The full-text index key: 4 leading bytes counted as a word, the word up
// to byte 63, then 4 trailing bytes.
constexpr std::int32_t kTextLeadEnd = 4;
constexpr std::int32_t kTextWordStart = 3;
constexpr std::int32_t kTextWordEnd = 64;

}  // namespace

// ---------------------------------------------------------------------------
// Key boundaries

std::uint16_t TDataCursor::PartialKeyLength(std::int32_t fieldCount, std::uint16_t partial) const {
  const std::int32_t n = std::clamp<std::int32_t>(fieldCount, 0, keys_.FieldCount());
  std::int32_t length = n > 0 ? keys_.FieldKeyOffset(n - 1) + keys_.FieldKeySize(n - 1) + 1 : 0;
  if (partial > 0)
    length += partial + 1;
  return static_cast<std::uint16_t>(std::min<std::int32_t>(length, GetKeyLength()));
}

void TDataCursor::FillKeyBound(std::uint8_t* key, std::uint16_t cut, bool high) const {
  FillKeyBound(keys_, key, cut, high);
}

void TDataCursor::FillKeyBound(const TIndexKeys& keys, std::uint8_t* key, std::uint16_t cut, bool high) const {
  const std::int32_t length = keys.GetKeyLength();
  const std::uint8_t tailByte = high ? 255 : 0;
  if (keys.IsTextIndex()) {
    if (cut + 2 <= kTextWordEnd) {
      const std::int32_t from = cut == 0 ? kTextWordStart : cut + 2;
      std::fill(key + from, key + kTextWordEnd, high ? HighestChar() : LowestChar());
    }
    std::fill(key + std::min(kTextWordEnd, length), key + length, tailByte);
    return;
  }
  for (int i = 0; i < keys.FieldCount(); ++i) {
    const std::int32_t start = keys.FieldKeyOffset(i);
    const std::int32_t end = start + keys.FieldKeySize(i) + 1;
    if (end <= cut)
      continue;
    // The low end of a descending field is its highest value.
    const bool highValue = high != keys.FieldDescending(i);
    const std::uint8_t fill =
        keys.IsStringField(i) ? (highValue ? HighestChar() : LowestChar()) : (highValue ? 255 : 0);
    std::fill(key + std::max<std::int32_t>(start, cut), key + end, fill);
  }
  const std::int32_t tail = std::max<std::int32_t>(keys.FieldsKeyLength(), cut);
  if (tail < length)
    std::fill(key + tail, key + length, tailByte);
}

void TDataCursor::FillKeyLow(std::uint8_t* key, std::uint16_t cut) const { FillKeyBound(key, cut, false); }

void TDataCursor::FillKeyHigh(std::uint8_t* key, std::uint16_t cut) const { FillKeyBound(key, cut, true); }

void TDataCursor::ExtremeKey(std::uint8_t* key, bool high) const {
  const std::int32_t length = GetKeyLength();
  std::fill(key, key + length, std::uint8_t(high ? 255 : 0));
  if (keys_.IsTextIndex()) {
    std::fill(key + kTextWordStart, key + kTextWordEnd, high ? HighestChar() : LowestChar());
    return;
  }
  for (int i = 0; i < keys_.FieldCount(); ++i) {
    const std::int32_t at = keys_.FieldKeyOffset(i);
    const bool highValue = high != keys_.FieldDescending(i);
    const std::uint8_t value =
        keys_.IsStringField(i) ? (highValue ? HighestChar() : LowestChar()) : (highValue ? 255 : 0);
    key[at] = highValue ? 1 : 0;  // a value sorts above NULL
    std::fill(key + at + 1, key + at + 1 + keys_.FieldKeySize(i), value);
  }
}

void TDataCursor::LowestKey(std::uint8_t* key) const { ExtremeKey(key, false); }

void TDataCursor::HighestKey(std::uint8_t* key) const { ExtremeKey(key, true); }

// ---------------------------------------------------------------------------
// Stepping keys

TDataCursor::TKeyByte TDataCursor::KeyByteKind(std::int32_t q) const {
  TKeyByte kind;
  if (keys_.IsTextIndex()) {
    kind.String = q >= kTextLeadEnd && q < kTextWordEnd;
    return kind;
  }
  for (int i = 0; i < keys_.FieldCount(); ++i) {
    const std::int32_t start = keys_.FieldKeyOffset(i);
    if (q >= start && q <= start + keys_.FieldKeySize(i)) {
      kind.String = keys_.IsStringField(i);
      kind.Descending = keys_.FieldDescending(i);
      break;
    }
  }
  return kind;
}

bool TDataCursor::IsLowestChar(std::uint8_t c) const { return CompareChars(keys_.Locale(), c, LowestChar()) == 0; }

bool TDataCursor::IsHighestChar(std::uint8_t c) const { return CompareChars(keys_.Locale(), c, HighestChar()) == 0; }

std::uint8_t TDataCursor::CollationStep(std::uint8_t c, bool up) const {
  const TSortTable& table = keys_.SortTable();
  const auto at = std::find(table.begin(), table.end(), c);
  const std::int32_t place = at == table.end() ? 0 : std::int32_t(at - table.begin());
  const std::int32_t step = up ? 1 : -1;
  for (std::int32_t p = place + step; p >= 0 && p < std::int32_t(table.size()); p += step)
    if (CompareChars(keys_.Locale(), table[std::size_t(p)], c) != 0)
      return table[std::size_t(p)];
  return c;
}

std::uint8_t TDataCursor::NextCollationChar(std::uint8_t c) const { return CollationStep(c, true); }

std::uint8_t TDataCursor::PriorCollationChar(std::uint8_t c) const { return CollationStep(c, false); }

void TDataCursor::StepKeyAt(std::uint8_t* key, std::int32_t q, std::uint16_t length, bool up) const {
  if (q < 0)
    return;
  // Moving up the index order raises an ascending byte and lowers a
  // descending one. A byte at the end of its values wraps and carries left.
  auto atEnd = [&](std::uint8_t b, const TKeyByte& kind, bool raise) {
    if (kind.String)
      return raise ? IsHighestChar(b) : IsLowestChar(b);
    return b == (raise ? 255 : 0);
  };
  while (q > 0) {
    const TKeyByte kind = KeyByteKind(q);
    const bool raise = up != kind.Descending;
    if (!atEnd(key[q], kind, raise))
      break;
    key[q] = kind.String ? (raise ? LowestChar() : HighestChar()) : (raise ? 0 : 255);
    --q;
  }
  const TKeyByte kind = KeyByteKind(q);
  const bool raise = up != kind.Descending;
  std::uint8_t& b = key[q];
  if (atEnd(b, kind, raise)) {
    // Nothing above (below) this key: the highest (lowest) over Length.
    if (kind.String)
      FillKeyBound(key, length, raise);
    else
      std::fill(key, key + length, std::uint8_t(raise ? 255 : 0));
  } else if (kind.String) {
    b = CollationStep(b, raise);
  } else {
    b = static_cast<std::uint8_t>(raise ? b + 1 : b - 1);
  }
}

void TDataCursor::IncrementKeyAt(std::uint8_t* key, std::int32_t q, std::uint16_t length) const {
  StepKeyAt(key, q, length, true);
}

void TDataCursor::DecrementKeyAt(std::uint8_t* key, std::int32_t q, std::uint16_t length) const {
  StepKeyAt(key, q, length, false);
}

void TDataCursor::StepKeyPast(std::uint8_t* key, const std::uint8_t* bound, std::uint16_t length, bool isString,
                              bool up) const {
  const std::uint16_t k = GetKeyLength();
  if (length == 0)
    return;
  if (keys_.Locale() != 0 && isString) {
    // Characters that sort equal are skipped until the key is past the bound.
    auto past = [&] {
      const int c = CompareKeys(key, bound, k);
      return up ? c > 0 : c < 0;
    };
    for (int guard = 0; guard < 256 * 4 && !past(); ++guard)
      StepKeyAt(key, length - 1, length, up);
    return;
  }
  const std::int32_t s = isString ? 1 : 0;
  StepKeyAt(key, length - s, static_cast<std::uint16_t>(std::min<std::int32_t>(length + 1 - s, k)), up);
}

void TDataCursor::KeyAfter(std::uint8_t* key, const std::uint8_t* bound, std::uint16_t length, bool isString) const {
  StepKeyPast(key, bound, length, isString, true);
}

void TDataCursor::KeyBefore(std::uint8_t* key, const std::uint8_t* bound, std::uint16_t length, bool isString) const {
  StepKeyPast(key, bound, length, isString, false);
}

// ---------------------------------------------------------------------------
// Index fit

bool TDataCursor::IndexMatchesFields(const TIndexDefinition& wanted, const TIndexDefinition& index,
                                     bool compareDescending, bool allowPrefix) const {
  bool hasString = false;
  for (int i = 0; i < kMaxIndexFieldCount && wanted.FieldNumbers[i] != 0; ++i) {
    const TFieldDefinition* d = table_ ? table_->DataFile().GetFieldDefinition(wanted.FieldNumbers[i]) : nullptr;
    if (d && d->DataType == dtString)
      hasString = true;
  }
  if (!allowPrefix && wanted.FieldCount != index.FieldCount)
    return false;
  if (compareDescending && wanted.Descending != index.Descending)
    return false;
  if (hasString && wanted.CaseInsensitive != index.CaseInsensitive)
    return false;
  for (int i = 0; i < kMaxIndexFieldCount && wanted.FieldNumbers[i] != 0; ++i) {
    if (wanted.FieldNumbers[i] != index.FieldNumbers[i])
      return false;
    if (compareDescending && wanted.DescendingFields[i] != index.DescendingFields[i])
      return false;
  }
  return true;
}

bool TDataCursor::FindIndexForFields(std::int32_t count, const std::int16_t* fields, bool compareDescending,
                                     bool caseInsensitive, std::uint8_t& index) const {
  if (!table_ || count < 1 || count > kMaxIndexFieldCount)
    return false;
  TIndexDefinition wanted{};
  wanted.FieldCount = static_cast<std::uint8_t>(count);
  wanted.CaseInsensitive = caseInsensitive ? 1 : 0;
  for (std::int32_t i = 0; i < count; ++i)
    wanted.FieldNumbers[i] = fields[i];
  const std::int32_t secondary = IndexFile().GetSecondaryCount();
  for (std::int32_t i = 0; i <= secondary; ++i)
    if (IndexMatchesFields(wanted, IndexFile().GetIndexDefinition(i), compareDescending, true)) {
      index = static_cast<std::uint8_t>(i);
      return true;
    }
  return false;
}

bool TDataCursor::IndexExists(std::string_view name) const {
  if (!table_)
    return false;
  const std::int32_t secondary = IndexFile().GetSecondaryCount();
  for (std::int32_t i = 0; i <= secondary; ++i)
    if (Win1252SameTextNoCase(IndexFile().GetIndexDefinition(i).Name.View(), name))
      return true;
  return false;
}

// ---------------------------------------------------------------------------
// Ranges

void TDataCursor::ComputeRangeBounds() {
  if (!table_)
    return;
  if (IsPhysicalOrder() || !rangeApplied_ || filtered_) {
    rangeFirst_ = 1;
    rangeLast_ = GetTableRecordCount();
    return;
  }
  const std::uint16_t k = GetKeyLength();
  if (CompareKeys(rangeStartKey_.data(), rangeEndKey_.data(), k) > 0) {
    rangeFirst_ = rangeLast_ = 0;
    return;
  }
  rangeFirst_ = tree_->CountToRangeStart(rangeStartKey_.data(), k);
  rangeLast_ = tree_->CountToRangeEnd(rangeEndKey_.data(), k);
}

void TDataCursor::SetRange(bool keysReady, const std::uint8_t* start, std::int32_t startFieldCount,
                           const std::uint8_t* end, std::int32_t endFieldCount) {
  if (table_ && IsRemote()) {
    RemoteSetRange(keysReady, start, startFieldCount, end, endFieldCount);
    return;
  }
  CheckLocalTable();
  TCursorReadScope scope(*this);
  const std::int32_t fields = keys_.FieldCount();
  // The bytes a bound covers: its first N fields, or all of a non-unique
  // index's fields so that the RecordID part is filled.
  auto cover = [&](std::int32_t n) -> std::int32_t {
    if (n > 0 && n < fields)
      return PartialKeyLength(n, 0);
    return keys_.Unique() ? -1 : PartialKeyLength(fields, 0);
  };
  std::fill(rangeStartKey_.begin(), rangeStartKey_.end(), std::uint8_t(0));
  std::fill(rangeEndKey_.begin(), rangeEndKey_.end(), std::uint8_t(0));
  if (start) {
    BuildSearchKey(keysReady, start, rangeStartKey_.data());
    if (const std::int32_t cut = cover(startFieldCount); cut >= 0)
      FillKeyLow(rangeStartKey_.data(), static_cast<std::uint16_t>(cut));
  } else {
    LowestKey(rangeStartKey_.data());
  }
  if (end) {
    BuildSearchKey(keysReady, end, rangeEndKey_.data());
    if (const std::int32_t cut = cover(endFieldCount); cut >= 0)
      FillKeyHigh(rangeEndKey_.data(), static_cast<std::uint16_t>(cut));
  } else {
    HighestKey(rangeEndKey_.data());
  }
  rangeApplied_ = true;
  ApplyFilters();  // computes the range bounds
  Resync();
}

void TDataCursor::ResetRange() {
  if (!table_)
    RaiseError(KESTRO_NOCURRREC);
  if (IsRemote()) {
    RemoteResetRange();
    return;
  }
  TCursorReadScope scope(*this);
  DropRange();
  ApplyFilters();
  Resync();
}

void TDataCursor::ReadChainLeaf(std::int32_t pageNumber, std::int32_t pages, TPageRef& page) {
  ReadChainLeaf(*tree_, pageNumber, pages, page);
}

void TDataCursor::ReadChainLeaf(TBTree& tree, std::int32_t pageNumber, std::int32_t pages, TPageRef& page) {
  if (pages > IndexFile().GetBufferCount())
    RaiseError(KESTRO_INDEXCORRUPT);  // a leaf chain that loops
  tree.ReadIndexPage(pageNumber, page);
  if (!page->IsLeaf())
    RaiseError(KESTRO_INDEXCORRUPT);
}

std::int64_t TDataCursor::MarkRangeRecords(TRecordsBitmap& bitmap, const TIndexPosition& position,
                                           const std::uint8_t* endKey) {
  if (!tree_ || position.Page == 0)
    return 0;
  const std::uint16_t k = GetKeyLength();
  // Only bits turned on count, so that a walk retried after a change of the
  // tree does not count its first part twice.
  std::int64_t marked = 0;
  tree_->Retry([&] {
    std::int32_t pageNumber = position.Page;
    std::int32_t entry = std::max(position.Entry, 1);
    for (std::int32_t pages = 0; pageNumber != 0; ++pages) {
      TPageRef page;
      ReadChainLeaf(pageNumber, pages, page);
      // A leaf whose last key lies within the range is marked whole,
      // without comparing each key (a text index compares by locale); in
      // the leaf where the range ends, halving finds the first key past it.
      // A leaf marked whole is read as the file holds it, not decoded.
      const std::int32_t entries = page->GetEntries();
      std::uint8_t last[kKeyBufferSize];
      const bool whole = page->GetLastKey(last) && CompareKeys(last, endKey, k) <= 0;
      const bool ends = !whole && entry <= entries;
      std::int32_t past = entries + 1;
      if (ends) {
        std::int32_t lo = entry;
        past = entries;  // its key lies past the end
        while (lo < past) {
          const std::int32_t mid = lo + (past - lo) / 2;
          if (CompareKeys(page->GetEntry(mid), endKey, k) > 0)
            past = mid;
          else
            lo = mid + 1;
        }
      }
      auto mark = [&](std::int32_t record) {
        if (record > 0 && std::uint32_t(record) <= bitmap.RecordCount() && !bitmap.IsSet(record)) {
          bitmap.SetBit(record);
          ++marked;
        }
      };
      if (whole) {
        page->ForEachEntryNumber(entry, mark);
      } else {
        for (; entry < past; ++entry)
          mark(page->GetEntryNumber(entry));
      }
      if (ends)
        return;
      pageNumber = page->GetNextPage();
      entry = 1;
    }
  });
  return marked;
}

// ---------------------------------------------------------------------------
// Keys of the current position

void TDataCursor::GetCurrentKey(std::uint8_t* key) {
  const std::uint16_t k = GetKeyLength();
  if (IsRemote()) {
    std::memcpy(key, remoteKey_.data(), k);
    return;
  }
  std::memset(key, 0, k);
  SettlePlacement();
  if (!HasRecords() || bof_ || eof_)
    return;
  if (IsPhysicalOrder()) {
    StoreLE(key, physicalRecord_);
    return;
  }
  if (position_.Page == 0)
    return;
  tree_->Retry([&] { tree_->ReadEntry(position_, key, nullptr); });
}

bool TDataCursor::CurrentKeyMatches(const std::uint8_t* key, std::uint16_t length) {
  SettlePlacement();
  if (!HasRecords() || bof_ || eof_ || (!IsPhysicalOrder() && position_.Page == 0))
    return false;
  std::uint8_t current[kKeyBufferSize];
  GetCurrentKey(current);
  return CompareKeys(current, key, length) == 0;
}

void TDataCursor::BuildSearchKey(bool keysReady, const std::uint8_t* values, std::uint8_t* key) const {
  const std::uint16_t k = GetKeyLength();
  if (keysReady)
    std::memcpy(key, values, k);
  else
    BuildKeyFromRecord(values, key);
}

bool TDataCursor::SeekPartial(std::uint8_t* key, std::int32_t fieldCount, std::uint16_t partial, bool nearest,
                              std::uint16_t& length) {
  const std::int32_t fields = keys_.FieldCount();
  length = 0;
  if ((fieldCount > 0 && fieldCount < fields) || !keys_.Unique() || (fieldCount <= 0 && partial > 0)) {
    const std::int32_t n = (!keys_.Unique() && fieldCount <= 0 && partial == 0) ? fields : fieldCount;
    length = PartialKeyLength(n, partial);
    std::uint8_t wanted[kKeyBufferSize];
    std::memcpy(wanted, key, GetKeyLength());
    FillKeyLow(key, length);
    SeekKey(key, true);
    return HasRecords() && CurrentKeyMatches(wanted, length);
  }
  return SeekKey(key, nearest);
}

void TDataCursor::LoadFoundRecord() {
  // A find wants one record: reading ahead from it would read a whole run of
  // slots (a leaf's worth in an order that follows the slots) per lookup.
  // Only a walk past records out of view reads ahead.
  LoadCurrentRecord(rdNone);
  SkipInvalidRecords(rdForward);
  if (eof_) {
    GoToLast();
    LoadCurrentRecord(rdBackward);
    SkipInvalidRecords(rdBackward);
  }
}

// ---------------------------------------------------------------------------
// Find and locate

void TDataCursor::CheckLocalTable() const {
  if (!table_)
    RaiseError(KESTRO_NOCURRREC);
  if (IsRemote())
    RaiseError(KESTRO_REMOTECONNECT);
}

bool TDataCursor::Find(bool keysReady, const std::uint8_t* values, std::uint8_t* result, std::uint16_t partialLength,
                       bool nearest, std::int32_t fieldCount) {
  if (table_ && IsRemote())
    return values && RemoteFind(keysReady, values, result, partialLength, nearest, fieldCount);
  CheckLocalTable();
  if (!values)
    return false;
  TCursorReadScope scope(*this);
  std::uint8_t key[kKeyBufferSize];
  BuildSearchKey(keysReady, values, key);
  std::uint8_t wanted[kKeyBufferSize];
  std::memcpy(wanted, key, GetKeyLength());
  std::uint16_t length = 0;
  bool found = SeekPartial(key, fieldCount, partialLength, nearest, length);
  // The seek compared the entry it stands on with the key: unless loading
  // the record moved the cursor, that entry need not be read again.
  const TIndexPosition seekAt = position_;
  LoadFoundRecord();
  const bool stayed = !placementPending_ && !bof_ && !eof_ && !IsPhysicalOrder() && seekAt.Page != 0 &&
                      position_.Page == seekAt.Page && position_.Entry == seekAt.Entry;
  if (found && !nearest && !stayed)
    found = CurrentKeyMatches(wanted, length > 0 ? length : GetKeyLength());
  if (result)
    std::memcpy(result, recordBuffers_[0].data(), recordBuffers_[0].size());
  return found;
}

bool TDataCursor::SeekExactKey(const std::uint8_t* key) {
  if (!HasRecords() || IsPhysicalOrder())
    return false;
  const std::uint16_t k = GetKeyLength();
  const std::uint16_t length = keys_.Unique() ? k : static_cast<std::uint16_t>(k - kNonUniqueKeySuffix);
  bool found = false;
  tree_->Retry([&] {
    TIndexPosition p;
    found = tree_->FindKey(key, length, false, p) && p.Found;
    if (found) {
      StoreIndexPosition(p);
      bof_ = eof_ = false;
    }
  });
  return found;
}

bool TDataCursor::FindExactKey(const std::uint8_t* values, std::uint8_t* result) {
  if (!table_)
    RaiseError(KESTRO_NOCURRREC);
  if (!values)
    return false;
  TCursorReadScope scope(*this);
  std::uint8_t key[kKeyBufferSize];
  BuildKeyFromRecord(values, key);
  if (!SeekExactKey(key))
    return false;
  LoadCurrentRecord(rdNone);
  if (result)
    std::memcpy(result, recordBuffers_[0].data(), recordBuffers_[0].size());
  return true;
}

bool TDataCursor::FindNearestKey(const std::uint8_t* values, std::int32_t fieldCount) {
  if (!table_)
    RaiseError(KESTRO_NOCURRREC);
  if (!values)
    return false;
  TCursorReadScope scope(*this);
  std::uint8_t key[kKeyBufferSize];
  BuildKeyFromRecord(values, key);
  bool found;
  if (fieldCount > 0 && fieldCount < keys_.FieldCount()) {
    const std::uint16_t length = PartialKeyLength(fieldCount, 0);
    std::uint8_t wanted[kKeyBufferSize];
    std::memcpy(wanted, key, GetKeyLength());
    FillKeyLow(key, length);
    SeekKey(key, true);
    std::uint8_t current[kKeyBufferSize];
    GetCurrentKey(current);
    found = HasRecords() && !eof_ && CompareKeys(current, wanted, length) <= 0;
  } else {
    found = SeekKey(key, true);
  }
  if (eof_)
    GoToLast();
  LoadCurrentRecord(rdNone);
  return found;
}

bool TDataCursor::Locate(std::int32_t fieldCount, const std::int16_t* fields, std::uint8_t* result,
                         std::uint16_t partialLength, bool caseInsensitive, const std::uint8_t* values) {
  if (table_ && IsRemote())
    return values && RemoteLocate(fieldCount, fields, result, partialLength, caseInsensitive, values);
  CheckLocalTable();
  if (!values)
    return false;
  TCursorReadScope scope(*this);
  std::uint8_t index = 0;
  if (FindIndexForFields(fieldCount, fields, false, caseInsensitive, index) &&
      (!rangeApplied_ || index == GetIndexNumber())) {
    if (partialLength > 0)
      return LocateByIndex(index, values, result, partialLength, true, fieldCount - 1);
    return LocateByIndex(index, values, result, 0, false, fieldCount);
  }
  return LocateByScan(fieldCount, fields, result, partialLength, caseInsensitive, values);
}

bool TDataCursor::LocateByIndex(std::uint8_t index, const std::uint8_t* values, std::uint8_t* result,
                                std::uint16_t partial, bool nearest, std::int32_t fieldCount) {
  const std::uint8_t remembered = GetIndexNumber();
  const bool rememberedFiltered = filtered_;
  bool found = false;
  std::uint16_t length = 0;
  std::uint8_t wanted[kKeyBufferSize];
  auto restore = [&] {
    if (GetIndexNumber() != remembered)
      SelectIndex(remembered);
    filtered_ = rememberedFiltered;
  };
  try {
    if (index != remembered) {
      SelectIndex(index);
      // The filter state is of records, so it holds in any order.
      filtered_ = rememberedFiltered;
    }
    std::uint8_t key[kKeyBufferSize];
    BuildKeyFromRecord(values, key);
    std::memcpy(wanted, key, GetKeyLength());
    found = SeekPartial(key, fieldCount, partial, nearest, length);
    LoadFoundRecord();
    restore();
  } catch (...) {
    restore();
    throw;
  }
  if (index == remembered) {
    if (found)
      found = CurrentKeyMatches(wanted, length > 0 ? length : GetKeyLength());
  } else {
    // The position reached belongs to the other index: find the same
    // record in the cursor's own order.
    const bool atRecord = !bof_ && !eof_ && physicalRecord_ > 0;
    const std::int32_t record = physicalRecord_;
    if (!atRecord) {
      SetToBegin();
      return false;
    }
    std::uint8_t own[kKeyBufferSize];
    if (IsPhysicalOrder()) {
      StoreLE(own, record);
      GoToPhysicalRecNo(record);
      LoadCurrentRecord(rdNone);
      found = found && physicalRecord_ == record;
    } else {
      BuildKeyFromRecord(recordBuffers_[0].data(), own);
      SeekKey(own, true);
      LoadCurrentRecord(rdNone);
      found = found && CurrentKeyMatches(own, GetKeyLength());
    }
  }
  if (found && result)
    std::memcpy(result, recordBuffers_[0].data(), recordBuffers_[0].size());
  return found;
}

}  // namespace kestro

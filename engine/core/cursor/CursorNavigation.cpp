// Cursor navigation: the active index, the position in index or physical
// order (first, last, steps, logical record numbers) with BOF and EOF, the
// re-positioning after changes, the current record and its copies, bookmarks
// and the read-ahead estimates. In index order a position is a leaf entry of
// the active index's B-tree; in physical order it is a record number taken
// from the filter bitmap, which there holds every live record that passes
// the filters. A step that meets a page changed on disk resynchronises the
// cursor and starts the operation again.
#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

#include "engine/core/cursor/CursorReadScope.h"
#include "engine/core/cursor/DataCursor.h"
#include "engine/core/engine/DataEngine.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/sessions/DataSession.h"
#include "engine/core/sessions/RemoteRequests.h"
#include "engine/core/tables/DataTable.h"
#include "engine/library/system/ByteCoding.h"
#include "engine/library/system/CleanUp.h"
#include "engine/library/system/Win1252Case.h"

namespace kestro {

namespace {

// A tree changing under every attempt is a damaged one.
constexpr int kMaxRestarts = 64;
// How many records ahead a walk asks for its cache lookup.
constexpr std::int64_t kLookupPrefetchDistance = 8;
// Lookups asked for further than this beyond a walk's next record belong to
// an earlier walk.
constexpr std::int64_t kLookupAheadSpan = 4096;

// Runs Operation; a page read that reports a change of the table (or a leaf
// chain that no longer holds) resynchronises the cursor and runs it again.
// A position taken before the table last changed (a record read since met
// the change) names pages of the older table: it is never used, unless the
// cursor's owner turned resynchronising off while it changes the table.
template <typename F>
void Restarting(TDataCursor& cursor, F&& operation) {
  for (int attempt = 0;; ++attempt) {
    try {
      cursor.ResyncIfChanged();
      operation();
      return;
    } catch (const ETreeChanged&) {
      if (attempt >= kMaxRestarts)
        cursor.RaiseError(KESTRO_INDEXCORRUPT);
      cursor.ResyncToTable();
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Counts, bounds and the empty position

bool TDataCursor::HasRecords() const { return table_ && GetTableRecordCount() > 0; }

void TDataCursor::RefreshBounds(bool recomputeRange) {
  // A key range computes its own bounds (after changes of the table, when
  // asked); without one the view is the index.
  if (rangeApplied_) {
    if (recomputeRange)
      ComputeRangeBounds();
    return;
  }
  rangeFirst_ = 1;
  rangeLast_ = GetTableRecordCount();
}

void TDataCursor::SetEmptyPosition() {
  position_ = TIndexPosition{};
  physicalRecord_ = 0;
  bof_ = eof_ = true;
  rangeFirst_ = rangeLast_ = 0;
  filteredCount_ = 0;
}

std::int32_t TDataCursor::GetRecordCount() const {
  if (!table_)
    return 0;
  if (IsRemote())
    return remoteRecordCount_;
  if (filtered_)
    return static_cast<std::int32_t>(filteredCount_);
  if (!rangeApplied_)
    return GetTableRecordCount();
  if (rangeFirst_ == 0 || rangeLast_ == 0)
    return 0;
  return static_cast<std::int32_t>(std::max<std::int64_t>(0, rangeLast_ - rangeFirst_ + 1));
}

std::int32_t TDataCursor::GetRecNo() {
  if (table_ && IsRemote())
    return static_cast<std::int32_t>(position_.Ordinal);
  SettlePlacement();
  if (IsPhysicalOrder() || !HasRecords() || position_.Ordinal <= 0)
    return 0;
  const std::int64_t first = rangeApplied_ ? rangeFirst_ : 1;
  return static_cast<std::int32_t>(position_.Ordinal - first + 1);
}

std::int32_t TDataCursor::GetPhysicalRecNo() {
  if (table_ && IsRemote())
    return physicalRecord_;
  SettlePlacement();
  return HasRecords() ? physicalRecord_ : 0;
}

std::int32_t TDataCursor::GetIndexPageCount() const { return table_ ? table_->IndexFile().GetBufferCount() : 0; }

std::int32_t TDataCursor::GetBlobBlockCount() const {
  return table_ && table_->HasBlobFields() ? table_->BlobFile().GetBufferCount() : 0;
}

bool TDataCursor::InTransaction() const { return table_ && table_->InTransaction(); }

// ---------------------------------------------------------------------------
// Header figures, open or closed

std::string TDataCursor::GetDescription() {
  if (table_)
    return table_->DataFile().GetDescription();
  std::uint8_t header[kFileHeaderSize];
  ReadDataHeader(header);
  const std::size_t length = std::min<std::size_t>(header[kDataDescriptionOffset], kMaxDescriptionLength);
  return std::string(reinterpret_cast<const char*>(header + kDataDescriptionOffset + 1), length);
}

TDateTime TDataCursor::GetLastUpdated() {
  if (table_)
    return table_->DataFile().GetLastWrite();
  std::uint8_t header[kFileHeaderSize];
  ReadDataHeader(header);
  return LoadLE<double>(header + kDataLastWriteOffset) + kLastWriteDelta;
}

bool TDataCursor::IsEncrypted() {
  if (table_)
    return table_->DataFile().GetEncrypted();
  std::uint8_t header[kFileHeaderSize];
  ReadDataHeader(header);
  return header[kDataEncryptedOffset] != 0;
}

std::string TDataCursor::GetPassword() const {
  return table_ && table_->DataFile().GetEncrypted() ? table_->GetTablePassword() : std::string();
}

std::int32_t TDataCursor::BlobBlocksForSize(std::int64_t bytes) {
  const std::int64_t perBlock = GetBlobBlockDataSize();
  if (bytes <= 0 || perBlock <= 0)
    return 0;
  return static_cast<std::int32_t>((bytes + perBlock - 1) / perBlock);
}

// ---------------------------------------------------------------------------
// Choosing the active index

void TDataCursor::SetIndexName(std::string_view name) {
  if (!table_)
    RaiseError(KESTRO_INVALIDINDEXNAME, name);
  if (IsRemote()) {
    if (!IsPhysicalOrder() && keys_.IsSelected() && Win1252SameTextNoCase(name, keys_.Definition().Name.View()))
      return;
    RemoteSetIndexName(name);
    return;
  }
  if (!IsPhysicalOrder() && keys_.IsSelected() && Win1252SameTextNoCase(name, keys_.Definition().Name.View()))
    return;
  const std::int32_t count = GetSecondaryIndexCount();
  for (std::int32_t i = 0; i <= count; ++i) {
    if (Win1252SameTextNoCase(name, IndexFile().GetIndexDefinition(i).Name.View())) {
      ChangeIndex(static_cast<std::uint8_t>(i));
      return;
    }
  }
  RaiseError(KESTRO_INVALIDINDEXNAME, name);
}

void TDataCursor::SetIndexNumber(std::uint8_t number) {
  if (!table_ || number == GetIndexNumber())
    return;
  if (IsRemote()) {
    // Local state only: the server's cursor keeps its own index.
    DropRange();
    SelectIndex(number);
    return;
  }
  ChangeIndex(number);
}

void TDataCursor::ChangeIndex(std::uint8_t number) {
  TCursorReadScope scope(*this);
  DropRange();
  SelectIndex(number);
  ApplyFilters();
  Resync();
}

// ---------------------------------------------------------------------------
// Filter state

void TDataCursor::ApplyFilters() {
  if (!table_)
    return;
  UpdateFilterFlag();
  RefreshBounds(true);
  if (!filtered_) {
    filteredCount_ = 0;
    keyList_.clear();
    keyListIndex_ = -1;
    return;
  }
  BuildAllFilterBitmaps();
  CombineFilterBitmaps();
  BuildKeyList();
}

void TDataCursor::BuildPhysicalBitmap() {
  // A change seen half way drops the buffers; the walk then starts again.
  for (int attempt = 0;; ++attempt) {
    const std::int32_t slots = GetRecordSlotCount();
    filterBitmap_.SetRecordCount(static_cast<std::uint32_t>(slots));
    filterBitmap_.ClearAll();
    bool complete = true;
    for (std::int32_t n = 1; n <= slots; ++n) {
      // A table larger than its cache is read past it, as a walk reads it.
      if (const std::uint8_t* bytes = DataFile().ScanRecord(this, n)) {
        if (bytes[kRecordStatusOffset] != kRecordFree)
          filterBitmap_.SetBit(n);
        continue;
      }
      TRecord* record = nullptr;
      if (!ReadRecordSlot(n, record, false, rdForward, true)) {
        complete = false;
        break;
      }
      const bool live = record->Status() != kRecordFree;
      ReleaseRecordSlot(record);
      if (live)
        filterBitmap_.SetBit(n);
    }
    if (complete)
      break;
    if (attempt >= kMaxRestarts)
      RaiseError(KESTRO_FILECORRUPT);
  }
  filteredCount_ = filterBitmap_.CountSet();
}

bool TDataCursor::PhysicalBitmapPending() const {
  return filterBitmapPending_ && filtered_ && IsPhysicalOrder() &&
         std::none_of(filters_.begin(), filters_.end(), [](const auto& f) { return f->Active; });
}

bool TDataCursor::StepLiveSlot(std::int64_t& r, bool forward) {
  const std::int64_t slots = GetRecordSlotCount();
  const TReadDirection direction = forward ? rdForward : rdBackward;
  for (std::int64_t n = forward ? std::max<std::int64_t>(r + 1, 1) : std::min(r - 1, slots); n >= 1 && n <= slots;
       forward ? ++n : --n) {
    // A walk's cache lookups land far apart in the lookup table: each one
    // waited for memory, most of a scan's time. The one a few slots on is
    // asked for now.
    DataFile().PrefetchLookup(
        static_cast<std::int32_t>(forward ? n + kLookupPrefetchDistance : n - kLookupPrefetchDistance));
    // A walk that loads what it steps onto takes the records of a table
    // larger than its cache straight from a run read past the cache.
    if (forward && loadOnLiveStep_) {
      if (const std::uint8_t* bytes = DataFile().ScanRecord(this, static_cast<std::int32_t>(n))) {
        if (bytes[kRecordStatusOffset] == kRecordFree)
          continue;
        TakeLiveSlotBytes(static_cast<std::int32_t>(n), bytes);
        r = n;
        return true;
      }
    }
    TRecord* record = nullptr;
    // A read that met a change check dropped the buffers: read again; a
    // change seen twice leaves the answer to the bitmap.
    if (!ReadRecordSlot(static_cast<std::int32_t>(n), record, false, direction, true) &&
        !ReadRecordSlot(static_cast<std::int32_t>(n), record, false, direction, true)) {
      BuildPendingBitmaps();
      return forward ? filterBitmap_.FindNext(r) : filterBitmap_.FindPrior(r);
    }
    const bool live = record->Status() != kRecordFree;
    if (live && loadOnLiveStep_)
      TakeLiveSlotRecord(static_cast<std::int32_t>(n), record);
    ReleaseRecordSlot(record);
    if (live) {
      r = n;
      return true;
    }
  }
  return false;
}

void TDataCursor::ApplyFiltersForChange(const std::uint8_t* oldRecord) {
  RefreshBounds(true);
  if (!filtered_ || physicalRecord_ <= 0)
    return;
  const bool anyActive = std::any_of(filters_.begin(), filters_.end(), [](const auto& f) { return f->Active; });
  if (!anyActive) {
    // Physical order without filters: every live record is visible.
    if (filterBitmapPending_) {
      filteredCount_ = GetTableRecordCount();
      return;
    }
    if (filterBitmap_.RecordCount() < static_cast<std::uint32_t>(physicalRecord_))
      filterBitmap_.SetRecordCount(static_cast<std::uint32_t>(GetRecordSlotCount()));
    if (!filterBitmap_.IsSet(physicalRecord_)) {
      filterBitmap_.SetBit(physicalRecord_);
      ++filteredCount_;
    }
    return;
  }
  UpdateFiltersForRecord(physicalRecord_, recordBuffers_[0].data());
  UpdateKeyListForRecord(physicalRecord_, recordBuffers_[0].data(), oldRecord);
}

void TDataCursor::ApplyFiltersForDelete() {
  RefreshBounds(true);
  if (!filtered_ || physicalRecord_ <= 0)
    return;
  RemoveRecordFromFilters(physicalRecord_);
  RemoveKeyFromList(physicalRecord_);
}

void TDataCursor::DropCurrentFromFilterState() {
  BuildPendingBitmaps();
  if (filtered_ && physicalRecord_ > 0 && filterBitmap_.IsSet(physicalRecord_)) {
    filterBitmap_.ClearBit(physicalRecord_);
    if (filteredCount_ > 0)
      --filteredCount_;
  }
}

// ---------------------------------------------------------------------------
// Index positions

void TDataCursor::StoreIndexPosition(const TIndexPosition& position) {
  std::int32_t record = 0;
  tree_->ReadEntry(position, nullptr, &record);
  StoreIndexPosition(position, record);
}

void TDataCursor::StoreIndexPosition(const TIndexPosition& position, std::int32_t record) {
  position_ = position;
  physicalRecord_ = record;
}

bool TDataCursor::EntryInView(const TIndexPosition& position) {
  if (rangeApplied_ && (position.Ordinal < rangeFirst_ || position.Ordinal > rangeLast_))
    return false;
  if (!filtered_)
    return true;
  TPageRef page;
  tree_->ReadIndexPage(position.Page, page);
  if (!page->IsLeaf() || position.Entry < 1 || position.Entry > page->GetEntries())
    throw ETreeChanged();
  return filterBitmap_.IsSet(page->GetEntryNumber(position.Entry));
}

bool TDataCursor::Step(TIndexPosition& position, bool forward, std::int32_t* record) {
  // The key list gives the entry, not its record number.
  const auto stepInKeyList = [&] {
    if (!StepInKeyList(position, forward))
      return false;
    if (record)
      tree_->ReadEntry(position, nullptr, record);
    return true;
  };
  if (filtered_ && !rangeApplied_ && keyListIndex_ >= 0 && keyListIndex_ == GetIndexNumber())
    return stepInKeyList();
  TIndexPosition q = position;
  TPageRef page;
  tree_->ReadIndexPage(q.Page, page);
  if (!page->IsLeaf())
    throw ETreeChanged();
  if (!forward)
    q.Entry = std::min<std::int32_t>(q.Entry, page->GetEntries() + 1);
  for (;;) {
    if (filtered_ && !rangeApplied_)
      PassHiddenEntries(*page, q, forward);
    if (forward ? q.Entry < page->GetEntries() : q.Entry > 1) {
      q.Entry += forward ? 1 : -1;
    } else {
      const std::int32_t sibling = forward ? page->GetNextPage() : page->GetPriorPage();
      if (sibling == 0)
        return false;
      tree_->ReadIndexPage(sibling, page);
      // An empty sibling means the chain moved under us.
      if (!page->IsLeaf() || page->GetEntries() == 0)
        throw ETreeChanged();
      q.Page = sibling;
      q.Entry = forward ? 1 : page->GetEntries();
    }
    q.Ordinal += forward ? 1 : -1;
    if (rangeApplied_ && (forward ? q.Ordinal > rangeLast_ : q.Ordinal < rangeFirst_))
      return false;
    if (!filtered_ || filterBitmap_.IsSet(page->GetEntryNumber(q.Entry))) {
      q.Found = false;
      position = q;
      if (record)
        *record = page->GetEntryNumber(q.Entry);
      return true;
    }
    // Walking past many hidden entries: the sorted key list pays for itself.
    // It reads every visible record, most of them far apart in the data
    // file, while a hidden entry costs a bit test in a page already read: a
    // record read weighs as much as a few hundred steps.
    if (keyListPending_ && !rangeApplied_ && ++keyListSkips_ > 256 * filteredCount_ + 64) {
      MakeKeyList();
      if (keyListIndex_ >= 0 && keyListIndex_ == GetIndexNumber())
        return stepInKeyList();
    }
  }
}

void TDataCursor::PassHiddenEntries(const TPage& page, TIndexPosition& q, bool forward) {
  // In a tight loop, up to the entry whose skip would make the key list due,
  // which the step itself then counts.
  const std::int32_t entries = page.GetEntries();
  const std::int64_t room = std::clamp<std::int64_t>(
      keyListPending_ ? 256 * filteredCount_ + 64 - keyListSkips_ : INT64_MAX, 0, std::int64_t(entries) + 1);
  std::int32_t e = q.Entry;
  // The walk stops at Limit: the page's end or the room left.
  const std::int32_t limit = static_cast<std::int32_t>(forward ? std::min<std::int64_t>(entries, e + room)
                                                               : std::max<std::int64_t>(1, e - room));
  auto hidden = [&](std::int32_t a) { return !filterBitmap_.IsSet(page.GetEntryNumber(a)); };
  // A leaf's entries lie at one stride: a long walk reads their numbers
  // there directly, four at a time, and tests the bits without the checks
  // of each call.
  const std::uint8_t* first = entries >= 2 ? page.GetEntry(1) : nullptr;
  const std::ptrdiff_t stride = first ? page.GetEntry(2) - first : 0;
  if (first && stride > 0 && page.GetEntry(entries) == first + std::ptrdiff_t(entries - 1) * stride) {
    const std::uint8_t* numbers = first + page.GetKeyLength();
    const std::uint32_t* bits = filterBitmap_.Bits();
    const std::uint32_t count = filterBitmap_.RecordCount();
    auto set = [&](std::int32_t a) {
      const std::uint32_t r = std::uint32_t(LoadLE<std::int32_t>(numbers + std::ptrdiff_t(a - 1) * stride)) - 1u;
      return r < count && ((bits[r / 32] >> (r % 32)) & 1u) != 0;
    };
    if (forward) {
      while (e + 4 <= limit && !(set(e + 1) | set(e + 2) | set(e + 3) | set(e + 4)))
        e += 4;
    } else {
      while (e - 4 >= limit && !(set(e - 1) | set(e - 2) | set(e - 3) | set(e - 4)))
        e -= 4;
    }
  }
  if (forward) {
    while (e < limit && hidden(e + 1))
      ++e;
  } else {
    while (e > limit && hidden(e - 1))
      --e;
  }
  const std::int32_t passed = forward ? e - q.Entry : q.Entry - e;
  q.Entry = e;
  q.Ordinal += forward ? passed : -passed;
  if (keyListPending_)
    keyListSkips_ += passed;
}

// ---------------------------------------------------------------------------
// First, last, steps and record numbers

void TDataCursor::GoToFirst() { GoToEnd(false); }

void TDataCursor::GoToLast() { GoToEnd(true); }

bool TDataCursor::FirstEntryMarkable() const {
  return !filtered_ && !rangeApplied_ && !HasKeyList() && !IsPhysicalOrder();
}

void TDataCursor::GoToEnd(bool last) {
  RefreshBounds();
  if (!HasRecords()) {
    SetEmptyPosition();
    return;
  }
  const bool markable = !last && FirstEntryMarkable();
  if (markable && firstEntry_.Table == table_ && firstEntry_.Index == GetIndexNumber() &&
      firstEntry_.Resyncs == resyncCount_ && firstEntry_.Stamp == ChangeStamp()) {
    StoreIndexPosition(firstEntry_.Position, firstEntry_.Record);
    bof_ = eof_ = false;
    return;
  }
  if (IsPhysicalOrder()) {
    const bool pending = PhysicalBitmapPending();
    std::int64_t r = last ? std::int64_t(pending ? GetRecordSlotCount() : filterBitmap_.RecordCount()) + 1 : 0;
    const bool found = pending ? StepLiveSlot(r, !last) : last ? filterBitmap_.FindPrior(r) : filterBitmap_.FindNext(r);
    if (!found) {
      SetEmptyPosition();
      return;
    }
    position_ = TIndexPosition{};
    physicalRecord_ = static_cast<std::int32_t>(r);
    bof_ = eof_ = false;
    return;
  }
  Restarting(*this, [this, last] {
    TIndexPosition p;
    // The entry's record number comes with the leaf that was read to reach
    // it: reading the leaf again for it was a page request per placement.
    std::int32_t record = 0;
    bool known = false;
    bool found;
    if (rangeApplied_) {
      found = rangeFirst_ > 0 && rangeLast_ >= rangeFirst_ && tree_->GoToOrdinal(last ? rangeLast_ : rangeFirst_, p);
    } else {
      found = last ? tree_->GoToLast(p, &record) : tree_->GoToFirst(p, &record);
      known = found;
    }
    if (found && !EntryInView(p))
      known = found = Step(p, !last, &record);
    if (!found) {
      SetEmptyPosition();
      return;
    }
    if (known)
      StoreIndexPosition(p, record);
    else
      StoreIndexPosition(p);
    bof_ = eof_ = false;
  });
  if (markable && !eof_)
    firstEntry_ = {table_, GetIndexNumber(), ChangeStamp(), resyncCount_, position_, physicalRecord_};
}

namespace {

// The set record after R in Bitmap when it lies in R's word or the few
// after it, else 0: a hint's search, a few instructions where the bitmap's
// own search costs dozens.
std::int64_t NextSetNearby(const TRecordsBitmap& bitmap, std::int64_t r) {
  if (r < 0)
    return 0;
  const std::uint32_t* bits = bitmap.Bits();
  const std::uint32_t words = bitmap.WordCount();
  // Record r is bit r - 1: the records after it start at bit r.
  auto w = static_cast<std::uint64_t>(r) / 32;
  if (w >= words)
    return 0;
  std::uint32_t word = bits[w] & (~0u << (static_cast<std::uint64_t>(r) % 32));
  for (int more = 4; word == 0; --more) {
    if (more == 0 || ++w >= words)
      return 0;
    word = bits[w];
  }
  return static_cast<std::int64_t>(w * 32 + std::countr_zero(word)) + 1;
}

}  // namespace

void TDataCursor::PrefetchBitmapAhead(std::int64_t r) {
  // The records a walk through the bitmap reaches lie scattered over the
  // heap, and each step waited for its record's lookup and then for its
  // object. The lookups are asked for some records ahead, one more a step;
  // the next record's object, whose lookup was asked for so, now.
  const std::int64_t next = NextSetNearby(filterBitmap_, r);
  if (next == 0)
    return;
  const TDataFile& data = table_->DataFile();
  data.PrefetchBuffer(static_cast<std::int32_t>(next));
  std::int64_t ahead = lookupAhead_;
  if (ahead <= next || ahead - next > kLookupAheadSpan) {
    // A walk starting or jumping: the lookups start out that far ahead.
    ahead = next;
    for (std::int64_t i = 0; i < kLookupPrefetchDistance && ahead != 0; ++i)
      ahead = NextSetNearby(filterBitmap_, ahead);
  } else {
    ahead = NextSetNearby(filterBitmap_, ahead);
  }
  lookupAhead_ = ahead;
  if (ahead != 0)
    data.PrefetchLookup(static_cast<std::int32_t>(ahead));
}

void TDataCursor::MoveBy(std::int32_t n) {
  if (n == 0)
    return;
  if (!HasRecords()) {
    SetEmptyPosition();
    return;
  }
  const bool forward = n > 0;
  const std::uint32_t steps = forward ? std::uint32_t(n) : std::uint32_t(-(std::int64_t(n)));
  if (IsPhysicalOrder()) {
    std::int64_t r = physicalRecord_;
    bool found = true;
    if (PhysicalBitmapPending()) {
      // Slot by slot: a walk reads these records anyway, and a short one
      // never reads the rest to learn which are live.
      for (std::uint32_t i = 0; found && i < steps; ++i)
        found = StepLiveSlot(r, forward);
    } else {
      found = forward ? filterBitmap_.FindNext(r, steps) : filterBitmap_.FindPrior(r, steps);
      if (found && forward && steps == 1)
        PrefetchBitmapAhead(r);
    }
    if (found) {
      physicalRecord_ = static_cast<std::int32_t>(r);
      bof_ = eof_ = false;
    } else if (forward) {
      eof_ = true;
    } else {
      bof_ = true;
    }
    return;
  }
  Restarting(*this, [&] {
    std::uint32_t done = 0;
    if (position_.Page == 0) {
      // No entry to step from: the first step reaches the nearest end.
      if (forward)
        GoToFirst();
      else
        GoToLast();
      if (position_.Page == 0)
        return;
      done = 1;
    }
    TIndexPosition p = position_;
    // The record number of the entry the walk stops on, read with its leaf.
    std::int32_t record = 0;
    // In a view without filter or range, the steps inside the leaf read
    // here, and the refused step off either end of the index, take no page
    // request of their own (a walk read each leaf twice per step).
    bool atEnd = false;
    {
      TPageRef page;
      tree_->ReadIndexPage(p.Page, page);
      const std::int32_t entries = page->GetEntries();
      if (!page->IsLeaf() || entries == 0)
        throw ETreeChanged();
      p.Entry = std::clamp<std::int32_t>(p.Entry, 1, entries);
      if (!filtered_ && !rangeApplied_) {
        for (; done < steps && (forward ? p.Entry < entries : p.Entry > 1); ++done) {
          p.Entry += forward ? 1 : -1;
          p.Ordinal += forward ? 1 : -1;
          p.Found = false;
        }
        atEnd = forward ? p.Entry == entries && page->GetNextPage() == 0 : p.Entry == 1 && page->GetPriorPage() == 0;
      }
      record = page->GetEntryNumber(p.Entry);
    }
    while (!atEnd && done < steps && Step(p, forward, &record))
      ++done;
    StoreIndexPosition(p, record);
    if (done == steps) {
      bof_ = eof_ = false;
    } else if (forward) {
      eof_ = true;
      if (done > 0)
        bof_ = false;
    } else {
      bof_ = true;
      if (done > 0)
        eof_ = false;
    }
  });
}

void TDataCursor::GoToRecNo(std::int32_t n) {
  if (!HasRecords()) {
    SetEmptyPosition();
    return;
  }
  if (IsPhysicalOrder()) {
    BuildPendingBitmaps();  // a record number counts the live records before it
    position_ = TIndexPosition{};
    std::int64_t r = 0;
    if (n < 1) {
      GoToFirst();
      bof_ = true;
      eof_ = false;
    } else if (filterBitmap_.FindNext(r, static_cast<std::uint32_t>(n))) {
      physicalRecord_ = static_cast<std::int32_t>(r);
      bof_ = eof_ = false;
    } else {
      GoToLast();
      eof_ = true;
    }
    return;
  }
  GoToFirst();
  if (bof_ && eof_)
    return;
  if (n < GetRecNo()) {
    bof_ = true;
    eof_ = false;
    return;
  }
  GoToLast();
  if (n > GetRecNo()) {
    eof_ = true;
    return;
  }
  const std::int64_t ordinal = (rangeApplied_ ? rangeFirst_ : 1) + n - 1;
  Restarting(*this, [&] {
    TIndexPosition p;
    if (!tree_->GoToOrdinal(ordinal, p)) {
      SetEmptyPosition();
      return;
    }
    if (!EntryInView(p) && !StepForward(p) && !StepBackward(p)) {
      SetEmptyPosition();
      return;
    }
    StoreIndexPosition(p);
    bof_ = eof_ = false;
  });
}

void TDataCursor::GoToPhysicalRecNo(std::int32_t n) {
  if (!IsPhysicalOrder() || n == 0)
    return;
  bof_ = eof_ = false;
  position_ = TIndexPosition{};
  const std::int32_t slots = GetRecordSlotCount();
  physicalRecord_ = std::clamp<std::int32_t>(n, 1, std::max(slots, 1));
  ResyncPhysical();
}

// ---------------------------------------------------------------------------
// Seeking a key

bool TDataCursor::SeekKey(const std::uint8_t* key, bool nearest, bool keepEnds) {
  const bool wasBof = bof_;
  const bool wasEof = eof_;
  if (!HasRecords()) {
    SetEmptyPosition();
    return false;
  }
  if (IsPhysicalOrder()) {
    const std::int32_t n = LoadLE<std::int32_t>(key);
    GoToPhysicalRecNo(n);
    return physicalRecord_ == n && (PhysicalBitmapPending() || filterBitmap_.IsSet(n));
  }
  RefreshBounds();
  const std::uint16_t length = GetKeyLength();
  bool found = false;
  Restarting(*this, [&] {
    found = false;
    if (rangeApplied_ && (rangeFirst_ == 0 || rangeLast_ < rangeFirst_)) {
      SetEmptyPosition();
      return;
    }
    TIndexPosition p;
    TFoundEntry entry;
    if (!tree_->FindKey(key, length, true, p, &entry)) {
      SetEmptyPosition();
      return;
    }
    if (rangeApplied_ && p.Ordinal < rangeFirst_) {
      GoToFirst();
      return;
    }
    if (rangeApplied_ && p.Ordinal > rangeLast_) {
      GoToLast();
      return;
    }
    // The record's lookup in the cache starts while the position settles.
    if (entry.Record > 0)
      table_->DataFile().PrefetchLookup(entry.Record);
    const bool inView = EntryInView(p);
    if (p.Found && inView) {
      StoreIndexPosition(p, entry.Record);
      bof_ = eof_ = false;
      found = true;
      return;
    }
    if (!nearest)
      return;
    if (entry.Below || !inView) {
      if (!StepForward(p)) {
        // Nothing above the key: the last entry in view, at EOF.
        if (!inView && !StepBackward(p)) {
          SetEmptyPosition();
          return;
        }
        StoreIndexPosition(p);
        bof_ = false;
        eof_ = true;
        return;
      }
      StoreIndexPosition(p);
    } else {
      StoreIndexPosition(p, entry.Record);
    }
    bof_ = eof_ = false;
  });
  if (keepEnds) {
    if (wasBof) {
      MoveBy(-1);
      if (!bof_)
        MoveBy(1);
    } else if (wasEof) {
      MoveBy(1);
      if (!eof_)
        MoveBy(-1);
    } else {
      bof_ = eof_ = false;
    }
  }
  return found;
}

// ---------------------------------------------------------------------------
// Re-positioning

void TDataCursor::Resync() {
  placementPending_ = false;
  if (!table_)
    return;
  if (!PhysicalBitmapPending())
    BuildPendingBitmaps();
  if (IsPhysicalOrder()) {
    position_.Ordinal = 0;
    ResyncPhysical();
  } else {
    ResyncIndex();
  }
  LoadCurrentRecord(rdNone);
  SkipInvalidRecords(rdNone);
}

void TDataCursor::ResyncPhysical() {
  if (PhysicalBitmapPending()) {
    // The current record itself, else the nearest live one above or below.
    std::int64_t r = std::max<std::int64_t>(physicalRecord_ - 1, 0);
    if (StepLiveSlot(r, true) || (r = physicalRecord_, StepLiveSlot(r, false)))
      physicalRecord_ = static_cast<std::int32_t>(r);
    else
      SetEmptyPosition();
    return;
  }
  BuildPendingBitmaps();
  if (!HasRecords()) {
    SetEmptyPosition();
    return;
  }
  // The current record itself counts; then the nearest one above, else below.
  std::int64_t r = std::max<std::int64_t>(physicalRecord_ - 1, 0);
  if (filterBitmap_.FindNext(r)) {
    physicalRecord_ = static_cast<std::int32_t>(r);
    return;
  }
  r = physicalRecord_;
  if (filterBitmap_.FindPrior(r)) {
    physicalRecord_ = static_cast<std::int32_t>(r);
    return;
  }
  SetEmptyPosition();
}

void TDataCursor::ResyncIndex() {
  if (!HasRecords()) {
    SetEmptyPosition();
    return;
  }
  std::uint8_t key[kKeyBufferSize];
  std::memset(key, 0, GetKeyLength());
  BuildKeyFromRecord(recordBuffers_[0].data(), key);
  SeekKey(key, true, true);
}

// ---------------------------------------------------------------------------
// The current record

void TDataCursor::LoadCurrentRecord(TReadDirection direction) {
  if (!table_)
    return;
  std::uint8_t* current = recordBuffers_[0].data();
  if (!HasRecords() || physicalRecord_ <= 0 || physicalRecord_ > GetRecordSlotCount()) {
    ClearRecordBuffer(current);
    return;
  }
  // A cached record is copied where it lies: pinning it, handing it out
  // and releasing it cost more than the copy, for each row read back.
  if (TRecord* cached = DataFile().PeekRecord(physicalRecord_)) {
    if (!CopyCursor && cached->Status() != kRecordFree)
      cached->SetSlotLink(physicalRecord_, false);
    CopyRecordIn(cached);
    CalcFields(current);
    return;
  }
  const bool readAhead = direction != rdNone;
  TRecord* record = nullptr;
  // A read that met a change of the table dropped the buffers: read again.
  if (!ReadRecordSlot(physicalRecord_, record, true, direction, readAhead) &&
      !ReadRecordSlot(physicalRecord_, record, true, direction, readAhead))
    RaiseError(KESTRO_FILECORRUPT);
  CopyRecordIn(record);
  ReleaseRecordSlot(record);
  CalcFields(current);
}

std::int32_t TDataCursor::UpcomingRecords(std::int32_t* numbers, std::int32_t max) const {
  // As MoveBy steps in physical order through a built bitmap.
  if (!table_ || IsRemote() || !HasRecords() || !IsPhysicalOrder() || PhysicalBitmapPending() || bof_ || eof_ ||
      physicalRecord_ <= 0)
    return 0;
  std::int64_t r = physicalRecord_;
  std::int32_t found = 0;
  while (found < max && filterBitmap_.FindNext(r, 1))
    numbers[found++] = static_cast<std::int32_t>(r);
  return found;
}

bool TDataCursor::PeekRecordAt(std::int32_t n, std::uint8_t* buffer) {
  if (!table_ || IsRemote() || n < 1 || n > GetRecordSlotCount())
    return false;
  const auto copy = [&](TRecord* record) {
    const bool live = record->Status() != kRecordFree;
    if (live) {
      if (!CopyCursor)
        record->SetSlotLink(n, false);
      std::memcpy(buffer, record->Data(), std::min<std::size_t>(record->DataSize(), std::size_t(GetRecordSize())));
    }
    return live;
  };
  // As LoadCurrentRecord reads: a cached record where it lies, another
  // with its neighbours, as a forward walk reads them.
  if (TRecord* cached = DataFile().PeekRecord(n))
    return copy(cached);
  TRecord* record = nullptr;
  if (!ReadRecordSlot(n, record, true, rdForward, true))
    return false;
  const bool live = copy(record);
  ReleaseRecordSlot(record);
  return live;
}

void TDataCursor::CopyRecordIn(const TRecord* record) {
  const std::size_t size = std::min<std::size_t>(record->DataSize(), recordBuffers_[0].size());
  std::memcpy(recordBuffers_[0].data(), record->Data(), size);
}

void TDataCursor::TakeLiveSlotRecord(std::int32_t n, TRecord* record) {
  // As LoadCurrentRecord's read with its number set.
  if (!CopyCursor)
    record->SetSlotLink(n, false);
  CopyRecordIn(record);
  loadedOnLiveStep_ = n;
}

void TDataCursor::CopyRecordBytesIn(std::int32_t n, const std::uint8_t* bytes) {
  std::uint8_t* current = recordBuffers_[0].data();
  const std::size_t size = std::min<std::size_t>(std::size_t(DataFile().GetRecordSize()), recordBuffers_[0].size());
  std::memcpy(current, bytes, size);
  // As a cached record read for the cursor: a live one carries its number.
  if (!CopyCursor && bytes[kRecordStatusOffset] != kRecordFree &&
      size >= kRecordSlotLinkOffset + sizeof(std::int32_t))
    StoreLE(current + kRecordSlotLinkOffset, n);
}

void TDataCursor::TakeLiveSlotBytes(std::int32_t n, const std::uint8_t* bytes) {
  CopyRecordBytesIn(n, bytes);
  loadedOnLiveStep_ = n;
}

void TDataCursor::StepAndLoad(bool forward, TReadDirection direction) {
  loadedOnLiveStep_ = 0;
  {
    loadOnLiveStep_ = true;
    const auto off = OnScopeExit([this] { loadOnLiveStep_ = false; });
    MoveBy(forward ? 1 : -1);
  }
  const bool loaded = loadedOnLiveStep_ > 0 && loadedOnLiveStep_ == physicalRecord_;
  loadedOnLiveStep_ = 0;
  if (loaded)
    CalcFields(recordBuffers_[0].data());
  else
    LoadCurrentRecord(direction);
}

void TDataCursor::LoadPhysicalRecord(std::int32_t n, std::int32_t ahead) {
  if (!table_)
    return;
  if (n < 1 || n > GetRecordSlotCount()) {
    ClearRecordBuffer(recordBuffers_[0].data());
    return;
  }
  physicalRecord_ = n;
  bof_ = eof_ = false;
  if (ahead <= 1) {
    LoadCurrentRecord(rdNone);
    return;
  }
  readAtAhead_ = ahead;
  try {
    // Records sought a run at a time in a table larger than its cache come
    // from a run read past the cache.
    if (const std::uint8_t* bytes = HasRecords() ? DataFile().ScanRecord(this, n) : nullptr) {
      CopyRecordBytesIn(n, bytes);
      CalcFields(recordBuffers_[0].data());
    } else {
      LoadCurrentRecord(rdForward);
    }
  } catch (...) {
    readAtAhead_ = 0;
    throw;
  }
  readAtAhead_ = 0;
}

bool TDataCursor::CurrentRecordValid() const {
  if (!HasRecords() || physicalRecord_ <= 0)
    return false;
  if (IsPhysicalOrder())
    return PhysicalBitmapPending() ? GetRecordStatus(recordBuffers_[0].data()) != kRecordFree
                                   : filterBitmap_.IsSet(physicalRecord_);
  if (GetRecordStatus(recordBuffers_[0].data()) == kRecordFree)
    return false;
  if (rangeApplied_ && (position_.Ordinal < rangeFirst_ || position_.Ordinal > rangeLast_))
    return false;
  return !filtered_ || filterBitmap_.IsSet(physicalRecord_);
}

bool TDataCursor::StandsInViewOn(std::int32_t n) const {
  return n > 0 && physicalRecord_ == n && !bof_ && !eof_ && (!filterBitmapPending_ || PhysicalBitmapPending()) &&
         CurrentRecordValid();
}

void TDataCursor::SkipInvalidRecords(TReadDirection direction) {
  if (!table_)
    return;
  const bool backward = direction == rdBackward;
  // First the asked direction; a valid record found on the way back stands
  // at the end the first walk ran into.
  for (int pass = 0; pass < 2; ++pass) {
    const bool stepBack = backward == (pass == 0);
    for (;;) {
      if (stepBack ? bof_ : eof_)
        break;
      if (CurrentRecordValid()) {
        if (pass == 1) {
          if (backward)
            bof_ = true;
          else
            eof_ = true;
        }
        return;
      }
      DropCurrentFromFilterState();
      StepAndLoad(!stepBack, stepBack ? rdBackward : rdForward);
    }
  }
  bof_ = eof_ = true;
}

std::uint16_t TDataCursor::CopyPositionResult(std::uint8_t* record) {
  std::uint16_t result = 0;
  if (bof_ && eof_)
    result = KESTRO_NOCURRREC;
  else if (bof_)
    result = KESTRO_BOF;
  else if (eof_)
    result = KESTRO_EOF;
  if (record) {
    if (result != 0)
      ClearRecordBuffer(record);
    else
      std::memcpy(record, recordBuffers_[0].data(), recordBuffers_[0].size());
  }
  return result;
}

bool TDataCursor::RecordChangedSince(const std::uint8_t* image) const {
  const std::uint8_t* current = recordBuffers_[0].data();
  return GetRecordStatus(current) == kRecordFree ||
         std::memcmp(image + kRecordHashOffset, current + kRecordHashOffset, kRecordHashSize) != 0;
}

// ---------------------------------------------------------------------------
// Public navigation

void TDataCursor::SetToBegin() {
  if (!table_)
    return;
  resume_.Active = false;
  if (IsRemote()) {
    RemotePositionRequest(REQUEST_SETTOBEGIN, false);
    return;
  }
  // Placed anew whatever the position was.
  TCursorReadScope scope(*this, TCursorReadScope::kKeepPlacement);
  placementPending_ = false;
  if (!PhysicalBitmapPending())
    BuildPendingBitmaps();
  // Before the first valid record, standing on it with its record loaded:
  // stepping back from it and loading it again led to the same place.
  GoToFirst();
  LoadCurrentRecord(rdForward);
  SkipInvalidRecords(rdForward);
  if (!eof_)
    bof_ = true;
}

void TDataCursor::SetToEnd() {
  if (!table_)
    return;
  resume_.Active = false;
  if (IsRemote()) {
    RemotePositionRequest(REQUEST_SETTOEND, false);
    return;
  }
  // Placed anew whatever the position was.
  TCursorReadScope scope(*this, TCursorReadScope::kKeepPlacement);
  placementPending_ = false;
  if (!PhysicalBitmapPending())
    BuildPendingBitmaps();
  GoToLast();
  LoadCurrentRecord(rdBackward);
  SkipInvalidRecords(rdBackward);
  MoveBy(1);
  LoadCurrentRecord(rdForward);
  SkipInvalidRecords(rdForward);
}

bool TDataCursor::SetToRecNo(std::int32_t recNo) {
  if (!table_)
    return false;
  resume_.Active = false;
  if (IsRemote()) {
    RemoteSetToRecNo(recNo);
    return true;
  }
  TCursorReadScope scope(*this);
  GoToRecNo(recNo);
  LoadCurrentRecord(rdForward);
  SkipInvalidRecords(rdForward);
  return !bof_ && !eof_ && GetRecNo() == recNo;
}

bool TDataCursor::ReadRecordAt(std::int32_t n, std::uint8_t* record, std::int32_t ahead) {
  if (!table_ || IsRemote())
    RaiseError(KESTRO_NOCURRREC);
  resume_.Active = false;
  TCursorReadScope scope(*this);
  if (!IsPhysicalOrder() || n < 1 || n > GetRecordSlotCount()) {
    ClearRecordBuffer(record);
    return false;
  }
  LoadPhysicalRecord(n, ahead);
  if (GetRecordStatus(recordBuffers_[0].data()) == kRecordFree) {
    ClearRecordBuffer(record);
    return false;
  }
  std::memcpy(record, recordBuffers_[0].data(), recordBuffers_[0].size());
  return true;
}

TDataCursor::THeldRead TDataCursor::ReadRecordAt(std::int32_t n, std::uint8_t* record, std::int32_t& held,
                                                 std::array<std::uint32_t, 3>& stamp, std::int32_t ahead,
                                                 bool blobsRead) {
  if (held == n && n > 0 && table_ && !IsRemote() && !(blobsRead && table_->HasBlobFields())) {
    TCursorReadScope scope(*this, TCursorReadScope::kKeepPlacement);
    if (ChangeStamp() == stamp)
      return THeldRead::Kept;
  }
  held = 0;
  if (!ReadRecordAt(n, record, ahead))
    return THeldRead::None;
  held = n;
  stamp = ChangeStamp();
  return THeldRead::Read;
}

std::uint16_t TDataCursor::GetNextRecord(std::uint8_t* record) {
  if (table_ && IsRemote())
    return RemoteStep(true, record);
  return StepRecord(true, record);
}

std::uint16_t TDataCursor::GetPriorRecord(std::uint8_t* record) {
  if (table_ && IsRemote())
    return RemoteStep(false, record);
  return StepRecord(false, record);
}

// A step that reads its pages partly from the cache and partly from disk
// may meet a change of the table half way (without strict change detection
// the cache is checked only on a miss): the entry it stood on and the record
// it loaded would then come from two states of the table. Rather than check
// every step up front, the step notices the change from what it reads and
// starts again from the anchor's key, which costs a re-seek only when the
// table did change.
void TDataCursor::NoteModifiedOutOfView(const std::uint8_t* oldImage, std::int32_t record) {
  resume_.Active = true;
  resume_.Record = record;
  resume_.StoodOn = physicalRecord_;
  resume_.Bof = bof_;
  resume_.Eof = eof_;
  resume_.Image.assign(oldImage, oldImage + recordBuffers_[0].size());
}

bool TDataCursor::TakeResumePoint() {
  if (!resume_.Active)
    return false;
  resume_.Active = false;
  return resume_.StoodOn == physicalRecord_ && resume_.Bof == bof_ && resume_.Eof == eof_;
}

std::uint16_t TDataCursor::StepRecord(bool forward, std::uint8_t* record) {
  if (!table_)
    RaiseError(KESTRO_NOCURRREC);
  SettlePlacement();
  // After a record was modified out of the view, the step goes on from
  // where that record stood, as if it had been deleted there.
  const bool resume = TakeResumePoint();
  const bool fromEnd = !resume && (forward ? bof_ : eof_);
  const std::int32_t anchorNumber = resume ? resume_.Record : physicalRecord_;
  if (resume)
    anchorRecord_.swap(resume_.Image);
  else if (!fromEnd)
    anchorRecord_.assign(recordBuffers_[0].begin(), recordBuffers_[0].end());
  const std::uint64_t before = resyncCount_;
  TCursorReadScope scope(*this);
  bool reseek = resume || resyncCount_ != before;
  const TReadDirection direction = forward ? rdForward : rdBackward;
  for (int attempt = 0;; ++attempt) {
    bool move = true;
    if (reseek) {
      if (attempt > kMaxRestarts)
        RaiseError(KESTRO_INDEXCORRUPT);
      if (HasTableChanged()) {
        SaveChangeCounters();
        ApplyFilters();
      }
      if (!fromEnd) {
        try {
          move = ReseekAnchor(forward, anchorNumber);
        } catch (const ETreeChanged&) {
          ResyncToTable();
          continue;
        }
      }
    }
    const std::uint64_t seen = resyncCount_;
    if (fromEnd) {
      if (forward)
        GoToFirst();
      else
        GoToLast();
    } else if (move) {
      StepAndLoad(forward, direction);
    }
    if (fromEnd || !move)
      LoadCurrentRecord(direction);
    SkipInvalidRecords(direction);
    if (resyncCount_ == seen && !HasTableChanged())
      break;
    reseek = true;
  }
  if (forward ? eof_ : bof_) {
    ClearRecordBuffer(record);
    return forward ? KESTRO_EOF : KESTRO_BOF;
  }
  if (record)
    std::memcpy(record, recordBuffers_[0].data(), recordBuffers_[0].size());
  return 0;
}

bool TDataCursor::ReseekAnchor(bool forward, std::int32_t anchorNumber) {
  if (IsPhysicalOrder()) {
    // The next or prior set bit from the anchor's number, whether or not
    // the anchor itself still lives.
    position_ = TIndexPosition{};
    physicalRecord_ = anchorNumber;
    bof_ = eof_ = false;
    return true;
  }
  std::memcpy(recordBuffers_[0].data(), anchorRecord_.data(), recordBuffers_[0].size());
  const std::uint16_t length = GetKeyLength();
  std::uint8_t anchor[kKeyBufferSize];
  std::memset(anchor, 0, length);
  BuildKeyFromRecord(anchorRecord_.data(), anchor);
  SeekKey(anchor, true, false);
  if (bof_ && eof_)
    return false;  // nothing left in view
  std::uint8_t reached[kKeyBufferSize];
  std::memset(reached, 0, length);
  tree_->ReadEntry(position_, reached, nullptr);
  const int c = CompareKeys(reached, anchor, length);
  if (forward)
    return !eof_ && c <= 0;  // at EOF nothing lies above the anchor
  // Nothing above the anchor: the last entry is the one below it.
  eof_ = false;
  return c >= 0;
}

std::uint16_t TDataCursor::GetCurRecord(std::uint8_t* record, bool lockForEdit) {
  if (!table_)
    RaiseError(KESTRO_NOCURRREC);
  if (IsRemote())
    return RemoteGetCurRecord(record, lockForEdit);
  // Read where it stands, the cursor's next step goes on from here.
  resume_.Active = false;
  TCursorReadScope scope(*this);
  if (!lockForEdit) {
    LoadCurrentRecord(rdNone);
    SkipInvalidRecords(rdNone);
    return CopyPositionResult(record);
  }
  editBegunOn_ = 0;
  if (bof_ || eof_)
    return CopyPositionResult(record);
  std::uint8_t* edit = recordBuffers_[1].data();
  std::memcpy(edit, recordBuffers_[0].data(), recordBuffers_[0].size());
  if (GetSession().LockProtocol() == lpOptimistic) {
    if (record && RecordChangedSince(record))
      RaiseError(KESTRO_KEYORRECDELETED);
    editBegunOn_ = physicalRecord_;
    return CopyPositionResult(record);
  }
  const std::int32_t locked = physicalRecord_;
  LockRecord(locked);
  if (!Exclusive && !filesReadOnly_) {
    // Compare with the record as it is now, under its lock.
    bool gone = physicalRecord_ != locked || bof_ || eof_;
    if (!gone) {
      LoadCurrentRecord(rdNone);
      gone = record && RecordChangedSince(record);
      if (!record)
        gone = GetRecordStatus(recordBuffers_[0].data()) == kRecordFree;
    }
    if (gone) {
      UnlockRecord(locked);
      RaiseError(KESTRO_KEYORRECDELETED);
    }
  }
  std::memcpy(edit, recordBuffers_[0].data(), recordBuffers_[0].size());
  editBegunOn_ = physicalRecord_;
  return CopyPositionResult(record);
}

// ---------------------------------------------------------------------------
// Bookmarks

void TDataCursor::GetBookmark(std::uint8_t* bookmark) {
  const std::uint16_t length = GetKeyLength();
  std::memset(bookmark, 0, length);
  if (table_ && IsRemote()) {
    std::memcpy(bookmark, remoteKey_.data(), length);
    return;
  }
  if (!table_ || !HasRecords())
    return;
  // The entry's page may have to be read again (after a rollback dropped the
  // buffers): the read lock that read takes goes when the copy is done.
  TCursorReadScope scope(*this);
  if (IsPhysicalOrder()) {
    StoreLE(bookmark, physicalRecord_);
    return;
  }
  if (position_.Page == 0)
    return;
  tree_->ReadEntry(position_, bookmark, nullptr);
}

void TDataCursor::ClearBookmark(std::uint8_t* bookmark) const { std::memset(bookmark, 0, GetKeyLength()); }

int TDataCursor::CompareBookmarks(const std::uint8_t* a, const std::uint8_t* b) const {
  if (IsPhysicalOrder()) {
    const std::int32_t x = LoadLE<std::int32_t>(a), y = LoadLE<std::int32_t>(b);
    return (x > y) - (x < y);
  }
  const int c = CompareKeys(a, b, GetKeyLength());
  return (c > 0) - (c < 0);
}

bool TDataCursor::SetToBookmark(const std::uint8_t* bookmark, bool trust, bool skipChangeCheck) {
  if (!table_)
    RaiseError(KESTRO_NOCURRREC);
  if (IsRemote())
    return RemoteSetToBookmark(bookmark, trust, skipChangeCheck);
  std::optional<TCursorReadScope> scope;
  if (!skipChangeCheck)
    scope.emplace(*this, TCursorReadScope::kKeepPlacement);
  placementPending_ = false;  // placed anew whatever the position was
  BuildPendingBitmaps();
  if (IsPhysicalOrder()) {
    GoToPhysicalRecNo(LoadLE<std::int32_t>(bookmark));
  } else {
    SeekKey(bookmark, true, false);
  }
  LoadCurrentRecord(rdNone);
  SkipInvalidRecords(rdForward);
  if (trust)
    return true;
  if (bof_ || eof_)
    return false;
  const std::uint16_t length = GetKeyLength();
  std::uint8_t reached[kKeyBufferSize];
  std::memset(reached, 0, length);
  if (IsPhysicalOrder())
    StoreLE(reached, physicalRecord_);
  else
    tree_->ReadEntry(position_, reached, nullptr);
  return std::memcmp(reached, bookmark, length) == 0;
}

// ---------------------------------------------------------------------------
// Read-ahead estimates

std::int32_t CursorReadAhead(TDataCursor& cursor, TReadDirection direction) { return cursor.CountReadAhead(direction); }

std::int32_t TDataCursor::CountReadAhead(TReadDirection direction) {
  if (!table_ || direction == rdNone)
    return 1;
  const std::int32_t limit = std::max<std::int32_t>(1, table_->DataFile().ReadAheadLimit());
  std::int32_t count = 1;
  if (readAtAhead_ > 0) {
    count = readAtAhead_;
  } else if (readAheadBitmap_) {
    // The records the bitmap holds next, not those the index would reach.
    if (direction == rdForward)
      while (count < limit && readAheadBitmap_->IsSet(readAheadFrom_ + count))
        ++count;
  } else {
    count = IsPhysicalOrder() ? CountReadAheadPhysical(direction) : CountConsecutiveRecords(direction);
  }
  count = std::clamp(count, 1, limit);
  ++readAheadEstimates_;
  readAheadSum_ += static_cast<std::uint64_t>(count);
  return count;
}

void TDataCursor::SetReadAheadBitmap(const TRecordsBitmap* bitmap, std::int64_t from) {
  readAheadBitmap_ = bitmap;
  readAheadFrom_ = from;
}

void CursorUpcomingRecords(TDataCursor& cursor, TReadDirection direction, std::int32_t limit,
                           std::vector<std::int32_t>& numbers) {
  cursor.ListUpcomingRecords(direction, limit, numbers);
}

const TRecordsBitmap* CursorReadAheadWanted(const TDataCursor& cursor, TReadDirection direction) {
  return cursor.ReadAheadWanted(direction);
}

const TRecordsBitmap* TDataCursor::ReadAheadWanted(TReadDirection direction) const {
  // As CountReadAhead chooses its run: only CountReadAheadPhysical's runs
  // bridge records the walk passes over.
  if (!table_ || direction == rdNone || readAtAhead_ > 0 || readAheadBitmap_ || !filtered_ || !IsPhysicalOrder() ||
      PhysicalBitmapPending())
    return nullptr;
  return &filterBitmap_;
}

void TDataCursor::ListUpcomingRecords(TReadDirection direction, std::int32_t limit,
                                      std::vector<std::int32_t>& numbers) {
  numbers.clear();
  if (!table_ || direction == rdNone || limit < 1)
    return;
  const bool forward = direction == rdForward;
  if (!readAheadBitmap_ && PhysicalBitmapPending())
    return;  // no bitmap to list from: the read runs on instead
  if (readAheadBitmap_ || IsPhysicalOrder()) {
    // The set bits that follow: those a filter judges next, or the records
    // a physical walk through the filter reaches.
    const TRecordsBitmap& bitmap = readAheadBitmap_ ? *readAheadBitmap_ : filterBitmap_;
    if (readAheadBitmap_ && !forward)
      return;
    std::int64_t r = readAheadBitmap_ ? readAheadFrom_ : physicalRecord_;
    while (std::int32_t(numbers.size()) < limit && (forward ? bitmap.FindNext(r) : bitmap.FindPrior(r)))
      numbers.push_back(static_cast<std::int32_t>(r));
    return;
  }
  // The entries that follow in the current leaf, within the range and the
  // filter; a step through the sorted key list goes elsewhere.
  if (!tree_ || position_.Page == 0 || (filtered_ && !rangeApplied_ && keyListIndex_ >= 0))
    return;
  try {
    // The position may be another index's (a build reads by record number
    // under the index it builds): only a leaf of this index is consulted.
    TPageRef page;
    if (!tree_->ReadCachedIndexPage(position_.Page, page))
      return;
    const std::int32_t entries = page->GetEntries();
    if (!page->IsLeaf() || position_.Entry < 1 || position_.Entry > entries)
      return;
    const std::int32_t step = forward ? 1 : -1;
    std::int64_t ordinal = position_.Ordinal;
    for (std::int32_t e = position_.Entry + step; e >= 1 && e <= entries && std::int32_t(numbers.size()) < limit;
         e += step) {
      ordinal += step;
      if (rangeApplied_ && (forward ? ordinal > rangeLast_ : ordinal < rangeFirst_))
        break;
      const std::int32_t number = page->GetEntryNumber(e);
      if (!filtered_ || filterBitmap_.IsSet(number))
        numbers.push_back(number);
    }
  } catch (const ETreeChanged&) {
    numbers.clear();  // an estimate only: the read itself will notice the change
  }
}

std::int32_t TDataCursor::CountConsecutiveRecords(TReadDirection direction) {
  if (!table_ || !tree_ || position_.Page == 0 || direction == rdNone)
    return 1;
  const std::int32_t limit = std::max<std::int32_t>(1, table_->DataFile().ReadAheadLimit());
  try {
    TPageRef page;
    if (!tree_->ReadCachedIndexPage(position_.Page, page))
      return 1;  // as in ListUpcomingRecords
    const std::int32_t entries = page->GetEntries();
    if (!page->IsLeaf() || position_.Entry < 1 || position_.Entry > entries)
      return 1;
    const std::int32_t step = direction == rdForward ? 1 : -1;
    std::int32_t count = 1;
    std::int32_t prior = page->GetEntryNumber(position_.Entry);
    std::int64_t ordinal = position_.Ordinal;
    // The run ends where the view does: the range's end or a record the
    // filter hides.
    const bool judged = filtered_ && !filterBitmapPending_;
    for (std::int32_t e = position_.Entry + step; e >= 1 && e <= entries && count < limit; e += step) {
      const std::int32_t number = page->GetEntryNumber(e);
      ordinal += step;
      if (number != prior + step || (rangeApplied_ && (step > 0 ? ordinal > rangeLast_ : ordinal < rangeFirst_)) ||
          (judged && !filterBitmap_.IsSet(number)))
        break;
      prior = number;
      ++count;
    }
    return count;
  } catch (const ETreeChanged&) {
    return 1;  // an estimate only: the read itself will notice the change
  }
}

std::int32_t TDataCursor::CountReadAheadPhysical(TReadDirection direction) {
  if (!table_ || physicalRecord_ <= 0 || direction == rdNone)
    return 1;
  const std::int32_t limit = std::max<std::int32_t>(1, table_->DataFile().ReadAheadLimit());
  if (PhysicalBitmapPending())
    return limit;  // every slot is a candidate until the bitmap is built
  const std::int64_t bridge = limit / 4;
  const std::int64_t slots = filterBitmap_.RecordCount();
  const std::int64_t step = direction == rdForward ? 1 : -1;
  // The run of wanted records, gaps of at most a quarter of the limit bridged.
  std::int64_t last = physicalRecord_;
  if (step > 0) {
    // A word of the bitmap at a time: every miss of a join's inner walk
    // asks, and a bit at a time cost as much as the reads it saved.
    const std::uint32_t* bits = filterBitmap_.Bits();
    const std::int64_t end = std::min<std::int64_t>(slots, physicalRecord_ + limit - 1);
    for (std::int64_t r = physicalRecord_ + 1; r <= end;) {
      const std::int64_t bit = r - 1;
      const std::int64_t wordLast = std::min<std::int64_t>(end, bit / 32 * 32 + 32);
      std::uint32_t word = bits[bit / 32] >> (bit % 32);
      const std::int64_t inWord = wordLast - r + 1;
      if (inWord < 32)
        word &= (1u << inWord) - 1;
      for (; word != 0; word &= word - 1) {
        const std::int64_t at = r + std::countr_zero(word);
        if (at - last - 1 > bridge)
          return static_cast<std::int32_t>(last - physicalRecord_ + 1);
        last = at;
      }
      if (wordLast - last > bridge)
        break;
      r = wordLast + 1;
    }
    return static_cast<std::int32_t>(last - physicalRecord_ + 1);
  }
  std::int64_t gap = 0;
  for (std::int64_t r = physicalRecord_ + step; r >= 1 && r <= slots; r += step) {
    const std::int64_t span = (r - physicalRecord_) * step + 1;
    if (span > limit)
      break;
    if (filterBitmap_.IsSet(r)) {
      last = r;
      gap = 0;
    } else if (++gap > bridge) {
      break;
    }
  }
  return static_cast<std::int32_t>((last - physicalRecord_) * step + 1);
}

}  // namespace kestro

// Filling a table only its cursor uses (a statement's result) in bulk:
// TDataCursor::TOrderedAppend. A record takes the slot, RecordID, hash and
// record count an append gives it, and its key goes to a bulk build of the
// primary index while the keys ascend; secondary keys are sorted and built
// in bulk at the end; records more than the data cache holds go to the
// file in runs past it. What an append does for a shared
// table (hooks, locks, the implicit edit, a flush and resync per record)
// has nothing to guard on such a table.
#include <algorithm>
#include <cstring>
#include <numeric>

#include "engine/core/cursor/DataCursor.h"
#include "engine/core/engine/DataEngine.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/sessions/DataSession.h"
#include "engine/core/tables/DataTable.h"
#include "engine/library/system/CleanUp.h"

namespace kestro {

namespace {

// The records one write of a run takes, at most.
constexpr std::size_t kRunBytes = std::size_t{256} << 10;

// Whether the RecordID ends a key, ascending, whole, and is nowhere else in
// it: keys sorted without it, ties in RecordID order, then ascend whole. A
// key too short for it has no tie-breaker.
bool RecordIDEndsKey(const TIndexKeys& keys) {
  if (keys.IsTextIndex() || !keys.IsSelected() || keys.IsPhysicalOrder())
    return false;
  const int last = keys.FieldCount() - 1;
  for (int i = 0; i < last; ++i)
    if (keys.FieldNumber(i) == kRecordIDFieldNo)
      return false;
  if (last >= 0 && keys.FieldNumber(last) == kRecordIDFieldNo)
    return !keys.FieldDescending(last) &&
           keys.FieldKeyOffset(last) + 1u + keys.FieldKeySize(last) <= keys.GetKeyLength();
  return !keys.Unique() && keys.FieldsKeyLength() + kNonUniqueKeySuffix <= keys.GetKeyLength();
}

}  // namespace

bool TDataCursor::WritableWithoutEditSteps() const {
  return table_ && isOpen_ && !IsRemote() && Exclusive && table_->Temporary && !filesReadOnly_ && !CopyCursor &&
         !HasTextIndexFields() && !table_->HasBlobFields() && !hasConstraints_ &&
         !table_->Engine().EditHooksWanted();
}

bool TDataCursor::CanAppendInOrder() const { return WritableWithoutEditSteps() && !KeepRecordIDs; }

TDataCursor::TOrderedAppend::TOrderedAppend(TDataCursor& cursor, bool computeHash, std::size_t expected)
    : cursor_(cursor), computeHash_(computeHash), index_(cursor.GetIndexNumber()) {
  if (!cursor_.CanAppendInOrder())
    cursor_.RaiseError(KESTRO_OSEACCES);
  cursor_.CheckWritable();
  cursor_.SettlePlacement();
  key_.resize(kKeyBufferSize);
  try {
    for (std::int32_t i = 1; i <= cursor_.GetSecondaryIndexCount(); ++i) {
      cursor_.SelectIndex(static_cast<std::uint8_t>(i));
      secondaries_.push_back({static_cast<std::uint8_t>(i), cursor_.keys_, cursor_.keys_.GetKeyLength(), {}});
    }
    cursor_.SelectIndex(0);
    idEndsKey_ = RecordIDEndsKey(cursor_.keys_);
    // Only an empty index can be built from the bottom.
    if (cursor_.tree_->GetRecordCount() == 0)
      load_ = std::make_unique<TSortedIndexLoad>(*cursor_.tree_);
    TDataFile& data = cursor_.DataFile();
    const auto size = static_cast<std::size_t>(std::max<std::int32_t>(0, data.GetRecordSize()));
    inRuns_ = size > 0 && expected > 0 && data.GetFirstFree() == 0 && data.Outgrows(expected) &&
              data.CanWriteBlocksPastEnd();
    if (inRuns_) {
      runRecords_ = static_cast<std::int32_t>(std::clamp<std::size_t>(kRunBytes / size, 1, expected));
      run_.resize(size * static_cast<std::size_t>(runRecords_));
    }
    data.ReserveBuffers(expected);
  } catch (...) {
    Fail();
    throw;
  }
}

TDataCursor::TOrderedAppend::~TOrderedAppend() {
  if (open_)
    Fail();
}

void TDataCursor::TOrderedAppend::Add(const std::uint8_t* record) {
  std::uint8_t* write = cursor_.recordBuffers_[2].data();
  std::memcpy(write, record, cursor_.recordBuffers_[2].size());
  AppendOrFail(write, nullptr, false);
}

void TDataCursor::TOrderedAppend::AddOwned(std::uint8_t* record) { AddOwned(record, nullptr); }

void TDataCursor::TOrderedAppend::AddOwned(std::uint8_t* record, std::uint8_t* key) {
  AppendOrFail(record, key, false);
}

void TDataCursor::TOrderedAppend::AddOwnedSorted(std::uint8_t* record, std::uint8_t* key) {
  AppendOrFail(record, key, true);
}

void TDataCursor::TOrderedAppend::AppendOrFail(std::uint8_t* record, std::uint8_t* key, bool sorted) {
  try {
    Append(record, key, sorted);
  } catch (...) {
    Fail();
    throw;
  }
}

void TDataCursor::TOrderedAppend::Append(std::uint8_t* write, std::uint8_t* built, bool sorted) {
  TDataCursor& c = cursor_;
  SetRecordStatus(write, kRecordLive);
  SetRecordNumberField(write, 0);
  c.AssignRecordID(write, false);
  if (computeHash_) {
    std::uint8_t hash[kRecordHashSize];
    c.ComputeRecordHash(write, hash);
    SetRecordHash(write, hash);
  }
  TRecord* slot = nullptr;
  std::uint8_t* data = nullptr;
  std::int32_t n = 0;
  // Only a sorted record right after another is known to be above it.
  bool above = false;
  const bool followsSorted = anySorted_;
  anySorted_ = false;
  if (inRuns_ && !filling_ && c.DataFile().Full()) {
    // The records cached so far go out in one write: a cache left full of
    // changed records would make a reader's every miss pass over them, and
    // clean ones serve it without a read.
    c.DataFile().WriteDirtyBuffers(true);
    filling_ = true;
  }
  if (filling_) {
    // The slot the record takes once its run is written: no slot is free.
    const std::size_t size = run_.size() / static_cast<std::size_t>(runRecords_);
    data = run_.data() + size * static_cast<std::size_t>(runCount_);
    std::memcpy(data, write, size);
    n = c.DataFile().GetBufferCount() + runCount_ + 1;
  } else {
    if (!c.DataFile().AllocRecordSlot(&c, write, slot))
      c.RaiseError(KESTRO_FILECORRUPT);
    data = slot->Data();
    n = slot->Number;
  }
  lastSlot_ = n;
  try {
    c.IncTableRecordCount();
    if (c.hasAutoInc_)
      c.AssignAutoInc(data, true);
    c.AssignRecordID(data, true);
    // An autoincrement value set just now may be a key field.
    const bool keyKept = built && !c.hasAutoInc_ && c.keys_.RebuildRecordIDPart(data, built);
    if (keyKept) {
      std::memcpy(key_.data(), built, c.keys_.GetKeyLength());
      // A sorted caller's key is above the last one when its RecordID, which
      // breaks ties, rose too: a counter that wrapped leaves it to the compare.
      if (sorted && idEndsKey_) {
        const std::int32_t id = GetRecordID(data);
        above = followsSorted && id > lastSortedID_;
        lastSortedID_ = id;
        anySorted_ = true;
      }
    } else
      c.keys_.BuildKeyFromRecord(data, key_.data());
  } catch (...) {
    c.ReleaseRecordSlot(slot);
    throw;
  }
  c.ReleaseRecordSlot(slot);
  for (TSecondary& index : secondaries_) {
    const std::size_t at = index.Entries.size();
    index.Entries.resize(at + index.Length + sizeof n);
    index.Keys.BuildKeyFromRecord(data, index.Entries.data() + at);
    std::memcpy(index.Entries.data() + at + index.Length, &n, sizeof n);
  }
  if (filling_ && ++runCount_ == runRecords_)
    WriteRun();
  if (load_ && (above ? load_->AddAscending(key_.data(), n) : load_->Add(key_.data(), n)))
    return;
  if (load_) {
    // The load refuses only a key not above its last one.
    ++c.AppendedOutOfOrder;
    load_->Finish();
    load_.reset();
  } else {
    CheckOrderAfterLoad();
  }
  priorKey_ = key_;
  anyKey_ = true;
  c.InsertKey(key_.data(), n);
}

void TDataCursor::TOrderedAppend::WriteRun() {
  const std::int32_t count = runCount_;
  runCount_ = 0;
  cursor_.DataFile().AppendRecordRun(run_.data(), count);
}

void TDataCursor::TOrderedAppend::CheckOrderAfterLoad() {
  if (anyKey_ && cursor_.keys_.CompareKeys(priorKey_.data(), key_.data(), cursor_.keys_.GetKeyLength()) >= 0)
    ++cursor_.AppendedOutOfOrder;
}

void TDataCursor::TOrderedAppend::Finish() {
  if (!open_)
    return;
  try {
    if (filling_)
      WriteRun();
    if (load_)
      load_->Finish();
    load_.reset();
    for (TSecondary& index : secondaries_)
      BuildSecondary(index);
    secondaries_.clear();
    if (cursor_.hasAutoInc_)
      cursor_.GetSession().LastAutoIncValue = cursor_.DataFile().GetLastAutoInc();
    cursor_.FlushBuffers({.DataChanged = true, .IndexChanged = true});
    cursor_.SaveChangeCounters();
    if (cursor_.GetIndexNumber() != index_)
      cursor_.SelectIndex(index_);
  } catch (...) {
    Fail();
    throw;
  }
  open_ = false;
}

void TDataCursor::TOrderedAppend::BuildSecondary(TSecondary& index) {
  const std::size_t entry = index.Length + sizeof(std::int32_t);
  const std::size_t count = index.Entries.size() / entry;
  const std::uint8_t* entries = index.Entries.data();
  std::vector<std::uint32_t> order(count);
  std::iota(order.begin(), order.end(), 0u);
  // Records came in slot order, so arrival order is what an insert one by
  // one gives equal keys.
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return index.Keys.CompareKeys(entries + a * entry, entries + b * entry, index.Length) < 0;
  });
  cursor_.SelectIndex(index.Number);
  std::unique_ptr<TSortedIndexLoad> load;
  if (cursor_.tree_->GetRootPage() == 0)
    load = std::make_unique<TSortedIndexLoad>(*cursor_.tree_);
  for (const std::uint32_t i : order) {
    const std::uint8_t* key = entries + i * entry;
    std::int32_t n = 0;
    std::memcpy(&n, key + index.Length, sizeof n);
    if (load && load->Add(key, n))
      continue;
    if (load) {
      load->Finish();
      load.reset();
    }
    cursor_.InsertKey(key, n);
  }
  if (load)
    load->Finish();
  std::vector<std::uint8_t>().swap(index.Entries);
}

// A half-built index is no tree: the rows go with it.
void TDataCursor::TOrderedAppend::Fail() noexcept {
  open_ = false;
  load_.reset();
  secondaries_.clear();
  runCount_ = 0;
  DropDuringUnwind([this] {
    if (cursor_.GetIndexNumber() != index_)
      cursor_.SelectIndex(index_);
    cursor_.EmptyTable();
  });
}

}  // namespace kestro

// Record editing through a cursor: append, modify, delete and cancel with
// their triggers, the edit-error hook's fail / abort / retry, the table's
// write lock, the unique, required, minimum and maximum checks, the index
// maintenance and the flush. Outside a transaction every body runs as an
// implicit edit of its table: nothing reaches the files while it runs
// and a failure half way discards every buffer it touched, so the files stay
// byte for byte as they were (a record without all its keys, a raised count
// or a taken slot never reaches the disk). Also the flush operations.
#include <algorithm>
#include <cstring>

#include "engine/components/EngineError.h"
#include "engine/core/cursor/CursorReadScope.h"
#include "engine/core/cursor/DataCursor.h"
#include "engine/core/engine/DataEngine.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/sessions/DataSession.h"
#include "engine/core/sessions/RemoteRequests.h"
#include "engine/core/tables/DataTable.h"
#include "engine/library/system/CleanUp.h"

namespace kestro {

namespace {

// A record slot pinned for the length of a body.
class TSlotPin {
public:
  TSlotPin(TDataCursor& cursor, TRecord* record) : cursor_(cursor), record_(record) {}
  ~TSlotPin() {
    if (record_)
      cursor_.ReleaseRecordSlot(record_);
  }
  TSlotPin(const TSlotPin&) = delete;
  TSlotPin& operator=(const TSlotPin&) = delete;

private:
  TDataCursor& cursor_;
  TRecord* record_;
};

// One edit body outside a running transaction, as the table's implicit
// edit: the buffered files write nothing back while it is active; Commit
// writes the buffers, Rollback (also on unwinding) drops them and re-reads
// the headers. No transaction lock byte is involved: the edit's write lock
// (or the table lock) keeps other writers out.
class TImplicitEdit {
public:
  TImplicitEdit(TDataTable& table, bool wanted) : table_(table), wanted_(wanted) {}
  ~TImplicitEdit() { Rollback(); }
  TImplicitEdit(const TImplicitEdit&) = delete;
  TImplicitEdit& operator=(const TImplicitEdit&) = delete;

  void Start() {
    if (!wanted_ || table_.InTransaction() || table_.ReadOnly)
      return;
    table_.BeginImplicitEdit();
    active_ = table_.InImplicitEdit();
  }

  void Commit() {
    if (!active_)
      return;
    active_ = false;
    table_.EndImplicitEdit(true);
  }

  void Rollback() noexcept {
    if (!active_)
      return;
    active_ = false;
    DropDuringUnwind([this] { table_.EndImplicitEdit(false); });
  }

private:
  TDataTable& table_;
  bool wanted_;
  bool active_ = false;
};

// Stores the changed BLOBs of the record written into Slot and puts their
// chains into it; true when any BLOB was written.
bool StoreChangedBlobs(TDataCursor& cursor, TRecord& slot) {
  cursor.AssignBlobIdentifiers(slot.Data(), false);
  const bool written = cursor.WriteChangedBlobs();
  cursor.SetBlobReferences(slot.Data(), false);
  slot.Dirty = true;
  cursor.FreeAllBlobs(false, false);
  return written;
}

}  // namespace

struct TDataCursor::TEditCall {
  std::uint8_t Kind = kEditErrorInsert;  // the edit-error kind
  std::uint8_t* Record = nullptr;        // the caller's record
  bool ResyncAfter = true;
  bool ComputeHash = true;
  bool SkipUniqueChecks = false;
  bool KeepAutoIncValues = false;
  bool KeepNumberWord = false;
  bool UnlockAfter = false;
  // Set by the body.
  bool DataChanged = false;
  bool IndexChanged = false;
  bool BlobChanged = false;
  // A modify that moved no key and changed nothing an active filter reads:
  // the record keeps its place in the view.
  bool ViewKept = false;
  std::int32_t LockedRecord = 0;  // the record lock the body took
  std::int32_t SlotNumber = 0;    // the slot written or freed
};

// ---------------------------------------------------------------------------
// The common frame

// The closing steps of one attempt, in their order: the remembered index
// and filter state come back, the cursor resyncs (after a success with the
// filters applied to the changed record), the body's record lock and the
// frame's write lock go. Close runs them after a success and raises the
// first failure once all have run; the destructor runs them after a
// failure, first saving the change counters of the rolled-back files, and
// drops their failures for the attempt's own.
class TDataCursor::TEditFrame {
public:
  TEditFrame(TDataCursor& cursor, TEditCall& call)
      : cursor_(cursor), call_(call), index_(cursor.GetIndexNumber()), filtered_(cursor.filtered_) {}
  ~TEditFrame() {
    if (closed_)
      return;
    DropDuringUnwind([this] { cursor_.SaveChangeCounters(); });
    RunClosingSteps(true).Drop();
  }
  TEditFrame(const TEditFrame&) = delete;
  TEditFrame& operator=(const TEditFrame&) = delete;

  // Keeps other writers out for the attempt: the table's write lock, or in
  // a transaction, which holds the table already, a resync.
  void LockTable() {
    if (cursor_.InTransaction()) {
      cursor_.ResyncIfChanged();
    } else {
      cursor_.WriteLockTable();
      writeLocked_ = true;
    }
  }

  void Close() { RunClosingSteps(false).Rethrow(); }

private:
  TFirstError RunClosingSteps(bool failed) {
    closed_ = true;
    TFirstError errors;
    const bool stateKept = cursor_.GetIndexNumber() == index_ && cursor_.filtered_ == filtered_;
    errors.Run([this] {
      if (cursor_.GetIndexNumber() != index_)
        cursor_.SelectIndex(index_);
      cursor_.filtered_ = filtered_;
    });
    // A modified record that kept its keys and every filter's verdict keeps
    // its index entry, its range bounds and its bit of the view: the cursor
    // still stands on it with it loaded, and the filter upkeep and the
    // resync would only judge and read it again (a third of an UPDATE's
    // modify).
    const bool viewKept = !failed && stateKept && call_.Kind == kEditErrorUpdate && call_.ViewKept &&
                          cursor_.StandsInViewOn(call_.SlotNumber);
    if (call_.ResyncAfter && !viewKept) {
      errors.Run([this, failed] {
        if (!failed) {
          if (call_.Kind == kEditErrorDelete)
            cursor_.ApplyFiltersForDelete();
          else
            cursor_.ApplyFiltersForChange(cursor_.recordBuffers_[1].data());
        }
        cursor_.Resync();
        // Standing elsewhere, the modified record left the view.
        if (!failed && call_.Kind == kEditErrorUpdate && call_.SlotNumber > 0 &&
            (cursor_.physicalRecord_ != call_.SlotNumber || cursor_.bof_ || cursor_.eof_))
          cursor_.NoteModifiedOutOfView(cursor_.recordBuffers_[1].data(), call_.SlotNumber);
      });
    }
    if (call_.LockedRecord != 0)
      errors.Run([this] { cursor_.UnlockRecord(call_.LockedRecord); });
    if (writeLocked_)
      errors.Run([this] { cursor_.WriteUnlockTable(); });
    return errors;
  }

  TDataCursor& cursor_;
  TEditCall& call_;
  const std::uint8_t index_;
  const bool filtered_;
  bool writeLocked_ = false;
  bool closed_ = false;
};

void TDataCursor::RunEditTrigger(std::uint8_t kind, std::int32_t number, std::uint8_t* oldRecord,
                                 std::uint8_t* newRecord) {
  if (NoTriggers)
    return;
  TTriggerCall t;
  t.Kind = kind;
  t.Session = &GetSession();
  t.Directory = &directory_;
  t.Cursor = this;
  t.RecordNumber = number;
  t.OldRecord = oldRecord;
  t.NewRecord = newRecord;
  Engine().RunTrigger(t);
}

// The retry rule: the before trigger runs, then one attempt; a failed
// attempt goes to the edit-error hook, which fails it (the error passes on),
// aborts it (silently) or retries it from the before trigger.
void TDataCursor::RunEdit(TEditCall& call) {
  if (!table_)
    RaiseError(KESTRO_NOCURRREC);
  CheckWritable();
  if (IsRemote()) {
    // Triggers, checks and the edit-error hook run on the server.
    TRemotePost post;
    post.Code = call.Kind == kEditErrorInsert   ? REQUEST_APPENDRECORD
                : call.Kind == kEditErrorUpdate ? REQUEST_MODIFYRECORD
                                                : REQUEST_DELETERECORD;
    post.Record = call.Record;
    post.UnlockAfter = call.UnlockAfter;
    post.ResyncAfter = call.ResyncAfter;
    RemotePost(post);
    return;
  }
  std::uint8_t* current = recordBuffers_[0].data();
  std::uint8_t* edit = recordBuffers_[1].data();
  resume_.Active = false;

  std::uint8_t action = kEditActionRetry;
  while (action == kEditActionRetry) {
    action = kEditActionFail;
    try {
      if (call.Kind == kEditErrorInsert) {
        ClearRecordBuffer(edit);
        RunEditTrigger(kTriggerBeforeInsert, -1, edit, call.Record);
      } else if (call.Kind == kEditErrorUpdate) {
        RunEditTrigger(kTriggerBeforeUpdate, physicalRecord_, edit, call.Record);
      } else {
        std::memcpy(edit, current, recordBuffers_[0].size());
        RunEditTrigger(kTriggerBeforeDelete, physicalRecord_, edit, current);
      }
    } catch (...) {
      DropDuringUnwind([&] { CloseEditImageBlobs(call); });
      throw;
    }
    try {
      RunEditAttempt(call);
      return;
    } catch (const std::exception& error) {
      DropDuringUnwind([&] { CloseEditImageBlobs(call); });
      if (call.Kind != kEditErrorUpdate)
        ClearRecordBuffer(edit);
      if (NoTriggers)
        throw;
      TEditErrorCall e;
      e.Kind = call.Kind;
      e.Session = &GetSession();
      e.Error = &error;
      e.Record = call.Record;
      e.RecordNumber = call.Kind == kEditErrorInsert ? -1 : physicalRecord_;
      e.Cursor = this;
      e.Directory = &directory_;
      Engine().ReportEditError(e, action);
      if (action == kEditActionAbort)
        throw plat::EAbort();
      if (action != kEditActionRetry)
        throw;
    }
  }
}

// One attempt: under the write lock and, outside a transaction, as the
// table's implicit edit, the body runs and its buffers are flushed; then the
// frame closes and the after trigger runs. A failure anywhere unwinds the
// implicit edit first, then the frame.
void TDataCursor::RunEditAttempt(TEditCall& call) {
  std::uint8_t* current = recordBuffers_[0].data();
  std::uint8_t* edit = recordBuffers_[1].data();
  std::uint8_t* write = recordBuffers_[2].data();
  call.DataChanged = call.IndexChanged = call.BlobChanged = call.ViewKept = false;
  call.LockedRecord = 0;
  call.SlotNumber = 0;

  TEditFrame frame(*this, call);
  // A temporary table lives in its cache; a failure there ends its query.
  TImplicitEdit implicit(*table_, !InTransaction() && !table_->Temporary);
  frame.LockTable();
  implicit.Start();
  if (call.Kind == kEditErrorInsert)
    AppendBody(call);
  else if (call.Kind == kEditErrorUpdate)
    ModifyBody(call);
  else
    DeleteBody(call);
  FlushBuffers({.DataChanged = call.DataChanged, .IndexChanged = call.IndexChanged, .BlobChanged = call.BlobChanged});
  implicit.Commit();
  SaveChangeCounters();
  if (call.Kind == kEditErrorUpdate && call.UnlockAfter && GetSession().LockProtocol() == lpPessimistic &&
      call.SlotNumber != 0 && table_->IsRecordLocked(call.SlotNumber))
    UnlockRecord(call.SlotNumber);
  frame.Close();

  if (call.Kind == kEditErrorInsert) {
    RunEditTrigger(kTriggerAfterInsert, call.SlotNumber, edit, current);
  } else if (call.Kind == kEditErrorUpdate) {
    RunEditTrigger(kTriggerAfterUpdate, call.SlotNumber, edit, current);
  } else {
    ClearRecordBuffer(write);
    SetRecordNumberField(write, call.SlotNumber);
    RunEditTrigger(kTriggerAfterDelete, call.SlotNumber, edit, write);
  }
  CloseEditImageBlobs(call);
  ClearRecordBuffer(edit);
}

// The trigger hook opens every BLOB of the edit image of an update or a
// delete for its handlers; they are released when the attempt ends, before
// the image is cleared, or each edit would keep them open for good.
void TDataCursor::CloseEditImageBlobs(const TEditCall& call) {
  if (call.Kind != kEditErrorInsert && !NoTriggers && table_ && table_->HasBlobFields())
    CloseRecordBlobs(recordBuffers_[1].data(), true);
}

// ---------------------------------------------------------------------------
// Bodies

void TDataCursor::AppendBody(TEditCall& call) {
  std::uint8_t* current = recordBuffers_[0].data();
  std::uint8_t* write = recordBuffers_[2].data();
  std::uint8_t key[kKeyBufferSize];

  const std::int32_t slotNumber = GetFirstFreeRecord();
  if (!Exclusive && !filesReadOnly_) {
    LockRecord(slotNumber);
    call.LockedRecord = slotNumber;
  }

  std::memcpy(write, call.Record, recordBuffers_[2].size());
  SetRecordStatus(write, CopyCursor ? kRecordCopyLive : kRecordLive);
  if (!call.KeepNumberWord)
    SetRecordNumberField(write, 0);
  if (hasAutoInc_ && !call.KeepAutoIncValues)
    AssignAutoInc(write, false);
  if (hasConstraints_)
    ValidateRecord(write);
  AssignRecordID(write, false);
  if (call.ComputeHash) {
    std::uint8_t hash[kRecordHashSize];
    ComputeRecordHash(write, hash);
    SetRecordHash(write, hash);
  }

  // An index whose definition is loaded already is not loaded again: the
  // active one is, and the last one checked for uniqueness.
  const auto select = [this](std::int32_t i) {
    if (GetIndexNumber() != i)
      SelectIndex(static_cast<std::uint8_t>(i));
  };
  const std::int32_t indexCount = GetSecondaryIndexCount();
  if (!call.SkipUniqueChecks) {
    for (std::int32_t i = 0; i <= indexCount; ++i) {
      if (!IsUniqueIndex(static_cast<std::uint8_t>(i)))
        continue;
      select(i);
      BuildKeyFromRecord(write, key);
      if (KeyExists(key))
        RaiseKeyViolation();
    }
  }

  TRecord* slot = nullptr;
  if (!AllocRecordSlot(slot))
    RaiseError(KESTRO_FILECORRUPT);
  TSlotPin pin(*this, slot);
  const std::int32_t n = slot->Number;
  // A reused slot's old words may still be in the word index.
  if (slot->Status() == kRecordFree && HasTextIndexFields() && !CopyCursor)
    DropPendingWords(*slot);
  slot->SetData(write);
  IncTableRecordCount();
  if (hasAutoInc_) {
    AssignAutoInc(slot->Data(), true);
    GetSession().LastAutoIncValue = DataFile().GetLastAutoInc();
  }
  AssignRecordID(slot->Data(), true);

  for (std::int32_t i = 0; i <= indexCount; ++i) {
    select(i);
    BuildKeyFromRecord(slot->Data(), key);
    InsertKey(key, n);
  }
  // The record's words, from its String fields and its changed memos
  // before they are stored; then the BLOBs, and the record keeps their chains.
  SetRecordNumberField(write, n);
  if (HasTextIndexFields()) {
    IndexRecordText(write);
    call.IndexChanged = true;
  }
  if (table_->HasBlobFields())
    call.BlobChanged = StoreChangedBlobs(*this, *slot);

  std::memcpy(current, slot->Data(), slot->DataSize());
  SetRecordNumberField(current, n);
  CalcFields(current);
  // The cursor stands on the new record, not before or after the others.
  physicalRecord_ = n;
  bof_ = eof_ = false;
  SetRecordNumberField(call.Record, n);
  call.SlotNumber = n;
  call.DataChanged = call.IndexChanged = true;
}

void TDataCursor::ModifyBody(TEditCall& call) {
  std::uint8_t* current = recordBuffers_[0].data();
  std::uint8_t* edit = recordBuffers_[1].data();
  std::uint8_t* write = recordBuffers_[2].data();
  std::uint8_t* stored = recordBuffers_[3].data();
  std::uint8_t newKey[kKeyBufferSize];
  std::uint8_t oldKey[kKeyBufferSize];

  const std::int32_t n = physicalRecord_;
  if (bof_ || eof_ || n <= 0)
    RaiseError(KESTRO_NOCURRREC);
  if (GetSession().LockProtocol() == lpOptimistic && !Exclusive) {
    // The current record was re-read by the write lock's resync.
    if (RecordChangedSince(edit))
      RaiseError(KESTRO_KEYORRECDELETED);
    LockRecord(n);
    call.LockedRecord = n;
  }

  std::memcpy(write, call.Record, recordBuffers_[2].size());
  SetRecordStatus(write, CopyCursor ? kRecordCopyLive : kRecordLive);
  SetRecordNumberField(write, n);
  if (hasConstraints_)
    ValidateRecord(write);
  if (!KeepRecordIDs)
    SetRecordID(write, GetRecordID(current));
  if (!CopyCursor) {
    std::uint8_t hash[kRecordHashSize];
    ComputeRecordHash(write, hash);
    SetRecordHash(write, hash);
  }

  TRecord* slot = nullptr;
  if (!ReadRecordSlot(n, slot, true))
    RaiseError(KESTRO_FILECORRUPT);
  TSlotPin pin(*this, slot);
  // Writing into a free slot would break the free chain.
  if (slot->Status() == kRecordFree)
    RaiseError(KESTRO_KEYORRECDELETED);
  // The commit's journal wants the record as the file holds it: it is at
  // hand now, and seldom cached by then.
  DataFile().KeepFileBytes(*slot);
  // The old keys come from the record as stored.
  std::memset(stored, 0, recordBuffers_[3].size());
  std::memcpy(stored, slot->Data(), slot->DataSize());

  const std::int32_t indexCount = GetSecondaryIndexCount();
  // An edit outside every key's fields (an UPDATE of an amount) keeps every
  // key: selecting each index to build and compare its keys was a sixth of
  // such an edit. The slot takes Write as it is (AssignRecordID only counts
  // its RecordID), so Write's keys are the slot's.
  const bool keysKept = !KeyFieldsDiffer(write, stored);
  if (!call.SkipUniqueChecks && !keysKept) {
    for (std::int32_t i = 0; i <= indexCount; ++i) {
      if (!IsUniqueIndex(static_cast<std::uint8_t>(i)))
        continue;
      SelectIndex(static_cast<std::uint8_t>(i));
      BuildKeyFromRecord(write, newKey);
      BuildKeyFromRecord(stored, oldKey);
      if (CompareKeys(newKey, oldKey, GetKeyLength()) != 0 && KeyExists(newKey))
        RaiseKeyViolation();
    }
  }

  slot->SetData(write);
  AssignRecordID(slot->Data(), true);
  if (!keysKept && ReplaceChangedKeys(slot->Data(), stored, n, false))
    call.IndexChanged = true;
  // Changed words against the record as stored (memos: the contents their
  // open BLOBs were read with); then the changed BLOBs are stored.
  // An edit outside the indexed words leaves the index file as it was: its
  // header moving would make every other process drop its index pages.
  if (HasTextIndexFields() && UpdateRecordText(write, stored))
    call.IndexChanged = true;
  if (table_->HasBlobFields())
    call.BlobChanged = StoreChangedBlobs(*this, *slot);

  std::memcpy(current, slot->Data(), slot->DataSize());
  SetRecordNumberField(current, n);
  CalcFields(current);
  std::memcpy(write, current, recordBuffers_[2].size());
  call.SlotNumber = n;
  call.DataChanged = true;
  call.ViewKept = keysKept && !call.IndexChanged && FilterVerdictsKept(stored, slot->Data());
}

bool TDataCursor::KeyFieldsDiffer(const std::uint8_t* a, const std::uint8_t* b) const {
  if (std::memcmp(a + kRecordIDOffset, b + kRecordIDOffset, sizeof(std::int32_t)) != 0)
    return true;
  TDataFile& data = table_->DataFile();
  const std::int32_t indexCount = GetSecondaryIndexCount();
  for (std::int32_t i = 0; i <= indexCount; ++i) {
    const TIndexDefinition& index = IndexFile().GetIndexDefinition(i);
    if (index.TextIndex)
      continue;  // its words are kept apart from these keys
    for (std::uint8_t f = 0; f < index.FieldCount; ++f) {
      const std::int16_t number = index.FieldNumbers[f];
      const TFieldDefinition* field = number > 0 ? data.GetFieldDefinition(number) : nullptr;
      if (!field || std::memcmp(a + field->Offset, b + field->Offset, field->ValueSize + 1u) != 0)
        return true;  // a pseudo-field (RecordID, hash) is judged by its key
    }
  }
  return false;
}

void TDataCursor::DeleteBody(TEditCall& call) {
  std::uint8_t* current = recordBuffers_[0].data();
  std::uint8_t key[kKeyBufferSize];

  const std::int32_t n = physicalRecord_;
  if (bof_ || eof_ || n <= 0)
    RaiseError(KESTRO_NOCURRREC);
  if (!Exclusive && RecordChangedSince(call.Record))
    RaiseError(KESTRO_KEYORRECDELETED);
  if (!Exclusive && !filesReadOnly_) {
    LockRecord(n);
    call.LockedRecord = n;
  }

  TRecord* slot = nullptr;
  if (!ReadRecordSlot(n, slot, true))
    RaiseError(KESTRO_FILECORRUPT);
  TSlotPin pin(*this, slot);
  if (slot->Status() == kRecordFree)
    RaiseError(KESTRO_KEYORRECDELETED);
  DataFile().KeepFileBytes(*slot);

  const std::int32_t indexCount = GetSecondaryIndexCount();
  for (std::int32_t i = 0; i <= indexCount; ++i) {
    SelectIndex(static_cast<std::uint8_t>(i));
    BuildKeyFromRecord(slot->Data(), key);
    DeleteKey(key);
  }
  DecTableRecordCount();
  const bool deferWords = DefersWordRemoval();
  // Its BLOBs are emptied, which frees their chains; opened for that, they
  // keep the contents whose words leave the word index with the record's.
  if (table_->HasBlobFields()) {
    std::uint8_t* image = recordBuffers_[3].data();
    std::memcpy(image, slot->Data(), std::min<std::size_t>(slot->DataSize(), recordBuffers_[3].size()));
    // The buffers opened here go with the body, also when it fails: a
    // retry must not find them and free the chains a second time.
    try {
      TruncateRecordBlobs(image);
      if (HasTextIndexFields() && !deferWords)
        RemoveRecordText(image);
      call.BlobChanged = WriteChangedBlobs();
    } catch (...) {
      DropDuringUnwind([this] { FreeAllBlobs(false, false); });
      throw;
    }
    FreeAllBlobs(false, false);
    // The chains are free: the slot keeps no block of them, only the
    // identifiers, by which a recovery of deleted records finds them.
    TDataFile& data = DataFile();
    for (std::int32_t f = 1; f <= data.GetFieldCount(); ++f)
      if (const TFieldDefinition* d = data.GetFieldDefinition(f); d && d->DataType == dtBlob)
        std::memset(slot->Data() + d->Offset + 1, 0, 4);
  } else if (HasTextIndexFields() && !deferWords) {
    RemoveRecordText(slot->Data());
  }
  if (deferWords) {
    // Off the free chain until its words are purged: appends do not wait
    // for them, and purges remove many at once.
    slot->SetStatus(kRecordFree);
    slot->SetSlotLink(kUnchainedSlotLink, true);
    // Marked once the slot is free: the marker may set off the purge.
    MarkWordsPending(n);
  } else {
    FreeRecordSlot(*slot);
  }

  std::memcpy(current, slot->Data(), slot->DataSize());
  call.SlotNumber = n;
  call.DataChanged = call.IndexChanged = true;
}

// ---------------------------------------------------------------------------
// Public operations

void TDataCursor::AppendRecord(std::uint8_t* record, const TAppendOptions& how) {
  SettlePlacement();
  TEditCall call;
  call.Kind = kEditErrorInsert;
  call.Record = record;
  call.ResyncAfter = how.ResyncAfter;
  call.ComputeHash = how.ComputeHash;
  call.SkipUniqueChecks = how.SkipUniqueChecks;
  call.KeepAutoIncValues = how.KeepAutoIncValues;
  call.KeepNumberWord = how.KeepNumberWord;
  RunEdit(call);
}

void TDataCursor::ModifyRecord(std::uint8_t* record, const TModifyOptions& how) {
  // Without a begun edit no record lock is held and the caller's record was
  // never compared with the table: it could overwrite another's change.
  SettlePlacement();
  if (table_ && (editBegunOn_ == 0 || editBegunOn_ != physicalRecord_))
    RaiseError(KESTRO_KEYORRECDELETED);
  TEditCall call;
  call.Kind = kEditErrorUpdate;
  call.Record = record;
  call.UnlockAfter = how.UnlockAfter;
  call.ResyncAfter = how.ResyncAfter;
  call.SkipUniqueChecks = how.SkipUniqueChecks;
  RunEdit(call);
  editBegunOn_ = 0;
}

void TDataCursor::DeleteRecord(const std::uint8_t* record, bool resyncAfter) {
  SettlePlacement();
  TEditCall call;
  call.Kind = kEditErrorDelete;
  // The hooks take a writable image; the body only reads it.
  call.Record = const_cast<std::uint8_t*>(record);
  call.ResyncAfter = resyncAfter;
  RunEdit(call);
  editBegunOn_ = 0;
}

bool TDataCursor::DeleteRecordInSlot(std::int32_t n) {
  if (!table_ || IsRemote())
    return false;
  SettlePlacement();
  {
    TCursorReadScope scope(*this, TCursorReadScope::kKeepPlacement);
    if (n < 1 || n > GetRecordSlotCount())
      return false;
    LoadPhysicalRecord(n);
    if (GetRecordStatus(recordBuffers_[0].data()) == kRecordFree)
      return false;
  }
  DeleteRecord(recordBuffers_[0].data(), false);
  return true;
}

bool TDataCursor::ReplaceRecordInSlot(std::int32_t n, const std::uint8_t* record, bool computeHash) {
  if (!WritableWithoutEditSteps())
    return false;
  CheckWritable();
  SettlePlacement();
  if (n < 1 || n > GetRecordSlotCount())
    return false;
  TRecord* slot = nullptr;
  if (!ReadRecordSlot(n, slot, true))
    RaiseError(KESTRO_FILECORRUPT);
  TSlotPin pin(*this, slot);
  if (slot->Status() == kRecordFree)
    return false;
  std::uint8_t* write = recordBuffers_[2].data();
  std::uint8_t* stored = recordBuffers_[3].data();
  std::memcpy(write, record, recordBuffers_[2].size());
  SetRecordStatus(write, kRecordLive);
  SetRecordNumberField(write, 0);
  AssignRecordID(write, false);
  if (computeHash) {
    std::uint8_t hash[kRecordHashSize];
    ComputeRecordHash(write, hash);
    SetRecordHash(write, hash);
  }
  // The old keys come from the record as stored.
  std::memset(stored, 0, recordBuffers_[3].size());
  std::memcpy(stored, slot->Data(), slot->DataSize());
  const std::uint8_t active = GetIndexNumber();
  try {
    slot->SetData(write);
    if (hasAutoInc_) {
      AssignAutoInc(slot->Data(), true);
      GetSession().LastAutoIncValue = DataFile().GetLastAutoInc();
    }
    AssignRecordID(slot->Data(), true);
    // The new key goes in before the old one comes out: a one-entry page
    // emptied first would be freed and taken again.
    ReplaceChangedKeys(slot->Data(), stored, n, true);
    if (GetIndexNumber() != active)
      SelectIndex(active);
    FlushBuffers({.DataChanged = true, .IndexChanged = true});
    SaveChangeCounters();
  } catch (...) {
    // A record whose keys are half replaced is no table: the rows go.
    DropDuringUnwind([&] {
      if (GetIndexNumber() != active)
        SelectIndex(active);
      EmptyTable();
    });
    throw;
  }
  return true;
}

void TDataCursor::CancelRecord() {
  editBegunOn_ = 0;
  if (!table_)
    return;
  if (IsRemote()) {
    RemoteCancelRecord();
    return;
  }
  SettlePlacement();
  if (GetSession().LockProtocol() == lpPessimistic && !Exclusive && !filesReadOnly_ && physicalRecord_ > 0 &&
      table_->IsRecordLocked(physicalRecord_))
    UnlockRecord(physicalRecord_);
  ClearRecordBuffer(recordBuffers_[1].data());
}

// ---------------------------------------------------------------------------
// Flushing

void TDataCursor::FlushBuffers(const TCursorFlush& how) {
  if (!table_)
    return;
  if (IsRemote()) {
    RemoteFlush(&how);
    return;
  }
  if (!Exclusive || how.Force)
    table_->WriteBuffers({.Trim = how.Trim,
                          .ForceDataHeader = how.DataChanged,
                          .ForceBlobHeader = how.BlobChanged,
                          .ForceIndexHeader = how.IndexChanged});
  else
    table_->MarkHeadersChanged({.Data = how.DataChanged, .Index = how.IndexChanged, .Blob = how.BlobChanged});
  // The cursor's own writes are no foreign change.
  SaveChangeCounters();
}

void TDataCursor::FlushOSBuffers() {
  if (table_ && IsRemote())
    RemoteFlush(nullptr);
  else if (table_)
    table_->FlushFilesToDisk();
}

void TDataCursor::DiscardBuffers(const TBufferDiscard& how) {
  if (table_)
    table_->DiscardBuffers(how);
}

}  // namespace kestro

// The cursor's active index and its B-tree calls, and the index maintenance
// of a local table: adding an index and building it over every record (with
// the index file backed up so that a build stopped half way leaves the file
// as it was), removing indexes, rebuilding the primary index and resetting
// the definitions of a recreated index file.
#include <algorithm>
#include <cstring>

#include "engine/core/cursor/DataCursor.h"
#include "engine/core/engine/DataEngine.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/tables/DataDirectory.h"
#include "engine/core/tables/DataTable.h"
#include "engine/library/system/ByteCoding.h"
#include "engine/library/system/CleanUp.h"
#include "engine/library/system/Win1252Case.h"

namespace kestro {

namespace {

// The name a key violation or a refused primary index is reported under, because the primary
// index's own definition may carry an empty name.
constexpr const char* kPrimaryIndexName = "Primary";

// Returns a view into the caller's text and copies nothing, so the result is valid only as long as
// that text is. A text of blanks alone gives an empty view.
std::string_view TrimView(std::string_view s) {
  // Control characters go along with the blanks. Without the cast, a letter above 127 would be
  // negative where char is signed (0xE9 is -23), count as below the space and be cut off.
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ')
    s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ')
    s.remove_suffix(1);
  return s;
}

}  // namespace

// ---------------------------------------------------------------------------
// The active index

void TDataCursor::SelectIndex(std::uint8_t number) {
  if (!table_)
    RaiseError(KESTRO_INDEXCORRUPT);
  // Tested ahead of the range check, since this number lies above the 32 index slots and would be
  // refused there.
  if (number == kPhysicalOrderIndex) {
    keys_.SetPhysicalOrder();
    UpdateFilterFlag();
    return;
  }
  if (number >= kIndexSlotCount)
    RaiseError(KESTRO_INDEXCORRUPT);
  const TIndexDefinition& definition = IndexFile().GetIndexDefinition(number);
  TDataFile& data = table_->DataFile();
  const bool loaded = keys_.Load(
      number, definition, [&data](std::int32_t n) { return data.GetFieldDefinition(n); }, localeId_);
  // Load has cleared the keys by now, so after this error no index is selected; the one active
  // before the call does not come back.
  if (!loaded)
    RaiseError(KESTRO_INDEXCORRUPT);
  UpdateFilterFlag();
}

// Selecting the same number again replaces the copy of the definition that keys_ holds. With no
// index selected there is nothing to refresh, and SelectIndex would raise an error on that number.
void TDataCursor::LoadIndexDefinition() {
  if (keys_.IsSelected())
    SelectIndex(keys_.Number());
}

// Like the tree calls below it takes no index number: the index selected last is the one meant, so
// SelectIndex has to come first.
bool TDataCursor::SearchKey(const std::uint8_t* key) {
  if (!tree_)
    RaiseError(KESTRO_INDEXCORRUPT);
  return tree_->SearchKey(key);
}

bool TDataCursor::KeyExistsForRecord(const std::uint8_t* key, std::int32_t record) {
  if (!tree_)
    RaiseError(KESTRO_INDEXCORRUPT);
  return tree_->KeyExistsForRecord(key, record);
}

void TDataCursor::InsertKey(const std::uint8_t* key, std::int32_t record) {
  if (!tree_)
    RaiseError(KESTRO_INDEXCORRUPT);
  tree_->InsertKey(key, record);
}

void TDataCursor::DeleteKey(const std::uint8_t* key) {
  if (!tree_)
    RaiseError(KESTRO_INDEXCORRUPT);
  tree_->DeleteKey(key);
}

bool TDataCursor::DeleteKeyIfPresent(const std::uint8_t* key) {
  if (!tree_)
    RaiseError(KESTRO_INDEXCORRUPT);
  return tree_->DeleteKeyIfPresent(key);
}

// The old entry is gone before the new one is tried, so an insert that raises an error leaves the
// record without an entry in this index.
void TDataCursor::ReplaceKey(const std::uint8_t* oldKey, const std::uint8_t* newKey, std::int32_t record) {
  DeleteKey(oldKey);
  InsertKey(newKey, record);
}

// Compares the keys of the new image (record) and the old one (stored) of record n in the primary
// and each secondary index, and returns whether any differed. The word index is not visited. The
// last index visited stays active; a caller that needs another one must select it again.
bool TDataCursor::ReplaceChangedKeys(const std::uint8_t* record, const std::uint8_t* stored, std::int32_t n,
                                     bool newFirst) {
  std::uint8_t newKey[kKeyBufferSize];
  std::uint8_t oldKey[kKeyBufferSize];
  bool changed = false;
  const std::int32_t indexCount = GetSecondaryIndexCount();
  // Slot 0 is the primary index and the secondary ones follow from 1, hence the <=: with two
  // secondary indexes the loop visits 0, 1 and 2.
  for (std::int32_t i = 0; i <= indexCount; ++i) {
    // The active index's definition is loaded already: loading it again was
    // a tenth of a one-row result's replaced row.
    if (GetIndexNumber() != i)
      SelectIndex(static_cast<std::uint8_t>(i));
    BuildKeyFromRecord(record, newKey);
    BuildKeyFromRecord(stored, oldKey);
    // A test of bytes and not CompareKeys: two keys that a locale sorts as equal but that are
    // stored differently still have to be rewritten.
    if (std::memcmp(newKey, oldKey, GetKeyLength()) == 0)
      continue;
    changed = true;
    // The row of a table of one row (a lookup's result, run again) keeps
    // its entry: only the key changes.
    if (tree_ && tree_->ReplaceSoleKey(oldKey, newKey, n))
      continue;
    // In this order an insert that raises an error is met while the old entry is still in the
    // index.
    if (newFirst) {
      InsertKey(newKey, n);
      DeleteKey(oldKey);
    } else {
      ReplaceKey(oldKey, newKey, n);
    }
  }
  return changed;
}

void TDataCursor::RaiseKeyViolation() const {
  // The name comes from the active index, so this must be called before another index is selected.
  const std::string name = keys_.Name();
  RaiseError(KESTRO_KEYVIOL, name.empty() ? kPrimaryIndexName : name);
}

bool TDataCursor::IsUniqueIndex(std::uint8_t number) const {
  // The range test comes first, so a number past the slots answers false and its definition is
  // never asked for.
  return number < kIndexSlotCount && IndexFile().GetIndexDefinition(number).Unique != 0;
}

bool TDataCursor::VerifyIndexPage(std::int32_t page, const std::uint8_t* expectedKey, std::int64_t expectedCount) {
  if (!tree_)
    RaiseError(KESTRO_INDEXCORRUPT);
  return tree_->VerifyIndexPage(page, expectedKey, expectedCount, GetRecordSlotCount());
}

bool TDataCursor::HasDefaultPrimaryKey() const { return IndexFile().IsDefaultPrimary(); }

std::int32_t TDataCursor::GetSecondaryIndexCount() const { return IndexFile().GetSecondaryCount(); }

void TDataCursor::SetSecondaryIndexCount(std::int32_t count) { IndexFile().SetSecondaryCount(count); }

void TDataCursor::SetIndexDefinition(std::uint8_t number, const TIndexDefinition& definition) {
  IndexFile().SetIndexDefinition(number, definition);
  IndexFile().MarkHeaderChanged();
  // The active index works from its own copy of the definition. Without the reload it would go on
  // building and comparing keys in the old layout.
  if (keys_.Number() == number)
    LoadIndexDefinition();
}

void TDataCursor::SetIndexFields(std::uint8_t number, const TIndexDefinition& definition) {
  IndexFile().ChangeIndexDefinition(number, definition);
  if (keys_.Number() == number)
    LoadIndexDefinition();
}

void TDataCursor::SetTableRecordCount(std::int32_t count) { DataFile().SetRecordCount(count); }

void TDataCursor::IncTableRecordCount() { DataFile().IncrementRecordCount(); }

void TDataCursor::DecTableRecordCount() { DataFile().DecrementRecordCount(); }

// ---------------------------------------------------------------------------
// Adding indexes

void TDataCursor::CheckExclusiveWritable() const {
  if (!Exclusive)
    RaiseError(KESTRO_NEEDEXCLACCESS);
  if (ReadOnly)
    RaiseError(KESTRO_OSEACCES);
}

// Adds up a null flag and a value per key field, up to the first field number 0: key sizes of 4
// and 20 give 5 + 21 = 26. The RecordID suffix of a non-unique index is not counted. Returns -1
// for an unknown field, with fieldCount holding only the fields before it.
std::int32_t TDataCursor::ComputeKeyLength(const TIndexDefinition& definition, std::int32_t& fieldCount) const {
  std::int32_t length = 0;
  fieldCount = 0;
  for (int i = 0; i < kMaxIndexFieldCount && definition.FieldNumbers[i] != 0; ++i) {
    const std::int16_t no = definition.FieldNumbers[i];
    const TFieldDefinition* field = table_->DataFile().GetFieldDefinition(no);
    if (!field)
      return -1;
    // The same sizes as TIndexKeys::Load uses for its offsets; the two must stay in step, or the
    // stored key length no longer fits the fields.
    length += 1 + (no < 0 ? field->ValueSize : GetFieldKeySize(*field));
    ++fieldCount;
  }
  return length;
}

void TDataCursor::AddPrimaryIndex(const TIndexDefinition& definition, bool deleteDuplicates, std::uint8_t option1,
                                  std::uint8_t option2) {
  AddIndex(definition, true, deleteDuplicates, option1, option2);
}

void TDataCursor::AddSecondaryIndex(const TIndexDefinition& definition, bool deleteDuplicates, std::uint8_t option1,
                                    std::uint8_t option2) {
  AddIndex(definition, false, deleteDuplicates, option1, option2);
}

// The option bytes are the server's: a local build does not use them, and
// the delete-duplicates flag is the local build's only.
void TDataCursor::AddIndex(const TIndexDefinition& definition, bool primary, bool deleteDuplicates,
                           std::uint8_t option1, std::uint8_t option2) {
  if (!isOpen_)
    RaiseError(KESTRO_INDEXCORRUPT);
  // An open transaction is committed before anything is checked or built, except on a result table
  // without a source table.
  if (directory_.InTransaction() && !(ResultTable && !SourceTable))
    directory_.CommitTransaction();
  CheckExclusiveWritable();

  // A copy, because Unique, FieldCount and KeyLength are set here from the field list; what the
  // caller put in the last two does not count.
  TIndexDefinition d;
  std::memcpy(&d, &definition, sizeof d);
  const std::string indexName = primary ? std::string(kPrimaryIndexName) : std::string(d.Name.View());
  std::int32_t fieldCount = 0;
  const std::int32_t length = ComputeKeyLength(d, fieldCount);
  const std::int32_t usable = table_->DataFile().GetIndexPageSize() - kIndexPageHeaderSize;
  // A negative length means an unknown field. A length of 0, no key fields at all, is accepted for
  // the primary index only.
  if (length < 0 || length > kMaxKeyLength || length > usable / 3 || (!primary && length == 0))
    RaiseError(KESTRO_INVALIDKEY, indexName);
  if (primary)
    d.Unique = 1;
  d.FieldCount = static_cast<std::uint8_t>(fieldCount);
  // The suffix makes room for the RecordID that BuildKeyFromRecord appends: fields of 26 bytes
  // give a key length of 30 in a non-unique secondary index and 26 in a unique or primary one.
  d.KeyLength = static_cast<std::uint16_t>(length + (!primary && !d.Unique ? kNonUniqueKeySuffix : 0));

  // The build selects other indexes on its way, so the active number is kept here. If none was
  // selected the primary index is taken afterwards, as SelectIndex refuses the number for none.
  const std::uint8_t remembered = keys_.Number();
  if (IsRemote()) {
    // The server builds it and stands where its build left it.
    RemoteAddIndex(d, primary, option1, option2);
    DropRange();
    SelectIndex(remembered == kNoIndexNumber ? 0 : remembered);
    UpdateFilterFlag();
    return;
  }
  // The range goes and the active index comes back whatever happens.
  auto finish = [&] {
    // The order counts: the index is selected before the filters are applied, and the move to the
    // first record comes last, when both are in place.
    DropRange();
    SelectIndex(remembered == kNoIndexNumber ? 0 : remembered);
    ApplyFilters();
    SetToBegin();
  };
  try {
    BuildNewIndex(d, primary, deleteDuplicates);
  } catch (...) {
    DropDuringUnwind(finish);
    // The error passed on is the one that stopped the build; the clean-up above has run by then.
    throw;
  }
  finish();
}

// Works in two guarded stages, first the definition, then the keys. The backup is taken before
// either, and a failure in either one puts the index file back from it.
void TDataCursor::BuildNewIndex(const TIndexDefinition& d, bool primary, bool deleteDuplicates) {
  table_->BackupIndexFile(directory_);
  std::uint8_t number;
  try {
    if (primary) {
      // The default primary index gives way: its pages go back to the free
      // chain before its slot takes the new definition.
      if (IndexFile().IsDefaultPrimary() && IndexFile().GetRootPage(0) != 0) {
        // Selected while slot 0 still holds the old definition, since the pages to be freed belong
        // to that one.
        SelectIndex(0);
        tree_->FreeIndexPages();
      }
      IndexFile().SetPrimaryIndex(d);
      number = 0;
    } else {
      IndexFile().AddSecondaryIndex(d);
      // The count read after the addition is the new index's number: a third secondary index
      // becomes index 3.
      number = static_cast<std::uint8_t>(IndexFile().GetSecondaryCount());
    }
  } catch (...) {
    table_->DiscardBuffers({.Trim = true, .RereadHeaders = true, .IndexExtra = true});
    table_->RestoreIndexFile(directory_, false, true);
    throw;
  }

  try {
    BuildIndex(number, deleteDuplicates);
  } catch (...) {
    // Stopped: back to the index file as it was, nothing of the build stays.
    table_->DiscardBuffers({.Trim = true});
    table_->RestoreIndexFile(directory_, false, true);
    // The headers are read again only here, once the file is back; at the first discard it still
    // held the build's.
    table_->DiscardBuffers({.Trim = true, .RereadHeaders = true, .IndexExtra = true});
    SaveChangeCounters();
    throw;
  }
  table_->RestoreIndexFile(directory_, true, true);
}

void TDataCursor::ReportBuildProgress(std::int64_t done, std::int64_t total, std::int32_t& reported) {
  // The count is 64 bits wide so that the product cannot overflow: 30 million records times 100 is
  // past the 32-bit range. A total of 0 counts as finished.
  const std::int32_t percent = total > 0 ? static_cast<std::int32_t>(done * 100 / total) : 100;
  // A step of 0 would report on every record. With a step of 10 and 20 reported last, 29 percent
  // stays silent and 30 is reported.
  const std::int32_t step = std::max(1, GetProgressStep());
  if (percent - reported >= step) {
    DoProgress(percent);
    reported = percent;
  }
}

// Goes over the record slots in physical order, adds a key for each live record and collects the
// numbers of those that cannot be indexed. These are removed from the table in a second pass,
// after the last insert.
void TDataCursor::BuildIndex(std::uint8_t number, bool deleteDuplicates) {
  TDataFile& data = table_->DataFile();
  const std::int32_t slots = data.GetBufferCount();
  std::int32_t reported = 0;
  // An empty table needs no keys: the index is not even selected, and only the final progress
  // report is made.
  if (data.GetRecordCount() > 0) {
    SelectIndex(number);
    const bool uniqueCheck = number == 0 || keys_.Unique();
    std::vector<std::uint8_t> record(static_cast<std::size_t>(recordSize_));
    std::vector<std::uint8_t> key(kKeyBufferSize);
    // Records that cannot go into the index leave the table once the build
    // has gone through, so that a stopped build leaves the table whole.
    std::vector<std::int32_t> lost;
    bool stopAsking = false;
    for (std::int32_t n = 1; n <= slots; ++n) {
      if (ReadLiveRecord(n, record.data())) {
        bool lose = false;
        try {
          keys_.BuildKeyFromRecord(record.data(), key.data());
          // The first record in physical order keeps a key: if records 3 and 7 share one, 3 stays
          // and 7 is listed for removal.
          if (uniqueCheck && tree_->KeyExists(key.data())) {
            // This error is caught by the handler just below, so the data-lost event can still let
            // the build go on without the record.
            if (!deleteDuplicates)
              RaiseKeyViolation();
            lose = true;
          } else {
            tree_->InsertKey(key.data(), n);
          }
        } catch (const EKESTROEngineError& error) {
          bool continueOn = false;
          // An earlier answer to stop asking covers key violations only; other errors are put to
          // the event each time.
          if (error.ErrorCode() == KESTRO_KEYVIOL && stopAsking) {
            continueOn = true;
          } else if (error.ErrorCode() == KESTRO_KEYVIOL) {
            DoDataLost(kDataLostKeyViolation, error.Context().IndexName, stopAsking, continueOn);
          } else {
            DoDataLost(kDataLostError, std::string(), stopAsking, continueOn);
          }
          if (!continueOn)
            throw;
          lose = true;
        } catch (...) {
          // Errors that are not the engine's own get the same choice, without an index name.
          bool continueOn = false;
          DoDataLost(kDataLostError, std::string(), stopAsking, continueOn);
          if (!continueOn)
            throw;
          lose = true;
        }
        if (lose)
          lost.push_back(n);
      }
      ReportBuildProgress(n, slots, reported);
    }
    for (std::int32_t n : lost) {
      // The buffer still holds the last live record of the first pass, so each lost one has to be
      // read again for its keys and blobs.
      ReadLiveRecord(n, record.data());
      RemoveRecordForBuild(number, n, record.data());
    }
  }
  // A step that does not divide 100 ends short of it: with 30 the reports are 30, 60 and 90, and
  // the last one is made here.
  if (reported != 100)
    DoProgress(100);
}

// Copies the record in slot n and returns true, or returns false for a free slot and leaves the
// buffer as it was. The buffer must hold the data file's record size. Two failed reads in a row
// are an error.
bool TDataCursor::ReadLiveRecord(std::int32_t n, std::uint8_t* record) {
  TRecord* slot = nullptr;
  // A change report drops the buffers and asks for the read once more.
  if (!ReadRecordSlot(n, slot, false, rdForward, true) && !ReadRecordSlot(n, slot, false, rdForward, true))
    RaiseError(KESTRO_FILECORRUPT);
  const bool live = slot->Status() != kRecordFree;
  if (live)
    std::memcpy(record, slot->Data(), static_cast<std::size_t>(DataFile().GetRecordSize()));
  // The slot is given back before returning, which is why callers work on a copy and not on its
  // data.
  ReleaseRecordSlot(slot);
  return live;
}

// Takes a record the new index could not accept out of the table: its keys, its words, its blobs,
// then the slot and the record count. The record passed in must be the stored image, since the
// keys to delete are built from it.
void TDataCursor::RemoveRecordForBuild(std::uint8_t builtIndex, std::int32_t recordNumber, const std::uint8_t* record) {
  std::vector<std::uint8_t> key(kKeyBufferSize);
  const std::int32_t count = IndexFile().GetSecondaryCount();
  for (std::int32_t i = 0; i <= count; ++i) {
    // The record never got into the index being built. In a unique one the same key may belong to
    // the record that was kept, and deleting it would lose that entry. A root page of 0 means
    // there is no tree to search.
    if (i == builtIndex || IndexFile().GetRootPage(i) == 0)
      continue;
    SelectIndex(static_cast<std::uint8_t>(i));
    keys_.BuildKeyFromRecord(record, key.data());
    // DeleteKey is given only the key, so the check makes sure that the entry is this record's and
    // not another's with the same key.
    if (tree_->KeyExistsForRecord(key.data(), recordNumber))
      tree_->DeleteKey(key.data());
  }
  // Its words leave the word index too, the memos' as they are stored.
  if (HasTextIndexFields() && IndexFile().GetRootPage(kTextIndexSlot) != 0) {
    // The record number is written into the image, so this works on a copy and leaves the caller's
    // record alone.
    std::vector<std::uint8_t> image(record, record + recordSize_);
    SetRecordNumberField(image.data(), recordNumber);
    const std::int32_t id = GetRecordID(record);
    VisitRecordText(image.data(), TMemoText::Stored,
                    [&](std::int16_t keyField, const TFieldDefinition& field, std::string_view text) {
                      RemoveWords(keyField, field, text, id);
                      return true;
                    });
  }
  // The loop above has left another index active; the built one is selected again for the caller.
  SelectIndex(builtIndex);
  // Uses the image passed in, which keeps the chain numbers that are wiped from the slot below.
  FreeRecordBlobs(record);
  TRecord* slot = nullptr;
  if (!ReadRecordSlot(recordNumber, slot) && !ReadRecordSlot(recordNumber, slot))
    RaiseError(KESTRO_FILECORRUPT);
  // The freed chains are no longer the slot's; the identifiers stay, so
  // that a recovery of deleted records can still find them.
  TDataFile& data = table_->DataFile();
  for (std::int32_t f = 1; f <= data.GetFieldCount(); ++f)
    if (const TFieldDefinition* d = data.GetFieldDefinition(f); d && d->DataType == dtBlob) {
      // Clears the null flag and the 4 bytes of the first block; the identifier starts at byte 5
      // of the field and is not touched.
      slot->Data()[d->Offset] = 0;
      StoreLE<std::int32_t>(slot->Data() + d->Offset + 1, 0);
    }
  slot->Dirty = true;
  FreeRecordSlot(*slot);
  ReleaseRecordSlot(slot);
  DecTableRecordCount();
}

// Frees the chain of every blob field that has a value. For a field at offset 40 the flag is byte
// 40, the first block bytes 41 to 44 and the identifier bytes 45 to 48. A first block of 0 or less
// means no chain. The record itself is not changed.
void TDataCursor::FreeRecordBlobs(const std::uint8_t* record) {
  if (!table_->HasBlobFields())
    return;
  TDataFile& data = table_->DataFile();
  for (std::int32_t n = 1; n <= data.GetFieldCount(); ++n) {
    const TFieldDefinition* d = data.GetFieldDefinition(n);
    if (!d || d->DataType != dtBlob || record[d->Offset] == 0)
      continue;
    const std::int32_t first = LoadLE<std::int32_t>(record + d->Offset + 1);
    const std::int32_t identifier = LoadLE<std::int32_t>(record + d->Offset + 5);
    if (first > 0)
      BlobFile().FreeBlobChain(this, first, 0, identifier);
  }
}

// ---------------------------------------------------------------------------
// Removing indexes

void TDataCursor::RemoveIndex(std::uint8_t i) {
  // Asked before the removal, which changes what slot 0 holds.
  const bool userPrimary = i == 0 && !IndexFile().IsDefaultPrimary();
  if (i != 0 || userPrimary) {
    SelectIndex(i);
    tree_->FreeIndexPages();
  }
  IndexFile().RemoveIndex(i, true);
  if (userPrimary) {
    // Needed although index 0 is active already: RebuildPrimaryIndex does not select it again in
    // that case and would build keys from the removed definition.
    SelectIndex(0);
    RebuildPrimaryIndex();
  }
}

void TDataCursor::DeleteIndex(std::string_view name) {
  if (!isOpen_)
    RaiseError(KESTRO_INDEXCORRUPT);
  CheckExclusiveWritable();
  // Both names are trimmed and compared without regard to case, and the lowest matching number
  // wins. The search starts at 0, so the primary index can be named too.
  const std::string_view wanted = TrimView(name);
  const std::int32_t count = IndexFile().GetSecondaryCount();
  std::int32_t found = -1;
  for (std::int32_t i = 0; i <= count && found < 0; ++i)
    if (Win1252SameTextNoCase(TrimView(IndexFile().GetIndexDefinition(i).Name.View()), wanted))
      found = i;
  if (found < 0)
    RaiseError(KESTRO_INVALIDINDEXNAME, name);
  if (IsRemote()) {
    // The server removes the index first; if that raises an error, the local definitions are still
    // unchanged.
    RemoteDeleteIndex(&name);
    DropRange();
    IndexFile().RemoveIndex(found, true);
    SelectIndex(0);
    UpdateFilterFlag();
    return;
  }
  DropRange();
  RemoveIndex(static_cast<std::uint8_t>(found));
  // The index active until now may be the one just removed, so the cursor goes to the primary
  // index, which is always there.
  SelectIndex(0);
  ApplyFilters();
  SetToBegin();
}

void TDataCursor::DeleteAllIndexes() {
  if (!isOpen_)
    RaiseError(KESTRO_INDEXCORRUPT);
  CheckExclusiveWritable();
  if (IsRemote()) {
    RemoteDeleteIndex(nullptr);
    DropRange();
    // Counts down so that a removal cannot shift an index still to come, and the count is read
    // only once.
    for (std::int32_t i = IndexFile().GetSecondaryCount(); i >= 0; --i)
      IndexFile().RemoveIndex(i, true);
    SelectIndex(0);
    UpdateFilterFlag();
    return;
  }
  DropRange();
  // The primary index comes last, so if it has to be rebuilt the secondary ones are gone by then.
  for (std::int32_t i = IndexFile().GetSecondaryCount(); i >= 0; --i)
    RemoveIndex(static_cast<std::uint8_t>(i));
  SelectIndex(0);
  ApplyFilters();
  SetToBegin();
}

// ---------------------------------------------------------------------------
// The primary index

void TDataCursor::RebuildPrimaryIndex() {
  // Sets the record count to 0 and counts the live records anew while inserting their keys. The
  // tree must be empty on entry, as nothing here frees old pages. If index 0 is active, its loaded
  // definition has to be the current one.
  TDataFile& data = DataFile();
  if (keys_.Number() != 0)
    SelectIndex(0);
  data.SetRecordCount(0);
  const std::int32_t slots = data.GetBufferCount();
  // Falls back on the data file's record size when the cursor's own is not set; a buffer of 0
  // bytes would be overrun by the copy.
  std::vector<std::uint8_t> record(static_cast<std::size_t>(recordSize_ > 0 ? recordSize_ : data.GetRecordSize()));
  std::vector<std::uint8_t> key(kKeyBufferSize);
  for (std::int32_t n = 1; n <= slots; ++n) {
    if (!ReadLiveRecord(n, record.data())) {
      // A new index file holds no markers of words waiting for their slot;
      // a slot chained under a marker drops its words when it is reused.
      ChainUnchainedSlot(n);
      continue;
    }
    data.IncrementRecordCount();
    keys_.BuildKeyFromRecord(record.data(), key.data());
    tree_->InsertKey(key.data(), n);
  }
}

void TDataCursor::ResetIndexDefinitions() {
  TDataTable& table = *table_;
  table.WriteLockTable();
  try {
    TIndexDefinition primary;
    InitDefaultPrimaryIndex(primary);
    // A recreated file holds no pages of a primary index yet; any it holds
    // go back to the free chain first.
    if (IndexFile().GetRootPage(0) != 0) {
      // Done before the new definition is stored, so that the old pages are freed under the
      // definition they were built with.
      SelectIndex(0);
      tree_->FreeIndexPages();
    }
    IndexFile().SetIndexDefinition(0, primary);
    // Loads the definition just stored. Index 0 may be active with the old one, and the rebuild
    // would then keep it.
    SelectIndex(0);
    RebuildPrimaryIndex();
    // Starts all zero, so the word index has no indexed fields until some are set.
    TIndexDefinition text{};
    text.Name.Assign(kTextIndexName);
    text.KeyLength = kTextIndexKeyLength;
    text.Unique = 0;
    text.Compression = icFull;
    text.TextIndex = 1;
    IndexFile().SetIndexDefinition(kTextIndexSlot, text);
    // One mark serves both definitions stored above, as storing them is kept apart from marking
    // the header.
    IndexFile().MarkHeaderChanged();
  } catch (...) {
    // The lock is released on this path as well, and the buffers are not forced out after a
    // failure.
    table.WriteUnlockTable();
    throw;
  }
  table.WriteUnlockTable();
  table.WriteBuffers({.ForceDataHeader = true, .ForceIndexHeader = true});
}

}  // namespace kestro

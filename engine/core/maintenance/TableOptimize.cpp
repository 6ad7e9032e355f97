// Rewriting a table's records into a new table: OptimizeTable rebuilds a
// closed table in the order of one of its indexes and swaps the new files in
// for the old ones in one step; CopyTable writes what an open cursor sees
// into a new table of any database. Records keep their identity (RecordID,
// RecordHash, auto-increment values); BLOB values are copied whole.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/cursor/DataCursor.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/maintenance/TableCreation.h"
#include "engine/core/sessions/DataSession.h"
#include "engine/core/tables/DataDirectory.h"
#include "engine/core/tables/DataTable.h"
#include "engine/library/system/CleanUp.h"

namespace kestro {

namespace {

// Trims blanks and control characters from both ends, then trailing separators: " /data/kes/ "
// becomes "/data/kes". A text of blanks alone comes back empty, which CopyTable takes as the
// source's own location. The result is a view into the caller's text and must not outlive it.
std::string_view TrimmedDestination(std::string_view s) {
  // Without the cast, a byte from 0x80 up would be negative where char is signed and would pass
  // for a blank, eating the first letter of a non-ASCII path.
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ')
    s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ')
    s.remove_suffix(1);
  while (!s.empty() && (s.back() == '\\' || s.back() == '/'))
    s.remove_suffix(1);
  return s;
}

// The properties a rewritten table takes over from its source.
TCreateTableOptions SourceProperties(TDataCursor& source, TLocaleStringList& stopWords) {
  TCreateTableOptions options;
  options.LocaleId = source.GetLocaleID();
  options.UserMajorVersion = source.GetUserMajorVersion();
  options.UserMinorVersion = static_cast<std::uint16_t>(source.GetUserMinorVersion());
  options.Encrypted = source.IsEncrypted();
  options.Password = options.Encrypted ? source.GetPassword() : std::string();
  options.Description = source.GetDescription();
  options.IndexPageSize = source.GetIndexPageSize();
  options.BlobBlockSize = source.GetBlobBlockSize();
  options.LastAutoInc = source.GetLastAutoInc();
  // The options keep a bare pointer to this list, so the caller owns it and must keep it alive
  // until CreateTable has returned.
  stopWords = source.GetStopWords();
  options.StopWords = &stopWords;
  options.SpaceChars = source.GetSpaceChars();
  options.IncludeChars = source.GetIncludeChars();
  // Files already standing under the new table's name are re-created instead of stopping the run.
  options.Overwrite = true;
  return options;
}

// Reports Done of Total in the session's steps.
class TRewriteProgress {
public:
  TRewriteProgress(TDataCursor& cursor, std::int64_t total) : cursor_(cursor), total_(total) {}
  void Report(std::int64_t done) {
    // The product is formed in 64 bits before the division, so large tables neither overflow nor
    // round down to 0. The cap holds the value at 100 if more records arrive than were counted at
    // the start; a total of 0 counts as done.
    const std::int32_t percent =
        total_ > 0 ? static_cast<std::int32_t>(std::min<std::int64_t>(done * 100 / total_, 100)) : 100;
    // With a step of 5 and 200 records, the first report comes at record 10 (5 percent). A step of
    // 0 or less is raised to 1; otherwise the hook would be called again for an unchanged
    // percentage.
    if (percent - reported_ >= std::max(1, cursor_.GetProgressStep())) {
      reported_ = percent;
      cursor_.DoProgress(percent);
    }
  }
  // Can be false after the last record: with a step of 30 the reports are 30, 60 and 90, and the
  // remaining 10 percent stay below the step.
  bool Finished() const { return reported_ == 100; }
  void Finish() {
    if (reported_ != 100)
      cursor_.DoProgress(100);
    reported_ = 100;
  }

private:
  TDataCursor& cursor_;
  std::int64_t total_;
  // The percentage last sent to the hook, not the one last computed; the step is measured from it.
  std::int32_t reported_ = 0;
};

// The new table goes on counting where its source stands; then it closes.
void CarryCounters(TDataFile& source, TDataCursor& copy) {
  // The counters may stand above the highest value still present. If the source gave out IDs up to
  // 10 and records 9 and 10 were deleted, the copy holds 1 to 8 but must go on after 10. They are
  // set before the close, while the copy's data file is still open.
  copy.DataFile().SetLastAutoInc(source.GetLastAutoInc());
  copy.DataFile().SetLastRecordID(source.GetLastRecordID());
  copy.CloseCursor(false);
}

}  // namespace

// Builds a fresh record image for the target and appends it. Both cursors must be open, and the
// target's fields must be this cursor's visible fields in the same order. The buffer is scratch
// space for BLOB data, handed in so that its memory is reused from record to record.
void TDataCursor::CopyRecordTo(TDataCursor& target, std::uint8_t* record, std::vector<std::uint8_t>& buffer,
                               bool skipUniqueChecks) {
  std::vector<std::uint8_t> image = target.NewRecordBuffer();
  std::uint8_t* copy = image.data();
  // Target field K is this cursor's K-th field that is not hidden.
  std::int32_t k = 0;
  for (std::int32_t n = 1; n <= GetFieldCount(); ++n) {
    const TFieldDefinition& from = *GetFieldDefinition(n);
    if (from.Hidden)
      continue;
    // Counted before the null test, so a null field still uses up its target number. With fields
    // A, hidden H and B, B has n = 3 and k = 2.
    ++k;
    const TFieldDefinition* to = target.GetFieldDefinition(k);
    // The byte at a field's offset is its flag, 0 meaning null; such a field stays as
    // NewRecordBuffer made it.
    if (!to || record[from.Offset] == 0)
      continue;
    if (from.DataType == dtBlob) {
      // The BLOB is read whole and released before the target's is opened. An empty BLOB that is
      // not null skips the read but still goes through open and put on the target.
      const std::uint32_t size = OpenBlob(n, record, bmReadOnly);
      buffer.resize(size);
      if (size > 0)
        GetBlob(n, record, 0, buffer.data(), size, false);
      FreeBlob(n, record, false);
      target.OpenBlob(k, copy, bmReadWrite, {.FreeOnRelease = true});
      target.PutBlob(k, copy, 0, buffer.data(), size, false);
      continue;
    }
    copy[to->Offset] = record[from.Offset];
    // The definitions are packed: their members are read by value.
    const std::size_t size = std::min<std::size_t>(from.ValueSize, to->ValueSize);
    // The value starts one byte after the flag. Taking the smaller of the two sizes keeps the copy
    // inside both records.
    std::memcpy(copy + to->Offset + 1, record + from.Offset + 1, size);
  }
  SetRecordID(copy, GetRecordID(record));
  std::uint8_t hash[kRecordHashSize];
  GetRecordHash(record, hash);
  SetRecordHash(copy, hash);
  // ID, hash and auto-increment values are already in the image, so the append is told to keep
  // them and not to compute the hash again.
  target.AppendRecord(
      copy,
      {.ResyncAfter = false, .ComputeHash = false, .SkipUniqueChecks = skipUniqueChecks, .KeepAutoIncValues = true});
  target.FreeAllBlobs(false, false);
  FreeAllBlobs(false, false);
}

// Returns the number of records copied, or 0 when a server did the work. The old files stay
// untouched until the whole copy has been written and closed; a failure before the swap deletes
// the temporary table and passes the error on.
std::int32_t TDataCursor::OptimizeTable(std::string_view indexName, bool noBackup, bool progressWanted) {
  (void)progressWanted;  // a local run reports to the hook whenever one is set
  CommitPendingTransaction();
  CheckNotOpen();
  CheckExclusive();
  CheckWritable();
  if (IsRemote()) {
    // The server's reply carries no count.
    RemoteOptimizeTable(indexName, noBackup, progressWanted);
    return 0;
  }

  TDataSession& session = GetSession();
  const bool memory = directory_.IsMemory();
  std::int32_t copied = 0;
  TDataDirectory* target = nullptr;
  std::string tempName;
  bool tempMade = false;
  try {
    OpenCursor();
    // The chosen index sets the order in which GetNextRecord walks below, and so the physical
    // order of the new table.
    SetIndexName(indexName);
    target = memory ? session.OpenDataDirectory("Memory", "Temp", false)
                    : session.OpenDataDirectory("", directory_.GetPath(), false);
    tempName = target->MakeTempTableName();
    TDataCursor copy(*target);
    copy.SetTableName(tempName);
    // Read back from the cursor, so that the later swap and delete use the name in the form the
    // cursor holds.
    tempName = copy.GetTableName();
    copy.SetTableDisplayName(GetTableName());
    copy.TemporaryFiles = false;
    copy.Exclusive = true;

    TDataFile& data = DataFile();
    std::vector<TFieldDefinition> fields;
    for (std::int32_t n = 1; n <= data.GetFieldCount(); ++n)
      fields.push_back(*data.GetFieldDefinition(n));
    TIndexDefinition indexes[kIndexSlotCount] = {};
    const std::int32_t secondary = GetSecondaryIndexCount();
    // Slot 0 is the primary index, so two secondary indexes fill slots 0, 1 and 2. The text index
    // has a slot of its own and is fetched separately.
    for (std::int32_t i = 0; i <= secondary; ++i)
      indexes[i] = IndexFile().GetIndexDefinition(static_cast<std::uint8_t>(i));
    indexes[kTextIndexSlot] = IndexFile().GetIndexDefinition(kTextIndexSlot);
    TLocaleStringList stopWords;
    const TCreateTableOptions options = SourceProperties(*this, stopWords);
    copy.CreateTable(options, static_cast<std::int32_t>(fields.size()), fields.data(), secondary, indexes);
    // Set once creation has succeeded, so the handler does not try to delete a table that was not
    // made.
    tempMade = true;

    copy.KeepRecordIDs = true;
    copy.NoTriggers = true;
    copy.OpenCursor();
    std::vector<std::uint8_t> record = NewRecordBuffer();
    std::vector<std::uint8_t> blob;
    TRewriteProgress progress(*this, GetRecordCount());
    SetToBegin();
    while (GetNextRecord(record.data()) == 0) {
      // Unique checks are skipped because the same records already stand under the same index
      // definitions in the source.
      CopyRecordTo(copy, record.data(), blob, true);
      progress.Report(++copied);
    }
    CarryCounters(data, copy);
    // Closing lets go of the hooks; the last report comes after the swap.
    const TCursorProgressHook hook = progressHook_;
    void* const context = progressContext_;
    // Read before the cursor closes; it decides whether the final 100 is still owed to the hook.
    const bool finished = progress.Finished();
    CloseCursor(false);

    // Every record is in the new table: now it takes the old one's place.
    ReplaceTableFiles(*target, tempName, !noBackup);
    // The temporary name is used up by the swap. An error thrown by the hook after this point must
    // not lead to a delete.
    tempMade = false;
    if (hook && !finished)
      hook(context, 100);
  } catch (...) {
    // The copy cursor lived inside the try block and is already destroyed here, before its table
    // is deleted.
    DropDuringUnwind([this] { CloseCursor(true); });
    if (tempMade)
      DropDuringUnwind([&] { target->DeleteTable(tempName); });
    if (target)
      session.CloseDataDirectory(target);
    throw;
  }
  session.CloseDataDirectory(target);
  return copied;
}

// Writes the visible fields into a new table, turning computed ones into plain stored fields. The
// source is read-locked from before the definitions are read until the counters have been carried
// over.
void TDataCursor::CopyTable(std::string_view destination, std::string_view newTableName, bool copyIndexes,
                            bool progressWanted) {
  (void)progressWanted;  // a local run reports to the hook whenever one is set
  CommitPendingTransaction();
  if (!isOpen_ || !table_)
    RaiseError(KESTRO_NOCURRREC);
  if (IsRemote())
    return RemoteCopyTable(destination, newTableName, copyIndexes, progressWanted);
  TDataSession& session = GetSession();
  // Remembers whether this call took the lock, so that a lock held before the call is left alone
  // on both ways out.
  const bool readLocked = ReadLockTable();
  TDataDirectory* target = nullptr;
  try {
    std::string_view where = TrimmedDestination(destination);
    if (where.empty())
      target = directory_.IsMemory() ? session.OpenDataDirectory(directory_.GetDatabaseName(), "", false)
                                     : session.OpenDataDirectory("", directory_.GetPath(), false);
    else if (IsMemoryDatabaseName(where))
      target = session.OpenDataDirectory("Memory", "", false);
    else
      target = session.OpenDataDirectory("", where, false);

    TDataCursor copy(*target);
    copy.SetTableName(newTableName);
    copy.SetTableDisplayName(GetTableName());
    copy.Exclusive = true;

    std::vector<TFieldDefinition> fields;
    for (std::int32_t n = 1; n <= GetFieldCount(); ++n) {
      const TFieldDefinition& d = *GetFieldDefinition(n);
      if (d.Hidden)
        continue;
      TFieldDefinition stored = d;
      // The value is calculated once during the copy and stored, so the new field must carry no
      // computation.
      stored.Computed = 0;
      stored.Expression = 0;
      stored.FieldNo = static_cast<std::int16_t>(fields.size() + 1);
      fields.push_back(stored);
    }
    // Index fields name this cursor's fields: they follow the renumbering.
    std::vector<std::int16_t> renumbered(static_cast<std::size_t>(GetFieldCount()) + 1, 0);
    for (std::int32_t n = 1, k = 0; n <= GetFieldCount(); ++n)
      if (!GetFieldDefinition(n)->Hidden)
        renumbered[static_cast<std::size_t>(n)] = static_cast<std::int16_t>(++k);
    // Must run after fitsFields: a number list ends at its first 0, so mapping a hidden field to 0
    // would silently cut the key short. With field 2 of 3 hidden, renumbered is {0, 1, 0, 2}, and
    // a key on fields 3 and 1 becomes 2 and 1.
    const auto remap = [&](TIndexDefinition& d) {
      for (int i = 0; i < kMaxIndexFieldCount && d.FieldNumbers[i] != 0; ++i) {
        const std::int16_t number = d.FieldNumbers[i];
        if (number > 0)
          d.FieldNumbers[i] = number <= GetFieldCount() ? renumbered[static_cast<std::size_t>(number)] : 0;
      }
    };
    // An index fits when each of its fields is copied or is the record ID or record hash. One
    // hidden field is enough to leave the whole index out.
    const auto fitsFields = [&](const TIndexDefinition& d) {
      for (int i = 0; i < kMaxIndexFieldCount && d.FieldNumbers[i] != 0; ++i) {
        const std::int16_t number = d.FieldNumbers[i];
        if (number != kRecordIDFieldNo && number != kRecordHashFieldNo &&
            (number < 1 || number > GetFieldCount() || renumbered[static_cast<std::size_t>(number)] == 0))
          return false;
      }
      return true;
    };
    TIndexDefinition indexes[kIndexSlotCount] = {};
    std::int32_t kept = -1;
    if (copyIndexes) {
      for (std::int32_t i = 0; i <= GetSecondaryIndexCount(); ++i) {
        TIndexDefinition d = IndexFile().GetIndexDefinition(static_cast<std::uint8_t>(i));
        if (!fitsFields(d))
          continue;
        remap(d);
        ++kept;
        // The first index that fits takes the primary slot, whichever it was in the source, and
        // therefore becomes unnamed and unique. If the source's primary uses a hidden field, the
        // first usable secondary index moves up.
        if (kept == 0) {
          d.Name.Assign({});
          d.Unique = 1;
        }
        indexes[kept] = d;
      }
      TIndexDefinition text = IndexFile().GetIndexDefinition(kTextIndexSlot);
      if (fitsFields(text)) {
        remap(text);
        indexes[kTextIndexSlot] = text;
      }
    }
    TLocaleStringList stopWords;
    const TCreateTableOptions options = SourceProperties(*this, stopWords);
    // With no index kept, the counter is still -1 and is passed as 0 secondary indexes, with slot
    // 0 left zeroed.
    copy.CreateTable(options, static_cast<std::int32_t>(fields.size()), fields.data(), std::max(kept, 0), indexes);

    copy.KeepRecordIDs = true;
    copy.NoTriggers = true;
    copy.OpenCursor();
    // Calculated values live after the stored record.
    std::vector<std::uint8_t> record(static_cast<std::size_t>(std::max(recordSize_, calcFieldOffset_)), 0);
    std::vector<std::uint8_t> blob;
    TRewriteProgress progress(*this, GetRecordCount());
    std::int64_t done = 0;
    SetToBegin();
    while (GetNextRecord(record.data()) == 0) {
      // Fills the calculated part of the buffer, which CopyRecordTo then reads like stored fields;
      // it has to run first for each record.
      CalcFields(record.data());
      // The copy's own unique indexes speak: a repeated key raises 9729.
      CopyRecordTo(copy, record.data(), blob, false);
      progress.Report(++done);
    }
    progress.Finish();
    CarryCounters(DataFile(), copy);
  } catch (...) {
    if (readLocked)
      DropDuringUnwind([this] { ReadUnlockTable(); });
    if (target)
      session.CloseDataDirectory(target);
    throw;
  }
  if (readLocked)
    ReadUnlockTable();
  session.CloseDataDirectory(target);
}

}  // namespace kestro

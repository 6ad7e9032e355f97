// Verification and repair of a closed table: the headers of its three files,
// every record slot (identifier, checksum, BLOB references and chains),
// every index (each record's keys, then each tree, then a rebuild when
// anything is wrong), the word index and the counters of the data header.
// Every finding is one log line whose text is fixed; verification composes
// the same lines without ", error fixed" and changes no byte of the files.
// Repair keeps every live record except one whose keys break a unique index
// in the rebuild; a BLOB chain is cut where it breaks.
#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>
#include <string>

#include "engine/core/cursor/DataCursor.h"
#include "engine/core/engine/DataEngine.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/tables/DataTable.h"
#include "engine/library/system/ByteCoding.h"
#include "engine/library/system/CleanUp.h"
#include "engine/library/text/DateTimeText.h"

namespace kestro {

namespace {

constexpr std::size_t kMaxLogMessage = 255;
constexpr const char* kFixed = ", error fixed";

std::string Num(std::int64_t value) { return std::to_string(value); }

// "physical record # N (logical record ID of I)" without the closing
// parenthesis, which the messages place differently.
std::string RecordNames(std::int32_t n, std::int32_t id) {
  return "physical record # " + Num(n) + " (logical record ID of " + Num(id);
}

// ")" for verification, "), error fixed" for repair.
std::string Closing(bool repair) { return repair ? std::string("), ") + "error fixed" : std::string(")"); }

// Wraps to 1 and not to 0, because 0 counts as an invalid identifier. Verification uses it to
// count on without touching the file.
std::int32_t NextIdentifier(std::int32_t id) { return id >= INT32_MAX ? 1 : id + 1; }

// The 8-byte reference of a BLOB field: first block, then identifier.
std::int32_t ReferenceFirst(const std::uint8_t* record, const TFieldDefinition& d) {
  // A BLOB field takes nine bytes: the null flag at the offset, the first block in the next four
  // and the identifier in the last four, both little-endian.
  return LoadLE<std::int32_t>(record + d.Offset + 1);
}
std::int32_t ReferenceIdentifier(const std::uint8_t* record, const TFieldDefinition& d) {
  return LoadLE<std::int32_t>(record + d.Offset + 5);
}
// Leaves the flag and the identifier alone, so the BLOB can still be matched to its blocks by
// identifier.
void SetReferenceFirst(std::uint8_t* record, const TFieldDefinition& d, std::int32_t first) {
  StoreLE<std::int32_t>(record + d.Offset + 1, first);
}
// Makes the field null and wipes the identifier too, so a later recovery has nothing left to
// search for.
void ClearReference(std::uint8_t* record, const TFieldDefinition& d) {
  record[d.Offset] = 0;
  std::memset(record + d.Offset + 1, 0, 8);
}

// Holds one pinned record slot.
class TSlotHold {
public:
  // Takes over the pin that ReadRecordSlot set and gives it back at the end of the scope, also
  // when an exception passes through.
  TSlotHold(TDataCursor& cursor, TRecord* slot) : cursor_(cursor), slot_(slot) {}
  ~TSlotHold() { cursor_.ReleaseRecordSlot(slot_); }
  // Two holds on the same slot would release one pin twice.
  TSlotHold(const TSlotHold&) = delete;
  TSlotHold& operator=(const TSlotHold&) = delete;

private:
  TDataCursor& cursor_;
  TRecord* slot_;
};

}  // namespace

// The working state of one run.
struct TDataCursor::TRepairRun {
  // A copy, because RepairTable may switch on the index rebuild in it.
  TRepairOptions How;
  bool Repair = false;
  // Turns false with the first finding that counts and stays false, even when the finding is
  // mended.
  bool Result = true;
  // Once false, the remaining key, word and tree checks are skipped, since the rebuild is already
  // due.
  bool IndexValid = true;
  // False when verification could not read the text-index parameters: the
  // words cannot be checked against them then.
  bool WordsCheckable = true;
  // The header's last record ID before the record pass; handing out replacement IDs moves the
  // header's own counter.
  std::int32_t StartLastID = 0;
  // In verification, stands in for the header counter that a repair would advance.
  std::int32_t NextVerifyID = 0;
  // Covers deleted slots and replacement IDs as well as live records.
  std::int32_t HighestID = 0;
  std::int32_t HighestAutoInc = 0;
  // Counts records that are live or recovered, less those dropped by the rebuild; RepairCounters
  // compares it with the header.
  std::int32_t LiveCount = 0;
  std::string Step;
  std::int32_t Reported = 0;
  // Scratch buffer for one index key, sized once and shared by the record pass and the rebuild.
  std::vector<std::uint8_t> Key;
};

// ---------------------------------------------------------------------------
// Log and progress

void TDataCursor::LogRepair(std::string message) {
  if (message.size() > kMaxLogMessage)
    message.resize(kMaxLogMessage);
  DoLog(message);
}

// If the date cannot be formatted the text is empty, and the log line goes out without a time.
std::string TDataCursor::RepairClockText() {
  const TFormatSettings& fs = DefaultFormatSettings();
  std::string text;
  if (!TryFormatDateTime(text, fs.ShortDateFormat + " " + fs.LongTimeFormat, DataFile().Clock(), fs))
    text.clear();
  return text;
}

void TDataCursor::StartRepairStep(TRepairRun& run, const char* verifying, const char* repairing) {
  run.Step = run.Repair ? repairing : verifying;
  run.Reported = 0;
}

// Reports when the percentage has grown by at least the step. With 50 slots and a step of 10, slot
// 5 gives the first report; a total of 0 counts as 100 percent.
void TDataCursor::ReportRepairStep(TRepairRun& run, std::int64_t done, std::int64_t total) {
  const std::int32_t percent =
      total > 0 ? static_cast<std::int32_t>(std::min<std::int64_t>(done * 100 / total, 100)) : 100;
  if (percent - run.Reported >= std::max(1, GetProgressStep())) {
    run.Reported = percent;
    DoSteppedProgress(run.Step, percent);
  }
}

// Sends the closing 100 unless the step already reached it, so a listener sees 100 once per step
// whatever the step size is.
void TDataCursor::EndRepairStep(TRepairRun& run) {
  if (run.Reported != 100) {
    run.Reported = 100;
    DoSteppedProgress(run.Step, 100);
  }
}

// ---------------------------------------------------------------------------
// The run

TTableFilesVerified TDataCursor::VerifyTableFiles(bool verifyOnly) {
  if (!table_)
    RaiseError(KESTRO_NOCURRREC);
  // The findings of the file check go through LogRepair too, and so share its length limit.
  const TVerifyLog log = [this](const std::string& message) { LogRepair(message); };
  return table_->VerifyFiles(log, verifyOnly);
}

// Binary search in a list that must stay sorted. The position is the match or the place to insert:
// in {2, 5, 9}, 5 gives true and 1, while 7 gives false and 2.
bool TDataCursor::FindSeenRecordID(std::int32_t recordID, std::size_t& position) const {
  const auto it = std::lower_bound(seenRecordIDs_.begin(), seenRecordIDs_.end(), recordID);
  position = static_cast<std::size_t>(it - seenRecordIDs_.begin());
  return it != seenRecordIDs_.end() && *it == recordID;
}

// For a local run, true means that nothing counted as a finding; a repair that mended something
// still returns false. An error that RunRepair does not absorb closes the cursor and reaches the
// caller.
bool TDataCursor::RepairTable(const TRepairOptions& how) {
  CommitPendingTransaction();
  CheckNotOpen();
  CheckExclusive();
  // Verification writes nothing, so it also runs on a table that may not be written.
  if (!how.VerifyOnly)
    CheckWritable();
  if (IsRemote())
    return RemoteRepairTable(how);
  TRepairRun run;
  run.How = how;
  run.Repair = !how.VerifyOnly;
  // A recovered record leaves the record pass before its keys are compared with the indexes, so
  // its keys and words get in through a full rebuild.
  if (how.RecoverDeleted)
    run.How.ForceIndexRebuild = true;
  run.Key.assign(kKeyBufferSize, 0);
  // Set before the cursor opens and taken back on both ways out, so the mode does not leak into
  // later use of this cursor.
  RepairMode = true;
  try {
    OpenCursor();
    // A file that could only be opened for reading would drop every mend.
    if (run.Repair && ReadOnly)
      RaiseError(KESTRO_OSEACCES);
    RunRepair(run);
    CloseCursor(false);
  } catch (...) {
    RepairMode = false;
    seenRecordIDs_.clear();
    DropDuringUnwind([this] { CloseCursor(false); });
    throw;
  }
  RepairMode = false;
  seenRecordIDs_.clear();
  // The list holds four bytes for each slot visited, so its memory is given back instead of
  // staying with the cursor.
  seenRecordIDs_.shrink_to_fit();
  return run.Result;
}

// The order of the stages matters. Headers come first because they fix the record size and field
// offsets by which the slots are read. The trees and the rebuild need the results of the record
// pass, and the counters come last because the rebuild may still drop records.
void TDataCursor::RunRepair(TRepairRun& run) {
  const bool repair = run.Repair;
  const std::string name = GetTableDisplayName();
  LogRepair(std::string(repair ? "Repair of table " : "Verification of table ") + name + " " + "started at " +
            RepairClockText());

  // Headers.
  StartRepairStep(run, "Verifying headers", "Repairing headers");
  DoSteppedProgress(run.Step, 0);
  const TTableFilesVerified files = VerifyTableFiles(!repair);
  run.Result = files.Data && files.Index && files.Blob;
  run.IndexValid = files.Index;
  if (repair) {
    // Mended definitions may have moved fields; the cursor's copies follow.
    recordSize_ = DataFile().GetRecordSize();
    CopyFieldDefinitions();
    for (auto& buffer : recordBuffers_)
      buffer.assign(static_cast<std::size_t>(recordSize_), 0);
  }
  try {
    LoadTextIndexParams();
  } catch (const std::exception&) {
    LogRepair(std::string("Invalid or corrupt text indexing parameters in index") + (repair ? kFixed : ""));
    if (repair) {
      TLocaleStringList stopWords;
      TCharSet space, include;
      TDataEngine::GetDefaultTextIndexParams(stopWords, space, include);
      SetTextIndexParams(&stopWords, space, include);
      // The words in the index were made with parameters that are now lost, so the index has to be
      // rebuilt with the defaults.
      run.IndexValid = false;
    } else {
      run.WordsCheckable = false;
    }
  }
  EndRepairStep(run);

  // Record pass.
  TDataFile& data = DataFile();
  run.StartLastID = data.GetLastRecordID();
  run.NextVerifyID = run.StartLastID;
  // A header that claims more slots than the file holds (verification
  // leaves it so) must not send the pass past the end of the file.
  std::int32_t slots = data.GetBufferCount();
  // A file of 10,500 bytes with its first slot at 500 and records of 100 bytes holds 100 slots. A
  // header claiming 120 is cut to 100, while one claiming 80 keeps 80.
  if (const std::int64_t size = data.GetRecordSize(); size > 0)
    slots = static_cast<std::int32_t>(
        std::clamp<std::int64_t>((data.GetFileSize() - data.GetFirstBufferOffset()) / size, 0, std::max(0, slots)));
  seenRecordIDs_.clear();
  seenRecordIDs_.reserve(static_cast<std::size_t>(std::max(0, slots)));
  StartRepairStep(run, "Verifying record, index, and BLOB data", "Repairing record, index, and BLOB data");
  for (std::int32_t n = 1; n <= slots; ++n) {
    RepairRecordSlot(run, n);
    ReportRepairStep(run, n, slots);
  }
  EndRepairStep(run);

  VerifyIndexTrees(run);
  // A rebuild follows from the caller's request, from the header check or from a mismatch found in
  // the record pass or the trees.
  if (run.How.ForceIndexRebuild || !run.IndexValid)
    RebuildIndexes(run);
  RepairCounters(run);

  LogRepair(std::string(repair ? "Repair of table " : "Verification of table ") + name + " " + "completed at " +
            RepairClockText());
}

// ---------------------------------------------------------------------------
// One record slot

void TDataCursor::RepairRecordSlot(TRepairRun& run, std::int32_t n) {
  TDataFile& data = DataFile();
  const std::size_t size = static_cast<std::size_t>(data.GetRecordSize());
  // Takes the larger of the file's and the cursor's record size, so that code working with either
  // one stays inside the buffer.
  std::vector<std::uint8_t> record(std::max<std::size_t>(size, static_cast<std::size_t>(recordSize_)), 0);
  std::int32_t id = 0;
  try {
    TRecord* slot = nullptr;
    // A failed read is tried once more; a second failure raises an error that ends this slot, not
    // the run.
    if (!ReadRecordSlot(n, slot) && !ReadRecordSlot(n, slot))
      RaiseError(KESTRO_FILECORRUPT);
    TSlotHold hold(*this, slot);
    std::memcpy(record.data(), slot->Data(), size);
    id = GetRecordID(record.data());
    // The checks work on a copy. The pinned slot changes only below, when something was mended, so
    // an error halfway through leaves the slot's own bytes as they were.
    const bool changed = RepairRecord(run, n, record.data());
    // Read again because the record may just have been given a new ID, which an error message from
    // here on should name.
    id = GetRecordID(record.data());
    if (!run.Repair)
      return;
    if (changed) {
      std::memcpy(slot->Data(), record.data(), size);
      // Marks the slot as changed, so that the mended bytes are written out.
      slot->Dirty = true;
    }
    // The header's free chain was emptied by the header repair: every
    // deleted slot goes back to it.
    if (slot->Status() == kRecordFree)
      FreeRecordSlot(*slot);
  } catch (const std::exception& error) {
    // One bad slot must not stop the pass. When the slot could not be read at all, the message
    // shows a logical ID of 0.
    run.Result = false;
    LogRepair("Unexpected error '" + std::string(error.what()) + "'" +
              (run.Repair ? " during repair for " : " during verification for ") + RecordNames(n, id) + "), " +
              (run.Repair ? "continuing with repair" : "continuing with verification"));
  }
}

// Checks one record and mends it in place when repairing; returns true when the buffer has to go
// back into the slot. The identifier is settled first, because the messages and the BLOB checks
// that follow use it.
bool TDataCursor::RepairRecord(TRepairRun& run, std::int32_t n, std::uint8_t* record) {
  const bool repair = run.Repair;
  bool changed = false;

  // The identifier: 0 or one met before is invalid.
  std::int32_t id = GetRecordID(record);
  std::size_t position = 0;
  if (id == 0 || FindSeenRecordID(id, position)) {
    LogRepair("Record ID " + Num(id) + " for physical record # " + Num(n) +
              (repair ? " is invalid, error fixed" : " is invalid"));
    run.Result = false;
    // A duplicate costs the later slot its ID: the first holder keeps the number, and this one
    // takes the next from the header's counter.
    if (repair) {
      id = DataFile().IncrementLastRecordID();
      SetRecordID(record, id);
      changed = true;
    } else {
      // Draws the replacement that a repair would have drawn, so that the highest ID and the check
      // in RepairCounters take it into account.
      run.NextVerifyID = NextIdentifier(run.NextVerifyID);
      id = run.NextVerifyID;
    }
    // The ID has changed, so its place in the sorted list has to be looked up again.
    FindSeenRecordID(id, position);
  }
  // A replacement may itself be in the list already. Inserting only when it is absent keeps the
  // list sorted and free of duplicates.
  if (position >= seenRecordIDs_.size() || seenRecordIDs_[position] != id)
    seenRecordIDs_.insert(seenRecordIDs_.begin() + static_cast<std::ptrdiff_t>(position), id);
  run.HighestID = std::max(run.HighestID, id);

  TDataFile& data = DataFile();
  const bool hasBlobs = table_->HasBlobFields();
  if (GetRecordStatus(record) == kRecordFree) {
    if (run.How.RecoverDeleted) {
      SetRecordStatus(record, kRecordLive);
      ++run.LiveCount;
      if (hasBlobs)
        RecoverRecordBlobs(run, n, record);
      // The status has changed, so the record must be written back; the checks for live records
      // below are left out.
      return true;
    }
    // A deleted record's blocks are back in the free chain, so it may not point to any of them.
    if (hasBlobs)
      for (std::int32_t f = 1; f <= data.GetFieldCount(); ++f) {
        const TFieldDefinition* d = data.GetFieldDefinition(f);
        if (!d || d->DataType != dtBlob || ReferenceFirst(record, *d) == 0)
          continue;
        LogRepair("Invalid BLOB offset into BLOB file for " + RecordNames(n, id) + Closing(repair));
        run.Result = false;
        if (repair) {
          // The identifier stays: a recovery of deleted records finds the
          // BLOB by it.
          record[d->Offset] = 0;
          SetReferenceFirst(record, *d, 0);
          changed = true;
        }
      }
    return changed;
  }

  // A live record: its checksum, kept data and all.
  std::uint8_t stored[kRecordHashSize];
  std::uint8_t computed[kRecordHashSize];
  GetRecordHash(record, stored);
  ComputeRecordHash(record, computed);
  if (std::memcmp(stored, computed, kRecordHashSize) != 0) {
    LogRepair("Checksum for " + RecordNames(n, id) + ") is invalid and " +
              (repair ? "the data is most likely corrupted, error fixed" : "the data is most likely corrupted"));
    run.Result = false;
    if (repair) {
      // The data cannot be restored from the checksum. The record is kept as it stands and gets a
      // checksum that matches it.
      SetRecordHash(record, computed);
      changed = true;
    }
  }
  ++run.LiveCount;

  // In a repair the keys are built from the record as mended so far, so an index over a value that
  // was changed above fails here and is rebuilt.
  if (!run.How.ForceIndexRebuild && run.IndexValid) {
    try {
      for (std::int32_t i = 0; i <= GetSecondaryIndexCount(); ++i) {
        SelectIndex(static_cast<std::uint8_t>(i));
        BuildKeyFromRecord(record, run.Key.data());
        if (!KeyExistsForRecord(run.Key.data(), n)) {
          run.IndexValid = false;
          break;
        }
      }
    } catch (const std::exception&) {
      // An index that cannot be read is treated like a missing key: it leads to a rebuild and not
      // to an error for this record.
      run.IndexValid = false;
    }
  }

  for (std::int32_t f = 1; f <= data.GetFieldCount(); ++f) {
    const TFieldDefinition* d = data.GetFieldDefinition(f);
    if (d && d->DataType == dtInteger && d->SubType == stAutoInc && record[d->Offset] != 0) {
      const std::int32_t value = LoadLE<std::int32_t>(record + d->Offset + 1);
      if (value != 0)
        run.HighestAutoInc = std::max(run.HighestAutoInc, value);
    }
  }

  if (hasBlobs) {
    // RepairRecordBlobs does not say whether it changed the record, so the bytes are compared with
    // a copy taken before.
    std::vector<std::uint8_t> before(record, record + data.GetRecordSize());
    RepairRecordBlobs(run, n, record);
    changed = changed || std::memcmp(before.data(), record, before.size()) != 0;
  }

  if (!run.How.ForceIndexRebuild && run.IndexValid && run.WordsCheckable) {
    try {
      if (!RecordWordsIndexed(n, record))
        run.IndexValid = false;
    } catch (const std::exception&) {
      run.IndexValid = false;
    }
  }
  return changed;
}

// Checks the references of a live record and then the chains behind them. A null field must have
// no first block; a field that is not null may have block 0, which means an empty BLOB.
void TDataCursor::RepairRecordBlobs(TRepairRun& run, std::int32_t n, std::uint8_t* record) {
  const bool repair = run.Repair;
  TDataFile& data = DataFile();
  const std::int32_t blocks = BlobFile().GetBufferCount();
  const std::int32_t id = GetRecordID(record);
  for (std::int32_t f = 1; f <= data.GetFieldCount(); ++f) {
    const TFieldDefinition* d = data.GetFieldDefinition(f);
    if (!d || d->DataType != dtBlob)
      continue;
    std::int32_t first = ReferenceFirst(record, *d);
    if (record[d->Offset] == 0) {
      if (first != 0) {
        LogRepair("Invalid BLOB offset into BLOB file for " + RecordNames(n, id) + Closing(repair));
        run.Result = false;
        if (repair)
          ClearReference(record, *d);
      }
      continue;
    }
    // Blocks are numbered from 1. In a file of 12 blocks, -1 and 13 are both refused; repair then
    // leaves an empty BLOB, since the null flag is not touched.
    if (first < 0 || first > blocks) {
      LogRepair("Invalid BLOB offset into BLOB file for " + RecordNames(n, id) + Closing(repair));
      run.Result = false;
      if (repair)
        SetReferenceFirst(record, *d, 0);
      continue;
    }
    if (first == 0)
      continue;
    // The first block is passed by reference: when the head of the chain cannot be used, a repair
    // sets it to 0, and the new value goes back into the record below.
    if (!VerifyBlobChain(!repair, first, run.How.AdoptBlobBlocks, id, n, ReferenceIdentifier(record, *d)))
      run.Result = false;
    if (repair)
      SetReferenceFirst(record, *d, first);
  }
}

// Looks for the blocks of a record that is being undeleted. Deletion clears the block number but
// keeps the identifier, and the free chain is searched by that identifier.
void TDataCursor::RecoverRecordBlobs(TRepairRun& run, std::int32_t n, std::uint8_t* record) {
  TDataFile& data = DataFile();
  const std::int32_t id = GetRecordID(record);
  for (std::int32_t f = 1; f <= data.GetFieldCount(); ++f) {
    const TFieldDefinition* d = data.GetFieldDefinition(f);
    if (!d || d->DataType != dtBlob)
      continue;
    const std::int32_t identifier = ReferenceIdentifier(record, *d);
    if (identifier == 0)
      continue;
    std::int32_t first = 0;
    if (RecoverBlobChain(first, identifier, !run.Repair)) {
      // Undoes the null flag that deletion left, now that the field has a chain again.
      record[d->Offset] = 1;
      SetReferenceFirst(record, *d, first);
      continue;
    }
    LogRepair("Could not recover BLOB data for field " + std::string(d->Name.View()) + " in " + RecordNames(n, id) +
              ")");
    // A reference into freed blocks would hand them to two owners.
    ClearReference(record, *d);
  }
}

// ---------------------------------------------------------------------------
// BLOB chains

bool TDataCursor::VerifyBlobChain(bool verifyOnly, std::int32_t& firstBlock, bool adoptBlobBlocks,
                                  std::int32_t recordID, std::int32_t physical, std::int32_t blobIdentifier) {
  // The check walks from the first block along the next pointers and returns false for any
  // finding, mended or not. A repair may change the caller's first block, the links, the
  // identifiers and the total length.
  if (firstBlock == 0)
    return true;
  const bool repair = !verifyOnly;
  TBlobFile& file = BlobFile();
  const auto report = [&](const char* what) {
    LogRepair(std::string(what) + Num(physical) + " (logical record ID of " + Num(recordID) + Closing(repair));
  };
  const std::int32_t blocks = file.GetBufferCount();
  if (firstBlock < 0 || firstBlock > blocks) {
    report("Invalid BLOB offset in BLOB file for physical record # ");
    if (repair)
      firstBlock = 0;
    return false;
  }
  TBlock* found = nullptr;
  // A block that cannot be read twice in a row raises an error, which RepairRecordSlot logs for
  // the whole record.
  if (!file.GetBlock(this, firstBlock, found) && !file.GetBlock(this, firstBlock, found))
    RaiseError(KESTRO_MEMOCORRUPT);
  TBlockPin first(file, found);
  // A different identifier means that the block belongs to another BLOB. With adoption on, the
  // block is taken over for this record instead of being refused.
  if (first->GetBlobIdentifier() != blobIdentifier) {
    if (!adoptBlobBlocks) {
      report("Invalid BLOB offset in BLOB file for physical record # ");
      if (repair)
        firstBlock = 0;
      return false;
    }
    if (repair)
      first->SetBlobIdentifier(blobIdentifier);
  }
  if (repair)
    first->SetPriorBlock(0);
  const std::int64_t total = first->GetTotalLength();
  // The first block carries the length of the whole BLOB. An empty BLOB has no block at all, so a
  // length of 0 is a finding here.
  if (total <= 0) {
    report("BLOB size mismatch in BLOB file for physical record # ");
    if (repair)
      firstBlock = 0;
    return false;
  }

  const std::int64_t capacity = file.GetBlockDataSize();
  bool sound = true;
  std::int64_t sum = 0;
  // The guard knows the blocks already passed, so a chain that loops ends in a finding instead of
  // an endless walk.
  TChainGuard chain(file, firstBlock);
  TBlockPin later(file);
  TBlock* current = first.Get();
  // At the top of the loop, sum is the length of the blocks before the current one. The last block
  // leaves the loop unchecked; its length is judged by the sum at the end.
  while (current->GetNextBlock() != 0) {
    const std::int32_t next = current->GetNextBlock();
    const char* finding = nullptr;
    // A block with a successor must be full. With 500 bytes per block and a total of 1200, the
    // lengths are 500, 500 and 200; a first block that uses 200 and still points onward is a
    // finding.
    if (std::int64_t(current->GetUsed()) != std::min(capacity, total - sum))
      finding = "Invalid block size in BLOB file for physical record # ";
    else if (const TChainGuard::TLink link = chain.Follow(next); link == TChainGuard::lkOutside)
      finding = "Invalid intra-block pointer in BLOB file for physical record # ";
    else if (link == TChainGuard::lkRepeated)
      finding = "Recursive intra-block pointer in BLOB file for physical record # ";
    TBlock* following = nullptr;
    if (!finding) {
      if (!file.GetBlock(this, next, following) && !file.GetBlock(this, next, following))
        RaiseError(KESTRO_MEMOCORRUPT);
      if (following->GetBlobIdentifier() != blobIdentifier) {
        if (adoptBlobBlocks) {
          if (repair)
            following->SetBlobIdentifier(blobIdentifier);
        } else {
          // The block is not yet held by a pin, so it has to be released by hand before the chain
          // is cut.
          file.ReleaseBuffer(following);
          following = nullptr;
          finding = "Invalid intra-block pointer in BLOB file for physical record # ";
        }
      }
    }
    if (finding) {
      report(finding);
      if (repair)
        current->SetNextBlock(0);
      sound = false;
      break;
    }
    sum += current->GetUsed();
    // Done before the pin moves on, because moving it releases the block whose number is read
    // here.
    if (repair)
      following->SetPriorBlock(current->Number);
    // The first block stays pinned for the total size; the others in turn.
    later.Reset(following);
    current = following;
  }
  sum += current->GetUsed();
  // Also met after a cut: if a BLOB of 1200 bytes lost its third block, the sum is 1000 and repair
  // stores that as the new total, giving a second log line.
  if (sum != total) {
    report("BLOB size mismatch in BLOB file for physical record # ");
    if (repair)
      first->SetTotalLength(static_cast<std::int32_t>(std::min<std::int64_t>(sum, INT32_MAX)));
    sound = false;
  }
  return sound;
}

// Finds a deleted BLOB in the free chain, where its blocks stand in reverse order with the first
// block last. Returns false and changes nothing unless the whole run is there and its lengths add
// up.
bool TDataCursor::RecoverBlobChain(std::int32_t& firstBlock, std::int32_t blobIdentifier, bool onlyLook) {
  TBlobFile& file = BlobFile();
  const std::int32_t blocks = file.GetBufferCount();
  std::int32_t head = file.GetFirstFree();
  if (head < 1 || head > blocks)
    return false;
  struct TStep {
    std::int32_t Number;
    std::int32_t Next;
  };
  const auto read = [&](std::int32_t number, TBlockPin& pin) {
    TBlock* block = nullptr;
    if (!file.GetBlock(this, number, block) && !file.GetBlock(this, number, block))
      RaiseError(KESTRO_MEMOCORRUPT);
    pin.Reset(block);
  };

  // Look first, change nothing: the free chain up to the owner's run, then
  // the run itself. A link that leaves the file or loops ends the search.
  TChainGuard chain(file, head);
  // The free block just in front of the run; it stays 0 when the run starts at the head of the
  // free chain.
  std::int32_t before = 0;
  std::int32_t current = head;
  TBlockPin pin(file);
  for (;;) {
    read(current, pin);
    if (pin->GetBlobIdentifier() == blobIdentifier)
      break;
    const std::int32_t next = pin->GetNextBlock();
    if (next == 0 || chain.Follow(next) != TChainGuard::lkFollowed)
      return false;
    before = current;
    current = next;
  }
  std::vector<TStep> run;
  std::int64_t sum = 0;
  std::int64_t total = 0;
  for (;;) {
    // A block with another identifier inside the run means that the BLOB is no longer complete.
    if (pin->GetBlobIdentifier() != blobIdentifier)
      return false;
    const std::int32_t next = pin->GetNextBlock();
    run.push_back({current, next});
    sum += pin->GetUsed();
    // A total length above 0 marks the first block of the BLOB, which is where the reversed run
    // ends.
    if (pin->GetTotalLength() > 0) {
      total = pin->GetTotalLength();
      break;
    }
    if (next == 0 || chain.Follow(next) != TChainGuard::lkFollowed)
      return false;
    current = next;
    read(current, pin);
  }
  pin.Reset(nullptr);
  // A sum that differs from the stored total shows that blocks are missing or have changed, so the
  // run is not used.
  if (sum != total)
    return false;
  firstBlock = run.back().Number;
  if (onlyLook)
    return true;

  // The run leaves the free chain and becomes a chain of its own, first
  // block first: each block points to the one visited before it.
  const std::int32_t past = run.back().Next;
  // Take a free chain 9, 7, 5, 3, 2 with the run 7, 5, 3. Block 9 then points to 2, and the BLOB
  // becomes 3, 5, 7. If the run stood at the head, the file's first free block moves to 2 instead.
  if (before == 0) {
    file.SetFirstFree(past);
  } else {
    read(before, pin);
    pin->SetNextBlock(past);
  }
  std::int32_t visited = 0;
  // In that example 7 gets next 0, 5 gets next 7 and 3 gets next 5. The links come from the saved
  // list, because the blocks are being overwritten.
  for (const TStep& step : run) {
    read(step.Number, pin);
    pin->SetNextBlock(visited);
    visited = step.Number;
  }
  std::int32_t prior = 0;
  // Walks the list backwards, which is the BLOB's own order, so that each block gets its
  // predecessor: 0 for 3, 3 for 5 and 5 for 7.
  for (auto it = run.rbegin(); it != run.rend(); ++it) {
    read(it->Number, pin);
    pin->SetPriorBlock(prior);
    prior = it->Number;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Indexes

void TDataCursor::VerifyIndexTrees(TRepairRun& run) {
  StartRepairStep(run, "Verifying index data", "Repairing index data");
  const std::int32_t count = GetSecondaryIndexCount();
  // Stops at the first bad tree, since one is enough to have all the indexes rebuilt.
  for (std::int32_t i = 0; i <= count && run.IndexValid; ++i) {
    // With no live records there are no keys to look for, and a missing root page is not a
    // finding.
    if (run.LiveCount > 0) {
      try {
        SelectIndex(static_cast<std::uint8_t>(i));
        const std::int32_t root = GetRootPage();
        if (root == 0 || !VerifyIndexPage(root, nullptr, run.LiveCount))
          run.IndexValid = false;
      } catch (const std::exception&) {
        run.IndexValid = false;
      }
    }
    // Without secondary indexes the total would be 0, which reads as 100 percent; the closing
    // report covers that case.
    if (count > 0)
      ReportRepairStep(run, i, count);
  }
  EndRepairStep(run);
}

// Verification only records the mismatch. Repair empties the index file and inserts the keys and
// words of the live records again in slot order, so of two records with the same unique key the
// one in the lower slot stays.
void TDataCursor::RebuildIndexes(TRepairRun& run) {
  const bool forced = run.How.ForceIndexRebuild;
  if (!run.Repair) {
    LogRepair("Indexes do not match record data and are invalid");
  } else {
    if (!forced)
      LogRepair("Indexes do not match record data and are invalid, starting to fix indexes");
    // The parameter chain goes with the index pages: it is written again
    // when the cursor closes.
    try {
      LoadTextIndexParams();
    } catch (const std::exception&) {
      TLocaleStringList stopWords;
      TCharSet space, include;
      TDataEngine::GetDefaultTextIndexParams(stopWords, space, include);
      SetTextIndexParams(&stopWords, space, include);
    }
    // Emptying the index file below discards the stored parameters, so they must be in memory and
    // marked as changed before that.
    textParamsChanged_ = true;
    EmptyIndexFile();
    StartRepairStep(run, "Rebuilding indexes", forced ? "Rebuilding indexes" : "Repairing indexes");
    TDataFile& data = DataFile();
    const std::int32_t slots = data.GetBufferCount();
    const std::int32_t count = GetSecondaryIndexCount();
    std::vector<std::uint8_t> record(static_cast<std::size_t>(std::max(recordSize_, data.GetRecordSize())), 0);
    for (std::int32_t n = 1; n <= slots; ++n) {
      std::int32_t id = 0;
      try {
        if (ReadLiveRecord(n, record.data())) {
          id = GetRecordID(record.data());
          // All unique indexes are tested before any key goes in. A record that clashes in the
          // last one would otherwise leave keys behind in those before it.
          for (std::int32_t i = 0; i <= count; ++i) {
            if (!IsUniqueIndex(static_cast<std::uint8_t>(i)))
              continue;
            SelectIndex(static_cast<std::uint8_t>(i));
            BuildKeyFromRecord(record.data(), run.Key.data());
            if (KeyExists(run.Key.data()))
              RaiseKeyViolation();
          }
          for (std::int32_t i = 0; i <= count; ++i) {
            SelectIndex(static_cast<std::uint8_t>(i));
            BuildKeyFromRecord(record.data(), run.Key.data());
            InsertKey(run.Key.data(), n);
          }
          ReindexRecordWords(n, record.data());
        }
      } catch (const std::exception& error) {
        const auto* engineError = dynamic_cast<const EKESTROEngineError*>(&error);
        // Only a key violation costs the record. Any other error is logged, and the record stays
        // in the data file.
        if (!engineError || engineError->ErrorCode() != KESTRO_KEYVIOL) {
          LogRepair("Unexpected error '" + std::string(error.what()) + "'" + " during rebuild of index keys for " +
                    RecordNames(n, id) + "), " + "continuing with repair");
          run.Result = false;
          ReportRepairStep(run, n, slots);
          continue;
        }
        LogRepair("Error rebuilding index keys for " + RecordNames(n, id) + "), " +
                  "error fixed but physical record deleted");
        run.Result = false;
        // Lowered here so that RepairCounters writes a count without the dropped record.
        --run.LiveCount;
        // The record goes with its BLOBs and words; what of them is damaged
        // beyond freeing stays behind in the files.
        DropDuringUnwind([&] { FreeRecordBlobs(record.data()); });
        DropDuringUnwind([&] { RemoveRecordWords(n, record.data()); });
        TRecord* slot = nullptr;
        if (!ReadRecordSlot(n, slot) && !ReadRecordSlot(n, slot))
          RaiseError(KESTRO_FILECORRUPT);
        TSlotHold hold(*this, slot);
        // The references are cleared in the slot itself, so the deleted record does not point to
        // blocks that may soon belong to another BLOB.
        for (std::int32_t f = 1; f <= data.GetFieldCount(); ++f)
          if (const TFieldDefinition* d = data.GetFieldDefinition(f); d && d->DataType == dtBlob)
            ClearReference(slot->Data(), *d);
        slot->Dirty = true;
        FreeRecordSlot(*slot);
      }
      ReportRepairStep(run, n, slots);
    }
    EndRepairStep(run);
  }
  // A rebuild that the caller asked for says nothing about the state of the indexes, so it leaves
  // the result alone.
  if (!forced) {
    if (run.Repair)
      LogRepair("Invalid indexes fixed");
    run.Result = false;
  }
}

// ---------------------------------------------------------------------------
// Counters

void TDataCursor::RepairCounters(TRepairRun& run) {
  TDataFile& data = DataFile();
  if (!run.Repair) {
    // The counter holds the last ID given out, so it may not be below the highest one found: 40
    // against 57 is a finding. At INT32_MAX there is no higher ID left to give.
    if (run.NextVerifyID < run.HighestID || run.NextVerifyID == INT32_MAX) {
      LogRepair("Invalid next available record ID of " + Num(run.NextVerifyID));
      run.Result = false;
    }
  } else if (data.GetLastRecordID() < run.HighestID || run.StartLastID == INT32_MAX) {
    // StartLastID is tested because replacements drawn during the pass may have moved the header's
    // counter away from INT32_MAX.
    LogRepair("Invalid next available record ID of " + Num(data.GetLastRecordID()) + kFixed);
    data.SetLastRecordID(run.HighestID);
    run.Result = false;
  }

  const std::int32_t lastAutoInc = data.GetLastAutoInc();
  // The same rule as for record IDs: a counter below the highest stored value would hand out a
  // value that is already in use.
  if (lastAutoInc < run.HighestAutoInc || lastAutoInc == INT32_MAX) {
    LogRepair("Invalid next available auto-increment value of " + Num(lastAutoInc) + (run.Repair ? kFixed : ""));
    if (run.Repair)
      data.SetLastAutoInc(run.HighestAutoInc);
    run.Result = false;
  }

  const std::int32_t count = data.GetRecordCount();
  if (count != run.LiveCount) {
    // With recovery on, a difference is expected because records came back, so the message speaks
    // of an adjustment; the result turns false all the same.
    if (run.How.RecoverDeleted)
      LogRepair("Record count adjusted to reflect undeleted records");
    else
      LogRepair("Invalid total record count of " + Num(count) + (run.Repair ? kFixed : ""));
    if (run.Repair)
      data.SetRecordCount(run.LiveCount);
    run.Result = false;
  }
}

// ---------------------------------------------------------------------------
// The word index

// The word functions find a record's slot in its number word, which a
// stored live record need not hold: they get a copy that does.

bool TDataCursor::RecordWordsIndexed(std::int32_t n, const std::uint8_t* record) {
  std::vector<std::uint8_t> numbered(record, record + DataFile().GetRecordSize());
  // The number written is the physical slot, not the record ID. It goes into the copy, so the
  // caller's record and its comparison with the stored bytes are unaffected.
  SetRecordNumberField(numbered.data(), n);
  return CheckRecordText(numbered.data());
}

// Used by the rebuild once a record's keys are in, so a record refused by a unique index adds no
// words.
void TDataCursor::ReindexRecordWords(std::int32_t n, const std::uint8_t* record) {
  std::vector<std::uint8_t> numbered(record, record + DataFile().GetRecordSize());
  SetRecordNumberField(numbered.data(), n);
  ReindexRecordText(numbered.data());
}

// Used for a record that the rebuild drops, while its slot is not yet freed; the caller goes on if
// this fails.
void TDataCursor::RemoveRecordWords(std::int32_t n, const std::uint8_t* record) {
  std::vector<std::uint8_t> numbered(record, record + DataFile().GetRecordSize());
  SetRecordNumberField(numbered.data(), n);
  RemoveRecordText(numbered.data());
}

}  // namespace kestro

// Giving a closed table a new structure. When the stored form of the
// records changes (fields, encryption, password, page or block size,
// locale) or its indexes change, every record is copied into a work table
// that then takes the table's place in one swap; otherwise only the
// definitions and the header are rewritten where they are. Whatever cannot
// come along is put to the data-lost hook, whose clear continue flag
// abandons the run and leaves the table as it was.
#include <algorithm>
#include <climits>
#include <functional>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/cursor/DataCursor.h"
#include "engine/core/engine/DataEngine.h"
#include "engine/core/engine/DataLocale.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/maintenance/TableCreation.h"
#include "engine/core/sessions/DataSession.h"
#include "engine/core/tables/DataDirectory.h"
#include "engine/core/tables/DataTable.h"
#include "engine/library/system/CleanUp.h"
#include "engine/library/text/FieldConversion.h"

namespace kestro {

namespace {

// The losses of one run: every one is asked about until the hook sets
// stop-asking; afterwards the last answer stands.
class TLossQuestions {
public:
  explicit TLossQuestions(TDataCursor& cursor) : cursor_(cursor) {}
  // Whether the run goes on after this loss.
  bool Lost(std::int32_t cause, const std::string& name) {
    if (!stopAsking_)
      cursor_.DoDataLost(cause, name, stopAsking_, continueOn_);
    return continueOn_;
  }
  bool Abandoned() const { return !continueOn_; }

private:
  TDataCursor& cursor_;
  bool stopAsking_ = false;
  bool continueOn_ = true;
};

const TFieldDefinition* NewFieldOf(const TFieldDefinition* fields, std::int32_t count, std::int16_t number) {
  for (std::int32_t i = 0; i < count; ++i)
    if (fields[i].FieldNo == number)
      return &fields[i];
  return nullptr;
}

// Both lists are sorted: equal lists match entry by entry, case ignored.
bool StopWordsDiffer(const TLocaleStringList& a, const TLocaleStringList& b) {
  if (a.Count() != b.Count())
    return true;
  for (int i = 0; i < b.Count(); ++i)
    if (a.IndexOf(b[i]) != i)
      return true;
  return false;
}

std::int32_t RoundedUpTo8(std::int32_t n) {
  return static_cast<std::int32_t>(std::min<std::int64_t>((std::int64_t{n} + 7) / 8 * 8, INT32_MAX - 7));
}

}  // namespace

TDataDirectory* TDataCursor::OpenWorkDirectory() {
  TDataSession& session = GetSession();
  if (directory_.IsMemory())
    return session.OpenDataDirectory("Memory", "Temp", false);
  if (Engine().Settings.CreateTempTablesInDatabase)
    return session.OpenDataDirectory("", directory_.GetPath(), false);
  return session.OpenDataDirectory("", session.GetPrivateDir(), false);
}

void TDataCursor::AbandonIndexRebuild(TDataDirectory& work) {
  // Nothing of the rebuild stays: the copy comes back and every cached page
  // and parameter is read from it again.
  table_->DiscardBuffers({.Trim = true});
  table_->RestoreIndexFile(work, false, true);
  table_->DiscardBuffers({.Trim = true, .RereadHeaders = true, .IndexExtra = true});
  SaveChangeCounters();
  textParamsChanged_ = false;
  textParamsLoaded_ = false;
}

void TDataCursor::RebuildAlteredIndexes(std::int32_t indexCount, const TIndexDefinition* indexes,
                                        const TFieldDefinition* fields, std::int32_t fieldCount, bool textChanged,
                                        const std::function<bool(std::int32_t, const std::string&)>& lost,
                                        std::int32_t& reported) {
  TIndexFile& index = IndexFile();
  std::vector<bool> marked(kIndexSlotCount, false);
  // Surplus indexes go from the highest down, added ones take their slots.
  for (std::int32_t i = index.GetSecondaryCount(); i > indexCount; --i)
    RemoveIndex(static_cast<std::uint8_t>(i));
  const std::int32_t kept = index.GetSecondaryCount();
  for (std::int32_t i = 0; i <= kept; ++i) {
    if (!IndexDefChanged(index.GetIndexDefinition(i), indexes[i], fields, fieldCount))
      continue;
    marked[static_cast<std::size_t>(i)] = true;
    if (index.GetRootPage(i) != 0) {
      SelectIndex(static_cast<std::uint8_t>(i));
      tree_->FreeIndexPages();
    }
    SetIndexDefinition(static_cast<std::uint8_t>(i), indexes[i]);
  }
  for (std::int32_t i = kept + 1; i <= indexCount; ++i) {
    marked[static_cast<std::size_t>(i)] = true;
    SetIndexDefinition(static_cast<std::uint8_t>(i), indexes[i]);
  }
  SetSecondaryIndexCount(indexCount);
  if (textChanged) {
    marked[kTextIndexSlot] = true;
    if (index.GetRootPage(kTextIndexSlot) != 0) {
      SelectIndex(kTextIndexSlot);
      tree_->FreeIndexPages();
    }
    SetIndexDefinition(kTextIndexSlot, indexes[kTextIndexSlot]);
  }
  if (std::find(marked.begin(), marked.end(), true) == marked.end())
    return;

  TDataFile& data = DataFile();
  const std::int32_t slots = data.GetBufferCount();
  std::vector<std::uint8_t> record(static_cast<std::size_t>(std::max(recordSize_, data.GetRecordSize())), 0);
  std::vector<std::uint8_t> key(kKeyBufferSize);
  // Records that break a new unique index leave the table only once the
  // rebuild has gone through: an abandoned one leaves every record.
  std::vector<std::int32_t> dropped;
  for (std::int32_t n = 1; n <= slots; ++n) {
    if (ReadLiveRecord(n, record.data())) {
      bool goOn = true;
      try {
        // The unique keys first: a record that breaks one goes into none.
        std::int32_t violated = -1;
        for (std::int32_t i = 0; i <= indexCount && violated < 0; ++i) {
          if (!marked[static_cast<std::size_t>(i)] || !IsUniqueIndex(static_cast<std::uint8_t>(i)))
            continue;
          SelectIndex(static_cast<std::uint8_t>(i));
          BuildKeyFromRecord(record.data(), key.data());
          if (KeyExists(key.data()))
            violated = i;
        }
        if (violated >= 0) {
          const std::string_view name = IndexFile().GetIndexDefinition(violated).Name.View();
          goOn = lost(kDataLostKeyViolation, name.empty() ? std::string("Primary") : std::string(name));
          dropped.push_back(n);
        } else {
          for (std::int32_t i = 0; i <= indexCount; ++i) {
            if (!marked[static_cast<std::size_t>(i)])
              continue;
            SelectIndex(static_cast<std::uint8_t>(i));
            BuildKeyFromRecord(record.data(), key.data());
            InsertKey(key.data(), n);
          }
          if (marked[kTextIndexSlot])
            ReindexRecordWords(n, record.data());
        }
      } catch (const EKESTROEngineError& error) {
        const std::uint16_t code = error.ErrorCode();
        // A failing file is no loss of one record.
        if (error.SystemCode() != 0 || (code >= KESTRO_OSENOENT && code <= KESTRO_OSUNKNOWN) ||
            code == KESTRO_READERR || code == KESTRO_WRITEERR)
          throw;
        // Only a key violation drops a record: one whose keys or words
        // could not all be made stays in the table with those it has.
        goOn = lost(kDataLostError, std::string());
      }
      if (!goOn)
        return;
    } else if (marked[kTextIndexSlot]) {
      ChainUnchainedSlot(n);
    }
    const std::int32_t percent = static_cast<std::int32_t>(std::int64_t{n} * 100 / slots);
    if (percent - reported >= std::max(1, GetProgressStep())) {
      reported = percent;
      DoProgress(percent);
    }
  }
  for (std::int32_t n : dropped)
    if (ReadLiveRecord(n, record.data()))
      RemoveRecordForBuild(kTextIndexSlot, n, record.data());
}

void TDataCursor::InitDataHeader(std::int32_t localeId, std::int16_t userMajorVersion, std::int32_t lastAutoInc,
                                 std::int32_t blobBlockSize, std::int32_t indexPageSize, std::string_view description,
                                 std::string_view password, bool encrypted, std::uint16_t userMinorVersion) {
  if (!table_)
    RaiseError(KESTRO_NOCURRREC);
  TDataTableProperties p;
  p.Locale = static_cast<std::uint32_t>(localeId);
  p.UserMajorVersion = userMajorVersion;
  p.UserMinorVersion = userMinorVersion;
  p.LastAutoInc = lastAutoInc;
  p.BlobBlockSize = blobBlockSize;
  p.IndexPageSize = indexPageSize;
  p.Description = std::string(description.substr(0, kMaxDescriptionLength));
  p.Encrypted = encrypted;
  if (encrypted)
    p.PasswordCheck = table_->SetCreatePassword(password);
  DataFile().SetTableProperties(p);
}

void TDataCursor::AlterTable(const TAlterTableOptions& options, std::int32_t fieldCount, TFieldDefinition* fields,
                             std::int32_t indexCount, TIndexDefinition* indexes) {
  CommitPendingTransaction();
  CheckNotOpen();
  CheckExclusive();
  CheckWritable();
  TCreateTableOptions table = options.Table;
  table.IndexPageSize = RoundedUpTo8(table.IndexPageSize);
  table.BlobBlockSize = RoundedUpTo8(table.BlobBlockSize);
  CheckTableDefinitions(table.LocaleId, table.Encrypted, table.Password, table.IndexPageSize, table.BlobBlockSize,
                        table.LastAutoInc, fieldCount, fields, indexCount, indexes, false);
  if (IsRemote())
    return RemoteAlterTable(options, table, fieldCount, fields, indexCount, indexes);

  TDataSession& session = GetSession();
  TDataDirectory* target = nullptr;
  std::string workName;
  bool workMade = false;
  bool passwordAdded = false;
  try {
    OpenCursor();
    // A file that could only be opened for reading would drop every change.
    if (ReadOnly)
      RaiseError(KESTRO_OSEACCES);
    SetIndexNumber(kPhysicalOrderIndex);
    TDataFile& data = DataFile();

    TLocaleStringList stopWords = table.StopWords ? *table.StopWords : GetStopWords();
    table.StopWords = &stopWords;
    if (table.SpaceChars.Empty())
      table.SpaceChars = GetSpaceChars();
    if (table.IncludeChars.Empty())
      table.IncludeChars = GetIncludeChars();
    if (table.LastAutoInc == -1)
      table.LastAutoInc = data.GetLastAutoInc();

    const std::int32_t oldCount = data.GetFieldCount();
    bool restructure = table.Encrypted != IsEncrypted() || (table.Encrypted && table.Password != GetPassword()) ||
                       table.IndexPageSize != GetIndexPageSize() || table.BlobBlockSize != GetBlobBlockSize() ||
                       table.LocaleId != GetLocaleID() || fieldCount != oldCount;
    for (std::int32_t p = 1; !restructure && p <= oldCount; ++p)
      restructure = FieldDefChanged(*data.GetFieldDefinition(p), fields[p - 1]);

    // With a copy, the work table's appends build every index anew; without
    // one, only the changed indexes are rebuilt where they are.
    const bool textChanged =
        StopWordsDiffer(stopWords, GetStopWords()) || !(table.SpaceChars == GetSpaceChars()) ||
        !(table.IncludeChars == GetIncludeChars()) ||
        IndexDefChanged(IndexFile().GetIndexDefinition(kTextIndexSlot), indexes[kTextIndexSlot], fields, fieldCount);
    bool reindex = textChanged || indexCount != GetSecondaryIndexCount();
    for (std::int32_t i = 0; !restructure && !reindex && i <= indexCount; ++i)
      reindex = IndexDefChanged(IndexFile().GetIndexDefinition(static_cast<std::uint8_t>(i)), indexes[i], fields,
                                fieldCount);

    // Definitions and header rewritten where they are, the run reported done.
    const auto finishInPlace = [&] {
      for (std::int32_t p = 1; p <= oldCount; ++p) {
        TFieldDefinition& stored = *data.GetFieldDefinition(p);
        TFieldDefinition changed = fields[p - 1];
        changed.Offset = stored.Offset;
        changed.FieldNo = static_cast<std::int16_t>(p);
        stored = changed;
      }
      data.MarkDefinitionsChanged();
      for (std::int32_t i = 0; i <= indexCount; ++i)
        SetIndexFields(static_cast<std::uint8_t>(i), indexes[i]);
      SetIndexFields(kTextIndexSlot, indexes[kTextIndexSlot]);
      InitDataHeader(table.LocaleId, table.UserMajorVersion, table.LastAutoInc, table.BlobBlockSize,
                     table.IndexPageSize, table.Description, table.Password, table.Encrypted,
                     table.UserMinorVersion);
      // The close clears the hooks; the last report still goes to them.
      const TKeptHooks hooks = KeepHooks();
      CloseCursor(false);
      RestoreHooks(hooks);
    };

    if (!restructure && !reindex) {
      finishInPlace();
      DoProgress(100);
      return;
    }

    if (!restructure) {
      // The index file is copied aside first: an abandoned or failed
      // rebuild puts it back, so the table keeps its indexes whole.
      target = OpenWorkDirectory();
      BackupIndexFile(*target);
      TLossQuestions losses(*this);
      std::int32_t reported = 0;
      try {
        if (textChanged)
          SetTextIndexParams(&stopWords, table.SpaceChars, table.IncludeChars);
        RebuildAlteredIndexes(indexCount, indexes, fields, fieldCount, textChanged,
                              [&](std::int32_t cause, const std::string& name) { return losses.Lost(cause, name); },
                              reported);
        // Nothing of the rebuild is written yet: the copy is dropped or
        // moved home while the old index file can still come back.
        if (!losses.Abandoned())
          RestoreIndexFile(*target, true, options.NoBackup);
      } catch (...) {
        DropDuringUnwind([&] { AbandonIndexRebuild(*target); });
        throw;
      }
      if (losses.Abandoned()) {
        AbandonIndexRebuild(*target);
        CloseCursor(false);
      } else {
        finishInPlace();
        if (reported != 100)
          DoProgress(100);
      }
      session.CloseDataDirectory(target);
      return;
    }

    const bool memory = directory_.IsMemory();
    target = OpenWorkDirectory();
    workName = target->MakeTempTableName();
    TDataCursor work(*target);
    work.SetTableName(workName);
    workName = work.GetTableName();
    work.SetTableDisplayName(GetTableName());
    work.Exclusive = true;
    work.AlterMode = true;
    if (table.Encrypted && !session.HasPassword(table.Password)) {
      session.AddPassword(table.Password);
      passwordAdded = true;
    }
    table.Overwrite = true;
    work.CreateTable(table, fieldCount, fields, indexCount, indexes);
    workMade = true;
    work.KeepRecordIDs = true;
    work.NoTriggers = true;
    work.OpenCursor();
    work.SetIndexNumber(kPhysicalOrderIndex);

    TFormatSettings fs;
    GetLocaleFormatSettings(static_cast<std::uint32_t>(table.LocaleId), fs);
    TLossQuestions losses(*this);
    std::vector<std::uint8_t> record = NewRecordBuffer();
    std::vector<std::uint8_t> image = work.NewRecordBuffer();
    std::vector<std::uint8_t> value;
    const std::int32_t total = GetRecordCount();
    std::int32_t done = 0;
    std::int32_t reported = 0;
    SetToBegin();
    while (!losses.Abandoned() && GetNextRecord(record.data()) == 0) {
      work.InitRecord(image.data());
      for (std::int32_t p = 1; p <= oldCount && !losses.Abandoned(); ++p) {
        const TFieldDefinition from = *data.GetFieldDefinition(p);
        const TFieldDefinition* to = NewFieldOf(fields, fieldCount, from.FieldNo);
        if (!to) {
          losses.Lost(kDataLostFieldDropped, std::string(from.Name.View()));
          continue;
        }
        std::uint8_t* flag = image.data() + to->Offset;
        if (record[from.Offset] == 0) {
          *flag = 0;
          continue;
        }
        if (from.DataType == dtBlob) {
          if (to->DataType != dtBlob) {
            losses.Lost(kDataLostConversion, std::string(from.Name.View()));
            continue;
          }
          const std::uint32_t size = OpenBlob(p, record.data(), bmReadOnly);
          value.resize(size);
          if (size > 0)
            GetBlob(p, record.data(), 0, value.data(), size, false);
          FreeBlob(p, record.data(), false);
          // BLOBs are opened by position, which numbers need not be.
          const std::int32_t position = static_cast<std::int32_t>(to - fields) + 1;
          work.OpenBlob(position, image.data(), bmReadWrite, {.FreeOnRelease = true});
          work.PutBlob(position, image.data(), 0, value.data(), size, false);
          continue;
        }
        const std::size_t fromSize = from.ValueSize;
        const std::size_t toSize = to->ValueSize;
        value.assign(std::max(fromSize, toSize) + 1, 0);
        std::memcpy(value.data(), record.data() + from.Offset + 1, fromSize);
        if (!ConvertFieldValue(from.DataType, fromSize, value.data(), to->DataType, toSize, to->Scale, fs)) {
          losses.Lost(kDataLostConversion, std::string(from.Name.View()));
          continue;
        }
        *flag = 1;
        std::memcpy(flag + 1, value.data(), toSize);
      }
      if (!losses.Abandoned()) {
        SetRecordID(image.data(), GetRecordID(record.data()));
        try {
          work.AppendRecord(image.data(), {.ResyncAfter = false});
        } catch (const EKESTROEngineError& error) {
          const std::uint16_t code = error.ErrorCode();
          // A failing file is no loss of one record: going on would swap in
          // a table whose files broke half way.
          if (error.SystemCode() != 0 || (code >= KESTRO_OSENOENT && code <= KESTRO_OSUNKNOWN) ||
              code == KESTRO_READERR || code == KESTRO_WRITEERR)
            throw;
          if (code == KESTRO_KEYVIOL)
            losses.Lost(kDataLostKeyViolation, error.Context().IndexName);
          else if (code == KESTRO_MINVALERR || code == KESTRO_MAXVALERR || code == KESTRO_REQDERR)
            losses.Lost(kDataLostConstraint, error.Context().FieldName);
          else
            losses.Lost(kDataLostError, std::string());
        }
      }
      work.FreeAllBlobs(false, false);
      FreeAllBlobs(false, false);
      const std::int32_t percent = total > 0 ? static_cast<std::int32_t>(std::int64_t{++done} * 100 / total) : 100;
      if (percent - reported >= std::max(1, GetProgressStep())) {
        reported = percent;
        DoProgress(percent);
      }
    }

    const bool abandoned = losses.Abandoned();
    // A scan that ended early without an error (a read that failed and
    // looked like the end) must not put a shorter table in the old one's place.
    if (!abandoned && done != total)
      RaiseError(KESTRO_READERR);
    if (!abandoned) {
      work.RenumberFieldDefs();
      if (work.DataFile().GetLastAutoInc() < table.LastAutoInc)
        work.DataFile().SetLastAutoInc(table.LastAutoInc);
      work.DataFile().SetLastRecordID(data.GetLastRecordID());
      // Written now, so that a failed write raises before the swap rather
      // than being lost in the close.
      work.FlushBuffers({.Force = true});
    }
    work.CloseCursor(false);
    const TKeptHooks hooks = KeepHooks();
    CloseCursor(false);
    RestoreHooks(hooks);
    if (abandoned) {
      workMade = false;
      target->DeleteTable(workName);
    } else {
      // Every record is in the work table: it takes the old one's place.
      ReplaceTableFiles(*target, workName, !options.NoBackup && !memory);
      workMade = false;
      if (reported != 100)
        DoProgress(100);
    }
  } catch (...) {
    DropDuringUnwind([this] { CloseCursor(true); });
    if (workMade)
      DropDuringUnwind([&] { target->DeleteTable(workName); });
    if (target)
      session.CloseDataDirectory(target);
    if (passwordAdded)
      DropDuringUnwind([&] { session.DeletePassword(table.Password); });
    throw;
  }
  if (target)
    session.CloseDataDirectory(target);
  if (passwordAdded)
    session.DeletePassword(table.Password);
}

}  // namespace kestro

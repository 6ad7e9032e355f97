// The shared open table: its files, its change detection, its locks with
// their retries, its part in transactions and its password. Lock offsets are
// the engine's lock layout; every wait is a short fixed pause between tries.
#include "engine/core/tables/DataTable.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

#include "engine/core/engine/DataEngine.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/engine/FileCopy.h"
#include "engine/core/sessions/DataSession.h"
#include "engine/core/tables/DirectoryContext.h"
#include "engine/core/tables/LockFile.h"
#include "engine/core/tables/WriteJournal.h"
#include "engine/library/system/ByteCoding.h"
#include "engine/library/system/CleanUp.h"
#include "engine/library/system/OSFiles.h"
#include "engine/library/system/SystemInfo.h"
#include "engine/library/text/Strings.h"

namespace kestro {

namespace {

constexpr std::uint32_t kInitialLockCapacity = 8192;
constexpr std::uint8_t kBackupCompressionLevel = 6;

// Holds the table range of a slot for a journaled write-back: while a
// journal exists its writer keeps the range, so whoever takes it whole and
// finds a journal knows the writer is gone. Nothing when this table object
// holds a lock in that range already (its own write lock, a read lock, or
// the whole directory's during an unrestricted commit).
class TWriteBackLock {
public:
  explicit TWriteBackLock(TDataTableLocks* slot) {
    if (slot && (slot->LockState() & (lsReadLocked | lsWriteLocked)) == 0) {
      slot->WriteLock(false);
      slot_ = slot;
    }
  }
  ~TWriteBackLock() {
    if (slot_)
      DropDuringUnwind([this] { slot_->WriteUnlock(false); });
  }
  TWriteBackLock(const TWriteBackLock&) = delete;
  TWriteBackLock& operator=(const TWriteBackLock&) = delete;

  // Gives the lock back, raising when that fails.
  void Release() {
    if (slot_)
      std::exchange(slot_, nullptr)->WriteUnlock(false);
  }

private:
  TDataTableLocks* slot_ = nullptr;
};

// The text index over Fields' field numbers, as slot 31 always holds it.
TIndexDefinition TextIndexSlot(const TIndexDefinition& fields) {
  TIndexDefinition text = fields;
  text.Name.Assign(kTextIndexName);
  text.KeyLength = kTextIndexKeyLength;
  text.Compression = kTextIndexCompression;
  text.TextIndex = 1;
  return text;
}

// Makes Bitmap cover record N.
void Cover(TRecordsBitmap& bitmap, std::int32_t n) {
  if (static_cast<std::uint32_t>(n) > bitmap.RecordCount())
    bitmap.SetRecordCount(static_cast<std::uint32_t>(n));
}

}  // namespace

TDataTable::TDataTable(TDataEngine& engine, TDirectoryContext& directory, std::string_view name)
    : engine_(engine),
      directory_(directory),
      name_(name.substr(0, 255)),
      dataFile_(std::make_unique<TDataFile>(engine, this)),
      indexFile_(std::make_unique<TIndexFile>(engine, this)),
      blobFile_(std::make_unique<TBlobFile>(engine, this)) {
  lockedRecords_.SetRecordCount(kInitialLockCapacity);
  keptRecordLocks_.SetRecordCount(kInitialLockCapacity);
  heldSemaphores_.SetRecordCount(static_cast<std::uint32_t>(TLockLayout::kSemaphoreCount));
  indexFile_->TableFields = [this](std::int32_t n) -> const TFieldDefinition* {
    return dataFile_->GetFieldDefinition(n);
  };
}

TDataTable::~TDataTable() {
  DropDuringUnwind([this] { CloseFiles(true, false); });
  if (filesOpen_) {
    // The close failed (a write error): what it could not write is lost,
    // but no lock may outlive the object.
    ReleaseLocks(true);
    CloseAllFiles();
  }
}

void TDataTable::SetName(std::string_view name) { name_ = std::string(name.substr(0, 255)); }

std::string TDataTable::GetDisplayName() const { return DisplayName.empty() ? name_ : DisplayName; }

std::string TDataTable::GetDatabaseName() const { return directory_.GetDatabaseName(); }

TSessionContext& TDataTable::Session() const { return directory_.Session(); }

bool TDataTable::IsRemote() const { return Session().IsRemote(); }

bool TDataTable::StrictChangeDetection() const { return Session().StrictChangeDetection(); }

bool TDataTable::ForceBufferFlush() const { return Session().ForceBufferFlush(); }

std::string TDataTable::SpillDirectory() const {
  if (directory_.IsMemory() || IsRemote())
    return {};
  std::string folder = Session().SpillDirectory();
  return folder.empty() ? GetTempDirectory() : folder;
}

void TDataTable::Raise(std::uint16_t code) const {
  TEngineErrorContext context;
  context.DatabaseName = GetDatabaseName();
  context.TableName = GetDisplayName();
  engine_.RaiseError(code, context);
}

// ---------------------------------------------------------------------------
// Files

std::string TDataTable::FileNameFor(const std::string& path, std::string_view name,
                                    const std::string& extension) const {
  const TEngineSettings& settings = engine_.Settings;
  const std::string& dataExtension = Temporary ? settings.TableDataTempExtension : settings.TableDataExtension;
  return ForceFileExt(path + std::string(name), dataExtension, extension);
}

void TDataTable::SetFileNames(bool temporaryAttribute) {
  const TEngineSettings& settings = engine_.Settings;
  const std::string path = directory_.GetPath();
  const bool inMemory = directory_.IsMemory();
  dataFile_->FileName =
      FileNameFor(path, name_, Temporary ? settings.TableDataTempExtension : settings.TableDataExtension);
  indexFile_->FileName =
      FileNameFor(path, name_, Temporary ? settings.TableIndexTempExtension : settings.TableIndexExtension);
  blobFile_->FileName =
      FileNameFor(path, name_, Temporary ? settings.TableBlobTempExtension : settings.TableBlobExtension);
  for (TEngineFile* file : {static_cast<TEngineFile*>(dataFile_.get()), static_cast<TEngineFile*>(indexFile_.get()),
                            static_cast<TEngineFile*>(blobFile_.get())}) {
    file->Exclusive = Exclusive;
    file->ReadOnly = ReadOnly;
    file->InMemory = inMemory;
    file->Temporary = Temporary && temporaryAttribute;
  }
}

std::vector<TBufferedFile*> TDataTable::OpenFileList() {
  std::vector<TBufferedFile*> files;
  if (dataFile_->IsOpen())
    files.push_back(dataFile_.get());
  if (indexFile_->IsOpen())
    files.push_back(indexFile_.get());
  if (blobFile_->IsOpen())
    files.push_back(blobFile_.get());
  return files;
}

void TDataTable::OpenFiles(bool noCount, bool verify) {
  if (!noCount)
    IncOpenCount();
  if (filesOpen_)
    return;
  if (IsRemote()) {
    // No files: the opening cursor takes the table's state from the
    // server's reply (ReadRemoteState).
    filesOpen_ = true;
    return;
  }
  indexFileRecreated_ = false;
  filesOpen_ = true;
  try {
    SetFileNames(true);
    RecoverAtOpen();
    dataFile_->Open();
    indexFile_->Encrypted = dataFile_->GetEncrypted();
    indexFile_->SetPageSize(dataFile_->GetIndexPageSize());
    try {
      indexFile_->Open();
    } catch (const EKESTROEngineError& error) {
      // Only a lost index file is made anew (the cursor then rebuilds the
      // indexes). One that is there but cannot be read keeps its secondary
      // indexes and unique constraints on disk: the error passes on.
      if (error.ErrorCode() != KESTRO_OSENOENT || indexFile_->FileExists())
        throw;
      RecreateIndexFile();
    }
    if (HasBlobFields()) {
      blobFile_->Encrypted = dataFile_->GetEncrypted();
      blobFile_->SetBlockSize(dataFile_->GetBlobBlockSize());
      blobFile_->Open();
    }
    bool readOnly = ReadOnly;
    noLocking_ = false;
    for (TBufferedFile* file : OpenFileList()) {
      readOnly = readOnly || file->ReadOnly;
      noLocking_ = noLocking_ || file->ForcedReadOnly;
    }
    ReadOnly = readOnly || noLocking_;
    TDataDirectoryLocks* locks = directory_.Locks();
    slot_ = Exclusive || noLocking_ || !locks ? nullptr : locks->GetTableLocks(name_);
    const bool readLocked = slot_ && slot_->ReadLock();
    try {
      if (slot_)
        ReadHeaders();
      if (verify)
        VerifyHeaders();
    } catch (...) {
      if (readLocked)
        DropDuringUnwind([this] { slot_->ReadUnlock(); });
      throw;
    }
    if (readLocked)
      slot_->ReadUnlock();
  } catch (...) {
    // Nothing of a failed open is written back.
    ReleaseLocks(true);
    CloseAllFiles();
    if (!noCount)
      DecOpenCount();
    filesOpen_ = false;
    throw;
  }
}

void TDataTable::CheckRemoteDefinitions(std::int32_t recordSize, const std::vector<TFieldDefinition>& fields,
                                        const std::vector<TIndexDefinition>& indexes,
                                        const TIndexDefinition& textIndex) const {
  // Records and keys are built from these in buffers of the record size and
  // the longest key: a definition that reaches past them is refused like a
  // reply that does not hold together.
  bool sound = recordSize >= kRecordFieldsOffset && fields.size() <= std::size_t{kMaxFieldCount};
  for (const TFieldDefinition& field : fields)
    sound = sound && std::int32_t{field.Offset} >= kRecordFieldsOffset &&
            std::int32_t{field.Offset} + field.ValueSize + 1 <= recordSize;
  for (const TIndexDefinition& index : indexes) {
    const std::int32_t length = GetIndexKeyLength(index, fields);
    sound = sound && length >= 0 && length == index.KeyLength && length <= kMaxKeyLength;
  }
  sound = sound && GetIndexKeyLength(textIndex, fields) >= 0 && textIndex.KeyLength <= kMaxKeyLength;
  if (!sound)
    engine_.RaiseError(KESTRO_UNCOMPRESS);
}

void TDataTable::ReadRemoteState(TRemoteHandler& remote, std::int64_t serverVersion) {
  // Everything is read before anything is taken, so a refused reply leaves
  // the table as it was.
  const bool readOnly = ReadReplyValue<std::uint8_t>(remote, engine_) != 0;
  const bool noLocking = ReadReplyValue<std::uint8_t>(remote, engine_) != 0;
  std::uint8_t dataHeader[kFileHeaderSize];
  ReadReplyExact(remote, engine_, dataHeader, kFileHeaderSize);
  std::string password;
  if (serverVersion >= kRemotePasswordVersion)
    password = remote.ReadReplyText();
  const std::uint16_t fieldCount = LoadLE<std::uint16_t>(dataHeader + kDataFieldCountOffset);
  // The count comes from the wire: checked before it sizes anything.
  if (fieldCount > kMaxFieldCount)
    engine_.RaiseError(KESTRO_UNCOMPRESS);
  std::vector<TFieldDefinition> fields(fieldCount);
  for (TFieldDefinition& field : fields)
    ReadReplyExact(remote, engine_, &field, sizeof field);
  std::uint8_t indexHeader[kFileHeaderSize];
  ReadReplyExact(remote, engine_, indexHeader, kFileHeaderSize);
  const std::int32_t secondary = indexHeader[kIndexSecondaryCountOffset];
  if (secondary > kMaxSecondaryIndexes)
    engine_.RaiseError(KESTRO_UNCOMPRESS);
  std::vector<TIndexDefinition> indexes(static_cast<std::size_t>(secondary) + 1);
  for (TIndexDefinition& index : indexes)
    ReadReplyExact(remote, engine_, &index, sizeof index);
  TIndexDefinition textIndex;
  ReadReplyExact(remote, engine_, &textIndex, sizeof textIndex);
  std::uint8_t blobHeader[kFileHeaderSize];
  ReadReplyExact(remote, engine_, blobHeader, kFileHeaderSize);
  CheckRemoteDefinitions(LoadLE<std::uint16_t>(dataHeader + kDataRecordSizeOffset), fields, indexes, textIndex);

  ReadOnly = ReadOnly || readOnly || noLocking;
  noLocking_ = noLocking;
  dataFile_->SetRemoteHeader(dataHeader, fields);
  indexFile_->SetRemoteHeader(indexHeader, indexes.data(), static_cast<std::int32_t>(indexes.size()), textIndex);
  blobFile_->SetRemoteHeader(blobHeader);
  if (password.empty())
    password_.Clear();
  else if (password != password_.Text())
    password_ = TDataPassword(engine_, password);
}

void TDataTable::RecreateIndexFile() {
  indexFileRecreated_ = true;
  indexFile_->Close();
  indexFile_->MakeFile();
  // A sound file with no index of the table's own yet: the default primary
  // index and an empty text index. The cursor builds the rest again.
  TIndexDefinition primary{};
  InitDefaultPrimaryIndex(primary);
  indexFile_->SetPrimaryIndex(primary);
  indexFile_->SetIndexDefinition(kTextIndexSlot, TextIndexSlot(TIndexDefinition{}));
  indexFile_->WriteHeader(true);
  indexFile_->WriteIndexDefinitions(true);
  indexFile_->Close();
  indexFile_->Open();
}

void TDataTable::CloseFiles(bool discardTemporary, bool noCount) {
  if (!filesOpen_)
    return;
  if (!noCount)
    DecOpenCount();
  if (inTransaction_ || openCount_ > 0 || (directory_.KeepTablesOpen() && !noCount && !Exclusive))
    return;
  if (IsRemote()) {
    UnlockAllRecords(false);
  } else {
    if (Exclusive && !ReadOnly) {
      if (discardTemporary && Temporary)
        DiscardBuffers({.Trim = true});
      else
        WriteBuffers({.Trim = true});
    }
    ReleaseLocks(false);
    CloseAllFiles();
  }
  filesOpen_ = false;
}

void TDataTable::ReleaseLocks(bool quietly) {
  auto run = [quietly](auto&& f) {
    if (quietly)
      DropDuringUnwind(f);
    else
      f();
  };
  run([this] { UnlockAllRecords(false); });
  run([this] { UnlockAllSemaphores(); });
  run([this] { ReadUnlockTable(); });
  run([this] { WriteUnlockTable(); });
}

void TDataTable::ForgetKeptJournal() {
  journalKept_ = false;
  if (keptJournal_)
    keptJournal_->Close();
}

void TDataTable::DropKeptJournal() {
  // A journal whose end was not flushed would come back sound after a power
  // cut: its delete goes on the disk.
  const bool settle = std::exchange(endUnflushed_, false);
  if (settle && !journalKept_)
    static_cast<void>(SyncFileDirectory(journalName_));
  if (!journalKept_)
    return;
  ForgetKeptJournal();
  auto settleOnExit = OnScopeExit([this, settle] {
    if (settle)
      static_cast<void>(SyncFileDirectory(journalName_));
  });
  // It proves nothing: one a power cut brings back is discarded at the
  // next open, so its delete needs no sync.
  if (Exclusive) {
    static_cast<void>(engine_.DeleteBaseFile(journalName_, false));
    return;
  }
  // Another process may have taken the name over since, and died in its
  // commit: only under the table range, and as a recovery would. A close
  // does not wait for the range: without it the journal stays, for the
  // next holder to discard.
  if (!slot_)
    return;
  const bool held = (slot_->LockState() & (lsReadLocked | lsWriteLocked)) != 0;
  if (!held && !slot_->TryWriteLock())
    return;
  // No live writer is inside a commit now: one that is not hot only goes.
  DropDuringUnwind([this] {
    if (JournalMayBeHot(journalName_))
      RecoverJournal(engine_, journalName_, JournalFileNames(), JournalFiles());
    else
      static_cast<void>(engine_.DeleteBaseFile(journalName_, false));
  });
  if (!held)
    DropDuringUnwind([this] { slot_->WriteUnlock(false); });
}

void TDataTable::DropTemporaryJournal() {
  // A table made and then opened for temporary use (a result table) kept a
  // journal while it was still an ordinary table; its files go with this
  // close, and nothing opens the name again to clear a journal whose delete
  // failed back then.
  if (!Temporary || directory_.IsMemory() || IsRemote() || !dataFile_->IsOpen())
    return;
  const std::string journal = JournalNameFor(dataFile_->FileName, kJournalExtension);
  if (JournalExists(journal))
    static_cast<void>(engine_.DeleteBaseFile(journal, false));
}

void TDataTable::CloseAllFiles() {
  DropKeptJournal();
  DropTemporaryJournal();
  slot_ = nullptr;
  indexFile_->Close();
  blobFile_->Close();
  dataFile_->Close();
  indexFileRecreated_ = false;
  filesWritten_ = false;
}

void TDataTable::CreateFiles(const TTableCreation& creation) {
  IncOpenCount();
  filesOpen_ = true;
  if (IsRemote())
    return;
  SetFileNames(false);
  try {
    TDataTableProperties properties = creation.Properties;
    if (properties.Encrypted) {
      Session().AddPassword(creation.Password);
      properties.PasswordCheck = SetCreatePassword(creation.Password);
    } else {
      properties.PasswordCheck = {};
      password_.Clear();
    }
    dataFile_->MakeFile();
    journalPending_ = false;
    ForgetKeptJournal();
    committedBefore_ = false;
    journalName_ = Unguarded() ? std::string() : JournalNameFor(dataFile_->FileName, kJournalExtension);
    // A new table has nothing to roll back: a journal left under its name
    // belongs to a table that is gone.
    if (!journalName_.empty() && JournalExists(journalName_))
      engine_.DeleteBaseFile(journalName_, false);
    dataFile_->SetTableProperties(properties);
    dataFile_->SetFieldDefinitions(creation.Fields);
    dataFile_->WriteHeader(true);
    dataFile_->WriteFieldDefinitions();

    indexFile_->Encrypted = properties.Encrypted;
    indexFile_->SetPageSize(dataFile_->GetIndexPageSize());
    indexFile_->MakeFile();
    if (creation.Indexes.empty()) {
      TIndexDefinition primary{};
      InitDefaultPrimaryIndex(primary);
      indexFile_->SetPrimaryIndex(primary);
    }
    for (std::size_t i = 0; i < creation.Indexes.size(); ++i) {
      if (i == 0)
        indexFile_->SetPrimaryIndex(creation.Indexes[i]);
      else
        indexFile_->AddSecondaryIndex(creation.Indexes[i]);
    }
    indexFile_->SetIndexDefinition(kTextIndexSlot, TextIndexSlot(creation.TextIndex));
    indexFile_->WriteHeader(true);
    indexFile_->WriteIndexDefinitions(true);

    if (HasBlobFields()) {
      blobFile_->Encrypted = properties.Encrypted;
      blobFile_->SetBlockSize(dataFile_->GetBlobBlockSize());
      blobFile_->MakeFile();
      blobFile_->WriteHeader(true);
    }
    SyncTableNames(directory_.GetPath());
  } catch (...) {
    for (TEngineFile* file : {static_cast<TEngineFile*>(indexFile_.get()), static_cast<TEngineFile*>(blobFile_.get()),
                              static_cast<TEngineFile*>(dataFile_.get())}) {
      const bool made = file->IsOpen();
      file->Close();
      if (made)
        DropDuringUnwind([file] { file->DropFile(); });
    }
    DecOpenCount();
    filesOpen_ = false;
    throw;
  }
}

void TDataTable::DeleteFiles() {
  if (IsRemote())
    return;
  SetFileNames(false);
  // A journal of the table goes with it: a new table of the name must not
  // be rolled back to the old one's bytes.
  const std::string journal =
      Unguarded() ? std::string() : JournalNameFor(dataFile_->FileName, kJournalExtension);
  dataFile_->DropFile();
  if (indexFile_->FileExists())
    indexFile_->DropFile();
  if (blobFile_->FileExists())
    blobFile_->DropFile();
  if (!journal.empty() && JournalExists(journal))
    engine_.DeleteBaseFile(journal, false);
  SyncTableNames(directory_.GetPath());
}

// ---------------------------------------------------------------------------
// Moving files as one step

namespace {

// Moves From to To without ever replacing a file: a rename, or where the
// two names lie on different devices a copy that is flushed before the
// original goes. 0 or a negative engine code; on failure both names hold
// what they held before.
std::int32_t MoveFile(TDataEngine& engine, const std::string& from, const std::string& to, bool inMemory) {
  const std::int32_t renamed = engine.RenameBaseFile(from, inMemory, to);
  if (renamed != -static_cast<std::int32_t>(KESTRO_OSENOTSAM))
    return renamed;
  if (engine.FileExists(to, inMemory))
    return -static_cast<std::int32_t>(KESTRO_OSEACCES);
  TBaseFile* source = nullptr;
  bool readOnly = false;
  bool forcedReadOnly = false;
  const std::int32_t handle =
      engine.OpenBaseFile(from, {.InMemory = inMemory, .Exclusive = true}, readOnly, forcedReadOnly, source);
  if (handle < 0)
    return handle;
  std::int32_t result;
  try {
    result = CopyFileTo(engine, *source, handle, 0, nullptr, nullptr, 0, to, inMemory);
  } catch (...) {
    engine.CloseBaseFile(source, inMemory, handle);
    throw;
  }
  engine.CloseBaseFile(source, inMemory, handle);
  if (result < 0)
    return result;
  // The copy must be on the disk before the original goes.
  TBaseFile* copy = nullptr;
  const std::int32_t copyHandle =
      engine.OpenBaseFile(to, {.InMemory = inMemory, .Exclusive = true}, readOnly, forcedReadOnly, copy);
  if (copyHandle < 0) {
    engine.DeleteBaseFile(to, inMemory);
    return copyHandle;
  }
  const bool flushed = copy->FlushFile();
  if (!flushed)
    result = -static_cast<std::int32_t>(engine.RecordOSError());
  engine.CloseBaseFile(copy, inMemory, copyHandle);
  if (result == 0)
    result = engine.DeleteBaseFile(from, inMemory);
  if (result < 0)
    engine.DeleteBaseFile(to, inMemory);
  return result;
}

// A run of file moves that happens whole or not at all: Move raises at the
// first failure after putting back every move made so far.
class TFileMoves {
public:
  TFileMoves(TDataEngine& engine, bool inMemory) : engine_(engine), inMemory_(inMemory) {}
  TFileMoves(const TFileMoves&) = delete;
  TFileMoves& operator=(const TFileMoves&) = delete;

  void Move(const std::string& from, const std::string& to, const std::function<void(std::uint16_t)>& raise) {
    const std::int32_t result = MoveFile(engine_, from, to, inMemory_);
    if (result < 0) {
      Undo();
      raise(static_cast<std::uint16_t>(-result));
    }
    done_.emplace_back(from, to);
  }

  // Moves back what was moved, last first. A move that cannot be undone
  // leaves its file under the new name; the error in flight is reported.
  void Undo() noexcept {
    for (auto it = done_.rbegin(); it != done_.rend(); ++it)
      DropDuringUnwind([&] {
        if (MoveFile(engine_, it->second, it->first, inMemory_) < 0)
          whole_ = false;
      });
    done_.clear();
  }
  // Whether every undo so far put its file back.
  bool Whole() const { return whole_; }

private:
  TDataEngine& engine_;
  bool inMemory_;
  std::vector<std::pair<std::string, std::string>> done_;
  bool whole_ = true;
};

// Puts the file Name on the disk; false when it cannot be opened or flushed.
bool FlushNamedFile(TDataEngine& engine, const std::string& name) {
  TBaseFile* file = nullptr;
  bool readOnly = false;
  bool forcedReadOnly = false;
  const std::int32_t handle = engine.OpenBaseFile(name, {.Exclusive = true}, readOnly, forcedReadOnly, file);
  if (handle < 0)
    return false;
  const bool flushed = file->FlushFile();
  engine.CloseBaseFile(file, false, handle);
  return flushed;
}

std::string BareFileName(const std::string& name) {
  const std::size_t slash = name.find_last_of('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

std::string ExtensionOf(const std::string& name) {
  const std::string bare = BareFileName(name);
  const std::size_t dot = bare.find_last_of('.');
  return dot == std::string::npos ? std::string() : bare.substr(dot);
}

}  // namespace

void TDataTable::RenameFiles(TDirectoryContext& target, std::string_view newName, bool toBackup) {
  if (IsRemote())
    return;
  SetFileNames(false);
  // A hot journal is named after the table and names its files by kind:
  // it goes back in before the files take another name.
  RecoverAtOpen();
  if (Journaled() && JournalExists(journalName_))
    engine_.RaiseError(KESTRO_OSEACCES, JournalContext());
  const TEngineSettings& settings = engine_.Settings;
  const std::string title =
      ExtractFileTitle(newName, Temporary ? settings.TableDataTempExtension : settings.TableDataExtension);
  const std::string path = target.GetPath();
  struct TRename {
    TEngineFile* File;
    const std::string& Extension;
    const std::string& BackupExtension;
  };
  const TRename renames[] = {
      {dataFile_.get(), Temporary ? settings.TableDataTempExtension : settings.TableDataExtension,
       settings.TableDataBackupExtension},
      {indexFile_.get(), Temporary ? settings.TableIndexTempExtension : settings.TableIndexExtension,
       settings.TableIndexBackupExtension},
      {blobFile_.get(), Temporary ? settings.TableBlobTempExtension : settings.TableBlobExtension,
       settings.TableBlobBackupExtension},
  };
  // The files move together: a refused move puts back those moved before.
  TFileMoves moves(engine_, target.IsMemory());
  const auto raise = [this](std::uint16_t code) { Raise(code); };
  std::vector<std::pair<TEngineFile*, std::string>> moved;
  for (const TRename& rename : renames) {
    if (!rename.File->FileExists())
      continue;
    const std::string newFile = path + title + (toBackup ? rename.BackupExtension : rename.Extension);
    if (toBackup && engine_.FileExists(newFile, target.IsMemory())) {
      const std::int32_t result = engine_.DeleteBaseFile(newFile, target.IsMemory());
      if (result < 0) {
        moves.Undo();
        Raise(static_cast<std::uint16_t>(-result));
      }
    }
    moves.Move(rename.File->FileName, newFile, raise);
    moved.emplace_back(rename.File, newFile);
  }
  try {
    SyncTableNames(target.GetPath());
    if (target.GetPath() != directory_.GetPath())
      SyncTableNames(directory_.GetPath());
  } catch (...) {
    moves.Undo();
    throw;
  }
  for (auto& [file, name] : moved)
    file->FileName = std::move(name);
}

void TDataTable::ReplaceFiles(TDataTable& incoming, bool keepBackup, bool upgradeNames) {
  if (IsRemote())
    return;
  SetFileNames(false);
  incoming.SetFileNames(false);
  const TEngineSettings& settings = engine_.Settings;
  const bool inMemory = directory_.IsMemory();
  const std::string path = directory_.GetPath();
  struct TSwap {
    TEngineFile* Old;
    TEngineFile* New;
    const std::string& BackupExtension;
  };
  const TSwap swaps[] = {
      {dataFile_.get(), incoming.dataFile_.get(),
       upgradeNames ? settings.TableDataUpgradeExtension : settings.TableDataBackupExtension},
      {indexFile_.get(), incoming.indexFile_.get(),
       upgradeNames ? settings.TableIndexUpgradeExtension : settings.TableIndexBackupExtension},
      {blobFile_.get(), incoming.blobFile_.get(),
       upgradeNames ? settings.TableBlobUpgradeExtension : settings.TableBlobBackupExtension},
  };
  keepBackup = keepBackup || upgradeNames;
  const auto raise = [this](std::uint16_t code) { Raise(code); };

  // A swap on the disk goes through a swap journal, so that a power cut
  // part way leaves the name one table: settled by the next open, under
  // the table's range, which this swap holds until the journal is gone.
  const bool journaled = !Temporary && !inMemory;
  std::optional<TWriteBackLock> held;
  std::string swapName;
  if (journaled) {
    // What a hot journal would put back belongs to the old files only.
    RecoverAtOpen();
    if (JournalExists(journalName_))
      engine_.RaiseError(KESTRO_OSEACCES, JournalContext());
    TDataDirectoryLocks* locks = directory_.Locks();
    held.emplace(locks ? locks->GetTableLocks(name_) : nullptr);
    swapName = ResolveFileName(JournalNameFor(dataFile_->FileName, kSwapJournalExtension));
  }

  // Where the old files wait until the new ones are in: the backup names,
  // or names no file has yet.
  std::vector<std::string> aside;
  for (const TSwap& swap : swaps) {
    std::string name;
    if (swap.Old->FileExists()) {
      if (keepBackup) {
        name = path + name_ + swap.BackupExtension;
        if (engine_.FileExists(name, inMemory)) {
          const std::int32_t result = engine_.DeleteBaseFile(name, inMemory);
          if (result < 0)
            Raise(static_cast<std::uint16_t>(-result));
        }
      } else {
        name = engine_.MakeUniqueFileName(path, swap.BackupExtension, inMemory);
        if (name.empty())
          Raise(KESTRO_OSEACCES);
      }
    }
    aside.push_back(std::move(name));
  }

  TFileMoves moves(engine_, inMemory);
  std::vector<TSwapFile> files;
  bool swapWritten = false;
  try {
    if (journaled) {
      // The new files are on the disk before the journal that may move
      // them in, and lie in the table's folder: a swap journal names no
      // file elsewhere. One made in another folder comes over first.
      const bool elsewhere = incoming.directory_.GetPath() != path;
      for (std::size_t i = 0; i < std::size(swaps); ++i) {
        TSwapFile file;
        const std::string current = ResolveFileName(swaps[i].Old->FileName);
        file.Current = BareFileName(current);
        if (!aside[i].empty())
          file.Aside = BareFileName(aside[i]);
        if (swaps[i].New->FileExists()) {
          std::string name = ResolveFileName(swaps[i].New->FileName);
          if (!FlushNamedFile(engine_, name))
            Raise(static_cast<std::uint16_t>(engine_.RecordOSError()));
          if (elsewhere) {
            std::string here = engine_.MakeUniqueFileName(path, ExtensionOf(name), false);
            if (here.empty())
              Raise(KESTRO_OSEACCES);
            moves.Move(name, here, raise);
            name = std::move(here);
          }
          file.Incoming = BareFileName(name);
        }
        if (!file.Aside.empty() || !file.Incoming.empty())
          files.push_back(std::move(file));
      }
      WriteSwapJournal(engine_, swapName, files, keepBackup);
      swapWritten = true;
      for (const TSwapFile& file : files)
        if (!file.Aside.empty())
          moves.Move(path + file.Current, path + file.Aside, raise);
      for (const TSwapFile& file : files)
        if (!file.Incoming.empty())
          moves.Move(path + file.Incoming, path + file.Current, raise);
    } else {
      for (std::size_t i = 0; i < std::size(swaps); ++i)
        if (!aside[i].empty())
          moves.Move(swaps[i].Old->FileName, aside[i], raise);
      for (const TSwap& swap : swaps)
        if (swap.New->FileExists())
          moves.Move(swap.New->FileName, swap.Old->FileName, raise);
    }
    // The swap is durable before the old files go; a folder that cannot be
    // synced gets the old table back.
    SyncTableNames(path);
  } catch (...) {
    moves.Undo();
    // With a move that could not be undone the journal stays: the next
    // open finishes the swap.
    if (swapWritten && moves.Whole())
      DropDuringUnwind([&] { DropSwapJournal(engine_, swapName); });
    throw;
  }

  // The new table is in place and the swap has happened: an old file that
  // cannot be deleted stays under its unique name, which no table takes,
  // rather than reporting as failed a change the caller can no longer undo.
  if (journaled) {
    FinishSwap(engine_, swapName, files, keepBackup);
    return;
  }
  if (keepBackup)
    return;
  for (const std::string& name : aside)
    if (!name.empty())
      static_cast<void>(engine_.DeleteBaseFile(name, inMemory));
}

TTableFilesVerified TDataTable::VerifyFiles(const TVerifyLog& log, bool verifyOnly) {
  TTableFilesVerified result;
  result.Data = dataFile_->VerifyHeader(log, verifyOnly);
  result.Index = indexFile_->VerifyHeader(log, verifyOnly);
  if (HasBlobFields() && blobFile_->IsOpen())
    result.Blob = blobFile_->VerifyHeader(log, verifyOnly);
  return result;
}

void TDataTable::TruncateFiles() {
  for (TBufferedFile* file : OpenFileList())
    file->ResetHeader();
}

void TDataTable::EmptyFiles() {
  // Cut straight, a process killed between the files would leave a header
  // that claims blocks its file no longer holds.
  if (Journaled() && !ReadOnly && !IsRemote() && !inTransaction_ && !implicitEdit_) {
    WriteBuffers({.Trim = true, .EmptyFirst = true});
    return;
  }
  TruncateFiles();
  DiscardBuffers({.Trim = true});
}

void TDataTable::EmptyIndexFile() {
  if (!indexFile_->IsOpen())
    return;
  indexFile_->ResetHeader();
  indexFile_->FreeAllBuffers();
}

void TDataTable::BackupIndexFile(TDirectoryContext& target) {
  WriteBuffers();
  const std::string& extension = engine_.Settings.TableIndexBackupExtension;
  std::string name = target.GetPath() + name_;
  if (&target != &directory_) {
    // Every table of a name would otherwise share one copy there, and one
    // process could put back another's index file.
    static std::atomic<std::uint32_t> sequence{0};
    char tag[32];
    std::snprintf(tag, sizeof tag, "-%u-%u", GetOwnProcessId(), ++sequence);
    name += tag;
  }
  indexBackupName_ = name + extension;
  indexFile_->CopyToFile(indexBackupName_, 0, nullptr, nullptr, kBackupCompressionLevel);
}

void TDataTable::RestoreIndexFile(TDirectoryContext& target, bool noRestore, bool deleteBackup) {
  const std::string& extension = engine_.Settings.TableIndexBackupExtension;
  const std::string backup =
      &target != &directory_ && !indexBackupName_.empty() ? indexBackupName_ : target.GetPath() + name_ + extension;
  const bool inMemory = target.IsMemory();
  if (!noRestore) {
    indexFile_->CopyFromFile(backup, 0, nullptr, nullptr);
    indexFile_->FreeAllBuffers();
    indexFile_->ReadHeader();
    indexFile_->ReadIndexDefinitions();
  }
  if (deleteBackup) {
    const std::int32_t result = engine_.DeleteBaseFile(backup, inMemory);
    if (result < 0)
      Raise(static_cast<std::uint16_t>(-result));
    return;
  }
  if (&target == &directory_)
    return;
  // Move the copy home: a compressed copy of the copy, then delete it.
  TEngineFile source(engine_);
  source.FileName = backup;
  source.InMemory = inMemory;
  source.ReadOnly = true;
  source.Open();
  try {
    source.CopyToFile(directory_.GetPath() + name_ + extension, 0, nullptr, nullptr, kBackupCompressionLevel);
  } catch (...) {
    source.Close();
    throw;
  }
  source.Close();
  const std::int32_t result = engine_.DeleteBaseFile(backup, inMemory);
  if (result < 0)
    Raise(static_cast<std::uint16_t>(-result));
}

// ---------------------------------------------------------------------------
// Changes and buffers

bool TDataTable::CheckForChanges() {
  if (!filesOpen_ || IsRemote() || !dataFile_->IsOpen())
    return false;
  if (!dataFile_->HeaderChanged() && !journalPending_)
    return false;
  // Another writer came in between: the journal under the name may be its.
  ForgetKeptJournal();
  // A writer that died part-way moved the counter first: its journal goes
  // back in before anything of the table is read. Looking at a journal lets
  // go of a read lock, so another commit may land meanwhile: the data header
  // is read again, or it would describe an older table than the index.
  bool recovered = false;
  try {
    recovered = RecoverHotJournal();
  } catch (...) {
    // The change counter read above now passes for seen: the rest of the
    // view goes too, so that what is read next comes from the files.
    DropDuringUnwind([this] { DiscardBuffers({.RereadHeaders = true}); });
    throw;
  }
  if (recovered)
    dataFile_->ReadHeader();
  dataFile_->FreeAllBuffers();
  if (indexFile_->IsOpen()) {
    indexFile_->ReadHeader();
    indexFile_->FreeAllBuffers();
  }
  if (HasBlobFields() && blobFile_->IsOpen()) {
    blobFile_->ReadHeader();
    blobFile_->FreeAllBuffers();
  }
  return true;
}

bool TDataTable::CheckForChanges(TDataCursor*) { return ReadLockTable(); }

std::int32_t TDataTable::ReadAheadCount(TDataCursor* cursor, TTableFileKind file, TReadDirection direction) {
  // Index pages and BLOB chains size their own reads; records follow the
  // cursor's order.
  if (!cursor || file != tfData)
    return 1;
  // Only an estimate: a cursor whose position no longer stands (an index
  // being rebuilt under it) reads one record at a time.
  try {
    return CursorReadAhead(*cursor, direction);
  } catch (const std::exception&) {
    return 1;
  }
}

void TDataTable::UpcomingBlocks(TDataCursor* cursor, TTableFileKind file, TReadDirection direction,
                                std::int32_t limit, std::vector<std::int32_t>& numbers) {
  numbers.clear();
  if (!cursor || file != tfData)
    return;
  try {
    CursorUpcomingRecords(*cursor, direction, limit, numbers);
  } catch (const std::exception&) {
    numbers.clear();
  }
}

const TRecordsBitmap* TDataTable::ReadAheadWanted(TDataCursor* cursor, TTableFileKind file,
                                                  TReadDirection direction) {
  return cursor && file == tfData ? CursorReadAheadWanted(*cursor, direction) : nullptr;
}

void TDataTable::MarkHeadersChanged(const TTableFileSet& files) {
  if (files.Data && dataFile_->IsOpen())
    dataFile_->MarkHeaderChanged();
  if (files.Index && indexFile_->IsOpen())
    indexFile_->MarkHeaderChanged();
  if (files.Blob && blobFile_->IsOpen())
    blobFile_->MarkHeaderChanged();
}

void TDataTable::WriteBuffers(const TBufferWrite& how) {
  if (ReadOnly || IsRemote())
    return;
  if (inTransaction_ || implicitEdit_) {
    MarkHeadersChanged({.Data = how.ForceDataHeader, .Index = how.ForceIndexHeader, .Blob = how.ForceBlobHeader});
    return;
  }
  if (!Journaled()) {
    WriteBuffersNow(how);
    return;
  }
  TWriteBackLock lock(slot_);
  TDataTable* self = this;
  CommitTables(std::span<TDataTable* const>(&self, 1), how);
  lock.Release();
}

void TDataTable::WriteBuffersNow(const TBufferWrite& how) {
  const bool flushNow = how.Flush || ForceBufferFlush();
  if (how.EmptyFirst)
    TruncateFiles();
  // One file: its blocks in runs, its header when it moved or is forced,
  // its definitions when they changed. Returns whether the header went out.
  auto write = [&](TBufferedFile& file, bool force, auto&& writeDefinitions) {
    const bool blocks = file.WriteDirtyBuffers(false);
    const bool header = file.WriteHeader(force || blocks);
    const bool definitions = writeDefinitions();
    if ((blocks || header || definitions) && flushNow)
      file.FlushToDisk();
    if (how.Trim)
      file.TrimBuffers();
    return header;
  };
  bool dataHeader = false;
  bool otherHeader = false;
  if (dataFile_->IsOpen())
    dataHeader = write(*dataFile_, how.ForceDataHeader, [this] { return dataFile_->WriteFieldDefinitions(); });
  if (indexFile_->IsOpen())
    otherHeader = write(*indexFile_, how.ForceIndexHeader, [this] { return indexFile_->WriteIndexDefinitions(false); });
  if (HasBlobFields() && blobFile_->IsOpen())
    otherHeader = write(*blobFile_, how.ForceBlobHeader, [] { return false; }) || otherHeader;
  if (otherHeader && !dataHeader && dataFile_->IsOpen()) {
    // The data header's change counter is what other processes watch.
    dataFile_->WriteHeader(true);
    if (flushNow)
      dataFile_->FlushToDisk();
  }
}

// ---------------------------------------------------------------------------
// Journaled commits

TEngineErrorContext TDataTable::JournalContext() const {
  TEngineErrorContext context;
  context.DatabaseName = GetDatabaseName();
  context.TableName = journalName_;
  return context;
}

void TDataTable::SyncTableNames(const std::string& path) const {
  if (Unguarded() || IsRemote() || path.empty())
    return;
  if (!SyncFileDirectory(path)) {
    TEngineErrorContext context;
    context.DatabaseName = GetDatabaseName();
    context.TableName = path;
    engine_.RaiseError(KESTRO_WRITEERR, context);
  }
}

bool TDataTable::Unguarded() const { return Temporary || Scratch || directory_.IsMemory(); }

bool TDataTable::Journaled() const { return !Unguarded() && !journalName_.empty(); }

namespace {

std::string WithExtension(const std::string& fileName, std::string_view extension) {
  const std::size_t slash = fileName.find_last_of('/');
  const std::size_t dot = fileName.find_last_of('.');
  const bool hasDot = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (hasDot ? fileName.substr(0, dot) : fileName) + std::string(extension);
}

}  // namespace

std::string TDataTable::JournalNameFor(const std::string& dataFileName, std::string_view extension) {
  // Named after the data file as it is on disk, so that every process finds
  // the same journal whatever case it gave the table name in.
  return WithExtension(ResolveFileName(dataFileName), extension);
}

std::array<std::string, 3> TDataTable::JournalFileNames() const {
  return {dataFile_->FileName, indexFile_->FileName, HasBlobFields() ? blobFile_->FileName : std::string()};
}

std::array<TEngineFile*, 3> TDataTable::JournalFiles() const {
  return {dataFile_.get(), indexFile_.get(), HasBlobFields() ? blobFile_.get() : nullptr};
}

void TDataTable::RecoverSwapAtOpen(const std::string& dataOnDisk) {
  // A swap journal takes the data file's name as it was on disk, which the
  // data file keeps unless the swap moved it aside: only then is the
  // journal looked for ignoring case, which costs a scan of the folder.
  const std::string swap = dataOnDisk.empty()
                               ? ResolveFileName(JournalNameFor(dataFile_->FileName, kSwapJournalExtension))
                               : WithExtension(dataOnDisk, kSwapJournalExtension);
  if (!JournalExists(swap))
    return;
  TEngineErrorContext context;
  context.DatabaseName = GetDatabaseName();
  context.TableName = swap;
  // Part old and part new: never read so.
  if (ReadOnly)
    engine_.RaiseError(KESTRO_WRITEERR, context);
  // A swap under way holds the range until its journal is gone.
  TDataDirectoryLocks* locks = directory_.Locks();
  TWriteBackLock lock(locks ? locks->GetTableLocks(name_) : nullptr);
  RecoverSwap(engine_, swap);
  lock.Release();
}

void TDataTable::RecoverAtOpen() {
  DropKeptJournal();
  committedBefore_ = false;
  journalPending_ = false;
  journalName_.clear();
  if (Unguarded())
    return;
  const std::string dataOnDisk = FindFileNoCase(dataFile_->FileName);
  RecoverSwapAtOpen(dataOnDisk);
  // A swap finished just now leaves the data file under the name it had.
  journalName_ = dataOnDisk.empty() ? JournalNameFor(dataFile_->FileName, kJournalExtension)
                                    : WithExtension(dataOnDisk, kJournalExtension);
  if (!JournalExists(journalName_))
    return;
  // A hot journal that cannot be rolled back here (no write access to the
  // directory) means the table files are torn: they are never read so.
  if (ReadOnly) {
    if (JournalIsHot(engine_, journalName_, {dataFile_->FileName, indexFile_->FileName, blobFile_->FileName}))
      engine_.RaiseError(KESTRO_WRITEERR, JournalContext());
    return;
  }
  // The data file is claimed first: a process that has the table
  // exclusively (and so takes no slot locks) may be writing, and then the
  // claim fails as the open below would. A shared claim, also for an
  // exclusive open: the recovery opens the files once more.
  TEngineFile claim(engine_);
  claim.FileName = dataFile_->FileName;
  try {
    claim.Open();
  } catch (const EKESTROEngineError&) {
    return;
  }
  try {
    // The BLOB file's name is known before its header says whether the
    // table has BLOB fields: a journal only names files its commit wrote.
    const std::array<std::string, 3> names{dataFile_->FileName, indexFile_->FileName, blobFile_->FileName};
    TDataDirectoryLocks* locks = directory_.Locks();
    TWriteBackLock lock(locks ? locks->GetTableLocks(name_) : nullptr);
    RecoverJournal(engine_, journalName_, names);
    lock.Release();
  } catch (...) {
    claim.Close();
    throw;
  }
  claim.Close();
}

bool TDataTable::RecoverHotJournal() {
  if (!Journaled() || ReadOnly || (!journalPending_ && (journalKept_ || !JournalExists(journalName_))))
    return false;
  ForgetKeptJournal();
  const bool readLocked = slot_ && (slot_->LockState() & lsReadLocked) != 0;
  // Under the read lock no live writer is inside a commit: a journal that
  // is not hot (another writer's kept one) is left to its writer, and the
  // lock is kept.
  if (readLocked && !journalPending_ && !JournalMayBeHot(journalName_))
    return false;
  // Rolling back needs the whole table range: a read lock of this object
  // gives way for the time of it.
  if (readLocked)
    slot_->ReadUnlock();
  TJournalRecovery result = TJournalRecovery::None;
  try {
    TWriteBackLock lock(slot_);
    result = RecoverJournal(engine_, journalName_, JournalFileNames(), JournalFiles(), !journalPending_);
    journalPending_ = false;
    lock.Release();
  } catch (...) {
    if (readLocked)
      DropDuringUnwind([this] { slot_->ReadLock(); });
    throw;
  }
  if (readLocked)
    slot_->ReadLock();
  return result == TJournalRecovery::RolledBack || readLocked;
}

void TDataTable::CaptureWriteBack(const TBufferWrite& how, TTableWriteSet& set) {
  set.JournalName = journalName_;
  set.KeepJournal = Exclusive || committedBefore_;
  set.JournalKept = journalKept_;
  set.EndUnflushed = endUnflushed_;
  if (!keptJournal_)
    keptJournal_ = std::make_unique<TKeptJournalHandle>();
  set.Held = keptJournal_.get();
  TBufferedFile* files[3] = {dataFile_.get(), indexFile_.get(), blobFile_.get()};
  for (std::size_t k = 0; k < 3; ++k)
    if (files[k]->IsOpen() && (k < 2 || HasBlobFields())) {
      set.Files[k] = files[k];
      files[k]->SetWriteCapture(&set.Writes[k]);
    }
  auto endCapture = [&files] {
    for (TBufferedFile* file : files)
      file->SetWriteCapture(nullptr);
  };
  try {
    WriteBuffersNow(how);
  } catch (...) {
    endCapture();
    throw;
  }
  // The journal needs the sizes the write-back measured, unchanged since
  // under the table's write range.
  for (std::size_t k = 0; k < 3; ++k)
    if (set.Files[k])
      set.Sizes[k] = files[k]->MeasuredCaptureSize();
  endCapture();
}

void TDataTable::AfterFailedCommit(bool journalLeft) {
  ForgetKeptJournal();
  // The cache thinks its buffers written: drop them, and read the headers
  // of the files as they are again. A journal the failed commit could not
  // roll back itself is tried once more now, and before the next read or
  // write-back otherwise.
  if (journalLeft) {
    journalPending_ = true;
    DropDuringUnwind([this] {
      RecoverJournal(engine_, journalName_, JournalFileNames(), JournalFiles(), false);
      journalPending_ = false;
    });
  }
  DropDuringUnwind([this] { DiscardBuffers({.Trim = true, .RereadHeaders = !journalPending_}); });
}

void TDataTable::CommitTables(std::span<TDataTable* const> tables, const TBufferWrite& how) {
  std::vector<TDataTable*> journaled;
  std::vector<TTableWriteSet> sets;
  bool flush = how.Flush;
  TJournalCommit commit;
  for (TDataTable* table : tables) {
    if (table->ReadOnly || table->IsRemote())
      continue;
    if (!table->Journaled()) {
      table->WriteBuffersNow(how);
      continue;
    }
    // A journal left by a failed commit of this process goes back first.
    if (table->journalPending_ || (!table->journalKept_ && JournalExists(table->journalName_))) {
      RecoverJournal(table->engine_, table->journalName_, table->JournalFileNames(), table->JournalFiles(),
                     !table->journalPending_);
      table->journalPending_ = false;
    }
    journaled.push_back(table);
    flush = flush || table->ForceBufferFlush();
    commit.Path = table->directory_.GetPath();
    commit.Master = table->directory_.KeptMaster();
  }
  if (journaled.empty())
    return;
  sets.resize(journaled.size());
  TJournalFailure failure;
  try {
    for (std::size_t i = 0; i < journaled.size(); ++i)
      journaled[i]->CaptureWriteBack(how, sets[i]);
    commit.Flush = flush;
    CommitWriteSets(journaled.front()->engine_, sets, commit, failure);
  } catch (...) {
    for (TDataTable* table : journaled)
      table->AfterFailedCommit(failure.JournalsLeft);
    throw;
  }
  for (std::size_t i = 0; i < journaled.size(); ++i) {
    journaled[i]->endUnflushed_ = sets[i].EndUnflushed;
    if (sets[i].JournalKept)
      journaled[i]->journalKept_ = true;
    else
      journaled[i]->ForgetKeptJournal();
    journaled[i]->committedBefore_ = journaled[i]->committedBefore_ || !sets[i].Empty();
  }
  // The commit copied what the spills held.
  for (TDataTable* table : journaled)
    for (TBufferedFile* file : table->OpenFileList())
      file->DropSpill();
}

void TDataTable::DiscardBuffers(const TBufferDiscard& how) {
  if (IsRemote())
    return;
  for (TBufferedFile* file : OpenFileList()) {
    file->FreeAllBuffers();
    if (how.Trim)
      file->TrimBuffers();
    if (how.RereadHeaders)
      file->ReadHeader();
  }
  if (how.IndexExtra && indexFile_->IsOpen())
    indexFile_->ReadIndexDefinitions();
}

void TDataTable::FlushFilesToDisk() {
  if (ReadOnly || IsRemote() || ForceBufferFlush())
    return;
  for (TBufferedFile* file : OpenFileList())
    file->FlushToDisk();
}

void TDataTable::ReadHeaders() {
  dataFile_->ReadHeader();
  indexFile_->ReadHeader();
  if (HasBlobFields())
    blobFile_->ReadHeader();
}

void TDataTable::VerifyHeaders() {
  dataFile_->CheckHeader();
  if (!indexFileRecreated_)
    indexFile_->CheckHeader();
  if (HasBlobFields())
    blobFile_->CheckHeader();
}

TTableFileSizes TDataTable::TableFileSizes() {
  auto size = [](TBufferedFile& file) {
    return file.GetFirstBufferOffset() + std::int64_t(file.GetBufferSize()) * file.GetBufferCount();
  };
  TTableFileSizes sizes;
  sizes.Data = size(*dataFile_);
  sizes.Index = size(*indexFile_);
  if (HasBlobFields())
    sizes.Blob = size(*blobFile_);
  return sizes;
}

// ---------------------------------------------------------------------------
// Locks

bool TDataTable::ReadLockTable() {
  if (IsRemote() || !slot_ || tableLocked_ || tableLockKept_)
    return false;
  return slot_->ReadLock() && CheckForChanges();
}

void TDataTable::ReadUnlockTable() {
  // A read lock taken before the table lock is still given back.
  if (IsRemote() || !slot_)
    return;
  slot_->ReadUnlock();
}

bool TDataTable::WriteLockTable() {
  if (IsRemote() || !slot_)
    return false;
  const bool withTransByte = !inTransaction_ && !tableLockTransByte_;
  if (!slot_->WriteLock(withTransByte))
    return false;
  // The lock taken here must not outlive a failed change check.
  try {
    return CheckForChanges();
  } catch (...) {
    DropDuringUnwind([this, withTransByte] { slot_->WriteUnlock(withTransByte); });
    throw;
  }
}

void TDataTable::WriteUnlockTable() {
  if (IsRemote() || !slot_)
    return;
  slot_->WriteUnlock(!inTransaction_ && !tableLockTransByte_);
}

bool TDataTable::LockRecord(std::int32_t n) {
  if (tableLocked_ || tableLockKept_)
    return false;  // the table lock covers every record
  if (n <= 0 || lockedRecords_.IsSet(n))
    Raise(KESTRO_RECLOCKFAILED);
  bool changed = false;
  if (!keptRecordLocks_.IsSet(n) && !IsRemote()) {
    TSessionContext& session = Session();
    if (!session.StrictChangeDetection())
      changed = ReadLockTable();
    for (std::uint32_t failures = 0; !dataFile_->LockRecord(n);) {
      ReadUnlockTable();
      if (++failures > session.LockRetryCount())
        Raise(KESTRO_RECLOCKFAILED);
      LockRetryWait(session.LockWaitTime());
      changed = ReadLockTable() || changed;
    }
  }
  Cover(lockedRecords_, n);
  lockedRecords_.SetBit(n);
  keptRecordLocks_.ClearBit(n);
  return changed;
}

void TDataTable::UnlockRecord(std::int32_t n) {
  if (tableLocked_ || tableLockKept_)
    return;
  if (n <= 0 || (!lockedRecords_.IsSet(n) && !keptRecordLocks_.IsSet(n)))
    Raise(KESTRO_UNLOCKFAILED);
  if (inTransaction_) {
    lockedRecords_.ClearBit(n);
    Cover(keptRecordLocks_, n);
    keptRecordLocks_.SetBit(n);
    return;
  }
  if (!IsRemote() && !dataFile_->UnlockRecord(n))
    Raise(KESTRO_UNLOCKFAILED);
  lockedRecords_.ClearBit(n);
  keptRecordLocks_.ClearBit(n);
}

bool TDataTable::KeepRecordLocks(std::span<const std::int32_t> records) {
  if (!inTransaction_ || IsRemote())
    return false;
  if (tableLocked_ || tableLockKept_)
    return true;
  std::vector<std::int32_t> wanted;
  wanted.reserve(records.size());
  for (const std::int32_t n : records) {
    if (n <= 0)
      return false;
    if (!lockedRecords_.IsSet(n) && !keptRecordLocks_.IsSet(n))
      wanted.push_back(n);
  }
  std::sort(wanted.begin(), wanted.end());
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
  if (!wanted.empty() && !dataFile_->LockRecords(wanted))
    return false;
  for (const std::int32_t n : wanted) {
    Cover(keptRecordLocks_, n);
    keptRecordLocks_.SetBit(n);
  }
  return true;
}

void TDataTable::UnlockAllRecords(bool kept) {
  TRecordsBitmap& records = kept ? keptRecordLocks_ : lockedRecords_;
  // Outside a transaction every lock goes to the OS: all in one call, which
  // gives neighbouring records back together (a commit's kept records are
  // mostly runs), where one call per record made a system call each.
  if (!tableLocked_ && !tableLockKept_ && !inTransaction_ && !IsRemote()) {
    std::vector<std::int32_t> held;
    for (std::int64_t r = std::int64_t{records.RecordCount()} + 1; records.FindPrior(r);)
      held.push_back(static_cast<std::int32_t>(r));
    const std::int32_t failed = dataFile_->UnlockRecords(held);
    const std::size_t released = failed < 0 ? held.size() : static_cast<std::size_t>(failed);
    for (std::size_t i = 0; i < released; ++i) {
      lockedRecords_.ClearBit(held[i]);
      keptRecordLocks_.ClearBit(held[i]);
    }
    if (failed >= 0)
      Raise(KESTRO_UNLOCKFAILED);
  }
  // Inside a continuing transaction UnlockRecord keeps a kept record where it
  // is, so the walk moves on from each record rather than restarting. It
  // walks down the records, which is up the lock bytes: the OS finds each
  // lock first in its list, where a walk the other way costs a pass over
  // every lock still held, per lock.
  for (std::int64_t r = std::int64_t{records.RecordCount()} + 1; records.FindPrior(r);)
    UnlockRecord(static_cast<std::int32_t>(r));
  if (kept ? tableLockKept_ : tableLocked_)
    UnlockTable();
}

bool TDataTable::LockTable() {
  bool changed = false;
  TakeTableLock(false, changed);
  return changed;
}

bool TDataTable::TryLockTable(bool& changed) {
  changed = false;
  return !IsRemote() && TakeTableLock(true, changed);
}

// Once: a single try, answering false where LockTable raises.
bool TDataTable::TakeTableLock(bool once, bool& changed) {
  if (tableLocked_ || lockedRecords_.CountSet() > 0 || keptRecordLocks_.CountSet() > 0) {
    if (once)
      return false;
    Raise(KESTRO_LOCKED);
  }
  if (!tableLockKept_ && !IsRemote()) {
    TSessionContext& session = Session();
    const bool locksBefore = slot_ && (slot_->LockState() & (lsReadLocked | lsWriteLocked | lsTransLocked)) != 0;
    // One try: the transaction byte (unless a transaction of ours holds it),
    // then the table range; a try that gets only the first gives it back, so
    // that a writer waiting for its byte is never stuck behind the range.
    auto tryOnce = [this] {
      const bool needByte = slot_ && (slot_->LockState() & lsTransLocked) == 0;
      if (needByte && !slot_->TryTransLock())
        return false;
      if (dataFile_->LockTableRange()) {
        tableLockTransByte_ = needByte;
        return true;
      }
      if (needByte)
        slot_->TransUnlock();
      return false;
    };
    for (std::uint32_t failures = 0; !tryOnce();) {
      if (once)
        return false;
      if (++failures > session.LockRetryCount())
        Raise(KESTRO_LOCKED);
      LockRetryWait(session.LockWaitTime());
    }
    // A writer may have finished just before the byte was ours.
    if (slot_ && (tableLockTransByte_ || !locksBefore)) {
      try {
        changed = CheckForChanges();
      } catch (...) {
        DropDuringUnwind([this] { ReleaseTableLock(); });
        throw;
      }
    }
  }
  tableLocked_ = true;
  tableLockKept_ = false;
  return true;
}

void TDataTable::ReleaseTableLock() {
  if (!dataFile_->UnlockTableRange())
    Raise(KESTRO_UNLOCKFAILED);
  if (tableLockTransByte_) {
    tableLockTransByte_ = false;
    if (slot_)
      slot_->TransUnlock();
  }
}

void TDataTable::UnlockTable() {
  if (!tableLocked_ && !tableLockKept_)
    Raise(KESTRO_UNLOCKFAILED);
  if (inTransaction_) {
    tableLockKept_ = true;
    tableLocked_ = false;
    return;
  }
  if (!IsRemote())
    ReleaseTableLock();
  tableLocked_ = false;
  tableLockKept_ = false;
}

bool TDataTable::LockSemaphore(std::int32_t n) {
  if (n < 1 || n > static_cast<std::int32_t>(TLockLayout::kSemaphoreCount) || IsRemote() || heldSemaphores_.IsSet(n))
    return false;
  TSessionContext& session = Session();
  for (std::uint32_t failures = 0; !dataFile_->LockSemaphore(n);) {
    if (++failures > session.LockRetryCount())
      return false;
    LockRetryWait(session.LockWaitTime());
  }
  heldSemaphores_.SetBit(n);
  return true;
}

bool TDataTable::UnlockSemaphore(std::int32_t n) {
  // Sessions of one process share the OS file: without this check one
  // session could release a semaphore another one holds.
  if (n < 1 || n > static_cast<std::int32_t>(TLockLayout::kSemaphoreCount) || IsRemote() || !heldSemaphores_.IsSet(n))
    return false;
  if (!dataFile_->UnlockSemaphore(n))
    return false;
  heldSemaphores_.ClearBit(n);
  return true;
}

void TDataTable::UnlockAllSemaphores() {
  for (std::int64_t n = 0; heldSemaphores_.FindNext(n);)
    UnlockSemaphore(static_cast<std::int32_t>(n));
}

// ---------------------------------------------------------------------------
// Transactions

void TDataTable::StartTableTransaction() {
  if (ReadOnly || inTransaction_)
    return;
  if (!IsRemote()) {
    // An exclusive table starts from what its files hold.
    if (Exclusive)
      WriteBuffers();
    if (directory_.RestrictedTransaction()) {
      if (slot_ && slot_->TransLock())
        CheckForChanges();
    } else {
      // The directory holds every transaction byte already.
      if (slot_)
        slot_->MarkTransLocked(true);
      CheckForChanges();
    }
  }
  inTransaction_ = true;
}

void TDataTable::BeginImplicitEdit() {
  if (ReadOnly || inTransaction_ || implicitEdit_ || IsRemote())
    return;
  // An exclusive table starts from what its files hold, so that a discard
  // drops this edit only.
  if (Exclusive)
    WriteBuffers();
  implicitEdit_ = true;
}

void TDataTable::EndImplicitEdit(bool commit) {
  if (!implicitEdit_)
    return;
  implicitEdit_ = false;
  if (commit) {
    // Whole or not at all: a failed write-back leaves the files as they
    // were and drops the cache, so that memory and disk agree again.
    WriteBuffers({.Trim = true});
    return;
  }
  DiscardBuffers({.Trim = true, .RereadHeaders = true});
}

void TDataTable::RollbackTableTransaction() {
  if (ReadOnly || !inTransaction_)
    return;
  inTransaction_ = false;
  if (!IsRemote())
    DiscardBuffers({.Trim = true, .RereadHeaders = true});
  UnlockAllRecords(true);
  // A table lock still held keeps the byte it holds with the transaction.
  if (!IsRemote() && directory_.RestrictedTransaction() && slot_ && !tableLockTransByte_)
    slot_->TransUnlock();
}

void TDataTable::CommitTableTransaction(bool flush, bool endTransaction) {
  if (ReadOnly || !inTransaction_)
    return;
  const bool local = !IsRemote();
  TDataTableLocks* slot = local && directory_.RestrictedTransaction() ? slot_ : nullptr;
  if (slot)
    slot->WriteLock(false);
  try {
    TDataTable* self = this;
    CommitTransactionWrites(std::span<TDataTable* const>(&self, 1), flush, endTransaction);
  } catch (...) {
    if (slot)
      DropDuringUnwind([slot] { slot->WriteUnlock(false); });
    throw;
  }
  if (slot)
    slot->WriteUnlock(false);
  FinishTableCommit(endTransaction);
}

void TDataTable::CommitTransactionWrites(std::span<TDataTable* const> tables, bool flush, bool endTransaction) {
  std::vector<TDataTable*> taking;
  for (TDataTable* table : tables)
    if (!table->ReadOnly && table->inTransaction_) {
      table->inTransaction_ = false;
      taking.push_back(table);
    }
  try {
    CommitTables(taking, {.Trim = endTransaction, .Flush = flush});
  } catch (...) {
    // The transaction is still running (its buffers dropped): the caller
    // rolls it back.
    for (TDataTable* table : taking)
      table->inTransaction_ = true;
    throw;
  }
  for (TDataTable* table : taking)
    table->inTransaction_ = !endTransaction;
}

void TDataTable::FinishTableCommit(bool endTransaction) {
  if (ReadOnly)
    return;
  // A table lock still held keeps the transaction byte: it goes with the lock.
  if (endTransaction && !IsRemote() && directory_.RestrictedTransaction() && slot_ && !tableLockTransByte_)
    slot_->TransUnlock();
  UnlockAllRecords(true);
}

// ---------------------------------------------------------------------------
// Password

void TDataTable::VerifyPassword(const std::uint8_t* checkValue) {
  TSessionContext& session = Session();
  for (;;) {
    if (TDataPassword* found = session.FindPasswordByDigest(checkValue)) {
      password_.Assign(*found);
      return;
    }
    if (!session.AskPassword())
      Raise(KESTRO_NOTSUFFTABLERIGHTS);
  }
}

TMD5Digest TDataTable::SetCreatePassword(std::string_view password) {
  TSessionContext& session = Session();
  for (;;) {
    if (TDataPassword* found = session.FindPassword(password)) {
      password_.Assign(*found);
      return password_.CheckValue(engine_);
    }
    if (!session.AskPassword())
      Raise(KESTRO_NOTSUFFTABLERIGHTS);
  }
}

void TDataTable::EncryptTableBuffer(void* buffer, std::size_t length) { password_.Encrypt(engine_, buffer, length); }

void TDataTable::DecryptTableBuffer(void* buffer, std::size_t length) { password_.Decrypt(engine_, buffer, length); }

}  // namespace kestro

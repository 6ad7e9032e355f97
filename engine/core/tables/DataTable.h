// TDataTable: the one shared object per table and per open directory. It owns
// the table's data, index and BLOB files, opens, creates, empties, renames and
// deletes them, notices changes made by other processes through the data
// header's change counter, holds the table's record, table and semaphore
// locks (with the locks kept until a transaction ends) and its slot in the
// lock file, carries the table's part in a transaction, and holds the table
// password. Every cursor of the directory on this table shares it. Its
// write-backs reach the files whole or not at all, through the rollback
// journal of WriteJournal.h, and a journal a dead writer left is rolled back
// before the table is read.
//
// Threads: a table object belongs to one directory of one session, whose
// thread uses it. Other sessions and processes are met only through the
// byte-range locks of LockFile.h and the change counters of the files.
#pragma once

#include <cstdint>
#include <array>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/files/BlobFile.h"
#include "engine/core/files/BufferOptions.h"
#include "engine/core/files/DataFile.h"
#include "engine/core/files/IndexFile.h"
#include "engine/core/files/VerifyReport.h"
#include "engine/core/tables/DataPassword.h"
#include "engine/library/system/RecordsBitmap.h"

namespace kestro {

class TDataEngine;
class TDataTableLocks;
class TDirectoryContext;
class TRemoteHandler;
class TSessionContext;
struct TTableWriteSet;
class TKeptJournalHandle;

// What a new table is made of (CreateFiles).
struct TTableCreation {
  // Description, user versions, last auto-inc, locale, page and block sizes.
  // Encrypted asks for encryption with Password; the check value is made
  // here.
  TDataTableProperties Properties;
  std::string Password;
  // Fields in order; every value size and offset set.
  std::vector<TFieldDefinition> Fields;
  // The primary index first (none: the default primary index on RecordID),
  // then up to 30 secondary ones.
  std::vector<TIndexDefinition> Indexes;
  // Made for a statement's private result (TDataTable::Scratch).
  bool Scratch = false;
  // The full-text index's fields (none: no words are indexed). It always
  // goes into slot 31 as "Sys Text" with its fixed key length, compression
  // and text flag.
  TIndexDefinition TextIndex{};
};

// From server version 4.16 the table state of a remote open carries the
// table password.
inline constexpr std::int64_t kRemotePasswordVersion = 41600;

// Each file's size in bytes: header and definitions plus its blocks.
struct TTableFileSizes {
  std::int64_t Data = 0;
  std::int64_t Index = 0;
  std::int64_t Blob = 0;  // 0 without BLOB fields
};

class TDataTable final : public TTableContext {
public:
  // A closed table object named Name (no path, no extension; at most 255
  // bytes) of Directory. The directory outlives it.
  TDataTable(TDataEngine& engine, TDirectoryContext& directory, std::string_view name);
  // Closes the files (temporary changes discarded), releasing every lock.
  // Never raises.
  ~TDataTable() override;
  TDataTable(const TDataTable&) = delete;
  TDataTable& operator=(const TDataTable&) = delete;

  // --- Identity and state ------------------------------------------------

  const std::string& GetName() const { return name_; }
  void SetName(std::string_view name);
  // The name as the opener gave it; error texts use it when not empty.
  std::string DisplayName;
  // DisplayName, or the name when it is empty.
  std::string GetDisplayName() const;

  // Set by the directory before the first open.
  bool Exclusive = false;
  bool Temporary = false;
  // A statement's private result: its files go with the statement, so no
  // journal and no directory sync guards them, temporary or not yet.
  bool Scratch = false;
  // Nothing a power cut or a crash leaves of the files has to be whole.
  bool Unguarded() const;
  // Opened read-only; also set by the open when a file is read-only.
  bool ReadOnly = false;

  bool FilesOpen() const { return filesOpen_; }
  // A file carries the read-only attribute: no slot, no locks, read-only.
  bool NoLocking() const { return noLocking_; }
  bool IndexFileRecreated() const { return indexFileRecreated_; }
  // Inside a transaction or an implicit edit: the files hold changes back.
  bool InTransaction() const override { return inTransaction_ || implicitEdit_; }
  bool InImplicitEdit() const { return implicitEdit_; }
  std::int16_t TableOpenCount() const { return openCount_; }
  std::int16_t CursorCount() const { return cursorCount_; }
  void IncOpenCount() { ++openCount_; }
  void DecOpenCount() {
    if (openCount_ > 0)
      --openCount_;
  }
  void IncCursorCount() { ++cursorCount_; }
  void DecCursorCount() {
    if (cursorCount_ > 0)
      --cursorCount_;
  }
  // The lock-file slot; null while closed, and for exclusive and no-locking
  // tables. Owned by the directory's lock file.
  TDataTableLocks* Slot() const { return slot_; }
  bool HasBlobFields() const { return dataFile_->GetBlobFieldCount() > 0; }

  TDataFile& DataFile() { return *dataFile_; }
  TIndexFile& IndexFile() { return *indexFile_; }
  TBlobFile& BlobFile() { return *blobFile_; }
  TDirectoryContext& Directory() const { return directory_; }
  TDataEngine& Engine() const { return engine_; }

  // --- Life of the files ---------------------------------------------------

  // Counts an open (unless NoCount) and opens the files when they are not
  // open: data file, index file (a missing one is recreated empty and
  // IndexFileRecreated set; one that fails to open for any other reason
  // raises, so its indexes are never silently lost), BLOB file with BLOB
  // fields; then takes the table's slot unless exclusive or no-locking and
  // re-reads the headers under the slot's read lock, checking them with
  // Verify. Any failure closes what was opened and passes on.
  void OpenFiles(bool noCount, bool verify);
  // Uncounts the open (unless NoCount) and closes the files unless the table
  // is in a transaction, still opened, or kept open by the directory. An
  // exclusive writable table writes its buffers first (a temporary one with
  // DiscardTemporary drops them). Releases every lock of the table.
  void CloseFiles(bool discardTemporary, bool noCount);
  // Creates the three files of a new table (BLOB file only with BLOB
  // fields) and leaves them open and counted. Raises 10498 (KESTRO_NOTSUFFTABLERIGHTS) when an
  // encrypted table's password is not given, the definition errors of the
  // files, and the OS errors; on failure every file made is closed and
  // deleted.
  void CreateFiles(const TTableCreation& creation);
  // Deletes the table's files (the index and BLOB files when they exist).
  // The files must be closed. Raises the OS error of the data file.
  void DeleteFiles();
  // Renames every file of the table that exists into Target's directory as
  // NewName, with the backup extensions when ToBackup (an existing backup
  // of that name is deleted first). The files must be closed.
  // The moves happen together: when one is refused the files moved before
  // go back, and the OS error passes on. A move between devices copies,
  // flushes and deletes; no move ever replaces an existing file.
  void RenameFiles(TDirectoryContext& target, std::string_view newName, bool toBackup);
  // Puts the files of Incoming (a closed table of the same kind of
  // directory) in place of this table's files, in one step: the old files
  // move aside (to the backup names with KeepBackup, replacing an older
  // backup), the new ones in, and without KeepBackup the old ones are
  // deleted last. When a move fails the moves made are undone, so the name
  // holds either the old table or the new one; the error passes on. Once
  // the new table is in place nothing raises: an old file that cannot be
  // deleted stays under the unique name it was moved to.
  // UpgradeNames keeps the old files under the upgrade extensions instead.
  // On the disk the new files are flushed and a swap journal lists the
  // moves before the first one (a new table from another folder moves into
  // this one first), so that after a power cut the next open finishes the
  // swap; a hot journal of the old files is rolled back first, and one that
  // stays refuses with 11013 (KESTRO_OSEACCES).
  void ReplaceFiles(TDataTable& incoming, bool keepBackup, bool upgradeNames = false);
  // Cuts every open file back to its header and drops the buffers.
  void EmptyFiles();
  void EmptyIndexFile();
  // Writes the buffers, then a compressed copy of the index file as
  // Target's path + name + the index backup extension. In a directory other
  // than the table's own (a work folder other processes use too) the name
  // also carries the process id and a counter.
  void BackupIndexFile(TDirectoryContext& target);
  // Unless NoRestore, restores the index file from the copy in Target; then
  // deletes the copy with DeleteBackup, or moves it into the table's own
  // directory when Target is another one.
  void RestoreIndexFile(TDirectoryContext& target, bool noRestore, bool deleteBackup);

  // A remote open: reads the table state from the current reply of Remote:
  // the read-only and no-locking flags (no-locking makes the table
  // read-only), then the data header, from server version 4.16 the table
  // password, one definition per field, the index header, the definitions of
  // slots 0 to the secondary count and of slot 31, and the BLOB header, each
  // one parameter. Raises 15002 (KESTRO_UNCOMPRESS) for a parameter of the
  // wrong size, a reply that ends early, more than 30 secondary indexes or
  // definitions that reach past a record or a key; the table keeps its
  // earlier state then.
  void ReadRemoteState(TRemoteHandler& remote, std::int64_t serverVersion);

  // --- Changes and buffers --------------------------------------------------

  // Re-reads the data header; when its change counter moved (another
  // process or session wrote the table) drops every buffer of the three
  // files, re-reads the index and BLOB headers and returns true.
  bool CheckForChanges();
  // Writes the dirty buffers, the headers that changed or are forced and
  // the changed definitions of every open file, flushing with Flush or the
  // session's ForceBufferFlush. When only the index or BLOB header moved,
  // the data header is written too: its change counter is the signal other
  // processes watch. Inside a transaction only marks the headers changed.
  void WriteBuffers(const TBufferWrite& how = {});
  void MarkHeadersChanged(const TTableFileSet& files);
  // Drops every buffer of the open files; Trim shrinks the caches again,
  // RereadHeaders reads the headers back from disk, IndexExtra also the
  // index definitions.
  void DiscardBuffers(const TBufferDiscard& how = {});
  void FlushFilesToDisk();
  void ReadHeaders();
  // Checks the loaded headers (the index header only when the index file
  // was not just recreated); raises 8961 (KESTRO_HEADERCORRUPT) at the first fault.
  void VerifyHeaders();
  // Lets the open data, index and (with BLOB fields) BLOB file check their
  // headers and definitions, each finding going to Log; unless VerifyOnly
  // they mend what they can in memory, to be written with the buffers.
  // Raises only for I/O.
  TTableFilesVerified VerifyFiles(const TVerifyLog& log, bool verifyOnly);
  void TruncateFiles();
  TTableFileSizes TableFileSizes();

  // --- Locks -----------------------------------------------------------------

  // The slot's read lock (when there is a slot and no table lock); true
  // when it was taken now and the table changed since it was last looked at.
  bool ReadLockTable();
  void ReadUnlockTable();
  // The slot's write lock, with the transaction byte outside a transaction
  // (the table lock holds that byte already); true when the byte was taken
  // now and the table changed. A table-lock holder takes the write lock too,
  // so that no reader sees its writes half done. When the change check
  // fails the lock taken is given back before the error passes on.
  bool WriteLockTable();
  void WriteUnlockTable();
  // Locks record N (from 1) against every other table object of any session
  // or process, retrying the session's LockRetryCount times LockWaitTime ms
  // apart. True when the table changed meanwhile (the caller resynchronises);
  // false, taking nothing, while the table lock is held. Raises 10258
  // (KESTRO_RECLOCKFAILED) for record 0, a record this object holds, or
  // when the retries run out. The table read lock it takes stays held
  // until the caller's ReadUnlockTable.
  bool LockRecord(std::int32_t n);
  // Releases record N; inside a transaction it stays held (kept) until the
  // transaction ends. Raises 10242 (KESTRO_UNLOCKFAILED) for a record not
  // locked or an OS failure.
  void UnlockRecord(std::int32_t n);
  // Inside a transaction, locks the records for the rest of it, as a
  // LockRecord and UnlockRecord of each would, with one call to the OS for
  // all of them (neighbours in one lock each run). Records held already, and
  // all of them under the table lock, are left as they are. True when all
  // are held; false, taking none, when the OS refused one (another holder
  // has it) or a number is not a record's: their edits then lock each one
  // with the retry rule. False outside a transaction and in a remote session.
  bool KeepRecordLocks(std::span<const std::int32_t> records);
  // Kept false: every record lock and the table lock; true: the kept ones.
  void UnlockAllRecords(bool kept);
  // The table lock: excludes every record lock of every other holder and,
  // through the slot's transaction byte held with it, every other writer
  // (writers outside a transaction take that byte with their write lock,
  // transactions hold it) for as long as it is held. Each of the session's
  // LockRetryCount + 1 tries takes both or neither. Raises 10241
  // (KESTRO_LOCKED) while this object holds a record or table lock, or when
  // the retries run out. True when the table changed.
  bool LockTable();
  // The table lock only when it is free at once: false, taking nothing, where
  // LockTable would raise or wait, and in a remote session. Changed tells
  // what LockTable's result tells.
  bool TryLockTable(bool& changed);
  // Raises 10242 (KESTRO_UNLOCKFAILED) when no table lock is held or the OS refuses; inside a
  // transaction the lock stays (kept) until it ends.
  void UnlockTable();
  // Application semaphores 1 to 1024 of the table; false outside that range,
  // when held already, or when the retries run out.
  bool LockSemaphore(std::int32_t n);
  bool UnlockSemaphore(std::int32_t n);
  void UnlockAllSemaphores();
  bool IsRecordLocked(std::int32_t n) const { return lockedRecords_.IsSet(n); }
  bool IsRecordLockKept(std::int32_t n) const { return keptRecordLocks_.IsSet(n); }
  bool IsSemaphoreLocked(std::int32_t n) const { return heldSemaphores_.IsSet(n); }
  bool TableLocked() const { return tableLocked_; }
  bool TableLockKept() const { return tableLockKept_; }

  // --- Implicit edits (called by the cursor's edit frame) ---------------------

  // One cursor edit outside a transaction, run under the edit's write lock
  // or the table lock: until EndImplicitEdit the files write nothing back
  // (WriteBuffers only marks headers), and no transaction lock byte is taken,
  // marked or released. Nothing for read-only or remote tables, inside a
  // transaction, or when an implicit edit runs already.
  void BeginImplicitEdit();
  // Commit writes the held changes (a failed write puts back what it wrote,
  // drops the buffers and re-reads the headers before the error passes
  // on); otherwise the
  // changes are dropped with the buffers and the headers re-read, leaving
  // the files as they were. Nothing when no implicit edit runs.
  void EndImplicitEdit(bool commit);

  // --- Transaction part (called by the directory) -----------------------------

  void StartTableTransaction();
  // Drops every change of the transaction with the buffers and re-reads the
  // headers, then releases the kept locks.
  void RollbackTableTransaction();
  // Writes the transaction's changes under the table's write lock, whole or
  // not at all (CommitTables). Without EndTransaction the transaction and
  // its locks go on. On failure the files hold what they held before, the
  // buffers are dropped and the table stays in the transaction for the
  // caller to roll back.
  void CommitTableTransaction(bool flush, bool endTransaction);
  // The write part of CommitTableTransaction for several tables of one
  // directory at once, all of them or none: the caller holds their write
  // locks. Tables not in a transaction are skipped.
  static void CommitTransactionWrites(std::span<TDataTable* const> tables, bool flush, bool endTransaction);
  // The rest of an ending or continuing commit once its writes are made:
  // the restricted transaction's byte (when ending) and the kept locks.
  void FinishTableCommit(bool endTransaction);

  // --- Journaled write-backs ----------------------------------------------------

  // Writes back the tables' buffers as WriteBuffers(How) does, all of them
  // or none, through one journal (WriteJournal.h). The caller holds each
  // table's write lock or has it exclusively. In-memory and temporary
  // tables write directly. On failure every journaled table's files hold
  // what they held before, its buffers are dropped and its headers re-read,
  // and the error passes on.
  static void CommitTables(std::span<TDataTable* const> tables, const TBufferWrite& how);
  // Rolls back a hot journal of the table, taking the table's whole range
  // for it (a read lock of this object gives way meanwhile); true when it
  // put old bytes back or gave way a read lock, either of which may have
  // changed the files since their headers were read. Raises when the files
  // cannot be put back.
  bool RecoverHotJournal();
  // The journal's full name; empty while closed and for in-memory and
  // temporary tables, which keep none.
  const std::string& JournalName() const { return journalName_; }

  // --- Password ---------------------------------------------------------------

  // Makes the session password that fits CheckValue the table's, asking the
  // session's password hook while none fits; raises 10498 (KESTRO_NOTSUFFTABLERIGHTS) when it declines.
  void VerifyPassword(const std::uint8_t* checkValue) override;
  // For a new encrypted table: the session password equal to Password
  // becomes the table's (asking the hook while there is none; 10498 (KESTRO_NOTSUFFTABLERIGHTS) when it
  // declines); returns the check value the data header stores.
  TMD5Digest SetCreatePassword(std::string_view password);
  const TDataPassword& Password() const { return password_; }
  std::string GetTablePassword() const { return password_.Text(); }
  void EncryptTableBuffer(void* buffer, std::size_t length) override;
  void DecryptTableBuffer(void* buffer, std::size_t length) override;
  // The session's folder; none for the in-memory database, whose blocks
  // live in memory anyway.
  std::string SpillDirectory() const override;

  // --- What the files ask (TTableContext) --------------------------------------

  std::string GetTableName() const override { return GetDisplayName(); }
  std::string GetDatabaseName() const override;
  bool FilesWritten() const override { return filesWritten_; }
  void SetFilesWritten() override { filesWritten_ = true; }
  bool StrictChangeDetection() const override;
  bool ForceBufferFlush() const override;
  // A cache miss: takes the table read lock, which checks for changes when
  // it is taken now (exclusive and no-locking tables have no slot and skip
  // it). The cursor operation releases the lock when it ends.
  bool CheckForChanges(TDataCursor* cursor) override;
  // Records of the data file: the reading cursor's estimate
  // (TDataCursor::CountReadAhead); 1 for the other files or without cursor.
  std::int32_t ReadAheadCount(TDataCursor* cursor, TTableFileKind file, TReadDirection direction) override;
  // The cursor's upcoming records (TDataCursor::ListUpcomingRecords); none
  // for the other files or without cursor.
  void UpcomingBlocks(TDataCursor* cursor, TTableFileKind file, TReadDirection direction, std::int32_t limit,
                      std::vector<std::int32_t>& numbers) override;
  // The records the cursor will ask for among a run's
  // (TDataCursor::ReadAheadWanted); null for the other files or without cursor.
  const TRecordsBitmap* ReadAheadWanted(TDataCursor* cursor, TTableFileKind file, TReadDirection direction) override;

private:
  TSessionContext& Session() const;
  bool IsRemote() const;
  [[noreturn]] void Raise(std::uint16_t code) const;
  // Gives the three files their names and open flags.
  void SetFileNames(bool temporaryAttribute);
  std::string FileNameFor(const std::string& path, std::string_view name, const std::string& extension) const;
  void RecreateIndexFile();
  // 15002 (KESTRO_UNCOMPRESS) unless every field lies inside a record of
  // RecordSize and every index's keys fit the key length it gives.
  void CheckRemoteDefinitions(std::int32_t recordSize, const std::vector<TFieldDefinition>& fields,
                              const std::vector<TIndexDefinition>& indexes, const TIndexDefinition& textIndex) const;
  void CloseAllFiles();
  // Deletes the journal file a commit kept, if any.
  void DropKeptJournal();
  // The journal there is no longer known to be this object's kept one.
  void ForgetKeptJournal();
  void DropTemporaryJournal();
  // Gives back every lock. Quietly drops what fails, for a destructor or a
  // failed open whose own error passes on; otherwise the first failure raises.
  void ReleaseLocks(bool quietly);
  // Gives back the table range and the transaction byte the table lock took.
  // Raises 10242 (KESTRO_UNLOCKFAILED) when the OS refuses the range.
  void ReleaseTableLock();
  // LockTable's steps; with Once a single try that answers false where
  // LockTable raises or waits. True when the lock was taken.
  bool TakeTableLock(bool once, bool& changed);
  // The buffered files that are open, in the order data, index, BLOB.
  std::vector<TBufferedFile*> OpenFileList();
  // WriteBuffers outside a transaction, without journal.
  void WriteBuffersNow(const TBufferWrite& how);
  bool Journaled() const override;
  // The journal named after the data file as it is on disk, with Extension.
  static std::string JournalNameFor(const std::string& dataFileName, std::string_view extension);
  std::array<std::string, 3> JournalFileNames() const;
  // The files a recovery writes through while the table has them open.
  std::array<TEngineFile*, 3> JournalFiles() const;
  // Names the journal and rolls back a hot one before any file is read,
  // after settling a swap of the table's files that a power cut or a
  // dead process left part done.
  void RecoverAtOpen();
  // DataOnDisk: the data file's name as found on disk, empty when missing.
  void RecoverSwapAtOpen(const std::string& dataOnDisk);
  // The error context that names the table's journal.
  TEngineErrorContext JournalContext() const;
  // Makes the names in the table's folder Path durable (files made, moved or
  // deleted); nothing for temporary, in-memory and remote tables. Raises
  // 9218 (KESTRO_WRITEERR) naming the folder.
  void SyncTableNames(const std::string& path) const;
  void CaptureWriteBack(const TBufferWrite& how, TTableWriteSet& set);
  void AfterFailedCommit(bool journalLeft);

  TDataEngine& engine_;
  TDirectoryContext& directory_;
  std::string name_;
  std::int16_t openCount_ = 0;
  std::int16_t cursorCount_ = 0;
  bool filesOpen_ = false;
  bool noLocking_ = false;
  TDataTableLocks* slot_ = nullptr;
  TRecordsBitmap lockedRecords_;
  TRecordsBitmap keptRecordLocks_;
  TRecordsBitmap heldSemaphores_;
  bool tableLocked_ = false;
  bool tableLockKept_ = false;
  // The table lock took the slot's transaction byte and gives it back.
  bool tableLockTransByte_ = false;
  std::unique_ptr<TDataFile> dataFile_;
  std::unique_ptr<TIndexFile> indexFile_;
  // Where BackupIndexFile put the copy last.
  std::string indexBackupName_;
  std::unique_ptr<TBlobFile> blobFile_;
  bool indexFileRecreated_ = false;
  bool inTransaction_ = false;
  bool implicitEdit_ = false;
  bool filesWritten_ = false;
  std::string journalName_;
  // A failed commit left its journal: it goes back before the next read.
  bool journalPending_ = false;
  // This object's last commit did not flush the end of its journal
  // (TTableWriteSet::EndUnflushed).
  bool endUnflushed_ = false;
  // This object's last commit left the journal file there, proving
  // nothing (TTableWriteSet::KeepJournal), and no other writer has moved
  // the table's change counter since: the journal there is still that one.
  bool journalKept_ = false;
  // The kept journal held open for the next commit (WriteJournal.h).
  std::unique_ptr<TKeptJournalHandle> keptJournal_;
  // This object has committed the table since it opened it. A shared
  // table keeps its journal file only from its second commit on: one
  // committed once and then held open (a record stamped at start-up) leaves
  // no file beside it all that time, for a copy or a comparison of the
  // folder to meet.
  bool committedBefore_ = false;
  TDataPassword password_;
};

}  // namespace kestro

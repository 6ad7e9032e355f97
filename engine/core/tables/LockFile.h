// The lock file of a database directory and the byte-range locks through which
// processes (and sessions of one process) that share the directory exclude
// each other. TDataDirectoryLocks owns the lock file and its slot list;
// TDataTableLocks is one table's slot with its read, write and transaction
// locks. The offsets are those of TLockLayout (LockLayout.h); every lock is
// exclusive and non-waiting, and waiting is done only by the retry loops here.
//
// Threads: one TDataDirectoryLocks and its slots belong to one directory of
// one session, whose thread uses them. Reads and writes of the lock file run
// inside the shared base file's critical section, so sessions of the process
// that share the file never see each other's writes half done.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/engine/LockLayout.h"
#include "engine/core/tables/LockTurns.h"

namespace kestro {

class TDataEngine;
class TDataDirectoryLocks;
class TDirectoryContext;
class TEngineFile;

// The pause between two tries of a lock, in milliseconds (0: none).
void LockRetryWait(std::uint32_t milliseconds);

// LockState bits of a slot.
inline constexpr std::uint8_t lsReadLocked = 1;
inline constexpr std::uint8_t lsWriteLocked = 2;
inline constexpr std::uint8_t lsTransLocked = 4;

// One table slot of the lock file. Owned by its TDataDirectoryLocks. The lock
// operations raise the engine errors named at each one and leave LockState
// as it was when they fail; all succeed at once while the owner has
// LockingDisabled.
class TDataTableLocks {
public:
  TDataTableLocks(TDataDirectoryLocks& owner, std::int32_t slotNumber, std::string_view tableName);
  TDataTableLocks(const TDataTableLocks&) = delete;
  TDataTableLocks& operator=(const TDataTableLocks&) = delete;

  std::int32_t SlotNumber() const { return slotNumber_; }
  std::uint8_t LockState() const { return lockState_; }
  // The byte of the table range the read lock holds (1 to 65534).
  std::uint16_t ReadLockByte() const { return readLockByte_; }
  // Sets or clears TransLocked without touching the OS: the directory's
  // all-slot transaction lock holds the byte already.
  void MarkTransLocked(bool locked);
  // Sets or clears WriteLocked likewise, for the all-slot write lock.
  void MarkWriteLocked(bool locked);

  // Read lock: one random byte of the slot's table range. False, taking
  // nothing, when the slot holds any of its locks already; true when it took
  // the lock now. Raises 10225 (KESTRO_READLOCK) when the retries run out.
  bool ReadLock();
  // Only when ReadLocked. Raises 10226 (KESTRO_READUNLOCK) when the OS refuses.
  void ReadUnlock();
  // Write lock: the whole table range, and first the transaction byte when
  // WithTransByte and not TransLocked. True only when it took the
  // transaction byte now. False at once when WriteLocked. Raises 10227
  // (KESTRO_WRITELOCK), releasing a transaction byte it took.
  bool WriteLock(bool withTransByte);
  // One try of the whole table range, without the transaction byte, for a
  // caller that can do without it. True when it took it now; false, taking
  // nothing, when the slot holds any of its locks already or another holder
  // has the range.
  bool TryWriteLock();
  // Only when WriteLocked; with WithTransByte also the transaction byte.
  // Raises 10228 (KESTRO_WRITEUNLOCK).
  void WriteUnlock(bool withTransByte);
  // The slot's transaction byte; true when it took it now, false when held
  // already. Raises 10229 (KESTRO_TRANSLOCK).
  bool TransLock();
  // One try of the transaction byte, for a caller with its own retry rule
  // (the table lock). True when it took the byte now; false, taking
  // nothing, when it is held here already or by another holder.
  bool TryTransLock();
  // Only when TransLocked. Raises 10230 (KESTRO_TRANSUNLOCK).
  void TransUnlock();
  // The slot holds its transaction byte on its own (TransLock,
  // TryTransLock or a writer's WriteLock), not through the directory's
  // all-slot lock.
  bool OwnsTransByte() const { return ownsTransByte_; }

  const std::string& GetTableName() const { return tableName_; }
  // Keeps at most 255 bytes.
  void SetTableName(std::string_view name);
  std::string GetDatabaseName() const;

private:
  [[noreturn]] void Raise(std::uint16_t code) const;

  TDataDirectoryLocks& owner_;
  std::int32_t slotNumber_;
  std::string tableName_;
  std::uint8_t lockState_ = 0;
  std::uint16_t readLockByte_ = 0;
  bool ownsTransByte_ = false;
};

// The lock file of one local directory and its slots.
//
// Lock file format (little-endian; the file is 4 + N bytes long):
//   offset  width     field
//   0       int32     change counter: 1 after the first write, +1 per write,
//                     2,147,483,647 is followed by 1 (never 0)
//   4       int32     N: the bytes from offset 4 to the end,
//                     4 + the sum of (1 + name length) over all names
//   8       N - 4     the table names in slot order: a length byte and that
//                     many bytes each, no terminator
// The i-th name (from 1) owns slot i. Names are compared ignoring case. The
// file only grows: a table keeps its slot for the life of the file.
class TDataDirectoryLocks {
public:
  static constexpr std::int32_t kMaxSlots = 4096;
  // Lock-file access: tries and wait (constants, not settings).
  static constexpr std::uint16_t kLockFileRetries = 32768;
  static constexpr std::uint16_t kLockFileWait = 3;
  // Opening an existing lock file: attempts and the wait between them.
  static constexpr int kOpenAttempts = 11;
  static constexpr int kOpenWait = 100;

  // A closed lock file for Directory; Open opens or creates it.
  TDataDirectoryLocks(TDataEngine& engine, TDirectoryContext& directory);
  // Frees the slots and closes the lock file, which stays on disk.
  ~TDataDirectoryLocks();
  TDataDirectoryLocks(const TDataDirectoryLocks&) = delete;
  TDataDirectoryLocks& operator=(const TDataDirectoryLocks&) = delete;

  // Opens the lock file, creating it with the slots of the directory's
  // tables when it is missing. A new file is written under a temporary name
  // and renamed into place (never over an existing file), so no process
  // reads it half written; losing that race to another process just opens
  // the winner's file. Never raises: when no lock file can be used (not
  // creatable, not openable, read-only) LockingDisabled is set instead.
  void Open();
  bool IsOpen() const;
  // No lock file can be used: every lock succeeds without touching the OS,
  // the file is neither read nor written, and the directory is read-only.
  bool LockingDisabled() const { return lockingDisabled_; }

  // The slot of TableName (at most 255 bytes), appended to the file when
  // new, under the lock-file write lock. Raises 9480 (KESTRO_DATABASEFULL)
  // when all 4096 slots are taken, the lock errors below, and the file's
  // read and write errors. The slot is owned by this object.
  TDataTableLocks* GetTableLocks(std::string_view tableName);

  // Reads the slot list when the file's change counter differs from the one
  // last seen; names at new positions become new slots, known slots stay.
  // The name area read is bounded by the file's size and the slot limit, so
  // a damaged count cannot make it read or allocate without bound.
  // Raises 9217 (KESTRO_READERR) when the file cannot be read.
  void ReadLockFile();
  // Writes the counter (incremented), N and every slot's name, then flushes
  // the file. The caller holds the write lock. Raises 9218 (KESTRO_WRITEERR) on failure.
  void WriteLockFile();

  // One random byte of the lock-file access range; 10221 (KESTRO_LOCKREADLOCK) / 10222 (KESTRO_LOCKREADUNLOCK).
  void LockFileReadLock();
  void LockFileReadUnlock();
  // The whole lock-file access range; 10223 (KESTRO_LOCKWRITELOCK) / 10224 (KESTRO_LOCKWRITEUNLOCK).
  void LockFileWriteLock();
  void LockFileWriteUnlock();
  // All transaction bytes with the engine's transaction retry pair, then
  // TransLocked in every slot; 10229 (KESTRO_TRANSLOCK) / 10230 (KESTRO_TRANSUNLOCK).
  // A byte a slot of this object holds on its own already (a table lock)
  // is left out of the ranges locked, which would otherwise overlap it,
  // and stays that slot's when the all-slot lock goes.
  void TransLockAll();
  void TransUnlockAll();
  // All table ranges with the engine's write retry pair, then WriteLocked
  // in every slot; 10229 (KESTRO_TRANSLOCK) / 10230 (KESTRO_TRANSUNLOCK).
  void WriteLockAll();
  void WriteUnlockAll();

  // 0-based position of the slot named Name ignoring case, -1 when absent.
  int FindSlot(std::string_view name) const;
  // Raises 9480 (KESTRO_DATABASEFULL) when every slot is taken.
  void CheckSlotLimit() const;
  // Replaces the slots by the directory's table names in listing order
  // (at most 4096), numbered from 1.
  void BuildSlots();
  void ClearSlots();
  std::string GetDatabaseName() const;

  // The lock primitives: exclusive and non-waiting, tried once and then
  // Retries more times Wait milliseconds apart. False when every try failed;
  // true at once while LockingDisabled. LockRandomByte draws a new byte
  // (1 to 65534) before every try and returns the one it locked in Byte,
  // which the unlock must be given.
  bool LockRandomByte(std::uint64_t rangeStart, std::uint32_t retries, std::uint32_t wait, std::uint16_t& byte);
  bool UnlockRandomByte(std::uint64_t rangeStart, std::uint16_t byte);
  bool LockRange(std::uint64_t offset, std::uint64_t length, std::uint32_t retries, std::uint32_t wait);
  bool UnlockRange(std::uint64_t offset, std::uint64_t length);

  TDataEngine& Engine() const { return engine_; }
  TDirectoryContext& Directory() const { return directory_; }
  const TLockLayout& Layout() const;
  // The lock file's full name.
  const std::string& LockFileName() const { return fileName_; }
  // The change counter last read or written (0: never read).
  std::int32_t CachedCounter() const { return counter_; }
  std::size_t SlotCount() const { return slots_.size(); }
  // Slot I + 1, or null.
  TDataTableLocks* SlotAt(std::size_t i) const { return i < slots_.size() ? slots_[i].get() : nullptr; }

private:
  // Writes a new lock file under a temporary name and renames it into
  // place. False when it could not (then LockingDisabled is set).
  bool CreateLockFile();
  TDataTableLocks* AppendSlot(std::string_view name);
  // Writes the slot list with the next counter into File.
  void WriteSlots(TEngineFile& file);
  [[noreturn]] void Raise(std::uint16_t code) const;
  // The lock-file base-file handle with the lock primitives' checks.
  bool LockFileRegion(bool lock, std::uint64_t offset, std::uint64_t length);

  TDataEngine& engine_;
  TDirectoryContext& directory_;
  std::unique_ptr<TEngineFile> file_;
  std::string fileName_;
  std::int32_t counter_ = 0;
  std::uint16_t readLockByte_ = 0;
  std::vector<std::unique_ptr<TDataTableLocks>> slots_;
  bool lockingDisabled_ = false;
  // The pieces of the transaction area TransLockAll holds (offset, length),
  // to be unlocked exactly as they were locked.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> transPieces_;
  // Turns at the transaction area with the other processes.
  TLockTurns transTurns_;
};

}  // namespace kestro

// The lock file and the slot locks: the file format is documented with
// TDataDirectoryLocks in LockFile.h, the offsets in LockLayout.h. Every lock
// is tried at once and then retried after a fixed short wait; nothing here
// blocks in the OS.
#include "engine/core/tables/LockFile.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <thread>

#include <unistd.h>

#include "engine/core/engine/DataEngine.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/files/BufferedFile.h"
#include "engine/core/tables/DirectoryContext.h"
#include "engine/library/system/ByteCoding.h"
#include "engine/library/system/CleanUp.h"
#include "engine/library/system/OSFileLayer.h"
#include "engine/library/text/LocaleCollation.h"
#include "engine/library/text/Strings.h"

namespace kestro {

namespace {

// A name's length is stored in the file as one byte, so 255 is the longest that WriteSlots can
// record.
constexpr std::size_t kMaxLockNameLength = 255;
constexpr std::int64_t kHeaderBytes = 8;  // counter and N

// Stored and searched names are cut alike, so an overlong name still finds its slot. Names that
// share their first 255 bytes share a slot.
std::string_view CutName(std::string_view name) { return name.substr(0, kMaxLockNameLength); }

// Names of the temporary files new lock files are written under: unique in
// the process by the counter and among processes by the process id. The
// leading dot keeps them out of directory listings.
std::string TemporaryLockFileName(const std::string& path, const std::string& lockFileName) {
  // Shared by every directory in the process, and atomic so that two threads cannot draw the same
  // number.
  static std::atomic<std::uint32_t> sequence{0};
  return path + "." + lockFileName + "." + std::to_string(::getpid()) + "-" + std::to_string(++sequence) + ".tmp";
}

// The steady clock does not jump when the system time is set, so the intervals that transTurns_
// works with stay true.
std::int64_t SteadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void LockRetryWait(std::uint32_t milliseconds) {
  if (milliseconds > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// ---------------------------------------------------------------------------
// TDataTableLocks

TDataTableLocks::TDataTableLocks(TDataDirectoryLocks& owner, std::int32_t slotNumber, std::string_view tableName)
    : owner_(owner), slotNumber_(slotNumber), tableName_(CutName(tableName)) {}

// Changes the name in memory only; the slot keeps its number and bytes, and the file gets the name
// with the next WriteSlots.
void TDataTableLocks::SetTableName(std::string_view name) { tableName_ = std::string(CutName(name)); }

std::string TDataTableLocks::GetDatabaseName() const { return owner_.GetDatabaseName(); }

// Records the state without touching the file. TransLockAll sets it for slots whose byte lies in
// the directory's own lock, and ownsTransByte_ stays as it was.
void TDataTableLocks::MarkTransLocked(bool locked) {
  if (locked)
    lockState_ |= lsTransLocked;
  else
    lockState_ &= static_cast<std::uint8_t>(~lsTransLocked);
}

void TDataTableLocks::MarkWriteLocked(bool locked) {
  if (locked)
    lockState_ |= lsWriteLocked;
  else
    lockState_ &= static_cast<std::uint8_t>(~lsWriteLocked);
}

// The lock methods run straight on into their success path after this call, so they depend on
// RaiseError throwing.
void TDataTableLocks::Raise(std::uint16_t code) const {
  TEngineErrorContext context;
  context.DatabaseName = GetDatabaseName();
  context.TableName = tableName_;
  owner_.Engine().RaiseError(code, context);
}

// True means this call took a lock that ReadUnlock must give back. False means a lock already held
// covers the table; contention that outlasts the retries raises instead.
bool TDataTableLocks::ReadLock() {
  if (lockState_ & (lsReadLocked | lsWriteLocked | lsTransLocked))
    return false;
  const TEngineSettings& settings = owner_.Engine().Settings;
  std::uint16_t byte = 0;
  // A reader holds one random byte, so several readers fit in the range together. A writer locks
  // from the same offset over the whole write length and so collides with them.
  if (!owner_.LockRandomByte(owner_.Layout().TableRangeOffset(slotNumber_), settings.TableReadLockRetryCount,
                             settings.TableReadLockWaitTime, byte))
    Raise(KESTRO_READLOCK);
  readLockByte_ = byte;
  lockState_ |= lsReadLocked;
  return true;
}

void TDataTableLocks::ReadUnlock() {
  if (!(lockState_ & lsReadLocked))
    return;
  // The flag is cleared only after the unlock worked; when it fails, the error leaves the slot
  // marked as read locked.
  if (!owner_.UnlockRandomByte(owner_.Layout().TableRangeOffset(slotNumber_), readLockByte_))
    Raise(KESTRO_READUNLOCK);
  lockState_ &= static_cast<std::uint8_t>(~lsReadLocked);
}

// Makes a single attempt, with no retries and no wait. False covers both a busy range and a read
// or write lock this slot already holds, so it does not tell the two apart.
bool TDataTableLocks::TryWriteLock() {
  if (lockState_ & (lsReadLocked | lsWriteLocked))
    return false;
  const TLockLayout& layout = owner_.Layout();
  if (!owner_.LockRange(layout.TableRangeOffset(slotNumber_), layout.TableWriteRangeLength, 0, 0))
    return false;
  lockState_ |= lsWriteLocked;
  return true;
}

// The result tells whether this call took the transaction byte, not whether the write lock is
// held. It is also false when the slot was write locked before or a transaction already had the
// byte. Handing the result to WriteUnlock releases exactly what was taken here.
bool TDataTableLocks::WriteLock(bool withTransByte) {
  if (lockState_ & lsWriteLocked)
    return false;
  const TEngineSettings& settings = owner_.Engine().Settings;
  const TLockLayout& layout = owner_.Layout();
  bool tookTransByte = false;
  // The transaction byte comes before the table range, so a transaction held elsewhere stops this
  // call before it gets in the way of readers.
  if (withTransByte && !(lockState_ & lsTransLocked)) {
    if (!owner_.LockRange(layout.TransByteOffset(slotNumber_), 1, settings.TableWriteLockRetryCount,
                          settings.TableWriteLockWaitTime))
      Raise(KESTRO_WRITELOCK);
    lockState_ |= lsTransLocked;
    ownsTransByte_ = true;
    tookTransByte = true;
  }
  if (!owner_.LockRange(layout.TableRangeOffset(slotNumber_), layout.TableWriteRangeLength,
                        settings.TableWriteLockRetryCount, settings.TableWriteLockWaitTime)) {
    // Only the byte taken here is given back: a transaction's byte stays.
    if (tookTransByte) {
      // The result is ignored because the error to report is the failed write lock. Flag and
      // ownership go back too, or a later TransLock would believe it had the byte.
      owner_.UnlockRange(layout.TransByteOffset(slotNumber_), 1);
      lockState_ &= static_cast<std::uint8_t>(~lsTransLocked);
      ownsTransByte_ = false;
    }
    Raise(KESTRO_WRITELOCK);
  }
  lockState_ |= lsWriteLocked;
  return tookTransByte;
}

// Pass true only for a byte that the matching WriteLock took. Otherwise a running transaction
// would lose its byte along with the table range.
void TDataTableLocks::WriteUnlock(bool withTransByte) {
  if (!(lockState_ & lsWriteLocked))
    return;
  const TLockLayout& layout = owner_.Layout();
  if (!owner_.UnlockRange(layout.TableRangeOffset(slotNumber_), layout.TableWriteRangeLength))
    Raise(KESTRO_WRITEUNLOCK);
  lockState_ &= static_cast<std::uint8_t>(~lsWriteLocked);
  if (withTransByte && (lockState_ & lsTransLocked)) {
    if (!owner_.UnlockRange(layout.TransByteOffset(slotNumber_), 1))
      Raise(KESTRO_WRITEUNLOCK);
    lockState_ &= static_cast<std::uint8_t>(~lsTransLocked);
    ownsTransByte_ = false;
  }
}

bool TDataTableLocks::TransLock() {
  if (lockState_ & lsTransLocked)
    return false;
  const TEngineSettings& settings = owner_.Engine().Settings;
  if (!owner_.LockRange(owner_.Layout().TransByteOffset(slotNumber_), 1, settings.TableTransLockRetryCount,
                        settings.TableTransLockWaitTime))
    Raise(KESTRO_TRANSLOCK);
  lockState_ |= lsTransLocked;
  // Tells a byte locked by this slot from one covered by TransLockAll, which cuts its range around
  // owned bytes. TransUnlockAll leaves owned bytes locked.
  ownsTransByte_ = true;
  return true;
}

// The one-attempt form of TransLock: a busy byte gives false instead of an error.
bool TDataTableLocks::TryTransLock() {
  if (lockState_ & lsTransLocked)
    return false;
  if (!owner_.LockRange(owner_.Layout().TransByteOffset(slotNumber_), 1, 0, 0))
    return false;
  lockState_ |= lsTransLocked;
  ownsTransByte_ = true;
  return true;
}

void TDataTableLocks::TransUnlock() {
  if (!(lockState_ & lsTransLocked))
    return;
  // Under the directory's all-slot lock only that lock releases the byte.
  if (ownsTransByte_ && !owner_.UnlockRange(owner_.Layout().TransByteOffset(slotNumber_), 1))
    Raise(KESTRO_TRANSUNLOCK);
  lockState_ &= static_cast<std::uint8_t>(~lsTransLocked);
  ownsTransByte_ = false;
}

// ---------------------------------------------------------------------------
// TDataDirectoryLocks

TDataDirectoryLocks::TDataDirectoryLocks(TDataEngine& engine, TDirectoryContext& directory)
    : engine_(engine), directory_(directory), file_(std::make_unique<TEngineFile>(engine)) {}

// Slots refer back to this object and work through its file, so they go first. Pointers handed out
// by GetTableLocks end here.
TDataDirectoryLocks::~TDataDirectoryLocks() {
  ClearSlots();
  file_->Close();
}

const TLockLayout& TDataDirectoryLocks::Layout() const { return engine_.LockLayout(); }

bool TDataDirectoryLocks::IsOpen() const { return file_->IsOpen(); }

std::string TDataDirectoryLocks::GetDatabaseName() const { return directory_.GetDatabaseName(); }

void TDataDirectoryLocks::Raise(std::uint16_t code) const {
  TEngineErrorContext context;
  context.DatabaseName = GetDatabaseName();
  engine_.RaiseError(code, context);
}

// Starts from nothing, so slot pointers from before this call become invalid. A file that cannot
// be made or opened raises no error: it ends with lockingDisabled_ set, and the four lock and
// unlock helpers then report success without touching the file.
void TDataDirectoryLocks::Open() {
  file_->Close();
  ClearSlots();
  counter_ = 0;
  lockingDisabled_ = false;
  fileName_ = directory_.GetPath() + engine_.Settings.LockFileName;
  file_->FileName = fileName_;
  file_->InMemory = directory_.IsMemory();
  file_->Hidden = true;
  file_->Exclusive = false;

  bool created = false;
  if (!file_->FileExists())
    created = CreateLockFile();
  if (!file_->FileExists()) {
    lockingDisabled_ = true;
    return;
  }
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    if (attempt > 0)
      LockRetryWait(kOpenWait);
    try {
      file_->ReadOnly = false;
      file_->Open();
      // This also replaces the true that CreateLockFile leaves when another process made the file
      // first. With a read-only file the names are neither read nor written, and slots live in
      // memory only.
      lockingDisabled_ = file_->ReadOnly || file_->ForcedReadOnly;
      if (created)
        break;  // this process wrote the slots it holds
      // Holding a byte of the access region keeps GetTableLocks in other processes from rewriting
      // the names halfway through the read.
      LockFileReadLock();
      try {
        ReadLockFile();
      } catch (...) {
        DropDuringUnwind([this] { LockFileReadUnlock(); });
        throw;
      }
      LockFileReadUnlock();
      break;
    } catch (const std::exception&) {
      // A partly read list must not survive into the next attempt. Counter 0 forces a full read,
      // and with the slots gone even a file made here has to be read back, hence created becomes
      // false.
      file_->Close();
      ClearSlots();
      counter_ = 0;
      created = false;
    }
  }
  if (!file_->IsOpen())
    lockingDisabled_ = true;
}

// Writes the whole file under a temporary name and then renames it, so other processes do not see
// a half-written one. True means the slots in memory match the file now in place; after false the
// list is empty and Open goes by whether a file exists.
bool TDataDirectoryLocks::CreateLockFile() {
  const bool inMemory = directory_.IsMemory();
  TEngineFile temporary(engine_);
  temporary.FileName = TemporaryLockFileName(directory_.GetPath(), engine_.Settings.LockFileName);
  temporary.InMemory = inMemory;
  temporary.Hidden = true;
  bool made = false;
  try {
    temporary.MakeFile();
    // Only a temporary file made by this call is deleted below; if MakeFile failed, there is
    // nothing of ours to remove.
    made = true;
    counter_ = 0;
    BuildSlots();
    WriteSlots(temporary);
    temporary.FlushToDisk();
    temporary.Close();
    // Never over an existing file: when another process got there first,
    // its file holds.
    if (engine_.RenameBaseFile(temporary.FileName, inMemory, fileName_) == 0)
      return true;
  } catch (const std::exception&) {
  }
  temporary.Close();
  if (made)
    engine_.DeleteBaseFile(temporary.FileName, inMemory);
  ClearSlots();
  counter_ = 0;
  lockingDisabled_ = true;
  return false;
}

// Finds or adds the table's slot. Read, search and append run under one exclusive lock, because a
// name's place in the file fixes its slot number and so its lock offsets: two processes adding at
// once must not give one number to two tables. The list owns the result, which stays valid as the
// list grows, until the slots are cleared.
TDataTableLocks* TDataDirectoryLocks::GetTableLocks(std::string_view tableName) {
  LockFileWriteLock();
  TDataTableLocks* result = nullptr;
  try {
    ReadLockFile();
    // An index from 0, while slot numbers start at 1.
    const int at = FindSlot(tableName);
    if (at >= 0) {
      result = slots_[static_cast<std::size_t>(at)].get();
    } else {
      CheckSlotLimit();
      const std::int32_t counter = counter_;
      result = AppendSlot(tableName);
      try {
        WriteLockFile();
      } catch (...) {
        // The file did not take the name: neither may the list.
        slots_.pop_back();
        counter_ = counter;
        throw;
      }
    }
  } catch (...) {
    DropDuringUnwind([this] { LockFileWriteUnlock(); });
    throw;
  }
  LockFileWriteUnlock();
  return result;
}

// The caller holds the access lock. Four bytes are enough to see that nothing changed; only a
// different counter leads to reading the names.
void TDataDirectoryLocks::ReadLockFile() {
  if (lockingDisabled_)
    return;
  TEngineFileGuard guard(*file_);
  std::uint8_t header[kHeaderBytes];
  file_->SeekFile(OS_SEEK_BEGIN, 0);
  file_->ReadChecked(header, 4, false);
  const std::int32_t counter = LoadLE<std::int32_t>(header);
  if (counter != counter_) {
    const std::int64_t size = file_->GetFileSize();
    file_->ReadChecked(header + 4, 4, false);
    // The second field counts itself and the names. For "abc" and "de" the names take 4 + 3 = 7
    // bytes, the field holds 11, and 11 - 4 gives 7 again.
    const std::int64_t declared = std::int64_t(LoadLE<std::int32_t>(header + 4)) - 4;
    // The count comes from the file: trust it no further than the bytes
    // the file holds and the most the slot limit allows.
    const std::int64_t limit = std::int64_t(kMaxSlots) * std::int64_t(1 + kMaxLockNameLength);
    // A damaged count below 4 makes declared negative, and the outer max turns that into no names
    // at all.
    const std::int64_t wanted = std::max<std::int64_t>(0, std::min({declared, size - kHeaderBytes, limit}));
    std::vector<std::uint8_t> names(static_cast<std::size_t>(wanted));
    const std::int32_t got = wanted > 0 ? file_->ReadChecked(names.data(), static_cast<std::int32_t>(wanted), true) : 0;
    std::size_t position = 0;
    std::size_t index = 0;
    const auto end = static_cast<std::size_t>(got);
    while (position < end && index < static_cast<std::size_t>(kMaxSlots)) {
      // With the 7 bytes of "abc" and "de", length 3 at position 0 leads to position 4, where
      // length 2 leads to 7, the end.
      const std::size_t length = names[position];
      if (position + 1 + length > end)
        break;  // a cut name is no name
      // Slots already known are kept and only names beyond them are added, since callers hold
      // pointers to them and locks at their offsets.
      if (index >= slots_.size())
        AppendSlot(std::string_view(reinterpret_cast<const char*>(names.data() + position + 1), length));
      position += 1 + length;
      ++index;
    }
    // Set last, so that a read that throws is repeated in full by the next call.
    counter_ = counter;
  }
}

void TDataDirectoryLocks::WriteLockFile() {
  if (!lockingDisabled_)
    WriteSlots(*file_);
}

// Rewrites the whole file from the slots in list order, which is what gives every process the same
// numbers. The new counter is kept in memory only after the flush, so a failed write leaves the
// old one.
void TDataDirectoryLocks::WriteSlots(TEngineFile& file) {
  std::int32_t counter = IncrementCounter(counter_);
  if (counter == 0)
    counter = 1;  // a damaged counter of -1 must not become "never read"
  std::size_t size = kHeaderBytes;
  for (const auto& slot : slots_)
    size += 1 + slot->GetTableName().size();
  std::vector<std::uint8_t> buffer(size);
  StoreLE<std::int32_t>(buffer.data(), counter);
  StoreLE<std::int32_t>(buffer.data() + 4, static_cast<std::int32_t>(size - 4));
  std::size_t position = kHeaderBytes;
  for (const auto& slot : slots_) {
    const std::string& name = slot->GetTableName();
    // Fits the byte because slot names were cut to 255.
    buffer[position++] = static_cast<std::uint8_t>(name.size());
    std::copy(name.begin(), name.end(), buffer.begin() + static_cast<std::ptrdiff_t>(position));
    position += name.size();
  }
  {
    TEngineFileGuard guard(file);
    file.SeekFile(OS_SEEK_BEGIN, 0);
    file.WriteChecked(buffer.data(), static_cast<std::int32_t>(buffer.size()));
    file.FlushToDisk();
  }
  counter_ = counter;
}

// There is one field for the byte, so these read locks do not nest: a second one would overwrite
// the byte the first must release.
void TDataDirectoryLocks::LockFileReadLock() {
  if (!LockRandomByte(Layout().LockFileAccessOffset, kLockFileRetries, kLockFileWait, readLockByte_))
    Raise(KESTRO_LOCKREADLOCK);
}

void TDataDirectoryLocks::LockFileReadUnlock() {
  if (!UnlockRandomByte(Layout().LockFileAccessOffset, readLockByte_))
    Raise(KESTRO_LOCKREADUNLOCK);
}

// Covers the access region from the offset where readers pick their bytes, so it waits for readers
// as well as for another writer.
void TDataDirectoryLocks::LockFileWriteLock() {
  if (!LockRange(Layout().LockFileAccessOffset, Layout().LockFileAccessLength, kLockFileRetries, kLockFileWait))
    Raise(KESTRO_LOCKWRITELOCK);
}

void TDataDirectoryLocks::LockFileWriteUnlock() {
  if (!UnlockRange(Layout().LockFileAccessOffset, Layout().LockFileAccessLength))
    Raise(KESTRO_LOCKWRITEUNLOCK);
}

// Locks the transaction bytes of all slots, used or not. When it raises, no piece stays locked and
// no slot flag has changed.
void TDataDirectoryLocks::TransLockAll() {
  const TEngineSettings& settings = engine_.Settings;
  // The area in pieces around the bytes our slots hold already, from the
  // lowest offset (slot 4096) up.
  std::vector<std::uint64_t> held;
  for (const auto& slot : slots_)
    if (slot->OwnsTransByte())
      held.push_back(Layout().TransByteOffset(static_cast<std::uint32_t>(slot->SlotNumber())));
  // Slots are listed by rising number but their offsets fall, so without sorting the walk below
  // would cut wrong pieces.
  std::sort(held.begin(), held.end());
  std::vector<std::pair<std::uint64_t, std::uint64_t>> pieces;
  std::uint64_t from = Layout().AllTransOffset();
  // For an area of 10 bytes from 100 with 103 and 104 held, the pieces are 3 bytes from 100 and 5
  // from 105; nothing lies between the two held bytes.
  for (const std::uint64_t byte : held) {
    if (byte > from)
      pieces.emplace_back(from, byte - from);
    from = byte + 1;
  }
  const std::uint64_t end = Layout().AllTransOffset() + Layout().TransAreaLength;
  if (end > from)
    pieces.emplace_back(from, end - from);
  // Every try takes all pieces or none, so the retry rule is the one range's.
  auto unlockFirst = [this, &pieces](std::size_t count) {
    // Gives back the pieces taken before the one that failed, so that nothing is kept from others
    // during the wait.
    for (std::size_t i = 0; i < count; ++i)
      UnlockRange(pieces[i].first, pieces[i].second);
  };
  if (!lockingDisabled_) {
    // Draws on what Locked and Released recorded about earlier rounds. Mind the units: nanoseconds
    // and a wait in milliseconds go in, microseconds come out.
    const std::int64_t pause = transTurns_.PauseBeforeLock(SteadyNanoseconds(), settings.TableTransLockWaitTime);
    if (pause > 0)
      std::this_thread::sleep_for(std::chrono::microseconds(pause));
  }
  std::uint32_t failures = 0;
  for (;;) {
    std::size_t locked = 0;
    // No retries for a single piece: waiting inside LockRange would hold the earlier pieces
    // meanwhile.
    while (locked < pieces.size() && LockRange(pieces[locked].first, pieces[locked].second, 0, 0))
      ++locked;
    if (locked == pieces.size())
      break;
    unlockFirst(locked);
    if (++failures > settings.TableTransLockRetryCount)
      Raise(KESTRO_TRANSLOCK);
    LockRetryWait(settings.TableTransLockWaitTime);
  }
  transTurns_.Locked(failures > 0);
  // TransUnlockAll must release exactly these pieces, and slots may have taken or released bytes
  // of their own by then.
  transPieces_ = std::move(pieces);
  for (auto& slot : slots_)
    slot->MarkTransLocked(true);
}

void TDataDirectoryLocks::TransUnlockAll() {
  bool unlocked = true;
  // UnlockRange stands first in the condition so that a failed piece does not keep the remaining
  // ones from being unlocked.
  for (const auto& [offset, length] : transPieces_)
    unlocked = UnlockRange(offset, length) && unlocked;
  transPieces_.clear();
  transTurns_.Released(SteadyNanoseconds());
  if (!unlocked)
    Raise(KESTRO_TRANSUNLOCK);
  // A byte a slot holds on its own (a table lock) stays with it.
  for (auto& slot : slots_)
    if (!slot->OwnsTransByte())
      slot->MarkTransLocked(false);
}

// One lock over the ranges of all tables. Marking the slots makes their own WriteLock and ReadLock
// return false without locking. Slots keep no ownership flag for this lock, so a slot's
// WriteUnlock in between would release its part of the range.
void TDataDirectoryLocks::WriteLockAll() {
  const TEngineSettings& settings = engine_.Settings;
  if (!LockRange(Layout().AllTableRangesOffset(), Layout().AllTableRangesLength, settings.TableWriteLockRetryCount,
                 settings.TableWriteLockWaitTime))
    Raise(KESTRO_TRANSLOCK);
  for (auto& slot : slots_)
    slot->MarkWriteLocked(true);
}

void TDataDirectoryLocks::WriteUnlockAll() {
  if (!UnlockRange(Layout().AllTableRangesOffset(), Layout().AllTableRangesLength))
    Raise(KESTRO_TRANSUNLOCK);
  for (auto& slot : slots_)
    slot->MarkWriteLocked(false);
}

int TDataDirectoryLocks::FindSlot(std::string_view name) const {
  const std::string_view wanted = CutName(name);
  for (std::size_t i = 0; i < slots_.size(); ++i)
    if (CompareShortText(slots_[i]->GetTableName(), wanted) == 0)
      return static_cast<int>(i);
  return -1;
}

// GetTableLocks calls this before appending, so a full list raises with neither the list nor the
// file changed.
void TDataDirectoryLocks::CheckSlotLimit() const {
  if (slots_.size() >= static_cast<std::size_t>(kMaxSlots))
    Raise(KESTRO_DATABASEFULL);
}

// The directory's listing order becomes the slot order. Tables beyond the limit are left out
// without an error here; asking GetTableLocks for one raises it.
void TDataDirectoryLocks::BuildSlots() {
  ClearSlots();
  std::vector<std::string> names;
  directory_.GetTableNames(names);
  for (const std::string& name : names) {
    if (slots_.size() >= static_cast<std::size_t>(kMaxSlots))
      break;
    AppendSlot(name);
  }
}

void TDataDirectoryLocks::ClearSlots() { slots_.clear(); }

// Slots are only added at the end, so the slot at index i has number i + 1, here as in the file.
TDataTableLocks* TDataDirectoryLocks::AppendSlot(std::string_view name) {
  const auto number = static_cast<std::int32_t>(slots_.size() + 1);
  slots_.push_back(std::make_unique<TDataTableLocks>(*this, number, name));
  return slots_.back().get();
}

bool TDataDirectoryLocks::LockFileRegion(bool lock, std::uint64_t offset, std::uint64_t length) {
  // Offsets and lengths lie below the top offset, which fits a signed
  // 64-bit position.
  return file_->LockRegion(lock, static_cast<std::int64_t>(offset), static_cast<std::int64_t>(length));
}

// Sets byte only when a lock was taken; with locking disabled it returns true and leaves byte
// alone.
bool TDataDirectoryLocks::LockRandomByte(std::uint64_t rangeStart, std::uint32_t retries, std::uint32_t wait,
                                         std::uint16_t& byte) {
  if (lockingDisabled_)
    return true;
  for (std::uint32_t failures = 0;;) {
    // Each try draws a new byte, so a clash with another reader is unlikely to repeat. Zero is
    // kept out because it stands for no byte: 1 locks the first byte of the range, 300 the one at
    // rangeStart + 299.
    const auto p = static_cast<std::uint16_t>(std::max<std::uint32_t>(1, engine_.Random(65535)));
    if (LockFileRegion(true, rangeStart + p - 1, 1)) {
      byte = p;
      return true;
    }
    // With retries at 2 there are three tries and two waits; with 0 a single try and no wait.
    if (++failures > retries)
      return false;
    LockRetryWait(wait);
  }
}

bool TDataDirectoryLocks::UnlockRandomByte(std::uint64_t rangeStart, std::uint16_t byte) {
  if (lockingDisabled_)
    return true;
  // Without this check, zero would unlock the byte just before the range.
  if (byte == 0)
    return false;
  return LockFileRegion(false, rangeStart + byte - 1, 1);
}

// Tries the same range each time, unlike LockRandomByte, so it succeeds only once every
// conflicting holder has let go.
bool TDataDirectoryLocks::LockRange(std::uint64_t offset, std::uint64_t length, std::uint32_t retries,
                                    std::uint32_t wait) {
  if (lockingDisabled_)
    return true;
  for (std::uint32_t failures = 0;;) {
    if (LockFileRegion(true, offset, length))
      return true;
    if (++failures > retries)
      return false;
    LockRetryWait(wait);
  }
}

bool TDataDirectoryLocks::UnlockRange(std::uint64_t offset, std::uint64_t length) {
  if (lockingDisabled_)
    return true;
  return LockFileRegion(false, offset, length);
}

}  // namespace kestro

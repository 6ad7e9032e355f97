// Base files: handle bookkeeping and in-process range locks shared by both
// kinds, the physical file over the OS file layer and the in-memory file in
// 64 KB blocks.
#include "engine/core/files/BaseFile.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "engine/core/engine/DataEngine.h"
#include "engine/library/system/OSFiles.h"

namespace kestro {

// --- TBaseFile ---------------------------------------------------------------

int32_t TBaseFile::OpenCount() {
  std::lock_guard<std::recursive_mutex> state(stateLock_);
  return static_cast<int32_t>(handles_.size());
}

// The index is good only while the handle list stays as it is: closing an earlier handle shifts
// the later ones down by one. A caller that uses it afterwards should hold EnterState across both
// steps.
int TBaseFile::FindHandle(int32_t handle) {
  std::lock_guard<std::recursive_mutex> state(stateLock_);
  for (size_t i = 0; i < handles_.size(); ++i)
    if (handles_[i].Number == handle)
      return static_cast<int>(i);
  return -1;
}

size_t TBaseFile::RangeCount() {
  std::lock_guard<std::recursive_mutex> ranges(rangeLock_);
  return ranges_.size();
}

int32_t TBaseFile::AddHandle() {
  // Numbers start at 1 and are not reused after a close, so a stale number finds no entry, and a
  // success stays distinct from the negative error codes that NewFile and OpenFile return.
  handles_.push_back(THandle{++lastHandle_, 0});
  return lastHandle_;
}

// The pointer leads into the handle vector, so adding or closing a handle can leave it dangling.
// Use it within the same hold of the state lock.
TBaseFile::THandle* TBaseFile::HandleEntry(int32_t handle) {
  for (THandle& h : handles_)
    if (h.Number == handle)
      return &h;
  return nullptr;
}

void TBaseFile::CloseFile(int32_t handle) {
  std::lock_guard<std::recursive_mutex> state(stateLock_);
  auto it = std::find_if(handles_.begin(), handles_.end(), [&](const THandle& h) { return h.Number == handle; });
  if (it != handles_.end())
    handles_.erase(it);
}

int32_t TBaseFile::RenameFile(std::string_view newName) {
  std::lock_guard<std::recursive_mutex> state(stateLock_);
  SetFileName(newName);
  return 0;
}

int32_t TBaseFile::ReadDataAt(int32_t handle, void* buffer, int32_t count, int64_t offset) {
  std::lock_guard<std::recursive_mutex> state(stateLock_);
  // Seek and ReadData are virtual and take the state lock again, which works because it is
  // recursive. With an in-memory file, Seek gives 0 for an unknown handle, so offset 0 passes this
  // test and ReadData then returns 0, while offset 500 gives -1.
  if (Seek(handle, OS_SEEK_BEGIN, offset) != offset)
    return -1;
  return ReadData(handle, buffer, count);
}

void TBaseFile::ReadDataMany(int32_t handle, TOSRead* reads, int32_t count) {
  std::lock_guard<std::recursive_mutex> state(stateLock_);
  for (int32_t i = 0; i < count; ++i) {
    TOSRead& r = reads[i];
    // A failed read does not end the batch: it gets its own result and error, and the following
    // reads still run.
    r.Result = ReadDataAt(handle, r.Buffer, r.Count, r.Offset);
    r.Error = r.Result < 0 ? GetLastOSError() : 0;
  }
}

bool TBaseFile::WriteDataMany(int32_t handle, const TOSWrite* writes, int32_t count) {
  std::lock_guard<std::recursive_mutex> state(stateLock_);
  for (int32_t i = 0; i < count; ++i) {
    const TOSWrite& w = writes[i];
    // Failures return -1, which a bad offset or count may equal; a count of
    // 0 would cut the file, which no write asks for.
    const int64_t at = Seek(handle, OS_SEEK_BEGIN, w.Offset);
    if (at < 0 || at != w.Offset || w.Count < 0 || (w.Count > 0 && WriteData(handle, w.Buffer, w.Count) != w.Count))
      return false;
  }
  return true;
}

bool TBaseFile::FindRange(int64_t start, size_t& index) const {
  // The caller holds the range lock, and the ranges must be sorted by start. With starts 10, 20
  // and 30, searching for 20 gives index 1 and true, while 25 gives index 2 and false, which is
  // where a range starting at 25 would be inserted.
  auto it =
      std::lower_bound(ranges_.begin(), ranges_.end(), start, [](const TRange& r, int64_t s) { return r.Start < s; });
  index = static_cast<size_t>(it - ranges_.begin());
  return it != ranges_.end() && it->Start == start;
}

bool TBaseFile::LockRange(int64_t offset, int64_t length) {
  // A range that is empty, negative or runs past the largest offset cannot
  // be told apart from its neighbours; refuse it.
  if (offset < 0 || length <= 0 || offset > std::numeric_limits<int64_t>::max() - (length - 1))
    return false;
  std::lock_guard<std::recursive_mutex> ranges(rangeLock_);
  const int64_t end = offset + (length - 1);
  size_t at = 0;
  if (FindRange(offset, at))
    return false;
  // Held ranges are sorted and never overlap, so checking the two neighbours is enough. With
  // 10..19 and 30..39 held, offset 15 fails against the first; offset 20 with length 10 ends at 29
  // and fits, but with length 11 it ends at 30 and fails against the second.
  if (at > 0 && ranges_[at - 1].End >= offset)
    return false;
  if (at < ranges_.size() && end >= ranges_[at].Start)
    return false;
  ranges_.insert(ranges_.begin() + static_cast<std::ptrdiff_t>(at), TRange{offset, end, length});
  return true;
}

// The start alone identifies a lock, since no two held ranges share one. An offset inside a range
// but not at its start releases nothing and gives false.
bool TBaseFile::UnlockRange(int64_t offset, int64_t /*length*/) {
  std::lock_guard<std::recursive_mutex> ranges(rangeLock_);
  size_t at = 0;
  if (!FindRange(offset, at))
    return false;
  ranges_.erase(ranges_.begin() + static_cast<std::ptrdiff_t>(at));
  return true;
}

bool TBaseFile::LockRanges(const TOSRange* ranges, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    if (LockRange(ranges[i].Offset, ranges[i].Length))
      continue;
    // Range i was refused and is not held, so the release begins with the one before it: a refusal
    // at index 2 gives back 1, then 0.
    while (i-- > 0)
      UnlockRange(ranges[i].Offset, ranges[i].Length);
    return false;
  }
  return true;
}

int32_t TBaseFile::UnlockRanges(const TOSRange* ranges, int32_t count) {
  for (int32_t i = 0; i < count; ++i)
    if (!UnlockRange(ranges[i].Offset, ranges[i].Length))
      return i;
  return -1;
}

// --- TPhysicalFile -------------------------------------------------------------

TPhysicalFile::~TPhysicalFile() {
  if (osHandle_ > 0)
    CloseOSFile(osHandle_);
}

int64_t TPhysicalFile::GetSize() {
  std::lock_guard<std::recursive_mutex> state(stateLock_);
  return SeekOSFile(osHandle_, OS_SEEK_END, 0);
}

int32_t TPhysicalFile::NewFile() {
  std::lock_guard<std::recursive_mutex> state(stateLock_);
  // The generation moves before the OS is asked, so it also moves when the create fails. That
  // costs a reader of cached bytes a needless reload at worst, never a missed change.
  NoteWrite();
  // A create always replaces the OS handle: the file is re-made read-write
  // and unshared whatever an earlier open asked for.
  if (osHandle_ > 0) {
    CloseOSFile(osHandle_);
    // Zero marks the file as closed. If the create below fails, neither the destructor nor
    // CloseFile will close the old OS handle a second time.
    osHandle_ = 0;
  }
  TOSHandle h =
      AsNamed ? CreateOSFileAsNamed(FileName(), Temporary, Hidden) : CreateOSFile(FileName(), Temporary, Hidden);
  if (h == INVALID_OS_HANDLE)
    return -static_cast<int32_t>(Engine().RecordOSError());
  osHandle_ = h;
  ReadOnly = false;
  ForcedReadOnly = false;
  return AddHandle();
}

int32_t TPhysicalFile::OpenFile() {
  std::lock_guard<std::recursive_mutex> state(stateLock_);
  // Only the first handle opens the OS file. Later ones share that OS handle and the access it was
  // opened with, so changing the flags while a handle is open does not alter the access.
  if (handles_.empty()) {
    ForcedReadOnly = false;
    // The name as found on disk is opened as it is: no second search.
    std::string onDisk;
    int readOnlyState = GetFileReadOnlyState(FileName(), onDisk);
    if (readOnlyState < 0)
      return -static_cast<int32_t>(Engine().RecordOSError());
    if (readOnlyState == 1) {
      ReadOnly = true;
      ForcedReadOnly = true;
    }
    TOSHandle h = OpenOSFileAsNamed(
        onDisk, {.ReadOnly = ReadOnly, .Exclusive = Exclusive, .Temporary = Temporary, .Hidden = Hidden});
    if (h == INVALID_OS_HANDLE) {
      // A second try makes sense only if the first asked for write access. When it succeeds,
      // ReadOnly becomes true but ForcedReadOnly stays false, which separates a refused write open
      // from a file marked read-only on disk.
      if (ReadOnly)
        return -static_cast<int32_t>(Engine().RecordOSError());
      h = OpenOSFileAsNamed(onDisk,
                            {.ReadOnly = true, .Exclusive = Exclusive, .Temporary = Temporary, .Hidden = Hidden});
      if (h == INVALID_OS_HANDLE)
        return -static_cast<int32_t>(Engine().RecordOSError());
      ReadOnly = true;
    }
    osHandle_ = h;
  }
  return AddHandle();
}

void TPhysicalFile::CloseFile(int32_t handle) {
  std::lock_guard<std::recursive_mutex> state(stateLock_);
  // The handle must leave the list before the emptiness test, or the last close would keep the OS
  // file open. An unknown handle removes nothing, and with other handles still open the OS file
  // stays open.
  TBaseFile::CloseFile(handle);
  if (handles_.empty() && osHandle_ > 0) {
    CloseOSFile(osHandle_);
    osHandle_ = 0;
  }
}

int32_t TPhysicalFile::RenameFile(std::string_view newName) {
  std::lock_guard<std::recursive_mutex> state(stateLock_);
  NoteWrite();
  std::string target(newName);
  if (!RenameOSFile(FileName(), target))
    return -static_cast<int32_t>(Engine().RecordOSError());
  // The stored name changes only after the OS rename succeeds, so after a failure FileName() still
  // gives the old name.
  SetFileName(target);
  return 0;
}

int32_t TPhysicalFile::RemoveFile() {
  std::lock_guard<std::recursive_mutex> state(stateLock_);
  NoteWrite();
  if (!DeleteOSFile(FileName()))
    return -static_cast<int32_t>(Engine().RecordOSError());
  return 0;
}

int32_t TPhysicalFile::ReadData(int32_t /*handle*/, void* buffer, int32_t count) {
  std::lock_guard<std::recursive_mutex> state(stateLock_);
  return ReadOSFile(osHandle_, buffer, count);
}

int32_t TPhysicalFile::ReadDataAt(int32_t /*handle*/, void* buffer, int32_t count, int64_t offset) {
  std::lock_guard<std::recursive_mutex> state(stateLock_);
  return ReadOSFileAt(osHandle_, buffer, count, offset);
}

void TPhysicalFile::ReadDataMany(int32_t /*handle*/, TOSRead* reads, int32_t count) {
  std::lock_guard<std::recursive_mutex> state(stateLock_);
  ReadOSFileMany(osHandle_, reads, count);
}

bool TPhysicalFile::VisitDataAt(int32_t /*handle*/, int64_t offset, int32_t count, TByteVisitor visit, void* context) {
  std::lock_guard<std::recursive_mutex> state(stateLock_);
  return VisitOSFileAt(osHandle_, offset, count, visit, context);
}

int32_t TPhysicalFile::WriteData(int32_t /*handle*/, const void* buffer, int32_t count) {
  std::lock_guard<std::recursive_mutex> state(stateLock_);
  NoteWrite();
  // A count of 0 is a request to cut the file at the shared OS position, so it must not reach
  // WriteOSFile as an empty write. WriteDataMany differs: there, a write of no bytes changes
  // nothing.
  if (count == 0)
    return TruncateOSFile(osHandle_) ? 0 : -1;
  return WriteOSFile(osHandle_, buffer, count);
}

bool TPhysicalFile::WriteDataMany(int32_t /*handle*/, const TOSWrite* writes, int32_t count) {
  std::lock_guard<std::recursive_mutex> state(stateLock_);
  NoteWrite();
  return WriteOSFileMany(osHandle_, writes, count);
}

bool TPhysicalFile::FlushFile() {
  std::lock_guard<std::recursive_mutex> state(stateLock_);
  return FlushOSFile(osHandle_);
}

int32_t TPhysicalFile::FlushFiles(const std::vector<TBaseFile*>& files, const std::string& directory,
                                  const std::vector<TOSHandle>& extra) {
  // These two lists run in parallel: places[k] is the index in files of onDisk[k]. They let a
  // failure reported by position among the OS handles be turned back into the caller's index, even
  // when null or in-memory files were skipped.
  std::vector<TPhysicalFile*> onDisk;
  std::vector<int32_t> places;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!files[i])
      continue;
    if (auto* physical = dynamic_cast<TPhysicalFile*>(files[i])) {
      onDisk.push_back(physical);
      places.push_back(static_cast<int32_t>(i));
    } else if (!files[i]->FlushFile()) {
      return static_cast<int32_t>(i);
    }
  }
  // Every file's state lock, as FlushFile takes one, in one order for all.
  std::vector<TPhysicalFile*> order = onDisk;
  // Locking by address keeps two calls given {A, B} and {B, A} from each holding one lock and
  // waiting for the other. The sort works on a copy because onDisk must stay lined up with places.
  std::sort(order.begin(), order.end());
  order.erase(std::unique(order.begin(), order.end()), order.end());
  // The locks stay held until the function returns, so no thread can close or replace an OS handle
  // through these objects while the flush uses it.
  std::vector<std::unique_lock<std::recursive_mutex>> held;
  held.reserve(order.size());
  for (TPhysicalFile* file : order)
    held.emplace_back(file->stateLock_);
  std::vector<TOSHandle> handles;
  handles.reserve(onDisk.size());
  for (TPhysicalFile* file : onDisk)
    handles.push_back(file->osHandle_);
  handles.insert(handles.end(), extra.begin(), extra.end());
  const int32_t failed = FlushOSFiles(handles.data(), static_cast<int32_t>(handles.size()), directory);
  if (failed < 0)
    return -1;
  // Say files is {null, memory, A, B} and extra has two handles, so places is {2, 3}. A failure at
  // 1 returns 3, one at 2 returns 4 + 0 for the first extra handle, and one at 4, the directory,
  // returns 4 + 2 = 6.
  const auto at = static_cast<std::size_t>(failed);
  if (at < places.size())
    return places[at];
  return static_cast<int32_t>(files.size() + std::min(at - places.size(), extra.size()));
}

int64_t TPhysicalFile::Seek(int32_t /*handle*/, int origin, int64_t offset) {
  std::lock_guard<std::recursive_mutex> state(stateLock_);
  return SeekOSFile(osHandle_, origin, offset);
}

bool TPhysicalFile::LockRange(int64_t offset, int64_t length) {
  // Locks on a physical file go straight to the OS layer and are not entered in ranges_, so
  // RangeCount does not count them.
  std::lock_guard<std::recursive_mutex> state(stateLock_);
  return LockOSFileRange(osHandle_, offset, length);
}

bool TPhysicalFile::UnlockRange(int64_t offset, int64_t length) {
  std::lock_guard<std::recursive_mutex> state(stateLock_);
  return UnlockOSFileRange(osHandle_, offset, length);
}

bool TPhysicalFile::LockRanges(const TOSRange* ranges, int32_t count) {
  std::lock_guard<std::recursive_mutex> state(stateLock_);
  return LockOSFileRanges(osHandle_, ranges, count);
}

int32_t TPhysicalFile::UnlockRanges(const TOSRange* ranges, int32_t count) {
  std::lock_guard<std::recursive_mutex> state(stateLock_);
  return UnlockOSFileRanges(osHandle_, ranges, count);
}

// --- TMemoryFile -----------------------------------------------------------------

int64_t TMemoryFile::GetSize() {
  std::lock_guard<std::recursive_mutex> state(stateLock_);
  return size_;
}

int64_t TMemoryFile::Capacity() {
  std::lock_guard<std::recursive_mutex> state(stateLock_);
  return capacity_;
}

void TMemoryFile::SetCapacity(int64_t n) {
  std::lock_guard<std::recursive_mutex> state(stateLock_);
  // Freeing the blocks leaves size_ alone. The caller must set it to 0 under the same lock, as
  // NewFile and WriteData do, or reads would index blocks that are gone.
  if (n <= 0) {
    while (!blocks_.empty())
      blocks_.pop_back();
    capacity_ = 0;
    return;
  }
  // Rounds up to whole blocks: 65536 stays 65536, while 65537 becomes 131072.
  n = (n + kBlockSize - 1) / kBlockSize * kBlockSize;
  if (n <= capacity_)
    return;
  const size_t wanted = static_cast<size_t>(n / kBlockSize);
  // Room for the pointers is reserved first. If a block allocation then throws, capacity_ keeps
  // its old value and the blocks already added remain, and a later call carries on from
  // blocks_.size().
  blocks_.reserve(wanted);
  while (blocks_.size() < wanted)
    blocks_.push_back(std::make_unique<uint8_t[]>(kBlockSize));  // zero-filled
  capacity_ = n;
}

int32_t TMemoryFile::NewFile() {
  std::lock_guard<std::recursive_mutex> state(stateLock_);
  NoteWrite();
  SetCapacity(0);
  size_ = 0;
  return AddHandle();
}

int32_t TMemoryFile::OpenFile() {
  std::lock_guard<std::recursive_mutex> state(stateLock_);
  return AddHandle();
}

int32_t TMemoryFile::ReadData(int32_t handle, void* buffer, int32_t count) {
  std::lock_guard<std::recursive_mutex> state(stateLock_);
  THandle* h = HandleEntry(handle);
  if (!h || count <= 0 || h->Position < 0 || h->Position >= size_)
    return 0;
  // The read is cut at the end of the file, then split at block borders. At position 65530 with 10
  // bytes to read, the first piece is 6 bytes from block 0 and the second 4 bytes from the start
  // of block 1.
  const int64_t n = std::min<int64_t>(count, size_ - h->Position);
  auto* out = static_cast<uint8_t*>(buffer);
  int64_t pos = h->Position;
  int64_t left = n;
  while (left > 0) {
    const int64_t inBlock = pos % kBlockSize;
    const int64_t piece = std::min(left, kBlockSize - inBlock);
    std::memcpy(out, blocks_[static_cast<size_t>(pos / kBlockSize)].get() + inBlock, static_cast<size_t>(piece));
    out += piece;
    pos += piece;
    left -= piece;
  }
  h->Position = pos;
  return static_cast<int32_t>(n);
}

void TMemoryFile::ZeroRange(int64_t from, int64_t to) {
  to = std::min(to, capacity_);
  while (from < to) {
    const int64_t inBlock = from % kBlockSize;
    const int64_t piece = std::min(to - from, kBlockSize - inBlock);
    std::memset(blocks_[static_cast<size_t>(from / kBlockSize)].get() + inBlock, 0, static_cast<size_t>(piece));
    from += piece;
  }
}

bool TMemoryFile::GrowTo(int64_t newSize) {
  // Only the blocks are prepared here; size_ keeps its old value, which ZeroRange below needs as
  // its starting point. WriteData sets the new size once this has returned true.
  if (newSize <= size_)
    return true;
  try {
    SetCapacity(newSize);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Blocks keep what a truncation cut off; the bytes between the old end
  // and the new one must read as zeros, as a file on disk does.
  ZeroRange(size_, newSize);
  return true;
}

int32_t TMemoryFile::WriteData(int32_t handle, const void* buffer, int32_t count) {
  std::lock_guard<std::recursive_mutex> state(stateLock_);
  NoteWrite();
  THandle* h = HandleEntry(handle);
  if (!h || count < 0)
    return 0;
  // A position before the start or past the largest size would write
  // outside the blocks.
  if (h->Position < 0 || h->Position > kMaxSize - count)
    return -1;
  // A cut at 0 frees the blocks, one past the end extends the file with zeros, and one in between
  // only lowers size_. With size 200000 and position 70000, the size becomes 70000 while the
  // capacity stays 262144.
  if (count == 0) {
    if (h->Position == 0) {
      SetCapacity(0);
    } else if (!GrowTo(h->Position)) {
      return -1;
    }
    size_ = h->Position;
    return 0;
  }
  const int64_t newEnd = h->Position + count;
  if (!GrowTo(newEnd))
    return -1;
  const auto* in = static_cast<const uint8_t*>(buffer);
  // Position and size are updated only after the copy, so a write that fails for lack of memory
  // leaves both unchanged.
  int64_t pos = h->Position;
  int64_t left = count;
  while (left > 0) {
    const int64_t inBlock = pos % kBlockSize;
    const int64_t piece = std::min(left, kBlockSize - inBlock);
    std::memcpy(blocks_[static_cast<size_t>(pos / kBlockSize)].get() + inBlock, in, static_cast<size_t>(piece));
    in += piece;
    pos += piece;
    left -= piece;
  }
  h->Position = pos;
  // An overwrite inside the file must not shorten it: writing 10 bytes at 50 in a 100-byte file
  // leaves the size at 100.
  size_ = std::max(size_, pos);
  return count;
}

int64_t TMemoryFile::Seek(int32_t handle, int origin, int64_t offset) {
  std::lock_guard<std::recursive_mutex> state(stateLock_);
  THandle* h = HandleEntry(handle);
  if (!h)
    return 0;
  int64_t base = 0;
  switch (origin) {
    case OS_SEEK_BEGIN:
      base = 0;
      break;
    case OS_SEEK_CURRENT:
      base = h->Position;
      break;
    case OS_SEEK_END:
      // An offset from the end is normally negative: -10 in a 100-byte file gives 90. Positions
      // past the end or below 0 are stored as they are, and ReadData and WriteData check them
      // later.
      base = size_;
      break;
    default:
      // An unknown origin leaves the position where it was.
      return h->Position;
  }
  // An overflowing seek leaves an invalid position: reads give 0 bytes and
  // writes fail until the next seek.
  if (__builtin_add_overflow(base, offset, &h->Position))
    h->Position = -1;
  return h->Position;
}

}  // namespace kestro

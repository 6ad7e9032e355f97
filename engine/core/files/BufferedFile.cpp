// Engine files and the block cache: checked transfers over the base files,
// and the cache that keeps a table file's blocks, reads them ahead in runs and
// writes them back in runs. A buffer is reused or freed only when it is clean
// and unpinned; inside a transaction the cache grows rather than write.
#include "engine/core/files/BufferedFile.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <set>
#include <utility>

#include "engine/core/engine/DataEngine.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/files/BaseFile.h"
#include "engine/library/system/OSFileLayer.h"
#include "engine/library/system/LargeBlocks.h"
#include "engine/library/system/OSFiles.h"
#include "engine/library/system/RecordsBitmap.h"
#include "engine/library/system/SystemInfo.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define KESTRO_POISON(at, size) ASAN_POISON_MEMORY_REGION(at, size)
#define KESTRO_UNPOISON(at, size) ASAN_UNPOISON_MEMORY_REGION(at, size)
#else
#define KESTRO_POISON(at, size) ((void)(at), (void)(size))
#define KESTRO_UNPOISON(at, size) ((void)(at), (void)(size))
#endif

namespace kestro {

namespace {

// The largest write run. Beyond bounding the scratch area, it keeps each
// write small: the OS may cache the file in pieces as large as one write, and
// every later write into such a piece - one record of a later commit - then
// costs time in proportion to the piece, not to the record (a record update
// measured several times slower after 2 MiB runs than after 64 KiB ones).
constexpr std::int64_t kMaxWriteRunBytes = 64 * 1024;

// A commit's write-back joins two runs of changed blocks that this many
// unchanged blocks or fewer keep apart: reading and writing one block along
// costs less than a second read and write (with two, only the read is saved,
// the writes stay apart, and the copying ate the gain).
constexpr std::int32_t kJoinGapBlocks = 1;

// The most bytes KeepFileBytes holds for one transaction, unless the file's
// cache may hold more (see KeptBytesLimit): a transaction that changes more
// blocks reads the rest back at its commit, as it would have, instead of
// holding a second copy of them all.
constexpr std::size_t kMaxKeptBytes = std::size_t{4} << 20;

// The file kinds' own fields beyond TBuffer's, at most.
constexpr std::size_t kBufferKindFields = 16;

// Spill files are copied into the table files in pieces of this size.
constexpr std::int64_t kSpillCopyPiece = 256 * 1024;

}  // namespace

// ---------------------------------------------------------------------------
// TEngineFile

TEngineFile::TEngineFile(TDataEngine& engine) : engine_(engine) {}

TEngineFile::~TEngineFile() {
  // Close is virtual, but a derived part is gone by now: close at this level.
  if (handle_ > 0 && baseFile_)
    engine_.CloseBaseFile(baseFile_, InMemory, handle_);
}

std::string TEngineFile::GetName() const { return FileName; }

TEngineErrorContext TEngineFile::ErrorContext() const {
  TEngineErrorContext context;
  context.TableName = GetName();
  return context;
}

void TEngineFile::RaiseFileError(std::uint16_t code) const { engine_.RaiseError(code, ErrorContext()); }

void TEngineFile::Open() {
  if (!FileExists())
    RaiseFileError(KESTRO_OSENOENT);
  ForcedReadOnly = false;
  bool readOnly = ReadOnly;
  bool forced = false;
  TBaseFile* file = nullptr;
  const std::int32_t result = engine_.OpenBaseFile(
      FileName, {.InMemory = InMemory, .Temporary = Temporary, .Hidden = Hidden, .Exclusive = Exclusive}, readOnly,
      forced, file);
  if (result < 0)
    RaiseFileError(static_cast<std::uint16_t>(-result));
  baseFile_ = file;
  handle_ = result;
  ReadOnly = readOnly;
  ForcedReadOnly = forced;
  isOpen_ = true;
}

void TEngineFile::Close() {
  if (handle_ > 0 && baseFile_)
    engine_.CloseBaseFile(baseFile_, InMemory, handle_);
  baseFile_ = nullptr;
  handle_ = 0;
  isOpen_ = false;
}

void TEngineFile::MakeFile() {
  TBaseFile* file = nullptr;
  const std::int32_t result =
      engine_.CreateBaseFile(FileName, {.InMemory = InMemory, .Temporary = Temporary, .Hidden = Hidden, .AsNamed = AsNamed},
                             file);
  if (result < 0)
    RaiseFileError(static_cast<std::uint16_t>(-result));
  baseFile_ = file;
  handle_ = result;
  isOpen_ = true;
}

void TEngineFile::DropFile() {
  const std::int32_t result = engine_.DeleteBaseFile(FileName, InMemory);
  if (result < 0)
    RaiseFileError(static_cast<std::uint16_t>(-result));
}

void TEngineFile::RenameTo(std::string_view newName) {
  const std::int32_t result = engine_.RenameBaseFile(FileName, InMemory, newName);
  if (result < 0)
    RaiseFileError(static_cast<std::uint16_t>(-result));
  FileName = std::string(newName);
}

void TEngineFile::CopyToFile(const std::string& name, int step, TCopyProgress progress, void* data,
                             std::uint8_t level) {
  if (!baseFile_)
    RaiseFileError(KESTRO_READERR);
  const int result = CopyFileTo(engine_, *baseFile_, handle_, step, progress, data, level, name, InMemory);
  if (result < 0)
    RaiseFileError(static_cast<std::uint16_t>(-result));
}

void TEngineFile::CopyFromFile(const std::string& name, int step, TCopyProgress progress, void* data) {
  if (!baseFile_)
    RaiseFileError(KESTRO_WRITEERR);
  const int result = CopyFileFrom(engine_, *baseFile_, handle_, step, progress, data, name, InMemory);
  if (result < 0) {
    TEngineErrorContext context = ErrorContext();
    context.TableName = FileName;
    engine_.RaiseError(static_cast<std::uint16_t>(-result), context);
  }
}

void TEngineFile::CopyToOpen(TEngineFile& target, int step, TCopyProgress progress, void* data, std::uint8_t level) {
  if (!baseFile_ || !target.baseFile_)
    RaiseFileError(KESTRO_WRITEERR);
  const int result =
      CopyFileToOpen(engine_, *baseFile_, handle_, step, progress, data, level, *target.baseFile_, target.handle_);
  if (result < 0)
    RaiseFileError(static_cast<std::uint16_t>(-result));
}

void TEngineFile::CopyFromOpen(TEngineFile& source, int step, TCopyProgress progress, void* data, std::int64_t size) {
  if (!baseFile_ || !source.baseFile_)
    RaiseFileError(KESTRO_READERR);
  const int result =
      CopyFileFromOpen(engine_, *baseFile_, handle_, step, progress, data, size, *source.baseFile_, source.handle_);
  if (result < 0)
    RaiseFileError(static_cast<std::uint16_t>(-result));
}

void TEngineFile::SkipInOpen(TEngineFile& source, std::int64_t size) {
  if (!source.baseFile_)
    RaiseFileError(KESTRO_READERR);
  const int result = SkipFileInOpen(engine_, *source.baseFile_, source.handle_, size);
  if (result < 0)
    RaiseFileError(static_cast<std::uint16_t>(-result));
}

std::int32_t TEngineFile::ReadChecked(void* buffer, std::int32_t count, bool allowShort) {
  if (!baseFile_)
    RaiseFileError(KESTRO_READERR);
  const std::int32_t got = baseFile_->ReadData(handle_, buffer, count);
  if (got == count || (allowShort && got >= 0))
    return got;
  RaiseFileError(KESTRO_READERR);
}

std::int32_t TEngineFile::ReadCheckedAt(void* buffer, std::int32_t count, std::int64_t offset, bool allowShort) {
  if (!baseFile_)
    RaiseFileError(KESTRO_READERR);
  const std::int32_t got = baseFile_->ReadDataAt(handle_, buffer, count, offset);
  if (got == count || (allowShort && got >= 0))
    return got;
  RaiseFileError(KESTRO_READERR);
}

std::uint8_t* TByteArena::Take(std::size_t count) {
  assert(count <= kLargest);
  if (kBlock - used_ < count) {
    // Room first, so that the block taken cannot be lost.
    if (blocks_.size() == blocks_.capacity())
      blocks_.reserve(std::max<std::size_t>(16, 2 * blocks_.size()));
    blocks_.push_back(static_cast<std::uint8_t*>(TakeStorageBlock(kBlock)));
    used_ = 0;
  }
  std::uint8_t* at = blocks_.back() + used_;
  used_ += count;
  return at;
}

void TByteArena::Clear() noexcept {
  for (std::uint8_t* block : blocks_)
    GiveStorageBlock(block, kBlock);
  blocks_.clear();
  used_ = kBlock;
}

void TCapturedBytes::Assign(const std::uint8_t* bytes, std::size_t count, TByteArena& arena) {
  if (count == 0 || count > TByteArena::kLargest) {
    assign(bytes, bytes + count);
    return;
  }
  std::uint8_t* at = arena.Take(count);
  std::memcpy(at, bytes, count);
  TByteStorage().swap(heap_);
  placed_ = at;
  placedSize_ = count;
}

void TCapturedBytes::Take(TByteStorage& bytes, TByteArena& arena) {
  if (bytes.size() > TByteArena::kLargest) {
    placed_ = nullptr;
    placedSize_ = 0;
    heap_.swap(bytes);
    bytes.clear();
    return;
  }
  Assign(bytes.data(), bytes.size(), arena);
  bytes.clear();
}

void TEngineFile::WriteChecked(const void* buffer, std::int32_t count) {
  if (!baseFile_)
    RaiseFileError(KESTRO_WRITEERR);
  if (capture_) {
    // A seek that fails here would file the bytes under another offset.
    TCapturedWrite write;
    write.Offset = SeekFile(OS_SEEK_CURRENT, 0);
    if (write.Offset < 0)
      RaiseFileError(KESTRO_WRITEERR);
    write.Cut = count == 0;
    if (count > 0) {
      write.Bytes.Assign(static_cast<const std::uint8_t*>(buffer), static_cast<std::size_t>(count), capture_->Arena());
      if (SeekFile(OS_SEEK_CURRENT, count) != write.Offset + count)
        RaiseFileError(KESTRO_WRITEERR);
    }
    capture_->push_back(std::move(write));
    return;
  }
  if (baseFile_->WriteData(handle_, buffer, count) != count)
    RaiseFileError(KESTRO_WRITEERR);
}

void TEngineFile::FlushToDisk() {
  if (baseFile_ && !capture_)
    baseFile_->FlushFile();
}

bool TEngineFile::LockRegion(bool lock, std::int64_t offset, std::int64_t length) {
  if (!baseFile_)
    return false;
  return lock ? baseFile_->LockRange(offset, length) : baseFile_->UnlockRange(offset, length);
}

bool TEngineFile::LockRegions(const TOSRange* ranges, std::int32_t count) {
  if (count <= 0)
    return true;
  return baseFile_ && baseFile_->LockRanges(ranges, count);
}

std::int32_t TEngineFile::UnlockRegions(const TOSRange* ranges, std::int32_t count) {
  if (count <= 0)
    return -1;
  return baseFile_ ? baseFile_->UnlockRanges(ranges, count) : 0;
}

std::int64_t TEngineFile::SeekFile(int origin, std::int64_t offset) {
  if (!baseFile_)
    return 0;
  return baseFile_->Seek(handle_, origin, offset);
}

std::int64_t TEngineFile::GetFileSize() {
  if (!baseFile_)
    return 0;
  TEngineFileGuard guard(*this);
  const std::int64_t position = SeekFile(OS_SEEK_CURRENT, 0);
  const std::int64_t end = SeekFile(OS_SEEK_END, 0);
  SeekFile(OS_SEEK_BEGIN, position);
  return end;
}

std::int64_t TEngineFile::CapturedFileSize() {
  if (!capture_)
    return GetFileSize();
  if (capturedSize_ < 0)
    capturedSize_ = GetFileSize();
  return capturedSize_;
}

bool TEngineFile::FileExists() { return engine_.FileExists(FileName, InMemory); }

void TEngineFile::EnterFile() {
  if (baseFile_)
    baseFile_->EnterState();
}

void TEngineFile::LeaveFile() {
  if (baseFile_)
    baseFile_->LeaveState();
}

// ---------------------------------------------------------------------------
// TBuffer

namespace {

// A block's content bytes in Owner, none where it has no block size yet.
std::uint32_t BlockDataSize(TBufferedFile& owner) {
  const std::int32_t size = owner.GetBufferDataSize();
  return size > 0 ? static_cast<std::uint32_t>(size) : 0;
}

}  // namespace

TBuffer::TBuffer(TBufferedFile& owner) : TBuffer(owner, BlockDataSize(owner)) {}

TBuffer::TBuffer(TBufferedFile& owner, std::uint32_t dataSize) : owner_(owner) {
  if (dataSize == 0)
    data_ = &empty_;
  SetDataSize(dataSize);
}

TBuffer::TBuffer(TBufferedFile& owner, std::uint8_t* storage, std::uint32_t capacity)
    : owner_(owner), data_(storage), inline_(capacity) {
  const std::uint32_t n = BlockDataSize(owner);
  if (owner.newUnzeroed_ && n <= capacity) {
    // The whole content is copied in next: zeroing it first cost a pass
    // over every appended record.
    storage[n] = 0;
    dataSize_ = n;
    return;
  }
  SetDataSize(n);
}

TBuffer::~TBuffer() {
  if (ownsData_)
    delete[] data_;
}

void TBuffer::operator delete(TBuffer* buffer, std::destroying_delete_t) {
  void* memory = dynamic_cast<void*>(buffer);
  TBufferedFile& owner = buffer->owner_;
  const bool inArena = buffer->inArena_;
  buffer->~TBuffer();
  if (inArena)
    owner.arena_.Give(memory);
  else
    ::operator delete(memory);
}

// ---------------------------------------------------------------------------
// TBufferArena

TBufferArena::~TBufferArena() {
  for (const TBlock& block : blocks_)
    KESTRO_UNPOISON(block.Bytes.get(), block.Slots * slotSize_);
}

void* TBufferArena::Take(std::size_t size) {
  size = (std::max(size, sizeof(void*)) + 7) & ~std::size_t(7);
  if (slotSize_ == 0)
    slotSize_ = size;
  if (size != slotSize_)
    return nullptr;
  void* slot = free_;
  if (slot) {
    KESTRO_UNPOISON(slot, slotSize_);
    std::memcpy(&free_, slot, sizeof free_);
  } else {
    if (next_ == end_) {
      if (current_ + 1 < blocks_.size()) {
        Enter(current_ + 1);
      } else {
        // Blocks double up to a large block: a one-row result takes little.
        const std::size_t slots = nextBlockSlots_;
        const std::size_t most = std::max<std::size_t>(1, kLargeBlockSize / slotSize_);
        const bool large = slots == most && slotSize_ <= kLargeBlockSize;
        blocks_.reserve(blocks_.size() + 1);
        blocks_.push_back({std::unique_ptr<std::uint8_t[], TBlockFree>(
                               large ? static_cast<std::uint8_t*>(TakeLargeBlock()) : new std::uint8_t[slots * slotSize_],
                               TBlockFree{large}),
                           slots});
        nextBlockSlots_ = std::max<std::size_t>(slots, std::min(slots * 2, most));
        Enter(blocks_.size() - 1);
      }
    }
    slot = next_;
    next_ += slotSize_;
    KESTRO_UNPOISON(slot, slotSize_);
  }
  ++taken_;
  return slot;
}

void TBufferArena::TBlockFree::operator()(std::uint8_t* bytes) const noexcept {
  if (Large)
    KeepLargeBlock(bytes);
  else
    delete[] bytes;
}

void TBufferArena::Give(void* slot) {
  // With every slot back, the free list would hand them out scattered.
  // A slot stays poisoned while free, so a record used after its buffer
  // went is still caught in a sanitizer build.
  if (--taken_ == 0) {
    KESTRO_POISON(slot, slotSize_);
    free_ = nullptr;
    Enter(0);
    return;
  }
  std::memcpy(slot, &free_, sizeof free_);
  KESTRO_POISON(slot, slotSize_);
  free_ = slot;
}

void TBufferArena::Enter(std::size_t block) {
  current_ = block;
  next_ = blocks_[block].Bytes.get();
  end_ = next_ + blocks_[block].Slots * slotSize_;
}

void TBuffer::SetDataSize(std::uint32_t n) {
  if (n == dataSize_ && data_)
    return;
  // One spare byte keeps Data valid for a zero-sized block.
  if (data_ && !ownsData_ && n <= inline_) {
    std::memset(data_, 0, std::size_t(n) + 1);
  } else {
    auto* fresh = new std::uint8_t[std::size_t(n) + 1]();
    if (ownsData_)
      delete[] data_;
    data_ = fresh;
    ownsData_ = true;
  }
  dataSize_ = n;
  AsInFile = false;
}

void TBuffer::Assign(const TBuffer& other) {
  Dirty = other.Dirty;
  AsInFile = false;
  Number = other.Number;
  std::memcpy(data_, other.data_, std::min(dataSize_, other.dataSize_));
}

void TBuffer::SetData(const void* source) {
  std::memcpy(data_, source, dataSize_);
  Dirty = true;
}

void TBuffer::GetData(void* target) const { std::memcpy(target, data_, dataSize_); }

void TBuffer::Clear(std::uint8_t) {
  std::memset(data_, 0, dataSize_);
  Dirty = false;
}

void TBuffer::LoadFrom(const std::uint8_t* source) {
  std::memcpy(data_, source, std::min<std::uint32_t>(dataSize_, owner_.GetBufferDataSize()));
  Dirty = false;
}

void TBuffer::SaveTo(std::uint8_t* target) {
  std::memcpy(target, data_, std::min<std::uint32_t>(dataSize_, owner_.GetBufferDataSize()));
  Dirty = false;
}

bool TBuffer::SameAs(const TBuffer& other) const {
  return dataSize_ == other.dataSize_ && std::memcmp(data_, other.data_, dataSize_) == 0;
}

bool TBuffer::SameAsData(const void* source) const { return std::memcmp(data_, source, dataSize_) == 0; }

std::size_t TBuffer::HeldBytes() const { return HeldBytesOf(sizeof(TBuffer) + kBufferKindFields); }

std::size_t TBuffer::HeldBytesOf(std::size_t objectSize) const {
  const std::size_t content = (ownsData_ ? std::size_t(dataSize_) + 1 : 0) + (inline_ > 0 ? inline_ + 1 : 0);
  // Content in the buffer's own block spares a heap block's header.
  const std::size_t bookkeeping = kBufferBookkeepingBytes - (inline_ > 0 && !ownsData_ ? 16 : 0);
  return objectSize + content + bookkeeping;
}

// ---------------------------------------------------------------------------
// TBufferedFile

// ---------------------------------------------------------------------------
// TBufferTable

bool TBufferTable::Insert(std::unique_ptr<TBuffer> buffer) {
  if (Find(buffer->Number))
    return false;
  // At most seven slots in ten are used, so that probes stay short.
  if ((size_ + 1) * 10 > (mask_ + 1) * 7)
    Grow();
  Place(buffer.release());
  ++size_;
  return true;
}

std::size_t TBufferTable::SlotOf(const TBuffer* buffer) const {
  if (size_ == 0)
    return mask_ + 1;
  for (std::size_t i = Home(buffer->Number);; i = (i + 1) & mask_) {
    const TSlot& slot = slots_[i];
    if (!slot.Buffer)
      return mask_ + 1;
    if (slot.Number == buffer->Number)
      return slot.Buffer == buffer ? i : mask_ + 1;
  }
}

void TBufferTable::Place(TBuffer* buffer) {
  std::size_t i = Home(buffer->Number);
  while (slots_[i].Buffer)
    i = (i + 1) & mask_;
  slots_[i] = TSlot{buffer->Number, buffer->cacheId_, buffer};
}

void TBufferTable::RefreshIds() {
  for (std::size_t i = 0; slots_ && i <= mask_; ++i)
    if (slots_[i].Buffer)
      slots_[i].Id = slots_[i].Buffer->cacheId_;
}

void TBufferTable::EraseSlot(std::size_t i) {
  // Moves later entries of the probe run back into the gap, so that no
  // search stops short of them.
  std::size_t gap = i;
  for (std::size_t j = (i + 1) & mask_; slots_[j].Buffer; j = (j + 1) & mask_) {
    const std::size_t home = Home(slots_[j].Number);
    // Entry j may fill the gap when its home is not inside (gap, j].
    const bool reachable = gap <= j ? (home <= gap || home > j) : (home <= gap && home > j);
    if (reachable) {
      slots_[gap] = slots_[j];
      gap = j;
    }
  }
  slots_[gap] = TSlot{};
}

std::unique_ptr<TBuffer> TBufferTable::Remove(TBuffer* buffer) {
  const std::size_t i = SlotOf(buffer);
  if (i > mask_)
    return nullptr;
  EraseSlot(i);
  --size_;
  return std::unique_ptr<TBuffer>(buffer);
}

bool TBufferTable::Rekey(TBuffer* buffer, std::int32_t number) {
  const std::size_t i = SlotOf(buffer);
  if (i > mask_)
    return false;
  assert(!Find(number));
  EraseSlot(i);
  buffer->SetNumber(number);
  Place(buffer);
  return true;
}

void TBufferTable::Grow() { Resize(slots_ ? (mask_ + 1) * 2 : 16); }

namespace {

// The fewest slots, a power of two, that hold Count buffers under the load
// the table keeps.
std::size_t SlotsFor(std::size_t count) {
  std::size_t slots = 16;
  while ((count + 1) * 10 > slots * 7)
    slots *= 2;
  return slots;
}

}  // namespace

void TBufferTable::Reserve(std::size_t count) {
  const std::size_t slots = SlotsFor(count);
  if (!slots_ || slots > mask_ + 1)
    Resize(slots);
}

void TBufferTable::Compact() {
  const std::size_t count = SlotsFor(size_);
  // A table far larger than its buffers (a transaction grew the cache, the
  // commit trimmed it) spreads every lookup over memory the CPU caches
  // cannot hold. An emptied table keeps what Empty kept: its file is
  // filled again (a result table, per run).
  if (!slots_ || mask_ + 1 < count * 4 || (size_ == 0 && mask_ + 1 <= kKeptSlots))
    return;
  try {
    Resize(count);
  } catch (const std::bad_alloc&) {
    // The larger table still works.
  }
}

void TBufferTable::Resize(std::size_t count) {
  const std::size_t oldCount = slots_ ? mask_ + 1 : 0;
  // Allocated before anything changes, so that a failure leaves the table.
  std::unique_ptr<TSlot[]> fresh = std::make_unique<TSlot[]>(count);
  std::unique_ptr<TSlot[]> old = std::move(slots_);
  slots_ = std::move(fresh);
  mask_ = count - 1;
  shift_ = 64 - static_cast<unsigned>(std::countr_zero(count));
  for (std::size_t i = 0; i < oldCount; ++i)
    if (old[i].Buffer)
      Place(old[i].Buffer);
}

void TBufferTable::Clear() {
  if (slots_)
    for (std::size_t i = 0; i <= mask_; ++i)
      if (slots_[i].Buffer)
        delete slots_[i].Buffer;
  slots_.reset();
  mask_ = 0;
  shift_ = 64;
  size_ = 0;
}

void TBufferTable::Empty() {
  if (!slots_ || mask_ + 1 > kKeptSlots) {
    Clear();
    return;
  }
  for (std::size_t i = 0; i <= mask_; ++i) {
    delete slots_[i].Buffer;
    slots_[i] = TSlot{};
  }
  size_ = 0;
}

struct TBufferedFile::TSpill {
  explicit TSpill(TDataEngine& engine) : File(engine) {}
  TEngineFile File;
  // One bit per block: the spill holds the block's current content and the
  // cache holds no buffer of it.
  std::vector<std::uint64_t> Held;
  std::int64_t Count = 0;
  // The file could not be made: the cache grows instead, as without a folder.
  bool Unavailable = false;

  bool Has(std::int32_t number) const {
    const std::size_t bit = static_cast<std::size_t>(number - 1);
    return number > 0 && bit / 64 < Held.size() && (Held[bit / 64] >> (bit % 64) & 1u) != 0;
  }
  void Set(std::int32_t number) {
    const std::size_t bit = static_cast<std::size_t>(number - 1);
    if (bit / 64 >= Held.size())
      Held.resize(bit / 64 + 1, 0);
    if (!Has(number)) {
      Held[bit / 64] |= std::uint64_t{1} << (bit % 64);
      ++Count;
    }
  }
  void Clear(std::int32_t number) {
    if (!Has(number))
      return;
    const std::size_t bit = static_cast<std::size_t>(number - 1);
    Held[bit / 64] &= ~(std::uint64_t{1} << (bit % 64));
    --Count;
  }
};

TBufferedFile::TBufferedFile(TDataEngine& engine, TTableContext* table) : TEngineFile(engine), table_(table) {}

TBufferedFile::~TBufferedFile() {
  FreeAllBuffers();
  TEngineFile::Close();
}

std::string TBufferedFile::GetName() const { return GetTableName(); }

void TBufferedFile::Open() {
  if (!IsOpen())
    TEngineFile::Open();
}

void TBufferedFile::Close() {
  FreeAllBuffers();
  TEngineFile::Close();
}

std::int32_t TBufferedFile::GetReadAheadCount(TDataCursor*, TReadDirection) { return 1; }

void TBufferedFile::GetUpcomingBlocks(TDataCursor*, TReadDirection, std::int32_t, std::vector<std::int32_t>& numbers) {
  numbers.clear();
}

const TRecordsBitmap* TBufferedFile::GetReadAheadWanted(TDataCursor*, TReadDirection) { return nullptr; }

void TBufferedFile::ResetCacheLimits() {
  hitCount_ = missCount_ = readCount_ = writeCount_ = 0;
  bytesRead_ = 0;
  capacity_ = ScaledMaxBufferCount();
  maxBytes_ = ScaledMaxBufferBytes();
  readAheadLimit_ = std::max<std::int32_t>(1, GetReadAheadLimit());
}

std::int32_t TBufferedFile::ScaledMaxBufferCount() {
  const std::int64_t count = std::int64_t(std::max<std::int32_t>(1, GetMaxBufferCount())) * budgetScale_;
  return static_cast<std::int32_t>(std::min<std::int64_t>(count, std::numeric_limits<std::int32_t>::max()));
}

std::int64_t TBufferedFile::ScaledMaxBufferBytes() {
  const std::int64_t bytes = std::max<std::int64_t>(1, GetMaxBufferBytes());
  return bytes > std::numeric_limits<std::int64_t>::max() / budgetScale_ ? std::numeric_limits<std::int64_t>::max()
                                                                          : bytes * budgetScale_;
}

void TBufferedFile::ScaleCacheBudget(std::int32_t scale) {
  budgetScale_ = std::max<std::int32_t>(1, scale);
  capacity_ = std::max(capacity_, ScaledMaxBufferCount());
  maxBytes_ = ScaledMaxBufferBytes();
}

void TBufferedFile::ResetHeader() {
  DropKept();
  {
    TEngineFileGuard guard(*this);
    if (SeekFile(OS_SEEK_BEGIN, GetFirstBufferOffset()) != GetFirstBufferOffset())
      RaiseFileError(KESTRO_WRITEERR);
    WriteChecked(nullptr, 0);
  }
  if (ForceBufferFlush())
    FlushToDisk();
  SetFilesWritten();
}

bool TBufferedFile::HeaderChanged() {
  const std::int32_t held = GetChangeCounter();
  ReadHeader();
  return GetChangeCounter() != held;
}

TEngineErrorContext TBufferedFile::ErrorContext() const {
  TEngineErrorContext context = TEngineFile::ErrorContext();
  context.DatabaseName = GetDatabaseName();
  return context;
}

std::string TBufferedFile::GetTableName() const { return table_ ? table_->GetTableName() : FileName; }

std::string TBufferedFile::GetDatabaseName() const { return table_ ? table_->GetDatabaseName() : std::string(); }

bool TBufferedFile::InTransaction() const { return table_ && table_->InTransaction(); }

bool TBufferedFile::ForceBufferFlush() const { return table_ && table_->ForceBufferFlush(); }

void TBufferedFile::SetFilesWritten() {
  if (table_)
    table_->SetFilesWritten();
}

std::int64_t TBufferedFile::BlockOffset(std::int32_t number) {
  return GetFirstBufferOffset() + (std::int64_t(number) - 1) * GetBufferSize();
}

std::int64_t TBufferedFile::GetDataEnd() {
  return GetFirstBufferOffset() + std::int64_t(GetBufferCount()) * GetBufferSize();
}

namespace {

// A scratch area of at most this many bytes stays between runs: a miss or
// a write-back of a few blocks then allocates nothing.
constexpr std::uint32_t kKeptScratchBytes = 64 * 1024;

void SizeScratch(std::unique_ptr<std::uint8_t[]>& area, std::uint32_t& size, std::uint32_t n) {
  if (n == 0 ? size <= kKeptScratchBytes : n <= size)
    return;
  area.reset();
  size = 0;
  if (n > 0) {
    // Filled by the read, or cleared by the write-back run that uses it.
    area = std::make_unique_for_overwrite<std::uint8_t[]>(n);
    size = n;
  }
}

}  // namespace

void TBufferedFile::SetReadBufferSize(std::uint32_t n) { SizeScratch(readBuffer_, readBufferSize_, n); }

void TBufferedFile::SetWriteBufferSize(std::uint32_t n) { SizeScratch(writeBuffer_, writeBufferSize_, n); }

TBuffer* TBufferedFile::Lookup(std::int32_t number) const {
  return buffers_.Find(number);
}

TBuffer* TBufferedFile::FindCached(std::int32_t number) const {
  TBuffer* b = Lookup(number);
  // Whoever gets a buffer may change it: a write-back must look at it.
  if (b)
    Watch(b);
  return b;
}

TBuffer* TBufferedFile::RecentAt(std::size_t i) const {
  std::int32_t id = recentFirst_;
  while (id >= 0 && i > 0) {
    id = links_[std::size_t(id)].Next;
    --i;
  }
  if (id < 0)
    return nullptr;
  TBuffer* b = byId_[std::size_t(id)];
  Watch(b);
  return b;
}

void TBufferedFile::WatchId(std::int32_t id) const {
  TCacheLink& link = links_[std::size_t(id)];
  if (link.WatchSlot >= 0)
    return;
  link.WatchSlot = static_cast<std::int32_t>(watched_.size());
  watched_.push_back(id);
}

void TBufferedFile::Unwatch(TBuffer* buffer) const {
  TCacheLink& link = links_[std::size_t(buffer->cacheId_)];
  const std::int32_t slot = link.WatchSlot;
  if (slot < 0)
    return;
  // Write-backs find dirty buffers only in the watch.
  assert(!buffer->Dirty);
  assert(static_cast<std::size_t>(slot) < watched_.size() &&
         watched_[static_cast<std::size_t>(slot)] == buffer->cacheId_);
  const std::int32_t last = watched_.back();
  watched_[static_cast<std::size_t>(slot)] = last;
  links_[std::size_t(last)].WatchSlot = slot;
  watched_.pop_back();
  link.WatchSlot = -1;
}

void TBufferedFile::LinkFront(TBuffer* buffer) {
  const std::int32_t id = buffer->cacheId_;
  TCacheLink& link = links_[std::size_t(id)];
  assert(link.Prior < 0 && link.Next < 0 && recentFirst_ != id);
  link.Prior = -1;
  link.Next = recentFirst_;
  link.FrontAt = ++fronts_;
  if (recentFirst_ >= 0)
    links_[std::size_t(recentFirst_)].Prior = id;
  recentFirst_ = id;
  if (recentLast_ < 0)
    recentLast_ = id;
}

void TBufferedFile::Unlink(TBuffer* buffer) {
  const std::int32_t id = buffer->cacheId_;
  TCacheLink& link = links_[std::size_t(id)];
  assert(link.Prior >= 0 ? links_[std::size_t(link.Prior)].Next == id : recentFirst_ == id);
  assert(link.Next >= 0 ? links_[std::size_t(link.Next)].Prior == id : recentLast_ == id);
  if (link.Prior >= 0)
    links_[std::size_t(link.Prior)].Next = link.Next;
  else if (recentFirst_ == id)
    recentFirst_ = link.Next;
  if (link.Next >= 0)
    links_[std::size_t(link.Next)].Prior = link.Prior;
  else if (recentLast_ == id)
    recentLast_ = link.Prior;
  link.Prior = link.Next = -1;
}

void TBufferedFile::Touch(TBuffer* buffer, std::int32_t id) {
  // A buffer put at the front since the last half of the list was, is
  // still well away from the end that reuse takes from: leaving it in place
  // spares relinking its neighbours (two likely cache misses), on every hit
  // of the pages a search always passes (the root, the upper levels) and on
  // half the hits of records looked up at random. Small caches keep the
  // exact order.
  const std::size_t size = buffers_.Size();
  if (size >= 64 && fronts_ - links_[std::size_t(id)].FrontAt < size / 2)
    return;
  MoveToFront(buffer);
}

void TBufferedFile::MoveToFront(TBuffer* buffer) {
  if (recentFirst_ == buffer->cacheId_)
    return;
  Unlink(buffer);
  LinkFront(buffer);
}

TBuffer* TBufferedFile::FindReusable() {
  std::int32_t found = recentLast_;
  while (found >= 0 && (byId_[std::size_t(found)]->Dirty || byId_[std::size_t(found)]->PinCount > 0))
    found = links_[std::size_t(found)].Prior;
  if (found < 0)
    return nullptr;
  // The search after this one starts at the buffer before Found: its flags
  // are fetched now, not when the next miss waits for them.
  if (const std::int32_t next = links_[std::size_t(found)].Prior; next >= 0)
    __builtin_prefetch(byId_[std::size_t(next)]);
  if (found == recentLast_)
    return byId_[std::size_t(found)];
  // The dirty and pinned buffers passed over stay unusable for a while (a
  // transaction keeps them dirty until its commit): moving them to the front
  // keeps each search from passing them again, so a cache that a
  // transaction filled is not scanned whole on every miss.
  const std::int32_t passedFirst = links_[std::size_t(found)].Next;
  const std::int32_t passedLast = recentLast_;
  links_[std::size_t(found)].Next = -1;
  recentLast_ = found;
  links_[std::size_t(passedFirst)].Prior = -1;
  links_[std::size_t(passedLast)].Next = recentFirst_;
  links_[std::size_t(recentFirst_)].Prior = passedLast;
  recentFirst_ = passedFirst;
  return byId_[std::size_t(found)];
}

bool TBufferedFile::Outgrows(std::size_t blocks) {
  const std::size_t held = buffers_.Size();
  if (blocks > std::size_t(std::numeric_limits<std::int32_t>::max()) ||
      std::int64_t(held + blocks) > std::int64_t(capacity_))
    return true;
  const std::int64_t least = std::int64_t(std::max<std::int32_t>(0, GetBufferDataSize())) +
                             std::int64_t(kBufferBookkeepingBytes);
  return heldBytes_ + least * static_cast<std::int64_t>(blocks) > maxBytes_;
}

bool TBufferedFile::Full() const {
  if (std::int64_t(buffers_.Size()) >= std::int64_t(capacity_))
    return true;
  const std::int64_t last = recentFirst_ >= 0 ? std::int64_t(byId_[std::size_t(recentFirst_)]->counted_) : 0;
  return heldBytes_ + last > maxBytes_;
}

bool TBufferedFile::CanWriteBlocksPastEnd() {
  if (InTransaction() || WriteCapture() || spill_)
    return false;
  const std::int32_t count = GetBufferCount();
  for (const TBuffer* b : byId_)
    if (b && b->Number > count)
      return false;
  return true;
}

void TBufferedFile::WriteBlocksPastEnd(const std::uint8_t* bytes, std::int32_t count) {
  const std::int64_t blockSize = GetBufferSize();
  if (count <= 0 || blockSize <= 0)
    return;
  const std::int64_t length = blockSize * count;
  if (length > std::numeric_limits<std::int32_t>::max())
    RaiseFileError(KESTRO_WRITEERR);
  {
    TEngineFileGuard guard(*this);
    const std::int64_t at = GetDataEnd();
    if (SeekFile(OS_SEEK_BEGIN, at) != at)
      RaiseFileError(KESTRO_WRITEERR);
    WriteChecked(bytes, static_cast<std::int32_t>(length));
  }
  DropKept();
  SetFilesWritten();
  ++writeCount_;
}

void TBufferedFile::ReserveBuffers(std::size_t more) {
  buffers_.Reserve(buffers_.Size() + more);
  const std::size_t ids = byId_.size() + more;
  links_.reserve(ids);
  byId_.reserve(ids);
  watched_.reserve(watched_.size() + more);
}

std::int32_t TBufferedFile::AcquireId() {
  if (!freeIds_.empty()) {
    const std::int32_t id = freeIds_.back();
    freeIds_.pop_back();
    return id;
  }
  if (byId_.size() >= std::size_t(std::numeric_limits<std::int32_t>::max()))
    throw std::bad_alloc();
  // Both grow (by doubling) before either holds the new id, so a failure
  // changes nothing.
  if (byId_.size() == byId_.capacity() || links_.size() == links_.capacity()) {
    const std::size_t room = std::max<std::size_t>(16, byId_.size() * 2);
    links_.reserve(room);
    byId_.reserve(room);
  }
  links_.emplace_back();
  byId_.push_back(nullptr);
  return static_cast<std::int32_t>(byId_.size() - 1);
}

void TBufferedFile::ReleaseId(TBuffer* buffer) {
  const std::int32_t id = buffer->cacheId_;
  if (id < 0)
    return;
  assert(links_[std::size_t(id)].Prior < 0 && links_[std::size_t(id)].Next < 0 &&
         links_[std::size_t(id)].WatchSlot < 0);
  byId_[std::size_t(id)] = nullptr;
  buffer->cacheId_ = -1;
  // The free list was reserved for every id, so this does not allocate.
  freeIds_.push_back(id);
}

void TBufferedFile::CompactIds() {
  const std::size_t live = buffers_.Size();
  if (byId_.size() < 64 || byId_.size() < live * 4)
    return;
  try {
    std::vector<TCacheLink> links(live);
    std::vector<TBuffer*> byId(live);
    std::vector<std::int32_t> watched;
    watched.reserve(watched_.size());
    std::vector<std::int32_t> freeIds;
    freeIds.reserve(live);
    std::vector<std::int32_t> renumber(byId_.size(), -1);
    std::int32_t next = 0;
    for (std::int32_t id = recentFirst_; id >= 0; id = links_[std::size_t(id)].Next)
      renumber[std::size_t(id)] = next++;
    if (std::size_t(next) != live)
      return;  // the list and the table disagree: leave both alone
    for (std::int32_t id = recentFirst_; id >= 0; id = links_[std::size_t(id)].Next) {
      const TCacheLink& old = links_[std::size_t(id)];
      TCacheLink& link = links[std::size_t(renumber[std::size_t(id)])];
      link.Prior = old.Prior >= 0 ? renumber[std::size_t(old.Prior)] : -1;
      link.Next = old.Next >= 0 ? renumber[std::size_t(old.Next)] : -1;
      link.FrontAt = old.FrontAt;
      byId[std::size_t(renumber[std::size_t(id)])] = byId_[std::size_t(id)];
    }
    for (const std::int32_t id : watched_) {
      const std::int32_t fresh = renumber[std::size_t(id)];
      links[std::size_t(fresh)].WatchSlot = static_cast<std::int32_t>(watched.size());
      watched.push_back(fresh);
    }
    for (std::size_t i = 0; i < live; ++i)
      byId[i]->cacheId_ = static_cast<std::int32_t>(i);
    buffers_.RefreshIds();
    recentFirst_ = live > 0 ? 0 : -1;
    recentLast_ = live > 0 ? static_cast<std::int32_t>(live - 1) : -1;
    links_.swap(links);
    byId_.swap(byId);
    watched_.swap(watched);
    freeIds_.swap(freeIds);
  } catch (const std::bad_alloc&) {
    // The larger links still work.
  }
}

void TBufferedFile::Drop(TBuffer* buffer) {
  // Only a clean, unpinned buffer may leave the cache one by one.
  assert(!buffer->Dirty && buffer->PinCount == 0);
  std::unique_ptr<TBuffer> owned = buffers_.Remove(buffer);
  if (!owned)
    RaiseCorrupt();
  Uncount(buffer);
  Unlink(buffer);
  Unwatch(buffer);
  ReleaseId(buffer);
}

void TBufferedFile::Recount(TBuffer* buffer) {
  const std::size_t now = buffer->HeldBytes();
  heldBytes_ += static_cast<std::int64_t>(now) - static_cast<std::int64_t>(buffer->counted_);
  buffer->counted_ = static_cast<std::uint32_t>(now);
}

void TBufferedFile::Uncount(TBuffer* buffer) {
  heldBytes_ -= static_cast<std::int64_t>(buffer->counted_);
  buffer->counted_ = 0;
}

void TBufferedFile::KeepWithinBudget() {
  while (OverBudget() && buffers_.Size() > 0) {
    if (FreeOneBuffer())
      continue;
    if (!InTransaction() || TakeAllowance() || !SpillBuffers())
      break;
  }
}

bool TBufferedFile::TakeAllowance() {
  // A file that cannot spill grows anyway: the room stays for those that can.
  if (InMemory || !table_ || (spill_ && spill_->Unavailable) || table_->SpillDirectory().empty())
    return false;
  const std::int64_t block = std::int64_t(std::max<std::int32_t>(0, GetBufferSize())) +
                             std::int64_t(kBufferBookkeepingBytes);
  // The allowance is counted in bytes: a cache bounded only by its count
  // spills as before.
  if (maxBytes_ >= std::numeric_limits<std::int64_t>::max() / 4)
    return false;
  const std::int64_t room = maxBytes_ + allowance_;
  const std::int64_t wanted = heldBytes_ + block + std::max<std::int64_t>(maxBytes_ / 4, block) - room;
  if (wanted <= 0)
    return true;
  if (!Engine().TakeTransactionBuffers(wanted))
    return false;
  allowance_ += wanted;
  return true;
}

void TBufferedFile::ReturnAllowance() {
  if (allowance_ == 0)
    return;
  Engine().ReturnTransactionBuffers(allowance_);
  allowance_ = 0;
  while (OverBudget()) {
    TBuffer* found = FindReusable();
    if (!found)
      break;
    Drop(found);
  }
}

std::int64_t TBufferedFile::SpilledCount() const { return spill_ ? spill_->Count : 0; }

bool TBufferedFile::Spilled(std::int32_t number) const { return spill_ && spill_->Has(number); }

namespace {

// A spill file's name carries its process's id ("kspill<pid>-<random>.tmp"):
// a killed process never deletes its spills, and the next process to spill
// into the folder deletes them once it sees that process gone.
constexpr const char* kSpillPrefix = "kspill";

std::uint32_t SpillOwner(const std::string& name) {
  const std::size_t prefix = std::strlen(kSpillPrefix);
  std::uint64_t pid = 0;
  std::size_t at = prefix;
  for (; at < name.size() && name[at] >= '0' && name[at] <= '9' && pid <= 0xFFFFFFFFu; ++at)
    pid = pid * 10 + static_cast<std::uint64_t>(name[at] - '0');
  if (at == prefix || at >= name.size() || name[at] != '-' || pid > 0xFFFFFFFFu)
    return 0;
  return static_cast<std::uint32_t>(pid);
}

// Once per folder and process: what spilled there before is either ours or
// of a process still running, or left by one that ended.
void RemoveLeftSpills(const std::string& folder) {
  static std::mutex lock;
  static std::set<std::string> swept;
  {
    std::lock_guard<std::mutex> guard(lock);
    if (!swept.insert(folder).second)
      return;
  }
  std::vector<std::string> names;
  ListFiles(names, folder + kSpillPrefix + "*.tmp", true);
  for (const std::string& name : names) {
    const std::uint32_t owner = SpillOwner(name);
    if (owner != 0 && owner != GetOwnProcessId() && !ProcessRuns(owner))
      DeleteOSFile(folder + name);
  }
}

}  // namespace

bool TBufferedFile::SpillBuffers() {
  if (InMemory || !table_)
    return false;
  if (!spill_) {
    spill_ = std::make_unique<TSpill>(Engine());
    const std::string folder = table_->SpillDirectory();
    if (!folder.empty())
      RemoveLeftSpills(folder);
    char name[64];
    std::snprintf(name, sizeof name, "%s%u-%08x%08x.tmp", kSpillPrefix, GetOwnProcessId(),
                  Engine().Random(0xFFFFFFFFu), Engine().Random(0xFFFFFFFFu));
    spill_->File.FileName = folder + name;
    spill_->File.Temporary = true;
    try {
      if (!folder.empty())
        spill_->File.MakeFile();
    } catch (const EKESTROEngineError&) {
    }
    // Without a folder or room for a spill, the transaction keeps its
    // blocks in memory.
    spill_->Unavailable = !spill_->File.IsOpen();
  }
  const std::int64_t blockSize = GetBufferSize();
  const std::int32_t count = GetBufferCount();
  if (spill_->Unavailable || blockSize <= 0)
    return false;
  // A quarter of the cache at a time, so that the spill is written in runs
  // and a bulk load does not stop at every buffer.
  const std::int64_t wanted = std::max<std::int64_t>(1, heldBytes_ / 4);
  std::vector<TBuffer*> chosen;
  std::int64_t freed = 0;
  for (std::int32_t id = recentLast_; id >= 0 && freed < wanted; id = links_[std::size_t(id)].Prior) {
    TBuffer* b = byId_[std::size_t(id)];
    if (b->Dirty && b->PinCount == 0 && b->Number >= 1 && b->Number <= count) {
      chosen.push_back(b);
      freed += static_cast<std::int64_t>(b->counted_);
    }
  }
  if (chosen.empty())
    return false;
  std::sort(chosen.begin(), chosen.end(), [](const TBuffer* a, const TBuffer* b) { return a->Number < b->Number; });

  std::size_t start = 0;
  try {
    while (start < chosen.size()) {
      std::size_t end = start;
      SpillRun(chosen, start, end, PackRun(chosen, start, end, {}));
      for (std::size_t i = start; i < end; ++i) {
        TBuffer* b = chosen[i];
        Drop(b);
      }
      start = end;
    }
  } catch (const EKESTROEngineError&) {
    // SaveTo marked the failed run clean although it went nowhere: it and
    // the later runs stay in memory, changed, and the cache grows instead.
    for (std::size_t i = start; i < chosen.size(); ++i)
      chosen[i]->Dirty = true;
    SetWriteBufferSize(0);
    spill_->Unavailable = true;
    return start > 0;
  }
  SetWriteBufferSize(0);
  return true;
}

void TBufferedFile::SpillRun(const std::vector<TBuffer*>& sorted, std::size_t start, std::size_t end,
                             std::int64_t runBytes) {
  const std::int64_t at = (std::int64_t(sorted[start]->Number) - 1) * GetBufferSize();
  {
    TEngineFileGuard guard(spill_->File);
    if (spill_->File.SeekFile(OS_SEEK_BEGIN, at) != at)
      RaiseFileError(KESTRO_WRITEERR);
    spill_->File.WriteChecked(writeBuffer_.get(), static_cast<std::int32_t>(runBytes));
  }
  for (std::size_t i = start; i < end; ++i)
    spill_->Set(sorted[i]->Number);
}

TBuffer* TBufferedFile::ReadSpilled(std::uint8_t kind, std::int32_t number) {
  if (!Spilled(number))
    return nullptr;
  ++missCount_;
  const std::int64_t blockSize = GetBufferSize();
  TBuffer* b = ObtainBuffer(kind, number);
  try {
    SetReadBufferSize(static_cast<std::uint32_t>(blockSize));
    const std::int64_t at = (std::int64_t(number) - 1) * blockSize;
    {
      TEngineFileGuard guard(spill_->File);
      if (spill_->File.SeekFile(OS_SEEK_BEGIN, at) != at)
        RaiseFileError(KESTRO_READERR);
      spill_->File.ReadChecked(readBuffer_.get(), static_cast<std::int32_t>(blockSize), false);
    }
    b->LoadFrom(readBuffer_.get());
  } catch (...) {
    // Never leave a block cached with content that was not read.
    Drop(b);
    SetReadBufferSize(0);
    throw;
  }
  SetReadBufferSize(0);
  // Still a change the table files do not have yet: dirty, and nothing of
  // it may be taken for what the file holds when it is saved.
  b->SaveFailed();
  spill_->Clear(number);
  Recount(b);
  return b;
}

void TBufferedFile::WriteSpilled() {
  if (!spill_ || spill_->Count == 0)
    return;
  const std::int64_t blockSize = GetBufferSize();
  if (blockSize <= 0)
    RaiseCorrupt();
  const std::int32_t count = GetBufferCount();
  TCapturedWrites* capture = WriteCapture();
  std::vector<std::uint8_t> piece;
  for (std::int32_t n = 1; n <= count; ++n) {
    if (!spill_->Has(n))
      continue;
    std::int32_t last = n;
    while (last < count && spill_->Has(last + 1))
      ++last;
    const std::int64_t from = (std::int64_t(n) - 1) * blockSize;
    const std::int64_t length = (std::int64_t(last) - n + 1) * blockSize;
    if (capture) {
      // The journaled commit copies the run itself, after its journal.
      TCapturedWrite& write = capture->emplace_back();
      write.Offset = BlockOffset(n);
      write.Source = &spill_->File;
      write.SourceOffset = from;
      write.Length = length;
    } else {
      for (std::int64_t done = 0; done < length;) {
        const std::int64_t step = std::min(length - done, kSpillCopyPiece);
        piece.resize(static_cast<std::size_t>(step));
        {
          TEngineFileGuard guard(spill_->File);
          if (spill_->File.SeekFile(OS_SEEK_BEGIN, from + done) != from + done)
            RaiseFileError(KESTRO_READERR);
          spill_->File.ReadChecked(piece.data(), static_cast<std::int32_t>(step), false);
        }
        TEngineFileGuard guard(*this);
        if (SeekFile(OS_SEEK_BEGIN, BlockOffset(n) + done) != BlockOffset(n) + done)
          RaiseFileError(KESTRO_WRITEERR);
        WriteChecked(piece.data(), static_cast<std::int32_t>(step));
        done += step;
      }
    }
    SetFilesWritten();
    ++writeCount_;
    n = last;
  }
  // The blocks are the file's now (or the commit's); a captured spill stays
  // open until the commit has copied it.
  spill_->Held.clear();
  spill_->Count = 0;
  if (!capture)
    DropSpill();
}

void TBufferedFile::DropSpill() {
  ReturnAllowance();
  if (!spill_)
    return;
  spill_->File.Close();
  spill_.reset();
}

void TBufferedFile::Blank(TBuffer& buffer, std::uint8_t kind, std::int32_t number) {
  if (!fill_ || number != fillNumber_) {
    buffer.Clear(kind);
    return;
  }
  assert(buffer.DataSize() == static_cast<std::uint32_t>(std::max(0, GetBufferDataSize())));
  std::memcpy(buffer.Data(), fill_, buffer.DataSize());
  buffer.Dirty = false;
}

TBuffer* TBufferedFile::AppendWith(TDataCursor* cursor, const void* content) {
  const std::int32_t count = GetBufferCount();
  if (count == std::numeric_limits<std::int32_t>::max())
    RaiseCorrupt();
  fill_ = content;
  fillNumber_ = count + 1;
  TBuffer* buffer = nullptr;
  try {
    // An appended block is never read, so no change check can fail it.
    if (!GetBuffer(cursor, 0, buffer, rdNone, false, fillNumber_))
      RaiseCorrupt();
  } catch (...) {
    fill_ = nullptr;
    throw;
  }
  fill_ = nullptr;
  buffer->Dirty = true;
  return buffer;
}

TBuffer* TBufferedFile::AllocateBuffer(std::uint8_t kind, std::int32_t number) {
  newUnzeroed_ = fill_ && number == fillNumber_;
  std::unique_ptr<TBuffer> owned;
  try {
    owned = NewBuffer();
  } catch (...) {
    newUnzeroed_ = false;
    throw;
  }
  newUnzeroed_ = false;
  Blank(*owned, kind, number);
  owned->AsInFile = false;
  owned->SetNumber(number);
  TBuffer* buffer = owned.get();
  const std::int32_t id = AcquireId();
  // The table keeps the id with the buffer.
  buffer->cacheId_ = id;
  try {
    freeIds_.reserve(byId_.capacity());
    [[maybe_unused]] const bool added = buffers_.Insert(std::move(owned));
    // A second buffer for one block would be freed here while linked.
    assert(added);
  } catch (...) {
    freeIds_.push_back(id);
    throw;
  }
  buffer->cacheId_ = id;
  byId_[std::size_t(id)] = buffer;
  LinkFront(buffer);
  Recount(buffer);
  return buffer;
}

TBuffer* TBufferedFile::RecycleBuffer(std::uint8_t kind, std::int32_t number) {
  TBuffer* found = FindReusable();
  if (!found && !InTransaction() && WriteDirtyBuffers(true))
    found = FindReusable();
  // A transaction's changed buffers stay while the engine's allowance has
  // room for them (the cache grows below), then move to its spill file.
  if (!found && InTransaction() && !TakeAllowance() && SpillBuffers())
    return AllocateBuffer(kind, number);
  if (!found) {
    // Everything is dirty or pinned, or a transaction forbids writing:
    // the cache grows instead. It grows by half its size at least, so that a
    // bulk load outgrowing the cache searches it only a few times.
    const std::int64_t growth =
        std::max<std::int64_t>(GetCapacityGrowth(), static_cast<std::int64_t>(buffers_.Size() / 2));
    capacity_ = static_cast<std::int32_t>(std::min<std::int64_t>(
        std::int64_t(capacity_) + std::max<std::int64_t>(1, growth), std::numeric_limits<std::int32_t>::max()));
    return AllocateBuffer(kind, number);
  }
  return Reuse(found, kind, number);
}

TBuffer* TBufferedFile::Reuse(TBuffer* found, std::uint8_t kind, std::int32_t number) {
  // Reuse drops the content: it must be on disk and nobody may hold it.
  assert(!found->Dirty && found->PinCount == 0);
  // Re-keying finds Found's entry (a buffer the table does not hold under
  // its number is corruption) and allocates nothing, so it comes first: a
  // failure leaves the cache as it was.
  if (!buffers_.Rekey(found, number))
    RaiseCorrupt();
  Unwatch(found);
  MoveToFront(found);
  Blank(*found, kind, number);
  found->AsInFile = false;
  Recount(found);
  return found;
}

void TBufferedFile::PrefetchReuse() const {
  // Whether the cache is full is not known before the read; a wrong guess
  // costs only the prefetches.
  const std::int32_t last = recentLast_;
  if (last < 0 || (static_cast<std::int64_t>(buffers_.Size()) < capacity_ && !OverBudget()))
    return;
  const TCacheLink& link = links_[std::size_t(last)];
  const TBuffer* b = byId_[std::size_t(last)];
  if (link.Prior >= 0) {
    __builtin_prefetch(&links_[std::size_t(link.Prior)], 1);
    // The next miss's reuse then finds its buffer without waiting.
    __builtin_prefetch(&byId_[std::size_t(link.Prior)]);
  }
  if (link.WatchSlot >= 0) {
    __builtin_prefetch(&watched_[std::size_t(link.WatchSlot)], 1);
    __builtin_prefetch(&links_[std::size_t(watched_.back())], 1);
  }
  // The object, then its content (which follows it in one block), which
  // the read overwrites.
  const auto* at = reinterpret_cast<const char*>(b);
  for (int line = 0; line < 4; ++line)
    __builtin_prefetch(at + 64 * line, 1);
  buffers_.Prefetch(b->Number);
}

TBuffer* TBufferedFile::ObtainBuffer(std::uint8_t kind, std::int32_t number) {
  while (OverBudget() && buffers_.Size() > 0) {
    TBuffer* found = FindReusable();
    if (!found) {
      KeepWithinBudget();
      break;
    }
    // The buffer whose freeing would bring the cache within its budget
    // takes the block instead: a miss in a full cache frees and allocates
    // nothing.
    if (heldBytes_ - static_cast<std::int64_t>(found->counted_) <= maxBytes_ + allowance_)
      return Reuse(found, kind, number);
    Drop(found);
  }
  if (static_cast<std::int64_t>(buffers_.Size()) >= capacity_)
    return RecycleBuffer(kind, number);
  return AllocateBuffer(kind, number);
}

bool TBufferedFile::FreeOneBuffer() {
  TBuffer* found = FindReusable();
  // Trimming must not write inside a transaction either: the cache then
  // keeps its dirty buffers until the commit.
  if (!found && !InTransaction() && WriteDirtyBuffers(true))
    found = FindReusable();
  if (!found)
    return false;
  Drop(found);
  return true;
}

void TBufferedFile::FreeAllBuffers() {
  recentFirst_ = recentLast_ = -1;
  scanCount_ = 0;
  scanRun_ = {};
  // Room for as many buffers as the table keeps slots for stays, for a file
  // filled again; more is given back.
  auto reset = [](auto& list) {
    if (list.capacity() > TBufferTable::kKeptSlots)
      list = {};
    else
      list.clear();
  };
  reset(watched_);
  reset(links_);
  reset(byId_);
  reset(freeIds_);
  buffers_.Empty();
  dirtyList_.clear();
  heldBytes_ = 0;
  DropSpill();
  DropKept();
}

// A statement's own transaction commits about twice the file's cache at a
// time (see TChangeTransaction): the old bytes of that many blocks are
// kept, so that none of its commits reads its blocks back a second time.
std::size_t TBufferedFile::KeptBytesLimit() {
  const std::int64_t cache = GetMaxBufferBytes();
  return cache > 0 && cache < std::int64_t{1} << 40 ? std::max(kMaxKeptBytes, 2 * std::size_t(cache)) : kMaxKeptBytes;
}

void TBufferedFile::KeepFileBytes(TBuffer& buffer) {
  const std::int64_t blockSize = GetBufferSize();
  if (buffer.Dirty || !buffer.AsInFile || !table_ || !table_->InTransaction() || !table_->Journaled() ||
      blockSize <= 0 || buffer.DataSize() != static_cast<std::uint64_t>(blockSize) ||
      keptBytes_.size() + static_cast<std::size_t>(blockSize) > KeptBytesLimit())
    return;
  const std::size_t at = keptBytes_.size();
  GrowBytes(keptBytes_, at + static_cast<std::size_t>(blockSize));
  try {
    kept_.push_back(TKept{buffer.Number, at});
  } catch (...) {
    keptBytes_.resize(at);
    throw;
  }
  buffer.SaveFileBytes(keptBytes_.data() + at);
}

void TBufferedFile::SortKept() {
  // A block kept twice (an edit that failed before it changed the block)
  // holds the same bytes both times.
  // Kept in the order the blocks were changed: a walk in file order (an
  // UPDATE of many records) has them sorted already.
  const auto byNumber = [](const TKept& a, const TKept& b) { return a.Number < b.Number; };
  if (!std::is_sorted(kept_.begin(), kept_.end(), byNumber))
    std::stable_sort(kept_.begin(), kept_.end(), byNumber);
  kept_.erase(
      std::unique(kept_.begin(), kept_.end(), [](const TKept& a, const TKept& b) { return a.Number == b.Number; }),
      kept_.end());
}

std::size_t TBufferedFile::KeptIndex(std::int32_t number) const {
  // A write-back asks in ascending order, mostly for the block after the
  // last one found: the search goes on from there, a few steps before it
  // halves what is left, each step of which is a likely cache miss.
  constexpr std::size_t kSteps = 4;
  std::size_t at = keptFrom_ < kept_.size() && kept_[keptFrom_].Number <= number ? keptFrom_ : 0;
  for (std::size_t step = 0; step < kSteps && at < kept_.size() && kept_[at].Number < number; ++step)
    ++at;
  if (at < kept_.size() && kept_[at].Number < number)
    at = static_cast<std::size_t>(std::lower_bound(kept_.begin() + std::ptrdiff_t(at), kept_.end(), number,
                                                   [](const TKept& k, std::int32_t n) { return k.Number < n; }) -
                                  kept_.begin());
  keptFrom_ = at;
  return at < kept_.size() && kept_[at].Number == number ? at : kept_.size();
}

bool TBufferedFile::TakeKept(std::size_t at, std::int32_t first, TByteStorage& bytes) {
  const auto blockSize = static_cast<std::size_t>(GetBufferSize());
  if (kept_.empty() || blockSize == 0 || bytes.size() % blockSize != 0)
    return false;
  std::size_t i = at;
  for (std::size_t done = 0; done < bytes.size(); done += blockSize, ++i) {
    if (i >= kept_.size() || std::int64_t(kept_[i].Number) != std::int64_t(first) + std::int64_t(done / blockSize))
      return false;
    std::memcpy(bytes.data() + done, keptBytes_.data() + kept_[i].At, blockSize);
  }
  return true;
}

std::pair<std::size_t, std::size_t> TBufferedFile::TakeFileBytes(std::int32_t first, TByteStorage& bytes) {
  const auto blockSize = static_cast<std::size_t>(GetBufferSize());
  if (blockSize == 0 || bytes.size() % blockSize != 0)
    return {0, bytes.size()};
  std::size_t from = bytes.size(), to = 0;
  for (std::size_t done = 0; done < bytes.size(); done += blockSize) {
    const TBuffer* b = Lookup(static_cast<std::int32_t>(first + std::int64_t(done / blockSize)));
    if (!b || !b->FileBytes(bytes.data() + done)) {
      from = std::min(from, done);
      to = done + blockSize;
    }
  }
  return from < to ? std::pair{from, to} : std::pair<std::size_t, std::size_t>{0, 0};
}

void TBufferedFile::DropKept() {
  // A usual transaction's worth stays allocated for the next one; what an
  // unusually large one took goes back.
  constexpr std::size_t kKeptBytesKept = std::size_t{256} << 10;
  if (keptBytes_.capacity() > kKeptBytesKept) {
    TByteStorage().swap(keptBytes_);
    std::vector<TKept>().swap(kept_);
  }
  kept_.clear();
  keptBytes_.clear();
}

void TBufferedFile::TrimBuffers() {
  if (!InTransaction())
    ReturnAllowance();
  const std::int32_t limit = ScaledMaxBufferCount();
  while (static_cast<std::int64_t>(buffers_.Size()) > limit && FreeOneBuffer()) {
  }
  buffers_.Compact();
  CompactIds();
  capacity_ = std::max<std::int32_t>(static_cast<std::int32_t>(buffers_.Size()), limit);
}

void TBufferedFile::ReleaseBuffer(TBuffer* buffer) {
  if (!buffer)
    return;
  buffer->Unpin();
  if (buffer->PinCount == 0)
    buffer->Unpinned();
  // Its holder may have changed how much it takes (an index page's entries).
  Recount(buffer);
}

TBuffer* TBufferedFile::PeekCached(std::int32_t number) {
  if (number <= 0 || number > GetBufferCount())
    return nullptr;
  std::int32_t id = -1;
  TBuffer* found = buffers_.Find(number, id);
  buffers_.PrefetchNextRun(number);
  if (!found)
    return nullptr;
  if (!keepOrder_)
    Touch(found, id);
  ++hitCount_;
  return found;
}

TBufferedFile::TVisit TBufferedFile::VisitBlock(TDataCursor* cursor, std::int32_t number, TByteVisitor visit,
                                                void* context) {
  const std::int64_t blockSize = GetBufferSize();
  if (number <= 0 || number > GetBufferCount() || !BaseFile() || blockSize <= 0 || !ReadsInPlace() ||
      InTransaction())
    return TVisit::NotServed;
  std::int32_t id = -1;
  if (buffers_.Find(number, id) || (spill_ && Spilled(number)))
    return TVisit::NotServed;
  if (table_ && !table_->StrictChangeDetection() && table_->CheckForChanges(cursor))
    return TVisit::Changed;
  if (!BaseFile()->VisitDataAt(Handle(), BlockOffset(number), static_cast<std::int32_t>(blockSize), visit, context))
    return TVisit::NotServed;
  ++missCount_;
  ++readCount_;
  bytesRead_ += static_cast<std::uint64_t>(blockSize);
  return TVisit::Visited;
}

bool TBufferedFile::ScanRunHolds(std::int32_t number) const {
  return number >= scanFirst_ && number - scanFirst_ < scanCount_ && BaseFile() &&
         BaseFile()->WriteGeneration() == scanWrites_;
}

const std::uint8_t* TBufferedFile::ScanBlock(TDataCursor* cursor, std::int32_t number) {
  const std::int32_t count = GetBufferCount();
  const std::int64_t blockSize = GetBufferSize();
  // A file the cache could keep half of is read through it.
  if (number <= 0 || number > count || !BaseFile() || blockSize <= 0 || count <= capacity_ / 2)
    return nullptr;
  std::int32_t id = -1;
  if (buffers_.Find(number, id) || (spill_ && Spilled(number)))
    return nullptr;
  if (!ScanRunHolds(number)) {
    scanCount_ = 0;
    if (table_ && !table_->StrictChangeDetection() && table_->CheckForChanges(cursor))
      return nullptr;
    // Runs of up to 256 KiB: the bytes are copied out once, while still in
    // the processor's cache.
    constexpr std::int64_t kScanRunBytes = 256 * 1024;
    std::int64_t wanted = std::min<std::int64_t>(GetReadAheadCount(cursor, rdForward), kScanRunBytes / blockSize);
    wanted = std::max<std::int64_t>(1, std::min<std::int64_t>(wanted, std::int64_t(count) - number + 1));
    const bool allowShort = (Exclusive || InTransaction()) && table_ && table_->FilesWritten();
    scanRun_.resize(std::size_t(wanted * blockSize));
    // Taken before the read: a write meanwhile leaves the run stale.
    scanWrites_ = BaseFile()->WriteGeneration();
    ++missCount_;
    const std::int32_t got =
        ReadCheckedAt(scanRun_.data(), static_cast<std::int32_t>(wanted * blockSize), BlockOffset(number), allowShort);
    ++readCount_;
    bytesRead_ += static_cast<std::uint64_t>(got);
    scanFirst_ = number;
    scanCount_ = static_cast<std::int32_t>(got / blockSize);
    if (scanCount_ <= 0)
      return nullptr;
  }
  return scanRun_.data() + std::int64_t(number - scanFirst_) * blockSize;
}

bool TBufferedFile::GetBuffer(TDataCursor* cursor, std::uint8_t kind, TBuffer*& buffer, TReadDirection direction,
                              bool readAhead, std::int32_t number) {
  buffer = nullptr;
  if (number <= 0)
    RaiseCorrupt();
  const std::int32_t count = GetBufferCount();

  if (std::int64_t(number) == std::int64_t(count) + 1) {
    CheckCanGrow();
    buffers_.PrefetchNextRun(number);
    TBuffer* b = Lookup(number);
    if (b) {
      // A stale copy of a block the file no longer counts: start it afresh.
      if (b->PinCount > 0)
        RaiseCorrupt();
      Blank(*b, kind, number);
      b->AsInFile = false;
      Recount(b);
      MoveToFront(b);
    } else {
      if (spill_)
        spill_->Clear(number);  // a stale copy too
      b = ObtainBuffer(kind, number);
    }
    b->Pin();
    Watch(b);
    ++hitCount_;
    IncrementNextNumber();
    buffer = b;
    return true;
  }

  // The table finds any block with one probe; walking the most recent ones
  // first would touch a buffer object per step, each a likely cache miss.
  std::int32_t id = -1;
  TBuffer* found = buffers_.Find(number, id);
  if (found) {
    // The buffer object, its content (which mostly follows it) and its
    // links are fetched at once rather than one after the other.
    const char* object = reinterpret_cast<const char*>(found);
    __builtin_prefetch(object);
    __builtin_prefetch(object + 64);
    // A record's content reaches two lines further, which its copy reads.
    __builtin_prefetch(object + 128);
    __builtin_prefetch(object + 192);
    __builtin_prefetch(&links_[std::size_t(id)]);
    WatchId(id);
    if (!keepOrder_)
      Touch(found, id);
    ++hitCount_;
  } else if (TBuffer* spilled = spill_ ? ReadSpilled(kind, number) : nullptr) {
    found = spilled;
  } else {
    if (table_ && !table_->StrictChangeDetection() && table_->CheckForChanges(cursor))
      return false;
    std::int32_t runCount = 1;
    if (readAhead && direction != rdNone) {
      std::int64_t wanted = GetReadAheadCount(cursor, direction);
      // Forward runs stop at the last block; backward ones at block 1.
      const std::int64_t room = direction == rdBackward ? std::int64_t(number) : std::int64_t(count) - number + 1;
      wanted = std::min(wanted, room);
      runCount = static_cast<std::int32_t>(std::max<std::int64_t>(1, wanted));
    }
    // Blocks wanted next that lie apart go in one batch of reads instead.
    found = runCount == 1 && readAhead && direction != rdNone && CollectUpcoming(cursor, number, direction)
                ? ReadBatch(kind, number)
                : ReadBuffers(kind, number, runCount, direction,
                              runCount > 1 ? GetReadAheadWanted(cursor, direction) : nullptr);
  }
  if (!found || found->Number != number)
    RaiseCorrupt();
  found->Pin();
  Watch(found);
  assert(Lookup(number) == found);
  buffer = found;
  return true;
}

TBuffer* TBufferedFile::ReadBuffers(std::uint8_t kind, std::int32_t number, std::int32_t count,
                                    TReadDirection direction, const TRecordsBitmap* wanted) {
  ++missCount_;
  const std::int64_t blockSize = GetBufferSize();
  if (blockSize <= 0)
    RaiseCorrupt();
  // A run never exceeds what one read can transfer.
  const std::int64_t maxBlocks = std::numeric_limits<std::int32_t>::max() / blockSize;
  if (count > maxBlocks)
    count = static_cast<std::int32_t>(std::max<std::int64_t>(1, maxBlocks));
  const std::int32_t firstBlock = direction == rdBackward ? number - count + 1 : number;
  const bool allowShort = (Exclusive || InTransaction()) && table_ && table_->FilesWritten();
  if (count == 1 && ReadsInPlace())
    return ReadInPlace(kind, number, blockSize, allowShort);

  struct TRunReset {
    TBufferedFile& file;
    ~TRunReset() {
      file.readLength_ = 0;
      file.readPosition_ = 0;
      file.SetReadBufferSize(0);
    }
  } reset{*this};

  readLength_ = static_cast<std::uint32_t>(count * blockSize);
  readPosition_ = BlockOffset(firstBlock);
  SetReadBufferSize(readLength_);
  // The buffer that will take the block is fetched while the read runs.
  PrefetchReuse();
  const std::int32_t got =
      ReadCheckedAt(readBuffer_.get(), static_cast<std::int32_t>(readLength_), readPosition_, allowShort);
  ++readCount_;
  bytesRead_ += static_cast<std::uint64_t>(got);

  // Only whole blocks that were read become buffers. Block Number is handled
  // last so that it ends at the front of the recently-used list.
  const std::int32_t blocksRead = static_cast<std::int32_t>(got / blockSize);
  if (blocksRead <= 0)
    return nullptr;
  const std::int32_t lastBlock = firstBlock + blocksRead - 1;
  TBuffer* result = nullptr;
  auto give = [&](std::int32_t block) {
    const std::uint8_t* source = readBuffer_.get() + std::int64_t(block - firstBlock) * blockSize;
    TBuffer* b = Lookup(block);
    if (b) {
      // A dirty or pinned buffer is newer than the file: it keeps its content.
      if (!b->Dirty && b->PinCount == 0) {
        b->LoadFrom(source);
        b->AsInFile = true;
        Recount(b);
      }
      MoveToFront(b);
    } else if (Spilled(block)) {
      // The spill holds a newer content, read when the block is asked for.
      return;
    } else if (wanted && block != number && !wanted->IsSet(block)) {
      // Read only to bridge a gap between wanted blocks: a buffer for it
      // would cost more than the read saves, and push out wanted ones.
      return;
    } else {
      b = ObtainBuffer(kind, block);
      try {
        b->LoadFrom(source);
        b->AsInFile = true;
        Recount(b);
      } catch (...) {
        // Never leave a block cached with content that was not read.
        Drop(b);
        throw;
      }
    }
    if (block == number)
      result = b;
  };
  if (direction == rdBackward) {
    for (std::int32_t block = firstBlock; block <= std::min(lastBlock, number); ++block)
      give(block);
  } else {
    for (std::int32_t block = lastBlock; block >= firstBlock; --block)
      give(block);
  }
  return result;
}

TBuffer* TBufferedFile::ReadInPlace(std::uint8_t kind, std::int32_t number, std::int64_t blockSize, bool allowShort) {
  // The buffer comes first, so that the block is copied once, into it.
  TBuffer* b = ObtainBuffer(kind, number);
  try {
    const std::int32_t got =
        ReadCheckedAt(b->ReadTarget(), static_cast<std::int32_t>(blockSize), BlockOffset(number), allowShort);
    ++readCount_;
    bytesRead_ += static_cast<std::uint64_t>(got);
    if (got == blockSize) {
      b->LoadRead();
      b->AsInFile = true;
      Recount(b);
      return b;
    }
  } catch (...) {
    // Never leave a block cached with content that was not read.
    Drop(b);
    throw;
  }
  Drop(b);
  return nullptr;
}

bool TBufferedFile::CollectUpcoming(TDataCursor* cursor, std::int32_t number, TReadDirection direction) {
  batch_.clear();
  if (!table_ || !BaseFile())
    return false;
  // Half the cache at most, as a run reads: the batch never pushes out
  // what it read itself.
  const std::int32_t limit = std::min(kMaxBatch - 1, GetReadAheadLimit() - 1);
  if (limit < 1)
    return false;
  // Some of those listed may be cached already.
  GetUpcomingBlocks(cursor, direction, 2 * limit, batch_);
  const std::int32_t count = GetBufferCount();
  std::size_t kept = 0;
  for (std::size_t i = 0; i < batch_.size() && kept < std::size_t(limit); ++i) {
    const std::int32_t n = batch_[i];
    if (n >= 1 && n <= count && n != number && !Lookup(n) && !Spilled(n))
      batch_[kept++] = n;
  }
  batch_.resize(kept);
  return kept > 0;
}

TBuffer* TBufferedFile::ObtainSpare(std::uint8_t kind, std::int32_t number) {
  if (!OverBudget() && static_cast<std::int64_t>(buffers_.Size()) < capacity_)
    return AllocateBuffer(kind, number);
  TBuffer* found = FindReusable();
  return found ? Reuse(found, kind, number) : nullptr;
}

TBuffer* TBufferedFile::ReadBatch(std::uint8_t kind, std::int32_t number) {
  ++missCount_;
  const std::int64_t blockSize = GetBufferSize();
  if (blockSize <= 0 || !BaseFile())
    RaiseCorrupt();
  // Number's read first, then the others in the order they are wanted.
  const std::size_t reads = batch_.size() + 1;
  struct TBatchReset {
    TBufferedFile& file;
    std::vector<TBuffer*> pinned;
    ~TBatchReset() {
      for (TBuffer* b : pinned)
        file.ReleaseBuffer(b);
      file.SetReadBufferSize(0);
    }
  } reset{*this, {}};
  SetReadBufferSize(static_cast<std::uint32_t>(std::int64_t(reads) * blockSize));
  batchReads_.resize(reads);
  for (std::size_t i = 0; i < reads; ++i) {
    const std::int32_t block = i == 0 ? number : batch_[i - 1];
    batchReads_[i] = TOSRead{readBuffer_.get() + std::int64_t(i) * blockSize, static_cast<std::int32_t>(blockSize),
                             BlockOffset(block), 0, 0};
  }
  BaseFile()->ReadDataMany(Handle(), batchReads_.data(), static_cast<std::int32_t>(reads));
  ++readCount_;
  for (const TOSRead& r : batchReads_)
    bytesRead_ += static_cast<std::uint64_t>(std::max(0, r.Result));
  // Number's read counts as ReadBuffers' run of one does.
  const std::int32_t got = batchReads_[0].Result;
  const bool allowShort = (Exclusive || InTransaction()) && table_ && table_->FilesWritten();
  if (got != blockSize && !(allowShort && got >= 0)) {
    // The error left behind is Number's, not that of a read made after it.
    if (batchReads_[0].Error != 0)
      SetLastOSError(batchReads_[0].Error);
    RaiseFileError(KESTRO_READERR);
  }
  if (got != blockSize)
    return nullptr;
  // The blocks read ahead are pinned until the batch is in, so that none
  // takes the buffer of another.
  reset.pinned.reserve(batch_.size());
  // The blocks wanted soonest go in first: where the cache has no room
  // for all, those are the ones it keeps.
  for (std::size_t i = 1; i <= batch_.size(); ++i) {
    const TOSRead& r = batchReads_[i];
    const std::int32_t block = batch_[i - 1];
    if (r.Result != blockSize || Lookup(block))
      continue;
    TBuffer* b = ObtainSpare(kind, block);
    if (!b)
      break;
    try {
      b->LoadFrom(static_cast<const std::uint8_t*>(r.Buffer));
      b->AsInFile = true;
      Recount(b);
    } catch (...) {
      Drop(b);
      throw;
    }
    b->Pin();
    reset.pinned.push_back(b);
  }
  TBuffer* b = ObtainBuffer(kind, number);
  try {
    b->LoadFrom(readBuffer_.get());
    b->AsInFile = true;
    Recount(b);
  } catch (...) {
    // Never leave a block cached with content that was not read.
    Drop(b);
    throw;
  }
  return b;
}

namespace {

// A comparison takes a page in blocks of eight 8-byte words.
constexpr std::size_t kCompareBlock = 64;
// EqualWords of a block whose words are all equal.
constexpr unsigned kAllEqual = 0x5555u;

// Which of the eight words at A and B are equal: bit 2j for the word at 8j.
inline unsigned EqualWords(const char* a, const char* b) {
#if defined(__SSE2__)
  // Bit k: the k-th 4 bytes are equal.
  unsigned quarters = 0;
  for (int q = 0; q < 4; ++q) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 16 * q));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16 * q));
    quarters |= static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(x, y)))) << (4 * q);
  }
  // A word is equal when both its halves are.
  return quarters & (quarters >> 1) & kAllEqual;
#else
  unsigned equal = 0;
  for (unsigned j = 0; j < 8; ++j) {
    std::uint64_t x, y;
    std::memcpy(&x, a + 8 * j, 8);
    std::memcpy(&y, b + 8 * j, 8);
    equal |= static_cast<unsigned>(x == y) << (2 * j);
  }
  return equal;
#endif
}

// The words of a block that differ, from its EqualWords: bit j for the word
// at 8j.
inline unsigned DifferingWords(unsigned equal) {
  equal = (equal | (equal >> 1)) & 0x3333u;
  equal = (equal | (equal >> 2)) & 0x0F0Fu;
  equal = (equal | (equal >> 4)) & 0x00FFu;
  return ~equal & 0xFFu;
}

// Adds the ranges where A and B differ in [From, N) (From a multiple of 8)
// to Ranges, the first joined to the last one there when fewer than
// kJournalGap equal bytes lie between: as the scan of the whole would have
// found them, given that nothing differs between.
void AppendDifferingRanges(const char* a, const char* b, std::size_t from, std::size_t n,
                           std::vector<std::pair<std::size_t, std::size_t>>& ranges) {
  // Equal steps that end a range.
  constexpr unsigned kGapWords = kJournalGap / 8;
  static_assert(kJournalGap % 8 == 0 && kGapWords >= 1 && kGapWords <= 8);
  auto same = [&](std::size_t i) {
    const std::size_t w = std::min<std::size_t>(8, n - i);
    if (w < 8)
      return std::memcmp(a + i, b + i, w) == 0;
    std::uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    return x == y;
  };
  std::size_t i = from;
  while (i < n) {
    // Long equal stretches (the entries before the one that changed, the
    // unused end of a page) go by in large steps.
    while (i + 256 <= n && std::memcmp(a + i, b + i, 256) == 0)
      i += 256;
    for (; i + kCompareBlock <= n; i += kCompareBlock) {
      const unsigned equal = EqualWords(a + i, b + i);
      if (equal != kAllEqual) {
        i += 8 * static_cast<std::size_t>(std::countr_zero(DifferingWords(equal)));
        break;
      }
    }
    while (i < n && same(i))
      i += 8;
    if (i >= n)
      break;
    const std::size_t start = i;
    std::size_t end = i;
    // Equal steps since the last differing one.
    unsigned equalRun = 0;
    bool closed = false;
    // Shifted bytes (an entry gone from a page) differ in nearly every
    // step: a block at a time, the range ends at the first kGapWords equal
    // words in a row, counting those that ended the block before.
    while (i + kCompareBlock <= n) {
      const unsigned equalWords = EqualWords(a + i, b + i);
      if (equalWords == 0) {
        // The common case: every word differs.
        end = i + kCompareBlock;
        equalRun = 0;
        i += kCompareBlock;
        continue;
      }
      const unsigned differ = DifferingWords(equalWords);
      // Word j of the block at bit j + kGapWords - 1, the equal words
      // carried in below it.
      const unsigned equal = ((~differ & 0xFFu) << (kGapWords - 1)) |
                             (((1u << equalRun) - 1) << (kGapWords - 1 - equalRun));
      // Bit t: words t - kGapWords + 1 to t of the block are all equal.
      unsigned gaps = equal;
      for (unsigned s = 1; s < kGapWords; ++s)
        gaps &= equal >> s;
      if (gaps != 0) {
        const unsigned t = static_cast<unsigned>(std::countr_zero(gaps));
        const unsigned before = differ & ((1u << t) - 1);
        if (before != 0)
          end = i + 8 * static_cast<std::size_t>(std::bit_width(before));
        i += 8 * (static_cast<std::size_t>(t) + 1);
        closed = true;
        break;
      }
      // No gap: a word of the block differs, and fewer than kGapWords
      // equal ones follow the last that does.
      const auto last = static_cast<unsigned>(std::bit_width(differ));
      end = i + 8 * static_cast<std::size_t>(last);
      equalRun = 8 - last;
      i += kCompareBlock;
    }
    for (std::size_t equal = 8 * std::size_t(equalRun); !closed && i < n && equal < kJournalGap; i += 8) {
      if (same(i)) {
        equal += 8;
      } else {
        equal = 0;
        end = std::min(n, i + 8);
      }
    }
    if (!ranges.empty() && start - ranges.back().second < kJournalGap)
      ranges.back().second = end;
    else
      ranges.emplace_back(start, end);
  }
}

}  // namespace

void DifferingRanges(const char* a, const char* b, std::size_t n,
                     std::vector<std::pair<std::size_t, std::size_t>>& ranges) {
  ranges.clear();
  // A changed page rarely differs in more than two places (its header and
  // where an entry came or went): one allocation for a fresh list, not one
  // per doubling.
  ranges.reserve(2 * (n / 4096 + 1));
  AppendDifferingRanges(a, b, 0, n, ranges);
}

void DifferingRangesWithin(const char* a, const char* b, std::size_t n,
                           const std::pair<std::uint32_t, std::uint32_t>* spans, std::size_t count,
                           std::vector<std::pair<std::size_t, std::size_t>>& ranges) {
  ranges.clear();
  for (std::size_t s = 0; s < count; ++s) {
    assert(spans[s].first % 8 == 0 && spans[s].first <= spans[s].second);
    assert(s == 0 || spans[s - 1].second <= spans[s].first);
    // The scan goes in whole steps, the last one to N.
    const std::size_t to = (std::size_t(spans[s].second) + 7) & ~std::size_t(7);
    AppendDifferingRanges(a, b, spans[s].first, std::min(to, n), ranges);
  }
}

std::int64_t TBufferedFile::PackRun(const std::vector<TBuffer*>& sorted, std::size_t start, std::size_t& end,
                                    const TRunPacking& how) {
  const std::int64_t blockSize = GetBufferSize();
  const std::int64_t maxRun = std::max<std::int64_t>(1, kMaxWriteRunBytes / blockSize);
  const std::int32_t first = sorted[start]->Number;
  // Looked up once: a commit of records far apart packs a run for each.
  const std::size_t keptAt = how.OnDisk ? KeptIndex(first) : kept_.size();
  const bool firstKept = keptAt != kept_.size();
  // A run whose bytes were kept is read from nowhere: nothing to join for.
  const bool joining = how.JoinGap > 0 && how.OnDisk && how.Packed && !firstKept;
  // A block the file holds as it is: read, it can be written back unchanged.
  auto asOnDisk = [&](std::int32_t number) {
    if (Spilled(number) || BlockOffset(number) + blockSize > how.FileEnd)
      return false;
    const TBuffer* b = Lookup(number);
    return !b || !b->Dirty;
  };
  // A block that can hand over its file bytes goes alone when they are
  // wanted: joined into a run, they would be copied out of it, and the
  // run compared whole where the block knows the spans it changed.
  const bool alone = how.OnDisk && how.Packed;
  end = start + 1;
  while (end < sorted.size()) {
    const std::int32_t next = sorted[end]->Number;
    const std::int32_t last = sorted[end - 1]->Number;
    if (std::int64_t(next) - first + 1 > maxRun)
      break;
    if (alone && (sorted[end - 1]->CanHandOverFileBytes() || sorted[end]->CanHandOverFileBytes()))
      break;
    const std::int64_t gap = std::int64_t(next) - last - 1;
    if (gap > 0) {
      if (!joining || gap > how.JoinGap)
        break;
      bool plain = true;
      for (std::int32_t n = last + 1; n < next && plain; ++n)
        plain = asOnDisk(n);
      if (!plain)
        break;
    }
    ++end;
  }
  const std::int64_t runBytes = (std::int64_t(sorted[end - 1]->Number) - first + 1) * blockSize;
  TByteStorage* onDisk = how.OnDisk;
  if (onDisk) {
    onDisk->clear();
    const std::int64_t runOffset = BlockOffset(first);
    const bool whole = runOffset + runBytes <= how.FileEnd;
    // A lone block that keeps its file bytes apart gives them up: they go
    // once it is saved anyway.
    const bool handedOver =
        whole && end == start + 1 && !firstKept && sorted[start]->HandOverFileBytes(*onDisk);
    if (!handedOver && runOffset < how.FileEnd)
      onDisk->resize(static_cast<std::size_t>(std::min(runBytes, how.FileEnd - runOffset)));
    // Kept bytes, or the blocks' own, serve only a run the file holds whole;
    // what they leave (blocks joined over a gap, not cached) is read. Every
    // byte is filled: the storage is not zeroed.
    std::pair<std::size_t, std::size_t> missing{0, onDisk->size()};
    if (handedOver)
      missing = {0, 0};
    else if (whole)
      missing = firstKept && TakeKept(keptAt, first, *onDisk) ? std::pair<std::size_t, std::size_t>{0, 0}
                                                              : TakeFileBytes(first, *onDisk);
    if (missing.first < missing.second) {
      const std::int64_t readOffset = runOffset + static_cast<std::int64_t>(missing.first);
      TEngineFileGuard guard(*this);
      if (SeekFile(OS_SEEK_BEGIN, readOffset) != readOffset)
        RaiseFileError(KESTRO_READERR);
      ReadChecked(onDisk->data() + missing.first, static_cast<std::int32_t>(missing.second - missing.first), false);
    }
  }
  // Blocks side by side that each save every byte leave nothing to zero.
  bool wholeRun = std::int64_t(sorted[end - 1]->Number) - first + 1 == std::int64_t(end - start);
  for (std::size_t i = start; wholeRun && i < end; ++i)
    wholeRun = sorted[i]->SavesWholeBlock();
  std::uint8_t* target;
  if (how.Packed) {
    how.Packed->clear();
    if (wholeRun)
      how.Packed->resize(static_cast<std::size_t>(runBytes));
    else
      how.Packed->resize(static_cast<std::size_t>(runBytes), 0);
    target = how.Packed->data();
    // The blocks joined over a gap keep their bytes as read.
    for (std::size_t i = start + 1; i < end; ++i) {
      const std::int64_t from = (std::int64_t(sorted[i - 1]->Number) + 1 - first) * blockSize;
      const std::int64_t to = (std::int64_t(sorted[i]->Number) - first) * blockSize;
      if (from < to)
        std::memcpy(target + from, onDisk->data() + from, static_cast<std::size_t>(to - from));
    }
  } else {
    SetWriteBufferSize(static_cast<std::uint32_t>(runBytes));
    target = writeBuffer_.get();
    if (!wholeRun)
      std::memset(target, 0, static_cast<std::size_t>(runBytes));
  }
  for (std::size_t i = start; i < end; ++i) {
    const std::int64_t at = (std::int64_t(sorted[i]->Number) - first) * blockSize;
    const bool held = onDisk && at + blockSize <= static_cast<std::int64_t>(onDisk->size());
    sorted[i]->SaveOver(target + at, held ? onDisk->data() + at : nullptr);
    // Until the file holds the run.
    sorted[i]->AsInFile = false;
    // Saving may change what a block holds (an index page keeps its image).
    Recount(sorted[i]);
  }
  return runBytes;
}

bool TBufferedFile::WriteDirtyBuffers(bool partial) {
  // The kept bytes serve one full write-back, a commit's, and no later one.
  struct TKeptDrop {
    TBufferedFile* file;
    ~TKeptDrop() {
      if (file)
        file->DropKept();
    }
  } keptDrop{partial ? nullptr : this};
  dirtyList_.clear();
  const std::int64_t blockSize = GetBufferSize();
  // Only watched buffers can be dirty; those found clean and unpinned leave
  // the watch until they are handed out again. The buffers lie scattered
  // over the heap: the scan goes through the watch in order, asking for each
  // buffer a few steps ahead, and those leaving go after it.
  constexpr std::size_t kScanAhead = 8;
  std::vector<TBuffer*> leaving;
  leaving.reserve(watched_.size());
  for (std::size_t i = 0; i < watched_.size(); ++i) {
    if (i + kScanAhead < watched_.size())
      __builtin_prefetch(byId_[std::size_t(watched_[i + kScanAhead])]);
    TBuffer* b = byId_[std::size_t(watched_[i])];
    if (!b->Dirty) {
      if (b->PinCount == 0)
        leaving.push_back(b);
      continue;
    }
    if (b->PinCount > 0) {
      if (!partial)
        RaiseCorrupt();
      continue;
    }
    const std::int64_t offset = BlockOffset(b->Number);
    if (readLength_ > 0 && offset >= readPosition_ && offset < readPosition_ + std::int64_t(readLength_))
      continue;
    dirtyList_.push_back(b);
  }
  for (TBuffer* b : leaving)
    Unwatch(b);
  // A full write-back takes the transaction's spilled blocks too. When it
  // is captured for a journaled commit, the changed buffers join them in
  // the spill (and stay cached, clean), so that the commit holds no copy of
  // the blocks in memory.
  const bool spilled = !partial && spill_ && spill_->Count > 0;
  const bool toSpill = spilled && WriteCapture() && !spill_->Unavailable;
  const std::int32_t count = GetBufferCount();
  if (dirtyList_.empty()) {
    if (spilled)
      WriteSpilled();
    return spilled;
  }
  if (blockSize <= 0)
    RaiseCorrupt();
  // The watch lists buffers mostly in the order they were first read: after
  // a walk in file order the list is sorted already.
  const auto byNumber = [](const TBuffer* a, const TBuffer* b) { return a->Number < b->Number; };
  if (!std::is_sorted(dirtyList_.begin(), dirtyList_.end(), byNumber))
    std::sort(dirtyList_.begin(), dirtyList_.end(), byNumber);

  // A captured write-back (a journaled commit) reads what each run replaces:
  // the journal needs those bytes, and a block may keep what did not change.
  // Runs into the spill replace nothing in the file.
  TCapturedWrites* capture = WriteCapture();
  const bool readOld = capture && !toSpill;
  // Blocks over a gap are written back as read: only while no earlier
  // write of this capture can have changed them.
  const std::int32_t joinGap = readOld && capture->empty() ? kJoinGapBlocks : 0;
  const std::int64_t fileEnd = readOld ? CapturedFileSize() : 0;
  if (fileEnd < 0)
    RaiseFileError(KESTRO_READERR);
  if (readOld)
    SortKept();
  std::vector<std::pair<std::size_t, std::size_t>> differing;
  std::size_t start = 0;
  try {
    while (start < dirtyList_.size()) {
      std::size_t end = start;
      if (readOld) {
        // The run and the bytes it replaces are packed where the last run
        // was, then taken by the captured write: a record's into the
        // capture's arena, a larger run's storage as it is. A run that fails
        // leaves no write behind.
        TCapturedWrite& write = capture->emplace_back();
        write.Offset = BlockOffset(dirtyList_[start]->Number);
        write.HasOld = true;
        try {
          TByteStorage& old = packedOld_;
          TByteStorage& now = packedNew_;
          PackRun(dirtyList_, start, end, {.OnDisk = &old, .FileEnd = fileEnd, .Packed = &now, .JoinGap = joinGap});
          // Compared while the run is still in the processor's cache: the
          // journal reads the result instead of both copies again.
          if (old.size() == now.size()) {
            const char* was = reinterpret_cast<const char*>(old.data());
            const char* is = reinterpret_cast<const char*>(now.data());
            // A page saved where it was edited says where: the rest of its
            // bytes, cold in memory, need not be compared.
            std::pair<std::uint32_t, std::uint32_t> spans[2];
            const std::size_t known = end == start + 1 ? dirtyList_[start]->SavedChanges(spans) : 0;
            if (known > 0) {
              DifferingRangesWithin(was, is, now.size(), spans, known, differing);
#ifndef NDEBUG
              std::vector<std::pair<std::size_t, std::size_t>> whole;
              DifferingRanges(was, is, now.size(), whole);
              assert(whole == differing);
#endif
            } else {
              DifferingRanges(was, is, now.size(), differing);
            }
            write.Compared = differing.size() <= TCapturedWrite::kHeldRanges;
            if (write.Compared) {
              for (std::size_t r = 0; r < differing.size(); ++r)
                write.Differing[r] = {static_cast<std::uint32_t>(differing[r].first),
                                      static_cast<std::uint32_t>(differing[r].second)};
              write.DifferingCount = static_cast<std::uint8_t>(differing.size());
            }
          }
          write.Old.Take(old, capture->Arena());
          write.Bytes.Take(now, capture->Arena());
        } catch (...) {
          capture->pop_back();
          throw;
        }
        // A failed commit drops every buffer of the file.
        for (std::size_t i = start; i < end; ++i)
          dirtyList_[i]->AsInFile = true;
        SetFilesWritten();
        ++writeCount_;
        start = end;
        continue;
      }
      const std::int64_t runBytes = PackRun(dirtyList_, start, end, {});
      if (toSpill && dirtyList_[end - 1]->Number <= count) {
        SpillRun(dirtyList_, start, end, runBytes);
        start = end;
        continue;
      }
      {
        TEngineFileGuard guard(*this);
        // A seek that did not get there would write the run somewhere else.
        const std::int64_t runOffset = BlockOffset(dirtyList_[start]->Number);
        if (SeekFile(OS_SEEK_BEGIN, runOffset) != runOffset)
          RaiseFileError(KESTRO_WRITEERR);
        WriteChecked(writeBuffer_.get(), static_cast<std::int32_t>(runBytes));
      }
      // The file no longer holds what was kept of the run.
      DropKept();
      for (std::size_t i = start; i < end; ++i)
        dirtyList_[i]->AsInFile = true;
      SetFilesWritten();
      ++writeCount_;
      start = end;
    }
  } catch (...) {
    // SaveTo marked the failed run clean although it is not on disk; it and
    // every later run stay dirty.
    for (std::size_t i = start; i < dirtyList_.size(); ++i)
      dirtyList_[i]->SaveFailed();
    SetWriteBufferSize(0);
    dirtyList_.clear();
    throw;
  }
  SetWriteBufferSize(0);
  for (TBuffer* b : dirtyList_)
    if (!b->Dirty && b->PinCount == 0)
      Unwatch(b);
  dirtyList_.clear();
  if (spilled)
    WriteSpilled();
  return true;
}

}  // namespace kestro

// The engine's view of one table file and the block cache above it.
// TEngineFile wraps one handle of a shared base file and raises engine errors
// where the base file returns codes. TBufferedFile keeps the file's fixed-size
// blocks (records, index pages, BLOB blocks) in a cache of TBuffer objects:
// found by number, in most-recently-used order, read ahead in runs and
// written back in runs of consecutive blocks. While the owning table is in a
// transaction nothing is written: the cache grows instead.
//
// Threads: none of these objects takes a lock of its own beyond the base
// file's state lock around each seek-and-transfer pair. A file belongs to one
// shared open table of one session, which serialises its callers.
#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/components/EngineError.h"
#include "engine/core/engine/FileCopy.h"
#include "engine/core/files/BaseFile.h"
#include "engine/core/files/ByteStorage.h"

namespace kestro {

class TBufferedFile;
class TDataCursor;
class TEngineFile;
class TDataEngine;
class TRecordsBitmap;

// The direction a cursor reads in; read-ahead runs extend that way.
enum TReadDirection : std::uint8_t { rdNone = 0, rdForward = 1, rdBackward = 2 };

// Which of a table's three files asks its table something.
enum TTableFileKind : std::uint8_t { tfData = 0, tfIndex = 1, tfBlob = 2 };

// The records Cursor wants read ahead in Direction (TDataCursor::CountReadAhead):
// the estimate the shared table hands its data file through TTableContext. The
// table knows the cursor only by pointer, so the cursor defines this beside its
// own estimate. May raise when the cursor's position no longer stands.
std::int32_t CursorReadAhead(TDataCursor& cursor, TReadDirection direction);
// The records Cursor reads after the current one in Direction, up to Limit
// (TDataCursor::ListUpcomingRecords), for the same table hand-over.
void CursorUpcomingRecords(TDataCursor& cursor, TReadDirection direction, std::int32_t limit,
                           std::vector<std::int32_t>& numbers);
// The records Cursor will ask for among a read-ahead run's
// (TDataCursor::ReadAheadWanted), for the same table hand-over.
const TRecordsBitmap* CursorReadAheadWanted(const TDataCursor& cursor, TReadDirection direction);

// Receives each finding of a header verification, one message per call.
using TVerifyLog = std::function<void(const std::string& message)>;

// What a table file asks of the shared open table that owns it. The shared
// table implements it; tests use small fakes. Calls come from the thread that
// uses the table.
class TTableContext {
public:
  virtual ~TTableContext() = default;

  // The table's name as error texts show it, and its database's name.
  virtual std::string GetTableName() const = 0;
  virtual std::string GetDatabaseName() const = 0;

  // The table takes part in a transaction: no buffer may reach the file.
  virtual bool InTransaction() const = 0;
  // Some file of the table was written since it was opened (so blocks past
  // the end of a file may exist only in the cache).
  virtual bool FilesWritten() const = 0;
  virtual void SetFilesWritten() = 0;

  // Session settings: a miss skips the change check when strict change
  // detection is on (the cursor checked before it read); written files are
  // flushed to disk at once when buffer flushes are forced.
  virtual bool StrictChangeDetection() const = 0;
  virtual bool ForceBufferFlush() const = 0;

  // The change check a cache miss makes before it reads: true when another
  // process changed the table, in which case the table has dropped every
  // buffer of its files. The table skips the check (false) for a cursor that
  // is exclusive or works on read-only files. Cursor may be null.
  virtual bool CheckForChanges(TDataCursor* cursor) = 0;

  // How many blocks the reading cursor wants read ahead in Direction from
  // the given file (the file clips it to its own limit). Cursor may be null.
  virtual std::int32_t ReadAheadCount(TDataCursor* cursor, TTableFileKind file, TReadDirection direction) = 0;
  // The blocks of File the reading cursor will want next in Direction,
  // after the one it reads now and in the order it wants them: up to Limit
  // of them into Numbers (emptied first). Only an estimate. Base: none.
  virtual void UpcomingBlocks(TDataCursor* cursor, TTableFileKind file, TReadDirection direction, std::int32_t limit,
                              std::vector<std::int32_t>& numbers) {
    (void)cursor, (void)file, (void)direction, (void)limit;
    numbers.clear();
  }
  // The blocks of File the reading cursor will ask for among those a
  // read-ahead run in Direction covers, as a bitmap by block number, or null
  // when it may ask for any of them. A run that bridges the gaps between
  // wanted blocks reads the others along but keeps none of them. Base: null.
  virtual const TRecordsBitmap* ReadAheadWanted(TDataCursor* cursor, TTableFileKind file, TReadDirection direction) {
    (void)cursor, (void)file, (void)direction;
    return nullptr;
  }

  // Encipher / decipher Length bytes in place with the table password's key
  // (whole 8-byte blocks, chain reset afterwards). Only called for
  // encrypted tables.
  virtual void EncryptTableBuffer(void* buffer, std::size_t length) = 0;
  virtual void DecryptTableBuffer(void* buffer, std::size_t length) = 0;

  // Opening an encrypted table: finds a session password whose key
  // deciphers CheckValue (16 bytes from the data header) into that
  // password's own digest and makes it the table's password; raises 10498
  // (KESTRO_NOTSUFFTABLERIGHTS) when none fits and the session gives up.
  virtual void VerifyPassword(const std::uint8_t* checkValue) = 0;

  // The folder where a transaction's changed blocks go when they outgrow
  // the cache (ending in '/'); empty: they stay in memory.
  virtual std::string SpillDirectory() const { return {}; }

  // Commits go through a journal: their write-back wants the bytes that
  // each changed block replaces.
  virtual bool Journaled() const { return false; }
};

// Bytes of a capture's writes that are small (a record's), one after the
// other in blocks the capture holds: the thousands a commit captures were a
// heap block each, scattered, each a cache miss to take, fill and give back.
// The blocks are kept by the thread for the next capture, warm.
class TByteArena {
public:
  static constexpr std::size_t kLargest = 256;  // bytes it takes at once, at most

  TByteArena() = default;
  TByteArena(const TByteArena&) = delete;
  TByteArena& operator=(const TByteArena&) = delete;
  TByteArena(TByteArena&& other) noexcept
      : blocks_(std::move(other.blocks_)), used_(std::exchange(other.used_, kBlock)) {}
  TByteArena& operator=(TByteArena&& other) noexcept {
    if (this != &other) {
      Clear();
      blocks_ = std::move(other.blocks_);
      used_ = std::exchange(other.used_, kBlock);
    }
    return *this;
  }
  ~TByteArena() { Clear(); }

  // Room for Count bytes (at most kLargest), valid until Clear.
  std::uint8_t* Take(std::size_t count);
  // Every block goes back.
  void Clear() noexcept;

private:
  static constexpr std::size_t kBlock = 16384;
  std::vector<std::uint8_t*> blocks_;
  std::size_t used_ = kBlock;  // of the last block
};

// The bytes of a captured write: in the capture's arena when small, else a
// storage of their own (which a large run is packed or handed over into).
class TCapturedBytes {
public:
  // A copy holds its bytes in storage of its own: the arena goes with the
  // capture, which a copy may outlive.
  TCapturedBytes() = default;
  TCapturedBytes(const TCapturedBytes& other) : heap_(other.data(), other.data() + other.size()) {}
  TCapturedBytes& operator=(const TCapturedBytes& other) {
    if (this != &other)
      assign(other.data(), other.data() + other.size());
    return *this;
  }
  TCapturedBytes(TCapturedBytes&&) noexcept = default;
  TCapturedBytes& operator=(TCapturedBytes&&) noexcept = default;

  const std::uint8_t* data() const { return placed_ ? placed_ : heap_.data(); }
  std::size_t size() const { return placed_ ? placedSize_ : heap_.size(); }
  bool empty() const { return size() == 0; }
  // Copies of Count bytes at Bytes: into Arena when they are few.
  void Assign(const std::uint8_t* bytes, std::size_t count, TByteArena& arena);
  // Takes what Bytes holds, which is left empty: copied into Arena when it is
  // small (Bytes keeps its room for the next run), else its storage is taken.
  void Take(TByteStorage& bytes, TByteArena& arena);
  // As a vector's: the bytes in a storage of their own.
  template <typename... A>
  void assign(A&&... args) {
    placed_ = nullptr;
    placedSize_ = 0;
    heap_.assign(std::forward<A>(args)...);
  }
  friend bool operator==(const TCapturedBytes& a, const TByteStorage& b) {
    return a.size() == b.size() && std::equal(b.begin(), b.end(), a.data());
  }

private:
  TByteStorage heap_;
  const std::uint8_t* placed_ = nullptr;
  std::size_t placedSize_ = 0;
};

// A write held back by a capture (TEngineFile::SetWriteCapture): Bytes go to
// Offset, or with Cut the file is cut at Offset. With a Source the bytes are
// not held: Length of them are copied from SourceOffset of that file (a
// transaction's spill, open until the commit is over).
struct TCapturedWrite {
  std::int64_t Offset = 0;
  TCapturedBytes Bytes;
  TEngineFile* Source = nullptr;
  std::int64_t SourceOffset = 0;
  std::int64_t Length = 0;
  std::int64_t Size() const { return Source ? Length : static_cast<std::int64_t>(Bytes.size()); }
  // With HasOld, the bytes the file held from Offset when the write was
  // captured (as many as Bytes, fewer where the file ended): a write-back
  // reads them anyway, and the journal then need not read them again.
  TCapturedBytes Old;
  // With Compared (HasOld, Old as long as Bytes), the ranges where Bytes
  // differ from Old (see DifferingRanges), found while both were at hand. A
  // changed block rarely differs in more than two places: those are held in
  // place, without a heap block for each write; a write that differs in more
  // is compared again when the journal is made. Offsets within one write,
  // which a write-back keeps far below 4 GiB.
  static constexpr std::size_t kHeldRanges = 4;
  std::array<std::pair<std::uint32_t, std::uint32_t>, kHeldRanges> Differing{};
  // The flags last: a commit captures a write per changed record, and
  // packed they keep each entry small.
  bool Cut = false;
  bool HasOld = false;
  bool Compared = false;
  std::uint8_t DifferingCount = 0;
};

// A capture's writes, in the order made. Chunked: a commit that changes
// records far apart captures one write each, and one growing array would
// move them all at each doubling and ask the OS for fresh pages the size of
// the whole list. The chunks are large: a standard deque's hold four writes
// each, an allocation and a free for every fourth record a commit changes.
// A write keeps its place while others are added.
class TCapturedWrites {
public:
  template <bool Const>
  class TIterator {
  public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = TCapturedWrite;
    using difference_type = std::ptrdiff_t;
    using reference = std::conditional_t<Const, const TCapturedWrite&, TCapturedWrite&>;
    using pointer = std::conditional_t<Const, const TCapturedWrite*, TCapturedWrite*>;
    using TOwner = std::conditional_t<Const, const TCapturedWrites, TCapturedWrites>;

    TIterator() = default;
    TIterator(TOwner* owner, std::size_t at) : owner_(owner), at_(at) {}
    reference operator*() const { return (*owner_)[at_]; }
    pointer operator->() const { return &(*owner_)[at_]; }
    reference operator[](difference_type n) const { return (*owner_)[std::size_t(difference_type(at_) + n)]; }
    TIterator& operator++() { return ++at_, *this; }
    TIterator operator++(int) { return TIterator(owner_, at_++); }
    TIterator& operator--() { return --at_, *this; }
    TIterator operator--(int) { return TIterator(owner_, at_--); }
    TIterator& operator+=(difference_type n) { return at_ = std::size_t(difference_type(at_) + n), *this; }
    TIterator& operator-=(difference_type n) { return *this += -n; }
    friend TIterator operator+(TIterator i, difference_type n) { return i += n; }
    friend TIterator operator+(difference_type n, TIterator i) { return i += n; }
    friend TIterator operator-(TIterator i, difference_type n) { return i -= n; }
    friend difference_type operator-(const TIterator& a, const TIterator& b) {
      return difference_type(a.at_) - difference_type(b.at_);
    }
    friend auto operator<=>(const TIterator& a, const TIterator& b) { return a.at_ <=> b.at_; }
    friend bool operator==(const TIterator& a, const TIterator& b) { return a.at_ == b.at_; }

  private:
    TOwner* owner_ = nullptr;
    std::size_t at_ = 0;
  };
  using iterator = TIterator<false>;
  using const_iterator = TIterator<true>;

  TCapturedWrites() = default;
  explicit TCapturedWrites(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
      emplace_back();
  }
  TCapturedWrites(const TCapturedWrites&) = delete;
  TCapturedWrites& operator=(const TCapturedWrites&) = delete;
  TCapturedWrites(TCapturedWrites&& other) noexcept
      : chunks_(std::move(other.chunks_)), size_(std::exchange(other.size_, 0)), arena_(std::move(other.arena_)) {}
  TCapturedWrites& operator=(TCapturedWrites&& other) noexcept {
    if (this != &other) {
      clear();
      chunks_ = std::move(other.chunks_);
      size_ = std::exchange(other.size_, 0);
      arena_ = std::move(other.arena_);
    }
    return *this;
  }
  ~TCapturedWrites() { clear(); }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  TCapturedWrite& operator[](std::size_t i) { return Slot(i); }
  const TCapturedWrite& operator[](std::size_t i) const { return Slot(i); }
  TCapturedWrite& back() { return Slot(size_ - 1); }
  const TCapturedWrite& back() const { return Slot(size_ - 1); }
  iterator begin() { return {this, 0}; }
  iterator end() { return {this, size_}; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size_}; }

  TCapturedWrite& emplace_back() {
    if (size_ == chunks_.size() * kChunk)
      chunks_.push_back(std::make_unique<TChunk>());
    auto* write = new (&chunks_[size_ / kChunk]->Slots[size_ % kChunk]) TCapturedWrite();
    ++size_;
    return *write;
  }
  void push_back(TCapturedWrite&& write) { emplace_back() = std::move(write); }
  void pop_back() { std::destroy_at(&Slot(--size_)); }
  void clear() {
    while (size_ > 0)
      pop_back();
    chunks_.clear();
    arena_.Clear();
  }
  // Where the writes' small bytes are held, for as long as the writes.
  TByteArena& Arena() { return arena_; }

private:
  static constexpr std::size_t kChunk = 256;
  struct TChunk {
    union TSlot {
      TSlot() {}
      ~TSlot() {}
      TCapturedWrite Write;
    };
    std::array<TSlot, kChunk> Slots;
  };
  TCapturedWrite& Slot(std::size_t i) { return chunks_[i / kChunk]->Slots[i % kChunk].Write; }
  const TCapturedWrite& Slot(std::size_t i) const { return chunks_[i / kChunk]->Slots[i % kChunk].Write; }
  std::vector<std::unique_ptr<TChunk>> chunks_;
  std::size_t size_ = 0;
  TByteArena arena_;
};

// Equal bytes that end a journaled range: a shorter run of them is journaled
// along (a journal entry's own header takes 14 bytes).
inline constexpr std::size_t kJournalGap = 32;

// The ranges [first, second) of the N bytes where A and B differ, in 8-byte
// steps from the start; ranges apart by fewer than kJournalGap equal bytes
// are one.
void DifferingRanges(const char* a, const char* b, std::size_t n,
                     std::vector<std::pair<std::size_t, std::size_t>>& ranges);
// DifferingRanges, given that A and B are equal outside the Count spans
// (sorted, disjoint, each starting at a multiple of 8): the same ranges,
// with only the spans compared.
void DifferingRangesWithin(const char* a, const char* b, std::size_t n,
                           const std::pair<std::uint32_t, std::uint32_t>* spans, std::size_t count,
                           std::vector<std::pair<std::size_t, std::size_t>>& ranges);

// One open file of a table. Failures raise EKESTROEngineError naming the
// table (GetName) and, for the cached kinds, the database. Not copyable.
class TEngineFile {
public:
  explicit TEngineFile(TDataEngine& engine);
  // Closes the file when open.
  virtual ~TEngineFile();
  TEngineFile(const TEngineFile&) = delete;
  TEngineFile& operator=(const TEngineFile&) = delete;

  // Open flags and attributes; set them before Open or MakeFile.
  bool InMemory = false;
  std::string FileName;  // full path, or the in-memory name
  bool Exclusive = false;
  bool ReadOnly = false;        // may come back true from Open
  bool ForcedReadOnly = false;  // set by Open: the file is read-only on disk
  bool Temporary = false;
  bool Hidden = false;
  bool AsNamed = false;  // MakeFile: the name is already as it is on disk

  TDataEngine& Engine() const { return engine_; }
  TBaseFile* BaseFile() const { return baseFile_; }
  std::int32_t Handle() const { return handle_; }
  bool IsOpen() const { return isOpen_; }

  // The name errors give: the file name here, the table's name for the file
  // kinds.
  virtual std::string GetName() const;

  // Opens a handle on the existing file FileName. Raises 11010
  // (KESTRO_OSENOENT) when it does not exist, or the registry's code.
  virtual void Open();
  // Closes the handle; always leaves the file closed. Never raises.
  virtual void Close();
  // Creates (or empties) FileName and opens it. Raises the registry's code.
  virtual void MakeFile();
  // Deletes FileName (which must be closed). Raises the registry's code.
  virtual void DropFile();
  // Renames the closed file and takes the new name. Raises on failure.
  virtual void RenameTo(std::string_view newName);

  // Whole-file copies (see FileCopy.h); the open file is the source or the
  // target. Each raises the code it gets back.
  virtual void CopyToFile(const std::string& name, int step, TCopyProgress progress, void* data, std::uint8_t level);
  virtual void CopyFromFile(const std::string& name, int step, TCopyProgress progress, void* data);
  virtual void CopyToOpen(TEngineFile& target, int step, TCopyProgress progress, void* data, std::uint8_t level);
  virtual void CopyFromOpen(TEngineFile& source, int step, TCopyProgress progress, void* data, std::int64_t size);
  virtual void SkipInOpen(TEngineFile& source, std::int64_t size);

  // Reads Count bytes at the current position. Returns the bytes read when
  // that is Count, or with AllowShort any number read; otherwise (a short
  // read, an OS failure, no open file) raises 9217 (KESTRO_READERR).
  virtual std::int32_t ReadChecked(void* buffer, std::int32_t count, bool allowShort);
  // ReadChecked at Offset from the start (where the position then ends up);
  // a seek that fails raises 9217 (KESTRO_READERR) too.
  std::int32_t ReadCheckedAt(void* buffer, std::int32_t count, std::int64_t offset, bool allowShort);
  // Writes Count bytes at the current position (0 cuts the file there).
  // Raises 9218 (KESTRO_WRITEERR) unless all of them were written.
  virtual void WriteChecked(const void* buffer, std::int32_t count);
  // Asks the OS to put the file's data on disk; the result is ignored.
  virtual void FlushToDisk();
  // While Capture is set, WriteChecked appends each write to it (at the
  // position, which then moves past the bytes) instead of making it, and
  // FlushToDisk does nothing: a journaled commit makes the writes later, in
  // its own order. Null ends the capture. The caller owns the list.
  void SetWriteCapture(TCapturedWrites* capture) {
    capture_ = capture;
    capturedSize_ = -1;
  }
  TCapturedWrites* WriteCapture() const { return capture_; }
  // The file's size while a capture holds its writes back, which leaves the
  // size as it is: measured once per capture (GetFileSize otherwise).
  std::int64_t CapturedFileSize();
  // What CapturedFileSize measured in this capture; -1 when nothing.
  std::int64_t MeasuredCaptureSize() const { return capturedSize_; }

  // Takes (Lock) or releases an exclusive byte-range lock; false when it
  // fails or the file is not open.
  bool LockRegion(bool lock, std::int64_t offset, std::int64_t length);
  // Takes every range, all or none; false, holding none, when one is
  // refused or the file is not open.
  bool LockRegions(const TOSRange* ranges, std::int32_t count);
  // Releases the held ranges in order: -1 when all were released, else the
  // place of the first still held (0 when the file is not open).
  std::int32_t UnlockRegions(const TOSRange* ranges, std::int32_t count);
  // Moves the position (origin as OS_SEEK_*); the new position, 0 when not
  // open.
  std::int64_t SeekFile(int origin, std::int64_t offset);
  // The file's size; the position is left where it was.
  std::int64_t GetFileSize();
  // Whether FileName exists (in-memory: is registered).
  bool FileExists();
  // The base file's state lock, held around every seek-and-transfer pair.
  void EnterFile();
  void LeaveFile();

protected:
  // The names an error of this file carries.
  virtual TEngineErrorContext ErrorContext() const;
  [[noreturn]] void RaiseFileError(std::uint16_t code) const;

private:
  TDataEngine& engine_;
  TCapturedWrites* capture_ = nullptr;
  std::int64_t capturedSize_ = -1;
  TBaseFile* baseFile_ = nullptr;
  std::int32_t handle_ = 0;
  bool isOpen_ = false;
};

// Holds a file's base-file state lock for one seek-and-transfer pair, as
// EnterFile and LeaveFile do (nothing while the file is closed).
class TEngineFileGuard : public TBaseFileGuard {
public:
  explicit TEngineFileGuard(TEngineFile& file) : TBaseFileGuard(file.BaseFile()) {}
};

// Room for the buffers of one file in blocks of many, for a file whose
// buffers come and go by the thousand (a statement's result): a heap block
// per buffer was most of what adding a record cost. A slot given back is
// taken again first, so the blocks never hold more than the most buffers
// the file's cache held at once; once none is taken, slots are handed out
// from the first block on again, in order. The blocks go with the arena;
// those grown to a large block come from the kept ones and go back to
// them, so the next result of its size faults in no fresh pages.
class TBufferArena {
public:
  TBufferArena() = default;
  ~TBufferArena();
  TBufferArena(const TBufferArena&) = delete;
  TBufferArena& operator=(const TBufferArena&) = delete;

  // A slot of Size bytes, 8-aligned; null when Size is not the size the
  // first call fixed. Raises std::bad_alloc.
  void* Take(std::size_t size);
  // Slot, from Take, is free again.
  void Give(void* slot);

private:
  struct TBlockFree {
    bool Large = false;
    void operator()(std::uint8_t* bytes) const noexcept;
  };
  struct TBlock {
    std::unique_ptr<std::uint8_t[], TBlockFree> Bytes;
    std::size_t Slots;
  };
  void Enter(std::size_t block);
  std::size_t slotSize_ = 0;
  std::size_t nextBlockSlots_ = 4;
  std::size_t taken_ = 0;
  void* free_ = nullptr;
  // Slots never taken since the last restart: the rest of block current_.
  std::size_t current_ = 0;
  std::uint8_t* next_ = nullptr;
  std::uint8_t* end_ = nullptr;
  std::vector<TBlock> blocks_;
};

// What a cached buffer costs beyond its object and content: the headers of
// its heap blocks, its slots in the cache's table (kept at most 7 in 10
// used) and in the watch list.
inline constexpr std::size_t kBufferBookkeepingBytes = 64;

// One cached block. Data holds the block's content as the engine works on it
// (always in clear); the file kinds add their own fields and override the
// transfers. Owned by its file's cache.
class TBuffer {
public:
  // A clean, unpinned buffer of the owner's GetBufferDataSize bytes.
  explicit TBuffer(TBufferedFile& owner);
  virtual ~TBuffer();
  TBuffer(const TBuffer&) = delete;
  TBuffer& operator=(const TBuffer&) = delete;

  // A buffer of kind T (constructed from Owner and the storage) whose
  // content lies in the same heap block, right after the object: a cache
  // hit then reaches the content without a second block to fetch. With an
  // Arena (the owner's), the block is a slot of it.
  template <typename T, typename TOwner>
  static std::unique_ptr<TBuffer> MakeWithContent(TOwner& owner, TBufferArena* arena = nullptr) {
    const std::int32_t size = owner.GetBufferDataSize();
    const std::uint32_t n = size > 0 ? static_cast<std::uint32_t>(size) : 0;
    static_assert(alignof(T) <= 8);
    const std::size_t at = (sizeof(T) + 7) & ~std::size_t(7);
    void* memory = arena ? arena->Take(at + n + 1) : nullptr;
    if (!memory)
      arena = nullptr;
    if (!arena)
      memory = ::operator new(at + n + 1);
    try {
      T* buffer = new (memory) T(owner, static_cast<std::uint8_t*>(memory) + at, n);
      buffer->inArena_ = arena != nullptr;
      return std::unique_ptr<TBuffer>(buffer);
    } catch (...) {
      if (arena)
        arena->Give(memory);
      else
        ::operator delete(memory);
      throw;
    }
  }
  // Buffers made in their owner's arena go back to it; the others to the
  // global allocation their whole object came from.
  static void operator delete(TBuffer* buffer, std::destroying_delete_t);

  TBufferedFile& Owner() const { return owner_; }
  bool Dirty = false;
  // Data is the block as the file holds it, decoded: set by a read or a
  // write-back of the file, cleared by whoever changes Data without making
  // the buffer dirty.
  bool AsInFile = false;
  std::uint16_t PinCount = 0;
  std::int32_t Number = 0;  // block number, from 1

  std::uint8_t* Data() { return data_; }
  const std::uint8_t* Data() const { return data_; }
  std::uint32_t DataSize() const { return dataSize_; }
  std::uint32_t DataCapacity() const { return dataSize_; }

  // Copies Dirty, Number and the common bytes of another buffer.
  virtual void Assign(const TBuffer& other);
  // Copies DataSize bytes in and makes the buffer dirty.
  virtual void SetData(const void* source);
  // Copies DataSize bytes out.
  virtual void GetData(void* target) const;
  // Zero-fills the content; clean. Kind is the index file's page kind.
  virtual void Clear(std::uint8_t kind);
  // Takes the block from a read run (the file's block bytes); clean.
  virtual void LoadFrom(const std::uint8_t* source);
  // For a file that reads blocks in place (TBufferedFile::ReadsInPlace):
  // where a read of the block's bytes goes, and taking them from there as
  // LoadFrom takes them. Base: never asked.
  virtual std::uint8_t* ReadTarget() { return nullptr; }
  virtual void LoadRead() {}
  // Puts the block into a write run (the file's block bytes); clean.
  virtual void SaveTo(std::uint8_t* target);
  // SaveTo given the block as the file holds it (OnDisk, null when not
  // known): a kind may copy from it what did not change since the block was
  // read or last saved instead of producing it again.
  virtual void SaveOver(std::uint8_t* target, const std::uint8_t* onDisk) {
    (void)onDisk;
    SaveTo(target);
  }
  // What the file holds for the block, from a clean buffer whose Data is
  // AsInFile: SaveTo but for what a kind changes in Data without making it
  // dirty. The buffer stays as it was.
  virtual void SaveFileBytes(std::uint8_t* target) { SaveTo(target); }
  // A write of the saved block failed: it is dirty again, and the file
  // holds what it held before.
  virtual void SaveFailed() { Dirty = true; }
  // Copies into Target what the file holds for the block when the buffer
  // knows it without a read (a kind that keeps its block as read); false
  // otherwise.
  virtual bool FileBytes(std::uint8_t* target) const {
    (void)target;
    return false;
  }
  // FileBytes for a block about to be saved (SaveOver follows, or SaveFailed
  // when that fails): a kind that keeps those bytes apart from its content,
  // and lets them go once saved, moves them into Bytes instead of copying.
  // False, Bytes untouched, when it cannot.
  virtual bool HandOverFileBytes(TByteStorage& bytes) {
    (void)bytes;
    return false;
  }
  // Whether HandOverFileBytes would succeed now; the buffer stays as it was.
  virtual bool CanHandOverFileBytes() const { return false; }
  // Whether SaveTo and SaveOver write every byte of the block, so that what
  // they write into needs no zeroing first.
  virtual bool SavesWholeBlock() const { return false; }
  // Right after a SaveOver that followed HandOverFileBytes: up to two
  // sorted, disjoint spans of the block, starting at multiples of 8, outside
  // of which the saved bytes equal those handed over; how many, 0 when not
  // known.
  virtual std::size_t SavedChanges(std::pair<std::uint32_t, std::uint32_t>* spans) const {
    (void)spans;
    return 0;
  }
  // The last holder let the buffer go: nobody holds pointers into it.
  virtual void Unpinned() {}
  virtual bool SameAs(const TBuffer& other) const;
  virtual bool SameAsData(const void* source) const;
  // The heap the buffer takes, its share of the cache's own structures
  // included: what the cache budget counts.
  virtual std::size_t HeldBytes() const;

  // Reallocates Data (zero-filled) when N differs from DataSize.
  void SetDataSize(std::uint32_t n);
  void SetNumber(std::int32_t n) { Number = n; }
  void Pin() {
    assert(PinCount < std::numeric_limits<std::uint16_t>::max());
    ++PinCount;
  }
  // Every unpin matches a pin.
  void Unpin() {
    assert(PinCount > 0);
    if (PinCount > 0)
      --PinCount;
  }

protected:
  // A buffer of DataSize bytes of content, for a kind that keeps its
  // content elsewhere and would otherwise allocate a block's worth for
  // nothing.
  TBuffer(TBufferedFile& owner, std::uint32_t dataSize);
  // The content in Storage (Capacity + 1 bytes that outlive the buffer),
  // used while the size fits it.
  TBuffer(TBufferedFile& owner, std::uint8_t* storage, std::uint32_t capacity);
  // HeldBytes of a buffer whose object (of the kind) takes ObjectSize bytes.
  std::size_t HeldBytesOf(std::size_t objectSize) const;

private:
  friend class TBufferedFile;
  friend class TBufferTable;
  TBufferedFile& owner_;
  // What the cache last counted for the buffer (HeldBytes then; a buffer
  // never takes 4 GiB).
  std::uint32_t counted_ = 0;
  // The owner's number for the buffer while it is cached (its place in the
  // owner's recently-used links), or -1.
  std::int32_t cacheId_ = -1;
  // The content: in the buffer's own block (Inline bytes of room, see
  // MakeWithContent) or, when it outgrew that, in a block it owns of
  // exactly its size. The fields are packed, the flag last: a kind's first
  // 4-byte field fits in the padding after it, as a cached record costs its
  // object on top of its bytes.
  std::uint8_t* data_ = nullptr;
  std::uint32_t dataSize_ = 0;
  std::uint32_t inline_ = 0;
  bool ownsData_ = false;
  // The content of a buffer of no bytes (its one spare byte), so that such
  // a buffer allocates nothing for it.
  std::uint8_t empty_ = 0;
  // Made in its owner's arena (in the padding left before a kind's field).
  bool inArena_ = false;
};

// The cache's buffers by block number: an open-addressed table of (number,
// buffer) pairs, so that a lookup reads one slot instead of a bucket, a node
// and then the buffer. It owns the buffers. Re-keying a buffer allocates
// nothing.
class TBufferTable {
public:
  TBufferTable() = default;
  ~TBufferTable() { Clear(); }
  TBufferTable(const TBufferTable&) = delete;
  TBufferTable& operator=(const TBufferTable&) = delete;

  std::size_t Size() const { return size_; }
  TBuffer* Find(std::int32_t number) const {
    std::int32_t id;
    return Find(number, id);
  }
  // Find that also gives the buffer's cache id, kept in its slot: the cache
  // reaches its links without waiting for the buffer object.
  TBuffer* Find(std::int32_t number, std::int32_t& id) const {
    if (size_ == 0)
      return nullptr;
    for (std::size_t i = Home(number);; i = (i + 1) & mask_) {
      const TSlot& slot = slots_[i];
      if (!slot.Buffer)
        return nullptr;
      if (slot.Number == number) {
        id = slot.Id;
        return slot.Buffer;
      }
    }
  }
  // Asks the CPU for the slot where a search for Number starts.
  void Prefetch(std::int32_t number) const {
    // Tested on the mask, not the count: GCC 12 dropped the prefetch under a
    // test of size_, and no instruction was left.
    if (mask_ != 0)
      __builtin_prefetch(&slots_[Home(number)], 1);
  }
  // Blocks taken in their order (records read or appended one after the
  // other) enter a new run of slots every kRun-th one, each a wait in a
  // large table: as Number enters its run, the next run is asked for.
  void PrefetchNextRun(std::int32_t number) const {
    if ((number & (kRun - 1)) == 1 && number < std::numeric_limits<std::int32_t>::max() - kRun)
      Prefetch(number + kRun);
  }
  // Takes the cache ids of the buffers held again after they changed.
  void RefreshIds();
  // Takes Buffer under its Number; false (Buffer freed) when that number is
  // held already.
  bool Insert(std::unique_ptr<TBuffer> buffer);
  // Gives back Buffer, which must be held under its Number; null otherwise.
  std::unique_ptr<TBuffer> Remove(TBuffer* buffer);
  // Files Buffer, held under its Number, under Number instead (which must
  // be free) and sets its Number; false when Buffer is not held.
  bool Rekey(TBuffer* buffer, std::int32_t number);
  // Room for Count buffers without growing.
  void Reserve(std::size_t count);
  // Shrinks the slots to fit the buffers held when they are far more, but
  // leaves an empty table the slots Empty keeps.
  void Compact();
  // Frees every buffer and the slots.
  void Clear();
  // Frees every buffer but keeps a slot array of up to kKeptSlots, so that
  // a file emptied and filled again (a result table, per run) does not grow
  // its table by doubling every time; a larger array is freed as Clear does.
  void Empty();
  static constexpr std::size_t kKeptSlots = std::size_t{1} << 16;

private:
  struct TSlot {
    std::int32_t Number = 0;
    std::int32_t Id = -1;  // the buffer's cache id
    TBuffer* Buffer = nullptr;  // null: free
  };
  // Consecutive numbers that share a home run of slots.
  static constexpr std::int32_t kRun = 8;
  std::size_t Home(std::int32_t number) const {
    // Fibonacci hashing spreads runs of consecutive numbers over the table,
    // kRun at a time: they share a home run of slots (two cache lines), so
    // that a walk in block order does not wait for memory at every block.
    static_assert(kRun == 8, "a run is the low three bits of a number");
    const auto n = static_cast<std::uint32_t>(number);
    const auto run = static_cast<std::size_t>((static_cast<std::uint64_t>(n >> 3) * 0x9E3779B97F4A7C15ull) >> shift_);
    return ((run & ~std::size_t{7}) | (n & 7u)) & mask_;
  }
  std::size_t SlotOf(const TBuffer* buffer) const;
  void Place(TBuffer* buffer);
  void EraseSlot(std::size_t i);
  void Grow();
  void Resize(std::size_t count);

  std::unique_ptr<TSlot[]> slots_;
  std::size_t mask_ = 0;
  std::size_t size_ = 0;
  unsigned shift_ = 64;
};

// A table file whose blocks live in a cache. Block n lies at
// GetFirstBufferOffset + (n - 1) * GetBufferSize. The file kinds (data, index,
// BLOB) give sizes, limits and header handling through the virtual
// operations below. Table may be null only for files that never read blocks.
class TBufferedFile : public TEngineFile {
public:
  TBufferedFile(TDataEngine& engine, TTableContext* table);
  // Frees every buffer without writing, then closes.
  ~TBufferedFile() override;

  TTableContext* Table() const { return table_; }

  // The owning table's name (the file name without a table).
  std::string GetName() const override;
  // Open only when not open yet.
  void Open() override;
  // Frees every buffer without writing, then closes.
  void Close() override;

  // --- What the file kinds give ------------------------------------------

  // A new buffer object of the kind (owned by the caller, then the cache).
  virtual std::unique_ptr<TBuffer> NewBuffer() = 0;
  // Raises the kind's corruption error (8962 (KESTRO_FILECORRUPT), 8965 (KESTRO_INDEXCORRUPT) or
  // 8963 (KESTRO_MEMOCORRUPT)).
  [[noreturn]] virtual void RaiseCorrupt() = 0;
  // Raises 9479 (KESTRO_TABLEFULL) when one more block would pass a limit.
  virtual void CheckCanGrow() = 0;
  // Next number + 1; the header is marked changed.
  virtual void IncrementNextNumber() = 0;
  // The cache size the engine's settings allow for this file, at least 1.
  virtual std::int32_t GetMaxBufferCount() = 0;
  // The longest read run, in blocks.
  virtual std::int32_t GetReadAheadLimit() = 0;
  // Bytes of one block on disk, and bytes of it kept in a buffer's Data.
  virtual std::int32_t GetBufferSize() = 0;
  virtual std::int32_t GetBufferDataSize() = 0;
  virtual std::int64_t GetFirstBufferOffset() = 0;
  // Blocks in the file: next number - 1.
  virtual std::int32_t GetBufferCount() = 0;
  virtual std::int32_t GetChangeCounter() = 0;
  // Buffers added to the cache's limit when nothing can be reused.
  virtual std::int32_t GetCapacityGrowth() = 0;
  // Whether a miss of one block reads it straight into the buffer that
  // takes it (TBuffer::ReadTarget), not into the read scratch area first.
  virtual bool ReadsInPlace() { return false; }
  // The bytes of heap the cache may hold (HeldBytes of its buffers); the
  // base sets no limit beyond the count.
  virtual std::int64_t GetMaxBufferBytes() { return std::numeric_limits<std::int64_t>::max(); }
  // Blocks to read in one run for Cursor reading in Direction (base: 1).
  virtual std::int32_t GetReadAheadCount(TDataCursor* cursor, TReadDirection direction);
  // The blocks Cursor wants after the one it reads now (TTableContext::
  // UpcomingBlocks), up to Limit (base: none).
  virtual void GetUpcomingBlocks(TDataCursor* cursor, TReadDirection direction, std::int32_t limit,
                                 std::vector<std::int32_t>& numbers);
  // The blocks of a read-ahead run that Cursor will ask for (TTableContext::
  // ReadAheadWanted); null: all of them (base).
  virtual const TRecordsBitmap* GetReadAheadWanted(TDataCursor* cursor, TReadDirection direction);
  // Zeroes the statistics and sets the cache limit and read-ahead limit
  // from the engine's settings. The file kinds call it when they open.
  virtual void ResetCacheLimits();

  // Multiplies the cache's limits from the settings by Scale, now and at
  // every later reset: a query's private result would otherwise write its
  // index pages out and read them back for each row once it outgrows a
  // shared table's budget.
  void ScaleCacheBudget(std::int32_t scale);
  // From now on the buffers of kinds that support it are made in blocks of
  // many (TBufferArena), held until the file goes: for a file only one
  // cursor fills and empties.
  void KeepBuffersInBlocks() { arenaOn_ = true; }

  // Header handling (the file kinds).
  virtual void ReadHeader() = 0;
  // Writes the header when Force or when it is marked changed; whether it
  // wrote.
  virtual bool WriteHeader(bool force) = 0;
  virtual void MarkHeaderChanged() = 0;
  // Cuts the file after its header area (flushed when the session forces
  // flushes) and marks the table written; the kinds then reset their counts.
  virtual void ResetHeader();
  // Raises the header-corrupt error at the first fault found.
  virtual void CheckHeader() = 0;
  // Reports every fault through Log and, unless VerifyOnly, mends what can
  // be mended. True when nothing was wrong. Never raises for what it finds.
  virtual bool VerifyHeader(const TVerifyLog& log, bool verifyOnly) = 0;
  // Re-reads the header; true when its change counter moved.
  virtual bool HeaderChanged();

  // --- The cache ---------------------------------------------------------

  // Gives block Number pinned in Buffer (release it with ReleaseBuffer).
  // Number = GetBufferCount + 1 appends a cleared block and raises the next
  // number. Returns false, with no buffer, when a miss found the table
  // changed on disk: every buffer was dropped and the caller starts its
  // operation again. Raises the corruption error for block 0 or a read that
  // gives no such block, 9217 (KESTRO_READERR) for a short read, 9479 (KESTRO_TABLEFULL) for a full table.
  // Kind: the index page kind for new pages, else 0. ReadAhead with a
  // Direction reads up to GetReadAheadCount blocks in one run on a miss.
  bool GetBuffer(TDataCursor* cursor, std::uint8_t kind, TBuffer*& buffer, TReadDirection direction, bool readAhead,
                 std::int32_t number);
  // GetBuffer for the block an append adds (GetBufferCount + 1) when the
  // caller has its whole Data at hand: Data is copied from Content
  // (DataSize bytes) where a new block would be zero-filled first and then
  // overwritten. Only for kinds whose Clear does nothing beyond zeroing
  // Data (records). The buffer comes pinned and dirty; raises as GetBuffer.
  TBuffer* AppendWith(TDataCursor* cursor, const void* content);
  // Unpins Buffer; null is ignored.
  void ReleaseBuffer(TBuffer* buffer);
  // The cached buffer of block Number, found and counted as GetBuffer finds
  // a hit, for a caller that only copies from it at once: it comes neither
  // pinned nor watched (a write-back looks for changed buffers only among
  // those handed out), so it must not be changed or kept. Null when the
  // block is not cached or not in the file; never reads or raises.
  TBuffer* PeekCached(std::int32_t number);
  // What VisitBlock did.
  enum class TVisit { Visited, NotServed, Changed };
  // Visit with block Number's bytes where the file lies mapped, as a miss
  // would read them, for a block that nothing newer than the file holds
  // (the cache, its spill, a transaction): nothing is cached. NotServed:
  // read the block through the cache instead (Visit not called, or stopped
  // part-way). Changed: the file changed elsewhere and the cache was
  // dropped, as when GetBuffer gives false.
  TVisit VisitBlock(TDataCursor* cursor, std::int32_t number, TByteVisitor visit, void* context);
  // Whether the file has more blocks than the cache can hold.
  bool OutgrowsCache() { return GetBufferCount() > capacity_; }
  // Block Number's bytes as the file holds them, for a forward walk that
  // copies them out at once, from a run read past the cache: a walk over a
  // file larger than its cache would otherwise make a buffer for every
  // block only to push it out again. Null where the walk must read through
  // the cache: the block is cached or spilled, lies past what the file
  // holds, the cache could keep half the file, or the table changed on
  // disk (its buffers were dropped). The bytes stay valid until the next
  // call, or any other use of the file.
  const std::uint8_t* ScanBlock(TDataCursor* cursor, std::int32_t number);
  // Writes the dirty buffers in runs of consecutive numbers, one write per
  // run. Partial skips pinned buffers (a full write-back raises the
  // corruption error for a dirty pinned one). True when anything was
  // written. On a write failure (9218 (KESTRO_WRITEERR)) the unwritten buffers stay dirty.
  bool WriteDirtyBuffers(bool partial);
  // Frees least recently used clean, unpinned buffers down to
  // GetMaxBufferCount and sets the cache limit to max(count, that). Outside
  // a transaction it writes dirty buffers when nothing clean is left, and
  // first gives back the room a transaction took beyond the budget.
  void TrimBuffers();
  // Frees every buffer without writing, pinned ones included, and drops the
  // spill: callers must hold no buffer of the file across this.
  void FreeAllBuffers();
  // Closes (and so deletes) the spill file once a commit has copied what it
  // held: a captured write-back leaves it open for the journaled commit.
  // Also gives back to the engine the room the transaction took beyond the
  // budget, freeing clean buffers down to the budget.
  void DropSpill();
  // Keeps what the file holds for Buffer's block before the running
  // transaction of a journaled table first changes it: the block was just
  // read, and the commit's write-back then takes these bytes instead of
  // reading them back. Only for kinds whose SaveTo gives the file's bytes
  // back from a clean buffer's Data. Does nothing for a dirty buffer, one
  // whose Data is not AsInFile, outside a transaction or past a bound on
  // the bytes kept. The next full write-back or FreeAllBuffers lets them go.
  void KeepFileBytes(TBuffer& buffer);
  // Whether Blocks more blocks than the cache holds now would outgrow its
  // limit (the count, or the bytes even at the least a buffer costs).
  bool Outgrows(std::size_t blocks);
  // Whether one more block would take a buffer the cache must free first:
  // it holds as many as it may, or one more as large as the last it took
  // would pass its bytes.
  bool Full() const;
  // Whether WriteBlocksPastEnd may be used now: outside a transaction and a
  // write capture, with no spill and no block past the file's last one
  // cached. Looks at every cached buffer.
  bool CanWriteBlocksPastEnd();
  // Makes room in the cache's lookups for More buffers beyond those held, at
  // once: a bulk append that knows how many blocks come would otherwise
  // place every buffer again each time the lookups doubled. Changes no
  // budget; raises std::bad_alloc.
  void ReserveBuffers(std::size_t more);
  // The offset just past the last block.
  std::int64_t GetDataEnd();
  std::string GetTableName() const;
  std::string GetDatabaseName() const;
  // Make the read / write scratch areas hold at least N bytes; 0 frees one
  // that a long run made large (a small one is kept for the next run).
  void SetReadBufferSize(std::uint32_t n);
  void SetWriteBufferSize(std::uint32_t n);

  // --- Statistics and state, for the shared table and tests ---------------
  std::size_t BufferCount() const { return buffers_.Size(); }
  // The cache's current limit (grows inside transactions).
  std::int32_t Capacity() const { return capacity_; }
  std::int32_t ReadAheadLimit() const { return readAheadLimit_; }
  std::uint32_t HitCount() const { return hitCount_; }
  std::uint32_t MissCount() const { return missCount_; }
  std::uint32_t ReadCount() const { return readCount_; }
  std::uint64_t BytesRead() const { return bytesRead_; }
  std::uint32_t WriteCount() const { return writeCount_; }
  // The heap the cached buffers take (their HeldBytes), and the blocks a
  // transaction moved out of memory into its spill file.
  std::int64_t HeldBytes() const { return heldBytes_; }
  std::int64_t SpilledCount() const;
  // The bytes this file's transaction took from the engine's allowance for
  // transactions, on top of its budget.
  std::int64_t TransactionAllowance() const { return allowance_; }
  // The cached buffer of block Number without touching the recently-used
  // order, or null.
  TBuffer* FindCached(std::int32_t number) const;
  // Asks the CPU for where the cache looks block Number up, ahead of a
  // GetBuffer for it.
  void PrefetchLookup(std::int32_t number) const { buffers_.Prefetch(number); }
  // Asks the CPU for cached block Number's buffer object, its content and
  // its recently-used links, ahead of a GetBuffer for it; nothing when the
  // block is not cached. Changes nothing.
  void PrefetchBuffer(std::int32_t number) const {
    std::int32_t id = -1;
    const TBuffer* b = buffers_.Find(number, id);
    if (!b)
      return;
    const char* at = reinterpret_cast<const char*>(b);
    for (int line = 0; line < 4; ++line)
      __builtin_prefetch(at + 64 * line);
    if (id >= 0 && std::size_t(id) < links_.size())
      __builtin_prefetch(&links_[std::size_t(id)]);
  }
  // The buffer at position I of the recently-used list (0 = most recent),
  // or null.
  TBuffer* RecentAt(std::size_t i) const;
  // While set, a hit leaves its buffer where it is in the recently-used
  // order: records read once to be judged do not push out those in use.
  bool KeepOrder() const { return keepOrder_; }
  void SetKeepOrder(bool keep) { keepOrder_ = keep; }

protected:
  // Adds the database name to the table name.
  TEngineErrorContext ErrorContext() const override;
  // Where NewBuffer makes a buffer, when KeepBuffersInBlocks was asked.
  TBufferArena* BufferArena() { return arenaOn_ ? &arena_ : nullptr; }

  bool InTransaction() const;
  bool ForceBufferFlush() const;
  void SetFilesWritten();
  // Writes Count blocks (Bytes, as the file holds them) from block
  // GetBufferCount + 1 on in one write, past the cache, which must hold none
  // of them (CanWriteBlocksPastEnd); the count of blocks is the caller's to
  // raise. Raises 9218 (KESTRO_WRITEERR) when the write fails.
  void WriteBlocksPastEnd(const std::uint8_t* bytes, std::int32_t count);

private:
  friend class TBuffer;  // gives its slot back to arena_
  std::int64_t BlockOffset(std::int32_t number);
  // The cached buffer of block Number, or null.
  TBuffer* Lookup(std::int32_t number) const;
  void LinkFront(TBuffer* buffer);
  void Unlink(TBuffer* buffer);
  void MoveToFront(TBuffer* buffer);
  // MoveToFront for a hit, which may leave a buffer near the front in place.
  void Touch(TBuffer* buffer, std::int32_t id);
  // A cleared buffer numbered Number (which must not be cached), at the
  // front of the recently-used list.
  TBuffer* ObtainBuffer(std::uint8_t kind, std::int32_t number);
  TBuffer* AllocateBuffer(std::uint8_t kind, std::int32_t number);
  // Clears Buffer, about to hold block Number, or for the block AppendWith
  // adds copies its content in instead.
  void Blank(TBuffer& buffer, std::uint8_t kind, std::int32_t number);
  TBuffer* RecycleBuffer(std::uint8_t kind, std::int32_t number);
  // Found (clean, unpinned, cached) cleared and filed under Number, at the
  // front of the recently-used list.
  TBuffer* Reuse(TBuffer* found, std::uint8_t kind, std::int32_t number);
  // Fetches into the CPU's caches what reusing the least recently used
  // buffer will touch, ahead of a read that will likely need it.
  void PrefetchReuse() const;
  // The least recently used clean, unpinned buffer, or null. The buffers
  // it passed over move, in their order, to the front of the recently-used
  // list, so the next search does not pass them again.
  TBuffer* FindReusable();
  // Keeps / stops keeping Buffer among those a write-back looks at.
  void Watch(TBuffer* buffer) const { WatchId(buffer->cacheId_); }
  void WatchId(std::int32_t id) const;
  void Unwatch(TBuffer* buffer) const;
  // Takes Buffer, which the cache must hold, clean and unpinned, out of
  // the cache (table, budget, links, watch, id) and frees it.
  void Drop(TBuffer* buffer);
  // A free cache id (the links grown to hold it), and giving one back.
  std::int32_t AcquireId();
  void ReleaseId(TBuffer* buffer);
  // Numbers the cached buffers 0.. again in recently-used order when far
  // fewer remain than ids were handed out, so the links shrink.
  void CompactIds();
  bool FreeOneBuffer();
  // Counts Buffer's heap again after it may have changed, or lets it go.
  void Recount(TBuffer* buffer);
  void Uncount(TBuffer* buffer);
  bool OverBudget() const { return heldBytes_ > maxBytes_ + allowance_; }
  // Frees clean buffers, or in a transaction spills changed ones, until the
  // cache is within its byte budget or nothing more can go.
  void KeepWithinBudget();
  // Moves the least recently used changed, unpinned buffers (a quarter of
  // the budget's worth) to the spill file and out of the cache; false when
  // there is none or the table has no spill folder.
  bool SpillBuffers();
  // In a transaction whose changed buffers fill the cache: takes room for
  // one more buffer and a quarter of the budget from the engine's allowance
  // (TDataEngine::TakeTransactionBuffers), so that the changes stay in
  // memory. False, taking nothing, when the allowance has no such room left
  // or the file has nowhere to spill (its cache then grows regardless, and
  // others' transactions keep the room).
  bool TakeAllowance();
  // Gives what TakeAllowance took back to the engine and frees clean
  // buffers down to the budget.
  void ReturnAllowance();
  bool Spilled(std::int32_t number) const;
  // Block Number back from the spill, as changed; null when not spilled.
  TBuffer* ReadSpilled(std::uint8_t kind, std::int32_t number);
  // The spilled blocks into the file (or into the capture), in runs.
  void WriteSpilled();
  // Writes the packed run Sorted[Start, End) of RunBytes to the spill.
  void SpillRun(const std::vector<TBuffer*>& sorted, std::size_t start, std::size_t end, std::int64_t runBytes);
  // How PackRun packs a run.
  struct TRunPacking {
    // What the file holds for the run (up to FileEnd) is read into OnDisk
    // first, and the blocks may copy from it what did not change.
    TByteStorage* OnDisk = nullptr;
    std::int64_t FileEnd = 0;
    // The run goes into Packed instead of the write scratch area.
    TByteStorage* Packed = nullptr;
    // With OnDisk and Packed: up to this many blocks between two of Sorted
    // join the run with their bytes as read, when the file holds them as
    // they are (not changed in the cache, not spilled, inside FileEnd), so
    // that one read and one write serve blocks that nearly touch.
    std::int32_t JoinGap = 0;
  };
  // The run of blocks from Sorted[Start] (End: one past its last one in
  // Sorted), consecutive but for the gaps How allows, encoded into the write
  // scratch area or How.Packed; its bytes. SaveTo marks them clean.
  std::int64_t PackRun(const std::vector<TBuffer*>& sorted, std::size_t start, std::size_t& end,
                       const TRunPacking& how);
  // Blocks Number and the Count - 1 beyond it in Direction, in one read;
  // of those not cached, only Number and the ones set in Wanted (all when
  // null) become buffers.
  TBuffer* ReadBuffers(std::uint8_t kind, std::int32_t number, std::int32_t count, TReadDirection direction,
                       const TRecordsBitmap* wanted);
  // Block Number, a miss, read into the buffer that takes it (ReadsInPlace);
  // null, with nothing cached for it, when the file ends before its end.
  TBuffer* ReadInPlace(std::uint8_t kind, std::int32_t number, std::int64_t blockSize, bool allowShort);
  // The blocks the reading cursor wants next that miss the cache, into
  // batch_ (at most kMaxBatch - 1 of them, and no more than the cache can
  // take beside them); whether there is any.
  bool CollectUpcoming(TDataCursor* cursor, std::int32_t number, TReadDirection direction);
  // Block Number, a miss, read in one batch with the blocks of batch_ as
  // the file's kind allows (TBaseFile::ReadDataMany). Number's read is
  // checked as ReadBuffers checks its run; a block of batch_ whose read
  // fails or comes short is just not cached.
  TBuffer* ReadBatch(std::uint8_t kind, std::int32_t number);
  // A buffer for a block read ahead of need, as ObtainBuffer gives one, or
  // null where that would grow the cache, write or spill.
  TBuffer* ObtainSpare(std::uint8_t kind, std::int32_t number);
  // Where kept_ holds block Number (sorted by SortKept), or kept_.size().
  std::size_t KeptIndex(std::int32_t number) const;
  void SortKept();
  // Bytes (whole blocks from First on) from the kept copies, the first at
  // kept_[At] (KeptIndex(First)); false, with Bytes unspecified, when one of
  // the blocks has none.
  bool TakeKept(std::size_t at, std::int32_t first, TByteStorage& bytes);
  // Bytes as TakeKept, from the cached blocks that know what the file
  // holds for them (TBuffer::FileBytes). The others are left: the stretch
  // of Bytes that covers them, [first, second), empty when there is none.
  std::pair<std::size_t, std::size_t> TakeFileBytes(std::int32_t first, TByteStorage& bytes);
  void DropKept();

  // ScanBlock's run: scanCount_ blocks from scanFirst_ on, as the file
  // held them at the base file's write generation scanWrites_. Emptying the
  // cache (as a change seen on disk does) empties it too.
  bool ScanRunHolds(std::int32_t number) const;
  TByteStorage scanRun_;
  // A captured write-back's run and the bytes it replaces, packed here
  // before the captured write takes them: a record's are copied, and the
  // room stays for the next.
  TByteStorage packedOld_;
  TByteStorage packedNew_;
  std::int32_t scanFirst_ = 0;
  std::int32_t scanCount_ = 0;
  std::uint64_t scanWrites_ = 0;

  TTableContext* table_;
  std::unique_ptr<std::uint8_t[]> readBuffer_;
  std::uint32_t readBufferSize_ = 0;
  std::uint32_t readLength_ = 0;
  std::int64_t readPosition_ = 0;
  std::unique_ptr<std::uint8_t[]> writeBuffer_;
  std::uint32_t writeBufferSize_ = 0;
  // The recently-used list and the watch by cache id, apart from the
  // buffers: a hit relinks its neighbours here without reaching into their
  // (seldom cached) buffer objects.
  struct TCacheLink {
    std::int32_t Prior = -1;
    std::int32_t Next = -1;
    // Place in Watched, or -1.
    std::int32_t WatchSlot = -1;
    // Fronts when the buffer was last put at the front.
    std::uint32_t FrontAt = 0;
  };
  mutable std::vector<TCacheLink> links_;
  std::vector<TBuffer*> byId_;  // null: a free id
  std::vector<std::int32_t> freeIds_;
  // Buffers put at the front of the list so far (wraps).
  std::uint32_t fronts_ = 0;
  std::int32_t recentFirst_ = -1;
  std::int32_t recentLast_ = -1;
  // Every cached buffer by number. A write-back sorts the few dirty ones it
  // writes, so the cache itself needs no order: a miss that replaces a
  // buffer costs the same whatever the cache's size.
  // Declared before the buffers, so that it outlives them.
  TBufferArena arena_;
  bool arenaOn_ = false;
  // While AppendWith runs: the content of block fillNumber_, and whether
  // the buffer NewBuffer makes now leaves its Data unzeroed (Blank fills
  // it next).
  const void* fill_ = nullptr;
  std::int32_t fillNumber_ = 0;
  bool newUnzeroed_ = false;
  TBufferTable buffers_;
  std::int32_t capacity_ = 0;
  std::int32_t budgetScale_ = 1;
  std::int32_t ScaledMaxBufferCount();
  std::int64_t ScaledMaxBufferBytes();
  std::vector<TBuffer*> dirtyList_;
  // Every buffer that may be dirty: each one handed out since a write-back
  // last found it clean and unpinned. Dirty is set by whoever holds a
  // buffer, so a write-back looks only here instead of at the whole cache.
  // By cache id.
  mutable std::vector<std::int32_t> watched_;
  std::uint32_t hitCount_ = 0;
  std::uint32_t missCount_ = 0;
  std::uint32_t readCount_ = 0;
  std::uint64_t bytesRead_ = 0;
  std::uint32_t writeCount_ = 0;
  std::int32_t readAheadLimit_ = 1;
  bool keepOrder_ = false;
  std::int64_t heldBytes_ = 0;
  std::int64_t maxBytes_ = std::numeric_limits<std::int64_t>::max();
  // Taken by TakeAllowance; OverBudget counts it as budget.
  std::int64_t allowance_ = 0;
  // A transaction's changed blocks that left memory: a private file laid
  // out as the table file (block n at (n - 1) x block size), and which
  // blocks it holds. Made on the first spill.
  struct TSpill;
  std::unique_ptr<TSpill> spill_;
  // The blocks' bytes kept by KeepFileBytes: which block lies where in
  // keptBytes_.
  struct TKept {
    std::int32_t Number;
    std::size_t At;
  };
  std::vector<TKept> kept_;
  // The most bytes KeepFileBytes holds for one transaction.
  std::size_t KeptBytesLimit();
  // Where KeptIndex's last search ended: the next one starts there.
  mutable std::size_t keptFrom_ = 0;
  // Not zeroed as it grows: each block kept is written over at once.
  TByteStorage keptBytes_;
  // The reads of a batch of scattered misses, kept for the next batch.
  static constexpr std::int32_t kMaxBatch = 64;
  std::vector<std::int32_t> batch_;
  std::vector<TOSRead> batchReads_;
};

}  // namespace kestro

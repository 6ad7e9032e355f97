// The BLOB file: header I/O and checks, block buffers, block transfers and
// the chain operations that read and store whole values. The file and block
// formats are documented once, in BlobFile.h. Every number taken from a
// block (lengths, links) is bounded by the file before it is used.
#include "engine/core/files/BlobFile.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_set>

#include "engine/core/engine/DataEngine.h"
#include "engine/core/engine/EngineCrypto.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/files/VerifyReport.h"
#include "engine/library/system/ByteCoding.h"

namespace kestro {

namespace {

// The largest stored value: the total length is a signed 32-bit field.
constexpr std::int64_t kMaxBlobLength = std::numeric_limits<std::int32_t>::max();

}  // namespace

// ---------------------------------------------------------------------------
// TBlock

TBlock::TBlock(TBlobFile& owner) : TBuffer(owner), file_(owner) {}

// The cast decides how much is copied. Only a source that is itself a TBlock has chain fields to
// give; for a plain buffer the fields of this block stay as they were.
void TBlock::Assign(const TBuffer& other) {
  TBuffer::Assign(other);
  if (const TBlock* block = dynamic_cast<const TBlock*>(&other)) {
    prior_ = block->prior_;
    next_ = block->next_;
    used_ = block->used_;
    identifier_ = block->identifier_;
    totalLength_ = block->totalLength_;
  }
}

void TBlock::Clear(std::uint8_t kind) {
  TBuffer::Clear(kind);
  prior_ = next_ = identifier_ = totalLength_ = 0;
  used_ = 0;
}

// Clear leaves the block clean, so Dirty is set after it. In the other order the blank block would
// count as unchanged.
void TBlock::Reset() {
  Clear(0);
  Dirty = true;
}

void TBlock::LoadFrom(const std::uint8_t* source) {
  const std::size_t size = static_cast<std::size_t>(file_.GetBlockSize());
  // BlockInClear gives a pointer to readable bytes, and every field below must be taken from that
  // pointer. Reading from source would give enciphered values in an encrypted table.
  const std::uint8_t* block = file_.BlockInClear(source, size);
  prior_ = LoadLE<std::int32_t>(block + kBlockPriorOffset);
  next_ = LoadLE<std::int32_t>(block + kBlockNextOffset);
  used_ = LoadLE<std::uint16_t>(block + kBlockUsedOffset);
  identifier_ = LoadLE<std::int32_t>(block + kBlockIdentifierOffset);
  totalLength_ = LoadLE<std::int32_t>(block + kBlockTotalLengthOffset);
  // The copy is bounded by both the buffer's data area and the bytes after the 18-byte header, so
  // neither side is overrun if the two sizes differ.
  std::memcpy(Data(), block + kBlockHeaderSize, std::min<std::size_t>(DataSize(), size - kBlockHeaderSize));
  Dirty = false;
}

void TBlock::SaveTo(std::uint8_t* target) {
  const std::size_t size = static_cast<std::size_t>(file_.GetBlockSize());
  StoreLE<std::int32_t>(target + kBlockPriorOffset, prior_);
  StoreLE<std::int32_t>(target + kBlockNextOffset, next_);
  StoreLE<std::uint16_t>(target + kBlockUsedOffset, used_);
  StoreLE<std::int32_t>(target + kBlockIdentifierOffset, identifier_);
  StoreLE<std::int32_t>(target + kBlockTotalLengthOffset, totalLength_);
  std::memcpy(target + kBlockHeaderSize, Data(), std::min<std::size_t>(DataSize(), size - kBlockHeaderSize));
  // Enciphering comes last because it covers header and data together. It works on target, so the
  // cached fields and data stay readable after a save.
  if (file_.Encrypted)
    file_.EncipherBlock(target, size);
  Dirty = false;
}

void TBlock::SetPriorBlock(std::int32_t block) {
  if (prior_ != block) {
    prior_ = block;
    Dirty = true;
  }
}

void TBlock::SetNextBlock(std::int32_t block) {
  if (next_ != block) {
    next_ = block;
    Dirty = true;
  }
}

void TBlock::SetUsed(std::uint16_t used) {
  if (used_ != used) {
    used_ = used;
    Dirty = true;
  }
}

void TBlock::SetBlobIdentifier(std::int32_t identifier) {
  if (identifier_ != identifier) {
    identifier_ = identifier;
    Dirty = true;
  }
}

void TBlock::SetTotalLength(std::int32_t length) {
  if (totalLength_ != length) {
    totalLength_ = length;
    Dirty = true;
  }
}

// ---------------------------------------------------------------------------
// TBlobBuffer

TBlobBuffer::TBlobBuffer(TDataCursor* owner) : Owner(owner) {}

// An equal size returns early and leaves Changed alone. Bytes written through GetData do not set
// Changed either, so a caller that edits in place has to set it.
void TBlobBuffer::SetSize(std::uint32_t n) {
  if (n == contents_.size())
    return;
  Changed = true;
  contents_.resize(n, 0);
}

void TBlobBuffer::KeepOldContents() {
  oldContents_ = contents_;
  // The flag is needed besides the copy: an old value may itself be empty, and that must differ
  // from no old value having been kept.
  hasOldContents_ = true;
}

std::uint8_t TBlobBuffer::CompressionLevel() const { return FieldDefinition ? FieldDefinition->Compression : 0; }

void TBlobBuffer::Compress(TDataEngine& engine) {
  const std::uint8_t level = CompressionLevel();
  if (level == 0 || contents_.empty())
    return;
  std::vector<std::uint8_t> packed;
  // The level is capped at 9. The result goes to a separate vector, so contents_ is replaced only
  // after the call has returned. The kestro:: prefix is required because the member of the same
  // name hides the free function.
  kestro::Compress(engine, contents_.data(), contents_.size(), std::min<std::uint8_t>(level, 9), packed);
  contents_ = std::move(packed);
}

void TBlobBuffer::Decompress(TDataEngine& engine) {
  // This is the same test as in Compress, so an empty value passes through both unchanged. The
  // size limit passed below keeps the plain form within a signed 32-bit length.
  if (CompressionLevel() == 0 || contents_.empty())
    return;
  std::vector<std::uint8_t> plain;
  kestro::Decompress(engine, contents_.data(), contents_.size(), plain, static_cast<std::size_t>(kMaxBlobLength));
  contents_ = std::move(plain);
}

// ---------------------------------------------------------------------------
// TChainGuard

TChainGuard::TLink TChainGuard::Follow(std::int32_t next) {
  // The range is tested before the insert, so a number outside the file never enters the set. The
  // bound is the current buffer count, so blocks appended during a walk are accepted.
  if (next < 1 || next > file_.GetBufferCount())
    return lkOutside;
  if (!met_.insert(next).second)
    return lkRepeated;
  return lkFollowed;
}

// ---------------------------------------------------------------------------
// TBlobFile: file and header

TBlobFile::TBlobFile(TDataEngine& engine, TTableContext* table) : TTableFile(engine, table, kBlobChangedMarkOffset) {}

// The buffers go while this object is still a whole TBlobFile: each TBlock holds a reference to
// it, and a base destructor no longer reaches the overrides of this class.
TBlobFile::~TBlobFile() { FreeAllBuffers(); }

void TBlobFile::SetRemoteHeader(const std::uint8_t* header) { TakeHeaderImage(header); }

// GetBlock casts cached buffers to TBlock without a check, so this must go on making TBlock
// objects.
std::unique_ptr<TBuffer> TBlobFile::NewBuffer() { return std::make_unique<TBlock>(*this); }

void TBlobFile::RaiseCorrupt() { RaiseFileError(KESTRO_MEMOCORRUPT); }

void TBlobFile::CheckBlockSize() const {
  if (!IsValidBlobBlockSize(blockSize_))
    RaiseHeaderCorrupt();
}

std::int32_t TBlobFile::GetMaxBufferCount() {
  const TEngineSettings& settings = Engine().Settings;
  return BufferCountWithin(settings.MaxTableBlobBufferSize, settings.MaxTableBlobBufferCount,
                           std::int64_t(GetBlockDataSize()) + std::int64_t(sizeof(TBlock)));
}

std::int64_t TBlobFile::GetMaxBufferBytes() { return Engine().Settings.MaxTableBlobBufferSize; }

std::int32_t TBlobFile::GetReadAheadCount(TDataCursor*, TReadDirection) {
  // Half the cache, so that a run does not push out the blocks it reads.
  return std::max<std::int32_t>(1, std::min(readAheadWanted_, Capacity() / 2));
}

void TBlobFile::MakeFile() {
  // An unusable block size is refused before the old buffers are dropped and the file is made.
  CheckBlockSize();
  FreeAllBuffers();
  TBufferedFile::MakeFile();
  FreshHeader();
  ResetCacheLimits();
}

void TBlobFile::Open() {
  TBufferedFile::Open();
  try {
    FreeAllBuffers();
    CheckBlockSize();
    ReadAndCheckHeader();
    ResetCacheLimits();
  } catch (...) {
    Close();
    throw;
  }
}

void TBlobFile::ResetHeader() { ResetCommonHeader(false); }

void TBlobFile::CheckHeader() {
  if (!IsValidPageNumber(GetFirstFree()))
    RaiseHeaderCorrupt();
}

bool TBlobFile::VerifyHeader(const TVerifyLog& log, bool verifyOnly) {
  TVerifyReport report(&log, verifyOnly);
  const std::int64_t size = GetFileSize();
  const std::int64_t tail = std::max<std::int64_t>(0, size - kFileHeaderSize);
  // Example with 512-byte blocks and a file of 1812 bytes: the tail is 1300, which makes 2 whole
  // blocks and 276 spare bytes. The cut falls at 512 + 1024 = 1536, and the next block number must
  // be 3.
  const std::int64_t whole = tail / blockSize_;
  if (tail % blockSize_ != 0) {
    report.Note("BLOB blocks not aligned on even block size boundaries");
    if (!verifyOnly) {
      FreeAllBuffers();
      WriteAt(kFileHeaderSize + whole * blockSize_, nullptr, 0);
      if (ForceBufferFlush())
        FlushToDisk();
      SetFilesWritten();
    }
  }
  // Block numbers are 32-bit: a file with more whole blocks cannot be mended
  // by counting them.
  const std::int64_t next = std::min<std::int64_t>(whole + 1, std::numeric_limits<std::int32_t>::max());
  if (GetNextNumber() != next) {
    report.Note("Physical BLOB block count not correct");
    if (!verifyOnly) {
      FreeAllBuffers();
      SetInt32At(kHeaderNextNumberOffset, static_cast<std::int32_t>(next));
    }
  }
  const std::int64_t first = GetFirstFree();
  if (!(first == 0 || (first >= 1 && first < next))) {
    report.Note("Invalid free BLOB block pointer in header");
    if (!verifyOnly)
      SetInt32At(kHeaderFirstFreeOffset, 0);
  }
  // In mending mode the version is set and the header marked changed even when nothing was found
  // wrong.
  if (!verifyOnly) {
    Header()[kHeaderVersionOffset] = kTableFileVersion;
    SetHeaderChanged();
  }
  return report.Sound();
}

// ---------------------------------------------------------------------------
// TBlobFile: blocks

bool TBlobFile::GetBlock(TDataCursor* cursor, std::int32_t number, TBlock*& block, std::int32_t readAhead) {
  TBuffer* buffer = nullptr;
  block = nullptr;
  // GetReadAheadCount has a fixed signature, so the wanted count reaches it through this member.
  // It goes back to 1 after the call, so that a later read does not inherit a long run.
  readAheadWanted_ = std::max<std::int32_t>(1, readAhead);
  const bool ok = GetBuffer(cursor, 0, buffer, rdForward, readAhead > 1, number);
  readAheadWanted_ = 1;
  if (!ok)
    return false;
  block = static_cast<TBlock*>(buffer);
  return true;
}

std::int32_t TBlobFile::ReadFromBlock(const TBlock& block, std::int32_t offset, std::int32_t count, void* target) {
  const std::int32_t capacity = GetBlockDataSize();
  // Comparing offset with capacity - count avoids a sum that could overflow. count is checked
  // first, so the difference is never negative.
  if (count < 0 || count > capacity || offset < 0 || offset > capacity - count)
    RaiseFileError(KESTRO_INVALIDBLOBLEN);
  // A damaged used count never reads past the data area.
  const std::int32_t used = std::min<std::int32_t>(block.GetUsed(), capacity);
  // With 100 bytes used, offset 60 and count 80 give 40 bytes; offset 120 gives 0. Callers notice
  // a short block by a result below count.
  const std::int32_t n = std::min(count, std::max(0, used - offset));
  if (n > 0)
    std::memcpy(target, block.Data() + offset, static_cast<std::size_t>(n));
  return n;
}

std::int32_t TBlobFile::WriteToBlock(TBlock& block, std::int32_t offset, std::int32_t count, const void* source) {
  const std::int32_t capacity = GetBlockDataSize();
  if (count < 0 || count > capacity || offset < 0 || offset > capacity - count)
    RaiseFileError(KESTRO_INVALIDBLOBLEN);
  if (count > 0)
    std::memcpy(block.Data() + offset, source, static_cast<std::size_t>(count));
  // Used becomes the end of this write, even when it was higher: 12 bytes written at offset 0
  // leave 12 used in a block that was full. For the largest block, 65536 bytes, the end is at most
  // 65518, which fits the 16-bit field.
  block.SetUsed(static_cast<std::uint16_t>(offset + count));
  // SetUsed marks the block only when the count differs, but new data of the same length must be
  // saved too.
  block.Dirty = true;
  return count;
}

std::int32_t TBlobFile::BlocksFor(std::int64_t bytes) const {
  const std::int64_t capacity = GetBlockDataSize();
  if (bytes <= 0 || capacity <= 0)
    return 1;
  // Rounds up: with 494 data bytes per block, 988 bytes need 2 blocks and 1000 need 3. The
  // division is done in 64 bits and capped before it is narrowed.
  return static_cast<std::int32_t>(
      std::min<std::int64_t>((bytes + capacity - 1) / capacity, std::numeric_limits<std::int32_t>::max()));
}

TBlock* TBlobFile::NeedBlock(TDataCursor* cursor, std::int32_t number, std::int32_t readAhead) {
  // The range must be checked here, because asking GetBlock for the number just past the end
  // appends a block, as AllocBlobBlock does.
  if (number < 1 || number > GetBufferCount())
    RaiseCorrupt();
  TBlock* block = nullptr;
  // A change found on the miss dropped every buffer; the second read is
  // fresh from the file.
  if (!GetBlock(cursor, number, block, readAhead) && !GetBlock(cursor, number, block, readAhead))
    RaiseCorrupt();
  return block;
}

// ---------------------------------------------------------------------------
// TBlobFile: chains

TBlock* TBlobFile::AllocBlobBlock(TDataCursor* cursor) {
  const std::int32_t first = GetFirstFree();
  if (first == 0) {
    TBlock* block = nullptr;
    // Appending never meets a change: the block is new.
    if (!GetBlock(cursor, GetBufferCount() + 1, block, 1))
      RaiseCorrupt();
    block->Reset();
    return block;
  }
  TBlockPin pin(*this, NeedBlock(cursor, first, 1));
  // The link is read before Reset wipes it. If the free chain starts 7, 4, the header moves on to
  // 4 and block 7 is handed out. A block linked to itself is refused, as it would be handed out
  // again while in use.
  const std::int32_t nextFree = pin->GetNextBlock();
  if (!IsValidPageNumber(nextFree) || nextFree == first)
    RaiseCorrupt();
  SetFirstFree(nextFree);
  TBlock* block = pin.Get();
  block->Reset();
  // The guard releases one pin when it goes out of scope. This extra pin keeps the block held for
  // the caller, who must release it.
  block->Pin();  // the pin held by the guard goes with it
  return block;
}

void TBlobFile::FreeBlobBlock(TBlock& block) {
  // The old head has to go into the block before the header changes, or the rest of the free chain
  // would be lost. Freeing block 9 while 7 is the head gives 9, 7 and so on.
  block.SetNextBlock(GetFirstFree());
  SetFirstFree(block.Number);
}

void TBlobFile::FreeBlobChain(TDataCursor* cursor, std::int32_t first, std::int32_t expected, std::int32_t identifier) {
  TBlockPin current(*this, NeedBlock(cursor, first, std::max<std::int32_t>(1, expected)));
  TChainGuard chain(*this, first);
  std::int32_t left = std::max<std::int32_t>(1, expected) - 1;
  for (;;) {
    current->SetBlobIdentifier(identifier);
    // The next link must be saved first, because FreeBlobBlock overwrites it with the free chain's
    // link. It is also checked first, so the block with the bad link is not freed.
    const std::int32_t next = current->GetNextBlock();
    if (next != 0 && chain.Follow(next) != TChainGuard::lkFollowed)
      RaiseCorrupt();
    FreeBlobBlock(*current);
    if (next == 0)
      break;
    current.Reset(nullptr);
    // left only sizes read-ahead and is held at 1 or more, so a chain longer than expected is
    // still freed to its end.
    current.Reset(NeedBlock(cursor, next, std::max<std::int32_t>(1, left)));
    if (left > 0)
      --left;
  }
}

bool TBlobFile::ReadBlobData(TDataCursor* cursor, TBlobBuffer& blob, bool staleReference) {
  std::vector<std::uint8_t>& value = blob.Contents();
  // First block 0 means an empty value: there is no chain to read, and this counts as a successful
  // read.
  if (blob.FirstBlock == 0) {
    value.clear();
    blob.Changed = false;
    return false;
  }
  const std::int32_t first = blob.FirstBlock;
  if (first < 0 || first > GetBufferCount())
    RaiseCorrupt();
  TBlock* found = nullptr;
  if (!GetBlock(cursor, first, found, 1))
    return true;
  TBlockPin block(*this, found);
  // Another identifier means the block now belongs to a different value, so the caller's reference
  // is out of date. That is reported as a change and not as damage.
  if (block->GetBlobIdentifier() != blob.BlobIdentifier)
    return true;

  // The chain holds each block of the file at most once: a total length
  // above that is damage, and must not size the allocation.
  const std::int64_t capacity = GetBlockDataSize();
  const std::int64_t total = block->GetTotalLength();
  if (total < 0 || total > std::int64_t(GetBufferCount()) * capacity)
    RaiseCorrupt();
  value.assign(static_cast<std::size_t>(total), 0);

  TChainGuard chain(*this, first);
  std::int64_t got = 0;
  bool changed = false;
  while (got < total) {
    if (block->GetBlobIdentifier() != blob.BlobIdentifier) {
      changed = true;
      break;
    }
    // A total of 1000 with 494 data bytes per block asks for 494, 494 and then 12 bytes.
    const std::int32_t want = static_cast<std::int32_t>(std::min(capacity, total - got));
    const std::int32_t n = ReadFromBlock(*block, 0, want, value.data() + got);
    got += n;
    const std::int32_t next = block->GetNextBlock();
    // A block with fewer bytes than wanted ends the walk even if it has a next link. got then
    // stays below total, and the checks after the loop decide what that means.
    if (n < want || got >= total || next == 0)
      break;
    if (chain.Follow(next) != TChainGuard::lkFollowed)
      RaiseCorrupt();
    // The pin is dropped before the next fetch, so a long chain holds only one block at a time.
    block.Reset(nullptr);
    if (!GetBlock(cursor, next, found, BlocksFor(total - got))) {
      changed = true;
      break;
    }
    block.Reset(found);
  }
  // A change is tested before the length, so a value replaced during the walk is not reported as a
  // chain that ends too early.
  if (changed || (got < total && staleReference))
    return true;
  blob.Changed = false;
  if (got < total)
    RaiseFileError(KESTRO_ENDOFBLOB);
  // The total length counts stored bytes, so decompression waits until all of them have been
  // gathered.
  blob.Decompress(Engine());
  return false;
}

void TBlobFile::WriteBlobData(TDataCursor* cursor, TBlobBuffer& blob) {
  // The stored form; the buffer keeps its plain contents for its holder.
  const std::uint8_t* data = blob.GetData();
  std::int64_t length = blob.GetSize();
  std::vector<std::uint8_t> packed;
  const std::uint8_t level = blob.CompressionLevel();
  if (level != 0 && length > 0) {
    Compress(Engine(), data, static_cast<std::size_t>(length), std::min<std::uint8_t>(level, 9), packed);
    data = packed.data();
    length = static_cast<std::int64_t>(packed.size());
  }
  // The limit applies to the stored form and is checked before any block is touched, so a value
  // that is too long leaves the old chain as it was.
  if (length > kMaxBlobLength)
    RaiseFileError(KESTRO_INVALIDBLOBLEN);
  const std::int64_t capacity = GetBlockDataSize();

  TBlockPin block(*this);
  std::int64_t oldLength = 0;
  if (blob.FirstBlock != 0) {
    block.Reset(NeedBlock(cursor, blob.FirstBlock, 1));
    // The old length must be read before SetTotalLength replaces it. It only sizes read-ahead, so
    // a negative one is simply taken as 0.
    oldLength = std::max<std::int64_t>(0, block->GetTotalLength());
  } else {
    block.Reset(AllocBlobBlock(cursor));
    blob.FirstBlock = block->Number;
  }
  block->SetBlobIdentifier(blob.BlobIdentifier);
  block->SetPriorBlock(0);
  block->SetTotalLength(static_cast<std::int32_t>(length));

  TChainGuard chain(*this, block->Number);
  std::int64_t written = 0;
  for (;;) {
    const std::int32_t n = static_cast<std::int32_t>(std::min(capacity, length - written));
    written += WriteToBlock(*block, 0, n, data + written);
    oldLength -= capacity;
    // Leaving before a following block is taken keeps an exact fit from gaining an empty block:
    // 988 bytes fill two blocks of 494 and stop.
    if (written >= length)
      break;
    const std::int32_t next = block->GetNextBlock();
    TBlock* following;
    if (next != 0) {
      if (chain.Follow(next) != TChainGuard::lkFollowed)
        RaiseCorrupt();
      following = NeedBlock(cursor, next, BlocksFor(oldLength));
    } else {
      following = AllocBlobBlock(cursor);
      // A newly allocated block that this walk has already met means the free chain runs into the
      // value's own chain. Linking it would close a loop. No guard holds this block yet, so its
      // pin is released by hand before the raise.
      if (chain.Follow(following->Number) != TChainGuard::lkFollowed) {
        ReleaseBuffer(following);
        RaiseCorrupt();
      }
    }
    // The current block stays pinned until both links are set, since fetching the following one
    // could otherwise push it out of the cache.
    block->SetNextBlock(following->Number);
    following->SetPriorBlock(block->Number);
    following->SetBlobIdentifier(blob.BlobIdentifier);
    following->SetTotalLength(0);
    block.Reset(following);
  }
  if (written < length)
    RaiseFileError(KESTRO_ENDOFBLOB);
  const std::int32_t rest = block->GetNextBlock();
  if (rest != 0) {
    // The tail is cut off before it is freed, so the stored value does not end in a link to free
    // blocks. The test below refuses a tail that leads back into the blocks just written, which
    // would free part of the new value.
    block->SetNextBlock(0);
    if (rest < 0 || rest > GetBufferCount() || chain.Met(rest))
      RaiseCorrupt();
    block.Reset(nullptr);
    FreeBlobChain(cursor, rest, BlocksFor(oldLength), blob.BlobIdentifier);
  }
  blob.Changed = false;
}

void TBlobFile::FreeBlobBlocks(TDataCursor* cursor, TBlobBuffer& blob) {
  if (blob.FirstBlock == 0)
    return;
  std::int32_t expected;
  {
    // The inner scope releases this pin before FreeBlobChain takes the same block again. The
    // stored total length only gives the expected block count; the links decide what is freed.
    TBlockPin block(*this, NeedBlock(cursor, blob.FirstBlock, 1));
    block->SetBlobIdentifier(blob.BlobIdentifier);
    expected = BlocksFor(block->GetTotalLength());
  }
  FreeBlobChain(cursor, blob.FirstBlock, expected, blob.BlobIdentifier);
  // With the reference cleared, a second call does nothing and a later WriteBlobData starts a new
  // chain.
  blob.FirstBlock = 0;
}

}  // namespace kestro

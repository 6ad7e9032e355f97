// The BLOB file of a table: a 512-byte header, then fixed-size blocks that
// hold BLOB values as chains (TBlock), and TBlobBuffer, the in-memory copy of
// one open BLOB. TBlobFile reads a value from its chain and writes one into
// a chain (reusing the old chain, taking free or new blocks, freeing what is
// left over), compressed when the field asks for it.
//
// File (little-endian):
//
//   offset  width  field
//        0     33  common header       change counter, version 6, signature,
//                                      first free block, next block number
//                                      (layout in TableFile.h)
//       33      1  changed mark        in-memory flag, written as it stands,
//                                      cleared when read
//       34    478  reserved            zero
//      512         blocks              block n at 512 + (n - 1) x block size
//
// Block (block size bytes; each one enciphered whole in an encrypted table):
//
//        0      4  prior block         previous block of the chain, 0 first
//        4      4  next block          next block of the chain, 0 last; of a
//                                      free block the next free block
//        8      2  used                data bytes in this block
//       10      4  BLOB identifier     the stored value's identifier; the same
//                                      in every block of a chain
//       14      4  total length        first block: bytes of the whole stored
//                                      value (compressed form when compressed);
//                                      0 in the other blocks
//       18         data                block size - 18 bytes, used of them
//
// A value of n bytes takes ceil(n / (block size - 18)) blocks, each full but
// the last; an empty value takes none (its reference's first block is 0).
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/core/files/BufferedFile.h"
#include "engine/core/files/DataFile.h"
#include "engine/core/files/Definitions.h"
#include "engine/core/files/TableFile.h"
#include "engine/library/system/SafeObject.h"

namespace kestro {

inline constexpr std::int32_t kBlobChangedMarkOffset = 33;
inline constexpr std::int32_t kBlockHeaderSize = 18;
inline constexpr std::int32_t kBlockPriorOffset = 0;
inline constexpr std::int32_t kBlockNextOffset = 4;
inline constexpr std::int32_t kBlockUsedOffset = 8;
inline constexpr std::int32_t kBlockIdentifierOffset = 10;
inline constexpr std::int32_t kBlockTotalLengthOffset = 14;

class TBlobFile;

// One cached block. The data area always has the file's full block data
// size; Used tells how much of it holds the value. Setters mark the block
// dirty when the value changes. Owned by its file's cache.
class TBlock : public TBuffer {
public:
  explicit TBlock(TBlobFile& owner);

  TBlobFile& File() const { return file_; }

  // Header fields and data of another block (a plain buffer: its number,
  // dirty flag and data).
  void Assign(const TBuffer& other) override;
  // Header and data zero; clean.
  void Clear(std::uint8_t kind) override;
  // Takes a block as the file holds it, deciphered first when encrypted.
  // Takes the fields as they are: a damaged used count is bounded where the
  // data is read, so that verification can still see and report it.
  void LoadFrom(const std::uint8_t* source) override;
  // Writes the block as the file holds it, enciphered when encrypted.
  void SaveTo(std::uint8_t* target) override;

  std::int32_t GetPriorBlock() const { return prior_; }
  void SetPriorBlock(std::int32_t block);
  std::int32_t GetNextBlock() const { return next_; }
  void SetNextBlock(std::int32_t block);
  std::uint16_t GetUsed() const { return used_; }
  void SetUsed(std::uint16_t used);
  std::int32_t GetBlobIdentifier() const { return identifier_; }
  void SetBlobIdentifier(std::int32_t identifier);
  std::int32_t GetTotalLength() const { return totalLength_; }
  void SetTotalLength(std::int32_t length);
  // Header and data zero; dirty (a block taken for a new chain).
  void Reset();

private:
  TBlobFile& file_;
  std::int32_t prior_ = 0;
  std::int32_t next_ = 0;
  std::uint16_t used_ = 0;
  std::int32_t identifier_ = 0;
  std::int32_t totalLength_ = 0;
};

// Open modes of a BLOB.
enum TBlobOpenMode : std::uint8_t {
  bmReadOnly = 1,
  bmReadWrite = 2,
  bmRecordRead = 3  // opened with all BLOBs of a record, for reading
};

// One open BLOB of a cursor, handed to callers as a handle and checked with
// TSafeObject::IsValid before use. The cursor that opened it owns it. Not
// thread-safe: used on its cursor's thread.
class TBlobBuffer : public TSafeObject {
public:
  // No contents, not changed.
  explicit TBlobBuffer(TDataCursor* owner);
  // Frees the contents and the old contents.
  ~TBlobBuffer() override = default;

  TDataCursor* Owner = nullptr;
  bool Changed = false;
  std::int32_t BlobIdentifier = 0;
  const TFieldDefinition* FieldDefinition = nullptr;
  std::int32_t FirstBlock = 0;
  std::int32_t RecordNumber = 0;
  std::uint8_t Mode = bmReadOnly;
  std::uint16_t OpenCount = 0;
  bool FreeOnRelease = false;
  std::int32_t RemoteHandle = 0;

  std::uint32_t GetSize() const { return static_cast<std::uint32_t>(contents_.size()); }
  std::uint8_t* GetData() { return contents_.data(); }
  const std::uint8_t* GetData() const { return contents_.data(); }
  // When N differs from the size: changed, the contents resized to N bytes
  // keeping the first ones (new bytes zero).
  void SetSize(std::uint32_t n);
  // Replaces the contents without marking them changed (a value read).
  void AssignContents(std::vector<std::uint8_t> contents) { contents_ = std::move(contents); }
  std::vector<std::uint8_t>& Contents() { return contents_; }

  const std::vector<std::uint8_t>& GetOldContents() const { return oldContents_; }
  bool HasOldContents() const { return hasOldContents_; }
  // Old contents := a copy of the current contents.
  void KeepOldContents();

  void AddOpen() { ++OpenCount; }
  void ReleaseOpen() {
    if (OpenCount > 0)
      --OpenCount;
  }

  // The field's compression level (byte 479 of its definition), 0 without a
  // definition.
  std::uint8_t CompressionLevel() const;
  // With a compression level and contents: the contents become their
  // compressed form through the engine's hook. Raises 15001 (KESTRO_COMPRESS) on failure.
  void Compress(TDataEngine& engine);
  // With a compression level and contents: the contents become their
  // uncompressed form (at most 2 GB). Raises 15002 (KESTRO_UNCOMPRESS) on failure.
  void Decompress(TDataEngine& engine);

private:
  std::vector<std::uint8_t> contents_;
  std::vector<std::uint8_t> oldContents_;
  bool hasOldContents_ = false;
};

// The BLOB file of one table, owned by its shared open table (which opens it
// only when the table has BLOB fields). Raising routines raise
// EKESTROEngineError naming the table and the database. Not thread-safe.
class TBlobFile : public TTableFile {
public:
  TBlobFile(TDataEngine& engine, TTableContext* table);
  ~TBlobFile() override;

  // The block size (64 to 65536, a multiple of 8; 512 by default). Open
  // and MakeFile raise 8961 (KESTRO_HEADERCORRUPT) for any other.
  void SetBlockSize(std::int32_t size) { blockSize_ = size; }
  std::int32_t GetBlockSize() const { return blockSize_; }
  // Data bytes of one block: block size - 18.
  std::int32_t GetBlockDataSize() const { return blockSize_ - kBlockHeaderSize; }

  // --- Buffered-file operations --------------------------------------------

  // Opens the file and reads the header. Raises 12035 (KESTRO_OLDVERSION) for an older version,
  // 12036 (KESTRO_BADSIGNATURE) for another version or a foreign signature, 8961 (KESTRO_HEADERCORRUPT) for an unusable
  // block size, 9217 (KESTRO_READERR) for a file too short. On failure the file is closed.
  void Open() override;
  // Creates the file empty with a fresh header (version 6, the engine's
  // signature, next block 1, marked changed); nothing is written yet.
  void MakeFile() override;
  std::unique_ptr<TBuffer> NewBuffer() override;
  // 8963 (KESTRO_MEMOCORRUPT).
  [[noreturn]] void RaiseCorrupt() override;
  std::int32_t GetMaxBufferCount() override;
  std::int32_t GetReadAheadLimit() override { return 1; }
  std::int32_t GetBufferSize() override { return blockSize_; }
  std::int32_t GetBufferDataSize() override { return GetBlockDataSize(); }
  std::int64_t GetFirstBufferOffset() override { return kFileHeaderSize; }
  std::int32_t GetCapacityGrowth() override { return 32; }
  std::int64_t GetMaxBufferBytes() override;
  // The blocks the reading chain operation still needs (SetReadAheadWanted),
  // at least 1 and at most half the cache's capacity.
  std::int32_t GetReadAheadCount(TDataCursor* cursor, TReadDirection direction) override;

  // Cuts the file after the header; change counter 0, next block 1, no free
  // block; marked changed.
  void ResetHeader() override;
  // 8961 (KESTRO_HEADERCORRUPT) when the first free block is not a valid block number.
  void CheckHeader() override;
  // Logs "BLOB blocks not aligned on even block size boundaries", "Physical
  // BLOB block count not correct" and "Invalid free BLOB block pointer in
  // header" and, unless VerifyOnly, cuts a partial block off the file and
  // mends the header in memory (marked changed). True when nothing was wrong.
  bool VerifyHeader(const TVerifyLog& log, bool verifyOnly) override;

  // A remote open: takes the header image of the reply.
  void SetRemoteHeader(const std::uint8_t* header);

  // --- Blocks ----------------------------------------------------------------

  // GetBuffer for block Number, reading ahead up to ReadAhead blocks on a
  // miss, cast to its block. Same results and errors.
  bool GetBlock(TDataCursor* cursor, std::int32_t number, TBlock*& block, std::int32_t readAhead = 1);
  void SetReadAheadWanted(std::int32_t blocks) { readAheadWanted_ = blocks; }

  // Copies up to Count bytes from Offset of the block's data into Target:
  // at most the used bytes after Offset. Returns the bytes copied. Raises
  // 10029 (KESTRO_INVALIDBLOBLEN) when Count or Offset + Count passes the
  // block's data size.
  std::int32_t ReadFromBlock(const TBlock& block, std::int32_t offset, std::int32_t count, void* target);
  // Copies Count bytes from Source to Offset of the block's data; used :=
  // Offset + Count; dirty. Returns Count. Raises 10029 (KESTRO_INVALIDBLOBLEN) as above.
  std::int32_t WriteToBlock(TBlock& block, std::int32_t offset, std::int32_t count, const void* source);

  // --- Chains ----------------------------------------------------------------

  // Takes the first free block, or a new one at the end, reset and pinned
  // (release it with ReleaseBuffer). Raises 8963 (KESTRO_MEMOCORRUPT) for a broken free chain,
  // 9479 (KESTRO_TABLEFULL) for a full file.
  TBlock* AllocBlobBlock(TDataCursor* cursor);
  // Puts Block at the head of the free-block chain.
  void FreeBlobBlock(TBlock& block);
  // Frees the chain starting at First, stamping each block with Identifier.
  // Expected (blocks) only sizes read-ahead. Raises 8963 (KESTRO_MEMOCORRUPT) for a link outside
  // the file or a block met twice (the blocks before it stay freed).
  void FreeBlobChain(TDataCursor* cursor, std::int32_t first, std::int32_t expected, std::int32_t identifier);

  // Reads the value stored from Blob's first block into its contents,
  // uncompressed. Returns true, leaving the contents undefined, when the
  // value changed under the caller (another process changed the table, or
  // the chain carries another identifier); false when read. Raises 8963 (KESTRO_MEMOCORRUPT) for
  // a total length the file's blocks cannot hold, a link outside the file or
  // a block met twice, 8711 (KESTRO_ENDOFBLOB) for a chain shorter than its
  // total length, 15002 (KESTRO_UNCOMPRESS) for compressed data that does not decompress.
  // With StaleReference (the reference comes from a record read in an
  // earlier step) a chain shorter than its total length returns true
  // instead: freed blocks keep their value's identifier and length, so the
  // value may have been freed since; the caller reads the record again.
  bool ReadBlobData(TDataCursor* cursor, TBlobBuffer& blob, bool staleReference = false);
  // Stores Blob's contents (non-empty) into its chain, or a new chain when
  // it has none (FirstBlock is set then), compressed when the field asks;
  // the contents themselves stay as they are. Blocks left over from a
  // longer old value are freed. Raises 8963 (KESTRO_MEMOCORRUPT) for a broken old chain, 10029 (KESTRO_INVALIDBLOBLEN)
  // for a value above 2 GB once stored, 9479 (KESTRO_TABLEFULL) for a full file.
  void WriteBlobData(TDataCursor* cursor, TBlobBuffer& blob);
  // Frees Blob's stored chain (a value that became empty); FirstBlock := 0.
  void FreeBlobBlocks(TDataCursor* cursor, TBlobBuffer& blob);

private:
  void CheckBlockSize() const;
  // GetBlock for a block a write must have: a change found on the miss is
  // read again once; 8963 (KESTRO_MEMOCORRUPT) when the block is outside the file.
  TBlock* NeedBlock(TDataCursor* cursor, std::int32_t number, std::int32_t readAhead);
  // Blocks needed for Bytes.
  std::int32_t BlocksFor(std::int64_t bytes) const;

  std::int32_t blockSize_ = kDefaultBlobBlockSize;
  std::int32_t readAheadWanted_ = 1;
};

// Holds one pinned block of File and releases it on every way out.
class TBlockPin {
public:
  explicit TBlockPin(TBlobFile& file, TBlock* block = nullptr) : file_(file), block_(block) {}
  ~TBlockPin() { file_.ReleaseBuffer(block_); }
  TBlockPin(const TBlockPin&) = delete;
  TBlockPin& operator=(const TBlockPin&) = delete;

  TBlock* operator->() const { return block_; }
  TBlock& operator*() const { return *block_; }
  TBlock* Get() const { return block_; }
  void Reset(TBlock* block) {
    file_.ReleaseBuffer(block_);
    block_ = block;
  }

private:
  TBlobFile& file_;
  TBlock* block_;
};

// The blocks one walk along a chain has met, so that every walker stops at
// a link outside the file or back into the chain instead of looping. Every
// chain walk of the engine (reading, storing, freeing, verifying and
// recovering BLOBs) goes through one.
class TChainGuard {
public:
  enum TLink { lkFollowed, lkOutside, lkRepeated };
  // A walk that starts at block First (counted as met).
  TChainGuard(TBlobFile& file, std::int32_t first) : file_(file) { met_.insert(first); }
  // Whether the walk may go on to block Next: lkFollowed (Next now counts
  // as met), lkOutside for a number that is no block of the file, or
  // lkRepeated for a block met before.
  TLink Follow(std::int32_t next);
  bool Met(std::int32_t block) const { return met_.count(block) != 0; }

private:
  TBlobFile& file_;
  std::unordered_set<std::int32_t> met_;
};

}  // namespace kestro

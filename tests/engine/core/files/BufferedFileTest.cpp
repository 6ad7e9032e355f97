// The block cache on a small file kind of its own (16-byte blocks after a
// 64-byte header): appending, hits and misses, read-ahead runs, write-back in
// runs, recycling and growth, the change check on a miss, short reads, and
// the rule that nothing is written while the table is in a transaction.
#include "engine/core/files/BufferedFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "engine/core/engine/DataEngine.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/library/system/FaultFileLayer.h"
#include "engine/library/system/LargeBlocks.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/TableFileFixture.h"
#include "tests/support/TempDir.h"

namespace kestro {
namespace {

constexpr std::int32_t kBlock = 16;
constexpr std::int64_t kFirst = 64;

// What the cache asks of its table, answered from plain fields.
class TBufferedFileFakeTable : public TTableContext {
public:
  bool inTransaction = false;
  bool filesWritten = false;
  bool strict = false;
  bool changed = false;  // the next change check reports a change
  int changeChecks = 0;
  std::int32_t readAhead = 1;
  std::function<void()> onChange;
  std::string spillFolder;  // empty: a transaction's changes stay in memory

  std::string GetTableName() const override { return "parts"; }
  std::string GetDatabaseName() const override { return "stock"; }
  bool InTransaction() const override { return inTransaction; }
  bool FilesWritten() const override { return filesWritten; }
  void SetFilesWritten() override { filesWritten = true; }
  bool StrictChangeDetection() const override { return strict; }
  bool ForceBufferFlush() const override { return false; }
  bool CheckForChanges(TDataCursor*) override {
    ++changeChecks;
    if (!changed)
      return false;
    changed = false;
    if (onChange)
      onChange();
    return true;
  }
  std::int32_t ReadAheadCount(TDataCursor*, TTableFileKind, TReadDirection) override { return readAhead; }
  std::vector<std::int32_t> upcoming;  // the blocks a reader wants next
  void UpcomingBlocks(TDataCursor*, TTableFileKind, TReadDirection, std::int32_t limit,
                      std::vector<std::int32_t>& numbers) override {
    numbers.assign(upcoming.begin(), upcoming.begin() + std::min<std::ptrdiff_t>(limit, std::ssize(upcoming)));
  }
  void EncryptTableBuffer(void*, std::size_t) override {}
  void DecryptTableBuffer(void*, std::size_t) override {}
  void VerifyPassword(const std::uint8_t*) override {}
  std::string SpillDirectory() const override { return spillFolder; }
};

// A block that keeps what the file holds for it, as an index page keeps its
// image: a commit takes those bytes instead of reading them.
class TKeepingBuffer : public TBuffer {
public:
  using TBuffer::TBuffer;
  void LoadFrom(const std::uint8_t* source) override {
    TBuffer::LoadFrom(source);
    asInFile.assign(source, source + DataSize());
  }
  void SaveTo(std::uint8_t* target) override {
    TBuffer::SaveTo(target);
    asInFile.assign(target, target + DataSize());
  }
  bool FileBytes(std::uint8_t* target) const override {
    if (asInFile.empty())
      return false;
    std::memcpy(target, asInFile.data(), asInFile.size());
    return true;
  }
  // With HandsOver, the bytes go to the capture as an edited index page's do.
  bool CanHandOverFileBytes() const override { return handsOver && !asInFile.empty(); }
  bool HandOverFileBytes(TByteStorage& bytes) override {
    if (!CanHandOverFileBytes())
      return false;
    bytes.assign(asInFile.begin(), asInFile.end());
    asInFile.clear();
    ++handedOver;
    return true;
  }
  std::vector<std::uint8_t> asInFile;
  bool handsOver = false;
  int handedOver = 0;
};

// A file kind with 16-byte blocks from offset 64 whose counts live in memory.
class TBlockFile : public TBufferedFile {
public:
  TBlockFile(TDataEngine& engine, TTableContext* table) : TBufferedFile(engine, table) {}
  ~TBlockFile() override { FreeAllBuffers(); }

  std::int32_t next = 1;
  std::int32_t maxBuffers = 4;
  std::int32_t growth = 64;
  std::int32_t limit = 1000;
  std::int64_t maxBytes = std::numeric_limits<std::int64_t>::max();

  bool keepingBlocks = false;  // buffers are TKeepingBuffer

  std::unique_ptr<TBuffer> NewBuffer() override {
    if (keepingBlocks)
      return std::make_unique<TKeepingBuffer>(*this);
    if (TBufferArena* arena = BufferArena())
      return TBuffer::MakeWithContent<TBuffer>(*this, arena);
    return std::make_unique<TBuffer>(*this);
  }
  [[noreturn]] void RaiseCorrupt() override { RaiseFileError(KESTRO_FILECORRUPT); }
  void CheckCanGrow() override {
    if (next > limit)
      RaiseFileError(KESTRO_TABLEFULL);
  }
  void IncrementNextNumber() override { ++next; }
  std::int32_t GetMaxBufferCount() override { return maxBuffers; }
  std::int32_t GetReadAheadLimit() override { return std::max(1, Capacity() / 2); }
  std::int32_t GetBufferSize() override { return kBlock; }
  std::int32_t GetBufferDataSize() override { return kBlock; }
  std::int64_t GetFirstBufferOffset() override { return kFirst; }
  std::int32_t GetBufferCount() override { return next - 1; }
  std::int32_t GetChangeCounter() override { return 0; }
  std::int32_t GetCapacityGrowth() override { return growth; }
  std::int64_t GetMaxBufferBytes() override { return maxBytes; }
  std::int32_t GetReadAheadCount(TDataCursor* cursor, TReadDirection direction) override {
    return Table()->ReadAheadCount(cursor, tfData, direction);
  }
  void GetUpcomingBlocks(TDataCursor* cursor, TReadDirection direction, std::int32_t limit,
                         std::vector<std::int32_t>& numbers) override {
    Table()->UpcomingBlocks(cursor, tfData, direction, limit, numbers);
  }
  void ReadHeader() override {}
  bool WriteHeader(bool) override { return false; }
  void MarkHeaderChanged() override {}
  void CheckHeader() override {}
  bool VerifyHeader(const TVerifyLog&, bool) override { return true; }
};

std::vector<std::uint8_t> Block(int n, std::uint8_t salt = 0) {
  std::vector<std::uint8_t> b(kBlock);
  for (int i = 0; i < kBlock; ++i)
    b[i] = static_cast<std::uint8_t>(n * 31 + i + salt);
  return b;
}

class BufferedFileTest : public ::testing::Test {
protected:
  BufferedFileTest() : file(engine.Engine(), &table) { file.FileName = dir.File("parts.blk"); }

  // A file of Blocks blocks on disk, block n holding Block(n); cache empty.
  void MakeBlocks(int blocks) {
    file.MakeFile();
    file.ResetCacheLimits();
    std::vector<std::uint8_t> image(kFirst, 0xEE);
    for (int n = 1; n <= blocks; ++n) {
      const std::vector<std::uint8_t> b = Block(n);
      image.insert(image.end(), b.begin(), b.end());
    }
    file.SeekFile(0, 0);
    file.WriteChecked(image.data(), static_cast<std::int32_t>(image.size()));
    file.next = blocks + 1;
    table.filesWritten = false;
  }

  // MakeBlocks of blocks that keep their file bytes, with room to cache
  // them all; returns the file as made.
  std::vector<std::uint8_t> MakeKeepingBlocks(int blocks) {
    MakeBlocks(blocks);
    file.keepingBlocks = true;
    file.maxBuffers = 32;
    file.ResetCacheLimits();
    return qv7test::ReadFileBytes(file.FileName);
  }

  TBuffer* Get(int n, TReadDirection direction = rdNone, bool readAhead = false) {
    TBuffer* b = nullptr;
    EXPECT_TRUE(file.GetBuffer(nullptr, 0, b, direction, readAhead, n));
    return b;
  }

  // Gives each block Block(n, Salt) through the cache, unpinned after.
  void Change(std::initializer_list<int> blocks, std::uint8_t salt) {
    for (int n : blocks) {
      TBuffer* b = Get(n);
      b->SetData(Block(n, salt).data());
      file.ReleaseBuffer(b);
    }
  }

  // Reads block n and gives it back unpinned.
  std::vector<std::uint8_t> Read(int n) {
    TBuffer* b = Get(n);
    std::vector<std::uint8_t> out(b->Data(), b->Data() + kBlock);
    file.ReleaseBuffer(b);
    return out;
  }

  qv7test::TTempDir dir;
  qv7test::TEngineScope engine;
  TBufferedFileFakeTable table;
  TBlockFile file;
};

TEST_F(BufferedFileTest, BlockZeroIsCorruptAndTheNextNumberAppendsAClearedPinnedBlock) {
  MakeBlocks(3);
  TBuffer* b = nullptr;
  try {
    file.GetBuffer(nullptr, 0, b, rdNone, false, 0);
    FAIL() << "block 0 was accepted";
  } catch (const EKESTROEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), KESTRO_FILECORRUPT);
    EXPECT_EQ(e.Context().TableName, "parts");
    EXPECT_EQ(e.Context().DatabaseName, "stock");
  }

  ASSERT_TRUE(file.GetBuffer(nullptr, 0, b, rdNone, false, 4));
  EXPECT_EQ(b->Number, 4);
  EXPECT_EQ(b->PinCount, 1);
  EXPECT_FALSE(b->Dirty);
  EXPECT_EQ(std::vector<std::uint8_t>(b->Data(), b->Data() + kBlock), std::vector<std::uint8_t>(kBlock, 0));
  EXPECT_EQ(file.next, 5);
  EXPECT_EQ(file.RecentAt(0), b);
  file.ReleaseBuffer(b);
  EXPECT_EQ(b->PinCount, 0);

  file.limit = 4;  // the table is full: nothing is appended
  EXPECT_EQ(qv7test::EngineErrorOf([&] { file.GetBuffer(nullptr, 0, b, rdNone, false, 5); }), KESTRO_TABLEFULL);
  EXPECT_EQ(file.next, 5);
  EXPECT_EQ(file.BufferCount(), 1u);
}

TEST_F(BufferedFileTest, BlocksWrittenThroughTheCacheReadBackAfterItIsDropped) {
  MakeBlocks(0);
  file.maxBuffers = 3;
  file.ResetCacheLimits();
  for (int n = 1; n <= 20; ++n) {
    TBuffer* b = Get(n);
    b->SetData(Block(n, 100).data());
    file.ReleaseBuffer(b);
  }
  file.WriteDirtyBuffers(false);
  file.FreeAllBuffers();
  EXPECT_EQ(file.BufferCount(), 0u);

  const std::vector<std::uint8_t> disk = qv7test::ReadFileBytes(file.FileName);
  ASSERT_EQ(disk.size(), std::size_t(kFirst + 20 * kBlock));
  for (int n = 1; n <= 20; ++n) {
    const std::vector<std::uint8_t> expected = Block(n, 100);
    EXPECT_EQ(std::vector<std::uint8_t>(disk.begin() + kFirst + (n - 1) * kBlock, disk.begin() + kFirst + n * kBlock),
              expected)
        << "block " << n << " on disk";
    EXPECT_EQ(Read(n), expected) << "block " << n << " read back";
  }
  EXPECT_LE(file.BufferCount(), 3u);
}

TEST_F(BufferedFileTest, HitsMoveToTheFrontAndAreNotReadAgain) {
  MakeBlocks(8);
  file.ResetCacheLimits();
  Read(1);
  Read(2);
  Read(3);
  const std::uint32_t reads = file.ReadCount();
  EXPECT_EQ(Read(1), Block(1));
  EXPECT_EQ(file.ReadCount(), reads);
  EXPECT_EQ(file.RecentAt(0)->Number, 1);
  EXPECT_EQ(file.RecentAt(1)->Number, 3);
  EXPECT_EQ(file.RecentAt(2)->Number, 2);
  EXPECT_EQ(file.HitCount(), 1u);
  EXPECT_EQ(file.MissCount(), 3u);
}

// A peek answers from the cache alone: a block not cached, block 0 or one
// past the file is no buffer and reads nothing; a cached one is counted and
// put in front as a hit, and comes unpinned, so nothing holds it after.
TEST_F(BufferedFileTest, APeekFindsOnlyCachedBlocksAsAHitAndHoldsNothing) {
  MakeBlocks(6);
  file.ResetCacheLimits();
  for (const int n : {1, 2, 3})
    Read(n);
  const std::uint32_t reads = file.ReadCount();
  const std::uint32_t hits = file.HitCount();
  for (const int n : {0, 4, 6, 7, -1})
    EXPECT_EQ(file.PeekCached(n), nullptr) << n;
  EXPECT_EQ(file.ReadCount(), reads);
  EXPECT_EQ(file.HitCount(), hits);

  TBuffer* b = file.PeekCached(1);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->Number, 1);
  EXPECT_EQ(b->PinCount, 0);
  EXPECT_FALSE(b->Dirty);
  EXPECT_EQ(std::vector<std::uint8_t>(b->Data(), b->Data() + kBlock), Block(1));
  EXPECT_EQ(file.HitCount(), hits + 1);
  EXPECT_EQ(file.ReadCount(), reads);
  EXPECT_EQ(file.RecentAt(0)->Number, 1);
  EXPECT_EQ(file.RecentAt(1)->Number, 3);

  // Unpinned, it goes with a trim like any buffer nobody holds.
  file.maxBuffers = 1;
  file.TrimBuffers();
  EXPECT_EQ(file.BufferCount(), 1u);
  EXPECT_EQ(file.PeekCached(3), nullptr);
}

TEST_F(BufferedFileTest, ForwardReadAheadReadsOneRunAndKeepsNewerBuffers) {
  MakeBlocks(20);
  file.maxBuffers = 16;
  file.ResetCacheLimits();
  table.readAhead = 3;

  // Block 11 is cached clean but stale; block 12 is cached and dirty.
  TBuffer* b11 = Get(11);
  std::memset(b11->Data(), 0x55, kBlock);
  file.ReleaseBuffer(b11);
  TBuffer* b12 = Get(12);
  b12->SetData(Block(12, 7).data());
  file.ReleaseBuffer(b12);

  TFaultFileLayer layer;
  TScopedOSFileLayer scope(layer);
  const std::uint32_t runs = file.ReadCount();
  TBuffer* b10 = Get(10, rdForward, true);
  EXPECT_EQ(layer.CallCount(OS_CALL_READ), 1u);
  EXPECT_EQ(file.ReadCount(), runs + 1);
  EXPECT_EQ(std::vector<std::uint8_t>(b10->Data(), b10->Data() + kBlock), Block(10));
  EXPECT_EQ(file.RecentAt(0), b10);
  file.ReleaseBuffer(b10);

  EXPECT_EQ(std::vector<std::uint8_t>(b11->Data(), b11->Data() + kBlock), Block(11)) << "clean block refreshed";
  EXPECT_EQ(std::vector<std::uint8_t>(b12->Data(), b12->Data() + kBlock), Block(12, 7)) << "dirty block kept";
  EXPECT_TRUE(b12->Dirty);
}

// Whether block N is cached holding Block(N).
bool CachedAsOnDisk(TBlockFile& file, int n) {
  const TBuffer* b = file.FindCached(n);
  return b && std::vector<std::uint8_t>(b->Data(), b->Data() + kBlock) == Block(n);
}

TEST_F(BufferedFileTest, AMissReadsTheBlocksWantedNextInOneBatch) {
  MakeBlocks(40);
  file.maxBuffers = 16;
  file.ResetCacheLimits();  // read-ahead limit 8: the block asked and 7 more
  const std::vector<int> batched = {30, 2, 17, 25, 3, 4, 5};
  // Cached blocks and blocks past the end are passed over; the limit ends
  // the list.
  table.upcoming = {30, 9, 2, 41, 17, 25, 3, 4, 5, 6, 7};
  file.ReleaseBuffer(Get(9));
  for (bool faultLayer : {true, false}) {
    SCOPED_TRACE(faultLayer ? "one read at a time" : "through the POSIX layer");
    TFaultFileLayer layer;
    std::unique_ptr<TScopedOSFileLayer> scope;
    if (faultLayer)
      scope = std::make_unique<TScopedOSFileLayer>(layer);
    for (int n : batched)
      ASSERT_EQ(file.FindCached(n), nullptr);
    const std::uint32_t reads = file.ReadCount();
    const std::uint64_t bytes = file.BytesRead();
    TBuffer* b = Get(20, rdForward, true);
    EXPECT_EQ(std::vector<std::uint8_t>(b->Data(), b->Data() + kBlock), Block(20));
    EXPECT_EQ(file.RecentAt(0), b);
    file.ReleaseBuffer(b);
    EXPECT_EQ(file.ReadCount(), reads + 1);
    EXPECT_EQ(file.BytesRead() - bytes, std::uint64_t(8 * kBlock));
    if (faultLayer) {
      EXPECT_EQ(layer.CallCount(OS_CALL_READ), 8u);
    }
    for (int n : batched)
      EXPECT_TRUE(CachedAsOnDisk(file, n)) << "block " << n;
    EXPECT_EQ(file.FindCached(6), nullptr);
    file.FreeAllBuffers();
    file.ReleaseBuffer(Get(9));
  }
}

TEST_F(BufferedFileTest, AFailedReadInABatchFailsOnlyTheBlockAsked) {
  MakeBlocks(40);
  file.maxBuffers = 16;
  file.ResetCacheLimits();
  table.upcoming = {30, 2, 17};
  // The reads go in the order: block 20 (the one asked), 30, 2, 17.
  const struct {
    std::uint64_t failing;
    bool raises;
    std::vector<int> cached;
  } cases[] = {{1, true, {}}, {2, false, {2, 17}}, {3, false, {30, 17}}, {4, false, {30, 2}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing);
    file.FreeAllBuffers();
    TFaultFileLayer layer;
    TScopedOSFileLayer scope(layer);
    layer.FailCall(OS_CALL_READ, c.failing);
    TBuffer* b = nullptr;
    try {
      EXPECT_TRUE(file.GetBuffer(nullptr, 0, b, rdForward, true, 20));
      EXPECT_FALSE(c.raises);
    } catch (const EKESTROEngineError& e) {
      EXPECT_TRUE(c.raises);
      EXPECT_EQ(e.ErrorCode(), KESTRO_READERR);
      EXPECT_EQ(GetLastOSError(), EIO);
    }
    file.ReleaseBuffer(b);
    EXPECT_EQ(file.FindCached(20) != nullptr, !c.raises);
    for (int n : {30, 2, 17}) {
      const bool kept = std::count(c.cached.begin(), c.cached.end(), n) > 0;
      EXPECT_EQ(file.FindCached(n) != nullptr, kept) << "block " << n;
      if (kept) {
        EXPECT_TRUE(CachedAsOnDisk(file, n)) << "block " << n;
      }
    }
    // The file reads on as before.
    EXPECT_EQ(Read(20), Block(20));
    EXPECT_EQ(Read(30), Block(30));
  }

  // Blocks the file no longer holds (another process cut it) are not
  // cached, and the block asked raises the read error as a single read does.
  file.FreeAllBuffers();
  std::filesystem::resize_file(file.FileName, kFirst + 25 * kBlock);
  TBuffer* b = Get(20, rdForward, true);
  file.ReleaseBuffer(b);
  EXPECT_EQ(file.FindCached(30), nullptr);
  EXPECT_TRUE(CachedAsOnDisk(file, 2));
  EXPECT_TRUE(CachedAsOnDisk(file, 17));
  table.upcoming = {3};
  TBuffer* none = nullptr;
  try {
    file.GetBuffer(nullptr, 0, none, rdForward, true, 30);
    ADD_FAILURE() << "a read past the end succeeded";
  } catch (const EKESTROEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), KESTRO_READERR);
  }
  EXPECT_EQ(file.FindCached(30), nullptr);
  EXPECT_EQ(file.FindCached(3), nullptr) << "nothing of a failed batch is cached";
}

TEST_F(BufferedFileTest, ABatchTakesOnlyTheRoomTheCacheHasAndKeepsWhatItRead) {
  MakeBlocks(40);
  file.maxBuffers = 16;
  file.ResetCacheLimits();
  // Fourteen pinned blocks leave room for two more before the cache must
  // reuse one; the batch must not reuse its own.
  std::vector<TBuffer*> pinned;
  for (int n = 1; n <= 14; ++n)
    pinned.push_back(Get(n));
  table.upcoming = {30, 31, 32, 33, 34, 35, 36};
  TBuffer* b = Get(20, rdForward, true);
  EXPECT_EQ(std::vector<std::uint8_t>(b->Data(), b->Data() + kBlock), Block(20));
  file.ReleaseBuffer(b);
  EXPECT_TRUE(CachedAsOnDisk(file, 30));
  EXPECT_TRUE(CachedAsOnDisk(file, 31));
  for (int n = 32; n <= 36; ++n)
    EXPECT_EQ(file.FindCached(n), nullptr) << "block " << n;
  for (int n = 1; n <= 14; ++n)
    EXPECT_TRUE(CachedAsOnDisk(file, n)) << "block " << n;
  for (TBuffer* p : pinned)
    file.ReleaseBuffer(p);
}

TEST_F(BufferedFileTest, BackwardReadAheadEndsAtTheBlockAsked) {
  MakeBlocks(20);
  file.maxBuffers = 16;
  file.ResetCacheLimits();
  table.readAhead = 3;
  TBuffer* b = Get(10, rdBackward, true);
  EXPECT_EQ(b->Number, 10);
  file.ReleaseBuffer(b);
  EXPECT_EQ(file.ReadCount(), 1u);
  EXPECT_EQ(file.BytesRead(), std::uint64_t(3 * kBlock));
  ASSERT_NE(file.FindCached(8), nullptr);
  EXPECT_EQ(std::vector<std::uint8_t>(file.FindCached(8)->Data(), file.FindCached(8)->Data() + kBlock), Block(8));
  EXPECT_EQ(file.FindCached(11), nullptr);
  EXPECT_EQ(file.RecentAt(0)->Number, 10);

  // Near block 1 the run never reaches before it.
  b = Get(2, rdBackward, true);
  file.ReleaseBuffer(b);
  EXPECT_NE(file.FindCached(1), nullptr);
}

TEST_F(BufferedFileTest, DirtyBlocksAreWrittenInRunsOfConsecutiveNumbers) {
  MakeBlocks(12);
  file.maxBuffers = 16;
  file.ResetCacheLimits();
  for (int n : {9, 5, 7, 6}) {
    TBuffer* b = Get(n);
    b->SetData(Block(n, 50).data());
    file.ReleaseBuffer(b);
  }
  Read(8);  // clean between the runs

  TFaultFileLayer layer;
  TScopedOSFileLayer scope(layer);
  EXPECT_TRUE(file.WriteDirtyBuffers(false));
  EXPECT_EQ(layer.CallCount(OS_CALL_WRITE), 2u);
  EXPECT_EQ(file.WriteCount(), 2u);
  EXPECT_TRUE(table.filesWritten);
  EXPECT_FALSE(file.WriteDirtyBuffers(false)) << "nothing left to write";

  const std::vector<std::uint8_t> disk = qv7test::ReadFileBytes(file.FileName);
  for (int n = 1; n <= 12; ++n) {
    const bool changed = n == 5 || n == 6 || n == 7 || n == 9;
    EXPECT_EQ(std::vector<std::uint8_t>(disk.begin() + kFirst + (n - 1) * kBlock, disk.begin() + kFirst + n * kBlock),
              Block(n, changed ? 50 : 0))
        << "block " << n;
  }
}

TEST_F(BufferedFileTest, AFullWriteBackRefusesADirtyPinnedBufferAndAPartialOneSkipsIt) {
  MakeBlocks(4);
  file.ResetCacheLimits();
  TBuffer* pinned = Get(2);
  pinned->SetData(Block(2, 9).data());
  TBuffer* other = Get(3);
  other->SetData(Block(3, 9).data());
  file.ReleaseBuffer(other);

  EXPECT_EQ(qv7test::EngineErrorOf([&] { file.WriteDirtyBuffers(false); }), KESTRO_FILECORRUPT);
  EXPECT_TRUE(file.WriteDirtyBuffers(true));
  EXPECT_TRUE(pinned->Dirty);
  EXPECT_FALSE(other->Dirty);
  file.ReleaseBuffer(pinned);
}

// A captured write-back (a commit's) reads what each run replaces; runs that
// one block keeps apart join over it when the file holds it as it is, and it
// goes along unchanged - never over a block changed in the cache, nor when
// the capture holds an earlier write that may have changed it.
TEST_F(BufferedFileTest, ACapturedWriteBackJoinsRunsOneBlockApartOnlyOverABlockTheFileHoldsAsItIs) {
  MakeBlocks(20);
  file.maxBuffers = 32;
  file.ResetCacheLimits();
  const std::vector<std::uint8_t> disk = qv7test::ReadFileBytes(file.FileName);
  struct TRun {
    int First;
    int Last;
  };
  struct TCase {
    bool EarlierWrite;
    std::vector<TRun> Runs;
  };
  // 3 is not cached, 5 is, clean; 9 is two blocks on; 14 is changed and
  // pinned, so the partial write-back leaves it out.
  const std::vector<int> changed = {2, 4, 6, 9, 13, 15};
  const TCase cases[] = {
      {false, {{2, 6}, {9, 9}, {13, 13}, {15, 15}}},
      {true, {{2, 2}, {4, 4}, {6, 6}, {9, 9}, {13, 13}, {15, 15}}},
  };
  std::uint8_t salt = 50;
  for (const TCase& c : cases) {
    for (int n : changed) {
      TBuffer* b = Get(n);
      b->SetData(Block(n, salt).data());
      file.ReleaseBuffer(b);
    }
    Read(5);
    TBuffer* pinned = Get(14);
    pinned->SetData(Block(14, salt).data());
    TCapturedWrites writes(c.EarlierWrite ? 1 : 0);
    file.SetWriteCapture(&writes);
    EXPECT_TRUE(file.WriteDirtyBuffers(true));
    file.SetWriteCapture(nullptr);
    file.ReleaseBuffer(pinned);
    EXPECT_EQ(qv7test::ReadFileBytes(file.FileName), disk) << "a capture writes nothing";

    ASSERT_EQ(writes.size(), c.Runs.size() + (c.EarlierWrite ? 1 : 0));
    for (std::size_t i = 0; i < c.Runs.size(); ++i) {
      const TRun& run = c.Runs[i];
      const TCapturedWrite& w = writes[i + (c.EarlierWrite ? 1 : 0)];
      const std::size_t from = kFirst + (run.First - 1) * kBlock;
      const std::size_t length = (run.Last - run.First + 1) * kBlock;
      EXPECT_EQ(w.Offset, std::int64_t(from)) << "run from " << run.First;
      ASSERT_EQ(w.Bytes.size(), length) << "run from " << run.First;
      ASSERT_TRUE(w.HasOld);
      EXPECT_TRUE(w.Old.size() == length && std::memcmp(w.Old.data(), disk.data() + from, length) == 0);
      for (int n = run.First; n <= run.Last; ++n) {
        const bool isChanged = std::find(changed.begin(), changed.end(), n) != changed.end();
        const std::vector<std::uint8_t> expected = isChanged ? Block(n, salt) : Block(n);
        EXPECT_EQ(std::memcmp(expected.data(), w.Bytes.data() + (n - run.First) * kBlock, kBlock), 0) << "block " << n;
      }
    }
    ++salt;
  }
}

// A block that can hand its file bytes over goes to the capture alone,
// ending the run before it: joined, its bytes would be copied and the run
// compared whole. Blocks that cannot still join their neighbours.
TEST_F(BufferedFileTest, ACapturedWriteBackWritesABlockThatHandsOverItsFileBytesAlone) {
  const std::vector<std::uint8_t> disk = MakeKeepingBlocks(10);
  const std::vector<int> changed = {2, 3, 4, 7, 8};
  struct TCase {
    std::vector<int> HandingOver;
    std::vector<std::pair<int, int>> Runs;
  };
  const TCase cases[] = {
      {{}, {{2, 4}, {7, 8}}},
      {{3}, {{2, 2}, {3, 3}, {4, 4}, {7, 8}}},
      {{2, 8}, {{2, 2}, {3, 4}, {7, 7}, {8, 8}}},
      {{2, 3, 4, 7, 8}, {{2, 2}, {3, 3}, {4, 4}, {7, 7}, {8, 8}}},
  };
  std::uint8_t salt = 90;
  for (const TCase& c : cases) {
    // Read again from the file: a capture wrote nothing there.
    file.FreeAllBuffers();
    std::vector<TKeepingBuffer*> handing;
    for (int n : changed) {
      TBuffer* b = Get(n);
      auto* keeping = dynamic_cast<TKeepingBuffer*>(b);
      ASSERT_NE(keeping, nullptr);
      keeping->handsOver = std::find(c.HandingOver.begin(), c.HandingOver.end(), n) != c.HandingOver.end();
      if (keeping->handsOver)
        handing.push_back(keeping);
      b->SetData(Block(n, salt).data());
      file.ReleaseBuffer(b);
    }
    TCapturedWrites writes;
    file.SetWriteCapture(&writes);
    EXPECT_TRUE(file.WriteDirtyBuffers(false));
    file.SetWriteCapture(nullptr);
    EXPECT_EQ(qv7test::ReadFileBytes(file.FileName), disk) << "a capture writes nothing";

    ASSERT_EQ(writes.size(), c.Runs.size()) << "cases handing over " << c.HandingOver.size();
    for (std::size_t i = 0; i < c.Runs.size(); ++i) {
      const auto [first, last] = c.Runs[i];
      const TCapturedWrite& w = writes[i];
      const std::size_t from = kFirst + (first - 1) * kBlock;
      const std::size_t length = (last - first + 1) * kBlock;
      EXPECT_EQ(w.Offset, std::int64_t(from)) << "run from " << first;
      ASSERT_TRUE(w.HasOld);
      ASSERT_EQ(w.Old.size(), length) << "run from " << first;
      EXPECT_EQ(std::memcmp(w.Old.data(), disk.data() + from, length), 0) << "the old bytes are the file's";
      ASSERT_EQ(w.Bytes.size(), length) << "run from " << first;
      for (int n = first; n <= last; ++n)
        EXPECT_EQ(std::memcmp(Block(n, salt).data(), w.Bytes.data() + (n - first) * kBlock, kBlock), 0)
            << "block " << n;
    }
    for (const TKeepingBuffer* b : handing)
      EXPECT_EQ(b->handedOver, 1) << "block " << b->Number << " handed its bytes over";
    ++salt;
  }
}

// Blocks that know what the file holds give it to the capture; only the
// block joined over, not cached, is read - not the whole run around it.
TEST_F(BufferedFileTest, ACapturedWriteBackReadsOnlyTheBlocksWhoseFileBytesAreNotKnown) {
  const std::vector<std::uint8_t> disk = MakeKeepingBlocks(8);
  Change({2, 4, 5}, 70);
  TFaultFileLayer layer;
  TScopedOSFileLayer scope(layer);
  TCapturedWrites writes;
  file.SetWriteCapture(&writes);
  EXPECT_TRUE(file.WriteDirtyBuffers(false));
  file.SetWriteCapture(nullptr);

  ASSERT_EQ(writes.size(), 1u) << "2 and 4-5 join over 3";
  const TCapturedWrite& w = writes[0];
  const std::size_t from = kFirst + kBlock;
  EXPECT_EQ(w.Offset, std::int64_t(from));
  ASSERT_TRUE(w.HasOld);
  ASSERT_EQ(w.Old.size(), std::size_t(4 * kBlock));
  EXPECT_EQ(std::memcmp(w.Old.data(), disk.data() + from, w.Old.size()), 0) << "the old bytes are the file's";
  ASSERT_EQ(w.Bytes.size(), w.Old.size());
  for (int n = 2; n <= 5; ++n) {
    const std::vector<std::uint8_t> expected = n == 3 ? Block(3) : Block(n, 70);
    EXPECT_EQ(std::memcmp(expected.data(), w.Bytes.data() + (n - 2) * kBlock, kBlock), 0) << "block " << n;
  }
  EXPECT_EQ(layer.CallCount(OS_CALL_READ), 1u);
  EXPECT_EQ(layer.LargestRead(), kBlock) << "block 3 alone is read";
  EXPECT_EQ(qv7test::ReadFileBytes(file.FileName), disk) << "a capture writes nothing";
}

// The ranges a journal keeps: 8-byte steps from the start, joined across
// fewer than 32 equal bytes; long equal and long differing stretches (taken
// in large steps) give what single steps give, and so does a scan of only
// the spans where the bytes may differ.
using TRanges = std::vector<std::pair<std::size_t, std::size_t>>;

// The plain rule of DifferingRanges, one step at a time.
TRanges PlainDifferingRanges(const std::string& a, const std::string& b) {
  TRanges out;
  const std::size_t n = a.size();
  std::size_t last = 0;
  bool open = false;
  for (std::size_t i = 0; i < n; i += 8) {
    if (a.compare(i, 8, b, i, 8) == 0)
      continue;
    if (open && i - last >= kJournalGap) {
      open = false;
      out.back().second = last;
    }
    if (!open)
      out.emplace_back(i, 0);
    open = true;
    last = std::min(n, i + 8);
  }
  if (open)
    out.back().second = last;
  return out;
}

TEST(DifferingRangesTest, StepsOfEightBytesJoinedAcrossShortEqualStretches) {
  auto plain = PlainDifferingRanges;
  auto ranges = [](const std::string& a, const std::string& b) {
    TRanges out;
    DifferingRanges(a.data(), b.data(), a.size(), out);
    return out;
  };
  const std::string zeros(600, '\0');
  std::string b = zeros;
  b[3] = b[32] = 'x';  // 24 equal bytes apart: one range
  b[100] = 'x';         // 56 apart: a range of its own
  b[597] = 'x';         // the last, short step
  EXPECT_EQ(ranges(zeros, b), (TRanges{{0, 40}, {96, 104}, {592, 600}}));
  EXPECT_TRUE(ranges(zeros, zeros).empty());

  std::mt19937 random(7);
  for (int round = 0; round < 400; ++round) {
    std::string x(random() % 5000, '\0');
    for (char& c : x)
      c = random() % 3 == 0 ? static_cast<char>(random()) : '\0';
    std::string y = x;
    // Where the edits went, as spans from a multiple of 8, at most two.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> spans;
    for (int edits = random() % 3; edits > 0 && !y.empty(); --edits) {
      // A shift like an entry gone from a page, or a few bytes changed.
      const std::size_t at = random() % y.size();
      const std::size_t length = std::min<std::size_t>(y.size() - at, random() % 2000);
      for (std::size_t i = at; i < at + length; ++i)
        y[i] = round % 2 ? static_cast<char>(y[std::min(y.size() - 1, i + 13)] + 1) : static_cast<char>(random());
      spans.emplace_back(static_cast<std::uint32_t>(at & ~std::size_t(7)), static_cast<std::uint32_t>(at + length));
    }
    const TRanges expected = plain(x, y);
    EXPECT_EQ(ranges(x, y), expected) << "round " << round;
    // Given the spans (joined where they overlap, the second one sometimes
    // reaching past the end), only they are compared, with the same result.
    std::sort(spans.begin(), spans.end());
    if (spans.size() == 2 && spans[1].first <= spans[0].second)
      spans = {{spans[0].first, std::max(spans[0].second, spans[1].second)}};
    if (!spans.empty() && round % 3 == 0)
      spans.back().second += 40;
    TRanges within;
    DifferingRangesWithin(x.data(), y.data(), x.size(), spans.data(), spans.size(), within);
    EXPECT_EQ(within, expected) << "round " << round << " within " << spans.size() << " spans";
  }
}

// Bytes laid out a word at a time by Pattern: '.' an equal word, 'D' one
// that differs whole, 'l' / 'h' one that differs only in its first / last
// four bytes; then Tail more bytes, the last of them differing when
// TailDiffers. The comparison takes words in blocks and carries the equal
// words that end one block into the next: a gap of fewer than four equal
// words joins two ranges wherever it lies against a block's edge, and four
// part them.
TEST(DifferingRangesTest, EqualWordsCountedAcrossTheEdgesOfBlocks) {
  auto bytes = [](const std::string& pattern, std::size_t tail, bool tailDiffers) {
    std::pair<std::string, std::string> ab;
    std::string& a = ab.first;
    std::string& b = ab.second;
    for (std::size_t w = 0; w < pattern.size(); ++w)
      for (std::size_t k = 0; k < 8; ++k) {
        const char c = static_cast<char>('a' + (w * 8 + k) % 26);
        const bool differs = pattern[w] == 'D' || (pattern[w] == 'l' && k == 1) || (pattern[w] == 'h' && k == 6);
        a += c;
        b += differs ? static_cast<char>(c ^ 0x40) : c;
      }
    for (std::size_t k = 0; k < tail; ++k) {
      a += 'z';
      b += tailDiffers && k + 1 == tail ? 'Z' : 'z';
    }
    return ab;
  };
  struct TCase {
    std::string Pattern;
    std::size_t Tail;
    bool TailDiffers;
    TRanges Expected;
  };
  const std::string blockOfEqual(8, '.');
  const TCase cases[] = {
      // Three equal words join, four part; inside one block.
      {"D...D", 0, false, {{0, 40}}},
      {"D....D", 0, false, {{0, 8}, {40, 48}}},
      // A range is compared in blocks of eight words from its first one:
      // the gap straddles the edge of its first block.
      {"DDDDDD...D" + blockOfEqual, 0, false, {{0, 80}}},
      {"DDDDDD....D" + blockOfEqual, 0, false, {{0, 48}, {80, 88}}},
      {"DDDDD...D" + blockOfEqual, 0, false, {{0, 72}}},
      {"DDDDD....D" + blockOfEqual, 0, false, {{0, 40}, {72, 80}}},
      {"DDDDDDD....D" + blockOfEqual, 0, false, {{0, 56}, {88, 96}}},
      {".DDDDD....D" + blockOfEqual, 0, false, {{8, 48}, {80, 88}}},
      {"....DDD.D...D" + blockOfEqual, 0, false, {{32, 104}}},
      // Only one half of a word differs.
      {"l...h" + blockOfEqual, 0, false, {{0, 40}}},
      {"DDDDDDDDhDDDDDDDl...." + blockOfEqual, 0, false, {{0, 136}}},
      // A long differing stretch over several blocks, then the short tail.
      {std::string(20, 'D') + "..", 3, true, {{0, 179}}},
      {std::string(20, 'D') + "...", 5, true, {{0, 189}}},
      {std::string(20, 'D') + "....", 5, true, {{0, 160}, {192, 197}}},
      {std::string(17, '.') + "D", 0, false, {{136, 144}}},
      {std::string(24, '.'), 7, false, {}},
  };
  for (const TCase& c : cases) {
    const auto [a, b] = bytes(c.Pattern, c.Tail, c.TailDiffers);
    TRanges out;
    DifferingRanges(a.data(), b.data(), a.size(), out);
    EXPECT_EQ(out, c.Expected) << c.Pattern << " + " << c.Tail;
    EXPECT_EQ(out, PlainDifferingRanges(a, b)) << c.Pattern << " + " << c.Tail;
  }
  // Gaps of every length at every place against the blocks, from every
  // first step a span may start at.
  std::mt19937 random(11);
  const char kinds[] = {'.', '.', '.', 'D', 'l', 'h'};
  for (int round = 0; round < 3000; ++round) {
    std::string pattern(random() % 40, '.');
    for (char& w : pattern)
      w = kinds[random() % std::size(kinds)];
    const auto [a, b] = bytes(pattern, random() % 8, random() % 2 == 0);
    const TRanges expected = PlainDifferingRanges(a, b);
    TRanges out;
    DifferingRanges(a.data(), b.data(), a.size(), out);
    ASSERT_EQ(out, expected) << pattern;
    // A span from the first differing word on sees the same.
    if (!expected.empty()) {
      const std::pair<std::uint32_t, std::uint32_t> span{static_cast<std::uint32_t>(expected.front().first),
                                                         static_cast<std::uint32_t>(a.size())};
      DifferingRangesWithin(a.data(), b.data(), a.size(), &span, 1, out);
      ASSERT_EQ(out, expected) << pattern << " within";
    }
  }
}

TEST_F(BufferedFileTest, AMissWithEveryBufferDirtyWritesThemAndReusesTheLeastRecent) {
  MakeBlocks(10);
  file.maxBuffers = 4;
  file.ResetCacheLimits();
  for (int n = 1; n <= 4; ++n) {
    TBuffer* b = Get(n);
    b->SetData(Block(n, 20).data());
    file.ReleaseBuffer(b);
  }
  TFaultFileLayer layer;
  TScopedOSFileLayer scope(layer);
  EXPECT_EQ(Read(7), Block(7));
  EXPECT_EQ(layer.CallCount(OS_CALL_WRITE), 1u) << "blocks 1-4 in one run";
  EXPECT_EQ(file.Capacity(), 4);
  EXPECT_EQ(file.BufferCount(), 4u);
  EXPECT_EQ(file.FindCached(1), nullptr) << "the least recent buffer was reused";
  EXPECT_NE(file.FindCached(4), nullptr);
  EXPECT_EQ(Read(1), Block(1, 20));
}

TEST_F(BufferedFileTest, InsideATransactionNothingReachesTheFileAndTheCacheGrows) {
  MakeBlocks(10);
  file.maxBuffers = 4;
  file.growth = 64;
  file.ResetCacheLimits();
  const std::vector<std::uint8_t> before = qv7test::ReadFileBytes(file.FileName);

  table.inTransaction = true;
  table.filesWritten = true;
  for (int n = 1; n <= 10; ++n) {
    TBuffer* b = Get(n);
    b->SetData(Block(n, 60).data());
    file.ReleaseBuffer(b);
  }
  for (int n = 11; n <= 80; ++n) {  // appended blocks live only in the cache
    TBuffer* b = Get(n);
    b->SetData(Block(n, 60).data());
    file.ReleaseBuffer(b);
  }
  EXPECT_EQ(file.Capacity(), 4 + 64 + 64);
  file.TrimBuffers();  // trimming may drop only clean buffers
  EXPECT_EQ(qv7test::ReadFileBytes(file.FileName), before);
  EXPECT_EQ(file.BufferCount(), 80u);
  EXPECT_EQ(file.Capacity(), 80);

  // Once the table was written, a read run may reach past the file's end:
  // the blocks there may exist only in a cache.
  table.readAhead = 4;
  file.FreeAllBuffers();
  file.next = 13;
  TBuffer* b9 = Get(9, rdForward, true);
  EXPECT_EQ(std::vector<std::uint8_t>(b9->Data(), b9->Data() + kBlock), Block(9));
  file.ReleaseBuffer(b9);
  EXPECT_EQ(qv7test::ReadFileBytes(file.FileName), before);

  // Outside a transaction, or before anything was written, it is an error.
  table.inTransaction = false;
  table.filesWritten = false;
  file.FreeAllBuffers();
  file.next = 13;
  TBuffer* b = nullptr;
  EXPECT_EQ(qv7test::EngineErrorOf([&] { file.GetBuffer(nullptr, 0, b, rdForward, true, 9); }), KESTRO_READERR);
}

TEST_F(BufferedFileTest, ABulkLoadInATransactionGrowsTheCacheByHalfItsSize) {
  MakeBlocks(0);
  file.maxBuffers = 4;
  file.growth = 4;
  file.ResetCacheLimits();
  table.inTransaction = true;
  for (int n = 1; n <= 200; ++n) {
    TBuffer* b = Get(n);
    b->SetData(Block(n, 9).data());
    file.ReleaseBuffer(b);
  }
  EXPECT_EQ(file.BufferCount(), 200u);
  // Steps of 4 would end at exactly 200; steps of half the count overshoot.
  EXPECT_GT(file.Capacity(), 200);
  EXPECT_LE(file.Capacity(), 300);
  EXPECT_EQ(qv7test::ReadFileBytes(file.FileName).size(), std::size_t(kFirst));

  table.inTransaction = false;
  EXPECT_TRUE(file.WriteDirtyBuffers(false));
  EXPECT_EQ(file.WriteCount(), 1u);
  file.FreeAllBuffers();
  for (int n = 1; n <= 200; ++n)
    EXPECT_EQ(Read(n), Block(n, 9)) << n;
}

// One huge write would leave the OS caching the file in huge pieces, which
// makes every later small write slow: a long run goes out in 64 KiB writes.
TEST_F(BufferedFileTest, ALongDirtyRunIsWrittenInPiecesOf64KiB) {
  constexpr int kBlocks = 5000;  // 80000 bytes: one full 64 KiB piece and a rest
  MakeBlocks(0);
  file.limit = kBlocks;
  file.ResetCacheLimits();
  table.inTransaction = true;
  for (int n = 1; n <= kBlocks; ++n) {
    TBuffer* b = Get(n);
    b->SetData(Block(n, 3).data());
    file.ReleaseBuffer(b);
  }
  table.inTransaction = false;
  {
    TFaultFileLayer layer;
    TScopedOSFileLayer scope(layer);
    EXPECT_TRUE(file.WriteDirtyBuffers(false));
    EXPECT_EQ(layer.CallCount(OS_CALL_WRITE), 2u);
  }
  EXPECT_EQ(qv7test::ReadFileBytes(file.FileName).size(), std::size_t(kFirst + kBlocks * kBlock));
  file.FreeAllBuffers();
  for (int n : {1, 4096, 4097, kBlocks})
    EXPECT_EQ(Read(n), Block(n, 3)) << n;
}

TEST_F(BufferedFileTest, InsideATransactionACleanBufferAmongDirtyOnesIsReusedBeforeTheCacheGrows) {
  MakeBlocks(10);
  file.maxBuffers = 4;
  file.ResetCacheLimits();
  table.inTransaction = true;
  table.filesWritten = true;
  for (int n : {1, 2, 3, 4}) {
    TBuffer* b = Get(n);
    if (n != 2)
      b->SetData(Block(n, 7).data());
    file.ReleaseBuffer(b);
  }
  EXPECT_EQ(Read(5), Block(5));
  EXPECT_EQ(file.Capacity(), 4);
  EXPECT_EQ(file.FindCached(2), nullptr) << "the only clean buffer was reused";
  EXPECT_EQ(Read(6), Block(6));
  EXPECT_EQ(file.Capacity(), 4);
  EXPECT_EQ(file.FindCached(5), nullptr);
  for (int n : {1, 3, 4})
    EXPECT_EQ(std::vector<std::uint8_t>(file.FindCached(n)->Data(), file.FindCached(n)->Data() + kBlock), Block(n, 7))
        << n;
  TBuffer* pinned = Get(6);
  EXPECT_EQ(Read(7), Block(7));
  EXPECT_GT(file.Capacity(), 4) << "nothing clean and unpinned is left: the cache grows";
  file.ReleaseBuffer(pinned);
}

TEST_F(BufferedFileTest, AWriteBackFindsBuffersDirtiedAfterTheLastOne) {
  MakeBlocks(8);
  file.maxBuffers = 16;
  file.ResetCacheLimits();
  for (int n = 1; n <= 8; ++n)
    Read(n);
  TBuffer* held = Get(3);  // clean and pinned across a write-back
  TBuffer* b = Get(6);
  b->SetData(Block(6, 1).data());
  file.ReleaseBuffer(b);
  EXPECT_TRUE(file.WriteDirtyBuffers(false));
  EXPECT_FALSE(file.WriteDirtyBuffers(false));

  held->SetData(Block(3, 2).data());
  file.ReleaseBuffer(held);
  b = Get(6);  // a hit on a buffer the last write-back cleaned
  b->SetData(Block(6, 2).data());
  file.ReleaseBuffer(b);
  file.FindCached(1)->SetData(Block(1, 2).data());
  EXPECT_TRUE(file.WriteDirtyBuffers(false));
  EXPECT_EQ(file.WriteCount(), 4u);

  // Buffers handed out and then freed by a trim are gone from what the next
  // write-back looks at (the sanitizer build sees any that is not).
  for (int n = 1; n <= 8; ++n)
    Read(n);
  file.maxBuffers = 2;
  file.TrimBuffers();
  EXPECT_EQ(file.BufferCount(), 2u);
  EXPECT_FALSE(file.WriteDirtyBuffers(false));

  file.FreeAllBuffers();
  for (int n = 1; n <= 8; ++n)
    EXPECT_EQ(Read(n), Block(n, n == 1 || n == 3 || n == 6 ? 2 : 0)) << n;
}

TEST_F(BufferedFileTest, TheCommitWritesWhatTheTransactionCachedAndTrimShrinksTheCache) {
  MakeBlocks(0);
  file.maxBuffers = 4;
  file.ResetCacheLimits();
  table.inTransaction = true;
  for (int n = 1; n <= 30; ++n) {
    TBuffer* b = Get(n);
    b->SetData(Block(n, 3).data());
    file.ReleaseBuffer(b);
  }
  EXPECT_EQ(qv7test::ReadFileBytes(file.FileName).size(), std::size_t(kFirst));

  table.inTransaction = false;
  EXPECT_TRUE(file.WriteDirtyBuffers(false));
  EXPECT_EQ(file.WriteCount(), 1u);
  file.TrimBuffers();
  EXPECT_EQ(file.BufferCount(), 4u);
  EXPECT_EQ(file.Capacity(), 4);
  file.FreeAllBuffers();
  for (int n = 1; n <= 30; ++n)
    EXPECT_EQ(Read(n), Block(n, 3)) << n;
}

TEST_F(BufferedFileTest, PinnedBuffersAreNeverReusedTheCacheGrowsInstead) {
  MakeBlocks(10);
  file.maxBuffers = 2;
  file.growth = 5;
  file.ResetCacheLimits();
  TBuffer* a = Get(1);
  TBuffer* b = Get(2);
  EXPECT_EQ(Read(3), Block(3));
  EXPECT_EQ(file.Capacity(), 7);
  EXPECT_EQ(a->Number, 1);
  EXPECT_EQ(b->Number, 2);
  EXPECT_EQ(std::vector<std::uint8_t>(a->Data(), a->Data() + kBlock), Block(1));
  file.ReleaseBuffer(a);
  file.ReleaseBuffer(b);
}

TEST_F(BufferedFileTest, AMissAsksForChangesUnlessDetectionIsStrict) {
  MakeBlocks(5);
  file.ResetCacheLimits();
  Read(1);
  EXPECT_EQ(table.changeChecks, 1);
  Read(1);  // a hit asks nothing
  EXPECT_EQ(table.changeChecks, 1);

  table.changed = true;
  table.onChange = [&] { file.FreeAllBuffers(); };
  TBuffer* b = reinterpret_cast<TBuffer*>(1);
  EXPECT_FALSE(file.GetBuffer(nullptr, 0, b, rdNone, false, 2));
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(file.BufferCount(), 0u);
  EXPECT_EQ(table.changeChecks, 2);

  table.strict = true;
  table.changed = true;
  EXPECT_EQ(Read(2), Block(2));
  EXPECT_EQ(table.changeChecks, 2);
}

TEST_F(BufferedFileTest, AFailedWriteLeavesTheBuffersDirtyForTheNextTry) {
  MakeBlocks(6);
  file.maxBuffers = 8;
  file.ResetCacheLimits();
  Change({2, 3, 5}, 40);
  {
    TFaultFileLayer layer;
    TScopedOSFileLayer scope(layer);
    layer.FailCall(OS_CALL_WRITE, 1, ENOSPC);
    EXPECT_EQ(qv7test::EngineErrorOf([&] { file.WriteDirtyBuffers(false); }), KESTRO_WRITEERR);
  }
  for (int n : {2, 3, 5})
    EXPECT_TRUE(file.FindCached(n)->Dirty) << n;
  EXPECT_TRUE(file.WriteDirtyBuffers(false));
  file.FreeAllBuffers();
  for (int n : {2, 3, 5})
    EXPECT_EQ(Read(n), Block(n, 40)) << n;
}

TEST_F(BufferedFileTest, TheCacheKeepsToItsByteBudgetCountingWhatEachBufferHolds) {
  MakeBlocks(60);
  file.maxBuffers = 1000;
  file.ResetCacheLimits();
  Read(1);
  const std::int64_t perBuffer = file.HeldBytes();
  EXPECT_GT(perBuffer, std::int64_t(kBlock + sizeof(TBuffer)));
  file.maxBytes = 10 * perBuffer;
  file.ResetCacheLimits();
  // Going over by the one buffer a miss brings is all it may do.
  for (int n = 1; n <= 60; ++n) {
    EXPECT_EQ(Read(n), Block(n));
    EXPECT_LE(file.HeldBytes(), 11 * perBuffer) << n;
  }
  EXPECT_EQ(file.HeldBytes(), std::int64_t(file.BufferCount()) * perBuffer);
  // Outside a transaction changed buffers are written to make room.
  for (int n = 1; n <= 60; ++n) {
    TBuffer* b = Get(n);
    b->SetData(Block(n, 7).data());
    file.ReleaseBuffer(b);
    EXPECT_LE(file.HeldBytes(), 11 * perBuffer) << n;
  }
  file.WriteDirtyBuffers(false);
  file.FreeAllBuffers();
  EXPECT_EQ(file.HeldBytes(), 0);
  for (int n = 1; n <= 60; ++n)
    EXPECT_EQ(Read(n), Block(n, 7)) << n;
}

// Buffers made in blocks take back the slots of those dropped or freed: the
// blocks hold no more buffers than the cache held at once, and none shares
// its content with another.
TEST_F(BufferedFileTest, BuffersKeptInBlocksReuseTheSlotsOfThoseThatWent) {
  MakeBlocks(60);
  file.maxBuffers = 1000;
  file.ResetCacheLimits();
  file.KeepBuffersInBlocks();
  Read(1);
  const std::int64_t perBuffer = file.HeldBytes();
  file.maxBytes = 10 * perBuffer;
  file.ResetCacheLimits();
  std::set<const std::uint8_t*> slots;
  for (std::uint8_t round = 1; round <= 3; ++round) {
    for (int n = 1; n <= 60; ++n) {
      TBuffer* b = Get(n);
      slots.insert(b->Data());
      b->SetData(Block(n, round).data());
      file.ReleaseBuffer(b);
      EXPECT_LE(file.HeldBytes(), 11 * perBuffer) << n;
    }
    file.WriteDirtyBuffers(false);
    file.FreeAllBuffers();
    for (int n = 1; n <= 60; ++n)
      EXPECT_EQ(Read(n), Block(n, round)) << n;
  }
  EXPECT_LE(slots.size(), 12u);
}

// An arena grown to the large block size takes its blocks from the kept
// ones, and gives them back when it goes: the next result of its size takes
// the same memory again rather than pages the system must fault in afresh.
// Its slots never overlap, in small blocks or large.
TEST(CapturedWritesTest, WritesKeepTheirPlaceAndOrderAcrossChunksAndAMoveTakesThemAlong) {
  TCapturedWrites writes;
  std::vector<const TCapturedWrite*> places;
  for (int i = 0; i < 700; ++i) {
    TCapturedWrite& w = writes.emplace_back();
    w.Offset = 10 * i;
    w.Bytes.assign(3, static_cast<std::uint8_t>(i));
    places.push_back(&w);
  }
  writes.pop_back();
  TCapturedWrite last;
  last.Offset = 6990;
  writes.push_back(std::move(last));
  ASSERT_EQ(writes.size(), 700u);
  for (std::size_t i = 0; i + 1 < places.size(); ++i) {
    ASSERT_EQ(&writes[i], places[i]) << i;
    ASSERT_EQ(writes[i].Bytes, TByteStorage(3, static_cast<std::uint8_t>(i))) << i;
  }
  EXPECT_EQ(writes.back().Offset, 6990);
  EXPECT_TRUE(writes.back().Bytes.empty());
  // Searched as the journal searches them, over the chunks' seams.
  for (std::int64_t offset : {0, 2560, 2565, 5120, 6990}) {
    const auto at = std::lower_bound(writes.begin(), writes.end(), offset,
                                     [](const TCapturedWrite& w, std::int64_t o) { return w.Offset < o; });
    EXPECT_EQ(at - writes.begin(), (offset + 9) / 10) << offset;
  }
  TCapturedWrites moved(std::move(writes));
  EXPECT_TRUE(writes.empty());
  EXPECT_EQ(&moved[300], places[300]);
  moved.clear();
  EXPECT_TRUE(moved.empty());
  EXPECT_EQ(moved.emplace_back().Offset, 0);
}

// A write takes the bytes packed for it: a record's are copied into the
// capture's arena and the packing storage keeps its room for the next, a
// larger run's storage is taken whole. All stay as they were through many
// arena blocks, later writes and a move of the capture.
TEST(CapturedWritesTest, SmallBytesGoToTheArenaAndLargeOnesKeepTheirStorage) {
  TCapturedWrites writes;
  TByteStorage packed;
  std::vector<TByteStorage> expected;
  for (int i = 0; i < 1000; ++i) {
    const std::size_t size = i % 50 == 0 ? 4096 : std::size_t(1 + i % TByteArena::kLargest);
    packed.resize(size);
    std::fill(packed.begin(), packed.end(), static_cast<std::uint8_t>(i));
    expected.emplace_back(packed);
    const std::uint8_t* storage = packed.data();
    TCapturedWrite& w = writes.emplace_back();
    if (i % 3 == 0)
      w.Old.Assign(packed.data(), packed.size(), writes.Arena());
    w.Bytes.Take(packed, writes.Arena());
    ASSERT_TRUE(packed.empty());
    if (size > TByteArena::kLargest)
      EXPECT_EQ(w.Bytes.data(), storage) << i;
    else
      EXPECT_GE(packed.capacity(), size) << i;
  }
  TCapturedWrites moved(std::move(writes));
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(moved[std::size_t(i)].Bytes, expected[std::size_t(i)]) << i;
    ASSERT_EQ(moved[std::size_t(i)].Old, i % 3 == 0 ? expected[std::size_t(i)] : TByteStorage()) << i;
  }
  // A copy outlives the capture and its arena.
  const TCapturedWrite copy = moved[3];
  moved.clear();
  EXPECT_EQ(copy.Bytes, expected[3]);
  EXPECT_EQ(copy.Old, expected[3]);
}

TEST(BufferArenaTest, BlocksGrownToTheLargeSizeAreKeptForTheNextArena) {
  constexpr std::size_t kSlot = 200;
  constexpr std::size_t kSlots = 3 * kLargeBlockSize / kSlot;
  std::vector<std::uintptr_t> first;
  std::set<std::uintptr_t> largeStarts;
  {
    TBufferArena arena;
    for (std::size_t i = 0; i < kSlots; ++i) {
      auto* slot = static_cast<std::uint8_t*>(arena.Take(kSlot));
      std::memset(slot, static_cast<int>(i & 0xFF), kSlot);
      first.push_back(reinterpret_cast<std::uintptr_t>(slot));
      if (first.back() % kLargeBlockSize == 0)
        largeStarts.insert(first.back());
    }
    std::vector<std::uintptr_t> sorted = first;
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t i = 1; i < sorted.size(); ++i)
      ASSERT_GE(sorted[i] - sorted[i - 1], kSlot);
    for (std::size_t i = 0; i < kSlots; i += 997)
      EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(first[i])[kSlot - 1], static_cast<std::uint8_t>(i & 0xFF));
  }
  ASSERT_GE(largeStarts.size(), 1u);
  TBufferArena again;
  std::size_t retaken = 0;
  for (std::size_t i = 0; i < kSlots; ++i)
    retaken += largeStarts.count(reinterpret_cast<std::uintptr_t>(again.Take(kSlot)));
  EXPECT_EQ(retaken, largeStarts.size());
}

#if defined(__SANITIZE_ADDRESS__)
// Records of a result live in the arena's slots: a slot given back must be
// poisoned until it is taken again, or a record read after its buffer went
// would pass unseen.
TEST(BufferArenaTest, ASlotIsPoisonedFromItsReturnUntilItIsTakenAgain) {
  TBufferArena arena;
  auto* a = static_cast<char*>(arena.Take(40));
  auto* b = static_cast<char*>(arena.Take(40));
  EXPECT_EQ(__asan_region_is_poisoned(a, 40), nullptr);
  arena.Give(a);
  EXPECT_EQ(__asan_region_is_poisoned(a, 40), a);
  EXPECT_EQ(__asan_region_is_poisoned(b, 40), nullptr);
  EXPECT_EQ(arena.Take(40), a);
  EXPECT_EQ(__asan_region_is_poisoned(a, 40), nullptr);
  arena.Give(b);
  arena.Give(a);  // the last one: slots are handed out from the start again
  EXPECT_EQ(__asan_region_is_poisoned(a, 40), a);
  EXPECT_EQ(__asan_region_is_poisoned(b, 40), b);
  EXPECT_EQ(arena.Take(40), a);
  EXPECT_EQ(__asan_region_is_poisoned(a, 40), nullptr);
  EXPECT_EQ(__asan_region_is_poisoned(b, 40), b);
}
#endif

// The spill files in Folder.
int BufferedFileSpillFiles(const qv7test::TTempDir& folder) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
    count += entry.path().filename().string().rfind("kspill", 0) == 0 ? 1 : 0;
  return count;
}

TEST_F(BufferedFileTest, ATransactionOutgrowingTheCacheSpillsItsChangesUntilTheyAreWrittenOrDropped) {
  MakeBlocks(10);
  file.maxBuffers = 4;
  file.ResetCacheLimits();
  table.spillFolder = dir.Path().string() + "/";
  const std::vector<std::uint8_t> before = qv7test::ReadFileBytes(file.FileName);
  // The even blocks of the file change, the odd ones stay; blocks 11 on
  // are new.
  auto expected = [](int n, std::uint8_t salt) { return n <= 10 && n % 2 == 1 ? Block(n) : Block(n, salt); };
  auto change = [&](std::uint8_t salt) {
    table.inTransaction = true;
    table.filesWritten = true;
    for (int n = 1; n <= 80; ++n) {
      if (n <= 10 && n % 2 == 1)
        continue;
      TBuffer* b = Get(n);
      b->SetData(Block(n, salt).data());
      file.ReleaseBuffer(b);
    }
    EXPECT_LE(file.BufferCount(), 4u) << "the cache does not grow";
    EXPECT_GE(file.SpilledCount(), 70);
    EXPECT_EQ(BufferedFileSpillFiles(dir), 1);
    EXPECT_EQ(qv7test::ReadFileBytes(file.FileName), before);
    // Read back in another order, each block is the changed one, and
    // reading them spills others without losing any; a read run from the
    // file passes over the spilled blocks it covers.
    for (int n = 80; n >= 1; n -= 3)
      EXPECT_EQ(Read(n), expected(n, salt)) << n;
    table.readAhead = 8;
    for (int n = 1; n <= 80; ++n) {
      TBuffer* b = Get(n, rdForward, true);
      EXPECT_EQ(std::vector<std::uint8_t>(b->Data(), b->Data() + kBlock), expected(n, salt)) << n;
      file.ReleaseBuffer(b);
    }
    table.readAhead = 1;
    EXPECT_EQ(qv7test::ReadFileBytes(file.FileName), before);
  };

  // A rollback drops the cache and the spill with it.
  change(60);
  file.FreeAllBuffers();
  table.inTransaction = false;
  file.next = 11;
  EXPECT_EQ(file.SpilledCount(), 0);
  EXPECT_EQ(BufferedFileSpillFiles(dir), 0);
  for (int n = 1; n <= 10; ++n)
    EXPECT_EQ(Read(n), Block(n)) << n;

  // The commit's write-back takes the spilled blocks along.
  change(70);
  table.inTransaction = false;
  EXPECT_TRUE(file.WriteDirtyBuffers(false));
  EXPECT_EQ(file.SpilledCount(), 0);
  EXPECT_EQ(BufferedFileSpillFiles(dir), 0);
  const std::vector<std::uint8_t> disk = qv7test::ReadFileBytes(file.FileName);
  ASSERT_EQ(disk.size(), std::size_t(kFirst + 80 * kBlock));
  for (int n = 1; n <= 80; ++n)
    EXPECT_EQ(std::vector<std::uint8_t>(disk.begin() + kFirst + (n - 1) * kBlock, disk.begin() + kFirst + n * kBlock),
              expected(n, 70))
        << "block " << n << " on disk";
}

// A transaction's changed blocks stay in memory while the engine's
// allowance for transactions has room for them beyond the file's byte
// budget, and go to the spill past it; the room goes back to the engine
// when the changes are written or dropped, and two files share it.
TEST_F(BufferedFileTest, ATransactionKeepsItsChangesInMemoryWithinTheEnginesAllowanceAndSpillsPastIt) {
  MakeBlocks(10);
  file.maxBuffers = 1000;  // the byte budget decides, not the count
  file.ResetCacheLimits();
  Read(1);
  const std::int64_t perBuffer = file.HeldBytes();
  ASSERT_GT(perBuffer, 0);
  file.FreeAllBuffers();
  file.maxBytes = 4 * perBuffer;
  file.ResetCacheLimits();
  table.spillFolder = dir.Path().string() + "/";
  TDataEngine& eng = engine.Engine();

  // Blocks 1 to Blocks of F changed with Salt in a transaction.
  auto change = [&](TBlockFile& f, int blocks, std::uint8_t salt) {
    table.inTransaction = true;
    table.filesWritten = true;
    for (int n = 1; n <= blocks; ++n) {
      TBuffer* b = nullptr;
      ASSERT_TRUE(f.GetBuffer(nullptr, 0, b, rdNone, false, n));
      b->SetData(Block(n, salt).data());
      f.ReleaseBuffer(b);
    }
  };
  struct TCase {
    const char* Name;
    int AllowanceBuffers;
    bool Spills;
  };
  const TCase cases[] = {
      {"no allowance", 0, true},
      {"room for every change", 200, false},
      {"room for part of them", 20, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    eng.Settings.TransactionBufferAllowance = c.AllowanceBuffers * perBuffer;
    for (const bool commit : {false, true}) {
      const std::vector<std::uint8_t> before = qv7test::ReadFileBytes(file.FileName);
      const std::int32_t next = file.next;
      const auto salt = static_cast<std::uint8_t>(commit ? 90 : 80);
      change(file, 80, salt);
      EXPECT_EQ(file.SpilledCount() > 0, c.Spills);
      EXPECT_EQ(BufferedFileSpillFiles(dir), c.Spills ? 1 : 0);
      EXPECT_EQ(file.TransactionAllowance(), eng.TransactionBuffersTaken());
      EXPECT_LE(eng.TransactionBuffersTaken(), eng.Settings.TransactionBufferAllowance);
      EXPECT_LE(file.HeldBytes(), file.maxBytes + eng.Settings.TransactionBufferAllowance + perBuffer)
          << "memory stays within the budget and the allowance";
      EXPECT_EQ(qv7test::ReadFileBytes(file.FileName), before);
      for (int n = 80; n >= 1; n -= 7)
        EXPECT_EQ(Read(n), Block(n, salt)) << n;
      table.inTransaction = false;
      if (commit) {
        EXPECT_TRUE(file.WriteDirtyBuffers(false));
        file.DropSpill();
        const std::vector<std::uint8_t> disk = qv7test::ReadFileBytes(file.FileName);
        ASSERT_EQ(disk.size(), std::size_t(kFirst + 80 * kBlock));
        for (int n = 1; n <= 80; ++n)
          EXPECT_EQ(std::vector<std::uint8_t>(disk.begin() + kFirst + (n - 1) * kBlock,
                                              disk.begin() + kFirst + n * kBlock),
                    Block(n, salt))
              << "block " << n << " on disk";
        EXPECT_LE(file.HeldBytes(), file.maxBytes + perBuffer) << "the clean buffers go down to the budget";
      } else {
        file.FreeAllBuffers();
        file.next = next;
        EXPECT_EQ(qv7test::ReadFileBytes(file.FileName), before);
      }
      EXPECT_EQ(file.TransactionAllowance(), 0);
      EXPECT_EQ(eng.TransactionBuffersTaken(), 0);
      EXPECT_EQ(BufferedFileSpillFiles(dir), 0);
    }
  }

  // Two files in one transaction share the room: the second spills what
  // would fit the allowance alone, and together they hold no more than it.
  eng.Settings.TransactionBufferAllowance = 100 * perBuffer;
  TBlockFile other(eng, &table);
  other.FileName = dir.File("other.blk");
  other.MakeFile();
  other.maxBuffers = 1000;
  other.maxBytes = file.maxBytes;
  other.ResetCacheLimits();
  change(file, 60, 5);
  EXPECT_EQ(file.SpilledCount(), 0);
  change(other, 60, 6);
  EXPECT_GT(other.SpilledCount(), 0);
  EXPECT_LE(file.HeldBytes() + other.HeldBytes(), 2 * (file.maxBytes + perBuffer) + 100 * perBuffer);
  for (int n = 1; n <= 60; n += 5) {
    TBuffer* b = nullptr;
    ASSERT_TRUE(other.GetBuffer(nullptr, 0, b, rdNone, false, n));
    EXPECT_EQ(std::vector<std::uint8_t>(b->Data(), b->Data() + kBlock), Block(n, 6)) << n;
    other.ReleaseBuffer(b);
  }
  table.inTransaction = false;
  file.FreeAllBuffers();
  other.FreeAllBuffers();
  EXPECT_EQ(eng.TransactionBuffersTaken(), 0);
}

TEST_F(BufferedFileTest, EngineFileErrorsCarryTheCodesOfTheirFailures) {
  EXPECT_EQ(qv7test::EngineErrorOf([&] { file.Open(); }), KESTRO_OSENOENT);
  MakeBlocks(1);
  std::vector<std::uint8_t> buffer(100);
  file.SeekFile(0, kFirst);
  EXPECT_EQ(file.ReadChecked(buffer.data(), 100, true), kBlock);
  file.SeekFile(0, kFirst);
  EXPECT_EQ(qv7test::EngineErrorOf([&] { file.ReadChecked(buffer.data(), 100, false); }), KESTRO_READERR);
  EXPECT_EQ(file.GetFileSize(), kFirst + kBlock);
  EXPECT_EQ(file.GetDataEnd(), kFirst + kBlock);

  // A second engine file on the same name shares the base file's locks (a
  // created file is exclusive until it is closed).
  file.Close();
  file.Open();
  TBlockFile second(engine.Engine(), &table);
  second.FileName = file.FileName;
  second.Open();
  EXPECT_TRUE(file.LockRegion(true, 1000, 1));
  EXPECT_FALSE(second.LockRegion(true, 1000, 1));
  EXPECT_TRUE(file.LockRegion(false, 1000, 1));
  EXPECT_TRUE(second.LockRegion(true, 1000, 1));
  EXPECT_TRUE(second.LockRegion(false, 1000, 1));
  second.Close();
  file.Close();
  EXPECT_FALSE(file.IsOpen());
  EXPECT_FALSE(file.LockRegion(true, 1000, 1));
}

TEST_F(BufferedFileTest, WholeFileCopiesGoThroughTheOpenHandle) {
  MakeBlocks(5000);  // two 64 KB pieces when compressed
  const std::vector<std::uint8_t> original = qv7test::ReadFileBytes(file.FileName);
  file.CopyToFile(dir.File("parts.cpy"), 10, nullptr, nullptr, 6);

  TBuffer* b = Get(7);
  b->SetData(Block(7, 99).data());
  file.ReleaseBuffer(b);
  file.WriteDirtyBuffers(false);
  ASSERT_NE(qv7test::ReadFileBytes(file.FileName), original);
  file.CopyFromFile(dir.File("parts.cpy"), 10, nullptr, nullptr);
  EXPECT_EQ(qv7test::ReadFileBytes(file.FileName), original);

  try {
    file.CopyFromFile(dir.File("missing.cpy"), 10, nullptr, nullptr);
    FAIL() << "restored from a missing copy";
  } catch (const EKESTROEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), KESTRO_OSENOENT);
    EXPECT_EQ(e.Context().TableName, file.FileName);
  }

  // Two segments in one backup file: skip the first, restore the second.
  TBlockFile other(engine.Engine(), &table);
  other.FileName = dir.File("other.blk");
  other.MakeFile();
  const std::vector<std::uint8_t> small(1000, 0x42);
  other.WriteChecked(small.data(), 1000);
  TBlockFile backup(engine.Engine(), &table);
  backup.FileName = dir.File("all.bak");
  backup.MakeFile();
  file.CopyToOpen(backup, 10, nullptr, nullptr, 6);
  other.CopyToOpen(backup, 10, nullptr, nullptr, 0);
  backup.SeekFile(0, 0);
  file.SkipInOpen(backup, static_cast<std::int64_t>(original.size()));
  TBlockFile restored(engine.Engine(), &table);
  restored.FileName = dir.File("restored.blk");
  restored.MakeFile();
  restored.CopyFromOpen(backup, 10, nullptr, nullptr, 1000);
  EXPECT_EQ(qv7test::ReadFileBytes(restored.FileName), small);
}


// The cache's table by block number against a plain map through growth,
// removals that close probe runs and re-keys: every number held is found as
// the buffer it was filed with, and no other number is.
TEST_F(BufferedFileTest, TheBufferTableFindsWhatAMapHoldsThroughRemovalsAndReKeys) {
  TBufferTable buffers;
  std::map<std::int32_t, TBuffer*> expected;
  std::mt19937 random(7);
  auto check = [&] {
    ASSERT_EQ(buffers.Size(), expected.size());
    for (std::int32_t n = 1; n <= 700; ++n) {
      const auto it = expected.find(n);
      ASSERT_EQ(buffers.Find(n), it == expected.end() ? nullptr : it->second) << n;
    }
  };
  for (int step = 0; step < 6000; ++step) {
    // Numbers in runs, as blocks are, and scattered, as reads are.
    const std::int32_t n = step % 3 == 0 ? static_cast<std::int32_t>(random() % 700) + 1 : (step / 3) % 700 + 1;
    const auto it = expected.find(n);
    const unsigned action = random() % 3;
    if (it == expected.end()) {
      auto owned = std::make_unique<TBuffer>(file);
      owned->SetNumber(n);
      TBuffer* b = owned.get();
      ASSERT_TRUE(buffers.Insert(std::move(owned)));
      expected[n] = b;
    } else if (action == 0) {
      std::unique_ptr<TBuffer> owned = buffers.Remove(it->second);
      ASSERT_EQ(owned.get(), it->second);
      expected.erase(it);
    } else if (action == 1) {
      const std::int32_t to = static_cast<std::int32_t>(random() % 700) + 1;
      if (expected.count(to))
        continue;
      TBuffer* b = it->second;
      ASSERT_TRUE(buffers.Rekey(b, to));
      EXPECT_EQ(b->Number, to);
      expected.erase(it);
      expected[to] = b;
    } else {
      // A second buffer for a held number is refused, and a buffer the
      // table does not hold is neither removed nor re-keyed.
      auto twin = std::make_unique<TBuffer>(file);
      twin->SetNumber(n);
      TBuffer stranger(file);
      stranger.SetNumber(n);
      EXPECT_FALSE(buffers.Remove(&stranger));
      EXPECT_FALSE(buffers.Rekey(&stranger, 701));
      EXPECT_FALSE(buffers.Insert(std::move(twin)));
    }
    if (step % 500 == 0)
      check();
  }
  check();
  // Shrunk to fit the few left, the table still finds each of them.
  while (expected.size() > 5) {
    ASSERT_TRUE(buffers.Remove(expected.begin()->second));
    expected.erase(expected.begin());
  }
  buffers.Compact();
  check();
  buffers.Clear();
  expected.clear();
  check();
}

// A table emptied and filled again (a result table, per run) finds each
// number of the new filling as its buffer and none of the old one: a slot
// left from before would answer for a freed buffer. Both a table whose slots
// are kept and one too large to keep them.
TEST_F(BufferedFileTest, AnEmptiedBufferTableFindsOnlyWhatItHoldsAfterwards) {
  struct TCase {
    const char* Name;
    std::int32_t FirstFill;  // buffers held before the table is emptied
  };
  const TCase cases[] = {
      {"slots kept", 3000},
      {"slots freed", static_cast<std::int32_t>(TBufferTable::kKeptSlots)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TBufferTable buffers;
    auto fill = [&](std::int32_t from, std::int32_t count, std::map<std::int32_t, TBuffer*>& into) {
      for (std::int32_t n = from; n < from + count; ++n) {
        auto owned = std::make_unique<TBuffer>(file);
        owned->SetNumber(n);
        into[n] = owned.get();
        ASSERT_TRUE(buffers.Insert(std::move(owned)));
      }
    };
    std::map<std::int32_t, TBuffer*> before;
    fill(1, c.FirstFill, before);
    buffers.Empty();
    EXPECT_EQ(buffers.Size(), 0u);
    for (std::int32_t n = 1; n <= c.FirstFill; n += 97)
      EXPECT_EQ(buffers.Find(n), nullptr) << n;
    // The second filling overlaps the first's numbers and runs past them.
    std::map<std::int32_t, TBuffer*> after;
    fill(c.FirstFill / 2, 2000, after);
    ASSERT_EQ(buffers.Size(), after.size());
    for (std::int32_t n = 1; n <= c.FirstFill + 2000; ++n) {
      const auto it = after.find(n);
      ASSERT_EQ(buffers.Find(n), it == after.end() ? nullptr : it->second) << n;
    }
    // Emptied twice in a row, and an empty table emptied, hold nothing.
    buffers.Empty();
    buffers.Empty();
    EXPECT_EQ(buffers.Size(), 0u);
    EXPECT_EQ(buffers.Find(c.FirstFill / 2), nullptr);
  }
  TBufferTable never;
  never.Empty();
  EXPECT_EQ(never.Find(1), nullptr);
}

TEST_F(BufferedFileTest, TrimmingAGrownCacheKeepsTheMostRecentBuffersInOrder) {
  MakeBlocks(0);
  file.maxBuffers = 4;
  file.ResetCacheLimits();
  table.inTransaction = true;
  for (int n = 1; n <= 300; ++n) {
    TBuffer* b = Get(n);
    b->SetData(Block(n, 5).data());
    file.ReleaseBuffer(b);
  }
  table.inTransaction = false;
  EXPECT_TRUE(file.WriteDirtyBuffers(false));
  // Two hits of buffers far from the front reorder the survivors before the
  // trim; a hit near the front of a large cache leaves it where it is.
  EXPECT_EQ(Read(120), Block(120, 5));
  EXPECT_EQ(Read(100), Block(100, 5));
  EXPECT_EQ(Read(299), Block(299, 5));
  file.TrimBuffers();
  ASSERT_EQ(file.BufferCount(), 4u);
  const int order[] = {100, 120, 300, 299};
  for (std::size_t i = 0; i < 4; ++i) {
    ASSERT_NE(file.RecentAt(i), nullptr);
    EXPECT_EQ(file.RecentAt(i)->Number, order[i]) << i;
    EXPECT_EQ(file.FindCached(order[i]), file.RecentAt(i));
  }
  EXPECT_EQ(file.RecentAt(4), nullptr);
  EXPECT_EQ(file.FindCached(298), nullptr);

  // The trimmed cache goes on reusing its least recent buffer, and what was
  // written reads back.
  const std::uint32_t reads = file.ReadCount();
  EXPECT_EQ(Read(1), Block(1, 5));
  EXPECT_EQ(file.ReadCount(), reads + 1);
  EXPECT_EQ(file.FindCached(299), nullptr);
  EXPECT_EQ(file.RecentAt(0)->Number, 1);
  TBuffer* b = Get(2);
  b->SetData(Block(2, 9).data());
  file.ReleaseBuffer(b);
  EXPECT_TRUE(file.WriteDirtyBuffers(false));
  file.FreeAllBuffers();
  EXPECT_EQ(Read(2), Block(2, 9));
  EXPECT_EQ(Read(299), Block(299, 5));
}

}  // namespace
}  // namespace kestro

// The BLOB file: header and block bytes at their offsets, values of 0 bytes,
// one block, many blocks and compressed ones through chains of blocks (also
// enciphered), reuse and freeing of blocks when a value is rewritten, the
// block transfers' limits, damaged chains, VerifyHeader's messages and mends,
// and a bounded fuzz over block bytes.
#include "engine/core/files/BlobFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/core/engine/DataEngine.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/library/crypto/MD5.h"
#include "engine/library/text/DataTypes.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/TableFileFixture.h"
#include "tests/support/TempDir.h"

namespace kestro {
namespace {

using TBytes = std::vector<std::uint8_t>;

// Copies with memcpy because many fields sit at unaligned offsets, such as 25 and 29 in the
// header. The bytes are taken in host order, so the result is little-endian only on a
// little-endian machine. The caller must keep at + 4 within b.
std::int32_t BlobFileLE32(const TBytes& b, std::size_t at) {
  std::int32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

std::uint16_t LE16(const TBytes& b, std::size_t at) {
  std::uint16_t v;
  std::memcpy(&v, b.data() + at, 2);
  return v;
}

// Overwrites four bytes in place and never grows b, so the patched field must already exist in the
// image.
void BlobPutLE32(TBytes& b, std::size_t at, std::int32_t v) { std::memcpy(b.data() + at, &v, 4); }

// One draw per byte from a seeded mt19937, whose sequence the C++ standard fixes. The same n and
// seed therefore give the same bytes, and the tests rebuild an expected value instead of keeping a
// copy.
TBytes BlobPattern(std::size_t n, std::uint32_t seed) {
  TBytes v(n);
  std::mt19937 random(seed);
  for (auto& b : v)
    b = static_cast<std::uint8_t>(random());
  return v;
}

// Text that compresses well.
TBytes BlobFileProse(std::size_t n) {
  // The 61 characters repeat until n bytes are filled, and that repetition is what the compressor
  // shrinks.
  const std::string words = "The quick invoice posted to the ledger balances the account. ";
  TBytes v(n);
  for (std::size_t i = 0; i < n; ++i)
    v[i] = static_cast<std::uint8_t>(words[i % words.size()]);
  return v;
}

// Block numbers start at 1, since 0 stands for no block in the links. Block 1 follows the 512
// header bytes at offset 512, and block 2 begins at 1024. The offset is that of the block's own
// header; its data starts 18 bytes later.
constexpr std::size_t BlobBlock(int n) { return 512 + std::size_t(n - 1) * 512; }

// Fixture that gives each test its own directory, engine scope and table context. Tests usually
// write through Create and Store, then read through Reopen and Load, so that values come from the
// disk and not from buffers still in memory.
class BlobFileTest : public ::testing::Test {
protected:
  BlobFileTest() {
    plain.FieldNo = 3;
    plain.Name.Assign("Notes");
    plain.DataType = dtBlob;
    plain.SubType = stMemo;
    // Copied after plain is filled in, so the two definitions differ only in the compression
    // level.
    packed = plain;
    packed.Compression = 6;
    path = dir.File("customer.blb");
  }

  // Only sets the object up; the caller still has to call MakeFile or Open. FileName and Encrypted
  // are set before either. The file keeps working with the fixture's table, so it must not outlive
  // the fixture.
  std::unique_ptr<TBlobFile> NewFile(bool encrypted = false) {
    auto file = std::make_unique<TBlobFile>(scope.Engine(), &table);
    file->FileName = path;
    file->Encrypted = encrypted;
    return file;
  }

  std::unique_ptr<TBlobFile> Create(bool encrypted = false) {
    std::unique_ptr<TBlobFile> file = NewFile(encrypted);
    file->MakeFile();
    // Puts the header on disk at once, so a new file already measures 512 bytes before any value
    // is stored.
    file->WriteHeader(true);
    return file;
  }

  // Uses a fresh object, so no block buffered by an earlier one can hide what the disk holds. The
  // caller passes the same encrypted flag the file was created with.
  std::unique_ptr<TBlobFile> Reopen(bool encrypted = false) {
    std::unique_ptr<TBlobFile> file = NewFile(encrypted);
    file->Open();
    return file;
  }

  // Stores Value as a new BLOB with Identifier and flushes it; returns its
  // first block.
  std::int32_t Store(TBlobFile& file, const TBytes& value, std::int32_t identifier, bool compressed = false) {
    // FirstBlock is left as constructed, so WriteBlobData builds a new chain and hands back its
    // first block number there.
    TBlobBuffer blob(nullptr);
    blob.FieldDefinition = compressed ? &packed : &plain;
    blob.BlobIdentifier = identifier;
    blob.Contents() = value;
    file.WriteBlobData(nullptr, blob);
    // WriteBlobData leaves its blocks in memory. This call writes them out, and the header write
    // after it saves the block count and the head of the free chain. Without both, a reopened file
    // would not match the stored value.
    file.WriteDirtyBuffers(false);
    file.WriteHeader(false);
    return blob.FirstBlock;
  }

  // Reads the BLOB back; the error code, or 0 with Value filled (or
  // Changed set).
  std::uint16_t Load(TBlobFile& file, std::int32_t first, std::int32_t identifier, TBytes& value, bool& changed,
                     bool compressed = false) {
    TBlobBuffer blob(nullptr);
    blob.FieldDefinition = compressed ? &packed : &plain;
    blob.BlobIdentifier = identifier;
    blob.FirstBlock = first;
    // Cleared first, because a ReadBlobData that raises never assigns it. An error thus always
    // comes back with changed false, and callers need not initialise their variable.
    changed = false;
    const std::uint16_t code = qv7test::EngineErrorOf([&] { changed = file.ReadBlobData(nullptr, blob); });
    value = blob.Contents();
    return code;
  }

  // For reads that must succeed: an error code or a reported change fails the test, but the
  // contents are still returned for the caller's comparison.
  TBytes Load(TBlobFile& file, std::int32_t first, std::int32_t identifier, bool compressed = false) {
    TBytes value;
    bool changed = false;
    EXPECT_EQ(Load(file, first, identifier, value, changed, compressed), 0);
    EXPECT_FALSE(changed);
    return value;
  }

  // Members are destroyed in reverse order, so the engine scope, declared first, outlives the
  // directory and the table context.
  qv7test::TEngineScope scope;
  qv7test::TTempDir dir;
  qv7test::TFakeTableContext table;
  TFieldDefinition plain{};
  TFieldDefinition packed{};
  std::string path;
};

// --- Layout ------------------------------------------------------------------

TEST_F(BlobFileTest, ANewFileAndItsBlocksHaveTheDocumentedBytes) {
  {
    // The inner scope destroys the file object before the bytes are read a second time below.
    std::unique_ptr<TBlobFile> file = Create();
    const TBytes b = qv7test::ReadFileBytes(path);
    ASSERT_EQ(b.size(), 512u);
    EXPECT_EQ(BlobFileLE32(b, 0), 1);
    EXPECT_EQ(BlobFileLE32(b, 4), 0);
    EXPECT_EQ(b[8], 6);
    const TMD5Digest& signature = scope->SignatureDigest();
    // The signature is the 16-byte digest at offsets 9 to 24, right after the version byte at 8.
    EXPECT_EQ(TBytes(b.begin() + 9, b.begin() + 25), TBytes(signature.begin(), signature.end()));
    // Offset 25 holds the first free block, 0 when there is none. Offset 29 holds the number the
    // next appended block will get: 1 in an empty file, 3 once two blocks exist.
    EXPECT_EQ(BlobFileLE32(b, 25), 0);
    EXPECT_EQ(BlobFileLE32(b, 29), 1);
    EXPECT_EQ(b[33], 1);  // the changed mark, written as it stood
    for (std::size_t at = 34; at < 512; ++at)
      ASSERT_EQ(b[at], 0);

    // 495 bytes take two blocks of 494 data bytes.
    const TBytes value = BlobPattern(495, 1);
    EXPECT_EQ(Store(*file, value, 77), 1);
  }
  const TBytes b = qv7test::ReadFileBytes(path);
  // The second block carries a single data byte but still takes its full 512 bytes in the file,
  // giving 1536 in all.
  ASSERT_EQ(b.size(), 512u + 2 * 512);
  EXPECT_EQ(BlobFileLE32(b, 29), 3);
  // A block header is prior (4 bytes), next (4), used (2), identifier (4) and total length (4).
  // These 18 bytes leave 494 of the 512 for data.
  EXPECT_EQ(BlobFileLE32(b, BlobBlock(1) + 0), 0);     // prior
  EXPECT_EQ(BlobFileLE32(b, BlobBlock(1) + 4), 2);     // next
  EXPECT_EQ(LE16(b, BlobBlock(1) + 8), 494);   // used
  EXPECT_EQ(BlobFileLE32(b, BlobBlock(1) + 10), 77);   // BLOB identifier
  EXPECT_EQ(BlobFileLE32(b, BlobBlock(1) + 14), 495);  // total length
  EXPECT_EQ(b[BlobBlock(1) + 18], BlobPattern(495, 1)[0]);
  EXPECT_EQ(BlobFileLE32(b, BlobBlock(2) + 0), 1);
  EXPECT_EQ(BlobFileLE32(b, BlobBlock(2) + 4), 0);
  EXPECT_EQ(LE16(b, BlobBlock(2) + 8), 1);
  EXPECT_EQ(BlobFileLE32(b, BlobBlock(2) + 10), 77);
  // Only the first block of a chain carries the total length; later ones hold 0.
  EXPECT_EQ(BlobFileLE32(b, BlobBlock(2) + 14), 0);
  EXPECT_EQ(b[BlobBlock(2) + 18], BlobPattern(495, 1)[494]);
}

// --- Values through chains -------------------------------------------------------

TEST_F(BlobFileTest, ValuesOfEverySizeRoundTrip) {
  // Sizes sit on both sides of the 494-byte limit: 494 fits one block, 495 needs two, 988 fills
  // two and 989 needs three. For 200000, 404 blocks hold 199576 bytes and the remaining 424 take
  // one more, making 405.
  struct Case {
    std::size_t size;
    std::int32_t blocks;
  } cases[] = {{1, 1}, {494, 1}, {495, 2}, {988, 2}, {989, 3}, {200000, 405}};
  for (bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted);
    std::vector<std::int32_t> firsts;
    {
      std::unique_ptr<TBlobFile> file = Create(encrypted);
      std::int32_t used = 0;
      for (const Case& c : cases) {
        // The size doubles as pattern seed and BLOB identifier, so the read loop below can rebuild
        // both from the case alone.
        firsts.push_back(Store(*file, BlobPattern(c.size, std::uint32_t(c.size)), std::int32_t(c.size)));
        used += c.blocks;
        // Nothing is freed here, so the count is the running sum of the cases, ending at 414.
        EXPECT_EQ(file->GetBufferCount(), used) << c.size;
      }
    }
    if (encrypted) {
      const TBytes b = qv7test::ReadFileBytes(path);
      // The first value is 1 byte long, so an unenciphered block 1 would show a total length of 1
      // at offset 14.
      EXPECT_NE(BlobFileLE32(b, BlobBlock(1) + 14), 1) << "blocks are enciphered on disk";
    }
    std::unique_ptr<TBlobFile> file = Reopen(encrypted);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      SCOPED_TRACE(cases[i].size);
      EXPECT_EQ(Load(*file, firsts[i], std::int32_t(cases[i].size)),
                BlobPattern(cases[i].size, std::uint32_t(cases[i].size)));
    }
    // A long value is read in runs, not block by block.
    EXPECT_LT(file->ReadCount(), 60u);
  }
  // An empty value has no chain.
  std::unique_ptr<TBlobFile> file = Reopen(true);
  // The last pass of the loop left an enciphered file, hence the flag on reopening. First block 0
  // ends the read before any identifier is compared, so 5 need not belong to a stored value.
  EXPECT_TRUE(Load(*file, 0, 5).empty());
}

TEST_F(BlobFileTest, CompressedValuesStoreTheirCompressedLength) {
  std::unique_ptr<TBlobFile> file = Create();
  const TBytes value = BlobFileProse(30000);
  TBlobBuffer blob(nullptr);
  blob.FieldDefinition = &packed;
  blob.BlobIdentifier = 9;
  blob.Contents() = value;
  file->WriteBlobData(nullptr, blob);
  EXPECT_EQ(blob.Contents(), value) << "the buffer keeps its plain contents";
  EXPECT_FALSE(blob.Changed);
  file->WriteDirtyBuffers(false);

  TBlock* first = nullptr;
  // GetBlock hands out a block that the caller must give back with ReleaseBuffer, so the length is
  // copied out before the release.
  ASSERT_TRUE(file->GetBlock(nullptr, blob.FirstBlock, first));
  const std::int32_t stored = first->GetTotalLength();
  file->ReleaseBuffer(first);
  EXPECT_GT(stored, 0);
  EXPECT_LT(stored, 3000);
  // Rounds up to whole blocks: 494 stored bytes give 1, 495 give 2. The chain is sized by the
  // compressed length, not by the 30000 plain bytes.
  EXPECT_EQ(file->GetBufferCount(), (stored + 493) / 494);
  EXPECT_EQ(Load(*file, blob.FirstBlock, 9, true), value);
  // Read as uncompressed, the stored bytes are what the compressor gave.
  EXPECT_EQ(Load(*file, blob.FirstBlock, 9, false).size(), std::size_t(stored));
}

TEST_F(BlobFileTest, RewritingReusesTheChainAndFreesWhatIsLeftOver) {
  std::unique_ptr<TBlobFile> file = Create();
  TBlobBuffer blob(nullptr);
  blob.FieldDefinition = &plain;
  blob.BlobIdentifier = 1;
  blob.Contents() = BlobPattern(1400, 1);  // three blocks
  file->WriteBlobData(nullptr, blob);
  ASSERT_EQ(file->GetBufferCount(), 3);

  // Shrinking to 100 bytes frees the second and third blocks, the last one
  // freed heading the free chain.
  blob.BlobIdentifier = 2;
  // The new identifier matters as much as the new bytes: it is stamped into the blocks, and the
  // load below must ask for 2 to get the value.
  blob.Contents() = BlobPattern(100, 2);
  file->WriteBlobData(nullptr, blob);
  EXPECT_EQ(blob.FirstBlock, 1);
  // Blocks are freed in chain order, 2 and then 3, each put in front of the free chain. Block 3
  // therefore heads it and points to 2.
  EXPECT_EQ(file->GetFirstFree(), 3);
  TBlock* block = nullptr;
  ASSERT_TRUE(file->GetBlock(nullptr, 3, block));
  EXPECT_EQ(block->GetNextBlock(), 2);
  file->ReleaseBuffer(block);
  EXPECT_EQ(Load(*file, 1, 2), BlobPattern(100, 2));

  // Another value takes the free blocks before growing the file.
  const std::int32_t other = Store(*file, BlobPattern(900, 3), 3);
  // 900 bytes need two blocks, taken from the head of the free chain: 3 first, then 2. That
  // empties the free chain and leaves the file at three blocks.
  EXPECT_EQ(other, 3);
  EXPECT_EQ(file->GetFirstFree(), 0);
  EXPECT_EQ(file->GetBufferCount(), 3);

  // Growing the first value keeps its first block and appends.
  blob.BlobIdentifier = 4;
  blob.Contents() = BlobPattern(1200, 4);
  file->WriteBlobData(nullptr, blob);
  // 1200 bytes need three blocks. The value owns block 1 and nothing is free, so blocks 4 and 5
  // are appended.
  EXPECT_EQ(file->GetBufferCount(), 5);
  EXPECT_EQ(Load(*file, 1, 4), BlobPattern(1200, 4));
  EXPECT_EQ(Load(*file, 3, 3), BlobPattern(900, 3));

  // An emptied value gives all its blocks back.
  file->FreeBlobBlocks(nullptr, blob);
  EXPECT_EQ(blob.FirstBlock, 0);
  std::int32_t freeCount = 0;
  // Walks the free chain to its end, reading each link before the block is released. The bound of
  // 10 stops the test if the chain should loop.
  for (std::int32_t n = file->GetFirstFree(); n != 0; ++freeCount) {
    ASSERT_TRUE(file->GetBlock(nullptr, n, block));
    n = block->GetNextBlock();
    file->ReleaseBuffer(block);
    ASSERT_LT(freeCount, 10);
  }
  EXPECT_EQ(freeCount, 3);
}

TEST_F(BlobFileTest, BlockTransfersStayInsideTheBlock) {
  std::unique_ptr<TBlobFile> file = Create();
  TBlock* block = file->AllocBlobBlock(nullptr);
  // Both buffers are longer than a block's data area, so even a 495-byte transfer would stay
  // inside them.
  TBytes data(600, 0x11);
  EXPECT_EQ(file->WriteToBlock(*block, 10, 20, data.data()), 20);
  // Used becomes the end of the written range, 10 + 20 = 30, although bytes 0 to 9 were not
  // written by this call.
  EXPECT_EQ(block->GetUsed(), 30);
  EXPECT_TRUE(block->Dirty);
  TBytes out(600, 0);
  // A read is cut at the used count without an error: 30 bytes from offset 0, 5 from offset 25,
  // none from offset 40.
  EXPECT_EQ(file->ReadFromBlock(*block, 0, 494, out.data()), 30);  // cut to the used bytes
  EXPECT_EQ(file->ReadFromBlock(*block, 25, 10, out.data()), 5);
  EXPECT_EQ(file->ReadFromBlock(*block, 40, 10, out.data()), 0);
  // Refusal depends on the block's 494 data bytes, not on the used count. 480 + 20 = 500 and 494 +
  // 1 = 495 go past the end, and a negative offset or count is refused as well.
  struct Case {
    std::int32_t offset, count;
  } refused[] = {{0, 495}, {480, 20}, {-1, 5}, {0, -1}, {494, 1}};
  for (const Case& c : refused) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(qv7test::EngineErrorOf([&] { file->ReadFromBlock(*block, c.offset, c.count, out.data()); }),
              KESTRO_INVALIDBLOBLEN);
    EXPECT_EQ(qv7test::EngineErrorOf([&] { file->WriteToBlock(*block, c.offset, c.count, data.data()); }),
              KESTRO_INVALIDBLOBLEN);
  }
  EXPECT_EQ(scope->ErrorContext().TableName, "Customer");
  file->ReleaseBuffer(block);
}

// --- Damage ------------------------------------------------------------------------

TEST_F(BlobFileTest, DamagedChainsGiveErrorsNotCrashes) {
  {
    std::unique_ptr<TBlobFile> file = Create();
    // 2000 bytes are four blocks of 494 plus 24 bytes, so this value takes blocks 1 to 5 and the
    // compressed one starts at 6.
    ASSERT_EQ(Store(*file, BlobPattern(2000, 5), 50), 1);  // blocks 1 to 5
    ASSERT_EQ(Store(*file, BlobFileProse(5000), 51, true), 6);
  }
  const TBytes good = qv7test::ReadFileBytes(path);
  // Each case patches a copy of the sound file. A loop or a link outside the file gives
  // KESTRO_MEMOCORRUPT, while a chain that ends or runs short before the total length is reached
  // gives KESTRO_ENDOFBLOB.
  struct Case {
    const char* name;
    std::function<void(TBytes&)> patch;
    std::uint16_t code;  // 0: read, or reported as changed
    bool changed;
    bool compressed;
  } cases[] =
      {
          {"total length far past the file", [](TBytes& b) { BlobPutLE32(b, BlobBlock(1) + 14, 0x7FFFFFF0); },
           KESTRO_MEMOCORRUPT, false, false},
          {"total length one block past the file", [](TBytes& b) { BlobPutLE32(b, BlobBlock(1) + 14, 6 * 494 + 1); },
           KESTRO_MEMOCORRUPT, false, false},
          {"negative total length", [](TBytes& b) { BlobPutLE32(b, BlobBlock(1) + 14, -5); }, KESTRO_MEMOCORRUPT, false, false},
          {"next block past the file", [](TBytes& b) { BlobPutLE32(b, BlobBlock(2) + 4, 99); }, KESTRO_MEMOCORRUPT, false,
           false},
          {"negative next block", [](TBytes& b) { BlobPutLE32(b, BlobBlock(2) + 4, -2); }, KESTRO_MEMOCORRUPT, false, false},
          {"a chain looping back", [](TBytes& b) { BlobPutLE32(b, BlobBlock(3) + 4, 2); }, KESTRO_MEMOCORRUPT, false, false},
          {"a block pointing at itself", [](TBytes& b) { BlobPutLE32(b, BlobBlock(3) + 4, 3); }, KESTRO_MEMOCORRUPT, false,
           false},
          {"a chain cut short", [](TBytes& b) { BlobPutLE32(b, BlobBlock(3) + 4, 0); }, KESTRO_ENDOFBLOB, false, false},
          {"a block used short",
           [](TBytes& b) {
    // Block 2 now offers 3 bytes instead of 494, so the chain runs out before the 2000 bytes of
    // the total length.
    b[BlobBlock(2) + 8] = 3;
    b[BlobBlock(2) + 9] = 0;
           },
           KESTRO_ENDOFBLOB, false, false},
          {"a block used past its size",
           [](TBytes& b) {
    // A used count of 65535 does not fail the read: the value still comes back with its 2000
    // bytes.
    b[BlobBlock(2) + 8] = 0xFF;
    b[BlobBlock(2) + 9] = 0xFF;
           },
           0, false, false},
    {"another value's first block", [](TBytes& b) { BlobPutLE32(b, BlobBlock(1) + 10, 60); }, 0, true, false},
    {"another value's later block", [](TBytes& b) { BlobPutLE32(b, BlobBlock(4) + 10, 60); }, 0, true, false},
    {"compressed bytes damaged",
     [](TBytes& b) {
    // Offset 30 lies past the 18 header bytes, so the chain stays sound and only the decompression
    // can fail. The XOR with a nonzero value alters each of the 40 bytes.
    for (int i = 0; i < 40; ++i)
      b[BlobBlock(6) + 30 + i] ^= 0x5A;
     },
     KESTRO_UNCOMPRESS, false, true},
      };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBytes bytes = good;
    c.patch(bytes);
    qv7test::WriteFileBytes(path, bytes);
    // The new object holds no blocks from the previous case, so the patched bytes are really read.
    std::unique_ptr<TBlobFile> file = Reopen();
    TBytes value;
    bool changed = false;
    EXPECT_EQ(Load(*file, c.compressed ? 6 : 1, c.compressed ? 51 : 50, value, changed, c.compressed), c.code);
    EXPECT_EQ(changed, c.changed);
    if (c.code == 0 && !c.changed) {
      EXPECT_EQ(value.size(), 2000u);
    }
  }
  // A first block outside the file.
  qv7test::WriteFileBytes(path, good);
  std::unique_ptr<TBlobFile> file = Reopen();
  TBytes value;
  bool changed;
  // Block 40 lies past the end and -3 is negative; both are refused before any chain is followed.
  EXPECT_EQ(Load(*file, 40, 50, value, changed), KESTRO_MEMOCORRUPT);
  EXPECT_EQ(Load(*file, -3, 50, value, changed), KESTRO_MEMOCORRUPT);
}

TEST_F(BlobFileTest, WritingIntoABrokenChainIsRefused) {
  {
    std::unique_ptr<TBlobFile> file = Create();
    ASSERT_EQ(Store(*file, BlobPattern(2000, 5), 50), 1);
  }
  TBytes bytes = qv7test::ReadFileBytes(path);
  BlobPutLE32(bytes, BlobBlock(3) + 4, 2);  // the old chain loops
  qv7test::WriteFileBytes(path, bytes);
  std::unique_ptr<TBlobFile> file = Reopen();
  TBlobBuffer blob(nullptr);
  blob.FieldDefinition = &plain;
  blob.FirstBlock = 1;
  blob.BlobIdentifier = 51;
  // 3000 bytes need seven blocks, more than the old five, so the write has to follow the old chain
  // through its loop (1, 2, 3, 2) before it could append.
  blob.Contents() = BlobPattern(3000, 6);
  EXPECT_EQ(qv7test::EngineErrorOf([&] { file->WriteBlobData(nullptr, blob); }), KESTRO_MEMOCORRUPT);
  EXPECT_EQ(file->GetBufferCount(), 5) << "no block was appended for a loop";
}

TEST_F(BlobFileTest, AChangeByAnotherProcessIsReportedNotRead) {
  {
    std::unique_ptr<TBlobFile> file = Create();
    Store(*file, BlobPattern(3000, 8), 70);
  }
  std::unique_ptr<TBlobFile> file = Reopen();
  // Makes the table context report one change. The first load uses it up, and the second then
  // reads the value normally.
  table.ChangesToReport = 1;
  TBytes value;
  bool changed = false;
  EXPECT_EQ(Load(*file, 1, 70, value, changed), 0);
  EXPECT_TRUE(changed);
  EXPECT_EQ(Load(*file, 1, 70), BlobPattern(3000, 8));
}

// --- Header checks ------------------------------------------------------------------

TEST_F(BlobFileTest, OpenRefusesOtherVersionsAndSignatures) {
  // The returned file is a temporary, destroyed at the end of this statement, so it is closed
  // before its bytes are read.
  Create();
  const TBytes good = qv7test::ReadFileBytes(path);
  // The file's version is 6. Version 4 has its own code, whereas 9 is answered like a foreign
  // signature. Cutting the file to 300 bytes makes the header read itself fail.
  struct Case {
    const char* name;
    std::function<void(TBytes&)> patch;
    std::uint16_t code;
  } cases[] = {
      {"older version", [](TBytes& b) { b[8] = 4; }, KESTRO_OLDVERSION},
      {"newer version", [](TBytes& b) { b[8] = 9; }, KESTRO_BADSIGNATURE},
      {"foreign signature", [](TBytes& b) { b[20] ^= 0x80; }, KESTRO_BADSIGNATURE},
      {"short header", [](TBytes& b) { b.resize(300); }, KESTRO_READERR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBytes bytes = good;
    c.patch(bytes);
    qv7test::WriteFileBytes(path, bytes);
    std::unique_ptr<TBlobFile> file = NewFile();
    EXPECT_EQ(qv7test::EngineErrorOf([&] { file->Open(); }), c.code);
    EXPECT_FALSE(file->IsOpen());
  }
  qv7test::WriteFileBytes(path, good);
  std::unique_ptr<TBlobFile> file = NewFile();
  // The bytes on disk are sound again; what Open refuses here is the block size set on the object
  // beforehand.
  file->SetBlockSize(100);
  EXPECT_EQ(qv7test::EngineErrorOf([&] { file->Open(); }), KESTRO_HEADERCORRUPT);
}

TEST_F(BlobFileTest, VerifyHeaderLogsAndMendsEachFault) {
  {
    std::unique_ptr<TBlobFile> file = Create();
    Store(*file, BlobPattern(988, 9), 1);  // two whole blocks
  }
  const TBytes good = qv7test::ReadFileBytes(path);
  ASSERT_EQ(good.size(), 512u + 2 * 512);
  // The expected messages stand in the order VerifyHeader logs them, since the logs are compared
  // as whole lists. The sound file has next number 3 and no free block, so a free pointer of 3
  // already lies one past the last block.
  struct Case {
    const char* name;
    std::function<void(TBytes&)> patch;
    std::vector<std::string> messages;
  } cases[] =
      {
          {"sound", [](TBytes&) {}, {}},
          {"half a block at the end",
           [](TBytes& b) { b.resize(b.size() + 256, 0x33); },
           {"BLOB blocks not aligned on even block size boundaries"}},
          {"block count", [](TBytes& b) { BlobPutLE32(b, 29, 7); }, {"Physical BLOB block count not correct"}},
          {"free block", [](TBytes& b) { BlobPutLE32(b, 25, 3); }, {"Invalid free BLOB block pointer in header"}},
          {"everything",
           [](TBytes& b) {
    BlobPutLE32(b, 29, 1);
    BlobPutLE32(b, 25, -4);
    b.resize(b.size() + 100);
           },
           {"BLOB blocks not aligned on even block size boundaries", "Physical BLOB block count not correct",
            "Invalid free BLOB block pointer in header"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBytes bytes = good;
    c.patch(bytes);
    qv7test::WriteFileBytes(path, bytes);
    std::unique_ptr<TBlobFile> file = Reopen();
    std::vector<std::string> log;
    const TVerifyLog logger = [&](const std::string& m) { log.push_back(m); };
    // With true the header is only examined. The result is true only when no fault was found.
    EXPECT_EQ(file->VerifyHeader(logger, true), c.messages.empty());
    EXPECT_EQ(log, c.messages);
    EXPECT_EQ(file->GetFileSize(), std::int64_t(bytes.size())) << "verifying changes nothing";
    // CheckHeader raises for a bad free pointer but not for a wrong block count or a ragged end,
    // so the expected code follows from the pointer alone.
    EXPECT_EQ(qv7test::EngineErrorOf([&] { file->CheckHeader(); }),
              file->IsValidPageNumber(file->GetFirstFree()) ? 0 : KESTRO_HEADERCORRUPT);

    log.clear();
    // The mending pass still returns false when it found something, even though the faults are now
    // fixed.
    EXPECT_EQ(file->VerifyHeader(logger, false), c.messages.empty());
    std::vector<std::string> repaired;
    for (const std::string& m : c.messages)
      repaired.push_back(m + ", error fixed");
    EXPECT_EQ(log, repaired);
    // Trailing bytes that do not fill a block are cut off: 1792 bytes in the half-block case go
    // back to 1536.
    EXPECT_EQ(file->GetFileSize(), 512 + 2 * 512);
    EXPECT_EQ(file->GetNextNumber(), 3);
    EXPECT_NO_THROW(file->CheckHeader());
    EXPECT_TRUE(file->IsHeaderMarkedChanged());
    // Saves the mended header first, because Reopen opens its new object before the assignment
    // destroys the old one.
    file->WriteHeader(false);
    file = Reopen();
    EXPECT_EQ(Load(*file, 1, 1), BlobPattern(988, 9));
  }
}

TEST_F(BlobFileTest, ResetHeaderDropsEveryBlock) {
  std::unique_ptr<TBlobFile> file = Create();
  Store(*file, BlobPattern(3000, 2), 1);
  file->ResetHeader();
  EXPECT_EQ(file->GetFileSize(), 512);
  EXPECT_EQ(file->GetBufferCount(), 0);
  // With no free blocks, the next number is the answer, and numbering starts again at 1. The store
  // at the end confirms it by landing in block 1.
  EXPECT_EQ(file->GetFirstFreeOrNext(), 1);
  EXPECT_EQ(file->GetChangeCounter(), 0);
  EXPECT_EQ(file->BufferCount(), 0u);
  EXPECT_EQ(Store(*file, BlobPattern(10, 3), 2), 1);
}

// --- The open BLOB buffer -------------------------------------------------------------

TEST(BlobBuffer, SizeOpenCountAndOldContents) {
  auto blob = std::make_unique<TBlobBuffer>(nullptr);
  EXPECT_TRUE(TSafeObject::IsValid(blob.get()));
  EXPECT_FALSE(blob->Changed);
  blob->Contents() = {1, 2, 3};
  // Setting the size it already has leaves Changed alone, as does writing through Contents().
  // Growing to 5 sets the mark and fills the new bytes with zeros.
  blob->SetSize(3);
  EXPECT_FALSE(blob->Changed);
  blob->SetSize(5);
  EXPECT_TRUE(blob->Changed);
  EXPECT_EQ(blob->Contents(), (TBytes{1, 2, 3, 0, 0}));
  // The kept contents stand apart from the live ones, so shrinking to one byte afterwards does not
  // touch them.
  blob->KeepOldContents();
  blob->SetSize(1);
  EXPECT_EQ(blob->GetOldContents(), (TBytes{1, 2, 3, 0, 0}));
  EXPECT_EQ(blob->GetSize(), 1u);
  blob->AddOpen();
  blob->AddOpen();
  blob->ReleaseOpen();
  EXPECT_EQ(blob->OpenCount, 1);
  blob->ReleaseOpen();
  // One release more than there were opens; the count stops at 0 instead of going negative.
  blob->ReleaseOpen();
  EXPECT_EQ(blob->OpenCount, 0);
  // Without a compression level both directions leave the contents alone.
  qv7test::TEngineScope scope;
  blob->Compress(scope.Engine());
  EXPECT_EQ(blob->Contents(), TBytes{1});
}

// Mutated blocks under stored values: reading either gives a value (then,
// for a sound chain, the stored one) or raises a BLOB error; writing over a
// damaged chain either succeeds and reads back, or raises.
TEST_F(BlobFileTest, FuzzedBlocksFailCleanly) {
  struct Stored {
    std::int32_t first, identifier;
    TBytes value;
    bool compressed;
  };
  std::vector<Stored> stored;
  {
    std::unique_ptr<TBlobFile> file = Create();
    const std::size_t sizes[] = {10, 494, 495, 1500, 4000, 777};
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
      const bool compressed = i % 2 == 1;
      // Values at odd positions are prose, four times the listed size and stored compressed, so
      // damage hits both kinds of chain.
      TBytes value = compressed ? BlobFileProse(sizes[i] * 4) : BlobPattern(sizes[i], std::uint32_t(i));
      const std::int32_t id = 100 + std::int32_t(i);
      stored.push_back({Store(*file, value, id, compressed), id, value, compressed});
    }
  }
  const TBytes good = qv7test::ReadFileBytes(path);
  const std::int32_t blocks = std::int32_t((good.size() - 512) / 512);
  // A fixed seed makes a failing iteration repeat exactly.
  std::mt19937 random(4242);
  int errors = 0, reads = 0;
  std::unique_ptr<TBlobFile> file = Reopen();
  for (int iteration = 0; iteration < 1500; ++iteration) {
    std::vector<std::size_t> touched;
    const int flips = 1 + static_cast<int>(random() % 5);
    for (int f = 0; f < flips; ++f) {
      // Block numbers start at 1, so the file header is never patched and the one open file object
      // can serve all iterations.
      const std::size_t block = BlobBlock(1 + static_cast<int>(random() % blocks));
      // Mostly the 18 header bytes, sometimes the data.
      const std::size_t at = block + (random() % 4 ? random() % 18 : 18 + random() % 494);
      const std::uint32_t kind = random() % 4;
      // A quarter of the bytes become 0 and a quarter a small number from 0 to blocks + 1, which
      // often forms a plausible link or one just past the end. The rest are arbitrary.
      const std::uint8_t byte = static_cast<std::uint8_t>(kind == 0   ? 0
                                                          : kind == 1 ? random() % (blocks + 2)
                                                                      : random());
      qv7test::PatchFileBytes(path, at, &byte, 1);
      touched.push_back(at);
    }
    // The same file object stays open throughout, so its buffers must be dropped or the loads
    // would see blocks from before the patches.
    file->FreeAllBuffers();
    for (const Stored& s : stored) {
      TBytes value;
      bool changed = false;
      const std::uint16_t code = Load(*file, s.first, s.identifier, value, changed, s.compressed);
      // A reported change also arrives with code 0 and counts as a read. The value itself is not
      // compared, since a flipped data byte in an uncompressed value goes unnoticed.
      ASSERT_TRUE(code == 0 || code == KESTRO_MEMOCORRUPT || code == KESTRO_ENDOFBLOB || code == KESTRO_UNCOMPRESS)
          << code;
      if (code == 0)
        ++reads;
      else
        ++errors;
    }
    // Write a new value over one stored chain; when that works it reads back.
    const Stored& target = stored[random() % stored.size()];
    TBlobBuffer blob(nullptr);
    blob.FieldDefinition = target.compressed ? &packed : &plain;
    blob.FirstBlock = target.first;
    blob.BlobIdentifier = 900;
    blob.Contents() = BlobPattern(1 + random() % 3000, iteration);
    const TBytes written = blob.Contents();
    const std::uint16_t code = qv7test::EngineErrorOf([&] { file->WriteBlobData(nullptr, blob); });
    // A write is allowed fewer errors than a read: only a corrupt chain may stop it.
    ASSERT_TRUE(code == 0 || code == KESTRO_MEMOCORRUPT) << code;
    if (code == 0) {
      ASSERT_EQ(Load(*file, blob.FirstBlock, 900, target.compressed), written);
    }
    // Nothing written reaches the file, and the damage is undone: every
    // iteration starts from the stored bytes.
    ASSERT_EQ(file->WriteCount(), 0u);
    // Dropping the buffers discards the unsaved blocks, and rereading the header undoes the block
    // count and free chain that the write may have moved in memory.
    file->FreeAllBuffers();
    file->ReadHeader();
    for (std::size_t at : touched)
      qv7test::PatchFileBytes(path, at, &good[at], 1);
  }
  // Both outcomes must be frequent among the 9000 loads, so the test cannot pass with damage that
  // never bites or always does.
  EXPECT_GT(errors, 200);
  EXPECT_GT(reads, 200);
}

}  // namespace
}  // namespace kestro

// Base files on their own: in-memory blocks, positions and truncation,
// in-process range locks, and the physical file's shared OS handle, its
// read-only fallback and its OS failures.
#include "engine/core/files/BaseFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/core/engine/DataEngine.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/library/system/FaultFileLayer.h"
#include "engine/library/system/OSFiles.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/TempDir.h"

namespace kestro {
namespace {

std::vector<uint8_t> Pattern(size_t n, uint8_t seed = 1) {
  std::vector<uint8_t> v(n);
  // The last term adds 1 for each 64 KB. Without it each block would hold the same bytes, since
  // 65536 * 7 is a multiple of 256, and a mix-up of blocks would go unnoticed. With it byte 0 is 1
  // and byte 65536 is 2.
  for (size_t i = 0; i < n; ++i)
    v[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 16));
  return v;
}

class MemoryFileTest : public ::testing::Test {
protected:
  MemoryFileTest() : file(engine.Engine()) { file.SetFileName("Memory/t.dat"); }
  // Declared before the file, which is constructed with the engine and must be destroyed ahead of
  // it.
  qv7test::TEngineScope engine;
  TMemoryFile file;
};

TEST_F(MemoryFileTest, ReadsAcrossBlockBoundariesAndStopsAtTheEnd) {
  const int32_t h = file.NewFile();
  ASSERT_EQ(h, 1);
  const std::vector<uint8_t> data = Pattern(200000);
  ASSERT_EQ(file.WriteData(h, data.data(), static_cast<int32_t>(data.size())), 200000);
  EXPECT_EQ(file.GetSize(), 200000);
  // Room is taken in whole blocks of 65536 bytes, and 200000 bytes need four of them, 262144 in
  // all.
  EXPECT_EQ(file.Capacity(), 4 * 65536);

  std::vector<uint8_t> got(1000);
  // Starting 300 bytes before the boundary, the read takes 300 bytes from the first block and 700
  // from the second.
  EXPECT_EQ(file.Seek(h, OS_SEEK_BEGIN, 65536 - 300), 65536 - 300);
  ASSERT_EQ(file.ReadData(h, got.data(), 1000), 1000);
  EXPECT_EQ(0, std::memcmp(got.data(), data.data() + 65536 - 300, 1000));

  EXPECT_EQ(file.Seek(h, OS_SEEK_END, 0), 200000);
  // At the end of the file a read returns 0, which is not an error, and just before it the count
  // is cut to what is left.
  EXPECT_EQ(file.ReadData(h, got.data(), 1000), 0);
  file.Seek(h, OS_SEEK_BEGIN, 199990);
  EXPECT_EQ(file.ReadData(h, got.data(), 1000), 10);
  file.Seek(h, OS_SEEK_BEGIN, -5);
  // A negative position gives an empty read, whereas a write there fails with -1.
  EXPECT_EQ(file.ReadData(h, got.data(), 1000), 0);
  EXPECT_EQ(file.ReadData(99, got.data(), 10), 0);  // unknown handle
}

TEST_F(MemoryFileTest, WritingZeroBytesTruncatesAndAtZeroReleasesTheBlocks) {
  const int32_t h = file.NewFile();
  const std::vector<uint8_t> data = Pattern(150000);
  file.WriteData(h, data.data(), 150000);
  file.Seek(h, OS_SEEK_BEGIN, 70000);
  // A write of zero bytes makes the current position the new end of the file. The buffer is not
  // needed and may be null.
  EXPECT_EQ(file.WriteData(h, nullptr, 0), 0);
  EXPECT_EQ(file.GetSize(), 70000);
  EXPECT_EQ(file.Capacity(), 3 * 65536);  // kept until the size is 0
  file.Seek(h, OS_SEEK_BEGIN, 0);
  EXPECT_EQ(file.WriteData(h, nullptr, 0), 0);
  EXPECT_EQ(file.GetSize(), 0);
  EXPECT_EQ(file.Capacity(), 0);
}

TEST_F(MemoryFileTest, BytesBeyondTheOldEndReadAsZeros) {
  // Shrink, then grow again by a write past the end and by an extending
  // truncation: the bytes cut off before must not come back.
  const int32_t h = file.NewFile();
  // Filled with 0xFF so that any old byte that comes back stands out from the zeros expected.
  const std::vector<uint8_t> ones(100000, 0xFF);
  file.WriteData(h, ones.data(), 100000);
  file.Seek(h, OS_SEEK_BEGIN, 10);
  file.WriteData(h, nullptr, 0);
  file.Seek(h, OS_SEEK_BEGIN, 50000);
  const uint8_t x = 0x5A;
  // Grows the file from 10 to 50001 bytes. The gap from 10 to 49999 lies in a block that still
  // held 0xFF, so it has to be cleared.
  ASSERT_EQ(file.WriteData(h, &x, 1), 1);
  file.Seek(h, OS_SEEK_BEGIN, 90000);
  // A zero-byte write past the end lengthens the file, here from 50001 to 90000.
  ASSERT_EQ(file.WriteData(h, nullptr, 0), 0);
  EXPECT_EQ(file.GetSize(), 90000);

  std::vector<uint8_t> got(90000);
  file.Seek(h, OS_SEEK_BEGIN, 0);
  ASSERT_EQ(file.ReadData(h, got.data(), 90000), 90000);
  std::vector<uint8_t> expected(90000, 0);
  std::fill(expected.begin(), expected.begin() + 10, 0xFF);
  expected[50000] = 0x5A;
  EXPECT_EQ(got, expected);

  // Truncating beyond the allocated blocks grows them too.
  file.Seek(h, OS_SEEK_BEGIN, 300000);
  // 300000 bytes need five blocks, while the first write of 100000 had taken two.
  ASSERT_EQ(file.WriteData(h, nullptr, 0), 0);
  file.Seek(h, OS_SEEK_BEGIN, 299990);
  uint8_t tail[10];
  ASSERT_EQ(file.ReadData(h, tail, 10), 10);
  EXPECT_EQ(std::vector<uint8_t>(tail, tail + 10), std::vector<uint8_t>(10, 0));
}

TEST_F(MemoryFileTest, BadPositionsFailInsteadOfWritingOutsideTheBlocks) {
  const int32_t h = file.NewFile();
  const uint8_t b = 1;
  // The seek itself is not what is tested here. The write has to check the position before it
  // touches a block.
  file.Seek(h, OS_SEEK_BEGIN, -1);
  EXPECT_EQ(file.WriteData(h, &b, 1), -1);
  file.Seek(h, OS_SEEK_BEGIN, TMemoryFile::kMaxSize);
  EXPECT_EQ(file.WriteData(h, &b, 1), -1);
  file.Seek(h, OS_SEEK_BEGIN, std::numeric_limits<int64_t>::max());
  // Adding 10 to the largest 64-bit value would overflow. The seek returns -1 and leaves the
  // handle at an invalid position, so the write after it fails instead of landing somewhere else.
  EXPECT_EQ(file.Seek(h, OS_SEEK_CURRENT, 10), -1);  // overflow: invalid position
  EXPECT_EQ(file.WriteData(h, &b, 1), -1);
  EXPECT_EQ(file.GetSize(), 0);
  // An unknown handle gives 0, not the -1 of a bad position.
  EXPECT_EQ(file.WriteData(77, &b, 1), 0);  // unknown handle
}

TEST_F(MemoryFileTest, HandlesAreNumberedOnceAndKeepTheirOwnPositions) {
  const int32_t a = file.NewFile();
  const int32_t b = file.OpenFile();
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  const std::vector<uint8_t> data = Pattern(100);
  file.WriteData(a, data.data(), 100);
  // The 100 bytes written through the first handle did not move the second, which still reads from
  // the start.
  EXPECT_EQ(file.Seek(b, OS_SEEK_CURRENT, 0), 0);
  uint8_t first = 0;
  ASSERT_EQ(file.ReadData(b, &first, 1), 1);
  EXPECT_EQ(first, data[0]);
  file.CloseFile(a);
  file.CloseFile(12345);  // ignored
  EXPECT_EQ(file.OpenCount(), 1);
  EXPECT_EQ(file.FindHandle(a), -1);
  // Handle 1 is free again, but the numbers go on counting, so an old handle cannot come to mean a
  // newer one.
  EXPECT_EQ(file.OpenFile(), 3);  // never reused
}

TEST_F(MemoryFileTest, RangeLocksExcludeAnyOverlapAndUnlockByStart) {
  EXPECT_TRUE(file.LockRange(100, 100));  // [100, 199]
  EXPECT_FALSE(file.LockRange(150, 11));  // [150, 160]
  EXPECT_FALSE(file.LockRange(100, 1));   // same start
  EXPECT_FALSE(file.LockRange(50, 51));   // [50, 100]
  EXPECT_FALSE(file.LockRange(199, 5));   // [199, 203]
  EXPECT_TRUE(file.LockRange(200, 100));  // [200, 299]
  EXPECT_TRUE(file.LockRange(0, 100));    // [0, 99]
  // Overlaps the three ranges held so far, which touch each other without sharing a byte.
  EXPECT_FALSE(file.LockRange(0, 1000));
  EXPECT_FALSE(file.UnlockRange(150, 1));  // no range starts there
  EXPECT_TRUE(file.UnlockRange(100, 7));   // the length is not compared
  EXPECT_TRUE(file.LockRange(150, 11));
  // Left are [200, 299], [0, 99] and the new [150, 160], which fits only because [100, 199] was
  // released.
  EXPECT_EQ(file.RangeCount(), 3u);
  // Ranges at the top of the 64-bit lock layout.
  const int64_t top = std::numeric_limits<int64_t>::max();
  // Covers the offsets up to top - 1, so the next line asks for its last byte and is refused.
  EXPECT_TRUE(file.LockRange(top - 65535, 65535));
  EXPECT_FALSE(file.LockRange(top - 1, 1));
  EXPECT_FALSE(file.LockRange(top, 2));  // runs past the largest offset
  // An empty range is refused, although nothing is locked there.
  EXPECT_FALSE(file.LockRange(5000, 0));
}

class PhysicalFileTest : public ::testing::Test {
protected:
  PhysicalFileTest() : file(engine.Engine()) { file.SetFileName(dir.File("t.dat")); }
  qv7test::TEngineScope engine;
  qv7test::TTempDir dir;
  TPhysicalFile file;
};

TEST_F(PhysicalFileTest, HandlesShareOneOSHandleAndPosition) {
  const int32_t a = file.NewFile();
  ASSERT_GT(a, 0);
  const TOSHandle os = file.OSHandle();
  EXPECT_GT(os, 0);
  const int32_t b = file.OpenFile();
  EXPECT_EQ(b, 2);
  EXPECT_EQ(file.OSHandle(), os);
  const std::vector<uint8_t> data = Pattern(64);
  ASSERT_EQ(file.WriteData(a, data.data(), 64), 64);
  // Unlike a memory file, the handles here have one position in common, so code that holds several
  // must seek before each access or read at an offset.
  EXPECT_EQ(file.Seek(b, OS_SEEK_CURRENT, 0), 64);  // the write moved both
  EXPECT_EQ(file.GetSize(), 64);
  file.Seek(a, OS_SEEK_BEGIN, 10);
  ASSERT_EQ(file.WriteData(a, nullptr, 0), 0);  // truncation at the position
  EXPECT_EQ(file.GetSize(), 10);
  EXPECT_TRUE(file.FlushFile());
  file.CloseFile(a);
  // Closing one handle leaves the OS handle open for the others. It goes with the last one, and 0
  // then means there is none.
  EXPECT_EQ(file.OSHandle(), os);
  file.CloseFile(b);
  EXPECT_EQ(file.OSHandle(), 0);
}

TEST_F(PhysicalFileTest, ReopeningUsesTheFlagsThenSet) {
  file.NewFile();
  const std::vector<uint8_t> data = Pattern(32);
  file.WriteData(1, data.data(), 32);
  file.CloseFile(1);

  // The flag takes effect when the OS handle is opened, which happens here because the last handle
  // was closed before.
  file.ReadOnly = true;
  const int32_t h = file.OpenFile();
  ASSERT_GT(h, 0);
  // Read-only was asked for, not forced by the disk, so this flag stays false.
  EXPECT_FALSE(file.ForcedReadOnly);
  const uint8_t b = 0;
  EXPECT_EQ(file.WriteData(h, &b, 1), -1);
  uint8_t got[32];
  EXPECT_EQ(file.ReadData(h, got, 32), 32);
  file.CloseFile(h);

  file.ReadOnly = false;
  const int32_t w = file.OpenFile();
  EXPECT_EQ(file.WriteData(w, &b, 1), 1);
  file.CloseFile(w);
}

TEST_F(PhysicalFileTest, AFileReadOnlyOnDiskOpensReadOnly) {
  file.NewFile();
  file.CloseFile(1);
  // Changes only the mode on disk. The test never sets ReadOnly itself, so the true values below
  // come from OpenFile falling back.
  ASSERT_EQ(chmod(file.FileName().c_str(), 0444), 0);
  ASSERT_EQ(GetFileReadOnlyState(file.FileName()), 1);
  const int32_t h = file.OpenFile();
  ASSERT_GT(h, 0);
  EXPECT_TRUE(file.ReadOnly);
  EXPECT_TRUE(file.ForcedReadOnly);
  file.CloseFile(h);
}

TEST_F(PhysicalFileTest, OpeningAMissingFileGivesNotFound) {
  EXPECT_EQ(file.OpenFile(), -KESTRO_OSENOENT);
  // The return value is the engine's own negated code, while the error number of the OS is kept in
  // the engine for the message.
  EXPECT_EQ(engine->PendingOSError(), static_cast<uint32_t>(ENOENT));
  EXPECT_EQ(file.OpenCount(), 0);
}

TEST_F(PhysicalFileTest, RangeLocksGoThroughTheOS) {
  const int32_t h = file.NewFile();
  ASSERT_GT(h, 0);
  const int64_t top = 0xFFFFFFFF;
  EXPECT_TRUE(file.LockRange(top - 65535, 65535));
  // The locked range runs from top - 65535 to top - 1, so top - 100 lies inside it.
  EXPECT_FALSE(file.LockRange(top - 100, 1));  // overlap through the same handle
  EXPECT_TRUE(file.UnlockRange(top - 65535, 65535));
  EXPECT_TRUE(file.LockRange(top - 100, 1));
  file.CloseFile(h);
  EXPECT_FALSE(file.LockRange(0, 1));  // no OS handle
}

TEST_F(PhysicalFileTest, RenameAndRemove) {
  file.NewFile();
  file.CloseFile(1);
  const std::string renamed = dir.File("u.dat");
  EXPECT_EQ(file.RenameFile(renamed), 0);
  // The object takes over the new name, so RemoveFile below deletes the renamed file.
  EXPECT_EQ(file.FileName(), renamed);
  EXPECT_TRUE(FileExistsOnDisk(renamed));
  EXPECT_EQ(file.RemoveFile(), 0);
  EXPECT_FALSE(FileExistsOnDisk(renamed));
  EXPECT_EQ(file.RemoveFile(), -KESTRO_OSENOENT);
}

TEST_F(PhysicalFileTest, OSFailuresBecomeNegativeCodesWithThePendingError) {
  TFaultFileLayer faults;
  TScopedOSFileLayer scope(faults);
  faults.FailCall(OS_CALL_CREATE, 1, ENOSPC);
  // ENOSPC comes back as the general OS error, unlike ENOENT, which has a code of its own. The
  // pending error is then what tells the cause.
  EXPECT_EQ(file.NewFile(), -KESTRO_OSUNKNOWN);
  EXPECT_EQ(engine->PendingOSError(), static_cast<uint32_t>(ENOSPC));
  EXPECT_EQ(file.OpenCount(), 0);

  // The fault was set for one call, so the second attempt succeeds, with no handle left over from
  // the first.
  const int32_t h = file.NewFile();
  ASSERT_GT(h, 0);
  faults.FailCall(OS_CALL_WRITE, 1, EIO);
  const uint8_t b = 1;
  // A failed write returns plain -1 and not a negated engine code, so callers must not look it up
  // as one.
  EXPECT_EQ(file.WriteData(h, &b, 1), -1);
  faults.SetFreeSpace(0);
  const std::vector<uint8_t> data = Pattern(100);
  EXPECT_EQ(file.WriteData(h, data.data(), 100), -1);
  // A read at an offset fails as a whole when either its seek or its read does.
  faults.SetFreeSpace(-1);
  ASSERT_EQ(file.WriteData(h, data.data(), 100), 100);
  uint8_t got[10] = {};
  // Covers both steps of a read at an offset. If a failed seek were ignored, the bytes would come
  // from the wrong place.
  for (const uint32_t call : {OS_CALL_SEEK, OS_CALL_READ}) {
    faults.FailCall(call, 1, EIO);
    EXPECT_EQ(file.ReadDataAt(h, got, 10, 50), -1) << call;
  }
  EXPECT_EQ(file.ReadDataAt(h, got, 10, 50), 10);
  EXPECT_EQ(0, std::memcmp(got, data.data() + 50, 10));
  file.CloseFile(h);
}

// Random seeks, writes, truncations and reads (by position or at an offset)
// on both kinds of file, checked against a plain byte string: the two kinds
// must agree with each other and with the model, gaps included, and a read
// leaves the position just past what it read.
TEST(BaseFileModelTest, BothKindsBehaveLikeAByteString) {
  qv7test::TEngineScope engine;
  qv7test::TTempDir dir;
  TMemoryFile memory(engine.Engine());
  TPhysicalFile physical(engine.Engine());
  memory.SetFileName("Memory/model.dat");
  physical.SetFileName(dir.File("model.dat"));
  const int32_t hm = memory.NewFile();
  const int32_t hp = physical.NewFile();
  ASSERT_GT(hm, 0);
  ASSERT_GT(hp, 0);

  std::mt19937 random(20240611);
  std::string model;
  std::vector<uint8_t> buffer;
  std::vector<uint8_t> fromMemory;
  std::vector<uint8_t> fromDisk;
  for (int step = 0; step < 1500; ++step) {
    // Positions reach up to 70000 past the end, more than one 64 KB block, so a write there can
    // leave a gap that spans a block boundary.
    const int64_t pos = std::uniform_int_distribution<int64_t>(0, static_cast<int64_t>(model.size()) + 70000)(random);
    const int op = std::uniform_int_distribution<int>(0, 9)(random);
    // Operation 0 has length 0 and so truncates. 1 and 2 write up to 140000 bytes, enough to cross
    // two blocks, and the others use up to 3000.
    const int32_t length = op == 0 ? 0 : std::uniform_int_distribution<int32_t>(1, op < 3 ? 140000 : 3000)(random);
    ASSERT_EQ(memory.Seek(hm, OS_SEEK_BEGIN, pos), pos);
    ASSERT_EQ(physical.Seek(hp, OS_SEEK_BEGIN, pos), pos);
    if (op < 6) {
      buffer.resize(static_cast<size_t>(length));
      for (uint8_t& b : buffer)
        b = static_cast<uint8_t>(random());
      ASSERT_EQ(memory.WriteData(hm, buffer.data(), length), length);
      ASSERT_EQ(physical.WriteData(hp, buffer.data(), length), length);
      if (length == 0) {
        // Truncation sets the size to the position in either direction, so the model grows with
        // zeros when the position is past its end.
        model.resize(static_cast<size_t>(pos), '\0');
      } else {
        if (model.size() < static_cast<size_t>(pos) + buffer.size())
          model.resize(static_cast<size_t>(pos) + buffer.size(), '\0');
        std::memcpy(model.data() + pos, buffer.data(), buffer.size());
      }
    } else {
      // The count a read must return: what lies between the position and the end, at most the
      // length asked for, and 0 from the end onwards.
      const int64_t expected =
          std::max<int64_t>(0, std::min<int64_t>(length, static_cast<int64_t>(model.size()) - pos));
      // Both buffers start with the same filler. Comparing them in full later shows whether one
      // kind of file also changed bytes beyond the count it returned.
      fromMemory.assign(static_cast<size_t>(length), 0xEE);
      fromDisk.assign(static_cast<size_t>(length), 0xEE);
      if (op < 8) {
        ASSERT_EQ(memory.ReadData(hm, fromMemory.data(), length), expected);
        ASSERT_EQ(physical.ReadData(hp, fromDisk.data(), length), expected);
      } else {
        // From somewhere else first: only the offset may count.
        memory.Seek(hm, OS_SEEK_BEGIN, pos / 2 + 1);
        physical.Seek(hp, OS_SEEK_BEGIN, pos / 2 + 1);
        ASSERT_EQ(memory.ReadDataAt(hm, fromMemory.data(), length, pos), expected);
        ASSERT_EQ(physical.ReadDataAt(hp, fromDisk.data(), length, pos), expected);
      }
      ASSERT_EQ(memory.Seek(hm, OS_SEEK_CURRENT, 0), pos + expected) << "step " << step;
      ASSERT_EQ(physical.Seek(hp, OS_SEEK_CURRENT, 0), pos + expected) << "step " << step;
      // The offset is held to the size of the model so that the pointer stays within the string.
      // For a position past the end the count is 0 and nothing is compared.
      ASSERT_EQ(0, std::memcmp(fromMemory.data(), model.data() + std::min<size_t>(pos, model.size()),
                               static_cast<size_t>(expected)))
          << "step " << step;
      ASSERT_EQ(fromMemory, fromDisk) << "step " << step;
    }
    ASSERT_EQ(memory.GetSize(), static_cast<int64_t>(model.size()));
    ASSERT_EQ(physical.GetSize(), static_cast<int64_t>(model.size()));
  }
  physical.CloseFile(hp);
}

}  // namespace
}  // namespace kestro

// Byte streams over memory and over OS files: reads, writes past the end,
// seeks, sizes, and failures reported as -1 / false, never thrown.
#include "engine/library/system/ByteStream.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "engine/library/system/FaultFileLayer.h"
#include "engine/library/system/OSErrors.h"
#include "tests/support/TempDir.h"

namespace kestro {
namespace {

// Drives a memory stream and an OS file stream through writes, seeks and reads, checking counts,
// positions and failure results. The steps of a test share one stream and its position, so each
// expected number depends on the steps before it.
TEST(ByteStream, MemoryGrowsZeroFilledAndSeeksWithinLimits) {
  TMemoryByteStream s;
  EXPECT_EQ(s.Write("abc", 3), 3);
  EXPECT_EQ(s.Seek(OS_SEEK_END, 2), 5);
  // Writing at offset 5 of a 3-byte stream fills offsets 3 and 4 with zeros.
  EXPECT_EQ(s.Write("z", 1), 1);
  EXPECT_EQ(s.Bytes(), (std::vector<std::uint8_t>{'a', 'b', 'c', 0, 0, 'z'}));
  // From position 6 this would land at -4, so the seek is refused.
  EXPECT_EQ(s.Seek(OS_SEEK_CURRENT, -10), -1);
  EXPECT_EQ(s.Seek(OS_SEEK_BEGIN, 1), 1);
  char buffer[8] = {};
  // Five bytes remain between offset 1 and the size of 6.
  EXPECT_EQ(s.Read(buffer, 8), 5) << "a short read at the end";
  EXPECT_EQ(std::string(buffer, 2), "bc");
  EXPECT_EQ(s.Read(buffer, 1), 0);
  EXPECT_FALSE(s.ReadAll(buffer, 1));
  EXPECT_EQ(s.Size(), 6);
}

TEST(ByteStream, OSFileReadsWhatWasWrittenAndReportsFailures) {
  qv7test::TTempDir dir;
  const std::string name = dir.File("bytes.bin");
  {
    TOSFileByteStream s;
    ASSERT_TRUE(s.Create(name));
    EXPECT_TRUE(s.WriteAll("hello world", 11));
    EXPECT_EQ(s.Size(), 11);
    EXPECT_EQ(s.Position(), 11) << "Size keeps the position";
  }
  TOSFileByteStream s;
  ASSERT_TRUE(s.Open(name, true));
  EXPECT_EQ(s.Seek(OS_SEEK_BEGIN, 6), 6);
  char buffer[16] = {};
  EXPECT_EQ(s.Read(buffer, 16), 5);
  EXPECT_EQ(std::string(buffer, 5), "world");
  EXPECT_EQ(s.Write("x", 1), -1) << "opened for reading";

  // Declared outside the block so that it outlives the scope that installs it.
  TFaultFileLayer faults;
  {
    TScopedOSFileLayer installed(faults);
    TOSFileByteStream failing;
    ASSERT_TRUE(failing.Open(name, true));
    // Set after Open, so the first read of this stream is the call that fails.
    faults.FailCall(OS_CALL_READ, 1, EIO);
    EXPECT_EQ(failing.Read(buffer, 4), -1);
    EXPECT_EQ(GetLastOSError(), EIO);
  }
  TOSFileByteStream missing;
  EXPECT_FALSE(missing.Open(dir.File("none.bin"), true));
  // A stream whose Open failed still answers a read with -1.
  EXPECT_EQ(missing.Read(buffer, 1), -1);
}

}  // namespace
}  // namespace kestro

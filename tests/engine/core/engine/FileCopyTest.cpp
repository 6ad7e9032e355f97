// Copy files and backup segments: the exact segment bytes, byte-identical
// restores, progress, and the refusal of truncated, damaged or short copies.
#include "engine/core/engine/FileCopy.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "engine/components/EngineError.h"
#include "engine/core/engine/DataEngine.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/files/BaseFile.h"
#include "engine/library/crypto/MD5.h"
#include "engine/library/system/FaultFileLayer.h"
#include "tests/support/TempDir.h"

namespace kestro {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A file's worth of bytes that compresses, but not to nothing.
Bytes SampleData(std::size_t size, unsigned seed = 1) {
  // The fixed seed makes the same size and seed give the same bytes on each run, so a failure can
  // be repeated.
  std::mt19937 rng(seed);
  Bytes data(size);
  // In each run of 97 bytes the first 60 cycle through 13 letters and the other 37 are random.
  // Byte 14, for example, is 'b' (14 % 13 = 1), while byte 60 is noise.
  for (std::size_t i = 0; i < size; ++i)
    data[i] = static_cast<std::uint8_t>(i % 97 < 60 ? 'a' + i % 13 : rng());
  return data;
}

// An in-memory copy stream; it can refuse writes past a byte budget (a full
// disk) and reads past a point (a failing device).
class TMemStream final : public TCopyStream {
public:
  explicit TMemStream(Bytes data = {}) : data_(std::move(data)) {}
  std::int64_t Read(void* buffer, std::int32_t count) override {
    // The limit is compared with the position where a read starts. A read that starts before it is
    // served in full, even across the limit, and the next one fails.
    if (pos_ >= failReadsAt_)
      return -1;
    // Past the end Size() - pos_ is negative, and the outer max turns that into 0, the sign for
    // end of data.
    const auto n = std::max<std::int64_t>(0, std::min<std::int64_t>(count, Size() - pos_));
    if (n > 0)
      std::memcpy(buffer, data_.data() + pos_, static_cast<std::size_t>(n));
    pos_ += n;
    return n;
  }
  std::int64_t Write(const void* buffer, std::int32_t count) override {
    // The last write within the budget is a short one. With 5 bytes left, a write of 16 stores 5
    // and returns 5, and the next call returns -1, so callers must compare the count and not just
    // look for a negative result.
    std::int64_t n = std::min<std::int64_t>(count, writeBudget_);
    if (n <= 0)
      return -1;
    writeBudget_ -= n;
    // A write inside the data overwrites it and keeps the size. One that starts past the end
    // leaves a gap, which resize fills with zeros.
    if (pos_ + n > Size())
      data_.resize(static_cast<std::size_t>(pos_ + n));
    std::memcpy(data_.data() + pos_, buffer, static_cast<std::size_t>(n));
    pos_ += n;
    return n;
  }
  std::int64_t Seek(int origin, std::int64_t offset) override {
    pos_ = (origin == 0 ? 0 : origin == 1 ? pos_ : Size()) + offset;
    return pos_;
  }
  bool Truncate() override {
    // The position is the new size, so a position past the end lengthens the data with zeros
    // instead of cutting it.
    data_.resize(static_cast<std::size_t>(pos_));
    return true;
  }
  std::int64_t Size() const { return static_cast<std::int64_t>(data_.size()); }
  std::int64_t Position() const { return pos_; }

  Bytes data_;
  std::int64_t pos_ = 0;
  // Counts down over the writes made so far, wherever they land, while failReadsAt_ is a fixed
  // position. The default of both means no limit.
  std::int64_t writeBudget_ = INT64_MAX;
  std::int64_t failReadsAt_ = INT64_MAX;
};

struct TProgressLog {
  std::vector<int> percents;
  std::string fileName;
  // Static, so that it fits a plain function pointer. The data pointer handed over with it must
  // point to a TProgressLog that outlives the copy.
  static void Callback(void* data, const std::string& fileName, int percent) {
    auto* log = static_cast<TProgressLog*>(data);
    log->percents.push_back(percent);
    log->fileName = fileName;
  }
};

class FileCopy : public ::testing::Test {
protected:
  // Writes a segment of Data at Level into a fresh stream.
  TMemStream Segment(const Bytes& data, std::uint8_t level) {
    TMemStream source(data), target;
    TCopyProgressReporter progress(nullptr, nullptr, "", 0);
    // EXPECT, because ASSERT returns without a value and so cannot be used in a function that
    // returns a stream.
    EXPECT_EQ(WriteCopySegment(engine, source, target, level, progress), 0);
    // Writing leaves the position at the end, so the stream is rewound for callers that read the
    // segment back.
    target.Seek(0, 0);
    return target;
  }

  // Restores a segment; the result code, the restored bytes in Out.
  int Restore(const Bytes& segment, std::int64_t size, Bytes& out) {
    TMemStream source(segment), target;
    TCopyProgressReporter progress(nullptr, nullptr, "", 0);
    // A size of -1 stands for a copy whose original length is not known, and any other value is
    // the length before compression. If this call throws, out keeps its old contents, while a
    // returned error still hands over what was restored so far.
    const int rc = ReadCopySegment(engine, source, target, size, progress);
    out = target.data_;
    return rc;
  }

  static Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  static void WriteFile(const std::string& path, const Bytes& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  }

  TDataEngine engine;
  qv7test::TTempDir dir;
};

TEST_F(FileCopy, CompressedCopyOf150000BytesHasHeaderAndThreePieces) {
  const Bytes data = SampleData(150000);
  const std::string sourceName = dir.File("table.dat");
  const std::string copyName = dir.File("table.copy");
  WriteFile(sourceName, data);

  TBaseFile* source = nullptr;
  bool readOnly = false, forced = false;
  const std::int32_t handle = engine.OpenBaseFile(sourceName, {}, readOnly, forced, source);
  ASSERT_GT(handle, 0);
  TProgressLog log;
  ASSERT_EQ(CopyFileTo(engine, *source, handle, 10, &TProgressLog::Callback, &log, 6, copyName, false), 0);

  const Bytes copy = ReadFile(copyName);
  ASSERT_GE(copy.size(), 17u);
  // MD5 of "KESTRO_COMP", then the level.
  const std::uint8_t digest[16] = {0x81, 0x63, 0x3d, 0x0a, 0xd0, 0xce, 0x90, 0xea,
                                   0xac, 0x69, 0x61, 0x7a, 0x67, 0xef, 0x03, 0xf3};
  EXPECT_EQ(std::memcmp(copy.data(), digest, 16), 0);
  EXPECT_EQ(copy[16], 6);
  // The pieces begin after 16 bytes of digest and one byte of level.
  std::size_t at = 17;
  std::vector<uLongf> pieceSizes;
  Bytes restored;
  while (at < copy.size()) {
    ASSERT_LE(at + 4, copy.size());
    // The length is stored lowest byte first, so 10 27 00 00 in hex means 10000. The top byte is
    // made unsigned before the shift because a value of 0x80 or more would otherwise run into the
    // sign bit of an int.
    const std::uint32_t length =
        copy[at] | copy[at + 1] << 8 | copy[at + 2] << 16 | static_cast<std::uint32_t>(copy[at + 3]) << 24;
    at += 4;
    ASSERT_LE(at + length, copy.size());
    // Each piece is one complete zlib stream of its own.
    Bytes piece(65536);
    // uncompress takes the room available from this variable and puts the real size into it, so it
    // is set again for each piece. A piece that held more than 65536 bytes would not fit and would
    // fail the check.
    uLongf pieceSize = piece.size();
    ASSERT_EQ(uncompress(piece.data(), &pieceSize, copy.data() + at, length), Z_OK);
    pieceSizes.push_back(pieceSize);
    restored.insert(restored.end(), piece.begin(), piece.begin() + static_cast<long>(pieceSize));
    at += length;
  }
  // 150000 = 2 * 65536 + 18928, so two full pieces are followed by a short one.
  EXPECT_EQ(pieceSizes, (std::vector<uLongf>{65536, 65536, 18928}));
  EXPECT_EQ(restored, data);
  ASSERT_FALSE(log.percents.empty());
  EXPECT_EQ(log.percents.front(), 0);
  EXPECT_EQ(log.percents.back(), 100);
  // The callback is given the name of the copy, not that of the file being copied.
  EXPECT_EQ(log.fileName, copyName);

  // Restore over a longer file: byte-identical, the old tail gone.
  const std::string targetName = dir.File("restored.dat");
  // The old file has 300000 bytes against 150000 restored, so a restore that failed to truncate
  // would leave a longer file.
  WriteFile(targetName, SampleData(300000, 9));
  TBaseFile* target = nullptr;
  const std::int32_t targetHandle = engine.OpenBaseFile(targetName, {}, readOnly, forced, target);
  ASSERT_GT(targetHandle, 0);
  ASSERT_EQ(CopyFileFrom(engine, *target, targetHandle, 1, nullptr, nullptr, copyName, false), 0);
  EXPECT_EQ(engine.CloseBaseFile(target, false, targetHandle), 0);
  EXPECT_EQ(engine.CloseBaseFile(source, false, handle), 0);
  EXPECT_EQ(ReadFile(targetName), data);
}

TEST_F(FileCopy, MarkIsTheDigestOfItsText) {
  TMD5Digest digest;
  // Computes the digest afresh, so the constant that marks compressed copies cannot drift away
  // from the text it is taken from.
  MD5DigestString("KESTRO_COMP", digest);
  EXPECT_EQ(digest, kCompressedCopyDigest);
}

TEST_F(FileCopy, PlainCopyIsByteIdenticalAndRestores) {
  // Empty, a single byte, exactly one 64 KB block, and one block plus a remainder. The size also
  // serves as the seed, so each round has data of its own.
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65536}, std::size_t{70000}}) {
    const Bytes data = SampleData(size, static_cast<unsigned>(size));
    TMemStream copy = Segment(data, 0);
    // Level 0 adds no header, so the stored bytes are the data itself. The restore has to
    // recognise a plain copy by the absence of the digest.
    EXPECT_EQ(copy.data_, data) << size;
    Bytes out;
    EXPECT_EQ(Restore(copy.data_, -1, out), 0) << size;
    EXPECT_EQ(out, data) << size;
  }
}

TEST_F(FileCopy, CompressedRoundTripAtPieceEdges) {
  // One byte either side of a full piece, then 131072 for two full pieces with no remainder, and
  // 200001 for three full pieces and 3393 bytes.
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65535}, std::size_t{65536}, std::size_t{65537},
                           std::size_t{131072}, std::size_t{200001}}) {
    const Bytes data = SampleData(size, static_cast<unsigned>(size) + 3);
    for (std::uint8_t level : {1, 9}) {
      TMemStream copy = Segment(data, level);
      Bytes out;
      EXPECT_EQ(Restore(copy.data_, -1, out), 0) << size;
      EXPECT_EQ(out, data) << size;
      // Restores the same copy once more with its length given, as a backup does. Both ways of
      // calling must accept an intact copy, the empty one included.
      EXPECT_EQ(Restore(copy.data_, static_cast<std::int64_t>(size), out), 0) << size;
      EXPECT_EQ(out, data) << size;
    }
  }
}

TEST_F(FileCopy, FirstBytesOtherThanTheDigestRestoreAsPlain) {
  Bytes data = SampleData(1000);
  // The sixteenth byte keeps its sample value 'c', which is not the last byte of the mark, so a
  // comparison of fewer than 16 bytes would wrongly take this data for a compressed copy.
  std::memcpy(data.data(), kCompressedCopyDigest.data(), 15);  // one byte short of the mark
  Bytes out;
  EXPECT_EQ(Restore(data, -1, out), 0);
  EXPECT_EQ(out, data);
}

TEST_F(FileCopy, BackupSegmentsSkipAndRestoreInPlace) {
  const Bytes first = SampleData(70000, 4);
  const Bytes second = SampleData(100000, 5);
  const Bytes third = SampleData(5, 6);
  TMemStream backup;
  TCopyProgressReporter none(nullptr, nullptr, "", 0);
  TMemStream a(first), b(second), c(third);
  ASSERT_EQ(WriteCopySegment(engine, a, backup, 0, none), 0);
  // The starts are noted while writing because the stored length of a compressed segment cannot be
  // told from the length of its data.
  const std::int64_t secondStart = backup.Position();
  ASSERT_EQ(WriteCopySegment(engine, b, backup, 5, none), 0);
  const std::int64_t thirdStart = backup.Position();
  ASSERT_EQ(WriteCopySegment(engine, c, backup, 0, none), 0);

  backup.Seek(0, 0);
  // A plain segment does not record its own length, so the caller must supply it.
  ASSERT_EQ(SkipCopySegment(engine, backup, 70000), 0);
  EXPECT_EQ(backup.Position(), secondStart);
  // Here 100000 is the length before compression. The skip must end where the stored pieces end,
  // not 100000 bytes further on.
  ASSERT_EQ(SkipCopySegment(engine, backup, 100000), 0);
  EXPECT_EQ(backup.Position(), thirdStart);

  backup.Seek(0, secondStart);
  // The target starts out four times as long as the segment, so the comparison below also proves
  // that it is cut to size.
  TMemStream target(SampleData(400000, 8));
  ASSERT_EQ(ReadCopySegment(engine, backup, target, 100000, none), 0);
  EXPECT_EQ(target.data_, second);
  // Another segment follows directly, so the restore may not leave the stream beyond the last
  // piece of its own.
  EXPECT_EQ(backup.Position(), thirdStart);
}

TEST_F(FileCopy, BackupThroughBaseFiles) {
  const std::string tableName = dir.File("t.dat");
  const std::string backupName = dir.File("backup.bkp");
  const Bytes data = SampleData(70000, 11);
  WriteFile(tableName, data);
  bool readOnly = false, forced = false;
  TBaseFile* table = nullptr;
  TBaseFile* backup = nullptr;
  const std::int32_t th = engine.OpenBaseFile(tableName, {}, readOnly, forced, table);
  const std::int32_t bh = engine.CreateBaseFile(backupName, {}, backup);
  ASSERT_GT(th, 0);
  ASSERT_GT(bh, 0);
  ASSERT_EQ(CopyFileToOpen(engine, *table, th, 1, nullptr, nullptr, 0, *backup, bh), 0);
  // The table goes into the backup a second time, now compressed. There is no seek in between, so
  // the copy itself has to start from the beginning of the table.
  ASSERT_EQ(CopyFileToOpen(engine, *table, th, 1, nullptr, nullptr, 3, *backup, bh), 0);

  backup->Seek(bh, 0, 0);
  ASSERT_EQ(SkipFileInOpen(engine, *backup, bh, 70000), 0);
  // Seek with origin 1 and offset 0 moves nothing and returns the current position.
  EXPECT_EQ(backup->Seek(bh, 1, 0), 70000);
  table->Seek(th, 0, 0);
  // Spoils the first seven bytes, so a restore that wrote nothing would be noticed when the file
  // is compared at the end.
  table->WriteData(th, "garbage", 7);
  TProgressLog log;
  ASSERT_EQ(CopyFileFromOpen(engine, *table, th, 25, &TProgressLog::Callback, &log, 70000, *backup, bh), 0);
  EXPECT_EQ(log.percents.front(), 0);
  EXPECT_EQ(log.percents.back(), 100);
  // The last report is left out because the closing 100 may follow its predecessor by less than
  // the step, as 100 follows 90 in the next test.
  for (std::size_t i = 1; i + 1 < log.percents.size(); ++i)
    EXPECT_GE(log.percents[i] - log.percents[i - 1], 25);
  EXPECT_EQ(backup->Seek(bh, 1, 0), backup->GetSize());
  engine.CloseBaseFile(table, false, th);
  engine.CloseBaseFile(backup, false, bh);
  EXPECT_EQ(ReadFile(tableName), data);
}

TEST_F(FileCopy, ProgressReportsZeroStepsAndHundred) {
  TProgressLog log;
  TCopyProgressReporter progress(&TProgressLog::Callback, &log, "x", 30);
  progress.Start();
  // The updates run from 0 to 100 percent in steps of 5. The 0 comes from Start and is not
  // repeated, then 30, 60 and 90 are each a full step on. At 1000 of 1000 only 10 more have
  // passed, so the 100 is left to Finish.
  for (int done = 0; done <= 1000; done += 50)
    progress.Update(done, 1000);
  progress.Finish();
  EXPECT_EQ(log.percents, (std::vector<int>{0, 30, 60, 90, 100}));
}

TEST_F(FileCopy, TruncatedCopiesAreRefused) {
  const Bytes data = SampleData(150000, 21);
  const Bytes copy = Segment(data, 6).data_;
  std::int64_t pieceBoundary = 17;  // positions after whole pieces
  std::vector<std::int64_t> boundaries;
  while (pieceBoundary < static_cast<std::int64_t>(copy.size())) {
    boundaries.push_back(pieceBoundary);
    const auto* p = copy.data() + pieceBoundary;
    // Moves over the four length bytes and the piece they describe. The first entry is 17, where
    // the header ends and no piece has been read yet.
    pieceBoundary += 4 + (p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24);
  }
  for (std::int64_t cut = 17; cut < static_cast<std::int64_t>(copy.size()); cut += 97) {
    const Bytes truncated(copy.begin(), copy.begin() + cut);
    Bytes out;
    // A backup segment knows its size: every cut is caught.
    EXPECT_EQ(Restore(truncated, 150000, out), -KESTRO_READERR) << cut;
    // A copy file is caught unless it ends exactly after a whole piece.
    if (std::find(boundaries.begin(), boundaries.end(), cut) == boundaries.end()) {
      EXPECT_EQ(Restore(truncated, -1, out), -KESTRO_READERR) << cut;
    }
    TMemStream source(truncated);
    EXPECT_EQ(SkipCopySegment(engine, source, 150000), -KESTRO_READERR) << cut;
  }
  // A plain backup segment that is short.
  Bytes out;
  // Plain data has no structure to check, so the shortage shows only against the expected 150000
  // bytes.
  EXPECT_EQ(Restore(Bytes(data.begin(), data.begin() + 1000), 150000, out), -KESTRO_READERR);
  TMemStream shortPlain(Bytes(data.begin(), data.begin() + 1000));
  EXPECT_EQ(SkipCopySegment(engine, shortPlain, 150000), -KESTRO_READERR);
}

TEST_F(FileCopy, PieceLengthsThatCannotFitAreRefusedBeforeReading) {
  // 131073 is one more than twice a 64 KB block. The smallest int is written as a subtraction
  // because 2147483648 does not fit an int, and the list needs a single type.
  for (std::int32_t length : {-1, 0x7FFFFFFF, 131073, -2147483647 - 1}) {
    Bytes copy(kCompressedCopyDigest.begin(), kCompressedCopyDigest.end());
    copy.push_back(6);
    for (int i = 0; i < 4; ++i)
      copy.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(length) >> (8 * i)));
    // Puts 200000 bytes behind the length, more than the 131073 asked for, so the refusal of that
    // piece cannot come from the data running out.
    copy.resize(copy.size() + 200000, 0x55);
    Bytes out;
    EXPECT_EQ(Restore(copy, -1, out), -KESTRO_READERR) << length;
    EXPECT_EQ(Restore(copy, 1000, out), -KESTRO_READERR) << length;
  }
}

TEST_F(FileCopy, PieceThatInflatesPastItsBlockIsRefused) {
  // One valid zlib stream of 1 MB of zeros stored as a single piece.
  Bytes zeros(1 << 20, 0);
  // compressBound gives the worst-case size, so compress2 cannot fail for lack of room.
  Bytes packed(compressBound(zeros.size()));
  uLongf packedSize = packed.size();
  ASSERT_EQ(compress2(packed.data(), &packedSize, zeros.data(), zeros.size(), 9), Z_OK);
  // Keeps the stored length at or below the 131072 that the previous test goes just beyond, so the
  // refusal must come from inflating the piece and not from its length.
  ASSERT_LE(packedSize, 131072u);
  Bytes copy(kCompressedCopyDigest.begin(), kCompressedCopyDigest.end());
  copy.push_back(9);
  for (int i = 0; i < 4; ++i)
    copy.push_back(static_cast<std::uint8_t>(packedSize >> (8 * i)));
  copy.insert(copy.end(), packed.begin(), packed.begin() + static_cast<long>(packedSize));
  Bytes out;
  // Bad content inside a piece is thrown as an exception, while bad lengths and short data come
  // back as return codes. The catch is written out so that the error code can be checked as well.
  try {
    Restore(copy, -1, out);
    FAIL() << "an oversized piece was accepted";
  } catch (const EKESTROEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), KESTRO_UNCOMPRESS);
  }
  // A piece shorter than 64 KB that is not the last one.
  const Bytes data = SampleData(1000, 3);
  Bytes twoShort = Segment(data, 6).data_;
  const Bytes again = Segment(data, 6).data_;
  // Leaves out the 17 header bytes of the second copy, which gives one compressed copy with two
  // pieces of 1000 bytes. Only the last piece may be shorter than 64 KB, so the first one is
  // refused.
  twoShort.insert(twoShort.end(), again.begin() + 17, again.end());
  EXPECT_EQ(Restore(twoShort, -1, out), -KESTRO_READERR);
}

TEST_F(FileCopy, FailingReadsAndWritesReturnTheirErrors) {
  const Bytes data = SampleData(150000, 31);
  for (std::uint8_t level : {0, 6}) {
    const Bytes copy = Segment(data, level).data_;
    // In a compressed copy these limits fall before the digest, inside it, after the header, after
    // the first piece length, and further on in the data.
    for (std::int64_t budget : {0, 5, 17, 21, 40000, 120000}) {
      TMemStream source(data), target;
      target.writeBudget_ = budget;
      TCopyProgressReporter none(nullptr, nullptr, "", 0);
      // A compressed copy may be small enough to fit the larger budgets, and then no write error
      // is due.
      if (budget < static_cast<std::int64_t>(copy.size())) {
        EXPECT_EQ(WriteCopySegment(engine, source, target, level, none), -KESTRO_WRITEERR) << budget;
      }

      TMemStream from(copy), to;
      to.writeBudget_ = budget;
      // A restore writes the full 150000 bytes at either level, so the budget is compared with
      // that and not with the stored size.
      if (budget < 150000) {
        EXPECT_EQ(ReadCopySegment(engine, from, to, 150000, none), -KESTRO_WRITEERR) << budget;
      }

      TMemStream failing(data), sink;
      // Here the budget is a position in the source. Read in 64 KB blocks, a limit of 120000 lets
      // the reads at 0 and 65536 through and refuses the one at 131072.
      failing.failReadsAt_ = budget;
      EXPECT_EQ(WriteCopySegment(engine, failing, sink, level, none), -KESTRO_READERR) << budget;
    }
  }
}

TEST_F(FileCopy, FullDiskRemovesThePartialCopyFile) {
  const std::string sourceName = dir.File("big.dat");
  const std::string copyName = dir.File("big.copy");
  WriteFile(sourceName, SampleData(200000, 41));
  TFaultFileLayer faults;
  TScopedOSFileLayer installed(faults);
  bool readOnly = false, forced = false;
  TBaseFile* source = nullptr;
  const std::int32_t handle = engine.OpenBaseFile(sourceName, {}, readOnly, forced, source);
  ASSERT_GT(handle, 0);
  // Half of what the plain copy needs, so the disk fills up after the copy file has been created
  // and partly written.
  faults.SetFreeSpace(100000);
  EXPECT_EQ(CopyFileTo(engine, *source, handle, 1, nullptr, nullptr, 0, copyName, false), -KESTRO_WRITEERR);
  EXPECT_FALSE(std::filesystem::exists(copyName));
  // Only the source is still registered, so the failed copy has also released its entry in the
  // engine.
  EXPECT_EQ(engine.RegisteredFileCount(false), 1u);

  // A failing write inside a backup cuts the backup back to its last segment.
  faults.SetFreeSpace(-1);
  const std::string backupName = dir.File("backup.bkp");
  TBaseFile* backup = nullptr;
  const std::int32_t bh = engine.CreateBaseFile(backupName, {}, backup);
  ASSERT_GT(bh, 0);
  ASSERT_EQ(CopyFileToOpen(engine, *source, handle, 1, nullptr, nullptr, 0, *backup, bh), 0);
  // Lets two writes through and fails the third, so part of the second segment is already in the
  // backup when the error comes.
  faults.FailCall(OS_CALL_WRITE, 3);
  EXPECT_EQ(CopyFileToOpen(engine, *source, handle, 1, nullptr, nullptr, 0, *backup, bh), -KESTRO_WRITEERR);
  // Exactly the first segment remains, which keeps the backup readable after the failure.
  EXPECT_EQ(backup->GetSize(), 200000);
  engine.CloseBaseFile(backup, false, bh);
  engine.CloseBaseFile(source, false, handle);
}

TEST_F(FileCopy, MissingCopyFileGivesTheOpenError) {
  TBaseFile* target = nullptr;
  const std::int32_t th = engine.CreateBaseFile(dir.File("t.dat"), {}, target);
  ASSERT_GT(th, 0);
  EXPECT_EQ(CopyFileFrom(engine, *target, th, 1, nullptr, nullptr, dir.File("none.copy"), false), -KESTRO_OSENOENT);
  engine.CloseBaseFile(target, false, th);
}

// Damaged copies: random byte changes, cuts and garbage never crash; each
// restore either succeeds or fails with an engine error.
TEST_F(FileCopy, DamagedCopiesFuzz) {
  std::mt19937 rng(2024);
  const Bytes data = SampleData(140000, 51);
  const Bytes compressed = Segment(data, 6).data_;
  std::vector<std::size_t> lengthFields;
  for (std::size_t at = 17; at < compressed.size();) {
    lengthFields.push_back(at);
    const auto* p = compressed.data() + at;
    at += 4 + static_cast<std::size_t>(p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24);
  }
  for (int round = 0; round < 1500; ++round) {
    Bytes copy = compressed;
    // Three kinds of damage take turns, 500 rounds each: scattered bytes, length fields, and a
    // valid header followed by garbage.
    const int kind = round % 3;
    if (kind == 0) {
      // Between one and eight bytes are changed, all from offset 17 on. The header stays whole, so
      // the copy is still taken for a compressed one and the piece reader is what gets tested.
      const int changes = 1 + static_cast<int>(rng() % 8);
      for (int i = 0; i < changes; ++i)
        copy[17 + rng() % (copy.size() - 17)] = static_cast<std::uint8_t>(rng());
    } else if (kind == 1) {
      // Damage around the piece length fields, where the bounds matter.
      const std::size_t at = lengthFields[rng() % lengthFields.size()];
      copy[at + rng() % 4] = static_cast<std::uint8_t>(rng());
      // Half of these rounds also cut the copy at a random place after the header, which combines
      // a wrong length with missing data.
      if (rng() % 2)
        copy.resize(17 + rng() % (copy.size() - 17));
    } else {
      copy.resize(17 + rng() % 64);
      for (std::size_t i = 17; i < copy.size(); ++i)
        copy[i] = static_cast<std::uint8_t>(rng());
    }
    for (std::int64_t size : {std::int64_t{-1}, std::int64_t{140000}}) {
      Bytes out;
      try {
        const int rc = Restore(copy, size, out);
        // A copy cut between pieces may restore with fewer bytes when the size is -1, so the
        // length is checked only when it was given.
        if (rc == 0 && size >= 0) {
          EXPECT_EQ(out.size(), data.size());
        }
        // The target has no write limit, so a read error is the one code that may come back.
        // Damage found while inflating arrives as the exception below.
        if (rc != 0) {
          EXPECT_EQ(rc, -KESTRO_READERR);
        }
      } catch (const EKESTROEngineError& e) {
        EXPECT_EQ(e.ErrorCode(), KESTRO_UNCOMPRESS);
      }
      TMemStream source(copy);
      try {
        const int rc = SkipCopySegment(engine, source, 140000);
        EXPECT_TRUE(rc == 0 || rc == -KESTRO_READERR);
      } catch (const EKESTROEngineError& e) {
        EXPECT_EQ(e.ErrorCode(), KESTRO_UNCOMPRESS);
      }
    }
  }
}

}  // namespace
}  // namespace kestro

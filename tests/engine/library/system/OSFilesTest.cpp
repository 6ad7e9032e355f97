// The OS file routines: data at 64-bit positions, batches and mapped reads,
// create/delete/rename rules, the case-insensitive name lookup, file facts,
// listing and error codes.
#include "engine/library/system/OSErrors.h"
#include "engine/library/system/OSFiles.h"
#include "engine/library/system/PosixFileLayer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace kestro {
namespace {

using qv7test::TTempDir;

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string ReadAll(const std::string& path) {
  TOSHandle h = OpenOSFile(path, {.ReadOnly = true});
  if (h == INVALID_OS_HANDLE)
    return "<missing>";
  std::int64_t size = SeekOSFile(h, OS_SEEK_END, 0);
  std::string text(static_cast<std::size_t>(size), '\0');
  SeekOSFile(h, OS_SEEK_BEGIN, 0);
  ReadOSFile(h, text.data(), static_cast<std::int32_t>(size));
  CloseOSFile(h);
  return text;
}

TEST(OSFiles, DataAtPositionsBeyondFourGigabytes) {
  TTempDir dir;
  TOSHandle h = CreateOSFile(dir.File("big.dat"), false, false);
  ASSERT_NE(h, INVALID_OS_HANDLE);
  const std::int64_t far = 5LL << 30;  // sparse: no space is used
  ASSERT_EQ(SeekOSFile(h, OS_SEEK_BEGIN, far), far);
  ASSERT_EQ(WriteOSFile(h, "tail", 4), 4);
  EXPECT_EQ(SeekOSFile(h, OS_SEEK_CURRENT, 0), far + 4);
  EXPECT_EQ(SeekOSFile(h, OS_SEEK_END, 0), far + 4);
  EXPECT_EQ(SeekOSFile(h, OS_SEEK_END, -2), far + 2);
  char buffer[8] = {};
  // A read across the end returns what is there and moves past it.
  EXPECT_EQ(ReadOSFile(h, buffer, 8), 2);
  EXPECT_EQ(std::string(buffer, 2), "il");
  EXPECT_EQ(ReadOSFile(h, buffer, 8), 0);
  EXPECT_EQ(SeekOSFile(h, OS_SEEK_BEGIN, -1), -1);
  // Truncate at the position, after a seek.
  ASSERT_EQ(SeekOSFile(h, OS_SEEK_BEGIN, 3), 3);
  ASSERT_TRUE(TruncateOSFile(h));
  EXPECT_EQ(SeekOSFile(h, OS_SEEK_END, 0), 3);
  EXPECT_TRUE(FlushOSFile(h));
  EXPECT_TRUE(CloseOSFile(h));
  EXPECT_FALSE(CloseOSFile(h));
  EXPECT_EQ(ReadOSFile(h, buffer, 1), -1);
  EXPECT_EQ(TranslateOSError(), KESTRO_OSEBADF);
}

// The submission-queue tail of each io_uring ring the process holds.
std::vector<unsigned> RingTails() {
  std::vector<unsigned> tails;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (std::filesystem::read_symlink(entry.path(), error).string().find("io_uring") == std::string::npos)
      continue;
    std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
    for (std::string line; std::getline(info, line);)
      if (line.rfind("SqTail:", 0) == 0)
        tails.push_back(unsigned(std::stoul(line.substr(7))));
  }
  return tails;
}

// Whether the process holds an io_uring ring open.
bool HoldsRing() { return !RingTails().empty(); }

// Whether the process holds a context of the kernel's asynchronous I/O (its
// event ring is mapped into the process).
bool HoldsWriteContext() {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.find("[aio]") != std::string::npos)
      return true;
  return false;
}

// Writes Size bytes of a pattern to Path and returns them.
std::string WritePattern(const std::string& path, std::size_t size, unsigned step, unsigned start) {
  std::string content(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    content[i] = static_cast<char>(i * step + start);
  WriteText(path, content);
  return content;
}

bool RingsAllowed() {
  std::ifstream setting("/proc/sys/kernel/io_uring_disabled");
  int disabled = 0;
  return !(setting >> disabled) || disabled == 0;
}

TEST(OSFiles, ABatchOfReadsGivesWhatReadsOneByOneGive) {
  TTempDir dir;
  const std::string name = dir.File("batch.dat");
  WritePattern(name, 10000, 7, 3);
  TOSHandle h = OpenOSFile(name, {});
  ASSERT_NE(h, INVALID_OS_HANDLE);
  // Whole reads, one across the end, at and past the end, empty ones, bad
  // arguments, and more reads than one submission of the ring takes.
  std::vector<std::pair<std::int64_t, std::int32_t>> asked = {{0, 100},  {9950, 100}, {10000, 10}, {20000, 5},
                                                              {500, 0},  {-1, 10},    {100, -1},   {4096, 4096}};
  std::mt19937 random(7);
  for (int i = 0; i < 150; ++i)
    asked.emplace_back(random() % 10100, std::int32_t(random() % 300));
  auto run = [&](bool batched) {
    std::vector<std::string> bytes(asked.size());
    std::vector<TOSRead> reads(asked.size());
    for (std::size_t i = 0; i < asked.size(); ++i) {
      bytes[i].assign(std::size_t(std::max(0, asked[i].second)), '?');
      reads[i] = {bytes[i].data(), asked[i].second, asked[i].first, -7, -7};
    }
    SeekOSFile(h, OS_SEEK_BEGIN, 1);
    SetLastOSError(0);
    if (batched) {
      ReadOSFileMany(h, reads.data(), std::int32_t(reads.size()));
    } else {
      for (TOSRead& r : reads) {
        r.Result = ReadOSFileAt(h, r.Buffer, r.Count, r.Offset);
        r.Error = r.Result < 0 ? GetLastOSError() : 0;
      }
    }
    const int lastError = GetLastOSError();
    std::string outcome = "position " + std::to_string(SeekOSFile(h, OS_SEEK_CURRENT, 0)) + ", error " +
                          std::to_string(lastError) + "\n";
    for (std::size_t i = 0; i < reads.size(); ++i)
      outcome += std::to_string(reads[i].Result) + " " + std::to_string(reads[i].Error) + " " +
                 bytes[i].substr(0, std::size_t(std::max(0, reads[i].Result))) + "\n";
    return outcome;
  };
  const std::string single = run(false);
  ASSERT_NE(single.find("\n50 0 "), std::string::npos) << "the read across the end is short";
  EXPECT_EQ(run(true), single);
  if (RingsAllowed()) {
    EXPECT_TRUE(HoldsRing()) << "the batch went through a ring";
  }
  ASSERT_TRUE(CloseOSFile(h));
  const std::string closed = run(true);
  EXPECT_EQ(closed, run(false));
  EXPECT_NE(closed.find("error " + std::to_string(EBADF)), std::string::npos);
}

// What a loop of seeks and writes, stopping at the first failure, leaves:
// the file, the position and the error are the same when the writes go as
// one batch, through the ring where they can.
TEST(OSFiles, ABatchOfWritesLeavesWhatWritesOneByOneLeave) {
  TTempDir dir;
  // Write i takes its bytes from source at i * 37 % 400, so that two
  // overlapping writes leave different bytes in either order.
  std::string source(2000, '\0');
  for (std::size_t i = 0; i < source.size(); ++i)
    source[i] = static_cast<char>('A' + i % 53);
  using TWrites = std::vector<std::pair<std::int64_t, std::int32_t>>;  // offset, count
  std::mt19937 random(11);
  // Scattered writes of mixed sizes, overlapping ones, one past the end and
  // an empty one: more than one ring's batch of them.
  TWrites scattered;
  for (int i = 0; i < 200; ++i)
    scattered.emplace_back(random() % 20000, std::int32_t(random() % 1500));
  scattered.emplace_back(19990, 50);
  scattered.emplace_back(300, 0);
  TWrites apart;
  for (int i = 0; i < 100; ++i)
    apart.emplace_back(i * 200, 100);
  TWrites badOffset = apart;
  badOffset[70] = {-1, 10};
  TWrites badCount = apart;
  badCount[90] = {50, -1};
  struct TCase {
    const char* Label;
    TWrites Writes;
    TOSOpen How;
    bool Closed;
  };
  const TCase cases[] = {
      {"scattered", scattered, {}, false},
      {"apart", apart, {}, false},
      {"a bad offset stops the writes", badOffset, {}, false},
      {"a bad count stops the writes", badCount, {}, false},
      {"read-only handle", apart, {.ReadOnly = true}, false},
      {"closed handle", apart, {}, true},
  };
  for (const TCase& c : cases) {
    auto run = [&](bool batched) {
      const std::string name = dir.File(batched ? "batched.dat" : "single.dat");
      WritePattern(name, 20000, 3, 1);
      TOSHandle h = OpenOSFile(name, c.How);
      if (c.Closed)
        CloseOSFile(h);
      std::vector<TOSWrite> writes;
      for (std::size_t i = 0; i < c.Writes.size(); ++i)
        writes.push_back({source.data() + i * 37 % 400, c.Writes[i].second, c.Writes[i].first});
      SetLastOSError(0);
      bool written = true;
      if (batched) {
        written = WriteOSFileMany(h, writes.data(), std::int32_t(writes.size()));
      } else {
        for (const TOSWrite& w : writes) {
          const std::int64_t at = SeekOSFile(h, OS_SEEK_BEGIN, w.Offset);
          if (at < 0 || at != w.Offset || WriteOSFile(h, w.Buffer, w.Count) < 0) {
            written = false;
            break;
          }
        }
      }
      const int error = GetLastOSError();
      const std::string outcome = std::string(written ? "written" : "failed") + ", error " + std::to_string(error) +
                                  ", position " + std::to_string(SeekOSFile(h, OS_SEEK_CURRENT, 0));
      if (!c.Closed)
        CloseOSFile(h);
      return outcome + "\n" + ReadAll(name);
    };
    const std::string batched = run(true);
    EXPECT_EQ(batched, run(false)) << c.Label;
    if (c.How.ReadOnly || c.Closed)
      EXPECT_EQ(batched.rfind("failed", 0), 0u) << c.Label;
    else
      EXPECT_TRUE(HoldsWriteContext()) << c.Label << ": the writes went in batches";
  }
}

// Whoever makes a batch's writes (the kernel may hand them to threads of
// its own, which let go of the file later), an exclusive open straight
// after the close gets in.
TEST(OSFiles, AFileWrittenInBatchesOpensExclusivelyRightAfterItsClose) {
  TTempDir dir;
  const std::string name = dir.File("reopen.dat");
  WritePattern(name, 16 * 8192, 3, 1);
  const std::string page(4096, 'w');
  std::vector<TOSWrite> writes;
  for (int i = 0; i < 16; ++i)
    writes.push_back({page.data(), 4096, std::int64_t(i) * 8192});
  int refused = 0;
  for (int round = 0; round < 200; ++round) {
    TOSHandle h = OpenOSFile(name, {.Exclusive = true});
    if (h == INVALID_OS_HANDLE) {
      ++refused;
      continue;
    }
    ASSERT_TRUE(WriteOSFileMany(h, writes.data(), std::int32_t(writes.size())));
    ASSERT_TRUE(CloseOSFile(h));
  }
  EXPECT_EQ(refused, 0);
}

// Syncs made at once report like syncs made in turn: every file and the
// folder on success, else the place of the one that failed (the folder's
// place is after the files) with its OS error, on the caller's thread.
TEST(OSFiles, FilesFlushedTogetherReportTheOneThatFailed) {
  TTempDir dir;
  std::vector<TOSHandle> handles;
  for (const char* name : {"a.dat", "b.dat", "c.dat"}) {
    handles.push_back(CreateOSFile(dir.File(name), false, false));
    ASSERT_NE(handles.back(), INVALID_OS_HANDLE);
    ASSERT_EQ(WriteOSFile(handles.back(), "bytes", 5), 5);
  }
  const std::string folder = FolderOfFile(dir.File("a.dat"));
  EXPECT_EQ(FlushOSFiles(handles.data(), 3, folder), -1);
  EXPECT_EQ(FlushOSFiles(handles.data(), 1, ""), -1);
  EXPECT_EQ(FlushOSFiles(handles.data(), 0, ""), -1);
  EXPECT_EQ(FlushOSFiles(handles.data(), 3, dir.File("missing") + "/"), 3);
  EXPECT_EQ(GetLastOSError(), ENOENT);
  ASSERT_TRUE(CloseOSFile(handles[1]));
  EXPECT_EQ(FlushOSFiles(handles.data(), 3, folder), 1);
  for (TOSHandle h : {handles[0], handles[2]})
    EXPECT_TRUE(CloseOSFile(h));
}

// A sync the kernel refuses in the middle of a batch (a device that cannot
// be synced) is reported at its own place, with the files before and after
// it and the folder still synced.
TEST(OSFiles, FilesFlushedTogetherReportARefusedSyncAtItsPlace) {
  TTempDir dir;
  const TOSHandle device = OpenOSFile("/dev/null", {});
  if (device == INVALID_OS_HANDLE)
    GTEST_SKIP() << "/dev/null cannot be opened for writing here";
  std::vector<TOSHandle> handles;
  for (const char* name : {"a.dat", "b.dat"}) {
    handles.push_back(CreateOSFile(dir.File(name), false, false));
    ASSERT_NE(handles.back(), INVALID_OS_HANDLE);
    ASSERT_EQ(WriteOSFile(handles.back(), "bytes", 5), 5);
  }
  const std::string folder = FolderOfFile(dir.File("a.dat"));
  struct TCase {
    std::vector<TOSHandle> Handles;
    std::int32_t Failed;
  };
  const TCase cases[] = {
      {{handles[0], device, handles[1]}, 1},
      {{device, handles[0], handles[1]}, 0},
      {{handles[0], handles[1], device}, 2},
  };
  for (const TCase& c : cases) {
    SetLastOSError(0);
    EXPECT_EQ(FlushOSFiles(c.Handles.data(), 3, folder), c.Failed);
    EXPECT_EQ(GetLastOSError(), EINVAL);
  }
  EXPECT_EQ(FlushOSFiles(handles.data(), 2, folder), -1);
  for (TOSHandle h : {handles[0], handles[1], device})
    EXPECT_TRUE(CloseOSFile(h));
}

// A ring's memory is shared with a child made by fork: the child must set up
// a ring of its own and never submit into the parent's.
TEST(OSFiles, AForkedChildReadsBatchesThroughARingOfItsOwn) {
  if (!RingsAllowed())
    GTEST_SKIP() << "the system refuses io_uring rings";
  TTempDir dir;
  const std::string name = dir.File("fork.dat");
  const std::string content = WritePattern(name, 8192, 13, 5);
  TOSHandle h = OpenOSFile(name, {});
  ASSERT_NE(h, INVALID_OS_HANDLE);
  // Reads Count pieces of 100 bytes in one batch; whether each is right.
  auto batch = [&](int count) {
    std::vector<std::string> bytes(std::size_t(count), std::string(100, '?'));
    std::vector<TOSRead> reads(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
      reads[std::size_t(i)] = {bytes[std::size_t(i)].data(), 100, std::int64_t(i) * 700, 0, 0};
    ReadOSFileMany(h, reads.data(), count);
    for (int i = 0; i < count; ++i)
      if (reads[std::size_t(i)].Result != 100 || bytes[std::size_t(i)] != content.substr(std::size_t(i) * 700, 100))
        return false;
    return true;
  };
  ASSERT_TRUE(batch(10));
  ASSERT_TRUE(HoldsRing()) << "the parent reads through a ring";
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // No test macros here: the child answers with its exit status alone.
    const bool read = batch(7);
    const std::vector<unsigned> tails = RingTails();
    _exit(!read ? 1 : tails.size() != 1 ? 2 : tails[0] != 7 ? 3 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: wrong bytes, 2: not one ring, 3: the ring took other reads than its own";
  EXPECT_TRUE(batch(9)) << "the parent's ring still works";
  CloseOSFile(h);
}

// Reads through a layer that maps every file of a page or more, told apart
// from pread by the layer's counts.
class MappedReads : public ::testing::Test {
protected:
  static constexpr std::int64_t kSize = 60000;  // the last page partly in the file

  // Reads Count bytes at Offset through the layer; the bytes read, or
  // "<error>".
  std::string ReadAt(TOSHandle h, std::int64_t offset, std::int32_t count) {
    std::string bytes(std::size_t(count), '?');
    const std::int32_t got = ReadOSFileAt(h, bytes.data(), count, offset);
    return got < 0 ? "<error>" : bytes.substr(0, std::size_t(got));
  }
  // What a pread of the file gives.
  std::string Expected(std::int64_t offset, std::int32_t count) {
    std::string bytes(std::size_t(count), '?');
    const ssize_t got = pread(outside_, bytes.data(), std::size_t(count), offset);
    return got < 0 ? "<error>" : bytes.substr(0, std::size_t(got));
  }
  void SetUp() override {
    name_ = dir_.File("mapped.dat");
    content_ = WritePattern(name_, kSize, 11, 1);
    outside_ = open(name_.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_NE(outside_, -1);
  }
  void TearDown() override { close(outside_); }

  TTempDir dir_;
  std::string name_;
  std::string content_;
  int outside_ = -1;  // a descriptor of the file of its own, as another program would hold
  TPosixFileLayer layer_{{.MapMinimum = 4096}};
  TScopedOSFileLayer use_{layer_};
};

TEST_F(MappedReads, GiveWhatPreadGivesAndSeeWritesOfTheHandle) {
  TOSHandle h = OpenOSFile(name_, {.Exclusive = true});
  ASSERT_NE(h, INVALID_OS_HANDLE);
  std::mt19937 random(5);
  for (int i = 0; i < 300; ++i) {
    const std::int64_t offset = random() % (kSize + 200);
    const std::int32_t count = std::int32_t(random() % 3000);
    ASSERT_EQ(ReadAt(h, offset, count), Expected(offset, count)) << offset << " " << count;
  }
  std::vector<std::string> bytes(100, std::string(300, '?'));
  std::vector<TOSRead> reads(bytes.size());
  for (std::size_t i = 0; i < reads.size(); ++i)
    reads[i] = {bytes[i].data(), 300, std::int64_t(i) * 590, -7, -7};
  ReadOSFileMany(h, reads.data(), std::int32_t(reads.size()));
  for (std::size_t i = 0; i < reads.size(); ++i)
    ASSERT_EQ(bytes[i].substr(0, std::size_t(std::max(0, reads[i].Result))), Expected(reads[i].Offset, 300)) << i;
  EXPECT_EQ(SeekOSFile(h, OS_SEEK_CURRENT, 0), 99 * 590 + 300);
  // A read past the end says nothing of where the end is.
  EXPECT_EQ(ReadAt(h, kSize + 100, 10), "");
  EXPECT_EQ(ReadAt(h, kSize + 10, 20), "");
  EXPECT_EQ(ReadAt(h, kSize - 10, 20), content_.substr(kSize - 10));
  const std::uint64_t served = layer_.MappedReads(h).Served;
  EXPECT_GT(served, 300u) << "the reads inside the file came from the mapping";
  // An overwrite and an append through the handle show at once.
  ASSERT_EQ(SeekOSFile(h, OS_SEEK_BEGIN, 5000), 5000);
  ASSERT_EQ(WriteOSFile(h, "fresh", 5), 5);
  ASSERT_EQ(SeekOSFile(h, OS_SEEK_BEGIN, kSize), kSize);
  ASSERT_EQ(WriteOSFile(h, "tail", 4), 4);
  EXPECT_EQ(ReadAt(h, 4998, 9), content_.substr(4998, 2) + "fresh" + content_.substr(5005, 2));
  EXPECT_EQ(ReadAt(h, kSize - 2, 6), content_.substr(kSize - 2) + "tail");
  EXPECT_EQ(layer_.MappedReads(h).Served, served + 2);
  EXPECT_EQ(layer_.MappedReads(h).Faults, 0u);
  CloseOSFile(h);
}

// The file is cut while mapped, by another program or another handle, then
// grows again past its old end: each read gives what pread gives, and only
// a cut nobody was told of costs a fault.
TEST_F(MappedReads, FollowTheFileThroughCutsAndGrowth) {
  enum class TCut { Outside, OutsideThenLock, OtherHandle };
  struct TCase {
    TCut how;
    std::int64_t size;  // after the cut
    std::int64_t read;  // where 100 bytes are read then
    std::uint64_t faults;
  };
  const TCase cases[] = {
      {TCut::Outside, 0, 0, 1},              {TCut::Outside, 8192, 8150, 1},
      {TCut::Outside, 8192, 20000, 1},       {TCut::OutsideThenLock, 10000, 9990, 0},
      {TCut::OtherHandle, 10000, 9990, 0},   {TCut::OtherHandle, 0, 50000, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE("cut to " + std::to_string(c.size) + ", read at " + std::to_string(c.read));
    ASSERT_EQ(ftruncate(outside_, 0), 0);
    ASSERT_EQ(pwrite(outside_, content_.data(), content_.size(), 0), ssize_t(content_.size()));
    TOSHandle h = OpenOSFile(name_, {});
    ASSERT_NE(h, INVALID_OS_HANDLE);
    ReadAt(h, kSize - 100, 100);
    ASSERT_EQ(ReadAt(h, c.read, 100), content_.substr(std::size_t(c.read), 100));
    ASSERT_EQ(layer_.MappedReads(h).Served, 1u) << "the file is mapped before the cut";
    if (c.how == TCut::OtherHandle) {
      TOSHandle other = OpenOSFile(name_, {});
      ASSERT_EQ(SeekOSFile(other, OS_SEEK_BEGIN, c.size), c.size);
      ASSERT_TRUE(TruncateOSFile(other));
      CloseOSFile(other);
    } else {
      ASSERT_EQ(ftruncate(outside_, c.size), 0);
      if (c.how == TCut::OutsideThenLock) {
        ASSERT_TRUE(LockOSFileRange(h, 0, 1));
      }
    }
    EXPECT_EQ(ReadAt(h, c.read, 100), Expected(c.read, 100));
    EXPECT_EQ(Expected(c.read, 100).size(), std::size_t(std::clamp<std::int64_t>(c.size - c.read, 0, 100)));
    EXPECT_EQ(layer_.MappedReads(h).Faults, c.faults);
    // Growth past the old end, and far past the mapping's first reach.
    for (const std::int64_t at : {kSize + 1000, std::int64_t(300) << 20}) {
      ASSERT_EQ(pwrite(outside_, "grown", 5, at), 5);
      EXPECT_EQ(ReadAt(h, at - 2, 7), std::string(2, '\0') + "grown");
      const std::uint64_t served = layer_.MappedReads(h).Served;
      EXPECT_EQ(ReadAt(h, at, 5), "grown");
      EXPECT_EQ(layer_.MappedReads(h).Served, served + 1) << "the grown file is mapped";
    }
    CloseOSFile(h);
  }
}

// A visit sees the bytes where the mapping holds them, as a read copies
// them. Past a cut nobody was told of it is stopped part-way and refused,
// and the mapping serves again once the size is measured anew.
TEST_F(MappedReads, VisitsSeeTheMappedBytesAndAreStoppedByACut) {
  struct TVisit {
    std::string bytes;
    int calls = 0;
  };
  // Copies the bytes one by one, so that a stop part-way leaves some.
  const TByteVisitor copy = [](void* context, const std::uint8_t* bytes) {
    auto& v = *static_cast<TVisit*>(context);
    ++v.calls;
    for (char& c : v.bytes)
      c = static_cast<char>(*bytes++);
  };
  auto visitAt = [&](TOSHandle h, std::int64_t offset, std::int32_t count, TVisit& v) {
    v = TVisit{std::string(std::size_t(count), '?')};
    return VisitOSFileAt(h, offset, count, copy, &v);
  };
  TOSHandle h = OpenOSFile(name_, {});
  ASSERT_NE(h, INVALID_OS_HANDLE);
  TVisit v;
  EXPECT_FALSE(visitAt(h, 1000, 100, v)) << "nothing known of the file's size yet";
  EXPECT_EQ(v.calls, 0);
  ReadAt(h, kSize - 100, 100);
  const std::uint64_t served = layer_.MappedReads(h).Served;
  ASSERT_TRUE(visitAt(h, 1000, 100, v));
  EXPECT_EQ(v.bytes, content_.substr(1000, 100));
  ASSERT_TRUE(visitAt(h, kSize - 30, 30, v));
  EXPECT_EQ(v.bytes, content_.substr(kSize - 30));
  EXPECT_FALSE(visitAt(h, kSize - 30, 31, v)) << "a byte past the end";
  EXPECT_EQ(v.calls, 0);
  EXPECT_EQ(layer_.MappedReads(h).Served, served + 2);
  EXPECT_EQ(SeekOSFile(h, OS_SEEK_CURRENT, 0), kSize) << "a visit leaves the position";

  ASSERT_EQ(ftruncate(outside_, 8192), 0);
  EXPECT_FALSE(visitAt(h, 8000, 1000, v));
  EXPECT_EQ(v.calls, 1);
  EXPECT_EQ(v.bytes[0], content_[8000]);
  EXPECT_EQ(v.bytes.substr(192), std::string(808, '?')) << "stopped at the cut";
  EXPECT_EQ(layer_.MappedReads(h).Faults, 1u);
  EXPECT_EQ(ReadAt(h, 8000, 1000), content_.substr(8000, 192));
  ASSERT_TRUE(visitAt(h, 100, 50, v));
  EXPECT_EQ(v.bytes, content_.substr(100, 50));
  EXPECT_EQ(layer_.MappedReads(h).Faults, 1u);
  CloseOSFile(h);
}

// A closed handle's mapping serves the next open of the same file, which
// sees what changed meanwhile, and never a new file under the name.
TEST_F(MappedReads, ALeftMappingServesOnlyTheSameFileAsItIsNow) {
  TOSHandle h = OpenOSFile(name_);
  ASSERT_NE(h, INVALID_OS_HANDLE);
  // The first read learns how long the file is, the second is mapped.
  ASSERT_EQ(ReadAt(h, 50000, 20), content_.substr(50000, 20));
  ASSERT_EQ(ReadAt(h, 100, 20), content_.substr(100, 20));
  ASSERT_EQ(layer_.MappedReads(h).Served, 1u) << "faults " << layer_.MappedReads(h).Faults;
  CloseOSFile(h);
  const std::size_t left = TMappedFileView::KeptCount();
  ASSERT_GT(left, 0u);

  // Another program changes and cuts the file while no handle is open.
  ASSERT_EQ(pwrite(outside_, "changed", 7, 100), 7);
  ASSERT_EQ(ftruncate(outside_, 30000), 0);
  h = OpenOSFile(name_);
  EXPECT_EQ(ReadAt(h, 29000, 10), content_.substr(29000, 10));
  EXPECT_EQ(ReadAt(h, 98, 11), content_.substr(98, 2) + "changed" + content_.substr(107, 2));
  EXPECT_EQ(layer_.MappedReads(h).Served, 1u);
  EXPECT_EQ(TMappedFileView::KeptCount(), left - 1) << "the left mapping was taken up";
  EXPECT_EQ(ReadAt(h, 40000, 10), "");
  EXPECT_EQ(ReadAt(h, 29995, 10), content_.substr(29995, 5));
  CloseOSFile(h);

  // Deleted, its mapping goes; a new file under the name is read as it is.
  const std::size_t before = TMappedFileView::KeptCount();
  ASSERT_TRUE(DeleteOSFile(name_));
  EXPECT_EQ(TMappedFileView::KeptCount(), before - 1);
  const std::string fresh = WritePattern(name_, kSize, 5, 2);
  h = OpenOSFile(name_);
  EXPECT_EQ(ReadAt(h, 100, 20), fresh.substr(100, 20));
  EXPECT_EQ(ReadAt(h, 50000, 20), fresh.substr(50000, 20));
  CloseOSFile(h);
}

TEST_F(MappedReads, AreOffWithoutAMinimumAndSparedFaultsOfOthers) {
  {
    TPosixFileLayer unmapped({.MapMinimum = 0});
    TScopedOSFileLayer use(unmapped);
    TOSHandle h = OpenOSFile(name_, {});
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(ReadAt(h, 100, 50), content_.substr(100, 50));
    EXPECT_EQ(unmapped.MappedReads(h).Served, 0u);
    CloseOSFile(h);
  }
  // A fault outside a guarded copy still ends the process as SIGBUS, after
  // the handler is installed and has recovered a copy of its own.
  void* at = mmap(nullptr, std::size_t(kSize), PROT_READ, MAP_SHARED, outside_, 0);
  ASSERT_NE(at, MAP_FAILED);
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    char byte = 0;
    if (ftruncate(outside_, 0) != 0 || GuardedCopy(&byte, at, 1))
      _exit(10);
    byte = static_cast<volatile char*>(at)[0];
    _exit(11);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A sanitizer reports the fault and exits instead.
  EXPECT_TRUE(WIFSIGNALED(status) ? WTERMSIG(status) == SIGBUS : WEXITSTATUS(status) < 10)
      << "10: the guarded copy did not recover; 11: the stray fault was swallowed";
  munmap(at, std::size_t(kSize));
}

TEST(OSFiles, CreateEmptiesAnExistingFileAndHoldsItExclusively) {
  TTempDir dir;
  std::string name = dir.File("t.dat");
  WriteText(name, "old contents");
  TOSHandle h = CreateOSFile(name, false, false);
  ASSERT_NE(h, INVALID_OS_HANDLE);
  EXPECT_EQ(SeekOSFile(h, OS_SEEK_END, 0), 0);
  EXPECT_EQ(OpenOSFile(name, {.ReadOnly = true}), INVALID_OS_HANDLE);
  EXPECT_EQ(TranslateOSError(), KESTRO_OSEACCES);
  // Neither a second create nor a delete touches a file held open here.
  EXPECT_EQ(CreateOSFile(name, false, false), INVALID_OS_HANDLE);
  EXPECT_FALSE(DeleteOSFile(name));
  EXPECT_FALSE(RenameOSFile(name, dir.File("u.dat")));
  WriteOSFile(h, "new", 3);
  CloseOSFile(h);
  EXPECT_EQ(ReadAll(name), "new");
}

TEST(OSFiles, ReadOnlyFilesAndHandles) {
  TTempDir dir;
  std::string name = dir.File("ro.dat");
  EXPECT_EQ(GetFileReadOnlyState(name), -1);
  EXPECT_EQ(TranslateOSError(), KESTRO_OSENOENT);
  WriteText(name, "data");
  EXPECT_EQ(GetFileReadOnlyState(name), 0);
  // A read-only handle refuses writes; the file stays as it was.
  TOSHandle h = OpenOSFile(name, {.ReadOnly = true});
  ASSERT_NE(h, INVALID_OS_HANDLE);
  EXPECT_EQ(WriteOSFile(h, "x", 1), -1);
  EXPECT_EQ(TranslateOSError(), KESTRO_OSEACCES);
  EXPECT_FALSE(TruncateOSFile(h));
  CloseOSFile(h);
  ASSERT_EQ(chmod(name.c_str(), 0444), 0);
  EXPECT_EQ(GetFileReadOnlyState(name), 1);
  EXPECT_EQ(OpenOSFile(name, {}), INVALID_OS_HANDLE);
  EXPECT_EQ(TranslateOSError(), KESTRO_OSEACCES);
  EXPECT_EQ(CreateOSFile(name, false, false), INVALID_OS_HANDLE);
  EXPECT_FALSE(DeleteOSFile(name));
  h = OpenOSFile(name, {.ReadOnly = true});
  ASSERT_NE(h, INVALID_OS_HANDLE);
  CloseOSFile(h);
  // Renaming a read-only file is allowed.
  EXPECT_TRUE(RenameOSFile(name, dir.File("ro2.dat")));
  EXPECT_EQ(ReadAll(dir.File("ro2.dat")), "data");
}

TEST(OSFiles, RenameNeverOverwrites) {
  TTempDir dir;
  WriteText(dir.File("a.dat"), "A");
  WriteText(dir.File("b.dat"), "B");
  EXPECT_FALSE(RenameOSFile(dir.File("a.dat"), dir.File("b.dat")));
  EXPECT_EQ(GetLastOSError(), EEXIST);
  EXPECT_EQ(TranslateOSError(), KESTRO_OSEACCES);
  // A target that differs only in case is the same name here.
  EXPECT_FALSE(RenameOSFile(dir.File("a.dat"), dir.File("B.DAT")));
  EXPECT_EQ(ReadAll(dir.File("b.dat")), "B");
  // A change of case of the file itself is a rename.
  EXPECT_TRUE(RenameOSFile(dir.File("a.dat"), dir.File("A.DAT")));
  std::vector<std::string> names;
  ListFiles(names, dir.File("*.*"), true);
  EXPECT_EQ(names, (std::vector<std::string>{"A.DAT", "b.dat"}));
  EXPECT_FALSE(RenameOSFile(dir.File("missing.dat"), dir.File("c.dat")));
  EXPECT_EQ(TranslateOSError(), KESTRO_OSENOENT);
}

TEST(OSFiles, NamesAreFoundIgnoringCase) {
  TTempDir dir;
  ASSERT_EQ(mkdir(dir.File("Company").c_str(), 0777), 0);
  WriteText(dir.File("Company/company.DAT"), "rows");
  WriteText(dir.File("Company/\xE9t\xE9.dat"), "summer");  // "ete" with acute accents, 1252
  std::string base = dir.Path().string();
  EXPECT_EQ(FindFileNoCase(base + "/COMPANY/Company.dat"), base + "/Company/company.DAT");
  EXPECT_EQ(FindFileNoCase(base + "\\company\\COMPANY.dat"), base + "/Company/company.DAT");
  EXPECT_EQ(FindFileNoCase(base + "/company/\xC9T\xC9.DAT"), base + "/Company/\xE9t\xE9.dat");
  EXPECT_EQ(FindFileNoCase(base + "/Company/nothing.dat"), "");
  EXPECT_EQ(ReadAll(base + "/company/COMPANY.dat"), "rows");
  EXPECT_TRUE(FileExistsOnDisk(base + "/COMPANY/company.dat"));
  // A new file lands in the directory that exists, under the name asked for.
  TOSHandle h = CreateOSFile(base + "/COMPANY/New.dat", false, false);
  ASSERT_NE(h, INVALID_OS_HANDLE);
  CloseOSFile(h);
  EXPECT_TRUE(FileExistsOnDisk(base + "/Company/New.dat"));
  // The exact name wins over another spelling.
  WriteText(dir.File("Company/COMPANY.DAT"), "exact");
  EXPECT_EQ(ReadAll(base + "/Company/COMPANY.DAT"), "exact");
  EXPECT_TRUE(DeleteOSFile(base + "/company/NEW.DAT"));
  EXPECT_FALSE(FileExistsOnDisk(base + "/Company/New.dat"));
}

TEST(OSFiles, DosDateTimeAndExistence) {
  TTempDir dir;
  std::string name = dir.File("dated.dat");
  WriteText(name, "x");
  std::tm when{};
  when.tm_year = 2008 - 1900;
  when.tm_mon = 5;  // June
  when.tm_mday = 15;
  when.tm_hour = 13;
  when.tm_min = 45;
  when.tm_sec = 31;
  when.tm_isdst = -1;
  struct timeval times[2] = {{mktime(&when), 0}, {mktime(&when), 0}};
  ASSERT_EQ(utimes(name.c_str(), times), 0);
  std::uint32_t date = (28u << 9) | (6u << 5) | 15u;
  std::uint32_t time = (13u << 11) | (45u << 5) | 15u;  // seconds in 2-second steps
  EXPECT_EQ(static_cast<std::uint32_t>(GetFileDosDateTime(name)), (date << 16) | time);
  EXPECT_TRUE(FileExistsOnDisk(name));
  EXPECT_EQ(GetFileDosDateTime(dir.Path().string()), -1);
  EXPECT_FALSE(FileExistsOnDisk(dir.Path().string()));
  EXPECT_FALSE(FileExistsOnDisk(dir.File("missing.dat")));
  // A file dated before 1980 has no DOS time but still exists.
  struct timeval epoch[2] = {{86400, 0}, {86400, 0}};
  ASSERT_EQ(utimes(name.c_str(), epoch), 0);
  EXPECT_EQ(GetFileDosDateTime(name), -1);
  EXPECT_TRUE(FileExistsOnDisk(name));
}

TEST(OSFiles, ListFilesMatchesOrdinaryFilesOnly) {
  TTempDir dir;
  for (const char* name : {"Customer.dat", "vendor.DAT", "notes.txt", ".hidden.dat", "README"})
    WriteText(dir.File(name), "x");
  ASSERT_EQ(mkdir(dir.File("folder.dat").c_str(), 0777), 0);
  std::vector<std::string> names{"stale"};
  ListFiles(names, dir.File("*.dat"), false);
  EXPECT_EQ(names, (std::vector<std::string>{"Customer", "vendor"}));
  ListFiles(names, dir.File("*.DAT"), true);
  EXPECT_EQ(names, (std::vector<std::string>{"Customer.dat", "vendor.DAT"}));
  ListFiles(names, dir.File("*.*"), true);
  EXPECT_EQ(names, (std::vector<std::string>{"Customer.dat", "notes.txt", "README", "vendor.DAT"}));
  ListFiles(names, dir.File("?endor.*"), true);
  EXPECT_EQ(names, (std::vector<std::string>{"vendor.DAT"}));
  ListFiles(names, dir.File("*."), true);
  EXPECT_EQ(names, (std::vector<std::string>{"README"}));
  ListFiles(names, dir.File("*.idx"), true);
  EXPECT_TRUE(names.empty());
  names = {"stale"};
  ListFiles(names, dir.File("nowhere/*.dat"), true);
  EXPECT_TRUE(names.empty());
}

TEST(OSFiles, ErrnoTranslatesToTheEngineCodes) {
  struct Case {
    int errorNumber;
    std::uint16_t code;
  } cases[] = {
      {ENOENT, 11010}, {ENOTDIR, 11010}, {EMFILE, 11012}, {ENFILE, 11012}, {EACCES, 11013}, {EPERM, 11013},
      {EEXIST, 11013}, {EROFS, 11013},   {EBADF, 11014},  {ENOMEM, 11016}, {ENODEV, 11023}, {EXDEV, 11025},
      {0, 11047},      {EIO, 11047},     {ENOSPC, 11047}, {EAGAIN, 11047},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TranslateOSErrorCode(c.errorNumber), c.code) << c.errorNumber;
    SetLastOSError(c.errorNumber);
    EXPECT_EQ(TranslateOSError(), c.code);
  }
}

}  // namespace
}  // namespace kestro

// Byte-range locks and share modes of the OS file layer: exclusive,
// non-waiting, failing on any overlap even through one handle, exact unlocks,
// released with the handle or the process, and the same between two handles
// of one process as between two processes.
#include "engine/library/system/FaultFileLayer.h"
#include "engine/library/system/OSErrors.h"
#include "engine/library/system/OSFiles.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestro {
namespace {

using qv7test::AskChild;
using qv7test::TChildProcess;
using qv7test::TTempDir;

// The lock layout's top offsets and record-lock spans, with and without
// large-file support.
constexpr std::int64_t kTopLarge = INT64_MAX;
constexpr std::int64_t kSpanLarge = 1000000000;
constexpr std::int64_t kTopSmall = 0xFFFFFFFFLL;
constexpr std::int64_t kSpanSmall = 200000000;

class OSFileLocks : public ::testing::Test {
protected:
  void SetUp() override {
    name_ = dir_.File("table.dat");
    TOSHandle h = CreateOSFile(name_, false, false);
    ASSERT_NE(h, INVALID_OS_HANDLE);
    ASSERT_EQ(WriteOSFile(h, "0123456789", 10), 10);
    ASSERT_TRUE(CloseOSFile(h));
  }
  TOSHandle OpenShared() { return OpenOSFile(name_, {}); }
  // The handle under test, another that holds byte 50 and a probe, all
  // closed with the object.
  struct THandles {
    explicit THandles(OSFileLocks& test) : Mine(test.OpenShared()), Other(test.OpenShared()), Probe(test.OpenShared()) {
      EXPECT_TRUE(LockOSFileRange(Other, 50, 1));
    }
    ~THandles() {
      CloseOSFile(Probe);
      CloseOSFile(Other);
      CloseOSFile(Mine);
    }
    THandles(const THandles&) = delete;
    THandles& operator=(const THandles&) = delete;
    const TOSHandle Mine, Other, Probe;
  };
  // Runs Body on each case with fresh handles, under the POSIX layer, which
  // joins neighbouring ranges into one call to the OS, and under a layer
  // that takes and gives them back one by one.
  template <typename TCases, typename F>
  void EachCaseUnderBothLayers(const TCases& cases, F&& body) {
    TFaultFileLayer plain;
    for (const bool joined : {true, false}) {
      SCOPED_TRACE(joined ? "POSIX layer" : "one by one");
      std::unique_ptr<TScopedOSFileLayer> installed;
      if (!joined)
        installed = std::make_unique<TScopedOSFileLayer>(plain);
      for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const THandles handles(*this);
        body(c, handles.Mine, handles.Probe);
      }
    }
  }

  TTempDir dir_;
  std::string name_;
};

TEST_F(OSFileLocks, OverlapFailsEvenThroughTheSameHandle) {
  TOSHandle h = OpenShared();
  ASSERT_NE(h, INVALID_OS_HANDLE);
  ASSERT_TRUE(LockOSFileRange(h, 100, 10));  // bytes 100..109
  struct Case {
    std::int64_t offset, length;
    bool succeeds;
  } cases[] = {
      {100, 10, false}, {105, 1, false}, {95, 6, false}, {109, 5, false},
      {90, 40, false},  {110, 1, true},  {99, 1, true},
  };
  for (const auto& c : cases) {
    bool locked = LockOSFileRange(h, c.offset, c.length);
    EXPECT_EQ(locked, c.succeeds) << c.offset << "+" << c.length;
    if (!locked) {
      EXPECT_EQ(GetLastOSError(), EAGAIN);
    }
  }
  ASSERT_TRUE(CloseOSFile(h));
}

TEST_F(OSFileLocks, UnlockMustMatchAHeldRangeExactly) {
  TOSHandle h = OpenShared();
  ASSERT_TRUE(LockOSFileRange(h, 100, 10));
  EXPECT_FALSE(UnlockOSFileRange(h, 100, 5));
  EXPECT_FALSE(UnlockOSFileRange(h, 100, 11));
  EXPECT_FALSE(UnlockOSFileRange(h, 101, 9));
  EXPECT_FALSE(UnlockOSFileRange(h, 200, 1));
  // A partial unlock released nothing: the whole range is still held.
  TOSHandle other = OpenShared();
  EXPECT_FALSE(LockOSFileRange(other, 100, 1));
  EXPECT_TRUE(UnlockOSFileRange(h, 100, 10));
  EXPECT_FALSE(UnlockOSFileRange(h, 100, 10));  // not held twice
  EXPECT_TRUE(LockOSFileRange(other, 100, 10));
  CloseOSFile(other);
  CloseOSFile(h);
}

// A batch unlock gives back exactly the listed ranges, each of which must
// match a held range as a single unlock must; at the first that does not,
// those before it are free and it and the rest are held. The POSIX layer
// joins neighbouring ranges into one OS call, which must not free a
// neighbour the handle holds but did not list; the plain layer in front of
// it takes them one by one. Both must answer alike.
TEST_F(OSFileLocks, UnlockManyFreesExactlyTheListedRanges) {
  struct Case {
    const char* what;
    std::vector<TOSRange> unlock;
    std::int32_t result;
    std::vector<TOSRange> freeAfter;
    std::vector<TOSRange> heldAfter;
    std::vector<TOSRange> stillMine;  // the handle can still give back exactly
  };
  // Held by the handle: 99, 100, 101, 102, 103-104, 105, 110 and 200-209;
  // by another handle: 50.
  const std::vector<TOSRange> mine = {{99, 1}, {100, 1}, {101, 1}, {102, 1}, {103, 2}, {105, 1}, {110, 1}, {200, 10}};
  const Case cases[] = {
      {"runs and lone ranges",
       {{100, 1}, {101, 1}, {102, 1}, {103, 2}, {110, 1}, {200, 10}},
       -1,
       {{100, 5}, {110, 1}, {200, 10}},
       {{99, 1}, {105, 1}},
       {{99, 1}, {105, 1}}},
      {"a length that does not match",
       {{100, 1}, {101, 1}, {102, 3}, {103, 2}},
       2,
       {{100, 2}},
       {{99, 1}, {102, 1}, {103, 2}, {105, 1}},
       {{102, 1}, {103, 2}}},
      {"a range the handle does not hold",
       {{101, 1}, {102, 1}, {50, 1}, {110, 1}},
       2,
       {{101, 2}},
       {{50, 1}, {100, 1}, {103, 2}, {110, 1}},
       {{110, 1}}},
      {"the same range twice", {{200, 10}, {200, 10}}, 1, {{200, 10}}, {{99, 1}, {105, 1}}, {{105, 1}}},
      {"nothing listed", {}, -1, {}, {{99, 1}, {200, 10}}, {{200, 10}}},
  };
  EachCaseUnderBothLayers(cases, [&](const Case& c, TOSHandle h, TOSHandle probe) {
    for (const TOSRange& r : mine)
      ASSERT_TRUE(LockOSFileRange(h, r.Offset, r.Length));
    SetLastOSError(0);
    EXPECT_EQ(UnlockOSFileRanges(h, c.unlock.data(), static_cast<std::int32_t>(c.unlock.size())), c.result);
    if (c.result >= 0) {
      EXPECT_EQ(GetLastOSError(), ENOLCK);
    }
    for (const TOSRange& r : c.freeAfter) {
      EXPECT_TRUE(LockOSFileRange(probe, r.Offset, r.Length)) << r.Offset << "+" << r.Length;
      UnlockOSFileRange(probe, r.Offset, r.Length);
    }
    for (const TOSRange& r : c.heldAfter)
      EXPECT_FALSE(LockOSFileRange(probe, r.Offset, r.Length)) << r.Offset << "+" << r.Length;
    for (const TOSRange& r : c.stillMine)
      EXPECT_TRUE(UnlockOSFileRange(h, r.Offset, r.Length)) << r.Offset << "+" << r.Length;
  });
}

// A batch lock takes every range or none, and each range taken is then
// given back on its own.
TEST_F(OSFileLocks, LockManyTakesEveryRangeOrNone) {
  struct Case {
    const char* what;
    std::vector<TOSRange> lock;
    bool taken;
  };
  // Held by the handle: 100; by another handle: 50.
  const Case cases[] = {
      {"runs in falling order and lone ranges", {{205, 2}, {203, 2}, {202, 1}, {300, 1}, {90, 3}}, true},
      {"one range", {{120, 1}}, true},
      {"a range the handle holds", {{98, 1}, {99, 1}, {100, 1}, {101, 1}}, false},
      {"a range another handle holds", {{120, 1}, {49, 3}, {60, 1}}, false},
      {"ranges overlapping each other", {{130, 4}, {133, 1}}, false},
      {"an empty range", {{140, 1}, {141, 0}}, false},
      {"nothing listed", {}, true},
  };
  EachCaseUnderBothLayers(cases, [&](const Case& c, TOSHandle h, TOSHandle probe) {
    ASSERT_TRUE(LockOSFileRange(h, 100, 1));
    EXPECT_EQ(LockOSFileRanges(h, c.lock.data(), static_cast<std::int32_t>(c.lock.size())), c.taken);
    for (const TOSRange& r : c.lock) {
      if (r.Length < 1 || (r.Offset <= 100 && 100 < r.Offset + r.Length) ||
          (r.Offset <= 50 && 50 < r.Offset + r.Length))
        continue;
      // Held by the handle when taken, free otherwise: no piece of a
      // refused batch stays behind.
      EXPECT_EQ(LockOSFileRange(probe, r.Offset, r.Length), !c.taken) << r.Offset << "+" << r.Length;
      if (!c.taken)
        UnlockOSFileRange(probe, r.Offset, r.Length);
    }
    if (c.taken) {
      // Each range is the handle's own, to be given back exactly.
      EXPECT_FALSE(LockOSFileRange(h, c.lock.empty() ? 100 : c.lock[0].Offset, 1));
      for (const TOSRange& r : c.lock)
        EXPECT_TRUE(UnlockOSFileRange(h, r.Offset, r.Length)) << r.Offset << "+" << r.Length;
      for (const TOSRange& r : c.lock)
        EXPECT_TRUE(LockOSFileRange(probe, r.Offset, r.Length)) << r.Offset << "+" << r.Length;
    }
    EXPECT_TRUE(UnlockOSFileRange(h, 100, 1));
    EXPECT_FALSE(LockOSFileRange(probe, 50, 1));
  });
}

TEST_F(OSFileLocks, TwoHandlesOfOneProcessExcludeEachOther) {
  TOSHandle a = OpenShared();
  TOSHandle b = OpenShared();
  ASSERT_TRUE(LockOSFileRange(a, 50, 20));
  EXPECT_FALSE(LockOSFileRange(b, 60, 1));
  EXPECT_FALSE(UnlockOSFileRange(b, 50, 20));  // another handle's lock is not b's to drop
  EXPECT_TRUE(LockOSFileRange(b, 70, 1));
  EXPECT_FALSE(LockOSFileRange(a, 70, 1));
  // Closing a handle releases its locks, and only its own.
  ASSERT_TRUE(CloseOSFile(a));
  EXPECT_TRUE(LockOSFileRange(b, 50, 20));
  TOSHandle c = OpenShared();
  EXPECT_FALSE(LockOSFileRange(c, 70, 1));
  CloseOSFile(c);
  CloseOSFile(b);
}

TEST_F(OSFileLocks, EngineLayoutRangesAtTheTopOfTheOffsetSpace) {
  TOSHandle a = OpenShared();
  TOSHandle b = OpenShared();
  for (auto [top, span] : {std::pair{kTopLarge, kSpanLarge}, std::pair{kTopSmall, kSpanSmall}}) {
    // The table lock covers every record-lock byte (T - r) and no semaphore.
    ASSERT_TRUE(LockOSFileRange(a, top - span, span)) << top;
    EXPECT_FALSE(LockOSFileRange(b, top - 1, 1));
    EXPECT_FALSE(LockOSFileRange(b, top - span, 1));
    EXPECT_TRUE(LockOSFileRange(b, top - span - 1, 1));  // semaphore 1
    ASSERT_TRUE(UnlockOSFileRange(a, top - span, span));
    EXPECT_TRUE(LockOSFileRange(b, top - 1, 1));  // record 1
    EXPECT_FALSE(LockOSFileRange(a, top - span, span));
    ASSERT_TRUE(UnlockOSFileRange(b, top - 1, 1));
    ASSERT_TRUE(UnlockOSFileRange(b, top - span - 1, 1));
  }
  // The share byte above every engine range is not for callers.
  EXPECT_FALSE(LockOSFileRange(a, OS_SHARE_LOCK_BYTE, 1));
  EXPECT_EQ(GetLastOSError(), EINVAL);
  EXPECT_FALSE(LockOSFileRange(a, OS_SHARE_LOCK_BYTE - 1, 2));
  // Nor is the exclusive marker halfway up, nor a range across it.
  EXPECT_FALSE(LockOSFileRange(a, OS_EXCLUSIVE_LOCK_BYTE, 1));
  EXPECT_EQ(GetLastOSError(), EINVAL);
  EXPECT_FALSE(LockOSFileRange(a, OS_EXCLUSIVE_LOCK_BYTE - 5, 6));
  EXPECT_TRUE(LockOSFileRange(a, OS_EXCLUSIVE_LOCK_BYTE - 5, 5));
  EXPECT_TRUE(LockOSFileRange(a, OS_EXCLUSIVE_LOCK_BYTE + 1, 5));
  EXPECT_FALSE(LockOSFileRange(a, 10, 0));
  EXPECT_FALSE(LockOSFileRange(a, -1, 1));
  CloseOSFile(a);
  CloseOSFile(b);
}

TEST_F(OSFileLocks, LockHeldByAnotherProcessUntilItIsKilled) {
  const std::string name = name_;
  TChildProcess holder([&name] {
    TOSHandle h = OpenOSFile(name, {});
    return h != INVALID_OS_HANDLE && LockOSFileRange(h, kTopLarge - kSpanLarge, kSpanLarge) ? 'L' : 'F';
  });
  ASSERT_EQ(holder.Answer(), 'L');
  TOSHandle h = OpenShared();
  EXPECT_FALSE(LockOSFileRange(h, kTopLarge - 7, 1));
  EXPECT_TRUE(LockOSFileRange(h, kTopLarge - kSpanLarge - 3, 1));
  holder.Kill();  // SIGKILL: the process gets no chance to unlock
  EXPECT_TRUE(LockOSFileRange(h, kTopLarge - 7, 1));
  CloseOSFile(h);
}

TEST_F(OSFileLocks, ClosingAnotherHandleKeepsTheLocksOfTheFirst) {
  // Plain process-wide record locks would vanish when any descriptor of the
  // file closes; ours belong to the handle that took them.
  TOSHandle holder = OpenShared();
  ASSERT_TRUE(LockOSFileRange(holder, 1000, 1));
  TOSHandle passer = OpenShared();
  ASSERT_TRUE(CloseOSFile(passer));
  const std::string name = name_;
  auto probe = [&name] {
    TOSHandle h = OpenOSFile(name, {});
    if (h == INVALID_OS_HANDLE)
      return 'F';
    return LockOSFileRange(h, 1000, 1) ? 'U' : 'L';
  };
  EXPECT_EQ(AskChild(probe), 'L');
  CloseOSFile(holder);
  EXPECT_EQ(AskChild(probe), 'U');
}

// The open file can outlive its handle: a child forked while it was open
// holds it too, as the kernel may for a moment after a transfer it made.
// Its share and ranges still go with the handle.
TEST_F(OSFileLocks, ClosingAHandleFreesItsLocksWhileTheOpenFileLivesOn) {
  TOSHandle first = OpenOSFile(name_, {.Exclusive = true});
  ASSERT_NE(first, INVALID_OS_HANDLE);
  ASSERT_TRUE(LockOSFileRange(first, 1000, 1));
  TChildProcess heir([] { return 'H'; });
  ASSERT_EQ(heir.Answer(), 'H');
  ASSERT_TRUE(CloseOSFile(first));
  TOSHandle again = OpenOSFile(name_, {.Exclusive = true});
  ASSERT_NE(again, INVALID_OS_HANDLE);
  EXPECT_TRUE(LockOSFileRange(again, 1000, 1));
  CloseOSFile(again);
}

TEST_F(OSFileLocks, ShareModesWithinOneProcess) {
  struct Case {
    bool firstExclusive, secondExclusive, secondReadOnly;
    bool secondOpens;
  } cases[] = {
      {false, false, false, true}, {false, false, true, true}, {false, true, false, false}, {false, true, true, false},
      {true, false, false, false}, {true, false, true, false}, {true, true, false, false},
  };
  for (const auto& c : cases) {
    TOSHandle first = OpenOSFile(name_, {.Exclusive = c.firstExclusive});
    ASSERT_NE(first, INVALID_OS_HANDLE);
    TOSHandle second = OpenOSFile(name_, {.ReadOnly = c.secondReadOnly, .Exclusive = c.secondExclusive});
    EXPECT_EQ(second != INVALID_OS_HANDLE, c.secondOpens) << c.firstExclusive << c.secondExclusive << c.secondReadOnly;
    if (second == INVALID_OS_HANDLE) {
      EXPECT_EQ(TranslateOSError(), KESTRO_OSEACCES);
    } else {
      CloseOSFile(second);
    }
    CloseOSFile(first);
  }
}

TEST_F(OSFileLocks, ExclusiveOpenOfAnotherProcessKeepsEveryoneOutUntilItDies) {
  const std::string name = name_;
  TChildProcess holder(
      [&name] { return OpenOSFile(name, {.ReadOnly = true, .Exclusive = true}) != INVALID_OS_HANDLE ? 'X' : 'F'; });
  ASSERT_EQ(holder.Answer(), 'X');
  EXPECT_EQ(OpenShared(), INVALID_OS_HANDLE);
  EXPECT_EQ(TranslateOSError(), KESTRO_OSEACCES);
  EXPECT_EQ(CreateOSFile(name_, false, false), INVALID_OS_HANDLE);
  EXPECT_FALSE(DeleteOSFile(name_));
  holder.Kill();
  TOSHandle h = OpenOSFile(name_, {.Exclusive = true});
  EXPECT_NE(h, INVALID_OS_HANDLE);
  CloseOSFile(h);
}

TEST_F(OSFileLocks, FileOpenElsewhereIsNeitherTruncatedDeletedNorRenamed) {
  const std::string name = name_;
  TChildProcess reader([&name] { return OpenOSFile(name, {.ReadOnly = true}) != INVALID_OS_HANDLE ? 'O' : 'F'; });
  ASSERT_EQ(reader.Answer(), 'O');
  EXPECT_EQ(CreateOSFile(name_, false, false), INVALID_OS_HANDLE);
  EXPECT_EQ(TranslateOSError(), KESTRO_OSEACCES);
  EXPECT_FALSE(DeleteOSFile(name_));
  EXPECT_EQ(TranslateOSError(), KESTRO_OSEACCES);
  EXPECT_FALSE(RenameOSFile(name_, dir_.File("moved.dat")));
  EXPECT_EQ(TranslateOSError(), KESTRO_OSEACCES);
  // The refused create left the contents alone.
  TOSHandle h = OpenOSFile(name_, {.ReadOnly = true});
  EXPECT_EQ(SeekOSFile(h, OS_SEEK_END, 0), 10);
  CloseOSFile(h);
  reader.Kill();
  EXPECT_TRUE(RenameOSFile(name_, dir_.File("moved.dat")));
  EXPECT_TRUE(DeleteOSFile(dir_.File("moved.dat")));
}

// A table that is read-only on disk (no write bit: the descriptor can only
// read, even for root) still excludes: ranges between handles and
// processes, and an exclusive open against every other open.
TEST_F(OSFileLocks, ReadOnlyFileExcludesBetweenHandlesAndProcesses) {
  ASSERT_EQ(chmod(name_.c_str(), 0444), 0);
  const std::string name = name_;
  auto openReadOnly = [&name](bool exclusive) { return OpenOSFile(name, {.ReadOnly = true, .Exclusive = exclusive}); };
  TOSHandle a = openReadOnly(false);
  TOSHandle b = openReadOnly(false);
  ASSERT_NE(a, INVALID_OS_HANDLE);
  ASSERT_NE(b, INVALID_OS_HANDLE);
  ASSERT_TRUE(LockOSFileRange(a, kTopLarge - 7, 1));
  EXPECT_FALSE(LockOSFileRange(b, kTopLarge - 7, 1));
  EXPECT_EQ(GetLastOSError(), EAGAIN);
  EXPECT_FALSE(LockOSFileRange(b, kTopLarge - kSpanLarge, kSpanLarge));
  EXPECT_FALSE(LockOSFileRange(a, kTopLarge - 7, 1));  // the same handle too
  ASSERT_TRUE(LockOSFileRange(b, kTopLarge - 8, 1));
  // Another process is refused either lock while this one holds them.
  auto probe = [&openReadOnly] {
    TOSHandle h = openReadOnly(false);
    if (h == INVALID_OS_HANDLE)
      return 'F';
    return LockOSFileRange(h, kTopLarge - 8, 2) ? 'U' : 'L';
  };
  EXPECT_EQ(AskChild(probe), 'L');
  ASSERT_TRUE(UnlockOSFileRange(a, kTopLarge - 7, 1));
  EXPECT_EQ(AskChild(probe), 'L');
  ASSERT_TRUE(CloseOSFile(b));
  EXPECT_EQ(AskChild(probe), 'U');
  // And this process is refused while another holds it, until it dies.
  TChildProcess holder([&openReadOnly] {
    TOSHandle h = openReadOnly(false);
    return h != INVALID_OS_HANDLE && LockOSFileRange(h, 1000, 10) ? 'L' : 'F';
  });
  ASSERT_EQ(holder.Answer(), 'L');
  EXPECT_FALSE(LockOSFileRange(a, 1009, 1));
  holder.Kill();
  EXPECT_TRUE(LockOSFileRange(a, 1009, 1));
  CloseOSFile(a);
}

TEST_F(OSFileLocks, ExclusiveOpenOfAReadOnlyFileKeepsOthersOut) {
  ASSERT_EQ(chmod(name_.c_str(), 0444), 0);
  const std::string name = name_;
  auto openReadOnly = [&name](bool exclusive) { return OpenOSFile(name, {.ReadOnly = true, .Exclusive = exclusive}); };
  auto probe = [&openReadOnly](bool exclusive) {
    return [&openReadOnly, exclusive] {
      TOSHandle h = openReadOnly(exclusive);
      return h == INVALID_OS_HANDLE ? 'R' : 'O';
    };
  };
  // Within the process, in both orders.
  for (bool exclusiveFirst : {true, false}) {
    TOSHandle first = openReadOnly(exclusiveFirst);
    ASSERT_NE(first, INVALID_OS_HANDLE);
    for (bool exclusive : {false, true}) {
      if (!exclusiveFirst && !exclusive)
        continue;  // two shared opens share
      TOSHandle second = openReadOnly(exclusive);
      EXPECT_EQ(second, INVALID_OS_HANDLE) << exclusiveFirst << exclusive;
      EXPECT_EQ(TranslateOSError(), KESTRO_OSEACCES);
      EXPECT_EQ(AskChild(probe(exclusive)), 'R') << exclusiveFirst << exclusive;
    }
    EXPECT_FALSE(RenameOSFile(name_, dir_.File("moved.dat")));
    CloseOSFile(first);
  }
  EXPECT_EQ(AskChild(probe(true)), 'O');
  // Another process's exclusive open keeps this one out until it dies.
  TChildProcess holder(probe(true));
  ASSERT_EQ(holder.Answer(), 'O');
  EXPECT_EQ(openReadOnly(false), INVALID_OS_HANDLE);
  EXPECT_EQ(openReadOnly(true), INVALID_OS_HANDLE);
  holder.Kill();
  TOSHandle h = openReadOnly(true);
  EXPECT_NE(h, INVALID_OS_HANDLE);
  CloseOSFile(h);
}

// The same for a user who may read the file but not write it, against
// handles that can write it. Switching to such a user takes root.
TEST_F(OSFileLocks, AUserWithoutWritePermissionExcludesAndIsExcluded) {
  if (geteuid() != 0)
    GTEST_SKIP() << "switching to a user without write permission needs root";
  ASSERT_EQ(chmod(dir_.Path().c_str(), 0755), 0);  // the file stays 0644, root's
  const std::string name = name_;
  // A child that becomes user and group 65534, opens read-only and locks
  // Offset (none when negative): 'L' locked, 'B' lock refused, 'O' opened,
  // 'R' open refused; 'S' could not switch, 'W' could still write.
  auto reader = [&name](bool exclusive, std::int64_t offset) {
    return [&name, exclusive, offset] {
      if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
        return 'S';
      if (OpenOSFile(name, {}) != INVALID_OS_HANDLE)
        return 'W';
      TOSHandle h = OpenOSFile(name, {.ReadOnly = true, .Exclusive = exclusive});
      if (h == INVALID_OS_HANDLE)
        return 'R';
      if (offset < 0)
        return 'O';
      return LockOSFileRange(h, offset, 1) ? 'L' : 'B';
    };
  };
  TOSHandle h = OpenShared();
  ASSERT_TRUE(LockOSFileRange(h, 1000, 1));
  EXPECT_EQ(AskChild(reader(false, 1000)), 'B');
  EXPECT_EQ(AskChild(reader(true, -1)), 'R');
  {
    TChildProcess holder(reader(false, 2000));
    ASSERT_EQ(holder.Answer(), 'L');
    EXPECT_FALSE(LockOSFileRange(h, 2000, 1));
    EXPECT_EQ(AskChild(reader(false, 2000)), 'B');
  }
  EXPECT_EQ(AskChild(reader(false, 2000)), 'L');
  CloseOSFile(h);
  TChildProcess holder(reader(true, -1));
  ASSERT_EQ(holder.Answer(), 'O');
  EXPECT_EQ(OpenShared(), INVALID_OS_HANDLE);
  EXPECT_EQ(AskChild(reader(false, -1)), 'R');
  holder.Kill();
  EXPECT_EQ(AskChild(reader(false, -1)), 'O');
}

}  // namespace
}  // namespace kestro

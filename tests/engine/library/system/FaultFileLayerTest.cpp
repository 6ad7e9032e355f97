// The fault-injecting file layer: failing chosen calls, a full disk, and a
// crash that returns files to their last flushed state.
#include "engine/library/system/FaultFileLayer.h"
#include "engine/library/system/OSErrors.h"
#include "engine/library/system/OSFiles.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace kestro {
namespace {

using qv7test::TTempDir;

// Sends the OS file functions through a TFaultFileLayer, installed for a scope, and checks what
// injected failures, a limited disk and a simulated crash leave behind. Contents and Put use those
// same functions, so they too meet whatever rule is active, which is why tests arm a failure only
// after their setup. The path form of Contents opens and closes its own handle; the handle form
// works on the caller's.
std::string Contents(const std::string& path) {
  TOSHandle h = OpenOSFile(path, {.ReadOnly = true});
  // The marker keeps a missing file distinct from an empty one, which gives "".
  if (h == INVALID_OS_HANDLE)
    return "<missing>";
  std::string text(static_cast<std::size_t>(SeekOSFile(h, OS_SEEK_END, 0)), '\0');
  SeekOSFile(h, OS_SEEK_BEGIN, 0);
  ReadOSFile(h, text.data(), static_cast<std::int32_t>(text.size()));
  CloseOSFile(h);
  return text;
}

// What the file holds, read through an open handle.
std::string Contents(TOSHandle h) {
  // Seeking to the end returns the size. The read then leaves the caller's handle at the end of
  // the file, so a later write has to seek first, as Put does.
  std::string text(static_cast<std::size_t>(SeekOSFile(h, OS_SEEK_END, 0)), '\0');
  SeekOSFile(h, OS_SEEK_BEGIN, 0);
  ReadOSFile(h, text.data(), static_cast<std::int32_t>(text.size()));
  return text;
}

// Writes at an absolute offset, whatever the current position. A failed ASSERT marks the test as
// failed but returns only from Put, not from the calling test.
void Put(TOSHandle h, std::int64_t at, const std::string& text) {
  ASSERT_EQ(SeekOSFile(h, OS_SEEK_BEGIN, at), at);
  ASSERT_EQ(WriteOSFile(h, text.data(), static_cast<std::int32_t>(text.size())),
            static_cast<std::int32_t>(text.size()));
}

TEST(FaultFileLayer, FailsTheNthCallOfTheChosenKinds) {
  TTempDir dir;
  TFaultFileLayer faults;
  TScopedOSFileLayer installed(faults);
  TOSHandle h = CreateOSFile(dir.File("f.dat"), false, false);
  ASSERT_NE(h, INVALID_OS_HANDLE);
  // Writes and flushes share one count: "a" is the first, the flush the second and "b" the third,
  // which fails.
  faults.FailCall(OS_CALL_WRITE | OS_CALL_FLUSH, 3, EIO);
  EXPECT_EQ(WriteOSFile(h, "a", 1), 1);
  EXPECT_TRUE(FlushOSFile(h));
  EXPECT_EQ(SeekOSFile(h, OS_SEEK_END, 0), 1);  // not a counted kind
  EXPECT_EQ(WriteOSFile(h, "b", 1), -1);        // third of the kinds
  EXPECT_EQ(GetLastOSError(), EIO);
  EXPECT_EQ(WriteOSFile(h, "c", 1), 1);  // a one-off rule is spent
  // The last argument makes the rule lasting, so both lock attempts fail until ClearFailures.
  faults.FailCall(OS_CALL_LOCK, 1, EIO, true);
  EXPECT_FALSE(LockOSFileRange(h, 10, 1));
  EXPECT_FALSE(LockOSFileRange(h, 20, 1));
  faults.ClearFailures();
  EXPECT_TRUE(LockOSFileRange(h, 20, 1));
  // Failed calls count too: the writes of "a", "b" and "c", and two refused locks plus one
  // granted.
  EXPECT_EQ(faults.CallCount(OS_CALL_WRITE), 3u);
  EXPECT_EQ(faults.CallCount(OS_CALL_LOCK), 3u);
  faults.FailCall(OS_CALL_CLOSE, 1, EIO);
  EXPECT_FALSE(CloseOSFile(h));  // reported, yet the handle is gone
  // The failed write left no byte and did not move the position, so "c" follows "a" directly.
  EXPECT_EQ(Contents(dir.File("f.dat")), "ac");
  faults.FailCall(OS_CALL_OPEN, 1, EMFILE);
  EXPECT_EQ(OpenOSFile(dir.File("f.dat"), {.ReadOnly = true}), INVALID_OS_HANDLE);
  EXPECT_EQ(TranslateOSError(), KESTRO_OSEMFILE);
}

TEST(FaultFileLayer, AFailureInjectedIntoABatchOfReadsFailsThatReadAlone) {
  TTempDir dir;
  TFaultFileLayer layer;
  TScopedOSFileLayer scope(layer);
  TOSHandle h = CreateOSFile(dir.File("batch.dat"), false, false);
  ASSERT_NE(h, INVALID_OS_HANDLE);
  ASSERT_EQ(WriteOSFile(h, "abcdefghijklmnopqrstuvwxyz", 26), 26);
  char out[5][4] = {};
  TOSRead reads[5];
  // Offsets run downwards: 20, 15, 10, 5, 0. The two -7 values match no expected outcome, so a
  // result left unset would show.
  for (int i = 0; i < 5; ++i)
    reads[i] = {out[i], 4, 20 - 5 * i, -7, -7};
  layer.FailCall(OS_CALL_READ, 3, EIO);
  // Cleared first, so the EIO checked below must come from the batch.
  SetLastOSError(0);
  ReadOSFileMany(h, reads, 5);
  EXPECT_EQ(GetLastOSError(), EIO);
  // The third read, at offset 10, is the one that fails; the reads after it still deliver their
  // bytes.
  const char* expected[] = {"uvwx", "pqrs", nullptr, "fghi", "abcd"};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    if (!expected[i]) {
      EXPECT_EQ(reads[i].Result, -1);
      EXPECT_EQ(reads[i].Error, EIO);
    } else {
      EXPECT_EQ(reads[i].Result, 4);
      EXPECT_EQ(reads[i].Error, 0);
      EXPECT_EQ(std::string(out[i], 4), expected[i]);
    }
  }
  EXPECT_EQ(layer.CallCount(OS_CALL_READ), 5u);
  // The last read starts at offset 0 and takes 4 bytes.
  EXPECT_EQ(SeekOSFile(h, OS_SEEK_CURRENT, 0), 4) << "the position ends after the last read";
  CloseOSFile(h);
}

TEST(FaultFileLayer, FullDiskWritesWhatFitsAndFails) {
  TTempDir dir;
  TFaultFileLayer faults;
  TScopedOSFileLayer installed(faults);
  TOSHandle h = CreateOSFile(dir.File("f.dat"), false, false);
  Put(h, 0, "0123456789");
  faults.SetFreeSpace(4);
  // The position is 10 and 4 bytes are free, so "abcd" reaches the file and uses up the space, yet
  // the call as a whole reports -1.
  EXPECT_EQ(WriteOSFile(h, "abcdefgh", 8), -1);
  EXPECT_EQ(GetLastOSError(), ENOSPC);
  EXPECT_EQ(faults.FreeSpace(), 0);
  Put(h, 2, "XY");  // inside the file: no new space needed
  // The 10 original bytes plus the 4 that fitted.
  ASSERT_EQ(SeekOSFile(h, OS_SEEK_END, 0), 14);
  EXPECT_EQ(WriteOSFile(h, "z", 1), -1);
  CloseOSFile(h);
  EXPECT_EQ(Contents(dir.File("f.dat")), "01XY456789abcd");
}

TEST(FaultFileLayer, CrashLosesWhatWasNotFlushed) {
  TTempDir dir;
  TFaultFileLayer faults;
  TScopedOSFileLayer installed(faults);
  std::string kept = dir.File("kept.dat"), fresh = dir.File("fresh.dat");
  TOSHandle h = CreateOSFile(kept, false, false);
  Put(h, 0, "AAAAAAAAAA");
  // Fixes the ten As as the state the crash must bring back.
  ASSERT_TRUE(FlushOSFile(h));
  EXPECT_FALSE(faults.HasUnflushedWrites(kept));
  Put(h, 3, "BBB");
  Put(h, 8, "CCCCCC");
  // Truncation cuts at the current position, so this seek sets the new length of 5. The write at
  // 12 then grows the file again, leaving a gap for the crash to undo.
  ASSERT_EQ(SeekOSFile(h, OS_SEEK_BEGIN, 5), 5);
  ASSERT_TRUE(TruncateOSFile(h));
  Put(h, 12, "D");
  EXPECT_TRUE(faults.HasUnflushedWrites(kept));
  // Created but not flushed: after the crash the file still exists, only empty.
  TOSHandle g = CreateOSFile(fresh, false, false);
  Put(g, 0, "never flushed");
  // Held when the crash comes, so locking the same range later shows that the lock was released.
  ASSERT_TRUE(LockOSFileRange(h, 100, 1));
  ASSERT_TRUE(faults.Crash());
  EXPECT_EQ(Contents(kept), "AAAAAAAAAA");
  EXPECT_EQ(Contents(fresh), "");
  // The crash closed the handles: the old ones are dead, locks are gone.
  EXPECT_EQ(WriteOSFile(h, "x", 1), -1);
  TOSHandle again = OpenOSFile(kept, {.Exclusive = true});
  ASSERT_NE(again, INVALID_OS_HANDLE);
  EXPECT_TRUE(LockOSFileRange(again, 100, 1));
  CloseOSFile(again);
}

// Random writes, truncations and flushes over a few files, checked against a
// model of what each file held at its last flush.
TEST(FaultFileLayer, CrashRestoresTheFlushedStateOfRandomWork) {
  TTempDir dir;
  // A fixed seed repeats the same operations on each run, so a failing round can be reproduced.
  std::mt19937 random(20080615);
  for (int round = 0; round < 40; ++round) {
    TFaultFileLayer faults;
    TScopedOSFileLayer installed(faults);
    std::string names[2] = {dir.File("a.dat"), dir.File("b.dat")};
    // The model: live is what each file holds now, flushed what it held at its last flush. Both
    // start empty, matching a new file that comes back empty when it was not flushed.
    std::string live[2], flushed[2];
    TOSHandle handles[2];
    for (int f = 0; f < 2; ++f) {
      handles[f] = CreateOSFile(names[f], false, false);
      ASSERT_NE(handles[f], INVALID_OS_HANDLE);
    }
    for (int step = 0; step < 60; ++step) {
      int f = static_cast<int>(random() % 2);
      // One draw in five truncates, one flushes and the other three write.
      switch (random() % 5) {
        case 0: {
          std::int64_t at = random() % 300;
          ASSERT_EQ(SeekOSFile(handles[f], OS_SEEK_BEGIN, at), at);
          ASSERT_TRUE(TruncateOSFile(handles[f]));
          // The offset may lie past the end, and then truncation extends the file with zeros: a
          // 100-byte file cut at 250 grows to 250.
          live[f].resize(static_cast<std::size_t>(at), '\0');
          break;
        }
        case 1:
          ASSERT_TRUE(FlushOSFile(handles[f]));
          flushed[f] = live[f];
          break;
        default: {
          std::size_t at = random() % 300, length = 1 + random() % 40;
          std::string text(length, static_cast<char>('a' + random() % 26));
          Put(handles[f], static_cast<std::int64_t>(at), text);
          // A write past the end leaves a zero-filled gap: 5 bytes at offset 20 of a 10-byte file
          // give 25 bytes, with 10 to 19 zero.
          if (live[f].size() < at + length)
            live[f].resize(at + length, '\0');
          live[f].replace(at, length, text);
        }
      }
      // Checks ordinary reads after each step, apart from the crash. It moves the position, which
      // does no harm because truncations and writes seek first.
      ASSERT_EQ(Contents(handles[f]), live[f]);
    }
    ASSERT_TRUE(faults.Crash());
    for (int f = 0; f < 2; ++f) {
      ASSERT_EQ(Contents(names[f]), flushed[f]) << "round " << round << " file " << f;
      // The next round creates the same names and expects them empty.
      ASSERT_TRUE(DeleteOSFile(names[f]));
    }
  }
}

}  // namespace
}  // namespace kestro

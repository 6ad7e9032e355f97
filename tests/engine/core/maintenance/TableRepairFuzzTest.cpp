// Verification and repair of tables with random bytes damaged in all three
// files, BLOB chains looping back on themselves included: verification
// changes no byte, and each run ends with a result or an engine error,
// never a crash or a hang (the sanitizer build runs this too); a table that
// repair could open verifies sound afterwards.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/core/cursor/DataCursor.h"
#include "engine/core/engine/EngineErrors.h"
#include "tests/engine/core/maintenance/RepairTestSupport.h"

namespace kestro {
namespace {

using namespace qv7test;

// Runs Step; false (with a test failure) when it raised anything but an
// engine error. Raised receives the engine error's text, if any.
bool EndsCleanly(const std::function<void()>& step, std::string* raised = nullptr) {
  try {
    step();
  } catch (const EKESTROEngineError& error) {
    if (raised)
      *raised = error.what();
  } catch (const std::exception& error) {
    ADD_FAILURE() << "not an engine error: " << error.what();
    return false;
  }
  return true;
}

// Damages Count random bytes of the file; past the 512-byte header unless
// Header.
void Scramble(TPartsDatabase& db, const char* extension, int count, bool header, std::mt19937& random) {
  std::vector<std::uint8_t> bytes = db.Bytes(extension);
  const std::size_t from = header ? 0 : std::min<std::size_t>(512, bytes.size());
  if (bytes.size() <= from)
    return;
  for (int i = 0; i < count; ++i)
    bytes[from + random() % (bytes.size() - from)] = static_cast<std::uint8_t>(random());
  db.WriteBytes(extension, bytes);
}

// Points a random block's next pointer at another random block (itself
// included), which makes loops in chains and in the free chain.
void Relink(TPartsDatabase& db, std::mt19937& random) {
  const std::size_t size = db.Bytes(".blb").size();
  const std::int32_t blocks = static_cast<std::int32_t>((size - 512) / kPartsBlockSize);
  if (blocks < 1)
    return;
  const std::int32_t from = 1 + static_cast<std::int32_t>(random() % blocks);
  const std::int32_t to = 1 + static_cast<std::int32_t>(random() % blocks);
  db.Poke<std::int32_t>(".blb", TPartsDatabase::BlockOffset(from) + 4, to);
}

TEST(TableRepairFuzz, DamagedFilesNeverCrashOrHangAndVerificationChangesNothing) {
  std::mt19937 random(20261212);
  int repaired = 0;
  for (int round = 0; round < 48; ++round) {
    SCOPED_TRACE(round);
    TPartsDatabase db(6, round % 2 == 0);
    if (round % 3 == 1) {
      // Some free blocks and slots to damage too.
      auto cursor = db.Open();
      std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
      cursor->SetToBegin();
      if (cursor->GetNextRecord(record.data()) == 0)
        cursor->DeleteRecord(record.data());
    }
    const int kind = round % 4;
    if (kind == 0 || kind == 3)
      Relink(db, random);
    Scramble(db, ".dat", kind == 1 ? 12 : 3, round % 8 == 5, random);
    Scramble(db, ".idx", kind == 2 ? 40 : 4, round % 8 == 6, random);
    Scramble(db, ".blb", kind == 3 ? 20 : 3, round % 8 == 7, random);

    const auto dat = db.Bytes(".dat"), idx = db.Bytes(".idx"), blb = db.Bytes(".blb");
    std::vector<std::string> log;
    EndsCleanly([&] { db.Verify(log); });
    EXPECT_EQ(db.Bytes(".dat"), dat);
    EXPECT_EQ(db.Bytes(".idx"), idx);
    EXPECT_EQ(db.Bytes(".blb"), blb);
    for (const std::string& line : log)
      EXPECT_LE(line.size(), 255u);

    bool ran = false;
    EndsCleanly([&] {
      db.Repair(log);
      ran = true;
    });
    if (!ran)
      continue;
    ++repaired;
    bool sound = false;
    std::string raised;
    EndsCleanly([&] { sound = db.Verify(log); }, &raised);
    std::string lines;
    for (const std::string& line : log)
      lines += line + "\n";
    EXPECT_TRUE(sound) << raised << "\n" << lines;
    EndsCleanly([&] { db.Rows(); });
  }
  // Most damage lies in records, pages and blocks, which repair mends.
  EXPECT_GT(repaired, 24);
}

}  // namespace
}  // namespace kestro

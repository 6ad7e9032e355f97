// Imports and stream loads that fail half way: a read refused by the file
// layer at each read in turn (the import file's and the table's, from a cold
// cache) ends the run with the read error and leaves the records appended
// before it, each whole, and nothing of the failing one; every index walks
// the same records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/cursor/DataCursor.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/library/system/ByteStream.h"
#include "engine/library/system/FaultFileLayer.h"
#include "engine/library/system/OSFileLayer.h"
#include "tests/engine/core/maintenance/TransferTestSupport.h"

namespace kestro {
namespace {

using namespace qv7test;

constexpr int kBaseRecords = 60;
constexpr int kNewRecords = 40;

std::string TransferFaultsNumbered(const char* prefix, int n) {
  char text[32];
  std::snprintf(text, sizeof text, "%s%04d", prefix, n);
  return text;
}

// Items with kBaseRecords records "B0000".. (IDs from 1000), open, and its
// cache dropped.
struct TBaseTable {
  TBaseTable() {
    cursor = db.Open();
    for (int i = 0; i < kBaseRecords; ++i)
      AppendItem(*cursor, {TransferFaultsNumbered("B", i), TransferFaultsNumbered("base", i % 7), i % 100, 1000 + i});
    cursor->DiscardBuffers();
  }
  TItemsDatabase db;
  std::unique_ptr<TDataCursor> cursor;
};

// The new records found (Prefix + number, name and quantity checked whole),
// after the same walk in every index. -1 when the indexes disagree or a
// record is not whole.
int NewRecordsFound(TDataCursor& cursor, const char* prefix) {
  cursor.DiscardBuffers();
  std::vector<std::string> first;
  for (std::uint8_t index : {kPrimary, kByID, kByName, kByQty}) {
    cursor.SetIndexNumber(index);
    std::vector<std::string> codes = Walk(cursor);
    std::sort(codes.begin(), codes.end());
    if (index == kPrimary)
      first = codes;
    else if (codes != first)
      return -1;
  }
  cursor.SetIndexNumber(kPrimary);
  if (cursor.GetTableRecordCount() != static_cast<std::int32_t>(first.size()))
    return -1;
  const std::vector<std::string> names = Walk(cursor, kItemName);
  const std::vector<std::string> qtys = Walk(cursor, kItemQty);
  int found = 0;
  for (std::size_t i = 0; i < first.size(); ++i) {
    if (first[i].rfind(prefix, 0) != 0)
      continue;
    const int n = std::stoi(first[i].substr(1));
    if (n != found || names[i] != TransferFaultsNumbered("new", n) || qtys[i] != std::to_string(n % 1000))
      return -1;
    ++found;
  }
  return found;
}

// Runs Step with the Nth read failing, for N = 1, 2, ... until it succeeds;
// checks every failed run. Returns the failed runs that left some but not
// all new records.
int FailEachRead(TFaultFileLayer& faults, const char* prefix,
                 const std::function<void(TDataCursor&, const TItemsDatabase&)>& step) {
  int halfWay = 0;
  bool done = false;
  for (std::uint64_t nth = 1; nth < 2000 && !done; ++nth) {
    SCOPED_TRACE(nth);
    TBaseTable table;
    faults.FailCall(OS_CALL_READ, nth);
    try {
      step(*table.cursor, table.db);
      done = true;
    } catch (const EKESTROEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), KESTRO_READERR);
    }
    faults.ClearFailures();
    const int found = NewRecordsFound(*table.cursor, prefix);
    if (found < 0) {
      ADD_FAILURE() << "an index or a record is not whole";
      return halfWay;
    }
    if (done)
      EXPECT_EQ(found, kNewRecords);
    else if (found > 0 && found < kNewRecords)
      ++halfWay;
  }
  EXPECT_TRUE(done);
  return halfWay;
}

TEST(TransferFaults, AnImportFailingAtAnyReadKeepsWholeRecordsOnly) {
  TFaultFileLayer faults;
  TScopedOSFileLayer installed(faults);
  // Lines of about 1 KB (blanks after the last value), so the file takes
  // three pieces.
  std::string text;
  for (int i = 0; i < kNewRecords; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "\"N%04d\",,\"new%04d\",%d,\"x\"", i, i, i % 1000);
    text.append(line).append(1000, ' ').append("\r\n");
  }
  const int halfWay = FailEachRead(faults, "N", [&](TDataCursor& cursor, const TItemsDatabase& db) {
    WriteBytes(db.File("in.txt"), text);
    EXPECT_EQ(cursor.ImportTable(db.File("in.txt"), AllFields(cursor), {}), kNewRecords);
  });
  EXPECT_GT(halfWay, 0) << "some reads fail after records were imported";
}

TEST(TransferFaults, AStreamLoadFailingAtAnyReadKeepsWholeRecordsOnly) {
  TFaultFileLayer faults;
  TScopedOSFileLayer installed(faults);
  std::vector<std::uint8_t> stream;
  {
    TItemsDatabase source;
    auto cursor = source.Open();
    for (int i = 0; i < kNewRecords; ++i)
      AppendItem(*cursor, {TransferFaultsNumbered("S", i), TransferFaultsNumbered("new", i), i % 1000});
    TMemoryByteStream bytes;
    cursor->SaveToStream(bytes, kStreamPlain, false);
    stream = bytes.TakeBytes();
  }
  const int halfWay = FailEachRead(faults, "S", [&](TDataCursor& cursor, const TItemsDatabase&) {
    cursor.LoadFromStream(stream.data(), static_cast<std::int64_t>(stream.size()), {});
  });
  EXPECT_GT(halfWay, 0) << "some reads fail after records were loaded";
}

}  // namespace
}  // namespace kestro

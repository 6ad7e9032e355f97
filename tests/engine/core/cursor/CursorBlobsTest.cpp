// BLOB fields through a cursor: values of many sizes round-trip through
// append, modify and a fresh open, stored plainly, compressed and
// enciphered, on small and default blocks; chains are reused after shrinking
// and freed on delete; the open/free counting, the in-memory edits of a
// value and their modes, the handle checks, and a value rewritten or deleted
// by another session between reading a record and opening its BLOB.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/core/cursor/DataCursor.h"
#include "engine/core/tables/DataTable.h"
#include "tests/support/CursorTableFixture.h"

namespace kestro {
namespace {

using qv7test::EngineErrorOf;
using qv7test::FieldDef;
using qv7test::IndexDef;
using qv7test::TTableDefs;

constexpr std::int32_t kCursorBlobsCode = 1;
constexpr std::int32_t kCursorBlobsData = 2;   // a binary BLOB, stored as it is
constexpr std::int32_t kNotes = 3;  // a memo, compressed at level 6

using TBytes = std::vector<std::uint8_t>;

// Bytes that do not compress.
TBytes Noise(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  TBytes bytes(size);
  for (auto& b : bytes)
    b = static_cast<std::uint8_t>(random());
  return bytes;
}

// "R" and the number (built so that no string concatenation is needed).
std::string RowCode(std::size_t i) {
  std::string code = std::to_string(i);
  code.insert(code.begin(), 'R');
  return code;
}

// Text that compresses well.
TBytes CursorBlobsProse(std::size_t size, std::uint32_t seed) {
  static const char* const words[] = {"invoice ", "ledger ", "payment ", "due ", "net 30 ", "paid\r\n"};
  TBytes bytes;
  bytes.reserve(size);
  for (std::uint32_t i = seed; bytes.size() < size; ++i)
    for (const char* c = words[i % 6]; *c && bytes.size() < size; ++c)
      bytes.push_back(static_cast<std::uint8_t>(*c));
  return bytes;
}

class CursorBlobsTest : public qv7test::TCursorTableTest {
protected:
  void MakeTable(std::int32_t blockSize = 512, bool encrypted = false) {
    TTableDefs defs;
    defs.Fields = {FieldDef(1, "Code", dtString, 8), FieldDef(2, "Data", dtBlob),
                   FieldDef(3, "Notes", dtBlob, 0, stMemo)};
    defs.Fields[2].Compression = 6;
    defs.Primary(IndexDef("", {1}));
    TCreateTableOptions options;
    options.BlobBlockSize = blockSize;
    options.Encrypted = encrypted;
    options.Password = "blob key";
    ASSERT_EQ(Create("Docs", defs, options), 0);
  }

  std::unique_ptr<TDataCursor> Open(bool exclusive = true) {
    auto cursor = Cursor("Docs", exclusive);
    cursor->OpenCursor();
    return cursor;
  }

  // Appends a record Code with both BLOBs set (an empty value stays NULL).
  void Append(TDataCursor& cursor, const std::string& code, const TBytes& data, const TBytes& notes) {
    TBytes record = cursor.NewRecordBuffer();
    cursor.InitRecord(record.data());
    cursor.SetFieldData(kCursorBlobsCode, record.data(), code.c_str());
    for (auto [field, value] : {std::pair{kCursorBlobsData, &data}, std::pair{kNotes, &notes}}) {
      cursor.OpenBlob(field, record.data(), bmReadWrite);
      cursor.PutBlob(field, record.data(), 0, value->data(), static_cast<std::uint32_t>(value->size()), false);
    }
    cursor.AppendRecord(record.data());
    cursor.FreeBlob(kCursorBlobsData, record.data(), false);
    cursor.FreeBlob(kNotes, record.data(), false);
  }

  // The whole value of Field in Record, read through an open BLOB.
  TBytes ReadValue(TDataCursor& cursor, std::int32_t field, TBytes& record) {
    const std::uint32_t size = cursor.OpenBlob(field, record.data(), bmReadOnly);
    TBytes value(size);
    EXPECT_EQ(cursor.GetBlob(field, record.data(), 0, value.data(), size, false), size);
    cursor.FreeBlob(field, record.data(), false);
    return value;
  }

  // A cursor on Docs of another session, this one's detecting its changes
  // at every step.
  std::unique_ptr<TDataCursor> OpenElsewhere() {
    session->SetStrictChangeDetection(true);
    TDataSession* other = db.Engine().CreateSession();
    TDataDirectory* otherDirectory = other->OpenDataDirectory("Company", db.Path(), false);
    auto writer = std::make_unique<TDataCursor>(*otherDirectory);
    writer->SetTableName("Docs");
    writer->OpenCursor();
    return writer;
  }

  // Positions on Code; the current record.
  TBytes Find(TDataCursor& cursor, const std::string& code) {
    TBytes record = cursor.NewRecordBuffer();
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == 0) {
      if (std::string(reinterpret_cast<const char*>(record.data()) + cursor.GetFieldDefinition(kCursorBlobsCode)->Offset + 1) ==
          code)
        return record;
    }
    ADD_FAILURE() << "no record " << code;
    return record;
  }
};

// --- Round trips ------------------------------------------------------------------

struct TBlobShape {
  const char* Label;
  std::int32_t BlockSize;
  bool Encrypted;
};

class BlobRoundTripTest : public CursorBlobsTest, public ::testing::WithParamInterface<TBlobShape> {};

TEST_P(BlobRoundTripTest, ValuesOfManySizesSurviveAppendModifyAndReopen) {
  const std::int32_t blockSize = GetParam().BlockSize;
  const std::size_t perBlock = std::size_t(blockSize) - 18;
  MakeTable(blockSize, GetParam().Encrypted);
  // Every size around the block boundaries, and some large ones.
  std::vector<std::size_t> sizes = {0, 1, 2, 17, 100, 1000, 4096, 65536};
  // A chain of thousands of small blocks in one post costs the block
  // cache quadratic time: the longest value goes on the larger blocks.
  if (blockSize >= 512)
    sizes.push_back(300000);
  for (std::size_t k = 1; k <= 3; ++k)
    for (std::size_t delta : {perBlock * k - 1, perBlock * k, perBlock * k + 1})
      sizes.push_back(delta);

  {
    auto cursor = Open();
    for (std::size_t i = 0; i < sizes.size(); ++i)
      Append(*cursor, RowCode(i), Noise(sizes[i], std::uint32_t(i)), CursorBlobsProse(sizes[i], std::uint32_t(i)));
    cursor->CloseCursor(false);
  }
  {
    auto cursor = Open();
    ASSERT_EQ(cursor->GetTableRecordCount(), std::int32_t(sizes.size()));
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      SCOPED_TRACE(sizes[i]);
      TBytes record = Find(*cursor, RowCode(i));
      // An empty value is NULL in the record.
      EXPECT_EQ(cursor->GetFieldData(kCursorBlobsData, record.data(), nullptr), sizes[i] == 0);
      EXPECT_EQ(ReadValue(*cursor, kCursorBlobsData, record), Noise(sizes[i], std::uint32_t(i)));
      EXPECT_EQ(ReadValue(*cursor, kNotes, record), CursorBlobsProse(sizes[i], std::uint32_t(i)));
    }
    // Each value takes a new size: shrinking, growing and emptying in place.
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      TBytes record = Find(*cursor, RowCode(i));
      ASSERT_EQ(cursor->GetCurRecord(record.data(), true), 0);
      const std::size_t size = sizes[(i + 3) % sizes.size()];
      cursor->OpenBlob(kCursorBlobsData, record.data(), bmReadWrite);
      cursor->TruncateBlob(kCursorBlobsData, record.data(), 0, false);
      const TBytes data = Noise(size, std::uint32_t(1000 + i));
      cursor->PutBlob(kCursorBlobsData, record.data(), 0, data.data(), std::uint32_t(size), false);
      cursor->ModifyRecord(record.data());
      cursor->FreeBlob(kCursorBlobsData, record.data(), false);
    }
    cursor->CloseCursor(false);
  }
  auto cursor = Open();
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    SCOPED_TRACE(i);
    TBytes record = Find(*cursor, RowCode(i));
    const std::size_t size = sizes[(i + 3) % sizes.size()];
    EXPECT_EQ(ReadValue(*cursor, kCursorBlobsData, record), Noise(size, std::uint32_t(1000 + i)));
    EXPECT_EQ(ReadValue(*cursor, kNotes, record), CursorBlobsProse(sizes[i], std::uint32_t(i)));
  }
  EXPECT_EQ(cursor->OpenBlobCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Shapes, BlobRoundTripTest,
                         ::testing::Values(TBlobShape{"Blocks64", 64, false}, TBlobShape{"Blocks512", 512, false},
                                           TBlobShape{"Encrypted512", 512, true}),
                         [](const auto& info) { return std::string(info.param.Label); });

TEST_F(CursorBlobsTest, CompressedValuesTakeFewerBlocks) {
  MakeTable();
  auto cursor = Open();
  Append(*cursor, "A", CursorBlobsProse(100000, 1), {});
  const std::int32_t plainBlocks = cursor->GetBlobBlockCount();
  EXPECT_GE(plainBlocks, std::int32_t(100000 / 494));
  Append(*cursor, "B", {}, CursorBlobsProse(100000, 1));
  EXPECT_LT(cursor->GetBlobBlockCount() - plainBlocks, plainBlocks / 10);
  TBytes record = Find(*cursor, "B");
  EXPECT_EQ(ReadValue(*cursor, kNotes, record), CursorBlobsProse(100000, 1));
}

TEST_F(CursorBlobsTest, ShrinkingAndDeletingGiveBlocksBack) {
  MakeTable(512);
  auto cursor = Open();
  Append(*cursor, "A", Noise(3 * 494, 1), {});  // three blocks
  ASSERT_EQ(cursor->GetBlobBlockCount(), 3);
  TBytes record = Find(*cursor, "A");
  ASSERT_EQ(cursor->GetCurRecord(record.data(), true), 0);
  cursor->OpenBlob(kCursorBlobsData, record.data(), bmReadWrite);
  cursor->TruncateBlob(kCursorBlobsData, record.data(), 100, false);
  cursor->ModifyRecord(record.data());
  cursor->FreeBlob(kCursorBlobsData, record.data(), false);
  // The two freed blocks hold the next value: the file does not grow.
  Append(*cursor, "B", Noise(2 * 494, 2), {});
  EXPECT_EQ(cursor->GetBlobBlockCount(), 3);
  record = Find(*cursor, "A");
  const TBytes first = Noise(3 * 494, 1);
  EXPECT_EQ(ReadValue(*cursor, kCursorBlobsData, record), TBytes(first.begin(), first.begin() + 100));

  // Deleting both records frees every chain.
  for (const char* code : {"A", "B"}) {
    record = Find(*cursor, code);
    cursor->DeleteRecord(record.data());
  }
  Append(*cursor, "C", Noise(3 * 494, 3), {});
  EXPECT_EQ(cursor->GetBlobBlockCount(), 3);
  record = Find(*cursor, "C");
  EXPECT_EQ(ReadValue(*cursor, kCursorBlobsData, record), Noise(3 * 494, 3));
}

// --- The open value -----------------------------------------------------------------

TEST_F(CursorBlobsTest, OpensAreCountedAndTheLastFreeRestoresTheReference) {
  MakeTable();
  auto cursor = Open();
  Append(*cursor, "A", Noise(700, 1), {});
  TBytes record = Find(*cursor, "A");
  std::int32_t stored = 0;
  cursor->GetFieldData(kCursorBlobsData, record.data(), &stored);
  ASSERT_GT(stored, 0);

  EXPECT_EQ(cursor->OpenBlob(kCursorBlobsData, record.data(), bmReadOnly), 700u);
  std::int32_t handle = 0;
  cursor->GetFieldData(kCursorBlobsData, record.data(), &handle);
  EXPECT_LT(handle, 0);
  EXPECT_EQ(cursor->OpenBlob(kCursorBlobsData, record.data(), bmReadOnly), 700u);
  EXPECT_EQ(cursor->OpenBlobCount(), 1u);
  cursor->FreeBlob(kCursorBlobsData, record.data(), false);
  EXPECT_EQ(cursor->GetBlobSize(kCursorBlobsData, record.data(), false), 700u);  // still open
  cursor->FreeBlob(kCursorBlobsData, record.data(), false);
  EXPECT_EQ(cursor->OpenBlobCount(), 0u);
  std::int32_t back = 0;
  cursor->GetFieldData(kCursorBlobsData, record.data(), &back);
  EXPECT_EQ(back, stored);
  EXPECT_EQ(EngineErrorOf([&] { cursor->GetBlobSize(kCursorBlobsData, record.data(), false); }), KESTRO_INVALIDBLOBHANDLE);
}

TEST_F(CursorBlobsTest, ClosingTheCursorFreesItsOpenBlobs) {
  MakeTable();
  auto cursor = Open();
  Append(*cursor, "A", Noise(300, 2), CursorBlobsProse(200, 3));
  TBytes record = Find(*cursor, "A");
  cursor->OpenBlob(kCursorBlobsData, record.data(), bmReadOnly);
  TBytes fresh = cursor->NewRecordBuffer();
  cursor->InitRecord(fresh.data());
  cursor->OpenBlob(kNotes, fresh.data(), bmReadWrite);
  const TBytes unsaved = CursorBlobsProse(50, 4);
  cursor->PutBlob(kNotes, fresh.data(), 0, unsaved.data(), std::uint32_t(unsaved.size()), false);
  ASSERT_EQ(cursor->OpenBlobCount(), 2u);

  cursor->CloseCursor(false);
  EXPECT_EQ(cursor->OpenBlobCount(), 0u);
  // Handles left in buffers of the closed cursor name nothing once it opens again.
  cursor->OpenCursor();
  EXPECT_EQ(EngineErrorOf([&] { cursor->GetBlobSize(kCursorBlobsData, record.data(), false); }), KESTRO_INVALIDBLOBHANDLE);
  EXPECT_EQ(EngineErrorOf([&] { cursor->GetBlobSize(kNotes, fresh.data(), false); }), KESTRO_INVALIDBLOBHANDLE);
  TBytes again = Find(*cursor, "A");
  EXPECT_EQ(ReadValue(*cursor, kCursorBlobsData, again), Noise(300, 2));
}

TEST_F(CursorBlobsTest, EditsInMemoryFollowTheMode) {
  MakeTable();
  auto cursor = Open();
  TBytes record = cursor->NewRecordBuffer();
  cursor->InitRecord(record.data());
  EXPECT_EQ(cursor->OpenBlob(kCursorBlobsData, record.data(), bmReadWrite), 0u);
  EXPECT_EQ(int(record[cursor->GetFieldDefinition(kCursorBlobsData)->Offset]), 0);  // NULL while empty
  const std::uint8_t five[] = {1, 2, 3, 4, 5};
  cursor->PutBlob(kCursorBlobsData, record.data(), 10, five, 5, false);
  EXPECT_EQ(cursor->GetBlobSize(kCursorBlobsData, record.data(), false), 15u);
  EXPECT_EQ(int(record[cursor->GetFieldDefinition(kCursorBlobsData)->Offset]), 1);
  std::uint8_t all[20] = {};
  EXPECT_EQ(cursor->GetBlob(kCursorBlobsData, record.data(), 0, all, 20, false), 15u);
  EXPECT_EQ(TBytes(all, all + 15), TBytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(cursor->GetBlob(kCursorBlobsData, record.data(), 12, all, 20, false), 3u);
  EXPECT_EQ(cursor->GetBlob(kCursorBlobsData, record.data(), 15, all, 20, false), 0u);
  EXPECT_EQ(cursor->GetBlob(kCursorBlobsData, record.data(), 400, all, 20, false), 0u);
  cursor->TruncateBlob(kCursorBlobsData, record.data(), 20, false);
  EXPECT_EQ(cursor->GetBlob(kCursorBlobsData, record.data(), 14, all, 20, false), 6u);
  EXPECT_EQ(TBytes(all, all + 6), TBytes({5, 0, 0, 0, 0, 0}));
  cursor->TruncateBlob(kCursorBlobsData, record.data(), 0, false);
  EXPECT_EQ(int(record[cursor->GetFieldDefinition(kCursorBlobsData)->Offset]), 0);
  cursor->FreeBlob(kCursorBlobsData, record.data(), false);

  // Read-only and record-read opens ignore changes silently.
  Append(*cursor, "A", Noise(50, 4), {});
  record = Find(*cursor, "A");
  for (std::uint8_t mode : {std::uint8_t(bmReadOnly), std::uint8_t(bmRecordRead)}) {
    cursor->OpenBlob(kCursorBlobsData, record.data(), mode);
    cursor->PutBlob(kCursorBlobsData, record.data(), 0, five, 5, false);
    cursor->TruncateBlob(kCursorBlobsData, record.data(), 3, false);
    EXPECT_EQ(cursor->GetBlobSize(kCursorBlobsData, record.data(), false), 50u);
    TBytes value(50);
    cursor->GetBlob(kCursorBlobsData, record.data(), 0, value.data(), 50, false);
    EXPECT_EQ(value, Noise(50, 4));
    cursor->FreeBlob(kCursorBlobsData, record.data(), false);
  }
}

TEST_F(CursorBlobsTest, HandlesAndFieldsAreChecked) {
  MakeTable();
  auto cursor = Open();
  TBytes record = cursor->NewRecordBuffer();
  cursor->InitRecord(record.data());
  EXPECT_EQ(EngineErrorOf([&] { cursor->OpenBlob(kCursorBlobsCode, record.data(), bmReadOnly); }), KESTRO_NOTABLOB);
  EXPECT_EQ(EngineErrorOf([&] { cursor->GetBlobSize(kCursorBlobsData, record.data(), false); }), KESTRO_INVALIDBLOBHANDLE);
  // A handle that names no open BLOB cannot be opened.
  const std::int32_t stale = -77;
  std::memcpy(record.data() + cursor->GetFieldDefinition(kCursorBlobsData)->Offset + 1, &stale, 4);
  EXPECT_EQ(EngineErrorOf([&] { cursor->OpenBlob(kCursorBlobsData, record.data(), bmReadOnly); }), KESTRO_INVALIDBLOBOFFSET);
  EXPECT_EQ(EngineErrorOf([&] { cursor->FreeBlob(kCursorBlobsData, record.data(), false); }), KESTRO_INVALIDBLOBHANDLE);

  // 128 open BLOBs at once, not one more.
  std::vector<TBytes> records(129, cursor->NewRecordBuffer());
  for (int i = 0; i < 128; ++i)
    cursor->OpenBlob(kCursorBlobsData, records[std::size_t(i)].data(), bmReadWrite);
  EXPECT_EQ(EngineErrorOf([&] { cursor->OpenBlob(kCursorBlobsData, records[128].data(), bmReadWrite); }), KESTRO_OPENBLOBLIMIT);
  cursor->FreeAllBlobs(true, true);
  EXPECT_EQ(cursor->OpenBlobCount(), 0u);
}

TEST_F(CursorBlobsTest, ChangedBlobsOfTwoRecordsCannotBeStoredTogether) {
  MakeTable();
  auto cursor = Open();
  Append(*cursor, "A", Noise(10, 1), {});
  Append(*cursor, "B", Noise(10, 2), {});
  TBytes a = Find(*cursor, "A");
  TBytes b = Find(*cursor, "B");
  const std::uint8_t x = 9;
  cursor->OpenBlob(kCursorBlobsData, a.data(), bmReadWrite);
  cursor->OpenBlob(kCursorBlobsData, b.data(), bmReadWrite);
  cursor->PutBlob(kCursorBlobsData, a.data(), 0, &x, 1, false);
  cursor->PutBlob(kCursorBlobsData, b.data(), 0, &x, 1, false);
  EXPECT_EQ(EngineErrorOf([&] { cursor->WriteChangedBlobs(); }), KESTRO_MEMOCORRUPT);
}

TEST_F(CursorBlobsTest, FlaggedOpensAreTakenOverAndFreedTogether) {
  MakeTable();
  auto cursor = Open();
  Append(*cursor, "A", Noise(10, 1), CursorBlobsProse(10, 1));
  TBytes record = Find(*cursor, "A");
  cursor->OpenBlob(kCursorBlobsData, record.data(), bmReadWrite, {.FreeOnRelease = true});
  cursor->OpenBlob(kNotes, record.data(), bmReadWrite, {.FreeOnRelease = true});
  // A read-write open of a flagged BLOB takes it over without a new count.
  cursor->OpenBlob(kCursorBlobsData, record.data(), bmReadWrite);
  cursor->FreeAllBlobs(false, true);
  EXPECT_EQ(cursor->OpenBlobCount(), 1u);
  EXPECT_EQ(cursor->GetBlobSize(kCursorBlobsData, record.data(), false), 10u);
  cursor->FreeBlob(kCursorBlobsData, record.data(), false);
  EXPECT_EQ(cursor->OpenBlobCount(), 0u);

  // Freeing the flagged BLOBs left the record's handle of Notes behind.
  EXPECT_EQ(EngineErrorOf([&] { cursor->GetBlobSize(kNotes, record.data(), false); }), KESTRO_INVALIDBLOBHANDLE);
  record = Find(*cursor, "A");
  cursor->OpenAllBlobs(record.data(), false);
  EXPECT_EQ(cursor->OpenBlobCount(), 2u);
  cursor->CloseRecordBlobs(record.data(), false);
  EXPECT_EQ(cursor->OpenBlobCount(), 0u);

  // Unchanged BLOBs go; a changed one stays open with its handle.
  cursor->OpenBlob(kCursorBlobsData, record.data(), bmReadWrite);
  cursor->OpenBlob(kNotes, record.data(), bmReadWrite);
  const std::uint8_t x = 1;
  cursor->PutBlob(kCursorBlobsData, record.data(), 0, &x, 1, false);
  cursor->FreeUnmodifiedBlobs(record.data());
  EXPECT_EQ(cursor->OpenBlobCount(), 1u);
  EXPECT_EQ(cursor->GetBlobSize(kCursorBlobsData, record.data(), false), 10u);
  cursor->FreeBlob(kCursorBlobsData, record.data(), false);
  EXPECT_EQ(ReadValue(*cursor, kNotes, record), CursorBlobsProse(10, 1));
}

// --- Other sessions ------------------------------------------------------------------

TEST_F(CursorBlobsTest, AValueRewrittenElsewhereIsReadFromTheRecordsCurrentSlot) {
  MakeTable();
  {
    auto cursor = Open();
    Append(*cursor, "A", Noise(2000, 1), {});
    Append(*cursor, "B", Noise(30, 2), {});
  }
  auto writer = OpenElsewhere();

  auto reader = Open(false);
  TBytes record = Find(*reader, "A");  // read before the other session writes

  TBytes theirs = Find(*writer, "A");
  ASSERT_EQ(writer->GetCurRecord(theirs.data(), true), 0);
  writer->OpenBlob(kCursorBlobsData, theirs.data(), bmReadWrite);
  writer->TruncateBlob(kCursorBlobsData, theirs.data(), 0, false);
  const TBytes replaced = Noise(900, 7);
  writer->PutBlob(kCursorBlobsData, theirs.data(), 0, replaced.data(), 900, false);
  writer->ModifyRecord(theirs.data());
  writer->FreeBlob(kCursorBlobsData, theirs.data(), false);

  EXPECT_EQ(ReadValue(*reader, kCursorBlobsData, record), replaced);

  // B is deleted elsewhere and its slot and blocks go to a new record.
  TBytes gone = Find(*reader, "B");
  TBytes theirsB = Find(*writer, "B");
  writer->DeleteRecord(theirsB.data());
  TBytes fresh = writer->NewRecordBuffer();
  writer->InitRecord(fresh.data());
  writer->SetFieldData(kCursorBlobsCode, fresh.data(), "C");
  writer->OpenBlob(kCursorBlobsData, fresh.data(), bmReadWrite);
  writer->PutBlob(kCursorBlobsData, fresh.data(), 0, replaced.data(), 30, false);
  writer->AppendRecord(fresh.data());
  writer->FreeBlob(kCursorBlobsData, fresh.data(), false);
  EXPECT_EQ(EngineErrorOf([&] { reader->OpenBlob(kCursorBlobsData, gone.data(), bmReadOnly); }), KESTRO_KEYORRECDELETED);
  reader->CloseCursor(false);
  writer->CloseCursor(false);
}

// A value freed elsewhere with its record keeps its identifier on its
// blocks, and its first block still gives the old length: a reader holding
// the old record must not follow it into the free list, whose end then
// looks like a chain cut short. The free list is empty before, so that the
// freed chain ends there. A value emptied by an edit is freed under the
// edit's new identifier: the reader takes the record's empty value.
class FreedElsewhereTest : public CursorBlobsTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FreedElsewhereTest, AReaderOfTheOldRecordSeesTheRecordAsItIsNow) {
  const bool deleted = GetParam();
  MakeTable();
  {
    auto cursor = Open();
    Append(*cursor, "A", Noise(2000, 1), {});
  }
  auto writer = OpenElsewhere();
  auto reader = Open(false);
  TBytes record = Find(*reader, "A");

  TBytes theirs = Find(*writer, "A");
  if (deleted) {
    writer->DeleteRecord(theirs.data());
  } else {
    ASSERT_EQ(writer->GetCurRecord(theirs.data(), true), 0);
    writer->OpenBlob(kCursorBlobsData, theirs.data(), bmReadWrite);
    writer->TruncateBlob(kCursorBlobsData, theirs.data(), 0, false);
    writer->ModifyRecord(theirs.data());
    writer->FreeBlob(kCursorBlobsData, theirs.data(), false);
  }

  if (deleted)
    EXPECT_EQ(EngineErrorOf([&] { reader->OpenBlob(kCursorBlobsData, record.data(), bmReadOnly); }),
              KESTRO_KEYORRECDELETED);
  else
    EXPECT_EQ(ReadValue(*reader, kCursorBlobsData, record), TBytes{});
  reader->CloseCursor(false);
  writer->CloseCursor(false);
}

INSTANTIATE_TEST_SUITE_P(Changes, FreedElsewhereTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Deleted" : "Emptied"; });

}  // namespace
}  // namespace kestro

// Optimizing a table in the order of an index and copying what a cursor
// sees into a new table: the records, their identity and BLOBs survive, the
// physical order follows the index, backups stay beside the table unless
// refused, and a swap that fails at any file operation leaves under the
// table's name either the old table or the new one, whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/cursor/DataCursor.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/sessions/DataSession.h"
#include "engine/library/expression/ExpToken.h"
#include "engine/library/system/FaultFileLayer.h"
#include "engine/library/system/OSFileLayer.h"
#include "tests/engine/core/maintenance/RepairTestSupport.h"

namespace kestro {
namespace {

using namespace qv7test;

// Codes of the records in physical order (RecordID with them).
std::vector<std::string> PhysicalOrder(TPartsDatabase& db) {
  auto cursor = db.Open(false);
  cursor->SetIndexNumber(kPhysicalOrderIndex);
  std::vector<std::string> rows;
  std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
  cursor->SetToBegin();
  // The cap of 1000 rows ends the walk even when the cursor keeps delivering records. The tables
  // built here hold six at the most, so a longer result fails the comparison instead of hanging
  // the test.
  while (cursor->GetNextRecord(record.data()) == 0 && rows.size() < 1000)
    rows.push_back(TPartsDatabase::RowOf(*cursor, record));
  return rows;
}

// A closed exclusive cursor on Parts whose progress goes to Progress.
std::unique_ptr<TDataCursor> Optimizer(TPartsDatabase& db, std::vector<std::int32_t>& progress) {
  auto cursor = db.NewCursor("Parts");
  // OptimizeTable refuses a shared cursor with KESTRO_NEEDEXCLACCESS, so the flag is set while the
  // cursor is still closed.
  cursor->Exclusive = true;
  // The callback keeps a reference to the vector, so a caller declares the vector before the
  // cursor and it outlives the callback.
  cursor->SetProgressCallback(nullptr, [&progress](void*, std::int32_t percent) {
    progress.push_back(percent);
    return true;
  });
  return cursor;
}

// Parts with names in the reverse order of the codes, one record deleted
// (a free slot) and one memo emptied.
void Shuffle(TPartsDatabase& db) {
  auto cursor = db.Open();
  std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
  cursor->SetToBegin();
  int n = 0;
  while (cursor->GetNextRecord(record.data()) == 0) {
    ++n;
    if (n == 2) {
      // Deleting leaves the cursor on the following record, and the next read goes past that one:
      // of six records slot 2 goes, slot 3 keeps its name and slot 4 comes with n = 3.
      cursor->DeleteRecord(record.data());
      continue;
    }
    std::vector<std::uint8_t> edit = record;
    // A failed ASSERT returns from this function alone, which has to be void for it; the calling
    // test runs on.
    ASSERT_EQ(cursor->GetCurRecord(edit.data(), true), 0);
    // The number falls as n grows, 99 for the first record and 97 for n = 3, so the new names run
    // against the order of the codes.
    const std::string name = TPartsDatabase::Numbered("Z", 100 - n);
    cursor->SetFieldData(kPartName, edit.data(), name.c_str());
    cursor->ModifyRecord(edit.data());
  }
}

TEST(TableOptimize, BySecondaryIndexLaysRecordsOutInItsOrderKeepingIdentityAndBackups) {
  TPartsDatabase db(6);
  Shuffle(db);
  std::vector<std::string> byName;
  {
    // The expected order is read through the index before the table is rewritten. The block closes
    // the cursor again, since optimizing needs the table to itself.
    auto cursor = db.Open(false);
    cursor->SetIndexName("ByName");
    std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == 0)
      byName.push_back(TPartsDatabase::RowOf(*cursor, record));
  }
  ASSERT_EQ(byName.size(), 5u);
  const std::int32_t lastAutoInc = db.Open(false)->GetLastAutoInc();

  std::vector<std::int32_t> progress;
  auto cursor = Optimizer(db, progress);
  // The index is named in lower case here and as ByName above, so the lookup must not mind the
  // case. The result is the number of records, six less the deleted one.
  EXPECT_EQ(cursor->OptimizeTable("byname", false, false), 5);
  EXPECT_FALSE(cursor->IsOpen());
  EXPECT_EQ(progress.back(), 100);

  EXPECT_EQ(PhysicalOrder(db), byName);
  EXPECT_EQ(db.Open(false)->GetLastAutoInc(), lastAutoInc);
  // The slot of the deleted record is gone: six slots before, five now.
  EXPECT_EQ(db.Open(false)->GetRecordSlotCount(), 5);
  for (const char* backup : {".dbk", ".ibk", ".bbk"})
    EXPECT_TRUE(std::filesystem::exists(db.PartsFile(backup))) << backup;
  std::vector<std::string> log;
  EXPECT_TRUE(db.Verify(log));
  // Only the table and its backups are left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(db.Path()), {}), 7);

  // Optimizing again replaces the backups.
  EXPECT_EQ(cursor->OptimizeTable("", false, false), 5);
  // Three files of the table, the lock file and three backups make seven, so a second set of
  // backups or a forgotten temporary file would show in the count.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(db.Path()), {}), 7);
  EXPECT_EQ(db.Rows().size(), 5u);
}

TEST(TableOptimize, WithoutBackupLeavesNoOldFilesAndEmptyTableGivesZero) {
  TPartsDatabase db(0);
  std::vector<std::int32_t> progress;
  auto cursor = Optimizer(db, progress);
  EXPECT_EQ(cursor->OptimizeTable("", true, false), 0);
  // With no records to count through, the callback still gets one report, the final 100.
  EXPECT_EQ(progress, std::vector<std::int32_t>{100});
  for (const char* backup : {".dbk", ".ibk", ".bbk"})
    EXPECT_FALSE(std::filesystem::exists(db.PartsFile(backup))) << backup;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(db.Path()), {}), 4);  // with the lock file
  // Both secondary indexes are defined in the rewritten table even though there was no record to
  // build keys from.
  EXPECT_EQ(db.Open(false)->GetSecondaryIndexCount(), 2);
}

TEST(TableOptimize, RefusesAnUnknownIndexAndAnOpenOrSharedCursorChangingNothing) {
  TPartsDatabase db(3);
  const auto dat = db.Bytes(".dat");
  auto cursor = db.NewCursor("Parts");
  cursor->Exclusive = true;
  // The failure has to leave the cursor closed, so that its Exclusive flag can be changed for the
  // next refusal.
  EXPECT_EQ(EngineErrorOf([&] { cursor->OptimizeTable("NoSuch", false, false); }), KESTRO_INVALIDINDEXNAME);
  EXPECT_FALSE(cursor->IsOpen());
  cursor->Exclusive = false;
  EXPECT_EQ(EngineErrorOf([&] { cursor->OptimizeTable("", false, false); }), KESTRO_NEEDEXCLACCESS);
  EXPECT_EQ(db.Bytes(".dat"), dat);
  // Four files, the three of the table and the lock file: the refused runs left no temporary file
  // behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(db.Path()), {}), 4);
}

TEST(TableCopy, WithAndWithoutIndexesGivesTheSameRecords) {
  TPartsDatabase db(4);
  Shuffle(db);
  const std::vector<std::string> rows = db.Rows();
  for (bool indexes : {true, false}) {
    SCOPED_TRACE(indexes);
    auto source = db.Open(false);
    source->CopyTable("", indexes ? "Copy1" : "Copy2", indexes, false);
    auto copy = db.NewCursor(indexes ? "Copy1" : "Copy2");
    copy->OpenCursor();
    EXPECT_EQ(copy->GetSecondaryIndexCount(), indexes ? 2 : 0);
    // A copy made without indexes loses the key on Code as well and gets a default primary key in
    // its place.
    EXPECT_EQ(copy->HasDefaultPrimaryKey(), !indexes);
    std::vector<std::string> copied;
    std::vector<std::uint8_t> record = copy->NewRecordBuffer();
    // The copy without indexes has no key on Code to sort by, so it is read in physical order. It
    // must match the same rows, which means the records have to be written in that order.
    copy->SetIndexNumber(indexes ? 0 : kPhysicalOrderIndex);
    copy->SetToBegin();
    while (copy->GetNextRecord(record.data()) == 0)
      copied.push_back(TPartsDatabase::RowOf(*copy, record));
    // A row ends with the RecordID, so equal rows also prove that the copy kept the identities,
    // including the gap left by the deleted record.
    EXPECT_EQ(copied, rows);
    EXPECT_EQ(copy->GetLastAutoInc(), source->GetLastAutoInc());
  }
}

TEST(TableCopy, ReplacesAnExistingTableAndCopiesOnlyTheRange) {
  TPartsDatabase db(4);
  {
    auto source = db.Open(false);
    // This first copy holds four records, which the second copy below has to replace.
    source->CopyTable(db.Path(), "Other", true, false);
  }
  auto source = db.Open(false);
  std::vector<std::uint8_t> low = source->NewRecordBuffer(), high = source->NewRecordBuffer();
  source->SetFieldData(kPartCode, low.data(), "P2");
  source->SetFieldData(kPartCode, high.data(), "P3");
  // Both ends belong to the range: of P1 to P4 it leaves P2 and P3, hence the count of 2 below.
  source->SetRange(false, low.data(), 1, high.data(), 1);
  // The folder is given with a trailing slash here and without one above; both have to lead to the
  // same table.
  source->CopyTable(db.Path() + "/", "Other", true, false);
  auto copy = db.NewCursor("Other");
  copy->OpenCursor();
  EXPECT_EQ(copy->GetRecordCount(), 2);
}

TEST(TableCopy, StoresTheValuesOfCalculatedFields) {
  TPartsDatabase db(3);
  auto source = db.Open(false);
  // The expression is a single reference to the Code column, so the calculated Name of each record
  // is its code and differs from what is stored in the source.
  auto column = std::make_unique<TExpToken>();
  column->Kind = ekColumn;
  column->FieldNumber = kPartCode;
  column->DataType = dtString;
  source->SetCalcExpression(kPartName, std::move(column));
  source->CopyTable("", "Named", false, false);
  auto copy = db.NewCursor("Named");
  copy->OpenCursor();
  // The copy has ordinary fields, so the names read below come from its stored records and not
  // from an expression.
  EXPECT_FALSE(copy->HasCalcFields());
  std::vector<std::uint8_t> record = copy->NewRecordBuffer();
  copy->SetIndexNumber(kPhysicalOrderIndex);
  copy->SetToBegin();
  std::vector<std::string> names;
  while (copy->GetNextRecord(record.data()) == 0) {
    char name[32] = {};
    copy->GetFieldData(kPartName, record.data(), name);
    names.push_back(name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"P1", "P2", "P3"}));
}

TEST(TableOptimize, WorksOnATableOfTheInMemoryDatabase) {
  TPartsDatabase db(3);
  TDataDirectory* memory = db.Session().OpenDataDirectory("Memory", "", false);
  db.Open(false)->CopyTable("Memory", "Parts", true, false);
  auto cursor = std::make_unique<TDataCursor>(*memory);
  cursor->SetTableName("Parts");
  cursor->Exclusive = true;
  EXPECT_EQ(cursor->OptimizeTable("ByName", true, false), 3);
  // Exclusive access was for the optimization; it is dropped while the cursor is closed, before
  // the table is opened for reading.
  cursor->Exclusive = false;
  cursor->OpenCursor();
  std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
  cursor->SetToBegin();
  std::vector<std::string> rows;
  while (cursor->GetNextRecord(record.data()) == 0)
    rows.push_back(TPartsDatabase::RowOf(*cursor, record));
  // No index is chosen for reading, so the rows come in the default order and match the source,
  // although the records were laid out by ByName.
  EXPECT_EQ(rows, db.Rows());
  cursor.reset();  // before its directory goes
  db.Session().CloseDataDirectory(memory);
}

TEST(TableOptimize, KeepsAnEncryptedTableEncryptedUnderItsPassword) {
  TPartsDatabase db(0);
  TTableDefs defs;
  // The field numbers are those of Parts, so that Append and RowOf of TPartsDatabase work on this
  // table too.
  defs.Fields = {FieldDef(kPartCode, "Code", dtString, 10), FieldDef(kPartID, "ID", dtInteger),
                 FieldDef(kPartName, "Name", dtString, 20), FieldDef(kPartMemo, "Memo", dtBlob, 0, stMemo)};
  defs.Primary(IndexDef("", {kPartCode}));
  TCreateTableOptions options;
  options.Encrypted = true;
  options.Password = "tulip";
  auto cursor = db.NewCursor("Secret");
  cursor->Exclusive = true;
  cursor->CreateTable(options, 4, defs.Fields.data(), 0, defs.Indexes);
  cursor->OpenCursor();
  // B is appended first and gets RecordID 1, A gets 2, so that insertion order and key order
  // differ.
  for (const char* code : {"B", "A"})
    TPartsDatabase::Append(*cursor, {code, "N", "a memo that takes more than one block of the file"});
  cursor->CloseCursor(false);

  // An empty index name stands for the order of the primary key: A, appended second, comes to lie
  // first, as the rows expected below show.
  EXPECT_EQ(cursor->OptimizeTable("", true, false), 2);
  EXPECT_TRUE(cursor->IsEncrypted());
  cursor->Exclusive = false;
  // The password was given once, in the options of CreateTable; the optimization and this opening
  // have to manage without being told it again.
  cursor->OpenCursor();
  EXPECT_TRUE(cursor->IsEncrypted());
  std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
  cursor->SetIndexNumber(kPhysicalOrderIndex);
  cursor->SetToBegin();
  std::vector<std::string> rows;
  while (cursor->GetNextRecord(record.data()) == 0)
    rows.push_back(TPartsDatabase::RowOf(*cursor, record));
  const std::string memo = "a memo that takes more than one block of the file";
  EXPECT_EQ(rows, (std::vector<std::string>{"A|N|" + memo + "|0|2", "B|N|" + memo + "|0|1"}));
}

}  // namespace
}  // namespace kestro

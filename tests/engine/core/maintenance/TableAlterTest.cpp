// Altering a table: a change that leaves the stored records alone is made in
// place, any other copies the records into a new table that takes the old
// one's place; values are converted, and every loss goes to the data-lost
// hook, whose clear continue flag leaves the table exactly as it was.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/core/cursor/DataCursor.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/files/IndexFile.h"
#include "engine/core/maintenance/TableCreation.h"
#include "engine/core/sessions/DataSession.h"
#include "engine/library/system/FaultFileLayer.h"
#include "engine/library/system/OSFileLayer.h"
#include "tests/engine/core/maintenance/RepairTestSupport.h"

namespace kestro {
namespace {

using namespace qv7test;

// The table's own definitions and settings, ready to be changed and handed back.
struct TCurrent {
  // Field n of the table sits at Fields[n - 1], which is why the tests subtract one from constants
  // such as kPartName. AlterTable gets Fields.size() as the field count, so erasing an element is
  // enough to ask for a dropped field.
  TTableDefs Defs;
  TAlterTableOptions Options;
};

// Reads the definitions back from an open table, so a test changes one detail and hands over the
// rest as stored. The cursor is local and gone when the function returns; a table still held open
// here would stand in the way of the exclusive cursor that Alter uses. An encrypted table needs
// its password in the session before this call.
TCurrent CurrentOf(TPartsDatabase& db, const std::string& table = "Parts") {
  TCurrent c;
  auto cursor = db.NewCursor(table);
  cursor->OpenCursor();
  TDataFile& data = cursor->DataFile();
  // Field positions run from 1 to the count inclusive, and pushing them in that order keeps
  // position p at Fields[p - 1].
  for (std::int32_t p = 1; p <= data.GetFieldCount(); ++p)
    c.Defs.Fields.push_back(*data.GetFieldDefinition(p));
  // The count covers secondary indexes alone. The loop therefore runs from slot 0, the primary
  // index, up to and including IndexCount: with two secondaries it copies slots 0, 1 and 2.
  c.Defs.IndexCount = cursor->GetSecondaryIndexCount();
  for (std::int32_t i = 0; i <= c.Defs.IndexCount; ++i)
    c.Defs.Indexes[i] = cursor->IndexFile().GetIndexDefinition(static_cast<std::uint8_t>(i));
  // The word index has a slot of its own that the count doesn't reach, so it is copied separately.
  // Left out, the definitions would describe a table without it, and a test that changes something
  // else would also ask for its removal.
  c.Defs.Indexes[kTextIndexSlot] = cursor->IndexFile().GetIndexDefinition(kTextIndexSlot);
  TCreateTableOptions& o = c.Options.Table;
  o.LocaleId = cursor->GetLocaleID();
  o.UserMajorVersion = cursor->GetUserMajorVersion();
  o.UserMinorVersion = static_cast<std::uint16_t>(cursor->GetUserMinorVersion());
  o.Encrypted = cursor->IsEncrypted();
  o.Password = o.Encrypted ? cursor->GetPassword() : std::string();
  o.Description = cursor->GetDescription();
  o.IndexPageSize = cursor->GetIndexPageSize();
  o.BlobBlockSize = cursor->GetBlobBlockSize();
  // A fixed -1, not a value read from the table. The word parameters aren't taken over either, so
  // a test that wants to change them sets StopWords itself.
  o.LastAutoInc = -1;
  return c;
}

// One call of the data-lost hook: the cause code and the name that came with it, which is a field
// for a conversion, a dropped field or a constraint, an index for a key violation, and empty for a
// read error.
struct TLoss {
  std::int32_t Cause;
  std::string Name;
  // Memberwise equality lets the tests compare whole lists of losses, so number, order, cause and
  // name are checked in one step.
  bool operator==(const TLoss&) const = default;
};

// Alters Parts; the hook records each loss and answers with Continue,
// setting stop-asking when StopAsking.
void Alter(TPartsDatabase& db, TCurrent& c, std::vector<TLoss>& losses, bool continueOn = true,
           bool stopAsking = false, const std::string& table = "Parts", std::vector<int>* progress = nullptr) {
  // The work table is built in the session's private folder.
  std::filesystem::create_directories(db.File("private"));
  // Setting the folder on each call, together with create_directories accepting a folder that
  // exists, lets a test alter the same database several times.
  db.Session().SetPrivateDir(db.File("private"));
  auto cursor = db.NewCursor(table);
  // Has to be set before AlterTable: a shared cursor is refused with KESTRO_NEEDEXCLACCESS, as the
  // refusal test below shows.
  cursor->Exclusive = true;
  cursor->SetDataLostCallback(nullptr, [&](void*, std::int32_t cause, const std::string& name, bool& stop,
                                           bool& go) {
    // Recorded before the answer is given, so the loss that makes a run give up is in the list as
    // well. With continueOn false the list ends up holding exactly that one loss.
    losses.push_back({cause, name});
    // The two answers are independent: stop ends the questions while the run goes on, and a false
    // go abandons the run.
    stop = stopAsking;
    go = continueOn;
  });
  if (progress)
    cursor->SetProgressCallback(nullptr, [progress](void*, std::int32_t percent) {
      progress->push_back(percent);
      return true;
    });
  // The count and the pointer come from the same vector at the moment of the call, so they agree
  // however many fields the test has removed.
  cursor->AlterTable(c.Options, static_cast<std::int32_t>(c.Defs.Fields.size()), c.Defs.Fields.data(),
                     c.Defs.IndexCount, c.Defs.Indexes);
  // Holds for finished and abandoned runs alike, since both return normally. When AlterTable
  // throws, this line isn't reached and the caller sees the error instead.
  EXPECT_FALSE(cursor->IsOpen());
}

// Collects one field of the whole table as text, in the order the scan delivers the records. Nulls
// become "<null>" and integers their decimal digits, so one helper serves a field before and after
// its type has changed.
std::vector<std::string> Names(TPartsDatabase& db, std::int32_t field) {
  auto cursor = db.Open(false);
  std::vector<std::string> names;
  std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
  cursor->SetToBegin();
  while (cursor->GetNextRecord(record.data()) == 0) {
    // Sets the limit for text fields read here: 63 characters and the terminator. The sizes the
    // tests give, 30, 12 and 3, fit.
    char text[64] = {};
    // The byte at a field's offset is its null flag, and the value follows it. Zero means null, so
    // the value isn't fetched in that case.
    if (record[cursor->GetFieldDefinition(field)->Offset] == 0)
      names.push_back("<null>");
    else if (cursor->GetFieldDefinition(field)->DataType == dtInteger) {
      std::int32_t n = 0;
      cursor->GetFieldData(field, record.data(), &n);
      names.push_back(std::to_string(n));
    } else {
      cursor->GetFieldData(field, record.data(), text);
      names.push_back(text);
    }
  }
  return names;
}

// Only the private folder's lock file may stay there after a run.
void NoWorkFilesLeft(TPartsDatabase& db) {
  // The folder must exist, or the iterator throws. Alter creates it, so this helper belongs after
  // a run. Each leftover is reported by its path, and the loop goes on to the next one.
  for (const auto& entry : std::filesystem::directory_iterator(db.File("private")))
    if (entry.path().extension() != ".lck")
      ADD_FAILURE() << entry.path();
}

bool Exists(TPartsDatabase& db, const char* extension) { return std::filesystem::exists(db.PartsFile(extension)); }

TEST(TableAlter, ADescriptionChangeIsMadeInPlaceWithoutCopyingOrRebuilding) {
  TPartsDatabase db(3);
  // The bytes of the index and blob files are kept, not just their contents, because a rebuild
  // could give equal rows and still write different files.
  const auto index = db.Bytes(".idx");
  const auto blobs = db.Bytes(".blb");
  const auto rows = db.Rows();
  TCurrent c = CurrentOf(db);
  c.Defs.Fields[kPartName - 1].Description.Assign("the part's name");
  c.Options.Table.Description = "Parts of the works";
  std::vector<TLoss> losses;
  Alter(db, c, losses);
  EXPECT_TRUE(losses.empty());
  EXPECT_EQ(db.Rows(), rows);
  EXPECT_EQ(db.Bytes(".idx"), index);
  EXPECT_EQ(db.Bytes(".blb"), blobs);
  // A copying run with backups on leaves the old data file under .dbk, so its absence shows that
  // no new table took the old one's place.
  EXPECT_FALSE(Exists(db, ".dbk"));
  auto cursor = db.Open(false);
  EXPECT_EQ(cursor->GetDescription(), "Parts of the works");
  EXPECT_EQ(std::string(cursor->GetFieldDefinition(kPartName)->Description.View()), "the part's name");
}

TEST(TableAlter, ResizingAStringFieldCopiesTheRecordsKeepingIdentityBlobsAndBackups) {
  TPartsDatabase db(3);
  // Both rounds work on the same database: the second narrows the table that the first widened to
  // 30, and its backups have to replace those of the first. Cutting "Name1" to "Nam" is not a loss
  // the hook hears about, so the list stays empty in both rounds.
  for (const auto& [size, expected] :
       std::vector<std::tuple<std::uint16_t, std::vector<std::string>>>{{30, {"Name1", "Name0", "Name1"}},
                                                                          {3, {"Nam", "Nam", "Nam"}}}) {
    const auto before = db.Rows();
    TCurrent c = CurrentOf(db);
    c.Defs.Fields[kPartName - 1].Size = size;
    std::vector<TLoss> losses;
    Alter(db, c, losses);
    EXPECT_TRUE(losses.empty());
    EXPECT_EQ(Names(db, kPartName), expected);
    const auto after = db.Rows();
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
      // Code, memo, ID and RecordID come along unchanged.
      const auto strip = [](std::string row) {
        // Takes the name out of the row, as it is the one part meant to change. In "P1|Name1|..."
        // the bars are at 2 and 8, so six characters from position 2 go and "P1|..." remains for
        // the comparison.
        const auto a = row.find('|');
        const auto b = row.find('|', a + 1);
        return row.erase(a, b - a);
      };
      EXPECT_EQ(strip(after[i]), strip(before[i]));
    }
    for (const char* backup : {".dbk", ".ibk", ".bbk"})
      EXPECT_TRUE(Exists(db, backup)) << backup;
    NoWorkFilesLeft(db);
    // Declared inside the loop body so that it is gone before the next round needs the table
    // exclusively.
    auto cursor = db.Open(false);
    EXPECT_EQ(cursor->GetFieldDefinition(kPartName)->Size, size);
  }
  std::vector<std::string> log;
  EXPECT_TRUE(db.Verify(log));
}

TEST(TableAlter, ConvertsIntegersToTextAndPutsUnconvertibleTextToTheHook) {
  TPartsDatabase db(3);
  TCurrent c = CurrentOf(db);
  // ID (1, 2, 3) becomes text; Name ("Name1"...) becomes a number.
  c.Defs.Fields[kPartID - 1].DataType = dtString;
  c.Defs.Fields[kPartID - 1].SubType = stNone;
  // Twelve characters hold any 32-bit integer, whose longest form, -2147483648, takes eleven. The
  // conversion of ID therefore loses nothing, and the losses expected below all come from Name.
  c.Defs.Fields[kPartID - 1].Size = 12;
  c.Defs.Fields[kPartName - 1].DataType = dtInteger;
  c.Defs.Fields[kPartName - 1].Size = 0;
  c.Defs.IndexCount = 0;  // ByID and ByName go with the types of their fields
  c.Options.NoBackup = true;
  std::vector<TLoss> losses;
  Alter(db, c, losses);
  // One loss per record, all three alike, because no name is a number. The hook answers with
  // continue, so the records stay and the value that could not be converted becomes null.
  EXPECT_EQ(losses, (std::vector<TLoss>(3, {kDataLostConversion, "Name"})));
  EXPECT_EQ(Names(db, kPartID), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(Names(db, kPartName), (std::vector<std::string>(3, "<null>")));
  EXPECT_FALSE(Exists(db, ".dbk"));
}

TEST(TableAlter, ADroppedFieldIsAskedAboutPerRecordUntilTheHookStopsTheQuestions) {
  // A fresh database for each answer, since the first run has already removed the field that the
  // second run is to be asked about.
  for (const bool stopAsking : {false, true}) {
    TPartsDatabase db(3);
    TCurrent c = CurrentOf(db);
    c.Defs.Fields.erase(c.Defs.Fields.begin() + (kPartName - 1));
    // Lowering the count is what removes the index. The definition in slot 2 stays in the array
    // but is no longer part of what is asked for.
    c.Defs.IndexCount = 1;  // ByName goes with its field
    std::vector<TLoss> losses;
    Alter(db, c, losses, true, stopAsking);
    // Without the stop flag there is one question per record, three here; with it the first
    // question is the last. The record count below is 3 either way, because continue keeps the
    // records.
    EXPECT_EQ(losses.size(), stopAsking ? 1u : 3u);
    EXPECT_EQ(losses.front(), (TLoss{kDataLostFieldDropped, "Name"}));
    auto cursor = db.Open(false);
    EXPECT_EQ(cursor->GetFieldCount(), 3);
    // Memo came in as the fourth field and ends as number 3: the new table numbers its fields by
    // position, closing the gap the dropped field left.
    EXPECT_EQ(cursor->GetFieldDefinition(3)->FieldNo, 3);
    EXPECT_EQ(std::string(cursor->GetFieldDefinition(3)->Name.View()), "Memo");
    EXPECT_EQ(cursor->GetRecordCount(), 3);
  }
}

TEST(TableAlter, AUniqueIndexOverDuplicatesDropsTheLaterDuplicatesItIsAskedAbout) {
  TPartsDatabase db(4);  // names Name1, Name0, Name1, Name0
  TCurrent c = CurrentOf(db);
  // Slot 2 is ByName. Its fields stay the same, so the duplicates alone make the difference.
  c.Defs.Indexes[2].Unique = 1;
  std::vector<TLoss> losses;
  Alter(db, c, losses);
  // Records 3 and 4 repeat the names of 1 and 2, which gives two violations reported under the
  // index's name. Records 1 and 2 came first and keep their place.
  EXPECT_EQ(losses, (std::vector<TLoss>(2, {kDataLostKeyViolation, "ByName"})));
  const auto rows = db.Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].substr(0, 9), "P1|Name1|");
  EXPECT_EQ(rows[1].substr(0, 9), "P2|Name0|");
  std::vector<std::string> log;
  EXPECT_TRUE(db.Verify(log)) << testing::PrintToString(log);
}

TEST(TableAlter, ARecordBreakingANewConstraintIsAskedAboutAndDropped) {
  TPartsDatabase db(3);
  TCurrent c = CurrentOf(db);
  // Limits are stored as text even for an integer field. With "2" as the minimum, the record with
  // ID 1 fails and those with 2 and 3 pass, so one loss is expected, named after the field.
  c.Defs.Fields[kPartID - 1].MinValue.Assign("2");
  std::vector<TLoss> losses;
  Alter(db, c, losses);
  EXPECT_EQ(losses, (std::vector<TLoss>{{kDataLostConstraint, "ID"}}));
  EXPECT_EQ(Names(db, kPartID), (std::vector<std::string>{"2", "3"}));
}

TEST(TableAlter, AnAbandonedRunLeavesEveryFileAsItWas) {
  TPartsDatabase db(3);
  const auto data = db.Bytes(".dat");
  const auto index = db.Bytes(".idx");
  const auto blobs = db.Bytes(".blb");
  TCurrent c = CurrentOf(db);
  c.Defs.Fields.pop_back();  // the memo would be lost
  std::vector<TLoss> losses;
  Alter(db, c, losses, false);
  // All three records have a memo field to lose, but the refusal at the first question ends the
  // run, so there is no second.
  EXPECT_EQ(losses.size(), 1u);
  EXPECT_EQ(db.Bytes(".dat"), data);
  EXPECT_EQ(db.Bytes(".idx"), index);
  EXPECT_EQ(db.Bytes(".blb"), blobs);
  EXPECT_FALSE(Exists(db, ".dbk"));
  // No work table stays behind in the private folder either.
  NoWorkFilesLeft(db);
}

TEST(TableAlter, RefusesAnOpenOrSharedCursorAndBadDefinitionsChangingNothing) {
  TPartsDatabase db(2);
  const auto data = db.Bytes(".dat");
  TCurrent c = CurrentOf(db);
  // Captures the definitions by reference, so the name changed further down reaches the last call
  // without a second lambda.
  const auto run = [&](TDataCursor& cursor) {
    cursor.AlterTable(c.Options, static_cast<std::int32_t>(c.Defs.Fields.size()), c.Defs.Fields.data(),
                      c.Defs.IndexCount, c.Defs.Indexes);
  };
  auto shared = db.NewCursor("Parts");
  EXPECT_EQ(EngineErrorOf([&] { run(*shared); }), KESTRO_NEEDEXCLACCESS);
  auto open = db.Open();
  EXPECT_EQ(EngineErrorOf([&] { run(*open); }), KESTRO_TABLEOPEN);
  // The last check accepts any engine error. The open cursor goes first, so that its hold on the
  // table can't be the reason for the refusal.
  open.reset();
  c.Defs.Fields[1].Name.Assign("Code");  // two fields of one name
  auto cursor = db.NewCursor("Parts");
  cursor->Exclusive = true;
  EXPECT_THROW(run(*cursor), EKESTROEngineError);
  EXPECT_EQ(db.Bytes(".dat"), data);
}

TEST(TableAlter, ANewPasswordRewritesEveryRecordUnderIt) {
  TPartsDatabase db(3);
  const auto rows = db.Rows();
  TCurrent c = CurrentOf(db);
  c.Options.Table.Encrypted = true;
  c.Options.Table.Password = "tulip";
  std::vector<TLoss> losses;
  Alter(db, c, losses);
  EXPECT_TRUE(losses.empty());
  // The run lent its password to the session only while it lasted.
  EXPECT_FALSE(db.Session().HasPassword("tulip"));
  // The table can now be opened only with this password, so the session needs it before Rows reads
  // the records and before CurrentOf reads the definitions.
  db.Session().AddPassword("tulip");
  EXPECT_EQ(db.Rows(), rows);
  c = CurrentOf(db);
  EXPECT_TRUE(c.Options.Table.Encrypted);
  // The session still holds "tulip", which opens the old table, while the options carry the
  // password of the new one.
  c.Options.Table.Password = "rose";
  Alter(db, c, losses);
  // Removes "tulip" before "rose" is added, so that reading the rows proves the new password works
  // by itself.
  db.Session().DeleteAllPasswords();
  db.Session().AddPassword("rose");
  EXPECT_EQ(db.Rows(), rows);
  // The old password no longer opens it.
  db.Session().DeleteAllPasswords();
  db.Session().AddPassword("tulip");
  auto cursor = db.NewCursor("Parts");
  // The handler declines to try again, so the missing password ends as an error and not as another
  // question.
  db.Session().SetOnPassword([](bool& tryAgain) { tryAgain = false; });
  EXPECT_EQ(EngineErrorOf([&] { cursor->OpenCursor(); }), KESTRO_NOTSUFFTABLERIGHTS);
}

TEST(TableAlter, WorksOnATableOfTheInMemoryDatabase) {
  TPartsDatabase db(3);
  TDataDirectory* memory = db.Session().OpenDataDirectory("Memory", "", false);
  db.Open(false)->CopyTable("Memory", "Parts", true, false);
  // The definitions come from the table on disk, which the copy in memory was made from. The
  // shared Alter helper isn't used because it opens its cursor on the disk database.
  TCurrent c = CurrentOf(db);
  c.Defs.Fields[kPartName - 1].Size = 3;
  auto cursor = std::make_unique<TDataCursor>(*memory);
  cursor->SetTableName("Parts");
  cursor->Exclusive = true;
  cursor->AlterTable(c.Options, static_cast<std::int32_t>(c.Defs.Fields.size()), c.Defs.Fields.data(),
                     c.Defs.IndexCount, c.Defs.Indexes);
  cursor->Exclusive = false;
  cursor->OpenCursor();
  EXPECT_EQ(cursor->GetFieldDefinition(kPartName)->Size, 3);
  std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
  cursor->SetToBegin();
  std::vector<std::string> rows;
  while (cursor->GetNextRecord(record.data()) == 0)
    rows.push_back(TPartsDatabase::RowOf(*cursor, record).substr(0, 7));
  EXPECT_EQ(rows, (std::vector<std::string>{"P1|Nam|", "P2|Nam|", "P3|Nam|"}));
  cursor.reset();  // before its directory goes
  db.Session().CloseDataDirectory(memory);
}

// Parts's definitions with Name cut to 3 characters: every record is copied.
TCurrent NarrowedNames(TPartsDatabase& db, bool noBackup) {
  TCurrent c = CurrentOf(db);
  c.Defs.Fields[kPartName - 1].Size = 3;
  c.Options.NoBackup = noBackup;
  return c;
}

// Takes the definitions by value, so a const set can be passed while Alter works on the copy. The
// result is the engine's error code, or 0 when the run ended without one; the losses are dropped,
// since the hook continues in any case.
std::uint16_t AlterTo(TPartsDatabase& db, TCurrent c) {
  std::vector<TLoss> losses;
  return EngineErrorOf([&] { Alter(db, c, losses); });
}

// The operations that change files (reads and seeks fail as in the other
// maintenance runs; trying each of them too would make the test slow).
constexpr std::uint32_t kChanges =
    OS_CALL_OPEN | OS_CALL_CREATE | OS_CALL_DELETE | OS_CALL_RENAME | OS_CALL_WRITE | OS_CALL_TRUNCATE | OS_CALL_FLUSH;

TEST(TableAlter, AFailureAtEachFileOperationLeavesTheOldTableOrTheNewOne) {
  // The layer is installed before a database exists, so that the table's files are opened through
  // it and their calls can be counted and failed.
  TFaultFileLayer faults;
  TScopedOSFileLayer installed(faults);
  // Without a backup the swap has the same steps less the backup renames.
  for (const bool noBackup : {false, true}) {
    bool done = false;
    int failedOld = 0;
    std::vector<std::string> newRows;
    // Round nth fails the nth changing call on a fresh database, so the failure moves through the
    // run one call at a time. The first round whose run ends before its nth call shows that the
    // steps are exhausted. The bound of 1000 merely keeps a run that never gets there from looping
    // on, and the check of done reports it.
    for (std::uint64_t nth = 1; !done && nth < 1000; ++nth) {
      SCOPED_TRACE(testing::Message() << "no backup " << noBackup << ", failing call " << nth);
      TPartsDatabase db(2);
      const std::vector<std::string> oldRows = db.Rows();
      const TCurrent narrowed = NarrowedNames(db, noBackup);
      // Taken after the database and definitions are ready, so the calls made to set them up don't
      // count towards nth.
      const std::uint64_t before = faults.CallCount(kChanges);
      faults.FailCall(kChanges, nth);
      const std::uint16_t code = AlterTo(db, narrowed);
      // Worked out before the rows are read, because reading them goes through the same layer.
      // Failures are cleared at once for the same reason: the checks below must see the table
      // undisturbed.
      const bool reached = faults.CallCount(kChanges) - before >= nth;
      faults.ClearFailures();
      const std::vector<std::string> rows = db.Rows();
      if (!reached) {
        EXPECT_EQ(code, 0);
        // An injected failure that leaves the old rows has to be reported by a code. When the new
        // rows are there, the code isn't tested, as the failure may have come after the swap.
        done = true;
      } else if (rows == oldRows) {
        EXPECT_NE(code, 0);
        ++failedOld;
      }
      if (rows != oldRows) {
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0].substr(0, 7), "P1|Nam|");
        // The first new result seen becomes the reference for the later rounds, so a failure can't
        // yield a table that differs from the others in part.
        if (newRows.empty())
          newRows = rows;
        EXPECT_EQ(rows, newRows);
      }
      std::vector<std::string> log;
      EXPECT_TRUE(db.Verify(log));
      if (code != 0)
        NoWorkFilesLeft(db);
    }
    EXPECT_TRUE(done);
    // At least one round must have ended with the old table; otherwise the loop would pass without
    // having tried a rollback.
    EXPECT_GT(failedOld, 0);
  }
}

// Parts's definitions with ByName made unique.
TCurrent UniqueNames(TPartsDatabase& db) {
  TCurrent c = CurrentOf(db);
  c.Defs.Indexes[2].Unique = 1;
  return c;
}

TEST(TableAlter, AnIndexOnlyChangeIsRebuiltInPlaceWithTheResultOfACopy) {
  TPartsDatabase inPlace(4), copied(4);  // names Name1, Name0, Name1, Name0
  // Bytes of the data file before the run, for the slot comparison further down.
  const auto data = inPlace.Bytes(".dat");
  TCurrent a = UniqueNames(inPlace);
  TCurrent b = UniqueNames(copied);
  b.Options.Table.BlobBlockSize = 128;  // makes it a copy
  std::vector<TLoss> inPlaceLosses, copiedLosses;
  std::vector<int> progress;
  Alter(inPlace, a, inPlaceLosses, true, false, "Parts", &progress);
  Alter(copied, b, copiedLosses);
  EXPECT_EQ(inPlaceLosses, (std::vector<TLoss>(2, {kDataLostKeyViolation, "ByName"})));
  EXPECT_EQ(inPlaceLosses, copiedLosses);
  EXPECT_EQ(inPlace.Rows(), copied.Rows());
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);

  // No record was copied: the kept slots are as they were, the index copy
  // stays beside the table instead of a backup of every file.
  const auto after = inPlace.Bytes(".dat");
  // The comparison covers slots 1 and 2, from the start of slot 1 up to the start of slot 3. Slots
  // 3 and 4 hold the dropped duplicates, and the header lies before slot 1, so both may change.
  const std::size_t first = inPlace.SlotOffset(1);
  const std::size_t third = inPlace.SlotOffset(3);
  // Checked first so that the comparison below can't read past the end of the new contents.
  ASSERT_GE(after.size(), third);
  EXPECT_TRUE(std::equal(data.begin() + std::ptrdiff_t(first), data.begin() + std::ptrdiff_t(third),
                         after.begin() + std::ptrdiff_t(first)));
  EXPECT_FALSE(Exists(inPlace, ".dbk"));
  EXPECT_TRUE(Exists(inPlace, ".ibk"));
  EXPECT_TRUE(Exists(copied, ".dbk"));
  NoWorkFilesLeft(inPlace);
  for (TPartsDatabase* db : {&inPlace, &copied}) {
    std::vector<std::string> log;
    EXPECT_TRUE(db->Verify(log)) << testing::PrintToString(log);
  }
  auto cursor = inPlace.Open(false);
  EXPECT_TRUE(cursor->IsUniqueIndex(2));
}

TEST(TableAlter, ARemovedIndexAndNewWordParametersAreRebuiltInPlace) {
  TPartsDatabase db(3, true);
  const auto rows = db.Rows();
  TCurrent c = CurrentOf(db);
  c.Defs.IndexCount = 1;  // ByName goes
  // The options keep a pointer to this list, so it has to live until Alter has returned.
  TLocaleStringList stopWords;
  stopWords.Add("name1");
  c.Options.Table.StopWords = &stopWords;
  c.Options.NoBackup = true;
  std::vector<TLoss> losses;
  Alter(db, c, losses);
  EXPECT_TRUE(losses.empty());
  EXPECT_EQ(db.Rows(), rows);
  EXPECT_FALSE(Exists(db, ".dbk"));
  EXPECT_FALSE(Exists(db, ".ibk"));
  NoWorkFilesLeft(db);
  auto cursor = db.Open(false);
  EXPECT_EQ(cursor->GetSecondaryIndexCount(), 1);
  ASSERT_EQ(cursor->GetStopWords().Count(), 1);
  EXPECT_EQ(cursor->GetStopWords()[0], "name1");
  // Closed before Verify so that this cursor doesn't hold the table while it is being checked.
  cursor->CloseCursor(false);
  std::vector<std::string> log;
  EXPECT_TRUE(db.Verify(log)) << testing::PrintToString(log);
}

TEST(TableAlter, NewWordParametersOfATableWithoutWordIndexChangeOnlyTheParameters) {
  TPartsDatabase db(3);
  const auto rows = db.Rows();
  TCurrent c = CurrentOf(db);
  TLocaleStringList stopWords;
  stopWords.Add("memo");
  c.Options.Table.StopWords = &stopWords;
  std::vector<TLoss> losses;
  Alter(db, c, losses);
  EXPECT_TRUE(losses.empty());
  EXPECT_EQ(db.Rows(), rows);
  auto cursor = db.Open(false);
  EXPECT_EQ(cursor->GetStopWords().Count(), 1);
  cursor->CloseCursor(false);
  std::vector<std::string> log;
  EXPECT_TRUE(db.Verify(log)) << testing::PrintToString(log);
}

// Only a key violation drops a record from a rebuild: a record whose memo
// cannot be read for the new word index is asked about as an error and
// stays, with its other keys.
TEST(TableAlter, AnIndexRebuildKeepsARecordWhoseWordsCannotBeRead) {
  TPartsDatabase db(3);
  const std::vector<std::string> codes = Names(db, kPartCode);
  // Overwrites the start of record 2's memo value, one byte past the null flag, so the field still
  // counts as filled but refers to a blob that can't be read. The rest of the record, including
  // its name and code, is untouched.
  db.Poke<std::int32_t>(".dat", db.SlotOffset(2) + db.FieldOffset(kPartMemo) + 1, 9999);
  TCurrent c = CurrentOf(db);
  c.Defs.Text({kPartName, kPartMemo});
  std::vector<TLoss> losses;
  Alter(db, c, losses);
  EXPECT_EQ(losses, (std::vector<TLoss>{{kDataLostError, ""}}));
  EXPECT_EQ(Names(db, kPartCode), codes);
  auto cursor = db.Open(false);
  EXPECT_EQ(cursor->GetRecordCount(), 3);
  cursor->SetIndexName("ByName");
  // Counted through ByName, which shows that the record kept its key there even though its words
  // could not be read.
  EXPECT_EQ(cursor->GetRecordCount(), 3);
}

TEST(TableAlter, AnAbandonedIndexRebuildPutsTheIndexFileBack) {
  TPartsDatabase db(4);
  const auto data = db.Bytes(".dat");
  const auto index = db.Bytes(".idx");
  const auto blobs = db.Bytes(".blb");
  TCurrent c = UniqueNames(db);
  std::vector<TLoss> losses;
  Alter(db, c, losses, false);
  // The fourth record would violate the index as well, but the run is given up at the third.
  EXPECT_EQ(losses, (std::vector<TLoss>{{kDataLostKeyViolation, "ByName"}}));
  EXPECT_EQ(db.Bytes(".dat"), data);
  EXPECT_EQ(db.Bytes(".idx"), index);
  EXPECT_EQ(db.Bytes(".blb"), blobs);
  EXPECT_FALSE(Exists(db, ".ibk"));
  NoWorkFilesLeft(db);
}

TEST(TableAlter, AFailedIndexRebuildPutsTheIndexFileBack) {
  TFaultFileLayer faults;
  TScopedOSFileLayer installed(faults);
  bool done = false;
  int failedOld = 0;
  for (std::uint64_t nth = 1; !done && nth < 400; ++nth) {
    SCOPED_TRACE(testing::Message() << "failing call " << nth);
    TPartsDatabase db(4);
    const auto data = db.Bytes(".dat");
    const auto index = db.Bytes(".idx");
    const std::vector<std::string> oldRows = db.Rows();
    const TCurrent unique = UniqueNames(db);
    const std::uint64_t before = faults.CallCount(kChanges);
    faults.FailCall(kChanges, nth);
    const std::uint16_t code = AlterTo(db, unique);
    const bool reached = faults.CallCount(kChanges) - before >= nth;
    faults.ClearFailures();
    if (!reached) {
      EXPECT_EQ(code, 0);
      done = true;
    }
    const std::vector<std::string> rows = db.Rows();
    // Old rows with an error mean that the rebuild was undone, and then the files must match byte
    // for byte. In the other cases the new index is in force and the two duplicates are gone, so 4
    // rows have become 2, even if a late step still reported an error.
    if (code != 0 && rows == oldRows) {
      // Back as it was, the indexes whole.
      EXPECT_EQ(db.Bytes(".dat"), data);
      EXPECT_EQ(db.Bytes(".idx"), index);
      ++failedOld;
    } else {
      EXPECT_EQ(rows.size(), 2u);
    }
    std::vector<std::string> log;
    EXPECT_TRUE(db.Verify(log)) << testing::PrintToString(log);
    NoWorkFilesLeft(db);
  }
  EXPECT_TRUE(done);
  EXPECT_GT(failedOld, 0);
}

TEST(TableAlter, RenamesRefusedBetweenTheWorkFolderAndTheTablesStillMoveTheFiles) {
  TFaultFileLayer faults;
  TScopedOSFileLayer installed(faults);
  TPartsDatabase db(3);
  const TCurrent narrowed = NarrowedNames(db, false);
  // The private folder is opened first: its lock file is made by a rename
  // inside the folder, which no device boundary refuses.
  std::filesystem::create_directories(db.File("private"));
  TDataDirectory* work = db.Session().OpenDataDirectory("", db.File("private"), false);
  // EXDEV is the error a rename gives across file systems. The run must still return 0, so the
  // files have to reach their place by some way other than a rename.
  faults.FailCall(OS_CALL_RENAME, 1, EXDEV, true);
  EXPECT_EQ(AlterTo(db, narrowed), 0);
  faults.ClearFailures();
  // Kept open throughout the run, so the folder's lock file isn't made anew while renames are
  // being refused.
  db.Session().CloseDataDirectory(work);
  EXPECT_EQ(Names(db, kPartName), (std::vector<std::string>(3, "Nam")));
  NoWorkFilesLeft(db);
  EXPECT_TRUE(Exists(db, ".dbk"));
}

}  // namespace
}  // namespace kestro

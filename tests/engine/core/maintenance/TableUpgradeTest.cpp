// Upgrading tables of the old formats: files written byte by byte in the old
// layouts of every version, plain and scrambled, are rewritten in the
// current format, read back through a cursor, logged line by line and kept
// under the upgrade extensions; damaged old files are refused before
// anything is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/core/cursor/DataCursor.h"
#include "engine/core/engine/DataEngine.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/files/BufferedFile.h"
#include "engine/core/sessions/DataSession.h"
#include "engine/library/system/ByteCoding.h"
#include "engine/library/system/FaultFileLayer.h"
#include "engine/library/system/OSFileLayer.h"
#include "engine/library/text/NumericHelpers.h"
#include "engine/library/text/ValueText.h"
#include "tests/engine/core/maintenance/RepairTestSupport.h"
#include "tests/support/OldTableWriter.h"

namespace kestro {
namespace {

using namespace qv7test;

// Writes small tables in the layouts of versions 0 to 5 with TOldTableWriter, upgrades them
// through a cursor and checks log, values, files and error codes. StockSpec describes the usual
// table, and these field numbers follow the order of its fields, counted from 1. TUpgradeDatabase
// provides the folder and the fixed clock, and its Upgrade, Rows and Verify run the upgrade, read
// the result and check it. The bytes the writer returns are the yardstick: they must turn up under
// the upgrade extensions after a success and under the table's own names after a refusal. The
// later tests damage headers or make file operations fail one after the other.
constexpr std::int32_t kTableUpgradeCode = 1, kID = 2, kAmount = 3, kMemo = 4, kHashName = 5, kStamp = 6, kPrice = 7;

// Size is the number of characters of a string and stays 0 for the other types; the decimals
// matter for BCD fields only.
TOldFieldSpec OldField(const char* name, std::uint8_t type, std::uint8_t size = 0, std::uint8_t subType = 0,
                       std::uint8_t decimals = 0, const char* defaultText = "") {
  TOldFieldSpec f;
  f.Name = name;
  f.Type = type;
  f.Size = size;
  f.SubType = subType;
  f.Decimals = decimals;
  f.DefaultText = defaultText;
  return f;
}

// Describes an index over a single field. The caller gives the key length: 12 for Code is a NULL
// byte, ten characters and a closing zero, 5 for ID a NULL byte and four bytes. Amount takes 9
// bytes in the record, and its index, which is not unique, has keys of 13.
TOldIndexSpec OldIndex(const char* name, std::int16_t field, bool unique, std::uint16_t keyLength) {
  TOldIndexSpec x;
  x.Name = name;
  x.Fields = {field};
  x.Unique = unique;
  x.KeyLength = keyLength;
  return x;
}

// Stock: Code String(10) primary, ID auto-increment (unique "ByID"), Amount
// BCD(2) ("ByAmount", not unique), Memo, a field named "recordhash", Stamp
// defaulting to the time of the insert, Price with a default. Four slots,
// the last one deleted; memos of 80 and 30 bytes in 64-byte blocks, so the
// second starts 2 blocks into the file.
TOldTableSpec StockSpec(std::uint8_t version, bool encrypted) {
  TOldTableSpec s;
  s.Version = version;
  s.Encrypted = encrypted;
  s.Password = encrypted ? "old secret" : "";
  s.Description = "Stock of parts";
  s.BlobBlockSize = 64;
  s.UserMajor = 3;
  s.UserMinor = 14;
  // The deleted fourth record counts as well: its number has been used.
  s.LastID = 4;
  // Up to version 4 the time of the insert is written as NOW, and the upgrade has to turn it into
  // the current word; version 5 already uses that one.
  s.Fields = {OldField("Code", dtString, 10), OldField("ID", dtInteger, 0, stAutoInc),
              OldField("Amount", dtBCD, 0, 0, 2), OldField("Memo", dtBlob, 0, stMemo),
              OldField("recordhash", dtString, 5),
              OldField("Stamp", dtTimestamp, 0, 0, 0, version <= 4 ? "NOW" : "CURRENT_TIMESTAMP"),
              OldField("Price", dtFloat, 0, 0, 0, "2.50")};
  s.Indexes = {OldIndex("", kTableUpgradeCode, true, 12), OldIndex("ByID", kID, true, 5), OldIndex("ByAmount", kAmount, false, 13)};
  // Each record has its ID, its values and, for the last, the deleted mark. Below version 5 the
  // last digit of a BCD text is the number of decimal places: 123452 is 12345 with 2 places, so
  // 123.45, and -50 is 5 with 0 places, so -5. An empty TOldValue is NULL, and values left out at
  // the end need not be given.
  s.Records = {{1, {"A1", "1", std::string("123452"), std::string(80, 'm'), "x1"}},
               {2, {"A2", "2", std::string("-50"), std::string("short memo of thirty bytes...."), "x2"}},
               {3, {"A3", "3", TOldValue{}, TOldValue{}, TOldValue{}}},
               {4, {"A4"}, true}};
  if (version == 5) {
    // BCD values of version 5 are stored as now, given in ten-thousandths.
    s.Records[0].Values[2] = "1234500";
    // Ten-thousandths again: -50000 is -5, the same amount as in the older versions, so one list
    // of expected rows serves them all.
    s.Records[1].Values[2] = "-50000";
    s.TextFields = {kMemo};
    // One stop word "the", space characters ' ' and '-', no include set.
    std::vector<std::uint8_t>& p = s.TextParams;
    // Appends a number as four bytes, lowest first, the form of all counts and lengths in this
    // block.
    auto int32 = [&p](std::int32_t n) {
      std::uint8_t b[4];
      StoreLE<std::int32_t>(b, n);
      p.insert(p.end(), b, b + 4);
    };
    // The stop words come first: their number, then for each word its length and its letters.
    int32(1);
    int32(3);
    p.insert(p.end(), {'t', 'h', 'e'});
    int32(32);
    std::vector<std::uint8_t> space(32, 0);
    // A character set is 32 bytes with one bit for each of 256 characters. The space, 32, is bit 0
    // of byte 4, and the hyphen, 45, is bit 5 of byte 5.
    space[' ' / 8] |= std::uint8_t(1u << (' ' % 8));
    space['-' / 8] |= std::uint8_t(1u << ('-' % 8));
    p.insert(p.end(), space.begin(), space.end());
    int32(32);
    // The include set has its length like the other one but not a single bit set.
    p.insert(p.end(), 32, 0);
  }
  return s;
}

// A test database around a table named Stock. Each helper takes a new cursor of its own, so
// nothing is kept open between the upgrade, the check and the reading of the rows, and the files
// can be compared in between.
class TUpgradeDatabase : public TCursorDatabase {
public:
  TUpgradeDatabase() {
    // Log lines end with a time, and a fixed clock is what allows them to be compared word for
    // word.
    Engine().Settings.Clock = [] { return kPartsClock; };
    // The folder has to exist before the session is pointed at it. The upgrade builds its new
    // files there before they are moved to the table.
    std::filesystem::create_directories(File("private"));
    Session().SetPrivateDir(File("private"));
  }

  std::string Base() const { return File("Stock"); }
  std::vector<std::uint8_t> Bytes(const char* extension) const { return ReadWholeFile(Base() + extension); }

  // Runs the upgrade; Log and Progress receive its lines and steps.
  void Upgrade(std::vector<std::string>& log, std::vector<std::pair<std::string, int>>* progress = nullptr) {
    auto cursor = NewCursor("Stock");
    // The upgrade replaces the table's files, so the cursor asks for the table alone.
    cursor->Exclusive = true;
    cursor->SetLogCallback(nullptr, [&log](void*, const std::string& line) { log.push_back(line); });
    if (progress)
      cursor->SetSteppedProgressCallback(nullptr, [progress](void*, const std::string& step, std::int32_t percent) {
        progress->emplace_back(step, percent);
        // Returning true lets the upgrade continue.
        return true;
      });
    cursor->UpgradeTable(false, false);
  }
  // Gives the code of an engine error, or 0 when the upgrade went through. Exceptions of other
  // types are not caught and fail the test that called it.
  std::uint16_t UpgradeCode() {
    std::vector<std::string> log;
    try {
      Upgrade(log);
    } catch (const EKESTROEngineError& error) {
      return error.ErrorCode();
    }
    return 0;
  }

  bool Verify(std::vector<std::string>& log) {
    auto cursor = NewCursor("Stock");
    cursor->Exclusive = true;
    cursor->SetLogCallback(nullptr, [&log](void*, const std::string& line) { log.push_back(line); });
    // Only checks the table and changes nothing; the result tells whether it was found sound, and
    // the lines in log say what was wrong.
    return cursor->RepairTable({.VerifyOnly = true});
  }

  // Every live record in primary order: "code|id|amount|memo|hash-field".
  std::vector<std::string> Rows() {
    auto cursor = NewCursor("Stock");
    cursor->OpenCursor();
    std::vector<std::string> rows;
    std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
    cursor->SetToBegin();
    // The limit of 100 ends the loop if a damaged index leads in a circle; the tables here have
    // three live records.
    while (cursor->GetNextRecord(record.data()) == 0 && rows.size() < 100) {
      std::string row;
      for (std::int32_t f : {kTableUpgradeCode, kID, kAmount, kMemo, kHashName}) {
        const TFieldDefinition& d = *cursor->GetFieldDefinition(f);
        const std::uint8_t* value = record.data() + d.Offset;
        if (f != kTableUpgradeCode)
          row += "|";
        // The first byte of a field tells whether it has a value, 0 meaning NULL, and the value
        // itself starts one byte later.
        if (value[0] == 0) {
          row += "-";
        } else if (d.DataType == dtString) {
          row += reinterpret_cast<const char*>(value + 1);
        } else if (d.DataType == dtInteger) {
          row += std::to_string(LoadLE<std::int32_t>(value + 1));
        } else if (d.DataType == dtBCD) {
          row += FormatCanonicalCurrency(BcdToCurrency(value + 1));
        } else {
          // Opening the BLOB gives its size, which sets the length of the text before it is read.
          // An empty one is not read at all, but every opened BLOB is freed again.
          const std::uint32_t size = cursor->OpenBlob(f, record.data(), bmReadOnly);
          std::string memo(size, '\0');
          if (size > 0)
            cursor->GetBlob(f, record.data(), 0, memo.data(), size, false);
          cursor->FreeBlob(f, record.data(), false);
          row += memo;
        }
      }
      rows.push_back(row);
    }
    return rows;
  }
};

std::string Upgraded(const std::string& what) { return what + " upgraded to latest table version 4.00"; }

TEST(TableUpgrade, EveryOldVersionPlainAndScrambledUpgradesWithEveryValueAndAnExactLog) {
  for (std::uint8_t version = 0; version <= 5; ++version) {
    for (const bool encrypted : {false, true}) {
      SCOPED_TRACE(testing::Message() << "version " << int(version) << (encrypted ? " encrypted" : " plain"));
      TUpgradeDatabase db;
      const TOldTableSpec spec = StockSpec(version, encrypted);
      const TOldTableFiles old = TOldTableWriter::Write(spec, db.Base());
      int asks = 0;
      // The callback supplies the password only when asked and wants another try. One call in the
      // whole run shows that the session keeps the password for the steps that follow.
      db.Session().SetOnPassword([&](bool& tryAgain) {
        ++asks;
        db.Session().AddPassword("old secret");
        tryAgain = true;
      });

      std::vector<std::string> log;
      std::vector<std::pair<std::string, int>> progress;
      db.Upgrade(log, &progress);
      EXPECT_EQ(asks, encrypted ? 1 : 0);

      // The upgrade's own lines, the closing repair's between them.
      const std::string at = " at " + std::string(kPartsClockText);
      // The whole log must match, in order. The 4 records include the deleted one. The 3 BLOB
      // blocks are two for the memo of 80 bytes and one for that of 30, as a 64-byte block holds
      // 46 bytes of data.
      EXPECT_EQ(log, (std::vector<std::string>{
                         "Upgrade of table Stock to version 4.00 started" + at,
                         "Field name 'recordhash' is a reserved field name and has been changed to '_recordhash'",
                         Upgraded("Field definitions of Stock"), Upgraded("4 records of Stock"),
                         Upgraded("Index definitions of Stock"), Upgraded("BLOB header of Stock"),
                         Upgraded("3 BLOB blocks of Stock"), "Repair of table Stock started" + at,
                         // The new header counts no record until the repair.
                         "Invalid total record count of 0, error fixed", "Repair of table Stock completed" + at,
                         "Upgrade of table Stock to version 4.00 completed" + at}));
      // Seven fields in steps of 5 percent: each one is reported.
      const std::vector<std::pair<std::string, int>> fieldSteps(progress.begin(), progress.begin() + 7);
      const std::string step = "Upgrading field definitions for Stock";
      // Percentages are cut, not rounded: 3 of 7 fields is 42.86 and is reported as 42, 6 of 7 is
      // 85.7 and gives 85.
      EXPECT_EQ(fieldSteps, (std::vector<std::pair<std::string, int>>{
                                {step, 14}, {step, 28}, {step, 42}, {step, 57}, {step, 71}, {step, 85}, {step, 100}}));
      // For the other stages only the closing 100 is looked for, as their steps in between depend
      // on the version.
      for (const char* name : {"Upgrading records for Stock", "Upgrading index definitions for Stock",
                               "Upgrading BLOB blocks for Stock"})
        EXPECT_NE(std::find(progress.begin(), progress.end(), std::make_pair(std::string(name), 100)),
                  progress.end())
            << name;

      // Every value, through the normal cursor.
      EXPECT_EQ(db.Rows(), (std::vector<std::string>{"A1|1|123.45|" + std::string(80, 'm') + "|x1",
                                                     "A2|2|-5|short memo of thirty bytes....|x2", "A3|3|-|-|-"}));
      // The old files stay under the upgrade extensions as they were.
      EXPECT_EQ(db.Bytes(".dup"), old.Data);
      EXPECT_EQ(db.Bytes(".iup"), old.Index);
      EXPECT_EQ(db.Bytes(".bup"), old.Blob);
      std::vector<std::string> verification;
      // Reading the rows goes through one index only; the verification also covers the rest of the
      // new files.
      EXPECT_TRUE(db.Verify(verification)) << testing::PrintToString(verification);

      auto cursor = db.NewCursor("Stock");
      cursor->OpenCursor();
      EXPECT_EQ(cursor->DataFile().HeaderImage()[kHeaderVersionOffset], kTableFileVersion);
      EXPECT_EQ(cursor->IsEncrypted(), encrypted);
      EXPECT_EQ(cursor->GetDescription(), "Stock of parts");
      EXPECT_EQ(cursor->GetBlobBlockSize(), 64);
      EXPECT_EQ(cursor->GetIndexPageSize(), 4096);
      EXPECT_EQ(cursor->GetUserMajorVersion(), 3);
      EXPECT_EQ(cursor->GetUserMinorVersion(), 14);
      EXPECT_EQ(cursor->GetFieldDefinition(kHashName)->Name.View(), "_recordhash");
      EXPECT_EQ(cursor->GetFieldDefinition(kStamp)->DefaultValue.View(), "CURRENT_TIMESTAMP");
      // Up to version 4 the number is read and written anew, which drops the last zero; version 5
      // already has the current form and keeps its text.
      EXPECT_EQ(cursor->GetFieldDefinition(kPrice)->DefaultValue.View(), version <= 4 ? "2.5" : "2.50");
      EXPECT_EQ(cursor->GetFieldDefinition(kMemo)->Description.View(), "about Memo");
      // The primary index is not counted, so ByID and ByAmount make 2.
      EXPECT_EQ(cursor->GetSecondaryIndexCount(), 2);
      EXPECT_EQ(cursor->IndexFile().GetIndexDefinition(2).Name.View(), "ByAmount");
      // Copied into a local first, because the test macro takes its arguments by reference and a
      // member of a packed structure cannot be bound to one.
      const std::uint16_t keyLength = cursor->IndexFile().GetIndexDefinition(2).KeyLength;  // packed
      EXPECT_EQ(keyLength, 13);
      // Only version 5 brings text index settings along, and the stop word and the space
      // characters must have survived the upgrade.
      if (version == 5) {
        EXPECT_EQ(cursor->IndexFile().GetIndexDefinition(kTextIndexSlot).FieldCount, 1);
        EXPECT_EQ(cursor->GetStopWords().Count(), 1);
        EXPECT_TRUE(cursor->GetSpaceChars().Contains('-'));
      }
    }
  }
}

TEST(TableUpgrade, OldBlobOffsetsBecomeBlockNumbersAndOldScaledDecimalsCurrency) {
  // Version 4: the second memo starts at 512 + 2 x the block size.
  TUpgradeDatabase db;
  const TOldTableFiles old = TOldTableWriter::Write(StockSpec(4, false), db.Base());
  // The file header takes 512 bytes and the first memo two blocks of 64, which puts the second
  // memo at 640.
  ASSERT_EQ(old.BlobOffsets[1][0], 512u + 2 * 64);
  std::vector<std::string> log;
  db.Upgrade(log);
  auto cursor = db.NewCursor("Stock");
  cursor->OpenCursor();
  // Reads a record slot as it is stored and copies its bytes before the slot is released, as the
  // pointer may not be used after that.
  const auto slotBytes = [&](std::int32_t n) {
    TRecord* slot = nullptr;
    EXPECT_TRUE(cursor->ReadRecordSlot(n, slot));
    std::vector<std::uint8_t> bytes(slot->Data(), slot->Data() + cursor->GetRecordSize());
    cursor->ReleaseRecordSlot(slot);
    return bytes;
  };
  const TFieldDefinition& memo = *cursor->GetFieldDefinition(kMemo);
  // The offset 640 becomes a block number counted from 1: (640 - 512) / 64 + 1 = 3. It stands
  // behind the NULL byte of the field.
  EXPECT_EQ(LoadLE<std::int32_t>(slotBytes(2).data() + memo.Offset + 1), 3);
  // Digits 1 to 5 in ascending order with 2 decimal places.
  const TFieldDefinition& amount = *cursor->GetFieldDefinition(kAmount);
  // 123.45 in ten-thousandths.
  EXPECT_EQ(BcdToCurrency(slotBytes(1).data() + amount.Offset + 1), 1234500);
}

TEST(TableUpgrade, ABlockSizeThatIsNoMultipleOf8GrowsAndEveryValueIsLaidInTheBiggerBlocks) {
  for (const std::uint8_t version : {std::uint8_t(3), std::uint8_t(5)}) {
    SCOPED_TRACE(int(version));
    TUpgradeDatabase db;
    TOldTableSpec spec = StockSpec(version, true);
    // A block spends 18 bytes on itself in either size, so the same value needs a different number
    // of blocks after the upgrade and cannot simply be copied block by block.
    spec.BlobBlockSize = 60;  // 42 bytes of data a block; 46 in 64-byte blocks
    // Two different letters, so a block put in the wrong place or left out would show. The 300
    // bytes need 8 blocks of 42 bytes before and 7 of 46 afterwards.
    spec.Records[0].Values[3] = std::string(200, 'a') + std::string(100, 'b');
    TOldTableWriter::Write(spec, db.Base());
    db.Session().AddPassword("old secret");
    std::vector<std::string> log;
    db.Upgrade(log);
    // The log counts the new blocks: 7 for the long memo and 1 for the short one.
    EXPECT_NE(std::find(log.begin(), log.end(), Upgraded("8 BLOB blocks of Stock")), log.end())
        << testing::PrintToString(log);
    const std::vector<std::string> rows = db.Rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_NE(rows[0].find(std::string(200, 'a') + std::string(100, 'b')), std::string::npos);
    EXPECT_NE(rows[1].find("short memo of thirty bytes...."), std::string::npos);
    std::vector<std::string> verification;
    EXPECT_TRUE(db.Verify(verification)) << testing::PrintToString(verification);
    auto cursor = db.NewCursor("Stock");
    EXPECT_EQ(cursor->GetBlobBlockSize(), 64);
  }
}

TEST(TableUpgrade, AnOldTableOfTheInMemoryDatabaseUpgradesThroughItsOwnWorkFolder) {
  TUpgradeDatabase db;
  // Builds the bytes without writing them to disk; they are put into the in-memory database below.
  const TOldTableFiles old = TOldTableWriter::Build(StockSpec(2, false));
  TDataDirectory* memory = db.Session().OpenDataDirectory("Memory", "", false);
  for (const auto& [extension, bytes] : {std::make_pair(".dat", &old.Data), std::make_pair(".idx", &old.Index),
                                         std::make_pair(".blb", &old.Blob)}) {
    // The old files are created through the engine's own file class, since a file held in memory
    // cannot be written with ordinary file calls.
    TEngineFile file(db.Engine());
    file.InMemory = true;
    file.FileName = memory->GetPath() + "Stock" + extension;
    file.MakeFile();
    file.WriteChecked(bytes->data(), static_cast<std::int32_t>(bytes->size()));
    file.Close();
  }
  {
    // Lives in a block of its own so that it is destroyed before the directory it refers to is
    // closed.
    auto cursor = std::make_unique<TDataCursor>(*memory);
    cursor->SetTableName("Stock");
    cursor->Exclusive = true;
    cursor->UpgradeTable(false, false);
    // The upgrade needed the table alone; the normal open that follows does not.
    cursor->Exclusive = false;
    cursor->OpenCursor();
    EXPECT_EQ(cursor->GetRecordCount(), 3);
    EXPECT_EQ(cursor->GetFieldDefinition(kHashName)->Name.View(), "_recordhash");
  }
  // The old data file must be kept in memory as well, next to the table and not on disk.
  EXPECT_TRUE(db.Engine().FileExists(memory->GetPath() + "Stock.dup", true));
  db.Session().CloseDataDirectory(memory);
}

TEST(TableUpgrade, ACurrentTableOnlyLogsThatItIsCurrent) {
  TPartsDatabase db(2);
  // Taken before the call, so that the files can be shown to be the same byte for byte and not
  // merely readable.
  const auto data = db.Bytes(".dat");
  const auto index = db.Bytes(".idx");
  std::vector<std::string> log;
  auto cursor = db.NewCursor("Parts");
  cursor->Exclusive = true;
  cursor->SetLogCallback(nullptr, [&log](void*, const std::string& line) { log.push_back(line); });
  cursor->UpgradeTable(false, false);
  EXPECT_EQ(log, (std::vector<std::string>{"Parts is already at the highest table version of 4.00, upgrade aborted"}));
  EXPECT_EQ(db.Bytes(".dat"), data);
  EXPECT_EQ(db.Bytes(".idx"), index);
  EXPECT_FALSE(std::filesystem::exists(db.PartsFile(".dup")));

  // A newer version is not touched either.
  std::vector<std::uint8_t> newer = data;
  // Only the version byte is changed; the refusal must come from it before anything else of the
  // file is used.
  newer[kHeaderVersionOffset] = 7;
  db.WriteBytes(".dat", newer);
  log.clear();
  cursor->UpgradeTable(false, false);
  EXPECT_EQ(log, (std::vector<std::string>{"Parts is already at a higher table version then the current engine version"}));
  EXPECT_EQ(db.Bytes(".dat"), newer);
}

TEST(TableUpgrade, AnUnknownPasswordRefusesTheUpgradeAndLeavesTheFiles) {
  TUpgradeDatabase db;
  const TOldTableFiles old = TOldTableWriter::Write(StockSpec(3, true), db.Base());
  int asks = 0;
  db.Session().SetOnPassword([&](bool& tryAgain) {
    ++asks;
    db.Session().AddPassword("wrong");
    // A wrong password is offered twice and then the callback gives up. Without that end the
    // session would go on asking.
    tryAgain = asks < 2;
  });
  // The refusal is an error of missing rights, not one of a damaged table.
  EXPECT_EQ(db.UpgradeCode(), KESTRO_NOTSUFFTABLERIGHTS);
  EXPECT_EQ(asks, 2);
  EXPECT_EQ(db.Bytes(".dat"), old.Data);
  EXPECT_EQ(db.Bytes(".idx"), old.Index);
  EXPECT_EQ(db.Bytes(".blb"), old.Blob);
  EXPECT_FALSE(std::filesystem::exists(db.Base() + ".dup"));
}

TEST(TableUpgrade, TheHeaderOfAClosedOldTableReadsInTheCurrentLayout) {
  TUpgradeDatabase db;
  TOldTableSpec spec = StockSpec(4, true);
  // Language and sort order are separate in the old header. With sort order 0 the locale of the
  // current layout is just the language, 0x0409.
  spec.Language = 0x0409;
  spec.Sort = 0;
  TOldTableWriter::Write(spec, db.Base());
  auto cursor = db.NewCursor("Stock");
  std::uint8_t header[kFileHeaderSize];
  cursor->ReadDataHeader(header);
  EXPECT_EQ(header[kHeaderVersionOffset], 4);
  // The 9 bytes every slot starts with, then each field with its NULL byte: 12 for Code, 5 for ID,
  // 9 for Amount, 9 for Memo, 7 for the string of five, 9 for Stamp and 9 for Price, together 69.
  EXPECT_EQ(LoadLE<std::uint16_t>(header + kDataRecordSizeOffset), 9 + 12 + 5 + 9 + 9 + 7 + 9 + 9);
  EXPECT_EQ(LoadLE<std::int32_t>(header + kDataBlobBlockSizeOffset), 64);
  EXPECT_EQ(LoadLE<std::int32_t>(header + kDataLastRecordIDOffset), 4);
  EXPECT_EQ(LoadLE<std::int32_t>(header + kDataLastAutoIncOffset), 4);
  EXPECT_EQ(LoadLE<std::int32_t>(header + kDataBlobIdentifierOffset), 2);
  EXPECT_EQ(LoadLE<std::uint32_t>(header + kDataLocaleOffset), 0x0409u);
  // The description is stored with its length in the first byte, so the text starts one byte
  // later.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(header + kDataDescriptionOffset + 1),
                        header[kDataDescriptionOffset]),
            "Stock of parts");
  EXPECT_EQ(header[kDataEncryptedOffset], 1);
  EXPECT_EQ(cursor->GetUserMajorVersion(), 3);
  EXPECT_EQ(cursor->GetLocaleID(), 0x0409);

  // The password comes from the session, which is asked for it.
  std::string password;
  int asks = 0;
  db.Session().SetOnPassword([&](bool& tryAgain) {
    // Answers the first request only; a second one would end in a refusal instead of a loop.
    tryAgain = ++asks == 1;
    if (tryAgain)
      db.Session().AddPassword("old secret");
  });
  // The first call, without a place for the password, read the header of the encrypted table
  // without asking. Only here is the session asked, and once.
  cursor->ReadDataHeader(header, &password);
  EXPECT_EQ(password, "old secret");
  EXPECT_EQ(asks, 1);

  // An old table can be renamed and deleted like any other.
  cursor->RenameTable("Stock2");
  EXPECT_TRUE(std::filesystem::exists(db.File("Stock2.dat")));
  auto renamed = db.NewCursor("Stock2");
  renamed->DeleteTable();
  EXPECT_FALSE(std::filesystem::exists(db.File("Stock2.dat")));
  // The table has just been renamed and deleted, so it is written anew for the damaged header
  // below.
  TOldTableWriter::Write(spec, db.Base());

  // An empty old table is no longer than its 127-byte header.
  TOldTableSpec empty;
  empty.Version = 1;
  empty.Description = "none";
  // Without fields, indexes or records the data file ends with the header. Reading a whole header
  // of the current size would run past the end of this file.
  ASSERT_EQ(TOldTableWriter::Write(empty, db.File("Empty")).Data.size(), 127u);
  db.NewCursor("Empty")->ReadDataHeader(header);
  EXPECT_EQ(header[kHeaderVersionOffset], 1);
  EXPECT_EQ(header[kDataDescriptionOffset], 4);

  // A newer version or a damaged old header is refused.
  std::vector<std::uint8_t> data = db.Bytes(".dat");
  // Byte 8 of an old data header holds the version.
  data[8] = 7;
  TOldTableWriter::WriteFile(db.Base() + ".dat", data);
  try {
    cursor->ReadDataHeader(header);
    // Reached only if the header was accepted.
    ADD_FAILURE() << "no error";
  } catch (const EKESTROEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), KESTRO_BADSIGNATURE);
  }
}

// Old headers and definitions that cannot be true are refused with 8961
// before anything is written.
TEST(TableUpgrade, ImpossibleOldHeadersAreRefusedBeforeAnythingIsWritten) {
  // Each case overwrites a few bytes at one place of a good file. In the data file the second
  // definition starts at 127 + 768; its type is at + 84 and its offset at + 90, where 240 lies
  // past the record of 69 bytes and 3 inside the 9 fixed ones. In the index file the definitions
  // start at 14 and take 120 bytes each: 37 into the first is its field count, and 54 into the
  // second its first field, set to 9 where the table has seven.
  struct TCase {
    const char* What;
    const char* Extension;
    std::size_t Offset;
    std::vector<std::uint8_t> Bytes;
  };
  // Version 3: 768-byte definitions from 127; field 2 (ID) at 127 + 768.
  const std::vector<TCase> cases = {
      {"BLOB block size 0", ".dat", 4, {0, 0, 0, 0}},
      {"description longer than its 50 bytes", ".dat", 35, {51}},
      {"field offset past the record", ".dat", 127 + 768 + 90, {0xF0, 0x00}},
      {"field offset inside the slot's fixed bytes", ".dat", 127 + 768 + 90, {3, 0}},
      {"unknown field type", ".dat", 127 + 768 + 84, {99}},
      {"field number out of place", ".dat", 127 + 768, {7, 0}},
      {"secondary index count past the header", ".idx", 13, {31}},
      {"index over a field that does not exist", ".idx", 14 + 120 + 54, {9, 0}},
      {"index field count above 16", ".idx", 14 + 37, {17}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TUpgradeDatabase db;
    TOldTableFiles old = TOldTableWriter::Write(StockSpec(3, false), db.Base());
    std::vector<std::uint8_t>& file = std::string(c.Extension) == ".dat" ? old.Data : old.Index;
    // Overwrites in place, so the length of the file stays right and only the value itself can be
    // the cause of the refusal. The changed bytes remain in old and are what the files are
    // compared with.
    std::copy(c.Bytes.begin(), c.Bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(c.Offset));
    TOldTableWriter::WriteFile(db.Base() + c.Extension, file);
    EXPECT_EQ(db.UpgradeCode(), KESTRO_HEADERCORRUPT);
    EXPECT_EQ(db.Bytes(".dat"), old.Data);
    EXPECT_EQ(db.Bytes(".idx"), old.Index);
    EXPECT_EQ(db.Bytes(".blb"), old.Blob);
    EXPECT_FALSE(std::filesystem::exists(db.Base() + ".dup"));
  }
}

TEST(TableUpgrade, ATableWithoutBlobFieldsNeedsNoUsableBlockSize) {
  TUpgradeDatabase db;
  TOldTableSpec spec;
  spec.Version = 1;
  // No field would ever use a block here, so the size 0 must not be refused as it is for a table
  // with a memo.
  spec.BlobBlockSize = 0;
  spec.LastID = 2;
  spec.Fields = {OldField("Code", dtString, 10)};
  spec.Indexes = {OldIndex("", 1, true, 12)};
  spec.Records = {{1, {"B1"}}, {2, {"B2"}}};
  TOldTableWriter::Write(spec, db.Base());
  std::vector<std::string> log;
  db.Upgrade(log);
  auto cursor = db.NewCursor("Stock");
  cursor->OpenCursor();
  EXPECT_EQ(cursor->GetRecordCount(), 2);
  // In place of the unusable 0 the new table gets a block size of 512.
  EXPECT_EQ(cursor->GetBlobBlockSize(), 512);
  // The verification asks for the table alone, which this open cursor would prevent.
  cursor->CloseCursor(false);
  std::vector<std::string> verification;
  EXPECT_TRUE(db.Verify(verification)) << testing::PrintToString(verification);
}

TEST(TableUpgrade, DamagedOldHeadersNeverCrashAndFailedRunsLeaveTheFiles) {
  // A fixed seed gives the same damage in every run, so a failing round can be repeated by its
  // number.
  std::mt19937 random(34);
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    TUpgradeDatabase db;
    const std::uint8_t version = static_cast<std::uint8_t>(round % 6);
    TOldTableFiles old = TOldTableWriter::Write(StockSpec(version, round % 4 == 1), db.Base());
    db.Session().AddPassword("old secret");
    // A few random bytes of the data header and definitions, or of the
    // index header.
    const bool index = round % 3 == 2;
    // Every third round damages the index file. As the version is the round modulo 6, these are
    // versions 2 and 5, one for each of the two spans below.
    std::vector<std::uint8_t>& file = index ? old.Index : old.Data;
    const std::size_t span = index ? (version <= 2 ? 2560 : 4096) : std::min<std::size_t>(file.size(), 127 + 2 * 768);
    // Changes one to four bytes. A byte may be hit twice or get the value it had, so a round can
    // end without any real damage.
    for (int k = 0; k < 1 + round % 4; ++k)
      file[random() % span] = static_cast<std::uint8_t>(random());
    TOldTableWriter::WriteFile(db.Base() + (index ? ".idx" : ".dat"), file);
    std::vector<std::string> log;
    bool failed = false;
    try {
      db.Upgrade(log);
    } catch (const EKESTROEngineError&) {
      // Two kinds of refusal are accepted, an engine error and a default text that cannot be
      // converted; any other exception fails the test.
      failed = true;
    } catch (const EConvertError&) {
      failed = true;
    }
    // A run that succeeds is not judged further, because the random bytes may have hit something
    // harmless or something that merely changes a value.
    if (failed) {
      EXPECT_EQ(db.Bytes(".dat"), old.Data);
      EXPECT_EQ(db.Bytes(".idx"), old.Index);
      EXPECT_FALSE(std::filesystem::exists(db.Base() + ".dup"));
    }
  }
}

TEST(TableUpgrade, OldDefaultTextsTakeTheirCurrentForm) {
  // The old texts were written with the settings of their country, so the conversion takes them as
  // an argument. These differ from the current form in the order of the date, its separator and
  // the decimal sign.
  TFormatSettings fs = DefaultFormatSettings();
  fs.ShortDateFormat = "dd/mm/yyyy";
  fs.DateSeparator = '/';
  fs.DecimalSeparator = ',';
  struct TCase {
    std::uint8_t Type;
    const char* Old;
    const char* New;
  };
  // Words for the current date and time are recognised in any case of letters, and in a timestamp
  // DATE and TIME keep their narrower meaning. A date that cannot be read stays as it is. Strings
  // and integers pass unchanged, so the text DATE in a string field is no keyword.
  const TCase cases[] = {
      {dtDate, "date", "CURRENT_DATE"},
      {dtDate, "24/12/2001", "2001-12-24"},
      {dtDate, "not a date", "not a date"},
      {dtTime, "Time", "CURRENT_TIME"},
      {dtTime, "13:05:10", "13:05:10"},
      {dtTimestamp, "NOW", "CURRENT_TIMESTAMP"},
      {dtTimestamp, "DATE", "CURRENT_DATE"},
      {dtTimestamp, "TIME", "CURRENT_TIME"},
      {dtTimestamp, "24/12/2001 13:05", "2001-12-24 13:05"},
      {dtTimestamp, "24/12/2001", "2001-12-24"},
      {dtFloat, "2,5", "2.5"},
      {dtBCD, "-12,25", "-12.25"},
      {dtString, "DATE", "DATE"},
      {dtInteger, "12", "12"},
      {dtFloat, "", ""},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(TDataCursor::ConvertOldValueText(c.Old, c.Type, fs), c.New) << c.Old;
  // A number is stricter than a date: text that is none throws instead of being kept.
  EXPECT_THROW(TDataCursor::ConvertOldValueText("many", dtFloat, fs), EConvertError);
}

// The operations that change files (reads and seeks fail as in the other
// maintenance runs).
constexpr std::uint32_t kUpgradeChanges =
    OS_CALL_OPEN | OS_CALL_CREATE | OS_CALL_DELETE | OS_CALL_RENAME | OS_CALL_WRITE | OS_CALL_TRUNCATE | OS_CALL_FLUSH;

TEST(TableUpgrade, AFailureAtEachFileOperationLeavesTheOldTableOrTheNewOne) {
  TFaultFileLayer faults;
  TScopedOSFileLayer installed(faults);
  bool done = false;
  int failedOld = 0;
  // Each turn lets one later operation fail, on a new table. The limit of 400 only keeps the loop
  // finite.
  for (std::uint64_t nth = 1; !done && nth < 400; ++nth) {
    SCOPED_TRACE(testing::Message() << "failing call " << nth);
    TUpgradeDatabase db;
    const TOldTableFiles old = TOldTableWriter::Write(StockSpec(4, false), db.Base());
    // Counted after the old table is written, so that nth refers to the operations of the upgrade
    // alone.
    const std::uint64_t before = faults.CallCount(kUpgradeChanges);
    faults.FailCall(kUpgradeChanges, nth);
    const std::uint16_t code = db.UpgradeCode();
    const bool reached = faults.CallCount(kUpgradeChanges) - before >= nth;
    // Cleared before the checks, which read and repair files themselves and must not run into the
    // failure.
    faults.ClearFailures();
    // The upgrade finished with fewer than nth operations, so each of them has failed once in an
    // earlier turn and the loop can end.
    if (!reached) {
      EXPECT_EQ(code, 0);
      done = true;
    }
    // The data file decides which of the two states was reached; the other files must then belong
    // to the same state.
    if (db.Bytes(".dat") == old.Data) {
      // The old table, whole, ready to be upgraded again.
      EXPECT_NE(code, 0);
      EXPECT_EQ(db.Bytes(".idx"), old.Index);
      EXPECT_EQ(db.Bytes(".blb"), old.Blob);
      ++failedOld;
      // Whatever the failed run left behind in the work folder must not stand in the way of a
      // second one.
      EXPECT_EQ(db.UpgradeCode(), 0);
    } else {
      // The new one, whole: a failed closing repair is run again.
      EXPECT_EQ(db.Bytes(".dup"), old.Data);
      EXPECT_EQ(db.Bytes(".iup"), old.Index);
      EXPECT_EQ(db.Bytes(".bup"), old.Blob);
      // An error with the new files in place comes from the steps after the exchange. The header
      // may then still count no records, so the repair is run again with the indexes rebuilt and
      // the BLOB blocks taken over.
      if (code != 0) {
        std::vector<std::string> log;
        auto cursor = db.NewCursor("Stock");
        cursor->Exclusive = true;
        cursor->SetLogCallback(nullptr, [&log](void*, const std::string& line) { log.push_back(line); });
        cursor->RepairTable({.AdoptBlobBlocks = true, .ForceIndexRebuild = true});
      }
    }
    EXPECT_EQ(db.Rows().size(), 3u);
    std::vector<std::string> log;
    EXPECT_TRUE(db.Verify(log)) << testing::PrintToString(log);
  }
  // Shows that the loop ended because an upgrade ran through and not because the limit was
  // reached.
  EXPECT_TRUE(done);
  // Without this the test would also pass if no failure had ever struck before the exchange.
  EXPECT_GT(failedOld, 0);
}

TEST(TableUpgrade, RenamesRefusedBetweenTheWorkFolderAndTheTablesStillMoveTheFiles) {
  TFaultFileLayer faults;
  TScopedOSFileLayer installed(faults);
  TUpgradeDatabase db;
  const TOldTableFiles old = TOldTableWriter::Write(StockSpec(5, true), db.Base());
  db.Session().AddPassword("old secret");
  // The work folder is opened as a directory of the session for the length of the upgrade and
  // closed after it.
  TDataDirectory* work = db.Session().OpenDataDirectory("", db.File("private"), false);
  // EXDEV is the error a rename gives between two file systems. The new files must then reach the
  // table's folder by being copied.
  faults.FailCall(OS_CALL_RENAME, 1, EXDEV, true);
  EXPECT_EQ(db.UpgradeCode(), 0);
  faults.ClearFailures();
  db.Session().CloseDataDirectory(work);
  EXPECT_EQ(db.Rows().size(), 3u);
  // The old data file has to arrive under its upgrade name unchanged, although it could not be
  // renamed either.
  EXPECT_EQ(db.Bytes(".dup"), old.Data);
}

}  // namespace
}  // namespace kestro

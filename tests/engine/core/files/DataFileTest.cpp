// The data file: the exact header a new table gets, records through the
// cache, the free-record chain, the open checks and their errors, the
// password check value of encrypted tables, CheckHeader and VerifyHeader
// with their texts and mends, the counters, transactions that leave the file
// untouched, and a bounded fuzz run over damaged headers.
#include "engine/core/files/DataFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/core/engine/DataEngine.h"
#include "engine/core/engine/EngineCrypto.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/library/crypto/MD5.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/TableFileFixture.h"
#include "tests/support/TempDir.h"

namespace kestro {
namespace {

// Runs the data file class against temporary files and checks what it reports against the raw
// bytes on disk. A fake table supplies the flags, read-ahead count and cipher key that the file
// asks for. The fixture creates, fills, flushes and reopens tables, so what is checked has to
// survive on disk and not just in a live object. Damage is either put in the bytes before an open,
// to meet the open checks, or made after it, to get past those checks to CheckHeader and
// VerifyHeader.
constexpr TDateTime kStamp = 45123.75;  // a fixed "now" for the last-write stamp

// The shared table as the data file sees it: plain flags, and a session
// password list that VerifyPassword searches the way the shared table does.
class TDataFileFakeTable : public TTableContext {
public:
  // Holds the engine by reference, so the engine has to outlive the table.
  explicit TDataFileFakeTable(TDataEngine& engine) : engine_(engine) {}

  // While this is set the data file keeps its changes in memory. A test ends the transaction by
  // clearing it and then flushing or dropping the buffers itself; clearing the flag writes
  // nothing.
  bool inTransaction = false;
  // SetFilesWritten raises this and nothing in the fake lowers it, so once set it stays set for
  // the rest of the test.
  bool filesWritten = false;
  // The number of records the fake asks for per read. The data file applies its own upper limit to
  // it, so a test may ask for more than the cache could take.
  std::int32_t readAhead = 1;
  // Tried from first to last by VerifyPassword; an empty list refuses every encrypted table.
  std::vector<std::string> sessionPasswords;

  // Makes Text the table's password (its key enciphers the table).
  void UsePassword(const std::string& text) {
    TMD5Digest digest;
    MD5DigestString(text, digest);
    // The 16 bytes of the text's MD5 digest are the cipher key itself, which is why a test
    // searches the file to see that they were not stored.
    key_ = CryptoInit(engine_, digest.data(), 16);
  }
  // With the key gone, Open has to find it again through VerifyPassword; until then enciphering or
  // deciphering fails its assertion.
  void ForgetPassword() { key_.clear(); }
  // Works with a cipher context of its own and leaves key_ alone, so the check value can be put in
  // the table properties before or after UsePassword is called.
  TMD5Digest CheckValueFor(const std::string& text) {
    TMD5Digest digest;
    MD5DigestString(text, digest);
    TCryptoContext context = CryptoInit(engine_, digest.data(), 16);
    return MakePasswordCheckValue(engine_, context, digest);
  }

  std::string GetTableName() const override { return "orders"; }
  std::string GetDatabaseName() const override { return "books"; }
  bool InTransaction() const override { return inTransaction; }
  bool FilesWritten() const override { return filesWritten; }
  void SetFilesWritten() override { filesWritten = true; }
  bool StrictChangeDetection() const override { return false; }
  bool ForceBufferFlush() const override { return false; }
  // Reports no change by others, whatever the file holds. Tests that need to notice another writer
  // ask the data file directly through HeaderChanged.
  bool CheckForChanges(TDataCursor*) override { return false; }
  // Gives the same count for every cursor, file kind and direction. The cursor is not looked at,
  // so the tests can pass null for it.
  std::int32_t ReadAheadCount(TDataCursor*, TTableFileKind, TReadDirection) override { return readAhead; }
  void EncryptTableBuffer(void* buffer, std::size_t length) override {
    // A failed ASSERT returns from this function, so without a key the buffer stays as it was and
    // the test is marked as failed. The macro needs a function that returns void.
    ASSERT_FALSE(key_.empty()) << "enciphering without a key";
    EncryptBuffer(engine_, key_, buffer, length);
  }
  void DecryptTableBuffer(void* buffer, std::size_t length) override {
    ASSERT_FALSE(key_.empty()) << "deciphering without a key";
    DecryptBuffer(engine_, key_, buffer, length);
  }
  // Makes the first password that fits the check value the table's key. With the list "wrong",
  // "secret" the second is taken; with "Secret", "wrong" neither fits, because the digest depends
  // on letter case.
  void VerifyPassword(const std::uint8_t* checkValue) override {
    for (const std::string& text : sessionPasswords) {
      TMD5Digest digest;
      MD5DigestString(text, digest);
      TCryptoContext context = CryptoInit(engine_, digest.data(), 16);
      if (PasswordFitsCheckValue(engine_, context, digest, checkValue)) {
        // The context has to be kept before returning: the definitions and records read after this
        // call are deciphered with it.
        key_ = std::move(context);
        return;
      }
    }
    // Reached when no password fits, or the list is empty. key_ keeps what it held before, and the
    // names let the caller's error say which table refused.
    TEngineErrorContext names;
    names.TableName = GetTableName();
    names.DatabaseName = GetDatabaseName();
    engine_.RaiseError(KESTRO_NOTSUFFTABLERIGHTS, names);
  }

private:
  TDataEngine& engine_;
  TCryptoContext key_;
};

// A field in short form. Size and decimals default to 0, so a type with a fixed length needs just
// its name and type, as in {"ID", dtInteger}.
struct TFieldSpec {
  const char* name;
  std::uint8_t type;
  std::uint16_t size = 0;
  std::uint8_t decimals = 0;
};

// Definitions as table creation hands them over: numbered, sized, placed.
std::vector<TFieldDefinition> Fields(std::initializer_list<TFieldSpec> specs) {
  std::vector<TFieldDefinition> defs;
  // Field values start behind the record's own bytes: status at 0, slot link at 1, record ID at 5,
  // and the first field at 25.
  std::uint16_t offset = kRecordFieldsOffset;
  std::int16_t number = 1;
  for (const TFieldSpec& s : specs) {
    // Value initialisation zeroes what is not set below, so all 768 bytes of a definition are
    // known and can be compared with the file byte for byte.
    TFieldDefinition d{};
    d.FieldNo = number++;
    d.Name.Assign(s.name);
    d.DataType = s.type;
    d.Size = s.size;
    d.Decimals = s.decimals;
    // The value size has to be known before the offset moves on, since the next field's place is
    // worked out from it.
    SetFieldValueSize(d);
    SetFieldScale(d);
    d.Offset = offset;
    // Each field takes one byte more than its value, for the flag in front of it. An Integer at 25
    // takes 1 + 4 bytes, so the next field starts at 30.
    offset = static_cast<std::uint16_t>(offset + d.ValueSize + 1);
    defs.push_back(d);
  }
  return defs;
}

// ID Integer @25, Amount BCD @30, Memo BLOB @65, Name String(20) @74: 96 bytes.
std::vector<TFieldDefinition> OrderFields() {
  // Amount takes 35 bytes, Memo 9 and Name 22, so the record ends at 74 + 22 = 96. That is already
  // a multiple of 8 and needs no padding. FillRecord and many expected offsets below depend on
  // this layout.
  return Fields({{"ID", dtInteger}, {"Amount", dtBCD, 0, 2}, {"Memo", dtBlob}, {"Name", dtString, 20}});
}

// Copies the bytes out instead of casting the pointer, because header values sit at odd offsets
// such as 25 and 29. The caller has to keep offset plus the size of T within the vector.
template <class T>
T ValueAt(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  T v;
  std::memcpy(&v, bytes.data() + offset, sizeof v);
  return v;
}

// True if the n bytes occur anywhere in the file. The encryption tests use it to show that a key
// or a plain text is absent.
bool Contains(const std::vector<std::uint8_t>& bytes, const void* pattern, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(pattern);
  return std::search(bytes.begin(), bytes.end(), p, p + n) != bytes.end();
}

// Gives each test its own directory, engine and fake table. Tests open as many data files on the
// one path as they need, and these share the table's flags and key.
class DataFileTest : public ::testing::Test {
protected:
  // Returns a data file that is set up but not open, ready for either MakeFile or Open. The fixed
  // clock makes the last-write stamp predictable. The file holds a pointer to the fixture's table,
  // so it has to be gone before the fixture is.
  std::unique_ptr<TDataFile> NewFile() {
    auto f = std::make_unique<TDataFile>(engine.Engine(), &table);
    f->FileName = path;
    f->Clock = [] { return kStamp; };
    return f;
  }

  // Creates the table the way table creation does, then closes it.
  void Create(const std::vector<TFieldDefinition>& fields, const TDataTableProperties& properties = {}) {
    auto f = NewFile();
    f->MakeFile();
    f->SetTableProperties(properties);
    // Has to come before the header is written, as the record size, field count and BLOB field
    // count in the header follow from the definitions.
    f->SetFieldDefinitions(fields);
    f->WriteHeader(true);
    // The definitions follow the 512-byte header, 768 bytes each. The file closes when f goes out
    // of scope here, so a later Open starts from the disk.
    f->WriteFieldDefinitions();
  }

  // The order table with Count records appended and written.
  void CreateWithRecords(int count) {
    Create(OrderFields());
    // Reopening makes the appends start from the counters as the file stores them.
    auto f = Open();
    Append(*f, count);
    Flush(*f);
  }

  // Raises the engine error if the open checks refuse the file; the half-opened object is then
  // destroyed on the way out.
  std::unique_ptr<TDataFile> Open() {
    auto f = NewFile();
    f->Open();
    return f;
  }

  // Appends Count records through the cache: RecordID and ID = record
  // number, Name = "row <n>".
  static void Append(TDataFile& f, int count) {
    for (int i = 0; i < count; ++i) {
      TRecord* r = nullptr;
      // A failed assertion here ends Append and not the test that called it, so the test goes on
      // with fewer records.
      ASSERT_TRUE(f.AllocRecordSlot(nullptr, r));
      FillRecord(*r, f.IncrementLastRecordID());
      f.IncrementRecordCount();
      // Every slot taken is released again. A record still held cannot be recycled, and tests with
      // a small cache append far more records than fit.
      f.ReleaseBuffer(r);
    }
  }

  static void FillRecord(TRecord& r, std::int32_t id) {
    // Clears the fields and leaves the first 25 bytes alone, because the slot link there was set
    // when the slot was allocated. Clearing also removes a longer text left by an earlier record
    // in the slot.
    std::memset(r.Data() + kRecordFieldsOffset, 0, r.DataSize() - kRecordFieldsOffset);
    r.SetStatus(kRecordLive);
    r.SetRecordID(id);
    // Byte 25 is the flag that ID has a value; the value itself starts at 26. Name follows the
    // same pattern, with its flag at 74 and its text from 75.
    r.Data()[25] = 1;
    std::memcpy(r.Data() + 26, &id, 4);
    const std::string name = "row " + std::to_string(id);
    r.Data()[74] = 1;
    // Copies no terminator: the zero after the text comes from the clearing above. The text must
    // stay within the 20 characters of the field.
    std::memcpy(r.Data() + 75, name.data(), name.size());
  }

  static void Flush(TDataFile& f) {
    // Records go out before the header, so the counters and free chain written last describe
    // records that are already in the file.
    f.WriteDirtyBuffers(false);
    f.WriteHeader(false);
  }

  void Patch(std::int64_t offset, const void* bytes, std::size_t n) {
    // Opened for reading as well as writing, since writing alone would cut the file to nothing.
    // The stream closes on return, so a data file that reads next sees the bytes.
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(offset);
    out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(n));
  }
  // The width written is the size of T, so callers name the type. A record size passed as a plain
  // int would write four bytes at 45 and run over the field count at 47.
  template <class T>
  void PatchValue(std::int64_t offset, T value) {
    Patch(offset, &value, sizeof value);
  }

  // Gives the error code of an open, or 0 when it succeeds. The opened file is dropped at once.
  std::uint16_t OpenError() {
    return qv7test::EngineErrorOf([&] { Open(); });
  }

  qv7test::TTempDir dir;
  qv7test::TEngineScope engine;
  // Declared after the engine, whose reference it takes: members are built in this order and
  // destroyed in reverse.
  TDataFileFakeTable table{engine.Engine()};
  std::string path = dir.File("orders.dat");
};

TEST_F(DataFileTest, ANewTableWithTheDefaultsHasExactlyTheseHeaderBytes) {
  const std::vector<TFieldDefinition> fields = Fields({{"ID", dtInteger}});
  Create(fields);
  const std::vector<std::uint8_t> disk = qv7test::ReadFileBytes(path);
  ASSERT_EQ(disk.size(), 512u + 768u);

  // Starts from zeros, so an offset that is not set below is expected to be zero in the file as
  // well.
  std::vector<std::uint8_t> expected(512, 0);
  // Writes as many bytes as the argument's type has, hence the explicit integer types in the calls
  // below.
  auto put = [&](std::size_t offset, const auto& v) { std::memcpy(expected.data() + offset, &v, sizeof v); };
  put(0, std::int32_t{1});  // one header write
  expected[8] = 6;
  // The signature is kept as the 16 bytes of its MD5 digest, at offsets 9 to 24.
  TMD5Digest signature;
  MD5DigestString(KESTRO_DEFAULT_SIGNATURE, signature);
  std::memcpy(expected.data() + 9, signature.data(), 16);
  put(25, std::int32_t{0});
  put(29, std::int32_t{1});
  put(33, std::int32_t{0});
  put(37, std::int32_t{0});  // -1 requested: stored as 0
  put(41, std::int32_t{0});
  put(45, std::uint16_t{32});  // 25 + 5 rounded up to 8
  put(47, std::uint16_t{1});
  put(49, std::uint16_t{0});
  put(51, std::int32_t{512});
  put(55, std::int32_t{0});
  put(59, std::int32_t{4096});
  // The stamp is stored with 693594 taken off: 45123.75 becomes -648470.25. Both have exact binary
  // forms, so equality can be tested without a tolerance.
  put(63, kStamp - 693594.0);
  expected[197] = 1;  // the changed mark, written as it stood
  for (std::size_t i = 0; i < 512; ++i)
    EXPECT_EQ(disk[i], expected[i]) << "header offset " << i;
  // Without encryption a definition is stored exactly as it lies in memory.
  EXPECT_EQ(0, std::memcmp(disk.data() + 512, &fields[0], 768));

  auto f = Open();
  EXPECT_EQ(f->GetRecordSize(), 32);
  EXPECT_EQ(f->GetFirstBufferOffset(), 512 + 768);
  EXPECT_EQ(f->GetLastWrite(), kStamp);
  EXPECT_FALSE(f->IsHeaderMarkedChanged()) << "the mark is cleared when read";
}

TEST_F(DataFileTest, TablePropertiesLandAtTheirOffsetsAndThePasswordDigestIsNeverStored) {
  TDataTableProperties p;
  p.Locale = 0;
  p.UserMajorVersion = -3;
  // The two version numbers differ in sign: -3 has to read back as a signed value, and 65535, the
  // largest of 16 bits, as an unsigned one.
  p.UserMinorVersion = 65535;
  p.LastAutoInc = 41;
  p.BlobBlockSize = 1024;
  p.IndexPageSize = 8192;
  p.Description = std::string(120, 'd');
  p.Encrypted = true;
  // The header gets this check value, from which a password can be tested, while the digest that
  // serves as the key stays in the table.
  p.PasswordCheck = table.CheckValueFor("secret");
  // The key must be in place before Create, which enciphers the definitions as it writes them.
  table.UsePassword("secret");
  Create(OrderFields(), p);

  const std::vector<std::uint8_t> disk = qv7test::ReadFileBytes(path);
  EXPECT_EQ(ValueAt<std::int32_t>(disk, 37), 41);
  EXPECT_EQ(ValueAt<std::int32_t>(disk, 51), 1024);
  EXPECT_EQ(ValueAt<std::int32_t>(disk, 59), 8192);
  // A length byte at 71 is followed by up to 100 characters, which end at 171. A longer text would
  // run into the encrypted flag at 172.
  EXPECT_EQ(disk[71], 100) << "description cut to 100";
  EXPECT_EQ(std::string(disk.begin() + 72, disk.begin() + 172), std::string(100, 'd'));
  EXPECT_EQ(disk[172], 1);
  EXPECT_EQ(0, std::memcmp(disk.data() + 173, p.PasswordCheck.data(), 16));
  EXPECT_EQ(ValueAt<std::int16_t>(disk, 193), -3);
  EXPECT_EQ(ValueAt<std::uint16_t>(disk, 195), 65535);
  TMD5Digest digest;
  MD5DigestString("secret", digest);
  EXPECT_FALSE(Contains(disk, digest.data(), 16)) << "the cipher key is in the file";
  EXPECT_FALSE(Contains(disk, "Amount", 6)) << "definitions are enciphered";
}

TEST_F(DataFileTest, AnEncryptedTableOpensOnlyWithAPasswordThatFitsItsCheckValue) {
  TDataTableProperties p;
  p.Encrypted = true;
  p.PasswordCheck = table.CheckValueFor("secret");
  table.UsePassword("secret");
  {
    auto f = NewFile();
    f->MakeFile();
    f->SetTableProperties(p);
    f->SetFieldDefinitions(OrderFields());
    f->WriteHeader(true);
    f->WriteFieldDefinitions();
    // Appends through the object that created the table, so creation leaves it usable without a
    // reopen.
    Append(*f, 3);
    Flush(*f);
  }
  const std::vector<std::uint8_t> disk = qv7test::ReadFileBytes(path);
  EXPECT_FALSE(Contains(disk, "row 2", 5)) << "records are enciphered";

  table.ForgetPassword();
  // "Secret" differs from the right password in one letter's case and has to be refused.
  table.sessionPasswords = {"Secret", "wrong"};
  try {
    Open();
    FAIL() << "opened without the password";
  } catch (const EKESTROEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), KESTRO_NOTSUFFTABLERIGHTS);
    EXPECT_EQ(e.Context().TableName, "orders");
  }

  table.sessionPasswords = {"wrong", "secret"};
  auto f = Open();
  EXPECT_EQ(f->GetFieldDefinition(4)->Name.View(), "Name");
  TRecord* r = nullptr;
  ASSERT_TRUE(f->GetRecord(nullptr, 2, r));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r->Data() + 75)), "row 2");
  EXPECT_EQ(r->RecordID(), 2);
  f->ReleaseBuffer(r);
}

TEST_F(DataFileTest, RecordSizesAndDefinitionLimits) {
  auto f = NewFile();
  f->MakeFile();
  f->SetFieldDefinitions(Fields({{"ID", dtInteger}}));
  // 25 bytes in front of the fields plus 5 for the Integer make 30, rounded up to 32.
  EXPECT_EQ(f->GetRecordSize(), 32);

  std::vector<TFieldDefinition> many(1024);
  for (std::size_t i = 0; i < many.size(); ++i) {
    many[i] = Fields({{"F", dtBoolean}})[0];
    many[i].FieldNo = static_cast<std::int16_t>(i + 1);
    // A Boolean takes 3 bytes with its flag. The last of the 1024 starts at 25 + 3 * 1023 = 3094
    // and ends at 3097, which rounds up to the 3104 expected below.
    many[i].Offset = static_cast<std::uint16_t>(25 + 3 * i);
  }
  f->SetFieldDefinitions(many);
  EXPECT_EQ(f->GetFieldCount(), 1024);
  // 512 bytes of header and 1024 definitions of 768 bytes: 512 + 786432.
  EXPECT_EQ(f->GetFirstBufferOffset(), 786944);
  EXPECT_EQ(f->GetRecordSize(), 3104);

  struct TCase {
    const char* what;
    std::vector<TFieldDefinition> fields;
    std::uint16_t error;
  };
  // Each case goes over one limit. A String(512) takes 514 bytes, so 128 of them need 65792, and
  // with the 25 in front 65817, which is over 65534.
  std::vector<TCase> cases;
  cases.push_back(
      {"129 BLOB fields", std::vector<TFieldDefinition>(129, Fields({{"B", dtBlob}})[0]), KESTRO_BLOBLIMIT});
  cases.push_back({"a record over 65534 bytes", std::vector<TFieldDefinition>(128, Fields({{"S", dtString, 512}})[0]),
                   KESTRO_RECTOOBIG});
  cases.push_back({"1025 fields", std::vector<TFieldDefinition>(1025, many[0]), KESTRO_FLDLIMIT});
  for (const TCase& c : cases) {
    EXPECT_EQ(qv7test::EngineErrorOf([&] { f->SetFieldDefinitions(c.fields); }), c.error) << c.what;
    // A refused set must leave the earlier definitions in force, so the limits have to be checked
    // before anything is replaced. The next case relies on this too.
    EXPECT_EQ(f->GetFieldCount(), 1024) << c.what << " changed the table";
    EXPECT_EQ(f->GetRecordSize(), 3104) << c.what << " changed the table";
  }
  // 128 BLOB fields are allowed.
  f->SetFieldDefinitions(std::vector<TFieldDefinition>(128, Fields({{"B", dtBlob}})[0]));
  EXPECT_EQ(f->GetBlobFieldCount(), 128);
}

TEST_F(DataFileTest, RecordsWrittenThroughTheCacheReadBackAfterItIsDropped) {
  engine->Settings.MaxTableDataBufferSize = 4096;  // a small cache: records are recycled
  Create(OrderFields());
  {
    auto f = Open();
    // Fewer than 40 records fit and 150 are appended, so records have to be written out and their
    // buffers reused while the appends are still running.
    EXPECT_LT(f->Capacity(), 40);
    Append(*f, 150);
    Flush(*f);
  }
  const std::vector<std::uint8_t> disk = qv7test::ReadFileBytes(path);
  ASSERT_EQ(disk.size(), 512u + 4 * 768u + 150u * 96u);
  // Record n starts at 3584 + (n - 1) * 96, which puts record 7 at 4160. Its record ID is at +5
  // and the value of its ID field at +26.
  const std::size_t record7 = 512 + 4 * 768 + 6 * 96;
  EXPECT_EQ(disk[record7], kRecordLive);
  EXPECT_EQ(ValueAt<std::int32_t>(disk, record7 + 5), 7);
  EXPECT_EQ(ValueAt<std::int32_t>(disk, record7 + 26), 7);

  auto f = Open();
  // The next number is one past the last slot in the file, whether that slot is in use or free.
  EXPECT_EQ(f->GetNextNumber(), 151);
  EXPECT_EQ(f->GetRecordCount(), 150);
  EXPECT_EQ(f->GetLastRecordID(), 150);
  table.readAhead = 16;
  for (int n = 1; n <= 150; ++n) {
    TRecord* r = nullptr;
    ASSERT_TRUE(f->GetRecord(nullptr, n, r, rdForward, true));
    EXPECT_EQ(r->RecordID(), n);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r->Data() + 75)), "row " + std::to_string(n));
    f->ReleaseBuffer(r);
  }
  EXPECT_LT(f->ReadCount(), 150u) << "read-ahead read several records per read";
}

// A forward scan of a file larger than its cache reads records in runs past
// the cache; a block the cache holds (newer, or as good) is left to it, and a
// run is never served after the file was written.
TEST_F(DataFileTest, AScanReadsPastASmallCacheAndNeverServesBytesTheFileNoLongerHolds) {
  engine->Settings.MaxTableDataBufferSize = 4096;
  Create(OrderFields());
  {
    auto f = Open();
    Append(*f, 150);
    Flush(*f);
  }
  auto f = Open();
  table.readAhead = 16;
  // Reads up to the first zero byte, so the terminator copied with each edited text below is
  // needed.
  const auto rowText = [](const std::uint8_t* record) { return std::string(reinterpret_cast<const char*>(record + 75)); };
  const std::uint8_t* seven = f->ScanRecord(nullptr, 7);
  ASSERT_NE(seven, nullptr);
  EXPECT_EQ(ValueAt<std::int32_t>(std::vector<std::uint8_t>(seven, seven + 96), 5), 7);
  EXPECT_EQ(rowText(seven), "row 7");
  // The scan keeps its run apart from the cache, so nothing was cached by reading record 7.
  EXPECT_EQ(f->BufferCount(), 0u);
  const std::uint32_t reads = f->ReadCount();
  const int run = std::min(16, f->ReadAheadLimit());
  // With at least four records in a run, records 7 to 10 lie in the one read above; the steps on 9
  // and 10 depend on that.
  ASSERT_GE(run, 4);
  for (int n = 8; n < 7 + run; ++n)
    ASSERT_EQ(rowText(f->ScanRecord(nullptr, n)), "row " + std::to_string(n));
  EXPECT_EQ(f->ReadCount(), reads) << "one run from 7 on";

  // Record 9 changed in the cache: the scan leaves it to the cache.
  TRecord* nine = nullptr;
  ASSERT_TRUE(f->GetRecord(nullptr, 9, nine));
  std::memcpy(nine->Data() + 75, "edited", 7);
  // Marks the cached copy as newer than the file. A scan that served its own run for record 9
  // would return the old text.
  nine->Dirty = true;
  f->ReleaseBuffer(nine);
  // Null is no error here: it tells the caller to fetch the record through GetRecord.
  EXPECT_EQ(f->ScanRecord(nullptr, 9), nullptr);

  // Record 10 written below the cache, inside the run read before.
  std::vector<std::uint8_t> ten(f->ScanRecord(nullptr, 10), f->ScanRecord(nullptr, 10) + 96);
  std::memcpy(ten.data() + 75, "written", 8);
  // Nine records lie in front of record 10, so it starts at 3584 + 864 = 4448.
  f->SeekFile(OS_SEEK_BEGIN, 512 + 4 * 768 + 9 * 96);
  // Writing through the data file makes it drop the run it read before; otherwise the next scan
  // would return the bytes from before the write.
  f->WriteChecked(ten.data(), 96);
  EXPECT_EQ(rowText(f->ScanRecord(nullptr, 10)), "written");

  // Record 11 written past the engine, as another process would: seen once
  // the buffers are dropped, as a change check drops them.
  ASSERT_EQ(rowText(f->ScanRecord(nullptr, 11)), "row 11");
  Patch(512 + 4 * 768 + 10 * 96 + 75, "elsewhere", 10);
  // Has to drop the scan's run along with the cached records. Patch went around the data file,
  // which could not notice the change itself.
  f->FreeAllBuffers();
  EXPECT_EQ(rowText(f->ScanRecord(nullptr, 11)), "elsewhere");

  // Past the end, and a file the cache could keep half of, go to the cache.
  EXPECT_EQ(f->ScanRecord(nullptr, 151), nullptr);
  f->Close();
  // A budget of 64 MiB against 14400 bytes of records. Such a file is left to the cache, so the
  // scan declines even a record that exists.
  engine->Settings.MaxTableDataBufferSize = 64 << 20;
  auto roomy = Open();
  EXPECT_EQ(roomy->ScanRecord(nullptr, 7), nullptr);
}

// Runs of records go into the write buffer without zeroing it first: a
// byte a record's save left out would carry what the last run put there.
TEST_F(DataFileTest, ARecordSavesEveryByteOfItsBlock) {
  Create(OrderFields());
  auto f = Open();
  TRecord* r = nullptr;
  ASSERT_TRUE(f->AllocRecordSlot(nullptr, r));
  FillRecord(*r, 1);
  EXPECT_TRUE(r->SavesWholeBlock());
  const std::vector<std::uint8_t> content(r->Data(), r->Data() + r->DataSize());
  // Two fill values are needed: a byte that SaveTo skipped could happen to equal one of them, but
  // not both.
  for (const std::uint8_t stale : {std::uint8_t{0x00}, std::uint8_t{0xEE}}) {
    std::vector<std::uint8_t> block(static_cast<std::size_t>(f->GetBufferSize()), stale);
    r->SaveTo(block.data());
    EXPECT_EQ(block, content) << int(stale);
  }
  f->ReleaseBuffer(r);
}

TEST_F(DataFileTest, ACachedRecordCostsItsBytesAndOneBufferObjectSoTheBudgetHoldsThatMany) {
  Create(OrderFields());
  {
    auto f = Open();
    Append(*f, 60);
    Flush(*f);
  }
  // A record adds no field beyond what fits in the buffer object.
  const std::int64_t perRecord = std::int64_t(sizeof(TBuffer)) + 96 + 1 + kBufferBookkeepingBytes - 16;
  // Sized for exactly twenty records at the full cost of each, so the number held at the end shows
  // that the budget counts all of it.
  engine->Settings.MaxTableDataBufferSize = static_cast<std::int32_t>(20 * perRecord);
  auto f = Open();
  // The count limit divides the budget by the block and the buffer object alone. It is a different
  // figure from the twenty that the byte budget allows.
  EXPECT_EQ(f->GetMaxBufferCount(), 20 * perRecord / (96 + std::int64_t(sizeof(TBuffer))));
  for (int n = 1; n <= 60; ++n) {
    TRecord* r = nullptr;
    ASSERT_TRUE(f->GetRecord(nullptr, n, r, rdNone, false));
    EXPECT_EQ(r->RecordID(), n);
    f->ReleaseBuffer(r);
  }
  // The budget's twenty, and the one a miss may bring over it.
  EXPECT_EQ(f->HeldBytes(), 21 * perRecord);
  EXPECT_EQ(f->BufferCount(), 21u);
  // The records it held from the first pass and those read again agree.
  for (int n = 60; n >= 1; --n) {
    TRecord* r = nullptr;
    ASSERT_TRUE(f->GetRecord(nullptr, n, r, rdNone, false));
    EXPECT_EQ(r->RecordID(), n);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r->Data() + 75)), "row " + std::to_string(n));
    f->ReleaseBuffer(r);
  }
}

TEST_F(DataFileTest, TheFreeChainReusesTheLastFreedSlotFirst) {
  Create(OrderFields());
  {
    auto f = Open();
    Append(*f, 10);
    // Freeing 3 gives it link 0 and makes it the first free. Freeing 7 then links it to 3 and puts
    // it in front, so the chain runs 7, 3, end.
    for (int n : {3, 7}) {
      TRecord* r = nullptr;
      ASSERT_TRUE(f->GetRecord(nullptr, n, r));
      f->FreeRecordSlot(*r);
      f->DecrementRecordCount();
      f->ReleaseBuffer(r);
    }
    EXPECT_EQ(f->GetFirstFree(), 7);
    Flush(*f);
  }
  const std::vector<std::uint8_t> disk = qv7test::ReadFileBytes(path);
  const std::size_t records = 512 + 4 * 768;
  EXPECT_EQ(ValueAt<std::int32_t>(disk, 25), 7);
  EXPECT_EQ(disk[records + 6 * 96], kRecordFree);
  EXPECT_EQ(ValueAt<std::int32_t>(disk, records + 6 * 96 + 1), 3);
  EXPECT_EQ(disk[records + 2 * 96], kRecordFree);
  EXPECT_EQ(ValueAt<std::int32_t>(disk, records + 2 * 96 + 1), 0);
  // Ten records less the two freed. The file keeps all ten slots, and the next number stays 11.
  EXPECT_EQ(ValueAt<std::int32_t>(disk, 41), 8);

  auto f = Open();
  // 7 and 3 come off the chain in its order. With the chain empty, the next two slots are appended
  // at 11 and 12.
  for (int expected : {7, 3, 11, 12}) {
    TRecord* r = nullptr;
    ASSERT_TRUE(f->AllocRecordSlot(nullptr, r));
    EXPECT_EQ(r->Number, expected);
    EXPECT_EQ(r->SlotLink(), expected) << "the slot link names the record itself";
    FillRecord(*r, f->IncrementLastRecordID());
    f->ReleaseBuffer(r);
  }
  EXPECT_EQ(f->GetFirstFree(), 0);
  EXPECT_EQ(f->GetNextNumber(), 13);
}

TEST_F(DataFileTest, ACopyCursorFreesASlotWithoutTouchingTheChain) {
  Create(OrderFields());
  auto f = Open();
  Append(*f, 4);
  TRecord* r = nullptr;
  ASSERT_TRUE(f->GetRecord(nullptr, 2, r));
  const std::int32_t link = r->SlotLink();
  // With false just the status changes. The link keeps its value and the header's first free stays
  // 0, so the slot is not offered for reuse.
  f->FreeRecordSlot(*r, false);
  EXPECT_EQ(r->Status(), kRecordFree);
  EXPECT_EQ(r->SlotLink(), link);
  EXPECT_EQ(f->GetFirstFree(), 0);
  f->ReleaseBuffer(r);
}

TEST_F(DataFileTest, DamagedHeadersGiveTheirErrorsAtOpen) {
  Create(OrderFields());
  const std::vector<std::uint8_t> good = qv7test::ReadFileBytes(path);
  struct TCase {
    const char* what;
    std::int64_t offset;
    std::vector<std::uint8_t> bytes;
    std::uint16_t error;
  };
  // Offset 12 lies inside the signature digest at 9 to 24. Inverting the byte makes sure it
  // differs, whatever the digest is.
  const std::uint8_t otherSignatureByte = static_cast<std::uint8_t>(good[12] ^ 0xFF);
  auto le16 = [](std::uint16_t v) { return std::vector<std::uint8_t>{std::uint8_t(v), std::uint8_t(v >> 8)}; };
  // Spells out the value lowest byte first, the order in which the header stores its numbers.
  auto le32 = [](std::uint32_t v) {
    return std::vector<std::uint8_t>{std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16),
                                     std::uint8_t(v >> 24)};
  };
  // The sizes sit on both sides of each limit: page sizes 1016 and 16392 are one step of 8 outside
  // the range 1024 to 16384, and 4100 is within it but no multiple of 8. The negative offsets mark
  // files cut short, and error 0 marks files that must open.
  const std::vector<TCase> cases = {
      {"version 5", 8, {5}, KESTRO_OLDVERSION},
      {"version 0", 8, {0}, KESTRO_OLDVERSION},
      {"version 7", 8, {7}, KESTRO_BADSIGNATURE},
      {"version 200", 8, {200}, KESTRO_BADSIGNATURE},
      {"another signature", 12, {otherSignatureByte}, KESTRO_BADSIGNATURE},
      {"1025 fields", 47, le16(1025), KESTRO_HEADERCORRUPT},
      {"record size 0", 45, le16(0), KESTRO_HEADERCORRUPT},
      {"record size 24", 45, le16(24), KESTRO_HEADERCORRUPT},
      {"record size 97", 45, le16(97), KESTRO_HEADERCORRUPT},
      {"record size 65535", 45, le16(65535), KESTRO_HEADERCORRUPT},
      {"index page size 0", 59, le32(0), KESTRO_HEADERCORRUPT},
      {"index page size 1016", 59, le32(1016), KESTRO_HEADERCORRUPT},
      {"index page size 16392", 59, le32(16392), KESTRO_HEADERCORRUPT},
      {"index page size 4100", 59, le32(4100), KESTRO_HEADERCORRUPT},
      {"index page size -4096", 59, le32(static_cast<std::uint32_t>(-4096)), KESTRO_HEADERCORRUPT},
      {"BLOB block size 0", 51, le32(0), KESTRO_HEADERCORRUPT},
      {"BLOB block size 56", 51, le32(56), KESTRO_HEADERCORRUPT},
      {"BLOB block size 65544", 51, le32(65544), KESTRO_HEADERCORRUPT},
      {"BLOB block size 100", 51, le32(100), KESTRO_HEADERCORRUPT},
      {"encrypted without a password", 172, {1}, KESTRO_NOTSUFFTABLERIGHTS},
      {"definitions cut short", -1, {}, KESTRO_READERR},
      {"header cut short", -2, {}, KESTRO_READERR},
      {"index page size 1024", 59, le32(1024), 0},
      {"index page size 16384", 59, le32(16384), 0},
      {"BLOB block size 64", 51, le32(64), 0},
      {"BLOB block size 65536", 51, le32(65536), 0},
  };
  for (const TCase& c : cases) {
    std::vector<std::uint8_t> bytes = good;
    // Leaves three of the four definitions that the header announces; the other cut leaves 300 of
    // the header's 512 bytes.
    if (c.offset == -1)
      bytes.resize(512 + 3 * 768);
    else if (c.offset == -2)
      bytes.resize(300);
    else
      std::copy(c.bytes.begin(), c.bytes.end(), bytes.begin() + c.offset);
    // Writes the whole file anew from the good bytes, so no damage or cut carries over to the next
    // case.
    qv7test::WriteFileBytes(path, bytes);
    try {
      auto f = Open();
      EXPECT_EQ(c.error, 0) << c.what << " opened";
      EXPECT_TRUE(f->IsOpen());
    } catch (const EKESTROEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), c.error) << c.what;
      EXPECT_EQ(e.Context().TableName, "orders") << c.what;
      EXPECT_EQ(e.Context().DatabaseName, "books") << c.what;
    }
  }
}

TEST_F(DataFileTest, TheDefaultSignatureOpensUnderAnEngineWithItsOwn) {
  Create(OrderFields());
  // Changed after the table was made, so the file still carries the default signature.
  engine->SetSignature("ACME-LEDGR");
  EXPECT_EQ(OpenError(), 0) << "a file with the default signature";

  std::filesystem::remove(path);
  Create(OrderFields());  // now stamped with the engine's own signature
  EXPECT_EQ(OpenError(), 0);
  engine->SetSignature(KESTRO_DEFAULT_SIGNATURE);
  // Acceptance goes one way: the default signature opens under any of the engines here, but an
  // engine with the default signature refuses a file stamped with another.
  EXPECT_EQ(OpenError(), KESTRO_BADSIGNATURE);
}

TEST_F(DataFileTest, CheckHeaderAcceptsAGoodTableAndRefusesAHalfRecord) {
  Create(OrderFields());
  {
    auto f = Open();
    Append(*f, 3);
    Flush(*f);
    f->CheckHeader();
  }
  // Half of a 96-byte record, so the bytes behind the definitions no longer divide evenly.
  const std::vector<std::uint8_t> half(48, 0xAB);
  std::vector<std::uint8_t> bytes = qv7test::ReadFileBytes(path);
  bytes.insert(bytes.end(), half.begin(), half.end());
  qv7test::WriteFileBytes(path, bytes);

  auto f = Open();
  EXPECT_EQ(qv7test::EngineErrorOf([&] { f->CheckHeader(); }), KESTRO_HEADERCORRUPT);
  std::vector<std::string> log;
  EXPECT_FALSE(f->VerifyHeader([&](const std::string& m) { log.push_back(m); }, true));
  EXPECT_EQ(log, std::vector<std::string>{"Physical records not aligned on even record size boundaries"});
  EXPECT_EQ(qv7test::ReadFileBytes(path).size(), bytes.size()) << "verifying changes nothing";

  log.clear();
  // Returns false although the damage was mended: the result tells whether anything was wrong, not
  // whether something still is. The spare 48 bytes are cut off the file.
  EXPECT_FALSE(f->VerifyHeader([&](const std::string& m) { log.push_back(m); }, false));
  EXPECT_EQ(log, std::vector<std::string>{"Physical records not aligned on even record size boundaries, error fixed"});
  EXPECT_EQ(qv7test::ReadFileBytes(path).size(), bytes.size() - half.size());
  f->CheckHeader();
}

TEST_F(DataFileTest, CheckHeaderRefusesALocaleThatIsNotInstalled) {
  Create(OrderFields());
  // Offset 189 holds the locale. Open accepts any value there; CheckHeader is what tries to use
  // it.
  PatchValue<std::int32_t>(189, 0x7FFF1234);
  auto f = Open();
  EXPECT_EQ(qv7test::EngineErrorOf([&] { f->CheckHeader(); }), KESTRO_CANNOTLOADLDDRV);
}

// A damage to one definition, the lines verification logs for it, and the
// lines and result of mending it.
struct TFieldDamage {
  const char* what;
  // Changes the definitions of an open file in memory and leaves the disk as it is, so every new
  // Open starts from good definitions.
  std::function<void(TDataFile&)> damage;
  std::vector<std::string> verifyLog;
  std::vector<std::string> repairLog;
  // Checks the definitions, and where it matters the record size and BLOB count, after a mending
  // run.
  std::function<void(TDataFile&)> mended;
};

// (Definitions are packed records: "+" reads a member by value, since a
// reference to it may be misaligned.)
std::vector<TFieldDamage> FieldDamages() {
  const std::string longName(60, 'N');
  // Returns the file's own definition, so that a damage edits it in place. GetFieldDefinition
  // gives null for a number the table does not have, so n has to be 1 to 4 here.
  auto field = [](TDataFile& f, int n) -> TFieldDefinition& { return *f.GetFieldDefinition(n); };
  return {
      {"blank name",
       [=](TDataFile& f) { field(f, 4).Name.Assign(""); },
       {"Invalid field name (blank) for field # 4 in table header"},
       {"Invalid field name (blank) for field # 4 in table header, error fixed"},
       [=](TDataFile& f) { EXPECT_EQ(field(f, 4).Name.View(), "Repaired_Fld4"); }},
      {"first character",
       [=](TDataFile& f) { field(f, 4).Name.Assign("9Name"); },
       {"Invalid field name (first character) for field 9Name in table header"},
       {"Invalid field name (first character) for field 9Name in table header, error fixed"},
       [=](TDataFile& f) { EXPECT_EQ(field(f, 4).Name.View(), "_9Name"); }},
      {"too long",
       [=](TDataFile& f) {
    field(f, 4).Name.Assign(longName);
    // Sets just the length, one past the 60 characters that are there. The logged name still has
    // 60, and mending takes the length back to 60.
    field(f, 4).Name.Length = 61;
       },
       {"Invalid field name (too long) for field " + longName + " in table header"},
       {"Invalid field name (too long) for field " + longName + " in table header, error fixed"},
       [=](TDataFile& f) { EXPECT_EQ(field(f, 4).Name.Length, 60); }},
      {"duplicate",
       [=](TDataFile& f) { field(f, 4).Name.Assign("iD"); },
       {"Invalid field name (duplicate) for field iD in table header"},
       {"Invalid field name (duplicate) for field iD in table header, error fixed"},
       [=](TDataFile& f) { EXPECT_EQ(field(f, 4).Name.View(), "4iD"); }},
      {"unknown type",
       [=](TDataFile& f) { field(f, 3).DataType = dtNone; },
       {"Invalid field data type (Unknown) for field Memo in table header",
        "Invalid field offset for field Name in table header", "Invalid physical record length in table header",
        "Invalid BLOB field count in table header"},
       {"Invalid field data type (Unknown) for field Memo in table header, error cannot be fixed",
        "Invalid field offset for field Name in table header, error fixed",
        "Invalid physical record length in table header, error fixed",
        "Invalid BLOB field count in table header, error fixed"},
       [=](TDataFile& f) {
    // A field of unknown type takes no bytes for its value and still one for its flag, so Name
    // moves from 74 to 66. The record then ends at 66 + 22 = 88. The type itself cannot be mended,
    // but the figures are made to agree with it.
    EXPECT_EQ(+field(f, 4).Offset, 66);
    EXPECT_EQ(f.GetRecordSize(), 88);
    EXPECT_EQ(f.GetBlobFieldCount(), 0);
       }},
      {"string too long",
       [=](TDataFile& f) { field(f, 4).Size = 600; },
       {"Invalid field length for field Name in table header (600)", "Invalid physical record length in table header"},
       {"Invalid field length for field Name in table header (600), error fixed",
        "Invalid physical record length in table header, error fixed"},
       [=](TDataFile& f) {
    EXPECT_EQ(+field(f, 4).Size, 512);
    EXPECT_EQ(+field(f, 4).ValueSize, 513);
    // A value of 513 bytes and its flag end at 74 + 514 = 588, rounded up to 592.
    EXPECT_EQ(f.GetRecordSize(), 592);
       }},
      {"string of size 0",
       [=](TDataFile& f) { field(f, 4).Size = 0; },
       {"Invalid field length for field Name in table header (0)", "Invalid physical record length in table header"},
       {"Invalid field length for field Name in table header (0), error cannot be fixed",
        "Invalid physical record length in table header, error fixed"},
       [=](TDataFile& f) { EXPECT_EQ(f.GetRecordSize(), 80); }},
      {"sized integer",
       [=](TDataFile& f) { field(f, 1).Size = 4; },
       {"Invalid field length for field ID in table header"},
       {"Invalid field length for field ID in table header, error fixed"},
       [=](TDataFile& f) { EXPECT_EQ(+field(f, 1).Size, 0); }},
      {"value texts",
       [=](TDataFile& f) {
    // The field is an Integer, so "1.5" is as unusable as the letters. Each of the three texts is
    // logged on its own and emptied when mended.
    field(f, 1).DefaultValue.Assign("abc");
    field(f, 1).MinValue.Assign("1.5");
    field(f, 1).MaxValue.Assign("x");
       },
       {"Invalid default value for field ID in table header", "Invalid minimum value for field ID in table header",
        "Invalid maximum value for field ID in table header"},
       {"Invalid default value for field ID in table header, error fixed",
        "Invalid minimum value for field ID in table header, error fixed",
        "Invalid maximum value for field ID in table header, error fixed"},
       [=](TDataFile& f) {
    EXPECT_TRUE(field(f, 1).DefaultValue.Empty());
    EXPECT_TRUE(field(f, 1).MinValue.Empty());
    EXPECT_TRUE(field(f, 1).MaxValue.Empty());
      }},
      {"decimals",
       [=](TDataFile& f) { field(f, 1).Decimals = 2; },
       {"Invalid field decimals for field ID in table header"},
       {"Invalid field decimals for field ID in table header, error fixed"},
       [=](TDataFile& f) { EXPECT_EQ(field(f, 1).Decimals, 0); }},
      {"offset",
       [=](TDataFile& f) { field(f, 2).Offset = 31; },
       {"Invalid field offset for field Amount in table header"},
       {"Invalid field offset for field Amount in table header, error fixed"},
       [=](TDataFile& f) { EXPECT_EQ(+field(f, 2).Offset, 30); }},
      {"number",
       [=](TDataFile& f) { field(f, 3).FieldNo = 9; },
       {"Invalid field number for field Memo in table header"},
       {"Invalid field number for field Memo in table header, error fixed"},
       [=](TDataFile& f) { EXPECT_EQ(+field(f, 3).FieldNo, 3); }},
      };
}

TEST_F(DataFileTest, VerifyHeaderLogsEachDamagedDefinitionAndMendsIt) {
  Create(OrderFields());
  for (const TFieldDamage& c : FieldDamages()) {
    SCOPED_TRACE(c.what);
    {
      auto f = Open();
      c.damage(*f);
      EXPECT_EQ(qv7test::EngineErrorOf([&] { f->CheckHeader(); }), KESTRO_HEADERCORRUPT);
    }
    {
      auto f = Open();
      // The damage is made again for each pass, because the one before went with the file object
      // that held it.
      c.damage(*f);
      std::vector<std::string> log;
      EXPECT_FALSE(f->VerifyHeader([&](const std::string& m) { log.push_back(m); }, true));
      EXPECT_EQ(log, c.verifyLog);
    }
    auto f = Open();
    c.damage(*f);
    std::vector<std::string> log;
    EXPECT_FALSE(f->VerifyHeader([&](const std::string& m) { log.push_back(m); }, false));
    EXPECT_EQ(log, c.repairLog);
    c.mended(*f);
    // Mending changes memory and marks both parts as changed; nothing is stored until they are
    // written. The last check of this test depends on that.
    EXPECT_TRUE(f->DefinitionsChanged());
    EXPECT_TRUE(f->IsHeaderMarkedChanged());
  }
  auto f = Open();
  std::vector<std::string> log;
  EXPECT_TRUE(f->VerifyHeader([&](const std::string& m) { log.push_back(m); }, true));
  EXPECT_TRUE(log.empty()) << "the file itself was never changed";
}

TEST_F(DataFileTest, VerifyHeaderChecksTheTableWideFigures) {
  CreateWithRecords(3);
  struct TCase {
    const char* what;
    std::int64_t offset;
    std::int32_t value;
    int width;
    std::vector<std::string> verifyLog;
    std::vector<std::string> repairLog;
  };
  const std::vector<TCase> cases = {
      {"next number",
       29,
       9,
       4,
       {"Physical record count not correct"},
       {"Physical record count not correct, error fixed"}},
      {"negative first free",
       25,
       -1,
       4,
       {"Invalid next free record pointer"},
       {"Invalid next free record pointer, error fixed"}},
      {"first free past the end",
       25,
       4,
       4,
       {"Invalid next free record pointer"},
       {"Invalid next free record pointer, error fixed"}},
      {"BLOB field count",
       49,
       3,
       2,
       {"Invalid BLOB field count in table header"},
       {"Invalid BLOB field count in table header, error fixed"}},
      {"index page size",
       59,
       100,
       4,
       {"Invalid index page size in table header"},
       {"Invalid index page size in table header, error cannot be fixed"}},
      {"BLOB block size",
       51,
       0,
       4,
       {"Invalid BLOB block size in table header"},
       {"Invalid BLOB block size in table header, error cannot be fixed"}},
      {"record size",
       45,
       104,
       2,
       {"Invalid physical record length in table header"},
       {"Invalid physical record length in table header, error fixed"}},
  };
  const std::vector<std::uint8_t> good = qv7test::ReadFileBytes(path);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    for (bool verifyOnly : {true, false}) {
      qv7test::WriteFileBytes(path, good);
      auto f = Open();
      // Patched after Open and then read again: several of these values would be refused by the
      // open checks and never reach VerifyHeader. A width of 2 takes the low bytes of the value,
      // which come first in memory.
      Patch(c.offset, &c.value, static_cast<std::size_t>(c.width));
      f->ReadHeader();
      std::vector<std::string> log;
      EXPECT_FALSE(f->VerifyHeader([&](const std::string& m) { log.push_back(m); }, verifyOnly));
      // A record size of 104 over records of 96 also misaligns the tail and
      // miscounts; verification reports that only while the size is wrong.
      if (c.offset == 45 && verifyOnly) {
        // With 104 as the record size, the 288 bytes of three records do not divide evenly, so
        // more lines may follow. Just the first is compared.
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.front(), c.verifyLog.front());
        continue;
      }
      EXPECT_EQ(log, verifyOnly ? c.verifyLog : c.repairLog);
      if (!verifyOnly) {
        // Every mended case has to come back to the same table: 288 bytes at 96 each are three
        // records, so the next number is 4.
        EXPECT_EQ(f->GetNextNumber(), 4);
        EXPECT_EQ(f->GetFirstFree(), 0);
        EXPECT_EQ(f->GetBlobFieldCount(), 1);
        EXPECT_EQ(f->GetRecordSize(), 96);
        EXPECT_EQ(f->GetVersion(), 6);
      }
    }
  }
}

TEST_F(DataFileTest, VerificationStopsAtARecordSizeItCannotDivideBy) {
  CreateWithRecords(3);
  // None of these can hold the 25 bytes in front of the fields, and 0 could not be divided by at
  // all.
  for (std::uint16_t size : {0, 7, 24}) {
    SCOPED_TRACE(size);
    auto f = Open();
    PatchValue<std::uint16_t>(45, size);
    PatchValue<std::int32_t>(29, 50);  // also wrong, but needs the size to tell
    f->ReadHeader();
    std::vector<std::string> log;
    EXPECT_FALSE(f->VerifyHeader([&](const std::string& m) { log.push_back(m); }, true));
    // The wrong next number is not reported, since counting the records needs a usable record
    // size.
    EXPECT_EQ(log, std::vector<std::string>{"Invalid physical record length in table header"});
    EXPECT_EQ(qv7test::EngineErrorOf([&] { f->CheckHeader(); }), KESTRO_HEADERCORRUPT);

    log.clear();
    EXPECT_FALSE(f->VerifyHeader([&](const std::string& m) { log.push_back(m); }, false));
    // Once the size is back at 96 the same run can go on to count the records, so the order of the
    // two lines matters.
    EXPECT_EQ(log, (std::vector<std::string>{"Invalid physical record length in table header, error fixed",
                                             "Physical record count not correct, error fixed"}));
    EXPECT_EQ(f->GetRecordSize(), 96);
    EXPECT_EQ(f->GetNextNumber(), 4);
    f->Close();
    // The mended header was not written, so the file still holds the bad values and the next
    // round's Open would refuse it.
    PatchValue<std::uint16_t>(45, 96);
    PatchValue<std::int32_t>(29, 4);
  }
}

TEST_F(DataFileTest, CountersWrapFromTheLargestIntegerToOne) {
  Create(OrderFields());
  PatchValue<std::int32_t>(55, std::numeric_limits<std::int32_t>::max());
  auto f = Open();
  f->SetLastRecordID(std::numeric_limits<std::int32_t>::max());
  // After 2147483647 comes 1: the counter skips zero and the negative numbers.
  EXPECT_EQ(f->IncrementLastRecordID(), 1);
  EXPECT_EQ(f->IncrementLastRecordID(), 2);
  f->SetLastAutoInc(std::numeric_limits<std::int32_t>::max() - 1);
  // Starts one below the largest value, to show that the largest itself is still given out before
  // the wrap.
  EXPECT_EQ(f->IncrementLastAutoInc(), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(f->IncrementLastAutoInc(), 1);
  EXPECT_EQ(f->IncrementBlobIdentifier(), 1);
  EXPECT_TRUE(f->IsHeaderMarkedChanged());
  f->DecrementRecordCount();
  EXPECT_EQ(f->GetRecordCount(), 0) << "never below zero";
  f->WriteHeader(false);
  const std::vector<std::uint8_t> disk = qv7test::ReadFileBytes(path);
  EXPECT_EQ(ValueAt<std::int32_t>(disk, 33), 2);
  EXPECT_EQ(ValueAt<std::int32_t>(disk, 37), 1);
  EXPECT_EQ(ValueAt<std::int32_t>(disk, 55), 1);
}

TEST_F(DataFileTest, TheLastWriteStampReadsBackAsTheDateTimeWritten) {
  Create(OrderFields());
  auto f = Open();
  const TDateTime when = 44561.3125;  // 1 January 2022, 07:30
  // Captures when by reference, so it must still exist whenever this file writes its header.
  f->Clock = [&] { return when; };
  f->WriteHeader(true);
  auto g = Open();
  EXPECT_EQ(g->GetLastWrite(), when);
  // -649032.6875 in the file; 44561.3125 has an exact binary form, so nothing is lost in either
  // direction.
  EXPECT_EQ(ValueAt<double>(qv7test::ReadFileBytes(path), 63), when - 693594.0);
}

TEST_F(DataFileTest, AFullTableRefusesTheNextRecordBeforeAppending) {
  Create(OrderFields());
  const std::int32_t span = static_cast<std::int32_t>(engine->LockLayout().RecordLockSpan);
  // A next number of span + 1 means that span records exist, and every record number the lock
  // range can cover is in use. No records have to be written for the test.
  PatchValue<std::int32_t>(29, span + 1);
  auto f = Open();
  TRecord* r = nullptr;
  EXPECT_EQ(qv7test::EngineErrorOf([&] { f->AllocRecordSlot(nullptr, r); }), KESTRO_TABLEFULL);
  // The check has to come before the number is raised or a buffer taken, so that a refused append
  // leaves no trace.
  EXPECT_EQ(f->GetNextNumber(), span + 1);
  EXPECT_EQ(f->BufferCount(), 0u);
}

TEST_F(DataFileTest, InsideATransactionNothingReachesTheFile) {
  engine->Settings.MaxTableDataBufferSize = 8192;
  CreateWithRecords(20);
  const std::vector<std::uint8_t> before = qv7test::ReadFileBytes(path);

  auto f = Open();
  const std::int32_t limit = f->GetMaxBufferCount();
  table.inTransaction = true;
  for (int n = 1; n <= 20; ++n) {
    TRecord* r = nullptr;
    ASSERT_TRUE(f->GetRecord(nullptr, n, r));
    // Changes the cached copies of existing records. If the cache had to make room by writing one,
    // the file would differ from the bytes saved before.
    r->SetRecordID(1000 + n);
    f->ReleaseBuffer(r);
  }
  // More records than the cache's normal limit, so it has to grow beyond it as long as nothing may
  // be written.
  Append(*f, 200);
  TRecord* r = nullptr;
  ASSERT_TRUE(f->GetRecord(nullptr, 5, r));
  f->FreeRecordSlot(*r);
  f->ReleaseBuffer(r);
  f->MarkHeaderChanged();
  f->TrimBuffers();
  EXPECT_GT(f->Capacity(), limit) << "the cache grew instead of writing";
  EXPECT_EQ(qv7test::ReadFileBytes(path), before);

  // Rollback: the buffers go, the header comes back from the file.
  table.inTransaction = false;
  // Drops the changed records without writing them. The header is separate state and needs its own
  // reread, or the next number would stay at 221.
  f->FreeAllBuffers();
  f->ReadHeader();
  EXPECT_EQ(f->GetNextNumber(), 21);
  EXPECT_EQ(f->GetFirstFree(), 0);
  ASSERT_TRUE(f->GetRecord(nullptr, 5, r));
  EXPECT_EQ(r->RecordID(), 5);
  EXPECT_EQ(r->Status(), kRecordLive);
  f->ReleaseBuffer(r);

  // Commit: what the transaction cached is written when it ends.
  table.inTransaction = true;
  Append(*f, 200);
  EXPECT_EQ(qv7test::ReadFileBytes(path), before);
  table.inTransaction = false;
  // Written before trimming: the cache can shrink back to its limit once its records are in the
  // file.
  Flush(*f);
  f->TrimBuffers();
  EXPECT_LE(f->BufferCount(), static_cast<std::size_t>(limit));
  auto g = Open();
  EXPECT_EQ(g->GetNextNumber(), 221);
  ASSERT_TRUE(g->GetRecord(nullptr, 220, r));
  // The reread header put the last record ID back to 20, so two hundred appends end at 220.
  // Without the rollback of the header the IDs would have gone on from 220.
  EXPECT_EQ(r->RecordID(), 220);
  g->ReleaseBuffer(r);
}

TEST_F(DataFileTest, ResetHeaderEmptiesTheTableButKeepsTheChangeCounterMoving) {
  Create(OrderFields());
  auto f = Open();
  Append(*f, 5);
  Flush(*f);
  const std::int32_t counter = f->GetChangeCounter();
  f->ResetHeader();
  EXPECT_EQ(f->BufferCount(), 0u) << "a cached record must not be written back past the cut";
  f->WriteHeader(false);
  // Just the header and the four definitions are left: 512 + 3072 = 3584 bytes.
  EXPECT_EQ(qv7test::ReadFileBytes(path).size(), 512u + 4 * 768u);
  auto g = Open();
  EXPECT_EQ(g->GetNextNumber(), 1);
  EXPECT_EQ(g->GetRecordCount(), 0);
  EXPECT_EQ(g->GetLastRecordID(), 0);
  // If the counter restarted at 0, another process might compare it with its own old value and
  // miss the change.
  EXPECT_GT(g->GetChangeCounter(), counter) << "other processes must see the table emptied";
}

TEST_F(DataFileTest, AnotherWriterIsSeenThroughTheChangeCounter) {
  Create(OrderFields());
  auto reader = Open();
  auto writer = Open();
  EXPECT_FALSE(reader->HeaderChanged());
  Append(*writer, 1);
  Flush(*writer);
  // Besides giving the answer, this call takes over the new header, so the next number is 2 right
  // after it and a second call reports no change.
  EXPECT_TRUE(reader->HeaderChanged());
  EXPECT_EQ(reader->GetNextNumber(), 2);
  EXPECT_FALSE(reader->HeaderChanged());
}

TEST_F(DataFileTest, FieldsAreFoundByNumberAndByNameIgnoringCase) {
  Create(OrderFields());
  auto f = Open();
  // Record ID and record hash answer to the negative numbers -1 and -2, and 0 stands for a name
  // that was not found.
  EXPECT_EQ(f->GetFieldNumber("recordid"), -1);
  EXPECT_EQ(f->GetFieldNumber("RECORDHASH"), -2);
  EXPECT_EQ(f->GetFieldNumber("name"), 4);
  EXPECT_EQ(f->GetFieldNumber("nothing"), 0);
  EXPECT_EQ(f->GetFieldDefinition(-1)->Name.View(), "RecordID");
  EXPECT_EQ(+f->GetFieldDefinition(-2)->ValueSize, 16);
  EXPECT_EQ(f->GetFieldDefinition(5), nullptr);
  TFieldDefinition* memo = f->FindFieldDefinition(3);
  ASSERT_NE(memo, nullptr);
  EXPECT_EQ(memo->Name.View(), "Memo");
  EXPECT_EQ(+memo->Position, 3);
  EXPECT_EQ(+f->FindFieldDefinitionByName("AMOUNT")->FieldNo, 2);
  EXPECT_EQ(f->FindFieldDefinitionByName("Other"), nullptr);

  TFieldDefinition renamed = *f->GetFieldDefinition(4);
  renamed.Name.Assign("Customer");
  // Changes the definition in memory and marks it. WriteFieldDefinitions then returns true when it
  // had something to write, and false when called again.
  f->ChangeFieldDefinition(4, renamed);
  EXPECT_TRUE(f->DefinitionsChanged());
  EXPECT_TRUE(f->WriteFieldDefinitions());
  EXPECT_FALSE(f->WriteFieldDefinitions()) << "written once";
  EXPECT_EQ(Open()->GetFieldNumber("customer"), 4);
  // A number without a field is an error here, while looking one up with GetFieldDefinition just
  // gives null.
  EXPECT_EQ(qv7test::EngineErrorOf([&] { f->ChangeFieldDefinition(9, renamed); }), KESTRO_OUTOFRANGE);
}

TEST_F(DataFileTest, RecordTableAndSemaphoreLocksExcludeEachOther) {
  Create(OrderFields());
  auto f = Open();
  // Locks belong to the open file, so two data files in one process exclude each other here.
  auto g = Open();
  EXPECT_TRUE(f->LockRecord(5));
  EXPECT_FALSE(g->LockRecord(5));
  EXPECT_FALSE(g->LockTableRange()) << "the table lock covers every record lock";
  EXPECT_TRUE(g->LockRecord(6));
  EXPECT_TRUE(f->UnlockRecord(5));
  EXPECT_TRUE(g->UnlockRecord(6));
  // Succeeds once both record locks are released. While it is held, record 1 is refused to the
  // other file, though nobody locked that record itself.
  EXPECT_TRUE(g->LockTableRange());
  EXPECT_FALSE(f->LockRecord(1));
  EXPECT_TRUE(g->UnlockTableRange());
  // The table lock is gone by now, so the refusal comes from the number: records count from 1.
  // Semaphores run from 1 to 1024, with both ends tried below.
  EXPECT_FALSE(f->LockRecord(0));
  EXPECT_FALSE(f->LockSemaphore(0));
  EXPECT_FALSE(f->LockSemaphore(1025));
  EXPECT_TRUE(f->LockSemaphore(1));
  EXPECT_TRUE(f->LockSemaphore(1024));
  EXPECT_FALSE(g->LockSemaphore(1));
  EXPECT_TRUE(f->UnlockSemaphore(1));
  EXPECT_TRUE(f->UnlockSemaphore(1024));
}

TEST_F(DataFileTest, TheCacheFollowsTheEngineBufferSettings) {
  Create(OrderFields());
  engine->Settings.MaxTableDataBufferSize = 10;
  // The limit does not fall to 0, since even a tiny budget has to let one record be worked on.
  EXPECT_EQ(Open()->GetMaxBufferCount(), 1) << "a budget below one record";
  engine->Settings.MaxTableDataBufferSize = 1 << 20;
  engine->Settings.MaxTableDataBufferCount = 100;
  auto f = Open();
  // The byte budget of 1 MiB would allow far more small records, so the count setting is the one
  // that decides.
  EXPECT_EQ(f->GetMaxBufferCount(), 100);
  EXPECT_EQ(f->Capacity(), 100);
  // Read-ahead may take at most half of the cache. A request for 1000 is cut to 50, and one for 3
  // is passed on unchanged.
  EXPECT_EQ(f->ReadAheadLimit(), 50);
  table.readAhead = 1000;
  EXPECT_EQ(f->GetReadAheadCount(nullptr, rdForward), 50);
  table.readAhead = 3;
  EXPECT_EQ(f->GetReadAheadCount(nullptr, rdForward), 3);
}

TEST_F(DataFileTest, ARemoteTableTakesItsHeaderAndFiguresFromTheReply) {
  Create(OrderFields());
  const std::vector<std::uint8_t> disk = qv7test::ReadFileBytes(path);
  const std::vector<TFieldDefinition> fields = OrderFields();

  TDataFile remote(engine.Engine(), &table);  // never opens a file
  // Takes the raw 512 header bytes and the definitions separately. The file's bytes work as they
  // are because a header has the same layout in the reply.
  remote.SetRemoteHeader(disk.data(), fields);
  EXPECT_EQ(remote.GetFieldCount(), 4);
  EXPECT_EQ(remote.GetRecordSize(), 96);
  EXPECT_EQ(remote.GetFieldNumber("memo"), 3);
  EXPECT_EQ(remote.GetLastWrite(), kStamp);

  // 41 slots, last auto-increment 7, the last-write stamp and 39 records. The next number follows
  // as 41 + 1, and the record count may be lower than the number of slots.
  remote.ApplyRemoteState(41, 7, 44000.5, 39);
  EXPECT_EQ(remote.GetNextNumber(), 42);
  EXPECT_EQ(remote.GetBufferCount(), 41);
  EXPECT_EQ(remote.GetLastAutoInc(), 7);
  EXPECT_EQ(remote.GetLastWrite(), 44000.5);
  EXPECT_EQ(remote.GetRecordCount(), 39);
  EXPECT_FALSE(remote.IsOpen());
}

// Random damage to the header (and now and then the definitions or the
// length) of a small table: every open either works or fails with one of
// the file's errors, and nothing a damaged header says may crash the checks
// or the record reads that follow.
TEST_F(DataFileTest, FuzzedHeadersFailCleanly) {
  CreateWithRecords(5);
  const std::vector<std::uint8_t> good = qv7test::ReadFileBytes(path);
  // Errors that damage may lead to. The full-table error is among them because a damaged next
  // number can lie beyond the record lock range.
  const std::vector<std::uint16_t> allowed = {KESTRO_OLDVERSION,         KESTRO_BADSIGNATURE,   KESTRO_HEADERCORRUPT,
                                              KESTRO_NOTSUFFTABLERIGHTS, KESTRO_READERR,        KESTRO_FILECORRUPT,
                                              KESTRO_TABLEFULL,          KESTRO_CANNOTLOADLDDRV};
  // Catches engine errors alone, so any other exception ends the test. Each step gets its own
  // call, which lets the later steps run after an earlier one was refused.
  auto expectAllowed = [&](const std::function<void()>& action, int iteration) {
    try {
      action();
    } catch (const EKESTROEngineError& e) {
      EXPECT_NE(std::find(allowed.begin(), allowed.end(), e.ErrorCode()), allowed.end())
          << "iteration " << iteration << ": error " << e.ErrorCode();
    }
  };

  // A fixed seed gives the same damage in every run, so an iteration named in a failure can be
  // reproduced.
  std::mt19937 random(20240517);
  int opened = 0;
  for (int i = 0; i < 1500; ++i) {
    std::vector<std::uint8_t> bytes = good;
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
      std::size_t at = random() % 512;
      // Mostly keep version and signature, so the damage gets past them.
      if (at >= 8 && at < 25 && random() % 8 != 0)
        at = 25 + random() % (512 - 25);
      bytes[at] = static_cast<std::uint8_t>(random());
    }
    // About one file in four also gets a damaged byte among its definitions, and about one in
    // eight is cut to a random length, which may be 0.
    if (random() % 4 == 0)
      bytes[512 + random() % (4 * 768)] = static_cast<std::uint8_t>(random());
    if (random() % 8 == 0)
      bytes.resize(random() % bytes.size());
    qv7test::WriteFileBytes(path, bytes);

    expectAllowed(
        [&] {
      auto f = Open();
      ++opened;
      expectAllowed([&] { f->CheckHeader(); }, i);
      expectAllowed([&] { f->VerifyHeader([](const std::string&) {}, true); }, i);
      // Bounds the reads: a damaged next number of 2000000 gives 8, and one of 0 gives none. The 8
      // goes past the five records that exist, so reads behind the end are tried as well.
      const std::int32_t last = std::min<std::int32_t>(std::max(f->GetNextNumber() - 1, 0), 8);
      for (std::int32_t n = 1; n <= last; ++n) {
        expectAllowed(
            [&] {
          TRecord* r = nullptr;
          if (f->GetRecord(nullptr, n, r, rdForward, true))
            f->ReleaseBuffer(r);
            },
            i);
      }
      // Allocation follows the first free pointer and next number from the damaged header, so it
      // gets the same treatment as the reads.
      expectAllowed(
          [&] {
        TRecord* r = nullptr;
        if (f->AllocRecordSlot(nullptr, r))
          f->ReleaseBuffer(r);
          },
          i);
      // Mending runs last because it changes the header and can cut the file, which would hide the
      // damage from the steps above. The next iteration writes the whole file anew.
      if (i % 3 == 0)
        expectAllowed([&] { f->VerifyHeader([](const std::string&) {}, false); }, i);
        },
        i);
  }
  // Keeps the test meaningful: if nearly every file were refused by Open, the checks and reads
  // behind it would hardly run.
  EXPECT_GT(opened, 100) << "the damage rarely got past the open checks";
}

}  // namespace
}  // namespace kestro

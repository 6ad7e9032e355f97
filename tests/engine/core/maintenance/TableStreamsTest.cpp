// Table streams: a saved stream pinned at its offsets, modes 0 and 1 round
// trips (identity kept in mode 1), a copy cursor's changes applied in mode 2
// under the hash check with a stale record reaching the hook (fail, retry,
// abort), hand-built streams of old versions and of changed field types, and
// every refusal of a damaged stream with its exact text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/library/system/SafeObject.h"
#include "engine/core/cursor/DataCursor.h"
#include "engine/core/engine/DataEngine.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/library/crypto/MD5.h"
#include "engine/library/system/ByteStream.h"
#include "platform/data/DatabaseError.h"
#include "tests/engine/core/maintenance/TransferTestSupport.h"

namespace kestro {
namespace {

using namespace qv7test;

// Exercises saving a table to a byte stream and loading it back, comparing raw bytes, rows, record
// identities, error codes and message texts. Streams come either from Save on a real cursor or
// from a TStreamBuilder that lays them out by hand, which lets a test describe old versions,
// foreign field types or damage. ItemsHeader and ItemValues supply the usual start and record of
// such a stream, and Load feeds the bytes to a cursor. The fixture gives each test its own
// database, and StaleRecordTest adds a prepared conflict between a server table and a copy's
// changes. After a load in mode 1 the tests call ResyncToTable before they read the table.
std::vector<std::uint8_t> Save(TDataCursor& cursor, std::uint8_t mode) {
  TMemoryByteStream stream;
  cursor.SaveToStream(stream, mode, false);
  return stream.TakeBytes();
}

// The stream does not name its own mode: after digest, version and field count the field
// descriptions follow at once. The caller must therefore pass the mode the bytes were saved in.
// The other load options keep their defaults, and a refusal reaches the caller as an exception.
void Load(TDataCursor& cursor, const std::vector<std::uint8_t>& bytes, std::uint8_t mode) {
  TStreamLoadOptions options;
  options.Mode = mode;
  cursor.LoadFromStream(bytes.data(), static_cast<std::int64_t>(bytes.size()), options);
}

// Gives the digest a stream would carry for this signature text, independent of the signature the
// engine has set at the moment.
TMD5Digest DigestOf(const char* text) {
  TMD5Digest digest{};
  MD5DigestString(text, digest);
  return digest;
}

// RecordID and RecordHash of every record in physical order.
struct TIdentity {
  std::int32_t ID;
  std::vector<std::uint8_t> Hash;
  // Compares ID and then hash bytes; the vector comparisons in the tests, equal and unequal, both
  // rest on it.
  bool operator==(const TIdentity&) const = default;
};

// Walks the table through the cursor that is passed in and leaves it behind the last record, so a
// caller that needs a position must set it again. GetNextRecord returning anything but 0 ends the
// walk.
std::vector<TIdentity> Identities(TDataCursor& cursor) {
  std::vector<TIdentity> out;
  std::vector<std::uint8_t> record = cursor.NewRecordBuffer();
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record.data()) == 0) {
    std::vector<std::uint8_t> hash(kRecordHashSize);
    TDataCursor::GetRecordHash(record.data(), hash.data());
    out.push_back({TDataCursor::GetRecordID(record.data()), hash});
  }
  return out;
}

// The descriptions of Items and one record of it, as a stream carries them.
TStreamBuilder& ItemsHeader(TStreamBuilder& b, const TMD5Digest& signature, std::int64_t version = 42600) {
  // A string's value size counts its closing zero, so 11 describes a Code of up to ten characters
  // and 21 a Name of up to twenty. The version goes to the builder as well, because old versions
  // lay out the descriptions differently. Returning the builder lets the record values be chained
  // on.
  return b.Header(signature, version, 5)
      .Field(dtString, 11, "Code")
      .Field(dtInteger, 4, "ID")
      .Field(dtString, 21, "Name")
      .Field(dtInteger, 4, "Qty")
      .Field(dtString, 31, "Note");
}

// Appends one record in the field order of ItemsHeader, and the sizes 11 and 21 must agree with
// the ones described there. Each value starts with a byte telling whether it is NULL; Note is
// always written as NULL.
TStreamBuilder& ItemValues(TStreamBuilder& b, const std::string& code, std::int32_t id, const std::string& name,
                           std::int32_t qty) {
  return b.String(code, 11).Present(id).String(name, 21).Present(qty).Null();
}

class TableStreamsTest : public ::testing::Test {
protected:
  // The caller owns the cursor. It must go before the fixture's database does, which holds for a
  // local of a test body.
  std::unique_ptr<TDataCursor> OpenTable(const char* name) {
    auto cursor = db.NewCursor(name);
    cursor->OpenCursor();
    return cursor;
  }

  // As a member of the base fixture it is built before the members of StaleRecordTest and
  // destroyed after them, so their server cursor never outlives the database.
  TItemsDatabase db;
};

TEST_F(TableStreamsTest, ASavedStreamHasItsOffsets) {
  db.CreateTable("Pin", MakeFields({{"Name", dtString, 5}, {"N", dtInteger}, {"M", dtBlob}}));
  auto cursor = OpenTable("Pin");
  std::vector<std::uint8_t> r = cursor->NewRecordBuffer();
  cursor->InitRecord(r.data());
  const std::int32_t seven = 7;
  cursor->SetFieldData(1, r.data(), "ab");
  cursor->SetFieldData(2, r.data(), &seven);
  // The BLOB is opened for writing on this record buffer before PutBlob stores its three bytes at
  // offset 0.
  cursor->OpenBlob(3, r.data(), bmReadWrite);
  cursor->PutBlob(3, r.data(), 0, "xyz", 3, false);
  cursor->AppendRecord(r.data());
  // Initialising the same buffer again clears the values of the first record, so the second one is
  // appended with all three fields NULL.
  cursor->InitRecord(r.data());
  cursor->AppendRecord(r.data());

  const std::vector<std::uint8_t> plain = Save(*cursor, kStreamPlain);
  // Stops the test here if the stream is too short, since the checks below read fixed positions up
  // to byte 34.
  ASSERT_GE(plain.size(), 40u);
  EXPECT_EQ(0, std::memcmp(plain.data(), db.Engine().SignatureDigest().data(), 16));
  // The version takes eight bytes, lowest first: 42,600 is 0xA668, which gives 0x68, 0xA6 and six
  // zeros.
  EXPECT_EQ(std::vector<std::uint8_t>(plain.begin() + 16, plain.begin() + 24),
            (std::vector<std::uint8_t>{0x68, 0xA6, 0, 0, 0, 0, 0, 0}))
      << "version 42,600";
  // The field count takes two bytes, lowest first, so three fields read as 3 and 0.
  EXPECT_EQ(plain[24], 3);
  EXPECT_EQ(plain[25], 0);
  // Name: type 1, value size 6 (2 bytes), scale 0, length 4, "Name".
  EXPECT_EQ(std::vector<std::uint8_t>(plain.begin() + 26, plain.begin() + 35),
            (std::vector<std::uint8_t>{1, 6, 0, 0, 4, 'N', 'a', 'm', 'e'}));
  // The checks above pin the first bytes against literals; from here the builder describes the
  // whole stream. Name declared with 5 characters has value size 6, and the BLOB field is
  // described with size 8 although its value is written with its own length.
  TStreamBuilder expected;
  expected.Header(db.Engine().SignatureDigest(), 42600, 3)
      .Field(dtString, 6, "Name")
      .Field(dtInteger, 4, "N")
      .Field(dtBlob, 8, "M");
  expected.String("ab", 6).Present(seven).Blob("xyz");
  expected.Null().Null().Null();
  EXPECT_EQ(plain, expected.Get());

  // Mode 1 puts number, RecordID, RecordHash and status before each record.
  const std::vector<TIdentity> ids = Identities(*cursor);
  // Both identities are indexed below, so a wrong count has to end the test first.
  ASSERT_EQ(ids.size(), 2u);
  TStreamBuilder identity;
  identity.Header(db.Engine().SignatureDigest(), 42600, 3)
      .Field(dtString, 6, "Name")
      .Field(dtInteger, 4, "N")
      .Field(dtBlob, 8, "M");
  // IDs and hashes are read back from the table because the engine assigns them; only the record
  // numbers 1 and 2 and the status 0 are fixed here.
  identity.Identity(1, ids[0].ID, ids[0].Hash.data(), 0).String("ab", 6).Present(seven).Blob("xyz");
  identity.Identity(2, ids[1].ID, ids[1].Hash.data(), 0).Null().Null().Null();
  // Identities has left the cursor at the end of the table, yet both records are expected: saving
  // does not start from the cursor's position.
  EXPECT_EQ(Save(*cursor, kStreamIdentity), identity.Get());
}

TEST_F(TableStreamsTest, ModesZeroAndOneRoundTripEveryType) {
  // Three tables of the same layout, so the rows of the source can be compared directly with those
  // of a mode 0 load and a mode 1 load.
  db.CreateTable("Kinds", KindsFields(), KindsIndexes());
  db.CreateTable("Plain", KindsFields(), KindsIndexes());
  db.CreateTable("Copy", KindsFields(), KindsIndexes());
  auto source = OpenTable("Kinds");
  std::vector<std::uint8_t> r = source->NewRecordBuffer();
  for (int i = 0; i < 30; ++i) {
    source->InitRecord(r.data());
    // Gives K100 to K129, all of the same length, so that the order of the codes as text is the
    // order of i.
    const std::string code = std::to_string(100 + i).insert(0, 1, 'K');
    const std::int32_t n = i * 1000;
    // Quarters have an exact binary form, so no rounding can make the rows differ.
    const double real = i / 4.0;
    source->SetFieldData(kKCode, r.data(), code.c_str());
    source->SetFieldData(kKInt, r.data(), &n);
    source->SetFieldData(kKFloat, r.data(), &real);
    if (i % 3 == 0) {
      // Only each third record gets a memo, of 0, 15,000, 30,000 and so on up to 135,000 bytes.
      // This covers an opened BLOB without data, values far longer than one small read, and NULL
      // in the remaining records.
      const std::string memo(static_cast<std::size_t>(i) * 5000, static_cast<char>('a' + i % 26));
      source->OpenBlob(kKMemo, r.data(), bmReadWrite);
      source->PutBlob(kKMemo, r.data(), 0, memo.data(), static_cast<std::uint32_t>(memo.size()), false);
    }
    source->AppendRecord(r.data());
  }
  // Gaps in the RecordIDs, so that kept ones show.
  source->SetToRecNo(4);
  // Removes K103, the fourth record. The records behind it keep their IDs in the source, while a
  // mode 0 load numbers the rows afresh, which is what tells the two modes apart below.
  source->DeleteRecord(Current(*source).data());

  auto plain = OpenTable("Plain");
  Load(*plain, Save(*source, kStreamPlain), kStreamPlain);
  EXPECT_EQ(Rows(*plain), Rows(*source));
  EXPECT_NE(Identities(*plain), Identities(*source)) << "mode 0 gives new RecordIDs";

  auto copy = OpenTable("Copy");
  Load(*copy, Save(*source, kStreamIdentity), kStreamIdentity);
  copy->ResyncToTable();
  EXPECT_EQ(Rows(*copy), Rows(*source));
  EXPECT_EQ(Identities(*copy), Identities(*source)) << "mode 1 keeps RecordIDs and RecordHashes";
  // The load must not leave the cursor in the state of keeping IDs, or it would also govern the
  // records appended afterwards.
  EXPECT_FALSE(copy->KeepRecordIDs);
}

TEST_F(TableStreamsTest, ACopyCursorsChangesComeBackUnderTheHashCheck) {
  auto server = db.Open();
  AppendItem(*server, {"A", "apple", 1});
  AppendItem(*server, {"B", "berry", 2});
  AppendItem(*server, {"C", "cherry", 3});

  // The copy: loaded in mode 1, changed, its changes saved in mode 2.
  db.CreateTable("Copy", ItemsFields(), ItemsIndexes());
  auto copy = db.NewCursor("Copy");
  // Set before the cursor is opened. It makes the cursor's later edits count as changes that mode
  // 2 can save.
  copy->CopyCursor = true;
  copy->OpenCursor();
  // Mode 1 gives the copy the RecordIDs and RecordHashes of the server. The changes saved later
  // find their server records by them, so a mode 0 load would not do here.
  Load(*copy, Save(*server, kStreamIdentity), kStreamIdentity);
  copy->ResyncToTable();
  ASSERT_TRUE(copy->SetToRecNo(1));
  std::vector<std::uint8_t> edit = BeginEdit(*copy);
  // BeginEdit gives an empty buffer when the edit cannot start, and the next line would write into
  // it.
  ASSERT_FALSE(edit.empty());
  copy->SetFieldData(kItemName, edit.data(), "apricot");
  copy->ModifyRecord(edit.data());
  ASSERT_TRUE(copy->SetToRecNo(2));
  copy->DeleteRecord(Current(*copy).data());
  AppendItem(*copy, {"D", "date", 4});
  // Holds three changes: A renamed, B deleted and D added. C was not touched and is not needed in
  // the stream.
  const std::vector<std::uint8_t> changes = Save(*copy, kStreamChanges);

  Load(*server, changes, kStreamChanges);
  EXPECT_EQ(Walk(*server), (std::vector<std::string>{"A", "C", "D"}));
  EXPECT_EQ(Walk(*server, kItemName), (std::vector<std::string>{"apricot", "cherry", "date"}));
  // Walks the table through each index, because the changed, deleted and added records must be
  // reflected in all of them and not just in the one active during the load.
  for (std::uint8_t index : {kPrimary, kByID, kByName, kByQty}) {
    server->SetIndexNumber(index);
    EXPECT_EQ(Walk(*server).size(), 3u) << int(index);
  }
  server->SetIndexNumber(kPrimary);

  // The same changes again: record 1 has moved on, record 2 is gone.
  EXPECT_EQ(CodeOf([&] { Load(*server, changes, kStreamChanges); }), KESTRO_KEYORRECDELETED);
}

// Sets up one conflict for all its tests: the stream's change to A still matches the server, while
// its change to B carries a hash from before another cursor edited B. The tests differ only in the
// answer their callback gives.
class StaleRecordTest : public TableStreamsTest {
protected:
  StaleRecordTest() {
    server = db.Open();
    AppendItem(*server, {"A", "apple", 1});
    AppendItem(*server, {"B", "berry", 2});
    // Reads the identities in physical order, so ids[0] and hashes[0] belong to A and index 1 to
    // B. They must be taken before the edit below, which changes B's hash.
    for (std::int32_t n : {1, 2}) {
      server->SetIndexNumber(kPhysicalOrderIndex);
      server->SetToRecNo(n);
      const std::vector<std::uint8_t> record = Current(*server);
      ids.push_back(TDataCursor::GetRecordID(record.data()));
      hashes.emplace_back(record.begin() + kRecordHashOffset, record.begin() + kRecordHashOffset + kRecordHashSize);
    }
    // The tests walk this cursor in the order of the codes, so the primary index has to be active
    // again.
    server->SetIndexNumber(kPrimary);
    // B changes on the server after the copy was taken.
    auto other = db.Open();
    other->SetToRecNo(2);
    std::vector<std::uint8_t> edit = BeginEdit(*other);
    const std::int32_t nine = 9;
    other->SetFieldData(kItemQty, edit.data(), &nine);
    other->ModifyRecord(edit.data());
    // The copy's changes: a new record E, then A and B renamed.
    ItemsHeader(stream, db.Engine().SignatureDigest());
    // All three records have status 3. E is added as a new record because it brings number 0,
    // RecordID 0 and no hash, while A and B are modified through the identity they carry.
    ItemValues(stream.Identity(0, 0, nullptr, 3), "E", 5, "elder", 5);
    ItemValues(stream.Identity(1, ids[0], hashes[0].data(), 3), "A", 1, "avocado", 1);
    ItemValues(stream.Identity(2, ids[1], hashes[1].data(), 3), "B", 2, "banana", 2);
  }

  std::unique_ptr<TDataCursor> server;
  // Index 0 is A and index 1 is B, as in hashes.
  std::vector<std::int32_t> ids;
  std::vector<std::vector<std::uint8_t>> hashes;
  TStreamBuilder stream;
  std::vector<TStreamRecordError> asked;  // the error itself only lives during the call
  // Filled inside the callback, since the error object that the copied entry in asked points to is
  // gone afterwards.
  std::vector<std::uint16_t> codes;
};

TEST_F(StaleRecordTest, WithoutAnAnswerTheStaleRecordFailsTheLoad) {
  // The callback records what it sees and leaves the action alone, so the default answer applies
  // and the error goes on to the caller.
  server->SetStreamRecordErrorCallback(nullptr, [&](void*, const TStreamRecordError& e, std::uint8_t&) {
    asked.push_back(e);
    codes.push_back(TDataEngine::GetErrorCode(*e.Error));
  });
  EXPECT_EQ(CodeOf([&] { Load(*server, stream.Get(), kStreamChanges); }), KESTRO_KEYORRECDELETED);
  ASSERT_EQ(asked.size(), 1u);
  // This is the number given in the stream's identity of B, not its place in the stream, where B
  // comes third.
  EXPECT_EQ(asked[0].RecordNumber, 2);
  EXPECT_EQ(asked[0].Kind, 1) << "changed";
  EXPECT_FALSE(asked[0].Retrying);
  EXPECT_EQ(codes, std::vector<std::uint16_t>{KESTRO_KEYORRECDELETED});
  // Applied before the failure: E and A; B as the other cursor left it.
  EXPECT_EQ(Walk(*server, kItemName), (std::vector<std::string>{"avocado", "berry", "elder"}));
  EXPECT_EQ(Walk(*server, kItemQty), (std::vector<std::string>{"1", "9", "5"}));
}

TEST_F(StaleRecordTest, TheHookMayRetryWithTheCurrentHash) {
  server->SetStreamRecordErrorCallback(nullptr, [&](void*, const TStreamRecordError& e, std::uint8_t& action) {
    asked.push_back(e);
    // Take the record as it is now as the one the change was made to.
    std::memcpy(e.Record + kRecordHashOffset, e.CurrentRecord + kRecordHashOffset, kRecordHashSize);
    // A retry runs the same check on the same record buffer again. It passes only because the
    // current hash was copied into that buffer first, so the hook is asked once.
    action = kEditActionRetry;
  });
  Load(*server, stream.Get(), kStreamChanges);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(Walk(*server, kItemName), (std::vector<std::string>{"avocado", "banana", "elder"}));
  // B's quantity goes from 9 back to 2: the whole record of the stream is written, not only the
  // name the copy changed.
  EXPECT_EQ(Walk(*server, kItemQty), (std::vector<std::string>{"1", "2", "5"})) << "the copy's values win";
}

TEST_F(StaleRecordTest, TheHookMayAbortSilently) {
  server->SetStreamRecordErrorCallback(nullptr, [&](void*, const TStreamRecordError& e, std::uint8_t& action) {
    asked.push_back(e);
    // The entry is already counted here, so the first two calls answer retry and the third aborts.
    // The hash stays stale, so each retry fails again and returns to the hook.
    action = asked.size() < 3 ? kEditActionRetry : kEditActionAbort;
  });
  // An abort arrives as EAbort and not as an engine error, so a caller can tell it from a failed
  // load.
  EXPECT_THROW(Load(*server, stream.Get(), kStreamChanges), plat::EAbort);
  ASSERT_EQ(asked.size(), 3u);
  // Only the first call for a record reports Retrying as false; the calls caused by a retry report
  // true.
  EXPECT_FALSE(asked[0].Retrying);
  EXPECT_TRUE(asked[1].Retrying);
  EXPECT_TRUE(asked[2].Retrying);
  EXPECT_EQ(Walk(*server, kItemName), (std::vector<std::string>{"avocado", "berry", "elder"}));
}

TEST_F(TableStreamsTest, OldVersionsAndChangedTypesLoadAsDescribed) {
  auto cursor = db.Open();
  const TMD5Digest digest = db.Engine().SignatureDigest();
  // Below 4.02 sizes take one byte; below 4.18 no hash: it is computed.
  for (std::int64_t version : {40100, 41700}) {
    SCOPED_TRACE(version);
    TDataCursor& c = *cursor;
    // Each version needs an empty table, and the cursor has to let go of the files before the
    // table is deleted and created again.
    c.CloseCursor(false);
    db.Directory().DeleteTable("Items");
    db.CreateTable("Items", ItemsFields(), ItemsIndexes());
    c.OpenCursor();
    TStreamBuilder b;
    ItemsHeader(b, digest, version);
    // Numbers 7 and 9 and IDs 40 and 41 have nothing to do with the positions 1 and 2 the records
    // get in the table, so only IDs really taken from the stream can pass the check below. The
    // hash is left out, as these versions have none.
    ItemValues(b.Identity(7, 40, nullptr, 0), "A", 1, "apple", 1);
    ItemValues(b.Identity(9, 41, nullptr, 0), "B", 2, "berry", 2);
    Load(c, b.Get(), kStreamIdentity);
    c.ResyncToTable();
    EXPECT_EQ(Walk(c, kItemName), (std::vector<std::string>{"apple", "berry"}));
    std::vector<std::uint8_t> record = c.NewRecordBuffer();
    std::vector<std::int32_t> loadedIds;
    c.SetToBegin();
    while (c.GetNextRecord(record.data()) == 0) {
      loadedIds.push_back(TDataCursor::GetRecordID(record.data()));
      // Compares the hash stored in the record with one computed anew from its values, which
      // proves that the load filled the gap and did not leave the bytes empty.
      std::uint8_t stored[kRecordHashSize];
      std::uint8_t computed[kRecordHashSize];
      TDataCursor::GetRecordHash(record.data(), stored);
      c.ComputeRecordHash(record.data(), computed);
      EXPECT_EQ(0, std::memcmp(stored, computed, kRecordHashSize));
    }
    EXPECT_EQ(loadedIds, (std::vector<std::int32_t>{40, 41}));
  }

  // Code described wider, Name as an Integer, Qty as a String, Note missing.
  TStreamBuilder changed;
  changed.Header(digest, 42600, 3).Field(dtString, 41, "Code").Field(dtInteger, 4, "Name").Field(dtString, 9, "Qty");
  // The text has 23 characters and Code takes ten, so it is cut to LONGERTHAN. The integer 42 must
  // become text and the text 77 an integer.
  changed.String("LONGERTHANTENCHARACTERS", 41).Present<std::int32_t>(42).String("77", 9);
  Load(*cursor, changed.Get(), kStreamPlain);
  cursor->SetToEnd();
  // Finds the record by its cut key, so the primary index must hold the shortened code too. Note
  // and the values of the key record beyond Code play no part in the search.
  const std::vector<std::uint8_t> last = [&] {
    std::vector<std::uint8_t> r = cursor->NewRecordBuffer();
    cursor->FindExactKey(ItemRecord(*cursor, {"LONGERTHAN", "", 0}).data(), r.data());
    return r;
  }();
  EXPECT_EQ(StringOf(*cursor, last, kItemCode), "LONGERTHAN") << "cut to the field";
  EXPECT_EQ(StringOf(*cursor, last, kItemName), "42") << "the decimal text";
  EXPECT_EQ(IntegerOf(*cursor, last, kItemQty), 77);

  TStreamBuilder stranger;
  stranger.Header(digest, 42600, 1).Field(dtInteger, 4, "Price");
  // A described field that the table does not have gives its own error code and not the general
  // load error; the stream holds no record, so the description alone is refused.
  EXPECT_EQ(CodeOf([&] { Load(*cursor, stranger.Get(), kStreamPlain); }), KESTRO_OUTOFRANGE);
}

TEST_F(TableStreamsTest, AStreamOfTheDefaultSignatureLoadsUnderAnother) {
  auto cursor = db.Open();
  AppendItem(*cursor, {"A", "apple", 1});
  db.Engine().SetSignature("OLD-ENGINE");
  // Saved while the old signature is set, so these bytes carry its digest. After the next line
  // neither the current signature nor the default one matches them.
  const std::vector<std::uint8_t> saved = Save(*cursor, kStreamPlain);
  db.Engine().SetSignature("ANOTHER-ENGINE");
  TStreamBuilder b;
  ItemValues(ItemsHeader(b, DigestOf(KESTRO_DEFAULT_SIGNATURE)), "B", 2, "berry", 2);
  Load(*cursor, b.Get(), kStreamPlain);
  TStreamBuilder own;
  ItemValues(ItemsHeader(own, db.Engine().SignatureDigest()), "C", 3, "cherry", 3);
  Load(*cursor, own.Get(), kStreamPlain);
  EXPECT_EQ(EngineMessageOf([&] { Load(*cursor, saved, kStreamPlain); }),
            "KESTRO Engine Error # 11312 An error occurred during the loading of a stream into the table 'Items' - "
            "Invalid signature in stream data")
      << "the old engine's own digest is foreign now";
  db.Engine().SetSignature(KESTRO_DEFAULT_SIGNATURE);
  EXPECT_EQ(Walk(*cursor), (std::vector<std::string>{"A", "B", "C"}));
}

const std::string kLoadError =
    "KESTRO Engine Error # 11312 An error occurred during the loading of a stream into the table 'Items' - ";

// One damaged stream, the mode to load it in and the tail of the message expected after
// kLoadError.
struct TStreamDamage {
  const char* Label;
  std::vector<std::uint8_t> Bytes;
  std::uint8_t Mode;
  std::string Message;
  std::int32_t Loaded;  // records that stay
};

TEST_F(TableStreamsTest, DamagedStreamsAreRefusedWithTheirText) {
  const TMD5Digest digest = DigestOf(KESTRO_DEFAULT_SIGNATURE);
  // Puts a correct description of Items before whatever records the case writes, so the damage
  // lies in the records alone.
  auto items = [&](auto&& records) {
    TStreamBuilder b;
    ItemsHeader(b, digest);
    records(b);
    return b.Get();
  };
  // Count and descriptions are given apart, so they can contradict each other. A good record
  // follows, so the refusal cannot come from the stream ending too early.
  auto header = [&](std::uint16_t count, auto&& fields) {
    TStreamBuilder b;
    b.Header(digest, 42600, count);
    fields(b);
    ItemValues(b, "A", 1, "apple", 1);
    return b.Get();
  };
  auto cut = [](std::vector<std::uint8_t> bytes, std::size_t drop) {
    bytes.erase(bytes.end() - static_cast<std::ptrdiff_t>(drop), bytes.end());
    return bytes;
  };
  const std::vector<std::uint8_t> one = items([](TStreamBuilder& b) { ItemValues(b, "A", 1, "apple", 1); });
  // One flipped bit in the 16-byte digest is enough to make the signature foreign.
  const std::vector<std::uint8_t> foreign = [&] {
    std::vector<std::uint8_t> bytes = one;
    bytes[3] ^= 1;
    return bytes;
  }();
  // The cut lengths follow the layout: 10 ends inside the digest, 20 inside the version at 16 to
  // 23, 25 inside the field count, 28 and 33 inside the first description. In "no NULL byte" the
  // extra 0 reads as a NULL Code of a second record, and the byte for its ID is missing. Dropping
  // 3 bytes in "cut value" takes the NULL byte of Note and half of Qty. In both cases the first
  // record is already in the table and stays.
  const TStreamDamage cases[] = {
      {"short signature", std::vector<std::uint8_t>(one.begin(), one.begin() + 10), 0,
       "Invalid signature in stream data", 0},
      {"foreign signature", foreign, 0, "Invalid signature in stream data", 0},
      {"no version", std::vector<std::uint8_t>(one.begin(), one.begin() + 20), 0,
       "Invalid engine version number in stream data", 0},
      {"no field count", std::vector<std::uint8_t>(one.begin(), one.begin() + 25), 0,
       "Invalid field count in stream data", 0},
      {"too many fields", header(1025, [](TStreamBuilder&) {}), 0, "Invalid field count in stream data", 0},
      {"cut description", std::vector<std::uint8_t>(one.begin(), one.begin() + 33), 0,
       "Invalid field definitions in stream data", 0},
      {"cut sizes", std::vector<std::uint8_t>(one.begin(), one.begin() + 28), 0,
       "Invalid field definitions in stream data", 0},
      {"no engine type", header(1, [](TStreamBuilder& b) { b.Field(99, 4, "Qty"); }), 0,
       "Invalid field definitions in stream data", 0},
      {"integer of three bytes", header(1, [](TStreamBuilder& b) { b.Field(dtInteger, 3, "Qty"); }), 0,
       "Invalid field definitions in stream data", 0},
      {"string of one byte", header(1, [](TStreamBuilder& b) { b.Field(dtString, 1, "Code"); }), 0,
       "Invalid field definitions in stream data", 0},
      {"no NULL byte", items([](TStreamBuilder& b) { ItemValues(b, "A", 1, "apple", 1).Value<std::uint8_t>(0); }), 0,
       "Invalid NULL byte in stream data", 1},
      {"cut value", cut(items([](TStreamBuilder& b) { ItemValues(ItemValues(b, "A", 1, "a", 1), "B", 2, "b", 2); }), 3),
       0, "Invalid data value in stream data", 1},
      {"cut identity",
       cut(items([](TStreamBuilder& b) { ItemValues(b.Identity(1, 1, nullptr, 0), "A", 1, "a", 1); }), 60), 1,
       "Invalid record identity in stream data", 0},
  };
  auto cursor = db.Open();
  // The bytes are a good stream, so the refusal rests on the mode alone.
  EXPECT_EQ(EngineMessageOf([&] { Load(*cursor, one, 3); }), kLoadError + "Invalid stream mode");
  TMemoryByteStream out;
  EXPECT_EQ(CodeOf([&] { cursor->SaveToStream(out, 3, false); }), KESTRO_SAVESTREAMERROR);
  for (const TStreamDamage& c : cases) {
    SCOPED_TRACE(c.Label);
    // A new database for each case, because Loaded counts from an empty table.
    TItemsDatabase fresh;
    auto cursor = fresh.Open();
    TStreamLoadOptions options;
    options.Mode = c.Mode;
    EXPECT_EQ(EngineMessageOf(
                  [&] { cursor->LoadFromStream(c.Bytes.data(), static_cast<std::int64_t>(c.Bytes.size()), options); }),
              kLoadError + c.Message);
    cursor->ResyncToTable();
    EXPECT_EQ(cursor->GetRecordCount(), c.Loaded);
  }
}

TEST_F(TableStreamsTest, BlobValuesAreCheckedBeforeUse) {
  db.CreateTable("Memo", MakeFields({{"N", dtInteger}, {"M", dtBlob}}));
  auto cursor = OpenTable("Memo");
  const TMD5Digest digest = db.Engine().SignatureDigest();
  // Writes a good value for N and leaves type, size and value of M to the case, so the load gets
  // as far as the second field before it fails.
  auto stream = [&](std::uint8_t type, std::uint16_t size, auto&& value) {
    TStreamBuilder b;
    b.Header(digest, 42600, 2).Field(dtInteger, 4, "N").Field(type, size, "M");
    value(b.Present<std::int32_t>(1));
    return b.Get();
  };
  struct TCase {
    const char* Label;
    std::vector<std::uint8_t> Bytes;
    const char* Message;
  } cases[] = {
      {"no length", stream(dtBlob, 8, [](TStreamBuilder& b) { b.Value<std::uint8_t>(1).Value<std::uint16_t>(3); }),
       "Invalid BLOB field size in stream data"},
      {"short data",
       stream(dtBlob, 8, [](TStreamBuilder& b) { b.Value<std::uint8_t>(1).Value<std::uint32_t>(9).Value('x'); }),
       "Invalid BLOB data value in stream data"},
      {"not a BLOB in the stream", stream(dtInteger, 4, [](TStreamBuilder& b) { b.Present<std::int32_t>(5); }),
       "Invalid data value in stream data"},
  };
  // One cursor takes all the streams in turn, so each load also shows that the failed one before
  // it left the cursor usable.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    EXPECT_EQ(EngineMessageOf([&] { Load(*cursor, c.Bytes, kStreamPlain); }),
              std::string("KESTRO Engine Error # 11312 An error occurred during the loading of a stream into the "
                          "table 'Memo' - ") +
                  c.Message);
  }
  // A BLOB of the stream aimed at a field that is none.
  TStreamBuilder b;
  // Eight bytes of data for an Integer field: the type in the description is accepted as such, but
  // it cannot be stored in N.
  b.Header(digest, 42600, 1).Field(dtBlob, 8, "N").Blob("abcdefgh");
  EXPECT_EQ(CodeOf([&] { Load(*cursor, b.Get(), kStreamPlain); }), KESTRO_LOADSTREAMERROR);
  // Counts over all the failed loads of this test; none of them may leave a half-filled record.
  EXPECT_EQ(cursor->GetRecordCount(), 0);
  EXPECT_EQ(cursor->OpenBlobCount(), 0u) << "no BLOB left open";

  // Progress of an empty stream is 100 alone.
  std::vector<std::int32_t> reports;
  cursor->SetProgressCallback(nullptr, [&](void*, std::int32_t p) {
    reports.push_back(p);
    // Returning true lets the load go on.
    return true;
  });
  TStreamLoadOptions options;
  options.ProgressWanted = true;
  // With a size of 0 nothing is read, so the missing signature is no error and the load ends
  // normally.
  cursor->LoadFromStream(b.Get().data(), 0, options);
  EXPECT_EQ(reports, std::vector<std::int32_t>{100});
}

}  // namespace
}  // namespace kestro

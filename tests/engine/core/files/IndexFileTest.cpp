// The index file: the bytes of a new file at every documented offset, pages
// at their offsets through the cache (also enciphered), the open checks, the
// rules of the definition slots, CheckHeader's faults, VerifyHeader's exact
// messages and mends, and a bounded fuzz over header and definition bytes.
#include "engine/core/files/IndexFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/core/engine/DataEngine.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/library/crypto/MD5.h"
#include "engine/library/text/DataTypes.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/TableFileFixture.h"
#include "tests/support/TempDir.h"

namespace kestro {
namespace {

using TBytes = std::vector<std::uint8_t>;

// Copies four bytes in the host's byte order, so the result is little-endian only on a
// little-endian machine. memcpy allows offsets that are not aligned, such as 25 or 29 in the
// header. There is no bounds check: four bytes must exist from at on.
std::int32_t IndexFileLE32(const TBytes& b, std::size_t at) {
  std::int32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

// Changes the copy in memory; the file sees it when the bytes are written back. The offset is not
// checked.
void IndexPutLE32(TBytes& b, std::size_t at, std::int32_t v) { std::memcpy(b.data() + at, &v, 4); }
void PutLE16(TBytes& b, std::size_t at, std::uint16_t v) { std::memcpy(b.data() + at, &v, 2); }

TFieldDefinition IndexFileField(std::int16_t no, const char* name, std::uint8_t type, std::uint16_t size = 0,
                       std::uint8_t subType = 0) {
  TFieldDefinition f{};
  f.FieldNo = no;
  f.Name.Assign(name);
  f.DataType = type;
  f.SubType = subType;
  f.Size = size;
  // The value size is derived from the type and size, so this call must follow the assignments
  // above.
  SetFieldValueSize(f);
  return f;
}

// Field numbers fill the array from the front, and the rest stay zero from the initialisation. The
// key length is taken as given: Name (String 20) needs 22 bytes, Number 5, and an index that is
// not unique 4 more. So ByName has 22 + 4 = 26 and the unique index on Number and Name 5 + 22 =
// 27.
TIndexDefinition Index(const char* name, std::initializer_list<std::int16_t> fields, std::uint16_t keyLength,
                       bool unique, std::uint8_t compression = icNone) {
  TIndexDefinition d{};
  d.Name.Assign(name);
  int i = 0;
  for (std::int16_t f : fields)
    d.FieldNumbers[i++] = f;
  d.FieldCount = static_cast<std::uint8_t>(fields.size());
  d.KeyLength = keyLength;
  d.Unique = unique ? 1 : 0;
  d.Compression = compression;
  return d;
}

TIndexDefinition TextIndex(std::initializer_list<std::int16_t> fields) {
  // The text index has a fixed name, key length and compression; CheckHeader refuses a text slot
  // that departs from its name or key length.
  TIndexDefinition d = Index("Sys Text", fields, kTextIndexKeyLength, false, icFull);
  d.TextIndex = 1;
  return d;
}

// Offsets of a definition slot's fields in the file.
constexpr std::size_t Slot(int i) { return 512 + 768 * std::size_t(i); }

// Most tests follow one path: CreateTable writes a file and lets its object go, the bytes on disk
// are inspected or damaged, and a new TIndexFile opens the same path. The new object starts with
// an empty cache, so what it reports comes from the file. Nothing in a new object records that a
// table is enciphered, so a test must set Encrypted itself before Open.
class IndexFileTest : public ::testing::Test {
protected:
  IndexFileTest() {
    // A field's number must equal its position plus one, because the lookup in NewFile indexes the
    // vector that way. Fields 3 and 4 are BLOBs that an ordinary index may not use, and field 5
    // makes a key too long for a page.
    fields = {IndexFileField(1, "Name", dtString, 20), IndexFileField(2, "Number", dtInteger), IndexFileField(3, "Notes", dtBlob, 0, stMemo),
              IndexFileField(4, "Picture", dtBlob, 0, stGraphic), IndexFileField(5, "Code", dtString, 2000)};
    path = dir.File("customer.idx");
  }

  // Returns a file object that is set up but not open.
  std::unique_ptr<TIndexFile> NewFile() {
    auto file = std::make_unique<TIndexFile>(scope.Engine(), &table);
    file->FileName = path;
    // Gives pointers into the fixture's vector, so the fixture must outlive the file and the
    // vector must not grow. Numbers outside 1 to 5, such as 0 or 99, give null, which stands for a
    // field the table lacks.
    file->TableFields = [this](std::int32_t n) -> const TFieldDefinition* {
      return n >= 1 && n <= std::int32_t(fields.size()) ? &fields[n - 1] : nullptr;
    };
    return file;
  }

  // A table with a primary index on Number, secondary indexes ByName (not
  // unique, 22 + 4 key bytes) and ByNumber, and a text index over Name and
  // Notes, written as a new table writes it.
  void CreateTable(bool encrypted = false) {
    std::unique_ptr<TIndexFile> file = NewFile();
    // Set before the first write, so that header, slots and pages are written the same way.
    file->Encrypted = encrypted;
    file->MakeFile();
    file->SetPrimaryIndex(Index("", {2}, 5, true));
    file->AddSecondaryIndex(Index("ByName", {1}, 26, false, icFull));
    file->AddSecondaryIndex(Index("ByNumber", {2, 1}, 27, true));
    file->SetIndexDefinition(kTextIndexSlot, TextIndex({1, 3}));
    // Up to here the definitions exist in memory; these two calls put the header and the slots on
    // disk. The object then goes out of scope, and the tests reopen the path.
    file->WriteHeader(true);
    file->WriteIndexDefinitions(true);
  }

  // Opens the table's file after Patch changed its bytes; the code raised by
  // Open then CheckHeader (0 for none).
  std::uint16_t OpenPatched(const std::function<void(TBytes&)>& patch, std::unique_ptr<TIndexFile>* kept = nullptr) {
    TBytes bytes = qv7test::ReadFileBytes(path);
    patch(bytes);
    // The damage stays on disk after the return, so a test with several cases writes the good
    // bytes back before each one.
    qv7test::WriteFileBytes(path, bytes);
    std::unique_ptr<TIndexFile> file = NewFile();
    // If Open raises, CheckHeader is skipped, so the code is that of the first failure.
    const std::uint16_t code = qv7test::EngineErrorOf([&] {
      file->Open();
      file->CheckHeader();
    });
    // Handed over even when Open failed, so that the caller can ask whether the file was left
    // open.
    if (kept)
      *kept = std::move(file);
    return code;
  }

  // Pages 1 to 3 of index 1, each of 50 entries of its own, chained
  // 1 -> 2 -> 3 -> 4, written through the cache; page 1 is the root.
  void WriteThreePages(bool encrypted) {
    // As long as ByName's key, 26 bytes, because the pages belong to slot 1.
    TBytes key(26, 0);
    std::unique_ptr<TIndexFile> file = NewFile();
    file->Encrypted = encrypted;
    file->Open();
    for (std::int32_t p = 1; p <= 3; ++p) {
      TPage* page = nullptr;
      // No page is free, so the number offered is the one past the last page: 1, 2, then 3. Asking
      // GetPage for that number adds the page.
      ASSERT_EQ(file->GetFirstFreeOrNext(), p);
      ASSERT_TRUE(file->GetPage(nullptr, 1, file->GetFirstFreeOrNext(), page));
      page->SetKind(p == 1 ? pkRootLeaf : pkLeaf);
      for (int i = 0; i < 50; ++i) {
        key[0] = 1;
        // Marks the page in its keys: B on page 1, C on page 2 and D on page 3.
        key[1] = static_cast<std::uint8_t>('A' + p);
        key[2] = static_cast<std::uint8_t>(i);
        key[25] = static_cast<std::uint8_t>(i);
        // The current entry count as position appends, and key[2] grows with i, so the keys stay
        // in order. The returned entry number is what the next two calls need.
        const std::int32_t a = page->InsertEntry(key.data(), page->GetEntries());
        page->SetEntryNumber(a, p * 1000 + i);
        page->UpdateCompression(a, true);
      }
      // Page 3 names page 4, which is never made; the tests compare the stored link and don't
      // follow it.
      page->SetNextPage(p + 1);
      file->ReleaseBuffer(page);
    }
    file->SetRootPage(1, 1);
    // The pages go to disk before the header that names page 1 as a root.
    file->WriteDirtyBuffers(false);
    file->WriteHeader(false);
  }

  // Page P as WriteThreePages wrote it.
  static void ExpectWrittenPage(const TPage& page, std::int32_t p) {
    ASSERT_EQ(page.GetEntries(), 50);
    EXPECT_EQ(page.GetKind(), p == 1 ? pkRootLeaf : pkLeaf);
    EXPECT_EQ(page.GetNextPage(), p + 1);
    // Entries count from 1 while the writing loop counted from 0. On page 2, entry 1 carries 2000,
    // entry 50 carries 2049, and entry 7 was written with i = 6.
    EXPECT_EQ(page.GetEntryNumber(1), p * 1000);
    EXPECT_EQ(page.GetEntryNumber(50), p * 1000 + 49);
    EXPECT_EQ(page.GetEntry(7)[1], 'A' + p);
    EXPECT_EQ(page.GetEntry(7)[2], 6);
  }

  // Declared first and so destroyed last, after the table context and the directory.
  qv7test::TEngineScope scope;
  qv7test::TTempDir dir;
  qv7test::TFakeTableContext table;
  std::vector<TFieldDefinition> fields;
  std::string path;
};

// --- Layout ----------------------------------------------------------------

TEST_F(IndexFileTest, ANewFileHasTheDocumentedBytes) {
  CreateTable();
  const TBytes b = qv7test::ReadFileBytes(path);
  // 512 bytes of header plus 32 slots of 768 bytes make 25,088.
  ASSERT_EQ(b.size(), 25088u);  // header and the 32 slots, no page yet

  EXPECT_EQ(IndexFileLE32(b, 0), 1);  // one header write
  EXPECT_EQ(IndexFileLE32(b, 4), 0);
  EXPECT_EQ(b[8], 6);
  const TMD5Digest& signature = scope->SignatureDigest();
  // The signature digest takes 16 bytes, from 9 to 24.
  EXPECT_EQ(TBytes(b.begin() + 9, b.begin() + 25), TBytes(signature.begin(), signature.end()));
  EXPECT_EQ(IndexFileLE32(b, 25), 0);  // no free page
  EXPECT_EQ(IndexFileLE32(b, 29), 1);  // next page
  // The text index in slot 31 is not counted here, nor is the primary index in slot 0.
  EXPECT_EQ(b[33], 2);        // secondary indexes
  // Two arrays of 32 four-byte page numbers fill this range: root pages from 34 and data root
  // pages from 162, ending at 162 + 128 = 290.
  for (std::size_t at = 34; at < 290; ++at)
    ASSERT_EQ(b[at], 0) << "root pages at " << at;
  EXPECT_EQ(b[290], 1);  // the changed mark, written as it stood
  for (std::size_t at = 291; at < 512; ++at)
    ASSERT_EQ(b[at], 0) << "reserved at " << at;

  // Slot 0: the primary index (no name, unique).
  EXPECT_EQ(b[Slot(0)], 0);
  // Within a slot, the key length is at 61, the unique mark at 128, the field count at 130 and the
  // field numbers from 259 on, two bytes each. The values are small, so testing the low byte is
  // enough.
  EXPECT_EQ(b[Slot(0) + 61], 5);
  EXPECT_EQ(b[Slot(0) + 128], 1);
  EXPECT_EQ(b[Slot(0) + 130], 1);
  EXPECT_EQ(b[Slot(0) + 259], 2);
  // Slot 1: ByName.
  EXPECT_EQ(b[Slot(1)], 6);
  EXPECT_EQ(std::string(b.begin() + Slot(1) + 1, b.begin() + Slot(1) + 7), "ByName");
  EXPECT_EQ(b[Slot(1) + 61], 26);
  EXPECT_EQ(b[Slot(1) + 128], 0);
  EXPECT_EQ(b[Slot(1) + 129], icFull);
  // Slot 2: ByNumber with two fields.
  EXPECT_EQ(b[Slot(2) + 130], 2);
  EXPECT_EQ(b[Slot(2) + 259], 2);
  EXPECT_EQ(b[Slot(2) + 261], 1);
  // Slots 3 to 30 are zero.
  for (std::size_t at = Slot(3); at < Slot(31); ++at)
    ASSERT_EQ(b[at], 0) << "unused slot byte " << at;
  // Slot 31 at 24,320: the text index.
  EXPECT_EQ(Slot(31), 24320u);
  // A name is stored as a length byte followed by its characters, hence the offset of 1.
  EXPECT_EQ(std::string(b.begin() + Slot(31) + 1, b.begin() + Slot(31) + 9), "Sys Text");
  EXPECT_EQ(b[Slot(31) + 61], 68);
  EXPECT_EQ(b[Slot(31) + 129], 3);
  EXPECT_EQ(b[Slot(31) + 515], 1);

  std::unique_ptr<TIndexFile> file = NewFile();
  file->Open();
  // The reopened file must agree with the bytes checked above, which ties the layout to the reader
  // as well as to the writer.
  EXPECT_EQ(file->GetSecondaryCount(), 2);
  EXPECT_EQ(file->GetIndexDefinition(1).Name.View(), "ByName");
  EXPECT_FALSE(file->IsHeaderMarkedChanged());  // cleared when read
  EXPECT_NO_THROW(file->CheckHeader());
}

TEST_F(IndexFileTest, PagesLieAfterTheSlotsAndSurviveTheCache) {
  // The second pass makes the file anew at the same path, so pages from the plain pass must not
  // survive into it.
  for (bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted);
    CreateTable(encrypted);
    WriteThreePages(encrypted);
    const TBytes b = qv7test::ReadFileBytes(path);
    // The size is the same in both passes: enciphering adds no bytes.
    ASSERT_EQ(b.size(), 25088u + 3 * 4096);
    if (!encrypted) {
      // The root page array starts at 34 with four bytes a slot, so slot 1 is at 38.
      EXPECT_EQ(IndexFileLE32(b, 34 + 4), 1);  // root page of slot 1
      // A page starts with its kind, has its entry count from byte 1 and its next page from byte
      // 7.
      EXPECT_EQ(b[25088], pkRootLeaf);
      EXPECT_EQ(b[25088 + 1], 50);
      EXPECT_EQ(IndexFileLE32(b, 25088 + 7), 2);
      EXPECT_EQ(b[25088 + 4096], pkLeaf);
      EXPECT_EQ(IndexFileLE32(b, 25088 + 2 * 4096 + 7), 4);
    } else {
      EXPECT_NE(b[8], 6) << "the header is enciphered";
      EXPECT_NE(std::string(b.begin() + Slot(31) + 1, b.begin() + Slot(31) + 9), "Sys Text");
    }
    std::unique_ptr<TIndexFile> file = NewFile();
    file->Encrypted = encrypted;
    file->Open();
    EXPECT_EQ(file->GetRootPage(1), 1);
    // Read in the reverse of the writing order, so a page has to be found by its number and not by
    // the file position left from the read before.
    for (std::int32_t p = 3; p >= 1; --p) {
      TPage* page = nullptr;
      ASSERT_TRUE(file->GetPage(nullptr, 1, p, page));
      ExpectWrittenPage(*page, p);
      file->ReleaseBuffer(page);
    }
    file->Close();
    if (encrypted) {
      // Read without the cipher the header is no header of this engine.
      std::unique_ptr<TIndexFile> plain = NewFile();
      // Any error will do. Which check fails first depends on what the enciphered bytes happen to
      // look like.
      EXPECT_NE(qv7test::EngineErrorOf([&] { plain->Open(); }), 0);
    }
  }
}

TEST_F(IndexFileTest, AMissTakesOnlyThePageItReadAndLeavesNoneCachedWhenTheReadFails) {
  // A budget of one page: every miss takes the buffer of the page before.
  scope.Engine().Settings.MaxTableIndexBufferSize = 1;
  for (bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted);
    CreateTable(encrypted);
    WriteThreePages(encrypted);
    std::unique_ptr<TIndexFile> file = NewFile();
    file->Encrypted = encrypted;
    file->Open();
    TPage* page = nullptr;
    // Page 3 comes twice, with the others between, so the last read must fetch it from disk again
    // after its buffer was reused.
    for (std::int32_t p : {3, 2, 1, 3}) {
      ASSERT_TRUE(file->GetPage(nullptr, 1, p, page));
      ExpectWrittenPage(*page, p);
      file->ReleaseBuffer(page);
      EXPECT_EQ(file->BufferCount(), 1u);
    }
    file->Close();

    // Page 2 claims more entries than its body holds; page 3 is cut short.
    TBytes bytes = qv7test::ReadFileBytes(path);
    // Writes the entry count of page 2, which starts at 25,088 + 4,096. In the enciphered pass the
    // patch lands on cipher bytes, and the page must be refused there too.
    PutLE16(bytes, 25088 + 4096 + 1, 2000);
    // Leaves 100 of page 3's 4,096 bytes, so reading it comes up short.
    bytes.resize(25088 + 2 * 4096 + 100);
    qv7test::WriteFileBytes(path, bytes);
    // Opening still succeeds, as it doesn't read the pages; the damage shows when a page is
    // fetched.
    file->Open();
    for (const auto& [p, code] : {std::pair{2, KESTRO_INDEXCORRUPT}, std::pair{3, KESTRO_READERR}}) {
      // Page 1 is loaded first so that the failing read has a cached page to take the buffer from.
      ASSERT_TRUE(file->GetPage(nullptr, 1, 1, page));
      file->ReleaseBuffer(page);
      page = nullptr;
      EXPECT_EQ(qv7test::EngineErrorOf([&] { file->GetPage(nullptr, 1, p, page); }), code) << p;
      EXPECT_EQ(page, nullptr);
      // The buffer may hold part of a bad page by now. Left in the cache under this number, it
      // would be handed out as sound by the next request.
      EXPECT_EQ(file->FindCached(p), nullptr) << p;
      ASSERT_TRUE(file->GetPage(nullptr, 1, 1, page));
      ExpectWrittenPage(*page, 1);
      file->ReleaseBuffer(page);
    }
    file->Close();
  }
}

TEST_F(IndexFileTest, FreedPagesAreTakenAgainHeadFirst) {
  CreateTable();
  std::unique_ptr<TIndexFile> file = NewFile();
  file->Open();
  TPage* page = nullptr;
  const TBytes key(26, 7);
  for (std::int32_t n = 1; n <= 3; ++n) {
    ASSERT_TRUE(file->AllocPage(nullptr, 1, pkLeaf, page));
    EXPECT_EQ(page->Number, n);
    // The entry is there so that the zero count after FreePage shows that freeing empties the
    // page.
    page->UpdateCompression(page->InsertEntry(key.data(), 0), true);
    file->ReleaseBuffer(page);
  }
  // Freeing 2 and then 1 puts 1 at the head with 2 behind it.
  for (std::int32_t n : {2, 1}) {
    ASSERT_TRUE(file->GetPage(nullptr, 1, n, page));
    file->FreePage(*page);
    EXPECT_EQ(page->GetEntries(), 0);
    file->ReleaseBuffer(page);
  }
  EXPECT_EQ(file->GetFirstFree(), 1);
  file->WriteDirtyBuffers(false);
  file->WriteHeader(false);
  file->FreeAllBuffers();  // the chain now comes from the file

  // 1 and 2 come off the free chain; with the chain used up and page 3 still in use, the next is
  // the new page 4.
  for (std::int32_t expected : {1, 2, 4}) {
    // The pages were made for index 1 with 26-byte keys and are now taken for index 0, so the key
    // length must become 5.
    ASSERT_TRUE(file->AllocPage(nullptr, 0, pkRootLeaf, page));
    EXPECT_EQ(page->Number, expected);
    EXPECT_EQ(page->GetEntries(), 0);
    EXPECT_EQ(page->GetKind(), pkRootLeaf);
    EXPECT_EQ(page->GetKeyLength(), 5);  // the primary index's settings
    EXPECT_TRUE(page->Dirty);
    file->ReleaseBuffer(page);
  }
  EXPECT_EQ(file->GetFirstFree(), 0);

  // A free page that names itself as the next one is damage.
  ASSERT_TRUE(file->GetPage(nullptr, 1, 3, page));
  file->FreePage(*page);
  // The link is changed after FreePage has set it and before the page is released.
  page->SetNextPage(3);
  file->ReleaseBuffer(page);
  // Taking the page would make it the head of the chain again, and the same page would be given to
  // one caller after another.
  EXPECT_EQ(qv7test::EngineErrorOf([&] { file->AllocPage(nullptr, 1, pkLeaf, page); }), KESTRO_INDEXCORRUPT);
  // The pointer still referred to page 3 before the call, so a null here shows that the failed
  // call cleared it.
  EXPECT_EQ(page, nullptr);
}

TEST_F(IndexFileTest, ResetHeaderEmptiesEveryIndex) {
  CreateTable();
  std::unique_ptr<TIndexFile> file = NewFile();
  file->Open();
  TPage* page = nullptr;
  // Asking for page 1 of a file without pages adds it, which gives the reset something to cut off.
  ASSERT_TRUE(file->GetPage(nullptr, 0, 1, page));
  page->SetKind(pkRootLeaf);
  file->ReleaseBuffer(page);
  file->SetRootPage(0, 1);
  file->SetDataRootPage(31, 1);
  file->WriteDirtyBuffers(false);
  file->WriteHeader(false);
  file->ResetHeader();
  EXPECT_EQ(file->BufferCount(), 0u);
  EXPECT_EQ(file->GetRootPage(0), 0);
  EXPECT_EQ(file->GetDataRootPage(31), 0);
  // Page numbers start again at 1, as the old page is gone from the file and the cache.
  EXPECT_EQ(file->GetFirstFreeOrNext(), 1);
  EXPECT_EQ(file->GetChangeCounter(), 0);
  // The mark shows that the header in memory is ahead of the one on disk and still has to be
  // written.
  EXPECT_TRUE(file->IsHeaderMarkedChanged());
  EXPECT_EQ(file->GetFileSize(), 25088);
  EXPECT_EQ(file->GetSecondaryCount(), 2);  // the definitions stay
}

// --- Open ------------------------------------------------------------------

TEST_F(IndexFileTest, OpenRefusesOtherVersionsSignaturesAndCounts) {
  CreateTable();
  // The sound bytes from which each case starts. Version 7 gives the signature error and not the
  // version error, so the version error is kept for older files. A count of 31 fails because slots
  // 1 to 30 hold the secondary indexes.
  const TBytes good = qv7test::ReadFileBytes(path);
  struct Case {
    const char* name;
    std::function<void(TBytes&)> patch;
    std::uint16_t code;
  } cases[] = {
      {"older version", [](TBytes& b) { b[8] = 5; }, KESTRO_OLDVERSION},
      {"newer version", [](TBytes& b) { b[8] = 7; }, KESTRO_BADSIGNATURE},
      {"foreign signature", [](TBytes& b) { b[12] ^= 1; }, KESTRO_BADSIGNATURE},
      {"31 secondary indexes", [](TBytes& b) { b[33] = 31; }, KESTRO_HEADERCORRUPT},
      {"cut inside the slots", [](TBytes& b) { b.resize(4000); }, KESTRO_READERR},
      {"cut inside the header", [](TBytes& b) { b.resize(100); }, KESTRO_READERR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qv7test::WriteFileBytes(path, good);
    // The case before left its damage on disk.
    std::unique_ptr<TIndexFile> file;
    EXPECT_EQ(OpenPatched(c.patch, &file), c.code);
    // A refused Open must not leave the file open.
    EXPECT_FALSE(file->IsOpen());
  }
  // A file marked with the default signature opens under another one.
  qv7test::WriteFileBytes(path, good);
  scope->SetSignature("Another Application");
  EXPECT_EQ(OpenPatched([](TBytes&) {}), 0);

  std::unique_ptr<TIndexFile> file = NewFile();
  // The files made here use pages of 4,096 bytes; a size of 1,000 is refused although the file's
  // bytes are sound.
  file->SetPageSize(1000);
  EXPECT_EQ(qv7test::EngineErrorOf([&] { file->Open(); }), KESTRO_HEADERCORRUPT);
}

// --- Definitions -------------------------------------------------------------

TEST_F(IndexFileTest, DefinitionRulesGiveTheirErrors) {
  std::unique_ptr<TIndexFile> file = NewFile();
  file->MakeFile();
  auto code = [&](auto action) { return qv7test::EngineErrorOf(action); };

  TIndexDefinition wide = Index("", {2}, 5, true);
  // A slot has room for 128 field numbers: bytes 259 to 514 at two bytes each. The count is set by
  // hand, since a list of 129 would run past the array in Index.
  wide.FieldCount = 129;
  EXPECT_EQ(code([&] { file->SetPrimaryIndex(wide); }), KESTRO_INDEXLIMIT);
  EXPECT_EQ(code([&] { file->SetPrimaryIndex(Index("", {3}, 9, true)); }), KESTRO_SEARCHCOLREQD);
  // The error context names the field, table and database, which the error code alone can't tell.
  EXPECT_EQ(scope->ErrorContext().FieldName, "Notes");
  EXPECT_EQ(scope->ErrorContext().TableName, "Customer");
  EXPECT_EQ(scope->ErrorContext().DatabaseName, "Sales");

  // The default primary index may be replaced; a user-defined one may not.
  TIndexDefinition standard{};
  InitDefaultPrimaryIndex(standard);
  file->SetIndexDefinition(0, standard);
  EXPECT_TRUE(file->IsDefaultPrimary());
  // The given name and the unique flag are overruled: a primary index has no name and is unique.
  file->SetPrimaryIndex(Index("Ignored", {2}, 5, false));
  EXPECT_EQ(file->GetIndexDefinition(0).Name.View(), "");
  EXPECT_EQ(file->GetIndexDefinition(0).Unique, 1);
  EXPECT_EQ(code([&] { file->SetPrimaryIndex(Index("", {1}, 22, true)); }), KESTRO_PRIMARYKEYREDEFINE);

  EXPECT_EQ(code([&] { file->AddSecondaryIndex(Index("", {1}, 26, false)); }), KESTRO_INDEXNAMEREQUIRED);
  EXPECT_EQ(code([&] { file->AddSecondaryIndex(Index("9Lives", {1}, 26, false)); }), KESTRO_INVALIDINDEXNAME);
  EXPECT_EQ(scope->ErrorContext().IndexName, "9Lives");
  file->AddSecondaryIndex(Index("ByName", {1}, 26, false));
  // Neither case nor a trailing blank makes a name different.
  EXPECT_EQ(code([&] { file->AddSecondaryIndex(Index("BYNAME ", {2}, 9, false)); }), KESTRO_INDEXEXISTS);
  EXPECT_EQ(code([&] { file->AddSecondaryIndex(Index("ByPicture", {4}, 13, false)); }), KESTRO_SEARCHCOLREQD);
  EXPECT_EQ(scope->ErrorContext().FieldName, "Picture");
  // ByName takes slot 1, so these 29 fill slots 2 to 30 and the next add must fail.
  for (int i = 2; i <= 30; ++i)
    file->AddSecondaryIndex(Index(("Index" + std::to_string(i)).c_str(), {2}, 9, false));
  EXPECT_EQ(file->GetSecondaryCount(), 30);
  EXPECT_EQ(code([&] { file->AddSecondaryIndex(Index("OneTooMany", {2}, 9, false)); }), KESTRO_INDEXLIMIT);
  EXPECT_TRUE(file->IndexNameExists("INDEX30"));
  EXPECT_FALSE(file->IndexNameExists("Index31"));
  // Slots run from 0 to 31, so 32 is the first number out of range.
  EXPECT_EQ(code([&] { file->GetRootPage(32); }), KESTRO_INDEXCORRUPT);
}

TEST_F(IndexFileTest, RemovingAnIndexMovesTheLaterSlotsDown) {
  std::unique_ptr<TIndexFile> file = NewFile();
  file->MakeFile();
  file->SetPrimaryIndex(Index("", {2}, 5, true));
  for (const char* name : {"A", "B", "C"})
    file->AddSecondaryIndex(Index(name, {1}, 26, false));
  // Gives each slot page numbers that identify it, so that a value found later tells which slot it
  // came from.
  for (int i = 0; i <= 3; ++i) {
    file->SetRootPage(i, 10 + i);
    file->SetDataRootPage(i, 20 + i);
  }
  // C moves from slot 3 to slot 2 and must bring its pages 13 and 23 along. Without them the index
  // would keep its definition but point at the pages of the removed one.
  file->RemoveIndex(2, true);
  EXPECT_EQ(file->GetSecondaryCount(), 2);
  EXPECT_EQ(file->GetIndexDefinition(2).Name.View(), "C");
  EXPECT_EQ(file->GetRootPage(2), 13);
  EXPECT_EQ(file->GetDataRootPage(2), 23);
  // The slot left empty is cleared, so no stale copy of C remains.
  EXPECT_EQ(file->GetRootPage(3), 0);
  EXPECT_EQ(int(file->GetIndexDefinition(3).KeyLength), 0);
  // Slots before the removed one keep their place and their pages.
  EXPECT_EQ(file->GetRootPage(1), 11);

  // Without deleting the definition only the index's pages go.
  file->RemoveIndex(1, false);
  EXPECT_EQ(file->GetRootPage(1), 0);
  EXPECT_EQ(file->GetIndexDefinition(1).Name.View(), "A");
  // The user-defined primary index gives way to the default one.
  file->RemoveIndex(0, true);
  EXPECT_TRUE(file->IsDefaultPrimary());
  EXPECT_EQ(int(file->GetIndexDefinition(0).KeyLength), 5);
  EXPECT_EQ(file->GetRootPage(0), 0);
  EXPECT_TRUE(file->DefinitionsChanged());
}

TEST_F(IndexFileTest, SetAndChangeCopyTheirOwnParts) {
  std::unique_ptr<TIndexFile> file = NewFile();
  file->MakeFile();
  TIndexDefinition d = Index("ByName", {1}, 26, false, icDuplicateByte);
  d.Descending = 1;
  d.DescendingFields[0] = 1;
  // Fills the reserved bytes and sets both marks, to show that SetIndexDefinition leaves them out
  // of the slot.
  std::memset(d.Reserved2, 0x77, sizeof d.Reserved2);
  d.RebuildMark = 1;
  d.RemovalMark = 1;
  // Set beforehand so that the zero checked below proves a reset: a newly defined index starts
  // without pages.
  file->SetRootPage(1, 4);
  file->SetIndexDefinition(1, d);
  // A reference to the slot itself, so the checks after ChangeIndexDefinition see the new contents
  // without fetching it again.
  const TIndexDefinition& slot = file->GetIndexDefinition(1);
  EXPECT_EQ(slot.Descending, 1);
  EXPECT_EQ(slot.Compression, icDuplicateByte);
  EXPECT_EQ(slot.RebuildMark, 0);
  EXPECT_EQ(slot.Reserved2[0], 0);
  EXPECT_EQ(file->GetRootPage(1), 0);

  TIndexDefinition renamed = Index("Renamed", {2}, 99, true, icFull);
  // Takes over the name, the fields and the descending fields, but not the key length or the
  // compression. The 99 and icFull given here must therefore not show up in the slot.
  file->ChangeIndexDefinition(1, renamed);
  EXPECT_EQ(slot.Name.View(), "Renamed");
  EXPECT_EQ(int(slot.FieldNumbers[0]), 2);
  EXPECT_EQ(int(slot.KeyLength), 26);  // not copied
  EXPECT_EQ(slot.Compression, icDuplicateByte);
  EXPECT_EQ(slot.DescendingFields[0], 0);
}

// --- CheckHeader and VerifyHeader ----------------------------------------------

TEST_F(IndexFileTest, CheckHeaderFindsEachFault) {
  // The table has no pages yet, so any page number of 1 or more in the header is past the end.
  CreateTable();
  const TBytes good = qv7test::ReadFileBytes(path);
  struct Case {
    const char* name;
    std::function<void(TBytes&)> patch;
  } faults[] =
      {
          {"first free page past the end", [](TBytes& b) { IndexPutLE32(b, 25, 1); }},
          {"text index renamed", [](TBytes& b) { b[Slot(31) + 5] = 'x'; }},
          {"text index key length", [](TBytes& b) { PutLE16(b, Slot(31) + 61, 60); }},
          {"text index over an Integer", [](TBytes& b) { b[Slot(31) + 259] = 2; }},
          {"secondary name starts with a digit", [](TBytes& b) { b[Slot(1) + 1] = '7'; }},
          {"secondary name over 60", [](TBytes& b) { b[Slot(1)] = 61; }},
          {"duplicate secondary name",
           [](TBytes& b) {
    // The literal is split after the length byte because B is a hex digit: written in one piece,
    // \x06B would be read as a single escape. The nine bytes are the length, six letters and two
    // zeros.
    std::memcpy(&b[Slot(2)],
                "\x06"
                "BYNAME\0\0",
                9);
           }},
          {"primary with a name", [](TBytes& b) { std::memcpy(&b[Slot(0)], "\x01P", 2); }},
          {"primary not unique", [](TBytes& b) { b[Slot(0) + 128] = 0; }},
          {"a gap in the fields",
           [](TBytes& b) {
    // The second field number becomes 0 and the third 1, which leaves a hole while the stored
    // count stays 2.
    b[Slot(2) + 261] = 0;
    b[Slot(2) + 263] = 1;
           }},
    {"a field the table lacks", [](TBytes& b) { b[Slot(1) + 259] = 99; }},
    {"a BLOB key field", [](TBytes& b) { b[Slot(1) + 259] = 4; }},
    {"a key over a third of the page",
     [](TBytes& b) {
    // Field 5 needs 2,002 key bytes and 4 more as the index is not unique. The stored length is
    // set to match, so the size limit is the rule that fails and not a wrong length.
    b[Slot(1) + 259] = 5;
    PutLE16(b, Slot(1) + 61, 2006);
     }},
      {"stored key length differs", [](TBytes& b) { PutLE16(b, Slot(1) + 61, 22); }},
      {"field count differs", [](TBytes& b) { b[Slot(2) + 130] = 3; }},
      {"no fields", [](TBytes& b) { b[Slot(2) + 130] = 0; }},
      {"root page past the end", [](TBytes& b) { IndexPutLE32(b, 34 + 4 * 2, 1); }},
      {"data root page past the end", [](TBytes& b) { IndexPutLE32(b, 162 + 4 * 31, 3); }},
      };
  for (const Case& c : faults) {
    SCOPED_TRACE(c.name);
    qv7test::WriteFileBytes(path, good);
    // Open itself lets these faults through where it can; the code may come from either of the two
    // calls.
    EXPECT_EQ(OpenPatched(c.patch), KESTRO_HEADERCORRUPT);
  }
  qv7test::WriteFileBytes(path, good);
  // The control: the unpatched file passes, so the errors above come from the patches.
  EXPECT_EQ(OpenPatched([](TBytes&) {}), 0);
}

TEST_F(IndexFileTest, VerifyHeaderLogsAndMendsEachFault) {
  CreateTable();
  const TBytes good = qv7test::ReadFileBytes(path);
  // Exactly the 60 characters that a name can hold.
  const std::string longName(60, 'L');
  struct Case {
    const char* name;
    std::function<void(TBytes&)> patch;
    std::vector<std::string> messages;  // verify form; each repair form adds its suffix
    // Must have as many entries as messages, since the two are joined by position.
    std::vector<std::string> suffixes;
    bool mended;  // CheckHeader passes after the repair
    std::function<void(const TIndexFile&)> check;
  } cases[] =
      {
          {"sound", [](TBytes&) {}, {}, {}, true, nullptr},
          {"text index",
           [](TBytes& b) {
    // Three faults in one slot, the name, the compression and the text mark, are reported by a
    // single message and mended together.
    std::memcpy(&b[Slot(31)],
                "\x07"
                "Sys Txt\0",
                9);
    b[Slot(31) + 129] = 1;
    b[Slot(31) + 515] = 0;
           },
           {"Invalid index definition for index Sys Txt"},
           {", error fixed"},
           true,
           [](const TIndexFile& f) {
    const TIndexDefinition& d = f.GetIndexDefinition(31);
    EXPECT_EQ(d.Name.View(), "Sys Text");
    EXPECT_EQ(int(d.KeyLength), 68);
    EXPECT_EQ(d.Compression, 3);
    EXPECT_EQ(d.TextIndex, 1);
          }},
    {"name start",
     [](TBytes& b) { b[Slot(1) + 1] = '7'; },
     {"Invalid index name for index 7yName"},
     {", error fixed"},
     true,
     [](const TIndexFile& f) { EXPECT_EQ(f.GetIndexDefinition(1).Name.View(), "_7yName"); }},
    {"name too long",
     [&](TBytes& b) {
    // The length byte claims 70 while the characters end at byte 60, where the key length follows.
    // Both the message and the mend must stop at 60.
    b[Slot(1)] = 70;
    std::memcpy(&b[Slot(1) + 1], longName.data(), 60);
     },
     {"Invalid index name (too long) for index " + longName},
     {", error fixed"},
     true,
     [&](const TIndexFile& f) { EXPECT_EQ(f.GetIndexDefinition(1).Name.View(), longName); }},
      {"duplicate name",
       [](TBytes& b) {
    // Split after the length byte for the same reason as elsewhere: b is a hex digit. The name
    // differs from ByName in case alone and still counts as a duplicate.
    std::memcpy(&b[Slot(2)],
                "\x06"
                "byname\0\0",
                9);
       },
       {"Duplicate index name for index byname"},
       {", error fixed"},
       true,
       [](const TIndexFile& f) { EXPECT_EQ(f.GetIndexDefinition(2).Name.View(), "_byname"); }},
      {"primary",
       [](TBytes& b) {
    // A name and a cleared unique mark are two faults, reported once. The mend keeps the index's
    // own field.
    std::memcpy(&b[Slot(0)], "\x01P", 2);
    b[Slot(0) + 128] = 0;
       },
       {"Invalid primary index definition"},
       {", error fixed"},
       true,
       [](const TIndexFile& f) {
    EXPECT_TRUE(f.GetIndexDefinition(0).Name.Empty());
    EXPECT_EQ(f.GetIndexDefinition(0).Unique, 1);
    EXPECT_EQ(int(f.GetIndexDefinition(0).FieldNumbers[0]), 2);
      }},
      {"primary without fields",
       [](TBytes& b) {
    // With no field left there is nothing to keep, so the default primary index takes the slot.
    b[Slot(0) + 259] = 0;
    b[Slot(0) + 130] = 0;
       },
       {"Invalid primary index definition"},
       {", error fixed"},
       true,
       [](const TIndexFile& f) { EXPECT_TRUE(f.IsDefaultPrimary()); }},
      {"unknown field",
       [](TBytes& b) { b[Slot(2) + 259] = 99; },
       {"Invalid field number 99 in index ByNumber", "Invalid key size of 27 for index ByNumber",
        "Invalid key field count of 2 for index ByNumber"},
       {", error fixed and field removed from index", ", error fixed", ", error fixed"},
       true,
       [](const TIndexFile& f) {
    // Field 99 is dropped and Name moves up to first place. The key length falls from 27 to 22 and
    // the count from 2 to 1, which is why one bad byte gives three messages.
    const TIndexDefinition& d = f.GetIndexDefinition(2);
    EXPECT_EQ(int(d.FieldNumbers[0]), 1);
    EXPECT_EQ(int(d.FieldNumbers[1]), 0);
    EXPECT_EQ(d.FieldCount, 1);
    EXPECT_EQ(int(d.KeyLength), 22);
       }},
      {"gap",
       [](TBytes& b) {
    // Only the hole is reported: once field 1 has moved from third to second place, the stored
    // count of 2 and key length of 27 are right again.
    b[Slot(2) + 261] = 0;
    b[Slot(2) + 263] = 1;
       },
       {"Invalid field number 0 in index ByNumber"},
       {", error fixed and field removed from index"},
       true,
       [](const TIndexFile& f) { EXPECT_EQ(int(f.GetIndexDefinition(2).FieldNumbers[1]), 1); }},
      {"key too long",
       [](TBytes& b) {
    // The message gives 2,002, the bytes of the field itself, and not the stored 2,006 that
    // includes the 4 extra bytes.
    b[Slot(1) + 259] = 5;
    PutLE16(b, Slot(1) + 61, 2006);
       },
       {"Invalid key size of 2002 for index ByName"},
       {", error fixed and index removed"},
       true,
       [](const TIndexFile& f) {
    // The index can't be mended by changing its length, so it is removed and ByNumber moves down
    // to slot 1.
    EXPECT_EQ(f.GetSecondaryCount(), 1);
    EXPECT_EQ(f.GetIndexDefinition(1).Name.View(), "ByNumber");
      }},
      {"stored key length",
       [](TBytes& b) { PutLE16(b, Slot(1) + 61, 30); },
       {"Invalid key size of 30 for index ByName"},
       {", error fixed"},
       true,
       [](const TIndexFile& f) { EXPECT_EQ(int(f.GetIndexDefinition(1).KeyLength), 26); }},
      {"root pages",
       [](TBytes& b) {
    // Page 8 is past the end of a file without pages, and -1 is no page number at all. Root and
    // data root are checked apart and give a message each.
    IndexPutLE32(b, 34 + 4, 8);
    IndexPutLE32(b, 162 + 4, -1);
       },
       {"Invalid root page pointer for index ByName", "Invalid data root page pointer for index ByName"},
       {", error fixed", ", error fixed"},
       false,
       nullptr},
      {"free page",
       [](TBytes& b) { IndexPutLE32(b, 25, 3); },
       {"Invalid free index page pointer"},
       {", error fixed"},
       false,
       nullptr},
      };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qv7test::WriteFileBytes(path, good);
    TBytes patched = good;
    c.patch(patched);
    qv7test::WriteFileBytes(path, patched);
    std::unique_ptr<TIndexFile> file = NewFile();
    // Must succeed: these faults are of the kind that Open leaves to CheckHeader and VerifyHeader.
    file->Open();
    std::vector<std::string> log;
    const TVerifyLog logger = [&](const std::string& m) { log.push_back(m); };

    // A copy of all 32 slots, since the verify pass must report faults without changing a byte.
    TIndexDefinition before[32];
    for (int i = 0; i < 32; ++i)
      before[i] = file->GetIndexDefinition(i);
    // True asks for a report without repair. The result is true for a file without faults.
    EXPECT_EQ(file->VerifyHeader(logger, true), c.messages.empty());
    EXPECT_EQ(log, c.messages);
    for (int i = 0; i < 32; ++i)
      ASSERT_EQ(0, std::memcmp(&before[i], &file->GetIndexDefinition(i), sizeof before[i]))
          << "verify changed slot " << i;
    EXPECT_FALSE(file->DefinitionsChanged());

    log.clear();
    // The repair pass still returns false when it found faults, even though it mended them: the
    // result tells what was found, not what is left.
    EXPECT_EQ(file->VerifyHeader(logger, false), c.messages.empty());
    std::vector<std::string> repaired;
    for (std::size_t i = 0; i < c.messages.size(); ++i)
      repaired.push_back(c.messages[i] + c.suffixes[i]);
    EXPECT_EQ(log, repaired);
    // Holds for the sound case too, so a repair pass marks the definitions as changed whether or
    // not it found a fault.
    EXPECT_TRUE(file->DefinitionsChanged());
    if (c.check)
      c.check(*file);
    EXPECT_EQ(qv7test::EngineErrorOf([&] { file->CheckHeader(); }), c.mended ? 0 : KESTRO_HEADERCORRUPT);
    // The mended state reaches the file.
    file->WriteHeader(false);
    file->WriteIndexDefinitions(false);
    // Closed before the path is opened again, so that the check below reads what was written.
    file->Close();
    if (c.mended) {
      EXPECT_EQ(OpenPatched([](TBytes&) {}), 0);
    }
  }
}

// Damaged headers and definitions: opening and checking raise the header
// errors and nothing else; verification never raises and its repair leaves
// definitions that the page code can use.
TEST_F(IndexFileTest, FuzzedHeadersAndDefinitionsFailCleanly) {
  CreateTable();
  const TBytes good = qv7test::ReadFileBytes(path);
  // A fixed seed, and plain remainders instead of the library's distributions, give the same
  // damage on each run, so a failure can be repeated.
  std::mt19937 random(77);
  // Offsets of fields that the checks look at. Most of the 25,088 bytes lie in unused slots, so
  // purely random positions would seldom hit a rule.
  const std::size_t hot[] = {8,
                             25,
                             29,
                             33,
                             34,
                             38,
                             162,
                             Slot(0),
                             Slot(0) + 61,
                             Slot(0) + 128,
                             Slot(0) + 130,
                             Slot(0) + 259,
                             Slot(1),
                             Slot(1) + 1,
                             Slot(1) + 61,
                             Slot(1) + 129,
                             Slot(1) + 130,
                             Slot(1) + 259,
                             Slot(1) + 260,
                             Slot(1) + 261,
                             Slot(2) + 130,
                             Slot(2) + 261,
                             Slot(31),
                             Slot(31) + 61,
                             Slot(31) + 129,
                             Slot(31) + 259,
                             Slot(31) + 515};
  int opened = 0;
  for (int iteration = 0; iteration < 1500; ++iteration) {
    std::vector<std::size_t> touched;
    const int flips = 1 + static_cast<int>(random() % 4);
    for (int f = 0; f < flips; ++f) {
      // Half of the hits go to the listed offsets and half anywhere in the file. The same offset
      // may come up twice; the restore copes, as it writes the sound byte both times.
      const std::size_t at = random() % 2 ? hot[random() % std::size(hot)] : random() % good.size();
      // One time in three the value is from 0 to 7, close to real counts, flags and field numbers,
      // so that damage can look plausible and get past the first checks.
      const std::uint8_t byte = static_cast<std::uint8_t>(random() % 3 == 0 ? random() % 8 : random());
      qv7test::PatchFileBytes(path, at, &byte, 1);
      touched.push_back(at);
    }
    // The damage is undone for the next iteration, whatever this one does.
    struct TRestore {
      const std::string& path;
      const TBytes& good;
      const std::vector<std::size_t>& touched;
      ~TRestore() {
        for (std::size_t at : touched)
          qv7test::PatchFileBytes(path, at, &good[at], 1);
      }
    } restore{path, good, touched};
    std::unique_ptr<TIndexFile> file = NewFile();
    const std::uint16_t code = qv7test::EngineErrorOf([&] { file->Open(); });
    // A read error is not allowed here: the damage changes bytes but never the length of the file.
    ASSERT_TRUE(code == 0 || code == KESTRO_OLDVERSION || code == KESTRO_BADSIGNATURE || code == KESTRO_HEADERCORRUPT)
        << code;
    if (code != 0)
      continue;
    ++opened;
    const std::uint16_t check = qv7test::EngineErrorOf([&] { file->CheckHeader(); });
    ASSERT_TRUE(check == 0 || check == KESTRO_HEADERCORRUPT) << check;
    bool sound = false;
    // Called without a log and with repair on; a null log has to be accepted.
    ASSERT_NO_THROW(sound = file->VerifyHeader(nullptr, false));
    // The two checks must agree: verification finds the file sound exactly when CheckHeader raised
    // nothing.
    EXPECT_EQ(sound, check == 0);
    // Whatever the repair left, every slot in use takes keys that fit a
    // third of a page, and its pages work.
    std::vector<int> slots{31};
    // The count is read after the repair, which may have removed indexes.
    for (int i = 0; i <= file->GetSecondaryCount(); ++i)
      slots.push_back(i);
    for (int i : slots) {
      const TPageSettings s = file->GetPageSettings(static_cast<std::uint8_t>(i));
      ASSERT_GE(s.KeyLength, 1) << "slot " << i;
      // A third of the page body is (4,096 - 13) / 3 = 1,361 bytes; with 4 more the limit is
      // 1,365.
      ASSERT_LE(s.KeyLength, (4096 - 13) / 3 + 4) << "slot " << i;
      std::unique_ptr<TBuffer> buffer = file->NewBuffer();
      TPage& page = static_cast<TPage&>(*buffer);
      page.Clear(static_cast<std::uint8_t>(i));
      page.SetKind(pkRootLeaf);
      TBytes key(s.KeyLength, 0);
      for (int k = 0; k < 3; ++k) {
        // The first byte alone orders the keys 0, 1, 2, which works even when the key is a single
        // byte long.
        key[0] = static_cast<std::uint8_t>(k);
        page.UpdateCompression(page.InsertEntry(key.data(), k), true);
      }
      TBytes image(4096);
      ASSERT_EQ(qv7test::EngineErrorOf([&] { page.SaveTo(image.data()); }), 0);
      // Clearing the page before loading makes sure that the three entries checked below come from
      // the saved image.
      page.Clear(static_cast<std::uint8_t>(i));
      ASSERT_EQ(qv7test::EngineErrorOf([&] { page.LoadFrom(image.data()); }), 0);
      ASSERT_EQ(page.GetEntries(), 3);
      ASSERT_EQ(page.GetEntry(3)[0], 2);
    }
  }
  // Guards the test itself: if nearly all files were refused at Open, the checks in the loop would
  // hardly run.
  EXPECT_GT(opened, 300);
}

}  // namespace
}  // namespace kestro

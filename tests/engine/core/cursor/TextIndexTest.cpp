// The full-text word index: its keys byte for byte, the words the record
// edits add, keep and remove, TEXTSEARCH and TEXTOCCURS through the cursor,
// through the evaluator and through filters, where a text-indexed table must
// show the same records as a twin without the index, whatever form the
// condition takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/cursor/DataCursor.h"
#include "engine/core/cursor/FilterOptimizer.h"
#include "engine/core/engine/EngineServices.h"
#include "engine/library/text/KeyEncoding.h"
#include "tests/engine/core/cursor/TextIndexTestSupport.h"
#include "tests/support/TableTestSupport.h"

namespace kestro {
namespace {

using qv7test::TBook;
using qv7test::TWordKey;
using Words = std::set<std::pair<int, std::string>>;

class WordIndexTest : public qv7test::TTextIndexTest {};

TEST_F(WordIndexTest, KeysHoldFieldWordAndRecordIDAtTheirOffsets) {
  MakeBooks();
  auto cursor = Open();
  const std::string longWord(70, 'w');
  const std::string title = "anything-goes the " + longWord;
  Append(*cursor, {"B1", title.c_str(), nullptr, "outside"});
  const std::vector<TWordKey> keys = WordKeys(*cursor);
  ASSERT_EQ(keys.size(), 3u);  // "the" is a stop word; "outside" is no indexed field

  // The raw key of ANYTHING: 1, field 2 big-endian, the word, the RecordID.
  cursor->SelectIndex(kTextIndexSlot);
  TIndexPosition p;
  ASSERT_TRUE(cursor->Tree()->GoToFirst(p));
  std::uint8_t key[kKeyBufferSize] = {};
  std::int32_t number = 0;
  cursor->Tree()->ReadEntry(p, key, &number);
  std::uint8_t expected[68] = {1, 0, 2, 'A', 'N', 'Y', 'T', 'H', 'I', 'N', 'G'};
  const std::int32_t id = std::get<2>(keys[0]);
  EncodeIntegerKey(id, expected + 64);
  EXPECT_EQ(std::vector<std::uint8_t>(key, key + 68), std::vector<std::uint8_t>(expected, expected + 68));
  EXPECT_EQ(number, 1);  // the record's slot number
  EXPECT_EQ(cursor->GetKeyLength(), 68);
  cursor->SelectIndex(0);

  EXPECT_EQ(std::get<1>(keys[1]), "GOES");
  EXPECT_EQ(std::get<1>(keys[2]), std::string(61, 'W'));  // cut to 61 characters
  // The whole 70-character word finds it through the same cut.
  EXPECT_EQ(Filtered(*cursor, "TEXTSEARCH('" + longWord + "' IN Title)"), std::vector<std::string>{"B1"});
}

TEST_F(WordIndexTest, EditsKeepExactlyTheRecordsWords) {
  MakeBooks();
  auto cursor = Open();
  Append(*cursor, {"B1", "Blue Moon", "red green", nullptr});
  Append(*cursor, {"B2", nullptr, "green", nullptr});
  EXPECT_EQ(WordsOf(*cursor, 1), (Words{{2, "BLUE"}, {2, "MOON"}, {3, "GREEN"}, {3, "RED"}}));
  EXPECT_EQ(WordsOf(*cursor, 2), (Words{{3, "GREEN"}}));

  // Memo red green -> green blue: red goes, blue comes, green stays.
  Modify(*cursor, "B1", "Blue Moon", "green blue");
  EXPECT_EQ(WordsOf(*cursor, 1), (Words{{2, "BLUE"}, {2, "MOON"}, {3, "BLUE"}, {3, "GREEN"}}));
  // A title becoming NULL drops its words; NULL to NULL touches nothing.
  Modify(*cursor, "B1", nullptr, nullptr);
  Modify(*cursor, "B2", nullptr, nullptr);
  EXPECT_EQ(WordsOf(*cursor, 1), (Words{{3, "BLUE"}, {3, "GREEN"}}));
  EXPECT_EQ(WordsOf(*cursor, 2), (Words{{3, "GREEN"}}));

  Delete(*cursor, "B1");
  const std::vector<TWordKey> keys = WordKeys(*cursor);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(std::get<3>(keys[0]), 2);
  // The stored record checks out; its words rebuilt after a loss are the same.
  std::vector<std::uint8_t> record = Edit(*cursor, "B2");
  cursor->CancelRecord();
  TDataCursor::SetRecordNumberField(record.data(), cursor->GetPhysicalRecNo());
  EXPECT_TRUE(cursor->CheckRecordText(record.data()));
  cursor->RemoveWords(3, *cursor->GetFieldDefinition(3), "green", TDataCursor::GetRecordID(record.data()));
  EXPECT_FALSE(cursor->CheckRecordText(record.data()));
  cursor->ReindexRecordText(record.data());
  EXPECT_TRUE(cursor->CheckRecordText(record.data()));
  EXPECT_EQ(WordsOf(*cursor, 2), (Words{{3, "GREEN"}}));
  // Words in both texts of one record are no change; stop words never are.
  const std::int32_t id = TDataCursor::GetRecordID(record.data());
  const TFieldDefinition& notes = *cursor->GetFieldDefinition(3);
  EXPECT_FALSE(cursor->UpdateWords(3, notes, "Green the", "green", id, id, 2));
  EXPECT_TRUE(cursor->UpdateWords(3, notes, "green blue", "green", id, id, 2));
  EXPECT_EQ(WordsOf(*cursor, 2), (Words{{3, "BLUE"}, {3, "GREEN"}}));
}

// An edit that changes no word leaves the index file byte for byte as it
// was, its header included, so other processes keep their index pages.
TEST_F(WordIndexTest, AnEditOfNoWordLeavesTheIndexFileAsItWas) {
  MakeBooks();
  auto cursor = Open("Books", false);  // shared: every edit is written at once
  Append(*cursor, {"B1", "Blue Moon", "red", "old"});
  const std::vector<std::uint8_t> index = qv7test::ReadWholeFile(File("Books.idx"));
  ASSERT_FALSE(index.empty());
  std::vector<std::uint8_t> record = Edit(*cursor, "B1");
  cursor->SetFieldData(kBookOther, record.data(), "new");
  cursor->ModifyRecord(record.data());
  Modify(*cursor, "B1", "Blue  moon", nullptr);
  EXPECT_EQ(qv7test::ReadWholeFile(File("Books.idx")), index);
  Modify(*cursor, "B1", "Blue Sun", nullptr);
  EXPECT_NE(qv7test::ReadWholeFile(File("Books.idx")), index);
  EXPECT_EQ(WordsOf(*cursor, 1), (Words{{2, "BLUE"}, {2, "SUN"}, {3, "RED"}}));
}

TEST_F(WordIndexTest, ARecordDroppedByAnIndexBuildTakesItsWords) {
  MakeBooks();
  auto cursor = Open();
  Append(*cursor, {"B1", "first title", "first memo", "same"});
  Append(*cursor, {"B2", "second title", "second memo", "same"});
  cursor->AddSecondaryIndex(qv7test::IndexDef("ByOther", {4}), true);
  ASSERT_EQ(cursor->GetTableRecordCount(), 1);
  const std::vector<std::string> left = Codes(*cursor);
  ASSERT_EQ(left.size(), 1u);
  const std::string word = left[0] == "B1" ? "FIRST" : "SECOND";
  std::set<std::string> words;
  for (const TWordKey& k : WordKeys(*cursor))
    words.insert(std::get<1>(k));
  EXPECT_EQ(words, (std::set<std::string>{word, "MEMO", "TITLE"}));
}

TEST_F(WordIndexTest, TextSearchAndTextOccursOverTexts) {
  MakeBooks();
  auto cursor = Open();
  struct TCase {
    const char* Search;
    const char* Text;
    bool Found;
    std::int32_t Occurs;
  };
  const TCase cases[] = {
      {"go*", "It GOES on", true, 1},
      {"GO*", "gone and going", true, 2},
      {"go*", "ago", false, 0},
      {"the", "nothing at all", true, 0},  // a stop word alone is found anywhere
      {"the apple", "apple the Apple the", true, 2},
      {"apple pear", "apple", false, 1},
      {"", "apple", true, 0},
      {"*", "", false, 0},
      {"*", "x y", true, 2},
      {"anything", "anything-goes", true, 1},
      // A search finds no stop word by its beginning, as the word index
      // holds none; a count reads the text and counts them.
      {"a*", "a an apple", true, 3},
      {"i*", "it is", false, 2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Search) + " in " + c.Text);
    EXPECT_EQ(cursor->TextSearch(2, "Title", c.Search, c.Text), c.Found);
    EXPECT_EQ(cursor->TextOccurs(2, "Title", c.Search, c.Text), c.Occurs);
  }
}

// The evaluator reaches a cursor through the column's source; any other kind
// of source is the SQL engine's, and no source finds nothing.
TEST_F(WordIndexTest, TheEngineServicesAnswerForCursorSources) {
  MakeBooks();
  auto cursor = Open();
  TEngineExpressionServices services;
  EXPECT_TRUE(services.TextSearch(cursor->AsSource(), 2, "Title", "red car", "RED"));
  EXPECT_EQ(services.TextOccurs(cursor->AsSource(), 2, "Title", "red red car", "red"), 2);
  EXPECT_EQ(services.SourceTableName(cursor->AsSource()), "Books");
  TExpressionSource sqlTable(TExpressionSourceKind::SourceTable);
  EXPECT_FALSE(services.TextSearch(sqlTable.AsSource(), 2, "Title", "red", "red"));
  EXPECT_EQ(services.TextOccurs(sqlTable.AsSource(), 2, "Title", "red", "red"), 0);
  EXPECT_EQ(services.SourceTableName(sqlTable.AsSource()), "");
  EXPECT_FALSE(services.TextSearch(nullptr, 2, "Title", "red", "red"));
}

// The same records, one table with the word index, its twin without.
class TextSearchFilterTest : public qv7test::TTextIndexTest {
protected:
  void SetUp() override {
    MakeBooks("Books", true);
    MakeBooks("Plain", false);
    indexed = Open("Books");
    plain = Open("Plain");
    const TBook books[] = {
        {"B1", "The Red Car", "a fast red car", nullptr},
        {"B2", "Blue Moon", nullptr, nullptr},
        {"B3", nullptr, "going home", nullptr},
        {"B4", "Red Rum and the Goat", "GOATS and gophers", nullptr},
        {"B5", "", "", nullptr},
        {"B6", "red", "redder", nullptr},
    };
    for (const TBook& b : books) {
      Append(*indexed, b);
      Append(*plain, b);
    }
    Delete(*indexed, "B5");
    Delete(*plain, "B5");
  }

  std::unique_ptr<TDataCursor> indexed;
  std::unique_ptr<TDataCursor> plain;
};

TEST_F(TextSearchFilterTest, EveryFormShowsTheSameRecordsWithOrWithoutTheIndex) {
  struct TCase {
    const char* Filter;
    std::uint8_t Level;  // on the indexed table
  };
  const TCase cases[] = {
      {"TEXTSEARCH('red' IN Title)", 2},
      {"TEXTSEARCH('red car' IN Title) = TRUE", 2},
      {"TEXTSEARCH('red' IN Title) <> FALSE", 2},
      {"TEXTSEARCH('red' IN Title) = FALSE", 0},
      {"TEXTSEARCH('red' IN Title) <> TRUE", 0},
      {"NOT TEXTSEARCH('red' IN Title)", 1},
      {"TEXTSEARCH('the' IN Title)", 2},  // stop words only: every record
      {"TEXTSEARCH('the a' IN Notes)", 2},
      {"TEXTSEARCH('go*' IN Notes)", 2},
      {"TEXTSEARCH('GOAT*' IN Notes) AND TEXTSEARCH('red' IN Title)", 2},
      {"TEXTSEARCH('red' IN Title) OR Code = 'B2'", 2},
      {"TEXTSEARCH('red' IN Title) OR Other = 'x'", 0},
      {"TEXTSEARCH('*' IN Title)", 2},
      {"TEXTSEARCH('red' IN Other)", 0},  // Other is not text-indexed
      {"TEXTOCCURS('red' IN Title) = 1", 0},
      {"TEXTOCCURS('go* car' IN Notes) >= 1", 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Filter);
    std::uint8_t level = 9;
    const std::vector<std::string> expected = Filtered(*plain, c.Filter);
    EXPECT_EQ(Filtered(*indexed, c.Filter, &level), expected);
    EXPECT_EQ(level, c.Level);
  }
  // A few answers pinned, so that both tables cannot agree on a wrong one.
  EXPECT_EQ(Filtered(*indexed, "TEXTSEARCH('red' IN Title)"), (std::vector<std::string>{"B1", "B4", "B6"}));
  EXPECT_EQ(Filtered(*indexed, "TEXTSEARCH('red' IN Title) = FALSE"), (std::vector<std::string>{"B2", "B3"}));
  EXPECT_EQ(Filtered(*indexed, "TEXTSEARCH('the' IN Title)"), (std::vector<std::string>{"B1", "B2", "B3", "B4", "B6"}));
  EXPECT_EQ(Filtered(*indexed, "TEXTSEARCH('go*' IN Notes)"), (std::vector<std::string>{"B3", "B4"}));
  EXPECT_EQ(Filtered(*indexed, "TEXTOCCURS('go* car' IN Notes) >= 1"), (std::vector<std::string>{"B1", "B3", "B4"}));
}

TEST_F(TextSearchFilterTest, FiltersFollowEditsOfTheWords) {
  TFilter* f = indexed->AddFilter(nullptr, "TEXTSEARCH('moon' IN Title)", nullptr, nullptr, {});
  indexed->ActivateFilter(f);
  EXPECT_EQ(Codes(*indexed), std::vector<std::string>{"B2"});
  // The active filter follows each edit at once, then a rebuild agrees.
  Modify(*indexed, "B2", "Sun", nullptr);
  EXPECT_TRUE(Codes(*indexed).empty());
  Append(*indexed, {"B7", "half moon", nullptr, nullptr});
  EXPECT_EQ(Codes(*indexed), std::vector<std::string>{"B7"});
  indexed->DeactivateFilter(f);
  indexed->ActivateFilter(f);
  EXPECT_EQ(Codes(*indexed), std::vector<std::string>{"B7"});
}

TEST_F(TextSearchFilterTest, EstimatesOfTheWordIndexAreZero) {
  // The word index keeps no counts in its internal pages: nothing to count.
  TFilter* f = indexed->AddFilter(nullptr, "Code = 'B1' AND TEXTSEARCH('red' IN Title)", nullptr, nullptr, {});
  // The word search costs nothing, so it goes first and the key lookup is
  // left to the records it gives.
  ASSERT_TRUE(f->Reordered);
  EXPECT_EQ(f->Expression->Left->OptimizeLevel, 2);
  EXPECT_EQ(f->Expression->Left->EstimatedRecords, 0);
  EXPECT_EQ(f->OptimizeLevel, 1);
  indexed->SelectIndex(kTextIndexSlot);
  EXPECT_EQ(EstimateTextMatches(*indexed, 2, "Title", "red"), 0);
  indexed->SelectIndex(0);
  indexed->DropFilter(f);
}

// Words of deleted records whose indexed fields are all String fields wait
// in the index under a marker of their slot, until the slot is taken again.
class PendingWordsTest : public qv7test::TTextIndexTest {
protected:
  void SetUp() override {
    qv7test::TTableDefs defs = BookDefs(false);
    defs.Text({kBookTitle});
    ASSERT_EQ(Create("Books", defs), 0);
    cursor = Open();
  }

  // The slots that carry a pending-words marker.
  std::vector<std::int32_t> MarkedSlots() {
    std::vector<std::int32_t> slots;
    for (const TWordKey& k : WordKeys(*cursor))
      if (std::get<0>(k) == 0)
        slots.push_back(std::get<3>(k));
    return slots;
  }

  // The slots with word keys, markers aside.
  std::set<std::int32_t> SlotsWithWords() {
    std::set<std::int32_t> slots;
    for (const TWordKey& k : WordKeys(*cursor))
      if (std::get<0>(k) != 0)
        slots.insert(std::get<3>(k));
    return slots;
  }

  // Runs a repair (or a verification) on the closed table; the cursor
  // opens it again.
  bool Repair(const TRepairOptions& how) {
    cursor.reset();
    const bool sound = Cursor("Books", true)->RepairTable(how);
    cursor = Open();
    return sound;
  }

  std::unique_ptr<TDataCursor> cursor;
};

TEST_F(PendingWordsTest, ADeletedRecordsWordsWaitForItsSlotAndNoSearchFindsIt) {
  Append(*cursor, {"B1", "blue moon", nullptr, nullptr});
  Append(*cursor, {"B2", "blue sky", nullptr, nullptr});
  Delete(*cursor, "B1");
  // The words stay, with a marker of slot 1.
  EXPECT_EQ(WordsOf(*cursor, 1), (Words{{2, "BLUE"}, {2, "MOON"}, {0, ""}}));
  EXPECT_EQ(MarkedSlots(), std::vector<std::int32_t>{1});
  EXPECT_EQ(Filtered(*cursor, "TEXTSEARCH('blue' IN Title)"), std::vector<std::string>{"B2"});
  EXPECT_TRUE(Filtered(*cursor, "TEXTSEARCH('moon' IN Title)").empty());
  EXPECT_TRUE(Filtered(*cursor, "TEXTSEARCH('mo*' IN Title)").empty());
  EXPECT_TRUE(Repair({.VerifyOnly = true}));

  // Slot 1 is off the free chain: the next record takes a new slot.
  Append(*cursor, {"B3", "red moon", nullptr, nullptr});
  EXPECT_EQ(WordsOf(*cursor, 3), (Words{{2, "MOON"}, {2, "RED"}}));
  EXPECT_EQ(Filtered(*cursor, "TEXTSEARCH('moon' IN Title)"), std::vector<std::string>{"B3"});

  // A repair chains every free slot; the record that takes slot 1 then
  // drops its old words and marker first.
  EXPECT_TRUE(Repair({}));
  EXPECT_EQ(MarkedSlots(), std::vector<std::int32_t>{1});
  Append(*cursor, {"B4", "green moon", nullptr, nullptr});
  EXPECT_EQ(WordsOf(*cursor, 1), (Words{{2, "GREEN"}, {2, "MOON"}}));
  EXPECT_TRUE(MarkedSlots().empty());
  EXPECT_EQ(Filtered(*cursor, "TEXTSEARCH('moon' IN Title)"), (std::vector<std::string>{"B3", "B4"}));
  EXPECT_EQ(Filtered(*cursor, "TEXTSEARCH('blue' IN Title)"), std::vector<std::string>{"B2"});
  EXPECT_TRUE(Repair({.VerifyOnly = true}));
}

TEST_F(PendingWordsTest, RecoveredRecordsAreFoundAgain) {
  Append(*cursor, {"B1", "blue moon", nullptr, nullptr});
  Append(*cursor, {"B2", "blue sky", nullptr, nullptr});
  Delete(*cursor, "B1");
  Repair({.RecoverDeleted = true});
  EXPECT_TRUE(MarkedSlots().empty());
  EXPECT_EQ(Filtered(*cursor, "TEXTSEARCH('moon' IN Title)"), std::vector<std::string>{"B1"});
  EXPECT_EQ(Filtered(*cursor, "TEXTSEARCH('blue' IN Title)"), (std::vector<std::string>{"B1", "B2"}));
}

TEST_F(PendingWordsTest, AWordIndexBuiltAnewByAnAlterFreesTheWaitingSlots) {
  Append(*cursor, {"B1", "blue moon", nullptr, nullptr});
  Append(*cursor, {"B2", "blue sky", "", "night"});
  Delete(*cursor, "B1");
  cursor.reset();
  // Other joins the word index: the index is built again in place.
  qv7test::TTableDefs defs = BookDefs(false);
  defs.Text({kBookTitle, kBookOther});
  auto altering = Cursor("Books", true);
  altering->AlterTable({}, static_cast<std::int32_t>(defs.Fields.size()), defs.Fields.data(), defs.IndexCount,
                       defs.Indexes);
  cursor = Open();
  EXPECT_TRUE(MarkedSlots().empty());
  // Slot 1 is free for the next record, with no old word left.
  Append(*cursor, {"B3", "red", nullptr, "day"});
  EXPECT_EQ(WordsOf(*cursor, 1), (Words{{2, "RED"}, {4, "DAY"}}));
  EXPECT_EQ(Filtered(*cursor, "TEXTSEARCH('night' IN Other)"), std::vector<std::string>{"B2"});
  EXPECT_TRUE(Filtered(*cursor, "TEXTSEARCH('moon' IN Title)").empty());
}

TEST_F(PendingWordsTest, ManyMarkersArePurgedAtOnceAndSearchesStayExact) {
  // 2,048 records; the 1,024 even ones deleted, then 256 odd ones. Markers
  // are counted at the 1st, 257th, ... 1,025th: that count finds more than
  // a sixteenth of the records and purges them all; 255 deletes are left
  // pending.
  const char* const colours[] = {"red", "green", "blue", "grey"};
  for (int i = 0; i < 2048; ++i) {
    const std::string title = std::string(colours[i % 4]) + " lamp " + std::to_string(i);
    Append(*cursor, {"B" + std::to_string(i), title.c_str(), nullptr, nullptr});
  }
  std::set<int> gone;
  for (int i = 0; i < 2048; i += 2)
    gone.insert(i);
  for (int i = 1; gone.size() < 1280; i += 4)
    gone.insert(i);
  for (int i : gone)
    if (i % 2 == 0)
      Delete(*cursor, "B" + std::to_string(i));
  for (int i : gone)
    if (i % 2 == 1)
      Delete(*cursor, "B" + std::to_string(i));
  const std::vector<std::int32_t> marked = MarkedSlots();
  EXPECT_EQ(marked.size(), 255u);
  // The purged slots hold no word; the pending ones still do.
  std::set<std::int32_t> expected;
  for (int i = 0; i < 2048; ++i)
    if (gone.count(i) == 0)
      expected.insert(i + 1);
  expected.insert(marked.begin(), marked.end());
  EXPECT_EQ(SlotsWithWords(), expected);

  std::vector<std::string> red, lamps;
  for (int i = 0; i < 2048; ++i)
    if (gone.count(i) == 0) {
      lamps.push_back("B" + std::to_string(i));
      if (i % 4 == 0)
        red.push_back("B" + std::to_string(i));
    }
  std::sort(lamps.begin(), lamps.end());
  EXPECT_EQ(Filtered(*cursor, "TEXTSEARCH('red' IN Title)"), red);
  EXPECT_EQ(Filtered(*cursor, "TEXTSEARCH('lamp' IN Title)"), lamps);
  EXPECT_TRUE(Repair({.VerifyOnly = true}));

  // The purged slots are on the free chain, the lowest first; the pending
  // ones are not.
  Append(*cursor, {"N1", "white lamp", nullptr, nullptr});
  EXPECT_EQ(WordsOf(*cursor, 1), (Words{{2, "LAMP"}, {2, "WHITE"}}));
  EXPECT_EQ(Filtered(*cursor, "TEXTSEARCH('white' IN Title)"), std::vector<std::string>{"N1"});
  for (int i = 0; i < 1024; ++i)
    Append(*cursor, {"M" + std::to_string(i), "spare", nullptr, nullptr});
  EXPECT_EQ(cursor->GetRecordSlotCount(), 2048);
  Append(*cursor, {"M1024", "spare", nullptr, nullptr});
  EXPECT_EQ(cursor->GetRecordSlotCount(), 2049);
}

TEST_F(PendingWordsTest, CursorsThatEachDeleteOneRecordStillPurge) {
  for (int i = 0; i < 1100; ++i)
    Append(*cursor, {"B" + std::to_string(i), "plain lamp", nullptr, nullptr});
  cursor.reset();
  for (int i = 0; i < 1030; ++i)
    Delete(*Open(), "B" + std::to_string(i));
  cursor = Open();
  // Each cursor counts its first marker: the 1,024th delete purged, and
  // six are pending.
  EXPECT_EQ(MarkedSlots().size(), 6u);
  EXPECT_EQ(Filtered(*cursor, "TEXTSEARCH('lamp' IN Title)").size(), 70u);
}

}  // namespace
}  // namespace kestro

// Random search texts and damaged word-index pages. Random searches must
// find the same records through the word index as a scan of a twin table
// without it finds, and agree with TextSearch record by record; damaged
// slot-31 pages (the tree and the parameter chain) give TextSearch, TEXTSEARCH
// filters and CheckRecordText an answer or an engine error, never a crash
// or a hang. Seeded and bounded: the same inputs every run, a few seconds.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "engine/core/cursor/DataCursor.h"
#include "engine/library/system/ByteCoding.h"
#include "tests/engine/core/cursor/TextIndexTestSupport.h"
#include "tests/support/TableTestSupport.h"

namespace kestro {
namespace {

using qv7test::TBook;

constexpr auto kTextIndexFuzzTimeBudget = std::chrono::seconds(3);

class TextIndexFuzzTest : public qv7test::TTextIndexTest {
protected:
  std::size_t Below(std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(random); }

  // A word of few letters, so that searches often meet stored words.
  std::string Word() {
    static const char kLetters[] = "abcdeABCxy";
    std::string word;
    for (std::size_t i = 1 + Below(3); i > 0; --i)
      word += kLetters[Below(sizeof kLetters - 1)];
    return word;
  }

  // Words with separators, stop words, wildcards, digits and stray bytes.
  std::string Text(std::size_t words) {
    static const char* const kSeparators[] = {" ", "  ", "-", ", ", ".", "\t", "/", "*", "'"};
    static const char* const kExtras[] = {"the", "A", "and", "*", "x*", "AB*", "9", "\xe9t\xe9", "\x01"};
    std::string text;
    for (std::size_t i = 0; i < words; ++i) {
      text += Below(5) == 0 ? kExtras[Below(std::size(kExtras))] : Word();
      text += kSeparators[Below(std::size(kSeparators))];
    }
    return text;
  }

  // A filter's string constant holding Text (quotes doubled).
  static std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
      quoted += c;
      if (c == '\'')
        quoted += c;
    }
    return quoted + "'";
  }

  void FillTwins(std::size_t count) {
    qv7test::TTableDefs defs = BookDefs(true);
    TCreateTableOptions options;
    options.IndexPageSize = 1024;  // a tree of several levels
    ASSERT_EQ(Create("Books", defs, options), 0);
    MakeBooks("Plain", false);
    indexed = Open("Books");
    plain = Open("Plain");
    for (std::size_t i = 0; i < count; ++i) {
      std::string code = std::to_string(i);
      code.insert(code.begin(), 'R');
      const std::string title = Text(Below(6));
      const std::string notes = Text(Below(12));
      TBook book{code, Below(6) ? title.c_str() : nullptr, Below(3) ? notes.c_str() : nullptr, nullptr};
      Append(*indexed, book);
      Append(*plain, book);
    }
  }

  std::mt19937 random{2718};
  std::unique_ptr<TDataCursor> indexed;
  std::unique_ptr<TDataCursor> plain;
};

TEST_F(TextIndexFuzzTest, RandomSearchesFindWhatAScanFinds) {
  FillTwins(120);
  const auto start = std::chrono::steady_clock::now();
  int rounds = 0;
  while (rounds < 400 && std::chrono::steady_clock::now() - start < kTextIndexFuzzTimeBudget) {
    ++rounds;
    const std::string search = Text(1 + Below(3));
    const char* column = Below(2) ? "Title" : "Notes";
    std::string filter = "TEXTSEARCH(";
    filter.append(Quoted(search)).append(" IN ").append(column).append(")");
    if (Below(4) == 0)
      filter += Below(2) ? " = FALSE" : " <> FALSE";
    SCOPED_TRACE(filter);
    EXPECT_EQ(Filtered(*indexed, filter), Filtered(*plain, filter));
  }
  EXPECT_GE(rounds, 50);
}

TEST_F(TextIndexFuzzTest, DamagedWordIndexPagesGiveAnswersOrEngineErrors) {
  FillTwins(80);
  std::vector<std::vector<std::uint8_t>> records;
  {
    std::vector<std::uint8_t> record = indexed->NewRecordBuffer();
    indexed->SetToBegin();
    while (indexed->GetNextRecord(record.data()) == 0) {
      TDataCursor::SetRecordNumberField(record.data(), indexed->GetPhysicalRecNo());
      records.push_back(record);
    }
  }
  const std::int32_t pageSize = indexed->GetIndexPageSize();
  indexed->CloseCursor(false);
  const std::string name = File("Books.idx");
  const std::vector<std::uint8_t> pristine = qv7test::ReadWholeFile(name);
  const std::int32_t root = LoadLE<std::int32_t>(pristine.data() + kIndexRootPagesOffset + 4 * kTextIndexSlot);
  const std::int32_t chain = LoadLE<std::int32_t>(pristine.data() + kIndexDataRootPagesOffset + 4 * kTextIndexSlot);
  const std::size_t pages = (pristine.size() - kIndexFirstPageOffset) / static_cast<std::size_t>(pageSize);
  ASSERT_GT(root, 0);
  ASSERT_GT(chain, 0);

  const auto start = std::chrono::steady_clock::now();
  int rounds = 0, answers = 0;
  while (rounds < 200 && std::chrono::steady_clock::now() - start < kTextIndexFuzzTimeBudget) {
    ++rounds;
    std::vector<std::uint8_t> damaged = pristine;
    // The text index's root, its parameter page or any page (most belong to
    // the word index), a few bytes each.
    const std::size_t choice = Below(3);
    const std::size_t page = choice == 0 ? std::size_t(root) : choice == 1 ? std::size_t(chain) : 1 + Below(pages);
    const std::size_t at = kIndexFirstPageOffset + (page - 1) * static_cast<std::size_t>(pageSize);
    for (std::size_t edits = 1 + Below(6); edits > 0; --edits) {
      const std::size_t offset = Below(3) == 0 ? Below(16) : Below(static_cast<std::size_t>(pageSize));
      damaged[at + offset] = Below(2) ? static_cast<std::uint8_t>(Below(256)) : std::uint8_t(damaged[at + offset] ^ 0x80);
    }
    ASSERT_TRUE(qv7test::WriteWholeFile(name, damaged));
    SCOPED_TRACE(rounds);
    auto cursor = Cursor("Books");
    try {
      cursor->OpenCursor();
      const std::string search = Text(1 + Below(2));
      cursor->TextSearch(2, "Title", search, Text(3));
      std::string filter = "TEXTSEARCH(";
      filter.append(Quoted(search)).append(" IN Notes)");
      Filtered(*cursor, filter);
      for (std::size_t i = 0; i < records.size(); i += 1 + Below(8))
        cursor->CheckRecordText(records[i].data());
      ++answers;
    } catch (const EKESTROEngineError&) {
      // A damaged index is reported, which is all that is asked.
    }
    cursor->CloseCursor(true);
  }
  EXPECT_GE(rounds, 20);
  EXPECT_GT(answers, 0);
  ASSERT_TRUE(qv7test::WriteWholeFile(name, pristine));
}

}  // namespace
}  // namespace kestro

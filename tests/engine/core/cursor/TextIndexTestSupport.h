// A table with a full-text word index for the word-index tests: "Books" with
// Code String(10) as primary key, Title String(80) and Notes (a memo) in the
// word index, Other String(40) outside it; optionally a twin "Plain" with the
// same fields and no word index. Helpers append and change records with
// their memo, list the word keys of index 31 and install the engine's
// expression services for the test. One per test; not thread-safe.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/core/cursor/DataCursor.h"
#include "engine/core/engine/EngineServices.h"
#include "tests/support/CursorTableFixture.h"

namespace qv7test {

inline constexpr std::int32_t kBookCode = 1;
inline constexpr std::int32_t kBookTitle = 2;
inline constexpr std::int32_t kBookNotes = 3;
inline constexpr std::int32_t kBookOther = 4;

struct TBook {
  std::string Code;
  const char* Title = nullptr;  // null: NULL
  const char* Notes = nullptr;  // null: no memo
  const char* Other = nullptr;
};

// One word key of index 31: field number, word, RecordID and the entry's
// record number.
using TWordKey = std::tuple<int, std::string, std::int32_t, std::int32_t>;

class TTextIndexTest : public TCursorTableTest {
protected:
  TTextIndexTest() { previous_ = kestro::SetExpressionServices(&services_); }
  ~TTextIndexTest() override { kestro::SetExpressionServices(previous_); }

  static TTableDefs BookDefs(bool textIndexed) {
    TTableDefs defs;
    defs.Fields = {FieldDef(1, "Code", kestro::dtString, 10), FieldDef(2, "Title", kestro::dtString, 80),
                   FieldDef(3, "Notes", kestro::dtBlob, 0, kestro::stMemo), FieldDef(4, "Other", kestro::dtString, 40)};
    defs.Primary(IndexDef("", {1}));
    if (textIndexed)
      defs.Text({2, 3});
    return defs;
  }

  void MakeBooks(const std::string& name = "Books", bool textIndexed = true) {
    TTableDefs defs = BookDefs(textIndexed);
    ASSERT_EQ(Create(name, defs), 0);
  }

  std::unique_ptr<kestro::TDataCursor> Open(const std::string& name = "Books", bool exclusive = true) {
    auto cursor = Cursor(name, exclusive);
    cursor->OpenCursor();
    return cursor;
  }

  static std::vector<std::uint8_t> BookRecord(kestro::TDataCursor& cursor, const TBook& book) {
    std::vector<std::uint8_t> record = cursor.NewRecordBuffer();
    cursor.InitRecord(record.data());
    cursor.SetFieldData(kBookCode, record.data(), book.Code.c_str());
    cursor.SetFieldData(kBookTitle, record.data(), book.Title);
    cursor.SetFieldData(kBookOther, record.data(), book.Other);
    return record;
  }

  static void PutMemo(kestro::TDataCursor& cursor, std::vector<std::uint8_t>& record, const char* text) {
    cursor.OpenBlob(kBookNotes, record.data(), kestro::bmReadWrite);
    cursor.TruncateBlob(kBookNotes, record.data(), 0, false);
    cursor.PutBlob(kBookNotes, record.data(), 0, text, static_cast<std::uint32_t>(std::strlen(text)), false);
  }

  static void Append(kestro::TDataCursor& cursor, const TBook& book) {
    std::vector<std::uint8_t> record = BookRecord(cursor, book);
    if (book.Notes)
      PutMemo(cursor, record, book.Notes);
    cursor.AppendRecord(record.data());
    if (book.Notes)
      cursor.FreeBlob(kBookNotes, record.data(), false);
  }

  // Positions on Code (primary index); the record with its edit begun.
  static std::vector<std::uint8_t> Edit(kestro::TDataCursor& cursor, const std::string& code) {
    std::vector<std::uint8_t> record = cursor.NewRecordBuffer();
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == 0) {
      char text[16] = {};
      cursor.GetFieldData(kBookCode, record.data(), text);
      if (code == text) {
        cursor.GetCurRecord(record.data(), true);
        return record;
      }
    }
    ADD_FAILURE() << "no record " << code;
    return record;
  }

  // Changes the record Code: a new title (null: NULL) and, when Notes is
  // given, a new memo.
  static void Modify(kestro::TDataCursor& cursor, const std::string& code, const char* title, const char* notes) {
    std::vector<std::uint8_t> record = Edit(cursor, code);
    cursor.SetFieldData(kBookTitle, record.data(), title);
    if (notes)
      PutMemo(cursor, record, notes);
    cursor.ModifyRecord(record.data());
    if (notes)
      cursor.FreeBlob(kBookNotes, record.data(), false);
  }

  static void Delete(kestro::TDataCursor& cursor, const std::string& code) {
    std::vector<std::uint8_t> record = Edit(cursor, code);
    cursor.DeleteRecord(record.data());
  }

  // Every key of index 31 in index order; the cursor's index stays.
  static std::vector<TWordKey> WordKeys(kestro::TDataCursor& cursor) {
    const std::uint8_t was = cursor.GetIndexNumber();
    cursor.SelectIndex(kestro::kTextIndexSlot);
    std::vector<TWordKey> keys;
    kestro::TIndexPosition p;
    kestro::TBTree& tree = *cursor.Tree();
    for (bool more = tree.GoToFirst(p); more; more = tree.StepNext(p)) {
      std::uint8_t key[kestro::kKeyBufferSize] = {};
      std::int32_t number = 0;
      tree.ReadEntry(p, key, &number);
      const int field = key[1] * 256 + key[2];
      const std::string word(reinterpret_cast<const char*>(key + 3), strnlen(reinterpret_cast<const char*>(key + 3), 61));
      const std::uint32_t id = (std::uint32_t(key[64]) << 24 | std::uint32_t(key[65]) << 16 |
                                std::uint32_t(key[66]) << 8 | key[67]) ^ 0x80000000u;
      keys.emplace_back(field, word, static_cast<std::int32_t>(id), number);
    }
    cursor.SelectIndex(was);
    return keys;
  }

  // The words of index 31 (field number and word) held for record number N.
  static std::set<std::pair<int, std::string>> WordsOf(kestro::TDataCursor& cursor, std::int32_t n) {
    std::set<std::pair<int, std::string>> words;
    for (const TWordKey& k : WordKeys(cursor))
      if (std::get<3>(k) == n)
        words.emplace(std::get<0>(k), std::get<1>(k));
    return words;
  }

  // The codes of the records the cursor shows, in its order.
  static std::vector<std::string> Codes(kestro::TDataCursor& cursor) {
    std::vector<std::string> codes;
    std::vector<std::uint8_t> record = cursor.NewRecordBuffer();
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == 0) {
      char text[16] = {};
      cursor.GetFieldData(kBookCode, record.data(), text);
      codes.emplace_back(text);
    }
    return codes;
  }

  // The codes Filter shows, and the filter's grade in Level.
  static std::vector<std::string> Filtered(kestro::TDataCursor& cursor, const std::string& filter,
                                           std::uint8_t* level = nullptr) {
    kestro::TFilter* f = cursor.AddFilter(nullptr, filter, nullptr, nullptr, {});
    if (level)
      *level = f->OptimizeLevel;
    cursor.ActivateFilter(f);
    std::vector<std::string> codes = Codes(cursor);
    cursor.DropFilter(f);
    return codes;
  }

private:
  kestro::TEngineExpressionServices services_;
  kestro::TExpressionServices* previous_ = nullptr;
};

}  // namespace qv7test

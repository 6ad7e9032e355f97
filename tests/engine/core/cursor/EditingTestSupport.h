// The table the navigation, editing and lock tests work on, and small helpers
// around a cursor: records built through InitRecord and SetFieldData, field
// values read back, every record of a walk in one order, and the bytes of the
// table's files. "Items": Code String(10) is the primary key, ID an AutoInc
// with its own unique index, Name a case-insensitive non-unique index, Qty
// (0..1000) a descending one, Note a plain string. Not thread-safe.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/cursor/DataCursor.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/sessions/DataSession.h"
#include "tests/engine/core/cursor/CursorTestSupport.h"
#include "tests/support/TableTestSupport.h"

namespace qv7test {

inline constexpr std::int32_t kItemCode = 1;
inline constexpr std::int32_t kItemID = 2;
inline constexpr std::int32_t kItemName = 3;
inline constexpr std::int32_t kItemQty = 4;
inline constexpr std::int32_t kItemNote = 5;

// The index numbers of Items.
inline constexpr std::uint8_t kPrimary = 0;
inline constexpr std::uint8_t kByID = 1;
inline constexpr std::uint8_t kByName = 2;
inline constexpr std::uint8_t kByQty = 3;

struct TItem {
  std::string Code;
  std::string Name;
  std::int32_t Qty = 0;
  std::int32_t ID = 0;  // 0: left NULL for the AutoInc
};

inline std::vector<kestro::TFieldDefinition> ItemsFields() {
  auto fields = MakeFields({{"Code", kestro::dtString, 10},
                            {"ID", kestro::dtInteger},
                            {"Name", kestro::dtString, 20},
                            {"Qty", kestro::dtInteger},
                            {"Note", kestro::dtString, 30}});
  fields[kItemCode - 1].Required = 1;
  fields[kItemID - 1].SubType = kestro::stAutoInc;
  fields[kItemQty - 1].MinValue.Assign("0");
  fields[kItemQty - 1].MaxValue.Assign("1000");
  return fields;
}

inline std::vector<TIndexSpec> ItemsIndexes() {
  TIndexSpec primary{"", {kItemCode}};
  TIndexSpec byID{"ByID", {kItemID}};
  TIndexSpec byName{"ByName", {kItemName}, false, true};
  TIndexSpec byQty{"ByQty", {kItemQty}, false, false, {1}};
  return {primary, byID, byName, byQty};
}

// A database with the Items table and cursors on it.
class TItemsDatabase : public TCursorDatabase {
public:
  explicit TItemsDatabase(std::int32_t pageSize = 1024) {
    CreateTable("Items", ItemsFields(), ItemsIndexes(), pageSize);
    Session().SetLockRetryCount(2);
    Session().SetLockWaitTime(5);
  }

  // An open cursor on Items (Exclusive as asked) in the primary index.
  std::unique_ptr<kestro::TDataCursor> Open(bool exclusive = false) {
    auto cursor = NewCursor("Items");
    cursor->Exclusive = exclusive;
    cursor->OpenCursor();
    return cursor;
  }

  std::vector<std::uint8_t> FileBytes(const char* extension) const {
    return ReadWholeFile(File(std::string("Items") + extension));
  }
};

// A new record of the cursor's table holding Item.
inline std::vector<std::uint8_t> ItemRecord(kestro::TDataCursor& cursor, const TItem& item) {
  std::vector<std::uint8_t> record = cursor.NewRecordBuffer();
  cursor.InitRecord(record.data());
  cursor.SetFieldData(kItemCode, record.data(), item.Code.c_str());
  cursor.SetFieldData(kItemName, record.data(), item.Name.c_str());
  cursor.SetFieldData(kItemQty, record.data(), &item.Qty);
  if (item.ID != 0)
    cursor.SetFieldData(kItemID, record.data(), &item.ID);
  return record;
}

inline void AppendItem(kestro::TDataCursor& cursor, const TItem& item) {
  std::vector<std::uint8_t> record = ItemRecord(cursor, item);
  cursor.AppendRecord(record.data());
}

inline std::string StringOf(const kestro::TDataCursor& cursor, const std::vector<std::uint8_t>& record,
                            std::int32_t field) {
  if (record.empty())
    return "<no record>";
  char text[64] = {};
  if (cursor.GetFieldData(field, record.data(), text))
    return "<null>";
  return text;
}

inline std::int32_t IntegerOf(const kestro::TDataCursor& cursor, const std::vector<std::uint8_t>& record,
                              std::int32_t field) {
  if (record.empty())
    return -2;
  std::int32_t value = 0;
  if (cursor.GetFieldData(field, record.data(), &value))
    return -1;
  return value;
}

// The current record of the cursor (GetCurRecord), empty when there is none.
inline std::vector<std::uint8_t> Current(kestro::TDataCursor& cursor) {
  std::vector<std::uint8_t> record = cursor.NewRecordBuffer();
  if (cursor.GetCurRecord(record.data()) != 0)
    return {};
  return record;
}

// The current record with its edit begun (GetCurRecord with the lock flag,
// given the record as the caller last read it); empty when it failed.
inline std::vector<std::uint8_t> BeginEdit(kestro::TDataCursor& cursor) {
  std::vector<std::uint8_t> record = cursor.NewRecordBuffer();
  if (cursor.GetCurRecord(record.data()) != 0 || cursor.GetCurRecord(record.data(), true) != 0)
    return {};
  return record;
}

// Field Field of every record from first to last (Forward) or last to first.
inline std::vector<std::string> Walk(kestro::TDataCursor& cursor, std::int32_t field = kItemCode, bool forward = true) {
  std::vector<std::string> values;
  std::vector<std::uint8_t> record = cursor.NewRecordBuffer();
  if (forward)
    cursor.SetToBegin();
  else
    cursor.SetToEnd();
  while ((forward ? cursor.GetNextRecord(record.data()) : cursor.GetPriorRecord(record.data())) == 0) {
    values.push_back(field == kItemQty || field == kItemID ? std::to_string(IntegerOf(cursor, record, field))
                                                           : StringOf(cursor, record, field));
    if (values.size() > 100000)
      break;  // a walk that does not end is a failure, not a hang
  }
  return values;
}

// Milliseconds on the steady clock since Begin.
inline std::int64_t MillisecondsSince(std::chrono::steady_clock::time_point begin) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin).count();
}

// The message of the engine error F raises, empty when none.
inline std::string EngineMessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const kestro::EKESTROEngineError& e) {
    return e.what();
  }
  return {};
}

}  // namespace qv7test

// Engine tables for the shell's tests until the table component exists: a
// dataset on one named table of a database component, the company's Users
// table made from the schema, and a child process that takes a record lock
// or changes a record the way a second workstation would.
#pragma once

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/main/Security.h"
#include "engine/components/KESTRODBDataSet.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/core/cursor/DataCursor.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/tables/DataDirectory.h"
#include "engine/core/tables/DataTable.h"
#include "tests/engine/core/cursor/CursorTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TableTestSupport.h"

namespace qv7test {

// A dataset on the table TableName of the database component it names.
class TEngineTable : public kestro::TKESTRODBDataSet {
public:
  using kestro::TKESTRODBDataSet::TKESTRODBDataSet;
  std::string TableName;

protected:
  std::unique_ptr<kestro::TDataCursor> CreateDataCursor() override {
    auto cursor = std::make_unique<kestro::TDataCursor>(*Database()->EngineDirectory());
    cursor->SetTableName(TableName);
    cursor->OpenCursor();
    return cursor;
  }
};

// Users: UserName string(30) (the primary key), Password string(30), then
// the 50 rights as Boolean columns, in the schema's order.
inline void CreateUsersTable(kestro::TDataDirectory& directory) {
  std::vector<kestro::TFieldDefinition> fields =
      MakeFields({{"UserName", kestro::dtString, 30}, {"Password", kestro::dtString, 30}});
  std::uint16_t offset = fields.back().Offset + fields.back().ValueSize + 1;
  for (const qv7::TRight& right : qv7::kRights) {
    kestro::TFieldDefinition d{};
    d.FieldNo = static_cast<std::int16_t>(fields.size() + 1);
    d.Name.Assign(right.Name);
    d.DataType = kestro::dtBoolean;
    kestro::SetFieldValueSize(d);
    kestro::SetFieldScale(d);
    d.Offset = offset;
    offset = static_cast<std::uint16_t>(offset + d.ValueSize + 1);
    fields.push_back(d);
  }
  kestro::TTableCreation creation;
  creation.Fields = fields;
  creation.Indexes = {MakeIndexDefinition({"", {1}}, fields)};
  directory.CloseTable(directory.CreateTable("Users", creation));
}

// Item: Code string(10) (the primary key) and Qty integer.
inline void CreateItemTable(kestro::TDataDirectory& directory, const std::vector<std::string>& codes) {
  auto fields = MakeFields({{"Code", kestro::dtString, 10}, {"Qty", kestro::dtInteger}});
  kestro::TTableCreation creation;
  creation.Fields = fields;
  creation.Indexes = {MakeIndexDefinition({"", {1}}, fields)};
  directory.CloseTable(directory.CreateTable("Item", creation));
  kestro::TDataCursor cursor(directory);
  cursor.SetTableName("Item");
  cursor.OpenCursor();
  for (const std::string& code : codes) {
    std::vector<std::uint8_t> record = cursor.NewRecordBuffer();
    cursor.InitRecord(record.data());
    cursor.SetFieldData(1, record.data(), code.c_str());
    std::int32_t qty = 1;
    cursor.SetFieldData(2, record.data(), &qty);
    cursor.AppendRecord(record.data());
  }
  cursor.CloseCursor(false);
}

// A second process on the table of directory Path: finds the row whose first
// field is Key and runs Body on it, answering 'S' (done), 'N' (no such row),
// 'L' (the record is locked) or 'X'. It then holds what it took until it is
// killed.
inline TChildProcess* OtherWorkstation(
    const std::string& path, const std::string& table, const std::string& key,
    const std::function<char(kestro::TDataCursor&, std::vector<std::uint8_t>&)>& body) {
  return new TChildProcess([path, table, key, body] {
    kestro::TDataEngine& engine = ChildEngine(false);
    UseShortLockWaits(engine.Settings);
    kestro::TDataSession* session = engine.CreateSession();
    session->SetLockRetryCount(0);
    try {
      auto* cursor = new kestro::TDataCursor(*session->OpenDataDirectory("Other", path, false));  // kept until exit
      cursor->SetTableName(table);
      cursor->OpenCursor();
      std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
      for (cursor->SetToBegin(); cursor->GetNextRecord(record.data()) == 0;) {
        char text[64] = {};
        cursor->GetFieldData(1, record.data(), text);
        if (key == text)
          return body(*cursor, record);
      }
      return 'N';
    } catch (const kestro::EKESTROEngineError& e) {
      return e.ErrorCode() == kestro::KESTRO_RECLOCKFAILED ? 'L' : 'X';
    } catch (...) {
      return 'X';
    }
  });
}

inline char LockTheRecord(kestro::TDataCursor& cursor, std::vector<std::uint8_t>& record) {
  cursor.GetCurRecord(record.data(), true);
  return 'S';
}

// Another workstation: a child holding Table locked (or, Exclusive, open
// exclusively) until it is killed.
inline std::unique_ptr<TChildProcess> HoldElsewhere(const std::string& path, const std::string& table,
                                                    bool exclusive) {
  return std::make_unique<TChildProcess>([path, table, exclusive] {
    try {
      kestro::TDataEngine& engine = ChildEngine(false);
      UseShortLockWaits(engine.Settings);
      kestro::TDataSession* session = engine.CreateSession();
      auto* cursor = new kestro::TDataCursor(*session->OpenDataDirectory("Other", path, false));
      cursor->SetTableName(table);
      cursor->Exclusive = exclusive;
      cursor->OpenCursor();
      if (!exclusive)
        cursor->LockTable();
      return 'S';
    } catch (...) {
      return 'X';
    }
  });
}

}  // namespace qv7test

// A custom function declared on the engine component answers inside a
// SELECT: its arguments arrive as a parameter list, its results come back
// in the declared type, and a string result too long for its value is NULL.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROEngine.h"
#include "engine/components/KESTROFunctions.h"
#include "engine/components/KESTROParams.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"
#include "engine/core/cursor/DataCursor.h"
#include "engine/sql/QueryStatement.h"
#include "platform/data/Variant.h"
#include "tests/support/TableTestSupport.h"
#include "tests/support/TempDir.h"

namespace kestro {
namespace {

using namespace plat;

// Registers two functions and one handler that serves both, fills a two-row table through the
// table component, then runs a SELECT directly on a statement object and turns each record into
// one text line. The handler runs while the statement executes, so it must be set before that, and
// what it captures by reference must still be alive. The inner block destroys the statement, then
// the form, before the engine components stop; the temporary folder outlasts them all.
TEST(SqlCustomFunctionTest, ASelectCallsTheEngineComponentsEvent) {
  StartEngineComponents();
  qv7test::TTempDir dir;
  {
    auto form = std::make_unique<TComponent>(nullptr);
    TKESTROEngine& engine = *Engine();
    engine.Functions().Add("Half", ftFloat, {ftInteger});
    engine.Functions().Add("Tag", ftString, {ftString, ftMemo});
    std::vector<std::string> names;
    engine.SetOnCustomFunction([&](TComponent&, const std::string& name, TKESTROParams& params, Variant& result) {
      names.push_back(name);
      // The name arrives in upper case although it was added and called as "Half", so the test
      // must be against "HALF".
      if (name == "HALF") {
        // Dividing by 2.0 keeps the fraction: Qty 5 gives 2.5, where integer division would give
        // 2.
        result = Variant(params[0].AsInteger() / 2.0);
      } else if (params[0].AsString() == "long") {
        result = Variant(std::string(600, 'z'));
      } else {
        std::string text = params[0].AsString();
        // Appending the length of the second argument shows that the 700-character text arrived
        // whole: "a" becomes "a700".
        text += std::to_string(params[1].AsString().size());
        result = Variant(text);
      }
    });
    Session().SetPrivateDir(dir.Path().string());  // the result table's lock stays in the test's folder
    auto* database = new TKESTRODatabase(form.get());
    database->SetDatabaseName("Acme");
    database->SetDirectory(dir.Path().string());
    database->Open();
    auto* t = new TKESTROTable(form.get());
    t->SetDatabaseName("Acme");
    t->SetTableName("Items");
    t->FieldDefs().Add("Code", ftString, 10, true);
    t->FieldDefs().Add("Qty", ftInteger);
    t->IndexDefs().Add("", "Code", ixPrimary);
    t->CreateTable();
    t->Open();
    const char* codes[] = {"a", "long"};
    for (int i = 0; i < 2; ++i) {
      t->Append();
      t->FieldByName("Code")->SetAsString(codes[i]);
      t->FieldByName("Qty")->SetAsInteger(5 + i);
      t->Post();
    }
    t->Close();

    TQueryStatement statement(*database->EngineDirectory());
    // ORDER BY fixes the row order, which the comparison of whole vectors below depends on.
    statement.Prepare("SELECT Code, Half(Qty), Tag(Code, REPEAT('m', 700)) FROM Items ORDER BY Code");
    TDataCursor* cursor = nullptr;
    std::string plan;
    statement.Execute(cursor, {}, false, plan);
    ASSERT_NE(cursor, nullptr);
    std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
    std::vector<std::uint8_t> value(1024);
    std::vector<std::string> rows;
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == 0) {
      std::string row;
      for (std::int32_t n = 1; n <= 3; ++n) {
        const TFieldDefinition& d = cursor->GetFieldDef(n);
        // A true return means the field is NULL, and the buffer is then not read.
        if (cursor->GetFieldData(n, record.data(), value.data())) {
          row += "NULL|";
          continue;
        }
        if (d.DataType == dtFloat) {
          double v = 0;
          std::memcpy(&v, value.data(), 8);
          // Three characters are enough for one digit and one decimal: "2.500000" becomes "2.5".
          row += std::to_string(v).substr(0, 3);
        } else {
          row += reinterpret_cast<const char*>(value.data());
        }
        row += '|';
      }
      rows.push_back(row);
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"a|2.5|a700|", "long|3.0|NULL|"}));
    EXPECT_FALSE(names.empty());
  }
  StopEngineComponents();
}

}  // namespace
}  // namespace kestro

// Custom functions: the declarations, their descriptor records byte for
// byte, the refusals while the engine is active, and a call from a table
// filter through the engine component's event with its result conversions.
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
#include "engine/components/ComponentMessages.h"
#include "engine/library/text/DataTypes.h"
#include "engine/library/text/DateTimeText.h"
#include "engine/library/text/NumericHelpers.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/Variant.h"
#include "tests/support/TableTestSupport.h"
#include "tests/support/TempDir.h"
#include "tests/support/DatabaseErrorText.h"

namespace kestro {
namespace {

using namespace plat;

using qv7test::ErrorOf;

TEST(KESTROFunctionsTest, DescriptorsMatchTheEngineLayout) {
  TKESTROFunctions functions;
  functions.Add("Discount", ftCurrency, {ftInteger, ftMemo, ftFixedChar, ftDateTime});
  // One declaration fills a complete record, the other is two characters too long for the
  // 128-character name field, so the two together cover the layout and the cut.
  functions.Add(std::string(130, 'n'), ftBlob);
  std::vector<TFunctionDescriptor> records = functions.BuildEngineFunctions();
  ASSERT_EQ(records.size(), 2u);

  TFunctionDescriptor expected{};
  // Byte 0 holds the length of the name and the text starts at byte 1. With 128 bytes of room for
  // it, the result type lands at 129, its subtype at 130 and the parameter count at 131.
  expected[0] = 8;
  std::memcpy(&expected[1], "Discount", 8);
  expected[129] = dtFloat;
  expected[130] = stMoney;
  expected[131] = 4;
  // Each parameter takes two bytes, type then subtype, from byte 132 on; these four fill 132 to
  // 139. A memo is the pair dtBlob, stMemo. The rest of the record stays 0, which the comparison
  // of the whole array also checks.
  const std::uint8_t types[] = {dtInteger, 0, dtBlob, stMemo, dtString, stFixedChar, dtTimestamp, 0};
  std::memcpy(&expected[132], types, sizeof types);
  EXPECT_EQ(records[0], expected);

  EXPECT_EQ(records[1][0], 128) << "the name is cut to 128 characters";
  // The last character kept sits at byte 128, directly before the result type; one character more
  // would overwrite byte 129.
  EXPECT_EQ(records[1][128], 'n');
  EXPECT_EQ(records[1][129], dtBlob);
  EXPECT_EQ(records[1][131], 0);
}

TEST(KESTROFunctionsTest, BadDeclarationsAreRefusedBeforeTheirRecord) {
  const struct {
    TFieldType Result;
    std::vector<TFieldType> Params;
    const char* Error;
  } cases[] = {
      {ftUnknown, {}, "No function result type for function 'F'"},
      {ftCursor, {}, "No function result type for function 'F'"},
      {ftInteger, {ftInteger, ftUnknown}, "Function parameter data type missing for function 'F'"},
      {ftInteger, std::vector<TFieldType>(65, ftInteger), "Function 'F' has more than 64 parameters"},
  };
  // Add accepts each of these without a throw. The refusal comes from BuildEngineFunctions, which
  // names the function in its message.
  for (const auto& c : cases) {
    TKESTROFunctions functions;
    functions.Add("F", c.Result, c.Params);
    EXPECT_EQ(ErrorOf([&] { functions.BuildEngineFunctions(); }), c.Error);
  }
  TKESTROFunctions functions;
  // The limit itself passes: 64 parameters give a record with 64 in byte 131, while the 65 in the
  // table above are refused.
  functions.Add("F", ftInteger, std::vector<TFieldType>(64, ftSmallint));
  EXPECT_EQ(functions.BuildEngineFunctions()[0][131], 64);
}

TEST(KESTROFunctionsTest, ASecondFunctionOfOneNameUsesTheFirst) {
  TKESTROFunctions functions;
  functions.Add("Rate", ftFloat);
  // Names are compared without case, so RATE refers to the first declaration and its own ftInteger
  // is not seen.
  functions.Add("RATE", ftInteger);
  EXPECT_EQ(&functions[1], &functions[0]);
  EXPECT_EQ(functions.Item(1).ResultType(), ftFloat);
  // Writing through the second item changes the first one as well, because both stand for one
  // declaration.
  functions.Item(1).SetResultType(ftBCD);
  EXPECT_EQ(functions.Item(0).ResultType(), ftBCD);
  EXPECT_EQ(&functions.FunctionByName("rate"), &functions.Item(0));
  EXPECT_EQ(ErrorOf([&] { functions.FunctionByName("Nope"); }), "Function 'Nope' not found");
}

TEST(KESTROFunctionsTest, ResultsAreConvertedToTheDeclaredType) {
  std::vector<std::uint8_t> out;
  // Each call fills the shared out and returns a copy of it. A check may therefore go on to read
  // out itself, as the BCD case does with out.data().
  auto as = [&](const Variant& v, std::uint8_t type) {
    ConvertCustomFunctionResult(v, type, out);
    return out;
  };
  // The expected bytes are the value as it lies in memory, so a result must have both the right
  // number and the exact width of its type, for example 2 bytes for dtSmallInt.
  auto bytesOf = [](const auto& value) {
    std::vector<std::uint8_t> bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
  };
  EXPECT_EQ(as(Variant(3), dtFloat), bytesOf(3.0));
  EXPECT_EQ(as(Variant("12"), dtInteger), bytesOf(std::int32_t{12}));
  EXPECT_EQ(as(Variant(true), dtSmallInt), bytesOf(std::int16_t{1}));
  EXPECT_EQ(as(Variant(2.5), dtString), (std::vector<std::uint8_t>{'2', '.', '5', 0}));
  const TDateTime when = EncodeDate(2020, 5, 17) + 0.75;
  EXPECT_EQ(as(Variant::Date(when), dtTimestamp), bytesOf(TimeStampToMSecs(DateTimeToTimeStamp(when))));
  ASSERT_EQ(as(Variant(Currency::FromScaled(12345)), dtBCD).size(), kBcdSize);
  // A BCD is compared by its value, not by its bytes: 12345 scaled by four decimals is 1.2345 and
  // has to come back as 12345.
  TCurrency scaled = 0;
  ASSERT_TRUE(TryBcdToCurrency(out.data(), scaled));
  EXPECT_EQ(scaled, 12345);
  // An empty vector means no value. An unassigned variant and a Null one both give it, just as a
  // failed conversion does.
  EXPECT_TRUE(as(Variant(), dtInteger).empty());
  EXPECT_TRUE(as(Variant::Null(), dtInteger).empty());
  EXPECT_TRUE(as(Variant("abc"), dtInteger).empty()) << "a failed conversion gives no value";
  EXPECT_TRUE(as(Variant(1), dtBlob).empty()) << "a BLOB takes strings only";
  EXPECT_EQ(as(Variant("ab"), dtBlob), (std::vector<std::uint8_t>{'a', 'b', 0}));
  // 512 characters and their terminator fill the value; one more is no value.
  EXPECT_EQ(as(Variant(std::string(512, 's')), dtString).size(), 513u);
  EXPECT_TRUE(as(Variant(std::string(600, 's')), dtString).empty());
  EXPECT_TRUE(as(Variant(std::string(600, '7')), dtInteger).empty());
  // The limit of 512 characters does not hold for a BLOB: the same 600 characters pass whole, with
  // the terminator as byte 601.
  EXPECT_EQ(as(Variant(std::string(600, 's')), dtBlob).size(), 601u);
}

// Starts the engine components for each test and leaves opening a database to the test, which has
// to declare its functions first.
class KESTROFunctionsEngineTest : public ::testing::Test {
protected:
  void SetUp() override {
    StartEngineComponents();
    qv7test::UseShortLockWaits(Engine()->EngineObject().Settings);
  }
  void TearDown() override {
    // The form owns the database and the tables, so resetting it frees them while the engine
    // components are still running.
    form.reset();
    StopEngineComponents();
  }
  // Call it after the functions are declared; with the database and a table open, the engine
  // refuses new ones with msg::EngineActive.
  void OpenDatabase() {
    database = new TKESTRODatabase(form.get());
    database->SetDatabaseName("Acme");
    database->SetDirectory(dir.Path().string());
    database->Open();
  }
  // Items: Code, Qty 1 to 6, a memo Note.
  TKESTROTable& MakeItems() {
    auto* t = new TKESTROTable(form.get());
    t->SetName("tblItems");
    t->SetDatabaseName("Acme");
    t->SetTableName("Items");
    t->FieldDefs().Add("Code", ftString, 10, true);
    t->FieldDefs().Add("Qty", ftInteger);
    t->IndexDefs().Add("", "Code", ixPrimary);
    t->CreateTable();
    t->Open();
    for (int i = 1; i <= 6; ++i) {
      t->Append();
      std::string code("C");
      code += std::to_string(i);
      t->FieldByName("Code")->SetAsString(code);
      t->FieldByName("Qty")->SetAsInteger(i);
      t->Post();
    }
    return *t;
  }
  static std::vector<std::string> Codes(TDataSet& t) {
    std::vector<std::string> codes;
    for (t.First(); !t.Eof(); t.Next())
      codes.push_back(t.FieldByName("Code")->AsString());
    return codes;
  }

  qv7test::TTempDir dir;
  std::unique_ptr<TComponent> form = std::make_unique<TComponent>(nullptr);
  TKESTRODatabase* database = nullptr;
};

TEST_F(KESTROFunctionsEngineTest, AFilterCallsTheEventAndGetsItsResultInTheDeclaredType) {
  TKESTROEngine& engine = *Engine();
  engine.Functions().Add("Twice", ftFloat, {ftInteger});
  engine.Functions().Add("Label", ftString, {ftString});
  std::vector<std::string> calls;
  // The name arrives in upper case although it is declared and written as Twice, so the handler
  // compares it with TWICE. The handler may set a result of another type than the declared one;
  // the conversion follows after it returns.
  engine.SetOnCustomFunction([&](TComponent&, const std::string& name, TKESTROParams& params, Variant& result) {
    std::string call = name;
    call += ':';
    call += params[0].Name();
    calls.push_back(call);
    if (name == "TWICE")
      result = Variant(params[0].AsInteger() * 2);  // an integer, declared float
    else if (params[0].AsString() == "C2")
      result = Variant(std::string(600, 'x'));  // too long for a string result
    else
    {
      std::string text("<");
      text += params[0].AsString();
      text += '>';
      result = Variant(text);
    }
  });
  OpenDatabase();
  TKESTROTable& t = MakeItems();
  // Qty 3 gives 6 and Qty 4 gives 8, so the filter keeps the rows from C4 on. The handler's
  // integer is compared as the declared float.
  t.SetFilter("Twice(Qty) > 7");
  t.SetFiltered(true);
  EXPECT_EQ(Codes(t), (std::vector<std::string>{"C4", "C5", "C6"}));
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front().rfind("TWICE:", 0), 0u) << calls.front();

  calls.clear();
  // C3 matches through its text <C3>. C2 matches through the second half: its 600 characters are
  // too long for a string result, which makes the result NULL.
  t.SetFilter("Label(Code) = '<C3>' or Label(Code) IS NULL");
  EXPECT_EQ(Codes(t), (std::vector<std::string>{"C2", "C3"})) << "the 600-character result is no value";

  // Declarations are fixed while the engine is active; the same name again is fine.
  EXPECT_EQ(ErrorOf([&] { engine.Functions().Item(0).SetName("Thrice"); }), msg::EngineActive);
  engine.Functions().Item(0).SetName("Twice");
  EXPECT_EQ(ErrorOf([&] { engine.Functions().Add("More", ftInteger); }), msg::EngineActive);

  // Without an event the engine gives no value.
  engine.SetOnCustomFunction({});
  t.SetFilter("Twice(Qty) IS NULL");
  EXPECT_EQ(Codes(t).size(), 6u);
}

TEST_F(KESTROFunctionsEngineTest, ABadDeclarationStopsTheActivation) {
  Engine()->Functions().Add("Broken", ftUnknown);
  // The bad result type that Add let through is reported on activation, with the message of
  // BuildEngineFunctions, and the engine stays inactive.
  EXPECT_EQ(ErrorOf([&] { Engine()->SetActive(true); }), "No function result type for function 'Broken'");
  EXPECT_FALSE(Engine()->Active());
}

}  // namespace
}  // namespace kestro

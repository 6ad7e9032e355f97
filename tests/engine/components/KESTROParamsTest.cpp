// Query parameters: one value per name, the data type a value brings, and
// the engine's form byte for byte (records, slots, BLOB references), its
// limits, and the way back from the engine's form.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/KESTROParams.h"
#include "engine/library/expression/ExpToken.h"
#include "engine/library/text/DataTypes.h"
#include "engine/library/text/DateTimeText.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/DateTime.h"
#include "tests/support/DatabaseErrorText.h"

namespace kestro {
namespace {

using namespace plat;

// A numbered name, built without temporaries that g++ 12 misreads.
std::string KESTROParamsNumbered(const char* prefix, int i) {
  std::string name(prefix);
  name += std::to_string(i);
  return name;
}

using qv7test::ErrorOf;

// The record as bytes, to check the fields the list sets and that all else is 0.
std::vector<std::uint8_t> KESTROParamsBytes(const TFieldDefinition& record) {
  std::vector<std::uint8_t> bytes(sizeof record);
  std::memcpy(bytes.data(), &record, sizeof record);
  return bytes;
}

std::vector<std::uint8_t> ExpectedRecord(std::int16_t number, const std::string& name, std::uint8_t type,
                                         std::uint8_t subType, std::uint16_t size, std::uint8_t scale,
                                         std::uint16_t offset) {
  // The fields sit at fixed offsets: number at 0, name length at 2, name from 3, type at 164,
  // subtype at 165, size at 169, scale at 171, slot offset at 172. Whatever is not set here is
  // expected to be 0, so a stray write anywhere in the 768 bytes shows.
  std::vector<std::uint8_t> bytes(768, 0);
  std::memcpy(&bytes[0], &number, 2);
  bytes[2] = static_cast<std::uint8_t>(name.size());
  std::memcpy(&bytes[3], name.data(), name.size());
  bytes[164] = type;
  bytes[165] = subType;
  std::memcpy(&bytes[169], &size, 2);
  bytes[171] = scale;
  std::memcpy(&bytes[172], &offset, 2);
  return bytes;
}

TEST(KESTROParamsTest, RecordsAndSlotsMatchTheEngineLayout) {
  TKESTROParams params;
  params.Add("Qty").SetAsInteger(7);
  // The slot is sized for the text as given, six characters and a terminator make 7, although the
  // value written into it is cut to Rome.
  params.Add("City").SetAsString("Rome  ");
  params.Add("Amount").SetAsBCD(Currency::FromScaled(123456));  // 12.3456
  params.Add("Code", ftFixedChar).SetValue(Variant("  "));
  // A string of blanks only is cut to nothing and passes as NULL: its present byte is 0, yet its
  // slot still has the full 4 bytes. The fixed string before it keeps its blanks and counts as a
  // value.
  params.Add("Blank").SetAsString("   ");
  // A parameter with a type and no value still gets a slot of its type's size, so the offsets do
  // not depend on which values are missing.
  params.Add("Missing", ftInteger);
  params.Add("Note").SetAsMemo("memo text");
  params.Add("When").SetAsDate(EncodeDate(2024, 2, 29));
  TEngineParams e = params.BuildEngineParams();
  ASSERT_EQ(e.Count, 8);
  ASSERT_EQ(e.Definitions.size(), 8u);

  const std::uint16_t blob = kParamBlobValueSize;
  struct TCase {
    const char* Name;
    std::uint8_t Type, SubType;
    std::uint16_t Size;
    std::uint8_t Scale, Present;
  } cases[] = {
      {"Qty", dtInteger, 0, 4, 0, 1},     {"City", dtString, 0, 7, 0, 1},  {"Amount", dtBCD, 0, 34, 4, 1},
      {"Code", dtString, stFixedChar, 3, 0, 1}, {"Blank", dtString, 0, 4, 0, 0}, {"Missing", dtInteger, 0, 4, 0, 0},
      {"Note", dtBlob, stMemo, blob, 0, 1}, {"When", dtDate, 0, 4, 0, 1},
  };
  // Each slot is one present byte followed by the value, with no gap between slots. Qty needs 1 +
  // 4 bytes, so City starts at 5; City needs 1 + 7, so Amount starts at 13; Amount needs 1 + 34,
  // so Code starts at 48.
  std::uint16_t offset = 0;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const TCase& c = cases[i];
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(KESTROParamsBytes(e.Records[i]),
              ExpectedRecord(static_cast<std::int16_t>(i + 1), c.Name, c.Type, c.SubType, c.Size, c.Scale, offset));
    // Definitions holds pointers into Records and not copies, so they are good only as long as
    // those records stay where they are.
    EXPECT_EQ(e.Definitions[i], &e.Records[i]);
    EXPECT_EQ(e.Values[offset], c.Present);
    offset = static_cast<std::uint16_t>(offset + c.Size + 1);
  }
  // After the last slot the running offset has to equal the size of the buffer, which rules out
  // both padding and a slot that is too short.
  EXPECT_EQ(e.Values.size(), offset);

  const std::uint8_t* v = e.Values.data();
  std::int32_t qty = 0;
  // The value starts one byte after the slot's offset, behind the present byte, and is copied out
  // because nothing aligns it for a direct read.
  std::memcpy(&qty, v + e.Records[0].Offset + 1, 4);
  EXPECT_EQ(qty, 7);
  // Trailing blanks go, a fixed string keeps them.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(v + e.Records[1].Offset + 1)), "Rome");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(v + e.Records[3].Offset + 1)), "  ");
  std::int32_t day = 0;
  std::memcpy(&day, v + e.Records[7].Offset + 1, 4);
  EXPECT_EQ(day, DateTimeToTimeStamp(EncodeDate(2024, 2, 29)).Date);
  // The memo's slot points at a copy the list owns.
  std::int32_t length = 0;
  const char* text = nullptr;
  LoadParamBlob(v + e.Records[6].Offset + 1, length, text);
  EXPECT_EQ(std::string(text, static_cast<std::size_t>(length)), "memo text");
  // There is one view for each parameter, so a view has the index of its parameter; those that are
  // no BLOB have an empty one. The view and the slot share the same address, which shows that
  // there is one copy of the text.
  ASSERT_EQ(e.BlobViews().size(), 8u);
  EXPECT_EQ(e.BlobViews()[6], "memo text");
  EXPECT_EQ(e.BlobViews()[6].data(), text);
  EXPECT_TRUE(e.BlobViews()[0].empty());
}

TEST(KESTROParamsTest, StringsBeyond512CharactersPassAsMemos) {
  TKESTROParams params;
  params.Add("A").SetAsString(std::string(512, 'a'));
  params.Add("B").SetAsString(std::string(513, 'b'));
  TEngineParams e = params.BuildEngineParams();
  // The unary plus hands over a promoted copy. The size word lies at the odd offset 169, and the
  // check macros take references, which should not be bound to a misaligned field.
  EXPECT_EQ(+e.Records[0].DataType, dtString);
  EXPECT_EQ(+e.Records[0].ValueSize, 513);
  EXPECT_EQ(+e.Records[1].DataType, dtBlob);
  EXPECT_EQ(+e.Records[1].SubType, stMemo);
  EXPECT_EQ(+e.Records[1].ValueSize, kParamBlobValueSize);
  // The first slot takes 1 + 513 bytes, 512 characters with their terminator behind the present
  // byte, so the second begins at 514.
  EXPECT_EQ(+e.Records[1].Offset, 514);
  EXPECT_EQ(e.BlobViews()[1], std::string(513, 'b'));
}

TEST(KESTROParamsTest, MarkersOfOneNameShareOneValue) {
  TKESTROParams params;
  // This one has no type yet; it gets ftInteger from the value that is set through the third
  // marker.
  params.Add("Code");
  params.Add("Other", ftInteger);
  params.Add("CODE");
  EXPECT_EQ(&params[2], &params[0]);
  // The index operator leads from a later marker to the first item of its name, so this write
  // lands in item 0.
  params[2].SetAsInteger(5);
  EXPECT_EQ(params[0].AsInteger(), 5);
  EXPECT_EQ(params.Item(2).AsInteger(), 5) << "reads go through the reference";
  // Shared in the list, the value is still written out once for each marker: records 0 and 2 have
  // slots of their own, both holding 5.
  TEngineParams e = params.BuildEngineParams();
  std::int32_t first = 0, third = 0;
  std::memcpy(&first, e.Values.data() + e.Records[0].Offset + 1, 4);
  std::memcpy(&third, e.Values.data() + e.Records[2].Offset + 1, 4);
  EXPECT_EQ(first, 5);
  EXPECT_EQ(third, 5);
  // Renaming the first hands the name's value to the third.
  params.Item(0).SetName("Renamed");
  EXPECT_EQ(&params[2], &params.Item(2));
  // With the first item renamed, the third is the only one left under this name, so it stands for
  // itself and the search finds it.
  EXPECT_EQ(&params.ParamByName("code"), &params.Item(2));
  EXPECT_EQ(ErrorOf([&] { params.ParamByName("Nope"); }), "Parameter 'Nope' not found");
}

TEST(KESTROParamsTest, TheFirstValueDecidesTheDataType) {
  const struct {
    Variant Value;
    TFieldType Type;
  } cases[] = {
      {Variant(Currency::FromInteger(3)), ftBCD}, {Variant::Date(45000.5), ftDateTime},
      {Variant(1), ftInteger},                   {Variant::SmallInt(1), ftSmallint},
      {Variant::Byte(1), ftSmallint},            {Variant::Word(1), ftWord},
      {Variant(2.5), ftFloat},                   {Variant("x"), ftString},
      {Variant(true), ftBoolean},                {Variant::Int64(1), ftLargeint},
      {Variant::ShortInt(1), ftUnknown},         {Variant::Null(), ftUnknown},
  };
  // A fresh parameter takes its type from the variant: currency becomes ftBCD, a byte widens to
  // ftSmallint. Null and a ShortInt decide nothing and leave the type unknown.
  for (const auto& c : cases) {
    TKESTROParam p;
    p.SetValue(c.Value);
    EXPECT_EQ(p.DataType(), c.Type) << Variant::TypeName(c.Value.VarType());
  }
  TKESTROParam p;
  p.SetValue(Variant(Currency::FromInteger(3)));
  // The type is settled by the first value, so a later text does not turn the parameter into a
  // string.
  p.SetValue(Variant("text"));
  EXPECT_EQ(p.DataType(), ftBCD);
  EXPECT_TRUE(p.Bound());
  p.SetDataType(ftInteger);
  EXPECT_TRUE(p.IsNull()) << "a data type change clears the value";
  // Reading a parameter without a value gives 0 and does not throw.
  EXPECT_EQ(p.AsInteger(), 0);
}

TEST(KESTROParamsTest, BadTypesAndLimitsStopTheStatementBeforeAnythingIsBuilt) {
  {
    TKESTROParams params;
    // With neither a type nor a value there is nothing to size a slot by, so the build stops
    // instead of choosing a type.
    params.Add("Fresh");
    EXPECT_EQ(ErrorOf([&] { params.BuildEngineParams(); }), "Field 'Fresh' is of an unknown type");
  }
  {
    TKESTROParams params;
    params.Add("Cur", ftCursor);
    EXPECT_EQ(ErrorOf([&] { params.BuildEngineParams(); }), "Field 'Cur' is of an unsupported type");
  }
  const std::string tooMany =
      "The statement's parameters exceed the engine's limits (%s parameters and %s bytes of values; "
      "at most 1024 parameters and 65535 bytes)";
  {
    TKESTROParams params;
    // Here the count breaks the limit and the bytes do not: 1025 small integers at 1 + 2 bytes
    // each make 3075.
    for (int i = 0; i < 1025; ++i)
      params.Add(KESTROParamsNumbered("P", i)).SetAsSmallInt(1);
    EXPECT_EQ(ErrorOf([&] { params.BuildEngineParams(); }), FormatMessage(tooMany, {"1025", "3075"}));
    params.ClearList();
    for (int i = 0; i < 1024; ++i)
      params.Add(KESTROParamsNumbered("P", i)).SetAsSmallInt(1);
    EXPECT_EQ(params.BuildEngineParams().Count, 1024);
  }
  {
    // 128 strings of 512 characters need 128 * 514 bytes of slots: the
    // 16-bit offsets would wrap.
    TKESTROParams params;
    for (int i = 0; i < 128; ++i)
      params.Add(KESTROParamsNumbered("S", i)).SetAsString(std::string(512, 'x'));
    // The message gives the true need, 128 * 514 = 65792. In 16 bits that sum would wrap to 256
    // and look harmless.
    EXPECT_EQ(ErrorOf([&] { params.BuildEngineParams(); }), FormatMessage(tooMany, {"128", "65792"}));
  }
}

TEST(KESTROParamsTest, TheEngineFormReadsBackIntoAList) {
  TKESTROParams params;
  params.Add("I").SetAsInteger(-42);
  params.Add("S").SetAsString("abc");
  params.Add("F").SetAsCurrency(2.25);
  params.Add("B").SetAsBoolean(true);
  params.Add("D").SetAsDateTime(EncodeDate(2023, 12, 31) + 0.5);
  params.Add("T").SetAsTime(0.25);
  params.Add("N").SetAsBCD(Currency::FromScaled(-15000));
  params.Add("L").SetAsLargeInt(1LL << 40);
  // The slot of a memo holds a pointer to text that belongs to e, so e has to stay alive until the
  // other list has been loaded from it.
  params.Add("M").SetAsMemo(std::string(700, 'm'));
  params.Add("Z", ftWord);
  TEngineParams e = params.BuildEngineParams();

  TKESTROParams back;
  back.LoadFromEngineParams(e.Count, e.Records.data(), e.Values.data());
  ASSERT_EQ(back.Count(), 10);
  EXPECT_EQ(back[0].DataType(), ftInteger);
  EXPECT_EQ(back[0].AsInteger(), -42);
  EXPECT_EQ(back[1].AsString(), "abc");
  EXPECT_EQ(back[2].DataType(), ftCurrency);
  EXPECT_DOUBLE_EQ(back[2].AsFloat(), 2.25);
  EXPECT_TRUE(back[3].AsBoolean());
  EXPECT_DOUBLE_EQ(back[4].AsDateTime(), EncodeDate(2023, 12, 31) + 0.5);
  EXPECT_DOUBLE_EQ(back[5].AsDateTime(), 0.25);
  EXPECT_EQ(back[6].AsCurrency().Scaled(), -15000);
  EXPECT_EQ(back[7].AsLargeInt(), 1LL << 40);
  EXPECT_EQ(back[8].DataType(), ftMemo);
  EXPECT_EQ(back[8].AsString(), std::string(700, 'm'));
  // The type of a parameter without a value survives the trip, because the record carries it apart
  // from the slot's present byte.
  EXPECT_EQ(back[9].DataType(), ftWord);
  EXPECT_TRUE(back[9].IsNull());
  EXPECT_EQ(back[0].Name(), "I");
}

}  // namespace
}  // namespace kestro

namespace kestro {
namespace {

using namespace plat;

// One statement as the split gives it: its text, the names of its markers in order, and the state
// that the next call starts from.
struct TSplit {
  std::string Text;
  std::vector<std::string> Params;
  TSplitState State;
};

// Splits every statement of Sql in turn.
std::vector<TSplit> SplitAll(const std::string& sql) {
  TKESTROParams params;
  TSplitState state;
  std::vector<TSplit> out;
  // Positions count from 1, so the text is used up when the position is one past its size. The
  // state goes from call to call; a fresh one would start over at the first statement.
  while (state.SplitPosition <= static_cast<std::int32_t>(sql.size())) {
    TSplit s;
    // The list is rebuilt on each call, so the names collected below belong to this statement
    // alone.
    params.ParseSQL(sql, state, true, s.Text);
    for (int i = 0; i < params.Count(); ++i)
      s.Params.push_back(params.Item(i).Name());
    s.State = state;
    out.push_back(s);
  }
  return out;
}

TEST(KESTROParamsSplitTest, MarkersQuotesAndCommentsBecomeTheStatementText) {
  // A marker becomes a question mark, with its name plain, in brackets or in quotes, where a
  // doubled quote stands for one. Colons and semicolons inside strings, bracketed names and
  // comments count for nothing. A block comment keeps only its delimiters, a line comment stays
  // whole, and a colon with nothing after it still makes a marker.
  const struct {
    const char* Sql;
    const char* Text;
    std::vector<std::string> Params;
  } cases[] = {
      {"SELECT * FROM A WHERE X = :Name AND D = :[Order Date] OR E = :\"Order Date\"",
       "SELECT * FROM A WHERE X = ? AND D = ? OR E = ?", {"Name", "Order Date", "Order Date"}},
      {"SELECT ':no', [a:b], \"c:d\" FROM T", "SELECT ':no', [a:b], \"c:d\" FROM T", {}},
      {"SET X :=1", "SET X ?=1", {}},
      {"SELECT 'it''s; fine' FROM T", "SELECT 'it''s; fine' FROM T", {}},
      {"SELECT 1 /* a; b */ FROM T", "SELECT 1 /**/ FROM T", {}},
      {"SELECT 1 -- note; here\nFROM T", "SELECT 1 -- note; here\nFROM T", {}},
      {"SELECT :\"a\"\"b\", :x$1@!_", "SELECT ?, ?", {"a\"b", "x$1@!_"}},
      {"SELECT 'open", "SELECT 'open", {}},
      {"SELECT 1 /* open", "SELECT 1 /*", {}},
      {"SELECT :", "SELECT ?", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Sql);
    const std::vector<TSplit> split = SplitAll(c.Sql);
    ASSERT_EQ(split.size(), 1u);
    EXPECT_EQ(split[0].Text, c.Text);
    EXPECT_EQ(split[0].Params, c.Params);
  }
}

TEST(KESTROParamsSplitTest, StatementsKeepTheirLinesAndColumnsInTheWholeText) {
  const std::string sql = "SELECT 1;\r\nUPDATE A SET X = :v; DELETE FROM\nB;  -- end\n";
  const std::vector<TSplit> split = SplitAll(sql);
  ASSERT_EQ(split.size(), 3u) << "blanks and comments after the last ';' make no statement";
  EXPECT_EQ(split[0].Text, "SELECT 1\r\n");
  EXPECT_EQ(split[1].Text, "UPDATE A SET X = ? ");
  EXPECT_EQ(split[1].Params, std::vector<std::string>{"v"});
  EXPECT_EQ(split[2].Text, "DELETE FROM\nB  -- end\n");
  const std::int32_t starts[][2] = {{1, 1}, {2, 1}, {2, 22}};
  for (std::size_t i = 0; i < split.size(); ++i) {
    EXPECT_EQ(split[i].State.StatementLine, starts[i][0]) << i;
    EXPECT_EQ(split[i].State.StatementColumn, starts[i][1]) << i;
  }
  EXPECT_EQ(split[0].State.SplitPosition, 12);
  EXPECT_EQ(split[1].State.SplitPosition, 33);
  EXPECT_EQ(split[2].State.SplitPosition, static_cast<std::int32_t>(sql.size()) + 1);
  EXPECT_EQ(split[2].State.SplitLine, 4);
  EXPECT_EQ(split[2].State.SplitColumn, 1);

  // Without rebuild the list keeps its items.
  TKESTROParams params;
  params.Add("Keep", ftInteger);
  TSplitState state;
  std::string text;
  // The text is still rewritten with question marks, so a caller can set up its own list
  // beforehand and split without losing it.
  params.ParseSQL("SELECT :a", state, false, text);
  EXPECT_EQ(text, "SELECT ?");
  ASSERT_EQ(params.Count(), 1);
  EXPECT_EQ(params.Item(0).Name(), "Keep");
}

TEST(KESTROParamsSplitTest, RandomTextsNeverReadPastTheirEnd) {
  // Under the sanitizers each text sits in a buffer of its own size.
  const char alphabet[] = "ab :;'\"[]-/*\r\n\x80\xff";
  // The fixed seed makes each run produce the same 3000 texts, so a failing round can be repeated.
  std::uint32_t seed = 12345;
  for (int round = 0; round < 3000; ++round) {
    seed = seed * 1103515245u + 12345u;
    // The upper bits choose the length, 0 to 23, since the low bits of such a generator repeat
    // after a few steps.
    const std::size_t length = (seed >> 16) % 24;
    auto bytes = std::make_unique<char[]>(length ? length : 1);
    for (std::size_t i = 0; i < length; ++i) {
      seed = seed * 1103515245u + 12345u;
      // The size less one leaves out the literal's terminator; the two bytes above 0x7f stay in,
      // for code that handles char as signed.
      bytes[i] = alphabet[(seed >> 16) % (sizeof alphabet - 1)];
    }
    const std::string_view sql(bytes.get(), length);
    TKESTROParams params;
    TSplitState state;
    std::string text;
    int statements = 0;
    while (state.SplitPosition <= static_cast<std::int32_t>(length)) {
      const std::int32_t before = state.SplitPosition;
      params.ParseSQL(sql, state, true, text);
      ASSERT_GT(state.SplitPosition, before) << "the split always moves on";
      // A marker shrinks to one character and comments lose their content, so the result cannot be
      // longer than the text.
      ASSERT_LE(text.size(), length);
      ASSERT_GE(state.SplitColumn, 1);
      ++statements;
    }
    // Each call moves on by at least one position, which bounds the number of statements by the
    // length; an empty text makes none.
    ASSERT_LE(statements, static_cast<int>(length));
  }
}

}  // namespace
}  // namespace kestro

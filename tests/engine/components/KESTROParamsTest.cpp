// Query parameters: one value per name, the data type a value brings, and
// the engine's form byte for byte (records, slots, BLOB references), its
// limits, and the way back from the engine's form.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/components/KESTROParams.h"
#include "engine/library/expression/ExpToken.h"
#include "engine/library/text/DataTypes.h"
#include "engine/library/text/DateTimeText.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/DateTime.h"

namespace kestro {
namespace {

using namespace plat;

// A numbered name, built without temporaries that g++ 12 misreads.
std::string Numbered(const char* prefix, int i) {
  std::string name(prefix);
  name += std::to_string(i);
  return name;
}

std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EDatabaseError& e) {
    return e.Message();
  }
  return "";
}

// The record as bytes, to check the fields the list sets and that all else is 0.
std::vector<std::uint8_t> Bytes(const TFieldDefinition& record) {
  std::vector<std::uint8_t> bytes(sizeof record);
  std::memcpy(bytes.data(), &record, sizeof record);
  return bytes;
}

std::vector<std::uint8_t> ExpectedRecord(std::int16_t number, const std::string& name, std::uint8_t type,
                                         std::uint8_t subType, std::uint16_t size, std::uint8_t scale,
                                         std::uint16_t offset) {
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
  params.Add("City").SetAsString("Rome  ");
  params.Add("Amount").SetAsBCD(Currency::FromScaled(123456));  // 12.3456
  params.Add("Code", ftFixedChar).SetValue(Variant("  "));
  params.Add("Blank").SetAsString("   ");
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
  std::uint16_t offset = 0;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const TCase& c = cases[i];
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Bytes(e.Records[i]),
              ExpectedRecord(static_cast<std::int16_t>(i + 1), c.Name, c.Type, c.SubType, c.Size, c.Scale, offset));
    EXPECT_EQ(e.Definitions[i], &e.Records[i]);
    EXPECT_EQ(e.Values[offset], c.Present);
    offset = static_cast<std::uint16_t>(offset + c.Size + 1);
  }
  EXPECT_EQ(e.Values.size(), offset);

  const std::uint8_t* v = e.Values.data();
  std::int32_t qty = 0;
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
  EXPECT_EQ(e.Records[0].DataType, dtString);
  EXPECT_EQ(e.Records[0].ValueSize, 513);
  EXPECT_EQ(e.Records[1].DataType, dtBlob);
  EXPECT_EQ(e.Records[1].SubType, stMemo);
  EXPECT_EQ(e.Records[1].ValueSize, kParamBlobValueSize);
  EXPECT_EQ(e.Records[1].Offset, 514);
  EXPECT_EQ(e.BlobViews()[1], std::string(513, 'b'));
}

TEST(KESTROParamsTest, MarkersOfOneNameShareOneValue) {
  TKESTROParams params;
  params.Add("Code");
  params.Add("Other", ftInteger);
  params.Add("CODE");
  EXPECT_EQ(&params[2], &params[0]);
  params[2].SetAsInteger(5);
  EXPECT_EQ(params[0].AsInteger(), 5);
  EXPECT_EQ(params.Item(2).AsInteger(), 5) << "reads go through the reference";
  TEngineParams e = params.BuildEngineParams();
  std::int32_t first = 0, third = 0;
  std::memcpy(&first, e.Values.data() + e.Records[0].Offset + 1, 4);
  std::memcpy(&third, e.Values.data() + e.Records[2].Offset + 1, 4);
  EXPECT_EQ(first, 5);
  EXPECT_EQ(third, 5);
  // Renaming the first hands the name's value to the third.
  params.Item(0).SetName("Renamed");
  EXPECT_EQ(&params[2], &params.Item(2));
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
  for (const auto& c : cases) {
    TKESTROParam p;
    p.SetValue(c.Value);
    EXPECT_EQ(p.DataType(), c.Type) << Variant::TypeName(c.Value.VarType());
  }
  TKESTROParam p;
  p.SetValue(Variant(Currency::FromInteger(3)));
  p.SetValue(Variant("text"));
  EXPECT_EQ(p.DataType(), ftBCD);
  EXPECT_TRUE(p.Bound());
  p.SetDataType(ftInteger);
  EXPECT_TRUE(p.IsNull()) << "a data type change clears the value";
  EXPECT_EQ(p.AsInteger(), 0);
}

TEST(KESTROParamsTest, BadTypesAndLimitsStopTheStatementBeforeAnythingIsBuilt) {
  {
    TKESTROParams params;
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
    for (int i = 0; i < 1025; ++i)
      params.Add(Numbered("P", i)).SetAsSmallInt(1);
    EXPECT_EQ(ErrorOf([&] { params.BuildEngineParams(); }), FormatMessage(tooMany, {"1025", "3075"}));
    params.ClearList();
    for (int i = 0; i < 1024; ++i)
      params.Add(Numbered("P", i)).SetAsSmallInt(1);
    EXPECT_EQ(params.BuildEngineParams().Count, 1024);
  }
  {
    // 128 strings of 512 characters need 128 * 514 bytes of slots: the
    // 16-bit offsets would wrap.
    TKESTROParams params;
    for (int i = 0; i < 128; ++i)
      params.Add(Numbered("S", i)).SetAsString(std::string(512, 'x'));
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
  EXPECT_EQ(back[9].DataType(), ftWord);
  EXPECT_TRUE(back[9].IsNull());
  EXPECT_EQ(back[0].Name(), "I");
}

}  // namespace
}  // namespace kestro

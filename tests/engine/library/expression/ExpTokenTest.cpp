// TExpToken: the value buffer rule, argument lists, attribute copies and
// comparison, the custom-function parameter form, and the 19-item serialised
// form pinned byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "engine/library/expression/ExpToken.h"
#include "engine/library/expression/ExpressionTree.h"
#include "engine/library/text/DataTypes.h"

namespace kestro {
namespace {

TEST(ExpTokenTest, ValueBufferFollowsTheSizeRule) {
  TExpToken node;
  EXPECT_EQ(node.Capacity(), 1024);
  EXPECT_EQ(node.DataSize(), 0);
  for (int i = 0; i < 1024; ++i)
    ASSERT_EQ(node.Value()[i], 0) << i;

  node.Value()[1023] = 7;
  node.SetDataSize(2000);
  EXPECT_EQ(node.Capacity(), 2000);
  EXPECT_EQ(node.DataSize(), 2000);
  EXPECT_EQ(node.Value()[1023], 7);  // kept
  EXPECT_EQ(node.Value()[1999], 0);  // new bytes zero

  node.SetBufferSize(1500);  // more than 1024 never shrinks
  EXPECT_EQ(node.Capacity(), 2000);
  node.SetDataSize(10);  // 1 to 1024 shrinks back to exactly 1024
  EXPECT_EQ(node.Capacity(), 1024);
  EXPECT_EQ(node.Value()[1023], 7);
  node.SetBufferSize(1);
  EXPECT_EQ(node.Capacity(), 1024);
  node.SetBufferSize(0);
  EXPECT_EQ(node.Capacity(), 0);
  EXPECT_EQ(node.Value(), nullptr);
  node.SetBufferSize(5);
  EXPECT_EQ(node.Capacity(), 1024);

  node.SetStringValue(std::string(3000, 'x'));
  EXPECT_EQ(node.DataSize(), 3001);
  EXPECT_EQ(node.StringValue().size(), 3000u);
  node.SetStringValue("ab");
  EXPECT_EQ(node.DataSize(), 3);
  EXPECT_EQ(node.Capacity(), 1024);
  EXPECT_EQ(node.StringValue(), "ab");
}

TEST(ExpTokenTest, ArgumentListGrowsWithNulls) {
  TExpToken node;
  EXPECT_EQ(node.GetArgument(0), nullptr);
  EXPECT_EQ(node.GetArgument(-1), nullptr);
  TExpToken argument;
  node.SetArgument(3, &argument);
  ASSERT_EQ(node.ArgumentCount(), 4);
  EXPECT_EQ(node.GetArgument(0), nullptr);
  EXPECT_EQ(node.GetArgument(2), nullptr);
  EXPECT_EQ(node.GetArgument(3), &argument);
  EXPECT_EQ(node.GetArgument(4), nullptr);
  node.SetArgument(1, &argument);
  EXPECT_EQ(node.ArgumentCount(), 4);
  node.Arguments.clear();  // the node does not own its arguments
}

TEST(ExpTokenTest, AssignCopiesAttributesAndSharesArguments) {
  TExpTreePtr source(new TExpToken);
  source->Text = "x";
  source->Kind = ekFunction;
  source->Operator = opUpper;
  source->OptimizeLevel = 2;
  source->EstimatedRecords = 5;
  source->EstimatedCost = 6;
  source->OptimizerValue = 7;
  source->ColumnName = "Name";
  source->FieldNumber = 3;
  source->TableName = "T";
  source->PrefixLength = 4;
  source->IgnoreCase = true;
  source->DataType = dtString;
  source->SubType = stFixedChar;
  source->Scale = 2;
  source->Line = 8;
  source->Column = 9;
  source->Clamped = true;
  source->SetStringValue(std::string(1500, 'v'));
  source->SetArgument(0, new TExpToken);

  TExpToken* copy = new TExpToken;
  copy->Assign(*source);
  EXPECT_EQ(copy->Text, "x");
  EXPECT_EQ(copy->OptimizeLevel, 2);
  EXPECT_EQ(copy->EstimatedCost, 6);
  EXPECT_EQ(copy->OptimizerValue, 7);
  EXPECT_EQ(copy->FieldNumber, 3);
  EXPECT_EQ(copy->TableName, "T");
  EXPECT_TRUE(copy->Clamped);
  EXPECT_EQ(copy->Capacity(), 1501);
  EXPECT_EQ(copy->StringValue(), std::string(1500, 'v'));
  EXPECT_EQ(copy->Line, 0);  // position and wire fields are not copied
  EXPECT_EQ(copy->Column, 0);
  EXPECT_TRUE(SameTokenAttributes(*copy, *source));
  EXPECT_EQ(copy->GetArgument(0), source->GetArgument(0));  // shared, not copied

  // Freeing the copy's arguments frees those of the node it was copied from.
  FreeExpressionTree(copy);
  EXPECT_EQ(copy, nullptr);
  source->Arguments.clear();

  TExpToken value;
  value.Text = "keep";
  value.AssignValue(*source);
  EXPECT_EQ(value.Text, "keep");
  EXPECT_EQ(value.Kind, 0);
  EXPECT_EQ(value.DataType, dtString);
  EXPECT_EQ(value.DataSize(), 1501);
  EXPECT_TRUE(value.Clamped);
  EXPECT_EQ(value.Scale, 2);
}

TEST(ExpTokenTest, SameTokenAttributesComparesOwnFieldsOnly) {
  auto constant = [](std::int32_t v) {
    auto* node = new TExpToken;
    node->Kind = ekConstant;
    node->DataType = dtInteger;
    node->SetDataSize(4);
    std::memcpy(node->Value(), &v, 4);
    return TExpTreePtr(node);
  };
  TExpTreePtr one = constant(1), otherOne = constant(1), two = constant(2);
  EXPECT_TRUE(SameTokenAttributes(*one, *otherOne));
  EXPECT_FALSE(SameTokenAttributes(*one, *two));
  otherOne->IsNull = true;
  EXPECT_FALSE(SameTokenAttributes(*one, *otherOne));

  TExpToken a, b;
  a.Kind = b.Kind = ekColumn;
  a.ColumnName = "Name";
  b.ColumnName = "NAME";
  a.TableName = "\xE4t";  // Windows-1252 letters compare ignoring case too
  b.TableName = "\xC4T";
  a.Value()[0] = 1;  // column values are not compared
  EXPECT_TRUE(SameTokenAttributes(a, b));
  // Every attribute in the list counts.
  const std::vector<void (*)(TExpToken&)> changes = {
      [](TExpToken& n) { n.Operator = 3; },          [](TExpToken& n) { n.PrefixLength = 2; },
      [](TExpToken& n) { n.IgnoreCase = true; },     [](TExpToken& n) { n.SpareFlag = 1; },
      [](TExpToken& n) { n.DataType = 1; },          [](TExpToken& n) { n.SubType = 1; },
      [](TExpToken& n) { n.SetDataSize(9); },        [](TExpToken& n) { n.Scale = 1; },
      [](TExpToken& n) { n.ColumnName.pop_back(); }, [](TExpToken& n) { n.TableName.assign(1, 'u'); },
  };
  for (std::size_t i = 0; i < changes.size(); ++i) {
    TExpToken changed;
    changed.Assign(b);
    changes[i](changed);
    EXPECT_FALSE(SameTokenAttributes(a, changed)) << i;
  }
}

TEST(ExpTokenTest, LongStringsPassToCustomFunctionsAsMemo) {
  TExpToken node;
  node.DataType = dtString;
  node.SetStringValue(std::string(600, 's'));
  EXPECT_EQ(node.GetParamDataType(), dtBlob);
  EXPECT_EQ(node.GetParamSubtype(), stMemo);
  ASSERT_EQ(node.GetParamSize(), 12);  // int32 length, then an unaligned 8-byte address
  std::uint8_t slot[12];
  node.GetParamValue(slot);
  std::int32_t length = 0;
  const char* text = nullptr;
  LoadParamBlob(slot, length, text);
  EXPECT_EQ(length, 600);
  EXPECT_EQ(text, reinterpret_cast<const char*>(node.Value()));

  node.SetStringValue(std::string(512, 's'));
  EXPECT_EQ(node.GetParamDataType(), dtString);
  EXPECT_EQ(node.GetParamSize(), 513);
  std::vector<char> copy(513, 'x');
  node.GetParamValue(copy.data());
  EXPECT_EQ(std::string(copy.data()), std::string(512, 's'));

  node.DataType = dtBlob;  // a BLOB-typed value passes as memo whatever its length
  node.SubType = stGraphic;
  node.SetStringValue("memo");
  EXPECT_EQ(node.GetParamDataType(), dtBlob);
  EXPECT_EQ(node.GetParamSubtype(), stMemo);
  node.GetParamValue(slot);
  LoadParamBlob(slot, length, text);
  EXPECT_EQ(length, 4);

  node.DataType = dtInteger;
  node.SubType = 0;
  node.SetDataSize(4);
  const std::int32_t v = -5;
  std::memcpy(node.Value(), &v, 4);
  std::int32_t out = 0;
  EXPECT_EQ(node.GetParamSize(), 4);
  node.GetParamValue(&out);
  EXPECT_EQ(out, -5);
}

// A node with a distinct value in every serialised field.
TExpTreePtr SampleNode() {
  TExpTreePtr node(new TExpToken);
  node->Text = "ab";
  node->Kind = ekConstant;
  node->Operator = 0;
  node->OptimizeLevel = 2;
  node->ColumnName = "C";
  node->FieldNumber = 0x0102;
  node->SetDataSize(2);
  node->Value()[0] = 0x41;
  node->Value()[1] = 0;
  node->IsNull = false;
  node->PrefixLength = 7;
  node->IgnoreCase = true;
  node->SpareFlag = 0;
  node->DataType = dtString;
  node->SubType = stFixedChar;
  node->Scale = 3;
  node->WireLeft = 0x11;
  node->WireRight = 0x22;
  node->Arguments.assign(2, nullptr);
  node->WireArguments = 0x33;
  return node;
}

const std::vector<std::uint8_t> kSampleBytes = {
    2, 0, 0, 0, 'a',  'b',         // 1 Text
    1, 0, 0, 0, 6,                 // 2 Kind
    1, 0, 0, 0, 0,                 // 3 Operator
    1, 0, 0, 0, 2,                 // 4 OptimizeLevel
    1, 0, 0, 0, 'C',               // 5 ColumnName
    2, 0, 0, 0, 0x02, 0x01,        // 6 FieldNumber
    4, 0, 0, 0, 2,    0,    0, 0,  // 7 DataSize
    2, 0, 0, 0, 0x41, 0,           // 8 value
    1, 0, 0, 0, 0,                 // 9 IsNull
    4, 0, 0, 0, 7,    0,    0, 0,  // 10 PrefixLength
    1, 0, 0, 0, 1,                 // 11 IgnoreCase
    1, 0, 0, 0, 0,                 // 12 SpareFlag
    1, 0, 0, 0, 1,                 // 13 DataType
    1, 0, 0, 0, 31,                // 14 SubType
    1, 0, 0, 0, 3,                 // 15 Scale
    4, 0, 0, 0, 0x11, 0,    0, 0,  // 16 WireLeft
    4, 0, 0, 0, 0x22, 0,    0, 0,  // 17 WireRight
    4, 0, 0, 0, 2,    0,    0, 0,  // 18 argument count
    4, 0, 0, 0, 0x33, 0,    0, 0,  // 19 WireArguments
};

TEST(ExpTokenTest, SerialisedItemsArePinned) {
  TExpTreePtr node = SampleNode();
  EXPECT_EQ(node->GetSerialSize(), static_cast<std::int32_t>(kSampleBytes.size()));
  std::vector<std::uint8_t> buffer(3, 0xEE);
  const std::int32_t end = node->WriteTo(buffer, 3);
  EXPECT_EQ(end, 3 + static_cast<std::int32_t>(kSampleBytes.size()));
  ASSERT_EQ(buffer.size(), kSampleBytes.size() + 3);
  EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin() + 3, buffer.end()), kSampleBytes);
  EXPECT_EQ(buffer[0], 0xEE);

  // A larger buffer is never shrunk; bytes after the items stay.
  std::vector<std::uint8_t> big(500, 0xEE);
  EXPECT_EQ(node->WriteTo(big, 0), static_cast<std::int32_t>(kSampleBytes.size()));
  EXPECT_EQ(big.size(), 500u);
  EXPECT_EQ(big[kSampleBytes.size()], 0xEE);

  // Writing past the end of a short buffer zero-fills the gap.
  std::vector<std::uint8_t> gap(1, 0xEE);
  node->WriteTo(gap, 4);
  EXPECT_EQ(gap[1], 0);
  EXPECT_EQ(gap[3], 0);
}

TEST(ExpTokenTest, ReadFromRestoresEveryItemAndRewritesTheSameBytes) {
  std::vector<std::uint8_t> bytes(5, 0);
  bytes.insert(bytes.end(), kSampleBytes.begin(), kSampleBytes.end());
  TExpTreePtr read(new TExpToken);
  read->TableName = "untouched";
  read->Arguments.assign(5, nullptr);
  const std::int32_t end = read->ReadFrom(bytes.data(), bytes.size(), 5);
  EXPECT_EQ(end, static_cast<std::int32_t>(bytes.size()));
  EXPECT_EQ(read->Text, "ab");
  EXPECT_EQ(read->Kind, ekConstant);
  EXPECT_EQ(read->OptimizeLevel, 2);
  EXPECT_EQ(read->ColumnName, "C");
  EXPECT_EQ(read->FieldNumber, 0x0102);
  EXPECT_EQ(read->DataSize(), 2);
  EXPECT_EQ(read->StringValue(), "A");
  EXPECT_EQ(read->PrefixLength, 7);
  EXPECT_TRUE(read->IgnoreCase);
  EXPECT_EQ(read->SubType, stFixedChar);
  EXPECT_EQ(read->Scale, 3);
  EXPECT_EQ(read->WireLeft, 0x11);
  EXPECT_EQ(read->WireRight, 0x22);
  EXPECT_EQ(read->WireArguments, 0x33);
  EXPECT_EQ(read->ArgumentCount(), 2);
  EXPECT_EQ(read->GetArgument(0), nullptr);
  EXPECT_EQ(read->TableName, "untouched");  // not serialised
  read->TableName.clear();
  EXPECT_TRUE(SameTokenAttributes(*read, *SampleNode()));

  std::vector<std::uint8_t> again;
  EXPECT_EQ(read->WriteTo(again, 0), static_cast<std::int32_t>(kSampleBytes.size()));
  EXPECT_EQ(again, kSampleBytes);
  read->Arguments.clear();
}

TEST(ExpTokenTest, RoundTripsNodesOfEveryShape) {
  std::vector<TExpTreePtr> nodes;
  nodes.emplace_back(new TExpToken);  // all zero
  nodes.emplace_back(SampleNode());
  {
    TExpTreePtr big(new TExpToken);
    big->Text = std::string(70000, 't');
    big->ColumnName = std::string(255, 'c');
    big->DataType = dtBlob;
    big->SetStringValue(std::string(5000, '\x80'));
    big->IsNull = true;
    big->SpareFlag = 0xFF;
    big->PrefixLength = -1;
    big->FieldNumber = -2;
    nodes.push_back(std::move(big));
  }
  {
    TExpTreePtr freed(new TExpToken);  // a freed buffer serialises as an empty value
    freed->SetBufferSize(0);
    nodes.push_back(std::move(freed));
  }
  for (const TExpTreePtr& node : nodes) {
    std::vector<std::uint8_t> first;
    const std::int32_t end = node->WriteTo(first, 0);
    ASSERT_EQ(end, node->GetSerialSize());
    TExpToken read;
    ASSERT_EQ(read.ReadFrom(first.data(), first.size(), 0), end);
    EXPECT_TRUE(SameTokenAttributes(read, *node));
    EXPECT_EQ(read.Text, node->Text);
    std::vector<std::uint8_t> second;
    read.WriteTo(second, 0);
    EXPECT_EQ(second, first);
  }
}

TEST(ExpTokenTest, ReadFromRefusesMalformedItems) {
  // Every truncation is refused.
  for (std::size_t size = 0; size < kSampleBytes.size(); ++size) {
    TExpToken node;
    EXPECT_EQ(node.ReadFrom(kSampleBytes.data(), size, 0), -1) << size;
  }
  TExpToken node;
  EXPECT_EQ(node.ReadFrom(nullptr, 10, 0), -1);
  EXPECT_EQ(node.ReadFrom(kSampleBytes.data(), kSampleBytes.size(), 500), -1);

  auto patched = [](std::size_t offset, std::uint8_t value) {
    std::vector<std::uint8_t> bytes = kSampleBytes;
    bytes[offset] = value;
    return bytes;
  };
  const std::vector<std::vector<std::uint8_t>> bad = {
      patched(6, 2),      // Kind item of 2 bytes
      patched(36, 3),     // DataSize says 3, the value item holds 2
      patched(41, 0xFF),  // value item longer than the buffer
      patched(106, 0x7F)  // argument count far beyond the buffer
  };
  for (const auto& bytes : bad) {
    TExpToken reader;
    EXPECT_EQ(reader.ReadFrom(bytes.data(), bytes.size(), 0), -1);
  }
  // A column name longer than 255 bytes is not a name.
  TExpToken longName;
  longName.ColumnName = std::string(256, 'c');
  std::vector<std::uint8_t> bytes;
  longName.WriteTo(bytes, 0);
  TExpToken reader;
  EXPECT_EQ(reader.ReadFrom(bytes.data(), bytes.size(), 0), -1);

  // Random damage never reads outside the buffer (the sanitizer build checks).
  std::mt19937 random(77);
  for (int i = 0; i < 3000; ++i) {
    std::vector<std::uint8_t> damaged = kSampleBytes;
    for (int e = 0; e < 3; ++e)
      damaged[random() % damaged.size()] = static_cast<std::uint8_t>(random());
    damaged.resize(random() % (damaged.size() + 1));
    TExpToken target;
    const std::int32_t end = target.ReadFrom(damaged.data(), damaged.size(), 0);
    EXPECT_TRUE(end == -1 || (end > 0 && static_cast<std::size_t>(end) <= damaged.size()));
  }
}

TEST(ExpTokenTest, KindNamesForMessages) {
  EXPECT_EQ(ExpKindName(ekUnary), "unary operator");
  EXPECT_EQ(ExpKindName(ekBinary), "binary operator");
  EXPECT_EQ(ExpKindName(ekCompare), "compare operator");
  EXPECT_EQ(ExpKindName(ekExtended), "extended binary operator");
  EXPECT_EQ(ExpKindName(ekColumn), "column name");
  EXPECT_EQ(ExpKindName(ekConstant), "constant value");
  EXPECT_EQ(ExpKindName(ekFunction), "function name");
  EXPECT_EQ(ExpKindName(ekReserved), "");
}

}  // namespace
}  // namespace kestro

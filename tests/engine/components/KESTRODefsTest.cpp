// The engine's field and index definition lists: the setters' size and
// option rules, the adders, the index search by fields, and the conversion
// of engine field definitions into platform types.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/components/KESTRODefs.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/MemoryDataSet.h"
#include "tests/support/DatabaseErrorText.h"

namespace kestro {
namespace {

using namespace plat;

using qv7test::ErrorOf;

// Goes through Add, then the setters, then the exchange with platform definitions. Size rules
// differ between them: Add rejects a bad size and drops the definition, while SetSize raises the
// same error but keeps the value.
TEST(KESTRODefsTest, FieldAddsKeepTheSizeRules) {
  TMemoryDataSet table;
  table.SetName("tblVendor");
  // One size per row, with storedSize compared for accepted rows alone. Strings pass up to 512.
  // The size 0x10005 passes because its low 16 bits are 5, yet it is stored whole.
  struct Case {
    TFieldType type;
    int size;
    std::string error;  // "" when accepted
    int storedSize;
  } cases[] = {
      {ftString, 0, "", 0},  // the type's default 20 is overwritten
      {ftString, 30, "", 30},
      {ftString, 512, "", 512},
      {ftString, 600, "tblVendor: Invalid field size", 0},
      {ftString, 0x10000 + 5, "", 0x10000 + 5},  // only the low 16 bits are tested
      {ftFixedChar, 513, "tblVendor: Invalid field size", 0},
      {ftBytes, 16, "", 16},
      {ftGuid, 38, "", 38},
      {ftInteger, 0, "", 0},
      {ftInteger, 4, "tblVendor: Invalid field size", 0},
      {ftDate, 8, "tblVendor: Invalid field size", 0},
      {ftBCD, 4, "", 4},
      {ftBCD, 32, "", 32},
      {ftBCD, 33, "tblVendor: Invalid field size", 0},
      {ftUnknown, 99, "", 99},  // no type, no check
  };
  for (const Case& c : cases) {
    // A new list for each row, so the count afterwards is 1 or 0 whatever the earlier rows did.
    TKESTROFieldDefs defs(&table);
    const std::string error = ErrorOf([&] { defs.Add("Field", c.type, c.size); });
    EXPECT_EQ(error, c.error) << FieldTypeName(c.type) << " " << c.size;
    if (c.error.empty()) {
      ASSERT_EQ(defs.Count(), 1);
      EXPECT_EQ(defs[0]->Size(), c.storedSize);
      // A definition added without a field number keeps 0.
      EXPECT_EQ(defs[0]->FieldNo(), 0);
    } else {
      EXPECT_EQ(defs.Count(), 0) << "a refused definition is not kept";
    }
  }

  TKESTROFieldDefs defs(&table);
  EXPECT_EQ(ErrorOf([&] { defs.Add("", ftInteger); }), "tblVendor: Field name missing");
  int changes = 0;
  // Hooked up after the refused add above, so the counter sees the next add alone. That add sets
  // several properties, which must still be announced as one change.
  defs.OnUpdate = [&changes](TDefCollection&) { ++changes; };
  TKESTROFieldExtras extras;
  extras.DefaultValue = "'CAD'";
  extras.Description = "Currency code";
  extras.CharCase = fcUpperCase;
  TKESTROFieldDef* code = defs.Add(7, "CurrencyCode", ftString, 3, true, extras);
  EXPECT_EQ(changes, 1) << "one change for the whole add";
  EXPECT_EQ(code->FieldNo(), 7);
  EXPECT_TRUE(code->Required());
  EXPECT_EQ(code->DefaultValue(), "'CAD'");
  EXPECT_EQ(code->CharCase(), fcUpperCase);
  // Names are looked up without regard to case.
  EXPECT_EQ(defs.Find("currencycode"), code);
  EXPECT_EQ(ErrorOf([&] { defs.Find("Rate"); }), "tblVendor: Field 'Rate' not found");

  // Setters: the type brings its default size, a bad size stays stored.
  code->SetDataType(ftBCD);
  // Changing the type replaces the old size 3 with the BCD default of 4. The limit for this type
  // is 32, so the 40 set next is out of range.
  EXPECT_EQ(code->Size(), 4);
  EXPECT_EQ(ErrorOf([&] { code->SetSize(40); }), "tblVendor: Invalid field size");
  EXPECT_EQ(code->Size(), 40);
  code->SetRequired(false);
  // Required is kept as a bit of Attributes, so clearing one clears the other.
  EXPECT_EQ(code->Attributes() & faRequired, 0u);

  // To and from the platform's definitions.
  TFieldDef* platform = table.FieldDefs().AddFieldDef();
  defs.Add("Amount", ftCurrency)->AssignTo(*platform);
  EXPECT_EQ(platform->Name(), "Amount");
  EXPECT_EQ(platform->DataType(), ftCurrency);
  // The platform's definition accepts 700 without complaint, so the engine's limit of 512 is first
  // applied when the definition is assigned back.
  platform->SetDataType(ftString);
  platform->SetSize(700);
  EXPECT_EQ(ErrorOf([&] { defs[1]->Assign(*platform); }), "tblVendor: Invalid field size")
      << "a platform definition's size is checked";
  EXPECT_EQ(defs.ItemName(1, "frmMain", false), "Amount") << "a named item keeps its name";
  defs.Items(1)->SetName("");
  // An unnamed item gets the given name, KESTR and its position counted from 1; item 1 is the
  // second, hence the 2.
  EXPECT_EQ(defs.ItemName(1, "frmMain", false), "frmMainKESTR2");
}

// First the rules that tie an index's options to its field lists, then the search for an index by
// fields. The search uses the definitions left by the first part, so changing an option there can
// change which index is found.
TEST(KESTRODefsTest, IndexRules) {
  TMemoryDataSet table;
  table.SetName("tblCheque");
  TKESTROIndexDefs defs(&table);
  TKESTROIndexDef* primary = defs.Add("", "ChequeID", ixPrimary | ixUnique);
  EXPECT_EQ(primary->DisplayName(), "<Primary>");
  // The primary index has the empty name, so a second one is refused as a duplicate of ''.
  EXPECT_EQ(ErrorOf([&] { defs.Add("", "VendorID", ixPrimary); }), "tblCheque: Duplicate index name ''");
  TKESTROIndexDef* byDate = defs.Add("ChequeDate", "ChequeDate;ChequeNo", 0, "ChequeDate;ChequeNo");
  EXPECT_TRUE(byDate->Options() & ixDescending) << "descending fields make the index descending";
  byDate->SetDescFields("");
  EXPECT_TRUE(byDate->Options() & ixDescending) << "clearing never removes it";
  TKESTROIndexDef* byNo = defs.Add("ChequeNo", "ChequeNo", 0);
  // Making the whole index descending copies its fields into the list of descending fields.
  byNo->SetOptions(ixDescending);
  EXPECT_EQ(byNo->DescFields(), "ChequeNo");
  byNo->SetOptions(ixExpression);
  EXPECT_EQ(byNo->Fields(), "") << "an expression index shows no fields";
  // This also leaves ChequeNo as a plain ascending index, which the lookup of CHEQUENO below
  // needs; descending indexes are skipped.
  byNo->SetFields("ChequeNo");
  EXPECT_EQ(byNo->Options(), 0u) << "setting the fields drops the expression";
  EXPECT_EQ(defs.Find("chequeno"), byNo);
  EXPECT_EQ(ErrorOf([&] { defs.Find("Amount"); }), "tblCheque: Index 'Amount' not found");

  defs.Add("VendorIDChequeNo", "VendorID;ChequeNo", 0);
  defs.Add("VendorIDX", "VendorIDX", 0);
  defs.Add("NameCI", "Name", ixCaseInsensitive);
  struct Lookup {
    std::string fields;
    bool caseInsensitive;
    std::string found;  // "-" for none
  } lookups[] = {
      {"vendorid", false, "VendorIDChequeNo"},  // pass 2: followed by ";", not "X"
      {"ChequeDate", false, "-"},               // descending indexes are skipped
      {"CHEQUENO", false, "ChequeNo"},
      {"Name", true, "NameCI"},
      {"ChequeNo", true, "-"},
      {"VendorID;ChequeNo", false, "VendorIDChequeNo"},
  };
  for (const Lookup& l : lookups) {
    // Returns null when nothing fits, whereas FindIndexForFields raises an error. The case option
    // must match as well: ChequeNo has an index, but not a case-insensitive one, so that lookup
    // finds none.
    TKESTROIndexDef* def = defs.GetIndexForFields(l.fields, l.caseInsensitive);
    EXPECT_EQ(def ? def->Name() : "-", l.found) << l.fields;
  }
  EXPECT_EQ(ErrorOf([&] { defs.FindIndexForFields("Amount"); }), "tblCheque: No index for fields 'Amount'");

  TIndexDef platform;
  byDate->AssignTo(platform);
  EXPECT_EQ(platform.Fields(), "ChequeDate;ChequeNo");
  EXPECT_TRUE(platform.Options() & ixDescending);
}

// Runs engine type and subtype pairs through EngineFieldToPlatform. The subtype can change the
// result, as with type 6, which is an integer by itself and an auto-increment with subtype 29.
// Types without a counterpart, such as 200, give ftUnknown and no error.
TEST(KESTRODefsTest, EngineFieldsConvertToPlatformTypes) {
  struct Case {
    std::uint8_t type, subType;
    std::uint16_t size;
    std::uint8_t decimals;
    TFieldType expected;
    int expectedSize;
  } cases[] = {
      {1, 0, 30, 0, ftString, 30},      {1, 31, 4, 0, ftFixedChar, 4},  {1, 32, 10, 0, ftWideString, 10},
      {1, 50, 38, 0, ftGuid, 38},       {9, 31, 8, 0, ftFixedChar, 8},  {15, 0, 100, 0, ftVarBytes, 100},
      {2, 0, 0, 0, ftDate, 0},          {3, 0, 0, 0, ftBlob, 0},        {3, 22, 0, 0, ftMemo, 0},
      {3, 33, 0, 0, ftMemo, 0},         {3, 26, 0, 0, ftGraphic, 0},    {3, 36, 0, 0, ftBlob, 0},
      {4, 0, 0, 0, ftBoolean, 0},       {5, 0, 0, 0, ftSmallint, 0},    {6, 0, 0, 0, ftInteger, 0},
      {6, 29, 0, 0, ftAutoInc, 0},      {7, 0, 0, 0, ftFloat, 0},       {7, 21, 0, 0, ftCurrency, 0},
      {8, 0, 0, 2, ftBCD, 2},           {10, 0, 0, 0, ftTime, 0},       {11, 0, 0, 0, ftDateTime, 0},
      {12, 0, 0, 0, ftWord, 0},         {13, 0, 0, 0, ftInteger, 0},    {14, 0, 0, 0, ftUnknown, 0},
      {18, 0, 0, 0, ftLargeint, 0},     {19, 0, 0, 0, ftLargeint, 0},   {21, 0, 0, 0, ftArray, 0},
      {23, 0, 0, 0, ftDataSet, 0},      {24, 0, 0, 0, ftUnknown, 0},    {200, 0, 0, 0, ftUnknown, 0},
  };
  for (const Case& c : cases) {
    TFieldDefinition d{};
    d.FieldNo = 3;
    d.Name.Assign("Amount");
    d.DataType = c.type;
    d.SubType = c.subType;
    d.Size = c.size;
    // For a BCD field the platform size comes from the decimals: the row with size 0 and 2
    // decimals expects size 2.
    d.Decimals = c.decimals;
    d.Required = 1;
    d.Description.Assign("Invoice amount");
    d.MinValue.Assign("0");
    const TPlatformFieldValues v = EngineFieldToPlatform(d);
    EXPECT_EQ(v.DataType, c.expected) << int(c.type) << "/" << int(c.subType);
    EXPECT_EQ(v.Size, c.expectedSize) << int(c.type) << "/" << int(c.subType);
    EXPECT_EQ(v.FieldNo, 3);
    EXPECT_EQ(v.Name, "Amount");
    // The flag is passed on unchanged, even for the auto-increment row. The dataset reports such a
    // field as not required, so that rule is applied after this conversion and not in it.
    EXPECT_TRUE(v.Required);
    EXPECT_EQ(v.Extras.Description, "Invoice amount");
    EXPECT_EQ(v.Extras.MinValue, "0");
  }
}

}  // namespace
}  // namespace kestro

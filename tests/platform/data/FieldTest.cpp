// Fields: display and edit formats of money and dates, text events, typed
// conversions and their errors, calculated and lookup fields, BLOB streams,
// persistent fields and the definition collections.
#include <gtest/gtest.h>

#include "platform/data/DataMessages.h"
#include "tests/platform/data/DataSetFixture.h"

using namespace plat;

namespace {

// An invoice line: quantity and price with the money and price formats of
// the invoice window, and a date shown as "dd mmm yy".
class FieldFormatTest : public ::testing::Test {
protected:
  // No field definitions are added, so the persistent fields created here define the dataset's
  // structure. They have to exist before Open.
  void SetUp() override {
    ds.SetName("tblLines");
    ds.FormatSettings().Now = [] { return EncodeDate(2026, 6, 1); };  // a fixed year for the century window
    amount = ds.AddField<TCurrencyField>("Amount");
    amount->SetDisplayFormat("#,###,##0.00#;(#,###,##0.00#)");
    amount->SetEditFormat("0.00#");
    price = ds.AddField<TFloatField>("UnitPrice");
    price->SetDisplayFormat("#,###,##0.00###;(#,###,##0.00###)");
    price->SetEditFormat("0.00###");
    plain = ds.AddField<TCurrencyField>("Plain");
    date = ds.AddField<TDateField>("InvoiceDate");
    date->SetDisplayFormat("dd mmm yy");
    period = ds.AddField<TSmallintField>("GLPeriod");
    period->SetDisplayLabel("Period");
    // The range is checked on assignment, so the tests see a refusal at once and not at Post.
    period->SetMinValue(1);
    period->SetMaxValue(12);
    bcd = ds.AddField<TBCDField>("Total");
    bcd->SetCurrency(true);
    flag = ds.AddField<TBooleanField>("Posted");
    name = ds.AddField<TStringField>("Name", fkData, 5);
    big = ds.AddField<TLargeintField>("Big");
    ds.Open();
    // Append puts the dataset into insert state, without which field assignments are refused. The
    // tests work on this unposted record.
    ds.Append();
  }
  TMemoryDataSet ds;
  // The dataset creates these fields and keeps them; the pointers are shortcuts that spare the
  // tests a lookup by name.
  TCurrencyField* amount;
  TFloatField* price;
  TCurrencyField* plain;
  TDateField* date;
  TSmallintField* period;
  TBCDField* bcd;
  TBooleanField* flag;
  TStringField* name;
  TLargeintField* big;
};

// The message of the error an action raises, or "no error".
template <typename Action>
std::string ErrorText(Action&& action) {
  try {
    action();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "no error";
}

TEST_F(FieldFormatTest, MoneyDisplayAndEditText) {
  struct Case {
    double value;
    const char* display;
    const char* edit;
  };
  // The optional third decimal shows up when it is needed: 1234567.8912 rounds to .891, while
  // 1234.5 keeps two decimals. A negative value takes the second section of the display pattern,
  // which gives parentheses and no minus sign. The edit pattern has one section, so -22.405 keeps
  // its sign there.
  for (Case c : {Case{1234.5, "1,234.50", "1234.50"}, Case{-22.405, "(22.405)", "-22.405"}, Case{0, "0.00", "0.00"},
                 Case{1234567.8912, "1,234,567.891", "1234567.891"}}) {
    amount->SetAsFloat(c.value);
    EXPECT_EQ(amount->DisplayText(), c.display) << c.value;
    EXPECT_EQ(amount->Text(), c.edit) << c.value;
  }
  price->SetAsFloat(8);
  EXPECT_EQ(price->DisplayText(), "8.00");
  EXPECT_EQ(price->Text(), "8.00");
  // The pattern allows five decimals at most, so 8.123456 is rounded to 8.12346.
  price->SetAsFloat(8.123456);
  EXPECT_EQ(price->DisplayText(), "8.12346");
  // Without patterns a currency field shows the currency form and edits fixed.
  plain->SetAsFloat(-1234.5);
  EXPECT_EQ(plain->DisplayText(), "($1,234.50)");
  EXPECT_EQ(plain->Text(), "-1234.50");
  // AsString ignores formats: it gives the shortest plain number, where the edit text pads to two
  // decimals.
  EXPECT_EQ(plain->AsString(), "-1234.5");
  // Scaled values count ten-thousandths, so 123456789 is 12345.6789. The display rounds it to two
  // decimals, but the stored value keeps four.
  bcd->SetAsCurrency(Currency::FromScaled(123456789));
  EXPECT_EQ(bcd->DisplayText(), "$12,345.68");
  EXPECT_EQ(bcd->AsCurrency().Scaled(), 123456789);
  plain->Clear();
  EXPECT_EQ(plain->DisplayText(), "") << "null shows nothing";
}

TEST_F(FieldFormatTest, DateDisplayAndEditText) {
  // The fraction is the time of day, here 18:00, which the field has to discard.
  date->SetAsDateTime(EncodeDate(2008, 3, 5) + 0.75);
  EXPECT_EQ(date->DisplayText(), "05 Mar 08");
  EXPECT_EQ(date->Text(), "3/5/2008") << "edit text uses the short date";
  EXPECT_EQ(date->AsDateTime(), EncodeDate(2008, 3, 5)) << "a date field drops the time";
  // The two-digit year is resolved against the date fixed in SetUp, so 99 reads as 1999 whatever
  // day the test runs.
  date->SetText("12/31/99");
  EXPECT_EQ(date->AsDateTime(), EncodeDate(1999, 12, 31));
  // The short date puts the month first, and 31 is no month. The refused text leaves the earlier
  // date in place, as the next check shows.
  EXPECT_THROW(date->SetText("31/12/99"), EConvertError);
  EXPECT_EQ(date->AsDateTime(), EncodeDate(1999, 12, 31));
  date->SetText("");
  EXPECT_TRUE(date->IsNull());
  EXPECT_TRUE(date->AsVariant().IsNull());
  // The same setting governs parsing and edit text. With the day first, 5/3/2008 is 5 March and is
  // written back with leading zeros.
  ds.FormatSettings().ShortDateFormat = "dd/mm/yyyy";
  date->SetText("5/3/2008");
  EXPECT_EQ(date->Text(), "05/03/2008");
}

TEST_F(FieldFormatTest, BadValuesAreRefusedWithThePlatformMessages) {
  auto message = [](auto&& action) {
    try {
      action();
    } catch (const Exception& e) {
      return e.Message();
    }
    return std::string("no error");
  };
  EXPECT_EQ(message([&] { period->SetAsInteger(13); }),
            "13 is not a valid value for field 'Period'. The allowed range is 1 to 12");
  EXPECT_EQ(message([&] { period->SetText("x1"); }), "'x1' is not a valid integer value for field 'Period'");
  // Edit text takes no thousands separators, although the display text produces them. A caller
  // must not feed DisplayText back into SetText.
  EXPECT_EQ(message([&] { amount->SetText("1,234.50"); }),
            "'1,234.50' is not a valid floating point value for field 'Amount'");
  EXPECT_EQ(message([&] { flag->SetText("maybe"); }), "'maybe' is not a valid boolean value for field 'Posted'");
  // A conversion the field type does not offer fails on reading too, even though this field is
  // still null.
  EXPECT_EQ(message([&] { period->AsDateTime(); }), "Cannot access field 'Period' as type DateTime");
  // The currency field accepts this large float; the limit shows when the value is read as
  // Currency, which cannot hold it.
  EXPECT_EQ(message([&] { amount->SetAsFloat(1e300); }), "no error");
  EXPECT_THROW(amount->AsCurrency(), EConvertError) << "beyond the currency range";
  EXPECT_TRUE(period->IsNull()) << "refused values leave the field alone";
  period->SetText("12");
  EXPECT_EQ(period->AsInteger(), 12);
}

TEST_F(FieldFormatTest, NumericKindsConvertIntoEachOther) {
  // Into an integer: floats and amounts round half to even, then the range holds.
  period->SetAsFloat(6.5);
  EXPECT_EQ(period->AsInteger(), 6);
  // 75000 ten-thousandths are 7.5, which rounds to the even 8, just as 6.5 above went down to the
  // even 6.
  period->SetAsCurrency(Currency::FromScaled(75000));
  EXPECT_EQ(period->AsInteger(), 8);
  EXPECT_EQ(period->AsCurrency(), Currency::FromInteger(8));
  // Rounding comes before the range check: 12.6 becomes 13, and the message names 13 and not the
  // value that was passed.
  EXPECT_EQ(ErrorText([&] { period->SetAsFloat(12.6); }),
            "13 is not a valid value for field 'Period'. The allowed range is 1 to 12");
  // 1E19 exceeds the largest 64-bit integer, about 9.22E18. It is reported in its float form
  // because it has no integer form to show.
  EXPECT_EQ(ErrorText([&] { big->SetAsFloat(1e19); }),
            "1E19 is not a valid value for field 'Big'. The allowed range is -9223372036854775808 to "
            "9223372036854775807");
  // This is -2.5, and half to even gives -2.
  big->SetAsCurrency(Currency::FromScaled(-25000));
  EXPECT_EQ(big->AsLargeInt(), -2);
  big->SetAsLargeInt(INT64_MAX);
  // Currency spends four digits of its 64-bit integer on decimals, so the largest 64-bit value
  // does not fit.
  EXPECT_THROW(big->AsCurrency(), EConvertError) << "beyond the currency range";
  // A double cannot hold this integer exactly; the literal is rounded in the same way, so the
  // comparison is still exact.
  EXPECT_EQ(big->AsFloat(), 9223372036854775807.0);

  // Out of a float: the integer reads range-check against the target type.
  price->SetAsLargeInt(3);
  EXPECT_EQ(price->AsCurrency(), Currency::FromInteger(3));
  price->SetAsFloat(2.5e9);
  // 2.5 billion fits into 64 bits but lies above the 32-bit limit of 2147483647, so AsLargeInt
  // succeeds where AsInteger raises.
  EXPECT_EQ(price->AsLargeInt(), 2500000000);
  EXPECT_EQ(ErrorText([&] { price->AsInteger(); }),
            "2500000000 is not a valid value for field 'UnitPrice'. The allowed range is -2147483648 to 2147483647");

  // BCD takes every kind through the currency form.
  bcd->SetAsLargeInt(-5);
  EXPECT_EQ(bcd->AsCurrency(), Currency::FromInteger(-5));
  EXPECT_EQ(bcd->AsFloat(), -5.0);
  // 2.00006 is 20000.6 ten-thousandths, stored as 20001.
  bcd->SetAsFloat(2.00006);
  EXPECT_EQ(bcd->AsCurrency().Scaled(), 20001) << "rounded to four decimals";
  // Scaled by 10000 this would be 1E19, too large for the 64-bit integer behind Currency.
  EXPECT_THROW(bcd->SetAsFloat(1e15), EConvertError);
  EXPECT_EQ(bcd->AsCurrency().Scaled(), 20001) << "a refused value leaves the field alone";
}

TEST_F(FieldFormatTest, StringsBooleansAndVariants) {
  // Text that is too long is shortened silently; no error is raised.
  name->SetAsString("ABCDEFG");
  EXPECT_EQ(name->AsString(), "ABCDE") << "cut to Size";
  name->SetAsVariant(Variant::Null());
  EXPECT_TRUE(name->IsNull());
  // The number is stored as the text "123" and parsed again when read as an integer.
  name->SetValue(123);
  EXPECT_EQ(name->AsInteger(), 123);
  flag->SetDisplayValues("Yes;No");
  // A leading part of a display value is enough, and case does not matter: "n" matches "No" and
  // "YES" matches "Yes".
  flag->SetText("n");
  EXPECT_FALSE(flag->AsBoolean());
  EXPECT_EQ(flag->DisplayText(), "No");
  flag->SetText("YES");
  EXPECT_TRUE(flag->AsBoolean());
  EXPECT_EQ(flag->AsVariant().VarType(), varBoolean);
  // The assigned variant is converted to the field's own type, so reading it back gives a small
  // integer and not the string that went in.
  period->SetValue(Variant("7"));
  EXPECT_EQ(period->AsVariant().VarType(), varSmallint);
  EXPECT_EQ(period->AsFloat(), 7.0);
  bcd->SetValue(Variant(2.5));
  EXPECT_EQ(bcd->AsVariant().VarType(), varCurrency);
}

TEST_F(FieldFormatTest, TextEventsReplaceTheTypesText) {
  // A year kept with four digits and typed as two (the company window's rule).
  TSmallintField* year = period;
  // The fixture's range of 1 to 12 would refuse a four-digit year.
  year->SetMaxValue(2049);
  year->SetMinValue(1);
  // One handler serves both texts: DisplayText passes true and gets 2008, while Text passes false
  // and gets 2008 % 100, which is 8.
  year->OnGetText = [](TField& f, std::string& text, bool displayText) {
    text = f.IsNull() ? "" : (displayText ? f.AsString() : std::to_string(f.AsInteger() % 100));
  };
  year->OnSetText = [](TField& f, const std::string& text) {
    if (text.empty()) {
      f.Clear();
      return;
    }
    int v = StrToInt(text);
    // Entries below 50 belong to the 2000s and the rest to the 1900s: 8 becomes 2008, 49 becomes
    // 2049, 99 becomes 1999. The maximum of 2049 set above matches the upper end of the first
    // group.
    f.SetAsInteger(v < 50 ? 2000 + v : 1900 + v);
  };
  year->SetText("8");
  EXPECT_EQ(year->AsInteger(), 2008);
  EXPECT_EQ(year->Text(), "8");
  EXPECT_EQ(year->DisplayText(), "2008");
  year->SetText("");
  EXPECT_TRUE(year->IsNull());
}

// ---- calculated and lookup fields ----

class CalcLookupTest : public ::testing::Test {
protected:
  // Sets up two items and three lines that cover the interesting cases: a complete line, a line
  // without a price, and a line whose item does not exist.
  void SetUp() override {
    items.SetName("tblItem");
    items.FieldDefs().Add("ItemID", ftInteger);
    items.FieldDefs().Add("ItemNo", ftString, 10);
    items.FieldDefs().Add("TaxCodes", ftString, 3);
    items.Open();
    items.AppendRecord({7, "WIDGET", "GP"});
    items.AppendRecord({8, "GADGET", "G"});

    lines.SetName("tblARInvDet");
    lines.FieldDefs().Add("Seq", ftInteger);
    lines.FieldDefs().Add("ItemID", ftInteger);
    lines.FieldDefs().Add("Quantity", ftFloat);
    lines.FieldDefs().Add("UnitPrice", ftFloat);
    // The data fields must become persistent before the calculated and lookup fields join them.
    // Default fields are created for a dataset that has no persistent ones, so adding ext alone
    // would leave Quantity and the others without fields.
    qv7test::CreatePersistentFields(lines);
    ext = lines.AddField<TCurrencyField>("ExtAmount", fkCalculated);
    itemNo = qv7test::AddLookup(lines, "ItemNo", items, "ItemID", "ItemID", "ItemNo", 10);
    // Runs for the record being computed, so it reads its inputs through the dataset passed in. A
    // missing quantity or price clears the result; otherwise a value from an earlier record could
    // be taken for this one.
    lines.OnCalcFields = [this](TDataSet& d) {
      ++calcRuns;
      TField* q = d.FieldByName("Quantity");
      TField* p = d.FieldByName("UnitPrice");
      if (q->IsNull() || p->IsNull())
        d.FieldByName("ExtAmount")->Clear();
      else
        d.FieldByName("ExtAmount")->SetAsFloat(q->AsFloat() * p->AsFloat());
    };
    // The fields and the handler have to be in place by now, since opening already computes the
    // calculated fields.
    lines.Open();
    lines.AppendRecord({1, 7, 2.0, 10.0});
    lines.AppendRecord({2, 8, 3.0, Variant::Null()});
    // Item 99 is not among the items, so its lookup finds nothing, while the amount can still be
    // computed.
    lines.AppendRecord({3, 99, 1.0, 5.0});
    lines.First();
  }
  // items is declared first and so destroyed last; the lookup field in lines holds a pointer to
  // it.
  TMemoryDataSet items, lines;
  TCurrencyField* ext;
  TStringField* itemNo;
  // Counts runs of the OnCalcFields handler. The tests compare it before and after a change, since
  // the exact number depends on how often the dataset recomputes.
  int calcRuns = 0;
};

TEST_F(CalcLookupTest, ValuesFollowEachRecord) {
  // 2 times 10 for the first line; the third line gives 1 times 5.
  EXPECT_EQ(ext->AsFloat(), 20.0);
  EXPECT_EQ(itemNo->AsString(), "WIDGET");
  lines.Next();
  EXPECT_TRUE(ext->IsNull()) << "null when the price is null";
  EXPECT_EQ(itemNo->AsString(), "GADGET");
  lines.Next();
  EXPECT_TRUE(itemNo->IsNull()) << "an unknown item looks up nothing";
  EXPECT_EQ(ext->AsFloat(), 5.0);
  // Calculated fields have no place in the stored record, which the field number -1 marks.
  EXPECT_EQ(ext->FieldNo(), -1);
  EXPECT_FALSE(ext->CanModify());
}

TEST_F(CalcLookupTest, EditingRecomputesAfterEachChange) {
  lines.Edit();
  // Taken after Edit, so recalculation caused by entering edit state is not mistaken for the
  // effect of the assignment.
  int before = calcRuns;
  lines.FieldByName("Quantity")->SetAsFloat(3);
  EXPECT_EQ(ext->AsFloat(), 30.0);
  EXPECT_GT(calcRuns, before);
  lines.FieldByName("ItemID")->SetAsInteger(8);
  EXPECT_EQ(itemNo->AsString(), "GADGET");
  lines.FieldByName("ItemID")->Clear();
  EXPECT_TRUE(itemNo->IsNull());
  // Cancel brings back the quantity and the item, and the dependent fields are computed again from
  // them.
  lines.Cancel();
  EXPECT_EQ(ext->AsFloat(), 20.0);
  EXPECT_EQ(itemNo->AsString(), "WIDGET");
  // With automatic calculation off, changing the quantity to 5 leaves the old 20 in place until
  // Post, when 5 times 10 gives 50.
  lines.SetAutoCalcFields(false);
  lines.Edit();
  lines.FieldByName("Quantity")->SetAsFloat(5);
  EXPECT_EQ(ext->AsFloat(), 20.0) << "without AutoCalcFields, calculated once per edit";
  lines.Post();
  EXPECT_EQ(ext->AsFloat(), 50.0) << "the stored record is fetched and calculated again";
}

TEST_F(CalcLookupTest, LookupDatasetClosedGivesNull) {
  items.Close();
  // Closing items does not reach the lines by itself; Refresh makes them compute their lookups
  // again. The same holds after reopening.
  lines.Refresh();
  EXPECT_TRUE(itemNo->IsNull());
  items.Open();
  lines.Refresh();
  EXPECT_EQ(itemNo->AsString(), "WIDGET");
  EXPECT_TRUE(items.Bof()) << "lookups do not move the lookup dataset";
}

TEST_F(CalcLookupTest, ACachedLookupReadsItsDatasetOnceUntilRebuilt) {
  int scrolls = 0;
  // Scroll events on items stand in for reads: walking the lookup dataset raises them, and
  // answering from the cached list does not.
  items.AfterScroll = [&](TDataSet&) { ++scrolls; };
  itemNo->SetLookupCache(true);
  lines.Refresh();
  EXPECT_EQ(itemNo->AsString(), "WIDGET");
  // Filling the cache scrolls through items some number of times. The test fixes that number as
  // its baseline and later requires that it has not grown.
  const int read = scrolls;
  EXPECT_GT(read, 0) << "the list is read from the lookup dataset";
  lines.Next();
  EXPECT_EQ(itemNo->AsString(), "GADGET");
  lines.Next();
  EXPECT_TRUE(itemNo->IsNull()) << "a key the list lacks looks up nothing";
  lines.First();
  EXPECT_EQ(itemNo->AsString(), "WIDGET");
  EXPECT_EQ(scrolls, read) << "later lookups answer from the list";

  // The scroll comparison is finished by now, so moving in items no longer disturbs it.
  items.First();
  items.Edit();
  items.FieldByName("ItemNo")->SetAsString("NEW");
  items.Post();
  lines.Refresh();
  EXPECT_EQ(itemNo->AsString(), "WIDGET") << "the list stands until it is rebuilt";
  // Rebuilding the list does not update the current line; the Refresh that follows makes it look
  // up the item again.
  itemNo->RefreshLookupList();
  lines.Refresh();
  EXPECT_EQ(itemNo->AsString(), "NEW");
}

TEST_F(CalcLookupTest, IncompleteLookupIsRefusedAtOpen) {
  lines.Close();
  // The setter accepts this; completeness is checked when the dataset opens.
  itemNo->SetLookupResultField("");
  try {
    lines.Open();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "tblARInvDet: Lookup information for field 'ItemNo' is incomplete");
  }
  // The failed open must leave the dataset closed, not half open with some fields bound.
  EXPECT_FALSE(lines.Active());
}

// ---- BLOB fields ----

class BlobTest : public ::testing::Test {
protected:
  void SetUp() override {
    ds.FieldDefs().Add("ID", ftInteger);
    ds.FieldDefs().Add("Notes", ftMemo);
    ds.FieldDefs().Add("Logo", ftGraphic);
    ds.Open();
    // Two values for three fields: the last field, Logo, stays null, which the display test relies
    // on.
    ds.AppendRecord({1, "first note"});
    ds.First();
    // The cast matches the ftMemo definition. This is a default field, which dies at Close, so the
    // pointer holds as long as the dataset stays open.
    notes = static_cast<TMemoField*>(ds.FieldByName("Notes"));
  }
  TMemoryDataSet ds;
  TMemoField* notes;
};

TEST_F(BlobTest, MemoValuesAndDisplay) {
  EXPECT_EQ(notes->AsString(), "first note");
  // Capital letters mean that the memo has content; a null memo shows "(Memo)". The null Logo
  // below uses the mixed-case form as well.
  EXPECT_EQ(notes->DisplayText(), "(MEMO)");
  EXPECT_EQ(ds.FieldByName("Logo")->DisplayText(), "(Graphic)");
  EXPECT_TRUE(ds.FieldByName("Logo")->IsNull());
  ds.Edit();
  notes->SetAsString("second");
  EXPECT_TRUE(notes->Modified());
  EXPECT_EQ(notes->OldValue().AsString(), "first note");
  ds.Cancel();
  EXPECT_EQ(notes->AsString(), "first note");
  // Cancel resets the field's own modified flag together with its value.
  EXPECT_FALSE(notes->Modified());
  ds.Edit();
  notes->Clear();
  EXPECT_TRUE(notes->IsNull());
  ds.Post();
  EXPECT_TRUE(notes->IsNull());
  EXPECT_EQ(notes->DisplayText(), "(Memo)");
}

TEST_F(BlobTest, StreamsReadWriteAndRefuseOutsideEditing) {
  try {
    // Opening a stream for writing already needs edit or insert state; the refusal does not wait
    // for the first write.
    ds.CreateBlobStream(notes, bmWrite);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Dataset not in edit or insert mode");
  }
  ds.Edit();
  {
    // The inner block ends the stream before the field is read back.
    auto rw = ds.CreateBlobStream(notes, bmReadWrite);
    EXPECT_EQ(rw->Size(), 10) << "read-write keeps the value";
    // "first note" fills 10 bytes, so seeking to 15 leaves a gap of 5, which is filled with zero
    // bytes. Three more for END make 18.
    rw->Seek(15, soBeginning);
    rw->WriteString("END");
    EXPECT_EQ(rw->Size(), 18) << "seek past the end then write grows";
  }
  // The length is given because the text contains zero bytes; without it the string would stop at
  // the first one.
  EXPECT_EQ(notes->AsString(), std::string("first note\0\0\0\0\0END", 18));
  {
    auto w = ds.CreateBlobStream(notes, bmWrite);
    EXPECT_EQ(w->Size(), 0) << "write mode empties";
    // Opened before the write, this stream still sees "abc", so streams work on the shared value
    // and not on a copy taken at opening.
    auto second = ds.CreateBlobStream(notes, bmRead);
    w->WriteString("abc");
    EXPECT_EQ(second->ReadAll(), "abc") << "two streams share the record's value";
  }
  TMemoryStream source(std::string("\x01\x02\x03", 3));
  static_cast<TBlobField*>(ds.FieldByName("Logo"))->LoadFromStream(source);
  ds.Post();
  TMemoryStream out;
  static_cast<TBlobField*>(ds.FieldByName("Logo"))->SaveToStream(out);
  EXPECT_EQ(out.DataString(), std::string("\x01\x02\x03", 3));
  EXPECT_EQ(notes->AsString(), "abc");
  std::vector<uint8_t> bytes;
  // The result is the number of bytes, here the 3 of "abc"; the field is addressed by number, not
  // by name.
  EXPECT_EQ(ds.GetBlobFieldData(notes->FieldNo(), bytes), 3);
}

TEST_F(BlobTest, ReadOnlyMemoIsRefused) {
  notes->SetReadOnly(true);
  // With the dataset in edit state, the refusal can come from the field's read-only flag alone.
  ds.Edit();
  try {
    notes->SetAsString("x");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Field 'Notes' cannot be modified");
  }
}

// ---- persistent fields and definitions ----

TEST(PersistentFieldTest, BindingChecksNamesAndTypes) {
  TMemoryDataSet ds;
  ds.SetName("tblX");
  ds.FieldDefs().Add("ID", ftInteger);
  // The definition says integer and the field is a string; adding it succeeds, and Open finds the
  // conflict when it binds fields to definitions.
  TStringField* wrong = ds.AddField<TStringField>("ID");
  try {
    ds.Open();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "tblX: Type mismatch for field 'ID', expecting: String actual: Integer");
  }
  // The dataset gives up ownership, and since the returned pointer is not kept, the field is
  // destroyed here. Otherwise the next Open would stop at the same type mismatch.
  ds.RemoveField(wrong);
  ds.AddField<TIntegerField>("Missing");
  try {
    ds.Open();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "tblX: Field 'Missing' not found");
  }
  // Name clashes are refused at once by AddField, unlike missing names and wrong types, which wait
  // for Open.
  EXPECT_THROW(ds.AddField<TIntegerField>("missing"), EDatabaseError) << "names are unique ignoring case";
}

TEST(PersistentFieldTest, DefaultFieldsLiveWhileOpen) {
  TMemoryDataSet ds;
  qv7test::DefineInvoice(ds);
  ds.Open();
  EXPECT_TRUE(ds.DefaultFields());
  EXPECT_EQ(ds.FieldCount(), 4);
  EXPECT_TRUE(ds.FieldByName("ID")->Required());
  EXPECT_EQ(ds.FieldByName("Name")->Size(), 20);
  EXPECT_EQ(ds.FieldByName("Amount")->DataType(), ftCurrency);
  EXPECT_EQ(ds.FieldByName("Amount")->Alignment(), taRightJustify);
  ds.Close();
  // Default fields are destroyed at Close, so pointers to them must not be kept across it.
  EXPECT_EQ(ds.FieldCount(), 0);
  // Persistent fields alone define the structure when FieldDefs is empty.
  TMemoryDataSet fromFields;
  fromFields.AddField<TIntegerField>("A");
  fromFields.AddField<TStringField>("B", fkData, 8);
  fromFields.Open();
  // The size of 8 given to the field also limits the stored value: the ninth character is cut.
  fromFields.AppendRecord({1, "12345678X"});
  EXPECT_EQ(fromFields.FieldByName("B")->AsString(), "12345678");
  fromFields.Close();
  EXPECT_EQ(fromFields.FieldCount(), 2) << "persistent fields outlive Close";
  fromFields.Open();
  EXPECT_THROW(fromFields.FieldByName("A")->SetFieldKind(fkCalculated), EDatabaseError) << "needs a closed dataset";
}

TEST(PersistentFieldTest, TheStampMovesWhenTheFieldsChangeAndOnlyThen) {
  // Whoever keeps a field found by name relies on the stamp to know it is
  // still the dataset's.
  TMemoryDataSet ds, other;
  // Two datasets without fields already differ, so a stamp also tells whose fields it belongs to.
  EXPECT_NE(ds.Fields().Stamp(), other.Fields().Stamp());
  TField* a = ds.AddField<TIntegerField>("A");
  uint64_t stamp = ds.Fields().Stamp();
  // Compares with the last seen stamp and then adopts the current one, so a call reports changes
  // since the previous call and not since the start.
  auto moved = [&] {
    const bool changed = ds.Fields().Stamp() != stamp;
    stamp = ds.Fields().Stamp();
    return changed;
  };
  ds.AddField<TFloatField>("B");
  EXPECT_TRUE(moved()) << "added";
  a->SetFieldName("A2");
  EXPECT_TRUE(moved()) << "renamed";
  // Removal hands ownership to the caller; holding the pointer keeps the field alive outside the
  // dataset.
  std::unique_ptr<TField> removed = ds.RemoveField(ds.FieldByName("B"));
  EXPECT_TRUE(moved()) << "removed";
  ds.Open();
  ds.AppendRecord({1});
  ds.Next();
  EXPECT_FALSE(moved()) << "persistent fields outlive records and moves";
  ds.Close();
  ds.Open();
  EXPECT_FALSE(moved()) << "and a reopening";

  TMemoryDataSet defaults;
  qv7test::DefineInvoice(defaults);
  defaults.Open();
  const uint64_t opened = defaults.Fields().Stamp();
  defaults.Close();
  EXPECT_NE(defaults.Fields().Stamp(), opened) << "default fields die at Close";
  const uint64_t closed = defaults.Fields().Stamp();
  // Reopening creates new default fields and a stamp that matches neither earlier one. If the
  // first stamp came back, a pointer from the first opening would be taken for valid.
  defaults.Open();
  EXPECT_NE(defaults.Fields().Stamp(), closed);
  EXPECT_NE(defaults.Fields().Stamp(), opened);
}

TEST(PersistentFieldTest, GetFloatReadsValueAndNullTogether) {
  TMemoryDataSet ds;
  ds.AddField<TIntegerField>("I");
  ds.AddField<TFloatField>("F");
  ds.AddField<TCurrencyField>("C");
  ds.AddField<TStringField>("S", fkData, 8);
  ds.Open();
  // The values reach four field types by position; the last is text, which GetFloat has to parse.
  ds.AppendRecord({7, 2.5, 1.25, "3.5"});
  const struct {
    const char* Field;
    double Value;
  } cases[] = {{"I", 7}, {"F", 2.5}, {"C", 1.25}, {"S", 3.5}};
  for (const auto& c : cases) {
    // Starting from -1 shows that the call writes the variable in both cases: with the value when
    // it returns true, and with 0 when the field is null.
    double value = -1;
    EXPECT_TRUE(ds.FieldByName(c.Field)->GetFloat(value)) << c.Field;
    EXPECT_EQ(value, c.Value) << c.Field;
  }
  ds.AppendRecord({Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null()});
  for (const auto& c : cases) {
    double value = -1;
    EXPECT_FALSE(ds.FieldByName(c.Field)->GetFloat(value)) << c.Field;
    EXPECT_EQ(value, 0) << c.Field;
  }
}

TEST(DefinitionTest, FieldDefsUpdateBracketAndErrors) {
  TMemoryDataSet ds;
  ds.SetName("tblVendor");
  int reports = 0;
  ds.FieldDefs().OnUpdate = [&](TDefCollection&) { ++reports; };
  // Between BeginUpdate and EndUpdate changes are collected: two additions lead to a single report
  // at the end.
  ds.FieldDefs().BeginUpdate();
  ds.FieldDefs().Add("VendorID", ftAutoInc);
  ds.FieldDefs().Add("Name", ftString);
  EXPECT_EQ(reports, 0);
  ds.FieldDefs().EndUpdate();
  EXPECT_EQ(reports, 1);
  EXPECT_EQ(ds.FieldDefs()[1]->Size(), 0) << "Add keeps the size given, 0 included";
  // A definition made without a type gets its default size from SetDataType, unlike Add above,
  // which takes the size as passed.
  TFieldDef* typed = ds.FieldDefs().AddFieldDef();
  typed->SetDataType(ftString);
  EXPECT_EQ(typed->Size(), 20) << "setting the type gives its default size";
  // Removes the trial definition again, so the dataset opens with VendorID and Name alone.
  ds.FieldDefs().Delete(typed->Index());
  // Field numbers count from one, so index 1 has number 2.
  EXPECT_EQ(ds.FieldDefs()[1]->FieldNo(), 2);
  try {
    ds.FieldDefs().Add("", ftInteger);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "tblVendor: Field name missing");
  }
  try {
    ds.FieldDefs().Find("Nope");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "tblVendor: Field 'Nope' not found");
  }
  EXPECT_EQ(ds.FieldDefs().Find("name")->Name(), "Name");
  // The flag can be set on the definition, but the field created at Open ignores it, since the
  // dataset supplies the number itself.
  ds.FieldDefs().Find("VendorID")->SetRequired(true);
  ds.Open();
  EXPECT_FALSE(ds.FieldByName("VendorID")->Required()) << "auto-increment is never required";
  // The unassigned value leaves VendorID to be numbered by the dataset, which gives 1 and then 2.
  ds.AppendRecord({Variant(), "A"});
  ds.AppendRecord({Variant(), "B"});
  EXPECT_EQ(ds.FieldByName("VendorID")->AsInteger(), 2);
}

TEST(DefinitionTest, IndexDefsFindIndexesForFields) {
  TMemoryDataSet ds;
  ds.SetName("tblCheque");
  TIndexDefs defs(&ds);
  defs.Add("", "ChequeID", ixPrimary | ixUnique);
  defs.Add("VendorIDChequeNo", "VendorID;ChequeNo", 0);
  defs.Add("VendorIDX", "VendorIDX", 0);
  defs.Add("DateDesc", "ChequeDate", ixDescending);
  // Names are matched field by field, ignoring case. VendorID is the whole first field of
  // VendorIDChequeNo, so that index serves. VendorIDX merely begins with the same letters and must
  // not match.
  EXPECT_EQ(defs.GetIndexForFields("vendorid", false)->Name(), "VendorIDChequeNo");
  EXPECT_EQ(defs.GetIndexForFields("VendorIDX", false)->Name(), "VendorIDX");
  EXPECT_EQ(defs.GetIndexForFields("ChequeDate", false), nullptr) << "descending indexes are skipped";
  EXPECT_EQ(defs.GetIndexForFields("ChequeID", true), nullptr) << "case-insensitive asks for such an index";
  try {
    // Index names are unique, and the primary index above already uses this one.
    defs.Add("", "Other", ixPrimary);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "tblCheque: Duplicate index name ''");
  }
  try {
    // Raises an error when no index fits, where GetIndexForFields returns null and leaves the
    // decision to the caller.
    defs.FindIndexForFields("Amount");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "tblCheque: No index for fields 'Amount'");
  }
  EXPECT_THROW(defs.Find("Nope"), EDatabaseError);
}

}  // namespace

// The field classes, one per field type: strings (variable and fixed), the
// integer kinds, auto-increment, boolean, float, currency, BCD, date, time,
// date-time (timestamp), bytes, and the BLOB family (binary, memo, graphic).
//
// Native buffer forms (what GetData/SetData and the dataset's field-data
// protocol carry):
//   string, fixed char  Size + 1 bytes, zero-terminated
//   smallint / word     int16 / uint16        integer, autoinc  int32
//   largeint            int64                 boolean           int16 0 or 1
//   float, currency     double                BCD               TBcd (34 bytes)
//   date                int32 day number (1 January 0001 = 1)
//   time                int32 milliseconds since midnight
//   date-time           double milliseconds of the time stamp (days x 86400000 + ms)
//   bytes               Size bytes            var bytes         uint16 length + Size bytes
//   BLOBs               no buffer form: read and written through BLOB streams
#pragma once

#include <memory>

#include "platform/data/Field.h"
#include "platform/data/Stream.h"

namespace plat {

class TStringField : public TField {
public:
  TStringField() : TStringField(ftString) {}
  int DataSize() const override { return Size() + 1; }
  bool FixedChar() const { return DataType() == ftFixedChar; }
  // The value, false when null.
  bool GetValue(std::string& value) const;

protected:
  explicit TStringField(TFieldType type) : TField(type, 20) {}
  std::string GetAsString() const override;
  void SetAsStringImpl(const std::string& value) override;
  int32_t GetAsInteger() const override;
  void SetAsIntegerImpl(int32_t value) override;
  int64_t GetAsLargeInt() const override;
  void SetAsLargeIntImpl(int64_t value) override;
  double GetAsFloat() const override;
  void SetAsFloatImpl(double value) override;
  Currency GetAsCurrency() const override;
  void SetAsCurrencyImpl(Currency value) override;
  TDateTime GetAsDateTime() const override;
  void SetAsDateTimeImpl(TDateTime value) override;
  bool GetAsBoolean() const override;
  void SetAsBooleanImpl(bool value) override;
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& value) override;
  std::string GetText(bool displayText) const override;
  int DefaultWidth() const override { return Size(); }
  void CheckTypeSize(int size) const override;
};

// A string of fixed width (the engine pads it; the text is kept as stored).
class TFixedCharField : public TStringField {
public:
  TFixedCharField() : TStringField(ftFixedChar) {}
};

// Numbers: the display and edit patterns of the number pattern language, and
// the typed accessors of every numeric class. Each class keeps its value in
// one kind (an integer, a float or a currency amount) and gives the steps on
// it: read it, store a value of any kind (converted and checked), and its
// plain text; the conversions between the kinds are written once here.
class TNumericField : public TField {
public:
  const std::string& DisplayFormat() const { return displayFormat_; }
  void SetDisplayFormat(const std::string& format) { ChangeProperty(displayFormat_, format, false); }
  const std::string& EditFormat() const { return editFormat_; }
  void SetEditFormat(const std::string& format) { ChangeProperty(editFormat_, format, false); }
  bool GetFloat(double& value) const override;

protected:
  // A number of one of the three kinds; only the member of its kind counts.
  struct TNumber {
    enum TKind { kInteger, kFloat, kAmount };
    TKind Kind = kInteger;
    int64_t Integer = 0;
    double Float = 0;
    Currency Amount;
    static TNumber OfInteger(int64_t v) { return {kInteger, v, 0, {}}; }
    static TNumber OfFloat(double v) { return {kFloat, 0, v, {}}; }
    static TNumber OfAmount(Currency v) { return {kAmount, 0, 0, v}; }
  };

  TNumericField(TFieldType type, TNumber::TKind kind, int defaultSize = 0);
  // The stored value in the field's kind; false for null.
  virtual bool GetNumber(TNumber& value) const = 0;
  // Converts Value to the field's kind, checks it and stores it; raises the
  // field's range and value errors.
  virtual void SetNumber(const TNumber& value) = 0;
  // The text of a value when no pattern applies.
  virtual std::string PlainText(const TNumber& value, bool displayText) const = 0;

  // Conversions between the kinds. Floats and amounts round to integers half
  // to even; ToInt64 is false for a float beyond the 64-bit range, and
  // ToCurrency raises EConvertError beyond the currency range.
  static bool ToInt64(const TNumber& value, int64_t& out);
  static double ToDouble(const TNumber& value);
  static Currency ToCurrency(const TNumber& value);
  // The general text of a value, as range messages show it.
  std::string NumberText(const TNumber& value) const;
  // Raises "%s is not a valid value for field '%s'. The allowed range is %s to %s".
  [[noreturn]] void RangeError(const std::string& value, const std::string& min, const std::string& max) const;

  int32_t GetAsInteger() const override;
  void SetAsIntegerImpl(int32_t value) override { SetNumber(TNumber::OfInteger(value)); }
  int64_t GetAsLargeInt() const override;
  void SetAsLargeIntImpl(int64_t value) override { SetNumber(TNumber::OfInteger(value)); }
  double GetAsFloat() const override;
  void SetAsFloatImpl(double value) override { SetNumber(TNumber::OfFloat(value)); }
  Currency GetAsCurrency() const override;
  void SetAsCurrencyImpl(Currency value) override { SetNumber(TNumber::OfAmount(value)); }
  // Text and variants are read in the field's kind: an empty text clears the
  // value; one that does not read raises "'%s' is not a valid integer value
  // for field '%s'" (or "... floating point value ...").
  void SetAsStringImpl(const std::string& value) override;
  // A float or currency variant of the value (the integer kinds tag theirs).
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& value) override;
  // The display or edit pattern through FormatFloat/FormatCurr, else PlainText.
  std::string GetText(bool displayText) const override;

private:
  TNumber::TKind kind_;
  std::string displayFormat_, editFormat_;
};

// 64-bit-capable base of the integer kinds; each kind stores its own width
// and range. MinValue/MaxValue both 0 means the type's whole range.
class TIntegerField : public TNumericField {
public:
  TIntegerField() : TIntegerField(ftInteger) {}
  int64_t MinValue() const { return minValue_; }
  void SetMinValue(int64_t value) { minValue_ = value; }
  int64_t MaxValue() const { return maxValue_; }
  void SetMaxValue(int64_t value) { maxValue_ = value; }
  int DataSize() const override;
  // The value, false when null.
  bool GetValue(int64_t& value) const;

protected:
  explicit TIntegerField(TFieldType type);
  bool GetNumber(TNumber& value) const override;
  void SetNumber(const TNumber& value) override;
  std::string PlainText(const TNumber& value, bool displayText) const override;
  std::string GetAsString() const override;
  Variant GetAsVariant() const override;

private:
  int64_t typeMin_, typeMax_;
  int64_t minValue_ = 0, maxValue_ = 0;
};

class TSmallintField : public TIntegerField {
public:
  TSmallintField() : TIntegerField(ftSmallint) {}
};
class TWordField : public TIntegerField {
public:
  TWordField() : TIntegerField(ftWord) {}
};
class TAutoIncField : public TIntegerField {
public:
  TAutoIncField() : TIntegerField(ftAutoInc) {}
};
class TLargeintField : public TIntegerField {
public:
  TLargeintField() : TIntegerField(ftLargeint) {}
};

class TFloatField : public TNumericField {
public:
  TFloatField() : TFloatField(ftFloat) {}
  // Whether the value is money: without patterns, shown in the currency
  // form and edited with CurrencyDecimals.
  bool IsCurrency() const { return currency_; }
  void SetCurrency(bool value) { ChangeProperty(currency_, value, false); }
  int Precision() const { return precision_; }
  void SetPrecision(int value);  // held to 2..15
  double MinValue() const { return minValue_; }
  void SetMinValue(double value) { minValue_ = value; }
  double MaxValue() const { return maxValue_; }
  void SetMaxValue(double value) { maxValue_ = value; }
  int DataSize() const override { return sizeof(double); }
  bool GetValue(double& value) const;

protected:
  explicit TFloatField(TFieldType type);
  bool GetNumber(TNumber& value) const override;
  void SetNumber(const TNumber& value) override;
  std::string PlainText(const TNumber& value, bool displayText) const override;
  std::string GetAsString() const override;

private:
  bool currency_ = false;
  int precision_ = 15;
  double minValue_ = 0, maxValue_ = 0;
};

class TCurrencyField : public TFloatField {
public:
  TCurrencyField() : TFloatField(ftCurrency) {}
};

// Exact decimal money; Size is the number of decimals (default 4).
class TBCDField : public TNumericField {
public:
  TBCDField();
  bool IsCurrency() const { return currency_; }
  void SetCurrency(bool value) { ChangeProperty(currency_, value, false); }
  int Precision() const { return precision_; }
  void SetPrecision(int value) { precision_ = value; }
  Currency MinValue() const { return minValue_; }
  void SetMinValue(Currency value) { minValue_ = value; }
  Currency MaxValue() const { return maxValue_; }
  void SetMaxValue(Currency value) { maxValue_ = value; }
  int DataSize() const override { return 34; }
  // The value, false when null; raises EConvertError "BCD overflow" for a
  // stored value outside the currency range.
  bool GetValue(Currency& value) const;

protected:
  bool GetNumber(TNumber& value) const override;
  void SetNumber(const TNumber& value) override;
  std::string PlainText(const TNumber& value, bool displayText) const override;
  std::string GetAsString() const override;
  void CheckTypeSize(int size) const override;

private:
  bool currency_ = false;
  int precision_ = 0;
  Currency minValue_, maxValue_;
};

class TBooleanField : public TField {
public:
  TBooleanField();
  // "True text;False text", default "True;False".
  const std::string& DisplayValues() const { return displayValues_; }
  void SetDisplayValues(const std::string& values);
  int DataSize() const override { return sizeof(int16_t); }
  bool GetValue(bool& value) const;

protected:
  std::string GetAsString() const override;
  void SetAsStringImpl(const std::string& value) override;
  bool GetAsBoolean() const override;
  void SetAsBooleanImpl(bool value) override;
  int32_t GetAsInteger() const override;
  void SetAsIntegerImpl(int32_t value) override;
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& value) override;
  std::string GetText(bool displayText) const override;

private:
  std::string displayValues_;
  std::string textTrue_ = "True", textFalse_ = "False";
};

// Dates and times; DisplayFormat is the date pattern for display. The edit
// text uses the short date (date), long time (time) or both (date-time).
class TDateTimeField : public TField {
public:
  TDateTimeField() : TDateTimeField(ftDateTime) {}
  const std::string& DisplayFormat() const { return displayFormat_; }
  void SetDisplayFormat(const std::string& format) { ChangeProperty(displayFormat_, format, false); }
  int DataSize() const override;
  bool GetValue(TDateTime& value) const;

protected:
  explicit TDateTimeField(TFieldType type) : TField(type) {}
  std::string GetAsString() const override { return GetText(false); }
  void SetAsStringImpl(const std::string& value) override;
  double GetAsFloat() const override;
  void SetAsFloatImpl(double value) override;
  TDateTime GetAsDateTime() const override;
  void SetAsDateTimeImpl(TDateTime value) override;
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& value) override;
  std::string GetText(bool displayText) const override;
  int DefaultWidth() const override { return 18; }

private:
  std::string displayFormat_;
};

class TDateField : public TDateTimeField {
public:
  TDateField() : TDateTimeField(ftDate) {}
};
class TTimeField : public TDateTimeField {
public:
  TTimeField() : TDateTimeField(ftTime) {}
};

// Fixed (ftBytes) and length-prefixed (ftVarBytes) binary values; the
// string form is the raw bytes.
class TBytesField : public TField {
public:
  TBytesField() : TBytesField(ftBytes) {}
  int DataSize() const override { return DataType() == ftVarBytes ? Size() + 2 : Size(); }

protected:
  explicit TBytesField(TFieldType type) : TField(type, 16) {}
  std::string GetAsString() const override;
  void SetAsStringImpl(const std::string& value) override;
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& value) override;
  std::string GetText(bool displayText) const override;
  void CheckTypeSize(int size) const override;
};
class TVarBytesField : public TBytesField {
public:
  TVarBytesField() : TBytesField(ftVarBytes) {}
};

// Binary large objects, read and written through the dataset's BLOB streams.
class TBlobField : public TField {
public:
  TBlobField() : TBlobField(ftBlob) {}
  bool IsBlob() const override { return true; }
  int DataSize() const override { return 0; }
  // Set once a stream wrote the value in the current record; cleared when the
  // record is posted or cancelled. While set, the field holds the written
  // value open in its dataset.
  bool Modified() const { return modified_; }
  void SetModified(bool value) { modified_ = value; }
  int64_t BlobSize() const;
  bool IsNull() const override;
  void Clear() override;
  // Replaces / copies out the whole value.
  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream) const;
  // Clears the modified flag and lets the dataset close the written value
  // (CloseBlob): after a post or a cancel nothing else would.
  void FreeBuffers() override;

protected:
  explicit TBlobField(TFieldType type) : TField(type) {}
  std::string GetAsString() const override;
  void SetAsStringImpl(const std::string& value) override;
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& value) override;
  // "(Blob)", "(Memo)", "(Graphic)"; upper case when a value is present.
  std::string GetText(bool displayText) const override;
  void CheckTypeSize(int size) const override;

private:
  bool modified_ = false;
};

class TMemoField : public TBlobField {
public:
  TMemoField() : TBlobField(ftMemo) {}
};
class TGraphicField : public TBlobField {
public:
  TGraphicField() : TBlobField(ftGraphic) {}
};

// A new field of the class for the type, or nullptr for types without one.
std::unique_ptr<TField> CreateFieldOfType(TFieldType type);

}  // namespace plat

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

// Numbers: the display and edit patterns of the number pattern language.
class TNumericField : public TField {
public:
  const std::string& DisplayFormat() const { return displayFormat_; }
  void SetDisplayFormat(const std::string& format);
  const std::string& EditFormat() const { return editFormat_; }
  void SetEditFormat(const std::string& format);

protected:
  TNumericField(TFieldType type, int defaultSize = 0);
  // The pattern for the text: DisplayFormat for display or when no
  // EditFormat is set, else EditFormat.
  const std::string& PatternFor(bool displayText) const {
    return displayText || editFormat_.empty() ? displayFormat_ : editFormat_;
  }

private:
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
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& value) override;
  std::string GetText(bool displayText) const override;

private:
  void StoreChecked(int64_t value);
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
  void SetCurrency(bool value);
  int Precision() const { return precision_; }
  void SetPrecision(int value);
  double MinValue() const { return minValue_; }
  void SetMinValue(double value) { minValue_ = value; }
  double MaxValue() const { return maxValue_; }
  void SetMaxValue(double value) { maxValue_ = value; }
  int DataSize() const override { return sizeof(double); }
  bool GetValue(double& value) const;

protected:
  explicit TFloatField(TFieldType type);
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
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& value) override;
  std::string GetText(bool displayText) const override;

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
  void SetCurrency(bool value);
  int Precision() const { return precision_; }
  void SetPrecision(int value) { precision_ = value; }
  Currency MinValue() const { return minValue_; }
  void SetMinValue(Currency value) { minValue_ = value; }
  Currency MaxValue() const { return maxValue_; }
  void SetMaxValue(Currency value) { maxValue_ = value; }
  int DataSize() const override { return 34; }
  bool GetValue(Currency& value) const;

protected:
  std::string GetAsString() const override;
  void SetAsStringImpl(const std::string& value) override;
  int32_t GetAsInteger() const override;
  void SetAsIntegerImpl(int32_t value) override;
  int64_t GetAsLargeInt() const override;
  double GetAsFloat() const override;
  void SetAsFloatImpl(double value) override;
  Currency GetAsCurrency() const override;
  void SetAsCurrencyImpl(Currency value) override;
  Variant GetAsVariant() const override;
  void SetVarValue(const Variant& value) override;
  std::string GetText(bool displayText) const override;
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
  void SetDisplayFormat(const std::string& format);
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
  // record is posted or cancelled.
  bool Modified() const { return modified_; }
  void SetModified(bool value) { modified_ = value; }
  int64_t BlobSize() const;
  bool IsNull() const override;
  void Clear() override;
  // Replaces / copies out the whole value.
  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream) const;
  void FreeBuffers() override { modified_ = false; }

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

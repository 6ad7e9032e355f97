// Records and fields of a cursor: new records with their defaults, the
// required / minimum / maximum checks, AutoInc and RecordID assignment, the
// RecordHash, reading and writing single fields of a record buffer, clones
// of the current record and the definition lookups. Field values follow the
// record layout of DataFile.h: a null byte (1 = value) then the value; the
// RecordID and RecordHash pseudo-fields have no null byte.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/core/cursor/CursorReadScope.h"
#include "engine/core/cursor/DataCursor.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/tables/DataTable.h"
#include "engine/library/crypto/MD5.h"
#include "engine/library/system/ByteCoding.h"
#include "engine/library/system/SystemInfo.h"
#include "engine/library/system/Win1252Case.h"
#include "engine/library/text/FieldConversion.h"
#include "engine/library/text/LocaleCollation.h"
#include "engine/library/text/NumericHelpers.h"
#include "engine/library/text/ValueText.h"

namespace kestro {

namespace {

bool IsAutoIncField(const TFieldDefinition& d) { return d.DataType == dtInteger && d.SubType == stAutoInc; }

bool IsCalculatedField(const TFieldDefinition& d) { return d.Computed != 0; }

bool SameWord(std::string_view text, std::string_view word) { return Win1252SameTextNoCase(text, word); }

// Bytes a field value takes when it is copied out or cleared: BLOB fields
// expose the first half of their reference only.
std::size_t ExposedSize(const TFieldDefinition& d) { return d.DataType == dtBlob ? 4 : d.ValueSize; }

// Reads field D of Record: true when NULL; Value (may be null) receives it.
bool ReadField(const TFieldDefinition& d, const std::uint8_t* record, void* value) {
  // The value starts at Offset itself here, so no flag byte is skipped, and these fields always
  // answer as not NULL.
  if (d.FieldNo < 0) {
    if (value)
      std::memcpy(value, record + d.Offset, d.ValueSize);
    return false;
  }
  // The bytes are copied even when the field is NULL, so a caller must go by the result and not by
  // what landed in Value. A null Value makes the call a plain NULL test, as LocateByScan uses it.
  if (value)
    std::memcpy(value, record + d.Offset + 1, ExposedSize(d));
  return record[d.Offset] == 0;
}

// Writes Value (null: NULL) into field D of Record the way the engine stores
// it: strings cut, trailing blanks dropped, cased; an empty string is NULL.
void WriteField(const TFieldDefinition& d, std::uint8_t* record, const void* value, bool blobEmpty,
                std::uint32_t locale) {
  std::uint8_t* flag = record + d.Offset;
  std::uint8_t* target = flag + 1;
  // The value bytes are zeroed along with the flag, because the RecordHash runs over raw field
  // bytes: leftovers of an earlier value would make two NULLs hash differently.
  if (!value) {
    std::memset(target, 0, ExposedSize(d));
    *flag = 0;
    return;
  }
  switch (d.DataType) {
    case dtString: {
      // The whole field is cleared before the text goes in, so that a short text written over a
      // longer one leaves none of its tail behind for the hash to see.
      std::memset(target, 0, d.ValueSize);
      // One byte stays reserved for the terminator: a ValueSize of 11 stores at most 10
      // characters, and the rest of a longer text is cut off.
      const std::size_t room = d.ValueSize > 0 ? d.ValueSize - 1u : 0;
      const auto* text = static_cast<const char*>(value);
      std::size_t length = strnlen(text, room);
      std::memcpy(target, text, length);
      // Other strings lose their trailing blanks: "ab  " is stored as "ab", and a text of blanks
      // alone ends up empty and therefore NULL. A stFixedChar field keeps its blanks, so the same
      // text there counts as a value.
      if (d.SubType != stFixedChar) {
        while (length > 0 && target[length - 1] == ' ')
          target[--length] = 0;
      }
      if (d.CharCase == fcLowerCase)
        LowerCaseBytesByLocale(locale, reinterpret_cast<char*>(target), length);
      else if (d.CharCase == fcUpperCase)
        UpperCaseBytesByLocale(locale, reinterpret_cast<char*>(target), length);
      *flag = target[0] != 0 ? 1 : 0;
      return;
    }
    case dtBlob: {
      std::memcpy(target, value, 4);
      // A negative reference does not tell whether the BLOB holds anything, so the caller's
      // blobEmpty decides the flag. Otherwise 0 is NULL and any positive reference is a value.
      const std::int32_t reference = LoadLE<std::int32_t>(target);
      *flag = reference < 0 ? (blobEmpty ? 0 : 1) : (reference != 0 ? 1 : 0);
      return;
    }
    case dtBoolean:
      StoreLE<std::uint16_t>(target, NormalizeBoolean(LoadLE<std::uint16_t>(value)));
      *flag = 1;
      return;
    default:
      // ValueSize bytes are read from Value whatever the type, so the caller's buffer must be at
      // least that long.
      std::memcpy(target, value, d.ValueSize);
      *flag = 1;
      return;
  }
}

// Gives 1, 0 or -1 without subtracting the operands, so extreme values cannot overflow: 5 against
// 7 is 0 - 1 = -1. A floating-point NaN is neither greater nor less and yields 0, which passes as
// equal.
int CompareValues(auto a, auto b) { return (a > b) - (a < b); }

}  // namespace

// ---------------------------------------------------------------------------
// New records and their defaults

void TDataCursor::ClearRecordBuffer(std::uint8_t* record) const {
  // Record must have room for GetRecordBufferSize bytes, not merely the stored record size. The
  // zero null bytes this leaves make the ordinary fields NULL.
  if (record)
    std::memset(record, 0, static_cast<std::size_t>(GetRecordBufferSize()));
}

// Starts from a record of NULLs and turns each default text into the field's binary form.
// Everything goes through WriteField, so a default is cut, trimmed and cased just like a value set
// later.
void TDataCursor::InitRecord(std::uint8_t* record) {
  ClearRecordBuffer(record);
  if (!record || !hasDefaults_)
    return;
  for (const TFieldDefinition& d : fieldDefs_) {
    const std::string_view text = d.DefaultValue.View();
    // These fields stay NULL: a BLOB takes no default text, and a calculated field gets its value
    // from CalcFields.
    if (text.empty() || d.DataType == dtBlob || IsCalculatedField(d))
      continue;
    // Zeroed scratch space for the fixed-size types. A case that ends in break has its value
    // written after the switch; one that ends in continue goes straight to the next field and
    // skips that write.
    std::uint8_t value[kBCDValueSize + 8] = {};
    switch (d.DataType) {
      case dtString: {
        const std::string s = SameWord(text, "CURRENT_GUID") ? CreateGuidText() : std::string(text);
        WriteField(d, record, s.c_str(), false, localeId_);
        continue;
      }
      case dtDate: {
        // The clock's time of day does no harm here, since only the Date part of the converted
        // stamp is stored.
        const TDateTime v = SameWord(text, "CURRENT_DATE") ? SystemClockNow() : ParseCanonicalDate(text);
        StoreLE<std::int32_t>(value, DateTimeToTimeStamp(v).Date);
        break;
      }
      case dtTime: {
        const TDateTime v = SameWord(text, "CURRENT_TIME") ? SystemClockNow() : ParseCanonicalTime(text);
        StoreLE<std::int32_t>(value, DateTimeToTimeStamp(v).Time);
        break;
      }
      case dtTimestamp: {
        TDateTime v;
        // A timestamp accepts all three clock words. With the clock at 45000.75, CURRENT_DATE
        // gives 45000 (midnight of that day) and CURRENT_TIME gives 0.75 (the time without a day).
        if (SameWord(text, "CURRENT_TIMESTAMP"))
          v = SystemClockNow();
        else if (SameWord(text, "CURRENT_DATE"))
          v = std::floor(SystemClockNow());
        else if (SameWord(text, "CURRENT_TIME")) {
          const TDateTime now = SystemClockNow();
          v = now - std::floor(now);
        } else {
          v = ParseCanonicalDateTime(text);
        }
        StoreLE<double>(value, DateTimeToStoredTimestamp(v));
        break;
      }
      case dtBoolean:
        StoreLE<std::uint16_t>(value, ParseCanonicalBoolean(text));
        break;
      case dtSmallInt:
        StoreLE<std::int16_t>(value, static_cast<std::int16_t>(StrToInt(text)));
        break;
      case dtWord:
        StoreLE<std::uint16_t>(value, static_cast<std::uint16_t>(StrToInt(text)));
        break;
      case dtInteger:
        StoreLE<std::int32_t>(value, StrToInt(text));
        break;
      case dtLargeInt:
        StoreLE<std::int64_t>(value, StrToInt64(text));
        break;
      case dtFloat:
        StoreLE<double>(value, ParseCanonicalFloat(text));
        break;
      case dtBCD:
        if (!CurrencyToBcd(d.Scale, value, ParseCanonicalCurrency(text)))
          continue;  // a default that does not fit leaves the field NULL
        break;
      default:
        continue;  // Bytes and the like take no default text
    }
    WriteField(d, record, value, false, localeId_);
  }
}

// ---------------------------------------------------------------------------
// Constraints

bool TDataCursor::CheckValueBound(const TFieldDefinition& d, const std::uint8_t* record, std::string_view bound,
                                  bool minimum) const {
  // The null byte is stepped over and not looked at. ValidateRecord passes strings here even when
  // they are NULL, and their zeroed bytes then compare as an empty text.
  const std::uint8_t* value = record + d.Offset + 1;
  int c = 0;
  switch (d.DataType) {
    case dtString: {
      const std::string limit(bound);
      const auto* text = reinterpret_cast<const char*>(value);
      // The length is bounded by ValueSize, so the read stays inside the field even if no
      // terminator is found there.
      const std::string own(text, strnlen(text, d.ValueSize));
      c = CompareLocaleStrings(localeId_, own.c_str(), limit.c_str(), 0, false);
      break;
    }
    case dtDate: {
      std::int32_t day = 0;
      // A bound text that does not parse as the field's type counts as no bound, and the value
      // passes. The other parsed types below follow the same rule.
      if (!TryParseCanonicalDayNumber(bound, day))
        return true;
      c = CompareValues(LoadLE<std::int32_t>(value), day);
      break;
    }
    case dtTime: {
      std::int32_t ms = 0;
      if (!TryParseCanonicalTimeMs(bound, ms))
        return true;
      c = CompareValues(LoadLE<std::int32_t>(value), ms);
      break;
    }
    case dtTimestamp: {
      TTimeStamp stamp;
      if (!TryParseCanonicalTimeStamp(bound, stamp))
        return true;
      // The bound is brought to the stored form, milliseconds counted across days: day 2 at 1,000
      // ms is 2 * 86,400,000 + 1,000 = 172,801,000.
      const double limit = double(stamp.Date) * kMSecsPerDay + stamp.Time;
      c = CompareValues(LoadLE<double>(value), limit);
      break;
    }
    case dtSmallInt:
    case dtInteger:
    case dtWord:
    case dtLargeInt: {
      std::int64_t limit = 0;
      if (!TryStrToInt64(bound, limit))
        return true;
      // Every integer type is widened to signed 64 bits before comparing, so an unsigned dtWord of
      // 65,535 stays positive and a negative bound keeps its sign.
      std::int64_t own = 0;
      if (d.DataType == dtSmallInt)
        own = LoadLE<std::int16_t>(value);
      else if (d.DataType == dtWord)
        own = LoadLE<std::uint16_t>(value);
      else if (d.DataType == dtInteger)
        own = LoadLE<std::int32_t>(value);
      else
        own = LoadLE<std::int64_t>(value);
      c = CompareValues(own, limit);
      break;
    }
    case dtFloat: {
      double limit = 0;
      if (!TryTextToFloat(bound, limit, '.'))
        return true;
      c = CompareValues(LoadLE<double>(value), limit);
      break;
    }
    case dtBCD: {
      TCurrency limit = 0;
      if (!TryTextToCurrency(bound, limit, '.'))
        return true;
      c = CompareValues(BcdToCurrency(value), limit);
      break;
    }
    case dtBoolean: {
      const bool isTrue = NormalizeBoolean(LoadLE<std::uint16_t>(value)) != 0;
      if (minimum)
        return !(SameWord(bound, "FALSE") && isTrue);
      return !(SameWord(bound, "TRUE") && !isTrue);
    }
    default:
      return true;
  }
  // Both bounds are inclusive: with a minimum of 10, a value of 10 gives c = 0 and passes, while 9
  // gives -1 and fails.
  return minimum ? c >= 0 : c <= 0;
}

// Raises at the first violation in the order of fieldDefs_, and within a field in the order
// required, minimum, maximum. A record with several faults therefore reports just one of them.
void TDataCursor::ValidateRecord(const std::uint8_t* record) const {
  for (const TFieldDefinition& d : fieldDefs_) {
    if (IsCalculatedField(d) || (!d.Required && d.MinValue.Empty() && d.MaxValue.Empty()))
      continue;
    const bool isNull = record[d.Offset] == 0;
    if (d.Required && isNull)
      RaiseError(KESTRO_REQDERR, {}, d.Name.View());
    // NULL satisfies the bounds of every type but strings. An empty string is stored as NULL, so
    // it has to be tested as the empty text it stands for: a minimum of "A" refuses it.
    if (isNull && d.DataType != dtString)
      continue;
    if (!d.MinValue.Empty() && !CheckValueBound(d, record, d.MinValue.View(), true))
      RaiseError(KESTRO_MINVALERR, {}, d.Name.View());
    if (!d.MaxValue.Empty() && !CheckValueBound(d, record, d.MaxValue.View(), false))
      RaiseError(KESTRO_MAXVALERR, {}, d.Name.View());
  }
}

// ---------------------------------------------------------------------------
// AutoInc, RecordID and RecordHash

namespace {

// Raises a table counter to Value: keeps the larger, and follows the wrap of
// the counter (the value after 2,147,483,647 is 1).
bool CounterRises(std::int32_t last, std::int32_t value) { return value > last || value == IncrementCounter(last); }

}  // namespace

// Works in two steps around a write. With update false it fills NULL fields with the next number
// but leaves the table's counter alone; with update true it raises the counter to the numbers the
// record carries. Two fills without an update between them hand out the same number.
void TDataCursor::AssignAutoInc(std::uint8_t* record, bool update) {
  if (!hasAutoInc_)
    return;
  TDataFile& data = DataFile();
  for (const TFieldDefinition& d : fieldDefs_) {
    if (!IsAutoIncField(d) || IsCalculatedField(d))
      continue;
    std::uint8_t* flag = record + d.Offset;
    if (update) {
      if (*flag == 0)
        continue;
      // Covers numbers supplied by the caller as well. With the counter at 10, a value of 50 moves
      // it to 50 and a value of 7 leaves it; at 2,147,483,647 a value of 1 is the wrap and is
      // taken.
      const std::int32_t value = LoadLE<std::int32_t>(flag + 1);
      if (CounterRises(data.GetLastAutoInc(), value))
        data.SetLastAutoInc(value);
    } else if (*flag == 0) {
      // Reached only for a NULL field, so a number already set in the record is kept.
      StoreLE<std::int32_t>(flag + 1, IncrementCounter(data.GetLastAutoInc()));
      *flag = 1;
    }
  }
}

// Follows the same two steps as AssignAutoInc. With KeepRecordIDs set the record keeps the ID it
// arrived with, and the update step may still raise the counter to it.
void TDataCursor::AssignRecordID(std::uint8_t* record, bool update) {
  TDataFile& data = DataFile();
  if (update) {
    const std::int32_t id = GetRecordID(record);
    if (CounterRises(data.GetLastRecordID(), id))
      data.SetLastRecordID(id);
  } else if (!KeepRecordIDs) {
    SetRecordID(record, IncrementCounter(data.GetLastRecordID()));
  }
}

// Decides whether the field bytes can be hashed in place or must first be masked. Length is set in
// both cases, and ComputeRecordHash and HashRecordsAhead both rely on it, so the two hash the same
// span.
bool TDataCursor::HashesRecordAsItLies(std::size_t& length) const {
  // The smaller of the table's and the cursor's record size is used, which keeps the hash within
  // bytes that both have. The part before kRecordFieldsOffset is left out of it.
  const std::int32_t stored = table_ ? table_->DataFile().GetRecordSize() : recordSize_;
  const std::size_t size = static_cast<std::size_t>(std::min(stored, recordSize_));
  length = size > kRecordFieldsOffset ? size - kRecordFieldsOffset : 0;
  return length == 0 || !((table_ && table_->HasBlobFields()) || ResultTable);
}

void TDataCursor::ComputeRecordHash(const std::uint8_t* record, std::uint8_t* hash) const {
  std::size_t length = 0;
  TMD5Digest digest{};
  if (HashesRecordAsItLies(length)) {
    const std::uint8_t* hashed = record + kRecordFieldsOffset;
    THashesAhead& ahead = hashesAhead_;
    bool taken = false;
    // A digest made ahead is used only when the record's bytes match the copy it was made from, so
    // a record changed since then misses and is hashed afresh. The search starts at Next because
    // records are expected in batch order: a match at entry 2 sets Next to 3, and entries 0 and 1
    // are no longer looked up. A miss costs time, not correctness.
    if (length == ahead.Length)
      for (std::size_t i = ahead.Next; i < ahead.Digests.size() && !taken; ++i)
        if (std::memcmp(hashed, ahead.Bytes.data() + i * length, length) == 0) {
          digest = ahead.Digests[i];
          ahead.Next = i + 1;
          taken = true;
        }
    if (!taken)
      MD5DigestBuffer(hashed, length, digest);
  } else {
    // BLOB references change as BLOBs open and close; only plain values count.
    const std::size_t size = length + kRecordFieldsOffset;
    // Fields left out remain zero at their own offsets, so the hashed length and the positions of
    // the other fields do not depend on them.
    std::vector<std::uint8_t> scratch(size, 0);
    for (const TFieldDefinition& d : fieldDefs_) {
      // The flag byte and the value must both fit within the hashed size; a field reaching past it
      // is left out whole.
      if (d.DataType == dtBlob || d.Hidden || std::size_t(d.Offset) + 1u + d.ValueSize > size)
        continue;
      std::memcpy(scratch.data() + d.Offset, record + d.Offset, std::size_t(d.ValueSize) + 1);
    }
    MD5DigestBuffer(scratch.data() + kRecordFieldsOffset, length, digest);
  }
  std::memcpy(hash, digest.data(), kRecordHashSize);
}

// Digests a batch of records in one go for later ComputeRecordHash calls. False means nothing was
// prepared, and those calls then hash each record themselves with the same result.
bool TDataCursor::HashRecordsAhead(const std::uint8_t* const* records, std::size_t count) {
  // Dropped before any early return, so a refused batch cannot leave the previous one's digests in
  // use.
  DropHashesAhead();
  std::size_t length = 0;
  if (count == 0 || !MD5HasLanes() || !HashesRecordAsItLies(length) || length == 0)
    return false;
  THashesAhead& ahead = hashesAhead_;
  // The bytes are copied because ComputeRecordHash compares against them later, when the callers'
  // buffers may hold other records. Bytes gets its full size before pointers into it are taken;
  // resizing it afterwards would leave them dangling.
  ahead.Bytes.resize(count * length);
  ahead.Hashed.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    ahead.Hashed[i] = ahead.Bytes.data() + i * length;
    std::memcpy(ahead.Bytes.data() + i * length, records[i] + kRecordFieldsOffset, length);
  }
  ahead.Digests.resize(count);
  MD5DigestMany(ahead.Hashed.data(), count, length, ahead.Digests.data());
  // Set last: while Length is still 0 from the drop, no record of this length is matched against
  // unfinished digests.
  ahead.Length = length;
  return true;
}

// Bytes and Hashed are left as they are, since an empty Digests already ends every lookup and
// their storage can serve the next batch.
void TDataCursor::DropHashesAhead() {
  hashesAhead_.Digests.clear();
  hashesAhead_.Length = 0;
  hashesAhead_.Next = 0;
}

// ---------------------------------------------------------------------------
// Clones

std::uint16_t TDataCursor::CloneCurRecord(std::uint8_t* record) {
  if (!table_)
    RaiseError(KESTRO_NOCURRREC);
  if (IsRemote())
    return RemoteCloneCurRecord(record);
  TCursorReadScope scope(*this);
  LoadCurrentRecord(rdNone);
  SkipInvalidRecords(rdNone);
  // Both ends at once means there is no visible record. This is reported by the return code,
  // whereas a cursor without a table raises the same code as an error.
  if (bof_ && eof_) {
    ClearRecordBuffer(record);
    return KESTRO_NOCURRREC;
  }
  // A null Record merely asks whether there is a current record to clone.
  if (!record)
    return 0;
  ClearRecordBuffer(record);
  const std::uint8_t* current = recordBuffers_[0].data();
  // Opening a BLOB puts its handle into the record it is opened from.
  std::uint8_t* source = recordBuffers_[3].data();
  std::memcpy(source, current, recordBuffers_[3].size());
  std::vector<std::uint8_t> bytes;
  for (std::int32_t n = 1; n <= GetFieldCount(); ++n) {
    const TFieldDefinition& d = fieldDefs_[std::size_t(n - 1)];
    // Skipped fields stay NULL in the clone. For an AutoInc field this lets AssignAutoInc give it
    // a new number instead of repeating the original's; calculated fields are filled by CalcFields
    // at the end.
    if (current[d.Offset] == 0 || IsAutoIncField(d) || IsCalculatedField(d))
      continue;
    if (d.DataType != dtBlob) {
      std::memcpy(record + d.Offset, current + d.Offset, std::size_t(d.ValueSize) + 1);
      continue;
    }
    // The clone owns a copy of its own, a new BLOB open in its buffer.
    const std::uint32_t size = OpenBlob(n, source, bmReadOnly);
    bytes.resize(size);
    // An empty BLOB is not read at all; read stays 0 and the clone gets a BLOB of no bytes.
    const std::uint32_t read = size > 0 ? GetBlob(n, source, 0, bytes.data(), size, false) : 0;
    FreeBlob(n, source, false);
    OpenBlob(n, record, bmReadWrite);
    PutBlob(n, record, 0, bytes.data(), read, false);
  }
  // Runs after all stored fields are in place, because calculated fields may read any of them.
  CalcFields(record);
  return 0;
}

// ---------------------------------------------------------------------------
// Field values

void TDataCursor::CheckBlobReference(const TFieldDefinition& d, const std::uint8_t* record, const void* value) const {
  if (d.DataType != dtBlob || !value)
    return;
  // A reference of another record would make two records share one block
  // chain, a made-up one would point into blocks that are no value: only the
  // record's own reference (its first block, or its open BLOB's handle) or
  // none passes.
  const std::int32_t reference = LoadLE<std::int32_t>(static_cast<const std::uint8_t*>(value));
  // The reference is compared with the one in the record, past its null byte. If the record holds
  // 120, writing 120 or 0 passes and 121 raises.
  if (reference != 0 && reference != LoadLE<std::int32_t>(record + d.Offset + 1))
    RaiseError(KESTRO_INVALIDBLOBHANDLE, {}, d.Name.View());
}

// Takes the cursor's own field numbers, where GetTableFieldData takes the table's; the two can
// differ when the cursor lists other columns than the table. True means NULL.
bool TDataCursor::GetFieldData(std::int32_t fieldNo, const std::uint8_t* record, void* value) const {
  return ReadField(GetFieldDef(fieldNo), record, value);
}

bool TDataCursor::GetTableFieldData(std::int32_t fieldNo, const std::uint8_t* record, void* value) const {
  return ReadField(GetTableFieldDef(fieldNo), record, value);
}

void TDataCursor::SetFieldData(std::int32_t fieldNo, std::uint8_t* record, const void* value, bool mayWriteCalculated,
                               bool blobEmpty) {
  const TFieldDefinition& d = GetFieldDef(fieldNo);
  // Writes to pseudo-fields are ignored without an error, as are those to calculated fields below
  // unless the caller may write them.
  if (d.FieldNo < 0)
    return;
  const bool calculated = IsCalculatedField(d);
  if (calculated && !mayWriteCalculated)
    return;
  // Checked before anything is written, so a refused reference leaves the record unchanged.
  CheckBlobReference(d, record, value);
  WriteField(d, record, value, blobEmpty, localeId_);
  // Only a change to a stored field triggers a recalculation; writing a calculated value does not
  // start another one.
  if (!calculated)
    CalcFields(record);
}

// The counterpart for the table's field numbers. It has no way to write a calculated field.
void TDataCursor::SetTableFieldData(std::int32_t fieldNo, std::uint8_t* record, const void* value, bool blobEmpty) {
  const TFieldDefinition& d = GetTableFieldDef(fieldNo);
  if (d.FieldNo < 0 || IsCalculatedField(d))
    return;
  CheckBlobReference(d, record, value);
  WriteField(d, record, value, blobEmpty, localeId_);
  CalcFields(record);
}

// ---------------------------------------------------------------------------
// Definitions

const TFieldDefinition& TDataCursor::GetFieldDefAt(std::int32_t n) const {
  // Field numbers count from 1, so 0 is out of range and number n lies at position n - 1.
  if (n < 1 || n > GetFieldCount())
    RaiseError(KESTRO_OUTOFRANGE, {}, std::to_string(n));
  return fieldDefs_[std::size_t(n - 1)];
}

const TFieldDefinition& TDataCursor::GetFieldDef(std::int32_t n) const {
  if (n == kRecordIDFieldNo || n == kRecordHashFieldNo)
    return *GetFieldDefinition(n);
  // In AlterMode a local cursor looks for the definition's own FieldNo instead of its position:
  // with definitions numbered 1 and 3, number 3 finds the second entry.
  if (AlterMode && !IsRemote()) {
    for (const TFieldDefinition& d : fieldDefs_)
      if (d.FieldNo == n)
        return d;
    RaiseError(KESTRO_OUTOFRANGE, {}, std::to_string(n));
  }
  return GetFieldDefAt(n);
}

const TFieldDefinition& TDataCursor::GetTableFieldDef(std::int32_t n) const {
  const TFieldDefinition* d = nullptr;
  // Only positive numbers are searched by FieldNo in AlterMode; the rest, such as those of the
  // pseudo-fields, take the ordinary lookup.
  if (AlterMode && n > 0)
    d = DataFile().FindFieldDefinition(n);
  else
    d = DataFile().GetFieldDefinition(n);
  if (!d)
    RaiseError(KESTRO_OUTOFRANGE, {}, std::to_string(n));
  return *d;
}

bool TDataCursor::FieldExists(std::string_view name) const {
  return std::any_of(fieldDefs_.begin(), fieldDefs_.end(),
                     [name](const TFieldDefinition& d) { return Win1252SameTextNoCase(d.Name.View(), name); });
}

const TFieldDefinition& TDataCursor::FieldDefByName(std::string_view name) const {
  for (const TFieldDefinition& d : fieldDefs_)
    if (Win1252SameTextNoCase(d.Name.View(), name))
      return d;
  // No return follows, so this function depends on RaiseError never coming back.
  RaiseError(KESTRO_OUTOFRANGE, {}, name);
}

// Null has two meanings: no column has this name, or the column has an OriginNo of 0 and so no
// table field behind it.
const TFieldDefinition* TDataCursor::GetOriginFieldDef(std::string_view name) const {
  for (const TFieldDefinition& d : fieldDefs_) {
    if (!Win1252SameTextNoCase(d.Name.View(), name))
      continue;
    return d.OriginNo == 0 ? nullptr : DataFile().FindFieldDefinition(d.OriginNo);
  }
  return nullptr;
}

const TFieldDefinition* TDataCursor::FindTableFieldDef(std::string_view name) const {
  return DataFile().FindFieldDefinitionByName(name);
}

std::int32_t TDataCursor::GetTableFieldNumber(std::string_view name) const { return DataFile().GetFieldNumber(name); }

// Changes the definition held by the DataFile; the cursor's own fieldDefs_ is not touched here.
void TDataCursor::SetTableFieldDef(std::int32_t n, const TFieldDefinition& definition) {
  DataFile().ChangeFieldDefinition(n, definition);
}

const TIndexDefinition& TDataCursor::GetIndexDef(std::uint8_t n) const {
  // Index numbers count from 0, the primary index, so kIndexSlotCount itself is already out of
  // range.
  if (n >= kIndexSlotCount)
    RaiseError(KESTRO_OUTOFRANGE, {}, std::to_string(n));
  return IndexFile().GetIndexDefinition(n);
}

std::int32_t TDataCursor::GetTableFieldCount() const { return DataFile().GetFieldCount(); }

std::int32_t TDataCursor::GetBlobFieldCount() const { return DataFile().GetBlobFieldCount(); }

// Answers 0 without asking for the BLOB file when the cursor has no table or the table has no BLOB
// fields.
std::int64_t TDataCursor::GetBlobFileSize() const {
  return table_ && table_->HasBlobFields() ? table_->BlobFile().GetFileSize() : 0;
}

}  // namespace kestro

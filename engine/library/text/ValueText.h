// Text forms of field values. The canonical forms ("2024-02-29", "13:05:07.5",
// "True", "1.5") are what the engine writes for its own use and never depend on
// the locale; the pattern forms serve import and export with caller-given date
// and time patterns and decimal separators; the validators answer whether a
// text converts. Parsers raise EConvertError with the whole text in the
// message; the buffer routines never raise. Pure and thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/library/text/DateTimeText.h"
#include "engine/library/text/FormatSettings.h"
#include "engine/library/text/NumberText.h"

namespace kestro {

// ---- canonical forms ----

// "yyyy-mm-dd", the year padded to at least four digits. Raises EConvertError
// for a value outside years 1..9999.
std::string FormatCanonicalDate(TDateTime value);
// Year "-" month "-" day as integers making a valid date in years 1..9999;
// raises "'%s' is not a valid date".
TDateTime ParseCanonicalDate(std::string_view text);
// "hh:mm", then ":ss" when the seconds are not 0, then ".z" (milliseconds,
// unpadded) when seconds and milliseconds are both not 0; unless Hours24, a
// 12-hour clock followed by " AM" or " PM".
std::string FormatCanonicalTime(TDateTime value, bool hours24);
// hours ":" minutes [":" seconds ["." milliseconds]] with AM or PM anywhere;
// raises "'%s' is not a valid time".
TDateTime ParseCanonicalTime(std::string_view text);
// Canonical date, a blank, canonical time.
std::string FormatCanonicalDateTime(TDateTime value, bool hours24);
// "date time"; a lone time when the text holds ":", else a lone date; raises
// "'%s' is not a valid date and time".
TDateTime ParseCanonicalDateTime(std::string_view text);
std::string FormatCanonicalBoolean(bool value);  // "True" / "False"
// "TRUE" gives 1, "FALSE" 0, in any case; raises "'%s' is not a valid boolean".
std::uint16_t ParseCanonicalBoolean(std::string_view text);
// General texts with "." as the decimal point; parsers raise the float message.
std::string FormatCanonicalFloat(double value);
double ParseCanonicalFloat(std::string_view text);
std::string FormatCanonicalCurrency(TCurrency value);
TCurrency ParseCanonicalCurrency(std::string_view text);

// The same on the stored forms (day number, milliseconds of the day), for
// callers that hold record values. Try forms answer false instead of raising.
std::string FormatCanonicalDayNumber(std::int32_t dayNumber);  // "" outside years 1..9999
std::string FormatCanonicalTimeMs(std::int32_t msec, bool hours24);
bool TryParseCanonicalDayNumber(std::string_view text, std::int32_t& dayNumber);
bool TryParseCanonicalTimeMs(std::string_view text, std::int32_t& msec);
bool TryParseCanonicalTimeStamp(std::string_view text, TTimeStamp& stamp);

// ---- pattern forms (import and export) ----

// The letters D, M and Y of the pattern give the order of up to three numbers
// cut from the text at the pattern's first other character; two-digit years
// follow the settings' window. Raises "'%s' is not a valid date".
TDateTime ParseDateWithFormat(std::string_view text, std::string_view pattern, const TFormatSettings& fs);
// H, M (or N), S and Z give the order of hour, minute, second and millisecond;
// "AM"/"PM" in the pattern make it a 12-hour time. Raises "'%s' is not a valid time".
TDateTime ParseTimeWithFormat(std::string_view text, std::string_view pattern);
// Date, first blank, time; raises "'%s' is not a valid date and time".
TDateTime ParseDateTimeWithFormat(std::string_view text, std::string_view datePattern, std::string_view timePattern,
                                  const TFormatSettings& fs);

// The field-buffer forms. Buffer holds BufferSize bytes: a zero-terminated
// text in, the stored value out (or the reverse). Other types than the ones
// named are left alone and answer true. None raises.
//
// Date, Time, Timestamp text -> value. On failure the buffer holds 30 December
// 1899, midnight, and the answer is false.
bool ParseDateTimeFieldWithFormats(void* buffer, std::size_t bufferSize, std::uint8_t dataType,
                                   std::string_view datePattern, std::string_view timePattern,
                                   const TFormatSettings& fs);
// Date, Time, Timestamp value -> text with the patterns. On failure (or when the
// text does not fit the buffer) the text is empty and the answer false.
bool FormatDateTimeFieldWithFormats(void* buffer, std::size_t bufferSize, std::uint8_t dataType,
                                    std::string_view datePattern, std::string_view timePattern,
                                    const TFormatSettings& fs);
// Float or BCD (at BcdScale decimals) text -> value, Separator being the
// decimal point. On failure 0 (an all-zero BCD) is stored and the answer is false.
bool ParseNumericFieldWithSeparator(void* buffer, std::size_t bufferSize, std::uint8_t dataType, int bcdScale,
                                    char separator, const TFormatSettings& fs);
// Float or BCD value -> general text with Separator; false and an empty text
// when it fails or does not fit.
bool FormatNumericFieldWithSeparator(void* buffer, std::size_t bufferSize, std::uint8_t dataType, char separator,
                                     const TFormatSettings& fs);
// Text with Separator as the decimal point: every Separator becomes the
// settings' decimal separator, then the settings' reading applies (raises the
// float message). Formatting does the reverse on the general text.
double ParseFloatWithSeparator(std::string_view text, char separator, const TFormatSettings& fs);
TCurrency ParseCurrencyWithSeparator(std::string_view text, char separator, const TFormatSettings& fs);
std::string FormatFloatWithSeparator(double value, char separator, const TFormatSettings& fs);
std::string FormatCurrencyWithSeparator(TCurrency value, char separator, const TFormatSettings& fs);

// ---- validators (true when the text converts; never raise) ----

bool IsValidWordText(std::string_view text);      // 0 .. 65535
bool IsValidSmallIntText(std::string_view text);  // -32768 .. 32767
bool IsValidIntegerText(std::string_view text);   // 32-bit
bool IsValidLargeIntText(std::string_view text);  // 64-bit
bool IsValidBooleanText(std::string_view text);
bool IsValidFloatText(std::string_view text);     // "." as decimal point
bool IsValidCurrencyText(std::string_view text);  // "." as decimal point
bool IsValidDateText(std::string_view text);
bool IsValidTimeText(std::string_view text);
bool IsValidDateTimeText(std::string_view text);
bool IsValidLocaleDateText(std::string_view text, const TFormatSettings& fs);
bool IsValidLocaleTimeText(std::string_view text, const TFormatSettings& fs);
bool IsValidLocaleDateTimeText(std::string_view text, const TFormatSettings& fs);

// Converts the zero-terminated text in Buffer in place into the stored value
// of a Date (2), Time (10) or Timestamp (11). False when the text does not
// convert, or the buffer is too small for the value; the buffer then keeps its
// text, so the caller may try another type. Other types: untouched, true.
bool ParseCanonicalDateTimeField(void* buffer, std::size_t bufferSize, std::uint8_t dataType);

}  // namespace kestro

// The number and date pattern languages and their parsers. Numbers go through
// a decimal digit string (15 significant digits for doubles, exact for
// currency) so that rounding happens on decimal digits, half away from zero.
#include "platform/data/FormatSettings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/data/DateTime.h"

namespace plat {

namespace {

// value = 0.digits x 10^exponent; digits has no leading or trailing zeros and
// is empty for zero.
struct TDecimal {
  bool negative = false;
  std::string digits;
  int exponent = 0;
  bool IsZero() const { return digits.empty(); }
};

void Normalize(TDecimal& d) {
  size_t lead = d.digits.find_first_not_of('0');
  if (lead == std::string::npos) {
    d.digits.clear();
    d.exponent = 0;
    return;
  }
  if (lead > 0) {
    d.digits.erase(0, lead);
    d.exponent -= static_cast<int>(lead);
  }
  size_t last = d.digits.find_last_not_of('0');
  d.digits.resize(last + 1);
}

TDecimal FromFloat(long double value, int precision) {
  TDecimal d;
  if (value == 0 || !std::isfinite(value))
    return d;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*Le", precision - 1, value);
  const char* p = buf;
  if (*p == '-') {
    d.negative = true;
    ++p;
  }
  for (; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9')
      d.digits += *p;
  int exp = 0;
  if (*p == 'e')
    exp = std::atoi(p + 1);
  d.exponent = exp + 1;
  Normalize(d);
  return d;
}

TDecimal FromCurrency(Currency value) {
  TDecimal d;
  int64_t s = value.Scaled();
  uint64_t mag = s < 0 ? 0ULL - static_cast<uint64_t>(s) : static_cast<uint64_t>(s);
  d.negative = s < 0;
  d.digits = std::to_string(mag);
  d.exponent = static_cast<int>(d.digits.size()) - 4;
  Normalize(d);
  if (d.IsZero())
    d.negative = false;
  return d;
}

// Keeps `keep` leading digits, rounding half away from zero.
void RoundAt(TDecimal& d, int keep) {
  if (d.IsZero() || keep >= static_cast<int>(d.digits.size()))
    return;
  if (keep < 0) {
    d.digits.clear();
    d.exponent = 0;
    return;
  }
  bool up = d.digits[keep] >= '5';
  d.digits.resize(keep);
  if (up) {
    int i = keep - 1;
    while (i >= 0 && d.digits[i] == '9') {
      d.digits[i] = '0';
      --i;
    }
    if (i < 0) {
      d.digits.insert(d.digits.begin(), '1');
      d.exponent += 1;
    } else {
      ++d.digits[i];
    }
  }
  Normalize(d);
}

void RoundDecimals(TDecimal& d, int decimals) { RoundAt(d, d.exponent + decimals); }

std::string IntPart(const TDecimal& d) {
  if (d.exponent <= 0)
    return std::string();
  std::string s = d.digits.substr(0, std::min<size_t>(d.digits.size(), d.exponent));
  s.append(d.exponent - s.size(), '0');
  return s;
}

std::string FracPart(const TDecimal& d) {
  if (d.IsZero() || d.exponent >= static_cast<int>(d.digits.size()))
    return std::string();
  if (d.exponent < 0)
    return std::string(-d.exponent, '0') + d.digits;
  return d.digits.substr(d.exponent);
}

std::string WithThousands(const std::string& ints, char sep) {
  std::string out;
  int n = static_cast<int>(ints.size());
  for (int i = 0; i < n; ++i) {
    out += ints[i];
    int rem = n - 1 - i;
    if (rem > 0 && rem % 3 == 0)
      out += sep;
  }
  return out;
}

std::string NonFinite(long double value) {
  if (std::isnan(value))
    return "NAN";
  return value < 0 ? "-INF" : "INF";
}

std::string FixedText(TDecimal d, int digits, bool thousands, const TFormatSettings& fs) {
  RoundDecimals(d, digits);
  std::string ints = IntPart(d);
  if (ints.empty())
    ints = "0";
  std::string out = thousands ? WithThousands(ints, fs.ThousandSeparator) : ints;
  if (digits > 0) {
    std::string frac = FracPart(d);
    frac.resize(digits, '0');
    out += fs.DecimalSeparator;
    out += frac;
  }
  return out;
}

std::string CurrencyText(const std::string& number, bool negative, const TFormatSettings& fs) {
  const std::string& c = fs.CurrencyString;
  if (!negative) {
    switch (fs.CurrencyFormat) {
      case 1: return number + c;
      case 2: return c + " " + number;
      case 3: return number + " " + c;
      default: return c + number;
    }
  }
  switch (fs.NegCurrFormat) {
    case 1: return "-" + c + number;
    case 2: return c + "-" + number;
    case 3: return c + number + "-";
    case 4: return "(" + number + c + ")";
    case 5: return "-" + number + c;
    case 6: return number + "-" + c;
    case 7: return number + c + "-";
    case 8: return "-" + number + " " + c;
    case 9: return "-" + c + " " + number;
    case 10: return number + " " + c + "-";
    case 11: return c + " " + number + "-";
    case 12: return c + " -" + number;
    case 13: return number + "- " + c;
    case 14: return "(" + c + " " + number + ")";
    case 15: return "(" + number + " " + c + ")";
    default: return "(" + c + number + ")";
  }
}

std::string DecimalToStrF(TDecimal d, TFloatFormat format, int precision, int digits, const TFormatSettings& fs) {
  if (precision < 1)
    precision = 1;
  if (precision > 18)
    precision = 18;
  if (digits < 0)
    digits = 0;
  if (digits > 18)
    digits = 18;
  bool negative = d.negative;
  switch (format) {
    case ffGeneral: {
      RoundAt(d, precision);
      if (d.IsZero())
        return "0";
      std::string out = negative ? "-" : "";
      if (d.exponent > precision || d.exponent < -3) {
        out += d.digits[0];
        if (d.digits.size() > 1) {
          out += fs.DecimalSeparator;
          out += d.digits.substr(1);
        }
        int e = d.exponent - 1;
        out += 'E';
        if (e < 0)
          out += '-';
        std::string es = std::to_string(std::abs(e));
        if (static_cast<int>(es.size()) < digits)
          es.insert(0, digits - es.size(), '0');
        return out + es;
      }
      std::string ints = IntPart(d);
      out += ints.empty() ? "0" : ints;
      std::string frac = FracPart(d);
      if (!frac.empty()) {
        out += fs.DecimalSeparator;
        out += frac;
      }
      return out;
    }
    case ffExponent: {
      RoundAt(d, precision);
      std::string mant = d.IsZero() ? std::string("0") : d.digits;
      mant.resize(precision, '0');
      int e = d.IsZero() ? 0 : d.exponent - 1;
      std::string out = negative && !d.IsZero() ? "-" : "";
      out += mant[0];
      if (precision > 1) {
        out += fs.DecimalSeparator;
        out += mant.substr(1);
      }
      out += 'E';
      out += e < 0 ? '-' : '+';
      std::string es = std::to_string(std::abs(e));
      int minDigits = std::min(digits, 4);
      if (static_cast<int>(es.size()) < minDigits)
        es.insert(0, minDigits - es.size(), '0');
      return out + es;
    }
    case ffFixed:
    case ffNumber:
    case ffCurrency: {
      TDecimal r = d;
      RoundDecimals(r, digits);
      bool neg = negative && !r.IsZero();
      std::string number = FixedText(d, digits, format != ffFixed, fs);
      if (format == ffCurrency)
        return CurrencyText(number, neg, fs);
      return neg ? "-" + number : number;
    }
  }
  return std::string();
}

// ---- the number pattern language ----

std::vector<std::string> SplitSections(const std::string& format) {
  std::vector<std::string> sections(1);
  char quote = 0;
  for (char c : format) {
    if (quote) {
      sections.back() += c;
      if (c == quote)
        quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
      sections.back() += c;
    } else if (c == ';') {
      if (sections.size() == 3)
        break;
      sections.emplace_back();
    } else {
      sections.back() += c;
    }
  }
  return sections;
}

struct TSectionInfo {
  int intPlaceholders = 0;
  int intZeros = 0;
  int decPlaceholders = 0;
  int decMinDigits = 0;
  bool thousands = false;
  bool scientific = false;
};

bool IsExponentAt(const std::string& s, size_t i) {
  return (s[i] == 'E' || s[i] == 'e') && i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-');
}

TSectionInfo Analyse(const std::string& s) {
  TSectionInfo info;
  bool afterPoint = false;
  int firstZero = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"' || c == '\'') {
      size_t end = s.find(c, i + 1);
      i = end == std::string::npos ? s.size() : end;
      continue;
    }
    if (IsExponentAt(s, i)) {
      info.scientific = true;
      break;
    }
    if (c == '0' || c == '#') {
      if (afterPoint) {
        ++info.decPlaceholders;
        if (c == '0')
          info.decMinDigits = info.decPlaceholders;
      } else {
        ++info.intPlaceholders;
        if (c == '0' && firstZero == 0)
          firstZero = info.intPlaceholders;
      }
    } else if (c == '.') {
      afterPoint = true;
    } else if (c == ',' && !afterPoint) {
      info.thousands = true;
    }
  }
  info.intZeros = firstZero ? info.intPlaceholders - firstZero + 1 : 0;
  return info;
}

std::string ApplySection(const std::string& s, const TSectionInfo& info, TDecimal d, const TFormatSettings& fs) {
  std::string ints, frac;
  int expValue = 0;
  if (info.scientific) {
    int p1 = std::max(1, info.intPlaceholders);
    RoundAt(d, p1 + info.decPlaceholders);
    std::string mant = d.IsZero() ? std::string() : d.digits;
    expValue = d.IsZero() ? 0 : d.exponent - p1;
    mant.resize(p1 + info.decPlaceholders, '0');
    ints = mant.substr(0, p1);
    size_t lead = ints.find_first_not_of('0');
    ints = lead == std::string::npos ? std::string() : ints.substr(lead);
    frac = mant.substr(p1);
    while (static_cast<int>(frac.size()) > info.decMinDigits && !frac.empty() && frac.back() == '0')
      frac.pop_back();
  } else {
    RoundDecimals(d, info.decPlaceholders);
    ints = IntPart(d);
    frac = FracPart(d);
    if (static_cast<int>(frac.size()) < info.decMinDigits)
      frac.resize(info.decMinDigits, '0');
  }
  if (static_cast<int>(ints.size()) < info.intZeros)
    ints.insert(0, info.intZeros - ints.size(), '0');

  std::string out;
  int n = static_cast<int>(ints.size());
  auto emitInt = [&](int j) {
    out += ints[j];
    int rem = n - 1 - j;
    if (info.thousands && rem > 0 && rem % 3 == 0)
      out += fs.ThousandSeparator;
  };
  int intIndex = 0, decIndex = 0;
  bool afterPoint = false, pointSeen = false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"' || c == '\'') {
      size_t end = s.find(c, i + 1);
      if (end == std::string::npos)
        end = s.size();
      out.append(s, i + 1, end - i - 1);
      i = end;
      continue;
    }
    if (IsExponentAt(s, i)) {
      out += c;
      bool plus = s[i + 1] == '+';
      i += 1;
      int expDigits = 0;
      while (i + 1 < s.size() && s[i + 1] == '0') {
        ++expDigits;
        ++i;
      }
      if (expValue < 0)
        out += '-';
      else if (plus)
        out += '+';
      std::string es = std::to_string(std::abs(expValue));
      if (static_cast<int>(es.size()) < expDigits)
        es.insert(0, expDigits - es.size(), '0');
      out += es;
      continue;
    }
    if ((c == '0' || c == '#') && !afterPoint) {
      int k = intIndex++;
      if (k == 0) {
        for (int j = 0; j < n - info.intPlaceholders + 1 && j < n; ++j)
          emitInt(j);
      } else {
        int j = n - info.intPlaceholders + k;
        if (j >= 0)
          emitInt(j);
      }
      continue;
    }
    if ((c == '0' || c == '#') && afterPoint) {
      int k = decIndex++;
      if (k < static_cast<int>(frac.size()))
        out += frac[k];
      continue;
    }
    if (c == '.' && !pointSeen) {
      pointSeen = afterPoint = true;
      if (info.intPlaceholders == 0)
        for (int j = 0; j < n; ++j)
          emitInt(j);
      if (!frac.empty())
        out += fs.DecimalSeparator;
      continue;
    }
    if (c == ',')
      continue;
    out += c;
  }
  return out;
}

// An empty pattern gives the general form (18 digits for currency, 15 else).
std::string FormatDecimal(const std::string& format, const TDecimal& value, const TFormatSettings& fs,
                          int generalPrecision) {
  if (format.empty())
    return DecimalToStrF(value, ffGeneral, generalPrecision, 0, fs);
  std::vector<std::string> sections = SplitSections(format);
  auto has = [&](size_t i) { return sections.size() > i && !sections[i].empty(); };
  size_t index = 0;
  bool sign = false;
  if (value.negative) {
    if (has(1))
      index = 1;
    else
      sign = true;
  } else if (value.IsZero() && has(2)) {
    index = 2;
  }
  TSectionInfo info = Analyse(sections[index]);
  TDecimal check = value;
  if (!info.scientific)
    RoundDecimals(check, info.decPlaceholders);
  if (check.IsZero() && !value.IsZero()) {
    index = has(2) ? 2 : 0;
    sign = false;
    info = Analyse(sections[index]);
  }
  TDecimal magnitude = value;
  magnitude.negative = false;
  std::string out = ApplySection(sections[index], info, magnitude, fs);
  return sign ? "-" + out : out;
}

// ---- parsing helpers ----

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ')
    ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ')
    --e;
  return s.substr(b, e - b);
}

char Upper(char c) { return UpperChar1252(c); }

bool StartsWithText(const std::string& s, size_t pos, const std::string& what) {
  if (what.empty() || pos + what.size() > s.size())
    return false;
  for (size_t i = 0; i < what.size(); ++i)
    if (Upper(s[pos + i]) != Upper(what[i]))
      return false;
  return true;
}

// Splits a decimal number text into sign, digits and decimal exponent:
// value = digits x 10^exp10. False when the text is not a number.
bool ScanDecimal(const std::string& text, char decimalSep, bool& negative, std::string& digits, int& exp10) {
  std::string s = Trim(text);
  size_t i = 0;
  negative = false;
  digits.clear();
  exp10 = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  bool any = false;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    digits += s[i++];
    any = true;
  }
  if (i < s.size() && s[i] == decimalSep) {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      digits += s[i++];
      --exp10;
      any = true;
    }
  }
  if (!any)
    return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool eneg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
      eneg = s[i] == '-';
      ++i;
    }
    if (i >= s.size() || s[i] < '0' || s[i] > '9')
      return false;
    int e = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      if (e < 100000)
        e = e * 10 + (s[i] - '0');
      ++i;
    }
    exp10 += eneg ? -e : e;
  }
  return i == s.size();
}

[[noreturn]] void RaiseConvert(const char* format, const std::string& text) {
  ConvertErrorFmt(format, {text});
}

// ---- the date pattern language ----

bool HasAmPm(const std::string& f) {
  char quote = 0;
  for (size_t i = 0; i < f.size(); ++i) {
    char c = f[i];
    if (quote) {
      if (c == quote)
        quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
      continue;
    }
    if (StartsWithText(f, i, "am/pm") || StartsWithText(f, i, "a/p") || StartsWithText(f, i, "ampm"))
      return true;
  }
  return false;
}

std::string Pad2(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

void AppendDateTime(std::string& out, const std::string& f, TDateTime value, const TFormatSettings& fs, int depth) {
  if (depth > 2)
    return;
  int year, month, day, hour, minute, second, msec;
  DecodeDate(value, year, month, day);
  DecodeTime(value, hour, minute, second, msec);
  bool twelve = HasAmPm(f);
  bool afterHour = false;
  size_t i = 0;
  auto run = [&](char letter) {
    size_t n = 0;
    while (i + n < f.size() && Upper(f[i + n]) == letter)
      ++n;
    return static_cast<int>(n);
  };
  while (i < f.size()) {
    char c = f[i];
    char u = Upper(c);
    if (c == '"' || c == '\'') {
      size_t end = f.find(c, i + 1);
      if (end == std::string::npos)
        end = f.size();
      out.append(f, i + 1, end - i - 1);
      i = end + 1;
      continue;
    }
    switch (u) {
      case 'C': {
        AppendDateTime(out, fs.ShortDateFormat, value, fs, depth + 1);
        if (hour || minute || second || msec) {
          out += ' ';
          AppendDateTime(out, fs.LongTimeFormat, value, fs, depth + 1);
        }
        ++i;
        afterHour = false;
        continue;
      }
      case 'D': {
        int n = run('D');
        i += n;
        afterHour = false;
        if (n == 1)
          out += std::to_string(day);
        else if (n == 2)
          out += Pad2(day);
        else if (n == 3)
          out += fs.ShortDayNames[DayOfWeek(value) - 1];
        else if (n == 4)
          out += fs.LongDayNames[DayOfWeek(value) - 1];
        else if (n == 5)
          AppendDateTime(out, fs.ShortDateFormat, value, fs, depth + 1);
        else
          AppendDateTime(out, fs.LongDateFormat, value, fs, depth + 1);
        continue;
      }
      case 'M': {
        if (StartsWithText(f, i, "am/pm") || StartsWithText(f, i, "ampm"))
          break;
        int n = run('M');
        i += n;
        if (afterHour && n <= 2) {
          out += n == 1 ? std::to_string(minute) : Pad2(minute);
        } else if (n == 1) {
          out += std::to_string(month);
        } else if (n == 2) {
          out += Pad2(month);
        } else if (month >= 1) {
          out += n == 3 ? fs.ShortMonthNames[month - 1] : fs.LongMonthNames[month - 1];
        }
        afterHour = false;
        continue;
      }
      case 'Y': {
        int n = run('Y');
        i += n;
        afterHour = false;
        if (n <= 2) {
          out += Pad2(year % 100);
        } else {
          char buf[16];
          std::snprintf(buf, sizeof buf, "%04d", year);
          out += buf;
        }
        continue;
      }
      case 'H': {
        int n = run('H');
        i += n;
        int h = hour;
        if (twelve) {
          h %= 12;
          if (h == 0)
            h = 12;
        }
        out += n == 1 ? std::to_string(h) : Pad2(h);
        afterHour = true;
        continue;
      }
      case 'N':
      case 'S':
      case 'Z': {
        int n = run(u);
        i += n;
        if (u == 'Z' && n > 1) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "%03d", msec);
          out += buf;
        } else {
          int v = u == 'N' ? minute : (u == 'S' ? second : msec);
          out += n == 1 || u == 'Z' ? std::to_string(v) : Pad2(v);
        }
        afterHour = false;
        continue;
      }
      case 'T': {
        int n = run('T');
        i += n;
        AppendDateTime(out, n == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, value, fs, depth + 1);
        afterHour = false;
        continue;
      }
      case 'A': {
        bool pm = hour >= 12;
        if (StartsWithText(f, i, "am/pm")) {
          std::string t = pm ? "pm" : "am";
          if (c == 'A')
            t = pm ? "PM" : "AM";
          out += t;
          i += 5;
          continue;
        }
        if (StartsWithText(f, i, "a/p")) {
          char t = pm ? 'p' : 'a';
          if (c == 'A')
            t = pm ? 'P' : 'A';
          out += t;
          i += 3;
          continue;
        }
        if (StartsWithText(f, i, "ampm")) {
          out += pm ? fs.TimePMString : fs.TimeAMString;
          i += 4;
          continue;
        }
        break;
      }
      case '/':
        out += fs.DateSeparator;
        ++i;
        continue;
      case ':':
        out += fs.TimeSeparator;
        ++i;
        continue;
      default:
        break;
    }
    out += c;
    ++i;
  }
}

int ExpandYear(int year, size_t digits, const TFormatSettings& fs) {
  if (digits > 2)
    return year;
  int base = fs.CurrentYear - fs.TwoDigitYearCenturyWindow;
  year += base / 100 * 100;
  if (fs.TwoDigitYearCenturyWindow > 0 && year < base)
    year += 100;
  return year;
}

bool ParseDatePart(const std::string& text, TDateTime& value, const TFormatSettings& fs) {
  std::string s = Trim(text);
  std::vector<int> nums;
  std::vector<size_t> lens;
  size_t i = 0;
  while (i < s.size()) {
    size_t start = i;
    int v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      if (i - start < 6)
        v = v * 10 + (s[i] - '0');
      ++i;
    }
    if (i == start || i - start > 4)
      return false;
    nums.push_back(v);
    lens.push_back(i - start);
    while (i < s.size() && s[i] == ' ')
      ++i;
    if (i == s.size())
      break;
    if (s[i] != fs.DateSeparator)
      return false;
    ++i;
    while (i < s.size() && s[i] == ' ')
      ++i;
    if (i == s.size())
      return false;
  }
  if (nums.size() < 2 || nums.size() > 3)
    return false;
  // Order of day, month and year from the short date pattern.
  std::string order;
  for (char c : fs.ShortDateFormat) {
    char u = Upper(c);
    if ((u == 'D' || u == 'M' || u == 'Y') && order.find(u) == std::string::npos)
      order += u;
  }
  if (order.size() != 3)
    order = "MDY";
  int year = fs.CurrentYear, month = 0, day = 0;
  if (nums.size() == 2) {
    // Day and month in the pattern's order, the year being the current one.
    bool dayFirst = order.find('D') < order.find('M');
    day = dayFirst ? nums[0] : nums[1];
    month = dayFirst ? nums[1] : nums[0];
  } else {
    for (size_t k = 0; k < 3; ++k) {
      if (order[k] == 'D')
        day = nums[k];
      else if (order[k] == 'M')
        month = nums[k];
      else
        year = ExpandYear(nums[k], lens[k], fs);
    }
  }
  return TryEncodeDate(year, month, day, value);
}

bool ParseTimePart(const std::string& text, TDateTime& value, const TFormatSettings& fs) {
  std::string s = Trim(text);
  int ampm = 0;  // 1 morning, 2 afternoon
  auto cut = [&](const std::string& marker, int kind) {
    if (ampm || marker.empty())
      return;
    for (size_t p = 0; p + marker.size() <= s.size(); ++p)
      if (StartsWithText(s, p, marker)) {
        s.erase(p, marker.size());
        ampm = kind;
        return;
      }
  };
  cut(fs.TimeAMString, 1);
  cut(fs.TimePMString, 2);
  cut("AM", 1);
  cut("PM", 2);
  s = Trim(s);
  int parts[4] = {0, 0, 0, 0};
  int count = 0;
  size_t i = 0;
  while (i < s.size() && count < 4) {
    size_t start = i;
    int v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      if (i - start < 6)
        v = v * 10 + (s[i] - '0');
      ++i;
    }
    if (i == start)
      return false;
    parts[count++] = v;
    while (i < s.size() && s[i] == ' ')
      ++i;
    if (i == s.size())
      break;
    if (count < 3 && s[i] == fs.TimeSeparator) {
      ++i;
    } else if (count == 3 && (s[i] == '.' || s[i] == fs.DecimalSeparator)) {
      ++i;
    } else {
      return false;
    }
    if (i == s.size())
      return false;
  }
  if (i != s.size() || count == 0 || (count == 1 && ampm == 0))
    return false;
  int hour = parts[0];
  if (ampm) {
    if (hour < 1 || hour > 12)
      return false;
    if (ampm == 1 && hour == 12)
      hour = 0;
    else if (ampm == 2 && hour != 12)
      hour += 12;
  }
  return TryEncodeTime(hour, parts[1], parts[2], parts[3], value);
}

}  // namespace

TFormatSettings TFormatSettings::Default() {
  TFormatSettings fs;
  int y, m, d;
  DecodeDate(Today(), y, m, d);
  if (y > 0)
    fs.CurrentYear = y;
  return fs;
}

std::string FormatFloat(const std::string& format, double value, const TFormatSettings& settings) {
  if (!std::isfinite(value))
    return NonFinite(value);
  return FormatDecimal(format, FromFloat(value, 15), settings, 15);
}

std::string FormatCurr(const std::string& format, Currency value, const TFormatSettings& settings) {
  return FormatDecimal(format, FromCurrency(value), settings, 18);
}

std::string FloatToStrF(long double value, TFloatFormat format, int precision, int digits,
                        const TFormatSettings& settings) {
  if (!std::isfinite(value))
    return NonFinite(value);
  // Take 15 digits (the double's) first, so the rounding to the wanted
  // precision is decimal, half away from zero, like the patterns'.
  int p = std::clamp(precision, 1, 18);
  return DecimalToStrF(FromFloat(value, std::max(p, 15)), format, p, digits, settings);
}

std::string FloatToStr(double value, const TFormatSettings& settings) {
  return FloatToStrF(value, ffGeneral, 15, 0, settings);
}

std::string CurrToStr(Currency value, const TFormatSettings& settings) {
  return DecimalToStrF(FromCurrency(value), ffGeneral, 18, 0, settings);
}

std::string CurrToStrF(Currency value, TFloatFormat format, int digits, const TFormatSettings& settings) {
  return DecimalToStrF(FromCurrency(value), format, 18, digits, settings);
}

bool TryStrToFloat(const std::string& text, double& value, const TFormatSettings& settings) {
  bool negative;
  std::string digits;
  int exp10;
  if (!ScanDecimal(text, settings.DecimalSeparator, negative, digits, exp10))
    return false;
  std::string canonical = digits + "e" + std::to_string(exp10);
  double v = 0;
  auto res = std::from_chars(canonical.data(), canonical.data() + canonical.size(), v);
  if (res.ec == std::errc::result_out_of_range) {
    // Underflow reads as zero; overflow is not a number we can hold.
    size_t nz = digits.find_first_not_of('0');
    if (nz != std::string::npos && exp10 + static_cast<int>(digits.size() - nz) > 0)
      return false;
    v = 0;
  } else if (res.ec != std::errc()) {
    return false;
  }
  if (!std::isfinite(v))
    return false;
  value = negative ? -v : v;
  return true;
}

double StrToFloat(const std::string& text, const TFormatSettings& settings) {
  double v;
  if (!TryStrToFloat(text, v, settings))
    RaiseConvert("'%s' is not a valid floating point value", text);
  return v;
}

bool TryStrToCurr(const std::string& text, Currency& value, const TFormatSettings& settings) {
  bool negative;
  std::string digits;
  int exp10;
  if (!ScanDecimal(text, settings.DecimalSeparator, negative, digits, exp10))
    return false;
  // Scale by 10^4 on the digit string, then round half to even at the cut.
  exp10 += 4;
  size_t nz = digits.find_first_not_of('0');
  digits = nz == std::string::npos ? std::string() : digits.substr(nz);
  std::string whole;
  bool half = false, aboveHalf = false, any = false;
  if (exp10 >= 0) {
    whole = digits + std::string(exp10, '0');
  } else {
    int cut = static_cast<int>(digits.size()) + exp10;
    if (cut > 0)
      whole = digits.substr(0, cut);
    std::string rest = cut >= 0 ? digits.substr(cut) : std::string(-cut, '0') + digits;
    if (!rest.empty()) {
      half = rest[0] == '5';
      aboveHalf = rest[0] > '5';
      any = rest.find_first_not_of('0', 1) != std::string::npos;
    }
  }
  if (whole.size() > 19)
    return false;
  unsigned __int128 mag = 0;
  for (char c : whole)
    mag = mag * 10 + static_cast<unsigned>(c - '0');
  if (aboveHalf || (half && (any || (mag & 1))))
    mag += 1;
  unsigned __int128 limit = negative ? (static_cast<unsigned __int128>(1) << 63)
                                     : (static_cast<unsigned __int128>(1) << 63) - 1;
  if (mag > limit)
    return false;
  int64_t scaled = negative ? static_cast<int64_t>(0ULL - static_cast<uint64_t>(mag)) : static_cast<int64_t>(mag);
  value = Currency::FromScaled(scaled);
  return true;
}

Currency StrToCurr(const std::string& text, const TFormatSettings& settings) {
  Currency v;
  if (!TryStrToCurr(text, v, settings))
    RaiseConvert("'%s' is not a valid floating point value", text);
  return v;
}

bool TryStrToInt64(const std::string& text, int64_t& value) {
  std::string s = Trim(text);
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  int base = 10;
  if (i < s.size() && s[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= s.size())
    return false;
  uint64_t mag = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return false;
    if (mag > (UINT64_MAX - digit) / base)
      return false;
    mag = mag * base + digit;
  }
  if (base == 10) {
    if (negative ? mag > (1ULL << 63) : mag > static_cast<uint64_t>(INT64_MAX))
      return false;
  }
  value = negative ? static_cast<int64_t>(0ULL - mag) : static_cast<int64_t>(mag);
  return true;
}

bool TryStrToInt(const std::string& text, int32_t& value) {
  int64_t v;
  if (!TryStrToInt64(text, v) || v < INT32_MIN || v > INT32_MAX)
    return false;
  value = static_cast<int32_t>(v);
  return true;
}

int32_t StrToInt(const std::string& text) {
  int32_t v;
  if (!TryStrToInt(text, v))
    RaiseConvert("'%s' is not a valid integer value", text);
  return v;
}

int64_t StrToInt64(const std::string& text) {
  int64_t v;
  if (!TryStrToInt64(text, v))
    RaiseConvert("'%s' is not a valid integer value", text);
  return v;
}

std::string FormatDateTime(const std::string& format, TDateTime value, const TFormatSettings& settings) {
  std::string out;
  AppendDateTime(out, format.empty() ? std::string("c") : format, value, settings, 0);
  return out;
}

std::string DateToStr(TDateTime value, const TFormatSettings& settings) {
  return FormatDateTime(settings.ShortDateFormat, value, settings);
}

std::string TimeToStr(TDateTime value, const TFormatSettings& settings) {
  return FormatDateTime(settings.LongTimeFormat, value, settings);
}

std::string DateTimeToStr(TDateTime value, const TFormatSettings& settings) {
  return FormatDateTime("c", value, settings);
}

bool TryStrToDate(const std::string& text, TDateTime& value, const TFormatSettings& settings) {
  return ParseDatePart(text, value, settings);
}

bool TryStrToTime(const std::string& text, TDateTime& value, const TFormatSettings& settings) {
  return ParseTimePart(text, value, settings);
}

bool TryStrToDateTime(const std::string& text, TDateTime& value, const TFormatSettings& settings) {
  std::string s = Trim(text);
  TDateTime date, time;
  size_t space = s.find(' ');
  if (space != std::string::npos && ParseDatePart(s.substr(0, space), date, settings)) {
    if (!ParseTimePart(s.substr(space + 1), time, settings))
      return false;
    value = date < 0 ? date - time : date + time;
    return true;
  }
  if (ParseDatePart(s, date, settings)) {
    value = date;
    return true;
  }
  if (s.find(settings.TimeSeparator) != std::string::npos && ParseTimePart(s, time, settings)) {
    value = time;
    return true;
  }
  return false;
}

TDateTime StrToDate(const std::string& text, const TFormatSettings& settings) {
  TDateTime v;
  if (!TryStrToDate(text, v, settings))
    RaiseConvert("'%s' is not a valid date", text);
  return v;
}

TDateTime StrToTime(const std::string& text, const TFormatSettings& settings) {
  TDateTime v;
  if (!TryStrToTime(text, v, settings))
    RaiseConvert("'%s' is not a valid time", text);
  return v;
}

TDateTime StrToDateTime(const std::string& text, const TFormatSettings& settings) {
  TDateTime v;
  if (!TryStrToDateTime(text, v, settings))
    RaiseConvert("'%s' is not a valid date and time", text);
  return v;
}

}  // namespace plat

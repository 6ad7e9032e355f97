// Collation and case mapping under a locale. Per locale of the locale table,
// built once on first use and kept for the process: two collators (case
// respected, case ignored), a rank of every byte in the locale's single-
// character order, and one-to-one upper and lower case tables. Per code page,
// built once: the byte to UTF-16 table through which text reaches ICU.
#include "engine/library/text/LocaleCollation.h"

#include <unicode/ucnv.h>
#include <unicode/ucol.h>
#include <unicode/uiter.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <numeric>

#include "engine/library/system/Win1252Case.h"
#include "engine/library/text/LocaleTable.h"

namespace kestro {
namespace {

struct TCodePageMap {
  std::once_flag Once;
  std::uint16_t CodePage = 0;
  std::array<UChar, 256> ToUnicode{};
  // (character, byte) sorted by character, for mapping case partners back.
  std::array<std::pair<UChar, std::uint8_t>, 256> FromUnicode{};

  // The byte that carries Ch in this code page, or -1 when none does.
  int ByteOf(UChar ch) const {
    auto it = std::lower_bound(FromUnicode.begin(), FromUnicode.end(), std::make_pair(ch, std::uint8_t{0}));
    return (it != FromUnicode.end() && it->first == ch) ? it->second : -1;
  }
};

struct TLocaleCollation {
  std::once_flag Once;
  const TLocaleInfo* Info = nullptr;
  const TCodePageMap* CodePage = nullptr;
  UCollator* Exact = nullptr;   // accents ignored, case respected
  UCollator* NoCase = nullptr;  // accents and case ignored
  std::array<std::uint16_t, 256> Rank{};
  std::array<std::uint8_t, 256> Upper{};
  std::array<std::uint8_t, 256> Lower{};
};

constexpr std::uint16_t kCodePages[] = {874, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258};

// A byte the code page leaves undefined still needs a character of its own so
// that it stays distinct: C1 controls keep their value, higher bytes go to a
// private-use block.
UChar UndefinedByteChar(unsigned b) { return static_cast<UChar>(b < 0xA0 ? b : 0xF700 + b); }

void BuildCodePage(TCodePageMap& map, std::uint16_t codePage) {
  map.CodePage = codePage;
  for (unsigned b = 0; b < 0x80; ++b)
    map.ToUnicode[b] = static_cast<UChar>(b);
  char name[24];
  std::snprintf(name, sizeof name, "windows-%u", static_cast<unsigned>(codePage));
  UErrorCode err = U_ZERO_ERROR;
  UConverter* conv = ucnv_open(name, &err);
  for (unsigned b = 0x80; b < 256; ++b) {
    UChar out[4];
    int n = 0;
    UErrorCode e = U_ZERO_ERROR;
    if (conv) {
      const char in = static_cast<char>(b);
      ucnv_reset(conv);
      n = ucnv_toUChars(conv, out, 4, &in, 1, &e);
    }
    const bool defined = conv && U_SUCCESS(e) && n == 1 && out[0] != 0xFFFD && out[0] != 0x1A;
    map.ToUnicode[b] = defined ? out[0] : UndefinedByteChar(b);
  }
  if (conv)
    ucnv_close(conv);
  for (unsigned b = 0; b < 256; ++b)
    map.FromUnicode[b] = {map.ToUnicode[b], static_cast<std::uint8_t>(b)};
  std::sort(map.FromUnicode.begin(), map.FromUnicode.end());
}

// The map of a code page of kCodePages (1252 for any other), built on first use.
const TCodePageMap& GetCodePageMap(std::uint16_t codePage) {
  static TCodePageMap* maps = new TCodePageMap[std::size(kCodePages)];
  const auto* found = std::find(std::begin(kCodePages), std::end(kCodePages), codePage);
  if (found == std::end(kCodePages))
    found = std::find(std::begin(kCodePages), std::end(kCodePages), 1252);
  TCodePageMap& map = maps[found - std::begin(kCodePages)];
  std::call_once(map.Once, BuildCodePage, map, *found);
  return map;
}

UCollator* OpenCollator(const char* icuLocale, bool ignoreCase) {
  UErrorCode err = U_ZERO_ERROR;
  UCollator* coll = ucol_open(icuLocale, &err);
  if (U_FAILURE(err)) {
    if (coll)
      ucol_close(coll);
    err = U_ZERO_ERROR;
    coll = ucol_open("", &err);  // the root order: still accent-blind and case-aware
    if (U_FAILURE(err)) {
      if (coll)
        ucol_close(coll);
      return nullptr;
    }
  }
  // Primary strength drops accents; the case level brings case back without
  // them. Punctuation keeps its weight (the string sort, not the word sort).
  ucol_setAttribute(coll, UCOL_STRENGTH, UCOL_PRIMARY, &err);
  ucol_setAttribute(coll, UCOL_CASE_LEVEL, ignoreCase ? UCOL_OFF : UCOL_ON, &err);
  ucol_setAttribute(coll, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &err);
  return coll;
}

// Case partner of byte b under the locale, if the partner is one character of
// the same code page; otherwise b itself.
std::uint8_t MapCase(const TLocaleCollation& lc, unsigned b, bool upper) {
  const UChar src = lc.CodePage->ToUnicode[b];
  UChar dst[4];
  UErrorCode err = U_ZERO_ERROR;
  const int n = upper ? u_strToUpper(dst, 4, &src, 1, lc.Info->IcuLocale, &err)
                      : u_strToLower(dst, 4, &src, 1, lc.Info->IcuLocale, &err);
  if (U_FAILURE(err) || n != 1)
    return static_cast<std::uint8_t>(b);
  const int mapped = lc.CodePage->ByteOf(dst[0]);
  return static_cast<std::uint8_t>(mapped < 0 ? b : mapped);
}

void BuildLocale(TLocaleCollation& lc, const TLocaleInfo* info) {
  lc.Info = info;
  lc.CodePage = &GetCodePageMap(info->CodePage);
  lc.Exact = OpenCollator(info->IcuLocale, false);
  lc.NoCase = OpenCollator(info->IcuLocale, true);
  for (unsigned b = 0; b < 256; ++b) {
    lc.Upper[b] = MapCase(lc, b, true);
    lc.Lower[b] = MapCase(lc, b, false);
  }
  // Rank every byte by the collation of the one-character text it stands for
  // (byte 0: the empty text), equal characters sharing a rank.
  std::array<std::uint8_t, 256> order;
  std::iota(order.begin(), order.end(), 0);
  auto cmp = [&lc](unsigned a, unsigned b) -> int {
    if (!lc.Exact)
      return a < b ? -1 : (a > b ? 1 : 0);
    const UChar ca = lc.CodePage->ToUnicode[a], cb = lc.CodePage->ToUnicode[b];
    return static_cast<int>(ucol_strcoll(lc.Exact, &ca, a ? 1 : 0, &cb, b ? 1 : 0));
  };
  std::stable_sort(order.begin(), order.end(), [&](std::uint8_t a, std::uint8_t b) { return cmp(a, b) < 0; });
  std::uint16_t rank = 0;
  lc.Rank[order[0]] = 0;
  for (std::size_t i = 1; i < order.size(); ++i) {
    if (cmp(order[i - 1], order[i]) != 0)
      ++rank;
    lc.Rank[order[i]] = rank;
  }
}

// The prepared collation of a locale, or null for locale 0 and unknown ones.
const TLocaleCollation* GetLocaleCollation(std::uint32_t locale) {
  if (locale == 0)
    return nullptr;
  const int index = FindLocaleIndex(locale);
  if (index < 0)
    return nullptr;
  static TLocaleCollation* states = new TLocaleCollation[GetLocaleTable().size()];
  TLocaleCollation& lc = states[index];
  std::call_once(lc.Once, BuildLocale, lc, &GetLocaleTable()[index]);
  return &lc;
}

int Sign(int v) { return (v > 0) - (v < 0); }

// Unsigned byte order, optionally through the Windows-1252 upper table.
int CompareBytes0(std::string_view a, std::string_view b, bool ignoreCase) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    unsigned ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
    if (ignoreCase) {
      ca = Win1252Upper[ca];
      cb = Win1252Upper[cb];
    }
    if (ca != cb)
      return ca < cb ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// A character iterator that feeds ICU the bytes of a text through a code-page
// table, so that long texts are compared without a converted copy.
struct TByteIterContext {
  const unsigned char* Bytes;
  const UChar* Table;
};

int32_t IterGetIndex(UCharIterator* it, UCharIteratorOrigin origin) {
  switch (origin) {
    case UITER_START:
      return it->start;
    case UITER_CURRENT:
      return it->index;
    case UITER_LIMIT:
      return it->limit;
    case UITER_ZERO:
      return 0;
    case UITER_LENGTH:
      return it->length;
  }
  return 0;
}

int32_t IterMove(UCharIterator* it, int32_t delta, UCharIteratorOrigin origin) {
  const int64_t pos = static_cast<int64_t>(IterGetIndex(it, origin)) + delta;
  it->index = static_cast<int32_t>(std::clamp<int64_t>(pos, it->start, it->limit));
  return it->index;
}

UBool IterHasNext(UCharIterator* it) { return it->index < it->limit; }
UBool IterHasPrevious(UCharIterator* it) { return it->index > it->start; }

UChar32 IterAt(UCharIterator* it, int32_t i) {
  const auto* ctx = static_cast<const TByteIterContext*>(it->context);
  return ctx->Table[ctx->Bytes[i]];
}

UChar32 IterCurrent(UCharIterator* it) { return it->index < it->limit ? IterAt(it, it->index) : U_SENTINEL; }
UChar32 IterNext(UCharIterator* it) { return it->index < it->limit ? IterAt(it, it->index++) : U_SENTINEL; }
UChar32 IterPrevious(UCharIterator* it) { return it->index > it->start ? IterAt(it, --it->index) : U_SENTINEL; }
int32_t IterReserved(UCharIterator*, int32_t) { return 0; }
uint32_t IterGetState(const UCharIterator* it) { return static_cast<uint32_t>(it->index); }

void IterSetState(UCharIterator* it, uint32_t state, UErrorCode* err) {
  if (!err || U_FAILURE(*err))
    return;
  if (state > static_cast<uint32_t>(it->limit)) {
    *err = U_INDEX_OUTOFBOUNDS_ERROR;
    return;
  }
  it->index = static_cast<int32_t>(state);
}

void SetByteIterator(UCharIterator& it, TByteIterContext& ctx, std::string_view text) {
  it = UCharIterator{};
  it.context = &ctx;
  it.length = it.limit = static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
  it.getIndex = IterGetIndex;
  it.move = IterMove;
  it.hasNext = IterHasNext;
  it.hasPrevious = IterHasPrevious;
  it.current = IterCurrent;
  it.next = IterNext;
  it.previous = IterPrevious;
  it.reservedFn = IterReserved;
  it.getState = IterGetState;
  it.setState = IterSetState;
}

constexpr std::size_t kStackChars = 256;

int CompareCollated(const TLocaleCollation& lc, std::string_view a, std::string_view b, bool ignoreCase) {
  const UCollator* coll = ignoreCase ? lc.NoCase : lc.Exact;
  if (!coll)
    return CompareBytes0(a, b, ignoreCase);
  const UChar* table = lc.CodePage->ToUnicode.data();
  if (a.size() <= kStackChars && b.size() <= kStackChars) {
    UChar ua[kStackChars], ub[kStackChars];
    for (std::size_t i = 0; i < a.size(); ++i)
      ua[i] = table[static_cast<unsigned char>(a[i])];
    for (std::size_t i = 0; i < b.size(); ++i)
      ub[i] = table[static_cast<unsigned char>(b[i])];
    return Sign(ucol_strcoll(coll, ua, static_cast<int32_t>(a.size()), ub, static_cast<int32_t>(b.size())));
  }
  TByteIterContext ca{reinterpret_cast<const unsigned char*>(a.data()), table};
  TByteIterContext cb{reinterpret_cast<const unsigned char*>(b.data()), table};
  UCharIterator ia, ib;
  SetByteIterator(ia, ca, a);
  SetByteIterator(ib, cb, b);
  UErrorCode err = U_ZERO_ERROR;
  const UCollationResult r = ucol_strcollIter(coll, &ia, &ib, &err);
  if (U_FAILURE(err))
    return CompareBytes0(a, b, ignoreCase);
  return Sign(r);
}

std::string_view Bounded(const char* s, std::uint16_t length) {
  if (!s)
    return {};
  return length == 0 ? std::string_view(s) : std::string_view(s, ::strnlen(s, length));
}

void MapBytes(const std::uint8_t* table, char* s, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i)
    s[i] = static_cast<char>(table[static_cast<unsigned char>(s[i])]);
}

void MapText(const std::uint8_t* table, char* s) {
  if (!s)
    return;
  for (; *s; ++s)
    *s = static_cast<char>(table[static_cast<unsigned char>(*s)]);
}

const std::uint8_t* CaseTable(std::uint32_t locale, bool upper) {
  if (const TLocaleCollation* lc = GetLocaleCollation(locale))
    return upper ? lc->Upper.data() : lc->Lower.data();
  return upper ? Win1252Upper.data() : Win1252Lower.data();
}

}  // namespace

int CompareLocaleText(std::uint32_t Locale, std::string_view S1, std::string_view S2, bool IgnoreCase) {
  if (const TLocaleCollation* lc = GetLocaleCollation(Locale))
    return CompareCollated(*lc, S1, S2, IgnoreCase);
  return CompareBytes0(S1, S2, IgnoreCase);
}

int CompareLocaleStrings(std::uint32_t Locale, const char* S1, const char* S2, std::uint16_t Length, bool IgnoreCase) {
  // Under locale 0 a bounded compare stops at a terminator like an unbounded
  // one: bytes after the end of a text never decide.
  return CompareLocaleText(Locale, Bounded(S1, Length), Bounded(S2, Length), IgnoreCase);
}

const std::uint16_t* GetLocaleCharRanks(std::uint32_t Locale) {
  const TLocaleCollation* lc = GetLocaleCollation(Locale);
  return lc ? lc->Rank.data() : nullptr;
}

int CompareCharsByLocale(std::uint32_t Locale, std::uint8_t C1, std::uint8_t C2) {
  const std::uint16_t* rank = GetLocaleCharRanks(Locale);
  const int r1 = rank ? rank[C1] : C1, r2 = rank ? rank[C2] : C2;
  return (r1 > r2) - (r1 < r2);
}

int CompareChars(std::uint32_t Locale, std::uint8_t C1, std::uint8_t C2) {
  return CompareCharsByLocale(Locale, C1, C2);
}

int CompareShortText(std::string_view S1, std::string_view S2) { return CompareBytes0(S1, S2, true); }

void UpperCaseByLocale(std::uint32_t Locale, char* S) { MapText(CaseTable(Locale, true), S); }
void LowerCaseByLocale(std::uint32_t Locale, char* S) { MapText(CaseTable(Locale, false), S); }

void UpperCaseBytesByLocale(std::uint32_t Locale, char* S, std::size_t Length) {
  if (S)
    MapBytes(CaseTable(Locale, true), S, Length);
}
void LowerCaseBytesByLocale(std::uint32_t Locale, char* S, std::size_t Length) {
  if (S)
    MapBytes(CaseTable(Locale, false), S, Length);
}

std::uint32_t MakeLocaleId(std::uint16_t LanguageId, std::uint16_t SortId) {
  return (static_cast<std::uint32_t>(SortId) << 16) | LanguageId;
}

std::uint32_t MakeLanguageId(std::uint32_t PrimaryLanguage, std::uint32_t SubLanguage) {
  return ((SubLanguage << 10) & 0x3FFFF) | (PrimaryLanguage & 0xFF);
}

std::uint32_t GetPrimaryLanguage(std::uint32_t LanguageId) { return LanguageId & 0x3FF; }
std::uint32_t GetSubLanguage(std::uint32_t LanguageId) { return (LanguageId >> 10) & 0x3F; }

bool IsInstalledLocale(std::uint32_t LocaleId) { return FindLocaleIndex(LocaleId) >= 0; }

bool PrepareLocaleCollation(std::uint32_t LocaleId) { return GetLocaleCollation(LocaleId) != nullptr; }

}  // namespace kestro

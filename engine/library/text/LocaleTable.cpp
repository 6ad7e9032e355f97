// The fixed locale table: Windows locale identifiers with single-byte ANSI
// code pages, their collation locale, English name and abbreviation. Kept in
// ascending LocaleId so lookups can search it by halves.
#include "engine/library/text/LocaleTable.h"

#include <algorithm>
#include <iterator>

namespace kestro {
namespace {

// Each row gives the identifier, the code page through which bytes become characters, the locale
// name handed to ICU, the English name and the abbreviation. The identifier is the key and must be
// unique; abbreviations need not be, as "AZE" and "UZB" each appear twice. A row's position is
// also its index in the per-locale collation states, which are allocated to this table's size. A
// new row's code page should be one of those the collation code lists, since it maps the bytes of
// any other page as 1252.
constexpr TLocaleInfo kLocales[] = {
    {0x0401, 1256, "ar_SA", "Arabic (Saudi Arabia)", "ARA"},
    {0x0402, 1251, "bg_BG", "Bulgarian", "BGR"},
    {0x0403, 1252, "ca_ES", "Catalan", "CAT"},
    {0x0405, 1250, "cs_CZ", "Czech", "CSY"},
    {0x0406, 1252, "da_DK", "Danish", "DAN"},
    {0x0407, 1252, "de_DE", "German (Germany)", "DEU"},
    {0x0408, 1253, "el_GR", "Greek", "ELL"},
    {0x0409, 1252, "en_US", "English (United States)", "ENU"},
    {0x040A, 1252, "es_ES@collation=traditional", "Spanish (Traditional Sort)", "ESP"},
    {0x040B, 1252, "fi_FI", "Finnish", "FIN"},
    {0x040C, 1252, "fr_FR", "French (France)", "FRA"},
    {0x040D, 1255, "he_IL", "Hebrew", "HEB"},
    {0x040E, 1250, "hu_HU", "Hungarian", "HUN"},
    {0x040F, 1252, "is_IS", "Icelandic", "ISL"},
    {0x0410, 1252, "it_IT", "Italian (Italy)", "ITA"},
    {0x0413, 1252, "nl_NL", "Dutch (Netherlands)", "NLD"},
    {0x0414, 1252, "nb_NO", "Norwegian (Bokmal)", "NOR"},
    {0x0415, 1250, "pl_PL", "Polish", "PLK"},
    {0x0416, 1252, "pt_BR", "Portuguese (Brazil)", "PTB"},
    {0x0418, 1250, "ro_RO", "Romanian", "ROM"},
    {0x0419, 1251, "ru_RU", "Russian", "RUS"},
    {0x041A, 1250, "hr_HR", "Croatian", "HRV"},
    {0x041B, 1250, "sk_SK", "Slovak", "SKY"},
    {0x041C, 1250, "sq_AL", "Albanian", "SQI"},
    {0x041D, 1252, "sv_SE", "Swedish", "SVE"},
    {0x041E, 874, "th_TH", "Thai", "THA"},
    {0x041F, 1254, "tr_TR", "Turkish", "TRK"},
    {0x0420, 1256, "ur_PK", "Urdu", "URD"},
    {0x0421, 1252, "id_ID", "Indonesian", "IND"},
    {0x0422, 1251, "uk_UA", "Ukrainian", "UKR"},
    {0x0423, 1251, "be_BY", "Belarusian", "BEL"},
    {0x0424, 1250, "sl_SI", "Slovenian", "SLV"},
    {0x0425, 1257, "et_EE", "Estonian", "ETI"},
    {0x0426, 1257, "lv_LV", "Latvian", "LVI"},
    {0x0427, 1257, "lt_LT", "Lithuanian", "LTH"},
    {0x0429, 1256, "fa_IR", "Farsi", "FAR"},
    {0x042A, 1258, "vi_VN", "Vietnamese", "VIT"},
    {0x042C, 1254, "az_Latn_AZ", "Azeri (Latin)", "AZE"},
    {0x042D, 1252, "eu_ES", "Basque", "EUQ"},
    {0x042F, 1251, "mk_MK", "FYRO Macedonian", "MKI"},
    {0x0436, 1252, "af_ZA", "Afrikaans", "AFK"},
    {0x0438, 1252, "fo_FO", "Faeroese", "FOS"},
    {0x043E, 1252, "ms_MY", "Malay (Malaysia)", "MSL"},
    {0x043F, 1251, "kk_KZ", "Kazakh", "KKZ"},
    {0x0440, 1251, "ky_KG", "Kyrgyz (Cyrillic)", "KYR"},
    {0x0441, 1252, "sw_KE", "Swahili", "SWK"},
    {0x0443, 1254, "uz_Latn_UZ", "Uzbek (Latin)", "UZB"},
    {0x0444, 1251, "tt_RU", "Tatar", "TTT"},
    {0x0450, 1251, "mn_MN", "Mongolian (Cyrillic)", "MON"},
    {0x0456, 1252, "gl_ES", "Galician", "GLC"},
    {0x0801, 1256, "ar_IQ", "Arabic (Iraq)", "ARI"},
    {0x0807, 1252, "de_CH", "German (Switzerland)", "DES"},
    {0x0809, 1252, "en_GB", "English (United Kingdom)", "ENG"},
    {0x080A, 1252, "es_MX", "Spanish (Mexico)", "ESM"},
    {0x080C, 1252, "fr_BE", "French (Belgium)", "FRB"},
    {0x0810, 1252, "it_CH", "Italian (Switzerland)", "ITS"},
    {0x0813, 1252, "nl_BE", "Dutch (Belgium)", "NLB"},
    {0x0814, 1252, "nn_NO", "Norwegian (Nynorsk)", "NON"},
    {0x0816, 1252, "pt_PT", "Portuguese (Portugal)", "PTG"},
    {0x081A, 1250, "sr_Latn_RS", "Serbian (Latin)", "SRL"},
    {0x081D, 1252, "sv_FI", "Swedish (Finland)", "SVF"},
    {0x082C, 1251, "az_Cyrl_AZ", "Azeri (Cyrillic)", "AZE"},
    {0x083E, 1252, "ms_BN", "Malay (Brunei Darussalam)", "MSB"},
    {0x0843, 1251, "uz_Cyrl_UZ", "Uzbek (Cyrillic)", "UZB"},
    {0x0C01, 1256, "ar_EG", "Arabic (Egypt)", "ARE"},
    {0x0C07, 1252, "de_AT", "German (Austria)", "DEA"},
    {0x0C09, 1252, "en_AU", "English (Australia)", "ENA"},
    {0x0C0A, 1252, "es_ES", "Spanish (International Sort)", "ESN"},
    {0x0C0C, 1252, "fr_CA", "French (Canada)", "FRC"},
    {0x0C1A, 1251, "sr_Cyrl_RS", "Serbian (Cyrillic)", "SRB"},
    {0x1001, 1256, "ar_LY", "Arabic (Libya)", "ARL"},
    {0x1007, 1252, "de_LU", "German (Luxembourg)", "DEL"},
    {0x1009, 1252, "en_CA", "English (Canada)", "ENC"},
    {0x100A, 1252, "es_GT", "Spanish (Guatemala)", "ESG"},
    {0x100C, 1252, "fr_CH", "French (Switzerland)", "FRS"},
    {0x1401, 1256, "ar_DZ", "Arabic (Algeria)", "ARG"},
    {0x1407, 1252, "de_LI", "German (Liechtenstein)", "DEC"},
    {0x1409, 1252, "en_NZ", "English (New Zealand)", "ENZ"},
    {0x140A, 1252, "es_CR", "Spanish (Costa Rica)", "ESC"},
    {0x140C, 1252, "fr_LU", "French (Luxembourg)", "FRL"},
    {0x1801, 1256, "ar_MA", "Arabic (Morocco)", "ARM"},
    {0x1809, 1252, "en_IE", "English (Ireland)", "ENI"},
    {0x180A, 1252, "es_PA", "Spanish (Panama)", "ESA"},
    {0x180C, 1252, "fr_MC", "French (Monaco)", "FRM"},
    {0x1C01, 1256, "ar_TN", "Arabic (Tunisia)", "ART"},
    {0x1C09, 1252, "en_ZA", "English (South Africa)", "ENS"},
    {0x1C0A, 1252, "es_DO", "Spanish (Dominican Republic)", "ESD"},
    {0x2001, 1256, "ar_OM", "Arabic (Oman)", "ARO"},
    {0x2009, 1252, "en_JM", "English (Jamaica)", "ENJ"},
    {0x200A, 1252, "es_VE", "Spanish (Venezuela)", "ESV"},
    {0x2401, 1256, "ar_YE", "Arabic (Yemen)", "ARY"},
    {0x2409, 1252, "en_029", "English (Caribbean)", "ENB"},
    {0x240A, 1252, "es_CO", "Spanish (Colombia)", "ESO"},
    {0x2801, 1256, "ar_SY", "Arabic (Syria)", "ARS"},
    {0x2809, 1252, "en_BZ", "English (Belize)", "ENL"},
    {0x280A, 1252, "es_PE", "Spanish (Peru)", "ESR"},
    {0x2C01, 1256, "ar_JO", "Arabic (Jordan)", "ARJ"},
    {0x2C09, 1252, "en_TT", "English (Trinidad)", "ENT"},
    {0x2C0A, 1252, "es_AR", "Spanish (Argentina)", "ESS"},
    {0x3001, 1256, "ar_LB", "Arabic (Lebanon)", "ARB"},
    {0x3009, 1252, "en_ZW", "English (Zimbabwe)", "ENW"},
    {0x300A, 1252, "es_EC", "Spanish (Ecuador)", "ESF"},
    {0x3401, 1256, "ar_KW", "Arabic (Kuwait)", "ARK"},
    {0x3409, 1252, "en_PH", "English (Philippines)", "ENP"},
    {0x340A, 1252, "es_CL", "Spanish (Chile)", "ESL"},
    {0x3801, 1256, "ar_AE", "Arabic (U.A.E.)", "ARU"},
    {0x380A, 1252, "es_UY", "Spanish (Uruguay)", "ESY"},
    {0x3C01, 1256, "ar_BH", "Arabic (Bahrain)", "ARH"},
    {0x3C0A, 1252, "es_PY", "Spanish (Paraguay)", "ESZ"},
    {0x4001, 1256, "ar_QA", "Arabic (Qatar)", "ARQ"},
    {0x400A, 1252, "es_BO", "Spanish (Bolivia)", "ESB"},
    {0x440A, 1252, "es_SV", "Spanish (El Salvador)", "ESE"},
    {0x480A, 1252, "es_HN", "Spanish (Honduras)", "ESH"},
    {0x4C0A, 1252, "es_NI", "Spanish (Nicaragua)", "ESI"},
    {0x500A, 1252, "es_PR", "Spanish (Puerto Rico)", "ESU"},
    // Alternate sort orders: known to the collation, not enumerated.
    {0x10407, 1252, "de_DE@collation=phonebook", "German (German Phone Book)", "DEP"},
};

// The comparison is strict, so a repeated identifier fails as well as a misplaced one. For
// example, a row 0x0404 placed after 0x0405 makes this false.
constexpr bool IsAscending() {
  for (std::size_t i = 1; i < std::size(kLocales); ++i)
    if (kLocales[i - 1].LocaleId >= kLocales[i].LocaleId)
      return false;
  return true;
}
// Checked while compiling, so a misplaced row stops the build instead of making the binary search
// miss entries at run time.
static_assert(IsAscending(), "the locale table must stay in ascending LocaleId");

// Counts the leading rows whose upper 16 bits, the sort identifier, are zero. Ascending order puts
// every identifier with a nonzero sort part behind them, so the scan can stop at the first one:
// 0x500A >> 16 is 0 and is counted, 0x10407 >> 16 is 1 and ends the count.
constexpr std::size_t CountSystemLocales() {
  std::size_t n = 0;
  // The bound is tested first, so a table without alternate sort orders would be counted to its
  // end without reading past it.
  while (n < std::size(kLocales) && (kLocales[n].LocaleId >> 16) == 0)
    ++n;
  return n;
}

}  // namespace

// The span refers to the constant array itself, so nothing is copied and it stays valid for the
// whole process. Its positions are the ones FindLocaleIndex returns.
std::span<const TLocaleInfo> GetLocaleTable() { return kLocales; }

// A prefix of the full table, so an index means the same row in both spans. Alternate sort orders
// such as 0x10407 are left out here, though FindLocaleIndex still finds them.
std::span<const TLocaleInfo> GetSystemLocales() { return std::span<const TLocaleInfo>(kLocales, CountSystemLocales()); }

// Matches the full 32-bit identifier, sort part included: 0x0407 and 0x10407 are separate rows,
// and 0x20407 gives -1 rather than falling back to its language. Identifier 0 has no row and also
// gives -1, which callers use to tell an unknown locale.
int FindLocaleIndex(std::uint32_t LocaleId) {
  const auto* end = std::end(kLocales);
  const auto* it = std::lower_bound(std::begin(kLocales), end, LocaleId,
                                    [](const TLocaleInfo& e, std::uint32_t id) { return e.LocaleId < id; });
  // lower_bound yields the first row not below LocaleId, which need not be equal. For 0x0404 it
  // stops at 0x0405, index 3, and the result is -1. An identifier above the last row yields end,
  // which must be ruled out before it is read.
  if (it == end || it->LocaleId != LocaleId)
    return -1;
  return static_cast<int>(it - std::begin(kLocales));
}

const TLocaleInfo* FindLocaleInfo(std::uint32_t LocaleId) {
  const int i = FindLocaleIndex(LocaleId);
  // The pointer leads into the constant table, so it stays valid for the whole process and the
  // caller must not free it. Null stands for an identifier without a row.
  return i < 0 ? nullptr : &kLocales[i];
}

std::uint16_t GetLocaleCodePage(std::uint32_t LocaleId) {
  const TLocaleInfo* info = FindLocaleInfo(LocaleId);
  // Locale 0 and unknown identifiers get 1252, in line with the collation code, which maps case
  // for them with the fixed Windows-1252 tables.
  return info ? info->CodePage : 1252;
}

}  // namespace kestro

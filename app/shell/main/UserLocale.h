// The user's locale as the regional variants read it: its name ("en_CA",
// "fr_CA", "C") and the English name of its country ("Canada" for every
// Canadian locale, whatever its language). The name comes from the system
// unless a test has put a source of its own. GUI thread only.
#pragma once

#include <functional>
#include <string>

namespace qv7 {

// The user's locale name: the installed source's, else the system's.
std::string UserLocaleName();
// Replaces the source of the user's locale name; empty puts the system's back.
void SetUserLocaleSource(std::function<std::string()> source);

// The English name of the country of the locale named ("Canada",
// "United States", "Germany"); "unknown" when the locale names no country.
std::string LocaleCountryName(const std::string& localeName);

// The English name of the country of the user's locale.
inline std::string UserLocaleCountry() { return LocaleCountryName(UserLocaleName()); }

}  // namespace qv7

// The user's locale through Qt's locale data, which names territories in English.
#include "app/shell/main/UserLocale.h"

#include <QLocale>

#include "platform/ui/TextBoundary.h"

namespace qv7 {

namespace {

std::function<std::string()>& Source() {
  static std::function<std::string()> source;
  return source;
}

}  // namespace

std::string UserLocaleName() {
  if (Source())
    return Source()();
  return plat::FromQString(QLocale::system().name());
}

void SetUserLocaleSource(std::function<std::string()> source) { Source() = std::move(source); }

std::string LocaleCountryName(const std::string& localeName) {
  const QLocale locale(plat::ToQString(localeName));
  // A name Qt does not know gives the C locale, which has no territory.
  if (locale.territory() == QLocale::AnyTerritory || locale.language() == QLocale::C)
    return "unknown";
  return plat::FromQString(QLocale::territoryToString(locale.territory()));
}

}  // namespace qv7

#include "app/ledger/SelectionBoxes.h"

#include <QLineEdit>
#include <algorithm>
#include <string>

#include "app/ledger/EntrySupport.h"
#include "platform/data/DatabaseError.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

namespace {

// A whole number typed in a box; 0 for anything else.
int SelectionBoxNumber(QLineEdit* box) {
  bool ok = false;
  const int value = box->text().trimmed().toInt(&ok);
  if (!ok)
    box->setText(QStringLiteral("0"));
  return ok ? value : 0;
}

[[noreturn]] void RefuseSelectionBox(QLineEdit* box, const std::string& message) {
  box->setFocus();
  box->selectAll();
  throw plat::Exception(message);
}

}  // namespace

void ParseDateEdit(plat::TDateTime& date, QLineEdit* box, const plat::TFormatSettings& locale) {
  const std::string text = plat::FromQString(box->text());
  plat::TDateTime value = 0;
  if (plat::TryStrToDate(text, value, locale)) {
    int year = 0, month = 0, day = 0;
    plat::DecodeDate(value, year, month, day);
    if (year >= 1900 && year <= 1949)
      value = plat::EncodeDate(year + 100, month, day);
    else if (year > 2050)
      value = plat::EncodeDate(year - 100, month, day);
    date = value;
    return;
  }
  // 29 February of year 00 is refused by the conversion's own century rule.
  const std::string sep(1, locale.DateSeparator);
  std::string retry;
  if (text == " 2" + sep + "29" + sep + "00" || text == "02" + sep + "29" + sep + "00")
    retry = "02" + sep + "29" + sep + "2000";
  else if (text == "29" + sep + "02" + sep + "00")
    retry = "29" + sep + "02" + sep + "2000";
  if (!retry.empty() && plat::TryStrToDate(retry, value, locale)) {
    date = value;
    return;
  }
  box->setFocus();
  date = plat::StrToDate(text, locale);  // raises the conversion's error
}

void ParsePeriodEdit(int& period, QLineEdit* box) {
  const int value = SelectionBoxNumber(box);
  if (value < 1 || value > 12)
    RefuseSelectionBox(box, "Period must be between 1 and 12");
  period = value;
}

void ParseYearEdit(int& year, QLineEdit* box) {
  const std::optional<int> value = YearOfTwoDigits(SelectionBoxNumber(box));
  if (!value)
    RefuseSelectionBox(box, kTwoDigitYearMessage);
  year = *value;
}

std::optional<int> ReadFilterNumberBox(QLineEdit* box, int low, int high, const char* what) {
  const QString text = box->text().trimmed();
  if (text.isEmpty() || text == QLatin1String(kAllText))
    return std::nullopt;
  const bool digits = text.size() <= 9 && std::all_of(text.begin(), text.end(), [](QChar c) {
                        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
                      });
  const int value = digits ? text.toInt() : -1;
  if (!digits || value < low || value > high)
    RefuseSelectionBox(box, std::string(what) + " must be a whole number from " + std::to_string(low) + " to " +
                                std::to_string(high));
  return value;
}

}  // namespace qv7

// Default settings, the system clock and the raising step of conversion errors.
#include "engine/library/text/FormatSettings.h"

#include <chrono>
#include <ctime>

#include "engine/library/text/DateTimeText.h"

namespace kestro {

TDateTime TFormatSettings::CurrentDateTime() const { return Now ? Now() : SystemClockNow(); }

TDateTime SystemClockNow() {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t seconds = system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  // The milliseconds come from the epoch count, since tm holds whole seconds only.
  int msec = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  TDateTime date = 0, time = 0;
  // tm counts years from 1900 and months from 0, hence the two offsets.
  TryEncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, date);
  // tm_sec may be 60 in a leap second and is held at 59.
  TryEncodeTime(local.tm_hour, local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec, msec, time);
  return date + time;
}

const TFormatSettings& DefaultFormatSettings() {
  static const TFormatSettings settings;
  return settings;
}

void RaiseConvertError(std::string_view format, std::string_view arg) {
  std::string message(format);
  std::size_t at = message.find("%s");
  // Only the first "%s" is replaced, and just once, so a "%s" inside the argument stays as text.
  if (at != std::string::npos)
    message.replace(at, 2, arg);
  throw EConvertError(message);
}

}  // namespace kestro

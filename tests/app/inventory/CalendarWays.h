// The ways a date box opens its calendar (button, Ctrl+Enter, double click)
// checked in one loop: the caption, the date it starts on, the date taken
// on OK and kept on Cancel.
#pragma once

#include <QString>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "app/shell/main/CalendarForm.h"
#include "platform/data/DateTime.h"
#include "tests/platform/ui/UiTestSupport.h"

namespace qv7test {

struct TCalendarWay {
  const char* How;
  std::function<void()> Open;
  int Day;  // the day of March 2026 chosen; 0: the calendar cancelled
};

// Shown gives the box's date; each way must open the calendar captioned
// Caption on it, and leave the chosen day (or the old date on Cancel);
// Check runs after each for what the caller adds.
inline void ExpectCalendarWays(const std::vector<TCalendarWay>& ways, const QString& caption,
                               const std::function<plat::TDateTime()>& shown, const std::function<void()>& check) {
  for (const TCalendarWay& way : ways) {
    SCOPED_TRACE(way.How);
    const plat::TDateTime before = shown();
    QString seenCaption;
    plat::TDateTime offered = 0;
    OnNextModal<qv7::TfrmCalendar>([&](qv7::TfrmCalendar& calendar) {
      seenCaption = calendar.windowTitle();
      offered = calendar.GetDate();
      calendar.SetDate(plat::EncodeDate(2026, 3, way.Day == 0 ? 1 : way.Day));
      way.Day == 0 ? calendar.reject() : calendar.accept();
    });
    way.Open();
    EXPECT_EQ(seenCaption, caption);
    EXPECT_EQ(offered, before) << "the calendar starts on the box's date";
    EXPECT_EQ(shown(), way.Day == 0 ? before : plat::EncodeDate(2026, 3, way.Day));
    check();
  }
}

}  // namespace qv7test

// The edit-mask language: translation to Qt masks and the value of what a
// masked editor shows.
#include <gtest/gtest.h>

#include "platform/ui/EditMask.h"

using namespace plat;

namespace {

// Checks that an edit mask becomes the right Qt input mask and that the right value is read back
// from what an editor shows. The table's rows feed one test that compares the Qt mask and the
// literal-saving flag, and a second test varies the separators. The last test passes translated
// masks to MaskedValue along with the text on display.
struct TMaskCase {
  const char* Mask;
  const char* QtMask;
  bool SaveLiterals;
};

// Digits swap roles: the optional 9 becomes Qt's 0 and the required 0 becomes Qt's 9, so !99/99/00
// gives 00/00/99. Plain letters that mean something to Qt, such as H and b, get a backslash.
const TMaskCase kMasks[] = {
    {"!99/99/00;1;_", "00/00/99;_", true},
    {"!99/99/00;0;_", "00/00/99;_", false},
    {"99:99", "00:00;_", true},  // absent parts: literals saved, blank "_"
    {"LlAaCc#;1; ", "AaNnXx#; ", true},
    {">LL<ll<>c", ">AA<aa!x;_", true},
    {"\\A9-9;0;*", "\\A0-0;*", false},
    {"(999) 000_0000;0;_", "(000) 999 9999;_", false},
    {"H\\;b", "\\H\\;\\b;_", true},
    {"", "", true},
};

TEST(EditMask, TranslatesToQtMasks) {
  TFormatSettings settings;
  settings.DateSeparator = '/';
  settings.TimeSeparator = ':';
  for (const TMaskCase& c : kMasks) {
    SCOPED_TRACE(c.Mask);
    TEditMask mask = TranslateEditMask(c.Mask, settings);
    EXPECT_EQ(mask.QtMask.toStdString(), c.QtMask);
    EXPECT_EQ(mask.SaveLiterals, c.SaveLiterals);
  }
}

TEST(EditMask, SeparatorsComeFromTheSettings) {
  TFormatSettings settings;
  settings.DateSeparator = '.';
  settings.TimeSeparator = '.';
  EXPECT_EQ(TranslateEditMask("99/99 99:99", settings).QtMask.toStdString(), "00.00 00.00;_");
}

TEST(EditMask, ValueKeepsLiteralsOnlyWhenSaved) {
  TFormatSettings settings;
  settings.DateSeparator = '/';
  TEditMask saved = TranslateEditMask("!99/99/00;1;_", settings);
  TEditMask bare = TranslateEditMask("!99/99/00;0;_", settings);
  EXPECT_EQ(MaskedValue(saved, QStringLiteral("12/31/25")).toStdString(), "12/31/25");
  // Blanks drop out while the slashes stay.
  EXPECT_EQ(MaskedValue(saved, QStringLiteral("1_/2_/25")).toStdString(), "1/2/25");
  EXPECT_EQ(MaskedValue(bare, QStringLiteral("12/31/25")).toStdString(), "123125");
  // Nothing typed: no value, not the bare literals.
  EXPECT_EQ(MaskedValue(saved, QStringLiteral("__/__/__")).toStdString(), "");
}

}  // namespace

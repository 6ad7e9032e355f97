// The text boundary: the code page's characters both ways, refusal of
// characters it lacks, the validator editors use, and a fuzz run over random
// byte strings and random UTF-16 text.
#include <gtest/gtest.h>

#include <random>

#include "platform/data/DatabaseError.h"
#include "platform/ui/TextBoundary.h"

using namespace plat;

namespace {

struct TCharCase {
  unsigned char Byte;
  char16_t Unit;
};

// The code page's special block and a few plain bytes, as fixed pairs.
const TCharCase kPairs[] = {
    {0x41, u'A'},
    {0xE9, u'\u00E9'},
    {0x80, u'\u20AC'},
    {0x8A, u'\u0160'},
    {0x8C, u'\u0152'},
    {0x91, u'\u2018'},
    {0x92, u'\u2019'},
    {0x93, u'\u201C'},
    {0x96, u'\u2013'},
    {0x97, u'\u2014'},
    {0x99, u'\u2122'},
    {0x9F, u'\u0178'},
    {0xA0, u'\u00A0'},
    {0xFF, u'\u00FF'},
    {0x00, u'\0'},
    // Bytes the code page leaves undefined keep their own number.
    {0x81, u'\u0081'},
    {0x8D, u'\u008D'},
    {0x8F, u'\u008F'},
    {0x90, u'\u0090'},
    {0x9D, u'\u009D'},
};

TEST(TextBoundary, BytesAndCharactersPairUp) {
  for (const TCharCase& c : kPairs) {
    SCOPED_TRACE(static_cast<int>(c.Byte));
    std::string byte(1, static_cast<char>(c.Byte));
    QString text = ToQString(byte);
    ASSERT_EQ(text.size(), 1);
    EXPECT_EQ(text[0].unicode(), c.Unit);
    std::string back;
    ASSERT_TRUE(TryFromQString(QString(QChar(c.Unit)), back));
    EXPECT_EQ(back, byte);
  }
  EXPECT_EQ(ToQString("caf\xE9 \x80"
                      "5"),
            QString::fromUtf8("café €5"));
  EXPECT_EQ(FromQString(QString::fromUtf8("café €5")),
            "caf\xE9 \x80"
            "5");
}

TEST(TextBoundary, CharactersOutsideTheCodePageAreRefused) {
  // Latin Extended-A, a C1 control the code page does not use, CJK, a
  // surrogate pair (emoji) and a lone surrogate.
  const QString refused[] = {QString::fromUtf8("Ā"), QString(QChar(0x0080)), QString::fromUtf8("中"),
                             QString::fromUtf8("😀"), QString(QChar(0xD800))};
  for (const QString& text : refused) {
    SCOPED_TRACE(text.toStdString());
    std::string out = "unchanged";
    EXPECT_FALSE(IsWin1252(text));
    EXPECT_FALSE(TryFromQString(QStringLiteral("a") + text, out));
    EXPECT_EQ(out, "unchanged");
  }
  try {
    FromQString(QString::fromUtf8("x😀"));
    FAIL() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "Character U+1F600 cannot be stored");
  }
}

TEST(TextBoundary, ValidatorRefusesAndAppliesCase) {
  TWin1252Validator validator;
  int pos = 0;
  QString ok = QString::fromUtf8("façade €");
  EXPECT_EQ(validator.validate(ok, pos), QValidator::Acceptable);
  QString bad = QString::fromUtf8("Łódź");
  EXPECT_EQ(validator.validate(bad, pos), QValidator::Invalid);

  validator.SetCharCase(ecUpperCase);
  QString upper = QString::fromUtf8("éœšÿ ß");
  EXPECT_EQ(validator.validate(upper, pos), QValidator::Acceptable);
  // One-to-one mapping: sharp s stays, ÿ becomes Ÿ (0x9F).
  EXPECT_EQ(upper, QString::fromUtf8("ÉŒŠŸ ß"));
  EXPECT_EQ(ChangeCase1252(QString::fromUtf8("ÉŒ"), ecLowerCase), QString::fromUtf8("éœ"));
}

TEST(TextBoundary, FuzzRandomBytesAndTextBothWays) {
  std::mt19937 random(20081);
  std::uniform_int_distribution<int> length(0, 64), byte(0, 255), unit(0, 0xFFFF);
  for (int round = 0; round < 4000; ++round) {
    std::string bytes(static_cast<size_t>(length(random)), '\0');
    for (char& b : bytes)
      b = static_cast<char>(byte(random));
    QString text = ToQString(bytes);
    ASSERT_EQ(text.size(), static_cast<qsizetype>(bytes.size()));
    std::string back;
    ASSERT_TRUE(TryFromQString(text, back));
    ASSERT_EQ(back, bytes);

    QString random16(length(random), Qt::Uninitialized);
    for (QChar& c : random16)
      c = QChar(static_cast<char16_t>(unit(random)));
    std::string converted;
    if (TryFromQString(random16, converted)) {
      ASSERT_EQ(ToQString(converted), random16);
    } else {
      ASSERT_FALSE(IsWin1252(random16));
      ASSERT_THROW(FromQString(random16), EConvertError);
    }
  }
}

}  // namespace

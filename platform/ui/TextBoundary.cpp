// Windows-1252 <-> UTF-16. Bytes below 0x80 and from 0xA0 are their own code
// points; the 0x80-0x9F block comes from the table below.
#include "platform/ui/TextBoundary.h"

#include <QFile>
#include <array>

#include "engine/library/system/Win1252Case.h"
#include "platform/data/DatabaseError.h"

namespace plat {

namespace {

// Code points of bytes 0x80-0x9F; an undefined byte keeps its own number.
constexpr std::array<char16_t, 32> kHighBlock = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

// The byte of a unit; false when there is none.
bool ByteOf(char16_t unit, unsigned char& byte) {
  // Units 0x80-0x9F drop through to the table on purpose: U+0081 is found there at its own slot
  // and gives byte 0x81, while U+0080 is in no slot and is refused, because byte 0x80 stands for
  // U+20AC.
  if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) {
    byte = static_cast<unsigned char>(unit);
    return true;
  }
  for (size_t i = 0; i < kHighBlock.size(); ++i)
    if (kHighBlock[i] == unit) {
      byte = static_cast<unsigned char>(0x80 + i);
      return true;
    }
  return false;
}

}  // namespace

QString ToQString(std::string_view bytes) {
  QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
  QChar* out = text.data();
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Through unsigned char first: where plain char is signed, a byte such as 0x80 would be
    // negative, miss the range test and widen to the wrong unit.
    auto b = static_cast<unsigned char>(bytes[i]);
    out[i] = QChar(b >= 0x80 && b < 0xA0 ? kHighBlock[b - 0x80] : char16_t(b));
  }
  return text;
}

bool IsWin1252Char(char16_t unit) {
  unsigned char byte;
  return ByteOf(unit, byte);
}

bool IsWin1252(const QString& text) {
  for (QChar c : text)
    if (!IsWin1252Char(c.unicode()))
      return false;
  return true;
}

bool TryFromQString(const QString& text, std::string& out) {
  // Built in a local string and moved to out only after the last character passed, which is what
  // leaves out untouched on failure.
  std::string bytes(static_cast<size_t>(text.size()), '\0');
  for (qsizetype i = 0; i < text.size(); ++i) {
    unsigned char byte;
    if (!ByteOf(text[i].unicode(), byte))
      return false;
    bytes[static_cast<size_t>(i)] = static_cast<char>(byte);
  }
  out = std::move(bytes);
  return true;
}

std::string FirstRefusedChar(const QString& text) {
  for (qsizetype i = 0; i < text.size(); ++i)
    if (!IsWin1252Char(text[i].unicode())) {
      // Named by its code point: the character itself has no byte to show.
      char32_t code = text[i].unicode();
      // A pair is named as one character: units D83D DE00 give U+1F600. A surrogate without its
      // partner is named by its own number.
      if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
        code = QChar::surrogateToUcs4(text[i], text[i + 1]);
      std::string name;
      // Padded to four digits, so 0x141 becomes "U+0141". The name is plain ASCII, so the
      // conversion cannot fail and its result is not checked.
      TryFromQString(QStringLiteral("U+%1").arg(static_cast<uint>(code), 4, 16, QChar('0')).toUpper(), name);
      return name;
    }
  return {};
}

std::string FromQString(const QString& text) {
  std::string out;
  if (!TryFromQString(text, out))
    ConvertErrorFmt("Character %s cannot be stored", {FirstRefusedChar(text)});
  return out;
}

std::string FileNameFromQString(const QString& text) {
  const QByteArray bytes = QFile::encodeName(text);
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

QString FileNameToQString(std::string_view bytes) {
  return QFile::decodeName(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

QString ChangeCase1252(const QString& text, TEditCharCase charCase) {
  if (charCase == ecNormal)
    return text;
  QString result = text;
  for (QChar& c : result) {
    unsigned char byte;
    // Skipping keeps such a character in place, so the text's length and positions hold.
    if (!ByteOf(c.unicode(), byte))
      continue;
    char mapped = charCase == ecUpperCase ? kestro::Win1252ToUpper(static_cast<char>(byte))
                                          : kestro::Win1252ToLower(static_cast<char>(byte));
    // Back through the table, as the mapped byte may lie in 0x80-0x9F: 0x8A must become U+0160,
    // not U+008A.
    c = ToQString(std::string_view(&mapped, 1))[0];
  }
  return result;
}

QValidator::State TWin1252Validator::validate(QString& input, int&) const {
  // Checked before the case change, so refused input is left as it came; Invalid makes a line edit
  // drop the keystroke or paste.
  if (!IsWin1252(input))
    return Invalid;
  // The length stays the same, so the cursor position needs no adjustment.
  input = ChangeCase1252(input, charCase_);
  return Acceptable;
}

}  // namespace plat

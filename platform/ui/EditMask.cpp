// Edit-mask translation: one pass over the mask, one Qt mask character (or
// escaped literal) per position.
#include "platform/ui/EditMask.h"

namespace plat {

namespace {

// Characters Qt's input masks treat as meta characters.
bool IsQtMeta(QChar c) { return QStringLiteral("AaNnXx90DdHhBb#><![]{}\\;").contains(c); }

}  // namespace

// Walks the mask once and builds two results in step: the Qt mask text and Literal, with one entry
// per shown position. Case switches and escape backslashes add to the text alone, since they take
// no position on the screen. With '/' as the date separator, "!99/99/00;1;_" gives "00/00/99;_",
// and Literal is true at positions 2 and 5.
TEditMask TranslateEditMask(const std::string& mask, const TFormatSettings& settings) {
  TEditMask result;
  if (mask.empty())
    return result;
  // Split off the two trailing parts at unescaped ';'.
  size_t end = mask.size();
  // A backslash skips the character after it, so an escaped ';' stays in the mask and does not end
  // it.
  for (size_t i = 0; i < mask.size(); ++i) {
    if (mask[i] == '\\') {
      ++i;
    } else if (mask[i] == ';') {
      end = i;
      break;
    }
  }
  if (end < mask.size()) {
    std::string rest = mask.substr(end + 1);
    size_t p = rest.find(';');
    std::string save = rest.substr(0, p);
    // An absent or empty second part counts as saving; a part starting with '0' turns it off.
    result.SaveLiterals = save.empty() || save[0] != '0';
    if (p != std::string::npos && p + 1 < rest.size())
      result.Blank = QChar(static_cast<unsigned char>(rest[p + 1]));
  }

  QString qt;
  auto literal = [&](QChar c) {
    if (IsQtMeta(c))
      qt += QChar('\\');
    qt += c;
    result.Literal.push_back(true);
  };
  auto input = [&](char qtChar) {
    qt += QChar(qtChar);
    result.Literal.push_back(false);
  };
  for (size_t i = 0; i < end; ++i) {
    char c = mask[i];
    switch (c) {
      case '!':
        break;
      case '>':
        qt += QChar('>');
        break;
      case '<':
        // "<>" is one symbol, so the '>' is consumed here; read on its own it would switch to
        // upper case.
        if (i + 1 < end && mask[i + 1] == '>') {
          qt += QChar('!');
          ++i;
        } else {
          qt += QChar('<');
        }
        break;
      case '\\':
        // A backslash that ends the mask has nothing to escape and is dropped.
        if (i + 1 < end)
          literal(QChar(static_cast<unsigned char>(mask[++i])));
        break;
      case 'L':
        input('A');
        break;
      case 'l':
        input('a');
        break;
      case 'A':
        input('N');
        break;
      case 'a':
        input('n');
        break;
      case 'C':
        input('X');
        break;
      case 'c':
        input('x');
        break;
      case '0':
        input('9');
        break;
      case '9':
        input('0');
        break;
      case '#':
        input('#');
        break;
      case ':':
        literal(QChar(static_cast<unsigned char>(settings.TimeSeparator)));
        break;
      case '/':
        literal(QChar(static_cast<unsigned char>(settings.DateSeparator)));
        break;
      case '_':
        literal(QChar(' '));
        break;
      default:
        literal(QChar(static_cast<unsigned char>(c)));
        break;
    }
  }
  // A mask without positions, such as "!" or ">", counts as no mask.
  if (result.Literal.empty())
    return TEditMask{};
  result.QtMask = qt + QChar(';') + result.Blank;
  return result;
}

// Relies on Literal to tell typed characters from fixed ones; positions past its end count as
// typed. For a date mask showing "12/05/__" the value is "12/05/" when literals are saved and
// "1205" when they are not. "__/__/__" gives a null string either way.
QString MaskedValue(const TEditMask& mask, const QString& shown) {
  if (mask.Empty())
    return shown;
  QString value;
  bool filled = false;  // a mask with nothing typed gives no value, not its literals
  for (qsizetype i = 0; i < shown.size(); ++i) {
    bool isLiteral = static_cast<size_t>(i) < mask.Literal.size() && mask.Literal[static_cast<size_t>(i)];
    if (isLiteral) {
      if (mask.SaveLiterals)
        value += shown[i];
    } else if (shown[i] != mask.Blank && shown[i] != QChar(' ')) {
      value += shown[i];
      filled = true;
    }
  }
  return filled ? value.trimmed() : QString();
}

}  // namespace plat

// The edit-mask language of field EditMask properties ("!99/99/00;1;_"),
// translated to the input masks of Qt's line editors. A mask has up to three
// parts separated by ';': the mask, whether literals are saved with the value
// ('0' = no; saved when the part is absent) and the blank character ('_').
//
//   mask  meaning                      Qt    mask  meaning                  Qt
//   L     letter, required             A     l     letter, optional         a
//   A     letter or digit, required    N     a     letter or digit, opt.    n
//   C     any character, required      X     c     any character, opt.      x
//   0     digit, required              9     9     digit, optional          0
//   #     digit or sign, optional      #     >     upper case from here     >
//   <     lower case from here         <     <>    case as typed            !
//   \     the next character is a literal     :  /  time / date separator
//   _     a blank literal                     !     optional positions lead
// Any other character is a literal. '!' is accepted; Qt keeps entries left
// aligned and the value drops blanks, so leading and trailing fill read alike.
#pragma once

#include <QString>
#include <string>
#include <vector>

#include "platform/data/FormatSettings.h"

namespace plat {

struct TEditMask {
  QString QtMask;             // for QLineEdit::setInputMask, blank included
  bool SaveLiterals = true;   // the value keeps the literal characters
  QChar Blank = QChar('_');   // what unfilled positions show
  std::vector<bool> Literal;  // per shown position: a literal
  bool Empty() const { return QtMask.isEmpty(); }
};

// Translates a mask; an empty mask gives an empty result. Separators come
// from the settings (DateSeparator, TimeSeparator).
TEditMask TranslateEditMask(const std::string& mask, const TFormatSettings& settings);

// The value of what a masked editor shows (its displayText): blanks dropped,
// literals kept only when the mask saves them, outer blanks trimmed.
QString MaskedValue(const TEditMask& mask, const QString& shown);

}  // namespace plat

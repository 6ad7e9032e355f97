// The text boundary: the one place where Windows-1252 byte strings (what
// fields, the engine and the message service carry) and file names become
// QString and back.
// Every byte converts, the five bytes the code page leaves undefined (0x81,
// 0x8D, 0x8F, 0x90, 0x9D) to the C1 controls of the same number, so a stored
// text survives a trip through a widget unchanged. A character with no byte
// is refused: editors use TWin1252Validator so it is never typed in.
#pragma once

#include <QString>
#include <QValidator>
#include <string>
#include <string_view>

namespace plat {

// The characters of the bytes, one UTF-16 unit per byte. Never fails.
QString ToQString(std::string_view bytes);

// Whether the UTF-16 unit has a Windows-1252 byte (surrogates never do).
bool IsWin1252Char(char16_t unit);
// Whether every character of text has a byte.
bool IsWin1252(const QString& text);

// The code point of text's first character without a byte, as "U+0141";
// empty when every character has one.
std::string FirstRefusedChar(const QString& text);

// Converts text to bytes; false, leaving out untouched, when a character has
// no byte.
bool TryFromQString(const QString& text, std::string& out);
// Converts text to bytes; raises EConvertError "Character U+0100 cannot be
// stored" (naming the code point) for the first character without a byte.
std::string FromQString(const QString& text);

// File and folder names cross here too, as the file system's bytes. A box
// where the user names a folder the program keeps also holds it to the code
// page (TWin1252Validator, IsWin1252), as every text the program shows and
// stores; names that come from the system are taken as they are.
std::string FileNameFromQString(const QString& text);
QString FileNameToQString(std::string_view bytes);

// The character case an editor forces on what is typed.
enum TEditCharCase { ecNormal, ecUpperCase, ecLowerCase };

// Maps each character by the code page's one-to-one case tables, so a text
// keeps its length; characters without a byte stay as they are.
QString ChangeCase1252(const QString& text, TEditCharCase charCase);

// Refuses any input holding a character without a Windows-1252 byte and
// applies the editor's character case to what it accepts. Used by every
// line editor of the layer.
class TWin1252Validator : public QValidator {
public:
  explicit TWin1252Validator(QObject* parent = nullptr) : QValidator(parent) {}
  TEditCharCase CharCase() const { return charCase_; }
  void SetCharCase(TEditCharCase value) { charCase_ = value; }
  State validate(QString& input, int& pos) const override;

private:
  TEditCharCase charCase_ = ecNormal;
};

}  // namespace plat

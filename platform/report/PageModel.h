// The page model a report lays out into: pages of placed texts, lines, boxes
// and images in report pixels (96 per inch) from the paper's top left
// corner. The preview, the printer and PDF output all paint this model, and
// tests read it; nothing in it depends on the fonts a machine has.
#pragma once

#include <QImage>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat {

// Report pixels per inch, and the A4 sheet in report pixels.
inline constexpr double kReportPixelsPerInch = 96.0;
inline constexpr double kA4Width = 210.0 / 25.4 * kReportPixelsPerInch;
inline constexpr double kA4Height = 297.0 / 25.4 * kReportPixelsPerInch;

struct TReportFont {
  std::string Name = "Arial";
  double Size = 10;  // points
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  bool operator==(const TReportFont&) const = default;
};

enum class TReportAlignment { Left, Center, Right };

struct TReportRect {
  double Left = 0, Top = 0, Width = 0, Height = 0;
  double Right() const { return Left + Width; }
  double Bottom() const { return Top + Height; }
  bool operator==(const TReportRect&) const = default;
};

// One placed item. Texts are Windows-1252 bytes, one entry per line as laid
// out (word wrap already applied); Rect is the box they were placed in.
struct TPageItem {
  enum TKind { Text, Line, Box, Image } Kind = Text;
  TReportRect Rect;
  std::vector<std::string> Lines;  // Text only
  TReportFont Font;                // Text only
  TReportAlignment Alignment = TReportAlignment::Left;
  std::uint32_t Color = 0x000000;  // text or pen colour, 0xRRGGBB
  std::uint32_t Fill = 0xFFFFFF;   // Box only
  bool Filled = false;             // Box only
  double PenWidth = 1;             // Line and Box
  // Image only, drawn stretched into Rect. Held apart: a report places
  // hundreds of thousands of texts, and an image member in each is paid
  // for by every one of them.
  std::shared_ptr<const QImage> Picture;
  std::string Band;                // the name of the band that placed it

  // The text lines joined by "\n" (convenience for tests and searches).
  std::string JoinedText() const;
};

struct TReportPage {
  int Number = 0;  // from 1
  std::vector<TPageItem> Items;

  // Texts placed by the band named Band (all bands when empty), top to bottom.
  std::vector<std::string> Texts(const std::string& band = {}) const;
  // The first text item whose text equals Text, or nullptr.
  const TPageItem* FindText(const std::string& text) const;
};

struct TPageModel {
  double PaperWidth = kA4Width;
  double PaperHeight = kA4Height;
  std::vector<TReportPage> Pages;
};

// Measures text for layout. Tests use TFixedTextMetrics so that a page model
// is the same on every machine; the program measures with the real fonts.
class TTextMetrics {
public:
  virtual ~TTextMetrics() = default;
  virtual double TextWidth(const TReportFont& font, const std::string& text) = 0;
  virtual double LineHeight(const TReportFont& font) = 0;
};

// Every character half as wide as the font is high; lines 1.25 times the
// font's height. Font sizes are points: 1 pt is 96/72 report pixels.
class TFixedTextMetrics : public TTextMetrics {
public:
  double TextWidth(const TReportFont& font, const std::string& text) override;
  double LineHeight(const TReportFont& font) override;
};

// Breaks Text into lines no wider than Width, at blanks where it can and
// inside a word only when the word alone is wider; "\r\n", "\n" and "\r"
// always break. Without WordWrap only the hard breaks split it.
std::vector<std::string> BreakLines(TTextMetrics& metrics, const TReportFont& font, const std::string& text,
                                    double width, bool wordWrap);

}  // namespace plat

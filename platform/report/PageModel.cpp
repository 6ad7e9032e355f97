// Page model helpers and the line breaker shared by layout and painting.
#include "platform/report/PageModel.h"

#include <algorithm>

namespace plat {

std::string TPageItem::JoinedText() const {
  std::string text;
  for (std::size_t i = 0; i < Lines.size(); ++i) {
    if (i > 0)
      text += '\n';
    text += Lines[i];
  }
  return text;
}

std::vector<std::string> TReportPage::Texts(const std::string& band) const {
  std::vector<const TPageItem*> texts;
  for (const TPageItem& item : Items)
    if (item.Kind == TPageItem::Text && (band.empty() || item.Band == band))
      texts.push_back(&item);
  std::stable_sort(texts.begin(), texts.end(), [](const TPageItem* a, const TPageItem* b) {
    return a->Rect.Top != b->Rect.Top ? a->Rect.Top < b->Rect.Top : a->Rect.Left < b->Rect.Left;
  });
  std::vector<std::string> result;
  for (const TPageItem* item : texts)
    result.push_back(item->JoinedText());
  return result;
}

const TPageItem* TReportPage::FindText(const std::string& text) const {
  for (const TPageItem& item : Items)
    if (item.Kind == TPageItem::Text && item.JoinedText() == text)
      return &item;
  return nullptr;
}

double TFixedTextMetrics::TextWidth(const TReportFont& font, const std::string& text) {
  return static_cast<double>(text.size()) * font.Size * (kReportPixelsPerInch / 72.0) * 0.5;
}

double TFixedTextMetrics::LineHeight(const TReportFont& font) {
  return font.Size * (kReportPixelsPerInch / 72.0) * 1.25;
}

namespace {

// Splits one hard line into lines that fit Width.
void WrapLine(TTextMetrics& metrics, const TReportFont& font, const std::string& line, double width,
              std::vector<std::string>& out) {
  std::string current;
  std::size_t i = 0;
  while (i < line.size()) {
    // The next word with the blanks before it.
    std::size_t start = i;
    while (i < line.size() && line[i] == ' ')
      ++i;
    while (i < line.size() && line[i] != ' ')
      ++i;
    std::string piece = line.substr(start, i - start);
    if (metrics.TextWidth(font, current + piece) <= width || current.empty()) {
      current += piece;
    } else {
      out.push_back(current);
      current =
          piece.substr(piece.find_first_not_of(' ') == std::string::npos ? piece.size() : piece.find_first_not_of(' '));
    }
    // A word wider than the line alone is cut where it must be.
    while (metrics.TextWidth(font, current) > width && current.size() > 1) {
      std::size_t fit = 1;
      while (fit < current.size() && metrics.TextWidth(font, current.substr(0, fit + 1)) <= width)
        ++fit;
      out.push_back(current.substr(0, fit));
      current.erase(0, fit);
    }
  }
  out.push_back(current);
}

}  // namespace

std::vector<std::string> BreakLines(TTextMetrics& metrics, const TReportFont& font, const std::string& text,
                                    double width, bool wordWrap) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find_first_of("\r\n", start);
    const std::string hard = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (wordWrap && width > 0)
      WrapLine(metrics, font, hard, width, lines);
    else
      lines.push_back(hard);
    if (end == std::string::npos)
      break;
    start = end + 1;
    if (text[end] == '\r' && start < text.size() && text[start] == '\n')
      ++start;
  }
  return lines;
}

}  // namespace plat

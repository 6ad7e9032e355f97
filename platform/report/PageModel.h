// The page model a report lays out into: pages of placed texts, lines, boxes
// and images in report pixels (96 per inch) from the paper's top left
// corner. The preview, the printer and PDF output all paint this model, and
// tests read it; nothing in it depends on the fonts a machine has.
#pragma once

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/library/system/ByteCoding.h"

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
  // Asked for every text a report places: the cheap fields first, and the
  // few letters of the name without a call to compare them.
  bool operator==(const TReportFont& other) const {
    return Size == other.Size && Bold == other.Bold && Italic == other.Italic && Underline == other.Underline &&
           Name.size() == other.Name.size() && kestro::SameBytes(Name.data(), other.Name.data(), Name.size());
  }
};

enum class TReportAlignment : std::uint8_t { Left, Center, Right };

struct TReportRect {
  double Left = 0, Top = 0, Width = 0, Height = 0;
  double Right() const { return Left + Width; }
  double Bottom() const { return Top + Height; }
  bool operator==(const TReportRect&) const = default;
};

// The text lines of a placed item: Windows-1252 bytes, one entry per line as
// laid out (word wrap already applied), kept joined by "\n" in the text
// store of the page that holds the item (a line never holds a break). A
// view: copying it copies no text, and it stays valid as long as a page
// sharing that store lives.
class TPageLines {
public:
  class const_iterator {
  public:
    using iterator_category = std::input_iterator_tag;
    using value_type = std::string;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string;
    const_iterator() = default;
    std::string operator*() const;
    const_iterator& operator++();
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const const_iterator& other) const { return index_ == other.index_; }

  private:
    friend class TPageLines;
    const_iterator(const TPageLines* lines, std::size_t index, const char* at)
        : lines_(lines), index_(index), at_(at) {}
    const TPageLines* lines_ = nullptr;
    std::size_t index_ = 0;
    const char* at_ = nullptr;
  };

  TPageLines() = default;
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  std::string operator[](std::size_t index) const;
  const_iterator begin() const { return {this, 0, text_}; }
  const_iterator end() const { return {this, count_, nullptr}; }
  // The lines joined by "\n", without a copy.
  std::string_view Joined() const { return {text_ ? text_ : "", bytes_}; }
  operator std::vector<std::string>() const { return {begin(), end()}; }
  bool operator==(const std::vector<std::string>& lines) const;

private:
  friend struct TReportPage;
  TPageLines(const char* text, std::uint32_t bytes, std::uint32_t count) : text_(text), bytes_(bytes), count_(count) {}
  const char* text_ = nullptr;
  std::uint32_t bytes_ = 0;
  std::uint32_t count_ = 0;
};

// The fonts, band names and pens items refer to are kept once per process
// in tables that only grow: a program prints in a handful of fonts and pens
// from a few hundred bands, and an item names each by a 16-bit number so
// that a long printout's items stay small.

// A font kept once per process for every item that prints in it.
class TPageFont {
public:
  TPageFont() = default;
  explicit TPageFont(const TReportFont& font);
  operator const TReportFont&() const { return Get(); }
  const TReportFont* operator->() const { return &Get(); }
  // Kept fonts are unique, so equal fonts have equal numbers.
  bool operator==(const TPageFont& other) const { return index_ == other.index_; }
  bool operator==(const TReportFont& font) const { return Get() == font; }

private:
  const TReportFont& Get() const;
  std::uint16_t index_ = 0;  // the default font
};

// A band's name kept once per process, as items refer to it.
class TPageBand {
public:
  TPageBand() = default;
  explicit TPageBand(const std::string& name);
  operator const std::string&() const { return Name(); }
  const std::string& Name() const;
  bool operator==(std::string_view name) const { return Name() == name; }
  bool operator==(const TPageBand& other) const { return index_ == other.index_; }

private:
  std::uint16_t index_ = 0;  // no band
};

// How a line or a box is drawn: its pen's width and, for a box, its fill.
class TPagePen {
public:
  TPagePen() = default;  // 1 pixel wide, not filled
  TPagePen(double width, bool filled, std::uint32_t fill);
  double Width() const;
  bool Filled() const;
  std::uint32_t Fill() const;  // 0xRRGGBB
  bool operator==(const TPagePen& other) const { return index_ == other.index_; }

private:
  std::uint16_t index_ = 0;
};

// One placed item: a few fixed fields, its text, font, band, pen and
// picture referred to rather than owned, so that a page of items is one
// flat array of 64-byte records and a report of thousands of pages costs
// no allocation per item. Rect is the box the item was placed in.
struct TPageItem {
  enum TKind : std::uint8_t { Text, Line, Box, Image };
  TReportRect Rect;
  TPageLines Lines;                // Text only; see TReportPage::KeepLines
  std::uint32_t Color = 0x000000;  // text or pen colour, 0xRRGGBB
  TPageFont Font;                  // Text only
  TPageBand Band;                  // the band that placed it
  TPagePen Pen;                    // Line and Box
  TKind Kind = Text;
  TReportAlignment Alignment = TReportAlignment::Left;

  // The text lines joined by "\n" (convenience for tests and searches).
  std::string JoinedText() const { return std::string(Lines.Joined()); }

private:
  friend struct TReportPage;
  std::uint16_t picture_ = 0;  // Image only: from 1, the page's picture (TReportPage::Picture)
};
static_assert(sizeof(TPageItem) <= 64, "a long printout holds hundreds of thousands of items");

// The memory of the pages of one report: their items and texts in a few
// large blocks, freed with the last page (or copy of a page) that holds it.
class TPageStore;
void* TakeFromPageStore(TPageStore& store, std::size_t bytes, std::size_t alignment);

// Gives a page's items room in its page store; a page without a store (one
// built by hand) keeps them on the heap.
template <typename T>
class TPageAllocator {
public:
  using value_type = T;
  using propagate_on_container_copy_assignment = std::true_type;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;

  TPageAllocator() = default;
  explicit TPageAllocator(std::shared_ptr<TPageStore> store) : store_(std::move(store)) {}
  template <typename U>
  TPageAllocator(const TPageAllocator<U>& other) : store_(other.Store()) {}

  T* allocate(std::size_t count) {
    return static_cast<T*>(store_ ? TakeFromPageStore(*store_, count * sizeof(T), alignof(T))
                                  : ::operator new(count * sizeof(T)));
  }
  // Room in a store goes back with the whole store.
  void deallocate(T* items, std::size_t) {
    if (!store_)
      ::operator delete(items);
  }
  const std::shared_ptr<TPageStore>& Store() const { return store_; }
  friend bool operator==(const TPageAllocator& a, const TPageAllocator& b) { return a.store_ == b.store_; }

private:
  std::shared_ptr<TPageStore> store_;
};

using TPageItems = std::vector<TPageItem, TPageAllocator<TPageItem>>;

struct TReportPage {
  int Number = 0;  // from 1
  TPageItems Items;

  // Texts placed by the band named Band (all bands when empty), top to bottom.
  std::vector<std::string> Texts(const std::string& band = {}) const;
  // The first text item whose text equals Text, or nullptr.
  const TPageItem* FindText(const std::string& text) const;

  // Keeps lines (or one line) in the page's store for an item of this page,
  // or of a copy of it: what is kept never moves.
  TPageLines KeepLines(const std::vector<std::string>& lines);
  TPageLines KeepLine(std::string_view line);
  // Keeps a picture for Item, an item of this page, drawn stretched into
  // its Rect; Picture gives it back (nullptr for an item without one).
  void KeepPicture(TPageItem& item, QImage picture);
  const QImage* Picture(const TPageItem& item) const;
  // Keeps this page's items and texts in the store of Other (the pages of
  // one report fill one store), or in a store of its own when Other has
  // none. Items must still be empty.
  void ShareStoreWith(const TReportPage& other);

private:
  char* Reserve(std::size_t bytes);
  std::shared_ptr<TPageStore> store_;
  std::vector<std::shared_ptr<const QImage>> pictures_;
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

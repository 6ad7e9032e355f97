// Page model helpers and the line breaker shared by layout and painting.
#include "platform/report/PageModel.h"

#include "engine/library/system/LargeBlocks.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

namespace plat {

// --- Texts, fonts and band names of items ---------------------------------------

std::string TPageLines::const_iterator::operator*() const {
  // The last line has no "\n" after it, so a search that finds nothing runs to the end of the
  // text. An empty last line starts at that end and reads as "".
  const char* end = lines_->text_ + lines_->bytes_;
  const char* stop = static_cast<const char*>(std::memchr(at_, '\n', static_cast<std::size_t>(end - at_)));
  return std::string(at_, stop ? stop : end);
}

TPageLines::const_iterator& TPageLines::const_iterator::operator++() {
  const char* end = lines_->text_ + lines_->bytes_;
  const char* stop = static_cast<const char*>(std::memchr(at_, '\n', static_cast<std::size_t>(end - at_)));
  // Both at_ and index_ advance, but iterators compare by index_ alone. For "a\n" with two lines,
  // at_ reaches the end after the first step while the empty second line is still to come.
  at_ = stop ? stop + 1 : end;
  ++index_;
  return *this;
}

// Walks from the first line at each call, so a loop over all lines should use the iterators. The
// index is not checked against size().
std::string TPageLines::operator[](std::size_t index) const {
  auto line = begin();
  for (; index > 0; --index)
    ++line;
  return *line;
}

bool TPageLines::operator==(const std::vector<std::string>& lines) const {
  // The sizes are compared first because std::equal gets no end for the second range and would
  // step past the last line.
  return lines.size() == count_ && std::equal(lines.begin(), lines.end(), begin());
}

namespace {

// A table of values numbered from 0 in the order they were first kept,
// never shrinking, read without a lock: entries sit in chunks that never
// move, and a number is only handed out after its entry is written.
template <typename T>
class TKeptValues {
public:
  // The first value takes number 0, the index a default-constructed font, band or pen handle holds
  // without asking the table.
  explicit TKeptValues(T first) { Keep(first); }
  // Equal values get the same number, which is what lets the handles compare by number alone. The
  // search is linear, so it suits tables with few entries.
  std::uint16_t Keep(const T& value) {
    std::lock_guard<std::mutex> hold(lock_);
    for (std::size_t i = 0; i < count_; ++i)
      if (At(static_cast<std::uint16_t>(i)) == value)
        return static_cast<std::uint16_t>(i);
    return AddLocked(value);
  }
  // Adds Value without looking for it first (the caller knows it is new).
  std::uint16_t Add(const T& value) {
    std::lock_guard<std::mutex> hold(lock_);
    return AddLocked(value);
  }
  // Index must come from Keep or Add: 300 means chunk 1, slot 44. The acquire load pairs with the
  // release store of the chunk pointer; an entry added later to the same chunk is visible to
  // another thread once the number has reached it through some synchronisation.
  const T& At(std::uint16_t index) const {
    return chunks_[index / kChunkSize].load(std::memory_order_acquire)[index % kChunkSize];
  }

private:
  // The caller must hold lock_. The limit of 256 * 256 = 65536 entries is the range of a 16-bit
  // number, so the cast below cannot wrap.
  std::uint16_t AddLocked(const T& value) {
    if (count_ == kChunks * kChunkSize)
      throw std::length_error("A report uses too many fonts, bands or pens");
    T* chunk = chunks_[count_ / kChunkSize].load(std::memory_order_relaxed);
    if (!chunk) {
      chunk = new T[kChunkSize];  // kept for the process's life
      chunks_[count_ / kChunkSize].store(chunk, std::memory_order_release);
    }
    // The entry is written before count_ moves on, so if copying the value throws, the slot stays
    // unused and the next call takes it.
    chunk[count_ % kChunkSize] = value;
    return static_cast<std::uint16_t>(count_++);
  }

  static constexpr std::size_t kChunkSize = 256, kChunks = 256;
  std::mutex lock_;
  std::size_t count_ = 0;
  std::array<std::atomic<T*>, kChunks> chunks_{};
};

// The defaults must stay in step with what TPagePen promises for a default pen, since entry 0 is
// built from them.
struct TPenLook {
  double Width = 1;
  bool Filled = false;
  std::uint32_t Fill = 0xFFFFFF;
  bool operator==(const TPenLook&) const = default;
};

// Never destroyed: items may be read while statics are torn down.
TKeptValues<TReportFont>& KeptFonts() {
  static auto* fonts = new TKeptValues<TReportFont>(TReportFont{});
  return *fonts;
}

TKeptValues<TPenLook>& KeptPens() {
  static auto* pens = new TKeptValues<TPenLook>(TPenLook{});
  return *pens;
}

// Band names are many more than fonts: they are found through a hash.
class TKeptBandNames {
public:
  // The empty name is entered in both the table and the hash, so keeping "" gives 0, the number
  // for no band.
  TKeptBandNames() : names_(std::string()) { numbers_.emplace(std::string(), 0); }
  std::uint16_t Keep(const std::string& name) {
    // This lock guards the hash and makes looking up and adding one step; without it two threads
    // could both add the same name. Add then takes the table's own lock inside it, while At takes
    // neither.
    std::lock_guard<std::mutex> hold(lock_);
    const auto known = numbers_.find(name);
    if (known != numbers_.end())
      return known->second;
    const std::uint16_t number = names_.Add(name);
    numbers_.emplace(name, number);
    return number;
  }
  const std::string& At(std::uint16_t index) const { return names_.At(index); }

private:
  std::mutex lock_;
  std::unordered_map<std::string, std::uint16_t> numbers_;
  TKeptValues<std::string> names_;
};

TKeptBandNames& KeptBandNames() {
  static auto* names = new TKeptBandNames;
  return *names;
}

}  // namespace

TPageFont::TPageFont(const TReportFont& font) : index_(KeptFonts().Keep(font)) {}

const TReportFont& TPageFont::Get() const { return KeptFonts().At(index_); }

TPageBand::TPageBand(const std::string& name) : index_(KeptBandNames().Keep(name)) {}

const std::string& TPageBand::Name() const { return KeptBandNames().At(index_); }

TPagePen::TPagePen(double width, bool filled, std::uint32_t fill) : index_(KeptPens().Keep({width, filled, fill})) {}

double TPagePen::Width() const { return KeptPens().At(index_).Width; }

bool TPagePen::Filled() const { return KeptPens().At(index_).Filled; }

std::uint32_t TPagePen::Fill() const { return KeptPens().At(index_).Fill; }

// --- Pages ---------------------------------------------------------------------

// Room handed out from blocks that never move and are all freed together:
// small ones first, so that a one-page report stays small, then large
// blocks, which a long report fills with few page faults.
class TPageStore {
public:
  TPageStore() = default;
  // The destructor frees the blocks, so a copied store would free them twice; pages share one
  // through shared_ptr instead.
  TPageStore(const TPageStore&) = delete;
  TPageStore& operator=(const TPageStore&) = delete;
  ~TPageStore() {
    // Each block goes back by the counterpart of the call that made it in NewBlock, so the tests
    // here and there must change together.
    for (const TBlock& block : blocks_)
      if (!block.Large)
        ::operator delete(block.Start);
      else if (block.Bytes == kestro::kLargeBlockSize)
        kestro::KeepLargeBlock(block.Start);
      else
        kestro::FreeLargeBlock(block.Start, block.Bytes);
  }

  // Nothing is locked, so pages that share a store must not be filled from several threads at
  // once. The pad rounds the address up: at an address 5 past a multiple of 8, alignment 8 gives a
  // pad of 3, and an aligned address gives 0. Testing free_ makes even a first request for zero
  // bytes return a real pointer.
  void* Take(std::size_t bytes, std::size_t alignment) {
    std::size_t pad = (alignment - reinterpret_cast<std::uintptr_t>(free_) % alignment) % alignment;
    if (!free_ || pad + bytes > left_) {
      // Asking for the alignment on top of the bytes leaves room for whatever pad the new block's
      // start needs.
      NewBlock(bytes + alignment);
      pad = (alignment - reinterpret_cast<std::uintptr_t>(free_) % alignment) % alignment;
    }
    char* at = free_ + pad;
    free_ = at + bytes;
    left_ -= pad + bytes;
    return at;
  }

private:
  struct TBlock {
    char* Start;
    std::size_t Bytes;
    bool Large;
  };

  // Sizes double from 16 KB up to kLargeBlockSize, and a larger request gets a block of its own
  // size. What was left in the block before is not used again.
  void NewBlock(std::size_t least) {
    const std::size_t bytes = std::max(least, next_);
    const bool large = bytes >= kestro::kLargeBlockSize;
    char* start = static_cast<char*>(!large                               ? ::operator new(bytes)
                                     : bytes == kestro::kLargeBlockSize ? kestro::TakeLargeBlock()
                                                                        : kestro::AllocateLargeBlock(bytes));
    blocks_.push_back({start, bytes, large});
    free_ = start;
    left_ = bytes;
    next_ = std::min(next_ * 2, kestro::kLargeBlockSize);
  }

  std::vector<TBlock> blocks_;
  char* free_ = nullptr;
  std::size_t left_ = 0;
  std::size_t next_ = 16 * 1024;
};

// The header only declares TPageStore, so the allocator template there reaches Take through this
// function.
void* TakeFromPageStore(TPageStore& store, std::size_t bytes, std::size_t alignment) {
  return store.Take(bytes, alignment);
}

void TReportPage::ShareStoreWith(const TReportPage& other) {
  // When Other has no store, only this page gets the new one. Other may be this page itself, as it
  // is for a report's first page.
  store_ = other.store_ ? other.store_ : std::make_shared<TPageStore>();
  // Replaces the vector rather than clearing it, because its allocator must hold the store set
  // just above. Items already placed would be lost.
  Items = TPageItems(TPageAllocator<TPageItem>(store_));
}

// Text needs no alignment, hence 1. A store first made here does not reach Items, whose allocator
// stays on the heap.
char* TReportPage::Reserve(std::size_t bytes) {
  if (!store_)
    store_ = std::make_shared<TPageStore>();
  return static_cast<char*>(store_->Take(bytes, 1));
}

// The line must hold no "\n", as it is recorded as one line. An empty text still counts as one
// line, unlike an empty list given to KeepLines.
TPageLines TReportPage::KeepLine(std::string_view line) {
  char* text = Reserve(line.size());
  if (!line.empty())
    std::memcpy(text, line.data(), line.size());
  return {text, static_cast<std::uint32_t>(line.size()), 1};
}

// Sizes everything first so that one reservation holds it all: "ab", "" and "c" take 3 letters and
// 2 breaks, kept as "ab\n\nc" with count 3. The count is what tells no lines from one empty line.
TPageLines TReportPage::KeepLines(const std::vector<std::string>& lines) {
  std::size_t bytes = lines.empty() ? 0 : lines.size() - 1;
  for (const std::string& line : lines)
    bytes += line.size();
  char* text = Reserve(bytes);
  char* at = text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0)
      *at++ = '\n';
    if (!lines[i].empty())
      std::memcpy(at, lines[i].data(), lines[i].size());
    at += lines[i].size();
  }
  return {text, static_cast<std::uint32_t>(bytes), static_cast<std::uint32_t>(lines.size())};
}

void TReportPage::KeepPicture(TPageItem& item, QImage picture) {
  // Numbers start at 1 because 0 means no picture, which leaves 0xFFFF usable values in the 16-bit
  // field.
  if (pictures_.size() >= 0xFFFF)
    throw std::length_error("A report page holds too many pictures");
  pictures_.push_back(std::make_shared<const QImage>(std::move(picture)));
  item.picture_ = static_cast<std::uint16_t>(pictures_.size());
}

// The number has meaning only within its page: an item of another page may yield nullptr or a
// picture that is not its own.
const QImage* TReportPage::Picture(const TPageItem& item) const {
  return item.picture_ > 0 && item.picture_ <= pictures_.size() ? pictures_[item.picture_ - 1].get() : nullptr;
}

std::vector<std::string> TReportPage::Texts(const std::string& band) const {
  std::vector<const TPageItem*> texts;
  for (const TPageItem& item : Items)
    if (item.Kind == TPageItem::Text && (band.empty() || item.Band == band))
      texts.push_back(&item);
  // Tops are compared exactly, so texts at 100 and 100.5 are separate rows. Texts at the same
  // position keep the order they were placed in.
  std::stable_sort(texts.begin(), texts.end(), [](const TPageItem* a, const TPageItem* b) {
    return a->Rect.Top != b->Rect.Top ? a->Rect.Top < b->Rect.Top : a->Rect.Left < b->Rect.Left;
  });
  std::vector<std::string> result;
  for (const TPageItem* item : texts)
    result.push_back(item->JoinedText());
  return result;
}

// A text of several lines matches only with "\n" between them. The pointer lasts until Items next
// grows or is replaced.
const TPageItem* TReportPage::FindText(const std::string& text) const {
  for (const TPageItem& item : Items)
    if (item.Kind == TPageItem::Text && item.Lines.Joined() == text)
      return &item;
  return nullptr;
}

double TFixedTextMetrics::TextWidth(const TReportFont& font, const std::string& text) {
  // Bytes count as characters, which holds for Windows-1252. Three letters at 10 points give 3 *
  // 10 * 96/72 * 0.5 = 20 pixels.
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
    // With room for 5 letters, "aa bb cc" gives "aa bb" and "cc": the blanks at a break are
    // dropped, those at the start of the hard line stay. An empty line takes any piece, even one
    // too wide, and leaves it to the cutting loop below.
    if (metrics.TextWidth(font, current + piece) <= width || current.empty()) {
      current += piece;
    } else {
      out.push_back(current);
      current =
          piece.substr(piece.find_first_not_of(' ') == std::string::npos ? piece.size() : piece.find_first_not_of(' '));
    }
    // A word wider than the line alone is cut where it must be.
    while (metrics.TextWidth(font, current) > width && current.size() > 1) {
      // At least one character is cut off each time, so the loop ends even when Width is narrower
      // than a single character. What remains stays in current and the next words may join it.
      std::size_t fit = 1;
      while (fit < current.size() && metrics.TextWidth(font, current.substr(0, fit + 1)) <= width)
        ++fit;
      out.push_back(current.substr(0, fit));
      current.erase(0, fit);
    }
  }
  // Runs for an empty hard line too, so blank lines in the text survive wrapping.
  out.push_back(current);
}

}  // namespace

// Returns at least one line: an empty text gives one empty line, and "a\n" gives "a" and "". No
// line holds a break, as KeepLines requires.
std::vector<std::string> BreakLines(TTextMetrics& metrics, const TReportFont& font, const std::string& text,
                                    double width, bool wordWrap) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find_first_of("\r\n", start);
    const std::string hard = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // A width of zero or less means no wrapping; ReportTextFitsOneLine in Report.cpp applies the
    // same rule and must agree with this one.
    if (wordWrap && width > 0)
      WrapLine(metrics, font, hard, width, lines);
    else
      lines.push_back(hard);
    if (end == std::string::npos)
      break;
    start = end + 1;
    // Steps over the "\n" of a "\r\n" pair so that it counts as one break; "\n\r" counts as two.
    if (text[end] == '\r' && start < text.size() && text[start] == '\n')
      ++start;
  }
  return lines;
}

}  // namespace plat

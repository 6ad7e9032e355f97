// The B-tree of one index: descents, insert with splits, delete with the
// merge and balance of internal pages, ordinals, verification. Pages are
// held pinned through TPageRef, so a page the operation still works on can
// never be recycled by the cache under it; a change report drops them all.
#include "engine/core/cursor/BTree.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
#include <memory>
#include <new>

#include "engine/core/engine/DataEngine.h"
#include "engine/core/engine/EngineErrors.h"

namespace kestro {

// ---------------------------------------------------------------------------
// Page references

void TPageRef::Release() {
  if (tree_)
    tree_->Detach(*this);
}

TBTree::TBTree(TIndexFile& file, const TIndexKeys& keys, TDataCursor* cursor)
    : file_(file), keys_(keys), cursor_(cursor) {}

TBTree::~TBTree() {
  // References never outlive the operation that made them; release any
  // that would, rather than leave their pages pinned.
  while (!pinned_.empty())
    pinned_.back()->Release();
}

void TBTree::Attach(TPageRef& ref, TPage* page) {
  ref.Release();
  ref.tree_ = this;
  ref.page_ = page;
  pinned_.push_back(&ref);
}

void TBTree::Detach(TPageRef& ref) {
  if (ref.page_)
    file_.ReleaseBuffer(ref.page_);
  [[maybe_unused]] bool listed = false;
  for (std::size_t i = pinned_.size(); i-- > 0;) {
    if (pinned_[i] == &ref) {
      pinned_.erase(pinned_.begin() + static_cast<std::ptrdiff_t>(i));
      listed = true;
      break;
    }
  }
  // A reference bound to the tree is on its list until released.
  assert(listed);
  ref.page_ = nullptr;
  ref.tree_ = nullptr;
}

void TBTree::DropPinnedPages() {
  // The table freed every buffer: nothing is left to unpin.
  for (TPageRef* ref : pinned_) {
    ref->page_ = nullptr;
    ref->tree_ = nullptr;
  }
  pinned_.clear();
}

// ---------------------------------------------------------------------------
// Errors and pages

void TBTree::RaiseCorrupt() const { file_.TIndexFile::RaiseCorrupt(); }

void TBTree::RaiseTableFull() const {
  TEngineErrorContext names;
  names.TableName = file_.GetTableName();
  names.DatabaseName = file_.GetDatabaseName();
  file_.Engine().RaiseError(KESTRO_TABLEFULL, names);
}

void TBTree::CheckLevel(std::int32_t level) const {
  if (level > kMaxTreeLevels)
    RaiseCorrupt();
}

std::int32_t TBTree::GetRootPage() const { return file_.GetRootPage(keys_.Number()); }

void TBTree::SetRootPage(std::int32_t page) { file_.SetRootPage(keys_.Number(), page); }

std::int32_t TBTree::GetPathPage(std::int32_t level) const {
  return level >= 1 && level <= kMaxTreeLevels ? path_[level].Page : 0;
}

std::int32_t TBTree::GetPathPosition(std::int32_t level) const {
  return level >= 1 && level <= kMaxTreeLevels ? path_[level].Position : 0;
}

void TBTree::ReadAnyPage(std::int32_t number, TPageRef& ref, std::uint8_t indexNumber) {
  ref.Release();
  if (number <= 0 || !file_.IsValidPageNumber(number))
    RaiseCorrupt();
  TPage* page = nullptr;
  if (!file_.GetPage(cursor_, indexNumber, number, page)) {
    DropPinnedPages();
    throw ETreeChanged();
  }
  Attach(ref, page);
}

void TBTree::ReadIndexPage(std::int32_t number, TPageRef& ref) {
  ReadAnyPage(number, ref, keys_.Number());
  // A page that holds no entries of this index's shape cannot be part of
  // its tree.
  if (ref->IsDataPage() || ref->GetKind() > pkRootLeaf || ref->GetKeyLength() != keys_.GetKeyLength())
    RaiseCorrupt();
}

bool TBTree::ReadCachedIndexPage(std::int32_t number, TPageRef& ref) {
  ref.Release();
  if (number <= 0 || !file_.IsValidPageNumber(number))
    return false;
  const auto* cached = dynamic_cast<const TPage*>(file_.FindCached(number));
  if (!cached || cached->IndexNumber() != keys_.Number())
    return false;
  ReadIndexPage(number, ref);
  return true;
}

bool TBTree::ReadRootPage(TPageRef& ref) {
  const std::int32_t root = GetRootPage();
  if (root == 0) {
    ref.Release();
    return false;
  }
  ReadIndexPage(root, ref);
  const std::uint8_t kind = ref->GetKind();
  if ((kind != pkRootInternal && kind != pkRootLeaf) || ref->GetEntries() == 0)
    RaiseCorrupt();
  return true;
}

void TBTree::AllocIndexPage(TPageRef& ref, std::uint8_t indexNumber) {
  ref.Release();
  const std::int32_t first = file_.GetFirstFree();
  TPage* page = nullptr;
  if (first != 0) {
    if (!file_.IsValidPageNumber(first))
      RaiseCorrupt();
    if (!file_.GetPage(cursor_, indexNumber, first, page)) {
      DropPinnedPages();
      throw ETreeChanged();
    }
    Attach(ref, page);
    const std::int32_t next = page->GetNextPage();
    if (next == first || !file_.IsValidPageNumber(next))
      RaiseCorrupt();
    file_.SetFirstFree(next);
  } else {
    // The page after the last one: the cache appends it without a read.
    if (!file_.GetPage(cursor_, indexNumber, file_.GetNextNumber(), page)) {
      DropPinnedPages();
      throw ETreeChanged();
    }
    Attach(ref, page);
  }
  page->Clear(indexNumber);
  page->Dirty = true;
}

void TBTree::FreeIndexPage(TPage& page) {
  page.SetEntries(0);
  page.SetCompressedSize(0);
  page.SetNextPage(file_.GetFirstFree());
  file_.SetFirstFree(page.Number);
  page.Dirty = true;
}

void TBTree::FreeIndexPages() {
  Retry([&] {
    const std::int32_t root = GetRootPage();
    if (root == 0)
      return;
    FreeSubtree(root, 1);
    SetRootPage(0);
  });
}

void TBTree::FreeSubtree(std::int32_t number, std::int32_t depth) {
  CheckLevel(depth);
  TPageRef page;
  ReadIndexPage(number, page);
  if (page->IsInternal()) {
    std::vector<std::int32_t> children(page->GetEntries());
    for (std::int32_t a = 1; a <= page->GetEntries(); ++a)
      children[std::size_t(a - 1)] = page->GetEntryNumber(a);
    page.Release();
    for (std::int32_t child : children)
      FreeSubtree(child, depth + 1);
    ReadIndexPage(number, page);
  }
  FreeIndexPage(*page);
}

// ---------------------------------------------------------------------------
// Searching

namespace {

// Below this many bytes between the ends of the range left, the entries
// the next steps compare lie in lines the search reads anyway.
constexpr std::ptrdiff_t kPrefetchSpan = 256;

// The entries of Page before the first one that Above says lies above the
// key. From Guess (an entry, or -1) the search steps out by doubling strides
// until it passes the key or strides past a few lines: a good guess settles
// in one or two lines of the page, a poor one costs a few more compares of
// lines near it. Then a binary search over the page's evenly spaced entries. A
// search of a page that is not in the CPU's caches waits for each entry it
// compares in turn: asking for the entries the next two steps may compare
// lets three steps' reads overlap. The first step asks for both levels;
// each later one for the level after next, as the next was asked for
// already.
template <typename TAbove>
std::int32_t SearchEntries(const std::uint8_t* base, std::ptrdiff_t stride, std::int32_t count, std::int32_t guess,
                           TAbove above) {
  std::int32_t lo = 0;
  std::int32_t hi = count;
  auto entry = [&](std::int32_t i) { return base + i * stride; };  // entry i + 1
  if (guess >= 0 && guess < hi) {
    // Every entry before lo lies below the key, every one from hi on above.
    if (above(entry(guess))) {
      hi = guess;
      for (std::int32_t step = 1; lo < hi && step * stride <= kPrefetchSpan; step *= 2) {
        const std::int32_t j = std::max(lo, hi - step);
        if (!above(entry(j))) {
          lo = j + 1;
          break;
        }
        hi = j;
      }
    } else {
      lo = guess + 1;
      for (std::int32_t step = 1; lo < hi && step * stride <= kPrefetchSpan; step *= 2) {
        const std::int32_t j = std::min(hi - 1, lo + step - 1);
        if (above(entry(j))) {
          hi = j;
          break;
        }
        lo = j + 1;
      }
    }
  }
  auto prefetchMiddles = [&](std::int32_t from, std::int32_t to, bool both) {
    const std::int32_t m = from + (to - from) / 2;
    if (both)
      __builtin_prefetch(entry(m));
    __builtin_prefetch(entry(from + (m - from) / 2));
    __builtin_prefetch(entry(m + 1 + (to - m - 1) / 2));
  };
  for (bool first = true; lo < hi; first = false) {
    const std::int32_t mid = lo + (hi - lo) / 2;
    if ((hi - lo) * stride >= kPrefetchSpan) {
      prefetchMiddles(lo, mid, first);
      prefetchMiddles(mid + 1, hi, first);
    }
    if (above(entry(mid)))
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

// SearchEntries over the entries of Page, as they lie in memory.
template <typename TAbove>
std::int32_t SearchPage(const TPage& page, std::int32_t guess, TAbove above) {
  const std::int32_t n = page.GetEntries();
  if (n == 0)
    return 0;
  const std::uint8_t* base = page.GetEntry(1);
  return SearchEntries(base, n > 1 ? page.GetEntry(2) - base : 0, n, guess, above);
}

// Where Key lies between Low and High over their first M bytes, as a
// fraction from 0 to 1: the first 8 bytes after the prefix the bounds
// share, read as a number. Negative when the bounds tell nothing.
double KeyFraction(const std::uint8_t* key, const std::uint8_t* low, const std::uint8_t* high, std::uint16_t m) {
  std::uint16_t shared = 0;
  while (shared < m && low[shared] == high[shared])
    ++shared;
  if (shared == m)
    return -1;
  const int c = std::memcmp(key, low, shared);
  if (c != 0)
    return c < 0 ? 0 : 1;
  // Up to 8 bytes from the first that differs, read as one big-endian
  // number: a search guesses at every level, and a loop per byte was most
  // of the guess.
  const std::size_t take = std::min<std::size_t>(8, std::size_t(m - shared));
  auto number = [&](const std::uint8_t* bytes) {
    const std::uint8_t* from = bytes + shared;
    std::uint64_t v = 0;
    if (take == 8) {
      std::memcpy(&v, from, 8);
      if constexpr (std::endian::native == std::endian::little)
        v = __builtin_bswap64(v);
      return v;
    }
    // Fewer (a short key's last bytes): a copy of a length known only now
    // would be a call.
    for (std::size_t i = 0; i < take; ++i)
      v = v << 8 | from[i];
    return v << (8 * (8 - take));
  };
  const std::uint64_t a = number(low);
  const std::uint64_t b = number(high);
  const std::uint64_t x = number(key);
  if (b <= a)
    return -1;
  if (x <= a)
    return 0;
  if (x >= b)
    return 1;
  return static_cast<double>(x - a) / static_cast<double>(b - a);
}

}  // namespace

std::int32_t TBTree::GuessEntry(const TPage& page, const std::uint8_t* key, std::uint16_t length,
                                const TKeyBounds* bounds) const {
  const std::int32_t n = page.GetEntries();
  if (!keys_.PlainBytes())
    return -1;
  return GuessAmong(n, key, length, bounds, [&](std::int32_t a) { return page.GetEntry(a); });
}

template <typename TEntry>
std::int32_t TBTree::GuessAmong(std::int32_t n, const std::uint8_t* key, std::uint16_t length, const TKeyBounds* bounds,
                                TEntry entry) {
  // Below a line's worth of entries the halving reads no more lines.
  if (n < 8)
    return -1;
  const bool hasLow = bounds && bounds->HasLow;
  const bool hasHigh = bounds && bounds->HasHigh;
  const std::uint16_t m = std::min<std::uint16_t>(length, TKeyBounds::kBytes);
  const double f = KeyFraction(key, hasLow ? bounds->Low : entry(1), hasHigh ? bounds->High : entry(n), m);
  if (f < 0)
    return -1;
  // A bound from the parent lies above every entry; the last entry does not.
  const double at = hasHigh ? f * n : f * (n - 1) + 0.5;
  return std::clamp<std::int32_t>(static_cast<std::int32_t>(at), 0, n - 1);
}

std::int32_t TBTree::LowerBound(const TPage& page, const std::uint8_t* key, std::uint16_t length,
                                const TKeyBounds* bounds) const {
  return SearchPage(page, GuessEntry(page, key, length, bounds),
                    [&](const std::uint8_t* e) { return keys_.CompareKeys(e, key, length) >= 0; });
}

std::int32_t TBTree::UpperBound(const TPage& page, const std::uint8_t* key, std::uint16_t length,
                                const TKeyBounds* bounds) const {
  return SearchPage(page, GuessEntry(page, key, length, bounds),
                    [&](const std::uint8_t* e) { return keys_.CompareKeys(e, key, length) > 0; });
}

bool TBTree::KeysAscendAround(const TPage& page, std::int32_t a) const {
  const std::uint16_t k = keys_.GetKeyLength();
  const std::uint8_t* key = page.GetEntry(a);
  return (a <= 1 || keys_.CompareKeys(page.GetEntry(a - 1), key, k) <= 0) &&
         (a >= page.GetEntries() || keys_.CompareKeys(key, page.GetEntry(a + 1), k) < 0);
}

std::int32_t TBTree::ChooseChild(const TPage& page, const std::uint8_t* key, std::uint16_t length,
                                 const TKeyBounds* bounds) const {
  return std::max<std::int32_t>(UpperBound(page, key, length, bounds), 1);
}

void TBTree::NarrowBounds(const TPage& page, std::int32_t c, std::uint16_t length, TKeyBounds& bounds) const {
  // Only a guess reads the bounds, and it guesses only where keys order as
  // their bytes.
  if (!keys_.PlainBytes())
    return;
  const std::size_t kept = std::min<std::size_t>(length, TKeyBounds::kBytes);
  // The chosen entry's key starts the child's keys, the next one's lies
  // above them; past the last entry the page's own upper bound holds.
  std::memcpy(bounds.Low, page.GetEntry(c), kept);
  bounds.HasLow = true;
  if (c < page.GetEntries()) {
    std::memcpy(bounds.High, page.GetEntry(c + 1), kept);
    bounds.HasHigh = true;
  }
}

bool TBTree::DescendToLeaf(const std::uint8_t* key, std::uint16_t length, TPageRef& leaf, std::int64_t* ordinal,
                           TKeyBounds* bounds) {
  if (ordinal)
    *ordinal = 1;
  TKeyBounds own;
  if (!bounds)
    bounds = &own;
  bounds->HasLow = bounds->HasHigh = false;
  if (!ReadRootPage(leaf))
    return false;
  for (std::int32_t level = 1; leaf->IsInternal();) {
    CheckLevel(++level);
    const std::int32_t c = ChooseChild(*leaf, key, length, bounds);
    NarrowBounds(*leaf, c, length, *bounds);
    if (ordinal)
      *ordinal += leaf->GetRecordsBefore(c);
    const std::int32_t child = leaf->GetEntryNumber(c);
    ReadIndexPage(child, leaf);
    if (leaf->GetEntries() == 0)
      RaiseCorrupt();
  }
  return true;
}

bool TBTree::SearchKey(const std::uint8_t* key) {
  return Retry([&] { return DoSearchKey(key); });
}

bool TBTree::DoSearchKey(const std::uint8_t* key) {
  const std::uint16_t k = keys_.GetKeyLength();
  TPageRef leaf;
  TKeyBounds bounds;
  if (!DescendToLeaf(key, k, leaf, nullptr, &bounds))
    return false;
  const std::int32_t lb = LowerBound(*leaf, key, k, &bounds);
  return lb < leaf->GetEntries() && keys_.CompareKeys(leaf->GetEntry(lb + 1), key, k) == 0;
}

bool TBTree::KeyExistsForRecord(const std::uint8_t* key, std::int32_t record) {
  return Retry([&] { return DoKeyExistsForRecord(key, record); });
}

bool TBTree::DoKeyExistsForRecord(const std::uint8_t* key, std::int32_t record) {
  const std::uint16_t k = keys_.GetKeyLength();
  TPageRef page;
  if (!ReadRootPage(page))
    return false;
  for (std::int32_t level = 1; page->IsInternal();) {
    CheckLevel(++level);
    const std::int32_t c = ChooseChild(*page, key, k);
    TPageRef child;
    ReadIndexPage(page->GetEntryNumber(c), child);
    if (child->GetEntries() == 0 || std::memcmp(child->GetEntry(1), page->GetEntry(c), k) != 0)
      return false;
    // Re-pinning a pinned page is a cache hit.
    ReadIndexPage(child.Number(), page);
  }
  const std::int32_t lb = LowerBound(*page, key, k);
  return lb < page->GetEntries() && keys_.CompareKeys(page->GetEntry(lb + 1), key, k) == 0 &&
         page->GetEntryNumber(lb + 1) == record;
}

// ---------------------------------------------------------------------------
// Inserting

void TBTree::InsertKey(const std::uint8_t* key, std::int32_t record) {
  Retry([&] { DoInsertKey(key, record); });
}

void TBTree::DoInsertKey(const std::uint8_t* key, std::int32_t record) {
  const std::uint16_t k = keys_.GetKeyLength();
  TPageRef page;
  level_ = 0;
  if (!ReadRootPage(page)) {
    AllocIndexPage(page);
    page->SetKind(pkRootLeaf);
    const std::int32_t a = page->InsertEntry(key, 0);
    page->SetEntryNumber(a, record);
    page->UpdateCompression(a, true);
    SetRootPage(page.Number());
    level_ = 1;
    path_[1] = {page.Number(), a};
    return;
  }
  for (std::int32_t level = 1;; ++level) {
    CheckLevel(level);
    // An equal key counts as below: the new entry goes after it.
    const std::int32_t p = UpperBound(*page, key, k);
    if (page->IsLeaf()) {
      path_[level] = {page.Number(), p};
      level_ = level;
      InsertIntoPage(page, key, 0, record);
      return;
    }
    // Entry 1 takes a key below every key of the page; it is recorded as
    // such so that the walk back up finds the right parent entry.
    const std::int32_t c = std::max<std::int32_t>(p, 1);
    path_[level] = {page.Number(), c};
    page->IncEntryCount(c);
    const std::int32_t child = page->GetEntryNumber(c);
    ReadIndexPage(child, page);
    if (page->GetEntries() == 0)
      RaiseCorrupt();
  }
}

void TBTree::InsertIntoPage(TPageRef& page, const std::uint8_t* key, std::int64_t count, std::int32_t number) {
  assert(level_ >= 1 && level_ <= kMaxTreeLevels);
  TPage& p = *page;
  const std::int32_t a = p.InsertEntry(key, path_[level_].Position);
  // A leaf entry goes where the binary search put it, between the last key
  // not above it and the first key above it, whatever the page holds.
  assert(!p.IsLeaf() || KeysAscendAround(p, a));
  path_[level_].Position = a;
  p.SetEntryNumber(a, number);
  if (p.IsInternal())
    p.SetEntryCount(a, static_cast<std::int32_t>(count));
  else
    p.UpdateCompression(a, true);
  if (a == 1)
    UpdateParentKey(p.GetEntry(1));
  if (!p.IsOverfull())
    return;

  TPageRef q;
  AllocIndexPage(q);
  const bool wasRoot = p.GetKind() == pkRootInternal || p.GetKind() == pkRootLeaf;
  SplitPage(p, *q);
  if (wasRoot) {
    if (level_ != 1)
      RaiseTableFull();
    TPageRef r;
    AllocIndexPage(r);
    r->SetKind(pkRootInternal);
    const std::int32_t first = r->InsertEntry(p.GetEntry(1), 0);
    r->SetEntryNumber(first, p.Number);
    r->SetEntryCount(first, static_cast<std::int32_t>(p.GetPageRecords()));
    const std::int32_t second = r->InsertEntry(q->GetEntry(1), first);
    r->SetEntryNumber(second, q.Number());
    r->SetEntryCount(second, static_cast<std::int32_t>(q->GetPageRecords()));
    SetRootPage(r.Number());
    return;
  }
  const std::int32_t parentNumber = path_[level_ - 1].Page;
  if (parentNumber == 0)
    RaiseCorrupt();
  TPageRef parent;
  ReadIndexPage(parentNumber, parent);
  --level_;
  parent->SetEntryCount(path_[level_].Position, static_cast<std::int32_t>(p.GetPageRecords()));
  // P and Q stay pinned, so Q's first key stays where it is meanwhile.
  InsertIntoPage(parent, q->GetEntry(1), q->GetPageRecords(), q.Number());
  ++level_;
}

void TBTree::UpdateParentKey(const std::uint8_t* key) {
  for (std::int32_t level = level_; level > 1 && path_[level].Position == 1;) {
    --level;
    TPageRef parent;
    ReadIndexPage(path_[level].Page, parent);
    if (path_[level].Position == 0)
      path_[level].Position = 1;
    parent->SetEntryKey(path_[level].Position, key);
  }
}

void TBTree::MoveEntry(TPage& from, std::int32_t a, TPage& to, std::int32_t p) {
  [[maybe_unused]] const std::int32_t entries = from.GetEntries() + to.GetEntries();
  const std::int32_t b = to.InsertEntry(from.GetEntry(a), p);
  to.SetEntryNumber(b, from.GetEntryNumber(a));
  if (to.IsInternal()) {
    to.SetEntryCount(b, from.GetEntryCount(a));
    assert(!to.KeepsCounts() || to.GetEntryCount(b) == from.GetEntryCount(a));
  } else {
    to.UpdateCompression(b, true);
    from.UpdateCompression(a, false);
  }
  from.DeleteEntry(a);
  assert(from.GetEntries() + to.GetEntries() == entries);
}

void TBTree::SplitPage(TPage& p, TPage& q) {
  // The records under the page are shared out, never gained or lost.
  [[maybe_unused]] const std::int64_t records = p.GetPageRecords();
  const std::int32_t m = p.GetEntries();
  const std::int32_t keep = m - m / 2;
  const std::uint8_t kind = p.IsInternal() ? pkInternal : pkLeaf;
  p.SetKind(kind);
  q.SetKind(kind);
  q.ReserveEntries(static_cast<std::uint32_t>(m - keep));
  for (std::int32_t a = keep + 1; a <= m; ++a) {
    const std::int32_t b = q.InsertEntry(p.GetEntry(a), q.GetEntries());
    q.SetEntryNumber(b, p.GetEntryNumber(a));
    if (kind == pkInternal)
      q.SetEntryCount(b, p.GetEntryCount(a));
  }
  p.SetEntries(static_cast<std::uint16_t>(keep));

  q.SetPriorPage(p.Number);
  q.SetNextPage(p.GetNextPage());
  if (p.GetNextPage() != 0) {
    TPageRef next;
    ReadIndexPage(p.GetNextPage(), next);
    next->SetPriorPage(q.Number);
  }
  p.SetNextPage(q.Number);

  if (p.IsCompressedLeaf()) {
    p.RecomputeCompressedSize();
    q.RecomputeCompression();
    const std::uint32_t body = p.GetBodySize();
    if (p.GetCompressedSize() > body) {
      while (p.GetCompressedSize() > body && p.GetEntries() > 1)
        MoveEntry(p, p.GetEntries(), q, 0);
    } else {
      while (q.GetCompressedSize() > body && q.GetEntries() > 1)
        MoveEntry(q, 1, p, p.GetEntries());
    }
    if (p.IsOverfull() || q.IsOverfull())
      RaiseCorrupt();
  }
  assert(p.GetEntries() + q.GetEntries() == m && p.GetPageRecords() + q.GetPageRecords() == records);
}

// ---------------------------------------------------------------------------
// Deleting

void TBTree::DeleteKey(const std::uint8_t* key) {
  if (!Retry([&] { return DoDeleteKey(key); }))
    RaiseCorrupt();
}

bool TBTree::DeleteKeyIfPresent(const std::uint8_t* key) {
  return Retry([&] { return DoDeleteKey(key); });
}

void TBTree::ReplaceKey(const std::uint8_t* oldKey, const std::uint8_t* newKey, std::int32_t record) {
  DeleteKey(oldKey);
  InsertKey(newKey, record);
}

bool TBTree::ReplaceSoleKey(const std::uint8_t* oldKey, const std::uint8_t* newKey, std::int32_t record) {
  return Retry([&] {
    TPageRef root;
    if (!ReadRootPage(root) || !root->IsLeaf() || root->GetEntries() != 1 || root->GetEntryNumber(1) != record ||
        keys_.CompareKeys(root->GetEntry(1), oldKey, keys_.GetKeyLength()) != 0)
      return false;
    // One entry alone in its page has no neighbour to stay in order with;
    // a delete and an insert would free the page and take it again.
    root->SetEntryKey(1, newKey);
    level_ = 1;
    path_[1] = {root.Number(), 1};
    return true;
  });
}

namespace {

// The pages of a descent's path by level (1 = root), each reference made
// when the descent first asks for its level: a tree is a few levels deep,
// and clearing and releasing one for every level a tree could have cost
// more than the few it has. Released deepest first, as they were pinned.
class TPathPages {
public:
  TPathPages() = default;
  ~TPathPages() {
    while (made_ > 0)
      std::destroy_at(Slot(made_--));
  }
  TPathPages(const TPathPages&) = delete;
  TPathPages& operator=(const TPathPages&) = delete;

  TPageRef& operator[](std::size_t level) {
    assert(level >= 1 && level <= kMaxTreeLevels);
    while (made_ < level)
      std::construct_at(Slot(++made_));
    return *Slot(level);
  }

private:
  TPageRef* Slot(std::size_t level) { return std::launder(reinterpret_cast<TPageRef*>(storage_[level - 1])); }

  alignas(TPageRef) std::byte storage_[kMaxTreeLevels][sizeof(TPageRef)];
  std::size_t made_ = 0;
};

}  // namespace

bool TBTree::DoDeleteKey(const std::uint8_t* key) {
  // One descent finds the entry and notes the path; the counts on the way
  // drop only once the entry is known to be there.
  const std::uint16_t k = keys_.GetKeyLength();
  // The pages of the path stay held: the counts are dropped in them without
  // looking each up again.
  TPathPages pages;
  if (!ReadRootPage(pages[1]))
    return false;
  // A compressed leaf as read is searched, and the entry removed, in its
  // image: decoding it whole would cost far more than the delete.
  TPage::TImageEntry found;
  bool inImage = false;
  TKeyBounds bounds;
  std::int32_t level = 1;
  for (;; ++level) {
    CheckLevel(level);
    TPageRef& page = pages[std::size_t(level)];
    if (page->IsLeaf()) {
      if (page->SearchableInImage()) {
        page->FindInImage([&](const std::uint8_t* entry) { return keys_.CompareKeys(entry, key, k); }, found);
        if (found.Position == 0 || keys_.CompareKeys(found.Key, key, k) != 0)
          return false;
        inImage = true;
        path_[level] = {page.Number(), found.Position};
        break;
      }
      const std::int32_t a = UpperBound(*page, key, k, &bounds);
      if (a == 0 || keys_.CompareKeys(page->GetEntry(a), key, k) != 0)
        return false;
      path_[level] = {page.Number(), a};
      break;
    }
    const std::int32_t c = ChooseChild(*page, key, k, &bounds);
    path_[level] = {page.Number(), c};
    NarrowBounds(*page, c, k, bounds);
    const std::int32_t child = page->GetEntryNumber(c);
    CheckLevel(level + 1);
    TPageRef& next = pages[std::size_t(level) + 1];
    ReadIndexPage(child, next);
    if (next->GetEntries() == 0)
      RaiseCorrupt();
  }
  for (std::int32_t l = 1; l < level; ++l) {
    pages[std::size_t(l)]->DecEntryCount(path_[l].Position);
    pages[std::size_t(l)].Release();
  }
  level_ = level;
  DeleteFromPage(pages[std::size_t(level)], inImage ? &found : nullptr);
  return true;
}

void TBTree::DeleteFromPage(TPageRef& page, const TPage::TImageEntry* found) {
  TPage& p = *page;
  const std::int32_t a = path_[level_].Position;
  if (found && p.DeleteInImage(*found)) {
    // The entry now at the position: the one after, or the one before
    // where the last went.
    path_[level_].Position = std::min<std::int32_t>(a, p.GetEntries());
    UpdateParentKey(a <= p.GetEntries() ? found->After : found->Before);
    return;  // a leaf edited so keeps entries
  }
  if (p.IsLeaf())
    p.UpdateCompression(a, false);
  path_[level_].Position = p.DeleteEntry(a);
  if (p.GetEntries() > 0)
    UpdateParentKey(p.GetEntry(path_[level_].Position));

  if (p.IsInternal()) {
    if (level_ == 1)
      CollapseRoot(page);
    else if (p.GetEntries() < p.GetEntryLimit() / 2)
      RebalanceInternal(page);
    return;
  }
  if (p.GetEntries() > 0)
    return;  // leaves stay until their last entry goes
  if (level_ > 1) {
    RemoveEmptyPage(page);
  } else {
    p.SetPriorPage(0);
    p.SetNextPage(0);
    FreeIndexPage(p);
    SetRootPage(0);
  }
}

void TBTree::CollapseRoot(TPageRef& root) {
  // A root with one entry hands the root over to its child; with tiny entry
  // limits the child may have one entry too, so this repeats.
  while (root->IsInternal() && root->GetEntries() <= 1) {
    if (root->GetEntries() == 0) {
      FreeIndexPage(*root);
      SetRootPage(0);
      return;
    }
    TPageRef child;
    ReadIndexPage(root->GetEntryNumber(1), child);
    if (child->GetEntries() == 0)
      RaiseCorrupt();
    child->SetKind(child->IsLeaf() ? pkRootLeaf : pkRootInternal);
    child->SetPriorPage(0);
    child->SetNextPage(0);
    SetRootPage(child.Number());
    FreeIndexPage(*root);
    ReadIndexPage(child.Number(), root);
  }
}

void TBTree::UnlinkAndFree(TPage& p) {
  const std::int32_t prior = p.GetPriorPage();
  const std::int32_t next = p.GetNextPage();
  if (next != 0) {
    TPageRef n;
    ReadIndexPage(next, n);
    n->SetPriorPage(prior);
  }
  if (prior != 0) {
    TPageRef n;
    ReadIndexPage(prior, n);
    n->SetNextPage(next);
  }
  p.SetPriorPage(0);
  p.SetNextPage(0);
  FreeIndexPage(p);
}

void TBTree::RemoveEmptyPage(TPageRef& page) {
  UnlinkAndFree(*page);
  page.Release();

  const std::int32_t parentNumber = path_[level_ - 1].Page;
  if (parentNumber == 0)
    RaiseCorrupt();
  TPageRef parent;
  ReadIndexPage(parentNumber, parent);
  --level_;
  DeleteFromPage(parent);
  ++level_;
}

void TBTree::RebalanceInternal(TPageRef& page) {
  TPage& p = *page;
  const std::int32_t limit = p.GetEntryLimit();
  const std::int32_t level = level_;
  const std::int32_t parentNumber = path_[level - 1].Page;
  if (parentNumber == 0)
    RaiseCorrupt();
  TPageRef parent;
  ReadIndexPage(parentNumber, parent);
  const std::int32_t d = path_[level - 1].Position;
  const std::int32_t e = parent->GetEntries();
  if (d < 1 || d > e || parent->GetEntryNumber(d) != p.Number)
    RaiseCorrupt();

  if (d > 1) {
    // The left sibling under the same parent.
    const std::int32_t leftNumber = p.GetPriorPage();
    if (leftNumber == 0 || leftNumber != parent->GetEntryNumber(d - 1))
      RaiseCorrupt();
    TPageRef left;
    ReadIndexPage(leftNumber, left);
    if (left->GetEntries() + p.GetEntries() < limit) {
      while (p.GetEntries() > 0)
        MoveEntry(p, 1, *left, left->GetEntries());
      UnlinkAndFree(p);
      page.Release();
      parent->SetEntryCount(d - 1, static_cast<std::int32_t>(left->GetPageRecords()));
      level_ = level - 1;
      DeleteFromPage(parent);  // removes entry d
      level_ = level;
      return;
    }
    const std::int32_t total = left->GetEntries() + p.GetEntries();
    const std::int32_t want = (total + 1) / 2;
    [[maybe_unused]] const std::int64_t records = left->GetPageRecords() + p.GetPageRecords();
    while (left->GetEntries() > want)
      MoveEntry(*left, left->GetEntries(), p, 0);
    while (left->GetEntries() < want)
      MoveEntry(p, 1, *left, left->GetEntries());
    assert(left->GetPageRecords() + p.GetPageRecords() == records);
    parent->SetEntryKey(d, p.GetEntry(1));
    parent->SetEntryCount(d, static_cast<std::int32_t>(p.GetPageRecords()));
    parent->SetEntryCount(d - 1, static_cast<std::int32_t>(left->GetPageRecords()));
    return;
  }

  if (e > 1) {
    // P is the parent's first child: the right sibling.
    const std::int32_t rightNumber = p.GetNextPage();
    if (rightNumber == 0 || rightNumber != parent->GetEntryNumber(2))
      RaiseCorrupt();
    TPageRef right;
    ReadIndexPage(rightNumber, right);
    if (right->GetEntries() + p.GetEntries() < limit) {
      while (p.GetEntries() > 0)
        MoveEntry(p, p.GetEntries(), *right, 0);
      UnlinkAndFree(p);
      page.Release();
      parent->SetEntryKey(2, right->GetEntry(1));
      parent->SetEntryCount(2, static_cast<std::int32_t>(right->GetPageRecords()));
      level_ = level - 1;
      DeleteFromPage(parent);  // removes entry 1; the right sibling's key moves up
      level_ = level;
      return;
    }
    const std::int32_t total = right->GetEntries() + p.GetEntries();
    const std::int32_t want = total / 2;
    [[maybe_unused]] const std::int64_t records = right->GetPageRecords() + p.GetPageRecords();
    while (p.GetEntries() > want)
      MoveEntry(p, p.GetEntries(), *right, 0);
    while (p.GetEntries() < want)
      MoveEntry(*right, 1, p, p.GetEntries());
    assert(right->GetPageRecords() + p.GetPageRecords() == records);
    parent->SetEntryCount(1, static_cast<std::int32_t>(p.GetPageRecords()));
    parent->SetEntryKey(2, right->GetEntry(1));
    parent->SetEntryCount(2, static_cast<std::int32_t>(right->GetPageRecords()));
    // An emptied page filled from the right has a new first key, which the
    // parent entry (and those above it) must carry.
    if (std::memcmp(parent->GetEntry(1), p.GetEntry(1), keys_.GetKeyLength()) != 0) {
      parent->SetEntryKey(1, p.GetEntry(1));
      level_ = level - 1;
      path_[level_].Position = 1;
      UpdateParentKey(p.GetEntry(1));
      level_ = level;
    }
    return;
  }

  // P is its parent's only child (only where an internal page holds two or
  // three entries): there is no sibling to share with. An empty P leaves
  // the tree; any other stays as it is.
  parent.Release();
  if (p.GetEntries() == 0)
    RemoveEmptyPage(page);
}

// ---------------------------------------------------------------------------
// Positions and counts

std::int64_t TBTree::GetRecordCount() {
  return Retry([&]() -> std::int64_t {
    TPageRef root;
    return ReadRootPage(root) ? root->GetPageRecords() : 0;
  });
}

bool TBTree::FindKey(const std::uint8_t* key, std::uint16_t length, bool nearest, TIndexPosition& position,
                     TFoundEntry* entry, bool withOrdinal) {
  return Retry([&] {
    position = TIndexPosition{};
    if (entry)
      *entry = TFoundEntry{};
    TPageRef leaf;
    std::int64_t ordinal = 0;
    TKeyBounds bounds;
    if (!DescendToLeaf(key, length, leaf, withOrdinal ? &ordinal : nullptr, &bounds))
      return false;
    const std::int32_t n = leaf->GetEntries();
    const std::int32_t lb = LowerBound(*leaf, key, length, &bounds);
    position.Page = leaf.Number();
    if (lb < n && keys_.CompareKeys(leaf->GetEntry(lb + 1), key, length) == 0) {
      position.Entry = lb + 1;
      position.Found = true;
    } else if (nearest) {
      position.Entry = lb < n ? lb + 1 : n;
    } else {
      position.Entry = lb;
    }
    position.Ordinal = withOrdinal ? ordinal + position.Entry - 1 : 0;
    if (entry && position.Entry >= 1) {
      entry->Record = leaf->GetEntryNumber(position.Entry);
      // Every entry before the lower bound lies below the key; those from
      // it on do not.
      entry->Below = position.Entry <= lb;
    }
    return true;
  });
}

struct TBTree::TLeafVisit {
  const TIndexKeys* Keys;
  const std::uint8_t* Start;
  const std::uint8_t* End;
  std::uint16_t Length;
  std::uint32_t Stride;    // of a leaf entry: its key and record
  std::uint32_t BodySize;  // of a page
  bool Seek;               // the first leaf: Start's place is searched for
  const TKeyBounds* Bounds;  // what the leaf's parent tells of its keys
  std::int32_t* Out;       // room for a page's entries
  // What the visit found.
  bool Leaf;
  bool Corrupt;
  bool Ended;  // an entry above End was met
  std::uint32_t Entries;
  std::int32_t Count;
  std::int32_t Next;
};

namespace {

// A range walk over a leaf's entries from A (counted from 1) to N, Key(A)
// and Record(A) reading entry A: Emit takes the record of each entry from
// Start on; false once an entry lies above End.
template <typename TKey, typename TRecord, typename TEmit>
bool TakeRangeEntries(const TIndexKeys& keys, const std::uint8_t* start, const std::uint8_t* end, std::uint16_t k,
                      std::int32_t a, std::int32_t n, TKey key, TRecord record, TEmit emit) {
  for (; a <= n; ++a) {
    const std::uint8_t* bytes = key(a);
    if (keys.CompareKeys(bytes, end, k) > 0)
      return false;
    const std::int32_t number = record(a);
    if (number > 0 && keys.CompareKeys(bytes, start, k) >= 0)
      emit(number);
  }
  return true;
}

}  // namespace

// Runs where the file lies mapped, and may be stopped at any read of the
// page: it writes only to the visit.
void TBTree::SearchLeafInPlace(void* context, const std::uint8_t* page) {
  auto& v = *static_cast<TLeafVisit*>(context);
  v.Count = 0;
  v.Ended = v.Corrupt = false;
  v.Leaf = IsLeafKind(page[0]);
  if (!v.Leaf)
    return;
  const std::uint32_t entries = v.Entries = LoadLE<std::uint16_t>(page + 1);
  v.Next = LoadLE<std::int32_t>(page + 7);
  if (entries * v.Stride > v.BodySize) {
    v.Corrupt = true;
    return;
  }
  const std::uint8_t* body = page + kIndexPageHeaderSize;
  auto entry = [&](std::int32_t a) { return body + std::size_t(a - 1) * v.Stride; };
  const auto n = static_cast<std::int32_t>(entries);
  std::int32_t below = 0;
  if (v.Seek)
    below = SearchEntries(body, v.Stride, n, GuessAmong(n, v.Start, v.Length, v.Bounds, entry),
                          [&](const std::uint8_t* e) { return v.Keys->CompareKeys(e, v.Start, v.Length) >= 0; });
  v.Ended = !TakeRangeEntries(
      *v.Keys, v.Start, v.End, v.Length, below + 1, n, entry,
      [&](std::int32_t a) { return LoadLE<std::int32_t>(entry(a) + v.Length); },
      [&](std::int32_t record) { v.Out[v.Count++] = record; });
}

bool TBTree::VisitLeaf(std::int32_t number, TLeafVisit& visit, std::vector<std::int32_t>& records) {
  visit.Out = visited_.data();
  switch (file_.VisitBlock(cursor_, number, SearchLeafInPlace, &visit)) {
    case TBufferedFile::TVisit::Visited:
      break;
    case TBufferedFile::TVisit::NotServed:
      return false;
    case TBufferedFile::TVisit::Changed:
      DropPinnedPages();
      throw ETreeChanged();
  }
  if (!visit.Leaf)
    return false;  // read through the cache, which checks it
  if (visit.Corrupt || !file_.IsValidPageNumber(visit.Next) || visit.Next == number)
    RaiseCorrupt();
  records.insert(records.end(), visit.Out, visit.Out + visit.Count);
  return true;
}

void TBTree::CollectRange(const TIndexKeys& keys, const std::uint8_t* start, const std::uint8_t* end,
                          std::vector<std::int32_t>& records) {
  const std::uint16_t k = keys.GetKeyLength();
  if (keys.CompareKeys(start, end, k) > 0)
    return;
  const std::size_t from = records.size();
  Retry([&] {
    // A walk started again after a change of the tree collects afresh.
    records.resize(from);
    TPageRef page;
    if (!ReadRootPage(page))
      return;
    TLeafVisit visit{};
    const TPageSettings settings = page->Settings();
    const bool inPlace = keys.PlainBytes() && keys_.PlainBytes() && !IsCompressedMode(settings) && file_.OutgrowsCache();
    if (inPlace) {
      visit.Keys = &keys;
      visit.Start = start;
      visit.End = end;
      visit.Length = k;
      visit.Stride = EncodedEntrySize(settings, pkLeaf, 0, 0);
      visit.BodySize = static_cast<std::uint32_t>(file_.GetPageSize()) - kIndexPageHeaderSize;
      visit.Seek = true;
      visited_.resize(visit.BodySize / std::max<std::uint32_t>(visit.Stride, 1));
    }
    // The descent, as FindKey's; the leaf may be visited in place.
    TKeyBounds bounds;
    bool visited = false;
    visit.Bounds = &bounds;
    for (std::int32_t level = 1; page->IsInternal();) {
      CheckLevel(++level);
      const std::int32_t c = ChooseChild(*page, start, k, &bounds);
      NarrowBounds(*page, c, k, bounds);
      const std::int32_t child = page->GetEntryNumber(c);
      if (inPlace && (visited = VisitLeaf(child, visit, records))) {
        if (visit.Entries == 0)
          RaiseCorrupt();
        break;
      }
      ReadIndexPage(child, page);
      if (page->GetEntries() == 0)
        RaiseCorrupt();
    }
    // A cached leaf's entries from A on; false once one lies above End.
    auto take = [&](std::int32_t a) {
      return TakeRangeEntries(
          keys, start, end, k, a, page->GetEntries(), [&](std::int32_t e) { return page->GetEntry(e); },
          [&](std::int32_t e) { return page->GetEntryNumber(e); },
          [&](std::int32_t record) { records.push_back(record); });
    };
    std::int32_t next;
    if (visited) {
      if (visit.Ended)
        return;
      next = visit.Next;
    } else {
      if (!take(LowerBound(*page, start, k, &bounds) + 1))
        return;
      next = page->GetNextPage();
    }
    // The leaves after it, along their chain.
    visit.Seek = false;
    for (std::int32_t pages = 1; next != 0; ++pages) {
      if (pages > file_.GetBufferCount())
        RaiseCorrupt();  // a chain that loops
      if (inPlace && VisitLeaf(next, visit, records)) {
        if (visit.Ended)
          return;
        next = visit.Next;
        continue;
      }
      ReadIndexPage(next, page);
      if (!page->IsLeaf())
        RaiseCorrupt();
      if (!take(1))
        return;
      next = page->GetNextPage();
    }
  });
}

bool TBTree::FindSoleKey(const std::uint8_t* key, std::uint16_t length, std::int32_t& record) {
  return Retry([&] {
    record = 0;
    const std::int32_t stamp = file_.GetChangeCounter();
    TPageRef leaf;
    TKeyBounds bounds;
    bool near = false;
    // Random keys mostly lie in another leaf: that is known from its first
    // and last keys, kept, without reading it.
    const bool kept = soleLeaf_ != 0 && soleLeafStamp_ == stamp;
    const bool outside =
        kept && length <= soleKeyBytes_ &&
        (keys_.CompareKeys(soleFirst_, key, length) > 0 || keys_.CompareKeys(key, soleLast_, length) > 0);
    if (kept && !outside) {
      ReadIndexPage(soleLeaf_, leaf);
      const std::int32_t n = leaf->GetEntries();
      if (leaf->IsLeaf() && leaf->IndexNumber() == keys_.Number() && n > 0) {
        // Keys sought in their order: a key after the entry the search
        // before ended at, and not after the next one, is that next one or
        // nowhere.
        const std::int32_t next = soleEntry_ + 1;
        if (soleEntry_ >= 1 && next <= n && keys_.CompareKeys(leaf->GetEntry(soleEntry_), key, length) < 0) {
          const int c = keys_.CompareKeys(key, leaf->GetEntry(next), length);
          if (c <= 0) {
            if (c == 0) {
              record = leaf->GetEntryNumber(next);
              soleEntry_ = next;
            }
            return true;
          }
        }
        // Leaves hold ranges apart: a key between this one's first and
        // last entries is in it or nowhere.
        near = keys_.CompareKeys(leaf->GetEntry(1), key, length) <= 0 &&
               keys_.CompareKeys(key, leaf->GetEntry(n), length) <= 0;
      }
      if (!near)
        leaf.Release();
    }
    if (!near) {
      soleLeaf_ = 0;
      if (!DescendToLeaf(key, length, leaf, nullptr, &bounds))
        return false;
      soleLeaf_ = leaf.Number();
      soleLeafStamp_ = stamp;
      const std::uint16_t k = keys_.GetKeyLength();
      soleKeyBytes_ = k <= kSoleKeyBytes && leaf->GetEntries() > 0 ? k : 0;
      if (soleKeyBytes_ != 0) {
        std::memcpy(soleFirst_, leaf->GetEntry(1), k);
        std::memcpy(soleLast_, leaf->GetEntry(leaf->GetEntries()), k);
      }
    }
    const std::int32_t n = leaf->GetEntries();
    const std::int32_t lb = LowerBound(*leaf, key, length, near ? nullptr : &bounds);
    soleEntry_ = lb;
    if (lb < n && keys_.CompareKeys(leaf->GetEntry(lb + 1), key, length) == 0) {
      record = leaf->GetEntryNumber(lb + 1);
      soleEntry_ = lb + 1;
    }
    return true;
  });
}

bool TBTree::GoToOrdinal(std::int64_t n, TIndexPosition& position) {
  return Retry([&] {
    position = TIndexPosition{};
    TPageRef page;
    if (!ReadRootPage(page) || n < 1 || n > page->GetPageRecords())
      return false;
    std::int64_t before = 0;
    for (std::int32_t level = 1; page->IsInternal();) {
      CheckLevel(++level);
      std::int32_t chosen = 0;
      for (std::int32_t a = 1; a <= page->GetEntries(); ++a) {
        const std::int64_t count = page->GetEntryCount(a);
        if (before + count >= n) {
          chosen = a;
          break;
        }
        before += count;
      }
      if (chosen == 0)
        RaiseCorrupt();
      ReadIndexPage(page->GetEntryNumber(chosen), page);
    }
    const std::int64_t entry = n - before;
    if (entry < 1 || entry > page->GetEntries())
      RaiseCorrupt();
    position.Page = page.Number();
    position.Entry = static_cast<std::int32_t>(entry);
    position.Ordinal = n;
    return true;
  });
}

bool TBTree::GoToEnd(TIndexPosition& position, bool last, std::int32_t* record) {
  return Retry([&] {
    position = TIndexPosition{};
    TPageRef page;
    if (!ReadRootPage(page))
      return false;
    const std::int64_t total = page->GetPageRecords();
    for (std::int32_t level = 1; page->IsInternal();) {
      CheckLevel(++level);
      ReadIndexPage(page->GetEntryNumber(last ? page->GetEntries() : 1), page);
      if (page->GetEntries() == 0)
        RaiseCorrupt();
    }
    position.Page = page.Number();
    position.Entry = last ? page->GetEntries() : 1;
    position.Ordinal = last ? total : 1;
    if (record) {
      if (position.Entry < 1 || position.Entry > page->GetEntries())
        RaiseCorrupt();
      *record = page->GetEntryNumber(position.Entry);
    }
    return true;
  });
}

bool TBTree::Step(TIndexPosition& position, bool forward) {
  return Retry([&] {
    TPageRef page;
    ReadIndexPage(position.Page, page);
    if (!page->IsLeaf())
      RaiseCorrupt();
    position.Found = false;
    const std::int32_t delta = forward ? 1 : -1;
    if (forward ? position.Entry < page->GetEntries() : position.Entry > 1) {
      position.Entry = std::min<std::int32_t>(position.Entry + delta, page->GetEntries());
      position.Ordinal += delta;
      return true;
    }
    const std::int32_t neighbour = forward ? page->GetNextPage() : page->GetPriorPage();
    if (neighbour == 0)
      return false;
    ReadIndexPage(neighbour, page);
    if (!page->IsLeaf() || page->GetEntries() == 0)
      RaiseCorrupt();
    position.Page = neighbour;
    position.Entry = forward ? 1 : page->GetEntries();
    position.Ordinal += delta;
    return true;
  });
}

void TBTree::ReadEntry(const TIndexPosition& position, std::uint8_t* key, std::int32_t* record) {
  Retry([&] {
    TPageRef page;
    ReadIndexPage(position.Page, page);
    if (!page->IsLeaf() || position.Entry < 1 || position.Entry > page->GetEntries())
      RaiseCorrupt();
    if (key)
      std::memcpy(key, page->GetEntry(position.Entry), keys_.GetKeyLength());
    if (record)
      *record = page->GetEntryNumber(position.Entry);
  });
}

std::int64_t TBTree::CountToRangeStart(const std::uint8_t* key, std::uint16_t length) {
  return Retry([&]() -> std::int64_t {
    TPageRef leaf;
    std::int64_t ordinal;
    TKeyBounds bounds;
    if (!DescendToLeaf(key, length, leaf, &ordinal, &bounds))
      return 0;
    const std::int32_t lb = LowerBound(*leaf, key, length, &bounds);
    if (lb < leaf->GetEntries())
      return ordinal + lb;
    // The whole leaf lies below: the next leaf's first entry.
    return leaf->GetNextPage() != 0 ? ordinal + leaf->GetEntries() : 0;
  });
}

std::int64_t TBTree::CountToRangeEnd(const std::uint8_t* key, std::uint16_t length) {
  return Retry([&]() -> std::int64_t {
    TPageRef leaf;
    std::int64_t ordinal;
    TKeyBounds bounds;
    if (!DescendToLeaf(key, length, leaf, &ordinal, &bounds))
      return 0;
    const std::int32_t ub = UpperBound(*leaf, key, length, &bounds);
    if (ub > 0)
      return ordinal + ub - 1;
    // The whole leaf lies above: the prior leaf's last entry.
    return leaf->GetPriorPage() != 0 ? ordinal - 1 : 0;
  });
}

std::int64_t TBTree::CountRange(const std::uint8_t* low, const std::uint8_t* high, std::uint16_t length) {
  // A range that ends within the leaf where it starts is counted there, in
  // one descent (-1: it reaches past that leaf); else that descent gives the
  // ordinal of the range's start (as CountToRangeStart) and one more its end.
  std::int64_t first = 0;
  const std::int64_t inLeaf = Retry([&]() -> std::int64_t {
    TPageRef leaf;
    std::int64_t ordinal;
    first = 0;
    TKeyBounds bounds;
    if (!DescendToLeaf(low, length, leaf, &ordinal, &bounds))
      return 0;
    const std::int32_t entries = leaf->GetEntries();
    const std::int32_t lb = LowerBound(*leaf, low, length, &bounds);
    const std::int32_t ub = UpperBound(*leaf, high, length, &bounds);
    if (lb >= entries || ub >= entries) {
      if (lb < entries)
        first = ordinal + lb;
      else if (leaf->GetNextPage() != 0)
        first = ordinal + entries;  // the whole leaf lies below: the next leaf's first entry
      return -1;
    }
    return ub > lb ? ub - lb : 0;
  });
  if (inLeaf >= 0)
    return inLeaf;
  const std::int64_t last = CountToRangeEnd(high, length);
  if (first == 0 || last == 0 || last < first)
    return 0;
  return last - first + 1;
}

// ---------------------------------------------------------------------------
// Verification

bool TBTree::VerifyIndexPage(std::int32_t number, const std::uint8_t* expectedKey, std::int64_t expectedCount,
                             std::int32_t recordSlots) {
  return Retry([&] { return VerifySubtree(number, expectedKey, expectedCount, recordSlots, 1); });
}

bool TBTree::VerifySubtree(std::int32_t number, const std::uint8_t* expectedKey, std::int64_t expectedCount,
                           std::int32_t recordSlots, std::int32_t depth) {
  const std::uint16_t k = keys_.GetKeyLength();
  if (depth > kMaxTreeLevels || number <= 0 || !file_.IsValidPageNumber(number))
    return false;
  TPageRef page;
  ReadAnyPage(number, page, keys_.Number());
  const std::int32_t n = page->GetEntries();
  if (page->IsDataPage() || page->GetKind() > pkRootLeaf || page->GetKeyLength() != k || n == 0)
    return false;
  if (expectedKey && std::memcmp(page->GetEntry(1), expectedKey, k) != 0)
    return false;
  for (std::int32_t a = 2; a <= n; ++a)
    if (keys_.CompareKeys(page->GetEntry(a - 1), page->GetEntry(a), k) >= 0)
      return false;
  const bool counts = !keys_.NoCounts();
  if (page->IsLeaf()) {
    for (std::int32_t a = 1; a <= n; ++a) {
      const std::int32_t record = page->GetEntryNumber(a);
      if (record < 1 || record > recordSlots)
        return false;
    }
    return !counts || expectedCount == n;
  }
  // Children are verified after the page is let go, so that a deep tree
  // keeps one pin per level only.
  struct TChild {
    std::int32_t Page;
    std::int64_t Count;
  };
  std::vector<TChild> children(static_cast<std::size_t>(n));
  std::vector<std::uint8_t> childKeys(static_cast<std::size_t>(n) * k);
  std::int64_t sum = 0;
  for (std::int32_t a = 1; a <= n; ++a) {
    children[std::size_t(a - 1)] = {page->GetEntryNumber(a), page->GetEntryCount(a)};
    std::memcpy(childKeys.data() + std::size_t(a - 1) * k, page->GetEntry(a), k);
    sum += page->GetEntryCount(a);
  }
  page.Release();
  if (counts && sum != expectedCount)
    return false;
  for (std::int32_t a = 1; a <= n; ++a) {
    const TChild& child = children[std::size_t(a - 1)];
    if (!VerifySubtree(child.Page, childKeys.data() + std::size_t(a - 1) * k, child.Count, recordSlots, depth + 1))
      return false;
  }
  return true;
}

}  // namespace kestro

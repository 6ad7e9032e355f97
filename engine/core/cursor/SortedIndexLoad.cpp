// The bulk build of an empty index from ascending keys (TSortedIndexLoad):
// pages packed left to right on every level, inner entries made as the
// pages below them fill. Its tree is the shape BTree.h describes, with full
// pages, so the B-tree's own operations take it over after Finish.
#include <cstring>

#include "engine/core/cursor/BTree.h"

namespace kestro {

TSortedIndexLoad::TSortedIndexLoad(TBTree& tree)
    : tree_(tree), keyLength_(tree.Keys().GetKeyLength()), lastKey_(keyLength_) {
  if (tree_.GetRootPage() != 0)
    tree_.File().TIndexFile::RaiseCorrupt();
}

TSortedIndexLoad::~TSortedIndexLoad() = default;

// A page read that reports another process's change cannot happen on a
// table held exclusively; were it to, the half-built tree could not be
// started again as the tree's own operations are.
template <typename F>
void TSortedIndexLoad::Guarded(F&& step) {
  try {
    step();
  } catch (const ETreeChanged&) {
    tree_.File().TIndexFile::RaiseCorrupt();
  }
}

bool TSortedIndexLoad::Add(const std::uint8_t* key, std::int32_t record) {
  if (any_ && !finished_ && tree_.Keys().CompareKeys(lastKey_.data(), key, keyLength_) >= 0)
    return false;
  return AddAscending(key, record);
}

bool TSortedIndexLoad::AddAscending(const std::uint8_t* key, std::int32_t record) {
  if (finished_)
    return false;
  Guarded([&] { Put(0, key, record, 1); });
  std::memcpy(lastKey_.data(), key, keyLength_);
  any_ = true;
  return true;
}

void TSortedIndexLoad::Open(std::size_t level) {
  TLevel& l = *levels_[level];
  const bool first = !l.Pages[l.Current];
  const std::int32_t into = first ? l.Current : 1 - l.Current;
  TPageRef& page = l.Pages[into];
  tree_.AllocIndexPage(page);
  page->SetKind(level == 0 ? pkLeaf : pkInternal);
  if (!first) {
    TPage& before = l.Page();
    before.SetNextPage(page.Number());
    page->SetPriorPage(before.Number);
  }
  // Pages of one level hold about as many entries each: room for them at
  // once, rather than the entries moved each time the storage doubles.
  if (!first)
    page->ReserveEntries(l.Page().GetEntries() + 8u);
  l.Current = into;
  l.Records = 0;
}

void TSortedIndexLoad::Put(std::size_t level, const std::uint8_t* key, std::int32_t number, std::int64_t records) {
  if (level == levels_.size()) {
    levels_.push_back(std::make_unique<TLevel>());
    Open(level);
  }
  TLevel& l = *levels_[level];
  TPage& p = l.Page();
  std::int32_t a = 0;
  if (level == 0) {
    a = p.AppendEntry(key, number);
  } else {
    a = p.InsertEntry(key, p.GetEntries());
    p.SetEntryNumber(a, number);
    p.SetEntryCount(a, static_cast<std::int32_t>(records));
  }
  if (p.IsOverfull() && a > 1) {
    // The entry opens the next page instead.
    if (level == 0)
      p.UpdateCompression(a, false);
    p.DeleteEntry(a);
    Close(level, true);
    Put(level, key, number, records);
    return;
  }
  l.Records += records;
}

void TSortedIndexLoad::Close(std::size_t level, bool next) {
  TLevel& l = *levels_[level];
  std::vector<std::uint8_t> first(l.Page().GetEntry(1), l.Page().GetEntry(1) + keyLength_);
  const std::int32_t number = l.Page().Number;
  const std::int64_t records = l.Records;
  if (next) {
    Open(level);
    l.Pages[1 - l.Current].Release();
  } else {
    l.Pages[l.Current].Release();
  }
  Put(level + 1, first.data(), number, records);
}

void TSortedIndexLoad::Finish() {
  if (finished_)
    return;
  finished_ = true;
  if (levels_.empty())
    return;
  Guarded([&] {
    // Closing a level may add one above it.
    for (std::size_t level = 0; level + 1 < levels_.size(); ++level)
      Close(level, false);
    TLevel& top = *levels_.back();
    top.Page().SetKind(levels_.size() == 1 ? pkRootLeaf : pkRootInternal);
    tree_.SetRootPage(top.Page().Number);
  });
  levels_.clear();
}

}  // namespace kestro

// The B-tree of one index in the index file: search, insert with page splits
// and root growth, delete with the merge and balance of internal pages and
// root collapse, ordinals from the record counts kept in internal entries,
// range bounds, verification and freeing of a whole index.
//
// Tree shape (page and entry layout: IndexPage.h):
//   - the index header holds the root page of each index; 0 = empty index;
//   - a root is kind 0 (internal) or 3 (leaf) and holds at least one entry;
//   - a leaf entry is (key, record number); an internal entry is (first key
//     of the child's subtree, child page, leaf entries under the child);
//   - the pages of one level are chained both ways through the prior and
//     next page numbers of their headers;
//   - free pages form a chain through their next page numbers, headed by the
//     index header's first free page.
// Ordinals are 1-based places of leaf entries in the whole index.
//
// Every operation may meet a page read that reports a change of the table
// by another process (the table then dropped its buffers). It then drops
// the pages it holds, calls OnTableChanged and starts again from the root.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "engine/core/cursor/IndexKeys.h"
#include "engine/core/files/IndexFile.h"
#include "engine/core/files/IndexPage.h"

namespace kestro {

class TBTree;
class TDataCursor;

// The deepest tree a descent follows; deeper ones are corrupt.
inline constexpr std::int32_t kMaxTreeLevels = 64;

// Thrown by a page read that found the table changed on disk; the tree's
// operations catch it and start again (Retry).
class ETreeChanged : public std::exception {
public:
  const char* what() const noexcept override { return "index changed on disk"; }
};

// One pinned page of the index file, released when the reference goes. A
// change report drops every pinned page at once (the table freed them); the
// references then hold nothing. Neither copyable nor movable.
class TPageRef {
public:
  TPageRef() = default;
  ~TPageRef() { Release(); }
  TPageRef(const TPageRef&) = delete;
  TPageRef& operator=(const TPageRef&) = delete;

  TPage* Get() const { return page_; }
  TPage* operator->() const { return page_; }
  TPage& operator*() const { return *page_; }
  explicit operator bool() const { return page_ != nullptr; }
  // The page number, 0 when none is held.
  std::int32_t Number() const { return page_ ? page_->Number : 0; }
  // Unpins the page; nothing when none is held.
  void Release();

private:
  friend class TBTree;
  TBTree* tree_ = nullptr;
  TPage* page_ = nullptr;
};

// A leaf entry reached by a descent.
struct TIndexPosition {
  std::int32_t Page = 0;     // leaf page number; 0 = no position
  std::int32_t Entry = 0;    // 1-based entry of that page
  std::int64_t Ordinal = 0;  // place in the whole index (indexes with counts)
  bool Found = false;        // the entry equals the key searched for
};

// The entry a search stopped at, as read while its leaf was at hand, so
// that the caller need not read the leaf again.
struct TFoundEntry {
  std::int32_t Record = 0;  // its record number; 0: no entry
  bool Below = false;       // its key lies below the key searched for
};

// The B-tree of the active index (Keys) in File. The cursor owns it; Keys
// and File must outlive it. Raising routines raise EKESTROEngineError naming
// the table and database: 8965 (KESTRO_INDEXCORRUPT) for a damaged tree,
// 9479 (KESTRO_TABLEFULL) for a root split below level 1. Used by one
// thread at a time.
class TBTree {
public:
  // Cursor (may be null) is handed to the cache for its change check.
  TBTree(TIndexFile& file, const TIndexKeys& keys, TDataCursor* cursor = nullptr);
  ~TBTree();
  TBTree(const TBTree&) = delete;
  TBTree& operator=(const TBTree&) = delete;

  // Called after a page read reported a change, before the operation
  // starts again (the cursor resynchronises there). May be empty.
  std::function<void()> OnTableChanged;

  TIndexFile& File() const { return file_; }
  const TIndexKeys& Keys() const { return keys_; }

  // Runs Operation until it ends without a change report, calling
  // OnTableChanged after each report. Returns what Operation returns.
  template <typename F>
  auto Retry(F&& operation) -> decltype(operation()) {
    for (;;) {
      try {
        return operation();
      } catch (const ETreeChanged&) {
        if (OnTableChanged)
          OnTableChanged();
      }
    }
  }

  // --- Pages ---------------------------------------------------------------

  // Root page of the active index (0 = empty) and setting it (header changed).
  std::int32_t GetRootPage() const;
  void SetRootPage(std::int32_t page);
  // Pins page Number of the active index into Ref (releasing what Ref held).
  // Raises 8965 (KESTRO_INDEXCORRUPT) for a page number outside the file; throws ETreeChanged when
  // the table changed on disk (callers inside Retry).
  void ReadIndexPage(std::int32_t number, TPageRef& ref);
  // As ReadIndexPage, but only for a page the cache holds already for the
  // active index; false, with nothing read, for any other. A guess that
  // reads must not put a page of another index into the cache in this
  // index's shape, where that index would later find it damaged.
  bool ReadCachedIndexPage(std::int32_t number, TPageRef& ref);
  // Pins page Number with the settings of index IndexNumber, whatever it
  // holds (free pages, data pages). 8965 (KESTRO_INDEXCORRUPT) for a number outside the file;
  // ETreeChanged as ReadIndexPage.
  void ReadAnyPage(std::int32_t number, TPageRef& ref, std::uint8_t indexNumber);
  // Reads the root into Ref; false when the index is empty. Raises 8965 (KESTRO_INDEXCORRUPT) when
  // the root is not of kind 0 or 3 or holds no entries.
  bool ReadRootPage(TPageRef& ref);
  // Takes the first free page, or a new one at the end of the file, cleared
  // for index IndexNumber and marked written; pinned into Ref. Raises 8965 (KESTRO_INDEXCORRUPT)
  // for a broken free chain, 9479 (KESTRO_TABLEFULL) when the file is full.
  void AllocIndexPage(TPageRef& ref, std::uint8_t indexNumber);
  void AllocIndexPage(TPageRef& ref) { AllocIndexPage(ref, keys_.Number()); }
  // Makes Page a free page at the head of the free chain.
  void FreeIndexPage(TPage& page);
  // Frees every page of the active index, children before parents, and
  // sets its root to 0.
  void FreeIndexPages();

  // --- Keys ----------------------------------------------------------------

  // Whether an entry equal over the full key length exists.
  bool SearchKey(const std::uint8_t* key);
  bool KeyExists(const std::uint8_t* key) { return SearchKey(key); }
  // Whether Key exists with record number Record and every internal entry on
  // the way equals the first key of its child.
  bool KeyExistsForRecord(const std::uint8_t* key, std::int32_t record);
  // Inserts (Key, Record), splitting pages and growing the root as needed.
  // An equal key is not refused here (callers check uniqueness first).
  void InsertKey(const std::uint8_t* key, std::int32_t record);
  // Deletes the entry equal to Key; 8965 (KESTRO_INDEXCORRUPT) when there is none.
  void DeleteKey(const std::uint8_t* key);
  // Deletes the entry equal to Key when there is one; whether there was.
  bool DeleteKeyIfPresent(const std::uint8_t* key);
  // DeleteKey (OldKey), then InsertKey (NewKey, Record).
  void ReplaceKey(const std::uint8_t* oldKey, const std::uint8_t* newKey, std::int32_t record);
  // When (OldKey, Record) is the index's only entry, overwrites its key with
  // NewKey where it lies, in the root leaf, and returns true; otherwise
  // changes nothing and returns false (the caller replaces the key through
  // a delete and an insert).
  bool ReplaceSoleKey(const std::uint8_t* oldKey, const std::uint8_t* newKey, std::int32_t record);

  // --- Positions and counts --------------------------------------------------

  // Leaf entries of the whole index (the root's records); 0 when empty.
  std::int64_t GetRecordCount();
  // Descends for Key compared over Length bytes. Found: the position of an
  // equal entry. Otherwise, with Nearest, the first entry above Key (the
  // last entry of the leaf when every entry there is below: the caller steps
  // on); without Nearest, the last entry below Key (Entry 0 when none in
  // that leaf). False, with no position, for an empty index. Entry, when
  // given, receives what the search read of the entry it stopped at.
  // Without WithOrdinal the position's Ordinal stays 0: the descent then
  // skips adding up the counts before it, which a walk of a key range from
  // the position does not need.
  bool FindKey(const std::uint8_t* key, std::uint16_t length, bool nearest, TIndexPosition& position,
               TFoundEntry* entry = nullptr, bool withOrdinal = true);
  // The record of Key's entry in a unique index (Record 0: none), as FindKey
  // finds it. A key within the leaf the last such search ended in, over an
  // unchanged index file, is looked for in that leaf without a descent:
  // keys sought in their order (an invoice's after the one before) lie in
  // one leaf by the hundred.
  bool FindSoleKey(const std::uint8_t* key, std::uint16_t length, std::int32_t& record);
  // Appends the records of the entries from Start to End (whole keys, as
  // Keys compares them) in key order; nothing for an empty index or Start
  // above End. In an index file larger than its cache, a leaf the cache
  // does not hold is searched where the file lies mapped, when the keys
  // order as their bytes and the leaf is not compressed: a range sought for
  // each row of a join would otherwise copy a whole page into the cache for
  // a few entries, and push out the pages the next rows want. A smaller
  // file is read into the cache, where it stays.
  void CollectRange(const TIndexKeys& keys, const std::uint8_t* start, const std::uint8_t* end,
                    std::vector<std::int32_t>& records);
  // The entry of ordinal N (1 to GetRecordCount); false when out of range.
  bool GoToOrdinal(std::int64_t n, TIndexPosition& position);
  // The first and last entries; false for an empty index. Record, when
  // given, receives the entry's record number, read with the leaf (8965,
  // KESTRO_INDEXCORRUPT, for a leaf without entries, as ReadEntry).
  bool GoToFirst(TIndexPosition& position, std::int32_t* record = nullptr) {
    return GoToEnd(position, false, record);
  }
  bool GoToLast(TIndexPosition& position, std::int32_t* record = nullptr) { return GoToEnd(position, true, record); }
  // One entry forward or back along the leaves (ordinal +1 / -1); false,
  // leaving Position, at the end.
  bool StepNext(TIndexPosition& position) { return Step(position, true); }
  bool StepPrior(TIndexPosition& position) { return Step(position, false); }
  // Copies the key (GetKeyLength bytes, may be null) and the record number
  // (may be null) of the entry at Position. 8965 (KESTRO_INDEXCORRUPT) when there is no such entry.
  void ReadEntry(const TIndexPosition& position, std::uint8_t* key, std::int32_t* record);
  // Ordinal of the first entry not below Key / the last entry not above it
  // over Length bytes; 0 when there is none.
  std::int64_t CountToRangeStart(const std::uint8_t* key, std::uint16_t length);
  std::int64_t CountToRangeEnd(const std::uint8_t* key, std::uint16_t length);
  // Entries from Low to High inclusive over Length bytes (0 when none).
  std::int64_t CountRange(const std::uint8_t* low, const std::uint8_t* high, std::uint16_t length);

  // --- Verification ------------------------------------------------------------

  // True when the subtree under page Number is consistent: the page holds
  // entries in ascending order, entry 1 equals ExpectedKey (when given), a
  // leaf holds ExpectedCount entries with record numbers from 1 to
  // RecordSlots, an internal page's children verify with their own keys and
  // counts, which add up to ExpectedCount (counts are not checked in an
  // index without counts). Page reads may raise 8965 (KESTRO_INDEXCORRUPT).
  bool VerifyIndexPage(std::int32_t number, const std::uint8_t* expectedKey, std::int64_t expectedCount,
                       std::int32_t recordSlots);

  // --- The path of the last insert or delete --------------------------------

  std::int32_t GetLevel() const { return level_; }
  // Page and chosen entry at Level (1 = root); 0 outside the path.
  std::int32_t GetPathPage(std::int32_t level) const;
  std::int32_t GetPathPosition(std::int32_t level) const;

private:
  friend class TPageRef;

  struct TPathStep {
    std::int32_t Page = 0;
    std::int32_t Position = 0;
  };

  void Attach(TPageRef& ref, TPage* page);
  void Detach(TPageRef& ref);
  void DropPinnedPages();
  [[noreturn]] void RaiseCorrupt() const;
  [[noreturn]] void RaiseTableFull() const;
  void CheckLevel(std::int32_t level) const;

  // What a descent knows of the keys of the page it goes to from the
  // parent's entries: the first bytes of a key not above any of the page's
  // keys (Low) and of one above all of them (High), where known.
  struct TKeyBounds {
    static constexpr std::uint16_t kBytes = 32;
    std::uint8_t Low[kBytes];
    std::uint8_t High[kBytes];
    bool HasLow = false;
    bool HasHigh = false;
  };
  // The entry (0-based) of Page where Key likely lies, interpolated between
  // Bounds (or the page's first and last entries); -1 when the keys tell
  // nothing (an order that is not their bytes', too few entries).
  std::int32_t GuessEntry(const TPage& page, const std::uint8_t* key, std::uint16_t length,
                          const TKeyBounds* bounds) const;
  // GuessEntry among N entries of keys that order as their bytes, Entry(A)
  // giving entry A's key.
  template <typename TEntry>
  static std::int32_t GuessAmong(std::int32_t n, const std::uint8_t* key, std::uint16_t length,
                                 const TKeyBounds* bounds, TEntry entry);
  // Entries of Page whose key is below Key (LowerBound) or not above it
  // (UpperBound) over Length bytes. The search starts where the keys'
  // spread says Key lies, and falls back to halving the rest.
  std::int32_t LowerBound(const TPage& page, const std::uint8_t* key, std::uint16_t length,
                          const TKeyBounds* bounds = nullptr) const;
  std::int32_t UpperBound(const TPage& page, const std::uint8_t* key, std::uint16_t length,
                          const TKeyBounds* bounds = nullptr) const;
  // Entry A is not below the entry before it and is below the one after it.
  bool KeysAscendAround(const TPage& page, std::int32_t a) const;
  // Bounds of the keys under entry C of internal Page, over the first bytes
  // of Length, from those of Page itself; left as they are where no guess
  // would read them.
  void NarrowBounds(const TPage& page, std::int32_t c, std::uint16_t length, TKeyBounds& bounds) const;
  // In an internal page: the last entry not above Key, at least 1.
  std::int32_t ChooseChild(const TPage& page, const std::uint8_t* key, std::uint16_t length,
                           const TKeyBounds* bounds = nullptr) const;
  // Descends from the root to the leaf for Key, adding the records before
  // each chosen entry to Ordinal (when given: 1 plus them); Leaf receives
  // the leaf. False when empty. Bounds, when given, receives what the leaf's
  // parent tells of its keys.
  bool DescendToLeaf(const std::uint8_t* key, std::uint16_t length, TPageRef& leaf, std::int64_t* ordinal,
                     TKeyBounds* bounds = nullptr);

  bool GoToEnd(TIndexPosition& position, bool last, std::int32_t* record);
  bool Step(TIndexPosition& position, bool forward);
  bool DoSearchKey(const std::uint8_t* key);
  bool DoKeyExistsForRecord(const std::uint8_t* key, std::int32_t record);
  void DoInsertKey(const std::uint8_t* key, std::int32_t record);
  // False, with nothing changed, when no entry equals Key.
  bool DoDeleteKey(const std::uint8_t* key);
  void InsertIntoPage(TPageRef& page, const std::uint8_t* key, std::int64_t count, std::int32_t number);
  void UpdateParentKey(const std::uint8_t* key);
  void SplitPage(TPage& p, TPage& q);
  // Found, when given, is the leaf entry at the path's end as
  // TPage::FindInImage found it: removed in the image when it can be.
  void DeleteFromPage(TPageRef& page, const TPage::TImageEntry* found = nullptr);
  void RebalanceInternal(TPageRef& page);
  void CollapseRoot(TPageRef& root);
  void RemoveEmptyPage(TPageRef& page);
  // Takes P out of its level's chain and puts it on the free chain.
  void UnlinkAndFree(TPage& p);
  // Moves entry A of From to just after entry P of To (0 = front).
  void MoveEntry(TPage& from, std::int32_t a, TPage& to, std::int32_t p);
  void FreeSubtree(std::int32_t number, std::int32_t depth);
  bool VerifySubtree(std::int32_t number, const std::uint8_t* expectedKey, std::int64_t expectedCount,
                     std::int32_t recordSlots, std::int32_t depth);

  // A leaf of CollectRange, visited where the file lies mapped (VisitLeaf).
  struct TLeafVisit;
  static void SearchLeafInPlace(void* context, const std::uint8_t* page);
  // Whether CollectRange's leaf Number is visited in place; the records go
  // to Records. Raises as ReadIndexPage; throws ETreeChanged as it does.
  bool VisitLeaf(std::int32_t number, TLeafVisit& visit, std::vector<std::int32_t>& records);

  TIndexFile& file_;
  const TIndexKeys& keys_;
  TDataCursor* cursor_;
  // The records a leaf visited in place gives, before they are appended.
  std::vector<std::int32_t> visited_;
  std::vector<TPageRef*> pinned_;
  std::int32_t level_ = 0;
  // The leaf FindSoleKey ended in and the index file's change counter then.
  std::int32_t soleLeaf_ = 0;
  std::int32_t soleLeafStamp_ = 0;
  // The entry of soleLeaf_ the last search ended at: found, or the last
  // before the key sought (0: none).
  std::int32_t soleEntry_ = 0;
  // The first and last keys of soleLeaf_ (their first soleKeyBytes_ bytes,
  // 0 when they are longer): a key outside them is sought from the root
  // without reading that leaf first.
  static constexpr std::uint16_t kSoleKeyBytes = 32;
  std::uint16_t soleKeyBytes_ = 0;
  std::uint8_t soleFirst_[kSoleKeyBytes] = {};
  std::uint8_t soleLast_[kSoleKeyBytes] = {};
  TPathStep path_[kMaxTreeLevels + 1];
};

// Builds the active index of a tree, empty until then, from keys that come
// in ascending order: leaves are filled left to right and each inner level
// takes an entry as the page below it fills, so no key goes down the tree
// and no page splits. The tree holds the keys only after Finish, which
// makes the last page of the top level the root; until then nothing else
// may read or change the index. Raises 8965 (KESTRO_INDEXCORRUPT) for an
// index that is not empty or a table changed by another process (the
// caller holds the table exclusively), 9479 (KESTRO_TABLEFULL) as
// AllocIndexPage. Pages the load took stay allocated when it fails.
class TSortedIndexLoad {
public:
  explicit TSortedIndexLoad(TBTree& tree);
  ~TSortedIndexLoad();
  TSortedIndexLoad(const TSortedIndexLoad&) = delete;
  TSortedIndexLoad& operator=(const TSortedIndexLoad&) = delete;

  // Adds (Key, Record) after the keys added so far; false, with nothing
  // added, when Key is not above the last one.
  bool Add(const std::uint8_t* key, std::int32_t record);
  // Add for a caller that guarantees Key is above the last one (a sort by
  // the index's own comparison put them so): no comparison; false only
  // after Finish.
  bool AddAscending(const std::uint8_t* key, std::int32_t record);
  // Sets the root; the load takes no more keys.
  void Finish();

private:
  // The page being filled on one level (0: the leaves) and the one before
  // it, both pinned while the new one is linked after the old.
  struct TLevel {
    TPageRef Pages[2];
    std::int32_t Current = 0;
    std::int64_t Records = 0;
    TPage& Page() { return *Pages[Current]; }
  };
  void Put(std::size_t level, const std::uint8_t* key, std::int32_t number, std::int64_t records);
  // Ends the page of Level, giving its first key to the level above; with
  // Next, a new page follows it on its level.
  void Close(std::size_t level, bool next);
  void Open(std::size_t level);
  template <typename F>
  void Guarded(F&& step);

  TBTree& tree_;
  const std::uint16_t keyLength_;
  std::vector<std::unique_ptr<TLevel>> levels_;
  std::vector<std::uint8_t> lastKey_;
  bool any_ = false;
  bool finished_ = false;
};

}  // namespace kestro

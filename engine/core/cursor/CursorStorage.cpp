// The cursor's access to the shared table's files through their caches:
// record slots and their free chain, index pages (through the active index's
// tree), BLOB blocks, the cursor's own page buffer and its sorted key list.
#include <algorithm>

#include "engine/core/cursor/DataCursor.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/tables/DataTable.h"

namespace kestro {

// The record-slot wrappers below reach the table through here, so a cursor without a table raises
// KESTRO_NOCURRREC instead of following a null table_. IndexFile and BlobFile guard their wrappers
// the same way.
TDataFile& TDataCursor::DataFile() const {
  if (!table_)
    RaiseError(KESTRO_NOCURRREC);
  return table_->DataFile();
}

TIndexFile& TDataCursor::IndexFile() const {
  if (!table_)
    RaiseError(KESTRO_NOCURRREC);
  return table_->IndexFile();
}

TBlobFile& TDataCursor::BlobFile() const {
  if (!table_)
    RaiseError(KESTRO_NOCURRREC);
  return table_->BlobFile();
}

// ---------------------------------------------------------------------------
// Record slots

std::int32_t TDataCursor::GetFirstFreeRecord() const { return DataFile().GetFirstFreeOrNext(); }

void TDataCursor::SetFirstFreeRecord(std::int32_t n) { DataFile().SetFirstFree(n); }

bool TDataCursor::AllocRecordSlot(TRecord*& record) { return DataFile().AllocRecordSlot(this, record); }

void TDataCursor::FreeRecordSlot(TRecord& record) { DataFile().FreeRecordSlot(record, !CopyCursor); }

// On false the caller must not use the record; PurgePendingWords and ChainUnchainedSlot try a
// second time before they report a corrupt file.
bool TDataCursor::ReadRecordSlot(std::int32_t n, TRecord*& record, bool setNumber, TReadDirection direction,
                                 bool readAhead) {
  if (!DataFile().GetRecord(this, n, record, direction, readAhead))
    return false;
  // A free slot's link holds its place in the free chain or the unchained mark that
  // ChainIfUnchained tests, so writing the slot's own number there would lose it.
  if (setNumber && !CopyCursor && record->Status() != kRecordFree)
    record->SetSlotLink(n, false);
  return true;
}

// Ends the use of a buffer got from ReadRecordSlot. A caller that needs the bytes afterwards
// copies them first, as PurgePendingWords does.
void TDataCursor::ReleaseRecordSlot(TRecord* record) { DataFile().ReleaseBuffer(record); }

// ---------------------------------------------------------------------------
// Index pages

std::int32_t TDataCursor::GetFirstFreePage() const { return IndexFile().GetFirstFreeOrNext(); }

void TDataCursor::SetFirstFreePage(std::int32_t page) { IndexFile().SetFirstFree(page); }

void TDataCursor::AllocIndexPage(TPageRef& page) {
  if (!tree_)
    RaiseError(KESTRO_NOCURRREC);
  tree_->AllocIndexPage(page);
}

void TDataCursor::AllocTextParamPage(TPageRef& page) {
  if (!tree_)
    RaiseError(KESTRO_NOCURRREC);
  // The slot is named here, so the page is requested for the text index rather than for whichever
  // index is active.
  tree_->AllocIndexPage(page, kTextIndexSlot);
  page->SetDataPage();
}

void TDataCursor::FreeIndexPage(TPage& page) {
  if (!tree_)
    RaiseError(KESTRO_NOCURRREC);
  tree_->FreeIndexPage(page);
}

// Without a tree this answers 0, while SetRootPage raises: asking is allowed with no active index,
// changing is not.
std::int32_t TDataCursor::GetRootPage() const { return tree_ ? tree_->GetRootPage() : 0; }

void TDataCursor::SetRootPage(std::int32_t page) {
  if (!tree_)
    RaiseError(KESTRO_NOCURRREC);
  tree_->SetRootPage(page);
}

// Goes straight to the index file, so it needs an open table but no active tree, unlike reading or
// allocating such a page.
std::int32_t TDataCursor::GetTextParamPage() const { return IndexFile().GetDataRootPage(kTextIndexSlot); }

void TDataCursor::SetTextParamPage(std::int32_t page) { IndexFile().SetDataRootPage(kTextIndexSlot, page); }

bool TDataCursor::ReadRootPage(TPageRef& page) {
  if (!tree_)
    RaiseError(KESTRO_NOCURRREC);
  return tree_->ReadRootPage(page);
}

void TDataCursor::ReadIndexPage(std::int32_t number, TPageRef& page) {
  if (!tree_)
    RaiseError(KESTRO_NOCURRREC);
  tree_->ReadIndexPage(number, page);
}

void TDataCursor::ReadTextParamPage(std::int32_t number, TPageRef& page) {
  if (!tree_)
    RaiseError(KESTRO_NOCURRREC);
  tree_->ReadAnyPage(number, page, kTextIndexSlot);
}

// The cursor owns the buffer. A further call or FreePageBuffer destroys the page, and pointers
// returned earlier dangle.
TPage* TDataCursor::NewPageBuffer() {
  pageBuffer_ = std::make_unique<TPage>(IndexFile());
  pageBuffer_->Clear(keys_.IsSelected() ? keys_.Number() : kNoIndexNumber);
  return pageBuffer_.get();
}

void TDataCursor::FreePageBuffer() { pageBuffer_.reset(); }

// ---------------------------------------------------------------------------
// BLOB blocks

std::int32_t TDataCursor::GetFirstFreeBlock() const { return BlobFile().GetFirstFreeOrNext(); }

void TDataCursor::SetFirstFreeBlock(std::int32_t block) { BlobFile().SetFirstFree(block); }

TBlock* TDataCursor::AllocBlobBlock() { return BlobFile().AllocBlobBlock(this); }

void TDataCursor::FreeBlobBlock(TBlock& block) { BlobFile().FreeBlobBlock(block); }

bool TDataCursor::ReadBlobBlock(std::int32_t number, TBlock*& block) {
  return BlobFile().GetBlock(this, number, block);
}

void TDataCursor::ReleaseBlobBlock(TBlock* block) { BlobFile().ReleaseBuffer(block); }

// ---------------------------------------------------------------------------
// The sorted key list

bool TDataCursor::FindInKeyList(const std::uint8_t* key, std::size_t& position) const {
  // keyList_ must be sorted by CompareKeys at this same key length, or the halving below misses
  // keys.
  const std::uint16_t k = keys_.GetKeyLength();
  std::size_t lo = 0;
  std::size_t hi = keyList_.size();
  // Keys before lo are smaller than the key, those from hi on are not. An equal key moves hi, so
  // the first of several duplicates is found: for 20 in 10, 20, 20, 30, mid runs 2, 1, 0 and lo
  // ends at 1.
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (keys_.CompareKeys(keyList_[mid].data(), key, k) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  // Set on a miss too, as the place where the key would keep the order: 25 in 10, 20, 20, 30 gives
  // 3 and false. It equals the list's size when every key is smaller, so the bound is tested
  // before the element is read.
  position = lo;
  return lo < keyList_.size() && keys_.CompareKeys(keyList_[lo].data(), key, k) == 0;
}

}  // namespace kestro

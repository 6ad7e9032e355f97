// The text-index parameters of a table (stop words, space characters,
// include characters), kept as a byte stream on a chain of data pages of the
// index file that starts at the data root page of slot 31.
//
// Stream (little-endian; D = index page size - 13, the body of one page):
//
//   int32    stop-word count n (>= 0)
//   n times: int32 length L (0..D), then L characters
//   int32    32, then the 32-byte set of space characters
//   int32    32, then the 32-byte set of include characters
//
// Every int32 and every run of bytes is one item. An item never straddles a
// page: when the rest of a page cannot hold it, it starts the next page of
// the chain (the page's next-page number); one that fills the rest exactly
// stays. Texts longer than D are cut to D. A shorter stream written over a
// longer one leaves the later pages linked.
#include <algorithm>
#include <cstring>

#include "engine/core/cursor/DataCursor.h"
#include "engine/core/engine/DataEngine.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/tables/DataTable.h"
#include "engine/core/tables/LockFile.h"

namespace kestro {

namespace {

constexpr std::int32_t kCharSetBytes = 32;

}  // namespace

void TDataCursor::LoadTextIndexParams() {
  if (textParamsLoaded_)
    return;
  if (IsRemote())
    RemoteLoadTextIndexParams();
  else
    ReadTextIndexParamPages();
  textParamsLoaded_ = true;
}

const TLocaleStringList& TDataCursor::GetStopWords() {
  LoadTextIndexParams();
  return stopWords_;
}

const TCharSet& TDataCursor::GetSpaceChars() {
  LoadTextIndexParams();
  return spaceChars_;
}

const TCharSet& TDataCursor::GetIncludeChars() {
  LoadTextIndexParams();
  return includeChars_;
}

void TDataCursor::SetTextIndexParams(const TLocaleStringList* stopWords, const TCharSet& spaceChars,
                                     const TCharSet& includeChars) {
  stopWords_.Clear();
  stopWords_.SetLocale(localeId_);
  if (stopWords)
    for (int i = 0; i < stopWords->Count(); ++i)
      stopWords_.Add(stopWords->Strings(i));
  spaceChars_ = spaceChars;
  includeChars_ = includeChars;
  textParamsChanged_ = true;
  textParamsLoaded_ = true;
}

void TDataCursor::ReadTextIndexParamPages() {
  stopWords_.SetLocale(localeId_);
  stopWords_.Clear();
  spaceChars_ = TCharSet{};
  includeChars_ = TCharSet{};
  textParamsChanged_ = false;
  if (!table_ || !tree_)
    RaiseError(KESTRO_NOCURRREC);

  // Page reads may take the table's read lock; it goes again at the end
  // unless the caller held a lock of the table before.
  const bool lockHeld = !table_->Slot() || table_->Slot()->LockState() != 0;
  auto unlock = [&] {
    if (!lockHeld)
      table_->ReadUnlockTable();
  };
  try {
    tree_->Retry([&] {
      stopWords_.Clear();
      const std::int32_t first = GetTextParamPage();
      if (first == 0) {
        TDataEngine::GetDefaultTextIndexParams(stopWords_, spaceChars_, includeChars_);
        return;
      }
      const std::int32_t dataSize = IndexFile().GetPageSize() - kIndexPageHeaderSize;
      TPageRef page;
      std::int32_t offset = 0;
      auto open = [&](std::int32_t number) {
        ReadTextParamPage(number, page);
        if (page->GetKind() != pkData || !page->GetDataBody())
          RaiseError(KESTRO_INDEXCORRUPT);
        offset = 0;
      };
      auto item = [&](void* target, std::int32_t count) {
        if (count < 0 || count > dataSize)
          RaiseError(KESTRO_INDEXCORRUPT);
        if (offset + count > dataSize) {
          const std::int32_t next = page->GetNextPage();
          if (next == 0)
            RaiseError(KESTRO_INDEXCORRUPT);
          open(next);
        }
        // A damaged chain may give an empty set: nothing to copy then.
        if (count > 0)
          std::memcpy(target, page->GetDataBody() + offset, static_cast<std::size_t>(count));
        offset += count;
      };
      auto int32 = [&] {
        std::int32_t value;
        item(&value, 4);
        return value;
      };
      open(first);
      const std::int32_t count = int32();
      if (count < 0)
        RaiseError(KESTRO_INDEXCORRUPT);
      std::string word;
      for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t length = int32();
        if (length < 0 || length > dataSize)
          RaiseError(KESTRO_INDEXCORRUPT);
        word.resize(static_cast<std::size_t>(length));
        item(word.data(), length);
        stopWords_.Add(word);
      }
      for (TCharSet* set : {&spaceChars_, &includeChars_}) {
        const std::int32_t length = int32();
        if (length < 0 || length > dataSize)
          RaiseError(KESTRO_INDEXCORRUPT);
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
        item(bytes.data(), length);
        *set = TCharSet{};
        if (!bytes.empty())
          std::memcpy(set->Bits.data(), bytes.data(), std::min<std::size_t>(bytes.size(), kCharSetBytes));
      }
    });
  } catch (...) {
    unlock();
    throw;
  }
  unlock();
  textParamsChanged_ = false;
}

void TDataCursor::WriteTextIndexParamPages() {
  if (!textParamsChanged_)
    return;
  if (!table_ || !tree_)
    RaiseError(KESTRO_NOCURRREC);
  const std::int32_t dataSize = IndexFile().GetPageSize() - kIndexPageHeaderSize;
  // Written like an edit: under the table's write lock, then to the file.
  table_->WriteLockTable();
  try {
    tree_->Retry([&] {
      TPageRef page;
      std::int32_t offset = 0;
      // A page of the chain, made a data page when it is not one.
      auto reuse = [&](std::int32_t number, TPageRef& ref) {
        ReadTextParamPage(number, ref);
        if (ref->GetKind() != pkData || !ref->GetDataBody())
          ref->SetDataPage();
      };
      const std::int32_t first = GetTextParamPage();
      if (first != 0) {
        reuse(first, page);
      } else {
        AllocTextParamPage(page);
        SetTextParamPage(page.Number());
      }
      page->Dirty = true;
      auto item = [&](const void* source, std::int32_t count) {
        if (offset + count > dataSize) {
          std::int32_t next = page->GetNextPage();
          TPageRef following;
          if (next != 0) {
            reuse(next, following);
          } else {
            AllocTextParamPage(following);
            next = following.Number();
            page->SetNextPage(next);
          }
          ReadTextParamPage(next, page);
          following.Release();
          page->Dirty = true;
          offset = 0;
        }
        std::memcpy(page->GetDataBody() + offset, source, static_cast<std::size_t>(count));
        offset += count;
      };
      auto int32 = [&](std::int32_t value) { item(&value, 4); };

      int32(stopWords_.Count());
      for (int i = 0; i < stopWords_.Count(); ++i) {
        const std::string& word = stopWords_.Strings(i);
        const std::int32_t length = std::min<std::int32_t>(static_cast<std::int32_t>(word.size()), dataSize);
        int32(length);
        item(word.data(), length);
      }
      int32(kCharSetBytes);
      item(spaceChars_.Bits.data(), kCharSetBytes);
      int32(kCharSetBytes);
      item(includeChars_.Bits.data(), kCharSetBytes);
    });
    IndexFile().MarkHeaderChanged();
    table_->WriteBuffers({.ForceDataHeader = true, .ForceIndexHeader = true});
  } catch (...) {
    table_->WriteUnlockTable();
    throw;
  }
  table_->WriteUnlockTable();
  textParamsChanged_ = false;
}

}  // namespace kestro

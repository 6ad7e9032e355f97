// The full-text word index (index slot 31): the words of each text-indexed
// field of each record as keys (layout in DataCursor.h), kept up to date by
// the record edits, rebuilt and checked by repair and verification, and the
// two text functions TEXTSEARCH and TEXTOCCURS with the index's bitmap of a
// word search for the filters. Words are cut out by the engine's splitter
// under the table's text-index parameters; stop words never get a key.
#include <algorithm>
#include <array>
#include <cstring>
#include <functional>

#include "engine/core/cursor/DataCursor.h"
#include "engine/core/engine/DataEngine.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/tables/DataTable.h"
#include "engine/library/system/CleanUp.h"
#include "engine/library/text/KeyEncoding.h"
#include "engine/library/text/LocaleCollation.h"

namespace kestro {

namespace {

constexpr std::int32_t kWordOffset = 3;
constexpr std::int32_t kWordLength = 61;
constexpr std::int32_t kWordKeyIDOffset = kWordOffset + kWordLength;
// Field number and word: the compared length of a whole word is this + 1.
constexpr std::uint16_t kWordKeyValueSize = 2 + kWordLength;

bool EndsWithWildcard(const std::string& word) { return !word.empty() && word.back() == '*'; }

// A String field's value in Record; false when it is NULL.
bool StringValue(const TFieldDefinition& d, const std::uint8_t* record, std::string_view& text) {
  if (record[d.Offset] == 0)
    return false;
  const char* chars = reinterpret_cast<const char*>(record + d.Offset + 1);
  text = std::string_view(chars, strnlen(chars, d.ValueSize));
  return true;
}

bool IsMemo(const TFieldDefinition& d) { return d.DataType == dtBlob && d.SubType == stMemo; }

}  // namespace

// One text-indexed field: its table definition, its place among the
// table's fields (BLOB opens number fields so) and the number its keys carry.
struct TTextField {
  const TFieldDefinition* Definition = nullptr;
  std::int32_t Position = 0;
  std::int16_t KeyNumber = 0;
};

namespace {

std::vector<TTextField> TextFieldsOf(TDataFile& data, const TIndexDefinition& text, bool alterMode) {
  std::vector<TTextField> fields;
  for (int i = 0; i < kMaxIndexFieldCount && text.FieldNumbers[i] != 0; ++i) {
    const std::int16_t number = text.FieldNumbers[i];
    TTextField f;
    f.Definition = data.FindFieldDefinition(number);
    if (!f.Definition || !(f.Definition->DataType == dtString || IsMemo(*f.Definition)))
      continue;
    for (std::int32_t p = 1; p <= data.GetFieldCount(); ++p)
      if (data.GetFieldDefinition(p) == f.Definition) {
        f.Position = p;
        break;
      }
    if (f.Position == 0)
      continue;
    // While a table is altered its keys carry the field's place, which the
    // renumbering that follows turns into its number.
    f.KeyNumber = alterMode ? static_cast<std::int16_t>(f.Position) : number;
    fields.push_back(f);
  }
  return fields;
}

}  // namespace

bool TDataCursor::IsTextIndexField(std::int32_t fieldNo) const {
  if (!table_ || fieldNo == 0)
    return false;
  const TIndexDefinition& text = IndexFile().GetIndexDefinition(kTextIndexSlot);
  for (int i = 0; i < kMaxIndexFieldCount && text.FieldNumbers[i] != 0; ++i)
    if (text.FieldNumbers[i] == fieldNo)
      return true;
  return false;
}

bool TDataCursor::HasTextIndexFields() const {
  return table_ && IndexFile().GetIndexDefinition(kTextIndexSlot).FieldNumbers[0] != 0;
}

void TDataCursor::SplitWords(const std::string& tableName, const std::string& fieldName, std::string_view text,
                             TLocaleStringList& list, bool countOccurrences, bool allowWildcard) {
  LoadTextIndexParams();
  list.SetLocale(localeId_);
  Engine().SplitTextIndexWords(tableName, fieldName, allowWildcard, countOccurrences, includeChars_, spaceChars_, list,
                               text.size(), text.data());
}

void TDataCursor::BuildWordKey(std::int16_t keyFieldNo, std::string_view word, std::int32_t recordID,
                               std::uint8_t* key) const {
  std::memset(key, 0, kTextIndexKeyLength);
  key[0] = 1;
  EncodeWordKey(static_cast<std::uint16_t>(keyFieldNo), key + 1);
  const std::size_t n = std::min<std::size_t>(word.size(), kWordLength);
  std::memcpy(key + kWordOffset, word.data(), n);
  UpperCaseBytesByLocale(localeId_, reinterpret_cast<char*>(key + kWordOffset), n);
  EncodeIntegerKey(recordID, key + kWordKeyIDOffset);
}

// ---------------------------------------------------------------------------
// Words of one field

namespace {

// The word list of a field's text: the text filter hook first, then the
// splitter.
void FieldWords(TDataCursor& cursor, const TFieldDefinition& field, std::string_view text, TLocaleStringList& list,
                bool countOccurrences) {
  const std::string fieldName(field.Name.View());
  std::string filtered;
  if (cursor.Engine().FilterTextIndexText(cursor.GetTableName(), fieldName, text, filtered))
    text = filtered;
  cursor.SplitWords(cursor.GetTableName(), fieldName, text, list, countOccurrences, false);
}

bool IsStopWord(const TLocaleStringList& stopWords, const std::string& word) {
  int index = 0;
  return stopWords.Find(word, index);
}

}  // namespace

namespace {

// Calls Visit with the key of each word of Text (field Field's text) that is
// no stop word, with index 31 active; stops when Visit returns false, and
// then returns false.
template <typename TVisit>
bool ForEachWordKey(TDataCursor& cursor, std::int16_t keyFieldNo, const TFieldDefinition& field,
                    std::string_view text, std::int32_t recordID, TVisit visit) {
  TLocaleStringList words;
  FieldWords(cursor, field, text, words, false);
  const TLocaleStringList& stop = cursor.GetStopWords();
  if (cursor.GetIndexNumber() != kTextIndexSlot)
    cursor.SelectIndex(kTextIndexSlot);
  std::uint8_t key[kKeyBufferSize];
  for (int i = 0; i < words.Count(); ++i) {
    if (IsStopWord(stop, words[i]))
      continue;
    cursor.BuildWordKey(keyFieldNo, words[i], recordID, key);
    if (!visit(key))
      return false;
  }
  return true;
}

}  // namespace

void TDataCursor::AddWords(std::int16_t keyFieldNo, const TFieldDefinition& field, std::string_view text,
                           std::int32_t recordID, std::int32_t recordNumber) {
  ForEachWordKey(*this, keyFieldNo, field, text, recordID, [&](const std::uint8_t* key) {
    InsertKey(key, recordNumber);
    return true;
  });
}

bool TDataCursor::UpdateWords(std::int16_t keyFieldNo, const TFieldDefinition& field, std::string_view newText,
                              std::string_view oldText, std::int32_t newRecordID, std::int32_t oldRecordID,
                              std::int32_t recordNumber) {
  TLocaleStringList added;
  TLocaleStringList removed;
  FieldWords(*this, field, newText, added, false);
  FieldWords(*this, field, oldText, removed, false);
  if (newRecordID == oldRecordID) {
    // Keys of words in both texts stay as they are.
    for (int i = removed.Count() - 1; i >= 0; --i) {
      int at = 0;
      if (added.Find(removed[i], at)) {
        added.Delete(at);
        removed.Delete(i);
      }
    }
  }
  const TLocaleStringList& stop = GetStopWords();
  if (GetIndexNumber() != kTextIndexSlot)
    SelectIndex(kTextIndexSlot);
  bool changed = false;
  std::uint8_t key[kKeyBufferSize];
  for (int i = 0; i < removed.Count(); ++i) {
    if (IsStopWord(stop, removed[i]))
      continue;
    BuildWordKey(keyFieldNo, removed[i], oldRecordID, key);
    DeleteKey(key);
    changed = true;
  }
  for (int i = 0; i < added.Count(); ++i) {
    if (IsStopWord(stop, added[i]))
      continue;
    BuildWordKey(keyFieldNo, added[i], newRecordID, key);
    InsertKey(key, recordNumber);
    changed = true;
  }
  return changed;
}

void TDataCursor::RemoveWords(std::int16_t keyFieldNo, const TFieldDefinition& field, std::string_view text,
                              std::int32_t recordID) {
  ForEachWordKey(*this, keyFieldNo, field, text, recordID, [&](const std::uint8_t* key) {
    DeleteKeyIfPresent(key);
    return true;
  });
}

// ---------------------------------------------------------------------------
// Words pending removal

namespace {

// The lead byte of a pending-words marker: words lead with 1, so no word
// range reaches a marker.
constexpr std::uint8_t kPendingMarkLead = 2;
// Markers set between two counts of them all.
constexpr std::uint32_t kMarksBetweenCounts = 256;
// Fewer markers than this are never purged at once.
constexpr std::size_t kFewestMarksPurged = 1024;

void BuildPendingMark(std::int32_t recordNumber, std::uint8_t* key) {
  std::memset(key, 0, kTextIndexKeyLength);
  key[0] = kPendingMarkLead;
  EncodeIntegerKey(recordNumber, key + kWordKeyIDOffset);
}

// The slots that carry a marker, in key order.
std::vector<std::int32_t> PendingWordSlots(TDataCursor& cursor) {
  std::uint8_t low[kKeyBufferSize], high[kKeyBufferSize];
  std::memset(low, 0, kTextIndexKeyLength);
  low[0] = kPendingMarkLead;
  std::memset(high, 0xFF, kTextIndexKeyLength);
  high[0] = kPendingMarkLead;
  std::vector<std::int32_t> slots;
  cursor.CollectKeyRange(low, high, slots);
  return slots;
}

// Calls Visit with the key of each word of a freed slot's String fields,
// as the slot holds them.
template <typename TVisit>
void ForEachSlotWordKey(TDataCursor& cursor, const std::vector<TTextField>& fields, const std::uint8_t* record,
                        TVisit visit) {
  const std::int32_t id = TDataCursor::GetRecordID(record);
  for (const TTextField& f : fields) {
    std::string_view text;
    if (f.Definition->DataType == dtString && StringValue(*f.Definition, record, text))
      ForEachWordKey(cursor, f.KeyNumber, *f.Definition, text, id, visit);
  }
}

}  // namespace

bool TDataCursor::DefersWordRemoval() const {
  if (CopyCursor || AlterMode || RepairMode || !HasTextIndexFields() || IndexFile().GetRootPage(kTextIndexSlot) == 0)
    return false;
  // A memo's text leaves with its BLOB: its words cannot wait for the slot.
  const auto fields = TextFieldsOf(DataFile(), IndexFile().GetIndexDefinition(kTextIndexSlot), false);
  return std::all_of(fields.begin(), fields.end(),
                     [](const TTextField& f) { return f.Definition->DataType == dtString; });
}

void TDataCursor::MarkWordsPending(std::int32_t recordNumber) {
  if (GetIndexNumber() != kTextIndexSlot)
    SelectIndex(kTextIndexSlot);
  std::uint8_t key[kKeyBufferSize];
  BuildPendingMark(recordNumber, key);
  InsertKey(key, recordNumber);
  // A cursor's first marker is counted too: many cursors that each delete
  // little must not let markers pile up.
  if (wordMarksSinceCount_++ % kMarksBetweenCounts != 0)
    return;
  // Every search reads the markers: they are kept to a share of the records.
  const std::size_t marked = PendingWordSlots(*this).size();
  if (marked >= kFewestMarksPurged && marked * 16 > static_cast<std::size_t>(GetTableRecordCount()))
    PurgePendingWords();
}

void TDataCursor::DropPendingWords(TRecord& slot) {
  if (IndexFile().GetRootPage(kTextIndexSlot) == 0)
    return;
  if (GetIndexNumber() != kTextIndexSlot)
    SelectIndex(kTextIndexSlot);
  std::uint8_t key[kKeyBufferSize];
  BuildPendingMark(slot.Number, key);
  if (!DeleteKeyIfPresent(key))
    return;
  const std::vector<std::uint8_t> old(slot.Data(), slot.Data() + recordSize_);
  ForEachSlotWordKey(*this, TextFieldsOf(DataFile(), IndexFile().GetIndexDefinition(kTextIndexSlot), AlterMode),
                     old.data(), [&](const std::uint8_t* k) {
                       DeleteKeyIfPresent(k);
                       return true;
                     });
}

void TDataCursor::PurgePendingWords() {
  if (IndexFile().GetRootPage(kTextIndexSlot) == 0)
    return;
  if (GetIndexNumber() != kTextIndexSlot)
    SelectIndex(kTextIndexSlot);
  std::vector<std::int32_t> marked = PendingWordSlots(*this);
  // Highest slot first: chained in turn, the lowest is taken first.
  std::sort(marked.begin(), marked.end(), std::greater<>());
  const auto fields = TextFieldsOf(DataFile(), IndexFile().GetIndexDefinition(kTextIndexSlot), AlterMode);
  // The words go in key order, a bounded batch at a time: each leaf is
  // visited once per batch, not once per word.
  constexpr std::size_t kSlotsPerBatch = 8192;
  using TKey = std::array<std::uint8_t, kTextIndexKeyLength>;
  std::vector<TKey> words;
  std::vector<std::uint8_t> old(static_cast<std::size_t>(recordSize_));
  std::uint8_t key[kKeyBufferSize];
  const auto collect = [&](const std::uint8_t* k) {
    std::memcpy(words.emplace_back().data(), k, kTextIndexKeyLength);
    return true;
  };
  for (std::size_t from = 0; from < marked.size(); from += kSlotsPerBatch) {
    const std::size_t to = std::min(marked.size(), from + kSlotsPerBatch);
    words.clear();
    for (std::size_t i = from; i < to; ++i) {
      const std::int32_t n = marked[i];
      TRecord* slot = nullptr;
      if (!ReadRecordSlot(n, slot) && !ReadRecordSlot(n, slot))
        RaiseError(KESTRO_FILECORRUPT);
      // A live slot under a marker has no old words to remove: the marker goes.
      const bool free = slot->Status() == kRecordFree;
      if (free) {
        std::memcpy(old.data(), slot->Data(), old.size());
        ChainIfUnchained(*slot);
      }
      ReleaseRecordSlot(slot);
      if (free)
        ForEachSlotWordKey(*this, fields, old.data(), collect);
      BuildPendingMark(n, key);
      collect(key);
    }
    std::sort(words.begin(), words.end(),
              [&](const TKey& a, const TKey& b) { return CompareKeys(a.data(), b.data(), kTextIndexKeyLength) < 0; });
    for (const TKey& k : words) {
      std::memcpy(key, k.data(), kTextIndexKeyLength);
      DeleteKeyIfPresent(key);
    }
  }
}

void TDataCursor::ChainIfUnchained(TRecord& slot) {
  // A repair chains every free slot: only one still off the chain joins it.
  if (slot.Status() == kRecordFree && slot.SlotLink() == kUnchainedSlotLink) {
    DataFile().KeepFileBytes(slot);
    FreeRecordSlot(slot);
  }
}

void TDataCursor::ChainUnchainedSlot(std::int32_t n) {
  TRecord* slot = nullptr;
  if (!ReadRecordSlot(n, slot) && !ReadRecordSlot(n, slot))
    RaiseError(KESTRO_FILECORRUPT);
  ChainIfUnchained(*slot);
  ReleaseRecordSlot(slot);
}

void TDataCursor::ClearPendingWordSlots(TRecordsBitmap& bitmap) {
  for (const std::int32_t n : PendingWordSlots(*this))
    bitmap.ClearBit(n);
}

bool TDataCursor::WordsPresent(std::int16_t keyFieldNo, const TFieldDefinition& field, std::string_view text,
                               std::int32_t recordID, std::int32_t recordNumber) {
  return ForEachWordKey(*this, keyFieldNo, field, text, recordID,
                        [&](const std::uint8_t* key) { return KeyExistsForRecord(key, recordNumber); });
}

// ---------------------------------------------------------------------------
// Records

namespace {

std::string_view ContentsOf(const std::vector<std::uint8_t>& bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::string_view ContentsOf(const TBlobBuffer& blob) {
  return std::string_view(reinterpret_cast<const char*>(blob.GetData()), blob.GetSize());
}

}  // namespace

std::vector<const TBlobBuffer*> TDataCursor::ChangedBlobsOf(const TFieldDefinition& field) const {
  std::vector<const TBlobBuffer*> blobs;
  for (const TOpenBlob& open : openBlobs_) {
    const TBlobBuffer& blob = *open.Buffer;
    if (blob.Changed && blob.Mode != bmRecordRead && blob.FieldDefinition->FieldNo == field.FieldNo)
      blobs.push_back(&blob);
  }
  return blobs;
}

namespace {

// A stored memo of a record, opened for as long as the scope lives (on a
// copy of the record, which holds the open handle meanwhile).
class TStoredMemo {
public:
  TStoredMemo(TDataCursor& cursor, std::uint8_t* record, std::int32_t position)
      : cursor_(cursor), record_(record), position_(position) {
    cursor.OpenBlob(position, record, bmReadWrite, {.TableField = true, .FreeOnRelease = true});
    open_ = true;
  }
  ~TStoredMemo() {
    if (open_)
      DropDuringUnwind([this] { cursor_.FreeBlob(position_, record_, true); });
  }
  TStoredMemo(const TStoredMemo&) = delete;
  TStoredMemo& operator=(const TStoredMemo&) = delete;

  std::string Text() {
    const std::uint32_t size = cursor_.GetBlobSize(position_, record_, true);
    std::string text(size, '\0');
    if (size > 0)
      cursor_.GetBlob(position_, record_, 0, text.data(), size, true);
    return text;
  }

private:
  TDataCursor& cursor_;
  std::uint8_t* record_;
  std::int32_t position_;
  bool open_ = false;
};

}  // namespace

bool TDataCursor::VisitRecordText(const std::uint8_t* record, TMemoText memoText, const TRecordTextVisit& visit) {
  CheckLocalTable();
  const auto fields = TextFieldsOf(DataFile(), IndexFile().GetIndexDefinition(kTextIndexSlot), AlterMode);
  // Stored memos are opened on a copy: the record stays as it is.
  std::vector<std::uint8_t> copy;
  for (const TTextField& f : fields) {
    const TFieldDefinition& d = *f.Definition;
    if (d.DataType == dtString) {
      std::string_view text;
      if (StringValue(d, record, text) && !visit(f.KeyNumber, d, text))
        return false;
      continue;
    }
    if (memoText == TMemoText::Stored) {
      if (copy.empty())
        copy.assign(record, record + recordSize_);
      TStoredMemo memo(*this, copy.data(), f.Position);
      if (!visit(f.KeyNumber, d, memo.Text()))
        return false;
      continue;
    }
    for (const TBlobBuffer* blob : ChangedBlobsOf(d))
      if (!visit(f.KeyNumber, d, memoText == TMemoText::Old ? ContentsOf(blob->GetOldContents()) : ContentsOf(*blob)))
        return false;
  }
  return true;
}

void TDataCursor::IndexRecordText(const std::uint8_t* record) {
  const std::int32_t id = GetRecordID(record);
  const std::int32_t number = GetRecordNumberField(record);
  VisitRecordText(record, TMemoText::Current, [&](std::int16_t key, const TFieldDefinition& d, std::string_view text) {
    AddWords(key, d, text, id, number);
    return true;
  });
}

bool TDataCursor::UpdateRecordText(const std::uint8_t* newRecord, const std::uint8_t* oldRecord) {
  CheckLocalTable();
  bool changed = false;
  const auto fields = TextFieldsOf(DataFile(), IndexFile().GetIndexDefinition(kTextIndexSlot), AlterMode);
  const std::int32_t newID = GetRecordID(newRecord);
  const std::int32_t oldID = GetRecordID(oldRecord);
  const std::int32_t number = GetRecordNumberField(newRecord);
  for (const TTextField& f : fields) {
    const TFieldDefinition& d = *f.Definition;
    if (d.DataType == dtString) {
      std::string_view newText, oldText;
      const bool hasNew = StringValue(d, newRecord, newText);
      const bool hasOld = StringValue(d, oldRecord, oldText);
      // The same text of the same record keeps its keys: nothing to split.
      const bool same = hasNew == hasOld && newText == oldText && newID == oldID;
      if ((hasNew || hasOld) && !same)
        changed = UpdateWords(f.KeyNumber, d, newText, oldText, newID, oldID, number) || changed;
      continue;
    }
    for (const TBlobBuffer* blob : ChangedBlobsOf(d))
      changed = UpdateWords(f.KeyNumber, d, ContentsOf(*blob), ContentsOf(blob->GetOldContents()), newID, oldID,
                            number) ||
                changed;
  }
  return changed;
}

void TDataCursor::RemoveRecordText(const std::uint8_t* record) {
  const std::int32_t id = GetRecordID(record);
  VisitRecordText(record, TMemoText::Old, [&](std::int16_t key, const TFieldDefinition& d, std::string_view text) {
    RemoveWords(key, d, text, id);
    return true;
  });
}

void TDataCursor::ReindexRecordText(const std::uint8_t* record) {
  const std::int32_t id = GetRecordID(record);
  const std::int32_t number = GetRecordNumberField(record);
  VisitRecordText(record, TMemoText::Stored, [&](std::int16_t key, const TFieldDefinition& d, std::string_view text) {
    AddWords(key, d, text, id, number);
    return true;
  });
}

bool TDataCursor::CheckRecordText(const std::uint8_t* record) {
  const std::int32_t id = GetRecordID(record);
  const std::int32_t number = GetRecordNumberField(record);
  return VisitRecordText(record, TMemoText::Stored,
                         [&](std::int16_t key, const TFieldDefinition& d, std::string_view text) {
                           return WordsPresent(key, d, text, id, number);
                         });
}

// ---------------------------------------------------------------------------
// TEXTSEARCH and TEXTOCCURS

namespace {

// Adds to Count the numbers of the entries of List that begin with Prefix
// (every entry for an empty prefix); true when there is one. Stop words of
// the text match only without a Stop list: a search, which the word index
// may answer, passes one, as that index holds no stop words; a count, which
// only ever reads the text, passes none.
bool PrefixMatches(const TLocaleStringList& list, const TLocaleStringList* stop, const std::string& prefix,
                   std::int64_t* count) {
  const int n = static_cast<int>(prefix.size());
  int at = 0;
  bool any = false;
  while (at < list.Count() && list.FindPrefix(prefix, at, n)) {
    if (!stop || !IsStopWord(*stop, list[at])) {
      any = true;
      if (!count)
        return true;
      *count += list.Objects(at);
    }
    ++at;
  }
  return any;
}

// The search list (wildcards kept, no text filter) and the word list of a
// field's text (filtered, counted with Count).
void SearchAndTextWords(TDataCursor& cursor, const std::string& fieldName, std::string_view searchText,
                        std::string_view text, TLocaleStringList& search, TLocaleStringList& words, bool count) {
  cursor.SplitWords(cursor.GetTableName(), fieldName, searchText, search, false, true);
  std::string filtered;
  if (cursor.Engine().FilterTextIndexText(cursor.GetTableName(), fieldName, text, filtered))
    text = filtered;
  cursor.SplitWords(cursor.GetTableName(), fieldName, text, words, count, false);
}

}  // namespace

std::int32_t TDataCursor::TextOccurs(std::int16_t fieldNo, const std::string& fieldName, std::string_view searchText,
                                     std::string_view text) {
  (void)fieldNo;
  TLocaleStringList search, words;
  SearchAndTextWords(*this, fieldName, searchText, text, search, words, true);
  const TLocaleStringList& stop = GetStopWords();
  std::int64_t count = 0;
  for (int i = 0; i < search.Count(); ++i) {
    const std::string& word = search[i];
    if (EndsWithWildcard(word)) {
      PrefixMatches(words, nullptr, word.substr(0, word.size() - 1), &count);
      continue;
    }
    int at = 0;
    if (!IsStopWord(stop, word) && words.Find(word, at))
      count += words.Objects(at);
  }
  return static_cast<std::int32_t>(std::min<std::int64_t>(count, INT32_MAX));
}

bool TDataCursor::TextSearch(std::int16_t fieldNo, const std::string& fieldName, std::string_view searchText,
                             std::string_view text) {
  (void)fieldNo;
  TLocaleStringList search, words;
  SearchAndTextWords(*this, fieldName, searchText, text, search, words, false);
  const TLocaleStringList& stop = GetStopWords();
  for (int i = 0; i < search.Count(); ++i) {
    const std::string& word = search[i];
    if (EndsWithWildcard(word)) {
      if (!PrefixMatches(words, &stop, word.substr(0, word.size() - 1), nullptr))
        return false;
      continue;
    }
    int at = 0;
    if (!IsStopWord(stop, word) && !words.Find(word, at))
      return false;
  }
  return true;
}

std::vector<std::string> TDataCursor::SearchWords(const std::string& fieldName, std::string_view text) {
  TLocaleStringList search;
  SplitWords(GetTableName(), fieldName, text, search, false, true);
  const TLocaleStringList& stop = GetStopWords();
  std::vector<std::string> words;
  for (int i = 0; i < search.Count(); ++i)
    if (EndsWithWildcard(search[i]) || !IsStopWord(stop, search[i]))
      words.push_back(search[i]);
  return words;
}

void TDataCursor::MakeWordRange(std::int16_t fieldNo, const std::string& word, std::uint8_t* start,
                                std::uint8_t* end) const {
  const bool prefix = EndsWithWildcard(word);
  const std::string stem = prefix ? word.substr(0, word.size() - 1) : word;
  BuildWordKey(fieldNo, stem, 0, start);
  std::memcpy(end, start, kTextIndexKeyLength);
  // A whole word compares field number and word; a prefix its characters.
  const std::size_t compared = prefix ? std::min<std::size_t>(stem.size(), kWordLength) + 1 : kWordKeyValueSize + 1;
  FillKeyLow(start, static_cast<std::uint16_t>(compared));
  FillKeyHigh(end, static_cast<std::uint16_t>(compared));
}

void TDataCursor::MarkTextMatches(std::int16_t fieldNo, const std::string& fieldName, std::string_view text,
                                  TRecordsBitmap& bitmap) {
  const std::vector<std::string> words = SearchWords(fieldName, text);
  if (words.empty()) {
    // TEXTSEARCH holds for every record when nothing is left to look for.
    bitmap.SetAll();
    RemoveFreeSlots(bitmap);
    return;
  }
  auto start = std::make_unique<std::uint8_t[]>(kKeyBufferSize);
  auto end = std::make_unique<std::uint8_t[]>(kKeyBufferSize);
  TRecordsBitmap matches;
  if (words.size() > 1)
    matches.SetRecordCount(bitmap.RecordCount());
  bool first = true;
  for (const std::string& word : words) {
    MakeWordRange(fieldNo, word, start.get(), end.get());
    MarkKeyRange(start.get(), end.get(), first ? bitmap : matches);
    if (!first)
      bitmap.AndWith(matches);
    first = false;
  }
  ClearPendingWordSlots(bitmap);
}

}  // namespace kestro

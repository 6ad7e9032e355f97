// The index file: header and definition I/O, the open checks, the definition
// slots with their rules, CheckHeader and VerifyHeader. The file format is
// documented once, in IndexFile.h; the page format in IndexPage.h.
#include "engine/core/files/IndexFile.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/core/engine/DataEngine.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/files/VerifyReport.h"
#include "engine/library/system/Win1252Case.h"
#include "engine/library/text/DataTypes.h"
#include "engine/library/text/Strings.h"

namespace kestro {

namespace {

// Both sides are trimmed and compared without regard to case, so "Sales " and "SALES" are one
// name. AddSecondaryIndex, CheckSlot and VerifySecondaryName share this rule and must keep sharing
// it, or a name accepted on adding could fail the check on a later open.
bool SameName(std::string_view a, std::string_view b) { return Win1252SameTextNoCase(TrimBlanks(a), TrimBlanks(b)); }

// Joins texts (written out: g++ 12 warns falsely on literal + string).
std::string Join(std::initializer_list<std::string_view> parts) {
  std::string s;
  for (std::string_view p : parts)
    s.append(p);
  return s;
}

bool StartsWithIdentChar(std::string_view name) {
  // The empty test must come first, because name[0] of an empty view is out of bounds. The cast
  // keeps characters above 127 from turning negative where char is signed.
  return !name.empty() && IsIdentStartChar(static_cast<unsigned char>(name[0]));
}

// Removes field position J of a definition; the later ones move down.
void RemoveKeyField(TIndexDefinition& d, int j) {
  // With {5, 7, 9} and j = 1 the list becomes {5, 9, 0}. FieldCount is left alone; VerifyKeyFields
  // sets it once all positions are done.
  for (int i = j; i + 1 < kMaxIndexFieldCount; ++i) {
    d.FieldNumbers[i] = d.FieldNumbers[i + 1];
    d.DescendingFields[i] = d.DescendingFields[i + 1];
  }
  // The shift leaves the last position as it was, so a full list would keep its last field twice
  // without this.
  d.FieldNumbers[kMaxIndexFieldCount - 1] = 0;
  d.DescendingFields[kMaxIndexFieldCount - 1] = 0;
}

// Tells a zero inside the list, which is a gap, from the zeros that fill the rest after the last
// field.
bool NonZeroAfter(const TIndexDefinition& d, int j) {
  for (int i = j + 1; i < kMaxIndexFieldCount; ++i)
    if (d.FieldNumbers[i] != 0)
      return true;
  return false;
}

}  // namespace

TIndexFile::TIndexFile(TDataEngine& engine, TTableContext* table)
    : TTableFile(engine, table, kIndexChangedMarkOffset) {}

// NewBuffer builds the pages with a reference to this file, so they are freed while the object is
// still whole.
TIndexFile::~TIndexFile() { FreeAllBuffers(); }

// ---------------------------------------------------------------------------
// Header fields

void TIndexFile::SetSecondaryCount(std::int32_t count) {
  // The bound is tested before the cast to one byte; without it a count of 256 would be stored as
  // 0. The definitions themselves are not touched here, so the caller must keep the slots in step
  // with the count.
  if (count < 0 || count > kMaxSecondaryIndexes)
    RaiseHeaderCorrupt();
  if (GetSecondaryCount() != count) {
    Header()[kIndexSecondaryCountOffset] = static_cast<std::uint8_t>(count);
    SetHeaderChanged();
  }
}

void TIndexFile::CheckSlotNumber(std::int32_t i) const {
  if (i < 0 || i >= kIndexSlotCount)
    RaiseFileError(KESTRO_INDEXCORRUPT);
}

// The slot number is checked before it becomes an offset. Slot 31 reads at 34 + 124 = 158 and ends
// at 161, right before the data root pages at 162; slot 32 would already read the first of those.
std::int32_t TIndexFile::GetRootPage(std::int32_t i) const {
  CheckSlotNumber(i);
  return Int32At(kIndexRootPagesOffset + 4 * i);
}

void TIndexFile::SetRootPage(std::int32_t i, std::int32_t page) {
  CheckSlotNumber(i);
  SetHeaderInt32(kIndexRootPagesOffset + 4 * i, page);
}

std::int32_t TIndexFile::GetDataRootPage(std::int32_t i) const {
  CheckSlotNumber(i);
  return Int32At(kIndexDataRootPagesOffset + 4 * i);
}

void TIndexFile::SetDataRootPage(std::int32_t i, std::int32_t page) {
  CheckSlotNumber(i);
  SetHeaderInt32(kIndexDataRootPagesOffset + 4 * i, page);
}

// Count is the number of definitions passed, slot 0 included, so three secondary indexes come as
// 4. The clamp to 31 keeps the copy within slots 0 to 30, and slot 31 is filled from textIndex
// alone. Nothing counts as changed afterwards, since the definitions are as the reply gave them.
void TIndexFile::SetRemoteHeader(const std::uint8_t* header, const TIndexDefinition* definitions, std::int32_t count,
                                 const TIndexDefinition& textIndex) {
  TakeHeaderImage(header);
  std::memset(static_cast<void*>(definitions_), 0, sizeof definitions_);
  count = std::clamp<std::int32_t>(count, 0, kMaxSecondaryIndexes + 1);
  for (std::int32_t i = 0; i < count; ++i)
    definitions_[i] = definitions[i];
  definitions_[kTextIndexSlot] = textIndex;
  definitionsChanged_ = false;
}

// ---------------------------------------------------------------------------
// Buffered-file operations

std::unique_ptr<TBuffer> TIndexFile::NewBuffer() { return std::make_unique<TPage>(*this); }

void TIndexFile::RaiseCorrupt() { RaiseFileError(KESTRO_INDEXCORRUPT); }

void TIndexFile::CheckPageSize() const {
  if (!IsValidIndexPageSize(pageSize_))
    RaiseHeaderCorrupt();
}

// Each buffer is reckoned as the page body plus the TPage object, so a larger page size lets fewer
// pages fit within the configured byte limit.
std::int32_t TIndexFile::GetMaxBufferCount() {
  const TEngineSettings& settings = Engine().Settings;
  return BufferCountWithin(settings.MaxTableIndexBufferSize, settings.MaxTableIndexBufferCount,
                           std::int64_t(pageSize_) - kIndexPageHeaderSize + std::int64_t(sizeof(TPage)));
}

std::int64_t TIndexFile::GetMaxBufferBytes() { return Engine().Settings.MaxTableIndexBufferSize; }

void TIndexFile::MakeFile() {
  // Checked before anything is freed or cleared, so an unusable page size leaves the object as it
  // was.
  CheckPageSize();
  FreeAllBuffers();
  std::memset(static_cast<void*>(definitions_), 0, sizeof definitions_);
  definitionsChanged_ = false;
  TBufferedFile::MakeFile();
  FreshHeader();
  ResetCacheLimits();
}

void TIndexFile::Open() {
  TBufferedFile::Open();
  // From here the file is open, so any failure must close it again before the error goes on to the
  // caller.
  try {
    FreeAllBuffers();
    std::memset(static_cast<void*>(definitions_), 0, sizeof definitions_);
    definitionsChanged_ = false;
    CheckPageSize();
    ReadAndCheckHeader();
    // The count is one byte and could read as high as 255. It is refused before the definitions
    // are read, because the count decides which slots are kept.
    if (GetSecondaryCount() > kMaxSecondaryIndexes)
      RaiseHeaderCorrupt();
    ReadIndexDefinitions();
    ResetCacheLimits();
  } catch (...) {
    Close();
    throw;
  }
}

// Definition changes not yet written are dropped here together with their flag;
// WriteIndexDefinitions has to run first if they are to be kept.
void TIndexFile::Close() {
  std::memset(static_cast<void*>(definitions_), 0, sizeof definitions_);
  definitionsChanged_ = false;
  TBufferedFile::Close();
}

// The definitions stay in their slots: the indexes remain defined but empty, since a root page of
// 0 means no pages. Each of the two runs is 4 x 32 = 128 bytes.
void TIndexFile::ResetHeader() {
  ResetCommonHeader(false);
  std::memset(Header() + kIndexRootPagesOffset, 0, 4 * kIndexSlotCount);
  std::memset(Header() + kIndexDataRootPagesOffset, 0, 4 * kIndexSlotCount);
}

// ---------------------------------------------------------------------------
// Definitions

void TIndexFile::ReadIndexDefinitions() {
  // The whole block is read even when few slots are in use, because it is enciphered as one run
  // and has to be deciphered as one.
  std::vector<std::uint8_t> block(kIndexDefinitionsSize);
  ReadAt(kIndexDefinitionsOffset, block.data(), kIndexDefinitionsSize);
  if (Encrypted)
    DecipherBlock(block.data(), block.size());
  std::memset(static_cast<void*>(definitions_), 0, sizeof definitions_);
  // The header must already be in memory, as the count comes from it. With a count of 2, slots 0,
  // 1, 2 and 31 are kept and 3 to 30 stay zero, whatever the file holds there. The minimum keeps
  // the loop clear of slot 31 for any count byte.
  const std::int32_t count = std::min(GetSecondaryCount(), kMaxSecondaryIndexes);
  for (std::int32_t i = 0; i <= count; ++i)
    std::memcpy(&definitions_[i], block.data() + std::size_t(i) * kIndexDefinitionSize, kIndexDefinitionSize);
  std::memcpy(&definitions_[kTextIndexSlot], block.data() + std::size_t(kTextIndexSlot) * kIndexDefinitionSize,
              kIndexDefinitionSize);
  definitionsChanged_ = false;
}

bool TIndexFile::WriteIndexDefinitions(bool force) {
  if (!force && !definitionsChanged_)
    return false;
  // Enciphering works in place, so it is done on this copy and definitions_ stays in clear. Slots
  // not copied below go out as zeros.
  std::vector<std::uint8_t> block(kIndexDefinitionsSize, 0);
  const std::int32_t count = std::min(GetSecondaryCount(), kMaxSecondaryIndexes);
  for (std::int32_t i = 0; i <= count; ++i)
    std::memcpy(block.data() + std::size_t(i) * kIndexDefinitionSize, &definitions_[i], kIndexDefinitionSize);
  std::memcpy(block.data() + std::size_t(kTextIndexSlot) * kIndexDefinitionSize, &definitions_[kTextIndexSlot],
              kIndexDefinitionSize);
  if (Encrypted)
    EncipherBlock(block.data(), block.size());
  WriteAt(kIndexDefinitionsOffset, block.data(), kIndexDefinitionsSize);
  SetFilesWritten();
  if (ForceBufferFlush())
    FlushToDisk();
  // Cleared after the write and the flush, so that if either raises, the definitions still count
  // as changed and a later call writes them again.
  definitionsChanged_ = false;
  return true;
}

const TIndexDefinition& TIndexFile::GetIndexDefinition(std::int32_t i) const {
  CheckSlotNumber(i);
  return definitions_[i];
}

// Unlike GetIndexDefinition this does not raise for a number outside the slots but returns default
// settings, so that pages belonging to no index can be read too.
TPageSettings TIndexFile::GetPageSettings(std::uint8_t i) const {
  if (i >= kIndexSlotCount)
    return TPageSettings{};
  return TPageSettings::FromDefinition(definitions_[i]);
}

// The test looks at the first field number alone. A zeroed slot gives false, which is why
// SetPrimaryIndex also looks at the key length.
bool TIndexFile::IsDefaultPrimary() const { return definitions_[0].FieldNumbers[0] == kRecordIDFieldNo; }

// Compares the name as given, without the trimming that SameName does, and includes the primary
// slot as well as the secondary ones.
bool TIndexFile::IndexNameExists(std::string_view name) const {
  const std::int32_t count = std::min(GetSecondaryCount(), kMaxSecondaryIndexes);
  for (std::int32_t i = 0; i <= count; ++i)
    if (Win1252SameTextNoCase(definitions_[i].Name.View(), name))
      return true;
  return false;
}

// RebuildMark and Reserved2 are not copied. SetIndexDefinition clears them itself; SetPrimaryIndex
// and AddSecondaryIndex copy into a zeroed definition instead.
void TIndexFile::CopyDefinition(TIndexDefinition& slot, const TIndexDefinition& d) const {
  slot.Name.Assign(d.Name.View());
  slot.KeyLength = d.KeyLength;
  slot.Descending = d.Descending;
  slot.CaseInsensitive = d.CaseInsensitive;
  slot.Unique = d.Unique;
  slot.TextIndex = d.TextIndex;
  slot.Compression = d.Compression;
  slot.FieldCount = d.FieldCount;
  std::memcpy(slot.FieldNumbers, d.FieldNumbers, sizeof slot.FieldNumbers);
  std::memcpy(slot.DescendingFields, d.DescendingFields, sizeof slot.DescendingFields);
}

void TIndexFile::SetIndexDefinition(std::int32_t i, const TIndexDefinition& definition) {
  CheckSlotNumber(i);
  TIndexDefinition& slot = definitions_[i];
  CopyDefinition(slot, definition);
  slot.RebuildMark = 0;
  std::memset(slot.Reserved2, 0, sizeof slot.Reserved2);
  // Pages built under the previous definition do not fit the new one, so the index starts out
  // empty.
  SetInt32At(kIndexRootPagesOffset + 4 * i, 0);
  SetHeaderChanged();
  definitionsChanged_ = true;
}

// Key length, field count and root page stay as they are, so the new field numbers must describe
// the keys already stored. Their number must also still match FieldCount, or CheckSlot refuses the
// slot.
void TIndexFile::ChangeIndexDefinition(std::int32_t i, const TIndexDefinition& definition) {
  CheckSlotNumber(i);
  TIndexDefinition& slot = definitions_[i];
  slot.Name.Assign(definition.Name.View());
  std::memcpy(slot.FieldNumbers, definition.FieldNumbers, sizeof slot.FieldNumbers);
  std::memcpy(slot.DescendingFields, definition.DescendingFields, sizeof slot.DescendingFields);
  definitionsChanged_ = true;
}

void TIndexFile::RaiseDefinitionError(std::uint16_t code, std::string_view field, std::string_view index) const {
  TEngineErrorContext context = ErrorContext();
  context.FieldName = std::string(field);
  context.IndexName = std::string(index);
  Engine().RaiseError(code, context);
}

void TIndexFile::CheckKeyFields(const TIndexDefinition& definition) const {
  // FieldCount comes from the caller, so it is capped to the size of the array before the walk.
  const int count = std::min<int>(definition.FieldCount, kMaxIndexFieldCount);
  for (int j = 0; j < count; ++j) {
    const std::int16_t n = definition.FieldNumbers[j];
    // RecordID and RecordHash have negative numbers and no field definition, so they pass here. A
    // positive number without a field passes as well; CheckSlot is where that is refused.
    const TFieldDefinition* field = (n > 0 && TableFields) ? TableFields(n) : nullptr;
    if (field && field->DataType == dtBlob)
      RaiseDefinitionError(KESTRO_SEARCHCOLREQD, field->Name.View(), {});
  }
}

void TIndexFile::SetPrimaryIndex(const TIndexDefinition& definition) {
  const TIndexDefinition& slot = definitions_[0];
  // A slot with key length 0 is still empty and may be filled, and the default primary index may
  // be replaced. Every check in this method comes before the first change, so an error leaves the
  // old primary index in place.
  if (slot.KeyLength != 0 && !IsDefaultPrimary())
    RaiseDefinitionError(KESTRO_PRIMARYKEYREDEFINE, {}, {});
  if (definition.FieldCount > kMaxIndexFieldCount)
    RaiseDefinitionError(KESTRO_INDEXLIMIT, {}, {});
  CheckKeyFields(definition);
  TIndexDefinition fresh{};
  CopyDefinition(fresh, definition);
  fresh.Name.Assign("");
  fresh.Unique = 1;
  definitions_[0] = fresh;
  SetInt32At(kIndexRootPagesOffset, 0);
  SetInt32At(kIndexDataRootPagesOffset, 0);
  SetHeaderChanged();
  definitionsChanged_ = true;
}

void TIndexFile::AddSecondaryIndex(const TIndexDefinition& definition) {
  // The checks run before anything is changed, so a refused definition leaves header and slots
  // untouched. Their order decides which error is raised when several apply: limit, empty name,
  // bad first character, duplicate, then BLOB field.
  const std::int32_t count = GetSecondaryCount();
  const std::string_view name = definition.Name.View();
  if (count >= kMaxSecondaryIndexes || definition.FieldCount > kMaxIndexFieldCount)
    RaiseDefinitionError(KESTRO_INDEXLIMIT, {}, name);
  if (name.empty())
    RaiseDefinitionError(KESTRO_INDEXNAMEREQUIRED, {}, name);
  if (!StartsWithIdentChar(name))
    RaiseDefinitionError(KESTRO_INVALIDINDEXNAME, {}, name);
  for (std::int32_t i = 1; i <= count; ++i)
    if (SameName(definitions_[i].Name.View(), name))
      RaiseDefinitionError(KESTRO_INDEXEXISTS, {}, name);
  CheckKeyFields(definition);
  // With a count of 2 the new index takes slot 3, its root page is at 34 + 12 = 46 and its data
  // root page at 162 + 12 = 174. As the count was below 30, the slot is at most 30 and cannot
  // reach the text index in slot 31.
  const std::int32_t slot = count + 1;
  TIndexDefinition fresh{};
  CopyDefinition(fresh, definition);
  definitions_[slot] = fresh;
  Header()[kIndexSecondaryCountOffset] = static_cast<std::uint8_t>(slot);
  SetInt32At(kIndexRootPagesOffset + 4 * slot, 0);
  SetInt32At(kIndexDataRootPagesOffset + 4 * slot, 0);
  SetHeaderChanged();
  definitionsChanged_ = true;
}

void TIndexFile::RemoveIndex(std::int32_t i, bool deleteDefinition) {
  CheckSlotNumber(i);
  if (deleteDefinition && i >= 1 && i <= kMaxSecondaryIndexes) {
    // Definition and both root pages must move together, or an index would be read through another
    // one's tree. Removing slot 1 of 3 moves 2 to 1 and 3 to 2 and leaves a count of 2. The last
    // copy is from slot 30 to 29, so slot 31 is not drawn in. Numbers of later indexes held
    // elsewhere are off by one afterwards.
    for (std::int32_t s = i; s < kMaxSecondaryIndexes; ++s) {
      definitions_[s] = definitions_[s + 1];
      SetInt32At(kIndexRootPagesOffset + 4 * s, Int32At(kIndexRootPagesOffset + 4 * (s + 1)));
      SetInt32At(kIndexDataRootPagesOffset + 4 * s, Int32At(kIndexDataRootPagesOffset + 4 * (s + 1)));
    }
    std::memset(static_cast<void*>(&definitions_[kMaxSecondaryIndexes]), 0, kIndexDefinitionSize);
    SetInt32At(kIndexRootPagesOffset + 4 * kMaxSecondaryIndexes, 0);
    SetInt32At(kIndexDataRootPagesOffset + 4 * kMaxSecondaryIndexes, 0);
    if (GetSecondaryCount() > 0)
      Header()[kIndexSecondaryCountOffset] = static_cast<std::uint8_t>(GetSecondaryCount() - 1);
  } else if (i > 0 || !IsDefaultPrimary()) {
    // Slot 31 comes here whatever deleteDefinition says, since it lies outside 1 to 30: the text
    // index keeps its definition and loses its root page. A primary index that is already the
    // default one skips this branch.
    SetInt32At(kIndexRootPagesOffset + 4 * i, 0);
    if (i == 0)
      InitDefaultPrimaryIndex(definitions_[0]);  // also clears bytes 516-767
  }
  SetHeaderChanged();
  definitionsChanged_ = true;
}

bool TIndexFile::GetPage(TDataCursor* cursor, std::uint8_t indexNumber, std::int32_t number, TPage*& page) {
  TBuffer* buffer = nullptr;
  page = nullptr;
  if (!GetBuffer(cursor, indexNumber, buffer, rdNone, false, number))
    return false;
  // The cast holds because NewBuffer makes nothing but TPage objects for this file.
  page = static_cast<TPage*>(buffer);
  return true;
}

bool TIndexFile::AllocPage(TDataCursor* cursor, std::uint8_t indexNumber, std::uint8_t kind, TPage*& page) {
  page = nullptr;
  // A head of 0 means the chain is empty. Then the page after the last one is asked for: with 12
  // pages in the file, page 13.
  const std::int32_t first = GetFirstFree();
  if (first != 0 && (first < 1 || first > GetBufferCount()))
    RaiseCorrupt();
  // A free page is read without settings: its body means nothing any more.
  TPage* taken = nullptr;
  if (!GetPage(cursor, kNoIndexNumber, first != 0 ? first : GetBufferCount() + 1, taken))
    return false;
  if (first != 0) {
    // The link is read before Clear empties the page. With 7 as head and 3 as its next page, 3
    // becomes the head and 7 is handed out.
    const std::int32_t next = taken->GetNextPage();
    if (!IsValidPageNumber(next) || next == first) {
      // GetPage returned the page pinned, so it is released before the error leaves this method
      // without handing it over.
      ReleaseBuffer(taken);
      RaiseCorrupt();
    }
    SetFirstFree(next);
  }
  taken->Clear(indexNumber);
  taken->SetKind(kind);
  taken->Dirty = true;
  page = taken;
  return true;
}

void TIndexFile::FreePage(TPage& page) {
  // The order matters: the link is set after Clear has emptied the page, and the old head is
  // stored in the page before the header takes the new one, or the rest of the chain would be
  // lost.
  page.Clear(page.IndexNumber());
  page.SetNextPage(GetFirstFree());
  page.Dirty = true;
  SetFirstFree(page.Number);
}

// ---------------------------------------------------------------------------
// Checks

namespace {

// What the checks need of one slot: how its key fields stand.
struct TKeyFieldScan {
  bool gap = false;         // a 0 before a non-zero number
  bool badField = false;    // a number naming no usable field
  int found = 0;            // usable fields before the first 0
  std::int64_t length = 0;  // key bytes of those fields, without a RecordID
};

bool IsUsableKeyField(const TTableFieldLookup& fields, std::int16_t n, bool textIndex) {
  // RecordID and RecordHash can be keys of an ordinary index but not of the text index. Zero and
  // any other negative number fall through to the next test and are refused.
  if (!textIndex && (n == kRecordIDFieldNo || n == kRecordHashFieldNo))
    return true;
  if (n <= 0)
    return false;
  // Without a lookup every positive field number counts as unusable, so TableFields must be set
  // before the header is checked or verified.
  const TFieldDefinition* field = fields ? fields(n) : nullptr;
  if (!field)
    return false;
  if (textIndex)
    return field->DataType == dtString || (field->DataType == dtBlob && field->SubType == stMemo);
  return field->DataType != dtBlob;
}

// An ordinary field takes one byte more than its key size, so a key size of 4 counts as 5.
// RecordID and RecordHash have fixed sizes without that byte. An unknown field counts as 0, though
// callers ask only about usable ones.
std::int64_t KeyFieldLength(const TTableFieldLookup& fields, std::int16_t n) {
  if (n == kRecordIDFieldNo)
    return kRecordIDKeySize;
  if (n == kRecordHashFieldNo)
    return kRecordHashKeySize;
  const TFieldDefinition* field = fields ? fields(n) : nullptr;
  return field ? 1 + std::int64_t(GetFieldKeySize(*field)) : 0;
}

// Walks all positions rather than FieldCount of them, so that numbers beyond a gap are noticed.
// {3, 0, 5} gives found = 1 and gap = true, and field 5 adds nothing to the length. An unusable
// field is likewise left out of both found and length.
TKeyFieldScan ScanKeyFields(const TTableFieldLookup& fields, const TIndexDefinition& d, bool textIndex) {
  TKeyFieldScan scan;
  bool zeroSeen = false;
  for (int j = 0; j < kMaxIndexFieldCount; ++j) {
    const std::int16_t n = d.FieldNumbers[j];
    if (n == 0) {
      zeroSeen = true;
      continue;
    }
    if (zeroSeen) {
      scan.gap = true;
      continue;
    }
    if (!IsUsableKeyField(fields, n, textIndex)) {
      scan.badField = true;
      continue;
    }
    ++scan.found;
    scan.length += KeyFieldLength(fields, n);
  }
  return scan;
}

// The name must match exactly, including case, unlike the comparison of secondary names.
bool IsSoundTextIndexSlot(const TIndexDefinition& d) {
  return d.Name.View() == kTextIndexName && d.KeyLength == kTextIndexKeyLength &&
         d.Compression == kTextIndexCompression && d.TextIndex != 0;
}

// --- VerifyHeader: each check reports what it finds and mends the slot in
// the working copy.

void VerifyTextSlot(TIndexDefinition& d, TVerifyReport& report) {
  if (IsSoundTextIndexSlot(d))
    return;
  report.Note(Join({"Invalid index definition for index ", d.Name.View()}));
  // The report above needs the name as found, so it is made before the fields are overwritten.
  d.Name.Assign(kTextIndexName);
  d.KeyLength = kTextIndexKeyLength;
  d.Compression = kTextIndexCompression;
  d.TextIndex = 1;
}

// The name of secondary slot I against its own rules and the slots before it.
void VerifySecondaryName(TIndexDefinition* work, std::int32_t i, TVerifyReport& report) {
  TIndexDefinition& d = work[i];
  // A copy is needed, since Assign below overwrites the text that View refers to.
  const std::string name(d.Name.View());
  const bool badStart = !StartsWithIdentChar(name);
  const bool tooLong = d.Name.Length > kMaxIndexNameLength;
  if (badStart)
    report.Note(Join({"Invalid index name for index ", name}));
  if (tooLong)
    report.Note(Join({"Invalid index name (too long) for index ", name}));
  if (badStart)
    d.Name.Assign(Join({"_", name}));
  else if (tooLong)
    d.Name.Assign(name);
  // Slots before i are already mended, so the comparison is with their final names. Slot 0 is left
  // out because the primary index takes no part in the naming rules. If slot 1 is "Sales" and slot
  // 2 "SALES", slot 2 becomes "_SALES".
  for (std::int32_t j = 1; j < i; ++j) {
    if (SameName(work[j].Name.View(), d.Name.View())) {
      const std::string current(d.Name.View());
      report.Note(Join({"Duplicate index name for index ", current}));
      d.Name.Assign(Join({"_", current}));
      break;
    }
  }
}

void VerifyPrimarySlot(TIndexDefinition& d, TVerifyReport& report) {
  if (d.Name.Empty() && d.Unique == 1 && d.FieldNumbers[0] != 0)
    return;
  report.Note("Invalid primary index definition");
  // Without a first key field there is nothing to keep, so the default primary index takes the
  // slot. Otherwise the key fields stay and just the name and the unique flag are put right.
  if (d.FieldNumbers[0] == 0) {
    InitDefaultPrimaryIndex(d);
  } else {
    d.Name.Assign("");
    d.Unique = 1;
  }
}

// The key fields of slot D (named Name): unusable fields leave the slot, a
// key size out of bounds marks it for removal, and the stored key length and
// field count follow the fields that stay.
void VerifyKeyFields(TIndexDefinition& d, const std::string& name, bool text, const TTableFieldLookup& fields,
                     std::int64_t keyLimit, TVerifyReport& report) {
  int found = 0;
  std::int64_t length = 0;
  // j moves on only past a usable field; after a removal the next number has slid into position j
  // and is looked at there. {3, 0, 5} first counts 3, then reports and removes the 0, then counts
  // 5 at position 1, giving found = 2.
  for (int j = 0; j < kMaxIndexFieldCount;) {
    const std::int16_t n = d.FieldNumbers[j];
    if (n == 0 && !NonZeroAfter(d, j))
      break;
    if (n != 0 && IsUsableKeyField(fields, n, text)) {
      ++found;
      length += KeyFieldLength(fields, n);
      ++j;
      continue;
    }
    report.Note(Join({"Invalid field number ", std::to_string(n), " in index ", name}),
                ", error fixed and field removed from index");
    RemoveKeyField(d, j);
  }

  if (!text) {
    // The limits apply to the fields alone, while the stored length includes the suffix of a
    // non-unique index. Fields of 5 and 9 bytes give 14 for a unique index and 14 +
    // kNonUniqueKeySuffix otherwise.
    const std::int64_t expected = length + (d.Unique ? 0 : kNonUniqueKeySuffix);
    if (length < 1 || length > keyLimit) {
      report.Note(Join({"Invalid key size of ", std::to_string(length), " for index ", name}),
                  ", error fixed and index removed");
      // The slot is only marked here. Removing it now would shift the later slots while
      // VerifyHeader is still walking them.
      d.RemovalMark = 1;
    } else if (std::int64_t(d.KeyLength) != expected) {
      report.Note(Join({"Invalid key size of ", std::to_string(d.KeyLength), " for index ", name}));
      d.KeyLength = static_cast<std::uint16_t>(expected);
    }
  }
  if (d.FieldCount != found) {
    report.Note(Join({"Invalid key field count of ", std::to_string(d.FieldCount), " for index ", name}));
    d.FieldCount = static_cast<std::uint8_t>(found);
  }
}

}  // namespace

// Applies the same rules as VerifySlot but raises at the first fault and changes nothing. The two
// must be kept in step, so that a mended slot also passes here.
void TIndexFile::CheckSlot(std::int32_t i) const {
  const TIndexDefinition& d = definitions_[i];
  const bool text = i == kTextIndexSlot;
  if (text) {
    if (!IsSoundTextIndexSlot(d))
      RaiseHeaderCorrupt();
  } else if (i > 0) {
    const std::string_view name = d.Name.View();
    if (d.Name.Length > kMaxIndexNameLength || !StartsWithIdentChar(name))
      RaiseHeaderCorrupt();
    for (std::int32_t j = 1; j < i; ++j)
      if (SameName(definitions_[j].Name.View(), name))
        RaiseHeaderCorrupt();
  } else if (!d.Name.Empty() || d.Unique != 1 || d.FieldNumbers[0] == 0) {
    RaiseHeaderCorrupt();
  }
  // The text index may have no fields at all; every other index needs at least one.
  if ((!text && d.FieldCount < 1) || d.FieldCount > kMaxIndexFieldCount)
    RaiseHeaderCorrupt();
  const TKeyFieldScan scan = ScanKeyFields(TableFields, d, text);
  // Key building walks FieldCount fields: each must be there.
  if (scan.gap || scan.badField || scan.found != d.FieldCount)
    RaiseHeaderCorrupt();
  if (!text) {
    // A key may take at most a third of the page body, so the bytes of three keys fit on any page,
    // and kMaxKeyLength caps it on large pages.
    const std::int64_t limit =
        std::min<std::int64_t>(kMaxKeyLength, (std::int64_t(pageSize_) - kIndexPageHeaderSize) / 3);
    if (scan.length < 1 || scan.length > limit)
      RaiseHeaderCorrupt();
    // Pages are sized by the stored length and keys by the fields: they
    // must agree.
    if (std::int64_t(d.KeyLength) != scan.length + (d.Unique ? 0 : kNonUniqueKeySuffix))
      RaiseHeaderCorrupt();
  }
  if (!IsValidPageNumber(GetRootPage(i)) || !IsValidPageNumber(GetDataRootPage(i)))
    RaiseHeaderCorrupt();
}

void TIndexFile::CheckHeader() {
  // The count is bounded before the loop, which keeps CheckSlot within slots 0 to 30.
  if (!IsValidPageNumber(GetFirstFree()) || GetSecondaryCount() > kMaxSecondaryIndexes)
    RaiseHeaderCorrupt();
  for (std::int32_t i = 0; i <= GetSecondaryCount(); ++i)
    CheckSlot(i);
  CheckSlot(kTextIndexSlot);
}

bool TIndexFile::VerifyHeader(const TVerifyLog& log, bool verifyOnly) {
  TVerifyReport report(&log, verifyOnly);
  if (!IsValidPageNumber(GetFirstFree()))
    report.Note("Invalid free index page pointer");

  // Every slot is checked and mended in a working copy, so that later
  // checks see the mended state in both modes; only a repair keeps it.
  TIndexDefinition work[kIndexSlotCount];
  std::memcpy(static_cast<void*>(work), definitions_, sizeof work);
  const std::int32_t count = std::min(GetSecondaryCount(), kMaxSecondaryIndexes);
  for (std::int32_t i = 0; i <= count; ++i)
    VerifySlot(work, i, report);
  VerifySlot(work, kTextIndexSlot, report);

  if (!verifyOnly) {
    std::memcpy(static_cast<void*>(definitions_), work, sizeof work);
    // Runs from the top down, because a removal shifts the slots above it. With 2 and 3 marked, 3
    // goes first and 2 is still in place; upwards, removing 2 would move 3 into slot 2, behind the
    // loop.
    for (std::int32_t i = count; i >= 0; --i) {
      if (definitions_[i].RemovalMark) {
        // RemoveIndex leaves slot 0 untouched when it is already the default primary index, so
        // without this the mark would stay in the slot and be written with it.
        definitions_[i].RemovalMark = 0;
        RemoveIndex(i, true);
      }
    }
    Header()[kHeaderVersionOffset] = kTableFileVersion;
    SetHeaderChanged();
    definitionsChanged_ = true;
  }
  return report.Sound();
}

void TIndexFile::VerifySlot(TIndexDefinition* work, std::int32_t i, TVerifyReport& report) const {
  TIndexDefinition& d = work[i];
  // The slot was copied as read from the file, so a mark stored there must not count as a finding
  // of this run.
  d.RemovalMark = 0;
  // The name and flag checks come before the key fields, because VerifyKeyFields relies on the
  // unique flag: a primary index just made unique is then expected to have a key length without
  // the suffix.
  if (i == kTextIndexSlot)
    VerifyTextSlot(d, report);
  else if (i > 0)
    VerifySecondaryName(work, i, report);
  else
    VerifyPrimarySlot(d, report);

  // Taken after the name was mended, so the messages below carry the new name.
  const std::string name(d.Name.View());
  const std::int64_t keyLimit =
      std::min<std::int64_t>(kMaxKeyLength, (std::int64_t(pageSize_) - kIndexPageHeaderSize) / 3);
  VerifyKeyFields(d, name, i == kTextIndexSlot, TableFields, keyLimit, report);
  if (!IsValidPageNumber(GetRootPage(i)))
    report.Note(Join({"Invalid root page pointer for index ", name}));
  if (!IsValidPageNumber(GetDataRootPage(i)))
    report.Note(Join({"Invalid data root page pointer for index ", name}));
}

}  // namespace kestro

// Making, removing, renaming and emptying a table through a cursor, the
// checks every new set of field and index definitions passes before any file
// is written (in a fixed order, each raising at the first fault), and the
// guards and file operations the other table operations share.
//
// Stored record layout the checks compute: the first field's null byte is at
// offset 25; every stored field takes its value size plus its null byte, in
// field order; calculated fields take no room. A key takes, per key field,
// its key size + 1 (RecordID 5, RecordHash 17), and 4 more when the index is
// not unique.
#include "engine/core/maintenance/TableCreation.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/core/cursor/DataCursor.h"
#include "engine/core/engine/DataEngine.h"
#include "engine/core/engine/DataLocale.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/sessions/DataSession.h"
#include "engine/core/sessions/RemoteRequests.h"
#include "engine/core/tables/DataDirectory.h"
#include "engine/core/tables/DataTable.h"
#include "engine/library/system/CleanUp.h"
#include "engine/library/system/Win1252Case.h"

namespace kestro {

namespace {

constexpr std::string_view kPrimaryName = "Primary";
constexpr std::int32_t kMaxPasswordLength = 128;
constexpr std::int32_t kMaxOriginLength = 100;

// Returns a view into the caller's text, so it lives no longer than that text. The cast to
// unsigned matters: where char is signed, characters of code 128 and up are negative and would be
// stripped as if they were blanks.
std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ')
    s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ')
    s.remove_suffix(1);
  return s;
}

// A letter, "_" or a character of code 128 to 254 may begin a name.
bool IsNameStart(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_' || (u >= 128 && u <= 254);
}

// Works in 64 bits so that adding 7 near INT32_MAX cannot overflow. 4097 gives 4104, 4096 stays
// 4096, and INT32_MAX is held to 2147483640, the largest multiple of 8 that fits.
std::int32_t RoundUpTo8(std::int32_t n) {
  const std::int64_t r = (std::int64_t(n) + 7) / 8 * 8;
  return static_cast<std::int32_t>(std::min<std::int64_t>(r, INT32_MAX - 7));
}

// The first match wins. The result points into the caller's array, and null means that no
// definition carries the number.
const TFieldDefinition* FieldByNumber(const TFieldDefinition* fields, std::int32_t count, std::int32_t number) {
  for (std::int32_t i = 0; i < count; ++i)
    if (fields[i].FieldNo == number)
      return &fields[i];
  return nullptr;
}

// Bytes one key field adds to a key: its key size + 1.
std::int32_t KeyFieldBytes(std::int16_t number, const TFieldDefinition* field) {
  if (number == kRecordIDFieldNo)
    return kRecordIDKeySize;
  if (number == kRecordHashFieldNo)
    return kRecordHashKeySize;
  return field ? 1 + GetFieldKeySize(*field) : 0;
}

// Case alone is no difference: "abc" against "ABC" gives false.
bool TextsDiffer(std::string_view a, std::string_view b) { return !Win1252SameTextNoCase(a, b); }

// The engine's field types: 1 to 12, 15, 18, and 17 and 20 to 23 (types
// without storage of their own). Any other code would give a field whose
// values no part of the engine can read or write.
bool IsFieldType(std::uint8_t type) {
  return (type >= dtString && type <= dtWord) || type == dtVarBytes || type == dtCursor || type == dtLargeInt ||
         (type >= dtADT && type <= dtDataSet);
}

}  // namespace

// ---------------------------------------------------------------------------
// Guards

void TDataCursor::CheckExclusive() const {
  if (!Exclusive)
    RaiseError(KESTRO_NEEDEXCLACCESS);
}

void TDataCursor::CheckWritable() const {
  if (ReadOnly)
    RaiseError(KESTRO_OSEACCES);
}

// Deleting, renaming and replacing work on whole files through the directory, so they call this
// first to make sure that this cursor does not hold the table open.
void TDataCursor::CheckNotOpen() const {
  if (isOpen_)
    RaiseError(KESTRO_TABLEOPEN);
}

// The table operations call this before their guards, so a pending transaction is committed even
// when a guard then raises. The transaction belongs to the directory, so the commit is not limited
// to work done through this cursor.
void TDataCursor::CommitPendingTransaction() {
  // A pure result table never joins the transaction, so it has nothing to end.
  if (ResultTable && !SourceTable)
    return;
  if (directory_.InTransaction())
    directory_.CommitTransaction({.Flush = true});
}

// ---------------------------------------------------------------------------
// Definition checks

void TDataCursor::CheckTableDefinitions(std::int32_t localeId, bool encrypted, std::string_view password,
                                        std::int32_t indexPageSize, std::int32_t blobBlockSize,
                                        std::int32_t lastAutoInc, std::int32_t fieldCount, TFieldDefinition* fields,
                                        std::int32_t indexCount, TIndexDefinition* indexes, bool calcFieldsAllowed) {
  (void)lastAutoInc;  // every value is acceptable
  // The password counts only for an encrypted table. Its length is taken after trimming, so one
  // made of blanks alone is refused as empty.
  if (encrypted) {
    const std::string_view p = Trimmed(password);
    if (p.empty() || p.size() > std::size_t(kMaxPasswordLength))
      RaiseError(KESTRO_INVALIDPASSWORD);
  }
  // Locale 0 is accepted without being looked up.
  if (localeId != 0 && !IsValidLocale(static_cast<std::uint32_t>(localeId)))
    RaiseError(KESTRO_CANNOTLOADLDDRV);
  if (fieldCount < 1 || fieldCount > kMaxFieldCount)
    RaiseError(KESTRO_FLDLIMIT);
  if (indexPageSize < kMinIndexPageSize || indexPageSize > kMaxIndexPageSize)
    RaiseError(KESTRO_INDEXLIMIT);
  // The count covers secondary indexes only, so 0 is valid and slot 0, the primary, comes on top.
  // The upper bound also keeps the slot loop of CheckIndexDefs within the range of secondary
  // slots.
  if (indexCount < 0 || indexCount > kMaxSecondaryIndexes)
    RaiseError(KESTRO_INDEXLIMIT);
  if (blobBlockSize < kMinBlobBlockSize || blobBlockSize > kMaxBlobBlockSize)
    RaiseError(KESTRO_BLOBLIMIT);
  // Fields go first because this call also normalises them in place, and the index check takes its
  // key sizes from the finished definitions.
  CheckFieldDefs(true, fieldCount, calcFieldsAllowed, fields);
  CheckIndexDefs(localeId, indexPageSize, indexes, indexCount, fields, fieldCount);
}

// Checks and normalises in one pass: names are trimmed, sizes and decimals that do not apply are
// cleared, and value size and scale are set. The caller's array is changed as the loop goes, so
// after a raise the earlier fields are already rewritten. With assignOffsets false the given
// offsets stay as they are.
void TDataCursor::CheckFieldDefs(bool assignOffsets, std::int32_t count, bool calcFieldsAllowed,
                                 TFieldDefinition* fields) {
  std::int32_t offset = kRecordFieldsOffset;
  for (std::int32_t i = 0; i < count; ++i) {
    TFieldDefinition& d = fields[i];
    d.Name.Assign(Trimmed(d.Name.View()));
    const std::string name(d.Name.View());
    // The empty test must stand before IsNameStart, because front() on an empty string is
    // undefined. The two pseudo-field names are reserved in whatever case they are written.
    if (name.empty() || Win1252SameTextNoCase(name, kRecordIDName) || Win1252SameTextNoCase(name, kRecordHashName) ||
        !IsNameStart(name.front()))
      RaiseError(KESTRO_INVALIDFIELDNAME, {}, name);
    // Later fields have not been trimmed yet, hence the Trimmed call on the other name: "Id " in a
    // later field clashes with "ID" already here.
    for (std::int32_t j = 0; j < count; ++j)
      if (j != i && Win1252SameTextNoCase(Trimmed(fields[j].Name.View()), name))
        RaiseError(KESTRO_INVALIDFIELDNAME, {}, name);
    // The pseudo-field numbers may repeat: they mark fields of a query.
    const auto number = static_cast<std::uint16_t>(d.FieldNo);
    // The cast to 16 unsigned bits makes -1 read as 65535 and -2 as 65534, the two numbers exempt
    // from the duplicate test.
    if (number != 65535 && number != 65534)
      for (std::int32_t j = 0; j < count; ++j)
        if (j != i && fields[j].FieldNo == d.FieldNo)
          RaiseError(KESTRO_INVALIDFLDTYPE, {}, name);
    if (!IsFieldType(d.DataType))
      RaiseError(KESTRO_INVALIDFLDTYPE, {}, name);
    // Only these three types take a size from the caller, and it must be at least 1. For the
    // others it is cleared, so a leftover size does not stay in the definition.
    if (d.DataType == dtString || d.DataType == dtBytes || d.DataType == dtVarBytes) {
      const std::uint16_t limit = d.SubType == stWideString ? kMaxWideStringSize : kMaxStringSize;
      if (d.Size < 1 || d.Size > limit)
        RaiseError(KESTRO_INVALIDFLDTYPE, {}, name);
    } else {
      d.Size = 0;
    }
    // The texts are judged by the field's type, so this has to follow the type check.
    if (!IsValidValueText(d.DefaultValue.View(), d.DataType) || !IsValidValueText(d.MinValue.View(), d.DataType) ||
        !IsValidValueText(d.MaxValue.View(), d.DataType))
      RaiseError(KESTRO_INVALIDVCHKSTRUCT, {}, name);
    // Level 0 passes for every type; a level from 1 to 9 needs a dtBlob field.
    if (d.Compression != 0 && (d.DataType != dtBlob || d.Compression > 9))
      RaiseError(KESTRO_INVALIDFLDTYPE, {}, name);
    // CreateTable passes false and so refuses calculated fields; AssignFieldDefs passes true,
    // since a cursor may carry them.
    if (d.Computed && !calcFieldsAllowed)
      RaiseError(KESTRO_INVALIDFLDTYPE, {}, name);
    if (d.DataType != dtBCD)
      d.Decimals = 0;
    SetFieldValueSize(d);
    SetFieldScale(d);
    // Stored fields with value sizes 4 and 10 get offsets 25 and 30, and the next one would start
    // at 41. A calculated field does not move the offset.
    if (!d.Computed) {
      // The offset is kept in 16 bits. Past the range it stays at 65535 instead of wrapping, where
      // 70000 would turn into 4464 and point back into the record.
      if (assignOffsets)
        d.Offset = static_cast<std::uint16_t>(std::min<std::int32_t>(offset, UINT16_MAX));
      offset += d.ValueSize + 1;
    }
  }
}

// Handles the primary in slot 0, then the secondaries in slots 1 to indexCount, then the text
// index in its own slot. Name, field count and key length are written back into the caller's
// array, so the definitions come out ready to store.
void TDataCursor::CheckIndexDefs(std::int32_t localeId, std::int32_t indexPageSize, TIndexDefinition* indexes,
                                 std::int32_t indexCount, const TFieldDefinition* fields, std::int32_t fieldCount) {
  (void)localeId;  // keys of every locale take the same room
  // A third of the page's room after its header, so that three keys of this length fit, and never
  // more than kMaxKeyLength.
  const std::int32_t limit = std::min<std::int32_t>(kMaxKeyLength, (indexPageSize - kPageHeaderSize) / 3);
  // Walks the field list of an index: a 0 ends it, and a number after the
  // end is a gap (10023 (KESTRO_INVALIDIDXDESC)). Returns how many numbers Visit received.
  auto walkFields = [&](const TIndexDefinition& d, std::string_view indexName, auto&& visit) {
    bool ended = false;
    std::int32_t count = 0;
    // The list 3, 5, 0, 0 visits two numbers and returns 2; the list 3, 0, 5 raises at the 5. A
    // list that fills every place needs no closing 0.
    for (int i = 0; i < kMaxIndexFieldCount; ++i) {
      const std::int16_t number = d.FieldNumbers[i];
      if (number == 0) {
        ended = true;
        continue;
      }
      if (ended)
        RaiseError(KESTRO_INVALIDIDXDESC, indexName, std::to_string(number));
      visit(number);
      ++count;
    }
    return count;
  };
  auto fieldOf = [&](std::int16_t number, std::string_view indexName) -> const TFieldDefinition& {
    const TFieldDefinition* field = FieldByNumber(fields, fieldCount, number);
    if (!field)
      RaiseError(KESTRO_INVALIDIDXDESC, indexName, std::to_string(number));
    return *field;
  };

  // The bound is inclusive because slot 0 is the primary: with indexCount 2 the slots 0, 1 and 2
  // are checked.
  for (std::int32_t slot = 0; slot <= indexCount; ++slot) {
    TIndexDefinition& d = indexes[slot];
    std::string indexName;
    if (slot == 0) {
      d.Name.Assign({});
      d.Unique = 1;
      // The primary is nameless and unique whatever the caller set. An empty field list is not a
      // fault here, as it is for a secondary index; the default key is filled in instead.
      if (d.FieldNumbers[0] == 0)
        InitDefaultPrimaryIndex(d);
      // Serves the error texts only; the stored name stays empty.
      indexName = kPrimaryName;
    } else {
      d.Name.Assign(Trimmed(d.Name.View()));
      indexName = std::string(d.Name.View());
      if (indexName.empty() || !IsNameStart(indexName.front()))
        RaiseError(KESTRO_INVALIDINDEXNAME, indexName);
      // Starts at 1 because the primary has no name to clash with. The other name is trimmed for
      // the comparison, since later slots have not been normalised yet.
      for (std::int32_t other = 1; other <= indexCount; ++other)
        if (other != slot && Win1252SameTextNoCase(Trimmed(indexes[other].Name.View()), indexName))
          RaiseError(KESTRO_INDEXEXISTS, indexName);
    }

    std::int32_t length = 0;
    // Adds up the key's bytes while the list is walked. RecordID and RecordHash skip the lookup,
    // as no definition stands behind them, and a blob field cannot be part of a key.
    const std::int32_t count = walkFields(d, indexName, [&](std::int16_t number) {
      const TFieldDefinition* field = nullptr;
      if (number != kRecordIDFieldNo && number != kRecordHashFieldNo) {
        field = &fieldOf(number, indexName);
        if (field->DataType == dtBlob)
          RaiseError(KESTRO_SEARCHCOLREQD, indexName, field->Name.View());
      }
      length += KeyFieldBytes(number, field);
    });
    // A sum of 0 means that a secondary index names no fields. The limit is compared with the
    // fields' bytes alone, before the suffix of a non-unique index is added.
    if (length < 1 || length > limit)
      RaiseError(KESTRO_INVALIDKEY, indexName);
    if (!d.Unique)
      length += kNonUniqueKeySuffix;
    // Two fields of key size 4 give 5 + 5 = 10, stored as 10 for a unique index and as 14 for one
    // that is not.
    d.FieldCount = static_cast<std::uint8_t>(count);
    d.KeyLength = static_cast<std::uint16_t>(length);
  }

  // The text index is set up on every call, also when no field is listed; a count of 0 is valid
  // here. Its name, key length and compression are fixed and replace whatever the caller put in
  // the slot.
  TIndexDefinition& text = indexes[kTextIndexSlot];
  text.Name.Assign(kTextIndexName);
  text.KeyLength = kTextIndexKeyLength;
  text.Compression = kTextIndexCompression;
  text.TextIndex = 1;
  // RecordID and RecordHash get no exemption in this walk. A listed field must be a string or a
  // memo blob.
  const std::int32_t count = walkFields(text, kTextIndexName, [&](std::int16_t number) {
    const TFieldDefinition& field = fieldOf(number, kTextIndexName);
    if (field.DataType != dtString && !(field.DataType == dtBlob && field.SubType == stMemo))
      RaiseError(KESTRO_SEARCHCOLREQD, kTextIndexName, field.Name.View());
  });
  // The index file holds as many words' fields as the list names.
  text.FieldCount = static_cast<std::uint8_t>(count);
}

// Picks the page size from the longest key. The primary is prepared as in CheckIndexDefs, so that
// a default key is counted too. Nothing is validated: a list ends at its first 0 and an unknown
// field number adds no bytes. The text index plays no part.
std::int32_t TDataCursor::CalcIndexPageSize(std::int32_t fieldCount, const TFieldDefinition* fields,
                                            TIndexDefinition* indexes, std::int32_t indexCount) {
  TIndexDefinition& primary = indexes[0];
  primary.Name.Assign({});
  primary.Unique = 1;
  if (primary.FieldNumbers[0] == 0)
    InitDefaultPrimaryIndex(primary);
  std::int32_t largest = 0;
  // The count may not have been checked yet, so the loop is held to the highest secondary slot.
  for (std::int32_t slot = 0; slot <= std::min(indexCount, kMaxSecondaryIndexes); ++slot) {
    const TIndexDefinition& d = indexes[slot];
    std::int32_t length = 0;
    for (int i = 0; i < kMaxIndexFieldCount && d.FieldNumbers[i] != 0; ++i) {
      const std::int16_t number = d.FieldNumbers[i];
      length += KeyFieldBytes(number, FieldByNumber(fields, fieldCount, number));
    }
    if (!d.Unique)
      length += kNonUniqueKeySuffix;
    largest = std::max(largest, length);
  }
  // The suffix is included here: fields of 252 bytes in a non-unique index make 256 and give 4096,
  // while 253 bytes make 257 and give 8192. A key too long for any page still gets 16384; refusing
  // it is left to CheckIndexDefs.
  if (largest <= 256)
    return 4096;
  if (largest <= 512)
    return 8192;
  return 16384;
}

// ---------------------------------------------------------------------------
// Field definitions of the cursor

void TDataCursor::AssignFieldDefs(std::int32_t count, const TFieldDefinition* fields) {
  if (count < 0 || count > kMaxCursorFields)
    RaiseError(KESTRO_FLDLIMIT);
  // The check works on copies, because it rewrites what it is given. If it raises, the cursor's
  // current definitions are still whole.
  std::vector<TFieldDefinition> copies(fields, fields + count);
  CheckFieldDefs(false, count, true, copies.data());
  fieldDefs_ = std::move(copies);
  // Clearing before the resize drops every old expression; a resize alone would keep those of the
  // former fields at the same positions.
  calcExpressions_.clear();
  calcExpressions_.resize(fieldDefs_.size());
  // Calculated values live after the stored record.
  std::int32_t offset = recordSize_ > 0 ? recordSize_ : kRecordFieldsOffset;
  // Without a known record size the end of the stored record is worked out from the fields: value
  // sizes 4 and 10 give 25 + 5 + 11 = 41, where the first calculated value then starts.
  if (recordSize_ <= 0)
    for (const TFieldDefinition& d : fieldDefs_)
      if (!d.Computed)
        offset += d.ValueSize + 1;
  bool anyCalculated = false;
  for (TFieldDefinition& d : fieldDefs_) {
    d.Expression = 0;
    if (d.Computed) {
      d.Offset = static_cast<std::uint16_t>(std::min<std::int32_t>(offset, UINT16_MAX));
      offset += d.ValueSize + 1;
      anyCalculated = true;
    }
  }
  // Despite its name, this holds the first byte after the calculated values. SetFieldOrigins goes
  // on from here.
  calcFieldOffset_ = offset;
  hasCalcFields_ = anyCalculated;
  // Only buffers already in use are resized, and bytes gained are zero. A resize may move a
  // buffer, so a pointer into one must not be kept across this call.
  for (auto& buffer : recordBuffers_)
    if (!buffer.empty())
      buffer.resize(static_cast<std::size_t>(GetRecordBufferSize()), 0);
}

void TDataCursor::SetFieldOrigins() {
  std::int32_t offset = calcFieldOffset_ > 0 ? calcFieldOffset_ : (recordSize_ > 0 ? recordSize_ : kRecordFieldsOffset);
  const std::string database =
      directory_.GetPath().empty() ? directory_.GetDatabaseName() : RemoveTrailingBackslash(directory_.GetPath());
  for (TFieldDefinition& d : fieldDefs_) {
    // Offset 0 means not placed yet, since real offsets begin at 25. Fields placed by
    // AssignFieldDefs keep their place, and a second call does not move them again.
    if (d.Computed && d.Offset == 0) {
      d.Offset = static_cast<std::uint16_t>(std::min<std::int32_t>(offset, UINT16_MAX));
      offset += d.ValueSize + 1;
    }
    std::string origin = tableName_ + "." + std::string(d.Name.View());
    // Both the origin and the database text are cut to 100 bytes rather than refused.
    origin.resize(std::min<std::size_t>(origin.size(), kMaxOriginLength));
    d.Origin.Assign(origin);
    d.OriginNo = d.FieldNo;
    d.OriginDatabase.Assign(database.substr(0, kMaxOriginLength));
  }
  calcFieldOffset_ = offset;
}

// Names and offsets are not compared, so a renamed or moved field counts as unchanged. A subtype
// counts only when a plain field becomes an autoinc one, not the other way round.
bool TDataCursor::FieldDefChanged(const TFieldDefinition& tableDef, const TFieldDefinition& newDef) {
  return tableDef.FieldNo != newDef.FieldNo || tableDef.DataType != newDef.DataType ||
         (newDef.SubType == stAutoInc && tableDef.SubType == stNone) || tableDef.ValueSize != newDef.ValueSize ||
         tableDef.Scale != newDef.Scale || tableDef.Required != newDef.Required ||
         tableDef.CharCase != newDef.CharCase || tableDef.Compression != newDef.Compression ||
         TextsDiffer(tableDef.MinValue.View(), newDef.MinValue.View()) ||
         TextsDiffer(tableDef.MaxValue.View(), newDef.MaxValue.View()) ||
         TextsDiffer(tableDef.DefaultValue.View(), newDef.DefaultValue.View());
}

bool TDataCursor::IndexDefChanged(const TIndexDefinition& tableDef, const TIndexDefinition& newDef,
                                  const TFieldDefinition* newFields, std::int32_t count) const {
  // Equal field counts are settled here, so the loop below can follow the table's list alone.
  if (tableDef.KeyLength != newDef.KeyLength || tableDef.FieldCount != newDef.FieldCount ||
      tableDef.CaseInsensitive != newDef.CaseInsensitive || tableDef.Unique != newDef.Unique ||
      tableDef.Compression != newDef.Compression)
    return true;
  for (int i = 0; i < kMaxIndexFieldCount && tableDef.FieldNumbers[i] != 0; ++i) {
    const std::int16_t number = newDef.FieldNumbers[i];
    if (number != tableDef.FieldNumbers[i] || newDef.DescendingFields[i] != tableDef.DescendingFields[i])
      return true;
    // The pseudo-fields have no definition that could have changed.
    if (number == kRecordIDFieldNo || number == kRecordHashFieldNo)
      continue;
    const TFieldDefinition* newField = FieldByNumber(newFields, count, number);
    if (!newField)
      RaiseError(KESTRO_OUTOFRANGE, {}, std::to_string(number));
    // Without an open table there is no old definition to compare, and the index is then reported
    // as changed.
    const TFieldDefinition* oldField =
        table_ ? table_->DataFile().FindFieldDefinition(tableDef.FieldNumbers[i]) : nullptr;
    if (!oldField || FieldDefChanged(*oldField, *newField))
      return true;
  }
  return false;
}

// Turns field numbers into positions counted from 1. With fields numbered 10, 20 and 30, an index
// on 30, 10 becomes 3, 1. A number that no field carries is left as it is.
void TDataCursor::MapIndexFieldNumbers(TIndexDefinition& definition) const {
  TDataFile& data = DataFile();
  const std::int32_t count = data.GetFieldCount();
  for (int i = 0; i < kMaxIndexFieldCount && definition.FieldNumbers[i] != 0; ++i) {
    const std::int16_t number = definition.FieldNumbers[i];
    if (number == kRecordIDFieldNo || number == kRecordHashFieldNo)
      continue;
    for (std::int32_t p = 1; p <= count; ++p)
      if (data.GetFieldDefinition(p)->FieldNo == number) {
        definition.FieldNumbers[i] = static_cast<std::int16_t>(p);
        break;
      }
  }
}

// The indexes must be mapped before the fields are renumbered: the mapping looks up the old
// FieldNo values, which the loop over the data file's definitions overwrites.
void TDataCursor::RenumberFieldDefs() {
  TIndexFile& index = IndexFile();
  const std::int32_t secondary = index.GetSecondaryCount();
  auto remap = [&](std::uint8_t slot) {
    TIndexDefinition d;
    std::memcpy(&d, &index.GetIndexDefinition(slot), sizeof d);
    MapIndexFieldNumbers(d);
    SetIndexFields(slot, d);
  };
  for (std::int32_t slot = 0; slot <= secondary; ++slot)
    remap(static_cast<std::uint8_t>(slot));
  // The text index has its own slot outside 0 to the secondary count, so the loop does not reach
  // it.
  remap(kTextIndexSlot);
  TDataFile& data = DataFile();
  for (std::int32_t p = 1; p <= data.GetFieldCount(); ++p)
    data.GetFieldDefinition(p)->FieldNo = static_cast<std::int16_t>(p);
  for (std::size_t p = 0; p < fieldDefs_.size(); ++p)
    fieldDefs_[p].FieldNo = static_cast<std::int16_t>(p + 1);
  data.MarkDefinitionsChanged();
  LoadIndexDefinition();
}

// ---------------------------------------------------------------------------
// Table operations

void TDataCursor::CreateTable(const TCreateTableOptions& options, std::int32_t fieldCount, TFieldDefinition* fields,
                              std::int32_t indexCount, TIndexDefinition* indexes) {
  CommitPendingTransaction();
  try {
    CheckExclusive();
    CheckWritable();
    // Rounding comes before the checks, so the sizes that are checked are the ones that get stored
    // or sent.
    const std::int32_t pageSize = RoundUpTo8(options.IndexPageSize);
    const std::int32_t blockSize = RoundUpTo8(options.BlobBlockSize);
    CheckTableDefinitions(options.LocaleId, options.Encrypted, options.Password, pageSize, blockSize,
                          options.LastAutoInc, fieldCount, fields, indexCount, indexes, false);
    // Runs after the definition checks, so faulty definitions are reported first even when the
    // table exists.
    if (!options.Overwrite && directory_.TableExists(tableName_, false, TemporaryFiles))
      RaiseError(KESTRO_TABLEEXISTS);
    // The server receives the rounded sizes and the normalised definitions. The local steps below,
    // the text parameters among them, are skipped.
    if (IsRemote()) {
      RemoteCreateTable(options, pageSize, blockSize, fieldCount, fields, indexCount, indexes);
      return;
    }

    TTableCreation creation;
    TDataTableProperties& p = creation.Properties;
    p.Locale = static_cast<std::uint32_t>(options.LocaleId);
    p.UserMajorVersion = options.UserMajorVersion;
    p.UserMinorVersion = options.UserMinorVersion;
    p.LastAutoInc = options.LastAutoInc;
    p.BlobBlockSize = blockSize;
    p.IndexPageSize = pageSize;
    p.Description = options.Description.substr(0, kMaxDescriptionLength);
    p.Encrypted = options.Encrypted;
    creation.Password = options.Encrypted ? options.Password : std::string();
    creation.Fields.assign(fields, fields + fieldCount);
    // One more than indexCount, to take the primary in slot 0 along. The text index lies in its
    // own slot and is copied separately.
    creation.Indexes.assign(indexes, indexes + indexCount + 1);
    std::memcpy(&creation.TextIndex, &indexes[kTextIndexSlot], sizeof creation.TextIndex);
    creation.Scratch = ScratchFiles;

    TDataTable* table = directory_.CreateTable(tableName_, creation, TemporaryFiles, Exclusive);
    TTableClose how;
    how.SourceTable = SourceTable;
    how.ResultTable = ResultTable;
    // The new table is closed again so that the cursor can open it by its ordinary path below.
    directory_.CloseTable(table, how);

    // The parameters are stored with the new table, the defaults too, so
    // that its index file carries them from the start. A table that cannot
    // store them is taken away again, as a failed creation of its files is.
    try {
      TLocaleStringList stopWords;
      TCharSet space, include;
      TDataEngine::GetDefaultTextIndexParams(stopWords, space, include);
      // An empty set, or a null stop word list further down, means that the default applies; each
      // of the three is chosen on its own.
      if (!options.SpaceChars.Empty())
        space = options.SpaceChars;
      if (!options.IncludeChars.Empty())
        include = options.IncludeChars;
      // Opened as an alteration opens: definitions whose numbers are no
      // positions are the alteration's to settle, not this open's to refuse.
      // An open that falls back to reading only (the files refused writing
      // a moment after they were made) cannot store them.
      const bool alterMode = AlterMode;
      const bool readOnly = ReadOnly;
      AlterMode = true;
      try {
        OpenCursor();
        AlterMode = alterMode;
        if (ReadOnly)
          RaiseError(KESTRO_OSEACCES);
      } catch (...) {
        // Both flags are put back on failure, because the open may have switched ReadOnly on and
        // the caller would otherwise find its cursor changed.
        AlterMode = alterMode;
        ReadOnly = readOnly;
        throw;
      }
      SetTextIndexParams(options.StopWords ? options.StopWords : &stopWords, space, include);
      CloseCursor(false);
    } catch (...) {
      // The cursor is closed before the files are deleted, as it may still hold them open. The
      // bare throw then passes on the first error.
      DropDuringUnwind([this] { CloseCursor(true); });
      DropDuringUnwind([this] { directory_.DeleteTable(tableName_); });
      throw;
    }
  } catch (...) {
    // Covers faults from the guards and the creation itself, and is also passed after the inner
    // handler has run.
    DropDuringUnwind([this] { CloseCursor(true); });
    throw;
  }
}

void TDataCursor::CheckDeletableHeader() {
  std::uint8_t header[kFileHeaderSize];
  // Asks the session for the password of an encrypted table, old or current.
  std::string password;
  ReadDataHeader(header, &password);
  // Refuses to delete or rename a table whose header carries a signature other than that of the
  // running engine.
  if (std::memcmp(header + kHeaderSignatureOffset, Engine().SignatureDigest().data(),
                  Engine().SignatureDigest().size()) != 0)
    RaiseError(KESTRO_BADSIGNATURE);
}

void TDataCursor::DeleteTable() {
  CommitPendingTransaction();
  CheckNotOpen();
  // Runs before the remote branch, so a remote table has to pass it too.
  CheckDeletableHeader();
  if (IsRemote()) {
    RemoteTableRequest(REQUEST_DELETETABLE, nullptr);
    return;
  }
  directory_.DeleteTable(tableName_);
}

void TDataCursor::RenameTable(std::string_view newName) {
  CommitPendingTransaction();
  CheckNotOpen();
  CheckDeletableHeader();
  if (IsRemote()) {
    RemoteTableRequest(REQUEST_RENAMETABLE, &newName);
    return;
  }
  // The same directory is both source and target, and false asks for a plain rename.
  // BackupTableFiles makes the same call with true and an unchanged name.
  directory_.RenameTable(tableName_, directory_, false, newName);
}

void TDataCursor::EmptyTable() {
  CommitPendingTransaction();
  CheckExclusive();
  CheckWritable();
  // Unlike deleting and renaming, emptying needs the table open in this cursor.
  if (!isOpen_ || !table_)
    RaiseError(KESTRO_NOCURRREC);
  if (IsRemote()) {
    FreeAllBlobs(true, true);
    RemoteEmptyTable();
    return;
  }
  // The parameter chain goes with the index pages; keep it in memory.
  LoadTextIndexParams();
  // The blobs are released while the files still have their contents; after EmptyFiles there would
  // be nothing left to release them against.
  FreeAllBlobs(true, true);
  table_->EmptyFiles();
  // Marks the parameters kept in memory as changed, since their stored copy went with the index
  // pages.
  textParamsChanged_ = true;
  SaveChangeCounters();
  // The index definition is reloaded and the filters are applied again before positioning, as all
  // of them were built on the old contents.
  LoadIndexDefinition();
  ApplyFilters();
  SetToBegin();
}

// ---------------------------------------------------------------------------
// File operations

void TDataCursor::BackupTableFiles() { directory_.RenameTable(tableName_, directory_, true, tableName_); }

void TDataCursor::MoveTableFiles(TDataDirectory& target, std::string_view newName) {
  directory_.RenameTable(tableName_, target, false, newName);
}

// The files come from source under incomingName and take this cursor's table name. This works on
// local files only, so a remote session is refused.
void TDataCursor::ReplaceTableFiles(TDataDirectory& source, std::string_view incomingName, bool keepBackup) {
  CheckNotOpen();
  if (IsRemote())
    RaiseError(KESTRO_REMOTECONNECT);
  directory_.ReplaceTable(tableName_, source, incomingName, keepBackup);
}

void TDataCursor::BackupIndexFile(TDataDirectory& target) {
  if (!table_)
    RaiseError(KESTRO_NOCURRREC);
  table_->BackupIndexFile(target);
}

void TDataCursor::RestoreIndexFile(TDataDirectory& target, bool keepCurrent, bool deleteBackup) {
  if (!table_)
    RaiseError(KESTRO_NOCURRREC);
  table_->RestoreIndexFile(target, keepCurrent, deleteBackup);
}

// The cursor's loaded index definition, filters and position are not refreshed here, as they are
// in EmptyTable.
void TDataCursor::EmptyIndexFile() {
  if (!table_)
    RaiseError(KESTRO_NOCURRREC);
  table_->EmptyIndexFile();
}

}  // namespace kestro

// UNION, INTERSECT and EXCEPT: the rows of each set operand are folded into
// the first query's result table in statement order. Rows are compared by
// their record hash, computed by the result cursor as for every stored
// result row (BLOB and hidden columns left out), through a temporary "Merge"
// index over the hash. The index keeps no counts, so nothing here relies on
// its record numbers; a unique one is built with duplicates deleted, as the
// first query's own rows may repeat.
#include <cstring>

#include "engine/core/cursor/DataCursor.h"
#include "engine/core/files/BlobFile.h"
#include "engine/library/text/FieldConversion.h"
#include "engine/library/text/FormatSettings.h"
#include "engine/sql/DataQuery.h"
#include "engine/sql/RunHelpers.h"

namespace kestro {

namespace {

constexpr std::string_view kMergeIndexName = "Merge";
constexpr std::int16_t kMatched = -1;

bool IsMarked(const std::uint8_t* row, const TFieldDefinition& mark) { return row[mark.Offset] != 0; }

void SetMark(std::uint8_t* row, const TFieldDefinition& mark, bool on) {
  std::memset(row + mark.Offset, 0, mark.ValueSize + 1u);
  if (!on)
    return;
  row[mark.Offset] = 1;
  std::memcpy(row + mark.Offset + 1, &kMatched, sizeof kMatched);
}

}  // namespace

void TDataQuery::AddMergeIndex(std::uint8_t operation) {
  TIndexDefinition d;
  std::memset(&d, 0, sizeof d);
  d.Name.Assign(kMergeIndexName);
  d.FieldCount = 1;
  d.FieldNumbers[0] = kRecordHashFieldNo;
  d.Unique = operation % 2 == 1 ? 1 : 0;
  d.Compression = icDuplicateByte;
  d.TextIndex = 1;  // keeps no counts
  // The first query's rows may repeat: a unique index keeps each row once.
  TargetCursor->AddSecondaryIndex(d, true);
  TargetCursor->SetIndexName(kMergeIndexName);
}

void TDataQuery::DropMergeIndex() noexcept {
  if (!TargetCursor || !TargetCursor->IsOpen())
    return;
  DropDuringUnwind([this] { TargetCursor->ResetRange(); });
  if (!TargetCursor->IndexExists(kMergeIndexName))
    return;
  DropDuringUnwind([this] {
    TargetCursor->DeleteIndex(kMergeIndexName);
    TargetCursor->SetIndexNumber(0);
  });
}

TDataQuery::TOperandColumns TDataQuery::OperandColumns(const TDataQuery& operand) const {
  const TDataCursor& cursor = *TargetCursor;
  const TDataCursor& source = *operand.TargetCursor;
  const std::size_t visible = std::min(VisibleCount(), operand.SelectItems.size());
  TOperandColumns layout;
  std::vector<TOperandColumn>& columns = layout.Columns;
  columns.reserve(visible);
  layout.Aligned = visible != 0;
  for (std::size_t i = 0; i < visible; ++i) {
    const TFieldDefinition& mine = cursor.GetFieldDef(SelectItems[i]->ResultFieldNumber);
    const TFieldDefinition& theirs = source.GetFieldDef(operand.SelectItems[i]->ResultFieldNumber);
    if (theirs.DataType == dtBlob || mine.DataType == dtBlob)
      layout.Aligned = false;
    if (theirs.DataType == dtBlob)
      continue;
    const std::uint16_t room =
        mine.DataType == dtString && mine.ValueSize > 0 ? std::uint16_t(mine.ValueSize - 1) : mine.ValueSize;
    if (theirs.Offset != mine.Offset || theirs.ValueSize != mine.ValueSize || theirs.DataType != mine.DataType ||
        (!columns.empty() && columns.back().MineOffset + 1u + columns.back().MineSize != mine.Offset))
      layout.Aligned = false;
    columns.push_back({theirs.Offset, theirs.ValueSize, mine.Offset, mine.ValueSize, room, theirs.DataType,
                       mine.DataType, mine.Scale});
  }
  return layout;
}

void TDataQuery::ConvertOperandRow(const TOperandColumns& layout, const std::uint8_t* in, std::uint8_t* row,
                                   std::vector<std::uint8_t>& value) {
  const std::vector<TOperandColumn>& columns = layout.Columns;
  if (layout.Aligned) {
    // One copy of the span, then what the copy by column leaves as the
    // empty row has it: a NULL's value bytes and a text's last byte zero.
    const TOperandColumn& last = columns.back();
    const std::size_t from = columns.front().MineOffset;
    std::memcpy(row + from, in + from, last.MineOffset + 1u + last.MineSize - from);
    for (const TOperandColumn& c : columns) {
      std::uint8_t* at = row + c.MineOffset;
      if (*at == 0) {
        std::memset(at + 1, 0, c.MineSize);
        continue;
      }
      *at = 1;
      if (c.Room != c.MineSize)
        at[1 + c.Room] = 0;
    }
    return;
  }
  for (const TOperandColumn& c : columns) {
    if (in[c.TheirsOffset] == 0)
      continue;
    row[c.MineOffset] = 1;
    // A value of the same type and size goes across as it is.
    if (c.TheirsType == c.MineType && c.TheirsSize == c.MineSize) {
      std::memcpy(row + c.MineOffset + 1, in + c.TheirsOffset + 1, c.Room);
      continue;
    }
    std::memcpy(value.data(), in + c.TheirsOffset + 1, c.TheirsSize);
    ClearAfterValue(value.data(), c.TheirsSize, c.MineSize, value.size());
    if (c.TheirsType != c.MineType &&
        !ConvertFieldValue(c.TheirsType, c.TheirsSize, value.data(), c.MineType, c.MineSize, c.MineScale,
                           DefaultFormatSettings()))
      RaiseExecutionError("Internal error: type mismatch between columns in UNION, INTERSECT, or EXCEPT operation");
    std::memcpy(row + c.MineOffset + 1, value.data(), c.Room);
  }
}

void TDataQuery::MergeSetOperations() {
  TDataCursor& cursor = *TargetCursor;
  cursor.ResyncToTable();
  std::vector<std::uint8_t> row = cursor.NewRecordBuffer();
  std::vector<std::uint8_t> found = cursor.NewRecordBuffer();
  std::vector<std::uint8_t> value(kValueBufferSize);
  std::vector<std::uint8_t> blob;
  auto dropIndex = OnScopeExit([this] { DropMergeIndex(); });
  // A copy: adding and dropping the merge index reloads the cursor's definitions.
  TFieldDefinition markField;
  std::memset(&markField, 0, sizeof markField);
  if (IntersectMarkField)
    markField = cursor.GetFieldDef(IntersectMarkField);
  const TFieldDefinition* mark = IntersectMarkField ? &markField : nullptr;
  TModifyOptions rewrite;
  rewrite.SkipUniqueChecks = true;
  TAppendOptions append;
  append.SkipUniqueChecks = true;
  append.KeepAutoIncValues = true;
  const std::size_t visible = VisibleCount();
  const bool hashRows = ResultRowsNeedHash();

  for (auto& owned : SetBranches) {
    TDataQuery& operand = *owned;
    const std::uint8_t operation = operand.SetOperation;
    if (operation != kSetUnionAll)
      AddMergeIndex(operation);
    TDataCursor& source = *operand.TargetCursor;
    const TOperandColumns columns = OperandColumns(operand);
    std::vector<std::uint8_t> in = source.NewRecordBuffer();
    source.SetToBegin();
    while (source.GetNextRecord(in.data()) == 0) {
      if (TDataCursor::GetRecordStatus(in.data()) != 0)
        continue;
      cursor.InitRecord(row.data());
      ConvertOperandRow(columns, in.data(), row.data(), value);
      for (std::size_t i = 0; i < visible && i < operand.SelectItems.size(); ++i) {
        const std::int32_t theirsNumber = operand.SelectItems[i]->ResultFieldNumber;
        const TFieldDefinition& theirs = source.GetFieldDef(theirsNumber);
        // BLOBs are no part of the hash: only a row that may be appended
        // takes its BLOBs.
        if (in[theirs.Offset] == 0 || theirs.DataType != dtBlob ||
            (operation != kSetUnion && operation != kSetUnionAll))
          continue;
        const std::uint32_t size = source.OpenBlob(theirsNumber, in.data(), bmReadOnly);
        blob.resize(size);
        if (size > 0)
          (void)source.GetBlob(theirsNumber, in.data(), 0, blob.data(), size, false);
        source.FreeBlob(theirsNumber, in.data(), false);
        TBlobOpen how;
        how.FreeOnRelease = true;
        cursor.OpenBlob(SelectItems[i]->ResultFieldNumber, row.data(), bmReadWrite, how);
        cursor.PutBlob(SelectItems[i]->ResultFieldNumber, row.data(), 0, blob.data(), size, false);
      }
      if (operation == kSetUnionAll && gatheredRows_) {
        gatheredRows_->Add(row.data());
      } else if (operation == kSetUnionAll) {
        append.ComputeHash = hashRows;
        cursor.AppendRecord(row.data(), append);
        append.ComputeHash = true;
      } else {
        std::uint8_t hash[kRecordHashSize];
        cursor.ComputeRecordHash(row.data(), hash);
        TDataCursor::SetRecordHash(row.data(), hash);
        const bool match = cursor.FindExactKey(row.data(), found.data());
        if (operation == kSetUnion) {
          if (!match) {
            append.ComputeHash = false;
            cursor.AppendRecord(row.data(), append);
            append.ComputeHash = true;
          }
        } else if (operation == kSetIntersect) {
          if (match && mark && !IsMarked(found.data(), *mark)) {
            (void)cursor.GetCurRecord(found.data(), true);
            SetMark(found.data(), *mark, true);
            cursor.ModifyRecord(found.data(), rewrite);
          }
        } else if (operation == kSetIntersectAll) {
          // The first row of this hash that no earlier row matched; the
          // index is walked by its keys, never by record numbers.
          for (bool more = match && mark; more; more = cursor.GetNextRecord(found.data()) == 0) {
            if (std::memcmp(found.data() + kRecordHashOffset, hash, kRecordHashSize) != 0)
              break;
            if (IsMarked(found.data(), *mark))
              continue;
            (void)cursor.GetCurRecord(found.data(), true);
            SetMark(found.data(), *mark, true);
            cursor.ModifyRecord(found.data(), rewrite);
            break;
          }
        } else if (match) {
          cursor.DeleteRecord(found.data());
        }
      }
      if (cursor.OpenBlobCount() != 0)
        cursor.FreeAllBlobs(true, false);  // a row not appended leaves its BLOBs unwritten
    }
    if ((operation == kSetIntersect || operation == kSetIntersectAll) && mark) {
      // The rows this operand did not match go; the kept ones lose their
      // mark, so that a following INTERSECT matches against them afresh.
      // The walk goes by the primary index: the merge index keeps no
      // counts, so nothing but its key searches positions by it.
      cursor.SetIndexNumber(0);
      WalkDeletingRows(cursor, found.data(), [&](std::uint8_t* kept) {
        if (!IsMarked(kept, *mark))
          return true;
        (void)cursor.GetCurRecord(kept, true);
        SetMark(kept, *mark, false);
        cursor.ModifyRecord(kept, rewrite);
        return false;
      });
    }
    DropMergeIndex();
  }
  if (gatheredRows_)
    gatheredRows_->Flush();
  if (TopCount != -1) {
    // The last row of the order goes, again from the end each time: a
    // deletion leaves the cursor on the row after, so that a step back
    // from there would pass over a row that belongs to the rest.
    cursor.SetIndexNumber(0);
    while (cursor.GetRecordCount() > TopCount) {
      cursor.SetToEnd();
      if (cursor.GetPriorRecord(found.data()) != 0)
        break;
      cursor.DeleteRecord(found.data());
    }
  }
}

}  // namespace kestro

// INSERT, UPDATE and DELETE: values stored into the target's rows with
// conversion to the column types, and the statement's own transaction on the
// target table (unless the database is in one already), committed every so
// many rows without ending it. An UPDATE changes each target row once per
// driver visit: the rows done are remembered for the run, one bit a record,
// so a row whose new key lies ahead of the walk is not met and changed again.
#include <algorithm>
#include <cstring>

#include "engine/core/cursor/DataCursor.h"
#include "engine/core/engine/DataEngine.h"
#include "engine/core/files/BlobFile.h"
#include "engine/core/tables/DataDirectory.h"
#include "engine/library/expression/ExpressionEvaluator.h"
#include "engine/library/system/RecordsBitmap.h"
#include "engine/library/text/FieldConversion.h"
#include "engine/library/text/FormatSettings.h"
#include "engine/library/text/LocaleCollation.h"
#include "engine/sql/DataQuery.h"
#include "engine/sql/JoinTrees.h"
#include "engine/sql/RunHelpers.h"

namespace kestro {

namespace {

constexpr std::size_t kMaxValueBytes = 513;
constexpr std::size_t kConversionBuffer = 1024;

// An UPDATE's rows worked out ahead, a batch at a time, so that the batch's
// record hashes are made together (TDataCursor::HashRecordsAhead). Only a
// walk in physical order through a filter knows its next rows, and only
// SET values that read the row alone may be worked out early. A row met
// later takes its worked-out image only when it reads byte for byte as the
// record read ahead; otherwise it is worked out as ever, and a hash that
// finds no equal bytes is made as ever.
class TUpdateLookAhead {
public:
  static constexpr std::int32_t kBatch = 16;
  // Below this many a batch hashes no faster than one record at a time.
  static constexpr std::int32_t kLeast = 8;

  TUpdateLookAhead(TDataCursor& cursor, std::size_t size, bool eligible)
      : cursor_(cursor), size_(size), on_(eligible && size > 0) {}
  ~TUpdateLookAhead() {
    if (on_)
      cursor_.DropHashesAhead();
  }
  TUpdateLookAhead(const TUpdateLookAhead&) = delete;
  TUpdateLookAhead& operator=(const TUpdateLookAhead&) = delete;

  // Row holds record N as the cursor gave it for its edit; Work works the
  // SET values out into a row. True when Row now holds the new image, from
  // the batch read ahead (made here when none covers N).
  template <typename TWork>
  bool Take(std::uint8_t* row, std::int32_t n, TWork&& work) {
    if (!on_)
      return false;
    if (next_ >= count_ || n > numbers_[count_ - 1])
      ReadAhead(row, n, work);
    for (std::int32_t i = next_; i < count_; ++i) {
      if (numbers_[i] != n)
        continue;
      next_ = i + 1;
      if (std::memcmp(row, Image(read_, i), size_) != 0)
        return false;
      std::memcpy(row, Image(written_, i), size_);
      return true;
    }
    return false;
  }

private:
  std::uint8_t* Image(std::vector<std::uint8_t>& images, std::int32_t i) { return images.data() + size_ * i; }

  template <typename TWork>
  void ReadAhead(std::uint8_t* row, std::int32_t n, TWork& work) {
    next_ = count_ = 0;
    numbers_[0] = n;
    const std::int32_t found = 1 + cursor_.UpcomingRecords(numbers_ + 1, kBatch - 1);
    if (found < kLeast)
      return;
    read_.resize(size_ * kBatch);
    written_.resize(size_ * kBatch);
    std::memcpy(Image(read_, 0), row, size_);
    std::int32_t ready = 0;
    try {
      for (std::int32_t i = 1; i < found && cursor_.PeekRecordAt(numbers_[i], Image(read_, i)); ++i)
        ready = i;
      ++ready;
      // Each image is worked out in the row buffer, where the values read
      // their columns; the row is put back after.
      for (std::int32_t i = 0; i < ready; ++i) {
        std::memcpy(row, Image(read_, i), size_);
        try {
          work(row);
        } catch (...) {
          ready = i;  // its own turn raises it, where it would have
          break;
        }
        std::memcpy(Image(written_, i), row, size_);
      }
    } catch (...) {
      ready = 0;  // a read that failed is made again by the walk
    }
    std::memcpy(row, Image(read_, 0), size_);
    if (ready < kLeast)
      return;
    const std::uint8_t* images[kBatch];
    for (std::int32_t i = 0; i < ready; ++i)
      images[i] = Image(written_, i);
    if (!cursor_.HashRecordsAhead(images, static_cast<std::size_t>(ready))) {
      on_ = false;
      return;
    }
    count_ = ready;
  }

  TDataCursor& cursor_;
  const std::size_t size_;
  bool on_;
  std::int32_t numbers_[kBatch] = {};
  std::int32_t count_ = 0;
  std::int32_t next_ = 0;
  std::vector<std::uint8_t> read_;
  std::vector<std::uint8_t> written_;
};

// The statement's own transaction on the target table, or the database's
// running one; counts the changed rows and commits every Interval of them.
class TChangeTransaction {
public:
  TChangeTransaction(TDataQuery& query, TSourceTable& target) : query_(query), target_(target) {
    TDataDirectory& directory = *target.Directory;
    if (query.CommitIntervalGiven && query.CommitInterval < 1)
      query.RaiseExecutionError("COMMIT INTERVAL must be at least 1");
    own_ = !directory.InTransaction();
    if (query.CommitIntervalGiven) {
      interval_ = query.CommitInterval;
    } else if (own_) {
      const TEngineSettings& settings = directory.Engine().Settings;
      const std::int32_t size = std::max(target.Cursor->GetRecordSize(), 1);
      interval_ = std::max(std::min(2 * settings.MaxTableDataBufferSize / size, settings.MaxTableDataBufferCount), 1);
    }
    if (own_) {
      tables_.push_back(target.TableName);
      directory.StartTransaction(&tables_);
      // Every row changed stays locked until the transaction ends; the table
      // lock, when free at once, stands for all of them: one lock, where a
      // lock a row costs the OS a pass over every lock still held. Taken
      // only when no one holds a record, it overrides no edit and waits for
      // none; otherwise the rows are locked one by one.
      try {
        tableLocked_ = target.Cursor->TryLockTable();
      } catch (...) {
        DropDuringUnwind([&directory] { directory.RollbackTransaction(); });
        throw;
      }
    }
  }

  ~TChangeTransaction() {
    if (own_ && !ended_)
      DropDuringUnwind([this] {
        UnlockTable();
        target_.Directory->RollbackTransaction();
      });
  }

  TChangeTransaction(const TChangeTransaction&) = delete;
  TChangeTransaction& operator=(const TChangeTransaction&) = delete;

  void RowChanged() {
    ++count_;
    const bool step = interval_ > 0 && count_ % interval_ == 0;
    if (own_ || query_.CommitIntervalGiven) {
      if (step) {
        target_.Directory->CommitTransaction({.Flush = query_.CommitFlush, .EndTransaction = false});
        target_.Cursor->SaveChangeCounters();
        query_.RowsAffected = count_;
      } else if (!own_) {
        query_.RowsAffected = count_;
      }
    } else {
      query_.RowsAffected = count_;
    }
  }

  // Commits and ends an own transaction; an aborted one is rolled back to
  // its last intermediate commit.
  void Finish(bool aborted) {
    if (!own_)
      return;
    UnlockTable();
    if (aborted) {
      ended_ = true;
      target_.Directory->RollbackTransaction();
      return;
    }
    target_.Directory->CommitTransaction({.Flush = query_.CommitFlush});
    ended_ = true;
    query_.RowsAffected = count_;
  }

private:
  // Inside the transaction the table lock stays held until it ends.
  void UnlockTable() {
    if (!tableLocked_)
      return;
    tableLocked_ = false;
    target_.Cursor->UnlockTable();
  }

  TDataQuery& query_;
  TSourceTable& target_;
  std::vector<std::string> tables_;
  bool tableLocked_ = false;
  bool own_ = false;
  bool ended_ = false;
  std::int32_t interval_ = 0;
  std::int32_t count_ = 0;
};

// Adds record N (none when 0) to Done, growing it by doubling.
void MarkDone(TRecordsBitmap& done, std::int32_t n) {
  if (n <= 0)
    return;
  const auto record = static_cast<std::uint32_t>(n);
  if (record > done.RecordCount())
    done.SetRecordCount(std::max(record, 2 * done.RecordCount()));
  done.SetBit(n);
}

bool IsTextValue(const TExpToken& value) {
  return value.DataType == dtString || (value.DataType == dtBlob && value.SubType == stMemo);
}

}  // namespace

void TDataQuery::SetTargetNoResync(bool on) {
  TSourceTable* target = DriverTable();
  if (!target)
    return;
  for (auto& table : SourceTables)
    if (table->Cursor && CompareShortText(table->DatabaseName, target->DatabaseName) == 0 &&
        CompareShortText(table->TableName, target->TableName) == 0)
      table->Cursor->ChangeCheckOff = on;
}

void TDataQuery::StoreTargetValue(const TUpdateField& field, TExpToken& value, std::uint8_t* row, bool update) {
  TDataCursor& cursor = *DriverTable()->Cursor;
  const bool isNull = value.IsNull || !value.Value();
  const auto number = static_cast<std::int32_t>(field.FieldNumber);
  if (field.DataType == dtBlob) {
    if (isNull && !update) {
      cursor.SetFieldData(number, row, nullptr);
      return;
    }
    TBlobOpen how;
    how.FreeOnRelease = true;
    cursor.OpenBlob(number, row, bmReadWrite, how);
    if (update)
      cursor.TruncateBlob(number, row, 0, false);
    if (isNull)
      return;
    const std::size_t size =
        IsTextValue(value) ? value.StringValue().size() : static_cast<std::size_t>(std::max(value.DataSize(), 0));
    cursor.PutBlob(number, row, 0, value.Value(), static_cast<std::uint32_t>(size), false);
    return;
  }
  if (isNull) {
    cursor.SetFieldData(number, row, nullptr);
    return;
  }
  const std::size_t size =
      std::min<std::size_t>(static_cast<std::size_t>(std::max(value.DataSize(), 0)), kMaxValueBytes);
  // Zeroed only as far as the field and a conversion can read: the whole
  // buffer, each row of an UPDATE, cost more than storing the value.
  std::uint8_t buffer[kConversionBuffer];
  std::memcpy(buffer, value.Value(), size);
  const std::size_t stored = std::max<std::size_t>(field.Size, cursor.GetFieldDef(number).ValueSize);
  const std::size_t reach = std::min(kConversionBuffer, std::max(size, stored) + 1);
  std::memset(buffer + size, 0, reach - size);
  if (value.DataType != field.DataType && !ConvertFieldValue(value.DataType, size, buffer, field.DataType, field.Size,
                                                             field.Scale, DefaultFormatSettings()))
    RaiseExecutionError("Internal error: type mismatch between column " + field.ColumnName + " and constant value " +
                        field.ItemText + (update ? " in UPDATE statement" : " in INSERT statement"));
  cursor.SetFieldData(number, row, buffer);
}

void TDataQuery::ExecuteInsertValues() {
  RowsAffected = 0;
  TSourceTable& target = *DriverTable();
  TDataCursor& cursor = *target.Cursor;
  std::uint8_t* row = target.RecordBuffer.get();
  cursor.InitRecord(row);
  for (std::size_t i = 0; i < UpdateFields.size() && i < UpdateValues.size(); ++i) {
    TExpToken& value = *UpdateValues[i]->Expression;
    EvaluateConstant(value);
    StoreTargetValue(*UpdateFields[i], value, row, false);
  }
  cursor.AppendRecord(row);
  if (cursor.OpenBlobCount() != 0)
    cursor.FreeAllBlobs(false, false);
  RowsAffected = 1;
}

bool TDataQuery::ExecuteInsertSelect() {
  TSourceTable& target = *DriverTable();
  TDataCursor& cursor = *target.Cursor;
  TDataQuery& source = *SubQueries.front();
  TDataCursor& rows = *source.TargetCursor;
  RowsAffected = 0;
  TChangeTransaction transaction(*this, target);
  // A live source is read into its table's buffer, where its expressions
  // find their columns; a copied one into a row of its result table.
  // The cursor writes the calculated columns after the stored record: the
  // buffer must hold them too.
  TSourceTable* live = source.LiveResult ? source.DriverTable() : nullptr;
  if (live && (!live->RecordBuffer || live->RecordBufferBytes < static_cast<std::size_t>(rows.GetRecordBufferSize())))
    live->AllocRecordBuffer();
  std::vector<std::uint8_t> copied = rows.NewRecordBuffer();
  std::uint8_t* read = live ? live->RecordBuffer.get() : copied.data();
  std::uint8_t* row = target.RecordBuffer.get();
  TRowProgress progress(*this, rows);
  bool aborted = false;
  rows.SetToBegin();
  while (rows.GetNextRecord(read) == 0) {
    if (!progress.Step(rows.GetPhysicalRecordNumber())) {
      aborted = true;
      break;
    }
    if (TDataCursor::GetRecordStatus(read) == 1)
      continue;
    cursor.InitRecord(row);
    for (std::size_t i = 0; i < UpdateFields.size() && i < UpdateValues.size(); ++i) {
      TExpToken& value = *UpdateValues[i]->Expression;
      if (live)
        EvaluateOnCandidateRow(value);
      else
        EvaluateOnRow(source, read, value);
      StoreTargetValue(*UpdateFields[i], value, row, false);
    }
    cursor.AppendRecord(row);
    if (cursor.OpenBlobCount() != 0)
      cursor.FreeAllBlobs(false, false);
    transaction.RowChanged();
  }
  transaction.Finish(aborted);
  if (!aborted)
    progress.Finish();
  return !aborted;
}

void TDataQuery::PlaceChangeConditions() {
  if (Where) {
    WriteWherePlanHeader();
    PlaceWhereConditions(1);
  }
  if (HasJoins)
    OptimizeJoinOrder();
  if (Where)
    PlaceWhereConditions(0);
  WriteScanExpressionPlan();
}

bool TDataQuery::ExecuteUpdate() {
  PlaceChangeConditions();
  TSourceTable& target = *DriverTable();
  // The target drives the walk: its cursor is the driver's.
  TDataCursor& cursor = *target.Cursor;
  TChangeTransaction transaction(*this, target);
  SetTargetNoResync(true);
  auto resyncAgain = OnScopeExit([this] { SetTargetNoResync(false); });
  RowsAffected = 0;
  TRowProgress progress(*this, cursor);
  // The target rows changed on earlier visits of the driver; the row of
  // this visit joins them when the driver moves on, so that every join
  // match of one visit still changes it.
  TRecordsBitmap done;
  done.SetRecordCount(static_cast<std::uint32_t>(std::max(cursor.GetRecordSlotCount(), 1)));
  std::int32_t changedThisVisit = 0;
  std::int32_t visit = cursor.GetPhysicalRecordNumber();
  std::uint8_t* row = target.RecordBuffer.get();
  TModifyOptions rewrite;
  const bool readBack = SourceTables.size() > 1 || HasBlobColumns || BlobColumnsAssigned;
  const auto setValues = [this](std::uint8_t* into) {
    for (std::size_t i = 0; i < UpdateFields.size() && i < UpdateValues.size(); ++i) {
      TExpToken& value = *UpdateValues[i]->Expression;
      EvaluateOnCandidateRow(value);
      StoreTargetValue(*UpdateFields[i], value, into, true);
    }
  };
  // The row buffer is the record's image as stored: no calculated fields
  // after it, nothing of a BLOB in it. Every row the walk reaches is
  // changed (no condition left to test on it), so a value that raises when
  // worked out ahead raises again in its row's turn.
  const bool plainRows = !readBack && !HasJoins && !ScanExpression && !RowJoinCondition && !cursor.HasCalcFields() &&
                         target.RecordBufferBytes >= std::size_t(cursor.GetRecordSize()) &&
                         std::all_of(UpdateFields.begin(), UpdateFields.end(),
                                     [](const auto& f) { return f->DataType != dtBlob; }) &&
                         std::all_of(UpdateValues.begin(), UpdateValues.end(), [&target](const auto& v) {
                           return OnlyOperators(v->Expression.get()) && OnlyPlainColumnsOf(v->Expression.get(), &target);
                         });
  TUpdateLookAhead ahead(cursor, std::size_t(cursor.GetRecordSize()), plainRows);
  bool aborted = false;
  for (bool more = FirstCandidateRow(); more; more = NextCandidateRow()) {
    const std::int32_t driverRecord = cursor.GetPhysicalRecordNumber();
    if (!progress.Step(driverRecord)) {
      aborted = true;
      break;
    }
    if (driverRecord != visit) {
      MarkDone(done, changedThisVisit);
      changedThisVisit = 0;
      visit = driverRecord;
    }
    if (TestScanExpression() && TestRowJoinCondition() && !done.IsSet(driverRecord)) {
      (void)cursor.GetCurRecord(row, true);
      try {
        if (!ahead.Take(row, driverRecord, setValues))
          setValues(row);
        cursor.ModifyRecord(row, rewrite);
        if (cursor.OpenBlobCount() != 0)
          cursor.FreeAllBlobs(false, false);
        // The record keeps its slot. One that stayed in the WHERE's view is
        // read back for the visit's next join match; one that left it is
        // not: the cursor stands on the row after it, and reading there
        // would make the walk's next step pass that row over. Alone, the
        // target has no next match, and the next step reads its own row.
        if (readBack && cursor.GetPhysicalRecordNumber() == driverRecord)
          (void)cursor.GetCurRecord(row);
        changedThisVisit = driverRecord;
        transaction.RowChanged();
      } catch (...) {
        DropDuringUnwind([&cursor] {
          cursor.CancelRecord();
          cursor.FreeAllBlobs(false, false);
        });
        throw;
      }
    }
    if (HasBlobColumns || BlobColumnsAssigned)
      ReleaseSourceBlobs();
  }
  transaction.Finish(aborted);
  if (!aborted)
    progress.Finish();
  return !aborted;
}

bool TDataQuery::ExecuteDelete() {
  PlaceChangeConditions();
  TSourceTable& target = *DriverTable();
  // The target drives the walk: its cursor is the driver's.
  TDataCursor& cursor = *target.Cursor;
  TChangeTransaction transaction(*this, target);
  SetTargetNoResync(true);
  auto resyncAgain = OnScopeExit([this] { SetTargetNoResync(false); });
  RowsAffected = 0;
  TRowProgress progress(*this, cursor);
  bool aborted = false;
  bool more = FirstCandidateRow();
  while (more) {
    if (!progress.Step(cursor.GetPhysicalRecordNumber())) {
      aborted = true;
      break;
    }
    if (!TestScanExpression() || !TestRowJoinCondition()) {
      more = NextCandidateRow();
      continue;
    }
    cursor.DeleteRecord(target.RecordBuffer.get(), false);
    transaction.RowChanged();
    more = NextCandidateRowAfterDelete();
  }
  transaction.Finish(aborted);
  if (!aborted)
    progress.Finish();
  return !aborted;
}

}  // namespace kestro

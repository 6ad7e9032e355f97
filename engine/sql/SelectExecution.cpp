// SELECT execution: a live result is the source table's own cursor under the
// WHERE filter; a canned result is the result table emptied and filled row by
// row from the candidate rows of the driver and its joins (plain rows,
// DISTINCT rows, groups, one grouped row, the identity row), with the
// aggregate arithmetic, the row limits and the TOP order kept while rows are
// appended. Progress is reported at most once per progress step; an abort
// keeps the rows made so far.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <type_traits>
#include <utility>

#include "engine/core/cursor/DataCursor.h"
#include "engine/core/files/BlobFile.h"
#include "engine/core/sessions/DataSession.h"
#include "engine/library/expression/ExpressionEvaluator.h"
#include "engine/library/expression/ExpressionText.h"
#include "engine/library/system/CleanUp.h"
#include "engine/library/system/LargeBlocks.h"
#include "engine/library/text/FieldConversion.h"
#include "engine/library/text/FormatSettings.h"
#include "engine/library/text/LocaleCollation.h"
#include "engine/library/text/NumericHelpers.h"
#include "engine/sql/DataQuery.h"
#include "engine/sql/JoinTrees.h"
#include "engine/sql/QueryStatement.h"
#include "engine/sql/RunHelpers.h"

namespace kestro {

namespace {

template <typename T>
T Load(const std::uint8_t* p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

template <typename T>
void Put(std::uint8_t* p, T value) {
  std::memcpy(p, &value, sizeof value);
}

bool IsNullIn(const std::uint8_t* row, const TFieldDefinition& d) { return row[d.Offset] == 0; }
std::uint8_t* ValueIn(std::uint8_t* row, const TFieldDefinition& d) { return row + d.Offset + 1; }
const std::uint8_t* ValueIn(const std::uint8_t* row, const TFieldDefinition& d) { return row + d.Offset + 1; }

void SetNullIn(std::uint8_t* row, const TFieldDefinition& d) { std::memset(row + d.Offset, 0, d.ValueSize + 1u); }

// Value (Size bytes) as field D's value; a text is cut to the field and
// keeps its terminator. Only the bytes past the value are cleared: clearing
// the whole field first cost as much as the copy, for every value stored.
void StoreIn(std::uint8_t* row, const TFieldDefinition& d, const void* value, std::size_t size) {
  std::uint8_t* at = row + d.Offset;
  at[0] = 1;
  const std::size_t room = d.ValueSize;
  const std::size_t copied = std::min(size, d.DataType == dtString && room > 0 ? room - 1 : room);
  std::memcpy(at + 1, value, copied);
  if (copied < room)
    std::memset(at + 1 + copied, 0, room - copied);
}

void StoreInt32(std::uint8_t* row, const TFieldDefinition& d, std::int32_t value) { StoreIn(row, d, &value, 4); }

void StoreFloat(std::uint8_t* row, const TFieldDefinition& d, double value) { StoreIn(row, d, &value, 8); }

// Whether Source, an integer field, goes into Result, a wider integer
// field, by its value alone.
bool WidensInteger(const TFieldDefinition& source, const TFieldDefinition& result) {
  const bool narrow = (source.DataType == dtSmallInt || source.DataType == dtWord) && source.ValueSize == 2;
  const bool wide = source.DataType == dtInteger && source.ValueSize == 4;
  return ((narrow && result.DataType == dtInteger && result.ValueSize == 4) ||
          ((narrow || wide) && result.DataType == dtLargeInt && result.ValueSize == 8));
}

std::int64_t WidenedInteger(std::uint8_t type, const std::uint8_t* value) {
  switch (type) {
    case dtSmallInt:
      return Load<std::int16_t>(value);
    case dtWord:
      return Load<std::uint16_t>(value);
    default:
      return Load<std::int32_t>(value);
  }
}

// The NULL-is-zero count of an auxiliary count column.
std::int32_t CountIn(const std::uint8_t* row, const TFieldDefinition& d) {
  return IsNullIn(row, d) ? 0 : Load<std::int32_t>(ValueIn(row, d));
}

// Wrapping additions: an overflowing sum wraps as the 32- and 64-bit
// arithmetic of the stored types does, never undefined.
template <typename T>
T WrapAdd(T a, T b) {
  using U = std::make_unsigned_t<T>;
  return static_cast<T>(static_cast<U>(a) + static_cast<U>(b));
}

// Accumulator += Value, both of Type (BCD through currency at Scale).
void AddInto(std::uint8_t type, std::uint8_t scale, std::uint8_t* accumulator, const std::uint8_t* value) {
  switch (type) {
    case dtSmallInt:
      Put<std::int16_t>(accumulator, WrapAdd(Load<std::int16_t>(accumulator), Load<std::int16_t>(value)));
      break;
    case dtWord:
      Put<std::uint16_t>(accumulator,
                         static_cast<std::uint16_t>(Load<std::uint16_t>(accumulator) + Load<std::uint16_t>(value)));
      break;
    case dtInteger:
    case dtDate:
    case dtTime:
      Put<std::int32_t>(accumulator, WrapAdd(Load<std::int32_t>(accumulator), Load<std::int32_t>(value)));
      break;
    case dtLargeInt:
      Put<std::int64_t>(accumulator, WrapAdd(Load<std::int64_t>(accumulator), Load<std::int64_t>(value)));
      break;
    case dtFloat:
    case dtTimestamp:
      Put<double>(accumulator, Load<double>(accumulator) + Load<double>(value));
      break;
    case dtBCD:
      (void)CurrencyToBcd(scale, accumulator, WrapAdd<std::int64_t>(BcdToCurrency(accumulator), BcdToCurrency(value)));
      break;
    default:
      break;
  }
}

template <typename T>
int Order(T a, T b) {
  return (a > b) - (a < b);
}

// Value A against B of Type: negative, 0 or positive.
int CompareIn(std::uint8_t type, const std::uint8_t* a, const std::uint8_t* b, std::uint32_t locale) {
  switch (type) {
    case dtString:
      return CompareLocaleStrings(locale, reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b), 0, false);
    case dtSmallInt:
      return Order(Load<std::int16_t>(a), Load<std::int16_t>(b));
    case dtWord:
    case dtBoolean:
      return Order(Load<std::uint16_t>(a), Load<std::uint16_t>(b));
    case dtInteger:
    case dtDate:
    case dtTime:
      return Order(Load<std::int32_t>(a), Load<std::int32_t>(b));
    case dtLargeInt:
      return Order(Load<std::int64_t>(a), Load<std::int64_t>(b));
    case dtFloat:
    case dtTimestamp:
      return Order(Load<double>(a), Load<double>(b));
    case dtBCD:
      return Order(BcdToCurrency(a), BcdToCurrency(b));
    default:
      return 0;
  }
}

// Sum / Count of Type (integers truncate toward zero, BCD is rounded).
void DivideIn(std::uint8_t type, std::uint8_t scale, std::uint8_t* value, std::int32_t count) {
  switch (type) {
    case dtSmallInt:
      Put<std::int16_t>(value, count == 0 ? 0 : static_cast<std::int16_t>(Load<std::int16_t>(value) / count));
      break;
    case dtWord:
      Put<std::uint16_t>(value, count == 0 ? 0 : static_cast<std::uint16_t>(Load<std::uint16_t>(value) / count));
      break;
    case dtInteger:
    case dtDate:
    case dtTime: {
      const std::int32_t sum = Load<std::int32_t>(value);
      Put<std::int32_t>(
          value, count == 0 || (sum == std::numeric_limits<std::int32_t>::min() && count == -1) ? 0 : sum / count);
      break;
    }
    case dtLargeInt:
      Put<std::int64_t>(value, count == 0 ? 0 : Load<std::int64_t>(value) / count);
      break;
    case dtFloat:
    case dtTimestamp:
      Put<double>(value, count == 0 ? 0.0 : Load<double>(value) / count);
      break;
    case dtBCD: {
      TCurrency result = 0;
      if (count != 0) {
        const TCurrency sum = BcdToCurrency(value);
        const TCurrency quotient = sum / count;
        const TCurrency remainder = sum % count;
        result = quotient;
        if (2 * (remainder < 0 ? -remainder : remainder) >= count)
          result += (sum < 0) ? -1 : 1;
      }
      (void)CurrencyToBcd(scale, value, result);
      break;
    }
    default:
      break;
  }
}

std::string IndexOrderLine(TDataCursor& cursor, const std::string& tableName) {
  const std::uint8_t number = cursor.GetIndexNumber();
  if (number == kPhysicalOrderIndex)
    return "Result set will be in physical record order for the table " + tableName;
  if (number == 0)
    return "Result set will be ordered by the primary index for the table " + tableName;
  return "Result set will be ordered by the secondary index " + std::string(cursor.GetIndexDef(number).Name.View()) +
         " for the table " + tableName;
}

}  // namespace

// ---------------------------------------------------------------------------
// The run

bool TDataQuery::ExecuteSelect() {
  Aborted = false;
  const bool plan = GetGeneratePlan();
  if (LiveResult) {
    TSourceTable& table = *DriverTable();
    if (plan) {
      AddPlanLine("Result Set Generation");
      AddPlanLine("---------------------");
      AddPlanLine("");
      AddPlanLine("Result set will be live");
      AddPlanLine("");
      AddPlanLine("Result set will consist of one or more rows");
      AddPlanLine("");
      AddPlanLine(IndexOrderLine(*table.Cursor, table.TableName));
      AddPlanLine("");
    }
    if (Where) {
      WriteWherePlanHeader();
      PlaceWhereConditions(0);
    }
    RowsAffected = TargetCursor->GetRecordCount();
    return true;
  }

  if (plan)
    WriteCannedPlan();
  // Rows that go to a sink leave the result table empty: an empty one that
  // kept its filters and placement needs no placing again.
  const bool streaming = RowSink != nullptr;
  bool resultChanged = !streaming || TargetCursor->GetRecordCount() != 0;
  if (TargetCursor->FilterCount() != 0) {
    TargetCursor->DropFilter(nullptr);
    resultChanged = true;
  }
  EmptyResultTable(!streaming && !SelectIdentity && !ImplicitGrouping && !HasGroupBy && !Distinct);
  // A run that fails before its rows replace the kept one leaves no row of
  // the run before.
  auto dropKept = OnScopeExit([this] {
    if (keptResultSlot_ != 0)
      DropKeptResultRow();
  });
  if (SelectIdentity) {
    SettleSourceFilters();
    const bool done = GenerateIdentityRow();
    PlaceResultAtBegin();
    RowsAffected = TargetCursor->GetRecordCount();
    return done;
  }
  if (Distinct && !HasGroupBy)
    TargetCursor->SetIndexName("Distinct");
  else if (HasGroupBy && ImplicitGrouping)
    TargetCursor->SetIndexNumber(0);
  else if (HasGroupBy)
    TargetCursor->SetIndexName("GroupBy");
  else if (Role == kRoleInSubSelect || SetOperation != 0)
    TargetCursor->SetIndexNumber(kPhysicalOrderIndex);
  else
    TargetCursor->SetIndexNumber(0);

  const bool placed = PlacementKept && RefreshKeptPlacement();
  if (Where && !placed) {
    WriteWherePlanHeader();
    PlaceWhereConditions(1);
  }
  SettleSourceFilters();
  if (HasJoins && !OrderByIndexMatched)
    OptimizeJoinOrder();
  if (Where && !placed)
    PlaceWhereConditions(0);
  if (plan) {
    WriteScanExpressionPlan();
    if (HasJoins) {
      AddPlanLine("Join Execution");
      AddPlanLine("--------------");
      AddPlanLine("");
      if (JoinOptimizeCosts) {
        AddPlanLine("Costs ARE being taken into account when executing this join");
        AddPlanLine(
            "Remove the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the optimizer to stop "
            "considering costs when optimizing this join");
      } else {
        AddPlanLine("Costs ARE NOT being taken into account when executing this join");
        AddPlanLine(
            "Use the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the optimizer to consider "
            "costs when optimizing this join");
      }
      AddPlanLine("");
    }
  }

  std::optional<TSortedResultRows> gathered;
  if (GathersUnionAllRows())
    gatheredRows_ = &gathered.emplace(*this);
  auto stopGathering = OnScopeExit([this] { gatheredRows_ = nullptr; });
  bool done = true;
  if (ImplicitGrouping)
    done = GenerateOneGroupedRow();
  else if (HasGroupBy)
    done = GenerateGroupedRows();
  else if (Distinct)
    done = GenerateDistinctRows();
  else
    done = GenerateRows();
  // Operands that stream their rows run after the first query's, so that
  // rows equal in the order keep the order of the statement.
  for (auto& branch : SetBranches) {
    if (!gatheredRows_ || !StreamsIntoUnionAll(*branch))
      continue;
    if (!done) {
      branch->EmptyResultTable();  // no rows of an earlier run are merged
      continue;
    }
    branch->unionAllInto_ = this;
    auto detach = OnScopeExit([&branch] { branch->unionAllInto_ = nullptr; });
    TDataCursor* ignored = nullptr;
    done = branch->ExecuteStatement(ignored);
  }
  if (!SetBranches.empty())
    MergeSetOperations();
  if (resultChanged)
    PlaceResultAtBegin();
  RowsAffected = streaming ? streamedRows_ : TargetCursor->GetRecordCount();
  Aborted = !done;
  return done;
}

bool TDataQuery::StreamsRows() const {
  // Sorted, grouped, distinct, TOP-kept and merged rows take their order or
  // their set in the result table; BLOB values live only while their row is
  // made.
  return StatementKind == skSelect && !LiveResult && Role == kRoleStatement && SetOperation == 0 &&
         SetBranches.empty() && !SelectIdentity && !ImplicitGrouping && !HasGroupBy && !Distinct &&
         TargetTable.empty() && !HasBlobColumns && (!HasOrderBy || OrderByIndexMatched) &&
         (TopCount == -1 || OrderByIndexMatched) && TargetCursor && !TargetCursor->IsRemote();
}

void TDataQuery::PlaceResultAtBegin() {
  TDataCursor& target = *TargetCursor;
  if (target.GetIndexNumber() == 0) {
    target.ResyncToTableAtBegin();
    return;
  }
  target.ResyncToTable();
  target.SetIndexNumber(0);
  target.SetToBegin();
}

void TDataQuery::EmptyResultTable(bool mayKeepOneRow) {
  // A prepared statement run again and again over a few rows (a lookup by
  // key) deletes them: its files and cached blocks stay, where emptying the
  // table truncates each file and writes its header at every run. Rows read
  // in physical order (a set operand, a sub-select) would come back in the
  // order the freed slots are taken again, so those are emptied whole.
  constexpr std::int32_t kRowsDeletedOneByOne = 32;
  TDataCursor& target = *TargetCursor;
  keptResultSlot_ = 0;
  const std::int32_t rows = target.GetRecordCount();
  if (rows == 0)
    return;
  if (rows > kRowsDeletedOneByOne || HasBlobColumns || Role != kRoleStatement || SetOperation != 0 ||
      !SetBranches.empty() || target.IsRemote()) {
    target.EmptyTable();
    return;
  }
  // The one row of a lookup by key stays for the next row to take its slot
  // (GenerateRows): only plain rows appended one by one or in order, into
  // a private result.
  if (mayKeepOneRow && rows == 1 && lastResultSlot_ > 0 && TopCount == -1 && (!HasOrderBy || OrderByIndexMatched) &&
      TargetTable.empty() && !unionAllInto_ && target.WritableWithoutEditSteps()) {
    keptResultSlot_ = lastResultSlot_;
    return;
  }
  // The one row of a lookup by key is deleted in the slot it was appended
  // to, without walking the index to it (a live slot in a table of one row
  // is that row, whoever wrote it).
  if (rows == 1 && lastResultSlot_ > 0 && target.DeleteRecordInSlot(lastResultSlot_) &&
      target.GetRecordCount() == 0)
    return;
  // Each row is found from the start again, so no delete needs the cursor
  // placed after it. (Switching to physical order and back to read the
  // slots costs more than this: an index change clears its range keys.)
  std::vector<std::uint8_t> record = target.NewRecordBuffer();
  for (std::int32_t left = rows; left > 0; --left) {
    target.SetToBegin();
    if (target.GetNextRecord(record.data()) != 0)
      break;
    target.DeleteRecord(record.data(), false);
  }
  if (target.GetRecordCount() != 0)
    target.EmptyTable();
}

void TDataQuery::DropKeptResultRow() {
  const std::int32_t slot = std::exchange(keptResultSlot_, 0);
  if (slot == 0)
    return;
  TDataCursor& target = *TargetCursor;
  if (!target.DeleteRecordInSlot(slot) || target.GetRecordCount() != 0)
    target.EmptyTable();
}

void TDataQuery::WriteScanExpressionPlan() {
  if (!ScanExpression || !GetGeneratePlan())
    return;
  const std::string title = "Scan Expression Execution";
  AddPlanLine(title);
  AddPlanLine(std::string(title.size(), '-'));
  AddPlanLine("");
  AddPlanLine("The expression:");
  AddPlanLine("");
  AddPlanLine(ExpressionToText(ScanExpression.get()));
  AddPlanLine("");
  AddPlanLine(
      "is UN-OPTIMIZED and will be applied to each candidate row in the result set as the result set is generated");
  AddPlanLine("");
}

void TDataQuery::WriteCannedPlan() {
  AddPlanLine("Result Set Generation");
  AddPlanLine("---------------------");
  AddPlanLine("");
  AddPlanLine("Result set will be canned");
  AddPlanLine("");
  if (SelectIdentity) {
    AddPlanLine("Result set will consist of one or more rows");
    AddPlanLine("");
    return;
  }
  auto columnName = [this](std::int16_t field) { return std::string(TargetCursor->GetFieldDef(field).Name.View()); };
  if (ImplicitGrouping) {
    AddPlanLine("Result set will consist of one grouped row");
    AddPlanLine("");
  } else if (HasGroupBy) {
    AddPlanLine("Result set will consist of one or more grouped rows");
    AddPlanLine("");
    AddPlanLine("Result set will be grouped by the following column(s) using a temporary index:");
    AddPlanLine("");
    const TIndexDefinition& group = TargetCursor->GetIndexDef(1);
    for (std::uint8_t i = 0; i < group.FieldCount; ++i)
      AddPlanLine(columnName(group.FieldNumbers[i]));
    AddPlanLine("");
    if (Having) {
      AddPlanLine("The expression:");
      AddPlanLine("");
      AddPlanLine(ExpressionToText(Having.get()));
      AddPlanLine("");
      AddPlanLine("will be applied to each grouped row in the result set after the result set is generated");
      AddPlanLine("");
    }
  } else if (Distinct) {
    AddPlanLine("Result set will consist of one or more distinct rows");
    AddPlanLine("");
    AddPlanLine("Duplicate result set rows will be removed using a temporary index on all of the result set columns");
    AddPlanLine("");
  } else {
    AddPlanLine("Result set will consist of one or more rows");
    AddPlanLine("");
  }
  if (HasOrderBy && OrderByIndexMatched) {
    TSourceTable& driver = *DriverTable();
    const std::uint8_t number = OrderByIndexNumber;
    AddPlanLine(number == 0 ? "Result set will be ordered by the primary index for the table " + driver.TableName
                            : "Result set will be ordered by the secondary index " +
                                  std::string(driver.Cursor->GetIndexDef(number).Name.View()) + " for the table " +
                                  driver.TableName);
    AddPlanLine("");
  } else if (HasOrderBy) {
    AddPlanLine(OrderByNoCase
                    ? "Result set will be ordered by the following column(s) using a case-insensitive temporary index:"
                    : "Result set will be ordered by the following column(s) using a case-sensitive temporary index:");
    AddPlanLine("");
    const TIndexDefinition& primary = TargetCursor->GetIndexDef(0);
    for (std::uint8_t i = 0; i < primary.FieldCount; ++i) {
      const std::int16_t field = primary.FieldNumbers[i];
      if (field == kRecordIDFieldNo || field == kRecordHashFieldNo)
        continue;
      AddPlanLine(columnName(field) + " " + (primary.DescendingFields[i] ? "DESC" : "ASC"));
    }
    AddPlanLine("");
  } else if (HasGroupBy && !ImplicitGrouping) {
    AddPlanLine("Result set will be ordered by the temporary index created for the grouping");
    AddPlanLine("");
  }
  if (!SetBranches.empty()) {
    AddPlanLine(
        "Result set will be merged with another result set by the UNION, INTERSECT, or EXCEPT operations, and any "
        "distinct merging will use a temporary index");
    AddPlanLine("");
  }
}

// ---------------------------------------------------------------------------
// Candidate rows

template <typename TStep>
bool TDataQuery::RunCandidateLoop(TStep&& step) {
  return RunCandidateLoop(step, [] { return false; });
}

template <typename TStep, typename TFold>
bool TDataQuery::RunCandidateLoop(TStep&& step, TFold&& fold) {
  TSourceTable* driver = DriverTable();
  if (!driver || !driver->Cursor)
    return true;
  TDataCursor& cursor = *driver->Cursor;
  TRowProgress progress(*this, cursor);
  std::int32_t count = 0;
  bool aborted = false;
  std::vector<std::uint8_t>& row = candidateRow_;
  row.assign(static_cast<std::size_t>(TargetCursor->GetRecordBufferSize()), 0);
  auto releaseBlobs = OnScopeExit([this] {
    if (HasBlobColumns)
      ReleaseSourceBlobs();
  });
  StopCandidateLoop = false;
  CheckRowCopies();
  accumulateReady_ = false;
  computedReady_ = false;
  for (bool more = FirstCandidateRow(); more && !StopCandidateLoop; more = NextCandidateRow()) {
    if (!progress.Step(cursor.GetPhysicalRecordNumber())) {
      aborted = true;
      break;
    }
    if (!TestScanExpression() || !TestRowJoinCondition()) {
      if (HasBlobColumns)
        ReleaseSourceBlobs();
      continue;
    }
    if (RowLimitReached(count))
      break;
    ++count;
    if (fold())
      continue;
    TargetCursor->InitRecord(row.data());
    BuildResultRow(row.data());
    if (HasComputedColumns)
      CalculateColumns(row.data());
    step(row.data());
    if (HasBlobColumns)
      ReleaseSourceBlobs();
  }
  if (!aborted)
    progress.Finish();
  return !aborted;
}

bool TDataQuery::RowLimitReached(std::int32_t count) const {
  if (MaxRowCount >= 0 && count >= MaxRowCount)
    return true;
  return TopCount != -1 && SetBranches.empty() && !Having && !HasGroupBy && !Distinct &&
         (!HasOrderBy || OrderByIndexMatched) && count == TopCount;
}

void TDataQuery::ReleaseSourceBlobs() {
  for (auto& table : SourceTables) {
    if (!table->Cursor || table->Cursor->OpenBlobCount() == 0)
      continue;
    if (table->RecordBuffer)
      table->Cursor->SetBlobReferences(table->RecordBuffer.get(), false);
    table->Cursor->FreeAllBlobs(true, false);
  }
}

bool TDataQuery::ResultRowsNeedHash() const {
  // A set operand's rows are hashed again as they are merged, and UNION ALL
  // compares no rows: only a distinct merge reads the hashes stored here.
  return !TargetTable.empty() || Role != kRoleStatement ||
         std::any_of(SetBranches.begin(), SetBranches.end(),
                     [](const auto& branch) { return branch->SetOperation != kSetUnionAll; });
}

bool TDataQuery::GathersUnionAllRows() const {
  if (SetBranches.empty() || !HasOrderBy || OrderByIndexMatched || HasGroupBy || Distinct || SelectIdentity ||
      LiveResult || Role != kRoleStatement || SetOperation != 0 || !TargetCursor || TargetCursor->IsRemote())
    return false;
  const auto blob = [](const auto& item) { return item->ResultDataType == dtBlob; };
  return std::none_of(SelectItems.begin(), SelectItems.end(), blob) &&
         std::all_of(SetBranches.begin(), SetBranches.end(), [&](const auto& branch) {
           return branch->SetOperation == kSetUnionAll &&
                  std::none_of(branch->SelectItems.begin(), branch->SelectItems.end(), blob);
         });
}

void TDataQuery::AppendResultRow(std::uint8_t* row, bool computeHash) {
  TAppendOptions how;
  // An MD5 digest per row was a seventh of a join's time.
  how.ComputeHash = computeHash && ResultRowsNeedHash();
  how.SkipUniqueChecks = true;
  how.KeepAutoIncValues = true;
  // Every step that reads the result places the cursor itself (a key search,
  // its start or end); finding each appended row again was a key search per
  // row of a join's result.
  how.ResyncAfter = false;
  TargetCursor->AppendRecord(row, how);
  lastResultSlot_ = TargetCursor->GetPhysicalRecordNumber();
  if (TargetCursor->OpenBlobCount() != 0)
    TargetCursor->FreeAllBlobs(false, false);
}

void TDataQuery::AppendTopRow(std::uint8_t* row, std::uint8_t* scratch, bool computeHash) {
  TDataCursor& cursor = *TargetCursor;
  const std::uint8_t previous = cursor.GetIndexNumber();
  auto restore = OnScopeExit([&] { cursor.SetIndexNumber(previous); });
  cursor.SetIndexNumber(0);
  if (cursor.GetRecordCount() < TopCount) {
    AppendResultRow(row, computeHash);
    return;
  }
  const TIndexDefinition& primary = cursor.GetIndexDef(0);
  const std::int32_t keyFields = std::max<std::int32_t>(primary.FieldCount - 1, 1);
  (void)cursor.FindNearestKey(row, keyFields);
  if (TopCount < cursor.GetRecNo())
    return;
  AppendResultRow(row, computeHash);
  cursor.SetToEnd();
  if (cursor.GetPriorRecord(scratch) == 0)
    cursor.DeleteRecord(scratch);
}

// ---------------------------------------------------------------------------
// Generators

bool TDataQuery::StreamsIntoUnionAll(const TDataQuery& operand) const {
  // The plan lists each operand before the first query, as they ran.
  return StatementKind == skSelect && !GetGeneratePlan() && GathersUnionAllRows() && !operand.LiveResult &&
         !operand.HasGroupBy && !operand.Distinct && !operand.SelectIdentity && operand.TopCount == -1 &&
         operand.SetBranches.empty() && operand.SubQueries.empty();
}

bool TDataQuery::StreamRowsToSink() {
  streamedRows_ = 0;
  const TRowSink& sink = *RowSink;
  return RunCandidateLoop([&](std::uint8_t* row) {
    ++streamedRows_;
    if (!sink(row))
      StopCandidateLoop = true;
  });
}

bool TDataQuery::GenerateRows() {
  // Only the plain append below replaces a kept row.
  const bool replacing = keptResultSlot_ != 0 && !unionAllInto_ && !gatheredRows_;
  if (!replacing)
    DropKeptResultRow();
  if (unionAllInto_) {
    TDataQuery& into = *unionAllInto_;
    std::vector<std::uint8_t> converted = into.TargetCursor->NewRecordBuffer();
    std::vector<std::uint8_t> value(kValueBufferSize);
    const TOperandColumns columns = into.OperandColumns(*this);
    return RunCandidateLoop([&](std::uint8_t* row) {
      into.TargetCursor->InitRecord(converted.data());
      into.ConvertOperandRow(columns, row, converted.data(), value);
      into.gatheredRows_->Add(converted.data());
    });
  }
  TSourceTable* driver = DriverTable();
  if (OrderByIndexMatched && driver && driver->Cursor)
    driver->Cursor->SetIndexNumber(OrderByIndexNumber);
  if (RowSink)
    return StreamRowsToSink();
  const TIndexDefinition& primary = TargetCursor->GetIndexDef(0);
  const bool keepIDs =
      SourceTables.size() == 1 && primary.FieldCount == 1 && primary.FieldNumbers[0] == kRecordIDFieldNo;
  TargetCursor->KeepRecordIDs = keepIDs;
  auto keepOff = OnScopeExit([this] { TargetCursor->KeepRecordIDs = false; });
  const bool plain = TopCount == -1 || !SetBranches.empty() || OrderByIndexMatched;
  if (gatheredRows_)
    return RunCandidateLoop([&](std::uint8_t* row) { gatheredRows_->Add(row); });
  // Only a TOP kept in the result's order reads rows back into a scratch.
  std::vector<std::uint8_t> scratch;
  if (!plain)
    scratch = TargetCursor->NewRecordBuffer();
  if (plain && !keepIDs && HasOrderBy && !OrderByIndexMatched && !HasBlobColumns && SetBranches.empty() &&
      Role == kRoleStatement && SetOperation == 0 && TargetCursor->GetIndexNumber() == 0 &&
      !TargetCursor->IsRemote()) {
    DropKeptResultRow();
    TSortedResultRows sorted(*this);
    const bool done = RunCandidateLoop([&](std::uint8_t* row) { sorted.Add(row); });
    sorted.Flush();
    return done;
  }
  // Rows of a private result go in without an edit's steps per row, their
  // keys built into the index in bulk while they come in its order (a join
  // driven through the driver's own order).
  std::optional<TDataCursor::TOrderedAppend> inOrder;
  const bool ordered = plain && !keepIDs && (replacing || TargetCursor->GetRecordCount() == 0) &&
                       TargetCursor->CanAppendInOrder();
  const auto store = [&](std::uint8_t* row) {
    if (ordered) {
      if (!inOrder)
        inOrder.emplace(*TargetCursor, ResultRowsNeedHash());
      inOrder->AddOwned(row);
    } else if (plain) {
      AppendResultRow(row, true);
    } else {
      AppendTopRow(row, scratch.data(), true);
    }
  };
  // A run after one that left one row (a lookup by key run again) holds
  // its first row back: while it stays the only one it takes the old row's
  // slot, where deleting that row and appending this one went through two
  // edits and freed the index's root page to take it again.
  bool holding = false;
  // The rows made so far stay, also when the run was stopped or failed.
  const auto placeHeldRow = [&] {
    if (keptResultSlot_ == 0)
      return;
    if (holding && TargetCursor->ReplaceRecordInSlot(keptResultSlot_, heldRow_.data(), ResultRowsNeedHash())) {
      lastResultSlot_ = std::exchange(keptResultSlot_, 0);
      return;
    }
    DropKeptResultRow();
    if (holding)
      store(heldRow_.data());
  };
  bool done = true;
  try {
    done = RunCandidateLoop([&](std::uint8_t* row) {
      if (keepIDs)
        TDataCursor::SetRecordID(row, TDataCursor::GetRecordID(driver->RecordBuffer.get()));
      if (keptResultSlot_ != 0) {
        if (!holding) {
          heldRow_.assign(row, row + TargetCursor->GetRecordBufferSize());
          holding = true;
          return;
        }
        DropKeptResultRow();
        store(heldRow_.data());
      }
      store(row);
    });
  } catch (...) {
    DropDuringUnwind(placeHeldRow);
    throw;
  }
  placeHeldRow();
  if (inOrder) {
    inOrder->Finish();
    lastResultSlot_ = inOrder->LastSlot();
  }
  return done;
}

// Rows ordered by the result's own index, appended as they came, each went
// down the index to a leaf anywhere in it: once the index outgrew the cache
// every row read a page back from the file and wrote another out. Gathered
// in memory and sorted by that index first, the rows go in as a bulk build
// of the index. Ties keep the order they came in, as the RecordID that ends
// the key grows with each append; past a budget the rows gathered so far go
// in and the gathering starts again.
namespace {

std::uint16_t OrderingKeyLength(const TIndexKeys& keys) {
  const int last = keys.FieldCount() - 1;
  if (last >= 0 && keys.FieldNumber(last) == kRecordIDFieldNo)
    return keys.FieldKeyOffset(last);
  return keys.FieldsKeyLength();
}

bool KeysOrderAsBytesOnceInverted(const TIndexKeys& keys) {
  if (keys.IsTextIndex())
    return false;
  for (int i = 0; i < keys.FieldCount(); ++i)
    if (keys.Locale() != 0 && keys.IsStringField(i))
      return false;
  return true;
}

}  // namespace

TDataQuery::TSortedResultRows::TSortedResultRows(TDataQuery& query)
    : query_(query),
      keys_(query.TargetCursor->Keys()),
      keyLength_(OrderingKeyLength(keys_)),
      byteOrder_(KeysOrderAsBytesOnceInverted(keys_)),
      recordSize_(static_cast<std::size_t>(query.TargetCursor->GetRecordSize())),
      entrySize_(keys_.GetKeyLength() + recordSize_),
      perChunk_(std::max<std::size_t>(1, kLargeBlockSize / entrySize_)),
      varies_(keyLength_, 0) {
  if (!byteOrder_)
    return;
  // Each descending field's flag and value bytes; neighbours make one span.
  for (int i = 0; i < keys_.FieldCount(); ++i) {
    const std::uint16_t from = keys_.FieldKeyOffset(i);
    const auto length = static_cast<std::uint16_t>(keys_.FieldKeySize(i) + 1u);
    if (!keys_.FieldDescending(i) || from + length > keyLength_)
      continue;
    if (!inverted_.empty() && inverted_.back().first + inverted_.back().second == from)
      inverted_.back().second = static_cast<std::uint16_t>(inverted_.back().second + length);
    else
      inverted_.emplace_back(from, length);
  }
}

TDataQuery::TSortedResultRows::~TSortedResultRows() = default;

void TDataQuery::TSortedResultRows::TChunkFree::operator()(std::uint8_t* bytes) const noexcept {
  if (Large)
    KeepLargeBlock(bytes);
  else
    delete[] bytes;
}

std::uint8_t* TDataQuery::TSortedResultRows::Entry(std::size_t i) const {
  return chunks_[i / perChunk_].get() + (i % perChunk_) * entrySize_;
}

void TDataQuery::TSortedResultRows::Add(const std::uint8_t* row) {
  constexpr std::size_t kGatheredBytes = std::size_t{96} << 20;
  if (count_ != 0 && (count_ + 1) * entrySize_ > kGatheredBytes)
    Flush();
  if (count_ == chunks_.size() * perChunk_) {
    // A result of a few rows touches only the start of its heap chunk.
    const bool large = !chunks_.empty() && perChunk_ * entrySize_ <= kLargeBlockSize;
    chunks_.reserve(chunks_.size() + 1);
    std::uint8_t* bytes = large ? static_cast<std::uint8_t*>(TakeLargeBlock())
                                : new std::uint8_t[perChunk_ * entrySize_];
    chunks_.emplace_back(bytes, TChunkFree{large});
  }
  std::uint8_t* entry = Entry(count_++);
  keys_.BuildKeyFromRecord(row, entry);
  InvertDescendingFields(entry);
  std::memcpy(entry + keys_.GetKeyLength(), row, recordSize_);
  if (byteOrder_)
    MarkVaryingBytes(entry);
}

void TDataQuery::TSortedResultRows::MarkVaryingBytes(const std::uint8_t* entry) {
  // Eight bytes at a time: a byte loop over a key of a hundred bytes was
  // most of the cost of gathering a row.
  const std::uint8_t* first = Entry(0);
  std::uint8_t* varies = varies_.data();
  std::uint16_t b = 0;
  for (; b + 8u <= keyLength_; b += 8) {
    std::uint64_t mine, theirs, marked;
    std::memcpy(&mine, entry + b, 8);
    std::memcpy(&theirs, first + b, 8);
    std::memcpy(&marked, varies + b, 8);
    marked |= mine ^ theirs;
    std::memcpy(varies + b, &marked, 8);
  }
  for (; b < keyLength_; ++b)
    varies[b] |= static_cast<std::uint8_t>(entry[b] ^ first[b]);
}

void TDataQuery::TSortedResultRows::InvertDescendingFields(std::uint8_t* key) const {
  for (const auto& [from, length] : inverted_) {
    std::uint8_t* bytes = key + from;
    std::uint16_t b = 0;
    for (; b + 8u <= length; b += 8) {
      std::uint64_t word;
      std::memcpy(&word, bytes + b, 8);
      word = ~word;
      std::memcpy(bytes + b, &word, 8);
    }
    for (; b < length; ++b)
      bytes[b] = static_cast<std::uint8_t>(~bytes[b]);
  }
}

std::vector<std::uint8_t*> TDataQuery::TSortedResultRows::SortedEntries() const {
  std::vector<std::uint8_t*> order(count_);
  if (!byteOrder_) {
    for (std::size_t i = 0; i < count_; ++i)
      order[i] = Entry(i);
    std::stable_sort(order.begin(), order.end(), [this](const std::uint8_t* a, const std::uint8_t* b) {
      return keys_.CompareKeys(a, b, keyLength_) < 0;
    });
    return order;
  }
  // Key bytes that are the same in every gathered row decide nothing: a
  // shared column value, a name column's common start or the padding of a
  // short text left them alike in every row, and every compare fell through
  // to the rows. The first sixteen bytes that vary (marked as each row came,
  // while its key was in the cache), as two numbers, decide most compares
  // without touching the rows; the bytes after the last of them decide the
  // rest; the arrival number keeps ties in order.
  constexpr std::size_t kHeadBytes = 16;
  std::uint16_t head[kHeadBytes];
  std::size_t heads = 0;
  std::uint16_t restFrom = keyLength_;
  for (std::uint16_t b = 0; b < keyLength_; ++b) {
    if (varies_[b] == 0)
      continue;
    if (heads == kHeadBytes) {
      restFrom = b;
      break;
    }
    head[heads++] = b;
  }
  const std::uint16_t rest = static_cast<std::uint16_t>(keyLength_ - restFrom);
  struct TItem {
    std::uint64_t High;
    std::uint64_t Low;
    std::uint32_t Seq;
  };
  std::vector<TItem> items(count_);
  // Each entry's key is a line of its own that the walk would wait for: the
  // lines a few entries ahead are asked for first.
  constexpr std::size_t kAhead = 8;
  const std::size_t firstHead = heads > 0 ? head[0] : 0;
  for (std::size_t i = 0; i < count_; ++i) {
    if (i + kAhead < count_)
      __builtin_prefetch(Entry(i + kAhead) + firstHead);
    const std::uint8_t* key = Entry(i);
    std::uint64_t word[2] = {0, 0};
    for (std::size_t h = 0; h < kHeadBytes; ++h)
      word[h / 8] = (word[h / 8] << 8) | (h < heads ? key[head[h]] : 0);
    items[i] = {word[0], word[1], static_cast<std::uint32_t>(i)};
  }
  std::sort(items.begin(), items.end(), [&](const TItem& a, const TItem& b) {
    if (a.High != b.High)
      return a.High < b.High;
    if (a.Low != b.Low)
      return a.Low < b.Low;
    if (rest != 0)
      if (const int c = std::memcmp(Entry(a.Seq) + restFrom, Entry(b.Seq) + restFrom, rest); c != 0)
        return c < 0;
    return a.Seq < b.Seq;
  });
  for (std::size_t i = 0; i < count_; ++i)
    order[i] = Entry(items[i].Seq);
  return order;
}

void TDataQuery::TSortedResultRows::Flush() {
  if (count_ == 0)
    return;
  const std::vector<std::uint8_t*> order = SortedEntries();
  const std::size_t at = keys_.GetKeyLength();
  TDataCursor& target = *query_.TargetCursor;
  if (target.CanAppendInOrder()) {
    TDataCursor::TOrderedAppend append(target, query_.ResultRowsNeedHash(), order.size());
    // The gathered rows are not read again: each takes its record's own
    // fields where it lies, rather than in one more copy, and the key built
    // as it came (its descending fields turned back) rather than one built
    // again. In key order they lie anywhere in the gathered chunks, each a
    // miss of its own: the rows a few places ahead are asked for while this
    // one is appended.
    constexpr std::size_t kAhead = 8;
    constexpr std::size_t kLine = 64;
    for (std::size_t i = 0; i < order.size(); ++i) {
      if (i + kAhead < order.size()) {
        const std::uint8_t* ahead = order[i + kAhead];
        for (std::size_t b = 0; b < entrySize_; b += kLine)
          __builtin_prefetch(ahead + b, 1);
      }
      std::uint8_t* entry = order[i];
      InvertDescendingFields(entry);
      // SortedEntries ordered the keys as the index compares them.
      append.AddOwnedSorted(entry + at, entry);
    }
    append.Finish();
  } else {
    for (std::uint8_t* entry : order)
      query_.AppendResultRow(entry + at, true);
  }
  count_ = 0;
  std::fill(varies_.begin(), varies_.end(), std::uint8_t{0});
}

bool TDataQuery::GenerateDistinctRows() {
  std::vector<std::uint8_t> scratch = TargetCursor->NewRecordBuffer();
  const bool plain = TopCount == -1 || !SetBranches.empty() || OrderByIndexMatched;
  // Rows that come in the order's index: the first TopCount distinct ones
  // are the result, whatever follows.
  const bool inOrderTop = TopCount != -1 && SetBranches.empty() && OrderByIndexMatched;
  TSourceTable* driver = DriverTable();
  if (inOrderTop && driver && driver->Cursor)
    driver->Cursor->SetIndexNumber(OrderByIndexNumber);
  return RunCandidateLoop([&](std::uint8_t* row) {
    if (inOrderTop && TargetCursor->GetRecordCount() >= TopCount)
      return;
    std::uint8_t hash[kRecordHashSize];
    TargetCursor->ComputeRecordHash(row, hash);
    TDataCursor::SetRecordHash(row, hash);
    if (TargetCursor->FindExactKey(row, scratch.data()))
      return;
    if (plain)
      AppendResultRow(row, false);
    else
      AppendTopRow(row, scratch.data(), false);
  });
}

bool TDataQuery::GenerateGroupedRows() {
  TDataCursor& cursor = *TargetCursor;
  std::vector<std::uint8_t> group = cursor.NewRecordBuffer();
  TModifyOptions rewrite;
  rewrite.SkipUniqueChecks = true;
  // The group of the last row stays in memory while the rows that follow
  // belong to it, so rows that come in the grouping's order (a source read
  // by an index on the grouping columns) write each group once instead of a
  // search and a rewrite per row. BLOB values are released after each row,
  // so their groups are written at once.
  const bool holdGroup = !HasBlobColumns;
  const std::uint16_t keyLength = cursor.GetKeyLength();
  // The grouping's keys apart from the cursor's, which an ordered append
  // turns to the primary index.
  const TIndexKeys groupKeys = cursor.Keys();
  std::vector<std::uint8_t> heldKey(kKeyBufferSize), key(kKeyBufferSize);
  // A row whose key bytes (the grouping fields, and the record number that
  // ends a key of an index that is not unique) are the held group's very
  // bytes is of that group without its key being built and compared: most
  // rows of a source read in the grouping's order. Keys of another layout
  // are always built.
  std::vector<std::pair<std::uint16_t, std::uint16_t>> groupSpans;
  const std::uint16_t fieldsLength = groupKeys.FieldsKeyLength();
  bool spansDecide = groupKeys.FieldCount() > 0 && !groupKeys.IsTextIndex();
  if (keyLength == fieldsLength + kNonUniqueKeySuffix && !groupKeys.Unique())
    groupSpans.emplace_back(kRecordIDOffset, kNonUniqueKeySuffix);
  else if (keyLength != fieldsLength)
    spansDecide = false;
  for (int i = 0; spansDecide && i < groupKeys.FieldCount(); ++i) {
    const TFieldDefinition* d = groupKeys.FieldDefinition(i);
    spansDecide = d && groupKeys.FieldNumber(i) > 0 && d->FieldNo > 0;
    if (spansDecide)
      groupSpans.emplace_back(d->Offset, static_cast<std::uint16_t>(d->ValueSize + 1));
  }
  auto sameGroupBytes = [&](const std::uint8_t* row) {
    return spansDecide && std::all_of(groupSpans.begin(), groupSpans.end(), [&](const auto& span) {
             return std::memcmp(row + span.first, group.data() + span.first, span.second) == 0;
           });
  };
  // Groups that come in ascending key order (a source stored or read in the
  // grouping's order) cannot meet a written group again: each is appended
  // without a search, its averages finished as it is written, and there is
  // no second pass. The first key out of order ends that walk; the result
  // is emptied and the rows are read again the general way.
  bool ascending = holdGroup && !HasRunSum;
  // Without an ORDER BY the primary index follows the grouping too: groups
  // that ascend build both indexes in bulk.
  std::optional<TDataCursor::TOrderedAppend> inOrder;
  if (ascending && !HasOrderBy && cursor.CanAppendInOrder())
    inOrder.emplace(cursor, ResultRowsNeedHash());
  bool outOfOrder = false;
  bool held = false, heldStored = false;
  auto writeHeld = [&] {
    if (!held)
      return;
    held = false;
    if (heldStored) {
      cursor.ModifyRecord(group.data(), rewrite);
      return;
    }
    if (ascending) {
      FinishAggregates(group.data());
      CalculateAggregateExpressions(group.data());
    }
    if (inOrder)
      inOrder->Add(group.data());
    else
      AppendResultRow(group.data(), true);
  };
  auto step = [&](std::uint8_t* row) {
    if (held) {
      if (sameGroupBytes(row)) {
        AccumulateRow(row, group.data());
        return;
      }
      groupKeys.BuildKeyFromRecord(row, key.data());
      const int order = groupKeys.CompareKeys(key.data(), heldKey.data(), keyLength);
      if (order == 0) {
        AccumulateRow(row, group.data());
        return;
      }
      if (ascending && order < 0) {
        outOfOrder = true;
        StopCandidateLoop = true;
        return;
      }
      writeHeld();
    }
    if (!ascending && cursor.FindExactKey(row, group.data())) {
      (void)cursor.GetCurRecord(group.data(), true);
      AccumulateRow(row, group.data());
      heldStored = true;
    } else if (holdGroup) {
      std::memcpy(group.data(), row, group.size());
      heldStored = false;
    } else {
      AppendResultRow(row, true);
      return;
    }
    if (!holdGroup) {
      cursor.ModifyRecord(group.data(), rewrite);
      return;
    }
    held = true;
    groupKeys.BuildKeyFromRecord(group.data(), heldKey.data());
  };
  // Later rows of a group built and compared whole cost several times their
  // aggregates' arithmetic: while the group is only in memory they are
  // added to it from their source records when those allow it.
  TRowFold fold;
  bool foldPlanned = false;
  auto foldRow = [&] {
    if (!held || heldStored || !spansDecide)
      return false;
    if (!foldPlanned) {
      foldPlanned = true;
      PlanRowFold(fold, groupKeys);
    }
    return fold.Ready && FoldRow(fold, group.data());
  };
  bool done = RunCandidateLoop(step, foldRow);
  bool finishedOnWrite = ascending;
  if (outOfOrder) {
    held = false;
    ascending = false;
    inOrder.reset();  // emptying the table it filled
    EmptyResultTable();
    done = GatherGroupsInMemory(step, finishedOnWrite);
  }
  writeHeld();
  if (inOrder) {
    inOrder->Finish();
    inOrder.reset();
  }
  if (!done)
    return false;

  std::uint8_t* row = group.data();
  if (HasRunSum) {
    // Running totals in the result's order, NULL until a value comes.
    std::vector<std::vector<std::uint8_t>> totals(SelectItems.size());
    cursor.SetIndexNumber(0);
    cursor.SetToBegin();
    while (cursor.GetNextRecord(row) == 0) {
      (void)cursor.GetCurRecord(row, true);
      for (std::size_t i = 0; i < SelectItems.size(); ++i) {
        const TResultField& item = *SelectItems[i];
        if (item.AggregateKind != akRunSum)
          continue;
        const TFieldDefinition& d = cursor.GetFieldDef(item.ResultFieldNumber);
        if (IsNullIn(row, d))
          continue;
        std::vector<std::uint8_t>& total = totals[i];
        if (total.empty()) {
          total.assign(ValueIn(row, d), ValueIn(row, d) + d.ValueSize);
        } else {
          AddInto(d.DataType, d.Scale, total.data(), ValueIn(row, d));
          std::memcpy(ValueIn(row, d), total.data(), d.ValueSize);
        }
      }
      cursor.ModifyRecord(row, rewrite);
    }
  }
  if (!finishedOnWrite && (HasAvg || HasStdDev || HasAggregateExpressions)) {
    cursor.SetIndexName("GroupBy");
    cursor.SetToBegin();
    while (cursor.GetNextRecord(row) == 0) {
      (void)cursor.GetCurRecord(row, true);
      FinishAggregates(row);
      CalculateAggregateExpressions(row);
      cursor.ModifyRecord(row, rewrite);
    }
  }
  if (Having)
    WalkDeletingRows(cursor, row, [this](std::uint8_t* grouped) { return !TestHaving(grouped); });
  cursor.SetIndexNumber(0);
  if (TopCount != -1 && SetBranches.empty())
    TrimToCount(cursor, row, TopCount);
  return true;
}

namespace {

// Group keys by the result index's own order, found by a key pointer too.
struct TGroupKeyLess {
  using is_transparent = void;
  const TIndexKeys* Keys;
  std::uint16_t Length;
  bool operator()(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) const {
    return Keys->CompareKeys(a.data(), b.data(), Length) < 0;
  }
  bool operator()(const std::vector<std::uint8_t>& a, const std::uint8_t* b) const {
    return Keys->CompareKeys(a.data(), b, Length) < 0;
  }
  bool operator()(const std::uint8_t* a, const std::vector<std::uint8_t>& b) const {
    return Keys->CompareKeys(a, b.data(), Length) < 0;
  }
};

}  // namespace

// Groups met in no order (a source read by another index, a join) are
// gathered in memory while they fit: a key search, a read and a rewrite of
// the result's record for every row, where one group follows another, cost
// far more than the rows' own reading. They go into the result in the order
// they were first met, as the rows would have added them, their averages
// finished. Past the budget those gathered so far are written and the rest
// of the rows take TableStep, against the result table.
template <typename TTableStep>
bool TDataQuery::GatherGroupsInMemory(TTableStep& tableStep, bool& finishedOnWrite) {
  TDataCursor& cursor = *TargetCursor;
  const TIndexKeys keys = cursor.Keys();
  const std::uint16_t keyLength = keys.FieldsKeyLength();
  const std::size_t rowSize = cursor.NewRecordBuffer().size();
  std::map<std::vector<std::uint8_t>, std::size_t, TGroupKeyLess> found(TGroupKeyLess{&keys, keyLength});
  std::vector<std::vector<std::uint8_t>> groups;
  std::vector<std::uint8_t> key(kKeyBufferSize);
  bool inMemory = true;
  auto writeGathered = [&](bool finish) {
    auto finished = [&](std::vector<std::uint8_t>& group) {
      if (finish) {
        FinishAggregates(group.data());
        CalculateAggregateExpressions(group.data());
      }
      return group.data();
    };
    if (cursor.CanAppendInOrder()) {
      WriteGroupsInBulk(groups, found, finish, finished);
    } else if (HasOrderBy) {
      for (auto& group : groups)
        AppendResultRow(finished(group), true);
    } else {
      // Without an ORDER BY both indexes follow the grouping, whose keys
      // are unique: appended in that order each goes after the last, where
      // random order made every page take its entries in the middle.
      for (auto& [ignored, at] : found)
        AppendResultRow(finished(groups[at]), true);
    }
    groups.clear();
    found.clear();
  };
  const bool done = RunCandidateLoop([&](std::uint8_t* row) {
    if (!inMemory) {
      tableStep(row);
      return;
    }
    keys.BuildKeyFromRecord(row, key.data());
    if (auto at = found.find(key.data()); at != found.end()) {
      AccumulateRow(row, groups[at->second].data());
      return;
    }
    found.emplace(std::vector<std::uint8_t>(key.begin(), key.begin() + keyLength), groups.size());
    groups.emplace_back(row, row + rowSize);
    if (groups.size() * (rowSize + keyLength) > GroupGatherBytes) {
      writeGathered(false);
      inMemory = false;
    }
  });
  if (!done)
    return false;
  finishedOnWrite = inMemory;
  if (inMemory)
    writeGathered(true);
  return true;
}

// Groups gathered in memory go into an empty result's indexes as bulk
// builds: finished ones sorted by the ORDER BY first, or in the grouping's
// order, the "GroupBy" index from its sorted keys. Groups equal in the
// ORDER BY keep the order they were first met in, as appended one by one;
// unfinished ones are appended in that order, since their ORDER BY keys
// may still change and the RecordID decides ties.
template <typename TFound, typename TFinished>
void TDataQuery::WriteGroupsInBulk(std::vector<std::vector<std::uint8_t>>& groups, const TFound& found, bool finish,
                                   TFinished& finished) {
  TDataCursor& cursor = *TargetCursor;
  const std::uint8_t grouping = cursor.GetIndexNumber();
  auto restore = OnScopeExit([&] { cursor.SetIndexNumber(grouping); });
  cursor.SetIndexNumber(0);
  if (HasOrderBy && finish) {
    TSortedResultRows sorted(*this);
    for (auto& group : groups)
      sorted.Add(finished(group));
    sorted.Flush();
    return;
  }
  TDataCursor::TOrderedAppend append(cursor, ResultRowsNeedHash(), groups.size());
  if (HasOrderBy) {
    for (auto& group : groups)
      append.Add(finished(group));
  } else {
    for (const auto& [ignored, at] : found)
      append.Add(finished(groups[at]));
  }
  append.Finish();
}

bool TDataQuery::GenerateOneGroupedRow() {
  TDataCursor& cursor = *TargetCursor;
  std::vector<std::uint8_t> accumulator = cursor.NewRecordBuffer();
  bool have = false;
  bool done = true;
  TSourceTable* driver = DriverTable();
  if (AnswerFromIndex && driver && driver->Cursor) {
    const TResultField& item = *SelectItems.front();
    TDataCursor& source = *driver->Cursor;
    cursor.InitRecord(accumulator.data());
    if (item.CountAll) {
      StoreInt32(accumulator.data(), cursor.GetFieldDef(item.ResultFieldNumber), source.GetRecordCount());
    } else {
      auto physical = OnScopeExit([&source] { source.SetIndexNumber(kPhysicalOrderIndex); });
      source.SetIndexNumber(AnswerIndexNumber);
      const bool descending = source.GetIndexDef(AnswerIndexNumber).DescendingFields[0] != 0;
      const bool forward = (item.AggregateKind == akMin) != descending;
      std::uint8_t* record = driver->RecordBuffer.get();
      std::vector<std::uint8_t> value(kValueBufferSize);
      if (forward)
        source.SetToBegin();
      else
        source.SetToEnd();
      while ((forward ? source.GetNextRecord(record) : source.GetPriorRecord(record)) == 0) {
        if (source.GetFieldData(item.SourceFieldNumber, record, value.data()))
          continue;
        rowCopiesReady_ = false;
        BuildResultRow(accumulator.data());
        break;
      }
    }
    have = true;
    if (GetProgressStep() <= 100)
      (void)RelayProgress(100);
  } else {
    done = RunCandidateLoop([&](std::uint8_t* row) {
      if (!have) {
        std::memcpy(accumulator.data(), row, accumulator.size());
        have = true;
      } else {
        AccumulateRow(row, accumulator.data());
      }
    });
  }
  if (!have) {
    // No row aggregated: counts are 0, everything else NULL.
    cursor.InitRecord(accumulator.data());
    for (const auto& item : SelectItems)
      if (item->AggregateKind == akCount)
        StoreInt32(accumulator.data(), cursor.GetFieldDef(item->ResultFieldNumber), 0);
  }
  if (!done)
    return false;
  if (HasAvg || HasStdDev)
    FinishAggregates(accumulator.data());
  if (HasAggregateExpressions)
    CalculateAggregateExpressions(accumulator.data());
  // TOP trims the one group as it trims any grouped result.
  if (TopCount == 0 && SetBranches.empty())
    return true;
  AppendResultRow(accumulator.data(), true);
  return true;
}

bool TDataQuery::GenerateIdentityRow() {
  std::vector<std::uint8_t> row = TargetCursor->NewRecordBuffer();
  TargetCursor->InitRecord(row.data());
  const TDataSession* session = GetSession();
  StoreInt32(row.data(), TargetCursor->GetFieldDef(1), session ? session->LastAutoIncValue : 0);
  AppendResultRow(row.data(), true);
  return true;
}

// ---------------------------------------------------------------------------
// Row building

void TDataQuery::StoreItemValue(const TResultField& item, std::uint8_t* row, bool isNull, const std::uint8_t* value,
                                std::uint8_t type, std::int32_t size) {
  TDataCursor& cursor = *TargetCursor;
  const TFieldDefinition& d = cursor.GetFieldDef(item.ResultFieldNumber);
  const bool sameType = type == d.DataType && size == d.ValueSize && item.AggregateKind != akStdDev && type != dtBlob;
  const TFieldDefinition* avgCount =
      item.AggregateKind == akAvg && item.AuxCountField ? &cursor.GetFieldDef(item.AuxCountField) : nullptr;
  if (StoreUnconverted(item, row, d, avgCount, isNull, value, sameType))
    return;
  if (valueBuffer_.size() < kValueBufferSize)
    valueBuffer_.resize(kValueBufferSize);
  std::uint8_t* buffer = valueBuffer_.data();
  const std::size_t bytes = std::min<std::size_t>(static_cast<std::size_t>(std::max(size, 0)), kValueBufferSize / 2);
  std::memmove(buffer, value, bytes);
  ClearAfterValue(buffer, bytes, static_cast<std::size_t>(std::max<std::int32_t>(d.ValueSize, 0)), kValueBufferSize);
  const std::uint8_t target = item.AggregateKind == akStdDev ? static_cast<std::uint8_t>(dtFloat) : d.DataType;
  if (type != target)
    (void)ConvertFieldValue(type, bytes, buffer, target, target == d.DataType ? d.ValueSize : 8, d.Scale,
                            DefaultFormatSettings());
  if (item.AggregateKind == akStdDev) {
    const double x = Load<double>(buffer);
    StoreFloat(row, d, x * x);
    if (item.AuxSumField)
      StoreFloat(row, cursor.GetFieldDef(item.AuxSumField), x);
    if (item.AuxCountField)
      StoreInt32(row, cursor.GetFieldDef(item.AuxCountField), 1);
    return;
  }
  StoreIn(row, d, buffer, d.ValueSize);
  if (avgCount)
    StoreInt32(row, *avgCount, 1);
}

bool TDataQuery::StoreUnconverted(const TResultField& item, std::uint8_t* row, const TFieldDefinition& d,
                                  const TFieldDefinition* avgCount, bool isNull, const std::uint8_t* value,
                                  bool sameType) {
  if (item.AggregateKind == akCount) {
    // A count starts at 0 for a NULL value, never at NULL.
    StoreInt32(row, d, isNull ? 0 : 1);
    return true;
  }
  if (isNull) {
    SetNullIn(row, d);
    return true;
  }
  // A value of the column's own type and size needs no conversion: copied
  // through the conversion buffer it cost a copy and a clear per value.
  if (!sameType)
    return false;
  StoreIn(row, d, value, static_cast<std::size_t>(d.ValueSize));
  if (avgCount)
    StoreInt32(row, *avgCount, 1);
  return true;
}

void TDataQuery::PrepareRowCopies() {
  TDataCursor& cursor = *TargetCursor;
  rowCopies_.clear();
  for (const auto& owned : SelectItems) {
    const TResultField& item = *owned;
    if (item.Computed || item.AggregateInExpression)
      continue;
    TRowCopy copy;
    copy.Item = &item;
    // A COUNT(*) starts at one in every row: its column found once.
    if (item.CountAll)
      copy.Result = &cursor.GetFieldDef(item.ResultFieldNumber);
    TSourceTable* table = item.SourceTable;
    if (!item.CountAll && item.ResultDataType != dtBlob && item.SourceFieldNumber > 0 && table && table->Cursor) {
      const TFieldDefinition* source = table->Cursor->GetFieldDefinition(item.SourceFieldNumber);
      const TFieldDefinition& read = table->Cursor->GetFieldDef(item.SourceFieldNumber);
      const TFieldDefinition& result = cursor.GetFieldDef(item.ResultFieldNumber);
      copy.Direct = source == &read && read.FieldNo > 0 && read.DataType != dtBlob &&
                    item.SourceDataType == result.DataType && read.ValueSize == result.ValueSize &&
                    item.AggregateKind != akStdDev;
      // An integer under a wider integer result (SUM and AVG of an
      // integer column) is widened here; the general conversion cost a
      // fifth of a grouping's row.
      copy.Widen = !copy.Direct && source == &read && read.FieldNo > 0 && item.SourceDataType == read.DataType &&
                   item.AggregateKind != akStdDev && WidensInteger(read, result);
      copy.Source = &read;
      copy.Result = &result;
      if (item.AggregateKind == akAvg && item.AuxCountField)
        copy.AvgCount = &cursor.GetFieldDef(item.AuxCountField);
    }
    rowCopies_.push_back(copy);
  }
  PlanBlockCopies();
  rowCopiesStamp_.clear();
  VisitRowCopiesStamp([this](const void* value) { rowCopiesStamp_.push_back(value); });
  rowCopiesReady_ = true;
}

template <typename TVisit>
void TDataQuery::VisitRowCopiesStamp(TVisit&& visit) const {
  auto add = [&visit](const TDataCursor* cursor) {
    visit(cursor);
    if (!cursor)
      return;
    const std::int32_t fields = cursor->GetFieldCount();
    visit(cursor->Table());
    visit(fields > 0 ? &cursor->GetFieldDefAt(1) : nullptr);
    visit(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(fields)));
  };
  add(TargetCursor);
  for (const auto& table : SourceTables)
    add(table->Cursor.get());
}

void TDataQuery::CheckRowCopies() {
  if (!rowCopiesReady_)
    return;
  std::size_t at = 0;
  bool same = true;
  VisitRowCopiesStamp([&](const void* value) {
    same = same && at < rowCopiesStamp_.size() && rowCopiesStamp_[at] == value;
    ++at;
  });
  rowCopiesReady_ = same && at == rowCopiesStamp_.size();
}

void TDataQuery::PlanBlockCopies() {
  blockCopies_.clear();
  blockFields_.clear();
  for (TRowCopy& copy : rowCopies_) {
    const TResultField& item = *copy.Item;
    // Only what StoreUnconverted would copy as it stands: a count starts at
    // 0 or 1, an average also sets its count.
    if (!copy.Direct || item.AggregateKind == akCount || copy.AvgCount || copy.Source->ValueSize == 0)
      continue;
    const std::uint16_t size = copy.Source->ValueSize;
    const std::size_t fieldBytes = std::size_t{size} + 1;
    TBlockCopy* last = blockCopies_.empty() ? nullptr : &blockCopies_.back();
    const bool joins = last && last->Table == item.SourceTable &&
                       copy.Source->Offset == std::size_t{last->From} + last->Length &&
                       copy.Result->Offset == std::size_t{last->To} + last->Length &&
                       std::size_t{last->Length} + fieldBytes <= UINT16_MAX;
    if (!joins) {
      blockCopies_.push_back({item.SourceTable, copy.Source->Offset, copy.Result->Offset, 0,
                              static_cast<std::uint32_t>(blockFields_.size())});
      last = &blockCopies_.back();
    }
    blockFields_.push_back({last->Length, size, copy.Result->DataType == dtString});
    last->Length = static_cast<std::uint16_t>(last->Length + fieldBytes);
    copy.InBlock = true;
  }
  // Each block's fields end where the next block's begin.
  const TBlockField* end = blockFields_.data() + blockFields_.size();
  for (auto block = blockCopies_.rbegin(); block != blockCopies_.rend(); ++block) {
    block->Begin = blockFields_.data() + block->FirstField;
    block->End = end;
    end = block->Begin;
  }
}

void TDataQuery::CopyBlocks(std::uint8_t* row) const {
  for (const TBlockCopy& block : blockCopies_) {
    const std::uint8_t* record = block.Table->RecordBuffer.get();
    if (!record)
      continue;
    const std::uint8_t* from = record + block.From;
    std::uint8_t* to = row + block.To;
    std::memcpy(to, from, block.Length);
    // As StoreIn and SetNullIn leave each field: its flag 1, or the field
    // zeroed for a NULL; a text ends in its terminator whatever followed.
    for (const TBlockField* field = block.Begin; field != block.End; ++field) {
      std::uint8_t* at = to + field->At;
      if (from[field->At] == 0) {
        std::memset(at, 0, std::size_t{field->Size} + 1);
        continue;
      }
      at[0] = 1;
      if (field->Text)
        at[field->Size] = 0;
    }
  }
}

void TDataQuery::BuildResultRow(std::uint8_t* row) {
  if (!rowCopiesReady_)
    PrepareRowCopies();
  CopyBlocks(row);
  for (const TRowCopy& copy : rowCopies_) {
    if (copy.InBlock)
      continue;
    const TResultField& item = *copy.Item;
    if (item.CountAll) {
      StoreInt32(row, *copy.Result, 1);
      continue;
    }
    if (!copy.Direct && !copy.Widen) {
      BuildResultItem(item, row);
      continue;
    }
    TSourceTable* table = item.SourceTable;
    if (!table->RecordBuffer)
      continue;
    const std::uint8_t* field = table->RecordBuffer.get() + copy.Source->Offset;
    if (StoreUnconverted(item, row, *copy.Result, copy.AvgCount, field[0] == 0, field + 1, copy.Direct))
      continue;
    const std::int64_t value = WidenedInteger(copy.Source->DataType, field + 1);
    if (copy.Result->DataType == dtLargeInt)
      StoreIn(row, *copy.Result, &value, 8);
    else
      StoreInt32(row, *copy.Result, static_cast<std::int32_t>(value));
    if (copy.AvgCount)
      StoreInt32(row, *copy.AvgCount, 1);
  }
}

void TDataQuery::BuildResultItem(const TResultField& item, std::uint8_t* row) {
  TDataCursor& cursor = *TargetCursor;
  if (valueBuffer_.size() < kValueBufferSize)
    valueBuffer_.resize(kValueBufferSize);
  if (item.CountAll) {
    StoreInt32(row, cursor.GetFieldDef(item.ResultFieldNumber), 1);
    return;
  }
  TSourceTable* table = item.SourceTable;
  if (!table || !table->Cursor || !table->RecordBuffer)
    return;
  std::uint8_t* record = table->RecordBuffer.get();
  if (item.ResultDataType == dtBlob) {
    const TFieldDefinition& source = table->Cursor->GetFieldDef(item.SourceFieldNumber);
    if (record[source.Offset] == 0)
      return;
    const std::uint32_t size = table->Cursor->OpenBlob(item.SourceFieldNumber, record, bmReadOnly);
    blobBuffer_.resize(size);
    if (size > 0)
      (void)table->Cursor->GetBlob(item.SourceFieldNumber, record, 0, blobBuffer_.data(), size, false);
    table->Cursor->FreeBlob(item.SourceFieldNumber, record, false);
    TBlobOpen how;
    how.FreeOnRelease = true;
    cursor.OpenBlob(item.ResultFieldNumber, row, bmReadWrite, how);
    cursor.PutBlob(item.ResultFieldNumber, row, 0, blobBuffer_.data(), size, false);
    return;
  }
  std::uint8_t* value = valueBuffer_.data() + kValueBufferSize / 2;
  const bool isNull = table->Cursor->GetFieldData(item.SourceFieldNumber, record, value);
  const TFieldDefinition* source =
      item.SourceFieldNumber > 0 ? table->Cursor->GetFieldDefinition(item.SourceFieldNumber) : nullptr;
  const std::int32_t size = source ? source->ValueSize : 8;
  StoreItemValue(item, row, isNull, value, item.SourceDataType, size);
}

namespace {

// Whether Node's value is the same for every row of a walk: built only of
// constants (parameters included) and operators and functions that depend
// on nothing else.
bool ReadsNoRow(const TExpToken* node) {
  if (!node)
    return true;
  switch (node->Kind) {
    case ekConstant:
      return true;
    case ekUnary:
    case ekBinary:
    case ekCompare:
      return ReadsNoRow(node->Left) && ReadsNoRow(node->Right);
    case ekFunction:
      switch (node->Operator) {
        case opCast:
        case opUpper:
        case opLower:
        case opConcat:
        case opCoalesce:
        case opIfNull:
        case opAbs:
        case opRound:
        case opTrimLeading:
        case opTrimTrailing:
        case opTrimBoth:
          break;
        default:
          return false;
      }
      for (std::int32_t i = 0; i < node->ArgumentCount(); ++i)
        if (!ReadsNoRow(node->GetArgument(i)))
          return false;
      return true;
    default:
      return false;
  }
}

}  // namespace

void TDataQuery::PrepareComputedSteps() {
  computedSteps_.clear();
  for (const auto& owned : SelectItems) {
    const TResultField& item = *owned;
    if (!item.Computed || item.AggregateInExpression || !item.Expression)
      continue;
    TComputedStep step;
    step.Item = &item;
    const TExpToken* node = item.Expression.get();
    const bool plain = item.AggregateKind == akNone && item.ResultDataType != dtBlob;
    step.Constant = plain && ReadsNoRow(node);
    const TFieldDefinition& result = TargetCursor->GetFieldDef(item.ResultFieldNumber);
    step.Result = &result;
    const std::uint8_t op = node->Operator;
    if (plain && !step.Constant && node->Kind == ekBinary && (op == opAdd || op == opSubtract || op == opMultiply) &&
        result.DataType == dtFloat && result.ValueSize == 8) {
      const TExpToken* operands[2] = {node->Left, node->Right};
      bool floats = true;
      for (std::size_t k = 0; k < 2 && floats; ++k) {
        const TExpToken* column = operands[k];
        TSourceTable* table = column && column->Kind == ekColumn ? TSourceTable::FromSource(column->Source) : nullptr;
        // As the evaluator reads a column: the table's own definition.
        const TFieldDefinition* d = table && table->Cursor && column->FieldNumber > 0
                                        ? table->Cursor->DataFile().GetFieldDefinition(column->FieldNumber)
                                        : nullptr;
        floats = d && d->FieldNo > 0 && d->DataType == dtFloat && d->ValueSize == 8;
        if (floats) {
          step.Tables[k] = table;
          step.Sources[k] = d->Offset;
        }
      }
      if (floats)
        step.FloatOperator = op;
    }
    computedSteps_.push_back(std::move(step));
  }
  computedReady_ = true;
}

void TDataQuery::CalculateColumns(std::uint8_t* row) {
  TDataCursor& cursor = *TargetCursor;
  if (!computedReady_)
    PrepareComputedSteps();
  for (TComputedStep& step : computedSteps_) {
    if (step.Held) {
      std::memcpy(row + step.Result->Offset, step.Bytes.data(), step.Bytes.size());
      continue;
    }
    if (step.FloatOperator && StoreFloatPair(step, row))
      continue;
    const TResultField& item = *step.Item;
    TExpToken* node = item.Expression.get();
    if (item.AggregateKind != akNone && node->GetArgument(0))
      node = node->GetArgument(0);
    EvaluateOnCandidateRow(*node);
    const bool isNull = node->IsNull || !node->Value();
    if (item.ResultDataType == dtBlob) {
      if (isNull)
        continue;
      std::size_t size = static_cast<std::size_t>(std::max(node->DataSize(), 0));
      if (node->DataType == dtString || (node->DataType == dtBlob && node->SubType == stMemo))
        size = node->StringValue().size();
      TBlobOpen how;
      how.FreeOnRelease = true;
      cursor.OpenBlob(item.ResultFieldNumber, row, bmReadWrite, how);
      cursor.PutBlob(item.ResultFieldNumber, row, 0, node->Value(), static_cast<std::uint32_t>(size), false);
      continue;
    }
    std::int32_t size = node->DataSize();
    if (node->DataType == dtString && !isNull)
      size = static_cast<std::int32_t>(node->StringValue().size()) + 1;
    StoreItemValue(item, row, isNull, node->Value(), node->DataType, size);
    if (step.Constant) {
      const std::uint8_t* stored = row + step.Result->Offset;
      step.Bytes.assign(stored, stored + step.Result->ValueSize + 1);
      step.Held = true;
    }
  }
}

bool TDataQuery::StoreFloatPair(const TComputedStep& step, std::uint8_t* row) const {
  long double operands[2];
  for (std::size_t k = 0; k < 2; ++k) {
    const std::uint8_t* record = step.Tables[k]->RecordBuffer.get();
    const std::uint8_t* field = record ? record + step.Sources[k] : nullptr;
    // A NULL operand (or a table without a record) makes the value NULL.
    if (!field || field[0] == 0) {
      SetNullIn(row, *step.Result);
      return true;
    }
    operands[k] = Load<double>(field + 1);
  }
  const long double a = operands[0], b = operands[1];
  const long double r = step.FloatOperator == opAdd ? a + b : step.FloatOperator == opSubtract ? a - b : a * b;
  const double value = static_cast<double>(r);
  if (!std::isfinite(value))
    return false;
  StoreFloat(row, *step.Result, value);
  return true;
}

void TDataQuery::CalculateAggregateExpressions(std::uint8_t* row) {
  for (const auto& owned : SelectItems) {
    const TResultField& item = *owned;
    if (!item.AggregateInExpression || !item.Expression)
      continue;
    TExpToken& node = *item.Expression;
    EvaluateOnRow(*this, row, node);
    const bool isNull = node.IsNull || !node.Value();
    std::int32_t size = node.DataSize();
    if (node.DataType == dtString && !isNull)
      size = static_cast<std::int32_t>(node.StringValue().size()) + 1;
    StoreItemValue(item, row, isNull, node.Value(), node.DataType, size);
  }
}

// ---------------------------------------------------------------------------
// Aggregates

void TDataQuery::PrepareAccumulateSteps() {
  TDataCursor& cursor = *TargetCursor;
  accumulateSteps_.clear();
  for (const auto& owned : SelectItems) {
    const TResultField& item = *owned;
    if (item.AggregateKind == akNone)
      continue;
    TAccumulateStep step;
    step.Item = &item;
    step.Result = &cursor.GetFieldDef(item.ResultFieldNumber);
    if (item.AggregateKind == akStdDev && item.AuxSumField)
      step.AuxSum = &cursor.GetFieldDef(item.AuxSumField);
    if ((item.AggregateKind == akAvg || item.AggregateKind == akStdDev) && item.AuxCountField)
      step.AuxCount = &cursor.GetFieldDef(item.AuxCountField);
    accumulateSteps_.push_back(step);
  }
  accumulateReady_ = true;
}

void TDataQuery::AccumulateRow(const std::uint8_t* newRow, std::uint8_t* groupRow) {
  if (!accumulateReady_)
    PrepareAccumulateSteps();
  for (const TAccumulateStep& step : accumulateSteps_) {
    const TFieldDefinition& d = *step.Result;
    if (step.Item->AggregateKind == akCount) {
      StoreInt32(groupRow, d, WrapAdd(CountIn(groupRow, d), CountIn(newRow, d)));
      continue;
    }
    if (IsNullIn(newRow, d))
      continue;
    if (step.AuxSum) {
      const TFieldDefinition& sum = *step.AuxSum;
      const double before = IsNullIn(groupRow, sum) ? 0.0 : Load<double>(ValueIn(groupRow, sum));
      StoreFloat(groupRow, sum, before + Load<double>(ValueIn(newRow, sum)));
    }
    AccumulateValue(step, groupRow, ValueIn(newRow, d));
  }
}

void TDataQuery::AccumulateValue(const TAccumulateStep& step, std::uint8_t* groupRow, const std::uint8_t* value) {
  const TResultField& item = *step.Item;
  const TFieldDefinition& d = *step.Result;
  const bool groupNull = IsNullIn(groupRow, d);
  switch (item.AggregateKind) {
    case akSum:
    case akRunSum:
    case akAvg:
    case akStdDev:
      if (groupNull)
        StoreIn(groupRow, d, value, d.ValueSize);
      else
        AddInto(item.AggregateKind == akStdDev ? static_cast<std::uint8_t>(dtFloat) : d.DataType, d.Scale,
                ValueIn(groupRow, d), value);
      break;
    case akMin:
    case akMax: {
      const int order =
          groupNull ? 0 : CompareIn(d.DataType, value, ValueIn(groupRow, d), static_cast<std::uint32_t>(LocaleId));
      if (groupNull || (item.AggregateKind == akMin ? order < 0 : order > 0))
        StoreIn(groupRow, d, value, d.ValueSize);
      break;
    }
    default:
      break;
  }
  if (step.AuxCount)
    StoreInt32(groupRow, *step.AuxCount, WrapAdd(CountIn(groupRow, *step.AuxCount), 1));
}

void TDataQuery::PlanRowFold(TRowFold& fold, const TIndexKeys& groupKeys) {
  fold = TRowFold{};
  if (!rowCopiesReady_ || HasComputedColumns || HasBlobColumns)
    return;
  if (!accumulateReady_)
    PrepareAccumulateSteps();
  // One source table, read by every column that needs reading.
  auto sameTable = [&fold](const TResultField& item) {
    if (!fold.Table)
      fold.Table = item.SourceTable;
    return item.SourceTable && item.SourceTable == fold.Table;
  };
  for (int i = 0; i < groupKeys.FieldCount(); ++i) {
    const TFieldDefinition* d = groupKeys.FieldDefinition(i);
    const auto copy = std::find_if(rowCopies_.begin(), rowCopies_.end(), [d](const TRowCopy& c) {
      return c.Result && c.Result->Offset == d->Offset && c.Item->AggregateKind == akNone;
    });
    // Equal bytes in the source field are equal bytes in the built row: a
    // text copied whole keeps its terminator, a NULL is all zero.
    if (copy == rowCopies_.end() || !copy->Direct || !sameTable(*copy->Item))
      return;
    fold.Spans.push_back({copy->Source->Offset, d->Offset, static_cast<std::uint16_t>(d->ValueSize + 1)});
  }
  // Counts are the 4-byte integers CountIn reads, added in place.
  auto countField = [](const TFieldDefinition* d) { return !d || (d->DataType == dtInteger && d->ValueSize == 4); };
  for (const TAccumulateStep& step : accumulateSteps_) {
    const TResultField& item = *step.Item;
    const TFieldDefinition& d = *step.Result;
    TRowFold::TValue value;
    value.Step = step;
    value.Result = d.Offset;
    if (step.AuxCount)
      value.Count = step.AuxCount->Offset;
    if (!countField(step.AuxCount) || (item.AggregateKind == akCount && !countField(&d)))
      return;
    const bool sum = item.AggregateKind == akSum || item.AggregateKind == akAvg || item.AggregateKind == akRunSum;
    if (sum && d.DataType == dtFloat && d.ValueSize == 8)
      value.Add = TRowFold::faFloat;
    else if (sum && d.DataType == dtLargeInt && d.ValueSize == 8)
      value.Add = TRowFold::faLargeInt;
    else if (sum && d.DataType == dtInteger && d.ValueSize == 4)
      value.Add = TRowFold::faInteger;
    if (item.CountAll) {
      value.Kind = TRowFold::fkCountAll;
      fold.Values.push_back(value);
      continue;
    }
    const auto copy = std::find_if(rowCopies_.begin(), rowCopies_.end(),
                                   [&item](const TRowCopy& c) { return c.Item == &item; });
    // A text's bytes past its terminator are cut by the built row; only
    // values copied byte for byte are read where they lie.
    if (copy == rowCopies_.end() || (!copy->Direct && !copy->Widen) || copy->Result->DataType == dtString ||
        !sameTable(item))
      return;
    value.Source = copy->Source->Offset;
    value.SourceType = copy->Source->DataType;
    value.Kind = item.AggregateKind == akCount ? TRowFold::fkCount
                 : copy->Direct                ? TRowFold::fkValue
                                               : TRowFold::fkWidened;
    fold.Values.push_back(value);
  }
  fold.Ready = fold.Table != nullptr;
}

namespace {

// A count field of a group row (a 4-byte integer, NULL as 0) raised by N.
inline void RaiseCount(std::uint8_t* field, std::int32_t n) {
  const std::int32_t before = field[0] == 0 ? 0 : Load<std::int32_t>(field + 1);
  field[0] = 1;
  Put<std::int32_t>(field + 1, WrapAdd(before, n));
}

// Value added to a sum's field of a group row, which takes it whole while NULL.
template <typename T>
inline void AddToSum(std::uint8_t* field, const std::uint8_t* value) {
  if (field[0] == 0) {
    field[0] = 1;
    std::memcpy(field + 1, value, sizeof(T));
  } else if constexpr (std::is_floating_point_v<T>) {
    Put<T>(field + 1, Load<T>(field + 1) + Load<T>(value));
  } else {
    Put<T>(field + 1, WrapAdd(Load<T>(field + 1), Load<T>(value)));
  }
}

}  // namespace

bool TDataQuery::FoldRow(const TRowFold& fold, std::uint8_t* groupRow) {
  const std::uint8_t* record = fold.Table->RecordBuffer.get();
  if (!record)
    return false;
  for (const TRowFold::TSpan& span : fold.Spans)
    if (!SameBytes(record + span.Source, groupRow + span.Group, span.Length))
      return false;
  for (const TRowFold::TValue& value : fold.Values) {
    const std::uint8_t* field = record + value.Source;
    if (value.Kind == TRowFold::fkCountAll || value.Kind == TRowFold::fkCount) {
      RaiseCount(groupRow + value.Result, value.Kind == TRowFold::fkCountAll || field[0] != 0 ? 1 : 0);
      continue;
    }
    if (field[0] == 0)
      continue;
    const std::uint8_t* bytes = field + 1;
    std::uint8_t widened[8];
    if (value.Kind == TRowFold::fkWidened) {
      const std::int64_t wide = WidenedInteger(value.SourceType, field + 1);
      if (value.Step.Result->DataType == dtLargeInt)
        Put<std::int64_t>(widened, wide);
      else
        Put<std::int32_t>(widened, static_cast<std::int32_t>(wide));
      bytes = widened;
    }
    switch (value.Add) {
      case TRowFold::faFloat:
        AddToSum<double>(groupRow + value.Result, bytes);
        break;
      case TRowFold::faLargeInt:
        AddToSum<std::int64_t>(groupRow + value.Result, bytes);
        break;
      case TRowFold::faInteger:
        AddToSum<std::int32_t>(groupRow + value.Result, bytes);
        break;
      case TRowFold::faGeneral:
        AccumulateValue(value.Step, groupRow, bytes);
        continue;  // its count raised there
    }
    if (value.Count >= 0)
      RaiseCount(groupRow + value.Count, 1);
  }
  return true;
}

void TDataQuery::FinishAggregates(std::uint8_t* row) {
  TDataCursor& cursor = *TargetCursor;
  for (const auto& owned : SelectItems) {
    const TResultField& item = *owned;
    if ((item.AggregateKind != akAvg && item.AggregateKind != akStdDev) || !item.AuxCountField)
      continue;
    const TFieldDefinition& d = cursor.GetFieldDef(item.ResultFieldNumber);
    if (IsNullIn(row, d))
      continue;
    const std::int32_t n = CountIn(row, cursor.GetFieldDef(item.AuxCountField));
    if (item.AggregateKind == akAvg) {
      DivideIn(d.DataType, d.Scale, ValueIn(row, d), n);
      continue;
    }
    double deviation = 0.0;
    if (n > 1 && item.AuxSumField) {
      const double squares = Load<double>(ValueIn(row, d));
      const TFieldDefinition& sumField = cursor.GetFieldDef(item.AuxSumField);
      const double sum = IsNullIn(row, sumField) ? 0.0 : Load<double>(ValueIn(row, sumField));
      const double variance = (squares - sum * sum / n) / (n - 1);
      deviation = variance > 0.0 ? std::sqrt(variance) : 0.0;
    }
    StoreFloat(row, d, deviation);
  }
}

}  // namespace kestro

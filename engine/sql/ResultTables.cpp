// Result tables of SELECT and the preparation steps around them: the ORDER
// BY, GROUP BY and DISTINCT checks, HAVING binding, star expansion, the
// index tests for ORDER BY and single aggregates, the live rule, the field
// definitions of a live result, and the creation of a copied result's table
// (field records, hidden auxiliary columns, primary, "GroupBy" and
// "Distinct" indexes) in the private directory or as the INTO table.
#include <algorithm>
#include <cstring>

#include "engine/core/cursor/DataCursor.h"
#include "engine/core/engine/DataEngine.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/maintenance/TableCreation.h"
#include "engine/core/sessions/DataSession.h"
#include "engine/core/tables/DataDirectory.h"
#include "engine/core/tables/DataTable.h"
#include "engine/library/expression/ExpressionVerifier.h"
#include "engine/library/expression/ExpressionWire.h"
#include "engine/library/system/CleanUp.h"
#include "engine/library/text/LocaleCollation.h"
#include "engine/library/text/Strings.h"
#include "engine/sql/DataQuery.h"
#include "engine/sql/QueryStatement.h"
#include "engine/sql/RunHelpers.h"
#include "engine/sql/SqlServices.h"

namespace kestro {

namespace {

// The limit is tested against the list's size, so exactly 1024 items pass. With 1025 the error is
// placed at items[1024], the first item over the limit, which exists whenever the test fails.
constexpr std::size_t kMaxKeyItems = 1024;
constexpr std::size_t kMaxOrderByKeyFields = 127;  // the primary index keeps room for RecordID

// The node is returned as a bare pointer and belongs to the caller, who must put it into an owning
// pointer. ExpandTableColumns gives it to the item's Expression.
TExpToken* NewColumnNode(TDataQuery* query, const std::string& table, const std::string& name, std::int32_t line,
                         std::int32_t column) {
  auto* node = new TExpToken;
  node->Kind = ekColumn;
  node->Text = name;
  node->ColumnName = name;
  node->TableName = table;
  node->Query = query;
  node->Line = line;
  node->Column = column;
  return node;
}

// A table without a directory gives an empty path, so SetOrigin can call this before it knows
// whether the table is open.
std::string OriginDatabaseOf(const TSourceTable& table) {
  return table.Directory ? table.Directory->GetPath() : std::string();
}

// The definition of a plain column as its source field, renamed and
// renumbered for the result.
void CopySourceDefinition(const TResultField& item, TFieldDefinition& d) {
  // The zeroing comes first because the lookup may find nothing: without a cursor or a matching
  // source field the definition stays all zero instead of holding leftovers. It also means
  // TFieldDefinition must remain a type that can be cleared byte by byte.
  std::memset(&d, 0, sizeof d);
  if (item.SourceTable && item.SourceTable->Cursor)
    if (const TFieldDefinition* source = item.SourceTable->Cursor->GetFieldDefinition(item.SourceFieldNumber))
      d = *source;
  // The result stores the value itself, so a source column that was computed must not arrive as
  // computed here, and its expression and position belong to the source table's definitions, not
  // to the result's.
  d.Computed = 0;
  d.Expression = 0;
  d.Position = 0;
}

// Builds a definition from the item's result type alone, for columns with no field to copy. Types
// other than string, bytes and BCD keep Size and Decimals at 0.
void SetComputedDefinition(const TResultField& item, TFieldDefinition& d) {
  std::memset(&d, 0, sizeof d);
  d.DataType = item.ResultDataType;
  d.SubType = item.ResultSubType;
  // A string's ResultSize is one larger than the size a definition states: 21 becomes 20. The test
  // for 0 keeps an item of no size from wrapping round to 65535 in the unsigned field.
  if (item.ResultDataType == dtString)
    d.Size = static_cast<std::uint16_t>(item.ResultSize > 0 ? item.ResultSize - 1 : 0);
  else if (item.ResultDataType == dtBytes || item.ResultDataType == dtVarBytes)
    d.Size = item.ResultSize;
  else if (item.ResultDataType == dtBCD)
    d.Decimals = item.ResultScale;
}

// Records where a column came from as "table.column", the source field number and the database
// path. An item without a source table leaves the definition's origin as it was.
void SetOrigin(const TResultField& item, TFieldDefinition& d) {
  if (!item.SourceTable)
    return;
  d.Origin.Assign(item.SourceTable->TableName + "." + item.ColumnName);
  d.OriginNo = item.SourceFieldNumber;
  d.OriginDatabase.Assign(OriginDatabaseOf(*item.SourceTable));
}

// Clears the whole definition first, so whatever the caller does not set is 0, the size included.
// BuildResultTable also uses this for the identity column and then takes the hidden mark off
// again.
void SetHiddenColumn(TFieldDefinition& d, std::int16_t number, const std::string& name, std::uint8_t type) {
  std::memset(&d, 0, sizeof d);
  d.FieldNo = number;
  d.Name.Assign(name);
  d.DataType = type;
  d.Hidden = 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Source tables

void TDataQuery::OpenSourceTables() {
  rowCopiesReady_ = false;  // new cursors, new definitions
  std::uint16_t level = 0;
  for (auto& table : SourceTables) {
    // Levels count from 1 in the order of SourceTables, so the first table gets 1 and the second
    // 2.
    table->JoinLevel = ++level;
    table->OpenCursor();
  }
  // This has to follow the loop, since the locale is read from the driver table's open cursor. A
  // locale given with the statement wins; with no driver cursor LocaleId keeps its value.
  if (!LocaleGiven)
    if (TSourceTable* first = DriverTable(); first && first->Cursor)
      LocaleId = first->Cursor->GetLocaleID();
}

void TDataQuery::OpenFunctionTables() {
  for (auto& table : FunctionTables)
    table->OpenCursor();
}

void TDataQuery::AllocSourceBuffers() {
  for (auto& table : SourceTables)
    table->AllocRecordBuffer();
}

void TDataQuery::RefreshSourceTables() {
  const bool plan = GetGeneratePlan();
  if (plan) {
    AddPlanLine("Tables Involved");
    AddPlanLine("---------------");
    AddPlanLine("");
  }
  for (auto& table : SourceTables) {
    if (!table->Cursor)
      continue;
    // Refreshing before the plan line is written makes the row count in the plan the one the run
    // starts from.
    table->Cursor->Refresh();
    if (plan)
      AddPlanLine(table->TableName + " (" + table->Alias + ") table opened " +
                  (table->Cursor->Exclusive ? "exclusive" : "shared") + ", has " +
                  std::to_string(table->Cursor->GetRecordCount()) + " rows");
  }
  if (plan)
    AddPlanLine("");
}

void TDataQuery::RefreshFunctionTables() {
  for (auto& table : FunctionTables) {
    // A source table without a cursor is skipped in RefreshSourceTables, but here it is an error:
    // the functions named in the message have no table to get their value from.
    if (!table->Cursor)
      RaiseExecutionError("Illegal use of LASTAUTOINC() or IDENT_CURRENT() functions");
    table->Cursor->Refresh();
  }
}

// ---------------------------------------------------------------------------
// Keys of ORDER BY, GROUP BY and DISTINCT

namespace {

// Serves ORDER BY and GROUP BY alike. A key is either a constant, meaning a column number, or a
// name looked up among the result columns. Once this returns, ColumnNumber of each item is a
// 1-based number of a visible column that is not a BLOB, which MatchOrderByIndex and
// BuildResultTable build their index keys from.
template <typename TItem>
void CheckKeyItems(TDataQuery& query, TExpressionVerifier& verifier, std::vector<std::unique_ptr<TItem>>& items,
                   std::string_view clause) {
  const std::string what(clause);
  if (items.size() > kMaxKeyItems)
    verifier.RaiseError(items[kMaxKeyItems]->Expression.get(),
                        "Maximum number of " + what + " columns (1024) exceeded");
  for (auto& owned : items) {
    TItem& item = *owned;
    TExpToken* node = item.Expression.get();
    const TResultField* column = nullptr;
    if (node && node->Kind == ekConstant) {
      // For a constant the number is already in the item and just needs its range checked. With
      // three visible columns, 3 picks SelectItems[2], while 0 and 4 are refused.
      const std::uint16_t number = item.ColumnNumber;
      if (number < 1 || number > query.VisibleCount())
        verifier.RaiseExpected(node, "column number");
      column = query.SelectItems[number - 1].get();
      if (column->ResultDataType == dtBlob)
        verifier.RaiseError(node, "Invalid " + what + " BLOB column number");
    } else {
      // The lookup passes false for aggregates, so an aggregate column can be named by its alias
      // but not by the column inside it. A match beyond VisibleCount is a hidden column and is
      // refused as if it had not been found.
      std::uint16_t number = 0;
      column = query.FindResultColumn(false, item.ColumnName, item.TableQualifier, number);
      if (!column || number > query.VisibleCount())
        verifier.RaiseExpected(node, "column name");
      item.ColumnNumber = number;
      if (column->ResultDataType == dtBlob)
        verifier.RaiseError(node, "Invalid " + what + " BLOB column name");
    }
  }
}

}  // namespace

void TDataQuery::CheckOrderBy() { CheckKeyItems(*this, Verifier(), OrderByItems, "ORDER BY"); }

void TDataQuery::CheckGroupBy() { CheckKeyItems(*this, Verifier(), GroupByItems, "GROUP BY"); }

// Looks at the visible columns alone, which come first in SelectItems: hidden ones neither count
// towards the limit nor are refused for being BLOBs.
void TDataQuery::CheckDistinct() {
  TExpressionVerifier& verifier = Verifier();
  if (VisibleCount() > kMaxKeyItems)
    verifier.RaiseError(SelectItems[kMaxKeyItems]->Expression.get(),
                        "Maximum number of DISTINCT columns (1024) exceeded");
  for (std::size_t i = 0; i < VisibleCount(); ++i)
    if (SelectItems[i]->ResultDataType == dtBlob)
      verifier.RaiseError(SelectItems[i]->Expression.get(), "Invalid DISTINCT BLOB column");
}

// Returns the first match in select order, with its result number, or null and number 0. A
// qualified name must match both the qualifier and the column name, and aliases are not tried. An
// unqualified one matches the column name of an item that is not computed, or an alias. The
// aggregates switch does not restrict aliases: for SUM(x) AS total, the name "total" is found even
// when it is false.
TResultField* TDataQuery::FindResultColumn(bool aggregates, std::string_view name, std::string_view qualifier,
                                           std::uint16_t& number) const {
  number = 0;
  for (const auto& owned : SelectItems) {
    TResultField& item = *owned;
    const bool kindOk = aggregates || item.AggregateKind == akNone;
    bool match = false;
    if (!qualifier.empty())
      match = kindOk && CompareShortText(item.TableQualifier, qualifier) == 0 &&
              CompareShortText(item.ColumnName, name) == 0;
    else
      match = (kindOk && !item.Computed && CompareShortText(item.ColumnName, name) == 0) ||
              CompareShortText(item.Alias, name) == 0;
    if (match) {
      number = item.ResultFieldNumber;
      return &item;
    }
  }
  return nullptr;
}

// Compares whole expression trees rather than names and returns the first equal item, or null if
// there is none. The item stays owned by SelectItems.
TResultField* TDataQuery::FindSelectItemByExpression(const TExpToken* node) const {
  for (const auto& item : SelectItems)
    if (ExpressionTreesEqual(item->Expression.get(), node))
      return item.get();
  return nullptr;
}

// ---------------------------------------------------------------------------
// HAVING

namespace {

// Before binding: only the arguments of aggregates are source columns.
bool ResolveAggregateArgument(void* data, TExpToken& column) {
  // Walks up from the column to see whether it stands inside an aggregate call at any depth, so
  // that in SUM(a + b) both a and b are resolved against the source tables.
  for (const TExpToken* up = column.Parent; up; up = up->Parent)
    if (IsAggregateNode(up))
      return TDataQuery::ResolveSourceColumn(data, column);
  return true;  // left alone until the result columns exist
}

// After binding: every name is a result column.
bool ResolveResultColumn(void* data, TExpToken& column) {
  auto* query = static_cast<TDataQuery*>(data);
  std::uint16_t number = 0;
  const TResultField* item = query->FindResultColumn(true, column.ColumnName, column.TableName, number);
  // Returning false reports the name as unresolved, so HAVING can use nothing that is not among
  // the result columns, hidden ones included.
  if (!item)
    return false;
  // The node is turned from a source column into a result column: the link to the source goes,
  // FieldNumber becomes the result's number, and the type details follow the item. TestHaving
  // depends on this, because it evaluates the tree on a row of the result.
  column.Source = nullptr;
  column.TableName = item->TableQualifier;
  column.FieldNumber = static_cast<std::int16_t>(number);
  column.DataType = item->ResultDataType;
  column.SubType = item->ResultSubType;
  column.SetDataSize(item->ResultSize);
  column.Scale = item->ResultScale;
  return true;
}

}  // namespace

// Runs twice, with BindHavingAggregates in between. The first pass resolves the arguments of
// aggregates against the source tables; the second resolves the names against the result columns.
// The test for a boolean waits for the second pass, since a plain column has not been resolved
// during the first and its type is not settled.
void TDataQuery::VerifyHaving(bool afterBinding) {
  if (!Having)
    return;
  TExpressionVerifier& verifier = Verifier();
  verifier.SetColumnResolver(this, afterBinding ? &ResolveResultColumn : &ResolveAggregateArgument);
  verifier.Verify(Having.get(), true, true);
  if (afterBinding)
    verifier.CheckType(Having.get(), TypeBit(dtBoolean), SubTypes({stNone}), false);
}

void TDataQuery::BindHavingAggregates() { BindAggregateCalls(Having.get(), true); }

// Without HAVING each row passes. A condition that comes out NULL drops the row, just as false
// does, which is the SQL rule for HAVING.
bool TDataQuery::TestHaving(const std::uint8_t* row) {
  if (!Having)
    return true;
  EvaluateOnRow(*this, row, *Having);
  if (Having->IsNull || !Having->Value())
    return false;
  // The boolean is held as a 16-bit value. Copying its bytes avoids any demand on the alignment of
  // the value buffer.
  std::int16_t value = 0;
  std::memcpy(&value, Having->Value(), sizeof value);
  return value != 0;
}

// ---------------------------------------------------------------------------
// Stars, single aggregates and index order

void TDataQuery::ExpandTableColumns(TSourceTable& table, std::size_t& position, std::int32_t line,
                                    std::int32_t column) {
  // Position is both input and output: the 0-based place for the next column. If it is 2 and the
  // table has three fields that are not hidden, they become result columns 3, 4 and 5 and position
  // ends at 5, ready for the next table's columns. A table without a cursor adds nothing and
  // leaves position alone.
  if (!table.Cursor)
    return;
  const std::int32_t count = table.Cursor->GetFieldCount();
  for (std::int32_t n = 1; n <= count; ++n) {
    const TFieldDefinition* d = table.Cursor->GetFieldDefinition(n);
    if (!d || d->Hidden)
      continue;
    auto item = std::make_unique<TResultField>(this);
    const std::string name(d->Name.View());
    item->SourceTable = &table;
    item->TableQualifier = table.Alias;
    item->ColumnName = name;
    item->ItemText = name;
    item->SourceFieldNumber = d->FieldNo;
    item->ResultFieldNumber = static_cast<std::uint16_t>(position + 1);
    // The name is chosen before the item joins SelectItems, so the item is passed along with its
    // position.
    item->Alias = NameResultColumn(name, {}, item.get(), akNone, position);
    item->SourceDataType = item->ResultDataType = d->DataType;
    item->SourceSubType = item->ResultSubType = d->SubType;
    item->SourceSize = item->ResultSize = d->ValueSize;
    item->SourceScale = item->ResultScale = d->Scale;
    item->Expression.reset(NewColumnNode(this, table.Alias, name, line, column));
    // Inserting moves the later items back but does not change their ResultFieldNumber; this
    // function numbers just the columns it adds.
    SelectItems.insert(SelectItems.begin() + static_cast<std::ptrdiff_t>(position), std::move(item));
    ++position;
  }
}

void TDataQuery::FindSingleAggregateIndex() {
  // Both results are reset first because each early return below means that no index can answer.
  AnswerFromIndex = false;
  AnswerIndexNumber = 0;
  if (!SubQueries.empty() || SourceTables.size() != 1 || SelectItems.size() != 1)
    return;
  const TResultField& item = *SelectItems.front();
  // COUNT(*) needs no particular field, so no index is searched for and AnswerIndexNumber stays 0.
  if (item.AggregateKind == akCount && item.CountAll) {
    AnswerFromIndex = true;
    return;
  }
  // MIN and MAX qualify when the argument is a plain column of an open table, since the search
  // below needs a real field number.
  if ((item.AggregateKind != akMin && item.AggregateKind != akMax) || item.Computed || !item.SourceTable ||
      !item.SourceTable->Cursor)
    return;
  const std::int16_t field = item.SourceFieldNumber;
  std::uint8_t index = 0;
  if (item.SourceTable->Cursor->FindIndexForFields(1, &field, false, false, index)) {
    AnswerFromIndex = true;
    AnswerIndexNumber = index;
  }
}

void TDataQuery::MatchOrderByIndex() {
  // The flags are cleared before the first return, so a query prepared again does not keep an
  // earlier match. IsLiveResultPossible reads them, so this must run before it.
  OrderByIndexMatched = false;
  OrderByIndexNumber = 0;
  OrderByComputed = false;
  if (!HasOrderBy || OrderByItems.empty())
    return;
  TIndexDefinition wanted{};
  const std::size_t count = std::min<std::size_t>(OrderByItems.size(), kMaxIndexFieldCount);
  bool anyString = false;
  TSourceTable* first = DriverTable();
  for (std::size_t i = 0; i < count; ++i) {
    const TOrderByField& key = *OrderByItems[i];
    if (key.ColumnNumber < 1 || key.ColumnNumber > SelectItems.size())
      return;
    const TResultField& item = *SelectItems[key.ColumnNumber - 1];
    if (item.Computed || item.AggregateKind != akNone || !item.SourceTable) {
      // Set apart from the plain failure to match: a key that is computed, an aggregate or without
      // a source table cannot be ordered by an index of the table, and IsLiveResultPossible
      // refuses a live result on this flag as well.
      OrderByComputed = true;
      return;
    }
    // Only the driver's own columns come in the order of its index: a
    // joined table's column of the same field number does not.
    if (item.SourceTable != first)
      return;
    if (item.ResultDataType == dtString)
      anyString = true;
    wanted.FieldNumbers[i] = item.SourceFieldNumber;
    wanted.DescendingFields[i] = key.Descending ? 1 : 0;
    if (key.Descending)
      wanted.Descending = 1;
  }
  wanted.FieldCount = static_cast<std::uint8_t>(count);
  wanted.CaseInsensitive = OrderByNoCase ? 1 : 0;
  // These tests stand after the loop, so OrderByComputed is set for such queries too, even though
  // no index will be matched for them.
  if (!SetBranches.empty() || HasComputedColumns)
    return;
  if (!first || !first->Cursor)
    return;
  TDataCursor& cursor = *first->Cursor;
  const std::int32_t last = cursor.GetSecondaryIndexCount();
  // Index 0 is the primary index, hence the loop includes last: with two secondary indexes it
  // tries 0, 1 and 2. The first match wins, so the lowest number is taken.
  for (std::int32_t n = 0; n <= last; ++n) {
    const TIndexDefinition& index = cursor.GetIndexDef(static_cast<std::uint8_t>(n));
    // An index may have more fields than the ORDER BY, as rows ordered by (A, B) are also ordered
    // by A. An index on A alone cannot serve ORDER BY A, B.
    if (index.FieldCount < wanted.FieldCount)
      continue;
    bool match = true;
    for (std::size_t i = 0; match && i < count; ++i)
      match = index.FieldNumbers[i] == wanted.FieldNumbers[i];
    // An implicit ORDER BY asks just for the same fields in the same sequence; the directions are
    // compared for an explicit one.
    if (match && !ImplicitOrderBy) {
      match = index.Descending == wanted.Descending;
      for (std::size_t i = 0; match && i < count; ++i)
        match = index.DescendingFields[i] == wanted.DescendingFields[i];
    }
    // Case matters to the order of strings alone, so with numeric or date keys an index of either
    // kind will do.
    if (match && anyString)
      match = index.CaseInsensitive == wanted.CaseInsensitive;
    if (match) {
      OrderByIndexMatched = true;
      OrderByIndexNumber = static_cast<std::uint8_t>(n);
      return;
    }
  }
}

// ---------------------------------------------------------------------------
// Live results

bool TDataQuery::IsLiveResultPossible() const {
  // A live result is the source table itself seen through the cursor, so whatever needs rows
  // built, merged, dropped as duplicates or grouped rules it out, as does an INTO table.
  if (!RequestLive || !TargetTable.empty() || Distinct || SourceTables.size() != 1 || HasGroupBy || HavingGiven ||
      Having)
    return false;
  // An ORDER BY is allowed when an index of the table already delivers that order, since a live
  // result has no index of its own to sort by.
  if (HasOrderBy && (!OrderByIndexMatched || OrderByComputed))
    return false;
  // A TopCount of -1 means that no limit was given; any other value, 0 included, calls for a
  // copied result.
  if (HasComputedBlob || TopCount != -1 || !SetBranches.empty() || !SubQueries.empty())
    return false;
  if (SetOperation != 0)
    return false;
  if (Role == kRoleStatement)
    return true;
  if (Role == kRoleInSubSelect)
    return !HasComputedColumns;
  // The source of an INSERT may be live unless it reads a table the parent statement also uses,
  // compared by database and table name. Reading such a table live while rows are added to it
  // could bring the new rows back as input, so it is copied first.
  if (Role == kRoleInsertSource && Parent) {
    for (const auto& mine : SourceTables)
      for (const auto& target : Parent->SourceTables)
        if (CompareShortText(mine->DatabaseName, target->DatabaseName) == 0 &&
            CompareShortText(mine->TableName, target->TableName) == 0)
          return false;
    return true;
  }
  return false;
}

// Gives the driver table's own cursor the shape of the select list, so no result table is made.
// Without a driver cursor there is nothing to shape.
void TDataQuery::DefineLiveResultFields() {
  TSourceTable* first = DriverTable();
  if (!first || !first->Cursor)
    return;
  std::vector<TFieldDefinition> fields(VisibleCount());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const TResultField& item = *SelectItems[i];
    TFieldDefinition& d = fields[i];
    if (item.Computed || item.AggregateKind != akNone) {
      SetComputedDefinition(item, d);
      // This mark is what the second loop goes by. CopySourceDefinition clears it for plain
      // columns, so a field the source table itself computes does not get an expression set here.
      d.Computed = 1;
      d.FieldNo = static_cast<std::int16_t>(item.ResultFieldNumber);
    } else {
      CopySourceDefinition(item, d);
      SetOrigin(item, d);
      // The RecordID column keeps its special field number, copied from the source definition; the
      // other plain columns are renumbered to their place in the result.
      if (item.SourceFieldNumber != kRecordIDFieldNo)
        d.FieldNo = static_cast<std::int16_t>(item.ResultFieldNumber);
    }
    d.Name.Assign(item.Alias);
  }
  first->Cursor->AssignFieldDefs(static_cast<std::int32_t>(fields.size()), fields.data());
  // The cursor computes each calculated column per record it reads from a
  // copy of the item's bound expression (its columns name the table's fields).
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // Writing the tree to bytes and reading it back gives a separate copy. The cursor takes
    // ownership of it, while the item keeps its own tree, so neither depends on how long the other
    // lives.
    const TResultField& item = *SelectItems[i];
    if (!fields[i].Computed || !item.Expression)
      continue;
    std::vector<std::uint8_t> bytes;
    TExpToken* copy = nullptr;
    const std::int32_t size = WriteExpressionTree(item.Expression.get(), bytes);
    ReadExpressionTree(bytes.data(), static_cast<std::size_t>(size), copy);
    first->Cursor->SetCalcExpression(static_cast<std::int32_t>(i + 1), std::unique_ptr<TExpToken>(copy));
  }
}

// ---------------------------------------------------------------------------
// Result tables

namespace {

// A statement's private result keeps this much of each file in memory
// whatever a shared table may keep: past the table budget every row
// appended wrote index pages out and read them back (half an AR history
// report's time), and a report's result of a hundred thousand rows went to
// its file at once and was read back row by row as it was laid out. Its
// records are made in blocks: one heap block each was most of what adding a
// row to the cache cost.
constexpr std::int64_t kResultCacheBytes = std::int64_t{64} << 20;

// Called once the cursor is open, because it needs the table behind it. A cursor with no table, or
// a remote one, has no local files to widen and is left alone.
void WidenResultCache(TDataCursor& cursor) {
  TDataTable* table = cursor.Table();
  if (!table || cursor.IsRemote())
    return;
  const TEngineSettings& settings = table->Engine().Settings;
  // Turns a budget into the whole factor that brings it near 64 MiB: 1 MiB gives 64 and 20 MiB
  // gives 3. A budget of 100 MiB divides to 0 and is raised to 1, so a large one is not cut down.
  // A budget of 0 counts as 1, which avoids the division by zero and still fits 32 bits.
  auto scale = [](std::int64_t budget) {
    return static_cast<std::int32_t>(std::max<std::int64_t>(1, kResultCacheBytes / std::max<std::int64_t>(budget, 1)));
  };
  table->DataFile().ScaleCacheBudget(scale(settings.MaxTableDataBufferSize));
  table->DataFile().KeepBuffersInBlocks();
  table->IndexFile().ScaleCacheBudget(scale(settings.MaxTableIndexBufferSize));
  if (table->HasBlobFields())
    table->BlobFile().ScaleCacheBudget(scale(settings.MaxTableBlobBufferSize));
}

}  // namespace

void TDataQuery::CreateResultCursor() {
  TDataSession* session = GetSession();
  if (!session)
    return;
  // The cursor was built on the directory, so it goes before the directory is closed. Both
  // pointers are cleared at once, so an exception while opening the new ones cannot leave them
  // dangling.
  delete TargetCursor;
  TargetCursor = nullptr;
  rowCopiesReady_ = false;
  if (TargetDirectory) {
    session->CloseDataDirectory(TargetDirectory);
    TargetDirectory = nullptr;
  }
  std::string name = ConvertSlashes(TargetTable);
  if (name.empty() && (StatementKind == skSelect)) {
    const std::string privateDir = session->GetPrivateDir();
    // A SELECT without an INTO table gets a fresh temporary name in the session's private
    // directory. This step just settles directory, cursor and name; BuildResultTable makes the
    // table.
    TargetDirectory = session->OpenDataDirectory(privateDir, privateDir, false);
    const std::string temp = TargetDirectory->MakeTempTableName();
    TargetCursor = new TDataCursor(*TargetDirectory);
    TargetCursor->SetTableName(ExtractFileTitle(temp, SqlExpressionServices().TableDataExtension()));
    TargetCursor->SetTableDisplayName("query (" + TargetCursor->GetTableName() + ")");
    return;
  }
  // A target name with a separator brings its own directory, the part up to and including the last
  // "/" or ":". A memory database is opened under the fixed name "Memory" with an empty path, as
  // it has none on disk.
  const std::size_t separator = name.find_last_of("/:");
  if (separator != std::string::npos) {
    const std::string directory = RemoveTrailingBackslashes(name.substr(0, separator + 1));
    if (IsMemoryDatabaseName(directory))
      TargetDirectory = session->OpenDataDirectory("Memory", "", false);
    else
      TargetDirectory = session->OpenDataDirectory(directory, AddTrailingBackslash(directory), false);
  } else {
    // Without a separator the table goes into the query's own database, so a query over a memory
    // database creates its target in memory too.
    TDataDirectory& own = *GetDirectory();
    TargetDirectory = own.IsMemory() ? session->OpenDataDirectory("Memory", "", false)
                                     : session->OpenDataDirectory(own.GetDatabaseName(), own.GetPath(), false);
  }
  TargetCursor = new TDataCursor(*TargetDirectory);
  TargetCursor->SetTableName(name);
}

// Gathers the settings given with the query. BuildResultTable replaces the index page size and the
// last autoinc value before it uses them.
TCreateTableOptions TDataQuery::TableOptions() const {
  TCreateTableOptions options;
  options.LocaleId = LocaleId;
  options.UserMajorVersion = static_cast<std::int16_t>(UserMajorVersion);
  options.UserMinorVersion = UserMinorVersion;
  options.Encrypted = Encrypted;
  options.Password = Password;
  options.Description = Description;
  options.IndexPageSize = IndexPageSize;
  options.BlobBlockSize = BlobBlockSize;
  options.LastAutoInc = LastAutoInc;
  return options;
}

void TDataQuery::BuildResultTable() {
  if (!TargetCursor)
    return;
  rowCopiesReady_ = false;  // the result's definitions are made anew
  ClearFieldDefinitions();
  ClearIndexDefinitions();
  // The guard empties the query's definition slots on each way out, exceptions included, so no
  // later step can mistake them for current ones.
  auto freeDefinitions = OnScopeExit([this] {
    ClearFieldDefinitions();
    ClearIndexDefinitions();
  });
  std::vector<TFieldDefinition> fields;
  std::vector<TIndexDefinition> indexes(kQueryIndexSlots);
  // Slot 0 is the primary index; slot 1 takes either "GroupBy" or "Distinct", not both. The code
  // below relies on the zeros: flags it does not set mean ascending, case sensitive and not
  // unique.
  std::memset(indexes.data(), 0, indexes.size() * sizeof(TIndexDefinition));
  std::int32_t indexCount = 0;

  if (SelectIdentity) {
    fields.resize(1);
    SetHiddenColumn(fields[0], 1, "Identity", dtInteger);
    fields[0].Hidden = 0;
    InitDefaultPrimaryIndex(indexes[0]);
  } else {
    // Every column the table needs, auxiliary ones included, must fit.
    std::size_t needed = SelectItems.size();
    // AVG needs one hidden column and STDDEV two. For AVG(a), STDDEV(b), c that makes 3 + 1 + 2 =
    // 6 fields: the average's count is field 4, and the deviation's count and sum are fields 5 and
    // 6.
    for (const auto& item : SelectItems)
      needed += item->AggregateKind == akAvg ? 1 : item->AggregateKind == akStdDev ? 2 : 0;
    const bool intersect = std::any_of(SetBranches.begin(), SetBranches.end(),
                                       [](const auto& b) { return b->SetOperation == 3 || b->SetOperation == 4; });
    if (intersect)
      ++needed;
    // Checked before anything is filled in, with the hidden columns counted, because the
    // definitions are copied into the query's slots further down. A select list below the limit
    // can therefore still be refused for its aggregates.
    if (needed > static_cast<std::size_t>(kMaxQueryFieldDefinitions)) {
      TExpToken* at = SelectItems.empty() ? nullptr : SelectItems.back()->Expression.get();
      if (at)
        Verifier().RaiseError(at, "Maximum number of columns (1024) exceeded");
      Verifier().RaiseErrorAt(0, 0, "Maximum number of columns (1024) exceeded");
    }
    fields.resize(needed);
    std::size_t next = 0;
    for (const auto& owned : SelectItems) {
      TResultField& item = *owned;
      TFieldDefinition& d = fields[next++];
      const bool computed = item.Computed || item.AggregateKind != akNone;
      if (computed)
        SetComputedDefinition(item, d);
      else
        CopySourceDefinition(item, d);
      d.FieldNo = static_cast<std::int16_t>(item.ResultFieldNumber);
      d.Name.Assign(item.Alias);
      // The source's rules for entering data are dropped: the result has to take what the query
      // produces, such as a NULL from an outer join in a column the source requires.
      d.Required = 0;
      d.CharCase = 0;
      d.MinValue.Assign({});
      d.MaxValue.Assign({});
      d.DefaultValue.Assign({});
      d.Compression = 0;
      d.Hidden = item.Hidden ? 1 : 0;
      // The test is for Computed alone, so an aggregate over a plain column gets a computed
      // definition but still records the column it was taken from.
      if (!item.Computed)
        SetOrigin(item, d);
      else
        d.Origin.Assign({}), d.OriginNo = 0, d.OriginDatabase.Assign({});
      // The query's BLOB block size grows to the largest among the source tables used; sizes of
      // 512 and 2048 give 2048. It goes into the create options below.
      if (item.SourceTable && item.SourceTable->Cursor)
        BlobBlockSize = std::max(BlobBlockSize, item.SourceTable->Cursor->GetBlobBlockSize());
    }
    for (const auto& owned : SelectItems) {
      TResultField& item = *owned;
      const std::string n = std::to_string(item.ResultFieldNumber);
      if (item.AggregateKind == akAvg) {
        // The auxiliary columns follow the select items, and next is 0-based while field numbers
        // start at 1, hence next + 1. The number is kept in the item so that the column can be
        // found again when rows are aggregated.
        item.AuxCountField = static_cast<std::uint16_t>(next + 1);
        SetHiddenColumn(fields[next], static_cast<std::int16_t>(next + 1), "Sys__Avg__Count" + n, dtInteger);
        ++next;
      } else if (item.AggregateKind == akStdDev) {
        item.AuxCountField = static_cast<std::uint16_t>(next + 1);
        SetHiddenColumn(fields[next], static_cast<std::int16_t>(next + 1), "Sys__StdDev__Count" + n, dtInteger);
        ++next;
        item.AuxSumField = static_cast<std::uint16_t>(next + 1);
        SetHiddenColumn(fields[next], static_cast<std::int16_t>(next + 1), "Sys__StdDev__Sum" + n, dtFloat);
        ++next;
      }
    }
    if (intersect) {
      IntersectMarkField = static_cast<std::uint16_t>(next + 1);
      SetHiddenColumn(fields[next], static_cast<std::int16_t>(next + 1),
                      "Sys__Intersect__Mark" + std::to_string(next + 1), dtBoolean);
      ++next;
    }

    // The primary index.
    TIndexDefinition& primary = indexes[0];
    primary.Unique = 1;
    primary.Compression = icFull;
    std::size_t keys = 0;
    // Appends one field to an index, with keys as the shared count of fields so far. It checks the
    // limit before writing, so the arrays cannot be overrun; a key too many ends the build with
    // KESTRO_INDEXLIMIT.
    auto addKey = [&](TIndexDefinition& index, std::int16_t field, bool descending) {
      if (keys >= static_cast<std::size_t>(kMaxIndexFieldCount))
        TargetCursor->RaiseError(KESTRO_INDEXLIMIT);
      index.FieldNumbers[keys] = field;
      index.DescendingFields[keys] = descending ? 1 : 0;
      index.FieldCount = static_cast<std::uint8_t>(++keys);
    };
    if (HasOrderBy && !OrderByItems.empty()) {
      const std::size_t count = std::min(OrderByItems.size(), kMaxOrderByKeyFields);
      bool allDescending = true;
      for (std::size_t i = 0; i < count; ++i) {
        addKey(primary, static_cast<std::int16_t>(OrderByItems[i]->ColumnNumber), OrderByItems[i]->Descending);
        allDescending = allDescending && OrderByItems[i]->Descending;
      }
      // The index as a whole is marked descending when each key is; for a mix such as A DESC, B
      // the direction is kept per field alone.
      primary.Descending = allDescending ? 1 : 0;
      primary.CaseInsensitive = OrderByNoCase ? 1 : 0;
    } else if (TSourceTable* first = DriverTable(); first && first->Cursor) {
      // Without ORDER BY the result follows the driver table's primary key as far as its fields
      // were selected. With a key of (A, B) and a select list of B, C, the result is keyed on B.
      // Key fields that were not selected are passed over.
      const TIndexDefinition& source = first->Cursor->GetIndexDef(0);
      for (std::uint8_t k = 0; k < source.FieldCount && k < kMaxIndexFieldCount; ++k)
        for (const auto& item : SelectItems)
          if (item->SourceTable == first && item->SourceFieldNumber == source.FieldNumbers[k])
            addKey(primary, static_cast<std::int16_t>(item->ResultFieldNumber), source.DescendingFields[k] != 0);
    }
    // RecordID as the last key field tells rows with equal sort values apart. The index is unique,
    // so without it the second of two such rows could not be stored.
    addKey(primary, kRecordIDFieldNo, false);

    if (HasGroupBy && !ImplicitGrouping) {
      TIndexDefinition& group = indexes[1];
      group.Name.Assign("GroupBy");
      group.Compression = icFull;
      const std::size_t count = std::min<std::size_t>(GroupByItems.size(), kMaxIndexFieldCount);
      for (std::size_t i = 0; i < count; ++i)
        group.FieldNumbers[i] = static_cast<std::int16_t>(GroupByItems[i]->ColumnNumber);
      group.FieldCount = static_cast<std::uint8_t>(count);
      indexCount = 1;
      // With no ORDER BY the groups come out in group order. The copy overwrites the primary key
      // built above, so Unique is set again, and keys restarts at the number of group fields: for
      // two of them RecordID becomes the third.
      if (!HasOrderBy) {
        primary = group;
        primary.Unique = 1;
        keys = count;
        addKey(primary, kRecordIDFieldNo, false);
      }
    } else if (Distinct) {
      // Duplicates are looked up by one hash of the row, so a wide select list does not meet the
      // limit on index fields. The index is not unique, since different rows can have the same
      // hash and must both be storable.
      TIndexDefinition& distinct = indexes[1];
      distinct.Name.Assign("Distinct");
      distinct.Compression = icDuplicateByte;
      distinct.FieldNumbers[0] = kRecordHashFieldNo;
      distinct.FieldCount = 1;
      indexCount = 1;
    }
  }

  // Kept in the query's slots while the table is made, freed afterwards.
  FieldDefinitionCount = static_cast<std::int16_t>(fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i)
    FieldDefinitions[i] = std::make_unique<TFieldDefinition>(fields[i]);
  // The count leaves out the primary index, so the loop runs to indexCount inclusive: with one
  // secondary index it fills slots 0 and 1.
  IndexDefinitionCount = static_cast<std::uint8_t>(indexCount);
  for (std::int32_t i = 0; i <= indexCount; ++i)
    IndexDefinitions[static_cast<std::size_t>(i)] =
        std::make_unique<TIndexDefinition>(indexes[static_cast<std::size_t>(i)]);

  TargetCursor->Exclusive = true;
  TargetCursor->TemporaryFiles = false;  // a temporary file goes with its last close: set once the table is made
  // A result only this statement reads needs neither a journal nor a synced
  // directory while it is made: each cost every such query a sync.
  TargetCursor->ScratchFiles = TargetTable.empty();
  TargetCursor->ResultTable = true;
  TDataSession* session = GetSession();
  // The password is added when the session does not have it yet, and the guard removes it under
  // the same condition, so one the user entered earlier stays. The guard lasts until the function
  // ends, which keeps the password available for OpenCursor as well as CreateTable.
  const bool addPassword = Encrypted && session && !session->HasPassword(Password);
  if (addPassword)
    session->AddPassword(Password);
  auto removePassword = OnScopeExit([&] {
    if (addPassword)
      session->DeletePassword(Password);
  });
  TCreateTableOptions options = TableOptions();
  // The page size is worked out from the finished fields and indexes and replaces the one from
  // TableOptions, so this has to come after both lists are complete.
  options.IndexPageSize = TargetCursor->CalcIndexPageSize(static_cast<std::int32_t>(fields.size()), fields.data(),
                                                          indexes.data(), indexCount);
  options.BlobBlockSize = BlobBlockSize;
  options.LastAutoInc = -1;
  TargetCursor->CreateTable(options, static_cast<std::int32_t>(fields.size()), fields.data(), indexCount,
                            indexes.data());
  // Set between making and opening: a private result is then opened as temporary, while an INTO
  // table stays on as an ordinary one.
  TargetCursor->TemporaryFiles = TargetTable.empty();
  try {
    TargetCursor->OpenCursor();
    if (TargetTable.empty())
      WidenResultCache(*TargetCursor);
  } catch (...) {
    // A result table that cannot be opened is of no use: its files go,
    // each on its own, since a failed open may have taken some already.
    DropDuringUnwind([this] { TargetCursor->CloseCursor(true); });
    TDataEngine& engine = TargetDirectory->Engine();
    const TEngineSettings& settings = engine.Settings;
    const std::string base = TargetDirectory->GetPath() + TargetCursor->GetTableName();
    // Both the temporary and the ordinary extensions are tried, so the clean-up does not depend on
    // how far the creation got or which names it used. The result of each delete is ignored so
    // that the error from the open is the one that reaches the caller.
    for (const std::string* extension :
         {&settings.TableDataTempExtension, &settings.TableIndexTempExtension, &settings.TableBlobTempExtension,
          &settings.TableDataExtension, &settings.TableIndexExtension, &settings.TableBlobExtension}) {
      const std::string name = base + *extension;
      if (engine.FileExists(name, TargetDirectory->IsMemory()))
        (void)engine.DeleteBaseFile(name, TargetDirectory->IsMemory());
    }
    throw;
  }
}

// ---------------------------------------------------------------------------
// Progress relays

bool TDataQuery::RelayProgress(std::int32_t percentDone) {
  // True means go on. A query without a statement, or a statement without a handler, therefore
  // runs to its end, and a handler stops it by returning false.
  return !Statement || !Statement->OnProgress || Statement->OnProgress(percentDone);
}

bool TDataQuery::RelayStepProgress(const std::string& step, std::int32_t percentDone) {
  return !Statement || !Statement->OnStepProgress || Statement->OnStepProgress(step, percentDone);
}

void TDataQuery::RelayLog(const std::string& message) {
  if (Statement && Statement->OnLog)
    Statement->OnLog(message);
}

// Both answers are passed by reference. With no handler they keep the values the caller set, so
// the caller must fill them with its defaults beforehand.
void TDataQuery::RelayDataLost(std::int32_t cause, const std::string& name, bool& stopAsking, bool& continueOn) {
  if (Statement && Statement->OnDataLost)
    Statement->OnDataLost(cause, name, stopAsking, continueOn);
}

}  // namespace kestro

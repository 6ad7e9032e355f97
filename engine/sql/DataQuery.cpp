// The statement model: the query's life (initial values, the order in which
// it frees what it owns), source tables with their names, directories and
// cursors, select items and the correlation-name list.
#include "engine/sql/DataQuery.h"

#include <algorithm>
#include <mutex>
#include <unordered_set>

#include "engine/core/cursor/DataCursor.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/sessions/DataSession.h"
#include "engine/core/tables/DataDirectory.h"
#include "engine/library/text/LocaleCollation.h"
#include "engine/sql/QueryStatement.h"
#include "engine/sql/SqlServices.h"

namespace kestro {

namespace {

// Every live query, so that an opaque pointer can be recognised as one.
struct TLiveQueries {
  // Guards Queries; the constructor, the destructor and IsQuery each hold it while they touch the
  // set.
  std::mutex Mutex;
  std::unordered_set<const void*> Queries;
};

TLiveQueries& LiveQueries() {
  static auto* live = new TLiveQueries;  // never destroyed: queries may outlive static destruction
  return *live;
}

// Takes the pointer by reference and nulls it, so a second call does nothing. The session comes
// from the directory itself, so this works for a query without a statement.
void CloseDirectory(TDataDirectory*& directory) noexcept {
  if (directory)
    directory->GetSession().CloseDataDirectory(directory);
  directory = nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Source tables

TSourceTable::TSourceTable(TDataQuery* query) : TExpressionSource(TExpressionSourceKind::SourceTable), Query(query) {}

// The order matters: a join drops its filter from another table's cursor as it goes, and this
// table's cursor was made on Directory, so the directory is closed last.
TSourceTable::~TSourceTable() {
  Conditions.reset();
  Joins.clear();
  RecordBuffer.reset();
  Cursor.reset();  // the cursor's destructor closes it and never raises
  CloseDirectory(Directory);
}

void TSourceTable::SetTableName(std::string_view name) {
  if (Cursor && Cursor->IsOpen())
    return;
  std::string converted = ConvertSlashes(name);
  // Compares the whole converted path, not the title, so the same table name in another directory
  // still counts as a change.
  if (converted == tableText_)
    return;
  tableText_ = converted;
  TableName = ExtractFileTitle(converted, SqlExpressionServices().TableDataExtension());
  // A colon separates too: "c:orders" splits into the directory "c:" and the title "orders".
  const std::size_t separator = converted.find_last_of("/:");
  if (separator != std::string::npos) {
    // The separator stays in the directory part: "sales/orders" gives "sales/", and "/orders"
    // gives "/", which trimming may leave empty and the fallback below then restores.
    const std::string directory = converted.substr(0, separator + 1);
    if (IsMemoryDatabaseName(directory)) {
      DatabaseName = "Memory";
    } else {
      DatabaseName = RemoveTrailingBackslashes(directory);
      if (DatabaseName.empty())
        DatabaseName = directory;  // the root
    }
  } else if (TDataDirectory* own = Query ? Query->GetDirectory() : nullptr) {
    DatabaseName = own->IsMemory() ? std::string("Memory") : own->GetDatabaseName();
  } else {
    DatabaseName.clear();
  }
  // Only an empty alias is filled, so an alias taken from an earlier table name stays when the
  // name changes.
  if (Alias.empty())
    Alias = TableName;
}

void TSourceTable::SetAlias(std::string_view name) {
  if (Cursor && Cursor->IsOpen())
    return;
  if (Alias != name)
    Alias = std::string(name);
}

void TSourceTable::OpenCursor() {
  TDataSession* session = Query ? Query->GetSession() : nullptr;
  if (!session)
    return;
  // A directory kept from an earlier call is used again, so reopening the cursor takes no second
  // reference for the destructor to close.
  if (!Directory) {
    TDataDirectory* own = Query->GetDirectory();
    if (IsMemoryDatabaseName(DatabaseName))
      Directory = session->OpenDataDirectory("Memory", "", false);
    else if (own && !own->IsMemory() && CompareShortText(DatabaseName, own->GetDatabaseName()) == 0)
      // The statement's own database: the same directory, so that its
      // tables and their locks are shared with the statement's other cursors.
      Directory = session->OpenDataDirectory(own->GetDatabaseName(), own->GetPath(), false);
    else
      Directory = session->OpenDataDirectory(DatabaseName, AddTrailingBackslash(DatabaseName), false);
  }
  // Nothing in the table itself marks it as a function table; it is recognised by finding its own
  // address in the query's list.
  const bool functionTable =
      std::any_of(Query->FunctionTables.begin(), Query->FunctionTables.end(),
                  [this](const std::unique_ptr<TSourceTable>& table) { return table.get() == this; });
  // Frees the old cursor before the new one is made; assignment alone would keep both alive for a
  // moment.
  Cursor.reset();
  Cursor = std::make_unique<TDataCursor>(*Directory);
  Cursor->SetTableName(TableName);
  Cursor->ReadOnly = functionTable || !Query->RequestLive;
  Cursor->Exclusive = Exclusive;
  Cursor->SourceTable = true;  // walked in physical order, whatever keys a statement rewrites
  Cursor->OpenCursor();
  RecordSize = static_cast<std::uint16_t>(Cursor->GetRecordSize());
  // The buffer and the held copies belong to the former cursor. RecordBuffer stays null from here
  // until AllocRecordBuffer is called.
  RecordBuffer.reset();
  RecordBufferBytes = 0;
  HeldRecord = 0;
  DropKeptCopies();
}

void TSourceTable::AllocRecordBuffer() {
  RecordBuffer.reset();
  HeldRecord = 0;
  DropKeptCopies();
  tookOnlySought_ = false;
  if (Cursor)
    RecordSize = static_cast<std::uint16_t>(Cursor->GetRecordSize());
  // Without a cursor the last known RecordSize serves, and the minimum of 1 below keeps the
  // allocation from being empty.
  const std::int32_t bytes = Cursor ? Cursor->GetRecordBufferSize() : RecordSize;
  RecordBufferBytes = static_cast<std::size_t>(std::max(bytes, 1));
  RecordBuffer = std::make_unique<std::uint8_t[]>(RecordBufferBytes);
}

bool SourceTableNumberLess(const TSourceTable* a, const TSourceTable* b) { return a->Number < b->Number; }

bool SourceTableLevelLess(const TSourceTable* a, const TSourceTable* b) { return a->JoinLevel < b->JoinLevel; }

// ---------------------------------------------------------------------------
// Items

void TResultField::SetColumnName(std::string_view name) {
  if (ColumnName != name)
    ColumnName = std::string(name);
  // The first real name becomes the alias and later names leave it alone; a star stands for many
  // columns and gives none.
  if (Alias.empty() && name != "*")
    Alias = std::string(name);
}

// Relies on the list being sorted, so call Sort after Append and before this. Adding "b" to "a",
// "c" inserts at 1 and returns 1. With duplicates accepted, a new entry goes in front of its
// equals.
int TSourceAliasStringList::Add(std::string_view text) {
  int index = 0;
  if (Find(text, index) && !AcceptDuplicates)
    return index;
  items_.insert(items_.begin() + index, std::string(text));
  return index;
}

void TSourceAliasStringList::Sort() {
  std::stable_sort(items_.begin(), items_.end(),
                   [](const std::string& a, const std::string& b) { return CompareShortText(a, b) < 0; });
}

// In "a", "c", "e", looking for "d" tests "c" (low becomes 2), then "e" (high becomes 2), and
// answers false with index 2. The index may equal Count(), which is why the last line checks the
// bound before reading the entry.
bool TSourceAliasStringList::Find(std::string_view text, int& index) const {
  // Lower bound: the first entry not below Text, so a match is the first equal one.
  int low = 0;
  int high = Count();
  while (low < high) {
    const int middle = low + (high - low) / 2;
    if (CompareShortText(items_[static_cast<std::size_t>(middle)], text) < 0)
      low = middle + 1;
    else
      high = middle;
  }
  index = low;
  return low < Count() && CompareShortText(items_[static_cast<std::size_t>(low)], text) == 0;
}

// ---------------------------------------------------------------------------
// The query

TDataQuery::TDataQuery(TQueryStatement* statement) : Statement(statement) {
  std::lock_guard<std::mutex> guard(LiveQueries().Mutex);
  LiveQueries().Queries.insert(this);
}

TDataQuery::~TDataQuery() {
  {
    // The inner block releases the lock before the members go: nested queries freed further down
    // run this same destructor, and the mutex is not recursive.
    std::lock_guard<std::mutex> guard(LiveQueries().Mutex);
    LiveQueries().Queries.erase(this);
  }
  TransferColumns.reset();
  TransactionTables.reset();
  StopWords.clear();
  // All joins go before any table does, because a join's destructor reaches into the cursor of its
  // ToTable, which may stand earlier in the list and would already be freed.
  for (auto& table : SourceTables)
    table->Joins.clear();
  SourceTables.clear();
  FunctionTables.clear();
  JoinExpressions.clear();
  // The result: a borrowed cursor went with its source table above.
  if (!BorrowedResult)
    delete TargetCursor;
  TargetCursor = nullptr;
  // Closed after the result cursor, which belongs to this directory.
  CloseDirectory(TargetDirectory);
  SelectItems.clear();
  HiddenAggregates.clear();
  UpdateFields.clear();
  UpdateValues.clear();
  CreateFields.clear();
  CreateIndexes.clear();
  TextIndex.reset();
  ClearFieldDefinitions();
  ClearIndexDefinitions();
  OrderByItems.clear();
  GroupByItems.clear();
  Where.reset();
  Having.reset();
  ScanExpression.reset();
  RowJoinCondition.reset();
  RowConditionChecks.clear();
  RowConditionChecked = false;
  SubQueries.clear();
  SetBranches.clear();
}

// Compares the address only and never reads through it, so any pointer may be passed. The answer
// holds for the moment of the call; it does not keep the query alive.
bool TDataQuery::IsQuery(const void* object) {
  if (!object)
    return false;
  std::lock_guard<std::mutex> guard(LiveQueries().Mutex);
  return LiveQueries().Queries.count(object) != 0;
}

// Query must come from new and have no other owner, as the list deletes it.
void TDataQuery::AddSubQuery(TDataQuery* query) { SubQueries.emplace_back(query); }

void TDataQuery::AddSetBranch(TDataQuery* query) { SetBranches.emplace_back(query); }

// Empties every slot rather than the first FieldDefinitionCount, so definitions beyond the count
// are freed too; the array keeps its size.
void TDataQuery::ClearFieldDefinitions() {
  for (auto& definition : FieldDefinitions)
    definition.reset();
  FieldDefinitionCount = 0;
}

void TDataQuery::ClearIndexDefinitions() {
  for (auto& definition : IndexDefinitions)
    definition.reset();
  IndexDefinitionCount = 0;
}

void TDataQuery::RaiseExecutionError(std::string_view message) const {
  if (Statement)
    Statement->RaiseExecutionError(message);
  // Reached only without a statement: the same kind of error is then raised directly through the
  // expression services.
  TEngineErrorInfo info;
  info.Code = KESTRO_SQLEXEC;
  info.Message = std::string(message);
  RaiseEngineError(SqlExpressionServices(), info);
}

TDataSession* TDataQuery::GetSession() const { return Statement ? &Statement->GetSession() : nullptr; }

TDataDirectory* TDataQuery::GetDirectory() const { return Statement ? &Statement->Directory() : nullptr; }

bool TDataQuery::GetGeneratePlan() const { return Statement && Statement->GeneratePlan; }

std::uint16_t TDataQuery::GetProgressStep() const { return Statement ? Statement->GetProgressStep() : 100; }

}  // namespace kestro

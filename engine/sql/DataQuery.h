// The parsed form of one SQL statement: TDataQuery (a statement, a set branch,
// the SELECT of INSERT ... SELECT or an IN sub-select) with its source tables,
// select items, sort and group keys, assignments, column and index definitions
// and joins. A query owns its items, sub-queries and set branches; the
// statement (TQueryStatement) owns the root. Used by one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/core/files/Definitions.h"
#include "engine/library/expression/ExpressionServices.h"
#include "engine/library/expression/ExpressionTree.h"
#include "engine/library/text/Strings.h"

namespace kestro {

struct TCreateTableOptions;
class TDataCursor;
class TDataDirectory;
class TDataSession;
class TDataQuery;
class TExpressionParser;
class TExpressionVerifier;
class TFilter;  // a cursor filter of the engine core
class TIndexKeys;
class TQueryStatement;
class TSourceTable;

// Statement kinds, decided by the first words.
enum TStatementKind : std::uint8_t {
  skSelect = 1,
  skInsert = 2,
  skUpdate = 3,
  skDelete = 4,
  skCreateTable = 5,
  skAlterTable = 6,
  skEmptyTable = 7,
  skOptimizeTable = 8,
  skExportTable = 9,
  skImportTable = 10,
  skVerifyTable = 11,
  skRepairTable = 12,
  skUpgradeTable = 13,
  skDropTable = 14,
  skRenameTable = 15,
  skCreateIndex = 16,
  skDropIndex = 17,
  skStartTransaction = 18,
  skRollback = 19,
  skCommit = 20,
};

// Query roles.
inline constexpr std::uint8_t kRoleStatement = 0;
inline constexpr std::uint8_t kRoleInsertSource = 1;
inline constexpr std::uint8_t kRoleInSubSelect = 2;

// Set operations of a set operand (TDataQuery::SetOperation).
inline constexpr std::uint8_t kSetUnion = 1;
inline constexpr std::uint8_t kSetUnionAll = 2;
inline constexpr std::uint8_t kSetIntersect = 3;
inline constexpr std::uint8_t kSetIntersectAll = 4;

// Join types of TJoinExpression and TJoin (0 only for a TJoin placeholder).
enum TJoinType : std::uint8_t { jtCartesian = 0, jtInner = 1, jtLeftOuter = 2, jtRightOuter = 3 };

// Aggregate kinds of a select item.
enum TAggregateKind : std::uint8_t {
  akNone = 0,
  akSum = 1,
  akRunSum = 2,
  akMin = 3,
  akMax = 4,
  akAvg = 5,
  akStdDev = 6,
  akCount = 8,
};

inline constexpr std::int32_t kMaxQueryFieldDefinitions = 1024;
inline constexpr std::int32_t kQueryIndexSlots = 32;

// A join leading from one source table to another: its condition, split
// between the filter on ToTable's cursor, ToTable's per-record Conditions
// and the WHERE clause, and the filter it installs. Owned by FromTable's
// join list; destroying it drops its filter from ToTable's cursor.
class TJoin {
public:
  TJoin(TSourceTable* from, TSourceTable* to, TExpToken* condition, std::uint8_t type);
  ~TJoin();
  TJoin(const TJoin&) = delete;
  TJoin& operator=(const TJoin&) = delete;

  TSourceTable* FromTable = nullptr;
  std::uint8_t JoinType = jtCartesian;
  TSourceTable* ToTable = nullptr;
  TExpTreePtr Condition;
  TFilter* Filter = nullptr;  // installed on ToTable's cursor, which owns it
  bool ConditionsReported = false;
  std::uint8_t OptimizeLevel = 0;  // of Condition on ToTable's cursor, set by join ordering
  // How often this join added its filter to ToTable's cursor and refreshed
  // it: a join builds its filter once per run and then only refreshes it.
  std::int32_t FilterAdds = 0;
  std::int32_t FilterRefreshes = 0;
  // How often the rows sought for the previous outer row were taken again.
  std::int32_t SeeksReused = 0;

  // With a condition given: the type becomes Type and Condition (now owned)
  // is ANDed onto the join's condition.
  void AddCondition(std::uint8_t type, TExpToken* condition);
  // Every comparison below NOT, AND and OR gets its operands swapped and its
  // operator mirrored (the join was turned round).
  void ReverseCondition();
  // Whether the condition compares a column of Table (looking through NOT,
  // AND and OR), or a join of ToTable depends on it.
  bool DependsOn(const TSourceTable* table) const;
  // Moves the parts of the condition that span several tables to ToTable's
  // Conditions and, for an inner join outside OR, the parts over one table
  // to the query's WHERE; the rest stays as the filter's condition.
  void DistributeCondition();
  // Builds the filter from the condition on the first call (plan lines
  // included) and activates it; afterwards only refreshes its constants for
  // the current records of the tables before ToTable. Nothing without a
  // condition. Errors of the cursor pass on.
  void ApplyFilter();
  // Drops the filter from ToTable's cursor; never raises.
  void DropFilter() noexcept;
  // The filter's tree: the condition over ToTable with the other tables'
  // operands folded into constants for their current records. The caller
  // owns it.
  TExpToken* BuildFilterTree();
  // Filter installed or refreshed, ToTable's Conditions reported once, then
  // ToTable on its first (Forward) or last row combination. True when it
  // has one; a LEFT OUTER join always answers True.
  bool Apply(bool forward = true);
  // A LEFT OUTER join whose empty row the WHERE does not refuse: without a
  // record of ToTable the row combination stands with it empty.
  bool KeepsEmptyRow() const;
  // After ApplyFilter: ToTable on its first (Forward) or last row
  // combination, answered as Apply does. A seek that repeats the one before
  // takes the row ToTable still holds without reading it again.
  bool TakeFirstRow(bool forward);
  // Apply for FromTable's record taken again (see RetakeSoughtRow): a
  // filter that reads nothing but that record would seek what it sought
  // before, so ToTable's row is taken again without refreshing it.
  bool ApplyForHeldRecord(bool forward);

private:
  TDataQuery& Query() const;
  // With the filter's constants taken from the current outer row: ToTable
  // seeks its rows through one key range of an index rather than a bitmap
  // over every slot, when the filter has a comparison an index answers and
  // nothing else restricts ToTable's cursor. False leaves the filter to the
  // cursor.
  bool SeekToTableRows();
  // The filter's constants folded from the outer tables' columns, found
  // once per filter: each outer row copies its values into them in place,
  // where folding them anew cost an expression tree and its text per row.
  std::vector<TExpToken*> seekConstants_;
  // The filter is "integer column = outer value" (see SeekByExactKey).
  bool exactKey_ = false;
  // And that value is the one FromTable column of keyFields_, of the
  // column's own type: TakeKnownKeyRecord may read the key from the outer
  // row (found with exactKey_, as the filter's tree stays put from then).
  bool knownKeyShape_ = false;
  bool ExactKeyNow() const;
  void CollectSeekConstants();
  void RefreshSeekConstants();
  // The refreshed filter's values, to tell an outer row that seeks the same
  // key range as the one before (the lines of one invoice in a row); built
  // into a buffer kept between rows.
  void SeekValues(std::string& values) const;
  std::string seekValues_;
  std::string rowValues_;
  // seekValues_ are those of a seek before the record ToTable holds, which
  // TakeKnownKeyRecord took for key bytes alone: no values equal them.
  bool valuesBehind_ = false;
  // The last ApplyFilter's seek took the records sought for the outer row
  // before (the same values over the unchanged table).
  bool seekRepeated_ = false;
  // Every constant of the filter is a column of FromTable.
  bool readsFromTableOnly_ = false;
  std::array<std::uint32_t, 3> seekStamp_{};
  // Where those columns stand in FromTable's record (null flag and value),
  // and their bytes when the values in seekValues_ were taken from them:
  // the same bytes fold into the same values, so an outer row that holds
  // them seeks what the one before sought without folding anything.
  struct TKeyField {
    std::size_t Offset = 0;
    std::size_t Size = 0;
    std::uint8_t DataType = 0;
  };
  std::vector<TKeyField> keyFields_;
  std::vector<std::uint8_t> keyBytes_;
  void FindKeyFields();
  void KeepKeyBytes();
  bool SameKeyBytes() const;
  // An exact integer key read straight from the outer record, of the
  // sought column's own type, that an earlier outer row of the run found
  // over the unchanged table: ToTable takes its kept copy of that record
  // (TSourceTable::TakeKeptSoughtRecord), with no constant refreshed and no
  // seek planned. False, with nothing changed, otherwise.
  bool TakeKnownKeyRecord(bool forward, bool& found);
  // Nothing but the filter would judge ToTable's rows: no range, no other
  // active filter, physical order.
  bool SeeksAlone() const;
  // ToTable's records for the refreshed filter into its SeekRecords; false
  // when no one key range answers the filter.
  bool CollectSoughtRecords(TDataCursor& cursor);
  // The index an exact key was read from for an earlier outer row (-1:
  // none found yet), and whether such a read may answer at all.
  std::int32_t keyIndex_ = -1;
  bool keyIndexFails_ = false;
  // The records earlier outer rows of this run sought, by their values,
  // while the table stays as it was: detail rows seek the same few master
  // rows again and again, rarely one after the other.
  std::unordered_map<std::string, std::vector<std::int32_t>> sought_;
  std::array<std::uint32_t, 3> soughtStamp_{};
  // The same for an exact integer key that found at most one record, held
  // by the key's value: the record number, kSoughtNone for none, 0 when not
  // sought yet. A lookup is one load from a small array, where the map's
  // hashed nodes missed the cache two or three times for every outer row.
  std::vector<std::int32_t> soughtByKey_;
  std::size_t soughtKeys_ = 0;  // entries of soughtByKey_ taken
  // The exact key's value when it may index soughtByKey_.
  bool SoughtKeyIndex(std::size_t& index) const;
  TExpToken* BuildFilterNode(TExpToken* node);
  TExpToken* FoldOperand(const TExpToken* reference, TExpToken* operand);
  bool DistributeNode(TExpToken* node, bool insideOr);
  bool OnlyToTable(TExpToken* node);
};

// A table of a statement with its cursor. Owned by its query. It is the
// Source of the column and function nodes that read it (AsSource), so that
// the expression services can tell it from a cursor.
class TSourceTable : public TExpressionSource {
public:
  explicit TSourceTable(TDataQuery* query);
  // The source table a node's Source names; null for another kind of source.
  static TSourceTable* FromSource(void* source) {
    TExpressionSource* s = TExpressionSource::FromSource(source);
    return s && s->SourceKind == TExpressionSourceKind::SourceTable ? static_cast<TSourceTable*>(s) : nullptr;
  }
  // Frees Conditions, the joins, the record buffer, then closes and frees
  // the cursor, then closes its directory. Never raises.
  ~TSourceTable();
  TSourceTable(const TSourceTable&) = delete;
  TSourceTable& operator=(const TSourceTable&) = delete;

  TDataQuery* Query;
  TDataDirectory* Directory = nullptr;
  std::unique_ptr<TDataCursor> Cursor;
  std::uint16_t JoinLevel = 0;
  std::uint16_t Number = 0;
  std::string DatabaseName;
  std::string TableName;
  std::string Alias;
  bool Exclusive = false;
  std::uint16_t RecordSize = 0;
  std::unique_ptr<std::uint8_t[]> RecordBuffer;
  std::size_t RecordBufferBytes = 0;  // the record and any calculated fields after it
  std::vector<std::unique_ptr<TJoin>> Joins;
  bool AtBeginning = false;
  bool AtEnd = false;
  TExpTreePtr Conditions;
  std::int32_t Line = 0;
  std::int32_t Column = 0;
  // Set while the join to this table seeks its rows: the inactive join
  // filter that judges each one, the record numbers of the current key
  // range (ascending, the order a physical walk meets them) and the place
  // in them.
  TFilter* SeekFilter = nullptr;
  // Further inactive filters each sought record must pass too (the driver's
  // other WHERE filters).
  std::vector<TFilter*> SeekChecks;
  std::vector<std::int32_t> SeekRecords;
  std::ptrdiff_t SeekPlace = -1;
  // Set when SeekFilter is one equality of an integer column, which the key
  // range answers exactly: a record read while the table's stamp is still
  // SeekKeyStamp (when its key was found) passes without being judged.
  bool SeekByExactKey = false;
  std::array<std::uint32_t, 3> SeekKeyStamp{};
  // A driver sought by exact key in a prepared statement: its column, and
  // the index its key was read from (-1: none yet), so that a run with the
  // same conditions and a new value reads that value's key straight away.
  std::int16_t ExactKeyField = 0;
  std::int32_t ExactKeyIndex = -1;
  // Records taken on the key alone, without judging them.
  std::int32_t ExactKeyPasses = 0;
  // The slot whose record the last seek read, kept apart from RecordBuffer
  // (which an outer join's empty row clears), and the table's stamp then (0:
  // none): the next outer row seeking the same record (the invoice of each
  // of its lines) takes it without reading it again.
  std::int32_t HeldRecord = 0;
  std::array<std::uint32_t, 3> HeldStamp{};
  std::int32_t HeldRecordsKept = 0;
  // Sought records taken from a copy kept since an earlier outer row read
  // them (the item of a line that another line named before).
  std::int32_t CopiesKept = 0;
  // The statement reads one of this table's BLOB fields somewhere (a column,
  // a condition, an expression, SELECT *): its sought records are then read
  // each time, never kept. Set as the statement's columns are bound to the
  // table (NoteFieldRead).
  bool BlobFieldsRead = false;
  // The slot the seek read last: outer rows that come in the order of this
  // table's slots (an invoice's lines, read in the order the invoices were
  // written) read its records in runs.
  std::int32_t LastSeekRead = 0;
  // Parts of the WHERE over this table alone, tested on each record read,
  // so that a record every row combination would fail is passed over before
  // the joins after it are made; the row condition still holds them.
  TExpTreePtr WhereChecks;
  // The record taken passed WhereChecks only because judging them raised.
  bool WhereChecksRaised = false;
  // This table's empty row (NULL here and in the tables joined through it)
  // fails the WHERE: an outer join to it that finds no record has no row.
  bool EmptyRowFails = false;

  // Slashes made "/", the title (no path, no data extension) kept as
  // TableName, the directory part (or the statement's database) as
  // DatabaseName, the title as Alias when none is set. Nothing when the
  // converted name equals the one set before, or once the cursor is open.
  void SetTableName(std::string_view name);
  // Stores the correlation name; nothing once the cursor is open.
  void SetAlias(std::string_view name);
  // Opens the table's directory through the statement's session and a cursor
  // on TableName: read-only unless the query asks for a live result (a
  // function table always), exclusive when Exclusive. Resets RecordSize and
  // the record buffer. Errors of the directory and the cursor pass on; what
  // was opened is closed with the table.
  void OpenCursor();
  // Frees any record buffer and allocates a zeroed one of the cursor's
  // record buffer size: the stored record and the calculated fields that a
  // live result's cursor reads after it.
  void AllocRecordBuffer();

  // --- Joins (SourceJoins.cpp) ---------------------------------------------
  // Adds Condition (owned from here, may be null) to the join to ToTable of
  // type Type or CARTESIAN, else appends a new join.
  void AddJoin(std::uint8_t type, TExpToken* condition, TSourceTable* toTable);
  bool HasJoin(std::uint8_t type, const TSourceTable* toTable) const;
  // ToTable of every typed join gets this level + 1, recursively.
  void SetJoinLevels();
  // The 1-based position of the last of this table's joins whose ToTable
  // Join depends on; 0 when none.
  std::size_t LastDependentJoin(const TJoin& join) const;
  void DistributeJoinConditions();
  // -1 RecordID, -2 RecordHash, 0 no such field (also without a cursor).
  std::int16_t FieldNumberByName(std::string_view name) const;
  // A column of the statement reads field Field of this table: a BLOB field
  // sets BlobFieldsRead.
  void NoteFieldRead(std::int16_t field);
  // Number and name of the first field; false without one.
  bool FirstFieldDef(std::int16_t& number, std::string& name) const;
  // The nested-loop walk over this table and every table joined through it;
  // each answers whether a row combination is there. A table that runs off
  // its end or beginning without taking a record reads NULL in every column,
  // and so do the tables joined through it.
  bool FirstJoined();
  bool LastJoined();
  bool NextJoined();
  bool PriorJoined();
  // Reads on from the cursor's place (after its current record was deleted).
  bool NextJoinedFromCurrent();
  // Every field of the record buffer NULL, here and in every table joined
  // through this one.
  void ClearJoinedRecords();
  // For a join whose seek repeats the one before: when this table still
  // holds, unmoved and unchanged, the one record that seek gives, it takes
  // it again, applies its own joins as FirstJoined would and sets Found to
  // the answer FirstJoined (LastJoined) would give. False, with nothing
  // moved, when it does not hold such a record; the caller then positions
  // it afresh. Errors of the cursor and the joins pass on.
  bool RetakeSoughtRow(bool forward, bool& found);
  // For a join whose exact integer key found record N earlier in the run:
  // when this table keeps a copy of N read in the table's state Stamp, the
  // copy is taken as the seek of N would take it (SeekRecords holding N
  // alone), its own joins applied as FirstJoined would, and Found set to
  // their answer. False, with nothing moved, when no such copy is kept;
  // the caller then seeks afresh.
  bool TakeKeptSoughtRecord(std::int32_t n, const std::array<std::uint32_t, 3>& stamp, bool forward, bool& found);

private:
  void First();
  void Last();
  void Next();
  void Prior();
  void Move(bool forward);
  // WhereChecks on the record read; a check that raises passes it on.
  bool PassesWhereChecks();
  // The next (prior) of SeekRecords that is still live and passes
  // SeekFilter, read into RecordBuffer; false past the end (beginning).
  bool StepSeekRecords(bool forward);
  // How many records a miss at SeekPlace reads in one run (0: just its
  // own): walking forward, the sought records from there on that lie in
  // the slots right after it, as the lines of one invoice do; none beyond.
  std::int32_t SoughtRunFrom(bool forward) const;
  bool ApplyJoins(bool stopAtFalse, bool forward);
  // The joins made for the record just taken, stepping on past records
  // none of whose combinations the joins accept, as FirstJoined does.
  bool JoinTakenRecord(bool forward);
  // JoinTakenRecord for the record RetakeSoughtRow takes again.
  bool JoinRetakenRecord(bool forward);
  // The record taken is the only one of SeekRecords, as read, and nothing
  // moved this table since: no other record can follow or precede it.
  bool HoldsOnlySoughtRecord() const;
  bool AdvanceJoins(std::size_t count, bool forward);
  bool FirstOrLastJoined(bool forward);
  bool StepJoined(bool forward);
  // The step of a table that took no record: only its cartesian joins move.
  bool StepCartesianJoins(bool forward);
  bool IsDriver() const;

  // The copy of a sought record read into the place of RecordBuffer, or
  // null to read it into heldCopy_: a record sought a second time gets a
  // copy of its own (while the table's copies stay within their budget),
  // which later seeks of it take while the table is unchanged.
  struct TKeptCopy {
    std::int32_t Record = 0;  // 0: to be read
    std::array<std::uint32_t, 3> Stamp{};
    std::unique_ptr<std::uint8_t[]> Bytes;
  };
  TKeptCopy* KeptCopyFor(std::int32_t record);
  void DropKeptCopies() noexcept;

  std::string tableText_;  // the converted name last given to SetTableName
  std::vector<std::uint8_t> heldCopy_;  // HeldRecord's record, unless it has a kept copy
  // By slot: read once by a seek (1), or kept as a copy (the index + 2).
  std::vector<std::uint32_t> soughtSlots_;
  std::vector<TKeptCopy> keptCopies_;
  // Set by Move when it took the only record of SeekRecords (a master row
  // found by its key) and the table reads no BLOB and has no Conditions;
  // cleared by whatever moves the table or clears its record.
  bool tookOnlySought_ = false;
};

// A select item.
class TResultField {
public:
  explicit TResultField(TDataQuery* query) : Query(query) {}

  TDataQuery* Query;
  TSourceTable* SourceTable = nullptr;
  std::string ColumnName;
  std::int16_t SourceFieldNumber = 0;
  std::string TableQualifier;
  std::uint8_t SourceDataType = 0;
  std::uint8_t SourceSubType = 0;
  std::uint16_t SourceSize = 0;
  std::uint8_t SourceScale = 0;
  std::string Alias;
  bool AliasImplicit = true;
  std::uint16_t ResultFieldNumber = 0;
  std::uint8_t ResultDataType = 0;
  std::uint8_t ResultSubType = 0;
  std::uint16_t ResultSize = 0;
  std::uint8_t ResultScale = 0;
  bool Computed = false;
  std::uint8_t AggregateKind = akNone;
  bool CountAll = false;
  bool Hidden = false;
  bool AggregateInExpression = false;
  // Result field numbers of the hidden auxiliary columns of an AVG (count)
  // or STDDEV (count, sum) item; 0 when it has none.
  std::uint16_t AuxCountField = 0;
  std::uint16_t AuxSumField = 0;
  std::string ItemText;
  TExpTreePtr Expression;
  TExpTreePtr AliasNode;

  // Stores Name when it differs; when no alias is set and Name is not "*",
  // it becomes the alias as well.
  void SetColumnName(std::string_view name);
};

class TOrderByField {
public:
  explicit TOrderByField(TDataQuery* query) : Query(query) {}
  TDataQuery* Query;
  std::string ColumnName;
  std::string TableQualifier;
  std::uint16_t ColumnNumber = 0;
  bool Descending = false;
  std::string ItemText;
  TExpTreePtr Expression;
};

class TGroupByField {
public:
  explicit TGroupByField(TDataQuery* query) : Query(query) {}
  TDataQuery* Query;
  std::string ColumnName;
  std::string TableQualifier;
  std::uint16_t ColumnNumber = 0;
  std::string ItemText;
  TExpTreePtr Expression;
};

class TUpdateField {
public:
  explicit TUpdateField(TDataQuery* query) : Query(query) {}
  TDataQuery* Query;
  TSourceTable* SourceTable = nullptr;
  std::string ColumnName;
  std::int16_t FieldNumber = 0;
  std::string TableQualifier;
  std::uint8_t DataType = 0;
  std::uint8_t SubType = 0;
  std::uint16_t Size = 0;
  std::uint8_t Scale = 0;
  std::string ItemText;
  TExpTreePtr ColumnNode;
};

class TUpdateValue {
public:
  explicit TUpdateValue(TDataQuery* query) : Query(query) {}
  TDataQuery* Query;
  std::string ItemText;
  TExpTreePtr Expression;
};

class TCreateField {
public:
  explicit TCreateField(TDataQuery* query) : Query(query) {}
  TDataQuery* Query;
  std::string Name;
  std::string NewName;
  std::uint8_t DataType = 0;
  std::uint8_t SubType = 0;
  std::uint16_t Size = 0;
  std::uint8_t Scale = 0;
  std::string Description;
  bool DescriptionGiven = false;
  bool Required = false;
  bool RequiredGiven = false;
  std::uint8_t CharCase = 0;  // 0 no change, 1 lower, 2 upper
  bool CharCaseGiven = false;
  std::uint8_t Compression = 0;
  bool CompressionGiven = false;
  std::string Minimum;
  bool MinimumGiven = false;
  std::string Maximum;
  bool MaximumGiven = false;
  std::string Default;
  bool DefaultGiven = false;
  bool IsAdd = false;
  bool IsRedefine = false;
  bool IsDrop = false;
  std::uint16_t Position = 0;
  std::string ItemText;
  TExpTreePtr NameNode;
  TExpTreePtr NewNameNode;
  bool IfExists = false;
  bool IfNotExists = false;
};

class TCreateIndexField {
public:
  explicit TCreateIndexField(TDataQuery* query) : Query(query) {}
  TDataQuery* Query;
  std::string ColumnName;
  bool Descending = false;
  std::string ItemText;
  TExpTreePtr ColumnNode;
};

class TCreateIndex {
public:
  explicit TCreateIndex(TDataQuery* query) : Query(query) {}
  TDataQuery* Query;
  std::string Name;
  std::vector<std::unique_ptr<TCreateIndexField>> Fields;
  bool Unique = false;
  bool NoCase = false;
  std::uint8_t Compression = icNone;  // 0 NONE, 1 DUPBYTE, 2 TRAILBYTE, 3 FULL
  bool IsAdd = false;
  bool IsRedefine = false;
  bool IsDrop = false;
  std::int32_t Line = 0;
  std::int32_t Column = 0;
};

// One JOIN ... ON clause as written. The condition stays with it until join
// planning takes it over (so a statement that is never prepared frees it).
class TJoinExpression {
public:
  explicit TJoinExpression(TDataQuery* query) : Query(query) {}
  TDataQuery* Query;
  std::uint8_t JoinType = jtInner;
  TSourceTable* Table = nullptr;
  TExpTreePtr Condition;
};

// A sorted list of correlation names compared with CompareShortText (case
// ignored); the table analysis of expressions compares table sets with it.
class TSourceAliasStringList {
public:
  int Count() const { return static_cast<int>(items_.size()); }
  const std::string& operator[](int index) const { return items_[static_cast<std::size_t>(index)]; }
  bool AcceptDuplicates = false;
  // Appends without sorting.
  void Append(std::string_view text) { items_.emplace_back(text); }
  // Inserts at the sorted place; without AcceptDuplicates an entry equal to
  // Text is not added again. Returns its index.
  int Add(std::string_view text);
  void Sort();
  // Binary search; true with the first equal entry's index, else false with
  // the insertion place.
  bool Find(std::string_view text, int& index) const;
  void Clear() { items_.clear(); }

private:
  std::vector<std::string> items_;
};

// Orderings of source-table lists: by Number (as written) and by JoinLevel.
bool SourceTableNumberLess(const TSourceTable* a, const TSourceTable* b);
bool SourceTableLevelLess(const TSourceTable* a, const TSourceTable* b);

class TDataQuery {
public:
  // Deepest nesting of queries in queries (sub-selects, set branches, the
  // SELECT of an INSERT); a deeper one is an invalid expression.
  static constexpr int kMaxNesting = 64;

  // An empty query of Statement (may be null for a query without one) with
  // the initial values below.
  explicit TDataQuery(TQueryStatement* statement);
  // Frees everything the query owns, in the order the fields' comments give
  // (result last but one before the sub-queries). Never raises.
  ~TDataQuery();
  TDataQuery(const TDataQuery&) = delete;
  TDataQuery& operator=(const TDataQuery&) = delete;

  // True when Object is a live TDataQuery (the verifier's resolver data may
  // be any object).
  static bool IsQuery(const void* object);

  TQueryStatement* Statement;
  TDataQuery* Parent = nullptr;
  std::vector<std::unique_ptr<TDataQuery>> SubQueries;
  std::vector<std::unique_ptr<TDataQuery>> SetBranches;
  bool Executed = false;
  std::uint8_t StatementKind = 0;
  bool NoCaseIndex = false;
  bool UniqueIndex = false;
  bool Parenthesized = false;
  double ExecutionTime = 0;
  bool RequestLive = false;
  std::int32_t RowsAffected = 0;
  std::int32_t MaxRowCount = -1;
  bool Distinct = false;
  bool HasAggregateExpressions = false;
  bool HasAvg = false;
  bool HasStdDev = false;
  bool HasRunSum = false;
  bool StopCandidateLoop = false;  // a step asks the candidate loop to end
  bool HasComputedColumns = false;
  bool HasComputedBlob = false;
  bool HasScanExpression = false;
  bool HasRowJoinCondition = false;
  bool HasJoins = false;
  bool NoJoinOptimize = false;
  bool JoinOptimizeCosts = false;
  bool HasWhere = false;
  bool HasHaving = false;
  bool HasOrderBy = false;
  bool ImplicitOrderBy = false;
  bool OrderByIndexMatched = false;
  std::uint8_t OrderByIndexNumber = 0;
  bool OrderByComputed = false;
  std::vector<std::unique_ptr<TOrderByField>> OrderByItems;
  bool OrderByNoCase = false;
  bool HasGroupBy = false;
  std::vector<std::unique_ptr<TGroupByField>> GroupByItems;
  bool ImplicitGrouping = false;
  bool AnswerFromIndex = false;
  std::uint8_t AnswerIndexNumber = 0;
  bool HavingGiven = false;
  bool LiveResult = false;
  bool BorrowedResult = false;
  std::uint8_t Role = kRoleStatement;
  std::uint8_t SetOperation = 0;  // 1 UNION ... 6 EXCEPT ALL
  std::string TargetTable;
  std::string NewTableName;
  bool ExclusiveTransfer = false;
  std::string IndexName;
  std::string FileName;
  char Delimiter = ',';
  bool WithHeaders = false;
  std::unique_ptr<std::vector<std::string>> TransferColumns;  // created on first use
  std::string DateFormat = "yyyy-mm-dd";
  std::string TimeFormat = "hh:mm:ss.zzz ampm";
  char DecimalSeparator = '.';
  bool ForceIndexRebuild = false;
  TDataDirectory* TargetDirectory = nullptr;  // one reference held
  TDataCursor* TargetCursor = nullptr;        // owned unless BorrowedResult
  std::vector<std::unique_ptr<TSourceTable>> SourceTables;
  std::vector<std::unique_ptr<TSourceTable>> FunctionTables;
  std::vector<std::unique_ptr<TJoinExpression>> JoinExpressions;
  std::vector<std::unique_ptr<TResultField>> SelectItems;
  // Aggregates found inside select expressions. They are owned here until
  // binding moves them to SelectItems, so a statement that fails before
  // binding frees them too.
  std::vector<std::unique_ptr<TResultField>> HiddenAggregates;
  std::vector<std::unique_ptr<TUpdateField>> UpdateFields;
  std::vector<std::unique_ptr<TUpdateValue>> UpdateValues;
  std::vector<std::unique_ptr<TCreateField>> CreateFields;
  std::vector<std::unique_ptr<TCreateIndex>> CreateIndexes;
  std::unique_ptr<TCreateIndex> TextIndex;
  TExpTreePtr Where;
  TExpTreePtr Having;
  TExpTreePtr ScanExpression;
  TExpTreePtr RowJoinCondition;
  // Per part of RowJoinCondition as it was added, the table whose
  // WhereChecks judge that part too (null: none does).
  std::vector<TSourceTable*> RowConditionChecks;
  // Set when the checks settle if each part is judged by checks that a
  // table kept: a row whose tables' records passed their checks without a
  // raise passes RowJoinCondition, which is then not judged again.
  bool RowConditionChecked = false;
  bool Encrypted = false;
  std::string Password;
  std::int32_t LocaleId = 0;
  std::int32_t IndexPageSize = 4096;
  std::int32_t BlobBlockSize = 512;
  std::string Description;
  std::uint16_t UserMajorVersion = 1;
  std::uint16_t UserMinorVersion = 0;
  std::int32_t LastAutoInc = -1;
  bool NoBackup = false;
  std::int32_t CommitInterval = 0;
  bool CommitFlush = false;
  // Memory for groups that come in no order, past which they go to the
  // result table as they come. Kept small: written at once, thousands of
  // groups cost more in the result's index than they saved.
  std::size_t GroupGatherBytes = std::size_t{256} << 10;
  bool EncryptedGiven = false;
  bool LocaleGiven = false;
  bool IndexPageSizeGiven = false;
  bool BlobBlockSizeGiven = false;
  bool DescriptionGiven = false;
  bool UserMajorGiven = false;
  bool UserMinorGiven = false;
  bool CommitIntervalGiven = false;
  std::int32_t TopCount = -1;
  bool IfExists = false;
  bool IfNotExists = false;
  std::vector<std::string> StopWords;
  bool StopWordsGiven = false;
  TCharSet SpaceChars;
  bool SpaceCharsGiven = false;
  TCharSet IncludeChars;
  bool IncludeCharsGiven = false;
  bool SelectAll = false;
  std::unique_ptr<std::vector<std::string>> TransactionTables;  // created on first use
  std::int16_t FieldDefinitionCount = 0;
  std::array<std::unique_ptr<TFieldDefinition>, kMaxQueryFieldDefinitions> FieldDefinitions;  // [n - 1] is field n
  std::uint8_t IndexDefinitionCount = 0;
  std::array<std::unique_ptr<TIndexDefinition>, kQueryIndexSlots> IndexDefinitions;
  std::string StatementText;
  bool SelectIdentity = false;
  bool AlterNeeded = false;
  bool HasPlainColumns = false;
  bool HasAggregateItems = false;
  bool HasBlobColumns = false;
  // Hidden items at the end of SelectItems (binding appends them).
  std::int32_t HiddenCount = 0;
  // The result field number of the INTERSECT mark column; 0 without one.
  std::uint16_t IntersectMarkField = 0;
  // Set while preparation holds a table opened exclusively (CREATE INDEX,
  // ALTER TABLE) and closes it again, also on failure.
  bool TableOpenedForPrepare = false;

  // Append a query that this one then owns.
  void AddSubQuery(TDataQuery* query);
  void AddSetBranch(TDataQuery* query);

  // Parses one statement (or, for a nested query, one SELECT) from the
  // statement's parser, starting at its current token, and leaves the first
  // token after it current. Parent: the enclosing query, null for a
  // statement. Returns at once for a query marked Executed. Errors are
  // engine error 11949 (KESTRO_SQLPARSE) with the line and column; the
  // partly built query is then only fit to be freed.
  void Parse(TDataQuery* parent);

  // The statement's RaiseExecutionError (11950). Never returns.
  [[noreturn]] void RaiseExecutionError(std::string_view message) const;

  // Frees every field definition and clears the count.
  void ClearFieldDefinitions();
  // Frees every index definition slot and clears the count.
  void ClearIndexDefinitions();

  // Through Statement (null / empty / false without one).
  TDataSession* GetSession() const;
  TDataDirectory* GetDirectory() const;
  bool GetGeneratePlan() const;
  std::uint16_t GetProgressStep() const;
  // The first source table, or null.
  TSourceTable* DriverTable() const { return SourceTables.empty() ? nullptr : SourceTables.front().get(); }

  // Raises "Duplicate table or table correlation name <Name>" through the
  // verifier at the position of another source table of that correlation
  // name (ignoring case), if there is one.
  void CheckDuplicateAlias(std::string_view name, const TSourceTable* table);
  // Sets Item's aggregate kind, the query's AVG/STDDEV/RUNSUM flags and the
  // item's column or computed state from the aggregate call Node. Raises
  // "Invalid nesting of aggregate functions" for an aggregate inside it.
  void ClassifyAggregate(TResultField& item, const TExpToken& node, std::string_view text);
  // For a select expression holding aggregates: makes each aggregate call a
  // hidden item (HiddenAggregates) linked from the call's Source. Raises
  // "Invalid use of non-aggregated column in expression" for a column
  // outside every aggregate.
  void BindAggregatesInExpression(TExpToken* node);

  // --- Preparation (QueryPreparation.cpp) -------------------------------------
  // Prepares the sub-queries and set branches (in order), then this query by
  // its kind: opens and binds what execution needs and builds the result or
  // definition records. Verifier errors (11949) and the errors of the
  // cursors pass on; a table opened exclusively here is closed again first.
  void Prepare();
  // The definition steps of CREATE TABLE, CREATE INDEX and ALTER TABLE;
  // limits raise 9492 (fields) and 9487 (indexes, key fields) naming the table.
  void PrepareCreateTable();
  void PrepareCreateIndex();
  void PrepareAlterTable();

  // --- Select-list binding (SelectBinding.cpp) -------------------------------
  // Expands stars, types, limits and names the select items and checks the
  // GROUP BY, IN and set-operation rules; verifier errors (11949).
  void BindSelectList();
  // The unique final name of Column (an item of SelectItems, or one about to
  // be inserted there at Position) from its alias or column name and kind.
  std::string NameResultColumn(std::string_view columnName, std::string_view alias, const TResultField* column,
                               std::uint8_t kind, std::size_t position) const;
  // Base + "_" + Number, Base cut from the front to fit 60 characters.
  static std::string SuffixColumnName(std::string_view base, std::int32_t number);
  // Every aggregate call of Tree linked to its hidden item becomes a column
  // of the result row that holds that aggregate.
  static void ReplaceAggregateCalls(TDataQuery& query, TExpToken* tree);
  // Node (an aggregate call) loses its arguments and becomes the column of
  // the result row that Item fills: its alias, qualifier, number and type.
  static void TurnIntoResultColumn(TExpToken& node, const TResultField& item);
  // Every aggregate call of Tree becomes the result column of its item: the
  // hidden item it is linked to, or for HAVING the select item of an equal
  // expression ("Expression in HAVING clause not found in source columns"
  // when there is none).
  void BindAggregateCalls(TExpToken* tree, bool having);
  // ANDs Condition (owned from here) into WHERE and marks the query as having one.
  void AddWhereCondition(TExpToken* condition);
  // Takes the join conditions out of WHERE, dropping a WHERE taken whole.
  // Always false.
  bool DropConsumedWhere();
  // The select items the statement shows (all but the hidden ones).
  std::size_t VisibleCount() const { return SelectItems.size() - static_cast<std::size_t>(HiddenCount); }

  // --- Result tables, grouping and ordering (ResultTables.cpp) ---------------
  void OpenSourceTables();
  void OpenFunctionTables();
  void AllocSourceBuffers();
  // Refreshes every source table's cursor, writing "Tables Involved" to the
  // plan when one is asked for.
  void RefreshSourceTables();
  // Raises "Illegal use of LASTAUTOINC() or IDENT_CURRENT() functions"
  // (11950) for a function table without a cursor.
  void RefreshFunctionTables();
  void CheckOrderBy();
  void CheckGroupBy();
  void CheckDistinct();
  // The first item named Name (with Qualifier: by qualifier and column name;
  // without: by column name or alias), aggregates only when Aggregates; its
  // result field number in Number. Null when none.
  TResultField* FindResultColumn(bool aggregates, std::string_view name, std::string_view qualifier,
                                 std::uint16_t& number) const;
  TResultField* FindSelectItemByExpression(const TExpToken* node) const;
  // Verifies HAVING for before (aggregate arguments against the source
  // tables) or after binding (names against the result columns).
  void VerifyHaving(bool afterBinding);
  void BindHavingAggregates();
  // HAVING on a row of the result table; NULL counts as false.
  bool TestHaving(const std::uint8_t* row);
  // Inserts an item per visible field of Table at Position (which moves on
  // past them), positioned at Line and Column in messages.
  void ExpandTableColumns(TSourceTable& table, std::size_t& position, std::int32_t line, std::int32_t column);
  bool HasOnlyAggregates() const { return HasAggregateItems && !HasPlainColumns; }
  void FindSingleAggregateIndex();
  void MatchOrderByIndex();
  bool IsLiveResultPossible() const;
  void DefineLiveResultFields();
  // The target directory and a closed target cursor: a temporary table of
  // the private directory, or the INTO (or statement's) table.
  void CreateResultCursor();
  // The table settings of the statement (locale, versions, encryption,
  // description, page and block sizes, last auto-increment value).
  TCreateTableOptions TableOptions() const;
  // The result table's definitions, then the table created and opened.
  // Raises "Maximum number of columns (1024) exceeded" when the select list
  // and its hidden columns do not fit, 9487 for a key of over 128 fields.
  void BuildResultTable();
  // Relays of the engine's table-operation callbacks to the statement's.
  bool RelayProgress(std::int32_t percentDone);
  bool RelayStepProgress(const std::string& step, std::int32_t percentDone);
  void RelayLog(const std::string& message);
  void RelayDataLost(std::int32_t cause, const std::string& name, bool& stopAsking, bool& continueOn);

  // --- Join conditions and candidate rows (JoinConditions.cpp) -------------
  // A table set names the source tables an expression refers to by
  // correlation name, separated by ";". Each answers whether the expression
  // spans (cannot be given to one table or one pair of joined tables).
  bool GetTableSet(TExpToken* node, std::string& set);
  static bool CombineTableSets(std::string_view first, std::string_view second, std::string& set);
  bool HasCrossTableComparison(TExpToken* node);
  // Takes join conditions out of the tree at Node (Parent: its parent, null
  // for a root of Where): comparisons of two tables' columns become joins,
  // other conditions over several tables go to the scan expression. True
  // when Node itself was taken (it then belongs elsewhere or is freed).
  // Raises "Internal error: cannot validate table correlation names involved
  // in join" through the verifier.
  bool ExtractJoinConditions(TExpToken* node, TExpToken* parent);
  // ExtractJoinConditions on Where; a Where taken whole is dropped.
  void ExtractWhereJoinConditions();
  void ReverseJoinCondition(TExpToken* node, TSourceTable*& first, TSourceTable*& second);
  bool JoinReaches(const TSourceTable* from, const TSourceTable* to) const;
  // AND Node (owned from here) onto the scan expression / the per-row join
  // condition.
  void AddToScanExpression(TExpToken* node);
  // CheckedBy: the table whose WhereChecks hold the same part, if any.
  void AddToRowJoinCondition(TExpToken* node, TSourceTable* checkedBy = nullptr);
  void SortSourceTablesByLevel();
  void NumberJoinLevels();
  TSourceTable* FindJoinParent(std::uint8_t type, const TSourceTable* table) const;
  bool HasInnerParent(const TSourceTable* table) const { return FindJoinParent(jtInner, table) != nullptr; }
  bool AncestorHasJoinOfType(std::uint8_t type, const TSourceTable* table) const;
  TSourceTable* FindJoinRoot(TSourceTable* table) const;
  bool IsJoinTarget(const TSourceTable* table, const TJoin* except) const;
  // Null when no source table has that correlation name (ignoring case);
  // an empty name gives the first source table.
  TSourceTable* FindSourceTable(std::string_view alias) const;
  // The source table of a column (and its field number), null when none.
  TSourceTable* FindColumnTable(std::string_view qualifier, std::string_view column, bool starAllowed,
                                std::int16_t& fieldNumber) const;
  bool HasSourceTable(const TSourceTable& other) const;
  // The candidate rows of the joined tables, walked from the driver table.
  // First and Last raise "Internal error: join optimization error" (11950)
  // when the joins below the driver reach a table twice.
  bool FirstCandidateRow();
  bool LastCandidateRow();
  bool NextCandidateRow();
  bool PriorCandidateRow();
  bool NextCandidateRowAfterDelete();
  // Verify a tree with the source columns (bare booleans made comparisons
  // with TRUE) and require a boolean result; verifier errors (11949).
  void VerifyWhere();
  void VerifyScanExpression();
  void VerifyJoinConditions();
  void SplitJoinConditions();
  // Column resolvers of the verifier (Data: the query).
  static bool ResolveSourceColumn(void* data, TExpToken& column);
  static bool ResolveColumn(void* data, TExpToken& column);
  // Evaluation on the current candidate row; NULL counts as false.
  bool TestScanExpression();
  bool TestRowJoinCondition();
  void EvaluateOnCandidateRow(TExpToken& node);
  void EvaluateConstant(TExpToken& node);
  static void EvaluateOnRow(TDataQuery& query, const std::uint8_t* row, TExpToken& node);
  // Column callbacks: a column from its source table's record buffer, or
  // from Record, a row of the query's (Context) result table.
  static void ReadSourceColumn(void* context, const void* record, TExpToken& column);
  static void ReadResultColumn(void* context, const void* record, TExpToken& column);

  // --- Statement execution (StatementExecution.cpp) --------------------------
  // Runs the query once: the plan frame, the sub-queries and set operands
  // first, then the statement kind's work. True when the run completed,
  // false when a progress callback asked to abort. Result gets the result
  // cursor of a SELECT, null for every other kind. Errors pass on unchanged
  // (no footer, no time then).
  bool ExecuteStatement(TDataCursor*& result);
  // Takes each result row of a SELECT as it is made, in a record buffer of
  // TargetCursor's layout valid during the call; false ends the run. Set
  // for a run of ExecuteStatement when StreamsRows (TQueryStatement::ExecuteRows).
  using TRowSink = std::function<bool(const std::uint8_t* row)>;
  const TRowSink* RowSink = nullptr;
  // A SELECT whose rows come out of the candidate loop as they stand, in
  // the result's order: each can go to a row sink without the result table.
  bool StreamsRows() const;
  // Readies a prepared query for another run: filters, join state, the
  // per-row join condition and the cost total of the last run go.
  void ResetForRun();
  // The WHERE condition, scan expression and join conditions verified again
  // with the values bound to the parameters.
  void VerifyConditionsAgain();
  // The "Scan Expression Execution" section of the plan, when asked for.
  void WriteScanExpressionPlan();
  // The definition, maintenance and transaction statements.
  void ExecuteTableStatement();
  void ExecuteTransactionStatement();

  // --- INSERT and UPDATE columns (ChangeBinding.cpp) ---------------------------
  // Binds the target columns to the target table's fields (a star, allowed
  // for INSERT, expands to every visible field) and checks that they pair
  // with the values; verifier errors (11949).
  void BindTargetColumns(bool starAllowed);
  void ExpandTargetColumns(TSourceTable& table, std::int32_t line, std::int32_t column);
  // Types each value against its column (NULL allowed with AllowNull).
  void VerifyTargetValues(bool allowNull);
  // The visible select items of INSERT ... SELECT's query become the values.
  void BindInsertSelectValues();
  bool BlobColumnsAssigned = false;

  // --- INSERT, UPDATE and DELETE (ChangeExecution.cpp) --------------------------
  // Each returns false when a progress callback stopped it (its own
  // transaction then keeps the rows of its last intermediate commit).
  void ExecuteInsertValues();
  bool ExecuteInsertSelect();
  bool ExecuteUpdate();
  bool ExecuteDelete();
  // The change-check-off mode of every source cursor on the target table.
  void SetTargetNoResync(bool on);
  // Value (evaluated) into Field of Row, converted to the column's type.
  void StoreTargetValue(const TUpdateField& field, TExpToken& value, std::uint8_t* row, bool update);
  // The WHERE placement, join ordering and scan plan of UPDATE and DELETE.
  void PlaceChangeConditions();

  // --- SELECT execution (SelectExecution.cpp) ---------------------------------
  // Live: the source cursor filtered; canned: the result table emptied and
  // filled. False when aborted (the rows made so far stay).
  bool ExecuteSelect();
  // The canned result table emptied for a run. With MayKeepOneRow (a run
  // that makes plain rows) a private result's one row may stay, its slot
  // in keptResultSlot_, for GenerateRows to replace or drop.
  void EmptyResultTable(bool mayKeepOneRow = false);
  // Deletes the row EmptyResultTable kept, if any (the result then empty).
  void DropKeptResultRow();
  // The finished result: counts and filters brought up to date, the
  // primary index active, before the first row.
  void PlaceResultAtBegin();
  bool GenerateRows();
  // GenerateRows' walk with every row handed to RowSink instead of the
  // table (the driver already in its order).
  bool StreamRowsToSink();
  bool GenerateOneGroupedRow();
  bool GenerateGroupedRows();
  template <typename TTableStep>
  bool GatherGroupsInMemory(TTableStep& tableStep, bool& finishedOnWrite);
  template <typename TFound, typename TFinished>
  void WriteGroupsInBulk(std::vector<std::vector<std::uint8_t>>& groups, const TFound& found, bool finish,
                         TFinished& finished);
  bool GenerateDistinctRows();
  bool GenerateIdentityRow();
  // The plain columns of the current candidate row into Row (aggregates get
  // their first value); the calculated ones; the post-aggregate ones on a
  // result row.
  void BuildResultRow(std::uint8_t* row);
  void BuildResultItem(const TResultField& item, std::uint8_t* row);
  void CalculateColumns(std::uint8_t* row);
  void CalculateAggregateExpressions(std::uint8_t* row);
  // Adds the aggregates of NewRow into GroupRow; AVG and STDDEV finished.
  void AccumulateRow(const std::uint8_t* newRow, std::uint8_t* groupRow);
  void FinishAggregates(std::uint8_t* row);
  // Whether the candidate rows taken so far (Count) end the generation.
  bool RowLimitReached(std::int32_t count) const;
  // Appends Row when it is among the first TopCount rows of the result's
  // order, dropping the row that falls out; Scratch is a record buffer.
  void AppendTopRow(std::uint8_t* row, std::uint8_t* scratch, bool computeHash);
  void ReleaseSourceBlobs();
  // Set when a progress callback asked to stop the run.
  bool Aborted = false;

  // --- Set operations (SetOperations.cpp) --------------------------------------
  // Folds the rows of every set operand into the result table.
  void MergeSetOperations();
  void AddMergeIndex(std::uint8_t operation);
  void DropMergeIndex() noexcept;

  // --- Query plan (QueryPlan.cpp) --------------------------------------------
  // Appends Text to the statement's plan, wrapped at 80 columns with CR LF
  // breaks; an empty text adds an empty line. Nothing without a statement.
  void AddPlanLine(std::string_view text);

  // --- Join checks and join ordering (JoinOrdering.cpp) ----------------------
  void AddCartesianJoins();
  void AddJoinClauseJoins();
  void ResolveRightOuterJoins();
  TSourceTable* FindJoinSourceTable(TExpToken* expression, const TSourceTable* joined);
  bool ReferencesTablesUpTo(TExpToken* expression, std::uint16_t position);
  // Makes Table lead the chain that joins it (parents by Type, for RIGHT
  // OUTER also by INNER, then by CARTESIAN), turning the joins round.
  void RerootJoin(std::uint8_t type, TSourceTable* table);
  // The same; without ThroughCartesian the walk stops at the root of the
  // chain of typed joins, so that the tables before it keep their place.
  void RerootJoinChain(std::uint8_t type, TSourceTable* table, bool throughCartesian);
  // Turns Parent's join of type ParentType to Table round, so that Table
  // leads to Parent; moves the source tables to match.
  void TurnJoinRound(TSourceTable* table, TSourceTable* parent, std::uint8_t parentType);
  // Whether every source table but the first is the target of exactly one
  // join and all are reached from the first.
  bool JoinForestIsTree() const;
  // Lays the cartesian placeholders again between the roots of the typed
  // joins, in level order, when they no longer make one tree.
  void RelinkCartesianJoins();
  void MoveSourceTable(TSourceTable* a, TSourceTable* b, bool insert);
  void RemoveRedundantJoins();
  bool HasBetterDriver();
  void ChooseBetterDriver();
  void RestoreDriver(TSourceTable* table);
  bool JoinConditionsInOrder();
  std::uint8_t GetJoinOptimizeLevel();
  void OptimizeJoinOrder();
  std::string DescribeJoins();
  std::vector<TSourceTable*> TriedDrivers;

  // --- WHERE placement (WherePlacement.cpp) -----------------------------------
  std::int64_t FilterCostTotal = 0;
  bool FilterPlaced = false;
  TFilter* SubQueryFilter = nullptr;  // on TargetCursor, which owns it
  // The WHERE filters placed in this run, each with the cursor that owns it.
  std::vector<std::pair<TDataCursor*, TFilter*>> PlacedFilters;
  // The conditions the index pass placed in this run, which the last pass
  // passes over without copying and judging them again.
  std::vector<const TExpToken*> IndexPlacedNodes;
  // Drops what a run placed: the WHERE and join filters, the per-row join
  // condition and the sub-query filter; clears the cost total. Never raises.
  void ResetPlacement(bool settleLater = false) noexcept;
  // Brings up to date the source cursors whose filters ResetForRun dropped.
  void SettleSourceFilters();
  void WriteWherePlanHeader();
  // Pass 1 places what an index answers, pass 0 (the last) the rest.
  void PlaceWhereConditions(std::uint8_t pass);
  void PlaceConditionTree(std::uint8_t pass, TExpToken* node);
  void PlaceCondition(std::uint8_t pass, TExpToken* node, TSourceTable* table);
  // Keeps the row condition's parts over one table that may judge that
  // table's records as they are read (see TSourceTable::WhereChecks), and
  // marks the tables whose empty row the WHERE refuses.
  void SettleWhereChecks();
  // The driver's WHERE filters, left inactive while the placement may still
  // have them read as one key range (DriverMaySeek).
  std::vector<TFilter*> DriverSeekFilters;
  // The WHERE conditions those filters were made from, in step with them.
  std::vector<TExpToken*> DriverSeekNodes;
  // Set by ResetForRun when the last run's placement stays for this one: a
  // canned SELECT of one table whose WHERE the driver's seek filters hold
  // whole. Placing it again copied, judged and graded each condition anew
  // (a fifth of a point SELECT) where only parameter values change.
  bool PlacementKept = false;
  bool MayKeepPlacement() const;
  // The kept filters' constants taken from the WHERE with this run's
  // values and the driver's rows sought again. False, with the placement
  // dropped, when a value changes a filter's form (a NULL, a prefix, a
  // type): the WHERE is then placed as on a first run.
  bool RefreshKeptPlacement();
  // The driver's rows sought again through the kept filters.
  void SeekKeptDriverRows();
  // Set for a run whose parameters each stand alone against a column of
  // their own type and come with the type, size and NULL-ness of the run
  // that last verified the conditions: verifying them again, and copying
  // each kept condition to fold its constants, would change nothing but
  // the values, so the values go straight into the kept filters.
  bool ConditionsKept = false;
  bool ParamsKeepConditions() const;
  // What the parameters were bound as when the conditions were last verified.
  void NoteVerifiedParams();
  // What ResetForRun drops when the placement is not kept.
  void DropRunPlacement();
  // Whether Table is a driver that can read its rows from one key range of
  // an index: a SELECT walking the table in physical order. A joined driver
  // only once JoinOrderSettled: the join ordering counts its filtered rows.
  bool DriverMaySeek(const TSourceTable& table, bool joinOrderSettled = false) const;
  // The driver's rows read from the key range its filters' comparisons
  // share, each judged by every filter, rather than from a bitmap over all
  // its records; without such a range the filters are activated.
  void SeekDriverRows();
  // SeekDriverRows for a joined driver, whose filters were active for the
  // join ordering: they are dropped from its walk when one key range holds
  // every row they pass.
  void SeekJoinedDriverRows();
  // For IN / NOT IN (Predicate) on this sub-query: the sub-query's result
  // filtered for the current outer row; returns its record count.
  std::int64_t FilterSubQueryResult(TExpToken& predicate);
  TExpToken* PrepareSubQueryFilter(TExpToken* node);

private:
  // Makes another query the parser's current one and restores the
  // previous one on every way out.
  class TCurrentQueryScope {
  public:
    TCurrentQueryScope(TExpressionParser& parser, TDataQuery* query);
    ~TCurrentQueryScope();
    TCurrentQueryScope(const TCurrentQueryScope&) = delete;
    TCurrentQueryScope& operator=(const TCurrentQueryScope&) = delete;

  private:
    TExpressionParser& parser_;
    TDataQuery* previous_;
  };

  TExpressionParser& Parser() const;
  TExpressionVerifier& Verifier() const;

  // Execution helpers (SelectExecution.cpp).
  template <typename TStep>
  bool RunCandidateLoop(TStep&& step);
  // The same, Fold first offered each row: true when it took the row
  // without a result row being built for Step.
  template <typename TStep, typename TFold>
  bool RunCandidateLoop(TStep&& step, TFold&& fold);
  // ComputeHash: the row's record hash is stored when anything may read
  // it (see ResultRowsNeedHash); a row with its hash set keeps it.
  void AppendResultRow(std::uint8_t* row, bool computeHash);
  // Whether the result's rows need their record hash: a named table made by
  // INTO, a result merged by a set operation or read by an enclosing
  // statement. A temporary result read by its client is matched by no hash.
  bool ResultRowsNeedHash() const;
  // Result rows gathered and sorted by the result's primary index before
  // they are appended (SelectExecution.cpp).
  class TSortedResultRows {
   public:
    explicit TSortedResultRows(TDataQuery& query);
    ~TSortedResultRows();
    TSortedResultRows(const TSortedResultRows&) = delete;
    TSortedResultRows& operator=(const TSortedResultRows&) = delete;
    void Add(const std::uint8_t* row);
    void Flush();

   private:
    TDataQuery& query_;
    const TIndexKeys& keys_;
    // The key bytes that order the rows: the RecordID that ends the key is
    // the same in every gathered row.
    std::uint16_t keyLength_;
    // Each gathered key is made to order as its bytes do (descending fields'
    // bytes inverted), unless a field collates by locale.
    bool byteOrder_;
    std::size_t recordSize_;
    std::size_t entrySize_;
    std::size_t perChunk_;
    std::size_t count_ = 0;
    // The first chunk comes from the heap; the later ones, taken only by
    // a large result, are huge pages (LargeBlocks.h): filled, sorted and
    // read back in key order, they cost a page fault and a TLB entry per
    // 2 MiB rather than per 4 KiB. They come from and go back to the blocks
    // the process keeps, so a sort after another (or after a report's
    // pages) fills memory already faulted in.
    struct TChunkFree {
      bool Large = false;
      void operator()(std::uint8_t* bytes) const noexcept;
    };
    std::vector<std::unique_ptr<std::uint8_t[], TChunkFree>> chunks_;
    // Which key bytes differ between the rows gathered since the last flush,
    // marked as each row comes, while its key is still in the cache.
    std::vector<std::uint8_t> varies_;
    // Where the descending fields lie in a key (offset, bytes), when
    // byteOrder_.
    std::vector<std::pair<std::uint16_t, std::uint16_t>> inverted_;
    std::uint8_t* Entry(std::size_t i) const;
    // Marks in varies_ the key bytes of Entry that differ from the first
    // gathered row's.
    void MarkVaryingBytes(const std::uint8_t* entry);
    // Turns the bytes of Key's descending ordering fields over: a key as
    // built orders as its bytes then, and back again.
    void InvertDescendingFields(std::uint8_t* key) const;
    std::vector<std::uint8_t*> SortedEntries() const;
  };
  // Set while a UNION ALL's rows, its first query's and its operands', are
  // gathered for one sort by the result's order (see MergeSetOperations).
  TSortedResultRows* gatheredRows_ = nullptr;
  bool GathersUnionAllRows() const;
  // Set on a UNION ALL operand while its rows go straight into the first
  // query's gathered rows (Into) rather than into its own result table.
  TDataQuery* unionAllInto_ = nullptr;
  bool StreamsIntoUnionAll(const TDataQuery& operand) const;
  // Where each visible column of an operand's result row goes in this
  // query's result row, BLOB columns left out: worked out once per walk of
  // the operand's rows, where looking up both definitions for every value
  // of every row cost more than the copy.
  struct TOperandColumn {
    std::uint16_t TheirsOffset;
    std::uint16_t TheirsSize;
    std::uint16_t MineOffset;
    std::uint16_t MineSize;
    // The bytes a value takes in this row (a text's last byte stays zero).
    std::uint16_t Room;
    std::uint8_t TheirsType;
    std::uint8_t MineType;
    std::uint8_t MineScale;
  };
  struct TOperandColumns {
    std::vector<TOperandColumn> Columns;
    // Every column lies where it lies in this query's rows, of the same
    // type and size, one after another: a row goes across in one copy.
    bool Aligned = false;
  };
  TOperandColumns OperandColumns(const TDataQuery& operand) const;
  // An operand's result row in this query's result layout (Row, a record
  // buffer of TargetCursor, as InitRecord left it); BLOB columns are left
  // to the caller.
  void ConvertOperandRow(const TOperandColumns& columns, const std::uint8_t* in, std::uint8_t* row,
                         std::vector<std::uint8_t>& value);
  void StoreItemValue(const TResultField& item, std::uint8_t* row, bool isNull, const std::uint8_t* value,
                      std::uint8_t type, std::int32_t size);
  // Stores a count, a NULL, or (SameType) a value of the column's own type
  // and size, with an average's count; false, storing nothing, for a value
  // that needs converting.
  bool StoreUnconverted(const TResultField& item, std::uint8_t* row, const TFieldDefinition& d,
                        const TFieldDefinition* avgCount, bool isNull, const std::uint8_t* value, bool sameType);
  void WriteCannedPlan();
  std::vector<std::uint8_t> valueBuffer_;
  std::vector<std::uint8_t> blobBuffer_;
  // The plain columns a candidate row copies, found once per walk: looking
  // up both definitions for every value of every row was a third of
  // building it. Direct: same type and size, copied without conversion.
  struct TRowCopy {
    const TResultField* Item = nullptr;
    const TFieldDefinition* Source = nullptr;
    const TFieldDefinition* Result = nullptr;
    const TFieldDefinition* AvgCount = nullptr;
    bool Direct = false;
    bool Widen = false;  // an integer into a wider integer column
    bool InBlock = false;  // copied by one of blockCopies_
  };
  std::vector<TRowCopy> rowCopies_;
  // Plain columns of one source record that lie side by side there and in
  // the result row, copied as one block with their NULL flags set after:
  // a call per value (its checks, its clearing) was most of a joined row's
  // building.
  struct TBlockField {
    std::uint16_t At = 0;    // the field's flag byte, from the block's start
    std::uint16_t Size = 0;  // its value's bytes
    bool Text = false;       // a text keeps a terminator in its last byte
  };
  struct TBlockCopy {
    TSourceTable* Table = nullptr;
    std::uint16_t From = 0;  // the block's offset in the source record
    std::uint16_t To = 0;    // and in the result row
    std::uint16_t Length = 0;
    // Its fields in blockFields_ from FirstField: planned anew at every run
    // of a prepared statement, they keep their storage from one run to the
    // next. Begin and End are set once the plan is whole.
    std::uint32_t FirstField = 0;
    const TBlockField* Begin = nullptr;
    const TBlockField* End = nullptr;
  };
  std::vector<TBlockCopy> blockCopies_;
  std::vector<TBlockField> blockFields_;
  bool rowCopiesReady_ = false;
  // What the row copies' definitions were found in: each cursor read, its
  // table and where its field definitions lie. A prepared statement run
  // again keeps its plan while they all stand (a lookup planned it anew at
  // every run, a tenth of the run).
  std::vector<const void*> rowCopiesStamp_;
  template <typename TVisit>
  void VisitRowCopiesStamp(TVisit&& visit) const;
  // Drops the row copies' plan unless the cursors it was made from stand.
  void CheckRowCopies();
  // Each aggregate's result column and its helper columns, found once a
  // walk rather than for every row added to a group.
  struct TAccumulateStep {
    const TResultField* Item = nullptr;
    const TFieldDefinition* Result = nullptr;
    const TFieldDefinition* AuxSum = nullptr;
    const TFieldDefinition* AuxCount = nullptr;
  };
  std::vector<TAccumulateStep> accumulateSteps_;
  bool accumulateReady_ = false;
  // The computed columns of a walk. One whose expression reads nothing of
  // the row (a literal, a CAST of one, a parameter) is worked out for the
  // first row only: its stored bytes are copied into every later row. A
  // sum, difference or product of two float columns of source tables (a
  // quantity by a unit) is worked out from the source records. Through the
  // evaluator each cost about 600 instructions a row: an order kind's
  // literal and a quantity's conversion in each row of a UNION ALL were
  // most of its computed columns' work.
  struct TComputedStep {
    const TResultField* Item = nullptr;
    const TFieldDefinition* Result = nullptr;  // the column in the result row
    bool Constant = false;
    bool Held = false;  // Bytes hold the column as stored, flag byte first
    std::vector<std::uint8_t> Bytes;
    // Set for two float columns: their tables and their flag bytes there.
    std::uint8_t FloatOperator = 0;
    std::array<TSourceTable*, 2> Tables{};
    std::array<std::uint16_t, 2> Sources{};
  };
  // Whether Step's float pair was stored into Row: false when the general
  // way must store it (a result out of range raises its error there).
  bool StoreFloatPair(const TComputedStep& step, std::uint8_t* row) const;
  std::vector<TComputedStep> computedSteps_;
  bool computedReady_ = false;
  void PrepareComputedSteps();
  void PrepareRowCopies();
  // Gathers the Direct copies StoreUnconverted would store as they stand
  // into blockCopies_ and marks them InBlock.
  void PlanBlockCopies();
  // Copies blockCopies_ from the source records into Row.
  void CopyBlocks(std::uint8_t* row) const;
  void PrepareAccumulateSteps();
  // A row of the held group read where it lies in its source record: its
  // grouping columns compared there with the group's (Spans) and each
  // aggregate's field added from there (Values). Later rows of a group that
  // come in the grouping's order cost no result row built and read again.
  struct TRowFold {
    enum TKind : std::uint8_t { fkCountAll, fkCount, fkValue, fkWidened };
    struct TSpan {
      std::uint16_t Source = 0;  // offsets of the field's NULL byte
      std::uint16_t Group = 0;
      std::uint16_t Length = 0;  // the NULL byte and the value
    };
    // How a value is added: a sum of a plain number in place, else by
    // AccumulateValue.
    enum TAdd : std::uint8_t { faGeneral, faFloat, faLargeInt, faInteger };
    struct TValue {
      TAccumulateStep Step;
      std::uint16_t Source = 0;
      TKind Kind = fkValue;
      TAdd Add = faGeneral;
      std::uint8_t SourceType = 0;  // of a widened integer
      std::uint16_t Result = 0;     // offsets in the group row: the aggregate's field,
      std::int32_t Count = -1;      // an average's count field, or none
    };
    const TSourceTable* Table = nullptr;
    std::vector<TSpan> Spans;
    std::vector<TValue> Values;
    bool Ready = false;
  };
  // Adds one row's non-NULL Value (of the result column's type and size) to
  // Step's aggregate in GroupRow, with an average's count; not a COUNT, and
  // a STDDEV's sum of values is the caller's.
  void AccumulateValue(const TAccumulateStep& step, std::uint8_t* groupRow, const std::uint8_t* value);
  // Fold, for a grouping whose key bytes decide it (GroupKeys): set up once
  // rowCopies_ are found; not Ready when a column needs the built row.
  void PlanRowFold(TRowFold& fold, const TIndexKeys& groupKeys);
  // Adds the current candidate row to GroupRow straight from its source
  // record when its grouping columns hold GroupRow's bytes, as building the
  // row and AccumulateRow would; false, changing nothing, otherwise.
  bool FoldRow(const TRowFold& fold, std::uint8_t* groupRow);
  // The slot of the result row appended last: a run's one row is deleted
  // there by the next run.
  std::int32_t lastResultSlot_ = 0;
  // The slot of the one row of the last run that this run's rows have not
  // replaced yet (0: none), and this run's first row held back meanwhile.
  std::int32_t keptResultSlot_ = 0;
  std::vector<std::uint8_t> heldRow_;
  // The rows the last run handed to RowSink.
  std::int32_t streamedRows_ = 0;
  // The row buffer of the candidate loop, kept between runs: a lookup run
  // again and again took a heap block for its one row each time.
  std::vector<std::uint8_t> candidateRow_;
  struct TBoundParam {
    std::uint8_t DataType, SubType, Scale;
    bool IsNull;
    std::int32_t DataSize;
    bool operator==(const TBoundParam&) const = default;
  };
  // What Value (a parameter, or the constant a kept filter holds) is bound as.
  static TBoundParam BoundAs(const TExpToken& value);
  std::vector<TBoundParam> verifiedParams_;
  bool IsRoot() const;
  bool IsSetBranch() const { return SetOperation != 0; }
  std::string DataExtension() const;

  // Small readers.
  bool IsWord(std::string_view word) const;
  bool IsAnyWord(std::initializer_list<std::string_view> words) const;
  void Next();
  void RequireWord(std::string_view word);
  void RequireChar(char ch);
  std::string ReadName(std::string_view what);
  std::string ReadTableName();
  std::int32_t ReadInteger();
  std::string ReadString(std::string_view what);
  void ReadIfExists();
  void ReadIfNotExists();
  void CheckEndOfStatement();
  void ReadStatementKind();

  // SELECT.
  void ParseSelect();
  void ParseSelectItem(TResultField& item);
  void ParseInto();
  void ParseTableReferences(std::initializer_list<std::string_view> noAlias, bool updateFrom);
  TSourceTable* ReadSourceTable(std::int32_t& counter);
  void ReadCorrelationName(TSourceTable& table, std::initializer_list<std::string_view> noAlias);
  void ParseJoins(std::int32_t& counter, std::int32_t& parentheses);
  void ParseUpdateFromTable(std::int32_t& parentheses);
  void ParseWhere();
  void ParseGroupBy();
  void ParseHaving();
  void ParseOrderBy();
  void ParseTrailingOptions();
  void ParseLocale();
  void ParseEncrypted();
  void ParseSetOperations();
  void ParseJoinOptions();

  // INSERT, UPDATE, DELETE.
  void ParseInsert();
  void ParseUpdate();
  void ParseDelete();
  void ParseCommitClause();
  TUpdateField* ReadUpdateField();
  TUpdateValue* ReadUpdateValue(bool qualifiedNames);
  void AddStarUpdateField();
  void ParseInsertSource();

  // Kinds 5 to 20.
  void ParseCreateTable();
  void ParseCreateIndex();
  void ParseAlterTable();
  void ParseTableStatement();
  void ParseTransactionStatement();
  enum class TTypeRule : std::uint8_t { Required, Optional };
  void ParseColumnType(TCreateField& field, TExpTreePtr& node, TTypeRule rule, bool isNewName);
  void ParseColumnOptions(TCreateField& field);
  std::string ParseDefaultValue(std::string_view what);
  void ParseIndexColumns(TCreateIndex& index);
  void ParseIndexColumn(TCreateIndex& index);
  void ParseKeyCompression(TCreateIndex& index);
  void ParsePrimaryKeyClause(TCreateIndex& index);
  void ParseTableOptions(bool alter);
  void ParseTextIndexOptions();
  std::string EvaluateConstantText();
  char ReadConstantCharacter(char current);
  void ParseTransferOptions();
};

}  // namespace kestro

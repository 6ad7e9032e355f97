// Statement preparation: the fixed order of steps that readies a parsed
// query for execution (SELECT, INSERT, UPDATE, DELETE), and the field and
// index definition records of CREATE TABLE, CREATE INDEX and ALTER TABLE.
// Definition slots are bounded: a statement that would need more fields,
// indexes or key fields than a table can hold raises the engine's limit
// errors (9492, 9487) naming the table before any slot is written.
#include <algorithm>
#include <cstring>

#include "engine/core/cursor/DataCursor.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/files/DataFile.h"
#include "engine/core/files/IndexFile.h"
#include "engine/core/files/IndexPage.h"
#include "engine/core/tables/DataDirectory.h"
#include "engine/core/tables/DataTable.h"
#include "engine/library/expression/ExpressionVerifier.h"
#include "engine/library/system/CleanUp.h"
#include "engine/library/text/LocaleCollation.h"
#include "engine/library/text/Strings.h"
#include "engine/sql/DataQuery.h"
#include "engine/sql/QueryStatement.h"

namespace kestro {

namespace {

// Readies a parsed query tree so it can run. Prepare recurses into sub-queries and set branches,
// then picks the steps by statement kind. A SELECT ends either with a source table's own cursor as
// its result or with a result table of its own. The definition statements instead fill the slots
// of FieldDefinitions and IndexDefinitions, with the primary index in slot 0 and the text index in
// kTextIndexSlot. Their limit errors are raised through TargetCursor, so CreateResultCursor has to
// run before them. CREATE INDEX and ALTER TABLE also open the table exclusively while they
// prepare, and a guard closes it again.
constexpr std::size_t kMaxIndexSlots = static_cast<std::size_t>(kMaxSecondaryIndexes) + 1;  // the primary too

std::unique_ptr<TFieldDefinition> NewFieldDefinition() {
  auto d = std::make_unique<TFieldDefinition>();
  // Clears the whole record, padding included, so each attribute the caller does not assign reads
  // as zero.
  std::memset(d.get(), 0, sizeof(TFieldDefinition));
  return d;
}

std::unique_ptr<TIndexDefinition> NewIndexDefinition() {
  auto d = std::make_unique<TIndexDefinition>();
  std::memset(d.get(), 0, sizeof(TIndexDefinition));
  return d;
}

// Applies the parsed attributes of Field to D: all of them, or only those
// written (Given) for a REDEFINE.
void ApplyFieldAttributes(const TCreateField& field, TFieldDefinition& d, bool onlyGiven) {
  // Type, subtype, size and decimals change as one group. DataType 0 means a REDEFINE named no
  // type, and the old four then stay. A redefinition to dtBCD with scale 4 gives Decimals 4 and
  // Size 0, whatever length the column had as a string.
  if (!onlyGiven || field.DataType != 0) {
    d.DataType = field.DataType;
    d.SubType = field.SubType;
    d.Size = (field.DataType == dtString || field.DataType == dtBytes || field.DataType == dtVarBytes) ? field.Size : 0;
    d.Decimals = field.DataType == dtBCD ? field.Scale : 0;
  }
  // The Given flag decides, not the value, so a REDEFINE that writes an empty description clears
  // the old one, while one that omits it leaves the old text alone. The attributes below follow
  // the same rule.
  if (!onlyGiven || field.DescriptionGiven)
    d.Description.Assign(field.Description);
  if (!onlyGiven || field.CharCaseGiven)
    d.CharCase = field.CharCase;
  if (!onlyGiven || field.RequiredGiven)
    d.Required = field.Required ? 1 : 0;
  if (!onlyGiven || field.DefaultGiven)
    d.DefaultValue.Assign(field.Default);
  if (!onlyGiven || field.MinimumGiven)
    d.MinValue.Assign(field.Minimum);
  if (!onlyGiven || field.MaximumGiven)
    d.MaxValue.Assign(field.Maximum);
  if (!onlyGiven || field.CompressionGiven)
    d.Compression = field.Compression;
}

// Releases a table that preparation opened exclusively, on every way out.
class TPreparedTableGuard {
public:
  explicit TPreparedTableGuard(TDataQuery& query) : query_(query) {}
  ~TPreparedTableGuard() {
    // The flag is set only after OpenCursor has returned, so a failed open closes nothing here.
    if (query_.TargetCursor && query_.TableOpenedForPrepare)
      DropDuringUnwind([this] { query_.TargetCursor->CloseCursor(false); });
    query_.TableOpenedForPrepare = false;
  }
  TPreparedTableGuard(const TPreparedTableGuard&) = delete;
  TPreparedTableGuard& operator=(const TPreparedTableGuard&) = delete;

private:
  TDataQuery& query_;
};

}  // namespace

// ---------------------------------------------------------------------------
// Index definitions from parsed index clauses

namespace {

// Field number of Name among the first Count slots of Fields (ignoring
// case), or RecordID / RecordHash; 0 when none.
std::int16_t FindNewField(const TDataQuery& query, std::string_view name) {
  // The two record names are matched before the column list, so a column with one of these names
  // could not be reached through this lookup.
  if (CompareShortText(name, kRecordIDName) == 0)
    return kRecordIDFieldNo;
  if (CompareShortText(name, kRecordHashName) == 0)
    return kRecordHashFieldNo;
  // Relies on FieldDefinitionCount being current: the field slots must be filled and counted
  // before an index clause is resolved.
  for (std::int16_t i = 0; i < query.FieldDefinitionCount; ++i) {
    const TFieldDefinition* d = query.FieldDefinitions[static_cast<std::size_t>(i)].get();
    // Returns the field's number, not its slot. If ALTER TABLE adds a column at position 1 to
    // fields numbered 1, 2 and 3, the new one sits in slot 0 but has number 4, and an index on it
    // must store 4.
    if (d && CompareShortText(d->Name.View(), name) == 0)
      return d->FieldNo;
  }
  return 0;
}

void RaiseUnknownColumn(TExpressionVerifier& verifier, const TCreateIndex& index, const TCreateIndexField& column) {
  // The column's own node gives the exact place of the error; without a node the position of the
  // index clause is used.
  if (column.ColumnNode)
    verifier.RaiseExpected(column.ColumnNode.get(), "column name");
  verifier.RaiseErrorAt(index.Line, index.Column, "Expected column name but instead found " + column.ColumnName);
}

}  // namespace

// Fills D from Index; the columns are looked up by Lookup.
template <typename TLookup>
static void BuildIndexDefinition(TDataQuery& query, TExpressionVerifier& verifier, const TCreateIndex& index,
                                 TIndexDefinition& d, bool textIndex, TLookup lookup) {
  // Has to come before the loop, which writes FieldNumbers and DescendingFields by column
  // position.
  if (index.Fields.size() > static_cast<std::size_t>(kMaxIndexFieldCount))
    query.TargetCursor->RaiseError(KESTRO_INDEXLIMIT, index.Name);
  // D may already hold an index, as slot 0 does in ALTER TABLE. Clearing it makes the new clause a
  // full replacement, with no old column or flag left behind.
  std::memset(&d, 0, sizeof d);
  // A text index ignores the name, UNIQUE, NOCASE, compression and DESC of its clause: it gets the
  // fixed name, full compression and ascending columns.
  d.Name.Assign(textIndex ? std::string(kTextIndexName) : index.Name);
  d.Unique = (!textIndex && index.Unique) ? 1 : 0;
  d.CaseInsensitive = (!textIndex && index.NoCase) ? 1 : 0;
  d.Compression = textIndex ? static_cast<std::uint8_t>(icFull) : index.Compression;
  d.TextIndex = textIndex ? 1 : 0;
  d.FieldCount = static_cast<std::uint8_t>(index.Fields.size());
  for (std::size_t i = 0; i < index.Fields.size(); ++i) {
    const TCreateIndexField& column = *index.Fields[i];
    const std::int16_t number = lookup(column.ColumnName);
    // 0 is the lookups' answer for an unknown name, which works because field numbers start at 1.
    if (number == 0)
      RaiseUnknownColumn(verifier, index, column);
    d.FieldNumbers[i] = number;
    // Descending is the summary of the per-column flags: for columns (a, b DESC) DescendingFields
    // starts 0, 1 and Descending is 1.
    if (!textIndex && column.Descending) {
      d.DescendingFields[i] = 1;
      d.Descending = 1;
    }
  }
}

// ---------------------------------------------------------------------------
// Preparation by kind

void TDataQuery::Prepare() {
  // Children go first, so each sub-query and set branch has been prepared before this query opens
  // or binds anything. An error in one of them ends the preparation here.
  for (auto& query : SubQueries)
    query->Prepare();
  for (auto& branch : SetBranches)
    branch->Prepare();
  switch (StatementKind) {
    case skSelect: {
      // Reads no source table, so only the result cursor and its table are needed.
      if (SelectIdentity) {
        CreateResultCursor();
        BuildResultTable();
        return;
      }
      // The rows of a written GROUP BY are checked by CheckGroupBy instead. Implicit grouping is
      // set further down, so a SELECT DISTINCT of aggregates alone keeps Distinct and still goes
      // through CheckDistinct.
      if (Distinct && HasGroupBy)
        Distinct = false;
      OpenSourceTables();
      BindSelectList();
      if (!HasGroupBy) {
        // Tested before implicit grouping sets HasGroupBy, so HAVING without a written GROUP BY is
        // refused even when the select list holds nothing but aggregates.
        if (Having)
          Verifier().RaiseError(Having.get(), "A GROUP BY clause must exist in order to use the HAVING clause");
        // A list of aggregates alone makes the whole input one group. ImplicitGrouping records
        // that no GROUP BY was written, which skips CheckGroupBy later.
        if (HasOnlyAggregates()) {
          ImplicitGrouping = true;
          HasGroupBy = true;
        }
        FindSingleAggregateIndex();
      }
      if (HasOrderBy)
        CheckOrderBy();
      // Runs ahead of the live test because the live branch selects OrderByIndexNumber on the
      // source cursor.
      MatchOrderByIndex();
      // A live result is the driver table's own cursor. No result table is built and the join
      // steps are skipped.
      if (IsLiveResultPossible()) {
        LiveResult = true;
        BorrowedResult = true;
        if (Where) {
          VerifyWhere();
          (void)DropConsumedWhere();
        }
        TSourceTable& first = *DriverTable();
        // Only the statement's root query counts its cursor, and testing ResultTable first keeps
        // the same cursor from being counted twice.
        if (Role == kRoleStatement && SetOperation == 0 && !first.Cursor->ResultTable) {
          // A result cursor is counted by its shared table, a source cursor
          // is not: the count is kept even for the close to come.
          first.Cursor->ResultTable = true;
          if (TDataTable* shared = first.Cursor->Table())
            shared->IncCursorCount();
        }
        OpenFunctionTables();
        DefineLiveResultFields();
        // TargetCursor is just an alias here: the source table still owns the cursor, which is
        // what BorrowedResult tells the code that closes results.
        TargetCursor = first.Cursor.get();
        // Row order has no effect inside an IN sub-select or a set operation, so those read in
        // physical order.
        TargetCursor->SelectIndex(Role == kRoleInSubSelect || SetOperation != 0 ? kPhysicalOrderIndex
                                                                                : OrderByIndexNumber);
        return;
      }
      LiveResult = false;
      BorrowedResult = false;
      AllocSourceBuffers();
      AddCartesianJoins();
      AddJoinClauseJoins();
      ResolveRightOuterJoins();
      // The earlier match was made before the joins were added, so with TOP it is made again.
      // Without TOP (-1) the flag is cleared and the index order is not relied on.
      if (TopCount != -1)
        MatchOrderByIndex();
      else
        OrderByIndexMatched = false;
      if (Where) {
        VerifyWhere();
        (void)DropConsumedWhere();
      }
      if (Having) {
        // Two passes: the first checks HAVING before its aggregates are bound, the second checks
        // it again with them bound.
        VerifyHaving(false);
        BindHavingAggregates();
        VerifyHaving(true);
      }
      SortSourceTablesByLevel();
      NumberJoinLevels();
      RemoveRedundantJoins();
      if (HasGroupBy && !ImplicitGrouping)
        CheckGroupBy();
      else if (Distinct)
        CheckDistinct();
      if (ScanExpression)
        VerifyScanExpression();
      if (HasJoins) {
        VerifyJoinConditions();
        SplitJoinConditions();
        if (Where)
          ExtractWhereJoinConditions();
      }
      // Reached only when the checks above have passed, so a refused SELECT does not get as far as
      // building a result table.
      CreateResultCursor();
      BuildResultTable();
      OpenFunctionTables();
      return;
    }
    case skInsert:
      OpenSourceTables();
      AllocSourceBuffers();
      if (!SubQueries.empty())
        BindInsertSelectValues();
      BindTargetColumns(true);
      VerifyTargetValues(true);
      OpenFunctionTables();
      return;
    case skUpdate:
    case skDelete:
      OpenSourceTables();
      AllocSourceBuffers();
      AddCartesianJoins();
      AddJoinClauseJoins();
      ResolveRightOuterJoins();
      // Conditions are taken from WHERE here, before the tables are sorted and numbered, and again
      // below once the join conditions are split. A SELECT does only the later extraction.
      if (Where)
        ExtractWhereJoinConditions();
      SortSourceTablesByLevel();
      NumberJoinLevels();
      RemoveRedundantJoins();
      if (StatementKind == skUpdate) {
        BindTargetColumns(false);
        VerifyTargetValues(true);
      }
      if (Where)
        VerifyWhere();
      if (ScanExpression)
        VerifyScanExpression();
      if (HasJoins) {
        VerifyJoinConditions();
        SplitJoinConditions();
        if (Where)
          ExtractWhereJoinConditions();
      }
      OpenFunctionTables();
      return;
    case skCreateTable:
      PrepareCreateTable();
      return;
    case skCreateIndex:
      PrepareCreateIndex();
      return;
    case skAlterTable:
      PrepareAlterTable();
      return;
    // Transaction statements need neither tables nor a result cursor.
    case skStartTransaction:
    case skRollback:
    case skCommit:
      return;
    default:
      CreateResultCursor();
      return;
  }
}

void TDataQuery::PrepareCreateTable() {
  ClearFieldDefinitions();
  ClearIndexDefinitions();
  CreateResultCursor();
  TExpressionVerifier& verifier = Verifier();
  // Limits first: nothing is written past the slots.
  if (CreateFields.size() > static_cast<std::size_t>(kMaxQueryFieldDefinitions))
    TargetCursor->RaiseError(KESTRO_FLDLIMIT);
  // Counts the primary and secondary indexes only; the text index has its own slot and is not part
  // of CreateIndexes.
  if (CreateIndexes.size() > kMaxIndexSlots)
    TargetCursor->RaiseError(KESTRO_INDEXLIMIT);

  for (std::size_t i = 0; i < CreateFields.size(); ++i) {
    const TCreateField& field = *CreateFields[i];
    auto d = NewFieldDefinition();
    // Numbers are one above the slot: slot 0 holds field 1.
    d->FieldNo = static_cast<std::int16_t>(i + 1);
    d->Name.Assign(field.Name);
    ApplyFieldAttributes(field, *d, false);
    FieldDefinitions[i] = std::move(d);
    ++FieldDefinitionCount;
  }
  auto lookup = [this](std::string_view name) { return FindNewField(*this, name); };
  // Without index clauses the table still gets a default primary index in slot 0.
  // IndexDefinitionCount leaves the primary out, hence 0.
  if (CreateIndexes.empty()) {
    IndexDefinitions[0] = NewIndexDefinition();
    InitDefaultPrimaryIndex(*IndexDefinitions[0]);
    IndexDefinitionCount = 0;
  } else {
    for (std::size_t i = 0; i < CreateIndexes.size(); ++i) {
      IndexDefinitions[i] = NewIndexDefinition();
      BuildIndexDefinition(*this, verifier, *CreateIndexes[i], *IndexDefinitions[i], false, lookup);
    }
    // Three clauses fill slots 0 to 2 and give a count of 2, the first clause being the primary.
    IndexDefinitionCount = static_cast<std::uint8_t>(CreateIndexes.size() - 1);
  }
  // The text slot gets a record even without a text index; its FieldCount is then 0.
  IndexDefinitions[kTextIndexSlot] = NewIndexDefinition();
  if (TextIndex)
    BuildIndexDefinition(*this, verifier, *TextIndex, *IndexDefinitions[kTextIndexSlot], true, lookup);
}

void TDataQuery::PrepareCreateIndex() {
  ClearFieldDefinitions();
  ClearIndexDefinitions();
  CreateResultCursor();
  // Declared before the open so that an unknown column, raised after it, still closes the table.
  TPreparedTableGuard guard(*this);
  TargetCursor->Exclusive = true;
  TargetCursor->OpenCursor();
  TableOpenedForPrepare = true;
  TDataCursor& table = *TargetCursor;
  // Slot 0 simply carries the one new index here; it does not mean the primary.
  IndexDefinitions[0] = NewIndexDefinition();
  BuildIndexDefinition(*this, Verifier(), *CreateIndexes.front(), *IndexDefinitions[0], false,
                       [&table](std::string_view name) -> std::int16_t {
                         // Columns are looked up in the open table because this statement defines
                         // no fields for FindNewField to search.
                         const std::int32_t n = table.GetTableFieldNumber(name);
                         return static_cast<std::int16_t>(n);
                       });
}

void TDataQuery::PrepareAlterTable() {
  ClearFieldDefinitions();
  ClearIndexDefinitions();
  CreateResultCursor();
  // With IF EXISTS and no such table, preparation ends with empty definitions and AlterNeeded
  // untouched.
  if (IfExists && !TargetDirectory->TableExists(TargetCursor->GetTableName(), false, false))
    return;
  TPreparedTableGuard guard(*this);
  TargetCursor->Exclusive = true;
  TargetCursor->OpenCursor();
  TableOpenedForPrepare = true;
  TDataCursor& table = *TargetCursor;
  TExpressionVerifier& verifier = Verifier();

  // 2. Table properties: the table's own unless the statement gives them.
  if (EncryptedGiven)
    AlterNeeded = true;
  else {
    // One flag governs both, so the encryption setting and the password come from the same source.
    Encrypted = table.IsEncrypted();
    Password = table.GetPassword();
  }
  // Writing the clause is enough to set AlterNeeded, even if the value equals the table's present
  // one.
  if (LocaleGiven)
    AlterNeeded = true;
  else
    LocaleId = table.GetLocaleID();
  if (IndexPageSizeGiven)
    AlterNeeded = true;
  else
    IndexPageSize = table.GetIndexPageSize();
  if (BlobBlockSizeGiven)
    AlterNeeded = true;
  else
    BlobBlockSize = table.GetBlobBlockSize();
  if (DescriptionGiven)
    AlterNeeded = true;
  else
    Description = table.GetDescription();
  if (UserMajorGiven)
    AlterNeeded = true;
  else
    UserMajorVersion = static_cast<std::uint16_t>(table.GetUserMajorVersion());
  if (UserMinorGiven)
    AlterNeeded = true;
  else
    UserMinorVersion = static_cast<std::uint16_t>(table.GetUserMinorVersion());
  if (StopWordsGiven || SpaceCharsGiven || IncludeCharsGiven)
    AlterNeeded = true;

  // 3. The table's fields, kept in a list while the changes move them.
  std::vector<std::unique_ptr<TFieldDefinition>> fields;
  // The largest number seen, not the count, since numbers can have gaps. It is not lowered by a
  // DROP: with fields 1, 2 and 5, dropping 5 and adding a column gives number 6.
  std::int16_t highest = 0;
  // From the table's own records: a cursor's copies stop one short of the
  // most fields a table may have, and a field left out would be dropped.
  TDataFile& dataFile = table.Table()->DataFile();
  for (std::int32_t n = 1; n <= table.GetTableFieldCount(); ++n) {
    const TFieldDefinition* source = dataFile.GetFieldDefinition(n);
    if (!source)
      continue;
    fields.push_back(std::make_unique<TFieldDefinition>(*source));
    highest = std::max(highest, source->FieldNo);
  }
  // Searches the list as changed so far, so a column renamed earlier in the statement is found
  // under its new name only.
  auto find = [&fields](std::string_view name) -> std::ptrdiff_t {
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (CompareShortText(fields[i]->Name.View(), name) == 0)
        return static_cast<std::ptrdiff_t>(i);
    return -1;
  };

  // 4. Column changes in the order written.
  for (const auto& owned : CreateFields) {
    const TCreateField& field = *owned;
    const std::ptrdiff_t at = find(field.Name);
    if (field.IsAdd) {
      if (at >= 0) {
        if (field.IfNotExists)
          continue;
        verifier.RaiseError(field.NameNode.get(), "Duplicate " + field.Name + " column not allowed");
      }
      // Uses the current list size, so a DROP written earlier makes room for an ADD. The second
      // test keeps the increment of highest within 16 bits.
      if (fields.size() >= static_cast<std::size_t>(kMaxQueryFieldDefinitions) || highest >= INT16_MAX)
        table.RaiseError(KESTRO_FLDLIMIT);
      AlterNeeded = true;
      auto d = NewFieldDefinition();
      d->FieldNo = ++highest;
      d->Name.Assign(field.Name);
      ApplyFieldAttributes(field, *d, false);
      // Position 0: no AT clause (a written AT 0 is refused by the parser).
      if (field.Position >= 1 && field.Position <= fields.size() + 1)
        fields.insert(fields.begin() + (field.Position - 1), std::move(d));
      else
        fields.push_back(std::move(d));
    } else if (field.IsRedefine) {
      if (at < 0) {
        if (field.IfExists)
          continue;
        verifier.RaiseExpected(field.NameNode.get(), "column name");
      }
      TFieldDefinition& d = *fields[static_cast<std::size_t>(at)];
      // A REDEFINE that gives none of these and no position leaves AlterNeeded as it was.
      if (field.DataType != 0 || !field.NewName.empty() || field.DescriptionGiven || field.CharCaseGiven ||
          field.RequiredGiven || field.DefaultGiven || field.MinimumGiven || field.MaximumGiven ||
          field.CompressionGiven)
        AlterNeeded = true;
      ApplyFieldAttributes(field, d, true);
      // The field number stays the same, so indexes that refer to the column by number still match
      // after a rename.
      if (!field.NewName.empty())
        d.Name.Assign(field.NewName);
      // The position counts in the final order, because the column is taken out first. Moving A to
      // 3 in A, B, C, D leaves B, C, D, then inserts at offset 2, giving B, C, A, D. A position
      // past the end appends.
      if (field.Position >= 1) {
        auto moved = std::move(fields[static_cast<std::size_t>(at)]);
        fields.erase(fields.begin() + at);
        if (field.Position <= fields.size() + 1)
          fields.insert(fields.begin() + (field.Position - 1), std::move(moved));
        else
          fields.push_back(std::move(moved));
        AlterNeeded = true;
      }
    } else if (field.IsDrop) {
      if (at < 0) {
        if (field.IfExists)
          continue;
        verifier.RaiseExpected(field.NameNode.get(), "column name");
      }
      fields.erase(fields.begin() + at);
      AlterNeeded = true;
    }
  }
  for (std::size_t i = 0; i < fields.size(); ++i)
    FieldDefinitions[i] = std::move(fields[i]);
  // Must be set before the index steps, whose lookup walks this count. Index clauses can therefore
  // name columns added or renamed by the same statement, but not dropped ones.
  FieldDefinitionCount = static_cast<std::int16_t>(fields.size());

  // 5. The table's indexes.
  const std::int32_t secondary = table.GetSecondaryIndexCount();
  // The bound is inclusive because slot 0 is the primary: two secondary indexes mean three copies.
  for (std::int32_t n = 0; n <= secondary; ++n)
    IndexDefinitions[static_cast<std::size_t>(n)] =
        std::make_unique<TIndexDefinition>(table.GetIndexDef(static_cast<std::uint8_t>(n)));
  IndexDefinitionCount = static_cast<std::uint8_t>(secondary);

  // 6. Key changes.
  auto lookup = [this](std::string_view name) { return FindNewField(*this, name); };
  // Lets one statement drop the primary key and then add another; without the flag the ADD would
  // be refused, as the open table still has its old key.
  bool primaryDropped = false;
  for (const auto& owned : CreateIndexes) {
    const TCreateIndex& index = *owned;
    AlterNeeded = true;
    if (index.IsDrop) {
      // Dropping the key does not leave slot 0 empty: the record is cleared and becomes the
      // default primary index.
      std::memset(IndexDefinitions[0].get(), 0, sizeof(TIndexDefinition));
      InitDefaultPrimaryIndex(*IndexDefinitions[0]);
      primaryDropped = true;
      continue;
    }
    if (index.IsAdd && !primaryDropped && !table.HasDefaultPrimaryKey())
      verifier.RaiseErrorAt(index.Line, index.Column,
                            "Cannot REDEFINE an existing primary index using the ADD keyword");
    // Each key clause writes slot 0, so the secondary indexes stay as copied from the table.
    BuildIndexDefinition(*this, verifier, index, *IndexDefinitions[0], false, lookup);
  }

  // 7. The text index.
  IndexDefinitions[kTextIndexSlot] =
      std::make_unique<TIndexDefinition>(table.GetIndexDef(static_cast<std::uint8_t>(kTextIndexSlot)));
  if (TextIndex) {
    BuildIndexDefinition(*this, verifier, *TextIndex, *IndexDefinitions[kTextIndexSlot], true, lookup);
    AlterNeeded = true;
  }
}

}  // namespace kestro

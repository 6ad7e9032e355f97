// The statements on whole tables (CREATE, ALTER, EMPTY, OPTIMIZE, EXPORT,
// IMPORT, VERIFY, REPAIR, DROP, RENAME, CREATE INDEX, DROP INDEX) as thin
// layers over the engine's table operations, with their IF EXISTS forms,
// open modes and callbacks; and START TRANSACTION, ROLLBACK and COMMIT on the
// statement's database.
#include <cstring>

#include "engine/core/cursor/DataCursor.h"
#include "engine/core/maintenance/TableCreation.h"
#include "engine/core/tables/DataDirectory.h"
#include "engine/library/text/LocaleCollation.h"
#include "engine/library/text/LocaleStringList.h"
#include "engine/sql/DataQuery.h"
#include "engine/sql/RunHelpers.h"

namespace kestro {

namespace {

// Connects the statement's callbacks that the statement kind uses to the
// table cursor for the run, and takes them off again at its end.
class TCursorCallbacks {
public:
  // The lambdas capture nothing, so they convert to plain function pointers and the query travels
  // as the context pointer. The query must therefore outlive the connection, which ends with this
  // object.
  TCursorCallbacks(TDataQuery& query, TDataCursor& cursor, bool progress, bool dataLost, bool stepped)
      : cursor_(cursor) {
    if (progress)
      cursor.SetProgressCallback(&query, [](void* context, std::int32_t percent) {
        return static_cast<TDataQuery*>(context)->RelayProgress(percent);
      });
    if (dataLost)
      cursor.SetDataLostCallback(
          &query, [](void* context, std::int32_t cause, const std::string& name, bool& stopAsking, bool& continueOn) {
            // Both flags are passed by reference, so the answers given in RelayDataLost get back
            // to the running table operation.
            static_cast<TDataQuery*>(context)->RelayDataLost(cause, name, stopAsking, continueOn);
          });
    if (stepped) {
      cursor.SetSteppedProgressCallback(&query, [](void* context, const std::string& step, std::int32_t percent) {
        return static_cast<TDataQuery*>(context)->RelayStepProgress(step, percent);
      });
      // The log has no switch of its own: it is connected together with the stepped progress,
      // which verify, repair and upgrade use.
      cursor.SetLogCallback(&query, [](void* context, const std::string& message) {
        static_cast<TDataQuery*>(context)->RelayLog(message);
      });
    }
  }
  // Clears all four callbacks whichever were set, so one that was on the cursor before the
  // statement does not survive it either.
  ~TCursorCallbacks() {
    cursor_.SetProgressCallback(nullptr, nullptr);
    cursor_.SetDataLostCallback(nullptr, nullptr);
    cursor_.SetSteppedProgressCallback(nullptr, nullptr);
    cursor_.SetLogCallback(nullptr, nullptr);
  }
  // A copy's destructor would disconnect the callbacks while the first object still counts on
  // them.
  TCursorCallbacks(const TCursorCallbacks&) = delete;
  TCursorCallbacks& operator=(const TCursorCallbacks&) = delete;

private:
  TDataCursor& cursor_;
};

// Closes a cursor this statement opened, on every way out.
class TOpenedTable {
public:
  // If OpenCursor throws, the object was never completed and its destructor does not run, so the
  // close is paired only with an open that succeeded.
  explicit TOpenedTable(TDataCursor& cursor, bool exclusive) : cursor_(cursor) {
    // Set before the open, and replaces the exclusive mode that ExecuteTableStatement gives the
    // cursor at its start.
    cursor.Exclusive = exclusive;
    cursor.OpenCursor();
  }
  ~TOpenedTable() {
    DropDuringUnwind([this] { cursor_.CloseCursor(false); });
  }
  TOpenedTable(const TOpenedTable&) = delete;
  TOpenedTable& operator=(const TOpenedTable&) = delete;

private:
  TDataCursor& cursor_;
};

}  // namespace

// Runs in three steps: settle whether the table is there, gather the definitions and options, then
// switch on the kind. Cases that need an open table hold a TOpenedTable; the others call the
// cursor without opening it here.
void TDataQuery::ExecuteTableStatement() {
  TDataCursor& cursor = *TargetCursor;
  TDataDirectory& directory = *TargetDirectory;
  const std::string table = cursor.GetTableName();
  cursor.Exclusive = true;
  cursor.ReadOnly = false;
  // CREATE TABLE never counts as missing and makes its own test below. Without IF EXISTS a missing
  // table is not reported here; the statement goes on to the table operation.
  const bool missing = StatementKind != skCreateTable && !directory.TableExists(table, false, false);
  if (IfExists && missing)
    return;

  // The prepared definitions, and the text-index options when any was given.
  std::vector<TFieldDefinition> fields;
  // The definitions are copied by value because the create and alter calls take one contiguous
  // array, in field order.
  for (std::int16_t i = 0; i < FieldDefinitionCount; ++i)
    fields.push_back(*FieldDefinitions[static_cast<std::size_t>(i)]);
  // Always the full number of slots, so each definition keeps its slot number; the calls get
  // IndexDefinitionCount separately. CREATE INDEX reads slot 0.
  std::vector<TIndexDefinition> indexes(kQueryIndexSlots);
  std::memset(indexes.data(), 0, indexes.size() * sizeof(TIndexDefinition));
  for (std::size_t i = 0; i < kQueryIndexSlots; ++i)
    if (IndexDefinitions[i])
      indexes[i] = *IndexDefinitions[i];
  TLocaleStringList stopWords;
  TCreateTableOptions options = TableOptions();
  // Giving any one of the three hands over all three: with only stop words given, SpaceChars and
  // IncludeChars are still sent as the query holds them.
  if (StopWordsGiven || SpaceCharsGiven || IncludeCharsGiven) {
    for (const std::string& word : StopWords)
      stopWords.Add(word);
    // The options hold a pointer to the local list, and the copy made for ALTER shares it, so
    // stopWords must live until the table call returns.
    options.StopWords = &stopWords;
    options.SpaceChars = SpaceChars;
    options.IncludeChars = IncludeChars;
  }

  switch (StatementKind) {
    case skCreateTable:
      if (IfNotExists && directory.TableExists(table, false, false))
        return;
      cursor.CreateTable(options, static_cast<std::int32_t>(fields.size()), fields.data(), IndexDefinitionCount,
                         indexes.data());
      return;
    case skAlterTable: {
      if (!AlterNeeded)
        return;
      TCursorCallbacks callbacks(*this, cursor, true, true, false);
      TAlterTableOptions alter;
      alter.Table = options;
      alter.NoBackup = NoBackup;
      cursor.AlterTable(alter, static_cast<std::int32_t>(fields.size()), fields.data(), IndexDefinitionCount,
                        indexes.data());
      return;
    }
    case skEmptyTable: {
      TOpenedTable open(cursor, true);
      // Counted before the table is emptied, since afterwards the number of removed rows could no
      // longer be read.
      RowsAffected = cursor.GetRecordCount();
      cursor.EmptyTable();
      return;
    }
    case skOptimizeTable: {
      TCursorCallbacks callbacks(*this, cursor, true, false, false);
      RowsAffected = cursor.OptimizeTable(IndexName, NoBackup, true);
      return;
    }
    case skExportTable:
    case skImportTable: {
      // Declared before the callbacks below, so on the way out they are disconnected first and the
      // table is closed after that.
      TOpenedTable open(cursor, ExclusiveTransfer);
      std::vector<const TFieldDefinition*> list;
      // A column list that is present but empty means the same as none: all fields, in table
      // order. A given list keeps its own order.
      if (TransferColumns && !TransferColumns->empty()) {
        for (const std::string& name : *TransferColumns)
          list.push_back(&cursor.FieldDefByName(name));
      } else {
        // Field numbers start at 1, so a table of three fields yields 1, 2 and 3.
        for (std::int32_t n = 1; n <= cursor.GetFieldCount(); ++n)
          list.push_back(cursor.GetFieldDefinition(n));
      }
      TTextFileFormat format;
      format.Delimiter = Delimiter;
      format.Headers = WithHeaders;
      format.DateFormat = DateFormat;
      format.TimeFormat = TimeFormat;
      format.DecimalSeparator = DecimalSeparator;
      format.ProgressWanted = true;
      TCursorCallbacks callbacks(*this, cursor, true, false, false);
      RowsAffected = StatementKind == skExportTable ? cursor.ExportTable(FileName, list, format)
                                                    : cursor.ImportTable(FileName, list, format);
      return;
    }
    case skVerifyTable:
    case skRepairTable: {
      TCursorCallbacks callbacks(*this, cursor, false, false, true);
      TRepairOptions how;
      // The only difference between the two statements: VERIFY takes the same RepairTable path
      // with this set.
      how.VerifyOnly = StatementKind == skVerifyTable;
      how.ForceIndexRebuild = ForceIndexRebuild;
      how.ProgressWanted = true;
      how.LogWanted = true;
      (void)cursor.RepairTable(how);
      return;
    }
    case skUpgradeTable: {
      TCursorCallbacks callbacks(*this, cursor, false, false, true);
      cursor.UpgradeTable(true, true);
      return;
    }
    case skDropTable:
      cursor.DeleteTable();
      return;
    case skRenameTable:
      cursor.RenameTable(NewTableName);
      return;
    case skCreateIndex: {
      const TIndexDefinition& index = indexes[0];
      {
        // Looks for the index in a shared open first, so IF NOT EXISTS can end without exclusive
        // use of the table. The inner block closes the cursor before it is opened again
        // exclusively below.
        TOpenedTable open(cursor, false);
        if (IfNotExists && cursor.IndexExists(index.Name.View()))
          return;
      }
      TOpenedTable open(cursor, true);
      TCursorCallbacks callbacks(*this, cursor, true, true, false);
      cursor.AddSecondaryIndex(index, false);
      return;
    }
    case skDropIndex: {
      TOpenedTable open(cursor, true);
      // No name, or the name PRIMARY, means the primary index, which is removed by number 0 rather
      // than by name.
      if (IndexName.empty() || CompareShortText(IndexName, "PRIMARY") == 0) {
        // With IF EXISTS, a table that has only the default primary key counts as having none to
        // drop, and nothing happens.
        if (!(IfExists && cursor.HasDefaultPrimaryKey()))
          cursor.RemoveIndex(0);
      } else if (!(IfExists && !cursor.IndexExists(IndexName))) {
        // Without IF EXISTS the name is passed on unchecked, so DeleteIndex itself deals with an
        // unknown one.
        cursor.DeleteIndex(IndexName);
      }
      return;
    }
    default:
      break;
  }
}

// Each branch tests the transaction state first, so a statement that does not fit raises an error
// naming the database before the directory is changed.
void TDataQuery::ExecuteTransactionStatement() {
  TDataDirectory& directory = *GetDirectory();
  const std::string name = directory.GetDatabaseName();
  switch (StatementKind) {
    case skStartTransaction:
      if (directory.InTransaction())
        RaiseExecutionError("Transaction already in progress for " + name + " database");
      // An absent table list and an empty one are both passed as null, so the directory sees a
      // list only when it names at least one table.
      directory.StartTransaction(TransactionTables && !TransactionTables->empty() ? TransactionTables.get() : nullptr);
      return;
    case skRollback:
      if (!directory.InTransaction())
        RaiseExecutionError("No transaction in progress for " + name + " database");
      directory.RollbackTransaction();
      return;
    // COMMIT is whatever is neither START TRANSACTION nor ROLLBACK, so a new transaction kind
    // needs its own case above or it would commit.
    default:
      if (!directory.InTransaction())
        RaiseExecutionError("No transaction in progress for " + name + " database");
      directory.CommitTransaction({.Flush = CommitFlush});
      return;
  }
}

}  // namespace kestro

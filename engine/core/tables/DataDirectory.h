// TDataDirectory: one open database of a session, that is a directory of table
// files, the in-memory database "Memory", or a database on a server. It owns
// the shared table objects (sorted by name), the lock file of a local
// directory, and the state of the directory's transaction; cursors and SQL
// statements register with it and are freed with it when still registered.
//
// Threads: a directory belongs to one session and is used by that session's
// thread. Other sessions and processes are met only through the lock file's
// byte ranges (LockFile.h) and the tables' change counters.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/tables/DirectoryContext.h"
#include "engine/library/system/SafeObject.h"

namespace kestro {

class TDataEngine;
class TDataSession;
class TDataTable;
struct TTableCreation;

// An object of the dataset layer that trigger handling attaches to an engine
// directory or session on first need; the engine object owns and frees it.
class TDatasetObject {
public:
  virtual ~TDatasetObject() = default;
};

// How OpenTable takes a table.
struct TTableOpen {
  // Check the headers after reading them.
  bool Verify = false;
  // Borrow the table: no open is counted and nothing but the lookup is done
  // when the table object exists.
  bool NoCount = false;
  // A SQL source or result table; a counted open with exactly one of the two
  // set does not count a cursor. A result table never joins a transaction.
  bool SourceTable = false;
  bool ResultTable = false;
  // Only a table object made or reopened by this call takes these three.
  bool Temporary = false;
  bool Exclusive = false;
  bool Scratch = false;
};

// How CloseTable lets a table go.
struct TTableClose {
  // A temporary exclusive table drops its unwritten changes.
  bool DiscardTemporary = false;
  bool NoCount = false;
  bool SourceTable = false;
  bool ResultTable = false;
};

// Server callbacks of directory-level requests: progress (kind 4) and
// messages (kind 5).
using TDirectoryProgressHook = std::function<void(const std::string& name, std::int32_t percentDone)>;
using TDirectoryMessageHook = std::function<void(const std::string& message)>;

// How CommitTransaction commits: Flush puts the written files on disk,
// EndTransaction ends the transaction (otherwise it goes on), NoRemote
// leaves a remote directory's server out.
struct TTransactionCommit {
  bool Flush = false;
  bool EndTransaction = true;
  bool NoRemote = false;
};

class TDataDirectory final : public TSafeObject, public TDirectoryContext {
public:
  // Names keep at most this many characters.
  static constexpr std::size_t kMaxNameLength = 60;
  // The longest table name (without extension); a cursor cuts its names to
  // it, the directory refuses longer ones.
  static constexpr std::size_t kMaxTableNameLength = 60;
  // MakeTempTableName tries this many counter values (a 16-bit counter).
  static constexpr std::uint32_t kTempNameTries = 65536;

  // A directory of Session named Name (cut to 60 characters) at Path (ending
  // in '/', or empty for "Memory" without a path and for remote databases).
  // A local directory opens or creates its lock file; when no lock file can
  // be used the directory is read-only. Never raises for the lock file.
  TDataDirectory(TDataSession& session, std::string_view path, std::string_view name);
  // Rolls back a running local transaction, then frees the registered
  // statements and cursors, the table objects and the lock file. Never
  // raises.
  ~TDataDirectory() override;

  // --- Identity -----------------------------------------------------------

  TDataSession& GetSession() const { return session_; }
  TDataEngine& Engine() const;
  const std::string& GetName() const { return name_; }
  // True when the name is "Memory" ignoring case: every file lives in the
  // engine's memory registry.
  bool IsMemory() const override;
  std::string GetPath() const override { return path_; }
  // The name for a remote directory, else the path without its trailing
  // '/' (the name when there is no path).
  std::string GetDatabaseName() const override;
  // Local: the lock file is unusable; remote: as the server reports.
  bool IsReadOnly() const { return readOnly_; }
  void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }
  bool KeepTablesOpen() const override { return keepTablesOpen_; }
  void SetKeepTablesOpen(bool keep) { keepTablesOpen_ = keep; }
  // The directory's handle on the server (remote sessions).
  std::int32_t RemoteDirectoryHandle = 0;

  std::int16_t RefCount() const { return refCount_; }
  void IncRefCount() { ++refCount_; }
  void DecRefCount() {
    if (refCount_ > 0)
      --refCount_;
  }

  // --- What the tables and the lock file ask (TDirectoryContext) -----------

  void GetTableNames(std::vector<std::string>& names) override;
  bool RestrictedTransaction() const override { return restricted_; }
  TDataDirectoryLocks* Locks() override { return locks_.get(); }
  TSessionContext& Session() override;
  TKeptMasterJournal* KeptMaster() override;

  // --- Cursors and statements --------------------------------------------------
  // A cursor (TDataCursor) and a SQL statement register themselves when made
  // and unregister in their destructors; the directory deletes those still
  // registered when it ends. Removing one that is not registered is ignored.

  void AddCursor(TSafeObject* cursor);
  void RemoveCursor(TSafeObject* cursor);
  void AddStatement(TSafeObject* statement);
  void RemoveStatement(TSafeObject* statement);
  const std::vector<TSafeObject*>& Cursors() const { return cursors_; }
  const std::vector<TSafeObject*>& Statements() const { return statements_; }

  // --- Tables ------------------------------------------------------------------

  // Binary search of the table objects by name (trimmed, ignoring case).
  // Index is the match, or where Name would be inserted.
  bool FindTable(std::string_view name, std::size_t& index) const;
  // The table object of that name, or null. Owned by the directory.
  TDataTable* FindTable(std::string_view name) const;
  std::size_t TableCount() const { return tables_.size(); }
  TDataTable* TableAt(std::size_t index) const { return tables_[index].get(); }

  // Whether Name with the data extension forced on (the temporary one with
  // Temporary) is a table object of the directory or, unless OnlyOpen, a
  // data file in it (asked of the server in a remote session).
  bool TableExists(std::string_view name, bool onlyOpen, bool temporary);
  // A name (no path, with the data extension) that is neither an open table
  // nor a temporary data file: the first five digits of the thread id and a
  // counter. Raises 11013 (KESTRO_OSEACCES) when every counter value is taken.
  std::string MakeTempTableName();

  // Opens the table Name for a cursor and returns its table object, which
  // the directory owns and keeps until CloseTable or ReleaseUnusedTables.
  // DisplayName is what error texts call it. A new table object joins a
  // running unrestricted transaction. Raises 11013 (KESTRO_OSEACCES) when an exclusive open
  // meets a table in use, and every error of opening the files (a table
  // object made here is freed again).
  TDataTable* OpenTable(std::string_view name, std::string_view displayName, const TTableOpen& how = {});
  // Gives back an open of Table. The table object is freed when nothing
  // holds it any more: no opens, no transaction and not kept open by the
  // directory. Raises 11010 (KESTRO_OSENOENT) for a table object the directory does not hold.
  void CloseTable(TDataTable* table, const TTableClose& how = {});
  // Creates the files of table Name and returns its table object, open and
  // counted once. Raises 11013 (KESTRO_OSEACCES) in a read-only directory or when a table
  // object of that name is open or in a transaction, and every error of
  // CreateFiles (a table object made here is freed again).
  TDataTable* CreateTable(std::string_view name, const TTableCreation& creation, bool temporary = false,
                          bool exclusive = false);
  // Deletes the files of table Name. Raises 11013 (KESTRO_OSEACCES) in a read-only directory
  // or when the table is open or in a transaction; an idle table kept open
  // by the directory is closed first. The OS errors of the delete pass on.
  void DeleteTable(std::string_view name);
  // Renames the files of table Name to NewName in Target (this directory or
  // another one), with the backup extensions when ToBackup. Refuses like
  // DeleteTable. The table object follows the new name when the files stay
  // in this directory and is freed when they leave it.
  void RenameTable(std::string_view name, TDirectoryContext& target, bool toBackup, std::string_view newName);
  // Puts the files of table IncomingName of Source (a directory on the same
  // path or another one) in place of table Name's files in one step
  // (TDataTable::ReplaceFiles): afterwards the name holds the new table, or
  // after a failure the old one, whole. With KeepBackup the old files stay
  // under the backup extensions. Refuses like DeleteTable for either table;
  // the table object of the incoming files is freed. UpgradeNames keeps the
  // old files under the upgrade extensions.
  void ReplaceTable(std::string_view name, TDataDirectory& source, std::string_view incomingName, bool keepBackup,
                    bool upgradeNames = false);
  // Raises 11013 (KESTRO_OSEACCES) "Access denied to table or backup file '%s'" with Name when
  // the directory is read-only.
  void CheckWritable(std::string_view name) const;
  // Raises 11047 (KESTRO_OSUNKNOWN) with Name and the OS error of an invalid
  // name (ENAMETOOLONG when too long, else EINVAL) when it cannot name a
  // table file of this directory: empty or blank, "." or "..", holding a
  // path separator or a NUL, or longer than kMaxTableNameLength without its
  // data extension. Open, create, delete and rename check every name they are
  // given, so none of them reaches a file outside the directory.
  void CheckTableName(std::string_view name) const;
  // Frees every table object that no open holds (from last to first), unless
  // the directory keeps its tables open.
  void ReleaseUnusedTables();

  // --- Transactions --------------------------------------------------------------
  // Start, commit and rollback do nothing (and raise nothing) in a read-only
  // directory, and commit and rollback nothing without a transaction.
  // NoRemote: the server knows already; only the local part runs.

  bool InTransaction() const { return inTransaction_; }
  // The tables of a restricted transaction in slot order (not owned).
  const std::vector<TDataTable*>& TransactionTables() const { return transactionTables_; }

  // Starts a transaction on the listed tables (restricted; each listed name
  // may carry a path and the data extension, and a table that is not open is
  // opened for the transaction), or on every table of the directory when
  // Tables is null or empty (unrestricted: all transaction bytes of the lock
  // file). Nothing when a transaction runs already. On failure nothing is
  // left in the transaction and no transaction byte is held; the error
  // passes on (10229 (KESTRO_TRANSLOCK) when the transaction bytes stay locked elsewhere).
  void StartTransaction(const std::vector<std::string>* tables = nullptr, bool noRemote = false);
  // Writes the transaction's changes to the files under the write locks.
  // With EndTransaction the transaction ends and its locks go; without it
  // the transaction and its locks go on. A failure leaves the directory in
  // its transaction (tables committed before it have left it) and passes on.
  void CommitTransaction(const TTransactionCommit& how = {});
  // Drops every change of the transaction and ends it. Every table is rolled
  // back and every transaction byte released even when one of them fails;
  // the first error then passes on. A remote rollback that fails leaves the
  // directory in its transaction.
  void RollbackTransaction(bool noRemote = false);
  // Commits and ends a running transaction; table creation, deletion and the
  // other table operations call it first.
  void CommitIfInTransaction();

  // --- Remote callbacks and attachments ----------------------------------------

  void SetProgressHook(TDirectoryProgressHook hook) { progressHook_ = std::move(hook); }
  void SetMessageHook(TDirectoryMessageHook hook) { messageHook_ = std::move(hook); }
  // Nothing when the hook is not set.
  void CallProgressHook(const std::string& name, std::int32_t percentDone);
  void CallMessageHook(const std::string& message);
  // The session's percentage between two progress events.
  std::uint16_t GetProgressStep() const;

  TDatasetObject* DatasetDatabase() const { return datasetDatabase_.get(); }
  void SetDatasetDatabase(std::unique_ptr<TDatasetObject> database);

private:
  bool IsRemote() const;
  [[noreturn]] void Raise(std::uint16_t code, std::string_view tableName) const;
  // Inserts a new table object at its sorted place; returns it.
  TDataTable* InsertTable(std::unique_ptr<TDataTable> table);
  void RemoveTable(TDataTable* table);
  // The table object of Name for delete and rename: null when there is none;
  // raises 11013 (KESTRO_OSEACCES) when it is in use; closes idle files kept open.
  TDataTable* IdleTableForFileChange(std::string_view name);
  // Counted opens with exactly one of the two flags count no cursor.
  static bool CountsCursor(bool sourceTable, bool resultTable) { return sourceTable == resultTable; }
  void StartRestricted(const std::vector<std::string>& tables);
  void StartUnrestricted();
  void EndTransactionState();
  // Removes master journals that no table journal names, when no commit is
  // under way in the directory.
  void RemoveOrphanMasterJournals();

  TDataSession& session_;
  std::string name_;
  // Worked out once: a table asks on every record it writes.
  bool memory_ = false;
  std::string path_;
  bool readOnly_ = false;
  bool keepTablesOpen_ = false;
  std::unique_ptr<TDataDirectoryLocks> locks_;
  // Made by the first commit over several tables; deleted when the
  // directory closes.
  std::unique_ptr<TKeptMasterJournal> keptMaster_;
  std::vector<std::unique_ptr<TDataTable>> tables_;
  std::vector<TDataTable*> transactionTables_;
  std::vector<TSafeObject*> cursors_;
  std::vector<TSafeObject*> statements_;
  std::int16_t refCount_ = 0;
  bool inTransaction_ = false;
  bool restricted_ = false;
  TDirectoryProgressHook progressHook_;
  TDirectoryMessageHook messageHook_;
  std::unique_ptr<TDatasetObject> datasetDatabase_;
};

// A transaction over one directory that is rolled back unless committed:
// every change that touches several tables runs inside one. When the
// directory is in a transaction already the guard joins it and leaves its
// end to whoever started it.
//
// Threads: the directory's.
class TDirectoryTransaction {
public:
  // Starts the transaction (restricted to Tables when given and not empty).
  // The errors of StartTransaction pass on.
  explicit TDirectoryTransaction(TDataDirectory& directory, const std::vector<std::string>* tables = nullptr);
  // Rolls back unless committed; errors of the rollback are swallowed.
  ~TDirectoryTransaction();
  TDirectoryTransaction(const TDirectoryTransaction&) = delete;
  TDirectoryTransaction& operator=(const TDirectoryTransaction&) = delete;

  // Commits and ends the transaction this guard started (nothing for a
  // joined one). On failure the guard still rolls back when it ends.
  void Commit(bool flush = false);
  bool Owns() const { return owns_; }

private:
  TDataDirectory& directory_;
  bool owns_ = false;
  bool done_ = false;
};

}  // namespace kestro

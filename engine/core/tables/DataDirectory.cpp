// The database directory: its sorted table objects, the registration of
// cursors and statements, table open, close, create, delete and rename, and
// the directory's transactions. A transaction keeps its changes in the
// tables' buffer caches and writes them only at commit, under write locks;
// its transaction bytes keep other writers out until it ends.
#include "engine/core/tables/DataDirectory.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "engine/core/engine/DataEngine.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/sessions/DataSession.h"
#include "engine/core/tables/DataTable.h"
#include "engine/core/tables/LockFile.h"
#include "engine/core/tables/WriteJournal.h"
#include "engine/library/system/CleanUp.h"
#include "engine/library/system/OSErrors.h"
#include "engine/library/system/SystemInfo.h"
#include "engine/library/text/Strings.h"

namespace kestro {

namespace {

void Unregister(std::vector<TSafeObject*>& list, TSafeObject* object) {
  auto it = std::find(list.begin(), list.end(), object);
  if (it != list.end())
    list.erase(it);
}

// Deletes what is still registered; each destructor takes itself off the
// list, and one that does not is taken off here.
void FreeRegistered(std::vector<TSafeObject*>& list) {
  while (!list.empty()) {
    TSafeObject* object = list.back();
    DropDuringUnwind([object] { delete object; });
    if (!list.empty() && list.back() == object)
      list.pop_back();
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Life

TDataDirectory::TDataDirectory(TDataSession& session, std::string_view path, std::string_view name)
    : session_(session), name_(name.substr(0, kMaxNameLength)), memory_(IsMemoryDatabaseName(name_)), path_(path) {
  if (!session_.IsRemote()) {
    locks_ = std::make_unique<TDataDirectoryLocks>(session_.Engine(), *this);
    locks_->Open();
    readOnly_ = locks_->LockingDisabled();
    if (!readOnly_ && !IsMemory() && !path_.empty())
      RemoveOrphanMasterJournals();
  }
}

void TDataDirectory::RemoveOrphanMasterJournals() {
  // Every writer holds its tables' ranges from before its master journal is
  // made until after it is deleted: with all of them held at once, no
  // master is part of a commit under way. Held by anyone, the next open
  // tries again.
  const TLockLayout& layout = locks_->Layout();
  if (!locks_->LockRange(layout.AllTableRangesOffset(), layout.AllTableRangesLength, 0, 0))
    return;
  kestro::RemoveOrphanMasterJournals(Engine(), path_);
  locks_->UnlockRange(layout.AllTableRangesOffset(), layout.AllTableRangesLength);
}

TDataDirectory::~TDataDirectory() {
  if (!IsRemote())
    DropDuringUnwind([this] { RollbackTransaction(); });
  FreeRegistered(statements_);
  FreeRegistered(cursors_);
  transactionTables_.clear();
  // Tables give their slots back to the lock file, so they go first.
  while (!tables_.empty())
    tables_.pop_back();
  if (keptMaster_)
    keptMaster_->Drop(Engine());
  locks_.reset();
  datasetDatabase_.reset();
}

TDataEngine& TDataDirectory::Engine() const { return session_.Engine(); }

TSessionContext& TDataDirectory::Session() { return session_; }

TKeptMasterJournal* TDataDirectory::KeptMaster() {
  if (IsRemote() || readOnly_ || IsMemory() || path_.empty())
    return nullptr;
  if (!keptMaster_)
    keptMaster_ = std::make_unique<TKeptMasterJournal>();
  return keptMaster_.get();
}

bool TDataDirectory::IsRemote() const { return session_.IsRemote(); }

bool TDataDirectory::IsMemory() const { return memory_; }

std::string TDataDirectory::GetDatabaseName() const {
  if (IsRemote() || path_.empty())
    return name_;
  return RemoveTrailingBackslash(path_);
}

void TDataDirectory::Raise(std::uint16_t code, std::string_view tableName) const {
  TEngineErrorContext context;
  context.DatabaseName = GetDatabaseName();
  context.TableName = std::string(tableName);
  Engine().RaiseError(code, context);
}

void TDataDirectory::GetTableNames(std::vector<std::string>& names) {
  names.clear();
  if (IsRemote()) {
    session_.Remote().GetTableNames(*this, names);
    return;
  }
  Engine().ListFileNames(IsMemory(), path_ + "*" + Engine().Settings.TableDataExtension, names, false);
}

// ---------------------------------------------------------------------------
// Cursors and statements

void TDataDirectory::AddCursor(TSafeObject* cursor) { cursors_.push_back(cursor); }

void TDataDirectory::RemoveCursor(TSafeObject* cursor) { Unregister(cursors_, cursor); }

void TDataDirectory::AddStatement(TSafeObject* statement) { statements_.push_back(statement); }

void TDataDirectory::RemoveStatement(TSafeObject* statement) { Unregister(statements_, statement); }

// ---------------------------------------------------------------------------
// Table objects

bool TDataDirectory::FindTable(std::string_view name, std::size_t& index) const {
  std::size_t low = 0;
  std::size_t high = tables_.size();
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    const int c = CompareFileNames(tables_[middle]->GetName(), name);
    if (c == 0) {
      index = middle;
      return true;
    }
    if (c < 0)
      low = middle + 1;
    else
      high = middle;
  }
  index = low;
  return false;
}

TDataTable* TDataDirectory::FindTable(std::string_view name) const {
  std::size_t index = 0;
  return FindTable(name, index) ? tables_[index].get() : nullptr;
}

TDataTable* TDataDirectory::InsertTable(std::unique_ptr<TDataTable> table) {
  std::size_t index = 0;
  FindTable(table->GetName(), index);
  return tables_.insert(tables_.begin() + static_cast<std::ptrdiff_t>(index), std::move(table))->get();
}

void TDataDirectory::RemoveTable(TDataTable* table) {
  auto listed = std::find(transactionTables_.begin(), transactionTables_.end(), table);
  if (listed != transactionTables_.end())
    transactionTables_.erase(listed);
  auto it = std::find_if(tables_.begin(), tables_.end(),
                         [table](const std::unique_ptr<TDataTable>& t) { return t.get() == table; });
  if (it != tables_.end())
    tables_.erase(it);
}

bool TDataDirectory::TableExists(std::string_view name, bool onlyOpen, bool temporary) {
  const TEngineSettings& settings = Engine().Settings;
  // Forced the way the table names its data file.
  const std::string& extension = temporary ? settings.TableDataTempExtension : settings.TableDataExtension;
  const std::string forced = ForceFileExt(name, extension, extension);
  if (FindTable(forced))
    return true;
  if (onlyOpen)
    return false;
  if (IsRemote())
    return session_.Remote().TableExists(*this, name);
  return Engine().FileExists(path_ + forced, IsMemory());
}

std::string TDataDirectory::MakeTempTableName() {
  const std::string prefix = std::to_string(GetOwnThreadId()).substr(0, 5);
  const std::string& extension = Engine().Settings.TableDataExtension;
  std::string candidate;
  // The counter is 16 bits wide: once every value is taken the search ends
  // with an error instead of going round for ever.
  for (std::uint32_t counter = 0; counter < kTempNameTries; ++counter) {
    candidate = prefix + std::to_string(counter) + extension;
    if (!TableExists(candidate, false, true))
      return candidate;
  }
  Raise(KESTRO_OSEACCES, candidate);
}

TDataTable* TDataDirectory::OpenTable(std::string_view name, std::string_view displayName, const TTableOpen& how) {
  CheckTableName(name);
  const bool countsCursor = !how.NoCount && CountsCursor(how.SourceTable, how.ResultTable);
  const bool joins = inTransaction_ && !restricted_ && !how.ResultTable;
  if (TDataTable* table = FindTable(name)) {
    if (how.NoCount)
      return table;
    const bool inUse = table->TableOpenCount() > 0 || table->InTransaction() || keepTablesOpen_;
    if (inUse) {
      if ((table->Exclusive || how.Exclusive) && (table->TableOpenCount() > 0 || !table->InTransaction()))
        Raise(KESTRO_OSEACCES, name);
      table->OpenFiles(false, how.Verify);
    } else {
      table->Exclusive = how.Exclusive;
      table->Temporary = how.Temporary;
      table->Scratch = how.Scratch;
      table->OpenFiles(false, how.Verify);
      if (joins) {
        try {
          table->StartTableTransaction();
        } catch (...) {
          // The caller gets no table, so it must not keep the open either.
          DropDuringUnwind([table] { table->CloseFiles(true, false); });
          throw;
        }
      }
    }
    if (countsCursor)
      table->IncCursorCount();
    return table;
  }

  auto table = std::make_unique<TDataTable>(Engine(), *this, name);
  table->DisplayName = std::string(displayName);
  table->Exclusive = how.Exclusive;
  table->Temporary = how.Temporary;
  table->Scratch = how.Scratch;
  table->ReadOnly = readOnly_;
  table->OpenFiles(how.NoCount, how.Verify);  // a failure frees the object
  if (joins)
    table->StartTableTransaction();
  if (countsCursor)
    table->IncCursorCount();
  return InsertTable(std::move(table));
}

void TDataDirectory::CloseTable(TDataTable* table, const TTableClose& how) {
  std::size_t index = 0;
  if (!table || !FindTable(table->GetName(), index) || tables_[index].get() != table)
    Raise(KESTRO_OSENOENT, table ? table->GetDisplayName() : std::string());
  if (how.NoCount) {
    table->CloseFiles(how.DiscardTemporary, true);
    if (table->TableOpenCount() > 0 || table->InTransaction())
      return;
  } else {
    if (table->TableOpenCount() > 0)
      table->CloseFiles(how.DiscardTemporary, false);
    if (table->TableOpenCount() > 0 || table->InTransaction() || (keepTablesOpen_ && !table->Exclusive)) {
      if (CountsCursor(how.SourceTable, how.ResultTable))
        table->DecCursorCount();
      return;
    }
  }
  RemoveTable(table);
}

void TDataDirectory::ReleaseUnusedTables() {
  for (std::size_t i = tables_.size(); i-- > 0;) {
    if (i < tables_.size() && tables_[i]->TableOpenCount() == 0)
      CloseTable(tables_[i].get(), {.DiscardTemporary = true});
  }
}

void TDataDirectory::CheckWritable(std::string_view name) const {
  if (readOnly_)
    Raise(KESTRO_OSEACCES, name);
}

void TDataDirectory::CheckTableName(std::string_view name) const {
  const TEngineSettings& settings = Engine().Settings;
  std::string_view title = name;
  for (const std::string* extension : {&settings.TableDataExtension, &settings.TableDataTempExtension}) {
    const std::size_t length = extension->size();
    if (length > 0 && title.size() >= length &&
        CompareFileNames(title.substr(title.size() - length), *extension) == 0) {
      title.remove_suffix(length);
      break;
    }
  }
  const bool blank = std::all_of(title.begin(), title.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
  const bool separator = name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos;
  const bool tooLong = title.size() > kMaxTableNameLength;
  if (!blank && !separator && title != "." && title != ".." && !tooLong)
    return;
  // Refused as the file layer refuses a name it cannot take: the OS error
  // of an invalid name, with the name, not a table that does not exist.
  SetLastOSError(tooLong ? ENAMETOOLONG : EINVAL);
  Raise(Engine().RecordOSError(), name);
}

TDataTable* TDataDirectory::CreateTable(std::string_view name, const TTableCreation& creation, bool temporary,
                                        bool exclusive) {
  CheckWritable(name);
  CheckTableName(name);
  if (TDataTable* table = FindTable(name)) {
    if (table->TableOpenCount() > 0 || table->InTransaction())
      Raise(KESTRO_OSEACCES, name);
    // Idle files kept open by the directory are replaced by the new ones.
    table->CloseFiles(true, true);
    table->Exclusive = exclusive;
    table->Temporary = temporary;
    table->Scratch = creation.Scratch;
    table->CreateFiles(creation);
    return table;
  }
  auto table = std::make_unique<TDataTable>(Engine(), *this, name);
  table->Exclusive = exclusive;
  table->Temporary = temporary;
  table->Scratch = creation.Scratch;
  table->CreateFiles(creation);  // a failure frees the object
  return InsertTable(std::move(table));
}

TDataTable* TDataDirectory::IdleTableForFileChange(std::string_view name) {
  TDataTable* table = FindTable(name);
  if (!table)
    return nullptr;
  // Files of a table inside a transaction still hold its unwritten changes.
  if (table->TableOpenCount() > 0 || table->InTransaction())
    Raise(KESTRO_OSEACCES, name);
  if (keepTablesOpen_) {
    keepTablesOpen_ = false;
    try {
      table->CloseFiles(false, true);
    } catch (...) {
      keepTablesOpen_ = true;
      throw;
    }
    keepTablesOpen_ = true;
  }
  return table;
}

void TDataDirectory::DeleteTable(std::string_view name) {
  CheckWritable(name);
  CheckTableName(name);
  if (TDataTable* table = IdleTableForFileChange(name)) {
    table->DeleteFiles();
    RemoveTable(table);
    return;
  }
  TDataTable passing(Engine(), *this, name);
  passing.DeleteFiles();
}

void TDataDirectory::RenameTable(std::string_view name, TDirectoryContext& target, bool toBackup,
                                 std::string_view newName) {
  CheckWritable(name);
  CheckTableName(name);
  CheckTableName(newName);
  TDataTable* table = IdleTableForFileChange(name);
  if (!table) {
    TDataTable passing(Engine(), *this, name);
    passing.RenameFiles(target, newName, toBackup);
    return;
  }
  table->RenameFiles(target, newName, toBackup);
  if (&target != this) {
    RemoveTable(table);
    return;
  }
  auto it = std::find_if(tables_.begin(), tables_.end(),
                         [table](const std::unique_ptr<TDataTable>& t) { return t.get() == table; });
  std::unique_ptr<TDataTable> moving = std::move(*it);
  tables_.erase(it);
  moving->SetName(newName);
  InsertTable(std::move(moving));
}

void TDataDirectory::ReplaceTable(std::string_view name, TDataDirectory& source, std::string_view incomingName,
                                  bool keepBackup, bool upgradeNames) {
  CheckWritable(name);
  source.CheckWritable(incomingName);
  TDataTable* incoming = source.IdleTableForFileChange(incomingName);
  std::unique_ptr<TDataTable> passingIncoming;
  if (!incoming) {
    passingIncoming = std::make_unique<TDataTable>(Engine(), source, incomingName);
    incoming = passingIncoming.get();
  }
  TDataTable* table = IdleTableForFileChange(name);
  std::unique_ptr<TDataTable> passing;
  if (!table) {
    passing = std::make_unique<TDataTable>(Engine(), *this, name);
    table = passing.get();
  }
  table->ReplaceFiles(*incoming, keepBackup, upgradeNames);
  if (!passingIncoming)
    source.RemoveTable(incoming);
}

// ---------------------------------------------------------------------------
// Transactions

void TDataDirectory::StartTransaction(const std::vector<std::string>* tables, bool noRemote) {
  if (readOnly_ || inTransaction_)
    return;
  if (IsRemote() && !noRemote)
    session_.Remote().StartTransaction(*this, tables);
  if (tables && !tables->empty())
    StartRestricted(*tables);
  else
    StartUnrestricted();
  inTransaction_ = true;
}

void TDataDirectory::StartRestricted(const std::vector<std::string>& names) {
  restricted_ = true;
  transactionTables_.clear();
  const std::string& extension = Engine().Settings.TableDataExtension;
  try {
    std::vector<std::string> titles;
    titles.reserve(names.size());
    for (const std::string& name : names) {
      // A listed name may carry a path and the data extension; the table
      // object is named by the title alone.
      std::string title = ExtractFileTitle(ConvertSlashes(name), extension);
      if (!TableExists(name, true, false))
        OpenTable(title, title, {.Verify = true, .NoCount = true});
      titles.push_back(std::move(title));
    }
    for (const auto& table : tables_) {
      const bool listed = std::any_of(titles.begin(), titles.end(), [&](const std::string& title) {
        return CompareFileNames(title, table->GetName()) == 0;
      });
      if (listed)
        transactionTables_.push_back(table.get());
    }
    // Every process takes the transaction bytes in slot order, so two
    // restricted transactions never wait on each other in a cycle.
    std::stable_sort(transactionTables_.begin(), transactionTables_.end(), [](TDataTable* a, TDataTable* b) {
      const std::int32_t slotA = a->Slot() ? a->Slot()->SlotNumber() : 0;
      const std::int32_t slotB = b->Slot() ? b->Slot()->SlotNumber() : 0;
      return slotA < slotB;
    });
    for (TDataTable* table : transactionTables_)
      table->StartTableTransaction();
  } catch (...) {
    for (auto it = transactionTables_.rbegin(); it != transactionTables_.rend(); ++it)
      DropDuringUnwind([table = *it] { table->RollbackTableTransaction(); });
    EndTransactionState();
    DropDuringUnwind([this] { ReleaseUnusedTables(); });
    throw;
  }
}

void TDataDirectory::StartUnrestricted() {
  restricted_ = false;
  transactionTables_.clear();
  if (locks_)
    locks_->TransLockAll();
  try {
    for (const auto& table : tables_)
      table->StartTableTransaction();
  } catch (...) {
    for (const auto& table : tables_)
      DropDuringUnwind([&table] { table->RollbackTableTransaction(); });
    if (locks_)
      DropDuringUnwind([this] { locks_->TransUnlockAll(); });
    EndTransactionState();
    throw;
  }
}

void TDataDirectory::EndTransactionState() {
  inTransaction_ = false;
  restricted_ = false;
  transactionTables_.clear();
}

void TDataDirectory::CommitTransaction(const TTransactionCommit& how) {
  if (readOnly_ || !inTransaction_)
    return;
  if (IsRemote() && !how.NoRemote)
    session_.Remote().CommitTransaction(*this, how.EndTransaction, how.Flush);
  // Every table of the transaction, from last to first.
  std::vector<TDataTable*> tables;
  if (restricted_) {
    tables.assign(transactionTables_.rbegin(), transactionTables_.rend());
  } else {
    for (auto it = tables_.rbegin(); it != tables_.rend(); ++it)
      tables.push_back(it->get());
  }
  std::vector<TDataTable*> taking;
  for (TDataTable* table : tables)
    if (!table->ReadOnly && table->InTransaction())
      taking.push_back(table);
  // All tables are written under their write locks at once, so that their
  // changes reach the files as one: a posting's voucher, lines and totals
  // are committed together or not at all.
  std::vector<TDataTableLocks*> slots;
  bool allLocked = false;
  auto unlock = [this, &slots, &allLocked] {
    TFirstError errors;
    for (TDataTableLocks* slot : slots)
      errors.Run([slot] { slot->WriteUnlock(false); });
    slots.clear();
    if (std::exchange(allLocked, false))
      errors.Run([this] { locks_->WriteUnlockAll(); });
    errors.Rethrow();
  };
  try {
    if (!IsRemote()) {
      if (restricted_) {
        for (TDataTable* table : transactionTables_)  // in slot order, as every process takes them
          if (TDataTableLocks* slot = table->Slot(); slot && !(slot->LockState() & lsWriteLocked)) {
            slot->WriteLock(false);
            slots.push_back(slot);
          }
      } else if (locks_) {
        locks_->WriteLockAll();
        allLocked = true;
      }
    }
    TDataTable::CommitTransactionWrites(taking, how.Flush, how.EndTransaction);
  } catch (...) {
    // The files hold what they held before (or a journal that puts it back
    // at the next open): the transaction is rolled back.
    DropDuringUnwind(unlock);
    DropDuringUnwind([this] { RollbackTransaction(true); });
    throw;
  }
  unlock();
  for (TDataTable* table : taking)
    table->FinishTableCommit(how.EndTransaction);
  if (!restricted_ && locks_ && how.EndTransaction)
    locks_->TransUnlockAll();
  if (how.EndTransaction) {
    EndTransactionState();
    ReleaseUnusedTables();
  }
}

void TDataDirectory::RollbackTransaction(bool noRemote) {
  if (readOnly_ || !inTransaction_)
    return;
  // A rollback the server did not confirm leaves both sides in the
  // transaction, so that another rollback can still end it there.
  if (IsRemote() && !noRemote)
    session_.Remote().RollbackTransaction(*this);
  TFirstError errors;
  if (restricted_) {
    for (auto it = transactionTables_.rbegin(); it != transactionTables_.rend(); ++it)
      errors.Run([table = *it] { table->RollbackTableTransaction(); });
  } else {
    for (auto it = tables_.rbegin(); it != tables_.rend(); ++it)
      errors.Run([table = it->get()] { table->RollbackTableTransaction(); });
    if (locks_)
      errors.Run([this] { locks_->TransUnlockAll(); });
  }
  EndTransactionState();
  errors.Run([this] { ReleaseUnusedTables(); });
  errors.Rethrow();
}

void TDataDirectory::CommitIfInTransaction() {
  if (inTransaction_)
    CommitTransaction();
}

// ---------------------------------------------------------------------------
// Remote callbacks and attachments

void TDataDirectory::CallProgressHook(const std::string& name, std::int32_t percentDone) {
  if (progressHook_)
    progressHook_(name, percentDone);
}

void TDataDirectory::CallMessageHook(const std::string& message) {
  if (messageHook_)
    messageHook_(message);
}

std::uint16_t TDataDirectory::GetProgressStep() const { return session_.GetProgressStep(); }

void TDataDirectory::SetDatasetDatabase(std::unique_ptr<TDatasetObject> database) {
  datasetDatabase_ = std::move(database);
}

// ---------------------------------------------------------------------------
// Transaction guard

TDirectoryTransaction::TDirectoryTransaction(TDataDirectory& directory, const std::vector<std::string>* tables)
    : directory_(directory), owns_(!directory.InTransaction()) {
  if (owns_)
    directory_.StartTransaction(tables);
}

TDirectoryTransaction::~TDirectoryTransaction() {
  if (owns_ && !done_)
    DropDuringUnwind([this] { directory_.RollbackTransaction(); });
}

void TDirectoryTransaction::Commit(bool flush) {
  if (!owns_ || done_)
    return;
  directory_.CommitTransaction({.Flush = flush});
  done_ = true;
}

}  // namespace kestro

/*
 * Opens, locks, writes and closes the tables of a posting run. Open, OpenLocked and OpenExclusive
 * put each table in tables_, Document and DocumentEach write through Transacted, and Finish goes
 * through tables_ to flush, unlock and close. The destructor calls Finish when the caller did not
 * get that far, so locks are given up after an error too. Callers should take their locks first,
 * report them with LocksTaken, and only then write.
 */
#include "app/ledger/PostingRun.h"

#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <cctype>
#include <exception>

#include "app/ledger/EntrySupport.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROTable.h"
#include "engine/core/tables/DataDirectory.h"
#include "platform/data/DataSet.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/Field.h"
#include "platform/ui/TextBoundary.h"
#include "platform/ui/Messages.h"

namespace qv7 {

void RefuseWhileWindowOpen(const std::string& windowName, const std::string& caption) {
  // A run without an application object has no windows to conflict with.
  if (!QApplication::instance())
    return;
  const QString name = plat::ToQString(windowName);
  for (QWidget* window : QApplication::topLevelWidgets()) {
    const QString found = window->objectName();
    if (!found.startsWith(name))
      continue;
    const QString rest = found.mid(name.size());
    // An empty rest passes as well, so for "frmJV" both "frmJV" and "frmJV_1" conflict, while
    // "frmJVsPost" leaves "sPost" and does not.
    if (std::all_of(rest.begin(), rest.end(), [](QChar c) { return c.isDigit() || c == u'_'; }))
      throw plat::Exception("A conflicting program is running...\rPlease close '" + caption + "' form");
  }
}

void AddToBalance(plat::TDataSet& balances, const char* keyField, std::int32_t id, plat::Currency amount) {
  if (balances.Locate(keyField, plat::Variant(id), {})) {
    balances.Edit();
    plat::TField* balance = balances.FieldByName("Balance");
    // The amount may be negative: a balance of 100 with -30 added becomes 70.
    balance->SetAsCurrency(balance->AsCurrency() + amount);
  } else {
    balances.Append();
    balances.FieldByName(keyField)->SetAsInteger(id);
    balances.FieldByName("Balance")->SetAsCurrency(amount);
  }
  balances.Post();
}

TPostingRun::TPostingRun(kestro::TKESTRODatabase& database) : database_(database) {}

// Nothing may leave a destructor that can run while another error is unwinding, hence the catch
// around Finish.
TPostingRun::~TPostingRun() {
  if (!finished_) {
    try {
      Finish();
    } catch (...) {
      // The error that ended the run is the one that counts.
    }
  }
}

kestro::TKESTROTable& TPostingRun::Open(const std::string& component, const std::string& tableName,
                                        const std::string& indexFieldNames) {
  auto table = LedgerTable(database_, component, tableName);
  if (!indexFieldNames.empty())
    table->SetIndexFieldNames(indexFieldNames);
  table->Open();
  tables_.push_back({std::move(table), false});
  // The reference stays good while more tables are opened, because tables_ holds pointers and only
  // these move when it grows.
  return *tables_.back().Table;
}

kestro::TKESTROTable& TPostingRun::OpenLocked(const std::string& component, const std::string& tableName,
                                              const std::string& question) {
  kestro::TKESTROTable& table = Open(component, tableName);
  for (;;) {
    try {
      table.LockTable();
      break;
    } catch (const plat::Exception&) {
      if (plat::MessageDlg(question, plat::mtError, plat::mbRetry | plat::mbCancel) != plat::mrRetry)
        throw;
    }
  }
  // Set only once the lock is held: after Cancel the table is already in tables_, and Finish then
  // closes it without an unlock.
  tables_.back().Locked = true;
  // What was read before the lock may be another workstation's past.
  table.Refresh();
  return table;
}

kestro::TKESTROTable& TPostingRun::OpenExclusive(const std::string& component, const std::string& tableName,
                                                 const std::string& question) {
  auto table = LedgerTable(database_, component, tableName);
  table->SetExclusive(true);
  for (;;) {
    try {
      table->Open();
      break;
    } catch (const plat::Exception&) {
      if (plat::MessageDlg(question, plat::mtError, plat::mbRetry | plat::mbCancel) != plat::mrRetry)
        throw;
    }
  }
  // Added only after it has opened; on Cancel the local pointer destroys the table and Finish has
  // nothing to do for it.
  tables_.push_back({std::move(table), false});
  return *tables_.back().Table;
}

// Works through the IDs in batches: 5 IDs at 3 per commit give IDs 0 to 2, then 3 and 4. If ID 1
// raises, ID 0 is written again alone, counted, and the error passes on.
void TPostingRun::DocumentEach(const std::vector<std::int32_t>& ids, const std::vector<std::string>& tables,
                               const std::function<bool(std::int32_t id)>& write, int& posted, int& skipped) {
  const std::size_t perCommit = std::max<std::size_t>(1, DocumentsPerCommit);
  std::vector<bool> written;
  // Called only after a commit, so the counts and the progress leave out documents rolled back.
  // Skipped ones step the progress too.
  auto count = [&] {
    for (const bool done : written) {
      ++(done ? posted : skipped);
      if (Progress.Step)
        Progress.Step();
    }
    written.clear();
  };
  for (std::size_t first = 0; first < ids.size();) {
    const std::size_t end = std::min(ids.size(), first + perCommit);
    std::size_t reached = first;
    try {
      Transacted(tables, [&] {
        // When write raises, reached is not advanced and still points at the failing document.
        for (; reached < end; ++reached)
          written.push_back(write(ids[reached]));
      });
    } catch (...) {
      // A failed commit loses its batch whole; a document that raised takes
      // only itself and the rest of the batch.
      written.clear();
      // At first there is no earlier document to write again; at end all were written and it was
      // the commit that failed.
      if (reached == first || reached == end)
        throw;
      const std::exception_ptr error = std::current_exception();
      // The tables may still be editing or hold rows that were rolled back, so they are reset
      // before the second writing.
      ReadAgain();
      Transacted(tables, [&] {
        for (std::size_t i = first; i < reached; ++i)
          written.push_back(write(ids[i]));
      });
      count();
      std::rethrow_exception(error);
    }
    count();
    first = end;
  }
}

void TPostingRun::Document(const std::vector<std::string>& tables, const std::function<void()>& write) {
  Transacted(tables, write);
  if (Progress.Step)
    Progress.Step();
}

void TPostingRun::Transacted(const std::vector<std::string>& tables, const std::function<void()>& write) {
  // Committed without a flush of its own: the run flushes its tables once
  // at the end, as a run over thousands of documents must. A session that
  // forces every commit to disk, as the program's does, still flushes here.
  database_.Open();
  // When write raises, Commit is not reached and the transaction ends by rolling back.
  kestro::TDirectoryTransaction transaction(*database_.EngineDirectory(), &tables);
  write();
  transaction.Commit(false);
}

void TPostingRun::ReadAgain() {
  for (TRunTable& entry : tables_) {
    kestro::TKESTROTable& table = *entry.Table;
    if (!table.Active())
      continue;
    // A half-written row is dropped before the re-read.
    if (plat::InEdit(table))
      table.Cancel();
    table.Refresh();
  }
}

void TPostingRun::LocksTaken() {
  if (Progress.Started)
    Progress.Started();
}

void TPostingRun::Finish() {
  // Set before any step, so that the destructor doesn't run this again when an error is raised at
  // the end.
  finished_ = true;
  std::exception_ptr first;
  auto attempt = [&](const std::function<void()>& step) {
    try {
      step();
    } catch (...) {
      if (!first)
        first = std::current_exception();
    }
  };
  // All tables are flushed before the first unlock, so no lock is released while another table
  // still waits for its flush.
  for (TRunTable& entry : tables_)
    if (entry.Table->Active())
      attempt([&] { entry.Table->FlushBuffers(); });
  for (TRunTable& entry : tables_) {
    if (entry.Locked)
      attempt([&] { entry.Table->UnlockTable(); });
    attempt([&] { entry.Table->Close(); });
  }
  // Destroys the tables, so references handed out by the Open methods are dead from here on.
  tables_.clear();
  if (first)
    std::rethrow_exception(first);
}

}  // namespace qv7

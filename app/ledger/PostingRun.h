// The shape every posting run of the business modules shares (voucher
// posting here; AP invoice, cheque, receipt and adjustment posting and the
// year-end in their modules): the run refuses to start while the entry
// window of its documents is open on this workstation, locks its tables
// whole one at a time (asking Retry or Cancel when another job holds one),
// writes each document in one transaction over every table the document
// touches, steps a progress callback per document, and ends by flushing
// every table it opened, unlocking the locked ones in the order they were
// locked and closing them all, whatever happened.
//
// A run is a plain object apart from any dialog, so that a test or a
// killed child process runs the same code without windows:
//
//   TPostingRun run(database);
//   auto& jv = run.OpenLocked("tblJV", "JV.DAT", "Unable to lock JVs table...");
//   auto& hist = run.Open("tblGLHist", "GLHist.DAT");
//   for (each document)
//     run.Document({"JV", "GLHist"}, [&] { ...write the document... });
//   run.Finish();
//
// A document that raises is rolled back whole and its error passes on to
// the caller; documents finished before it stay written. Documents are
// committed without a flush each: the tables are flushed once when the run
// ends, so a failure of that last flush is reported with the documents
// already committed. GUI thread only
// (the lock question goes through the message service).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kestro {
class TKESTRODatabase;
class TKESTROTable;
}  // namespace kestro

namespace plat {
class TDataSet;
class Currency;
}  // namespace plat

namespace qv7 {

// Raises "A conflicting program is running...\rPlease close '" + Caption +
// "' form" when a window of the component name WindowName (or that name
// followed by digits, as the copies are named) exists on this workstation.
void RefuseWhileWindowOpen(const std::string& windowName, const std::string& caption);

// What a dialog follows of a run: Started once every lock is taken (from
// then on the run counts as begun, and its dialog closes with OK), Step
// after each document written. Either may be empty.
struct TPostingProgress {
  std::function<void()> Started;
  std::function<void()> Step;
};

// Adds Amount to the Balance of the row of Balances ("VBalance",
// "CBalance") whose KeyField holds ID, inserting the row with Amount when
// there is none. Raises what the engine raises.
void AddToBalance(plat::TDataSet& balances, const char* keyField, std::int32_t id, plat::Currency amount);

class TPostingRun {
public:
  explicit TPostingRun(kestro::TKESTRODatabase& database);
  // Runs the finally step when Finish did not, swallowing its errors (the
  // error that ended the run is the one the caller sees).
  ~TPostingRun();
  TPostingRun(const TPostingRun&) = delete;
  TPostingRun& operator=(const TPostingRun&) = delete;

  // Opens a table of the run (component name, table file, index fields when
  // given), not locked; it is flushed and closed at the end. Owned by the
  // run. Raises the engine's error.
  kestro::TKESTROTable& Open(const std::string& component, const std::string& tableName,
                             const std::string& indexFieldNames = {});
  // Opens a table and locks it whole. When the lock fails, asks Question
  // (error icon, Retry and Cancel): Retry tries again, Cancel raises the
  // engine's lock error. Tables locked before stay locked until the run
  // ends. The table is re-read under the lock.
  kestro::TKESTROTable& OpenLocked(const std::string& component, const std::string& tableName,
                                   const std::string& question);
  // Opens a counter table exclusively ("JVCtl"), asking Question the same
  // way while another workstation holds it open.
  kestro::TKESTROTable& OpenExclusive(const std::string& component, const std::string& tableName,
                                      const std::string& question);

  // Writes one document: Write runs inside one transaction over Tables
  // (table names, "JV"), committed (not flushed) when it returns; when it raises, all of
  // the document is rolled back and the error passes on. Then
  // Progress.Step runs.
  void Document(const std::vector<std::string>& tables, const std::function<void()>& write);
  // Each of IDs written as a Document over Tables: Write answers whether it
  // wrote it (false: posted or gone meanwhile elsewhere, skipped). Posted
  // and Skipped count them. With DocumentsPerCommit above 1 that many share
  // a transaction, each still whole or not at all: when one raises, the
  // others are rolled back with it and written again in a transaction of
  // their own before its error passes on, so the run ends as if each had
  // been committed alone. Write must then change nothing but the run's
  // tables.
  void DocumentEach(const std::vector<std::int32_t>& ids, const std::vector<std::string>& tables,
                    const std::function<bool(std::int32_t id)>& write, int& posted, int& skipped);
  // A commit's fixed cost (its journal, locks and file checks) is several
  // times a small document's own writes.
  std::size_t DocumentsPerCommit = 1;
  // The routine says so when it has taken its locks: Progress.Started runs.
  void LocksTaken();
  TPostingProgress Progress;

  // The finally step: flushes every table opened, unlocks the locked ones
  // in the order they were locked, closes all. Raises the first error after
  // doing all of it.
  void Finish();

  kestro::TKESTRODatabase& Database() const { return database_; }

private:
  struct TRunTable {
    std::unique_ptr<kestro::TKESTROTable> Table;
    bool Locked = false;
  };
  // Write in one transaction over Tables, committed without a flush.
  void Transacted(const std::vector<std::string>& tables, const std::function<void()>& write);
  // After a rollback: no table left editing, each re-read.
  void ReadAgain();

  kestro::TKESTRODatabase& database_;
  std::vector<TRunTable> tables_;
  bool finished_ = false;
};

}  // namespace qv7

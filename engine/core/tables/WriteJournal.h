// The rollback journal that makes a commit reach the table files whole or not
// at all. A write-back is first captured (TEngineFile::SetWriteCapture); the
// bytes it will replace and each file's old length go to a journal beside the
// table, then the table files are written, and deleting the journal is the
// commit point. A commit over several tables ties their journals to one
// master journal, and ending the master is the commit point for all of
// them. A journal left behind by a writer that died is hot: the next holder
// of the table's write lock puts the old bytes back (RecoverJournal).
//
// Threads: the routines touch only the files they are given; the caller holds
// the table's write lock (or has the files exclusively), so no other writer
// meets them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/files/BufferedFile.h"
#include "engine/library/system/OSFileLayer.h"

namespace kestro {

class TDataEngine;

// The table journal's and the master journal's file extensions.
inline constexpr const char* kJournalExtension = ".jnl";
inline constexpr const char* kMasterJournalExtension = ".jnm";
// The swap journal's: a table's files being swapped for new ones.
inline constexpr const char* kSwapJournalExtension = ".jsw";

// A table's kept journal held open from one commit to the next, so that a
// commit writes it without finding and opening it by name each time. It
// holds no share of the file (TOSOpen::Unshared): whoever holds the table's
// write range may still delete or replace the journal between two commits,
// as with no handle open, so each use first checks that the name still
// holds the file it opened.
class TKeptJournalHandle {
public:
  TKeptJournalHandle() = default;
  ~TKeptJournalHandle() { Close(); }
  TKeptJournalHandle(const TKeptJournalHandle&) = delete;
  TKeptJournalHandle& operator=(const TKeptJournalHandle&) = delete;

  bool IsOpen() const { return handle_ != INVALID_OS_HANDLE; }
  TOSHandle Handle() const { return handle_; }
  // Opens Name; false (and closed) when it cannot.
  bool Open(const std::string& name);
  // Open, through the file layer in use now, and Name is still its file.
  bool StillNames(const std::string& name) const;
  // Image from the start, cutting off what a longer one left; Invalidate
  // writes End (8 bytes) over the signature. False on failure.
  bool Rewrite(const std::string& image);
  bool Invalidate(std::string_view end);
  void Close();

private:
  TOSHandle handle_ = INVALID_OS_HANDLE;
  const TOSFileLayer* layer_ = nullptr;  // compared only, never called
  std::uint64_t device_ = 0;
  std::uint64_t inode_ = 0;
  std::int64_t length_ = 0;
};

// A directory's master journal kept from one commit over several tables to
// the next: written over in place instead of made under a new name, synced
// with its folder and deleted each time. It holds two slots, written in
// turn, each commit's numbered one higher than the last; a journal of an
// earlier commit is thus known as such by a sound slot of a later number
// even while the other slot is being written. Its holder keeps a lock on
// it, so that no recovery or orphan sweep of another holder deletes it
// while it may be in use. Used by one commit at a time (Begin, End); a
// commit that finds it taken makes a master of its own.
class TKeptMasterJournal {
public:
  TKeptMasterJournal() = default;
  TKeptMasterJournal(const TKeptMasterJournal&) = delete;
  TKeptMasterJournal& operator=(const TKeptMasterJournal&) = delete;

  // Deletes the file it holds, if any, and forgets it. Never raises.
  void Drop(TDataEngine& engine);

  // For CommitWriteSets. False when another commit uses it now.
  bool Begin();
  void End();
  // The name of its file: empty before the first commit and after a
  // failed one, which leaves the file to recovery and takes a new name.
  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  // The handle still holds the file Name gives.
  bool Holds() const { return handle_.StillNames(name_); }
  TOSHandle Handle() const { return handle_.Handle(); }
  std::uint64_t NextNumber() { return ++number_; }
  // Makes the file under Name afresh, Slot holding Image, and holds it;
  // false (nothing held) on failure.
  bool Make(std::size_t slot, const std::string& image);
  bool WriteSlot(std::size_t slot, const std::string& image);
  // After a failed commit: its journals may need the file as it is.
  void LetGo();

private:
  std::string name_;
  TKeptJournalHandle handle_;
  std::uint64_t number_ = 0;
  bool busy_ = false;
};

// One table's part in a journaled commit: its open files (data, index, BLOB;
// null when not open) and, for each, the writes the write-back made, in order.
struct TTableWriteSet {
  std::string JournalName;  // the table's journal: the data file's name as on disk, ".jnl" for its extension
  std::array<TEngineFile*, 3> Files{};
  std::array<TCapturedWrites, 3> Writes;
  // Each file's size as the capture measured it; -1 where it did not.
  std::array<std::int64_t, 3> Sizes{-1, -1, -1};
  // The journal file stays for the next commit, which writes over it
  // instead of making a name and removing it. A commit of this table alone
  // ends it by making it no journal (its signature overwritten), so a flushed
  // commit syncs no folder; in a commit over several tables it names the
  // master whose delete completed the commit, and so proves nothing.
  // Another process finding it deletes it under the table's write range
  // (it is no hot journal), and the keeper then makes a new one. A table
  // asks for it when opened exclusively or committed before through the
  // same open.
  bool KeepJournal = false;
  // In: the kept journal of an earlier commit is there, its name on the
  // disk. Out: it is there after this commit.
  bool JournalKept = false;
  // The table's held handle of its kept journal (null: the table keeps
  // none). A commit writes through it while it still names the journal,
  // and leaves it open on the journal when it keeps the journal, closed
  // otherwise.
  TKeptJournalHandle* Held = nullptr;
  // In: an earlier flushed commit of the table ended its journal without
  // flushing that end (its table files' flush was the commit point), so a
  // power cut may bring the journal back. Out: this commit did so. A
  // commit that flushes nothing first puts that end on the disk: its own
  // writes may reach the disk torn, and the journal brought back would
  // then roll the earlier commit back under them.
  bool EndUnflushed = false;
  bool Empty() const { return Writes[0].empty() && Writes[1].empty() && Writes[2].empty(); }
};

// How a journaled commit puts things on disk.
struct TJournalCommit {
  // Flush the journals before any table byte is written and the table files
  // before the commit point (the session's ForceBufferFlush or a forced
  // flush). Without it the order of the writes still holds for a process
  // that dies, not for a machine that loses power.
  bool Flush = false;
  // Where a master journal goes (the directory path, ending in '/').
  std::string Path;
  // The directory's kept master, for a commit over several tables; null:
  // each such commit makes its own.
  TKeptMasterJournal* Master = nullptr;
};

// What a failed commit left behind.
struct TJournalFailure {
  // The table files could not all be put back: their journals stay, hot,
  // for the next holder of the write lock to roll back.
  bool JournalsLeft = false;
};

// Writes every non-empty set whole or not at all. On success the table files
// hold the new bytes and no journal is left. On failure the table files are
// put back to what they held before (from the bytes kept in memory) and the
// journals deleted; when that too fails, Failure.JournalsLeft is set and the
// journals stay. Then the first error passes on: 9218 (KESTRO_WRITEERR) for
// a failed write, flush or delete, 9217 (KESTRO_READERR) when the bytes to
// be replaced, or those a spill file holds, could not be read.
void CommitWriteSets(TDataEngine& engine, std::vector<TTableWriteSet>& sets, const TJournalCommit& how,
                     TJournalFailure& failure);

// Whether the file Name exists (the exact name: journals are made by this
// engine under the names it gives them).
bool JournalExists(const std::string& name);

// Removes the master journals in Folder (ending in '/') that no table
// journal there names: left by a commit that died before its first table
// journal, or by a recovery that died after its last. The caller makes sure
// that no commit is under way in the folder (it holds every table's write
// range). Never raises: a master that cannot be read or deleted stays.
void RemoveOrphanMasterJournals(TDataEngine& engine, const std::string& folder);

enum class TJournalRecovery : std::uint8_t {
  None,        // no journal
  Discarded,   // cut short or damaged: never a commit point, the files were not touched
  Committed,   // its master is gone, or the table files hold its new state: only the journal was deleted
  RolledBack,  // the old bytes and lengths went back into the table files
};

// Whether the journal JournalName would put old bytes back (RecoverJournal
// would roll back): false when there is none, when it was cut short or
// damaged, and when its commit completed (its master gone, or the table
// files FileNames, as for RecoverJournal, hold the new state it describes).
// For a reader that cannot write: only then are the table files torn.
// Raises 9217 (KESTRO_READERR) when a journal, its master or a table file
// is there but cannot be read.
bool JournalIsHot(TDataEngine& engine, const std::string& journalName, const std::array<std::string, 3>& fileNames = {});

// Whether the journal JournalName may be hot, from its header alone: false
// when there is none, when its signature is not a table journal's (a kept
// journal ended by its commit, or one cut short), and when it names a
// master that is gone; true otherwise, also when it cannot be read. Only
// for a caller under whose lock no writer can be inside a commit of the
// table (a read lock): then nothing changes the journal while it looks.
// Never raises.
bool JournalMayBeHot(const std::string& journalName);

// Rolls back the hot journal JournalName of the table whose files are
// FileNames (data, index, BLOB; the BLOB name empty without BLOB fields).
// The journal names its files by kind only, and its master by a bare file
// name in the journal's own folder, so no journal can steer a write
// elsewhere. Nothing is written before the whole journal has been checked.
// The caller holds the table's write lock. Idempotent: a recovery cut short
// leaves the journal, which is recovered again. Raises 9218
// (KESTRO_WRITEERR) or 9217 (KESTRO_READERR) when the files cannot be put
// back; the journal then stays. OpenFiles: files of the table the caller
// has open (null or closed: opened here by name); they are written through
// below their buffers, which the caller drops after. A journal that
// describes its commit's new state, found with the table files holding it,
// is only deleted (Committed) when TrustNewState: false for a commit that
// failed in this process, which its caller was told did not happen.
TJournalRecovery RecoverJournal(TDataEngine& engine, const std::string& journalName,
                                const std::array<std::string, 3>& fileNames,
                                const std::array<TEngineFile*, 3>& openFiles = {}, bool trustNewState = true);

// --- Swapping a table's files ------------------------------------------------
//
// A swap (an optimize or an alter putting a new table in the old one's
// place) moves the old files aside and the new ones in: a power cut part way
// could leave the name holding files of both. Before the first move a swap
// journal beside the table lists the moves; whoever finds it next finishes
// them (or, when the new files are gone, puts the old ones back), so the
// name holds one table whole.

// One file of a swap, as bare names in the swap journal's folder: the
// table's file, where the old one goes aside (empty: there is no old one),
// and the new one that takes its place (empty: there is no new one).
struct TSwapFile {
  std::string Current;
  std::string Aside;
  std::string Incoming;
};

// Writes the swap journal SwapName for Files and puts it and its name on
// the disk. KeepOld: the old files stay under their aside names. Raises
// 9218 (KESTRO_WRITEERR) on failure.
void WriteSwapJournal(TDataEngine& engine, const std::string& swapName, const std::vector<TSwapFile>& files,
                      bool keepOld);

// After the moves of a swap that are on the disk: deletes the old files
// unless the journal keeps them, then the swap journal. Never raises: what
// cannot be deleted stays, and the next RecoverSwap deletes it.
void FinishSwap(TDataEngine& engine, const std::string& swapName, const std::vector<TSwapFile>& files, bool keepOld);

// Deletes the swap journal SwapName of a swap whose moves were all undone,
// and puts the delete on the disk; false when it stays.
bool DropSwapJournal(TDataEngine& engine, const std::string& swapName);

enum class TSwapRecovery : std::uint8_t {
  None,       // no swap journal
  Discarded,  // cut short: written before any move, so nothing had moved
  Completed,  // the new files are in place
  Undone,     // the old files are back
};

// Settles the swap that the swap journal SwapName describes. The caller
// holds the table's write range, which a swap keeps from before its journal
// is written until after it is deleted. Raises 9217 (KESTRO_READERR) when
// the journal cannot be read, 9218 (KESTRO_WRITEERR) naming it when the
// files are in no state a swap leaves or a move fails; the journal then
// stays.
TSwapRecovery RecoverSwap(TDataEngine& engine, const std::string& swapName);

}  // namespace kestro

// A file layer for tests that stands in front of another one (by default
// the POSIX layer) and injects the failures storage code must survive: the
// Nth call of chosen operations failing, a full disk, a crash that loses
// every write not yet flushed, and a power cut that keeps an arbitrary part
// of what was not yet synced. Install it with TScopedOSFileLayer.
#pragma once

#include "engine/library/system/OSFileLayer.h"

#include <cerrno>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kestro {

// Operation kinds, combinable as a mask.
enum TOSCall : std::uint32_t {
  OS_CALL_OPEN = 1u << 0,
  OS_CALL_CREATE = 1u << 1,
  OS_CALL_CLOSE = 1u << 2,
  OS_CALL_DELETE = 1u << 3,
  OS_CALL_RENAME = 1u << 4,
  OS_CALL_SEEK = 1u << 5,
  OS_CALL_READ = 1u << 6,
  OS_CALL_WRITE = 1u << 7,
  OS_CALL_TRUNCATE = 1u << 8,
  OS_CALL_FLUSH = 1u << 9,
  OS_CALL_LOCK = 1u << 10,
  OS_CALL_UNLOCK = 1u << 11,
  OS_CALL_SYNCDIR = 1u << 12,
  OS_CALL_ANY = (1u << 13) - 1,
};

// Thread-safe; every call runs under one mutex of the layer.
//
// Unflushed writes: the layer writes through at once (other handles read the
// new bytes, as with the OS cache) and keeps, per file, the size at the last
// flush and the bytes each unflushed write or truncation replaced. Crash()
// puts those back. A file made by Create counts as empty until its first
// flush. Deletes and renames count as durable at once.
class TFaultFileLayer final : public TOSFileLayer {
public:
  TFaultFileLayer();  // in front of the POSIX layer
  explicit TFaultFileLayer(TOSFileLayer& inner);
  ~TFaultFileLayer() override;
  TFaultFileLayer(const TFaultFileLayer&) = delete;
  TFaultFileLayer& operator=(const TFaultFileLayer&) = delete;

  // The nth call from now (1 = the next) among the calls in Mask fails with
  // ErrorNumber, without reaching the inner layer. With Persistent it and
  // every later call in Mask fail. Several rules may be active at once. An
  // injected Close failure still closes the handle.
  void FailCall(std::uint32_t mask, std::uint64_t nth, int errorNumber = EIO, bool persistent = false);
  // Removes every FailCall rule.
  void ClearFailures();

  // Bytes that writes may still add to files; a write that needs more
  // writes what fits and fails with ENOSPC. -1 (the default): no limit;
  // 0: a full disk. Writes inside a file's current size always fit.
  void SetFreeSpace(std::int64_t bytes);
  std::int64_t FreeSpace() const;

  // Calls of the kinds in Mask that reached this layer, failed or not.
  std::uint64_t CallCount(std::uint32_t mask) const;

  // The most bytes one Read has asked for (not got) so far, so a test can
  // bound what a damaged size in a file makes the code read and allocate.
  std::int32_t LargestRead() const;

  // Simulates a power loss: closes every handle still open through this
  // layer (their locks and shares go, as at process death) and returns
  // every file to its state at its last flush. Handles given out before are
  // dead afterwards. True when every file could be restored.
  bool Crash();

  // Whether the file (name as opened) has writes that a crash would lose.
  bool HasUnflushedWrites(const std::string& fileName) const;

  // Power cuts. From the call on, the layer keeps for every file the writes
  // and cuts since its last Flush, and for every directory the names made,
  // deleted and renamed since its last SyncDirectory. PowerCut then closes
  // every handle (as Crash does) and leaves on the disk what a machine that
  // lost power may find: each file's synced bytes, and of the writes since,
  // any subset of their 512-byte sectors, each sector as any one of those
  // writes (or none) left it, in any order, one of them possibly torn
  // part-way; the file's length as of its sync or after any later change;
  // and of each directory's unsynced name changes, those up to a random
  // point (the file system keeps them in order). Random draws its choices,
  // so a seed repeats a cut. True when the files could be written.
  void TrackPowerCuts();
  bool PowerCut(std::mt19937_64& random);

  TOSHandle Open(const std::string& fileName, const TOSOpen& how) override;
  TOSHandle Create(const std::string& fileName, bool temporary, bool hidden) override;
  bool Close(TOSHandle handle) override;
  bool Delete(const std::string& fileName) override;
  bool Rename(const std::string& oldName, const std::string& newName) override;
  std::int64_t Seek(TOSHandle handle, int moveMethod, std::int64_t distance) override;
  std::int32_t Read(TOSHandle handle, void* buffer, std::int32_t count) override;
  std::int32_t Write(TOSHandle handle, const void* buffer, std::int32_t count) override;
  // Counts a seek and a write for each write, as one by one, and hands the
  // writes before the first injected failure to the inner layer as one
  // batch; with a free-space limit the writes go one by one.
  bool WriteMany(TOSHandle handle, const TOSWrite* writes, std::int32_t count) override;
  bool Truncate(TOSHandle handle) override;
  bool Flush(TOSHandle handle) override;
  bool SyncDirectory(const std::string& directory) override;
  bool LockRange(TOSHandle handle, std::int64_t offset, std::int64_t length) override;
  bool UnlockRange(TOSHandle handle, std::int64_t offset, std::int64_t length) override;

private:
  struct TRule {
    std::uint32_t mask;
    std::uint64_t remaining;
    int errorNumber;
    bool persistent;
  };
  // What a crash must undo in one file.
  struct TPending {
    std::int64_t flushedSize = 0;
    std::vector<std::pair<std::int64_t, std::string>> replaced;  // offset, old bytes; oldest first
  };

  bool Injected(std::uint32_t call);  // counts the call; true when it must fail
  std::string KeyOf(const std::string& fileName) const;
  std::int64_t SizeOf(TOSHandle handle);
  void Remember(const std::string& key, TOSHandle handle, std::int64_t offset, std::int64_t length, std::int64_t size);

  // Power-cut state: a file (an inode: it outlives its name when deleted),
  // its changes since its sync, and the name changes of each directory.
  struct TChange {
    std::int64_t offset;   // a write's offset, or the length a cut leaves
    std::string bytes;     // a write's new bytes; empty for a cut
    std::string old;       // what the change replaced inside the length before
    std::int64_t sizeBefore;
    bool cut;
  };
  struct TInode {
    std::vector<TChange> changes;   // since the last flush, oldest first
    bool detached = false;          // deleted: its bytes live in Content
    std::string content;
  };
  struct TNameChange {
    enum TKind : std::uint8_t { Made, Deleted, Renamed } kind;
    std::string name;     // bare names in the directory
    std::string newName;  // Renamed: the name it took
    std::uint64_t inode;
  };
  std::uint64_t InodeOf(const std::string& key);
  void Track(TOSHandle handle, const std::string& key, std::int64_t offset, const void* bytes, std::int64_t length,
             bool cut);
  std::string CutContent(std::uint64_t inode, const std::string& live, std::mt19937_64& random);

  bool tracking_ = false;
  std::uint64_t nextInode_ = 1;
  std::map<std::string, std::uint64_t> inodeOf_;            // file key -> inode
  std::map<std::uint64_t, TInode> inodes_;                  // inodes with changes or past names
  std::map<std::string, std::vector<TNameChange>> names_;   // directory -> name changes since its sync

  TOSFileLayer& inner_;
  mutable std::mutex mutex_;
  std::vector<TRule> rules_;
  std::map<std::uint32_t, std::uint64_t> counts_;
  std::int64_t freeSpace_ = -1;
  std::int32_t largestRead_ = 0;
  std::unordered_map<TOSHandle, std::string> openFiles_;  // handle -> file key
  std::map<std::string, TPending> pending_;               // file key -> unflushed state
};

}  // namespace kestro

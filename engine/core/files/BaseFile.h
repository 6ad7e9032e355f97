// Base files: the engine's lowest view of one stored file, a named run of
// bytes with 64-bit positions, numbered handles and byte-range locks.
// TPhysicalFile is a file on disk reached through the OS file layer;
// TMemoryFile lives in the process's memory in 64 KB blocks. There is one
// object per file name per process, created, shared and freed by the
// engine's registries (TDataEngine::CreateBaseFile and friends).
//
// Failures are returned, never raised: a negative engine error code, -1 from
// a read or write, false from a lock. Every operation runs under the file's
// state lock and is atomic for the process's threads; callers that seek and
// then read or write hold EnterState across both (the lock is re-entrant).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/library/system/OSFileLayer.h"

namespace kestro {

class TDataEngine;

class TBaseFile {
public:
  // A locked byte range: End = Start + Length - 1.
  struct TRange {
    int64_t Start;
    int64_t End;
    int64_t Length;
  };

  explicit TBaseFile(TDataEngine& engine) : engine_(engine) {}
  virtual ~TBaseFile() = default;
  TBaseFile(const TBaseFile&) = delete;
  TBaseFile& operator=(const TBaseFile&) = delete;

  // Flags; they take effect when the first handle opens or creates the file.
  bool Exclusive = false;       // no sharing with other opens
  bool ReadOnly = false;        // opened for reading only
  bool ForcedReadOnly = false;  // the file is read-only on disk, so the open fell back
  bool Temporary = false;       // removed when its last handle closes
  bool Hidden = false;
  bool AsNamed = false;  // created under its name as given (CreateOSFileAsNamed)

  const std::string& FileName() const { return fileName_; }
  void SetFileName(std::string_view name) { fileName_ = name; }
  TDataEngine& Engine() const { return engine_; }
  virtual bool InMemory() const = 0;

  // The file's size in bytes. A physical file asks the OS, which moves the
  // shared OS position to the end.
  virtual int64_t GetSize() = 0;
  // Creates or empties the file and opens a new handle at position 0.
  // Returns the handle number or a negative engine code.
  virtual int32_t NewFile() = 0;
  // Opens a new handle at position 0 (the OS file only with the first).
  // Returns the handle number or a negative engine code.
  virtual int32_t OpenFile() = 0;
  // Closes a handle; an unknown handle is ignored.
  virtual void CloseFile(int32_t handle);
  // Renames the file (only while no handle is open). 0 or a negative code.
  virtual int32_t RenameFile(std::string_view newName);
  // Removes the file's data (only while no handle is open). 0 or a negative
  // code.
  virtual int32_t RemoveFile() = 0;
  // Reads up to count bytes at the handle's position and moves it past them.
  // Returns the bytes read (0 at the end, for an unknown handle or a bad
  // position) or -1 on an OS failure.
  virtual int32_t ReadData(int32_t handle, void* buffer, int32_t count) = 0;
  // Seek to offset from the start, then ReadData, atomically: -1 when the
  // seek does not reach offset. A physical file makes it one call.
  virtual int32_t ReadDataAt(int32_t handle, void* buffer, int32_t count, int64_t offset);
  // ReadDataAt of each read (results in Reads, as TOSFileLayer::ReadMany
  // gives them), atomically; a physical file makes them in one batch.
  virtual void ReadDataMany(int32_t handle, TOSRead* reads, int32_t count);
  // Visit with the count bytes at offset where the file lies mapped, without
  // a copy (TOSFileLayer::VisitAt); false where it cannot, and always for a
  // file that is not physical.
  virtual bool VisitDataAt(int32_t /*handle*/, int64_t /*offset*/, int32_t /*count*/, TByteVisitor /*visit*/,
                           void* /*context*/) {
    return false;
  }
  // Writes count bytes at the handle's position and moves it past them;
  // count 0 truncates the file at the position. Returns the bytes written
  // (0 for an unknown handle) or -1 on failure.
  virtual int32_t WriteData(int32_t handle, const void* buffer, int32_t count) = 0;
  // Seek to each write's offset and WriteData all its bytes, atomically,
  // stopping at the first that fails (false); writes of no bytes write
  // nothing. A physical file makes them in one batch (TOSFileLayer::
  // WriteMany), where the writes after a failed one may have been made.
  virtual bool WriteDataMany(int32_t handle, const TOSWrite* writes, int32_t count);
  virtual bool FlushFile() { return true; }
  // Origin 0: from the start, 1: from the position, 2: from the end (size +
  // offset). Returns the new position; 0 for an unknown handle.
  virtual int64_t Seek(int32_t handle, int origin, int64_t offset) = 0;
  // Exclusive, non-waiting lock of [offset, offset + length - 1]: fails when
  // any byte of it is locked already, by anyone, through any handle.
  virtual bool LockRange(int64_t offset, int64_t length);
  // Releases the lock that starts at offset.
  virtual bool UnlockRange(int64_t offset, int64_t length);
  // LockRange of every range, all or none: false, holding none of them, when
  // one is refused.
  virtual bool LockRanges(const TOSRange* ranges, int32_t count);
  // UnlockRange of each range in order: -1 when all were released, else the
  // place of the first still held (those before it are released).
  virtual int32_t UnlockRanges(const TOSRange* ranges, int32_t count);

  void EnterState() { stateLock_.lock(); }
  void LeaveState() { stateLock_.unlock(); }
  void EnterRanges() { rangeLock_.lock(); }
  void LeaveRanges() { rangeLock_.unlock(); }

  // Moves on with every write, cut and re-creation made through this object
  // (any handle, any thread): bytes read from the file before it moved may
  // be stale.
  uint64_t WriteGeneration() const { return writeGeneration_.load(std::memory_order_acquire); }

  // The number of open handles.
  int32_t OpenCount();
  // The position of handle in the handle list; -1 when absent.
  int FindHandle(int32_t handle);
  // The number of held in-process ranges (in-memory files).
  size_t RangeCount();

protected:
  struct THandle {
    int32_t Number;
    int64_t Position;
  };

  // Adds a handle at position 0; returns its number. Under the state lock.
  int32_t AddHandle();
  // The entry of handle, or null. Under the state lock.
  THandle* HandleEntry(int32_t handle);
  // Binary search of the ranges by start; index is the match or the place.
  bool FindRange(int64_t start, size_t& index) const;
  // Called by each kind before it changes the file's bytes or length.
  void NoteWrite() { writeGeneration_.fetch_add(1, std::memory_order_acq_rel); }
  std::recursive_mutex stateLock_;
  std::recursive_mutex rangeLock_;
  std::vector<THandle> handles_;
  std::vector<TRange> ranges_;

private:
  std::atomic<uint64_t> writeGeneration_{0};
  TDataEngine& engine_;
  std::string fileName_;
  int32_t lastHandle_ = 0;
};

// Holds a base file's state lock for the guard's life (a seek and its
// transfer, a whole copy); a null file holds nothing.
class TBaseFileGuard {
public:
  explicit TBaseFileGuard(TBaseFile* file) : file_(file) {
    if (file_)
      file_->EnterState();
  }
  ~TBaseFileGuard() {
    if (file_)
      file_->LeaveState();
  }
  TBaseFileGuard(const TBaseFileGuard&) = delete;
  TBaseFileGuard& operator=(const TBaseFileGuard&) = delete;

private:
  TBaseFile* file_;
};

// A file on disk. All engine handles share one OS handle and its position.
class TPhysicalFile final : public TBaseFile {
public:
  explicit TPhysicalFile(TDataEngine& engine) : TBaseFile(engine) {}
  ~TPhysicalFile() override;

  bool InMemory() const override { return false; }
  int64_t GetSize() override;
  int32_t NewFile() override;
  int32_t OpenFile() override;
  void CloseFile(int32_t handle) override;
  int32_t RenameFile(std::string_view newName) override;
  int32_t RemoveFile() override;
  int32_t ReadData(int32_t handle, void* buffer, int32_t count) override;
  int32_t ReadDataAt(int32_t handle, void* buffer, int32_t count, int64_t offset) override;
  void ReadDataMany(int32_t handle, TOSRead* reads, int32_t count) override;
  bool VisitDataAt(int32_t handle, int64_t offset, int32_t count, TByteVisitor visit, void* context) override;
  int32_t WriteData(int32_t handle, const void* buffer, int32_t count) override;
  bool WriteDataMany(int32_t handle, const TOSWrite* writes, int32_t count) override;
  bool FlushFile() override;
  int64_t Seek(int32_t handle, int origin, int64_t offset) override;
  bool LockRange(int64_t offset, int64_t length) override;
  bool UnlockRange(int64_t offset, int64_t length) override;
  // One call of the file layer, which takes neighbouring ranges together.
  bool LockRanges(const TOSRange* ranges, int32_t count) override;
  // One call of the file layer, which gives neighbouring ranges back together.
  int32_t UnlockRanges(const TOSRange* ranges, int32_t count) override;

  // The OS handle; 0 while no handle is open.
  TOSHandle OSHandle() const { return osHandle_; }

  // FlushFile of each of Files (null ones skipped), of the OS handles Extra
  // and, unless it is empty, a sync of Directory, all on disk at once
  // (FlushOSFiles). Returns -1, or the place of one that failed: I for
  // Files[I], Files.size() + J for Extra[J], past them for the directory.
  static int32_t FlushFiles(const std::vector<TBaseFile*>& files, const std::string& directory,
                            const std::vector<TOSHandle>& extra = {});

private:
  TOSHandle osHandle_ = 0;
};

// A file that lives only in this process: 64 KB zero-filled blocks, one
// position per handle, locks seen only inside the process. It keeps its data
// when its last handle closes, until it is deleted or the engine deactivates.
class TMemoryFile final : public TBaseFile {
public:
  static constexpr int64_t kBlockSize = 65536;
  // The largest size an in-memory file may reach: the largest table file.
  static constexpr int64_t kMaxSize = 128000000000;

  explicit TMemoryFile(TDataEngine& engine) : TBaseFile(engine) {}

  bool InMemory() const override { return true; }
  int64_t GetSize() override;
  int32_t NewFile() override;
  int32_t OpenFile() override;
  int32_t RemoveFile() override { return 0; }
  int32_t ReadData(int32_t handle, void* buffer, int32_t count) override;
  int32_t WriteData(int32_t handle, const void* buffer, int32_t count) override;
  int64_t Seek(int32_t handle, int origin, int64_t offset) override;

  // Grows the blocks to cover n bytes (rounded up to 64 KB); n <= 0 frees
  // every block. A smaller n changes nothing. Throws std::bad_alloc.
  void SetCapacity(int64_t n);
  int64_t Capacity();

private:
  // Zeroes the bytes [from, to) that the blocks cover.
  void ZeroRange(int64_t from, int64_t to);
  // Makes the file newSize bytes long when it is shorter, the new bytes
  // zero. False when memory runs out.
  bool GrowTo(int64_t newSize);

  std::vector<std::unique_ptr<uint8_t[]>> blocks_;
  int64_t capacity_ = 0;
  int64_t size_ = 0;
};

}  // namespace kestro

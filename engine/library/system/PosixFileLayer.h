// The default file layer: POSIX files with 64-bit positions and byte-range
// locks that behave like the original platform's: exclusive, never waiting,
// failing on any overlap even through the same handle, unlocked only by the
// exact range, and gone with the handle or the process.
#pragma once

#include "engine/library/system/MappedFileView.h"
#include "engine/library/system/OSFileLayer.h"

#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace kestro {

// How the platform's semantics are built:
// - Each handle is its own open file description, and locks are
//   open-file-description locks (F_OFD_SETLK): two handles exclude each
//   other inside one process as between processes, closing one handle does
//   not drop the locks of another, and the kernel drops them when the handle
//   closes or the process dies.
// - A lock on one description merges with an overlapping lock of the same
//   description, so each handle keeps the table of ranges it holds and
//   refuses an overlap, or an unlock that is not exactly a held range,
//   before the kernel sees it.
// - Share modes live on OS_SHARE_LOCK_BYTE: a shared open takes a read lock
//   on it, an exclusive open or a create a write lock, which it holds before
//   it truncates. Delete and rename take the write lock for a moment, so
//   they fail (EACCES) while any handle of any process has the file open.
// - Handles are opened read-write even for read-only use whenever the file
//   allows it, since a write lock needs a writable descriptor; the handle
//   refuses writes itself.
// - A descriptor that can only read (a file without write permission for
//   this process, or with the read-only attribute) takes read locks, and a
//   read lock alone would not exclude another reader. So it sets a read lock
//   first and then asks the kernel whether any other description holds a
//   lock on the range; if one does, it drops its own and fails. Of two
//   handles that race, at least the one that looks last sees the other, so
//   never both succeed (both may fail, as a contended lock may anyway). Its
//   exclusive open does the same with OS_EXCLUSIVE_LOCK_BYTE and the share
//   byte, and every shared open, having set its share, checks that no
//   exclusive marker is held. This excludes between handles and processes,
//   against writable handles too, whatever the file's permissions.
// - A file without any write permission bit stands for the platform's
//   read-only attribute: it refuses read-write opens, create and delete
//   with EACCES, also for root.
// Lock conflicts report EAGAIN, sharing conflicts EACCES, an unlock of a
// range not held ENOLCK, a range that is empty, negative, or reaches the
// share byte or the exclusive marker EINVAL. Thread-safe.
//
// A batch of positioned reads (ReadMany) goes through a per-thread io_uring
// ring, a batch of writes (WriteMany) through a per-thread context of the
// kernel's older asynchronous I/O, which makes writes to the OS cache in the
// submitting call instead of handing them to worker threads. Both are made
// with raw system calls: one call submits the batch, one more at most waits
// for all of it. A transfer left short or failed is finished or made again
// with pread or pwrite, so each result and error is exactly what ReadAt or
// Write gives.
//
// Reads of a file of at least MapMinimum bytes are copied out of a
// read-only shared mapping of it where they lie wholly inside the bytes the
// handle knows the file holds (MappedFileView.h), else made by pread; a
// shared handle is unsure of the size after each lock it takes, when other
// processes may have changed the file, and measures it again before its
// next mapped read.
struct TPosixFileOptions {
  std::int64_t MapMinimum = std::int64_t(256) << 10;  // 0: never map
};

class TPosixFileLayer final : public TOSFileLayer {
public:
  explicit TPosixFileLayer(const TPosixFileOptions& options = {}) : options_(options) {}
  ~TPosixFileLayer() override;
  TPosixFileLayer(const TPosixFileLayer&) = delete;
  TPosixFileLayer& operator=(const TPosixFileLayer&) = delete;

  // The process's default layer; KESTRO_MAPPED_READS=0 in the environment
  // turns its mapped reads off.
  static TPosixFileLayer& Instance();

  // What the handle's mapping served so far (zero for a bad handle).
  TMappedFileView::TCounts MappedReads(TOSHandle handle);

  TOSHandle Open(const std::string& fileName, const TOSOpen& how) override;
  TOSHandle Create(const std::string& fileName, bool temporary, bool hidden) override;
  bool Close(TOSHandle handle) override;
  bool Delete(const std::string& fileName) override;
  bool Rename(const std::string& oldName, const std::string& newName) override;
  std::int64_t Seek(TOSHandle handle, int moveMethod, std::int64_t distance) override;
  std::int32_t Read(TOSHandle handle, void* buffer, std::int32_t count) override;
  std::int32_t ReadAt(TOSHandle handle, void* buffer, std::int32_t count, std::int64_t offset) override;
  // The reads go to the kernel together through the calling thread's
  // submission ring, set up on first use; where the system refuses rings,
  // and for a single read, they are made one by one.
  void ReadMany(TOSHandle handle, TOSRead* reads, std::int32_t count) override;
  // From the handle's mapping, where it can serve the bytes.
  bool VisitAt(TOSHandle handle, std::int64_t offset, std::int32_t count, TByteVisitor visit, void* context) override;
  std::int32_t Write(TOSHandle handle, const void* buffer, std::int32_t count) override;
  // As ReadMany, through the thread's write context; a write that overlaps
  // one already in the batch starts the next batch, so overlaps keep their
  // order.
  bool WriteMany(TOSHandle handle, const TOSWrite* writes, std::int32_t count) override;
  bool Truncate(TOSHandle handle) override;
  bool Flush(TOSHandle handle) override;
  bool SyncDirectory(const std::string& directory) override;
  std::int32_t FlushMany(const TOSHandle* handles, std::int32_t count, const std::string& directory) override;
  bool LockRange(TOSHandle handle, std::int64_t offset, std::int64_t length) override;
  bool UnlockRange(TOSHandle handle, std::int64_t offset, std::int64_t length) override;
  // Each range is checked as LockRange checks it, and against the others;
  // ranges that follow each other byte for byte go to the OS as one lock.
  bool LockMany(TOSHandle handle, const TOSRange* ranges, std::int32_t count) override;
  // Each range is checked against the handle's held ranges as UnlockRange
  // checks it; a run of ranges that follow each other byte for byte goes
  // to the OS as one unlock.
  std::int32_t UnlockMany(TOSHandle handle, const TOSRange* ranges, std::int32_t count) override;

private:
  struct THandleState {
    explicit THandleState(int descriptor) : fd(descriptor) {}
    ~THandleState();
    int fd;
    bool writable = false;            // the handle may write (not a read-only open)
    bool descriptorWritable = false;  // the descriptor is read-write (write locks possible)
    bool shared = false;              // other handles may change the file
    std::mutex mutex;                 // guards position, ranges and view
    std::int64_t position = 0;
    std::map<std::int64_t, std::int64_t> ranges;  // held locks: first byte -> last byte
    TMappedFileView view;
  };

  // Reads as pread does, from the handle's mapping where it can.
  static std::int32_t ReadThrough(THandleState& state, char* out, std::int32_t count, std::int64_t offset);

  std::shared_ptr<THandleState> Find(TOSHandle handle);
  TOSHandle Register(std::shared_ptr<THandleState> state);

  const TPosixFileOptions options_;

  std::mutex tableMutex_;
  std::unordered_map<TOSHandle, std::shared_ptr<THandleState>> handles_;
  TOSHandle lastHandle_ = 0;
};

}  // namespace kestro

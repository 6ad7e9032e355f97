// POSIX implementation of the file layer; the semantics it keeps are listed
// in PosixFileLayer.h.
#include "engine/library/system/PosixFileLayer.h"

#include "engine/library/system/CleanUp.h"
#include "engine/library/system/OSErrors.h"

#include <fcntl.h>
#include <linux/aio_abi.h>
#include <linux/io_uring.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

namespace kestro {

namespace {

constexpr mode_t kAnyWriteBit = S_IWUSR | S_IWGRP | S_IWOTH;

bool Fail(int errorNumber) {
  SetLastOSError(errorNumber);
  return false;
}

// F_OFD_SETLK of one range; type F_RDLCK, F_WRLCK or F_UNLCK. Retries EINTR.
int SetOFDLock(int fd, short type, std::int64_t offset, std::int64_t length) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = length;
  lock.l_pid = 0;  // must be 0 for open-file-description locks
  int result;
  do {
    result = fcntl(fd, F_OFD_SETLK, &lock);
  } while (result == -1 && errno == EINTR);
  return result == -1 ? errno : 0;
}

bool IsConflict(int errorNumber) { return errorNumber == EAGAIN || errorNumber == EACCES; }

bool IsPermissionError(int errorNumber) {
  return errorNumber == EACCES || errorNumber == EPERM || errorNumber == EROFS || errorNumber == ETXTBSY;
}

// Whether a description other than fd's holds a lock on any byte of the
// range. Any descriptor may ask, a read-only one too.
int OthersHoldLock(int fd, std::int64_t offset, std::int64_t length, bool& held) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = length;
  lock.l_pid = 0;
  if (fcntl(fd, F_OFD_GETLK, &lock) == -1)
    return errno;
  held = lock.l_type != F_UNLCK;
  return 0;
}

// Locks the range for fd alone: a write lock when the descriptor can write,
// else a read lock kept only when no other description holds a lock on the
// range (set first, then look; see PosixFileLayer.h). Returns 0, EAGAIN
// when another description holds a lock there, or another errno.
int SetExclusiveLock(int fd, bool descriptorWritable, std::int64_t offset, std::int64_t length) {
  int error = SetOFDLock(fd, descriptorWritable ? F_WRLCK : F_RDLCK, offset, length);
  if (error != 0)
    return IsConflict(error) ? EAGAIN : error;
  if (descriptorWritable)
    return 0;
  bool held = false;
  error = OthersHoldLock(fd, offset, length, held);
  if (error == 0 && !held)
    return 0;
  SetOFDLock(fd, F_UNLCK, offset, length);
  return error != 0 ? error : EAGAIN;
}

// Takes the share of an open: an exclusive one holds the share byte alone
// (and, on a read-only descriptor, the exclusive marker first); a shared one
// holds it with others and then checks that no exclusive marker is held.
// Returns 0, EACCES when another open's share mode conflicts, or another
// errno.
int TakeShare(int fd, bool exclusive, bool descriptorWritable) {
  int error;
  if (exclusive && descriptorWritable) {
    error = SetExclusiveLock(fd, true, OS_SHARE_LOCK_BYTE, 1);
  } else if (exclusive) {
    error = SetExclusiveLock(fd, false, OS_EXCLUSIVE_LOCK_BYTE, 1);
    if (error == 0) {
      error = SetExclusiveLock(fd, false, OS_SHARE_LOCK_BYTE, 1);
      if (error != 0)
        SetOFDLock(fd, F_UNLCK, OS_EXCLUSIVE_LOCK_BYTE, 1);
    }
  } else {
    error = SetOFDLock(fd, F_RDLCK, OS_SHARE_LOCK_BYTE, 1);
    if (error == 0) {
      bool held = false;
      error = OthersHoldLock(fd, OS_EXCLUSIVE_LOCK_BYTE, 1, held);
      if (error == 0 && held)
        error = EAGAIN;
      if (error != 0)
        SetOFDLock(fd, F_UNLCK, OS_SHARE_LOCK_BYTE, 1);
    }
  }
  return IsConflict(error) ? EACCES : error;
}

int OpenDescriptor(const std::string& fileName, int flags, mode_t mode = 0) {
  int fd;
  // Reads need not stamp the access time (a check on every read): asked for
  // where the file is ours, which is the only place the system allows it.
  do {
    fd = open(fileName.c_str(), flags | O_CLOEXEC | O_NOATIME, mode);
  } while (fd == -1 && errno == EINTR);
  if (fd == -1 && errno == EPERM) {
    do {
      fd = open(fileName.c_str(), flags | O_CLOEXEC, mode);
    } while (fd == -1 && errno == EINTR);
  }
  return fd;
}

// Holds the file's share byte exclusively for a moment, proving that no
// handle of any process has it open; used by delete and rename. Returns 0
// or the errno to report (EACCES for a file in use). fdOut receives the
// descriptor, which keeps the byte until the caller closes it.
int ClaimUnused(const std::string& fileName, int& fdOut) {
  fdOut = -1;
  int fd = OpenDescriptor(fileName, O_RDWR);
  if (fd != -1) {
    int error = SetOFDLock(fd, F_WRLCK, OS_SHARE_LOCK_BYTE, 1);
    if (error != 0) {
      close(fd);
      return IsConflict(error) ? EACCES : error;
    }
    fdOut = fd;
    return 0;
  }
  if (!IsPermissionError(errno))
    return errno;
  fd = OpenDescriptor(fileName, O_RDONLY);
  if (fd == -1)
    return errno;
  int error = TakeShare(fd, true, false);
  if (error != 0) {
    close(fd);
    return error;
  }
  fdOut = fd;
  return 0;
}

}  // namespace

TPosixFileLayer::THandleState::~THandleState() {
  if (fd == -1)
    return;
  // The open file can outlive the descriptor (a child forked meanwhile
  // holds it, and the kernel lets go of it after a ring's transfer only
  // later): its locks go now, with the handle.
  SetOFDLock(fd, F_UNLCK, 0, 0);
  close(fd);
}

TPosixFileLayer::~TPosixFileLayer() = default;

TPosixFileLayer& TPosixFileLayer::Instance() {
  static TPosixFileLayer layer([] {
    TPosixFileOptions options;
    const char* mapped = getenv("KESTRO_MAPPED_READS");
    if (mapped != nullptr && std::strcmp(mapped, "0") == 0)
      options.MapMinimum = 0;
    return options;
  }());
  return layer;
}

TMappedFileView::TCounts TPosixFileLayer::MappedReads(TOSHandle handle) {
  auto state = Find(handle);
  if (!state)
    return {};
  std::lock_guard<std::mutex> guard(state->mutex);
  return state->view.Counts();
}

std::shared_ptr<TPosixFileLayer::THandleState> TPosixFileLayer::Find(TOSHandle handle) {
  std::lock_guard<std::mutex> guard(tableMutex_);
  auto it = handles_.find(handle);
  if (it == handles_.end()) {
    SetLastOSError(EBADF);
    return nullptr;
  }
  return it->second;
}

TOSHandle TPosixFileLayer::Register(std::shared_ptr<THandleState> state) {
  state->view.SetMinimum(options_.MapMinimum);
  std::lock_guard<std::mutex> guard(tableMutex_);
  // Numbers count up and wrap, skipping those in use, so a stale handle
  // rarely names a new file.
  do {
    lastHandle_ = lastHandle_ == INT32_MAX ? 1 : lastHandle_ + 1;
  } while (handles_.count(lastHandle_) != 0);
  handles_.emplace(lastHandle_, std::move(state));
  return lastHandle_;
}

TOSHandle TPosixFileLayer::Open(const std::string& fileName, const TOSOpen& how) {
  const bool readOnly = how.ReadOnly;
  const bool exclusive = how.Exclusive;
  struct stat info {};
  if (stat(fileName.c_str(), &info) != 0) {
    SetLastOSError(errno);
    return INVALID_OS_HANDLE;
  }
  if (S_ISDIR(info.st_mode) || (!readOnly && (info.st_mode & kAnyWriteBit) == 0)) {
    SetLastOSError(EACCES);
    return INVALID_OS_HANDLE;
  }
  // A file with the read-only attribute gets a read-only descriptor even
  // where root could write it, so it locks as everyone else locks it.
  bool descriptorWritable = (info.st_mode & kAnyWriteBit) != 0;
  int fd = descriptorWritable ? OpenDescriptor(fileName, O_RDWR) : -1;
  if (fd == -1 && readOnly && (!descriptorWritable || IsPermissionError(errno))) {
    descriptorWritable = false;
    fd = OpenDescriptor(fileName, O_RDONLY);
  }
  if (fd == -1) {
    SetLastOSError(errno);
    return INVALID_OS_HANDLE;
  }
  auto state = std::make_shared<THandleState>(fd);
  state->writable = !readOnly;
  state->descriptorWritable = descriptorWritable;
  state->shared = !exclusive;
  int error = how.Unshared ? 0 : TakeShare(fd, exclusive, descriptorWritable);
  if (error != 0) {
    SetLastOSError(error);
    return INVALID_OS_HANDLE;  // state closes the descriptor
  }
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return Register(std::move(state));
}

TOSHandle TPosixFileLayer::Create(const std::string& fileName, bool /*temporary*/, bool /*hidden*/) {
  struct stat info {};
  if (stat(fileName.c_str(), &info) == 0 && (S_ISDIR(info.st_mode) || (info.st_mode & kAnyWriteBit) == 0)) {
    SetLastOSError(EACCES);
    return INVALID_OS_HANDLE;
  }
  // No O_TRUNC: the file is emptied only once the exclusive share is held,
  // so a file another handle has open keeps its contents.
  int fd = OpenDescriptor(fileName, O_RDWR | O_CREAT, 0666);
  if (fd == -1) {
    SetLastOSError(errno);
    return INVALID_OS_HANDLE;
  }
  auto state = std::make_shared<THandleState>(fd);
  state->writable = true;
  state->descriptorWritable = true;
  int error = SetOFDLock(fd, F_WRLCK, OS_SHARE_LOCK_BYTE, 1);
  if (error != 0) {
    SetLastOSError(IsConflict(error) ? EACCES : error);
    return INVALID_OS_HANDLE;
  }
  // A file that is empty already is not cut: on some file systems a cut to
  // nothing makes the next close start writing the file out at once, which
  // a short-lived file (a commit's journal) must not pay for.
  struct stat opened {};
  if ((fstat(fd, &opened) != 0 || opened.st_size != 0) && ftruncate(fd, 0) != 0) {
    SetLastOSError(errno);
    return INVALID_OS_HANDLE;
  }
  state->view.Measured(0);
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return Register(std::move(state));
}

bool TPosixFileLayer::Close(TOSHandle handle) {
  std::shared_ptr<THandleState> state;
  {
    std::lock_guard<std::mutex> guard(tableMutex_);
    auto it = handles_.find(handle);
    if (it == handles_.end())
      return Fail(EBADF);
    state = std::move(it->second);
    handles_.erase(it);
  }
  // The descriptor closes with the last reference, normally right here.
  return true;
}

bool TPosixFileLayer::Delete(const std::string& fileName) {
  struct stat info {};
  if (lstat(fileName.c_str(), &info) != 0)
    return Fail(errno);
  if (S_ISDIR(info.st_mode))
    return Fail(EACCES);
  int fd = -1;
  if (S_ISREG(info.st_mode)) {
    if ((info.st_mode & kAnyWriteBit) == 0)
      return Fail(EACCES);
    int error = ClaimUnused(fileName, fd);
    if (error != 0)
      return Fail(error);
  }
  bool ok = unlink(fileName.c_str()) == 0;
  int error = errno;
  if (fd != -1)
    close(fd);
  if (ok && S_ISREG(info.st_mode))
    TMappedFileView::Forget(static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino));
  return ok ? true : Fail(error);
}

bool TPosixFileLayer::Rename(const std::string& oldName, const std::string& newName) {
  struct stat info {};
  if (lstat(oldName.c_str(), &info) != 0)
    return Fail(errno);
  int fd = -1;
  if (S_ISREG(info.st_mode)) {
    int error = ClaimUnused(oldName, fd);
    if (error != 0)
      return Fail(error);
  }
  int error = 0;
  if (renameat2(AT_FDCWD, oldName.c_str(), AT_FDCWD, newName.c_str(), RENAME_NOREPLACE) != 0) {
    error = errno;
    // File systems without the no-replace flag: a hard link fails on an
    // existing name just as well, and is atomic.
    if ((error == EINVAL || error == ENOSYS) && S_ISREG(info.st_mode)) {
      error = 0;
      if (link(oldName.c_str(), newName.c_str()) != 0)
        error = errno;
      else if (unlink(oldName.c_str()) != 0)
        error = errno;
    }
  }
  if (fd != -1)
    close(fd);
  return error == 0 ? true : Fail(error);
}

std::int64_t TPosixFileLayer::Seek(TOSHandle handle, int moveMethod, std::int64_t distance) {
  auto state = Find(handle);
  if (!state)
    return -1;
  std::lock_guard<std::mutex> guard(state->mutex);
  std::int64_t base;
  switch (moveMethod) {
    case OS_SEEK_BEGIN:
      base = 0;
      break;
    case OS_SEEK_CURRENT:
      base = state->position;
      break;
    case OS_SEEK_END: {
      struct stat info {};
      if (fstat(state->fd, &info) != 0) {
        SetLastOSError(errno);
        return -1;
      }
      base = info.st_size;
      state->view.Measured(info.st_size);
      break;
    }
    default:
      SetLastOSError(EINVAL);
      return -1;
  }
  std::int64_t target;
  if (__builtin_add_overflow(base, distance, &target) || target < 0) {
    SetLastOSError(EINVAL);
    return -1;
  }
  state->position = target;
  return target;
}

namespace {

// Reads Count bytes at Position, fewer only at the end of the file; -1 on a
// failure (the OS error set).
std::int32_t ReadFully(int fd, char* out, std::int32_t count, std::int64_t position) {
  std::int32_t done = 0;
  while (done < count) {
    ssize_t got = pread(fd, out + done, static_cast<size_t>(count - done), position + done);
    if (got == -1) {
      if (errno == EINTR)
        continue;
      SetLastOSError(errno);
      return -1;
    }
    if (got == 0)
      break;  // end of file
    done += static_cast<std::int32_t>(got);
  }
  return done;
}

// What a pread of Count bytes at Offset that returned Done tells about the
// file's size.
void Learn(TMappedFileView& view, std::int32_t count, std::int64_t offset, std::int32_t done) {
  if (count <= 0 || done < 0)
    return;
  if (done == count)
    view.Reached(offset + done);
  else if (done > 0)
    view.Measured(offset + done);  // ReadFully stops short only at the end
  else
    view.Bounded(offset);  // the end is somewhere before
}

// Counts forks in the child: a ring set up before a fork belongs to the
// parent (its memory is shared with it), so the child must never use it.
std::atomic<unsigned> forkGeneration{0};

void CountFork() { forkGeneration.fetch_add(1, std::memory_order_relaxed); }

// One transfer the ring makes: Count bytes between Buffer and Offset of
// the file; Result the bytes moved or a negative errno.
struct TRingOp {
  std::uint64_t Buffer;
  std::uint64_t Offset;
  std::uint32_t Count;
  std::int32_t Result;
};

// A thread's io_uring submission ring for batches of positioned reads. The
// ring memory the kernel shares is read and written with
// acquire / release order on the head and tail words, as the ring's
// protocol asks.
class TRing {
public:
  static constexpr unsigned kEntries = 64;

  TRing() = default;
  ~TRing() { Release(); }
  TRing(const TRing&) = delete;
  TRing& operator=(const TRing&) = delete;

  // Whether the ring can take transfers; sets it up on first use (and anew
  // in a forked child). A system that refuses rings (no support, a seccomp
  // filter, rings disabled) is not asked again by this thread.
  bool Ready() {
    const unsigned generation = forkGeneration.load(std::memory_order_relaxed);
    if (fd_ >= 0 && generation_ == generation)
      return true;
    Release();
    if (refused_ && generation_ == generation)
      return false;
    generation_ = generation;
    refused_ = !Setup();
    return !refused_;
  }

  // Makes the reads (Count of them, at most kEntries, each of some bytes)
  // on descriptor Fd and sets each one's Result. Returns how many, from the
  // first, went through the ring; the caller makes the others itself (the
  // ring failed before they reached the kernel). Never returns while the
  // kernel may still write into a buffer.
  std::int32_t Run(int fd, TRingOp* ops, std::int32_t count) {
    const unsigned tail = *sqTail_;  // only this thread moves it
    for (std::int32_t i = 0; i < count; ++i) {
      const unsigned slot = (tail + unsigned(i)) & sqMask_;
      io_uring_sqe& e = sqes_[slot];
      std::memset(&e, 0, sizeof e);
      e.opcode = IORING_OP_READ;
      e.fd = fd;
      e.off = ops[i].Offset;
      e.addr = ops[i].Buffer;
      e.len = ops[i].Count;
      e.user_data = static_cast<std::uint64_t>(i);
      sqArray_[slot] = slot;
    }
    __atomic_store_n(sqTail_, tail + unsigned(count), __ATOMIC_RELEASE);
    std::int32_t reaped = 0;
    while (true) {
      const unsigned consumed = __atomic_load_n(sqHead_, __ATOMIC_ACQUIRE) - tail;
      if (reaped == std::int32_t(consumed) && consumed == unsigned(count))
        return count;
      const unsigned pending = unsigned(count) - consumed;
      const unsigned waited = unsigned(count) - unsigned(reaped);
      const long r = syscall(__NR_io_uring_enter, fd_, pending, pending != 0 ? waited : consumed - unsigned(reaped),
                             IORING_ENTER_GETEVENTS, nullptr, 0);
      if (r < 0 && errno != EINTR && pending != 0) {
        const unsigned taken = __atomic_load_n(sqHead_, __ATOMIC_ACQUIRE) - tail;
        Reap(ops, reaped);
        if (std::int32_t(taken) == reaped) {
          // Nothing in flight: the transfers the kernel did not take are
          // taken back (it reads the queue only inside the call) and made by
          // the caller.
          __atomic_store_n(sqTail_, tail + taken, __ATOMIC_RELEASE);
          return reaped;
        }
        continue;  // wait for those in flight before anything else
      }
      Reap(ops, reaped);
    }
  }

private:
  void Reap(TRingOp* ops, std::int32_t& reaped) {
    unsigned head = *cqHead_;
    const unsigned end = __atomic_load_n(cqTail_, __ATOMIC_ACQUIRE);
    for (; head != end; ++head) {
      const io_uring_cqe& c = cqes_[head & cqMask_];
      ops[c.user_data].Result = c.res;
      ++reaped;
    }
    __atomic_store_n(cqHead_, head, __ATOMIC_RELEASE);
  }

  bool Setup() {
    static std::once_flag forks;
    std::call_once(forks, [] { pthread_atfork(nullptr, nullptr, CountFork); });
    io_uring_params p{};
    // Completions are collected only by the thread that waits for them.
    p.flags = IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN;
    int fd = static_cast<int>(syscall(__NR_io_uring_setup, kEntries, &p));
    if (fd < 0 && errno == EINVAL) {
      p = io_uring_params{};
      fd = static_cast<int>(syscall(__NR_io_uring_setup, kEntries, &p));
    }
    if (fd < 0)
      return false;
    fd_ = fd;
    sqSize_ = p.sq_off.array + p.sq_entries * sizeof(unsigned);
    cqSize_ = p.cq_off.cqes + p.cq_entries * sizeof(io_uring_cqe);
    const bool single = (p.features & IORING_FEAT_SINGLE_MMAP) != 0;
    if (single)
      sqSize_ = cqSize_ = std::max(sqSize_, cqSize_);
    sqMap_ = mmap(nullptr, sqSize_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, IORING_OFF_SQ_RING);
    if (sqMap_ == MAP_FAILED) {
      sqMap_ = nullptr;
      Release();
      return false;
    }
    if (single) {
      cqMap_ = sqMap_;
    } else {
      cqMap_ = mmap(nullptr, cqSize_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, IORING_OFF_CQ_RING);
      if (cqMap_ == MAP_FAILED) {
        cqMap_ = nullptr;
        Release();
        return false;
      }
    }
    sqesSize_ = p.sq_entries * sizeof(io_uring_sqe);
    void* sqes = mmap(nullptr, sqesSize_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, IORING_OFF_SQES);
    if (sqes == MAP_FAILED) {
      Release();
      return false;
    }
    sqes_ = static_cast<io_uring_sqe*>(sqes);
    auto* sq = static_cast<char*>(sqMap_);
    auto* cq = static_cast<char*>(cqMap_);
    sqHead_ = reinterpret_cast<unsigned*>(sq + p.sq_off.head);
    sqTail_ = reinterpret_cast<unsigned*>(sq + p.sq_off.tail);
    sqMask_ = *reinterpret_cast<unsigned*>(sq + p.sq_off.ring_mask);
    sqArray_ = reinterpret_cast<unsigned*>(sq + p.sq_off.array);
    cqHead_ = reinterpret_cast<unsigned*>(cq + p.cq_off.head);
    cqTail_ = reinterpret_cast<unsigned*>(cq + p.cq_off.tail);
    cqMask_ = *reinterpret_cast<unsigned*>(cq + p.cq_off.ring_mask);
    cqes_ = reinterpret_cast<io_uring_cqe*>(cq + p.cq_off.cqes);
    return true;
  }

  // Unmaps and closes; in a forked child this lets go of the child's view
  // only, the parent's ring stays as it was.
  void Release() {
    if (sqes_)
      munmap(sqes_, sqesSize_);
    if (cqMap_ && cqMap_ != sqMap_)
      munmap(cqMap_, cqSize_);
    if (sqMap_)
      munmap(sqMap_, sqSize_);
    if (fd_ >= 0)
      close(fd_);
    sqes_ = nullptr;
    sqMap_ = cqMap_ = nullptr;
    fd_ = -1;
  }

  int fd_ = -1;
  unsigned generation_ = 0;
  bool refused_ = false;
  void* sqMap_ = nullptr;
  void* cqMap_ = nullptr;
  std::size_t sqSize_ = 0;
  std::size_t cqSize_ = 0;
  io_uring_sqe* sqes_ = nullptr;
  std::size_t sqesSize_ = 0;
  unsigned* sqHead_ = nullptr;
  unsigned* sqTail_ = nullptr;
  unsigned sqMask_ = 0;
  unsigned* sqArray_ = nullptr;
  unsigned* cqHead_ = nullptr;
  unsigned* cqTail_ = nullptr;
  unsigned cqMask_ = 0;
  io_uring_cqe* cqes_ = nullptr;
};

// The calling thread's ring, or null where the system refuses one.
TRing* ThreadRing() {
  thread_local TRing ring;
  return ring.Ready() ? &ring : nullptr;
}

// One sync of a batch: fdatasync of Fd where Data is set, else fsync; Task
// its place among the caller's files (the folder last); Error 0 or the OS
// error.
struct TSyncOp {
  int Fd;
  bool Data;
  std::size_t Task;
  int Error;
};

// A thread's context of the kernel's older asynchronous I/O, for batches of
// positioned writes and of syncs. On a file of the OS cache the kernel
// makes each write at once, in order, inside the one call that submits them
// all, where a ring hands writes it cannot make without waiting to worker
// threads and puts the caller to sleep until they are done.
class TWriteBatcher {
public:
  static constexpr unsigned kEntries = TRing::kEntries;

  TWriteBatcher() = default;
  ~TWriteBatcher() { Release(); }
  TWriteBatcher(const TWriteBatcher&) = delete;
  TWriteBatcher& operator=(const TWriteBatcher&) = delete;

  // Whether the context can take writes; set up on first use, and anew in
  // a forked child (a context belongs to the process that made it).
  bool Ready() {
    const unsigned generation = forkGeneration.load(std::memory_order_relaxed);
    if (generation_ != generation) {
      context_ = 0;  // the parent's: not ours to destroy
      refused_ = false;
      generation_ = generation;
    }
    if (context_ != 0 || refused_)
      return context_ != 0;
    aio_context_t context = 0;
    refused_ = syscall(SYS_io_setup, kEntries, &context) != 0;
    context_ = refused_ ? 0 : context;
    return !refused_;
  }

  // Makes the writes (Count of them, at most kEntries) on descriptor Fd and
  // sets each one's Result. Returns how many, from the first, the kernel
  // took; the caller makes the others itself. Never returns while the
  // kernel may still use a buffer.
  std::int32_t Run(int fd, TRingOp* ops, std::int32_t count) {
    iocb blocks[kEntries];
    for (std::int32_t i = 0; i < count; ++i) {
      iocb& b = blocks[i];
      std::memset(&b, 0, sizeof b);
      b.aio_lio_opcode = IOCB_CMD_PWRITE;
      b.aio_fildes = static_cast<std::uint32_t>(fd);
      b.aio_buf = ops[i].Buffer;
      b.aio_nbytes = ops[i].Count;
      b.aio_offset = static_cast<std::int64_t>(ops[i].Offset);
    }
    std::int64_t results[kEntries];
    const std::int32_t taken = SubmitAndWait(blocks, count, results);
    for (std::int32_t i = 0; i < taken; ++i)
      ops[i].Result = static_cast<std::int32_t>(results[i]);
    return taken;
  }

  // Makes the syncs (Count of them, at most kEntries) at once on the
  // kernel's workers, no thread of ours waiting for each, and sets each
  // one's Error. Returns how many, from the first, the kernel took and
  // finished; the caller makes the others itself.
  std::int32_t Sync(TSyncOp* syncs, std::int32_t count) {
    iocb blocks[kEntries];
    for (std::int32_t i = 0; i < count; ++i) {
      iocb& b = blocks[i];
      std::memset(&b, 0, sizeof b);
      b.aio_lio_opcode = syncs[i].Data ? IOCB_CMD_FDSYNC : IOCB_CMD_FSYNC;
      b.aio_fildes = static_cast<std::uint32_t>(syncs[i].Fd);
    }
    std::int64_t results[kEntries];
    const std::int32_t taken = SubmitAndWait(blocks, count, results);
    for (std::int32_t i = 0; i < taken; ++i)
      syncs[i].Error = results[i] < 0 ? static_cast<int>(-results[i]) : 0;
    return taken;
  }

private:
  // Submits Blocks (Count of them) and waits for each one the kernel took,
  // setting Results[i] to its result (a negative errno on failure).
  // Returns how many, from the first, the kernel took; 0 when the wait
  // failed too, for the caller to do them all itself (a write to the OS
  // cache or a sync made twice leaves the same file).
  std::int32_t SubmitAndWait(iocb* blocks, std::int32_t count, std::int64_t* results) {
    iocb* pointers[kEntries];
    for (std::int32_t i = 0; i < count; ++i) {
      blocks[i].aio_data = static_cast<std::uint64_t>(i);
      pointers[i] = &blocks[i];
    }
    long taken;
    do {
      taken = syscall(SYS_io_submit, context_, long(count), pointers);
    } while (taken < 0 && errno == EINTR);
    if (taken <= 0)
      return 0;
    io_event events[kEntries];
    for (long reaped = 0; reaped < taken;) {
      const long got = syscall(SYS_io_getevents, context_, taken - reaped, taken - reaped, events, nullptr);
      if (got < 0) {
        if (errno == EINTR)
          continue;
        return 0;
      }
      for (long j = 0; j < got; ++j)
        results[events[j].data] = events[j].res;
      reaped += got;
    }
    return static_cast<std::int32_t>(taken);
  }

  void Release() {
    if (context_ != 0)
      syscall(SYS_io_destroy, context_);
    context_ = 0;
  }

  aio_context_t context_ = 0;
  unsigned generation_ = 0;
  bool refused_ = false;
};

// The calling thread's write batcher, or null where the system refuses one.
TWriteBatcher* ThreadWriteBatcher() {
  thread_local TWriteBatcher batcher;
  return batcher.Ready() ? &batcher : nullptr;
}

}  // namespace

std::int32_t TPosixFileLayer::Read(TOSHandle handle, void* buffer, std::int32_t count) {
  auto state = Find(handle);
  if (!state)
    return -1;
  if (count < 0) {
    SetLastOSError(EINVAL);
    return -1;
  }
  std::lock_guard<std::mutex> guard(state->mutex);
  const std::int32_t done = ReadThrough(*state, static_cast<char*>(buffer), count, state->position);
  if (done > 0)
    state->position += done;
  return done;
}

std::int32_t TPosixFileLayer::ReadAt(TOSHandle handle, void* buffer, std::int32_t count, std::int64_t offset) {
  auto state = Find(handle);
  if (!state)
    return -1;
  if (count < 0 || offset < 0) {
    SetLastOSError(EINVAL);
    return -1;
  }
  std::lock_guard<std::mutex> guard(state->mutex);
  // The position moves as Seek would have moved it, even when the read fails.
  state->position = offset;
  const std::int32_t done = ReadThrough(*state, static_cast<char*>(buffer), count, offset);
  if (done > 0)
    state->position += done;
  return done;
}

std::int32_t TPosixFileLayer::ReadThrough(THandleState& state, char* out, std::int32_t count, std::int64_t offset) {
  if (state.view.Read(state.fd, out, count, offset))
    return count;
  const std::int32_t done = ReadFully(state.fd, out, count, offset);
  Learn(state.view, count, offset, done);
  return done;
}

bool TPosixFileLayer::VisitAt(TOSHandle handle, std::int64_t offset, std::int32_t count, TByteVisitor visit,
                              void* context) {
  auto state = Find(handle);
  if (!state)
    return false;
  // Held while Visit runs: a read of another thread may move the mapping.
  std::lock_guard<std::mutex> guard(state->mutex);
  return state->view.Visit(state->fd, offset, count, visit, context);
}

void TPosixFileLayer::ReadMany(TOSHandle handle, TOSRead* reads, std::int32_t count) {
  if (count <= 1) {
    TOSFileLayer::ReadMany(handle, reads, count);
    return;
  }
  auto state = Find(handle);
  if (!state) {
    for (std::int32_t i = 0; i < count; ++i)
      reads[i] = {reads[i].Buffer, reads[i].Count, reads[i].Offset, -1, EBADF};
    return;
  }
  std::lock_guard<std::mutex> guard(state->mutex);
  TRing* ring = ThreadRing();
  // The reads the ring takes, in batches, with where each came from; those
  // the mapping served are marked in mapped (bit i: read first + i).
  static_assert(TRing::kEntries <= 64);
  TRingOp batch[TRing::kEntries];
  std::int32_t from[TRing::kEntries];
  std::int32_t next = 0;
  while (next < count) {
    std::int32_t n = 0;
    std::uint64_t mapped = 0;
    const std::int32_t first = next;
    for (; next < count && next - first < std::int32_t(TRing::kEntries); ++next) {
      TOSRead& r = reads[next];
      if (r.Count > 0 && r.Offset >= 0) {
        if (state->view.Read(state->fd, r.Buffer, r.Count, r.Offset)) {
          mapped |= std::uint64_t(1) << (next - first);
        } else {
          batch[n] = {reinterpret_cast<std::uintptr_t>(r.Buffer), std::uint64_t(r.Offset), std::uint32_t(r.Count), 0};
          from[n++] = next;
        }
      }
    }
    const std::int32_t ringDone = ring && n > 1 ? ring->Run(state->fd, batch, n) : 0;
    // Results are settled in order, so the last failure's error is the one
    // left behind, as a loop of ReadAt leaves it.
    std::int32_t b = 0;
    for (std::int32_t i = first; i < next; ++i) {
      TOSRead& r = reads[i];
      std::int32_t done;
      if (r.Count < 0 || r.Offset < 0) {
        SetLastOSError(EINVAL);
        r.Result = -1;
        r.Error = EINVAL;
        continue;
      }
      auto* out = static_cast<char*>(r.Buffer);
      if (mapped & (std::uint64_t(1) << (i - first))) {
        done = r.Count;
      } else if (b < n && from[b] == i && b < ringDone) {
        const std::int32_t got = batch[b].Result;
        if (got < 0) {
          // Made again by pread, which reports the failure as ReadAt does.
          done = ReadFully(state->fd, out, r.Count, r.Offset);
        } else if (got > 0 && got < r.Count) {
          const std::int32_t rest = ReadFully(state->fd, out + got, r.Count - got, r.Offset + got);
          done = rest < 0 ? -1 : got + rest;
        } else {
          done = got;
        }
        Learn(state->view, r.Count, r.Offset, done);
      } else {
        done = ReadFully(state->fd, out, r.Count, r.Offset);
        Learn(state->view, r.Count, r.Offset, done);
      }
      if (b < n && from[b] == i)
        ++b;
      r.Result = done;
      r.Error = done < 0 ? GetLastOSError() : 0;
      state->position = r.Offset + (done > 0 ? done : 0);
    }
  }
}

namespace {

// Writes the Count bytes from In at Offset of the file, starting Done bytes
// in (the ones before are written already), and tells View how far the
// file reaches; false on a failure (the OS error set).
bool WriteFully(int fd, TMappedFileView& view, const char* in, std::int32_t count, std::int64_t offset,
                std::int32_t done = 0) {
  while (done < count) {
    const ssize_t put = pwrite(fd, in + done, static_cast<size_t>(count - done), offset + done);
    if (put == -1) {
      if (errno == EINTR)
        continue;
      SetLastOSError(errno);
      view.Reached(offset + done);
      return false;
    }
    done += static_cast<std::int32_t>(put);
  }
  view.Reached(offset + done);
  return true;
}

}  // namespace

std::int32_t TPosixFileLayer::Write(TOSHandle handle, const void* buffer, std::int32_t count) {
  auto state = Find(handle);
  if (!state)
    return -1;
  if (!state->writable) {
    SetLastOSError(EACCES);
    return -1;
  }
  if (count < 0) {
    SetLastOSError(EINVAL);
    return -1;
  }
  std::lock_guard<std::mutex> guard(state->mutex);
  if (!WriteFully(state->fd, state->view, static_cast<const char*>(buffer), count, state->position))
    return -1;
  state->position += count;
  return count;
}

bool TPosixFileLayer::WriteMany(TOSHandle handle, const TOSWrite* writes, std::int32_t count) {
  if (count <= 1)
    return TOSFileLayer::WriteMany(handle, writes, count);
  auto state = Find(handle);
  if (!state)
    return false;
  std::lock_guard<std::mutex> guard(state->mutex);
  TWriteBatcher* batcher = state->writable ? ThreadWriteBatcher() : nullptr;
  TRingOp batch[TWriteBatcher::kEntries];
  std::int32_t next = 0;
  while (next < count) {
    // The batch ends before a write that overlaps one in it, whose bytes
    // must land after the earlier write's.
    const std::int32_t first = next;
    std::int64_t low = INT64_MAX;
    std::int64_t high = INT64_MIN;
    for (; next < count && next - first < std::int32_t(TWriteBatcher::kEntries); ++next) {
      const TOSWrite& w = writes[next];
      if (w.Count <= 0 || w.Offset < 0)
        break;
      const std::int64_t end = w.Offset + w.Count;
      if (end > low && w.Offset < high &&
          std::any_of(batch, batch + (next - first), [&](const TRingOp& o) {
            return w.Offset < std::int64_t(o.Offset + o.Count) && std::int64_t(o.Offset) < end;
          }))
        break;
      low = std::min(low, w.Offset);
      high = std::max(high, end);
      batch[next - first] = {reinterpret_cast<std::uintptr_t>(w.Buffer), std::uint64_t(w.Offset),
                             std::uint32_t(w.Count), 0};
    }
    const std::int32_t n = next - first;
    const std::int32_t batched = batcher && n > 1 ? batcher->Run(state->fd, batch, n) : 0;
    if (n == 0)
      ++next;  // a write no batch takes, made alone below
    // Settled in order, so a failure is the first one, as a loop of Write
    // meets it; a write the batch failed is made again by pwrite, which
    // reports the failure as Write does.
    for (std::int32_t i = first; i < next; ++i) {
      const TOSWrite& w = writes[i];
      if (w.Offset < 0)
        return Fail(EINVAL);  // as the seek there fails
      state->position = w.Offset;
      if (!state->writable)
        return Fail(EACCES);
      if (w.Count < 0)
        return Fail(EINVAL);
      const std::int32_t got = i - first < batched ? batch[i - first].Result : 0;
      if (!WriteFully(state->fd, state->view, static_cast<const char*>(w.Buffer), w.Count, w.Offset,
                      got > 0 ? got : 0))
        return false;
      state->position += w.Count;
    }
  }
  return true;
}

bool TPosixFileLayer::Truncate(TOSHandle handle) {
  auto state = Find(handle);
  if (!state)
    return false;
  if (!state->writable)
    return Fail(EACCES);
  std::lock_guard<std::mutex> guard(state->mutex);
  int result;
  do {
    result = ftruncate(state->fd, state->position);
  } while (result == -1 && errno == EINTR);
  if (result != 0)
    return Fail(errno);
  // Other handles of the file may have mapped pages past the new end.
  TMappedFileView::CountCut();
  state->view.Measured(state->position);
  return true;
}

namespace {

// fdatasync (Data) or fsync of Fd; 0 or the OS error.
int SyncDescriptor(int fd, bool data) {
  int result;
  do {
    result = data ? fdatasync(fd) : fsync(fd);
  } while (result == -1 && errno == EINTR);
  return result == 0 ? 0 : errno;
}

// A descriptor of the directory for its fsync, or -1 with errno set.
int OpenDirectoryToSync(const std::string& directory) {
  int fd;
  do {
    fd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd == -1 && errno == EINTR);
  return fd;
}

// fsync of the directory; 0 or the OS error.
int SyncDirectoryNamed(const std::string& directory) {
  const int fd = OpenDirectoryToSync(directory);
  if (fd == -1)
    return errno;
  const int error = SyncDescriptor(fd, false);
  ::close(fd);
  return error;
}

}  // namespace

bool TPosixFileLayer::Flush(TOSHandle handle) {
  auto state = Find(handle);
  if (!state)
    return false;
  if (!state->writable)
    return true;  // nothing of ours to write back
  const int error = SyncDescriptor(state->fd, true);
  return error == 0 ? true : Fail(error);
}

bool TPosixFileLayer::SyncDirectory(const std::string& directory) {
  const int error = SyncDirectoryNamed(directory);
  return error == 0 ? true : Fail(error);
}

std::int32_t TPosixFileLayer::FlushMany(const TOSHandle* handles, std::int32_t count, const std::string& directory) {
  std::vector<std::shared_ptr<THandleState>> states;
  states.reserve(static_cast<std::size_t>(std::max(count, 0)));
  for (std::int32_t i = 0; i < count; ++i) {
    states.push_back(Find(handles[i]));
    if (!states.back())
      return i;
  }
  // Each sync waits for the disk: made one after another they wait in turn,
  // made at once the file system and the disk serve them together. The
  // kernel's workers make them where it takes a batch of syncs; else each
  // runs on a thread of its own, the last on this one.
  int folder = -1;
  int folderError = 0;
  if (!directory.empty()) {
    folder = OpenDirectoryToSync(directory);
    if (folder == -1)
      folderError = errno;
  }
  const auto closeFolder = OnScopeExit([folder] {
    if (folder != -1)
      ::close(folder);
  });
  // The syncs to make, in the order of their places: the writable files,
  // then the folder.
  std::vector<TSyncOp> syncs;
  for (std::size_t task = 0; task < states.size(); ++task)
    if (states[task]->writable)
      syncs.push_back({states[task]->fd, true, task, 0});
  if (folder != -1)
    syncs.push_back({folder, false, states.size(), 0});
  std::size_t synced = 0;
  if (TWriteBatcher* batcher = syncs.size() > 1 ? ThreadWriteBatcher() : nullptr)
    synced = static_cast<std::size_t>(batcher->Sync(
        syncs.data(), static_cast<std::int32_t>(std::min<std::size_t>(syncs.size(), TWriteBatcher::kEntries))));
  auto run = [&](std::size_t i) { syncs[i].Error = SyncDescriptor(syncs[i].Fd, syncs[i].Data); };
  std::vector<std::thread> helpers;
  helpers.reserve(syncs.size() - synced);
  try {
    for (std::size_t i = synced; i + 1 < syncs.size(); ++i)
      helpers.emplace_back(run, i);
  } catch (const std::system_error&) {
    // No thread to spare: the rest wait here in turn.
  }
  for (std::size_t i = synced + helpers.size(); i < syncs.size(); ++i)
    run(i);
  for (std::thread& helper : helpers)
    helper.join();
  for (const TSyncOp& sync : syncs)
    if (sync.Error != 0) {
      Fail(sync.Error);
      return static_cast<std::int32_t>(sync.Task);
    }
  if (folderError != 0) {
    Fail(folderError);
    return static_cast<std::int32_t>(states.size());
  }
  return -1;
}

namespace {

// A range the engine may lock: not empty, below the share byte, clear of the
// exclusive marker.
bool LockableRange(std::int64_t offset, std::int64_t length) {
  return offset >= 0 && length >= 1 && offset <= OS_SHARE_LOCK_BYTE - length &&
         !(offset <= OS_EXCLUSIVE_LOCK_BYTE && OS_EXCLUSIVE_LOCK_BYTE - offset < length);
}

// Whether [offset, last] meets a range the handle holds.
template <typename TRanges>
bool MeetsHeldRange(const TRanges& ranges, std::int64_t offset, std::int64_t last) {
  auto next = ranges.upper_bound(offset);
  if (next != ranges.end() && next->first <= last)
    return true;
  return next != ranges.begin() && std::prev(next)->second >= offset;
}

}  // namespace

bool TPosixFileLayer::LockRange(TOSHandle handle, std::int64_t offset, std::int64_t length) {
  if (!LockableRange(offset, length))
    return Fail(EINVAL);
  auto state = Find(handle);
  if (!state)
    return false;
  std::int64_t last = offset + length - 1;
  std::lock_guard<std::mutex> guard(state->mutex);
  if (MeetsHeldRange(state->ranges, offset, last))
    return Fail(EAGAIN);
  auto next = state->ranges.upper_bound(offset);
  int error = SetExclusiveLock(state->fd, state->descriptorWritable, offset, length);
  if (error != 0)
    return Fail(error);
  state->ranges.emplace_hint(next, offset, last);
  // What another process changed before letting go of its lock shows from
  // here on, a cut too.
  if (state->shared)
    state->view.Unsure();
  return true;
}

bool TPosixFileLayer::LockMany(TOSHandle handle, const TOSRange* ranges, std::int32_t count) {
  if (count <= 0)
    return true;
  std::vector<TOSRange> sorted(ranges, ranges + count);
  std::sort(sorted.begin(), sorted.end(), [](const TOSRange& a, const TOSRange& b) { return a.Offset < b.Offset; });
  for (const TOSRange& r : sorted)
    if (!LockableRange(r.Offset, r.Length))
      return Fail(EINVAL);
  auto state = Find(handle);
  if (!state)
    return false;
  std::lock_guard<std::mutex> guard(state->mutex);
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    const std::int64_t last = sorted[i].Offset + sorted[i].Length - 1;
    if ((i + 1 < sorted.size() && sorted[i + 1].Offset <= last) ||
        MeetsHeldRange(state->ranges, sorted[i].Offset, last))
      return Fail(EAGAIN);
  }
  // Each run of neighbours in one call; a refused run gives back the runs
  // taken before it.
  std::vector<TOSRange> runs;
  for (std::size_t i = 0; i < sorted.size();) {
    TOSRange run = sorted[i];
    for (++i; i < sorted.size() && sorted[i].Offset == run.Offset + run.Length; ++i)
      run.Length += sorted[i].Length;
    if (const int error = SetExclusiveLock(state->fd, state->descriptorWritable, run.Offset, run.Length); error != 0) {
      for (const TOSRange& taken : runs)
        SetOFDLock(state->fd, F_UNLCK, taken.Offset, taken.Length);
      return Fail(error);
    }
    runs.push_back(run);
  }
  for (const TOSRange& r : sorted)
    state->ranges.emplace(r.Offset, r.Offset + r.Length - 1);
  if (state->shared)
    state->view.Unsure();
  return true;
}

bool TPosixFileLayer::UnlockRange(TOSHandle handle, std::int64_t offset, std::int64_t length) {
  auto state = Find(handle);
  if (!state)
    return false;
  std::lock_guard<std::mutex> guard(state->mutex);
  auto it = state->ranges.find(offset);
  if (length < 1 || it == state->ranges.end() || length - 1 != it->second - offset)
    return Fail(ENOLCK);
  int error = SetOFDLock(state->fd, F_UNLCK, offset, length);
  if (error != 0)
    return Fail(error);
  state->ranges.erase(it);
  return true;
}

std::int32_t TPosixFileLayer::UnlockMany(TOSHandle handle, const TOSRange* ranges, std::int32_t count) {
  if (count <= 0)
    return -1;
  auto state = Find(handle);
  if (!state)
    return 0;
  std::lock_guard<std::mutex> guard(state->mutex);
  // The run being gathered: its held entries, its place in Ranges and the
  // bytes [runStart, runEnd) it covers.
  std::vector<decltype(state->ranges)::iterator> run;
  std::int32_t runPlace = 0;
  std::int64_t runStart = 0;
  std::int64_t runEnd = 0;
  // Gives the run back; false, with the OS error, when the OS refused.
  const auto release = [&] {
    if (run.empty())
      return true;
    const int error = SetOFDLock(state->fd, F_UNLCK, runStart, runEnd - runStart);
    if (error != 0)
      return Fail(error);
    for (auto held : run)
      state->ranges.erase(held);
    run.clear();
    return true;
  };
  for (std::int32_t i = 0; i < count; ++i) {
    const TOSRange& range = ranges[i];
    if (!run.empty() && range.Offset != runEnd && !release())
      return runPlace;
    auto it = state->ranges.find(range.Offset);
    if (range.Length < 1 || it == state->ranges.end() || range.Length - 1 != it->second - range.Offset) {
      if (!release())
        return runPlace;
      Fail(ENOLCK);
      return i;
    }
    if (run.empty()) {
      runPlace = i;
      runStart = range.Offset;
    }
    runEnd = it->second + 1;
    run.push_back(it);
  }
  return release() ? -1 : runPlace;
}

}  // namespace kestro

// POSIX implementation of the file layer; the semantics it keeps are listed
// in PosixFileLayer.h.
#include "engine/library/system/PosixFileLayer.h"

#include "engine/library/system/OSErrors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <iterator>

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
  if (fd != -1)
    close(fd);
}

TPosixFileLayer::~TPosixFileLayer() = default;

TPosixFileLayer& TPosixFileLayer::Instance() {
  static TPosixFileLayer layer;
  return layer;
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
  int error = TakeShare(fd, exclusive, descriptorWritable);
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
  const std::int32_t done = ReadFully(state->fd, static_cast<char*>(buffer), count, state->position);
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
  const std::int32_t done = ReadFully(state->fd, static_cast<char*>(buffer), count, offset);
  if (done > 0)
    state->position += done;
  return done;
}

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
  const auto* in = static_cast<const char*>(buffer);
  std::int32_t done = 0;
  while (done < count) {
    ssize_t put = pwrite(state->fd, in + done, static_cast<size_t>(count - done), state->position + done);
    if (put == -1) {
      if (errno == EINTR)
        continue;
      SetLastOSError(errno);
      return -1;
    }
    done += static_cast<std::int32_t>(put);
  }
  state->position += done;
  return done;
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
  return result == 0 ? true : Fail(errno);
}

bool TPosixFileLayer::Flush(TOSHandle handle) {
  auto state = Find(handle);
  if (!state)
    return false;
  if (!state->writable)
    return true;  // nothing of ours to write back
  int result;
  do {
    result = fdatasync(state->fd);
  } while (result == -1 && errno == EINTR);
  return result == 0 ? true : Fail(errno);
}

bool TPosixFileLayer::LockRange(TOSHandle handle, std::int64_t offset, std::int64_t length) {
  if (offset < 0 || length < 1 || offset > OS_SHARE_LOCK_BYTE - length ||
      (offset <= OS_EXCLUSIVE_LOCK_BYTE && OS_EXCLUSIVE_LOCK_BYTE - offset < length))
    return Fail(EINVAL);
  auto state = Find(handle);
  if (!state)
    return false;
  std::int64_t last = offset + length - 1;
  std::lock_guard<std::mutex> guard(state->mutex);
  auto next = state->ranges.upper_bound(offset);
  if (next != state->ranges.end() && next->first <= last)
    return Fail(EAGAIN);
  if (next != state->ranges.begin() && std::prev(next)->second >= offset)
    return Fail(EAGAIN);
  int error = SetExclusiveLock(state->fd, state->descriptorWritable, offset, length);
  if (error != 0)
    return Fail(error);
  state->ranges.emplace_hint(next, offset, last);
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

}  // namespace kestro

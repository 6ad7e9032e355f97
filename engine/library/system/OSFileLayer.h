// The one seam between the engine and the file system: every open, create,
// close, delete, rename, seek, read, write, truncate, flush, lock and unlock
// of the engine passes through the installed TOSFileLayer. The default is the
// POSIX layer (PosixFileLayer.h); tests install a fault-injecting layer
// (FaultFileLayer.h) in its place.
#pragma once

#include <cstdint>
#include <string>

#include "engine/library/system/OSErrors.h"

namespace kestro {

// A file handle of the installed layer. Valid handles are positive and never
// 0, so a holder may use 0 for "no handle".
using TOSHandle = std::int32_t;
inline constexpr TOSHandle INVALID_OS_HANDLE = -1;

// Called with bytes of a file where they lie, for as long as the call runs.
// It may be stopped part-way (the bytes could not be read after all): it
// writes nothing but what Context points to, which its caller then drops.
using TByteVisitor = void (*)(void* context, const std::uint8_t* bytes);

// Seek origins (the MoveMethod of SeekOSFile).
inline constexpr int OS_SEEK_BEGIN = 0;
inline constexpr int OS_SEEK_CURRENT = 1;
inline constexpr int OS_SEEK_END = 2;

// The byte that carries the share mode of every open file: a shared open
// holds a shared lock on it, an exclusive open (and create, delete, rename)
// an exclusive one. No engine lock range reaches it: the highest engine byte
// is one below the top offset of the lock layout, and the top offset is this
// value with large-file support (and far below it without).
inline constexpr std::int64_t OS_SHARE_LOCK_BYTE = INT64_MAX;

// The byte that marks an exclusive open of a handle that can take only read
// locks (a read-only file). It lies halfway up the offset space, above every
// engine range without large-file support and below every one with it.
inline constexpr std::int64_t OS_EXCLUSIVE_LOCK_BYTE = INT64_C(0x4000000000000000);

// One read of a batch (TOSFileLayer::ReadMany): Count bytes at Offset into
// Buffer. Result is what ReadAt would return for it; Error the errno of a
// read that failed (-1), else 0.
struct TOSRead {
  void* Buffer = nullptr;
  std::int32_t Count = 0;
  std::int64_t Offset = 0;
  std::int32_t Result = 0;
  int Error = 0;
};

// One write of a batch (TOSFileLayer::WriteMany): Count bytes from Buffer
// at Offset.
struct TOSWrite {
  const void* Buffer = nullptr;
  std::int32_t Count = 0;
  std::int64_t Offset = 0;
};

// One lock range of a batch lock or unlock (TOSFileLayer::LockMany, UnlockMany).
struct TOSRange {
  std::int64_t Offset = 0;
  std::int64_t Length = 0;
};

// The operations of the seam. Each one returns at once and never throws;
// failures return INVALID_OS_HANDLE, -1 or false and record an errno value
// with SetLastOSError (OSErrors.h). Implementations are safe to call from any
// thread; one handle is used by one thread at a time, as the engine does.
// Names reach a layer exactly as they are to be used (case lookup happens
// above it, in OSFiles.cpp).
// How a file is opened: ReadOnly reads only, else reads and writes;
// Exclusive keeps every other handle out; Temporary and Hidden are kept for
// the record and change nothing on this platform. Unshared takes no share
// at all: the handle neither meets nor holds up any other open, delete or
// rename of the file, for a caller whose own locks keep others away while
// it uses the handle (it must then check that the name is still its file).
struct TOSOpen {
  bool ReadOnly = false;
  bool Exclusive = false;
  bool Temporary = false;
  bool Hidden = false;
  bool Unshared = false;
};

class TOSFileLayer {
public:
  virtual ~TOSFileLayer() = default;

  virtual TOSHandle Open(const std::string& fileName, const TOSOpen& how) = 0;
  virtual TOSHandle Create(const std::string& fileName, bool temporary, bool hidden) = 0;
  virtual bool Close(TOSHandle handle) = 0;
  virtual bool Delete(const std::string& fileName) = 0;
  virtual bool Rename(const std::string& oldName, const std::string& newName) = 0;
  // The new position, or -1 for a bad handle or a position below 0.
  virtual std::int64_t Seek(TOSHandle handle, int moveMethod, std::int64_t distance) = 0;
  virtual std::int32_t Read(TOSHandle handle, void* buffer, std::int32_t count) = 0;
  // Seek to Offset from the start, then Read: one call for a cache miss. A
  // layer may do both at once; the position ends past the bytes either way.
  virtual std::int32_t ReadAt(TOSHandle handle, void* buffer, std::int32_t count, std::int64_t offset) {
    if (Seek(handle, OS_SEEK_BEGIN, offset) != offset)
      return -1;
    return Read(handle, buffer, count);
  }
  // The reads of a batch, each as ReadAt would make it (results and errors
  // in Reads), the position ending as after the last; the last OS error is
  // that of the last read that failed. A layer may make them at once and in
  // any order: the buffers must not overlap.
  virtual void ReadMany(TOSHandle handle, TOSRead* reads, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) {
      TOSRead& r = reads[i];
      r.Result = ReadAt(handle, r.Buffer, r.Count, r.Offset);
      r.Error = r.Result < 0 ? GetLastOSError() : 0;
    }
  }
  // Visit with the Count bytes at Offset where the layer holds them (a
  // mapping of the file), without a copy; the position stays. False, with
  // Visit not called or stopped part-way, where it cannot: the caller reads
  // them then. The base never can.
  virtual bool VisitAt(TOSHandle /*handle*/, std::int64_t /*offset*/, std::int32_t /*count*/,
                       TByteVisitor /*visit*/, void* /*context*/) {
    return false;
  }
  virtual std::int32_t Write(TOSHandle handle, const void* buffer, std::int32_t count) = 0;
  // The writes of a batch, each as a seek to its offset and a Write of all
  // its bytes, in order; false at the first that fails, with its OS error.
  // The writes after a failed one may or may not have been made. On
  // success the position ends past the last write. A layer may make them
  // at once, in any order that leaves the bytes of overlapping writes as
  // the order given would, and all are made before it returns.
  virtual bool WriteMany(TOSHandle handle, const TOSWrite* writes, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) {
      const TOSWrite& w = writes[i];
      // Failures return -1, which a bad offset or count may equal.
      const std::int64_t at = Seek(handle, OS_SEEK_BEGIN, w.Offset);
      if (at < 0 || at != w.Offset)
        return false;
      const std::int32_t written = Write(handle, w.Buffer, w.Count);
      if (written < 0 || written != w.Count)
        return false;
    }
    return true;
  }
  virtual bool Truncate(TOSHandle handle) = 0;
  virtual bool Flush(TOSHandle handle) = 0;
  // Makes the names of Directory (files created, deleted or renamed in it)
  // durable, as Flush makes a file's bytes: until then a machine that loses
  // power may lose such a change, whatever was flushed.
  virtual bool SyncDirectory(const std::string& directory) = 0;
  // Flush of each of the Count handles and, unless Directory is empty,
  // SyncDirectory of it: all are on the disk when it returns. A layer may
  // make them at once, so that the disk's waits overlap. Returns -1, or the
  // place of one that failed (Count for the directory) with its OS error;
  // the others may or may not have been made.
  virtual std::int32_t FlushMany(const TOSHandle* handles, std::int32_t count, const std::string& directory) {
    for (std::int32_t i = 0; i < count; ++i)
      if (!Flush(handles[i]))
        return i;
    return directory.empty() || SyncDirectory(directory) ? -1 : count;
  }
  virtual bool LockRange(TOSHandle handle, std::int64_t offset, std::int64_t length) = 0;
  virtual bool UnlockRange(TOSHandle handle, std::int64_t offset, std::int64_t length) = 0;
  // LockRange of every range, all or none: true when each is held, each to
  // be given back on its own; false, holding none of them, with the OS error
  // of the first refused. A layer may take a run of neighbouring ranges with
  // one call to the OS.
  virtual bool LockMany(TOSHandle handle, const TOSRange* ranges, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) {
      if (LockRange(handle, ranges[i].Offset, ranges[i].Length))
        continue;
      const int error = GetLastOSError();
      while (i-- > 0)
        UnlockRange(handle, ranges[i].Offset, ranges[i].Length);
      SetLastOSError(error);
      return false;
    }
    return true;
  }
  // UnlockRange of each range in order: -1 when all are unlocked, else the
  // place of the first that is not, with its OS error; those before it are
  // unlocked, it and those after it are held as before. A layer may give
  // back a run of neighbouring ranges in one call to the OS.
  virtual std::int32_t UnlockMany(TOSHandle handle, const TOSRange* ranges, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i)
      if (!UnlockRange(handle, ranges[i].Offset, ranges[i].Length))
        return i;
    return -1;
  }
};

// The layer in use: the installed one, else the process's POSIX layer.
TOSFileLayer& OSFileLayer();

// Installs layer (nullptr: the POSIX layer again) and returns the one it
// replaces. The caller keeps ownership. Install before opening files: a
// handle belongs to the layer that gave it out.
TOSFileLayer* SetOSFileLayer(TOSFileLayer* layer);

// Installs a layer for the life of a scope and restores the previous one.
class TScopedOSFileLayer {
public:
  explicit TScopedOSFileLayer(TOSFileLayer& layer) : previous_(SetOSFileLayer(&layer)) {}
  ~TScopedOSFileLayer() { SetOSFileLayer(previous_); }
  TScopedOSFileLayer(const TScopedOSFileLayer&) = delete;
  TScopedOSFileLayer& operator=(const TScopedOSFileLayer&) = delete;

private:
  TOSFileLayer* previous_;
};

}  // namespace kestro

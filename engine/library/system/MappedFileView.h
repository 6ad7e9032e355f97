// Reads of a file served from a read-only shared mapping of it: the same
// page-cache pages a pread copies from, without a system call per read.
// MAP_SHARED keeps the mapping coherent with writes through any descriptor
// of the file, in this process or another.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestro {

// Copies Count bytes from In to Out, unless reading In raises SIGBUS (the
// page lies past the end of the file, or could not be read from the disk);
// returns whether it copied. A process-wide SIGBUS handler is installed on
// first use; faults outside such a copy go on to the handler that was there
// before, or end the process as they would have without it.
bool GuardedCopy(void* out, const void* in, std::size_t count);
// Visit(Context, In) under the same guard, Visit reading no more than
// [In, In + Count): false when a read there raised SIGBUS and Visit was
// stopped part-way.
bool GuardedVisit(const void* in, std::size_t count, void (*visit)(void* context, const std::uint8_t* bytes),
                  void* context);

// One handle's view of its file. What the handle does and learns about the
// file's size is told to the view, which serves only reads wholly inside
// both the mapping and the bytes known to be in the file; everything else
// is for the caller to read with pread. Not thread-safe: the handle's lock
// guards it.
//
// The size it knows may fall behind a cut made elsewhere: a cut through
// another handle of this process makes every view check the size again
// before its next read; the owner of a handle that other processes may cut
// marks the size unsure wherever it synchronises with them (a lock). A read
// that still meets a page past the end is made again by pread, through the
// guarded copy.
//
// A forked child keeps its own copy of the mapping, still coherent with the
// file, and unmapping it there leaves the parent's alone.
//
// A view that goes leaves its mapping to the process for the next view of
// the same file (device and inode, which the mapping keeps from being
// reused): a table closed and opened again then neither unmaps nor faults
// its pages in anew. A few are kept, the oldest unmapped first; Forget drops
// the one of a file being deleted, so that its space is not held.
class TMappedFileView {
public:
  struct TCounts {
    std::uint64_t Served = 0;  // reads copied out of the mapping, and visits of it
    std::uint64_t Faults = 0;  // copies and visits that met SIGBUS (the caller reads then)
  };

  TMappedFileView() = default;
  ~TMappedFileView() { Leave(); }
  TMappedFileView(const TMappedFileView&) = delete;
  TMappedFileView& operator=(const TMappedFileView&) = delete;

  // Files shorter than Minimum are not mapped (0: never map).
  void SetMinimum(std::int64_t minimum) { minimum_ = minimum; }

  // Copies Count bytes at Offset of the file on Fd into Out when the view
  // can serve them, mapping the file or growing the mapping as needed; false
  // when the caller must read them.
  bool Read(int fd, void* out, std::int32_t count, std::int64_t offset);
  // Visit with the Count bytes at Offset where the mapping holds them, as
  // Read would copy them (GuardedVisit); false when the view cannot serve
  // them or reading them met SIGBUS.
  bool Visit(int fd, std::int64_t offset, std::int32_t count, void (*visit)(void* context, const std::uint8_t* bytes),
             void* context);

  // What the handle learned: the file holds at least End bytes (a write or a
  // full read reached there); at most End bytes (a read there found
  // nothing); exactly Size bytes (a cut, a short read, a stat); the size may
  // have changed elsewhere.
  void Reached(std::int64_t end) {
    if (end > known_)
      known_ = end;
  }
  void Bounded(std::int64_t end) {
    if (end < known_)
      known_ = end;
  }
  void Measured(std::int64_t size);
  void Unsure() { unsure_ = true; }

  // A cut through any handle of this process: every view measures again.
  static void CountCut();
  // The file with this device and inode is going: its kept mapping, if
  // any, is unmapped.
  static void Forget(std::uint64_t device, std::uint64_t inode);
  // How many mappings are kept for later views now.
  static std::size_t KeptCount();

  const TCounts& Counts() const { return counts_; }

private:
  // Where the mapping holds the Count bytes at Offset, mapping the file or
  // growing the mapping as needed; null when the view cannot serve them.
  const char* Serve(int fd, std::int32_t count, std::int64_t offset);
  // After a guarded read of served bytes: counts it, or the fault.
  bool Served(bool read);
  bool Measure(int fd);
  bool Cover(int fd, std::int64_t end);
  void Unmap();
  // Unmaps, or keeps the mapping for the next view of the file.
  void Leave();

  std::int64_t minimum_ = 0;
  std::uint64_t device_ = 0;  // the file's identity, from the last measure
  std::uint64_t inode_ = 0;
  bool identified_ = false;
  char* base_ = nullptr;
  std::int64_t mapped_ = 0;  // bytes of address space the mapping reserves
  std::int64_t known_ = 0;   // bytes known to be in the file
  bool unsure_ = true;       // known_ may be above the file's size
  bool refused_ = false;     // the system would not map this file
  unsigned cuts_ = 0;        // the process's cut count when known_ was measured
  TCounts counts_;
};

}  // namespace kestro

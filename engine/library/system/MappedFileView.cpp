#include "engine/library/system/MappedFileView.h"

#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

namespace kestro {

namespace {

// The guarded copy running on a thread, if any. Initial-exec so that the
// handler reaches it without allocating.
struct TCopyGuard {
  sigjmp_buf jump;
  const char* from = nullptr;
  const char* to = nullptr;
  volatile sig_atomic_t active = 0;
};
__attribute__((tls_model("initial-exec"))) thread_local TCopyGuard copyGuard;

struct sigaction previousBus {};

void OnBus(int signal, siginfo_t* info, void* context) {
  TCopyGuard& guard = copyGuard;
  const auto* address = static_cast<const char*>(info->si_addr);
  if (guard.active && info->si_code > 0 && address >= guard.from && address < guard.to) {
    guard.active = 0;
    siglongjmp(guard.jump, 1);
  }
  if (previousBus.sa_flags & SA_SIGINFO) {
    previousBus.sa_sigaction(signal, info, context);
    return;
  }
  if (previousBus.sa_handler == SIG_IGN && info->si_code <= 0)
    return;  // sent, not raised by a fault: ignored as before
  if (previousBus.sa_handler == SIG_DFL || previousBus.sa_handler == SIG_IGN) {
    // Back to the default action: a fault happens again on return and ends
    // the process as it would have; a sent signal is sent again.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigaction(SIGBUS, &fallback, nullptr);
    if (info->si_code <= 0)
      raise(SIGBUS);
    return;
  }
  previousBus.sa_handler(signal);
}

void InstallBusHandler() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    struct sigaction action {};
    action.sa_sigaction = OnBus;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &previousBus);
  });
}

std::atomic<unsigned> processCuts{0};

// Mappings of files no view holds now, newest last.
struct TKeptMapping {
  std::uint64_t Device;
  std::uint64_t Inode;
  char* Base;
  std::int64_t Mapped;
};
constexpr std::size_t kKeptMappings = 16;
std::mutex keptMutex;
std::vector<TKeptMapping>& KeptMappings() {
  static auto* kept = new std::vector<TKeptMapping>();  // never freed: views may go at exit
  return *kept;
}
std::vector<TKeptMapping>::iterator FindKept(std::vector<TKeptMapping>& kept, std::uint64_t device,
                                             std::uint64_t inode) {
  return std::find_if(kept.begin(), kept.end(),
                      [&](const TKeptMapping& m) { return m.Device == device && m.Inode == inode; });
}

// Address space reserved beyond the file, so that appends need no new
// mapping for a long while. It costs no memory: pages exist only where the
// file has them.
constexpr std::int64_t kMinimumReserve = std::int64_t(256) << 20;

}  // namespace

bool GuardedVisit(const void* in, std::size_t count, void (*visit)(void* context, const std::uint8_t* bytes),
                  void* context) {
  InstallBusHandler();
  TCopyGuard& guard = copyGuard;
  // The signal mask is not saved (that would be a system call per visit):
  // after a fault the handler's blocking of SIGBUS is undone by hand.
  if (sigsetjmp(guard.jump, 0) != 0) {
    sigset_t bus;
    sigemptyset(&bus);
    sigaddset(&bus, SIGBUS);
    pthread_sigmask(SIG_UNBLOCK, &bus, nullptr);
    return false;
  }
  guard.from = static_cast<const char*>(in);
  guard.to = guard.from + count;
  guard.active = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  visit(context, static_cast<const std::uint8_t*>(in));
  std::atomic_signal_fence(std::memory_order_seq_cst);
  guard.active = 0;
  return true;
}

bool GuardedCopy(void* out, const void* in, std::size_t count) {
  struct TCopy {
    void* out;
    std::size_t count;
  } copy{out, count};
  return GuardedVisit(
      in, count,
      [](void* context, const std::uint8_t* bytes) {
        const auto& c = *static_cast<const TCopy*>(context);
        std::memcpy(c.out, bytes, c.count);
      },
      &copy);
}

void TMappedFileView::CountCut() { processCuts.fetch_add(1, std::memory_order_relaxed); }

void TMappedFileView::Forget(std::uint64_t device, std::uint64_t inode) {
  TKeptMapping gone{};
  {
    std::lock_guard<std::mutex> guard(keptMutex);
    auto& kept = KeptMappings();
    auto it = FindKept(kept, device, inode);
    if (it == kept.end())
      return;
    gone = *it;
    kept.erase(it);
  }
  munmap(gone.Base, std::size_t(gone.Mapped));
}

std::size_t TMappedFileView::KeptCount() {
  std::lock_guard<std::mutex> guard(keptMutex);
  return KeptMappings().size();
}

void TMappedFileView::Leave() {
  if (base_ == nullptr || !identified_) {
    Unmap();
    return;
  }
  TKeptMapping oldest{};
  {
    std::lock_guard<std::mutex> guard(keptMutex);
    auto& kept = KeptMappings();
    // Two views of one file: the later one's mapping is unmapped.
    if (FindKept(kept, device_, inode_) == kept.end()) {
      if (kept.size() == kKeptMappings) {
        oldest = kept.front();
        kept.erase(kept.begin());
      }
      kept.push_back(TKeptMapping{device_, inode_, base_, mapped_});
      base_ = nullptr;
      mapped_ = 0;
    }
  }
  if (oldest.Base != nullptr)
    munmap(oldest.Base, std::size_t(oldest.Mapped));
  Unmap();
}

void TMappedFileView::Measured(std::int64_t size) {
  known_ = size;
  unsure_ = false;
  cuts_ = processCuts.load(std::memory_order_relaxed);
}

bool TMappedFileView::Measure(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0)
    return false;
  Measured(info.st_size);
  device_ = static_cast<std::uint64_t>(info.st_dev);
  inode_ = static_cast<std::uint64_t>(info.st_ino);
  identified_ = true;
  return true;
}

const char* TMappedFileView::Serve(int fd, std::int32_t count, std::int64_t offset) {
  if (count <= 0 || offset < 0 || offset > INT64_MAX - count || minimum_ <= 0 || refused_)
    return nullptr;
  const std::int64_t end = offset + count;
  if (base_ == nullptr) {
    // Evidence of a file worth mapping comes first: a small file costs
    // nothing more than its reads.
    if (end > known_ || known_ < minimum_ || !Measure(fd) || end > known_ || known_ < minimum_)
      return nullptr;
  } else if ((unsure_ || cuts_ != processCuts.load(std::memory_order_relaxed)) && !Measure(fd)) {
    return nullptr;
  }
  if (end > known_ || (end > mapped_ && !Cover(fd, end)))
    return nullptr;
  return base_ + offset;
}

bool TMappedFileView::Served(bool read) {
  if (!read) {
    ++counts_.Faults;
    unsure_ = true;
    return false;
  }
  ++counts_.Served;
  return true;
}

bool TMappedFileView::Read(int fd, void* out, std::int32_t count, std::int64_t offset) {
  const char* at = Serve(fd, count, offset);
  return at && Served(GuardedCopy(out, at, std::size_t(count)));
}

bool TMappedFileView::Visit(int fd, std::int64_t offset, std::int32_t count,
                            void (*visit)(void* context, const std::uint8_t* bytes), void* context) {
  const char* at = Serve(fd, count, offset);
  return at && Served(GuardedVisit(at, std::size_t(count), visit, context));
}

// Maps the file, or grows the mapping, to reach at least End.
bool TMappedFileView::Cover(int fd, std::int64_t end) {
  const std::int64_t page = sysconf(_SC_PAGESIZE);
  std::int64_t length = known_ > INT64_MAX / 4 ? known_ : std::max(known_ * 2, kMinimumReserve);
  length = std::max(length, end);
  length = (length + page - 1) / page * page;
  if (base_ == nullptr && identified_) {
    // A mapping an earlier view of this file left: its pages are mapped.
    std::lock_guard<std::mutex> guard(keptMutex);
    auto& kept = KeptMappings();
    auto it = FindKept(kept, device_, inode_);
    if (it != kept.end()) {
      base_ = it->Base;
      mapped_ = it->Mapped;
      kept.erase(it);
      if (end <= mapped_)
        return true;
    }
  }
  void* at;
  if (base_ == nullptr) {
    at = mmap(nullptr, std::size_t(length), PROT_READ, MAP_SHARED, fd, 0);
  } else {
    // Moved with its page tables: the pages already touched stay mapped.
    at = mremap(base_, std::size_t(mapped_), std::size_t(length), MREMAP_MAYMOVE);
  }
  if (at == MAP_FAILED) {
    Unmap();
    refused_ = true;
    return false;
  }
  base_ = static_cast<char*>(at);
  mapped_ = length;
  return true;
}

void TMappedFileView::Unmap() {
  if (base_ != nullptr)
    munmap(base_, std::size_t(mapped_));
  base_ = nullptr;
  mapped_ = 0;
}

}  // namespace kestro

// Machine, process and clock facts from POSIX and Linux calls.
#include "engine/library/system/SystemInfo.h"

#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <random>

namespace kestro {

namespace {
// Answers questions about the host, the process and the clock with a few system calls per
// function, keeping no state between calls. A failed call leads to a fallback rather than an
// exception: the coarse clock reads the finer one, a name or path comes back empty or as /tmp, and
// GUID bytes come from a second source. The two tick readers give wrapping 32-bit counts, which
// callers should compare through GetElapsedTicks.
constexpr std::size_t kShortStringMax = 255;
}

std::int64_t GetWindowsVersion() { return 61000; }

std::int32_t GetWindowsPlatform() { return 2; }

std::uint32_t GetTicks() {
  auto since = std::chrono::steady_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms));
}

std::uint32_t GetCoarseTicks() {
  timespec now{};
  if (clock_gettime(CLOCK_MONOTONIC_COARSE, &now) != 0)
    return GetTicks();
  // Widened to 64 bits before scaling, so the only loss is the final cut to 32 bits, the same wrap
  // as in GetTicks.
  const auto ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<std::uint32_t>(ms);
}

// Unsigned wrap does the work: start 4294967290 and stop 10 give 16. Take both readings from the
// same function, since a lagging coarse stop can precede a fine start and yield a huge count.
std::uint32_t GetElapsedTicks(std::uint32_t start, std::uint32_t stop) { return stop - start; }

std::string GetMachineName() {
  char buffer[256] = {};
  // The last byte stays zero, so a name cut short by the call is still terminated.
  if (gethostname(buffer, sizeof buffer - 1) != 0)
    return {};
  std::string name(buffer);
  name = name.substr(0, name.find('.'));
  if (name.size() > 15)
    name.resize(15);
  return name;
}

std::uint32_t GetOwnProcessId() { return static_cast<std::uint32_t>(getpid()); }

bool ProcessRuns(std::uint32_t pid) {
  // kill gives 0 and negative ids a process-group meaning, so neither may reach it.
  if (pid == 0 || pid > static_cast<std::uint32_t>(std::numeric_limits<pid_t>::max()))
    return false;
  // Signal 0 delivers nothing and only tests for existence.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

std::uint32_t GetOwnThreadId() { return static_cast<std::uint32_t>(gettid()); }

std::string GetTempDirectory() {
  std::string directory = "/tmp";
  if (const char* fromEnvironment = std::getenv("TMPDIR")) {
    struct stat info {};
    if (*fromEnvironment && stat(fromEnvironment, &info) == 0 && S_ISDIR(info.st_mode))
      directory = fromEnvironment;
  }
  if (directory.back() != '/')
    directory += '/';
  if (directory.size() > kShortStringMax)
    directory.resize(kShortStringMax);
  return directory;
}

std::string GetWorkingDirectory() {
  char buffer[4096];
  if (!getcwd(buffer, sizeof buffer))
    return {};
  std::string directory(buffer);
  if (directory.size() > kShortStringMax)
    directory.resize(kShortStringMax);
  return directory;
}

std::string CreateGuidText() {
  unsigned char bytes[16];
  // A short read counts as failure, and all 16 bytes are then drawn again.
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    std::random_device device;
    for (auto& byte : bytes)
      byte = static_cast<unsigned char>(device());
  }
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4: random
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // standard variant
  static const char kHex[] = "0123456789ABCDEF";
  std::string text = "{";
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10)
      text += '-';
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 0x0F];
  }
  text += '}';
  return text;
}

}  // namespace kestro

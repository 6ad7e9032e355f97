// Facts about the machine, the process and the clock, and new GUID texts.
// All thread-safe; none fails.
#pragma once

#include <cstdint>
#include <string>

namespace kestro {

// The platform's version, major and minor, as a number with four implied
// decimals (6.1 is 61000). This platform stands in as an NT-family system
// of version 6.1, so the engine's Windows 95 test (4.0 on platform 1)
// never holds.
std::int64_t GetWindowsVersion();
// The platform family: 2 (NT family).
std::int32_t GetWindowsPlatform();

// Milliseconds of the monotonic clock, wrapping at 2^32.
std::uint32_t GetTicks();
// The same clock read as the kernel last stamped it: it lags by up to one
// scheduler tick (a few ms) and costs a fraction of GetTicks, for timings
// taken around every statement.
std::uint32_t GetCoarseTicks();
// Stop minus Start in 32-bit arithmetic, correct across one wrap.
std::uint32_t GetElapsedTicks(std::uint32_t start, std::uint32_t stop);

// The host name up to its first '.', at most 15 bytes.
std::string GetMachineName();
std::uint32_t GetOwnProcessId();
// Whether a process with the id runs (as far as this process can see; a
// process of another user counts as running).
bool ProcessRuns(std::uint32_t pid);
// The kernel's id of the calling thread.
std::uint32_t GetOwnThreadId();

// The temporary directory ($TMPDIR when it names a directory, else /tmp)
// with a trailing '/', at most 255 bytes.
std::string GetTempDirectory();
// The current directory, at most 255 bytes; empty when it cannot be read.
std::string GetWorkingDirectory();

// A new random GUID in its 38-character braced text form,
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" with upper-case hex digits.
std::string CreateGuidText();

}  // namespace kestro

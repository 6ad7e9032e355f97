// The calling thread's last operating-system error and its translation into
// the engine's error codes. Every routine of the OS layer that fails records
// an errno value here before it returns; nothing else in the engine reads
// errno directly.
#pragma once

#include <cstdint>

namespace kestro {

// Engine error codes that an OS error can translate to.
inline constexpr std::uint16_t KESTRO_OSENOENT = 11010;   // file or path not found
inline constexpr std::uint16_t KESTRO_OSEMFILE = 11012;   // too many open files
inline constexpr std::uint16_t KESTRO_OSEACCES = 11013;   // access denied, sharing violation, exists
inline constexpr std::uint16_t KESTRO_OSEBADF = 11014;    // invalid handle
inline constexpr std::uint16_t KESTRO_OSENOMEM = 11016;   // out of memory
inline constexpr std::uint16_t KESTRO_OSENODEV = 11023;   // no such device
inline constexpr std::uint16_t KESTRO_OSENOTSAM = 11025;  // not the same device
inline constexpr std::uint16_t KESTRO_OSUNKNOWN = 11047;  // anything else, 0 included

// The last OS error (an errno value) recorded on the calling thread; 0 when
// none was recorded yet. Successful calls leave it as it was.
int GetLastOSError();

// Records errorNumber as the calling thread's last OS error.
void SetLastOSError(int errorNumber);

// The engine code for one errno value; the only such mapping in the engine.
std::uint16_t TranslateOSErrorCode(int errorNumber);

// The engine code for GetLastOSError(). Call it on the thread that made the
// failed call.
std::uint16_t TranslateOSError();

}  // namespace kestro

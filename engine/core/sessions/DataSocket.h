// TDataSocket: the blocking TCP client socket of a remote session. Opening
// resolves the host (or address) and the service (or port) and connects;
// sends never raise SIGPIPE, so a server that went away shows as a failed
// send, not as the end of the program. Failures are returned, with the OS
// error number kept in LastError.
//
// Threads: one thread at a time (the session's request lock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kestro {

class TDataSocket {
public:
  TDataSocket() = default;
  ~TDataSocket();
  TDataSocket(const TDataSocket&) = delete;
  TDataSocket& operator=(const TDataSocket&) = delete;

  // Connects to Host (or Address when Host is empty) at Service (or Port
  // when Service is empty), trying each address the name resolves to within
  // TimeoutMs each. False on failure.
  bool Open(const std::string& host, const std::string& address, std::int32_t port, const std::string& service,
            std::uint32_t timeoutMs);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

  // True when data (or the end of the stream) can be read within
  // Milliseconds.
  bool WaitForData(std::uint32_t milliseconds);
  // Sends up to Count bytes once there is room for some within TimeoutMs;
  // returns how many went, or -1 on failure (ETIMEDOUT when the peer took
  // nothing for that long).
  std::ptrdiff_t SendBuffer(const void* bytes, std::size_t count, std::uint32_t timeoutMs);
  // Receives up to Count bytes; returns how many came, 0 at the end of the
  // stream, -1 on failure.
  std::ptrdiff_t ReceiveBuffer(void* bytes, std::size_t count);

  // The OS error number of the last failure (0 for the end of the stream or
  // a name that does not resolve).
  int LastError() const { return lastError_; }

private:
  int fd_ = -1;
  int lastError_ = 0;
};

}  // namespace kestro

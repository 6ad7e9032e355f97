// The blocking TCP client socket: getaddrinfo, a connect bounded in time,
// poll for readability and for room to send, MSG_NOSIGNAL sends, EINTR
// retried.
#include "engine/core/sessions/DataSocket.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace kestro {

namespace {

// Connects Fd to Address within TimeoutMs: non-blocking for the connect,
// blocking again afterwards.
bool ConnectWithin(int fd, const addrinfo& address, std::uint32_t timeoutMs, int& error) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
    error = errno;
    return false;
  }
  if (connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
    if (errno != EINPROGRESS) {
      error = errno;
      return false;
    }
    pollfd waiting{fd, POLLOUT, 0};
    int ready;
    do {
      ready = poll(&waiting, 1, static_cast<int>(timeoutMs > INT_MAX ? INT_MAX : timeoutMs));
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) {
      error = ready == 0 ? ETIMEDOUT : errno;
      return false;
    }
    int result = 0;
    socklen_t length = sizeof result;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &result, &length) != 0 || result != 0) {
      error = result != 0 ? result : errno;
      return false;
    }
  }
  if (fcntl(fd, F_SETFL, flags) < 0) {
    error = errno;
    return false;
  }
  return true;
}

}  // namespace

TDataSocket::~TDataSocket() { Close(); }

bool TDataSocket::Open(const std::string& host, const std::string& address, std::int32_t port,
                       const std::string& service, std::uint32_t timeoutMs) {
  Close();
  lastError_ = 0;
  const std::string& node = host.empty() ? address : host;
  const std::string serviceText = service.empty() ? std::to_string(port) : service;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* found = nullptr;
  if (getaddrinfo(node.empty() ? nullptr : node.c_str(), serviceText.c_str(), &hints, &found) != 0 || !found)
    return false;
  for (const addrinfo* at = found; at; at = at->ai_next) {
    const int fd = socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC, at->ai_protocol);
    if (fd < 0) {
      lastError_ = errno;
      continue;
    }
    if (ConnectWithin(fd, *at, timeoutMs, lastError_)) {
      const int on = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      fd_ = fd;
      break;
    }
    close(fd);
  }
  freeaddrinfo(found);
  return fd_ >= 0;
}

void TDataSocket::Close() {
  if (fd_ < 0)
    return;
  close(fd_);
  fd_ = -1;
}

bool TDataSocket::WaitForData(std::uint32_t milliseconds) {
  if (fd_ < 0)
    return false;
  pollfd waiting{fd_, POLLIN, 0};
  int ready;
  do {
    ready = poll(&waiting, 1, static_cast<int>(milliseconds > INT_MAX ? INT_MAX : milliseconds));
  } while (ready < 0 && errno == EINTR);
  if (ready < 0)
    lastError_ = errno;
  // A hang-up or error also ends the wait: the receive that follows reports it.
  return ready > 0;
}

std::ptrdiff_t TDataSocket::SendBuffer(const void* bytes, std::size_t count, std::uint32_t timeoutMs) {
  if (fd_ < 0)
    return -1;
  // A blocking send would wait for as long as the peer does not read: the
  // wait for room is bounded, and the send takes only what fits.
  for (;;) {
    pollfd waiting{fd_, POLLOUT, 0};
    int ready;
    do {
      ready = poll(&waiting, 1, static_cast<int>(timeoutMs > INT_MAX ? INT_MAX : timeoutMs));
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) {
      lastError_ = ready == 0 ? ETIMEDOUT : errno;
      return -1;
    }
    ssize_t sent;
    do {
      sent = send(fd_, bytes, count, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (sent < 0 && errno == EINTR);
    if (sent >= 0)
      return sent;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      lastError_ = errno;
      return -1;
    }
  }
}

std::ptrdiff_t TDataSocket::ReceiveBuffer(void* bytes, std::size_t count) {
  if (fd_ < 0)
    return -1;
  ssize_t received;
  do {
    received = recv(fd_, bytes, count, 0);
  } while (received < 0 && errno == EINTR);
  if (received < 0)
    lastError_ = errno;
  else if (received == 0)
    lastError_ = 0;
  return received;
}

}  // namespace kestro

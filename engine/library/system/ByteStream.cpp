// Memory and OS-file byte streams. OS reads and writes go in pieces of at
// most 1 GiB, the most one call of the file layer takes.
#include "engine/library/system/ByteStream.h"

#include <algorithm>
#include <cstring>

#include "engine/library/system/OSFiles.h"

namespace kestro {

namespace {

// Two byte streams with one calling convention: Read and Write return the number of bytes moved,
// Seek the new position, and -1 reports a failure. The memory stream keeps its bytes and a
// position of its own, and grows when written past its end. The file stream leaves the position to
// the OS handle, which has to be opened or created first, and splits large transfers into pieces.
constexpr std::int64_t kMaxPiece = std::int64_t{1} << 30;

}  // namespace

// ---------------------------------------------------------------------------
// Memory

std::int64_t TMemoryByteStream::Read(void* buffer, std::int64_t count) {
  if (count < 0)
    return -1;
  // A position at or past the end is no error; it reads as end of stream.
  if (position_ >= bytes_.size() || count == 0)
    return 0;
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), bytes_.size() - position_);
  std::memcpy(buffer, bytes_.data() + position_, n);
  position_ += n;
  return static_cast<std::int64_t>(n);
}

std::int64_t TMemoryByteStream::Write(const void* buffer, std::int64_t count) {
  if (count < 0)
    return -1;
  if (count == 0)
    return 0;
  const std::size_t n = static_cast<std::size_t>(count);
  // After a seek past the end, resize also fills the gap: with 4 bytes held and position 10,
  // writing 2 bytes gives 12.
  if (position_ + n > bytes_.size())
    bytes_.resize(position_ + n);
  std::memcpy(bytes_.data() + position_, buffer, n);
  position_ += n;
  return count;
}

std::int64_t TMemoryByteStream::Seek(int origin, std::int64_t offset) {
  std::int64_t base = 0;
  if (origin == OS_SEEK_CURRENT)
    base = static_cast<std::int64_t>(position_);
  else if (origin == OS_SEEK_END)
    base = static_cast<std::int64_t>(bytes_.size());
  else if (origin != OS_SEEK_BEGIN)
    return -1;
  std::int64_t target = 0;
  // Targets before the start or beyond the 64-bit range are refused with the position unchanged;
  // one past the end is accepted.
  if (__builtin_add_overflow(base, offset, &target) || target < 0)
    return -1;
  position_ = static_cast<std::size_t>(target);
  return target;
}

// ---------------------------------------------------------------------------
// OS file

bool TOSFileByteStream::Open(const std::string& fileName, bool readOnly) {
  // An already open file is closed first, as its handle would otherwise be lost.
  Close();
  handle_ = OpenOSFile(fileName, {.ReadOnly = readOnly});
  return IsOpen();
}

bool TOSFileByteStream::Create(const std::string& fileName) {
  Close();
  handle_ = CreateOSFile(fileName, false, false);
  return IsOpen();
}

bool TOSFileByteStream::Close() {
  if (!IsOpen())
    return true;
  const bool closed = CloseOSFile(handle_);
  // The handle is dropped even when closing failed, so it is not closed twice.
  handle_ = INVALID_OS_HANDLE;
  return closed;
}

std::int64_t TOSFileByteStream::Read(void* buffer, std::int64_t count) {
  if (!IsOpen() || count < 0)
    return -1;
  auto* at = static_cast<std::uint8_t*>(buffer);
  std::int64_t done = 0;
  while (done < count) {
    const auto piece = static_cast<std::int32_t>(std::min(count - done, kMaxPiece));
    const std::int32_t n = ReadOSFile(handle_, at + done, piece);
    if (n < 0)
      return -1;
    done += n;
    // A short piece means the end of the file, so the count so far is returned.
    if (n < piece)
      break;
  }
  return done;
}

std::int64_t TOSFileByteStream::Write(const void* buffer, std::int64_t count) {
  if (!IsOpen() || count < 0)
    return -1;
  const auto* at = static_cast<const std::uint8_t*>(buffer);
  std::int64_t done = 0;
  while (done < count) {
    const auto piece = static_cast<std::int32_t>(std::min(count - done, kMaxPiece));
    // A partly written piece counts as failure, though earlier pieces are already in the file.
    if (WriteOSFile(handle_, at + done, piece) != piece)
      return -1;
    done += piece;
  }
  return done;
}

std::int64_t TOSFileByteStream::Seek(int origin, std::int64_t offset) {
  return IsOpen() ? SeekOSFile(handle_, origin, offset) : -1;
}

std::int64_t TOSFileByteStream::Size() {
  if (!IsOpen())
    return -1;
  const std::int64_t position = SeekOSFile(handle_, OS_SEEK_CURRENT, 0);
  if (position < 0)
    return -1;
  const std::int64_t size = SeekOSFile(handle_, OS_SEEK_END, 0);
  // The old position is restored even when the seek to the end failed.
  if (SeekOSFile(handle_, OS_SEEK_BEGIN, position) < 0)
    return -1;
  return size;
}

}  // namespace kestro

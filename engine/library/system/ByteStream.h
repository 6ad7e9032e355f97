// Byte streams of the engine: a position over bytes that can be read,
// written and sought, held in memory (TMemoryByteStream) or in an OS file
// through the file layer (TOSFileByteStream). None throws; failures return
// -1 or false and OS failures leave their errno for GetLastOSError.
// A stream is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/library/system/OSFileLayer.h"

namespace kestro {

class TByteStream {
public:
  virtual ~TByteStream() = default;
  // Up to Count bytes at the position, which moves past them; the bytes
  // read (0 at the end), or -1.
  virtual std::int64_t Read(void* buffer, std::int64_t count) = 0;
  // Count bytes at the position, growing the stream; Count, or -1.
  virtual std::int64_t Write(const void* buffer, std::int64_t count) = 0;
  // Origin OS_SEEK_BEGIN, OS_SEEK_CURRENT or OS_SEEK_END; the new position,
  // or -1 for a position below 0.
  virtual std::int64_t Seek(int origin, std::int64_t offset) = 0;
  // The stream's length in bytes, or -1.
  virtual std::int64_t Size() = 0;

  std::int64_t Position() { return Seek(OS_SEEK_CURRENT, 0); }
  // Exactly Count bytes, else false.
  bool ReadAll(void* buffer, std::int64_t count) { return Read(buffer, count) == count; }
  bool WriteAll(const void* buffer, std::int64_t count) { return Write(buffer, count) == count; }
};

// Bytes in memory that grow as they are written past their end (a gap is
// zero-filled).
class TMemoryByteStream final : public TByteStream {
public:
  TMemoryByteStream() = default;
  explicit TMemoryByteStream(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(int origin, std::int64_t offset) override;
  std::int64_t Size() override { return static_cast<std::int64_t>(bytes_.size()); }

  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
  std::vector<std::uint8_t> TakeBytes() {
    position_ = 0;
    return std::move(bytes_);
  }

private:
  std::vector<std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

// An OS file opened (or created) by the stream and closed with it. Every
// call passes through the installed file layer.
class TOSFileByteStream final : public TByteStream {
public:
  TOSFileByteStream() = default;
  ~TOSFileByteStream() override { Close(); }
  TOSFileByteStream(const TOSFileByteStream&) = delete;
  TOSFileByteStream& operator=(const TOSFileByteStream&) = delete;

  // Opens an existing file (shared), or creates / empties one; false on
  // failure (the stream stays closed).
  bool Open(const std::string& fileName, bool readOnly);
  bool Create(const std::string& fileName);
  // False when the OS refused the close; the handle is gone either way.
  bool Close();
  bool IsOpen() const { return handle_ != INVALID_OS_HANDLE; }

  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(int origin, std::int64_t offset) override;
  std::int64_t Size() override;

private:
  TOSHandle handle_ = INVALID_OS_HANDLE;
};

}  // namespace kestro

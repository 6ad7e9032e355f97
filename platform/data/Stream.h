// Byte streams: the abstract stream that BLOB fields read and write through,
// and a memory stream. A stream is used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/data/DatabaseError.h"

namespace plat {

enum TSeekOrigin { soBeginning, soCurrent, soEnd };

class EStreamError : public Exception {
public:
  explicit EStreamError(std::string message) : Exception(std::move(message)) {}
};

class TStream {
public:
  virtual ~TStream() = default;
  // Reads up to count bytes at the position; returns the bytes read.
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  // Writes count bytes at the position, growing the stream; returns count.
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // Moves the position; returns the new one. No bounds are applied.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  // Grows (zero-filled) or truncates the stream.
  virtual void SetSize(int64_t size) = 0;
  virtual int64_t Size();

  int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t position) { Seek(position, soBeginning); }
  // Read or write exactly count bytes; EStreamError "Stream read error" /
  // "Stream write error" otherwise.
  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);
  // Copies count bytes from source at its position (0: all of source from its start).
  int64_t CopyFrom(TStream& source, int64_t count);
  // The whole stream from its start as bytes; the position ends at the end.
  std::string ReadAll();
  void WriteString(const std::string& bytes) { WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size())); }
};

class TMemoryStream : public TStream {
public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::string bytes) : data_(bytes.begin(), bytes.end()) {}
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t size) override;
  int64_t Size() override { return static_cast<int64_t>(data_.size()); }
  void Clear() {
    data_.clear();
    position_ = 0;
  }
  const std::vector<uint8_t>& Bytes() const { return data_; }
  std::string DataString() const { return std::string(data_.begin(), data_.end()); }

private:
  std::vector<uint8_t> data_;
  int64_t position_ = 0;
};

}  // namespace plat

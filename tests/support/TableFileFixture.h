// A stand-in for the shared open table that owns a table's files: answers
// what the buffered files ask (names, transaction, flush and change-check
// settings) and enciphers with a simple self-inverse transform, so that
// tests see encrypted bytes differ on disk. Plus a helper that reads a file's
// raw bytes, and one that tells which engine error an action raises. One
// per test; not thread-safe.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/components/EngineError.h"
#include "engine/core/files/BufferedFile.h"

namespace qv7test {

class TFakeTableContext : public kestro::TTableContext {
public:
  std::string TableName = "Customer";
  std::string DatabaseName = "Sales";
  bool Transaction = false;
  bool Written = false;
  bool StrictDetection = false;
  bool ForceFlush = false;
  // The next change check reports a change by another process this many
  // times (then none again).
  int ChangesToReport = 0;
  int ChangeChecks = 0;

  std::string GetTableName() const override { return TableName; }
  std::string GetDatabaseName() const override { return DatabaseName; }
  bool InTransaction() const override { return Transaction; }
  bool FilesWritten() const override { return Written; }
  void SetFilesWritten() override { Written = true; }
  bool StrictChangeDetection() const override { return StrictDetection; }
  bool ForceBufferFlush() const override { return ForceFlush; }
  bool CheckForChanges(kestro::TDataCursor*) override {
    ++ChangeChecks;
    if (ChangesToReport > 0) {
      --ChangesToReport;
      return true;
    }
    return false;
  }
  std::int32_t ReadAheadCount(kestro::TDataCursor*, kestro::TTableFileKind, kestro::TReadDirection) override {
    return 1;
  }
  // Whole 8-byte blocks only, as the table cipher works.
  void EncryptTableBuffer(void* buffer, std::size_t length) override { Transform(buffer, length); }
  void DecryptTableBuffer(void* buffer, std::size_t length) override { Transform(buffer, length); }
  void VerifyPassword(const std::uint8_t*) override {}

private:
  static void Transform(void* buffer, std::size_t length) {
    auto* p = static_cast<std::uint8_t*>(buffer);
    for (std::size_t i = 0; i < length / 8 * 8; ++i)
      p[i] ^= static_cast<std::uint8_t>(0xA5 + (i % 8) * 17);
  }
};

// The whole content of a file on disk.
inline std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The engine error code Action raises, or 0 when it raises none. Other
// exceptions pass on.
template <typename F>
std::uint16_t EngineErrorOf(F&& action) {
  try {
    action();
  } catch (const kestro::EKESTROEngineError& e) {
    return e.ErrorCode();
  }
  return 0;
}

// Replaces the content of a file on disk.
inline void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Overwrites Bytes at Offset of a file on disk, leaving the rest as it is
// (cheaper than rewriting a file in a loop).
inline void PatchFileBytes(const std::string& path, std::size_t offset, const std::uint8_t* bytes, std::size_t count) {
  std::fstream io(path, std::ios::binary | std::ios::in | std::ios::out);
  io.seekp(static_cast<std::streamoff>(offset));
  io.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(count));
}

}  // namespace qv7test

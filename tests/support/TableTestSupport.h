// Stand-ins for the session and the database directory that the lock file and
// the shared open tables ask things of, a directory bundle with its lock file,
// raw access to lock files, a probe that tests byte ranges through a handle of
// its own (as another process would see them), and a small table to work on.
#pragma once

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/components/EngineError.h"
#include "engine/core/engine/DataEngine.h"
#include "engine/core/tables/DataPassword.h"
#include "engine/core/tables/DataTable.h"
#include "engine/core/tables/DirectoryContext.h"
#include "engine/core/tables/LockFile.h"
#include "engine/library/system/OSFiles.h"
#include "engine/library/text/Strings.h"
#include "tests/support/TableFileFixture.h"

namespace qv7test {

class TFakeSession : public kestro::TSessionContext {
public:
  bool Remote = false;
  std::uint8_t RetryCount = 2;
  std::uint16_t WaitTime = 1;
  bool Strict = false;
  bool ForceFlush = false;
  // The password hook: whether to look again. Counts its calls.
  std::function<bool()> OnPassword;
  int PasswordAsks = 0;
  kestro::TDataEngine* Engine = nullptr;  // for passwords
  std::vector<std::unique_ptr<kestro::TDataPassword>> Passwords;

  bool IsRemote() const override { return Remote; }
  std::uint8_t LockRetryCount() const override { return RetryCount; }
  std::uint16_t LockWaitTime() const override { return WaitTime; }
  bool StrictChangeDetection() const override { return Strict; }
  bool ForceBufferFlush() const override { return ForceFlush; }
  kestro::TDataPassword* FindPassword(std::string_view text) override {
    for (auto& p : Passwords)
      if (p->Text() == text)
        return p.get();
    return nullptr;
  }
  kestro::TDataPassword* FindPasswordByDigest(const std::uint8_t* stored) override {
    for (auto& p : Passwords)
      if (p->Fits(*Engine, stored))
        return p.get();
    return nullptr;
  }
  void AddPassword(std::string_view text) override {
    if (!text.empty() && !FindPassword(text))
      Passwords.push_back(std::make_unique<kestro::TDataPassword>(*Engine, text));
  }
  bool AskPassword() override {
    ++PasswordAsks;
    return OnPassword ? OnPassword() : false;
  }
};

class TFakeDirectory : public kestro::TDirectoryContext {
public:
  // Path: a directory (a '/' is added) or "Memory".
  TFakeDirectory(kestro::TDataEngine& engine, TFakeSession& session, const std::string& path)
      : engine_(engine), session_(session) {
    memory_ = kestro::IsMemoryDatabaseName(path);
    path_ = memory_ ? std::string() : kestro::AddTrailingBackslash(path);
    name_ = memory_ ? "Memory" : kestro::RemoveTrailingBackslash(path_);
  }

  bool KeepOpen = false;
  bool Restricted = false;
  kestro::TDataDirectoryLocks* LockFile = nullptr;

  std::string GetPath() const override { return path_; }
  bool IsMemory() const override { return memory_; }
  std::string GetDatabaseName() const override { return name_; }
  void GetTableNames(std::vector<std::string>& names) override {
    engine_.ListFileNames(memory_, path_ + "*" + engine_.Settings.TableDataExtension, names, false);
  }
  bool KeepTablesOpen() const override { return KeepOpen; }
  bool RestrictedTransaction() const override { return Restricted; }
  kestro::TDataDirectoryLocks* Locks() override { return LockFile; }
  kestro::TSessionContext& Session() override { return session_; }

private:
  kestro::TDataEngine& engine_;
  TFakeSession& session_;
  std::string path_;
  std::string name_;
  bool memory_ = false;
};

// One session's view of a directory: the session, the directory and its
// opened lock file, as a session of the engine would hold them.
struct TSessionDirectory {
  TSessionDirectory(kestro::TDataEngine& engine, const std::string& path)
      : Directory(engine, Session, path), Locks(engine, Directory) {
    Session.Engine = &engine;
    Directory.LockFile = &Locks;
    Locks.Open();
  }
  TFakeSession Session;
  TFakeDirectory Directory;
  kestro::TDataDirectoryLocks Locks;
};

// The engine error code F raised, 0 when it raised none.
inline std::uint16_t CodeOf(const std::function<void()>& f) { return EngineErrorOf(f); }

// A lock file's fields as they are on disk.
struct TRawLockFile {
  std::int32_t Counter = 0;
  std::int32_t N = 0;
  std::vector<std::string> Names;
  std::size_t Size = 0;
};

inline void PutLE32(std::vector<std::uint8_t>& out, std::int32_t value) {
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i)));
}

// The bytes of a lock file; N is computed unless given.
inline constexpr std::int64_t kComputedN = INT64_MIN;
inline std::vector<std::uint8_t> LockFileBytes(std::int32_t counter, const std::vector<std::string>& names,
                                               std::int64_t n = kComputedN) {
  std::vector<std::uint8_t> body;
  for (const std::string& name : names) {
    body.push_back(static_cast<std::uint8_t>(name.size()));
    body.insert(body.end(), name.begin(), name.end());
  }
  std::vector<std::uint8_t> out;
  PutLE32(out, counter);
  PutLE32(out, n != kComputedN ? static_cast<std::int32_t>(n) : static_cast<std::int32_t>(4 + body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// Replaces the whole file through the OS layer (another writer's view).
inline bool WriteWholeFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  kestro::TOSHandle h = kestro::OpenOSFile(name, {});
  if (h == kestro::INVALID_OS_HANDLE)
    h = kestro::CreateOSFile(name, false, false);
  if (h == kestro::INVALID_OS_HANDLE)
    return false;
  bool ok = kestro::SeekOSFile(h, kestro::OS_SEEK_BEGIN, 0) == 0 &&
            kestro::WriteOSFile(h, bytes.data(), static_cast<std::int32_t>(bytes.size())) ==
                static_cast<std::int32_t>(bytes.size()) &&
            kestro::TruncateOSFile(h);
  kestro::CloseOSFile(h);
  return ok;
}

// The file's bytes as the disk holds them; a file open exclusively elsewhere
// is read too (the share modes keep out engine opens, not this).
inline std::vector<std::uint8_t> ReadWholeFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline TRawLockFile ReadRawLockFile(const std::string& name) {
  TRawLockFile raw;
  const std::vector<std::uint8_t> bytes = ReadWholeFile(name);
  raw.Size = bytes.size();
  auto get = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
      v = v << 8 | bytes[at + static_cast<std::size_t>(i)];
    return static_cast<std::int32_t>(v);
  };
  if (bytes.size() < 8)
    return raw;
  raw.Counter = get(0);
  raw.N = get(4);
  for (std::size_t at = 8; at < bytes.size();) {
    const std::size_t length = bytes[at];
    if (at + 1 + length > bytes.size())
      break;
    raw.Names.emplace_back(reinterpret_cast<const char*>(bytes.data() + at + 1), length);
    at += 1 + length;
  }
  return raw;
}

// Tests byte ranges of a file through an OS handle of its own: what another
// process sees of the locks this process holds.
class TLockProbe {
public:
  explicit TLockProbe(const std::string& fileName) : handle_(kestro::OpenOSFile(fileName, {})) {}
  ~TLockProbe() {
    if (handle_ != kestro::INVALID_OS_HANDLE)
      kestro::CloseOSFile(handle_);
  }
  TLockProbe(const TLockProbe&) = delete;
  TLockProbe& operator=(const TLockProbe&) = delete;

  bool IsOpen() const { return handle_ != kestro::INVALID_OS_HANDLE; }
  // True when the whole range could be locked now (it is released again).
  bool Free(std::uint64_t offset, std::uint64_t length = 1) {
    const auto o = static_cast<std::int64_t>(offset);
    const auto l = static_cast<std::int64_t>(length);
    if (!kestro::LockOSFileRange(handle_, o, l))
      return false;
    kestro::UnlockOSFileRange(handle_, o, l);
    return true;
  }
  // Takes a range and keeps it until Release or the probe's end.
  bool Hold(std::uint64_t offset, std::uint64_t length = 1) {
    return kestro::LockOSFileRange(handle_, static_cast<std::int64_t>(offset), static_cast<std::int64_t>(length));
  }
  bool Release(std::uint64_t offset, std::uint64_t length = 1) {
    return kestro::UnlockOSFileRange(handle_, static_cast<std::int64_t>(offset), static_cast<std::int64_t>(length));
  }

private:
  kestro::TOSHandle handle_;
};

// ID Integer, Name String(20): the table every test works on.
inline kestro::TTableCreation OrdersTable() {
  using namespace kestro;
  TTableCreation creation;
  uint16_t offset = kRecordFieldsOffset;
  int16_t number = 1;
  for (auto [name, type, size] : {std::tuple{"ID", dtInteger, 0}, std::tuple{"Name", dtString, 20}}) {
    TFieldDefinition d{};
    d.FieldNo = number++;
    d.Name.Assign(name);
    d.DataType = static_cast<uint8_t>(type);
    d.Size = static_cast<uint16_t>(size);
    SetFieldValueSize(d);
    SetFieldScale(d);
    d.Offset = offset;
    offset = static_cast<uint16_t>(offset + d.ValueSize + 1);
    creation.Fields.push_back(d);
  }
  TIndexDefinition primary{};
  InitDefaultPrimaryIndex(primary);
  TIndexDefinition byName{};
  byName.Name.Assign("ByName");
  byName.FieldCount = 1;
  byName.FieldNumbers[0] = 2;
  byName.KeyLength = static_cast<uint16_t>(GetIndexKeyLength(byName, creation.Fields));
  creation.Indexes = {primary, byName};
  return creation;
}

// Appends Count records the way a writer does: under the table's write lock,
// handed to WriteBuffers (which a transaction keeps back) before the lock goes.
inline void Append(kestro::TDataTable& table, int count) {
  using namespace kestro;
  table.WriteLockTable();
  TDataFile& file = table.DataFile();
  for (int i = 0; i < count; ++i) {
    TRecord* record = nullptr;
    ASSERT_TRUE(file.AllocRecordSlot(nullptr, record));
    std::memset(record->Data() + kRecordFieldsOffset, 0, record->DataSize() - kRecordFieldsOffset);
    record->SetStatus(kRecordLive);
    record->SetRecordID(file.IncrementLastRecordID());
    file.IncrementRecordCount();
    file.ReleaseBuffer(record);
  }
  table.WriteBuffers();
  table.WriteUnlockTable();
  table.ReadUnlockTable();
}

// Lock waits short enough for tests: three tries 1 ms apart for each kind.
inline void UseShortLockWaits(kestro::TEngineSettings& s) {
  s.TableReadLockRetryCount = s.TableWriteLockRetryCount = s.TableTransLockRetryCount = 3;
  s.TableReadLockWaitTime = s.TableWriteLockWaitTime = s.TableTransLockWaitTime = 1;
}

// The engine of a forked child: a fresh engine object installed as the
// process's engine, so nothing of the parent's open files is shared.
inline kestro::TDataEngine& ChildEngine(bool largeFileSupport) {
  auto* engine = new kestro::TDataEngine();  // lives until the child exits
  engine->Settings.LargeFileSupport = largeFileSupport;
  kestro::SetDataEngine(engine);
  engine->Activate(engine->Settings.LockFileName);
  return *engine;
}

}  // namespace qv7test

// Fault injection in front of another file layer; the rules it keeps are in
// FaultFileLayer.h.
#include "engine/library/system/FaultFileLayer.h"

#include "engine/library/system/OSErrors.h"
#include "engine/library/system/PosixFileLayer.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace kestro {

TFaultFileLayer::TFaultFileLayer() : TFaultFileLayer(TPosixFileLayer::Instance()) {}

TFaultFileLayer::TFaultFileLayer(TOSFileLayer& inner) : inner_(inner) {}

TFaultFileLayer::~TFaultFileLayer() {
  // Handles left open are closed so that no descriptor outlives the layer.
  for (auto& [handle, key] : openFiles_)
    inner_.Close(handle);
}

void TFaultFileLayer::FailCall(std::uint32_t mask, std::uint64_t nth, int errorNumber, bool persistent) {
  std::lock_guard<std::mutex> guard(mutex_);
  rules_.push_back({mask, std::max<std::uint64_t>(nth, 1), errorNumber, persistent});
}

void TFaultFileLayer::ClearFailures() {
  std::lock_guard<std::mutex> guard(mutex_);
  rules_.clear();
}

void TFaultFileLayer::SetFreeSpace(std::int64_t bytes) {
  std::lock_guard<std::mutex> guard(mutex_);
  freeSpace_ = bytes < 0 ? -1 : bytes;
}

std::int64_t TFaultFileLayer::FreeSpace() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return freeSpace_;
}

std::uint64_t TFaultFileLayer::CallCount(std::uint32_t mask) const {
  std::lock_guard<std::mutex> guard(mutex_);
  std::uint64_t total = 0;
  for (auto& [call, count] : counts_)
    if (call & mask)
      total += count;
  return total;
}

std::int32_t TFaultFileLayer::LargestRead() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return largestRead_;
}

bool TFaultFileLayer::Injected(std::uint32_t call) {
  ++counts_[call];
  int errorNumber = 0;
  for (auto it = rules_.begin(); it != rules_.end();) {
    if ((it->mask & call) == 0) {
      ++it;
      continue;
    }
    if (it->remaining > 1) {
      --it->remaining;
      ++it;
      continue;
    }
    if (errorNumber == 0)
      errorNumber = it->errorNumber;
    it = it->persistent ? it + 1 : rules_.erase(it);
  }
  if (errorNumber == 0)
    return false;
  SetLastOSError(errorNumber);
  return true;
}

std::string TFaultFileLayer::KeyOf(const std::string& fileName) const {
  char* resolved = realpath(fileName.c_str(), nullptr);
  if (!resolved)
    return fileName;
  std::string key(resolved);
  std::free(resolved);
  return key;
}

std::int64_t TFaultFileLayer::SizeOf(TOSHandle handle) {
  std::int64_t position = inner_.Seek(handle, OS_SEEK_CURRENT, 0);
  std::int64_t size = inner_.Seek(handle, OS_SEEK_END, 0);
  inner_.Seek(handle, OS_SEEK_BEGIN, position);
  return size;
}

// Keeps what the bytes [offset, offset + length) held before an unflushed
// change, as far as they lie inside the flushed size; the handle's position
// is left where it was.
void TFaultFileLayer::Remember(const std::string& key, TOSHandle handle, std::int64_t offset, std::int64_t length,
                               std::int64_t size) {
  auto [it, added] = pending_.try_emplace(key);
  if (added)
    it->second.flushedSize = size;
  TPending& pending = it->second;
  std::int64_t end = std::min(offset + length, std::min(pending.flushedSize, size));
  if (offset >= end)
    return;
  std::string old(static_cast<std::size_t>(end - offset), '\0');
  std::int64_t position = inner_.Seek(handle, OS_SEEK_CURRENT, 0);
  inner_.Seek(handle, OS_SEEK_BEGIN, offset);
  std::int32_t got = inner_.Read(handle, old.data(), static_cast<std::int32_t>(old.size()));
  inner_.Seek(handle, OS_SEEK_BEGIN, position);
  if (got > 0) {
    old.resize(static_cast<std::size_t>(got));
    pending.replaced.emplace_back(offset, std::move(old));
  }
}

bool TFaultFileLayer::Crash() {
  std::lock_guard<std::mutex> guard(mutex_);
  for (auto& [handle, key] : openFiles_)
    inner_.Close(handle);
  openFiles_.clear();
  bool ok = true;
  for (auto& [key, pending] : pending_) {
    TOSHandle handle = inner_.Open(key, {});
    if (handle == INVALID_OS_HANDLE) {
      ok = false;
      continue;
    }
    ok =
        inner_.Seek(handle, OS_SEEK_BEGIN, pending.flushedSize) == pending.flushedSize && inner_.Truncate(handle) && ok;
    for (auto it = pending.replaced.rbegin(); it != pending.replaced.rend(); ++it) {
      auto size = static_cast<std::int32_t>(it->second.size());
      ok = inner_.Seek(handle, OS_SEEK_BEGIN, it->first) == it->first &&
           inner_.Write(handle, it->second.data(), size) == size && ok;
    }
    inner_.Close(handle);
  }
  pending_.clear();
  return ok;
}

bool TFaultFileLayer::HasUnflushedWrites(const std::string& fileName) const {
  std::lock_guard<std::mutex> guard(mutex_);
  return pending_.count(KeyOf(fileName)) != 0;
}

TOSHandle TFaultFileLayer::Open(const std::string& fileName, const TOSOpen& how) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (Injected(OS_CALL_OPEN))
    return INVALID_OS_HANDLE;
  TOSHandle handle = inner_.Open(fileName, how);
  if (handle != INVALID_OS_HANDLE)
    openFiles_[handle] = KeyOf(fileName);
  return handle;
}

TOSHandle TFaultFileLayer::Create(const std::string& fileName, bool temporary, bool hidden) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (Injected(OS_CALL_CREATE))
    return INVALID_OS_HANDLE;
  TOSHandle handle = inner_.Create(fileName, temporary, hidden);
  if (handle != INVALID_OS_HANDLE) {
    std::string key = KeyOf(fileName);
    openFiles_[handle] = key;
    pending_[key] = TPending{};  // empty until flushed
  }
  return handle;
}

bool TFaultFileLayer::Close(TOSHandle handle) {
  std::lock_guard<std::mutex> guard(mutex_);
  bool injected = Injected(OS_CALL_CLOSE);
  int errorNumber = GetLastOSError();
  bool closed = inner_.Close(handle);
  openFiles_.erase(handle);
  if (injected)
    SetLastOSError(errorNumber);
  return closed && !injected;
}

bool TFaultFileLayer::Delete(const std::string& fileName) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (Injected(OS_CALL_DELETE))
    return false;
  std::string key = KeyOf(fileName);
  if (!inner_.Delete(fileName))
    return false;
  pending_.erase(key);
  return true;
}

bool TFaultFileLayer::Rename(const std::string& oldName, const std::string& newName) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (Injected(OS_CALL_RENAME))
    return false;
  std::string oldKey = KeyOf(oldName);
  if (!inner_.Rename(oldName, newName))
    return false;
  auto it = pending_.find(oldKey);
  if (it != pending_.end()) {
    TPending moved = std::move(it->second);
    pending_.erase(it);
    pending_[KeyOf(newName)] = std::move(moved);
  }
  return true;
}

std::int64_t TFaultFileLayer::Seek(TOSHandle handle, int moveMethod, std::int64_t distance) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (Injected(OS_CALL_SEEK))
    return -1;
  return inner_.Seek(handle, moveMethod, distance);
}

std::int32_t TFaultFileLayer::Read(TOSHandle handle, void* buffer, std::int32_t count) {
  std::lock_guard<std::mutex> guard(mutex_);
  largestRead_ = std::max(largestRead_, count);
  if (Injected(OS_CALL_READ))
    return -1;
  return inner_.Read(handle, buffer, count);
}

std::int32_t TFaultFileLayer::Write(TOSHandle handle, const void* buffer, std::int32_t count) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (Injected(OS_CALL_WRITE))
    return -1;
  auto file = openFiles_.find(handle);
  if (file == openFiles_.end() || count <= 0)
    return inner_.Write(handle, buffer, count);
  std::int64_t position = inner_.Seek(handle, OS_SEEK_CURRENT, 0);
  std::int64_t size = SizeOf(handle);
  if (position < 0 || size < 0)
    return inner_.Write(handle, buffer, count);
  std::int32_t fits = count;
  std::int64_t growth = std::max<std::int64_t>(0, position + count - size);
  if (freeSpace_ >= 0 && growth > freeSpace_)
    fits = static_cast<std::int32_t>(count - (growth - freeSpace_));
  Remember(file->second, handle, position, fits, size);
  std::int32_t written = fits > 0 ? inner_.Write(handle, buffer, fits) : 0;
  if (written > 0 && freeSpace_ >= 0)
    freeSpace_ -= std::max<std::int64_t>(0, position + written - size);
  if (fits < count && written >= 0) {
    SetLastOSError(ENOSPC);
    return -1;
  }
  return written;
}

bool TFaultFileLayer::WriteMany(TOSHandle handle, const TOSWrite* writes, std::int32_t count) {
  // What a write takes from the free space depends on the writes before it.
  if (FreeSpace() >= 0)
    return TOSFileLayer::WriteMany(handle, writes, count);
  std::lock_guard<std::mutex> guard(mutex_);
  std::int32_t made = 0;
  while (made < count && !Injected(OS_CALL_SEEK) && !Injected(OS_CALL_WRITE))
    ++made;
  const int injected = made < count ? GetLastOSError() : 0;
  // Each write's old bytes are kept as the file holds them before the batch:
  // a crash puts the oldest bytes kept back last, so those of a write that
  // another in the batch covered first come out the same.
  auto file = openFiles_.find(handle);
  const std::int64_t size = file != openFiles_.end() && made > 0 ? SizeOf(handle) : -1;
  for (std::int32_t i = 0; i < made && size >= 0; ++i)
    if (writes[i].Count > 0 && writes[i].Offset >= 0)
      Remember(file->second, handle, writes[i].Offset, writes[i].Count, size);
  if (!inner_.WriteMany(handle, writes, made))
    return false;
  if (injected == 0)
    return true;
  SetLastOSError(injected);
  return false;
}

bool TFaultFileLayer::Truncate(TOSHandle handle) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (Injected(OS_CALL_TRUNCATE))
    return false;
  auto file = openFiles_.find(handle);
  if (file != openFiles_.end()) {
    std::int64_t position = inner_.Seek(handle, OS_SEEK_CURRENT, 0);
    std::int64_t size = SizeOf(handle);
    if (position >= 0 && size >= 0)
      Remember(file->second, handle, position, std::max<std::int64_t>(0, size - position), size);
  }
  return inner_.Truncate(handle);
}

bool TFaultFileLayer::Flush(TOSHandle handle) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (Injected(OS_CALL_FLUSH))
    return false;
  if (!inner_.Flush(handle))
    return false;
  auto file = openFiles_.find(handle);
  if (file != openFiles_.end())
    pending_.erase(file->second);
  return true;
}

bool TFaultFileLayer::LockRange(TOSHandle handle, std::int64_t offset, std::int64_t length) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (Injected(OS_CALL_LOCK))
    return false;
  return inner_.LockRange(handle, offset, length);
}

bool TFaultFileLayer::UnlockRange(TOSHandle handle, std::int64_t offset, std::int64_t length) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (Injected(OS_CALL_UNLOCK))
    return false;
  return inner_.UnlockRange(handle, offset, length);
}

}  // namespace kestro

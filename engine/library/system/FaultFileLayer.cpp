// Fault injection in front of another file layer; the rules it keeps are in
// FaultFileLayer.h.
#include "engine/library/system/FaultFileLayer.h"

#include "engine/library/system/OSErrors.h"
#include "engine/library/system/PosixFileLayer.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>

namespace kestro {

namespace {

// CutContent decides sector by sector what survived a power cut. Offset 1300, for one, lies in
// sector 2, which spans bytes 1024 to 1535.
constexpr std::int64_t kSector = 512;

// Gives the folder that names_ is keyed by: "/a/b" gives "/a", "/b" gives "/" because a slash at
// index 0 is kept, and a bare "b" gives ".". SyncDirectory must arrive at the same spelling to
// find the entry.
std::string FolderOfKey(const std::string& key) {
  const std::size_t slash = key.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : key.substr(0, slash == 0 ? 1 : slash);
}

std::string BareOfKey(const std::string& key) {
  const std::size_t slash = key.find_last_of('/');
  return slash == std::string::npos ? key : key.substr(slash + 1);
}

// Puts back together what FolderOfKey and BareOfKey took apart; the root already ends in a slash
// and gets no second one.
std::string JoinKey(const std::string& folder, const std::string& bare) {
  return folder == "/" ? folder + bare : folder + "/" + bare;
}

// The whole file, read past the layers (no share or lock is taken).
std::string ReadBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool WriteBytes(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// Makes Image hold Bytes at Offset, growing it with zeros as a write does.
void Place(std::string& image, std::int64_t offset, const std::string& bytes) {
  const auto at = static_cast<std::size_t>(offset);
  // The image grows here but never shrinks, so a caller that needs a shorter one resizes it
  // afterwards. With 3 bytes held, placing 2 bytes at offset 5 gives 7 bytes, of which bytes 3 and
  // 4 are zero.
  if (image.size() < at + bytes.size())
    image.resize(at + bytes.size(), '\0');
  image.replace(at, bytes.size(), bytes);
}

// The result is a full 512 bytes even at or past the end of the image, zero-padded, so that
// versions of a sector can be spliced at any split. From a 700-byte image, sector 1 takes 188
// bytes and 324 zeros.
std::string SectorOf(const std::string& image, std::int64_t sector) {
  std::string bytes(static_cast<std::size_t>(kSector), '\0');
  const auto at = static_cast<std::size_t>(sector * kSector);
  if (at < image.size())
    bytes.replace(0, std::min(bytes.size(), image.size() - at), image, at, std::min(bytes.size(), image.size() - at));
  return bytes;
}

}  // namespace

TFaultFileLayer::TFaultFileLayer() : TFaultFileLayer(TPosixFileLayer::Instance()) {}

// The inner layer is held by reference and is still called in the destructor, so it must outlive
// this object.
TFaultFileLayer::TFaultFileLayer(TOSFileLayer& inner) : inner_(inner) {}

TFaultFileLayer::~TFaultFileLayer() {
  // Handles left open are closed so that no descriptor outlives the layer.
  for (auto& [handle, key] : openFiles_)
    inner_.Close(handle);
}

void TFaultFileLayer::FailCall(std::uint32_t mask, std::uint64_t nth, int errorNumber, bool persistent) {
  std::lock_guard<std::mutex> guard(mutex_);
  // An nth of 0 is taken as 1, the next call. The count belongs to the rule and starts when the
  // rule is added, whatever CallCount says by then.
  rules_.push_back({mask, std::max<std::uint64_t>(nth, 1), errorNumber, persistent});
}

void TFaultFileLayer::ClearFailures() {
  std::lock_guard<std::mutex> guard(mutex_);
  rules_.clear();
}

void TFaultFileLayer::SetFreeSpace(std::int64_t bytes) {
  std::lock_guard<std::mutex> guard(mutex_);
  // Any negative limit is stored as -1, so the other methods need only test for 0 or more.
  freeSpace_ = bytes < 0 ? -1 : bytes;
}

std::int64_t TFaultFileLayer::FreeSpace() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return freeSpace_;
}

std::uint64_t TFaultFileLayer::CallCount(std::uint32_t mask) const {
  std::lock_guard<std::mutex> guard(mutex_);
  std::uint64_t total = 0;
  // Each key of counts_ is the single bit of one kind of call, so a combined mask adds up the
  // kinds it names.
  for (auto& [call, count] : counts_)
    if (call & mask)
      total += count;
  return total;
}

std::int32_t TFaultFileLayer::LargestRead() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return largestRead_;
}

// Needs mutex_ held, and must run once for each call simulated, because it both counts the call
// and uses up the rules. The layer's own seeks and reads go straight to inner_ and so neither
// count nor trigger a rule.
bool TFaultFileLayer::Injected(std::uint32_t call) {
  ++counts_[call];
  int errorNumber = 0;
  for (auto it = rules_.begin(); it != rules_.end();) {
    if ((it->mask & call) == 0) {
      ++it;
      continue;
    }
    // A rule added with nth 3 goes from 3 to 2 to 1 over two matching calls and fires on the
    // third.
    if (it->remaining > 1) {
      --it->remaining;
      ++it;
      continue;
    }
    // When several rules are due on one call, the earliest added gives the error, but the later
    // ones are used up as well.
    if (errorNumber == 0)
      errorNumber = it->errorNumber;
    // A persistent rule stays at 1 remaining and so fires again on the next matching call; a
    // one-time rule is erased, and the iterator that erase returns carries the loop on.
    it = it->persistent ? it + 1 : rules_.erase(it);
  }
  if (errorNumber == 0)
    return false;
  SetLastOSError(errorNumber);
  return true;
}

std::string TFaultFileLayer::KeyOf(const std::string& fileName) const {
  // Resolving the path lets different spellings of one file, and links to it, share one key. It
  // works only while the name exists; otherwise the name is used as given. Hence Delete and Rename
  // take the old key before they act, while Open and Create take theirs after.
  char* resolved = realpath(fileName.c_str(), nullptr);
  if (!resolved)
    return fileName;
  std::string key(resolved);
  // realpath allocates the result with malloc when it is given no buffer, so it is released with
  // free.
  std::free(resolved);
  return key;
}

// Finds the size by seeking to the end and back, so the caller's position survives. Needs mutex_
// held, as another call in between would see the moved position.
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
  // Only the first change since a flush records the size; later ones find the entry there and
  // leave it, so flushedSize stays that of the last flush.
  auto [it, added] = pending_.try_emplace(key);
  if (added)
    it->second.flushedSize = size;
  TPending& pending = it->second;
  // Bytes past the flushed size need no copy, as Crash cuts them off. With 100 bytes flushed, a
  // write of 50 at offset 80 keeps only the 20 bytes from 80 to 99. The current size bounds the
  // range too, since a shortened file has nothing to read beyond it.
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
  // Handles are closed before the files are reopened for repair, so that their shares and locks do
  // not stand in the way.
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
    // The earlier result stands last in the expression, so one failed file does not keep the next
    // from being restored. The same order is used for the writes below.
    ok =
        inner_.Seek(handle, OS_SEEK_BEGIN, pending.flushedSize) == pending.flushedSize && inner_.Truncate(handle) && ok;
    // Newest first, so that the oldest copy wins where changes overlap. If "A" was overwritten by
    // "B" and then by "C", the kept bytes are "A", "B"; putting back "B" and then "A" ends at the
    // flushed "A".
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

void TFaultFileLayer::TrackPowerCuts() {
  std::lock_guard<std::mutex> guard(mutex_);
  // Nothing done earlier is on record, so what the files and folders hold at this point counts as
  // already synced.
  tracking_ = true;
}

// The numbers are the layer's own, not the file system's. A file first seen after tracking began
// gets its number here, on its first tracked change or deletion.
std::uint64_t TFaultFileLayer::InodeOf(const std::string& key) {
  auto [it, added] = inodeOf_.try_emplace(key, 0);
  if (added)
    it->second = nextInode_++;
  return it->second;
}

// Keeps a write (or, with Cut, the cut at Offset) that is about to reach the
// file, with what it replaces; the handle's position is left where it was.
void TFaultFileLayer::Track(TOSHandle handle, const std::string& key, std::int64_t offset, const void* bytes,
                            std::int64_t length, bool cut) {
  // Must run before the change reaches the file, as both the size and the old bytes are read from
  // it.
  const std::int64_t size = SizeOf(handle);
  if (size < 0 || offset < 0)
    return;
  TChange change{offset, {}, {}, size, cut};
  if (!cut)
    change.bytes.assign(static_cast<const char*>(bytes), static_cast<std::size_t>(length));
  // A cut replaces everything from its offset to the end, a write only its overlap with the file.
  // In a file of 1000 bytes, a write of 100 at 950 keeps 50 old bytes and the size 1000.
  const std::int64_t end = cut ? size : std::min(size, offset + length);
  if (offset < end) {
    change.old.assign(static_cast<std::size_t>(end - offset), '\0');
    const std::int64_t position = inner_.Seek(handle, OS_SEEK_CURRENT, 0);
    const bool read = inner_.ReadAt(handle, change.old.data(), static_cast<std::int32_t>(end - offset), offset) ==
                      static_cast<std::int32_t>(end - offset);
    inner_.Seek(handle, OS_SEEK_BEGIN, position);
    if (!read)
      return;
  }
  inodes_[InodeOf(key)].changes.push_back(std::move(change));
}

// What a file whose live bytes are Live may hold after the cut.
std::string TFaultFileLayer::CutContent(std::uint64_t inode, const std::string& live, std::mt19937_64& random) {
  auto found = inodes_.find(inode);
  // A file without unsynced changes keeps its live bytes and draws nothing from Random.
  if (found == inodes_.end() || found->second.changes.empty())
    return live;
  const std::vector<TChange>& changes = found->second.changes;
  // The synced bytes: every change undone, last first.
  std::string synced = live;
  for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
    // Old bytes go in first, then the length is set back. Undoing a write of 100 at 950 in a
    // 1000-byte file restores 50 bytes and trims 1050 to 1000; undoing a cut from 1000 to 400 puts
    // 600 bytes back at 400.
    Place(synced, it->offset, it->old);
    synced.resize(static_cast<std::size_t>(it->sizeBefore), '\0');
  }
  // Each sector a change touched may end as that change left it.
  std::string image = synced;
  // The synced length is a candidate too, followed by the length after each change.
  std::vector<std::int64_t> lengths{static_cast<std::int64_t>(synced.size())};
  std::map<std::int64_t, std::vector<std::string>> versions;
  std::int64_t lastSector = -1;
  for (const TChange& change : changes) {
    std::int64_t first = change.offset / kSector;
    std::int64_t last = first;
    if (change.cut) {
      image.resize(static_cast<std::size_t>(change.offset), '\0');
      // A cut touches each sector up to the old end. The maximum keeps the range from being empty
      // when the cut lies at or past that end.
      last = std::max(first, (change.sizeBefore - 1) / kSector);
    } else {
      Place(image, change.offset, change.bytes);
      // A write of 100 bytes at offset 1000 ends at byte 1099 and so touches sectors 1 and 2.
      last = (change.offset + static_cast<std::int64_t>(change.bytes.size()) - 1) / kSector;
    }
    lengths.push_back(static_cast<std::int64_t>(image.size()));
    // The snapshot comes from the replayed image, so it also holds what earlier changes left in
    // the same sector.
    for (std::int64_t s = first; s <= last; ++s)
      versions[s].push_back(SectorOf(image, s));
    lastSector = last;
  }
  // The length is drawn apart from the sectors' contents, so a file may have grown while the data
  // in its new part was lost and reads as zeros.
  const std::int64_t length = lengths[random() % lengths.size()];
  std::string out = synced;
  out.resize(static_cast<std::size_t>(length), '\0');
  for (auto& [sector, kept] : versions) {
    if (sector * kSector >= length)
      continue;
    // The synced bytes join the candidates, since none of the writes may have reached the sector.
    // A sector touched by two writes thus has three versions to draw from.
    kept.push_back(SectorOf(synced, sector));
    std::string chosen = kept[random() % kept.size()];
    // Only the last sector of the last change can be torn, and then in half of the draws.
    if (sector == lastSector && random() % 2 == 0) {
      // Torn: the sector is part one version, part another.
      const std::string& other = kept[random() % kept.size()];
      // The first split bytes stay and the rest come from the other version. A split of 0 takes
      // the other version whole, and drawing the same version twice leaves the sector untorn.
      const std::size_t split = random() % static_cast<std::size_t>(kSector);
      chosen.replace(split, chosen.size() - split, other, split, std::string::npos);
    }
    const auto at = static_cast<std::size_t>(sector * kSector);
    // The last sector is clipped to the chosen length: at 700 bytes, sector 1 gives only 188. The
    // replacement has the size of what it replaces, so the length holds.
    out.replace(at, std::min(chosen.size(), out.size() - at), chosen, 0, std::min(chosen.size(), out.size() - at));
  }
  return out;
}

bool TFaultFileLayer::PowerCut(std::mt19937_64& random) {
  std::lock_guard<std::mutex> guard(mutex_);
  for (auto& [handle, key] : openFiles_)
    inner_.Close(handle);
  openFiles_.clear();
  // The copies kept for Crash are dropped, because the content of each file is worked out here
  // from the tracked changes instead.
  pending_.clear();
  // Every folder the layer knows a file or a name change of.
  std::set<std::string> folders;
  for (auto& [key, inode] : inodeOf_)
    folders.insert(FolderOfKey(key));
  for (auto& [folder, changes] : names_)
    folders.insert(folder);
  bool ok = true;
  for (const std::string& folder : folders) {
    // The names now, then as of the folder's last sync, then with the
    // changes since up to a random point.
    std::map<std::string, std::uint64_t> live;
    for (auto& [key, inode] : inodeOf_)
      if (FolderOfKey(key) == folder)
        live[BareOfKey(key)] = inode;
    std::map<std::string, std::uint64_t> named = live;
    const std::vector<TNameChange>& changes = names_[folder];
    // Undone newest first, as a later change builds on an earlier one. After "a" was made and
    // renamed to "b", the live name "b" turns back into "a", and undoing the making then removes
    // it.
    for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
      if (it->kind == TNameChange::Made) {
        named.erase(it->name);
      } else if (it->kind == TNameChange::Deleted) {
        named[it->name] = it->inode;
      } else {
        named.erase(it->newName);
        named[it->name] = it->inode;
      }
    }
    // Two changes give 0, 1 or 2 kept. In the case of "a" made and renamed to "b", the folder ends
    // with neither name, with "a", or with "b".
    const std::size_t kept = changes.empty() ? 0 : random() % (changes.size() + 1);
    for (std::size_t i = 0; i < kept; ++i) {
      const TNameChange& change = changes[i];
      if (change.kind == TNameChange::Made) {
        named[change.name] = change.inode;
      } else if (change.kind == TNameChange::Deleted) {
        named.erase(change.name);
      } else {
        named.erase(change.name);
        named[change.newName] = change.inode;
      }
    }
    // The bytes each surviving name holds, taken before any file goes.
    std::map<std::string, std::string> contents;
    for (auto& [name, inode] : named) {
      std::string bytes;
      auto detached = inodes_.find(inode);
      // A deleted file has no name left to read from, so its bytes come from the copy Delete took.
      // Otherwise they are read under the live name, which may differ from the surviving one when
      // a rename was undone.
      if (detached != inodes_.end() && detached->second.detached) {
        bytes = detached->second.content;
      } else {
        for (auto& [key, liveInode] : inodeOf_)
          if (liveInode == inode) {
            bytes = ReadBytes(key);
            break;
          }
      }
      contents[name] = CutContent(inode, bytes, random);
    }
    // The tracked names are removed first and the survivors written afterwards, so a name whose
    // making was lost stays gone. Files in the folder that the layer has no number for are left
    // alone.
    for (auto& [name, inode] : live)
      if (::unlink(JoinKey(folder, name).c_str()) != 0)
        ok = false;
    for (auto& [name, bytes] : contents)
      ok = WriteBytes(JoinKey(folder, name), bytes) && ok;
  }
  // What is on the disk now is all there is.
  inodeOf_.clear();
  inodes_.clear();
  names_.clear();
  return ok;
}

bool TFaultFileLayer::HasUnflushedWrites(const std::string& fileName) const {
  std::lock_guard<std::mutex> guard(mutex_);
  // Also true for a file that Create made and nobody has flushed, even when nothing was written to
  // it.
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
  // Asked before the inner Create, after which the file exists in either case.
  const bool existed = tracking_ && ::access(fileName.c_str(), F_OK) == 0;
  // An existing file is emptied: a cut of what it held.
  const std::string was = existed ? ReadBytes(KeyOf(fileName)) : std::string();
  TOSHandle handle = inner_.Create(fileName, temporary, hidden);
  if (handle != INVALID_OS_HANDLE) {
    std::string key = KeyOf(fileName);
    if (tracking_ && !existed) {
      // The number is used for the key and for the name change, and only then advanced, so both
      // refer to the same file.
      inodeOf_[key] = nextInode_;
      names_[FolderOfKey(key)].push_back({TNameChange::Made, BareOfKey(key), {}, nextInode_++});
    } else if (tracking_ && !was.empty()) {
      // An existing file gets no name change, since its name was there before; only its content
      // was cut to length 0.
      inodes_[InodeOf(key)].changes.push_back({0, {}, was, static_cast<std::int64_t>(was.size()), true});
    }
    openFiles_[handle] = key;
    pending_[key] = TPending{};  // empty until flushed
  }
  return handle;
}

bool TFaultFileLayer::Close(TOSHandle handle) {
  std::lock_guard<std::mutex> guard(mutex_);
  bool injected = Injected(OS_CALL_CLOSE);
  // The injected error is saved because the real close that follows may overwrite it.
  int errorNumber = GetLastOSError();
  bool closed = inner_.Close(handle);
  // The handle is forgotten even when the close failed, so neither Crash nor the destructor closes
  // it again. The entry in pending_ stays: closing is not flushing, and a crash after it still
  // loses the writes.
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
  // A deleted file's bytes are kept: a cut may bring its name back.
  const std::string content = tracking_ ? ReadBytes(key) : std::string();
  if (!inner_.Delete(fileName))
    return false;
  // A crash must not try to restore a file that is gone.
  pending_.erase(key);
  if (tracking_) {
    const std::uint64_t inode = InodeOf(key);
    inodeOf_.erase(key);
    // The unsynced changes stay with the inode, so if the name comes back, CutContent can still
    // undo them on the kept bytes.
    TInode& kept = inodes_[inode];
    kept.detached = true;
    kept.content = content;
    names_[FolderOfKey(key)].push_back({TNameChange::Deleted, BareOfKey(key), {}, inode});
  }
  return true;
}

bool TFaultFileLayer::Rename(const std::string& oldName, const std::string& newName) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (Injected(OS_CALL_RENAME))
    return false;
  std::string oldKey = KeyOf(oldName);
  if (!inner_.Rename(oldName, newName))
    return false;
  if (tracking_) {
    const std::uint64_t inode = InodeOf(oldKey);
    // Taken after the rename, when the new name exists and can be resolved.
    const std::string newKey = KeyOf(newName);
    inodeOf_.erase(oldKey);
    inodeOf_[newKey] = inode;
    const std::string from = FolderOfKey(oldKey);
    const std::string to = FolderOfKey(newKey);
    if (from == to) {
      names_[from].push_back({TNameChange::Renamed, BareOfKey(oldKey), BareOfKey(newKey), inode});
    } else {
      // Between folders each side may keep or lose its part.
      inodes_[inode].content = ReadBytes(newKey);
      names_[from].push_back({TNameChange::Deleted, BareOfKey(oldKey), {}, inode});
      names_[to].push_back({TNameChange::Made, BareOfKey(newKey), {}, inode});
    }
  }
  // Unflushed state follows the file to its new name, so that Crash finds it there.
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
  // Noted before the failure check, so a read that is made to fail counts as well.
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
  // An unknown handle has no key to keep changes under, and an empty write changes nothing; both
  // go straight through.
  if (file == openFiles_.end() || count <= 0)
    return inner_.Write(handle, buffer, count);
  std::int64_t position = inner_.Seek(handle, OS_SEEK_CURRENT, 0);
  std::int64_t size = SizeOf(handle);
  if (position < 0 || size < 0)
    return inner_.Write(handle, buffer, count);
  std::int32_t fits = count;
  std::int64_t growth = std::max<std::int64_t>(0, position + count - size);
  // With 1000 bytes in the file and 20 free, a write of 100 at 950 would grow it by 50, so 70
  // bytes fit and end at 1020. For a write far past the end the gap counts as growth too, and the
  // result can fall to 0 or below; then nothing is written.
  if (freeSpace_ >= 0 && growth > freeSpace_)
    fits = static_cast<std::int32_t>(count - (growth - freeSpace_));
  // The old bytes are read from the file, so this and Track must come before the write itself.
  Remember(file->second, handle, position, fits, size);
  if (tracking_ && fits > 0)
    Track(handle, file->second, position, buffer, fits, false);
  std::int32_t written = fits > 0 ? inner_.Write(handle, buffer, fits) : 0;
  // Charged by what was really written, and only for the part beyond the old size.
  if (written > 0 && freeSpace_ >= 0)
    freeSpace_ -= std::max<std::int64_t>(0, position + written - size);
  // Reported as a failure although the part that fitted is in the file and the position has moved.
  // An error of the inner write goes out unchanged instead.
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
  // Locked only now: FreeSpace takes the same mutex, which is not recursive, and so do the Seek
  // and Write of this layer.
  std::lock_guard<std::mutex> guard(mutex_);
  // Each write uses up one seek and one write call, until one is told to fail. If a rule fails the
  // third write of five, two are made, and three calls of each kind are counted.
  std::int32_t made = 0;
  while (made < count && !Injected(OS_CALL_SEEK) && !Injected(OS_CALL_WRITE))
    ++made;
  // Saved at once, since the inner calls below may change the last error before it is reported.
  const int injected = made < count ? GetLastOSError() : 0;
  // Each write's old bytes are kept as the file holds them before the batch:
  // a crash puts the oldest bytes kept back last, so those of a write that
  // another in the batch covered first come out the same.
  auto file = openFiles_.find(handle);
  const std::int64_t size = file != openFiles_.end() && made > 0 ? SizeOf(handle) : -1;
  for (std::int32_t i = 0; i < made && size >= 0; ++i)
    if (writes[i].Count > 0 && writes[i].Offset >= 0)
      Remember(file->second, handle, writes[i].Offset, writes[i].Count, size);
  // Kept one by one: each write's old bytes are what the ones before it left.
  if (tracking_ && file != openFiles_.end() && made > 0) {
    // Tracking rules out a single batch: Track must read the file after the previous write and
    // before the next one.
    for (std::int32_t i = 0; i < made; ++i) {
      Track(handle, file->second, writes[i].Offset, writes[i].Buffer, writes[i].Count, false);
      if (inner_.Seek(handle, OS_SEEK_BEGIN, writes[i].Offset) != writes[i].Offset ||
          inner_.Write(handle, writes[i].Buffer, writes[i].Count) != writes[i].Count)
        return false;
    }
    if (injected == 0)
      return true;
    SetLastOSError(injected);
    return false;
  }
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
    // The cut falls at the handle's position, so everything from there to the end counts as
    // replaced.
    std::int64_t position = inner_.Seek(handle, OS_SEEK_CURRENT, 0);
    std::int64_t size = SizeOf(handle);
    if (position >= 0 && size >= 0)
      Remember(file->second, handle, position, std::max<std::int64_t>(0, size - position), size);
    if (tracking_ && position >= 0)
      Track(handle, file->second, position, nullptr, 0, true);
  }
  return inner_.Truncate(handle);
}

bool TFaultFileLayer::Flush(TOSHandle handle) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (Injected(OS_CALL_FLUSH))
    return false;
  // The records are dropped only after the inner flush succeeded; after a failed one, a crash
  // still undoes the writes.
  if (!inner_.Flush(handle))
    return false;
  auto file = openFiles_.find(handle);
  if (file != openFiles_.end()) {
    // Keyed by file, so a flush through one handle covers writes made through another. The name
    // changes are left, as only SyncDirectory makes those durable.
    pending_.erase(file->second);
    if (tracking_)
      inodes_[InodeOf(file->second)].changes.clear();
  }
  return true;
}

bool TFaultFileLayer::SyncDirectory(const std::string& directory) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (Injected(OS_CALL_SYNCDIR))
    return false;
  if (!inner_.SyncDirectory(directory))
    return false;
  if (tracking_) {
    std::string key = KeyOf(directory);
    // Needed when the path could not be resolved and is used as given: "data//" becomes "data",
    // the form FolderOfKey yields. The root keeps its one slash.
    while (key.size() > 1 && key.back() == '/')
      key.pop_back();
    names_.erase(key);
  }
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
  // After an injected failure the range is still locked in the inner layer.
  if (Injected(OS_CALL_UNLOCK))
    return false;
  return inner_.UnlockRange(handle, offset, length);
}

}  // namespace kestro

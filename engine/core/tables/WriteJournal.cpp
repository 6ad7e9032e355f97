// The rollback journal of a commit: what the write-back will replace goes to
// disk first, the table files follow, and deleting the journal (or, for a
// commit over several tables, their master journal) is the commit point.
//
// Table journal "<table>.jnl", beside the table's files (integers
// little-endian):
//
// | Offset | Width | Field                                                     |
// |--------|-------|-----------------------------------------------------------|
// | 0      | 8     | signature "KJOURNL2"                                      |
// | 8      | 8     | L, the journal's whole length, check value included      |
// | 16     | 4     | E, the number of entries                                  |
// | 20     | 8     | the commit's nonce (random; its master carries the same)  |
// | 28     | 1     | M, length of the master journal's file name (0: none)     |
// | 29     | M     | the master journal's file name, without folder            |
// | 29 + M | ...   | E entries, each:                                          |
// |        | 1     |   file: 0 data, 1 index, 2 BLOB                           |
// |        | 1     |   kind: 0 the file's old length, 1 old bytes, 2 the       |
// |        |       |   file's new length, 3 the check of a range's new bytes   |
// |        | 8     |   kinds 0, 2: the length; kinds 1, 3: offset of the bytes |
// |        | 4     |   n, the number of bytes (0 for kinds 0 and 2)            |
// |        | n     |   kind 1: the old bytes                                   |
// |        | 8     |   kind 3 only: a 64-bit hash of the n bytes the commit    |
// |        |       |   writes there (NewBytesCheck)                            |
// | L - 4  | 4     | CRC-32 of bytes 0 to L - 5                                |
//
// Master journal "<random hex>.jnm", in the directory of the tables:
//
// | Offset | Width | Field                                                     |
// |--------|-------|-----------------------------------------------------------|
// | 0      | 8     | signature "KJMASTR2"                                      |
// | 8      | 8     | L, the master's whole length, check value included       |
// | 16     | 4     | T, the number of table journals                           |
// | 20     | 8     | the commit's nonce                                        |
// | 28     | ...   | T names: a length byte, then the journal's file name      |
// | L - 4  | 4     | CRC-32 of bytes 0 to L - 5                                |
//
// A directory's kept master (TKeptMasterJournal), also "<random hex>.jnm",
// is 8192 bytes: two slots of 4096, each empty or an image as above with
// the signature "KJMASTR3", what lies past its L within the slot left over
// from before. Its nonce is the commit's number N, with bit 63 set once the
// commit completed (the slot written over at its commit point). Commit N
// writes slot N mod 2. A table journal of number N that names it:
// - a sound slot of a number above N: a later commit began, so this one
//   had completed (it is only deleted);
// - else a sound slot of number N: completed when ended; when not, listed
//   with the journal: the commit point was not reached (it rolls back);
// - else its own slot was cut short: no commit point (it rolls back).
//
// Swap journal "<table>.jsw", beside the table's files:
//
// | Offset | Width | Field                                                     |
// |--------|-------|-----------------------------------------------------------|
// | 0      | 8     | signature "KJSWAPJ1"                                      |
// | 8      | 8     | L, the journal's whole length, check value included      |
// | 16     | 1     | 1: the old files stay under their aside names; 0: they go |
// | 17     | 1     | F, the number of files                                    |
// | 18     | ...   | F files, each three names (the table's file, its aside    |
// |        |       | name, the new file), each a length byte then a bare name  |
// |        |       | in the journal's folder (length 0: none)                  |
// | L - 4  | 4     | CRC-32 of bytes 0 to L - 5                                |
//
// A table may keep its journal file: the next commit writes over it from
// the start, leaving what lies past L unless it is large. A commit of the table alone zeroes its
// signature at the commit point (or writes "KJENDUF1" there when it does not
// flush that end: see below); one over several leaves it naming the master
// it deleted. Either way what is left proves nothing.
//
// Journals of the first version ("KJOURNL1", "KJMASTR1") lack the nonce
// (read as 0) and are still recovered.
//
// A table journal shorter than L, whose check value fails or whose
// entries do not fill it exactly was cut short or damaged before any table
// byte was written (a flushed commit writes the tables only once its
// journals are on disk): it is discarded. A table journal that names a
// master which no longer exists, or a sound master of another nonce,
// belongs to a commit that completed: it is only deleted. A master that
// exists but does not prove itself is no commit point: every journal that
// names it rolls back.
//
// A commit of one table may describe its new state too (kinds 2 and 3, all
// after the old state): then the table files' flush is its commit point, and
// the mark that ends the journal is not flushed. A sound journal whose table
// files hold every new length and every checked range belongs to a commit
// whose writes all reached the disk: it is deleted, not rolled back. The
// check is trusted only for a journal found after the process that wrote it
// is gone or lost power; a commit that failed in this process rolls back.
#include "engine/core/tables/WriteJournal.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <set>
#include <string_view>
#include <utility>

#include "engine/components/EngineError.h"
#include "engine/core/engine/DataEngine.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/files/BaseFile.h"
#include "engine/core/tables/CheckValue.h"
#include "engine/library/system/ByteCoding.h"
#include "engine/library/system/CleanUp.h"
#include "engine/library/system/OSFiles.h"

namespace kestro {

namespace {

constexpr std::string_view kTableSignature = "KJOURNL2";
constexpr std::string_view kMasterSignature = "KJMASTR2";
constexpr std::string_view kOldTableSignature = "KJOURNL1";
constexpr std::string_view kOldMasterSignature = "KJMASTR1";
constexpr std::string_view kSwapSignature = "KJSWAPJ1";
constexpr std::string_view kKeptMasterSignature = "KJMASTR3";
constexpr std::size_t kMasterSlotSize = 4096;
constexpr std::size_t kMasterSlots = 2;
// A kept master's slot of a commit that completed.
constexpr std::uint64_t kEndedBit = std::uint64_t{1} << 63;
// What a kept journal's signature becomes at its commit's end: zeros, or
// this when that end was not flushed (the journal on the disk may still be
// sound), which whoever deletes it first puts on the disk.
constexpr std::string_view kEndSignature{"\0\0\0\0\0\0\0\0", 8};
constexpr std::string_view kEndUnflushedSignature = "KJENDUF1";
constexpr std::size_t kSwapHeaderSize = 18;
constexpr std::size_t kTableHeaderSize = 29;
constexpr std::size_t kMasterHeaderSize = 28;
constexpr std::size_t kOldTableHeaderSize = 21;
constexpr std::size_t kOldMasterHeaderSize = 20;
constexpr std::size_t kNonceOffset = 20;
constexpr std::size_t kEntryHeaderSize = 14;
constexpr std::size_t kCheckSize = 4;
constexpr std::uint8_t kEntryLength = 0;
constexpr std::uint8_t kEntryBytes = 1;
constexpr std::uint8_t kEntryNewLength = 2;
constexpr std::uint8_t kEntryNewCheck = 3;
constexpr std::size_t kNewCheckSize = 8;
// A commit writing more than this describes no new state: checking it would
// cost more than the flush of its end mark.
constexpr std::int64_t kNewCheckLimit = std::int64_t{4} << 20;
// Journals are written and read in pieces of at most this many bytes.
constexpr std::int64_t kTransferPiece = std::int64_t{1} << 24;
// What a kept journal may hold past its image before a rewrite cuts it.
constexpr std::int64_t kKeptJournalSlack = std::int64_t{1} << 20;
// Writes that a spill file holds are copied in pieces of this size.
constexpr std::int64_t kCopyPiece = std::int64_t{1} << 20;

std::uint32_t CheckValue(const std::string& image, std::size_t length) { return Crc32(0, image.data(), length); }

template <TByteCodable T>
void Append(std::string& image, T value) {
  char bytes[sizeof(T)];
  StoreLE(bytes, value);
  image.append(bytes, sizeof(T));
}

// Appends a table journal's entry header: File, Kind, Value and Count in
// one piece (a commit of deletes writes thousands of entries, and each
// append is a library call).
void AppendEntry(std::string& image, std::uint8_t file, std::uint8_t kind, std::int64_t value, std::uint32_t count) {
  char bytes[kEntryHeaderSize];
  bytes[0] = static_cast<char>(file);
  bytes[1] = static_cast<char>(kind);
  StoreLE(bytes + 2, value);
  StoreLE(bytes + 10, count);
  image.append(bytes, kEntryHeaderSize);
}

// Fills in L and appends the check value.
void Seal(std::string& image) {
  StoreLE<std::int64_t>(image.data() + 8, static_cast<std::int64_t>(image.size() + kCheckSize));
  Append<std::uint32_t>(image, CheckValue(image, image.size()));
}

std::string FolderOf(const std::string& name) {
  const std::size_t slash = name.find_last_of('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

std::string BareName(const std::string& name) {
  const std::size_t slash = name.find_last_of('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// A bare file name a journal may name: no folder, no way up, not empty.
bool IsBareName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\\') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// A master journal's name as a table journal may give it.
bool IsMasterName(std::string_view name) {
  const std::string_view extension = kMasterJournalExtension;
  return IsBareName(name) && name.size() > extension.size() &&
         name.substr(name.size() - extension.size()) == extension;
}

// What a table journal says, once checked whole.
struct TJournalEntry {
  std::uint8_t File;
  std::uint8_t Kind;
  std::int64_t Value;  // old length, or offset of the bytes
  std::size_t At;      // where the old bytes start in the image
  std::uint32_t Count;
};

struct TJournalImage {
  std::uint64_t Nonce = 0;
  std::string Master;
  std::vector<TJournalEntry> Entries;
  // It describes the commit's new state (entries of kinds 2 and 3).
  bool Describes = false;
};

// One step of NewBytesCheck: a bijection of Lane for each Word, so that a
// word that differs leaves a lane that differs.
inline std::uint64_t CheckStep(std::uint64_t lane, std::uint64_t word) {
  lane = (lane ^ word) * 0x9E3779B97F4A7C15ull;
  return (lane << 29) | (lane >> 35);
}

inline std::uint64_t FinalMix(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xFF51AFD7ED558CCDull;
  x ^= x >> 33;
  x *= 0xC4CEB9FE1A85EC53ull;
  return x ^ (x >> 33);
}

// The check a journal keeps of the new bytes of a range: a 64-bit hash in
// four lanes of 8-byte words, quick enough to cost a commit far less than
// the flush it saves. It tells a range whose every sector reached the disk
// from one where some did not; it guards against no one's intent.
std::uint64_t NewBytesCheck(const char* bytes, std::size_t count) {
  std::uint64_t lanes[4] = {count, 0x243F6A8885A308D3ull, 0x13198A2E03707344ull, 0xA4093822299F31D0ull};
  std::size_t at = 0;
  for (; count - at >= 32; at += 32)
    for (std::size_t i = 0; i < 4; ++i)
      lanes[i] = CheckStep(lanes[i], LoadLE<std::uint64_t>(bytes + at + 8 * i));
  for (std::size_t i = 0; count - at >= 8; at += 8, ++i)
    lanes[i] = CheckStep(lanes[i], LoadLE<std::uint64_t>(bytes + at));
  std::uint64_t tail = 0;
  for (std::size_t shift = 0; at < count; ++at, shift += 8)
    tail |= std::uint64_t{static_cast<std::uint8_t>(bytes[at])} << shift;
  std::uint64_t result = CheckStep(lanes[3], tail);
  for (std::size_t i = 0; i < 3; ++i)
    result = CheckStep(result, FinalMix(lanes[i]));
  return FinalMix(result);
}

// Whether Image is a whole journal of the kind Signature names: long enough
// for its header, as long as it says (at least that long with Tail), and
// its check value fits. Body is where the check value starts.
bool IsSealed(const std::string& image, std::string_view signature, std::size_t headerSize, std::size_t& body,
              bool tail = false) {
  if (image.size() < headerSize + kCheckSize || image.compare(0, signature.size(), signature) != 0)
    return false;
  const auto stated = LoadLE<std::int64_t>(image.data() + 8);
  const auto size = static_cast<std::int64_t>(image.size());
  if (stated < static_cast<std::int64_t>(headerSize + kCheckSize) || (tail ? stated > size : stated != size))
    return false;
  body = static_cast<std::size_t>(stated) - kCheckSize;
  return LoadLE<std::uint32_t>(image.data() + body) == CheckValue(image, body);
}

// False for anything but a whole, sound table journal.
bool ParseTableJournal(const std::string& image, TJournalImage& parsed) {
  std::size_t body = 0;
  std::size_t header = kTableHeaderSize;
  // A kept journal is written over from the start and not cut: what lies
  // past its length is an older commit's.
  if (IsSealed(image, kTableSignature, kTableHeaderSize, body, true))
    parsed.Nonce = LoadLE<std::uint64_t>(image.data() + kNonceOffset);
  else if (IsSealed(image, kOldTableSignature, kOldTableHeaderSize, body))
    parsed.Nonce = 0, header = kOldTableHeaderSize;
  else
    return false;
  const std::uint32_t count = LoadLE<std::uint32_t>(image.data() + 16);
  const std::size_t masterLength = static_cast<std::uint8_t>(image[header - 1]);
  std::size_t at = header + masterLength;
  if (at > body)
    return false;
  parsed.Master = image.substr(header, masterLength);
  if (masterLength > 0 && !IsMasterName(parsed.Master)) {
    parsed.Master.clear();
    return false;
  }
  parsed.Entries.clear();
  for (std::uint32_t i = 0; i < count; ++i) {
    if (body - at < kEntryHeaderSize)
      return false;
    TJournalEntry entry{};
    entry.File = static_cast<std::uint8_t>(image[at]);
    entry.Kind = static_cast<std::uint8_t>(image[at + 1]);
    entry.Value = LoadLE<std::int64_t>(image.data() + at + 2);
    entry.Count = LoadLE<std::uint32_t>(image.data() + at + 10);
    at += kEntryHeaderSize;
    entry.At = at;
    if (entry.File > 2 || entry.Kind > kEntryNewCheck || entry.Value < 0)
      return false;
    // The new state follows the old: a rollback reads only the old.
    const bool isNew = entry.Kind >= kEntryNewLength;
    if (!isNew && parsed.Describes)
      return false;
    parsed.Describes = parsed.Describes || isNew;
    const std::size_t payload = entry.Kind == kEntryBytes ? entry.Count : entry.Kind == kEntryNewCheck ? kNewCheckSize : 0;
    if ((entry.Kind == kEntryLength || entry.Kind == kEntryNewLength) && entry.Count != 0)
      return false;
    if (body - at < payload)
      return false;
    if ((entry.Kind == kEntryBytes || entry.Kind == kEntryNewCheck) &&
        entry.Value > std::numeric_limits<std::int64_t>::max() - static_cast<std::int64_t>(entry.Count))
      return false;
    at += payload;
    parsed.Entries.push_back(entry);
  }
  return at == body;
}

// The names and the nonce a sound master journal holds; false for anything
// else. Kept: a kept master's slot, which may hold more past its length.
bool ParseMasterJournal(const std::string& image, std::vector<std::string>& names, std::uint64_t& nonce,
                        bool kept = false) {
  std::size_t body = 0;
  std::size_t at = kMasterHeaderSize;
  if (kept ? IsSealed(image, kKeptMasterSignature, kMasterHeaderSize, body, true)
           : IsSealed(image, kMasterSignature, kMasterHeaderSize, body))
    nonce = LoadLE<std::uint64_t>(image.data() + kNonceOffset);
  else if (kept)
    return false;
  else if (IsSealed(image, kOldMasterSignature, kOldMasterHeaderSize, body))
    nonce = 0, at = kOldMasterHeaderSize;
  else
    return false;
  const std::uint32_t count = LoadLE<std::uint32_t>(image.data() + 16);
  names.clear();
  for (std::uint32_t i = 0; i < count; ++i) {
    if (at >= body)
      return false;
    const std::size_t length = static_cast<std::uint8_t>(image[at]);
    if (body - at - 1 < length)
      return false;
    names.push_back(image.substr(at + 1, length));
    if (!IsBareName(names.back()))
      return false;
    at += 1 + length;
  }
  return at == body;
}

// A sound slot of a kept master.
struct TMasterSlot {
  std::uint64_t Nonce = 0;
  std::vector<std::string> Names;
};

// The sound slots of a kept master's whole image; false when Image is not
// one (a master of one commit, or a file cut short).
bool ParseKeptMaster(const std::string& image, std::vector<TMasterSlot>& slots) {
  if (image.size() != kMasterSlots * kMasterSlotSize)
    return false;
  slots.clear();
  for (std::size_t k = 0; k < kMasterSlots; ++k) {
    TMasterSlot slot;
    if (ParseMasterJournal(image.substr(k * kMasterSlotSize, kMasterSlotSize), slot.Names, slot.Nonce, true))
      slots.push_back(std::move(slot));
  }
  return true;
}

// The error names of a failure of file Name.
TEngineErrorContext FileContext(const std::string& name) {
  TEngineErrorContext context;
  context.TableName = name;
  return context;
}

// Closes a file when the scope ends, however it ends.
class TCloseOnExit {
public:
  explicit TCloseOnExit(TEngineFile& file) : file_(file) {}
  ~TCloseOnExit() { file_.Close(); }
  TCloseOnExit(const TCloseOnExit&) = delete;
  TCloseOnExit& operator=(const TCloseOnExit&) = delete;

private:
  TEngineFile& file_;
};

// Reads the whole file Name; false when it cannot be opened or read.
bool ReadWholeFile(TDataEngine& engine, const std::string& name, std::string& image) {
  TEngineFile file(engine);
  file.FileName = name;
  file.ReadOnly = true;
  try {
    file.Open();
    const std::int64_t size = file.GetFileSize();
    image.assign(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)), '\0');
    TEngineFileGuard guard(file);
    file.SeekFile(OS_SEEK_BEGIN, 0);
    for (std::int64_t done = 0; done < size;) {
      const auto piece = static_cast<std::int32_t>(std::min(size - done, kTransferPiece));
      file.ReadChecked(image.data() + done, piece, false);
      done += piece;
    }
  } catch (const EKESTROEngineError&) {
    file.Close();
    return false;
  }
  file.Close();
  return true;
}

// How WriteWholeFile writes: Flush puts the file on disk; AsNamed creates it
// under its name as given, for a name already as it is on disk.
struct TWholeFileWrite {
  bool Flush = false;
  bool AsNamed = false;
};

// Makes File, unopened, the file Name holding Image, unflushed and left
// open (AsNamed as in TWholeFileWrite). Raises on failure.
void MakeWholeFile(TEngineFile& file, const std::string& name, const std::string& image, bool asNamed) {
  file.FileName = name;
  file.AsNamed = asNamed;
  file.MakeFile();
  TEngineFileGuard guard(file);
  file.SeekFile(OS_SEEK_BEGIN, 0);
  for (std::size_t done = 0; done < image.size();) {
    const auto piece = static_cast<std::int32_t>(std::min<std::int64_t>(image.size() - done, kTransferPiece));
    file.WriteChecked(image.data() + done, piece);
    done += static_cast<std::size_t>(piece);
  }
}

// Makes the file Name hold Image. Raises on failure.
void WriteWholeFile(TDataEngine& engine, const std::string& name, const std::string& image,
                    const TWholeFileWrite& how) {
  TEngineFile file(engine);
  TCloseOnExit closer(file);
  MakeWholeFile(file, name, image, how.AsNamed);
  if (how.Flush && !file.BaseFile()->FlushFile())
    engine.RaiseError(KESTRO_WRITEERR, FileContext(name));
}

// Puts Files on the disk and, unless it is empty, the names of the folder
// of FolderOfName, all at once: a commit waits for the disk once per step
// instead of once per file. Raises 9218 (KESTRO_WRITEERR) naming the file
// or folder that failed.
// Held: kept journals written through their held handles, with their names.
void FlushTogether(TDataEngine& engine, const std::vector<TEngineFile*>& files, const std::string& folderOfName,
                   const std::vector<std::pair<TOSHandle, std::string>>& held = {}) {
  std::vector<TBaseFile*> bases;
  bases.reserve(files.size());
  for (TEngineFile* file : files) {
    bases.push_back(file->BaseFile());
    if (!bases.back())
      engine.RaiseError(KESTRO_WRITEERR, FileContext(file->GetName()));
  }
  std::vector<TOSHandle> handles;
  for (const auto& [handle, name] : held)
    handles.push_back(handle);
  const std::int32_t failed =
      TPhysicalFile::FlushFiles(bases, folderOfName.empty() ? std::string() : FolderOfFile(folderOfName), handles);
  if (failed < 0)
    return;
  const auto at = static_cast<std::size_t>(failed);
  engine.RaiseError(KESTRO_WRITEERR, FileContext(at < files.size()                 ? files[at]->GetName()
                                                 : at - files.size() < held.size() ? held[at - files.size()].second
                                                                                   : FolderOf(folderOfName)));
}

// Puts the file Name, when there is one, on the disk; false on failure.
bool FlushNamedJournal(const std::string& name) {
  const TOSHandle handle = OpenOSFileAsNamed(name, {.Unshared = true});
  if (handle == INVALID_OS_HANDLE)
    return !JournalExists(name);
  const bool flushed = FlushOSFile(handle);
  CloseOSFile(handle);
  return flushed;
}

// Deletes the file Name; false when it is there and stays.
bool DeleteJournalFile(TDataEngine& engine, const std::string& name) {
  return engine.DeleteBaseFile(name, false) >= 0 || !JournalExists(name);
}

}  // namespace

bool TKeptJournalHandle::Open(const std::string& name) {
  Close();
  const TOSHandle handle = OpenOSFile(name, {.Unshared = true});
  if (handle == INVALID_OS_HANDLE)
    return false;
  // Under the table's write range: the name is this commit's journal.
  struct stat info {};
  if (::stat(name.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    CloseOSFile(handle);
    return false;
  }
  handle_ = handle;
  layer_ = &OSFileLayer();
  device_ = static_cast<std::uint64_t>(info.st_dev);
  inode_ = static_cast<std::uint64_t>(info.st_ino);
  length_ = static_cast<std::int64_t>(info.st_size);
  return true;
}

bool TKeptJournalHandle::StillNames(const std::string& name) const {
  // A layer put in since (a test's) would not see writes through it.
  if (!IsOpen() || layer_ != &OSFileLayer())
    return false;
  struct stat info {};
  return ::stat(name.c_str(), &info) == 0 && static_cast<std::uint64_t>(info.st_dev) == device_ &&
         static_cast<std::uint64_t>(info.st_ino) == inode_;
}

bool TKeptJournalHandle::Rewrite(const std::string& image) {
  // Unknown until the rewrite is whole: a failed one is cut next time.
  const std::int64_t before = length_;
  length_ = std::numeric_limits<std::int64_t>::max();
  for (std::size_t done = 0; done < image.size();) {
    const auto piece = static_cast<std::int32_t>(std::min<std::int64_t>(image.size() - done, kTransferPiece));
    const auto at = static_cast<std::int64_t>(done);
    if (SeekOSFile(handle_, OS_SEEK_BEGIN, at) != at || WriteOSFile(handle_, image.data() + done, piece) != piece)
      return false;
    done += static_cast<std::size_t>(piece);
  }
  // Only this handle writes the file while it names the journal (others
  // read or delete it), so the length it left is still the file's. A
  // shorter image leaves the rest: a flush of a file whose length did not
  // change writes no metadata, which halves its cost on a journaling file
  // system. Only a large leftover (a bulk commit's) is cut.
  const auto length = static_cast<std::int64_t>(image.size());
  if (before - length > kKeptJournalSlack) {
    if (!(SeekOSFile(handle_, OS_SEEK_BEGIN, length) == length && TruncateOSFile(handle_)))
      return false;
    length_ = length;
  } else {
    length_ = std::max(before, length);
  }
  return true;
}

bool TKeptJournalHandle::Invalidate(std::string_view end) {
  return SeekOSFile(handle_, OS_SEEK_BEGIN, 0) == 0 && WriteOSFile(handle_, end.data(), 8) == 8;
}

void TKeptJournalHandle::Close() {
  if (!IsOpen())
    return;
  CloseOSFile(handle_);
  handle_ = INVALID_OS_HANDLE;
  layer_ = nullptr;
}

void TKeptMasterJournal::Drop(TDataEngine& engine) {
  const bool held = handle_.StillNames(name_);
  handle_.Close();
  if (held)
    static_cast<void>(DeleteJournalFile(engine, name_));
  name_.clear();
}

bool TKeptMasterJournal::Begin() {
  if (busy_)
    return false;
  busy_ = true;
  return true;
}

void TKeptMasterJournal::End() { busy_ = false; }

bool TKeptMasterJournal::Make(std::size_t slot, const std::string& image) {
  handle_.Close();
  std::string file(kMasterSlots * kMasterSlotSize, '\0');
  file.replace(slot * kMasterSlotSize, image.size(), image);
  const TOSHandle made = CreateOSFileAsNamed(name_, false, false);
  if (made == INVALID_OS_HANDLE)
    return false;
  const bool written = WriteOSFile(made, file.data(), static_cast<std::int32_t>(file.size())) ==
                       static_cast<std::int32_t>(file.size());
  CloseOSFile(made);
  // Held by its lock from here: nobody else deletes it while it is in use.
  if (!written || !handle_.Open(name_) || !LockOSFileRange(handle_.Handle(), 0, 1)) {
    // No journal names it yet.
    handle_.Close();
    static_cast<void>(DeleteOSFile(name_));
    return false;
  }
  return true;
}

bool TKeptMasterJournal::WriteSlot(std::size_t slot, const std::string& image) {
  const auto at = static_cast<std::int64_t>(slot * kMasterSlotSize);
  return SeekOSFile(handle_.Handle(), OS_SEEK_BEGIN, at) == at &&
         WriteOSFile(handle_.Handle(), image.data(), static_cast<std::int32_t>(image.size())) ==
             static_cast<std::int32_t>(image.size());
}

void TKeptMasterJournal::LetGo() {
  handle_.Close();
  name_.clear();
}

namespace {

// The commit point of a kept journal: its signature overwritten by End, so that it
// proves nothing any more, and flushed with Flush. False on failure.
bool InvalidateKeptJournal(TEngineFile& file, std::string_view end, bool flush) {
  TBaseFile* base = file.BaseFile();
  if (!base)
    return false;
  {
    TBaseFileGuard guard(base);
    if (base->Seek(file.Handle(), OS_SEEK_BEGIN, 0) != 0 || base->WriteData(file.Handle(), end.data(), 8) != 8)
      return false;
  }
  return !flush || base->FlushFile();
}

// The old state of one set: the journal image, for each file its old
// length, where in the image the old bytes of every region the writes will
// change lie, and the writes the commit then makes. A write's bytes that
// equal the file's old bytes are neither journaled nor written again: an
// index page with one entry fewer changes from that entry on, and its
// unchanged front would otherwise cost a journal copy, its check value and
// a write.
struct TOldState {
  struct TRegion {
    std::uint8_t File;
    std::int64_t Offset;
    std::size_t At;  // the bytes' place in Image
    std::size_t Count;
  };
  // Count bytes of Write from Start on, or Write's cut.
  struct TApply {
    std::uint8_t File;
    const TCapturedWrite* Write;
    std::size_t Start;
    std::size_t Count;
  };
  std::array<std::int64_t, 3> Lengths{-1, -1, -1};
  std::vector<TRegion> Regions;
  std::vector<TApply> Applies;
  std::string Image;
  // The image describes the new state too (see the top of the file).
  bool Describes = false;
  const char* Bytes(const TRegion& region) const { return Image.data() + region.At; }

  TOldState();
  TOldState(TOldState&&) noexcept = default;
  TOldState& operator=(TOldState&&) noexcept = default;
  ~TOldState();
};

// A large commit's journal image and lists are kept for the thread's next
// commit, up to kSpareBytes each: fresh memory that large costs a page
// fault for every 4 KiB first touched, more than the bytes put in it.
constexpr std::size_t kSpareBytes = std::size_t{32} << 20;

struct TSpareBuffers {
  std::string Image;
  std::vector<TOldState::TRegion> Regions;
  std::vector<TOldState::TApply> Applies;
  // ApplyWrites' batch and what WriteMerged makes of it.
  std::vector<TOSWrite> Batch;
  std::vector<TOSWrite> Merged;
  std::vector<TOSRead> Reads;
  std::vector<std::pair<std::size_t, std::size_t>> Groups;
  TByteStorage Spans;  // read over whole, so never zeroed first
};

thread_local TSpareBuffers spare;

template <typename T>
T TakeSpare(T& kept) {
  T taken = std::move(kept);
  kept = T();
  taken.clear();
  return taken;
}

// Lets a list grown past kSpareBytes go instead of keeping it.
template <typename T>
void TrimSpare(T& list) {
  if (list.capacity() * sizeof(typename T::value_type) > kSpareBytes)
    list = T();
}

template <typename T>
void KeepSpare(T& kept, T& used) {
  if (used.capacity() > kept.capacity() && used.capacity() * sizeof(typename T::value_type) <= kSpareBytes) {
    used.clear();
    kept = std::move(used);
  }
}

TOldState::TOldState()
    : Regions(TakeSpare(spare.Regions)), Applies(TakeSpare(spare.Applies)), Image(TakeSpare(spare.Image)) {}

TOldState::~TOldState() {
  KeepSpare(spare.Image, Image);
  KeepSpare(spare.Regions, Regions);
  KeepSpare(spare.Applies, Applies);
}

// Equal bytes that split a write in two: below this a second call costs more
// than writing them again.
constexpr std::size_t kWriteGap = 8192;

// Whether the equal bytes from End to Start (offsets from Base) hold a whole
// page of the file: the OS prepares every page a write reaches, so one
// that need not be touched costs more than a second write.
bool SkipsWholePage(std::int64_t base, std::size_t end, std::size_t start) {
  constexpr std::int64_t kPage = 4096;
  const std::int64_t lastWritten = (base + static_cast<std::int64_t>(end) - 1) / kPage;
  const std::int64_t nextWritten = (base + static_cast<std::int64_t>(start)) / kPage;
  return nextWritten - lastWritten > 1;
}

// Raises 9217 (KESTRO_READERR) when the bytes cannot be read, a seek that
// did not get there included: bytes from elsewhere would be journaled as old
// and taken for unchanged.
void ReadRegion(TDataEngine& engine, TEngineFile& file, std::int64_t offset, std::int64_t length, char* bytes) {
  TEngineFileGuard guard(file);
  if (file.SeekFile(OS_SEEK_BEGIN, offset) != offset)
    engine.RaiseError(KESTRO_READERR, FileContext(file.GetName()));
  for (std::int64_t done = 0; done < length;) {
    const auto piece = static_cast<std::int32_t>(std::min(length - done, kTransferPiece));
    file.ReadChecked(bytes + done, piece, false);
    done += piece;
  }
}

// The writes of one file in the order they are made: the data header first,
// so that a reader that comes after a writer died always sees the change
// counter move and looks for the journal before it reads anything.
std::vector<const TCapturedWrite*> WriteOrder(const TCapturedWrites& writes, bool dataFile) {
  std::vector<const TCapturedWrite*> order;
  order.reserve(writes.size());
  for (const TCapturedWrite& write : writes)
    order.push_back(&write);
  if (dataFile) {
    auto header = std::find_if(order.begin(), order.end(), [](const TCapturedWrite* w) { return w->Offset == 0 && !w->Cut; });
    if (header != order.end())
      std::rotate(order.begin(), header, header + 1);
  }
  return order;
}

// Whether the writes of one file may each be cut down to what differs from
// the old bytes: not when the file is cut (the bytes after the cut are gone,
// not old) or when two writes overlap (a later one's equal bytes would not
// undo an earlier one's).
bool MayTrim(const TCapturedWrites& writes) {
  // A write-back captures its runs in the file's order, a data file's header
  // after them: those are checked where they lie, without a sort. One pass
  // finds the cuts, how far the writes run in order and whether those
  // overlap: a commit of many records holds a write for each, long out of
  // the processor's cache.
  auto overlap = [](const TCapturedWrite& before, const TCapturedWrite& after) {
    return after.Offset < before.Offset + before.Size();
  };
  const std::size_t n = writes.size();
  std::size_t ordered = std::min<std::size_t>(n, 1);
  bool inOrder = true;
  bool overlapping = false;
  for (std::size_t i = 0; i < n; ++i) {
    const TCapturedWrite& write = writes[i];
    if (write.Cut)
      return false;
    if (i == 0 || !inOrder)
      continue;
    const TCapturedWrite& before = writes[i - 1];
    inOrder = before.Offset < write.Offset;
    if (inOrder) {
      overlapping = overlapping || overlap(before, write);
      ordered = i + 1;
    }
  }
  if (ordered + 1 >= n) {
    if (overlapping)
      return false;
    if (ordered == n)
      return true;
    const TCapturedWrite& last = writes.back();
    const auto first = writes.begin(), stop = writes.begin() + std::ptrdiff_t(ordered);
    const auto at = std::lower_bound(first, stop, last.Offset,
                                     [](const TCapturedWrite& w, std::int64_t offset) { return w.Offset < offset; });
    // One at the same offset leaves their order to the sort below.
    if (at == stop || at->Offset != last.Offset)
      return !(at != first && overlap(*(at - 1), last)) && !(at != stop && overlap(last, *at));
  }
  std::vector<std::pair<std::int64_t, std::int64_t>> spans;
  spans.reserve(writes.size());
  for (const TCapturedWrite& write : writes)
    spans.emplace_back(write.Offset, write.Offset + write.Size());
  std::sort(spans.begin(), spans.end());
  for (std::size_t i = 1; i < spans.size(); ++i)
    if (spans[i].first < spans[i - 1].second)
      return false;
  return true;
}

// Whether the new state of a set can be described: every write holds its
// bytes (none cuts its file or comes from a spill), none overlaps another
// (whose check the later one would spoil), and they are few.
bool MayDescribe(const TTableWriteSet& set, const std::array<bool, 3>& mayTrim) {
  std::int64_t total = 0;
  for (std::size_t k = 0; k < 3; ++k) {
    if (!mayTrim[k])
      return false;
    for (const TCapturedWrite& write : set.Writes[k]) {
      if (write.Source)
        return false;
      total += write.Size();
    }
  }
  return total <= kNewCheckLimit;
}

// Reads the set's old state into a sealed table journal that names Master;
// with Describe, and when the set allows it, the new state follows.
TOldState ReadOldState(TDataEngine& engine, const TTableWriteSet& set, const std::string& master,
                       std::uint64_t nonce, bool describe) {
  TOldState old;
  std::string& image = old.Image;
  std::size_t bound = kTableHeaderSize + master.size() + kCheckSize;
  // A write from a spill holds no bytes but journals as many: reserving for
  // them too spares the image's regrowth, whose copies and returns of large
  // blocks to the OS cost more than the reads.
  std::size_t largest = 0;
  // A commit of records far apart makes a region or two for each of many
  // writes: the lists are sized once, not moved at each doubling.
  std::size_t regions = 0;
  for (std::uint8_t k = 0; k < 3; ++k)
    for (const TCapturedWrite& write : set.Writes[k]) {
      const auto size = static_cast<std::size_t>(write.Size());
      bound += 2 * kEntryHeaderSize + size;
      largest = std::max(largest, size);
      regions += write.Compared ? write.DifferingCount : 1;
    }
  image.reserve(bound);
  old.Regions.reserve(regions);
  old.Applies.reserve(regions + 1);
  image.assign(kTableSignature);
  Append<std::int64_t>(image, 0);  // L, sealed last
  Append<std::uint32_t>(image, 0);  // E, counted last
  Append<std::uint64_t>(image, nonce);
  Append<std::uint8_t>(image, static_cast<std::uint8_t>(master.size()));
  image += master;
  std::uint32_t count = 0;
  for (std::uint8_t k = 0; k < 3; ++k) {
    if (set.Writes[k].empty() || !set.Files[k])
      continue;
    old.Lengths[k] = set.Sizes[k] >= 0 ? set.Sizes[k] : set.Files[k]->GetFileSize();
    if (old.Lengths[k] < 0)
      engine.RaiseError(KESTRO_READERR, FileContext(set.Files[k]->GetName()));
    AppendEntry(image, k, kEntryLength, old.Lengths[k], 0);
    ++count;
  }

  auto addRegion = [&](std::uint8_t k, std::int64_t offset, const char* bytes, std::size_t n) {
    AppendEntry(image, k, kEntryBytes, offset, static_cast<std::uint32_t>(n));
    old.Regions.push_back(TOldState::TRegion{k, offset, image.size(), n});
    image.append(bytes, n);
    ++count;
  };
  std::string was;
  was.reserve(largest);
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  // Asked once a file: the journal's old bytes and its new state both go by it.
  const std::array<bool, 3> mayTrim{MayTrim(set.Writes[0]), MayTrim(set.Writes[1]), MayTrim(set.Writes[2])};
  old.Describes = describe && MayDescribe(set, mayTrim);
  // The ranges whose new bytes the new state's check covers: only those
  // that change. Where the old bytes equal the new, a sector that did not
  // reach the disk holds them all the same; hashing the equal bytes that
  // a write carries along (a page's unchanged middle, between its header
  // and the entries that moved) cost about as much again.
  std::vector<TOldState::TApply> checked;
  for (std::uint8_t k = 0; k < 3; ++k) {
    if (old.Lengths[k] < 0)
      continue;
    const std::int64_t length = old.Lengths[k];
    const bool trim = mayTrim[k];
    const std::vector<const TCapturedWrite*> order = WriteOrder(set.Writes[k], k == 0);
    for (std::size_t w = 0; w < order.size(); ++w) {
      // Each write's bytes lie in a heap block of their own: those of one a
      // few steps ahead are asked for now, not waited for then.
      constexpr std::size_t kAhead = 4;
      if (w + kAhead < order.size()) {
        __builtin_prefetch(order[w + kAhead]->Old.data());
        __builtin_prefetch(order[w + kAhead]->Bytes.data());
      }
      const TCapturedWrite* write = order[w];
      const auto size = static_cast<std::size_t>(write->Size());
      const std::int64_t end =
          write->Cut ? length : std::min<std::int64_t>(length, write->Offset + static_cast<std::int64_t>(size));
      // Only new bytes: the old length cuts them off again.
      const std::size_t oldCount = write->Offset < end ? static_cast<std::size_t>(end - write->Offset) : 0;
      // The write-back may have read them already, from the same length.
      const bool held = write->HasOld && write->Old.size() == oldCount;
      if (!held) {
        was.resize(oldCount);
        if (oldCount > 0)
          ReadRegion(engine, *set.Files[k], write->Offset, static_cast<std::int64_t>(oldCount), was.data());
      }
      const char* bytes = held ? reinterpret_cast<const char*>(write->Old.data()) : was.data();
      // A spill holds the new bytes of a write from a spill: it goes whole.
      if (!trim || write->Cut || write->Source) {
        if (oldCount > 0)
          addRegion(k, write->Offset, bytes, oldCount);
        old.Applies.push_back(TOldState::TApply{k, write, 0, size});
        if (old.Describes)
          checked.push_back(old.Applies.back());
        continue;
      }
      if (held && write->Compared)
        ranges.assign(write->Differing.begin(), write->Differing.begin() + write->DifferingCount);
      else
        DifferingRanges(bytes, reinterpret_cast<const char*>(write->Bytes.data()), oldCount, ranges);
      for (const auto& [first, last] : ranges)
        addRegion(k, write->Offset + static_cast<std::int64_t>(first), bytes + first, last - first);
      // What goes past the old length is all new.
      if (oldCount < size) {
        if (!ranges.empty() && ranges.back().second == oldCount)
          ranges.back().second = size;
        else
          ranges.emplace_back(oldCount, size);
      }
      if (old.Describes)
        for (const auto& [first, last] : ranges)
          checked.push_back(TOldState::TApply{k, write, first, last - first});
      for (std::size_t i = 0; i < ranges.size();) {
        std::size_t j = i + 1;
        while (j < ranges.size() && ranges[j].first - ranges[j - 1].second < kWriteGap &&
               !SkipsWholePage(write->Offset, ranges[j - 1].second, ranges[j].first))
          ++j;
        old.Applies.push_back(TOldState::TApply{k, write, ranges[i].first, ranges[j - 1].second - ranges[i].first});
        i = j;
      }
    }
  }
  if (old.Describes) {
    for (std::uint8_t k = 0; k < 3; ++k) {
      if (old.Lengths[k] < 0)
        continue;
      std::int64_t length = old.Lengths[k];
      for (const TCapturedWrite& write : set.Writes[k])
        length = std::max(length, write.Offset + write.Size());
      AppendEntry(image, k, kEntryNewLength, length, 0);
      ++count;
    }
    for (const TOldState::TApply& apply : checked) {
      const char* bytes = reinterpret_cast<const char*>(apply.Write->Bytes.data()) + apply.Start;
      AppendEntry(image, apply.File, kEntryNewCheck, apply.Write->Offset + static_cast<std::int64_t>(apply.Start),
                  static_cast<std::uint32_t>(apply.Count));
      Append<std::uint64_t>(image, NewBytesCheck(bytes, apply.Count));
      ++count;
    }
  }
  StoreLE<std::uint32_t>(image.data() + 16, count);
  Seal(image);
  return old;
}

std::string MasterJournalImage(const std::vector<std::string>& journals, std::uint64_t nonce,
                               std::string_view signature = kMasterSignature) {
  std::string image(signature);
  Append<std::int64_t>(image, 0);
  Append<std::uint32_t>(image, static_cast<std::uint32_t>(journals.size()));
  Append<std::uint64_t>(image, nonce);
  for (const std::string& journal : journals) {
    Append<std::uint8_t>(image, static_cast<std::uint8_t>(journal.size()));
    image += journal;
  }
  Seal(image);
  return image;
}

// The OS caches a file in pieces as large as the write that made them, and
// a later small write into a piece costs in proportion to the piece (a
// record update measured twice as slow in a file written in 64 KiB runs):
// a write of two pages or more that makes the file longer goes page by
// page, so that each later commit's writes of a record or two stay cheap.
// Bytes the file held already lie in pieces made before: those go in one
// call, as each call costs far more than its bytes (a commit of deletes
// writes hundreds of neighbouring index pages).
constexpr std::int64_t kPageBytes = 4096;

// Writes Bytes at Offset of File, or cuts it there; false on failure.
// Below Held (the length the file had) a write goes in one call.
bool WriteAt(TEngineFile& file, std::int64_t offset, const char* bytes, std::int64_t length, bool cut,
             std::int64_t held = 0) {
  TBaseFile* base = file.BaseFile();
  if (!base)
    return false;
  TBaseFileGuard guard(base);
  if (base->Seek(file.Handle(), OS_SEEK_BEGIN, offset) != offset)
    return false;
  if (cut)
    return base->WriteData(file.Handle(), nullptr, 0) == 0;
  for (std::int64_t done = 0; done < length;) {
    const std::int64_t rest = length - done;
    const std::int64_t at = offset + done;
    const std::int64_t toPage = rest < 2 * kPageBytes ? rest
                                : at + rest <= held ? rest
                                                    : kPageBytes - at % kPageBytes;
    const auto piece = static_cast<std::int32_t>(std::min({rest, kTransferPiece, toPage}));
    if (base->WriteData(file.Handle(), bytes + done, piece) != piece)
      return false;
    done += piece;
  }
  return true;
}

// Puts the old bytes and lengths back into the set's files; false when any
// step failed.
bool RestoreOldState(const TTableWriteSet& set, const TOldState& old, bool flush) {
  bool ok = true;
  for (auto it = old.Regions.rbegin(); it != old.Regions.rend(); ++it)
    ok = WriteAt(*set.Files[it->File], it->Offset, old.Bytes(*it), static_cast<std::int64_t>(it->Count), false) && ok;
  for (std::uint8_t k = 0; k < 3; ++k) {
    if (old.Lengths[k] < 0)
      continue;
    TEngineFile& file = *set.Files[k];
    if (file.GetFileSize() > old.Lengths[k])
      ok = WriteAt(file, old.Lengths[k], nullptr, 0, true) && ok;
    if (flush)
      ok = file.BaseFile() && file.BaseFile()->FlushFile() && ok;
  }
  return ok;
}

void RaiseWrite(TDataEngine& engine, const TEngineFile& file) {
  engine.RaiseError(KESTRO_WRITEERR, FileContext(file.GetName()));
}

// Makes a write whose bytes a spill file holds: copies them to File in
// pieces. Raises 9217 (KESTRO_READERR) when the spill cannot be read,
// 9218 (KESTRO_WRITEERR) when File cannot be written.
void CopyWrite(TDataEngine& engine, TEngineFile& file, const TCapturedWrite& write) {
  TBaseFile* from = write.Source->BaseFile();
  if (!from)
    engine.RaiseError(KESTRO_READERR, FileContext(file.GetName()));
  std::vector<char> piece(static_cast<std::size_t>(std::min<std::int64_t>(write.Length, kCopyPiece)));
  for (std::int64_t done = 0; done < write.Length;) {
    const auto count = static_cast<std::int32_t>(std::min<std::int64_t>(write.Length - done, kCopyPiece));
    const std::int64_t at = write.SourceOffset + done;
    bool read = false;
    {
      TBaseFileGuard guard(from);
      read = from->Seek(write.Source->Handle(), OS_SEEK_BEGIN, at) == at &&
             from->ReadData(write.Source->Handle(), piece.data(), count) == count;
    }
    if (!read)
      engine.RaiseError(KESTRO_READERR, FileContext(file.GetName()));
    if (!WriteAt(file, write.Offset + done, piece.data(), count, false))
      RaiseWrite(engine, file);
    done += count;
  }
}

// Small writes close together in a batch go to the OS as one write over
// their span, the bytes between them read back from the file first: the OS
// takes its page lookups and locks once for each write it is given, so a
// write of a few KiB costs less than a handful of writes of a few bytes
// into the same pages. Only a batch in ascending order without overlaps is
// merged (no write can then fall in a span's gap), in rounds of at most
// kMergeRound bytes of spans; a failed read leaves the round as it was.
constexpr std::int64_t kMergeGap = 2048;
constexpr std::int64_t kMergeSpan = std::int64_t{64} << 10;
constexpr std::int64_t kMergeRound = std::int64_t{1} << 20;

bool WriteMerged(TBaseFile& base, std::int32_t handle, const std::vector<TOSWrite>& batch) {
  for (std::size_t i = 1; i < batch.size(); ++i)
    if (batch[i].Offset < batch[i - 1].Offset + batch[i - 1].Count)
      return base.WriteDataMany(handle, batch.data(), std::int32_t(batch.size()));
  std::vector<TOSWrite>& out = spare.Merged;
  std::vector<TOSRead>& reads = spare.Reads;
  std::vector<std::pair<std::size_t, std::size_t>>& groups = spare.Groups;  // [first, last) of batch
  TByteStorage& spans = spare.Spans;
  std::size_t i = 0;
  while (i < batch.size()) {
    out.clear();
    reads.clear();
    groups.clear();
    std::int64_t roundBytes = 0;
    while (i < batch.size() && roundBytes < kMergeRound) {
      std::size_t j = i + 1;
      const std::int64_t start = batch[i].Offset;
      std::int64_t end = start + batch[i].Count;
      while (j < batch.size() && batch[j].Offset - end <= kMergeGap &&
             batch[j].Offset + batch[j].Count - start <= kMergeSpan) {
        end = batch[j].Offset + batch[j].Count;
        ++j;
      }
      if (j - i >= 3) {
        groups.emplace_back(i, j);
        roundBytes += end - start;
      } else {
        for (std::size_t k = i; k < j; ++k)
          out.push_back(batch[k]);
      }
      i = j;
    }
    spans.resize(std::size_t(roundBytes));
    std::size_t at = 0;
    for (const auto& [first, last] : groups) {
      const std::int64_t start = batch[first].Offset;
      const std::int64_t count = batch[last - 1].Offset + batch[last - 1].Count - start;
      reads.push_back(TOSRead{spans.data() + at, std::int32_t(count), start});
      at += std::size_t(count);
    }
    if (!reads.empty())
      base.ReadDataMany(handle, reads.data(), std::int32_t(reads.size()));
    for (std::size_t g = 0; g < groups.size(); ++g) {
      const auto [first, last] = groups[g];
      const TOSRead& read = reads[g];
      if (read.Result != read.Count) {
        for (std::size_t k = first; k < last; ++k)
          out.push_back(batch[k]);
        continue;
      }
      auto* span = static_cast<std::uint8_t*>(read.Buffer);
      for (std::size_t k = first; k < last; ++k)
        std::memcpy(span + (batch[k].Offset - read.Offset), batch[k].Buffer, std::size_t(batch[k].Count));
      out.push_back(TOSWrite{span, read.Count, read.Offset});
    }
    if (!out.empty() && !base.WriteDataMany(handle, out.data(), std::int32_t(out.size())))
      return false;
  }
  return true;
}

// Plain writes inside a file's old length go to it in batches, many to one
// system call where the file layer can (each call costs far more than its
// bytes). The rest go one by one, after the batch before them: cuts, copies
// from a spill, writes that make the file longer (page by page, see
// WriteAt) and the data header, which reaches the file before the rest.
// With ToFlush, the files written are added to it, to be flushed with the
// other tables' files.
void ApplyWrites(TDataEngine& engine, const TTableWriteSet& set, const TOldState& old,
                 std::vector<TEngineFile*>* toFlush) {
  std::size_t next = 0;
  std::vector<TOSWrite>& batch = spare.Batch;
  batch.clear();
  batch.reserve(old.Applies.size());
  for (std::uint8_t k = 0; k < 3; ++k) {
    if (set.Writes[k].empty())
      continue;
    TEngineFile& file = *set.Files[k];
    auto writeBatch = [&] {
      TBaseFile* base = file.BaseFile();
      const bool written =
          batch.empty() || (base && WriteMerged(*base, file.Handle(), batch));
      batch.clear();
      if (!written)
        RaiseWrite(engine, file);
    };
    for (; next < old.Applies.size() && old.Applies[next].File == k; ++next) {
      const TOldState::TApply& apply = old.Applies[next];
      const std::int64_t at = apply.Write->Offset + static_cast<std::int64_t>(apply.Start);
      const auto count = static_cast<std::int64_t>(apply.Count);
      if (!apply.Write->Source && !apply.Write->Cut && count > 0 && count <= kTransferPiece &&
          at + count <= old.Lengths[k] && !(k == 0 && apply.Write->Offset == 0)) {
        batch.push_back(TOSWrite{apply.Write->Bytes.data() + apply.Start, static_cast<std::int32_t>(count), at});
        continue;
      }
      writeBatch();
      if (apply.Write->Source)
        CopyWrite(engine, file, *apply.Write);
      else if (!WriteAt(file, at, reinterpret_cast<const char*>(apply.Write->Bytes.data()) + apply.Start, count,
                        apply.Write->Cut, old.Lengths[k]))
        RaiseWrite(engine, file);
    }
    writeBatch();
    if (toFlush)
      toFlush->push_back(&file);
  }
  TrimSpare(batch);
  TrimSpare(spare.Merged);
}

std::string NewMasterName(TDataEngine& engine) {
  char name[40];
  std::snprintf(name, sizeof name, "%08x%08x%s", engine.Random(0xFFFFFFFFu), engine.Random(0xFFFFFFFFu),
                kMasterJournalExtension);
  return name;
}

std::uint64_t NewNonce(TDataEngine& engine) {
  return (std::uint64_t{engine.Random(0xFFFFFFFFu)} << 32) | engine.Random(0xFFFFFFFFu);
}

// The commit point of a flushed commit over several tables: the master,
// still open, is written over with a sound image of another nonce, of the
// same length, and flushed. Its journals then belong to a commit that
// completed, as when it is gone; a write cut short leaves a master that
// does not prove itself, which rolls them all back. Cheaper than its
// delete, which would need the folder synced. False on failure.
bool EndMasterInPlace(TDataEngine& engine, TEngineFile& master, const std::vector<std::string>& journals,
                      std::uint64_t nonce) {
  std::uint64_t other = NewNonce(engine);
  while (other == nonce)
    other = NewNonce(engine);
  const std::string image = MasterJournalImage(journals, other);
  return WriteAt(master, 0, image.data(), static_cast<std::int64_t>(image.size()), false) && master.BaseFile() &&
         master.BaseFile()->FlushFile();
}

// The commit point of a commit over several tables through the directory's
// kept master: its slot written over with the commit's number marked ended,
// and flushed with Flush. False on failure.
bool EndKeptMaster(TKeptMasterJournal& master, std::size_t slot, const std::vector<std::string>& journals,
                   std::uint64_t number, bool flush) {
  return master.WriteSlot(slot, MasterJournalImage(journals, number | kEndedBit, kKeptMasterSignature)) &&
         (!flush || FlushOSFile(master.Handle()));
}

// Makes the names of the folder that holds Name durable; raises 9218
// (KESTRO_WRITEERR) naming it when the OS refuses.
void SyncFolderOf(TDataEngine& engine, const std::string& name) {
  if (!SyncFileDirectory(name))
    engine.RaiseError(KESTRO_WRITEERR, FileContext(FolderOf(name)));
}

// What a table journal's master says about its commit.
enum class TMasterState : std::uint8_t {
  None,       // the journal names no master: it stands alone
  Gone,       // its master was deleted (the commit point): the commit completed
  Unproven,   // its master is there but does not prove itself: no commit point
  Listed,     // a sound master lists it with its nonce
  Other,      // a sound master of another commit: this journal is stale
};

// What the sound Slots of a kept master say of the commit numbered Number
// and its journal Own.
TMasterState KeptMasterState(const std::vector<TMasterSlot>& slots, const std::string& own, std::uint64_t number) {
  for (const TMasterSlot& slot : slots)
    if ((slot.Nonce & ~kEndedBit) > number)
      return TMasterState::Other;
  for (const TMasterSlot& slot : slots) {
    if ((slot.Nonce & ~kEndedBit) != number)
      continue;
    const bool listed = std::find(slot.Names.begin(), slot.Names.end(), own) != slot.Names.end();
    return listed && (slot.Nonce & kEndedBit) == 0 ? TMasterState::Listed : TMasterState::Other;
  }
  return TMasterState::Unproven;
}

TMasterState MasterStateOf(TDataEngine& engine, const std::string& journalName, const TJournalImage& parsed) {
  if (parsed.Master.empty())
    return TMasterState::None;
  const std::string masterName = FolderOf(journalName) + parsed.Master;
  if (!JournalExists(masterName))
    return TMasterState::Gone;
  std::string image;
  std::vector<std::string> journals;
  std::uint64_t nonce = 0;
  if (!ReadWholeFile(engine, masterName, image)) {
    // There, but unreadable now: nothing may be decided from it.
    engine.RaiseError(KESTRO_READERR, FileContext(masterName));
  }
  const std::string own = BareName(journalName);
  std::vector<TMasterSlot> slots;
  if (!ParseMasterJournal(image, journals, nonce))
    return ParseKeptMaster(image, slots) ? KeptMasterState(slots, own, parsed.Nonce) : TMasterState::Unproven;
  const bool listed = std::find(journals.begin(), journals.end(), own) != journals.end();
  return listed && nonce == parsed.Nonce ? TMasterState::Listed : TMasterState::Other;
}

// The master a table journal's header names, also in a journal cut short
// or damaged elsewhere; empty when it names none that may be a master.
std::string MasterNamedIn(const std::string& image) {
  for (const auto& [signature, header] :
       {std::pair{kTableSignature, kTableHeaderSize}, std::pair{kOldTableSignature, kOldTableHeaderSize}}) {
    if (image.size() < header || image.compare(0, signature.size(), signature) != 0)
      continue;
    const std::size_t length = static_cast<std::uint8_t>(image[header - 1]);
    if (image.size() >= header + length && IsMasterName(std::string_view(image).substr(header, length)))
      return image.substr(header, length);
  }
  return {};
}

// Whether a table journal in Folder names Master (whole or not: one cut
// short still belongs to its commit until it is gone).
bool AnyJournalNames(TDataEngine& engine, const std::string& folder, const std::string& master) {
  std::vector<std::string> names;
  ListFiles(names, folder + "*" + kJournalExtension, true);
  for (const std::string& name : names) {
    std::string image;
    if (!ReadWholeFile(engine, folder + name, image) || MasterNamedIn(image) == master)
      return true;  // named, or cannot tell: the master stays
  }
  return false;
}

// Whether a directory holds the master Name as its kept one (its lock on
// the first byte is taken), in this process or another: it may be in use,
// however its journals stand. False when that cannot be told.
bool MasterIsHeld(const std::string& name) {
  const TOSHandle handle = OpenOSFileAsNamed(name, {.Unshared = true});
  if (handle == INVALID_OS_HANDLE)
    return false;
  const bool free = LockOSFileRange(handle, 0, 1);
  if (free)
    UnlockOSFileRange(handle, 0, 1);
  CloseOSFile(handle);
  return !free;
}

// After a rollback: the master goes when no journal of its commit is left,
// so that no table of its commit can take a rolled-back sibling for a
// completed commit.
void DropMasterWhenUnused(TDataEngine& engine, const std::string& folder, const std::string& master) {
  const std::string masterName = folder + master;
  if (!JournalExists(masterName) || MasterIsHeld(masterName) || AnyJournalNames(engine, folder, master))
    return;
  DeleteJournalFile(engine, masterName);
}

}  // namespace

bool JournalExists(const std::string& name) {
  struct stat info {};
  return ::stat(name.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

void RemoveOrphanMasterJournals(TDataEngine& engine, const std::string& folder) {
  std::vector<std::string> masters;
  ListFiles(masters, folder + "*" + kMasterJournalExtension, true);
  for (const std::string& master : masters)
    if (!MasterIsHeld(folder + master) && !AnyJournalNames(engine, folder, master))
      DeleteJournalFile(engine, folder + master);
}

namespace {

// Puts on the disk the end of the journal an earlier commit of Set ended
// without flushing it: the file as it is (its end written) or its delete.
// Raises 9218 (KESTRO_WRITEERR) naming the journal on failure.
void SettleJournalEnd(TDataEngine& engine, const TTableWriteSet& set) {
  const std::string& name = set.JournalName;
  const bool settled = set.Held && set.Held->StillNames(name) ? FlushOSFile(set.Held->Handle())
                                                              : FlushNamedJournal(name);
  if (!settled || !SyncFileDirectory(name))
    engine.RaiseError(KESTRO_WRITEERR, FileContext(name));
}

// A table that keeps its journal holds it open for its next commit; one
// that cannot be opened now is opened by name then, as before.
void HoldKeptJournal(TTableWriteSet& set) {
  if (set.Held && !set.Held->IsOpen())
    set.Held->Open(set.JournalName);
}

}  // namespace

void CommitWriteSets(TDataEngine& engine, std::vector<TTableWriteSet>& sets, const TJournalCommit& how,
                     TJournalFailure& failure) {
  failure = {};
  std::vector<TTableWriteSet*> written;
  for (TTableWriteSet& set : sets)
    if (!set.Empty())
      written.push_back(&set);
  if (written.empty())
    return;
  // A commit of one table ends a kept journal by invalidating it; in a
  // commit over several the master's delete is the commit point, and a
  // kept journal naming a master that is gone proves nothing any more.
  const bool single = written.size() == 1;
  const bool keepSingle = single && written.front()->KeepJournal;
  std::vector<bool> wasKept;
  for (TTableWriteSet* set : written)
    wasKept.push_back(set->KeepJournal && set->JournalKept);
  for (TTableWriteSet& set : sets)
    if (!set.Empty())
      set.JournalKept = false;
  if (!how.Flush)
    for (TTableWriteSet* set : written)
      if (set->EndUnflushed) {
        SettleJournalEnd(engine, *set);
        set->EndUnflushed = false;
      }

  // The master is named first: each table journal names it in its header.
  // The directory's kept one serves when it is free, its commit numbered
  // in turn: the number is the nonce.
  std::string master;
  std::string masterName;
  // A slot holds the names of a few dozen tables.
  std::size_t slotBytes = kMasterHeaderSize + kCheckSize;
  for (const TTableWriteSet* set : written)
    slotBytes += 1 + BareName(set->JournalName).size();
  TKeptMasterJournal* keptMaster =
      !single && how.Master && slotBytes <= kMasterSlotSize && how.Master->Begin() ? how.Master : nullptr;
  auto endKeptMaster = OnScopeExit([&keptMaster] {
    if (keptMaster)
      keptMaster->End();
  });
  if (keptMaster && keptMaster->Name().empty())
    keptMaster->SetName(how.Path + NewMasterName(engine));
  if (keptMaster) {
    masterName = keptMaster->Name();
    master = BareName(masterName);
  } else if (!single) {
    master = NewMasterName(engine);
    masterName = how.Path + master;
  }
  const std::uint64_t nonce = keptMaster ? keptMaster->NextNumber() : NewNonce(engine);
  const std::size_t masterSlot = static_cast<std::size_t>(nonce % kMasterSlots);
  std::vector<std::string> masterJournals;
  std::string masterImage;
  std::vector<TOldState> old;
  old.reserve(written.size());
  for (TTableWriteSet* set : written)
    old.push_back(ReadOldState(engine, *set, master, nonce, how.Flush && single));
  // The table files' flush is this commit's point: the end of a kept
  // journal may wait (a deleted one's would need the folder synced, after
  // which nothing could tell a later writer that it may come back).
  const bool endUnflushed = how.Flush && keepSingle && old.front().Describes;

  // The journals: nothing of the tables is touched until they are all on
  // disk. They are written first and flushed together, with their names.
  std::vector<std::string> made;
  std::vector<std::unique_ptr<TEngineFile>> journalFiles;
  std::vector<TEngineFile*> toFlush;
  // The single table's kept journal stays open to the commit point.
  TEngineFile* kept = nullptr;
  TKeptJournalHandle* keptHeld = nullptr;
  // Kept journals written through the handles their tables hold.
  std::vector<std::pair<TOSHandle, std::string>> heldWritten;
  // A flushed commit over several tables ends its master in place (see the
  // commit point): the master stays open to it.
  TEngineFile* masterFile = nullptr;
  auto closeJournalFiles = [&] {
    for (auto& file : journalFiles)
      if (file.get() != kept && file.get() != masterFile)
        file->Close();
  };
  auto dropJournals = [&] {
    for (auto& file : journalFiles)
      file->Close();
    for (const std::string& journal : made)
      DeleteJournalFile(engine, journal);
    if (keptMaster)
      keptMaster->Drop(engine);
    else if (!masterName.empty())
      DeleteJournalFile(engine, masterName);
  };
  auto newJournalFile = [&] {
    journalFiles.push_back(std::make_unique<TEngineFile>(engine));
    toFlush.push_back(journalFiles.back().get());
    return journalFiles.back().get();
  };
  try {
    // A name made is on the disk only once its folder is synced.
    bool namesMade = !single;
    if (!single) {
      std::vector<std::string> journals;
      for (TTableWriteSet* set : written)
        journals.push_back(BareName(set->JournalName));
      // Its name is this engine's own, new: no folder search for another
      // spelling of it.
      masterImage = MasterJournalImage(journals, nonce, keptMaster ? kKeptMasterSignature : kMasterSignature);
      if (!keptMaster) {
        MakeWholeFile(*newJournalFile(), masterName, masterImage, true);
        if (how.Flush)
          masterFile = journalFiles.back().get();
      } else {
        // Made anew the first time, or when a sweep that found it unused
        // deleted it since: then its name goes on the disk too.
        const bool held = keptMaster->Holds();
        namesMade = !held;
        if (!(held ? keptMaster->WriteSlot(masterSlot, masterImage) : keptMaster->Make(masterSlot, masterImage)))
          engine.RaiseError(KESTRO_WRITEERR, FileContext(masterName));
        heldWritten.emplace_back(keptMaster->Handle(), masterName);
      }
      masterJournals = std::move(journals);
    }
    for (std::size_t i = 0; i < written.size(); ++i) {
      made.push_back(written[i]->JournalName);
      // A kept journal is written over where it is; one gone meanwhile
      // (another holder discarded it) is made again.
      TKeptJournalHandle* held = written[i]->Held;
      const std::string& name = written[i]->JournalName;
      if (held && wasKept[i] && (held->StillNames(name) || held->Open(name))) {
        if (!held->Rewrite(old[i].Image))
          engine.RaiseError(KESTRO_WRITEERR, FileContext(name));
        heldWritten.emplace_back(held->Handle(), name);
        if (keepSingle)
          keptHeld = held;
        continue;
      }
      if (held)
        held->Close();
      TEngineFile* file = newJournalFile();
      // A table's journal is named after its data file as it is on disk.
      MakeWholeFile(*file, written[i]->JournalName, old[i].Image, true);
      namesMade = true;
    }
    // Their names too: a journal whose name a power cut took could not
    // roll back the table writes that follow. A kept one's is on the disk.
    if (how.Flush)
      FlushTogether(engine, toFlush, namesMade ? written.front()->JournalName : std::string(), heldWritten);
    if (keepSingle && !keptHeld)
      kept = journalFiles.back().get();
    closeJournalFiles();
    // A master removed meanwhile as an orphan (an exclusive table's commit
    // holds no write range) could no longer roll these tables back.
    if (!masterName.empty() && !(keptMaster ? keptMaster->Holds() : JournalExists(masterName)))
      engine.RaiseError(KESTRO_WRITEERR, FileContext(masterName));
  } catch (...) {
    DropDuringUnwind(dropJournals);
    throw;
  }

  // The commit point.
  const std::string& point = masterName.empty() ? written.front()->JournalName : masterName;
  try {
    // The tables' files, like the journals, are flushed together once all
    // are written: until the commit point any of them rolls back.
    std::vector<TEngineFile*> tableFiles;
    for (std::size_t i = 0; i < written.size(); ++i)
      ApplyWrites(engine, *written[i], old[i], how.Flush ? &tableFiles : nullptr);
    if (how.Flush)
      FlushTogether(engine, tableFiles, std::string());
    const bool flushEnd = how.Flush && !endUnflushed;
    const std::string_view end = endUnflushed ? kEndUnflushedSignature : kEndSignature;
    const bool pointPassed =
        keptHeld     ? keptHeld->Invalidate(end) && (!flushEnd || FlushOSFile(keptHeld->Handle()))
        : kept       ? InvalidateKeptJournal(*kept, end, flushEnd)
        : keptMaster ? EndKeptMaster(*keptMaster, masterSlot, masterJournals, nonce, how.Flush)
        : masterFile ? EndMasterInPlace(engine, *masterFile, masterJournals, nonce)
                     : DeleteJournalFile(engine, point);
    if (!pointPassed)
      engine.RaiseError(KESTRO_WRITEERR, FileContext(point));
  } catch (...) {
    if (kept)
      kept->Close();
    if (keptHeld)
      keptHeld->Close();
    if (masterFile) {
      // An end written but not flushed must not stand: the restore below
      // may fail and leave the journals to roll back.
      static_cast<void>(WriteAt(*masterFile, 0, masterImage.data(), static_cast<std::int64_t>(masterImage.size()), false));
      masterFile->Close();
    }
    if (keptMaster && keptMaster->Holds())
      static_cast<void>(keptMaster->WriteSlot(masterSlot, masterImage));
    bool restored = true;
    for (std::size_t i = 0; i < written.size(); ++i)
      restored = RestoreOldState(*written[i], old[i], how.Flush) && restored;
    if (restored) {
      DropDuringUnwind(dropJournals);
    } else {
      failure.JournalsLeft = true;
      // The journals left need the master as it is: the next commit
      // makes another.
      if (keptMaster)
        keptMaster->LetGo();
    }
    throw;
  }
  // A flushed commit put every journal it wrote on the disk, and one that
  // flushes nothing settled them first.
  for (TTableWriteSet* set : written)
    set->EndUnflushed = false;
  if (single)
    written.front()->EndUnflushed = endUnflushed;
  if (kept || keptHeld) {
    if (kept)
      kept->Close();
    written.front()->JournalKept = true;
    HoldKeptJournal(*written.front());
    return;
  }
  // Journals of a completed commit whose master is gone: one kept is left
  // as it is; a failed delete here leaves one that recovery deletes without
  // touching the table.
  if (!masterName.empty())
    for (TTableWriteSet* set : written) {
      if (set->KeepJournal) {
        set->JournalKept = true;
        HoldKeptJournal(*set);
      } else {
        DeleteJournalFile(engine, set->JournalName);
      }
    }
  // A flushed commit is on the disk when it returns: the commit point with
  // it. The table files hold the commit already. A master ended in place
  // proves nothing any more, so its delete needs no sync: one a power cut
  // brings back is removed as an orphan.
  if (masterFile) {
    masterFile->Close();
    DeleteJournalFile(engine, masterName);
  } else if (how.Flush && !keptMaster) {
    SyncFolderOf(engine, point);
  }
}

namespace {

// Whether the open Files hold the new state Parsed describes: every new
// length and every checked range. False when it describes none, or a file
// it names is not open. Raises 9217 (KESTRO_READERR) when a file cannot be
// read.
bool HoldsNewState(TDataEngine& engine, const TJournalImage& parsed, const std::string& image,
                   const std::array<TEngineFile*, 3>& files) {
  if (!parsed.Describes)
    return false;
  std::string bytes;
  for (const TJournalEntry& entry : parsed.Entries) {
    if (entry.Kind != kEntryNewLength && entry.Kind != kEntryNewCheck)
      continue;
    TEngineFile* file = files[entry.File];
    if (!file || !file->IsOpen())
      return false;
    const std::int64_t size = file->GetFileSize();
    if (entry.Kind == kEntryNewLength) {
      if (size != entry.Value)
        return false;
      continue;
    }
    if (entry.Value + entry.Count > size)
      return false;
    bytes.resize(entry.Count);
    if (entry.Count > 0)
      ReadRegion(engine, *file, entry.Value, entry.Count, bytes.data());
    if (NewBytesCheck(bytes.data(), bytes.size()) != LoadLE<std::uint64_t>(image.data() + entry.At))
      return false;
  }
  return true;
}

}  // namespace

bool JournalIsHot(TDataEngine& engine, const std::string& journalName, const std::array<std::string, 3>& fileNames) {
  if (!JournalExists(journalName))
    return false;
  std::string image;
  TJournalImage parsed;
  if (!ReadWholeFile(engine, journalName, image))
    engine.RaiseError(KESTRO_READERR, FileContext(journalName));
  if (!ParseTableJournal(image, parsed))
    return false;
  const TMasterState master = MasterStateOf(engine, journalName, parsed);
  if (master == TMasterState::Gone || master == TMasterState::Other)
    return false;
  if (!parsed.Describes)
    return true;
  std::array<TEngineFile, 3> own{TEngineFile(engine), TEngineFile(engine), TEngineFile(engine)};
  std::array<TEngineFile*, 3> files{};
  try {
    for (std::size_t k = 0; k < 3; ++k) {
      own[k].FileName = fileNames[k];
      own[k].ReadOnly = true;
      if (!fileNames[k].empty() && own[k].FileExists()) {
        own[k].Open();
        files[k] = &own[k];
      }
    }
    const bool committed = HoldsNewState(engine, parsed, image, files);
    for (TEngineFile& file : own)
      file.Close();
    return !committed;
  } catch (const EKESTROEngineError&) {
    for (TEngineFile& file : own)
      file.Close();
    engine.RaiseError(KESTRO_READERR, FileContext(journalName));
  }
  return true;
}

bool JournalMayBeHot(const std::string& journalName) {
  const TOSHandle handle = OpenOSFileAsNamed(journalName, {.ReadOnly = true, .Unshared = true});
  if (handle == INVALID_OS_HANDLE)
    return JournalExists(journalName);
  std::string header(kTableHeaderSize + 255, '\0');
  const std::int32_t got = ReadOSFileAt(handle, header.data(), static_cast<std::int32_t>(header.size()), 0);
  CloseOSFile(handle);
  if (got < 0)
    return true;
  header.resize(static_cast<std::size_t>(got));
  const bool isJournal = header.compare(0, kTableSignature.size(), kTableSignature) == 0 ||
                         header.compare(0, kOldTableSignature.size(), kOldTableSignature) == 0;
  if (!isJournal)
    return false;
  const std::string master = MasterNamedIn(header);
  if (master.empty())
    return true;
  const std::string masterName = FolderOf(journalName) + master;
  if (!JournalExists(masterName))
    return false;
  // A directory's kept master outlives its commits: a journal it no longer
  // lists with its number (another table's, kept) is no hot one.
  if (header.compare(0, kTableSignature.size(), kTableSignature) != 0 || header.size() < kTableHeaderSize)
    return true;
  const TOSHandle masterHandle = OpenOSFileAsNamed(masterName, {.ReadOnly = true, .Unshared = true});
  if (masterHandle == INVALID_OS_HANDLE)
    return JournalExists(masterName);
  std::string image(kMasterSlots * kMasterSlotSize + 1, '\0');
  const std::int32_t read = ReadOSFileAt(masterHandle, image.data(), static_cast<std::int32_t>(image.size()), 0);
  CloseOSFile(masterHandle);
  if (read < 0)
    return true;
  image.resize(static_cast<std::size_t>(read));
  std::vector<TMasterSlot> slots;
  if (!ParseKeptMaster(image, slots))
    return true;
  const TMasterState state =
      KeptMasterState(slots, BareName(journalName), LoadLE<std::uint64_t>(header.data() + kNonceOffset));
  return state == TMasterState::Listed || state == TMasterState::Unproven;
}

TJournalRecovery RecoverJournal(TDataEngine& engine, const std::string& journalName,
                                const std::array<std::string, 3>& fileNames,
                                const std::array<TEngineFile*, 3>& openFiles, bool trustNewState) {
  if (!JournalExists(journalName))
    return TJournalRecovery::None;
  std::string image;
  TJournalImage parsed;
  if (!ReadWholeFile(engine, journalName, image))
    engine.RaiseError(KESTRO_READERR, FileContext(journalName));
  if (!ParseTableJournal(image, parsed)) {
    // A kept journal whose end its writer did not flush is sound on the
    // disk: its end goes there before its delete, which may not, or a power
    // cut could bring it back to roll its commit back over later writes.
    if (image.compare(0, kEndUnflushedSignature.size(), kEndUnflushedSignature) == 0 &&
        !FlushNamedJournal(journalName))
      engine.RaiseError(KESTRO_WRITEERR, FileContext(journalName));
    // Its master goes with the last journal that names it.
    const std::string master = MasterNamedIn(image);
    DeleteJournalFile(engine, journalName);
    if (!master.empty())
      DropMasterWhenUnused(engine, FolderOf(journalName), master);
    return TJournalRecovery::Discarded;
  }
  const TMasterState master = MasterStateOf(engine, journalName, parsed);
  if (master == TMasterState::Gone || master == TMasterState::Other) {
    DeleteJournalFile(engine, journalName);
    // A master ended in place whose delete a power cut took goes with the
    // last journal that names it.
    if (master == TMasterState::Other)
      DropMasterWhenUnused(engine, FolderOf(journalName), parsed.Master);
    return TJournalRecovery::Committed;
  }

  std::array<TEngineFile, 3> own{TEngineFile(engine), TEngineFile(engine), TEngineFile(engine)};
  // The caller's open files where it gives them: a table it has
  // exclusively cannot be opened a second time.
  std::array<TEngineFile*, 3> files{};
  for (std::size_t k = 0; k < 3; ++k)
    files[k] = openFiles[k] && openFiles[k]->IsOpen() ? openFiles[k] : &own[k];
  auto closeAll = [&own] {
    for (TEngineFile& file : own)
      file.Close();
  };
  try {
    // Open every file the journal names and check that each write stays
    // inside the file's old length, which the file can reach again: a
    // journal that asks for more was not written by a commit.
    std::array<std::int64_t, 3> oldLength{-1, -1, -1};
    std::array<std::int64_t, 3> size{0, 0, 0};
    std::array<std::int64_t, 3> refill{0, 0, 0};
    std::array<bool, 3> taken{false, false, false};
    bool sound = true;
    for (const TJournalEntry& entry : parsed.Entries) {
      if (entry.Kind >= kEntryNewLength)
        break;
      TEngineFile& file = *files[entry.File];
      if (!taken[entry.File] && (file.IsOpen() || !fileNames[entry.File].empty())) {
        if (!file.IsOpen()) {
          file.FileName = fileNames[entry.File];
          if (!file.FileExists())
            continue;
          file.Open();
        }
        taken[entry.File] = true;
        if (file.ReadOnly)
          engine.RaiseError(KESTRO_WRITEERR, FileContext(file.GetName()));
        size[entry.File] = file.GetFileSize();
      }
      if (entry.Kind == kEntryLength) {
        sound = sound && oldLength[entry.File] < 0;
        oldLength[entry.File] = entry.Value;
      } else {
        sound = sound && oldLength[entry.File] >= 0 && entry.Value + entry.Count <= oldLength[entry.File];
        refill[entry.File] += entry.Count;
      }
    }
    for (std::size_t k = 0; k < 3; ++k)
      sound = sound && (oldLength[k] < 0 || oldLength[k] <= size[k] + refill[k]);
    if (!sound) {
      closeAll();
      DeleteJournalFile(engine, journalName);
      return TJournalRecovery::Discarded;
    }
    // Every write of the commit reached the disk: it stands. The delete goes
    // on the disk, so that the journal is not met again after later commits
    // changed what it checks.
    if (trustNewState && HoldsNewState(engine, parsed, image, files)) {
      closeAll();
      if (!DeleteJournalFile(engine, journalName))
        engine.RaiseError(KESTRO_WRITEERR, FileContext(journalName));
      SyncFolderOf(engine, journalName);
      return TJournalRecovery::Committed;
    }
    for (const TJournalEntry& entry : parsed.Entries) {
      TEngineFile& file = *files[entry.File];
      if (file.IsOpen() && entry.Kind == kEntryBytes &&
          !WriteAt(file, entry.Value, image.data() + entry.At, entry.Count, false))
        RaiseWrite(engine, file);
    }
    for (const TJournalEntry& entry : parsed.Entries) {
      TEngineFile& file = *files[entry.File];
      if (entry.Kind == kEntryLength && file.IsOpen() && file.GetFileSize() > entry.Value &&
          !WriteAt(file, entry.Value, nullptr, 0, true))
        RaiseWrite(engine, file);
    }
    // The rollback must be on disk before the journal that repeats it goes.
    for (TEngineFile* file : files)
      if (file->IsOpen() && !file->BaseFile()->FlushFile())
        RaiseWrite(engine, *file);
  } catch (...) {
    closeAll();
    throw;
  }
  closeAll();
  if (!DeleteJournalFile(engine, journalName))
    engine.RaiseError(KESTRO_WRITEERR, FileContext(journalName));
  if (!parsed.Master.empty()) {
    // The journal's delete is on the disk before its master's: else a power
    // cut could bring it back beside a master that is gone, and it would be
    // taken for a completed commit's.
    SyncFolderOf(engine, journalName);
    DropMasterWhenUnused(engine, FolderOf(journalName), parsed.Master);
  }
  return TJournalRecovery::RolledBack;
}

// --- Swaps -------------------------------------------------------------------------

namespace {

std::string SwapJournalImage(const std::vector<TSwapFile>& files, bool keepOld) {
  std::string image(kSwapSignature);
  Append<std::int64_t>(image, 0);
  Append<std::uint8_t>(image, keepOld ? 1 : 0);
  Append<std::uint8_t>(image, static_cast<std::uint8_t>(files.size()));
  for (const TSwapFile& file : files)
    for (const std::string* name : {&file.Current, &file.Aside, &file.Incoming}) {
      Append<std::uint8_t>(image, static_cast<std::uint8_t>(name->size()));
      image += *name;
    }
  Seal(image);
  return image;
}

// False for anything but a whole, sound swap journal.
bool ParseSwapJournal(const std::string& image, std::vector<TSwapFile>& files, bool& keepOld) {
  std::size_t body = 0;
  if (!IsSealed(image, kSwapSignature, kSwapHeaderSize, body))
    return false;
  keepOld = image[16] != 0;
  const std::size_t count = static_cast<std::uint8_t>(image[17]);
  std::size_t at = kSwapHeaderSize;
  files.assign(count, {});
  for (TSwapFile& file : files)
    for (std::string* name : {&file.Current, &file.Aside, &file.Incoming}) {
      if (at >= body)
        return false;
      const std::size_t length = static_cast<std::uint8_t>(image[at]);
      if (body - at - 1 < length)
        return false;
      *name = image.substr(at + 1, length);
      at += 1 + length;
      if (length > 0 && !IsBareName(*name))
        return false;
    }
  // Each file has its own name; moves only ever go to a name of the swap.
  for (const TSwapFile& file : files)
    if (file.Current.empty() || (file.Aside.empty() && file.Incoming.empty()))
      return false;
  return at == body;
}

// The moves of a swap in the order they are made: every old file aside,
// then every new one in.
std::vector<std::pair<std::string, std::string>> SwapMoves(const std::vector<TSwapFile>& files) {
  std::vector<std::pair<std::string, std::string>> moves;
  for (const TSwapFile& file : files)
    if (!file.Aside.empty())
      moves.emplace_back(file.Current, file.Aside);
  for (const TSwapFile& file : files)
    if (!file.Incoming.empty())
      moves.emplace_back(file.Incoming, file.Current);
  return moves;
}

// The names of a swap's files that exist after its first Made moves.
std::set<std::string> NamesAfter(const std::vector<TSwapFile>& files,
                                 const std::vector<std::pair<std::string, std::string>>& moves, std::size_t made) {
  std::set<std::string> names;
  for (const TSwapFile& file : files) {
    if (!file.Aside.empty())
      names.insert(file.Current);
    if (!file.Incoming.empty())
      names.insert(file.Incoming);
  }
  for (std::size_t i = 0; i < made; ++i) {
    names.erase(moves[i].first);
    names.insert(moves[i].second);
  }
  return names;
}

}  // namespace

void WriteSwapJournal(TDataEngine& engine, const std::string& swapName, const std::vector<TSwapFile>& files,
                      bool keepOld) {
  WriteWholeFile(engine, swapName, SwapJournalImage(files, keepOld), {.Flush = true, .AsNamed = true});
  SyncFolderOf(engine, swapName);
}

void FinishSwap(TDataEngine& engine, const std::string& swapName, const std::vector<TSwapFile>& files, bool keepOld) {
  const std::string folder = FolderOf(swapName);
  // The old files go before the journal that names them: a cut between
  // leaves the journal, whose recovery deletes what is left.
  if (!keepOld)
    for (const TSwapFile& file : files)
      if (!file.Aside.empty())
        static_cast<void>(DeleteJournalFile(engine, folder + file.Aside));
  if (DeleteJournalFile(engine, swapName))
    static_cast<void>(SyncFileDirectory(swapName));
}

bool DropSwapJournal(TDataEngine& engine, const std::string& swapName) {
  return DeleteJournalFile(engine, swapName) && SyncFileDirectory(swapName);
}

TSwapRecovery RecoverSwap(TDataEngine& engine, const std::string& swapName) {
  if (!JournalExists(swapName))
    return TSwapRecovery::None;
  std::string image;
  if (!ReadWholeFile(engine, swapName, image))
    engine.RaiseError(KESTRO_READERR, FileContext(swapName));
  std::vector<TSwapFile> files;
  bool keepOld = false;
  if (!ParseSwapJournal(image, files, keepOld)) {
    // On the disk whole before the first move: cut short, nothing moved.
    if (!DropSwapJournal(engine, swapName))
      engine.RaiseError(KESTRO_WRITEERR, FileContext(swapName));
    return TSwapRecovery::Discarded;
  }
  const std::string folder = FolderOf(swapName);
  const std::vector<std::pair<std::string, std::string>> moves = SwapMoves(files);
  std::set<std::string> present;
  std::set<std::string> asides;
  for (const TSwapFile& file : files) {
    for (const std::string* name : {&file.Current, &file.Aside, &file.Incoming})
      if (!name->empty() && JournalExists(folder + *name))
        present.insert(*name);
    if (!file.Aside.empty())
      asides.insert(file.Aside);
  }
  auto withoutAsides = [&asides](std::set<std::string> names) {
    for (const std::string& aside : asides)
      names.erase(aside);
    return names;
  };
  // The moves reach the disk in order: the files are as a run of them from
  // the first left them (after the last, the old files may have gone).
  std::size_t made = 0;
  bool found = false;
  for (std::size_t k = 0; k <= moves.size() && !found; ++k) {
    const std::set<std::string> after = NamesAfter(files, moves, k);
    found = present == after || (k == moves.size() && !keepOld && withoutAsides(present) == withoutAsides(after));
    made = k;
  }
  if (!found) {
    // Not one of them: only a swap none of whose moves was made (its new
    // files already deleted) may be dropped; anything else waits for a
    // person rather than be guessed at.
    for (const TSwapFile& file : files)
      if (!file.Aside.empty() && (present.count(file.Current) == 0 || present.count(file.Aside) != 0))
        engine.RaiseError(KESTRO_WRITEERR, FileContext(swapName));
    if (!DropSwapJournal(engine, swapName))
      engine.RaiseError(KESTRO_WRITEERR, FileContext(swapName));
    return TSwapRecovery::Undone;
  }
  if (made == 0) {
    // No move reached the disk, or a failed swap put them all back and could
    // not drop its journal: the swap did not happen, and its caller heard so.
    if (!DropSwapJournal(engine, swapName))
      engine.RaiseError(KESTRO_WRITEERR, FileContext(swapName));
    return TSwapRecovery::Undone;
  }
  // The new files were on the disk before the journal: the swap goes on.
  for (std::size_t i = made; i < moves.size(); ++i)
    if (engine.RenameBaseFile(folder + moves[i].first, false, folder + moves[i].second) < 0)
      engine.RaiseError(KESTRO_WRITEERR, FileContext(swapName));
  SyncFolderOf(engine, swapName);
  FinishSwap(engine, swapName, files, keepOld);
  return TSwapRecovery::Completed;
}

}  // namespace kestro

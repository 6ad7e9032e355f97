// The header image shared by the data, index and BLOB files: its I/O
// (through the table cipher for the index and BLOB files), the common
// counters and the open checks. The common header layout is documented in
// TableFile.h.
#include "engine/core/files/TableFile.h"

#include <algorithm>
#include <cstring>

#include "engine/core/engine/DataEngine.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/library/crypto/MD5.h"
#include "engine/library/system/ByteCoding.h"
#include "engine/library/system/OSFileLayer.h"

namespace kestro {

// Keeps one 512-byte header image in memory and moves it to and from the start of the file,
// enciphering or deciphering a copy where needed. Setters change only the image and set a mark
// byte inside it; WriteHeader later uses that mark to decide whether to write. FreshHeader or
// ReadAndCheckHeader fills the image before its counters mean anything. Block numbers, growth
// checks and cache sizes are then worked out from those counters.
TTableFile::TTableFile(TDataEngine& engine, TTableContext* table, std::int32_t changedMarkOffset, bool headerInClear)
    : TBufferedFile(engine, table), changedMarkOffset_(changedMarkOffset), headerInClear_(headerInClear) {}

// Offset is not range-checked: it must be 0 to 508, so that all four bytes lie inside the image.
std::int32_t TTableFile::Int32At(std::int32_t offset) const { return LoadLE<std::int32_t>(header_ + offset); }

void TTableFile::SetInt32At(std::int32_t offset, std::int32_t value) { StoreLE(header_ + offset, value); }

void TTableFile::SetHeaderInt32(std::int32_t offset, std::int32_t value) {
  // Storing an equal value leaves the mark alone, so an unforced WriteHeader still has nothing to
  // write.
  if (Int32At(offset) != value) {
    SetInt32At(offset, value);
    SetHeaderChanged();
  }
}

void TTableFile::TakeHeaderImage(const std::uint8_t* image) {
  std::memcpy(header_, image, kFileHeaderSize);
  header_[changedMarkOffset_] = 0;
}

void TTableFile::CopyHeader(std::uint8_t* destination) const { std::memcpy(destination, header_, kFileHeaderSize); }

std::int32_t TTableFile::GetFirstFreeOrNext() const {
  const std::int32_t first = GetFirstFree();
  return first != 0 ? first : GetNextNumber();
}

// With next number 5, 0 to 4 pass and 5 fails. The 64-bit parameter lets a caller test a wider
// value without narrowing it first.
bool TTableFile::IsValidPageNumber(std::int64_t number) const {
  return number == 0 || (number >= 1 && number < std::int64_t(GetNextNumber()));
}

void TTableFile::CheckCanGrow() {
  const std::int64_t newEnd = GetDataEnd() + GetBufferSize();
  // A file ending exactly at the limit is still allowed. A negative end turns into a huge unsigned
  // value and is refused as well.
  if (static_cast<std::uint64_t>(newEnd) > Engine().LockLayout().MaxTableFileSize)
    RaiseFileError(KESTRO_TABLEFULL);
}

void TTableFile::IncrementNextNumber() {
  // The sum is made unsigned because signed overflow would be undefined.
  SetInt32At(kHeaderNextNumberOffset, static_cast<std::int32_t>(static_cast<std::uint32_t>(GetNextNumber()) + 1u));
  SetHeaderChanged();
}

std::int32_t TTableFile::GetBufferCount() { return static_cast<std::int32_t>(std::int64_t(GetNextNumber()) - 1); }

// For example, limits of 1,000,000 bytes and 100 buffers give 61 buffers of 16,384 bytes, but 100
// of 4,096 bytes, where 244 would fit.
std::int32_t TTableFile::BufferCountWithin(std::int32_t byteLimit, std::int32_t countLimit, std::int64_t perBuffer) {
  const std::int64_t maxCount = std::max<std::int32_t>(1, countLimit);
  const std::int64_t n = perBuffer > 0 ? std::int64_t(byteLimit) / perBuffer : maxCount;
  return static_cast<std::int32_t>(std::max<std::int64_t>(1, std::min(n, maxCount)));
}

void TTableFile::RaiseChangeCounter() {
  SetInt32At(kHeaderChangeCounterOffset,
             static_cast<std::int32_t>(static_cast<std::uint32_t>(GetChangeCounter()) + 1u));
}

std::uint8_t* TTableFile::Scratch() {
  const std::size_t size = static_cast<std::size_t>(std::max<std::int32_t>(GetBufferSize(), 0));
  // A changed block size reallocates or refills the area, so pointers from earlier calls must not
  // be kept.
  if (scratch_.size() != size)
    scratch_.assign(size, 0);
  return scratch_.data();
}

TTableContext& TTableFile::CipherTable() const {
  // An encrypted table is only usable through a table that holds its key.
  if (!Table())
    RaiseFileError(KESTRO_NOTSUFFTABLERIGHTS);
  return *Table();
}

void TTableFile::EncipherBlock(void* data, std::size_t length) { CipherTable().EncryptTableBuffer(data, length); }

void TTableFile::DecipherBlock(void* data, std::size_t length) { CipherTable().DecryptTableBuffer(data, length); }

const std::uint8_t* TTableFile::BlockInClear(const std::uint8_t* source, std::size_t length) {
  if (!Encrypted)
    return source;
  std::uint8_t* scratch = Scratch();
  // Deciphering works in place, so it runs on a copy and the source stays enciphered. Length must
  // not exceed the block size, which is the size of the scratch area.
  std::memcpy(scratch, source, length);
  DecipherBlock(scratch, length);
  return scratch;
}

void TTableFile::RaiseHeaderCorrupt() const { RaiseFileError(KESTRO_HEADERCORRUPT); }

void TTableFile::FreshHeader() {
  std::memset(header_, 0, sizeof header_);
  header_[kHeaderVersionOffset] = kTableFileVersion;
  const TMD5Digest& signature = Engine().SignatureDigest();
  std::memcpy(header_ + kHeaderSignatureOffset, signature.data(), signature.size());
  SetInt32At(kHeaderNextNumberOffset, 1);
  // Must follow the memset, which clears the mark along with everything else.
  SetHeaderChanged();
}

// A seek that did not reach Offset would read or write somewhere else.
void TTableFile::ReadAt(std::int64_t offset, void* buffer, std::int32_t count) {
  // The guard spans both the seek and the transfer, since the read depends on the position the
  // seek left.
  TEngineFileGuard guard(*this);
  if (SeekFile(OS_SEEK_BEGIN, offset) != offset)
    RaiseFileError(KESTRO_READERR);
  ReadChecked(buffer, count, false);
}

void TTableFile::WriteAt(std::int64_t offset, const void* buffer, std::int32_t count) {
  TEngineFileGuard guard(*this);
  if (SeekFile(OS_SEEK_BEGIN, offset) != offset)
    RaiseFileError(KESTRO_WRITEERR);
  WriteChecked(buffer, count);
}

void TTableFile::ReadHeader() {
  // Reading into a local image keeps the current header intact if the read or the deciphering
  // raises.
  std::uint8_t image[kFileHeaderSize];
  ReadAt(0, image, kFileHeaderSize);
  if (HeaderEnciphered())
    DecipherBlock(image, kFileHeaderSize);
  std::memcpy(header_, image, kFileHeaderSize);
  header_[changedMarkOffset_] = 0;
}

void TTableFile::ReadAndCheckHeader() {
  // ReadHeader replaces the image only on success, so clearing it first keeps a failed read from
  // leaving earlier values behind.
  std::memset(header_, 0, sizeof header_);
  ReadHeader();
  const std::uint8_t version = GetVersion();
  if (version != kTableFileVersion)
    RaiseFileError(version < 7 ? KESTRO_OLDVERSION : KESTRO_BADSIGNATURE);
  TMD5Digest signature;
  std::memcpy(signature.data(), header_ + kHeaderSignatureOffset, signature.size());
  if (!SameMD5Digest(signature, Engine().SignatureDigest())) {
    TMD5Digest standard;
    MD5DigestString(KESTRO_DEFAULT_SIGNATURE, standard);
    if (!SameMD5Digest(signature, standard))
      RaiseFileError(KESTRO_BADSIGNATURE);
  }
}

bool TTableFile::WriteHeader(bool force) {
  if (!force && !IsHeaderMarkedChanged())
    return false;
  // Raised before the copy is taken, so that the file receives the new count.
  RaiseChangeCounter();
  std::uint8_t image[kFileHeaderSize];
  std::memcpy(image, header_, kFileHeaderSize);
  if (HeaderEnciphered())
    EncipherBlock(image, kFileHeaderSize);
  WriteAt(0, image, kFileHeaderSize);
  SetFilesWritten();
  // Cleared only after the write: if WriteAt raises, the mark stays and a later unforced call
  // tries again.
  header_[changedMarkOffset_] = 0;
  return true;
}

void TTableFile::MarkHeaderChanged() {
  // The later WriteHeader raises the counter again, so a count of 7 becomes 8 here and 9 on disk.
  RaiseChangeCounter();
  SetHeaderChanged();
  SetFilesWritten();
}

// Unlike FreshHeader, this does not store the signature again; it relies on the one already in the
// image.
void TTableFile::ResetCommonHeader(bool keepChangeCounter) {
  // Every block is gone: a cached one must not be written back past the end.
  FreeAllBuffers();
  TBufferedFile::ResetHeader();
  header_[kHeaderVersionOffset] = kTableFileVersion;
  if (!keepChangeCounter)
    SetInt32At(kHeaderChangeCounterOffset, 0);
  SetInt32At(kHeaderFirstFreeOffset, 0);
  SetInt32At(kHeaderNextNumberOffset, 1);
  SetHeaderChanged();
}

}  // namespace kestro

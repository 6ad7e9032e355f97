// What the data, index and BLOB files share beyond the buffered file: the
// 512-byte header image that starts with the common 33 bytes below, its
// reading and writing (through the table cipher where the kind enciphers its
// header), the change counter, the free chain head and the next number, and
// the open checks of version and signature. Each file kind adds the rest of
// its header and documents it beside its own code.
//
// Common header (little-endian):
//
//   offset width field
//        0     4 change counter     int32; +1 at every header write and every
//                                   MarkHeaderChanged; other processes compare it
//        4     4 reserved           zero
//        8     1 version            6
//        9    16 signature          MD5 digest of the engine signature text
//       25     4 first free         first free block, 0 = none
//       29     4 next number        blocks in the file + 1
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/files/BufferedFile.h"
#include "engine/library/system/ByteCoding.h"

namespace kestro {

inline constexpr std::int32_t kFileHeaderSize = 512;
inline constexpr std::int32_t kHeaderChangeCounterOffset = 0;
inline constexpr std::int32_t kHeaderVersionOffset = 8;
inline constexpr std::int32_t kHeaderSignatureOffset = 9;
inline constexpr std::int32_t kHeaderFirstFreeOffset = 25;
inline constexpr std::int32_t kHeaderNextNumberOffset = 29;
inline constexpr std::uint8_t kTableFileVersion = 6;

// A table file whose header is one 512-byte image. The index and BLOB files
// encipher it as one run in an encrypted table; the data file keeps it in
// clear, since it holds the flag and the password check. Not thread-safe:
// the table's session serialises use.
class TTableFile : public TBufferedFile {
public:
  // ChangedMarkOffset: where the file kind keeps its in-memory changed mark.
  // HeaderInClear: the header is never enciphered (the data file).
  TTableFile(TDataEngine& engine, TTableContext* table, std::int32_t changedMarkOffset, bool headerInClear = false);

  // Index and BLOB files: set by the owner from the data header before Open
  // or MakeFile. The data file reads its flag from its header instead.
  bool Encrypted = false;

  // 9479 (KESTRO_TABLEFULL) when one more block would pass the engine's
  // MaxTableFileSize.
  void CheckCanGrow() override;
  // Next number + 1; marked changed.
  void IncrementNextNumber() override;
  // Next number - 1.
  std::int32_t GetBufferCount() override;
  // Read at every step of every cursor, for the change check: inline, and
  // final so that calls through the kinds of table file are direct.
  std::int32_t GetChangeCounter() final { return LoadLE<std::int32_t>(header_ + kHeaderChangeCounterOffset); }

  // Reads the header (deciphered when the kind enciphers it); the changed
  // mark is cleared. 9217 (KESTRO_READERR) when the file is too short.
  void ReadHeader() override;
  // When Force or marked changed: raises the change counter, writes the
  // header (a copy enciphered when the kind enciphers it) with its mark as
  // it stands, marks the table written and clears the mark. Returns whether
  // it wrote.
  bool WriteHeader(bool force) override;
  // Raises the change counter, marks the header changed and the table
  // written.
  void MarkHeaderChanged() override;

  const std::uint8_t* HeaderImage() const { return header_; }
  void CopyHeader(std::uint8_t* destination) const;
  bool IsHeaderMarkedChanged() const { return header_[changedMarkOffset_] != 0; }
  std::uint8_t GetVersion() const { return header_[kHeaderVersionOffset]; }
  std::int32_t GetFirstFree() const { return Int32At(kHeaderFirstFreeOffset); }
  // The first free block, or the next number when there is none.
  std::int32_t GetFirstFreeOrNext() const;
  void SetFirstFree(std::int32_t number) { SetHeaderInt32(kHeaderFirstFreeOffset, number); }
  std::int32_t GetNextNumber() const { return Int32At(kHeaderNextNumberOffset); }
  // 0, or 1 to next number - 1.
  bool IsValidPageNumber(std::int64_t number) const;

  // For the buffers: the table cipher over a run (10498 (KESTRO_NOTSUFFTABLERIGHTS) when the file has
  // no table to hold the key).
  void EncipherBlock(void* data, std::size_t length);
  void DecipherBlock(void* data, std::size_t length);
  // The Length-byte block at Source in clear: Source itself, or when
  // Encrypted a deciphered copy in the scratch area (valid until its next
  // use).
  const std::uint8_t* BlockInClear(const std::uint8_t* source, std::size_t length);

protected:
  std::int32_t Int32At(std::int32_t offset) const;
  void SetInt32At(std::int32_t offset, std::int32_t value);
  // Stores Value at Offset; marks the header changed when the value moves.
  void SetHeaderInt32(std::int32_t offset, std::int32_t value);
  void SetHeaderChanged() { header_[changedMarkOffset_] = 1; }
  std::uint8_t* Header() { return header_; }
  // Takes a remote reply's header image; the changed mark is cleared.
  void TakeHeaderImage(const std::uint8_t* image);
  // The table that holds the key; 10498 (KESTRO_NOTSUFFTABLERIGHTS) when
  // the file has none.
  TTableContext& CipherTable() const;
  // 8961 (KESTRO_HEADERCORRUPT).
  [[noreturn]] void RaiseHeaderCorrupt() const;
  // A fresh header: version 6, the engine's signature, next number 1,
  // marked changed.
  void FreshHeader();
  // Clears the header image, reads it and checks it: 12035 (KESTRO_OLDVERSION) for an older
  // version, 12036 (KESTRO_BADSIGNATURE) for another version or a signature that is neither the
  // engine's nor the default one.
  void ReadAndCheckHeader();
  // Frees every buffer, cuts the file after its header area and resets the
  // common counts: version 6, no free block, next 1; marked changed. The
  // change counter becomes 0 unless KeepChangeCounter.
  void ResetCommonHeader(bool keepChangeCounter);
  // The cache size the engine's two limits allow: ByteLimit / PerBuffer
  // buffers, at most CountLimit, at least 1 (CountLimit for PerBuffer 0).
  static std::int32_t BufferCountWithin(std::int32_t byteLimit, std::int32_t countLimit, std::int64_t perBuffer);
  // Adds one to the change counter, wrapping.
  void RaiseChangeCounter();
  // Reads / writes Count bytes at Offset under the base file's state lock.
  // 9217 (KESTRO_READERR) / 9218 (KESTRO_WRITEERR) unless all of them moved; a write of 0 bytes cuts the file.
  void ReadAt(std::int64_t offset, void* buffer, std::int32_t count);
  void WriteAt(std::int64_t offset, const void* buffer, std::int32_t count);

private:
  bool HeaderEnciphered() const { return Encrypted && !headerInClear_; }
  // A block-size scratch area.
  std::uint8_t* Scratch();

  std::int32_t changedMarkOffset_;
  bool headerInClear_;
  std::uint8_t header_[kFileHeaderSize] = {};
  std::vector<std::uint8_t> scratch_;
};

}  // namespace kestro

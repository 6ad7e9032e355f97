// What the index file and the BLOB file share beyond the buffered file: the
// 512-byte header image that starts with the common 33 bytes (offsets in
// DataFile.h), its reading and writing through the table cipher, the change
// counter, the free chain head and the next number, and the open checks of
// version and signature. Each file kind adds the rest of its header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/files/BufferedFile.h"
#include "engine/core/files/DataFile.h"

namespace kestro {

// A table file whose header is one 512-byte image, enciphered as one run in
// an encrypted table. Not thread-safe: the table's session serialises use.
class TTableFile : public TBufferedFile {
public:
  // ChangedMarkOffset: where the file kind keeps its in-memory changed mark.
  TTableFile(TDataEngine& engine, TTableContext* table, std::int32_t changedMarkOffset);

  // Set by the owner from the data header before Open or MakeFile.
  bool Encrypted = false;

  // The shared table's name (the file name without a table).
  std::string GetName() const override;
  // 9479 (KESTRO_TABLEFULL) when one more block would pass the engine's
  // MaxTableFileSize.
  void CheckCanGrow() override;
  // Next number + 1; marked changed.
  void IncrementNextNumber() override;
  // Next number - 1.
  std::int32_t GetBufferCount() override;
  std::int32_t GetChangeCounter() override;

  // Reads the header (deciphered when encrypted); the changed mark is
  // cleared. 9217 when the file is too short.
  void ReadHeader() override;
  // When Force or marked changed: raises the change counter, writes the
  // header (a copy enciphered when encrypted) with its mark as it stands,
  // marks the table written and clears the mark. Returns whether it wrote.
  bool WriteHeader(bool force) override;
  // Raises the change counter, marks the header changed and the table
  // written.
  void MarkHeaderChanged() override;
  // Re-reads the header; true when its change counter moved.
  bool HeaderChanged() override;

  const std::uint8_t* HeaderImage() const { return header_; }
  void CopyHeader(std::uint8_t* destination) const;
  bool IsHeaderMarkedChanged() const { return header_[changedMarkOffset_] != 0; }
  std::uint8_t GetVersion() const { return header_[kHeaderVersionOffset]; }
  std::int32_t GetFirstFree() const { return Int32At(kHeaderFirstFreeOffset); }
  // The first free block, or the next number when there is none.
  std::int32_t GetFirstFreeOrNext() const;
  void SetFirstFree(std::int32_t number);
  std::int32_t GetNextNumber() const { return Int32At(kHeaderNextNumberOffset); }
  // 0, or 1 to next number - 1.
  bool IsValidPageNumber(std::int64_t number) const;

  // For the buffers: a block-size scratch area, and the table cipher over a
  // run (10498 when the file has no table to hold the key).
  std::uint8_t* Scratch();
  void EncipherBlock(std::uint8_t* data, std::size_t length);
  void DecipherBlock(std::uint8_t* data, std::size_t length);

protected:
  std::int32_t Int32At(std::int32_t offset) const;
  void SetInt32At(std::int32_t offset, std::int32_t value);
  void SetHeaderChanged() { header_[changedMarkOffset_] = 1; }
  std::uint8_t* Header() { return header_; }
  // A fresh header: version 6, the engine's signature, next number 1,
  // marked changed.
  void FreshHeader();
  // Clears the header image, reads it and checks it: 12035 for an older
  // version, 12036 for another version or a signature that is neither the
  // engine's nor the default one.
  void ReadAndCheckHeader();
  // Frees every buffer, cuts the file after its header area and resets the
  // common counts: version 6, change counter 0, no free block, next 1;
  // marked changed.
  void ResetCommonHeader();
  // The cache size the engine's two limits allow: ByteLimit / PerBuffer
  // buffers, at most CountLimit, at least 1.
  static std::int32_t BufferCountWithin(std::int32_t byteLimit, std::int32_t countLimit, std::int64_t perBuffer);
  // Adds one to the change counter, wrapping.
  void RaiseChangeCounter();
  // Reads / writes Count bytes at Offset under the base file's state lock.
  // 9217 / 9218 unless all of them moved; a write of 0 bytes cuts the file.
  void ReadAt(std::int64_t offset, void* buffer, std::int32_t count);
  void WriteAt(std::int64_t offset, const void* buffer, std::int32_t count);

private:
  std::int32_t changedMarkOffset_;
  std::uint8_t header_[kFileHeaderSize] = {};
  std::vector<std::uint8_t> scratch_;
};

}  // namespace kestro

// The copy-segment codec (format in FileCopy.h) and the base-file copies built
// on it. Memory use is fixed: one 64 KB piece and its compressed form.
#include "engine/core/engine/FileCopy.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/engine/DataEngine.h"
#include "engine/core/engine/EngineCrypto.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/files/BaseFile.h"
#include "engine/library/system/ByteCoding.h"

namespace kestro {

namespace {

// Failures are negated engine codes, -9217 and -9218, so callers can test for a result below 0 and
// keep 0 for success.
constexpr int kReadError = -static_cast<int>(KESTRO_READERR);
constexpr int kWriteError = -static_cast<int>(KESTRO_WRITEERR);

// A short write fails just as -1 does, because only the exact count passes.
bool WriteAll(TCopyStream& target, const void* buffer, std::int32_t count) {
  return target.Write(buffer, count) == count;
}

bool ReadAll(TCopyStream& source, void* buffer, std::int32_t count) { return source.Read(buffer, count) == count; }

// Reads the optional header at Source's position. Sets Compressed; a plain
// segment leaves Source back at the segment's start. False on a read failure.
bool ReadSegmentHeader(TCopyStream& source, bool& compressed) {
  // A seek by 0 from the current position only reports it; the value is needed to rewind a plain
  // segment.
  const std::int64_t start = source.Seek(1, 0);
  if (start < 0)
    return false;
  std::uint8_t digest[16];
  // Fewer than 16 bytes is no error: a plain file may be that short, and only a negative count is
  // a failure.
  const std::int64_t got = source.Read(digest, sizeof digest);
  if (got < 0)
    return false;
  // The count is tested first, so the comparison never reads digest bytes that were not filled.
  compressed = got == 16 && std::memcmp(digest, kCompressedCopyDigest.data(), 16) == 0;
  if (compressed) {
    // The level is read only to move past it to offset 17, where the first piece length stands;
    // decompression does not need it.
    std::uint8_t level;
    return ReadAll(source, &level, 1);
  }
  // The 16 bytes just read belong to the file's own data, so they have to be read again as
  // content.
  return source.Seek(0, start) == start;
}

// Reads the length of the next piece. Result: 1 a length was read, 0 the
// source ended cleanly before it, or the negative read error.
int ReadPieceLength(TCopyStream& source, std::int32_t& length) {
  std::uint8_t bytes[4];
  const std::int64_t got = source.Read(bytes, 4);
  if (got == 0)
    return 0;
  // One to three bytes mean that the source broke off inside a length, which is damage and not a
  // clean end.
  if (got != 4)
    return kReadError;
  length = LoadLE<std::int32_t>(bytes);
  return 1;
}

// Reads and decompresses one piece of Length bytes; its restored bytes land
// in Out, at most MaxOut of them. 0 or the negative read error.
int ReadPiece(TDataEngine& engine, TCopyStream& source, std::int32_t length, std::vector<std::uint8_t>& packed,
              std::vector<std::uint8_t>& out, std::size_t maxOut) {
  // Checked before the resize, so a damaged length can neither ask for a huge buffer nor turn from
  // a negative number into an enormous unsigned size.
  if (length < 1 || length > kMaxCopyPieceLength)
    return kReadError;
  packed.resize(static_cast<std::size_t>(length));
  if (!ReadAll(source, packed.data(), length))
    return kReadError;
  // Unlike the reads, a failure here raises instead of returning a code, so callers with something
  // to undo need a catch as well as a test of the result.
  Decompress(engine, packed.data(), packed.size(), out, maxOut);
  return 0;
}

// Restores the pieces of a compressed segment. With Size -1 (a copy file) it
// runs to the end of Source or a stored length of 0; a piece shorter than
// 64 KB must be the last. With a Size it stops after exactly Size bytes.
// Target may be null (skipping).
int RestorePieces(TDataEngine& engine, TCopyStream& source, TCopyStream* target, std::int64_t size,
                  std::int64_t& restored, std::int64_t sourceTotal, TCopyProgressReporter* progress) {
  // Both buffers live outside the loop, so their memory is reused from piece to piece.
  std::vector<std::uint8_t> packed;
  std::vector<std::uint8_t> out;
  packed.reserve(kCopyPieceSize);
  out.reserve(kCopyPieceSize);
  std::int64_t consumed = 0;
  bool shortPieceSeen = false;
  // With a Size of 150000 the pieces must restore 65536, 65536 and 18928 bytes; the loop then ends
  // without reading the next segment's bytes. A Size of 0 reads no piece at all, matching the
  // writer, which stores none for an empty file.
  while (size < 0 || restored < size) {
    std::int32_t length = 0;
    const int rc = ReadPieceLength(source, length);
    if (rc < 0)
      return rc;
    if (rc == 0 || length == 0) {
      if (size < 0)
        break;
      return kReadError;  // the segment ends before its Size
    }
    // This matters for a copy file, whose restored length is not known beforehand: anything that
    // follows a short piece shows damage.
    if (shortPieceSeen)
      return kReadError;
    // The value serves twice: as the limit for decompression and, when Size is known, as the exact
    // length the piece must have.
    const std::size_t expected =
        size < 0 ? kCopyPieceSize : static_cast<std::size_t>(std::min<std::int64_t>(kCopyPieceSize, size - restored));
    const int pieceRc = ReadPiece(engine, source, length, packed, out, expected);
    if (pieceRc < 0)
      return pieceRc;
    if (size >= 0 && out.size() != expected)
      return kReadError;
    if (out.size() < static_cast<std::size_t>(kCopyPieceSize))
      shortPieceSeen = true;
    // An empty block is never written, since a write of 0 bytes to a base file is how
    // TBaseFileStream truncates.
    if (target && !out.empty() && !WriteAll(*target, out.data(), static_cast<std::int32_t>(out.size())))
      return kWriteError;
    restored += static_cast<std::int64_t>(out.size());
    // Four bytes of length plus the packed bytes, so the sum is comparable with a source total
    // that leaves out the header.
    consumed += 4 + length;
    if (progress) {
      // A copy file's restored size is unknown, so its progress follows the packed bytes read; a
      // backup segment's follows the restored bytes.
      if (size < 0)
        progress->Update(consumed, sourceTotal);
      else
        progress->Update(restored, size);
    }
  }
  return 0;
}

// One handle of a base file as a copy stream.
class TBaseFileStream final : public TCopyStream {
public:
  // Neither the file nor the handle is owned: closing stays with the copy functions, and the file
  // must outlive this object.
  TBaseFileStream(TBaseFile& file, std::int32_t handle) : file_(file), handle_(handle) {}
  std::int64_t Read(void* buffer, std::int32_t count) override { return file_.ReadData(handle_, buffer, count); }
  std::int64_t Write(const void* buffer, std::int32_t count) override {
    return file_.WriteData(handle_, buffer, count);
  }
  std::int64_t Seek(int origin, std::int64_t offset) override { return file_.Seek(handle_, origin, offset); }
  // A write of 0 bytes from a null buffer cuts the file at the handle's position, so callers seek
  // there first.
  bool Truncate() override { return file_.WriteData(handle_, nullptr, 0) == 0; }

private:
  TBaseFile& file_;
  std::int32_t handle_;
};

}  // namespace

void TCopyProgressReporter::Update(std::int64_t done, std::int64_t total) {
  // Multiplying before dividing keeps the whole percent: 65536 of 150000 gives 43. Done is capped
  // at the total so the result stays within 100, and a total of 0 or less counts as complete
  // instead of dividing by zero.
  const int percent = total > 0 ? static_cast<int>(std::min<std::int64_t>(done, total) * 100 / total) : 100;
  // With a step of 10, a last report of 43 holds back 52 and lets 53 through.
  if (percent - last_ >= step_)
    Report(percent);
}

void TCopyProgressReporter::Report(int percent) {
  // Kept even without a callback. Start goes through here too and so resets the count to 0 for
  // each segment.
  last_ = percent;
  if (callback_)
    callback_(data_, fileName_, percent);
}

int WriteCopySegment(TDataEngine& engine, TCopyStream& source, TCopyStream& target, std::uint8_t level,
                     TCopyProgressReporter& progress) {
  progress.Start();
  // A plain segment has no header. The header goes out before Source is read, so a later failure
  // leaves it in Target for the caller to remove.
  if (level != 0) {
    std::uint8_t header[kCopyHeaderSize];
    std::memcpy(header, kCompressedCopyDigest.data(), 16);
    header[16] = level;
    if (!WriteAll(target, header, kCopyHeaderSize))
      return kWriteError;
  }
  // The seek to the end gives the total for progress; the seek back to 0 makes the copy cover the
  // whole file wherever the handle stood.
  const std::int64_t size = source.Seek(2, 0);
  if (size < 0 || source.Seek(0, 0) != 0)
    return kReadError;

  std::vector<std::uint8_t> piece(kCopyPieceSize);
  std::vector<std::uint8_t> packed;
  std::int64_t done = 0;
  for (;;) {
    const std::int64_t got = source.Read(piece.data(), kCopyPieceSize);
    if (got < 0)
      return kReadError;
    // A file of exactly 131072 bytes gives two full reads and then one of 0 bytes, which must
    // write neither a piece nor an empty block.
    if (got > 0) {
      const auto count = static_cast<std::int32_t>(got);
      if (level != 0) {
        Compress(engine, piece.data(), static_cast<std::size_t>(count), level, packed);
        const auto length = static_cast<std::uint32_t>(packed.size());
        std::uint8_t bytes[4];
        StoreLE(bytes, length);
        // Tested before any byte of the piece is written, because ReadPiece refuses a longer one
        // and the copy could not be restored.
        if (packed.size() > static_cast<std::size_t>(kMaxCopyPieceLength))
          return kWriteError;
        if (!WriteAll(target, bytes, 4) || !WriteAll(target, packed.data(), static_cast<std::int32_t>(length)))
          return kWriteError;
      } else if (!WriteAll(target, piece.data(), count)) {
        return kWriteError;
      }
      done += got;
      progress.Update(done, size);
    }
    // A read below 65536 bytes is taken as the end of the file, so only the last piece can be
    // short, as RestorePieces requires.
    if (got < kCopyPieceSize)
      break;
  }
  progress.Finish();
  return 0;
}

int ReadCopySegment(TDataEngine& engine, TCopyStream& source, TCopyStream& target, std::int64_t size,
                    TCopyProgressReporter& progress) {
  progress.Start();
  // A copy file's progress counts the bytes read from it.
  std::int64_t sourceTotal = 0;
  if (size < 0) {
    // The rest of Source is measured from its current position, which must be set again afterwards
    // because the header is read from there.
    const std::int64_t start = source.Seek(1, 0);
    const std::int64_t end = source.Seek(2, 0);
    if (start < 0 || end < 0 || source.Seek(0, start) != start)
      return kReadError;
    sourceTotal = end - start;
  }
  bool compressed = false;
  // The header is read before Target is touched, so a failure up to here leaves Target's content
  // as it was.
  if (!ReadSegmentHeader(source, compressed))
    return kReadError;
  if (target.Seek(0, 0) != 0)
    return kWriteError;

  std::int64_t restored = 0;
  if (compressed) {
    // The pieces start after the 17 header bytes, so a copy file of 1017 bytes counts progress
    // against 1000. With a known Size this total is not used.
    const int rc = RestorePieces(engine, source, &target, size, restored, sourceTotal - kCopyHeaderSize, &progress);
    if (rc < 0)
      return rc;
  } else {
    std::vector<std::uint8_t> piece(kCopyPieceSize);
    for (;;) {
      const std::int32_t want =
          size < 0 ? kCopyPieceSize
                   : static_cast<std::int32_t>(std::min<std::int64_t>(kCopyPieceSize, size - restored));
      // Reached only with a known Size, once exactly that many bytes are restored; Source then
      // stands at the next segment.
      if (want == 0)
        break;
      const std::int64_t got = source.Read(piece.data(), want);
      if (got < 0)
        return kReadError;
      if (size >= 0 && got != want)
        return kReadError;  // the segment ends before its Size
      if (got > 0 && !WriteAll(target, piece.data(), static_cast<std::int32_t>(got)))
        return kWriteError;
      restored += got;
      // In a plain segment the bytes read equal the bytes restored, so one counter fits either
      // total.
      progress.Update(restored, size < 0 ? sourceTotal : size);
      if (size < 0 && got < want)
        break;
    }
  }
  // A longer old target must not keep its tail behind the restored bytes.
  if (target.Seek(0, restored) != restored || !target.Truncate())
    return kWriteError;
  progress.Finish();
  return 0;
}

int SkipCopySegment(TDataEngine& engine, TCopyStream& source, std::int64_t size) {
  // Without a Size the end of a segment inside a backup cannot be told.
  if (size < 0)
    return kReadError;
  bool compressed = false;
  if (!ReadSegmentHeader(source, compressed))
    return kReadError;
  if (compressed) {
    std::int64_t counted = 0;
    // The packed lengths do not tell how much a piece restores to, so skipping decompresses each
    // piece and counts its bytes, with no target and no progress.
    return RestorePieces(engine, source, nullptr, size, counted, 0, nullptr);
  }
  const std::int64_t start = source.Seek(1, 0);
  const std::int64_t end = source.Seek(2, 0);
  // Compared with the real end of the file, so a segment that was cut short is reported instead of
  // being passed by a seek.
  if (start < 0 || end < 0 || end - start < size)
    return kReadError;
  return source.Seek(0, start + size) == start + size ? 0 : kReadError;
}

int CopyFileTo(TDataEngine& engine, TBaseFile& source, std::int32_t sourceHandle, int step, TCopyProgress progress,
               void* data, std::uint8_t level, const std::string& targetName, bool inMemory) {
  // All the copies below lock the file being saved or restored first and the copy or backup file
  // second. Keeping one order stops two copies from each holding a lock the other waits for.
  TBaseFileGuard sourceLock(&source);
  TBaseFile* target = nullptr;
  const std::int32_t handle = engine.CreateBaseFile(targetName, {.InMemory = inMemory}, target);
  if (handle < 0)
    return handle;
  // A copy that is not whole must not be mistaken for one later.
  auto discard = [&] {
    // The handle is closed before the file is deleted.
    target->CloseFile(handle);
    engine.DeleteBaseFile(targetName, inMemory);
  };
  int rc;
  try {
    // This lock ends with the try block, so it is released before the handle is closed, on success
    // and in discard alike.
    TBaseFileGuard targetLock(target);
    TBaseFileStream in(source, sourceHandle);
    TBaseFileStream out(*target, handle);
    TCopyProgressReporter reporter(progress, data, target->FileName(), step);
    rc = WriteCopySegment(engine, in, out, level, reporter);
  } catch (...) {
    // A compression failure arrives as an exception and would otherwise skip the clean-up for a
    // negative result.
    discard();
    throw;
  }
  if (rc < 0) {
    discard();
    return rc;
  }
  target->CloseFile(handle);
  return 0;
}

int CopyFileFrom(TDataEngine& engine, TBaseFile& target, std::int32_t targetHandle, int step, TCopyProgress progress,
                 void* data, const std::string& sourceName, bool inMemory) {
  TBaseFileGuard targetLock(&target);
  TBaseFile* source = nullptr;
  bool readOnly = false;
  bool forcedReadOnly = false;
  const std::int32_t handle =
      engine.OpenBaseFile(sourceName, {.InMemory = inMemory, .Exclusive = true}, readOnly, forcedReadOnly, source);
  if (handle < 0)
    return handle;
  int rc;
  try {
    TBaseFileGuard sourceLock(source);
    TBaseFileStream in(*source, handle);
    TBaseFileStream out(target, targetHandle);
    TCopyProgressReporter reporter(progress, data, source->FileName(), step);
    // The -1 makes the restore run to the end of the copy file, since no length is stored in it.
    rc = ReadCopySegment(engine, in, out, -1, reporter);
  } catch (...) {
    source->CloseFile(handle);
    throw;
  }
  // Reached for success and for a returned error alike; only an exception takes the other way out,
  // which closes the handle too.
  source->CloseFile(handle);
  return rc;
}

int CopyFileToOpen(TDataEngine& engine, TBaseFile& source, std::int32_t sourceHandle, int step, TCopyProgress progress,
                   void* data, std::uint8_t level, TBaseFile& target, std::int32_t targetHandle) {
  TBaseFileGuard sourceLock(&source);
  TBaseFileGuard targetLock(&target);
  TBaseFileStream in(source, sourceHandle);
  TBaseFileStream out(target, targetHandle);
  const std::int64_t start = out.Seek(1, 0);
  if (start < 0)
    return kWriteError;
  // Later segments of the backup must not follow a partial one.
  auto cutBack = [&] {
    // Truncate cuts at the current position, so it runs only if the seek back succeeded; otherwise
    // it would cut at the wrong place.
    if (out.Seek(0, start) == start)
      out.Truncate();
  };
  int rc;
  try {
    TCopyProgressReporter reporter(progress, data, target.FileName(), step);
    rc = WriteCopySegment(engine, in, out, level, reporter);
  } catch (...) {
    // Both locks were taken outside the try block, so they are still held while the backup is cut
    // back.
    cutBack();
    throw;
  }
  if (rc < 0)
    cutBack();
  return rc;
}

int CopyFileFromOpen(TDataEngine& engine, TBaseFile& target, std::int32_t targetHandle, int step,
                     TCopyProgress progress, void* data, std::int64_t size, TBaseFile& source,
                     std::int32_t sourceHandle) {
  // A negative Size would make ReadCopySegment treat the segment as a copy file and read on into
  // the segments after it.
  if (size < 0)
    return kReadError;
  TBaseFileGuard targetLock(&target);
  TBaseFileGuard sourceLock(&source);
  TBaseFileStream in(source, sourceHandle);
  TBaseFileStream out(target, targetHandle);
  TCopyProgressReporter reporter(progress, data, source.FileName(), step);
  return ReadCopySegment(engine, in, out, size, reporter);
}

int SkipFileInOpen(TDataEngine& engine, TBaseFile& source, std::int32_t sourceHandle, std::int64_t size) {
  TBaseFileGuard sourceLock(&source);
  TBaseFileStream in(source, sourceHandle);
  // The skip moves the backup handle itself, so the next copy on that handle starts at the
  // following segment.
  return SkipCopySegment(engine, in, size);
}

}  // namespace kestro

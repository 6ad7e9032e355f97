// Whole-file copies between base files: a copy file or one table's segment in
// a shared backup file, optionally compressed piece by piece, and back.
// Copies return 0 or a negative engine code; compression failures raise.
// Every count read and written is checked: a short copy never reports success.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>

namespace kestro {

class TDataEngine;
class TBaseFile;

// Copy segment, little-endian; the header exists only when compressed, and a
// reader tells the two kinds apart by the first 16 bytes alone:
//
//   offset  size  field
//        0    16  MD5 digest of the text "KESTRO_COMP"
//       16     1  compression level, 1 to 9
//       17     4  length L of the first compressed piece (signed 32-bit)
//       21     L  the first 65536 bytes of the file, compressed (fewer for the last)
//      ...        further (length, piece) pairs, one per 65536 bytes of the file
//
// An uncompressed segment is the file's bytes as they are.
inline constexpr std::array<std::uint8_t, 16> kCompressedCopyDigest = {0x81, 0x63, 0x3d, 0x0a, 0xd0, 0xce, 0x90, 0xea,
                                                                       0xac, 0x69, 0x61, 0x7a, 0x67, 0xef, 0x03, 0xf3};
inline constexpr std::int64_t kCopyHeaderSize = 17;
inline constexpr std::int32_t kCopyPieceSize = 65536;
// A restore's work area; a piece longer than this cannot be one written by
// CopyFileTo and marks the file as damaged.
inline constexpr std::int32_t kMaxCopyPieceLength = 131072;

// Progress of a copy: Data as given, the name of the file copied from or to,
// and the percent done (0 first, 100 last).
using TCopyProgress = void (*)(void* data, const std::string& fileName, int percent);

// Reports progress: 0 first, then whenever the whole percent has grown by at
// least Step since the last report, and 100 at the end. Without a callback it
// reports nothing.
class TCopyProgressReporter {
public:
  TCopyProgressReporter(TCopyProgress callback, void* data, std::string fileName, int step)
      : callback_(callback), data_(data), fileName_(std::move(fileName)), step_(step) {}
  void Start() { Report(0); }
  void Update(std::int64_t done, std::int64_t total);
  void Finish() { Report(100); }

private:
  void Report(int percent);
  TCopyProgress callback_;
  void* data_;
  std::string fileName_;
  int step_;
  int last_ = 0;
};

// The byte channel the segment codec reads and writes. TBaseFile handles are
// wrapped in it; tests put failing or in-memory channels in its place.
class TCopyStream {
public:
  virtual ~TCopyStream() = default;
  // Bytes read (0 at the end) or -1 on failure.
  virtual std::int64_t Read(void* buffer, std::int32_t count) = 0;
  // Bytes written or -1 on failure.
  virtual std::int64_t Write(const void* buffer, std::int32_t count) = 0;
  // Origin 0 from the start, 1 from the position, 2 from the end; the new
  // position, or -1 on failure.
  virtual std::int64_t Seek(int origin, std::int64_t offset) = 0;
  // Cuts the file at the current position; false on failure.
  virtual bool Truncate() = 0;
};

// Writes one copy segment of the whole Source at Target's position (level 0:
// the bytes as they are). 0, -9217 (KESTRO_READERR) when Source cannot be
// read, or -9218 (KESTRO_WRITEERR) when Target takes fewer bytes than given.
// Raises 15001 (KESTRO_COMPRESS) when compression fails.
int WriteCopySegment(TDataEngine& engine, TCopyStream& source, TCopyStream& target, std::uint8_t level,
                     TCopyProgressReporter& progress);

// Restores one segment read at Source's position into Target from offset 0,
// and cuts Target to the restored length. Size is the restored length the
// segment must give (a backup segment), or -1 for a copy file, which runs to
// the end of Source. 0 on success; -9217 (KESTRO_READERR) when the segment is truncated or
// damaged (a piece length outside 1 to 131072, a piece that restores to other
// than its 65536 bytes, data missing before Size); -9218 (KESTRO_WRITEERR) when Target takes
// fewer bytes than given. Raises 15002 (KESTRO_UNCOMPRESS) when a piece does not decompress or
// would restore to more than its 64 KB.
int ReadCopySegment(TDataEngine& engine, TCopyStream& source, TCopyStream& target, std::int64_t size,
                    TCopyProgressReporter& progress);

// Reads past one backup segment of Size restored bytes at Source's position,
// leaving Source at the next segment. 0, or -9217 (KESTRO_READERR) as ReadCopySegment; raises
// 15002 (KESTRO_UNCOMPRESS) when a piece does not decompress.
int SkipCopySegment(TDataEngine& engine, TCopyStream& source, std::int64_t size);

// The copies between base files. Each holds the state lock of both files for
// its whole run and reports progress with the name of the copy or backup
// file. Compression failures raise 15001 (KESTRO_COMPRESS) / 15002 (KESTRO_UNCOMPRESS) after the same clean-up as a
// returned failure.

// Creates the copy file TargetName (not temporary, not hidden) and writes one
// segment of the whole Source into it at Level (0: plain). 0, or the
// negative code of the create, or -9217 (KESTRO_READERR) / -9218 (KESTRO_WRITEERR); on any failure the partial
// copy file is removed. The copy file's handle is closed at the end; the
// file stays in the registry, closed.
int CopyFileTo(TDataEngine& engine, TBaseFile& source, std::int32_t sourceHandle, int step, TCopyProgress progress,
               void* data, std::uint8_t level, const std::string& targetName, bool inMemory);

// Opens the copy file SourceName exclusively and restores it into Target from
// offset 0, cutting Target to the restored length. 0, or the negative code of
// the open, or -9217 (KESTRO_READERR) / -9218 (KESTRO_WRITEERR, Target may then hold part of the copy). The
// copy file's handle is closed at the end.
int CopyFileFrom(TDataEngine& engine, TBaseFile& target, std::int32_t targetHandle, int step, TCopyProgress progress,
                 void* data, const std::string& sourceName, bool inMemory);

// Writes one segment of the whole Source at Target's current position (a
// backup file). 0, -9217 (KESTRO_READERR) or -9218 (KESTRO_WRITEERR); on a failure Target is cut back to where
// the segment began.
int CopyFileToOpen(TDataEngine& engine, TBaseFile& source, std::int32_t sourceHandle, int step, TCopyProgress progress,
                   void* data, std::uint8_t level, TBaseFile& target, std::int32_t targetHandle);

// Restores the segment at Source's current position, which must give Size
// bytes (the file's size when it was copied), into Target from offset 0 and
// cuts Target to Size bytes. 0, -9217 (KESTRO_READERR) or -9218 (KESTRO_WRITEERR).
int CopyFileFromOpen(TDataEngine& engine, TBaseFile& target, std::int32_t targetHandle, int step,
                     TCopyProgress progress, void* data, std::int64_t size, TBaseFile& source,
                     std::int32_t sourceHandle);

// Reads past the segment of Size restored bytes at Source's current position.
// 0 or -9217 (KESTRO_READERR).
int SkipFileInOpen(TDataEngine& engine, TBaseFile& source, std::int32_t sourceHandle, std::int64_t size);

}  // namespace kestro

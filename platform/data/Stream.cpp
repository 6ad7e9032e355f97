// Stream helpers and the memory stream.
#include "platform/data/Stream.h"

#include <algorithm>
#include <cstring>

namespace plat {

// Finds the length by seeking to the end, then restores the position saved first, so callers can
// ask for the size in the middle of a read.
int64_t TStream::Size() {
  int64_t pos = Seek(0, soCurrent);
  int64_t size = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return size;
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
  if (count != 0 && Read(buffer, count) != count)
    throw EStreamError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count != 0 && Write(buffer, count) != count)
    throw EStreamError("Stream write error");
}

// Works in 8 KB chunks: 20000 bytes go as 8192, 8192 and 3616. A source that runs short raises
// from ReadBuffer, and the chunks already copied stay written.
int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  char buf[8192];
  int64_t done = 0;
  while (done < count) {
    int64_t n = std::min<int64_t>(sizeof buf, count - done);
    source.ReadBuffer(buf, n);
    WriteBuffer(buf, n);
    done += n;
  }
  return done;
}

// The buffer is sized up front and then cut to what Read returned, so a short read leaves no zero
// padding at the end.
std::string TStream::ReadAll() {
  SetPosition(0);
  int64_t size = Size();
  std::string out(static_cast<size_t>(size > 0 ? size : 0), '\0');
  if (size > 0)
    out.resize(static_cast<size_t>(Read(out.data(), size)));
  return out;
}

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  if (count <= 0 || position_ >= Size() || position_ < 0)
    return 0;
  // A read near the end is shortened: with 10 bytes, position 8 and count 5 it returns 2, which
  // ReadBuffer turns into an error.
  int64_t n = std::min(count, Size() - position_);
  std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0 || position_ < 0)
    return 0;
  // The position may lie past the end after a Seek; resize zero-fills the gap. Writing 2 bytes at
  // position 5 of a 3-byte stream gives 7 bytes, with bytes 3 and 4 zero.
  if (position_ + count > Size())
    data_.resize(static_cast<size_t>(position_ + count));
  std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
  position_ += count;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  switch (origin) {
    case soBeginning:
      position_ = offset;
      break;
    case soCurrent:
      position_ += offset;
      break;
    case soEnd:
      position_ = Size() + offset;
      break;
  }
  return position_;
}

void TMemoryStream::SetSize(int64_t size) {
  data_.resize(static_cast<size_t>(size < 0 ? 0 : size));
  if (position_ > size)
    position_ = size;
}

}  // namespace plat

// TKESTROBlobStream: the stream a BLOB field of an engine dataset reads and
// writes through. It works on the open BLOB of the record buffer that was
// active when it was made, through the cursor's BLOB operations, so a large
// value is never copied whole. A field already written in this record keeps
// its open BLOB, which every later stream on it shares until the record is
// posted or cancelled. One thread at a time: the dataset's.
#pragma once

#include <cstdint>

#include "platform/data/DataTypes.h"
#include "platform/data/Stream.h"

namespace plat {
class TField;
class TBlobField;
}  // namespace plat

namespace kestro {

class TKESTROBaseDataSet;

class TKESTROBlobStream : public plat::TStream {
public:
  // Raises "Field '%s' cannot be modified" for a write to a read-only field
  // and "Table is not in edit or insert mode" for a write outside editing.
  // Without an active record the stream stays unopened: it reads nothing
  // and writes nowhere.
  TKESTROBlobStream(plat::TField* field, plat::TBlobStreamMode mode);
  // Gives back a BLOB opened only for this stream; a stream that changed
  // the value marks the field modified and reports the field change.
  ~TKESTROBlobStream() override;
  TKESTROBlobStream(const TKESTROBlobStream&) = delete;
  TKESTROBlobStream& operator=(const TKESTROBlobStream&) = delete;

  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, plat::TSeekOrigin origin) override;
  void SetSize(std::int64_t size) override;
  std::int64_t Size() override;
  // Cuts the value at the position.
  void Truncate();
  bool Opened() const { return opened_; }

private:
  bool OwnsOpen() const;
  plat::TBlobField* field_;
  TKESTROBaseDataSet* dataSet_;
  std::uint8_t* record_ = nullptr;
  std::int32_t fieldNo_ = 0;
  bool tableField_ = false;  // the dataset numbers fields as the table does
  plat::TBlobStreamMode mode_;
  bool opened_ = false;
  bool modified_ = false;
  std::uint32_t position_ = 0;
};

}  // namespace kestro

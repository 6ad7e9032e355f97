// A table's records as a binary stream and back (TDataCursor::SaveToStream,
// LoadFromStream): the dataset components copy tables through mode 0, a copy
// cursor loads its copy in mode 1 and sends its changes back in mode 2, where
// each change is applied under the record's hash check. A stream is
// untrusted input: every length is checked before it is used.
//
// Stream (little-endian):
//   offset  size  field
//        0    16  signature: the engine's signature digest (or the MD5 digest
//                 of the default signature text)
//       16     8  version x 10,000 (signed 64-bit); written as 42,600
//       24     2  field count F, unsigned, at most 1,024
//       26        F field descriptions:
//                   type (1), value size (2; 1 below version 4.02), scale (1),
//                   name length N (1), N name characters
//        ?        records until the end of the stream:
//                   modes 1 and 2 only: physical record number (4; 0 for a
//                   record new in a copy cursor), RecordID (4), RecordHash
//                   (16; from version 4.18), status (1: 0 live, 1 deleted,
//                   3 written in a copy cursor);
//                   per described field: null flag (1; 1 = value present),
//                   then for a present value of a BLOB field its length L (4)
//                   and L bytes, of any other field value-size bytes as the
//                   record stores them.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/components/EngineError.h"
#include "engine/core/cursor/CursorReadScope.h"
#include "engine/core/cursor/DataCursor.h"
#include "engine/core/engine/DataEngine.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/maintenance/TransferProgress.h"
#include "engine/library/crypto/MD5.h"
#include "engine/library/system/ByteCoding.h"
#include "engine/library/system/ByteStream.h"
#include "engine/library/system/SafeObject.h"
#include "engine/library/text/FieldConversion.h"

namespace kestro {

namespace {

constexpr std::int64_t kStreamVersion = 42600;
constexpr std::int64_t kWordSizesVersion = 40200;   // value sizes take 2 bytes from here
constexpr std::int64_t kRecordHashVersion = 41800;  // records carry their RecordHash from here
constexpr std::size_t kSignatureSize = 16;
constexpr std::uint32_t kMaxStreamFields = 1024;
constexpr std::size_t kStagingSize = 65536;

// Kinds the record-error hook is told.
constexpr std::uint8_t kStreamRecordNew = 0;
constexpr std::uint8_t kStreamRecordChanged = 1;
constexpr std::uint8_t kStreamRecordDeleted = 2;

// Whether a stream's field description is one a record can hold: an engine
// data type with a value size that suits it.
bool ValidDescription(std::uint8_t type, std::uint16_t size) {
  switch (type) {
    case dtString:
      return size >= 2 && size <= kStringBufferSize;
    case dtBytes:
    case dtVarBytes:
      return size >= 1 && size <= kMaxStringSize;
    case dtBlob:
      return size == kBlobValueSize;
    case dtDate:
    case dtBoolean:
    case dtSmallInt:
    case dtInteger:
    case dtFloat:
    case dtBCD:
    case dtTime:
    case dtTimestamp:
    case dtWord:
    case dtLargeInt:
      return size == FixedValueSize(type);
    default:
      return false;
  }
}

// Collects the stream in a staging area appended to the target whenever the
// next item would overflow it.
class TStreamWriter {
public:
  TStreamWriter(TDataCursor& cursor, TByteStream& target) : cursor_(cursor), target_(target) {
    staging_.reserve(kStagingSize);
  }

  void Put(const void* data, std::size_t count) {
    if (staging_.size() + count > kStagingSize)
      Flush();
    if (count > kStagingSize) {
      Write(data, count);
      return;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    staging_.insert(staging_.end(), bytes, bytes + count);
  }
  template <typename T>
  void PutValue(T value) {
    Put(&value, sizeof value);
  }
  void Flush() {
    Write(staging_.data(), staging_.size());
    staging_.clear();
  }
  void Write(const void* data, std::size_t count) {
    if (count > 0 && !target_.WriteAll(data, static_cast<std::int64_t>(count)))
      cursor_.RaiseTransferError(KESTRO_SAVESTREAMERROR, "Error writing stream data");
  }

private:
  TDataCursor& cursor_;
  TByteStream& target_;
  std::vector<std::uint8_t> staging_;
};

}  // namespace

// The reading state of one load: the bytes, the header and, per described
// field, the cursor field it fills.
struct TDataCursor::TStreamLoad {
  struct TDescription {
    std::uint8_t Type = 0;
    std::uint16_t ValueSize = 0;
    std::string Name;
    const TFieldDefinition* Field = nullptr;  // the cursor's field of that name
  };

  const std::uint8_t* Data = nullptr;
  std::int64_t Size = 0;
  std::int64_t Position = 0;
  std::int64_t Version = 0;
  std::uint8_t Mode = kStreamPlain;
  std::vector<TDescription> Fields;
  TTransferProgress* Progress = nullptr;

  bool Has(std::int64_t count) const { return count >= 0 && Size - Position >= count; }
  const std::uint8_t* Take(std::int64_t count) {
    const std::uint8_t* at = Data + Position;
    Position += count;
    return at;
  }
};

void TDataCursor::RaiseTransferError(std::uint16_t code, std::string_view message, std::string_view fieldName) const {
  TEngineErrorContext names;
  names.TableName = GetTableDisplayName();
  names.DatabaseName = GetDatabaseName();
  names.FieldName = std::string(fieldName);
  names.Message = std::string(message);
  Engine().RaiseError(code, names);
}

void TDataCursor::ReportStreamRecordError(const TStreamRecordError& error, std::uint8_t& action) {
  if (streamRecordErrorHook_)
    streamRecordErrorHook_(streamRecordErrorContext_, error, action);
}

// ---------------------------------------------------------------------------
// Save

void TDataCursor::SaveToStream(TByteStream& target, std::uint8_t mode, bool progressWanted) {
  if (!table_)
    RaiseError(KESTRO_NOCURRREC);
  if (IsRemote())
    return RemoteSaveToStream(target, mode, progressWanted);

  if (mode > kStreamChanges)
    RaiseTransferError(KESTRO_SAVESTREAMERROR, "Invalid stream mode");
  TStreamWriter out(*this, target);
  out.Put(Engine().SignatureDigest().data(), kSignatureSize);
  out.PutValue<std::int64_t>(kStreamVersion);
  out.PutValue<std::uint16_t>(static_cast<std::uint16_t>(GetFieldCount()));
  for (const TFieldDefinition& d : fieldDefs_) {
    const std::string_view name = d.Name.View();
    out.PutValue<std::uint8_t>(d.DataType);
    out.PutValue<std::uint16_t>(d.ValueSize);
    out.PutValue<std::uint8_t>(d.Scale);
    out.PutValue<std::uint8_t>(static_cast<std::uint8_t>(name.size()));
    out.Put(name.data(), name.size());
  }

  TTransferProgress progress(*this, progressWanted);
  std::vector<std::uint8_t> record = NewRecordBuffer();
  std::vector<std::uint8_t> blob;
  auto writeRecord = [&] {
    if (mode != kStreamPlain) {
      std::uint8_t hash[kRecordHashSize];
      GetRecordHash(record.data(), hash);
      out.PutValue<std::int32_t>(GetRecordNumberField(record.data()));
      out.PutValue<std::int32_t>(GetRecordID(record.data()));
      out.Put(hash, kRecordHashSize);
      out.PutValue<std::uint8_t>(GetRecordStatus(record.data()));
    }
    for (std::int32_t n = 1; n <= GetFieldCount(); ++n) {
      const TFieldDefinition& d = fieldDefs_[std::size_t(n - 1)];
      const bool present = record[d.Offset] != 0;
      out.PutValue<std::uint8_t>(present ? 1 : 0);
      if (!present)
        continue;
      if (d.DataType != dtBlob) {
        out.Put(record.data() + d.Offset + 1, d.ValueSize);
        continue;
      }
      const std::uint32_t size = OpenBlob(n, record.data(), bmReadOnly);
      blob.resize(size);
      const std::uint32_t read = size > 0 ? GetBlob(n, record.data(), 0, blob.data(), size, false) : 0;
      FreeBlob(n, record.data(), false);
      out.PutValue<std::uint32_t>(read);
      out.Flush();
      out.Write(blob.data(), read);
    }
  };

  if (mode == kStreamChanges) {
    // Every slot in physical order, without the range; the cursor's order,
    // range and position come back afterwards.
    const std::uint8_t index = GetIndexNumber();
    const bool wasFiltered = filtered_;
    const bool wasRangeApplied = rangeApplied_;
    const TIndexPosition position = position_;
    const std::int32_t physical = physicalRecord_;
    const bool wasBof = bof_;
    const bool wasEof = eof_;
    const std::vector<std::uint8_t> current = recordBuffers_[0];
    auto restore = [&] {
      if (GetIndexNumber() != index)
        SelectIndex(index);
      filtered_ = wasFiltered;
      rangeApplied_ = wasRangeApplied;
      position_ = position;
      physicalRecord_ = physical;
      bof_ = wasBof;
      eof_ = wasEof;
      recordBuffers_[0] = current;
    };
    try {
      TCursorReadScope scope(*this);
      SelectIndex(kPhysicalOrderIndex);
      rangeApplied_ = false;
      const std::int32_t slots = GetRecordSlotCount();
      for (std::int32_t n = 1; n <= slots; ++n) {
        LoadPhysicalRecord(n);
        std::memcpy(record.data(), recordBuffers_[0].data(), record.size());
        if (GetRecordStatus(record.data()) != kRecordLive)
          writeRecord();
        progress.Update(n, slots);
      }
    } catch (...) {
      restore();
      throw;
    }
    restore();
  } else {
    const std::int64_t total = GetRecordCount();
    std::int64_t visited = 0;
    SetToBegin();
    while (GetNextRecord(record.data()) == 0) {
      SetRecordNumberField(record.data(), GetPhysicalRecordNumber());
      writeRecord();
      progress.Update(++visited, total);
    }
  }
  out.Flush();
  progress.Finish();
}

// ---------------------------------------------------------------------------
// Load

void TDataCursor::LoadFromStream(const std::uint8_t* buffer, std::int64_t size, const TStreamLoadOptions& options) {
  if (!table_)
    RaiseError(KESTRO_NOCURRREC);
  if (IsRemote())
    return RemoteLoadFromStream(buffer, size, options);
  // The mode may come from a remote client: it decides how records apply.
  if (options.Mode > kStreamChanges)
    RaiseTransferError(KESTRO_LOADSTREAMERROR, "Invalid stream mode");
  TTransferProgress progress(*this, options.ProgressWanted);
  if (size < 1 || !buffer) {
    progress.Finish();
    return;
  }

  TStreamLoad load;
  load.Data = buffer;
  load.Size = size;
  load.Mode = options.Mode;
  load.Progress = &progress;
  const bool resyncAtEnd = options.Mode != kStreamIdentity;
  try {
    TMD5Digest standard{};
    MD5DigestString(KESTRO_DEFAULT_SIGNATURE, standard);
    const std::uint8_t* signature = load.Has(kSignatureSize) ? load.Take(kSignatureSize) : nullptr;
    if (!signature || (std::memcmp(signature, Engine().SignatureDigest().data(), kSignatureSize) != 0 &&
                       std::memcmp(signature, standard.data(), kSignatureSize) != 0))
      RaiseTransferError(KESTRO_LOADSTREAMERROR, "Invalid signature in stream data");
    if (!load.Has(8))
      RaiseTransferError(KESTRO_LOADSTREAMERROR, "Invalid engine version number in stream data");
    load.Version = LoadLE<std::int64_t>(load.Take(8));
    const std::uint32_t count = load.Has(2) ? LoadLE<std::uint16_t>(load.Take(2)) : kMaxStreamFields + 1;
    if (count > kMaxStreamFields)
      RaiseTransferError(KESTRO_LOADSTREAMERROR, "Invalid field count in stream data");
    const std::int64_t sizeBytes = load.Version < kWordSizesVersion ? 1 : 2;
    for (std::uint32_t i = 0; i < count; ++i) {
      if (!load.Has(1 + sizeBytes + 2))
        RaiseTransferError(KESTRO_LOADSTREAMERROR, "Invalid field definitions in stream data");
      TStreamLoad::TDescription description;
      description.Type = *load.Take(1);
      description.ValueSize = sizeBytes == 1 ? *load.Take(1) : LoadLE<std::uint16_t>(load.Take(2));
      load.Take(1);  // the scale: a BCD value carries its own places
      const std::uint8_t nameLength = *load.Take(1);
      if (!load.Has(nameLength))
        RaiseTransferError(KESTRO_LOADSTREAMERROR, "Invalid field definitions in stream data");
      description.Name.assign(reinterpret_cast<const char*>(load.Take(nameLength)), nameLength);
      // The description decides how many bytes each value takes and how it
      // is converted: only a type and size a record can hold are taken.
      if (!ValidDescription(description.Type, description.ValueSize))
        RaiseTransferError(KESTRO_LOADSTREAMERROR, "Invalid field definitions in stream data", description.Name);
      description.Field = &FieldDefByName(description.Name);
      load.Fields.push_back(std::move(description));
      progress.Update(load.Position, load.Size);
    }
    LoadStreamRecords(load);
    progress.Update(load.Position, load.Size);
    progress.Finish();
  } catch (...) {
    if (resyncAtEnd) {
      try {
        ResyncToTable();
      } catch (...) {
        // The load's own failure is the one to report.
      }
    }
    throw;
  }
  if (resyncAtEnd)
    ResyncToTable();
}

void TDataCursor::LoadStreamRecords(TStreamLoad& load) {
  const bool changes = load.Mode == kStreamChanges;
  const std::uint8_t index = GetIndexNumber();
  const bool wasFiltered = filtered_;
  const bool wasRangeApplied = rangeApplied_;
  const bool keptRecordIDs = KeepRecordIDs;
  auto restore = [&] {
    KeepRecordIDs = keptRecordIDs;
    if (!changes)
      return;
    if (GetIndexNumber() != index)
      SelectIndex(index);
    filtered_ = wasFiltered;
    rangeApplied_ = wasRangeApplied;
  };
  try {
    if (changes) {
      SelectIndex(kPhysicalOrderIndex);
      rangeApplied_ = false;
    }
    if (load.Mode == kStreamIdentity)
      KeepRecordIDs = true;
    const bool withIdentity = load.Mode != kStreamPlain;
    const std::int64_t identitySize = 4 + 4 + (load.Version >= kRecordHashVersion ? kRecordHashSize : 0) + 1;
    std::vector<std::uint8_t> record = NewRecordBuffer();
    while (load.Position < load.Size) {
      std::int32_t number = 0;
      std::int32_t recordID = 0;
      std::uint8_t hash[kRecordHashSize] = {};
      std::uint8_t status = kRecordLive;
      if (withIdentity) {
        // The identity block has no length of its own: a stream that ends
        // inside it is damaged.
        if (!load.Has(identitySize))
          RaiseTransferError(KESTRO_LOADSTREAMERROR, "Invalid record identity in stream data");
        number = LoadLE<std::int32_t>(load.Take(4));
        recordID = LoadLE<std::int32_t>(load.Take(4));
        if (load.Version >= kRecordHashVersion)
          std::memcpy(hash, load.Take(kRecordHashSize), kRecordHashSize);
        status = *load.Take(1);
      }
      const bool deleted = changes && status == kRecordFree;
      if (deleted)
        ClearRecordBuffer(record.data());
      else
        InitRecord(record.data());
      ReadStreamFields(load, record.data(), deleted);
      if (withIdentity) {
        if (load.Mode == kStreamIdentity)
          SetRecordNumberField(record.data(), number);
        SetRecordID(record.data(), recordID);
        if (load.Mode == kStreamIdentity && load.Version < kRecordHashVersion)
          ComputeRecordHash(record.data(), hash);
        SetRecordHash(record.data(), hash);
      }

      // Applying the record; in mode 2 the hook may retry it as it was read.
      const std::uint8_t kind = number == 0 ? kStreamRecordNew : deleted ? kStreamRecordDeleted : kStreamRecordChanged;
      bool editBegun = false;
      bool retrying = false;
      std::uint8_t action = kEditActionRetry;
      while (action == kEditActionRetry) {
        action = kEditActionFail;
        try {
          if (load.Mode == kStreamPlain) {
            AppendRecord(record.data(), {.ResyncAfter = false});
          } else if (load.Mode == kStreamIdentity) {
            AppendRecord(record.data(), {.ResyncAfter = false, .ComputeHash = false, .KeepNumberWord = true});
          } else if (number == 0) {
            if (!deleted)
              AppendRecord(record.data(), {.ResyncAfter = false, .ComputeHash = false});
          } else {
            // The stream names a slot of this table: a slot that is not
            // there is a record deleted meanwhile, never another record.
            if (number < 1 || number > GetRecordSlotCount())
              RaiseError(KESTRO_KEYORRECDELETED);
            LoadPhysicalRecord(number);
            if (deleted) {
              DeleteRecord(record.data(), false);
            } else {
              if (!editBegun) {
                // The edit compares the stream's hash with the record's.
                std::vector<std::uint8_t> image = record;
                if (GetCurRecord(image.data(), true) != 0)
                  RaiseError(KESTRO_KEYORRECDELETED);
                editBegun = true;
              }
              ModifyRecord(record.data(), {.UnlockAfter = true, .ResyncAfter = false});
            }
          }
        } catch (const std::exception& error) {
          if (!changes)
            throw;
          TStreamRecordError call;
          call.RecordNumber = number;
          call.Record = record.data();
          call.Retrying = retrying;
          call.Kind = kind;
          call.Error = &error;
          call.CurrentRecord = recordBuffers_[0].data();
          ReportStreamRecordError(call, action);
          if (action == kEditActionAbort)
            throw plat::EAbort();
          if (action != kEditActionRetry)
            throw;
          retrying = true;
        }
      }
      FreeAllBlobs(false, false);
      load.Progress->Update(load.Position, load.Size);
    }
  } catch (...) {
    // BLOBs the failed record opened go with it.
    FreeAllBlobs(false, false);
    restore();
    throw;
  }
  restore();
}

void TDataCursor::ReadStreamFields(TStreamLoad& load, std::uint8_t* record, bool skipValues) {
  const TFormatSettings& fs = DefaultFormatSettings();
  std::vector<std::uint8_t> buffer;
  for (const TStreamLoad::TDescription& description : load.Fields) {
    const TFieldDefinition& d = *description.Field;
    auto fail = [&](std::string_view message) { RaiseTransferError(KESTRO_LOADSTREAMERROR, message, d.Name.View()); };
    if (!load.Has(1))
      fail("Invalid NULL byte in stream data");
    if (*load.Take(1) != 1) {
      if (!skipValues)
        SetFieldData(d.FieldNo, record, nullptr, true);
      continue;
    }
    if (d.DataType == dtBlob || description.Type == dtBlob) {
      // A BLOB value is a length and bytes, nothing a record field holds.
      if (d.DataType != dtBlob || description.Type != dtBlob)
        fail("Invalid data value in stream data");
      if (!load.Has(4))
        fail("Invalid BLOB field size in stream data");
      const std::uint32_t length = LoadLE<std::uint32_t>(load.Take(4));
      if (!load.Has(length))
        fail("Invalid BLOB data value in stream data");
      const std::uint8_t* bytes = load.Take(length);
      if (skipValues)
        continue;
      OpenBlob(d.FieldNo, record, bmReadWrite, {.FreeOnRelease = true});
      PutBlob(d.FieldNo, record, 0, bytes, length, false);
      continue;
    }
    if (!load.Has(description.ValueSize))
      fail("Invalid data value in stream data");
    const std::uint8_t* value = load.Take(description.ValueSize);
    if (skipValues)
      continue;
    if (description.Type == d.DataType && description.ValueSize == d.ValueSize) {
      SetFieldData(d.FieldNo, record, value, true);
      continue;
    }
    buffer.assign(std::max<std::size_t>({description.ValueSize, d.ValueSize, kBCDValueSize}) + 1, 0);
    std::memcpy(buffer.data(), value, description.ValueSize);
    if (!ConvertFieldValue(description.Type, description.ValueSize, buffer.data(), d.DataType, d.ValueSize, d.Scale,
                           fs))
      fail("Invalid data value in stream data");
    SetFieldData(d.FieldNo, record, buffer.data(), true);
  }
}

}  // namespace kestro

// BLOB fields through a cursor: a value is opened into an in-memory
// TBlobBuffer, read and changed there, and stored in the BLOB file only when
// its record is posted. While open, the field's 8-byte reference in the
// caller's record holds the negated handle of the buffer (first half) and
// the value's identifier (second half); the null byte tells an empty value.
// The cursor owns every open buffer; at most 128 are open at a time.
#include <algorithm>
#include <cstring>
#include <string>

#include "engine/core/cursor/CursorReadScope.h"
#include "engine/core/cursor/DataCursor.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/tables/DataTable.h"
#include "engine/library/system/ByteCoding.h"

namespace kestro {

namespace {

// Checked in DoOpenBlob only when a new buffer is needed, so reopening a value that is already
// open works even with 128 entries.
constexpr std::size_t kMaxOpenBlobs = 128;
// 2,147,483,647 bytes. It is 64-bit so that PutBlob can compare an unwrapped sum against it.
constexpr std::uint64_t kMaxBlobSize = 0x7FFFFFFF;

// A BLOB field takes 9 bytes: the null byte at Offset, this half at +1 and the identifier at +5.
// Positive is the first block of a stored value, 0 means no stored value, and negative is the
// negated handle of an open buffer.
std::int32_t ReferenceFirst(const std::uint8_t* record, const TFieldDefinition& d) {
  return LoadLE<std::int32_t>(record + d.Offset + 1);
}

std::int32_t ReferenceIdentifier(const std::uint8_t* record, const TFieldDefinition& d) {
  return LoadLE<std::int32_t>(record + d.Offset + 5);
}

void SetReference(std::uint8_t* record, const TFieldDefinition& d, std::int32_t first, std::int32_t identifier) {
  StoreLE(record + d.Offset + 1, first);
  StoreLE(record + d.Offset + 5, identifier);
}

// The byte is 0 for an empty value and 1 for one with content.
void SetNullFlag(std::uint8_t* record, const TFieldDefinition& d, std::uint32_t size) {
  record[d.Offset] = size > 0 ? 1 : 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Handles

const TFieldDefinition& TDataCursor::BlobField(std::int32_t field, bool tableField) const {
  // Raises unless the field is a BLOB whose 9 bytes fit in the record, so callers can read and
  // write the reference without checking bounds again.
  const TFieldDefinition* d = BlobFieldOf(field, tableField);
  if (!d || std::int32_t(d->Offset) + 9 > recordSize_)
    RaiseError(KESTRO_NOTABLOB, {}, std::to_string(field));
  return *d;
}

// Handles run from 1 to 0x7FFFFFFF and then start again at 1, skipping any still in use. They are
// never 0 or negative, so a negated handle cannot be mistaken for a block number. The loop ends
// because open buffers are far fewer than handles.
std::int32_t TDataCursor::NextBlobHandle() {
  for (;;) {
    lastBlobHandle_ = lastBlobHandle_ >= 0x7FFFFFFF ? 1 : lastBlobHandle_ + 1;
    std::size_t index;
    if (!FindOpenBlob(lastBlobHandle_, index))
      return lastBlobHandle_;
  }
}

// Sets index only when a buffer is found; after a null result it must not be read. The index is
// good only until openBlobs_ next changes.
TBlobBuffer* TDataCursor::FindOpenBlob(std::int32_t handle, std::size_t& index) const {
  for (std::size_t i = 0; i < openBlobs_.size(); ++i)
    if (openBlobs_[i].Handle == handle) {
      index = i;
      return openBlobs_[i].Buffer.get();
    }
  return nullptr;
}

bool TDataCursor::HoldsOpenBlob(std::int32_t field, const std::uint8_t* record, bool tableField) const {
  const TFieldDefinition* d = BlobFieldOf(field, tableField);
  if (!d || std::int32_t(d->Offset) + 9 > recordSize_)
    return false;
  const std::int32_t first = ReferenceFirst(record, *d);
  std::size_t index;
  // INT32_MIN is ruled out first because negating it overflows.
  return first < 0 && first != INT32_MIN && FindOpenBlob(-first, index);
}

// Turns the handle in the record into its buffer, or raises when the field holds a block number,
// zero or a handle that is no longer open. The read, write and free methods go through here, so a
// field must be opened before they are called.
TBlobBuffer& TDataCursor::ResolveBlob(std::int32_t field, const std::uint8_t* record, bool tableField,
                                      const TFieldDefinition** definition) const {
  const TFieldDefinition& d = BlobField(field, tableField);
  if (definition)
    *definition = &d;
  const std::int32_t first = ReferenceFirst(record, d);
  std::size_t index;
  TBlobBuffer* blob = first < 0 && first != INT32_MIN ? FindOpenBlob(-first, index) : nullptr;
  if (!blob || !TSafeObject::IsValid(blob))
    RaiseError(KESTRO_INVALIDBLOBHANDLE);
  return *blob;
}

// Changes not yet stored are lost with the buffer. The record must be updated before the erase,
// which destroys the buffer that blob refers to and shifts the index of every later entry.
void TDataCursor::ReleaseBlobAt(std::size_t index, std::uint8_t* record, const TFieldDefinition* definition) {
  TBlobBuffer& blob = *openBlobs_[index].Buffer;
  if (record && definition) {
    // The stored value comes back: an empty one has no first block.
    SetReference(record, *definition, blob.FirstBlock, blob.BlobIdentifier);
    record[definition->Offset] = blob.FirstBlock != 0 ? 1 : 0;
  }
  openBlobs_.erase(openBlobs_.begin() + std::ptrdiff_t(index));
}

// ---------------------------------------------------------------------------
// Opening and freeing

std::uint32_t TDataCursor::OpenBlob(std::int32_t field, std::uint8_t* record, std::uint8_t mode, const TBlobOpen& how) {
  if (!isOpen_)
    RaiseError(KESTRO_NOCURRREC);
  // Rejects a bad field before the read scope is entered; DoOpenBlob repeats the checks because
  // TruncateRecordBlobs calls it directly.
  BlobField(field, how.TableField);
  TCursorReadScope scope(*this);
  return DoOpenBlob(field, record, mode, how);
}

// Returns the size of the value. The record gets its handle only at the end, once the buffer is
// loaded and listed, so a failed open leaves no entry behind.
std::uint32_t TDataCursor::DoOpenBlob(std::int32_t field, std::uint8_t* record, std::uint8_t mode,
                                      const TBlobOpen& how) {
  if (!isOpen_)
    RaiseError(KESTRO_NOCURRREC);
  const TFieldDefinition& d = BlobField(field, how.TableField);
  const std::int32_t first = ReferenceFirst(record, d);
  // The record already holds a handle. If its buffer is open it is shared and its open count goes
  // up, so each such open needs its own FreeBlob.
  if (first < 0) {
    std::size_t index;
    TBlobBuffer* open = first != INT32_MIN ? FindOpenBlob(-first, index) : nullptr;
    if (open) {
      if (mode == bmReadWrite && open->FreeOnRelease && !how.FreeOnRelease)
        open->FreeOnRelease = false;  // the caller takes that open over
      else
        open->AddOpen();
      return open->GetSize();
    }
    // A handle without a buffer here is accepted only for a local open on a remote cursor, which
    // starts an empty value in its place.
    if (!(IsRemote() && how.LocalOnly))
      RaiseError(KESTRO_INVALIDBLOBOFFSET);
  }
  if (openBlobs_.size() >= kMaxOpenBlobs)
    RaiseError(KESTRO_OPENBLOBLIMIT);

  // The buffer keeps a pointer to its own copy of the definition. Both are heap objects held by
  // the same entry, so the pointer survives when openBlobs_ grows or shifts.
  auto definition = std::make_unique<TFieldDefinition>(d);
  auto blob = std::make_unique<TBlobBuffer>(this);
  blob->FieldDefinition = definition.get();
  // A leftover negative handle becomes 0, which means no stored value.
  blob->FirstBlock = std::max(first, 0);
  blob->RecordNumber = GetRecordNumberField(record);
  blob->Mode = mode;
  blob->FreeOnRelease = how.FreeOnRelease;
  blob->BlobIdentifier = ReferenceIdentifier(record, d);

  if (IsRemote() && !how.LocalOnly) {
    RemoteOpenBlob(field, record, mode, how, *blob);
  } else if (IsRemote()) {
    // Opened without the server: a new value of the client's own.
    blob->Contents().clear();
  } else if (ReadBlobData(*blob, /*staleReference*/ true)) {
    // Another session stored a new value since the record was read: take
    // the reference the record holds now, if it is still the same record.
    TRecord* slot = nullptr;
    const std::int32_t n = blob->RecordNumber;
    // A failed slot read is tried once more before the record is taken as gone.
    if (n < 1 || n > GetRecordSlotCount() || (!ReadRecordSlot(n, slot) && !ReadRecordSlot(n, slot)))
      RaiseError(KESTRO_KEYORRECDELETED);
    // The slot may have been freed or reused since, so the record number alone proves nothing; the
    // record ID must match too.
    const bool same = slot->Status() != kRecordFree && slot->RecordID() == GetRecordID(record);
    std::int32_t newFirst = 0, newIdentifier = 0;
    // The new reference is copied out before the slot is released, as slot is not used after that.
    if (same) {
      newFirst = ReferenceFirst(slot->Data(), d);
      newIdentifier = ReferenceIdentifier(slot->Data(), d);
    }
    ReleaseRecordSlot(slot);
    if (!same)
      RaiseError(KESTRO_KEYORRECDELETED);
    SetReference(record, d, newFirst, newIdentifier);
    blob->FirstBlock = std::max(newFirst, 0);
    blob->BlobIdentifier = newIdentifier;
    // The reference is fresh now, so a second mismatch is treated as a damaged file rather than
    // another change.
    if (ReadBlobData(*blob))
      BlobFile().RaiseCorrupt();
  }

  blob->AddOpen();
  const std::uint32_t size = blob->GetSize();
  // Fields in the text index keep their contents as opened. This has to happen here, before
  // PutBlob or TruncateBlob can reach the buffer. A field number of 0 ends the list.
  const TIndexDefinition& text = IndexFile().GetIndexDefinition(kTextIndexSlot);
  for (int i = 0; i < kMaxIndexFieldCount && text.FieldNumbers[i] != 0; ++i)
    if (text.FieldNumbers[i] == d.FieldNo) {
      blob->KeepOldContents();
      break;
    }
  const std::int32_t handle = NextBlobHandle();
  openBlobs_.push_back(TOpenBlob{handle, std::move(blob), std::move(definition)});
  // With handle 5 the first half becomes -5. The identifier is read from the record again because
  // the stale path above may have replaced it.
  SetReference(record, d, -handle, ReferenceIdentifier(record, d));
  SetNullFlag(record, d, size);
  return size;
}

// Drops one open, and only the last one removes the buffer and puts the stored reference back in
// the record.
void TDataCursor::FreeBlob(std::int32_t field, std::uint8_t* record, bool tableField, std::uint8_t flag) {
  const TFieldDefinition* d = nullptr;
  TBlobBuffer& blob = ResolveBlob(field, record, tableField, &d);
  blob.ReleaseOpen();
  if (blob.OpenCount > 0)
    return;
  if (IsRemote() && blob.RemoteHandle != 0) {
    try {
      RemoteFreeBlob(field, record, tableField, flag, blob.RemoteHandle);
    } catch (...) {
      // The server call failed, so the open is counted again: the buffer stays usable and the free
      // can be repeated.
      blob.AddOpen();
      throw;
    }
  }
  std::size_t index = 0;
  FindOpenBlob(-ReferenceFirst(record, *d), index);
  ReleaseBlobAt(index, record, d);
}

// Ignores open counts and does not touch records. A record that still holds a handle afterwards no
// longer resolves, so the caller must reload or reset it. With all false, only buffers marked
// FreeOnRelease go.
void TDataCursor::FreeAllBlobs(bool all, bool localOnly) {
  if (IsRemote() && !localOnly)
    RemoteFreeAllBlobs(all);
  if (all) {
    openBlobs_.clear();
    return;
  }
  std::erase_if(openBlobs_, [](const TOpenBlob& b) { return b.Buffer->FreeOnRelease; });
}

void TDataCursor::FreeUnmodifiedBlobs(std::uint8_t* record) {
  for (std::int32_t n = 1; n <= GetFieldCount(); ++n) {
    const TFieldDefinition* d = BlobFieldOf(n, false);
    if (!d)
      continue;
    const std::int32_t first = ReferenceFirst(record, *d);
    std::size_t index;
    const TBlobBuffer* blob = first < 0 && first != INT32_MIN ? FindOpenBlob(-first, index) : nullptr;
    // Only changed buffers the caller opened for itself are kept. FreeBlob drops a single open, so
    // a buffer opened twice survives this call.
    if (blob && (!blob->Changed || blob->FreeOnRelease))
      FreeBlob(n, record, false, 1);
  }
}

// Buffers made here are in bmRecordRead mode, which the edit methods ignore and the storing
// methods skip. Fields that are already open just gain one more open. CloseRecordBlobs is the
// counterpart.
void TDataCursor::OpenAllBlobs(std::uint8_t* record, bool tableField) {
  const std::int32_t count = tableField ? DataFile().GetFieldCount() : GetFieldCount();
  for (std::int32_t n = 1; n <= count; ++n)
    if (BlobFieldOf(n, tableField))
      OpenBlob(n, record, bmRecordRead, {.TableField = tableField, .LocalOnly = true});
}

// Unlike FreeBlob, this passes over fields that are not open and never calls the server, matching
// the local opens of OpenAllBlobs.
void TDataCursor::CloseRecordBlobs(std::uint8_t* record, bool tableField) {
  const std::int32_t count = tableField ? DataFile().GetFieldCount() : GetFieldCount();
  for (std::int32_t n = 1; n <= count; ++n) {
    const TFieldDefinition* d = BlobFieldOf(n, tableField);
    if (!d)
      continue;
    const std::int32_t first = ReferenceFirst(record, *d);
    std::size_t index;
    TBlobBuffer* blob = first < 0 && first != INT32_MIN ? FindOpenBlob(-first, index) : nullptr;
    if (!blob)
      continue;
    blob->ReleaseOpen();
    if (blob->OpenCount == 0)
      ReleaseBlobAt(index, record, d);
  }
}

// ---------------------------------------------------------------------------
// The value in memory

std::uint32_t TDataCursor::GetBlob(std::int32_t field, const std::uint8_t* record, std::uint32_t offset, void* target,
                                   std::uint32_t count, bool tableField) {
  const TBlobBuffer& blob = ResolveBlob(field, record, tableField);
  const std::uint32_t size = blob.GetSize();
  // Must come before the subtraction below, which would wrap for an offset past the end. With size
  // 10, offset 8 and count 5, two bytes are copied and 2 is returned.
  if (offset >= size || count == 0)
    return 0;
  const std::uint32_t n = std::min(count, size - offset);
  std::memcpy(target, blob.GetData() + offset, n);
  return n;
}

void TDataCursor::PutBlob(std::int32_t field, std::uint8_t* record, std::uint32_t offset, const void* source,
                          std::uint32_t count, bool tableField) {
  const TFieldDefinition* d = nullptr;
  TBlobBuffer& blob = ResolveBlob(field, record, tableField, &d);
  // Writes to a buffer in any other mode are dropped without an error.
  if (blob.Mode != bmReadWrite)
    return;
  // Summed in 64 bits: offset 0xFFFFFFFF plus count 2 would wrap to 1 in 32 bits and pass the
  // limit.
  const std::uint64_t end = std::uint64_t(offset) + count;
  if (end > kMaxBlobSize)
    RaiseError(KESTRO_INVALIDBLOBLEN);
  blob.Changed = true;
  // Only grows the value: size 10, offset 20 and count 5 give 25, while a write inside the value
  // leaves its size alone. GetData is called after this so that it addresses the resized buffer.
  if (end > blob.GetSize())
    blob.SetSize(static_cast<std::uint32_t>(end));
  if (count > 0)
    std::memcpy(blob.GetData() + offset, source, count);
  SetNullFlag(record, *d, blob.GetSize());
}

void TDataCursor::TruncateBlob(std::int32_t field, std::uint8_t* record, std::uint32_t size, bool tableField) {
  const TFieldDefinition* d = nullptr;
  TBlobBuffer& blob = ResolveBlob(field, record, tableField, &d);
  if (blob.Mode != bmReadWrite)
    return;
  if (size > kMaxBlobSize)
    RaiseError(KESTRO_INVALIDBLOBLEN);
  blob.Changed = true;
  // The size may also be larger than the current one; only the upper limit is checked.
  blob.SetSize(size);
  SetNullFlag(record, *d, size);
}

std::uint32_t TDataCursor::GetBlobSize(std::int32_t field, const std::uint8_t* record, bool tableField) {
  return ResolveBlob(field, record, tableField).GetSize();
}

// ---------------------------------------------------------------------------
// Storing on post

void TDataCursor::TruncateRecordBlobs(std::uint8_t* record) {
  const std::int32_t count = DataFile().GetFieldCount();
  for (std::int32_t n = 1; n <= count; ++n)
    if (BlobFieldOf(n, true)) {
      // The caller deletes the record under the table's write lock.
      DoOpenBlob(n, record, bmReadWrite, {.TableField = true, .FreeOnRelease = true});
      // Size 0 marks the buffer as changed, and WriteChangedBlobs then frees its blocks.
      TruncateBlob(n, record, 0, true);
    }
}

// Must run before WriteChangedBlobs, which clears the Changed flag tested here, and before
// SetBlobReferences, which removes the handle compared below. Values changed to empty get a new
// identifier as well.
void TDataCursor::AssignBlobIdentifiers(std::uint8_t* record, bool tableField) {
  (void)tableField;  // each buffer knows its field
  for (TOpenBlob& open : openBlobs_) {
    TBlobBuffer& blob = *open.Buffer;
    if (!blob.Changed || blob.Mode == bmRecordRead)
      continue;
    blob.BlobIdentifier = DataFile().IncrementBlobIdentifier();
    const TFieldDefinition& d = *blob.FieldDefinition;
    if (ReferenceFirst(record, d) == -open.Handle)
      SetReference(record, d, -open.Handle, blob.BlobIdentifier);
  }
}

bool TDataCursor::WriteChangedBlobs() {
  bool any = false;
  std::int32_t recordNumber = 0;
  for (TOpenBlob& open : openBlobs_) {
    TBlobBuffer& blob = *open.Buffer;
    if (!blob.Changed || blob.Mode == bmRecordRead)
      continue;
    // All changed buffers must belong to one record. The first one found sets the number, and any
    // guards the comparison until then.
    if (any && blob.RecordNumber != recordNumber)
      BlobFile().RaiseCorrupt();
    recordNumber = blob.RecordNumber;
    any = true;
    if (blob.GetSize() == 0)
      FreeBlobBlocks(blob);
    else
      WriteBlobData(blob);
  }
  return any;
}

// Comes after WriteChangedBlobs, so that FirstBlock describes the stored value. The buffers stay
// open; only this record stops pointing at them.
void TDataCursor::SetBlobReferences(std::uint8_t* record, bool tableField) {
  (void)tableField;
  // Only fields that hold a buffer's handle: a record never stores a handle.
  for (TOpenBlob& open : openBlobs_) {
    TBlobBuffer& blob = *open.Buffer;
    const TFieldDefinition& d = *blob.FieldDefinition;
    if (blob.Mode == bmRecordRead || ReferenceFirst(record, d) != -open.Handle)
      continue;
    SetReference(record, d, blob.FirstBlock, blob.BlobIdentifier);
    record[d.Offset] = blob.FirstBlock != 0 ? 1 : 0;
  }
}

// ---------------------------------------------------------------------------
// The BLOB file

bool TDataCursor::ReadBlobData(TBlobBuffer& blob, bool staleReference) {
  // No stored value, so the BLOB file is not touched and the reference cannot be stale.
  if (blob.FirstBlock == 0) {
    blob.Contents().clear();
    blob.Changed = false;
    return false;
  }
  if (BlobFile().ReadBlobData(this, blob, staleReference))
    return true;
  // The buffer now matches what is stored, so it does not count as edited.
  blob.Changed = false;
  return false;
}

void TDataCursor::WriteBlobData(TBlobBuffer& blob) {
  BlobFile().WriteBlobData(this, blob);
  // Cleared only after the write returns; if it throws, the buffer still counts as changed.
  blob.Changed = false;
}

void TDataCursor::FreeBlobBlocks(TBlobBuffer& blob) {
  BlobFile().FreeBlobBlocks(this, blob);
  blob.Changed = false;
}

// Frees the chain that starts at the given block rather than at the buffer's own FirstBlock, and
// leaves Changed as it is.
void TDataCursor::FreeBlobChain(TBlobBuffer& blob, std::int32_t first, std::int32_t expected) {
  BlobFile().FreeBlobChain(this, first, expected, blob.BlobIdentifier);
}

}  // namespace kestro

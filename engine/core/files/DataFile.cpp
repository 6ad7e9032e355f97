// The data file: definition I/O, the open checks of the data header,
// CheckHeader and VerifyHeader, the counters and the free-record chain,
// record buffers (the common header: TableFile.cpp). The file format is
// documented once, in DataFile.h. A damaged header never crashes: every size
// the cache divides or allocates by is checked at open.
#include "engine/core/files/DataFile.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <set>
#include <utility>

#include "engine/core/engine/DataEngine.h"
#include "engine/core/engine/DataLocale.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/files/VerifyReport.h"
#include "engine/library/system/ByteCoding.h"
#include "engine/library/text/LocaleCollation.h"
#include "engine/library/text/Strings.h"

namespace kestro {

namespace {

// Testing the limit before adding keeps the sum from overflowing: 2147483646 gives 2147483647, and
// the step after that gives 1, not 0 or a negative number.
std::int32_t WrapIncrement(std::int32_t value) {
  return value >= std::numeric_limits<std::int32_t>::max() ? 1 : value + 1;
}

// Joins two texts (written out: g++ 12 warns falsely on literal + string).
std::string Concat(std::string_view a, std::string_view b) {
  std::string s;
  s.reserve(a.size() + b.size());
  s.append(a);
  s.append(b);
  return s;
}

// For sizes of 0 and up: 25 becomes (25 + 7) / 8 * 8 = 32, while 32 stays 32.
std::int64_t RoundUp8(std::int64_t n) { return (n + 7) / 8 * 8; }

bool IsSizedType(std::uint8_t type) { return type == dtString || type == dtBytes || type == dtVarBytes; }

// Field names compare trimmed and without case.
std::string NameKey(std::string_view name) {
  std::size_t b = 0, e = name.size();
  // Control characters count as blanks here too. The cast to unsigned matters: where char is
  // signed, bytes from 0x80 up would be negative and be trimmed as blanks.
  while (b < e && static_cast<unsigned char>(name[b]) <= ' ')
    ++b;
  while (e > b && static_cast<unsigned char>(name[e - 1]) <= ' ')
    --e;
  std::string key(name.substr(b, e - b));
  // The key is folded under locale 0, not the table's own locale, so whether two names clash does
  // not depend on the locale stored in the header.
  UpperCaseBytesByLocale(0, key.data(), key.size());
  return key;
}

}  // namespace

bool IsValidIndexPageSize(std::int64_t size) {
  return size >= kMinIndexPageSize && size <= kMaxIndexPageSize && size % 8 == 0;
}

bool IsValidBlobBlockSize(std::int64_t size) {
  return size >= kMinBlobBlockSize && size <= kMaxBlobBlockSize && size % 8 == 0;
}

// The upper limit is not itself a multiple of 8, so the largest size that passes is 65528. The
// next multiple, 65536, would not fit the 16-bit header field.
bool IsValidRecordSize(std::int64_t size) { return size >= kMinRecordSize && size <= kMaxRecordSize && size % 8 == 0; }

TMD5Digest MakePasswordCheckValue(TDataEngine& engine, TCryptoContext& context, const TMD5Digest& digest) {
  TMD5Digest check = digest;
  // The cipher works in place, so it runs on a copy and the caller's digest stays usable.
  EncryptBuffer(engine, context, check.data(), check.size());
  return check;
}

bool PasswordFitsCheckValue(TDataEngine& engine, TCryptoContext& context, const TMD5Digest& digest,
                            const std::uint8_t* checkValue) {
  TMD5Digest plain;
  // The stored value is copied out first because deciphering overwrites its buffer, and checkValue
  // may point straight into the header image (see GetPasswordCheck).
  std::memcpy(plain.data(), checkValue, plain.size());
  DecryptBuffer(engine, context, plain.data(), plain.size());
  return SameMD5Digest(plain, digest);
}

// ---------------------------------------------------------------------------
// TRecord

TRecord::TRecord(TDataFile& owner) : TBuffer(owner) {}

TRecord::TRecord(TDataFile& owner, std::uint8_t* storage, std::uint32_t capacity)
    : TBuffer(owner, storage, capacity) {}

// Records are made only by a data file (its NewBuffer or tests naming one).
TDataFile& TRecord::File() const { return static_cast<TDataFile&>(Owner()); }

std::size_t TRecord::HeldBytes() const { return HeldBytesOf(sizeof(TRecord)); }

// A cached record's object costs no more than the buffer it is.
static_assert(sizeof(TRecord) == sizeof(TBuffer));

// Deciphering is done on the record's own copy, so source keeps the bytes as read. The slot link
// can be taken only after that step: before it, an encrypted record's link bytes are still cipher
// text.
void TRecord::LoadFrom(const std::uint8_t* source) {
  std::memcpy(Data(), source, DataSize());
  if (TDataFile& file = File(); file.GetEncrypted() && file.Table())
    file.Table()->DecryptTableBuffer(Data(), DataSize());
  fileLink_ = SlotLink();
  Dirty = false;
}

// Only target is enciphered; the cached record stays in clear for its readers. fileLink_ takes the
// link that goes out now, so a later SaveFileBytes repeats it.
void TRecord::SaveTo(std::uint8_t* target) {
  std::memcpy(target, Data(), DataSize());
  fileLink_ = SlotLink();
  if (TDataFile& file = File(); file.GetEncrypted() && file.Table())
    file.Table()->EncryptTableBuffer(target, DataSize());
  Dirty = false;
}

bool TRecord::SavesWholeBlock() const {
  return std::int64_t{DataSize()} >= std::int64_t{File().GetBufferSize()};
}

// Gives the record with the link the file holds instead of the one in memory. If record 7 was read
// with link 0 and a cursor then set its link to 7, target gets 0. The link is put in before
// enciphering because the whole record is enciphered as one block. Dirty and fileLink_ stay as
// they are, since this is not a save.
void TRecord::SaveFileBytes(std::uint8_t* target) {
  std::memcpy(target, Data(), DataSize());
  StoreLE(target + kRecordSlotLinkOffset, fileLink_);
  if (TDataFile& file = File(); file.GetEncrypted() && file.Table())
    file.Table()->EncryptTableBuffer(target, DataSize());
}

void TRecord::SetStatus(std::uint8_t status) {
  Data()[kRecordStatusOffset] = status;
  Dirty = true;
}

std::int32_t TRecord::SlotLink() const { return LoadLE<std::int32_t>(Data() + kRecordSlotLinkOffset); }

void TRecord::SetSlotLink(std::int32_t link, bool markChanged) {
  StoreLE(Data() + kRecordSlotLinkOffset, link);
  // Without markChanged the flag is left alone, not cleared: a record that was already dirty still
  // gets written.
  if (markChanged)
    Dirty = true;
}

std::int32_t TRecord::RecordID() const { return LoadLE<std::int32_t>(Data() + kRecordIDOffset); }

void TRecord::SetRecordID(std::int32_t id) {
  StoreLE(Data() + kRecordIDOffset, id);
  Dirty = true;
}

void TRecord::GetRecordHash(std::uint8_t* hash) const {
  std::memcpy(hash, Data() + kRecordHashOffset, kRecordHashSize);
}

void TRecord::SetRecordHash(const std::uint8_t* hash) {
  std::memcpy(Data() + kRecordHashOffset, hash, kRecordHashSize);
  Dirty = true;
}

// ---------------------------------------------------------------------------
// TDataFile: header fields

TDataFile::TDataFile(TDataEngine& engine, TTableContext* table)
    : TTableFile(engine, table, kDataChangedMarkOffset, true),
      Clock(engine.Settings.Clock ? engine.Settings.Clock : TNowFunction(SystemClockNow)) {
  // The two pseudo-fields live outside definitions_. Clearing or replacing the definitions does
  // not touch them, and field counts and positions never include them.
  InitRecordIDDefinition(recordIDDefinition_);
  InitRecordHashDefinition(recordHashDefinition_);
}

// TRecord::File casts its owner to TDataFile, so the records are freed here, while the object is
// still one, and not left to a base destructor.
TDataFile::~TDataFile() { FreeAllBuffers(); }

std::uint16_t TDataFile::UInt16At(std::int32_t offset) const { return LoadLE<std::uint16_t>(HeaderImage() + offset); }

// Does not mark the header changed. A caller that wants the value written calls SetHeaderChanged
// itself, once after a group of fields.
void TDataFile::SetUInt16At(std::int32_t offset, std::uint16_t value) { StoreLE(Header() + offset, value); }

std::int32_t TDataFile::IncrementCounter(std::int32_t offset) {
  const std::int32_t value = WrapIncrement(Int32At(offset));
  SetInt32At(offset, value);
  SetHeaderChanged();
  return value;
}

std::int32_t TDataFile::GetRecordSize() const { return UInt16At(kDataRecordSizeOffset); }
std::int32_t TDataFile::GetFieldCount() const { return UInt16At(kDataFieldCountOffset); }
std::int32_t TDataFile::GetBlobBlockSize() const { return Int32At(kDataBlobBlockSizeOffset); }
std::int32_t TDataFile::GetIndexPageSize() const { return Int32At(kDataIndexPageSizeOffset); }
std::uint32_t TDataFile::GetLocale() const { return static_cast<std::uint32_t>(Int32At(kDataLocaleOffset)); }
std::int16_t TDataFile::GetUserMajorVersion() const {
  return static_cast<std::int16_t>(UInt16At(kDataUserMajorOffset));
}
std::uint16_t TDataFile::GetUserMinorVersion() const { return UInt16At(kDataUserMinorOffset); }
bool TDataFile::GetEncrypted() const { return HeaderImage()[kDataEncryptedOffset] != 0; }

std::string TDataFile::GetDescription() const {
  const std::uint8_t* header = HeaderImage();
  // The length byte comes from the file and may hold up to 255. Limiting it to 100 keeps the read
  // inside the 101-byte description field.
  const std::size_t n = std::min<std::size_t>(header[kDataDescriptionOffset], kMaxDescriptionLength);
  return std::string(reinterpret_cast<const char*>(header + kDataDescriptionOffset + 1), n);
}

TDateTime TDataFile::GetLastWrite() const {
  // A stored 45000.5 reads back as 738594.5; WriteHeader and ApplyRemoteState subtract the same
  // figure when they store.
  return LoadLE<double>(HeaderImage() + kDataLastWriteOffset) + kLastWriteDelta;
}

std::int32_t TDataFile::GetRecordCount() const { return Int32At(kDataRecordCountOffset); }
void TDataFile::SetRecordCount(std::int32_t n) { SetHeaderInt32(kDataRecordCountOffset, n); }

void TDataFile::IncrementRecordCount() {
  const std::int32_t n = GetRecordCount();
  // Unlike the identifier counters, the record count does not wrap: at 2147483647 it stays there,
  // because a restart at 1 would be a false count.
  if (n < std::numeric_limits<std::int32_t>::max())
    SetInt32At(kDataRecordCountOffset, n + 1);
  SetHeaderChanged();
}

void TDataFile::DecrementRecordCount() {
  const std::int32_t n = GetRecordCount();
  if (n > 0)
    SetInt32At(kDataRecordCountOffset, n - 1);
  SetHeaderChanged();
}

std::int32_t TDataFile::GetLastRecordID() const { return Int32At(kDataLastRecordIDOffset); }
void TDataFile::SetLastRecordID(std::int32_t id) { SetHeaderInt32(kDataLastRecordIDOffset, id); }
std::int32_t TDataFile::IncrementLastRecordID() { return IncrementCounter(kDataLastRecordIDOffset); }
std::int32_t TDataFile::GetLastAutoInc() const { return Int32At(kDataLastAutoIncOffset); }
void TDataFile::SetLastAutoInc(std::int32_t value) { SetHeaderInt32(kDataLastAutoIncOffset, value); }
std::int32_t TDataFile::IncrementLastAutoInc() { return IncrementCounter(kDataLastAutoIncOffset); }
std::int32_t TDataFile::GetBlobIdentifier() const { return Int32At(kDataBlobIdentifierOffset); }
std::int32_t TDataFile::IncrementBlobIdentifier() { return IncrementCounter(kDataBlobIdentifierOffset); }

// The definitions are copied, so the reply's buffer may go afterwards. Expression and Position are
// cleared because a handle or cached position from the other side means nothing here. The caller
// passes as many definitions as the header's field count says, since offsets are computed from
// that count while lookups use the list.
void TDataFile::SetRemoteHeader(const std::uint8_t* header, std::span<const TFieldDefinition> definitions) {
  TakeHeaderImage(header);
  definitions_.assign(definitions.begin(), definitions.end());
  for (TFieldDefinition& d : definitions_) {
    d.Expression = 0;
    d.Position = 0;
  }
  definitionsChanged_ = false;
}

void TDataFile::ApplyRemoteState(std::int32_t recordsInFile, std::int32_t lastAutoInc, TDateTime lastWrite,
                                 std::int32_t recordCount) {
  // The next slot number is one past the last record: 500 records in the file give 501.
  SetInt32At(kHeaderNextNumberOffset, WrapIncrement(recordsInFile));
  SetInt32At(kDataLastAutoIncOffset, lastAutoInc);
  // Stored in the header's own form, so that GetLastWrite adds the delta back and returns
  // lastWrite.
  StoreLE<double>(Header() + kDataLastWriteOffset, lastWrite - kLastWriteDelta);
  SetInt32At(kDataRecordCountOffset, recordCount);
}

// ---------------------------------------------------------------------------
// TDataFile: buffered-file operations

std::unique_ptr<TBuffer> TDataFile::NewBuffer() { return TBuffer::MakeWithContent<TRecord>(*this, BufferArena()); }

void TDataFile::RaiseCorrupt() { RaiseFileError(KESTRO_FILECORRUPT); }

void TDataFile::CheckCanGrow() {
  // Each record has its lock byte: the lock span bounds the record count.
  const std::int64_t records = GetBufferCount();
  // The test is for one record more than there are now. With a span of 1000, 999 records pass and
  // the new one takes the last lock byte; at 1000 records the next one would have none.
  if (records < 0 || static_cast<std::uint64_t>(records) >= Engine().LockLayout().RecordLockSpan)
    RaiseFileError(KESTRO_TABLEFULL);
  TTableFile::CheckCanGrow();
}

std::int32_t TDataFile::GetMaxBufferCount() {
  const TEngineSettings& settings = Engine().Settings;
  // A new file has no record size yet: the count limit alone holds then.
  const std::int64_t recordSize = GetRecordSize();
  // Each record is charged for its TRecord object as well as its bytes. With 32-byte records the
  // object is a large part of the cost, and leaving it out would let the cache pass its byte
  // limit.
  return BufferCountWithin(settings.MaxTableDataBufferSize, settings.MaxTableDataBufferCount,
                           recordSize == 0 ? 0 : recordSize + std::int64_t(sizeof(TRecord)));
}

std::int64_t TDataFile::GetMaxBufferBytes() { return Engine().Settings.MaxTableDataBufferSize; }

// Half the cache at most, so one read-ahead run cannot claim all of it. A capacity of 1 would
// halve to 0, hence the floor of 1.
std::int32_t TDataFile::GetReadAheadLimit() { return std::max<std::int32_t>(1, Capacity() / 2); }

std::int64_t TDataFile::GetFirstBufferOffset() {
  // With 10 fields the records start at 512 + 768 * 10 = 8192. The result follows the field count
  // in the header, so changing that count moves every record's place.
  return kDataDefinitionsOffset + std::int64_t(kFieldDefinitionSize) * GetFieldCount();
}

std::int32_t TDataFile::GetReadAheadCount(TDataCursor* cursor, TReadDirection direction) {
  if (!Table())
    return 1;
  const std::int32_t wanted = Table()->ReadAheadCount(cursor, tfData, direction);
  // The floor is applied last: even when the cursor asks for 0 or fewer blocks, the block being
  // read still counts as one.
  return std::max<std::int32_t>(1, std::min(wanted, ReadAheadLimit()));
}

void TDataFile::GetUpcomingBlocks(TDataCursor* cursor, TReadDirection direction, std::int32_t limit,
                                  std::vector<std::int32_t>& numbers) {
  // Cleared before the table is asked, so without a table the caller gets an empty list and not
  // the numbers of an earlier call.
  numbers.clear();
  if (Table())
    Table()->UpcomingBlocks(cursor, tfData, direction, limit, numbers);
}

const TRecordsBitmap* TDataFile::GetReadAheadWanted(TDataCursor* cursor, TReadDirection direction) {
  return Table() ? Table()->ReadAheadWanted(cursor, tfData, direction) : nullptr;
}

// ---------------------------------------------------------------------------
// TDataFile: header I/O

void TDataFile::MakeFile() {
  FreeAllBuffers();
  definitions_.clear();
  definitionsChanged_ = false;
  TBufferedFile::MakeFile();
  FreshHeader();
  // Comes after FreshHeader because GetMaxBufferCount works from the record size in the header.
  ResetCacheLimits();
}

bool TDataFile::WriteHeader(bool force) {
  if (!force && !IsHeaderMarkedChanged())
    return false;
  // Stamped only once it is certain that a write follows, so a skipped call leaves the last-write
  // time alone. The base is then called with force set, as the decision has been made here.
  StoreLE<double>(Header() + kDataLastWriteOffset, Clock() - kLastWriteDelta);
  return TTableFile::WriteHeader(true);
}

void TDataFile::ResetHeader() {
  ResetCommonHeader(true);
  // The BLOB identifier is not among the counters set back here.
  SetInt32At(kDataLastRecordIDOffset, 0);
  SetInt32At(kDataLastAutoIncOffset, 0);
  SetInt32At(kDataRecordCountOffset, 0);
}

void TDataFile::Open() {
  TBufferedFile::Open();
  // Whatever fails from here on closes the file again and passes the error on. The base open
  // stands outside the try, so a failure in it goes out without Close.
  try {
    FreeAllBuffers();
    definitions_.clear();
    definitionsChanged_ = false;
    ReadAndCheckHeader();
    // Checked before ReadFieldDefinitions allocates by this count: a damaged 65535 would ask for
    // about 50 MB, while 1024 fields take 786432 bytes.
    if (GetFieldCount() > kMaxFieldCount)
      RaiseHeaderCorrupt();
    // The cache sizes its buffers by the record size and the index and BLOB
    // files theirs by these two; a damaged value must not reach them.
    if (!IsValidRecordSize(GetRecordSize()) || !IsValidIndexPageSize(GetIndexPageSize()) ||
        !IsValidBlobBlockSize(GetBlobBlockSize()))
      RaiseHeaderCorrupt();
    // The password must be settled before the definitions are read, because they are enciphered as
    // well.
    if (GetEncrypted())
      CipherTable().VerifyPassword(GetPasswordCheck());
    ReadFieldDefinitions();
    // The record size is known and checked only now, and the cache limits are computed from it.
    ResetCacheLimits();
  } catch (...) {
    Close();
    throw;
  }
}

// Changed definitions are dropped here, not written. A caller that wants to keep them calls
// WriteFieldDefinitions before closing.
void TDataFile::Close() {
  definitions_.clear();
  definitionsChanged_ = false;
  TBufferedFile::Close();
}

// ---------------------------------------------------------------------------
// TDataFile: properties and definitions

void TDataFile::SetTableProperties(const TDataTableProperties& p) {
  SetInt32At(kDataLocaleOffset, static_cast<std::int32_t>(p.Locale));
  SetUInt16At(kDataUserMajorOffset, static_cast<std::uint16_t>(p.UserMajorVersion));
  SetUInt16At(kDataUserMinorOffset, p.UserMinorVersion);
  SetInt32At(kDataLastAutoIncOffset, p.LastAutoInc == -1 ? 0 : p.LastAutoInc);
  SetInt32At(kDataBlobBlockSizeOffset, p.BlobBlockSize);
  SetInt32At(kDataIndexPageSizeOffset, p.IndexPageSize);
  const std::size_t n = std::min<std::size_t>(p.Description.size(), kMaxDescriptionLength);
  std::uint8_t* header = Header();
  // The whole field is cleared first, so a short description leaves no bytes of a longer one
  // behind it.
  std::memset(header + kDataDescriptionOffset, 0, kMaxDescriptionLength + 1);
  header[kDataDescriptionOffset] = static_cast<std::uint8_t>(n);
  std::memcpy(header + kDataDescriptionOffset + 1, p.Description.data(), n);
  header[kDataEncryptedOffset] = p.Encrypted ? 1 : 0;
  if (p.Encrypted)
    std::memcpy(header + kDataPasswordCheckOffset, p.PasswordCheck.data(), p.PasswordCheck.size());
  else
    std::memset(header + kDataPasswordCheckOffset, 0, p.PasswordCheck.size());
  SetHeaderChanged();
}

// All the limits are tested in one pass before anything is stored, which is why a refused list
// leaves the old definitions, header and cached records intact.
void TDataFile::SetFieldDefinitions(std::span<const TFieldDefinition> definitions) {
  if (definitions.size() > static_cast<std::size_t>(kMaxFieldCount))
    RaiseFileError(KESTRO_FLDLIMIT);
  std::int32_t blobCount = 0;
  std::int64_t size = kRecordFieldsOffset;
  for (const TFieldDefinition& d : definitions) {
    if (d.DataType == dtBlob) {
      if (blobCount == kMaxBlobFieldCount)
        RaiseFileError(KESTRO_BLOBLIMIT);
      ++blobCount;
    }
    // A stored field takes its value plus one null byte; a computed field takes no room in the
    // record. Stored values of 4 and 20 bytes give 25 + 5 + 21 = 51, rounded up to 56. With no
    // stored field at all, 25 rounds up to 32, the smallest valid record size.
    if (!d.Computed)
      size += std::int64_t(d.ValueSize) + 1;
  }
  size = RoundUp8(size);
  // Tested after rounding, since the rounded size is what gets stored: 65529 bytes would become
  // 65536, which 16 bits would hold as 0.
  if (size > kMaxRecordSize)
    RaiseFileError(KESTRO_RECTOOBIG);

  // Cached records have the old size, and the new field count moves where records start. They must
  // go before the header fields change.
  FreeAllBuffers();
  definitions_.assign(definitions.begin(), definitions.end());
  SetUInt16At(kDataFieldCountOffset, static_cast<std::uint16_t>(definitions.size()));
  SetUInt16At(kDataBlobFieldCountOffset, static_cast<std::uint16_t>(blobCount));
  SetUInt16At(kDataRecordSizeOffset, static_cast<std::uint16_t>(size));
  definitionsChanged_ = true;
  SetHeaderChanged();
  // The record size has changed, and with it the number of records that fit the cache's byte
  // limit.
  ResetCacheLimits();
}

void TDataFile::ReadFieldDefinitions() {
  const std::size_t count = static_cast<std::size_t>(GetFieldCount());
  // Read into a local list, so that definitions_ keeps its contents if the read or the deciphering
  // raises.
  std::vector<TFieldDefinition> read(count);
  const std::size_t bytes = count * kFieldDefinitionSize;
  if (bytes > 0) {
    ReadAt(kDataDefinitionsOffset, read.data(), static_cast<std::int32_t>(bytes));
    if (GetEncrypted())
      DecipherBlock(read.data(), bytes);
  }
  // These two mean something only in memory; whatever the file holds there
  // must not be taken for a handle or a cached position.
  for (TFieldDefinition& d : read) {
    d.Expression = 0;
    d.Position = 0;
  }
  definitions_ = std::move(read);
  definitionsChanged_ = false;
}

bool TDataFile::WriteFieldDefinitions() {
  if (!definitionsChanged_)
    return false;
  // Works on a copy: enciphering happens in place, and the definitions in memory must stay
  // readable and keep their handles and cached positions.
  std::vector<TFieldDefinition> image = definitions_;
  for (TFieldDefinition& d : image) {
    d.Expression = 0;
    d.Position = 0;
  }
  const std::size_t bytes = image.size() * kFieldDefinitionSize;
  if (bytes > 0) {
    if (GetEncrypted())
      EncipherBlock(image.data(), bytes);
    WriteAt(kDataDefinitionsOffset, image.data(), static_cast<std::int32_t>(bytes));
    SetFilesWritten();
    if (ForceBufferFlush())
      FlushToDisk();
  }
  // Reached only when the write went through. If it raises, the mark stays set and a later call
  // writes the definitions again.
  definitionsChanged_ = false;
  return true;
}

// Data type, size and decimals are not copied, and the record size is not recomputed. The caller
// must therefore pass an offset that fits the records as they are laid out.
void TDataFile::ChangeFieldDefinition(std::int32_t number, const TFieldDefinition& source) {
  if (number < 1 || number > static_cast<std::int32_t>(definitions_.size())) {
    TEngineErrorContext context = ErrorContext();
    context.FieldName = std::string(source.Name.View());
    Engine().RaiseError(KESTRO_OUTOFRANGE, context);
  }
  TFieldDefinition& d = definitions_[static_cast<std::size_t>(number - 1)];
  d.FieldNo = source.FieldNo;
  d.Name = source.Name;
  d.SubType = source.SubType;
  d.Description = source.Description;
  d.Offset = source.Offset;
  d.MinValue = source.MinValue;
  d.MaxValue = source.MaxValue;
  d.DefaultValue = source.DefaultValue;
  definitionsChanged_ = true;
}

// Looks up by place in the list, whereas FindFieldDefinition searches for the stored field number.
// The two agree as long as field N carries number N, which InspectHeader checks.
TFieldDefinition* TDataFile::GetFieldDefinition(std::int32_t n) {
  if (n == kRecordIDFieldNo)
    return &recordIDDefinition_;
  if (n == kRecordHashFieldNo)
    return &recordHashDefinition_;
  if (n < 1 || n > static_cast<std::int32_t>(definitions_.size()))
    return nullptr;
  return &definitions_[static_cast<std::size_t>(n - 1)];
}

TFieldDefinition* TDataFile::FindFieldDefinition(std::int32_t number) {
  if (number == kRecordIDFieldNo)
    return &recordIDDefinition_;
  if (number == kRecordHashFieldNo)
    return &recordHashDefinition_;
  for (std::size_t i = 0; i < definitions_.size(); ++i) {
    if (definitions_[i].FieldNo == number) {
      // The position is 1-based, so it can be given straight to GetFieldDefinition.
      definitions_[i].Position = static_cast<std::uint16_t>(i + 1);
      return &definitions_[i];
    }
  }
  return nullptr;
}

TFieldDefinition* TDataFile::FindFieldDefinitionByName(std::string_view name) {
  const std::int32_t n = GetFieldNumber(name);
  if (n == 0)
    return nullptr;
  TFieldDefinition* d = GetFieldDefinition(n);
  // Only stored fields have a place in the list; for the pseudo-fields n is negative and their
  // Position is left alone. The pointer cannot be null here, because n comes from GetFieldNumber
  // and is in range.
  if (n > 0)
    d->Position = static_cast<std::uint16_t>(n);
  return d;
}

std::int32_t TDataFile::GetFieldNumber(std::string_view name) const {
  // The pseudo-field names are tried first, so a stored field of the same name cannot be reached
  // by name. Among stored fields with equal names the first one wins.
  if (CompareShortText(name, kRecordIDName) == 0)
    return kRecordIDFieldNo;
  if (CompareShortText(name, kRecordHashName) == 0)
    return kRecordHashFieldNo;
  for (std::size_t i = 0; i < definitions_.size(); ++i)
    if (CompareShortText(name, definitions_[i].Name.View()) == 0)
      return static_cast<std::int32_t>(i + 1);
  return 0;
}

// ---------------------------------------------------------------------------
// TDataFile: records and the free chain

bool TDataFile::GetRecord(TDataCursor* cursor, std::int32_t number, TRecord*& record, TReadDirection direction,
                          bool readAhead) {
  TBuffer* buffer = nullptr;
  // Cleared first, so a caller never keeps an earlier record after a false return.
  record = nullptr;
  if (!GetBuffer(cursor, 0, buffer, direction, readAhead, number))
    return false;
  record = static_cast<TRecord*>(buffer);
  return true;
}

bool TDataFile::AllocRecordSlot(TDataCursor* cursor, TRecord*& record) {
  const std::int32_t n = GetFirstFreeOrNext();
  if (!GetRecord(cursor, n, record))
    return false;
  // A free slot reused is a block the commit's journal wants as it was.
  KeepFileBytes(*record);
  // Must come before SetSlotLink, which overwrites the link read here. With head 5 and slot 5
  // linking to 9, the head becomes 9 and record 5 then links to itself. A new record at the end is
  // not marked free, so NextFree gives 0 and the chain stays empty.
  SetFirstFree(record->NextFree());
  record->SetSlotLink(n, false);
  return true;
}

bool TDataFile::AllocRecordSlot(TDataCursor* cursor, const std::uint8_t* content, TRecord*& record) {
  // A free slot already exists in the file, so it is fetched through the chain and then
  // overwritten. Only with an empty chain can the content be appended directly, with no head to
  // move.
  if (GetFirstFree() != 0) {
    if (!AllocRecordSlot(cursor, record))
      return false;
    record->SetData(content);
    return true;
  }
  // The slot link AllocRecordSlot would set goes under Content anyway.
  record = static_cast<TRecord*>(AppendWith(cursor, content));
  return true;
}

void TDataFile::AppendRecordRun(std::uint8_t* records, std::int32_t count) {
  if (count <= 0)
    return;
  // The run goes only at the end of the file; with a slot still on the free chain the call is
  // refused before anything is written.
  if (GetFirstFree() != 0)
    RaiseCorrupt();
  const std::int64_t size = GetRecordSize();
  const std::int64_t before = GetBufferCount();
  // Here count is already added, so the test is "greater than" where CheckCanGrow has "at least":
  // the last new record may use the last lock byte. size is 64 bits wide, so size * count is
  // computed without 32-bit overflow.
  if (before < 0 || static_cast<std::uint64_t>(before + count) > Engine().LockLayout().RecordLockSpan ||
      static_cast<std::uint64_t>(GetDataEnd() + size * count) > Engine().LockLayout().MaxTableFileSize)
    RaiseFileError(KESTRO_TABLEFULL);
  if (GetEncrypted() && Table())
    for (std::int32_t i = 0; i < count; ++i)
      Table()->EncryptTableBuffer(records + size * i, static_cast<std::size_t>(size));
  WriteBlocksPastEnd(records, count);
  // Moved on only after the write has returned, so a failed write leaves no slots counted that
  // hold nothing. 50 records added to 100 make the next number 151. The record count and last
  // RecordID are not touched here; they remain the caller's to set.
  SetInt32At(kHeaderNextNumberOffset, static_cast<std::int32_t>(before + count + 1));
  SetHeaderChanged();
}

void TDataFile::FreeRecordSlot(TRecord& record, bool keepChain) {
  record.SetStatus(kRecordFree);
  if (!keepChain)
    return;
  // The old head must go into the record before the head is replaced, or the rest of the chain is
  // lost. Freeing record 5 while the head is 9 makes 5 link to 9 and the head 5, so the slot freed
  // last is reused first. The record count is not lowered here.
  record.SetSlotLink(GetFirstFree(), true);
  SetFirstFree(record.Number);
}

// ---------------------------------------------------------------------------
// TDataFile: locks

bool TDataFile::RecordLock(bool lock, std::int64_t record) {
  const TLockLayout& l = Engine().LockLayout();
  // Refused before any region is computed, so an argument outside the span never reaches a lock
  // byte that belongs to something else.
  if (record < 1 || static_cast<std::uint64_t>(record) > l.RecordLockSpan)
    return false;
  return LockRegion(lock, static_cast<std::int64_t>(l.RecordLockOffset(static_cast<std::uint64_t>(record))), 1);
}

std::vector<TOSRange> TDataFile::RecordLockRanges(std::span<const std::int32_t> records) {
  const TLockLayout& l = Engine().LockLayout();
  std::vector<TOSRange> ranges;
  ranges.reserve(records.size());
  for (const std::int32_t record : records) {
    if (record < 1 || static_cast<std::uint64_t>(record) > l.RecordLockSpan)
      break;
    ranges.push_back({static_cast<std::int64_t>(l.RecordLockOffset(static_cast<std::uint64_t>(record))), 1});
  }
  return ranges;
}

bool TDataFile::LockRecords(std::span<const std::int32_t> records) {
  const std::vector<TOSRange> ranges = RecordLockRanges(records);
  // The sizes are compared first: with one record outside the span, nothing is locked at all and
  // there is nothing to give back.
  return ranges.size() == records.size() && LockRegions(ranges.data(), static_cast<std::int32_t>(ranges.size()));
}

std::int32_t TDataFile::UnlockRecords(std::span<const std::int32_t> records) {
  const std::vector<TOSRange> ranges = RecordLockRanges(records);
  const std::int32_t failed = UnlockRegions(ranges.data(), static_cast<std::int32_t>(ranges.size()));
  // All the ranges were unlocked, but the list ended early at a record outside the span, and that
  // one's place is returned. For records 12, 11, 0, 10 two ranges are unlocked and the result is
  // 2, counted from 0; record 10 is not tried.
  if (failed < 0 && ranges.size() < records.size())
    return static_cast<std::int32_t>(ranges.size());
  return failed;
}

bool TDataFile::TableLock(bool lock) {
  const TLockLayout& l = Engine().LockLayout();
  return LockRegion(lock, static_cast<std::int64_t>(l.TableLockOffset()),
                    static_cast<std::int64_t>(l.RecordLockLength));
}

bool TDataFile::SemaphoreLock(bool lock, std::int32_t n) {
  const TLockLayout& l = Engine().LockLayout();
  if (n < 1 || static_cast<std::uint64_t>(n) > l.SemaphoreCount)
    return false;
  return LockRegion(lock, static_cast<std::int64_t>(l.SemaphoreOffset(static_cast<std::uint32_t>(n))), 1);
}

// ---------------------------------------------------------------------------
// TDataFile: CheckHeader and VerifyHeader

void TDataFile::CheckHeader() {
  const std::uint32_t locale = GetLocale();
  // Tested before the rest because it has an error code of its own. Locale 0 compares by byte
  // order and needs no installed locale.
  if (locale != 0 && !IsValidLocale(locale))
    RaiseFileError(KESTRO_CANNOTLOADLDDRV);
  InspectHeader(nullptr, true, true);
}

bool TDataFile::VerifyHeader(const TVerifyLog& log, bool verifyOnly) { return InspectHeader(&log, verifyOnly, false); }

// Walks the definitions once, collecting the names seen, the offset each field should have and the
// number of BLOB fields, and then holds the header and the file size against those totals. With
// raiseAtFirst the report's callback raises, so the walk ends at the first finding. Value sizes
// and scales are recomputed even with verifyOnly.
bool TDataFile::InspectHeader(const TVerifyLog* log, bool verifyOnly, bool raiseAtFirst) {
  TVerifyReport report(log, verifyOnly,
                       raiseAtFirst ? std::function<void()>([this] { RaiseHeaderCorrupt(); }) : nullptr);
  const std::string inHeader = " in table header";

  std::set<std::string> names;
  std::int64_t expected = kRecordFieldsOffset;
  std::int32_t blobFields = 0;
  for (std::size_t i = 0; i < definitions_.size(); ++i) {
    TFieldDefinition& d = definitions_[i];
    const std::int32_t position = static_cast<std::int32_t>(i + 1);
    // Recomputed before any check: the offsets and the record length below are summed from
    // ValueSize, so a damaged stored value must not enter them.
    SetFieldValueSize(d);
    SetFieldScale(d);

    if (d.Name.View().empty()) {
      report.Note("Invalid field name (blank) for field # " + std::to_string(position) + inHeader);
      // A blank third field becomes Repaired_Fld3.
      if (!verifyOnly)
        d.Name.Assign(Concat("Repaired_Fld", std::to_string(position)));
    } else {
      if (!IsIdentStartChar(static_cast<unsigned char>(d.Name.View()[0]))) {
        report.Note("Invalid field name (first character) for field " + std::string(d.Name.View()) + inHeader);
        // A name such as 1st becomes _1st, which keeps the old name recognisable.
        if (!verifyOnly)
          d.Name.Assign(Concat("_", d.Name.View()));
      }
      if (d.Name.Length > kMaxFieldNameLength) {
        report.Note("Invalid field name (too long) for field " + std::string(d.Name.View()) + inHeader);
        if (!verifyOnly) {
          // The text is copied out first, so Assign does not read from the storage it is writing.
          const std::string cut(d.Name.View());
          d.Name.Assign(cut);
        }
      }
    }
    if (names.count(NameKey(d.Name.View())) != 0) {
      report.Note("Invalid field name (duplicate) for field " + std::string(d.Name.View()) + inHeader);
      if (!verifyOnly)
        d.Name.Assign(Concat(std::to_string(position), d.Name.View()));
    }
    // The key is taken again after the repairs, so later fields are compared with the name this
    // field really has now.
    names.insert(NameKey(d.Name.View()));
    const std::string name(d.Name.View());

    // Nothing else in the definition tells what the type was, so this can only be reported.
    if (d.DataType == dtNone)
      report.Note("Invalid field data type (Unknown) for field " + name + inHeader, kErrorNotFixed);
    if (d.DataType == dtBlob)
      ++blobFields;
    if (IsSizedType(d.DataType)) {
      const std::uint16_t limit =
          d.DataType == dtString && d.SubType == stWideString ? kMaxWideStringSize : kMaxStringSize;
      const std::string head = "Invalid field length for field " + name + " in table header (" + std::to_string(d.Size);
      if (d.Size > limit) {
        report.Note(head + ")");
        if (!verifyOnly) {
          d.Size = limit;
          // The value size follows from the length, and the offsets of all later fields follow
          // from the value size, so it is brought up to date at once.
          SetFieldValueSize(d);
        }
      } else if (d.Size == 0) {
        // A length of 0 gives no hint of the right one, unlike an excessive length, which can be
        // cut to the limit.
        report.Note(head + ")", kErrorNotFixed);
      }
    } else if (d.Size != 0) {
      report.Note("Invalid field length for field " + name + inHeader);
      if (!verifyOnly) {
        d.Size = 0;
        SetFieldValueSize(d);
      }
    }
    if (!IsValidValueText(d.DefaultValue.View(), d.DataType)) {
      report.Note("Invalid default value for field " + name + inHeader);
      if (!verifyOnly)
        d.DefaultValue.Assign("");
    }
    if (!IsValidValueText(d.MinValue.View(), d.DataType)) {
      report.Note("Invalid minimum value for field " + name + inHeader);
      if (!verifyOnly)
        d.MinValue.Assign("");
    }
    if (!IsValidValueText(d.MaxValue.View(), d.DataType)) {
      report.Note("Invalid maximum value for field " + name + inHeader);
      if (!verifyOnly)
        d.MaxValue.Assign("");
    }
    if (d.Decimals != 0 && d.DataType != dtBCD) {
      report.Note("Invalid field decimals for field " + name + inHeader);
      if (!verifyOnly) {
        d.Decimals = 0;
        SetFieldScale(d);
      }
    }
    // Fields lie back to back from byte 25, and the offset points at the null byte: a 4-byte first
    // field is at 25 and the next at 25 + 4 + 1 = 30. The expected offset advances by the computed
    // sizes and not from the stored offset, so one wrong offset is not reported again for the
    // fields after it.
    if (d.Offset != expected) {
      report.Note("Invalid field offset for field " + name + inHeader);
      if (!verifyOnly)
        d.Offset = static_cast<std::uint16_t>(expected);
    }
    expected += std::int64_t(d.ValueSize) + 1;
    if (d.FieldNo != position) {
      report.Note("Invalid field number for field " + name + inHeader);
      if (!verifyOnly)
        d.FieldNo = static_cast<std::int16_t>(position);
    }
  }

  // The stored page and block sizes cannot be inferred from the files, so
  // they are reported but not mended.
  if (!IsValidIndexPageSize(GetIndexPageSize()))
    report.Note("Invalid index page size in table header", kErrorNotFixed);
  if (!IsValidBlobBlockSize(GetBlobBlockSize()))
    report.Note("Invalid BLOB block size in table header", kErrorNotFixed);

  const std::int64_t rounded = RoundUp8(expected);
  if (rounded != GetRecordSize()) {
    // A length above the limit cannot be stored in the header, so even a repair leaves it as it
    // is.
    if (verifyOnly || rounded > kMaxRecordSize) {
      report.Note("Invalid physical record length in table header", kErrorNotFixed);
    } else {
      report.Note("Invalid physical record length in table header");
      // The cached records were cut by the old length, so they go before the header gets the new
      // one.
      FreeAllBuffers();
      SetUInt16At(kDataRecordSizeOffset, static_cast<std::uint16_t>(rounded));
    }
  }
  // Every later check divides by the record size: verification stops here
  // when the size in the header is not one a record can have.
  if (IsValidRecordSize(GetRecordSize())) {
    const std::int64_t recordSize = GetRecordSize();
    const std::int64_t first = GetFirstBufferOffset();
    const std::int64_t fileSize = GetFileSize();
    std::int64_t whole = 0;
    // A file that ends at or before the first record has 0 whole records; without this test the
    // division would work on a negative length.
    if (fileSize > first) {
      // With records starting at 8192, a size of 56 and a file of 8380 bytes, 188 / 56 gives 3
      // whole records and 20 bytes left over. The repair then ends the file at 8192 + 3 * 56 =
      // 8360.
      whole = (fileSize - first) / recordSize;
      if ((fileSize - first) % recordSize != 0) {
        report.Note("Physical records not aligned on even record size boundaries");
        if (!verifyOnly) {
          // A write of no bytes at this offset is what cuts the file there.
          WriteAt(first + whole * recordSize, nullptr, 0);
          SetFilesWritten();
          if (ForceBufferFlush())
            FlushToDisk();
        }
      }
    }
    // One below the 32-bit limit, so that whole + 1 still fits the next-number field.
    whole = std::min<std::int64_t>(whole, std::numeric_limits<std::int32_t>::max() - 1);
    if (std::int64_t(GetNextNumber()) != whole + 1) {
      report.Note("Physical record count not correct");
      if (!verifyOnly)
        SetInt32At(kHeaderNextNumberOffset, static_cast<std::int32_t>(whole + 1));
    }
    const std::int64_t firstFree = GetFirstFree();
    // 0 means an empty chain and is valid; a number above the whole records would name a slot that
    // is not in the file.
    if (firstFree < 0 || firstFree > whole) {
      report.Note("Invalid next free record pointer");
      if (!verifyOnly)
        SetInt32At(kHeaderFirstFreeOffset, 0);
    }
    if (GetBlobFieldCount() != blobFields) {
      report.Note("Invalid BLOB field count in table header");
      if (!verifyOnly)
        SetUInt16At(kDataBlobFieldCountOffset, static_cast<std::uint16_t>(blobFields));
    }
  }

  // The mended values are only in memory so far. Both marks are set so that the caller's
  // WriteHeader and WriteFieldDefinitions do not skip their writes.
  if (!verifyOnly) {
    // The repair rebuilds the free chain from the records.
    Header()[kHeaderVersionOffset] = kTableFileVersion;
    SetInt32At(kHeaderFirstFreeOffset, 0);
    SetHeaderChanged();
    definitionsChanged_ = true;
  }
  return report.Sound();
}

}  // namespace kestro

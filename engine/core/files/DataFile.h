// The data file of a table: a 512-byte header, the field definitions, then
// the records, all of one size, numbered from 1, cached through the buffered
// file. TDataFile reads, checks, verifies and writes the header and the
// definitions and keeps the table-wide counters and the free-record chain.
//
// File (little-endian; the header is never enciphered):
//
//   offset width field
//        0    33 common header      change counter, version 6, signature,
//                                   first free slot, next slot number
//                                   (layout in TableFile.h)
//       33     4 last RecordID      next record gets +1, 2147483647 wraps to 1
//       37     4 last auto-inc      same wrap; -1 at creation is stored as 0
//       41     4 record count       live records
//       45     2 record size        multiple of 8, 32 to 65534
//       47     2 field count        at most 1024
//       49     2 BLOB field count   at most 128
//       51     4 BLOB block size    64 to 65536, multiple of 8 (default 512)
//       55     4 BLOB identifier    last one given, same wrap
//       59     4 index page size    1024 to 16384, multiple of 8 (default 4096)
//       63     8 last write         double: date-time of the last write - 693594
//       71   101 description        length byte + up to 100 characters
//      172     1 encrypted          1 when records and definitions are enciphered
//      173    16 password check     the password's MD5 digest enciphered with its
//                                   own key (never the digest itself, which is
//                                   the key); zero when not encrypted
//      189     4 locale             0 = byte order
//      193     2 user major version int16 kept for the application
//      195     2 user minor version uint16
//      197     1 changed mark       in-memory flag, written as it stands,
//                                   cleared when read
//      198   314 reserved           zero
//      512 768×n field definitions  TFieldDefinition, field 1 first; one
//                                   enciphered run when encrypted
//   512+768n     records            record r at 512 + 768n + (r - 1) × size
//
// Record (each one enciphered whole when encrypted):
//
//   offset width field
//        0     1 status             0 live, 1 free slot, 3 live (copy cursor)
//        1     4 slot link          free slot: next free slot, 0 ends the chain
//        5     4 RecordID           int32
//        9    16 RecordHash
//       25       fields             per stored field a null byte (0 = NULL) and
//                                   the value; zero padding to the record size
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/engine/EngineCrypto.h"
#include "engine/core/files/BufferedFile.h"
#include "engine/core/files/Definitions.h"
#include "engine/core/files/TableFile.h"
#include "engine/library/crypto/MD5.h"
#include "engine/library/text/FormatSettings.h"

namespace kestro {

// Data header.
inline constexpr std::int32_t kDataLastRecordIDOffset = 33;
inline constexpr std::int32_t kDataLastAutoIncOffset = 37;
inline constexpr std::int32_t kDataRecordCountOffset = 41;
inline constexpr std::int32_t kDataRecordSizeOffset = 45;
inline constexpr std::int32_t kDataFieldCountOffset = 47;
inline constexpr std::int32_t kDataBlobFieldCountOffset = 49;
inline constexpr std::int32_t kDataBlobBlockSizeOffset = 51;
inline constexpr std::int32_t kDataBlobIdentifierOffset = 55;
inline constexpr std::int32_t kDataIndexPageSizeOffset = 59;
inline constexpr std::int32_t kDataLastWriteOffset = 63;
inline constexpr std::int32_t kDataDescriptionOffset = 71;
inline constexpr std::int32_t kDataEncryptedOffset = 172;
inline constexpr std::int32_t kDataPasswordCheckOffset = 173;
inline constexpr std::int32_t kDataLocaleOffset = 189;
inline constexpr std::int32_t kDataUserMajorOffset = 193;
inline constexpr std::int32_t kDataUserMinorOffset = 195;
inline constexpr std::int32_t kDataChangedMarkOffset = 197;
inline constexpr std::int32_t kDataDefinitionsOffset = 512;

// Limits and defaults of the data header.
inline constexpr std::int32_t kMaxDescriptionLength = 100;
inline constexpr std::int32_t kMinRecordSize = 32;  // the 25 fixed bytes, rounded to 8
inline constexpr std::int32_t kMaxRecordSize = 65534;
inline constexpr std::int32_t kMinIndexPageSize = 1024;
inline constexpr std::int32_t kMaxIndexPageSize = 16384;
inline constexpr std::int32_t kDefaultIndexPageSize = 4096;
inline constexpr std::int32_t kMinBlobBlockSize = 64;
inline constexpr std::int32_t kMaxBlobBlockSize = 65536;
inline constexpr std::int32_t kDefaultBlobBlockSize = 512;
// A date-time is stored as its value minus this (and read back plus it).
inline constexpr double kLastWriteDelta = 693594.0;

// Record layout (RecordID and RecordHash offsets: Definitions.h).
inline constexpr std::uint16_t kRecordStatusOffset = 0;
inline constexpr std::uint16_t kRecordSlotLinkOffset = 1;
inline constexpr std::uint16_t kRecordFieldsOffset = 25;
inline constexpr std::uint8_t kRecordLive = 0;
inline constexpr std::uint8_t kRecordFree = 1;
inline constexpr std::uint8_t kRecordCopyLive = 3;
// The link of a free slot kept off the free chain while its old words are
// still in the word index; the purge of those words chains it.
inline constexpr std::int32_t kUnchainedSlotLink = -1;

// Whether a stored index page size / BLOB block size / record size is one
// the engine can work with.
bool IsValidIndexPageSize(std::int64_t size);
bool IsValidBlobBlockSize(std::int64_t size);
bool IsValidRecordSize(std::int64_t size);

// The 16-byte check value of a table password that the data header keeps:
// Digest (the MD5 of the password text) enciphered with Context (made by
// CryptoInit from that digest) as one buffer. Never raises except through a
// cipher hook.
TMD5Digest MakePasswordCheckValue(TDataEngine& engine, TCryptoContext& context, const TMD5Digest& digest);
// Whether CheckValue was made from the password whose digest and context are
// given: it deciphers into that digest.
bool PasswordFitsCheckValue(TDataEngine& engine, TCryptoContext& context, const TMD5Digest& digest,
                            const std::uint8_t* checkValue);

// The table-wide properties a new table stores in its data header.
struct TDataTableProperties {
  std::uint32_t Locale = 0;
  std::int16_t UserMajorVersion = 0;
  std::uint16_t UserMinorVersion = 0;
  std::int32_t LastAutoInc = -1;  // -1 is stored as 0
  std::int32_t BlobBlockSize = kDefaultBlobBlockSize;
  std::int32_t IndexPageSize = kDefaultIndexPageSize;
  std::string Description;  // cut to 100 bytes
  bool Encrypted = false;
  // MakePasswordCheckValue of the table password; ignored (stored as zero)
  // when not encrypted.
  TMD5Digest PasswordCheck{};
};

class TDataFile;

// One cached record. Data holds the record in clear; it is deciphered when
// read from an encrypted table and enciphered on its way to the file.
class TRecord : public TBuffer {
public:
  explicit TRecord(TDataFile& owner);
  // With its content in Storage (see TBuffer::MakeWithContent).
  TRecord(TDataFile& owner, std::uint8_t* storage, std::uint32_t capacity);

  TDataFile& File() const;

  void LoadFrom(const std::uint8_t* source) override;
  void SaveTo(std::uint8_t* target) override;
  // The link a cursor sets in a clean record is not the file's.
  void SaveFileBytes(std::uint8_t* target) override;
  // The record's own object, not the most any kind may add.
  std::size_t HeldBytes() const override;
  // A record's content is its block, all of it.
  bool SavesWholeBlock() const override;

  std::uint8_t Status() const { return Data()[kRecordStatusOffset]; }
  // Sets the status byte; the record becomes dirty.
  void SetStatus(std::uint8_t status);
  std::int32_t SlotLink() const;
  // Sets the slot link, making the record dirty only with MarkChanged.
  void SetSlotLink(std::int32_t link, bool markChanged);
  // The next free slot of a free record, else 0.
  std::int32_t NextFree() const { return Status() == kRecordFree ? SlotLink() : 0; }
  std::int32_t RecordID() const;
  void SetRecordID(std::int32_t id);             // dirty
  void GetRecordHash(std::uint8_t* hash) const;  // 16 bytes out
  void SetRecordHash(const std::uint8_t* hash);  // 16 bytes in; dirty

private:
  // The slot link as last read or saved: reading a record sets its link to
  // its own number without making it dirty. The only field a record adds:
  // it lies in the padding at the end of the buffer's fields.
  std::int32_t fileLink_ = 0;
};

// The data file of one table, owned by its shared open table (Table). The
// common header fields and their I/O come from TTableFile. Every raising
// routine raises EKESTROEngineError naming the table and database. Not
// thread-safe: the table's session serialises its use.
class TDataFile : public TTableFile {
public:
  TDataFile(TDataEngine& engine, TTableContext* table);
  ~TDataFile() override;

  // The clock of the last-write stamp (tests put a fixed one in).
  std::function<TDateTime()> Clock;

  // Opens the file and reads its header and definitions. Raises 12035 (KESTRO_OLDVERSION) for
  // an older version, 12036 (KESTRO_BADSIGNATURE) for another version or a foreign signature,
  // 8961 (KESTRO_HEADERCORRUPT) for a field count above 1024 or a record size, index page size or
  // BLOB block size the engine cannot use, 10498 (KESTRO_NOTSUFFTABLERIGHTS) when no session password
  // fits an encrypted table, 9217 (KESTRO_READERR) when the file is too short. On failure
  // the file is closed again.
  void Open() override;
  // Frees the definitions and buffers, then closes.
  void Close() override;
  // Creates the file empty with a fresh header: version 6, the engine's
  // signature, next number 1, marked changed; nothing is written yet.
  void MakeFile() override;

  std::unique_ptr<TBuffer> NewBuffer() override;
  // 8962 (KESTRO_FILECORRUPT).
  [[noreturn]] void RaiseCorrupt() override;
  // 9479 (KESTRO_TABLEFULL) unless the records are fewer than the engine's record lock span and
  // one more record keeps the file within its size limit.
  void CheckCanGrow() override;
  std::int32_t GetMaxBufferCount() override;
  std::int32_t GetReadAheadLimit() override;
  std::int32_t GetBufferSize() override { return GetRecordSize(); }
  std::int32_t GetBufferDataSize() override { return GetRecordSize(); }
  std::int64_t GetFirstBufferOffset() override;
  std::int32_t GetCapacityGrowth() override { return 64; }
  std::int64_t GetMaxBufferBytes() override;
  // What the reading cursor asks for, within the read-ahead limit.
  std::int32_t GetReadAheadCount(TDataCursor* cursor, TReadDirection direction) override;
  void GetUpcomingBlocks(TDataCursor* cursor, TReadDirection direction, std::int32_t limit,
                         std::vector<std::int32_t>& numbers) override;
  const TRecordsBitmap* GetReadAheadWanted(TDataCursor* cursor, TReadDirection direction) override;

  // As TTableFile's, and stamps the last write before it writes.
  bool WriteHeader(bool force) override;
  // Frees every buffer, cuts the file after the definitions and resets the
  // counts (version 6, first free 0, next number 1, last RecordID, last
  // auto-inc and record count 0). The change counter keeps counting so that
  // other processes see the change.
  void ResetHeader() override;
  // Raises 15878 (KESTRO_CANNOTLOADLDDRV) for a locale not installed, else
  // 8961 (KESTRO_HEADERCORRUPT) at the first fault VerifyHeader would report. Recomputes each
  // field's value size and scale.
  void CheckHeader() override;
  // Logs every fault with its fixed text ("Invalid field offset for field
  // Name in table header", "Physical record count not correct", ...); when
  // mending, the texts end in ", error fixed" or ", error cannot be fixed".
  // Without VerifyOnly the faults are mended in memory (a partial record at
  // the end is cut off the file), the version set to 6 and the free chain
  // emptied; the caller writes header and definitions. The checks that need
  // the record size are skipped while it is unusable. Raises only for I/O.
  bool VerifyHeader(const TVerifyLog& log, bool verifyOnly) override;

  // --- Properties and definitions ------------------------------------------

  // Stores the properties of a new table; header changed. Table creation
  // has checked the page and block sizes (Open refuses others with 8961 (KESTRO_HEADERCORRUPT)).
  void SetTableProperties(const TDataTableProperties& properties);
  // Replaces the definitions of a new table and sets the record size. The
  // caller has set every value size and offset. Raises 9492 (KESTRO_FLDLIMIT) for more than
  // 1024 fields, 9498 (KESTRO_BLOBLIMIT) for a 129th BLOB field, 9477 (KESTRO_RECTOOBIG) for a record above 65534
  // bytes; nothing changes then.
  void SetFieldDefinitions(std::span<const TFieldDefinition> definitions);
  // Reads the definitions after the header (deciphered when encrypted).
  void ReadFieldDefinitions();
  // Writes the definitions when they changed (enciphered when encrypted),
  // flushed when the session forces flushes. Returns whether it wrote.
  bool WriteFieldDefinitions();
  // Copies number, name, sub-type, description, offset, minimum, maximum and
  // default text of Definition into field Number (1-based). 9985 (KESTRO_OUTOFRANGE) when there
  // is no such field.
  void ChangeFieldDefinition(std::int32_t number, const TFieldDefinition& definition);
  bool DefinitionsChanged() const { return definitionsChanged_; }
  void MarkDefinitionsChanged() { definitionsChanged_ = true; }
  // Field N (1-based), or the pseudo-field for -1 (RecordID) and -2
  // (RecordHash); null otherwise. The file owns it; valid until the
  // definitions are replaced or the file closes.
  TFieldDefinition* GetFieldDefinition(std::int32_t n);
  // The definition whose number field is Number (caching its position), or
  // null.
  TFieldDefinition* FindFieldDefinition(std::int32_t number);
  // The definition named Name ignoring case ("RecordID" and "RecordHash"
  // give the pseudo-fields), or null.
  TFieldDefinition* FindFieldDefinitionByName(std::string_view name);
  // -1, -2, the 1-based position of Name ignoring case, or 0.
  std::int32_t GetFieldNumber(std::string_view name) const;

  // --- Records and the free chain --------------------------------------------

  // GetBuffer for record Number, cast to its record. Same results.
  bool GetRecord(TDataCursor* cursor, std::int32_t number, TRecord*& record, TReadDirection direction = rdNone,
                 bool readAhead = false);
  // PeekCached for record Number: the cached record, unpinned, to copy
  // from at once; null when it is not cached.
  TRecord* PeekRecord(std::int32_t number) { return static_cast<TRecord*>(PeekCached(number)); }
  // ScanBlock for record Number: its bytes as the file holds them (the slot
  // link the file's). Null also for an encrypted table, whose records are
  // deciphered only into the cache.
  const std::uint8_t* ScanRecord(TDataCursor* cursor, std::int32_t number) {
    return GetEncrypted() ? nullptr : ScanBlock(cursor, number);
  }
  // Takes the slot a new record goes into: the head of the free chain, else
  // a new record at the end. The record comes pinned with its slot link set
  // (in memory) to its own number. False when the table changed on disk.
  bool AllocRecordSlot(TDataCursor* cursor, TRecord*& record);
  // AllocRecordSlot followed by SetData(Content) (a record's bytes): a new
  // record at the end takes Content as it is made, never zero-filled
  // first. The record comes pinned and dirty.
  bool AllocRecordSlot(TDataCursor* cursor, const std::uint8_t* content, TRecord*& record);
  // Appends Count whole records (Records, Count x the record size, their
  // slot links as the file holds them) at the end, written to the file in
  // one run rather than each through the cache: for the bulk fill of a
  // private table whose records would only pass through the cache on their
  // way out. Only while CanWriteBlocksPastEnd holds and no slot is free;
  // enciphers Records in place for an encrypted table. Raises 9479
  // (KESTRO_TABLEFULL) as CheckCanGrow would for the last of them, 9218
  // (KESTRO_WRITEERR) when the write fails; the record slots stay as they
  // were then.
  void AppendRecordRun(std::uint8_t* records, std::int32_t count);
  // Makes Record a free slot at the head of the chain; KeepChain false (a
  // copy cursor) only marks it free.
  void FreeRecordSlot(TRecord& record, bool keepChain = true);

  // --- Counters (each setter marks the header changed when the value moves;
  // first free and next number: TTableFile)

  std::int32_t GetRecordCount() const;
  void SetRecordCount(std::int32_t n);
  void IncrementRecordCount();
  void DecrementRecordCount();  // not below 0
  std::int32_t GetLastRecordID() const;
  void SetLastRecordID(std::int32_t id);
  // The next value with the 2147483647-to-1 wrap, stored and returned.
  std::int32_t IncrementLastRecordID();
  std::int32_t GetLastAutoInc() const;
  void SetLastAutoInc(std::int32_t value);
  std::int32_t IncrementLastAutoInc();
  std::int32_t GetBlobIdentifier() const;
  std::int32_t IncrementBlobIdentifier();

  std::int32_t GetRecordSize() const;
  std::int32_t GetFieldCount() const;
  // Asked at every step of a cursor on the table: inline.
  std::int32_t GetBlobFieldCount() const { return LoadLE<std::uint16_t>(HeaderImage() + kDataBlobFieldCountOffset); }
  std::int32_t GetBlobBlockSize() const;
  std::int32_t GetIndexPageSize() const;
  std::uint32_t GetLocale() const;
  std::int16_t GetUserMajorVersion() const;
  std::uint16_t GetUserMinorVersion() const;
  std::string GetDescription() const;
  bool GetEncrypted() const;
  const std::uint8_t* GetPasswordCheck() const { return HeaderImage() + kDataPasswordCheckOffset; }
  // The last-write stamp as a date-time.
  TDateTime GetLastWrite() const;

  // A remote open: takes the header image and the definitions of the reply
  // (field count definitions, 768 bytes each) without touching any file.
  void SetRemoteHeader(const std::uint8_t* header, std::span<const TFieldDefinition> definitions);
  // A remote reply's changing figures.
  void ApplyRemoteState(std::int32_t recordsInFile, std::int32_t lastAutoInc, TDateTime lastWrite,
                        std::int32_t recordCount);

  // --- Locks in the data file (offsets: the engine's lock layout) -----------
  // Each returns false when the range is taken or the argument is outside
  // its range (records from 1 to the lock span, semaphores 1 to 1024).
  bool LockRecord(std::int64_t record) { return RecordLock(true, record); }
  bool UnlockRecord(std::int64_t record) { return RecordLock(false, record); }
  // LockRecord of every record, all or none, neighbours taken together
  // (records in falling order lie at rising offsets). False, holding none,
  // when one is taken or outside the lock span.
  bool LockRecords(std::span<const std::int32_t> records);
  // UnlockRecord of each record in order, neighbours given back together
  // (records in falling order lie at rising offsets, which the file layer
  // joins into runs). -1 when all were unlocked, else the place of the
  // first still locked.
  std::int32_t UnlockRecords(std::span<const std::int32_t> records);
  bool LockTableRange() { return TableLock(true); }
  bool UnlockTableRange() { return TableLock(false); }
  bool LockSemaphore(std::int32_t n) { return SemaphoreLock(true, n); }
  bool UnlockSemaphore(std::int32_t n) { return SemaphoreLock(false, n); }

private:
  std::uint16_t UInt16At(std::int32_t offset) const;
  void SetUInt16At(std::int32_t offset, std::uint16_t value);
  // The next value with the 2147483647-to-1 wrap, stored; header changed.
  std::int32_t IncrementCounter(std::int32_t offset);
  bool RecordLock(bool lock, std::int64_t record);
  // The lock ranges of Records in order, up to the first outside the lock span.
  std::vector<TOSRange> RecordLockRanges(std::span<const std::int32_t> records);
  bool TableLock(bool lock);
  bool SemaphoreLock(bool lock, std::int32_t n);
  // The checks of CheckHeader and VerifyHeader: each finding raises 8961 (KESTRO_HEADERCORRUPT)
  // (RaiseAtFirst) or goes to Log; mends unless VerifyOnly.
  bool InspectHeader(const TVerifyLog* log, bool verifyOnly, bool raiseAtFirst);

  std::vector<TFieldDefinition> definitions_;
  bool definitionsChanged_ = false;
  TFieldDefinition recordIDDefinition_{};
  TFieldDefinition recordHashDefinition_{};
};

}  // namespace kestro

// The index file of a table: a 512-byte header, 32 index definition slots,
// then the pages of every index (TPage, IndexPage.h). TIndexFile keeps the
// header and the definitions in memory, checks and mends them, and caches
// the pages; the B-trees built on the pages are the cursor's.
//
// File (little-endian):
//
//   offset  width  field
//        0     33  common header       change counter, version 6, signature,
//                                      first free page, next page number
//                                      (layout in TableFile.h)
//       33      1  secondary count     0 to 30
//       34    128  root pages          int32 per slot i at 34 + 4i; 0 = empty
//      162    128  data root pages     int32 per slot i at 162 + 4i; only the
//                                      text index (slot 31) uses it
//      290      1  changed mark        in-memory flag, written as it stands,
//                                      cleared when read
//      291    221  reserved            zero
//      512 24,576  definition slots    TIndexDefinition (768 bytes) i at
//                                      512 + 768i: 0 primary, 1..count
//                                      secondary, 31 "Sys Text", others zero
//   25,088         pages               page p at 25,088 + (p - 1) x page size
//
// A page number is valid when it is 0 or from 1 to next page number - 1. In
// an encrypted table the header, the definition block and each page are each
// enciphered as one run.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "engine/core/files/BufferedFile.h"
#include "engine/core/files/DataFile.h"
#include "engine/core/files/Definitions.h"
#include "engine/core/files/IndexPage.h"
#include "engine/core/files/TableFile.h"

namespace kestro {

inline constexpr std::int32_t kIndexSecondaryCountOffset = 33;
inline constexpr std::int32_t kIndexRootPagesOffset = 34;
inline constexpr std::int32_t kIndexDataRootPagesOffset = 162;
inline constexpr std::int32_t kIndexChangedMarkOffset = 290;
inline constexpr std::int32_t kIndexSlotCount = 32;
inline constexpr std::int32_t kIndexDefinitionsOffset = 512;
inline constexpr std::int32_t kIndexDefinitionsSize = kIndexSlotCount * std::int32_t(kIndexDefinitionSize);
inline constexpr std::int32_t kIndexFirstPageOffset = kIndexDefinitionsOffset + kIndexDefinitionsSize;
inline constexpr std::int32_t kMaxSecondaryIndexes = 30;
inline constexpr std::uint8_t kTextIndexSlot = 31;
inline constexpr std::uint8_t kTextIndexCompression = icFull;
inline constexpr std::int32_t kMaxIndexNameLength = 60;
static_assert(kIndexFirstPageOffset == 25088);

class TVerifyReport;

// Field N of the table (1-based; -1 RecordID, -2 RecordHash), or null when
// there is none. The shared table gives its data file's definitions.
using TTableFieldLookup = std::function<const TFieldDefinition*(std::int32_t n)>;

// The index file of one table, owned by its shared open table. Pages come
// through GetBuffer (or GetPage) whose kind argument is the number of the
// index the page belongs to: a new or recycled page takes that index's
// settings from it, and the page kind is set with TPage::SetKind. Raising
// routines raise EKESTROEngineError naming the table and the database. Not
// thread-safe: the table's session serialises its use.
class TIndexFile : public TTableFile {
public:
  TIndexFile(TDataEngine& engine, TTableContext* table);
  ~TIndexFile() override;

  // Set by the owner: the table's fields, for the definition checks.
  TTableFieldLookup TableFields;
  // The index page size (1024 to 16384, a multiple of 8; 4096 by default).
  // Open and MakeFile raise 8961 (KESTRO_HEADERCORRUPT) for any other.
  void SetPageSize(std::int32_t size) { pageSize_ = size; }
  std::int32_t GetPageSize() const { return pageSize_; }

  // --- Buffered-file operations --------------------------------------------

  // Opens the file, reads the header and the definitions. Raises 12035 (KESTRO_OLDVERSION) for
  // an older version, 12036 (KESTRO_BADSIGNATURE) for another version or a foreign signature,
  // 8961 (KESTRO_HEADERCORRUPT) for a secondary count above 30 or an unusable page size, 9217 (KESTRO_READERR) for a
  // file too short. On failure the file is closed again.
  void Open() override;
  // Clears the definitions, frees the buffers and closes.
  void Close() override;
  // Creates the file empty with a fresh header (version 6, the engine's
  // signature, next page 1, marked changed) and all definitions zero;
  // nothing is written yet. 8961 (KESTRO_HEADERCORRUPT) for an unusable page size.
  void MakeFile() override;

  std::unique_ptr<TBuffer> NewBuffer() override;
  // A page read in clear goes straight into its image.
  bool ReadsInPlace() override { return !Encrypted; }
  // 8965 (KESTRO_INDEXCORRUPT).
  [[noreturn]] void RaiseCorrupt() override;
  std::int32_t GetMaxBufferCount() override;
  std::int32_t GetReadAheadLimit() override { return 1; }
  std::int32_t GetBufferSize() override { return pageSize_; }
  std::int32_t GetBufferDataSize() override { return pageSize_ - kIndexPageHeaderSize; }
  std::int64_t GetFirstBufferOffset() override { return kIndexFirstPageOffset; }
  std::int32_t GetCapacityGrowth() override { return 4; }
  std::int64_t GetMaxBufferBytes() override;

  // Cuts the file after the definitions; change counter 0, next page 1, no
  // free page, every root and data root page 0; marked changed.
  void ResetHeader() override;
  // Raises 8961 (KESTRO_HEADERCORRUPT) at the first fault of the header or of a definition slot.
  void CheckHeader() override;
  // Logs every fault through Log ("Invalid free index page pointer", ...)
  // and, unless VerifyOnly, mends the definitions in memory, removes the
  // slots whose key cannot be built and marks header and definitions
  // changed; the caller writes them. True when nothing was wrong.
  bool VerifyHeader(const TVerifyLog& log, bool verifyOnly) override;

  // --- Header (the common fields: TTableFile) ---------------------------------

  std::int32_t GetSecondaryCount() const { return HeaderImage()[kIndexSecondaryCountOffset]; }
  // 8961 (KESTRO_HEADERCORRUPT) for a count above 30.
  void SetSecondaryCount(std::int32_t count);
  // Slot I is 0 to 31; another I raises 8965 (KESTRO_INDEXCORRUPT).
  std::int32_t GetRootPage(std::int32_t i) const;
  void SetRootPage(std::int32_t i, std::int32_t page);
  std::int32_t GetDataRootPage(std::int32_t i) const;
  void SetDataRootPage(std::int32_t i, std::int32_t page);

  // A remote open: the header image and the definitions of the reply
  // (slots 0 to secondary count, then slot 31) without any file.
  void SetRemoteHeader(const std::uint8_t* header, const TIndexDefinition* definitions, std::int32_t count,
                       const TIndexDefinition& textIndex);

  // --- Definitions -----------------------------------------------------------

  // Reads the definition block (deciphered when encrypted) and keeps slots 0
  // to secondary count and 31; the others are zero. 9217 (KESTRO_READERR) when short.
  void ReadIndexDefinitions();
  // When Force or the definitions changed: writes the block (the unused
  // slots zero, enciphered when encrypted), flushed when the session forces
  // flushes. Returns whether it wrote.
  bool WriteIndexDefinitions(bool force);
  bool DefinitionsChanged() const { return definitionsChanged_; }
  void MarkDefinitionsChanged() { definitionsChanged_ = true; }

  // The definition in slot I (0 to 31; another I raises 8965 (KESTRO_INDEXCORRUPT)). The file
  // owns it; it stays valid while the file lives.
  const TIndexDefinition& GetIndexDefinition(std::int32_t i) const;
  // The settings a page of index I takes (none for 128, 255 or any other
  // number outside the slots).
  TPageSettings GetPageSettings(std::uint8_t i) const;
  // True when slot 0 is the default primary index on RecordID.
  bool IsDefaultPrimary() const;
  // Whether slots 0 to secondary count hold Name, ignoring case.
  bool IndexNameExists(std::string_view name) const;

  // Copies name, key length, descending, case-insensitive, unique, text
  // flag, compression, field count, field numbers and descending flags into
  // slot I; clears byte 516 and 518-767; root page 0; header and
  // definitions changed.
  void SetIndexDefinition(std::int32_t i, const TIndexDefinition& definition);
  // Copies only name, field numbers and descending flags; definitions
  // changed.
  void ChangeIndexDefinition(std::int32_t i, const TIndexDefinition& definition);
  // Makes Definition the primary index (empty name, unique). Raises 9993 (KESTRO_PRIMARYKEYREDEFINE)
  // when a user-defined primary index exists, 9487 (KESTRO_INDEXLIMIT) for more than 128 key
  // fields, 12292 (KESTRO_SEARCHCOLREQD) for a BLOB key field (naming it).
  void SetPrimaryIndex(const TIndexDefinition& definition);
  // Appends Definition as the next secondary index. Raises 9487 (KESTRO_INDEXLIMIT, 30 exist,
  // or more than 128 key fields), 10010 (KESTRO_INDEXNAMEREQUIRED, empty name), 10022 (KESTRO_INVALIDINDEXNAME, a name
  // not starting with an identifier character), 10027 (KESTRO_INDEXEXISTS, the name of another secondary index, trimmed
  // and ignoring case), 12292 (KESTRO_SEARCHCOLREQD, a BLOB key field).
  void AddSecondaryIndex(const TIndexDefinition& definition);
  // With DeleteDefinition and 1 <= I <= 30: the later slots move down with
  // their root pages and the secondary count drops. Otherwise the root page
  // of slot I becomes 0, and slot 0 becomes the default primary index. The
  // pages themselves are the caller's to free.
  void RemoveIndex(std::int32_t i, bool deleteDefinition);

  // --- Pages -------------------------------------------------------------------

  // GetBuffer for page Number of index IndexNumber (which gives a new or
  // recycled page its settings), cast to its page. Same results and errors.
  bool GetPage(TDataCursor* cursor, std::uint8_t indexNumber, std::int32_t number, TPage*& page);
  // Takes the head of the free-page chain, or a new page at the end, for
  // index IndexNumber: no entries, of Kind, dirty and pinned (release it
  // with ReleaseBuffer). The chain's head moves to the taken page's next
  // page. False, with no page, when a change by another process was found
  // (every buffer was dropped; the caller starts again). Raises 8965 (KESTRO_INDEXCORRUPT) for a
  // free chain that leaves the file or points at itself, 9479 (KESTRO_TABLEFULL) for a full
  // file.
  bool AllocPage(TDataCursor* cursor, std::uint8_t indexNumber, std::uint8_t kind, TPage*& page);
  // Puts Page at the head of the free-page chain: no entries, its next page
  // the old head.
  void FreePage(TPage& page);

private:
  void CheckPageSize() const;
  [[noreturn]] void RaiseDefinitionError(std::uint16_t code, std::string_view field, std::string_view index) const;
  void CheckKeyFields(const TIndexDefinition& definition) const;
  void CopyDefinition(TIndexDefinition& slot, const TIndexDefinition& definition) const;
  void CheckSlot(std::int32_t i) const;
  // Verifies and mends slot I of Work, the working copy of the definitions.
  void VerifySlot(TIndexDefinition* work, std::int32_t i, TVerifyReport& report) const;
  // 8965 (KESTRO_INDEXCORRUPT) for a slot number outside 0..31.
  void CheckSlotNumber(std::int32_t i) const;

  std::int32_t pageSize_ = kDefaultIndexPageSize;
  TIndexDefinition definitions_[kIndexSlotCount] = {};
  bool definitionsChanged_ = false;
};

}  // namespace kestro

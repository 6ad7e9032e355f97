// Tables of the engine's earlier formats (version codes 0 to 5): their data
// header read in the current layout, and the upgrade that rewrites the three
// files into the current format. The upgrade checks every old header and
// definition before it writes anything, builds all three new files in a work
// folder, then swaps them in at once (the old ones kept under the upgrade
// extensions), so the table's name holds either the old table or the new
// one; a closing repair then rebuilds the indexes and the counters.
//
// Old data file (little-endian): a 127-byte header, the field definitions,
// then the record slots of the header's record size, back to back.
//
//   offset width field
//        0     4 change counter
//        4     4 BLOB block size
//        8     1 version code       0 "1.00" .. 5 "3.00"
//        9     4 first free slot
//       13     4 next number        slots + 1
//       17     4 last record identifier
//       21     2 record size
//       23     2 field count
//       25     2 BLOB field count
//       27     8 last write
//       35    51 description        length byte + up to 50 (the flag follows)
//       86     1 encrypted
//       87    16 password           length byte + up to 15
//      103     2 language id        locale = MakeLocaleId(language, sort)
//      105     2 sort id
//      107     2 user major version
//      109     2 user minor version
//      112     4 last BLOB identifier (versions 4 and 5)
//
// Old field definition: 265 bytes (versions 0 to 2) or 768 (3 to 5).
//
//   265  768 width field
//     0    0     2 field number
//     2    2    31 name              length byte + up to 30
//    33   33    51 description       length byte + up to 50
//    84   84     1 type
//    85   85     1 sub-type
//    86   86     1 size
//    87   87     1 decimals
//     -   89     1 BCD scale
//    88   90     2 offset in the old record
//    90   92     1 required
//     -   93     1 character case (versions 4 and 5)
//    92   94    51 minimum text
//   143  145    51 maximum text
//   194  196    51 default text
//
// Old record: status, slot link, record identifier (9 bytes) as now, no
// record hash; values as now except: an auto-increment Integer of versions
// 0 to 2 has no null byte; a BLOB of versions 0 to 3 is a null byte and the
// byte offset of its first block, of version 4 that and its identifier; a
// BCD of versions 0 to 4 is a null byte and an 8-byte scaled decimal.
//
// Old index file: a header of 2560 bytes (versions 0 to 2) or 4096 (3 to
// 5), then pages of 4096 bytes, page p at header size + (p - 1) x 4096, laid
// out as the current index pages are (the next page at 7).
//
//   offset width field
//        0     4 change counter
//       13     1 secondary index count
//       14       definitions, primary first: 76 bytes each (0 to 2) or 120
//   76-byte / 120-byte definition:
//     0    0    31 name
//    31   31  1/2 key length
//    32   33     1 descending
//    33   34     1 case-insensitive
//    34   35     1 unique
//     -   36     1 compression
//    35   37     1 field count (up to 16)
//    36   54    32 field numbers (int16)
//   4096-byte header only: 3891 text-index field count (version 5), 3908 its
//   16 field numbers, 3950 the first text-index parameter page (version 5),
//   3978 set when the table has no defined primary index.
//
// Old BLOB file: a 512-byte header (change counter at 0, first free at 9,
// next number at 13; byte offsets of blocks before version 5), then blocks
// of the old block size: an 18-byte header as now (prior and next blocks are
// byte offsets before version 5) and the data.
//
// Encrypted old tables scrambled the password and description of the data
// header with one pair, the rest with another (OldTableFormat.h): each
// field definition, each record, the index header, each parameter page and
// each BLOB block's header and rest.
#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/core/cursor/DataCursor.h"
#include "engine/core/engine/DataEngine.h"
#include "engine/core/engine/DataLocale.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/maintenance/OldTableFormat.h"
#include "engine/core/sessions/DataSession.h"
#include "engine/core/tables/DataDirectory.h"
#include "engine/core/tables/DataPassword.h"
#include "engine/core/tables/DataTable.h"
#include "engine/library/crypto/MD5.h"
#include "engine/library/system/ByteCoding.h"
#include "engine/library/system/CleanUp.h"
#include "engine/library/system/OSFileLayer.h"
#include "engine/library/text/DateTimeText.h"
#include "engine/library/text/KeyEncoding.h"
#include "engine/library/text/LocaleCollation.h"
#include "engine/library/text/NumericHelpers.h"
#include "engine/library/text/ValueText.h"

namespace kestro {

namespace {

constexpr std::int32_t kOldHeaderSize = 127;
constexpr std::int32_t kOldBlockSizeOffset = 4;
constexpr std::int32_t kOldVersionOffset = 8;
constexpr std::int32_t kOldFirstFreeOffset = 9;
constexpr std::int32_t kOldNextNumberOffset = 13;
constexpr std::int32_t kOldLastIDOffset = 17;
constexpr std::int32_t kOldRecordSizeOffset = 21;
constexpr std::int32_t kOldFieldCountOffset = 23;
constexpr std::int32_t kOldBlobCountOffset = 25;
constexpr std::int32_t kOldLastWriteOffset = 27;
constexpr std::int32_t kOldDescriptionOffset = 35;
constexpr std::int32_t kOldDescriptionMax = 50;
constexpr std::int32_t kOldEncryptedOffset = 86;
constexpr std::int32_t kOldPasswordOffset = 87;
constexpr std::int32_t kOldPasswordMax = 15;
constexpr std::int32_t kOldLanguageOffset = 103;
constexpr std::int32_t kOldSortOffset = 105;
constexpr std::int32_t kOldUserMajorOffset = 107;
constexpr std::int32_t kOldUserMinorOffset = 109;
constexpr std::int32_t kOldLastBlobIDOffset = 112;
constexpr std::int32_t kOldSlotFixedBytes = 9;

constexpr std::int32_t kOldIndexPageSize = 4096;
constexpr std::int32_t kOldIndexSecondaryOffset = 13;
constexpr std::int32_t kOldIndexDefinitionsOffset = 14;
constexpr std::int32_t kOldTextFieldCountOffset = 3891;
constexpr std::int32_t kOldTextFieldsOffset = 3908;
constexpr std::int32_t kOldTextParamsOffset = 3950;
constexpr std::int32_t kOldNoPrimaryOffset = 3978;
constexpr std::int32_t kOldIndexFieldMax = 16;
constexpr std::int32_t kPageNextOffset = 7;

constexpr std::int32_t kOldBlobFirstFreeOffset = 9;
constexpr std::int32_t kOldBlobNextNumberOffset = 13;

const char* const kCurrentVersionName = "4.00";

bool OldShortForm(std::uint8_t version) { return version <= 2; }

// The old data header, read and checked.
struct TOldHeader {
  std::uint8_t Version = 0;
  std::int32_t ChangeCounter = 0;
  std::int32_t BlobBlockSize = 0;
  std::int32_t FirstFree = 0;
  std::int32_t NextNumber = 0;
  std::int32_t LastID = 0;
  std::int32_t RecordSize = 0;
  std::int32_t FieldCount = 0;
  std::int32_t BlobCount = 0;
  std::uint8_t LastWrite[8] = {};
  std::string Description;
  bool Encrypted = false;
  std::string Password;
  std::uint32_t Locale = 0;
  std::int16_t UserMajor = 0;
  std::uint16_t UserMinor = 0;
  std::int32_t LastBlobID = 0;

  std::int32_t DefinitionSize() const { return OldShortForm(Version) ? 265 : 768; }
  std::int64_t RecordsOffset() const { return kOldHeaderSize + std::int64_t{FieldCount} * DefinitionSize(); }
};

// A length-prefixed text of at most Max characters at Image; false when the
// length byte claims more.
bool ReadOldText(const std::uint8_t* image, std::int32_t max, std::string& text) {
  if (image[0] > max)
    return false;
  text.assign(reinterpret_cast<const char*>(image + 1), image[0]);
  return true;
}

// Reads the 127 bytes at Raw; false for a header no old table can have.
bool ParseOldHeader(const std::uint8_t* raw, TOldHeader& h) {
  std::uint8_t image[kOldHeaderSize];
  std::memcpy(image, raw, kOldHeaderSize);
  h.Version = image[kOldVersionOffset];
  h.ChangeCounter = LoadLE<std::int32_t>(image);
  h.BlobBlockSize = LoadLE<std::int32_t>(image + kOldBlockSizeOffset);
  h.FirstFree = LoadLE<std::int32_t>(image + kOldFirstFreeOffset);
  h.NextNumber = LoadLE<std::int32_t>(image + kOldNextNumberOffset);
  h.LastID = LoadLE<std::int32_t>(image + kOldLastIDOffset);
  h.RecordSize = LoadLE<std::uint16_t>(image + kOldRecordSizeOffset);
  h.FieldCount = LoadLE<std::uint16_t>(image + kOldFieldCountOffset);
  h.BlobCount = LoadLE<std::uint16_t>(image + kOldBlobCountOffset);
  std::memcpy(h.LastWrite, image + kOldLastWriteOffset, sizeof h.LastWrite);
  h.Encrypted = image[kOldEncryptedOffset] != 0;
  if (h.Encrypted) {
    ScrambleBuffer(image + kOldDescriptionOffset, kOldDescriptionMax + 1, kOldHeaderScrambleA, kOldHeaderScrambleB);
    ScrambleBuffer(image + kOldPasswordOffset, kOldPasswordMax + 1, kOldHeaderScrambleA, kOldHeaderScrambleB);
  }
  h.Locale = MakeLocaleId(LoadLE<std::uint16_t>(image + kOldLanguageOffset),
                          LoadLE<std::uint16_t>(image + kOldSortOffset));
  h.UserMajor = LoadLE<std::int16_t>(image + kOldUserMajorOffset);
  h.UserMinor = LoadLE<std::uint16_t>(image + kOldUserMinorOffset);
  h.LastBlobID = LoadLE<std::int32_t>(image + kOldLastBlobIDOffset);
  if (!ReadOldText(image + kOldDescriptionOffset, kOldDescriptionMax, h.Description) ||
      !ReadOldText(image + kOldPasswordOffset, kOldPasswordMax, h.Password))
    return false;
  return h.Version <= kLastOldTableVersion && h.NextNumber >= 1 && h.FirstFree >= 0 &&
         h.FirstFree < h.NextNumber && h.RecordSize >= kOldSlotFixedBytes && h.FieldCount <= kMaxFieldCount &&
         h.BlobCount <= kMaxBlobFieldCount && h.BlobCount <= h.FieldCount;
}

// The BLOB block size of the new table; 0 when the old one cannot be one.
std::int32_t NewBlobBlockSize(const TOldHeader& h) {
  if (h.BlobBlockSize <= kBlockHeaderSize || h.BlobBlockSize > kMaxBlobBlockSize)
    return 0;
  const std::int32_t rounded = (h.BlobBlockSize + 7) / 8 * 8;
  return rounded >= kMinBlobBlockSize && rounded <= kMaxBlobBlockSize ? rounded : 0;
}

// The old header in the current layout. ForUpgrade gives the new table's
// header (version 6, the new record size and block size, the check value);
// otherwise the version and the sizes stay the old ones.
void LayOutOldHeader(TDataEngine& engine, const TOldHeader& h, bool forUpgrade, std::int32_t recordSize,
                     const std::uint8_t* passwordCheck, std::uint8_t* header) {
  std::memset(header, 0, kFileHeaderSize);
  StoreLE<std::int32_t>(header + kHeaderChangeCounterOffset, h.ChangeCounter);
  header[kHeaderVersionOffset] = forUpgrade ? kTableFileVersion : h.Version;
  std::memcpy(header + kHeaderSignatureOffset, engine.SignatureDigest().data(), engine.SignatureDigest().size());
  StoreLE<std::int32_t>(header + kHeaderFirstFreeOffset, h.FirstFree);
  StoreLE<std::int32_t>(header + kHeaderNextNumberOffset, h.NextNumber);
  StoreLE<std::int32_t>(header + kDataLastRecordIDOffset, h.LastID);
  StoreLE<std::int32_t>(header + kDataLastAutoIncOffset, h.LastID);
  StoreLE<std::int32_t>(header + kDataRecordCountOffset, 0);
  StoreLE<std::uint16_t>(header + kDataRecordSizeOffset,
                         static_cast<std::uint16_t>(forUpgrade ? recordSize : h.RecordSize));
  StoreLE<std::uint16_t>(header + kDataFieldCountOffset, static_cast<std::uint16_t>(h.FieldCount));
  StoreLE<std::uint16_t>(header + kDataBlobFieldCountOffset, static_cast<std::uint16_t>(h.BlobCount));
  StoreLE<std::int32_t>(header + kDataBlobBlockSizeOffset, forUpgrade ? NewBlobBlockSize(h) : h.BlobBlockSize);
  const std::int64_t blobIdentifier =
      h.Version >= 4 ? h.LastBlobID : std::int64_t{h.BlobCount} * (std::int64_t{h.NextNumber} - 1);
  StoreLE<std::int32_t>(header + kDataBlobIdentifierOffset,
                        static_cast<std::int32_t>(std::min<std::int64_t>(blobIdentifier, INT32_MAX)));
  StoreLE<std::int32_t>(header + kDataIndexPageSizeOffset, kDefaultIndexPageSize);
  std::memcpy(header + kDataLastWriteOffset, h.LastWrite, sizeof h.LastWrite);
  header[kDataDescriptionOffset] = static_cast<std::uint8_t>(h.Description.size());
  std::memcpy(header + kDataDescriptionOffset + 1, h.Description.data(), h.Description.size());
  header[kDataEncryptedOffset] = h.Encrypted ? 1 : 0;
  if (passwordCheck)
    std::memcpy(header + kDataPasswordCheckOffset, passwordCheck, sizeof(TMD5Digest));
  StoreLE<std::uint32_t>(header + kDataLocaleOffset, h.Locale);
  StoreLE<std::int16_t>(header + kDataUserMajorOffset, h.UserMajor);
  StoreLE<std::uint16_t>(header + kDataUserMinorOffset, h.UserMinor);
}

// One old field definition.
struct TOldField {
  std::int16_t Number = 0;
  std::string Name, Description;
  std::uint8_t Type = 0, SubType = 0, Size = 0, Decimals = 0, CharCase = 0;
  bool Required = false;
  std::int32_t Offset = 0;
  std::string MinText, MaxText, DefaultText;
};

bool IsStoredType(std::uint8_t type) {
  switch (type) {
    case dtString:
    case dtDate:
    case dtBlob:
    case dtBoolean:
    case dtSmallInt:
    case dtInteger:
    case dtFloat:
    case dtBCD:
    case dtBytes:
    case dtTime:
    case dtTimestamp:
    case dtWord:
    case dtVarBytes:
    case dtLargeInt:
      return true;
    default:
      return false;
  }
}

bool IsOldAutoIncWithoutFlag(const TOldField& f, std::uint8_t version) {
  return version <= 2 && f.Type == dtInteger && f.SubType == stAutoInc;
}

// Bytes the field takes in an old record from its offset.
std::int32_t OldValueWidth(const TOldField& f, std::uint8_t version) {
  if (IsOldAutoIncWithoutFlag(f, version))
    return kIntegerValueSize;
  if (f.Type == dtBlob)
    return version <= 3 ? 1 + 4 : 1 + kBlobValueSize;
  if (f.Type == dtBCD && version <= 4)
    return 1 + 8;
  return 1 + RecordValueSize(f.Type, f.SubType, f.Size);
}

// Reads one (unscrambled) old definition; false when it cannot be one.
bool ParseOldField(const std::uint8_t* d, std::uint8_t version, TOldField& f) {
  const bool shortForm = OldShortForm(version);
  f.Number = LoadLE<std::int16_t>(d);
  if (!ReadOldText(d + 2, 30, f.Name) || !ReadOldText(d + 33, 50, f.Description))
    return false;
  f.Type = d[84];
  f.SubType = d[85];
  f.Size = d[86];
  f.Decimals = d[87];
  f.Offset = LoadLE<std::uint16_t>(d + (shortForm ? 88 : 90));
  f.Required = d[shortForm ? 90 : 92] != 0;
  f.CharCase = version >= 4 ? d[93] : 0;
  const std::int32_t texts = shortForm ? 92 : 94;
  return ReadOldText(d + texts, 50, f.MinText) && ReadOldText(d + texts + 51, 50, f.MaxText) &&
         ReadOldText(d + texts + 102, 50, f.DefaultText);
}

// An old BLOB byte offset as a block number (0 stays 0).
std::int32_t BlockOfOffset(std::int64_t offset, std::int32_t oldBlockSize) {
  if (offset < kFileHeaderSize)
    return 0;
  return static_cast<std::int32_t>(std::min<std::int64_t>((offset - kFileHeaderSize) / oldBlockSize + 1, INT32_MAX));
}

bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
           return up(x) == up(y);
         });
}

// An old index definition.
struct TOldIndex {
  std::string Name;
  std::uint16_t KeyLength = 0;
  bool Descending = false, CaseInsensitive = false, Unique = false;
  std::uint8_t Compression = 0;
  std::int32_t FieldCount = 0;
  std::int16_t Fields[kOldIndexFieldMax] = {};
};

bool ParseOldIndex(const std::uint8_t* d, std::uint8_t version, TOldIndex& index) {
  const bool shortForm = OldShortForm(version);
  if (!ReadOldText(d, 30, index.Name))
    return false;
  index.KeyLength = shortForm ? d[31] : LoadLE<std::uint16_t>(d + 31);
  const std::int32_t flags = shortForm ? 32 : 33;
  index.Descending = d[flags] != 0;
  index.CaseInsensitive = d[flags + 1] != 0;
  index.Unique = d[flags + 2] != 0;
  index.Compression = version >= 3 ? d[36] : 0;
  index.FieldCount = d[shortForm ? 35 : 37];
  const std::int32_t fields = shortForm ? 36 : 54;
  for (std::int32_t i = 0; i < kOldIndexFieldMax; ++i)
    index.Fields[i] = LoadLE<std::int16_t>(d + fields + 2 * i);
  return index.FieldCount <= kOldIndexFieldMax && index.Compression <= icFull;
}

// Reports stepped progress as the upgrade's steps want it: whenever the
// percentage grew by the session's step, and 100 at the end.
class TUpgradeStep {
public:
  TUpgradeStep(TDataCursor& cursor, std::string step) : cursor_(cursor), step_(std::move(step)) {}
  void Item(std::int64_t n, std::int64_t count) {
    const std::int32_t percent = count > 0 ? static_cast<std::int32_t>(n * 100 / count) : 100;
    if (percent - reported_ >= std::max(1, cursor_.GetProgressStep())) {
      reported_ = percent;
      cursor_.DoSteppedProgress(step_, percent);
    }
  }
  void End() {
    if (reported_ != 100)
      cursor_.DoSteppedProgress(step_, 100);
    reported_ = 100;
  }

private:
  TDataCursor& cursor_;
  std::string step_;
  std::int32_t reported_ = 0;
};

// Holds the engine's upgrade lock.
class TUpgradeLock {
public:
  explicit TUpgradeLock(TDataEngine& engine) : engine_(engine) { engine_.EnterUpgrade(); }
  ~TUpgradeLock() { engine_.LeaveUpgrade(); }
  TUpgradeLock(const TUpgradeLock&) = delete;
  TUpgradeLock& operator=(const TUpgradeLock&) = delete;

private:
  TDataEngine& engine_;
};

// Reads and writes of one file at given offsets.
void ReadFileAt(TEngineFile& file, std::int64_t offset, void* buffer, std::int32_t count) {
  TEngineFileGuard guard(file);
  if (file.SeekFile(OS_SEEK_BEGIN, offset) != offset)
    file.Engine().RaiseError(KESTRO_READERR);
  file.ReadChecked(buffer, count, false);
}

void WriteFileAt(TEngineFile& file, std::int64_t offset, const void* buffer, std::int32_t count) {
  TEngineFileGuard guard(file);
  if (file.SeekFile(OS_SEEK_BEGIN, offset) != offset)
    file.Engine().RaiseError(KESTRO_WRITEERR);
  file.WriteChecked(buffer, count);
}

}  // namespace

// ---------------------------------------------------------------------------
// The data header of a closed table

void TDataCursor::ReadDataHeader(std::uint8_t* header) { ReadDataHeader(header, nullptr); }

void TDataCursor::ReadDataHeader(std::uint8_t* header, std::string* password) {
  if (table_) {
    std::memcpy(header, DataFile().HeaderImage(), kFileHeaderSize);
    if (password)
      *password = IsEncrypted() ? GetPassword() : std::string();
    return;
  }
  if (IsRemote()) {
    RemoteReadDataHeader(header, password);
    return;
  }
  const TEngineSettings& settings = Engine().Settings;
  TEngineFile file(Engine());
  file.InMemory = directory_.IsMemory();
  file.FileName = directory_.GetPath() + tableName_ +
                  (TemporaryFiles ? settings.TableDataTempExtension : settings.TableDataExtension);
  file.ReadOnly = true;
  file.Open();
  TOldHeader old;
  bool isOld = false;
  try {
    // An old table may be shorter than a current header: 127 bytes will do.
    std::memset(header, 0, kFileHeaderSize);
    std::int32_t got = 0;
    {
      TEngineFileGuard guard(file);
      if (file.SeekFile(OS_SEEK_BEGIN, 0) != 0)
        RaiseError(KESTRO_READERR);
      got = file.ReadChecked(header, kFileHeaderSize, true);
    }
    const std::uint8_t version = header[kHeaderVersionOffset];
    if (got < (version < kTableFileVersion ? kOldHeaderSize : kFileHeaderSize))
      RaiseError(KESTRO_READERR);
    if (version > kTableFileVersion)
      RaiseError(KESTRO_BADSIGNATURE);
    if (version == kTableFileVersion) {
      TMD5Digest standard;
      MD5DigestString(KESTRO_DEFAULT_SIGNATURE, standard);
      const std::uint8_t* signature = header + kHeaderSignatureOffset;
      if (std::memcmp(signature, Engine().SignatureDigest().data(), standard.size()) != 0 &&
          std::memcmp(signature, standard.data(), standard.size()) != 0)
        RaiseError(KESTRO_BADSIGNATURE);
    } else {
      isOld = true;
      if (!ParseOldHeader(header, old))
        RaiseError(KESTRO_HEADERCORRUPT);
      LayOutOldHeader(Engine(), old, false, 0, nullptr, header);
    }
  } catch (...) {
    file.Close();
    throw;
  }
  file.Close();
  if (!password)
    return;
  password->clear();
  if (header[kDataEncryptedOffset] == 0)
    return;
  TDataSession& session = GetSession();
  if (isOld) {
    while (!session.HasPassword(old.Password))
      if (!session.AskPassword())
        RaiseError(KESTRO_NOTSUFFTABLERIGHTS);
    *password = old.Password;
    return;
  }
  TDataPassword* fitting = nullptr;
  while (!(fitting = session.FindPasswordByDigest(header + kDataPasswordCheckOffset)))
    if (!session.AskPassword())
      RaiseError(KESTRO_NOTSUFFTABLERIGHTS);
  *password = fitting->Text();
}

// ---------------------------------------------------------------------------
// Default, minimum and maximum texts of old definitions

std::string TDataCursor::ConvertOldValueText(std::string_view text, std::uint8_t fieldType,
                                             const TFormatSettings& fs) {
  if (text.empty())
    return std::string();
  TDateTime value = 0;
  switch (fieldType) {
    case dtDate:
      if (SameTextIgnoringCase(text, "DATE"))
        return "CURRENT_DATE";
      if (TryStrToDate(text, value, fs))
        return FormatCanonicalDate(value);
      break;
    case dtTime:
      if (SameTextIgnoringCase(text, "TIME"))
        return "CURRENT_TIME";
      if (TryStrToTime(text, value, fs))
        return FormatCanonicalTime(value, true);
      break;
    case dtTimestamp:
      if (SameTextIgnoringCase(text, "NOW"))
        return "CURRENT_TIMESTAMP";
      if (SameTextIgnoringCase(text, "DATE"))
        return "CURRENT_DATE";
      if (SameTextIgnoringCase(text, "TIME"))
        return "CURRENT_TIME";
      // A date alone or a time alone keeps its kind; the date-and-time
      // reader would take either.
      if (TryStrToDate(text, value, fs))
        return FormatCanonicalDate(value);
      if (TryStrToTime(text, value, fs))
        return FormatCanonicalTime(value, true);
      if (TryStrToDateTime(text, value, fs))
        return FormatCanonicalDateTime(value, true);
      break;
    case dtFloat:
      return FormatCanonicalFloat(StrToFloat(text, fs));
    case dtBCD:
      return FormatCanonicalCurrency(StrToCurr(text, fs));
    default:
      break;
  }
  return std::string(text);
}

// ---------------------------------------------------------------------------
// The upgrade

void TDataCursor::UpgradeTable(bool progressWanted, bool logWanted) {
  CommitPendingTransaction();
  CheckNotOpen();
  CheckExclusive();
  CheckWritable();
  if (IsRemote()) {
    RemoteUpgradeTable(progressWanted, logWanted);
    return;
  }

  TDataEngine& engine = Engine();
  const TEngineSettings& settings = engine.Settings;
  TDataSession& session = GetSession();
  const std::string name = GetTableDisplayName();
  const bool memory = directory_.IsMemory();
  const std::string dataExtension = TemporaryFiles ? settings.TableDataTempExtension : settings.TableDataExtension;
  const auto tableFile = [&](const TDirectoryContext& dir, std::string_view title, const std::string& extension) {
    return ForceFileExt(dir.GetPath() + std::string(title), dataExtension, extension);
  };
  const auto clockText = [&] {
    const TFormatSettings& fs = DefaultFormatSettings();
    std::string text;
    const TDateTime now = settings.Clock ? settings.Clock() : SystemClockNow();
    if (!TryFormatDateTime(text, fs.ShortDateFormat + " " + fs.LongTimeFormat, now, fs))
      text.clear();
    return text;
  };
  const std::string upgraded = std::string(" upgraded to ") + "latest table version " + kCurrentVersionName;

  // The old data file, held exclusively until the new files are built.
  TEngineFile oldData(engine);
  oldData.InMemory = memory;
  oldData.FileName = tableFile(directory_, tableName_, dataExtension);
  oldData.Exclusive = true;
  oldData.ReadOnly = true;
  oldData.Open();
  TEngineFile oldIndex(engine);
  TEngineFile oldBlob(engine);
  TEngineFile newData(engine);
  TEngineFile newIndex(engine);
  TEngineFile newBlob(engine);
  TDataDirectory* work = nullptr;
  std::string workName;
  bool workFiles = false;
  const auto closeAll = [&] {
    for (TEngineFile* f : {&oldData, &oldIndex, &oldBlob, &newData, &newIndex, &newBlob})
      f->Close();
  };
  try {
    std::uint8_t raw[kOldHeaderSize];
    ReadFileAt(oldData, 0, raw, kOldHeaderSize);
    const std::uint8_t version = raw[kOldVersionOffset];
    if (version == kTableFileVersion) {
      DoLog(name + " is already at the highest " + "table version of " + kCurrentVersionName + ", upgrade aborted");
      closeAll();
      return;
    }
    if (version > kTableFileVersion) {
      DoLog(name + " is already at a higher " + "table version then the current engine version");
      closeAll();
      return;
    }
    TOldHeader old;
    if (!ParseOldHeader(raw, old))
      RaiseError(KESTRO_HEADERCORRUPT);
    // A block size no BLOB can use is refused, unless the table has no
    // BLOB fields: it then gets the default one.
    if (NewBlobBlockSize(old) == 0 && old.BlobCount == 0)
      old.BlobBlockSize = kDefaultBlobBlockSize;
    const std::int32_t blockSize = NewBlobBlockSize(old);
    if (blockSize == 0)
      RaiseError(KESTRO_HEADERCORRUPT);
    DoLog("Upgrade of table " + name + " to version " + kCurrentVersionName + " started at " + clockText());

    // The password: the old one, known to the session or given by it.
    TDataPassword* password = nullptr;
    if (old.Encrypted) {
      while (!session.HasPassword(old.Password))
        if (!session.AskPassword())
          RaiseError(KESTRO_NOTSUFFTABLERIGHTS);
      password = session.FindPassword(old.Password);
      if (!password)
        RaiseError(KESTRO_NOTSUFFTABLERIGHTS);
    }
    const auto encipher = [&](void* buffer, std::size_t length) {
      if (password)
        password->Encrypt(engine, buffer, length);
    };
    const auto unscramble = [&](void* buffer, std::int32_t length) {
      if (old.Encrypted)
        ScrambleBuffer(buffer, static_cast<std::uint16_t>(length), kOldDataScrambleA, kOldDataScrambleB);
    };

    // Every old definition is read and checked before a byte is written.
    const std::int32_t definitionSize = old.DefinitionSize();
    std::vector<std::uint8_t> definitionImage(static_cast<std::size_t>(definitionSize));
    std::vector<TOldField> oldFields(static_cast<std::size_t>(old.FieldCount));
    std::int32_t blobFields = 0;
    for (std::int32_t i = 0; i < old.FieldCount; ++i) {
      ReadFileAt(oldData, kOldHeaderSize + std::int64_t{i} * definitionSize, definitionImage.data(), definitionSize);
      unscramble(definitionImage.data(), definitionSize);
      TOldField& f = oldFields[static_cast<std::size_t>(i)];
      if (!ParseOldField(definitionImage.data(), version, f) || f.Number != i + 1 || !IsStoredType(f.Type) ||
          f.Offset < kOldSlotFixedBytes || f.Offset + OldValueWidth(f, version) > old.RecordSize)
        RaiseError(KESTRO_HEADERCORRUPT);
      if (f.Type == dtBlob)
        ++blobFields;
    }
    if (blobFields != old.BlobCount)
      RaiseError(KESTRO_HEADERCORRUPT);

    // The old index header, checked as well.
    const std::string oldIndexName = tableFile(directory_, tableName_,
                                               TemporaryFiles ? settings.TableIndexTempExtension
                                                              : settings.TableIndexExtension);
    const bool hasIndex = engine.FileExists(oldIndexName, memory);
    const std::int32_t oldIndexHeaderSize = OldShortForm(version) ? 2560 : 4096;
    const std::int32_t oldIndexDefinitionSize = OldShortForm(version) ? 76 : 120;
    std::vector<std::uint8_t> indexHeader(static_cast<std::size_t>(oldIndexHeaderSize));
    std::vector<TOldIndex> oldIndexes;
    TOldIndex oldText;
    bool noPrimary = false;
    std::int32_t paramsPage = 0;
    const auto knownField = [&](std::int16_t no) {
      return (no >= 1 && no <= old.FieldCount) || no == kRecordIDFieldNo || no == kRecordHashFieldNo;
    };
    if (hasIndex) {
      oldIndex.InMemory = memory;
      oldIndex.FileName = oldIndexName;
      oldIndex.Exclusive = true;
      oldIndex.ReadOnly = true;
      oldIndex.Open();
      ReadFileAt(oldIndex, 0, indexHeader.data(), oldIndexHeaderSize);
      unscramble(indexHeader.data(), oldIndexHeaderSize);
      const std::int32_t secondary = indexHeader[kOldIndexSecondaryOffset];
      const std::int32_t reserved = OldShortForm(version) ? oldIndexHeaderSize : kOldTextFieldCountOffset;
      if (secondary > kMaxSecondaryIndexes ||
          kOldIndexDefinitionsOffset + (secondary + 1) * oldIndexDefinitionSize > reserved)
        RaiseError(KESTRO_HEADERCORRUPT);
      oldIndexes.resize(static_cast<std::size_t>(secondary + 1));
      for (std::int32_t i = 0; i <= secondary; ++i) {
        TOldIndex& index = oldIndexes[static_cast<std::size_t>(i)];
        if (!ParseOldIndex(indexHeader.data() + kOldIndexDefinitionsOffset + i * oldIndexDefinitionSize, version,
                           index))
          RaiseError(KESTRO_HEADERCORRUPT);
        for (std::int32_t k = 0; k < index.FieldCount; ++k)
          if (!knownField(index.Fields[k]))
            RaiseError(KESTRO_HEADERCORRUPT);
      }
      noPrimary = !OldShortForm(version) && indexHeader[kOldNoPrimaryOffset] != 0;
      if (version == 5) {
        oldText.FieldCount = indexHeader[kOldTextFieldCountOffset];
        if (oldText.FieldCount > kOldIndexFieldMax)
          RaiseError(KESTRO_HEADERCORRUPT);
        for (std::int32_t k = 0; k < oldText.FieldCount; ++k) {
          oldText.Fields[k] = LoadLE<std::int16_t>(indexHeader.data() + kOldTextFieldsOffset + 2 * k);
          if (oldText.Fields[k] < 1 || oldText.Fields[k] > old.FieldCount)
            RaiseError(KESTRO_HEADERCORRUPT);
        }
        paramsPage = LoadLE<std::int32_t>(indexHeader.data() + kOldTextParamsOffset);
      }
    }

    // The old BLOB header, checked as well.
    const std::string oldBlobName = tableFile(directory_, tableName_,
                                              TemporaryFiles ? settings.TableBlobTempExtension
                                                             : settings.TableBlobExtension);
    const bool hasBlobFile = engine.FileExists(oldBlobName, memory);
    std::int32_t blobChangeCounter = 0;
    std::int32_t blobFirstFree = 0;
    std::int64_t blobNextNumber = 1;
    std::int64_t oldBlocks = 0;
    if (hasBlobFile) {
      oldBlob.InMemory = memory;
      oldBlob.FileName = oldBlobName;
      oldBlob.Exclusive = true;
      oldBlob.ReadOnly = true;
      oldBlob.Open();
      std::uint8_t header[kFileHeaderSize];
      ReadFileAt(oldBlob, 0, header, kFileHeaderSize);
      blobChangeCounter = LoadLE<std::int32_t>(header);
      blobFirstFree = LoadLE<std::int32_t>(header + kOldBlobFirstFreeOffset);
      blobNextNumber = LoadLE<std::int32_t>(header + kOldBlobNextNumberOffset);
      if (version <= 4) {
        blobFirstFree = BlockOfOffset(blobFirstFree, old.BlobBlockSize);
        blobNextNumber =
            blobNextNumber <= kFileHeaderSize ? 1 : (blobNextNumber - kFileHeaderSize) / old.BlobBlockSize + 1;
      }
      oldBlocks = std::max<std::int64_t>(0, (oldBlob.GetFileSize() - kFileHeaderSize) / old.BlobBlockSize);
      if (blobNextNumber < 1 || blobNextNumber - 1 > oldBlocks || blobFirstFree < 0 ||
          blobFirstFree >= blobNextNumber)
        RaiseError(KESTRO_HEADERCORRUPT);
    }
    // Old block n, unscrambled, its links made block numbers.
    std::vector<std::uint8_t> oldBlock(static_cast<std::size_t>(old.BlobBlockSize));
    const auto readOldBlock = [&](std::int32_t n) {
      ReadFileAt(oldBlob, kFileHeaderSize + std::int64_t{n - 1} * old.BlobBlockSize, oldBlock.data(),
                 old.BlobBlockSize);
      unscramble(oldBlock.data(), kBlockHeaderSize);
      unscramble(oldBlock.data() + kBlockHeaderSize, old.BlobBlockSize - kBlockHeaderSize);
      if (version <= 4)
        for (std::int32_t link : {kBlockPriorOffset, kBlockNextOffset})
          StoreLE<std::int32_t>(oldBlock.data() + link,
                                BlockOfOffset(LoadLE<std::uint32_t>(oldBlock.data() + link), old.BlobBlockSize));
    };
    // A block size that was no multiple of 8 grows: every block but the last
    // of a chain must be full, so each value is laid anew in the bigger
    // blocks instead of being copied block by block.
    const bool relay = hasBlobFile && blockSize != old.BlobBlockSize;
    std::int32_t relaidNext = 1;
    std::vector<std::uint8_t> value;
    const auto relayChain = [&](std::int32_t first, std::int32_t identifier) -> std::int32_t {
      value.clear();
      std::set<std::int32_t> seen;
      for (std::int32_t n = first; n >= 1 && n <= blobNextNumber - 1 && seen.insert(n).second;) {
        readOldBlock(n);
        const std::size_t used = std::min<std::size_t>(LoadLE<std::uint16_t>(oldBlock.data() + kBlockUsedOffset),
                                                       oldBlock.size() - kBlockHeaderSize);
        value.insert(value.end(), oldBlock.begin() + kBlockHeaderSize,
                     oldBlock.begin() + kBlockHeaderSize + static_cast<std::ptrdiff_t>(used));
        n = LoadLE<std::int32_t>(oldBlock.data() + kBlockNextOffset);
      }
      if (value.empty())
        return 0;
      const std::size_t room = static_cast<std::size_t>(blockSize - kBlockHeaderSize);
      const std::int32_t count = static_cast<std::int32_t>((value.size() + room - 1) / room);
      const std::int32_t start = relaidNext;
      std::vector<std::uint8_t> block(static_cast<std::size_t>(blockSize));
      for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t n = start + k;
        const std::size_t from = std::size_t(k) * room;
        const std::size_t used = std::min(room, value.size() - from);
        std::fill(block.begin(), block.end(), 0);
        StoreLE<std::int32_t>(block.data() + kBlockPriorOffset, k == 0 ? 0 : n - 1);
        StoreLE<std::int32_t>(block.data() + kBlockNextOffset, k + 1 == count ? 0 : n + 1);
        StoreLE<std::uint16_t>(block.data() + kBlockUsedOffset, static_cast<std::uint16_t>(used));
        StoreLE<std::int32_t>(block.data() + kBlockIdentifierOffset, identifier);
        StoreLE<std::int32_t>(block.data() + kBlockTotalLengthOffset,
                              k == 0 ? static_cast<std::int32_t>(value.size()) : 0);
        std::memcpy(block.data() + kBlockHeaderSize, value.data() + from, used);
        encipher(block.data(), block.size());
        WriteFileAt(newBlob, kFileHeaderSize + std::int64_t{n - 1} * blockSize, block.data(), blockSize);
      }
      relaidNext += count;
      return start;
    };

    // The work folder where the new files are built.
    work = OpenWorkDirectory();
    workName = work->MakeTempTableName();
    const auto makeNew = [&](TEngineFile& file, const std::string& extension) {
      file.InMemory = work->IsMemory();
      file.FileName = ForceFileExt(work->GetPath() + workName, settings.TableDataExtension, extension);
      file.Exclusive = true;
      file.MakeFile();
      workFiles = true;
    };

    // Field definitions.
    std::vector<TFieldDefinition> fields(static_cast<std::size_t>(old.FieldCount));
    std::int32_t recordSize = 0;
    TUpgradeStep fieldStep(*this, "Upgrading field definitions for " + name);
    {
      TFormatSettings fs;
      GetLocaleFormatSettings(old.Locale, fs);
      // Upgrades run one at a time, as they did when they switched the
      // process-wide formats.
      TUpgradeLock lock(engine);
      std::int32_t offset = kRecordFieldsOffset;
      for (std::int32_t i = 0; i < old.FieldCount; ++i) {
        const TOldField& f = oldFields[static_cast<std::size_t>(i)];
        TFieldDefinition& d = fields[static_cast<std::size_t>(i)];
        d = TFieldDefinition{};
        d.FieldNo = f.Number;
        d.Name.Assign(f.Name);
        d.Description.Assign(f.Description);
        d.DataType = f.Type;
        d.SubType = f.Type == dtBlob && f.SubType != stNone && f.SubType != stMemo && f.SubType != stGraphic
                        ? static_cast<std::uint8_t>(stNone)
                        : f.SubType;
        d.Size = f.Size;
        d.Decimals = f.Decimals;
        d.Required = f.Required ? 1 : 0;
        d.CharCase = f.CharCase;
        const bool convert = version <= 4;
        d.MinValue.Assign(convert ? ConvertOldValueText(f.MinText, f.Type, fs) : f.MinText);
        d.MaxValue.Assign(convert ? ConvertOldValueText(f.MaxText, f.Type, fs) : f.MaxText);
        d.DefaultValue.Assign(convert ? ConvertOldValueText(f.DefaultText, f.Type, fs) : f.DefaultText);
        if (SameTextIgnoringCase(f.Name, kRecordIDName) || SameTextIgnoringCase(f.Name, kRecordHashName)) {
          d.Name.Assign(("_" + f.Name).substr(0, kMaxFieldNameLength));
          DoLog("Field name '" + f.Name + "'" + " is a reserved field name and has been changed to " + "'" + "_" +
                f.Name + "'");
        }
        SetFieldValueSize(d);
        SetFieldScale(d);
        d.Offset = static_cast<std::uint16_t>(offset);
        offset += d.ValueSize + 1;
        if (offset > kMaxRecordSize)
          RaiseError(KESTRO_RECTOOBIG);
        fieldStep.Item(i + 1, old.FieldCount);
      }
      recordSize = (offset + 7) / 8 * 8;
      if (recordSize > kMaxRecordSize)
        RaiseError(KESTRO_RECTOOBIG);

      std::uint8_t header[kFileHeaderSize];
      TMD5Digest check{};
      if (password)
        check = password->CheckValue(engine);
      LayOutOldHeader(engine, old, true, recordSize, password ? check.data() : nullptr, header);
      makeNew(newData, settings.TableDataExtension);
      WriteFileAt(newData, 0, header, kFileHeaderSize);
      const std::size_t bytes = fields.size() * kFieldDefinitionSize;
      if (bytes > 0) {
        std::vector<TFieldDefinition> image = fields;
        encipher(image.data(), bytes);
        WriteFileAt(newData, kDataDefinitionsOffset, image.data(), static_cast<std::int32_t>(bytes));
      }
    }
    fieldStep.End();
    DoLog("Field definitions of " + name + upgraded);

    if (hasBlobFile)
      makeNew(newBlob, settings.TableBlobExtension);

    // Records.
    const std::int32_t slots = old.NextNumber - 1;
    std::vector<std::uint8_t> oldRecord(static_cast<std::size_t>(old.RecordSize));
    std::vector<std::uint8_t> record(static_cast<std::size_t>(recordSize));
    std::vector<std::uint8_t> scratch(static_cast<std::size_t>(recordSize));
    TUpgradeStep recordStep(*this, "Upgrading records for " + name);
    const std::int64_t newRecordsOffset = kDataDefinitionsOffset + std::int64_t{old.FieldCount} * kFieldDefinitionSize;
    for (std::int32_t slot = 1; slot <= slots; ++slot) {
      ReadFileAt(oldData, old.RecordsOffset() + std::int64_t{slot - 1} * old.RecordSize, oldRecord.data(),
                 old.RecordSize);
      unscramble(oldRecord.data(), old.RecordSize);
      std::fill(record.begin(), record.end(), 0);
      std::memcpy(record.data(), oldRecord.data(), kOldSlotFixedBytes);
      std::int32_t blobPosition = 0;
      for (std::int32_t i = 0; i < old.FieldCount; ++i) {
        const TOldField& f = oldFields[static_cast<std::size_t>(i)];
        const TFieldDefinition& d = fields[static_cast<std::size_t>(i)];
        const std::uint8_t* from = oldRecord.data() + f.Offset;
        std::uint8_t* to = record.data() + d.Offset;
        if (IsOldAutoIncWithoutFlag(f, version)) {
          to[0] = 1;
          std::memcpy(to + 1, from, kIntegerValueSize);
        } else if (f.Type == dtBlob) {
          ++blobPosition;
          to[0] = from[0];
          if (version <= 4) {
            StoreLE<std::int32_t>(to + 1, BlockOfOffset(LoadLE<std::uint32_t>(from + 1), old.BlobBlockSize));
            const std::int64_t identifier =
                version <= 3 ? std::int64_t{slot - 1} * old.BlobCount + blobPosition : LoadLE<std::int32_t>(from + 5);
            StoreLE<std::int32_t>(to + 5, static_cast<std::int32_t>(identifier));
          } else {
            std::memcpy(to + 1, from + 1, kBlobValueSize);
          }
          if (relay && to[0] != 0)
            StoreLE<std::int32_t>(to + 1, relayChain(LoadLE<std::int32_t>(to + 1), LoadLE<std::int32_t>(to + 5)));
        } else if (f.Type == dtBCD && version <= 4) {
          to[0] = from[0];
          if (from[0] != 0 && !CurrencyToBcd(d.Scale, to + 1, DecodeScaledDecimal(LoadLE<std::int64_t>(from + 1))))
            to[0] = 0;
        } else {
          std::memcpy(to, from, std::size_t{d.ValueSize} + 1);
        }
      }
      // The record hash leaves BLOB references out, as the cursor's does.
      const std::uint8_t* hashed = record.data();
      if (old.BlobCount > 0) {
        std::fill(scratch.begin(), scratch.end(), 0);
        for (const TFieldDefinition& d : fields)
          if (d.DataType != dtBlob)
            std::memcpy(scratch.data() + d.Offset, record.data() + d.Offset, std::size_t{d.ValueSize} + 1);
        hashed = scratch.data();
      }
      TMD5Digest digest;
      MD5DigestBuffer(hashed + kRecordFieldsOffset, static_cast<std::size_t>(recordSize - kRecordFieldsOffset),
                      digest);
      std::memcpy(record.data() + kRecordHashOffset, digest.data(), kRecordHashSize);
      encipher(record.data(), record.size());
      WriteFileAt(newData, newRecordsOffset + std::int64_t{slot - 1} * recordSize, record.data(), recordSize);
      recordStep.Item(slot, slots);
    }
    recordStep.End();
    DoLog(std::to_string(slots) + " records of " + name + upgraded);

    // Index definitions and the text-index parameter pages.
    if (hasIndex) {
      TUpgradeStep indexStep(*this, "Upgrading index definitions for " + name);
      std::vector<TIndexDefinition> slotsImage(kIndexSlotCount);
      std::memset(static_cast<void*>(slotsImage.data()), 0, slotsImage.size() * sizeof(TIndexDefinition));
      const std::int32_t secondary = static_cast<std::int32_t>(oldIndexes.size()) - 1;
      for (std::int32_t i = 0; i <= secondary; ++i) {
        const TOldIndex& o = oldIndexes[static_cast<std::size_t>(i)];
        TIndexDefinition& d = slotsImage[static_cast<std::size_t>(i)];
        if (i == 0 && noPrimary) {
          InitDefaultPrimaryIndex(d);
        } else {
          d.Name.Assign(o.Name);
          d.Descending = o.Descending ? 1 : 0;
          d.CaseInsensitive = o.CaseInsensitive ? 1 : 0;
          d.Unique = o.Unique ? 1 : 0;
          d.Compression = o.Compression;
          d.FieldCount = static_cast<std::uint8_t>(o.FieldCount);
          std::memset(d.DescendingFields, d.Descending, sizeof d.DescendingFields);
          for (std::int32_t k = 0; k < o.FieldCount; ++k)
            d.FieldNumbers[k] = o.Fields[k];
          // Old key lengths were counted over the old value sizes (an
          // auto-increment value without its null byte): the new fields count.
          const std::int32_t length = GetIndexKeyLength(d, fields);
          if (length <= 0 || length > kMaxKeyLength)
            RaiseError(KESTRO_HEADERCORRUPT);
          d.KeyLength = static_cast<std::uint16_t>(length);
        }
        indexStep.Item(i + 1, secondary + 2);
      }
      TIndexDefinition& text = slotsImage[kTextIndexSlot];
      text.Name.Assign(kTextIndexName);
      text.KeyLength = kTextIndexKeyLength;
      text.Compression = kTextIndexCompression;
      text.TextIndex = 1;
      text.FieldCount = static_cast<std::uint8_t>(oldText.FieldCount);
      for (std::int32_t k = 0; k < oldText.FieldCount; ++k)
        text.FieldNumbers[k] = oldText.Fields[k];

      // The parameter chain, renumbered from page 1.
      std::vector<std::vector<std::uint8_t>> pages;
      if (paramsPage != 0) {
        const std::int64_t oldSize = oldIndex.GetFileSize();
        const std::int64_t oldPages = std::max<std::int64_t>(0, (oldSize - oldIndexHeaderSize) / kOldIndexPageSize);
        std::set<std::int32_t> seen;
        for (std::int32_t page = paramsPage; page != 0;) {
          if (page < 0 || page > oldPages || !seen.insert(page).second)
            RaiseError(KESTRO_HEADERCORRUPT);
          std::vector<std::uint8_t> image(kOldIndexPageSize);
          ReadFileAt(oldIndex, oldIndexHeaderSize + std::int64_t{page - 1} * kOldIndexPageSize, image.data(),
                     kOldIndexPageSize);
          unscramble(image.data(), kOldIndexPageSize);
          page = LoadLE<std::int32_t>(image.data() + kPageNextOffset);
          pages.push_back(std::move(image));
        }
      }
      std::uint8_t header[kFileHeaderSize] = {};
      StoreLE<std::int32_t>(header + kHeaderChangeCounterOffset, LoadLE<std::int32_t>(indexHeader.data()));
      header[kHeaderVersionOffset] = kTableFileVersion;
      std::memcpy(header + kHeaderSignatureOffset, engine.SignatureDigest().data(), engine.SignatureDigest().size());
      StoreLE<std::int32_t>(header + kHeaderFirstFreeOffset, 0);
      StoreLE<std::int32_t>(header + kHeaderNextNumberOffset, static_cast<std::int32_t>(pages.size()) + 1);
      header[kIndexSecondaryCountOffset] = static_cast<std::uint8_t>(secondary);
      if (!pages.empty())
        StoreLE<std::int32_t>(header + kIndexDataRootPagesOffset + 4 * kTextIndexSlot, 1);
      makeNew(newIndex, settings.TableIndexExtension);
      encipher(header, kFileHeaderSize);
      WriteFileAt(newIndex, 0, header, kFileHeaderSize);
      encipher(slotsImage.data(), kIndexDefinitionsSize);
      WriteFileAt(newIndex, kIndexDefinitionsOffset, slotsImage.data(), kIndexDefinitionsSize);
      for (std::size_t p = 0; p < pages.size(); ++p) {
        std::vector<std::uint8_t>& image = pages[p];
        StoreLE<std::int32_t>(image.data() + kPageNextOffset,
                              p + 1 < pages.size() ? static_cast<std::int32_t>(p + 2) : 0);
        encipher(image.data(), image.size());
        WriteFileAt(newIndex, kIndexFirstPageOffset + std::int64_t(p) * kDefaultIndexPageSize, image.data(),
                    kOldIndexPageSize);
      }
      indexStep.End();
      DoLog("Index definitions of " + name + upgraded);
    }

    // BLOB blocks: copied one by one, or, when the block size grew to a
    // multiple of 8, already laid anew with the records.
    if (hasBlobFile) {
      std::uint8_t fresh[kFileHeaderSize] = {};
      StoreLE<std::int32_t>(fresh + kHeaderChangeCounterOffset, blobChangeCounter);
      fresh[kHeaderVersionOffset] = kTableFileVersion;
      std::memcpy(fresh + kHeaderSignatureOffset, engine.SignatureDigest().data(), engine.SignatureDigest().size());
      StoreLE<std::int32_t>(fresh + kHeaderFirstFreeOffset, relay ? 0 : blobFirstFree);
      StoreLE<std::int32_t>(fresh + kHeaderNextNumberOffset,
                            relay ? relaidNext : static_cast<std::int32_t>(blobNextNumber));
      encipher(fresh, kFileHeaderSize);
      WriteFileAt(newBlob, 0, fresh, kFileHeaderSize);
      DoLog("BLOB header of " + name + upgraded);

      TUpgradeStep blobStep(*this, "Upgrading BLOB blocks for " + name);
      const std::int32_t blocks = relay ? relaidNext - 1 : static_cast<std::int32_t>(blobNextNumber - 1);
      std::vector<std::uint8_t> block(static_cast<std::size_t>(blockSize));
      for (std::int32_t n = 1; !relay && n <= blocks; ++n) {
        readOldBlock(n);
        std::fill(block.begin(), block.end(), 0);
        std::memcpy(block.data(), oldBlock.data(), oldBlock.size());
        encipher(block.data(), block.size());
        WriteFileAt(newBlob, kFileHeaderSize + std::int64_t{n - 1} * blockSize, block.data(), blockSize);
        blobStep.Item(n, blocks);
      }
      blobStep.End();
      DoLog(std::to_string(blocks) + " BLOB blocks of " + name + upgraded);
    }

    // Written and closed before the swap: a failed write raises here.
    for (TEngineFile* f : {&newData, &newIndex, &newBlob})
      if (f->IsOpen() && !f->InMemory)
        f->FlushToDisk();
    closeAll();
    directory_.ReplaceTable(tableName_, *work, workName, true, true);
    workFiles = false;
  } catch (...) {
    closeAll();
    if (workFiles)
      DropDuringUnwind([&] { work->DeleteTable(workName); });
    if (work)
      session.CloseDataDirectory(work);
    throw;
  }
  session.CloseDataDirectory(work);

  // The repair's close clears the hooks; the closing line still goes to them.
  const TKeptHooks hooks = KeepHooks();
  RepairTable({.AdoptBlobBlocks = true,
               .ProgressWanted = progressWanted,
               .LogWanted = logWanted,
               .ForceIndexRebuild = true});
  RestoreHooks(hooks);
  DoLog("Upgrade of table " + name + " to version " + kCurrentVersionName + " completed at " + clockText());
}

}  // namespace kestro

// What TDataCursor::CreateTable needs besides the field and index
// definitions: the table-wide settings of a new table and its text-index
// parameters. The definitions themselves are checked and normalised by the
// cursor (TableCreation.cpp) before any file is written.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/files/DataFile.h"
#include "engine/library/text/LocaleStringList.h"
#include "engine/library/text/Strings.h"

namespace kestro {

struct TCreateTableOptions {
  std::int32_t LocaleId = 0;  // 0: byte order
  std::int16_t UserMajorVersion = 0;
  std::uint16_t UserMinorVersion = 0;
  bool Encrypted = false;
  std::string Password;     // at most 128 characters once trimmed
  std::string Description;  // cut to 100 characters
  // Rounded up to a multiple of 8 before the checks (1024-16384).
  std::int32_t IndexPageSize = kDefaultIndexPageSize;
  // Rounded up to a multiple of 8 before the checks (64-65536).
  std::int32_t BlobBlockSize = kDefaultBlobBlockSize;
  // -1 is stored as 0.
  std::int32_t LastAutoInc = -1;
  // Text-index parameters: a given list replaces the engine's default stop
  // words; a non-empty set replaces the default set. Not owned.
  const TLocaleStringList* StopWords = nullptr;
  TCharSet SpaceChars{};
  TCharSet IncludeChars{};
  // Re-create the files over an existing table of the same name.
  bool Overwrite = false;
};

// What TDataCursor::AlterTable gives a table besides its new definitions:
// the new table-wide settings (a LastAutoInc of -1, no stop-word list and
// empty character sets keep the table's own), and whether the old files may
// go instead of staying under the backup extensions. ProgressWanted and
// DataLostWanted only travel to a server; a local run calls whichever hooks
// the cursor has.
struct TAlterTableOptions {
  TCreateTableOptions Table;
  bool NoBackup = false;
  bool ProgressWanted = false;
  bool DataLostWanted = false;
};

}  // namespace kestro

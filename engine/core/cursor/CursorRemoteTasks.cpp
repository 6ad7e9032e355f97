// The remote forms of filters, text import and export, table streams,
// optimize, copy, repair, alter and upgrade: each request starts with the cursor's
// RemoteHandle and runs through the cursor's exchange (CursorRemote.cpp),
// whose callback loop answers the server's filter questions (kind 1),
// reports progress, steps and log lines (2, 4, 5), asks the data-lost hook
// (6) and the stream record-error hook (8) while the request runs.
//
// Parameters by request (after the handle; "position" is the current key,
// BOF and EOF; one parameter each):
//   ADDEXPRFILTER      tree size int32, tree (older node kinds up to 4.05),
//                      owns-tree, dependent, [a 0 byte below 4.11],
//                      estimate-costs      -> filter handle int32, level byte
//   ADDCALLBACKFILTER  dependent, [a 0 byte below 4.11], estimate-costs
//                                          -> filter handle int32
//   DROPFILTER, DEACTIVATEFILTER  position, filter handle (0: all)
//                                          -> cursor state
//   ACTIVATEFILTER     the same            -> [build time float64 from 4.06],
//                                             cursor state
//   A refreshed filter: ADDEXPRFILTER of the tree with its new constants,
//   ACTIVATEFILTER of it when the filter is active, DROPFILTER of the old
//   handle (a callback filter: only the activation).
//   IMPORTTABLE, EXPORTTABLE  position, file name, delimiter, field count
//                      int16, each field definition (768; zeros for a
//                      skipped column), date format, time format, decimal
//                      separator, headers, progress -> cursor state
//   SAVETOSTREAM       position, [mode from 4.17], progress
//                                          -> size int32, bytes, cursor state
//   LOADFROMSTREAM     position, size int32, bytes, [mode from 4.17],
//                      progress, [ask-on-record-errors from 4.17]
//                                          -> cursor state
//   OPTIMIZETABLE      table name, index name, no backup, progress -> nothing
//   COPYTABLE          destination, new table name, copy indexes, progress
//                                          -> cursor state
//   REPAIRTABLE        table name, verify-only, adopt BLOB blocks, progress,
//                      log, force index rebuild -> result byte
//   ALTERTABLE         table name, the settings of CREATETABLE from the
//                      locale to the text-index parameters, no backup,
//                      progress, data lost, the definitions -> nothing
//   UPGRADETABLE       table name, progress, log -> nothing (its steps and
//                      log lines, the closing repair's too, come as
//                      callbacks 4 and 5)
// A reply that is short, long or out of range is refused with 15002
// (KESTRO_UNCOMPRESS) before anything of it is used.
#include <cstring>
#include <limits>

#include "engine/core/cursor/CursorRemoteSupport.h"
#include "engine/core/cursor/DataCursor.h"
#include "engine/core/cursor/FilterOptimizer.h"
#include "engine/core/engine/DataEngine.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/maintenance/TableCreation.h"
#include "engine/core/sessions/DataSession.h"
#include "engine/core/sessions/RemoteRequests.h"
#include "engine/library/expression/ExpressionWire.h"
#include "engine/library/system/CleanUp.h"
#include "engine/library/system/ByteStream.h"

namespace kestro {

namespace {

using cursor_remote::TSessionLock;
using cursor_remote::WriteText;
using cursor_remote::WriteValue;

using cursor_remote::kOlderNodeKindsLastVersion;
// Below 4.11 the filter requests carry a byte that is always 0.
constexpr std::int64_t kFilterPadByteVersion = 41100;
// From 4.06 an activation reports the time its bitmaps took.
constexpr std::int64_t kFilterBuildTimeVersion = 40600;
// From 4.17 streams travel with their mode (and a load with its question flag).
constexpr std::int64_t kStreamModeVersion = 41700;

std::uint8_t Flag(bool on) { return on ? 1 : 0; }

}  // namespace

// ---------------------------------------------------------------------------
// Filters

void TDataCursor::RemoteAddFilter(TFilter& filter, const TFilterOptions& options) {
  const std::int64_t version = GetServerVersion();
  std::vector<std::uint8_t> tree;
  std::int32_t treeSize = 0;
  if (!filter.IsCallback)
    treeSize = WriteExpressionTree(filter.Expression, tree,
                                   version <= kOlderNodeKindsLastVersion ? TWireKinds::Older : TWireKinds::Current);
  TSessionLock lock(*this);
  if (filter.IsCallback) {
    BeginCursorRequest(REQUEST_ADDCALLBACKFILTER);
  } else {
    BeginCursorRequest(REQUEST_ADDEXPRFILTER);
    WriteValue(*this, treeSize);
    WriteRequestParam(tree.data(), static_cast<std::uint32_t>(tree.size()));
    WriteValue(*this, Flag(options.OwnsExpression));
  }
  WriteValue(*this, Flag(options.Dependent));
  if (version < kFilterPadByteVersion)
    WriteValue<std::uint8_t>(*this, 0);
  WriteValue(*this, Flag(options.EstimateCosts));
  RunRequest();
  TRemoteHandler& remote = Remote();
  const auto handle = ReadReplyValue<std::int32_t>(remote, Engine());
  std::uint8_t level = kOptimizeNone;
  if (!filter.IsCallback)
    level = ReadReplyValue<std::uint8_t>(remote, Engine());
  // Handle 0 names every filter of the cursor: no filter of its own has it.
  if (handle == 0 || level > kOptimizeFully)
    Engine().RaiseError(KESTRO_UNCOMPRESS);
  filter.RemoteHandle = handle;
  filter.OptimizeLevel = level;
  filter.EstimateCosts = options.EstimateCosts;
}

void TDataCursor::RemoteRefreshFilter(TFilter& filter, TDataQuery* query, TColumnCallback columnCallback,
                                      std::uint32_t localeId) {
  TSessionLock lock(*this);
  if (filter.IsCallback || !filter.Expression) {
    // Nothing to evaluate here: an activation has the server judge afresh.
    if (filter.Active)
      RemoteFilterRequest(REQUEST_ACTIVATEFILTER, &filter);
    return;
  }
  // The server keeps its own copy of the tree: the refreshed tree replaces
  // it as a new filter, activated as the old one was, before the old one
  // goes, so that no request in between sees the filter missing.
  filter.RefreshConstants(query, columnCallback, localeId);
  const std::int32_t previous = filter.RemoteHandle;
  const std::uint8_t previousLevel = filter.OptimizeLevel;
  TFilterOptions options;
  options.OwnsExpression = filter.OwnsExpression;
  options.Dependent = filter.Dependent;
  options.EstimateCosts = filter.EstimateCosts;
  RemoteAddFilter(filter, options);
  try {
    if (filter.Active)
      RemoteFilterRequest(REQUEST_ACTIVATEFILTER, &filter);
    RemoteFilterHandleRequest(REQUEST_DROPFILTER, previous);
  } catch (...) {
    const std::int32_t added = filter.RemoteHandle;
    filter.RemoteHandle = previous;
    filter.OptimizeLevel = previousLevel;
    if (added != previous)
      DropDuringUnwind([this, added] { RemoteFilterHandleRequest(REQUEST_DROPFILTER, added); });
    throw;
  }
}

void TDataCursor::RemoteFilterRequest(std::uint16_t code, const TFilter* filter) {
  RemoteFilterHandleRequest(code, filter ? filter->RemoteHandle : 0);
}

void TDataCursor::RemoteFilterHandleRequest(std::uint16_t code, std::int32_t handle) {
  TSessionLock lock(*this);
  BeginCursorRequest(code);
  WritePosition();
  WriteValue<std::int32_t>(*this, handle);
  RunRequest();
  if (code == REQUEST_ACTIVATEFILTER && GetServerVersion() >= kFilterBuildTimeVersion) {
    const auto seconds = ReadReplyValue<double>(Remote(), Engine());
    if (!(seconds >= 0) || seconds > 1e9)
      Engine().RaiseError(KESTRO_UNCOMPRESS);
    ReadCursorState();
    lastBuildTime_ = seconds;
    return;
  }
  ReadCursorState();
}

// ---------------------------------------------------------------------------
// Text import and export, streams

std::int32_t TDataCursor::RemoteTextTransfer(bool import, const std::string& fileName,
                                             const std::vector<const TFieldDefinition*>& fields,
                                             const TTextFileFormat& format) {
  if (fields.size() > static_cast<std::size_t>(std::numeric_limits<std::int16_t>::max()))
    RaiseError(KESTRO_OUTOFRANGE);
  const TFieldDefinition skipped{};
  TSessionLock lock(*this);
  keptReply_.clear();
  keptPosition_ = 0;
  BeginCursorRequest(import ? REQUEST_IMPORTTABLE : REQUEST_EXPORTTABLE);
  WritePosition();
  WriteText(*this, fileName);
  WriteValue(*this, format.Delimiter);
  WriteValue(*this, static_cast<std::int16_t>(fields.size()));
  for (const TFieldDefinition* d : fields)
    WriteRequestParam(d ? d : &skipped, sizeof(TFieldDefinition));
  WriteText(*this, format.DateFormat);
  WriteText(*this, format.TimeFormat);
  WriteValue(*this, format.DecimalSeparator);
  WriteValue(*this, Flag(format.Headers));
  WriteValue(*this, Flag(format.ProgressWanted));
  RunRequest();
  ReadCursorState();
  return 0;
}

void TDataCursor::RemoteSaveToStream(TByteStream& target, std::uint8_t mode, bool progressWanted) {
  const bool modeTravels = GetServerVersion() >= kStreamModeVersion;
  // An older server only writes plain records: another mode would come
  // back as a stream of the wrong kind.
  if (mode != kStreamPlain && !modeTravels)
    RaiseTransferError(KESTRO_SAVESTREAMERROR, "Invalid stream mode");
  std::string bytes;
  {
    TSessionLock lock(*this);
    BeginCursorRequest(REQUEST_SAVETOSTREAM);
    WritePosition();
    if (modeTravels)
      WriteValue(*this, mode);
    WriteValue(*this, Flag(progressWanted));
    RunRequest();
    TRemoteHandler& remote = Remote();
    const auto size = ReadReplyValue<std::int32_t>(remote, Engine());
    bytes = remote.ReadReplyText();
    if (size < 0 || bytes.size() != static_cast<std::size_t>(size))
      Engine().RaiseError(KESTRO_UNCOMPRESS);
    ReadCursorState();
  }
  if (!target.WriteAll(bytes.data(), static_cast<std::int64_t>(bytes.size())))
    RaiseTransferError(KESTRO_SAVESTREAMERROR, "Error writing to stream");
}

void TDataCursor::RemoteLoadFromStream(const std::uint8_t* buffer, std::int64_t size,
                                       const TStreamLoadOptions& options) {
  const bool modeTravels = GetServerVersion() >= kStreamModeVersion;
  if (options.Mode != kStreamPlain && !modeTravels)
    RaiseTransferError(KESTRO_LOADSTREAMERROR, "Invalid stream mode");
  if (!buffer || size < 0)
    size = 0;
  if (size > std::numeric_limits<std::int32_t>::max())
    RaiseTransferError(KESTRO_LOADSTREAMERROR, "Stream too large");
  TSessionLock lock(*this);
  keptReply_.clear();
  keptPosition_ = 0;
  BeginCursorRequest(REQUEST_LOADFROMSTREAM);
  WritePosition();
  WriteValue(*this, static_cast<std::int32_t>(size));
  WriteRequestParam(buffer, static_cast<std::uint32_t>(size));
  if (modeTravels)
    WriteValue(*this, options.Mode);
  WriteValue(*this, Flag(options.ProgressWanted));
  if (modeTravels)
    WriteValue(*this, Flag(options.AskOnRecordErrors));
  RunRequest();
  ReadCursorState();
}

// ---------------------------------------------------------------------------
// Optimize, copy, repair, alter

void TDataCursor::RemoteOptimizeTable(std::string_view indexName, bool noBackup, bool progressWanted) {
  TSessionLock lock(*this);
  BeginCursorRequest(REQUEST_OPTIMIZETABLE);
  WriteText(*this, tableName_);
  WriteText(*this, indexName);
  WriteValue(*this, Flag(noBackup));
  WriteValue(*this, Flag(progressWanted));
  RunRequest();
}

void TDataCursor::RemoteCopyTable(std::string_view destination, std::string_view newTableName, bool copyIndexes,
                                  bool progressWanted) {
  TSessionLock lock(*this);
  BeginCursorRequest(REQUEST_COPYTABLE);
  WriteText(*this, destination);
  WriteText(*this, newTableName);
  WriteValue(*this, Flag(copyIndexes));
  WriteValue(*this, Flag(progressWanted));
  RunRequest();
  ReadCursorState();
}

bool TDataCursor::RemoteRepairTable(const TRepairOptions& how) {
  TSessionLock lock(*this);
  BeginCursorRequest(REQUEST_REPAIRTABLE);
  WriteText(*this, tableName_);
  WriteValue(*this, Flag(how.VerifyOnly));
  WriteValue(*this, Flag(how.AdoptBlobBlocks));
  WriteValue(*this, Flag(how.ProgressWanted));
  WriteValue(*this, Flag(how.LogWanted));
  WriteValue(*this, Flag(how.ForceIndexRebuild));
  RunRequest();
  const auto result = ReadReplyValue<std::uint8_t>(Remote(), Engine());
  if (result > 1)
    Engine().RaiseError(KESTRO_UNCOMPRESS);
  return result != 0;
}

void TDataCursor::RemoteAlterTable(const TAlterTableOptions& options, const TCreateTableOptions& table,
                                   std::int32_t fieldCount, const TFieldDefinition* fields, std::int32_t indexCount,
                                   const TIndexDefinition* indexes) {
  TSessionLock lock(*this);
  BeginCursorRequest(REQUEST_ALTERTABLE);
  WriteText(*this, tableName_);
  WriteRemoteTableSettings(table, table.IndexPageSize, table.BlobBlockSize);
  WriteValue(*this, Flag(options.NoBackup));
  WriteValue(*this, Flag(options.ProgressWanted));
  WriteValue(*this, Flag(options.DataLostWanted));
  WriteRemoteDefinitions(fieldCount, fields, indexCount, indexes);
  RunRequest();
}

void TDataCursor::RemoteUpgradeTable(bool progressWanted, bool logWanted) {
  TSessionLock lock(*this);
  BeginCursorRequest(REQUEST_UPGRADETABLE);
  WriteText(*this, tableName_);
  WriteValue(*this, Flag(progressWanted));
  WriteValue(*this, Flag(logWanted));
  RunRequest();
}

}  // namespace kestro

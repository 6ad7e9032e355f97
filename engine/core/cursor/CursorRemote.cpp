// The remote cursor: the exchange with the database server (session lock,
// request, send and receive with one resend after a lost connection, server
// callbacks, the reply check), the kept reply that serves record blocks, the
// table and cursor state a reply carries, and the remote forms of create,
// free, open, close, refresh, navigation, bookmarks, find, locate, ranges,
// the text-index parameters, the data header of a closed table, record
// posts with their changed BLOBs, BLOB opens and frees, flushes, table and
// record locks, semaphores, adding and deleting indexes, and creating,
// deleting, renaming and emptying tables.
//
// A BLOB open on the client mirrors one on the server: the client's record
// holds the client's handle, every record image sent holds the server's.
// A post is sent once only: an append, modify or delete whose reply was
// lost may have run, so the error passes on rather than storing it twice.
//
// Cursor state in a reply, one parameter each, in this order:
//   logical record number  int32
//   physical record number int32
//   visible record count   int32
//   record slot count      int32   (the data header stores it plus one)
//   last auto-increment    int32
//   last updated           float64 days since 0001-01-01
//   table record count     int32
//   current key            the active index's key length
//   BOF, EOF               1 byte each
// Every reader checks each parameter's size: a reply that is short, long or
// cut is refused with 15002 (KESTRO_UNCOMPRESS) and nothing is written past
// a buffer.
#include <algorithm>
#include <cstring>

#include "engine/core/cursor/CursorRemoteSupport.h"
#include "engine/core/cursor/DataCursor.h"
#include "engine/core/engine/DataEngine.h"
#include "engine/core/engine/DataLocale.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/maintenance/TableCreation.h"
#include "engine/core/sessions/DataSession.h"
#include "engine/core/sessions/RemoteRequests.h"
#include "engine/core/tables/DataTable.h"
#include "engine/library/system/ByteCoding.h"
#include "engine/library/system/CleanUp.h"
#include "engine/library/system/Win1252Case.h"
#include "engine/library/text/Strings.h"

namespace kestro {

namespace {

// Server callback kinds a cursor exchange serves.
constexpr std::uint16_t kCallbackFilter = 1;
constexpr std::uint16_t kCallbackProgress = 2;
constexpr std::uint16_t kCallbackSteppedProgress = 4;
constexpr std::uint16_t kCallbackLog = 5;
constexpr std::uint16_t kCallbackDataLost = 6;
constexpr std::uint16_t kCallbackRecordError = 8;
// From 4.19 the record-error callback carries the retry state.
constexpr std::int64_t kRecordErrorRetryVersion = 41900;
// Days from 0001-01-01 to the platform's day 0.
constexpr double kRemoteDateDelta = 693594.0;

// Requests after which the cursor keeps the header it had: they neither
// move the cursor nor answer with a record block.
bool KeepsLastHeader(std::uint16_t code) {
  // A code listed here leaves lastRequestHeader_ alone, so a block kept from an earlier step goes
  // on serving. After a next-record request that brought 10 records, unlocking a record does not
  // cost the other 9: the next step forward still finds the header of its own request.
  switch (code) {
    case REQUEST_FLUSHBUFFERS:
    case REQUEST_FLUSHOSBUFFERS:
    case REQUEST_UNLOCKTABLE:
    case REQUEST_UNLOCKRECORD:
    case REQUEST_LOCKSEMAPHORE:
    case REQUEST_UNLOCKSEMAPHORE:
    case REQUEST_GETDATAHEADER:
    case REQUEST_TEXTINDEXPARAMS:
    case REQUEST_ADDEXPRFILTER:
    case REQUEST_ADDCALLBACKFILTER:
    case REQUEST_CALLBACKRESPONSE:
      return true;
    default:
      // The BLOB requests are tested as one numeric range, both ends included. A request code
      // given a number between these two would also keep the last header.
      return code >= REQUEST_OPENBLOB && code <= REQUEST_GETBLOBSIZE;
  }
}

using cursor_remote::TSessionLock;
using cursor_remote::WriteValue;

}  // namespace

// ---------------------------------------------------------------------------
// The exchange

TRemoteHandler& TDataCursor::Remote() const { return GetSession().Remote(); }

// The request handler belongs to the session, not to the cursor. The lock therefore has to span
// the whole exchange, from the first parameter written to the last one read from the reply, or
// another user of the session could replace the reply in between.
void TDataCursor::LockSession() { GetSession().RequestLock().lock(); }

void TDataCursor::UnlockSession() { GetSession().RequestLock().unlock(); }

void TDataCursor::CheckConnected() { Remote().CheckConnected(); }

// The cursor keeps its own copy of the code because SendAndReceive decides by it whether the
// header of this request replaces the last one.
void TDataCursor::SetRequestCode(std::uint16_t code) {
  Remote().SetRequestCode(code);
  requestCode_ = code;
}

void TDataCursor::BeginRequest() { Remote().BeginRequest(); }

void TDataCursor::WriteRequestParam(const void* bytes, std::uint32_t count) {
  Remote().WriteRequestParam(bytes, count);
}

void TDataCursor::FinishRequest() { Remote().FinishRequest(); }

// A local cursor reports 0, so a test for a minimum server version is false for it.
std::int64_t TDataCursor::GetServerVersion() const { return IsRemote() ? Remote().ServerVersion() : 0; }

// Sends the finished request and serves the server's callbacks until the reply is in. Errors the
// server reports inside the reply are not raised here; RunRequest calls CheckReply for that, while
// RemoteFree and CloseRemote leave it out on purpose.
void TDataCursor::SendAndReceive() {
  TRemoteHandler& remote = Remote();
  try {
    remote.SendAndReceive([this, &remote](std::uint16_t kind) { AnswerServerCallback(remote, kind); });
  } catch (...) {
    // A block read before this request no longer answers the next read.
    keptReply_.clear();
    keptPosition_ = 0;
    throw;
  }
  // Replacing the header is what retires a kept block: RemoteBlockServes compares the code in it
  // with the step being asked for. This happens before the reply is checked, so a find that the
  // server refuses still ends the use of an older block.
  if (!KeepsLastHeader(requestCode_)) {
    std::memcpy(lastRequestHeader_.data(), remote.LastRequestHeader(), lastRequestHeader_.size());
    haveLastRequest_ = true;
  }
}

std::uint16_t TDataCursor::GetLastRequestCode() const {
  if (!haveLastRequest_)
    return 0;
  // The request code is read as two little-endian bytes at offset 21 of the header. Without a
  // header the method returns 0 above, before the bytes are looked at.
  return LoadLE<std::uint16_t>(lastRequestHeader_.data() + 21);
}

// Serves one callback in the middle of an exchange. The values have to be read in the order and
// sizes used here, and the filter, data-lost and record-error kinds must send an answer before
// returning; progress and log kinds send none.
void TDataCursor::AnswerServerCallback(TRemoteHandler& remote, std::uint16_t kind) {
  TDataEngine& engine = Engine();
  switch (kind) {
    case kCallbackFilter: {
      std::vector<std::uint8_t> record(static_cast<std::size_t>(recordSize_));
      ReadReplyExact(remote, engine, record.data(), static_cast<std::uint32_t>(record.size()));
      const auto value = ReadReplyValue<std::int32_t>(remote, engine);
      // The answer stays 0 when the cursor has no callback filter, or when the first one found has
      // no function set. The loop stops at that first callback filter, so later ones in the list
      // are not asked.
      std::uint8_t result = 0;
      for (const auto& filter : filters_) {
        if (filter->IsCallback) {
          if (filter->Callback)
            result = filter->Callback(filter->CallbackContext, recordSize_, record.data(), value) ? 1 : 0;
          break;
        }
      }
      remote.AnswerCallback({result});
      return;
    }
    case kCallbackProgress:
      DoProgress(ReadReplyValue<std::int32_t>(remote, engine));
      return;
    case kCallbackSteppedProgress: {
      // The text is read in a statement of its own because C++ leaves the order in which call
      // arguments are evaluated open, and the step name comes before the number in the reply.
      const std::string step = remote.ReadReplyText();
      DoSteppedProgress(step, ReadReplyValue<std::int32_t>(remote, engine));
      return;
    }
    case kCallbackLog:
      DoLog(remote.ReadReplyText());
      return;
    case kCallbackDataLost: {
      const auto cause = ReadReplyValue<std::uint8_t>(remote, engine);
      const std::string name = remote.ReadReplyText();
      // Both flags start from the values the server sent and go back in the same order, continueOn
      // first. DoDataLost takes them the other way round, which is easy to miss when changing
      // either call.
      bool continueOn = ReadReplyValue<std::uint8_t>(remote, engine) != 0;
      bool stopAsking = ReadReplyValue<std::uint8_t>(remote, engine) != 0;
      DoDataLost(cause, name, stopAsking, continueOn);
      remote.AnswerCallback(
          {static_cast<std::uint8_t>(continueOn ? 1 : 0), static_cast<std::uint8_t>(stopAsking ? 1 : 0)});
      return;
    }
    case kCallbackRecordError: {
      // Two whole record images come first, the failed one and then the current one. Each must be
      // exactly recordSize_ bytes long.
      std::vector<std::uint8_t> failed(static_cast<std::size_t>(recordSize_));
      std::vector<std::uint8_t> current(static_cast<std::size_t>(recordSize_));
      ReadReplyExact(remote, engine, failed.data(), static_cast<std::uint32_t>(failed.size()));
      ReadReplyExact(remote, engine, current.data(), static_cast<std::uint32_t>(current.size()));
      TStreamRecordError error;
      error.RecordNumber = ReadReplyValue<std::int32_t>(remote, engine);
      error.Kind = ReadReplyValue<std::uint8_t>(remote, engine);
      // The version test stands first so that the retry byte is read only from a server that sends
      // it. With server version 41800 the condition stops there, Retrying is false and nothing is
      // taken from the reply.
      error.Retrying =
          remote.ServerVersion() >= kRecordErrorRetryVersion && ReadReplyValue<std::uint8_t>(remote, engine) != 0;
      error.Record = failed.data();
      error.CurrentRecord = current.data();
      // Action 0 is what the server gets when the reply check raises nothing, since
      // ReportStreamRecordError is then not called.
      std::uint8_t action = 0;
      // The callback carries the server's error texts after the values read
      // above; the reply check raises them.
      try {
        remote.CheckReply();
      } catch (const EKESTROEngineError& raised) {
        // The pointer refers to the caught exception, which lives no longer than this handler. The
        // report therefore has to be made inside it, not after the try block.
        error.Error = &raised;
        ReportStreamRecordError(error, action);
      }
      remote.AnswerCallback({action});
      return;
    }
    // A kind not handled above is passed over: none of its values are read and no answer is sent.
    default:
      return;
  }
}

void TDataCursor::CheckReply() { Remote().CheckReply(); }

std::uint32_t TDataCursor::ReadReplyParam(void* buffer, std::uint32_t room) {
  return Remote().ReadReplyParam(buffer, room);
}

// Starts a request whose first parameter is the server's cursor handle. The code must be set
// before the request begins, and callers add their own parameters after this in the order the
// server expects. RemoteCreate does these steps itself because it has no handle yet.
void TDataCursor::BeginCursorRequest(std::uint16_t code) {
  CheckConnected();
  SetRequestCode(code);
  BeginRequest();
  WriteValue(*this, RemoteHandle);
}

// Sends where the client stands: the current key over the active index's key length, then the two
// end flags. Steps served from a kept block move this position without telling the server, so
// requests that depend on the position have to carry it.
void TDataCursor::WritePosition() {
  WriteRequestParam(remoteKey_.data(), GetKeyLength());
  WriteValue<std::uint8_t>(*this, bof_ ? 1 : 0);
  WriteValue<std::uint8_t>(*this, eof_ ? 1 : 0);
}

// Completes the request and leaves the reply at its first parameter. A server error is raised by
// the check, so the reads that follow in the callers run only on an accepted request.
void TDataCursor::RunRequest() {
  FinishRequest();
  SendAndReceive();
  CheckReply();
}

// ---------------------------------------------------------------------------
// The kept reply

void TDataCursor::KeepReply() {
  // The reply is copied out of the session's handler so that it outlives later requests sent
  // through that handler. Reading starts again from the first parameter.
  Remote().CopyReply(keptHeader_.data(), keptReply_);
  keptPosition_ = 0;
}

// A parameter is a 4-byte little-endian length followed by that many bytes, so one of 10 bytes
// moves keptPosition_ on by 14. The position moves only after both checks, so a refused read
// leaves it where it was.
std::uint32_t TDataCursor::ReadKeptReplyParam(void* buffer, std::uint32_t room) {
  if (KeptReplyRemaining() < 4)
    Engine().RaiseError(KESTRO_UNCOMPRESS);
  const auto count = LoadLE<std::uint32_t>(keptReply_.data() + keptPosition_);
  // The 4 is taken from the remainder rather than added to count, because a huge count plus 4
  // could wrap in 32 bits and pass. The check before has made sure that at least 4 bytes are left,
  // so the subtraction cannot go below zero.
  if (count > KeptReplyRemaining() - 4 || count > room)
    Engine().RaiseError(KESTRO_UNCOMPRESS);
  if (count)
    std::memcpy(buffer, keptReply_.data() + keptPosition_ + 4, count);
  keptPosition_ += 4 + std::size_t{count};
  return count;
}

// Looks at the length before consuming anything, so that a parameter shorter than expected is
// refused as well as a longer one. ReadKeptReplyParam alone would accept the shorter one and leave
// part of the buffer unset.
void TDataCursor::ReadKeptExact(void* buffer, std::uint32_t size) {
  if (KeptReplyRemaining() < 4 || LoadLE<std::uint32_t>(keptReply_.data() + keptPosition_) != size)
    Engine().RaiseError(KESTRO_UNCOMPRESS);
  ReadKeptReplyParam(buffer, size);
}

// Moves past a parameter without a buffer, so there is no room to check, but the length still has
// to fit in what is left of the reply.
void TDataCursor::SkipKeptReplyParam() {
  if (KeptReplyRemaining() < 4)
    Engine().RaiseError(KESTRO_UNCOMPRESS);
  const auto count = LoadLE<std::uint32_t>(keptReply_.data() + keptPosition_);
  if (count > KeptReplyRemaining() - 4)
    Engine().RaiseError(KESTRO_UNCOMPRESS);
  keptPosition_ += 4 + std::size_t{count};
}

// The comparison keeps the unsigned subtraction from wrapping to a huge number should the position
// ever lie past the end.
std::size_t TDataCursor::KeptReplyRemaining() const {
  return keptPosition_ < keptReply_.size() ? keptReply_.size() - keptPosition_ : 0;
}

// The block must have bytes left and come from the same kind of step. After a next-record block a
// step backward finds another code in the header and goes to the server, since the records left in
// the block lie in the wrong direction.
bool TDataCursor::RemoteBlockServes(std::uint16_t code) const {
  return KeptReplyRemaining() > 0 && GetLastRequestCode() == code;
}

// ---------------------------------------------------------------------------
// Table and cursor state

void TDataCursor::ReadTableState() { table_->ReadRemoteState(Remote(), GetServerVersion()); }

// The cursor state as read, applied only once all of it was read.
struct TDataCursor::TRemoteCursorState {
  std::int32_t LogicalRecord = 0;
  std::int32_t PhysicalRecord = 0;
  std::int32_t RecordCount = 0;
  std::int32_t SlotCount = 0;
  std::int32_t LastAutoInc = 0;
  // Holds the server's day count as sent. ApplyCursorState turns it into the platform's day count
  // by taking off kRemoteDateDelta: 738000.5 becomes 44406.5.
  double LastUpdated = 0;
  std::int32_t TableRecordCount = 0;
  std::uint8_t Key[kKeyBufferSize] = {};
  std::uint32_t KeyLength = 0;
  bool Bof = false;
  bool Eof = false;
};

namespace {

// Reads a cursor state through Exact (one parameter of exactly N bytes) and
// Param (one parameter of at most Room bytes, returning its length).
template <typename TState, typename TExact, typename TParam>
void ReadStateWith(TState& state, TExact&& exact, TParam&& param) {
  // The order of these calls is the order of the parameters in the reply, and both readers of the
  // state go through here, so a change applies to live and kept replies alike.
  exact(&state.LogicalRecord, 4);
  exact(&state.PhysicalRecord, 4);
  exact(&state.RecordCount, 4);
  exact(&state.SlotCount, 4);
  exact(&state.LastAutoInc, 4);
  exact(&state.LastUpdated, 8);
  exact(&state.TableRecordCount, 4);
  // The key takes the length of the index the server stands on, which an
  // index change makes the client's only afterwards.
  state.KeyLength = param(state.Key, kKeyBufferSize);
  // The flags are read into a byte and then compared with 0, because a bool must not hold any byte
  // value other than 0 or 1.
  std::uint8_t flag = 0;
  exact(&flag, 1);
  state.Bof = flag != 0;
  exact(&flag, 1);
  state.Eof = flag != 0;
}

}  // namespace

// Takes over a state that has been read completely. As the reading into a TRemoteCursorState comes
// first, a reply cut in the middle raises its error before any member of the cursor has changed.
void TDataCursor::ApplyCursorState(const TRemoteCursorState& state) {
  // Only the ordinal of position_ is set. A remote cursor's place in the index is held by its key
  // in remoteKey_, not by a page and entry.
  position_.Ordinal = state.LogicalRecord;
  physicalRecord_ = state.PhysicalRecord;
  remoteRecordCount_ = state.RecordCount;
  if (table_)
    table_->DataFile().ApplyRemoteState(state.SlotCount, state.LastAutoInc, state.LastUpdated - kRemoteDateDelta,
                                        state.TableRecordCount);
  // The whole key is cleared first so that no tail of a longer earlier key remains. When an 8-byte
  // key follows a 12-byte one, bytes 8 to 11 end up zero.
  std::fill(remoteKey_.begin(), remoteKey_.end(), std::uint8_t(0));
  std::memcpy(remoteKey_.data(), state.Key, std::min<std::size_t>(state.KeyLength, remoteKey_.size()));
  bof_ = state.Bof;
  eof_ = state.Eof;
}

// Reads the state from the handler's current reply, so it must be called at the exact point of the
// reply where the state begins. ReadKeptCursorState does the same from the kept copy.
void TDataCursor::ReadCursorState() {
  TRemoteHandler& remote = Remote();
  TDataEngine& engine = Engine();
  TRemoteCursorState state;
  ReadStateWith(
      state, [&](void* to, std::uint32_t n) { ReadReplyExact(remote, engine, to, n); },
      [&](void* to, std::uint32_t room) { return remote.ReadReplyParam(to, room); });
  ApplyCursorState(state);
}

void TDataCursor::ReadKeptCursorState() {
  TRemoteCursorState state;
  ReadStateWith(
      state, [&](void* to, std::uint32_t n) { ReadKeptExact(to, n); },
      [&](void* to, std::uint32_t room) { return ReadKeptReplyParam(to, room); });
  ApplyCursorState(state);
}

// ---------------------------------------------------------------------------
// Create, free, open, close, refresh

void TDataCursor::RemoteCreate() {
  TSessionLock lock(*this);
  CheckConnected();
  SetRequestCode(REQUEST_CREATECURSOR);
  BeginRequest();
  // There is no cursor handle to send yet, so the request names the directory by its server handle
  // instead.
  WriteValue(*this, directory_.RemoteDirectoryHandle);
  RunRequest();
  RemoteHandle = ReadReplyValue<std::int32_t>(Remote(), Engine());
}

// Ends the server's cursor without letting an error out, as noexcept demands. The reply is
// received but not checked, so a refusal by the server is ignored too.
void TDataCursor::RemoteFree() noexcept {
  if (RemoteHandle == 0 || ResultTable)
    return;
  try {
    TSessionLock lock(*this);
    BeginCursorRequest(REQUEST_FREECURSOR);
    FinishRequest();
    SendAndReceive();
  } catch (...) {
    // The server frees its cursor with the session at the latest.
  }
  // Cleared whether or not the request went through, so that a second call, or a later
  // CloseRemote, returns at once.
  RemoteHandle = 0;
}

// Opens the local mirror of the table first, then the server's cursor, and fills the mirror from
// the reply. The reply is read in a fixed order: the table state where it applies, the cursor
// state, then the number of the index the server chose. Index selection comes last, once
// definitions, buffers and range keys are in place.
void TDataCursor::OpenRemote(bool alreadyLocked) {
  fieldDefs_.clear();
  keys_.Clear();
  TTableOpen how;
  how.Verify = false;
  how.NoCount = BorrowTable;
  how.SourceTable = SourceTable;
  how.ResultTable = ResultTable;
  how.Temporary = TemporaryFiles;
  how.Exclusive = Exclusive;
  table_ = directory_.OpenTable(tableName_, GetTableDisplayName(), how);
  // Set before the exchange, so that a failure from here on closes a cursor already marked open,
  // together with the table just opened.
  isOpen_ = true;
  try {
    std::uint8_t index = 0;
    {
      TSessionLock lock(*this, alreadyLocked);
      BeginCursorRequest(REQUEST_OPENCURSOR);
      WriteRequestParam(tableName_.data(), static_cast<std::uint32_t>(tableName_.size()));
      WriteValue<std::uint8_t>(*this, Exclusive ? 1 : 0);
      WriteValue<std::uint8_t>(*this, ReadOnly ? 1 : 0);
      RunRequest();
      // The table state is read for an ordinary cursor on each open, but for one whose ResultTable
      // equals SourceTable only when this is the table's single open. The test must agree with
      // what the reply holds: the cursor state follows directly, and a wrong choice would misread
      // every parameter after it.
      if (ResultTable != SourceTable || table_->TableOpenCount() == 1)
        ReadTableState();
      TDataTable& table = *table_;
      if (table.ReadOnly || table.NoLocking())
        ReadOnly = true;
      filesReadOnly_ = table.NoLocking();
      // The state's key is read with the index the server chose.
      remoteKey_.assign(kKeyBufferSize, 0);
      // Must be known before any record is exchanged, since record parameters are read as exactly
      // this many bytes. The record buffers below take their size from it too.
      recordSize_ = table.DataFile().GetRecordSize();
      ReadCursorState();
      index = ReadReplyValue<std::uint8_t>(Remote(), Engine());
      // Accepts the three special slots and the numbers 0 to the secondary count, 0 being the
      // primary index. With two secondary indexes 0, 1 and 2 pass, and a 3 that is none of the
      // special slots is refused before SelectIndex can use it.
      const bool known = index == kPhysicalOrderIndex || index == kNoIndexNumber || index == kTextIndexSlot ||
                         index <= table.IndexFile().GetSecondaryCount();
      if (!known)
        Engine().RaiseError(KESTRO_UNCOMPRESS);
    }
    localeId_ = table_->DataFile().GetLocale();
    const TDataLocales& locales = GetDataLocales();
    locale_ = nullptr;
    for (std::size_t i = 0; i < locales.Count(); ++i) {
      if (locales.At(i).LocaleId() == localeId_) {
        locale_ = &locales.At(i);
        break;
      }
    }
    // A locale that is not installed falls back to the first one in the list. localeId_ still
    // names the table's own locale, and locale_ stays null if the list is empty.
    if (!locale_ && locales.Count() > 0)
      locale_ = &locales.At(0);
    CopyFieldDefinitions();
    filtered_ = false;
    filtersChanged_ = false;
    // Every buffer is resized to the table's record size and zeroed, so nothing remains from a
    // table opened before with the same cursor.
    for (auto& buffer : recordBuffers_)
      buffer.assign(static_cast<std::size_t>(recordSize_), 0);
    rangeApplied_ = false;
    rangeStartKey_.assign(kKeyBufferSize, 0);
    rangeEndKey_.assign(kKeyBufferSize, 0);
    // The exchange above stored its own header and an earlier open may have left a block. Both are
    // forgotten here, so that the first step asks the server.
    keptReply_.clear();
    keptPosition_ = 0;
    haveLastRequest_ = false;
    if (index != kNoIndexNumber)
      SelectIndex(index);
  } catch (...) {
    // The table, the open flag and the server's cursor may all be half set up at this point.
    // Closing undoes them before the error that stopped the open is passed on.
    DropDuringUnwind([this] { CloseCursor(true); });
    throw;
  }
}

// Closes the server's cursor but keeps RemoteHandle, so that the same cursor can be opened again.
// RemoteFree is what gives up the handle.
void TDataCursor::CloseRemote() noexcept {
  if (ResultTable || RemoteHandle == 0)
    return;
  try {
    TSessionLock lock(*this);
    BeginCursorRequest(REQUEST_CLOSECURSOR);
    FinishRequest();
    SendAndReceive();
  } catch (...) {
    // Closing goes on locally whatever the server says.
  }
}

void TDataCursor::RemoteRefresh() {
  TSessionLock lock(*this);
  BeginCursorRequest(REQUEST_REFRESH);
  WritePosition();
  RunRequest();
  ReadCursorState();
}

void TDataCursor::RemoteLoadTextIndexParams() {
  TSessionLock lock(*this);
  BeginCursorRequest(REQUEST_TEXTINDEXPARAMS);
  RunRequest();
  TRemoteHandler& remote = Remote();
  const auto count = ReadReplyValue<std::int32_t>(remote, Engine());
  // A negative count is refused here, although WriteRemoteTableSettings sends -1 for a missing
  // list: that meaning exists in the create request and not in this reply.
  if (count < 0)
    Engine().RaiseError(KESTRO_UNCOMPRESS);
  // The words and both character sets are read into locals first. A reply that breaks off halfway
  // then leaves the cursor's current text settings as they were, and textParamsChanged_ is cleared
  // only after all of them have been replaced.
  TLocaleStringList words;
  words.SetLocale(localeId_);
  // Each word takes at least its 4-byte count: a false count runs out of
  // reply (15002) long before it runs out of memory.
  for (std::int32_t i = 0; i < count; ++i)
    words.Add(remote.ReadReplyText());
  const TCharSet spaces = StringToCharSet(remote.ReadReplyText());
  const TCharSet includes = StringToCharSet(remote.ReadReplyText());
  stopWords_.SetLocale(localeId_);
  stopWords_.Clear();
  for (int i = 0; i < words.Count(); ++i)
    stopWords_.Add(words[i]);
  spaceChars_ = spaces;
  includeChars_ = includes;
  textParamsChanged_ = false;
}

void TDataCursor::RemoteReadDataHeader(std::uint8_t* header, std::string* password) {
  TSessionLock lock(*this);
  if (RemoteHandle == 0)
    RaiseError(KESTRO_NOCURRREC);
  // Needs the server's cursor and the table name but no open table, which is why the handle is
  // checked above and table_ is not used. The caller's header buffer must have room for
  // kFileHeaderSize bytes.
  BeginCursorRequest(REQUEST_GETDATAHEADER);
  WriteRequestParam(tableName_.data(), static_cast<std::uint32_t>(tableName_.size()));
  RunRequest();
  ReadReplyExact(Remote(), Engine(), header, kFileHeaderSize);
  // The password is taken from the reply even when the caller did not ask for it, so that the
  // reply is read and checked in full either way.
  std::string text = Remote().ReadReplyText();
  if (password)
    *password = std::move(text);
}

// ---------------------------------------------------------------------------
// Navigation

void TDataCursor::RemotePositionRequest(std::uint16_t code, bool withPosition) {
  // The common form of a request answered by a cursor state alone. The position goes along when
  // the server has to start from where the client stands, as RemoteResetRange asks for.
  TSessionLock lock(*this);
  BeginCursorRequest(code);
  if (withPosition)
    WritePosition();
  RunRequest();
  ReadCursorState();
}

void TDataCursor::RemoteSetIndexName(std::string_view name) {
  {
    TSessionLock lock(*this);
    BeginCursorRequest(REQUEST_SETINDEXNAME);
    // The position is written while the old index is still active, because remoteKey_ and the key
    // length belong to it. The state that comes back may carry a key of the new index with another
    // length, which is why that length is taken from the reply.
    WritePosition();
    WriteRequestParam(name.data(), static_cast<std::uint32_t>(name.size()));
    RunRequest();
    ReadCursorState();
  }
  // The server has accepted the name; the mirror finds it the same way.
  DropRange();
  const std::int32_t count = GetSecondaryIndexCount();
  // Runs to count inclusive: 0 is the primary index and 1 to count are the secondary ones. If no
  // name matches, the mirror keeps the index it had.
  for (std::int32_t i = 0; i <= count; ++i) {
    if (Win1252SameTextNoCase(name, IndexFile().GetIndexDefinition(i).Name.View())) {
      SelectIndex(static_cast<std::uint8_t>(i));
      break;
    }
  }
  UpdateFilterFlag();
}

void TDataCursor::RemoteSetToRecNo(std::int32_t recNo) {
  TSessionLock lock(*this);
  BeginCursorRequest(REQUEST_SETTORECNO);
  // The record number is absolute, so the current position is not sent along.
  WriteValue(*this, recNo);
  RunRequest();
  ReadCursorState();
}

// Steps one record, asking the server only when no kept block serves. If a block of 3 came back
// full, the first step sends the request, the second and third read on from the copy, and the
// fourth sends a new one. Each entry of the block holds a result code, a cursor state and a record
// image.
std::uint16_t TDataCursor::RemoteStep(bool forward, std::uint8_t* record) {
  const std::uint16_t code = forward ? REQUEST_GETNEXTRECORD : REQUEST_GETPRIORRECORD;
  TSessionLock lock(*this);
  if (!RemoteBlockServes(code)) {
    // What is left of an older block must not answer should this request
    // fail after it went out.
    keptReply_.clear();
    keptPosition_ = 0;
    BeginCursorRequest(code);
    WritePosition();
    // A block size of 0 or less is sent as 1, so that a step always asks for at least one record.
    WriteValue<std::int32_t>(*this, std::max<std::int32_t>(1, RemoteBlockSize));
    RunRequest();
    KeepReply();
  }
  // The state is applied before the result is looked at, so that the begin and end flags follow
  // the server also when there is no record to return.
  std::uint16_t result = 0;
  ReadKeptExact(&result, 2);
  ReadKeptCursorState();
  if (result != 0) {
    // An entry without a record still carries a record parameter. It has to be skipped, or the
    // next step would start reading in the middle of this entry.
    SkipKeptReplyParam();
    if (record)
      ClearRecordBuffer(record);
    return result;
  }
  // Without a caller's buffer the record goes straight into the cursor's own. With one it is read
  // and calculated there and then copied, so both end up holding the calculated fields.
  std::uint8_t* into = record ? record : recordBuffers_[0].data();
  ReadKeptExact(into, static_cast<std::uint32_t>(recordSize_));
  CalcFields(into);
  if (record)
    std::memcpy(recordBuffers_[0].data(), record, recordBuffers_[0].size());
  return 0;
}

std::uint16_t TDataCursor::RemoteGetCurRecord(std::uint8_t* record, bool lockForEdit) {
  std::uint16_t result = 0;
  {
    TSessionLock lock(*this);
    BeginCursorRequest(REQUEST_GETCURRECORD);
    WritePosition();
    // The request needs a full record image. Zeros stand in when the caller passes no record.
    std::vector<std::uint8_t> given(static_cast<std::size_t>(recordSize_), 0);
    if (record)
      std::memcpy(given.data(), record, given.size());
    WriteRequestParam(given.data(), static_cast<std::uint32_t>(given.size()));
    WriteValue<std::uint8_t>(*this, lockForEdit ? 1 : 0);
    RunRequest();
    result = ReadReplyValue<std::uint16_t>(Remote(), Engine());
    ReadCursorState();
    // The image is part of the reply whatever the result is, so recordBuffers_[0] is overwritten
    // even when the read or the lock failed. The caller's buffer is cleared in that case, further
    // down.
    ReadReplyExact(Remote(), Engine(), recordBuffers_[0].data(), static_cast<std::uint32_t>(recordSize_));
  }
  if (result == 0)
    CalcFields(recordBuffers_[0].data());
  // An attempt to begin an edit that fails resets this to 0, so no record counts as being edited.
  // A plain read leaves the member alone.
  if (lockForEdit)
    editBegunOn_ = result == 0 ? physicalRecord_ : 0;
  if (result == 0 && lockForEdit) {
    // Buffer 1 keeps the record as it was when the edit began, calculated fields included, while
    // buffer 0 holds the current one. With pessimistic locking the lock is also noted on the local
    // table, where RemotePost and RemoteCancelRecord look for it later.
    std::memcpy(recordBuffers_[1].data(), recordBuffers_[0].data(), recordBuffers_[0].size());
    if (GetSession().LockProtocol() == lpPessimistic)
      table_->LockRecord(physicalRecord_);
  }
  if (record) {
    if (result == 0)
      std::memcpy(record, recordBuffers_[0].data(), recordBuffers_[0].size());
    else
      ClearRecordBuffer(record);
  }
  return result;
}

// Fetches a copy of the current record and gives it BLOBs of its own. The session lock is released
// before the BLOB work, because each OpenBlob and FreeBlob may run exchanges of its own.
std::uint16_t TDataCursor::RemoteCloneCurRecord(std::uint8_t* record) {
  std::uint16_t result = 0;
  {
    TSessionLock lock(*this);
    BeginCursorRequest(REQUEST_CLONECURRECORD);
    WritePosition();
    RunRequest();
    result = ReadReplyValue<std::uint16_t>(Remote(), Engine());
    ReadCursorState();
    if (record)
      ReadReplyExact(Remote(), Engine(), record, static_cast<std::uint32_t>(recordSize_));
  }
  if (record && result == 0)
    CalcFields(record);
  if (record && result == 0) {
    // The copy owns new BLOBs holding the values, as a local clone does:
    // opening the original's references for writing would make a post
    // store the copy over the original's chain.
    std::vector<std::uint8_t> source(record, record + recordSize_);
    std::vector<std::uint8_t> bytes;
    for (std::int32_t n = 1; n <= GetFieldCount(); ++n) {
      const TFieldDefinition* d = BlobFieldOf(n, false);
      // Fields that are not BLOBs, and BLOB fields whose first byte is 0 and so hold no value,
      // keep what the copy already has.
      if (!d || record[d->Offset] == 0)
        continue;
      // The original's references are read through the separate copy in source, because record is
      // being rewritten field by field. Each source BLOB is freed again before the new one is
      // opened.
      const std::uint32_t size = OpenBlob(n, source.data(), bmReadOnly);
      bytes.resize(size);
      const std::uint32_t read = size > 0 ? GetBlob(n, source.data(), 0, bytes.data(), size, false) : 0;
      FreeBlob(n, source.data(), false);
      // Clears the field's nine bytes, one flag byte and two 4-byte halves, so that the open that
      // follows starts without any trace of the original's reference.
      std::memset(record + d->Offset, 0, 9);
      OpenBlob(n, record, bmReadWrite);
      // Stores the number of bytes actually read, which may be fewer than the size reported at the
      // open. An empty value is opened and stored with length 0.
      PutBlob(n, record, 0, bytes.data(), read, false);
    }
  }
  return result;
}

bool TDataCursor::RemoteSetToBookmark(const std::uint8_t* bookmark, bool trust, bool skipChangeCheck) {
  TSessionLock lock(*this);
  BeginCursorRequest(REQUEST_SETTOBOOKMARK);
  // The caller's bookmark must hold at least the active index's key length in bytes.
  WriteRequestParam(bookmark, GetKeyLength());
  WriteValue<std::uint8_t>(*this, trust ? 1 : 0);
  WriteValue<std::uint8_t>(*this, skipChangeCheck ? 1 : 0);
  RunRequest();
  // The state is applied even when the bookmark was not found, so false does not mean that the
  // cursor stayed where it was.
  const bool found = ReadReplyValue<std::uint8_t>(Remote(), Engine()) != 0;
  ReadCursorState();
  return found;
}

// ---------------------------------------------------------------------------
// Find, locate, ranges

bool TDataCursor::RemoteFind(bool keysReady, const std::uint8_t* values, std::uint8_t* result,
                             std::uint16_t partialLength, bool nearest, std::int32_t fieldCount) {
  // The key is built from the record here, but not filled for a partial search as SeekPartial does
  // locally. The field count and partial length travel beside it so that the server can do that.
  std::uint8_t key[kKeyBufferSize] = {};
  BuildSearchKey(keysReady, values, key);
  TSessionLock lock(*this);
  BeginCursorRequest(REQUEST_FIND);
  WritePosition();
  WriteRequestParam(key, GetKeyLength());
  WriteValue<std::int32_t>(*this, fieldCount);
  WriteValue<std::uint8_t>(*this, nearest ? 1 : 0);
  WriteValue<std::uint16_t>(*this, partialLength);
  // Tells the server whether to add the record to the reply. It must agree with the test of result
  // after the state, or the reply and the reads no longer match.
  WriteValue<std::uint8_t>(*this, result ? 1 : 0);
  RunRequest();
  const bool found = ReadReplyValue<std::uint8_t>(Remote(), Engine()) != 0;
  ReadCursorState();
  if (result) {
    // The record is read straight into the caller's buffer, so the buffer changes even when
    // nothing was found. RemoteLocate avoids this with a copy of its own.
    ReadReplyExact(Remote(), Engine(), result, static_cast<std::uint32_t>(recordSize_));
    if (found)
      CalcFields(result);
  }
  return found;
}

bool TDataCursor::RemoteLocate(std::int32_t fieldCount, const std::int16_t* fields, std::uint8_t* result,
                               std::uint16_t partialLength, bool caseInsensitive, const std::uint8_t* values) {
  std::int16_t numbers[kLocateFieldSlots] = {};
  // The clamp keeps the loop inside the fixed array: a negative count becomes 0 and one that is
  // too large is cut. The whole array is sent, with 0 in the slots that are not used.
  const std::int32_t count = std::clamp<std::int32_t>(fieldCount, 0, kLocateFieldSlots);
  for (std::int32_t i = 0; i < count; ++i)
    numbers[i] = fields[i];
  TSessionLock lock(*this);
  BeginCursorRequest(REQUEST_LOCATE);
  WritePosition();
  WriteValue<std::int16_t>(*this, static_cast<std::int16_t>(count));
  WriteRequestParam(numbers, sizeof numbers);
  WriteRequestParam(values, static_cast<std::uint32_t>(recordSize_));
  WriteValue<std::uint8_t>(*this, caseInsensitive ? 1 : 0);
  WriteValue<std::uint16_t>(*this, partialLength);
  WriteValue<std::uint8_t>(*this, result ? 1 : 0);
  RunRequest();
  const bool found = ReadReplyValue<std::uint8_t>(Remote(), Engine()) != 0;
  ReadCursorState();
  if (result) {
    // As a local locate: the caller's buffer changes only when a record was
    // found.
    std::vector<std::uint8_t> record(static_cast<std::size_t>(recordSize_));
    ReadReplyExact(Remote(), Engine(), record.data(), static_cast<std::uint32_t>(record.size()));
    if (found) {
      std::memcpy(result, record.data(), record.size());
      CalcFields(result);
    }
  }
  return found;
}

void TDataCursor::RemoteSetRange(bool keysReady, const std::uint8_t* start, std::int32_t startFieldCount,
                                 const std::uint8_t* end, std::int32_t endFieldCount) {
  // An open end goes as the lowest or highest key of the index: a zero key
  // could not be told from a range that ends at NULL.
  std::uint8_t startKey[kKeyBufferSize] = {};
  // Both keys are prepared in local buffers, so the cursor's current range stays intact until the
  // server has accepted the new one.
  std::uint8_t endKey[kKeyBufferSize] = {};
  if (start)
    BuildSearchKey(keysReady, start, startKey);
  else
    LowestKey(startKey);
  if (end)
    BuildSearchKey(keysReady, end, endKey);
  else
    HighestKey(endKey);
  {
    TSessionLock lock(*this);
    BeginCursorRequest(REQUEST_SETRANGE);
    WritePosition();
    WriteRequestParam(startKey, GetKeyLength());
    // An open end sends 0 fields whatever count the caller gave, because its key was made here and
    // not taken from field values.
    WriteValue<std::int32_t>(*this, start ? startFieldCount : 0);
    WriteRequestParam(endKey, GetKeyLength());
    WriteValue<std::int32_t>(*this, end ? endFieldCount : 0);
    RunRequest();
    ReadCursorState();
  }
  // Reached only when the request succeeded. Unlike a local SetRange, the keys are kept as sent,
  // without the low or high filling for partly given fields.
  std::memcpy(rangeStartKey_.data(), startKey, GetKeyLength());
  std::memcpy(rangeEndKey_.data(), endKey, GetKeyLength());
  rangeApplied_ = true;
}

void TDataCursor::RemoteResetRange() {
  // The server goes first: if it refuses, the error leaves the local range keys and flag
  // unchanged, still matching the server's.
  RemotePositionRequest(REQUEST_RESETRANGE, true);
  DropRange();
}

// ---------------------------------------------------------------------------
// Record posts and their BLOBs

namespace {

constexpr std::int64_t kIndexSecondOptionVersion = 42500;

// A BLOB field is a flag byte followed by two 4-byte halves. The first half holds either the first
// block of a stored value or, while the value is open, its handle negated.
std::int32_t BlobFirstHalf(const std::uint8_t* record, const TFieldDefinition& d) {
  return LoadLE<std::int32_t>(record + d.Offset + 1);
}

}  // namespace

std::vector<std::uint8_t> TDataCursor::RemoteRecordImage(const std::uint8_t* record) const {
  std::vector<std::uint8_t> image(record, record + recordSize_);
  // The server knows its own handles only; a value opened without it goes
  // as the stored reference.
  for (const TOpenBlob& open : openBlobs_) {
    const TBlobBuffer& blob = *open.Buffer;
    const TFieldDefinition& d = *blob.FieldDefinition;
    // An open BLOB belongs to this record only if the field holds its handle negated, so one
    // opened for another record is passed over. The first test keeps the nine bytes of the field
    // inside the image.
    if (std::int32_t(d.Offset) + 9 > recordSize_ || BlobFirstHalf(image.data(), d) != -open.Handle)
      continue;
    if (blob.RemoteHandle != 0) {
      // Replaces the client's handle by the server's, still negated: with client handle 3 and
      // server handle 12, the field goes from -3 to -12 in the image while the caller's record
      // keeps -3.
      StoreLE(image.data() + d.Offset + 1, -blob.RemoteHandle);
    } else {
      StoreLE(image.data() + d.Offset + 1, blob.FirstBlock);
      StoreLE(image.data() + d.Offset + 5, blob.BlobIdentifier);
      image[d.Offset] = blob.FirstBlock != 0 ? 1 : 0;
    }
  }
  return image;
}

// Writes a count and then each changed BLOB. The conditions in the counting loop and in the
// writing loop must stay the same, because the server relies on the count to know where the list
// ends.
void TDataCursor::WriteRemoteChangedBlobs() {
  std::int32_t count = 0;
  for (const TOpenBlob& open : openBlobs_)
    if (open.Buffer->Changed && open.Buffer->Mode != bmRecordRead && open.Buffer->RemoteHandle != 0)
      ++count;
  WriteValue(*this, count);
  for (const TOpenBlob& open : openBlobs_) {
    const TBlobBuffer& blob = *open.Buffer;
    if (!blob.Changed || blob.Mode == bmRecordRead || blob.RemoteHandle == 0)
      continue;
    WriteValue(*this, blob.RemoteHandle);
    WriteValue<std::uint8_t>(*this, blob.FreeOnRelease ? 1 : 0);
    // An empty value is sent as size 0 with no bytes parameter after it, so the reader has to look
    // at the size first.
    WriteValue(*this, blob.GetSize());
    if (blob.GetSize() > 0)
      WriteRequestParam(blob.GetData(), blob.GetSize());
  }
}

void TDataCursor::RemotePost(const TRemotePost& post) {
  // The image is made before the session lock is taken, as it needs nothing but the cursor's own
  // open BLOBs.
  const std::vector<std::uint8_t> image = RemoteRecordImage(post.Record);
  const bool withBlobs = post.Code != REQUEST_DELETERECORD;
  {
    TSessionLock lock(*this);
    // Records left in a kept block may no longer be true after the post, so the block is dropped
    // before the request goes out and stays dropped if the post fails.
    keptReply_.clear();
    keptPosition_ = 0;
    BeginCursorRequest(post.Code);
    WritePosition();
    WriteRequestParam(image.data(), static_cast<std::uint32_t>(image.size()));
    // The parameters differ by request: the unlock flag goes with a modify alone, and a delete
    // carries no BLOB list. The reading side must branch in the same way.
    if (post.Code == REQUEST_MODIFYRECORD)
      WriteValue<std::uint8_t>(*this, post.UnlockAfter ? 1 : 0);
    WriteValue<std::uint8_t>(*this, post.ResyncAfter ? 1 : 0);
    if (withBlobs)
      WriteRemoteChangedBlobs();
    RunRequest();
    // Has to come before the cursor state is read, since that replaces physicalRecord_ and the
    // lock to release is the one on the record just posted.
    if (post.Code == REQUEST_MODIFYRECORD && post.UnlockAfter && GetSession().LockProtocol() == lpPessimistic &&
        physicalRecord_ > 0 && table_->IsRecordLocked(physicalRecord_))
      table_->UnlockRecord(physicalRecord_);
    ReadCursorState();
  }
  // A delete sent no values, so the open BLOBs keep their changed marks and stay in the list.
  if (!withBlobs)
    return;
  // The server stored the values and freed its flagged buffers.
  for (TOpenBlob& open : openBlobs_)
    if (open.Buffer->Mode != bmRecordRead && open.Buffer->RemoteHandle != 0)
      open.Buffer->Changed = false;
  // Removes every buffer marked to be freed, changed or not, so that the client's list matches
  // what the server still holds.
  std::erase_if(openBlobs_, [](const TOpenBlob& b) { return b.Buffer->FreeOnRelease; });
}

void TDataCursor::RemoteCancelRecord() {
  {
    TSessionLock lock(*this);
    BeginCursorRequest(REQUEST_CANCELRECORD);
    RunRequest();
  }
  // The local mark is dropped only once the server has accepted the cancel. The test of the lock
  // avoids unlocking a record that was not locked, as when an insert is cancelled.
  if (GetSession().LockProtocol() == lpPessimistic && physicalRecord_ > 0 && table_->IsRecordLocked(physicalRecord_))
    table_->UnlockRecord(physicalRecord_);
}

void TDataCursor::RemoteOpenBlob(std::int32_t field, std::uint8_t* record, std::uint8_t mode, const TBlobOpen& how,
                                 TBlobBuffer& blob) {
  const TFieldDefinition& d = BlobField(field, how.TableField);
  // The server's version of the record goes into a separate buffer, because the caller's record
  // must go on holding the client's handle and not the server's.
  std::vector<std::uint8_t> returned(static_cast<std::size_t>(recordSize_));
  std::vector<std::uint8_t> value;
  {
    TSessionLock lock(*this);
    BeginCursorRequest(REQUEST_OPENBLOB);
    WriteValue(*this, static_cast<std::int16_t>(field));
    WriteRequestParam(record, static_cast<std::uint32_t>(recordSize_));
    WriteValue<std::uint8_t>(*this, mode);
    WriteValue<std::uint8_t>(*this, how.TableField ? 1 : 0);
    WriteValue<std::uint8_t>(*this, how.FreeOnRelease ? 1 : 0);
    RunRequest();
    TRemoteHandler& remote = Remote();
    ReadReplyExact(remote, Engine(), returned.data(), static_cast<std::uint32_t>(returned.size()));
    const auto length = ReadReplyValue<std::uint32_t>(remote, Engine());
    if (length > 0) {
      // The value is as long as its bytes item: a length item that says
      // otherwise is a damaged reply.
      std::string bytes = remote.ReadReplyText();
      if (bytes.size() != length)
        Engine().RaiseError(KESTRO_UNCOMPRESS);
      value.assign(bytes.begin(), bytes.end());
    }
  }
  const std::int32_t serverFirst = BlobFirstHalf(returned.data(), d);
  // An open value must come back as a negative number. Zero or more is no handle, and INT32_MIN is
  // refused because its negation does not fit in 32 bits.
  if (serverFirst >= 0 || serverFirst == INT32_MIN)
    Engine().RaiseError(KESTRO_UNCOMPRESS);
  // A field value of -5 means server handle 5. The contents then equal what the server holds, so
  // the buffer is marked unchanged and a post will not send it back unless it is written to.
  blob.RemoteHandle = -serverFirst;
  blob.AssignContents(std::move(value));
  blob.Changed = false;
}

void TDataCursor::RemoteFreeBlob(std::int32_t field, std::uint8_t* record, bool tableField, std::uint8_t flag,
                                 std::int32_t serverHandle) {
  const TFieldDefinition& d = BlobField(field, tableField);
  // The handle is put into a copy of the record, so the caller's record is not altered. The server
  // finds its BLOB by this negated handle, as in the images RemoteRecordImage makes.
  std::vector<std::uint8_t> image(record, record + recordSize_);
  StoreLE(image.data() + d.Offset + 1, -serverHandle);
  TSessionLock lock(*this);
  BeginCursorRequest(REQUEST_FREEBLOB);
  WriteValue(*this, static_cast<std::int16_t>(field));
  WriteRequestParam(image.data(), static_cast<std::uint32_t>(image.size()));
  WriteValue<std::uint8_t>(*this, tableField ? 1 : 0);
  WriteValue<std::uint8_t>(*this, flag);
  RunRequest();
}

void TDataCursor::RemoteFreeAllBlobs(bool all) {
  TSessionLock lock(*this);
  BeginCursorRequest(REQUEST_FREEALLBLOBS);
  WriteValue<std::uint8_t>(*this, all ? 1 : 0);
  RunRequest();
}

// ---------------------------------------------------------------------------
// Flushes, locks and semaphores

void TDataCursor::RemoteFlush(const TCursorFlush* how) {
  TSessionLock lock(*this);
  // A null argument selects the flush of the operating system's buffers, which takes no options.
  // Otherwise the five flags follow in this order.
  BeginCursorRequest(how ? REQUEST_FLUSHBUFFERS : REQUEST_FLUSHOSBUFFERS);
  if (how) {
    WriteValue<std::uint8_t>(*this, how->Force ? 1 : 0);
    WriteValue<std::uint8_t>(*this, how->Trim ? 1 : 0);
    WriteValue<std::uint8_t>(*this, how->DataChanged ? 1 : 0);
    WriteValue<std::uint8_t>(*this, how->IndexChanged ? 1 : 0);
    WriteValue<std::uint8_t>(*this, how->BlobChanged ? 1 : 0);
  }
  RunRequest();
}

void TDataCursor::RemoteLockTable() {
  // The mark first: it refuses what the server need not be asked about.
  table_->LockTable();
  // If the server refuses the lock or the exchange fails, the local mark is taken back, so that
  // the table does not count as locked on the client alone.
  try {
    TSessionLock lock(*this);
    BeginCursorRequest(REQUEST_LOCKTABLE);
    RunRequest();
    ReadCursorState();
  } catch (...) {
    DropDuringUnwind([this] { table_->UnlockTable(); });
    throw;
  }
}

void TDataCursor::RemoteUnlockTable() {
  // An unlock without a lock is refused here without asking the server. The local mark goes last,
  // so it stays in place if the server's unlock fails.
  if (!table_->TableLocked())
    RaiseError(KESTRO_UNLOCKFAILED);
  {
    TSessionLock lock(*this);
    BeginCursorRequest(REQUEST_UNLOCKTABLE);
    RunRequest();
  }
  table_->UnlockTable();
}

void TDataCursor::RemoteUnlockRecord(std::int32_t n) {
  TSessionLock lock(*this);
  BeginCursorRequest(REQUEST_UNLOCKRECORD);
  WritePosition();
  WriteValue(*this, n);
  RunRequest();
}

bool TDataCursor::RemoteSemaphore(std::uint16_t code, std::int32_t n) {
  TSessionLock lock(*this);
  BeginCursorRequest(code);
  WriteValue(*this, n);
  RunRequest();
  return ReadReplyValue<std::uint8_t>(Remote(), Engine()) != 0;
}

// ---------------------------------------------------------------------------
// Indexes and table operations

void TDataCursor::RemoteAddIndex(const TIndexDefinition& definition, bool primary, std::uint8_t option1,
                                 std::uint8_t option2) {
  {
    TSessionLock lock(*this);
    BeginCursorRequest(primary ? REQUEST_ADDPRIMARYINDEX : REQUEST_ADDSECONDARYINDEX);
    WritePosition();
    // The definition is sent as the bytes of the structure itself, so its layout in memory is also
    // the layout of the request.
    WriteRequestParam(&definition, sizeof definition);
    WriteValue(*this, option1);
    // A server before 4.25 is not sent the second option at all, and option2 has no effect there.
    if (GetServerVersion() >= kIndexSecondOptionVersion)
      WriteValue(*this, option2);
    RunRequest();
    ReadCursorState();
  }
  // The local definitions change only after the server has built the index and the state has been
  // read, so a failure leaves them as they were.
  if (primary)
    IndexFile().SetPrimaryIndex(definition);
  else
    IndexFile().AddSecondaryIndex(definition);
}

void TDataCursor::RemoteDeleteIndex(const std::string_view* name) {
  TSessionLock lock(*this);
  // No name means all indexes. The local definitions are not touched here, so bringing them up to
  // date is left to the caller.
  BeginCursorRequest(name ? REQUEST_DELETEINDEX : REQUEST_DELETEALLINDEXES);
  WritePosition();
  if (name)
    WriteRequestParam(name->data(), static_cast<std::uint32_t>(name->size()));
  RunRequest();
  ReadCursorState();
}

void TDataCursor::WriteRemoteTableSettings(const TCreateTableOptions& options, std::int32_t pageSize,
                                           std::int32_t blockSize) {
  WriteValue(*this, options.LocaleId);
  WriteValue(*this, options.UserMajorVersion);
  WriteValue(*this, options.UserMinorVersion);
  WriteValue<std::uint8_t>(*this, options.Encrypted ? 1 : 0);
  // The password parameter is sent even for a table that is not encrypted, as an empty text,
  // because the parameters are told apart by their order.
  cursor_remote::WriteText(*this, options.Encrypted ? std::string_view(options.Password) : std::string_view());
  cursor_remote::WriteText(*this, options.Description);
  WriteValue(*this, pageSize);
  WriteValue(*this, blockSize);
  WriteValue(*this, options.LastAutoInc);
  if (options.StopWords) {
    WriteValue<std::int32_t>(*this, options.StopWords->Count());
    for (int i = 0; i < options.StopWords->Count(); ++i)
      cursor_remote::WriteText(*this, (*options.StopWords)[i]);
  } else {
    // A count of -1 says that no list was given, which the server can tell from 0, a list given
    // but empty.
    WriteValue<std::int32_t>(*this, -1);
  }
  cursor_remote::WriteText(*this, CharSetToString(options.SpaceChars));
  cursor_remote::WriteText(*this, CharSetToString(options.IncludeChars));
}

void TDataCursor::WriteRemoteDefinitions(std::int32_t fieldCount, const TFieldDefinition* fields,
                                         std::int32_t indexCount, const TIndexDefinition* indexes) {
  WriteValue(*this, static_cast<std::int16_t>(fieldCount));
  for (std::int32_t i = 0; i < fieldCount; ++i)
    WriteRequestParam(&fields[i], sizeof fields[i]);
  WriteValue(*this, static_cast<std::uint8_t>(indexCount));
  // indexCount counts the secondary indexes only, so the loop includes slot 0, the primary. With
  // an indexCount of 2 three definitions are sent, followed by the text index, and the caller's
  // array must reach as far as kTextIndexSlot.
  for (std::int32_t i = 0; i <= indexCount; ++i)
    WriteRequestParam(&indexes[i], sizeof indexes[i]);
  WriteRequestParam(&indexes[kTextIndexSlot], sizeof indexes[kTextIndexSlot]);
}

void TDataCursor::RemoteCreateTable(const TCreateTableOptions& options, std::int32_t pageSize,
                                    std::int32_t blockSize, std::int32_t fieldCount, const TFieldDefinition* fields,
                                    std::int32_t indexCount, const TIndexDefinition* indexes) {
  TSessionLock lock(*this);
  BeginCursorRequest(REQUEST_CREATETABLE);
  cursor_remote::WriteText(*this, tableName_);
  WriteValue<std::uint8_t>(*this, TemporaryFiles ? 1 : 0);
  WriteRemoteTableSettings(options, pageSize, blockSize);
  // The order of the parts is fixed: name, temporary flag, settings, overwrite flag, definitions.
  // No cursor state is read back, so the cursor's position members stay as they are.
  WriteValue<std::uint8_t>(*this, options.Overwrite ? 1 : 0);
  WriteRemoteDefinitions(fieldCount, fields, indexCount, indexes);
  RunRequest();
}

void TDataCursor::RemoteTableRequest(std::uint16_t code, const std::string_view* newName) {
  TSessionLock lock(*this);
  BeginCursorRequest(code);
  WriteRequestParam(tableName_.data(), static_cast<std::uint32_t>(tableName_.size()));
  // The second name is written only when given, so the code passed in must be one that expects
  // exactly the parameters chosen here.
  if (newName)
    WriteRequestParam(newName->data(), static_cast<std::uint32_t>(newName->size()));
  RunRequest();
}

void TDataCursor::RemoteEmptyTable() {
  TSessionLock lock(*this);
  // The kept records are about to disappear, so they are dropped before the request: even if it
  // fails after going out, no later step can return one of them.
  keptReply_.clear();
  keptPosition_ = 0;
  BeginCursorRequest(REQUEST_EMPTYTABLE);
  RunRequest();
  ReadCursorState();
}

}  // namespace kestro

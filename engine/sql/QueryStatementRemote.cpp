// The remote statement: each step of a statement of a remote session is
// one request to the server, which runs the statement over its own engine
// under the handle it gave at create. Every request holds the session's
// request lock from its first item to the last item of its reply; the
// server's callbacks are answered while waiting for the reply.
//
// Items by request (one request parameter each):
//   CREATESTMT   directory handle int32          -> statement handle int32
//   PREPARESTMT  handle, text length int32, text, request live, row limit
//                int32, [start line, start column int32 from 4.09]
//                -> kind, live result, borrowed result, select all (1 byte
//                   each), [parameter count int32 above 4.03], then for a
//                   kind other than SELECT [its table name from 4.01]; for
//                   a SELECT its result: a live one's database name and
//                   [its directory handle int32 from 4.24], then the result
//                   cursor's description (TDataCursor::ReadResultCursor)
//   EXECUTESTMT  handle, the parameters (WriteFieldValues), [generate plan
//                from 4.11], has progress, has data lost, has log
//                -> execution time float64, rows affected int32, [plan
//                   length int32 and plan text, from 4.11 when asked],
//                   SELECT: the result cursor's state; START TRANSACTION:
//                   [table count int32 and the names, from 4.06]
//   FREESTMT     handle                          -> nothing
// Callbacks while waiting: 2 table progress (percent int16), 3 query
// progress (percent int16, abort byte; answered with the abort byte), 4 a
// step (text, percent int16), 5 a log line (text), 6 data lost (cause byte,
// context text, continue byte, stop-asking byte; answered with continue and
// stop-asking). A text item holds at most 255 characters.
//
// The result cursor is opened by an OPENCURSOR of its own once the prepare
// reply is read; for a live result with chosen columns that reply ends with
// the field list. A copied result lies in the directory "Remote_Query".
//
// A reply that is short, long or out of range is refused with 15002
// (KESTRO_UNCOMPRESS) before anything of it is used. An EXECUTESTMT whose
// reply is lost is sent again only when it is a SELECT without INTO: any
// other statement may have changed the database already (11276 then).
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string_view>

#include "engine/core/cursor/DataCursor.h"
#include "engine/core/engine/DataEngine.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/sessions/DataSession.h"
#include "engine/core/sessions/RemoteRequests.h"
#include "engine/core/tables/DataDirectory.h"
#include "engine/core/files/Definitions.h"
#include "engine/library/text/DataTypes.h"
#include "engine/sql/DataQuery.h"
#include "engine/sql/QueryStatement.h"

namespace kestro {

namespace {

// Server versions at which the items change.
constexpr std::int64_t kTableNameVersion = 40100;    // the prepared table name
constexpr std::int64_t kParamCountAbove = 40300;     // the parameter count (above it)
constexpr std::int64_t kTransactionListVersion = 40600;
constexpr std::int64_t kStartPositionVersion = 40900;
constexpr std::int64_t kPlanVersion = 41100;
constexpr std::int64_t kResultDirectoryHandleVersion = 42400;

constexpr std::string_view kCopiedResultDatabase = "Remote_Query";

constexpr std::uint16_t kCallbackTableProgress = 2;
constexpr std::uint16_t kCallbackQueryProgress = 3;
constexpr std::uint16_t kCallbackSteppedProgress = 4;
constexpr std::uint16_t kCallbackLog = 5;
constexpr std::uint16_t kCallbackDataLost = 6;

constexpr std::size_t kMaxTextItem = 255;

template <typename T>
void WriteValue(TRemoteHandler& remote, T value) {
  remote.WriteRequestParam(&value, sizeof value);
}

void WriteText(TRemoteHandler& remote, std::string_view text) {
  remote.WriteRequestParam(text.data(), static_cast<std::uint32_t>(text.size()));
}

std::uint8_t Flag(bool on) { return on ? 1 : 0; }

// A 0 or 1 byte.
bool ReadFlag(TRemoteHandler& remote, TDataEngine& engine) {
  const auto value = ReadReplyValue<std::uint8_t>(remote, engine);
  if (value > 1)
    engine.RaiseError(KESTRO_UNCOMPRESS);
  return value != 0;
}

std::string ReadTextItem(TRemoteHandler& remote, TDataEngine& engine) {
  std::string text = remote.ReadReplyText();
  if (text.size() > kMaxTextItem)
    engine.RaiseError(KESTRO_UNCOMPRESS);
  return text;
}

// Whether the word INTO stands in Text outside string literals and quoted
// names: such a SELECT creates a table.
bool HasIntoWord(std::string_view text) {
  char quote = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote) {
      if (c == quote)
        quote = 0;
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
      continue;
    }
    if (c == '[') {
      quote = ']';
      continue;
    }
    auto isWordChar = [](char ch) {
      return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_';
    };
    if (!isWordChar(c) || (i > 0 && isWordChar(text[i - 1])) || i + 4 > text.size())
      continue;
    std::string word(text.substr(i, 4));
    for (char& ch : word)
      if (ch >= 'a' && ch <= 'z')
        ch = static_cast<char>(ch - 'a' + 'A');
    if (word == "INTO" && (i + 4 == text.size() || !isWordChar(text[i + 4])))
      return true;
  }
  return false;
}

}  // namespace

bool TQueryStatement::IsRemote() const { return GetSession().IsRemote(); }

void TQueryStatement::RemoteSendAndReceive(TRemoteHandler& remote) {
  remote.FinishRequest();
  remote.SendAndReceive([this, &remote](std::uint16_t kind) { AnswerRemoteCallback(remote, kind); });
  remote.CheckReply();
}

void TQueryStatement::AnswerRemoteCallback(TRemoteHandler& remote, std::uint16_t kind) {
  TDataEngine& engine = directory_.Engine();
  switch (kind) {
    case kCallbackTableProgress: {
      const auto percent = ReadReplyValue<std::uint16_t>(remote, engine);
      if (OnProgress)
        OnProgress(percent);
      return;
    }
    case kCallbackQueryProgress: {
      const auto percent = ReadReplyValue<std::uint16_t>(remote, engine);
      bool abort = ReadReplyValue<std::uint8_t>(remote, engine) != 0;
      if (OnProgress)
        abort = !OnProgress(percent);
      remoteAborted_ = remoteAborted_ || abort;
      remote.AnswerCallback({Flag(abort)});
      return;
    }
    case kCallbackSteppedProgress: {
      const std::string step = ReadTextItem(remote, engine);
      const auto percent = ReadReplyValue<std::uint16_t>(remote, engine);
      if (OnStepProgress)
        OnStepProgress(step, percent);
      return;
    }
    case kCallbackLog: {
      const std::string message = ReadTextItem(remote, engine);
      if (OnLog)
        OnLog(message);
      return;
    }
    case kCallbackDataLost: {
      const auto cause = ReadReplyValue<std::uint8_t>(remote, engine);
      const std::string context = ReadTextItem(remote, engine);
      bool continueOn = ReadReplyValue<std::uint8_t>(remote, engine) != 0;
      bool stopAsking = ReadReplyValue<std::uint8_t>(remote, engine) != 0;
      if (OnDataLost)
        OnDataLost(cause, context, stopAsking, continueOn);
      remote.AnswerCallback({Flag(continueOn), Flag(stopAsking)});
      return;
    }
    default:
      // Not a statement's callback: the waiting goes on for the reply.
      return;
  }
}

void TQueryStatement::RemoteCreate() {
  TDataSession& session = GetSession();
  TRemoteHandler& remote = session.Remote();
  std::lock_guard<std::recursive_mutex> lock(session.RequestLock());
  remote.CheckConnected();
  remote.SetRequestCode(REQUEST_CREATESTMT);
  remote.BeginRequest();
  // A second create only leaves an unused handle on the server.
  remote.SetRequestResendable();
  WriteValue(remote, directory_.RemoteDirectoryHandle);
  RemoteSendAndReceive(remote);
  const auto handle = ReadReplyValue<std::int32_t>(remote, directory_.Engine());
  if (handle == 0)
    directory_.Engine().RaiseError(KESTRO_UNCOMPRESS);
  RemoteHandle = handle;
}

void TQueryStatement::RemoteFree() noexcept {
  if (RemoteHandle == 0)
    return;
  try {
    TDataSession& session = GetSession();
    TRemoteHandler& remote = session.Remote();
    std::lock_guard<std::recursive_mutex> lock(session.RequestLock());
    remote.CheckConnected();
    remote.SetRequestCode(REQUEST_FREESTMT);
    remote.BeginRequest();
    WriteValue(remote, RemoteHandle);
    RemoteSendAndReceive(remote);
  } catch (...) {
    // The server frees its statements with the session at the latest.
  }
  RemoteHandle = 0;
}

void TQueryStatement::RemotePrepare(std::string_view text, std::int32_t startLine, std::int32_t startColumn) {
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    RaiseExecutionError("Statement text too long");
  TDataSession& session = GetSession();
  TDataEngine& engine = directory_.Engine();
  TRemoteHandler& remote = session.Remote();
  std::lock_guard<std::recursive_mutex> lock(session.RequestLock());
  // The server lets the previous result go with this prepare.
  CloseRemoteResult();
  const std::int64_t version = remote.ServerVersion();
  remote.CheckConnected();
  remote.SetRequestCode(REQUEST_PREPARESTMT);
  remote.BeginRequest();
  // Preparing again prepares the same statement.
  remote.SetRequestResendable();
  WriteValue(remote, RemoteHandle);
  WriteValue(remote, static_cast<std::int32_t>(text.size()));
  WriteText(remote, text);
  WriteValue(remote, Flag(RequestLive));
  WriteValue(remote, maxRowCount_);
  if (version >= kStartPositionVersion) {
    WriteValue(remote, startLine);
    WriteValue(remote, startColumn);
  }
  RemoteSendAndReceive(remote);

  const auto kind = ReadReplyValue<std::uint8_t>(remote, engine);
  if (kind < skSelect || kind > skCommit)
    engine.RaiseError(KESTRO_UNCOMPRESS);
  const bool live = ReadFlag(remote, engine);
  const bool borrowed = ReadFlag(remote, engine);
  const bool selectAll = ReadFlag(remote, engine);
  std::int32_t paramCount = ParamCount;
  if (version > kParamCountAbove) {
    paramCount = ReadReplyValue<std::int32_t>(remote, engine);
    if (paramCount < 0 || paramCount > std::numeric_limits<std::uint16_t>::max())
      engine.RaiseError(KESTRO_UNCOMPRESS);
  }
  std::string tableName;
  if (kind != skSelect && version >= kTableNameVersion)
    tableName = ReadTextItem(remote, engine);
  StatementKind = kind;
  LiveResult = live;
  BorrowedResult = borrowed;
  SelectAll = selectAll;
  ParamCount = paramCount;
  TableName = std::move(tableName);
  remoteSelectInto_ = HasIntoWord(text);
  if (kind == skSelect)
    OpenRemoteResult(remote);
}

void TQueryStatement::OpenRemoteResult(TRemoteHandler& remote) {
  CloseRemoteResult();
  TDataEngine& engine = directory_.Engine();
  std::string database(kCopiedResultDatabase);
  std::int32_t directoryHandle = 0;
  if (LiveResult) {
    database = ReadTextItem(remote, engine);
    if (database.empty())
      engine.RaiseError(KESTRO_UNCOMPRESS);
    if (remote.ServerVersion() >= kResultDirectoryHandleVersion)
      directoryHandle = ReadReplyValue<std::int32_t>(remote, engine);
  }
  try {
    // The server has the result's directory open already: no request.
    RemoteResultDirectory = GetSession().OpenResultDirectory(database, remoteResultOwnsDirectory_);
    RemoteResultDatabase = database;
    if (directoryHandle != 0 && RemoteResultDirectory->RemoteDirectoryHandle == 0)
      RemoteResultDirectory->RemoteDirectoryHandle = directoryHandle;
    auto cursor = std::make_unique<TDataCursor>(*RemoteResultDirectory, true);
    cursor->ReadResultCursor();
    // The prepare reply is read whole: the open is an exchange of its own,
    // under the lock this statement holds.
    cursor->OpenCursor(true);
    if (LiveResult) {
      if (SelectAll)
        cursor->SetFieldOrigins();
      else
        cursor->ReadResultFieldDefs();
    }
    RemoteResultCursor = cursor.release();
  } catch (...) {
    CloseRemoteResult();
    throw;
  }
}

void TQueryStatement::CloseRemoteResult() noexcept {
  // A directory that ended first took the cursor with it.
  if (RemoteResultCursor && TSafeObject::IsValid(RemoteResultCursor))
    delete RemoteResultCursor;
  RemoteResultCursor = nullptr;
  if (RemoteResultDirectory) {
    try {
      GetSession().CloseDataDirectory(RemoteResultDirectory, remoteResultOwnsDirectory_);
    } catch (...) {
      // Only the directory's reference is at stake.
    }
  }
  RemoteResultDirectory = nullptr;
  remoteResultOwnsDirectory_ = false;
  RemoteResultDatabase.clear();
}

void TQueryStatement::RemoteExecute(TDataCursor*& result, const TExecuteParams& params, bool generatePlan,
                                    std::string& plan) {
  result = nullptr;
  plan.clear();
  // The definitions side by side, and each BLOB's bytes from its length and
  // pointer in the value buffer.
  std::vector<TFieldDefinition> definitions;
  std::vector<std::string_view> blobs;
  for (std::uint16_t i = 0; i < params.Count; ++i) {
    const TFieldDefinition& d = *params.Definitions[i];
    definitions.push_back(d);
    std::string_view bytes;
    const std::uint8_t* value = params.Values + d.Offset;
    if (d.DataType == dtBlob && value[0] != 0) {
      std::uint32_t length = 0;
      const char* pointer = nullptr;
      std::memcpy(&length, value + 1, sizeof length);
      std::memcpy(&pointer, value + 1 + sizeof length, sizeof pointer);
      if (pointer)
        bytes = std::string_view(pointer, length);
    }
    blobs.push_back(bytes);
  }

  TDataSession& session = GetSession();
  TDataEngine& engine = directory_.Engine();
  TRemoteHandler& remote = session.Remote();
  std::lock_guard<std::recursive_mutex> lock(session.RequestLock());
  const std::int64_t version = remote.ServerVersion();
  remote.CheckConnected();
  remote.SetRequestCode(REQUEST_EXECUTESTMT);
  remote.BeginRequest();
  remoteAborted_ = false;
  if (StatementKind == skSelect && !remoteSelectInto_)
    remote.SetRequestResendable();
  WriteValue(remote, RemoteHandle);
  session.WriteFieldValues(params.Count, definitions.data(), params.Values, blobs);
  if (version >= kPlanVersion)
    WriteValue(remote, Flag(generatePlan));
  WriteValue(remote, Flag(OnProgress || OnStepProgress));
  WriteValue(remote, Flag(static_cast<bool>(OnDataLost)));
  WriteValue(remote, Flag(static_cast<bool>(OnLog)));
  RemoteSendAndReceive(remote);

  const auto time = ReadReplyValue<double>(remote, engine);
  if (!std::isfinite(time) || time < 0)
    engine.RaiseError(KESTRO_UNCOMPRESS);
  const auto rows = ReadReplyValue<std::int32_t>(remote, engine);
  std::string planText;
  if (version >= kPlanVersion && generatePlan) {
    const auto length = ReadReplyValue<std::int32_t>(remote, engine);
    planText = remote.ReadReplyText();
    if (length < 0 || planText.size() != static_cast<std::size_t>(length))
      engine.RaiseError(KESTRO_UNCOMPRESS);
  }
  if (StatementKind == skSelect) {
    if (!RemoteResultCursor)
      engine.RaiseError(KESTRO_NOCURRREC);
    RemoteResultCursor->ReadResultState();
  }
  ExecutionTime = time;
  RowsAffected = rows;
  // A run the client asked to stop did not complete, whatever the server
  // made of it: the caller's abort rules must apply.
  LastRunCompleted = !remoteAborted_;
  plan = std::move(planText);
  MirrorTransaction(remote);
  if (StatementKind == skSelect)
    result = RemoteResultCursor;
}

void TQueryStatement::MirrorTransaction(TRemoteHandler& remote) {
  TDataEngine& engine = directory_.Engine();
  switch (StatementKind) {
    case skStartTransaction: {
      std::vector<std::string> tables;
      if (remote.ServerVersion() >= kTransactionListVersion) {
        const auto count = ReadReplyValue<std::int32_t>(remote, engine);
        if (count < 0 || count > 65535)
          engine.RaiseError(KESTRO_UNCOMPRESS);
        for (std::int32_t i = 0; i < count; ++i) {
          std::string name = ReadTextItem(remote, engine);
          if (name.empty())
            engine.RaiseError(KESTRO_UNCOMPRESS);
          tables.push_back(std::move(name));
        }
      }
      if (!directory_.InTransaction())
        directory_.StartTransaction(tables.empty() ? nullptr : &tables, true);
      return;
    }
    case skRollback:
      if (directory_.InTransaction())
        directory_.RollbackTransaction(true);
      return;
    case skCommit:
      if (directory_.InTransaction())
        directory_.CommitTransaction({.Flush = false, .EndTransaction = true, .NoRemote = true});
      return;
    default:
      return;
  }
}

}  // namespace kestro

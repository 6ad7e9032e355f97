// The remote client: connect, login, logout and reconnect; sending requests
// and receiving replies with their callbacks, time-outs and progress; the
// keep-alive ping; trace records; the session and directory requests.
#include "engine/library/system/SafeObject.h"
#include "engine/core/sessions/RemoteClient.h"

#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>
#include <utility>

#include "engine/core/engine/DataEngine.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/sessions/RemoteRequests.h"
#include "engine/library/crypto/MD5.h"
#include "engine/library/system/Synchronization.h"
#include "engine/library/system/SystemInfo.h"

#include <unistd.h>

namespace kestro {

namespace {

// Versions are coded as major * 10000 + minor * 100, so 4.23 is 42300 and 4.09 is 40900. They are
// compared with serverVersion_, which SendConnectParams reads from the connect reply, so the
// checks mean something once that reply has come.
constexpr std::int64_t kServerValueVersion = 42300;        // 4.23: the connect reply carries a value
constexpr std::int64_t kErrorPositionVersion = 40900;      // 4.09: error replies carry line and column
constexpr std::int64_t kTransactionTablesVersion = 40600;  // 4.06: start lists its tables
constexpr std::int64_t kKeepTablesOpenVersion = 41700;     // 4.17: open sends KeepTablesOpen
constexpr int kLoginTries = 3;
// Callback kinds a server may send before the real reply. ReceiveReply answers the password and
// procedure kinds itself; the two directory kinds go to the handler in DirectoryRequest and get no
// answer.
constexpr std::uint16_t kCallbackPassword = 0;
constexpr std::uint16_t kCallbackProcedureProgress = 7;
constexpr std::uint16_t kCallbackDirectoryProgress = 4;
constexpr std::uint16_t kCallbackDirectoryMessage = 5;

// Counts live TPingThread objects: raised before the thread starts and lowered after it is joined,
// so zero means that no ping thread is still running.
std::atomic<int> runningPingThreads{0};

// The 4 bytes that name this process to the server in connect and reconnect
// requests; drawn again in a forked child, which is another client.
std::int32_t ClientValue() {
  // A forked child inherits owner with the parent's process id, so the comparison fails there and
  // a new value is drawn. The first call draws one for the same reason, as owner starts at 0.
  static std::mutex guard;
  static pid_t owner = 0;
  static std::int32_t value = 0;
  std::lock_guard<std::mutex> lock(guard);
  if (owner != getpid()) {
    owner = getpid();
    std::random_device device;
    value = static_cast<std::int32_t>(device());
  }
  return value;
}

std::string ClientText() { return GetMachineName() + std::to_string(GetOwnProcessId()); }

// Local time as a date-time: days since 1899-12-30.
double NowAsDateTime() {
  // to_time_t gives whole seconds; what it drops from now is added back as the fraction, so trace
  // times keep their part of a second.
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  const double fraction = std::chrono::duration<double>(now - std::chrono::system_clock::from_time_t(seconds)).count();
  // 25569 is the number of days from 1899-12-30 to 1970-01-01. With 43200 seconds since the epoch
  // and an offset of 3600, the sum is 46800 / 86400 + 25569, about 25569.54, which is 13:00 local
  // time on 1970-01-01.
  return (static_cast<double>(seconds) + static_cast<double>(local.tm_gmtoff) + fraction) / 86400.0 + 25569.0;
}

// Sends the bytes of the value as they lie in memory, so T fixes the width on the wire. Callers
// name the type where the expression would be an int: "on ? 1 : 0" without std::uint8_t would send
// four bytes instead of one.
template <typename T>
void WriteValue(TRemoteClient& client, T value) {
  client.WriteRequestParam(&value, sizeof value);
}

void WriteText(TRemoteClient& client, std::string_view text) {
  client.WriteRequestParam(text.data(), static_cast<std::uint32_t>(text.size()));
}

// Plain mode while it lives: the connect and reconnect requests travel
// without encryption.
class TPlainMode {
public:
  explicit TPlainMode(bool& flag) : flag_(flag) { flag_ = true; }
  // Clears the flag instead of putting back its earlier value, so two of these on one client must
  // not overlap: the inner one would end plain mode for the outer.
  ~TPlainMode() { flag_ = false; }
  TPlainMode(const TPlainMode&) = delete;
  TPlainMode& operator=(const TPlainMode&) = delete;

private:
  bool& flag_;
};

}  // namespace

// The keep-alive thread: it sleeps on its event until the ping timer wakes
// it, then sends one ping.
class TPingThread {
public:
  // The thread starts in the body, after the event and the terminated flag have been set up,
  // because Execute uses both at once.
  explicit TPingThread(TRemoteClient& client) : client_(client), event_(CreateManualEvent()) {
    ++runningPingThreads;
    thread_ = std::thread([this] { Execute(); });
  }
  // The order matters: the flag is set before the signal so that the woken loop sees it, and the
  // event is closed after the join because Execute may still be waiting on it. The join also means
  // that the caller must not hold the request lock, which a ping under way may be waiting for.
  ~TPingThread() {
    terminated_ = true;
    SignalEvent(event_);
    if (thread_.joinable())
      thread_.join();
    CloseHandleVar(event_);
    --runningPingThreads;
  }
  TPingThread(const TPingThread&) = delete;
  TPingThread& operator=(const TPingThread&) = delete;

  // The event is either set or not, so several wakes before the thread gets to run lead to one
  // ping.
  void Wake() { SignalEvent(event_); }

private:
  void Execute() {
    while (!terminated_) {
      if (WaitForSignal(event_, WAIT_INFINITE) != WAIT_RESULT_SIGNALLED)
        break;
      // Reset before the ping, not after it, so that a wake arriving during Ping stays set for the
      // next pass. If this reset swallows the destructor's signal, the flag was set before that
      // signal and the test below still ends the loop.
      UnsignalEvent(event_);
      if (terminated_)
        break;
      client_.Ping();
    }
  }

  TRemoteClient& client_;
  TEventHandle event_;
  std::atomic<bool> terminated_{false};
  std::thread thread_;
};

// ---------------------------------------------------------------------------
// Life and settings

TRemoteClient::TRemoteClient(TDataSession& session)
    : session_(session),
      engine_(session.Engine()),
      encryptionPassword_(ShortText(session.Engine().Settings.DefaultEncryptionPassword)),
      reply_(session.Engine()) {}

// Pinging stops first because the ping thread uses this client, its socket included, until it has
// been joined.
TRemoteClient::~TRemoteClient() {
  StopPinging();
  Disconnect();
}

// Gives the session a new client and returns a reference to it; the session owns the object, so
// the reference lasts no longer than the session keeps that handler. A connected handler of
// another type raises std::logic_error.
TRemoteClient& TRemoteClient::Install(TDataSession& session) {
  // A connected client stays (the session refuses to replace it).
  if (TRemoteHandler* current = session.RemoteHandler(); current && current->IsConnected()) {
    if (auto* existing = dynamic_cast<TRemoteClient*>(current))
      return *existing;
    throw std::logic_error("the session's remote handler is connected");
  }
  auto client = std::make_unique<TRemoteClient>(session);
  TRemoteClient& made = *client;
  session.SetRemote(true);
  session.SetRemoteHandler(std::move(client));
  return made;
}

// Ignored while connected, since the connect and reconnect requests tell the server which setting
// holds for the connection.
void TRemoteClient::SetRemoteEncryption(bool on) {
  if (!connected_)
    encryption_ = on;
}

// Ignored while connected. The password takes effect when MakeMessageKey next derives a key from
// it, as Connect does.
void TRemoteClient::SetRemoteEncryptionPassword(std::string_view password) {
  if (!connected_)
    encryptionPassword_ = ShortText(password);
}

// Levels run from 0 to 9 and a higher one is cut, so 12 becomes 9. Unlike encryption this may
// change while connected: the level is handed to BuildMessage anew for each message.
void TRemoteClient::SetRemoteCompression(std::uint8_t level) { compression_ = level > 9 ? 9 : level; }

// Turning the ping on before login just records the wish; StartPinging does nothing until
// loggedIn_ is set, and Login calls it again then.
void TRemoteClient::SetRemotePing(bool on) {
  if (on == ping_)
    return;
  ping_ = on;
  if (on)
    StartPinging();
  else
    StopPinging();
}

// Restarts the timer so that the new interval counts at once. An interval of 0 leaves pinging
// stopped, because StartPinging refuses it.
void TRemoteClient::SetRemotePingInterval(std::uint16_t seconds) {
  if (seconds == pingInterval_)
    return;
  pingInterval_ = seconds;
  StopPinging();
  StartPinging();
}

int TRemoteClient::RunningPingThreads() { return runningPingThreads.load(); }

// Callers rely on this not returning: Connect, for one, would otherwise go on to send its request
// without a socket.
void TRemoteClient::Raise(std::uint16_t code) {
  TEngineErrorContext context;
  context.RemoteHost = GetRemoteHostText();
  engine_.RaiseError(code, context);
}

// Setting lost_ before raising is what lets SendAndReceive tell a broken connection, which it may
// restore, from a failure in a hook or in decoding, which it passes on.
void TRemoteClient::LoseConnection() {
  lost_ = true;
  Disconnect();
  Raise(KESTRO_REMOTECOMMLOST);
}

// ---------------------------------------------------------------------------
// Trace and progress

void TRemoteClient::Trace(std::uint8_t kind, std::uint32_t startTicks) {
  if (!trace_)
    return;
  TTraceRecord record;
  record.Time = NowAsDateTime();
  record.Kind = kind;
  record.Duration = static_cast<std::int32_t>(GetElapsedTicks(startTicks, GetTicks()));
  record.RemoteEncryption = encryption_ ? 1 : 0;
  record.RemoteCompression = compression_;
  record.RemoteHost = host_;
  record.RemoteAddress = address_;
  record.RemotePort = port_;
  record.RemoteService = service_;
  record.RemoteUser = user_;
  if (kind == kTraceRequestSent) {
    record.RequestCode = lastRequestHeader_.Code();
    record.RequestName = TDataEngine::GetRequestName(record.RequestCode);
    record.RequestSize = static_cast<std::int32_t>(lastRequestHeader_.TotalLength());
  } else if (kind == kTraceReplyReceived) {
    record.ReplyCode = reply_.Code();
    record.ReplyName = TDataEngine::GetErrorName(record.ReplyCode);
    record.ReplySize = static_cast<std::int32_t>(reply_.Header().TotalLength());
  }
  session_.CallRemoteTrace(record);
}

// Pings run on their own thread, so their progress is kept from the session's hooks. Ping sets
// pinging_ while it holds the request lock, so requests of other threads are not silenced by it.
void TRemoteClient::ReportSend(std::uint32_t bytes, std::uint16_t percent) {
  if (!pinging_)
    session_.CallRemoteSendProgress(bytes, percent);
}

void TRemoteClient::ReportReceive(std::uint32_t bytes, std::uint16_t percent) {
  if (!pinging_)
    session_.CallRemoteReceiveProgress(bytes, percent);
}

// ---------------------------------------------------------------------------
// Connecting

bool TRemoteClient::OpenSocket() {
  // A fresh socket object replaces any old one, whose destructor closes it. timeout_ is in seconds
  // and the socket wants milliseconds, so 15 becomes 15000, allowed for each address the name
  // resolves to.
  socket_ = std::make_unique<TDataSocket>();
  if (socket_->Open(host_, address_, port_, service_, static_cast<std::uint32_t>(timeout_) * 1000u))
    return true;
  // The number may be 0 although opening failed, namely when the name did not resolve.
  engine_.SetPendingSocketError(static_cast<std::uint32_t>(socket_->LastError()));
  return false;
}

// The cipher key is the MD5 digest of the encryption password. haveKey_ stays false until the
// context is complete, so an exception on the way cannot leave a half-made key in use.
void TRemoteClient::MakeMessageKey() {
  haveKey_ = false;
  messageKey_.clear();
  TMD5Digest digest;
  MD5DigestString(encryptionPassword_, digest);
  messageKey_ = CryptoInit(engine_, digest.data(), static_cast<std::uint32_t>(digest.size()));
  // The digest is the key itself. A plain memset on a local that is not read again may be
  // optimized away; explicit_bzero is not.
  explicit_bzero(digest.data(), digest.size());
  haveKey_ = true;
}

// Null stands for a message without encryption, either because it is switched off or because a
// connect or reconnect exchange is under way. Both directions ask here, so requests and replies
// follow the same rule.
TCryptoContext* TRemoteClient::MessageKey() { return encryption_ && !plainMode_ && haveKey_ ? &messageKey_ : nullptr; }

// Opens the socket, derives the message key and then introduces the client to the server. A
// failure in the first two steps, or in the trace hook, is reported as KESTRO_REMOTECONNECT; a
// failure in the exchange keeps its own error.
void TRemoteClient::Connect() {
  if (connected_)
    return;
  reconnectDeclined_ = false;
  const std::uint32_t start = GetTicks();
  sessionId_ = 0;
  bool ready = false;
  try {
    if (OpenSocket()) {
      // Set before the server has answered because TransmitMessage and ReadMessage refuse to work
      // while it is false.
      connected_ = true;
      Trace(kTraceConnect, start);
      MakeMessageKey();
      ready = true;
    }
  } catch (...) {
  }
  if (!ready) {
    Disconnect();
    Raise(KESTRO_REMOTECONNECT);
  }
  // Lives to the end of Connect, so it covers the reply as well as the request.
  TPlainMode plain(plainMode_);
  SendConnectParams();
}

void TRemoteClient::SendConnectParams() {
  std::lock_guard<std::recursive_mutex> lock(session_.RequestLock());
  try {
    // The request goes through SendRequest and ReceiveReply, not SendAndReceive, which would try
    // to restore a connection that has not been established yet.
    SetRequestCode(REQUEST_CONNECTPARAMS);
    BeginRequest();
    WriteValue(*this, kClientVersion);
    WriteValue<std::uint8_t>(*this, encryption_ ? 1 : 0);
    WriteText(*this, ClientText());
    WriteValue(*this, ClientValue());
    FinishRequest();
    SendRequest();
    std::uint16_t kind = 0;
    ReceiveReply(kind);
    if (GetReplyCode() != 0)
      Raise(GetReplyCode());
    // The session id is kept through a lost connection, and SendReconnect sends it to take up the
    // same session. The version is read before the value because it decides whether the value is
    // there at all.
    sessionId_ = reply_.ReadValue<std::int32_t>();
    serverVersion_ = reply_.ReadValue<std::int64_t>();
    if (serverVersion_ >= kServerValueVersion)
      serverValue_ = reply_.ReadValue<std::int32_t>();
  } catch (...) {
    // Without this, a refused or broken exchange would leave connected_ true and the next Connect
    // would return without doing anything.
    Disconnect();
    throw;
  }
}

// Asks the login hook unless both user and password are known. False means that none were supplied
// and ends the loop in Login.
bool TRemoteClient::GetLoginInfo() {
  if (!user_.empty() && !password_.empty())
    return true;
  return session_.CallRemoteLogin(user_, password_);
}

void TRemoteClient::Login() {
  int failures = 0;
  // Each pass either logs in, raises, or clears the credentials so that the
  // hook must supply new ones; three refusals end the loop.
  while ((!user_.empty() && !password_.empty()) || GetLoginInfo()) {
    {
      // The lock covers one try and is released before the hook is asked again, so other threads
      // do not wait while someone types a password.
      std::lock_guard<std::recursive_mutex> lock(session_.RequestLock());
      CheckConnected();
      // The credential block: a length byte and the user name, a length
      // byte and the password, zero-filled to a multiple of 8, always
      // enciphered with the message key.
      const std::size_t used = 2 + user_.size() + password_.size();
      // Rounds up to a multiple of 8. A 4-letter user and a 6-letter password use 12 bytes, and
      // (12 + 7) & ~7 is 16: the name lies at 1 to 4, the password's length at 5, the password at
      // 6 to 11 and zeros at 12 to 15. A count of 8 stays 8.
      const auto size = static_cast<std::uint32_t>((used + 7) & ~std::size_t{7});
      std::vector<std::uint8_t> block(size, 0);
      block[0] = static_cast<std::uint8_t>(user_.size());
      std::memcpy(block.data() + 1, user_.data(), user_.size());
      block[1 + user_.size()] = static_cast<std::uint8_t>(password_.size());
      std::memcpy(block.data() + 2 + user_.size(), password_.data(), password_.size());
      // CheckConnected may have opened the connection through Reopen, which makes no key; if
      // Connect did not get as far as making one, it is made here.
      if (!haveKey_)
        MakeMessageKey();
      // Uses messageKey_ directly, since MessageKey() returns null when encryption is off and the
      // credentials must be enciphered even then.
      EncryptBuffer(engine_, messageKey_, block.data(), block.size());
      SetRequestCode(REQUEST_LOGIN);
      BeginRequest();
      WriteValue(*this, size);
      WriteRequestParam(block.data(), size);
      FinishRequest();
      // Not Run, which raises on any non-zero reply: a refused login has to be seen here so that
      // the loop can try again.
      SendAndReceive();
      const std::uint16_t code = GetReplyCode();
      if (code == 0) {
        loggedIn_ = true;
        StartPinging();
        return;
      }
      // Another code is not about the credentials, so asking for new ones would not help; the
      // connection is dropped and the code raised at once.
      if (code != KESTRO_REMOTEINVLOGIN) {
        Disconnect();
        Raise(code);
      }
    }
    // Wiped before clear(), which resets the length but leaves the characters in memory. After a
    // login that succeeds, both strings are kept and a later Login uses them without asking.
    explicit_bzero(password_.data(), password_.size());
    user_.clear();
    password_.clear();
    if (++failures >= kLoginTries)
      break;
  }
  Disconnect();
  Raise(KESTRO_REMOTEINVLOGIN);
}

void TRemoteClient::Logout() {
  try {
    if (loggedIn_) {
      // Done before the lock is taken: StopPinging joins the ping thread, which may itself be
      // waiting for that lock, and the two would wait for each other for good.
      StopPinging();
      std::lock_guard<std::recursive_mutex> lock(session_.RequestLock());
      SendUnanswered(REQUEST_LOGOUT);
    }
  } catch (...) {
    // Logging out ends the session whatever the server says.
  }
  loggedIn_ = false;
  Disconnect();
}

// Called from the destructor and from catch blocks, so a trace hook that throws is silenced. The
// session id, key and login state are left alone, which is what allows Reopen to resume the
// session.
void TRemoteClient::Disconnect() {
  if (connected_) {
    if (socket_)
      socket_->Close();
    connected_ = false;
    try {
      Trace(kTraceDisconnect, GetTicks());
    } catch (...) {
    }
  }
  // Outside the test because a failed OpenSocket leaves a socket object behind although connected_
  // was not set.
  socket_.reset();
}

void TRemoteClient::CheckConnected() {
  if (!connected_)
    RestoreConnection();
}

// Asks the session whether to reconnect, then reopens. A "no" ends the request with an abort; if
// the hook also sets stopAsking, later requests abort without asking until Connect clears the
// mark.
void TRemoteClient::RestoreConnection() {
  if (reconnectDeclined_)
    plat::Abort();
  // Starts as yes, so a hook that leaves the value untouched lets the reconnect go on.
  bool goOn = true;
  bool stopAsking = reconnectDeclined_;
  session_.CallRemoteReconnect(goOn, stopAsking);
  if (!goOn) {
    reconnectDeclined_ = stopAsking;
    plat::Abort();
  }
  reconnectDeclined_ = false;
  Reopen();
}

// Differs from Connect in that it keeps the session id and the message key and sends the reconnect
// request, so the server can match this connection to the old session.
void TRemoteClient::Reopen() {
  if (connected_)
    return;
  const std::uint32_t start = GetTicks();
  if (!OpenSocket()) {
    Disconnect();
    Raise(KESTRO_REMOTECONNECT);
  }
  connected_ = true;
  lost_ = false;
  Trace(kTraceReconnect, start);
  TPlainMode plain(plainMode_);
  SendReconnect();
}

void TRemoteClient::SendReconnect() {
  std::lock_guard<std::recursive_mutex> lock(session_.RequestLock());
  // The interrupted request is set aside so that its caller can send it
  // again once the server has taken this connection back.
  struct TSetAside {
    TRemoteClient& client;
    std::uint16_t code;
    std::vector<std::uint8_t> payload;
    std::vector<std::uint8_t> message;
    TRemoteHeader header;
    // Runs on every way out, a throw included, and before the lock is released, because aside is
    // declared after the lock. The caller thus finds its own request again, whatever became of the
    // reconnect.
    ~TSetAside() {
      client.requestCode_ = code;
      client.requestPayload_ = std::move(payload);
      client.requestMessage_ = std::move(message);
      client.lastRequestHeader_ = header;
    }
  } aside{*this, requestCode_, std::move(requestPayload_), std::move(requestMessage_), lastRequestHeader_};
  SetRequestCode(REQUEST_RECONNECT);
  BeginRequest();
  WriteValue(*this, kClientVersion);
  WriteValue(*this, sessionId_);
  WriteValue<std::uint8_t>(*this, encryption_ ? 1 : 0);
  WriteText(*this, ClientText());
  WriteValue(*this, ClientValue());
  FinishRequest();
  // Sent without SendAndReceive, whose recovery would call RestoreConnection and come back here
  // for as long as the connection kept failing.
  SendRequest();
  std::uint16_t kind = 0;
  ReceiveReply(kind);
  if (GetReplyCode() != 0) {
    // The reply code can still be read after this, since it lives in reply_ and not in the socket.
    Disconnect();
    Raise(GetReplyCode());
  }
}

// ---------------------------------------------------------------------------
// Requests

void TRemoteClient::BeginRequest() {
  // Cleared for each new request, so a caller that wants its request repeatable must set the flag
  // after BeginRequest.
  resendable_ = false;
  requestPayload_.clear();
  // After an unusually large request the buffers are given back, so that one big parameter does
  // not hold its memory for the rest of the session.
  if (requestPayload_.capacity() > kMessageChunk)
    requestPayload_.shrink_to_fit();
  requestPayload_.reserve(kMessageChunk);
  if (requestMessage_.capacity() > kMessageChunk) {
    requestMessage_.clear();
    requestMessage_.shrink_to_fit();
  }
}

void TRemoteClient::WriteRequestParam(const void* bytes, std::uint32_t count) {
  // A parameter takes a 4-byte count and its bytes. The limit leaves room for the
  // kMinMessageLength bytes of framing, so an oversized request fails here, before anything has
  // been sent.
  const std::size_t needed = requestPayload_.size() + 4 + count;
  if (needed > kMaxMessageLength - kMinMessageLength)
    engine_.RaiseError(KESTRO_COMPRESS);
  if (needed > requestPayload_.capacity())
    requestPayload_.reserve((needed + kMessageChunk - 1) / kMessageChunk * kMessageChunk);
  AppendMessageParam(requestPayload_, bytes, count);
}

// Call it after the last parameter. It leaves the finished bytes in requestMessage_, and a
// repeated send uses those same bytes without building them again.
void TRemoteClient::FinishRequest() {
  BuildMessage(engine_, requestCode_, requestPayload_, compression_, serverVersion_, MessageKey(), requestMessage_,
               lastRequestHeader_);
}

// Returns false for any failure. An exception from a progress or trace hook, even an abort, also
// ends as false, and the callers treat that as a lost connection.
bool TRemoteClient::TransmitMessage(const std::vector<std::uint8_t>& message) {
  const std::uint32_t start = GetTicks();
  try {
    ReportSend(0, 0);
    const std::size_t total = message.size();
    const std::uint16_t step = session_.GetProgressStep();
    std::size_t sent = 0;
    std::uint16_t reported = 0;
    // connected_ and socket_ are tested again on each pass because a progress hook may have
    // disconnected meanwhile; the check after the loop then reports the short send.
    while (connected_ && socket_ && sent < total) {
      const std::size_t chunk = std::min(kMessageChunk, total - sent);
      // A server that stops reading fails the send after the time-out.
      const std::ptrdiff_t n =
          socket_->SendBuffer(message.data() + sent, chunk, static_cast<std::uint32_t>(timeout_) * 1000u);
      if (n <= 0)
        return false;
      sent += static_cast<std::size_t>(n);
      // Adding half the total rounds to the nearest percent: 335 of 1000 gives (33500 + 500) /
      // 1000 = 34. With a step of 5, the next report comes at 39 or later.
      const auto percent = static_cast<std::uint16_t>((sent * 100 + total / 2) / total);
      if (percent >= reported + step && sent < total) {
        ReportSend(static_cast<std::uint32_t>(sent), percent);
        reported = percent;
      }
    }
    if (sent < total)
      return false;
    ReportSend(static_cast<std::uint32_t>(total), 100);
    Trace(kTraceRequestSent, start);
    return true;
  } catch (...) {
    return false;
  }
}

void TRemoteClient::SendRequest() {
  if (!TransmitMessage(requestMessage_))
    LoseConnection();
}

// Waits for something to read, asking the session at each time-out. If the hook call returns
// false, the wait has failed; if it chooses to stay, another full time-out begins; otherwise the
// connection is dropped and the request aborted.
bool TRemoteClient::AwaitReply(std::uint32_t timeoutMs) {
  while (!socket_->WaitForData(timeoutMs)) {
    bool stayConnected = false;
    if (!session_.CallRemoteTimeout(stayConnected))
      return false;
    if (!stayConnected) {
      lost_ = true;
      Disconnect();
      plat::Abort();
    }
  }
  return true;
}

// The time-out applies to each piece, not to the whole count, so a slow but steady sender can take
// longer in total. The end of the stream before count bytes is a failure.
bool TRemoteClient::ReceiveExact(std::uint8_t* into, std::size_t count, std::uint32_t timeoutMs) {
  // TCP splits a message anywhere: the bytes may come in several pieces.
  std::size_t got = 0;
  while (got < count) {
    if (!AwaitReply(timeoutMs))
      return false;
    const std::ptrdiff_t n = socket_->ReceiveBuffer(into + got, count - got);
    if (n <= 0)
      return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

bool TRemoteClient::ReadMessage() {
  if (!connected_ || !socket_)
    return false;
  const std::uint32_t timeoutMs = static_cast<std::uint32_t>(timeout_) * 1000u;
  // A hook that fails while the reply has not begun fails the request as it
  // is; once bytes came, any failure counts as a lost connection.
  if (!AwaitReply(timeoutMs))
    return false;
  // Taken after the first wait, so the traced duration covers receiving the reply and not the time
  // the server spent working on it.
  const std::uint32_t start = GetTicks();
  try {
    ReportReceive(0, 0);
    std::vector<std::uint8_t> raw(kMessageSignatureSize + 4);
    if (!ReceiveExact(raw.data(), kMessageSignatureSize, timeoutMs))
      return false;
    TMD5Digest defaultDigest;
    MD5DigestString(KESTRO_DEFAULT_SIGNATURE, defaultDigest);
    // Either the engine's own signature or the default one is accepted. Anything else is rejected
    // before its length field is read.
    if (std::memcmp(raw.data(), engine_.SignatureDigest().data(), kMessageSignatureSize) != 0 &&
        std::memcmp(raw.data(), defaultDigest.data(), kMessageSignatureSize) != 0)
      return false;
    if (!ReceiveExact(raw.data() + kMessageLengthOffset, 4, timeoutMs))
      return false;
    std::uint32_t total;
    // The length counts the whole message, including the signature and these four bytes, which is
    // why received starts at raw.size(). It is checked before it is allowed to steer the loop.
    std::memcpy(&total, raw.data() + kMessageLengthOffset, 4);
    if (!IsValidTotalLength(total))
      return false;
    // The buffer grows as the bytes arrive, never ahead of them.
    std::size_t received = raw.size();
    const std::uint16_t step = session_.GetProgressStep();
    std::uint16_t reported = 0;
    while (received < total) {
      if (!connected_ || !AwaitReply(timeoutMs))
        return false;
      const std::size_t chunk = std::min<std::size_t>(kMessageChunk, total - received);
      // Makes room for a chunk, and the second resize cuts back to what came. With 20 of 100 bytes
      // in and a chunk of 80, a receive of 30 leaves the buffer at 50, so the next piece joins
      // without a gap.
      raw.resize(received + chunk);
      const std::ptrdiff_t n = socket_->ReceiveBuffer(raw.data() + received, chunk);
      if (n <= 0)
        return false;
      received += static_cast<std::size_t>(n);
      raw.resize(received);
      // The 64-bit product matters where size_t has 32 bits: there received * 100 would overflow
      // from about 43 million bytes on.
      const auto percent = static_cast<std::uint16_t>((std::uint64_t{received} * 100 + total / 2) / total);
      if (percent >= reported + step && received < total) {
        ReportReceive(static_cast<std::uint32_t>(received), percent);
        reported = percent;
      }
    }
    ReportReceive(total, 100);
    reply_.Decode(raw, MessageKey());
    Trace(kTraceReplyReceived, start);
    return true;
  } catch (const plat::EAbort&) {
    // An abort must keep its type so that SendAndReceive ends the request instead of reconnecting
    // and trying again.
    throw;
  } catch (...) {
    return false;
  }
}

// Reads messages until one needs the caller. False means that the final reply is in reply_; true
// means a callback of the given kind, whose remaining parameters the caller reads from reply_
// before it calls again.
bool TRemoteClient::ReceiveReply(std::uint16_t& kind) {
  for (;;) {
    if (!ReadMessage())
      LoseConnection();
    if (GetReplyCode() != KESTRO_REMOTECALLBACK)
      return false;
    kind = reply_.ReadValue<std::uint16_t>();
    if (kind == kCallbackPassword) {
      AnswerCallback(session_.AskPassword() ? 1 : 0);
    } else if (kind == kCallbackProcedureProgress) {
      const std::string status = reply_.ReadText();
      const auto percent = reply_.ReadValue<std::uint16_t>();
      // Starts from the server's own value, which the hook may change; the result goes back as the
      // answer.
      bool abort = reply_.ReadValue<std::uint8_t>() != 0;
      session_.CallRemoteProcedureProgress(status, percent, abort);
      AnswerCallback(abort ? 1 : 0);
    } else {
      return true;
    }
  }
}

// The braces select the list overload; without them this method would call itself without end.
void TRemoteClient::AnswerCallback(std::uint8_t answer) { AnswerCallback({answer}); }

void TRemoteClient::AnswerCallback(std::initializer_list<std::uint8_t> values) {
  // Built apart from the request, which may still have to be sent again.
  std::vector<std::uint8_t> payload;
  // Each value becomes a parameter of its own, a 4-byte count of 1 followed by the byte, so one
  // answer makes a 5-byte payload.
  for (const std::uint8_t& value : values)
    AppendMessageParam(payload, &value, 1);
  std::vector<std::uint8_t> message;
  TRemoteHeader header;
  BuildMessage(engine_, REQUEST_CALLBACKRESPONSE, payload, compression_, serverVersion_, MessageKey(), message, header);
  if (!TransmitMessage(message))
    LoseConnection();
}

// Sends the finished request and handles callbacks until the final reply is in, with at most one
// repeat. If the first send breaks off, the connection is restored and the request sent again. If
// it went out whole and the reply was lost, it is repeated only when marked or listed as
// resendable. A second loss goes to the caller.
void TRemoteClient::SendAndReceive(const TCallbackHandler& onCallback) {
  for (int attempt = 0;; ++attempt) {
    lost_ = false;
    bool wentWhole = false;
    try {
      SendRequest();
      wentWhole = true;
      std::uint16_t kind = 0;
      while (ReceiveReply(kind))
        if (onCallback)
          onCallback(kind);
      return;
    } catch (const plat::EAbort&) {
      // Ends the request as asked; a reply left half read goes with the
      // connection.
      Disconnect();
      throw;
    } catch (...) {
      if (!lost_) {
        // A hook or a malformed callback failed mid-reply: what is left of
        // the reply cannot be told from the next one, so the connection goes.
        Disconnect();
        throw;
      }
      // A request that went out may have run: only those that may run twice
      // go again.
      if (attempt > 0 || (wentWhole && !resendable_ && !IsResendableRequest(requestCode_)))
        throw;
    }
    // Outside the try, so a refused or failed reconnect goes straight to the caller. SendReconnect
    // has put requestMessage_ back by the time the loop sends it again.
    RestoreConnection();
  }
}

// The header buffer must have room for kMessageHeaderSize bytes; its size is not passed and so
// cannot be checked here.
void TRemoteClient::CopyReply(std::uint8_t* header, std::vector<std::uint8_t>& payload) const {
  std::memcpy(header, reply_.Header().Bytes.data(), kMessageHeaderSize);
  payload = reply_.Payload();
}

void TRemoteClient::CheckReply() {
  if (GetReplyCode() != 0)
    RaiseReplyError();
}

// Reads the error details in the order the server wrote them. If the reply runs short, the fields
// read so far are kept and the server's code is still raised with them.
void TRemoteClient::RaiseReplyError() {
  TEngineErrorContext context;
  context.RemoteHost = GetRemoteHostText();
  try {
    context.UserName = reply_.ReadText();
    context.DatabaseName = reply_.ReadText();
    context.TableName = reply_.ReadText();
    context.FieldName = reply_.ReadText();
    context.IndexName = reply_.ReadText();
    context.Message = reply_.ReadText();
    context.ProcedureName = reply_.ReadText();
    context.EventName = reply_.ReadText();
    if (serverVersion_ >= kErrorPositionVersion) {
      context.Line = static_cast<std::uint32_t>(reply_.ReadValue<std::int32_t>());
      context.Column = static_cast<std::uint32_t>(reply_.ReadValue<std::int32_t>());
    }
  } catch (const EKESTROEngineError&) {
    // A short context still leaves the server's code to report.
  }
  engine_.RaiseError(GetReplyCode(), context);
}

// On return the reply code was 0 and reply_ stands at the first result. The caller must hold the
// request lock from before BeginRequest until it has read those results, or another request could
// replace them.
void TRemoteClient::Run(const TCallbackHandler& onCallback) {
  FinishRequest();
  SendAndReceive(onCallback);
  CheckReply();
}

// ---------------------------------------------------------------------------
// Keep-alive

void TRemoteClient::StartPinging() {
  if (!loggedIn_ || !ping_ || pingInterval_ == 0 || pingThread_)
    return;
  // The thread exists before the timer is enabled, so the first tick finds something to wake.
  pingThread_ = std::make_unique<TPingThread>(*this);
  pingTimer_.SetInterval(static_cast<std::uint32_t>(pingInterval_) * 1000u);
  pingTimer_.SetOnTimer([this](TThreadTimer*) { PingTimer(); });
  pingTimer_.SetEnabled(true);
}

void TRemoteClient::StopPinging() {
  // The timer's worker is gone once this returns, so it cannot wake a
  // freed thread.
  pingTimer_.SetEnabled(false);
  pingThread_.reset();
  // A thread told to stop after a wake leaves without pinging and so without clearing the flag;
  // left set, it would make PingTimer drop each later tick.
  pingUnderWay_ = false;
}

void TRemoteClient::PingTimer() {
  // exchange returns the old value, so a tick that comes while a ping is still waiting or running
  // is dropped and pings do not pile up behind a long request.
  if (pingUnderWay_.exchange(true))
    return;
  if (pingThread_)
    pingThread_->Wake();
}

// Logout and ping carry no parameters and get no reply: the request goes
// out once more after a reconnect when the first send fails. The caller
// holds the session's request lock.
void TRemoteClient::SendUnanswered(std::uint16_t code) {
  CheckConnected();
  SetRequestCode(code);
  BeginRequest();
  FinishRequest();
  try {
    SendRequest();
  } catch (const plat::EAbort&) {
    throw;
  } catch (...) {
    // The reconnect puts this request back into requestMessage_, so the same bytes go out again. A
    // second failure is left to the caller.
    RestoreConnection();
    SendRequest();
  }
}

// Runs on the ping thread and waits for the request lock, so a ping cannot land in the middle of
// another request. Since SendUnanswered may restore the connection, the session's reconnect hook
// can be called on this thread. Exceptions stop here because one leaving the thread's function
// would end the program.
void TRemoteClient::Ping() {
  {
    std::lock_guard<std::recursive_mutex> lock(session_.RequestLock());
    pinging_ = true;
    try {
      SendUnanswered(REQUEST_PING);
    } catch (...) {
      // A ping that fails leaves the loss to the next request.
    }
    pinging_ = false;
  }
  pingUnderWay_ = false;
}

// ---------------------------------------------------------------------------
// Session requests

void TRemoteClient::SendSessionParams() {
  std::lock_guard<std::recursive_mutex> lock(session_.RequestLock());
  CheckConnected();
  SetRequestCode(REQUEST_SESSIONPARAMS);
  BeginRequest();
  // The server reads these by position, so order and widths must stay as they are: one byte each,
  // except the lock wait time and the progress steps, which take two.
  WriteValue<std::uint8_t>(*this, session_.ForceBufferFlush() ? 1 : 0);
  WriteValue<std::uint8_t>(*this, session_.StrictChangeDetection() ? 1 : 0);
  WriteValue<std::uint8_t>(*this, session_.LockRetryCount());
  WriteValue<std::uint16_t>(*this, session_.LockWaitTime());
  WriteValue<std::uint8_t>(*this, static_cast<std::uint8_t>(session_.LockProtocol()));
  WriteValue<std::uint16_t>(*this, session_.ProgressSteps());
  Run();
}

void TRemoteClient::AddPassword(std::string_view password) {
  std::lock_guard<std::recursive_mutex> lock(session_.RequestLock());
  CheckConnected();
  SetRequestCode(REQUEST_ADDPASSWORD);
  BeginRequest();
  WriteText(*this, password);
  Run();
}

void TRemoteClient::DeletePassword(std::string_view password) {
  std::lock_guard<std::recursive_mutex> lock(session_.RequestLock());
  CheckConnected();
  SetRequestCode(REQUEST_DELPASSWORD);
  BeginRequest();
  WriteText(*this, password);
  Run();
}

void TRemoteClient::DeleteAllPasswords() {
  std::lock_guard<std::recursive_mutex> lock(session_.RequestLock());
  CheckConnected();
  SetRequestCode(REQUEST_DELALLPASSWORDS);
  BeginRequest();
  Run();
}

void TRemoteClient::GetDatabaseNames(std::vector<std::string>& names) {
  std::lock_guard<std::recursive_mutex> lock(session_.RequestLock());
  CheckConnected();
  SetRequestCode(REQUEST_GETDBNAMES);
  BeginRequest();
  Run();
  // The names are added to whatever the caller's list already holds. A count of zero or less adds
  // none.
  const auto count = reply_.ReadValue<std::int32_t>();
  // Each name takes at least its 4-byte count, so a false count ends in
  // 15002 when the reply runs out.
  for (std::int32_t i = 0; i < count; ++i)
    names.push_back(reply_.ReadText());
}

void TRemoteClient::StartServer() {
  std::lock_guard<std::recursive_mutex> lock(session_.RequestLock());
  CheckConnected();
  SetRequestCode(REQUEST_STARTSERVER);
  BeginRequest();
  Run();
}

TRemoteDirectoryInfo TRemoteClient::OpenDataDirectory(std::string_view name, bool keepTablesOpen) {
  std::lock_guard<std::recursive_mutex> lock(session_.RequestLock());
  CheckConnected();
  SetRequestCode(REQUEST_OPENDATADIR);
  BeginRequest();
  WriteText(*this, name);
  // A server before 4.17 does not expect this parameter, so it is left out and the caller's choice
  // has no effect there.
  if (serverVersion_ >= kKeepTablesOpenVersion)
    WriteValue<std::uint8_t>(*this, keepTablesOpen ? 1 : 0);
  Run();
  TRemoteDirectoryInfo info;
  // A directory the session has open already may come without them.
  if (!reply_.AtEnd()) {
    info.Handle = reply_.ReadValue<std::int32_t>();
    info.ReadOnly = reply_.ReadValue<std::uint8_t>() != 0;
  }
  return info;
}

// ---------------------------------------------------------------------------
// Directory requests

void TRemoteClient::DirectoryRequest(TDataDirectory& directory) {
  Run([this, &directory](std::uint16_t kind) {
    if (kind == kCallbackDirectoryProgress) {
      // Read in a statement of its own because the order in which function arguments are evaluated
      // is not fixed, and the name comes before the percent. The percent has four bytes here,
      // against two in the procedure callback.
      const std::string name = reply_.ReadText();
      const auto percent = reply_.ReadValue<std::int32_t>();
      directory.CallProgressHook(name, percent);
    } else if (kind == kCallbackDirectoryMessage) {
      directory.CallMessageHook(reply_.ReadText());
    }
  });
}

void TRemoteClient::CloseDataDirectory(TDataDirectory& directory) {
  std::lock_guard<std::recursive_mutex> lock(session_.RequestLock());
  CheckConnected();
  SetRequestCode(REQUEST_CLOSEDATADIR);
  BeginRequest();
  WriteValue(*this, directory.RemoteDirectoryHandle);
  Run();
}

void TRemoteClient::GetTableNames(TDataDirectory& directory, std::vector<std::string>& names) {
  std::lock_guard<std::recursive_mutex> lock(session_.RequestLock());
  CheckConnected();
  SetRequestCode(REQUEST_GETTABLENAMES);
  BeginRequest();
  WriteValue(*this, directory.RemoteDirectoryHandle);
  DirectoryRequest(directory);
  // Read after DirectoryRequest returns, when reply_ holds the final reply and no longer a
  // callback. As in GetDatabaseNames, the names are added to the list.
  const auto count = reply_.ReadValue<std::int32_t>();
  for (std::int32_t i = 0; i < count; ++i)
    names.push_back(reply_.ReadText());
}

bool TRemoteClient::TableExists(TDataDirectory& directory, std::string_view name) {
  std::lock_guard<std::recursive_mutex> lock(session_.RequestLock());
  CheckConnected();
  SetRequestCode(REQUEST_TABLEEXISTS);
  BeginRequest();
  WriteValue(*this, directory.RemoteDirectoryHandle);
  WriteText(*this, name);
  DirectoryRequest(directory);
  return reply_.ReadValue<std::uint8_t>() != 0;
}

// A null pointer and an empty list both send a count of 0, so the server cannot tell them apart.
// Before 4.06 just the handle is sent, even when the caller named tables.
void TRemoteClient::StartTransaction(TDataDirectory& directory, const std::vector<std::string>* tables) {
  std::lock_guard<std::recursive_mutex> lock(session_.RequestLock());
  CheckConnected();
  SetRequestCode(REQUEST_STARTTRANS);
  BeginRequest();
  WriteValue(*this, directory.RemoteDirectoryHandle);
  if (serverVersion_ >= kTransactionTablesVersion) {
    const auto count = static_cast<std::int32_t>(tables ? tables->size() : 0);
    WriteValue(*this, count);
    if (tables)
      for (const std::string& table : *tables)
        WriteText(*this, table);
  }
  DirectoryRequest(directory);
}

// If the connection is lost after the request went out whole, the commit may have taken place.
// SendAndReceive then raises the loss instead of repeating it, unless IsResendableRequest lists
// this code.
void TRemoteClient::CommitTransaction(TDataDirectory& directory, bool endTransaction, bool flush) {
  std::lock_guard<std::recursive_mutex> lock(session_.RequestLock());
  CheckConnected();
  SetRequestCode(REQUEST_COMMITTRANS);
  BeginRequest();
  WriteValue(*this, directory.RemoteDirectoryHandle);
  WriteValue<std::uint8_t>(*this, endTransaction ? 1 : 0);
  WriteValue<std::uint8_t>(*this, flush ? 1 : 0);
  DirectoryRequest(directory);
}

void TRemoteClient::RollbackTransaction(TDataDirectory& directory) {
  std::lock_guard<std::recursive_mutex> lock(session_.RequestLock());
  CheckConnected();
  SetRequestCode(REQUEST_ROLLBACKTRANS);
  BeginRequest();
  WriteValue(*this, directory.RemoteDirectoryHandle);
  DirectoryRequest(directory);
}

}  // namespace kestro

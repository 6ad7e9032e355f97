// TRemoteClient: the client side of the remote protocol for one remote
// session (TDataSession's TRemoteHandler). It connects, logs in and out,
// builds requests and reads replies in the message form of RemoteMessage.h,
// compresses and enciphers them, answers server callbacks, restores a lost
// connection, keeps the connection alive with pings and reports progress and
// trace records through the session's hooks.
//
// Secrets: the login password, the encryption password, the message key and
// the credential block never appear in a trace record, an error text or a
// log.
//
// Threads: used by the session's thread; the keep-alive ping runs on a
// thread of its own and takes the session's request lock for each ping.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/engine/EngineCrypto.h"
#include "engine/core/sessions/DataSession.h"
#include "engine/core/sessions/DataSocket.h"
#include "engine/core/sessions/RemoteMessage.h"
#include "engine/library/system/ThreadTimer.h"

namespace kestro {

class TPingThread;

// Trace record kinds.
inline constexpr std::uint8_t kTraceConnect = 0;
inline constexpr std::uint8_t kTraceReconnect = 1;
inline constexpr std::uint8_t kTraceDisconnect = 2;
inline constexpr std::uint8_t kTraceRequestSent = 3;
inline constexpr std::uint8_t kTraceReplyReceived = 4;

// What the trace hook is told about one step of the connection. Request
// fields are filled for kind 3, reply fields for kind 4.
struct TTraceRecord {
  double Time = 0;  // local date-time: days since 1899-12-30
  std::uint8_t Kind = 0;
  std::int32_t Duration = 0;  // milliseconds
  std::uint8_t RemoteEncryption = 0;
  std::uint8_t RemoteCompression = 0;
  std::string RemoteHost;
  std::string RemoteAddress;
  std::int32_t RemotePort = 0;
  std::string RemoteService;
  std::string RemoteUser;
  std::uint16_t RequestCode = 0;
  std::string RequestName;
  std::int32_t RequestSize = 0;
  std::uint16_t ReplyCode = 0;
  std::string ReplyName;
  std::int32_t ReplySize = 0;
};

class TRemoteClient final : public TRemoteHandler {
public:
  // The version this client announces: 4.26 with four decimals.
  static constexpr std::int64_t kClientVersion = 42600;
  static constexpr std::int32_t kDefaultPort = 12005;
  static constexpr std::uint16_t kDefaultTimeout = 300;  // seconds

  // A disconnected client of Session with the default settings; the
  // encryption password is the engine's DefaultEncryptionPassword.
  explicit TRemoteClient(TDataSession& session);
  // Stops pinging and disconnects. Never raises.
  ~TRemoteClient() override;
  TRemoteClient(const TRemoteClient&) = delete;
  TRemoteClient& operator=(const TRemoteClient&) = delete;

  // Makes Session remote with a new client it owns, and returns the client;
  // a session whose client is connected keeps it and returns that one.
  static TRemoteClient& Install(TDataSession& session);

  // --- Settings -------------------------------------------------------------
  // The encryption settings are ignored while connected; the others take
  // effect at the next connect.

  bool RemoteEncryption() const { return encryption_; }
  void SetRemoteEncryption(bool on);
  void SetRemoteEncryptionPassword(std::string_view password);
  std::uint8_t RemoteCompression() const { return compression_; }
  // 0 (none) to 9; higher values count as 9.
  void SetRemoteCompression(std::uint8_t level);
  void SetRemoteHost(std::string_view host) { host_ = ShortText(host); }
  void SetRemoteAddress(std::string_view address) { address_ = ShortText(address); }
  void SetRemotePort(std::int32_t port) { port_ = port; }
  void SetRemoteService(std::string_view service) { service_ = ShortText(service); }
  void SetRemoteUser(std::string_view user) { user_ = ShortText(user); }
  void SetRemotePassword(std::string_view password) { password_ = ShortText(password); }
  const std::string& RemoteUser() const { return user_; }
  void SetRemoteTrace(bool on) { trace_ = on; }
  std::uint16_t RemoteTimeout() const { return timeout_; }
  // Seconds to wait for a reply to start (and for each later part of it).
  void SetRemoteTimeout(std::uint16_t seconds) { timeout_ = seconds; }
  bool RemotePing() const { return ping_; }
  // Starts or stops pinging when it changes.
  void SetRemotePing(bool on);
  std::uint16_t RemotePingInterval() const { return pingInterval_; }
  // Restarts pinging with the new interval when it changes.
  void SetRemotePingInterval(std::uint16_t seconds);

  std::int32_t RemoteSessionID() const { return sessionId_; }
  std::int32_t ServerValue() const { return serverValue_; }
  // The number of ping threads alive in the process (for tests).
  static int RunningPingThreads();

  // --- TRemoteHandler ---------------------------------------------------------

  bool IsConnected() const override { return connected_; }
  bool IsLoggedIn() const override { return loggedIn_; }
  std::string GetRemoteHostText() const override { return host_.empty() ? address_ : host_; }
  std::int64_t ServerVersion() const override { return serverVersion_; }

  // Opens the socket and sends the connect request. Raises 11280 when the
  // server cannot be reached, or the code the server refuses with.
  void Connect() override;
  // Logs in with the user and password, asking the login hook when either
  // is empty; three refusals, or no login data, raise 11287.
  void Login() override;
  void Logout() override;
  void RestoreConnection() override;
  void CheckConnected() override;
  // Closes the socket (trace kind 2). Never raises.
  void Disconnect();

  void SetRequestCode(std::uint16_t code) override { requestCode_ = code; }
  std::uint16_t GetRequestCode() const { return requestCode_; }
  void BeginRequest() override;
  void SetRequestResendable() override { resendable_ = true; }
  void WriteRequestParam(const void* bytes, std::uint32_t count) override;
  void FinishRequest() override;
  void SendAndReceive(const TCallbackHandler& onCallback = {}) override;
  std::uint16_t GetReplyCode() const override { return reply_.Code(); }
  void CheckReply() override;
  std::uint32_t ReadReplyParam(void* buffer, std::uint32_t room) override { return reply_.ReadParam(buffer, room); }
  std::string ReadReplyText() override { return reply_.ReadText(); }
  const std::uint8_t* LastRequestHeader() const override { return lastRequestHeader_.Bytes.data(); }
  void AnswerCallback(std::initializer_list<std::uint8_t> values) override;
  void CopyReply(std::uint8_t* header, std::vector<std::uint8_t>& payload) const override;
  const TRemoteReply& Reply() const { return reply_; }

  // Sends the finished request; on failure disconnects and raises 11276.
  void SendRequest();
  // Receives one reply, answering callbacks 0 and 7. Returns true with
  // Kind for any other callback, false for a reply.
  bool ReceiveReply(std::uint16_t& kind);
  // Reads the error context of the reply and raises its code.
  [[noreturn]] void RaiseReplyError();

  void SendSessionParams() override;
  void AddPassword(std::string_view password) override;
  void DeletePassword(std::string_view password) override;
  void DeleteAllPasswords() override;
  void GetDatabaseNames(std::vector<std::string>& names) override;
  void StartServer() override;
  TRemoteDirectoryInfo OpenDataDirectory(std::string_view name, bool keepTablesOpen) override;
  void CloseDataDirectory(TDataDirectory& directory) override;
  void GetTableNames(TDataDirectory& directory, std::vector<std::string>& names) override;
  bool TableExists(TDataDirectory& directory, std::string_view name) override;
  void StartTransaction(TDataDirectory& directory, const std::vector<std::string>* tables) override;
  void CommitTransaction(TDataDirectory& directory, bool endTransaction, bool flush) override;
  void RollbackTransaction(TDataDirectory& directory) override;

private:
  friend class TPingThread;

  static std::string ShortText(std::string_view text) { return std::string(text.substr(0, 255)); }
  [[noreturn]] void Raise(std::uint16_t code);
  // Disconnects and raises 11276: the connection is lost.
  [[noreturn]] void LoseConnection();
  bool OpenSocket();
  void MakeMessageKey();
  TCryptoContext* MessageKey();
  void SendConnectParams();
  void Reopen();
  void SendReconnect();
  bool GetLoginInfo();
  bool TransmitMessage(const std::vector<std::uint8_t>& message);
  // Waits until the reply's next bytes can be read. Every wait of TimeoutMs
  // that sees none asks the time-out hook, at the reply's start and half way
  // alike: staying connected waits again; without a hook the result is
  // false (the connection counts as lost); a hook that gives up disconnects
  // and ends the request silently (plat::EAbort).
  bool AwaitReply(std::uint32_t timeoutMs);
  bool ReceiveExact(std::uint8_t* into, std::size_t count, std::uint32_t timeoutMs);
  // Reads one reply into reply_; false when it failed (see AwaitReply).
  bool ReadMessage();
  void AnswerCallback(std::uint8_t answer);
  // Simple requests: code and parameters are set; sends, receives and
  // checks the reply.
  void Run(const TCallbackHandler& onCallback = {});
  void DirectoryRequest(TDataDirectory& directory);
  void StartPinging();
  void StopPinging();
  void PingTimer();
  void Ping();
  void SendUnanswered(std::uint16_t code);
  void Trace(std::uint8_t kind, std::uint32_t startTicks);
  void ReportSend(std::uint32_t bytes, std::uint16_t percent);
  void ReportReceive(std::uint32_t bytes, std::uint16_t percent);

  TDataSession& session_;
  TDataEngine& engine_;

  bool encryption_ = false;
  std::string encryptionPassword_;
  std::uint8_t compression_ = 0;
  std::string host_;
  std::string address_ = "127.0.0.1";
  std::int32_t port_ = kDefaultPort;
  std::string service_;
  std::string user_;
  std::string password_;
  bool trace_ = false;
  std::uint16_t timeout_ = kDefaultTimeout;
  bool ping_ = false;
  std::uint16_t pingInterval_ = 0;

  std::int32_t sessionId_ = 0;
  std::int64_t serverVersion_ = 0;
  std::int32_t serverValue_ = 0;
  bool connected_ = false;
  bool loggedIn_ = false;
  bool plainMode_ = false;
  bool reconnectDeclined_ = false;
  // Set by the paths that drop a lost connection, read by SendAndReceive.
  bool lost_ = false;
  std::unique_ptr<TDataSocket> socket_;
  bool haveKey_ = false;
  TCryptoContext messageKey_;

  std::uint16_t requestCode_ = 0;
  // Set for the request being built when it may run twice although its
  // code may not (SetRequestResendable).
  bool resendable_ = false;
  std::vector<std::uint8_t> requestPayload_;
  std::vector<std::uint8_t> requestMessage_;
  TRemoteHeader lastRequestHeader_;
  TRemoteReply reply_;

  TThreadTimer pingTimer_;
  std::unique_ptr<TPingThread> pingThread_;
  std::atomic<bool> pingUnderWay_{false};
  // True while the ping thread sends: progress hooks stay quiet.
  std::atomic<bool> pinging_{false};
};

}  // namespace kestro

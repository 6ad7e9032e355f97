// TDataSession: the engine side of one session component and the unit of
// isolation between threads of a process. It holds the session settings the
// tables and cursors read, the table passwords (with the removed ones kept
// until the session ends), the open directories with reference counts, and
// the hooks through which the engine asks the application. A remote session
// hands every request to its TRemoteHandler, the one seam to the remote
// client.
//
// Threads: one session is used by one application thread at a time; the
// request lock serialises that thread with the remote keep-alive thread.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/engine/EngineSession.h"
#include "engine/core/tables/DataDirectory.h"
#include "engine/core/tables/DirectoryContext.h"

namespace kestro {

class TDataEngine;
class TDataPassword;
struct TFieldDefinition;
struct TTraceRecord;  // comes with the remote client (RemoteClient.h)

// When records are locked for editing.
enum TLockProtocol : std::uint8_t { lpPessimistic = 0, lpOptimistic = 1 };

// Where a remote directory lives on the server.
struct TRemoteDirectoryInfo {
  std::int32_t Handle = 0;
  bool ReadOnly = false;
};

// What a remote session asks of its connection to the database server. The
// remote client (TRemoteClient) implements it and the session owns it
// (SetRemoteHandler).
//
// Contract: a request is built and sent while the session's request lock is
// held, after CheckConnected has restored a lost connection. When sending or
// receiving fails, the connection is dropped and the request is sent once
// more over a restored connection only when it did not go out whole, or when
// it is one that may run twice (IsResendableRequest, RemoteRequests.h);
// otherwise the failure passes on and the next request reconnects. A second
// failure always passes on. A reply that carries an error code raises it
// with the server's context texts (CheckReply). Connection failures raise
// 11276, 11280 or 11287, or end silently (plat::EAbort) when the application
// declines to wait or to reconnect.
//
// Callbacks: server callbacks 0 (table password) and 7 (procedure progress)
// are answered by the client itself; any other kind goes to the callback
// handler of SendAndReceive, which reads its parameters from the reply.
class TRemoteHandler {
public:
  // Handles a server callback of this kind; the client then receives again.
  using TCallbackHandler = std::function<void(std::uint16_t kind)>;

  virtual ~TRemoteHandler() = default;

  virtual bool IsConnected() const = 0;
  virtual bool IsLoggedIn() const = 0;
  // The server named in messages: its host name when set, else its address.
  virtual std::string GetRemoteHostText() const = 0;
  // The server's version with four decimals (4.11 is 41100); 0 before the
  // first connect.
  virtual std::int64_t ServerVersion() const = 0;

  // --- Connection ---------------------------------------------------------
  // The session component calls Connect, Login and SendSessionParams when
  // it opens and Logout when it closes.

  virtual void Connect() = 0;
  virtual void Login() = 0;
  // Never raises.
  virtual void Logout() = 0;
  // Reconnects a lost connection to the same server session.
  virtual void RestoreConnection() = 0;
  // RestoreConnection when not connected.
  virtual void CheckConnected() = 0;

  // --- Building blocks of one request (under RequestLock) -----------------

  virtual void SetRequestCode(std::uint16_t code) = 0;
  // Starts an empty request.
  virtual void BeginRequest() = 0;
  // After BeginRequest: this request may be sent again after a lost reply
  // although its code is not one that may (a statement that changes
  // nothing). Until the next BeginRequest.
  virtual void SetRequestResendable() {}
  // Appends one parameter of Count bytes to the request being built.
  virtual void WriteRequestParam(const void* bytes, std::uint32_t count) = 0;
  // Compresses, frames and enciphers the request; keeps its plain header.
  virtual void FinishRequest() = 0;
  // Sends the finished request and receives its reply under the resend rule
  // above, passing other callbacks to OnCallback (skipped when empty).
  virtual void SendAndReceive(const TCallbackHandler& onCallback = {}) = 0;
  virtual std::uint16_t GetReplyCode() const = 0;
  // Raises the error a reply carries, with its context texts.
  virtual void CheckReply() = 0;
  // Reads the next reply parameter into Buffer and returns its length; 15002
  // when the reply ends early or the parameter is longer than Room.
  virtual std::uint32_t ReadReplyParam(void* buffer, std::uint32_t room) = 0;
  // Reads the next reply parameter as text; 15002 when the reply ends early.
  virtual std::string ReadReplyText() = 0;
  // The plain 27-byte header of the last finished request.
  virtual const std::uint8_t* LastRequestHeader() const = 0;
  // Inside a callback handler: answers the server's callback with
  // REQUEST_CALLBACKRESPONSE, one 1-byte parameter per value. A send that
  // fails drops the connection and raises 11276.
  virtual void AnswerCallback(std::initializer_list<std::uint8_t> values) = 0;
  // Copies the current reply: its plain 27-byte header into Header and its
  // whole (decompressed) payload into Payload.
  virtual void CopyReply(std::uint8_t* header, std::vector<std::uint8_t>& payload) const = 0;

  // --- Session and directory requests -------------------------------------

  // The six session settings (REQUEST_SESSIONPARAMS).
  virtual void SendSessionParams() = 0;
  virtual void AddPassword(std::string_view password) = 0;
  virtual void DeletePassword(std::string_view password) = 0;
  virtual void DeleteAllPasswords() = 0;
  virtual void GetDatabaseNames(std::vector<std::string>& names) = 0;
  virtual void StartServer() = 0;

  // REQUEST_OPENDATADIR: the directory's handle and read-only flag.
  virtual TRemoteDirectoryInfo OpenDataDirectory(std::string_view name, bool keepTablesOpen) = 0;
  // REQUEST_CLOSEDATADIR; the session ignores its errors.
  virtual void CloseDataDirectory(TDataDirectory& directory) = 0;
  // Directory requests. Server callbacks 4 and 5 that arrive meanwhile go to
  // the directory's CallProgressHook and CallMessageHook.
  virtual void GetTableNames(TDataDirectory& directory, std::vector<std::string>& names) = 0;
  virtual bool TableExists(TDataDirectory& directory, std::string_view name) = 0;
  virtual void StartTransaction(TDataDirectory& directory, const std::vector<std::string>* tables) = 0;
  // A commit whose reply is lost is not sent again: the directory stays in
  // its transaction until a rollback ends it on both sides.
  virtual void CommitTransaction(TDataDirectory& directory, bool endTransaction, bool flush) = 0;
  virtual void RollbackTransaction(TDataDirectory& directory) = 0;
};

// Reads the next reply parameter, which must be exactly Size bytes; 15002
// (KESTRO_UNCOMPRESS) when it is shorter or longer or the reply ends early.
void ReadReplyExact(TRemoteHandler& remote, TDataEngine& engine, void* buffer, std::uint32_t size);
template <typename T>
T ReadReplyValue(TRemoteHandler& remote, TDataEngine& engine) {
  T value{};
  ReadReplyExact(remote, engine, &value, sizeof value);
  return value;
}

// The hooks of a session. Each receives what the application may change.
// Password: whether to try again (normally after adding a password).
using TPasswordHook = std::function<void(bool& tryAgain)>;
// Login: user name and password (at most 255 bytes each are kept), and
// whether to go on.
using TRemoteLoginHook = std::function<void(std::string& userName, std::string& password, bool& goOn)>;
using TRemoteTimeoutHook = std::function<void(bool& stayConnected)>;
using TRemoteProgressHook = std::function<void(std::uint32_t numBytes, std::uint16_t percentDone)>;
using TRemoteTraceHook = std::function<void(const TTraceRecord& record)>;
using TRemoteReconnectHook = std::function<void(bool& goOn, bool& stopAsking)>;
using TRemoteProcedureProgressHook =
    std::function<void(const std::string& status, std::uint16_t percentDone, bool& abort)>;

class TDataSession final : public TEngineSession, public TSessionContext {
public:
  static constexpr std::uint16_t kDefaultProgressSteps = 20;
  static constexpr std::uint8_t kDefaultLockRetryCount = 15;
  static constexpr std::uint16_t kDefaultLockWaitTime = 100;

  // A local session of Engine with the default settings; its private
  // directory is the system's temporary directory.
  explicit TDataSession(TDataEngine& engine);
  // Disconnects a remote session, frees the passwords (removed ones too),
  // every directory (rolling back their transactions) and the attachments.
  // Never raises.
  ~TDataSession() override;
  TDataSession(const TDataSession&) = delete;
  TDataSession& operator=(const TDataSession&) = delete;

  TDataEngine& Engine() const { return engine_; }

  // --- Settings -------------------------------------------------------------
  // A setter stores a value that differs from the stored one; a remote
  // session that is logged in then sends all six settings again.

  // The private directory, or the current directory (with a trailing '/')
  // when it is empty.
  std::string GetPrivateDir() const;
  // An empty text is stored empty; any other is trimmed and given a
  // trailing '/'.
  void SetPrivateDir(std::string_view dir);
  std::uint16_t ProgressSteps() const { return progressSteps_; }
  void SetProgressSteps(std::uint16_t steps);
  // The percentage between two progress events: 100 div ProgressSteps, or
  // 100 with no steps.
  std::uint16_t GetProgressStep() const;
  bool ForceBufferFlush() const override { return forceBufferFlush_; }
  void SetForceBufferFlush(bool on);
  bool StrictChangeDetection() const override { return strictChangeDetection_; }
  void SetStrictChangeDetection(bool on);
  std::uint8_t LockRetryCount() const override { return lockRetryCount_; }
  void SetLockRetryCount(std::uint8_t count);
  std::uint16_t LockWaitTime() const override { return lockWaitTime_; }
  void SetLockWaitTime(std::uint16_t milliseconds);
  TLockProtocol LockProtocol() const { return lockProtocol_; }
  void SetLockProtocol(TLockProtocol protocol);

  // The auto-increment value the session's last append stored (the table's
  // last value after it); SELECT @@IDENTITY reads it. 0 before any.
  std::int32_t LastAutoIncValue = 0;

  // --- Local or remote ---------------------------------------------------------

  bool IsRemote() const override { return remote_; }
  // Ignored while the connection is open.
  void SetRemote(bool remote);
  // Installs the remote client (the session owns it); ignored while the
  // current one is connected.
  void SetRemoteHandler(std::unique_ptr<TRemoteHandler> handler);
  TRemoteHandler* RemoteHandler() const { return remoteHandler_.get(); }
  // Serialises remote requests with the keep-alive thread.
  std::recursive_mutex& RequestLock() { return requestLock_; }
  // The remote client of a remote session; raises 11280 (KESTRO_REMOTECONNECT) when none is
  // installed (the session cannot reach its server).
  TRemoteHandler& Remote() const;
  // The connection of a remote session, through its remote client (see
  // TRemoteHandler); each raises 11280 without one. Logout never raises.
  void Connect() { Remote().Connect(); }
  void Login() { Remote().Login(); }
  void Logout();
  void RestoreConnection() { Remote().RestoreConnection(); }
  void SendSessionParams() { Remote().SendSessionParams(); }

  // --- Table passwords ------------------------------------------------------
  // Texts compare case-sensitively and are cut to 255 bytes. Entries are
  // owned by the session; removed ones stay alive until it ends, because
  // open tables share their cipher contexts.

  // Ignores an empty text or one already present; otherwise brings back a
  // removed entry of that text or makes a new one (digest and cipher context;
  // errors of the cipher hook pass on). Remote: REQUEST_ADDPASSWORD.
  void AddPassword(std::string_view password) override;
  // Moves the first entry of that text to the removed list; nothing when
  // there is none. Remote: REQUEST_DELPASSWORD.
  void DeletePassword(std::string_view password);
  // Moves every entry to the removed list. Remote: REQUEST_DELALLPASSWORDS.
  void DeleteAllPasswords();
  bool HasPassword(std::string_view password) const;
  TDataPassword* FindPassword(std::string_view password) override;
  TDataPassword* FindPasswordByDigest(const std::uint8_t* stored) override;
  std::size_t PasswordCount() const { return passwords_.size(); }
  std::size_t DeletedPasswordCount() const { return deletedPasswords_.size(); }

  // --- Directories -------------------------------------------------------------

  // Opens the database Name at Path and returns its directory, owned by the
  // session until the close that brings its reference count to 0. Local: the
  // path is Path (the current directory when empty; empty stays empty for
  // "Memory"); a directory already open at that path gains a reference.
  // Remote: REQUEST_OPENDATADIR; a directory open under that name gains a
  // reference. A directory whose creation fails is not added; the error
  // passes on.
  TDataDirectory* OpenDataDirectory(std::string_view name, std::string_view path, bool keepTablesOpen);
  // Remote only: the directory of a query result the server named, without
  // a request (the server holds it open already). An open directory of that
  // name gains a reference; else a new one without a handle is made, and
  // Created tells the caller to close it with NoRemote.
  TDataDirectory* OpenResultDirectory(std::string_view name, bool& created);
  // Drops one reference; at 0 the directory is freed (a running local
  // transaction is rolled back) and, in a remote session unless NoRemote,
  // closed on the server (errors ignored). Nothing for a directory that is
  // not the session's or has no references.
  void CloseDataDirectory(TDataDirectory* directory, bool noRemote = false);
  // Frees every directory.
  void FreeDirectories();
  std::size_t DirectoryCount() const { return directories_.size(); }
  TDataDirectory* DirectoryAt(std::size_t index) const { return directories_[index].get(); }
  // Clears Names; a remote session fills it with the server's database
  // names (REQUEST_GETDBNAMES), a local one leaves it empty.
  void GetDatabaseNames(std::vector<std::string>& names);
  // Remote only (REQUEST_STARTSERVER); nothing locally.
  void StartServer();

  // --- Hooks ---------------------------------------------------------------------

  void SetOnPassword(TPasswordHook hook) { onPassword_ = std::move(hook); }
  void SetOnRemoteLogin(TRemoteLoginHook hook) { onRemoteLogin_ = std::move(hook); }
  void SetOnRemoteTimeout(TRemoteTimeoutHook hook) { onRemoteTimeout_ = std::move(hook); }
  void SetOnRemoteSendProgress(TRemoteProgressHook hook) { onRemoteSendProgress_ = std::move(hook); }
  void SetOnRemoteReceiveProgress(TRemoteProgressHook hook) { onRemoteReceiveProgress_ = std::move(hook); }
  void SetOnRemoteTrace(TRemoteTraceHook hook) { onRemoteTrace_ = std::move(hook); }
  void SetOnRemoteReconnect(TRemoteReconnectHook hook) { onRemoteReconnect_ = std::move(hook); }
  void SetOnRemoteProcedureProgress(TRemoteProcedureProgressHook hook) { onRemoteProcedureProgress_ = std::move(hook); }

  // The password hook's answer (it starts false); false without a hook.
  bool AskPassword() override;
  // Never the working directory an empty private directory stands for:
  // a killed process's spills would stay among the user's files.
  std::string SpillDirectory() const override;
  // The login hook's answer, with the changed user name and password cut to
  // 255 bytes; false without a hook.
  bool CallRemoteLogin(std::string& userName, std::string& password);
  // Whether a time-out hook is set; StayConnected starts false.
  bool CallRemoteTimeout(bool& stayConnected);
  void CallRemoteSendProgress(std::uint32_t numBytes, std::uint16_t percentDone);
  void CallRemoteReceiveProgress(std::uint32_t numBytes, std::uint16_t percentDone);
  // Errors of the trace hook are swallowed.
  void CallRemoteTrace(const TTraceRecord& record);
  // GoOn starts true; both flags come back as the hook left them.
  void CallRemoteReconnect(bool& goOn, bool& stopAsking);
  void CallRemoteProcedureProgress(const std::string& status, std::uint16_t percentDone, bool& abort);

  // Local context: set while the application's code runs on the engine's
  // behalf. Setting it keeps a copy of the password hook and clearing it
  // puts that copy back.
  bool GetLocalContext() const override { return localContext_; }
  void SetLocalContext(bool value) override;

  TDatasetObject* DatasetSession() const { return datasetSession_.get(); }
  void SetDatasetSession(std::unique_ptr<TDatasetObject> session);

  // --- Statement parameters --------------------------------------------------

  // Appends to the current remote request: a 2-byte parameter with Count;
  // Count parameters of 768 bytes, the field definitions; then per field a
  // parameter with its null byte and value as laid out in Record (value
  // size + 1 bytes from the field's offset). A BLOB field's value holds its
  // 32-bit length; its bytes come from Blobs at the field's index and follow
  // as one more parameter (empty when null or not given). Raises 11280 (KESTRO_REMOTECONNECT)
  // without a remote client.
  void WriteFieldValues(std::uint16_t count, const TFieldDefinition* fields, const std::uint8_t* record,
                        std::span<const std::string_view> blobs = {});

private:
  // Sends the settings when a logged-in remote session changed one.
  void SettingsChanged();
  void MoveToDeleted(std::size_t index);
  // Takes the removed entry with exactly that text back into the list.
  bool TakeDeletedPassword(std::string_view password);
  TDataDirectory* FindDirectoryByPath(const std::string& path, bool memory) const;
  TDataDirectory* FindDirectoryByName(std::string_view name) const;
  TDataDirectory* AddDirectory(std::unique_ptr<TDataDirectory> directory, bool keepTablesOpen);

  TDataEngine& engine_;
  std::vector<std::unique_ptr<TDataDirectory>> directories_;
  std::string privateDir_;
  std::uint16_t progressSteps_ = kDefaultProgressSteps;
  std::vector<std::unique_ptr<TDataPassword>> passwords_;
  std::vector<std::unique_ptr<TDataPassword>> deletedPasswords_;
  bool forceBufferFlush_ = false;
  bool strictChangeDetection_ = false;
  std::uint8_t lockRetryCount_ = kDefaultLockRetryCount;
  std::uint16_t lockWaitTime_ = kDefaultLockWaitTime;
  TLockProtocol lockProtocol_ = lpPessimistic;
  bool remote_ = false;
  bool localContext_ = false;
  std::recursive_mutex requestLock_;
  std::unique_ptr<TRemoteHandler> remoteHandler_;

  TPasswordHook onPassword_;
  TPasswordHook savedPasswordHook_;
  TRemoteLoginHook onRemoteLogin_;
  TRemoteTimeoutHook onRemoteTimeout_;
  TRemoteProgressHook onRemoteSendProgress_;
  TRemoteProgressHook onRemoteReceiveProgress_;
  TRemoteTraceHook onRemoteTrace_;
  TRemoteReconnectHook onRemoteReconnect_;
  TRemoteProcedureProgressHook onRemoteProcedureProgress_;

  std::unique_ptr<TDatasetObject> datasetSession_;
};

}  // namespace kestro

// TKESTROSession: the component face of one engine session. It holds the
// lock, flush and progress settings (handed to the running engine session at
// once, or at activation), the remote connection settings (changed only
// while inactive), the database components that belong to it, the table
// passwords, and the naming rules (SessionName, auto-naming). The process's
// default session "Default" comes from StartEngineComponents.
// One thread at a time: the caller's.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/sessions/DataSession.h"
#include "platform/data/Component.h"

namespace kestro {

class TKESTRODatabase;
class TKESTROEngine;
class TKESTROSession;
class TRemoteClient;

enum TSessionType { stLocal, stRemote };

// A component that names its session by SessionName (a database component,
// a dataset): auto-naming hands it the session's name.
class TSessionNamed {
public:
  virtual ~TSessionNamed() = default;
  virtual const std::string& SessionName() const = 0;
  virtual void SetSessionName(const std::string& name) = 0;
};

// The platform's password and login dialogs, registered by the windowing
// layer. While none is registered the engine is told not to continue.
using TPasswordDialog = std::function<bool(TKESTROSession& session)>;
using TLoginDialog = std::function<bool(std::string& userName, std::string& password)>;
void SetPasswordDialog(TPasswordDialog dialog);
void SetLoginDialog(TLoginDialog dialog);

class TKESTROSession : public plat::TComponent {
public:
  // Raises "This auto-session already exists" when another session of the
  // same owner is auto-named.
  explicit TKESTROSession(plat::TComponent* owner = nullptr);
  ~TKESTROSession() override;

  // --- Activation -------------------------------------------------------------
  bool Active() const { return engineSession_ != nullptr; }
  // True: activates the engine, then (for every session but the default
  // one) the default session, makes the engine session and hands it the
  // settings; a remote session connects and logs in. A failure leaves the
  // session inactive with no engine session. False: frees the temporary
  // database components, closes the others and frees the engine session.
  void SetActive(bool value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  TDataSession* EngineSession() const { return engineSession_; }
  const std::string& EngineSessionName() const { return engineSessionName_; }
  // Wraps an engine session that engine code made (trigger handling): the
  // component becomes active on it with its settings copied, named Name,
  // and the session's password hook asks this component. Deactivating an
  // attached component only lets go of the engine session, which stays.
  void AttachEngineSession(TDataSession& session, const std::string& name);
  bool Attached() const { return attached_; }

  // --- Names --------------------------------------------------------------------
  const std::string& SessionName() const { return sessionName_; }
  void SetSessionName(const std::string& value);
  bool AutoSessionName() const { return autoSessionName_; }
  void SetAutoSessionName(bool value);
  void SetName(const std::string& name) override;

  // --- Settings (pass-through: the running engine session takes them at once) --
  std::string EngineVersion() const;
  void SetEngineVersion(const std::string&) {}
  bool ForceBufferFlush() const { return forceBufferFlush_; }
  void SetForceBufferFlush(bool value);
  bool KeepConnections() const { return keepConnections_; }
  void SetKeepConnections(bool value) { keepConnections_ = value; }
  std::uint8_t LockRetryCount() const { return lockRetryCount_; }
  void SetLockRetryCount(std::uint8_t value);
  std::uint16_t LockWaitTime() const { return lockWaitTime_; }
  void SetLockWaitTime(std::uint16_t value);
  TLockProtocol LockProtocol() const { return lockProtocol_; }
  void SetLockProtocol(TLockProtocol value);
  const std::string& PrivateDir() const { return privateDir_; }
  void SetPrivateDir(const std::string& value);
  std::uint16_t ProgressSteps() const { return progressSteps_; }
  // Above 100 ignored.
  void SetProgressSteps(std::uint16_t value);
  bool StrictChangeDetection() const { return strictChangeDetection_; }
  void SetStrictChangeDetection(bool value);

  // --- Remote settings (inactive only unless told) -------------------------------
  TSessionType SessionType() const { return sessionType_; }
  void SetSessionType(TSessionType value);
  bool RemoteEncryption() const { return remoteEncryption_; }
  void SetRemoteEncryption(bool value);
  // A secret, never shown; defaults to the engine's DefaultEncryptionPassword.
  const std::string& RemoteEncryptionPassword() const { return remoteEncryptionPassword_; }
  void SetRemoteEncryptionPassword(const std::string& value);
  std::uint8_t RemoteCompression() const { return remoteCompression_; }
  void SetRemoteCompression(std::uint8_t value);  // pass-through
  const std::string& RemoteHost() const { return remoteHost_; }
  void SetRemoteHost(const std::string& value);
  const std::string& RemoteAddress() const { return remoteAddress_; }
  void SetRemoteAddress(const std::string& value);
  std::int32_t RemotePort() const { return remotePort_; }
  void SetRemotePort(std::int32_t value);
  const std::string& RemoteService() const { return remoteService_; }
  void SetRemoteService(const std::string& value);
  bool RemoteTrace() const { return remoteTrace_; }
  void SetRemoteTrace(bool value);  // pass-through
  const std::string& RemoteUser() const { return remoteUser_; }
  void SetRemoteUser(const std::string& value);
  const std::string& RemotePassword() const { return remotePassword_; }
  void SetRemotePassword(const std::string& value);
  std::uint16_t RemoteTimeout() const { return remoteTimeout_; }
  void SetRemoteTimeout(std::uint16_t value);  // below 60 becomes 60; pass-through
  bool RemotePing() const { return remotePing_; }
  void SetRemotePing(bool value);  // pass-through
  std::uint16_t RemotePingInterval() const { return remotePingInterval_; }
  void SetRemotePingInterval(std::uint16_t value);  // below 30 becomes 30; pass-through

  // --- Events ---------------------------------------------------------------------
  std::function<void(TKESTROSession& sender, bool& goOn)> OnPassword;
  std::function<void(plat::TComponent&sender)> OnStartup, OnShutdown;
  std::function<void(TKESTROSession& sender, std::string& userName, std::string& password, bool& goOn)> OnRemoteLogin;
  std::function<void(TKESTROSession& sender, bool& stayConnected)> OnRemoteTimeout;
  std::function<void(TKESTROSession&sender, std::uint32_t numBytes, std::uint16_t percentDone)> OnRemoteSendProgress,
      OnRemoteReceiveProgress;
  std::function<void(TKESTROSession& sender, const TTraceRecord& record)> OnRemoteTrace;
  std::function<void(TKESTROSession& sender, bool& goOn, bool& stopAsking)> OnRemoteReconnect;
  std::function<void(TKESTROSession& sender, const std::string& status, std::uint16_t percentDone, bool& abort)>
      OnRemoteProcedureProgress;

  // --- Databases ------------------------------------------------------------------
  int GetDatabaseCount() const { return static_cast<int>(databases_.size()); }
  TKESTRODatabase* GetDatabase(int index) const { return databases_[index]; }
  // Activates the session and opens the database component of that name,
  // creating a temporary one when none exists; counts one more user. On
  // failure a component made here is freed and the error passes on.
  TKESTRODatabase& OpenDatabase(const std::string& name);
  // One user less; the last one closes the database unless it keeps its
  // connection (a temporary component is freed instead).
  void CloseDatabase(TKESTRODatabase& database);
  // The first registered component with a name or temporary whose
  // DatabaseName equals Name ignoring case, or null.
  TKESTRODatabase* FindDatabase(const std::string& name) const;

  // --- Passwords and server calls (active only) ---------------------------------------
  void AddPassword(const std::string& password);
  void RemovePassword(const std::string& password);
  void RemoveAllPasswords();
  void GetRemoteDatabaseNames(std::vector<std::string>& names);
  void StartRemoteServer();

  // The registered component whose DatabaseName is Name ignoring case
  // (named or not), else FindDatabase's answer.
  TKESTRODatabase* LookupDatabase(const std::string& name) const;

  // For TKESTRODatabase.
  void RegisterDatabase(TKESTRODatabase* database);
  void UnregisterDatabase(TKESTRODatabase* database);

protected:
  void Loaded() override;
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

private:
  void CheckInactive() const;
  void CheckActive() const;
  void Activate();
  void Deactivate();
  void ConnectRemote();
  void InstallRemoteHooks(bool install);
  // The remote client of the running remote session, or null.
  TRemoteClient* RunningClient() const;
  bool AskPassword();
  bool AskLogin(std::string& userName, std::string& password);
  void ApplyAutoName();
  void NameOwnerComponents();

  TKESTROEngine& engine_;
  TDataSession* engineSession_ = nullptr;
  std::string engineSessionName_;
  bool attached_ = false;
  bool streamedActive_ = false;
  int autoSessionNumber_ = -1;
  bool autoNaming_ = false;  // the session's own auto-naming changes SessionName
  std::vector<TKESTRODatabase*> databases_;

  std::string sessionName_;
  bool autoSessionName_ = false;
  bool forceBufferFlush_ = false;
  bool keepConnections_ = true;
  std::uint8_t lockRetryCount_ = 15;
  std::uint16_t lockWaitTime_ = 100;
  TLockProtocol lockProtocol_ = lpPessimistic;
  std::string privateDir_;
  std::uint16_t progressSteps_ = 20;
  bool strictChangeDetection_ = false;
  TSessionType sessionType_ = stLocal;
  bool remoteEncryption_ = false;
  std::string remoteEncryptionPassword_;
  std::uint8_t remoteCompression_ = 0;
  std::string remoteHost_;
  std::string remoteAddress_ = "127.0.0.1";
  std::int32_t remotePort_ = 12005;
  std::string remoteService_;
  bool remoteTrace_ = false;
  std::string remoteUser_;
  std::string remotePassword_;
  std::uint16_t remoteTimeout_ = 300;
  bool remotePing_ = false;
  std::uint16_t remotePingInterval_ = 60;
};

// The default session "Default" (made by StartEngineComponents).
TKESTROSession& Session();

}  // namespace kestro

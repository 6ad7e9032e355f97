// The session component: settings, activation and deactivation, naming, the
// database components of the session, passwords and the dialogs' hooks.
#include "engine/components/KESTROSession.h"

#include <algorithm>
#include <atomic>

#include "engine/components/ComponentMessages.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROEngine.h"
#include "engine/components/KESTROTriggers.h"
#include "engine/core/sessions/RemoteClient.h"
#include "engine/library/system/Win1252Case.h"
#include "platform/data/DatabaseError.h"

namespace kestro {

namespace {

// Both dialogs are shared by the sessions of the process and start out empty. AskPassword and
// AskLogin test them before the call, since calling an empty std::function throws.
TPasswordDialog passwordDialog;
TLoginDialog loginDialog;
// Atomic, so two activations cannot draw the same number. It is raised before use, so the first
// number given out is 1.
std::atomic<unsigned> sessionSerial{0};

// The engine session keeps user names and passwords of at most this length.
constexpr std::size_t kMaxLoginText = 255;

}  // namespace

void SetPasswordDialog(TPasswordDialog dialog) { passwordDialog = std::move(dialog); }
void SetLoginDialog(TLoginDialog dialog) { loginDialog = std::move(dialog); }

// The engine components must be started first, because that call makes the default session
// dereferenced here.
TKESTROSession& Session() {
  StartEngineComponents();
  return *Engine()->DefaultSession();
}

// --- Life ------------------------------------------------------------------------

TKESTROSession::TKESTROSession(plat::TComponent* owner) : plat::TComponent(owner), engine_(TKESTROEngine::Instance()) {
  // Refuses a second session beside an auto-named one. A sibling that is not auto-named does not
  // matter here, unlike in SetAutoSessionName.
  if (owner)
    for (int i = 0; i < owner->ComponentCount(); ++i)
      if (auto* other = dynamic_cast<TKESTROSession*>(owner->Component(i));
          other && other != this && other->AutoSessionName())
        plat::DatabaseError(msg::AutoSessionExists);
  remoteEncryptionPassword_ = engine_.EngineObject().Settings.DefaultEncryptionPassword;
  // Registration comes last because a throwing constructor never runs its destructor, and the
  // destructor is what unregisters.
  engine_.RegisterSession(this);
}

// Deactivation comes first, while the members and the registration still stand. The closing loop
// walks a copy of databases_, so the walk stays valid if SessionGone takes entries out of the
// list.
TKESTROSession::~TKESTROSession() {
  MarkDestroying();
  try {
    SetActive(false);
  } catch (...) {
    // A destructor cannot report; the engine session is gone either way.
  }
  if (autoSessionName_)
    engine_.ReleaseAutoSessionNumber(autoSessionNumber_);
  engine_.UnregisterSession(this);
  // Database components the session did not make stay with their owners,
  // bound to the default session from now on.
  for (TKESTRODatabase* database : std::vector<TKESTRODatabase*>(databases_))
    database->SessionGone(*this);
}

// A session that is still loading passes even when active, so streamed properties may arrive in
// any order.
void TKESTROSession::CheckInactive() const {
  if (Active() && !Loading())
    plat::DatabaseError(msg::SessionActive);
}

void TKESTROSession::CheckActive() const {
  if (!Active())
    plat::DatabaseError(msg::SessionInactive);
}

// --- Activation --------------------------------------------------------------------

void TKESTROSession::SetActive(bool value) {
  // During loading the wish is only remembered. Loaded carries it out once the other properties
  // have been read, so activation works with the complete settings.
  if (Loading()) {
    streamedActive_ = value;
    return;
  }
  // Asking for the present state does nothing, so OnStartup and OnShutdown are not raised again by
  // a repeated Open or Close.
  if (value == Active())
    return;
  if (value)
    Activate();
  else
    Deactivate();
}

// The checks up to CreateSession may simply throw, as engineSession_ is still null and the session
// counts as inactive. From CreateSession on, a failure has to be undone through Deactivate.
void TKESTROSession::Activate() {
  if (engine_.EngineType() == etServer && sessionType_ == stRemote)
    plat::DatabaseError(msg::RemoteSessionOnServer);
  engine_.SetActive(true);
  // The handler runs before the name is tested and while Active() is still false. It can therefore
  // still set SessionName and the settings that are refused on an active session.
  if (OnStartup)
    OnStartup(*this);
  if (sessionName_.empty())
    plat::DatabaseError(msg::SessionNameMissing);
  // The default session has to be running before any other one. The comparison with this keeps the
  // default session from activating itself again without end.
  if (TKESTROSession* defaultSession = engine_.DefaultSession(); defaultSession && defaultSession != this)
    defaultSession->SetActive(true);

  // Active() is true from this line on, so the pass-through setters reach the engine session and
  // the inactive-only ones refuse a changed value.
  engineSession_ = engine_.EngineObject().CreateSession();
  try {
    // The serial tells apart activations that share a session name: "Default" becomes "Default_1"
    // on the first activation of the process, and a later one gets a higher number. The result is
    // cut at 255 characters.
    engineSessionName_ = (sessionName_ + "_" + std::to_string(++sessionSerial)).substr(0, 255);
    // The component's fields are the lasting copy of the settings. Each activation hands them over
    // anew, so closing and opening again keeps them.
    engineSession_->SetPrivateDir(privateDir_);
    engineSession_->SetStrictChangeDetection(strictChangeDetection_);
    engineSession_->SetForceBufferFlush(forceBufferFlush_);
    engineSession_->SetLockRetryCount(lockRetryCount_);
    engineSession_->SetLockWaitTime(lockWaitTime_);
    engineSession_->SetLockProtocol(lockProtocol_);
    engineSession_->SetProgressSteps(progressSteps_);
    engineSession_->SetOnPassword([this](bool& tryAgain) { tryAgain = AskPassword(); });
    engineSession_->SetLocalContext(true);
    if (sessionType_ == stLocal)
      engineSession_->SetRemote(false);
    else
      ConnectRemote();
  } catch (...) {
    // Deactivate also serves as the undo for a half-finished activation: it frees the engine
    // session, clears its name and raises OnShutdown. The bare throw then passes the first error
    // on to the caller.
    Deactivate();
    throw;
  }
}

// The remote branch of activation: hand over the connection settings,
// connect, log in and send the session's settings; the login hook is
// removed again whatever the outcome.
void TKESTROSession::ConnectRemote() {
  // This mark is what IsRemote reports later, on which RunningClient and the logout in Deactivate
  // depend.
  engineSession_->SetRemote(true);
  TRemoteClient& client = TRemoteClient::Install(*engineSession_);
  // The whole connection setup is handed over before Connect. Most of these values cannot be
  // changed afterwards, because their setters refuse while the session is active.
  client.SetRemoteEncryption(remoteEncryption_);
  client.SetRemoteEncryptionPassword(remoteEncryptionPassword_);
  client.SetRemoteCompression(remoteCompression_);
  client.SetRemoteHost(remoteHost_);
  client.SetRemoteAddress(remoteAddress_);
  client.SetRemotePort(remotePort_);
  client.SetRemoteService(remoteService_);
  client.SetRemoteTrace(remoteTrace_);
  client.SetRemoteUser(remoteUser_);
  client.SetRemotePassword(remotePassword_);
  client.SetRemoteTimeout(remoteTimeout_);
  client.SetRemotePing(remotePing_);
  client.SetRemotePingInterval(remotePingInterval_);
  engineSession_->Connect();
  // The event hooks are in place before Login, so timeouts, progress and traces that arise while
  // logging in reach the component's handlers.
  InstallRemoteHooks(true);
  // The guard lives in this function, so when Login throws it runs before the handler in Activate
  // frees the engine session. Its reference is therefore still valid when it clears the hook.
  struct TLoginHookGuard {
    TDataSession& session;
    ~TLoginHookGuard() { session.SetOnRemoteLogin({}); }
  } guard{*engineSession_};
  engineSession_->SetOnRemoteLogin(
      [this](std::string& userName, std::string& password, bool& goOn) { goOn = AskLogin(userName, password); });
  engineSession_->Login();
  engineSession_->SendSessionParams();
}

// Null for an inactive or local session and for a handler of another type. The pass-through
// setters then just store the value, and the next activation delivers it.
TRemoteClient* TKESTROSession::RunningClient() const {
  if (!engineSession_ || !engineSession_->IsRemote())
    return nullptr;
  return dynamic_cast<TRemoteClient*>(engineSession_->RemoteHandler());
}

// Installing leaves out the login hook, which ConnectRemote sets for the length of the login,
// while removing clears that one too. Each hook looks at its event when called, so handlers may be
// assigned or removed while the session is active.
void TKESTROSession::InstallRemoteHooks(bool install) {
  if (!engineSession_)
    return;
  if (!install) {
    engineSession_->SetOnRemoteTimeout({});
    engineSession_->SetOnRemoteSendProgress({});
    engineSession_->SetOnRemoteReceiveProgress({});
    engineSession_->SetOnRemoteTrace({});
    engineSession_->SetOnRemoteReconnect({});
    engineSession_->SetOnRemoteLogin({});
    engineSession_->SetOnRemoteProcedureProgress({});
    return;
  }
  // Without a handler the reference is left untouched, so the value the engine passed in stands.
  // The same holds for the reconnect and procedure progress hooks below.
  engineSession_->SetOnRemoteTimeout([this](bool& stay) {
    if (OnRemoteTimeout)
      OnRemoteTimeout(*this, stay);
  });
  engineSession_->SetOnRemoteSendProgress([this](std::uint32_t bytes, std::uint16_t percent) {
    if (OnRemoteSendProgress)
      OnRemoteSendProgress(*this, bytes, percent);
  });
  engineSession_->SetOnRemoteReceiveProgress([this](std::uint32_t bytes, std::uint16_t percent) {
    if (OnRemoteReceiveProgress)
      OnRemoteReceiveProgress(*this, bytes, percent);
  });
  engineSession_->SetOnRemoteTrace([this](const TTraceRecord& record) {
    if (OnRemoteTrace)
      OnRemoteTrace(*this, record);
  });
  engineSession_->SetOnRemoteReconnect([this](bool& goOn, bool& stopAsking) {
    if (OnRemoteReconnect)
      OnRemoteReconnect(*this, goOn, stopAsking);
  });
  engineSession_->SetOnRemoteProcedureProgress([this](const std::string& status, std::uint16_t percent, bool& abort) {
    if (OnRemoteProcedureProgress)
      OnRemoteProcedureProgress(*this, status, percent, abort);
  });
}

// Databases go first, while the engine session they work on still exists. Then the engine session
// is let go or freed, and the event comes last.
void TKESTROSession::Deactivate() {
  // Deleting or closing a component can shorten the list, so the loop runs backwards and tests the
  // index again. With three entries, if handling index 2 leaves just one, index 1 is skipped and
  // index 0 is still handled.
  for (std::size_t i = databases_.size(); i-- > 0;) {
    if (i >= databases_.size())
      continue;
    TKESTRODatabase* database = databases_[i];
    if (database->Temporary())
      delete database;  // unregisters itself
    else
      database->Close();
  }
  if (attached_) {
    // The engine session belongs to the engine code that made it.
    attached_ = false;
    engineSession_ = nullptr;
  } else if (engineSession_) {
    if (engineSession_->IsRemote()) {
      // Logout comes while the hooks are still installed, so its events reach the handlers. They
      // are removed before the engine session is freed.
      engineSession_->Logout();
      InstallRemoteHooks(false);
    }
    // The member is cleared before the call, so Active() is already false while the engine frees
    // the session and no pointer to it stays behind if the call throws.
    TDataSession* session = engineSession_;
    engineSession_ = nullptr;
    engine_.EngineObject().FreeSession(session);
  }
  engineSessionName_.clear();
  // The handler finds the session already inactive. It also runs after a failed activation and
  // when an attached session is let go.
  if (OnShutdown)
    OnShutdown(*this);
}

// The reverse of Activate: the settings flow from the engine session into the component. The
// fields are written directly, so the name passes no duplicate check and gets no serial, and
// OnStartup is not raised. The component should be inactive, because engineSession_ is replaced
// without a look at its old value.
void TKESTROSession::AttachEngineSession(TDataSession& session, const std::string& name) {
  sessionName_ = name;
  engineSessionName_ = name;
  privateDir_ = session.GetPrivateDir();
  strictChangeDetection_ = session.StrictChangeDetection();
  forceBufferFlush_ = session.ForceBufferFlush();
  lockRetryCount_ = session.LockRetryCount();
  lockWaitTime_ = session.LockWaitTime();
  lockProtocol_ = session.LockProtocol();
  progressSteps_ = session.ProgressSteps();
  engineSession_ = &session;
  attached_ = true;
  // The hook outlives no component: it finds the one recorded in the
  // session each time, and refuses when there is none any more.
  session.SetOnPassword([&session](bool& tryAgain) {
    TKESTROSession* recorded = RecordedSession(session);
    tryAgain = recorded && recorded->AskPassword();
  });
}

void TKESTROSession::Loaded() {
  TComponent::Loaded();
  // Naming comes before activation, so the owner's databases and datasets already carry this
  // session's name when it opens.
  if (autoSessionName_)
    NameOwnerComponents();
  if (streamedActive_)
    SetActive(true);
}

// An assigned handler decides alone and has to set goOn to true, since it starts as false. Without
// a handler an engine of type etServer declines at once and shows no dialog; otherwise the
// registered dialog answers.
bool TKESTROSession::AskPassword() {
  if (OnPassword) {
    bool goOn = false;
    OnPassword(*this, goOn);
    return goOn;
  }
  if (engine_.EngineType() == etServer)
    return false;
  return passwordDialog ? passwordDialog(*this) : false;
}

// Here goOn starts as true, so a handler that just fills in the name and password continues the
// login. No server test is needed, as Activate refuses remote sessions on an etServer engine.
bool TKESTROSession::AskLogin(std::string& userName, std::string& password) {
  bool goOn = true;
  if (OnRemoteLogin)
    OnRemoteLogin(*this, userName, password, goOn);
  else
    goOn = loginDialog ? loginDialog(userName, password) : false;
  // Longer text is cut without an error: of 300 bytes the first 255 remain, whether the handler or
  // the dialog supplied them.
  if (userName.size() > kMaxLoginText)
    userName.resize(kMaxLoginText);
  if (password.size() > kMaxLoginText)
    password.resize(kMaxLoginText);
  return goOn;
}

// --- Naming ----------------------------------------------------------------------------

void TKESTROSession::SetSessionName(const std::string& value) {
  // Setting the present name again is accepted even while the session is active or auto-named.
  if (value == sessionName_)
    return;
  // While auto-naming is on, only ApplyAutoName gets past this test, by raising autoNaming_ around
  // its call.
  if (autoSessionName_ && !autoNaming_)
    plat::DatabaseError(msg::AutoSessionActive);
  CheckInactive();
  // An empty name skips the duplicate check, so several sessions may be unnamed. Activate later
  // refuses to start one without a name.
  if (!value.empty())
    if (TKESTROSession* other = engine_.FindSession(value); other && other != this && !value.empty())
      plat::DatabaseErrorFmt(msg::SessionNameExists, {value});
  sessionName_ = value;
}

void TKESTROSession::SetAutoSessionName(bool value) {
  if (value == autoSessionName_)
    return;
  // Switching off works on an active session too and keeps the last generated name as an ordinary
  // one. The value -1 marks that no number is held.
  if (!value) {
    autoSessionName_ = false;
    engine_.ReleaseAutoSessionNumber(autoSessionNumber_);
    autoSessionNumber_ = -1;
    return;
  }
  // An owner may hold no other session at all, auto-named or not, since its components could
  // otherwise not be assigned to a single one.
  CheckInactive();
  if (plat::TComponent* owner = Owner())
    for (int i = 0; i < owner->ComponentCount(); ++i)
      if (owner->Component(i) != this && dynamic_cast<TKESTROSession*>(owner->Component(i)))
        plat::DatabaseError(msg::AutoSessionOnly);
  // The number is taken after the checks, so a refused call uses none up.
  autoSessionNumber_ = engine_.TakeAutoSessionNumber();
  autoSessionName_ = true;
  ApplyAutoName();
  // This names the components already present; Notification takes care of those inserted later.
  NameOwnerComponents();
}

// The guard lowers the flag even when SetSessionName throws, so later outside renames are still
// refused. The number counts from 0 but is shown from 1: a component named "Session" with number 0
// gets "Session_1".
void TKESTROSession::ApplyAutoName() {
  autoNaming_ = true;
  struct TReset {
    bool& flag;
    ~TReset() { flag = false; }
  } reset{autoNaming_};
  SetSessionName(Name() + "_" + std::to_string(autoSessionNumber_ + 1));
}

void TKESTROSession::SetName(const std::string& name) {
  // The base class must store the new name first, because ApplyAutoName builds the session name
  // from Name().
  TComponent::SetName(name);
  if (autoSessionName_)
    ApplyAutoName();
}

void TKESTROSession::NameOwnerComponents() {
  plat::TComponent* owner = Owner();
  if (!owner)
    return;
  // Components that already carry the name are passed over, so their setters are not called for
  // nothing.
  for (int i = 0; i < owner->ComponentCount(); ++i)
    if (auto* named = dynamic_cast<TSessionNamed*>(owner->Component(i)); named && named->SessionName() != sessionName_)
      named->SetSessionName(sessionName_);
}

void TKESTROSession::Notification(plat::TComponent* component, plat::TOperation operation) {
  TComponent::Notification(component, operation);
  // Only insertions under the same owner count, and only while auto-naming is on. Components of
  // other owners keep their own session name.
  if (operation == plat::opInsert && autoSessionName_ && component != this && component->Owner() == Owner())
    if (auto* named = dynamic_cast<TSessionNamed*>(component))
      named->SetSessionName(sessionName_);
}

// --- Settings ----------------------------------------------------------------------------

std::string TKESTROSession::EngineVersion() const { return msg::EngineVersionText; }

// The field is stored in any case, and a running engine session takes the value too. For an
// attached session this changes the engine code's own session. The setters below follow the same
// pattern.
void TKESTROSession::SetForceBufferFlush(bool value) {
  forceBufferFlush_ = value;
  if (engineSession_)
    engineSession_->SetForceBufferFlush(value);
}

void TKESTROSession::SetLockRetryCount(std::uint8_t value) {
  lockRetryCount_ = value;
  if (engineSession_)
    engineSession_->SetLockRetryCount(value);
}

void TKESTROSession::SetLockWaitTime(std::uint16_t value) {
  lockWaitTime_ = value;
  if (engineSession_)
    engineSession_->SetLockWaitTime(value);
}

void TKESTROSession::SetLockProtocol(TLockProtocol value) {
  lockProtocol_ = value;
  if (engineSession_)
    engineSession_->SetLockProtocol(value);
}

void TKESTROSession::SetPrivateDir(const std::string& value) {
  privateDir_ = value;
  if (engineSession_)
    engineSession_->SetPrivateDir(value);
}

void TKESTROSession::SetProgressSteps(std::uint16_t value) {
  // 100 itself is accepted. A larger value leaves both the field and the engine session as they
  // were, without an error.
  if (value > 100)
    return;
  progressSteps_ = value;
  if (engineSession_)
    engineSession_->SetProgressSteps(value);
}

void TKESTROSession::SetStrictChangeDetection(bool value) {
  strictChangeDetection_ = value;
  if (engineSession_)
    engineSession_->SetStrictChangeDetection(value);
}

namespace {

// An inactive-only setting: nothing when unchanged, refused while active.
template <typename T>
void SetInactiveOnly(const TKESTROSession& session, T& field, const T& value, bool loading) {
  // Comparing first lets an active session accept its present value again, so writing back
  // unchanged settings raises no error.
  if (field == value)
    return;
  if (session.Active() && !loading)
    plat::DatabaseError(msg::SessionActive);
  field = value;
}

}  // namespace

void TKESTROSession::SetSessionType(TSessionType value) { SetInactiveOnly(*this, sessionType_, value, Loading()); }
void TKESTROSession::SetRemoteEncryption(bool value) { SetInactiveOnly(*this, remoteEncryption_, value, Loading()); }
void TKESTROSession::SetRemoteEncryptionPassword(const std::string& value) {
  SetInactiveOnly(*this, remoteEncryptionPassword_, value, Loading());
}
void TKESTROSession::SetRemoteCompression(std::uint8_t value) {
  remoteCompression_ = value;
  if (TRemoteClient* client = RunningClient())
    client->SetRemoteCompression(value);
}
void TKESTROSession::SetRemoteHost(const std::string& value) { SetInactiveOnly(*this, remoteHost_, value, Loading()); }
void TKESTROSession::SetRemoteAddress(const std::string& value) {
  SetInactiveOnly(*this, remoteAddress_, value, Loading());
}
void TKESTROSession::SetRemotePort(std::int32_t value) { SetInactiveOnly(*this, remotePort_, value, Loading()); }
void TKESTROSession::SetRemoteService(const std::string& value) {
  SetInactiveOnly(*this, remoteService_, value, Loading());
}
void TKESTROSession::SetRemoteTrace(bool value) {
  remoteTrace_ = value;
  if (TRemoteClient* client = RunningClient())
    client->SetRemoteTrace(value);
}
void TKESTROSession::SetRemoteUser(const std::string& value) { SetInactiveOnly(*this, remoteUser_, value, Loading()); }
void TKESTROSession::SetRemotePassword(const std::string& value) {
  SetInactiveOnly(*this, remotePassword_, value, Loading());
}
void TKESTROSession::SetRemoteTimeout(std::uint16_t value) {
  // The raised value is stored as well, so after setting 10 both RemoteTimeout() and the client
  // have 60.
  remoteTimeout_ = std::max<std::uint16_t>(value, 60);
  if (TRemoteClient* client = RunningClient())
    client->SetRemoteTimeout(remoteTimeout_);
}
void TKESTROSession::SetRemotePing(bool value) {
  remotePing_ = value;
  if (TRemoteClient* client = RunningClient())
    client->SetRemotePing(value);
}
void TKESTROSession::SetRemotePingInterval(std::uint16_t value) {
  // Same rule with a floor of 30: 29 becomes 30, while 31 stays.
  remotePingInterval_ = std::max<std::uint16_t>(value, 30);
  if (TRemoteClient* client = RunningClient())
    client->SetRemotePingInterval(remotePingInterval_);
}

// --- Databases ----------------------------------------------------------------------------

void TKESTROSession::RegisterDatabase(TKESTRODatabase* database) {
  // A component registered twice is kept once. The list keeps the order of registration, which
  // decides the match when several components share a name.
  if (std::find(databases_.begin(), databases_.end(), database) == databases_.end())
    databases_.push_back(database);
}

void TKESTROSession::UnregisterDatabase(TKESTRODatabase* database) {
  databases_.erase(std::remove(databases_.begin(), databases_.end(), database), databases_.end());
}

// A permanent component without a name is passed over, so an empty name cannot find it. A
// temporary one may be found by an empty name.
TKESTRODatabase* TKESTROSession::FindDatabase(const std::string& name) const {
  for (TKESTRODatabase* database : databases_)
    if ((!database->DatabaseName().empty() || database->Temporary()) &&
        Win1252SameTextNoCase(database->DatabaseName(), name))
      return database;
  return nullptr;
}

// Without the test for a name, an empty name can match a permanent component that has none.
TKESTRODatabase* TKESTROSession::LookupDatabase(const std::string& name) const {
  for (TKESTRODatabase* database : databases_)
    if (Win1252SameTextNoCase(database->DatabaseName(), name))
      return database;
  return FindDatabase(name);
}

TKESTRODatabase& TKESTROSession::OpenDatabase(const std::string& name) {
  SetActive(true);
  TKESTRODatabase* database = LookupDatabase(TKESTRODatabase::NormalizeName(name));
  // Owns a new component until Open has succeeded, so an exception on the way deletes it.
  std::unique_ptr<TKESTRODatabase> made;
  if (!database) {
    made = std::make_unique<TKESTRODatabase>(this);
    made->MakeTemporary(name, sessionType_ == stRemote);
    // A temporary component takes over the session's setting at its creation. With the default of
    // true it stays open after its last user has gone, until the session is deactivated.
    made->SetKeepConnection(keepConnections_);
    database = made.get();
  }
  database->Open();
  // From here on CloseDatabase or Deactivate deletes the temporary component. The user is counted
  // after the successful open, so a failed one leaves no count behind.
  made.release();
  database->AddUser();
  return *database;
}

// The user is taken off before the count is tested, so the last user's call sees 0. A close
// already in progress is not started a second time. The reference may be dead on return, so
// callers must not use it afterwards.
void TKESTROSession::CloseDatabase(TKESTRODatabase& database) {
  database.RemoveUser();
  if (database.UserCount() > 0 || database.KeepConnection() || database.Disconnecting())
    return;
  if (database.Temporary()) {
    // When the call comes out of the component's own destruction, deleting it again would destroy
    // it twice.
    if (!database.Destroying())
      delete &database;
  } else {
    database.Close();
  }
}

// --- Passwords and server calls ------------------------------------------------------------

void TKESTROSession::AddPassword(const std::string& password) {
  // The check must come first, since engineSession_ is null while inactive. The same goes for the
  // calls below.
  CheckActive();
  engineSession_->AddPassword(password);
}

void TKESTROSession::RemovePassword(const std::string& password) {
  CheckActive();
  engineSession_->DeletePassword(password);
}

void TKESTROSession::RemoveAllPasswords() {
  CheckActive();
  engineSession_->DeleteAllPasswords();
}

void TKESTROSession::GetRemoteDatabaseNames(std::vector<std::string>& names) {
  CheckActive();
  engineSession_->GetDatabaseNames(names);
}

void TKESTROSession::StartRemoteServer() {
  CheckActive();
  engineSession_->StartServer();
}

}  // namespace kestro

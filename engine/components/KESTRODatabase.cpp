// The database component: connecting and disconnecting through the session,
// the name rules, the datasets of the database and its transactions.
#include "engine/components/KESTRODatabase.h"

#include <algorithm>

#include "engine/components/ComponentMessages.h"
#include "engine/components/KESTRODBDataSet.h"
#include "engine/components/KESTROEngine.h"
#include "engine/core/tables/DataDirectory.h"
#include "engine/library/system/Win1252Case.h"
#include "platform/data/DataSet.h"
#include "platform/data/DatabaseError.h"

namespace kestro {

namespace {

std::string Slashed(const std::string& text) {
  std::string result = text;
  std::replace(result.begin(), result.end(), '\\', '/');
  return result;
}

// Strips only "/", so callers turn backslashes round first. With both ends "/data/" becomes
// "data", with the trailing end alone "C:/data/" becomes "C:/data", and a text of separators alone
// becomes empty.
std::string TrimSeparators(std::string text, bool leading, bool trailing) {
  if (trailing)
    while (!text.empty() && text.back() == '/')
      text.pop_back();
  if (leading)
    while (!text.empty() && text.front() == '/')
      text.erase(text.begin());
  return text;
}

bool IsMemoryName(const std::string& name) { return Win1252SameTextNoCase(TrimSeparators(name, true, true), "Memory"); }

}  // namespace

std::string TKESTRODatabase::NormalizeName(const std::string& name) { return Slashed(name); }

bool TKESTRODatabase::IsDirectoryPath(const std::string& name) {
  return name.find_first_of(":/\\") != std::string::npos;
}

TKESTRODatabase::TKESTRODatabase(plat::TComponent* owner) : plat::TCustomConnection(owner) {
  auto* session = dynamic_cast<TKESTROSession*>(owner);
  BindSession(session ? *session : kestro::Session());
  sessionName_ = session_->SessionName();
}

TKESTRODatabase::~TKESTRODatabase() {
  // Closing has to happen in this destructor: once the base destructor runs, virtual calls no
  // longer reach this class's DoDisconnect and the directory would stay open.
  MarkDestroying();
  try {
    Close();
  } catch (...) {
    // A destructor cannot report; the directory reference is dropped anyway.
  }
  if (session_)
    session_->UnregisterDatabase(this);
}

std::string TKESTRODatabase::EngineVersion() const { return msg::EngineVersionText; }

// The component is in one session's list at a time, so it leaves the old list before joining the
// new one. The free notification is what lets Notification hear of the session's end.
void TKESTRODatabase::BindSession(TKESTROSession& session) {
  if (session_ == &session)
    return;
  if (session_) {
    session_->UnregisterDatabase(this);
    RemoveFreeNotification(session_);
  }
  session_ = &session;
  session_->RegisterDatabase(this);
  FreeNotification(session_);
}

void TKESTRODatabase::SessionGone(TKESTROSession& session) {
  if (session_ != &session)
    return;
  // Close comes while session_ is still set, because DoDisconnect closes the directory through it.
  // Only then is the pointer dropped and the component moved to the default session, unless that
  // is the very one going away.
  try {
    Close();
  } catch (...) {
    // The session is going away; its directories go with it.
  }
  session_ = nullptr;
  sessionName_.clear();
  if (TKESTROEngine* engine = Engine(); engine && engine->DefaultSession() && engine->DefaultSession() != &session)
    BindSession(*engine->DefaultSession());
}

void TKESTRODatabase::Notification(plat::TComponent* component, plat::TOperation operation) {
  TCustomConnection::Notification(component, operation);
  if (operation == plat::opRemove && component == session_ && session_ != Engine()->DefaultSession())
    SessionGone(*session_);
}

void TKESTRODatabase::CheckClosed() const {
  // While the component is loading, an open connection is tolerated, so that the streamed
  // properties can arrive in whatever order they were stored.
  if (Connected() && !Loading())
    plat::DatabaseError(msg::DatabaseOpen);
}

void TKESTRODatabase::CheckConnected() const {
  if (!Connected())
    plat::DatabaseError(msg::DatabaseClosed);
}

// --- Names -------------------------------------------------------------------------------

void TKESTRODatabase::CheckUniqueName(const std::string& name) {
  if (name.empty() || !session_)
    return;
  for (int i = 0; i < session_->GetDatabaseCount(); ++i) {
    TKESTRODatabase* other = session_->GetDatabase(i);
    if (other == this || !Win1252SameTextNoCase(other->DatabaseName(), name))
      continue;
    // A namesake that is permanent or has users blocks the name.
    if (!other->Temporary() || other->UserCount() > 0)
      plat::DatabaseErrorFmt(msg::DatabaseNameExists, {name});
    delete other;  // an unused temporary namesake makes room
    // The deleted component's destructor took it out of the session's list, so the next one moved
    // into its slot: after deleting index 1, the former index 2 is now at 1 and must be looked at
    // too.
    --i;
  }
}

void TKESTRODatabase::SetDatabaseName(const std::string& value) {
  const std::string name = Slashed(value);
  if (name == databaseName_)
    return;
  // Names read while loading are taken without checks. DoConnect tests uniqueness when the
  // database opens.
  if (Loading()) {
    databaseName_ = name;
    return;
  }
  CheckClosed();
  if (!name.empty() && !temporary_ && IsDirectoryPath(name))
    plat::DatabaseErrorFmt(msg::DatabaseNameInvalid, {name});
  CheckUniqueName(name);
  databaseName_ = name;
}

void TKESTRODatabase::SetDirectory(const std::string& value) {
  const std::string directory = TrimSeparators(Slashed(value), false, true);
  // The comparison uses the cleaned form, so setting "C:\data\" over "C:/data" counts as no change
  // and is accepted even while connected.
  if (directory == directory_)
    return;
  CheckClosed();
  directory_ = directory;
}

void TKESTRODatabase::SetRemoteDatabase(const std::string& value) {
  const std::string name = TrimSeparators(Slashed(value), true, true);
  if (name == remoteDatabase_)
    return;
  CheckClosed();
  remoteDatabase_ = name;
}

void TKESTRODatabase::SetKeepConnection(bool value) {
  if (value == keepConnection_)
    return;
  keepConnection_ = value;
  if (!value && users_ == 0 && !Loading())
    Close();
}

void TKESTRODatabase::SetKeepTablesOpen(bool value) {
  CheckClosed();
  keepTablesOpen_ = value;
}

void TKESTRODatabase::SetSessionName(const std::string& value) {
  if (value == sessionName_)
    return;
  CheckClosed();
  sessionName_ = value;
  // A name that matches no session yet is kept, and the component stays with its present session.
  // DoConnect looks the name up again.
  if (TKESTROSession* session = Engine() ? Engine()->FindSession(value) : nullptr)
    BindSession(*session);
}

void TKESTRODatabase::MakeTemporary(const std::string& name, bool remote) {
  temporary_ = true;
  // The members are written directly, past the setters' checks. A name such as "/Memory" contains
  // a separator and would pass for a path, so it is excluded and leaves directory_ alone.
  databaseName_ = Slashed(name);
  if (remote)
    remoteDatabase_ = TrimSeparators(databaseName_, true, true);
  else if (IsDirectoryPath(databaseName_) && !IsMemoryName(databaseName_))
    directory_ = TrimSeparators(databaseName_, false, true);
}

void TKESTRODatabase::Loaded() {
  // If the stored state was connected, binding is left to DoConnect, which finds the session
  // itself.
  const bool connect = StreamedConnected();
  TCustomConnection::Loaded();
  if (!connect)
    if (TKESTROSession* session = Engine() ? Engine()->FindSession(sessionName_) : nullptr)
      BindSession(*session);
}

// --- Connecting -----------------------------------------------------------------------------

void TKESTRODatabase::DoConnect() {
  if (engineDirectory_)
    return;
  if (databaseName_.empty() && !temporary_)
    plat::DatabaseError(msg::DatabaseNameMissing);
  TKESTROSession& session = Engine()->GetSession(sessionName_);
  BindSession(session);
  try {
    // The name may have been set while loading or before another component took it, so it is
    // checked again here. On a clash it is removed from this component before the error goes on.
    CheckUniqueName(databaseName_);
  } catch (...) {
    databaseName_.clear();
    throw;
  }
  // The session is activated before its engine session is dereferenced on the next line.
  session.SetActive(true);
  TDataSession& engineSession = *session.EngineSession();
  // A server database is opened by its remote name and the in-memory one by the fixed name
  // "Memory", both with an empty path. Other databases pass their trimmed name together with
  // directory_.
  if (engineSession.IsRemote())
    engineDirectory_ = engineSession.OpenDataDirectory(remoteDatabase_, "", keepTablesOpen_);
  else if (IsMemoryName(databaseName_))
    engineDirectory_ = engineSession.OpenDataDirectory("Memory", "", keepTablesOpen_);
  else
    engineDirectory_ =
        engineSession.OpenDataDirectory(TrimSeparators(databaseName_, true, true), directory_, keepTablesOpen_);
  attached_ = false;
}

void TKESTRODatabase::AttachDirectory(TDataDirectory& directory) {
  databaseName_ = Slashed(directory.GetDatabaseName());
  directory_ = TrimSeparators(Slashed(directory.GetPath()), false, true);
  engineDirectory_ = &directory;
  attached_ = true;
}

void TKESTRODatabase::DoDisconnect() {
  if (!engineDirectory_ || disconnecting_)
    return;
  // A dataset closed here gives the database back; the session must then
  // neither close nor free it underneath this call.
  disconnecting_ = true;
  // If a dataset fails to close, the mark is taken back and engineDirectory_ is kept, so the
  // component still counts as connected and the close can be tried again.
  try {
    CloseDataSets();
  } catch (...) {
    disconnecting_ = false;
    throw;
  }
  disconnecting_ = false;
  TDataDirectory* directory = engineDirectory_;
  // The member is cleared before the directory is closed, so Connected() is already false during
  // that call.
  engineDirectory_ = nullptr;
  users_ = 0;
  if (attached_)
    attached_ = false;  // the directory stays open for the engine code that owns it
  else if (session_ && session_->EngineSession())
    session_->EngineSession()->CloseDataDirectory(directory);
}

void TKESTRODatabase::CloseDataSets() {
  while (DataSetCount() > 0) {
    plat::TDataSet* dataSet = DataSet(DataSetCount() - 1);
    // The close for the database: a query also lets go of its statement,
    // which the directory about to close would otherwise free under it.
    if (auto* engineDataSet = dynamic_cast<TKESTRODBDataSet*>(dataSet))
      engineDataSet->CloseDataSet();
    else
      dataSet->Close();
    // Taking the dataset off the list here makes the count fall on each pass, whether or not its
    // close did so already. The list is asked afresh every time, as one close may remove others.
    UnRegisterClient(dataSet);
  }
}

// --- Transactions -------------------------------------------------------------------------------

void TKESTRODatabase::StartTransaction(const std::vector<std::string>& tables) {
  CheckConnected();
  if (engineDirectory_->InTransaction())
    plat::DatabaseErrorFmt(msg::TransactionActive, {databaseName_});
  engineDirectory_->StartTransaction(tables.empty() ? nullptr : &tables);
}

void TKESTRODatabase::Commit(bool forceFlush) {
  CheckConnected();
  if (!engineDirectory_->InTransaction())
    plat::DatabaseErrorFmt(msg::NoTransaction, {databaseName_});
  engineDirectory_->CommitTransaction({.Flush = forceFlush});
}

void TKESTRODatabase::Rollback() {
  CheckConnected();
  if (!engineDirectory_->InTransaction())
    plat::DatabaseErrorFmt(msg::NoTransaction, {databaseName_});
  engineDirectory_->RollbackTransaction();
}

bool TKESTRODatabase::InTransaction() const { return engineDirectory_ && engineDirectory_->InTransaction(); }

TTransaction::TTransaction(TKESTRODatabase& database, const std::vector<std::string>& tables) {
  // Opened first because the guard dereferences the engine directory, which is null while the
  // database is closed.
  database.Open();
  guard_ = std::make_unique<TDirectoryTransaction>(*database.EngineDirectory(), tables.empty() ? nullptr : &tables);
}

// Defined here since the header only declares TDirectoryTransaction, and the unique pointer needs
// the full type to delete it. Deleting the guard is what ends an uncommitted transaction.
TTransaction::~TTransaction() = default;

void TTransaction::Commit() { guard_->Commit(true); }

}  // namespace kestro

// The session: settings, table passwords, directories with reference counts,
// hooks, and the statement parameters of remote requests. Everything a
// remote session sends goes through its TRemoteHandler.
#include "engine/core/sessions/DataSession.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "engine/core/engine/DataEngine.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/files/Definitions.h"
#include "engine/core/tables/DataPassword.h"
#include "engine/library/system/ByteCoding.h"
#include "engine/library/system/SystemInfo.h"
#include "engine/library/text/Strings.h"

namespace kestro {

namespace {

// Keeps a session's state in memory and picks, by remote_, whether a password or directory call
// works on the session's own lists or goes to the remote handler. Password entries move between an
// active and a removed list without being rebuilt, and directories are shared by counting
// references, so an open has to be paired with a close. Setters store first and then let
// SettingsChanged decide whether the server must hear of it. The remote paths need a handler
// installed beforehand, since Remote() raises without one. The Call methods wrap the application's
// hooks and supply the answer when no hook is set.
std::string_view CutPassword(std::string_view text) { return text.substr(0, kMaxShortString); }

void CutTo255(std::string& text) {
  if (text.size() > kMaxShortString)
    text.resize(kMaxShortString);
}

}  // namespace

TDataSession* TDataEngine::CreateSession() {
  auto session = std::make_unique<TDataSession>(*this);
  // The raw pointer is read before the move, because session gives up the object there.
  TDataSession* made = session.get();
  AddSession(std::move(session));
  return made;
}

// ---------------------------------------------------------------------------
// Life

TDataSession::TDataSession(TDataEngine& engine) : engine_(engine), privateDir_(GetTempDirectory()) {}

TDataSession::~TDataSession() {
  // The remote client disconnects when it is freed.
  remoteHandler_.reset();
  // Taking the last entry each time means the erase in MoveToDeleted has nothing to shift.
  while (!passwords_.empty())
    MoveToDeleted(passwords_.size() - 1);
  deletedPasswords_.clear();
  FreeDirectories();
  datasetSession_.reset();
}

// ---------------------------------------------------------------------------
// Settings

std::string TDataSession::GetPrivateDir() const {
  if (!privateDir_.empty())
    return privateDir_;
  // The fallback is worked out on each call and not stored, so privateDir_ stays empty and
  // SpillDirectory can still choose the temporary directory instead.
  return AddTrailingBackslash(GetWorkingDirectory());
}

std::string TDataSession::SpillDirectory() const { return privateDir_.empty() ? GetTempDirectory() : privateDir_; }

// Unlike the setters below, this one does not call SettingsChanged: the private directory is not
// among the six settings sent to the server.
void TDataSession::SetPrivateDir(std::string_view dir) {
  const std::string value = AddTrailingBackslash(ConvertSlashes(dir));
  if (value != privateDir_)
    privateDir_ = value;
}

std::uint16_t TDataSession::GetProgressStep() const {
  // Whole-number division: 20 steps give 5, 30 give 3, and more than 100 give 0, a step that
  // TTransferProgress lifts to 1. Zero steps are caught first, as they would divide by zero.
  return progressSteps_ == 0 ? 100 : static_cast<std::uint16_t>(100 / progressSteps_);
}

void TDataSession::SettingsChanged() {
  // A change made before the login is just stored; the settings go out when the session component
  // calls SendSessionParams on opening. The handler is tested before it is used because a session
  // can be remote without having one.
  if (remote_ && remoteHandler_ && remoteHandler_->IsLoggedIn())
    remoteHandler_->SendSessionParams();
}

// This and the next five setters share one pattern. An unchanged value returns early and so costs
// no request. The field is assigned before SettingsChanged because SendSessionParams takes no
// arguments and can't be handed the new value. If sending raises, the field keeps that value.
void TDataSession::SetProgressSteps(std::uint16_t steps) {
  if (steps == progressSteps_)
    return;
  progressSteps_ = steps;
  SettingsChanged();
}

void TDataSession::SetForceBufferFlush(bool on) {
  if (on == forceBufferFlush_)
    return;
  forceBufferFlush_ = on;
  SettingsChanged();
}

void TDataSession::SetStrictChangeDetection(bool on) {
  if (on == strictChangeDetection_)
    return;
  strictChangeDetection_ = on;
  SettingsChanged();
}

void TDataSession::SetLockRetryCount(std::uint8_t count) {
  if (count == lockRetryCount_)
    return;
  lockRetryCount_ = count;
  SettingsChanged();
}

void TDataSession::SetLockWaitTime(std::uint16_t milliseconds) {
  if (milliseconds == lockWaitTime_)
    return;
  lockWaitTime_ = milliseconds;
  SettingsChanged();
}

void TDataSession::SetLockProtocol(TLockProtocol protocol) {
  if (protocol == lockProtocol_)
    return;
  lockProtocol_ = protocol;
  SettingsChanged();
}

// ---------------------------------------------------------------------------
// Local or remote

void TDataSession::SetRemote(bool remote) {
  // A refused change is silent, so a caller that depends on it has to check IsRemote afterwards.
  // When accepted, just the flag changes: directories and passwords already held stay as they are.
  if (remote == remote_ || (remoteHandler_ && remoteHandler_->IsConnected()))
    return;
  remote_ = remote;
}

void TDataSession::SetRemoteHandler(std::unique_ptr<TRemoteHandler> handler) {
  // On this return the handler passed in is destroyed with the parameter, and the connected one
  // stays in place.
  if (remoteHandler_ && remoteHandler_->IsConnected())
    return;
  remoteHandler_ = std::move(handler);
}

void ReadReplyExact(TRemoteHandler& remote, TDataEngine& engine, void* buffer, std::uint32_t size) {
  // One byte of room more tells a longer parameter from an exact one.
  std::vector<std::uint8_t> bytes(std::size_t{size} + 1);
  // With size 4 the room is 5: a 3-byte parameter returns 3 and a 5-byte one returns 5, and both
  // fail the test below. A longer one is already refused by ReadReplyParam. The caller's buffer is
  // written after the test, so a failure leaves it untouched.
  const std::uint32_t length = remote.ReadReplyParam(bytes.data(), size + 1);
  if (length != size)
    engine.RaiseError(KESTRO_UNCOMPRESS);
  if (size)
    std::memcpy(buffer, bytes.data(), size);
}

TRemoteHandler& TDataSession::Remote() const {
  // The dereference below relies on RaiseError not returning.
  if (!remoteHandler_)
    engine_.RaiseError(KESTRO_REMOTECONNECT);
  return *remoteHandler_;
}

void TDataSession::Logout() {
  // Tests the pointer instead of calling Remote(), which would raise without a handler. The
  // remote_ flag plays no part here.
  if (remoteHandler_)
    remoteHandler_->Logout();
}

// ---------------------------------------------------------------------------
// Passwords

bool TDataSession::HasPassword(std::string_view password) const {
  // Stored texts were cut when added, so the text sought must be cut the same way; an overlong
  // password would otherwise not match its own entry.
  password = CutPassword(password);
  return std::any_of(passwords_.begin(), passwords_.end(),
                     [password](const auto& entry) { return entry->Text() == password; });
}

TDataPassword* TDataSession::FindPassword(std::string_view password) {
  password = CutPassword(password);
  for (const auto& entry : passwords_)
    if (entry->Text() == password)
      return entry.get();
  return nullptr;
}

// Asks the active entries in the order they were added and returns the first that fits. Removed
// entries are not considered, even though they are still alive.
TDataPassword* TDataSession::FindPasswordByDigest(const std::uint8_t* stored) {
  for (const auto& entry : passwords_)
    if (entry->Fits(engine_, stored))
      return entry.get();
  return nullptr;
}

// Compares the text as given, so the caller must have cut it already, as AddPassword does.
bool TDataSession::TakeDeletedPassword(std::string_view password) {
  auto it = std::find_if(deletedPasswords_.begin(), deletedPasswords_.end(),
                         [password](const auto& entry) { return entry->Text() == password; });
  if (it == deletedPasswords_.end())
    return false;
  // The same object returns to the active list, so pointers to it stay valid. The iterator belongs
  // to the other vector and survives this push; the erase then drops the emptied slot.
  passwords_.push_back(std::move(*it));
  deletedPasswords_.erase(it);
  return true;
}

void TDataSession::MoveToDeleted(std::size_t index) {
  deletedPasswords_.push_back(std::move(passwords_[index]));
  passwords_.erase(passwords_.begin() + static_cast<std::ptrdiff_t>(index));
}

void TDataSession::AddPassword(std::string_view password) {
  // In a remote session the text goes to the handler uncut and the local lists are not touched, so
  // PasswordCount does not reflect it.
  if (remote_) {
    Remote().AddPassword(password);
    return;
  }
  password = CutPassword(password);
  // The order matters: TakeDeletedPassword changes the lists, so it may run only once HasPassword
  // has ruled out an active entry with that text. A new entry is built when neither list has one.
  if (password.empty() || HasPassword(password) || TakeDeletedPassword(password))
    return;
  passwords_.push_back(std::make_unique<TDataPassword>(engine_, password));
}

void TDataSession::DeletePassword(std::string_view password) {
  if (remote_) {
    Remote().DeletePassword(password);
    return;
  }
  password = CutPassword(password);
  for (std::size_t i = 0; i < passwords_.size(); ++i) {
    if (passwords_[i]->Text() == password) {
      // Stopping after one match is enough, because AddPassword keeps the active texts unique.
      MoveToDeleted(i);
      return;
    }
  }
}

void TDataSession::DeleteAllPasswords() {
  if (remote_) {
    Remote().DeleteAllPasswords();
    return;
  }
  while (!passwords_.empty())
    MoveToDeleted(0);
}

// ---------------------------------------------------------------------------
// Directories

TDataDirectory* TDataSession::FindDirectoryByPath(const std::string& path, bool memory) const {
  for (const auto& directory : directories_) {
    if (directory->IsMemory() != memory || CompareFileNames(directory->GetPath(), path) != 0)
      continue;
    // Paths that differ only in case name two directories here unless the
    // file system says they are one.
    std::error_code ec;
    // The cheap tests come first, so the file system is asked only about paths on disk that differ
    // in spelling. With the error code, equivalent returns false instead of throwing, so a path
    // that can't be examined counts as a different directory.
    if (directory->GetPath() == path || memory || std::filesystem::equivalent(directory->GetPath(), path, ec))
      return directory.get();
  }
  return nullptr;
}

TDataDirectory* TDataSession::FindDirectoryByName(std::string_view name) const {
  for (const auto& directory : directories_)
    if (CompareFileNames(directory->GetName(), name) == 0)
      return directory.get();
  return nullptr;
}

TDataDirectory* TDataSession::AddDirectory(std::unique_ptr<TDataDirectory> directory, bool keepTablesOpen) {
  // This reference belongs to the caller who opened the directory and is given back through
  // CloseDataDirectory.
  directory->IncRefCount();
  directory->SetKeepTablesOpen(keepTablesOpen);
  directories_.push_back(std::move(directory));
  return directories_.back().get();
}

TDataDirectory* TDataSession::OpenDataDirectory(std::string_view name, std::string_view path, bool keepTablesOpen) {
  if (remote_) {
    TRemoteHandler& remote = Remote();
    // The request goes out even when the name is already open here. If it raises, no directory has
    // been added or counted. The handle and read-only flag it returns are used just for a new
    // directory.
    const TRemoteDirectoryInfo info = remote.OpenDataDirectory(name, keepTablesOpen);
    if (TDataDirectory* open = FindDirectoryByName(name)) {
      open->IncRefCount();
      return open;
    }
    auto directory = std::make_unique<TDataDirectory>(*this, std::string_view(), name);
    directory->RemoteDirectoryHandle = info.Handle;
    directory->SetReadOnly(info.ReadOnly);
    return AddDirectory(std::move(directory), keepTablesOpen);
  }

  const bool memory = IsMemoryDatabaseName(name);
  std::string directoryPath = AddTrailingBackslash(ConvertSlashes(path));
  if (directoryPath.empty() && !memory)
    directoryPath = AddTrailingBackslash(GetWorkingDirectory());
  // Local directories are matched by path, not by name: opening a second name at the same path
  // returns the first directory, which keeps its own name and its keepTablesOpen setting.
  if (TDataDirectory* open = FindDirectoryByPath(directoryPath, memory)) {
    open->IncRefCount();
    return open;
  }
  return AddDirectory(std::make_unique<TDataDirectory>(*this, directoryPath, name), keepTablesOpen);
}

TDataDirectory* TDataSession::OpenResultDirectory(std::string_view name, bool& created) {
  created = false;
  if (TDataDirectory* open = FindDirectoryByName(name)) {
    open->IncRefCount();
    return open;
  }
  TDataDirectory* directory = AddDirectory(std::make_unique<TDataDirectory>(*this, std::string_view(), name), false);
  // Set after AddDirectory has succeeded, so an exception leaves created false.
  created = true;
  return directory;
}

void TDataSession::CloseDataDirectory(TDataDirectory* directory, bool noRemote) {
  auto it = std::find_if(directories_.begin(), directories_.end(),
                         [directory](const auto& d) { return d.get() == directory; });
  // The pointer is looked up before it is dereferenced, so one that is not in the list is merely
  // compared. The count test keeps it from dropping below zero.
  if (it == directories_.end() || directory->RefCount() == 0)
    return;
  directory->DecRefCount();
  if (directory->RefCount() > 0)
    return;
  if (remote_ && !noRemote && remoteHandler_) {
    try {
      remoteHandler_->CloseDataDirectory(*directory);
    } catch (...) {
      // The server drops the directory with the session anyway.
    }
  }
  // The directory leaves the list before it is destroyed: freed lives until the end of the method,
  // after the erase.
  std::unique_ptr<TDataDirectory> freed = std::move(*it);
  directories_.erase(it);
}

void TDataSession::FreeDirectories() {
  // Frees the newest first, whatever the reference counts, and sends no close request. Pointers
  // handed out earlier are invalid afterwards.
  while (!directories_.empty())
    directories_.pop_back();
}

void TDataSession::GetDatabaseNames(std::vector<std::string>& names) {
  names.clear();
  if (remote_)
    Remote().GetDatabaseNames(names);
}

void TDataSession::StartServer() {
  if (remote_)
    Remote().StartServer();
}

// ---------------------------------------------------------------------------
// Hooks

bool TDataSession::AskPassword() {
  bool tryAgain = false;
  if (onPassword_)
    onPassword_(tryAgain);
  return tryAgain;
}

bool TDataSession::CallRemoteLogin(std::string& userName, std::string& password) {
  bool goOn = false;
  if (!onRemoteLogin_)
    return false;
  onRemoteLogin_(userName, password, goOn);
  // The hook edits the caller's strings directly, so the cut comes after it and applies even when
  // the answer is no.
  CutTo255(userName);
  CutTo255(password);
  return goOn;
}

bool TDataSession::CallRemoteTimeout(bool& stayConnected) {
  stayConnected = false;
  if (!onRemoteTimeout_)
    return false;
  onRemoteTimeout_(stayConnected);
  return true;
}

void TDataSession::CallRemoteSendProgress(std::uint32_t numBytes, std::uint16_t percentDone) {
  if (onRemoteSendProgress_)
    onRemoteSendProgress_(numBytes, percentDone);
}

void TDataSession::CallRemoteReceiveProgress(std::uint32_t numBytes, std::uint16_t percentDone) {
  if (onRemoteReceiveProgress_)
    onRemoteReceiveProgress_(numBytes, percentDone);
}

void TDataSession::CallRemoteTrace(const TTraceRecord& record) {
  if (!onRemoteTrace_)
    return;
  try {
    onRemoteTrace_(record);
  } catch (...) {
    // A trace is a side view: its failure must not end the request.
  }
}

void TDataSession::CallRemoteReconnect(bool& goOn, bool& stopAsking) {
  // Only goOn gets a starting value; stopAsking keeps what the caller passed in unless the hook
  // changes it, so the caller must initialise it. The same holds for abort in
  // CallRemoteProcedureProgress.
  goOn = true;
  if (onRemoteReconnect_)
    onRemoteReconnect_(goOn, stopAsking);
}

void TDataSession::CallRemoteProcedureProgress(const std::string& status, std::uint16_t percentDone, bool& abort) {
  if (onRemoteProcedureProgress_)
    onRemoteProcedureProgress_(status, percentDone, abort);
}

void TDataSession::SetLocalContext(bool value) {
  // Needed for correctness, not just speed: setting true twice would overwrite the saved hook with
  // one installed meanwhile, and clearing without a set would restore an outdated copy. Calls do
  // not nest, so the first clear ends the context.
  if (value == localContext_)
    return;
  localContext_ = value;
  if (value)
    savedPasswordHook_ = onPassword_;
  else
    onPassword_ = savedPasswordHook_;
}

void TDataSession::SetDatasetSession(std::unique_ptr<TDatasetObject> session) { datasetSession_ = std::move(session); }

// ---------------------------------------------------------------------------
// Statement parameters

void TDataSession::WriteFieldValues(std::uint16_t count, const TFieldDefinition* fields, const std::uint8_t* record,
                                    std::span<const std::string_view> blobs) {
  // Fetched first, so a missing handler raises before anything is written. The caller must already
  // have begun the request, and finishes and sends it afterwards.
  TRemoteHandler& remote = Remote();
  std::uint8_t countBytes[2];
  StoreLE(countBytes, count);
  remote.WriteRequestParam(countBytes, sizeof countBytes);
  for (std::uint16_t i = 0; i < count; ++i) {
    // A copy is changed because the caller's definitions are const and still need their
    // Expression.
    TFieldDefinition definition = fields[i];
    definition.Expression = 0;  // a handle of this process, meaningless to the server
    remote.WriteRequestParam(&definition, kFieldDefinitionSize);
  }
  for (std::uint16_t i = 0; i < count; ++i) {
    const TFieldDefinition& field = fields[i];
    const std::uint8_t* value = record + field.Offset;
    // The extra byte is the null flag in front of the value: a 4-byte value at offset 10 sends
    // record bytes 10 to 14.
    remote.WriteRequestParam(value, static_cast<std::uint32_t>(field.ValueSize) + 1);
    if (field.DataType != dtBlob)
      continue;
    const bool isNull = value[0] == 0;
    const std::string_view bytes = !isNull && i < blobs.size() ? blobs[i] : std::string_view();
    // Written even when empty, so the number of parameters follows from the definitions alone:
    // three fields with one BLOB give 1 + 3 + 3 + 1 = 8.
    remote.WriteRequestParam(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  }
}

}  // namespace kestro

// TDataEngine: settings, activation, the error state, the registries of base
// files, the session list, the custom-function table and the hooks.
#include "engine/core/engine/DataEngine.h"

#include <algorithm>
#include <random>

#include "engine/components/EngineError.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/files/BaseFile.h"
#include "engine/library/crypto/MD5.h"
#include "engine/library/system/OSErrors.h"
#include "engine/library/system/OSFiles.h"
#include "engine/library/system/SystemInfo.h"
#include "engine/library/system/Win1252Case.h"
#include "engine/library/text/LocaleStringList.h"
#include "engine/library/text/Strings.h"

namespace kestro {

namespace {

// The registry operations below share one pattern: take the lock of the chosen registry, find the
// name by binary search, act on the file object found or on a fresh one, and add or remove the
// entry at the index the search gave. Both lists must therefore stay sorted by CompareFileNames.
// Callers get raw pointers to files and sessions, while the lists own the objects. Errors travel
// separately: OS and socket numbers wait in pending fields until RaiseError moves them into the
// shared context and throws. Hook calls have their defaults here, and text filters that throw are
// absorbed.
constexpr size_t kShortStringLength = 255;

// Holds the address only and owns nothing. Being atomic makes the swap of the pointer whole
// between threads, but it does not keep the engine alive for a thread that has already loaded it.
std::atomic<TDataEngine*> processEngine{nullptr};

// The cut counts bytes, and a shorter text passes through whole.
std::string ShortString(std::string_view s) { return std::string(s.substr(0, kShortStringLength)); }

// Blanks and control characters around a name do not count.
std::string_view TrimName(std::string_view s) {
  // b and e bound the part kept, with e one past its end. For "  a.dat " they end at 2 and 7,
  // giving "a.dat". A text of blanks alone brings b up to e, so the second loop does not run and
  // the result is empty.
  size_t b = 0;
  size_t e = s.size();
  // Without the unsigned cast, bytes above 127 would be negative where char is signed and would be
  // trimmed as blanks.
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ')
    ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ')
    --e;
  return s.substr(b, e - b);
}

// The part of a path after its last separator or drive colon.
std::string_view NamePart(std::string_view path) {
  // The colon matters for a path such as "C:a.dat", where the cut at 1 leaves "a.dat". A path that
  // ends in a separator gives an empty name.
  const size_t cut = path.find_last_of("/\\:");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

}  // namespace

TDataEngine* GetDataEngine() { return processEngine.load(); }

void SetDataEngine(TDataEngine* engine) { processEngine.store(engine); }

// This is the sort order of both registries and also their test for equality, so a change here
// changes which names share one file object. "B.dat " and "b.DAT" compare as 0.
int CompareFileNames(std::string_view a, std::string_view b) {
  a = TrimName(a);
  b = TrimName(b);
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // Both bytes are folded through the same fixed table, so the order does not depend on the
    // locale of the process.
    const unsigned char ca = Win1252Upper[static_cast<unsigned char>(a[i])];
    const unsigned char cb = Win1252Upper[static_cast<unsigned char>(b[i])];
    if (ca != cb)
      return ca < cb ? -1 : 1;
  }
  // One name is now a prefix of the other, or they are equal; the shorter one sorts first, as
  // "a.dat" before "a.dat1".
  if (a.size() == b.size())
    return 0;
  return a.size() < b.size() ? -1 : 1;
}

int CompareRangeStart(int64_t rangeStart, int64_t offset) {
  // Compared rather than subtracted, because the difference of two 64-bit offsets may not fit the
  // int result.
  return rangeStart < offset ? -1 : (rangeStart > offset ? 1 : 0);
}

int CompareIntegers(int32_t a, int32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

// --- Construction and activation ---------------------------------------------

TDataEngine::TDataEngine() { SetSignature(KESTRO_DEFAULT_SIGNATURE); }

TDataEngine::~TDataEngine() {
  // Sessions go first: their tables still hold registered files.
  FreeAllSessions();
  Deactivate();
}

void TDataEngine::SetSignature(std::string_view text) {
  signature_ = ShortString(text);
  // The digest is taken from the text already cut, so it matches what EngineSignature returns even
  // for a longer argument.
  MD5DigestString(signature_, signatureDigest_);
}

void TDataEngine::Activate(std::string_view lockFileName) {
  {
    // The block releases the generator's lock before the functions hook runs in LoadFunctions. The
    // mutex is not re-entrant, so a hook that called Random while it was held would block on
    // itself.
    std::lock_guard<std::mutex> random(randomLock_);
    random_.seed(std::random_device{}());
  }
  isWindows95_ = GetWindowsVersion() == 40000 && GetWindowsPlatform() == 1;
  Settings.LockFileName = ShortString(lockFileName);
  // The layout is fixed from the setting as it is now; a later change of LargeFileSupport takes
  // effect only at the next activation.
  layout_ = TLockLayout::Compute(Settings.LargeFileSupport);
  LoadFunctions();
  active_ = true;
}

// The flag drops last, so IsActive still answers true while the files are being freed.
void TDataEngine::Deactivate() {
  FreeFunctions();
  FreeAllFiles();
  FreeAllMemoryFiles();
  active_ = false;
}

uint32_t TDataEngine::Random(uint32_t n) {
  // With n at 0, n - 1 would wrap to 4294967295 and the draw would cover the whole 32-bit range.
  if (n == 0)
    return 0;
  // Drawing a number changes the generator's state, so threads must take turns.
  std::lock_guard<std::mutex> random(randomLock_);
  return std::uniform_int_distribution<uint32_t>(0, n - 1)(random_);
}

bool TDataEngine::TakeTransactionBuffers(int64_t bytes) {
  const int64_t limit = Settings.TransactionBufferAllowance;
  int64_t taken = transactionBuffers_.load();
  do {
    // Comparing with what is left avoids adding bytes to taken before the limit is known to hold.
    // With a limit of 4194304 and 4000000 taken, 194304 bytes remain: a request for exactly that
    // succeeds and one for 200000 is refused. When another thread changes the total in between,
    // the failed exchange reloads taken and the test runs again on the new total.
    if (bytes > limit - taken)
      return false;
  } while (!transactionBuffers_.compare_exchange_weak(taken, taken + bytes));
  return true;
}

// --- Errors ------------------------------------------------------------------

void TDataEngine::RaiseError(uint16_t code, const TEngineErrorContext& names) {
  std::lock_guard<std::recursive_mutex> errorState(errorLock_);
  errorContext_ = TEngineErrorContext{};
  errorContext_.ErrorCode = code;
  // Reading and clearing happen in one step, so a pending number is reported by a single error and
  // does not turn up again in a later, unrelated one.
  errorContext_.OSError = pendingOSError_.exchange(0);
  errorContext_.SocketError = pendingSocketError_.exchange(0);
  errorContext_.RemoteHost = ShortString(names.RemoteHost);
  errorContext_.UserName = ShortString(names.UserName);
  errorContext_.DatabaseName = ShortString(names.DatabaseName);
  errorContext_.TableName = ShortString(names.TableName);
  errorContext_.FieldName = ShortString(names.FieldName);
  errorContext_.IndexName = ShortString(names.IndexName);
  errorContext_.Message = ShortString(names.Message);
  errorContext_.ProcedureName = ShortString(names.ProcedureName);
  errorContext_.EventName = ShortString(names.EventName);
  errorContext_.Line = names.Line;
  errorContext_.Column = names.Column;
  // The exception copies the context while the lock is still held; the
  // guard leaves it as the exception propagates.
  RaiseEngineError(code);
}

void TDataEngine::RaiseError(uint16_t code, std::string_view remoteHost, std::string_view userName,
                             std::string_view databaseName, std::string_view tableName, std::string_view fieldName,
                             std::string_view indexName, std::string_view message, std::string_view procedureName,
                             std::string_view eventName, uint32_t line, uint32_t column) {
  // The code and the OS and socket numbers are left at their defaults, since the overload called
  // below sets them itself.
  TEngineErrorContext names;
  names.RemoteHost = remoteHost;
  names.UserName = userName;
  names.DatabaseName = databaseName;
  names.TableName = tableName;
  names.FieldName = fieldName;
  names.IndexName = indexName;
  names.Message = message;
  names.ProcedureName = procedureName;
  names.EventName = eventName;
  names.Line = line;
  names.Column = column;
  RaiseError(code, names);
}

std::string TDataEngine::GetErrorMessage(uint16_t code) {
  std::lock_guard<std::recursive_mutex> errorState(errorLock_);
  // The names filled in are those of the last raised error, whichever code is asked for, so ask
  // before another error replaces the context.
  return FormatEngineErrorMessage(code, errorContext_);
}

std::string TDataEngine::GetErrorName(uint16_t code) { return std::string(EngineErrorName(code)); }

uint16_t TDataEngine::GetErrorCode(const std::exception& error) {
  // The pointer form of the cast gives null for a foreign exception instead of throwing, and it
  // also accepts classes derived from the engine error.
  if (const auto* engineError = dynamic_cast<const EKESTROEngineError*>(&error))
    return engineError->ErrorCode();
  return KESTRO_OSUNKNOWN;
}

uint16_t TDataEngine::RecordOSError() {
  // Stored apart from the translated code, so that the error raised later can still show the
  // system's own number. A second call before that replaces the first number.
  pendingOSError_ = static_cast<uint32_t>(GetLastOSError());
  return TranslateOSError();
}

TEngineErrorContext TDataEngine::ErrorContext() {
  std::lock_guard<std::recursive_mutex> errorState(errorLock_);
  // The copy is made before the guard lets go, so the caller gets one consistent context even if
  // another thread raises an error next.
  return errorContext_;
}

// --- Registries --------------------------------------------------------------

bool TDataEngine::FindFile(std::string_view name, bool inMemory, size_t& index) const {
  // The search stops at the first entry that does not sort before name. With "a.dat" and "c.dat"
  // listed, "B.DAT" gives index 1 and false, and inserting there keeps the order. The index holds
  // only while the lock is kept and the list is unchanged.
  const TFileList& list = Registry(inMemory);
  auto it = std::lower_bound(
      list.begin(), list.end(), name,
      [](const std::unique_ptr<TBaseFile>& f, std::string_view n) { return CompareFileNames(f->FileName(), n) < 0; });
  index = static_cast<size_t>(it - list.begin());
  return it != list.end() && CompareFileNames((*it)->FileName(), name) == 0;
}

bool TDataEngine::FileExists(std::string_view name, bool inMemory) {
  std::lock_guard<std::recursive_mutex> registry(RegistryLock(inMemory));
  size_t at = 0;
  if (FindFile(name, inMemory, at))
    return true;
  // An in-memory file exists only as a registry entry, so the disk is asked for physical names
  // alone.
  return !inMemory && FileExistsOnDisk(std::string(name));
}

std::string TDataEngine::MakeUniqueFileName(std::string_view directory, std::string_view extension, bool inMemory,
                                            uint32_t maxTries) {
  const std::string prefix = std::to_string(GetOwnThreadId()).substr(0, 5);
  // Thread id 1234567 with the extension ".dat" gives "123450.dat", then "123451.dat" and so on,
  // below the directory.
  const std::string head = AddTrailingBackslash(std::string(directory)) + prefix;
  // The counter is wider than the names a directory can hold in practice;
  // when every candidate exists the search stops instead of wrapping.
  for (uint32_t n = 0; n < maxTries; ++n) {
    std::string name = head + std::to_string(n) + std::string(extension);
    // The name is checked but not reserved; the file comes into being only when the caller creates
    // it.
    if (!FileExists(name, inMemory))
      return name;
  }
  return std::string();
}

std::unique_ptr<TBaseFile> TDataEngine::NewFileObject(std::string_view name, bool inMemory) {
  // The new object is not listed yet. The caller owns it and either moves it into the registry or
  // lets it go at return.
  std::unique_ptr<TBaseFile> file;
  if (inMemory)
    file = std::make_unique<TMemoryFile>(*this);
  else
    file = std::make_unique<TPhysicalFile>(*this);
  file->SetFileName(ShortString(name));
  return file;
}

void TDataEngine::Unregister(bool inMemory, size_t index) {
  TFileList& list = Registry(inMemory);
  // Erasing destroys the file object, so raw pointers to it end here, and later entries move down
  // by one index. The caller must hold the registry's lock.
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
}

int32_t TDataEngine::CreateBaseFile(std::string_view name, const TBaseFileOpen& how, TBaseFile*& file) {
  const bool inMemory = how.InMemory, temporary = how.Temporary, hidden = how.Hidden;
  // Held until the return, so that the place found stays right for the insert and two threads
  // cannot both register the same name.
  std::lock_guard<std::recursive_mutex> registry(RegistryLock(inMemory));
  file = nullptr;
  size_t at = 0;
  if (FindFile(name, inMemory, at)) {
    TBaseFile* existing = Registry(inMemory)[at].get();
    // A closed entry may be created anew, as with an in-memory file that keeps its data after its
    // last close. One with open handles may not.
    if (existing->OpenCount() > 0)
      return -KESTRO_OSEACCES;
    // A created file is exclusive whatever the caller asked for, so OpenBaseFile turns other opens
    // away while it has a handle open.
    existing->Exclusive = true;
    existing->Temporary = temporary;
    existing->Hidden = hidden;
    existing->AsNamed = how.AsNamed;
    int32_t result = existing->NewFile();
    if (result > 0)
      file = existing;
    return result;
  }
  std::unique_ptr<TBaseFile> created = NewFileObject(name, inMemory);
  created->Exclusive = true;
  created->Temporary = temporary;
  created->Hidden = hidden;
  created->AsNamed = how.AsNamed;
  int32_t result = created->NewFile();
  // Only a positive result, a handle number, gets the object listed. On failure it is freed at
  // return and file stays null.
  if (result > 0) {
    // Taken before the move. The list stores owning pointers, so the object keeps its address when
    // entries shift.
    file = created.get();
    TFileList& list = Registry(inMemory);
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), std::move(created));
  }
  return result;
}

int32_t TDataEngine::OpenBaseFile(std::string_view name, const TBaseFileOpen& how, bool& readOnly, bool& forcedReadOnly,
                                  TBaseFile*& file) {
  const bool inMemory = how.InMemory, hidden = how.Hidden, temporary = how.Temporary, exclusive = how.Exclusive;
  std::lock_guard<std::recursive_mutex> registry(RegistryLock(inMemory));
  file = nullptr;
  forcedReadOnly = false;
  size_t at = 0;
  if (FindFile(name, inMemory, at)) {
    TBaseFile* existing = Registry(inMemory)[at].get();
    // Read before OpenFile runs, because both the choice of flags and the read-only answer below
    // depend on the state before this open.
    const bool wasOpen = existing->OpenCount() > 0;
    if (!wasOpen) {
      // With no handle left, the flags of an earlier use no longer bind anyone, so the first
      // opener sets them afresh.
      existing->Exclusive = exclusive;
      existing->Temporary = temporary;
      existing->Hidden = hidden;
      existing->ReadOnly = readOnly;
    } else {
      // The clash counts both ways: an exclusive holder keeps others out, and an exclusive request
      // fails if anyone has the file open.
      if (existing->Exclusive || exclusive)
        return -KESTRO_OSEACCES;
      if (inMemory)
        existing->ReadOnly = readOnly;
    }
    int32_t result = existing->OpenFile();
    forcedReadOnly = existing->ForcedReadOnly;
    // A physical file keeps the OS handle its first open made: a later open
    // that asks for writing on a read-only handle is told it reads only.
    readOnly = wasOpen && !inMemory ? (readOnly || existing->ReadOnly) : existing->ReadOnly;
    if (result > 0)
      file = existing;
    return result;
  }
  if (inMemory)
    return -KESTRO_OSENOENT;  // in-memory files exist only after a create
  std::unique_ptr<TBaseFile> opened = NewFileObject(name, inMemory);
  opened->Exclusive = exclusive;
  opened->Temporary = temporary;
  opened->Hidden = hidden;
  opened->ReadOnly = readOnly;
  int32_t result = opened->OpenFile();
  // Both read-only answers are passed back before the result is tested, so the caller receives
  // them on failure too.
  forcedReadOnly = opened->ForcedReadOnly;
  readOnly = opened->ReadOnly;
  if (result > 0) {
    file = opened.get();
    TFileList& list = Registry(inMemory);
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), std::move(opened));
  }
  return result;
}

int32_t TDataEngine::CloseBaseFile(TBaseFile* file, bool inMemory, int32_t handle) {
  std::lock_guard<std::recursive_mutex> registry(RegistryLock(inMemory));
  size_t at = 0;
  // The name finds the place and the pointer comparison confirms that it is this very object. The
  // name is read from file first, so a pointer that is not null must refer to a live object.
  if (!file || !FindFile(file->FileName(), inMemory, at) || Registry(inMemory)[at].get() != file ||
      file->OpenCount() == 0)
    return -KESTRO_OSENOENT;
  file->CloseFile(handle);
  // Other handles still use the object, so it stays registered.
  if (file->OpenCount() > 0)
    return 0;
  if (file->Temporary) {
    // The removal must come first, because Unregister destroys the object. After this branch or
    // the next one the caller's pointer is no longer valid.
    file->RemoveFile();
    Unregister(inMemory, at);
  } else if (!inMemory) {
    Unregister(inMemory, at);
  }
  return 0;
}

int32_t TDataEngine::RenameBaseFile(std::string_view oldName, bool inMemory, std::string_view newName) {
  std::lock_guard<std::recursive_mutex> registry(RegistryLock(inMemory));
  size_t newAt = 0;
  // The test ignores case, so a registered "a.dat" cannot be renamed to "A.DAT" through here: the
  // new name finds the file itself.
  if (FindFile(newName, inMemory, newAt))
    return -KESTRO_OSEACCES;
  size_t at = 0;
  if (FindFile(oldName, inMemory, at)) {
    TBaseFile* file = Registry(inMemory)[at].get();
    if (file->OpenCount() > 0)
      return -KESTRO_OSEACCES;
    int32_t result = file->RenameFile(ShortString(newName));
    if (result == 0) {
      TFileList& list = Registry(inMemory);
      // The new name may sort elsewhere, so the entry is taken out and put back. It must be erased
      // before the search, which would otherwise meet the emptied pointer and count a place that
      // is about to vanish. Renaming a to d in a, b, c leaves b, c, then finds place 2 and gives
      // b, c, d.
      std::unique_ptr<TBaseFile> moved = std::move(list[at]);
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(at));
      size_t place = 0;
      FindFile(moved->FileName(), inMemory, place);
      list.insert(list.begin() + static_cast<std::ptrdiff_t>(place), std::move(moved));
    }
    return result;
  }
  if (inMemory)
    return -KESTRO_OSENOENT;
  // This object only carries out the rename on disk; it is not listed and is freed at return.
  std::unique_ptr<TBaseFile> temp = NewFileObject(oldName, inMemory);
  return temp->RenameFile(ShortString(newName));
}

int32_t TDataEngine::DeleteBaseFile(std::string_view name, bool inMemory) {
  std::lock_guard<std::recursive_mutex> registry(RegistryLock(inMemory));
  size_t at = 0;
  if (FindFile(name, inMemory, at)) {
    TBaseFile* file = Registry(inMemory)[at].get();
    if (file->OpenCount() > 0)
      return -KESTRO_OSEACCES;
    int32_t result = file->RemoveFile();
    // The entry goes whatever RemoveFile answered, so the result is saved first and the object is
    // not used afterwards.
    Unregister(inMemory, at);
    return result;
  }
  if (inMemory)
    return -KESTRO_OSENOENT;
  std::unique_ptr<TBaseFile> temp = NewFileObject(name, inMemory);
  return temp->RemoveFile();
}

void TDataEngine::ListFileNames(bool inMemory, std::string_view mask, std::vector<std::string>& list,
                                bool withExtensions) {
  if (!inMemory) {
    ListFiles(list, std::string(mask), withExtensions);
    return;
  }
  std::lock_guard<std::recursive_mutex> registry(memoryRegistryLock_);
  list.clear();
  // Directories are dropped from both the mask and the names, so an in-memory listing matches
  // files of any directory.
  const std::string_view pattern = NamePart(mask);
  for (const auto& file : memoryRegistry_) {
    const std::string_view name = NamePart(file->FileName());
    if (!MatchWildcard(name, pattern, false, "", false))
      continue;
    list.push_back(withExtensions ? std::string(name) : RemoveFileExt(name, ""));
  }
}

void TDataEngine::FreeAllFiles() {
  std::lock_guard<std::recursive_mutex> registry(fileRegistryLock_);
  // Entries go one by one from the end, under the lock. The lock is re-entrant, so the same thread
  // may take it again while a file is being freed.
  while (!fileRegistry_.empty())
    fileRegistry_.pop_back();
}

void TDataEngine::FreeAllMemoryFiles() {
  std::lock_guard<std::recursive_mutex> registry(memoryRegistryLock_);
  while (!memoryRegistry_.empty())
    memoryRegistry_.pop_back();
}

size_t TDataEngine::RegisteredFileCount(bool inMemory) {
  std::lock_guard<std::recursive_mutex> registry(RegistryLock(inMemory));
  return Registry(inMemory).size();
}

// --- Sessions ------------------------------------------------------------------

TEngineSession* TDataEngine::AddSession(std::unique_ptr<TEngineSession> session) {
  std::lock_guard<std::recursive_mutex> sessions(sessionLock_);
  sessions_.push_back(std::move(session));
  return sessions_.back().get();
}

void TDataEngine::FreeSession(TEngineSession* session) {
  // Declared before the guard so that it is destroyed after it: the session's destructor runs once
  // the session lock is released, and other threads need not wait for it.
  std::unique_ptr<TEngineSession> freed;
  std::lock_guard<std::recursive_mutex> sessions(sessionLock_);
  auto it = std::find_if(sessions_.begin(), sessions_.end(),
                         [&](const std::unique_ptr<TEngineSession>& s) { return s.get() == session; });
  if (it == sessions_.end())
    return;
  freed = std::move(*it);
  sessions_.erase(it);
}

void TDataEngine::FreeAllSessions() {
  std::lock_guard<std::recursive_mutex> sessions(sessionLock_);
  // Unlike FreeSession, this destroys the sessions while the lock is held.
  while (!sessions_.empty())
    sessions_.pop_back();
}

size_t TDataEngine::SessionCount() {
  std::lock_guard<std::recursive_mutex> sessions(sessionLock_);
  return sessions_.size();
}

TEngineSession* TDataEngine::SessionAt(size_t index) {
  std::lock_guard<std::recursive_mutex> sessions(sessionLock_);
  // The pointer outlives the lock, so the caller must see to it that the session is not freed
  // meanwhile; EnterSessions can hold the list still.
  return index < sessions_.size() ? sessions_[index].get() : nullptr;
}

// --- Custom functions, triggers, text index ------------------------------------

void TDataEngine::CallCustomFunction(const std::string& functionName, uint8_t resultType, const uint8_t* paramBuffer,
                                     const TFieldDefinition* params, uint16_t paramCount,
                                     std::vector<uint8_t>& result) {
  result.clear();
  if (onCustomFunction_)
    onCustomFunction_(functionName, resultType, paramBuffer, params, paramCount, result);
}

const TCustomFunctionDef* TDataEngine::FindFunction(std::string_view name) const {
  for (const TCustomFunctionDef& def : functions_)
    if (Win1252SameTextNoCase(def.Name, name))
      return &def;
  return nullptr;
}

void TDataEngine::LoadFunctions() {
  // Pointers handed out by FindFunction end here as well, since they point into this vector.
  functions_.clear();
  if (!onGetFunctions_)
    return;
  onGetFunctions_(functions_, kMaxCustomFunctions);
  // The capacity passed to the hook is only a request, so the limits are enforced afterwards: of
  // 1030 definitions the last 7 are dropped, and long names and parameter counts are cut down.
  if (functions_.size() > kMaxCustomFunctions)
    functions_.resize(kMaxCustomFunctions);
  for (TCustomFunctionDef& def : functions_) {
    if (def.Name.size() > kMaxFunctionNameLength)
      def.Name.resize(kMaxFunctionNameLength);
    if (def.ParamCount > kMaxFunctionParams)
      def.ParamCount = kMaxFunctionParams;
  }
}

namespace {

// Sets a session's local context for the life of a hook call and restores
// it afterwards, also when the hook throws.
class TLocalContextScope {
public:
  explicit TLocalContextScope(TEngineSession* session) : session_(session) {
    if (session_) {
      // Remembering the earlier state makes scopes nest. When a hook leads to another hook call
      // for the same session, the inner scope finds the flag set and leaves it, and only the outer
      // one clears it. A null session makes the scope do nothing.
      wasSet_ = session_->GetLocalContext();
      session_->SetLocalContext(true);
    }
  }
  ~TLocalContextScope() {
    if (session_ && !wasSet_)
      session_->SetLocalContext(false);
  }
  // A copy would run the restoring destructor a second time.
  TLocalContextScope(const TLocalContextScope&) = delete;
  TLocalContextScope& operator=(const TLocalContextScope&) = delete;

private:
  TEngineSession* session_;
  bool wasSet_ = false;
};

}  // namespace

void TDataEngine::RunTrigger(const TTriggerCall& call) {
  if (!onTrigger_)
    return;
  // Made after the hook test, so a session's context is left alone when there is nothing to call.
  TLocalContextScope scope(call.Session);
  onTrigger_(call);
}

void TDataEngine::ReportEditError(const TEditErrorCall& call, uint8_t& action) {
  // Without a hook, action keeps the value the caller put in, which then serves as the answer.
  if (!onEditError_)
    return;
  TLocalContextScope scope(call.Session);
  onEditError_(call, action);
}

bool TDataEngine::FilterTextIndexText(const std::string& tableName, const std::string& fieldName, std::string_view text,
                                      std::string& result) {
  if (!onTextIndexFilter_)
    return false;
  try {
    // The hook works on its own copy and result is assigned only after it returns, so a throw
    // halfway leaves result untouched. True means that the hook ran, even if it altered nothing.
    std::string changed(text);
    onTextIndexFilter_(tableName, fieldName, changed);
    result = std::move(changed);
    return true;
  } catch (...) {
    // A failing filter leaves the text as it is.
    return false;
  }
}

bool TDataEngine::FilterTextIndexWord(const std::string& tableName, const std::string& fieldName,
                                      const std::string& word) {
  if (!onTextIndexTokenFilter_)
    return true;
  try {
    // Starts as true, so a hook that does not answer keeps the word.
    bool include = true;
    onTextIndexTokenFilter_(tableName, fieldName, word, include);
    return include;
  } catch (...) {
    return true;
  }
}

void TDataEngine::SplitTextIndexWords(const std::string& tableName, const std::string& fieldName, bool allowWildcard,
                                      bool countOccurrences, const TCharSet& includeChars, const TCharSet& spaceChars,
                                      TLocaleStringList& list, size_t length, const char* text) {
  list.Clear();
  std::string word;
  word.reserve(kMaxTextIndexWordLength);
  // The offset of the current word's first kept character, or -1 between words.
  int64_t start = -1;

  auto addWord = [&]() {
    // Runs of space characters, and words with no kept character, end up here and add nothing.
    if (word.empty())
      return;
    // The hook is asked for each occurrence, not once per distinct word.
    if (FilterTextIndexWord(tableName, fieldName, word)) {
      if (countOccurrences) {
        const int index = list.Add(word);
        // The number stored beside the word is its count; it goes up by one and stays at 65535
        // once there.
        list.SetObject(index, std::min<std::intptr_t>(list.Objects(index) + 1, 65535));
      } else {
        list.AddObject(word, static_cast<std::intptr_t>(start));
      }
    }
    word.clear();
    start = -1;
  };

  for (size_t j = 0; j < length; ++j) {
    const unsigned char c = static_cast<unsigned char>(text[j]);
    const bool wildcard = allowWildcard && c == '*';
    // A character outside both sets is dropped without ending the word: if '-' is in neither,
    // "ab-cd" becomes "abcd" at offset 0. An allowed '*' is kept even when it is a space
    // character. Once a word is full, further characters are skipped until a space character ends
    // it.
    if (!spaceChars.Contains(c) || wildcard) {
      if ((includeChars.Contains(c) || wildcard) && word.size() < kMaxTextIndexWordLength) {
        if (word.empty())
          start = static_cast<int64_t>(j);
        word += static_cast<char>(c);
      }
      continue;
    }
    addWord();
  }
  // The text may end without a space character, so the last word is added here.
  addWord();
}

void TDataEngine::GetDefaultTextIndexParams(TLocaleStringList& stopWords, TCharSet& spaceChars,
                                            TCharSet& includeChars) {
  static const char* const kStopWords[] = {"A",   "AN",   "AND",  "BE",    "FOR",  "HOW", "IN",   "IS",
                                           "IT",  "OF",   "ON",   "OR",    "THAT", "THE", "THIS", "TO",
                                           "WAS", "WHAT", "WHEN", "WHICH", "WHY",  "WILL"};
  stopWords.Clear();
  stopWords.SetCapacity(static_cast<int>(std::size(kStopWords)));
  for (const char* w : kStopWords)
    stopWords.Add(w);
  spaceChars = TCharSet{};
  includeChars = TCharSet{};
  // Zero stays out of both sets, so a zero byte is skipped inside a word and does not split it.
  // The counter is wider than a byte because a byte could not reach 256 and the loop would not
  // end.
  for (unsigned c = 1; c < 256; ++c) {
    const auto ch = static_cast<uint8_t>(c);
    // The two tests are independent, so a character may land in neither set. If one were in both,
    // SplitTextIndexWords would treat it as a space, because it looks there first.
    if (c <= 32 || IsSeparatorPunctuation(ch))
      spaceChars.Include(ch);
    if (c >= 33 && IsIdentChar(ch))
      includeChars.Include(ch);
  }
}

std::string TDataEngine::GetTableVersionName(uint8_t code) {
  static const char* const kNames[] = {"1.00", "1.02", "1.04", "1.08", "2.00", "3.00", "4.00"};
  // The code is the position in the table, so the order must stay fixed; an added name also needs
  // the limit in IsValidTableVersion raised.
  return code < std::size(kNames) ? kNames[code] : std::string();
}

}  // namespace kestro

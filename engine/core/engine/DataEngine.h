// TDataEngine: the one engine object of the process. It holds the engine-wide
// settings, the lock layout fixed at activation, the two registries through
// which every session shares one base file per file name, the session list,
// the error context, the custom-function table and the application's hooks.
//
// Threads: the registries, the session list and the error context each have
// their own re-entrant lock, taken by every operation on them. Settings and
// hooks are read without locks: they change only while the engine is inactive
// (the engine component checks that; the engine itself checks nothing).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/components/EngineError.h"
#include "engine/core/engine/EngineSession.h"
#include "engine/core/engine/LockLayout.h"
#include "engine/library/crypto/MD5.h"
#include "engine/library/expression/ExpressionServices.h"
#include "engine/library/system/SafeObject.h"
#include "engine/library/text/FormatSettings.h"
#include "engine/library/text/Strings.h"

namespace kestro {

class TBaseFile;
class TDataCursor;
class TDataDirectory;
class TDataSession;
class TLocaleStringList;
struct TFieldDefinition;

// The settings of the engine object with their defaults.
struct TEngineSettings {
  bool LargeFileSupport = false;
  std::string LockFileName = "kestro.lck";
  std::string TableDataExtension = ".dat";
  std::string TableIndexExtension = ".idx";
  std::string TableBlobExtension = ".blb";
  std::string TableDataBackupExtension = ".dbk";
  std::string TableIndexBackupExtension = ".ibk";
  std::string TableBlobBackupExtension = ".bbk";
  std::string TableDataUpgradeExtension = ".dup";
  std::string TableIndexUpgradeExtension = ".iup";
  std::string TableBlobUpgradeExtension = ".bup";
  std::string TableDataTempExtension = ".dat";
  std::string TableIndexTempExtension = ".idx";
  std::string TableBlobTempExtension = ".blb";
  bool CreateTempTablesInDatabase = false;
  int32_t MaxTableDataBufferSize = 32768;
  int32_t MaxTableDataBufferCount = 8192;
  int32_t MaxTableIndexBufferSize = 65536;
  int32_t MaxTableIndexBufferCount = 8192;
  int32_t MaxTableBlobBufferSize = 32768;
  int32_t MaxTableBlobBufferCount = 8192;
  // The bytes that running transactions together may keep cached beyond
  // their files' budgets before they move changed blocks to spill files: a
  // transaction of a few hundred blocks then never writes and reads them
  // back, and a huge one still spills once this is taken.
  int64_t TransactionBufferAllowance = 4194304;
  uint8_t TableFilterIndexThreshhold = 1;  // percent
  uint16_t TableReadLockWaitTime = 3;      // milliseconds
  uint16_t TableReadLockRetryCount = 32768;
  uint16_t TableWriteLockWaitTime = 3;
  uint16_t TableWriteLockRetryCount = 32768;
  uint16_t TableTransLockWaitTime = 3;
  uint16_t TableTransLockRetryCount = 32768;
  uint16_t TableMaxReadLockCount = 100;
  // The source of the remote message key when a session sets none; client
  // and server must agree on it. A secret: never traced, logged or shown.
  std::string DefaultEncryptionPassword = "tarnishquay";
  // The clock of the tables' last-write stamps and of the times a repair
  // logs; empty: the system clock. Tests put a fixed one here.
  TNowFunction Clock;
};

// Trigger kinds.
constexpr uint8_t kTriggerBeforeInsert = 0;
constexpr uint8_t kTriggerAfterInsert = 1;
constexpr uint8_t kTriggerBeforeUpdate = 2;
constexpr uint8_t kTriggerAfterUpdate = 3;
constexpr uint8_t kTriggerBeforeDelete = 4;
constexpr uint8_t kTriggerAfterDelete = 5;

struct TTriggerCall {
  uint8_t Kind = 0;
  TEngineSession* Session = nullptr;
  TDataDirectory* Directory = nullptr;
  TDataCursor* Cursor = nullptr;
  int32_t RecordNumber = -1;  // -1 before an insert
  // The engine's own images: a before-trigger may change NewRecord, the
  // record about to be written.
  uint8_t* OldRecord = nullptr;
  uint8_t* NewRecord = nullptr;
};

// Edit-error kinds, and the actions the hook may answer.
constexpr uint8_t kEditErrorInsert = 0;
constexpr uint8_t kEditErrorUpdate = 1;
constexpr uint8_t kEditErrorDelete = 3;
constexpr uint8_t kEditActionFail = 0;   // re-raise
constexpr uint8_t kEditActionAbort = 1;  // silent abort
constexpr uint8_t kEditActionRetry = 2;

struct TEditErrorCall {
  uint8_t Kind = 0;
  TEngineSession* Session = nullptr;
  const std::exception* Error = nullptr;
  uint8_t* Record = nullptr;
  int32_t RecordNumber = -1;  // -1 for an insert
  TDataCursor* Cursor = nullptr;
  TDataDirectory* Directory = nullptr;
};

// The application's hooks. An empty function means the engine's default.
// Hooks report failure by throwing; what becomes of an exception is told at
// the operation that calls the hook.
using TCryptoInitHook = std::function<void(const uint8_t* key, uint32_t keyLength, std::vector<uint8_t>& context)>;
using TCryptoBlockHook = std::function<void(uint8_t* context, uint8_t* block)>;  // 8 bytes in place
using TCryptoResetHook = std::function<void(uint8_t* context)>;
using TCompressHook =
    std::function<void(const uint8_t* in, uint32_t inBytes, uint8_t level, std::vector<uint8_t>& out)>;
using TDecompressHook = std::function<void(const uint8_t* in, uint32_t inBytes, std::vector<uint8_t>& out)>;
using TTextIndexFilterHook =
    std::function<void(const std::string& tableName, const std::string& fieldName, std::string& text)>;
using TTextIndexTokenFilterHook = std::function<void(const std::string& tableName, const std::string& fieldName,
                                                     const std::string& word, bool& include)>;
// Receives the function name in upper case, the declared result type, the
// parameter buffer and its definition records; fills result (empty: no value).
using TCustomFunctionHook =
    std::function<void(const std::string& functionName, uint8_t resultType, const uint8_t* paramBuffer,
                       const TFieldDefinition* params, uint16_t paramCount, std::vector<uint8_t>& result)>;
// Appends the application's function definitions; at most capacity are kept.
using TGetFunctionsHook = std::function<void(std::vector<TCustomFunctionDef>& functions, size_t capacity)>;
using TTriggerHook = std::function<void(const TTriggerCall& call)>;
using TEditErrorHook = std::function<void(const TEditErrorCall& call, uint8_t& action)>;

// Where a base file lives and how it is opened: InMemory in the engine's
// memory registry; Temporary removed at its last close; Hidden kept for the
// record; Exclusive keeps every other open out.
struct TBaseFileOpen {
  bool InMemory = false;
  bool Temporary = false;
  bool Hidden = false;
  bool Exclusive = false;
  // Create: the name is already as it is on disk (see CreateOSFileAsNamed).
  bool AsNamed = false;
};

class TDataEngine {
public:
  // The custom-function table (TCustomFunctionDef comes with the expression
  // library, which reads it): at most 1023 definitions, names of at most 128
  // characters, at most 64 parameters.
  static constexpr size_t kMaxCustomFunctions = 1023;
  static constexpr size_t kMaxFunctionNameLength = 128;
  static constexpr uint8_t kMaxFunctionParams = 64;
  static constexpr size_t kMaxTextIndexWordLength = 61;
  // How many names MakeUniqueFileName tries before it gives up.
  static constexpr uint32_t kUniqueNameTries = 1000000;

  // An inactive engine with the default settings and signature.
  TDataEngine();
  // Frees every session, then deactivates (freeing every registered file).
  ~TDataEngine();
  TDataEngine(const TDataEngine&) = delete;
  TDataEngine& operator=(const TDataEngine&) = delete;

  // --- Settings and activation -------------------------------------------

  // Settings: change them only while the engine is inactive.
  TEngineSettings Settings;

  const std::string& EngineSignature() const { return signature_; }
  const TMD5Digest& SignatureDigest() const { return signatureDigest_; }
  // Sets the signature text (cut to 255 bytes) and its MD5 digest.
  void SetSignature(std::string_view text);

  bool IsActive() const { return active_; }
  // Seeds the random generator, stores the lock file name, computes the size
  // limits and lock layout from LargeFileSupport, loads the custom functions
  // and becomes active. Exceptions of the functions hook pass on, leaving
  // the engine inactive.
  void Activate(std::string_view lockFileName);
  // Frees the custom functions and every registered file (in-memory tables
  // are lost) and becomes inactive. Sessions are closed by the caller first.
  void Deactivate();
  // Valid after Activate.
  const TLockLayout& LockLayout() const { return layout_; }
  // Set at activation: the platform reports the old consumer line (version
  // 4.0, platform 1). Locale handling reads it.
  bool IsWindows95() const { return isWindows95_; }
  // A number from 0 to n - 1 from the engine's generator, seeded at each
  // activation (read locks draw their byte with it). 0 when n is 0.
  uint32_t Random(uint32_t n);

  // --- Room for transactions beyond the cache budgets -----------------------
  // Takes Bytes of Settings.TransactionBufferAllowance for a file's running
  // transaction; false, taking nothing, when that much is not left. Any
  // thread; each taker gives back what it took (ReturnTransactionBuffers)
  // once its transaction's blocks are written or dropped.
  bool TakeTransactionBuffers(int64_t bytes);
  void ReturnTransactionBuffers(int64_t bytes) { transactionBuffers_.fetch_sub(bytes); }
  // The bytes taken now.
  int64_t TransactionBuffersTaken() const { return transactionBuffers_.load(); }

  // --- Locks ---------------------------------------------------------------
  void EnterUpgrade() { upgradeLock_.lock(); }
  void LeaveUpgrade() { upgradeLock_.unlock(); }
  void EnterFileRegistry() { fileRegistryLock_.lock(); }
  void LeaveFileRegistry() { fileRegistryLock_.unlock(); }
  void EnterMemoryRegistry() { memoryRegistryLock_.lock(); }
  void LeaveMemoryRegistry() { memoryRegistryLock_.unlock(); }
  void EnterErrorState() { errorLock_.lock(); }
  void LeaveErrorState() { errorLock_.unlock(); }
  void EnterSessions() { sessionLock_.lock(); }
  void LeaveSessions() { sessionLock_.unlock(); }

  // --- Errors --------------------------------------------------------------

  // Raises EKESTROEngineError for code. Under the error lock the context is
  // cleared and filled from names (its code and OS/socket numbers are
  // ignored: the code is the argument, the numbers the pending ones), the
  // pending numbers are cleared and the exception is created. Never returns.
  [[noreturn]] void RaiseError(uint16_t code, const TEngineErrorContext& names = {});
  [[noreturn]] void RaiseError(uint16_t code, std::string_view remoteHost, std::string_view userName,
                               std::string_view databaseName, std::string_view tableName, std::string_view fieldName,
                               std::string_view indexName, std::string_view message, std::string_view procedureName,
                               std::string_view eventName, uint32_t line, uint32_t column);
  // The message of code filled from the current error context, at most 254
  // characters; "An unknown error occurred" for a code without a text.
  std::string GetErrorMessage(uint16_t code);
  // The constant name of code, or empty.
  static std::string GetErrorName(uint16_t code);
  // The ErrorCode of an engine error; 11047 (KESTRO_OSUNKNOWN) for any other exception.
  static uint16_t GetErrorCode(const std::exception& error);
  // Keeps the calling thread's last OS error for the next RaiseError and
  // returns its engine code (11010 (KESTRO_OSENOENT), 11012 (KESTRO_OSEMFILE), ..., 11047 (KESTRO_OSUNKNOWN)).
  uint16_t RecordOSError();
  // Set by the remote client's socket; kept for the next RaiseError.
  void SetPendingSocketError(uint32_t error) { pendingSocketError_ = error; }
  uint32_t PendingOSError() const { return pendingOSError_; }
  uint32_t PendingSocketError() const { return pendingSocketError_; }
  // A copy of the context of the last raised error.
  TEngineErrorContext ErrorContext();

  // --- Registries of base files --------------------------------------------
  // Every operation takes the chosen registry's lock for its whole run.
  // Results are 0 or a handle number, or a negative engine code: -11010 (KESTRO_OSENOENT) for
  // a missing or unregistered file, -11013 (KESTRO_OSEACCES) for a file in use or an exclusive
  // clash, or the negative code of the file's OS failure. None raises except
  // for out-of-memory.

  // Binary search of the registry by name (trimmed, ignoring case). The
  // caller holds the registry's lock. index is the match or insertion place.
  bool FindFile(std::string_view name, bool inMemory, size_t& index) const;
  // In-memory: registered. Physical: registered, or present on disk.
  bool FileExists(std::string_view name, bool inMemory);
  // directory + prefix + N + extension that does not exist yet, where the
  // prefix is the first five digits of the thread id and N counts from 0.
  // Empty when maxTries names were all taken.
  std::string MakeUniqueFileName(std::string_view directory, std::string_view extension, bool inMemory,
                                 uint32_t maxTries = kUniqueNameTries);
  // Creates (or empties) the file and opens a handle on it. file receives the
  // registered object, owned by the registry.
  int32_t CreateBaseFile(std::string_view name, const TBaseFileOpen& how, TBaseFile*& file);
  // Opens a handle on the file; the OS file is opened once per process, by
  // the first open. readOnly may come back true (forcedReadOnly when the
  // file carries the read-only attribute).
  int32_t OpenBaseFile(std::string_view name, const TBaseFileOpen& how, bool& readOnly, bool& forcedReadOnly,
                       TBaseFile*& file);
  // Closes a handle. At the last one a temporary file is removed and freed,
  // a physical file is freed; an in-memory file keeps its data.
  int32_t CloseBaseFile(TBaseFile* file, bool inMemory, int32_t handle);
  int32_t RenameBaseFile(std::string_view oldName, bool inMemory, std::string_view newName);
  int32_t DeleteBaseFile(std::string_view name, bool inMemory);
  // In-memory: the file name part of every registered name matching the
  // wildcard mask (with or without its extension), in registry order.
  // Physical: the files on disk matching the mask.
  void ListFileNames(bool inMemory, std::string_view mask, std::vector<std::string>& list, bool withExtensions);
  void FreeAllFiles();
  void FreeAllMemoryFiles();
  // Number of registered objects (for tests and diagnostics).
  size_t RegisteredFileCount(bool inMemory);

  // --- Sessions ------------------------------------------------------------

  // Creates a TDataSession for this engine and lists it (defined with the
  // session). The engine owns it.
  TDataSession* CreateSession();
  // Lists a session made by CreateSession; the engine takes ownership.
  TEngineSession* AddSession(std::unique_ptr<TEngineSession> session);
  // Frees a listed session; does nothing for one that is not listed.
  void FreeSession(TEngineSession* session);
  // Frees every session, the last first.
  void FreeAllSessions();
  size_t SessionCount();
  TEngineSession* SessionAt(size_t index);

  // --- Hooks -----------------------------------------------------------------
  void SetOnCryptoInit(TCryptoInitHook hook) { onCryptoInit_ = std::move(hook); }
  void SetOnEncryptBlock(TCryptoBlockHook hook) { onEncryptBlock_ = std::move(hook); }
  void SetOnDecryptBlock(TCryptoBlockHook hook) { onDecryptBlock_ = std::move(hook); }
  void SetOnCryptoReset(TCryptoResetHook hook) { onCryptoReset_ = std::move(hook); }
  void SetOnCompress(TCompressHook hook) { onCompress_ = std::move(hook); }
  void SetOnDecompress(TDecompressHook hook) { onDecompress_ = std::move(hook); }
  void SetOnTextIndexFilter(TTextIndexFilterHook hook) { onTextIndexFilter_ = std::move(hook); }
  void SetOnTextIndexTokenFilter(TTextIndexTokenFilterHook hook) { onTextIndexTokenFilter_ = std::move(hook); }
  void SetOnCustomFunction(TCustomFunctionHook hook) { onCustomFunction_ = std::move(hook); }
  void SetOnGetFunctions(TGetFunctionsHook hook) { onGetFunctions_ = std::move(hook); }
  void SetOnTrigger(TTriggerHook hook) { onTrigger_ = std::move(hook); }
  void SetOnEditError(TEditErrorHook hook) { onEditError_ = std::move(hook); }
  // Whether the trigger or edit-error hook would act on an edit: one is set
  // and Wanted, when given, says so. A statement's result is filled without
  // the per-record edit steps only when neither would.
  void SetEditHooksWanted(std::function<bool()> wanted) { editHooksWanted_ = std::move(wanted); }
  bool EditHooksWanted() const { return (onTrigger_ || onEditError_) && (!editHooksWanted_ || editHooksWanted_()); }

  const TCryptoInitHook& OnCryptoInit() const { return onCryptoInit_; }
  const TCryptoBlockHook& OnEncryptBlock() const { return onEncryptBlock_; }
  const TCryptoBlockHook& OnDecryptBlock() const { return onDecryptBlock_; }
  const TCryptoResetHook& OnCryptoReset() const { return onCryptoReset_; }
  const TCompressHook& OnCompress() const { return onCompress_; }
  const TDecompressHook& OnDecompress() const { return onDecompress_; }

  // Clears result, then forwards every argument to the custom-function hook;
  // without a hook result stays empty. Exceptions of the hook pass on.
  void CallCustomFunction(const std::string& functionName, uint8_t resultType, const uint8_t* paramBuffer,
                          const TFieldDefinition* params, uint16_t paramCount, std::vector<uint8_t>& result);
  // The first definition whose name equals name ignoring case, or null. The
  // pointer stays valid until the engine is deactivated.
  const TCustomFunctionDef* FindFunction(std::string_view name) const;
  size_t FunctionCount() const { return functions_.size(); }
  // Fills the function table through the hook (at activation).
  void LoadFunctions();
  void FreeFunctions() { functions_.clear(); }

  // Call the trigger or edit-error hook with the session in local context;
  // the flag is restored afterwards, also when the hook throws (the
  // exception passes on). Without a hook nothing happens.
  void RunTrigger(const TTriggerCall& call);
  void ReportEditError(const TEditErrorCall& call, uint8_t& action);

  // The text to index after the filter hook. True when result holds a
  // changed copy; false when the caller keeps its own text (no hook, or the
  // hook threw).
  bool FilterTextIndexText(const std::string& tableName, const std::string& fieldName, std::string_view text,
                           std::string& result);
  // Whether a word goes into the text index: the hook's answer; true without
  // a hook or when the hook throws.
  bool FilterTextIndexWord(const std::string& tableName, const std::string& fieldName, const std::string& word);
  // Fills list with the words of text. Count mode: each distinct word once,
  // its number the count of occurrences (at most 65535). Position mode: every
  // word with the offset of its first kept character as its number. Words
  // longer than 61 characters are cut to their first 61.
  void SplitTextIndexWords(const std::string& tableName, const std::string& fieldName, bool allowWildcard,
                           bool countOccurrences, const TCharSet& includeChars, const TCharSet& spaceChars,
                           TLocaleStringList& list, size_t length, const char* text);
  // The 22 default stop words, and the default space characters (1 to 32
  // and separator punctuation) and word characters (33 to 255 that are
  // identifier characters).
  static void GetDefaultTextIndexParams(TLocaleStringList& stopWords, TCharSet& spaceChars, TCharSet& includeChars);

  // The name of a remote request code ("REQUEST_LOGIN" for 20), or empty
  // for an unknown code (defined with the request codes).
  static std::string GetRequestName(uint16_t code);

  // --- Table format versions ---------------------------------------------
  static bool IsValidTableVersion(uint8_t code) { return code < 7; }
  // "1.00" ... "4.00" for 0 to 6; empty for any other code.
  static std::string GetTableVersionName(uint8_t code);

private:
  using TFileList = std::vector<std::unique_ptr<TBaseFile>>;
  TFileList& Registry(bool inMemory) { return inMemory ? memoryRegistry_ : fileRegistry_; }
  const TFileList& Registry(bool inMemory) const { return inMemory ? memoryRegistry_ : fileRegistry_; }
  std::recursive_mutex& RegistryLock(bool inMemory) { return inMemory ? memoryRegistryLock_ : fileRegistryLock_; }
  std::unique_ptr<TBaseFile> NewFileObject(std::string_view name, bool inMemory);
  void Unregister(bool inMemory, size_t index);

  bool active_ = false;
  bool isWindows95_ = false;
  std::recursive_mutex upgradeLock_;
  std::recursive_mutex errorLock_;
  std::atomic<uint32_t> pendingOSError_{0};
  std::atomic<uint32_t> pendingSocketError_{0};
  TEngineErrorContext errorContext_;

  TLockLayout layout_;
  std::mutex randomLock_;
  std::mt19937 random_;
  std::atomic<int64_t> transactionBuffers_{0};

  TFileList fileRegistry_;
  std::recursive_mutex fileRegistryLock_;
  TFileList memoryRegistry_;
  std::recursive_mutex memoryRegistryLock_;

  std::string signature_;
  TMD5Digest signatureDigest_{};

  std::vector<TCustomFunctionDef> functions_;

  TCryptoInitHook onCryptoInit_;
  TCryptoBlockHook onEncryptBlock_;
  TCryptoBlockHook onDecryptBlock_;
  TCryptoResetHook onCryptoReset_;
  TCompressHook onCompress_;
  TDecompressHook onDecompress_;
  TTextIndexFilterHook onTextIndexFilter_;
  TTextIndexTokenFilterHook onTextIndexTokenFilter_;
  TCustomFunctionHook onCustomFunction_;
  TGetFunctionsHook onGetFunctions_;
  TTriggerHook onTrigger_;
  TEditErrorHook onEditError_;
  std::function<bool()> editHooksWanted_;

  std::vector<std::unique_ptr<TEngineSession>> sessions_;
  std::recursive_mutex sessionLock_;
};

// The engine object of the process: the one the engine component holds, or
// null before it is made. The component installs it with SetDataEngine when
// it creates it and clears it before freeing it.
TDataEngine* GetDataEngine();
void SetDataEngine(TDataEngine* engine);

// Ordering routines of the registries and base files (-1, 0 or 1).
// File names are compared trimmed and ignoring case.
int CompareFileNames(std::string_view a, std::string_view b);
int CompareRangeStart(int64_t rangeStart, int64_t offset);
int CompareIntegers(int32_t a, int32_t b);

}  // namespace kestro

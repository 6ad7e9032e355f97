// TKESTROEngine: the component face of the process's one engine object. It
// holds the engine settings as properties (with their clamp, ignore and
// inactive-only rules), activates and deactivates the engine, keeps the list
// of session components and the numbers of auto-named sessions, and connects
// the engine object's hooks to its events.
//
// There is one instance per process, made by StartEngineComponents (which
// also makes the default session "Default") and reached through Engine().
// Acquire returns that instance once more; a second extra one is refused.
// Settings and activation belong to the caller's thread; the session list
// and the auto-session numbers are guarded by the component's lock.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/components/EngineError.h"
#include "engine/core/engine/DataEngine.h"
#include "platform/data/Component.h"
#include "platform/data/DataTypes.h"

namespace plat {
class Variant;
}

namespace kestro {

class TKESTRODatabase;
class TKESTROFunctions;
class TKESTROParams;
class TKESTRORecord;
class TKESTROSession;

// A call of a declared custom function: its name (upper case, as the engine
// gives it) and arguments; Result starts empty (no value).
using TCustomFunctionEvent = std::function<void(plat::TComponent& sender, const std::string& functionName,
                                                TKESTROParams& params, plat::Variant& result)>;

// A trigger: before or after the engine inserts, updates or deletes a record
// of any table of the process. The session and database components are the
// ones the change runs under; the record shows the change and, in a
// before-trigger, lets the handler change what the engine writes.
using TTriggerEvent =
    std::function<void(plat::TComponent& sender, TKESTROSession& triggerSession, TKESTRODatabase& triggerDatabase,
                       const std::string& tableName, TKESTRORecord& currentRecord)>;
// A failed insert, update or delete; Action starts as daFail (the error
// passes on), daAbort ends it silently, daRetry runs the change again.
using TEditErrorEvent = std::function<void(
    plat::TComponent& sender, TKESTROSession& errorSession, TKESTRODatabase& errorDatabase,
    const std::string& tableName, TKESTRORecord& currentRecord, const std::exception& e, plat::TDataAction& action)>;

enum TEngineType { etClient, etServer };

class TKESTROEngine : public plat::TComponent {
public:
  // The process's instance with one more reference; raises "An engine
  // component already exists" when an extra reference is held already.
  static TKESTROEngine& Acquire();
  // Gives a reference back; the last one deactivates the engine, frees every
  // session component still listed and the engine object.
  static void Release(TKESTROEngine& engine);
  // The process's instance, made (with the unit's reference) when there is
  // none yet.
  static TKESTROEngine& Instance();
  int ReferenceCount() const { return references_; }

  TDataEngine& EngineObject() { return *engine_; }

  // --- Properties -----------------------------------------------------------

  bool Active() const { return engine_->IsActive(); }
  void SetActive(bool value);
  std::string EngineVersion() const;
  void SetEngineVersion(const std::string&) {}
  TEngineType EngineType() const { return engineType_; }
  void SetEngineType(TEngineType value);
  const std::string& EngineSignature() const { return engineSignature_; }
  void SetEngineSignature(const std::string& value);
  bool LargeFileSupport() const { return engine_->Settings.LargeFileSupport; }
  void SetLargeFileSupport(bool value);
  bool FilterRecordCounts() const { return filterRecordCounts_; }
  void SetFilterRecordCounts(bool value) { filterRecordCounts_ = value; }
  const std::string& LockFileName() const { return lockFileName_; }
  void SetLockFileName(const std::string& value);

  std::int32_t MaxTableDataBufferSize() const { return engine_->Settings.MaxTableDataBufferSize; }
  void SetMaxTableDataBufferSize(std::int32_t value);
  std::int32_t MaxTableDataBufferCount() const { return engine_->Settings.MaxTableDataBufferCount; }
  void SetMaxTableDataBufferCount(std::int32_t value);
  std::int32_t MaxTableIndexBufferSize() const { return engine_->Settings.MaxTableIndexBufferSize; }
  void SetMaxTableIndexBufferSize(std::int32_t value);
  std::int32_t MaxTableIndexBufferCount() const { return engine_->Settings.MaxTableIndexBufferCount; }
  void SetMaxTableIndexBufferCount(std::int32_t value);
  std::int32_t MaxTableBlobBufferSize() const { return engine_->Settings.MaxTableBlobBufferSize; }
  void SetMaxTableBlobBufferSize(std::int32_t value);
  std::int32_t MaxTableBlobBufferCount() const { return engine_->Settings.MaxTableBlobBufferCount; }
  void SetMaxTableBlobBufferCount(std::int32_t value);

  // The twelve file extensions; a text without a leading "." gets one.
  enum TExtension {
    exData,
    exIndex,
    exBlob,
    exDataBackup,
    exIndexBackup,
    exBlobBackup,
    exDataUpgrade,
    exIndexUpgrade,
    exBlobUpgrade,
    exDataTemp,
    exIndexTemp,
    exBlobTemp
  };
  const std::string& Extension(TExtension which) const;
  void SetExtension(TExtension which, const std::string& value);

  bool CreateTempTablesInDatabase() const { return engine_->Settings.CreateTempTablesInDatabase; }
  void SetCreateTempTablesInDatabase(bool value);
  std::uint8_t TableFilterIndexThreshhold() const { return engine_->Settings.TableFilterIndexThreshhold; }
  void SetTableFilterIndexThreshhold(std::uint8_t value);
  enum TLockSetting {
    lsReadWaitTime,
    lsReadRetryCount,
    lsWriteWaitTime,
    lsWriteRetryCount,
    lsTransWaitTime,
    lsTransRetryCount,
    lsMaxReadLockCount
  };
  std::uint16_t LockSetting(TLockSetting which) const;
  void SetLockSetting(TLockSetting which, std::uint16_t value);

  // Server settings: stored and handed over at activation; they matter only
  // for the server engine type, which this program never selects.
  struct TServerSettings {
    std::string Name = "KESTROSrv";
    std::string Description = "KESTRO Database Server";
    std::string MainAddress;
    std::int32_t MainPort = 12005;
    std::int32_t MainThreadCacheSize = 10;
    std::string AdminAddress;
    std::int32_t AdminPort = 12006;
    std::int32_t AdminThreadCacheSize = 1;
    bool EncryptedOnly = false;
    std::string EncryptionPassword;  // a secret; defaults to the engine's DefaultEncryptionPassword
    std::string ConfigFileName = "KESTROSrv.scf";
    std::string ConfigPassword;  // a secret; likewise
  };
  const TServerSettings& Server() const { return server_; }
  // Replaces the server settings; inactive only.
  void SetServer(const TServerSettings& value);

  // --- Events ---------------------------------------------------------------
  // Setting one installs a hook in the engine object that calls it; an
  // empty function removes the hook, so the engine's default applies.

  void SetOnCryptoInit(TCryptoInitHook event);
  void SetOnEncryptBlock(TCryptoBlockHook event);
  void SetOnDecryptBlock(TCryptoBlockHook event);
  void SetOnCryptoReset(TCryptoResetHook event);
  void SetOnCompress(TCompressHook event);
  void SetOnDecompress(TDecompressHook event);
  void SetOnTextIndexFilter(TTextIndexFilterHook event);
  void SetOnTextIndexTokenFilter(TTextIndexTokenFilterHook event);
  // Installs the engine's custom-function hook while set: it hands the
  // arguments over as a parameter list and converts the event's result to
  // the declared type (ConvertCustomFunctionResult). Errors of the event
  // pass on to the engine.
  void SetOnCustomFunction(TCustomFunctionEvent event);

  // The custom functions the engine takes when it is activated; changes are
  // refused while it is active.
  TKESTROFunctions& Functions() { return *functions_; }
  std::function<void(plat::TComponent&sender)> OnStartup, OnShutdown;
  // Run by the engine's trigger and edit-error hooks (installed with the
  // instance; they return at once while none of these is set).
  TTriggerEvent BeforeInsertTrigger, AfterInsertTrigger, BeforeUpdateTrigger, AfterUpdateTrigger, BeforeDeleteTrigger,
      AfterDeleteTrigger;
  TEditErrorEvent OnInsertError, OnUpdateError, OnDeleteError;

  // --- Session list (used by TKESTROSession) ---------------------------------

  void RegisterSession(TKESTROSession* session);
  void UnregisterSession(TKESTROSession* session);
  // Deactivates every listed session, the last registered first.
  void DeactivateSessions();
  // Frees every listed session, the last registered first.
  void FreeSessions();
  // The session of that name (ignoring case); an empty name gives the
  // default session; null when none.
  TKESTROSession* FindSession(const std::string& name);
  // As FindSession; raises "Session name '%s' is not valid" when none.
  TKESTROSession& GetSession(const std::string& name);
  std::vector<TKESTROSession*> Sessions();
  // The lowest free auto-session number (from 0; the name uses it + 1).
  int TakeAutoSessionNumber();
  void ReleaseAutoSessionNumber(int number);

  TKESTROSession* DefaultSession() const { return defaultSession_; }
  void SetDefaultSession(TKESTROSession* session) { defaultSession_ = session; }

protected:
  void Loaded() override;

private:
  TKESTROEngine();
  ~TKESTROEngine() override;
  void ApplyDefaults();
  void CheckInactive() const;
  void SetBufferSetting(std::int32_t TEngineSettings::*member, std::int32_t value, std::int32_t minimum);

  std::unique_ptr<TDataEngine> engine_;
  std::unique_ptr<TKESTROFunctions> functions_;
  int references_ = 0;
  TEngineType engineType_ = etClient;
  std::string engineSignature_;
  bool filterRecordCounts_ = true;
  std::string lockFileName_ = "kestro.lck";
  TServerSettings server_;
  bool streamedActive_ = false;
  std::recursive_mutex lock_;
  std::vector<TKESTROSession*> sessions_;
  std::vector<bool> autoNumbers_;
  TKESTROSession* defaultSession_ = nullptr;
};

// Where the engine's shared secrets come from when the engine component is
// made: the shell backs it with its settings file. Without one, the engine's
// own default applies. The text is a secret: never logged or shown.
class TEngineSecretSource {
public:
  virtual ~TEngineSecretSource() = default;
  virtual std::string DefaultEncryptionPassword() const = 0;
};
// Not owned; must outlive the engine component. Null removes it.
void SetEngineSecretSource(const TEngineSecretSource* source);

// Makes the engine component and the default session "Default" when they do
// not exist yet; a program calls it once at start (tests may call it often).
void StartEngineComponents();
// Frees the default session and the engine component (the unit's shut-down).
void StopEngineComponents();

}  // namespace kestro

// The engine component: the process's instance, its settings and their
// rules, activation, the session list and the event hooks.
#include "engine/components/KESTROEngine.h"

#include <algorithm>

#include "engine/components/ComponentMessages.h"
#include "engine/components/KESTROFunctions.h"
#include "engine/components/KESTROParams.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTriggers.h"
#include "engine/core/engine/EngineServices.h"
#include "engine/library/system/Win1252Case.h"
#include "platform/data/DatabaseError.h"

namespace kestro {

namespace {

TKESTROEngine* instance = nullptr;
const TEngineSecretSource* secretSource = nullptr;
TEngineExpressionServices expressionServices;

std::string ExtensionText(const std::string& value) {
  std::string text = value;
  if (text.empty() || text[0] != '.')
    text.insert(text.begin(), '.');
  if (text.size() > 255)
    text.resize(255);
  return text;
}

std::string TEngineSettings::*ExtensionMember(TKESTROEngine::TExtension which) {
  static std::string TEngineSettings::*const members[] = {
      &TEngineSettings::TableDataExtension,        &TEngineSettings::TableIndexExtension,
      &TEngineSettings::TableBlobExtension,        &TEngineSettings::TableDataBackupExtension,
      &TEngineSettings::TableIndexBackupExtension, &TEngineSettings::TableBlobBackupExtension,
      &TEngineSettings::TableDataUpgradeExtension, &TEngineSettings::TableIndexUpgradeExtension,
      &TEngineSettings::TableBlobUpgradeExtension, &TEngineSettings::TableDataTempExtension,
      &TEngineSettings::TableIndexTempExtension,   &TEngineSettings::TableBlobTempExtension};
  return members[which];
}

std::uint16_t TEngineSettings::*LockMember(TKESTROEngine::TLockSetting which) {
  static std::uint16_t TEngineSettings::*const members[] = {
      &TEngineSettings::TableReadLockWaitTime,  &TEngineSettings::TableReadLockRetryCount,
      &TEngineSettings::TableWriteLockWaitTime, &TEngineSettings::TableWriteLockRetryCount,
      &TEngineSettings::TableTransLockWaitTime, &TEngineSettings::TableTransLockRetryCount,
      &TEngineSettings::TableMaxReadLockCount};
  return members[which];
}

}  // namespace

// --- Instance ------------------------------------------------------------------

TKESTROEngine::TKESTROEngine()
    : engine_(std::make_unique<TDataEngine>()),
      functions_(std::make_unique<TKESTROFunctions>([this] { CheckInactive(); })) {
  if (secretSource)
    engine_->Settings.DefaultEncryptionPassword = secretSource->DefaultEncryptionPassword();
  SetDataEngine(engine_.get());
  SetExpressionServices(&expressionServices);
  ApplyDefaults();
  engine_->SetOnTrigger([this](const TTriggerCall& call) { RunTriggerEvents(*this, call); });
  engine_->SetEditHooksWanted([this] { return AnyEditEvent(*this); });
  engine_->SetOnEditError(
      [this](const TEditErrorCall& call, std::uint8_t& action) { action = RunEditErrorEvents(*this, call); });
  engine_->SetOnGetFunctions([this](std::vector<TCustomFunctionDef>& functions, std::size_t capacity) {
    for (const TFunctionDescriptor& record : functions_->BuildEngineFunctions()) {
      if (functions.size() >= capacity)
        break;
      TCustomFunctionDef def;
      def.Name.assign(reinterpret_cast<const char*>(record.data() + 1), record[0]);
      def.ResultType = record[129];
      def.ResultSubType = record[130];
      def.ParamCount = record[131];
      for (std::size_t i = 0; i < def.ParamCount && i < def.Params.size(); ++i)
        def.Params[i] = {record[132 + 2 * i], record[133 + 2 * i]};
      functions.push_back(std::move(def));
    }
  });
}

TKESTROEngine::~TKESTROEngine() {
  SetExpressionServices(nullptr);
  SetDataEngine(nullptr);
}

TKESTROEngine& TKESTROEngine::Acquire() {
  if (instance) {
    // The unit's own reference and one component are the most there may be.
    if (instance->references_ == 2)
      plat::DatabaseError(msg::EngineExists);
  } else {
    instance = new TKESTROEngine();
    SetEngineInstance(instance);
  }
  ++instance->references_;
  return *instance;
}

TKESTROEngine& TKESTROEngine::Instance() { return instance ? *instance : Acquire(); }

void TKESTROEngine::Release(TKESTROEngine& engine) {
  if (--engine.references_ > 0)
    return;
  try {
    engine.SetActive(false);
  } catch (...) {
    // Freeing goes on: a failed close of a session must not keep the engine.
  }
  engine.FreeSessions();
  instance = nullptr;
  SetEngineInstance(nullptr);
  delete &engine;
}

void TKESTROEngine::ApplyDefaults() {
  const TEngineSettings defaults;
  const bool keepTempInDatabase = engine_->Settings.CreateTempTablesInDatabase;
  const std::string encryption = engine_->Settings.DefaultEncryptionPassword;
  engine_->Settings = defaults;
  engine_->Settings.CreateTempTablesInDatabase = keepTempInDatabase;
  engine_->Settings.DefaultEncryptionPassword = encryption;
  engineType_ = etClient;
  engineSignature_ = engine_->EngineSignature();
  filterRecordCounts_ = true;
  lockFileName_ = defaults.LockFileName;
  server_ = TServerSettings{};
  server_.EncryptionPassword = encryption;
  server_.ConfigPassword = encryption;
  engine_->SetOnCryptoInit({});
  engine_->SetOnEncryptBlock({});
  engine_->SetOnDecryptBlock({});
  engine_->SetOnCryptoReset({});
  engine_->SetOnCompress({});
  engine_->SetOnDecompress({});
  engine_->SetOnTextIndexFilter({});
  engine_->SetOnTextIndexTokenFilter({});
  engine_->SetOnCustomFunction({});
  BeforeInsertTrigger = AfterInsertTrigger = BeforeUpdateTrigger = AfterUpdateTrigger = BeforeDeleteTrigger =
      AfterDeleteTrigger = nullptr;
  OnInsertError = OnUpdateError = OnDeleteError = nullptr;
}

void TKESTROEngine::CheckInactive() const {
  if (engine_->IsActive() && !Loading())
    plat::DatabaseError(msg::EngineActive);
}

// --- Activation ------------------------------------------------------------------

void TKESTROEngine::SetActive(bool value) {
  if (Loading()) {
    streamedActive_ = value;
    return;
  }
  if (value == engine_->IsActive())
    return;
  if (value) {
    if (OnStartup)
      OnStartup(*this);
    engine_->Activate(lockFileName_);
  } else {
    DeactivateSessions();
    engine_->Deactivate();
    if (OnShutdown)
      OnShutdown(*this);
  }
}

void TKESTROEngine::Loaded() {
  TComponent::Loaded();
  SetActive(streamedActive_);
}

std::string TKESTROEngine::EngineVersion() const { return msg::EngineVersionText; }

// --- Settings ------------------------------------------------------------------

void TKESTROEngine::SetEngineType(TEngineType value) {
  if (value == engineType_)
    return;
  CheckInactive();
  engineType_ = value;
}

void TKESTROEngine::SetEngineSignature(const std::string& value) {
  if (value == engineSignature_)
    return;
  CheckInactive();
  engineSignature_ = value.substr(0, 255);
  engine_->SetSignature(engineSignature_);
}

void TKESTROEngine::SetLargeFileSupport(bool value) {
  if (value == engine_->Settings.LargeFileSupport)
    return;
  CheckInactive();
  engine_->Settings.LargeFileSupport = value;
}

void TKESTROEngine::SetLockFileName(const std::string& value) {
  if (value == lockFileName_)
    return;
  CheckInactive();
  lockFileName_ = value;
}

void TKESTROEngine::SetBufferSetting(std::int32_t TEngineSettings::*member, std::int32_t value, std::int32_t minimum) {
  if (value == engine_->Settings.*member)
    return;
  CheckInactive();
  engine_->Settings.*member = std::max(value, minimum);
}

void TKESTROEngine::SetMaxTableDataBufferSize(std::int32_t value) {
  SetBufferSetting(&TEngineSettings::MaxTableDataBufferSize, value, 8192);
}
void TKESTROEngine::SetMaxTableDataBufferCount(std::int32_t value) {
  SetBufferSetting(&TEngineSettings::MaxTableDataBufferCount, value, 16);
}
void TKESTROEngine::SetMaxTableIndexBufferSize(std::int32_t value) {
  SetBufferSetting(&TEngineSettings::MaxTableIndexBufferSize, value, 32768);
}
void TKESTROEngine::SetMaxTableIndexBufferCount(std::int32_t value) {
  SetBufferSetting(&TEngineSettings::MaxTableIndexBufferCount, value, 8);
}
void TKESTROEngine::SetMaxTableBlobBufferSize(std::int32_t value) {
  SetBufferSetting(&TEngineSettings::MaxTableBlobBufferSize, value, 8192);
}
void TKESTROEngine::SetMaxTableBlobBufferCount(std::int32_t value) {
  SetBufferSetting(&TEngineSettings::MaxTableBlobBufferCount, value, 32);
}

const std::string& TKESTROEngine::Extension(TExtension which) const {
  return engine_->Settings.*ExtensionMember(which);
}

void TKESTROEngine::SetExtension(TExtension which, const std::string& value) {
  std::string& current = engine_->Settings.*ExtensionMember(which);
  if (value == current)
    return;
  CheckInactive();
  current = ExtensionText(value);
}

void TKESTROEngine::SetCreateTempTablesInDatabase(bool value) {
  if (value == engine_->Settings.CreateTempTablesInDatabase)
    return;
  CheckInactive();
  engine_->Settings.CreateTempTablesInDatabase = value;
}

void TKESTROEngine::SetTableFilterIndexThreshhold(std::uint8_t value) {
  if (value == engine_->Settings.TableFilterIndexThreshhold)
    return;
  CheckInactive();
  if (value <= 100)
    engine_->Settings.TableFilterIndexThreshhold = value;
}

std::uint16_t TKESTROEngine::LockSetting(TLockSetting which) const { return engine_->Settings.*LockMember(which); }

void TKESTROEngine::SetLockSetting(TLockSetting which, std::uint16_t value) {
  std::uint16_t& current = engine_->Settings.*LockMember(which);
  if (value == current)
    return;
  CheckInactive();
  if (which == lsMaxReadLockCount && value == 0)
    return;
  current = value;
}

void TKESTROEngine::SetServer(const TServerSettings& value) {
  CheckInactive();
  server_ = value;
}

// --- Events ------------------------------------------------------------------

void TKESTROEngine::SetOnCryptoInit(TCryptoInitHook event) { engine_->SetOnCryptoInit(std::move(event)); }
void TKESTROEngine::SetOnEncryptBlock(TCryptoBlockHook event) { engine_->SetOnEncryptBlock(std::move(event)); }
void TKESTROEngine::SetOnDecryptBlock(TCryptoBlockHook event) { engine_->SetOnDecryptBlock(std::move(event)); }
void TKESTROEngine::SetOnCryptoReset(TCryptoResetHook event) { engine_->SetOnCryptoReset(std::move(event)); }
void TKESTROEngine::SetOnCompress(TCompressHook event) { engine_->SetOnCompress(std::move(event)); }
void TKESTROEngine::SetOnDecompress(TDecompressHook event) { engine_->SetOnDecompress(std::move(event)); }
void TKESTROEngine::SetOnTextIndexFilter(TTextIndexFilterHook event) {
  engine_->SetOnTextIndexFilter(std::move(event));
}
void TKESTROEngine::SetOnTextIndexTokenFilter(TTextIndexTokenFilterHook event) {
  engine_->SetOnTextIndexTokenFilter(std::move(event));
}

void TKESTROEngine::SetOnCustomFunction(TCustomFunctionEvent event) {
  if (!event) {
    engine_->SetOnCustomFunction({});
    return;
  }
  engine_->SetOnCustomFunction([this, event = std::move(event)](
                                   const std::string& functionName, std::uint8_t resultType,
                                   const std::uint8_t* paramBuffer, const TFieldDefinition* params,
                                   std::uint16_t paramCount, std::vector<std::uint8_t>& result) {
    TKESTROParams list(Name());
    list.LoadFromEngineParams(paramCount, params, paramBuffer);
    plat::Variant value;
    event(*this, functionName, list, value);
    ConvertCustomFunctionResult(value, resultType, result);
  });
}

// --- Sessions ------------------------------------------------------------------

void TKESTROEngine::RegisterSession(TKESTROSession* session) {
  std::lock_guard guard(lock_);
  sessions_.push_back(session);
}

void TKESTROEngine::UnregisterSession(TKESTROSession* session) {
  std::lock_guard guard(lock_);
  sessions_.erase(std::remove(sessions_.begin(), sessions_.end(), session), sessions_.end());
  if (defaultSession_ == session)
    defaultSession_ = nullptr;
}

std::vector<TKESTROSession*> TKESTROEngine::Sessions() {
  std::lock_guard guard(lock_);
  return sessions_;
}

void TKESTROEngine::DeactivateSessions() {
  std::lock_guard guard(lock_);
  for (std::size_t i = sessions_.size(); i-- > 0;)
    if (i < sessions_.size())
      sessions_[i]->SetActive(false);
}

void TKESTROEngine::FreeSessions() {
  std::lock_guard guard(lock_);
  while (!sessions_.empty())
    delete sessions_.back();  // the destructor unregisters it
}

TKESTROSession* TKESTROEngine::FindSession(const std::string& name) {
  std::lock_guard guard(lock_);
  if (name.empty())
    return defaultSession_;
  for (TKESTROSession* session : sessions_)
    if (Win1252SameTextNoCase(session->SessionName(), name))
      return session;
  return nullptr;
}

TKESTROSession& TKESTROEngine::GetSession(const std::string& name) {
  TKESTROSession* session = FindSession(name);
  if (!session)
    plat::DatabaseErrorFmt(msg::SessionNameInvalid, {name});
  return *session;
}

int TKESTROEngine::TakeAutoSessionNumber() {
  std::lock_guard guard(lock_);
  auto free = std::find(autoNumbers_.begin(), autoNumbers_.end(), false);
  const int number = static_cast<int>(free - autoNumbers_.begin());
  if (free == autoNumbers_.end())
    autoNumbers_.push_back(true);
  else
    *free = true;
  return number;
}

void TKESTROEngine::ReleaseAutoSessionNumber(int number) {
  std::lock_guard guard(lock_);
  if (number >= 0 && number < static_cast<int>(autoNumbers_.size()))
    autoNumbers_[number] = false;
}

// --- The unit ------------------------------------------------------------------

void SetEngineSecretSource(const TEngineSecretSource* source) { secretSource = source; }

void StartEngineComponents() {
  if (instance && instance->DefaultSession())
    return;
  TKESTROEngine& engine = TKESTROEngine::Instance();
  if (!engine.DefaultSession()) {
    auto* session = new TKESTROSession(nullptr);
    session->SetSessionName("Default");
    engine.SetDefaultSession(session);
  }
}

void StopEngineComponents() {
  if (instance)
    TKESTROEngine::Release(*instance);
}

}  // namespace kestro

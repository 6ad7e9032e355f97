// The engine's trigger and edit-error hooks and the components they hand to
// the engine component's events.
#include "engine/components/KESTROTriggers.h"

#include <memory>
#include <string>
#include <utility>

#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROEngine.h"
#include "engine/components/KESTRORecord.h"
#include "engine/components/KESTROSession.h"
#include "engine/core/cursor/DataCursor.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/sessions/DataSession.h"
#include "engine/core/tables/DataDirectory.h"
#include "engine/library/system/CleanUp.h"

namespace kestro {

namespace {

// Keeps a component in an engine object's slot and frees it with the slot,
// unless the component went first: the engine component frees every
// session component when it ends, and a session component what it owns.
class TComponentSlot final : public TDatasetObject, public plat::TComponent {
public:
  // The slot registers for the component's free notification but never becomes its owner, so the
  // component can be freed from either side.
  explicit TComponentSlot(plat::TComponent* component) : component_(component) { FreeNotification(component); }
  ~TComponentSlot() override {
    // The pointer is cleared and the notification withdrawn before the delete, so the dying
    // component does not call back into a slot that is itself being destroyed. A component that
    // went first has left null here, and nothing is deleted twice.
    if (plat::TComponent* component = std::exchange(component_, nullptr)) {
      RemoveFreeNotification(component);
      delete component;
    }
  }

  plat::TComponent* Component() const { return component_; }

  void Notification(plat::TComponent* component, plat::TOperation operation) override {
    plat::TComponent::Notification(component, operation);
    // Notifications can name other components too, so only the removal of the kept one empties the
    // slot.
    if (operation == plat::opRemove && component == component_)
      component_ = nullptr;
  }

private:
  // Owned by the slot; null once the component has been freed elsewhere.
  plat::TComponent* component_;
};

template <class T>
T* Kept(TDatasetObject* object) {
  // Null comes back for an empty slot, an object that is no TComponentSlot, a slot whose component
  // is gone, or a component of another type. The Trigger functions below take null as the signal
  // to make a new one.
  auto* slot = dynamic_cast<TComponentSlot*>(object);
  return slot ? dynamic_cast<T*>(slot->Component()) : nullptr;
}

// The engine session has no name of its own: a wrapper takes the name its
// making component gave it, or none for a session that engine code made.
std::string EngineSessionNameOf(const TDataSession& session) {
  // Attached components are passed over because they are themselves wrappers; only the component
  // that made the engine session can supply its name.
  for (TKESTROSession* component : Engine()->Sessions())
    if (component->EngineSession() == &session && !component->Attached())
      return component->EngineSessionName();
  return {};
}

// The six trigger events by trigger kind.
TTriggerEvent TKESTROEngine::*const kTriggerEvents[] = {
    &TKESTROEngine::BeforeInsertTrigger, &TKESTROEngine::AfterInsertTrigger,  &TKESTROEngine::BeforeUpdateTrigger,
    &TKESTROEngine::AfterUpdateTrigger,  &TKESTROEngine::BeforeDeleteTrigger, &TKESTROEngine::AfterDeleteTrigger};
// Must equal the length of kTriggerEvents, since RunTriggerEvents uses it as the bound for
// indexing that table.
constexpr std::uint8_t kTriggerKinds = 6;

bool AnyTriggerEvent(const TKESTROEngine& engine) {
  for (TTriggerEvent TKESTROEngine::*event : kTriggerEvents)
    if (engine.*event)
      return true;
  return false;
}

// Meant for catch blocks: the edit ends while the handler's exception is still in flight.
void DropEdit(TKESTRORecord& record) {
  if (record.IsRecordEditing())
    DropDuringUnwind([&] { record.EndRecordEdit(); });
}

// Step by kind: a before-event runs on the record in the edit state (its
// BLOBs opened first for update and delete), an after-event ends that edit
// and shows the record as written.
void RunTriggerKind(TKESTROEngine& engine, const TTriggerCall& call, TKESTROSession& session, TKESTRODatabase& database,
                    TKESTRORecord& record) {
  TDataCursor& cursor = *call.Cursor;
  const std::string tableName = cursor.GetTableName();
  // Even kinds are before-events, and the matching after-event is the next entry: kind 2 is
  // BeforeUpdateTrigger, and 2 + 1 = 3 gives AfterUpdateTrigger.
  if (call.Kind % 2 == 0) {
    const TTriggerEvent& before = engine.*kTriggerEvents[call.Kind];
    const TTriggerEvent& after = engine.*kTriggerEvents[call.Kind + 1];
    // An after-handler alone is reason enough to open the BLOBs here, because the after step binds
    // the same old image without opening them.
    if (call.Kind != kTriggerBeforeInsert && (before || after) && cursor.GetBlobFieldCount() > 0)
      cursor.OpenAllBlobs(call.OldRecord, true);
    if (!before)
      return;
    // A record still in the edit state comes from an attempt that an error event chose to retry.
    // Binding it again would replace the state that handler left.
    if (!record.IsRecordEditing()) {
      record.BindRecord(cursor, call.RecordNumber, true, call.OldRecord, call.NewRecord);
      record.BeginRecordEdit();
    }
    try {
      before(engine, session, database, tableName, record);
    } catch (...) {
      DropEdit(record);
      throw;
    }
    // The edit stays open on success; the after step ends it, or RunEditErrorEvents does when the
    // operation fails.
    return;
  }
  // Done before looking for an after-handler, so an edit opened by a before-event ends even when
  // no after-event is set.
  if (record.IsRecordEditing())
    record.EndRecordEdit();
  const TTriggerEvent& after = engine.*kTriggerEvents[call.Kind];
  if (!after)
    return;
  // Bound afresh without BeginRecordEdit, so the after-handler does not get the record in the edit
  // state.
  record.BindRecord(cursor, call.RecordNumber, true, call.OldRecord, call.NewRecord);
  after(engine, session, database, tableName, record);
}

}  // namespace

TKESTROSession* RecordedSession(TDataSession& session) { return Kept<TKESTROSession>(session.DatasetSession()); }

TKESTRODatabase* RecordedDatabase(TDataDirectory& directory) {
  return Kept<TKESTRODatabase>(directory.DatasetDatabase());
}

// The cursor holds the record directly, without a TComponentSlot around it.
TKESTRORecord* RecordedRecord(TDataCursor& cursor) { return dynamic_cast<TKESTRORecord*>(cursor.RecordObject()); }

TKESTROSession& TriggerSession(TDataSession& session) {
  if (TKESTROSession* kept = RecordedSession(session))
    return *kept;
  auto component = std::make_unique<TKESTROSession>(nullptr);
  component->AttachEngineSession(session, EngineSessionNameOf(session));
  // The unique_ptr keeps the component until the slot exists, so a throw while making the slot
  // still frees it. After the release the slot alone answers for it.
  auto slot = std::make_unique<TComponentSlot>(component.get());
  TKESTROSession& made = *component.release();
  session.SetDatasetSession(std::move(slot));
  return made;
}

TKESTRODatabase& TriggerDatabase(TDataDirectory& directory, TKESTROSession& owner) {
  if (TKESTRODatabase* kept = RecordedDatabase(directory))
    return *kept;
  // Owned by the session component as well as kept in the directory's slot. If the session
  // component frees it first, the slot empties and the next call makes another.
  auto component = std::make_unique<TKESTRODatabase>(&owner);
  component->AttachDirectory(directory);
  auto slot = std::make_unique<TComponentSlot>(component.get());
  TKESTRODatabase& made = *component.release();
  directory.SetDatasetDatabase(std::move(slot));
  return made;
}

TKESTRORecord& CursorRecord(TDataCursor& cursor) {
  if (TKESTRORecord* kept = RecordedRecord(cursor))
    return *kept;
  auto record = std::make_unique<TKESTRORecord>();
  TKESTRORecord& made = *record;
  cursor.SetRecordObject(std::move(record));
  return made;
}

bool AnyEditEvent(const TKESTROEngine& engine) {
  return AnyTriggerEvent(engine) || engine.OnInsertError || engine.OnUpdateError || engine.OnDeleteError;
}

void RunTriggerEvents(TKESTROEngine& engine, const TTriggerCall& call) {
  // Any trigger event lets every kind through, not just its own. With only BeforeUpdateTrigger
  // set, kind 3 must still run to end the edit that kind 2 opened.
  if (call.Kind >= kTriggerKinds || !AnyTriggerEvent(engine))
    return;
  TDataCursor& cursor = *call.Cursor;
  // The session component comes first because it becomes the owner of a newly made database
  // component.
  TKESTROSession& session = TriggerSession(cursor.GetSession());
  TKESTRODatabase& database = TriggerDatabase(*call.Directory, session);
  TKESTRORecord& record = CursorRecord(cursor);
  try {
    RunTriggerKind(engine, call, session, database, record);
  } catch (const EKESTROEngineError&) {
    // Caught ahead of std::exception so that an engine error keeps its own code instead of being
    // wrapped below.
    throw;
  } catch (const std::exception& e) {
    TEngineErrorContext names;
    names.TableName = cursor.GetTableDisplayName();
    names.Message = e.what();
    engine.EngineObject().RaiseError(KESTRO_TRIGGERERROR, names);
  }
}

std::uint8_t RunEditErrorEvents(TKESTROEngine& engine, const TEditErrorCall& call) {
  // Handlers receive this by reference; it stays at fail when no handler runs or the handler
  // leaves it alone.
  plat::TDataAction action = plat::daFail;
  TDataCursor& cursor = *call.Cursor;
  if (engine.OnInsertError || engine.OnUpdateError || engine.OnDeleteError) {
    TKESTROSession& session = TriggerSession(cursor.GetSession());
    TKESTRODatabase& database = TriggerDatabase(*call.Directory, session);
    TKESTRORecord& record = CursorRecord(cursor);
    // An unknown kind gives a null pointer, while a known kind without a handler gives an empty
    // event; both are tested before the call.
    const TEditErrorEvent* event = call.Kind == kEditErrorInsert   ? &engine.OnInsertError
                                   : call.Kind == kEditErrorUpdate ? &engine.OnUpdateError
                                   : call.Kind == kEditErrorDelete ? &engine.OnDeleteError
                                                                   : nullptr;
    if (event && *event && call.Error) {
      // After a before-trigger the record is usually still being edited and is shown as it stands.
      // Otherwise the one image of the call serves as both old and new record.
      if (!record.IsRecordEditing()) {
        record.BindRecord(cursor, call.RecordNumber, true, call.Record, call.Record);
        record.BeginRecordEdit();
      }
      try {
        (*event)(engine, session, database, cursor.GetTableName(), record, *call.Error, action);
      } catch (...) {
        // The record must not stay bound in the edit state to images the
        // engine is about to let go of.
        DropEdit(record);
        throw;
      }
    }
  }
  // Runs even with no error event set, since a before-trigger may have left its edit open.
  // RecordedRecord is used so that a cursor without a record does not get one made just for this
  // check.
  if (action != plat::daRetry)
    if (TKESTRORecord* record = RecordedRecord(cursor); record && record->IsRecordEditing())
      record->EndRecordEdit();
  // The enumerator's numeric value is what the engine receives, so the numbering of
  // plat::TDataAction is part of this hook's contract.
  return static_cast<std::uint8_t>(action);
}

}  // namespace kestro

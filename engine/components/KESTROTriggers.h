// Trigger handling for engine code: the engine's trigger and edit-error
// hooks, which run the engine component's trigger and error events, and the
// components they hand to those events. The engine session keeps its session
// component, the directory its database component and the cursor its
// record; each is made on the first event that needs it, reused after, and
// freed with the engine object that keeps it (a component freed before that
// is simply made again). Attached components never open or close the engine
// objects they wrap. The hooks run on the thread of the engine operation
// that fires them.
#pragma once

#include <cstdint>

namespace kestro {

class TDataCursor;
class TDataDirectory;
class TDataSession;
class TKESTRODatabase;
class TKESTROEngine;
class TKESTRORecord;
class TKESTROSession;
struct TEditErrorCall;
struct TTriggerCall;

// What the engine object keeps, or null while it keeps nothing.
TKESTROSession* RecordedSession(TDataSession& session);
TKESTRODatabase* RecordedDatabase(TDataDirectory& directory);
TKESTRORecord* RecordedRecord(TDataCursor& cursor);

// What the engine object keeps, made and recorded when it keeps nothing:
// an ownerless TKESTROSession attached to Session, a TKESTRODatabase owned
// by Owner and attached to Directory, a TKESTRORecord.
TKESTROSession& TriggerSession(TDataSession& session);
TKESTRODatabase& TriggerDatabase(TDataDirectory& directory, TKESTROSession& owner);
TKESTRORecord& CursorRecord(TDataCursor& cursor);

// Whether any trigger or edit-error event is set: the engine's hooks act
// only then.
bool AnyEditEvent(const TKESTROEngine& engine);

// The trigger hook. Nothing while no trigger event is set. A handler's
// engine error passes unchanged; any other exception becomes engine error
// 11314 (KESTRO_TRIGGERERROR) naming the table and carrying its message.
void RunTriggerEvents(TKESTROEngine& engine, const TTriggerCall& call);
// The edit-error hook: the action the engine takes (0 fail, 1 abort,
// 2 retry); fail unless an error event says otherwise. The record stays in
// the edit state only for a retry.
std::uint8_t RunEditErrorEvents(TKESTROEngine& engine, const TEditErrorCall& call);

}  // namespace kestro

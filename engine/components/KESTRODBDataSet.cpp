// The database binding of the engine's datasets: the DB flag bits, the
// session binding, and the name setters.
#include "engine/components/KESTRODBDataSet.h"

#include <algorithm>

#include "engine/components/ComponentMessages.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROEngine.h"
#include "engine/library/system/CleanUp.h"
#include "platform/data/DatabaseError.h"

namespace kestro {

// Holds a dataset's database open by keeping its reasons as bits of one mask. OpenCursor sets its
// bit before the cursor is created and CloseCursor clears it after the cursor is gone, so the
// database outlives the cursor that uses it. The name setters refuse to work on an open dataset,
// since the database held belongs to the old names. Destruction closes the dataset first and then
// clears leftover bits.
TKESTRODBDataSet::~TKESTRODBDataSet() {
  DropDuringUnwind([this] { Close(); });
  // A reason still held (a failed operation's) gives the database back.
  for (int bit = 0; bit < 16 && database_; ++bit)
    DropDuringUnwind([&] { SetDBFlag(bit, false); });
}

void TKESTRODBDataSet::BindSessionForDatabase() {
  if (sessionName_.empty() || databaseName_.empty())
    return;
  TKESTROEngine* engine = Engine();
  TKESTROSession* named = engine ? engine->FindSession(sessionName_) : nullptr;
  if (!named || named->LookupDatabase(databaseName_))
    return;
  // A database component made before its session existed sits in the
  // default session; it moves to the session it names.
  TKESTRODatabase* stray = Session().LookupDatabase(databaseName_);
  if (stray)
    stray->BindSession(engine->GetSession(stray->SessionName()));
}

bool TKESTRODBDataSet::SetDBFlag(int bit, bool value) {
  if (bit < 0 || bit > 15)
    return false;
  const std::uint16_t mask = static_cast<std::uint16_t>(1u << bit);
  const bool was = (dbFlags_ & mask) != 0;
  if (value && !was) {
    if (dbFlags_ == 0) {
      BindSessionForDatabase();
      TKESTROSession& session = Engine()->GetSession(sessionName_);
      TKESTRODatabase& database = session.OpenDatabase(databaseName_);
      database_ = &database;
      database.RegisterClient(this);
    }
    // Reached only when the opening above did not raise, so a set bit implies a held database.
    dbFlags_ |= mask;
  } else if (!value && was) {
    // With dbfOpened and dbfExecuting set the mask is 9; clearing bit 3 leaves 1, and the database
    // stays open until bit 0 goes too.
    dbFlags_ &= static_cast<std::uint16_t>(~mask);
    if (dbFlags_ == 0 && database_) {
      // The member is emptied first, so Database() already answers null while the client is
      // unregistered and the database closed.
      TKESTRODatabase* database = std::exchange(database_, nullptr);
      database->UnRegisterClient(this);
      database->Session().CloseDatabase(*database);
    }
  }
  return was;
}

void TKESTRODBDataSet::OpenCursor(bool infoQuery) {
  SetDBFlag(dbfOpened, true);
  TKESTRODataSet::OpenCursor(infoQuery);
}

void TKESTRODBDataSet::CloseCursor() {
  TKESTRODataSet::CloseCursor();
  SetDBFlag(dbfOpened, false);
}

void TKESTRODBDataSet::SetDatabaseName(const std::string& value) {
  if (Loading()) {
    databaseName_ = value;
    return;
  }
  std::string name = value.substr(0, 255);
  std::replace(name.begin(), name.end(), '\\', '/');
  // Compared after the slashes are turned, so the same path written with "\" is no change and
  // sends no event.
  if (name == databaseName_)
    return;
  CheckInactive();
  UnprepareForNameChange();
  // The unprepare must come before this check, because a prepared query holds the database through
  // its own bit.
  if (database_)
    plat::DatabaseError(msg::DatabaseOpen);
  databaseName_ = name;
  DataEvent(plat::dePropertyChange, 0);
}

void TKESTRODBDataSet::SetSessionName(const std::string& value) {
  if (value == sessionName_)
    return;
  CheckInactive();
  UnprepareForNameChange();
  sessionName_ = value;
  DataEvent(plat::dePropertyChange, 0);
}

}  // namespace kestro

// The engine component's trigger and edit-error events over a real table:
// what a handler sees of the record and what its changes do to the record
// the engine writes, how its failures reach the caller, fail / abort /
// retry, and the components and record objects the hooks make, reuse and
// free with the engine objects that keep them.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROEngine.h"
#include "engine/components/KESTRORecord.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"
#include "engine/components/KESTROTriggers.h"
#include "engine/core/cursor/DataCursor.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/sessions/DataSession.h"
#include "engine/core/tables/DataDirectory.h"
#include "platform/data/StandardFields.h"
#include "tests/support/TableTestSupport.h"
#include "tests/support/TempDir.h"

namespace kestro {
namespace {

using namespace plat;
using qv7test::CodeOf;
using qv7test::TTempDir;

// Hears of the end of the components it watches.
class TFreeProbe : public TComponent {
public:
  // FreeNotification makes the watched component call this probe's Notification when it is
  // destroyed. Without this call, Gone stays false for that component.
  void Watch(TComponent* component) { FreeNotification(component); }
  // Compares addresses and never follows them, so it may be asked about a component that is
  // already freed. The list is not cleared, so an address once gone stays gone for this probe.
  bool Gone(const TComponent* component) const {
    return std::find(gone_.begin(), gone_.end(), component) != gone_.end();
  }
  // The base class runs first, so its own bookkeeping for the removed component is done before the
  // address is noted. Insert notifications are passed on but not recorded.
  void Notification(TComponent* component, TOperation operation) override {
    TComponent::Notification(component, operation);
    if (operation == opRemove)
      gone_.push_back(component);
  }

private:
  std::vector<const TComponent*> gone_;
};

std::string LongNote() {
  std::string text;
  for (int i = 0; text.size() < 5000; ++i)
    text += "line " + std::to_string(i) + " of the note\n";
  return text;
}

// Gives each test a running engine, an open database in a temporary directory and the table 'Cust'
// with two records. The tests count on these: A holds the long memo, B the short one, and
// RecordCount starts at 2.
class KESTROTriggersTest : public ::testing::Test {
protected:
  // The order matters: the engine must run before Engine() is asked for, the database must be open
  // before the table is created in its directory, and the table must be open before Add can
  // append.
  void SetUp() override {
    StartEngineComponents();
    engine = Engine();
    qv7test::UseShortLockWaits(engine->EngineObject().Settings);
    database = new TKESTRODatabase(form.get());
    database->SetDatabaseName("Acme");
    database->SetDirectory(dir.Path().string());
    database->Open();
    table = &Table();
    table->FieldDefs().Add("Code", ftString, 10, true);
    table->FieldDefs().Add("Name", ftString, 20);
    table->FieldDefs().Add("Qty", ftInteger);
    table->FieldDefs().Add("Note", ftMemo);
    // The primary index on Code is what refuses a second "A" or "B" with KESTRO_KEYVIOL; the tests
    // of the error events provoke their failures that way.
    table->IndexDefs().Add("", "Code", ixPrimary);
    table->CreateTable();
    table->Open();
    Add("A", "Alba", 1, LongNote());
    Add("B", "Bruno", 2, "short");
  }
  // The form owns the database and the tables, so freeing it ends them while the engine is still
  // there. Stopping the engine first would leave them to be freed without it.
  void TearDown() override {
    form.reset();
    StopEngineComponents();
  }

  // The form owns the new table, so callers must not delete it. It is neither created on disk nor
  // opened here: SetUp creates it, later callers open the same 'Cust' and give their component
  // another name.
  TKESTROTable& Table() {
    auto* t = new TKESTROTable(form.get());
    t->SetName("tblCust");
    t->SetDatabaseName("Acme");
    t->SetTableName("Cust");
    return *t;
  }

  // An empty note leaves the memo unassigned instead of writing an empty text. Post fires the
  // insert events, so handlers set before the call run inside it.
  void Add(const std::string& code, const std::string& name, int qty, const std::string& note = "") {
    table->Append();
    table->FieldByName("Code")->SetAsString(code);
    table->FieldByName("Name")->SetAsString(name);
    table->FieldByName("Qty")->SetAsInteger(qty);
    if (!note.empty())
      table->FieldByName("Note")->SetAsString(note);
    table->Post();
  }

  // Leaves the table on the renamed record, and callers rely on that when they follow with Delete,
  // Edit or a field read. A failed ASSERT_TRUE returns from this helper alone; the calling test
  // goes on, marked as failed.
  void Rename(const std::string& code, const std::string& name) {
    ASSERT_TRUE(table->Locate("Code", Variant(code), 0));
    table->Edit();
    table->FieldByName("Name")->SetAsString(name);
    table->Post();
  }

  // The engine object behind the session component. It is dereferenced unchecked, so call this
  // only while that session is open; the same goes for Directory and the database.
  TDataSession& EngineSession() const { return *Session().EngineSession(); }
  TDataDirectory& Directory() const { return *database->EngineDirectory(); }

  // Declared first and so destroyed last: the directory outlives the form and the files its
  // components hold open.
  TTempDir dir;
  std::unique_ptr<TComponent> form = std::make_unique<TComponent>();
  // This pointer and the next two do not own what they point to. The database and table dangle
  // once TearDown has reset the form.
  TKESTROEngine* engine = nullptr;
  TKESTRODatabase* database = nullptr;
  TKESTROTable* table = nullptr;
};

// Runs the same insert, rename and delete twice, first with no event that applies and then with
// one trigger set, and compares what the hooks have made after each round.
TEST_F(KESTROTriggersTest, WithoutEventsNothingIsMadeForTheHooks) {
  const std::size_t sessions = engine->Sessions().size();
  // An error event alone is not asked while every change succeeds.
  engine->OnUpdateError = [](TComponent&, TKESTROSession&, TKESTRODatabase&, const std::string&, TKESTRORecord&,
                             const std::exception&, TDataAction&) { ADD_FAILURE() << "no change failed"; };
  Add("C", "Carla", 3);
  Rename("C", "Carlo");
  // Deletes C, where Rename left the table. That brings the count back to 2 and frees the code C,
  // so the second round can add it again without a key violation.
  table->Delete();
  EXPECT_EQ(table->RecordCount(), 2);
  EXPECT_EQ(table->Cursor()->RecordObject(), nullptr);
  EXPECT_EQ(EngineSession().DatasetSession(), nullptr);
  EXPECT_EQ(Directory().DatasetDatabase(), nullptr);
  EXPECT_EQ(engine->Sessions().size(), sessions);

  // The same changes with one event set make the three, once.
  int calls = 0;
  // Set for deletes alone, so the insert and the rename of this round do not call it and calls
  // ends at 1.
  engine->AfterDeleteTrigger = [&](TComponent&, TKESTROSession&, TKESTRODatabase&, const std::string&, TKESTRORecord&) {
    ++calls;
  };
  Add("C", "Carla", 3);
  Rename("C", "Carlo");
  table->Delete();
  EXPECT_EQ(calls, 1);
  EXPECT_NE(table->Cursor()->RecordObject(), nullptr);
  EXPECT_NE(EngineSession().DatasetSession(), nullptr);
  EXPECT_NE(Directory().DatasetDatabase(), nullptr);
  EXPECT_EQ(engine->Sessions().size(), sessions + 1);
}

// Follows one update from the caller's edit through the before-handler to the stored record, then
// checks that the after-handler sees the result but can no longer alter it.
TEST_F(KESTROTriggersTest, ABeforeUpdateHandlerChangesTheRecordTheEngineWrites) {
  std::vector<std::string> seen;
  engine->BeforeUpdateTrigger = [&](TComponent& sender, TKESTROSession& session, TKESTRODatabase& db,
                                    const std::string& tableName, TKESTRORecord& record) {
    EXPECT_EQ(&sender, engine);
    EXPECT_EQ(tableName, "Cust");
    EXPECT_TRUE(session.Attached());
    EXPECT_EQ(session.EngineSession(), &EngineSession());
    // The engine session's settings, and the name its component gave it.
    EXPECT_EQ(session.SessionName(), Session().EngineSessionName());
    EXPECT_EQ(session.LockWaitTime(), 7);
    EXPECT_EQ(session.ProgressSteps(), 5);
    EXPECT_EQ(session.LockProtocol(), lpOptimistic);
    EXPECT_TRUE(session.StrictChangeDetection());
    EXPECT_TRUE(db.Attached());
    EXPECT_TRUE(db.Connected());
    EXPECT_EQ(db.EngineDirectory(), &Directory());
    // Named as the engine names the directory: by its path.
    EXPECT_EQ(db.DatabaseName(), Directory().GetDatabaseName());
    EXPECT_EQ(db.Directory(), dir.Path().string());
    EXPECT_EQ(&db.Session(), &session);
    EXPECT_TRUE(record.IsRecordEditing());
    TKESTRORecordDataSet& r = record.RecordDataSet();
    EXPECT_EQ(r.RecNo(), table->Cursor()->GetPhysicalRecNo());
    seen.push_back(r.FieldByName("Name")->AsString());
    seen.push_back(r.FieldByName("Name")->OldValue().AsString());
    // The caller changes just the name, so Qty is still 2 here and becomes 42. That is the value
    // the after-handler, the table and a fresh table must all read.
    r.FieldByName("Qty")->SetAsInteger(r.FieldByName("Qty")->AsInteger() + 40);
    // The old value is the stored record: writes to it are ignored.
    r.SetStateFieldValue(dsOldValue, r.FieldByName("Qty"), Variant(7));
    // Still "2", although the current value is 42 by now and a write of 7 to the old value was
    // tried just before.
    seen.push_back(r.FieldByName("Qty")->OldValue().AsString());
  };
  // Both start at values the test would reject, so an after-handler that never runs fails the
  // checks.
  int afterQty = 0;
  bool afterEditing = true;
  engine->AfterUpdateTrigger =
      [&](TComponent&, TKESTROSession&, TKESTRODatabase&, const std::string&, TKESTRORecord& record) {
    // The edit has ended by the time the after-event fires. That is why the write of 1000 below
    // has no effect and the table still reads 42.
    afterEditing = record.IsRecordEditing();
    afterQty = record.RecordDataSet().FieldByName("Qty")->AsInteger();
    record.RecordDataSet().FieldByName("Qty")->SetAsInteger(1000);  // too late: ignored
  };
  // Set before Rename, because the handler runs inside its Post and compares its own session
  // component with these values.
  Session().SetLockWaitTime(7);
  Session().SetProgressSteps(5);
  Session().SetLockProtocol(lpOptimistic);
  Session().SetStrictChangeDetection(true);
  Rename("B", "Bruna");
  EXPECT_EQ(seen, (std::vector<std::string>{"Bruna", "Bruno", "2"}));
  EXPECT_EQ(afterQty, 42);
  EXPECT_FALSE(afterEditing);
  EXPECT_EQ(table->FieldByName("Qty")->AsInteger(), 42);
  EXPECT_EQ(table->FieldByName("Name")->AsString(), "Bruna");

  // As stored: a fresh table reads the handler's value.
  engine->BeforeUpdateTrigger = nullptr;
  engine->AfterUpdateTrigger = nullptr;
  TKESTROTable& fresh = Table();
  fresh.SetName("tblFresh");
  fresh.Open();
  ASSERT_TRUE(fresh.Locate("Code", Variant("B"), 0));
  EXPECT_EQ(fresh.FieldByName("Qty")->AsInteger(), 42);
}

// Each update pushes three texts: the memo read through a stream, the memo as a field value and
// its old value.
TEST_F(KESTROTriggersTest, ABeforeUpdateHandlerReadsTheMemosOfTheRecord) {
  const std::string note = LongNote();
  std::vector<std::string> read;
  engine->BeforeUpdateTrigger =
      [&](TComponent&, TKESTROSession&, TKESTRODatabase&, const std::string&, TKESTRORecord& record) {
    TKESTRORecordDataSet& r = record.RecordDataSet();
    TField* memo = r.FieldByName("Note");
    // Through the BLOB stream, in two reads.
    std::unique_ptr<TStream> stream = r.CreateBlobStream(memo, bmRead);
    // The buffer gets its full size first, since Read copies straight into the string's storage.
    std::string text(static_cast<std::size_t>(stream->Size()), '\0');
    // The second read must carry on where the first stopped. For the long note they return 100 and
    // 4914 characters, together 5014; for the shorter "rewritten" below, the first read takes all
    // 9 and the second asks for 0.
    const std::int64_t first = stream->Read(text.data(), 100);
    const std::int64_t rest = stream->Read(text.data() + first, static_cast<std::int64_t>(text.size()) - first);
    EXPECT_EQ(first + rest, static_cast<std::int64_t>(text.size()));
    stream.reset();
    read.push_back(text);
    read.push_back(memo->AsString());
    read.push_back(memo->OldValue().AsString());
  };
  // The edit leaves the memo alone, so the current and the old value are both the stored note.
  Rename("A", "Alma");
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[0], note);
  EXPECT_EQ(read[1], note);
  EXPECT_EQ(read[2], note);

  // A memo the edit changed: the record shows the new text, the old value
  // the stored one.
  // The table itself keeps the BLOBs it wrote open; the handlers' ones go.
  const std::size_t open = table->Cursor()->OpenBlobCount();
  read.clear();
  // Rename left the table on A, so no Locate is needed before this edit.
  table->Edit();
  table->FieldByName("Note")->SetAsString("rewritten");
  table->Post();
  EXPECT_EQ(read, (std::vector<std::string>{"rewritten", "rewritten", note}));
  EXPECT_EQ(table->FieldByName("Note")->AsString(), "rewritten");
  // One more than before is allowed for the memo the table itself has just written. BLOBs left
  // over from the handler's reads would push the count past that.
  EXPECT_LE(table->Cursor()->OpenBlobCount(), open + 1) << "the BLOBs opened for the handlers are given back";

  // A handler that writes the memo: the engine stores what it wrote.
  engine->BeforeUpdateTrigger = [&](TComponent&, TKESTROSession&, TKESTRODatabase&, const std::string&,
                                    TKESTRORecord& record) {
    record.RecordDataSet().FieldByName("Note")->SetAsString("noted by the trigger");
  };
  // One Post now carries changes from two sides: the name from the caller and the memo from the
  // handler. The fresh table below must find both.
  Rename("A", "Alva");
  EXPECT_EQ(table->FieldByName("Note")->AsString(), "noted by the trigger");
  engine->BeforeUpdateTrigger = nullptr;
  TKESTROTable& fresh = Table();
  fresh.SetName("tblFresh");
  fresh.Open();
  ASSERT_TRUE(fresh.Locate("Code", Variant("A"), 0));
  EXPECT_EQ(fresh.FieldByName("Note")->AsString(), "noted by the trigger");
  EXPECT_EQ(fresh.FieldByName("Name")->AsString(), "Alva");
}

// Compares the cursor's count of open BLOBs with the starting count after each edit, so a single
// BLOB left open shows up in the pass that left it.
TEST_F(KESTROTriggersTest, TheBlobsOpenedForHandlersGoWithEveryEdit) {
  // Far more edits than a cursor may hold BLOBs open, a failing handler and
  // a delete among them.
  int calls = 0;
  engine->BeforeDeleteTrigger =
      [&](TComponent&, TKESTROSession&, TKESTRODatabase&, const std::string&, TKESTRORecord& record) {
    EXPECT_EQ(record.RecordDataSet().FieldByName("Note")->AsString(), "short");
  };
  engine->BeforeUpdateTrigger =
      [&](TComponent&, TKESTROSession&, TKESTRODatabase&, const std::string&, TKESTRORecord&) {
    // Counts before it compares, so the third update fails, which is the pass with i == 2 below.
    if (++calls == 3)
      throw EDatabaseError("not now");
  };
  // The table itself keeps the BLOBs it wrote open; the handlers' ones go.
  const std::size_t open = table->Cursor()->OpenBlobCount();
  for (int i = 0; i < 140; ++i) {
    ASSERT_TRUE(table->Locate("Code", Variant("A"), 0));
    table->Edit();
    table->FieldByName("Qty")->SetAsInteger(i);
    if (i == 2) {
      EXPECT_EQ(CodeOf([&] { table->Post(); }), KESTRO_TRIGGERERROR);
      // The failed Post leaves the table in edit. Cancel drops that edit so the next pass can
      // start with a Locate on a table that is browsing.
      table->Cancel();
    } else {
      ASSERT_NO_THROW(table->Post()) << i;
    }
    ASSERT_EQ(table->Cursor()->OpenBlobCount(), open) << i;
  }
  ASSERT_TRUE(table->Locate("Code", Variant("B"), 0));
  // B's memo is read by the before-delete handler, so this path opens a BLOB for a record that is
  // then removed.
  table->Delete();
  EXPECT_EQ(table->Cursor()->OpenBlobCount(), open);
  EXPECT_EQ(table->RecordCount(), 1);
}

// Raises one kind of failure per case from a before-insert handler and checks the code and text
// that reach the caller of Post.
TEST_F(KESTROTriggersTest, AHandlersFailureReachesTheCaller) {
  // Raise is what the handler throws; Code and Message are what the caller must catch. An empty
  // DisplayName leaves the cursor's name as it is.
  struct TCase {
    const char* What;
    std::function<void()> Raise;
    std::uint16_t Code;
    std::string Message;
    std::string DisplayName;  // the cursor's, set for the case
  };
  // A platform or standard exception is turned into KESTRO_TRIGGERERROR with its text at the end,
  // while an engine error keeps its own code and message. The display name case comes last because
  // the name stays on the cursor once set.
  const std::vector<TCase> cases =
      {
          {"platform error", [] { throw EDatabaseError("no new customers"); }, KESTRO_TRIGGERERROR,
           "KESTRO Engine Error # 11314 An error occurred during a trigger on the table 'Cust' - no new customers", ""},
          {"other exception", [] { throw std::runtime_error("disk says no"); }, KESTRO_TRIGGERERROR,
           "KESTRO Engine Error # 11314 An error occurred during a trigger on the table 'Cust' - disk says no", ""},
          {"engine error",
           [] {
    // Names a table other than 'Cust', so the expected message proves that the engine error passed
    // through untouched.
    TEngineErrorContext names;
    names.TableName = "Else";
    Engine()->EngineObject().RaiseError(KESTRO_RECLOCKFAILED, names);
           },
           KESTRO_RECLOCKFAILED, "KESTRO Engine Error # 10258 Cannot lock record in the table 'Else'", ""},
          {"display name", [] { throw EDatabaseError("no"); }, KESTRO_TRIGGERERROR,
           "KESTRO Engine Error # 11314 An error occurred during a trigger on the table 'Customers' - no", "Customers"},
  };
  // Kept past the handler so the edit state can be checked after Post. The record object lives as
  // long as the cursor, which stays open here.
  TKESTRORecord* record = nullptr;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    engine->BeforeInsertTrigger =
        [&](TComponent&, TKESTROSession&, TKESTRODatabase&, const std::string&, TKESTRORecord& r) {
      record = &r;
      c.Raise();
    };
    if (!c.DisplayName.empty())
      table->Cursor()->SetTableDisplayName(c.DisplayName);
    table->Append();
    table->FieldByName("Code")->SetAsString("N");
    try {
      table->Post();
      ADD_FAILURE() << "the insert went through";
    } catch (const EKESTROEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), c.Code);
      EXPECT_EQ(e.Message(), c.Message);
    }
    // Nothing was stored, so after the Cancel each case can append the same code "N" again and the
    // count stays at 2.
    table->Cancel();
    EXPECT_EQ(table->RecordCount(), 2);
    ASSERT_NE(record, nullptr);
    EXPECT_FALSE(record->IsRecordEditing()) << "a failing handler ends the edit";
  }
}

// Provokes the same key violation for each answer an error handler can give, and checks what Post
// does, how often an edit began and whether one is left open.
TEST_F(KESTROTriggersTest, OnlyARetryKeepsTheRecordInEdit) {
  // Made ahead, so that its edits can be counted from the first.
  TKESTRORecord& record = CursorRecord(*table->Cursor());
  int begun = 0;
  // BeforeEdit fires when the record object enters edit, so begun counts edits begun, not trigger
  // calls.
  record.RecordDataSet().BeforeEdit = [&](TDataSet&) { ++begun; };
  std::vector<int> begunAtTrigger;
  // Notes the edit count at each trigger call. A retry calls the trigger again, so two entries of
  // 1 mean that both calls shared one edit.
  engine->BeforeInsertTrigger = [&](TComponent&, TKESTROSession&, TKESTRODatabase&, const std::string&,
                                    TKESTRORecord&) { begunAtTrigger.push_back(begun); };
  // Retry has to come last: it stores a third record, and the other two answers expect the count
  // to remain 2.
  for (const TDataAction answer : {daFail, daAbort, daRetry}) {
    SCOPED_TRACE(answer);
    begun = 0;
    begunAtTrigger.clear();
    int asked = 0;
    bool editingInHandler = false;
    // Assigned anew in each pass because it captures that pass's own variables by reference.
    engine->OnInsertError = [&](TComponent&, TKESTROSession& session, TKESTRODatabase& db, const std::string& tableName,
                                TKESTRORecord& r, const std::exception& e, TDataAction& action) {
      ++asked;
      EXPECT_EQ(&r, &record);
      EXPECT_EQ(action, daFail) << "the default";
      EXPECT_EQ(tableName, "Cust");
      EXPECT_TRUE(session.Attached());
      EXPECT_EQ(db.EngineDirectory(), &Directory());
      EXPECT_EQ(TDataEngine::GetErrorCode(e), KESTRO_KEYVIOL);
      editingInHandler = r.IsRecordEditing();
      EXPECT_EQ(r.RecordDataSet().FieldByName("Code")->AsString(), "A");
      // The refused insert has no place in the table yet, so its record number is -1.
      EXPECT_EQ(r.RecordDataSet().RecNo(), -1);
      // A retry stores the record under a free code.
      r.RecordDataSet().FieldByName("Code")->SetAsString("Z");
      // Gives the answer under test once and then daFail, so a retry that failed again would end
      // with an error instead of looping.
      action = asked == 1 ? answer : daFail;
    };
    table->Append();
    table->FieldByName("Code")->SetAsString("A");
    table->FieldByName("Name")->SetAsString("Again");
    // Each answer has its own outcome at Post: fail raises the original key violation, abort
    // raises EAbort, and retry returns normally with the record stored as "Z".
    if (answer == daFail)
      EXPECT_EQ(CodeOf([&] { table->Post(); }), KESTRO_KEYVIOL);
    else if (answer == daAbort)
      EXPECT_THROW(table->Post(), EAbort);
    else
      EXPECT_NO_THROW(table->Post());
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(editingInHandler);
    EXPECT_FALSE(record.IsRecordEditing());
    if (answer == daRetry) {
      // The retry's trigger found the edit the error event left open: no
      // second edit began.
      EXPECT_EQ(begunAtTrigger, (std::vector<int>{1, 1}));
      EXPECT_EQ(table->RecordCount(), 3);
      ASSERT_TRUE(table->Locate("Code", Variant("Z"), 0));
      EXPECT_EQ(table->FieldByName("Name")->AsString(), "Again");
    } else {
      EXPECT_EQ(begunAtTrigger, (std::vector<int>{1}));
      table->Cancel();
      EXPECT_EQ(table->RecordCount(), 2);
    }
  }

  // Without a before-trigger the error event binds the caller's record as
  // both the old and the current one.
  engine->BeforeInsertTrigger = nullptr;
  std::string oldCode;
  // Leaves the action at its default, so Post still ends with the key violation. The old value is
  // the "B" just typed in, not a null or a stored record.
  engine->OnInsertError = [&](TComponent&, TKESTROSession&, TKESTRODatabase&, const std::string&, TKESTRORecord& r,
                              const std::exception&,
                              TDataAction&) { oldCode = r.RecordDataSet().FieldByName("Code")->OldValue().AsString(); };
  table->Append();
  table->FieldByName("Code")->SetAsString("B");
  EXPECT_EQ(CodeOf([&] { table->Post(); }), KESTRO_KEYVIOL);
  EXPECT_EQ(oldCode, "B");
  EXPECT_FALSE(record.IsRecordEditing());
  table->Cancel();
}

// Covers two ways an edit could be left open: an error handler that throws, and a failed update
// that has a before-handler but no error event.
TEST_F(KESTROTriggersTest, AFailingErrorHandlerEndsTheEdit) {
  TKESTRORecord* seen = nullptr;
  engine->OnUpdateError = [&](TComponent&, TKESTROSession&, TKESTRODatabase&, const std::string&, TKESTRORecord& record,
                              const std::exception&, TDataAction&) {
    seen = &record;
    // This exception takes the place of the key violation and reaches the caller with its text
    // unchanged, unlike a failure in a before-trigger, which is wrapped in an engine error.
    throw EDatabaseError("handler broke");
  };
  ASSERT_TRUE(table->Locate("Code", Variant("B"), 0));
  table->Edit();
  table->FieldByName("Code")->SetAsString("A");  // a key violation
  try {
    table->Post();
    ADD_FAILURE() << "the update went through";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "handler broke");
  }
  ASSERT_NE(seen, nullptr);
  EXPECT_FALSE(seen->IsRecordEditing());
  table->Cancel();

  // A before-handler's edit that meets a failure with no error event ends too.
  engine->OnUpdateError = nullptr;
  engine->BeforeUpdateTrigger = [&](TComponent&, TKESTROSession&, TKESTRODatabase&, const std::string&,
                                    TKESTRORecord& record) { seen = &record; };
  // Cancel left the table on B, so the same key violation can be provoked again without a Locate.
  table->Edit();
  table->FieldByName("Code")->SetAsString("A");
  EXPECT_EQ(CodeOf([&] { table->Post(); }), KESTRO_KEYVIOL);
  EXPECT_FALSE(seen->IsRecordEditing());
  table->Cancel();
}

// The record a handler gets acts as a dataset with exactly one row; its counts, key fields and
// navigation flags are collected inside the trigger and checked after it.
TEST_F(KESTROTriggersTest, TheRecordDataSetShowsOneRecord) {
  // The starting values are the opposite of the expected ones, so a trigger that never fires fails
  // the test.
  struct TSeen {
    int Count = 0, FieldCount = 0;
    bool CodeIsKey = false, NameIsKey = true;
    std::vector<std::string> Walk;
  } seen;
  engine->AfterInsertTrigger =
      [&](TComponent&, TKESTROSession&, TKESTRODatabase&, const std::string&, TKESTRORecord& record) {
    TKESTRORecordDataSet& r = record.RecordDataSet();
    seen.Count = r.RecordCount();
    seen.FieldCount = r.FieldCount();
    seen.CodeIsKey = r.GetIsIndexField(r.FieldByName("Code"));
    seen.NameIsKey = r.GetIsIndexField(r.FieldByName("Name"));
    // Writes one entry per move: its name, the Bof and Eof flags that are set, and the code, or
    // "-" when there is no record. First gives "first bof C".
    auto step = [&](const char* what) {
      seen.Walk.push_back(std::string(what) + (r.Bof() ? " bof" : "") + (r.Eof() ? " eof" : "") + " " +
                          (r.IsEmpty() ? "-" : r.FieldByName("Code")->AsString()));
    };
    r.First();
    step("first");
    r.Next();
    step("next");
    r.Prior();
    step("prior");
    r.Last();
    step("last");
    r.Prior();
    step("prior");
  };
  Add("C", "Carla", 3);
  EXPECT_EQ(seen.Count, 1);
  EXPECT_EQ(seen.FieldCount, 4);
  EXPECT_TRUE(seen.CodeIsKey);
  EXPECT_FALSE(seen.NameIsKey);
  // The two Prior calls differ. After the Next that hit the end, Prior steps back onto the record
  // and sets neither flag; after Last it is already on the record, so it runs into the start and
  // sets Bof.
  EXPECT_EQ(seen.Walk, (std::vector<std::string>{"first bof C", "next eof C", "prior C", "last eof C", "prior bof C"}));
}

// First checks that different events and several changes get the same objects, then closes table,
// database and session in turn and watches which object goes at each step.
TEST_F(KESTROTriggersTest, TheHooksObjectsAreReusedAndFreedWithTheirEngineObjects) {
  const std::size_t sessions = engine->Sessions().size();
  std::vector<const void*> sessionsSeen, databasesSeen, recordsSeen;
  auto note = [&](TKESTROSession& s, TKESTRODatabase& d, TKESTRORecord& r) {
    sessionsSeen.push_back(&s);
    databasesSeen.push_back(&d);
    recordsSeen.push_back(&r);
  };
  // Two different events are used, so the three calls, insert, update and insert, also show that
  // the objects are not made per event kind.
  engine->BeforeInsertTrigger = [&](TComponent&, TKESTROSession& s, TKESTRODatabase& d, const std::string&,
                                    TKESTRORecord& r) { note(s, d, r); };
  engine->AfterUpdateTrigger = [&](TComponent&, TKESTROSession& s, TKESTRODatabase& d, const std::string&,
                                   TKESTRORecord& r) { note(s, d, r); };
  Add("C", "Carla", 3);
  Rename("C", "Carlo");
  Add("D", "Dora", 4);
  ASSERT_EQ(sessionsSeen.size(), 3u);
  // Counting the entries equal to the first one and getting 3 means that all three calls saw the
  // same object.
  for (const auto* seen : {&sessionsSeen, &databasesSeen, &recordsSeen})
    EXPECT_EQ(std::count(seen->begin(), seen->end(), seen->front()), 3);
  EXPECT_EQ(engine->Sessions().size(), sessions + 1);
  // The addresses were stored from pointers of exactly these types, so casting them back is valid.
  // The objects must still be alive when they are used below.
  auto* session = static_cast<TKESTROSession*>(const_cast<void*>(sessionsSeen[0]));
  auto* db = static_cast<TKESTRODatabase*>(const_cast<void*>(databasesSeen[0]));
  auto* record = static_cast<TKESTRORecord*>(const_cast<void*>(recordsSeen[0]));
  // The Recorded functions look up what is kept on the engine object without making anything; they
  // return null when the slot is empty.
  EXPECT_EQ(RecordedSession(EngineSession()), session);
  EXPECT_EQ(RecordedDatabase(Directory()), db);
  EXPECT_EQ(RecordedRecord(*table->Cursor()), record);

  // Another cursor of the same directory gets a record of its own and
  // shares the two components.
  TKESTROTable& other = Table();
  other.SetName("tblOther");
  other.Open();
  other.Append();
  other.FieldByName("Code")->SetAsString("E");
  other.Post();
  EXPECT_EQ(sessionsSeen.back(), session);
  EXPECT_EQ(databasesSeen.back(), db);
  EXPECT_NE(recordsSeen.back(), record);

  TFreeProbe probe;
  // Taken now because record is freed with its cursor, and reaching through it after the Close
  // would read freed memory.
  const TComponent* recordDataSet = &record->RecordDataSet();
  probe.Watch(&record->RecordDataSet());
  probe.Watch(db);
  probe.Watch(session);
  table->Close();  // the cursor goes, and its record with it
  EXPECT_TRUE(probe.Gone(recordDataSet));
  EXPECT_FALSE(probe.Gone(db));
  database->Close();  // the last reference to the directory
  EXPECT_TRUE(probe.Gone(db));
  EXPECT_FALSE(probe.Gone(session));
  // Closed last, since the session component has to outlive the table's record and the database
  // component. Its end also takes the extra entry out of the engine's session list.
  Session().Close();  // the engine session
  EXPECT_TRUE(probe.Gone(session));
  EXPECT_EQ(engine->Sessions().size(), sessions);
}

// Closes and then deletes the components handed to a handler, and checks that the real database
// and session stay open and that later events still work.
TEST_F(KESTROTriggersTest, AttachedComponentsNeverCloseWhatTheyWrap) {
  TKESTROSession* session = nullptr;
  TKESTRODatabase* db = nullptr;
  engine->AfterInsertTrigger =
      [&](TComponent&, TKESTROSession& s, TKESTRODatabase& d, const std::string&, TKESTRORecord&) {
    session = &s;
    db = &d;
  };
  Add("C", "Carla", 3);
  ASSERT_NE(db, nullptr);
  TFreeProbe probe;
  probe.Watch(db);
  db->Close();
  EXPECT_FALSE(db->Attached());
  EXPECT_TRUE(database->Connected()) << "the directory stays open";
  session->Close();
  EXPECT_FALSE(session->Attached());
  EXPECT_NE(Session().EngineSession(), nullptr) << "the engine session stays";
  // The event has to work after both components were closed, and its handler sets session and db
  // again. The check on db below holds if this event hands out the same component the probe
  // watches.
  Add("D", "Dora", 4);
  EXPECT_EQ(table->RecordCount(), 4);

  // A component freed by its owner leaves the slot empty; the next event
  // makes a new one.
  delete session;
  EXPECT_TRUE(probe.Gone(db)) << "the session component owned the database component";
  EXPECT_EQ(RecordedSession(EngineSession()), nullptr);
  EXPECT_EQ(RecordedDatabase(Directory()), nullptr);
  // session and db dangle after the delete. This insert's handler gives them new values, and
  // nothing may use the old ones before that.
  Add("E", "Emil", 5);
  EXPECT_NE(RecordedSession(EngineSession()), nullptr);
  EXPECT_NE(RecordedDatabase(Directory()), nullptr);
}

}  // namespace
}  // namespace kestro

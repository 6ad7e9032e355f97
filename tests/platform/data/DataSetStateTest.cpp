// The dataset state machine and the order of its events for open, insert,
// append, edit, post, cancel and delete; validation that refuses a value, a
// BeforePost that aborts silently, the required-field check, the error
// events' fail/abort/retry, and DisableControls.
#include <gtest/gtest.h>

#include "tests/platform/data/DataSetFixture.h"

using namespace plat;
using qv7test::TEventLog;

namespace {

using Log = std::vector<std::string>;

// googletest builds a new fixture for each test, so a test starts with rows ID 1 to 3 in an open
// dataset in browse state, positioned on ID 1, and with an empty log.
class DataSetStateTest : public ::testing::Test {
protected:
  void SetUp() override {
    qv7test::DefineInvoice(ds);
    src.SetDataSet(&ds);
    qv7test::FillInvoice(ds, 3);
    // The hooks go in after the dataset has been opened and filled. Hooked earlier, the log would
    // already hold the open, append and scroll events, and the exact comparisons in the tests
    // would fail.
    log.Hook(ds);
    log.Hook(src);
  }
  // Members are destroyed in reverse order: the log goes first, then src, then ds. The source is
  // therefore gone before the dataset it points at.
  TMemoryDataSet ds;
  TDataSource src;
  TEventLog log;
};

TEST_F(DataSetStateTest, OpenAndCloseRaiseEventsInOrder) {
  ds.Close();
  EXPECT_EQ(log.entries, (Log{"BeforeClose", "StateChange:Inactive", "AfterClose"}));
  EXPECT_EQ(ds.State(), dsInactive);
  EXPECT_TRUE(ds.IsEmpty());
  log.Clear();
  ds.Open();
  // AfterOpen comes before the AfterScroll for the first record, so an AfterOpen handler runs
  // before the scroll handler has seen a row.
  EXPECT_EQ(log.entries, (Log{"BeforeOpen", "StateChange:Browse", "DataChange", "AfterOpen", "AfterScroll"}));
  EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 1) << "records survive close and open";
  EXPECT_TRUE(ds.Bof());
  EXPECT_FALSE(ds.Eof());
}

TEST_F(DataSetStateTest, InsertThenPostStoresBeforeTheActiveRecord) {
  ds.Next();  // on ID 2
  ds.Insert();
  EXPECT_EQ(ds.State(), dsInsert);
  // The first three entries belong to Next and the other seven to Insert. An insert counts as a
  // scroll too: its BeforeScroll follows BeforeInsert, and its AfterScroll closes the sequence.
  EXPECT_EQ(log.entries, (Log{"BeforeScroll", "DataChange", "AfterScroll", "BeforeInsert", "BeforeScroll",
                              "StateChange:Insert", "OnNewRecord", "DataChange", "AfterInsert", "AfterScroll"}));
  EXPECT_TRUE(ds.FieldByName("ID")->IsNull());
  // Insert alone does not mark the record modified. CheckBrowseMode uses this to decide between
  // posting and dropping a new record.
  EXPECT_FALSE(ds.Modified());
  log.Clear();

  ds.FieldByName("ID")->SetAsInteger(10);
  EXPECT_TRUE(ds.Modified());
  ds.Post();
  // DataChange:ID comes from the assignment, the rest from Post. UpdateData precedes BeforePost,
  // so a data source can still hand over pending input before the BeforePost handler looks at the
  // record.
  EXPECT_EQ(log.entries,
            (Log{"DataChange:ID", "UpdateData", "BeforePost", "StateChange:Browse", "DataChange", "AfterPost"}));
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 10) << "the posted record stays active";
  std::vector<int> order;
  ds.First();
  while (!ds.Eof()) {
    order.push_back(ds.FieldByName("ID")->AsInteger());
    ds.Next();
  }
  // The insert was made while ID 2 was active, so 10 lands between 1 and 2. The memory dataset
  // keeps insertion position and does not sort by ID.
  EXPECT_EQ(order, (std::vector<int>{1, 10, 2, 3}));
}

TEST_F(DataSetStateTest, AppendPostsAtTheEndAndCancelDropsIt) {
  ds.Append();
  EXPECT_EQ(ds.State(), dsInsert);
  EXPECT_FALSE(ds.Eof());
  ds.FieldByName("ID")->SetAsInteger(4);
  ds.Post();
  ds.Last();
  EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 4);
  EXPECT_EQ(ds.RecordCount(), 4);

  log.Clear();
  ds.Append();
  ds.FieldByName("ID")->SetAsInteger(5);
  // Clearing again removes the events of Append and of the assignment, which leaves those of
  // Cancel alone.
  log.Clear();
  ds.Cancel();
  // Cancelling an insert moves to another record, hence the scroll pair. Cancelling an edit stays
  // on its record and raises no scroll events.
  EXPECT_EQ(log.entries,
            (Log{"BeforeCancel", "BeforeScroll", "StateChange:Browse", "DataChange", "AfterCancel", "AfterScroll"}));
  EXPECT_EQ(ds.RecordCount(), 4);
  EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 4) << "back on the last record";
}

TEST_F(DataSetStateTest, EditPostAndCancelKeepOrRestoreValues) {
  ds.Edit();
  EXPECT_EQ(log.entries, (Log{"BeforeEdit", "StateChange:Edit", "DataChange", "AfterEdit"}));
  ds.FieldByName("Name")->SetAsString("Changed");
  // During an edit the field holds both values: the new one, and the one from before Edit through
  // OldValue.
  EXPECT_EQ(ds.FieldByName("Name")->OldValue().AsString(), "Name1");
  log.Clear();
  ds.Cancel();
  EXPECT_EQ(log.entries, (Log{"BeforeCancel", "StateChange:Browse", "DataChange", "AfterCancel"}));
  EXPECT_EQ(ds.FieldByName("Name")->AsString(), "Name1");

  ds.Edit();
  ds.FieldByName("Name")->SetAsString("Kept");
  ds.Post();
  // Refresh after Post shows that the value comes from the stored record and not from a leftover
  // edit buffer.
  ds.Refresh();
  EXPECT_EQ(ds.FieldByName("Name")->AsString(), "Kept");
  EXPECT_EQ(ds.FieldByName("Name")->OldValue().AsString(), "Kept") << "in browse the old value is the value";
}

// Starting on ID 1, the first delete moves forward to 2. Last goes to 3, and deleting that has no
// next record, so it falls back to 2. Deleting 2 empties the dataset.
TEST_F(DataSetStateTest, DeleteMovesToTheNextRecordAndFromTheLastToThePrior) {
  ds.Delete();
  EXPECT_EQ(log.entries, (Log{"BeforeDelete", "BeforeScroll", "DataChange", "AfterDelete", "AfterScroll"}));
  EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 2);
  ds.Last();
  ds.Delete();
  EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 2);
  ds.Delete();
  EXPECT_TRUE(ds.IsEmpty());
  try {
    ds.Delete();
    FAIL() << "deleting from an empty dataset must fail";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "tblInvoice: Cannot perform this operation on an empty dataset");
  }
  ds.Edit();  // Edit on an empty dataset inserts
  EXPECT_EQ(ds.State(), dsInsert);
}

TEST_F(DataSetStateTest, CheckBrowseModePostsModifiedAndCancelsUnmodified) {
  ds.Insert();
  ds.CheckBrowseMode();  // nothing typed: the insert is dropped
  EXPECT_EQ(ds.RecordCount(), 3);
  ds.Edit();
  ds.FieldByName("Name")->SetAsString("Auto");
  ds.Next();  // scrolling posts the pending change
  ds.Prior();
  EXPECT_EQ(ds.FieldByName("Name")->AsString(), "Auto");
}

TEST_F(DataSetStateTest, PostOutsideEditingIsRefused) {
  try {
    ds.Post();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "tblInvoice: Dataset not in edit or insert mode");
  }
  // Assigning a field checks the state as well; no implicit Edit takes place.
  EXPECT_THROW(ds.FieldByName("Name")->SetAsString("x"), EDatabaseError);
}

TEST_F(DataSetStateTest, OnValidateThatRaisesKeepsTheOldValueAndSkipsOnChange) {
  TField* name = ds.FieldByName("Name");
  std::string seen;
  int changes = 0;
  // The handler runs before the value is accepted, so throwing here leaves the old value, the
  // Modified flag and the data source untouched.
  name->OnValidate = [&](TField& f) {
    seen = f.AsString();  // the field reads the proposed value
    if (f.AsString() == "bad")
      throw EDatabaseError("Customer not found");
  };
  name->OnChange = [&](TField&) { ++changes; };
  ds.Edit();
  // Edit raises events of its own; clearing them lets the later check prove that the refused
  // assignment announced nothing.
  log.Clear();
  EXPECT_THROW(name->SetAsString("bad"), EDatabaseError);
  EXPECT_EQ(seen, "bad");
  EXPECT_EQ(name->AsString(), "Name1");
  EXPECT_EQ(changes, 0);
  EXPECT_FALSE(ds.Modified());
  EXPECT_TRUE(log.entries.empty()) << "no change was announced";
  name->SetAsString("good");
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(name->AsString(), "good");
  EXPECT_TRUE(ds.Modified());
}

TEST_F(DataSetStateTest, BeforePostThatAbortsLeavesTheRecordBeingEdited) {
  // This replaces the handler the log had installed, so BeforePost is missing from the expected
  // entries below although the event does fire.
  ds.BeforePost = [](TDataSet&) { Abort(); };
  ds.Edit();
  ds.FieldByName("Name")->SetAsString("Pending");
  log.Clear();
  EXPECT_THROW(ds.Post(), EAbort);
  EXPECT_EQ(ds.State(), dsEdit);
  EXPECT_EQ(ds.FieldByName("Name")->AsString(), "Pending");
  EXPECT_EQ(log.entries, (Log{"UpdateData"})) << "no AfterPost, no state change";
  ds.BeforePost = nullptr;
  // After the abort the record is still being edited, so the same Post can be repeated without
  // entering the value again.
  ds.Post();
  EXPECT_EQ(ds.FieldByName("Name")->AsString(), "Pending");
}

TEST_F(DataSetStateTest, RequiredFieldRefusedWithThePlatformMessage) {
  // The message names the field by its display label, not by its field name ID.
  ds.FieldByName("ID")->SetDisplayLabel("Invoice no.");
  ds.Append();
  try {
    ds.Post();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Field 'Invoice no.' must have a value");
  }
  // A refused post keeps the insert open, so the user can fill in the field and post again.
  EXPECT_EQ(ds.State(), dsInsert);
}

TEST_F(DataSetStateTest, PostErrorActionsFailAbortRetry) {
  struct Case {
    TDataAction action;
    bool fills;
    const char* outcome;
  };
  // daFail lets the original error through, daAbort turns it into EAbort, and daRetry repeats the
  // post. The retry row must also fill ID, or the repeated post would fail on the same required
  // field.
  for (Case c :
       {Case{daFail, false, "EDatabaseError"}, Case{daAbort, false, "EAbort"}, Case{daRetry, true, "posted"}}) {
    SCOPED_TRACE(c.outcome);
    int calls = 0;
    ds.OnPostError = [&](TDataSet& d, EDatabaseError& e, TDataAction& action) {
      ++calls;
      EXPECT_EQ(e.Message(), "Field 'ID' must have a value");
      if (c.fills)
        d.FieldByName("ID")->SetAsInteger(99);
      action = c.action;
    };
    ds.Append();
    std::string outcome = "posted";
    try {
      ds.Post();
    } catch (const EAbort&) {
      outcome = "EAbort";
    } catch (const EDatabaseError&) {
      outcome = "EDatabaseError";
    }
    EXPECT_EQ(outcome, c.outcome);
    // For the retry row, one call means that the second attempt succeeded and did not come back to
    // the handler.
    EXPECT_EQ(calls, 1);
    // After fail and abort the insert is still open and has to be dropped before the next Append.
    // After the retry row the record is already stored and Cancel leaves it in place.
    ds.Cancel();
  }
  ds.Last();
  EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 99);
}

// Fails its edit and delete steps a given number of times, as an engine
// dataset does when another workstation holds the record's lock.
class TLockedDataSet : public TMemoryDataSet {
public:
  // Number of coming edit steps that will fail. Each failure lowers it by one, so retrying ends in
  // success once it reaches zero.
  int editFailures = 0;
  int deleteFailures = 0;

protected:
  // The failure is thrown before the inherited step runs, so the record is untouched when
  // OnEditError gets its turn.
  void InternalEdit() override {
    if (editFailures > 0) {
      --editFailures;
      throw EDatabaseError("Cannot lock record");
    }
    TMemoryDataSet::InternalEdit();
  }
  void InternalDelete() override {
    if (deleteFailures > 0) {
      --deleteFailures;
      throw EDatabaseError("Cannot lock record");
    }
    TMemoryDataSet::InternalDelete();
  }
};

TEST(DataSetErrorEvents, EditRetriesAndAbortsDeleteFails) {
  TLockedDataSet locked;
  qv7test::DefineInvoice(locked);
  qv7test::FillInvoice(locked, 2);
  int editCalls = 0;
  // The handler captures this by reference, so changing it later switches the action without
  // installing a new handler.
  TDataAction answer = daRetry;
  locked.OnEditError = [&](TDataSet&, EDatabaseError& e, TDataAction& action) {
    ++editCalls;
    EXPECT_EQ(e.Message(), "Cannot lock record");
    action = answer;
  };
  locked.editFailures = 2;
  locked.Edit();
  // With two failures the edit step runs three times: two throws, both answered with retry, then a
  // success that needs no handler call.
  EXPECT_EQ(editCalls, 2);
  EXPECT_EQ(locked.State(), dsEdit);
  locked.Cancel();

  answer = daAbort;
  locked.editFailures = 1;
  EXPECT_THROW(locked.Edit(), EAbort);
  EXPECT_EQ(locked.State(), dsBrowse);

  int deleteCalls = 0;
  // This handler leaves the action as it was passed in, and the result is the original
  // EDatabaseError: failing is the default.
  locked.OnDeleteError = [&](TDataSet&, EDatabaseError&, TDataAction&) { ++deleteCalls; };
  locked.deleteFailures = 1;
  EXPECT_THROW(locked.Delete(), EDatabaseError);
  EXPECT_EQ(deleteCalls, 1);
  EXPECT_EQ(locked.RecordCount(), 2);

  locked.SetReadOnly(true);
  EXPECT_THROW(locked.Edit(), EDatabaseError) << "a read-only dataset refuses before the edit step";
  // Two calls from the retries and one from the abort make three; the read-only refusal adds none.
  EXPECT_EQ(editCalls, 3);
}

TEST_F(DataSetStateTest, OnNewRecordValuesDoNotCountAsModifications) {
  ds.OnNewRecord = [](TDataSet& d) { d.FieldByName("Name")->SetAsString("Default"); };
  ds.Append();
  EXPECT_EQ(ds.FieldByName("Name")->AsString(), "Default");
  EXPECT_FALSE(ds.Modified());
  // Defaults set in OnNewRecord leave Modified false, so CheckBrowseMode takes the cancel branch
  // and stores nothing.
  ds.CheckBrowseMode();
  EXPECT_EQ(ds.RecordCount(), 3) << "an untouched new record is dropped";
  ds.OnNewRecord = [](TDataSet&) { throw EDatabaseError("no number"); };
  EXPECT_THROW(ds.Append(), EDatabaseError);
  EXPECT_EQ(ds.State(), dsBrowse) << "a failing OnNewRecord abandons the insert";
  EXPECT_EQ(ds.RecordCount(), 3);
}

TEST_F(DataSetStateTest, InsertRecordClearFieldsAndBlockRead) {
  // Values go to the fields by position, and the record is posted at once. Both the unassigned
  // Variant for Amount and the explicit null leave a field that has no value.
  ds.InsertRecord({7, "Seven", Variant(), Variant::Null()});
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 7);
  EXPECT_TRUE(ds.FieldByName("Amount")->IsNull());
  ds.Edit();
  ds.ClearFields();
  EXPECT_TRUE(ds.FieldByName("Name")->IsNull());
  ds.Cancel();
  EXPECT_EQ(ds.FieldByName("Name")->AsString(), "Seven");

  ds.First();
  log.Clear();
  ds.SetBlockReadSize(10);
  EXPECT_EQ(ds.State(), dsBlockRead);
  int count = 0;
  while (!ds.Eof()) {
    ++count;
    ds.Next();
  }
  // Three rows from the fixture plus the inserted one.
  EXPECT_EQ(count, 4);
  ds.SetBlockReadSize(0);
  EXPECT_EQ(ds.State(), dsBrowse);
  // The loop compares addresses, not texts, so a DataChange is tolerated in the last position
  // alone. That one comes from leaving block-read mode, when the sources are told to catch up.
  for (const std::string& e : log.entries)
    EXPECT_TRUE(e.rfind("DataChange", 0) != 0 || &e == &log.entries.back()) << "sources hear nothing while reading";
  EXPECT_EQ(log.entries.back(), "DataChange");
}

TEST_F(DataSetStateTest, DisableControlsHoldsNotificationsUntilEnabled) {
  // Disabling nests: two calls need two EnableControls calls before the data source hears
  // anything.
  ds.DisableControls();
  ds.DisableControls();
  ds.Next();
  ds.Edit();
  ds.FieldByName("Name")->SetAsString("Quiet");
  ds.Post();
  // The dataset's own events still fire while controls are disabled. What is held back is the
  // source's share: StateChange, DataChange and UpdateData.
  EXPECT_EQ(log.entries, (Log{"BeforeScroll", "AfterScroll", "BeforeEdit", "AfterEdit", "BeforePost", "AfterPost"}));
  ds.EnableControls();
  EXPECT_EQ(log.entries.size(), 6u) << "still disabled once";
  ds.EnableControls();
  // However much happened while disabled, the final enable ends with a plain DataChange that names
  // no field, telling listeners to reread the record.
  EXPECT_EQ(log.entries.back(), "DataChange");
  EXPECT_FALSE(ds.ControlsDisabled());
}

}  // namespace

// Record and table locks through cursors, between cursors of one session,
// between two sessions of one process and between two processes: the
// optimistic protocol refuses the second post with 8708, the pessimistic one
// refuses a second edit begin with 10258 (at once inside the table object,
// after the retries elsewhere), cancel and post release the lock, a table
// lock keeps out other lockers and writers (10241, 10227), a held write
// lock keeps out writers, and a process sees another's change.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/cursor/DataCursor.h"
#include "engine/core/engine/DataEngine.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/sessions/DataSession.h"
#include "engine/core/tables/DataDirectory.h"
#include "tests/engine/core/cursor/EditingTestSupport.h"
#include "tests/support/ChildProcess.h"

namespace kestro {
namespace {

using namespace qv7test;
using Clock = std::chrono::steady_clock;

// Moves Cursor onto the record whose code is Code (primary index).
void GoToCode(TDataCursor& cursor, const std::string& code) {
  cursor.SetIndexNumber(kPrimary);
  std::vector<std::uint8_t> record = cursor.NewRecordBuffer();
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record.data()) == 0)
    if (StringOf(cursor, record, kItemCode) == code)
      return;
  FAIL() << "no record " << code;
}

// Changes the name of the record being edited and posts it.
void PostName(TDataCursor& cursor, std::vector<std::uint8_t>& record, const char* name) {
  cursor.SetFieldData(kItemName, record.data(), name);
  cursor.ModifyRecord(record.data());
}

class CursorLocksTest : public ::testing::Test {
protected:
  CursorLocksTest() {
    auto cursor = db.Open();
    AppendItem(*cursor, {"A", "alpha", 1});
    AppendItem(*cursor, {"B", "beta", 2});
  }

  // A cursor on Items in a session of its own, with its own table object.
  TDataCursor& OtherSession(std::uint8_t retries = 2, std::uint16_t wait = 40) {
    TDataSession* session = db.Engine().CreateSession();
    session->SetLockRetryCount(retries);
    session->SetLockWaitTime(wait);
    TDataDirectory* directory = session->OpenDataDirectory("Company", db.Path(), false);
    others.push_back(std::make_unique<TDataCursor>(*directory));
    others.back()->SetTableName("Items");
    others.back()->OpenCursor();
    return *others.back();
  }

  // Runs Body in a child process on its own cursor of Items (pessimistic,
  // no lock retries); 'E' when it raised.
  std::unique_ptr<TChildProcess> InChild(const std::function<char(TDataCursor&)>& body) {
    const std::string path = db.Path();
    return std::make_unique<TChildProcess>([path, body] {
      TDataEngine& engine = ChildEngine(false);
      TDataSession* session = engine.CreateSession();
      session->SetLockRetryCount(0);
      TDataDirectory* directory = session->OpenDataDirectory("Company", path, false);
      auto* cursor = new TDataCursor(*directory);  // lives until the child is killed
      try {
        cursor->SetTableName("Items");
        cursor->OpenCursor();
        return body(*cursor);
      } catch (const std::exception&) {
        return 'E';
      }
    });
  }

  std::string NameOf(const std::string& code) {
    auto reader = db.Open();
    reader->Refresh();
    GoToCode(*reader, code);
    return StringOf(*reader, Current(*reader), kItemName);
  }

  TItemsDatabase db;
  std::vector<std::unique_ptr<TDataCursor>> others;
};

TEST_F(CursorLocksTest, OptimisticEditsRefuseTheSecondPost) {
  db.Session().SetLockProtocol(lpOptimistic);
  for (bool sameSession : {true, false}) {
    SCOPED_TRACE(sameSession);
    auto first = db.Open();
    std::unique_ptr<TDataCursor> ownSecond;
    TDataCursor* second = nullptr;
    if (sameSession) {
      ownSecond = db.Open();
      second = ownSecond.get();
    } else {
      second = &OtherSession();
      second->Directory().GetSession().SetLockProtocol(lpOptimistic);
    }
    GoToCode(*first, "A");
    GoToCode(*second, "A");
    std::vector<std::uint8_t> mine = BeginEdit(*first);
    std::vector<std::uint8_t> theirs = BeginEdit(*second);
    ASSERT_FALSE(mine.empty());
    ASSERT_FALSE(theirs.empty()) << "an optimistic edit begin takes no lock";
    PostName(*first, mine, sameSession ? "first" : "first again");
    EXPECT_EQ(EngineErrorOf([&] { PostName(*second, theirs, "second"); }), KESTRO_KEYORRECDELETED);
    EXPECT_EQ(NameOf("A"), sameSession ? "first" : "first again");
    // Read again, the second cursor's edit goes through.
    theirs = BeginEdit(*second);
    PostName(*second, theirs, "second");
    EXPECT_EQ(NameOf("A"), "second");
  }
}

TEST_F(CursorLocksTest, APessimisticEditBeginHoldsOthersOff) {
  auto holder = db.Open();
  auto sameTable = db.Open();
  TDataCursor& otherSession = OtherSession(2, 40);
  GoToCode(*holder, "A");
  GoToCode(*sameTable, "A");
  GoToCode(otherSession, "A");
  std::vector<std::uint8_t> held = BeginEdit(*holder);
  ASSERT_FALSE(held.empty());

  std::vector<std::uint8_t> record = Current(*sameTable);
  auto begin = Clock::now();
  EXPECT_EQ(EngineErrorOf([&] { sameTable->GetCurRecord(record.data(), true); }), KESTRO_RECLOCKFAILED);
  EXPECT_LT(MillisecondsSince(begin), 40) << "at once inside one table object";

  record = Current(otherSession);
  begin = Clock::now();
  EXPECT_EQ(EngineErrorOf([&] { otherSession.GetCurRecord(record.data(), true); }), KESTRO_RECLOCKFAILED);
  EXPECT_GE(MillisecondsSince(begin), 80) << "two retries 40 ms apart";
  EXPECT_EQ(EngineMessageOf([&] { otherSession.GetCurRecord(record.data(), true); }),
            "KESTRO Engine Error # 10258 Cannot lock record in the table 'Items'");

  // Another record is free; cancel gives the first one back.
  GoToCode(otherSession, "B");
  std::vector<std::uint8_t> other = BeginEdit(otherSession);
  ASSERT_FALSE(other.empty());
  otherSession.CancelRecord();
  holder->CancelRecord();
  GoToCode(otherSession, "A");
  std::vector<std::uint8_t> taken = BeginEdit(otherSession);
  ASSERT_FALSE(taken.empty());
  // Posting gives it back too. The holder's copy is older than the record:
  // its edit begin, once it has the lock, sees that.
  PostName(otherSession, taken, "posted");
  record = Current(*holder);
  EXPECT_EQ(EngineErrorOf([&] { holder->GetCurRecord(record.data(), true); }), KESTRO_KEYORRECDELETED);
  held = BeginEdit(*holder);
  ASSERT_FALSE(held.empty());
  EXPECT_EQ(StringOf(*holder, held, kItemName), "posted");
  holder->CancelRecord();
  EXPECT_EQ(EngineErrorOf([&] { holder->UnlockRecord(); }), KESTRO_UNLOCKFAILED);
}

TEST_F(CursorLocksTest, ARecordLockOfAnotherProcessRefusesAfterTheRetries) {
  auto child = InChild([](TDataCursor& cursor) {
    GoToCode(cursor, "A");
    return BeginEdit(cursor).empty() ? 'N' : 'L';
  });
  ASSERT_EQ(child->Answer(), 'L');
  auto cursor = db.Open();
  db.Session().SetLockWaitTime(30);
  GoToCode(*cursor, "A");
  std::vector<std::uint8_t> record = Current(*cursor);
  const auto begin = Clock::now();
  EXPECT_EQ(EngineErrorOf([&] { cursor->GetCurRecord(record.data(), true); }), KESTRO_RECLOCKFAILED);
  EXPECT_GE(MillisecondsSince(begin), 60);
  GoToCode(*cursor, "B");
  std::vector<std::uint8_t> other = BeginEdit(*cursor);
  ASSERT_FALSE(other.empty());
  PostName(*cursor, other, "free");
  // The lock goes with the process.
  child->Kill();
  GoToCode(*cursor, "A");
  std::vector<std::uint8_t> mine = BeginEdit(*cursor);
  ASSERT_FALSE(mine.empty());
  PostName(*cursor, mine, "mine");
  EXPECT_EQ(NameOf("A"), "mine");
}

TEST_F(CursorLocksTest, ATableLockOfAnotherProcessKeepsOutLockersAndAppenders) {
  auto child = InChild([](TDataCursor& cursor) {
    cursor.LockTable();
    return 'T';
  });
  ASSERT_EQ(child->Answer(), 'T');
  auto cursor = db.Open();
  const std::vector<std::uint8_t> data = db.FileBytes(".dat");
  EXPECT_EQ(EngineMessageOf([&] { cursor->LockTable(); }), "KESTRO Engine Error # 10241 Cannot lock the table 'Items'");
  // The lock holds the table's transaction byte: a writer waits for it
  // (the write retries) and then gives up.
  EXPECT_EQ(EngineErrorOf([&] { AppendItem(*cursor, {"C", "gamma", 3}); }), KESTRO_WRITELOCK);
  EXPECT_EQ(db.FileBytes(".dat"), data);
  child->Kill();
  cursor->LockTable();
  // The table lock covers every record: an edit needs no record byte.
  AppendItem(*cursor, {"C", "gamma", 3});
  EXPECT_EQ(EngineErrorOf([&] { cursor->LockTable(); }), KESTRO_LOCKED);
  cursor->UnlockTable();
  EXPECT_EQ(EngineErrorOf([&] { cursor->UnlockTable(); }), KESTRO_UNLOCKFAILED);
  EXPECT_EQ(Walk(*cursor), (std::vector<std::string>{"A", "B", "C"}));
}

TEST_F(CursorLocksTest, AHeldWriteLockKeepsOutWritersOfAnotherProcess) {
  auto cursor = db.Open();
  auto child = InChild([](TDataCursor& cursor) {
    cursor.WriteLockTable();
    return 'W';
  });
  ASSERT_EQ(child->Answer(), 'W');
  const std::vector<std::uint8_t> data = db.FileBytes(".dat");
  EXPECT_EQ(EngineErrorOf([&] { AppendItem(*cursor, {"C", "gamma", 3}); }), KESTRO_WRITELOCK);
  EXPECT_EQ(db.FileBytes(".dat"), data);
  child->Kill();
  AppendItem(*cursor, {"C", "gamma", 3});
  EXPECT_EQ(cursor->GetRecordCount(), 3);
}

TEST_F(CursorLocksTest, AnotherProcessSeesTheChange) {
  auto reader = db.Open();
  EXPECT_EQ(Walk(*reader), (std::vector<std::string>{"A", "B"}));
  auto child = InChild([](TDataCursor& cursor) {
    AppendItem(cursor, {"AB", "between", 5});
    GoToCode(cursor, "B");
    std::vector<std::uint8_t> record = BeginEdit(cursor);
    PostName(cursor, record, "changed");
    return 'A';
  });
  ASSERT_EQ(child->Answer(), 'A');
  reader->Refresh();
  EXPECT_EQ(Walk(*reader), (std::vector<std::string>{"A", "AB", "B"}));
  EXPECT_EQ(Walk(*reader, kItemName), (std::vector<std::string>{"alpha", "between", "changed"}));
}

}  // namespace
}  // namespace kestro

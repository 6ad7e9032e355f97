// Raising engine errors: the exception's code, message and context, the
// pending OS error carried into one error only, GetErrorCode of foreign
// exceptions, and the error lock keeping concurrent raises apart.
#include "engine/components/EngineError.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/engine/DataEngine.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/library/system/OSErrors.h"
#include "tests/support/EngineFixture.h"

namespace kestro {
namespace {

// Returns a copy of the caught error, so a test can examine it after the handler has ended. If
// nothing is raised, the test is marked failed and an error with code 0 lets it run on.
EKESTROEngineError Catch(const std::function<void()>& raise) {
  try {
    raise();
  } catch (const EKESTROEngineError& e) {
    return e;
  }
  ADD_FAILURE() << "no engine error raised";
  return EKESTROEngineError(0, {}, "");
}

TEST(EngineErrorTest, RaiseErrorBuildsMessageAndContext) {
  qv7test::TEngineScope engine;
  TEngineErrorContext names;
  names.TableName = "Customer";
  names.IndexName = "ByName";
  names.Line = 7;
  EKESTROEngineError e = Catch([&] { engine->RaiseError(KESTRO_KEYVIOL, names); });
  EXPECT_EQ(e.ErrorCode(), 9729);
  EXPECT_EQ(e.Message(),
            "KESTRO Engine Error # 9729 Duplicate key found in the index 'ByName' of the table 'Customer'");
  EXPECT_STREQ(e.what(), e.Message().c_str());
  EXPECT_EQ(e.Context().TableName, "Customer");
  EXPECT_EQ(e.Context().IndexName, "ByName");
  EXPECT_EQ(e.Context().Line, 7u);
  // The code is read from the exception object itself, so the call needs no engine instance.
  EXPECT_EQ(TDataEngine::GetErrorCode(e), 9729);
  // The exception is the dataset layer's database error.
  const plat::EDatabaseError* asDatabaseError = &e;
  EXPECT_NE(dynamic_cast<const EKESTROEngineError*>(asDatabaseError), nullptr);

  // The engine keeps the context of the last error until the next raise.
  EXPECT_EQ(engine->GetErrorMessage(9729), "Duplicate key found in the index 'ByName' of the table 'Customer'");
  EXPECT_EQ(engine->GetErrorMessage(12345), "An unknown error occurred");
}

TEST(EngineErrorTest, PositionalRaiseErrorPassesEveryName) {
  qv7test::TEngineScope engine;
  // The names are matched by position: first the host, then the user, then the database. Swapping
  // two of them would still compile, so the message is checked in full.
  EKESTROEngineError e = Catch(
      [&] { engine->RaiseError(KESTRO_REMOTENODBUSER, "srv01", "Admin", "Company", "", "", "", "", "", "", 0, 0); });
  EXPECT_EQ(e.Message(),
            "KESTRO Engine Error # 11297 The database user 'Admin' does not exist for the database 'Company' on the "
            "database server at 'srv01'");
  EXPECT_EQ(e.Context().RemoteHost, "srv01");
}

TEST(EngineErrorTest, PendingOSErrorGoesIntoTheNextErrorOnly) {
  qv7test::TEngineScope engine;
  SetLastOSError(1450);
  // 1450 has no engine code of its own, so the translation gives the unknown code, while the raw
  // number stays pending for the message.
  EXPECT_EQ(engine->RecordOSError(), KESTRO_OSUNKNOWN);
  EXPECT_EQ(engine->PendingOSError(), 1450u);
  engine->SetPendingSocketError(10054);

  TEngineErrorContext names;
  names.TableName = "/data/Customer.dat";
  // The raise moves both pending numbers into the exception and sets them back to 0. That is why
  // the identical raise below reports error 0 instead of 1450.
  EKESTROEngineError first = Catch([&] { engine->RaiseError(KESTRO_OSUNKNOWN, names); });
  EXPECT_EQ(first.Message(),
            "KESTRO Engine Error # 11047 An unknown operating system error 1450 occurred with the table or backup "
            "file '/data/Customer.dat'");
  EXPECT_EQ(first.Context().OSError, 1450u);
  EXPECT_EQ(first.Context().SocketError, 10054u);
  EXPECT_EQ(engine->PendingOSError(), 0u);
  EXPECT_EQ(engine->PendingSocketError(), 0u);

  EKESTROEngineError second = Catch([&] { engine->RaiseError(KESTRO_OSUNKNOWN, names); });
  EXPECT_EQ(second.Context().OSError, 0u);
  EXPECT_NE(second.Message().find("error 0 occurred"), std::string::npos);
}

TEST(EngineErrorTest, RecordOSErrorTranslatesKnownErrors) {
  qv7test::TEngineScope engine;
  // Set immediately before the call that reads it, since the last system error is a single value
  // that a later system call could overwrite.
  SetLastOSError(ENOENT);
  EXPECT_EQ(engine->RecordOSError(), KESTRO_OSENOENT);
  SetLastOSError(EACCES);
  EXPECT_EQ(engine->RecordOSError(), KESTRO_OSEACCES);
}

TEST(EngineErrorTest, NamesAreCutToShortStrings) {
  qv7test::TEngineScope engine;
  TEngineErrorContext names;
  names.TableName = std::string(300, 'x');
  EKESTROEngineError e = Catch([&] { engine->RaiseError(KESTRO_TABLEOPEN, names); });
  // Two limits apply: a name keeps 255 of its 300 characters, and the message text is cut to 254.
  // The prefix is added after that cut, so the whole message has 28 + 254 = 282 characters.
  EXPECT_EQ(e.Context().TableName.size(), 255u);
  // Prefix plus the text cut to 254 characters.
  EXPECT_EQ(e.Message().size(), std::string("KESTRO Engine Error # 10031 ").size() + 254);
}

TEST(EngineErrorTest, GetErrorCodeOfOtherExceptionsIsOSUnknown) {
  // The first argument has the engine error's base type but is not one, so it gets the general
  // code 11047, just like a standard exception. Only a real engine error keeps its own number.
  EXPECT_EQ(TDataEngine::GetErrorCode(plat::EDatabaseError("Field 'X' not found")), 11047);
  EXPECT_EQ(TDataEngine::GetErrorCode(std::runtime_error("boom")), 11047);
  EXPECT_EQ(TDataEngine::GetErrorCode(EKESTROEngineError(10258, {}, "locked")), 10258);
}

TEST(EngineErrorTest, RaiseEngineErrorWithoutAnEngineHasAnEmptyContext) {
  TDataEngine* previous = GetDataEngine();
  SetDataEngine(nullptr);
  EKESTROEngineError e = Catch([] { RaiseEngineError(KESTRO_BOF); });
  // The engine pointer is global, so it is put back before the checks. With no engine there is no
  // context to draw on, and the table name in the message stays empty between its quotes.
  SetDataEngine(previous);
  EXPECT_EQ(e.ErrorCode(), 8705);
  EXPECT_EQ(e.Message(), "KESTRO Engine Error # 8705 Beginning of table '' unexpectedly encountered");
}

TEST(EngineErrorTest, ConcurrentRaisesKeepTheirOwnContext) {
  qv7test::TEngineScope engine;
  constexpr int kThreads = 6;
  constexpr int kRaises = 400;
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop goes on changing it; the rest is
    // captured by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      TEngineErrorContext names;
      names.TableName = "Table" + std::to_string(t);
      const std::string expected =
          "KESTRO Engine Error # 10227 Cannot write lock the table 'Table" + std::to_string(t) + "'";
      for (int i = 0; i < kRaises; ++i) {
        try {
          // Every thread raises the same code with a table name of its own, 6 x 400 = 2400 raises
          // in all. If one raise could overwrite another's context before the message is built, a
          // foreign table name would appear.
          engine->RaiseError(KESTRO_WRITELOCK, names);
        } catch (const EKESTROEngineError& e) {
          if (e.Message() != expected || e.Context().TableName != names.TableName)
            ++mismatches;
        }
      }
    });
  }
  for (std::thread& t : threads)
    t.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace kestro

// The engine object: its defaults, activation with the lock layout, the
// custom-function table, hooks, sessions, table version names and the
// splitting of text into full-text words.
#include "engine/core/engine/DataEngine.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/engine/EngineErrors.h"
#include "engine/core/engine/EngineServices.h"
#include "engine/library/text/LocaleStringList.h"
#include "tests/support/EngineFixture.h"

namespace kestro {
namespace {

// Each test builds its own engine object, so settings, hooks, functions and sessions do not carry
// over from one test to the next. Settings and the function hook are given first, since Activate
// is the step that computes the lock offsets and fills the function table; Deactivate empties that
// table and the file registry again. Calls to the custom-function, trigger and word-splitting
// methods work on an engine that was never activated. The hooks are lambdas that record what they
// were handed or throw, which shows the failures that reach the caller and the ones the engine
// absorbs. Sessions report their own destruction, so that ownership and order can be checked.
std::string Hex(const std::array<uint8_t, 16>& digest) {
  static const char* const kDigits = "0123456789abcdef";
  std::string out;
  for (uint8_t b : digest) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

TEST(DataEngineTest, ConstructionGivesTheDefaults) {
  TDataEngine engine;
  const TEngineSettings& s = engine.Settings;
  EXPECT_FALSE(engine.IsActive());
  EXPECT_EQ(engine.EngineSignature(), "KESTRO-QV7");
  EXPECT_EQ(engine.EngineSignature(), KESTRO_DEFAULT_SIGNATURE);  // the text live engine objects carry
  EXPECT_EQ(engine.EngineSignature().size(), 10u);
  EXPECT_EQ(Hex(engine.SignatureDigest()), "804dc6fa25a47b72c3133d51b4cf4e75");
  EXPECT_FALSE(s.LargeFileSupport);
  EXPECT_EQ(s.LockFileName, "kestro.lck");
  const std::vector<std::string> extensions = {
      s.TableDataExtension,        s.TableIndexExtension,        s.TableBlobExtension,
      s.TableDataBackupExtension,  s.TableIndexBackupExtension,  s.TableBlobBackupExtension,
      s.TableDataUpgradeExtension, s.TableIndexUpgradeExtension, s.TableBlobUpgradeExtension,
      s.TableDataTempExtension,    s.TableIndexTempExtension,    s.TableBlobTempExtension};
  EXPECT_EQ(extensions, (std::vector<std::string>{".dat", ".idx", ".blb", ".dbk", ".ibk", ".bbk", ".dup", ".iup",
                                                  ".bup", ".dat", ".idx", ".blb"}));
  EXPECT_FALSE(s.CreateTempTablesInDatabase);
  EXPECT_EQ(s.MaxTableDataBufferSize, 32768);
  EXPECT_EQ(s.MaxTableDataBufferCount, 8192);
  EXPECT_EQ(s.MaxTableIndexBufferSize, 65536);
  EXPECT_EQ(s.MaxTableIndexBufferCount, 8192);
  EXPECT_EQ(s.MaxTableBlobBufferSize, 32768);
  EXPECT_EQ(s.MaxTableBlobBufferCount, 8192);
  EXPECT_EQ(s.TableFilterIndexThreshhold, 1);
  EXPECT_EQ(s.TableReadLockWaitTime, 3);
  EXPECT_EQ(s.TableWriteLockWaitTime, 3);
  EXPECT_EQ(s.TableTransLockWaitTime, 3);
  EXPECT_EQ(s.TableReadLockRetryCount, 32768);
  EXPECT_EQ(s.TableWriteLockRetryCount, 32768);
  EXPECT_EQ(s.TableTransLockRetryCount, 32768);
  EXPECT_EQ(s.TableMaxReadLockCount, 100);
}

TEST(DataEngineTest, SetSignatureKeepsTheDigestOfTheText) {
  TDataEngine engine;
  engine.SetSignature("abc");
  // The expected text is the well-known MD5 digest of the three characters "abc", so no length
  // byte or terminator goes into the digest.
  EXPECT_EQ(Hex(engine.SignatureDigest()), "900150983cd24fb0d6963f7d28e17f72");
  // A signature longer than 255 characters is cut, not refused: 300 go in and 255 stay.
  engine.SetSignature(std::string(300, 's'));
  EXPECT_EQ(engine.EngineSignature().size(), 255u);
}

// Lock offsets are counted down from the top of the 32-bit range, beyond where table data may
// reach. The lowest one computed here, semaphore 1 at 4294967295 - 200000000 - 1 = 4094967294,
// still lies above the largest file size of 4000000000.
TEST(DataEngineTest, ActivationComputesTheSmallFileLockLayout) {
  TDataEngine engine;
  engine.Activate("other.lck");
  ASSERT_TRUE(engine.IsActive());
  EXPECT_EQ(engine.Settings.LockFileName, "other.lck");
  EXPECT_FALSE(engine.IsWindows95());
  const TLockLayout& l = engine.LockLayout();
  EXPECT_EQ(l.MaxTableFileSize, 4000000000ull);
  EXPECT_EQ(l.RecordLockSpan, 200000000ull);
  EXPECT_EQ(l.LockFileTop, 0xFFFFFFFFull);
  EXPECT_EQ(l.DataFileTop, 0xFFFFFFFFull);
  EXPECT_EQ(l.LockFileAccessLength, 65535u);
  EXPECT_EQ(l.TransAreaLength, 4096u);
  EXPECT_EQ(l.TableReadRangeLength, 65535u);
  EXPECT_EQ(l.TableWriteRangeLength, 65535u);
  // One range of 65535 bytes for each of the 4096 transaction slots: 65535 * 4096 = 268431360.
  EXPECT_EQ(l.AllTableRangesLength, 268431360u);
  // The area starts 65535 bytes below the top and covers 0xFFFF0000 to 0xFFFFFFFE, so the top byte
  // itself stays outside it.
  EXPECT_EQ(l.LockFileAccessOffset, 0xFFFF0000ull);
  // The 4096 transaction bytes lie directly under the access area: 0xFFFF0000 - 0x1000 =
  // 0xFFFEF000. Table ranges begin below that point, and the read and write ranges share the same
  // top.
  EXPECT_EQ(l.TableReadTop, 0xFFFEF000ull);
  EXPECT_EQ(l.TableWriteTop, 0xFFFEF000ull);
  EXPECT_EQ(l.TableLockBase, 0xFFFFFFFFull - 200000000ull);
  EXPECT_EQ(l.SemaphoreCount, 1024u);
  // Transaction bytes 0xFFFEF000 to 0xFFFEFFFF, slot 1 at the top.
  EXPECT_EQ(l.TransByteOffset(1), 0xFFFEFFFFull);
  // Slots count downward, so the last slot has the lowest byte. That byte is also where a lock on
  // the whole area must start, as the next check shows.
  EXPECT_EQ(l.TransByteOffset(4096), 0xFFFEF000ull);
  EXPECT_EQ(l.AllTransOffset(), 0xFFFEF000ull);
  // Slot 1's table range is 0xFFFDF001 to 0xFFFEEFFF.
  EXPECT_EQ(l.TableRangeOffset(1), 0xFFFDF001ull);
  // The last byte of slot 1's range is one below the transaction area at 0xFFFEF000, so the two
  // neither overlap nor leave a gap.
  EXPECT_EQ(l.TableRangeOffset(1) + l.TableReadRangeLength - 1, 0xFFFEEFFFull);
  EXPECT_EQ(l.AllTableRangesOffset(), 0xFFFEF000ull - 268431360ull);
  // Record 1 takes the byte just under the top. The table lock sits a full RecordLockSpan below
  // the top, and semaphore 1 one byte below that.
  EXPECT_EQ(l.RecordLockOffset(1), 0xFFFFFFFEull);
  EXPECT_EQ(l.TableLockOffset(), 0xFFFFFFFFull - 200000000ull);
  EXPECT_EQ(l.SemaphoreOffset(1), 0xFFFFFFFFull - 200000000ull - 1);
}

TEST(DataEngineTest, ActivationComputesTheLargeFileLockLayout) {
  TDataEngine engine;
  // This has to be set before Activate, because the layout is computed there from the settings.
  engine.Settings.LargeFileSupport = true;
  engine.Activate("kestro.lck");
  const TLockLayout& l = engine.LockLayout();
  EXPECT_EQ(l.MaxTableFileSize, 128000000000ull);
  EXPECT_EQ(l.RecordLockSpan, 1000000000ull);
  // The top is the largest signed 64-bit value, so the offsets still fit a signed file position.
  // The areas keep the sizes and distances of the small layout; only the file size limit, the
  // record span and the top differ.
  EXPECT_EQ(l.TopOffset, 0x7FFFFFFFFFFFFFFFull);
  EXPECT_EQ(l.LockFileAccessOffset, 0x7FFFFFFFFFFF0000ull);
  EXPECT_EQ(l.AllTransOffset(), 0x7FFFFFFFFFFEF000ull);
  EXPECT_EQ(l.TransByteOffset(1), 0x7FFFFFFFFFFEFFFFull);
  EXPECT_EQ(l.TableRangeOffset(1), 0x7FFFFFFFFFFDF001ull);
  // A range of 65535 bytes ends 65534 after its start, again one byte below the transaction area.
  EXPECT_EQ(l.TableRangeOffset(1) + 65534, 0x7FFFFFFFFFFEEFFFull);
  EXPECT_EQ(l.TableLockBase, 0x7FFFFFFFFFFFFFFFull - 1000000000ull);
}

// One engine object must survive repeated cycles. The same file name is created in every round,
// and the count is expected to be 1 each time, so nothing may be left over from the round before.
TEST(DataEngineTest, ActivateAndDeactivateAlternate) {
  TDataEngine engine;
  for (int round = 0; round < 3; ++round) {
    engine.Activate("kestro.lck");
    EXPECT_TRUE(engine.IsActive());
    TBaseFile* file = nullptr;
    ASSERT_GT(engine.CreateBaseFile("Memory/t.dat", {.InMemory = true}, file), 0);
    EXPECT_EQ(engine.RegisteredFileCount(true), 1u);
    engine.Deactivate();
    EXPECT_FALSE(engine.IsActive());
    // In-memory tables go with the deactivation.
    EXPECT_EQ(engine.RegisteredFileCount(true), 0u);
  }
}

TEST(DataEngineTest, RandomStaysInRange) {
  TDataEngine engine;
  engine.Activate("kestro.lck");
  // The range check alone would also pass for a generator that returns only small numbers. With
  // even spread more than half of the draws exceed 30000, so 2000 draws without one are
  // practically impossible.
  bool sawHigh = false;
  for (int i = 0; i < 2000; ++i) {
    uint32_t r = engine.Random(65535);
    // The bound is exclusive: Random(65535) may return 0 to 65534.
    ASSERT_LT(r, 65535u);
    sawHigh = sawHigh || r > 30000;
  }
  EXPECT_TRUE(sawHigh);
  // No number lies below 0, yet the call must still return, and the answer is 0. A bound of 1
  // leaves 0 as the only possible result.
  EXPECT_EQ(engine.Random(0), 0u);
  EXPECT_EQ(engine.Random(1), 0u);
}

// Fills in just the name and result type, which is all that the lookups in these tests examine.
TCustomFunctionDef Def(const std::string& name, uint8_t resultType) {
  TCustomFunctionDef d;
  d.Name = name;
  d.ResultType = resultType;
  return d;
}

TEST(DataEngineTest, FunctionsLoadAtActivationAndAreFoundIgnoringCase) {
  TDataEngine engine;
  engine.SetOnGetFunctions([](std::vector<TCustomFunctionDef>& defs, size_t capacity) {
    // The hook is told how many definitions the table can take, the same limit that the overflow
    // test below runs into.
    EXPECT_EQ(capacity, 1023u);
    defs.push_back(Def("DaysBetween", 6));
    defs.push_back(Def("daysbetween", 7));  // a later duplicate is never found
    defs.push_back(Def("Tax", 7));
  });
  engine.Activate("kestro.lck");
  EXPECT_EQ(engine.FunctionCount(), 3u);
  const TCustomFunctionDef* f = engine.FindFunction("DAYSBETWEEN");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->Name, "DaysBetween");
  // The duplicates differ in result type, so 6 proves that the first entry was returned and not
  // the second.
  EXPECT_EQ(f->ResultType, 6);
  // The whole name has to match; the beginning of a registered name is not enough.
  EXPECT_EQ(engine.FindFunction("Days"), nullptr);
  engine.Deactivate();
  // Deactivate empties the table that f was found in, so f is not used after this point.
  EXPECT_EQ(engine.FunctionCount(), 0u);
  EXPECT_EQ(engine.FindFunction("TAX"), nullptr);
}

// The hook may append more than the table takes. Of F0 to F1499 the first 1023 are kept, F0 to
// F1022, and activation succeeds without reporting the rest.
TEST(DataEngineTest, FunctionTableHoldsAtMost1023) {
  TDataEngine engine;
  engine.SetOnGetFunctions([](std::vector<TCustomFunctionDef>& defs, size_t) {
    for (int i = 0; i < 1500; ++i) {
      std::string name = std::to_string(i);
      name.insert(name.begin(), 'F');
      defs.push_back(Def(name, 6));
    }
  });
  engine.Activate("kestro.lck");
  EXPECT_EQ(engine.FunctionCount(), 1023u);
  EXPECT_NE(engine.FindFunction("F1022"), nullptr);
  EXPECT_EQ(engine.FindFunction("F1023"), nullptr);
}

// The hook's own exception passes through Activate unchanged, and the engine must not count as
// active afterwards.
TEST(DataEngineTest, FailingFunctionsHookLeavesTheEngineInactive) {
  TDataEngine engine;
  engine.SetOnGetFunctions([](std::vector<TCustomFunctionDef>&, size_t) {
    throw std::runtime_error("No function result type for function 'X'");
  });
  EXPECT_THROW(engine.Activate("kestro.lck"), std::runtime_error);
  EXPECT_FALSE(engine.IsActive());
}

TEST(DataEngineTest, CustomFunctionCallsForwardToTheHook) {
  TDataEngine engine;
  // The vector starts out filled, so finding it empty proves that the call cleared it even though
  // no hook is set.
  std::vector<uint8_t> result = {1, 2, 3};
  engine.CallCustomFunction("TAX", 7, nullptr, nullptr, 0, result);
  EXPECT_TRUE(result.empty());

  const uint8_t params[] = {1, 42};
  engine.SetOnCustomFunction([&](const std::string& name, uint8_t resultType, const uint8_t* buffer,
                                 const TFieldDefinition*, uint16_t count, std::vector<uint8_t>& out) {
    EXPECT_EQ(name, "TAX");
    EXPECT_EQ(resultType, 7);
    // The addresses are compared, not the contents: the hook works on the caller's own parameter
    // buffer.
    EXPECT_EQ(buffer, params);
    EXPECT_EQ(count, 1);
    out = {9, 9};
  });
  engine.CallCustomFunction("TAX", 7, params, nullptr, 1, result);
  EXPECT_EQ(result, (std::vector<uint8_t>{9, 9}));
  // Setting a null hook removes it. The next call must then clear the {9, 9} left from the call
  // before, not return it as a stale result.
  engine.SetOnCustomFunction(nullptr);
  engine.CallCustomFunction("TAX", 7, params, nullptr, 1, result);
  EXPECT_TRUE(result.empty());
}

TEST(DataEngineTest, ExpressionServicesRaiseEngineErrorsAndFindEngineFunctions) {
  qv7test::TEngineScope engine(false);
  engine->SetOnGetFunctions([](std::vector<TCustomFunctionDef>& defs, size_t) { defs.push_back(Def("Margin", 7)); });
  engine->Settings.TableDataExtension = ".tbl";
  engine->Activate("kestro.lck");
  TEngineExpressionServices services;
  // The services object is a local variable but is installed globally. The previous one is kept
  // and put back at the end, since a pointer to the local would dangle once the test returns.
  TExpressionServices* previous = SetExpressionServices(&services);

  TEngineErrorInfo info;
  info.Code = KESTRO_SQLPARSE;
  info.Message = "Expected FROM";
  info.Line = 2;
  info.Column = 9;
  try {
    RaiseEngineError(ExpressionServices(), info);
  } catch (const EKESTROEngineError& e) {
    // The text is assembled from the fields of info: the number behind KESTRO_SQLPARSE, its
    // description, the message, and the line and column.
    EXPECT_EQ(e.Message(), "KESTRO Engine Error # 11949 SQL parsing error - Expected FROM at line 2, column 9");
  } catch (...) {
    ADD_FAILURE() << "not an engine error";
  }
  const TCustomFunctionDef* def = ExpressionServices().FindFunction("MARGIN");
  ASSERT_NE(def, nullptr);
  // Equal pointers mean that the services return the engine's own table entry and not a copy,
  // whatever the letter case of the name.
  EXPECT_EQ(def, engine->FindFunction("margin"));
  // The value comes from the settings of the active engine; the default would have been ".dat".
  EXPECT_EQ(ExpressionServices().TableDataExtension(), ".tbl");
  SetExpressionServices(previous);
}

// A minimal session that holds the local-context flag and, when destroyed, adds its id to a list.
// The order of the ids is then the order in which sessions were freed.
class TRecordingSession : public TEngineSession {
public:
  TRecordingSession(std::vector<int>* freed, int id) : freed_(freed), id_(id) {}
  ~TRecordingSession() override {
    // Sessions that live on the stack pass a null list, so their destruction leaves no entry.
    if (freed_)
      freed_->push_back(id_);
  }
  bool GetLocalContext() const override { return local_; }
  void SetLocalContext(bool value) override { local_ = value; }

private:
  // Not owned. The list must outlive the sessions, because their destructors write to it.
  std::vector<int>* freed_;
  int id_;
  bool local_ = false;
};

// Around a hook call the engine switches the session to local context and afterwards restores the
// value it had before. The flag is read inside the hook and again after the call, for a normal
// return, for an exception and for a session that was local from the start.
TEST(DataEngineTest, TriggerAndEditErrorHooksRunInLocalContext) {
  TDataEngine engine;
  TRecordingSession session(nullptr, 0);
  TTriggerCall call;
  call.Kind = 1;
  call.Session = &session;
  engine.RunTrigger(call);  // no hook: nothing happens
  EXPECT_FALSE(session.GetLocalContext());

  bool seenLocal = false;
  engine.SetOnTrigger([&](const TTriggerCall& c) {
    seenLocal = c.Session->GetLocalContext();
    // Only kind 4 makes the hook fail, so the same hook serves both the normal and the failing
    // call.
    if (c.Kind == 4)
      throw std::runtime_error("refused");
  });
  engine.RunTrigger(call);
  EXPECT_TRUE(seenLocal);
  EXPECT_FALSE(session.GetLocalContext());

  call.Kind = 4;
  EXPECT_THROW(engine.RunTrigger(call), std::runtime_error);
  // The exception reaches the caller, but the flag must have been restored on the way out;
  // otherwise the session would stay in local context.
  EXPECT_FALSE(session.GetLocalContext());

  // A session already in local context stays in it.
  session.SetLocalContext(true);
  call.Kind = 1;
  engine.RunTrigger(call);
  EXPECT_TRUE(session.GetLocalContext());
  session.SetLocalContext(false);

  engine.SetOnEditError([&](const TEditErrorCall& c, uint8_t& action) {
    seenLocal = c.Session->GetLocalContext();
    // The action is passed by reference: the caller's 0 becomes the hook's 2.
    action = 2;
  });
  TEditErrorCall edit;
  edit.Session = &session;
  uint8_t action = 0;
  // The trigger calls above left this true, so it is cleared to show that the edit-error hook sets
  // it anew.
  seenLocal = false;
  engine.ReportEditError(edit, action);
  EXPECT_TRUE(seenLocal);
  EXPECT_EQ(action, 2);
  EXPECT_FALSE(session.GetLocalContext());
}

TEST(DataEngineTest, SessionsAreOwnedAndFreedLastFirst) {
  // Declared outside the inner block so that it still exists when the engine's destructor frees
  // the last session.
  std::vector<int> freed;
  {
    TDataEngine engine;
    // The engine takes ownership and hands back a plain pointer, which is good only until that
    // session is freed.
    TEngineSession* first = engine.AddSession(std::make_unique<TRecordingSession>(&freed, 1));
    engine.AddSession(std::make_unique<TRecordingSession>(&freed, 2));
    engine.AddSession(std::make_unique<TRecordingSession>(&freed, 3));
    EXPECT_EQ(engine.SessionCount(), 3u);
    // This object lives on the stack and must not be deleted by the engine. A session that the
    // engine does not hold is ignored, and the count stays at 3.
    TRecordingSession stranger(nullptr, 99);
    engine.FreeSession(&stranger);  // not listed: nothing happens
    EXPECT_EQ(engine.SessionCount(), 3u);
    engine.FreeSession(first);
    EXPECT_EQ(freed, std::vector<int>{1});
    EXPECT_EQ(engine.SessionCount(), 2u);
    engine.FreeAllSessions();
    // Session 1 was freed on its own. Of the remaining 2 and 3, the one added last goes first,
    // which gives 1, 3, 2.
    EXPECT_EQ(freed, (std::vector<int>{1, 3, 2}));
    engine.AddSession(std::make_unique<TRecordingSession>(&freed, 4));
  }
  // The engine's destruction frees what is left.
  EXPECT_EQ(freed, (std::vector<int>{1, 3, 2, 4}));
}

TEST(DataEngineTest, TableVersionNames) {
  // The position in this array is the version code, so code 3 stands for "1.08".
  const char* const names[] = {"1.00", "1.02", "1.04", "1.08", "2.00", "3.00", "4.00"};
  for (uint8_t code = 0; code < 7; ++code) {
    EXPECT_EQ(TDataEngine::GetTableVersionName(code), names[code]);
    EXPECT_TRUE(TDataEngine::IsValidTableVersion(code));
  }
  // An unknown code gives an empty name and raises no error; IsValidTableVersion is the way to ask
  // beforehand.
  EXPECT_EQ(TDataEngine::GetTableVersionName(7), "");
  EXPECT_FALSE(TDataEngine::IsValidTableVersion(7));
  EXPECT_FALSE(TDataEngine::IsValidTableVersion(255));
}

// --- Full-text words -----------------------------------------------------------

class TextIndexTest : public ::testing::Test {
protected:
  void SetUp() override { TDataEngine::GetDefaultTextIndexParams(stopWords, spaces, include); }

  // Returns the words in list order, each with the number stored beside it: how often the word
  // occurs when count is true, or the offset of its first occurrence when it is false. The stop
  // words are not among the arguments, so common words stay in the result.
  std::vector<std::pair<std::string, intptr_t>> Split(const std::string& text, bool wildcard, bool count) {
    TLocaleStringList list;
    engine.SplitTextIndexWords("Customer", "Notes", wildcard, count, include, spaces, list, text.size(), text.data());
    std::vector<std::pair<std::string, intptr_t>> out;
    for (int i = 0; i < list.Count(); ++i)
      out.emplace_back(list.Strings(i), list.Objects(i));
    return out;
  }

  TDataEngine engine;
  TLocaleStringList stopWords;
  TCharSet spaces;
  TCharSet include;
};

using Words = std::vector<std::pair<std::string, intptr_t>>;

TEST_F(TextIndexTest, DefaultParameters) {
  ASSERT_EQ(stopWords.Count(), 22);
  // The two probes differ in letter case and both must be found.
  EXPECT_GE(stopWords.IndexOf("which"), 0);
  EXPECT_GE(stopWords.IndexOf("A"), 0);
  EXPECT_EQ(stopWords.IndexOf("WITH"), -1);
  for (int c :
       std::initializer_list<int>{1, 9, 13, 32, '*', '+', ',', '-', '.', '/', ':', ';', '<', '=', '>', '\\', '`'})
    EXPECT_TRUE(spaces.Contains(static_cast<uint8_t>(c))) << c;
  // '!' and the apostrophe are missing from this set and from the include set below. Such
  // characters neither end a word nor become part of it.
  for (int c : std::initializer_list<int>{'a', 'Z', '0', '_', '!', '\'', 0xE9})
    EXPECT_FALSE(spaces.Contains(static_cast<uint8_t>(c))) << c;
  for (int c : std::initializer_list<int>{'a', 'Z', '0', '9', '_', 0x80, 0xE9})
    EXPECT_TRUE(include.Contains(static_cast<uint8_t>(c))) << c;
  for (int c : std::initializer_list<int>{0, ' ', '-', '!', '\'', '*'})
    EXPECT_FALSE(include.Contains(static_cast<uint8_t>(c))) << c;
}

TEST_F(TextIndexTest, SeparatorsEndWordsAndTheWildcardStaysOnlyWhenAllowed) {
  // The hyphen, comma and blank all end words, and the comma followed by a blank produces no empty
  // word. The list comes back in sorted order, not in text order.
  EXPECT_EQ(Split("well-known, items*", false, true), (Words{{"items", 1}, {"known", 1}, {"well", 1}}));
  EXPECT_EQ(Split("well-known, items*", true, true), (Words{{"items*", 1}, {"known", 1}, {"well", 1}}));
  // Word characters outside the include set are skipped without ending the word.
  EXPECT_EQ(Split("don't stop", false, true), (Words{{"dont", 1}, {"stop", 1}}));
}

TEST_F(TextIndexTest, PositionModeKeepsTheOffsetOfTheFirstKeptCharacter) {
  // Offsets count from 0. The apostrophe at 8 is skipped, so "beta" starts at 9, and the second
  // "alpha" at 20 does not replace the 2 of the first.
  EXPECT_EQ(Split("  alpha 'beta gamma alpha", false, false), (Words{{"alpha", 2}, {"beta", 9}, {"gamma", 14}}));
}

TEST_F(TextIndexTest, LongWordsAreCutTo61Characters) {
  const std::string word(70, 'w');
  Words words = Split("x " + word + " y", false, true);
  // The nine characters beyond the limit are dropped and do not form a fourth word. The cut word
  // sorts before "x" and "y", so it is at index 0.
  ASSERT_EQ(words.size(), 3u);
  EXPECT_EQ(words[0].first, std::string(61, 'w'));
}

TEST_F(TextIndexTest, CountsStopAt65535) {
  std::string text;
  for (int i = 0; i < 70000; ++i)
    text += "ab ";
  text += "cd";
  // The count stays at its limit. A 16-bit counter that wrapped would show 70000 - 65536 = 4464.
  // "cd" shows that splitting goes on after the limit is reached.
  EXPECT_EQ(Split(text, false, true), (Words{{"ab", 65535}, {"cd", 1}}));
}

TEST_F(TextIndexTest, WordFilterHookDecidesAndAFailingHookKeepsTheWord) {
  engine.SetOnTextIndexTokenFilter(
      [](const std::string& table, const std::string& field, const std::string& word, bool& keep) {
    EXPECT_EQ(table, "Customer");
    EXPECT_EQ(field, "Notes");
    // For this word the hook throws before it sets keep. The exception does not reach the caller
    // and the word stays, while "the" is dropped by the hook's own decision.
    if (word == "boom")
      throw std::runtime_error("filter failed");
    keep = word != "the";
  });
  EXPECT_EQ(Split("the boom cat", false, true), (Words{{"boom", 1}, {"cat", 1}}));
}

TEST_F(TextIndexTest, TextFilterHookGivesAChangedCopy) {
  std::string result;
  // Without a hook the answer is false, which tells the caller that there is no changed text to
  // use.
  EXPECT_FALSE(engine.FilterTextIndexText("T", "F", "abc", result));
  engine.SetOnTextIndexFilter([](const std::string&, const std::string&, std::string& text) {
    if (text == "fail")
      throw std::runtime_error("no");
    text += "!";
  });
  ASSERT_TRUE(engine.FilterTextIndexText("T", "F", "abc", result));
  EXPECT_EQ(result, "abc!");
  // Emptied first, because it still holds "abc!". That it stays empty shows that a failing hook
  // delivers no text, and the failure is reported as false, not as an exception.
  result.clear();
  EXPECT_FALSE(engine.FilterTextIndexText("T", "F", "fail", result));
  EXPECT_TRUE(result.empty());
}

}  // namespace
}  // namespace kestro

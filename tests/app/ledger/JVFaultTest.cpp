// The voucher routines under failing disks and killed processes: a failure
// at any write or flush of the file layer leaves every table file as it was,
// and a process killed while it repeats them leaves only whole vouchers.
#include <cctype>
#include <filesystem>
#include <map>

#include "app/ledger/JVPosting.h"
#include "app/ledger/JVRecord.h"
#include "engine/library/system/FaultFileLayer.h"
#include "tests/app/ledger/LedgerFixture.h"
#include "tests/support/KillHarness.h"

namespace qv7 {
namespace {

namespace fs = std::filesystem;
using qv7test::LedgerTest;
using qv7test::TLine;

class JVFaultTest : public LedgerTest {
protected:
  void SetUp() override {
    LedgerTest::SetUp();
    AddVoucher(1, 1001, {{100, 125.5, {1, std::nullopt, 2}}, {200, -100.0}, {300, -25.5}});
    AddVoucher(2, 1002, {{100, 10.0}, {200, -10.0}});
    Put("JVCtl", {{"NextJVID", 10}, {"NextJVNumber", 1010}});
    CloseAll();
  }

  void CloseAll() {
    Company().Close();
    Db().CloseDataSets();
    Db().Close();
  }

  // The table files of the company (the engine's lock file aside).
  std::map<std::string, std::string> TableFiles() {
    std::map<std::string, std::string> files = qv7test::FilesIn(company);
    for (auto it = files.begin(); it != files.end();) {
      std::string extension = fs::path(it->first).extension().string();
      for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      it = extension == ".dat" || extension == ".idx" || extension == ".blb" ? std::next(it) : files.erase(it);
    }
    return files;
  }

  // Runs Change once to count its writes and flushes, then again with the
  // Nth of them failing, for each N: a reported failure must leave the
  // files as they were; an unreported one (the engine may retry a write or
  // tolerate a failed flush) must have made the whole change, which Done
  // checks. A posting run commits its documents without a flush and
  // flushes once at the end (FlushedAtEnd): a failure of that flush is
  // reported with the change made, which Done then checks. The files are
  // put back before each run. Returns how many failures were reported.
  int FailEachWrite(const std::function<void()>& change, const std::function<void()>& done,
                    bool flushedAtEnd = false) {
    const std::uint32_t mask = kestro::OS_CALL_WRITE | kestro::OS_CALL_FLUSH;
    const std::map<std::string, std::string> before = TableFiles();
    std::uint64_t calls = 0;
    {
      kestro::TFaultFileLayer counting;
      kestro::TScopedOSFileLayer scope(counting);
      change();
      CloseAll();
      calls = counting.CallCount(mask);
    }
    int reported = 0;
    for (std::uint64_t n = 0; n <= calls; ++n) {
      PutBack(before);
      if (n == calls)
        break;
      kestro::TFaultFileLayer faults;
      bool failed = false;
      {
        kestro::TScopedOSFileLayer scope(faults);
        faults.FailCall(mask, n + 1);
        try {
          change();
        } catch (const plat::Exception&) {
          failed = true;
        }
        CloseAll();
      }
      const std::map<std::string, std::string> after = TableFiles();
      if (failed && !(flushedAtEnd && after != before)) {
        ++reported;
        for (const auto& [name, bytes] : before)
          EXPECT_TRUE(after.count(name) && after.at(name) == bytes) << name << " changed by failure " << n + 1;
      } else {
        reported += failed ? 1 : 0;
        Reopen();
        done();
        CloseAll();
      }
      if (HasFailure())
        break;
    }
    return reported;
  }

  void PutBack(const std::map<std::string, std::string>& files) {
    for (const auto& [name, bytes] : files)
      qv7test::WriteWhole(fs::path(company) / name, bytes);
  }

  void Reopen() {
    Db().Open();
    Company().Open();
  }
};

TEST_F(JVFaultTest, AFailureAtAnyWriteOfCopyDeleteOrRestoreChangesNoFile) {
  EXPECT_GT(FailEachWrite([&] { CopyJV(Db(), 1, {2026, 4}, plat::EncodeDate(2026, 4, 1)); },
                          [&] {
                            EXPECT_EQ(Count("JV"), 3);
                            EXPECT_EQ(LinesOf(10).size(), 3u);
                          }),
            0);
  EXPECT_GT(FailEachWrite([&] { DeleteJV(Db(), 2); },
                          [&] {
                            EXPECT_EQ(Count("JV"), 1);
                            EXPECT_TRUE(LinesOf(2).empty());
                          }),
            0);
  Reopen();
  // Cancel's restore after two line edits.
  const TJVDetRecords snapshot = LinesOf(1);
  {
    auto lines = Table("JVDet");
    lines->Locate("JVID;Seq", plat::Variant::Array({1, 2}), {});
    lines->Delete();
    lines->Locate("JVID;Seq", plat::Variant::Array({1, 1}), {});
    lines->Edit();
    lines->FieldByName("GLAmount")->SetAsFloat(1.0);
    lines->Post();
    lines->Close();
  }
  CloseAll();
  EXPECT_GT(FailEachWrite([&] { RestoreJVLines(Db(), 1, snapshot); }, [&] { EXPECT_EQ(LinesOf(1), snapshot); }), 0);
}

TEST_F(JVFaultTest, AFailureAtAnyWriteOfPostingOrUnpostingChangesNoFile) {
  auto posted = [&](std::int32_t jvid) { return Stored("JV", "JVID", jvid, "Posted").AsBoolean(); };
  Reopen();
  {
    auto headers = Table("JV");
    headers->Locate("JVID", plat::Variant(1), {});
    headers->Edit();
    headers->FieldByName("AutoReverse")->SetAsBoolean(true);
    headers->Post();
  }
  CloseAll();
  EXPECT_GT(FailEachWrite([&] { PostJVs(Db(), {1}); },
                          [&] {
                            EXPECT_TRUE(posted(1));
                            EXPECT_EQ(Count("GLHist"), 6);
                            EXPECT_EQ(Count("GLActual"), 3);  // periods 3 and 4 of one year
                          },
                          true),
            0);
  Reopen();
  PostJVs(Db(), {1});
  CloseAll();
  EXPECT_GT(FailEachWrite([&] { UnpostJV(Db(), 1); },
                          [&] {
                            EXPECT_FALSE(posted(1));
                            EXPECT_EQ(Count("GLHist"), 0);
                          },
                          true),
            0);
}

// A child posts copies of a voucher, unposting some again; killed at random
// moments, it leaves each voucher posted with all its history rows or
// unposted with none, and the totals equal to the history.
TEST_F(JVFaultTest, AKilledPostingLeavesWholeVouchersAndTotalsEqualToHistory) {
  qv7test::TKillHooks hooks;
  hooks.SetUp = [&] { Db().Open(); };
  hooks.Round = [&](std::uint32_t round) {
    const TJVCopy copy = CopyJV(Db(), 1, {2026, static_cast<int>(round % 12) + 1}, plat::EncodeDate(2026, 4, 1));
    PostJVs(Db(), {copy.JVID});
    if (round % 3 == 0)
      UnpostJV(Db(), copy.JVID);
  };
  hooks.Judge = [&](const qv7test::TKillStats&) {
    Db().Open();
    std::map<std::int32_t, int> rowsOf;                     // JVID -> history rows
    std::map<std::string, plat::Currency> history, totals;  // key/year/period -> amount
    plat::Currency sum;
    auto keyOf = [](plat::TDataSet& rows, int period) {
      std::string key;
      for (const char* field : {"GLAccountID", "SubAccount1ID", "SubAccount2ID", "SubAccount3ID", "GLYear"})
        key += rows.FieldByName(field)->AsString() + "/";
      return key + std::to_string(period);
    };
    {
      auto rows = Table("GLHist");
      for (rows->First(); !rows->Eof(); rows->Next()) {
        ++rowsOf[rows->FieldByName("JVID")->AsInteger()];
        const plat::Currency amount = rows->FieldByName("Amount")->AsCurrency();
        history[keyOf(*rows, rows->FieldByName("GLPeriod")->AsInteger())] += amount;
        sum += amount;
      }
    }
    EXPECT_EQ(sum, plat::Currency()) << "history sums to 0";
    {
      auto rows = Table("GLActual");
      for (rows->First(); !rows->Eof(); rows->Next())
        for (int period = 1; period <= 12; ++period) {
          const plat::Currency amount = rows->FieldByName("Amount" + std::to_string(period))->AsCurrency();
          if (amount != plat::Currency() || history.count(keyOf(*rows, period)))
            totals[keyOf(*rows, period)] = amount;
        }
    }
    for (const auto& [key, amount] : history)
      EXPECT_EQ(totals[key], amount) << key;
    for (const auto& [key, amount] : totals)
      EXPECT_EQ(history[key], amount) << key;
    auto headers = Table("JV");
    for (headers->First(); !headers->Eof(); headers->Next()) {
      const std::int32_t jvid = headers->FieldByName("JVID")->AsInteger();
      const int expected = headers->FieldByName("Posted")->AsBoolean() ? 3 : 0;
      EXPECT_EQ(rowsOf[jvid], expected) << "JVID " << jvid;
    }
    headers->Close();
    Db().CloseDataSets();
    Db().Close();
  };
  const qv7test::TKillStats stats = qv7test::RunKilledChildren({}, hooks);
  EXPECT_GT(stats.Rounds, 0);
  EXPECT_GT(stats.InsideARound, 0) << "kills must come inside the changes";
}

// A child repeats copy, line edits with Cancel's restore, and delete; killed
// at random moments, it leaves whole vouchers only.
TEST_F(JVFaultTest, AKilledProcessLeavesOnlyWholeVouchers) {
  qv7test::TKillHooks hooks;
  hooks.SetUp = [&] { Db().Open(); };
  hooks.Round = [&](std::uint32_t round) {
    const TJVCopy copy = CopyJV(Db(), 1, {2026, 4}, plat::EncodeDate(2026, 4, 1));
    const TJVDetRecords snapshot = LinesOf(copy.JVID);
    {
      // The user's edits keep the voucher whole: an account changed, a zero line added.
      auto lines = Table("JVDet");
      lines->Locate("JVID;Seq", plat::Variant::Array({copy.JVID, 1}), {});
      lines->Edit();
      lines->FieldByName("GLAccountID")->SetAsInteger(400);
      lines->Post();
      lines->Append();
      lines->FieldByName("JVID")->SetAsInteger(copy.JVID);
      lines->FieldByName("Seq")->SetAsInteger(copy.LastSeq + 1);
      lines->FieldByName("GLAccountID")->SetAsInteger(500);
      lines->FieldByName("GLAmount")->SetAsFloat(0.0);
      lines->Post();
      lines->Close();
    }
    RestoreJVLines(Db(), copy.JVID, snapshot);
    if (round % 2 == 0)
      DeleteJV(Db(), copy.JVID);
  };
  hooks.Judge = [&](const qv7test::TKillStats&) {
    Db().Open();
    std::map<std::int32_t, std::pair<plat::Currency, plat::Currency>> sums;  // JVID -> sum, debits
    {
      auto lines = Table("JVDet");
      for (lines->First(); !lines->Eof(); lines->Next()) {
        auto& [sum, debits] = sums[lines->FieldByName("JVID")->AsInteger()];
        const plat::Currency amount = lines->FieldByName("GLAmount")->AsCurrency();
        sum += amount;
        if (amount > plat::Currency())
          debits += amount;
      }
    }
    auto headers = Table("JV");
    std::map<std::int32_t, plat::Currency> amounts;
    for (headers->First(); !headers->Eof(); headers->Next())
      amounts[headers->FieldByName("JVID")->AsInteger()] = headers->FieldByName("JVAmount")->AsCurrency();
    headers->Close();
    for (const auto& [jvid, totals] : sums) {
      ASSERT_TRUE(amounts.count(jvid)) << "lines without their header, JVID " << jvid;
      EXPECT_EQ(totals.first, plat::Currency()) << "JVID " << jvid;
      EXPECT_EQ(totals.second, amounts[jvid]) << "JVID " << jvid;
    }
    for (const auto& [jvid, amount] : amounts)
      EXPECT_TRUE(sums.count(jvid)) << "a header without its lines, JVID " << jvid;
    Db().CloseDataSets();
    Db().Close();
  };
  const qv7test::TKillStats stats = qv7test::RunKilledChildren({}, hooks);
  EXPECT_GT(stats.Rounds, 0);
  EXPECT_GT(stats.InsideARound, 0) << "kills must come inside the changes";
}

}  // namespace
}  // namespace qv7

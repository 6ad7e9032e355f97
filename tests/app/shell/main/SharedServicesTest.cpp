// The main window's services to every business window: rounding amounts,
// typed dates with two-digit years in two date orders, the printer test, and
// the edit-error handler against a record held or changed by a second
// process.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>
#include <memory>

#include "app/shell/main/QV7Form.h"
#include "app/shell/main/SharedServices.h"
#include "engine/components/KESTROEngine.h"
#include "engine/components/KESTROSession.h"
#include "platform/data/DateTime.h"
#include "platform/report/ReportPainter.h"
#include "tests/app/shell/main/ShellTables.h"
#include "tests/platform/report/RecordingPrinter.h"
#include "tests/platform/ui/UiTestSupport.h"

namespace qv7 {
namespace {

using qv7test::TScriptedMessages;

// Results are compared exactly, with no tolerance, and most cases come in pairs of both signs,
// because halves must move away from zero and not simply upwards: -2.5 gives -3.
TEST(SharedServicesTest, RoundHalfAwaySnapsToSevenDecimalsThenRoundsHalvesAwayFromZero) {
  const struct {
    long double X, Expected;
  } cases[] = {
      {2.5L, 3},
      {-2.5L, -3},
      {2.4999999L, 2},
      {0.5L, 1},
      {-0.5L, -1},
      {0, 0},
      {1.00000004L, 1},
      {-1.00000004L, -1},
      {100.49999999999999, 101},  // a double just under the half, snapped to 100.5 first
      {-100.49999999999999, -101},
      {2.49999994L, 2},  // seven decimals keep it under the half
      {2.49999995L, 3},  // the eighth decimal rounds the snap up to the half
      {1e300L, 1e300L},  // too large to snap: kept
  };
  for (const auto& c : cases)
    EXPECT_EQ(RoundHalfAway(c.X), c.Expected) << static_cast<double>(c.X);
  // Money to cents: 1.005 is held as 1.00499999999999989..., and reads 1.01.
  EXPECT_EQ(static_cast<double>(RoundHalfAway(1.005 * 100) / 100), 1.01);
  // In double arithmetic -1.005 * 100 is -100.49999999999999; the snap makes it -100.5, the
  // rounding -101, and the division -1.01. The cast matters because a long double quotient may
  // carry more digits than the double literal it is compared with.
  EXPECT_EQ(static_cast<double>(RoundHalfAway(-1.005 * 100) / 100), -1.01);
  // NaN is unequal to itself, so this needs isnan where the infinity below can use EXPECT_EQ.
  EXPECT_TRUE(std::isnan(RoundHalfAway(std::numeric_limits<long double>::quiet_NaN())));
  EXPECT_EQ(RoundHalfAway(std::numeric_limits<long double>::infinity()), std::numeric_limits<long double>::infinity());
}

// Starts from the user's settings and overrides what the date cases depend on. The fixed clock
// keeps the expected years from shifting as real time passes.
plat::TFormatSettings Locale(char separator, const char* shortDateFormat) {
  plat::TFormatSettings locale = plat::UserFormatSettings();
  locale.DateSeparator = separator;
  locale.ShortDateFormat = shortDateFormat;
  locale.Now = [] { return plat::EncodeDate(2026, 6, 15); };  // the century window runs 1976..2075
  return locale;
}

// The expected years show a second correction after the century window: 51 falls in the window as
// 2051 but must come out as 1951, while 49 stays 2049. Four-digit years are moved too: 1925
// becomes 2025 and 2075 becomes 1975, yet 1850, 1950 and 2050 are kept.
TEST(SharedServicesTest, TypedDatesKeepTheirYearsWithinTheProgramsCentury) {
  struct TCase {
    const char* Text;
    int Year, Month, Day;  // 0: the text is not a date
  };
  // The same digits are tried under different orders: 29/02/00 is refused month first, not quietly
  // swapped, while 29.02.00 is a valid leap day when the day comes first.
  const struct {
    plat::TFormatSettings Locale;
    std::vector<TCase> Cases;
  } locales[] = {
      {Locale('/', "m/d/yyyy"),
       {{"02/29/00", 2000, 2, 29},
        {"29/02/00", 0, 0, 0},
        {"1/1/49", 2049, 1, 1},
        {"1/1/51", 1951, 1, 1},
        {"12/31/99", 1999, 12, 31},
        {"1/1/2075", 1975, 1, 1},
        {"1/1/1925", 2025, 1, 1},
        {"1/1/1850", 1850, 1, 1},
        {"1/1/2050", 2050, 1, 1},
        {"3/4/1950", 1950, 3, 4},
        {"13/1/2020", 0, 0, 0},
        {"soon", 0, 0, 0}}},
      // Day first: the corrected date is rebuilt day, month, year.
      {Locale('.', "dd.mm.yyyy"),
       {{"29.02.00", 2000, 2, 29},
        {"02.29.00", 0, 0, 0},
        {"3.4.1925", 2025, 4, 3},
        {"3.4.2099", 1999, 4, 3},
        {"31.12.49", 2049, 12, 31}}},
      {Locale('-', "yyyy-mm-dd"), {{"1930-11-5", 2030, 11, 5}, {"2080-2-29", 1980, 2, 29}}},
  };
  for (const auto& l : locales) {
    for (const TCase& c : l.Cases) {
      SCOPED_TRACE(c.Text);
      if (c.Year == 0) {
        EXPECT_THROW(ParseDateText(c.Text, l.Locale), plat::EConvertError);
        continue;
      }
      int year = 0, month = 0, day = 0;
      plat::DecodeDate(ParseDateText(c.Text, l.Locale), year, month, day);
      EXPECT_EQ(year, c.Year);
      EXPECT_EQ(month, c.Month);
      EXPECT_EQ(day, c.Day);
    }
  }
}

using TFakePrinter = qv7test::TFakePrinterInfo;

// Having no default printer, a printer query that raises and a null pointer must all end in a
// plain false; an exception escaping from the kRaises case would fail the test.
TEST(SharedServicesTest, APrinterIsAvailableOnlyWhenADefaultOneIsDefined) {
  qv7test::TestApp();
  TScriptedMessages silent;  // no message of its own in any case
  TFakePrinter printer;
  EXPECT_TRUE(PrinterAvailable(&printer));
  printer.State = TFakePrinter::kNone;
  EXPECT_FALSE(PrinterAvailable(&printer));
  printer.State = TFakePrinter::kRaises;
  EXPECT_FALSE(PrinterAvailable(&printer));
  EXPECT_FALSE(PrinterAvailable(nullptr));
}

// Answers each question through a callback, so a test can act between the
// questions (release a lock) as the user would while the box is up.
class TAnsweringMessages : public qv7test::TScriptedMessages {
public:
  // Must be set before the first message box, since calling an empty std::function throws.
  std::function<plat::TModalResult(const plat::TMessageRequest&)> OnMessage;
  std::vector<plat::TMessageRequest> Asked;
  // The request is recorded before the callback runs, so Asked.size() seen inside the callback
  // already counts the question being answered.
  plat::TModalResult MessageBox(const plat::TMessageRequest& request) override {
    Asked.push_back(request);
    return OnMessage(request);
  }
};

// Runs the handler against a real engine table in a temporary folder, with a child process as the
// second workstation, so lock and change conflicts come from the engine itself.
class EditErrorTest : public ::testing::Test {
protected:
  void SetUp() override {
    qv7test::TestApp();
    kestro::StartEngineComponents();
    qv7test::UseShortLockWaits(kestro::Engine()->EngineObject().Settings);
    database = new kestro::TKESTRODatabase(form.get());
    database->SetDatabaseName("Acme");
    database->SetDirectory(dir.Path().string());
    database->Open();
    // Needs the open database for its engine directory, and must come before items->Open(), which
    // expects the table to exist.
    qv7test::CreateItemTable(*database->EngineDirectory(), {"A", "B"});
    items = new qv7test::TEngineTable(form.get());
    items->SetName("tblItem");
    items->SetDatabaseName("Acme");
    items->TableName = "Item";
    // One handler serves both events, which is why its texts say "edit or delete".
    items->OnEditError = EditError;
    items->OnDeleteError = EditError;
    // Few and short retries let a held record reach the handler quickly instead of stalling the
    // test.
    kestro::Session().SetLockRetryCount(1);
    kestro::Session().SetLockWaitTime(1);
    items->Open();
  }

  // Returns only after the child has answered 'S', so its lock or change is in place before the
  // test continues. The caller owns the child, and resetting the pointer ends its part.
  std::unique_ptr<qv7test::TChildProcess> Other(
      const std::function<char(kestro::TDataCursor&, std::vector<std::uint8_t>&)>& body) {
    std::unique_ptr<qv7test::TChildProcess> child(qv7test::OtherWorkstation(dir.Path().string(), "Item", "A", body));
    EXPECT_EQ(child->Answer(), 'S');
    return child;
  }

  // Declared before form and so destroyed after it: the components go before the folder holding
  // their files.
  qv7test::TTempDir dir;
  std::unique_ptr<plat::TComponent> form = std::make_unique<plat::TComponent>();
  // Created with form as owner, like items, so neither is deleted here.
  kestro::TKESTRODatabase* database = nullptr;
  qv7test::TEngineTable* items = nullptr;
};

// The quoted name is the component's, set with SetName, and not the table name "Item".
const char* const kLocked =
    "The 'tblItem' record you are trying to edit or delete is currently locked. Do you want to try again?";

TEST_F(EditErrorTest, ALockedRecordIsRetriedWhileTheUserSaysYes) {
  auto holder = Other(qv7test::LockTheRecord);
  TAnsweringMessages messages;
  messages.OnMessage = [&](const plat::TMessageRequest&) {
    // Three attempts fail and raise a question each; the lock goes during the third, so the fourth
    // attempt succeeds.
    if (messages.Asked.size() == 3)
      holder.reset();  // the other workstation lets go while the third question is up
    return plat::mrYes;
  };
  items->Edit();
  EXPECT_EQ(items->State(), plat::dsEdit);
  ASSERT_EQ(messages.Asked.size(), 3u);
  for (const plat::TMessageRequest& asked : messages.Asked) {
    EXPECT_EQ(asked.Text, kLocked);
    EXPECT_EQ(asked.Type, plat::mtWarning);
    EXPECT_EQ(asked.Buttons, plat::mbYesNo);
  }
  items->FieldByName("Qty")->SetAsInteger(5);
  items->Post();
  // Rereads the record, so the 5 checked next comes from the table and not from the edit buffer.
  items->Refresh();
  EXPECT_EQ(items->FieldByName("Qty")->AsInteger(), 5);
}

TEST_F(EditErrorTest, NoAbandonsTheEditOrDeleteSilently) {
  auto holder = Other(qv7test::LockTheRecord);
  TScriptedMessages script;
  // One answer for the edit and one for the delete; the holder keeps its lock through both.
  script.Answer(kLocked, plat::mrNo).Answer(kLocked, plat::mrNo);
  EXPECT_THROW(items->Edit(), plat::EAbort);
  EXPECT_EQ(items->State(), plat::dsBrowse);
  EXPECT_THROW(items->Delete(), plat::EAbort);
  EXPECT_EQ(items->RecordCount(), 2);
}

TEST_F(EditErrorTest, ARecordChangedElsewhereIsExplainedAndRefreshed) {
  auto changer = Other([](kestro::TDataCursor& cursor, std::vector<std::uint8_t>& record) {
    cursor.GetCurRecord(record.data(), true);
    std::int32_t qty = 99;
    cursor.SetFieldData(2, record.data(), &qty);
    cursor.ModifyRecord(record.data());
    return 'S';
  });
  // The other process is gone before the edit, leaving the changed record, not a lock, as the
  // cause of the error.
  changer.reset();
  TScriptedMessages script;
  script.Answer(
      "A record you are trying to edit or delete on 'tblItem' has been changed or deleted since last "
      "retrieved.\rData will now be refreshed.",
      plat::mrOk);
  // The table still shows its earlier copy, and that stale copy is what makes Edit fail.
  EXPECT_EQ(items->FieldByName("Qty")->AsInteger(), 1);
  EXPECT_THROW(items->Edit(), plat::EAbort);
  EXPECT_EQ(script.Calls().at(0).Request.Type, plat::mtWarning);
  EXPECT_EQ(items->State(), plat::dsBrowse);
  EXPECT_EQ(items->FieldByName("Qty")->AsInteger(), 99) << "refreshed";
  items->Edit();  // now current: no error
  items->Cancel();
}

TEST_F(EditErrorTest, AnyOtherErrorIsShownAndAbandoned) {
  TScriptedMessages script;
  script.Answer("Not now", plat::mrOk);
  plat::EDatabaseError error("Not now");
  // Starts at a value other than the expected one, so daAbort can only have been set by the
  // handler.
  plat::TDataAction action = plat::daFail;
  EditError(*items, error, action);
  EXPECT_EQ(action, plat::daAbort);
  EXPECT_EQ(script.Calls().at(0).Request.Type, plat::mtError);
}

}  // namespace
}  // namespace qv7

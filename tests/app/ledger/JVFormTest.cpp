// The journal voucher window: numbers, the running totals and their text,
// the save checks in order, Cancel's restore, the guards of posted and AP
// vouchers, the copy, and the printout's page model.
#include "app/ledger/JVForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include "app/ledger/GLAccountSearchForm.h"
#include "app/ledger/GLAccountSubSearchForm.h"
#include "app/ledger/JVRecord.h"
#include "app/ledger/JVReport.h"
#include "app/ledger/PickerSupport.h"
#include "app/shell/main/LookUpsData.h"
#include "engine/components/EngineError.h"
#include "engine/components/KESTROTable.h"
#include "engine/query/KESTROQuery.h"
#include "platform/report/PageModel.h"
#include "platform/ui/DBGrid.h"
#include "tests/app/ledger/LedgerFixture.h"
#include "tests/app/shell/main/ShellTables.h"

namespace qv7 {
namespace {

using qv7test::MessageOf;
using qv7test::TLine;
using qv7test::TScriptedMessages;


// The tests drive a real voucher window against tables the base fixture fills, then read the
// stored rows back to see what it wrote. Two kinds of input are used: vouchers put straight into
// the tables and opened, and lines entered through the window's own dataset so that its checks and
// totals run. Tests share the form pointer and the lookup tables. A window closed through OK or
// Cancel frees itself, so a test that closes one must set the pointer to null, or TearDown would
// delete it a second time.
class JVFormTest : public qv7test::LedgerTest {
protected:
  void SetUp() override {
    LedgerTest::SetUp();
    lookUps = std::make_unique<TdmLookUps>();
    AddAccount(1, "1000", "Cash");
    AddAccount(2, "2000", "Bank");
    AddAccount(3, "4000", "Sales", 3);
    // The arguments are the subaccount position, its ID, its number and its name. A line with
    // SubAccount3ID 1 therefore shows "Cash - Retail" and prints X as the last part of the account
    // number.
    AddSub(3, 1, "X", "Retail");
  }
  void TearDown() override {
    // The window goes before the lookup tables and before the base fixture's own cleanup, the
    // reverse of the order they were made in. Deleting null does nothing, so tests that let the
    // window close itself end here without harm.
    delete form;
    form = nullptr;
    lookUps.reset();
    LedgerTest::TearDown();
  }

  // The new pointer replaces the old one without deleting it, so a test that opens several windows
  // must have closed or deleted the previous one first.
  TfrmJV& Open() {
    form = new TfrmJV(*window);
    return *form;
  }

  // The line is entered through the window's dataset, not written to the table directly, so
  // posting it passes the account checks, takes the next Seq and updates the totals label.
  void AddLine(std::int32_t account, double amount) {
    plat::TDataSet& lines = form->tblJVDet();
    lines.Append();
    lines.FieldByName("GLAccountID")->SetAsInteger(account);
    lines.FieldByName("GLAmount")->SetAsFloat(amount);
    lines.Post();
  }
  std::string Totals() const { return plat::FromQString(form->lblTotals()->text()); }

  std::unique_ptr<TdmLookUps> lookUps;
  TfrmJV* form = nullptr;
};

TEST_F(JVFormTest, ANewVoucherTakesItsNumbersAndDefaults) {
  struct TCase {
    // With no counter row the first number is 1001. A stored 10000001 also gives 1001, while 4321
    // is used as it stands. JVID runs 0, 1, 2 over the rounds because a cancelled voucher does not
    // give its ID back.
    std::optional<std::int32_t> Counter;  // NextJVNumber; none: JVCtl empty
    std::int32_t JVID, Number;
  } cases[] = {{std::nullopt, 0, 1001}, {10000001, 1, 1001}, {4321, 2, 4321}};
  for (const TCase& c : cases) {
    if (c.Counter) {
      auto counter = Table("JVCtl");
      // This edit needs an existing row. The first round leaves the counter alone, and its
      // NewVoucher creates the row that the later rounds change.
      counter->Edit();
      counter->FieldByName("NextJVNumber")->SetAsInteger(*c.Counter);
      counter->Post();
      counter->Close();
    }
    TfrmJV& jv = Open();
    jv.NewVoucher();
    EXPECT_EQ(jv.tblJV().FieldByName("JVID")->AsInteger(), c.JVID);
    EXPECT_EQ(jv.tblJV().FieldByName("JVNumber")->AsInteger(), c.Number);
    EXPECT_EQ(jv.tblJV().FieldByName("Source")->AsString(), "GL");
    EXPECT_EQ(jv.tblJV().FieldByName("TransType")->AsString(), "JV");
    EXPECT_EQ(jv.tblJV().FieldByName("TransDate")->AsDateTime(), plat::Today());
    EXPECT_EQ(plat::FromQString(jv.windowTitle()), "New Journal Voucher");
    jv.btnCancelClick();
    form = nullptr;  // freed by its close
    // No event loop runs between the rounds, so the closed window's deferred deletion is carried
    // out here, before the next window opens.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  EXPECT_EQ(Count("JV"), 0) << "cancelled new vouchers leave no row";
}

TEST_F(JVFormTest, AJVCtlHeldByAnotherWorkstationStopsNewWithTheEngineError) {
  TakeJVNumbers(Db());
  auto other = OtherWorkstationOn("JVCtl");
  TfrmJV& jv = Open();
  // The helper returns the engine's error code, so anything but 0 means the engine's own error
  // came through NewVoucher.
  EXPECT_NE(qv7test::CodeOf([&] { jv.NewVoucher(); }), 0);
  // The failure must not leave a half-started insert behind: the dataset is still browsing and no
  // voucher row exists.
  EXPECT_EQ(jv.tblJV().State(), plat::dsBrowse);
  EXPECT_EQ(Count("JV"), 0);
}

TEST_F(JVFormTest, TotalsTextAndTheSaveChecksInOrder) {
  // Diff names the entry that would balance the voucher, not the side that is larger. Here 100.00
  // - 99.99 leaves 0.01 too much debit, so a credit of 0.01 is lacking and the text ends in CR.
  EXPECT_EQ(TfrmJV::TotalsText(plat::Currency::FromDouble(100), plat::Currency::FromDouble(-99.99)),
            "Debits: 100.00   Credits: 99.99CR   Diff: 0.01CR");
  // The mirror case: 99.99 - 100.00 is -0.01, a debit of 0.01 is lacking, and the amount is shown
  // without CR.
  EXPECT_EQ(TfrmJV::TotalsText(plat::Currency::FromDouble(99.99), plat::Currency::FromDouble(-100)),
            "Debits: 99.99   Credits: 100.00CR   Diff: 0.01");
  // With a difference of zero the Diff part is left out altogether, and thousands are grouped with
  // commas.
  EXPECT_EQ(TfrmJV::TotalsText(plat::Currency::FromDouble(1234.5), plat::Currency::FromDouble(-1234.5)),
            "Debits: 1,234.50   Credits: 1,234.50CR");

  TfrmJV& jv = Open();
  jv.NewVoucher();
  jv.tblJV().FieldByName("TransDescription")->SetAsString("Rent");
  // Zero lines only.
  AddLine(1, 0);
  // A line does exist at this point, so the check looks at the amounts and not at the number of
  // lines.
  EXPECT_EQ(MessageOf([&] { jv.btnOKClick(); }), "GL Amounts have not been entered");
  AddLine(1, 100.00);
  AddLine(2, -99.99);
  EXPECT_EQ(Totals(), "Debits: 100.00   Credits: 99.99CR   Diff: 0.01CR");
  EXPECT_EQ(MessageOf([&] { jv.btnOKClick(); }), "Debits and Credits are out of balance");
  // The period comes first: a year before the fiscal year.
  jv.tblJV().FieldByName("GLYear")->SetAsInteger(2025);
  // The voucher is still 0.01 out of balance here. Getting the period message instead of the
  // balance message proves that the period is checked first.
  EXPECT_EQ(MessageOf([&] { jv.btnOKClick(); }),
            "GL Period is prior to current fiscal year \ras defined by \"Your Company\"");
  jv.tblJV().FieldByName("GLYear")->SetAsInteger(2026);
  // The credit line edited to balance.
  jv.tblJVDet().Last();
  jv.tblJVDet().Edit();
  jv.tblJVDet().FieldByName("GLAmount")->SetAsFloat(-100.00);
  jv.tblJVDet().Post();
  EXPECT_EQ(Totals(), "Debits: 100.00   Credits: 100.00CR");
  // The ID is read before OK, because a successful save closes the window and its dataset can no
  // longer be used.
  const std::int32_t jvid = jv.tblJV().FieldByName("JVID")->AsInteger();
  jv.btnOKClick();
  form = nullptr;
  // The voucher's amount is its debit total, 100 + 0, not the sum of all lines, which would be 0.
  EXPECT_EQ(Stored("JV", "JVID", jvid, "JVAmount").AsDouble(), 100.0);
  const TJVDetRecords lines = LinesOf(jvid);
  // The zero line is stored with the others, so the edited credit line keeps Seq 3.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2].Seq, 3);
  EXPECT_EQ(lines[2].GLAmount, plat::Currency::FromInteger(-100));
}

TEST_F(JVFormTest, TheDateMovesByADayAndTheYearIsTypedAsTwoDigits) {
  TfrmJV& jv = Open();
  jv.NewVoucher();
  plat::TField* date = jv.tblJV().FieldByName("TransDate");
  // 2026 is not a leap year, so one day after 28 February is 1 March; the step has to carry into
  // the next month.
  date->SetAsDateTime(plat::EncodeDate(2026, 2, 28));
  EXPECT_TRUE(jv.editTransDateKey(Qt::Key_Plus, Qt::NoModifier));
  EXPECT_EQ(date->AsDateTime(), plat::EncodeDate(2026, 3, 1));
  date->Clear();
  EXPECT_TRUE(jv.editTransDateKey(Qt::Key_Minus, Qt::NoModifier));
  EXPECT_EQ(date->AsDateTime(), plat::Today() - 1) << "from today when empty";
  plat::TField* year = jv.tblJV().FieldByName("GLYear");
  struct TCase {
    const char* Typed;
    // Two digits fall into the years 1950 to 2049: 49 becomes 2049 and 50 becomes 1950. A single
    // digit is accepted as well, so 7 becomes 2007.
    int Year;  // 0: refused
  } cases[] = {{"7", 2007}, {"49", 2049}, {"50", 1950}, {"99", 1999}, {"100", 0}, {"x", 0}};
  for (const TCase& c : cases) {
    // Setting the integer takes the full year, while SetText goes through the two-digit rule.
    // Starting each case at 2026 shows that a refused entry leaves the old year in place.
    year->SetAsInteger(2026);
    const std::string message = MessageOf([&] { year->SetText(c.Typed); });
    // MessageOf gives an empty string when nothing was raised, which is what an accepted year must
    // produce.
    EXPECT_EQ(message, c.Year ? "" : "Period invalid...\rEnter year as 2 digits") << c.Typed;
    EXPECT_EQ(year->AsInteger(), c.Year ? c.Year : 2026) << c.Typed;
  }
  year->SetAsInteger(2026);
  EXPECT_EQ(year->Text(), "26") << "edited as two digits";
  EXPECT_EQ(year->DisplayText(), "2026");
}

TEST_F(JVFormTest, EnterWalksTheLineAndAppendsAfterTheLastDeleteClearsAccounts) {
  // Only the first line has a third subaccount, so the Delete key can later be seen clearing it
  // apart from the account.
  AddVoucher(5, 1005, {{1, 40.0, {std::nullopt, std::nullopt, 1}}, {2, -40.0}});
  TfrmJV& jv = Open();
  ASSERT_TRUE(jv.OpenVoucher(5));
  plat::TDBGrid& grid = *jv.DBGrid1();
  grid.SetSelectedIndex(colAmount);
  // Starting on the amount, each Enter moves one column to the right until the name column is
  // reached.
  for (int column = colGLAccount; column <= colName; ++column) {
    int key = Qt::Key_Return;
    jv.DBGrid1KeyDown(key, Qt::NoModifier);
    // The handler sets the key to 0 once it has dealt with it, so nothing else acts on the same
    // Enter.
    EXPECT_EQ(key, 0);
    EXPECT_EQ(grid.SelectedIndex(), column);
  }
  int key = Qt::Key_Return;
  jv.DBGrid1KeyDown(key, Qt::NoModifier);
  EXPECT_EQ(grid.SelectedIndex(), colAmount);
  EXPECT_EQ(jv.tblJVDet().FieldByName("Seq")->AsInteger(), 2) << "the next line";
  grid.SetSelectedIndex(colName);
  key = Qt::Key_Return;
  jv.DBGrid1KeyDown(key, Qt::NoModifier);
  EXPECT_EQ(jv.tblJVDet().State(), plat::dsInsert) << "a new line after the last";
  // The appended line has no account and could not be posted, so it is dropped before the test
  // moves to the first line.
  jv.tblJVDet().Cancel();
  // Delete on the Sub3 column clears that subaccount only; on Name, the account and all.
  jv.tblJVDet().First();
  grid.SetSelectedIndex(colSub3);
  key = Qt::Key_Delete;
  jv.DBGrid1KeyDown(key, Qt::NoModifier);
  EXPECT_TRUE(jv.tblJVDet().FieldByName("SubAccount3ID")->IsNull());
  EXPECT_EQ(jv.tblJVDet().FieldByName("GLAccountID")->AsInteger(), 1);
  grid.SetSelectedIndex(colName);
  key = Qt::Key_Delete;
  jv.DBGrid1KeyDown(key, Qt::NoModifier);
  EXPECT_TRUE(jv.tblJVDet().FieldByName("GLAccountID")->IsNull());
  // The line now lacks its account, which posting refuses, so the change is undone instead of
  // saved.
  jv.tblJVDet().Cancel();
}

TEST_F(JVFormTest, ALineNeedsAKnownAccountAndSubaccounts) {
  TfrmJV& jv = Open();
  jv.NewVoucher();
  plat::TDataSet& lines = jv.tblJVDet();
  lines.Append();
  lines.FieldByName("GLAmount")->SetAsFloat(5);
  // The refused Post leaves the line in insert state with its amount kept, and the following steps
  // go on filling the same line.
  EXPECT_EQ(MessageOf([&] { lines.Post(); }), "Field 'GL Account' must have a value...\rMake changes or press Esc to undo");
  // An unknown account is refused when the field is set, without waiting for Post. The subaccount
  // check below works the same way.
  EXPECT_EQ(MessageOf([&] { lines.FieldByName("GLAccountID")->SetAsInteger(77); }),
            "GL Account not found...\rSelect a different account or press Esc to undo");
  lines.FieldByName("GLAccountID")->SetAsInteger(1);
  EXPECT_EQ(MessageOf([&] { lines.FieldByName("SubAccount3ID")->SetAsInteger(9); }),
            "Subaccount not found...\rSelect a different subaccount or press Esc to undo");
  lines.FieldByName("SubAccount3ID")->SetAsInteger(1);
  lines.Post();
  // The refused attempts used up no sequence number: the first line that is stored gets Seq 1.
  EXPECT_EQ(lines.FieldByName("Seq")->AsInteger(), 1);
  EXPECT_EQ(lines.FieldByName("AccountNamewSubs")->AsString(), "Cash - Retail");
  // A suspended account is refused as it is entered.
  {
    auto accounts = Table("GLAccnt");
    accounts->Locate("GLAccountID", plat::Variant(2), 0);
    accounts->Edit();
    accounts->FieldByName("Suspended")->SetAsBoolean(true);
    accounts->Post();
  }
  // The flag was written through a separate table object, so the shared lookup table is refreshed
  // before the account is entered again.
  lookUps->tblGLAccnt->Refresh();
  lines.Append();
  EXPECT_EQ(MessageOf([&] { lines.FieldByName("GLAccountID")->SetAsInteger(2); }), "GL Account has been suspended");
  lines.Cancel();
}

TEST_F(JVFormTest, CancelAfterTwoLineEditsRestoresTheLinesWithTheirSeq) {
  AddVoucher(5, 1005, {{1, 40.0}, {2, -30.0, {std::nullopt, std::nullopt, 1}}, {3, -10.0}});
  // These records are the reference for the whole test. They include Seq, so a restore that
  // renumbered the lines would fail the comparison at the end.
  const TJVDetRecords before = LinesOf(5);
  TfrmJV& jv = Open();
  ASSERT_TRUE(jv.OpenVoucher(5));
  jv.tblJVDet().First();
  jv.tblJVDet().Edit();
  jv.tblJVDet().FieldByName("GLAmount")->SetAsFloat(60.0);
  jv.tblJVDet().Post();
  // Posting the changed line has already moved the debit total from 40 to 60, although the voucher
  // itself has not been saved.
  EXPECT_EQ(jv.DebitTotal(), plat::Currency::FromInteger(60));
  jv.tblJVDet().Last();
  jv.tblJVDet().Delete();
  // Deleting the last line takes its -10 out of the credits: -40 becomes -30.
  EXPECT_EQ(jv.CreditTotal(), plat::Currency::FromInteger(-30));
  EXPECT_EQ(LinesOf(5).size(), 2u) << "lines are saved as they are left";
  EXPECT_EQ(jv.Snapshot(), before);
  jv.btnCancelClick();
  form = nullptr;
  EXPECT_EQ(LinesOf(5), before);
  // The header has to agree with the restored lines, so its amount is 40 and not the 60 reached in
  // between.
  EXPECT_EQ(Stored("JV", "JVID", 5, "JVAmount").AsDouble(), 40.0);
}

TEST_F(JVFormTest, PostedAndAPVouchersRefuseChangesPostedFirst) {
  // Voucher 6 is both posted and from AP, so both refusals would fit. It must give the posted
  // message; voucher 7, which is not posted, gives the AP one.
  AddVoucher(6, 1006, {{1, 10.0}, {2, -10.0}}, "AP", true);
  AddVoucher(7, 1007, {{1, 10.0}, {2, -10.0}}, "AP", false);
  struct TCase {
    std::int32_t JVID;
    const char* Message;
  } cases[] = {
      {6,
       "Posted JVs cannot be changed...\r\rTo make changes you need to unpost the JV using the button at the top "
       "right (not available for JVs created by AP or AR, or JVs from a prior closed year)."},
      {7, "JVs created by AP or AR cannot be changed."},
  };
  for (const TCase& c : cases) {
    TfrmJV& jv = Open();
    ASSERT_TRUE(jv.OpenVoucher(c.JVID));
    // The window is not shown in this test. isVisibleTo tells whether the label would appear if it
    // were, where isVisible would be false for both vouchers.
    EXPECT_EQ(jv.lblPosted()->isVisibleTo(&jv), c.JVID == 6);
    TScriptedMessages script;
    script.Answer(c.Message, plat::mrOk);
    // The message is answered by the script, then EAbort stops the edit before the dataset leaves
    // browse state.
    EXPECT_THROW(jv.tblJV().Edit(), plat::EAbort);
    EXPECT_EQ(jv.tblJV().State(), plat::dsBrowse);
    // This window was not closed through its buttons, so it is deleted by hand before Open
    // replaces the pointer.
    delete form;
    form = nullptr;
  }
}

TEST_F(JVFormTest, APVouchersNameTheirVendorWhileItExists) {
  AddVoucher(6, 1006, {{1, 10.0}, {2, -10.0}}, "AP", true);
  {
    auto header = Table("JV");
    // No Locate is needed: the voucher added above is the only row, so the freshly opened table
    // stands on it.
    header->Edit();
    header->FieldByName("VendorID")->SetAsInteger(4);
    header->Post();
  }
  Put("Vendor", {{"VendorID", 4}, {"VendorNo", "V100"}, {"VendorName", "Acme Supply"}});
  TfrmJV& jv = Open();
  ASSERT_TRUE(jv.OpenVoucher(6));
  plat::TField* description = jv.tblJV().FieldByName("TransDescription");
  // The vendor's name and number are added only to the displayed text. The stored description
  // stays "Voucher 1006", which is why removing the vendor below leaves a usable text.
  EXPECT_EQ(description->DisplayText(), "Voucher 1006 for Acme Supply (V100)");
  Table("Vendor")->Delete();
  // The window finds vendors through the shared lookup table, which has to be reread after the row
  // was deleted through another table object.
  lookUps->tblVendor->Refresh();
  EXPECT_EQ(description->DisplayText(), "Voucher 1006") << "a removed vendor leaves the stored text";
}

TEST_F(JVFormTest, ACancelledCopyLeavesNoRowsButAMovedNumber) {
  AddVoucher(8, 1008, {{1, 12.5}, {2, -12.5}});
  // The counters are set far from the voucher's own 8 and 1008, so the numbers taken by the copy
  // are easy to tell apart.
  Put("JVCtl", {{"NextJVID", 20}, {"NextJVNumber", 2000}});
  TfrmJV* copy = ShowCopiedJV(*window, 8);
  EXPECT_EQ(plat::FromQString(copy->windowTitle()), "New (copied) Journal Voucher");
  // The copy is in edit state, not insert state, because its rows are already stored. Cancel
  // therefore has to delete them, unlike with a new voucher.
  EXPECT_EQ(copy->tblJV().State(), plat::dsEdit);
  EXPECT_EQ(copy->DebitTotal(), plat::Currency::FromDouble(12.5));
  // The two copied lines keep Seq 1 and 2, so a line added to the copy would be number 3.
  EXPECT_EQ(copy->NextLineSeq(), 3);
  copy->btnCancelClick();
  // The copy is not held in the fixture's pointer, so TearDown does not free it; its deferred
  // deletion is run here before the tables are checked.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(Count("JV"), 1);
  EXPECT_EQ(Count("JVDet"), 2);
  // The row is looked up by the moved NextJVID, 21, and its next number is 2001. Cancel takes the
  // rows away but does not hand the numbers back.
  EXPECT_EQ(Stored("JVCtl", "NextJVID", 21, "NextJVNumber").AsInteger(), 2001);
}

TEST_F(JVFormTest, ThePrintoutShowsTheVoucherItsAccountTextsAndTotals) {
  // The amounts balance at 250 and cover a line with a subaccount, a zero line and an account used
  // twice.
  AddVoucher(9, 1009, {{1, 250.0, {std::nullopt, std::nullopt, 1}}, {2, -200.0}, {3, 0.0}, {3, -50.0}});
  TrptJV report(Db());
  report.SelectJV(9);
  plat::TFixedTextMetrics metrics;
  const plat::TPageModel& model = report.Layout(metrics);
  ASSERT_EQ(model.Pages.size(), 1u);
  const plat::TReportPage& page = model.Pages[0];
  // The empty first and second subaccounts keep their dashes, giving "1000- - -X". Credits are
  // printed without a sign, so -200 and -50 are looked for as 200.00 and 50.00.
  for (const char* text : {"JV:  1009", "3/2026", "GL JV", "Voucher 1009", "1000- - -X", "Cash - Retail", "250.00",
                           "2000", "Bank", "200.00", "0.00", "50.00", "Totals:", "Page 1"})
    EXPECT_NE(page.FindText(text), nullptr) << text;
  const std::vector<std::string> summary = page.Texts("Summary");
  // The two totals are debits 250 and credits 200 + 0 + 50 = 250.
  EXPECT_EQ(summary, (std::vector<std::string>{"Totals:", "250.00", "250.00"}));
  EXPECT_EQ(page.FindText("Auto-Reverse"), nullptr) << "only for auto-reversing vouchers";
  // No printer: the message, no preview.
  const std::unique_ptr<kestro::TKESTROQuery> kept = NewJVQuery(Db());
  EXPECT_EQ(MessageOf([&] { PrintJV(*window, *kept, 9); }),
            "You do not have a default printer defined.\r\rTo preview or print reports a printer must be defined, "
            "though not necessarily attached.");
}

// The list keeps the printout's query prepared: each printout on it still
// shows the voucher, its lines and their accounts as stored at that moment.
TEST_F(JVFormTest, APrintoutOnTheKeptQueryShowsTheVoucherAsStoredNow) {
  AddVoucher(9, 1009, {{1, 250.0}, {2, -250.0}});
  const std::unique_ptr<kestro::TKESTROQuery> kept = NewJVQuery(Db());
  // Each call builds a new report on the same query, so anything stale could only come from the
  // query. The page belongs to the report and ends with it, so the texts are copied out before
  // returning, with the title put first.
  auto printed = [&](std::int32_t jvid, const char* name) {
    TrptJV report(*kept);
    report.SelectJV(jvid);
    plat::TFixedTextMetrics metrics;
    const plat::TReportPage& page = report.Layout(metrics).Pages.at(0);
    EXPECT_NE(page.FindText(name), nullptr) << name;
    std::vector<std::string> texts = page.Texts("Summary");
    texts.insert(texts.begin(), report.Title);
    return texts;
  };
  EXPECT_EQ(printed(9, "Cash"), (std::vector<std::string>{"JV:  1009", "Totals:", "250.00", "250.00"}));

  // This voucher is added after the query has run once; printing it needs the new ID and rows the
  // first run could not have read.
  AddVoucher(10, 1010, {{1, 75.0}, {3, -75.0}});
  {
    auto lines = Table("JVDet");
    for (const auto& [seq, amount] : {std::pair{1, 300.0}, std::pair{2, -300.0}}) {
      // Seq repeats from voucher to voucher, so a line is found by JVID and Seq together.
      ASSERT_TRUE(lines->Locate("JVID;Seq", plat::Variant::Array({plat::Variant(9), plat::Variant(seq)}), {}));
      lines->Edit();
      lines->FieldByName("GLAmount")->SetAsFloat(amount);
      lines->Post();
    }
    auto accounts = Table("GLAccnt");
    ASSERT_TRUE(accounts->Locate("GLAccountID", plat::Variant(1), {}));
    accounts->Edit();
    accounts->FieldByName("AccountName")->SetAsString("Petty cash");
    accounts->Post();
  }
  EXPECT_EQ(printed(10, "Sales"), (std::vector<std::string>{"JV:  1010", "Totals:", "75.00", "75.00"}));
  // Returning to voucher 9 after printing 10 must show the new amounts and the renamed account,
  // not what the first printout read.
  EXPECT_EQ(printed(9, "Petty cash"), (std::vector<std::string>{"JV:  1009", "Totals:", "300.00", "300.00"}));
  EXPECT_TRUE(kept->Prepared()) << "the report leaves the kept query prepared";
}

// The scenario's entry: a line's account and subaccount chosen through the
// pickers by typing in the grid.
TEST_F(JVFormTest, PickersFillALineFromTypedKeys) {
  // This number differs from the fixture's "X" only in case, so a search that ignored case could
  // pick the wrong subaccount.
  AddSub(3, 2, "x", "Lower");
  TfrmJV& jv = Open();
  jv.NewVoucher();
  jv.show();
  jv.tblJVDet().Append();
  jv.DBGrid1()->SetSelectedIndex(colGLAccount);
  int beeps = 0;
  // The beep is a shared hook and now refers to a local counter. It must be put back before the
  // test ends, or a later beep would use a variable that is gone.
  PickerBeep = [&] { ++beeps; };
  // The picker is modal, so the call that opens it returns only after it is closed. The steps are
  // queued beforehand and run inside the picker's own event loop.
  QTimer::singleShot(0, [&] {
    TfrmGLAccountSearch& search = GLAccountSearch(*window);
    EXPECT_EQ(plat::FromQString(search.editFindGLAccount()->text()), "4");
    // "4" matches account 4000 but "49" matches nothing, so the key is dropped, the text stays "4"
    // and the beep count becomes 1.
    QTest::keyClick(search.editFindGLAccount(), Qt::Key_9, Qt::NoModifier);  // no 49..: refused
    EXPECT_EQ(plat::FromQString(search.editFindGLAccount()->text()), "4");
    search.accept();
  });
  jv.DBGrid1EditButtonClick('4');
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(jv.tblJVDet().FieldByName("GLAccountID")->AsInteger(), 3);
  jv.DBGrid1()->SetSelectedIndex(colSub3);
  QTimer::singleShot(0, [&] {
    TfrmGLAccountSubSearch& search = GLAccountSubSearch(*window);
    EXPECT_EQ(plat::FromQString(search.windowTitle()), "GL Subaccount 3");
    EXPECT_EQ(plat::FromQString(search.editFindSubAccount()->text()), "x") << "a lower-case letter arrives as typed";
    search.accept();
  });
  jv.DBGrid1EditButtonClick('x');
  EXPECT_EQ(jv.tblJVDet().FieldByName("SubAccount3ID")->AsInteger(), 2) << "numbers are matched with case";
  // Opened on the line's subaccount; a typed match ticks the box, an untick chooses none.
  QTimer::singleShot(0, [&] {
    TfrmGLAccountSubSearch& search = GLAccountSubSearch(*window);
    EXPECT_TRUE(search.chkSubUsed()->isChecked());
    QTest::keyClicks(search.editFindSubAccount(), "X");
    // A capital X must find ID 1, although the picker opened on ID 2, whose number is the small x.
    EXPECT_EQ(search.SelectedSubAccountID(), 1);
    search.accept();
  });
  jv.DBGrid1EditButtonClick();
  EXPECT_EQ(jv.tblJVDet().FieldByName("SubAccount3ID")->AsInteger(), 1);
  QTimer::singleShot(0, [&] {
    TfrmGLAccountSubSearch& search = GLAccountSubSearch(*window);
    search.chkSubUsed()->setChecked(false);
    search.accept();
  });
  jv.DBGrid1EditButtonClick();
  // Accepting with the box unticked clears the line's subaccount, which is different from closing
  // the picker without a choice.
  EXPECT_TRUE(jv.tblJVDet().FieldByName("SubAccount3ID")->IsNull());
  EXPECT_EQ(beeps, 1);
  PickerBeep = [] { QApplication::beep(); };
  jv.tblJVDet().Cancel();
}

// The snapshot reads the lines as stored now: a line another workstation
// changed since the window read it is put back as that workstation left
// it, not as the window first saw it. A key typed into a cell, which takes
// the snapshot, stays in the cell's editor.
TEST_F(JVFormTest, TheSnapshotRereadsTheStoredLinesAndKeepsTheTypedKey) {
  AddVoucher(6, 1006, {{1, 40.0}, {3, -40.0}});
  TJVDetRecords stored = LinesOf(6);
  stored.at(1).GLAmount = plat::Currency::FromInteger(-45);
  TfrmJV& jv = Open();
  // The window must read -40 before the other process writes -45; otherwise a snapshot built from
  // what the window first read would pass too.
  ASSERT_TRUE(jv.OpenVoucher(6));
  jv.show();
  jv.activateWindow();
  QApplication::processEvents();
  {
    // Another workstation sets the second line to -45.
    qv7test::TChildProcess other([path = company] {
      try {
        kestro::TDataEngine& engine = qv7test::ChildEngine(false);
        kestro::TDataSession* session = engine.CreateSession();
        kestro::TDataCursor cursor(*session->OpenDataDirectory("Other", path, false));
        cursor.SetTableName("JVDet");
        cursor.OpenCursor();
        const std::int32_t jvid = cursor.GetTableFieldNumber("JVID"), seq = cursor.GetTableFieldNumber("Seq");
        const std::int32_t amount = cursor.GetTableFieldNumber("GLAmount");
        std::vector<std::uint8_t> record = cursor.NewRecordBuffer();
        for (cursor.SetToBegin(); cursor.GetNextRecord(record.data()) == 0;) {
          std::int32_t id = 0, line = 0;
          cursor.GetFieldData(jvid, record.data(), &id);
          cursor.GetFieldData(seq, record.data(), &line);
          if (id == 6 && line == 2) {
            cursor.GetCurRecord(record.data(), true);
            double value = -45.0;
            cursor.SetFieldData(amount, record.data(), &value);
            cursor.ModifyRecord(record.data());
            cursor.CloseCursor(false);
            return 'S';
          }
        }
        return 'N';
      } catch (...) {
        return 'X';
      }
    });
    // Waiting for the answer makes sure the change is stored before the key below starts the edit.
    ASSERT_EQ(other.Answer(), 'S');
  }
  plat::TDBGrid& grid = *jv.DBGrid1();
  jv.tblJVDet().First();
  grid.setFocus();
  grid.SetSelectedIndex(0);  // the amount
  // The key both opens the cell's editor and starts the line's edit, during which the lines are
  // reread. Were the grid refilled at that moment, the typed 7 could be lost.
  QTest::keyClicks(grid.View(), "7");
  auto* editor = qobject_cast<QLineEdit*>(grid.Editor());
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->text().toStdString(), "7");
  EXPECT_EQ(jv.Snapshot(), stored);
  jv.btnCancelClick();
  form = nullptr;
  // Cancel must leave -45 in the table. Putting back the -40 this window first read would undo the
  // other workstation's work.
  EXPECT_EQ(LinesOf(6), stored);
}

// A click in the account column opens the account picker on the line;
// a click in the amount column opens nothing.
TEST_F(JVFormTest, AClickInAnAccountCellOpensItsPicker) {
  AddVoucher(7, 1007, {{1, 40.0}, {3, -40.0}});
  TfrmJV& jv = Open();
  ASSERT_TRUE(jv.OpenVoucher(7));
  jv.show();
  jv.activateWindow();
  QApplication::processEvents();
  plat::TDBGrid* grid = jv.DBGrid1();
  auto click = [grid](int column) {
    grid->SetSelectedIndex(column);
    QWidget* cells = grid->View()->viewport();
    // The cell's rectangle is in the grid's coordinates while the mouse event goes to the viewport
    // inside it, so the centre is mapped from one to the other.
    QTest::mouseClick(cells, Qt::LeftButton, {}, cells->mapFrom(grid, grid->CellRect(column, grid->Row()).center()));
  };
  jv.tblJVDet().First();
  int shown = 0;
  QTimer::singleShot(0, [&] {
    ++shown;
    TfrmGLAccountSearch& search = GLAccountSearch(*window);
    // The line starts on account 1. Choosing account 2 makes it visible that the picker's choice
    // was written to the line.
    ASSERT_TRUE(search.tblGLAccnt().Locate("GLAccountID", plat::Variant(2), {}));
    search.accept();
  });
  click(colGLAccount);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(jv.tblJVDet().FieldByName("GLAccountID")->AsInteger(), 2);
  // The picked account is an unsaved change, so it is dropped before the amount column is clicked.
  jv.tblJVDet().Cancel();
  click(0);  // the amount
  QApplication::processEvents();
  EXPECT_EQ(shown, 1);
  jv.btnCancelClick();
  form = nullptr;
}

}  // namespace
}  // namespace qv7

// The voucher posting and unposting: the history rows and totals a voucher
// makes and takes back, the edge cases of both, the posting dialog and the
// offer after other postings, two workstations and a table locked by
// another job.
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "app/ledger/JVForm.h"
#include "app/ledger/JVPosting.h"
#include "app/ledger/JVsPostForm.h"
#include "app/shell/main/Security.h"
#include "engine/core/cursor/DataCursor.h"
#include "engine/core/sessions/DataSession.h"
#include "tests/app/ledger/LedgerFixture.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TableTestSupport.h"

namespace qv7 {
namespace {

using qv7test::TLine;
using qv7test::TScriptedMessages;

// One GLHist row as the tests compare it.
struct THist {
  std::int32_t Account;
  // Subaccounts, documents and the last three fields stay variants so that a test can tell an
  // empty field from a stored 0 or false. The plain types are used where that difference is not
  // checked.
  plat::Variant Sub1, Sub2, Sub3;
  int Year, Period;
  std::string Source, TransType;
  std::int32_t JVNumber;
  double TransDate;
  double Amount;
  std::string Description;
  std::array<plat::Variant, 6> Documents;
  plat::Variant JVID, Reconciled, Reconciling;
};

// The tests call the posting functions directly, or through the dialog and the entry window, and
// then compare what the tables hold. The helpers read GLHist, GLActual and JV afresh on each call,
// so they show stored data and not a window's view of it. Accounts are added by each test itself,
// before its vouchers.
class JVPostingTest : public qv7test::LedgerTest {
protected:
  // The voucher's header fields a test changes after AddVoucher.
  void SetHeader(std::int32_t jvid, const std::vector<std::pair<std::string, plat::Variant>>& values) {
    auto table = Table("JV");
    ASSERT_TRUE(table->Locate("JVID", plat::Variant(jvid), {}));
    table->Edit();
    for (const auto& [name, value] : values)
      table->FieldByName(name)->SetAsVariant(value);
    table->Post();
  }

  // Rows come back in the table's own order, and several tests compare them by position. With
  // auto-reverse that means each line's row followed by its reversal.
  std::vector<THist> History() {
    std::vector<THist> rows;
    auto table = Table("GLHist");
    // The order of these names fixes the indexes used in the tests: Documents[0] is the vendor,
    // [1] the AP invoice and [4] the AR invoice.
    const char* documents[] = {"VendorID", "APInvoiceID", "ChequeID", "CustomerID", "ARInvoiceID", "PaymentID"};
    for (table->First(); !table->Eof(); table->Next()) {
      auto f = [&](const char* name) { return table->FieldByName(name); };
      THist row{f("GLAccountID")->AsInteger(), f("SubAccount1ID")->AsVariant(), f("SubAccount2ID")->AsVariant(),
                f("SubAccount3ID")->AsVariant(),   f("GLYear")->AsInteger(),        f("GLPeriod")->AsInteger(),
                f("Source")->AsString(),           f("TransType")->AsString(),      f("JVNumber")->AsInteger(),
                f("TransDate")->AsFloat(),         f("Amount")->AsFloat(),          f("TransDescription")->AsString(),
                {},                                f("JVID")->AsVariant(),          f("Reconciled")->AsVariant(),
                f("Reconciling")->AsVariant()};
      for (std::size_t i = 0; i < 6; ++i)
        row.Documents[i] = f(documents[i])->AsVariant();
      rows.push_back(row);
    }
    return rows;
  }

  // A period amount of the totals row of Account (no subaccounts unless
  // given) and Year: null when the row or the amount is missing.
  plat::Variant Actual(std::int32_t account, int year, int period, std::optional<std::int32_t> sub1 = {}) {
    auto table = Table("GLActual");
    for (table->First(); !table->Eof(); table->Next()) {
      plat::TField* s1 = table->FieldByName("SubAccount1ID");
      // Only the first subaccount is compared. Without sub1 the row's field must be empty, so a
      // total kept for subaccount 5 is not mistaken for that of the bare account. The first
      // fitting row is taken.
      if (table->FieldByName("GLAccountID")->AsInteger() == account &&
          table->FieldByName("GLYear")->AsInteger() == year &&
          (sub1 ? !s1->IsNull() && s1->AsInteger() == *sub1 : s1->IsNull()))
        return table->FieldByName("Amount" + std::to_string(period))->AsVariant();
    }
    return plat::Variant();
  }
  int ActualRows() { return Count("GLActual"); }

  bool Posted(std::int32_t jvid) { return Stored("JV", "JVID", jvid, "Posted").AsBoolean(); }

  void AddAccounts() {
    AddAccount(100, "1000", "Cash");
    AddAccount(200, "4000", "Sales", 3);
    AddAccount(300, "5000", "Costs", 4);
  }
};

TEST_F(JVPostingTest, PostingWritesEveryHistoryFieldAndTheTotalsAndUnpostingTakesThemBack) {
  AddAccounts();
  // Earlier totals on the key, to see them come back exactly.
  Put("GLActual", {{"GLAccountID", 100}, {"GLYear", 2026}, {"ActualBudget", "A"}, {"Amount3", 0.2}});
  // The first two lines share account 100, so the existing total of 0.2 has to become 0.2 + 0.1 +
  // 0.25 = 0.55 in one row.
  AddVoucher(1, 1001, {{100, 0.1}, {100, 0.25}, {200, -0.35}});
  SetHeader(1, {{"VendorID", 7}});
  const TJVPostingResult result = PostJVs(Db(), UnpostedJVs(Db()));
  EXPECT_EQ(result.Posted, 1);
  EXPECT_TRUE(Posted(1));
  const std::vector<THist> rows = History();
  ASSERT_EQ(rows.size(), 3u);
  const double amounts[] = {0.1, 0.25, -0.35};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const THist& row = rows[i];
    EXPECT_EQ(row.Account, i < 2 ? 100 : 200);
    EXPECT_TRUE(row.Sub1.IsNull() && row.Sub2.IsNull() && row.Sub3.IsNull());
    EXPECT_EQ(row.Year, 2026);
    EXPECT_EQ(row.Period, 3);
    EXPECT_EQ(row.Source, "GL");
    EXPECT_EQ(row.TransType, "JV");
    EXPECT_EQ(row.JVNumber, 1001);
    EXPECT_EQ(row.TransDate, 46100);
    EXPECT_EQ(row.Amount, amounts[i]);
    EXPECT_EQ(row.Description, "Voucher 1001");
    EXPECT_EQ(row.Documents[0].AsInteger(), 7);
    for (std::size_t d = 1; d < 6; ++d)
      EXPECT_EQ(row.Documents[d].AsInteger(), 0) << "an empty document field is stored as 0";
    // The value 0 alone would not prove that something was stored, so the field is also checked
    // for not being empty.
    EXPECT_FALSE(row.Documents[1].IsNull());
    EXPECT_EQ(row.JVID.AsInteger(), 1);
    // Each condition fails on an empty flag as well as on a true one: both flags must be stored as
    // false.
    EXPECT_FALSE(row.Reconciled.IsNull() || row.Reconciled.AsBoolean());
    EXPECT_FALSE(row.Reconciling.IsNull() || row.Reconciling.AsBoolean());
  }
  // Two lines on one key update one totals row twice.
  EXPECT_EQ(ActualRows(), 2);
  EXPECT_EQ(Actual(100, 2026, 3).AsDouble(), 0.55);
  EXPECT_EQ(Actual(200, 2026, 3).AsDouble(), -0.35);
  EXPECT_TRUE(Actual(200, 2026, 2).IsNull()) << "a new row has only its period amount";

  // Unposting from the entry window: exactly its rows go, the totals come
  // back exactly (0.2, not 0.55 - 0.1 - 0.25 in floating point), and the
  // voucher is editable again.
  Put("GLHist", {{"GLAccountID", 300}, {"GLYear", 2026}, {"GLPeriod", 3}, {"Source", "GL"}, {"JVNumber", 5},
                 {"TransDate", plat::Variant::Date(46100)}, {"Amount", 1.0}, {"JVID", 99}});
  auto* jv = new TfrmJV(*window);
  jv->setObjectName(QStringLiteral("frmJV1"));
  ASSERT_TRUE(jv->OpenVoucher(1));
  // A posted GL voucher of the current fiscal year may be unposted; AP vouchers and earlier years
  // are refused in a later test.
  EXPECT_TRUE(jv->btnUnpost()->isEnabled());
  {
    TScriptedMessages script;
    script.Answer("Unpost this JV?", plat::mrYes);
    jv->btnUnpost()->click();
  }
  EXPECT_FALSE(Posted(1));
  // The planted row has the same year, period and source but JVID 99. It survives because
  // unposting removes rows by their voucher.
  ASSERT_EQ(History().size(), 1u);
  EXPECT_EQ(History()[0].JVID.AsInteger(), 99);
  EXPECT_EQ(Actual(100, 2026, 3).AsDouble(), 0.2);
  // The totals row that posting created is kept and goes back to 0; it is not deleted.
  EXPECT_EQ(Actual(200, 2026, 3).AsDouble(), 0.0);
  EXPECT_FALSE(jv->btnUnpost()->isVisibleTo(jv));
  jv->tblJV().Edit();
  EXPECT_EQ(jv->tblJV().State(), plat::dsEdit) << "the voucher can be changed again";
  jv->tblJV().Cancel();
  // Another unposting of the same voucher meanwhile elsewhere.
  EXPECT_EQ(qv7test::MessageOf([&] { UnpostJV(Db(), 1); }), "JV has already been unposted by another user.");
  // "No" leaves it alone.
  PostJVs(Db(), {1});
  // The voucher was posted again without the window's knowledge, so its record is reread before
  // the button's handler is called.
  jv->tblJV().Refresh();
  TScriptedMessages script;
  script.Answer("Unpost this JV?", plat::mrNo);
  jv->btnUnpostClick();
  EXPECT_TRUE(Posted(1));
}

TEST_F(JVPostingTest, AutoReverseFromPeriodTwelveAndItsUnposting) {
  AddAccounts();
  // The first line has subaccount 5, to show that the reversal and its totals carry the subaccount
  // along.
  AddVoucher(1, 1001, {{100, 40.0, {5, std::nullopt, std::nullopt}}, {200, -40.0}});
  // The reversal belongs in the period after the voucher's. After period 12 that is period 1 of
  // the next year, so 2026/12 turns into 2027/1.
  SetHeader(1, {{"GLPeriod", 12}, {"AutoReverse", true}});
  PostJVs(Db(), {1});
  const std::vector<THist> rows = History();
  ASSERT_EQ(rows.size(), 4u);
  struct TExpect {
    std::int32_t Account;
    int Year, Period;
    const char* Type;
    double Amount;
  } expected[] = {{100, 2026, 12, "JV", 40}, {100, 2027, 1, "JVR", -40}, {200, 2026, 12, "JV", -40},
                  {200, 2027, 1, "JVR", 40}};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].Account, expected[i].Account);
    EXPECT_EQ(rows[i].Year, expected[i].Year);
    EXPECT_EQ(rows[i].Period, expected[i].Period);
    EXPECT_EQ(rows[i].TransType, expected[i].Type);
    EXPECT_EQ(rows[i].Amount, expected[i].Amount);
    EXPECT_EQ(rows[i].TransDate, 46100) << "the reversal keeps the voucher's date";
    EXPECT_EQ(rows[i].JVID.AsInteger(), 1);
  }
  EXPECT_EQ(rows[1].Sub1.AsInteger(), 5);
  EXPECT_EQ(Actual(100, 2026, 12, 5).AsDouble(), 40);
  EXPECT_EQ(Actual(100, 2027, 1, 5).AsDouble(), -40) << "next year's totals row is made";
  EXPECT_EQ(Actual(200, 2027, 1).AsDouble(), 40);
  // Two accounts in two periods of different years make four totals rows, since a row holds a
  // single year.
  EXPECT_EQ(ActualRows(), 4);
  UnpostJV(Db(), 1);
  EXPECT_TRUE(History().empty());
  // Unposting must also reach the next year's rows, or the reversal's amounts would stay in 2027
  // with no history behind them.
  for (auto [account, year, period, sub] : {std::tuple{100, 2026, 12, std::optional<std::int32_t>(5)},
                                            std::tuple{100, 2027, 1, std::optional<std::int32_t>(5)},
                                            std::tuple{200, 2026, 12, std::optional<std::int32_t>()},
                                            std::tuple{200, 2027, 1, std::optional<std::int32_t>()}})
    EXPECT_EQ(Actual(account, year, period, sub).AsDouble(), 0.0);
}

TEST_F(JVPostingTest, APayablesVoucherKeepsItsSourceAndDocumentFields) {
  AddAccounts();
  AddVoucher(1, 1001, {{300, 12.5}, {200, -12.5}}, "AP");
  SetHeader(1, {{"VendorID", 4}, {"APInvoiceID", 9}});
  PostJVs(Db(), UnpostedJVs(Db()));
  for (const THist& row : History()) {
    // The history takes source and type from the voucher, so AP and Inv appear here and not the GL
    // and JV of a manual one.
    EXPECT_EQ(row.Source, "AP");
    EXPECT_EQ(row.TransType, "Inv");
    EXPECT_EQ(row.Documents[0].AsInteger(), 4);
    EXPECT_EQ(row.Documents[1].AsInteger(), 9);
    EXPECT_EQ(row.Documents[4].AsInteger(), 0);
  }
  // Its entry window offers no unposting.
  auto* jv = new TfrmJV(*window);
  ASSERT_TRUE(jv->OpenVoucher(1));
  EXPECT_FALSE(jv->btnUnpost()->isEnabled());
  delete jv;
  // Nor for a voucher of a year before the fiscal year.
  AddVoucher(2, 1002, {{300, 1.0}, {200, -1.0}}, "GL", true);
  // This voucher comes from GL and is marked posted, so its year, 2025, is the one reason left for
  // the disabled button.
  SetHeader(2, {{"GLYear", 2025}});
  jv = new TfrmJV(*window);
  ASSERT_TRUE(jv->OpenVoucher(2));
  EXPECT_FALSE(jv->btnUnpost()->isEnabled());
  delete jv;
}

TEST_F(JVPostingTest, UnpostingAfterAPurgeWritesCounterRows) {
  AddAccounts();
  AddVoucher(1, 1001, {{100, 30.0}, {200, -30.0}});
  SetHeader(1, {{"AutoReverse", true}});
  PostJVs(Db(), {1});
  // The history rows are gone, but the voucher is still marked posted and its totals still stand,
  // so unposting finds nothing to delete.
  Empty("GLHist");  // purged
  UnpostJV(Db(), 1);
  const std::vector<THist> rows = History();
  ASSERT_EQ(rows.size(), 4u);
  const double amounts[] = {-30, 30, 30, -30};
  const char* types[] = {"JV", "JVR", "JV", "JVR"};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(rows[i].Amount, amounts[i]);
    EXPECT_EQ(rows[i].TransType, types[i]);
    // Counter rows carry the voucher's number but no JVID, which sets them apart from the rows
    // posting writes.
    EXPECT_TRUE(rows[i].JVID.IsNull());
    EXPECT_TRUE(rows[i].Reconciled.IsNull());
    EXPECT_EQ(rows[i].JVNumber, 1001);
  }
  EXPECT_EQ(Actual(100, 2026, 3).AsDouble(), 0);
  // Period 4 held the reversal of period 3, so both periods have to return to 0.
  EXPECT_EQ(Actual(100, 2026, 4).AsDouble(), 0);
  EXPECT_FALSE(Posted(1));
}

TEST_F(JVPostingTest, AFailingVoucherIsRolledBackAndEndsTheRunAfterTheFinishedOnes) {
  AddAccounts();
  AddVoucher(1, 1001, {{100, 5.0}, {200, -5.0}});
  AddVoucher(2, 1002, {{100, 7.0}, {200, -7.0}});
  {
    // The second line of the second voucher lost its account: its history
    // row cannot be written, after the first one was.
    auto lines = Table("JVDet");
    // The line is found by voucher 2 and Seq 2. Its account is cleared in the table itself, since
    // the entry window would refuse such a line.
    ASSERT_TRUE(lines->Locate("JVID;Seq", plat::Variant::Array({2, 2}), {}));
    lines->Edit();
    lines->FieldByName("GLAccountID")->Clear();
    lines->Post();
  }
  AddVoucher(3, 1003, {{100, 9.0}, {200, -9.0}});
  EXPECT_NE(qv7test::MessageOf([&] { PostJVs(Db(), {1, 2, 3}); }), "");
  EXPECT_TRUE(Posted(1));
  EXPECT_FALSE(Posted(2));
  // Voucher 3 has nothing wrong with it, but the run ends at the first failure and does not reach
  // it.
  EXPECT_FALSE(Posted(3));
  const std::vector<THist> rows = History();
  // Two rows, both of voucher 1: the row already written for voucher 2's first line was rolled
  // back with the rest.
  ASSERT_EQ(rows.size(), 2u);
  for (const THist& row : rows)
    EXPECT_EQ(row.JVNumber, 1001);
  // The total is 5 and not 12, so the 7 of the failed voucher did not stay in the totals either.
  EXPECT_EQ(Actual(100, 2026, 3).AsDouble(), 5.0);
  EXPECT_EQ(Actual(200, 2026, 3).AsDouble(), -5.0);
  // The tables are unlocked again: the next run posts the rest but the bad one.
  EXPECT_NE(qv7test::MessageOf([&] { PostJVs(Db(), {3, 2}); }), "");
  // Vouchers are posted in the order given, so 3 is finished and kept before 2 fails again.
  EXPECT_TRUE(Posted(3));
}

TEST_F(JVPostingTest, TheDialogCountsPostsAndClosesWithItsResult) {
  AddAccounts();
  // Nothing to post: Cancel, nothing written.
  {
    TfrmJVsPost dialog(*window);
    EXPECT_EQ(plat::FromQString(dialog.lblRecordCount()->text()), "0 JV(s) to be posted");
    dialog.btnOKClick();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(ShowJVsPost(*window, nullptr)) << "nothing is shown";
  }
  for (std::int32_t id = 1; id <= 3; ++id)
    AddVoucher(id, 1000 + id, {{100, 1.0 * id}, {200, -1.0 * id}});
  // This voucher is already marked posted, so the dialog must count 3 and not 4.
  AddVoucher(4, 1004, {{100, 4.0}, {200, -4.0}}, "GL", true);
  TfrmJVsPost dialog(*window);
  EXPECT_EQ(plat::FromQString(dialog.lblRecordCount()->text()), "3 JV(s) to be posted");
  // An entry window open on this workstation: the refusal, nothing locked.
  {
    auto* jv = new TfrmJV(*window);
    // The window is given the name of an open entry form before OK is pressed, and the dialog
    // answers with the conflict message.
    jv->setObjectName(QStringLiteral("frmJV"));
    TScriptedMessages script;
    script.Answer("A conflicting program is running...\rPlease close 'Journal Voucher' form", plat::mrOk);
    dialog.btnOKClick();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    delete jv;
  }
  EXPECT_EQ(Count("GLHist"), 0);
  // The same dialog can be used again after the refusal: with the entry window gone, this second
  // OK posts the vouchers.
  dialog.btnOKClick();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // The bar advances by one for each voucher, while the history has two rows per voucher and so
  // ends at 6.
  EXPECT_EQ(dialog.ProgressBar1()->value(), 3);
  EXPECT_EQ(Count("GLHist"), 6);
  for (std::int32_t id = 1; id <= 3; ++id)
    EXPECT_TRUE(Posted(id));
  // The sum is 1 + 2 + 3 = 6. Posting voucher 4 again would have made it 10.
  EXPECT_EQ(Actual(100, 2026, 3).AsDouble(), 6.0) << "the voucher posted before is not posted again";
}

TEST_F(JVPostingTest, TheOfferAfterAnotherPostingNeedsTheRightJVs) {
  AddAccounts();
  AddVoucher(1, 1001, {{100, 1.0}, {200, -1.0}}, "AP");
  plat::TDataSet& users = LogInMary("JVs", false);
  // The security switch is shared by the whole program, so its old value is kept and put back
  // after each part.
  const bool wasActive = SecurityActive;
  SecurityActive = true;
  {
    TScriptedMessages script;
    script.Answer("Mary is not allowed access to JVs.", plat::mrOk);
    EXPECT_FALSE(OfferJVsPost(*window, window.get()));
  }
  SecurityActive = wasActive;
  EXPECT_FALSE(Posted(1));
  // With the right, the dialog is offered; here it is answered by posting.
  users.First();
  users.Edit();
  users.FieldByName("JVs")->SetAsBoolean(true);
  users.Post();
  SecurityActive = true;
  // The offer shows a modal dialog and waits for it. The queued call runs inside that wait, finds
  // the dialog as the active modal widget and presses OK.
  QTimer::singleShot(0, [] {
    if (auto* dialog = dynamic_cast<TfrmJVsPost*>(QApplication::activeModalWidget()))
      dialog->btnOKClick();
  });
  EXPECT_TRUE(OfferJVsPost(*window, window.get()));
  SecurityActive = wasActive;
  EXPECT_TRUE(Posted(1));
}

TEST_F(JVPostingTest, TablesLockedElsewhereAskRetryOrCancel) {
  AddAccounts();
  AddVoucher(1, 1001, {{100, 1.0}, {200, -1.0}});
  for (const char* table : {"JV", "GLActual"}) {
    SCOPED_TRACE(table);
    // This side lets go of its tables so that the other process can get its lock, and reopens the
    // company only after the answer shows the lock is held.
    Company().Close();
    Db().CloseDataSets();
    auto child = qv7test::HoldTable(company, table, true);
    ASSERT_EQ(child->Answer(), 'S');
    Company().Open();
    const std::string question = std::string(table) == "JV" ? kLockJVsQuestion : kLockGLActualQuestion;
    {
      TScriptedMessages script;
      // Retry while the table is still locked leads to the same question again; Cancel then ends
      // the run with an error.
      script.Answer(question, plat::mrRetry).Answer(question, plat::mrCancel);
      EXPECT_NE(qv7test::MessageOf([&] { PostJVs(Db(), {1}); }), "");
      EXPECT_EQ(script.Calls().at(0).Request.Type, plat::mtError);
      EXPECT_EQ(script.Calls().at(0).Request.Buttons, plat::mbRetry | plat::mbCancel);
    }
    if (std::string(table) == "GLActual") {
      TScriptedMessages script;
      script.Answer(question, plat::mrCancel);
      EXPECT_NE(qv7test::MessageOf([&] { UnpostJV(Db(), 1); }), "");
    }
    // Ending the child releases its lock, so the tables can be read for the checks below.
    child.reset();
    EXPECT_FALSE(Posted(1));
    EXPECT_EQ(Count("GLHist"), 0);
    // Not even an empty totals row may remain from a run that was given up while locking.
    EXPECT_EQ(ActualRows(), 0);
  }
  // Both free again: the earlier lock was released by the cancelled run.
  EXPECT_EQ(PostJVs(Db(), {1}).Posted, 1);
}

TEST_F(JVPostingTest, TwoWorkstationsPostingTheSameVouchersInTurnPostEachOnce) {
  AddAccounts();
  AddVoucher(1, 1001, {{100, 2.0}, {200, -2.0}});
  AddVoucher(2, 1002, {{100, 3.0}, {200, -3.0}});
  // Both dialogs counted the same two vouchers; the other workstation posts first.
  const std::vector<std::int32_t> set = UnpostedJVs(Db());
  // Everything is closed here before the child process starts, and the child opens the database
  // for itself, as a second workstation would.
  Company().Close();
  Db().CloseDataSets();
  Db().Close();
  {
    qv7test::TChildProcess other([&] {
      try {
        Db().Open();
        return PostJVs(Db(), set).Posted == 2 ? 'S' : 'N';
      } catch (...) {
        return 'X';
      }
    });
    ASSERT_EQ(other.Answer(), 'S');
  }
  Db().Open();
  Company().Open();
  const TJVPostingResult result = PostJVs(Db(), set);
  // The list was made before the other posting and is out of date, so each voucher's posted state
  // has to be looked at again during the run. Both are skipped without an error.
  EXPECT_EQ(result.Posted, 0);
  EXPECT_EQ(result.Skipped, 2);
  EXPECT_EQ(Count("GLHist"), 4);
  // The total is 2 + 3 = 5; posting the vouchers a second time would have given 10.
  EXPECT_EQ(Actual(100, 2026, 3).AsDouble(), 5.0);
}

}  // namespace
}  // namespace qv7

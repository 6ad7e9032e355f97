// The ledger's story: an account and a subaccount made in their dialogs, a
// voucher entered through the pickers and saved, its printout, its posting
// seen in the trial balance and the general ledger, its unposting, a copy
// that is cancelled, and the voucher deleted with its lines.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include "app/ledger/GLAccountForm.h"
#include "app/ledger/GLAccountSearchForm.h"
#include "app/ledger/GLAccountSubSearchForm.h"
#include "app/ledger/GLAccountsForm.h"
#include "app/ledger/JVForm.h"
#include "app/ledger/JVRecord.h"
#include "app/ledger/GeneralLedgerReport.h"
#include "app/ledger/JVReport.h"
#include "app/ledger/JVsForm.h"
#include "app/ledger/JVsPostForm.h"
#include "app/ledger/TrialBalanceReport.h"
#include "app/ledger/LedgerStartup.h"
#include "app/shell/main/LookUpsData.h"
#include "platform/report/PageModel.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/FormSupport.h"
#include "tests/app/ledger/LedgerFixture.h"

namespace qv7 {
namespace {

using qv7test::TScriptedMessages;

// The scenario runs as one test in which each stage works on what the stage before it left in the
// company's tables. Forms and dialogs are driven through their own click handlers, and results are
// then read back from the tables, from report pages laid out in memory, or from the form itself.
// The voucher's JVID and number, read while its form is open, tie the later stages together, so
// the order of the blocks cannot change.
class LedgerScenarioTest : public qv7test::LedgerTest {};

TEST_F(LedgerScenarioTest, AVoucherFromEntryToPrintoutCopyAndDelete) {
  TdmLookUps lookUps;
  StartLedger(*window);
  RunModuleCommand(*window, "mnuAccountsClick");
  auto* list = dynamic_cast<TfrmGLAccounts*>(plat::FindWindow("frmGLAccounts"));
  ASSERT_NE(list, nullptr);
  // Two accounts and a level-3 subaccount, through their dialogs.
  for (auto [number, name, type] : {std::tuple{"1000", "Cash", 1}, std::tuple{"4000", "Sales", 3}}) {
    // The dialog stays open when this returns, so the fields can be filled straight in its table;
    // the OK click then saves the row and each pass asks for a new dialog.
    TChartEntryDialog* dialog = list->mnuNewClick();
    dialog->Table().FieldByName("GLAccount")->SetAsString(number);
    dialog->Table().FieldByName("AccountName")->SetAsString(name);
    dialog->Table().FieldByName("AccountType")->SetAsInteger(type);
    dialog->btnOKClick();
  }
  EXPECT_EQ(list->tblGLAccnt().FieldByName("GLAccount")->AsString(), "4000") << "the list goes to the new row";
  list->cboSubaccount()->setCurrentIndex(3);
  // The handler is called by hand after the index is set. With level 3 chosen, the same New
  // command now opens a subaccount dialog, and its row lands in GLAcSub3.
  list->cboSubaccountChange();
  TChartEntryDialog* sub = list->mnuNewClick();
  EXPECT_EQ(plat::FromQString(sub->windowTitle()), "New Subaccount");
  sub->Table().FieldByName("SubAccount")->SetAsString("X");
  sub->Table().FieldByName("SubAccountName")->SetAsString("Export");
  sub->btnOKClick();
  EXPECT_EQ(Count("GLAcSub3"), 1);

  // The voucher: both lines' accounts picked by typing in the grid.
  auto* jv = new TfrmJV(*window);
  jv->setObjectName(QStringLiteral("frmJV"));
  jv->NewVoucher();
  jv->show();
  // Both keys are read now because the form must not be used after OK and the deferred deletes
  // below.
  const std::int32_t jvid = jv->tblJV().FieldByName("JVID")->AsInteger();
  const std::int32_t number = jv->tblJV().FieldByName("JVNumber")->AsInteger();
  jv->tblJV().FieldByName("TransDescription")->SetAsString("Cash sale");
  auto pickLine = [&](char key, double amount) {
    jv->tblJVDet().Append();
    jv->tblJVDet().FieldByName("GLAmount")->SetAsFloat(amount);
    jv->DBGrid1()->SetSelectedIndex(colGLAccount);
    // The search dialog runs inside the grid's button click, so its accept is queued beforehand;
    // queued afterwards, it would come too late. The key starts the search: '1' finds 1000 and '4'
    // finds 4000.
    QTimer::singleShot(0, [&] { GLAccountSearch(*window).accept(); });
    jv->DBGrid1EditButtonClick(key);
  };
  // The line is left unposted here so that its subaccount can still be picked before Post.
  pickLine('1', 75.25);
  jv->DBGrid1()->SetSelectedIndex(colSub3);
  QTimer::singleShot(0, [&] {
    QTest::keyClicks(GLAccountSubSearch(*window).editFindSubAccount(), "X");
    GLAccountSubSearch(*window).accept();
  });
  jv->DBGrid1EditButtonClick();
  jv->tblJVDet().Post();
  // Debits are positive and credits negative, so 75.25 and -75.25 balance to 0.
  pickLine('4', -75.25);
  jv->tblJVDet().Post();
  EXPECT_EQ(plat::FromQString(jv->lblTotals()->text()), "Debits: 75.25   Credits: 75.25CR");
  jv->btnOKClick();
  // Pending deferred deletes are carried out at once, without waiting for an event loop.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_EQ(LinesOf(jvid).size(), 2u);
  // The stored amount is the debit side, 75.25, not the net of the lines, which is 0.
  EXPECT_EQ(Stored("JV", "JVID", jvid, "JVAmount").AsDouble(), 75.25);

  // The printout.
  {
    TrptJV report(Db());
    report.SelectJV(jvid);
    plat::TFixedTextMetrics metrics;
    const plat::TReportPage& page = report.Layout(metrics).Pages.at(0);
    // The account is followed by its three subaccount places; the first two are empty, which gives
    // "1000- - -X".
    for (const std::string& text : {"JV:  " + std::to_string(number), std::string("1000- - -X"),
                                    std::string("Cash - Export"), std::string("4000"), std::string("Sales")})
      EXPECT_NE(page.FindText(text), nullptr) << text;
    EXPECT_EQ(page.Texts("Summary"), (std::vector<std::string>{"Totals:", "75.25", "75.25"}));
  }

  // Posted from the list's posting dialog: its history rows and totals,
  // shown by both ledger reports; then unposted from its window.
  RunModuleCommand(*window, "mnuJVsClick");
  auto* vouchers = dynamic_cast<TfrmJVs*>(plat::FindWindow("frmJVs"));
  ASSERT_NE(vouchers, nullptr);
  {
    TfrmJVsPost post(*window, vouchers);
    EXPECT_EQ(post.RecordCount(), 1);
    post.btnOKClick();
    EXPECT_EQ(post.result(), QDialog::Accepted);
  }
  EXPECT_TRUE(Stored("JV", "JVID", jvid, "Posted").AsBoolean());
  EXPECT_EQ(Count("GLHist"), 2);
  {
    plat::TFixedTextMetrics metrics;
    TrptTrialBalance trial(Db());
    // Both reports are asked for today's default period, which must be the one the voucher was
    // posted to.
    trial.Select(DefaultPeriod(Company(), plat::Today()).Period, DefaultPeriod(Company(), plat::Today()).Year);
    const std::vector<std::string> lines = trial.Layout(metrics).Pages.at(0).Texts("GLAccountwSubsFooter");
    // Only the first four texts are compared, those of account 1000; what follows is left out.
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
              (std::vector<std::string>{"1000- - -X", "Cash - Export", "Asset", "75.25"}));
    TrptGeneralLedger ledger(Db());
    ledger.Select(DefaultPeriod(Company(), plat::Today()).Period, DefaultPeriod(Company(), plat::Today()).Year);
    const plat::TReportPage& page = ledger.Layout(metrics).Pages.at(0);
    EXPECT_NE(page.FindText("Cash sale"), nullptr);
    EXPECT_NE(page.FindText("75.25CR"), nullptr);
  }
  {
    auto* posted = new TfrmJV(*window);
    ASSERT_TRUE(posted->OpenVoucher(jvid));
    TScriptedMessages script;
    // The answer has to be scripted before the click that raises the question.
    script.Answer("Unpost this JV?", plat::mrYes);
    posted->btnUnpostClick();
    delete posted;
  }
  EXPECT_FALSE(Stored("JV", "JVID", jvid, "Posted").AsBoolean());
  EXPECT_EQ(Count("GLHist"), 0);

  // A copy, cancelled: nothing stays but the number it took.
  const int next = Stored("JVCtl", "NextJVID", jvid + 1, "NextJVNumber").AsInteger();
  TfrmJV* copy = ShowCopiedJV(*window, jvid);
  copy->btnCancelClick();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(Count("JV"), 1);
  EXPECT_EQ(Count("JVDet"), 2);
  // The counter row is found by its next JVID: jvid + 1 before the copy, jvid + 2 after it.
  // Cancelling gives neither the ID nor the number back.
  EXPECT_EQ(Stored("JVCtl", "NextJVID", jvid + 2, "NextJVNumber").AsInteger(), next + 1);

  // The accounts are in use now; the voucher goes with its lines.
  {
    TScriptedMessages script;
    script.Answer("Delete JV '" + std::to_string(number) + "'?", plat::mrOk);
    AskDeleteJV(Db(), jvid);
  }
  EXPECT_EQ(Count("JV"), 0);
  EXPECT_EQ(Count("JVDet"), 0);
}

}  // namespace
}  // namespace qv7

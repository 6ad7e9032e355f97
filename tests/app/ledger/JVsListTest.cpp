// The voucher list: its filter texts and dialog, find by period and number,
// the posting offered on closing, Edit on an empty list, the unpost box and
// the list printout.
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "app/ledger/JVForm.h"
#include "app/ledger/JVReport.h"
#include "app/ledger/JVsForm.h"
#include "app/ledger/JVPosting.h"
#include "app/ledger/JVsPostForm.h"
#include "app/ledger/LedgerStartup.h"
#include "platform/report/PageModel.h"
#include "platform/ui/FormSupport.h"
#include "tests/app/ledger/LedgerFixture.h"
#include "tests/app/shell/main/RecordedDesktop.h"

namespace qv7 {
namespace {

using qv7test::TScriptedMessages;

// Opens the voucher list the way the main window does, over the company of LedgerTest. The windows
// are named with "frm" and go in the fixture's TearDown, so the tests need not delete the list.
class JVsListTest : public qv7test::LedgerTest {
protected:
  TfrmJVs& List() {
    StartLedger(*window);
    RunModuleCommand(*window, "mnuJVsClick");
    auto* list = dynamic_cast<TfrmJVs*>(plat::FindWindow("frmJVs"));
    EXPECT_NE(list, nullptr);
    return *list;
  }
  // AddVoucher puts every voucher in period 3 of 2026; this moves one elsewhere so that searches
  // by period have something to tell apart.
  void MoveTo(std::int32_t jvid, int year, int period) {
    auto table = Table("JV");
    ASSERT_TRUE(table->Locate("JVID", plat::Variant(jvid), {}));
    table->Edit();
    table->FieldByName("GLYear")->SetAsInteger(year);
    table->FieldByName("GLPeriod")->SetAsInteger(period);
    table->Post();
  }
};

// Source -1 adds no source condition, and Posted is 0 for posted, 1 for unposted and 2 for either.
// The conditions that apply are joined with AND, so 3 and 1 give three of them and -1 and 2 give
// an empty text.
TEST(JVsFilterText, SourceAndPostedChoices) {
  const struct {
    int Source, Posted;
    const char* Text;
  } cases[] = {{4, 1, "(Source = 'GL') AND (Posted = false)"},
               {-1, 0, "(Posted = true)"},
               {-1, 2, ""},
               {0, 2, "(Source = 'AP') AND (TransType = 'Inv')"},
               {1, 0, "(Source = 'AP') AND (TransType = 'Chq') AND (Posted = true)"},
               {2, 2, "(Source = 'AR') AND (TransType = 'Inv')"},
               {3, 1, "(Source = 'AR') AND (TransType = 'Pmt') AND (Posted = false)"}};
  for (const auto& c : cases)
    EXPECT_EQ(JVsFilterText(c.Source, c.Posted), c.Text) << c.Source << " " << c.Posted;
}

TEST_F(JVsListTest, FilterDialogFiltersTheListAndCancelPutsItsChoicesBack) {
  AddVoucher(1, 1001, {{100, 1.0}, {200, -1.0}});
  AddVoucher(2, 1002, {{100, 1.0}, {200, -1.0}}, "AP");
  TfrmJVs& list = List();
  auto* filter = dynamic_cast<TfrmJVsFilter*>(FindOrCreateModuleWindow("frmJVsFilter"));
  ASSERT_NE(filter, nullptr);
  filter->show();
  // Index 4 is GL and button 1 is unposted, which leaves voucher 1001 and drops the AP one.
  filter->cboSource()->setCurrentIndex(4);
  filter->Posted(1)->setChecked(true);
  filter->btnOKClick();
  EXPECT_EQ(list.tblJV().Filter(), "(Source = 'GL') AND (Posted = false)");
  EXPECT_TRUE(list.tblJV().Filtered());
  int shown = 0;
  for (list.tblJV().First(); !list.tblJV().Eof(); list.tblJV().Next())
    ++shown;
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(plat::FromQString(list.windowTitle()), "Journal Vouchers (Filtered)");
  filter->show();
  // These choices are never accepted, so Cancel must bring back index 4 and button 1 from the last
  // OK.
  filter->cboSource()->setCurrentIndex(0);
  filter->Posted(2)->setChecked(true);
  filter->btnCancelClick();
  EXPECT_EQ(filter->cboSource()->currentIndex(), 4);
  EXPECT_TRUE(filter->Posted(1)->isChecked());
  // Reset and OK: no filter.
  filter->show();
  // The list is checked only after OK, which takes over the cleared choices: filter, menu check
  // and title suffix all go.
  filter->btnResetClick();
  filter->btnOKClick();
  EXPECT_FALSE(list.tblJV().Filtered());
  EXPECT_FALSE(list.mnuFilter()->isChecked());
  EXPECT_EQ(plat::FromQString(list.windowTitle()), "Journal Vouchers");
}

TEST_F(JVsListTest, FindByPeriodAndNumberInTheListsOrder) {
  AddVoucher(1, 1001, {{100, 1.0}, {200, -1.0}});
  AddVoucher(2, 1002, {{100, 1.0}, {200, -1.0}});
  AddVoucher(3, 1003, {{100, 1.0}, {200, -1.0}}, "AP");
  // Leaves 1001 and 1002 in period 3 and puts 1003 alone in period 5.
  MoveTo(3, 2026, 5);
  TfrmJVs& list = List();
  plat::TDataSet& jv = list.tblJV();
  auto at = [&] { return jv.FieldByName("JVNumber")->AsInteger(); };
  EXPECT_TRUE(FindJV(jv, "03/2026", ""));
  EXPECT_EQ(at(), 1002) << "the first of the period, newest first";
  // The find stops at the first match in the current order, so the same period now gives 1001
  // instead of 1002.
  list.mnuSortPeriodAscendingClick();
  EXPECT_TRUE(FindJV(jv, "03/2026", ""));
  EXPECT_EQ(at(), 1001);
  EXPECT_TRUE(FindJV(jv, "05/2026", "1003"));
  EXPECT_EQ(at(), 1003);
  // The unfilled mask counts as no period, so the number alone decides. With both blank the find
  // returns false without a message, whereas a search that fails raises one.
  EXPECT_TRUE(FindJV(jv, "__/____", "1002"));
  EXPECT_EQ(at(), 1002);
  EXPECT_FALSE(FindJV(jv, "__/____", ""));
  // 1003 exists but in period 5, so a period and a number given together must both match.
  EXPECT_EQ(qv7test::MessageOf([&] { FindJV(jv, "03/2026", "1003"); }), "JV '1003' not found in period '03/2026'");
  EXPECT_EQ(qv7test::MessageOf([&] { FindJV(jv, "__/____", "9"); }), "JV '9' not found");
  // Only 1003 is left in view, so period 3 has no match although 1001 and 1002 are still stored:
  // the find sees just the filtered rows.
  jv.SetFilter("(Source = 'AP')");
  jv.SetFiltered(true);
  EXPECT_EQ(qv7test::MessageOf([&] { FindJV(jv, "03/2026", ""); }), "No JVs found in period '03/2026'");
  // The dialog keeps itself open on a failure with the field selected.
  TfrmJVsFind find(list);
  find.editJV()->setText(QStringLiteral("77"));
  EXPECT_EQ(qv7test::MessageOf([&] { find.btnOKClick(); }), "JV '77' not found");
  EXPECT_EQ(find.editJV()->selectedText(), QStringLiteral("77"));
}

TEST_F(JVsListTest, ClosingOffersThePostingOfTheWaitingVouchers) {
  TfrmJVs& list = List();
  // Edit on an empty list starts a new voucher.
  TfrmJV* entry = list.mnuEditClick();
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->tblJV().State(), plat::dsInsert);
  // The insert is dropped before the window goes, so no voucher is left behind and the first close
  // has nothing to offer.
  entry->tblJV().Cancel();
  delete entry;
  list.close();  // nothing waits: nothing shows
  // These are GL vouchers and unposted by default, so all three wait for posting.
  for (std::int32_t id = 1; id <= 3; ++id)
    AddVoucher(id, 1000 + id, {{100, 1.0}, {200, -1.0}});
  list.show();
  std::string shown;
  // The posting dialog is modal and holds up close() until it is dismissed. The timer is therefore
  // queued first and fires inside the dialog's event loop, where it reads the count and rejects.
  // If no dialog came up, the text would stay empty and the check below would fail.
  QTimer::singleShot(0, [&] {
    if (auto* dialog = dynamic_cast<TfrmJVsPost*>(QApplication::activeModalWidget())) {
      shown = plat::FromQString(dialog->lblRecordCount()->text());
      dialog->reject();
    }
  });
  list.close();
  EXPECT_EQ(shown, "3 JV(s) to be posted");
  EXPECT_FALSE(list.isVisible());
  EXPECT_EQ(plat::FindWindow("frmJVs"), &list) << "hidden, not freed";
  TScriptedMessages script;
  // The quote escape stands in a literal of its own because a hex escape takes in every hex digit
  // that follows, and the E of Edit is one.
  script.Answer(
      "Posted JVs (except those from prior years or automatically created by AP or AR)\rcan be unposted from the "
      "\x93"
      "Edit\x94 screen if they need to be edited or deleted.",
      plat::mrOk);
  list.mnuUnpostClick();
  EXPECT_EQ(script.Calls().at(0).Request.Caption, plat::ApplicationTitle());
}

TEST_F(JVsListTest, ThePrintoutTakesTheListsOrderAndFilter) {
  AddVoucher(1, 1001, {{100, 1234.5}, {200, -1234.5}});
  // Kept out by the GL filter, so the detail band holds the eight texts of voucher 1001 alone.
  AddVoucher(2, 1002, {{100, 1.0}, {200, -1.0}}, "AP", true);
  TfrmJVs& list = List();
  TrptJVs report(Db());
  report.Select("JVNumber", "(Source = 'GL')", true);
  plat::TFixedTextMetrics metrics;
  const plat::TReportPage& page = report.Layout(metrics).Pages.at(0);
  // The fixture's date number 46100 prints as 19 Mar 26, and the amount is the sum of the debits,
  // 1234.5, with the credit line left out.
  EXPECT_EQ(page.Texts("Detail"), (std::vector<std::string>{"1001", "GL", "JV", "1,234.50", "19 Mar 26",
                                                            "Voucher 1001", "3/2026", "No"}));
  EXPECT_NE(page.FindText("Journal Vouchers"), nullptr);
  (void)list;
}

// Shown and idle, the list prepares the voucher printout's query; printing
// on it later shows a voucher added after that.
TEST_F(JVsListTest, TheListPreparesThePrintoutQueryWhileIdle) {
  AddVoucher(1, 1001, {{100, 5.0}, {200, -5.0}});
  TfrmJVs& list = List();
  // Opening the list does not prepare the query at once; that waits for the event loop, which the
  // test runs by hand in the next line.
  EXPECT_FALSE(list.PrintQueryPrepared());
  QCoreApplication::processEvents();
  ASSERT_TRUE(list.PrintQueryPrepared());
  // Added after the query was prepared, so the printout is right only if running the query reads
  // the table anew.
  AddVoucher(2, 1002, {{100, 1234.5}, {200, -1234.5}});
  TrptJV report(list.PrintQuery());
  report.SelectJV(2);
  EXPECT_EQ(report.Title, "JV:  1002");
  plat::TFixedTextMetrics metrics;
  EXPECT_EQ(report.Layout(metrics).Pages.at(0).Texts("Summary"),
            (std::vector<std::string>{"Totals:", "1,234.50", "1,234.50"}));
  // The query the list holds does not stand in a posting's way.
  EXPECT_EQ(PostJVs(Db(), UnpostedJVs(Db())).Posted, 2);
}

// The vouchers list's Help and the voucher window's open page 320, the
// chart's 310.
TEST_F(JVsListTest, TheVoucherAndChartWindowsOpenTheirHelpPages) {
  // Stands in for the desktop before any help is asked for, and records the page numbers in the
  // order they are opened.
  qv7test::TRecordedDesktop desktop;
  TfrmJVs& list = List();
  // The action is found by its object name and triggered, so the test also covers its connection
  // to the help call.
  list.findChild<QAction*>(QStringLiteral("mnuHelp"))->trigger();
  auto* voucher = new TfrmJV(*window);
  voucher->findChild<QPushButton*>(QStringLiteral("btnHelp"))->click();
  delete voucher;
  RunModuleCommand(*window, "mnuAccountsClick");
  QWidget* chart = plat::FindWindow("frmGLAccounts");
  ASSERT_NE(chart, nullptr);
  chart->findChild<QAction*>(QStringLiteral("mnuHelp"))->trigger();
  EXPECT_EQ(desktop.HelpContexts, (std::vector<int>{320, 320, 310}));
}

}  // namespace
}  // namespace qv7

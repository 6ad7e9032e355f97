// The GL history inquiry: vouchers in two years posted into the history,
// narrowed to one account and year by a range, printed with its total,
// exported and read back; the drill-downs to the voucher (also a purged
// reversal's) and to a purged source document; the filter's boxes taking
// only whole numbers, the account type filter and the rights of the
// drill-downs.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <filesystem>
#include <fstream>

#include "app/ledger/DocumentWindow.h"
#include "app/ledger/GLAccountsForm.h"
#include "app/ledger/GLHistoryForm.h"
#include "app/ledger/JVForm.h"
#include "app/ledger/JVPosting.h"
#include "app/ledger/LedgerStartup.h"
#include "app/ledger/TextExport.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "platform/report/PageModel.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/TextBoundary.h"
#include "tests/app/ledger/LedgerFixture.h"

namespace qv7 {
namespace {

using qv7test::MessageOf;
using qv7test::TScriptedMessages;

TEST(GLHistoryFilterText, PeriodWithoutYearAndSource) {
  const struct {
    std::optional<int> Year, Period;
    int Source;
    const char* Text;
  } cases[] = {{std::nullopt, 3, -1, "(GLPeriod = 3)"},
               {2008, 3, -1, ""},
               {std::nullopt, std::nullopt, 4, "(Source = 'GL')"},
               {std::nullopt, 12, 1, "(GLPeriod = 12) AND (Source = 'AP') AND (TransType = 'Chq')"},
               {2008, std::nullopt, 3, "(Source = 'AR') AND (TransType = 'Pmt')"}};
  for (const auto& c : cases) {
    TGLHistorySelection selection;
    selection.Year = c.Year;
    selection.Period = c.Period;
    selection.Source = c.Source;
    EXPECT_EQ(GLHistoryFilterText(selection), c.Text);
  }
}

class GLHistoryTest : public qv7test::LedgerTest {
protected:
  void SetUp() override {
    LedgerTest::SetUp();
    lookUps = std::make_unique<TdmLookUps>();
    AddAccount(100, "1000", "Bank \"Main\"", 1);
    AddAccount(200, "4000", "Sales", 3);
    AddSub(1, 5, "10", "East");
    // Two vouchers in 2025 and two in 2026 on the bank with and without a
    // subaccount, posted through the voucher posting.
    AddVoucher(1, 1001, {{100, 40.0, {5, std::nullopt, std::nullopt}}, {200, -40.0}});
    AddVoucher(2, 1002, {{100, 25.5}, {200, -25.5}});
    AddVoucher(3, 1003, {{100, 10.0}, {200, -10.0}});
    AddVoucher(4, 1004, {{100, -7.25}, {200, 7.25}});
    MoveTo(1, 2025, 11);
    MoveTo(2, 2025, 12);
    EXPECT_EQ(PostJVs(Db(), UnpostedJVs(Db())).Posted, 4);
    StartLedger(*window);
  }
  // The windows go before the lookup tables their fields read.
  void TearDown() override {
    while (QWidget* form = plat::FindWindow("frmGLHistory"))
      delete form;
    delete plat::FindWindow("frmGLHistoryFilter");
    lookUps.reset();
    LedgerTest::TearDown();
  }
  void MoveTo(std::int32_t jvid, int year, int period) {
    auto table = Table("JV");
    ASSERT_TRUE(table->Locate("JVID", plat::Variant(jvid), {}));
    table->Edit();
    table->FieldByName("GLYear")->SetAsInteger(year);
    table->FieldByName("GLPeriod")->SetAsInteger(period);
    table->Post();
  }
  TfrmGLHistory& History() {
    RunModuleCommand(*window, "mnuGLHistoryClick");
    auto* history = dynamic_cast<TfrmGLHistory*>(plat::FindWindow("frmGLHistory"));
    EXPECT_NE(history, nullptr);
    return *history;
  }
  TfrmGLHistoryFilter& Filter() {
    auto* filter = dynamic_cast<TfrmGLHistoryFilter*>(FindOrCreateModuleWindow("frmGLHistoryFilter"));
    EXPECT_NE(filter, nullptr);
    return *filter;
  }
  std::vector<std::string> Column(plat::TDataSet& rows, const char* field) {
    std::vector<std::string> texts;
    for (rows.First(); !rows.Eof(); rows.Next())
      texts.push_back(rows.FieldByName(field)->DisplayText());
    return texts;
  }
  std::unique_ptr<TdmLookUps> lookUps;
  // The rows the window shows (the count of a filtered table is its whole
  // table's).
  static int Shown(plat::TDataSet& rows) {
    int count = 0;
    for (rows.First(); !rows.Eof(); rows.Next())
      ++count;
    return count;
  }
};

TEST_F(GLHistoryTest, OneAccountAndYearIsARangePrintedExportedAndDrilledInto) {
  TfrmGLHistory& history = History();
  EXPECT_EQ(history.tblGLHist().IndexName(), "PeriodDateJVDESC");
  // Find is there, hidden: the Records menu and the toolbar button.
  QAction* find = history.findChild<QAction*>(QStringLiteral("mnuFind"));
  ASSERT_NE(find, nullptr);
  auto* records = qobject_cast<QMenu*>(find->parent());
  ASSERT_NE(records, nullptr);
  EXPECT_FALSE(records->menuAction()->isVisible());
  EXPECT_FALSE(history.findChild<QAction*>(QStringLiteral("btnFind"))->isVisible());
  EXPECT_EQ(Shown(history.tblGLHist()), 8);
  // Newest period first.
  EXPECT_EQ(Column(history.tblGLHist(), "Periodppyyyy"),
            (std::vector<std::string>{"3/2026", "3/2026", "3/2026", "3/2026", "12/2025", "12/2025", "11/2025",
                                      "11/2025"}));

  TfrmGLHistoryFilter& filter = Filter();
  filter.show();
  filter.editGLAccount()->setText("1000");
  filter.chkYearAll()->setChecked(false);
  filter.editYear()->setText("2026");
  filter.btnOKClick();
  kestro::TKESTROTable& rows = history.tblGLHist();
  EXPECT_EQ(filter.GLAccountID(), 100);
  EXPECT_EQ(rows.IndexName(), "GLAccntIDPeriodDateJVDESC");
  EXPECT_EQ(rows.Filter(), "");
  EXPECT_FALSE(rows.Filtered());
  EXPECT_TRUE(history.mnuFilter()->isChecked());
  EXPECT_EQ(plat::FromQString(history.windowTitle()), "GL History (Filtered)");
  EXPECT_EQ(Column(rows, "Amount"), (std::vector<std::string>{"7.25CR", "10.00"}));
  EXPECT_EQ(Column(rows, "GLAccountwSubs"), (std::vector<std::string>{"1000", "1000"}));

  // The printout takes the same range; its total is the sum of the rows.
  {
    TrptGLHistory report(Db());
    report.Select(history.Selection());
    plat::TFixedTextMetrics metrics;
    const plat::TReportPage& page = report.Layout(metrics).Pages.at(0);
    EXPECT_NE(page.FindText("GL History"), nullptr);
    EXPECT_EQ(page.Texts("Summary"), (std::vector<std::string>{"Report Total:", "2.75"}));
    EXPECT_EQ(page.Texts("Detail").size(), 16u);
  }

  // The whole year of the bank with its subaccount, exported with commas.
  filter.show();
  filter.chkYearAll()->setChecked(false);
  filter.editYear()->setText("2025");
  filter.btnOKClick();
  const std::string file = (std::filesystem::path(company) / ".." / "GLHistory.txt").string();
  {
    TScriptedMessages script;
    script.AnswerFile(qv7test::TCallKind::SaveFile, file);
    history.mnuExportClick();
  }
  const std::vector<std::string> lines = qv7test::ReadBackLines(file);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0],
            "GLAccount,Sub1,Sub2,Sub3,AccountName,Sub1Name,Sub2Name,Sub3Name,GLYear,Period,Source,JV no.,Date,Amount,"
            "Description");
  EXPECT_EQ(lines[1], "\"1000\",,,,\"Bank \"\"Main\"\"\",,,,2025,12,\"GL JV\",1002," + ExportDate(46100) +
                          ",25.50,\"Voucher 1002\"");
  EXPECT_EQ(lines[2], "\"1000\",\"10\",,,\"Bank \"\"Main\"\"\",\"East\",,,2025,11,\"GL JV\",1001," +
                          ExportDate(46100) + ",40.00,\"Voucher 1001\"");
  std::filesystem::remove(file);

  // JV opens the row's voucher with its amount in the totals label.
  rows.First();
  auto* voucher = dynamic_cast<TfrmJV*>(history.mnuJVClick());
  ASSERT_NE(voucher, nullptr);
  EXPECT_EQ(voucher->tblJV().FieldByName("JVID")->AsInteger(), 2);
  EXPECT_EQ(plat::FromQString(voucher->lblTotals()->text()), "Debits: 25.50   Credits: 25.50CR");
  delete voucher;
}

TEST_F(GLHistoryTest, PurgedVouchersAndDocumentsTypesBoxesAndRights) {
  // A reversal row of a purged voucher's history (no JVID) in period 1 of
  // 2026: its voucher is number 1002 of period 12 of 2025.
  Put("GLHist", {{"GLAccountID", 100}, {"GLYear", 2026}, {"GLPeriod", 1}, {"Source", "GL"}, {"TransType", "JVR"},
                 {"JVNumber", 1002}, {"TransDate", plat::Variant::Date(46100)}, {"Amount", -25.5},
                 {"TransDescription", "Reversal"}});
  // An AP invoice's row whose invoice was purged.
  Put("GLHist", {{"GLAccountID", 200}, {"GLYear", 2026}, {"GLPeriod", 2}, {"Source", "AP"}, {"TransType", "Inv"},
                 {"JVNumber", 1005}, {"TransDate", plat::Variant::Date(46100)}, {"Amount", 3.0},
                 {"APInvoiceID", 77}, {"TransDescription", "Invoice X-9"}});
  TfrmGLHistory& history = History();
  kestro::TKESTROTable& rows = history.tblGLHist();
  ASSERT_TRUE(rows.Locate("TransType", plat::Variant("JVR"), {}));
  auto* voucher = dynamic_cast<TfrmJV*>(history.mnuJVClick());
  ASSERT_NE(voucher, nullptr);
  EXPECT_EQ(voucher->tblJV().FieldByName("JVID")->AsInteger(), 2);
  delete voucher;
  ASSERT_TRUE(rows.Locate("TransType", plat::Variant("Inv"), {}));
  {
    TScriptedMessages script;
    script.Answer("Source not found for 'Invoice X-9'...\rIt may have been purged.", plat::mrOk);
    EXPECT_EQ(history.mnuSourceClick(), nullptr);
  }
  // An AR payment's row opens the receivables window through its opener
  // (a stand-in here), once the payment is there.
  Put("GLHist", {{"GLAccountID", 100}, {"GLYear", 2026}, {"GLPeriod", 2}, {"Source", "AR"}, {"TransType", "Pmt"},
                 {"JVNumber", 1006}, {"TransDate", plat::Variant::Date(46100)}, {"Amount", 9.0},
                 {"PaymentID", 31}, {"TransDescription", "Payment 31"}});
  std::vector<std::int32_t> opened;
  const auto before = DocumentOpeners.ARPayment;
  DocumentOpeners.ARPayment = [&opened](TfrmQV7&, std::int32_t id) { opened.push_back(id); };
  rows.Refresh();
  ASSERT_TRUE(rows.Locate("TransType", plat::Variant("Pmt"), {}));
  {
    TScriptedMessages script;
    script.Answer("Source not found for 'Payment 31'...\rIt may have been purged.", plat::mrOk);
    history.mnuSourceClick();
  }
  EXPECT_TRUE(opened.empty());
  Put("ARPmt", {{"PaymentID", 31}, {"ChequeNo", "77"}});
  history.mnuSourceClick();
  EXPECT_EQ(opened, std::vector<std::int32_t>{31});
  DocumentOpeners.ARPayment = before;
  ASSERT_TRUE(rows.Locate("TransType", plat::Variant("JVR"), {}));
  // A voucher purged altogether.
  ASSERT_TRUE(rows.Locate("TransType", plat::Variant("JVR"), {}));
  {
    auto vouchers = Table("JV");
    ASSERT_TRUE(vouchers->Locate("JVID", plat::Variant(2), {}));
    vouchers->Delete();
  }
  {
    TScriptedMessages script;
    script.Answer("JV '1002' not found...\rIt may have been deleted or purged.", plat::mrOk);
    EXPECT_EQ(history.mnuJVClick(), nullptr);
  }

  // Type Revenue: only the sales account's rows, through the type cache;
  // choosing an account afterwards clears the type.
  TfrmGLHistoryFilter& filter = Filter();
  filter.show();
  filter.cboAccountType()->setCurrentIndex(2);
  filter.btnOKClick();
  EXPECT_TRUE(rows.Filtered());
  EXPECT_EQ(Shown(rows), 5);
  // Cancel puts the dialog's choices back.
  filter.show();
  filter.cboAccountType()->setCurrentIndex(0);
  filter.cboSource()->setCurrentIndex(4);
  filter.btnCancelClick();
  EXPECT_EQ(filter.cboAccountType()->currentIndex(), 2);
  EXPECT_EQ(filter.cboSource()->currentIndex(), -1);
  for (rows.First(); !rows.Eof(); rows.Next())
    EXPECT_EQ(rows.FieldByName("GLAccountID")->AsInteger(), 200);
  EXPECT_EQ(history.Types().Count(), 2u) << "each account's type looked up once";
  filter.show();
  filter.SetGLAccountID(100);
  filter.btnOKClick();
  EXPECT_EQ(filter.cboAccountType()->currentIndex(), -1);
  EXPECT_EQ(rows.IndexName(), "GLAccntIDPeriodDateJVDESC");

  // Year "All" with period 3: every year's period 3 through the filter text.
  filter.show();
  filter.btnResetClick();
  filter.chkPeriodAll()->setChecked(false);
  filter.editPeriod()->setText("3");
  filter.btnOKClick();
  EXPECT_EQ(rows.Filter(), "(GLPeriod = 3)");
  EXPECT_EQ(rows.IndexName(), "PeriodDateJVDESC");
  EXPECT_EQ(Shown(rows), 4);

  // Only whole numbers within the boxes' bounds reach the range or filter.
  const struct {
    bool Year;
    const char* Text;
    const char* Message;
  } boxes[] = {{true, "2008) OR (1=1", "Year must be a whole number from 0 to 2050"},
               {true, "abc", "Year must be a whole number from 0 to 2050"},
               {true, "2051", "Year must be a whole number from 0 to 2050"},
               {false, "2008) OR (1=1", "Period must be a whole number from 1 to 12"},
               {false, "abc", "Period must be a whole number from 1 to 12"},
               {false, "13", "Period must be a whole number from 1 to 12"},
               {false, "-1", "Period must be a whole number from 1 to 12"}};
  for (const auto& box : boxes) {
    filter.show();
    QLineEdit* edit = box.Year ? filter.editYear() : filter.editPeriod();
    (box.Year ? filter.chkYearAll() : filter.chkPeriodAll())->setChecked(false);
    edit->setText(box.Text);
    EXPECT_EQ(MessageOf([&] { filter.btnOKClick(); }), box.Message) << box.Text;
    EXPECT_EQ(rows.Filter(), "(GLPeriod = 3)") << box.Text;
    EXPECT_EQ(rows.IndexName(), "PeriodDateJVDESC") << box.Text;
    EXPECT_EQ(Shown(rows), 4) << box.Text;
    filter.btnCancelClick();
  }
  // An empty box is "<All>".
  filter.show();
  filter.editPeriod()->setText("");
  filter.btnOKClick();
  EXPECT_EQ(plat::FromQString(filter.editPeriod()->text()), "<All>");
  EXPECT_TRUE(filter.chkPeriodAll()->isChecked());
  EXPECT_FALSE(rows.Filtered());
  EXPECT_FALSE(history.mnuFilter()->isChecked());

  // The drill-downs need the rights of the windows they open.
  ASSERT_TRUE(rows.Locate("JVNumber", plat::Variant(1003), {}));
  {
    qv7test::TRefusedRight refused(*window, "JVs", {"APInvoices"});
    TScriptedMessages script;
    script.Answer("Mary is not allowed access to JVs.", plat::mrOk);
    EXPECT_EQ(history.mnuJVClick(), nullptr);
  }
  ASSERT_TRUE(rows.Locate("JVNumber", plat::Variant(1005), {}));
  {
    qv7test::TRefusedRight refused(*window, "APInvoices", {"JVs"});
    TScriptedMessages script;
    script.Answer("Mary is not allowed access to AP Invoices.", plat::mrOk);
    EXPECT_EQ(history.mnuSourceClick(), nullptr);
  }
}

TEST_F(GLHistoryTest, TheChartOpensTheHistoryOfItsAccount) {
  ASSERT_TRUE(ShowGLHistoryOfAccount);
  ShowGLHistoryOfAccount(*window, 200, "4000");
  auto* history = dynamic_cast<TfrmGLHistory*>(plat::FindWindow("frmGLHistory"));
  ASSERT_NE(history, nullptr);
  EXPECT_TRUE(history->isVisible());
  EXPECT_EQ(Shown(history->tblGLHist()), 4);
  EXPECT_EQ(Filter().GLAccountID(), 200);
  EXPECT_EQ(plat::FromQString(Filter().editGLAccount()->text()), "4000");
  // The main menu's command brings it back unfiltered.
  RunModuleCommand(*window, "mnuGLHistoryClick");
  EXPECT_EQ(Shown(history->tblGLHist()), 8);
  EXPECT_EQ(history->tblGLHist().IndexName(), "PeriodDateJVDESC");
  EXPECT_FALSE(history->mnuFilter()->isChecked());
  EXPECT_EQ(Filter().GLAccountID(), 0);
}

}  // namespace
}  // namespace qv7

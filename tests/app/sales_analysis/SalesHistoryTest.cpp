// The sales history: the filter's FROM and WHERE lines and date parameters
// as a table of selections; the report date box and the year and period
// boxes, which let only whole numbers through to the statement; posted
// invoices listed with their amounts, exported to ".txt" and ".xls" files
// compared byte for byte, and printed with their totals; a foreign invoice
// from its entry to its purge, its row opening it until then.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/ledger/SelectionBoxes.h"
#include "app/receivables/ARInvoiceForm.h"
#include "app/receivables/ARInvoicesPost.h"
#include "app/sales_analysis/SalesAnalysisStartup.h"
#include "app/sales_analysis/SalesHistoryFilterForm.h"
#include "app/sales_analysis/SalesHistoryForm.h"
#include "app/sales_analysis/SalesHistoryReport.h"
#include "app/shell/main/QV7Form.h"
#include "engine/query/KESTROQuery.h"
#include "platform/report/PageModel.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/TextBoundary.h"
#include "tests/app/receivables/ARPostingFixture.h"

namespace qv7 {
namespace {

using qv7test::MessageOf;
using qv7test::TScriptedMessages;

// The join led by the detail lines. The cases below expect it when nothing is chosen and when
// dates alone are chosen.
constexpr const char* kDetailFrom = "FROM ARInvDet D LEFT OUTER JOIN ARInv I ON D.ARInvoiceID = I.ARInvoiceID";
// The join led by the invoices. A case expects it as soon as a salesman, year, period, customer or
// invoice number is chosen, even when an item or a date is chosen too.
constexpr const char* kInvoiceFrom = "FROM ARInv I LEFT OUTER JOIN ARInvDet D ON I.ARInvoiceID = D.ARInvoiceID";

// Each selection is checked twice: through the two functions that return a line as text, and
// through a query whose template lines SelectSalesHistory has changed. Both ways have to give the
// same FROM and WHERE text.
TEST(SalesHistoryQueryText, EachSelectionGivesItsLinesAndDateParameters) {
  const plat::TDateTime from = plat::EncodeDate(2008, 4, 1), to = plat::EncodeDate(2008, 4, 30);
  // Applies one change to a default selection, so a case names only the fields it sets and the
  // rest stay at "nothing chosen".
  auto with = [](auto change) {
    TSalesHistorySelection selection;
    change(selection);
    return selection;
  };
  // Params lists the dates in the order their parameters stand in the WHERE line: for a range
  // first from, then to, matching :DateFrom AND :DateTo. Conditions on numbers and on the invoice
  // number are written into the text and add no parameter.
  const struct {
    const char* What;
    TSalesHistorySelection Selection;
    const char* From;
    const char* Where;
    std::vector<plat::TDateTime> Params;
  } cases[] = {
      {"nothing chosen", {}, kDetailFrom, "WHERE (I.Posted = true)", {}},
      {"salesman 12, 2008, period 4",
       with([](auto& s) {
         s.SalesmanID = 12;
         s.Year = 2008;
         s.Period = 4;
       }),
       kInvoiceFrom, "WHERE (I.Posted = true) AND (C.SalesmanID = 12) AND (GLYear = 2008) AND (GLPeriod = 4)", {}},
      {"a date range", with([&](auto& s) { s.DateFrom = from, s.DateTo = to; }), kDetailFrom,
       "WHERE (I.Posted = true) AND (I.InvoiceDate BETWEEN :DateFrom AND :DateTo)", {from, to}},
      {"a to-date only", with([&](auto& s) { s.DateTo = to; }), kDetailFrom,
       "WHERE (I.Posted = true) AND (I.InvoiceDate <= :DateTo)", {to}},
      {"a from-date only", with([&](auto& s) { s.DateFrom = from; }), kDetailFrom,
       "WHERE (I.Posted = true) AND (I.InvoiceDate >= :DateFrom)", {from}},
      {"a customer only", with([](auto& s) { s.CustomerID = 10001; }), kInvoiceFrom,
       "WHERE (I.Posted = true) AND (I.CustomerID = 10001)", {}},
      {"an invoice number with a quote", with([](auto& s) { s.InvoiceNo = "O'Neil 1"; }), kInvoiceFrom,
       "WHERE (I.Posted = true) AND (InvoiceNo = 'O''Neil 1')", {}},
      {"item, item type and every kind in order",
       with([&](auto& s) {
         // The fields are set in another order than the conditions come out: the invoice number is
         // set first but stands after item, item type and period. The order belongs to the WHERE
         // line, not to the caller.
         s.InvoiceNo = "7";
         s.ItemTypeID = 3;
         s.ItemID = 9;
         s.Period = 12;
         s.DateFrom = from;
       }),
       kInvoiceFrom,
       "WHERE (I.Posted = true) AND (D.ItemID = 9) AND (ItemTypeID = 3) AND (GLPeriod = 12) AND (InvoiceNo = '7') "
       "AND (I.InvoiceDate >= :DateFrom)",
       {from}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(SalesHistoryFromLine(c.Selection), c.From);
    EXPECT_EQ(SalesHistoryWhereLine(c.Selection), c.Where);
    kestro::TKESTROQuery query;
    query.SetSQL(SalesHistoryQueryLines());
    SelectSalesHistory(query, c.Selection);
    ASSERT_EQ(query.SQL().size(), 7u);
    EXPECT_EQ(query.SQL()[1], c.From);
    EXPECT_EQ(query.SQL()[5], c.Where);
    EXPECT_EQ(query.SQL()[6], SalesHistoryQueryLines()[6]);
    // The count is asserted before the loop indexes the parameters. It also catches a parameter
    // left over where the case expects none.
    ASSERT_EQ(query.Params().Count(), static_cast<int>(c.Params.size()));
    for (std::size_t i = 0; i < c.Params.size(); ++i)
      EXPECT_EQ(query.Params()[static_cast<int>(i)].Value().AsDateTime(), c.Params[i]);
  }
}

TEST(SalesHistoryDateBox, EmptyMaskCenturyRulesAndLeapDayOfYear00) {
  // Format and separator are set by hand, so the order month, day, year does not depend on the
  // settings of the machine that runs the test.
  plat::TFormatSettings locale = plat::UserFormatSettings();
  locale.ShortDateFormat = "m/d/yyyy";
  locale.DateSeparator = '/';
  qv7test::TestApp();
  QLineEdit box;
  // The last two digits choose the century, even when four were typed: 1945 is read as 2045 and
  // 2060 as 1960, while 1990 stays. Year 00 is 2000, a leap year, so 29 February is accepted. An
  // empty mask and an empty text both give 0, no date.
  const struct {
    const char* Text;
    plat::TDateTime Date;  // -1: refused
  } cases[] = {
      {"  /  /  ", 0},
      {"", 0},
      {"02/29/00", plat::EncodeDate(2000, 2, 29)},
      {" 2/29/00", plat::EncodeDate(2000, 2, 29)},
      {"3/15/1945", plat::EncodeDate(2045, 3, 15)},
      {"3/15/2060", plat::EncodeDate(1960, 3, 15)},
      {"3/15/1990", plat::EncodeDate(1990, 3, 15)},
      {"13/45/08", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    box.setText(QString::fromLatin1(c.Text));
    // 77 is a value no case expects as a result, so a refusal that leaves the variable alone can
    // be told from one that sets it to 0.
    plat::TDateTime date = 77;
    const std::string message = MessageOf([&] { ParseReportDate(date, &box, locale); });
    if (c.Date < 0) {
      // The message is written out for the one refused text in the table. Another refused case
      // would need its own message here.
      EXPECT_EQ(message, "'13/45/08' is not a valid date");
      EXPECT_EQ(date, 77) << "the value stays";
    } else {
      EXPECT_EQ(message, "");
      EXPECT_EQ(date, c.Date);
    }
  }
}

// Adds two customers' worth of contrast to the posting fixture: 10001 has salesman 5, whose first
// name is empty, and 10000 has no salesman and a name with quotes in it, which the export has to
// double.
class SalesHistoryTest : public qv7test::ARPostingTest {
protected:
  // The base goes first, because the lines after it use the window and the tables.
  void SetUp() override {
    ARPostingTest::SetUp();
    StartSalesAnalysis(*window);
    PutRow("Salesman", 5, {{"FirstName", ""}, {"LastName", "Ng"}});
    Update("Customer", "CustomerID", 10001, {{"SalesmanID", 5}});
    Update("Customer", "CustomerID", 10000, {{"CustomerName", "Ames \"Fine\" Foods"}, {"SalesmanID", 0}});
  }
  // The two windows go before the base takes down what they were opened on. Deleting a null
  // pointer does nothing, so a test that opened neither window passes through as well.
  void TearDown() override {
    delete plat::FindWindow("frmSalesHistory");
    delete plat::FindWindow("frmSalesHistoryFilter");
    ARPostingTest::TearDown();
  }

  // The history as the Sales History command opens it, the filter's
  // choices made by Choose before its OK.
  TfrmSalesHistory& OpenHistory(const std::function<void(TfrmSalesHistoryFilter&)>& choose) {
    // Has to be set before the command runs, since the command shows the filter as a modal dialog
    // and does not return until that is closed. The handler makes the choices and presses OK from
    // inside.
    qv7test::OnNextModal<TfrmSalesHistoryFilter>([choose](TfrmSalesHistoryFilter& filter) {
      choose(filter);
      plat::Guard([&] { filter.btnOKClick(); });
      // A refused OK leaves the dialog open, and the modal loop would then never end. Rejecting it
      // lets the command return, so the test fails on its checks instead of hanging.
      if (filter.isVisible())
        filter.reject();
    });
    RunModuleCommand(*window, "mnuSalesHistoryClick");
    auto* history = dynamic_cast<TfrmSalesHistory*>(plat::FindWindow("frmSalesHistory"));
    EXPECT_NE(history, nullptr);
    return *history;
  }
  // Finds the filter again by its name after OpenHistory. The tests show the same dialog a second
  // time and press its OK directly, without the modal command.
  TfrmSalesHistoryFilter& Filter() {
    auto* filter = dynamic_cast<TfrmSalesHistoryFilter*>(plat::FindWindow("frmSalesHistoryFilter"));
    EXPECT_NE(filter, nullptr);
    return *filter;
  }
  // The filter opens on the fiscal year, so a test that wants no year condition sets both the tick
  // and the text of the year box.
  static void AllYears(TfrmSalesHistoryFilter& filter) {
    filter.chkYearAll()->setChecked(true);
    filter.editYear()->setText(QString::fromLatin1(kAllText));
  }
  // Walks the whole set and leaves the cursor past the last row; a caller that goes on to read
  // fields has to call First again. DisplayText gives the formatted value, such as "(20.00)" for
  // -20.
  static std::vector<std::string> Column(plat::TDataSet& rows, const char* field) {
    std::vector<std::string> texts;
    for (rows.First(); !rows.Eof(); rows.Next())
      texts.push_back(rows.FieldByName(field)->DisplayText());
    return texts;
  }
  // Answers the save dialog with a path, reads back what was written and deletes the file. The
  // tests choose the layout through the name's ending: ".txt" is separated by commas, ".xls" by
  // tabs.
  std::string Exported(TfrmSalesHistory& history, const char* name) {
    const std::string file = (std::filesystem::path(company) / ".." / name).string();
    {
      TScriptedMessages script;
      script.AnswerFile(qv7test::TCallKind::SaveFile, file);
      history.mnuExportClick();
    }
    // Binary mode keeps each "\r\n" as it was written; text mode on Windows would turn it into
    // "\n" and the byte comparison would fail.
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    // Closed before the removal, because Windows does not delete a file that is still open.
    in.close();
    std::filesystem::remove(file);
    return bytes.str();
  }
};

TEST_F(SalesHistoryTest, FilterDefaultsAllBoxesAndOnlyWholeNumbersReachTheStatement) {
  AddPrinted(1, {{1, 2.0, 510, 10.0, ""}});
  PostARInvoices(Db(), {1}, qv7test::kPostingDay);
  // The first showing is the defaults: the fiscal year, every period.
  std::string yearShown, periodShown;
  // The texts are read inside the handler, before OpenHistory presses OK, so they are what the
  // dialog proposes by itself.
  TfrmSalesHistory& history = OpenHistory([&](TfrmSalesHistoryFilter& filter) {
    yearShown = plat::FromQString(filter.editYear()->text());
    periodShown = plat::FromQString(filter.editPeriod()->text());
  });
  EXPECT_EQ(yearShown, "2026");
  EXPECT_EQ(periodShown, kAllText);
  kestro::TKESTROQuery& query = history.qryARInvDet();
  EXPECT_EQ(query.SQL()[1], kInvoiceFrom);
  EXPECT_EQ(query.SQL()[5], "WHERE (I.Posted = true) AND (GLYear = 2026)");
  EXPECT_EQ(plat::FromQString(history.windowTitle()), "Sales History (Filtered)");
  EXPECT_EQ(Column(query, "InvoiceNo"), std::vector<std::string>{"20001"});

  // Every box at "All": the plain lines and caption.
  TfrmSalesHistoryFilter& filter = Filter();
  filter.show();
  AllYears(filter);
  filter.btnOKClick();
  EXPECT_EQ(query.SQL()[1], kDetailFrom);
  EXPECT_EQ(query.SQL()[5], "WHERE (I.Posted = true)");
  EXPECT_EQ(plat::FromQString(history.windowTitle()), "Sales History");
  EXPECT_FALSE(history.mnuFilter()->isChecked());

  // Typed texts that are no whole number are refused before the query is
  // touched; an empty box is "All".
  const struct {
    bool Year;
    const char* Text;
    const char* Message;  // empty: taken as "All"
  } typed[] = {{true, "2008) OR (1=1", "Year must be a whole number from 0 to 2050"},
               {true, "abc", "Year must be a whole number from 0 to 2050"},
               {false, "4 OR 1=1", "Period must be a whole number from 1 to 12"},
               {false, "abc", "Period must be a whole number from 1 to 12"},
               {true, "", ""},
               {false, "", ""}};
  // A refused text must leave the old WHERE line and the open query as they were, and the dialog
  // open with the text still in its box. Had "4 OR 1=1" been copied into the statement, it would
  // have changed what the condition means.
  for (const auto& t : typed) {
    SCOPED_TRACE(t.Text);
    filter.show();
    QLineEdit* box = t.Year ? filter.editYear() : filter.editPeriod();
    (t.Year ? filter.chkYearAll() : filter.chkPeriodAll())->setChecked(false);
    box->setText(QString::fromLatin1(t.Text));
    EXPECT_EQ(MessageOf([&] { filter.btnOKClick(); }), t.Message);
    EXPECT_EQ(query.SQL()[5], "WHERE (I.Posted = true)");
    EXPECT_TRUE(query.Active());
    if (*t.Message) {
      EXPECT_TRUE(filter.isVisible()) << "the dialog stays open";
      EXPECT_EQ(plat::FromQString(box->text()), t.Text);
      // Cancel closes the dialog and takes the refused text away. Otherwise a bad year would still
      // stand in its box when the period rows press OK.
      filter.btnCancelClick();
    } else {
      EXPECT_EQ(plat::FromQString(box->text()), kAllText);
      EXPECT_FALSE(filter.isVisible());
    }
  }

  // Cancel puts back the selection the dialog was shown with.
  filter.show();
  filter.SetCustomerID(10001);
  filter.SetDateFrom(plat::EncodeDate(2026, 3, 1));
  filter.btnCancelClick();
  EXPECT_EQ(filter.SelectedCustomerID(), 0);
  EXPECT_EQ(filter.DateFrom(), 0);

  // A date ticks both "All" boxes; typing a year or pressing its arrow drops
  // the dates; unticking "All" shows the fiscal year, "1997" below 1.
  filter.show();
  filter.chkYearAll()->setChecked(false);
  filter.editYear()->setText("2026");
  filter.SetDateTo(plat::EncodeDate(2026, 3, 31));
  EXPECT_TRUE(filter.chkYearAll()->isChecked());
  EXPECT_EQ(plat::FromQString(filter.editYear()->text()), kAllText);
  EXPECT_EQ(plat::FromQString(filter.editDateTo()->text()), "31 Mar 26");
  // Typed in, a date box is under its entry mask: two-digit fields in the
  // locale's order, "+" and "-" a day either way; left, it reads back and
  // shows "dd mmm yy" again.
  qv7test::ShowActive(&filter);
  filter.editDateTo()->setFocus();
  QApplication::processEvents();
  EXPECT_FALSE(filter.editDateTo()->inputMask().isEmpty());
  const QString entry = filter.editDateTo()->text();
  // Three two-digit fields and two separators make eight characters.
  EXPECT_EQ(entry.size(), 8) << plat::FromQString(entry);
  // One day after 31 March 2026 is 1 April, so the step also has to carry into the next month.
  QTest::keyClick(filter.editDateTo(), '+');
  EXPECT_EQ(filter.DateTo(), plat::EncodeDate(2026, 4, 1));
  EXPECT_NE(filter.editDateTo()->text(), entry);
  QTest::keyClick(filter.editDateTo(), '-');
  EXPECT_EQ(filter.editDateTo()->text(), entry);
  filter.editInvoiceNo()->setFocus();
  QApplication::processEvents();
  EXPECT_TRUE(filter.editDateTo()->inputMask().isEmpty());
  EXPECT_EQ(plat::FromQString(filter.editDateTo()->text()), "31 Mar 26");
  EXPECT_EQ(filter.DateTo(), plat::EncodeDate(2026, 3, 31));
  filter.btnOKClick();
  EXPECT_EQ(query.SQL()[5], "WHERE (I.Posted = true) AND (I.InvoiceDate <= :DateTo)");
  EXPECT_EQ(Column(query, "InvoiceNo"), std::vector<std::string>{"20001"});
  filter.show();
  filter.UpDownYearClick(true);
  EXPECT_EQ(filter.DateTo(), 0);
  EXPECT_EQ(plat::FromQString(filter.editYear()->text()), "2026");
  filter.SetDateFrom(plat::EncodeDate(2026, 3, 1));
  // Key clicks go the way of a user's typing, for which Qt emits textEdited; setText does not emit
  // it.
  filter.editYear()->clear();
  QTest::keyClicks(filter.editYear(), "2025");
  EXPECT_EQ(filter.DateFrom(), 0) << "typing a year drops the dates";
  EXPECT_FALSE(filter.chkYearAll()->isChecked());
  EXPECT_TRUE(filter.editDateFrom()->text().isEmpty());
  // With fiscal year 0 in the company row, Reset has no usable year to show and falls back to
  // 1997.
  SetCompany({{"FiscalYear", 0}});
  filter.btnResetClick();
  EXPECT_EQ(plat::FromQString(filter.editYear()->text()), "1997");
  // An unknown item number stops OK with its message.
  filter.editItem()->setText("NOPE");
  EXPECT_EQ(MessageOf([&] { filter.btnOKClick(); }), "Item no. 'NOPE' not found");
  EXPECT_TRUE(filter.isVisible());
  filter.btnCancelClick();
}

TEST_F(SalesHistoryTest, AmountsExportedByteForByteAndPrintedWithTotals) {
  // A return of two of a stocked item to a customer whose name holds a
  // quote, and a foreign invoice at 1.25 of a service.
  AddPrinted(1, {{1, -2.0, 510, 10.0, ""}});
  // 3 x 10.005 = 30.015 becomes 30.02, and 30.02 x 1.25 = 37.525 becomes 37.53. The service has no
  // unit cost, so the whole 37.53 is profit.
  AddPrinted(2, {{1, 3.0, 511, 10.005, ""}}, {{"CustomerID", 10001}, {"CurrencyID", 2}});
  // Put straight into the table and left unposted, it must appear neither in the list nor in the
  // exports and totals.
  PutRow("ARInv", 3, {{"InvoiceNo", "UNPOSTED"}, {"Posted", false}, {"CustomerID", 10000}});
  ASSERT_EQ(PostARInvoices(Db(), {1, 2}, qv7test::kPostingDay).Posted, 2);
  TfrmSalesHistory& history = OpenHistory([](TfrmSalesHistoryFilter& filter) { AllYears(filter); });
  kestro::TKESTROQuery& rows = history.qryARInvDet();
  EXPECT_EQ(Column(rows, "InvoiceNo"), (std::vector<std::string>{"20002", "20001"}));
  EXPECT_EQ(Column(rows, "Periodppyyyy"), (std::vector<std::string>{"3/2026", "3/2026"}));
  EXPECT_EQ(Column(rows, "ExtAmount"), (std::vector<std::string>{"30.02", "(20.00)"}));
  EXPECT_EQ(Column(rows, "Domestic"), (std::vector<std::string>{"37.53", "(20.00)"}));
  EXPECT_EQ(Column(rows, "Profit"), (std::vector<std::string>{"37.53", "(12.00)"}));
  EXPECT_EQ(Column(rows, "FullName"), (std::vector<std::string>{"Ng", ""}));
  // The period's title is centred, the others left.
  QAbstractItemModel* model = history.DBGrid1()->View()->model();
  for (const auto& [column, alignment] : {std::pair{0, Qt::AlignHCenter}, std::pair{1, Qt::AlignLeft}})
    EXPECT_EQ(model->headerData(column, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>() &
                  Qt::AlignHorizontal_Mask,
              alignment)
        << column;

  // Refresh keeps the row it stood on.
  rows.Last();
  history.mnuRefreshClick();
  EXPECT_EQ(rows.FieldByName("InvoiceNo")->AsString(), "20001");

  // The export writes dates in the window's date locale.
  plat::TFormatSettings locale = window->DateLocale();
  // "/" in the format stands for the separator, which is set to "." below it; hence 02.03.2026 and
  // not 02/03/2026.
  locale.ShortDateFormat = "dd/mm/yyyy";
  locale.DateSeparator = '.';
  window->SetDateLocale(locale);
  const std::string date = "02.03.2026";
  // Texts are quoted and quotes inside them doubled. Numbers are written bare, -20 and not
  // (20.00). A missing cost or salesman leaves its field empty, while an exchange rate of 0 is
  // written as 0.
  const std::string txt =
      "GLYear,Period,Date,Invoice no.,Customer,Item no.,Description,Quantity,Unit Price,Amount,Domestic,Exchange "
      "Rate,Unit Cost,Profit,Salesman\r\n"
      "2026,3," + date + ",\"20002\",\"Bell Euro\",\"B-511\",\"r511\",3,10.005,30.02,37.53,1.25,,37.53,\"Ng\"\r\n"
      "2026,3," + date + ",\"20001\",\"Ames \"\"Fine\"\" Foods\",\"B-510\",\"r510\",-2,10,-20,-20,0,4,-12,\r\n";
  EXPECT_EQ(Exported(history, "SalesHistory.txt"), txt);
  std::string xls = txt;
  // No value in the text holds a comma, so each comma is a separator and can become a tab. The
  // search restarts at the character just replaced, which no longer matches.
  for (std::size_t at = 0; (at = xls.find(',', at)) != std::string::npos;)
    xls[at] = '\t';
  EXPECT_EQ(Exported(history, "SalesHistory.xls"), xls);

  // The printout of the same rows, and of none.
  {
    TrptSalesHistory report(Db());
    report.Select(rows);
    plat::TFixedTextMetrics metrics;
    const plat::TReportPage& page = report.Layout(metrics).Pages.at(0);
    EXPECT_GT(report.Paper.Width, report.Paper.Height) << "landscape";
    // The returned item counts against the rest: 3 - 2 = 1.00, 30.02 - 20.00 = 10.02, 37.53 -
    // 20.00 = 17.53 and 37.53 - 12.00 = 25.53.
    EXPECT_EQ(page.Texts("Summary"), (std::vector<std::string>{"Report Totals:", "1.00", "10.02", "17.53", "25.53"}));
    // The footer under a rule: the date and time at the left, the page at
    // the right.
    const plat::TPageItem *printed = nullptr, *number = nullptr, *rule = nullptr;
    for (const plat::TPageItem& item : page.Items) {
      if (!(item.Band == "PageFooter"))
        continue;
      if (item.Kind == plat::TPageItem::Line)
        rule = &item;
      else if (item.JoinedText().rfind("Printed at ", 0) == 0)
        printed = &item;
      else if (item.JoinedText() == "Page 1")
        number = &item;
    }
    ASSERT_TRUE(printed && number && rule);
    EXPECT_LT(printed->Rect.Left, number->Rect.Left);
    EXPECT_LT(rule->Rect.Top, printed->Rect.Top);
    EXPECT_EQ(number->Alignment, plat::TReportAlignment::Right);
  }
  Filter().show();
  // No invoice has this number, so the report gets an empty set: the column titles still print,
  // but the summary does not.
  Filter().editInvoiceNo()->setText("NONE");
  Filter().btnOKClick();
  {
    TrptSalesHistory report(Db());
    report.Select(rows);
    plat::TFixedTextMetrics metrics;
    const plat::TReportPage& page = report.Layout(metrics).Pages.at(0);
    EXPECT_NE(page.FindText("Profit"), nullptr);
    EXPECT_TRUE(page.Texts("Summary").empty());
  }
}

TEST_F(SalesHistoryTest, AForeignInvoiceEnteredAndPostedIsListedExportedPrintedOpenedAndSaidPurged) {
  // 3 x 10.005 of an item costing 4.3333 to the customer who pays in the
  // currency at 1.25, entered through the invoice window and posted.
  Update("Item", "ItemID", 510, {{"TaxCodes", "P"}, {"WgtAvgCost", 4.3333}});
  // The two counters differ on purpose: the window name looked up later carries the ID 11, while
  // the lists and messages show the number 10262.
  Put("ARInvCtl", {{"NextInvoiceID", 11}, {"NextInvoiceNo", 10262}});
  {
    auto* entry = new TfrmARInvoice(*window);
    entry->setObjectName(QStringLiteral("frmARInvoice"));
    entry->NewInvoice();
    entry->SetCustomer(10001);
    plat::TDataSet& lines = entry->tblARInvDet();
    lines.Append();
    lines.FieldByName("Quantity")->SetAsFloat(3);
    entry->SetLineItem(510);
    // Set after the item, so 10.005 stands whatever price choosing the item brings.
    lines.FieldByName("UnitPrice")->SetAsFloat(10.005);
    lines.Post();
    entry->btnOKClick();
    delete entry;
  }
  Update("ARInv", "ARInvoiceID", 11, {{"Printed", true}});
  ASSERT_EQ(PostARInvoices(Db(), PrintedUnpostedARInvoices(Db()), qv7test::kPostingDay).Posted, 1);

  // The Sales History command with the filter's defaults.
  TfrmSalesHistory& history = OpenHistory([](TfrmSalesHistoryFilter&) {});
  kestro::TKESTROQuery& rows = history.qryARInvDet();
  ASSERT_EQ(Column(rows, "InvoiceNo"), std::vector<std::string>{"10262"});
  // Column left the cursor behind the last row, so it is moved back before fields are read.
  rows.First();
  EXPECT_EQ(rows.FieldByName("ExchangeRate")->AsFloat(), 1.25);
  EXPECT_EQ(rows.FieldByName("ExtAmount")->DisplayText(), "30.02");
  EXPECT_EQ(rows.FieldByName("Domestic")->DisplayText(), "37.53");
  EXPECT_EQ(rows.FieldByName("Profit")->DisplayText(), "24.53");
  const std::string exported = Exported(history, "Scenario.txt");
  // Searches for the part of the line after the date, because the date is written in a locale this
  // test does not set.
  EXPECT_NE(exported.find(",\"10262\",\"Bell Euro\",\"B-510\",\"r510\",3,10.005,30.02,37.53,1.25,4.3333,24.53,"
                          "\"Ng\"\r\n"),
            std::string::npos)
      << exported;
  {
    TrptSalesHistory report(Db());
    report.Select(rows);
    plat::TFixedTextMetrics metrics;
    const plat::TReportPage& page = report.Layout(metrics).Pages.at(0);
    EXPECT_EQ(page.Texts("Summary"), (std::vector<std::string>{"Report Totals:", "3.00", "30.02", "37.53", "24.53"}));
  }

  // A double click on the row opens the invoice with its taxes.
  rows.First();
  history.DBGrid1()->OnDblClick(*history.DBGrid1());
  auto* opened = dynamic_cast<TfrmARInvoice*>(plat::FindWindow("frmARInvoice11"));
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(opened->tblARInv().FieldByName("InvoiceNo")->AsString(), "10262");
  // 7 % of 30.02 is 2.1014, shown as 2.10.
  EXPECT_NE(plat::FromQString(opened->lblTaxes()->text()).find("PST: 2.10"), std::string::npos);
  delete opened;

  // Purged: the box says so and no invoice window is left.
  {
    // The row is deleted behind the history's back. The list is not refreshed, so its row still
    // points to an invoice that is gone.
    auto invoices = Table("ARInv");
    ASSERT_TRUE(invoices->Locate("ARInvoiceID", plat::Variant(11), {}));
    invoices->Delete();
  }
  {
    TScriptedMessages script;
    script.Answer("Source not found for 'AR Invoice: 10262'...\rIt may have been purged.", plat::mrOk);
    history.DBGrid1()->OnDblClick(*history.DBGrid1());
  }
  // Qt deletes a window closed with deleteLater only when this event is delivered. Sending it here
  // keeps a window that is about to go from being counted as left over.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  for (QWidget* top : QApplication::topLevelWidgets())
    EXPECT_FALSE(top->objectName().startsWith("frmARInvoice")) << plat::FromQString(top->objectName());
}

}  // namespace
}  // namespace qv7

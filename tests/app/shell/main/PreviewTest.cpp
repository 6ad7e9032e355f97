// The report preview over laid-out reports with a stand-in printer: page
// navigation and its label, the zoom, the print dialog's presets, the jobs
// of collated and uncollated copies, and the window's size by the screen.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QSpinBox>
#include <QImage>
#include <QPainter>

#include "app/shell/main/PreviewForm.h"
#include "platform/report/Report.h"
#include "platform/report/ReportPainter.h"
#include "tests/platform/data/DataSetFixture.h"
#include "tests/platform/report/RecordingPrinter.h"
#include "tests/platform/ui/UiTestSupport.h"

namespace qv7 {
namespace {

using qv7test::TScriptedMessages;

// A report of Pages pages: one invoice a page.
class TPagedReport {
public:
  // One record for each page, laid out at once, so the report is ready to show when the
  // constructor ends.
  explicit TPagedReport(int pages) {
    qv7test::DefineInvoice(invoices);
    qv7test::FillInvoice(invoices, pages);
    report.Title = "Invoices";
    report.DataSet = &invoices;
    // Each record starts a new page, which makes the page count equal the number of invoices.
    report.Detail.ForceNewPage = true;
    auto* number = report.Detail.Add<plat::TReportSystemData>(0, 0, 100, 18);
    number->Kind = plat::TReportSystemData::PageNumber;
    number->Prefix = "Page ";
    // Fixed text sizes keep the layout independent of the machine's fonts. Layout comes last
    // because it needs the data set and the band's contents.
    plat::TFixedTextMetrics metrics;
    report.Layout(metrics);
  }
  // Declared before the report, so it is destroyed after the report that points to it.
  plat::TMemoryDataSet invoices;
  plat::TReport report;
};

using TJob = qv7test::TRecordingPrinter::TJob;

class PreviewTest : public ::testing::Test {
protected:
  void SetUp() override { qv7test::TestApp(); }
  TPreviewOptions Options(int ownCopies = 1) {
    TPreviewOptions options;
    // A printer is made by name when one is needed, and what it prints goes to the fixture's jobs.
    // The copies it can make itself are set for each test.
    options.NewPrinter = [this, ownCopies](const std::string& name) {
      return std::make_unique<qv7test::TRecordingPrinter>(jobs, name, ownCopies);
    };
    return options;
  }
  std::string Label(TfrmPreview& preview) { return qv7test::Std(preview.panelPageNumber()->text()); }

  std::vector<TJob> jobs;
};

TEST_F(PreviewTest, AOnePageReportStaysOnItsPageAndOffersNoCollation) {
  TPagedReport one(1);
  ASSERT_EQ(one.report.PageCount(), 1);
  TfrmPreview preview(Options());
  preview.SetQuickReport(&one.report);
  preview.show();
  EXPECT_EQ(qv7test::Std(preview.windowTitle()), plat::ApplicationTitle() + " Reports");
  preview.btnNextClick();
  preview.btnLastClick();
  EXPECT_EQ(preview.Page(), 1);
  EXPECT_EQ(Label(preview), "Page 1 of 1");

  TScriptedMessages messages;
  plat::TPrintDialogRequest choice;
  messages.AnswerPrint(choice);
  preview.btnPrintClick();
  // This is the request as the preview filled it in, before the scripted answer. With a single
  // page there is nothing to collate, so that is off.
  const plat::TPrintDialogRequest& preset = messages.Calls().at(0).Print;
  EXPECT_FALSE(preset.Collate);
  EXPECT_EQ(preset.MaxPage, 1);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].Numbers(), std::vector<int>{1});
}

TEST_F(PreviewTest, NavigationAndZoom) {
  TPagedReport five(5);
  TfrmPreview preview(Options());
  preview.SetQuickReport(&five.report);
  preview.show();
  EXPECT_EQ(Label(preview), "Page 1 of 5");
  preview.btnPrevClick();
  EXPECT_EQ(preview.Page(), 1) << "no page before the first";
  preview.btnNextClick();
  preview.btnNextClick();
  EXPECT_EQ(Label(preview), "Page 3 of 5");
  preview.btnLastClick();
  preview.btnNextClick();
  EXPECT_EQ(Label(preview), "Page 5 of 5");
  preview.btnPrevClick();
  EXPECT_EQ(Label(preview), "Page 4 of 5");
  preview.btnFirstClick();
  EXPECT_EQ(Label(preview), "Page 1 of 5");

  // Three steps down from 100 give 70, so a step is 10 percent.
  preview.SpinEdit1()->stepBy(-3);
  EXPECT_EQ(preview.QRPreview1()->Zoom(), 70);
  // Values beyond the limit are held at 200.
  preview.SpinEdit1()->setValue(500);
  EXPECT_EQ(preview.QRPreview1()->Zoom(), 200);
  // Leaves page 5 and a zoom of 200 behind, so that both resets on the next showing can be seen.
  preview.btnLastClick();
  preview.hide();
  preview.show();
  EXPECT_EQ(preview.QRPreview1()->Zoom(), 100) << "showing starts at 100 percent on page 1";
  EXPECT_EQ(preview.Page(), 1);
}

TEST_F(PreviewTest, CopiesPrintAsTheDialogAsks) {
  TPagedReport five(5);
  // Pages 2 to 4 are printed in every case; what differs is how many jobs there are and how many
  // copies each job asks of the printer.
  struct Case {
    int copies;
    bool collate;
    int ownCopies;
    std::size_t jobs;
    int copiesPerJob;
  } cases[] = {
      {3, true, 99, 3, 1},   // collated: a job per copy of the range
      {3, false, 99, 1, 3},  // the printer makes the copies
      {3, false, 1, 3, 1},   // a printer that cannot: a job per copy
      {1, true, 99, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.copies);
    // The jobs of all cases go to one vector, so the earlier ones are removed before counting.
    jobs.clear();
    QPointer<TfrmPreview> preview = new TfrmPreview(Options(c.ownCopies));
    preview->SetQuickReport(&five.report);
    TScriptedMessages messages;
    plat::TPrintDialogRequest choice;
    choice.AllPages = false;
    choice.FromPage = 2;
    choice.ToPage = 4;
    choice.Copies = c.copies;
    choice.Collate = c.collate;
    choice.PrinterName = "Office";
    messages.AnswerPrint(choice);
    preview->btnPrintClick();
    // The dialog starts with all pages up to 5, one copy and collation on, whatever the user then
    // chooses.
    const plat::TPrintDialogRequest& preset = messages.Calls().at(0).Print;
    EXPECT_TRUE(preset.Collate);
    EXPECT_TRUE(preset.AllPages);
    EXPECT_EQ(preset.ToPage, 5);
    EXPECT_EQ(preset.Copies, 1);
    ASSERT_EQ(jobs.size(), c.jobs);
    for (const TJob& job : jobs) {
      EXPECT_EQ(job.Numbers(), (std::vector<int>{2, 3, 4}));
      EXPECT_EQ(job.Copies, c.copiesPerJob);
      EXPECT_EQ(job.Printer, "Office");
    }
    delete preview.data();
  }

  jobs.clear();
  TfrmPreview preview(Options());
  preview.SetQuickReport(&five.report);
  TScriptedMessages messages;
  messages.CancelPrint();
  preview.btnPrintClick();
  EXPECT_TRUE(jobs.empty()) << "a cancelled dialog prints nothing";
}

TEST_F(PreviewTest, TheScreenSizesTheWindowAndClosingFreesTheReport) {
  TPagedReport one(1);
  TPreviewOptions options = Options();
  // A given screen and work area make the sizes independent of the display the test runs on.
  options.Screen = QRect(0, 0, 800, 600);
  options.WorkArea = QRect(0, 0, 800, 560);
  QPointer<TfrmPreview> small = new TfrmPreview(options);
  EXPECT_EQ(small->geometry(), QRect(0, 0, 800, 560)) << "a 600-pixel screen: the whole work area";

  options.Screen = QRect(0, 0, 1024, 768);
  options.WorkArea = QRect(0, 0, 1024, 728);
  bool freed = false;
  QPointer<TfrmPreview> large = new TfrmPreview(options);
  large->SetQuickReport(&one.report, [&] { freed = true; });
  // Centred on the whole screen, not on the work area: the left edge is 197 / 2 = 98 after
  // rounding down, and the top is 138 / 2 = 69. The work area's height of 728 would give 49.
  EXPECT_EQ(large->geometry(), QRect((1024 - 827) / 2, (768 - 630) / 2, 827, 630));
  large->show();
  large->close();
  // Closing only queues the deletion, and no event loop runs here, so the queued deletions are
  // carried out by hand.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(large.isNull());
  EXPECT_TRUE(freed);
  // This window was never closed, so it has to be deleted here.
  delete small.data();
}

}  // namespace
}  // namespace qv7

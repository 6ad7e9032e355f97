// Painting the page model: a laid-out report's PDF output page for page,
// printing with page ranges and copies through a stand-in printer that
// records the pages each job printed, and the preview widget's
// page and zoom bounds. Runs headless.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/data/MemoryDataSet.h"
#include "platform/report/Report.h"
#include "platform/report/ReportPainter.h"
#include "tests/platform/report/RecordingPrinter.h"
#include "tests/platform/ui/UiTestSupport.h"
#include "tests/support/TempDir.h"

namespace plat {
namespace {

QApplication& App() { return qv7test::TestApp(); }

TPageModel ModelOf(int pages) {
  TPageModel model;
  for (int i = 1; i <= pages; ++i) {
    TReportPage page;
    page.Number = i;
    TPageItem text;
    text.Lines = page.KeepLine("Page " + std::to_string(i));
    text.Rect = {40, 40, 200, 20};
    page.Items.push_back(text);
    TPageItem box;
    box.Kind = TPageItem::Box;
    box.Rect = {40, 80, 300, 100};
    page.Items.push_back(box);
    model.Pages.push_back(page);
  }
  return model;
}

// A list report over 120 rows, laid out, written as PDF: one PDF page for
// each page of the layout.
TEST(ReportPdf, ALaidOutReportHasAsManyPagesAsItsLayout) {
  App();
  TMemoryDataSet data;
  data.FieldDefs().Add("CustomerNo", ftInteger);
  data.FieldDefs().Add("Name", ftString, 30);
  data.Open();
  for (int i = 1; i <= 120; ++i)
    data.AppendRecord({i, "Customer " + std::to_string(i)});
  data.First();
  TReport report;
  report.Title = "Customer List";
  report.DataSet = &data;
  report.HasPageFooter = true;
  report.Detail.Height = 20;
  auto* number = report.Detail.Add<TReportFieldText>(0, 0, 80, 18);
  number->DataSet = &data;
  number->FieldName = "CustomerNo";
  auto* name = report.Detail.Add<TReportFieldText>(100, 0, 300, 18);
  name->DataSet = &data;
  name->FieldName = "Name";
  report.PageFooter.Height = 24;
  auto* page = report.PageFooter.Add<TReportSystemData>(0, 0, 100, 18);
  page->Kind = TReportSystemData::PageNumber;
  page->Prefix = "Page ";
  TFixedTextMetrics metrics;
  const TPageModel& model = report.Layout(metrics);
  ASSERT_GT(model.Pages.size(), 1u);

  qv7test::TTempDir dir;
  const std::string file = dir.File("report.pdf");
  WritePdf(model, file, report.Title);
  std::ifstream in(file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  const std::string pdf = bytes.str();
  ASSERT_EQ(pdf.rfind("%PDF", 0), 0u);
  std::size_t pages = 0;
  for (std::size_t at = pdf.find("/Type /Page"); at != std::string::npos; at = pdf.find("/Type /Page", at + 1))
    if (pdf.compare(at, 12, "/Type /Pages") != 0)
      ++pages;
  EXPECT_EQ(pages, model.Pages.size());
}

using TJob = qv7test::TRecordingPrinter::TJob;

TPrintOptions Options(int firstPage, int lastPage, int copies, bool collate) {
  TPrintOptions options;
  options.FirstPage = firstPage;
  options.LastPage = lastPage;
  options.Copies = copies;
  options.Collate = collate;
  return options;
}

TEST(ReportPrinting, RangesAndCopiesFollowTheCopyRule) {
  App();
  using TPages = std::vector<int>;
  struct Case {
    TPrintOptions options;
    int ownCopies;
    int jobs, copiesPerJob;
    TPages pages;  // of each job
  };
  const std::vector<Case> cases = {
      {Options(1, 0, 1, false), 1, 1, 1, {1, 2, 3, 4, 5}},  // everything once
      {Options(2, 4, 1, false), 1, 1, 1, {2, 3, 4}},        // a page range
      {Options(1, 0, 3, true), 99, 3, 1, {1, 2, 3, 4, 5}},  // collated copies: a job per copy
      {Options(1, 0, 3, false), 99, 1, 3, {1, 2, 3, 4, 5}}, // the printer makes the copies itself
      {Options(1, 0, 3, false), 1, 3, 1, {1, 2, 3, 4, 5}},  // ...unless it cannot
      {Options(4, 9, 2, false), 99, 1, 2, {4, 5}},          // a range past the end stops at the last page
      {Options(6, 9, 1, false), 1, 0, 0, {}},               // a range after the last page prints nothing
  };
  const TPageModel model = ModelOf(5);
  for (const Case& c : cases) {
    std::vector<TJob> jobs;
    qv7test::TRecordingPrinter printer(jobs, "", c.ownCopies);
    EXPECT_EQ(PrintPages(model, "Invoices", printer, c.options), c.jobs);
    ASSERT_EQ(jobs.size(), static_cast<std::size_t>(c.jobs));
    for (const TJob& job : jobs) {
      EXPECT_EQ(job.Copies, c.copiesPerJob);
      EXPECT_EQ(job.Numbers(), c.pages);
    }
  }
}

TEST(ReportPrinting, ThePrintDialogIsPresetForTheReportAndItsChoiceIsPrinted) {
  App();
  qv7test::TScriptedMessages messages;
  plat::TPrintDialogRequest choice;
  choice.AllPages = false;
  choice.FromPage = 2;
  choice.ToPage = 3;
  choice.Copies = 3;
  choice.Collate = true;
  messages.AnswerPrint(choice).CancelPrint();

  TPrintOptions options;
  ASSERT_TRUE(AskPrintOptions(5, options));
  const TPrintDialogRequest& preset = messages.Calls().at(0).Print;
  EXPECT_TRUE(preset.AllowPageRange);
  EXPECT_TRUE(preset.AllPages);
  EXPECT_EQ(preset.MinPage, 1);
  EXPECT_EQ(preset.MaxPage, 5);
  EXPECT_EQ(preset.Copies, 1);
  EXPECT_TRUE(preset.Collate) << "collation ticked for more than one page";
  EXPECT_EQ(options.FirstPage, 2);
  EXPECT_EQ(options.LastPage, 3);
  std::vector<TJob> jobs;
  qv7test::TRecordingPrinter printer(jobs, "", 99);
  EXPECT_EQ(PrintPages(ModelOf(5), "Invoices", printer, options), 3) << "three collated copies, a job each";
  for (const TJob& job : jobs)
    EXPECT_EQ(job.Numbers(), (std::vector<int>{2, 3}));

  // A one-page report: collation not ticked; a cancel changes nothing.
  TPrintOptions untouched;
  EXPECT_FALSE(AskPrintOptions(1, untouched));
  EXPECT_FALSE(messages.Calls().at(1).Print.Collate);
  EXPECT_EQ(untouched.Copies, 1);
  EXPECT_EQ(untouched.FirstPage, 1);
}

TEST(ReportPreviewWidget, KeepsPageAndZoomWithinBounds) {
  App();
  const TPageModel model = ModelOf(3);
  TReportPreview preview;
  EXPECT_EQ(preview.Page(), 0);
  preview.SetModel(&model);
  EXPECT_EQ(preview.Page(), 1);
  preview.SetPage(7);
  EXPECT_EQ(preview.Page(), 3);
  preview.SetPage(0);
  EXPECT_EQ(preview.Page(), 1);
  preview.SetZoom(5);
  EXPECT_EQ(preview.Zoom(), 20);
  preview.SetZoom(500);
  EXPECT_EQ(preview.Zoom(), 200);
  EXPECT_GT(preview.sizeHint().width(), static_cast<int>(kA4Width * 2));
  // Painting a page into an image leaves ink on it.
  QImage image(preview.sizeHint(), QImage::Format_RGB32);
  image.fill(Qt::white);
  preview.render(&image);
  int dark = 0;
  for (int y = 0; y < image.height(); y += 2)
    for (int x = 0; x < image.width(); x += 2)
      dark += qGray(image.pixel(x, y)) < 100 ? 1 : 0;
  EXPECT_GT(dark, 0);
}

// Qt's measures are in report pixels whatever the screen: a 10-point line is
// about 13 pixels of glyphs (96/72 per point), wider text is wider, a
// larger or bolder font measures more, and the lines broken by them fit
// their box.
TEST(ReportTextMetrics, QtFontsMeasureInReportPixels) {
  App();
  plat::TQtTextMetrics metrics;
  const plat::TReportFont font;  // Arial 10
  plat::TReportFont big = font;
  big.Size = 20;
  plat::TReportFont bold = font;
  bold.Bold = true;
  EXPECT_GT(metrics.LineHeight(font), 10.0);
  EXPECT_LT(metrics.LineHeight(font), 20.0);
  EXPECT_NEAR(metrics.LineHeight(big) / metrics.LineHeight(font), 2.0, 0.25);
  EXPECT_GT(metrics.TextWidth(font, "WWWW"), metrics.TextWidth(font, "iiii"));
  EXPECT_GT(metrics.TextWidth(big, "Total"), metrics.TextWidth(font, "Total"));
  EXPECT_GE(metrics.TextWidth(bold, "Total"), metrics.TextWidth(font, "Total"));
  EXPECT_EQ(metrics.TextWidth(font, ""), 0.0);
  // Windows-1252 bytes are measured as their characters: the euro sign is a glyph.
  EXPECT_GT(metrics.TextWidth(font, "\x80"), 0.0);
  const std::string text = "The quick brown fox jumps over the lazy dog again and again";
  for (const std::string& line : plat::BreakLines(metrics, font, text, 120, true))
    EXPECT_LE(metrics.TextWidth(font, line), 120.0) << line;
}

}  // namespace
}  // namespace plat

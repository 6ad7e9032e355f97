// The report layout read from its page model: a list over several pages,
// groups with their sums, and an invoice with lines, continuation headers
// and a band at the page bottom. Text is measured with fixed metrics, so the
// model is the same on every machine.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "platform/data/DataSource.h"
#include "platform/data/MemoryDataSet.h"
#include "platform/report/Report.h"

namespace plat {
namespace {

double BodyBottom(const TReport& report) {
  return report.Paper.Height - report.BottomMargin - (report.HasPageFooter ? report.PageFooter.Height : 0);
}

std::vector<const TPageItem*> ItemsOfBand(const TReportPage& page, const std::string& band) {
  std::vector<const TPageItem*> items;
  for (const TPageItem& item : page.Items)
    if (item.Band == band)
      items.push_back(&item);
  return items;
}

// --- A list over several pages -----------------------------------------------

class ListReportTest : public ::testing::Test {
protected:
  void SetUp() override {
    data.FieldDefs().Add("CustomerNo", ftInteger);
    data.FieldDefs().Add("Name", ftString, 30);
    data.FieldDefs().Add("Owing", ftFloat);
    data.Open();
    for (int i = 1; i <= 120; ++i) {
      const double owing = i % 7 == 0 ? -12.5 : i * 10.25;
      data.AppendRecord({i, "Customer " + std::to_string(i), owing});
      total += owing;
    }
    data.First();

    report.Title = "Customer List";
    report.DataSet = &data;
    report.HasTitle = report.HasColumnHeader = report.HasPageFooter = report.HasSummary = true;
    report.TitleBand.Height = 40;
    report.TitleBand.Add<TReportSystemData>(0, 0, 400, 30)->Kind = TReportSystemData::ReportTitle;
    report.ColumnHeader.Height = 20;
    report.ColumnHeader.Add<TReportLabel>(0, 0, 80, 18, "Number");
    report.ColumnHeader.Add<TReportLabel>(100, 0, 200, 18, "Name");
    report.Detail.Height = 20;
    auto* number = report.Detail.Add<TReportFieldText>(0, 0, 80, 18);
    number->DataSet = &data;
    number->FieldName = "CustomerNo";
    auto* owing = report.Detail.Add<TReportExpression>(400, 0, 100, 18);
    owing->DataSet = &data;
    owing->FieldName = "Owing";
    owing->Mask = "#,##0.00;(#,##0.00)";
    owing->Alignment = TReportAlignment::Right;
    report.Summary.Height = 30;
    auto* sum = report.Summary.Add<TReportExpression>(400, 5, 100, 18);
    sum->Name = "Sum";
    sum->Function = TReportExpression::Sum;
    sum->DataSet = &data;
    sum->FieldName = "Owing";
    sum->Mask = "0.00";
    auto* count = report.Summary.Add<TReportExpression>(0, 5, 100, 18);
    count->Function = TReportExpression::Count;
    count->DataSet = &data;
    count->FieldName = "Owing";
    report.PageFooter.Height = 24;
    auto* page = report.PageFooter.Add<TReportSystemData>(0, 0, 100, 18);
    page->Kind = TReportSystemData::PageNumber;
    page->Prefix = "Page ";
  }

  TMemoryDataSet data;
  TReport report;
  TFixedTextMetrics metrics;
  double total = 0;
};

TEST_F(ListReportTest, TitleOnceHeadersAndFootersOnEveryPageSummaryAtTheEnd) {
  std::vector<int> finished;
  report.OnPageFinished = [&](int page) { finished.push_back(page); };
  data.Locate("CustomerNo", 57, 0);
  const TPageModel& model = report.Layout(metrics);

  ASSERT_EQ(model.Pages.size(), 3u);
  EXPECT_EQ(report.PageCount(), 3);
  EXPECT_EQ(finished, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(data.FieldByName("CustomerNo")->AsInteger(), 57) << "the dataset is back on its record";

  std::vector<int> numbers;
  for (const TReportPage& page : model.Pages) {
    SCOPED_TRACE(page.Number);
    EXPECT_EQ(page.Texts("Title"),
              page.Number == 1 ? std::vector<std::string>{"Customer List"} : std::vector<std::string>{});
    EXPECT_EQ(page.Texts("ColumnHeader"), (std::vector<std::string>{"Number", "Name"}));
    EXPECT_EQ(page.Texts("PageFooter"), std::vector<std::string>{"Page " + std::to_string(page.Number)});
    // The footer sits on the bottom margin; no detail runs into it.
    const auto footer = ItemsOfBand(page, "PageFooter");
    ASSERT_EQ(footer.size(), 1u);
    EXPECT_DOUBLE_EQ(footer[0]->Rect.Top, report.Paper.Height - report.BottomMargin - report.PageFooter.Height);
    for (const TPageItem* item : ItemsOfBand(page, "Detail")) {
      EXPECT_LE(item->Rect.Top + report.Detail.Height, BodyBottom(report) + 1e-9);
      if (item->Rect.Left == report.LeftMargin)
        numbers.push_back(std::stoi(item->JoinedText()));
    }
  }
  std::vector<int> expected(120);
  for (int i = 0; i < 120; ++i)
    expected[i] = i + 1;
  EXPECT_EQ(numbers, expected) << "every row once, in order, across the pages";

  const TReportPage& last = model.Pages.back();
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.2f", total);
  EXPECT_NE(last.FindText(buffer), nullptr) << "summary sum " << buffer;
  EXPECT_NE(last.FindText("120"), nullptr) << "summary count";
  EXPECT_TRUE(model.Pages[0].Texts("Summary").empty());
  EXPECT_NE(model.Pages[0].FindText("(12.50)"), nullptr) << "negative amounts in parentheses";
}

// A page total on the page footer that resets after printing: each page's
// own rows, not a running total.
TEST_F(ListReportTest, APageTotalOnThePageFooterStartsAgainOnEachPage) {
  auto* perPage = report.PageFooter.Add<TReportExpression>(400, 0, 100, 18);
  perPage->Function = TReportExpression::Count;
  perPage->DataSet = &data;
  perPage->FieldName = "Owing";
  perPage->ResetAfterPrint = true;
  const TPageModel& model = report.Layout(metrics);
  ASSERT_EQ(model.Pages.size(), 3u);
  std::vector<std::string> totals, rowsOnPage;
  for (const TReportPage& page : model.Pages) {
    const auto texts = page.Texts("PageFooter");
    ASSERT_EQ(texts.size(), 2u);
    totals.push_back(texts[1]);
    int rows = 0;
    for (const TPageItem* item : ItemsOfBand(page, "Detail"))
      rows += item->Rect.Left == report.LeftMargin ? 1 : 0;
    rowsOnPage.push_back(std::to_string(rows));
  }
  EXPECT_EQ(totals, rowsOnPage);
  EXPECT_EQ(rowsOnPage, (std::vector<std::string>{"48", "50", "22"}));
}

TEST_F(ListReportTest, EmptyDataPrintsOnlyWhenAsked) {
  data.EmptyDataSet();
  const TPageModel& model = report.Layout(metrics);
  ASSERT_EQ(model.Pages.size(), 1u);
  EXPECT_EQ(model.Pages[0].Texts("Title"), std::vector<std::string>{"Customer List"});
  EXPECT_TRUE(model.Pages[0].Texts("Detail").empty());
  EXPECT_NE(model.Pages[0].FindText("0"), nullptr) << "a count of nothing";

  report.PrintIfEmpty = false;
  EXPECT_TRUE(report.Layout(metrics).Pages.empty());
}

TEST_F(ListReportTest, AStretchingMemoGrowsItsBandAndTheNextBandMovesDown) {
  report.HasTitle = false;
  report.HasColumnHeader = false;
  data.EmptyDataSet();
  data.AppendRecord({1, std::string(300, 'x'), 1.0});
  data.AppendRecord({2, "short", 2.0});
  auto* memo = report.Detail.Add<TReportFieldText>(100, 0, 150, 18);
  memo->DataSet = &data;
  memo->FieldName = "Name";
  memo->Stretch = true;
  const TReportPage& page = report.Layout(metrics).Pages.at(0);
  const auto details = ItemsOfBand(page, "Detail");
  const TPageItem* longMemo = nullptr;
  const TPageItem* second = nullptr;
  for (const TPageItem* item : details) {
    if (item->Lines.size() > 1)
      longMemo = item;
    if (item->JoinedText() == "2")
      second = item;
  }
  ASSERT_NE(longMemo, nullptr);
  ASSERT_NE(second, nullptr);
  for (const std::string& line : longMemo->Lines)
    EXPECT_LE(metrics.TextWidth(memo->Font, line), 150.0);
  EXPECT_GE(second->Rect.Top, longMemo->Rect.Bottom()) << "the next record comes below the whole memo";
}

// Items refer to texts kept in their pages' store: a model copied out of
// its report keeps them when the report lays out again and frees its own
// model, also when the model is long enough to fill large blocks that the
// next layout takes over.
TEST_F(ListReportTest, ACopiedModelKeepsItsTextsWhenTheReportLaysOutAgain) {
  for (int i = 121; i <= 14000; ++i)
    data.AppendRecord({i, "Customer " + std::to_string(i), i * 1.5});
  const TPageModel copy = report.Layout(metrics);
  ASSERT_GT(copy.Pages.size(), 250u);
  const TReportPage& late = copy.Pages[250];
  const std::vector<std::string> before = late.Texts("Detail");
  ASSERT_FALSE(before.empty());
  EXPECT_NE(before.back().find(".00"), std::string::npos) << before.back();

  auto* owing = dynamic_cast<TReportExpression*>(report.Detail.Controls().at(1).get());
  ASSERT_NE(owing, nullptr);
  owing->Mask = "0.000";
  const TPageModel& again = report.Layout(metrics);  // frees the report's first model, not its copy
  ASSERT_EQ(again.Pages.size(), copy.Pages.size());
  EXPECT_NE(again.Pages[250].Texts("Detail"), before) << "the new layout prints three decimals";
  EXPECT_EQ(late.Texts("Detail"), before);
  EXPECT_EQ(late.Texts("PageFooter"), std::vector<std::string>{"Page 251"});
}

// A long printout keeps hundreds of thousands of items: a page holds room
// for its own items only, whether it has more items than the page before
// (the title page's next) or fewer (the last page), and they read back as
// laid out.
TEST_F(ListReportTest, EachPageKeepsRoomForItsOwnItemsOnly) {
  for (int i = 121; i <= 200; ++i)
    data.AppendRecord({i, "Customer " + std::to_string(i), i * 1.5});
  const TPageModel& model = report.Layout(metrics);
  ASSERT_GE(model.Pages.size(), 4u);
  EXPECT_NE(model.Pages[0].Items.size(), model.Pages[1].Items.size());
  EXPECT_NE(model.Pages[1].Items.size(), model.Pages.back().Items.size());
  for (const TReportPage& page : model.Pages) {
    SCOPED_TRACE(page.Number);
    EXPECT_EQ(page.Items.capacity(), page.Items.size());
    EXPECT_EQ(page.Texts("PageFooter"), std::vector<std::string>{"Page " + std::to_string(page.Number)});
  }
  // Two detail texts a row: the second page goes on from the first's rows.
  const std::size_t firstPageRows = model.Pages[0].Texts("Detail").size() / 2;
  EXPECT_EQ(model.Pages[1].Texts("Detail").front(), std::to_string(firstPageRows + 1));
}

// Items refer to their font, pen and picture rather than carry them: each
// must come back as placed, also from a copy of a page that outlives the
// report's next layout.
TEST_F(ListReportTest, ShapesPicturesAndFontsComeBackAsPlacedFromTheModelAndItsCopies) {
  auto* rule = report.Detail.Add<TReportShape>(0, 19, 500, 1);
  rule->Shape = TReportShape::HorizontalLine;
  rule->PenWidth = 2;
  auto* box = report.PageFooter.Add<TReportShape>(0, 0, 60, 18);
  box->Filled = true;
  box->Fill = 0xFFEE00;
  auto* logo = report.TitleBand.Add<TReportImage>(420, 0, 40, 30);
  logo->Picture = QImage(4, 3, QImage::Format_RGB32);
  logo->Picture.fill(0x123456);
  auto* bold = report.ColumnHeader.Add<TReportLabel>(300, 0, 80, 18, "Owing");
  bold->Font.Bold = true;
  bold->Font.Size = 12;

  const TReportPage first = report.Layout(metrics).Pages.at(0);
  report.Layout(metrics);  // frees the first model; the copy keeps what it refers to
  int lines = 0, boxes = 0, images = 0;
  for (const TPageItem& item : first.Items) {
    switch (item.Kind) {
      case TPageItem::Line:
        ++lines;
        EXPECT_EQ(item.Band, "Detail");
        EXPECT_EQ(item.Pen.Width(), 2);
        EXPECT_FALSE(item.Pen.Filled());
        break;
      case TPageItem::Box:
        ++boxes;
        EXPECT_EQ(item.Band, "PageFooter");
        EXPECT_EQ(item.Pen.Width(), 1);
        EXPECT_TRUE(item.Pen.Filled());
        EXPECT_EQ(item.Pen.Fill(), 0xFFEE00u);
        break;
      case TPageItem::Image: {
        ++images;
        const QImage* picture = first.Picture(item);
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->size(), QSize(4, 3));
        EXPECT_EQ(picture->pixel(3, 2), 0xFF123456u);
        break;
      }
      case TPageItem::Text:
        EXPECT_EQ(first.Picture(item), nullptr);
        EXPECT_EQ(item.Font->Bold, item.JoinedText() == "Owing") << item.JoinedText();
        EXPECT_EQ(item.Font->Size, item.JoinedText() == "Owing" ? 12 : report.Font.Size) << item.JoinedText();
        break;
    }
  }
  EXPECT_EQ(images, 1);
  EXPECT_EQ(boxes, 1);
  EXPECT_EQ(lines, static_cast<int>(first.Texts("Detail").size()) / 2);
  EXPECT_GT(lines, 10);

  // A font changed between two layouts is the font the next one places,
  // also when only the last letter of its name changed.
  const struct {
    const char* Name;
    bool Italic;
  } changes[] = {{"Arial", true}, {"Ariam", true}, {"Courier", false}};
  for (const auto& change : changes) {
    bold->Font.Name = change.Name;
    bold->Font.Italic = change.Italic;
    const TReportPage& page = report.Layout(metrics).Pages.at(0);
    const auto owing = std::find_if(page.Items.begin(), page.Items.end(),
                                    [](const TPageItem& item) { return item.JoinedText() == "Owing"; });
    ASSERT_NE(owing, page.Items.end());
    EXPECT_EQ(owing->Font->Name, change.Name);
    EXPECT_EQ(owing->Font->Italic, change.Italic) << change.Name;
    EXPECT_TRUE(owing->Font->Bold);
  }
}

// --- Groups ------------------------------------------------------------------

class GroupReportTest : public ::testing::Test {
protected:
  void SetUp() override {
    data.FieldDefs().Add("Region", ftString, 10);
    data.FieldDefs().Add("Rep", ftString, 10);
    data.FieldDefs().Add("Amount", ftFloat);
    data.SetIndexFieldNames("Region;Rep");
    data.Open();
    const char* regions[] = {"East", "North", "South", "West"};
    const char* reps[] = {"Ann", "Bob", "Cy"};
    int n = 0;
    for (const char* region : regions)
      for (const char* rep : reps)
        for (int k = 0; k < 3 + (n++ % 4); ++k) {
          const double amount = (n * 37 + k * 11) % 100 + 0.5;
          data.AppendRecord({region, rep, amount});
          regionTotals[region] += amount;
          repTotals[std::string(region) + "/" + rep] += amount;
        }

    report.DataSet = &data;
    report.Detail.Height = 14;
    region = &report.AddGroup("Region");
    region->FieldName = "Region";
    auto* regionName = region->Header.Add<TReportFieldText>(0, 0, 100, 14);
    regionName->DataSet = &data;
    regionName->FieldName = "Region";
    regionSum = region->Footer.Add<TReportExpression>(300, 0, 100, 14);
    regionSum->Function = TReportExpression::Sum;
    regionSum->DataSet = &data;
    regionSum->FieldName = "Amount";
    regionSum->Mask = "0.00";
    regionSum->ResetAfterPrint = true;
    auto* regionLabel = region->Footer.Add<TReportFieldText>(0, 0, 100, 14);
    regionLabel->DataSet = &data;
    regionLabel->FieldName = "Region";

    rep = &report.AddGroup("Rep");
    rep->FieldName = "Rep";
    repSum = rep->Footer.Add<TReportExpression>(300, 0, 100, 14);
    repSum->Function = TReportExpression::Sum;
    repSum->DataSet = &data;
    repSum->FieldName = "Amount";
    repSum->Mask = "0.00";
    repSum->ResetAfterPrint = true;
    auto* repLabel = rep->Footer.Add<TReportFieldText>(0, 0, 200, 14);
    repLabel->Text = "";
    repLabel->DataSet = &data;
    repLabel->FieldName = "Rep";
  }

  // The footer pairs (label, sum) in the order printed over every page.
  std::vector<std::pair<std::string, std::string>> Footers(const std::string& band) {
    std::vector<std::pair<std::string, std::string>> result;
    for (const TReportPage& page : report.Model().Pages) {
      const auto texts = page.Texts(band);
      for (std::size_t i = 0; i + 1 < texts.size(); i += 2)
        result.push_back({texts[i], texts[i + 1]});
    }
    return result;
  }

  static std::string Money(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    return buffer;
  }

  TMemoryDataSet data;
  TReport report;
  TFixedTextMetrics metrics;
  TReportGroup* region = nullptr;
  TReportGroup* rep = nullptr;
  TReportExpression* regionSum = nullptr;
  TReportExpression* repSum = nullptr;
  std::map<std::string, double> regionTotals, repTotals;
};

TEST_F(GroupReportTest, FootersPrintTheirGroupsSumsAndResetAfterPrinting) {
  report.Layout(metrics);
  std::vector<std::pair<std::string, std::string>> expectedRegions;
  for (const auto& [name, sum] : regionTotals)
    expectedRegions.push_back({name, Money(sum)});
  EXPECT_EQ(Footers("RegionFooter"), expectedRegions);
  const auto reps = Footers("RepFooter");
  ASSERT_EQ(reps.size(), repTotals.size());
  std::size_t i = 0;
  for (const auto& [key, sum] : repTotals) {
    EXPECT_EQ(reps[i].first, key.substr(key.find('/') + 1));
    EXPECT_EQ(reps[i].second, Money(sum)) << key;
    ++i;
  }
  std::vector<std::string> headers;
  for (const TReportPage& page : report.Model().Pages)
    for (const std::string& text : page.Texts("RegionHeader"))
      headers.push_back(text);
  EXPECT_EQ(headers, (std::vector<std::string>{"East", "North", "South", "West"}));
}

TEST_F(GroupReportTest, FootersSeeTheirGroupsLastRecordWithoutReadingAnyRecordTwice) {
  // Each footer reads the group's last record and each header the next
  // group's first; the step back between them must come from the layout's
  // own window, not from the dataset reading records again.
  std::vector<std::string> seen;
  rep->Footer.BeforePrint = [&](TReportBand&, bool&) { seen.push_back("end " + data.FieldByName("Rep")->AsString()); };
  rep->Header.BeforePrint = [&](TReportBand&, bool&) { seen.push_back("start " + data.FieldByName("Rep")->AsString()); };
  data.Last();
  const std::string lastAmount = data.FieldByName("Amount")->AsString();
  const int records = data.RecordCount();
  const int fetchesBefore = data.FetchCount();
  report.Layout(metrics);
  const int fetches = data.FetchCount() - fetchesBefore;

  ASSERT_EQ(seen.size(), 2 * repTotals.size());
  for (std::size_t i = 0; i < seen.size(); i += 2)
    EXPECT_EQ(seen[i].substr(6), seen[i + 1].substr(4)) << i;
  // A read per record, the end of the data and the walk back to where the
  // dataset was; stepping back at each of the 11 group changes would read 22 more.
  EXPECT_LE(fetches, records + 4);
  EXPECT_EQ(data.BufferCount(), 1);
  EXPECT_EQ(data.FieldByName("Amount")->AsString(), lastAmount);
}

TEST_F(GroupReportTest, SuppressedGroupsThatResetTheirSumsLeaveTheNextGroupsRight) {
  // North is left out of the report: its bands are suppressed and its
  // totals thrown away by the handlers, as a report of selected regions does.
  auto isNorth = [this] { return data.FieldByName("Region")->AsString() == "North"; };
  report.Detail.BeforePrint = [&](TReportBand&, bool& print) { print = !isNorth(); };
  region->Header.BeforePrint = [&](TReportBand&, bool& print) { print = !isNorth(); };
  rep->Footer.BeforePrint = [&](TReportBand&, bool& print) {
    print = !isNorth();
    if (!print)
      repSum->Reset();
  };
  region->Footer.BeforePrint = [&](TReportBand&, bool& print) {
    print = !isNorth();
    if (!print)
      regionSum->Reset();
  };
  report.Layout(metrics);
  EXPECT_EQ(Footers("RegionFooter"),
            (std::vector<std::pair<std::string, std::string>>{{"East", Money(regionTotals["East"])},
                                                              {"South", Money(regionTotals["South"])},
                                                              {"West", Money(regionTotals["West"])}}));
  const auto reps = Footers("RepFooter");
  ASSERT_EQ(reps.size(), 9u);
  EXPECT_EQ(reps[3].second, Money(repTotals["South/Ann"])) << "the first total after the suppressed region";
}

// Footers with nothing on them (a gap below each group) print the same
// wherever the dataset stands, so the layout may skip the step back to the
// group's last record; the pages must not show it. The same report with a
// handler on its footers (which makes them step back) is the reference.
// Tall footers break pages, and the bands of the new page must still see
// the group's last record then.
TEST(EmptyGroupFooters, PrintAsFootersThatStepBackDoWithoutHoldingAWindow) {
  TMemoryDataSet data;
  data.FieldDefs().Add("Region", ftString, 10);
  data.FieldDefs().Add("Rep", ftString, 10);
  data.Open();
  for (int group = 0; group < 90; ++group)
    for (int row = 0; row < 1 + (group * 7) % 5; ++row)
      data.AppendRecord({"R" + std::to_string(group / 10), "Rep" + std::to_string(group)});
  const int records = data.RecordCount();
  TFixedTextMetrics metrics;

  struct TCase {
    double InnerHeight, OuterHeight;
    bool PageBandsShowTheRecord;
  };
  const TCase cases[] = {{0, 0, true}, {6, 10, true}, {45, 60, true}, {45, 0, false}, {0, 300, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "footers " << c.InnerHeight << " and " << c.OuterHeight);
    // Builds the report; Stepping puts a handler that does nothing on each footer.
    auto build = [&](TReport& report, bool stepping, std::vector<int>* brokenAt) {
      report.DataSet = &data;
      report.Detail.Height = 14;
      auto* rep = report.Detail.Add<TReportFieldText>(0, 0, 100, 14);
      rep->DataSet = &data;
      rep->FieldName = "Rep";
      report.HasPageHeader = report.HasPageFooter = c.PageBandsShowTheRecord;
      for (TReportBand* band : {&report.PageHeader, &report.PageFooter}) {
        auto* shown = band->Add<TReportFieldText>(0, 0, 100, 14);
        shown->DataSet = &data;
        shown->FieldName = "Rep";
      }
      for (const char* field : {"Region", "Rep"}) {
        TReportGroup& group = report.AddGroup(field);
        group.FieldName = field;
        group.Header.Height = 14;
        group.Footer.Height = field == std::string("Rep") ? c.InnerHeight : c.OuterHeight;
        if (!stepping)
          continue;
        auto startPage = std::make_shared<int>(0);
        group.Footer.BeforePrint = [&report, startPage](TReportBand&, bool&) { *startPage = report.PageNumber(); };
        group.Footer.AfterPrint = [&report, startPage, brokenAt](TReportBand&, bool) {
          if (report.PageNumber() != *startPage)
            brokenAt->push_back(report.PageNumber());
        };
      }
    };
    TReport reference, plain;
    std::vector<int> brokenAt;
    build(reference, true, &brokenAt);
    build(plain, false, nullptr);
    int windowSeen = 0;
    plain.Detail.BeforePrint = [&](TReportBand&, bool&) { windowSeen = std::max(windowSeen, data.BufferCount()); };

    const TPageModel& expected = reference.Layout(metrics);
    const int fetchesBefore = data.FetchCount();
    const TPageModel& model = plain.Layout(metrics);
    const int fetches = data.FetchCount() - fetchesBefore;

    ASSERT_EQ(model.Pages.size(), expected.Pages.size());
    for (std::size_t page = 0; page < model.Pages.size(); ++page) {
      const TPageItems& items = model.Pages[page].Items;
      const TPageItems& wanted = expected.Pages[page].Items;
      ASSERT_EQ(items.size(), wanted.size()) << "page " << page + 1;
      for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].JoinedText(), wanted[i].JoinedText()) << "page " << page + 1 << ", item " << i;
        EXPECT_EQ(items[i].Rect, wanted[i].Rect) << "page " << page + 1 << ", item " << i;
        EXPECT_EQ(items[i].Band, wanted[i].Band) << "page " << page + 1 << ", item " << i;
      }
    }
    EXPECT_EQ(windowSeen, 1) << "no window of records held for footers that read none";
    // Tall footers must have broken pages for the case to test the break.
    if (c.InnerHeight >= 45 || c.OuterHeight >= 300) {
      EXPECT_FALSE(brokenAt.empty());
    }
    // Where no footer breaks a page, no record is read twice.
    if (brokenAt.empty()) {
      EXPECT_LE(fetches, records + 4);
    }
  }
}

// A group over a number column breaks where the value changes, and a NULL
// is a value of its own: equal to the NULL beside it, different from zero
// and from every number. Integer columns of each width and a float column
// must break alike.
TEST(NumberGroups, BreakAtEveryChangeAndTellNullFromZero) {
  const std::vector<Variant> values = {1,     1,    Variant::Null(), Variant::Null(), 0, 0, Variant::Null(),
                                       7,     7,    -7,              -7,              0, 32767};
  const std::vector<std::string> headers = {"1", "", "0", "", "7", "-7", "0", "32767"};
  const struct {
    TFieldType Type;
    const char* Name;
  } cases[] = {{ftInteger, "integer"}, {ftSmallint, "smallint"}, {ftLargeint, "largeint"}, {ftFloat, "float"}};
  TFixedTextMetrics metrics;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TMemoryDataSet data;
    data.FieldDefs().Add("Seq", ftInteger);
    data.FieldDefs().Add("Value", c.Type);
    data.Open();
    for (std::size_t i = 0; i < values.size(); ++i)
      data.AppendRecord({static_cast<int>(i), values[i]});
    TReport report;
    report.DataSet = &data;
    report.Detail.Height = 14;
    TReportGroup& group = report.AddGroup("Value");
    group.FieldName = "Value";
    group.Header.Height = 14;
    auto* shown = group.Header.Add<TReportFieldText>(0, 0, 100, 14);
    shown->DataSet = &data;
    shown->FieldName = "Value";
    // A footer that reads the record makes the layout step back at each break.
    group.Footer.Height = 14;
    auto* last = group.Footer.Add<TReportFieldText>(0, 0, 100, 14);
    last->DataSet = &data;
    last->FieldName = "Seq";
    const TPageModel& model = report.Layout(metrics);
    std::vector<std::string> printed, lastRows;
    for (const TReportPage& page : model.Pages) {
      for (const std::string& text : page.Texts("ValueHeader"))
        printed.push_back(text);
      for (const std::string& text : page.Texts("ValueFooter"))
        lastRows.push_back(text);
    }
    EXPECT_EQ(printed, headers);
    EXPECT_EQ(lastRows, (std::vector<std::string>{"1", "3", "5", "6", "8", "10", "11", "12"}));
  }
}

// --- An invoice with lines -----------------------------------------------------

class InvoiceReportTest : public ::testing::Test {
protected:
  void SetUp() override {
    invoices.FieldDefs().Add("ARInvoiceID", ftInteger);
    invoices.FieldDefs().Add("InvoiceNo", ftString, 10);
    invoices.FieldDefs().Add("ShipToName", ftString, 30);
    invoices.Open();
    invoices.AppendRecord({1, "1001", ""});
    invoices.AppendRecord({2, "1002", "Warehouse Two"});
    invoices.AppendRecord({3, "1003", ""});
    invoices.First();
    source.SetDataSet(&invoices);

    lines.FieldDefs().Add("ARInvoiceID", ftInteger);
    lines.FieldDefs().Add("Seq", ftInteger);
    lines.FieldDefs().Add("ExtAmount", ftFloat);
    lines.SetIndexFieldNames("ARInvoiceID;Seq");
    lines.Open();
    const int lineCounts[] = {3, 80, 1};
    for (int invoice = 1; invoice <= 3; ++invoice)
      for (int seq = 1; seq <= lineCounts[invoice - 1]; ++seq) {
        const double amount = seq * 1.25 + invoice;
        lines.AppendRecord({invoice, seq, amount});
        invoiceTotals[invoice] += amount;
      }
    lines.SetMasterSource(&source);
    lines.SetMasterFields("ARInvoiceID");

    report.DataSet = &invoices;
    report.HasPageHeader = report.HasPageFooter = true;
    report.PrintIfEmpty = false;

    // One master band per invoice, each invoice on a page of its own.
    TReportBand& master = report.Detail;
    master.Height = 120;
    master.ForceNewPage = true;
    master.Add<TReportLabel>(0, 0, 200, 30, "Invoice");
    auto* number = master.Add<TReportFieldText>(300, 0, 100, 20);
    number->DataSet = &invoices;
    number->FieldName = "InvoiceNo";
    auto* shipTo = master.Add<TReportFieldText>(0, 40, 200, 20);
    shipTo->Name = "ShipTo";
    shipTo->DataSet = &invoices;
    shipTo->FieldName = "ShipToName";
    auto* same = master.Add<TReportLabel>(0, 40, 200, 20, "Same");
    same->Name = "Same";
    master.BeforePrint = [this, shipTo, same](TReportBand&, bool&) {
      pageWithinInvoice = 1;
      linesPrinted = 0;
      const bool none = invoices.FieldByName("ShipToName")->AsString().empty();
      shipTo->Visible = !none;
      same->Visible = none;
    };

    TReportSubDetail& detail = report.AddSubDetail("Lines");
    detail.DataSet = &lines;
    detail.Band.Height = 16;
    auto* amount = detail.Band.Add<TReportExpression>(300, 0, 100, 16);
    amount->DataSet = &lines;
    amount->FieldName = "ExtAmount";
    amount->Mask = "0.00";
    detail.Band.Add<TReportShape>(295, 0, 1, 16)->Shape = TReportShape::VerticalLine;
    detail.Band.AfterPrint = [this](TReportBand&, bool printed) { linesPrinted += printed ? 1 : 0; };
    detail.HasFooter = true;
    detail.Footer.Height = 30;
    auto* total = detail.Footer.Add<TReportExpression>(300, 5, 100, 16);
    total->Function = TReportExpression::Sum;
    total->DataSet = &lines;
    total->FieldName = "ExtAmount";
    total->Mask = "0.00";
    total->Master = &detail.Band;
    total->ResetAfterPrint = true;

    TReportBand& message = detail.Footer.Child();
    message.AlignToBottom = true;
    message.Height = 40;
    message.Add<TReportLabel>(0, 0, 400, 20, "Thank you for your business");
    auto* lineCount = message.Add<TReportExpression>(300, 20, 100, 16);
    lineCount->Function = TReportExpression::Count;
    lineCount->DataSet = &lines;
    lineCount->FieldName = "ExtAmount";
    lineCount->Master = &detail.Band;
    lineCount->ResetAfterPrint = true;

    // The heading repeats only on continuation pages, with the page number
    // within the invoice.
    report.PageHeader.Height = 40;
    auto* pageLabel = report.PageHeader.Add<TReportLabel>(300, 0, 100, 20);
    report.PageHeader.BeforePrint = [this, pageLabel](TReportBand&, bool& print) {
      print = linesPrinted > 0;
      if (print)
        pageLabel->Text = "Page " + std::to_string(++pageWithinInvoice);
    };
    report.PageFooter.Height = 20;
    report.PageFooter.Add<TReportLabel>(0, 0, 300, 18, "Company Ltd.");
  }

  TMemoryDataSet invoices, lines;
  TDataSource source;
  TReport report;
  TFixedTextMetrics metrics;
  std::map<int, double> invoiceTotals;
  int pageWithinInvoice = 0;
  int linesPrinted = 0;
};

TEST_F(InvoiceReportTest, ContinuationPagesCarryTheHeaderAndTheMessageSitsAtTheBottom) {
  const TPageModel& model = report.Layout(metrics);
  // Invoice 1001 on page 1; 1002's 80 lines on pages 2 and 3; 1003 on page 4.
  ASSERT_EQ(model.Pages.size(), 4u);
  auto invoiceOf = [](const TReportPage& page) {
    const auto texts = page.Texts("Detail");
    return texts.size() > 1 ? texts[1] : std::string();
  };
  EXPECT_EQ(invoiceOf(model.Pages[0]), "1001");
  EXPECT_EQ(invoiceOf(model.Pages[1]), "1002");
  EXPECT_EQ(invoiceOf(model.Pages[2]), "") << "no master band on a continuation page";
  EXPECT_EQ(invoiceOf(model.Pages[3]), "1003");

  EXPECT_TRUE(model.Pages[0].Texts("PageHeader").empty()) << "a first page has no page header";
  EXPECT_TRUE(model.Pages[1].Texts("PageHeader").empty());
  EXPECT_EQ(model.Pages[2].Texts("PageHeader"), std::vector<std::string>{"Page 2"});
  EXPECT_TRUE(model.Pages[3].Texts("PageHeader").empty());

  // Ship-to: "Same" when the invoice has none, the name otherwise.
  EXPECT_NE(model.Pages[0].FindText("Same"), nullptr);
  EXPECT_NE(model.Pages[1].FindText("Warehouse Two"), nullptr);
  EXPECT_EQ(model.Pages[1].FindText("Same"), nullptr);

  // Each invoice's total, then the message band at the bottom of the body.
  char expected[3][32];
  for (int i = 0; i < 3; ++i)
    std::snprintf(expected[i], sizeof expected[i], "%.2f", invoiceTotals[i + 1]);
  EXPECT_EQ(model.Pages[0].Texts("LinesFooter"), std::vector<std::string>{expected[0]});
  EXPECT_TRUE(model.Pages[1].Texts("LinesFooter").empty());
  EXPECT_EQ(model.Pages[2].Texts("LinesFooter"), std::vector<std::string>{expected[1]});
  EXPECT_EQ(model.Pages[3].Texts("LinesFooter"), std::vector<std::string>{expected[2]});
  // The bottom band's line count resets after printing: each invoice's own.
  const std::map<int, std::string> lineCounts = {{0, "3"}, {2, "80"}, {3, "1"}};
  for (const auto& [page, count] : lineCounts) {
    const auto message = ItemsOfBand(model.Pages[page], "LinesFooterChild");
    ASSERT_EQ(message.size(), 2u) << page;
    EXPECT_DOUBLE_EQ(message[0]->Rect.Top, BodyBottom(report) - 40) << page;
    EXPECT_EQ(model.Pages[page].Texts("LinesFooterChild"),
              (std::vector<std::string>{"Thank you for your business", count}))
        << page;
  }
  EXPECT_TRUE(ItemsOfBand(model.Pages[1], "LinesFooterChild").empty());

  // The column rules run the full height of each line.
  int rules = 0;
  for (const TPageItem& item : model.Pages[0].Items)
    if (item.Kind == TPageItem::Line) {
      EXPECT_DOUBLE_EQ(item.Rect.Height, 16);
      ++rules;
    }
  EXPECT_EQ(rules, 3);
  int linesOnPages = 0;
  for (const TReportPage& page : model.Pages)
    linesOnPages += static_cast<int>(page.Texts("Lines").size());
  EXPECT_EQ(linesOnPages, 84);
}

TEST_F(InvoiceReportTest, LinesReopenedForEachInvoiceAreReadThroughTheirNewFields) {
  // A lines query reopened per invoice makes its fields anew each time: the
  // line amounts and the sums must follow them, not the first invoice's.
  auto masterBefore = report.Detail.BeforePrint;
  report.Detail.BeforePrint = [this, masterBefore](TReportBand& band, bool& print) {
    masterBefore(band, print);
    lines.Close();
    lines.Open();
  };
  ASSERT_TRUE(lines.DefaultFields());
  const TPageModel& model = report.Layout(metrics);
  ASSERT_EQ(model.Pages.size(), 4u);
  std::vector<std::string> totals, lastLines;
  for (const TReportPage& page : model.Pages) {
    for (const std::string& text : page.Texts("LinesFooter"))
      totals.push_back(text);
    if (!page.Texts("Lines").empty())
      lastLines.push_back(page.Texts("Lines").back());
  }
  std::vector<std::string> expected;
  for (int invoice = 1; invoice <= 3; ++invoice) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", invoiceTotals[invoice]);
    expected.push_back(text);
  }
  EXPECT_EQ(totals, expected);
  // The last line of 1001 (seq 3), of each page of 1002, and of 1003 (seq 1).
  ASSERT_EQ(lastLines.size(), 4u);
  EXPECT_EQ(lastLines.front(), "4.75");
  EXPECT_EQ(lastLines.back(), "4.25");
}

TEST_F(InvoiceReportTest, AFailingHandlerLeavesNoModelAndTheDataWhereItWas) {
  invoices.Locate("ARInvoiceID", 2, 0);
  report.Detail.Child().BeforePrint = [this](TReportBand&, bool&) {
    if (invoices.FieldByName("ARInvoiceID")->AsInteger() == 3)
      throw std::runtime_error("printer out of paper");
  };
  EXPECT_THROW(report.Layout(metrics), std::runtime_error);
  EXPECT_TRUE(report.Model().Pages.empty());
  EXPECT_EQ(invoices.FieldByName("ARInvoiceID")->AsInteger(), 2);
}

TEST(LineBreaking, BreaksAtBlanksAndInsideWordsOnlyWhenNeeded) {
  TFixedTextMetrics metrics;
  TReportFont font;
  font.Size = 9;  // 6 report pixels per character
  struct Case {
    std::string text;
    double width;
    bool wrap;
    std::vector<std::string> lines;
  } cases[] = {
      {"one two three", 60, true, {"one two", "three"}},  // a wrapped line starts at its word
      {"one two three", 60, false, {"one two three"}},    {"abcdefghijklmnop", 36, true, {"abcdef", "ghijkl", "mnop"}},
      {"a\r\nb\nc\rd", 600, false, {"a", "b", "c", "d"}}, {"", 60, true, {""}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BreakLines(metrics, font, c.text, c.width, c.wrap), c.lines) << c.text;
}

}  // namespace
}  // namespace plat

// Report bands, controls and the layout of a report into its page model.
#include "platform/report/Report.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "engine/library/text/DateTimeText.h"
#include "engine/library/text/NumberText.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"
#include "platform/data/StandardFields.h"

namespace plat {

// --- Controls ----------------------------------------------------------------

namespace {

// Most texts of a report are one short line: those skip the line breaker
// and its copies.
bool ReportTextFitsOneLine(TTextMetrics& metrics, const TReportFont& font, const std::string& text, double width,
                           bool wordWrap) {
  // A plain loop: find_first_of searches its set of two once per character.
  for (const char c : text)
    if (c == '\n' || c == '\r')
      return false;
  return !wordWrap || width <= 0 || metrics.TextWidth(font, text) <= width;
}

}  // namespace

double TReportControl::NeededHeight(TTextMetrics& metrics) const {
  if (!Stretch)
    return Bounds.Height;
  const std::size_t lines = ReportTextFitsOneLine(metrics, Font, Text, Bounds.Width, true)
                                ? 1
                                : BreakLines(metrics, Font, Text, Bounds.Width, true).size();
  return std::max(Bounds.Height, static_cast<double>(lines) * metrics.LineHeight(Font));
}

void TReportControl::Place(TReport& report, TReportPage& page, double x, double y, double height) {
  // Built in its place: moving a finished item in costs as much again.
  TPageItem& item = page.Items.emplace_back();
  item.Kind = TPageItem::Text;
  item.Rect = {x, y, Bounds.Width, height};
  const bool wrap = WordWrap || Stretch;
  item.Lines = ReportTextFitsOneLine(*report.metrics_, Font, Text, Bounds.Width, wrap)
                   ? page.KeepLine(Text)
                   : page.KeepLines(BreakLines(*report.metrics_, Font, Text, Bounds.Width, wrap));
  if (!(placedFrom_ == Font)) {
    placedFont_ = TPageFont(Font);
    placedFrom_ = Font;
  }
  item.Font = placedFont_;
  item.Alignment = Alignment;
  item.Color = Color;
  if (band_)
    item.Band = band_->PageBand();
}

TField* TReportFieldLink::Get(TDataSet& dataSet, const std::string& fieldName, unsigned run) {
  if (!field_ || run_ != run || dataSet_ != &dataSet || stamp_ != dataSet.Fields().Stamp()) {
    field_ = dataSet.FieldByName(fieldName);
    dataSet_ = &dataSet;
    stamp_ = dataSet.Fields().Stamp();
    run_ = run;
  }
  return field_;
}

void TReportFieldText::Prepare(TReport& report) {
  Text.clear();
  if (!DataSet)
    return;
  Text = link_.Get(*DataSet, FieldName, report.layoutRun_)->DisplayText();
}

TField* TReportExpression::Field() const {
  const TReport* report = Band() ? &Band()->Report() : nullptr;
  return report ? link_.Get(*DataSet, FieldName, report->layoutRun_) : DataSet->FieldByName(FieldName);
}

TField* TReportFields::Get(TDataSet& dataSet, const char* name) {
  // Stamps are never shared between field lists, so a stamp names the
  // dataset too.
  if (stamp_ != dataSet.Fields().Stamp()) {
    known_.clear();
    stamp_ = dataSet.Fields().Stamp();
  }
  auto known = std::find_if(known_.begin(), known_.end(), [name](const TKnown& f) { return f.Name == name; });
  if (known == known_.end())
    known = std::find_if(known_.begin(), known_.end(), [name](const TKnown& f) { return std::strcmp(f.Name, name) == 0; });
  if (known != known_.end())
    return known->Field;
  TField* field = dataSet.FieldByName(name);
  known_.push_back({name, field});
  return field;
}

double TReportExpression::CurrentValue() const {
  if (Value)
    return Value();
  if (!DataSet)
    return 0;
  double value = 0;
  Field()->GetFloat(value);
  return value;
}

void TReportExpression::Accumulate() {
  if (Function == None)
    return;
  double value = 0;
  if (Value)
    value = Value();
  else if (DataSet && !Field()->GetFloat(value))
    return;  // a null value is not counted, as the platform's aggregates skip them
  total_ += value;
  ++count_;
}

void TReportExpression::Prepare(TReport& report) {
  if (Function != None) {
    Text = kestro::FormatFloat(Function == Count && Mask.empty() ? "0" : Mask, Total(), report.Format);
    return;
  }
  if (!Value && DataSet) {
    TField* field = Field();
    if (Mask.empty() || field->IsNull()) {
      Text = field->DisplayText();
      return;
    }
  }
  Text = kestro::FormatFloat(Mask, CurrentValue(), report.Format);
}

void TReportSystemData::Prepare(TReport& report) {
  switch (Kind) {
    case PageNumber:
      Text = Prefix + std::to_string(report.PageNumber());
      break;
    case Date:
      Text = Prefix +
             kestro::FormatDateTime(report.Format.ShortDateFormat, report.Format.CurrentDateTime(), report.Format);
      break;
    case Time:
      Text =
          Prefix + kestro::FormatDateTime(report.Format.LongTimeFormat, report.Format.CurrentDateTime(), report.Format);
      break;
    case DateTime:
      Text = Prefix + kestro::FormatDateTime(report.Format.ShortDateFormat + " " + report.Format.LongTimeFormat,
                                             report.Format.CurrentDateTime(), report.Format);
      break;
    case ReportTitle:
      Text = Prefix + report.Title;
      break;
  }
}

void TReportShape::Place(TReport&, TReportPage& page, double x, double y, double height) {
  TPageItem& item = page.Items.emplace_back();
  if (Band())
    item.Band = Band()->PageBand();
  item.Color = Color;
  const bool filled = Shape == Rectangle && Filled;
  const std::uint32_t fill = Shape == Rectangle ? Fill : 0xFFFFFF;
  if (!(placedPen_.Width() == PenWidth && placedPen_.Filled() == filled && placedPen_.Fill() == fill))
    placedPen_ = TPagePen(PenWidth, filled, fill);
  item.Pen = placedPen_;
  switch (Shape) {
    case HorizontalLine:
      item.Kind = TPageItem::Line;
      item.Rect = {x, y + height / 2, Bounds.Width, 0};
      break;
    case VerticalLine:
      item.Kind = TPageItem::Line;
      item.Rect = {x + Bounds.Width / 2, y, 0, height};
      break;
    case Rectangle:
      item.Kind = TPageItem::Box;
      item.Rect = {x, y, Bounds.Width, height};
      break;
  }
}

void TReportImage::Place(TReport&, TReportPage& page, double x, double y, double height) {
  QImage picture = Picture;
  if (DataSet && !FieldName.empty()) {
    std::vector<uint8_t> bytes;
    TField* field = DataSet->FieldByName(FieldName);
    picture = QImage();
    if (!field->IsNull() && DataSet->GetBlobFieldData(field->FieldNo(), bytes) > 0)
      picture.loadFromData(bytes.data(), static_cast<int>(bytes.size()));
  }
  if (picture.isNull())
    return;
  TPageItem item;
  item.Kind = TPageItem::Image;
  if (Band())
    item.Band = Band()->PageBand();
  item.Rect = Stretched
                  ? TReportRect{x, y, Bounds.Width, height}
                  : TReportRect{x, y, static_cast<double>(picture.width()), static_cast<double>(picture.height())};
  page.KeepPicture(item, std::move(picture));
  page.Items.push_back(item);
}

// --- Bands -------------------------------------------------------------------

TReportBand::TReportBand(TReport& report, TBandKind kind, std::string name)
    : report_(report), kind_(kind), name_(std::move(name)), pageBand_(name_) {}

TReportFont TReportBand::DefaultFont() const { return report_.Font; }

void TReportBand::AdoptControl(std::unique_ptr<TReportControl> control) {
  control->band_ = this;
  controls_.push_back(std::move(control));
}

TReportControl* TReportBand::FindControl(const std::string& name) const {
  for (const auto& control : controls_)
    if (control->Name == name)
      return control.get();
  return nullptr;
}

TReportBand& TReportBand::Child() {
  if (!child_)
    child_ = std::make_unique<TReportBand>(report_, TBandKind::Child, name_ + "Child");
  return *child_;
}

TReportGroup::TReportGroup(TReport& report, std::string name)
    : Header(report, TBandKind::GroupHeader, name + "Header"),
      Footer(report, TBandKind::GroupFooter, name + "Footer") {}

TReportSubDetail::TReportSubDetail(TReport& report, std::string name)
    : Band(report, TBandKind::SubDetail, name),
      Header(report, TBandKind::GroupHeader, name + "Header"),
      Footer(report, TBandKind::GroupFooter, name + "Footer") {}

// --- Layout ------------------------------------------------------------------

namespace {

// A group's value on one record. Groups are mostly over integer columns (an
// item, a customer, a type), read at every record twice: such a value is
// kept as the number itself, which compares as its Variant would (nulls
// equal each other and nothing else), without making and comparing one.
struct TGroupValue {
  bool Integer = false;
  bool Null = false;
  std::int64_t Number = 0;
  Variant Value;  // when not Integer

  Variant AsVariant() const {
    if (!Integer)
      return Value;
    return Null ? Variant::Null() : Variant::Int64(Number);
  }
  bool operator==(const TGroupValue& other) const {
    if (Integer && other.Integer)
      return Null == other.Null && Number == other.Number;
    if (!Integer && !other.Integer)
      return Value == other.Value;
    return AsVariant() == other.AsVariant();
  }
};

}  // namespace

// One run of the layout: the page being filled, where the next band goes,
// and the expressions each band's prints count for.
class TReportLayout {
public:
  TReportLayout(TReport& report, TTextMetrics& metrics) : report_(report), metrics_(metrics) {}

  void Run();

private:
  bool IsPageBand(const TReportBand& band) const {
    return band.Kind() == TBandKind::PageHeader || band.Kind() == TBandKind::PageFooter ||
           band.Kind() == TBandKind::ColumnHeader;
  }
  double BodyBottom() const {
    return report_.Paper.Height - report_.BottomMargin - (report_.HasPageFooter ? report_.PageFooter.Height : 0);
  }
  TReportPage& Page() { return report_.model_.Pages.back(); }

  void CollectExpressions(TReportBand& band);
  void StartPage();
  void EndPage();
  void BreakPage() {
    EndPage();
    StartPage();
  }
  double PrepareBand(TReportBand& band);
  void PrintBand(TReportBand& band);
  void PrintChild(TReportBand& child);
  void CountAndReset(TReportBand& band);
  void PlaceBand(TReportBand& band, double top, double height);
  // Into is refilled in place: the run keeps three lists a row.
  void GroupValues(std::vector<TGroupValue>& into);
  void PrintSubDetail(TReportSubDetail& subDetail);
  void PrintGroupFooters(std::size_t from);
  // Whether the band prints the same wherever the dataset stands: nothing
  // on it, no handler, no child, no total counting its prints.
  bool BandIgnoresRecord(const TReportBand& band) const;
  // Whether the footers from From on must see the group's last record: one
  // of them reads it, or they may break the page, whose bands may read it.
  bool FootersNeedLastRecord(std::size_t from) const;

  // The expressions a band's print counts for, and those shown on it that
  // reset after it printed: found once, not at every print.
  struct TBandExpressions {
    std::vector<TReportExpression*> Counted, Resetting;
  };

  TReport& report_;
  TTextMetrics& metrics_;
  double y_ = 0;
  bool bodyPrinted_ = false;
  std::vector<TReportExpression*> expressions_;
  std::unordered_map<const TReportBand*, TBandExpressions> bandExpressions_;
  std::vector<TReportFieldLink> groupFields_;  // by group, for those on a field
  // By group: the field its link last gave, with the stamp of its field
  // list, and that field as an integer field (null when it is none), found
  // again only when the field or its list changes.
  struct TGroupField {
    TField* Field = nullptr;
    std::uint64_t Stamp = 0;
    TIntegerField* Integer = nullptr;
  };
  std::vector<TGroupField> groupIntegers_;
  // The page being laid out grows its items in this room, kept from page to
  // page; a finished page's items move to room of their size in its store,
  // which would otherwise keep every smaller room the page grew out of.
  TPageItems growing_;
  TPageAllocator<TPageItem> store_;
};

void TReportLayout::CollectExpressions(TReportBand& band) {
  for (const auto& control : band.Controls())
    if (auto* expression = dynamic_cast<TReportExpression*>(control.get())) {
      expressions_.push_back(expression);
      if (expression->ResetAfterPrint)
        bandExpressions_[&band].Resetting.push_back(expression);
    }
  if (band.ChildBand())
    CollectExpressions(*band.ChildBand());
}

void TReportLayout::StartPage() {
  TReport& r = report_;
  r.model_.Pages.push_back({});
  Page().ShareStoreWith(r.model_.Pages.size() > 1 ? r.model_.Pages[r.model_.Pages.size() - 2] : Page());
  store_ = Page().Items.get_allocator();
  growing_.clear();
  Page().Items.swap(growing_);
  Page().Number = ++r.pageNumber_;
  y_ = r.TopMargin;
  bodyPrinted_ = false;
  if (r.HasPageHeader)
    PrintBand(r.PageHeader);
  if (r.pageNumber_ == 1 && r.HasTitle)
    PrintBand(r.TitleBand);
  if (r.HasColumnHeader)
    PrintBand(r.ColumnHeader);
}

void TReportLayout::EndPage() {
  TReport& r = report_;
  if (r.HasPageFooter) {
    bool print = true;
    if (r.PageFooter.BeforePrint)
      r.PageFooter.BeforePrint(r.PageFooter, print);
    if (print) {
      const double height = PrepareBand(r.PageFooter);
      PlaceBand(r.PageFooter, r.Paper.Height - r.BottomMargin - height, height);
      CountAndReset(r.PageFooter);
    }
    if (r.PageFooter.AfterPrint)
      r.PageFooter.AfterPrint(r.PageFooter, print);
  }
  TPageItems fitted(store_);
  fitted.reserve(Page().Items.size());
  fitted.assign(Page().Items.begin(), Page().Items.end());
  Page().Items.swap(fitted);
  growing_ = std::move(fitted);
  if (r.OnPageFinished)
    r.OnPageFinished(r.pageNumber_);
}

// Computes the controls' texts and runs their handlers; returns the band's
// height with its stretching controls grown.
double TReportLayout::PrepareBand(TReportBand& band) {
  double height = band.Height;
  for (const auto& control : band.Controls()) {
    control->Prepare(report_);
    if (control->BeforePrint)
      control->BeforePrint(*control);
    if (control->Visible && control->Stretch)
      height = std::max(height, band.Height + control->NeededHeight(metrics_) - control->Bounds.Height);
  }
  return height;
}

void TReportLayout::PlaceBand(TReportBand& band, double top, double height) {
  const double left = report_.LeftMargin;
  for (const auto& control : band.Controls()) {
    if (!control->Visible)
      continue;
    double controlHeight = control->Bounds.Height;
    if (control->Stretch)
      controlHeight = control->NeededHeight(metrics_);
    else if (control->SpansBand())
      controlHeight = height - control->Bounds.Top;
    control->Place(report_, Page(), left + control->Bounds.Left, top + control->Bounds.Top, controlHeight);
  }
}

void TReportLayout::PrintBand(TReportBand& band) {
  bool print = true;
  if (band.BeforePrint)
    band.BeforePrint(band, print);
  if (!print) {
    if (band.AfterPrint)
      band.AfterPrint(band, false);
    return;
  }
  if (!IsPageBand(band)) {
    if (band.ForceNewPage && bodyPrinted_)
      BreakPage();
  }
  double height = PrepareBand(band);
  if (!IsPageBand(band) && bodyPrinted_ && y_ + height > BodyBottom()) {
    BreakPage();
    height = PrepareBand(band);  // page numbers and handlers see the new page
  }
  PlaceBand(band, y_, height);
  y_ += height;
  if (!IsPageBand(band) && band.Kind() != TBandKind::Title)
    bodyPrinted_ = true;

  CountAndReset(band);
  if (band.AfterPrint)
    band.AfterPrint(band, true);
  if (band.ChildBand())
    PrintChild(*band.ChildBand());
}

// A printed band counts for the expressions it masters; totals shown on it
// that reset after printing start again. Every place a band is printed
// (flowing, at the page bottom, as the page footer) runs this once.
void TReportLayout::CountAndReset(TReportBand& band) {
  const auto found = bandExpressions_.find(&band);
  if (found == bandExpressions_.end())
    return;
  for (TReportExpression* expression : found->second.Counted)
    expression->Accumulate();
  for (TReportExpression* expression : found->second.Resetting)
    expression->Reset();
}

void TReportLayout::PrintChild(TReportBand& child) {
  if (!child.AlignToBottom) {
    PrintBand(child);
    return;
  }
  bool print = true;
  if (child.BeforePrint)
    child.BeforePrint(child, print);
  if (print) {
    double height = PrepareBand(child);
    if (y_ + height > BodyBottom()) {
      BreakPage();
      height = PrepareBand(child);
    }
    const double top = BodyBottom() - height;
    PlaceBand(child, top, height);
    y_ = top + height;
    bodyPrinted_ = true;
    CountAndReset(child);
  }
  if (child.AfterPrint)
    child.AfterPrint(child, print);
}

void TReportLayout::GroupValues(std::vector<TGroupValue>& into) {
  const auto& groups = report_.Groups();
  groupFields_.resize(groups.size());
  groupIntegers_.resize(groups.size());
  into.resize(groups.size());
  for (std::size_t i = 0; i < groups.size(); ++i) {
    TGroupValue& value = into[i];
    if (groups[i]->Expression) {
      value.Integer = false;
      value.Value = groups[i]->Expression();
      continue;
    }
    TField* field = groupFields_[i].Get(*report_.DataSet, groups[i]->FieldName, report_.layoutRun_);
    TGroupField& known = groupIntegers_[i];
    const std::uint64_t stamp = report_.DataSet->Fields().Stamp();
    if (known.Field != field || known.Stamp != stamp) {
      known.Field = field;
      known.Stamp = stamp;
      // A data field of an integer type reads its value as it stands; a
      // calculated or looked-up one goes by its Variant as before.
      known.Integer = field->FieldKind() == fkData ? dynamic_cast<TIntegerField*>(field) : nullptr;
    }
    TIntegerField* const integer = known.Integer;
    value.Integer = integer != nullptr;
    if (integer) {
      value.Null = !integer->GetValue(value.Number);
      if (value.Null)
        value.Number = 0;
    } else {
      value.Value = field->Value();
    }
  }
}

void TReportLayout::PrintSubDetail(TReportSubDetail& subDetail) {
  TDataSet* lines = subDetail.DataSet;
  if (!lines || !lines->Active())
    return;
  lines->First();
  if (lines->Eof() && !subDetail.PrintIfEmpty)
    return;
  if (subDetail.HasHeader)
    PrintBand(subDetail.Header);
  for (; !lines->Eof(); lines->Next())
    PrintBand(subDetail.Band);
  if (subDetail.HasFooter)
    PrintBand(subDetail.Footer);
}

void TReportLayout::PrintGroupFooters(std::size_t from) {
  const auto& groups = report_.Groups();
  for (std::size_t i = groups.size(); i-- > from;)
    if (groups[i]->HasFooter)
      PrintBand(groups[i]->Footer);
}

bool TReportLayout::BandIgnoresRecord(const TReportBand& band) const {
  if (!band.Controls().empty() || band.BeforePrint || band.AfterPrint || band.ChildBand() || band.ForceNewPage)
    return false;
  const auto found = bandExpressions_.find(&band);
  return found == bandExpressions_.end() || found->second.Counted.empty();
}

bool TReportLayout::FootersNeedLastRecord(std::size_t from) const {
  const auto& groups = report_.Groups();
  double y = y_;
  for (std::size_t i = groups.size(); i-- > from;) {
    if (!groups[i]->HasFooter)
      continue;
    if (!BandIgnoresRecord(groups[i]->Footer))
      return true;
    y += std::max(0.0, groups[i]->Footer.Height);
    if (y > BodyBottom())
      return true;
  }
  return false;
}

void TReportLayout::Run() {
  TReport& r = report_;
  auto collect = [this](TReportBand& band) { CollectExpressions(band); };
  for (TReportBand* band : {&r.TitleBand, &r.PageHeader, &r.ColumnHeader, &r.Detail, &r.Summary, &r.PageFooter})
    collect(*band);
  for (const auto& group : r.Groups()) {
    collect(group->Header);
    collect(group->Footer);
  }
  for (const auto& subDetail : r.SubDetails()) {
    collect(subDetail->Band);
    collect(subDetail->Header);
    collect(subDetail->Footer);
  }
  for (TReportExpression* expression : expressions_) {
    expression->Reset();
    bandExpressions_[expression->Master ? expression->Master : &r.Detail].Counted.push_back(expression);
  }

  TDataSet* data = r.DataSet;
  const bool empty = !data || !data->Active() || data->IsEmpty();
  if (empty && !r.PrintIfEmpty)
    return;
  // A footer prints while the dataset shows its group's last record, which
  // the layout knows only once it has read the next one. A window of two
  // records held for the run turns that step back, and the step on again,
  // into a move within the window instead of two reads of the cursor. Empty
  // footers (a gap below a group) need no step back and no window, which
  // would cost its notices on every record.
  TDataSource window;
  TDataLink windowLink;
  const auto& groups = r.Groups();
  if (!empty && std::any_of(groups.begin(), groups.end(), [this](const auto& group) {
        return group->HasFooter && !BandIgnoresRecord(group->Footer);
      })) {
    windowLink.SetBufferCount(2);
    window.SetDataSet(data);
    windowLink.SetDataSource(&window);
  }
  StartPage();
  if (!empty) {
    data->First();
    std::vector<TGroupValue> previous, values, next;
    GroupValues(values);
    bool first = true;
    while (!data->Eof()) {
      std::size_t changed = 0;
      if (!first)
        while (changed < values.size() && values[changed] == previous[changed])
          ++changed;
      for (std::size_t i = changed; i < values.size(); ++i)
        PrintBand(r.Groups()[i]->Header);
      if (r.HasDetail)
        PrintBand(r.Detail);
      for (const auto& subDetail : r.SubDetails())
        PrintSubDetail(*subDetail);

      // Footers close before the next record's headers, while the dataset
      // still shows the group's last record.
      data->Next();
      if (data->Eof()) {
        PrintGroupFooters(0);
        break;
      }
      GroupValues(next);
      std::size_t closeFrom = 0;
      while (closeFrom < next.size() && next[closeFrom] == values[closeFrom])
        ++closeFrom;
      const bool closing = closeFrom < next.size();
      if (closing) {
        const bool stepBack = FootersNeedLastRecord(closeFrom);
        if (stepBack)
          data->Prior();
        PrintGroupFooters(closeFrom);
        if (stepBack)
          data->Next();
      }
      previous.swap(values);
      // The footers' handlers ran on the record before: read this one anew.
      if (closing)
        GroupValues(values);
      else
        values.swap(next);
      first = false;
    }
  }
  if (r.HasSummary)
    PrintBand(r.Summary);
  EndPage();
}

// --- The report --------------------------------------------------------------

TReport::TReport()
    : TitleBand(*this, TBandKind::Title, "Title"),
      PageHeader(*this, TBandKind::PageHeader, "PageHeader"),
      ColumnHeader(*this, TBandKind::ColumnHeader, "ColumnHeader"),
      Detail(*this, TBandKind::Detail, "Detail"),
      Summary(*this, TBandKind::Summary, "Summary"),
      PageFooter(*this, TBandKind::PageFooter, "PageFooter") {}

TReport::~TReport() = default;

TReportGroup& TReport::AddGroup(const std::string& name) {
  groups_.push_back(std::make_unique<TReportGroup>(*this, name));
  return *groups_.back();
}

TReportSubDetail& TReport::AddSubDetail(const std::string& name) {
  subDetails_.push_back(std::make_unique<TReportSubDetail>(*this, name));
  return *subDetails_.back();
}

namespace {

// Puts a dataset back on its record, also when the layout fails half way.
// Controls stay enabled: detail datasets follow their master through the
// same data events that controls receive.
class TDataSetPosition {
public:
  explicit TDataSetPosition(TDataSet* data) : data_(data && data->Active() ? data : nullptr) {
    if (data_ && !data_->IsEmpty())
      bookmark_ = data_->GetBookmark();
  }
  ~TDataSetPosition() {
    if (!data_)
      return;
    try {
      if (!bookmark_.empty() && data_->BookmarkValid(bookmark_))
        data_->GotoBookmark(bookmark_);
    } catch (...) {
      // The layout's own error is the one to report; the position is a courtesy.
    }
  }
  TDataSetPosition(const TDataSetPosition&) = delete;
  TDataSetPosition& operator=(const TDataSetPosition&) = delete;

private:
  TDataSet* data_;
  TBookmark bookmark_;
};

}  // namespace

const TPageModel& TReport::Layout(TTextMetrics& metrics) {
  model_ = TPageModel{Paper.Width, Paper.Height, {}};
  pageNumber_ = 0;
  metrics_ = &metrics;
  ++layoutRun_;
  try {
    std::vector<std::unique_ptr<TDataSetPosition>> positions;
    positions.push_back(std::make_unique<TDataSetPosition>(DataSet));
    for (const auto& subDetail : subDetails_)
      positions.push_back(std::make_unique<TDataSetPosition>(subDetail->DataSet));
    TReportLayout(*this, metrics).Run();
  } catch (...) {
    model_.Pages.clear();
    metrics_ = nullptr;
    throw;
  }
  metrics_ = nullptr;
  return model_;
}

void TReport::Preview(TTextMetrics& metrics) {
  Layout(metrics);
  if (OnPreview)
    OnPreview(*this);
}

}  // namespace plat

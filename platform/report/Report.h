// A banded report over a dataset, and its layout into a page model.
//
// Bands: title (once, first page), page header and column header (every
// page), group headers and footers on a field or an expression (nested, the
// first group outermost), detail (one per record), sub-details (one per
// record of a detail dataset, each with its own header and footer), child
// bands (after their parent, optionally at the page bottom), summary (once,
// at the end) and page footer (the bottom of every page). Before a band
// prints, its BeforePrint handler may change its height, its controls'
// texts, visibility, font or colour, or suppress it. A band that does not
// fit closes the page with its footer and opens the next with its headers.
//
// Positions and sizes are report pixels (96 per inch). Reports are used on
// one thread; layout moves the datasets and puts them back where they were.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/data/DataSet.h"
#include "platform/data/FormatSettings.h"
#include "platform/report/PageModel.h"

namespace plat {

class TReport;
class TReportBand;

enum class TBandKind {
  Title,
  PageHeader,
  ColumnHeader,
  GroupHeader,
  Detail,
  SubDetail,
  GroupFooter,
  Child,
  Summary,
  PageFooter
};

// --- Controls ----------------------------------------------------------------

class TReportControl {
public:
  virtual ~TReportControl() = default;

  std::string Name;
  TReportRect Bounds;  // relative to the band's top left
  TReportFont Font;
  std::uint32_t Color = 0x000000;
  TReportAlignment Alignment = TReportAlignment::Left;
  bool WordWrap = false;
  // The band grows with the control's text (a memo): the control keeps
  // Bounds.Height as its least height and takes as many lines as it needs.
  bool Stretch = false;
  bool Visible = true;
  // Runs before the control prints, after its text is computed; may change
  // Text, Visible, Font and Color.
  std::function<void(TReportControl&)> BeforePrint;
  // The text that prints (set by the report for field, expression and
  // system-data controls just before BeforePrint).
  std::string Text;

  TReportBand* Band() const { return band_; }

protected:
  friend class TReportBand;
  friend class TReportLayout;
  // Computes Text for the current record and page.
  virtual void Prepare(TReport& report) { (void)report; }
  // Places the control's items on the page at (x, y), the control's own top
  // left; Height is its height on this band.
  virtual void Place(TReport& report, TReportPage& page, double x, double y, double height);
  // How high the control wants to be (its text with word wrap when Stretch).
  virtual double NeededHeight(TTextMetrics& metrics) const;
  // Whether the control runs from its top to the band's bottom (a column rule).
  virtual bool SpansBand() const { return false; }

private:
  TReportBand* band_ = nullptr;
  TPageFont placedFont_;  // Font as last placed, kept once for its items
  // What placedFont_ was made from (both start as the default font): asked
  // for every text placed, where looking the kept font up again cost as
  // much as the comparison.
  TReportFont placedFrom_;
};

// A control's field, looked up by name once per layout run and again only
// when the dataset's fields change (a query reopened mid-run makes new
// ones), not once per record.
class TReportFieldLink {
public:
  TField* Get(TDataSet& dataSet, const std::string& fieldName, unsigned run);

private:
  TField* field_ = nullptr;
  TDataSet* dataSet_ = nullptr;
  uint64_t stamp_ = 0;
  unsigned run_ = 0;
};

// A dataset's fields by name, each found once while its field list stands
// (a reopened query makes new fields, and the list's stamp then moves), for
// a report whose computed texts read the query's fields on every row.
// Callers pass the same literal each time, so its address finds it first.
class TReportFields {
public:
  TField* Get(TDataSet& dataSet, const char* name);

private:
  struct TKnown {
    const char* Name;
    TField* Field;
  };
  std::vector<TKnown> known_;
  uint64_t stamp_ = 0;
};

// A fixed text.
class TReportLabel : public TReportControl {
public:
  explicit TReportLabel(std::string text = {}) { Text = std::move(text); }
};

// A field's display text (its DisplayFormat and OnGetText apply); empty for
// a null value.
class TReportFieldText : public TReportControl {
public:
  TDataSet* DataSet = nullptr;
  std::string FieldName;

protected:
  void Prepare(TReport& report) override;

private:
  TReportFieldLink link_;
};

// A value of the current record, or a sum or count over the records its
// master band has printed since the last reset. The value comes from
// Value when set, else from FieldName of DataSet. Mask formats numbers
// (FormatFloat); without a mask a field's display text prints.
class TReportExpression : public TReportControl {
public:
  enum TFunction { None, Sum, Count };
  TFunction Function = None;
  TDataSet* DataSet = nullptr;
  std::string FieldName;
  std::function<double()> Value;
  std::string Mask;
  // The band whose prints count a record; the report's detail band when null.
  TReportBand* Master = nullptr;
  // Resets the total after this control printed.
  bool ResetAfterPrint = false;

  void Reset() {
    total_ = 0;
    count_ = 0;
  }
  double Total() const { return Function == Count ? static_cast<double>(count_) : total_; }

protected:
  friend class TReportLayout;
  void Prepare(TReport& report) override;
  void Accumulate();

private:
  double CurrentValue() const;
  TField* Field() const;
  mutable TReportFieldLink link_;
  double total_ = 0;
  long long count_ = 0;
};

// Data of the run: the page number, the date, the time or the report's title,
// after the control's own Prefix.
class TReportSystemData : public TReportControl {
public:
  enum TKind { PageNumber, Date, Time, DateTime, ReportTitle };
  TKind Kind = PageNumber;
  std::string Prefix;

protected:
  void Prepare(TReport& report) override;
};

// A line, a box or a filled box.
class TReportShape : public TReportControl {
public:
  enum TShape { HorizontalLine, VerticalLine, Rectangle };
  TShape Shape = Rectangle;
  double PenWidth = 1;
  bool Filled = false;
  std::uint32_t Fill = 0xFFFFFF;

protected:
  void Place(TReport& report, TReportPage& page, double x, double y, double height) override;
  double NeededHeight(TTextMetrics&) const override { return Bounds.Height; }
  bool SpansBand() const override { return Shape == VerticalLine; }

private:
  TPagePen placedPen_;  // the pen as last placed, kept once for its items
};

// A picture: from a graphic field of DataSet, or Picture itself; stretched
// to the control's bounds when Stretched, else drawn at its own size.
class TReportImage : public TReportControl {
public:
  TDataSet* DataSet = nullptr;
  std::string FieldName;
  QImage Picture;
  bool Stretched = true;

protected:
  void Place(TReport& report, TReportPage& page, double x, double y, double height) override;
  double NeededHeight(TTextMetrics&) const override { return Bounds.Height; }
};

// --- Bands -------------------------------------------------------------------

class TReportBand {
public:
  TReportBand(TReport& report, TBandKind kind, std::string name);
  TReportBand(const TReportBand&) = delete;
  TReportBand& operator=(const TReportBand&) = delete;

  TBandKind Kind() const { return kind_; }
  const std::string& Name() const { return name_; }
  TReport& Report() const { return report_; }
  // The name as the items the band places refer to it.
  const TPageBand& PageBand() const { return pageBand_; }

  double Height = 20;
  // Starts a new page unless the page holds nothing but its headers.
  bool ForceNewPage = false;
  // A child band: placed at the page bottom, above the page footer.
  bool AlignToBottom = false;
  // Runs before the band prints; may change Height and the controls, or set
  // Print false to suppress the band (its expressions then count nothing).
  std::function<void(TReportBand& band, bool& print)> BeforePrint;
  // Runs after the band printed (or was suppressed).
  std::function<void(TReportBand& band, bool printed)> AfterPrint;

  // Adds a control owned by the band.
  template <typename T, typename... Args>
  T* Add(double left, double top, double width, double height, Args&&... args) {
    auto control = std::make_unique<T>(std::forward<Args>(args)...);
    control->Bounds = {left, top, width, height};
    control->Font = DefaultFont();
    T* raw = control.get();
    AdoptControl(std::move(control));
    return raw;
  }
  const std::vector<std::unique_ptr<TReportControl>>& Controls() const { return controls_; }
  TReportControl* FindControl(const std::string& name) const;

  // The child band printed after this one, created on first use.
  TReportBand& Child();
  TReportBand* ChildBand() const { return child_.get(); }

private:
  TReportFont DefaultFont() const;
  void AdoptControl(std::unique_ptr<TReportControl> control);

  TReport& report_;
  TBandKind kind_;
  std::string name_;
  TPageBand pageBand_;
  std::vector<std::unique_ptr<TReportControl>> controls_;
  std::unique_ptr<TReportBand> child_;
};

// A group: a header when the value of its field or expression changes, a
// footer after the last record of each run of equal values.
class TReportGroup {
public:
  TReportGroup(TReport& report, std::string name);
  std::string FieldName;                // of the report's dataset, or:
  std::function<Variant()> Expression;  // when set, used instead
  TReportBand Header;
  TReportBand Footer;
  bool HasFooter = true;
};

// Records of a detail dataset printed after each record of the report's
// dataset (the detail follows its master by a data link).
class TReportSubDetail {
public:
  TReportSubDetail(TReport& report, std::string name);
  TDataSet* DataSet = nullptr;
  TReportBand Band;
  TReportBand Header;  // printed before the first line when HasHeader
  TReportBand Footer;  // printed after the last line when HasFooter
  bool HasHeader = false;
  bool HasFooter = false;
  // Prints the header and footer also for a master record without lines.
  bool PrintIfEmpty = true;
};

// --- The report --------------------------------------------------------------

struct TPaper {
  double Width = kA4Width;
  double Height = kA4Height;
};

class TReport {
public:
  TReport();
  virtual ~TReport();
  TReport(const TReport&) = delete;
  TReport& operator=(const TReport&) = delete;

  std::string Title;
  TPaper Paper;
  double LeftMargin = 38, TopMargin = 38, RightMargin = 38, BottomMargin = 38;
  TReportFont Font;
  // With no record: lay out the bands that need no record (true), or no page.
  bool PrintIfEmpty = true;
  TDataSet* DataSet = nullptr;
  TFormatSettings Format;  // for masks and system dates; Format.Now gives the run's clock

  // The fixed bands; each prints only when enabled.
  TReportBand TitleBand, PageHeader, ColumnHeader, Detail, Summary, PageFooter;
  bool HasTitle = false, HasPageHeader = false, HasColumnHeader = false, HasDetail = true, HasSummary = false,
       HasPageFooter = false;

  TReportGroup& AddGroup(const std::string& name);
  TReportSubDetail& AddSubDetail(const std::string& name);
  const std::vector<std::unique_ptr<TReportGroup>>& Groups() const { return groups_; }
  const std::vector<std::unique_ptr<TReportSubDetail>>& SubDetails() const { return subDetails_; }

  // A notice after each finished page (its number); PageCount is final
  // once Layout returns.
  std::function<void(int page)> OnPageFinished;
  // Shows the laid-out report; Preview returns when this returns.
  std::function<void(TReport& report)> OnPreview;

  // Lays the report out into a new page model (the datasets are walked from
  // their first record and put back on their records). Raises what the
  // datasets and handlers raise; the model is then left empty.
  const TPageModel& Layout(TTextMetrics& metrics);
  const TPageModel& Model() const { return model_; }
  int PageCount() const { return static_cast<int>(model_.Pages.size()); }
  // The page being laid out (from 1), during layout.
  int PageNumber() const { return pageNumber_; }

  // Lays out with Metrics and hands the report to OnPreview.
  void Preview(TTextMetrics& metrics);

private:
  friend class TReportLayout;
  friend class TReportControl;
  friend class TReportFieldText;
  friend class TReportExpression;
  std::vector<std::unique_ptr<TReportGroup>> groups_;
  std::vector<std::unique_ptr<TReportSubDetail>> subDetails_;
  TPageModel model_;
  int pageNumber_ = 0;
  TTextMetrics* metrics_ = nullptr;  // during layout
  unsigned layoutRun_ = 0;           // counts the layouts, from 1
};

}  // namespace plat

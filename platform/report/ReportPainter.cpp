// Painting, PDF output, printing and the preview widget of the report layer.
#include "platform/report/ReportPainter.h"

#include <QFontMetricsF>
#include <QImage>

#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>

#include <algorithm>
#include <stdexcept>

#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"

namespace plat {

namespace {

// Turns a page model measured in report pixels into QPainter calls, with one scale factor standing
// between the model and the screen, printer or PDF device. WritePdf, PrintPages and the preview's
// paintEvent obtain that scale from their resolution or zoom and hand one page at a time to
// PaintPage. PrintPages settles the page range and the number of jobs, and reaches the device only
// through TReportPrinter, in the order BeginJob, NewPage between pages, EndJob. TQtTextMetrics
// measures with the same font and text conversion that PaintPage draws with, so measured and
// painted text agree.
QString PageText(const std::string& bytes) { return ToQString(bytes); }

// The size here is in plain points. That suits the 96-dpi measuring device; PaintPage replaces it
// with a size corrected for its own device.
QFont PageFont(const TReportFont& font) {
  QFont f(ToQString(font.Name));
  f.setPointSizeF(font.Size);
  f.setBold(font.Bold);
  f.setItalic(font.Italic);
  f.setUnderline(font.Underline);
  return f;
}

// Reads the colour as 0xRRGGBB and ignores the top byte: 0xFF8000 gives red 255, green 128, blue
// 0.
QColor PageColor(std::uint32_t rgb) { return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

QRectF Scaled(const TReportRect& r, double scale) {
  return QRectF(r.Left * scale, r.Top * scale, r.Width * scale, r.Height * scale);
}

// Report pixels become inches, then millimetres: at 96 pixels per inch, a width of 960 is 10
// inches, or 254 mm.
QPageSize PaperSize(const TPageModel& model) {
  return QPageSize(
      QSizeF(model.PaperWidth / kReportPixelsPerInch * 25.4, model.PaperHeight / kReportPixelsPerInch * 25.4),
      QPageSize::Millimeter);
}

}  // namespace

void PaintPage(QPainter& painter, const TPageModel& model, int index, double scale) {
  if (index < 0 || index >= static_cast<int>(model.Pages.size()))
    return;
  // Pairs with the restore at the end, so pens, brushes and fonts set for one page don't leak into
  // the caller's painter.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  const TReportPage& page = model.Pages[index];
  for (const TPageItem& item : page.Items) {
    const QRectF rect = Scaled(item.Rect, scale);
    switch (item.Kind) {
      case TPageItem::Text: {
        // Qt turns points into pixels with the device's logical dpi, so that dpi is divided out.
        // At scale 1 on a 120-dpi screen, 10 points become 10 * 96 / 120 = 8, which Qt draws 8 *
        // 120 / 72 = 13.3 pixels high, the same as 10 points at 96 dpi.
        QFont font = PageFont(item.Font);
        // A point is 96/72 report pixels, whatever the device's own resolution.
        font.setPointSizeF(item.Font->Size * scale * kReportPixelsPerInch / painter.device()->logicalDpiY());
        painter.setFont(font);
        painter.setPen(PageColor(item.Color));
        const Qt::Alignment horizontal = item.Alignment == TReportAlignment::Right    ? Qt::AlignRight
                                         : item.Alignment == TReportAlignment::Center ? Qt::AlignHCenter
                                                                                      : Qt::AlignLeft;
        // The lines share the item's height equally: a height of 60 with three lines puts them at
        // offsets 0, 20 and 40. The test avoids dividing by zero for an item without lines.
        const double lineHeight = item.Lines.empty() ? rect.height() : rect.height() / item.Lines.size();
        std::size_t i = 0;
        for (const std::string& text : item.Lines) {
          const QRectF line(rect.left(), rect.top() + lineHeight * static_cast<double>(i++), rect.width(), lineHeight);
          // The line breaks were already chosen in Lines, so Qt must not wrap or break the text
          // again.
          painter.drawText(line, horizontal | Qt::AlignTop | Qt::TextSingleLine, PageText(text));
        }
        break;
      }
      case TPageItem::Line:
        painter.setPen(QPen(PageColor(item.Color), item.Pen.Width() * scale));
        // The rectangle's corners are the end points, so a height of 0 gives a horizontal line and
        // a width of 0 a vertical one.
        painter.drawLine(rect.topLeft(), rect.bottomRight());
        break;
      case TPageItem::Box:
        painter.setPen(QPen(PageColor(item.Color), item.Pen.Width() * scale));
        painter.setBrush(item.Pen.Filled() ? QBrush(PageColor(item.Pen.Fill())) : Qt::NoBrush);
        painter.drawRect(rect);
        painter.setBrush(Qt::NoBrush);
        break;
      case TPageItem::Image:
        if (const QImage* picture = page.Picture(item))
          painter.drawImage(rect, *picture);
        break;
    }
  }
  painter.restore();
}

void WritePdf(const TPageModel& model, const std::string& fileName, const std::string& title) {
  QPdfWriter writer(FileNameToQString(fileName));
  writer.setTitle(PageText(title));
  // Page size, margins and resolution must be set before the painter begins, because beginning
  // opens the first page with them. Zero margins put (0, 0) at the paper's corner, as PaintPage
  // expects.
  writer.setPageSize(PaperSize(model));
  writer.setPageMargins(QMarginsF(0, 0, 0, 0));
  writer.setResolution(300);
  QPainter painter;
  if (!painter.begin(&writer))
    throw std::runtime_error("Cannot write the file " + fileName);
  const double scale = writer.resolution() / kReportPixelsPerInch;
  for (int i = 0; i < static_cast<int>(model.Pages.size()); ++i) {
    // Beginning the painter already opened page one; a call for the first page too would leave a
    // blank sheet in front.
    if (i > 0)
      writer.newPage();
    PaintPage(painter, model, i, scale);
  }
  painter.end();
}

bool AskPrintOptions(int pageCount, TPrintOptions& options) {
  TPrintDialogRequest request;
  request.AllowPageRange = true;
  request.MinPage = 1;
  // An empty report still offers the range 1 to 1, so the dialog never gets a maximum below its
  // minimum.
  request.MaxPage = std::max(pageCount, 1);
  request.AllPages = true;
  request.FromPage = 1;
  request.ToPage = request.MaxPage;
  request.Copies = 1;
  request.Collate = pageCount > 1;
  // The options are filled in only after this test, which is what leaves them unchanged on cancel.
  if (!Messages().PrintDialog(request))
    return false;
  options.FirstPage = request.AllPages ? 1 : request.FromPage;
  // 0 means up to the last page, so "all pages" doesn't depend on the count given to the dialog.
  options.LastPage = request.AllPages ? 0 : request.ToPage;
  options.Copies = std::max(request.Copies, 1);
  options.Collate = request.Collate;
  options.PrinterName = request.PrinterName;
  return true;
}

// The printer passed in is the one used; PrinterName in the options is not read here.
int PrintPages(const TPageModel& model, const std::string& title, TReportPrinter& printer,
               const TPrintOptions& options) {
  const int count = static_cast<int>(model.Pages.size());
  const int first = std::max(options.FirstPage, 1);
  // With 10 pages, a request for 3 to 20 prints 3 to 10. A request starting at 12 leaves first
  // above last, and the function returns 0 without touching the printer.
  const int last = options.LastPage <= 0 ? count : std::min(options.LastPage, count);
  const int copies = std::max(options.Copies, 1);
  if (count == 0 || first > last)
    return 0;
  // Three collated copies make three jobs of one copy each. Three uncollated copies make one job
  // carrying the count 3 if the printer can repeat pages itself; otherwise they also become three
  // jobs, so the sheets come out set by set.
  const bool jobPerCopy = (options.Collate && copies > 1) || printer.OwnCopyCount() < copies;
  const int jobs = jobPerCopy ? copies : 1;
  for (int job = 0; job < jobs; ++job) {
    double scale = 1;
    QPainter& painter = printer.BeginJob(model, title, jobPerCopy ? 1 : copies, scale);
    for (int page = first; page <= last; ++page) {
      if (page > first)
        printer.NewPage();
      // Page numbers in the options start at 1, indexes in the model at 0.
      PaintPage(painter, model, page - 1, scale);
    }
    printer.EndJob();
  }
  return jobs;
}

namespace {

class TSystemPrinterInfo : public TPrinterInfo {
public:
  bool HasDefaultPrinter() const override { return !QPrinterInfo::defaultPrinter().isNull(); }
  bool DefaultPaperIsA4() const override {
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    // Without a default printer the answer is false, not an error.
    return !info.isNull() && info.defaultPageSize().id() == QPageSize::A4;
  }
};

class TSystemPrinter : public TReportPrinter {
public:
  explicit TSystemPrinter(const std::string& name) : printer_(QPrinter::HighResolution) {
    if (!name.empty())
      printer_.setPrinterName(ToQString(name));
  }
  // A printer that can repeat pages takes up to 999 copies in one job; beyond that PrintPages
  // falls back to one job per copy.
  int OwnCopyCount() const override { return printer_.supportsMultipleCopies() ? 999 : 1; }
  QPainter& BeginJob(const TPageModel& model, const std::string& title, int copies, double& scale) override {
    printer_.setDocName(PageText(title));
    printer_.setPageSize(PaperSize(model));
    // Full page puts the origin at the paper's corner instead of the printable area's, matching
    // the model's coordinates.
    printer_.setFullPage(true);
    printer_.setCopyCount(copies);
    // One painter serves all jobs in turn. Beginning it again while it is active fails, so EndJob
    // must come before the next BeginJob.
    if (!painter_.begin(&printer_))
      throw std::runtime_error("The printer cannot be used");
    scale = printer_.resolution() / kReportPixelsPerInch;
    return painter_;
  }
  void NewPage() override { printer_.newPage(); }
  void EndJob() override { painter_.end(); }

private:
  // Declared before the painter so that it is destroyed after it; a painter must not outlive its
  // device.
  QPrinter printer_;
  QPainter painter_;
};

}  // namespace

std::unique_ptr<TPrinterInfo> CreateSystemPrinterInfo() { return std::make_unique<TSystemPrinterInfo>(); }

std::unique_ptr<TReportPrinter> CreateSystemPrinter(const std::string& printerName) {
  return std::make_unique<TSystemPrinter>(printerName);
}

// --- Preview -----------------------------------------------------------------

TReportPreview::TReportPreview(QWidget* parent) : QWidget(parent) {
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Qt::gray);
  setPalette(palette);
}

void TReportPreview::SetModel(const TPageModel* model) {
  model_ = model;
  // Each new model starts at its first page, whatever page was shown before.
  page_ = PageCount() > 0 ? 1 : 0;
  updateGeometry();
  update();
}

int TReportPreview::PageCount() const { return model_ ? static_cast<int>(model_->Pages.size()) : 0; }

void TReportPreview::SetPage(int page) {
  // The empty case is handled first because std::clamp needs its lower bound not to exceed the
  // upper one. With five pages, 9 becomes 5 and 0 becomes 1.
  page_ = PageCount() == 0 ? 0 : std::clamp(page, 1, PageCount());
  update();
}

void TReportPreview::SetZoom(int percent) {
  zoom_ = std::clamp(percent, 20, 200);
  updateGeometry();
  resize(sizeHint());
  update();
}

double TReportPreview::Scale() const { return zoom_ / 100.0; }

QSize TReportPreview::sizeHint() const {
  if (!model_)
    return QSize(200, 200);
  // The extra 20 pixels are the 10-pixel grey border on each side that paintEvent leaves around
  // the paper.
  return QSize(static_cast<int>(model_->PaperWidth * Scale()) + 20,
               static_cast<int>(model_->PaperHeight * Scale()) + 20);
}

void TReportPreview::paintEvent(QPaintEvent*) {
  if (!model_ || page_ == 0)
    return;
  QPainter painter(this);
  const QRectF paper(10, 10, model_->PaperWidth * Scale(), model_->PaperHeight * Scale());
  painter.fillRect(paper, Qt::white);
  // Moves the origin to the paper's corner, since PaintPage knows nothing of the border.
  painter.translate(paper.topLeft());
  PaintPage(painter, *model_, page_ - 1, Scale());
}

// A 96-dpi image as the measuring device: a point is then 96/72 pixels,
// the report's own unit.
struct TQtTextMetrics::TCache {
  QImage Device{1, 1, QImage::Format_RGB32};
  // Metrics are held by pointer so that the references Of returns stay valid when the vector
  // grows. Entries stay until the cache is destroyed.
  std::vector<std::pair<TReportFont, std::unique_ptr<QFontMetricsF>>> Fonts;

  QFontMetricsF& Of(const TReportFont& font) {
    for (auto& [known, metrics] : Fonts)
      if (known == font)
        return *metrics;
    Fonts.emplace_back(font, std::make_unique<QFontMetricsF>(PageFont(font), &Device));
    return *Fonts.back().second;
  }
};

TQtTextMetrics::TQtTextMetrics() : cache_(std::make_unique<TCache>()) {
  // Must happen before the first call of Of, as font metrics take the device's resolution when
  // they are created.
  cache_->Device.setDotsPerMeterX(3780);  // 96 dpi
  cache_->Device.setDotsPerMeterY(3780);
}

// Defined here because destroying the unique_ptr needs the complete TCache, which the header only
// declares.
TQtTextMetrics::~TQtTextMetrics() = default;

double TQtTextMetrics::TextWidth(const TReportFont& font, const std::string& text) {
  return cache_->Of(font).horizontalAdvance(PageText(text));
}

double TQtTextMetrics::LineHeight(const TReportFont& font) { return cache_->Of(font).lineSpacing(); }

}  // namespace plat

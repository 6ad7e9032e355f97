// Painting a page model: one routine paints a page with QPainter for the
// preview widget, the printer and PDF; the printing rule for page ranges and
// copies; the preview widget. Qt GUI thread only.
#pragma once

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "platform/report/PageModel.h"

class QPainter;

namespace plat {

// Paints page Index of Model with Painter, whose device has Scale device
// pixels per report pixel; (0, 0) is the paper's top left corner.
void PaintPage(QPainter& painter, const TPageModel& model, int index, double scale);

// Text measured with Qt's fonts, as the page painter draws it: widths and
// line heights in report pixels (96 per inch), whatever the screen's
// resolution. Caches the metrics of the fonts it met. GUI thread only.
class TQtTextMetrics : public TTextMetrics {
public:
  TQtTextMetrics();
  ~TQtTextMetrics() override;
  double TextWidth(const TReportFont& font, const std::string& text) override;
  double LineHeight(const TReportFont& font) override;

private:
  struct TCache;
  std::unique_ptr<TCache> cache_;
};

// Writes every page of Model to a PDF file; raises EDatabaseError-free
// std::runtime_error when the file cannot be written.
void WritePdf(const TPageModel& model, const std::string& fileName, const std::string& title);

// What a print run asks: the pages (from 1; LastPage 0 = the last page),
// the copies and whether they are collated.
struct TPrintOptions {
  int FirstPage = 1;
  int LastPage = 0;
  int Copies = 1;
  bool Collate = false;
  std::string PrinterName;  // empty: the default printer
};

// Asks the print dialog of the message service for the options of printing
// a report of PageCount pages: page numbers offered, all pages from 1 to the
// page count, one copy, collation ticked when there is more than one page.
// False when the user cancels (Options unchanged).
bool AskPrintOptions(int pageCount, TPrintOptions& options);

// A printer as the report layer sees it. The program's printer wraps a
// QPrinter; tests use a stand-in that records the jobs.
class TReportPrinter {
public:
  virtual ~TReportPrinter() = default;
  // The copies the printer makes of one job by itself (1 when it cannot).
  virtual int OwnCopyCount() const = 0;
  // One job: Copies copies of the pages; returns the painter to paint with
  // and its scale (device pixels per report pixel).
  virtual QPainter& BeginJob(const TPageModel& model, const std::string& title, int copies, double& scale) = 0;
  virtual void NewPage() = 0;
  virtual void EndJob() = 0;
};

// Prints the pages Options asks for. Collated copies, or more copies than
// the printer makes by itself, print as one job per copy; otherwise one job
// carries the copy count. Returns the number of jobs.
int PrintPages(const TPageModel& model, const std::string& title, TReportPrinter& printer,
               const TPrintOptions& options);

// The facts the program needs of the machine's printers.
class TPrinterInfo {
public:
  virtual ~TPrinterInfo() = default;
  virtual bool HasDefaultPrinter() const = 0;
  // Whether the default printer's paper is A4.
  virtual bool DefaultPaperIsA4() const = 0;
};

// Printer facts from Qt's printer information.
std::unique_ptr<TPrinterInfo> CreateSystemPrinterInfo();
// The default printer (or the one named) as a report printer.
std::unique_ptr<TReportPrinter> CreateSystemPrinter(const std::string& printerName = {});

// Shows one page of a model at a zoom of 20 to 200 percent.
class TReportPreview : public QWidget {
public:
  explicit TReportPreview(QWidget* parent = nullptr);

  void SetModel(const TPageModel* model);  // not owned; null clears
  int PageCount() const;
  int Page() const { return page_; }  // from 1; 0 without pages
  // Goes to Page, kept within 1 and the page count.
  void SetPage(int page);
  int Zoom() const { return zoom_; }
  // Sets the zoom in percent, kept within 20 and 200.
  void SetZoom(int percent);
  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  double Scale() const;
  const TPageModel* model_ = nullptr;
  int page_ = 0;
  int zoom_ = 100;
};

}  // namespace plat

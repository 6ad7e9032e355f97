/*
 * Shows the pages of a laid-out report in a window of its own and prints them. ShowPreview()
 * creates the window and hands it the report; SetQuickReport() then gives the report's page model
 * to the preview widget. The page buttons go through GoTo(), which changes the page and refreshes
 * the label, while the zoom box acts on the widget directly. Closing the window deletes it, and
 * its destructor runs the callback that frees the report.
 */
#include "app/shell/main/PreviewForm.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/shell/main/QV7Form.h"
#include "platform/report/Report.h"
#include "platform/report/ReportPainter.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

namespace {

QToolButton* NavigationButton(QWidget* parent, const char* name, const char* text, const char* hint) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setText(QString::fromLatin1(text));
  button->setToolTip(QString::fromLatin1(hint));
  return button;
}

}  // namespace

TfrmPreview::TfrmPreview(TPreviewOptions options, QWidget* parent) : QWidget(parent), options_(std::move(options)) {
  // Closing deletes the object, which is what triggers the report's callback in the destructor. A
  // window of this class must therefore be created with new.
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("frmPreview"));
  setWindowTitle(plat::ToQString(plat::ApplicationTitle() + " Reports"));
  auto* layout = new QVBoxLayout(this);
  auto* panel = new QWidget(this);
  panel->setObjectName(QStringLiteral("panelPreview"));
  auto* bar = new QHBoxLayout(panel);
  QToolButton* first = NavigationButton(panel, "btnFirst", "|<", "First Page");
  QToolButton* prev = NavigationButton(panel, "btnPrev", "<", "Previous Page");
  panelPageNumber_ = new QLabel(QStringLiteral("Page 1 of 1"), panel);
  panelPageNumber_->setObjectName(QStringLiteral("panelPageNumber"));
  QToolButton* next = NavigationButton(panel, "btnNext", ">", "Next Page");
  QToolButton* last = NavigationButton(panel, "btnLast", ">|", "Last Page");
  spinEdit1_ = new QSpinBox(panel);
  spinEdit1_->setObjectName(QStringLiteral("SpinEdit1"));
  spinEdit1_->setRange(20, 200);
  spinEdit1_->setSingleStep(10);
  // Set before valueChanged is connected further down, so no zoom is sent while preview_ is still
  // null.
  spinEdit1_->setValue(100);
  auto* print = new QPushButton(QStringLiteral("Print"), panel);
  print->setObjectName(QStringLiteral("btnPrint"));
  // The casts give the list one element type; the buttons and the label have different classes and
  // could not be deduced together.
  for (QWidget* widget : {static_cast<QWidget*>(first), static_cast<QWidget*>(prev),
                          static_cast<QWidget*>(panelPageNumber_), static_cast<QWidget*>(next),
                          static_cast<QWidget*>(last)})
    bar->addWidget(widget);
  bar->addWidget(new QLabel(QStringLiteral("Zoom"), panel));
  bar->addWidget(spinEdit1_);
  bar->addWidget(print);
  bar->addStretch();
  layout->addWidget(panel);
  auto* scroller = new QScrollArea(this);
  preview_ = new plat::TReportPreview(scroller);
  preview_->setObjectName(QStringLiteral("QRPreview1"));
  scroller->setWidget(preview_);
  scroller->setAlignment(Qt::AlignHCenter);
  layout->addWidget(scroller, 1);
  connect(first, &QToolButton::clicked, this, [this] { btnFirstClick(); });
  connect(prev, &QToolButton::clicked, this, [this] { btnPrevClick(); });
  connect(next, &QToolButton::clicked, this, [this] { btnNextClick(); });
  connect(last, &QToolButton::clicked, this, [this] { btnLastClick(); });
  connect(print, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnPrintClick(); }); });
  connect(spinEdit1_, &QSpinBox::valueChanged, this, [this](int value) { preview_->SetZoom(value); });
  setFont(QApplication::font());
  PlaceOnScreen();
}

// The callback runs while the child widgets still exist, as QWidget deletes them afterwards. An
// exception leaving a destructor would end the program, so it is caught here.
TfrmPreview::~TfrmPreview() {
  if (freeReport_) {
    try {
      freeReport_();
    } catch (...) {
      // The window goes either way.
    }
  }
}

void TfrmPreview::PlaceOnScreen() {
  QScreen* screen = QGuiApplication::primaryScreen();
  // The caller's rectangle comes first, then the primary screen, and 800 by 600 when there is no
  // screen at all.
  const QRect whole = !options_.Screen.isNull() ? options_.Screen : screen ? screen->geometry() : QRect(0, 0, 800, 600);
  const QRect work = !options_.WorkArea.isNull() ? options_.WorkArea : screen ? screen->availableGeometry() : whole;
  // On a 1920 by 1080 screen at the origin the window is 827 by 630 at left 546, top 225. At a
  // height of 600 or less it fills the width and takes its height from the work area, leaving room
  // for a task bar.
  if (whole.height() > 600) {
    setGeometry(whole.left() + (whole.width() - 827) / 2, whole.top() + (whole.height() - 630) / 2, 827, 630);
  } else {
    setGeometry(whole.left(), whole.top(), whole.width(), work.height());
  }
}

// The report must live until the window closes, since printing reads it again. A null report
// clears the preview. A second call replaces the earlier callback without running it.
void TfrmPreview::SetQuickReport(plat::TReport* report, std::function<void()> freeReport) {
  report_ = report;
  freeReport_ = std::move(freeReport);
  preview_->SetModel(report_ ? &report_->Model() : nullptr);
  ShowPageNumber();
}

int TfrmPreview::Page() const { return preview_->Page(); }
int TfrmPreview::PageCount() const { return preview_->PageCount(); }

void TfrmPreview::ShowPageNumber() {
  // A page or count below 1 is shown as 1, so a window with nothing to show still reads "Page 1 of
  // 1".
  panelPageNumber_->setText(QStringLiteral("Page %1 of %2").arg(std::max(Page(), 1)).arg(std::max(PageCount(), 1)));
  if (Page() <= 1)
    preview_->SetZoom(spinEdit1_->value());
}

void TfrmPreview::GoTo(int page) {
  preview_->SetPage(page);
  ShowPageNumber();
}

void TfrmPreview::btnFirstClick() { GoTo(1); }
// With no pages this passes 0 on, unlike Previous and Next, which test the range before they call
// GoTo().
void TfrmPreview::btnLastClick() { GoTo(PageCount()); }

void TfrmPreview::btnPrevClick() {
  if (Page() > 1)
    GoTo(Page() - 1);
}

void TfrmPreview::btnNextClick() {
  if (Page() < PageCount())
    GoTo(Page() + 1);
}

// Runs at every show event, not just the first, so a window shown again starts over at 100 percent
// and page 1.
void TfrmPreview::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (isMinimized())
    showNormal();
  // A value that is already 100 sends no signal; the zoom then still reaches the preview through
  // GoTo(1), as ShowPageNumber() sets it on the first page.
  spinEdit1_->setValue(100);
  GoTo(1);
}

void TfrmPreview::btnPrintClick() {
  if (!report_)
    return;
  const plat::TPageModel& model = report_->Model();
  plat::TPrintOptions options;
  if (!plat::AskPrintOptions(PageCount(), options))
    return;
  std::unique_ptr<plat::TReportPrinter> printer =
      options_.NewPrinter ? options_.NewPrinter(options.PrinterName) : plat::CreateSystemPrinter(options.PrinterName);
  const std::string& title = report_->Title;
  // Three collated copies become three runs of one copy, so the pages come out 1 to n three times.
  // The same happens without collation when the printer itself makes fewer copies than asked, for
  // example 1 against 3. A single copy on a printer that can make one goes straight to the other
  // branch.
  if ((options.Collate && options.Copies > 1) || printer->OwnCopyCount() < options.Copies) {
    // A run per copy, the window kept alive between them.
    plat::TPrintOptions once = options;
    once.Copies = 1;
    for (int copy = 0; copy < options.Copies; ++copy) {
      plat::PrintPages(model, title, *printer, once);
      repaint();
      QApplication::processEvents();
    }
  } else {
    plat::PrintPages(model, title, *printer, options);
  }
}

// The window has no parent and deletes itself on closing, so the returned pointer is valid only
// until then.
TfrmPreview* ShowPreview(plat::TReport& report, std::function<void()> freeReport, TPreviewOptions options) {
  auto* window = new TfrmPreview(std::move(options));
  window->SetQuickReport(&report, std::move(freeReport));
  window->show();
  return window;
}

}  // namespace qv7

// The report preview frmPreview: one laid-out report's pages with page
// navigation, "Page n of m", a zoom of 20 to 200 percent and printing
// through the print dialog (page range, copies, collation). Every report's
// preview event opens one; several may be open at once, each freed when it
// closes together with the report it was given. GUI thread only.
#pragma once

#include <QRect>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

class QLabel;
class QSpinBox;
class QToolButton;
class QPushButton;

namespace plat {
class TReport;
class TReportPreview;
class TReportPrinter;
}  // namespace plat

namespace qv7 {

struct TPreviewOptions {
  // The printer of a print run, by the name the dialog chose (empty: the
  // default printer). Empty: the system's printers.
  std::function<std::unique_ptr<plat::TReportPrinter>(const std::string& printerName)> NewPrinter;
  // The screen and its work area (without the task bar); empty: the
  // primary screen's.
  QRect Screen, WorkArea;
};

class TfrmPreview : public QWidget {
public:
  explicit TfrmPreview(TPreviewOptions options = {}, QWidget* parent = nullptr);
  ~TfrmPreview() override;

  // The report shown, laid out already; not owned. FreeReport, when given,
  // runs when the window closes (the report's form frees itself there).
  void SetQuickReport(plat::TReport* report, std::function<void()> freeReport = {});
  plat::TReport* QuickReport() const { return report_; }

  void btnFirstClick();
  void btnPrevClick();
  void btnNextClick();
  void btnLastClick();
  // Asks the print dialog (preset for the report) and prints its choice;
  // a cancelled dialog prints nothing. Raises what the printer raises.
  void btnPrintClick();
  // Sets the page label from the page shown.
  void ShowPageNumber();

  int Page() const;
  int PageCount() const;
  QLabel* panelPageNumber() const { return panelPageNumber_; }
  QSpinBox* SpinEdit1() const { return spinEdit1_; }
  plat::TReportPreview* QRPreview1() const { return preview_; }

protected:
  void showEvent(QShowEvent* event) override;

private:
  void GoTo(int page);
  void PlaceOnScreen();

  TPreviewOptions options_;
  plat::TReport* report_ = nullptr;
  std::function<void()> freeReport_;
  QLabel* panelPageNumber_ = nullptr;
  QSpinBox* spinEdit1_ = nullptr;
  plat::TReportPreview* preview_ = nullptr;
};

// Opens a preview window for a laid-out report (a report's OnPreview calls
// this). The window is owned by the application and frees itself on close.
TfrmPreview* ShowPreview(plat::TReport& report, std::function<void()> freeReport = {}, TPreviewOptions options = {});

}  // namespace qv7

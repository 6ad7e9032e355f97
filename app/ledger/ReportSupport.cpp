#include "app/ledger/ReportSupport.h"

#include "app/shell/main/PreviewForm.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTROTable.h"
#include "platform/report/ReportPainter.h"

namespace qv7 {

void UsePrinterPaper(plat::TReport& report) {
  report.Paper = A4Paper ? plat::TPaper{} : plat::TPaper{8.5 * plat::kReportPixelsPerInch, 11 * plat::kReportPixelsPerInch};
}

void AddTitleBand(plat::TReport& report, const std::string& title) {
  report.Title = title;
  report.HasTitle = true;
  report.TitleBand.Height = 30;
  auto* label = report.TitleBand.Add<plat::TReportLabel>(0, 0, 400, 24, title);
  label->Font.Size = 14;
  label->Font.Bold = true;
}

void SelectAsList(kestro::TKESTROTable& table, const std::string& indexName, const std::string& filter,
                  bool filtered) {
  table.Close();
  table.SetIndexName(indexName);
  table.SetFilter(filter);
  table.SetFiltered(filtered);
  table.Open();
}

void AddPageFooter(plat::TReport& report, double right) {
  report.HasPageFooter = true;
  report.PageFooter.Height = 20;
  auto* page = report.PageFooter.Add<plat::TReportSystemData>(0, 2, 120, 16);
  page->Kind = plat::TReportSystemData::PageNumber;
  page->Prefix = "Page ";
  auto* printed = report.PageFooter.Add<plat::TReportSystemData>(right - 250, 2, 250, 16);
  printed->Kind = plat::TReportSystemData::DateTime;
  printed->Prefix = "Printed at ";
  printed->Alignment = plat::TReportAlignment::Right;
}

void CheckPrinter(const TfrmQV7& main) {
  if (!main.PrinterAvailable())
    throw plat::Exception(
        "You do not have a default printer defined.\r\rTo preview or print reports a printer must be defined, though "
        "not necessarily attached.");
}

void PreviewReport(std::unique_ptr<plat::TReport> report, const std::function<void()>& select) {
  select();
  plat::TQtTextMetrics metrics;
  report->Layout(metrics);
  plat::TReport* shown = report.release();
  ShowPreview(*shown, [shown] { delete shown; });
}

}  // namespace qv7

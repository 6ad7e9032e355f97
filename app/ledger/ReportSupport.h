// What the ledger's report forms share: the paper (A4 when the default
// printer had it, else Letter), the page footer with the page number and
// the print time, the printer check of every print command, and the run
// that lays a form out and hands it to the shared preview, which frees it.
// GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/data/FormatSettings.h"
#include "platform/report/Report.h"

class QDialog;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace plat {
class TField;
class TReportPrinter;
struct TPrintOptions;
}
namespace kestro {
class TKESTROTable;
}

namespace qv7 {

class TfrmQV7;

// The title band with Title in 14-point bold; Title is the report's title too.
void AddTitleBand(plat::TReport& report, const std::string& title);
// A list printout's own table takes the list's index name, filter text and
// filter switch, and opens.
void SelectAsList(kestro::TKESTROTable& table, const std::string& indexName, const std::string& filter, bool filtered);
// The ledger reports' query of totals rows joined to the chart and the
// three subaccount lists: "SELECT " + Alias + ".*," and the joins from
// Table (GLActual or GLBudget) as Alias, without WHERE and ORDER BY.
std::vector<std::string> TotalsQueryLines(const std::string& alias, const std::string& table);
// The account-with-subaccounts texts of the current row of such a query.
std::string AccountTextOf(plat::TDataSet& row);
std::string AccountNameTextOf(plat::TDataSet& row);
// A posting's description naming its party: for Source "AP" the vendor of
// VendorID, for "AR" the customer of CustomerID, as Description + " for " +
// name + " (" + number + ")"; Description alone when not found (or without
// the lookups module) and for every other source.
std::string DescriptionWithParty(const std::string& source, const std::string& description, plat::TField* vendorID,
                                 plat::TField* customerID);
// "Period: " + two-digit period + "/" + year.
std::string PeriodCaption(int period, int year);
// Dates shown "dd mmm yy" in the user's format, each day's text made once:
// a long report prints a few hundred days many thousand times. The time of
// day is ignored, as the format shows none. One report's; not shared
// between threads. The text stays valid until the next call.
class TReportDateTexts {
public:
  const std::string& Text(double date);

private:
  // A report's days lie close together: they index a flat table from
  // First on (empty: not made yet), and the rare day far off the rest goes
  // to a map.
  static constexpr std::int64_t kTableDays = 1 << 15;
  std::int64_t first_ = 0;
  std::vector<std::string> byDay_;
  std::unordered_map<std::int64_t, std::string> farDays_;
};
// Appends Whole's digits to Text with Separator between each three, as a
// "#,##0" pattern writes them; a '\0' separator is left out.
void AppendGroupedDigits(std::string& text, std::uint64_t whole, char separator);
// The shape of a number pattern such as "#,##0.00##;(#,##0.00##)": at least
// MinDecimals and at most MaxDecimals places, thousands grouped or not, a
// negative value in parentheses or after '-'.
struct TDigitsPattern {
  int MinDecimals = 0, MaxDecimals = 0;
  bool Grouped = false, Parentheses = false;
};
inline constexpr TDigitsPattern kMoneyPattern{2, 3, true, true};
// Sets Text to what the pattern routine gives Value for a pattern of this
// shape, made from its digits: a long printout's pattern routine reads the
// pattern again for every amount. False, for the caller to format through
// the routine, for more than six decimals, values of 10^13 and more, and
// the rare ones whose shortest digits leave the pattern's rounding open.
bool DigitsPatternText(double value, const TDigitsPattern& pattern, const plat::TFormatSettings& settings,
                       std::string& text);
// DigitsPatternText's text, or Format's through the pattern routine.
std::string PatternAmountText(double value, const TDigitsPattern& pattern, std::string_view format,
                              const plat::TFormatSettings& settings);
// PatternAmountText for the money format "#,###,##0.00#;(#,###,##0.00#)".
std::string MoneyFormatText(double value, const plat::TFormatSettings& settings);
// The same text for a money value.
std::string MoneyFormatText(plat::Currency value, const plat::TFormatSettings& settings);
// FloatToStr's text for Value, from its digits when Value is a whole number
// of ten-thousandths below 10^11.
std::string QuickFloatText(double value, const plat::TFormatSettings& settings);
// Has a report's own table show MoneyFields ("ChequeAmount") through
// MoneyFormatText and DateFields ("PaymentDate", in the list date format)
// through one TReportDateTexts; an empty field shows empty.
void UseQuickReportTexts(plat::TDataSet& table, const std::vector<std::string>& moneyFields,
                         const std::vector<std::string>& dateFields);
// A label whose text comes from Text each time it prints.
plat::TReportLabel* ComputedLabel(plat::TReportBand& band, double left, double top, double width,
                                  std::function<std::string()> text,
                                  plat::TReportAlignment alignment = plat::TReportAlignment::Left);
// Sets Report's paper by the A4 rule.
void UsePrinterPaper(plat::TReport& report);
// Where a page footer puts its two texts: "Page " + number at the left and
// "Printed at " + date and time at the right, or the date and time at the
// left and the page at the right, alone or under a rule across the page.
enum class TPageFooter { PageFirst, PrintedFirst, PrintedFirstUnderRule };
// The page footer laid out to end at Right.
void AddPageFooter(plat::TReport& report, double right, TPageFooter layout = TPageFooter::PageFirst);
// Raises "You do not have a default printer defined..." without one.
void CheckPrinter(const TfrmQV7& main);
// The document print runs that mark what they printed (picking slips,
// bills of materials) hold their table locked from before printing until
// the marks are set. LockForRun locks Table (opened), asking Message with
// Retry and Cancel while the lock fails; Cancel raises the engine's error.
void LockForRun(kestro::TKESTROTable& table, const std::string& message);
// Sets Flag true on the row of Table whose KeyField matches each row of
// Selection (rows gone meanwhile are passed over), Step after each.
void MarkPrinted(plat::TDataSet& selection, kestro::TKESTROTable& table, const char* keyField, const char* flag,
                 const std::function<void()>& step);
// The run's end in every case: Table flushed, unlocked and closed.
void ReleaseRun(kestro::TKESTROTable& table);

// The printer a document run prints on, by the name the print dialog chose;
// each run keeps one for tests to put a stand-in in.
using TRunPrinter = std::function<std::unique_ptr<plat::TReportPrinter>(const std::string& printerName)>;
// The print dialog of a document run (no page range; Copies and Collate
// offered) and its answer as Options; false when cancelled.
bool ChooseRunPrinter(plat::TPrintOptions& options, int copies, bool collate);
// Lays Report out and prints it straight to the printer NewPrinter makes
// (the system's when it is empty); copies as PrintPages decides.
void PrintRunReport(plat::TReport& report, const plat::TPrintOptions& options, const TRunPrinter& newPrinter);
// The foot of a run dialog: lblMessage put at the top of Layout, and the
// OK (under the guard) and Cancel row added below. Returns the label.
QLabel* AddRunDialogFoot(QDialog* dialog, QVBoxLayout* layout, const std::function<void()>& ok,
                         const std::function<void()>& cancel);

// The report wizards' foot: "< &Back" (btnBack), "&Next >" (btnNext, the
// default button) and "Cancel" (btnCancel) on a row added to Layout,
// right-aligned, each click run guarded.
struct TWizardButtons {
  QPushButton *Back = nullptr, *Next = nullptr, *Cancel = nullptr;
};
TWizardButtons AddWizardButtons(QWidget* wizard, QVBoxLayout* layout, std::function<void()> back,
                                std::function<void()> next, std::function<void()> cancel);

// Runs Select on the report, lays it out and previews it; the preview frees
// it. A failure frees it at once and is raised.
void PreviewReport(std::unique_ptr<plat::TReport> report, const std::function<void()>& select);

}  // namespace qv7

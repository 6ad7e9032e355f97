// The financial statement rptFinancialStmt: one designed statement for one
// period, each line its heading and up to six amount columns set by the
// statement's column format. Detail lines sum their account ranges straight
// from the period totals "GLActual" (and "GLBudget" in the budget formats);
// totals sum the detail lines linked to them; revenue lines reverse their
// sign in the net-change formats. Money adds up exactly in plat::Currency.
// Made by the GL reports wizard for one run, freed with its preview. GUI
// thread only.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/data/Variant.h"
#include "platform/report/Report.h"

namespace kestro {
class TKESTRODatabase;
class TKESTROTable;
}  // namespace kestro

namespace qv7 {

class TrptFinancialStmt : public plat::TReport {
public:
  explicit TrptFinancialStmt(const kestro::TKESTRODatabase& database);
  ~TrptFinancialStmt() override;

  // Set by the wizard before Prepare.
  int SelectedGLPeriod = 1;
  int SelectedGLYear = 0;
  std::int32_t SelectedStmtID = 0;
  std::string SelectedStmtTitle;
  std::string SelectedColumnFormat;
  std::int32_t SelectedSubAccount1ID = 0, SelectedSubAccount2ID = 0, SelectedSubAccount3ID = 0;
  std::string CompanyName;
  std::string SubaccountsCaption;  // lblSubaccounts

  // Opens the lines of the statement, the budget for the budget formats,
  // sets the subaccount filter, the titles and the columns of the format.
  void Prepare();

  // The 13 money slots of one accumulator: 0 the opening balance, 1..12 the
  // periods.
  using TSlots = std::array<plat::Currency, 13>;
  TSlots ActualThisYear{}, ActualLastYear{}, BudgetThisYear{};

  // Adds every account range of the detail line Seq into the accumulators.
  // A line's sums are read from the ledger once per layout: the totals
  // that add it take them again from memory.
  void GetLineAmounts(std::int32_t stmtID, std::int32_t seq);
  // Adds the accounts whose number text lies from From to To (To empty: From).
  void GetAndAddRangeTotals(const std::string& from, const std::string& to);
  // The amounts of the current line in the format's columns (empty: the
  // column prints nothing), computed afresh from the line's ranges.
  std::array<std::optional<plat::Currency>, 6> LineColumns();

  // The column headings of the format (empty: column not used).
  const std::array<std::string, 6>& ColumnHeadings() const { return headings_; }
  kestro::TKESTROTable& tblFStmtLin() const { return *lines_; }

private:
  void ComputeLine();
  void LayOutLine();

  std::unique_ptr<kestro::TKESTROTable> lines_, accounts_, links_, chart_, actual_, budget_;
  bool useBudget_ = false;
  std::array<std::string, 6> headings_;
  std::array<std::string, 6> fields_;  // the data field of each column
  std::array<std::optional<plat::Currency>, 6> columns_;
  std::string periodCaption_;
  std::string lastLayout_;  // the type whose layout the detail band has
  struct TLineSums {
    TSlots ActualThisYear, ActualLastYear, BudgetThisYear;
  };
  std::map<std::pair<std::int32_t, std::int32_t>, TLineSums> lineSums_;  // StmtID, Seq
};

class TfrmQV7;

// The wizard's statement run: the report of StmtID (its title and format
// read from "FStmt") for Period of Year and the chosen subaccounts (0: none),
// prepared and previewed; the preview frees it.
void PreviewFinancialStmt(TfrmQV7& main, std::int32_t stmtID, int period, int year,
                          const std::array<std::int32_t, 3>& subAccounts, const std::string& subaccountsCaption);

}  // namespace qv7

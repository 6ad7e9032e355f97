// What the financial statement tests share: statement rows written and read
// through the ledger fixture, and the amounts one line prints on a laid-out
// statement page. Headless.
#pragma once

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include <QRadioButton>

#include "app/ledger/FStmtRecord.h"
#include "app/ledger/FinancialStmtAutoForm.h"
#include "app/ledger/FinancialStmtForm.h"
#include "platform/report/PageModel.h"
#include "tests/app/ledger/LedgerFixture.h"

namespace qv7test {

// Line heading, type and Seq of a line.
using TLineRow = std::tuple<std::string, std::string, std::int32_t>;

class FStmtTest : public LedgerTest {
protected:
  void PutStatement(std::int32_t stmtID, const std::string& title, const std::string& format) {
    Put("FStmt", {{"StmtID", stmtID}, {"StmtTitle", title}, {"ColumnFormat", format}});
  }
  void PutLine(std::int32_t stmtID, std::int32_t seq, std::int32_t lineNo, const std::string& heading,
               const std::string& type) {
    Put("FStmtLin",
        {{"StmtID", stmtID}, {"Seq", seq}, {"LineNo", lineNo}, {"LineHeading", heading}, {"LineType", type}});
  }
  void PutRange(std::int32_t stmtID, std::int32_t seq, const std::string& from, const std::string& to = {}) {
    if (to.empty())
      Put("FStmtLAc", {{"StmtID", stmtID}, {"Seq", seq}, {"AccountFrom", from}});
    else
      Put("FStmtLAc", {{"StmtID", stmtID}, {"Seq", seq}, {"AccountFrom", from}, {"AccountTo", to}});
  }
  void PutLink(std::int32_t stmtID, std::int32_t seq, std::int32_t totalSeq) {
    Put("FStmtLTo", {{"StmtID", stmtID}, {"Seq", seq}, {"TotalLineSeq", totalSeq}});
  }
  qv7::TFStmtDefinition Definition(std::int32_t stmtID) { return qv7::ReadFStmtDefinition(Db(), stmtID); }

  // Each line in LineNo order.
  std::vector<TLineRow> LineRows(std::int32_t stmtID) {
    std::vector<TLineRow> rows;
    for (const qv7::TFStmtLinRecord& line : Definition(stmtID).Lines)
      rows.emplace_back(line.LineHeading, line.LineType, line.Seq);
    return rows;
  }

  // No range or link of the statement names a line that is not there.
  void ExpectNoDanglingRows(const qv7::TFStmtDefinition& definition) {
    auto has = [&](std::int32_t seq) {
      return std::any_of(definition.Lines.begin(), definition.Lines.end(),
                         [&](const qv7::TFStmtLinRecord& line) { return line.Seq == seq; });
    };
    for (const qv7::TFStmtLAcRecord& range : definition.Accounts)
      EXPECT_TRUE(has(range.Seq)) << "range of missing line " << range.Seq;
    for (const qv7::TFStmtLToRecord& link : definition.Totals) {
      EXPECT_TRUE(has(link.Seq)) << "link from missing line " << link.Seq;
      EXPECT_TRUE(has(link.TotalLineSeq)) << "link to missing line " << link.TotalLineSeq;
    }
  }
};

// AutoCreate of a balance sheet in Designer, OK given to the replacement question.
inline void AutoCreateBalanceSheetIn(qv7::TfrmFinancialStmt& designer) {
  TScriptedMessages script;
  script.Answer("AutoCreate will replace previous statement lines.", plat::mrOk);
  OnNextModal<qv7::TfrmFinancialStmtAuto>([](qv7::TfrmFinancialStmtAuto& dialog) {
    dialog.optBalanceSheet()->setChecked(true);
    dialog.btnOKClick();
  });
  designer.btnAutoCreateClick();
}

// The Count texts the detail band printed after the line headed Heading.
inline std::vector<std::string> PrintedAfter(const plat::TReportPage& page, const std::string& heading,
                                             std::size_t count) {
  const std::vector<std::string> texts = page.Texts("Detail");
  const auto at = std::find(texts.begin(), texts.end(), heading);
  if (at == texts.end() || static_cast<std::size_t>(texts.end() - at) <= count)
    return {"<" + heading + " not printed>"};
  return std::vector<std::string>(at + 1, at + 1 + static_cast<std::ptrdiff_t>(count));
}

}  // namespace qv7test

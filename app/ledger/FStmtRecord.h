// Financial statement definitions apart from their windows: a statement's
// lines ("FStmtLin"), account ranges ("FStmtLAc") and total links
// ("FStmtLTo") read as records, put back from such records, a line deleted
// with what hangs on it, the generated income statement and balance sheet,
// and the check of a definition against the chart. Every change of several
// tables runs in one kestro::TTransaction over the three line tables, so a
// failure leaves the definition as it was. Plain routines: the designer, the
// wizard and tests (or a killed child) call them. One thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestro {
class TKESTRODatabase;
}

namespace qv7 {

struct TFStmtLinRecord {
  std::int32_t StmtID = 0;
  std::int32_t Seq = 0;
  std::int32_t LineNo = 0;
  std::string LineHeading;
  std::string LineType;
  bool operator==(const TFStmtLinRecord&) const = default;
};
struct TFStmtLAcRecord {
  std::int32_t StmtID = 0;
  std::int32_t Seq = 0;
  std::string AccountFrom;
  std::string AccountTo;
  bool operator==(const TFStmtLAcRecord&) const = default;
};
struct TFStmtLToRecord {
  std::int32_t StmtID = 0;
  std::int32_t Seq = 0;
  std::int32_t TotalLineSeq = 0;
  bool operator==(const TFStmtLToRecord&) const = default;
};
using TFStmtLinRecords = std::vector<TFStmtLinRecord>;
using TFStmtLAcRecords = std::vector<TFStmtLAcRecord>;
using TFStmtLToRecords = std::vector<TFStmtLToRecord>;

// A statement's rows: lines in LineNo order, ranges by Seq and AccountFrom,
// links by Seq in the order they were entered.
struct TFStmtDefinition {
  TFStmtLinRecords Lines;
  TFStmtLAcRecords Accounts;
  TFStmtLToRecords Totals;
  bool operator==(const TFStmtDefinition&) const = default;
};

// The five line types and the seven column formats, as stored.
const std::vector<std::string>& FStmtLineTypes();
const std::vector<std::string>& FStmtColumnFormats();
bool IsDetailLineType(const std::string& lineType);
bool IsTotalLineType(const std::string& lineType);

// The next statement identifier from "FStmtCtl" (an empty table counts as
// 0), the counter stepped; raises the engine's error while another
// workstation holds the table.
std::int32_t TakeStmtID(const kestro::TKESTRODatabase& database);

TFStmtDefinition ReadFStmtDefinition(const kestro::TKESTRODatabase& database, std::int32_t stmtID);

// Next Seq and LineNo of a statement: the highest stored plus one (1 for a
// statement without lines).
struct TFStmtNumbers {
  std::int32_t NextSeq = 1;
  std::int32_t NextLineNo = 1;
};
TFStmtNumbers NextFStmtNumbers(const kestro::TKESTRODatabase& database, std::int32_t stmtID);

// Which kinds of rows a restore puts back (the others are left alone).
struct TFStmtRestore {
  bool Lines = false, Accounts = false, Totals = false;
};
// Replaces the statement's rows of the chosen kinds by Saved's; links get
// new SeqEntered values in Saved's order. One transaction.
void RestoreFStmtRows(kestro::TKESTRODatabase& database, std::int32_t stmtID, const TFStmtDefinition& saved,
                      TFStmtRestore kinds);

// Deletes line Seq with its ranges and own links, and for a total line
// every link of the statement to it. One transaction.
void DeleteFStmtLine(kestro::TKESTRODatabase& database, std::int32_t stmtID, std::int32_t seq);

// AutoCreate: replaces every line, range and link of the statement with an
// income statement or a balance sheet built from the chart (one detail line
// per account, the totals at Seq N+100 and up for a chart of N accounts), in
// one transaction. Returns the counters that follow the generated lines.
enum class TAutoStatement { IncomeStatement, BalanceSheet };
TFStmtNumbers AutoCreateFStmt(kestro::TKESTRODatabase& database, std::int32_t stmtID, TAutoStatement kind);
// The title and format AutoCreate gives a statement that had Title and Format.
struct TFStmtHeading {
  std::string Title, Format;
};
TFStmtHeading AutoCreateHeading(TAutoStatement kind, const std::string& title, const std::string& format);

// The check of a definition against the chart: every account in GLAccount
// order counted over all the statement's ranges (byte-wise text order; an
// empty To covers From only, and From itself always counts).
struct TFStmtAccountRow {
  std::string Account, Name, Type;
  bool operator==(const TFStmtAccountRow&) const = default;
};
struct TFStmtProblems {
  std::string Title;
  bool IncomeStatement = false;
  std::vector<TFStmtAccountRow> Missing, MoreThanOnce, AccountType;
  bool Valid() const { return Missing.empty() && MoreThanOnce.empty() && AccountType.empty(); }
};
TFStmtProblems CheckFStmt(const kestro::TKESTRODatabase& database, std::int32_t stmtID);
// Whether Account lies in the range From..To as the statements read it.
bool RangeCovers(const std::string& from, const std::string& to, const std::string& account);

}  // namespace qv7

/*
 * Keeps the lines, account ranges and total links of a financial statement in step across three
 * tables: reads them as records, puts them back, deletes a line, generates a whole statement and
 * checks one against the chart. The rows hang together by Seq within a StmtID: a range carries the
 * Seq of its line, and a link carries the Seq of a line and that of a total line, while LineNo
 * gives the order in which lines are read. Routines that change these tables begin a transaction,
 * then open the tables, and close them again before Commit.
 */
#include "app/ledger/FStmtRecord.h"

#include <algorithm>
#include <memory>

#include "app/ledger/EntrySupport.h"
#include "app/ledger/GLAccountTypes.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/Field.h"

namespace qv7 {

namespace {

// Every transaction here names all three tables, even where a call touches fewer of them. A
// further table opened through StatementRows for writing belongs in this list too.
const std::vector<std::string> kFStmtLineTables = {"FStmtLin", "FStmtLAc", "FStmtLTo"};

// One of the statement's line tables in Order, ranged to the statement.
std::unique_ptr<kestro::TKESTROTable> StatementRows(const kestro::TKESTRODatabase& database, const char* table,
                                                   const char* order, std::int32_t stmtID) {
  // The short name builds both names: "Lin" gives the component "tblFStmtLin" and the file
  // "FStmtLin.DAT".
  auto rows = LedgerTable(database, std::string("tblFStmt") + table, std::string("FStmt") + table + ".DAT");
  rows->SetIndexFieldNames(order);
  rows->Open();
  // The range gives a value for the first index field alone, so Order must begin with StmtID. With
  // "StmtID;Seq" and statement 7 it spans every Seq of statement 7 and no other statement.
  rows->SetRange({plat::Variant(stmtID)}, {plat::Variant(stmtID)});
  return rows;
}

// An account as the generator and the check need it. AutoCreateFStmt puts Type 1 under assets, 2
// under liabilities, 3 under revenue, 4 under expenses and 5 under equity.
struct TChartAccount {
  std::string Account, Name;
  int Type = 0;
};

// Copies the chart into memory in GLAccount order, which becomes the order of the generated detail
// lines and of the problem lists. The table is closed again before the caller goes on.
std::vector<TChartAccount> ReadChart(const kestro::TKESTRODatabase& database) {
  auto chart = LedgerTable(database, "tblGLAccnt", "GLAccnt.DAT");
  chart->SetIndexName("GLAccount");
  chart->SetReadOnly(true);
  chart->Open();
  std::vector<TChartAccount> accounts;
  for (chart->First(); !chart->Eof(); chart->Next())
    accounts.push_back({chart->FieldByName("GLAccount")->AsString(), chart->FieldByName("AccountName")->AsString(),
                        chart->FieldByName("AccountType")->AsInteger()});
  chart->Close();
  return accounts;
}

// Writes the generated lines through three open tables.
class TStatementWriter {
public:
  TStatementWriter(const kestro::TKESTRODatabase& database, std::int32_t stmtID) : stmtID_(stmtID) {
    lines_ = StatementRows(database, "Lin", "StmtID;Seq", stmtID);
    accounts_ = StatementRows(database, "LAc", "StmtID;Seq;AccountFrom", stmtID);
    totals_ = StatementRows(database, "LTo", "StmtID;Seq;TotalLineSeq", stmtID);
  }
  // Clears the statement before new lines are written. DeleteRows takes every row a table shows,
  // so the ranges set by StatementRows are what keep other statements' rows out of it.
  void DeleteAll() {
    DeleteRows(*accounts_);
    DeleteRows(*totals_);
    DeleteRows(*lines_);
  }
  // A line at the next LineNo; Seq 0 takes the next plain Seq.
  std::int32_t Line(const std::string& heading, const char* type, std::int32_t seq = 0) {
    // 0 can serve as the mark because plain numbers start at 1. A given Seq leaves NextSeq alone,
    // but the line still takes the next LineNo, so totals with high Seq values stand in their
    // place among the details.
    if (seq == 0)
      seq = numbers_.NextSeq++;
    lines_->Append();
    lines_->FieldByName("StmtID")->SetAsInteger(stmtID_);
    lines_->FieldByName("Seq")->SetAsInteger(seq);
    lines_->FieldByName("LineNo")->SetAsInteger(numbers_.NextLineNo++);
    // Keeps the first 40 bytes of a longer heading, such as a long account name; a shorter or
    // empty one passes unchanged.
    lines_->FieldByName("LineHeading")->SetAsString(heading.substr(0, 40));
    lines_->FieldByName("LineType")->SetAsString(type);
    lines_->Post();
    return seq;
  }
  // AccountTo is left unset, so the range covers this one account, as RangeCovers reads an empty
  // To.
  void Range(std::int32_t seq, const std::string& account) {
    accounts_->Append();
    accounts_->FieldByName("StmtID")->SetAsInteger(stmtID_);
    accounts_->FieldByName("Seq")->SetAsInteger(seq);
    accounts_->FieldByName("AccountFrom")->SetAsString(account);
    accounts_->Post();
  }
  // Makes line Seq count towards the total line TotalSeq. That line need not exist yet:
  // AutoCreateFStmt links details before it writes their totals.
  void Link(std::int32_t seq, std::int32_t totalSeq) {
    totals_->Append();
    totals_->FieldByName("StmtID")->SetAsInteger(stmtID_);
    totals_->FieldByName("Seq")->SetAsInteger(seq);
    totals_->FieldByName("TotalLineSeq")->SetAsInteger(totalSeq);
    totals_->Post();
  }
  // One detail line per account of the types, its range and links.
  void Details(const std::vector<TChartAccount>& chart, std::initializer_list<int> types,
               std::initializer_list<std::int32_t> links, const char* type = "Detail") {
    // Lines follow the chart's order. With types {3} and links {n + 100, n + 102}, each revenue
    // account gets one line, one range and two links; accounts of other types are passed over.
    for (const TChartAccount& account : chart) {
      if (std::find(types.begin(), types.end(), account.Type) == types.end())
        continue;
      const std::int32_t seq = Line(account.Name, type);
      Range(seq, account.Account);
      for (std::int32_t total : links)
        Link(seq, total);
    }
  }
  // Handed out for change, since NextSeq knows nothing of the Seq values given to Line by hand and
  // must be moved past them at the end.
  TFStmtNumbers& Numbers() { return numbers_; }
  void Close() {
    for (auto* table : {lines_.get(), accounts_.get(), totals_.get()})
      table->Close();
  }

private:
  std::int32_t stmtID_;
  std::unique_ptr<kestro::TKESTROTable> lines_, accounts_, totals_;
  TFStmtNumbers numbers_;
};

}  // namespace

const std::vector<std::string>& FStmtLineTypes() {
  static const std::vector<std::string> types = {"Heading", "Detail", "Detail Revenue", "Total", "Total Revenue"};
  return types;
}

// The words before the colon matter: CheckFStmt takes a format beginning with "Net Change" for an
// income statement and anything else for a balance sheet.
const std::vector<std::string>& FStmtColumnFormats() {
  static const std::vector<std::string> formats = {
      "Net Change: Simple", "Net Change: Compare month", "Net Change: Compare year", "Net Change: Compare budget",
      "Balance: Simple",    "Balance: Compare year",     "Balance: Compare budget"};
  return formats;
}

bool IsDetailLineType(const std::string& lineType) { return lineType == "Detail" || lineType == "Detail Revenue"; }
// Must match the stored texts exactly. DeleteFStmtLine relies on it to decide whether other lines'
// links to the deleted line have to go as well.
bool IsTotalLineType(const std::string& lineType) { return lineType == "Total" || lineType == "Total Revenue"; }

std::int32_t TakeStmtID(const kestro::TKESTRODatabase& database) {
  std::int32_t id = 0;
  TakeFromCounter(database, "FStmtCtl", [&](plat::TDataSet& counter) {
    plat::TField* next = counter.FieldByName("NextStmtID");
    // The stored value is the one handed out: a row holding 7 returns 7 and keeps 8. If the
    // counter cannot be taken, the error passes through and no identifier is returned.
    id = next->AsInteger();
    next->SetAsInteger(id + 1);
  });
  return id;
}

TFStmtDefinition ReadFStmtDefinition(const kestro::TKESTRODatabase& database, std::int32_t stmtID) {
  TFStmtDefinition definition;
  // Read by LineNo, not Seq, so the records come in statement order even where a total has a high
  // Seq in the middle.
  auto lines = StatementRows(database, "Lin", "StmtID;LineNo", stmtID);
  for (lines->First(); !lines->Eof(); lines->Next())
    definition.Lines.push_back({stmtID, lines->FieldByName("Seq")->AsInteger(),
                                lines->FieldByName("LineNo")->AsInteger(),
                                lines->FieldByName("LineHeading")->AsString(),
                                lines->FieldByName("LineType")->AsString()});
  lines->Close();
  auto accounts = StatementRows(database, "LAc", "StmtID;Seq;AccountFrom", stmtID);
  for (accounts->First(); !accounts->Eof(); accounts->Next())
    definition.Accounts.push_back({stmtID, accounts->FieldByName("Seq")->AsInteger(),
                                   accounts->FieldByName("AccountFrom")->AsString(),
                                   accounts->FieldByName("AccountTo")->AsString()});
  accounts->Close();
  // Ordered by SeqEntered, which the records do not carry. The order of the vector alone preserves
  // it, so Totals must not be sorted before a restore.
  auto totals = StatementRows(database, "LTo", "StmtID;Seq;SeqEntered", stmtID);
  for (totals->First(); !totals->Eof(); totals->Next())
    definition.Totals.push_back({stmtID, totals->FieldByName("Seq")->AsInteger(),
                                 totals->FieldByName("TotalLineSeq")->AsInteger()});
  totals->Close();
  return definition;
}

TFStmtNumbers NextFStmtNumbers(const kestro::TKESTRODatabase& database, std::int32_t stmtID) {
  TFStmtNumbers numbers;
  auto lines = StatementRows(database, "Lin", "StmtID;Seq", stmtID);
  // Goes through all lines because the highest LineNo need not be on the line with the highest
  // Seq. Lines with Seq 1, 105, 2 and LineNo 1, 2, 3 give NextSeq 106 and NextLineNo 4.
  for (lines->First(); !lines->Eof(); lines->Next()) {
    numbers.NextSeq = std::max(numbers.NextSeq, lines->FieldByName("Seq")->AsInteger() + 1);
    numbers.NextLineNo = std::max(numbers.NextLineNo, lines->FieldByName("LineNo")->AsInteger() + 1);
  }
  lines->Close();
  return numbers;
}

// Rows are written under the stmtID passed in, not the StmtID inside the saved records. A chosen
// kind with no saved records ends up empty; with no kind chosen nothing changes.
void RestoreFStmtRows(kestro::TKESTRODatabase& database, std::int32_t stmtID, const TFStmtDefinition& saved,
                      TFStmtRestore kinds) {
  kestro::TTransaction transaction(database, kFStmtLineTables);
  if (kinds.Lines) {
    auto lines = StatementRows(database, "Lin", "StmtID;Seq", stmtID);
    DeleteRows(*lines);
    lines->CancelRange();
    for (const TFStmtLinRecord& line : saved.Lines) {
      lines->Append();
      lines->FieldByName("StmtID")->SetAsInteger(stmtID);
      lines->FieldByName("Seq")->SetAsInteger(line.Seq);
      lines->FieldByName("LineNo")->SetAsInteger(line.LineNo);
      lines->FieldByName("LineHeading")->SetAsString(line.LineHeading);
      lines->FieldByName("LineType")->SetAsString(line.LineType);
      lines->Post();
    }
    lines->Close();
  }
  if (kinds.Accounts) {
    auto accounts = StatementRows(database, "LAc", "StmtID;Seq;AccountFrom", stmtID);
    DeleteRows(*accounts);
    accounts->CancelRange();
    for (const TFStmtLAcRecord& range : saved.Accounts) {
      accounts->Append();
      accounts->FieldByName("StmtID")->SetAsInteger(stmtID);
      accounts->FieldByName("Seq")->SetAsInteger(range.Seq);
      accounts->FieldByName("AccountFrom")->SetAsString(range.AccountFrom);
      // An empty To is not written, so the field stays unset in the new row instead of being given
      // an empty text.
      if (!range.AccountTo.empty())
        accounts->FieldByName("AccountTo")->SetAsString(range.AccountTo);
      accounts->Post();
    }
    accounts->Close();
  }
  if (kinds.Totals) {
    auto totals = StatementRows(database, "LTo", "StmtID;Seq;TotalLineSeq", stmtID);
    DeleteRows(*totals);
    totals->CancelRange();
    // Appended in saved order, which is the order ReadFStmtDefinition found them in.
    for (const TFStmtLToRecord& link : saved.Totals) {
      totals->Append();
      totals->FieldByName("StmtID")->SetAsInteger(stmtID);
      totals->FieldByName("Seq")->SetAsInteger(link.Seq);
      totals->FieldByName("TotalLineSeq")->SetAsInteger(link.TotalLineSeq);
      totals->Post();
    }
    totals->Close();
  }
  transaction.Commit();
}

void DeleteFStmtLine(kestro::TKESTRODatabase& database, std::int32_t stmtID, std::int32_t seq) {
  kestro::TTransaction transaction(database, kFStmtLineTables);
  auto lines = StatementRows(database, "Lin", "StmtID;Seq", stmtID);
  // The type is looked up first, while the line still exists. If the line is not found, total is
  // false, and leftover ranges and own links under this Seq are still removed.
  const bool total = lines->Locate("StmtID;Seq", plat::Variant::Array({stmtID, seq}), {}) &&
                     IsTotalLineType(lines->FieldByName("LineType")->AsString());
  const std::vector<plat::Variant> key = {plat::Variant(stmtID), plat::Variant(seq)};
  auto accounts = StatementRows(database, "LAc", "StmtID;Seq;AccountFrom", stmtID);
  // Narrows the range from the whole statement to one line; without this DeleteRows would empty
  // the statement's ranges. They must go with the line, since NextFStmtNumbers can give a deleted
  // highest Seq out again and a new line would inherit them.
  accounts->SetRange(key, key);
  DeleteRows(*accounts);
  accounts->Close();
  auto links = StatementRows(database, "LTo", "StmtID;Seq;TotalLineSeq", stmtID);
  links->SetRange(key, key);
  DeleteRows(*links);
  if (total) {
    links->SetIndexName("StmtIDTotalLineSeq");
    links->SetRange(key, key);
    DeleteRows(*links);
  }
  links->Close();
  if (lines->Locate("StmtID;Seq", plat::Variant::Array({stmtID, seq}), {}))
    lines->Delete();
  lines->Close();
  transaction.Commit();
}

// Keeps a title or format that already suits the kind, judged by its first letters and case, each
// on its own. For an income statement, "Profit and Loss" with "Balance: Simple" keeps its title
// and gets "Net Change: Simple".
TFStmtHeading AutoCreateHeading(TAutoStatement kind, const std::string& title, const std::string& format) {
  TFStmtHeading heading{title, format};
  if (kind == TAutoStatement::IncomeStatement) {
    if (title.substr(0, 6) != "Income" && title.substr(0, 6) != "Profit")
      heading.Title = "Income Statement";
    if (format.substr(0, 10) != "Net Change")
      heading.Format = "Net Change: Simple";
  } else {
    if (title.substr(0, 7) != "Balance")
      heading.Title = "Balance Sheet";
    if (format.substr(0, 7) != "Balance")
      heading.Format = "Balance: Simple";
  }
  return heading;
}

TFStmtNumbers AutoCreateFStmt(kestro::TKESTRODatabase& database, std::int32_t stmtID, TAutoStatement kind) {
  const std::vector<TChartAccount> chart = ReadChart(database);
  // Totals start at n + 100 so that their Seq values are known before the details are written and
  // cannot meet plain ones: the balance sheet, the longer of the two, uses at most n + 8 plain
  // numbers.
  const auto n = static_cast<std::int32_t>(chart.size());
  kestro::TTransaction transaction(database, kFStmtLineTables);
  TStatementWriter writer(database, stmtID);
  writer.DeleteAll();
  if (kind == TAutoStatement::IncomeStatement) {
    writer.Line("Revenue", "Heading");
    // Each revenue line feeds both Total Revenue and Net Income. In a chart of one revenue and two
    // expense accounts, n is 3: the revenue line has Seq 2 and links to 103 and 105.
    writer.Details(chart, {3}, {n + 100, n + 102}, "Detail Revenue");
    writer.Line("Total Revenue", "Total Revenue", n + 100);
    writer.Line("", "Heading");
    writer.Line("Expenses", "Heading");
    writer.Details(chart, {4}, {n + 101, n + 102});
    writer.Line("Total Expenses", "Total", n + 101);
    writer.Line("", "Heading");
    writer.Line("Net Income", "Total Revenue", n + 102);
    // Past the highest total, so a line added later does not collide with one. In the example of
    // three accounts NextSeq becomes 106, while NextLineNo stands at 11 after ten lines.
    writer.Numbers().NextSeq = n + 103;
  } else {
    writer.Line("ASSETS", "Heading");
    writer.Details(chart, {1}, {n + 100});
    writer.Line("Total Assets", "Total", n + 100);
    writer.Line("", "Heading");
    writer.Line("", "Heading");
    writer.Line("LIABILITIES & EQUITY", "Heading");
    writer.Line("Liabilities", "Heading");
    writer.Details(chart, {2}, {n + 101, n + 103});
    writer.Line("Total Liabilities", "Total", n + 101);
    writer.Line("", "Heading");
    writer.Line("Equity", "Heading");
    // One line gathers all revenue and expense accounts, with a range for each. This way the
    // balance sheet also covers types 3 and 4, which CheckFStmt would otherwise list as missing.
    const std::int32_t earnings = writer.Line("Retained Earnings Current Year", "Detail");
    for (const TChartAccount& account : chart)
      if (account.Type == 3 || account.Type == 4)
        writer.Range(earnings, account.Account);
    writer.Link(earnings, n + 102);
    writer.Link(earnings, n + 103);
    writer.Details(chart, {5}, {n + 102, n + 103});
    writer.Line("Total Equity", "Total", n + 102);
    writer.Line("Total Liabilities & Equity", "Total", n + 103);
    writer.Numbers().NextSeq = n + 104;
  }
  const TFStmtNumbers numbers = writer.Numbers();
  writer.Close();
  transaction.Commit();
  return numbers;
}

bool RangeCovers(const std::string& from, const std::string& to, const std::string& account) {
  // The first test lets From count even when To sorts before it: "2000" to "1000" covers just
  // "2000". Comparison is by text, so "200" lies within "1000" to "3000".
  return account == from || (account >= from && account <= (to.empty() ? from : to));
}

TFStmtProblems CheckFStmt(const kestro::TKESTRODatabase& database, std::int32_t stmtID) {
  TFStmtProblems problems;
  {
    auto statements = LedgerTable(database, "tblFStmt", "FStmt.DAT");
    statements->SetReadOnly(true);
    statements->Open();
    // If no such statement is found, the title stays empty and the definition is checked as a
    // balance sheet.
    if (statements->Locate("StmtID", plat::Variant(stmtID), {})) {
      problems.Title = statements->FieldByName("StmtTitle")->AsString();
      problems.IncomeStatement = statements->FieldByName("ColumnFormat")->AsString().substr(0, 10) == "Net Change";
    }
    statements->Close();
  }
  const TFStmtLAcRecords ranges = ReadFStmtDefinition(database, stmtID).Accounts;
  for (const TChartAccount& account : ReadChart(database)) {
    // Counts ranges, not lines: an account covered by two ranges of the same line is also reported
    // as occurring more than once.
    const auto count = std::count_if(ranges.begin(), ranges.end(), [&](const TFStmtLAcRecord& range) {
      return RangeCovers(range.AccountFrom, range.AccountTo, account.Account);
    });
    const TFStmtAccountRow row{account.Account, account.Name, AccountTypeName(account.Type)};
    const bool incomeAccount = account.Type == 3 || account.Type == 4;
    if (count > 1)
      problems.MoreThanOnce.push_back(row);
    if (problems.IncomeStatement && count > 0 && (account.Type == 1 || account.Type == 2 || account.Type == 5))
      problems.AccountType.push_back(row);
    // An income statement may leave out accounts other than types 3 and 4, while a balance sheet
    // must cover every account. The lists are not exclusive: a type 1 account covered twice in an
    // income statement appears in both MoreThanOnce and AccountType.
    if (count == 0 && (!problems.IncomeStatement || incomeAccount))
      problems.Missing.push_back(row);
  }
  return problems;
}

}  // namespace qv7

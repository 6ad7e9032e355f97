// The statement execution driver: one run of a prepared query tree (its
// sub-queries and set operands first), framed in the plan by a header and a
// footer with the rows affected and the time taken, dispatched by statement
// kind; and the local statement's Execute with its parameter binding.
#include <cstring>
#include <functional>
#include <vector>

#include "engine/core/cursor/DataCursor.h"
#include "engine/library/system/CleanUp.h"
#include "engine/library/system/SystemInfo.h"
#include "engine/library/text/FormatSettings.h"
#include "engine/library/text/NumberText.h"
#include "engine/library/text/Strings.h"
#include "engine/sql/DataQuery.h"
#include "engine/sql/QueryStatement.h"

namespace kestro {

namespace {

// Runs a query tree depth first: sub-queries, then set operands, then the query's own body, each
// adding its lines to the one plan. TQueryStatement::Execute is the way in. It clears the last
// run's plan, copies the caller's values into the parameter nodes and calls ExecuteStatement, then
// takes over the time, the row count and the completed flag. The order matters, because conditions
// are verified and placed against the values bound just before. ExecuteRows puts a row-by-row
// callback on top of the same path.
constexpr std::string_view kEngineBuild = "SQL statement (Executed with 4.26 Build 3)";

// Narrows the view without copying, so the result lives no longer than the text behind it. "SELECT
// 1 \r\n" becomes "SELECT 1", and text of blanks alone becomes empty.
std::string_view TrimTrailingBlanks(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

// A SELECT's source tables read-locked for its whole run: the steps inside
// (placing the WHERE, counting keys, generating rows) each took and gave
// back the lock and checked the header for changes otherwise, two system
// calls a step. Long walks still let writers in through the read-lock slices.
class TSelectRunReadLocks {
public:
  explicit TSelectRunReadLocks(std::vector<std::unique_ptr<TSourceTable>>& tables) {
    try {
      for (auto& table : tables) {
        // A cursor is noted only when ReadLockTable answers true, so that Release gives back
        // exactly the locks taken here.
        TDataCursor* cursor = table->Cursor.get();
        if (cursor && cursor->IsOpen() && !cursor->IsRemote() && cursor->ReadLockTable())
          taken_.push_back(cursor);
      }
    } catch (...) {
      // A constructor that throws gets no destructor call, so the locks taken so far are given
      // back here.
      Release();
      throw;
    }
  }
  ~TSelectRunReadLocks() { Release(); }
  // A copy would hold the same list and unlock each table a second time.
  TSelectRunReadLocks(const TSelectRunReadLocks&) = delete;
  TSelectRunReadLocks& operator=(const TSelectRunReadLocks&) = delete;

private:
  void Release() {
    for (TDataCursor* cursor : taken_)
      DropDuringUnwind([cursor] { cursor->ReadUnlockTable(); });
    taken_.clear();
  }

  // Borrowed from the source tables, which must keep these cursors until the locks are given back.
  std::vector<TDataCursor*> taken_;
};

}  // namespace

// Comes before the parameter checks of a run, because ExecuteStatement reads PlacementKept to
// decide whether the verified conditions can stay as well.
void TDataQuery::ResetForRun() {
  PlacementKept = MayKeepPlacement();
  if (!PlacementKept)
    DropRunPlacement();
}

// Takes back what placing the conditions left on the joins and cursors, so that the next placement
// starts afresh. Closed cursors and those without filters are left alone.
void TDataQuery::DropRunPlacement() {
  PlacementKept = false;
  // A canned SELECT places its conditions again before anything reads its
  // source tables: a table left without filters meanwhile is settled then,
  // so one that gets its filter back is never walked whole.
  const bool settleLater = StatementKind == skSelect && !LiveResult && !GetGeneratePlan();
  ResetPlacement(settleLater);
  for (auto& table : SourceTables) {
    for (auto& join : table->Joins) {
      join->ConditionsReported = false;
      join->OptimizeLevel = 0;
    }
    if (table->Cursor && table->Cursor->IsOpen() && table->Cursor->FilterCount() != 0) {
      if (settleLater)
        table->Cursor->DropFilterUnsettled(nullptr);
      else
        table->Cursor->DropFilter(nullptr);
    }
  }
}

// Repeated after binding, since BindParams may have given the parameter nodes other types, sizes
// and scales than those verified before. Parts the query lacks are skipped.
void TDataQuery::VerifyConditionsAgain() {
  if (Where)
    VerifyWhere();
  if (ScanExpression)
    VerifyScanExpression();
  if (HasJoins)
    VerifyJoinConditions();
}

// Sets result for a SELECT and leaves it null for other kinds. The return value is false when this
// query or one run on its behalf did not complete; a sub-query or set operand that stops ends the
// run before this query's own body and footer.
bool TDataQuery::ExecuteStatement(TDataCursor*& result) {
  result = nullptr;
  // Taken before the sub-queries run, so ExecutionTime includes theirs.
  const std::uint32_t start = GetCoarseTicks();
  const bool plan = GetGeneratePlan();
  const bool own = Role == kRoleStatement && SetOperation == 0;
  if (plan) {
    if (own) {
      AddPlanLine(std::string(80, '='));
      AddPlanLine(kEngineBuild);
      AddPlanLine(std::string(80, '='));
      AddPlanLine("");
    } else {
      AddPlanLine(std::string(80, '-'));
      AddPlanLine(SetOperation != 0 ? GetSetOperationName(SetOperation) + " query" : "Sub-query");
      AddPlanLine(std::string(80, '-'));
      AddPlanLine("");
    }
    AddPlanLine(TrimTrailingBlanks(StatementText));
    AddPlanLine("");
  }
  // The cursor handed back can be ignored, because a SELECT also keeps it in its own TargetCursor.
  for (auto& query : SubQueries) {
    TDataCursor* ignored = nullptr;
    if (!query->ExecuteStatement(ignored))
      return false;
  }
  for (auto& branch : SetBranches) {
    if (StreamsIntoUnionAll(*branch))
      continue;  // run by the first query's own run
    TDataCursor* ignored = nullptr;
    if (!branch->ExecuteStatement(ignored))
      return false;
  }

  // Without parameters the conditions cannot differ between runs, and the verification below is
  // skipped.
  const bool withParameters = Statement && Statement->ParamCount != 0;
  bool completed = true;
  switch (StatementKind) {
    case skSelect: {
      ResetForRun();
      ConditionsKept = withParameters && PlacementKept && ParamsKeepConditions();
      if (withParameters && !ConditionsKept) {
        // Cleared first and noted again last, so that an error while verifying does not leave the
        // previous run's parameters on record as verified.
        verifiedParams_.clear();
        VerifyConditionsAgain();
        NoteVerifiedParams();
      }
      // Declared ahead of the refreshes so that they run under the locks too. The end of this
      // block gives the locks back, also when the run throws.
      const TSelectRunReadLocks locks(SourceTables);
      RefreshSourceTables();
      RefreshFunctionTables();
      completed = ExecuteSelect();
      result = TargetCursor;
      Executed = true;
      break;
    }
    case skInsert:
      ResetForRun();
      if (withParameters)
        VerifyTargetValues(true);
      // The sub-query that supplies the rows has already run in the loop above.
      if (SubQueries.empty()) {
        ExecuteInsertValues();
      } else {
        RefreshSourceTables();
        completed = ExecuteInsertSelect();
      }
      break;
    case skUpdate:
    case skDelete:
      ResetForRun();
      if (withParameters) {
        if (StatementKind == skUpdate)
          VerifyTargetValues(true);
        VerifyConditionsAgain();
      }
      RefreshSourceTables();
      RefreshFunctionTables();
      completed = StatementKind == skUpdate ? ExecuteUpdate() : ExecuteDelete();
      break;
    case skStartTransaction:
    case skRollback:
    case skCommit:
      ExecuteTransactionStatement();
      break;
    default:
      ExecuteTableStatement();
      break;
  }

  const std::uint32_t now = GetCoarseTicks();
  // The comparison keeps a tick counter that has wrapped from giving a huge unsigned difference;
  // such a run counts as 0. From 1000 to 3500 ticks gives 2.5 seconds.
  ExecutionTime = now > start ? static_cast<double>(now - start) / 1000.0 : 0.0;
  if (plan) {
    if (own) {
      AddPlanLine(std::string(80, '='));
      AddPlanLine(">>>>> " + std::to_string(RowsAffected) + " rows affected in " +
                  FloatToStr(ExecutionTime, DefaultFormatSettings()) + " seconds");
      AddPlanLine(std::string(80, '='));
    } else {
      AddPlanLine(std::string(80, '-'));
      AddPlanLine("");
    }
  }
  return completed;
}

// ---------------------------------------------------------------------------
// The local statement

void TQueryStatement::BindParams(std::uint16_t paramCount, const TFieldDefinition* const* definitions,
                                 const std::uint8_t* values) {
  // Stops at the shorter of the two lists; parameters beyond the given count keep what they held.
  for (std::size_t i = 0; i < paramCount && i < params_.size(); ++i) {
    const TFieldDefinition& d = *definitions[i];
    TExpToken& node = *params_[i];
    node.DataType = d.DataType;
    node.SubType = d.SubType;
    // A value starts with its null byte. At offset 10 with a size of 4, the null byte is byte 10
    // and the value bytes 11 to 14.
    const std::uint8_t* at = values + d.Offset;
    if (d.DataType != dtBlob) {
      node.SetDataSize(d.ValueSize);
      node.Scale = d.Scale;
      node.IsNull = at[0] == 0;
      if (node.Value() && d.ValueSize > 0)
        std::memcpy(node.Value(), at + 1, d.ValueSize);
      continue;
    }
    // A BLOB parameter: after the null byte, its length and a pointer to its bytes.
    std::int32_t length = 0;
    // Copied bytewise because the length and the pointer follow a single byte and need not be
    // aligned for their types.
    std::memcpy(&length, at + 1, sizeof length);
    const char* bytes = nullptr;
    std::memcpy(&bytes, at + 1 + sizeof length, sizeof bytes);
    if (length < 0)
      length = 0;
    node.IsNull = at[0] == 0;
    const bool memo = d.SubType == stMemo;
    // A memo gets one byte more for its closing zero: 5 characters make a size of 6, with the zero
    // at index 5.
    node.SetDataSize(memo ? length + 1 : length);
    node.Scale = 0;
    if (node.Value() && length > 0 && bytes)
      std::memcpy(node.Value(), bytes, static_cast<std::size_t>(length));
    if (memo && node.Value())
      node.Value()[length] = 0;
  }
}

// The outputs are emptied first, so an error cannot leave the caller with an earlier cursor or
// plan. A remote statement hands the parameters and the plan to RemoteExecute and binds nothing
// here.
void TQueryStatement::Execute(TDataCursor*& resultCursor, const TExecuteParams& params, bool generatePlan,
                              std::string& plan) {
  resultCursor = nullptr;
  plan.clear();
  GeneratePlan = generatePlan;
  planText_.clear();
  if (IsRemote()) {
    RemoteExecute(resultCursor, params, generatePlan, plan);
    return;
  }
  if (params.Count != 0)
    BindParams(params.Count, params.Definitions, params.Values);
  const bool completed = query_->ExecuteStatement(resultCursor);
  ExecutionTime = query_->ExecutionTime;
  RowsAffected = query_->RowsAffected;
  LastRunCompleted = completed;
  if (!generatePlan)
    return;
  for (const std::string& line : planText_) {
    plan += line;
    plan += "\r\n";
  }
}

// Calls onRow for each row until it returns false; in the cursor walk the row that stops it is
// still counted. A query that can stream passes its rows on while it runs, and the others are run
// to a cursor that is then walked.
std::int64_t TQueryStatement::ExecuteRows(const TExecuteParams& params,
                                          const std::function<bool(const std::uint8_t* row)>& onRow) {
  std::string plan;
  if (IsRemote() || !query_ || !query_->StreamsRows()) {
    TDataCursor* result = nullptr;
    Execute(result, params, false, plan);
    if (!result)
      return 0;
    // One buffer serves every row of this walk, so onRow must copy what it wants to keep.
    std::vector<std::uint8_t> row(static_cast<std::size_t>(result->GetRecordBufferSize()));
    std::int64_t rows = 0;
    result->SetToBegin();
    while (result->GetNextRecord(row.data()) == 0) {
      ++rows;
      if (!onRow(row.data()))
        break;
    }
    return rows;
  }
  // The sink is the address of this call's argument, so it has to be taken off the query on every
  // way out, exceptions included.
  query_->RowSink = &onRow;
  auto detach = OnScopeExit([this] { query_->RowSink = nullptr; });
  TDataCursor* result = nullptr;
  Execute(result, params, false, plan);
  return RowsAffected;
}

TDataCursor* TQueryStatement::GetResultCursor() const {
  if (IsRemote())
    return RemoteResultCursor;
  return query_ ? query_->TargetCursor : nullptr;
}

}  // namespace kestro

// Where each WHERE condition is applied at a run: as a filter on one source
// table's cursor, which the engine answers from its indexes as far as it can,
// or as a per-row test on the join's candidate rows; and the filter that
// answers an IN sub-select for each outer row. Writes the "WHERE Clause
// Execution" and "Sub-Query Execution" sections of the plan.
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/core/cursor/CursorReadScope.h"
#include "engine/core/cursor/DataCursor.h"
#include "engine/core/cursor/FilterOptimizer.h"
#include "engine/library/expression/ExpressionEvaluator.h"
#include "engine/library/expression/ExpressionText.h"
#include "engine/library/expression/ExpressionVerifier.h"
#include "engine/library/expression/TreeRewrite.h"
#include "engine/library/text/Strings.h"
#include "engine/sql/DataQuery.h"
#include "engine/sql/JoinTrees.h"
#include "engine/sql/QueryStatement.h"

namespace kestro {

// Whether every column of the tree is one of Table's, none a blob, with no
// sub-select: such a part can judge Table's records as they are read.
bool OnlyPlainColumnsOf(const TExpToken* node, const TSourceTable* table) {
  if (!node)
    return true;
  if (node->Kind == ekExtended && (node->Operator == opInSubSelect || node->Operator == opNotInSubSelect))
    return false;
  if (node->Kind == ekColumn &&
      (node->Source != static_cast<const TExpressionSource*>(table) || node->DataType == dtBlob))
    return false;
  if (!OnlyPlainColumnsOf(node->Left, table) || !OnlyPlainColumnsOf(node->Right, table))
    return false;
  return std::all_of(node->Arguments.begin(), node->Arguments.end(),
                     [table](const TExpToken* a) { return OnlyPlainColumnsOf(a, table); });
}

// Whether the tree holds only operators, columns and constants, which give
// the same answer on the same record each time (a function may read the
// clock or a random number).
bool OnlyOperators(const TExpToken* node) {
  if (!node)
    return true;
  if (node->Kind != ekUnary && node->Kind != ekBinary && node->Kind != ekCompare && node->Kind != ekExtended &&
      node->Kind != ekColumn && node->Kind != ekConstant)
    return false;
  return OnlyOperators(node->Left) && OnlyOperators(node->Right) &&
         std::all_of(node->Arguments.begin(), node->Arguments.end(), OnlyOperators);
}

namespace {

TFoldContext QueryFold(TDataQuery& query) {
  TFoldContext fold;
  fold.Evaluate = &EvaluateExpression;
  fold.Owner = &query;
  fold.ColumnCallback = &TDataQuery::ReadSourceColumn;
  fold.LocaleId = static_cast<std::uint32_t>(query.LocaleId);
  return fold;
}

std::string TableWords(const TSourceTable& table) { return table.TableName + " table (" + table.Alias + ")"; }

void PlanItem(TDataQuery& query, std::string_view text) {
  query.AddPlanLine(text);
  query.AddPlanLine("");
}

// An AND inside the condition, where the estimates pick the operand the
// index answers.
bool HoldsAndChain(const TExpToken* node) {
  if (!node || (node->Kind != ekBinary && node->Kind != ekUnary))
    return false;
  return (node->Kind == ekBinary && node->Operator == opAnd) || HoldsAndChain(node->Left) ||
         HoldsAndChain(node->Right);
}

bool AnyRightOuterJoin(const TDataQuery& query) {
  return std::any_of(query.SourceTables.begin(), query.SourceTables.end(), [](const auto& table) {
    return std::any_of(table->Joins.begin(), table->Joins.end(),
                       [](const auto& join) { return join->JoinType == jtRightOuter; });
  });
}

// Whether the table's checks refuse its empty row. A check that cannot be
// judged on it refuses nothing.
bool ChecksFailEmptyRow(TDataQuery& query, TSourceTable& table) {
  std::vector<std::uint8_t> saved(table.RecordBuffer.get(), table.RecordBuffer.get() + table.RecordBufferBytes);
  std::memset(table.RecordBuffer.get(), 0, table.RecordBufferBytes);
  bool fails = false;
  try {
    query.EvaluateOnCandidateRow(*table.WhereChecks);
    fails = !IsTrueResult(*table.WhereChecks);
  } catch (...) {
    fails = false;
  }
  std::memcpy(table.RecordBuffer.get(), saved.data(), saved.size());
  return fails;
}

// Empty-row refusal spreads up the joins: an empty row of Table empties
// every table joined through it but a cartesian one.
bool MarkEmptyRowFails(TSourceTable& table, std::size_t depth) {
  bool fails = table.EmptyRowFails;
  if (depth > 64)
    return fails;
  for (auto& join : table.Joins)
    if (join->JoinType != jtCartesian && MarkEmptyRowFails(*join->ToTable, depth + 1))
      fails = true;
  table.EmptyRowFails = fails;
  return fails;
}

}  // namespace

void TDataQuery::SettleWhereChecks() {
  if (!HasJoins)
    return;
  const bool rightOuter = AnyRightOuterJoin(*this);
  for (auto& source : SourceTables) {
    TSourceTable& table = *source;
    table.EmptyRowFails = false;
    if (!table.WhereChecks)
      continue;
    if (rightOuter || !table.RecordBuffer) {
      table.WhereChecks.reset();
      continue;
    }
    // A table an outer join may leave empty keeps its checks only when its
    // empty row fails them too: passing over all its records must end in
    // no row, as the row condition would have decided.
    if (!AncestorHasJoinOfType(jtLeftOuter, &table))
      continue;
    if (ChecksFailEmptyRow(*this, table))
      table.EmptyRowFails = true;
    else
      table.WhereChecks.reset();
  }
  if (TSourceTable* driver = DriverTable(); driver && !rightOuter)
    (void)MarkEmptyRowFails(*driver, 0);
  // A table whose checks stay never gives a row with a record that failed
  // them: an outer join's empty row is kept only where they fail it too.
  RowConditionChecked =
      RowJoinCondition && !RowConditionChecks.empty() &&
      std::all_of(RowConditionChecks.begin(), RowConditionChecks.end(),
                  [](const TSourceTable* t) { return t != nullptr && t->WhereChecks != nullptr; });
}

void TDataQuery::ResetPlacement(bool settleLater) noexcept {
  for (auto& [cursor, filter] : PlacedFilters) {
    // Only a cursor the query still holds (a table opened again has a new one).
    const bool held = std::any_of(SourceTables.begin(), SourceTables.end(),
                                  [cursor = cursor](const auto& table) { return table->Cursor.get() == cursor; });
    try {
      if (held && cursor->IsOpen()) {
        if (settleLater)
          cursor->DropFilterUnsettled(filter);
        else
          cursor->DropFilter(filter);
      }
    } catch (...) {
      // A filter that is gone already needs no dropping.
    }
  }
  PlacedFilters.clear();
  IndexPlacedNodes.clear();
  for (auto& source : SourceTables)
    for (auto& join : source->Joins)
      join->DropFilter();
  if (SubQueryFilter && TargetCursor) {
    try {
      TargetCursor->DropFilter(SubQueryFilter);
    } catch (...) {
    }
  }
  SubQueryFilter = nullptr;
  RowJoinCondition.reset();
  HasRowJoinCondition = false;
  RowConditionChecks.clear();
  RowConditionChecked = false;
  DriverSeekFilters.clear();
  DriverSeekNodes.clear();
  for (auto& source : SourceTables) {
    source->WhereChecks.reset();
    source->WhereChecksRaised = false;
    source->EmptyRowFails = false;
    source->SeekFilter = nullptr;
    source->SeekByExactKey = false;
    source->ExactKeyField = 0;
    source->ExactKeyIndex = -1;
    source->SeekChecks.clear();
  }
  FilterCostTotal = 0;
  FilterPlaced = false;
  TriedDrivers.clear();
}

void TDataQuery::SettleSourceFilters() {
  for (auto& table : SourceTables)
    if (table->Cursor && table->Cursor->IsOpen())
      table->Cursor->SettleFilters();
}

void TDataQuery::WriteWherePlanHeader() {
  if (!GetGeneratePlan())
    return;
  AddPlanLine("WHERE Clause Execution");
  AddPlanLine("----------------------");
  AddPlanLine("");
  if (ContainsTextSearch(Where.get()))
    PlanItem(*this, kTextSearchNote);
  if (ContainsNotOperator(Where.get()))
    PlanItem(*this, kNotNote);
}

void TDataQuery::PlaceWhereConditions(std::uint8_t pass) {
  if (!Where)
    return;
  if (LiveResult) {
    // A live result is the table's own cursor: the whole condition is one filter.
    PlaceCondition(pass, Where.get(), DriverTable());
    return;
  }
  PlaceConditionTree(pass, Where.get());
  if (pass == 0) {
    SettleWhereChecks();
    SeekDriverRows();
  }
}

bool TDataQuery::DriverMaySeek(const TSourceTable& table, bool joinOrderSettled) const {
  if (StatementKind != skSelect || LiveResult || AnswerFromIndex || (HasJoins && !joinOrderSettled) ||
      OrderByIndexMatched || &table != DriverTable() || !table.Cursor || !table.RecordBuffer)
    return false;
  const TDataCursor& cursor = *table.Cursor;
  return !cursor.IsRemote() && cursor.IsPhysicalOrder() && !cursor.RangeApplied();
}

namespace {

// Whether Filter is one equality of an integer column with a value of the
// column's own type: the key range of that value holds exactly the records
// the filter passes (a NULL, or a value of another type, is judged).
bool AnsweredByKeyRange(const TFilter& filter) {
  const TExpToken* node = filter.Expression;
  return node && node->Kind == ekBinary && node->Operator == opEqual && node->OptimizeLevel == kOptimizeFully &&
         node->Left && node->Left->Kind == ekColumn && IsIntegral(node->Left->DataType) && node->Right &&
         node->Right->Kind == ekConstant && !node->Right->IsNull && node->Right->DataType == node->Left->DataType;
}

}  // namespace

void TDataQuery::SeekDriverRows() {
  if (HasJoins)
    SeekJoinedDriverRows();
  if (DriverSeekFilters.empty())
    return;
  TSourceTable& driver = *DriverTable();
  TDataCursor& cursor = *driver.Cursor;
  // Taken before the keys are read: a record read while the table still
  // bears it stands as its key was found.
  const std::array<std::uint32_t, 3> stamp = cursor.ChangeStamp();
  if (cursor.CollectFilterCandidates(DriverSeekFilters, driver.SeekRecords, true)) {
    driver.SeekFilter = DriverSeekFilters.front();
    // A lookup by key (WHERE ID = ?) takes the record its key names without
    // judging the filter again.
    driver.SeekByExactKey = DriverSeekFilters.size() == 1 && AnsweredByKeyRange(*driver.SeekFilter);
    driver.ExactKeyField = driver.SeekByExactKey ? driver.SeekFilter->Expression->Left->FieldNumber : 0;
    driver.SeekKeyStamp = stamp;
    driver.SeekChecks.assign(DriverSeekFilters.begin() + 1, DriverSeekFilters.end());
    return;
  }
  for (TFilter* filter : DriverSeekFilters)
    cursor.ActivateFilter(filter);
}

namespace {

bool HoldsNode(const TExpToken* tree, const TExpToken* node) {
  if (!tree)
    return false;
  if (tree == node)
    return true;
  if (HoldsNode(tree->Left, node) || HoldsNode(tree->Right, node))
    return true;
  return std::any_of(tree->Arguments.begin(), tree->Arguments.end(),
                     [node](const TExpToken* a) { return HoldsNode(a, node); });
}

// Whether a condition prepared with this run's values has the form the
// kept filter was graded and sought by: only constants' values may differ.
bool SameForm(const TExpToken* fresh, const TExpToken* kept) {
  if (!fresh || !kept)
    return fresh == kept;
  if (fresh->Kind != kept->Kind || fresh->Operator != kept->Operator || fresh->IgnoreCase != kept->IgnoreCase ||
      fresh->PrefixLength != kept->PrefixLength || fresh->Arguments.size() != kept->Arguments.size())
    return false;
  if (fresh->Kind == ekConstant)
    return fresh->DataType == kept->DataType && fresh->SubType == kept->SubType && fresh->IsNull == kept->IsNull &&
           !kept->Origin;
  if (fresh->Kind == ekColumn && fresh->FieldNumber != kept->FieldNumber)
    return false;
  if (!SameForm(fresh->Left, kept->Left) || !SameForm(fresh->Right, kept->Right))
    return false;
  for (std::size_t i = 0; i < fresh->Arguments.size(); ++i)
    if (!SameForm(fresh->Arguments[i], kept->Arguments[i]))
      return false;
  return true;
}

void CopyConstants(const TExpToken* fresh, TExpToken* kept) {
  if (!fresh)
    return;
  if (fresh->Kind == ekConstant) {
    kept->AssignValue(*fresh);
    kept->Text = fresh->Text;
    return;
  }
  CopyConstants(fresh->Left, kept->Left);
  CopyConstants(fresh->Right, kept->Right);
  for (std::size_t i = 0; i < fresh->Arguments.size(); ++i)
    CopyConstants(fresh->Arguments[i], kept->Arguments[i]);
}

}  // namespace

bool TDataQuery::MayKeepPlacement() const {
  if (StatementKind != skSelect || LiveResult || !Where || HasJoins || GetGeneratePlan() || !SubQueries.empty() ||
      SourceTables.size() != 1 || RowJoinCondition || SubQueryFilter || ScanExpression || DriverSeekFilters.empty() ||
      DriverSeekNodes.size() != DriverSeekFilters.size() || PlacedFilters.size() != DriverSeekFilters.size())
    return false;
  const TSourceTable& driver = *DriverTable();
  if (!driver.SeekFilter || !driver.Cursor || !driver.Cursor->IsOpen() || !DriverMaySeek(driver) ||
      driver.Cursor->FilterCount() != PlacedFilters.size())
    return false;
  return std::all_of(PlacedFilters.begin(), PlacedFilters.end(),
                     [&driver](const auto& placed) { return placed.first == driver.Cursor.get(); });
}

namespace {

// Whether Param is the right side of a comparison whose left side is a
// column of Param's own type, neither text nor BLOB: verifying such a
// comparison again changes nothing, and folding it copies the value as it
// is, whatever the value.
const TExpToken* ComparedColumn(const TExpToken& param) {
  if (param.Kind != ekConstant || param.DataType == dtNone || param.DataType == dtString || param.DataType == dtBlob)
    return nullptr;
  const TExpToken* compare = param.Parent;
  if (!compare || compare->Kind != ekBinary || compare->Operator < opEqual || compare->Operator > opLessEqual ||
      compare->Right != &param)
    return nullptr;
  const TExpToken* column = compare->Left;
  if (!column || column->Kind != ekColumn || column->DataType != param.DataType)
    return nullptr;
  return column;
}

}  // namespace

TDataQuery::TBoundParam TDataQuery::BoundAs(const TExpToken& value) {
  return {value.DataType, value.SubType, value.Scale, value.IsNull, value.DataSize()};
}

void TDataQuery::NoteVerifiedParams() {
  verifiedParams_.clear();
  if (!Statement)
    return;
  for (const TExpToken* param : Statement->Params())
    verifiedParams_.push_back(BoundAs(*param));
}

bool TDataQuery::ParamsKeepConditions() const {
  if (!Statement)
    return false;
  const std::vector<TExpToken*>& params = Statement->Params();
  if (params.empty() || params.size() != verifiedParams_.size())
    return false;
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (!(BoundAs(*params[i]) == verifiedParams_[i]) || !ComparedColumn(*params[i]))
      return false;
  }
  return true;
}

bool TDataQuery::RefreshKeptPlacement() {
  // With the conditions as verified before, a seek condition that compares
  // a column with a parameter takes the parameter's new value as it is.
  const auto keptConstant = [this](std::size_t i) -> TExpToken* {
    const TExpToken* node = DriverSeekNodes[i];
    TExpToken* kept = DriverSeekFilters[i]->Expression;
    if (!node || !kept || node->Kind != ekBinary || !node->Right || node->Right->Parent != node ||
        !ComparedColumn(*node->Right) || kept->Kind != ekBinary || kept->Operator != node->Operator || !kept->Right ||
        kept->Right->Kind != ekConstant || kept->Right->Origin)
      return nullptr;
    return BoundAs(*kept->Right) == BoundAs(*node->Right) ? kept->Right : nullptr;
  };
  bool direct = ConditionsKept;
  for (std::size_t i = 0; direct && i < DriverSeekNodes.size(); ++i)
    direct = keptConstant(i) != nullptr;
  if (direct) {
    for (std::size_t i = 0; i < DriverSeekNodes.size(); ++i) {
      TExpToken* constant = keptConstant(i);
      constant->AssignFixedValue(*DriverSeekNodes[i]->Right);
      constant->Text = DriverSeekNodes[i]->Right->Text;
    }
    SeekKeptDriverRows();
    return true;
  }
  std::vector<TExpTreePtr> fresh;
  fresh.reserve(DriverSeekNodes.size());
  bool same = true;
  try {
    for (std::size_t i = 0; same && i < DriverSeekNodes.size(); ++i) {
      // The verification of this run's values may have rebuilt the tree.
      if (!HoldsNode(Where.get(), DriverSeekNodes[i])) {
        same = false;
        break;
      }
      fresh.emplace_back(PrepareExpressionTree(DriverSeekNodes[i], QueryFold(*this), false, false));
      same = SameForm(fresh.back().get(), DriverSeekFilters[i]->Expression);
    }
  } catch (...) {
    DropRunPlacement();
    throw;
  }
  if (!same) {
    DropRunPlacement();
    return false;
  }
  for (std::size_t i = 0; i < fresh.size(); ++i)
    CopyConstants(fresh[i].get(), DriverSeekFilters[i]->Expression);
  SeekKeptDriverRows();
  return true;
}

void TDataQuery::SeekKeptDriverRows() {
  TSourceTable& driver = *DriverTable();
  const std::int16_t exactField = std::exchange(driver.ExactKeyField, 0);
  driver.SeekFilter = nullptr;
  driver.SeekChecks.clear();
  driver.SeekRecords.clear();
  driver.SeekPlace = -1;
  // The kept filter is still one equality of the column with a value of
  // its type: only the value's key is read, as the general seek would.
  TFilter* const kept = DriverSeekFilters.size() == 1 ? DriverSeekFilters.front() : nullptr;
  if (exactField != 0 && kept && AnsweredByKeyRange(*kept) && kept->Expression->Left->FieldNumber == exactField) {
    TDataCursor& cursor = *driver.Cursor;
    const std::array<std::uint32_t, 3> stamp = cursor.ChangeStamp();
    if (cursor.CollectEqualKeyRecords(exactField, *kept->Expression->Right, driver.ExactKeyIndex,
                                      driver.SeekRecords)) {
      driver.SeekFilter = kept;
      driver.SeekByExactKey = true;
      driver.ExactKeyField = exactField;
      driver.SeekKeyStamp = stamp;
      return;
    }
  }
  SeekDriverRows();
}

void TDataQuery::PlaceConditionTree(std::uint8_t pass, TExpToken* node) {
  if (!node)
    return;
  if (node->Kind == ekBinary && node->Operator == opAnd) {
    PlaceConditionTree(pass, node->Left);
    PlaceConditionTree(pass, node->Right);
    return;
  }
  std::string set;
  const bool spans = GetTableSet(node, set);
  if (spans || set.find(';') != std::string::npos) {
    if (node->Kind == ekUnary) {
      PlaceConditionTree(pass, node->Left);
    } else if (node->Kind == ekBinary || node->Kind == ekCompare) {
      PlaceConditionTree(pass, node->Left);
      PlaceConditionTree(pass, node->Right);
    } else {
      RaiseExecutionError("Internal error: table filter error");
    }
    return;
  }
  TSourceTable* table = FindSourceTable(set);
  if (!table)
    RaiseExecutionError("Internal error: table correlation name " + set +
                        " referenced in WHERE clause is not defined in the FROM clause");
  PlaceCondition(pass, node, table);
}

void TDataQuery::PlaceCondition(std::uint8_t pass, TExpToken* node, TSourceTable* table) {
  if (pass == 0 && std::find(IndexPlacedNodes.begin(), IndexPlacedNodes.end(), node) != IndexPlacedNodes.end())
    return;
  TDataCursor& cursor = *table->Cursor;
  const bool plan = GetGeneratePlan();
  TExpTreePtr copy(PrepareExpressionTree(node, QueryFold(*this), false, false));
  const std::string text = plan ? ExpressionToText(node) : std::string();

  auto placeFilter = [&](bool checkCost) {
    TFilterOptions options;
    options.OwnsExpression = true;
    // The key counts serve the plan, the join's cost check and the choice
    // within an AND chain; a point SELECT spent a fifth of its time on them.
    options.EstimateCosts = plan || HasJoins || HoldsAndChain(copy.get());
    TFilter* filter = cursor.AddFilter(this, {}, copy.release(), nullptr, options);
    PlacedFilters.emplace_back(&cursor, filter);
    const std::int64_t cost = filter->Expression ? filter->Expression->EstimatedCost : 0;
    const std::int32_t covered = filter->Expression ? filter->Expression->EstimatedRecords : 0;
    if (checkCost && FilterPlaced && cost > FilterCostTotal) {
      PlacedFilters.pop_back();
      cursor.DropFilter(filter);
      return false;
    }
    if (plan) {
      PlanItem(*this, "The expression:");
      PlanItem(*this, text);
      std::string line = filter->Reordered ? "has been rewritten and is " : "is ";
      line += GetOptimizationLevelName(filter->OptimizeLevel) + ", covers " + std::to_string(covered) +
              " rows or index keys, costs " + std::to_string(cost) + " bytes, and will be applied to the " +
              TableWords(*table) + " before any joins";
      PlanItem(*this, line);
    }
    if (DriverMaySeek(*table)) {
      DriverSeekFilters.push_back(filter);
      DriverSeekNodes.push_back(node);
    }
    else
      cursor.ActivateFilter(filter);
    FilterCostTotal += cost;
    FilterPlaced = true;
    return true;
  };
  auto moveToRow = [&](std::uint8_t level, bool outer) {
    TSourceTable* checkedBy = nullptr;
    if (HasJoins && OnlyPlainColumnsOf(node, table)) {
      TExpToken* checks = table->WhereChecks.release();
      AddAndCondition(checks, PrepareExpressionTree(node, QueryFold(*this), false, false));
      table->WhereChecks.reset(checks);
      if (ContainsColumnReference(node) && OnlyOperators(node))
        checkedBy = table;
    }
    if (!copy)
      copy.reset(PrepareExpressionTree(node, QueryFold(*this), false, false));
    AddToRowJoinCondition(copy.release(), checkedBy);
    if (!plan)
      return;
    PlanItem(*this, "The expression:");
    PlanItem(*this, text);
    if (outer)
      PlanItem(*this,
               "will be applied to each candidate row in the result set as the result set is generated due to the " +
                   TableWords(*table) + " being the target of an OUTER join");
    else
      PlanItem(*this, "is " + GetOptimizationLevelName(level) + " and will be applied to each candidate row in the " +
                          TableWords(*table) + " as the result set is generated");
  };

  if (LiveResult || AnswerFromIndex) {
    if (LiveResult || pass == 1)
      (void)placeFilter(false);
    return;
  }
  // Only whether an index helps decides the placement, and counting the
  // keys does not change that; the filter counts them when it is added.
  // The grading reads no record: the cursor is not positioned for it, which
  // would build the bitmaps the filters placed before put off.
  std::uint8_t level = kOptimizeNone;
  {
    TCursorReadScope scope(cursor, TCursorReadScope::kKeepPlacement);
    level = GetOptimizeLevel(cursor, *copy, false);
  }
  const bool outerTarget = HasJoins && AncestorHasJoinOfType(jtLeftOuter, table);
  if (level != kOptimizeNone) {
    if (pass != 1)
      return;  // placed by the first pass
    IndexPlacedNodes.push_back(node);
    if (outerTarget)
      moveToRow(level, true);
    else
      (void)placeFilter(false);
    return;
  }
  if (pass == 1)
    return;  // the second pass decides
  if (!HasJoins) {
    moveToRow(level, false);
  } else if (outerTarget) {
    moveToRow(level, true);
  } else if (!placeFilter(true)) {
    moveToRow(level, false);
  }
}

// ---------------------------------------------------------------------------
// IN sub-selects

TExpToken* TDataQuery::PrepareSubQueryFilter(TExpToken* node) {
  if (!node)
    return nullptr;
  TFoldContext fold = QueryFold(*this);
  auto foldOuter = [&](const TExpToken* reference, TExpToken* outer) {
    TExpToken* constant = FoldConstantOperand(reference, outer, fold);
    constant->Origin = outer;  // folded again for each outer row
    return constant;
  };
  const bool predicate =
      node->Kind == ekExtended && (node->Operator == opInSubSelect || node->Operator == opNotInSubSelect);
  if (predicate || IsComparisonNode(node)) {
    TExpToken* outer = predicate ? node->GetArgument(0) : node->Left;
    TExpToken* inner = predicate ? node->GetArgument(1) : node->Right;
    TExpTreePtr copy(ShallowCopy(*node));
    if (predicate) {
      copy->Kind = ekBinary;
      copy->Operator = opEqual;
      copy->Text.assign(1, '=');
    } else {
      MirrorComparisonOperator(copy.get());
    }
    copy->Left = CopyExpressionTree(inner);
    copy->Right = foldOuter(inner, outer);
    if (IsUpperLowerCall(inner) && IsUpperLowerOfColumn(outer) && inner->Operator == outer->Operator)
      copy->IgnoreCase = true;
    return copy.release();
  }
  TExpTreePtr copy(ShallowCopy(*node));
  if (node->Kind == ekUnary || node->Kind == ekBinary) {
    copy->Left = PrepareSubQueryFilter(node->Left);
    copy->Right = PrepareSubQueryFilter(node->Right);
  } else if (node->Kind == ekFunction) {
    for (std::int32_t i = 0; i < node->ArgumentCount(); ++i) {
      TExpToken* argument = node->GetArgument(i);
      if (!argument)
        copy->SetArgument(i, nullptr);
      else if (!ContainsColumnReference(argument))
        copy->SetArgument(i, foldOuter(argument, argument));
      else
        copy->SetArgument(i, CopyExpressionTree(argument));
    }
  } else {
    copy.reset(CopyExpressionTree(node));
  }
  return copy.release();
}

std::int64_t TDataQuery::FilterSubQueryResult(TExpToken& predicate) {
  if (!TargetCursor)
    return 0;
  const auto locale = static_cast<std::uint32_t>(LocaleId);
  if (SubQueryFilter) {
    TargetCursor->RefreshFilter(SubQueryFilter, 0, this, &ReadSourceColumn, locale);
    return TargetCursor->GetRecordCount();
  }
  TExpTreePtr tree(PrepareSubQueryFilter(&predicate));
  LinkParents(tree.get(), nullptr);
  TFilterOptions options;
  options.OwnsExpression = true;
  SubQueryFilter = TargetCursor->AddFilter(this, {}, tree.release(), nullptr, options);
  if (GetGeneratePlan()) {
    AddPlanLine("Sub-Query Execution");
    AddPlanLine("-------------------");
    AddPlanLine("");
    PlanItem(*this, "The expression:");
    PlanItem(*this, ExpressionToText(&predicate));
    const std::int64_t cost = SubQueryFilter->Expression ? SubQueryFilter->Expression->EstimatedCost : 0;
    PlanItem(*this, std::string(SubQueryFilter->Reordered ? "has been rewritten and is " : "is ") +
                        GetOptimizationLevelName(SubQueryFilter->OptimizeLevel) + " and is estimated to cost " +
                        std::to_string(cost) + " bytes per candidate row");
  }
  TargetCursor->ActivateFilter(SubQueryFilter);
  return TargetCursor->GetRecordCount();
}

}  // namespace kestro

// The join forest of a statement: cartesian joins between neighbours of the
// FROM list, the joins of JOIN ... ON clauses, RIGHT OUTER joins turned
// round, redundant joins removed, and at each run a smaller driver table
// chosen when that keeps the join conditions answerable from indexes, with
// the "Join Ordering" section of the plan.
#include <algorithm>

#include "engine/core/cursor/CursorReadScope.h"
#include "engine/core/cursor/DataCursor.h"
#include "engine/core/cursor/FilterOptimizer.h"
#include "engine/library/expression/ExpressionText.h"
#include "engine/library/expression/ExpressionVerifier.h"
#include "engine/library/expression/TreeRewrite.h"
#include "engine/library/text/Strings.h"
#include "engine/sql/DataQuery.h"
#include "engine/sql/JoinTrees.h"
#include "engine/sql/QueryStatement.h"

namespace kestro {

namespace {

// Builds and reshapes a graph in which each table owns its outgoing joins and SourceTables fixes
// the order of the tables. The two belong together, because an ON condition may use only tables up
// to its join's target, so turning a join round also moves tables in the list. Joins come from
// list neighbours and ON clauses; rerooting then reverses the chain of joins above a chosen table
// so that the table becomes the root. The optimizer works by trial: it reroots at a smaller table,
// measures how well indexes answer the conditions, and keeps the result or reroots back. In this
// code NumberJoinLevels follows each reroot.
constexpr std::string_view kJoinOptimizationError = "Internal error: join optimization error";
// Plan wrapping keeps CR LF pairs that are already in the text, so two in a row show as a blank
// line.
constexpr std::string_view kTwoBreaks = "\r\n\r\n";

// 1-based place of Table in the source list; 0 when absent.
std::uint16_t PositionOf(const TDataQuery& query, const TSourceTable* table) {
  for (std::size_t i = 0; i < query.SourceTables.size(); ++i)
    if (query.SourceTables[i].get() == table)
      return static_cast<std::uint16_t>(i + 1);
  return 0;
}

bool IsAndOr(const TExpToken* node) {
  return node && node->Kind == ekBinary && (node->Operator == opAnd || node->Operator == opOr);
}

// The source table of a column node of Query, resolved by its qualifier and
// name (the ON conditions are not verified yet); null for another query's.
TSourceTable* ColumnTable(const TDataQuery& query, const TExpToken* column) {
  if (!column || (column->Query && column->Query != &query))
    return nullptr;
  // A bound source counts only if it is in this query's own list; otherwise the lookup falls back
  // to the names.
  if (auto* bound = TSourceTable::FromSource(column->Source))
    for (const auto& table : query.SourceTables)
      if (table.get() == bound)
        return bound;
  std::int16_t field = 0;
  return query.FindColumnTable(column->TableName, column->ColumnName, false, field);
}

// The table of the first column reference in Node.
TSourceTable* OperandTable(const TDataQuery& query, TExpToken* node) {
  return ColumnTable(query, FindColumnReference(node));
}

}  // namespace

// Links each table to its right neighbour: A, B, C gives A to B and B to C. Writing the bound as i
// + 1 < size keeps an empty list from wrapping the unsigned count.
void TDataQuery::AddCartesianJoins() {
  for (std::size_t i = 0; i + 1 < SourceTables.size(); ++i) {
    TSourceTable* from = SourceTables[i].get();
    TSourceTable* to = SourceTables[i + 1].get();
    if (!from->HasJoin(jtCartesian, to))
      from->Joins.push_back(std::make_unique<TJoin>(from, to, nullptr, jtCartesian));
  }
}

// Finds the table from which the join to Joined is to hang, or null when the condition links it to
// no other table. It may swap the sides of comparisons in the tree as it goes, so it is not a pure
// lookup.
TSourceTable* TDataQuery::FindJoinSourceTable(TExpToken* expression, const TSourceTable* joined) {
  if (!expression)
    return nullptr;
  // With several links the later table in the list wins, so that the earlier ones are already
  // placed. With A, B, C and A.x = C.x AND B.y = C.y, the left side gives A (1), the right side B
  // (2), and the join to C hangs from B.
  if (IsAndOr(expression)) {
    TSourceTable* left = FindJoinSourceTable(expression->Left, joined);
    TSourceTable* right = FindJoinSourceTable(expression->Right, joined);
    if (left && right)
      return PositionOf(*this, left) > PositionOf(*this, right) ? left : right;
    return left ? left : right;
  }
  if (IsComparisonNode(expression) && ContainsColumnReference(expression->Left) &&
      ContainsColumnReference(expression->Right)) {
    TSourceTable* left = OperandTable(*this, expression->Left);
    TSourceTable* right = OperandTable(*this, expression->Right);
    if (left && left != joined)
      return left;
    if (right && right != joined) {
      if (left == joined)
        ReverseComparison(expression);  // the other table's column first
      return right;
    }
    return nullptr;
  }
  // The first later argument that holds a column settles the answer: the first argument's table
  // unless that is Joined, else this argument's table. With no such argument the condition links
  // nothing and the result is null.
  if ((expression->Kind == ekExtended || expression->Kind == ekFunction) &&
      ContainsColumnReference(expression->GetArgument(0))) {
    TSourceTable* first = OperandTable(*this, expression->GetArgument(0));
    for (std::int32_t i = 1; i < expression->ArgumentCount(); ++i) {
      TExpToken* argument = expression->GetArgument(i);
      if (!ContainsColumnReference(argument))
        continue;
      if (first && first != joined)
        return first;
      TSourceTable* other = OperandTable(*this, argument);
      return other && other != joined ? other : nullptr;
    }
  }
  return nullptr;
}

// True when no column resolves to a table after Position. An empty tree and a column that resolves
// to no table of this query both pass, so true does not mean that the names are valid.
bool TDataQuery::ReferencesTablesUpTo(TExpToken* expression, std::uint16_t position) {
  if (!expression)
    return true;
  if (expression->Kind == ekColumn) {
    // A column of an IN sub-select is resolved with its own query later.
    if (expression->Query && expression->Query != this)
      return true;
    TSourceTable* table = ColumnTable(*this, expression);
    return !table || PositionOf(*this, table) <= position;
  }
  if (!ReferencesTablesUpTo(expression->Left, position) || !ReferencesTablesUpTo(expression->Right, position))
    return false;
  return std::all_of(expression->Arguments.begin(), expression->Arguments.end(),
                     [&](TExpToken* argument) { return ReferencesTablesUpTo(argument, position); });
}

// The condition's ownership moves from the clause item to the new join, which leaves the item
// empty, so a second run would skip it. The code after both checks relies on RaiseError not
// returning.
void TDataQuery::AddJoinClauseJoins() {
  for (auto& item : JoinExpressions) {
    if (!item->Condition)
      continue;
    TSourceTable* joined = item->Table;
    TSourceTable* found = FindJoinSourceTable(item->Condition.get(), joined);
    if (!found)
      Verifier().RaiseError(item->Condition.get(), "JOIN clause expression for table " + joined->Alias + " is invalid");
    const std::uint16_t position = PositionOf(*this, joined);
    // The source must stand strictly before the joined table, and the rest of the condition may
    // not look further ahead. For a table joined at place 2, a column of the table at place 3 is
    // refused.
    if (PositionOf(*this, found) >= position || !ReferencesTablesUpTo(item->Condition.get(), position))
      Verifier().RaiseError(item->Condition.get(),
                            "Table correlation name " + found->Alias + " in JOIN clause expression is invalid");
    found->AddJoin(item->JoinType, item->Condition.release(), joined);
  }
}

void TDataQuery::ResolveRightOuterJoins() {
  for (bool again = true; again;) {
    again = false;
    for (auto& source : SourceTables) {
      TSourceTable* table = source.get();
      if (!AncestorHasJoinOfType(jtRightOuter, table))
        continue;
      // Rerooting would put another table in the driver's place, and a statement other than SELECT
      // must keep its driver, so a chain that starts there is refused.
      if (StatementKind != skSelect && FindJoinRoot(table) == DriverTable())
        Verifier().RaiseErrorAt(table->Line, table->Column,
                                table->TableName + " table cannot be the target of a RIGHT OUTER JOIN");
      RerootJoin(jtRightOuter, table);
      NumberJoinLevels();
      again = true;
      // Rerooting reorders SourceTables, which leaves this range loop's iterators unusable, so the
      // scan starts again from the front until no right outer join is found.
      break;
    }
  }
}

void TDataQuery::RerootJoin(std::uint8_t type, TSourceTable* table) { RerootJoinChain(type, table, true); }

// Turning from the root down makes Table the new root. For A to B to C with Table = C, the chain
// holds C-B and B-A; A to B is turned first and gives the list B, A, C, then B to C gives C, B, A.
// The climb looks only for Type, for inner joins when Type is right outer, and for cartesian ones
// if allowed, so for the types passed here a left outer join stops it.
void TDataQuery::RerootJoinChain(std::uint8_t type, TSourceTable* table, bool throughCartesian) {
  // The chain from Table up to its root, each with the type of its join
  // to the next; the root is turned round first. A chain longer than the
  // source list goes round and has no root.
  struct TLink {
    TSourceTable* Table;
    TSourceTable* Parent;
    std::uint8_t Type;
  };
  std::vector<TLink> chain;
  for (TSourceTable* child = table;;) {
    TSourceTable* parent = FindJoinParent(type, child);
    std::uint8_t parentType = type;
    if (!parent && type == jtRightOuter) {
      parent = FindJoinParent(jtInner, child);
      parentType = jtInner;
    }
    if (!parent && throughCartesian) {
      parent = FindJoinParent(jtCartesian, child);
      parentType = jtCartesian;
    }
    if (!parent)
      break;
    // Three tables allow at most two links without a cycle, so a full chain that still finds a
    // parent must be going round.
    if (chain.size() >= SourceTables.size())
      RaiseExecutionError(kJoinOptimizationError);
    chain.push_back({child, parent, parentType});
    child = parent;
  }
  for (auto link = chain.rbegin(); link != chain.rend(); ++link)
    TurnJoinRound(link->Table, link->Parent, link->Type);
}

void TDataQuery::TurnJoinRound(TSourceTable* table, TSourceTable* parent, std::uint8_t parentType) {
  // Must be read before the join is taken out of the parent's list. It decides between a plain
  // swap of the two tables and an insertion that leaves the parent's other targets behind it.
  const bool parentHadMore = parent->Joins.size() > 1;
  auto at = std::find_if(parent->Joins.begin(), parent->Joins.end(), [&](const std::unique_ptr<TJoin>& join) {
    return join->ToTable == table && join->JoinType == parentType;
  });
  if (at == parent->Joins.end())
    RaiseExecutionError(kJoinOptimizationError);
  // The join is moved out before its slot is erased, otherwise the erase would destroy it.
  std::unique_ptr<TJoin> join = std::move(*at);
  parent->Joins.erase(at);
  join->DropFilter();
  join->FromTable = table;
  join->ToTable = parent;
  join->ReverseCondition();
  // With the ends exchanged, the side whose rows are all kept is now the source, which is a left
  // outer join. Inner and cartesian joins keep their type.
  if (join->JoinType == jtRightOuter)
    join->JoinType = jtLeftOuter;
  // The place is capped at the list's size so that the insertion point cannot run past the end.
  const std::size_t place = std::min(table->LastDependentJoin(*join), table->Joins.size());
  table->Joins.insert(table->Joins.begin() + static_cast<std::ptrdiff_t>(place), std::move(join));
  MoveSourceTable(parent, table, parentHadMore);
  // Table already stands directly before Parent, and each of its other targets is now put directly
  // before Parent too. The order becomes Table, X, Y, Parent, so these targets still follow the
  // table they are joined from.
  if (parentHadMore)
    for (auto& other : table->Joins)
      if (other->ToTable != parent)
        MoveSourceTable(parent, other->ToTable, true);
}

// Either swaps the two tables or, with Insert, puts B directly before A. Only the owning pointers
// move, so TSourceTable pointers held elsewhere stay valid.
void TDataQuery::MoveSourceTable(TSourceTable* a, TSourceTable* b, bool insert) {
  const std::uint16_t first = PositionOf(*this, a);
  const std::uint16_t second = PositionOf(*this, b);
  if (first == 0 || second == 0)
    RaiseExecutionError(kJoinOptimizationError);
  if (!insert) {
    std::swap(SourceTables[first - 1u], SourceTables[second - 1u]);
    return;
  }
  std::unique_ptr<TSourceTable> moved = std::move(SourceTables[second - 1u]);
  SourceTables.erase(SourceTables.begin() + (second - 1));
  // A's place is looked up again because removing B may have shifted it: in X, B, A it drops from
  // 3 to 2, and B goes back in at index 1.
  const std::uint16_t place = PositionOf(*this, a);
  SourceTables.insert(SourceTables.begin() + (place - 1), std::move(moved));
}

void TDataQuery::RemoveRedundantJoins() {
  for (auto& source : SourceTables) {
    // Counting down lets a join be erased without skipping the ones still to be visited.
    for (std::size_t j = source->Joins.size(); j-- > 0;) {
      TJoin* join = source->Joins[j].get();
      if (IsJoinTarget(join->ToTable, join)) {
        if (join->JoinType != jtCartesian) {
          const std::string message = "Table correlation name " + join->ToTable->Alias +
                                      " is the target of multiple join conditions in the WHERE or JOIN clause";
          if (join->Condition)
            Verifier().RaiseError(join->Condition.get(), message);
          Verifier().RaiseErrorAt(join->ToTable->Line, join->ToTable->Column, message);
        }
        source->Joins.erase(source->Joins.begin() + static_cast<std::ptrdiff_t>(j));
      } else if (join->JoinType == jtCartesian && PositionOf(*this, join->ToTable) == 1) {
        source->Joins.erase(source->Joins.begin() + static_cast<std::ptrdiff_t>(j));
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Choosing the driver table

std::uint8_t TDataQuery::GetJoinOptimizeLevel() {
  // Starting at the full level means that joins without a condition do not lower the result.
  // Besides returning the combined level, the method stores each conditional join's own level on
  // that join.
  std::uint8_t level = kOptimizeFully;
  for (auto& source : SourceTables) {
    for (auto& join : source->Joins) {
      if (!join->Condition)
        continue;
      TDataCursor& cursor = *join->ToTable->Cursor;
      TExpTreePtr copy(join->BuildFilterTree());
      {
        TCursorReadScope scope(cursor);
        join->OptimizeLevel = GetOptimizeLevel(cursor, *copy, JoinOptimizeCosts);
      }
      level = CombineAndOptimizeLevels(level, join->OptimizeLevel);
    }
  }
  return level;
}

namespace {

// Picks the table with the fewest records that may become driver; on a tie the earlier one in the
// list stays. There is no candidate at all under NOJOINOPTIMIZE or when a table carries conditions
// of its own. A candidate needs an inner join from a parent that has no left outer join above it,
// since rerooting cannot pass one.
TSourceTable* BestCandidate(TDataQuery& query) {
  if (query.NoJoinOptimize)
    return nullptr;
  for (auto& source : query.SourceTables)
    if (source->Conditions)
      return nullptr;
  TSourceTable* driver = query.DriverTable();
  TSourceTable* best = nullptr;
  std::int32_t bestCount = 0;
  for (auto& source : query.SourceTables) {
    TSourceTable* table = source.get();
    TSourceTable* parent = query.FindJoinParent(jtInner, table);
    if (!parent || query.AncestorHasJoinOfType(jtLeftOuter, parent))
      continue;
    if (std::find(query.TriedDrivers.begin(), query.TriedDrivers.end(), table) != query.TriedDrivers.end())
      continue;
    // Outside SELECT, tables in the driver's own tree are left out, because rerooting at one of
    // them would replace the driver.
    if (query.StatementKind != skSelect && (table == driver || query.FindJoinRoot(table) == driver))
      continue;
    const std::int32_t count = table->Cursor->GetRecordCount();
    if (!best || count < bestCount) {
      best = table;
      bestCount = count;
    }
  }
  return best;
}

}  // namespace

// Only a strictly smaller table counts: 100 records against 100 changes nothing.
bool TDataQuery::HasBetterDriver() {
  TSourceTable* best = BestCandidate(*this);
  TSourceTable* driver = DriverTable();
  return best && best != driver && best->Cursor->GetRecordCount() < driver->Cursor->GetRecordCount();
}

// Does not compare with the current driver, so HasBetterDriver must be asked first. Both use the
// same candidate search and agree as long as nothing changes in between.
void TDataQuery::ChooseBetterDriver() {
  TSourceTable* best = BestCandidate(*this);
  if (!best)
    return;
  RerootJoin(jtInner, best);
  NumberJoinLevels();
}

void TDataQuery::RestoreDriver(TSourceTable* table) {
  RerootJoin(jtInner, table);
  NumberJoinLevels();
}

// Checks that the moved tables still leave each condition looking no further than its join's
// target.
bool TDataQuery::JoinConditionsInOrder() {
  for (auto& source : SourceTables)
    for (auto& join : source->Joins)
      if (join->Condition && !ReferencesTablesUpTo(join->Condition.get(), PositionOf(*this, join->ToTable)))
        return false;
  return true;
}

// Tries candidates from the smallest up and stops at the first one accepted. With a driver of 1000
// records and candidates of 50 and 200, the 50 is tried first, and the 200 only if that order is
// turned down.
void TDataQuery::OptimizeJoinOrder() {
  const std::uint8_t oldLevel = GetJoinOptimizeLevel();
  const bool plan = GetGeneratePlan();
  if (plan) {
    AddPlanLine("Join Ordering");
    AddPlanLine("-------------");
    AddPlanLine("");
    AddPlanLine(DescribeJoins());
    AddPlanLine("");
    if (!NoJoinOptimize) {
      AddPlanLine("Optimizer will attempt to re-order the joins to a more optimal order");
      AddPlanLine(
          "Use the NOJOINOPTIMIZE clause at the end of the SQL statement to force the optimizer to leave the joins "
          "in their declared order");
      AddPlanLine("");
    }
  }
  TriedDrivers.clear();
  bool tried = false;
  bool accepted = false;
  for (std::size_t attempt = 0; attempt < SourceTables.size() && !accepted; ++attempt) {
    if (!HasBetterDriver())
      break;
    tried = true;
    TSourceTable* previous = DriverTable();
    ChooseBetterDriver();
    // Recorded while the new driver is still in place, so that after a restore the candidate
    // search passes over it.
    TriedDrivers.push_back(DriverTable());
    const std::uint8_t newLevel = GetJoinOptimizeLevel();
    // A fully optimized start must stay fully optimized, and a partly optimized one may not fall
    // below partly; from any other level every new level will do. The conditions must also still
    // be in order.
    if ((oldLevel != kOptimizeFully || newLevel == kOptimizeFully) &&
        (oldLevel != kOptimizePartly || newLevel >= kOptimizePartly) && JoinConditionsInOrder()) {
      accepted = true;
    } else {
      RestoreDriver(previous);
    }
  }
  if (!plan)
    return;
  if (accepted) {
    const std::string title = "Optimized Join Ordering";
    AddPlanLine(title);
    AddPlanLine(std::string(title.size(), '-'));
    AddPlanLine("");
    AddPlanLine(DescribeJoins());
  } else if (!tried && NoJoinOptimize) {
    AddPlanLine("The joins have not been attempted to be optimized due to the inclusion of the NOJOINOPTIMIZE clause");
  } else {
    AddPlanLine("The joins are already in optimal order and cannot be optimized any further");
  }
  AddPlanLine("");
}

std::string TDataQuery::DescribeJoins() {
  TSourceTable* driver = DriverTable();
  if (!driver)
    return std::string();
  std::string text = "The driver table is the " + driver->TableName + " table (" + driver->Alias + ")";
  for (auto& source : SourceTables) {
    for (auto& join : source->Joins) {
      const TSourceTable& to = *join->ToTable;
      text += kTwoBreaks;
      text += "The " + source->TableName + " table (" + source->Alias + ") is joined to the " + to.TableName +
              " table (" + to.Alias + ")";
      const std::string name = GetJoinTypeName(join->JoinType);
      // A join with nothing to print gets only its type name. Otherwise the join's condition and
      // the target table's own conditions are shown, linked by AND when both exist.
      if (join->JoinType == jtCartesian || (!join->Condition && !to.Conditions)) {
        text += " with a " + name;
        continue;
      }
      text += " with the " + name + " expression:";
      text += kTwoBreaks;
      if (join->Condition) {
        text += ExpressionToText(join->Condition.get());
        if (to.Conditions)
          text += " AND " + ExpressionToText(to.Conditions.get());
      } else {
        text += ExpressionToText(to.Conditions.get());
      }
    }
  }
  return text;
}

}  // namespace kestro

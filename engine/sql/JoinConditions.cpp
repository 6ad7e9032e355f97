// The table analysis of a statement's conditions: which source tables an
// expression names, the WHERE tree taken apart into joins, the scan
// expression and single-table conditions; the join-graph queries; source
// tables and columns found by name; the column resolvers and callbacks; the
// verification and evaluation of the working trees; and the candidate rows
// walked from the driver table.
#include <algorithm>

#include "engine/core/cursor/DataCursor.h"
#include "engine/library/expression/ExpressionEvaluator.h"
#include "engine/library/expression/ExpressionVerifier.h"
#include "engine/library/expression/TreeRewrite.h"
#include "engine/library/text/LocaleCollation.h"
#include "engine/sql/DataQuery.h"
#include "engine/sql/JoinTrees.h"
#include "engine/sql/QueryStatement.h"

namespace kestro {

namespace {

// Turns a WHERE tree into work the join walk can use. ExtractWhereJoinConditions descends the
// tree, asks GetTableSet which aliases a part names, and moves that part to a TJoin, to
// ScanExpression, or leaves it in Where; afterwards the cartesian placeholders are relaid if the
// joins no longer form one tree. The SourceTables list, its Joins and the JoinLevel numbers are
// the shared state, and the typed joins must stay free of cycles because several walks recurse
// over them. Verification binds columns through ResolveColumn, and evaluation reads them back
// through ReadSourceColumn or ReadResultColumn. FirstCandidateRow or LastCandidateRow checks the
// join tree before rows are stepped.
constexpr std::size_t kMaxTableSet = 255;

bool IsSubSelectPredicate(const TExpToken* node) {
  return node && node->Kind == ekExtended && (node->Operator == opInSubSelect || node->Operator == opNotInSubSelect);
}

// Empty pieces are dropped. For "A;B" the pieces start at 0 and 2, and the next start, 4, is past
// the size and ends the loop; an empty set appends nothing.
void SplitTableSet(std::string_view set, TSourceAliasStringList& list) {
  std::size_t start = 0;
  while (start <= set.size()) {
    const std::size_t end = std::min(set.find(';', start), set.size());
    if (end > start)
      list.Append(set.substr(start, end - start));
    start = end + 1;
  }
  list.Sort();
}

bool AllIn(const TSourceAliasStringList& names, const TSourceAliasStringList& in) {
  int index = 0;
  for (int i = 0; i < names.Count(); ++i)
    if (!in.Find(names[i], index))
      return false;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Table sets

bool TDataQuery::CombineTableSets(std::string_view first, std::string_view second, std::string& set) {
  // The result is true when neither set contains the other, so the two together name more tables
  // than either alone. "A" with "B" gives "A;B" and true; "A;B" with "B" gives "A;B" and false.
  // The output is cleared before the inputs are read, so it must not be the string behind either
  // view.
  set.clear();
  if (first.empty() || second.empty()) {
    set = std::string(first.empty() ? second : first);
    return false;
  }
  if (first.find(';') == std::string_view::npos && second.find(';') == std::string_view::npos) {
    if (CompareShortText(first, second) == 0) {
      set = std::string(first);
      return false;
    }
    set = std::string(first) + ";" + std::string(second);
    if (set.size() > kMaxTableSet)
      set.resize(kMaxTableSet);
    return true;
  }
  // From here at least one set is a list, so membership is compared instead of text: "A;B" and
  // "B;A" count as equal. When neither contains the other the answer is true and the set stays
  // empty, so a caller that gets true must not rely on the names.
  TSourceAliasStringList one, two;
  SplitTableSet(first, one);
  SplitTableSet(second, two);
  if (one.Count() == two.Count()) {
    if (AllIn(one, two) && AllIn(two, one)) {
      set = std::string(first);
      return false;
    }
    return true;
  }
  if (one.Count() > two.Count()) {
    if (AllIn(two, one)) {
      set = std::string(first);
      return false;
    }
    return true;
  }
  if (AllIn(one, two)) {
    set = std::string(second);
    return false;
  }
  return true;
}

// Returns true when the expression must be judged across tables, and gives in set the aliases it
// names. It also binds the columns it meets to their source tables, so a call changes the tree
// even when the caller discards the result.
bool TDataQuery::GetTableSet(TExpToken* node, std::string& set) {
  set.clear();
  if (!node)
    return false;
  switch (node->Kind) {
    case ekUnary:
      return GetTableSet(node->Left, set);
    case ekBinary:
    case ekCompare: {
      std::string left, right;
      const bool leftSpans = GetTableSet(node->Left, left);
      const bool rightSpans = GetTableSet(node->Right, right);
      const bool combined = CombineTableSets(left, right, set);
      // A comparison with columns on both sides does not count as spanning merely because its
      // sides differ. A.x = B.y gives the set "A;B" and false, which lets ExtractJoinConditions
      // treat it as a possible join; A.x + B.y gives true, since one value needs both tables.
      if (IsComparisonNode(node) && ContainsColumnReference(node->Left) && ContainsColumnReference(node->Right))
        return leftSpans || rightSpans;
      return leftSpans || rightSpans || combined;
    }
    case ekExtended:
    case ekFunction: {
      // A sub-select predicate reports true with an empty set, whatever it names, and this is what
      // sends it to the scan expression.
      if (IsSubSelectPredicate(node))
        return true;
      for (TExpToken* argument : node->Arguments) {
        std::string own;
        if (GetTableSet(argument, own))
          return true;
        if (own.empty())
          continue;
        // A separate string is needed because CombineTableSets clears its output before reading
        // its inputs, and set is one of those inputs here.
        std::string combined;
        const bool spans = CombineTableSets(set, own, combined);
        set = combined;
        if (spans)
          return true;
      }
      return false;
    }
    case ekColumn: {
      // A column may belong to another query than the one being analysed; its name is then looked
      // up among that query's tables.
      TDataQuery* owner = TDataQuery::IsQuery(node->Query) ? node->Query : this;
      if (owner != this && owner->Role == kRoleInSubSelect && !owner->LiveResult)
        return false;
      std::int16_t field = 0;
      TSourceTable* table = owner->FindColumnTable(node->TableName, node->ColumnName, false, field);
      if (!table)
        return false;
      // The name is replaced by the alias of the table found, so an unqualified column is
      // qualified from here on.
      node->Source = table->AsSource();
      node->FieldNumber = field;
      node->TableName = table->Alias;
      table->NoteFieldRead(field);
      set = table->Alias;
      return false;
    }
    default:
      return false;
  }
}

// Looks through NOT, AND and OR for a comparison whose sides name different tables. GetTableSet
// alone answers false for A.x = B.y, so a negated or alternative join comparison has to be found
// this way.
bool TDataQuery::HasCrossTableComparison(TExpToken* node) {
  if (!node)
    return false;
  if (node->Kind == ekUnary && node->Operator == opNot)
    return HasCrossTableComparison(node->Left);
  if (node->Kind == ekBinary && (node->Operator == opAnd || node->Operator == opOr))
    return HasCrossTableComparison(node->Left) || HasCrossTableComparison(node->Right);
  if (IsComparisonNode(node) && ContainsColumnReference(node->Left) && ContainsColumnReference(node->Right)) {
    std::string left, right, set;
    (void)GetTableSet(node->Left, left);
    (void)GetTableSet(node->Right, right);
    return CombineTableSets(left, right, set);
  }
  return false;
}

// ---------------------------------------------------------------------------
// Taking join conditions out of the WHERE tree

void TDataQuery::AddToScanExpression(TExpToken* node) {
  // Ownership of the tree leaves the smart pointer while the node is added and is taken back
  // afterwards, so the condition is not freed in between.
  TExpToken* scan = ScanExpression.release();
  AddAndCondition(scan, node);
  ScanExpression.reset(scan);
  HasScanExpression = true;
}

void TDataQuery::AddToRowJoinCondition(TExpToken* node, TSourceTable* checkedBy) {
  TExpToken* condition = RowJoinCondition.release();
  AddAndCondition(condition, node);
  RowJoinCondition.reset(condition);
  HasRowJoinCondition = true;
  // One entry is added per condition, and TestRowJoinCondition later asks these tables whether
  // their own checks raised.
  RowConditionChecks.push_back(checkedBy);
}

// The table pointers are swapped along with the sides, so first still names the table of the left
// side after the call.
void TDataQuery::ReverseJoinCondition(TExpToken* node, TSourceTable*& first, TSourceTable*& second) {
  ReverseComparison(node);
  std::swap(first, second);
}

// Follows typed joins downwards through all depths. The recursion has no step limit and relies on
// these joins having no cycle.
bool TDataQuery::JoinReaches(const TSourceTable* from, const TSourceTable* to) const {
  for (const auto& join : from->Joins) {
    if (join->JoinType == jtCartesian)
      continue;
    if (join->ToTable == to || JoinReaches(join->ToTable, to))
      return true;
  }
  return false;
}

namespace {

// Restores the rule that a joined table lies one level below its parent: with the table at 4, its
// targets become 5 and theirs 6.
void RaiseLevels(TSourceTable* table) {
  for (auto& join : table->Joins) {
    if (join->JoinType == jtCartesian)
      continue;
    join->ToTable->JoinLevel = static_cast<std::uint16_t>(table->JoinLevel + 1);
    RaiseLevels(join->ToTable);
  }
}

bool HasOuterJoinBetween(const TSourceTable* a, const TSourceTable* b) {
  return a->HasJoin(jtLeftOuter, b) || a->HasJoin(jtRightOuter, b) || b->HasJoin(jtLeftOuter, a) ||
         b->HasJoin(jtRightOuter, a);
}

}  // namespace

// Returns true when the node has left the WHERE tree and now belongs to a join or the scan
// expression, or was an AND or OR freed after both halves went. False means that something remains
// in Where at this place. The Parent link is set on the way down, before the node can be replaced.
bool TDataQuery::ExtractJoinConditions(TExpToken* node, TExpToken* parent) {
  if (!node)
    return false;
  node->Parent = parent;
  auto moveToScan = [&] {
    // The node is detached first; otherwise the WHERE tree and the scan expression would both hold
    // it.
    ReplaceTreeNode(node, nullptr, Where);
    AddToScanExpression(node);
    return true;
  };
  std::string set;
  // A condition that names two tables without spanning (a comparison of
  // two tables inside a CASE or a function) is no filter of one table: it
  // is judged on each candidate row, as a spanning one is.
  auto severalTables = [&set] { return set.find(';') != std::string::npos; };
  if (node->Kind == ekUnary && node->Operator == opNot) {
    // A negated comparison of two tables cannot serve as a join condition, so the whole NOT moves.
    // For a one-table NOT the descent still sets the Parent links and turns comparisons so that
    // the column stands on the left.
    if (GetTableSet(node, set) || severalTables() || HasCrossTableComparison(node->Left))
      return moveToScan();
    (void)ExtractJoinConditions(node->Left, node);
    return false;
  }
  if (node->Kind == ekBinary && (node->Operator == opAnd || node->Operator == opOr)) {
    // An OR has to move as a whole. Taking A.x = B.y out of "A.x = B.y OR A.z = 1" would make it a
    // requirement beside A.z = 1 instead of an alternative.
    if (node->Operator == opOr &&
        (GetTableSet(node, set) || severalTables() || HasCrossTableComparison(node->Left) ||
         HasCrossTableComparison(node->Right)))
      return moveToScan();
    // Both children are read before the descent, because taking one out changes the links of this
    // node.
    TExpToken* left = node->Left;
    TExpToken* right = node->Right;
    const bool leftTaken = ExtractJoinConditions(left, node);
    const bool rightTaken = ExtractJoinConditions(right, node);
    if (leftTaken && rightTaken) {
      ReplaceTreeNode(node, nullptr, Where);
      FreeSingleNode(node);
      return true;
    }
    if (leftTaken || rightTaken) {
      // The remaining child is read again from the node, since a nested AND that lost one half has
      // been replaced by its other half. For "A.x = B.y AND A.z = 1" the comparison becomes a
      // join, A.z = 1 takes the place of the AND, and the AND node alone is freed.
      ReplaceTreeNode(node, leftTaken ? node->Right : node->Left, Where);
      FreeSingleNode(node);
    }
    return false;
  }
  const bool leftColumns = IsComparisonNode(node) && ContainsColumnReference(node->Left);
  const bool rightColumns = IsComparisonNode(node) && ContainsColumnReference(node->Right);
  if (leftColumns && rightColumns) {
    if (GetTableSet(node, set))
      return moveToScan();
    std::string leftSet, rightSet;
    (void)GetTableSet(node->Left, leftSet);
    (void)GetTableSet(node->Right, rightSet);
    // A side can name two tables without spanning, such as a function over a comparison of A and
    // B. It has no single table to join from, so the condition goes to the scan expression.
    if (leftSet.find(';') != std::string::npos || rightSet.find(';') != std::string::npos)
      return moveToScan();
    if (CompareShortText(leftSet, rightSet) == 0)
      return false;  // a one-table condition
    TSourceTable* a = FindSourceTable(leftSet);
    TSourceTable* b = FindSourceTable(rightSet);
    // The empty sets are tested as well as the pointers, because FindSourceTable answers an empty
    // alias with the driver table instead of null.
    if (leftSet.empty() || rightSet.empty() || !a || !b)
      Verifier().RaiseError(node, "Internal error: cannot validate table correlation names involved in join");
    // Joins run from the lower level to the higher: with a at level 3 and b at level 1 the
    // comparison is turned, and b's table becomes the parent.
    if (a->JoinLevel > b->JoinLevel)
      ReverseJoinCondition(node, a, b);
    bool moved = false;
    if (!a->HasJoin(jtInner, b)) {
      // A WHERE condition filters the rows an outer join has produced. Put into the join it would
      // decide which rows match instead, so it is kept as a scan condition.
      if (HasOuterJoinBetween(a, b)) {
        moved = true;
      } else if (b->HasJoin(jtInner, a)) {
        // The existing join runs the other way. Turning the condition puts it on that join; a
        // second join in the opposite direction would close a cycle.
        ReverseJoinCondition(node, a, b);
      } else if (HasInnerParent(b)) {
        // The table b already has an inner parent and cannot take a second. If a leads to b
        // already, or a has a parent too, neither can be hung below the other, and the condition
        // is judged on the candidate row.
        if (JoinReaches(a, b) || HasInnerParent(a)) {
          moved = true;
        } else if (StatementKind != skSelect && a->JoinLevel == 1) {
          // B leads its own chain below the statement's target table; a
          // climb over the cartesian joins would put the target below B
          // and the new join would close a cycle.
          RerootJoinChain(jtInner, b, false);
          NumberJoinLevels();
        } else {
          // Here a has no inner parent, so it goes below b instead. With a at level 1 and b at
          // level 3, the turned pair puts the former a at level 4, and RaiseLevels moves the
          // tables under it to 5 and beyond.
          ReverseJoinCondition(node, a, b);
          b->JoinLevel = static_cast<std::uint16_t>(a->JoinLevel + 1);
          RaiseLevels(b);
        }
      }
    }
    // Tested after the turns above, so the side looked at is the one that ends on the right of the
    // join.
    if (moved || ContainsConstant(node->Right))
      return moveToScan();
    ReplaceTreeNode(node, nullptr, Where);
    a->AddJoin(jtInner, node, b);
    HasJoins = true;
    return true;
  }
  if (leftColumns || rightColumns) {
    // The column is brought to the left: 5 = A.x is turned round so that A.x leads.
    if (!leftColumns)
      ReverseComparison(node);
  } else if (node->Kind != ekExtended && node->Kind != ekFunction) {
    return false;
  }
  if (GetTableSet(node, set) || severalTables())
    return moveToScan();
  return false;
}

void TDataQuery::ExtractWhereJoinConditions() {
  if (!Where)
    return;
  TExpToken* root = Where.get();
  const bool whole = ExtractJoinConditions(root, nullptr);
  if (whole) {
    // The root now belongs to a join or the scan expression, or has been freed. If Where still
    // points to it, the pointer is released first, as the reset would otherwise free it a second
    // time.
    if (Where.get() == root)
      (void)Where.release();
    Where.reset();
    HasWhere = false;
  }
  RelinkCartesianJoins();
}

bool TDataQuery::JoinForestIsTree() const {
  std::vector<const TSourceTable*> parent(SourceTables.size(), nullptr);
  std::vector<std::uint8_t> parents(SourceTables.size(), 0);
  auto indexOf = [this](const TSourceTable* table) {
    for (std::size_t i = 0; i < SourceTables.size(); ++i)
      if (SourceTables[i].get() == table)
        return i;
    return SourceTables.size();
  };
  for (const auto& source : SourceTables) {
    for (const auto& join : source->Joins) {
      // A placeholder beside a typed join to the same table goes later.
      if (join->JoinType == jtCartesian && IsJoinTarget(join->ToTable, nullptr))
        continue;
      const std::size_t to = indexOf(join->ToTable);
      // A second parent for the same table ends the test at once, so the small counters do not
      // pass 2.
      if (to == SourceTables.size() || ++parents[to] > 1)
        return false;
      parent[to] = source.get();
    }
  }
  // Exactly one table may be without a parent. None means a cycle, and several mean parts that are
  // not connected.
  if (std::count(parents.begin(), parents.end(), 0) != 1)
    return false;
  // One root and one parent each: a tree unless a walk up goes round.
  for (std::size_t i = 0; i < SourceTables.size(); ++i) {
    const TSourceTable* table = SourceTables[i].get();
    // One root and single parents still allow a separate ring: with A alone and B to C to D to B,
    // the walk from B does not end. Among four tables a proper walk takes at most three steps, so
    // passing four proves a ring.
    std::size_t steps = 0;
    for (; parent[indexOf(table)] && steps <= SourceTables.size(); ++steps)
      table = parent[indexOf(table)];
    if (steps > SourceTables.size())
      return false;
  }
  return true;
}

void TDataQuery::RelinkCartesianJoins() {
  if (JoinForestIsTree())
    return;
  // A condition read from its other side gives a table an inner parent
  // while the placeholder that led to it stays, and the table's own
  // placeholder may lead up to its new parent: one table is left unreached
  // and the others go round. The placeholders are laid again, from each
  // root of the typed joins to the next.
  std::vector<TSourceTable*> roots;
  for (auto& source : SourceTables) {
    auto& joins = source->Joins;
    joins.erase(std::remove_if(joins.begin(), joins.end(),
                               [](const std::unique_ptr<TJoin>& join) { return join->JoinType == jtCartesian; }),
                joins.end());
  }
  for (auto& source : SourceTables)
    if (!IsJoinTarget(source.get(), nullptr))
      roots.push_back(source.get());
  std::stable_sort(roots.begin(), roots.end(), SourceTableLevelLess);
  // The bound is written as i + 1 so that an empty list makes no pass; size() - 1 would wrap round
  // to a huge number. Roots A, C and D give the placeholders A to C and C to D.
  for (std::size_t i = 0; i + 1 < roots.size(); ++i)
    roots[i]->Joins.push_back(std::make_unique<TJoin>(roots[i], roots[i + 1], nullptr, jtCartesian));
}

// ---------------------------------------------------------------------------
// The join graph

void TDataQuery::SortSourceTablesByLevel() {
  // The stable sort keeps tables of equal level in their former order, which matters because
  // unqualified column names are looked up in list order.
  std::stable_sort(SourceTables.begin(), SourceTables.end(),
                   [](const std::unique_ptr<TSourceTable>& a, const std::unique_ptr<TSourceTable>& b) {
    return SourceTableLevelLess(a.get(), b.get());
  });
}

void TDataQuery::NumberJoinLevels() {
  // Levels follow the position in the list, starting at 1, and not the joins themselves, so the
  // list must be in the wanted order before this runs.
  std::uint16_t level = 0;
  for (auto& table : SourceTables)
    table->JoinLevel = ++level;
}

TSourceTable* TDataQuery::FindJoinParent(std::uint8_t type, const TSourceTable* table) const {
  for (const auto& source : SourceTables)
    if (source->HasJoin(type, table))
      return source.get();
  return nullptr;
}

// The table itself is tested first, then its inner parents. If A is the target of a left outer
// join and B is inner-joined from A, the answer for B and jtLeftOuter is true.
bool TDataQuery::AncestorHasJoinOfType(std::uint8_t type, const TSourceTable* table) const {
  // A chain of inner parents ends at the root; a cycle cannot arise, but the
  // walk is bounded by the table count all the same.
  for (std::size_t steps = 0; table && steps <= SourceTables.size(); ++steps) {
    if (FindJoinParent(type, table))
      return true;
    table = FindJoinParent(jtInner, table);
  }
  return false;
}

// Climbs by inner joins first, then left and right outer ones; cartesian placeholders are not
// climbed. The step count keeps a cycle from holding the walk forever.
TSourceTable* TDataQuery::FindJoinRoot(TSourceTable* table) const {
  for (std::size_t steps = 0; table && steps <= SourceTables.size(); ++steps) {
    TSourceTable* parent = FindJoinParent(jtInner, table);
    if (!parent)
      parent = FindJoinParent(jtLeftOuter, table);
    if (!parent)
      parent = FindJoinParent(jtRightOuter, table);
    if (!parent)
      return table;
    table = parent;
  }
  return table;
}

// The except join is left out of the search, so a caller can ask whether a table has another typed
// parent; nullptr leaves out none.
bool TDataQuery::IsJoinTarget(const TSourceTable* table, const TJoin* except) const {
  for (const auto& source : SourceTables)
    for (const auto& join : source->Joins)
      if (join.get() != except && join->JoinType != jtCartesian && join->ToTable == table)
        return true;
  return false;
}

TSourceTable* TDataQuery::FindSourceTable(std::string_view alias) const {
  if (alias.empty())
    return DriverTable();
  for (const auto& table : SourceTables)
    if (CompareShortText(table->Alias, alias) == 0)
      return table.get();
  return nullptr;
}

TSourceTable* TDataQuery::FindColumnTable(std::string_view qualifier, std::string_view column, bool starAllowed,
                                          std::int16_t& fieldNumber) const {
  // Field number 0 means that no field was found. A star also returns its table with 0, so a
  // caller that needs a real field must test the number as well as the pointer.
  fieldNumber = 0;
  const bool star = column == "*" || (column.empty() && starAllowed);
  if (!qualifier.empty()) {
    TSourceTable* table = FindSourceTable(qualifier);
    if (!table)
      return nullptr;
    if (star)
      return table;
    fieldNumber = table->FieldNumberByName(column);
    return fieldNumber != 0 ? table : nullptr;
  }
  if (star)
    return DriverTable();
  // An unqualified name goes to the first table in list order that has such a field.
  for (const auto& table : SourceTables) {
    const std::int16_t n = table->FieldNumberByName(column);
    if (n != 0) {
      fieldNumber = n;
      return table.get();
    }
  }
  return nullptr;
}

// Compares database and table names and ignores aliases, so the same table under a different alias
// counts as present.
bool TDataQuery::HasSourceTable(const TSourceTable& other) const {
  return std::any_of(SourceTables.begin(), SourceTables.end(), [&](const std::unique_ptr<TSourceTable>& table) {
    return CompareShortText(table->DatabaseName, other.DatabaseName) == 0 &&
           CompareShortText(table->TableName, other.TableName) == 0;
  });
}

// ---------------------------------------------------------------------------
// Candidate rows

namespace {

// Whether the joins below Table reach a table twice: such a tree has no
// end, and walking it would never return.
bool JoinTreeRepeats(const TSourceTable* table, std::vector<const TSourceTable*>& seen) {
  if (std::find(seen.begin(), seen.end(), table) != seen.end())
    return true;
  // The list covers the whole walk and not just the current path, so a table reached by two
  // separate branches counts as a repeat too.
  seen.push_back(table);
  return std::any_of(table->Joins.begin(), table->Joins.end(),
                     [&](const std::unique_ptr<TJoin>& join) { return JoinTreeRepeats(join->ToTable, seen); });
}

void CheckJoinTree(const TDataQuery& query) {
  // A lone table repeats nothing; a lookup by key runs this for each run.
  const TSourceTable* driver = query.DriverTable();
  if (!driver || driver->Joins.empty())
    return;
  std::vector<const TSourceTable*> seen;
  if (JoinTreeRepeats(driver, seen))
    query.RaiseExecutionError("Internal error: join optimization error");
}

}  // namespace

bool TDataQuery::FirstCandidateRow() {
  CheckJoinTree(*this);
  // A condition without columns has the same value for all rows. Testing it once here ends the
  // scan before the driver table is positioned, as with WHERE 1 = 0.
  if (HasScanExpression && ScanExpression && !ContainsColumnReference(ScanExpression.get()) && !TestScanExpression())
    return false;
  if (HasRowJoinCondition && RowJoinCondition && !ContainsColumnReference(RowJoinCondition.get()) &&
      !TestRowJoinCondition())
    return false;
  TSourceTable* driver = DriverTable();
  return driver && driver->FirstJoined();
}

bool TDataQuery::LastCandidateRow() {
  CheckJoinTree(*this);
  TSourceTable* driver = DriverTable();
  return driver && driver->LastJoined();
}

// The join tree is not checked again here, so FirstCandidateRow or LastCandidateRow has to come
// before the stepping calls.
bool TDataQuery::NextCandidateRow() {
  TSourceTable* driver = DriverTable();
  return driver && driver->NextJoined();
}

bool TDataQuery::PriorCandidateRow() {
  TSourceTable* driver = DriverTable();
  return driver && driver->PriorJoined();
}

bool TDataQuery::NextCandidateRowAfterDelete() {
  TSourceTable* driver = DriverTable();
  return driver && driver->NextJoinedFromCurrent();
}

// ---------------------------------------------------------------------------
// Verification

namespace {

void VerifyCondition(TDataQuery& query, TExpressionVerifier& verifier, TExpToken* root) {
  if (!root)
    return;
  // The resolver is set before Verify so that columns are bound and typed while the tree is
  // checked; the boolean test on the root comes last because it needs the resulting type. An
  // absent tree passes, which covers the cartesian joins made without a condition.
  verifier.SetColumnResolver(&query, &TDataQuery::ResolveColumn);
  verifier.Verify(root, true, true);
  verifier.CheckType(root, TypeBit(dtBoolean), SubTypes({stNone}), false);
}

}  // namespace

void TDataQuery::VerifyWhere() { VerifyCondition(*this, Verifier(), Where.get()); }

void TDataQuery::VerifyScanExpression() { VerifyCondition(*this, Verifier(), ScanExpression.get()); }

void TDataQuery::VerifyJoinConditions() {
  for (auto& table : SourceTables)
    for (auto& join : table->Joins)
      VerifyCondition(*this, Verifier(), join->Condition.get());
}

void TDataQuery::SplitJoinConditions() {
  for (auto& table : SourceTables)
    table->DistributeJoinConditions();
}

namespace {

void BindToField(TExpToken& column, TSourceTable& table, std::int16_t field) {
  column.Source = table.AsSource();
  column.FieldNumber = field;
  column.TableName = table.Alias;
  table.NoteFieldRead(field);
  // The binding above stands without an open cursor; the type, size and scale need the field
  // definition and are then left as they were.
  if (!table.Cursor || !table.Cursor->IsOpen())
    return;
  const TFieldDefinition* d = table.Cursor->GetFieldDefinition(field);
  if (!d)
    return;
  column.DataType = d->DataType;
  column.SubType = d->SubType;
  column.SetDataSize(d->ValueSize);
  column.Scale = d->Scale;
}

}  // namespace

bool TDataQuery::ResolveSourceColumn(void* data, TExpToken& column) {
  auto* query = static_cast<TDataQuery*>(data);
  TDataQuery* owner = TDataQuery::IsQuery(column.Query) ? column.Query : query;
  std::int16_t field = 0;
  TSourceTable* table = owner->FindColumnTable(column.TableName, column.ColumnName, false, field);
  // A star can yield a table with field 0, which cannot be bound to a field and counts as
  // unresolved.
  if (!table || field == 0)
    return false;
  BindToField(column, *table, field);
  return true;
}

bool TDataQuery::ResolveColumn(void* data, TExpToken& column) {
  auto* query = static_cast<TDataQuery*>(data);
  TDataQuery* owner = TDataQuery::IsQuery(column.Query) ? column.Query : query;
  // A column owned by an IN sub-select stands for that query's first select item. With a live
  // result it takes the item's source column name and is resolved among the owner's tables below;
  // otherwise it takes the number, type and size of the field in the result cursor.
  if (owner != query && owner->Role == kRoleInSubSelect && !owner->SelectItems.empty()) {
    const TResultField& item = *owner->SelectItems.front();
    if (owner->LiveResult) {
      column.ColumnName = item.ColumnName;
    } else if (owner->TargetCursor) {
      // The value comes from a result row and not from a source table, so there is no source to
      // bind.
      column.Source = nullptr;
      column.TableName = item.TableQualifier;
      column.FieldNumber = static_cast<std::int16_t>(item.ResultFieldNumber);
      column.ColumnName = item.Alias;
      column.DataType = item.ResultDataType;
      column.SubType = item.ResultSubType;
      column.SetDataSize(item.ResultSize);
      column.Scale = item.ResultScale;
      return true;
    }
  }
  // The owner is passed on, not the calling query, so the search starts in the tables the column
  // belongs to.
  return ResolveSourceColumn(&*owner, column);
}

// ---------------------------------------------------------------------------
// Evaluation

void TDataQuery::ReadSourceColumn(void* context, const void* record, TExpToken& column) {
  (void)context;
  (void)record;
  // A candidate row is spread over the record buffers of several tables, so the value is read from
  // the buffer of the column's own table and the record argument goes unused. A column without a
  // table, cursor or buffer reads as null.
  TSourceTable* table = TSourceTable::FromSource(column.Source);
  if (!table || !table->Cursor || !table->RecordBuffer) {
    column.IsNull = true;
    return;
  }
  table->Cursor->ResolveColumnValue(table->RecordBuffer.get(), column);
}

// The counterpart for finished rows: record is a row of TargetCursor and context is the query that
// owns it. If one of them is absent, the column reads as null.
void TDataQuery::ReadResultColumn(void* context, const void* record, TExpToken& column) {
  auto* query = static_cast<TDataQuery*>(context);
  if (!query || !query->TargetCursor || !record) {
    column.IsNull = true;
    return;
  }
  query->TargetCursor->ResolveColumnValue(static_cast<const std::uint8_t*>(record), column);
}

bool TDataQuery::TestScanExpression() {
  if (!ScanExpression)
    return true;
  EvaluateOnCandidateRow(*ScanExpression);
  return IsTrueResult(*ScanExpression);
}

bool TDataQuery::TestRowJoinCondition() {
  if (!RowJoinCondition)
    return true;
  // Every part was judged on the record its table took; a check that
  // raised leaves the raise to this judgement.
  if (RowConditionChecked && std::none_of(RowConditionChecks.begin(), RowConditionChecks.end(),
                                          [](const TSourceTable* t) { return t->WhereChecksRaised; }))
    return true;
  EvaluateOnCandidateRow(*RowJoinCondition);
  return IsTrueResult(*RowJoinCondition);
}

void TDataQuery::EvaluateOnCandidateRow(TExpToken& node) {
  // No record is passed, because ReadSourceColumn finds the data through each column's source
  // table. Those tables must be standing on the candidate row when this is called.
  EvaluateExpression(node, nullptr, this, &ReadSourceColumn, static_cast<std::uint32_t>(LocaleId));
}

void TDataQuery::EvaluateConstant(TExpToken& node) {
  // No column reader is given, so this is meant for expressions without column references.
  EvaluateExpression(node, nullptr, this, nullptr, static_cast<std::uint32_t>(LocaleId));
}

void TDataQuery::EvaluateOnRow(TDataQuery& query, const std::uint8_t* row, TExpToken& node) {
  // The query is both the context and the source of the locale, so ReadResultColumn reads the row
  // through the same query's TargetCursor.
  EvaluateExpression(node, row, &query, &ReadResultColumn, static_cast<std::uint32_t>(query.LocaleId));
}

}  // namespace kestro

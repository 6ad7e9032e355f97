// Select-list binding: stars expanded in FROM order, every item typed and
// checked against the size and column limits, named uniquely, aggregates in
// expressions rewritten to result columns, and the GROUP BY, IN and set
// operation rules checked. Also the two WHERE helpers preparation uses.
#include <algorithm>
#include <unordered_set>

#include "engine/core/cursor/DataCursor.h"
#include "engine/library/expression/ExpressionVerifier.h"
#include "engine/library/expression/TreeRewrite.h"
#include "engine/library/text/LocaleCollation.h"
#include "engine/library/text/Strings.h"
#include "engine/sql/DataQuery.h"
#include "engine/sql/QueryStatement.h"

namespace kestro {

namespace {

// Turns the parsed select list into numbered, uniquely named result columns by changing the items
// and their expression trees in place. BindSelectList drives the work and its steps depend on
// their order: hidden aggregates and stars settle the positions, Verify supplies the types,
// numbering and naming follow, and only then do aggregate calls inside expressions become
// references to those columns. HasBlobColumns, HasPlainColumns and HasAggregateItems are gathered
// on the way and read by the closing checks. The limit of 1024 is tested after expansion, so
// hidden aggregates and columns that came from stars count towards it.
constexpr std::size_t kMaxSelectColumns = 1024;
constexpr std::size_t kMaxColumnName = 60;
constexpr std::int32_t kMaxStringResult = 513;  // 512 characters and the terminator
// Byte values carry no terminator, hence one less than the string limit.
constexpr std::int32_t kMaxBytesResult = 512;

bool IsPlainColumnItem(const TResultField& item) {
  return item.AggregateKind == akNone && item.Expression && item.Expression->Kind == ekColumn;
}

// A name folded as CompareShortText folds it, so that equal names without
// case are equal keys.
std::string FoldName(std::string_view name) {
  // The fold overwrites bytes in place, so it works on a copy and the name shown to the user keeps
  // its case.
  std::string folded(name);
  UpperCaseBytesByLocale(0, folded.data(), folded.size());
  return folded;
}

std::string KindPrefix(std::uint8_t kind) {
  switch (kind) {
    case akSum:
      return "Sum Of ";
    case akRunSum:
      return "Running Sum Of ";
    case akMin:
      return "Min Of ";
    case akMax:
      return "Max Of ";
    case akAvg:
      return "Average Of ";
    case akStdDev:
      return "StdDev Of ";
    case akCount:
      return "Count Of ";
    // A kind without a text gets an empty prefix, which leaves the bare column name after the
    // append.
    default:
      return {};
  }
}

// The node an item's messages point at.
TExpToken* ItemNode(TResultField& item) {
  // The expression wins over the alias; the result is null when the item has neither.
  if (item.Expression)
    return item.Expression.get();
  return item.AliasNode.get();
}

}  // namespace

// Keeps the result within 60 bytes by cutting the base at its front, so the suffix stays whole. A
// base of 60 bytes with number 1 keeps its last 58 and gains "_1".
std::string TDataQuery::SuffixColumnName(std::string_view base, std::int32_t number) {
  std::string suffix("_");
  suffix.append(std::to_string(number));
  std::string name;
  if (base.size() + suffix.size() <= kMaxColumnName)
    name.assign(base);
  else
    name.assign(base.substr(base.size() - (kMaxColumnName - suffix.size())));
  name.append(suffix);
  return name;
}

std::string TDataQuery::NameResultColumn(std::string_view columnName, std::string_view alias,
                                         const TResultField* column, std::uint8_t kind, std::size_t position) const {
  (void)column;
  // An alias that is too long keeps its tail, the same end that SuffixColumnName keeps.
  std::string name(alias.size() > kMaxColumnName ? alias.substr(alias.size() - kMaxColumnName) : alias);
  if (name.empty()) {
    if (!columnName.empty())
      name = kind == akNone ? std::string(columnName) : KindPrefix(kind).append(columnName);
    else
      name = kind == akNone ? std::string("Expression") : KindPrefix(kind).append("Expr");
  }
  // The names taken: the two pseudo-fields and every earlier column's. A
  // set, because a list of many equal names tries as many suffixes.
  std::unordered_set<std::string> taken{FoldName(kRecordIDName), FoldName(kRecordHashName)};
  // Items from position onwards are left out because their aliases are not final yet; the earlier
  // column therefore keeps its name and the later one gets the suffix.
  const std::size_t end = std::min(position, SelectItems.size());
  for (std::size_t i = 0; i < end; ++i)
    taken.insert(FoldName(SelectItems[i]->Alias));
  // Suffixes are built from the untouched base, so they replace each other and do not pile up:
  // Total, Total_1, Total_2. The loop ends because the set of taken names is finite and the number
  // keeps rising.
  const std::string base = name;
  std::int32_t number = 0;
  while (taken.count(FoldName(name)) != 0)
    name = SuffixColumnName(base, ++number);
  return name;
}

// Overwrites the node itself, so parents that point at it stay valid. The item must already have
// its final alias, number and types, since they are copied here and later changes to the item
// would not reach the node.
void TDataQuery::TurnIntoResultColumn(TExpToken& node, const TResultField& item) {
  for (TExpToken*& argument : node.Arguments)
    FreeExpressionTree(argument);
  node.Arguments.clear();
  node.Kind = ekColumn;
  node.Operator = 0;
  node.FunctionDef = nullptr;
  node.Source = nullptr;
  node.ColumnName = item.Alias;
  node.TableName.clear();  // found again by its alias among the result columns
  node.FieldNumber = static_cast<std::int16_t>(item.ResultFieldNumber);
  node.DataType = item.ResultDataType;
  node.SubType = item.ResultSubType;
  node.SetDataSize(item.ResultSize);
  node.Scale = item.ResultScale;
}

// The select-list form: the item is taken from the node's Source, not searched for. It has to run
// after naming and numbering, because the node copies both.
void TDataQuery::ReplaceAggregateCalls(TDataQuery& query, TExpToken* tree) { query.BindAggregateCalls(tree, false); }

void TDataQuery::BindAggregateCalls(TExpToken* tree, bool having) {
  if (!tree)
    return;
  // An explicit stack takes the place of recursion, so a deeply nested expression does not use up
  // the call stack. The order of visits does not matter, as each node is handled on its own.
  std::vector<TExpToken*> pending{tree};
  while (!pending.empty()) {
    TExpToken* node = pending.back();
    pending.pop_back();
    if (IsAggregateNode(node)) {
      // For HAVING the call is matched against the select items by expression, and no match is an
      // error. Otherwise Source is read as the item, and a null one merely lets the walk go on
      // into the node's children.
      const TResultField* item =
          having ? FindSelectItemByExpression(node) : static_cast<const TResultField*>(node->Source);
      if (!item && having)
        Verifier().RaiseError(node, "Expression in HAVING clause not found in source columns");
      if (item) {
        // The arguments have just been freed, so the walk must not descend into this node.
        TurnIntoResultColumn(*node, *item);
        continue;
      }
    }
    if (node->Left)
      pending.push_back(node->Left);
    if (node->Right)
      pending.push_back(node->Right);
    for (TExpToken* argument : node->Arguments)
      if (argument)
        pending.push_back(argument);
  }
}

void TDataQuery::AddWhereCondition(TExpToken* condition) {
  // Ownership is given up while the condition is joined on through a raw pointer; the root held
  // afterwards is owned again by Where.
  TExpToken* where = Where.release();
  AddAndCondition(where, condition);
  Where.reset(where);
  HasWhere = true;
}

bool TDataQuery::DropConsumedWhere() {
  ExtractWhereJoinConditions();  // drops a WHERE taken whole and clears HasWhere
  return false;
}

void TDataQuery::BindSelectList() {
  TExpressionVerifier& verifier = Verifier();

  // 1. The hidden items go to the end.
  HiddenCount = static_cast<std::int32_t>(HiddenAggregates.size());
  // Only the owning pointers move, so the items keep their addresses and a Source pointer inside
  // an expression still finds its item. Going to the end leaves the visible columns at the front.
  for (auto& hidden : HiddenAggregates)
    SelectItems.push_back(std::move(hidden));
  HiddenAggregates.clear();

  // 2. Stars, in the order the FROM clause declares its tables (join
  // ordering may have moved them since).
  for (std::size_t i = 0; i < SelectItems.size();) {
    TResultField& item = *SelectItems[i];
    // COUNT(*) also has the column name "*", but its aggregate kind keeps it from being expanded.
    if (item.ColumnName != "*" || item.AggregateKind != akNone) {
      ++i;
      continue;
    }
    // A star stands for several columns, so an alias written by the user cannot apply to it.
    if (!item.AliasImplicit && item.AliasNode)
      verifier.RaiseErrorAt(item.AliasNode->Line, item.AliasNode->Column,
                            "Invalid use of column correlation name " + item.Alias);
    // The position is copied now because the erase below destroys the item that holds it.
    const std::int32_t line = item.Expression ? item.Expression->Line : 0;
    const std::int32_t column = item.Expression ? item.Expression->Column : 0;
    std::vector<TSourceTable*> tables;
    if (!item.TableQualifier.empty()) {
      TSourceTable* table = FindSourceTable(item.TableQualifier);
      if (!table)
        verifier.RaiseExpected(item.Expression.get(), "column name");
      tables.push_back(table);
    } else {
      for (auto& table : SourceTables)
        tables.push_back(table.get());
      // Only this local list is sorted; SourceTables keeps the order that join ordering gave it.
      std::stable_sort(tables.begin(), tables.end(), SourceTableNumberLess);
    }
    SelectItems.erase(SelectItems.begin() + static_cast<std::ptrdiff_t>(i));
    std::size_t position = i;
    for (TSourceTable* table : tables)
      ExpandTableColumns(*table, position, line, column);
    i = position;
  }

  // 3. The column limit.
  if (SelectItems.size() > kMaxSelectColumns)
    verifier.RaiseError(ItemNode(*SelectItems[kMaxSelectColumns]), "Maximum number of columns (1024) exceeded");

  // 4. Types and sizes.
  for (auto& owned : SelectItems) {
    TResultField& item = *owned;
    TExpToken* expression = item.Expression.get();
    if (!expression)
      continue;
    verifier.SetColumnResolver(this, &TDataQuery::ResolveColumn);
    verifier.Verify(expression, false, true);
    if (!item.Computed && item.AggregateKind == akNone)
      continue;  // plain columns take their types from their fields below
    // Type and size are read only after Verify, which has settled them on the node.
    std::int32_t size = expression->DataSize();
    const TExpToken* source = expression;
    // For an aggregate the Source fields describe its argument and the Result fields its outcome;
    // COUNT over a BLOB column has a BLOB source but not a BLOB result. Without an argument both
    // come from the same node.
    if (item.AggregateKind != akNone && expression->GetArgument(0))
      source = expression->GetArgument(0);
    item.ResultDataType = expression->DataType;
    item.ResultSubType = expression->SubType;
    item.ResultScale = expression->Scale;
    item.SourceDataType = source->DataType;
    item.SourceSubType = source->SubType;
    item.SourceScale = source->Scale;
    std::int32_t sourceSize = source->DataSize();
    if (item.SourceDataType == dtBlob) {
      HasBlobColumns = true;
      if (item.Computed && item.ResultDataType == dtBlob)
        HasComputedBlob = true;
    }
    switch (item.ResultDataType) {
      case dtString:
        if (size > kMaxStringResult)
          verifier.RaiseError(expression, "Maximum field size (512) exceeded for column expression " + item.ItemText);
        // A size of 1 has room for the terminator alone, so it says nothing useful about the
        // length and the column gets the full 513. A size of 21 stays 21, and 514 was refused
        // above.
        if (size == 1)
          size = kMaxStringResult;
        // With no separate argument, source and result are the same value, so the widened size
        // must apply to both.
        if (source == expression)
          sourceSize = size;
        break;
      case dtBytes:
      case dtVarBytes:
        if (size > kMaxBytesResult)
          verifier.RaiseError(expression, "Maximum field size (512) exceeded for column expression " + item.ItemText);
        // With no terminator to count, an unsized value shows as 0 here, not as 1.
        if (size == 0)
          size = kMaxBytesResult;
        if (source == expression)
          sourceSize = size;
        break;
      default:
        // A bare NULL has no type from which a column could be made.
        if (expression->Kind == ekConstant && expression->IsNull && expression->DataType == dtNone)
          verifier.RaiseError(expression, "Invalid column expression");
        break;
    }
    item.ResultSize = static_cast<std::uint16_t>(std::min(size, kMaxStringResult));
    // Clamped before the cast, since a larger size would wrap in 16 bits: 70000 becomes 65535, not
    // 4464.
    item.SourceSize = static_cast<std::uint16_t>(std::clamp<std::int32_t>(sourceSize, 0, 0xFFFF));
  }

  // 5. Resolution, numbering, naming.
  for (std::size_t i = 0; i < SelectItems.size(); ++i) {
    TResultField& item = *SelectItems[i];
    const bool plain = IsPlainColumnItem(item);
    // SUM(a) + b counts as plain because b stands outside the aggregate, while a constant sets
    // neither flag. This must be asked before step 6, which turns aggregate calls into column
    // nodes.
    if (item.AggregateKind != akNone)
      HasAggregateItems = true;
    else if (plain || !item.Expression || HasColumnOutsideAggregate(item.Expression.get()))
      HasPlainColumns = true;
    const bool countAll = item.AggregateKind == akCount && item.ColumnName == "*";
    // An empty name makes NameResultColumn fall back to "Expression", or to a prefix with "Expr";
    // COUNT(*) becomes "Count Of *".
    const std::string_view columnName = countAll        ? std::string_view("*")
                                        : item.Computed ? std::string_view()
                                                        : std::string_view(item.ColumnName);
    if (countAll) {
      item.CountAll = true;
    } else if (!item.Computed && !item.ColumnName.empty()) {
      std::int16_t field = 0;
      TSourceTable* table = FindColumnTable(item.TableQualifier, item.ColumnName, false, field);
      if (!table || field == 0) {
        // For an aggregate the message points at the argument, where the unknown name was written.
        const TExpToken* at = item.Expression.get();
        if (at && item.AggregateKind != akNone && at->GetArgument(0))
          at = at->GetArgument(0);
        verifier.RaiseExpected(at, "column name");
      }
      item.SourceTable = table;
      item.SourceFieldNumber = field;
      // The qualifier becomes the alias of the table found, so a name written without one is tied
      // to its table from here on.
      item.TableQualifier = table->Alias;
      table->NoteFieldRead(field);
      // Aggregates keep the types from step 4; only a plain column takes over its field's
      // definition, and it is left as it was when there is no cursor or definition.
      if (plain) {
        const TFieldDefinition* d = table->Cursor ? table->Cursor->GetFieldDefinition(field) : nullptr;
        if (d) {
          item.SourceDataType = item.ResultDataType = d->DataType;
          item.SourceSubType = item.ResultSubType = d->SubType;
          item.SourceSize = item.ResultSize = d->ValueSize;
          item.SourceScale = item.ResultScale = d->Scale;
          if (d->DataType == dtBlob)
            HasBlobColumns = true;
        }
      }
    }
    // Numbers start at 1 and run on through the hidden items, so that rewritten aggregate calls
    // can refer to them.
    item.ResultFieldNumber = static_cast<std::uint16_t>(i + 1);
    item.Alias = NameResultColumn(columnName, item.AliasImplicit ? std::string_view() : item.Alias, &item,
                                  item.AggregateKind, i);
  }

  // 6. Aggregates inside expressions read their hidden result columns.
  if (HasAggregateExpressions)
    for (auto& item : SelectItems)
      if (item->AggregateInExpression)
        ReplaceAggregateCalls(*this, item->Expression.get());

  // 7. Aggregates beside plain columns need a GROUP BY.
  if (HasAggregateItems && HasPlainColumns && !HasGroupBy)
    for (auto& item : SelectItems)
      if (item->AggregateKind != akNone)
        verifier.RaiseError(ItemNode(*item),
                            "Invalid use of aggregate function(s), the necessary GROUP BY clause is missing");

  // 8. An IN sub-select gives one column.
  if (Role == kRoleInSubSelect && VisibleCount() > 1)
    verifier.RaiseError(ItemNode(*SelectItems[1]), "The number of columns in an IN sub-query cannot be more than 1");

  // 9. Set operations.
  const std::size_t visible = VisibleCount();
  // The branches' counts and types are read as they stand, so each branch must have been bound
  // before this query.
  for (auto& branch : SetBranches) {
    const std::size_t theirs = branch->VisibleCount();
    if (theirs != visible) {
      // Points at the first surplus column, or at the branch's last one when it has too few: with
      // 2 columns here, a branch of 3 is marked at index 2 and a branch of 1 at index 0. An empty
      // branch has nothing to point at.
      TResultField* at = theirs > visible ? branch->SelectItems[visible].get()
                         : theirs         ? branch->SelectItems[theirs - 1].get()
                                          : nullptr;
      const std::string message =
          "The number of columns in queries involved in a UNION, INTERSECT, or EXCEPT operation must match";
      if (at)
        verifier.RaiseError(ItemNode(*at), message);
      verifier.RaiseErrorAt(0, 0, message);
    }
    // Odd values of SetOperation are the forms without ALL. The flag can also come from a BLOB
    // that is only an aggregate's source, so the result types are checked one by one.
    if (HasBlobColumns && branch->SetOperation % 2 == 1)
      for (auto& item : SelectItems)
        if (item->ResultDataType == dtBlob)
          verifier.RaiseError(ItemNode(*item),
                              "You cannot perform a UNION, INTERSECT, or EXCEPT operation without the ALL clause on "
                              "queries containing BLOB columns");
    // Columns are paired by position, not by name, and hidden ones take no part.
    for (std::size_t i = 0; i < visible; ++i) {
      TExpToken* mine = SelectItems[i]->Expression.get();
      TExpToken* other = branch->SelectItems[i]->Expression.get();
      if (!mine || !other)
        continue;
      verifier.CheckCompatibleTypes(mine, other, true);
      if (mine->DataType == dtBlob || other->DataType == dtBlob) {
        verifier.CheckBlob(mine, true);
        verifier.CheckBlob(other, true);
      }
    }
  }
}

}  // namespace kestro

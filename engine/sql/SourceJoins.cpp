// The join tree of a statement's source tables: each TJoin leads from a table
// to a joined one, whose cursor it restricts with a filter built once from the
// join condition and refreshed for every record of the tables before it; the
// tables walk their row combinations as a nested loop with inner and left
// outer semantics. A table that takes no record reads NULL in every column,
// and so do the tables joined through it, so that an outer join's empty side
// never shows another row's values.
#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/core/cursor/DataCursor.h"
#include "engine/core/files/DataFile.h"
#include "engine/library/expression/ExpressionEvaluator.h"
#include "engine/library/expression/ExpressionText.h"
#include "engine/library/expression/ExpressionVerifier.h"
#include "engine/library/expression/NumericConversion.h"
#include "engine/library/expression/TreeRewrite.h"
#include "engine/library/text/Strings.h"
#include "engine/sql/DataQuery.h"
#include "engine/sql/JoinTrees.h"
#include "engine/sql/RunHelpers.h"

namespace kestro {

namespace {

// Whether a node's Source is Table (a source table is a Source through its base).
bool IsSourceOf(const void* source, const TSourceTable* table) {
  return source == static_cast<const TExpressionSource*>(table);
}

// Whether the tree compares a column of Table (through NOT, AND and OR).
bool ComparesColumnOf(const TExpToken* node, const TSourceTable* table) {
  if (!node)
    return false;
  if (node->Kind == ekUnary && node->Operator == opNot)
    return ComparesColumnOf(node->Left, table);
  if (node->Kind == ekBinary && (node->Operator == opAnd || node->Operator == opOr))
    return ComparesColumnOf(node->Left, table) || ComparesColumnOf(node->Right, table);
  if (!IsComparisonNode(node))
    return false;
  for (const TExpToken* side : {node->Left, node->Right}) {
    // A side "compares a column of Table" when a column of Table stands in it.
    std::vector<const TExpToken*> pending{side};
    while (!pending.empty()) {
      const TExpToken* n = pending.back();
      pending.pop_back();
      if (!n)
        continue;
      if (n->Kind == ekColumn && IsSourceOf(n->Source, table))
        return true;
      pending.push_back(n->Left);
      pending.push_back(n->Right);
      for (const TExpToken* a : n->Arguments)
        pending.push_back(a);
    }
  }
  return false;
}

void ReverseComparisons(TExpToken* node) {
  if (!node)
    return;
  if (node->Kind == ekUnary && node->Operator == opNot) {
    ReverseComparisons(node->Left);
  } else if (node->Kind == ekBinary && (node->Operator == opAnd || node->Operator == opOr)) {
    ReverseComparisons(node->Left);
    ReverseComparisons(node->Right);
  } else if (IsComparisonNode(node)) {
    ReverseComparison(node);
  }
}

// Whether a column of a table other than Table stands in the tree.
bool ReferencesOtherTable(const TExpToken* node, const TSourceTable* table) {
  if (!node)
    return false;
  if (node->Kind == ekColumn)
    return node->Source != nullptr && !IsSourceOf(node->Source, table);
  if (ReferencesOtherTable(node->Left, table) || ReferencesOtherTable(node->Right, table))
    return true;
  return std::any_of(node->Arguments.begin(), node->Arguments.end(),
                     [table](const TExpToken* a) { return ReferencesOtherTable(a, table); });
}

bool ReferencesTable(const TExpToken* node, const TSourceTable* table) {
  if (!node)
    return false;
  if (node->Kind == ekColumn)
    return IsSourceOf(node->Source, table);
  if (ReferencesTable(node->Left, table) || ReferencesTable(node->Right, table))
    return true;
  return std::any_of(node->Arguments.begin(), node->Arguments.end(),
                     [table](const TExpToken* a) { return ReferencesTable(a, table); });
}

bool SameCaseFunctions(const TExpToken* a, const TExpToken* b) {
  return IsUpperLowerOfColumn(a) && IsUpperLowerOfColumn(b) && a->Operator == b->Operator;
}

bool ContainsSubSelect(const TExpToken* node) {
  if (!node)
    return false;
  if (node->Kind == ekExtended && (node->Operator == opInSubSelect || node->Operator == opNotInSubSelect))
    return true;
  if (ContainsSubSelect(node->Left) || ContainsSubSelect(node->Right))
    return true;
  return std::any_of(node->Arguments.begin(), node->Arguments.end(), ContainsSubSelect);
}

}  // namespace

bool IsTrueResult(const TExpToken& node) noexcept {
  if (node.IsNull || !node.Value())
    return false;
  std::uint16_t word = 0;
  std::memcpy(&word, node.Value(), sizeof word);
  return word != 0;
}

// ---------------------------------------------------------------------------
// TJoin

TJoin::TJoin(TSourceTable* from, TSourceTable* to, TExpToken* condition, std::uint8_t type)
    : FromTable(from), JoinType(type), ToTable(to), Condition(condition) {}

TJoin::~TJoin() { DropFilter(); }

TDataQuery& TJoin::Query() const { return *FromTable->Query; }

void TJoin::AddCondition(std::uint8_t type, TExpToken* condition) {
  if (!condition)
    return;
  JoinType = type;
  TExpToken* combined = Condition.release();
  AddAndCondition(combined, condition);
  Condition.reset(combined);
}

void TJoin::ReverseCondition() { ReverseComparisons(Condition.get()); }

bool TJoin::DependsOn(const TSourceTable* table) const {
  if (ComparesColumnOf(Condition.get(), table))
    return true;
  return std::any_of(ToTable->Joins.begin(), ToTable->Joins.end(),
                     [table](const std::unique_ptr<TJoin>& join) { return join->DependsOn(table); });
}

void TJoin::DropFilter() noexcept {
  if (!Filter)
    return;
  TFilter* filter = Filter;
  Filter = nullptr;
  seekValues_.clear();
  seekConstants_.clear();
  keyFields_.clear();
  knownKeyShape_ = false;
  keyBytes_.clear();
  keyIndex_ = -1;
  keyIndexFails_ = false;
  sought_.clear();
  soughtByKey_.clear();
  soughtKeys_ = 0;
  if (ToTable && ToTable->SeekFilter == filter)
    ToTable->SeekFilter = nullptr;
  if (!ToTable || !ToTable->Cursor || !ToTable->Cursor->IsOpen())
    return;
  try {
    ToTable->Cursor->DropFilter(filter);
  } catch (...) {
    // The filter went with its cursor's state already; nothing to undo.
  }
}

// Distributing a condition: parts over several tables go to ToTable's
// Conditions (tested on each of its records), parts over one table of an
// inner join outside OR go to WHERE (where they can become index-optimised
// filters), the rest stays for the join filter.
namespace {

enum class TPlace : std::uint8_t { Stays, ToConditions, ToWhere };

// A part "references several tables" when its table set names more than
// one table or spans; an IN or NOT IN sub-select always does.
bool NamesSeveralTables(TDataQuery& query, TExpToken* node) {
  if (ContainsSubSelect(node))
    return true;
  std::string set;
  const bool spans = query.GetTableSet(node, set);
  return spans || set.find(';') != std::string::npos;
}

bool HasColumn(const TExpToken* node) { return ContainsColumnReference(node); }

}  // namespace

bool TJoin::DistributeNode(TExpToken* node, bool insideOr) {
  TDataQuery& query = Query();
  const bool inner = JoinType == jtInner;
  TPlace place = TPlace::Stays;
  if (node->Kind == ekUnary && node->Operator == opNot) {
    if (NamesSeveralTables(query, node)) {
      place = TPlace::ToConditions;
    } else if (inner && !insideOr) {
      place = TPlace::ToWhere;
    } else {
      node->Left->Parent = node;
      (void)DistributeNode(node->Left, insideOr);
      return false;
    }
  } else if (node->Kind == ekBinary && (node->Operator == opAnd || node->Operator == opOr)) {
    if (node->Operator == opOr && NamesSeveralTables(query, node)) {
      place = TPlace::ToConditions;
    } else if (inner && !insideOr && !query.HasCrossTableComparison(node->Left) &&
               !query.HasCrossTableComparison(node->Right)) {
      place = TPlace::ToWhere;
    } else {
      const bool below = insideOr || node->Operator == opOr;
      TExpToken* left = node->Left;
      TExpToken* right = node->Right;
      left->Parent = node;
      right->Parent = node;
      const bool leftMoved = DistributeNode(left, below);
      const bool rightMoved = DistributeNode(right, below);
      if (leftMoved && rightMoved) {
        ReplaceTreeNode(node, nullptr, Condition);
        FreeSingleNode(node);
        return true;
      }
      if (leftMoved || rightMoved) {
        TExpToken* other = leftMoved ? node->Right : node->Left;
        ReplaceTreeNode(node, other, Condition);
        FreeSingleNode(node);
      }
      return false;
    }
  } else if (IsComparisonNode(node) && HasColumn(node->Left) && HasColumn(node->Right)) {
    std::string set;
    if (query.GetTableSet(node, set) || ContainsSubSelect(node))
      place = TPlace::ToConditions;
  } else if (IsComparisonNode(node) && (HasColumn(node->Left) || HasColumn(node->Right))) {
    if (!HasColumn(node->Left))
      ReverseComparison(node);
    if (NamesSeveralTables(query, node))
      place = TPlace::ToConditions;
    else if (inner && !insideOr)
      place = TPlace::ToWhere;
  } else if (node->Kind == ekExtended || node->Kind == ekFunction) {
    if (NamesSeveralTables(query, node))
      place = TPlace::ToConditions;
    else if (inner && !insideOr)
      place = TPlace::ToWhere;
  }
  if (place == TPlace::Stays)
    return false;
  ReplaceTreeNode(node, nullptr, Condition);
  if (place == TPlace::ToConditions) {
    TExpToken* conditions = ToTable->Conditions.release();
    AddAndCondition(conditions, node);
    ToTable->Conditions.reset(conditions);
  } else {
    query.AddWhereCondition(node);
  }
  return true;
}

void TJoin::DistributeCondition() {
  if (!Condition)
    return;
  TExpToken* root = Condition.get();
  root->Parent = nullptr;
  if (DistributeNode(root, false) && Condition.get() == root)
    (void)Condition.release();  // the moved tree belongs to its new place
}

bool TJoin::OnlyToTable(TExpToken* node) { return !ReferencesOtherTable(node, ToTable); }

TExpToken* TJoin::FoldOperand(const TExpToken* reference, TExpToken* operand) {
  TDataQuery& query = Query();
  TFoldContext fold;
  fold.Evaluate = &EvaluateExpression;
  fold.Owner = &query;
  fold.ColumnCallback = &TDataQuery::ReadSourceColumn;
  fold.LocaleId = static_cast<std::uint32_t>(query.LocaleId);
  TExpToken* constant = FoldConstantOperand(reference, operand, fold);
  constant->Origin = operand;  // so that a refresh folds it again
  return constant;
}

TExpToken* TJoin::BuildFilterNode(TExpToken* node) {
  TDataQuery& query = Query();
  if (OnlyToTable(node)) {
    TFoldContext fold;
    fold.Evaluate = &EvaluateExpression;
    fold.Owner = &query;
    fold.ColumnCallback = &TDataQuery::ReadSourceColumn;
    fold.LocaleId = static_cast<std::uint32_t>(query.LocaleId);
    return PrepareExpressionTree(node, fold, false, false);
  }
  TExpTreePtr copy(ShallowCopy(*node));
  if (node->Kind == ekUnary || (node->Kind == ekBinary && (node->Operator == opAnd || node->Operator == opOr))) {
    copy->Left = BuildFilterNode(node->Left);
    if (node->Right)
      copy->Right = BuildFilterNode(node->Right);
  } else if (IsComparisonNode(node)) {
    const bool leftHere = ReferencesTable(node->Left, ToTable);
    const bool rightHere = ReferencesTable(node->Right, ToTable);
    if (rightHere && !leftHere) {
      // ToTable's side goes to the left, the other side becomes a constant.
      copy->Left = BuildFilterNode(node->Right);
      copy->Right = FoldOperand(node->Right, node->Left);
      MirrorComparisonOperator(copy.get());
      if (SameCaseFunctions(node->Left, node->Right))
        copy->IgnoreCase = true;
    } else if (leftHere) {
      copy->Left = BuildFilterNode(node->Left);
      copy->Right = FoldOperand(node->Left, node->Right);
      if (SameCaseFunctions(node->Left, node->Right))
        copy->IgnoreCase = true;
    } else {
      // Only other tables' columns: both sides are constants for each row.
      copy->Left = FoldOperand(node->Left, node->Left);
      copy->Right = FoldOperand(node->Left, node->Right);
    }
  } else if (node->Kind == ekExtended) {
    TExpToken* first = node->GetArgument(0);
    const bool firstHere = ReferencesTable(first, ToTable);
    for (std::int32_t i = 0; i < node->ArgumentCount(); ++i) {
      TExpToken* argument = node->GetArgument(i);
      if (!argument) {
        copy->SetArgument(i, nullptr);
        continue;
      }
      const bool build = firstHere && ReferencesTable(argument, ToTable);
      copy->SetArgument(i, build ? BuildFilterNode(argument) : FoldOperand(first, argument));
    }
  } else {
    for (std::int32_t i = 0; i < node->ArgumentCount(); ++i) {
      TExpToken* argument = node->GetArgument(i);
      copy->SetArgument(i, argument ? BuildFilterNode(argument) : nullptr);
    }
  }
  return copy.release();
}

TExpToken* TJoin::BuildFilterTree() {
  if (!Condition)
    return nullptr;
  TExpToken* tree = BuildFilterNode(Condition.get());
  LinkParents(tree, nullptr);
  return tree;
}

void TJoin::CollectSeekConstants() {
  seekConstants_.clear();
  std::vector<TExpToken*> pending{Filter ? Filter->Expression : nullptr};
  while (!pending.empty()) {
    TExpToken* node = pending.back();
    pending.pop_back();
    if (!node)
      continue;
    if (node->Kind == ekConstant && node->Origin) {
      seekConstants_.push_back(node);
      continue;
    }
    pending.push_back(node->Left);
    pending.push_back(node->Right);
    for (TExpToken* a : node->Arguments)
      pending.push_back(a);
  }
  readsFromTableOnly_ = std::all_of(seekConstants_.begin(), seekConstants_.end(), [this](const TExpToken* constant) {
    return constant->Origin->Kind == ekColumn && IsSourceOf(constant->Origin->Source, FromTable);
  });
  FindKeyFields();
  const TExpToken* node = Filter ? Filter->Expression : nullptr;
  exactKey_ = node && node->Kind == ekBinary && node->Operator == opEqual && node->OptimizeLevel == kOptimizeFully &&
              node->Left && node->Left->Kind == ekColumn && IsIntegral(node->Left->DataType) && node->Right &&
              node->Right->Kind == ekConstant && node->Right->Origin;
  knownKeyShape_ = exactKey_ && keyFields_.size() == 1 && seekConstants_.size() == 1 &&
                   seekConstants_.front() == node->Right && keyFields_.front().DataType == node->Left->DataType;
}

bool TJoin::ExactKeyNow() const {
  if (!exactKey_)
    return false;
  const TExpToken& node = *Filter->Expression;
  // NULL keys and a value of another type (an inexact fold) are judged.
  return !node.Right->IsNull && node.Right->DataType == node.Left->DataType;
}

void TJoin::FindKeyFields() {
  keyFields_.clear();
  keyBytes_.clear();
  if (!readsFromTableOnly_ || seekConstants_.empty() || !FromTable->Cursor || !FromTable->Cursor->IsOpen() ||
      !FromTable->RecordBuffer)
    return;
  for (const TExpToken* constant : seekConstants_) {
    // The field the column's read resolves to (the table's own definition);
    // BLOBs and pseudo fields are read otherwise and are left to the fold.
    const TExpToken& column = *constant->Origin;
    const TFieldDefinition* d =
        column.FieldNumber > 0 ? FromTable->Cursor->DataFile().GetFieldDefinition(column.FieldNumber) : nullptr;
    const std::size_t size = d ? static_cast<std::size_t>(d->ValueSize) + 1 : 0;
    if (!d || d->FieldNo <= 0 || d->DataType == dtBlob ||
        static_cast<std::size_t>(d->Offset) + size > FromTable->RecordBufferBytes) {
      keyFields_.clear();
      return;
    }
    keyFields_.push_back({static_cast<std::size_t>(d->Offset), size, d->DataType});
  }
}

void TJoin::KeepKeyBytes() {
  keyBytes_.clear();
  const std::uint8_t* record = FromTable->RecordBuffer.get();
  for (const TKeyField& field : keyFields_)
    keyBytes_.insert(keyBytes_.end(), record + field.Offset, record + field.Offset + field.Size);
}

bool TJoin::SameKeyBytes() const {
  if (keyFields_.empty() || keyBytes_.empty())
    return false;
  const std::uint8_t* record = FromTable->RecordBuffer.get();
  const std::uint8_t* kept = keyBytes_.data();
  for (const TKeyField& field : keyFields_) {
    if (!SameBytes(record + field.Offset, kept, field.Size))
      return false;
    kept += field.Size;
  }
  return true;
}

bool TJoin::SeeksAlone() const {
  const TDataCursor& cursor = *ToTable->Cursor;
  if (!cursor.IsPhysicalOrder() || cursor.RangeApplied())
    return false;
  for (std::size_t i = 0; i < cursor.FilterCount(); ++i)
    if (cursor.FilterAt(i)->Active)
      return false;
  return true;
}

bool TJoin::CollectSoughtRecords(TDataCursor& cursor) {
  // An integer key (a master record for each new detail row's value) is
  // read from the index the first read found, without planning its key
  // range from the filter's tree again for every outer row.
  if (!keyIndexFails_ && ExactKeyNow()) {
    const TExpToken& node = *Filter->Expression;
    if (cursor.CollectEqualKeyRecords(node.Left->FieldNumber, *node.Right, keyIndex_, ToTable->SeekRecords))
      return true;
    keyIndexFails_ = true;
  }
  return cursor.CollectFilterCandidates(*Filter, ToTable->SeekRecords);
}

void TJoin::SeekValues(std::string& values) const {
  values.clear();
  for (const TExpToken* node : seekConstants_) {
    values += node->IsNull ? '0' : '1';
    if (node->IsNull || !node->Value())
      continue;
    const std::string_view bytes =
        node->DataType == dtString
            ? node->StringValue()
            : std::string_view(reinterpret_cast<const char*>(node->Value()),
                               static_cast<std::size_t>(std::max(node->DataSize(), 0)));
    const auto size = static_cast<std::uint32_t>(bytes.size());
    values.append(reinterpret_cast<const char*>(&size), sizeof size);
    values += bytes;
  }
}

namespace {

// Record numbers are positive: this marks a key sought that found none.
constexpr std::int32_t kSoughtNone = -1;
// Keys from 0 up to this index the array; others go to the map. Dense
// keys (order and item numbers) keep the array a few times the table's size.
constexpr std::size_t kSoughtKeyRange = std::size_t{1} << 20;

}  // namespace

bool TJoin::SoughtKeyIndex(std::size_t& index) const {
  if (!ExactKeyNow() || seekConstants_.size() != 1 || seekConstants_.front() != Filter->Expression->Right)
    return false;
  const TExpToken& value = *Filter->Expression->Right;
  const std::uint8_t* bytes = value.Value();
  if (!bytes)
    return false;
  std::int64_t key = 0;
  if (value.DataType == dtBoolean || !NumericValueAsLargeInt(value.DataType, bytes, key))
    return false;
  if (key < 0 || static_cast<std::uint64_t>(key) >= kSoughtKeyRange)
    return false;
  index = static_cast<std::size_t>(key);
  return true;
}

void TJoin::RefreshSeekConstants() {
  TDataQuery& query = Query();
  const auto localeId = static_cast<std::uint32_t>(query.LocaleId);
  for (TExpToken* node : seekConstants_) {
    TExpToken& origin = *node->Origin;
    if (origin.Kind != ekConstant)
      EvaluateExpression(origin, nullptr, &query, &TDataQuery::ReadSourceColumn, localeId);
    // A value the fold would take over unconverted is copied in place.
    if (origin.Value() &&
        (origin.DataType == dtString || origin.DataType == node->DataType || node->DataType == dtNone)) {
      node->AssignFixedValue(origin);
      continue;
    }
    TFilter::RefreshConstant(*node, &query, &TDataQuery::ReadSourceColumn, localeId);
  }
}

bool TJoin::SeekToTableRows() {
  TDataCursor& cursor = *ToTable->Cursor;
  // Another filter or a range would have to judge the rows as well.
  if (!SeeksAlone()) {
    ToTable->SeekFilter = nullptr;
    seekValues_.clear();
    return false;
  }
  // The same values over an unchanged table seek the same records: the
  // descent and the walk of the key range are spared.
  std::string& values = rowValues_;
  SeekValues(values);
  const std::array<std::uint32_t, 3> stamp = cursor.ChangeStamp();
  if (ToTable->SeekFilter == Filter && !seekValues_.empty() && !valuesBehind_ && values == seekValues_ &&
      stamp == seekStamp_) {
    ++SeeksReused;
    seekRepeated_ = true;
    KeepKeyBytes();
    return true;
  }
  if (stamp != soughtStamp_) {
    sought_.clear();
    soughtByKey_.clear();
    soughtKeys_ = 0;
    soughtStamp_ = stamp;
  }
  std::size_t key = 0;
  const bool byKey = SoughtKeyIndex(key);
  const std::int32_t known = byKey && key < soughtByKey_.size() ? soughtByKey_[key] : 0;
  if (known != 0) {
    ++SeeksReused;
    ToTable->SeekRecords.clear();
    if (known != kSoughtNone)
      ToTable->SeekRecords.push_back(known);
  } else if (const auto earlier = sought_.find(values); earlier != sought_.end()) {
    ++SeeksReused;
    ToTable->SeekRecords = earlier->second;
  } else if (CollectSoughtRecords(cursor)) {
    // Bounded: a few records a key, as a master table's are.
    constexpr std::size_t kSoughtKeys = 1 << 16;
    constexpr std::size_t kSoughtRecords = 8;
    const std::vector<std::int32_t>& found = ToTable->SeekRecords;
    const bool keep = sought_.size() + soughtKeys_ < kSoughtKeys && found.size() <= kSoughtRecords;
    if (keep && byKey && found.size() <= 1) {
      if (key >= soughtByKey_.size())
        soughtByKey_.resize(std::max<std::size_t>(std::bit_ceil(key + 1), 1024));
      soughtByKey_[key] = found.empty() ? kSoughtNone : found.front();
      ++soughtKeys_;
    } else if (keep) {
      sought_.emplace(values, found);
    }
  } else {
    ToTable->SeekFilter = nullptr;
    seekValues_.clear();
    return false;
  }
  ToTable->SeekFilter = Filter;
  ToTable->SeekByExactKey = ExactKeyNow();
  ToTable->SeekKeyStamp = stamp;
  // Copied, not swapped: the values of a key are a few bytes, which a copy
  // moves within the buffers both strings keep.
  seekValues_.assign(values);
  valuesBehind_ = false;
  seekStamp_ = stamp;
  KeepKeyBytes();
  return true;
}

void TJoin::ApplyFilter() {
  if (!Condition)
    return;
  TDataQuery& query = Query();
  TDataCursor& cursor = *ToTable->Cursor;
  const auto localeId = static_cast<std::uint32_t>(query.LocaleId);
  seekRepeated_ = false;
  if (Filter) {
    ++FilterRefreshes;
    if (ToTable->SeekFilter != Filter) {
      cursor.RefreshFilter(Filter, 0, &query, &TDataQuery::ReadSourceColumn, localeId);
      return;
    }
    // The outer row holds the bytes the last seek's values came from, over
    // the unchanged table: the constants hold those values already and the
    // seek would take the same records (the lines of one invoice).
    if (!seekValues_.empty() && SameKeyBytes() && SeeksAlone() && cursor.ChangeStamp() == seekStamp_) {
      ++SeeksReused;
      seekRepeated_ = true;
      return;
    }
    RefreshSeekConstants();
    if (!SeekToTableRows())
      cursor.ActivateFilter(Filter);
    return;
  }
  TExpTreePtr tree(BuildFilterTree());
  TFilterOptions options;
  options.OwnsExpression = true;
  options.EstimateCosts = query.JoinOptimizeCosts;
  Filter = cursor.AddFilter(&query, {}, tree.release(), nullptr, options);
  ++FilterAdds;
  CollectSeekConstants();
  if (query.GetGeneratePlan()) {
    if (ContainsTextSearch(Condition.get())) {
      query.AddPlanLine(kTextSearchNote);
      query.AddPlanLine("");
    }
    if (ContainsNotOperator(Condition.get())) {
      query.AddPlanLine(kNotNote);
      query.AddPlanLine("");
    }
    query.AddPlanLine("The expression:");
    query.AddPlanLine("");
    query.AddPlanLine(ExpressionToText(Condition.get()));
    query.AddPlanLine("");
    std::string line = Filter->Reordered ? "has been rewritten and is " : "is ";
    line += GetOptimizationLevelName(Filter->OptimizeLevel);
    if (query.JoinOptimizeCosts && Filter->Expression) {
      line += " and is estimated to cost ";
      line += std::to_string(Filter->Expression->EstimatedCost);
      line += " bytes per candidate row";
    }
    query.AddPlanLine(line);
    query.AddPlanLine("");
  }
  if (!SeekToTableRows())
    cursor.ActivateFilter(Filter);
}

bool TJoin::TakeKnownKeyRecord(bool forward, bool& found) {
  if (!Filter || !knownKeyShape_ || ToTable->SeekFilter != Filter || soughtByKey_.empty())
    return false;
  const TKeyField& field = keyFields_.front();
  const std::uint8_t* outer = FromTable->RecordBuffer.get() + field.Offset;
  std::int64_t key = 0;
  if (outer[0] == 0 || !NumericValueAsLargeInt(field.DataType, outer + 1, key) || key < 0 ||
      static_cast<std::uint64_t>(key) >= soughtByKey_.size())
    return false;
  const std::int32_t n = soughtByKey_[static_cast<std::size_t>(key)];
  // The key of the row before is taken again by the seek's own repeat.
  if (n <= 0 || (!seekValues_.empty() && SameKeyBytes()) || !SeeksAlone())
    return false;
  if (!ToTable->TakeKeptSoughtRecord(n, soughtStamp_, forward, found))
    return false;
  ++FilterRefreshes;
  ++SeeksReused;
  // ToTable holds what this row's key bytes seek, as after a seek of them,
  // so the next row holding the same bytes repeats it (which wants some
  // seekValues_); the filter's constants and seekValues_ stay those of the
  // last seek, and no values compare equal to them (valuesBehind_).
  seekRepeated_ = false;
  seekStamp_ = soughtStamp_;
  KeepKeyBytes();
  if (seekValues_.empty())
    seekValues_.push_back('\0');
  valuesBehind_ = true;
  return true;
}

bool TJoin::Apply(bool forward) {
  TDataQuery& query = Query();
  if (bool taken = false; TakeKnownKeyRecord(forward, taken))
    return taken || KeepsEmptyRow();
  ApplyFilter();
  if (ToTable->Conditions && !ConditionsReported) {
    if (query.GetGeneratePlan()) {
      query.AddPlanLine("The expression:");
      query.AddPlanLine("");
      query.AddPlanLine(ExpressionToText(ToTable->Conditions.get()));
      query.AddPlanLine("");
      query.AddPlanLine("is UN-OPTIMIZED");
      query.AddPlanLine("");
    }
    ConditionsReported = true;
  }
  return TakeFirstRow(forward);
}

bool TJoin::TakeFirstRow(bool forward) {
  bool found = false;
  if (!seekRepeated_ || !ToTable->RetakeSoughtRow(forward, found)) {
    // A record changed since it was taken by its key bytes alone is judged
    // by the filter: its constants are this row's then.
    if (seekRepeated_ && valuesBehind_)
      RefreshSeekConstants();
    found = forward ? ToTable->FirstJoined() : ToTable->LastJoined();
  }
  return found || KeepsEmptyRow();
}

bool TJoin::ApplyForHeldRecord(bool forward) {
  bool found = false;
  if (Filter && readsFromTableOnly_ && ToTable->SeekFilter == Filter && !seekValues_.empty() &&
      ToTable->RetakeSoughtRow(forward, found))
    return found || KeepsEmptyRow();
  return Apply(forward);
}

bool TJoin::KeepsEmptyRow() const { return JoinType == jtLeftOuter && !ToTable->EmptyRowFails; }

void TDataQuery::SeekJoinedDriverRows() {
  TSourceTable* driver = DriverTable();
  if (!driver || !DriverSeekFilters.empty() || !DriverMaySeek(*driver, true))
    return;
  TDataCursor& cursor = *driver->Cursor;
  std::vector<TFilter*> filters;
  for (const auto& [owner, filter] : PlacedFilters)
    if (owner == &cursor && filter->Active)
      filters.push_back(filter);
  // A filter the statement did not place would have to judge the rows too.
  for (std::size_t i = 0; i < cursor.FilterCount(); ++i)
    if (const TFilter* f = cursor.FilterAt(i);
        f->Active && std::find(filters.begin(), filters.end(), f) == filters.end())
      return;
  if (filters.empty() || !cursor.CollectFilterCandidates(filters, driver->SeekRecords, true))
    return;
  for (TFilter* filter : filters)
    cursor.DeactivateFilter(filter);
  driver->SeekFilter = filters.front();
  driver->SeekByExactKey = false;
  driver->SeekChecks.assign(filters.begin() + 1, filters.end());
}

// ---------------------------------------------------------------------------
// The join list of a source table

void TSourceTable::AddJoin(std::uint8_t type, TExpToken* condition, TSourceTable* toTable) {
  TExpTreePtr owned(condition);
  for (auto& join : Joins) {
    if (join->ToTable == toTable && (join->JoinType == type || join->JoinType == jtCartesian)) {
      if (owned)
        join->AddCondition(type, owned.release());
      return;
    }
  }
  Joins.push_back(std::make_unique<TJoin>(this, toTable, owned.release(), type));
}

bool TSourceTable::HasJoin(std::uint8_t type, const TSourceTable* toTable) const {
  return std::any_of(Joins.begin(), Joins.end(), [&](const std::unique_ptr<TJoin>& join) {
    return join->ToTable == toTable && join->JoinType == type;
  });
}

void TSourceTable::SetJoinLevels() {
  for (auto& join : Joins) {
    if (join->JoinType == jtCartesian)
      continue;
    join->ToTable->JoinLevel = static_cast<std::uint16_t>(JoinLevel + 1);
    join->ToTable->SetJoinLevels();
  }
}

std::size_t TSourceTable::LastDependentJoin(const TJoin& join) const {
  std::size_t last = 0;
  for (std::size_t i = 0; i < Joins.size(); ++i)
    if (join.DependsOn(Joins[i]->ToTable))
      last = i + 1;
  return last;
}

void TSourceTable::DistributeJoinConditions() {
  for (auto& join : Joins)
    if (join->Condition)
      join->DistributeCondition();
}

std::int16_t TSourceTable::FieldNumberByName(std::string_view name) const {
  if (!Cursor || !Cursor->IsOpen())
    return 0;
  return static_cast<std::int16_t>(Cursor->GetTableFieldNumber(name));
}

void TSourceTable::NoteFieldRead(std::int16_t field) {
  if (BlobFieldsRead || field <= 0)
    return;
  // A field that cannot be told is taken as a BLOB: keeping is the exception.
  const TFieldDefinition* d = Cursor && Cursor->IsOpen() ? Cursor->GetFieldDefinition(field) : nullptr;
  BlobFieldsRead = !d || d->DataType == dtBlob;
}

bool TSourceTable::FirstFieldDef(std::int16_t& number, std::string& name) const {
  if (!Cursor || !Cursor->IsOpen() || Cursor->GetFieldCount() < 1)
    return false;
  const TFieldDefinition& d = Cursor->GetFieldDef(1);
  number = d.FieldNo;
  name = std::string(d.Name.View());
  return true;
}

// ---------------------------------------------------------------------------
// Navigation

bool TSourceTable::IsDriver() const { return Query && Query->DriverTable() == this; }

void TSourceTable::ClearJoinedRecords() {
  tookOnlySought_ = false;
  if (RecordBuffer)
    std::memset(RecordBuffer.get(), 0, RecordSize);  // a zero null flag: every field NULL
  for (auto& join : Joins)
    if (join->JoinType != jtCartesian)
      join->ToTable->ClearJoinedRecords();
}

void TSourceTable::Move(bool forward) {
  AtBeginning = false;
  AtEnd = false;
  tookOnlySought_ = false;
  std::uint8_t* record = RecordBuffer.get();
  // A master record found by its key stays held while outer rows seek it.
  const bool onlySought = SeekFilter && SeekRecords.size() == 1 && !BlobFieldsRead && !Conditions;
  for (;;) {
    const bool taken = SeekFilter ? StepSeekRecords(forward)
                                  : (forward ? Cursor->GetNextRecord(record) : Cursor->GetPriorRecord(record)) == 0;
    if (!taken) {
      (forward ? AtEnd : AtBeginning) = true;
      // No record taken: the buffer must not keep one read or refused before.
      std::memset(record, 0, RecordSize);
      return;
    }
    if (TDataCursor::GetRecordStatus(record) != 0)
      continue;
    if (WhereChecks && !PassesWhereChecks())
      continue;
    if (!Conditions) {
      tookOnlySought_ = onlySought;
      return;
    }
    EvaluateExpression(*Conditions, nullptr, Query, &TDataQuery::ReadSourceColumn,
                       static_cast<std::uint32_t>(Query->LocaleId));
    if (IsTrueResult(*Conditions))
      return;
  }
}

bool TSourceTable::PassesWhereChecks() {
  WhereChecksRaised = false;
  try {
    Query->EvaluateOnCandidateRow(*WhereChecks);
  } catch (...) {
    // The row condition judges this record again and raises what it must.
    WhereChecksRaised = true;
    return true;
  }
  return IsTrueResult(*WhereChecks);
}

namespace {

// The records a seek reads at once when it misses in a run of neighbouring
// slots; a longer run reads in pieces of this many, as a physical walk does.
constexpr std::int32_t kSeekRun = 32;

}  // namespace

bool TSourceTable::StepSeekRecords(bool forward) {
  const auto count = static_cast<std::ptrdiff_t>(SeekRecords.size());
  for (;;) {
    SeekPlace = std::clamp<std::ptrdiff_t>(SeekPlace + (forward ? 1 : -1), -1, count);
    if (SeekPlace < 0 || SeekPlace >= count)
      return false;
    const std::int32_t n = SeekRecords[static_cast<std::size_t>(SeekPlace)];
    // The index entry was read under an earlier lock: the record is judged
    // as it is now.
    if (heldCopy_.size() != RecordBufferBytes) {
      heldCopy_.assign(RecordBufferBytes, 0);
      HeldRecord = 0;
    }
    // Records read once to be judged keep the cache's recently-used order
    // as it was: the hits of an inner table's reads spent a fifth of their
    // time reordering it.
    TDataFile& file = Cursor->DataFile();
    const bool keptOrder = file.KeepOrder();
    file.SetKeepOrder(true);
    auto restoreOrder = OnScopeExit([&file, keptOrder] { file.SetKeepOrder(keptOrder); });
    if (SeekPlace + 1 < count)
      file.PrefetchLookup(SeekRecords[static_cast<std::size_t>(SeekPlace + 1)]);
    // Slots sought one after the other are read a run at a time: a record
    // the cache has lost costs one read for the run rather than one each.
    // The first record of a key reads the key's own run with it, which a
    // read of one record and then of 32 from the next took twice over.
    const bool inRun = LastSeekRead > 0 && n == LastSeekRead + 1;
    const std::int32_t ahead = inRun ? kSeekRun : SoughtRunFrom(forward);
    TDataCursor::THeldRead read = TDataCursor::THeldRead::None;
    if (TKeptCopy* copy = KeptCopyFor(n)) {
      read = Cursor->ReadRecordAt(n, copy->Bytes.get(), copy->Record, copy->Stamp, ahead, BlobFieldsRead);
      if (read == TDataCursor::THeldRead::Kept)
        ++CopiesKept;
      HeldRecord = copy->Record;
      HeldStamp = copy->Stamp;
      std::memcpy(RecordBuffer.get(), copy->Bytes.get(), RecordBufferBytes);
    } else {
      read = Cursor->ReadRecordAt(n, heldCopy_.data(), HeldRecord, HeldStamp, ahead, BlobFieldsRead);
      if (read == TDataCursor::THeldRead::Kept)
        ++HeldRecordsKept;
      std::memcpy(RecordBuffer.get(), heldCopy_.data(), RecordBufferBytes);
    }
    LastSeekRead = n;
    if (read == TDataCursor::THeldRead::None)
      continue;
    // Read in the state of the table its key was found in: the key holds.
    if (SeekByExactKey && SeekChecks.empty() && HeldStamp == SeekKeyStamp) {
      ++ExactKeyPasses;
      return true;
    }
    if (SeekFilter->EvaluateRecord(RecordBuffer.get(), n) &&
        std::all_of(SeekChecks.begin(), SeekChecks.end(),
                    [&](TFilter* check) { return check->EvaluateRecord(RecordBuffer.get(), n); }))
      return true;
  }
}

namespace {

// What one table's kept copies of sought records may take, and the slots
// they are marked for; past either, records are read each time as before.
constexpr std::size_t kKeptCopyBytes = std::size_t{4} << 20;
constexpr std::int32_t kKeptCopySlots = 1 << 20;

}  // namespace

TSourceTable::TKeptCopy* TSourceTable::KeptCopyFor(std::int32_t record) {
  // BLOB reads and a server's records are never kept; a copy of such a
  // record would only cost.
  if (BlobFieldsRead || record <= 0 || record >= kKeptCopySlots || Cursor->IsRemote())
    return nullptr;
  const auto slot = static_cast<std::size_t>(record);
  if (slot >= soughtSlots_.size())
    soughtSlots_.resize(std::max<std::size_t>(std::bit_ceil(slot + 1), 64), 0);
  std::uint32_t& mark = soughtSlots_[slot];
  if (mark >= 2)
    return &keptCopies_[mark - 2];
  // A record sought once (each invoice of its lines) is not copied: only
  // the second seek of it shows that it comes back.
  if (mark == 0) {
    mark = 1;
    return nullptr;
  }
  if ((keptCopies_.size() + 1) * RecordBufferBytes > kKeptCopyBytes)
    return nullptr;
  TKeptCopy& copy = keptCopies_.emplace_back();
  copy.Bytes.reset(new std::uint8_t[RecordBufferBytes]());
  // Held without a copy so far: heldCopy_ has it as read then.
  if (HeldRecord == record && heldCopy_.size() == RecordBufferBytes) {
    std::memcpy(copy.Bytes.get(), heldCopy_.data(), RecordBufferBytes);
    copy.Record = HeldRecord;
    copy.Stamp = HeldStamp;
  }
  mark = static_cast<std::uint32_t>(keptCopies_.size() + 1);
  return &copy;
}

void TSourceTable::DropKeptCopies() noexcept {
  soughtSlots_.clear();
  keptCopies_.clear();
}

std::int32_t TSourceTable::SoughtRunFrom(bool forward) const {
  if (!forward || SeekPlace < 0)
    return 0;
  const auto place = static_cast<std::size_t>(SeekPlace);
  const std::int32_t first = SeekRecords[place];
  std::int32_t run = 1;
  while (run < kSeekRun && place + static_cast<std::size_t>(run) < SeekRecords.size() &&
         SeekRecords[place + static_cast<std::size_t>(run)] == first + run)
    ++run;
  return run > 1 ? run : 0;
}

void TSourceTable::Next() { Move(true); }

void TSourceTable::Prior() { Move(false); }

bool TSourceTable::HoldsOnlySoughtRecord() const {
  return tookOnlySought_ && SeekFilter && SeekRecords.size() == 1 && SeekPlace == 0 && !AtEnd && !AtBeginning;
}

bool TSourceTable::RetakeSoughtRow(bool forward, bool& found) {
  if (!HoldsOnlySoughtRecord())
    return false;
  // Read under a lock of its own: another cursor's change since then reads
  // the record afresh, and the caller judges it.
  const TDataCursor::THeldRead read = Cursor->ReadRecordAt(SeekRecords.front(), heldCopy_.data(), HeldRecord,
                                                           HeldStamp, 0, BlobFieldsRead);
  if (read != TDataCursor::THeldRead::Kept) {
    tookOnlySought_ = false;
    return false;
  }
  ++HeldRecordsKept;
  if (SeekByExactKey && SeekChecks.empty() && HeldStamp == SeekKeyStamp)
    ++ExactKeyPasses;
  found = JoinRetakenRecord(forward);
  return true;
}

bool TSourceTable::TakeKeptSoughtRecord(std::int32_t n, const std::array<std::uint32_t, 3>& stamp, bool forward,
                                        bool& found) {
  if (!SeekFilter || BlobFieldsRead || Conditions || WhereChecks || n <= 0 || Cursor->IsRemote())
    return false;
  const auto slot = static_cast<std::size_t>(n);
  if (slot >= soughtSlots_.size() || soughtSlots_[slot] < 2)
    return false;
  TKeptCopy& copy = keptCopies_[soughtSlots_[slot] - 2];
  if (copy.Record != n || copy.Stamp != stamp)
    return false;
  {
    // As the kept read of the seek: another cursor's change since shows.
    TCursorReadScope scope(*Cursor, TCursorReadScope::kKeepPlacement);
    if (Cursor->ChangeStamp() != stamp)
      return false;
  }
  AtBeginning = AtEnd = false;
  SeekRecords.assign(1, n);
  SeekPlace = 0;
  SeekByExactKey = true;
  SeekKeyStamp = stamp;
  HeldRecord = n;
  HeldStamp = stamp;
  LastSeekRead = n;
  std::memcpy(RecordBuffer.get(), copy.Bytes.get(), RecordBufferBytes);
  ++CopiesKept;
  ++ExactKeyPasses;
  tookOnlySought_ = true;
  found = JoinTakenRecord(forward);
  return true;
}

bool TSourceTable::JoinRetakenRecord(bool forward) {
  bool all = true;
  for (auto& join : Joins)
    all = join->ApplyForHeldRecord(forward) && all;
  if (all)
    return true;
  Move(forward);
  if (forward ? AtEnd : AtBeginning) {
    ClearJoinedRecords();
    return false;
  }
  return JoinTakenRecord(forward);
}

void TSourceTable::First() {
  if (SeekFilter)
    SeekPlace = -1;
  else
    Cursor->SetToBegin();
  Next();
}

void TSourceTable::Last() {
  if (SeekFilter)
    SeekPlace = static_cast<std::ptrdiff_t>(SeekRecords.size());
  else
    Cursor->SetToEnd();
  Prior();
}

bool TSourceTable::ApplyJoins(bool stopAtFalse, bool forward) {
  bool all = true;
  for (auto& join : Joins) {
    if (!join->Apply(forward)) {
      all = false;
      if (stopAtFalse)
        return false;
    }
  }
  return all;
}

bool TSourceTable::FirstOrLastJoined(bool forward) {
  if (forward)
    First();
  else
    Last();
  if (forward ? AtEnd : AtBeginning) {
    // The joined tables are positioned for the empty row, then read NULL
    // like this one.
    if (!Joins.empty() && (!forward || !IsDriver()) && !EmptyRowFails)
      (void)ApplyJoins(false, forward);
    ClearJoinedRecords();
    return false;
  }
  return JoinTakenRecord(forward);
}

bool TSourceTable::JoinTakenRecord(bool forward) {
  if (Joins.empty())
    return true;
  for (;;) {
    if (ApplyJoins(false, forward))
      return true;
    Move(forward);
    if (forward ? AtEnd : AtBeginning) {
      ClearJoinedRecords();
      return false;
    }
  }
}

bool TSourceTable::FirstJoined() { return FirstOrLastJoined(true); }

bool TSourceTable::LastJoined() { return FirstOrLastJoined(false); }

// Advancing the joins from position Count - 1 (0-based) down to the first.
bool TSourceTable::AdvanceJoins(std::size_t count, bool forward) {
  if (count == 0)
    return false;
  TJoin& join = *Joins[count - 1];
  if (forward ? join.ToTable->NextJoined() : join.ToTable->PriorJoined())
    return true;
  if (!AdvanceJoins(count - 1, forward))
    return false;
  // A join before it moved on: this join starts again from its first (last)
  // combination for the new records before it.
  join.ApplyFilter();
  return join.TakeFirstRow(forward);
}

bool TSourceTable::StepJoined(bool forward) {
  const bool& ranOff = forward ? AtEnd : AtBeginning;
  if (ranOff && !IsDriver())
    return StepCartesianJoins(forward);
  // The only record its key sought has none after or before it: it stays
  // held rather than cleared, for the next outer row seeking the same key.
  if (!IsDriver() && HoldsOnlySoughtRecord())
    return AdvanceJoins(Joins.size(), forward);
  if (Joins.empty()) {
    Move(forward);
    return !ranOff;
  }
  if (AdvanceJoins(Joins.size(), forward))
    return true;
  for (;;) {
    Move(forward);
    if (ranOff) {
      ClearJoinedRecords();
      return false;
    }
    if (ApplyJoins(true, forward))
      return true;
  }
}

bool TSourceTable::StepCartesianJoins(bool forward) {
  // No record taken: the empty side of an outer join is one row, and so are
  // the tables joined through it, which read NULL; only the tables joined
  // to it by a cartesian placeholder go through their rows.
  for (std::size_t i = Joins.size(); i-- > 0;) {
    TJoin& join = *Joins[i];
    if (join.JoinType != jtCartesian)
      continue;
    if (!(forward ? join.ToTable->NextJoined() : join.ToTable->PriorJoined()))
      continue;
    for (std::size_t j = i + 1; j < Joins.size(); ++j)
      if (Joins[j]->JoinType == jtCartesian)
        (void)(forward ? Joins[j]->ToTable->FirstJoined() : Joins[j]->ToTable->LastJoined());
    return true;
  }
  return false;
}

bool TSourceTable::NextJoined() { return StepJoined(true); }

bool TSourceTable::PriorJoined() { return StepJoined(false); }

bool TSourceTable::NextJoinedFromCurrent() {
  Next();
  if (AtEnd) {
    (void)ApplyJoins(false, true);
    ClearJoinedRecords();
    return false;
  }
  if (Joins.empty())
    return true;
  for (;;) {
    if (ApplyJoins(true, true))
      return true;
    Next();
    if (AtEnd) {
      ClearJoinedRecords();
      return false;
    }
  }
}

}  // namespace kestro

// The filter optimiser: grades of conditions by the indexes of the cursor's
// table, estimates from index key counts, and the reordering of AND chains.
// Costs are in bytes read: S per record read (its physical size), and for an
// index range of n entries n keys plus a share for page overhead.
#include "engine/core/cursor/FilterOptimizer.h"

#include <algorithm>

#include "engine/core/cursor/DataCursor.h"
#include "engine/library/expression/ExpressionTree.h"
#include "engine/library/expression/ExpressionVerifier.h"
#include "engine/library/expression/TreeRewrite.h"

namespace kestro {

namespace {

// Holds only while the comparison operators are numbered without gaps, with opEqual lowest and
// opLessEqual highest.
bool IsComparison(std::uint8_t op) { return op >= opEqual && op <= opLessEqual; }

// Finds the bare column an index must cover. A call that upper- or lower-cases a column is looked
// through only when the comparison ignores case; otherwise it is an expression no index is tried
// for, and the result is null.
const TExpToken* ComparedColumn(const TExpToken* node, bool ignoreCase) {
  if (!node)
    return nullptr;
  if (node->Kind == ekColumn)
    return node;
  if (ignoreCase && IsUpperLowerOfColumn(node))
    return node->GetArgument(0);
  return nullptr;
}

// A constant an index key can be built from: NULL or of the column's type.
bool KeyableConstant(const TExpToken* value, const TExpToken& column) {
  // The type must match exactly, as no conversion is tried here. NULL is accepted before the types
  // are compared, so its own type does not matter.
  return value && value->Kind == ekConstant && (value->IsNull || value->DataType == column.DataType);
}

// Grades a tree from the leaves up. Grading selects indexes in the cursor as it goes and leaves
// the last one active, so the caller has to restore the earlier one.
class TGrader {
public:
  TGrader(TDataCursor& cursor, bool estimate)
      : cursor_(cursor),
        estimate_(estimate),
        size_(cursor.GetRecordSize()),
        slots_(std::max(cursor.GetRecordSlotCount(), 0)) {}

  std::uint8_t Grade(TExpToken& node) {
    // Every node starts as a full scan: 1000 slots of 100 bytes give 1000 records at a cost of
    // 100000. The handlers below rely on this and simply return when no index helps.
    node.OptimizeLevel = kOptimizeNone;
    node.EstimatedRecords = slots_;
    node.EstimatedCost = size_ * slots_;
    // A condition without columns needs no index, so it counts as fully optimised but keeps the
    // full-scan estimates. Its subtree is not graded.
    if (!ContainsColumnReference(&node)) {
      node.OptimizeLevel = kOptimizeFully;
      return node.OptimizeLevel;
    }
    switch (node.Kind) {
      case ekUnary:
        if (node.Left)
          GradeUnary(node);
        break;
      case ekBinary:
        if (node.Operator == opAnd && node.Left && node.Right)
          GradeAnd(node);
        else if (node.Operator == opOr && node.Left && node.Right)
          GradeOr(node);
        else if (IsComparison(node.Operator))
          GradeComparison(node, 0);
        break;
      case ekCompare:
        GradeComparison(node, node.PrefixLength);
        break;
      case ekExtended:
        GradeExtended(node);
        break;
      default:
        break;
    }
    return node.OptimizeLevel;
  }

private:
  // The key length and compression are those of the active index, so the index being costed must
  // already be selected. With 10-byte keys, 100 entries cost 1000 + 300 = 1300 compressed and 1000
  // + 400 = 1400 otherwise.
  std::int64_t IndexCost(std::int64_t n) const {
    const std::int64_t k = cursor_.GetKeyLength();
    const double share = cursor_.Keys().Compression() != 0 ? 0.3 : 0.4;
    return k * n + static_cast<std::int64_t>(static_cast<double>(k * n) * share);
  }

  void GradeUnary(TExpToken& node) {
    TExpToken& operand = *node.Left;
    const std::uint8_t level = Grade(operand);
    if (node.Operator != opNot) {
      node.OptimizeLevel = level;
      node.EstimatedRecords = operand.EstimatedRecords;
      node.EstimatedCost = operand.EstimatedCost;
      return;
    }
    if (level == kOptimizeNone)
      return;
    // NOT never grades above partly, even over a fully optimised operand. With estimates, reading
    // the operand's records is added: 50 records of 100 bytes found at a cost of 700 make 700 +
    // 5000 = 5700.
    node.OptimizeLevel = kOptimizePartly;
    if (estimate_) {
      node.EstimatedRecords = operand.EstimatedRecords;
      node.EstimatedCost = operand.EstimatedCost + size_ * operand.EstimatedRecords;
    }
  }

  // Turns an operand into a record-by-record check on what the other side leaves. Only this node's
  // grade changes; the nodes below it keep theirs.
  static void Demote(TExpToken& operand, std::int64_t records, std::int64_t size) {
    operand.OptimizeLevel = kOptimizeNone;
    operand.EstimatedRecords = static_cast<std::int32_t>(records);
    operand.EstimatedCost = records * size;
  }

  void GradeAnd(TExpToken& node) {
    TExpToken& left = *node.Left;
    TExpToken& right = *node.Right;
    Grade(left);
    Grade(right);
    if (!estimate_) {
      node.OptimizeLevel = CombineAndOptimizeLevels(left.OptimizeLevel, right.OptimizeLevel);
      return;
    }
    // Equal costs are counted once, so two unindexed operands over the same table cost one scan,
    // not two.
    if (left.EstimatedCost == right.EstimatedCost) {
      node.EstimatedRecords = std::min(left.EstimatedRecords, right.EstimatedRecords);
      node.EstimatedCost = left.EstimatedCost;
      node.OptimizeLevel = CombineAndOptimizeLevels(left.OptimizeLevel, right.OptimizeLevel);
      return;
    }
    // Reading the few records the cheaper side leaves beats the other
    // side's index work.
    if (left.EstimatedCost < right.EstimatedCost) {
      // With 100-byte records, let left find 10 records at cost 140 and right cost 7000. Reading
      // 10 records costs 1000, less than 7000, so right is demoted to 10 records at cost 1000. The
      // AND then has 10 records, cost 1140 and level partly.
      if (std::int64_t(left.EstimatedRecords) * size_ < right.EstimatedCost)
        Demote(right, left.EstimatedRecords, size_);
    } else if (std::int64_t(right.EstimatedRecords) * size_ < left.EstimatedCost) {
      Demote(left, right.EstimatedRecords, size_);
    }
    node.EstimatedRecords = std::min(left.EstimatedRecords, right.EstimatedRecords);
    node.EstimatedCost = left.EstimatedCost + right.EstimatedCost;
    // Combined after any demotion, so two fully optimised operands can still give a partly
    // optimised AND.
    node.OptimizeLevel = CombineAndOptimizeLevels(left.OptimizeLevel, right.OptimizeLevel);
  }

  void GradeOr(TExpToken& node) {
    TExpToken& left = *node.Left;
    TExpToken& right = *node.Right;
    Grade(left);
    Grade(right);
    // One unoptimised operand makes the whole OR unoptimised, and the full-scan estimates set by
    // Grade then stay.
    node.OptimizeLevel = CombineOrOptimizeLevels(left.OptimizeLevel, right.OptimizeLevel);
    if (estimate_ && node.OptimizeLevel != kOptimizeNone) {
      // Records that match both sides are counted twice: 30 and 20 give 50 whatever the overlap.
      node.EstimatedRecords = left.EstimatedRecords + right.EstimatedRecords;
      node.EstimatedCost = left.EstimatedCost + right.EstimatedCost;
    }
  }

  // Selects the index for Column; false when there is none.
  bool SelectFor(const TExpToken& column, bool ignoreCase) {
    // On success the chosen index is the active one, which EstimateMatches and IndexCost depend
    // on.
    return cursor_.SelectIndexForField(column.FieldNumber, ignoreCase, false);
  }

  void GradeComparison(TExpToken& node, std::int32_t prefix) {
    // Must come before the column test: the left side is a call here, which ComparedColumn would
    // reject.
    if (IsTextSearchCall(node.Left)) {
      GradeTextSearch(node);
      return;
    }
    const TExpToken* column = ComparedColumn(node.Left, node.IgnoreCase);
    // The index is selected last, so a comparison that cannot use one leaves the active index
    // alone. Only the form with the column on the left and the constant on the right qualifies.
    if (!column || !KeyableConstant(node.Right, *column) || !SelectFor(*column, node.IgnoreCase))
      return;
    // Not-equal over a prefix is only partly answered by the index, so the cost of reading the n
    // records is added to that of the index range.
    if (node.Kind == ekCompare && node.Operator == opNotEqual && prefix > 0) {
      node.OptimizeLevel = kOptimizePartly;
      if (estimate_) {
        const std::int64_t n = EstimateMatches(cursor_, node.Operator, *column, node.Right, prefix);
        node.EstimatedRecords = static_cast<std::int32_t>(n);
        node.EstimatedCost = IndexCost(n) + size_ * n;
      }
      return;
    }
    node.OptimizeLevel = kOptimizeFully;
    if (estimate_) {
      const std::int64_t n = EstimateMatches(cursor_, node.Operator, *column, node.Right, prefix);
      node.EstimatedRecords = static_cast<std::int32_t>(n);
      node.EstimatedCost = IndexCost(n);
    }
  }

  // The word index answers TEXTSEARCH(constant, column) = TRUE and <> FALSE
  // over a text-indexed column; any other form (= FALSE, <> TRUE, NULL, an
  // ordering) is judged record by record, as its result is no word search.
  void GradeTextSearch(TExpToken& node) {
    const TExpToken* call = node.Left;
    const TExpToken* search = call->GetArgument(0);
    const TExpToken* column = call->GetArgument(1);
    const TExpToken* value = node.Right;
    if (node.Kind != ekBinary || !search || search->Kind != ekConstant || !column || column->Kind != ekColumn ||
        !value || value->Kind != ekConstant || value->IsNull || value->DataType != dtBoolean || !value->Value())
      return;
    // The boolean is read as two bytes, and either one being non-zero means TRUE.
    const bool truth = value->Value()[0] != 0 || value->Value()[1] != 0;
    if (!((node.Operator == opEqual && truth) || (node.Operator == opNotEqual && !truth)))
      return;
    if (!cursor_.IsTextIndexField(column->FieldNumber))
      return;
    node.OptimizeLevel = kOptimizeFully;
    if (!estimate_)
      return;
    // The estimate and IndexCost both read the active index, so the word index must be selected
    // first. Without key counts n is 0 and so is the cost, which makes the search look like the
    // cheapest operand of an AND.
    cursor_.SelectIndex(kTextIndexSlot);
    // The word index keeps no entry counts in its internal pages.
    const std::int64_t n =
        cursor_.Keys().NoCounts()
            ? 0
            : EstimateTextMatches(cursor_, column->FieldNumber, column->ColumnName,
                                  search->IsNull ? std::string_view() : search->StringValue());
    node.EstimatedRecords = static_cast<std::int32_t>(std::min<std::int64_t>(n, INT32_MAX));
    node.EstimatedCost = IndexCost(n);
  }

  void GradeExtended(TExpToken& node) {
    const bool in = node.Operator == opIn || node.Operator == opNotIn;
    const bool between = node.Operator == opBetween || node.Operator == opNotBetween;
    if (!in && !between)
      return;
    const TExpToken* column = ComparedColumn(node.GetArgument(0), node.IgnoreCase);
    if (!column)
      return;
    if (between && (node.ArgumentCount() != 3 || !KeyableConstant(node.GetArgument(1), *column) ||
                    !KeyableConstant(node.GetArgument(2), *column)))
      return;
    // Runs for IN and NOT IN only. A single element that no key can be built from leaves the whole
    // list to be judged record by record.
    for (std::int32_t i = 1; in && i < node.ArgumentCount(); ++i)
      if (!KeyableConstant(node.GetArgument(i), *column))
        return;
    if (!SelectFor(*column, node.IgnoreCase))
      return;
    node.OptimizeLevel = kOptimizeFully;
    if (!estimate_)
      return;
    std::int64_t n = 0;
    if (in) {
      const std::uint8_t op = node.Operator == opIn ? opEqual : opNotEqual;
      // Each element is counted separately and the counts are summed, so a value listed twice
      // counts twice.
      for (std::int32_t i = 1; i < node.ArgumentCount(); ++i)
        n += EstimateMatches(cursor_, op, *column, node.GetArgument(i), 0);
    } else if (node.Operator == opBetween && !node.GetArgument(1)->IsNull && !node.GetArgument(2)->IsNull) {
      // Counted as one range because CountBetweenMatches requires both bounds to be non-NULL.
      n = CountBetweenMatches(cursor_, *column, node.GetArgument(1), node.GetArgument(2));
    } else {
      // The remaining forms take the smaller of two one-sided counts: 700 entries from the low
      // bound up and 500 up to the high bound give 500.
      n = std::min(EstimateMatches(cursor_, opGreaterEqual, *column, node.GetArgument(1), 0),
                   EstimateMatches(cursor_, opLessEqual, *column, node.GetArgument(2), 0));
    }
    // Only the stored record count is clamped to 32 bits; the cost is computed from the full n.
    node.EstimatedRecords = static_cast<std::int32_t>(std::min<std::int64_t>(n, INT32_MAX));
    node.EstimatedCost = IndexCost(n);
  }

  TDataCursor& cursor_;
  bool estimate_;
  // Both are 64-bit so that their product, the full-scan cost, is not computed in 32 bits.
  std::int64_t size_;
  std::int64_t slots_;
};

// Keeps the cursor's active index across grading.
class TIndexKeeper {
public:
  explicit TIndexKeeper(TDataCursor& cursor) : cursor_(cursor), number_(cursor.GetIndexNumber()) {}
  ~TIndexKeeper() {
    // Nothing to restore when the index is unchanged, and no index can be selected once the cursor
    // has no table.
    if (cursor_.GetIndexNumber() == number_ || !cursor_.Table())
      return;
    // An exception leaving a destructor would end the program, so it is caught here.
    try {
      cursor_.SelectIndex(number_);
    } catch (...) {
      // Re-selecting the index that was active only loads its definition.
    }
  }
  TIndexKeeper(const TIndexKeeper&) = delete;
  TIndexKeeper& operator=(const TIndexKeeper&) = delete;

private:
  TDataCursor& cursor_;
  std::uint8_t number_;
};

// Marks the AND chain under Node with parent links and depths; the best
// operand that is not itself an AND.
TExpToken* BestAndOperand(TExpToken* node, TExpToken* parent, std::int32_t depth, bool estimate) {
  node->Parent = parent;
  node->OptimizerValue = depth;
  // Anything but a complete AND is a single operand, so an OR or NOT competes as a whole.
  if (node->Kind != ekBinary || node->Operator != opAnd || !node->Left || !node->Right)
    return node;
  TExpToken* a = BestAndOperand(node->Left, node, depth + 1, estimate);
  TExpToken* b = BestAndOperand(node->Right, node, depth + 1, estimate);
  return BetterOperand(a, b, estimate);
}

}  // namespace

std::uint8_t GetOptimizeLevel(TDataCursor& cursor, TExpToken& node, bool estimate) {
  // Built before grading starts, so the active index is also put back when grading throws.
  TIndexKeeper keeper(cursor);
  TGrader grader(cursor, estimate);
  return grader.Grade(node);
}

TExpToken* BetterOperand(TExpToken* x, TExpToken* y, bool estimate) {
  if (estimate && x->EstimatedCost != y->EstimatedCost) {
    // Only a cheaper Y is chosen on cost. When X is cheaper the levels below decide, so a Y of
    // higher level still wins; on a full tie X stays, which keeps the existing order.
    if (y->EstimatedCost < x->EstimatedCost && (y->OptimizeLevel != kOptimizeNone || x->OptimizeLevel == kOptimizeNone))
      return y;
  }
  if ((x->OptimizeLevel == kOptimizeNone && y->OptimizeLevel != kOptimizeNone) ||
      (x->OptimizeLevel == kOptimizePartly && y->OptimizeLevel == kOptimizeFully))
    return y;
  return x;
}

bool ReorderAndOperands(TDataCursor& cursor, TExpToken* node, bool estimate) {
  (void)cursor;  // the grades are in the nodes
  // Recursion ends at the first node that is not an AND, so chains below an OR or NOT are not
  // reached from here.
  if (!node || node->Kind != ekBinary || node->Operator != opAnd || !node->Left || !node->Right)
    return false;
  bool changed = false;
  TExpToken* const parent = node->Parent;
  node->OptimizerValue = 1;
  TExpToken* left = BestAndOperand(node->Left, node, 2, estimate);
  TExpToken* right = BestAndOperand(node->Right, node, 2, estimate);
  node->Parent = parent;
  TExpToken* better = BetterOperand(left, right, estimate);
  if (better == left) {
    // The best operand is on the left but deeper than the right side's best. In (a AND b) AND c
    // with a best, swapping a and c gives (c AND b) AND a, and swapping the operands then gives a
    // AND (c AND b).
    if (right->OptimizerValue < left->OptimizerValue) {
      SwapTreeNodes(left, right);
      SwapOperands(node);
      changed = true;
    }
  } else if (left->OptimizerValue < right->OptimizerValue) {
    // The best operand lies deeper on the right: a AND (b AND c) with c best becomes c AND (b AND
    // a).
    SwapTreeNodes(left, right);
    changed = true;
  } else {
    // The best operand on the right is no deeper than the left's, so exchanging the sides is
    // enough: (a AND b) AND c with c best becomes c AND (a AND b).
    SwapOperands(node);
    changed = true;
  }
  // The call stands before the || so that it still runs when something has already moved. Each
  // level marks its own depths and parents afresh, so the swaps above leave no stale values in
  // use.
  changed = ReorderAndOperands(cursor, node->Left, estimate) || changed;
  changed = ReorderAndOperands(cursor, node->Right, estimate) || changed;
  return changed;
}

std::int64_t EstimateMatches(TDataCursor& cursor, std::uint8_t op, const TExpToken& column, const TExpToken* value,
                             std::int32_t prefix) {
  // Default-initialised: the plan fills the keys it uses, and clearing
  // four key buffers costs more than the count.
  std::unique_ptr<TDataCursor::TKeyRangePlan> plan(new TDataCursor::TKeyRangePlan);
  // The index chosen for the column must be active already; the plan is only counted here, and no
  // bitmap is built.
  cursor.PlanCompareRange(op, column, value, prefix, false, *plan);
  return cursor.CountRangePlan(*plan);
}

std::int64_t EstimateTextMatches(TDataCursor& cursor, std::int16_t fieldNo, const std::string& columnName,
                                 std::string_view text) {
  const std::vector<std::string> words = cursor.SearchWords(columnName, text);
  // Returning here also keeps the INT64_MAX starting value below from being returned as a count.
  if (words.empty())
    return 0;
  auto start = std::make_unique<std::uint8_t[]>(kKeyBufferSize);
  auto end = std::make_unique<std::uint8_t[]>(kKeyBufferSize);
  std::int64_t fewest = INT64_MAX;
  for (const std::string& word : words) {
    cursor.MakeWordRange(fieldNo, word, start.get(), end.get());
    // A record has to hold every word, so the rarest word limits the result: counts of 400, 25 and
    // 90 give 25. The two key buffers are reused for each word.
    fewest = std::min(fewest, cursor.CountKeyRange(start.get(), end.get()));
  }
  return fewest;
}

}  // namespace kestro

// The cursor's filters: adding (parse, verify, normalise, prepare, grade),
// activating, dropping and refreshing them; the bitmaps that hold the records
// passing each filter and the key range, their combination into the visible
// set, the sorted key list of a small visible set, and the upkeep after one
// record changed. Conditions an index answers are computed from key ranges
// of that index and read no record; the rest are judged record by record.
#include <algorithm>
#include <memory>
#include <span>
#include <chrono>
#include <cstring>

#include "engine/core/cursor/CursorReadScope.h"
#include "engine/core/cursor/DataCursor.h"
#include "engine/core/cursor/FilterOptimizer.h"
#include "engine/core/engine/DataEngine.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/engine/EngineServices.h"
#include "engine/core/sessions/RemoteRequests.h"
#include "engine/core/tables/DataTable.h"
#include "engine/library/expression/ExpressionEvaluator.h"
#include "engine/library/expression/ExpressionParser.h"
#include "engine/library/expression/ExpressionTree.h"
#include "engine/library/expression/ExpressionVerifier.h"
#include "engine/library/expression/NumericConversion.h"
#include "engine/library/expression/TreeRewrite.h"
#include "engine/library/system/Win1252Case.h"

namespace kestro {

namespace {

constexpr const char* kFilterContext = "filter expression";

// Parse and verification errors are engine errors of the cursor's table,
// whatever services the process installed for the library.
TExpressionServices& FilterServices() {
  static TEngineExpressionServices services;
  return services;
}

bool IsComparison(std::uint8_t op) { return op >= opEqual && op <= opLessEqual; }

// Whether evaluating Node outside an AND sets or clears every bit itself
// (from index ranges, or by a scan of every record), so that the bitmap
// handed to it need not be filled with candidates first.
bool SetsEveryBit(const TExpToken& node) {
  switch (node.Kind) {
    case ekBinary:
      return IsComparison(node.Operator);
    case ekCompare:
    case ekExtended:
      return true;
    default:
      return false;
  }
}

// The boolean a condition node computed (a NULL holds nothing).
bool ConditionHolds(const TExpToken& node) {
  if (node.IsNull || !node.Value())
    return false;
  std::uint16_t word = 0;
  std::memcpy(&word, node.Value(), sizeof word);
  return word != 0;
}

// The column a condition compares: the node itself, or with IgnoreCase the
// column inside UPPER or LOWER.
const TExpToken* ComparedColumn(const TExpToken* node, bool ignoreCase) {
  if (!node)
    return nullptr;
  if (node->Kind == ekColumn)
    return node;
  if (ignoreCase && IsUpperLowerOfColumn(node))
    return node->GetArgument(0);
  return nullptr;
}

// Whether judging Node reads nothing but the record's own bytes (no BLOB,
// function or sub-query that could reach the table while its slot is held).
bool ReadsOnlyRecord(const TExpToken* node) {
  if (!node)
    return true;
  switch (node->Kind) {
    case ekConstant:
      return true;
    case ekColumn:
      return node->FieldNumber > 0 && node->DataType != dtBlob && !node->Query;
    case ekUnary:
    case ekBinary:
    case ekCompare:
    case ekExtended:
      break;
    default:
      return false;
  }
  if (!ReadsOnlyRecord(node->Left) || !ReadsOnlyRecord(node->Right))
    return false;
  return std::all_of(node->Arguments.begin(), node->Arguments.end(), ReadsOnlyRecord);
}

// A record slot pinned for one judgement; the records are visited in the
// order of Bitmap's set bits, so a read reads ahead the run of set bits
// that follows (a sparse bitmap reads single records).
class TSlotRead {
public:
  TSlotRead(TDataCursor& cursor, std::int32_t n, const TRecordsBitmap& bitmap) : cursor_(cursor) {
    cursor.SetReadAheadBitmap(&bitmap, n);
    bool read = false;
    try {
      // A read that met a change of the table dropped the buffers: read again.
      read = cursor.ReadRecordSlot(n, record_, true, rdForward, true) ||
             cursor.ReadRecordSlot(n, record_, true, rdForward, true);
    } catch (...) {
      cursor.SetReadAheadBitmap(nullptr, 0);
      throw;
    }
    cursor.SetReadAheadBitmap(nullptr, 0);
    if (!read)
      cursor.RaiseError(KESTRO_FILECORRUPT);
  }
  ~TSlotRead() { cursor_.ReleaseRecordSlot(record_); }
  TSlotRead(const TSlotRead&) = delete;
  TSlotRead& operator=(const TSlotRead&) = delete;
  TRecord& operator*() const { return *record_; }
  TRecord* operator->() const { return record_; }

private:
  TDataCursor& cursor_;
  TRecord* record_ = nullptr;
};

}  // namespace

// Keeps the cursor's active index across work that selects others.
class TActiveIndexGuard {
public:
  explicit TActiveIndexGuard(TDataCursor& cursor) : cursor_(cursor), number_(cursor.GetIndexNumber()) {}
  ~TActiveIndexGuard() {
    if (cursor_.GetIndexNumber() == number_ || !cursor_.Table())
      return;
    try {
      cursor_.SelectIndex(number_);
    } catch (...) {
      // Selecting an index that was active a moment ago only loads its
      // definition; the operation's own outcome is what matters.
    }
  }
  TActiveIndexGuard(const TActiveIndexGuard&) = delete;
  TActiveIndexGuard& operator=(const TActiveIndexGuard&) = delete;

private:
  TDataCursor& cursor_;
  std::uint8_t number_;
};

// ---------------------------------------------------------------------------
// TFilter

TFilter::TFilter(TDataCursor& cursor, TExpToken* expression, bool ownsExpression)
    : Cursor(cursor), OwnsExpression(ownsExpression), Expression(expression) {}

TFilter::~TFilter() {
  if (OwnsExpression)
    FreeExpressionTree(Expression);
}

bool TFilter::EvaluateRecord(const std::uint8_t* record, std::int32_t number) {
  if (IsCallback)
    return Callback ? Callback(CallbackContext, Cursor.GetRecordSize(), record, number) : true;
  EvaluateExpression(*Expression, record, &Cursor, &TDataCursor::ResolveFilterValue, Cursor.localeId_);
  return ConditionHolds(*Expression);
}

void TFilter::BuildBitmap(bool andContext) {
  BitmapCount = -1;
  if (IsCallback || !Expression)
    BitmapCount = ScanToBitmap(Bitmap, nullptr, andContext);
  else
    BitmapCount = EvaluateToBitmap(Bitmap, *Expression, andContext ? opAnd : opNone);
}

std::int64_t TFilter::ScanToBitmap(TRecordsBitmap& bitmap, TExpToken* node, bool andContext) {
  TDataCursor& c = Cursor;
  if (!andContext)
    bitmap.SetAll();
  std::vector<std::uint8_t> record(static_cast<std::size_t>(c.GetRecordBufferSize()), 0);
  // Other processes may write between slices of a long scan; where the lock
  // cannot be given back the candidates are not counted for the slices.
  const std::int64_t perLock = std::max<std::int32_t>(1, c.Engine().Settings.TableMaxReadLockCount);
  const std::int64_t slice = c.ReadLockSlicesApply()
                                 ? std::max<std::int64_t>(1, std::int64_t(bitmap.CountSet()) / perLock)
                                 : INT64_MAX;
  // A whole stored record is judged where it lies: copying it first would
  // fetch every line of it, most of them unread.
  const TExpToken* judged = node ? node : IsCallback ? nullptr : Expression;
  const bool inPlace = judged && !c.HasCalcFields() && ReadsOnlyRecord(judged);
  auto judge = [&](const std::uint8_t* data, std::int32_t n) {
    try {
      if (!node)
        return EvaluateRecord(data, n);
      EvaluateExpression(*node, data, &c, &TDataCursor::ResolveFilterValue, c.localeId_);
      return ConditionHolds(*node);
    } catch (const EKESTROEngineError& e) {
      // A record that vanished while it was judged is simply not visible.
      if (e.ErrorCode() != KESTRO_KEYORRECDELETED)
        throw;
      return false;
    }
  };
  // Each candidate is read once: the cache keeps its order for the records
  // in use (and a hit spares relinking a buffer far from the front).
  struct TOrderKept {
    TDataFile& File;
    bool Was;
    ~TOrderKept() { File.SetKeepOrder(Was); }
  } kept{c.DataFile(), c.DataFile().KeepOrder()};
  kept.File.SetKeepOrder(true);
  std::int64_t visited = 0;
  std::int64_t passed = 0;
  std::int64_t r = 0;
  while (bitmap.FindNext(r)) {
    const std::int32_t n = static_cast<std::int32_t>(r);
    if (++visited % slice == 0)
      c.ReleaseReadLockSlice();
    bool pass = false;
    bool copied = false;
    {
      TSlotRead slot(c, n, bitmap);
      if (slot->Status() != kRecordFree) {
        if (inPlace && std::size_t(slot->DataSize()) >= record.size()) {
          pass = judge(slot->Data(), n);
        } else {
          std::memcpy(record.data(), slot->Data(), std::min<std::size_t>(slot->DataSize(), record.size()));
          copied = true;
        }
      }
    }
    if (copied) {
      c.CalcFields(record.data());
      pass = judge(record.data(), n);
    }
    if (pass)
      ++passed;
    else
      bitmap.ClearBit(n);
  }
  return passed;
}

std::int64_t TFilter::EvaluateToBitmap(TRecordsBitmap& bitmap, TExpToken& node, std::uint8_t context) {
  TDataCursor& c = Cursor;
  if (bitmap.RecordCount() == 0)
    return 0;
  if (!ContainsColumnReference(&node)) {
    EvaluateExpression(node, nullptr, &c, &TDataCursor::ResolveFilterValue, c.localeId_);
    if (!ConditionHolds(node)) {
      bitmap.ClearAll();
      return 0;
    }
    if (context != opAnd) {
      bitmap.SetAll();
      c.RemoveFreeSlots(bitmap);
    }
    return -1;
  }
  const bool optimised = node.OptimizeLevel != kOptimizeNone;
  auto scan = [&] { return ScanToBitmap(bitmap, &node, context == opAnd); };
  auto copyOf = [&](const TRecordsBitmap& source) {
    auto copy = std::make_unique<TRecordsBitmap>();
    copy->Assign(source);
    return copy;
  };
  switch (node.Kind) {
    case ekUnary: {
      if (!optimised || !node.Left)
        return scan();
      if (node.Operator != opNot)
        return EvaluateToBitmap(bitmap, *node.Left, context);
      auto operand = copyOf(bitmap);
      EvaluateToBitmap(*operand, *node.Left, opNot);
      operand->Invert();
      c.RemoveFreeSlots(*operand);
      bitmap.Assign(*operand);
      return -1;
    }
    case ekBinary:
      if (IsComparison(node.Operator)) {
        if (optimised && IsTextSearchCall(node.Left)) {
          // Graded only as = TRUE or <> FALSE over a text-indexed column.
          const TExpToken* search = node.Left->GetArgument(0);
          const TExpToken* searched = node.Left->GetArgument(1);
          TActiveIndexGuard guard(c);
          c.SelectIndex(kTextIndexSlot);
          TextSearchToBitmap(bitmap, searched->FieldNumber, searched->ColumnName, search);
          return -1;
        }
        const TExpToken* column = ComparedColumn(node.Left, node.IgnoreCase);
        if (!optimised || !column || IsTextSearchCall(node.Left)) {
          return scan();
        }
        TActiveIndexGuard guard(c);
        if (!c.SelectIndexForField(column->FieldNumber, node.IgnoreCase, false)) {
          return scan();
        }
        return IndexScanToBitmap(bitmap, node.Operator, *column, node.Right, 0);
      }
      if (node.Operator == opAnd && optimised) {
        // The right side is judged in place on what the left lets through.
        // At the top of a filter (no context) the candidates are every slot,
        // so the left side's result needs no intersection with them.
        const bool everySlot = context == opNone;
        if (everySlot && node.Right->OptimizeLevel == kOptimizeNone) {
          // The right side only clears bits among the left's: no copy of
          // the left's set is kept, nor one of every slot made.
          bitmap.SetAll();
          EvaluateToBitmap(bitmap, *node.Left, opAnd);
          return EvaluateToBitmap(bitmap, *node.Right, opAnd);
        }
        std::unique_ptr<TRecordsBitmap> a;
        if (everySlot) {
          a = std::make_unique<TRecordsBitmap>();
          a->SetRecordCount(bitmap.RecordCount());
          a->SetAll();
        } else {
          a = copyOf(bitmap);
        }
        EvaluateToBitmap(*a, *node.Left, opAnd);
        if (!everySlot)
          a->AndWith(bitmap);
        bitmap.Assign(*a);
        const std::int64_t right = EvaluateToBitmap(bitmap, *node.Right, opAnd);
        // A side no index answers is judged record by record among the
        // candidates and only clears bits: nothing outside the left's set.
        if (node.Right->OptimizeLevel == kOptimizeNone)
          return right;
        bitmap.AndWith(*a);
        return -1;
      }
      if (node.Operator == opOr && node.OptimizeLevel == kOptimizeFully) {
        auto a = copyOf(bitmap);
        EvaluateToBitmap(*a, *node.Left, opOr);
        auto b = copyOf(bitmap);
        b->SetAll();
        EvaluateToBitmap(*b, *node.Right, opOr);
        a->OrWith(*b);
        bitmap.Assign(*a);
        return -1;
      }
      return scan();
    case ekCompare: {
      const TExpToken* column = ComparedColumn(node.Left, node.IgnoreCase);
      if (!optimised || !column) {
        return scan();
      }
      TActiveIndexGuard guard(c);
      if (!c.SelectIndexForField(column->FieldNumber, node.IgnoreCase, false)) {
        return scan();
      }
      return IndexScanToBitmap(bitmap, node.Operator, *column, node.Right, node.PrefixLength);
    }
    case ekExtended: {
      const bool in = node.Operator == opIn || node.Operator == opNotIn;
      const bool between = node.Operator == opBetween || node.Operator == opNotBetween;
      const TExpToken* column = ComparedColumn(node.GetArgument(0), node.IgnoreCase);
      if (!optimised || !column || !(in || between)) {
        return scan();
      }
      TActiveIndexGuard guard(c);
      if (!c.SelectIndexForField(column->FieldNumber, node.IgnoreCase, false)) {
        return scan();
      }
      if (between)
        return BetweenToBitmap(bitmap, node.Operator, *column, node.GetArgument(1), node.GetArgument(2));
      const bool notIn = node.Operator == opNotIn;
      auto work = copyOf(bitmap);
      // No value left (folding drops values no record can hold): IN holds
      // for no record, NOT IN for every one.
      if (notIn) {
        bitmap.SetAll();
        c.RemoveFreeSlots(bitmap);
      } else {
        bitmap.ClearAll();
      }
      for (std::int32_t i = 1; i < node.ArgumentCount(); ++i) {
        IndexScanToBitmap(*work, notIn ? opNotEqual : opEqual, *column, node.GetArgument(i), 0);
        if (notIn)
          bitmap.AndWith(*work);
        else
          bitmap.OrWith(*work);
      }
      return -1;
    }
    default:
      return scan();
  }
}

namespace {

// The one key range [Start, End] a BETWEEN's >= low and <= high ranges
// share, planned into the two plans, which hold its keys; false when none.
bool PlanBetweenRange(TDataCursor& c, const TExpToken& column, const TExpToken* low, const TExpToken* high,
                      TDataCursor::TKeyRangePlan& lowPlan, TDataCursor::TKeyRangePlan& highPlan,
                      const std::uint8_t*& start, const std::uint8_t*& end) {
  c.PlanCompareRange(opGreaterEqual, column, low, 0, false, lowPlan);
  c.PlanCompareRange(opLessEqual, column, high, 0, false, highPlan);
  if (lowPlan.Count != 1 || highPlan.Count != 1)
    return false;
  const std::uint16_t k = c.GetKeyLength();
  start = c.CompareKeys(lowPlan.Start[0], highPlan.Start[0], k) >= 0 ? lowPlan.Start[0] : highPlan.Start[0];
  end = c.CompareKeys(lowPlan.End[0], highPlan.End[0], k) <= 0 ? lowPlan.End[0] : highPlan.End[0];
  return true;
}

}  // namespace

std::int64_t TFilter::CountOneRange() {
  if (IsCallback || !Expression || Expression->OptimizeLevel != kOptimizeFully ||
      !ContainsColumnReference(Expression))
    return -1;
  TExpToken& node = *Expression;
  TDataCursor& c = Cursor;
  const bool between = node.Kind == ekExtended && node.Operator == opBetween;
  const bool compare = node.Kind == ekCompare ||
                       (node.Kind == ekBinary && IsComparison(node.Operator) && !IsTextSearchCall(node.Left));
  if (!between && !compare)
    return -1;
  const TExpToken* column = ComparedColumn(between ? node.GetArgument(0) : node.Left, node.IgnoreCase);
  if (!column)
    return -1;
  TActiveIndexGuard guard(c);
  if (!c.SelectIndexForField(column->FieldNumber, node.IgnoreCase, false) || c.Keys().NoCounts())
    return -1;
  // The same ranges the marking takes (IndexScanToBitmap, BetweenToBitmap).
  if (!between) {
    std::unique_ptr<TDataCursor::TKeyRangePlan> plan(new TDataCursor::TKeyRangePlan);
    c.PlanCompareRange(node.Operator, *column, node.Right, node.Kind == ekCompare ? node.PrefixLength : 0, false,
                       *plan);
    if (plan->Invert || plan->Count > 1)
      return -1;
    return plan->Count == 0 ? 0 : c.CountKeyRange(plan->Start[0], plan->End[0]);
  }
  const TExpToken* low = node.GetArgument(1);
  const TExpToken* high = node.GetArgument(2);
  if (!low || low->IsNull || !high || high->IsNull)
    return -1;
  return CountBetweenMatches(c, *column, low, high);
}

std::int64_t CountBetweenMatches(TDataCursor& cursor, const TExpToken& column, const TExpToken* low,
                                 const TExpToken* high) {
  std::unique_ptr<TDataCursor::TKeyRangePlan> lowPlan(new TDataCursor::TKeyRangePlan);
  std::unique_ptr<TDataCursor::TKeyRangePlan> highPlan(new TDataCursor::TKeyRangePlan);
  const std::uint8_t* start = nullptr;
  const std::uint8_t* end = nullptr;
  return PlanBetweenRange(cursor, column, low, high, *lowPlan, *highPlan, start, end)
             ? cursor.CountKeyRange(start, end)
             : 0;
}

std::int64_t TFilter::IndexScanToBitmap(TRecordsBitmap& bitmap, std::uint8_t op, const TExpToken& column,
                                        const TExpToken* value, std::int32_t prefix) {
  TDataCursor::TKeyRangePlan plan;
  Cursor.PlanCompareRange(op, column, value, prefix, false, plan);
  return Cursor.MarkRangePlan(plan, bitmap);
}

void TFilter::TextSearchToBitmap(TRecordsBitmap& bitmap, std::int16_t fieldNo, const std::string& columnName,
                                 const TExpToken* searchText) {
  const std::string_view text = searchText && !searchText->IsNull ? searchText->StringValue() : std::string_view();
  Cursor.MarkTextMatches(fieldNo, columnName, text, bitmap);
}

std::int64_t TFilter::BetweenToBitmap(TRecordsBitmap& bitmap, std::uint8_t op, const TExpToken& column,
                                      const TExpToken* low, const TExpToken* high) {
  const TFieldDefinition* d = Cursor.Keys().FieldDefinition(0);
  const bool lowNull = !low || low->IsNull;
  const bool highNull = !high || high->IsNull;
  if (d && d->DataType != dtString && (lowNull || highNull)) {
    // A value other than a string is >= or <= NULL only when it is NULL
    // itself: one NULL bound holds for no record, two for the NULLs. NOT
    // BETWEEN is the negation, as the evaluator has it: with a NULL bound
    // it is not the records below low or above high.
    if (op == opNotBetween) {
      BetweenToBitmap(bitmap, opBetween, column, low, high);
      bitmap.Invert();
      Cursor.RemoveFreeSlots(bitmap);
      return -1;
    }
    if (lowNull != highNull) {
      bitmap.ClearAll();
      return 0;
    }
  }
  // BETWEEN is the >= low range within the <= high range, marked as the one
  // range both share; NOT BETWEEN the records below low or above high,
  // NULLs included.
  TDataCursor& c = Cursor;
  const bool between = op == opBetween;
  // Default-initialised: each plan fills the keys it uses.
  std::unique_ptr<TDataCursor::TKeyRangePlan> lowPlan(new TDataCursor::TKeyRangePlan);
  std::unique_ptr<TDataCursor::TKeyRangePlan> highPlan(new TDataCursor::TKeyRangePlan);
  if (!between) {
    c.PlanCompareRange(opLess, column, low, 0, true, *lowPlan);
    c.PlanCompareRange(opGreater, column, high, 0, true, *highPlan);
    c.MarkRangePlan(*lowPlan, bitmap);
    TRecordsBitmap other;
    other.SetRecordCount(bitmap.RecordCount());
    c.MarkRangePlan(*highPlan, other);
    bitmap.OrWith(other);
    return -1;
  }
  bitmap.ClearAll();
  const std::uint8_t* start = nullptr;
  const std::uint8_t* end = nullptr;
  if (!PlanBetweenRange(c, column, low, high, *lowPlan, *highPlan, start, end))
    return 0;
  return c.MarkKeyRange(start, end, bitmap);
}

void TFilter::RefreshNode(TExpToken* node, void* context, TColumnCallback columnCallback, std::uint32_t localeId) {
  if (!node)
    return;
  if (node->Kind == ekConstant && node->Origin) {
    RefreshConstant(*node, context, columnCallback, localeId);
    return;
  }
  RefreshNode(node->Left, context, columnCallback, localeId);
  RefreshNode(node->Right, context, columnCallback, localeId);
  for (TExpToken* argument : node->Arguments)
    RefreshNode(argument, context, columnCallback, localeId);
}

void TFilter::RefreshConstant(TExpToken& node, void* context, TColumnCallback columnCallback, std::uint32_t localeId) {
  TFoldContext fold;
  fold.Evaluate = &EvaluateExpression;
  fold.Owner = context;
  fold.ColumnCallback = columnCallback;
  fold.LocaleId = localeId;
  TExpTreePtr folded(FoldConstantOperand(&node, node.Origin, fold));
  node.AssignValue(*folded);
}

void TFilter::RefreshConstants(void* context, TColumnCallback columnCallback, std::uint32_t localeId) {
  RefreshNode(Expression, context, columnCallback, localeId);
}

bool TDataCursor::ReadLockSlicesApply() const { return table_ && !Exclusive && !filesReadOnly_ && !InTransaction(); }

void TDataCursor::ReleaseReadLockSlice() {
  if (!ReadLockSlicesApply())
    return;
  // Only a plain read lock: a write lock or transaction stays as it is.
  const TDataTableLocks* slot = table_->Slot();
  if (!slot || slot->LockState() != lsReadLocked)
    return;
  table_->ReadUnlockTable();
  // Taken again at once: what others wrote meanwhile shows as a change,
  // which the next check of the cursor answers by rebuilding its filters.
  table_->ReadLockTable();
}

// ---------------------------------------------------------------------------
// Adding filters

void TDataCursor::ResolveFilterValue(void* context, const void* record, TExpToken& column) {
  static_cast<TDataCursor*>(context)->ResolveColumnValue(static_cast<const std::uint8_t*>(record), column);
}

namespace {

bool ResolveFilterColumn(void* data, TExpToken& column) {
  auto& cursor = *static_cast<TDataCursor*>(data);
  const std::int32_t n = cursor.GetTableFieldNumber(column.ColumnName);
  const TFieldDefinition* d = n != 0 ? cursor.GetFieldDefinition(n) : nullptr;
  if (!d)
    return false;
  column.FieldNumber = static_cast<std::int16_t>(n);
  // TEXTSEARCH and TEXTOCCURS reach the cursor through the column's source.
  column.Source = cursor.AsSource();
  column.DataType = d->DataType;
  column.SubType = d->SubType;
  column.SetDataSize(d->ValueSize);
  column.Scale = d->Scale;
  return true;
}

// A comparison standing alone (or under unary operators) with its column on
// the right is turned round, so that the optimiser sees the column first.
void NormalizeComparison(TExpToken* node) {
  while (node && node->Kind == ekUnary)
    node = node->Left;
  if (node && node->Kind == ekBinary && IsComparison(node->Operator) && !ContainsColumnReference(node->Left) &&
      ContainsColumnReference(node->Right))
    ReverseComparison(node);
}

}  // namespace

TExpToken* TDataCursor::PrepareFilterText(std::string_view text, bool caseInsensitive, bool noPartialCompare) {
  TExpressionParser parser(this);
  parser.ErrorCode = KESTRO_INVALIDFILTER;
  parser.DatabaseName = GetDatabaseName();
  parser.TableName = GetTableDisplayName();
  parser.Context = kFilterContext;
  parser.Services = &FilterServices();
  parser.SetText(text, 1, 1);
  parser.NextToken();
  TExpTreePtr parsed(parser.ParseExpression(poPredicates));
  if (!parser.IsTokenType(ttEnd))
    parser.RaiseInvalidExpression();

  TExpressionVerifier verifier(this);
  verifier.ErrorCode = KESTRO_INVALIDFILTER;
  verifier.DatabaseName = parser.DatabaseName;
  verifier.TableName = parser.TableName;
  verifier.Context = kFilterContext;
  verifier.Services = &FilterServices();
  verifier.SetColumnResolver(this, &ResolveFilterColumn);
  verifier.Verify(parsed.get(), true, true);
  if (parsed->DataType != dtBoolean) {
    TEngineErrorContext names;
    names.TableName = parser.TableName;
    names.DatabaseName = parser.DatabaseName;
    names.Message = "filter expression must be a boolean expression";
    names.Line = static_cast<std::uint32_t>(std::max(parsed->Line, 0));
    names.Column = static_cast<std::uint32_t>(std::max(parsed->Column, 0));
    Engine().RaiseError(KESTRO_INVALIDFILTER, names);
  }
  NormalizeComparison(parsed.get());
  TFoldContext fold;
  fold.Evaluate = &EvaluateExpression;
  fold.Owner = this;
  fold.ColumnCallback = &ResolveFilterValue;
  fold.LocaleId = localeId_;
  return PrepareExpressionTree(parsed.get(), fold, caseInsensitive, noPartialCompare);
}

TFilter* TDataCursor::AddFilter(void* callbackContext, std::string_view text, TExpToken* tree, TFilterCallback callback,
                                const TFilterOptions& options) {
  // A tree handed over to be owned is freed on every way out but its use.
  TExpTreePtr given(tree && options.OwnsExpression ? tree : nullptr);
  if (!table_)
    RaiseError(KESTRO_NOCURRREC);
  if (filters_.size() >= kMaxCursorFilters)
    RaiseError(KESTRO_INTERNALLIMIT);
  std::unique_ptr<TFilter> filter;
  if (!text.empty()) {
    filter = std::make_unique<TFilter>(
        *this, PrepareFilterText(text, options.CaseInsensitive, options.NoPartialCompare), true);
  } else if (tree) {
    filter = std::make_unique<TFilter>(*this, tree, options.OwnsExpression);
    (void)given.release();
  } else if (callback) {
    filter = std::make_unique<TFilter>(*this, nullptr, false);
    filter->IsCallback = true;
  } else {
    TEngineErrorContext names;
    names.TableName = GetTableDisplayName();
    names.DatabaseName = GetDatabaseName();
    names.Message = "invalid filter specified";
    Engine().RaiseError(KESTRO_INVALIDFILTER, names);
  }
  filter->CallbackContext = callbackContext;
  filter->Callback = std::move(callback);
  filter->Dependent = options.Dependent;
  if (IsRemote()) {
    // The server grades and judges; its level comes with the reply.
    RemoteAddFilter(*filter, options);
  } else if (filter->Expression) {
    TCursorReadScope scope(*this, TCursorReadScope::kKeepPlacement);
    filter->OptimizeLevel = GetOptimizeLevel(*this, *filter->Expression, options.EstimateCosts);
    if (ReorderAndOperands(*this, filter->Expression, options.EstimateCosts)) {
      filter->Reordered = true;
      filter->OptimizeLevel = GetOptimizeLevel(*this, *filter->Expression, options.EstimateCosts);
    }
  }
  TFilter* added = filter.get();
  InsertFilter(std::move(filter));
  return added;
}

void TDataCursor::InsertFilter(std::unique_ptr<TFilter> filter) {
  if (filter->Dependent) {
    filters_.push_back(std::move(filter));
    return;
  }
  auto at = std::find_if(filters_.begin(), filters_.end(), [](const auto& f) { return f->Dependent; });
  filters_.insert(at, std::move(filter));
}

// ---------------------------------------------------------------------------
// Activation, deactivation, dropping

std::size_t TDataCursor::FilterIndexOrRaise(const TFilter* filter) const {
  for (std::size_t i = 0; i < filters_.size(); ++i)
    if (filters_[i].get() == filter)
      return i;
  RaiseError(KESTRO_NOSUCHFILTER);
}

void TDataCursor::UpdateFilterFlag() {
  filtered_ =
      IsPhysicalOrder() || std::any_of(filters_.begin(), filters_.end(), [](const auto& f) { return f->Active; });
}

bool TDataCursor::HasActiveCallbackFilter() const {
  return std::any_of(filters_.begin(), filters_.end(), [](const auto& f) { return f->Active && f->IsCallback; });
}

// Sets Active on Filter, or on every filter when it is null, then the
// cursor's filter flag; raises 10050 (KESTRO_NOSUCHFILTER) for a filter not
// in the list, the flag still brought up to date.
void TDataCursor::SetFilterActive(TFilter* filter, bool active) {
  if (!table_)
    RaiseError(KESTRO_NOCURRREC);
  if (IsRemote()) {
    // The server's answer first: a refused request changes nothing here.
    if (filter)
      FilterIndexOrRaise(filter);
    RemoteFilterRequest(active ? REQUEST_ACTIVATEFILTER : REQUEST_DEACTIVATEFILTER, filter);
  }
  bool known = true;
  if (!filter) {
    for (auto& f : filters_)
      f->Active = active;
  } else {
    known = std::any_of(filters_.begin(), filters_.end(), [&](const auto& f) { return f.get() == filter; });
    if (known)
      filter->Active = active;
  }
  UpdateFilterFlag();
  if (!known)
    RaiseError(KESTRO_NOSUCHFILTER);
}

void TDataCursor::ActivateFilter(TFilter* filter) {
  SetFilterActive(filter, true);
  if (IsRemote())
    return;
  TCursorReadScope scope(*this, TCursorReadScope::kKeepPlacement);
  ComputeRangeBounds();
  const auto started = std::chrono::steady_clock::now();
  if (filter) {
    BuildFilterBitmap(*filter, true);
    // Dependent filters after it were judged on a larger set; still right.
  } else {
    BuildAllFilterBitmaps();
  }
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  lastBuildTime_ = static_cast<double>(took.count()) / 1000.0;
  AfterFilterChange(nullptr);
}

void TDataCursor::DeactivateFilter(TFilter* filter) {
  SetFilterActive(filter, false);
  if (IsRemote())
    return;
  TCursorReadScope scope(*this, TCursorReadScope::kKeepPlacement);
  ComputeRangeBounds();
  AfterFilterChange(filter);
}

void TDataCursor::DropFilter(TFilter* filter, bool localOnly) {
  const bool remote = table_ && IsRemote();
  if (remote && !localOnly) {
    if (filter)
      FilterIndexOrRaise(filter);
    RemoteFilterRequest(REQUEST_DROPFILTER, filter);
  }
  bool known = true;
  if (!filter) {
    filters_.clear();
  } else {
    auto at = std::find_if(filters_.begin(), filters_.end(), [&](const auto& f) { return f.get() == filter; });
    known = at != filters_.end();
    if (known) {
      if ((*at)->Bitmap.StorageSize() > spareBitmap_.StorageSize())
        spareBitmap_.Swap((*at)->Bitmap);
      filters_.erase(at);
    }
  }
  UpdateFilterFlag();
  if (!known)
    RaiseError(KESTRO_NOSUCHFILTER);
  if (!table_ || remote)
    return;
  TCursorReadScope scope(*this, TCursorReadScope::kKeepPlacement);
  ComputeRangeBounds();
  AfterFilterChange(filter);
}

void TDataCursor::DropFilterUnsettled(TFilter* filter) {
  // Only the last filter's going is put off: filters left may depend on it.
  const bool last = filter ? filters_.size() == 1 && filters_.front().get() == filter : !filters_.empty();
  if (!table_ || IsRemote() || !last) {
    DropFilter(filter);
    return;
  }
  filters_.clear();
  UpdateFilterFlag();
  filtersUnsettled_ = true;
}

void TDataCursor::SettleFilters() {
  if (!filtersUnsettled_ || !table_)
    return;
  TCursorReadScope scope(*this, TCursorReadScope::kKeepPlacement);
  ComputeRangeBounds();
  AfterFilterChange(nullptr);
}

void TDataCursor::AfterFilterChange(TFilter* removed) {
  filtersUnsettled_ = false;
  if (removed && filtered_) {
    // A dependent filter was judged only on what the filters before it let
    // through; with one of those gone its bitmap misses records.
    for (auto& f : filters_)
      if (f->Active && f->Dependent && f->OptimizeLevel != kOptimizeFully)
        BuildFilterBitmap(*f);
  }
  if (filtered_) {
    CombineFilterBitmaps();
    BuildKeyList();
  } else {
    keyList_.clear();
    keyListIndex_ = -1;
    filteredCount_ = 0;
    filterBitmapPending_ = false;
  }
  // A count after the switch needs no position: it is found on first use.
  placementPending_ = true;
}

void TDataCursor::RefreshFilter(TFilter* filter, std::int32_t unused, TDataQuery* query, TColumnCallback columnCallback,
                                std::uint32_t localeId) {
  (void)unused;
  if (table_ && IsRemote()) {
    FilterIndexOrRaise(filter);
    RemoteRefreshFilter(*filter, query, columnCallback, localeId);
    return;
  }
  CheckLocalTable();
  FilterIndexOrRaise(filter);
  TCursorReadScope scope(*this, TCursorReadScope::kKeepPlacement);
  filter->RefreshConstants(query, columnCallback, localeId);
  if (filter->Active) {
    BuildFilterBitmap(*filter);
    CombineFilterBitmaps();
    BuildKeyList();
  }
  placementPending_ = true;
}

// ---------------------------------------------------------------------------
// Bitmaps

void TDataCursor::BuildRangeBitmap() {
  rangeBitmap_.SetRecordCount(static_cast<std::uint32_t>(GetRecordSlotCount()));
  MarkKeyRange(rangeStartKey_.data(), rangeEndKey_.data(), rangeBitmap_);
}

void TDataCursor::BuildFilterBitmap(TFilter& filter, bool mayDefer) {
  const std::int32_t slots = GetRecordSlotCount();
  if (!filter.Active)
    return;
  filter.BitmapCount = -1;
  filter.BitmapPending = false;
  // Whatever bits the spare holds, the build below sets or clears each one.
  if (filter.Bitmap.StorageSize() == 0)
    filter.Bitmap.Swap(spareBitmap_);
  filter.Bitmap.SetRecordCount(static_cast<std::uint32_t>(slots));
  filterBitmap_.SetRecordCount(static_cast<std::uint32_t>(slots));
  if (slots <= 0)
    return;
  bool andContext = false;
  const bool range = rangeApplied_ && !IsPhysicalOrder();
  const bool dependent = filter.Dependent && filter.OptimizeLevel != kOptimizeFully;
  if (mayDefer && !range && !dependent) {
    // A count after the activation then reads a few index pages, and a
    // filter dropped unwalked never clears and marks a bitmap of every slot.
    const std::int64_t count = filter.CountOneRange();
    if (count >= 0) {
      filter.BitmapPending = true;
      filter.BitmapCount = count;
      return;
    }
  }
  if (range) {
    BuildRangeBitmap();
    filter.Bitmap.Assign(rangeBitmap_);
    andContext = true;
  } else if (dependent || filter.IsCallback || !filter.Expression || !SetsEveryBit(*filter.Expression)) {
    filter.Bitmap.SetAll();
  }
  if (dependent) {
    for (auto& f : filters_) {
      if (f.get() == &filter)
        break;
      if (f->Active && f->BitmapPending)
        BuildFilterBitmap(*f);
      if (f->Active)
        filter.Bitmap.AndWith(f->Bitmap);
    }
    andContext = true;
  }
  filter.BuildBitmap(andContext);
}

void TDataCursor::BuildAllFilterBitmaps() {
  for (auto& f : filters_)
    if (f->Active)
      BuildFilterBitmap(*f);
}

void TDataCursor::BuildPendingBitmaps() {
  if (!filterBitmapPending_)
    return;
  BuildPutOffBitmaps();
  if (filtered_ && IsPhysicalOrder() && !std::any_of(filters_.begin(), filters_.end(), [](const auto& f) { return f->Active; })) {
    filterBitmapPending_ = false;
    BuildPhysicalBitmap();
    return;
  }
  CombineFilterBitmaps();
}

void TDataCursor::BuildPutOffBitmaps() {
  for (auto& f : filters_)
    if (f->Active && f->BitmapPending)
      BuildFilterBitmap(*f);
}

bool TDataCursor::DeferCombinedBitmap() {
  // Filters whose activation put their bitmaps off and that one key range
  // answers together (a WHERE's x >= a and x < b, placed as two) count
  // their records from the index: marking each one's range built two
  // bitmaps of half the table for a join that then seeks the range alone.
  std::vector<TFilter*> active;
  for (auto& f : filters_) {
    if (!f->Active)
      continue;
    if (!f->BitmapPending || f->BitmapCount < 0)
      return false;
    active.push_back(f.get());
  }
  const std::int64_t count = CountOneRangeFilters(active);
  if (count < 0)
    return false;
  filteredCount_ = count;
  filterBitmapPending_ = true;
  return true;
}

void TDataCursor::CombineFilterBitmaps() {
  filterBitmapPending_ = false;
  if (!filtered_)
    return;
  const std::int32_t slots = GetRecordSlotCount();
  if (slots <= 0) {
    filterBitmap_.SetRecordCount(0);
    filteredCount_ = 0;
    return;
  }
  const bool ranged = rangeApplied_ && !IsPhysicalOrder();
  TFilter* only = nullptr;
  std::int32_t actives = 0;
  for (auto& f : filters_) {
    if (f->Active) {
      only = f.get();
      ++actives;
    }
  }
  if (!ranged && actives == 1 && only->BitmapPending && only->BitmapCount >= 0) {
    filteredCount_ = only->BitmapCount;
    filterBitmapPending_ = true;
    return;
  }
  if (!ranged && actives > 1 && DeferCombinedBitmap())
    return;
  BuildPutOffBitmaps();
  filterBitmap_.SetRecordCount(static_cast<std::uint32_t>(slots));
  const bool anyActive = std::any_of(filters_.begin(), filters_.end(), [](const auto& f) { return f->Active; });
  if (rangeApplied_ && !IsPhysicalOrder()) {
    if (rangeBitmap_.RecordCount() != static_cast<std::uint32_t>(slots))
      BuildRangeBitmap();
    filterBitmap_.Assign(rangeBitmap_);
    for (auto& f : filters_)
      if (f->Active)
        filterBitmap_.AndWith(f->Bitmap);
    filteredCount_ = std::min<std::int64_t>(filterBitmap_.CountSet(), GetTableRecordCount());
    return;
  }
  if (!anyActive) {
    // The live records of a physical walk: found when the walk starts, so
    // that opening a table or dropping its last filter reads no record.
    filteredCount_ = GetTableRecordCount();
    filterBitmapPending_ = true;
    return;
  }
  std::int32_t active = 0;
  std::int64_t known = -1;
  for (auto& f : filters_) {
    if (!f->Active)
      continue;
    if (active++ == 0) {
      filterBitmap_.Assign(f->Bitmap);
      known = f->Bitmap.RecordCount() == static_cast<std::uint32_t>(slots) ? f->BitmapCount : -1;
    } else {
      filterBitmap_.AndWith(f->Bitmap);
    }
  }
  filterBitmap_.SetRecordCount(static_cast<std::uint32_t>(slots));
  // One filter whose build knew its count spares a count of every slot.
  filteredCount_ = active == 1 && known >= 0 ? known : filterBitmap_.CountSet();
}

void TDataCursor::RemoveFreeSlots(TRecordsBitmap& bitmap) {
  // Every live record has its entry in the primary index.
  TActiveIndexGuard guard(*this);
  if (GetIndexNumber() != 0)
    SelectIndex(0);
  std::uint8_t low[kKeyBufferSize];
  std::uint8_t high[kKeyBufferSize];
  LowestKey(low);
  HighestKey(high);
  TRecordsBitmap live;
  live.SetRecordCount(bitmap.RecordCount());
  MarkKeyRange(low, high, live);
  bitmap.AndWith(live);
}

// ---------------------------------------------------------------------------
// The key list

void TDataCursor::BuildKeyList() {
  // Built once navigation has walked past more hidden entries than reading
  // the visible records costs; a count or a short look never pays for it.
  keyList_.clear();
  keyListIndex_ = -1;
  keyListPending_ = true;
  keyListSkips_ = 0;
}

void TDataCursor::MakeKeyList() {
  keyList_.clear();
  keyListIndex_ = -1;
  keyListPending_ = false;
  const std::int32_t slots = GetRecordSlotCount();
  if (!filtered_ || IsPhysicalOrder() || rangeApplied_ || slots <= 0 || filteredCount_ <= 0)
    return;
  const std::int64_t threshold = Engine().Settings.TableFilterIndexThreshhold;
  if (filteredCount_ * 100 > threshold * slots)
    return;
  const std::uint16_t k = GetKeyLength();
  std::int64_t r = 0;
  while (filterBitmap_.FindNext(r)) {
    std::vector<std::uint8_t> entry(std::size_t(k) + 4, 0);
    {
      TSlotRead slot(*this, static_cast<std::int32_t>(r), filterBitmap_);
      if (slot->Status() == kRecordFree)
        continue;
      BuildKeyFromRecord(slot->Data(), entry.data());
    }
    const std::int32_t n = static_cast<std::int32_t>(r);
    std::memcpy(entry.data() + k, &n, sizeof n);
    keyList_.push_back(std::move(entry));
  }
  std::sort(keyList_.begin(), keyList_.end(),
            [&](const auto& a, const auto& b) { return CompareKeys(a.data(), b.data(), k) < 0; });
  keyListIndex_ = GetIndexNumber();
}

bool TDataCursor::StepInKeyList(TIndexPosition& position, bool forward) {
  const std::uint16_t k = GetKeyLength();
  std::uint8_t key[kKeyBufferSize];
  bool outside = false;
  {
    TPageRef page;
    tree_->ReadIndexPage(position.Page, page);
    if (!page->IsLeaf() || page->GetEntries() == 0)
      throw ETreeChanged();
    const std::int32_t entry = std::clamp<std::int32_t>(position.Entry, 1, page->GetEntries());
    std::memcpy(key, page->GetEntry(entry), k);
    // From before the leaf's first entry (after its last) the step reaches
    // that entry itself.
    outside = forward ? position.Entry < 1 : position.Entry > page->GetEntries();
  }
  std::size_t place = 0;
  const bool found = FindInKeyList(key, place);
  std::size_t next = 0;
  if (found && outside) {
    next = place;
  } else if (forward) {
    next = found ? place + 1 : place;
    if (next >= keyList_.size())
      return false;
  } else {
    if (place == 0)
      return false;
    next = place - 1;
  }
  TIndexPosition p;
  // A list entry the index no longer holds: the table changed under it.
  if (!tree_->FindKey(keyList_[next].data(), k, false, p) || !p.Found)
    throw ETreeChanged();
  position = p;
  position.Found = false;
  return true;
}

void TDataCursor::RemoveKeyFromList(std::int32_t n) {
  if (keyListIndex_ < 0)
    return;
  const std::uint16_t k = GetKeyLength();
  auto at = std::find_if(keyList_.begin(), keyList_.end(), [&](const auto& entry) {
    std::int32_t number = 0;
    std::memcpy(&number, entry.data() + k, sizeof number);
    return number == n;
  });
  if (at != keyList_.end())
    keyList_.erase(at);
}

void TDataCursor::UpdateKeyListForRecord(std::int32_t n, const std::uint8_t* newRecord, const std::uint8_t* oldRecord) {
  (void)oldRecord;  // entries carry their record number
  if (keyListIndex_ < 0)
    return;
  if (keyListIndex_ != GetIndexNumber()) {
    BuildKeyList();
    return;
  }
  RemoveKeyFromList(n);
  if (!newRecord || !filterBitmap_.IsSet(n))
    return;
  const std::uint16_t k = GetKeyLength();
  std::vector<std::uint8_t> entry(std::size_t(k) + 4, 0);
  BuildKeyFromRecord(newRecord, entry.data());
  std::memcpy(entry.data() + k, &n, sizeof n);
  std::size_t place = 0;
  FindInKeyList(entry.data(), place);
  keyList_.insert(keyList_.begin() + static_cast<std::ptrdiff_t>(place), std::move(entry));
}

// ---------------------------------------------------------------------------
// Upkeep after one record changed

namespace {

// Whether judging Node reads only stored fields of the record, the same
// bytes (null flag and value) in records A and B: no BLOB, function or
// sub-query, whose answers may come from elsewhere. The fields are resolved
// as ResolveColumnValue resolves them.
bool ReadsSameValues(const TDataCursor& cursor, TDataFile& data, const TExpToken* node, const std::uint8_t* a,
                     const std::uint8_t* b) {
  if (!node)
    return true;
  switch (node->Kind) {
    case ekConstant:
      return true;
    case ekColumn: {
      if (node->FieldNumber <= 0 || node->DataType == dtBlob)
        return false;
      const TFieldDefinition* d = data.GetFieldDefinition(node->FieldNumber);
      if (!d)
        d = cursor.GetFieldDefinition(node->FieldNumber);
      if (!d || d->DataType == dtBlob)
        return false;
      const std::size_t size = d->ValueSize + (d->FieldNo < 0 ? 0u : 1u);
      return std::memcmp(a + d->Offset, b + d->Offset, size) == 0;
    }
    case ekUnary:
    case ekBinary:
    case ekCompare:
      break;
    case ekExtended:
      if (node->Operator == opInSubSelect || node->Operator == opNotInSubSelect)
        return false;
      break;
    default:
      return false;
  }
  if (!ReadsSameValues(cursor, data, node->Left, a, b) || !ReadsSameValues(cursor, data, node->Right, a, b))
    return false;
  return std::all_of(node->Arguments.begin(), node->Arguments.end(),
                     [&](const TExpToken* argument) { return ReadsSameValues(cursor, data, argument, a, b); });
}

}  // namespace

bool TDataCursor::FilterVerdictsKept(const std::uint8_t* before, const std::uint8_t* after) const {
  if (!table_)
    return false;
  // Calculated fields may read any stored field.
  if (hasCalcFields_)
    return false;
  TDataFile& data = DataFile();
  return std::all_of(filters_.begin(), filters_.end(), [&](const std::unique_ptr<TFilter>& f) {
    return !f->Active || (!f->IsCallback && f->Expression && ReadsSameValues(*this, data, f->Expression, before, after));
  });
}

bool TDataCursor::RecordInRange(const std::uint8_t* record) const {
  std::uint8_t key[kKeyBufferSize];
  BuildKeyFromRecord(record, key);
  const std::uint16_t k = GetKeyLength();
  return CompareKeys(key, rangeStartKey_.data(), k) >= 0 && CompareKeys(key, rangeEndKey_.data(), k) <= 0;
}

void TDataCursor::UpdateFiltersForRecord(std::int32_t n, const std::uint8_t* record) {
  BuildPendingBitmaps();
  const std::uint32_t slots = static_cast<std::uint32_t>(GetRecordSlotCount());
  if (n <= 0 || std::uint32_t(n) > slots)
    return;
  const bool range = rangeApplied_ && !IsPhysicalOrder();
  if (range) {
    if (rangeBitmap_.RecordCount() == 0)
      BuildRangeBitmap();
    rangeBitmap_.SetRecordCount(slots);
    if (RecordInRange(record))
      rangeBitmap_.SetBit(n);
    else
      rangeBitmap_.ClearBit(n);
  }
  std::vector<std::uint8_t> image(record, record + GetRecordSize());
  image.resize(static_cast<std::size_t>(GetRecordBufferSize()), 0);
  CalcFields(image.data());
  for (auto& f : filters_) {
    if (!f->Active)
      continue;
    f->BitmapCount = -1;
    f->Bitmap.SetRecordCount(slots);
    f->Bitmap.SetBit(n);
    if (!f->EvaluateRecord(image.data(), n))
      f->Bitmap.ClearBit(n);
  }
  // One record's bits changed: rebuilding the whole combination would cost
  // a pass over every slot for each record written.
  if (!CombineFilterBit(n))
    CombineFilterBitmaps();
}

bool TDataCursor::CombineFilterBit(std::int32_t n) {
  const bool range = rangeApplied_ && !IsPhysicalOrder();
  const bool anyActive = std::any_of(filters_.begin(), filters_.end(), [](const auto& f) { return f->Active; });
  // Without range or filter the combination is the live records; with a
  // range its count is capped at the table's, which one bit cannot keep.
  if (!filtered_ || filterBitmap_.RecordCount() != static_cast<std::uint32_t>(GetRecordSlotCount()) ||
      (!range && !anyActive) || (range && filteredCount_ >= GetTableRecordCount()))
    return false;
  bool visible = !range || rangeBitmap_.IsSet(n);
  for (auto& f : filters_)
    if (f->Active && !f->Bitmap.IsSet(n))
      visible = false;
  if (visible != filterBitmap_.IsSet(n)) {
    if (visible)
      filterBitmap_.SetBit(n);
    else
      filterBitmap_.ClearBit(n);
    filteredCount_ += visible ? 1 : -1;
  }
  return true;
}

void TDataCursor::RemoveRecordFromFilters(std::int32_t n) {
  BuildPendingBitmaps();
  rangeBitmap_.ClearBit(n);
  for (auto& f : filters_) {
    if (f->Active) {
      f->Bitmap.ClearBit(n);
      f->BitmapCount = -1;
    }
  }
  if (filterBitmap_.IsSet(n)) {
    filterBitmap_.ClearBit(n);
    if (filteredCount_ > 0)
      --filteredCount_;
  }
}

bool TDataCursor::IsRecordVisible(std::int32_t n, const std::uint8_t* record) {
  if (GetRecordSlotCount() <= 0)
    return false;
  if (IsPhysicalOrder() && !filtered_)
    return true;
  if (GetRecordStatus(record) == kRecordFree) {
    if (filtered_)
      RemoveRecordFromFilters(n);
    return false;
  }
  if (filtered_) {
    UpdateFiltersForRecord(n, record);
    return filterBitmap_.IsSet(n);
  }
  return !rangeApplied_ || RecordInRange(record);
}

// ---------------------------------------------------------------------------
// Index range primitives

bool TDataCursor::SelectIndexForField(std::int16_t fieldNo, bool caseInsensitive, bool any) {
  if (!table_)
    return false;
  // The table's own field: a live result's cursor lists only its columns.
  const TFieldDefinition* field = table_->DataFile().GetFieldDefinition(fieldNo);
  const bool isString = field && field->DataType == dtString;
  const std::int32_t secondary = IndexFile().GetSecondaryCount();
  std::int32_t best = -1;
  std::uint16_t bestLength = 0;
  for (std::int32_t i = 0; i <= secondary; ++i) {
    const TIndexDefinition& d = IndexFile().GetIndexDefinition(i);
    if (d.TextIndex || d.FieldCount == 0 || d.FieldNumbers[0] != fieldNo)
      continue;
    if (isString && !any && (d.CaseInsensitive != 0) != caseInsensitive)
      continue;
    if (best < 0 || d.KeyLength < bestLength) {
      best = i;
      bestLength = d.KeyLength;
    }
  }
  if (best < 0)
    return false;
  if (GetIndexNumber() != best)
    SelectIndex(static_cast<std::uint8_t>(best));
  return true;
}

std::int64_t TDataCursor::MarkKeyRange(const std::uint8_t* start, const std::uint8_t* end, TRecordsBitmap& bitmap) {
  bitmap.ClearAll();
  const std::uint16_t k = GetKeyLength();
  if (!tree_ || IsPhysicalOrder() || CompareKeys(start, end, k) > 0)
    return 0;
  TIndexPosition p;
  const bool any = tree_->Retry([&] {
    if (!tree_->FindKey(start, k, true, p))
      return false;
    std::uint8_t key[kKeyBufferSize];
    tree_->ReadEntry(p, key, nullptr);
    if (CompareKeys(key, start, k) < 0)
      return tree_->StepNext(p);
    return true;
  });
  return any ? MarkRangeRecords(bitmap, p, end) : 0;
}

void TDataCursor::CollectKeyRange(const std::uint8_t* start, const std::uint8_t* end,
                                  std::vector<std::int32_t>& records) {
  if (!tree_ || IsPhysicalOrder())
    return;
  CollectKeyRange(*tree_, keys_, start, end, records);
}

void TDataCursor::CollectKeyRange(TBTree& tree, const TIndexKeys& keys, const std::uint8_t* start,
                                  const std::uint8_t* end, std::vector<std::int32_t>& records) {
  tree.CollectRange(keys, start, end, records);
}

namespace {

// The comparison of a filter's tree (itself, or the first through the
// parts of its top AND) that one key range of an index over its column
// answers: one the optimiser found fully answered by an index; a BETWEEN of
// two values too when Between.
const TExpToken* OneRangeCandidateComparison(const TExpToken* node, bool between) {
  if (!node)
    return nullptr;
  if (node->Kind == ekBinary && node->Operator == opAnd) {
    const TExpToken* left = OneRangeCandidateComparison(node->Left, between);
    return left ? left : OneRangeCandidateComparison(node->Right, between);
  }
  if (between && node->Kind == ekExtended && node->Operator == opBetween) {
    const TExpToken* low = node->GetArgument(1);
    const TExpToken* high = node->GetArgument(2);
    if (node->OptimizeLevel != kOptimizeFully || !low || low->IsNull || !high || high->IsNull ||
        ContainsColumnReference(low) || ContainsColumnReference(high) ||
        !ComparedColumn(node->GetArgument(0), node->IgnoreCase))
      return nullptr;
    return node;
  }
  const bool compare = node->Kind == ekCompare ||
                       (node->Kind == ekBinary && IsComparison(node->Operator) && !IsTextSearchCall(node->Left));
  if (!compare || node->Operator == opNotEqual || node->OptimizeLevel != kOptimizeFully ||
      ContainsColumnReference(node->Right) || !ComparedColumn(node->Left, node->IgnoreCase))
    return nullptr;
  return node;
}

const TExpToken* RangeColumn(const TExpToken* node) {
  const bool between = node->Kind == ekExtended && node->Operator == opBetween;
  return ComparedColumn(between ? node->GetArgument(0) : node->Left, node->IgnoreCase);
}

}  // namespace

bool TDataCursor::CollectFilterCandidates(TFilter& filter, std::vector<std::int32_t>& records) {
  TFilter* one[] = {&filter};
  return CollectFilterCandidates(one, records, false);
}

bool TDataCursor::CollectFilterCandidates(std::span<TFilter* const> filters, std::vector<std::int32_t>& records,
                                          bool between) {
  if (!table_ || IsRemote() || filters.empty())
    return false;
  // The first filter with a one-range comparison names the column; the
  // others' comparisons of it narrow the range (x >= a AND x < b).
  std::vector<const TExpToken*> nodes;
  bool ignoreCase = false;
  const TExpToken* column = OneRangeNodes(filters, between, false, nodes, ignoreCase);
  if (!column)
    return false;
  TCursorReadScope scope(*this, TCursorReadScope::kKeepPlacement);
  TActiveIndexGuard guard(*this);
  if (!SelectIndexForField(column->FieldNumber, ignoreCase, false))
    return false;
  std::uint8_t start[kKeyBufferSize];
  std::uint8_t end[kKeyBufferSize];
  const TNarrowed narrowed = NarrowKeyRange(nodes, false, start, end);
  if (narrowed == TNarrowed::None)
    return false;
  records.clear();
  if (narrowed == TNarrowed::Range)
    CollectKeyRange(start, end, records);
  std::sort(records.begin(), records.end());
  return true;
}

namespace {

// The key of Value, in an index whose first field is an integer field of
// Value's own type, into Start (the other fields zero); false when the
// types differ.
bool EncodeEqualKey(const TIndexKeys& keys, const TExpToken& value, std::uint8_t* start) {
  const TFieldDefinition* d = keys.FieldCount() > 0 ? keys.FieldDefinition(0) : nullptr;
  std::uint8_t field[16] = {};
  if (!d || d->DataType != value.DataType || d->ValueSize > sizeof field || value.DataSize() < d->ValueSize)
    return false;
  std::memcpy(field, value.Value(), d->ValueSize);
  std::memset(start, 0, keys.GetKeyLength());
  start[0] = 1;
  EncodeFieldKey(*d, field, start + 1, keys.CaseInsensitive(), keys.Locale());
  return true;
}

// A unique index of one field alone holds each value's key once at most.
bool HoldsEachValueOnce(const TIndexKeys& keys) {
  return keys.FieldCount() == 1 && keys.Definition().Unique != 0 && keys.GetKeyLength() == keys.FieldKeySize(0) + 1;
}

// The record of Key's entry, read with the leaf the search found it in.
void CollectSoleKeyRecord(TBTree& tree, const std::uint8_t* key, std::uint16_t k, std::vector<std::int32_t>& records) {
  records.clear();
  std::int32_t record = 0;
  if (tree.FindSoleKey(key, k, record) && record > 0)
    records.push_back(record);
}

}  // namespace

TBTree* TDataCursor::ProbeIndex(std::uint8_t number) {
  const TIndexDefinition& definition = IndexFile().GetIndexDefinition(number);
  if (probeTree_ && probeKeys_.Number() == number && probeKeys_.Locale() == localeId_ &&
      std::memcmp(&probeKeys_.Definition(), &definition, sizeof definition) == 0)
    return probeTree_.get();
  TDataFile& data = table_->DataFile();
  if (!probeKeys_.Load(number, definition, [&data](std::int32_t n) { return data.GetFieldDefinition(n); },
                       localeId_)) {
    probeTree_.reset();
    return nullptr;
  }
  if (!probeTree_) {
    probeTree_ = std::make_unique<TBTree>(table_->IndexFile(), probeKeys_, this);
    probeTree_->OnTableChanged = [this] { ResyncToTable(); };
  }
  return probeTree_.get();
}

bool TDataCursor::CollectEqualKeyRecords(std::int16_t fieldNo, const TExpToken& value, std::int32_t& index,
                                         std::vector<std::int32_t>& records) {
  if (!table_ || IsRemote() || value.Kind != ekConstant || value.IsNull || !IsIntegral(value.DataType))
    return false;
  TCursorReadScope scope(*this, TCursorReadScope::kKeepPlacement);
  // Every index that starts with the field holds the same records for one
  // integer value: the one found before serves while it still starts so.
  const auto startsWithField = [&](std::int32_t i) {
    if (i < 0 || i > IndexFile().GetSecondaryCount())
      return false;
    const TIndexDefinition& d = IndexFile().GetIndexDefinition(i);
    return !d.TextIndex && d.FieldCount != 0 && d.FieldNumbers[0] == fieldNo;
  };
  std::uint8_t start[kKeyBufferSize];
  // An index that holds each value once is searched where it is, the active
  // index left as it is: making it active and the other one again cost more
  // than the search.
  if (startsWithField(index)) {
    const bool active = GetIndexNumber() == index;
    TBTree* tree = active ? tree_.get() : ProbeIndex(static_cast<std::uint8_t>(index));
    const TIndexKeys& keys = active ? keys_ : probeKeys_;
    if (tree) {
      if (!EncodeEqualKey(keys, value, start))
        return false;
      if (HoldsEachValueOnce(keys))
        CollectSoleKeyRecord(*tree, start, keys.GetKeyLength(), records);
      else
        CollectValueRange(*tree, keys, start, records);
      return true;
    }
  }
  TActiveIndexGuard guard(*this);
  if (startsWithField(index)) {
    if (GetIndexNumber() != index)
      SelectIndex(static_cast<std::uint8_t>(index));
  } else if (SelectIndexForField(fieldNo, false, false)) {
    index = GetIndexNumber();
  } else {
    index = -1;
    return false;
  }
  if (!EncodeEqualKey(keys_, value, start))
    return false;
  const std::uint16_t k = GetKeyLength();
  if (HoldsEachValueOnce(keys_) && tree_) {
    CollectSoleKeyRecord(*tree_, start, k, records);
    return true;
  }
  if (!tree_ || IsPhysicalOrder()) {
    records.clear();
    return true;
  }
  CollectValueRange(*tree_, keys_, start, records);
  return true;
}

void TDataCursor::CollectValueRange(TBTree& tree, const TIndexKeys& keys, std::uint8_t* start,
                                    std::vector<std::int32_t>& records) {
  // The keys of the value's range, as an equality's range plan makes them.
  const auto length = static_cast<std::uint16_t>(keys.FieldKeySize(0) + 1);
  std::uint8_t end[kKeyBufferSize];
  std::memcpy(end, start, keys.GetKeyLength());
  FillKeyBound(keys, start, length, false);
  FillKeyBound(keys, end, length, true);
  records.clear();
  CollectKeyRange(tree, keys, start, end, records);
  std::sort(records.begin(), records.end());
}

TDataCursor::TNarrowed TDataCursor::NarrowKeyRange(std::span<const TExpToken* const> nodes, bool strict,
                                                   std::uint8_t* start, std::uint8_t* end) {
  const std::uint16_t k = GetKeyLength();
  bool first = true;
  // The ranges the bitmap's marking takes (IndexScanToBitmap, BetweenToBitmap).
  auto narrow = [&](const std::uint8_t* from, const std::uint8_t* to) {
    if (first || CompareKeys(from, start, k) > 0)
      std::memcpy(start, from, k);
    if (first || CompareKeys(to, end, k) < 0)
      std::memcpy(end, to, k);
    first = false;
  };
  // Left uncleared: a plan fills the keys it uses, and clearing all four
  // (16 KB) was a tenth of a join's seek for each outer row. Kept with the
  // cursor, as a join or a prepared lookup reads a range per row or run.
  if (!rangePlans_)
    rangePlans_ = std::make_unique_for_overwrite<TKeyRangePlan[]>(2);
  TKeyRangePlan* const lowPlan = &rangePlans_[0];
  TKeyRangePlan* const highPlan = &rangePlans_[1];
  for (const TExpToken* node : nodes) {
    if (node->Kind == ekExtended) {
      const std::uint8_t* from = nullptr;
      const std::uint8_t* to = nullptr;
      if (!PlanBetweenRange(*this, *RangeColumn(node), node->GetArgument(1), node->GetArgument(2), *lowPlan,
                            *highPlan, from, to))
        return TNarrowed::Empty;
      narrow(from, to);
      continue;
    }
    TKeyRangePlan* const plan = lowPlan;
    PlanCompareRange(node->Operator, *RangeColumn(node), node->Right,
                     node->Kind == ekCompare ? node->PrefixLength : 0, false, *plan);
    if (plan->Invert || plan->Count > 1) {
      if (first || strict)
        return TNarrowed::None;
      continue;  // the range so far holds every candidate already
    }
    if (plan->Count == 0)
      return TNarrowed::Empty;
    narrow(plan->Start[0], plan->End[0]);
  }
  return first ? TNarrowed::None : TNarrowed::Range;
}

const TExpToken* TDataCursor::OneRangeNodes(std::span<TFilter* const> filters, bool between, bool strict,
                                            std::vector<const TExpToken*>& nodes, bool& ignoreCase) {
  nodes.clear();
  const TExpToken* column = nullptr;
  for (TFilter* filter : filters) {
    const TExpToken* node = nullptr;
    if (!filter->IsCallback) {
      if (!strict)
        FilterIndexOrRaise(filter);
      node = OneRangeCandidateComparison(filter->Expression, between);
    }
    const bool whole = node && (!strict || node == filter->Expression);
    const TExpToken* compared = whole ? RangeColumn(node) : nullptr;
    if (compared && !column) {
      column = compared;
      ignoreCase = node->IgnoreCase;
    } else if (compared && (compared->FieldNumber != column->FieldNumber || node->IgnoreCase != ignoreCase)) {
      compared = nullptr;
    }
    if (compared)
      nodes.push_back(node);
    else if (strict)
      return nullptr;
  }
  return column;
}

std::int64_t TDataCursor::CountOneRangeFilters(std::span<TFilter* const> filters) {
  if (!table_ || IsRemote() || filters.empty())
    return -1;
  std::vector<const TExpToken*> nodes;
  bool ignoreCase = false;
  // Only filters that are their comparisons whole: a part of an AND would
  // count records the other parts refuse.
  const TExpToken* column = OneRangeNodes(filters, true, true, nodes, ignoreCase);
  if (!column)
    return -1;
  TActiveIndexGuard guard(*this);
  if (!SelectIndexForField(column->FieldNumber, ignoreCase, false) || keys_.NoCounts())
    return -1;
  std::uint8_t start[kKeyBufferSize];
  std::uint8_t end[kKeyBufferSize];
  switch (NarrowKeyRange(nodes, true, start, end)) {
    case TNarrowed::Range:
      return CountKeyRange(start, end);
    case TNarrowed::Empty:
      return 0;
    default:
      return -1;
  }
}

std::int64_t TDataCursor::CountKeyRange(const std::uint8_t* start, const std::uint8_t* end) {
  const std::uint16_t k = GetKeyLength();
  if (!tree_ || IsPhysicalOrder() || keys_.NoCounts() || CompareKeys(start, end, k) > 0)
    return 0;
  return tree_->CountRange(start, end, k);
}

void TDataCursor::MakeRangeKeys(std::uint8_t op, std::uint8_t fieldType, std::uint16_t keyValueSize,
                                std::uint16_t prefix, std::uint8_t* start, std::uint8_t* end, bool valueNull,
                                bool keepNull) const {
  const std::uint16_t k = GetKeyLength();
  const bool isString = fieldType == dtString;
  const std::uint16_t length =
      prefix > 0 ? std::uint16_t(prefix + 1) : (valueNull ? std::uint16_t(1) : std::uint16_t(keyValueSize + 1));
  if (valueNull && !isString && (op == opGreaterEqual || op == opLessEqual))
    op = opEqual;
  const bool descending = keys_.FieldCount() > 0 && keys_.FieldDescending(0);
  if (descending) {
    // The index order runs against the values.
    if (op == opGreater || op == opLess)
      op = op == opGreater ? opLess : opGreater;
    else if (op == opGreaterEqual || op == opLessEqual)
      op = op == opGreaterEqual ? opLessEqual : opGreaterEqual;
  }
  std::uint8_t bound[kKeyBufferSize];
  std::memcpy(bound, start, k);
  // The key just past (up) or before the value over Length bytes. Stepping
  // through the first byte (the null flag) means no value lies beyond.
  auto stepPast = [&](bool up) {
    if (isString && keys_.Locale() != 0) {
      if (up)
        KeyAfter(start, bound, length, true);
      else
        KeyBefore(start, bound, length, true);
    } else if (up) {
      IncrementKeyAt(start, length - 1, length);
    } else {
      DecrementKeyAt(start, length - 1, length);
    }
    return start[0] == bound[0];
  };
  bool overflow = false;
  if (op == opGreater) {
    if (valueNull && !descending)
      start[0] = 1;
    else
      overflow = !stepPast(true);
  } else if (op == opLess) {
    if (valueNull && descending)
      start[0] = 1;
    else
      overflow = !stepPast(false);
  }
  // Past the last value lie only the NULL keys, when they sort at that end.
  const bool nullsBeyond = (op == opGreater) == descending;
  const bool onlyNulls = overflow && nullsBeyond && (keepNull || isString);
  const bool empty = overflow && !onlyNulls;
  if (op == opLess || op == opLessEqual) {
    std::memcpy(end, start, k);
    LowestKey(start);
  } else if (op == opGreater || op == opGreaterEqual) {
    HighestKey(end);
  }
  if (!keepNull && !isString &&
      (op == opGreater || op == opLess || ((op == opGreaterEqual || op == opLessEqual) && !valueNull))) {
    start[0] = 1;
    end[0] = 1;
  }
  if (op == opEqual || op == opNotEqual) {
    std::memcpy(end, start, k);
    if (op == opNotEqual && valueNull)
      start[0] = end[0] = 1;
  }
  FillKeyLow(start, length);
  FillKeyHigh(end, length);
  if (onlyNulls) {
    // Nothing lies beyond the value but the NULL keys.
    std::memset(start, 0, k);
    FillKeyLow(start, 1);
    std::memcpy(end, start, k);
    FillKeyHigh(end, 1);
  } else if (empty) {
    HighestKey(start);
    LowestKey(end);
  }
}

void TDataCursor::PlanCompareRange(std::uint8_t op, const TExpToken& column, const TExpToken* value,
                                   std::int32_t prefix, bool keepNull, TKeyRangePlan& plan) {
  (void)column;  // the active index starts with it
  plan.Count = 0;
  plan.Invert = false;
  const TFieldDefinition* d = keys_.FieldCount() > 0 ? keys_.FieldDefinition(0) : nullptr;
  if (!d)
    return;
  const bool isString = d->DataType == dtString;
  const bool valueNull = !value || value->IsNull;
  if (valueNull && ((!isString && (op == opGreater || op == opLess)) || (isString && op == opLess)))
    return;
  const std::uint16_t keySize = keys_.FieldKeySize(0);
  const std::uint16_t k = GetKeyLength();

  // The value as a record field holds it; a text longer than the field is
  // compared through its first (field size) characters T: no value equals
  // it, values up to T sort below it and the rest above.
  std::vector<std::uint8_t> field(std::max<std::size_t>(d->ValueSize, 34), 0);
  bool tooLong = false;
  bool converted = false;
  if (!valueNull && !isString && value->DataType != d->DataType) {
    // A value of another type (a join's constant folded again for the next
    // outer row) keys as the index's type: as it is when it converts
    // exactly; else no key equals it and an ordering takes its bound.
    switch (ConvertNumericExactly(value->DataType, value->Value(), d->DataType, d->Scale, field.data())) {
      case TExactConversion::Exact:
        converted = true;
        break;
      case TExactConversion::Inexact: {
        if (op == opEqual)
          return;
        if (op == opNotEqual) {
          plan.Invert = true;
          return;
        }
        const bool upward = op == opGreater || op == opGreaterEqual;
        if (!ConvertNumericBound(value->DataType, value->Value(), d->DataType, d->Scale, upward, field.data()))
          return;
        op = upward ? opGreaterEqual : opLessEqual;
        converted = true;
        break;
      }
      case TExactConversion::Unsupported:
        break;
    }
  }
  if (!valueNull && !converted) {
    if (isString) {
      std::string_view text = value->StringValue();
      if (prefix > 0 && std::size_t(prefix) < text.size())
        text = text.substr(0, std::size_t(prefix));
      const std::size_t room = d->ValueSize > 0 ? d->ValueSize - 1u : 0;
      if (text.size() > room) {
        tooLong = true;
        text = text.substr(0, room);
        prefix = 0;
      }
      if (prefix > 0 && std::size_t(prefix) > room)
        prefix = 0;
      std::memcpy(field.data(), text.data(), text.size());
    } else {
      const std::size_t size = std::min<std::size_t>(d->ValueSize, std::size_t(std::max(value->DataSize(), 0)));
      std::memcpy(field.data(), value->Value(), size);
    }
  }
  auto valueKey = [&](std::uint8_t* key) {
    std::memset(key, 0, kKeyBufferSize);
    if (!valueNull) {
      key[0] = 1;
      EncodeFieldKey(*d, field.data(), key + 1, keys_.CaseInsensitive(), keys_.Locale());
    }
  };
  auto single = [&](std::uint8_t o, bool keep) {
    if (tooLong) {
      if (o == opEqual)
        return;
      if (o == opLess)
        o = opLessEqual;
      else if (o == opGreaterEqual)
        o = opGreater;
    }
    std::uint8_t* start = plan.Start[plan.Count];
    std::uint8_t* end = plan.End[plan.Count];
    valueKey(start);
    std::memset(end, 0, k);
    MakeRangeKeys(o, d->DataType, keySize, static_cast<std::uint16_t>(std::max(prefix, 0)), start, end, valueNull,
                  keep);
    ++plan.Count;
  };
  if (op == opNotEqual && !valueNull) {
    if (tooLong) {
      plan.Invert = true;  // every record differs from it
      return;
    }
    if (prefix > 0) {
      single(opEqual, keepNull);
      plan.Invert = true;
      return;
    }
    single(opLess, true);
    single(opGreater, true);
    return;
  }
  single(op, keepNull);
}

std::int64_t TDataCursor::MarkRangePlan(const TKeyRangePlan& plan, TRecordsBitmap& bitmap) {
  if (plan.Count == 0)
    bitmap.ClearAll();  // else the first range's marking clears it
  std::int64_t marked = 0;
  TRecordsBitmap part;
  for (int i = 0; i < plan.Count; ++i) {
    if (i == 0) {
      marked = MarkKeyRange(plan.Start[i], plan.End[i], bitmap);
      continue;
    }
    part.SetRecordCount(bitmap.RecordCount());
    MarkKeyRange(plan.Start[i], plan.End[i], part);
    bitmap.OrWith(part);
  }
  if (plan.Invert) {
    bitmap.Invert();
    RemoveFreeSlots(bitmap);
  }
  return plan.Count <= 1 && !plan.Invert ? marked : -1;
}

std::int64_t TDataCursor::CountRangePlan(const TKeyRangePlan& plan) {
  std::int64_t count = 0;
  for (int i = 0; i < plan.Count; ++i)
    count += CountKeyRange(plan.Start[i], plan.End[i]);
  return plan.Invert ? std::max<std::int64_t>(0, GetTableRecordCount() - count) : count;
}

// ---------------------------------------------------------------------------
// Locate by scan

namespace {

TExpToken* NewNode(std::uint8_t kind, std::uint8_t op, std::uint8_t type, std::int32_t size) {
  auto* node = new TExpToken();
  node->Kind = kind;
  node->Operator = op;
  node->DataType = type;
  node->SetDataSize(size);
  return node;
}

}  // namespace

bool TDataCursor::LocateByScan(std::int32_t fieldCount, const std::int16_t* fields, std::uint8_t* result,
                               std::uint16_t partialLength, bool caseInsensitive, const std::uint8_t* values) {
  std::uint8_t bookmark[kKeyBufferSize] = {};
  GetBookmark(bookmark);
  // Field = value for each located field, joined by AND; the last String
  // field compares its first P characters when P is given.
  TExpTreePtr tree;
  for (std::int32_t i = 0; i < fieldCount; ++i) {
    const TFieldDefinition& d = GetFieldDef(fields[i]);
    const bool isString = d.DataType == dtString;
    TExpTreePtr compare(NewNode(isString ? ekCompare : ekBinary, opEqual, dtBoolean, 2));
    compare->IgnoreCase = isString && caseInsensitive;
    if (isString && i == fieldCount - 1)
      compare->PrefixLength = partialLength;
    compare->Left = NewNode(ekColumn, opNone, d.DataType, d.ValueSize);
    compare->Left->Parent = compare.get();
    compare->Left->ColumnName = std::string(d.Name.View());
    compare->Left->FieldNumber = fields[i];
    compare->Left->SubType = d.SubType;
    compare->Left->Scale = d.Scale;
    compare->Right = NewNode(ekConstant, opNone, d.DataType, d.ValueSize);
    TExpToken& constant = *compare->Right;
    constant.Parent = compare.get();
    constant.SubType = d.SubType;
    constant.Scale = d.Scale;
    constant.IsNull = GetFieldData(fields[i], values, nullptr);
    if (!constant.IsNull) {
      std::vector<std::uint8_t> value(std::max<std::size_t>(d.ValueSize, 8) + 1, 0);
      GetFieldData(fields[i], values, value.data());
      if (isString)
        constant.SetStringValue(reinterpret_cast<const char*>(value.data()));
      else
        std::memcpy(constant.Value(), value.data(), d.ValueSize);
    }
    if (!tree) {
      tree = std::move(compare);
      continue;
    }
    TExpToken* join = NewNode(ekBinary, opAnd, dtBoolean, 2);
    join->Left = tree.release();
    join->Right = compare.release();
    join->Left->Parent = join->Right->Parent = join;
    tree.reset(join);
  }
  if (!tree)
    return false;

  TFilterOptions options;
  options.CaseInsensitive = caseInsensitive;
  TFilter* filter = AddFilter(nullptr, {}, tree.release(), nullptr, options);
  bool found = false;
  try {
    ActivateFilter(filter);
    if (GetRecordCount() > 0) {
      BuildPendingBitmaps();
      GoToFirst();
      bof_ = eof_ = false;
      LoadCurrentRecord(rdForward);
      SkipInvalidRecords(rdForward);
      found = !bof_ && !eof_;
      if (found && result)
        std::memcpy(result, recordBuffers_[0].data(), recordBuffers_[0].size());
    }
  } catch (...) {
    try {
      DropFilter(filter);
    } catch (...) {
      // The locate's own failure is the one to report.
    }
    throw;
  }
  DropFilter(filter);
  if (!found)
    SetToBookmark(bookmark, true);
  // Placed on the located record or back on the bookmark's.
  placementPending_ = false;
  return found;
}

}  // namespace kestro

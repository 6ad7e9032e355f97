// TFilter: one filter of a cursor, an expression of the engine's expression
// language or a callback that judges a record, with the bitmap of the records
// that pass it. The cursor owns its filters (TDataCursor::AddFilter) and
// turns the active ones, with its key range, into the visible set; a filter
// never outlives its cursor. Used by the cursor's thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/library/expression/ExpToken.h"
#include "engine/library/expression/ExpressionCallbacks.h"
#include "engine/library/system/RecordsBitmap.h"

namespace kestro {

class TDataCursor;

// A callback filter: (context, record size, record buffer, physical record
// number) -> whether the record passes. Its errors pass on.
using TFilterCallback =
    std::function<bool(void* context, std::int32_t recordSize, const std::uint8_t* record, std::int32_t recordNumber)>;

// The most filters one cursor carries.
inline constexpr std::size_t kMaxCursorFilters = 64;

// How AddFilter treats a new filter.
struct TFilterOptions {
  bool OwnsExpression = true;  // the filter frees a given prepared tree
  bool Dependent = false;      // judged only on what earlier active filters let through
  bool EstimateCosts = true;   // grade with estimates and costs
  bool CaseInsensitive = false;
  bool NoPartialCompare = false;  // a trailing * in a compared text is literal
};

class TFilter {
public:
  TFilter(TDataCursor& cursor, TExpToken* expression, bool ownsExpression);
  ~TFilter();
  TFilter(const TFilter&) = delete;
  TFilter& operator=(const TFilter&) = delete;

  TDataCursor& Cursor;
  bool OwnsExpression = false;
  TExpToken* Expression = nullptr;
  void* CallbackContext = nullptr;
  TFilterCallback Callback;
  TRecordsBitmap Bitmap;
  // The set bits of Bitmap as its last build left them, when the build knew
  // them without counting (one index range marked); -1 otherwise, and once
  // a record's bit changed since.
  std::int64_t BitmapCount = -1;
  // Bitmap is not built yet: the activation counted the one index range
  // the filter is (BitmapCount) and the cursor builds it on first use.
  bool BitmapPending = false;
  bool Active = false;
  bool IsCallback = false;
  std::uint8_t OptimizeLevel = 0;
  bool Dependent = false;
  std::int32_t RemoteHandle = 0;
  // A remote filter is sent again on refresh with the grading it was added with.
  bool EstimateCosts = true;
  bool Reordered = false;

  // Whether Record (slot Number) passes. Expression errors pass on.
  bool EvaluateRecord(const std::uint8_t* record, std::int32_t number);
  // Fills Bitmap (sized and holding the candidate records) with the records
  // that pass, and BitmapCount; AndContext: only the candidates are examined.
  void BuildBitmap(bool andContext);
  // The records that pass, counted through the key counts of an index
  // without marking them, when the filter is one key range of an index;
  // else -1.
  std::int64_t CountOneRange();
  // Evaluates Node into Bitmap, whose set bits are the candidates; Context is
  // the parent's operator (opAnd: only candidates are examined; opNone, the
  // top of a filter: every slot is a candidate and Bitmap has them all). Records
  // outside the candidates may stay set; the cursor's combination drops them.
  // Returns the set bits of Bitmap when known without counting, else -1.
  std::int64_t EvaluateToBitmap(TRecordsBitmap& bitmap, TExpToken& node, std::uint8_t context);
  // Judges records one by one (the candidates in AND context, else every
  // slot) and clears the bits of those that fail and of free slots.
  // Every set bit is visited, so the records left set are those that
  // passed: their number is returned.
  std::int64_t ScanToBitmap(TRecordsBitmap& bitmap, TExpToken* node, bool andContext);
  // Sets Bitmap to the records whose active-index key satisfies Column Op
  // Value (the active index starts with Column); Prefix > 0 compares that
  // many characters. Both return the set bits when known, else -1.
  std::int64_t IndexScanToBitmap(TRecordsBitmap& bitmap, std::uint8_t op, const TExpToken& column,
                                 const TExpToken* value, std::int32_t prefix);
  std::int64_t BetweenToBitmap(TRecordsBitmap& bitmap, std::uint8_t op, const TExpToken& column, const TExpToken* low,
                               const TExpToken* high);
  // Sets Bitmap to the records whose field FieldNo holds every word of
  // SearchText (a constant; NULL counts as no text), through the word index,
  // which must be active. A search of stop words only gives every record.
  void TextSearchToBitmap(TRecordsBitmap& bitmap, std::int16_t fieldNo, const std::string& columnName,
                          const TExpToken* searchText);
  // Every constant made from another expression takes that expression's
  // value again (an outer query's current row).
  void RefreshConstants(void* context, TColumnCallback columnCallback, std::uint32_t localeId);
  // One such constant (Kind ekConstant with an Origin) folded again.
  static void RefreshConstant(TExpToken& node, void* context, TColumnCallback columnCallback, std::uint32_t localeId);

private:
  void RefreshNode(TExpToken* node, void* context, TColumnCallback columnCallback, std::uint32_t localeId);
};

}  // namespace kestro

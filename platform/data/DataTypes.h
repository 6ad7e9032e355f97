// The enumerations and small types the dataset layer shares: field types,
// dataset states, data events, fetch modes and results, bookmark flags, and
// the option sets (as bit masks) of locate, filters, fields and indexes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// Field types, in the platform's order (ranges such as ftBlob..ftTypedBinary
// are tested by position).
enum TFieldType {
  ftUnknown,
  ftString,
  ftSmallint,
  ftInteger,
  ftWord,
  ftBoolean,
  ftFloat,
  ftCurrency,
  ftBCD,
  ftDate,
  ftTime,
  ftDateTime,
  ftBytes,
  ftVarBytes,
  ftAutoInc,
  ftBlob,
  ftMemo,
  ftGraphic,
  ftFmtMemo,
  ftParadoxOle,
  ftDBaseOle,
  ftTypedBinary,
  ftCursor,
  ftFixedChar,
  ftWideString,
  ftLargeint,
  ftADT,
  ftArray,
  ftReference,
  ftDataSet,
  ftOraBlob,
  ftOraClob,
  ftVariant,
  ftInterface,
  ftIDispatch,
  ftGuid,
  ftTimeStamp,
  ftFMTBcd
};

// The platform's name of a field type ("String", "Integer", "Memo", ...).
const char* FieldTypeName(TFieldType type);

enum TDataSetState {
  dsInactive,
  dsBrowse,
  dsEdit,
  dsInsert,
  dsSetKey,
  dsCalcFields,
  dsFilter,
  dsNewValue,
  dsOldValue,
  dsCurValue,
  dsBlockRead,
  dsInternalCalc,
  dsOpening
};

enum TDataEvent {
  deFieldChange,
  deRecordChange,
  deDataSetChange,
  deDataSetScroll,
  deLayoutChange,
  deUpdateRecord,
  deUpdateState,
  deCheckBrowseMode,
  dePropertyChange,
  deFieldListChange,
  deFocusControl,
  deParentScroll,
  deConnectChange,
  deReconcileError,
  deDisabledStateChange
};

enum TGetMode { gmCurrent, gmNext, gmPrior };
enum TGetResult { grOK, grBOF, grEOF, grError };
// Stored in record buffers as one byte: the values are fixed.
enum TBookmarkFlag : uint8_t { bfCurrent = 0, bfBOF = 1, bfEOF = 2, bfInserted = 3 };
enum TDataAction { daFail, daAbort, daRetry };
enum TFieldKind { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };
enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TBlobStreamMode { bmRead, bmWrite, bmReadWrite };
enum TUpdateKind { ukModify, ukInsert, ukDelete };
enum TUpdateAction { uaFail, uaAbort, uaSkip, uaRetry, uaApplied };

// A record buffer: a block the dataset allocates and lays out as it likes.
using TRecordBuffer = uint8_t*;
// A bookmark: the bytes that identify a record to its dataset; empty = none.
using TBookmark = std::vector<uint8_t>;

using TResyncMode = unsigned;
constexpr TResyncMode rmExact = 1, rmCenter = 2;

using TLocateOptions = unsigned;
constexpr TLocateOptions loCaseInsensitive = 1, loPartialKey = 2;

using TFilterOptions = unsigned;
constexpr TFilterOptions foCaseInsensitive = 1, foNoPartialCompare = 2;

using TFieldAttributes = unsigned;
constexpr TFieldAttributes faHiddenCol = 1, faReadonly = 2, faRequired = 4, faLink = 8, faUnNamed = 16, faFixed = 32;

using TIndexOptions = unsigned;
constexpr TIndexOptions ixPrimary = 1, ixUnique = 2, ixDescending = 4, ixCaseInsensitive = 8, ixExpression = 16,
                        ixNonMaintained = 32;

class TField;
// Carried by deFocusControl: the first link showing Field sets Handled.
struct TFocusRequest {
  TField* Field = nullptr;
  bool Handled = false;
};

// The states in which fields may be written.
inline bool IsWriteState(TDataSetState s) {
  return s == dsEdit || s == dsInsert || s == dsSetKey || s == dsCalcFields || s == dsFilter || s == dsNewValue ||
         s == dsInternalCalc;
}

// Splits "A;B;C" into its names, trimming blanks; empty names are dropped.
std::vector<std::string> SplitFieldNames(const std::string& names);

}  // namespace plat

// Calculated fields: computed columns whose compiled expression the cursor
// owns, evaluated over a record buffer with the cursor as column source.
// A computed value is stored in the field's own bytes of the record (the
// expression's type is the field's type).
#include <algorithm>
#include <cstring>

#include "engine/core/cursor/DataCursor.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/library/expression/ExpToken.h"
#include "engine/library/expression/ExpressionEvaluator.h"
#include "engine/library/system/ByteCoding.h"

namespace kestro {

namespace {

void ResolveColumn(void* context, const void* record, TExpToken& column) {
  static_cast<TDataCursor*>(context)->ResolveColumnValue(static_cast<const std::uint8_t*>(record), column);
}

// Marks an evaluation under way for the life of the scope.
class TEvaluationMark {
public:
  explicit TEvaluationMark(bool& flag) : flag_(flag), previous_(flag) { flag_ = true; }
  ~TEvaluationMark() { flag_ = previous_; }
  TEvaluationMark(const TEvaluationMark&) = delete;
  TEvaluationMark& operator=(const TEvaluationMark&) = delete;

private:
  bool& flag_;
  bool previous_;
};

}  // namespace

void TDataCursor::SetCalcExpression(std::int32_t fieldNo, std::unique_ptr<TExpToken> expression) {
  if (fieldNo < 1 || fieldNo > GetFieldCount())
    RaiseError(KESTRO_OUTOFRANGE);
  calcExpressions_.resize(fieldDefs_.size());
  calcExpressions_[std::size_t(fieldNo - 1)] = TExpTreePtr(expression.release());
  hasCalcFields_ = std::any_of(calcExpressions_.begin(), calcExpressions_.end(),
                               [](const TExpTreePtr& e) { return e != nullptr; });
}

TExpToken* TDataCursor::GetCalcExpression(std::int32_t fieldNo) {
  if (fieldNo < 1 || static_cast<std::size_t>(fieldNo) > calcExpressions_.size())
    return nullptr;
  return calcExpressions_[std::size_t(fieldNo - 1)].get();
}

void TDataCursor::CalcFields(std::uint8_t* record) {
  if (!hasCalcFields_ || evaluatingCalcFields_)
    return;
  TEvaluationMark mark(evaluatingCalcFields_);
  for (std::size_t i = 0; i < calcExpressions_.size() && i < fieldDefs_.size(); ++i) {
    TExpToken* expression = calcExpressions_[i].get();
    if (!expression)
      continue;
    EvaluateExpression(*expression, record, this, &ResolveColumn, localeId_);
    const TFieldDefinition& d = fieldDefs_[i];
    if (d.Offset + 1u + d.ValueSize > std::uint32_t(GetRecordBufferSize()))
      continue;  // a computed column without record bytes
    std::uint8_t* target = record + d.Offset;
    std::memset(target, 0, std::size_t(d.ValueSize) + 1);
    if (expression->IsNull || !expression->Value())
      continue;
    target[0] = 1;
    if (d.DataType == dtString) {
      const std::string_view text = expression->StringValue();
      std::memcpy(target + 1, text.data(), std::min<std::size_t>(text.size(), d.ValueSize > 0 ? d.ValueSize - 1u : 0));
    } else {
      const std::size_t size = std::min<std::size_t>(d.ValueSize, std::size_t(std::max(expression->DataSize(), 0)));
      std::memcpy(target + 1, expression->Value(), size);
    }
  }
}

void TDataCursor::ResolveColumnValue(const std::uint8_t* record, TExpToken& column) {
  TEvaluationMark mark(evaluatingCalcFields_);
  // The record is the table's record and the columns name the table's
  // fields, also under a field list a result assigned (where the cursor's
  // numbering is the result's): the table's definitions answer.
  const TFieldDefinition* d =
      table_ && column.FieldNumber > 0 ? DataFile().GetFieldDefinition(column.FieldNumber) : nullptr;
  if (!d)
    d = GetFieldDefinition(column.FieldNumber);
  if (!d || !record)
    RaiseError(KESTRO_INVALIDFIELDNAME, {}, column.ColumnName);
  const bool pseudo = d->FieldNo < 0;
  const std::uint8_t* value = pseudo ? record + d->Offset : record + d->Offset + 1;
  column.IsNull = !pseudo && record[d->Offset] == 0;
  if (d->DataType == dtBlob) {
    std::vector<std::uint8_t> contents;
    const std::int32_t first = LoadLE<std::int32_t>(value), identifier = LoadLE<std::int32_t>(value + 4);
    if (!column.IsNull && IsRemote()) {
      // The server holds the value: it is read through a copy of the
      // record, whose reference the open replaces by a handle.
      std::vector<std::uint8_t> copy(record, record + GetRecordBufferSize());
      TBlobOpen how;
      // The column names the table's field, which under an assigned field
      // list differs from the cursor's; without one the two are the same.
      how.TableField = true;
      const std::uint32_t size = OpenBlob(column.FieldNumber, copy.data(), bmReadOnly, how);
      contents.resize(size);
      const std::uint32_t read =
          size > 0 ? GetBlob(column.FieldNumber, copy.data(), 0, contents.data(), size, how.TableField) : 0;
      contents.resize(read);
      FreeBlob(column.FieldNumber, copy.data(), how.TableField);
    } else if (!column.IsNull && first > 0) {
      TBlobBuffer blob(this);
      blob.FieldDefinition = d;
      blob.FirstBlock = first;
      blob.BlobIdentifier = identifier;
      // True means the value changed under the read: once more, then give up.
      if (BlobFile().ReadBlobData(this, blob) && BlobFile().ReadBlobData(this, blob))
        RaiseError(KESTRO_MEMOCORRUPT);
      contents = std::move(blob.Contents());
    }
    const bool memo = d->SubType == stMemo;
    column.SetDataSize(static_cast<std::int32_t>(contents.size() + (memo ? 1 : 0)));
    if (!contents.empty())
      std::memcpy(column.Value(), contents.data(), contents.size());
    if (memo)
      column.Value()[contents.size()] = 0;
    return;
  }
  if (d->DataType == dtString) {
    const auto* text = reinterpret_cast<const char*>(value);
    column.SetStringValue(std::string_view(text, strnlen(text, d->ValueSize > 0 ? d->ValueSize - 1u : 0)));
    return;
  }
  column.SetDataSize(d->ValueSize);
  std::memcpy(column.Value(), value, d->ValueSize);
}

}  // namespace kestro

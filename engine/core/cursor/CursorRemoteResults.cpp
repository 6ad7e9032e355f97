// The result cursor of a remote SELECT. The server keeps the result (a
// table it filled, or a live view of the source table) under a cursor
// handle; the client's cursor learns it from the statement's replies and
// then reads it like any remote cursor. The calculated columns of a live
// result are computed here, from the expressions the server sends.
//
// Items, one parameter each:
//   description (PREPARESTMT reply of a SELECT): handle int32, table name
//     (its characters), Exclusive, TemporaryFiles, ResultTable, SourceTable
//     (1 byte each)
//   field list (end of the OPENCURSOR reply of a live result with chosen
//     columns): count int16, then per field its 768-byte definition and,
//     for a computed one, its expression's size int32 and the expression
//     (older node kinds up to 4.05)
//   state after a run (EXECUTESTMT reply of a SELECT): the cursor state
// A reply that is short, long or out of range is refused with 15002
// (KESTRO_UNCOMPRESS) before anything of it is used.
#include <cstring>
#include <string>
#include <vector>

#include "engine/components/EngineError.h"
#include "engine/core/cursor/CursorRemoteSupport.h"
#include "engine/core/cursor/DataCursor.h"
#include "engine/core/engine/DataEngine.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/sessions/DataSession.h"
#include "engine/library/expression/ExpressionWire.h"

namespace kestro {

namespace {

bool ReadFlag(TRemoteHandler& remote, TDataEngine& engine) {
  const auto value = ReadReplyValue<std::uint8_t>(remote, engine);
  if (value > 1)
    engine.RaiseError(KESTRO_UNCOMPRESS);
  return value != 0;
}

// Whether every column of the tree at Node names a field of the table with
// the field's type: an expression computes from the table's record.
bool ColumnsFit(const TExpToken* node, TDataFile& data) {
  if (!node)
    return true;
  if (node->Kind == ekColumn) {
    const TFieldDefinition* d = data.GetFieldDefinition(node->FieldNumber);
    if (!d || d->DataType != node->DataType)
      return false;
  }
  if (!ColumnsFit(node->Left, data) || !ColumnsFit(node->Right, data))
    return false;
  for (const TExpToken* argument : node->Arguments)
    if (!ColumnsFit(argument, data))
      return false;
  return true;
}

}  // namespace

void TDataCursor::ReadResultCursor() {
  if (isOpen_)
    RaiseError(KESTRO_TABLEOPEN);
  TRemoteHandler& remote = Remote();
  TDataEngine& engine = Engine();
  const auto handle = ReadReplyValue<std::int32_t>(remote, engine);
  const std::string name = remote.ReadReplyText();
  const bool exclusive = ReadFlag(remote, engine);
  const bool temporary = ReadFlag(remote, engine);
  const bool result = ReadFlag(remote, engine);
  const bool source = ReadFlag(remote, engine);
  // Handle 0 is no server cursor; a result is always a result table.
  if (handle == 0 || name.empty() || name.size() > 255 || !result)
    engine.RaiseError(KESTRO_UNCOMPRESS);
  SetTableName(name);
  RemoteHandle = handle;
  Exclusive = exclusive;
  TemporaryFiles = temporary;
  ResultTable = result;
  SourceTable = source;
}

void TDataCursor::ReadResultFieldDefs() {
  if (!table_)
    RaiseError(KESTRO_NOCURRREC);
  TRemoteHandler& remote = Remote();
  TDataEngine& engine = Engine();
  const auto count = ReadReplyValue<std::int16_t>(remote, engine);
  if (count < 0 || count >= kMaxCursorFields)
    engine.RaiseError(KESTRO_UNCOMPRESS);
  const TWireKinds kinds =
      GetServerVersion() <= cursor_remote::kOlderNodeKindsLastVersion ? TWireKinds::Older : TWireKinds::Current;
  std::vector<TFieldDefinition> fields(static_cast<std::size_t>(count));
  // The temporary trees go with this scope whatever happens.
  std::vector<TExpTreePtr> expressions(fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    TFieldDefinition& d = fields[i];
    ReadReplyExact(remote, engine, &d, sizeof d);
    if (d.Computed > 1)
      engine.RaiseError(KESTRO_UNCOMPRESS);
    if (!d.Computed)
      continue;
    const auto size = ReadReplyValue<std::int32_t>(remote, engine);
    const std::string bytes = remote.ReadReplyText();
    if (size <= 0 || bytes.size() != static_cast<std::size_t>(size))
      engine.RaiseError(KESTRO_UNCOMPRESS);
    TExpToken* tree = nullptr;
    const std::int32_t taken = ReadExpressionTree(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                                                  tree, kinds, nullptr, KESTRO_UNCOMPRESS);
    expressions[i].reset(tree);
    if (taken != size || !tree || !ColumnsFit(tree, DataFile()))
      engine.RaiseError(KESTRO_UNCOMPRESS);
  }
  bool sound = true;
  try {
    AssignFieldDefs(count, fields.data());
    // A column of the table's record must lie inside it (the checks set
    // the value sizes anew).
    for (const TFieldDefinition& d : fieldDefs_)
      sound = sound && (d.Computed || std::int32_t{d.Offset} + d.ValueSize + 1 <= recordSize_);
  } catch (const EKESTROEngineError&) {
    sound = false;
  }
  if (!sound) {
    // Definitions the engine would not take are a reply that does not hold
    // together; the cursor keeps the table's own list.
    CopyFieldDefinitions();
    engine.RaiseError(KESTRO_UNCOMPRESS);
  }
  for (std::size_t i = 0; i < expressions.size(); ++i)
    if (expressions[i])
      SetCalcExpression(static_cast<std::int32_t>(i + 1), std::unique_ptr<TExpToken>(expressions[i].release()));
}

void TDataCursor::ReadResultState() {
  FreeAllBlobs(true, true);
  DropFilter(nullptr, true);
  filtered_ = false;
  filtersChanged_ = false;
  keptReply_.clear();
  keptPosition_ = 0;
  ReadCursorState();
}

}  // namespace kestro

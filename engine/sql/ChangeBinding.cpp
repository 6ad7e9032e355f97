// The target columns of INSERT and UPDATE: each bound to the field of the
// table being changed (a star, or an INSERT without a column list, expanded
// into every visible field), paired with the values, the values typed
// against their columns, and the select list of INSERT ... SELECT turned
// into the value list.
#include <algorithm>

#include "engine/core/cursor/DataCursor.h"
#include "engine/library/expression/ExpressionVerifier.h"
#include "engine/library/text/LocaleCollation.h"
#include "engine/sql/DataQuery.h"

namespace kestro {

namespace {

// Works on two parallel lists: the value at index i of UpdateValues belongs to the column at index
// i of UpdateFields. BindTargetColumns resolves the columns and refuses lists of unequal length,
// so for INSERT ... SELECT, where the parser reads no values, BindInsertSelectValues has to fill
// UpdateValues first. VerifyTargetValues comes last, because it checks each value against the type
// that binding wrote into the column's node.
constexpr std::string_view kOnlyTargetColumns = "Only columns from the table being updated can be assigned a value";
// The message as the dialect has always worded it.
constexpr std::string_view kColumnCountMismatch = "The number of columns must match match the number of values";

void TypeColumnNode(TExpToken& node, const TUpdateField& field) {
  node.ColumnName = field.ColumnName;
  node.TableName = field.TableQualifier;
  node.FieldNumber = field.FieldNumber;
  node.DataType = field.DataType;
  node.SubType = field.SubType;
  node.SetDataSize(field.Size);
  node.Scale = field.Scale;
  if (field.SourceTable)
    node.Source = field.SourceTable->AsSource();
}

// Replaces the name and qualifier as written with the definition's spelling and the table's alias,
// and stores the stored-value size as Size. Run it before TypeColumnNode, which copies these
// members on to the node.
void TakeField(TUpdateField& field, TSourceTable& table, const TFieldDefinition& d) {
  field.SourceTable = &table;
  table.NoteFieldRead(d.FieldNo);
  field.TableQualifier = table.Alias;
  field.ColumnName = std::string(d.Name.View());
  field.FieldNumber = d.FieldNo;
  field.DataType = d.DataType;
  field.SubType = d.SubType;
  field.Size = d.ValueSize;
  field.Scale = d.Scale;
}

}  // namespace

// Appends in definition order, counting fields from 1, and adds nothing without an open cursor.
// Hidden fields leave gaps in the numbers but not in the list: with field 2 of 3 hidden, the
// columns are numbers 1 and 3, and the statement needs two values.
void TDataQuery::ExpandTargetColumns(TSourceTable& table, std::int32_t line, std::int32_t column) {
  if (!table.Cursor)
    return;
  for (std::int32_t n = 1; n <= table.Cursor->GetFieldCount(); ++n) {
    const TFieldDefinition* d = table.Cursor->GetFieldDefinition(n);
    if (!d || d->Hidden)
      continue;
    auto field = std::make_unique<TUpdateField>(this);
    TakeField(*field, table, *d);
    // No source text exists for a generated column, so its name serves; StoreTargetValue quotes
    // this text when a conversion fails.
    field->ItemText = field->ColumnName;
    field->ColumnNode.reset(new TExpToken);
    field->ColumnNode->Kind = ekColumn;
    field->ColumnNode->Text = field->ColumnName;
    field->ColumnNode->Query = this;
    // The position of the star it replaces, so that a later error on this column still points into
    // the statement.
    field->ColumnNode->Line = line;
    field->ColumnNode->Column = column;
    TypeColumnNode(*field->ColumnNode, *field);
    UpdateFields.push_back(std::move(field));
  }
}

// Relies on RaiseError not returning: the definition is dereferenced straight after the check that
// it was found.
void TDataQuery::BindTargetColumns(bool starAllowed) {
  TExpressionVerifier& verifier = Verifier();
  TSourceTable& target = *DriverTable();
  for (std::size_t i = 0; i < UpdateFields.size(); ++i) {
    TUpdateField& field = *UpdateFields[i];
    TExpToken* node = field.ColumnNode.get();
    // A star is accepted only where the caller allows it, and its qualifier, if written, must
    // match the target's alias.
    if (field.ColumnName == "*") {
      if (!starAllowed || (!field.TableQualifier.empty() && CompareShortText(field.TableQualifier, target.Alias) != 0))
        verifier.RaiseError(node, kOnlyTargetColumns);
      // Copied before the erase, which destroys the field and its node; neither reference may be
      // used after it.
      const std::int32_t line = node ? node->Line : 0;
      const std::int32_t column = node ? node->Column : 0;
      UpdateFields.erase(UpdateFields.begin() + static_cast<std::ptrdiff_t>(i));
      ExpandTargetColumns(target, line, column);
      break;  // a star is the whole column list
    }
    std::int16_t number = 0;
    // The lookup covers the query's source tables, so a column of a joined table may be found
    // here. It then differs from the target, d stays null and the assignment is refused.
    const TSourceTable* table = FindColumnTable(field.TableQualifier, field.ColumnName, false, number);
    const TFieldDefinition* d =
        table == &target && target.Cursor ? target.Cursor->FindTableFieldDef(field.ColumnName) : nullptr;
    if (!d)
      verifier.RaiseError(node, kOnlyTargetColumns);
    TakeField(field, target, *d);
    if (node)
      TypeColumnNode(*node, field);
  }
  // The error points at the column where the lists part. With 3 columns and 2 values that is
  // UpdateFields[2], the first column without a value; with surplus values it is the last column.
  if (UpdateFields.size() != UpdateValues.size()) {
    TExpToken* at = nullptr;
    if (UpdateValues.size() > UpdateFields.size())
      at = UpdateFields.empty() ? nullptr : UpdateFields.back()->ColumnNode.get();
    else
      at = UpdateFields[UpdateValues.size()]->ColumnNode.get();
    if (at)
      verifier.RaiseError(at, kColumnCountMismatch);
    verifier.RaiseErrorAt(0, 0, kColumnCountMismatch);
  }
  // Computed after star expansion, so that expanded BLOB columns count too. ExecuteUpdate reads it
  // to decide on reading rows back and releasing BLOBs.
  BlobColumnsAssigned = std::any_of(UpdateFields.begin(), UpdateFields.end(),
                                    [](const auto& field) { return field->DataType == dtBlob; });
}

// The values of INSERT ... SELECT pass through neither verifying branch; they only get the
// constant conversion and the type check against their column.
void TDataQuery::VerifyTargetValues(bool allowNull) {
  TExpressionVerifier& verifier = Verifier();
  const bool insertValues = StatementKind == skInsert && SubQueries.empty();
  for (std::size_t i = 0; i < UpdateValues.size() && i < UpdateFields.size(); ++i) {
    TExpToken* value = UpdateValues[i]->Expression.get();
    TExpToken* column = UpdateFields[i]->ColumnNode.get();
    if (!value || !column)
      continue;
    if (insertValues) {
      // A column reference in a VALUES row names nothing.
      verifier.SetColumnResolver(nullptr, nullptr);
      verifier.Verify(value, false, true);
    } else if (StatementKind == skUpdate) {
      // SET values may read columns, so names are resolved through this query, unlike the values
      // of a VALUES row.
      verifier.SetColumnResolver(this, &TDataQuery::ResolveSourceColumn);
      verifier.Verify(value, false, true);
    }
    verifier.ConvertDateTimeConstant(column, value);
    verifier.CheckCompatibleTypes(column, value, allowNull);
  }
}

// Clears the list first, so binding again does not double the values. Only the first VisibleCount
// items are taken, which requires the visible items to stand ahead of the others.
void TDataQuery::BindInsertSelectValues() {
  if (SubQueries.empty())
    return;
  TDataQuery& source = *SubQueries.front();
  UpdateValues.clear();
  for (std::size_t i = 0; i < source.VisibleCount(); ++i) {
    const TResultField& item = *source.SelectItems[i];
    auto value = std::make_unique<TUpdateValue>(this);
    value->ItemText = item.ItemText;
    if (source.LiveResult) {
      // A live source is evaluated on its table's own row, so the whole expression is needed; it
      // is copied because the value owns and frees its tree.
      value->Expression.reset(CopyExpressionTree(item.Expression.get()));
    } else {
      // A copied source has already computed its items, so the value is just a column of the
      // result table, found by ResultFieldNumber. ExecuteInsertSelect evaluates it against the row
      // read from there.
      auto* node = new TExpToken;
      value->Expression.reset(node);
      node->Kind = ekColumn;
      node->Text = item.Alias;
      node->ColumnName = item.Alias;
      node->TableName = item.TableQualifier;
      node->FieldNumber = static_cast<std::int16_t>(item.ResultFieldNumber);
      node->DataType = item.ResultDataType;
      node->SubType = item.ResultSubType;
      node->SetDataSize(item.ResultSize);
      node->Scale = item.ResultScale;
      node->Query = &source;
      if (item.Expression) {
        node->Line = item.Expression->Line;
        node->Column = item.Expression->Column;
      }
    }
    UpdateValues.push_back(std::move(value));
  }
}

}  // namespace kestro

// The readers of INSERT, UPDATE and DELETE: the changed table is source
// table 1, columns and values become TUpdateField / TUpdateValue items, an
// INSERT ... SELECT gets its source query (role 1), and every one accepts
// the COMMIT clause that lets execution commit in batches.
#include "engine/library/expression/ExpressionParser.h"
#include "engine/library/expression/ExpressionVerifier.h"
#include "engine/library/text/LocaleCollation.h"
#include "engine/sql/DataQuery.h"
#include "engine/sql/QueryStatement.h"

namespace kestro {

namespace {

// Reads each statement strictly left to right from the shared parser, appending columns and values
// to lists that are later paired by position. The changed table is read before anything that
// refers to it, and a missing column list is recorded as a star for binding to expand. Nothing is
// looked up in a table here; names, counts and types are settled afterwards. Each statement reader
// ends with CheckEndOfStatement, so leftover tokens are not silently ignored.
constexpr TParseOptions kInsertValueOptions = poPredicates | poParameters;
constexpr TParseOptions kUpdateValueOptions = poPredicates | poParameters | poQualifiedNames;

}  // namespace

// The item is put in the list before parsing, so the list owns it if the parser raises. The
// returned pointer is borrowed; it survives growth of the list, since only the owning pointers
// move.
TUpdateField* TDataQuery::ReadUpdateField() {
  TExpressionParser& parser = Parser();
  UpdateFields.push_back(std::make_unique<TUpdateField>(this));
  TUpdateField& field = *UpdateFields.back();
  parser.SaveItemStart();
  field.ColumnNode.reset(parser.ParsePrimary(poQualifiedNames));
  field.ItemText = parser.GetItemText();
  // Has to pass before the names are copied below: ParsePrimary can return something other than a
  // column.
  Verifier().RequireColumn(field.ColumnNode.get());
  field.ColumnName = field.ColumnNode->ColumnName;
  field.TableQualifier = field.ColumnNode->TableName;
  return &field;
}

// SaveItemStart and GetItemText must enclose the parse, as the text between them becomes ItemText.
// Only UPDATE passes true, allowing a table name before a column.
TUpdateValue* TDataQuery::ReadUpdateValue(bool qualifiedNames) {
  TExpressionParser& parser = Parser();
  UpdateValues.push_back(std::make_unique<TUpdateValue>(this));
  TUpdateValue& value = *UpdateValues.back();
  parser.SaveItemStart();
  value.Expression.reset(parser.ParseExpression(qualifiedNames ? kUpdateValueOptions : kInsertValueOptions));
  value.ItemText = parser.GetItemText();
  return &value;
}

// The star is a placeholder that BindTargetColumns swaps for the real columns. It compares
// ColumnName with "*", so that member must be set as well as the node's.
void TDataQuery::AddStarUpdateField() {
  TExpressionParser& parser = Parser();
  UpdateFields.push_back(std::make_unique<TUpdateField>(this));
  TUpdateField& field = *UpdateFields.back();
  parser.SaveTokenPosition();
  field.ColumnNode.reset(parser.NewToken());
  field.ColumnNode->Kind = ekColumn;
  field.ColumnNode->ColumnName.assign(1, '*');
  field.ColumnName.assign(1, '*');
  field.ItemText.assign(1, '*');
}

// AddSubQuery takes over ownership, and the raw pointer stays in use for the parse. The scope
// makes the source the parser's current query only until this method returns, so the clauses after
// it belong to the INSERT again.
void TDataQuery::ParseInsertSource() {
  auto owned = std::make_unique<TDataQuery>(Statement);
  TDataQuery* source = owned.get();
  source->RequestLive = true;
  source->Role = kRoleInsertSource;
  AddSubQuery(owned.release());
  TCurrentQueryScope scope(Parser(), source);
  source->Parse(this);
}

// An opening parenthesis after the table is ambiguous: it starts either a column list or a
// parenthesized SELECT, and the next word decides.
void TDataQuery::ParseInsert() {
  TExpressionParser& parser = Parser();
  RequestLive = true;
  RequireWord("INTO");
  std::int32_t counter = 1;
  TSourceTable* table = ReadSourceTable(counter);
  ReadCorrelationName(*table, {"EXCLUSIVE", "VALUES", "SELECT"});
  if (IsWord("EXCLUSIVE")) {
    table->Exclusive = true;
    Next();
  }
  // Set when the parenthesized SELECT has been consumed, so that no second VALUES or SELECT is
  // demanded.
  bool sourceRead = false;
  if (parser.TokenType() == '(') {
    Next();
    if (IsWord("SELECT")) {
      AddStarUpdateField();
      ParseInsertSource();
      RequireChar(')');
      sourceRead = true;
    } else {
      for (;;) {
        ReadUpdateField();
        if (parser.TokenType() != ',')
          break;
        Next();
      }
      RequireChar(')');
    }
  } else {
    AddStarUpdateField();
  }
  if (!sourceRead) {
    if (IsWord("VALUES")) {
      Next();
      RequireChar('(');
      for (;;) {
        ReadUpdateValue(false);
        if (parser.TokenType() != ',')
          break;
        Next();
      }
      RequireChar(')');
    } else {
      if (!IsWord("SELECT"))
        parser.RaiseExpected("VALUES or SELECT");
      ParseInsertSource();
    }
  }
  ParseCommitClause();
  CheckEndOfStatement();
}

// Each pass of the SET loop adds one column and one value, so the two lists leave here with equal
// lengths.
void TDataQuery::ParseUpdate() {
  TExpressionParser& parser = Parser();
  RequestLive = true;
  if (!parser.IsNameToken())
    parser.RaiseExpected("table name");
  std::int32_t counter = 1;
  TSourceTable* table = ReadSourceTable(counter);
  ReadCorrelationName(*table, {"EXCLUSIVE", "SET"});
  if (IsWord("EXCLUSIVE")) {
    table->Exclusive = true;
    Next();
  }
  RequireWord("SET");
  for (;;) {
    ReadUpdateField();
    RequireChar('=');
    ReadUpdateValue(true);
    if (parser.TokenType() != ',')
      break;
    Next();
  }
  if (IsWord("FROM")) {
    Next();
    ParseTableReferences({"EXCLUSIVE", "LEFT", "RIGHT", "INNER", "JOIN", "WHERE", "COMMIT", "NOJOINOPTIMIZE"}, true);
  }
  ParseWhere();
  ParseCommitClause();
  // The clause order is fixed: WHERE, then COMMIT, then the join options.
  ParseJoinOptions();
  CheckEndOfStatement();
}

// Reads the updated table's second mention, inside FROM. It adds no source table but checks that
// name and correlation name agree with table 1. Opening parentheses are added to the caller's
// count, and closing them is left to the caller.
void TDataQuery::ParseUpdateFromTable(std::int32_t& parentheses) {
  TExpressionParser& parser = Parser();
  while (parser.TokenType() == '(') {
    ++parentheses;
    Next();
  }
  TSourceTable& updated = *SourceTables.front();
  // The name is compared where it was written; the raise quotes it whole.
  parser.SaveTokenPosition();
  if (!parser.IsNameToken())
    parser.RaiseExpected("table name");
  std::string name = parser.GetTokenValue();
  Next();
  if (parser.TokenType() == '\\') {
    Next();
    if (!parser.IsNameToken())
      parser.RaiseExpected("table name");
    // Joined back into one path, because the comparison below takes the file title from the whole
    // name.
    name.append(1, '\\').append(parser.GetTokenValue());
    Next();
  }
  if (CompareShortText(ExtractFileTitle(ConvertSlashes(name), DataExtension()), updated.TableName) != 0)
    parser.RaiseExpected("UPDATE table name", true);

  const bool withAs = IsWord("AS");
  if (withAs)
    Next();
  // After AS a name is required, even one in the list. Without AS a listed word ends the table, so
  // in "FROM orders LEFT" LEFT is left for the join. When no correlation name is written, none is
  // compared.
  if (withAs || (parser.IsNameToken() &&
                 !IsAnyWord({"EXCLUSIVE", "LEFT", "RIGHT", "INNER", "JOIN", "WHERE", "COMMIT", "NOJOINOPTIMIZE"}))) {
    if (!parser.IsNameToken())
      parser.RaiseExpected("table correlation name");
    if (CompareShortText(parser.GetTokenValue(), updated.Alias) != 0)
      parser.RaiseExpected("UPDATE table correlation name");
    Next();
  }
  if (IsWord("EXCLUSIVE")) {
    updated.Exclusive = true;
    Next();
  }
}

// Makes no column or value items. The last argument is false, where UPDATE passes true, as no
// table has been read before FROM.
void TDataQuery::ParseDelete() {
  RequestLive = true;
  RequireWord("FROM");
  ParseTableReferences({"EXCLUSIVE", "LEFT", "RIGHT", "INNER", "JOIN", "WHERE", "COMMIT", "NOJOINOPTIMIZE"}, false);
  ParseWhere();
  ParseCommitClause();
  ParseJoinOptions();
  CheckEndOfStatement();
}

// Accepts INTERVAL n, INTERVAL n FLUSH or FLUSH alone; a bare COMMIT raises. FLUSH followed by
// INTERVAL is not read as one clause.
void TDataQuery::ParseCommitClause() {
  if (!IsWord("COMMIT"))
    return;
  Next();
  if (IsWord("INTERVAL")) {
    Next();
    // The range is not tested here: INTERVAL 0 parses, and TChangeTransaction raises on it. The
    // flag tells a written number from none, in which case an own transaction works out its
    // interval from the buffer settings.
    CommitInterval = ReadInteger();
    CommitIntervalGiven = true;
    if (IsWord("FLUSH")) {
      CommitFlush = true;
      Next();
    }
  } else if (IsWord("FLUSH")) {
    CommitFlush = true;
    Next();
  } else {
    Parser().RaiseExpected("INTERVAL and/or FLUSH");
  }
}

}  // namespace kestro

// The statement reader: the kind of a statement from its first words, the
// end-of-statement rule and the error context, the small readers every
// clause shares, and the SELECT clauses (items, INTO, FROM with joins,
// WHERE, GROUP BY, HAVING, ORDER BY, trailing options, set operations).
// Expressions inside clauses are read by the statement's expression parser.
#include <algorithm>
#include <charconv>
#include <cstring>

#include "engine/core/engine/DataLocale.h"
#include "engine/library/expression/ExpressionParser.h"
#include "engine/library/expression/ExpressionText.h"
#include "engine/library/expression/ExpressionVerifier.h"
#include "engine/library/system/Win1252Case.h"
#include "engine/library/text/DataTypes.h"
#include "engine/library/text/LocaleCollation.h"
#include "engine/sql/DataQuery.h"
#include "engine/sql/QueryStatement.h"
#include "engine/sql/SqlServices.h"

namespace kestro {

namespace {

// The sets differ by clause: aggregates are accepted in select items and HAVING but not in WHERE
// or ON, sub-selects in WHERE alone, and the star in select items alone. Adding a flag here
// changes what ParseExpression accepts for that clause.
constexpr TParseOptions kSelectItemOptions = poAggregates | poStar | poPredicates | poQualifiedNames;
constexpr TParseOptions kWhereOptions = poPredicates | poParameters | poSubSelects | poQualifiedNames;
constexpr TParseOptions kJoinOptions = poPredicates | poParameters | poQualifiedNames;
constexpr TParseOptions kHavingOptions = poAggregates | poPredicates | poQualifiedNames;

// Used as the expected-word text when ReadStatementKind matches nothing, so a statement word added
// there must be added here too.
constexpr std::string_view kFirstWords =
    "SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, RENAME, EMPTY, OPTIMIZE, EXPORT, IMPORT, VERIFY, "
    "REPAIR, UPGRADE, START, ROLLBACK, or COMMIT";

// Offset of the current token in the parser's text.
std::size_t TokenOffset(const TExpressionParser& parser) {
  // The token text is a view into the parser's own text, which is what makes the pointer
  // subtraction below valid.
  const std::string_view token = parser.GetTokenText();
  if (token.empty())
    return parser.GetText().size();  // only the end of the text has no token text
  return static_cast<std::size_t>(token.data() - parser.GetText().data());
}

// Maps the operator of a call to the kind stored in a result field. An operator without a case
// gives akNone, so a new aggregate operator needs its own case here.
std::uint8_t AggregateKindOf(std::uint8_t op) {
  switch (op) {
    case opSum:
      return akSum;
    case opRunSum:
      return akRunSum;
    case opMin:
      return akMin;
    case opMax:
      return akMax;
    case opAvg:
      return akAvg;
    case opStdDev:
      return akStdDev;
    case opCount:
      return akCount;
    default:
      return akNone;
  }
}

// The value of an integer constant key as a 16-bit column number.
std::uint16_t KeyColumnNumber(const TExpToken& node) {
  // The node must already have passed CheckInteger, because its value bytes are read raw: four
  // bytes for dtInteger, eight otherwise.
  std::int64_t number = 0;
  if (node.DataType == dtInteger) {
    std::int32_t small = 0;
    std::memcpy(&small, node.Value(), sizeof small);
    number = small;
  } else {
    std::memcpy(&number, node.Value(), sizeof number);
  }
  // Clamped before narrowing, so an oversized number cannot wrap onto a real column: 65537 becomes
  // 65535 instead of 1, and -3 becomes 0.
  return static_cast<std::uint16_t>(std::clamp<std::int64_t>(number, 0, 0xFFFF));
}

bool IsAggregateCall(const TExpToken* node) {
  return node && node->Kind == ekFunction && IsAggregateOperator(node->Operator);
}

// The children of a node in text order: Left, Right, then the arguments.
template <typename F>
void ForEachChild(TExpToken* node, F&& f) {
  // Direct children only; a caller that needs the whole subtree walks down itself, as
  // BindAggregatesInExpression does.
  if (node->Left)
    f(node->Left);
  if (node->Right)
    f(node->Right);
  // Argument slots may be null and are skipped, so a callback can use its pointer unchecked.
  for (TExpToken* argument : node->Arguments)
    if (argument)
      f(argument);
}

}  // namespace

// Makes the given query the parser's current one for the lifetime of the object. The previous
// query is kept, so scopes can nest.
TDataQuery::TCurrentQueryScope::TCurrentQueryScope(TExpressionParser& parser, TDataQuery* query)
    : parser_(parser), previous_(parser.CurrentQuery) {
  parser_.CurrentQuery = query;
}

// Runs during unwinding as well, so a parse error inside a nested query still puts the outer query
// back.
TDataQuery::TCurrentQueryScope::~TCurrentQueryScope() { parser_.CurrentQuery = previous_; }

// ---------------------------------------------------------------------------
// Small readers

TExpressionParser& TDataQuery::Parser() const { return Statement->Parser(); }

TExpressionVerifier& TDataQuery::Verifier() const { return Statement->Verifier(); }

// A set branch or sub-select shares the Statement of its outer query but is not the query that the
// statement holds, so this is false for it.
bool TDataQuery::IsRoot() const { return Statement && Statement->Query() == this; }

std::string TDataQuery::DataExtension() const { return SqlExpressionServices().TableDataExtension(); }

bool TDataQuery::IsWord(std::string_view word) const { return Parser().IsKeyword(word); }

bool TDataQuery::IsAnyWord(std::initializer_list<std::string_view> words) const {
  for (std::string_view word : words)
    if (Parser().IsKeyword(word))
      return true;
  return false;
}

void TDataQuery::Next() { Parser().NextToken(); }

// Checks the current token and then steps past it. Parser().ExpectKeyword alone, used elsewhere,
// checks without advancing.
void TDataQuery::RequireWord(std::string_view word) {
  Parser().ExpectKeyword(word);
  Next();
}

// Single-character tokens use the character code as their token type, hence the plain cast.
void TDataQuery::RequireChar(char ch) { Parser().ConsumeTokenType(static_cast<std::uint8_t>(ch)); }

// The value is copied out before Next(), since the parser's token value belongs to the current
// token.
std::string TDataQuery::ReadName(std::string_view what) {
  if (!Parser().IsNameToken())
    Parser().RaiseExpected(what);
  std::string name = Parser().GetTokenValue();
  Next();
  return name;
}

// Accepts one optional qualifier and returns both parts as a single string: Sales\Orders comes
// back with the backslash in it.
std::string TDataQuery::ReadTableName() {
  std::string name = ReadName("table name");
  if (Parser().TokenType() == '\\') {
    Next();
    name.append(1, '\\').append(ReadName("table name"));
  }
  return name;
}

std::int32_t TDataQuery::ReadInteger() {
  TExpressionParser& parser = Parser();
  std::int32_t value = 0;
  const std::string_view text = parser.GetTokenText();
  const char* end = text.data() + text.size();
  // The token must be an integer and the conversion must consume all of its text.
  if (parser.TokenType() != ttInteger || std::from_chars(text.data(), end, value).ptr != end)
    parser.RaiseExpected("Integer");
  Next();
  return value;
}

std::string TDataQuery::ReadString(std::string_view what) {
  if (!Parser().IsStringToken())
    Parser().RaiseExpected(what);
  std::string text = Parser().GetTokenValue();
  Next();
  return text;
}

// An absent IF consumes nothing and leaves the flag as it was. Once IF is seen, EXISTS is
// mandatory.
void TDataQuery::ReadIfExists() {
  if (!IsWord("IF"))
    return;
  Next();
  RequireWord("EXISTS");
  IfExists = true;
}

void TDataQuery::ReadIfNotExists() {
  if (!IsWord("IF"))
    return;
  Next();
  RequireWord("NOT");
  RequireWord("EXISTS");
  IfNotExists = true;
}

// A semicolon is consumed and ends the check; what follows it is not looked at here. Without one,
// the text itself must end.
void TDataQuery::CheckEndOfStatement() {
  TExpressionParser& parser = Parser();
  if (parser.TokenType() == ';') {
    Next();
    return;
  }
  if (parser.TokenType() != ttEnd)
    parser.RaiseExpected("end of statement");
}

// ---------------------------------------------------------------------------
// The statement

void TDataQuery::Parse(TDataQuery* parent) {
  if (Executed)
    return;
  Parent = parent;
  TExpressionParser& parser = Parser();
  // Sub-selects nest through the parse routines: a bound keeps any text
  // from exhausting the stack.
  int depth = 0;
  // Counts the enclosing queries: 0 for the root, 2 for a sub-select within a sub-select. The
  // branches of one set chain share a parent, so a long UNION list does not add depth.
  for (const TDataQuery* outer = parent; outer; outer = outer->Parent)
    ++depth;
  if (depth > kMaxNesting)
    parser.RaiseInvalidExpression();
  // A nested query names itself in its errors; the enclosing statement's
  // later errors name the statement again.
  const std::string outerContext = parser.Context;
  const std::string outerVerifierContext = Verifier().Context;
  std::size_t start;
  // An opening parenthesis can introduce nothing but a SELECT. The start is taken after it, and
  // Parenthesized tells ParseSelect to require the closing one.
  if (parser.TokenType() == '(') {
    Next();
    start = TokenOffset(parser);
    parser.SaveStatementStart();
    // Kept in step with SaveStatementStart in both branches, because the end of the text is
    // computed from this offset further down.
    Statement->ParserStatementStart = start;
    parser.SaveItemStart();
    Parenthesized = true;
    parser.ExpectKeyword("SELECT");
    StatementKind = skSelect;
  } else {
    start = TokenOffset(parser);
    parser.SaveStatementStart();
    Statement->ParserStatementStart = start;
    parser.SaveItemStart();
    ReadStatementKind();
  }
  // Both paths above leave the last word of the kind as the current token, such as TABLE in DROP
  // TABLE, and it is consumed here. The clause parsers therefore start right after it.
  Next();
  // Upper-cased so that errors read the same however the statement was typed: "select" gives
  // "SELECT SQL statement".
  std::string context = parser.GetItemText();
  for (char& c : context)
    c = Win1252ToUpper(c);
  context.append(" SQL statement");
  parser.Context = context;
  Verifier().Context = std::move(context);

  switch (StatementKind) {
    case skSelect:
      ParseSelect();
      break;
    case skInsert:
      ParseInsert();
      break;
    case skUpdate:
      ParseUpdate();
      break;
    case skDelete:
      ParseDelete();
      break;
    case skCreateTable:
      ParseCreateTable();
      break;
    case skAlterTable:
      ParseAlterTable();
      break;
    case skCreateIndex:
      ParseCreateIndex();
      break;
    case skStartTransaction:
    case skRollback:
    case skCommit:
      ParseTransactionStatement();
      break;
    // The remaining kinds, DROP INDEX among them, share one reader.
    default:
      ParseTableStatement();
      break;
  }

  // From the start to the end of the last consumed token. The parser keeps
  // that end relative to its saved statement start, which a nested query
  // may have moved; the statement knows where it stands.
  const std::size_t end = Statement->ParserStatementStart + parser.GetStatementText().size();
  // The comparison keeps the unsigned subtraction from wrapping to a huge length.
  StatementText = std::string(parser.GetText().substr(start, end > start ? end - start : 0));
  if (parent) {
    parser.Context = outerContext;
    Verifier().Context = outerVerifierContext;
  }
}

// Sets StatementKind and leaves the last word it recognized as the current token, because Parse
// advances past it. A new branch must do the same: check with ExpectKeyword or IsWord, not
// RequireWord.
void TDataQuery::ReadStatementKind() {
  TExpressionParser& parser = Parser();
  // A nested query (set branch, INSERT source, sub-select) is a SELECT.
  if (Parent) {
    parser.ExpectKeyword("SELECT");
    StatementKind = skSelect;
    return;
  }
  struct TTableWord {
    std::string_view Word;
    std::uint8_t Kind;
  };
  static constexpr TTableWord kTableWords[] = {
      {"ALTER", skAlterTable},   {"EMPTY", skEmptyTable},     {"OPTIMIZE", skOptimizeTable},
      {"EXPORT", skExportTable}, {"IMPORT", skImportTable},   {"VERIFY", skVerifyTable},
      {"REPAIR", skRepairTable}, {"UPGRADE", skUpgradeTable}, {"RENAME", skRenameTable},
  };
  if (IsWord("SELECT")) {
    StatementKind = skSelect;
  } else if (IsWord("INSERT")) {
    StatementKind = skInsert;
  } else if (IsWord("UPDATE")) {
    StatementKind = skUpdate;
  } else if (IsWord("DELETE")) {
    StatementKind = skDelete;
  } else if (IsWord("CREATE")) {
    Next();
    if (IsWord("TABLE")) {
      StatementKind = skCreateTable;
    } else if (IsWord("INDEX")) {
      StatementKind = skCreateIndex;
    } else if (IsWord("UNIQUE")) {
      // UNIQUE and NOCASE can only lead to an index, so the kind is settled here and the words
      // after them are left to ParseCreateIndex.
      StatementKind = skCreateIndex;
      UniqueIndex = true;
    } else if (IsWord("NOCASE")) {
      StatementKind = skCreateIndex;
      NoCaseIndex = true;
    } else {
      parser.RaiseExpected("TABLE, INDEX, UNIQUE, or NOCASE");
    }
  } else if (IsWord("DROP")) {
    Next();
    if (IsWord("TABLE"))
      StatementKind = skDropTable;
    else if (IsWord("INDEX"))
      StatementKind = skDropIndex;
    else
      parser.RaiseExpected("TABLE or INDEX");
  } else if (IsWord("START")) {
    Next();
    parser.ExpectKeyword("TRANSACTION");
    StatementKind = skStartTransaction;
  } else if (IsWord("ROLLBACK")) {
    StatementKind = skRollback;
  } else if (IsWord("COMMIT")) {
    StatementKind = skCommit;
  } else {
    // These words are all followed by TABLE, so the table supplies the kind and the check is
    // shared.
    for (const TTableWord& entry : kTableWords) {
      if (IsWord(entry.Word)) {
        Next();
        parser.ExpectKeyword("TABLE");
        StatementKind = entry.Kind;
        return;
      }
    }
    parser.RaiseExpected(kFirstWords);
  }
}

// ---------------------------------------------------------------------------
// SELECT

void TDataQuery::ParseSelect() {
  TExpressionParser& parser = Parser();
  // @@IDENTITY arrives as two '@' tokens and a word. This form has no FROM or other clauses, so it
  // returns before they are read.
  if (parser.TokenType() == '@') {
    Next();
    RequireChar('@');
    RequireWord("IDENTITY");
    SelectIdentity = true;
    if (!Parent)
      CheckEndOfStatement();
    return;
  }
  if (IsWord("ALL"))
    Next();
  if (IsWord("DISTINCT")) {
    Distinct = true;
    Next();
  }
  for (;;) {
    SelectItems.push_back(std::make_unique<TResultField>(this));
    ParseSelectItem(*SelectItems.back());
    if (parser.TokenType() != ',')
      break;
    Next();
  }
  // True for a lone star; a star listed beside other items does not count.
  SelectAll = SelectItems.size() == 1 && SelectItems.front()->ColumnName == "*";
  ParseInto();
  RequireWord("FROM");
  // The listed words are not taken as a table alias when AS is absent: without WHERE in the list,
  // "FROM Orders WHERE" would name the table WHERE. An INSERT source also excludes COMMIT, so that
  // the word stays for the INSERT statement.
  if (Role == kRoleInsertSource)
    ParseTableReferences({"EXCLUSIVE", "LEFT", "RIGHT", "INNER", "JOIN", "WHERE", "ORDER", "GROUP", "HAVING", "TOP",
                          "RANGE", "ENCRYPTED", "LOCALE", "NOJOINOPTIMIZE", "UNION", "INTERSECT", "EXCEPT", "COMMIT"},
                         false);
  else
    ParseTableReferences({"EXCLUSIVE", "LEFT", "RIGHT", "INNER", "JOIN", "WHERE", "ORDER", "GROUP", "HAVING", "TOP",
                          "RANGE", "ENCRYPTED", "LOCALE", "NOJOINOPTIMIZE", "UNION", "INTERSECT", "EXCEPT"},
                         false);
  ParseWhere();
  ParseGroupBy();
  ParseHaving();
  // In "a UNION b ORDER BY 1" the ordering applies to the combined result, so b leaves it unread
  // and ParseSetOperations reads it for a.
  if (!IsSetBranch())
    ParseOrderBy();
  ParseTrailingOptions();
  if (Parenthesized)
    RequireChar(')');
  if (IsSetBranch())
    return;
  // An explicit ORDER BY closes the query, so no set operation may follow it. The key added for an
  // IN sub-select does not count as one.
  if (!HasOrderBy || ImplicitOrderBy)
    ParseSetOperations();
  if (Role == kRoleStatement && !Parent)
    CheckEndOfStatement();
}

// Reads one item with its optional alias, then sorts it into one of four cases: plain column, bare
// aggregate call, expression containing aggregates, or other computed expression. The bare call
// must be tested before ContainsAggregate, because SUM(Qty) needs no hidden field while SUM(Qty) /
// 2 does.
void TDataQuery::ParseSelectItem(TResultField& item) {
  TExpressionParser& parser = Parser();
  parser.SaveItemStart();
  item.Expression.reset(parser.ParseExpression(kSelectItemOptions));
  if (IsWord("AS")) {
    // After AS any primary is read, and RequireColumn below rejects whatever is not a name.
    // Without AS, INTO and FROM must not be swallowed as aliases.
    Next();
    item.AliasNode.reset(parser.ParsePrimary(0));
  } else if (parser.IsNameToken() && !IsWord("INTO") && !IsWord("FROM")) {
    item.AliasNode.reset(parser.ParsePrimary(0));
  }
  const std::string text = parser.GetItemText();
  TExpToken* expression = item.Expression.get();
  if (expression->Kind == ekColumn) {
    item.Computed = false;
    item.ItemText = text;
    item.TableQualifier = expression->TableName;
    item.SetColumnName(expression->ColumnName);
  } else if (IsAggregateCall(expression)) {
    ClassifyAggregate(item, *expression, text);
  } else if (ContainsAggregate(expression)) {
    BindAggregatesInExpression(expression);
    item.Computed = true;
    item.AggregateInExpression = true;
    item.ItemText = text;
    HasComputedColumns = true;
    HasAggregateExpressions = true;
  } else {
    item.Computed = true;
    item.ItemText = text;
    HasComputedColumns = true;
  }
  // Applied last because ClassifyAggregate clears the alias for a column argument: SUM(Qty) AS
  // Total ends with Qty as its column name and Total as its alias.
  if (item.AliasNode) {
    Verifier().RequireColumn(item.AliasNode.get());
    item.Alias = item.AliasNode->ColumnName;
    item.AliasImplicit = false;
  }
}

// Fills the aggregate part of a field from a call node, for both visible items and the hidden ones
// made by BindAggregatesInExpression. A call without an argument gets its kind and flags and
// nothing more.
void TDataQuery::ClassifyAggregate(TResultField& item, const TExpToken& node, std::string_view text) {
  const TExpToken* argument = node.GetArgument(0);
  if (argument && ContainsAggregate(argument)) {
    // At the inner aggregate: the first one left to right.
    const TExpToken* inner = argument;
    while (inner && !IsAggregateCall(inner)) {
      const TExpToken* next = nullptr;
      ForEachChild(const_cast<TExpToken*>(inner), [&next](TExpToken* child) {
        if (!next && ContainsAggregate(child))
          next = child;
      });
      inner = next;
    }
    if (!inner)
      inner = argument;
    Verifier().RaiseErrorAt(inner->Line, inner->Column, "Invalid nesting of aggregate functions");
  }
  item.AggregateKind = AggregateKindOf(node.Operator);
  if (item.AggregateKind == akRunSum)
    HasRunSum = true;
  else if (item.AggregateKind == akAvg)
    HasAvg = true;
  else if (item.AggregateKind == akStdDev)
    HasStdDev = true;
  if (!argument)
    return;
  // A column argument keeps the field tied to that column; any other argument, as in SUM(Qty *
  // Price), makes it computed.
  if (argument->Kind == ekColumn) {
    item.Computed = false;
    item.TableQualifier = argument->TableName;
    item.ColumnName = argument->ColumnName;
    item.ItemText = std::string(text);
    item.Alias.clear();
  } else {
    item.Computed = true;
    item.ItemText = std::string(text);
    HasComputedColumns = true;
  }
}

// Gives every aggregate call in a mixed expression its own hidden result field and links the call
// to it. SUM(Qty) / COUNT(Id) adds two hidden fields, SUM first, and the division then works on
// their results.
void TDataQuery::BindAggregatesInExpression(TExpToken* node) {
  // An explicit stack: a select expression may be a long chain of operators.
  std::vector<TExpToken*> pending{node};
  while (!pending.empty()) {
    TExpToken* current = pending.back();
    pending.pop_back();
    if (IsAggregateCall(current)) {
      auto hidden = std::make_unique<TResultField>(this);
      hidden->Hidden = true;
      // The field owns a copy of the call, while the original node stays in the select expression
      // and reaches the field through Source.
      hidden->Expression.reset(CopyExpressionTree(current));
      TResultField* item = hidden.get();
      HiddenAggregates.push_back(std::move(hidden));
      ClassifyAggregate(*item, *item->Expression, ExpressionToText(current));
      current->Source = item;
      // The arguments of the call are not visited, so columns inside it are allowed. A column met
      // outside one raises: SUM(Qty) + Price fails at Price.
      continue;
    }
    if (current->Kind == ekColumn)
      Verifier().RaiseErrorAt(current->Line, current->Column, "Invalid use of non-aggregated column in expression");
    // Pushed in reverse, so children are visited in text order.
    std::vector<TExpToken*> children;
    ForEachChild(current, [&children](TExpToken* child) { children.push_back(child); });
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
}

void TDataQuery::ParseInto() {
  if (!IsWord("INTO"))
    return;
  // Only the statement's own query may name a target table; a sub-select or set branch with INTO
  // is an error.
  if (!IsRoot())
    Parser().RaiseInvalidExpression();
  Next();
  RequestLive = false;
  TargetTable = ReadTableName();
}

// The counter is shared by reference between the comma list and the joins, so numbers follow text
// order: "a JOIN b ON ..., c" gives 1, 2, 3. The position is saved before the name is read, so
// later errors point at the table name.
TSourceTable* TDataQuery::ReadSourceTable(std::int32_t& counter) {
  TExpressionParser& parser = Parser();
  auto table = std::make_unique<TSourceTable>(this);
  table->Number = static_cast<std::uint16_t>(counter++);
  table->Line = parser.LineNo();
  table->Column = parser.GetTokenColumn();
  TSourceTable* result = table.get();
  SourceTables.push_back(std::move(table));
  result->SetTableName(ReadTableName());
  return result;
}

// After AS, the words in noAlias are not consulted; they matter only for a bare name, where the
// next word could be the start of a clause.
void TDataQuery::ReadCorrelationName(TSourceTable& table, std::initializer_list<std::string_view> noAlias) {
  TExpressionParser& parser = Parser();
  if (IsWord("AS")) {
    Next();
    table.SetAlias(ReadName("table correlation name"));
  } else if (parser.IsNameToken() && !IsAnyWord(noAlias)) {
    table.SetAlias(ReadName("table correlation name"));
  }
}

void TDataQuery::ParseTableReferences(std::initializer_list<std::string_view> noAlias, bool updateFrom) {
  TExpressionParser& parser = Parser();
  std::int32_t counter = static_cast<std::int32_t>(SourceTables.size()) + 1;
  std::int32_t parentheses = 0;
  bool first = true;
  for (;;) {
    if (first && updateFrom) {
      ParseUpdateFromTable(parentheses);
    } else {
      while (parser.TokenType() == '(') {
        // Opening parentheses are only counted here; ParseJoins closes them after the ON
        // conditions.
        ++parentheses;
        Next();
      }
      TSourceTable* table = ReadSourceTable(counter);
      ReadCorrelationName(*table, noAlias);
      if (IsWord("EXCLUSIVE")) {
        table->Exclusive = true;
        Next();
      }
      CheckDuplicateAlias(table->Alias, table);
    }
    first = false;
    ParseJoins(counter, parentheses);
    if (parser.TokenType() != ',')
      break;
    // A comma list counts as a join, just as the JOIN keyword does.
    HasJoins = true;
    Next();
  }
}

// Reads a run of joins following one table. In "((a JOIN b ON ...) JOIN c ON ...)" the count
// enters as 2, drops to 1 after the first condition and to 0 after the second.
void TDataQuery::ParseJoins(std::int32_t& counter, std::int32_t& parentheses) {
  TExpressionParser& parser = Parser();
  if (!IsAnyWord({"JOIN", "INNER", "RIGHT", "LEFT"}))
    return;
  do {
    std::uint8_t type = jtInner;
    if (IsWord("INNER")) {
      Next();
    } else if (IsWord("LEFT") || IsWord("RIGHT")) {
      // The type must be read before Next(), while LEFT or RIGHT is still the current token. OUTER
      // is optional and changes nothing.
      type = IsWord("LEFT") ? jtLeftOuter : jtRightOuter;
      Next();
      if (IsWord("OUTER"))
        Next();
    }
    parser.ExpectKeyword("JOIN");
    HasJoins = true;
    Next();
    TSourceTable* table = ReadSourceTable(counter);
    if (IsWord("AS")) {
      Next();
      // Fewer words are barred as aliases here than after FROM, because ON must follow and no
      // clause can start yet.
      table->SetAlias(ReadName("table correlation name"));
    } else if (parser.IsNameToken() && !IsAnyWord({"EXCLUSIVE", "ON"})) {
      table->SetAlias(ReadName("table correlation name"));
    }
    if (IsWord("EXCLUSIVE")) {
      table->Exclusive = true;
      Next();
    }
    CheckDuplicateAlias(table->Alias, table);
    RequireWord("ON");
    auto join = std::make_unique<TJoinExpression>(this);
    join->JoinType = type;
    join->Table = table;
    TJoinExpression* added = join.get();
    JoinExpressions.push_back(std::move(join));
    added->Condition.reset(parser.ParseExpression(kJoinOptions));
    // Stops at zero, so the parenthesis that closes an enclosing sub-select is left for
    // ParseSelect.
    while (parentheses > 0 && parser.TokenType() == ')') {
      Next();
      --parentheses;
    }
  } while (IsAnyWord({"JOIN", "INNER", "LEFT", "RIGHT"}));
  if (IsWord("FULL"))
    parser.RaiseInvalidExpression();
  if (parentheses > 0)
    parser.RaiseExpectedChar(')');
}

// Compares the new table with the others already read, skipping itself. The error is placed at the
// other table with the same name.
void TDataQuery::CheckDuplicateAlias(std::string_view name, const TSourceTable* table) {
  for (const auto& other : SourceTables) {
    if (other.get() == table || CompareShortText(other->Alias, name) != 0)
      continue;
    std::string message("Duplicate table or table correlation name ");
    message.append(name);
    Verifier().RaiseErrorAt(other->Line, other->Column, message);
  }
}

void TDataQuery::ParseWhere() {
  if (!IsWord("WHERE"))
    return;
  HasWhere = true;
  Next();
  Where.reset(Parser().ParseExpression(kWhereOptions));
}

void TDataQuery::ParseGroupBy() {
  TExpressionParser& parser = Parser();
  if (!IsWord("GROUP"))
    return;
  Next();
  RequireWord("BY");
  HasGroupBy = true;
  for (;;) {
    GroupByItems.push_back(std::make_unique<TGroupByField>(this));
    TGroupByField& key = *GroupByItems.back();
    parser.SaveItemStart();
    key.Expression.reset(parser.ParsePrimary(poQualifiedNames));
    key.ItemText = parser.GetItemText();
    const TExpToken* node = key.Expression.get();
    // A key is a column or an integer constant. The constant is a column number, so GROUP BY 2
    // stores 2; whether such a column exists is not checked here.
    Verifier().RequireColumnOrConstant(node);
    if (node->Kind == ekColumn) {
      key.ColumnName = node->ColumnName;
      key.TableQualifier = node->TableName;
    } else {
      Verifier().CheckInteger(key.Expression.get(), false);
      key.ColumnNumber = KeyColumnNumber(*node);
    }
    if (parser.TokenType() != ',')
      break;
    Next();
  }
}

void TDataQuery::ParseHaving() {
  if (!IsWord("HAVING"))
    return;
  Next();
  HasHaving = true;
  HavingGiven = true;
  Having.reset(Parser().ParseExpression(kHavingOptions));
}

// May run twice for one query: once after HAVING and again after the set operations. The second
// run can replace an implicit key but never adds a second one, because HasOrderBy is already set.
void TDataQuery::ParseOrderBy() {
  TExpressionParser& parser = Parser();
  if (IsWord("ORDER")) {
    parser.SaveTokenPosition();
    Next();
    RequireWord("BY");
    if (ImplicitOrderBy) {
      // An explicit ORDER BY after the set operations of a sub-select
      // replaces the one the parser added.
      OrderByItems.clear();
      ImplicitOrderBy = false;
    }
    HasOrderBy = true;
    for (;;) {
      OrderByItems.push_back(std::make_unique<TOrderByField>(this));
      TOrderByField& key = *OrderByItems.back();
      parser.SaveItemStart();
      key.Expression.reset(parser.ParsePrimary(poQualifiedNames));
      key.ItemText = parser.GetItemText();
      const TExpToken* node = key.Expression.get();
      Verifier().RequireColumnOrConstant(node);
      if (node->Kind == ekColumn) {
        key.ColumnName = node->ColumnName;
        key.TableQualifier = node->TableName;
      } else {
        Verifier().CheckInteger(key.Expression.get(), false);
        key.ColumnNumber = KeyColumnNumber(*node);
      }
      if (IsAnyWord({"ASC", "ASCENDING"})) {
        Next();
      } else if (IsAnyWord({"DESC", "DESCENDING"})) {
        key.Descending = true;
        Next();
      }
      if (parser.TokenType() != ',')
        break;
      Next();
    }
    // Read once after the whole list, so it covers all keys and cannot be given for a single one.
    if (IsWord("NOCASE")) {
      OrderByNoCase = true;
      Next();
    }
    return;
  }
  // An IN sub-select without its own ordering is ordered by its first column. ImplicitOrderBy
  // marks the key as replaceable and still lets set operations follow.
  if (Role == kRoleInSubSelect && !HasOrderBy) {
    HasOrderBy = true;
    ImplicitOrderBy = true;
    OrderByNoCase = false;
    auto key = std::make_unique<TOrderByField>(this);
    key->ColumnNumber = 1;
    key->ItemText.assign(1, '1');
    // Builds by hand the integer constant that a typed "1" would stand for, so the key has an
    // expression like the others. The four-byte value matches what KeyColumnNumber reads for
    // dtInteger.
    TExpTreePtr one(new TExpToken);
    one->Kind = ekConstant;
    one->Text.assign(1, '1');
    one->DataType = dtInteger;
    one->SetDataSize(kIntegerValueSize);
    const std::int32_t value = 1;
    std::memcpy(one->Value(), &value, sizeof value);
    one->Query = this;
    key->Expression = std::move(one);
    OrderByItems.push_back(std::move(key));
  }
}

// Each option may be absent, but the order is fixed. With ENCRYPTED before TOP, TOP stays unread
// and a root statement fails its end check.
void TDataQuery::ParseTrailingOptions() {
  if (IsWord("TOP")) {
    Next();
    TopCount = ReadInteger();
  }
  if (IsWord("LOCALE"))
    ParseLocale();
  if (IsWord("ENCRYPTED"))
    ParseEncrypted();
  ParseJoinOptions();
}

void TDataQuery::ParseJoinOptions() {
  if (IsWord("NOJOINOPTIMIZE")) {
    NoJoinOptimize = true;
    Next();
  }
  if (IsWord("JOINOPTIMIZECOSTS")) {
    JoinOptimizeCosts = true;
    Next();
  }
}

void TDataQuery::ParseLocale() {
  TExpressionParser& parser = Parser();
  Next();
  if (IsWord("CODE")) {
    Next();
    std::int32_t code = 0;
    const std::string_view text = parser.GetTokenText();
    const char* end = text.data() + text.size();
    // The sign is tested before the cast, which would otherwise turn a negative code into a large
    // unsigned one.
    if (parser.TokenType() != ttInteger || std::from_chars(text.data(), end, code).ptr != end || code < 0 ||
        !IsValidLocale(static_cast<std::uint32_t>(code)))
      parser.RaiseExpected("locale code");
    Next();
    LocaleId = code;
  } else {
    // A token that is neither a name nor a string yields an empty name, so it falls into the same
    // error as an unknown locale.
    const std::string name = parser.IsNameToken() || parser.IsStringToken() ? parser.GetTokenValue() : std::string();
    if (name.empty() || !GetDataLocales().LocaleExists(name))
      parser.RaiseExpected("locale constant");
    Next();
    LocaleId = static_cast<std::int32_t>(GetDataLocales().GetLocaleId(name));
  }
  LocaleGiven = true;
}

void TDataQuery::ParseEncrypted() {
  Next();
  RequireWord("WITH");
  Password = ReadString("String");
  // An empty password is accepted: Encrypted is then false, while EncryptedGiven still records
  // that the clause was written.
  Encrypted = !Password.empty();
  EncryptedGiven = true;
}

// Collects the branches as a flat list in text order: for "a UNION b EXCEPT c" both b and c become
// branches of a, since a branch returns from ParseSelect without reading set operations itself.
void TDataQuery::ParseSetOperations() {
  TExpressionParser& parser = Parser();
  bool any = false;
  while (IsAnyWord({"UNION", "INTERSECT", "EXCEPT"})) {
    auto owned = std::make_unique<TDataQuery>(Statement);
    TDataQuery* branch = owned.get();
    branch->RequestLive = true;
    // Ownership passes to this query here; the raw pointer stays in use for the rest of the loop.
    AddSetBranch(owned.release());
    // Odd codes are the distinct forms and ALL adds one: UNION 1, UNION ALL 2, INTERSECT 3,
    // INTERSECT ALL 4, EXCEPT 5, EXCEPT ALL 6. DISTINCT is the default and leaves the code alone.
    std::uint8_t operation = IsWord("UNION") ? 1 : IsWord("INTERSECT") ? 3 : 5;
    Next();
    if (IsWord("ALL")) {
      ++operation;
      Next();
    } else if (IsWord("DISTINCT")) {
      Next();
    }
    branch->SetOperation = operation;
    // Ends with each pass of the loop, so this query is current again before the next operator and
    // before the final ORDER BY.
    TCurrentQueryScope scope(parser, branch);
    branch->Parse(this);
    any = true;
  }
  // Without a set operation, ORDER BY and the options were already handled by ParseSelect, so they
  // are not read again.
  if (!any)
    return;
  ParseOrderBy();
  ParseTrailingOptions();
}

}  // namespace kestro

// The readers of statement kinds 5 to 20: CREATE TABLE and ALTER TABLE with
// column definitions, key clauses and table options (text index parameters
// evaluated at once), CREATE and DROP INDEX, the table maintenance
// statements with their options, and the transaction statements.
#include <algorithm>

#include "engine/components/EngineError.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/library/expression/ExpressionEvaluator.h"
#include "engine/library/expression/ExpressionParser.h"
#include "engine/library/expression/ExpressionVerifier.h"
#include "engine/library/text/DataTypes.h"
#include "engine/sql/DataQuery.h"
#include "engine/sql/QueryStatement.h"

namespace kestro {

namespace {

// Turns the text of table, index and transaction statements into fields of the query, reading left
// to right and deciding by the current token; nothing is run against a table here. Columns and
// keys become entries of CreateFields and CreateIndexes, through helpers that CREATE TABLE and
// ALTER TABLE share. Optional clauses are tested once each in a fixed order, so a clause out of
// order is left for the closing checks. The "Given" flags tell a written value from an absent one.
// HasValue relies on the value tokens lying together between ttIdentifier and ttFloat.
bool HasValue(std::uint8_t tokenType) { return tokenType >= ttIdentifier && tokenType <= ttFloat; }

}  // namespace

// ---------------------------------------------------------------------------
// Column definitions

void TDataQuery::ParseColumnType(TCreateField& field, TExpTreePtr& node, TTypeRule rule, bool isNewName) {
  // Reads a name and then its type into node, and copies both to the field. When the type is
  // optional and absent, the field's type, size and scale stay as they were. ALTER TABLE can call
  // this twice for one field: the second call, with isNewName set, fills NewName, and a type found
  // there replaces the first.
  TExpressionParser& parser = Parser();
  // Marks where the item text begins, so it must come before ParsePrimary; GetItemText then covers
  // the name without the type after it.
  parser.SaveItemStart();
  node.reset(parser.ParsePrimary(0));
  if (!isNewName)
    field.ItemText = parser.GetItemText();
  Verifier().RequireColumn(node.get());
  if (isNewName)
    field.NewName = node->ColumnName;
  else
    field.Name = node->ColumnName;
  if (!parser.ParseDataType(*node, 0, rule == TTypeRule::Optional))
    return;
  Verifier().VerifyTypeSize(node.get());
  field.DataType = node->DataType;
  field.SubType = node->SubType;
  field.Scale = 0;
  switch (node->DataType) {
    case dtString:
      // A string's data size counts one byte beyond its characters, so 21 gives a Size of 20. The
      // lower bound keeps a data size of 0 from becoming -1 and wrapping to 65535.
      field.Size = static_cast<std::uint16_t>(std::max(node->DataSize() - 1, 0));
      break;
    case dtBytes:
    case dtVarBytes:
      field.Size = static_cast<std::uint16_t>(node->DataSize());
      break;
    case dtBCD:
      field.Size = 0;
      field.Scale = node->Scale;
      break;
    default:
      field.Size = 0;
      break;
  }
}

// Collects the value as text and does not evaluate it. The caller passes the wording for the
// error, which lets DEFAULT, MIN and MAX share this reader.
std::string TDataQuery::ParseDefaultValue(std::string_view what) {
  TExpressionParser& parser = Parser();
  const std::uint8_t type = parser.TokenType();
  const bool word = IsAnyWord({"CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP", "CURRENT_GUID", "TRUE", "FALSE"});
  const bool sign = type == '-' || type == '+';
  if (!word && !sign && type != ttString && type != ttInteger && type != ttFloat)
    parser.RaiseExpected(what);
  std::string text;
  if (sign) {
    // A sign's token type is its character code, so it can be stored as it is. The number is
    // appended without the blanks between: "- 5" becomes "-5".
    text.assign(1, static_cast<char>(type));
    Next();
  }
  text.append(parser.GetTokenValue());
  Next();
  return text;
}

// Reads the options in one order: description, null rule, key, default, minimum, maximum,
// character case, compression. One written too early for its place is not recognized later and
// stays as the current token for the caller.
void TDataQuery::ParseColumnOptions(TCreateField& field) {
  TExpressionParser& parser = Parser();
  if (IsWord("DESCRIPTION")) {
    Next();
    // Has to be read before Next, which moves the parser off the string.
    field.Description = parser.GetTokenValue();
    field.DescriptionGiven = true;
    Next();
  }
  if (IsWord("NOT")) {
    Next();
    RequireWord("NULL");
    field.Required = true;
    field.RequiredGiven = true;
  } else if (IsWord("NULLABLE")) {
    Next();
    field.Required = false;
    field.RequiredGiven = true;
  }
  if (IsWord("PRIMARY") || IsWord("UNIQUE")) {
    // A key written on a column becomes an ordinary one-column entry in CreateIndexes, beside
    // those from separate key clauses. A UNIQUE index takes the column's name, while a primary key
    // is left unnamed.
    auto index = std::make_unique<TCreateIndex>(this);
    // Noted while the parser still stands on the key word, so that the entry points there.
    index->Line = parser.LineNo();
    index->Column = parser.GetTokenColumn();
    if (IsWord("PRIMARY")) {
      Next();
      RequireWord("KEY");
    } else {
      Next();
      index->Name = field.Name;
      index->Unique = true;
    }
    auto column = std::make_unique<TCreateIndexField>(this);
    column->ColumnName = field.Name;
    column->ItemText = field.Name;
    index->Fields.push_back(std::move(column));
    CreateIndexes.push_back(std::move(index));
  }
  if (IsWord("DEFAULT")) {
    Next();
    field.Default = ParseDefaultValue("default expression");
    field.DefaultGiven = true;
  }
  if (IsAnyWord({"MIN", "MINIMUM"})) {
    Next();
    field.Minimum = ParseDefaultValue("minimum expression");
    field.MinimumGiven = true;
  }
  if (IsAnyWord({"MAX", "MAXIMUM"})) {
    Next();
    field.Maximum = ParseDefaultValue("maximum expression");
    field.MaximumGiven = true;
  }
  if (IsWord("CHARCASE")) {
    Next();
    if (IsWord("UPPER"))
      field.CharCase = fcUpperCase;
    else if (IsWord("LOWER"))
      field.CharCase = fcLowerCase;
    else if (IsWord("NOCHANGE"))
      field.CharCase = fcNoChange;
    else
      parser.RaiseExpected("UPPER, LOWER, or NOCHANGE");
    Next();
    field.CharCaseGiven = true;
  }
  if (IsWord("COMPRESS")) {
    Next();
    // Brought into the range of one byte: 300 becomes 255 and -1 becomes 0.
    field.Compression = static_cast<std::uint8_t>(std::clamp(ReadInteger(), 0, 255));
    field.CompressionGiven = true;
  }
}

// ---------------------------------------------------------------------------
// Keys

void TDataQuery::ParseIndexColumn(TCreateIndex& index) {
  // The entry joins the index before it is filled. The reference stays good if the list grows,
  // since the list holds pointers. Ascending is the default, so ASC is skipped without setting
  // anything.
  TExpressionParser& parser = Parser();
  index.Fields.push_back(std::make_unique<TCreateIndexField>(this));
  TCreateIndexField& column = *index.Fields.back();
  parser.SaveItemStart();
  column.ColumnNode.reset(parser.ParsePrimary(0));
  column.ItemText = parser.GetItemText();
  Verifier().RequireColumn(column.ColumnNode.get());
  column.ColumnName = column.ColumnNode->ColumnName;
  if (IsAnyWord({"ASC", "ASCENDING"})) {
    Next();
  } else if (IsAnyWord({"DESC", "DESCENDING"})) {
    column.Descending = true;
    Next();
  }
}

// Reads a column before looking for a comma, so the parentheses must hold at least one.
void TDataQuery::ParseIndexColumns(TCreateIndex& index) {
  RequireChar('(');
  for (;;) {
    ParseIndexColumn(index);
    if (Parser().TokenType() != ',')
      break;
    Next();
  }
  RequireChar(')');
}

// Without COMPRESS the index keeps the compression it had. The Next at the end steps over
// whichever of the four words was matched.
void TDataQuery::ParseKeyCompression(TCreateIndex& index) {
  if (!IsWord("COMPRESS"))
    return;
  Next();
  if (IsWord("FULL"))
    index.Compression = icFull;
  else if (IsWord("DUPBYTE"))
    index.Compression = icDuplicateByte;
  else if (IsWord("TRAILBYTE"))
    index.Compression = icTrailingByte;
  else if (IsWord("NONE"))
    index.Compression = icNone;
  else
    Parser().RaiseExpected("FULL, DUPBYTE, TRAILBYTE, or NONE");
  Next();
}

// Accepts CONSTRAINT with a name, UNIQUE and NOCASE ahead of PRIMARY KEY, in that order and each
// optional. The column list is required and the compression may follow it.
void TDataQuery::ParsePrimaryKeyClause(TCreateIndex& index) {
  if (IsWord("CONSTRAINT")) {
    Next();
    ReadName("index name");  // the constraint's name is not kept
  }
  if (IsWord("UNIQUE")) {
    index.Unique = true;
    Next();
  }
  if (IsWord("NOCASE")) {
    index.NoCase = true;
    Next();
  }
  RequireWord("PRIMARY");
  RequireWord("KEY");
  ParseIndexColumns(index);
  ParseKeyCompression(index);
}

// ---------------------------------------------------------------------------
// Table options

std::string TDataQuery::EvaluateConstantText() {
  // Computes an expression while the statement is still being parsed, so it may use nothing that
  // depends on a row. Checks run from cheap to final: no column, valid types, a string or memo
  // result, then evaluation.
  TExpressionParser& parser = Parser();
  TExpressionVerifier& verifier = Verifier();
  TExpTreePtr node(parser.ParseAdditive(0));
  // Done before verifying, so that a column is refused as not constant while the tree is still as
  // parsed.
  if (const TExpToken* column = FindColumnReference(node.get()))
    verifier.RequireConstant(column);
  // Takes away the column resolver, since no source table stands behind this expression.
  verifier.SetColumnResolver(nullptr, nullptr);
  verifier.Verify(node.get(), false, true);
  verifier.CheckStringOrMemo(node.get(), true);
  try {
    EvaluateExpression(*node, nullptr, nullptr, nullptr, 0);
  } catch (const EKESTROEngineError& error) {
    // A constant that cannot be computed is an error of the statement's text.
    if (error.ErrorCode() == KESTRO_SQLPARSE)
      throw;
    // Raised again at the expression's place in the text, with the message of the evaluation.
    verifier.RaiseError(node.get(), error.Context().Message);
  }
  // A NULL result counts as empty text, which gives no stop words and an empty character set.
  return node->IsNull ? std::string() : std::string(node->StringValue());
}

void TDataQuery::ParseTextIndexOptions() {
  TExpressionParser& parser = Parser();
  if (IsWord("TEXT")) {
    Next();
    RequireWord("INDEX");
    RequireChar('(');
    // TEXT INDEX () leaves an index without columns. That differs from a null TextIndex, which
    // means that the clause was not written.
    TextIndex = std::make_unique<TCreateIndex>(this);
    if (parser.TokenType() == ')') {
      Next();
    } else {
      for (;;) {
        ParseIndexColumn(*TextIndex);
        if (parser.TokenType() != ',')
          break;
        Next();
      }
      RequireChar(')');
    }
  }
  if (IsWord("STOP")) {
    Next();
    RequireWord("WORDS");
    const std::string text = EvaluateConstantText();
    StopWords.clear();
    std::size_t position = 0;
    while (position < text.size()) {
      // The lower of the two turns "not found" into the end of the text, so the last word needs no
      // blank after it. In "a  the" the blanks are at 1 and 2: "a" is kept, the empty piece at 2
      // is skipped, and "the" runs from 3 to 6.
      const std::size_t blank = std::min(text.find(' ', position), text.size());
      if (blank > position)
        StopWords.push_back(text.substr(position, blank - position));
      position = blank + 1;
    }
    StopWordsGiven = true;
  }
  if (IsWord("SPACE")) {
    Next();
    RequireWord("CHARS");
    // Emptied first, so the set holds exactly the characters written and adds nothing to an
    // earlier one.
    SpaceChars = TCharSet{};
    // The cast keeps characters above 127 from turning negative where char is signed.
    for (char c : EvaluateConstantText())
      SpaceChars.Include(static_cast<std::uint8_t>(c));
    SpaceCharsGiven = true;
  }
  if (IsWord("INCLUDE")) {
    Next();
    RequireWord("CHARS");
    IncludeChars = TCharSet{};
    for (char c : EvaluateConstantText())
      IncludeChars.Include(static_cast<std::uint8_t>(c));
    IncludeCharsGiven = true;
  }
}

void TDataQuery::ParseTableOptions(bool alter) {
  // Reads the options that may end both CREATE TABLE and ALTER TABLE. NOBACKUP is accepted for
  // ALTER alone; in a CREATE it stays unread, and the closing parenthesis required next refuses
  // it.
  TExpressionParser& parser = Parser();
  ParseTextIndexOptions();
  if (IsWord("DESCRIPTION")) {
    Next();
    Description = parser.GetTokenValue();
    DescriptionGiven = true;
    Next();
  }
  if (IsWord("INDEX")) {
    Next();
    RequireWord("PAGE");
    RequireWord("SIZE");
    IndexPageSize = ReadInteger();
    IndexPageSizeGiven = true;
  }
  if (IsWord("BLOB")) {
    Next();
    RequireWord("BLOCK");
    RequireWord("SIZE");
    BlobBlockSize = ReadInteger();
    BlobBlockSizeGiven = true;
  }
  if (IsWord("LOCALE"))
    ParseLocale();
  if (IsWord("ENCRYPTED"))
    ParseEncrypted();
  // Two rounds let MAJOR and MINOR come in either order, or one of them alone. The same word twice
  // keeps the later number.
  for (int i = 0; i < 2 && IsWord("USER"); ++i) {
    Next();
    const bool major = IsWord("MAJOR");
    if (!major && !IsWord("MINOR"))
      parser.RaiseExpected("MAJOR or MINOR");
    Next();
    RequireWord("VERSION");
    // Limited to what 16 bits hold, so 70000 becomes 65535.
    const auto version = static_cast<std::uint16_t>(std::clamp(ReadInteger(), 0, 0xFFFF));
    if (major) {
      UserMajorVersion = version;
      UserMajorGiven = true;
    } else {
      UserMinorVersion = version;
      UserMinorGiven = true;
    }
  }
  if (IsWord("LAST")) {
    Next();
    RequireWord("AUTOINC");
    LastAutoInc = ReadInteger();
    // This option has no flag of its own and marks the need for an alteration directly.
    AlterNeeded = true;
  }
  if (alter && IsWord("NOBACKUP")) {
    NoBackup = true;
    Next();
  }
}

// ---------------------------------------------------------------------------
// Statements

void TDataQuery::ParseCreateTable() {
  // The columns, the key clause and the table options all stand inside one pair of parentheses, so
  // the closing one is required after the options.
  TExpressionParser& parser = Parser();
  ReadIfNotExists();
  TargetTable = ReadTableName();
  RequireChar('(');
  // These words end the column definitions.
  while (!IsAnyWord({"CONSTRAINT", "PRIMARY", "UNIQUE", "NOCASE", "TEXT", "DESCRIPTION", "BLOB", "LOCALE", "ENCRYPTED",
                     "USER"}) &&
         parser.TokenType() != ')') {
    CreateFields.push_back(std::make_unique<TCreateField>(this));
    TCreateField& field = *CreateFields.back();
    ParseColumnType(field, field.NameNode, TTypeRule::Required, false);
    // A comma right after the type means that the column has no options.
    if (parser.TokenType() != ',')
      ParseColumnOptions(field);
    if (parser.TokenType() != ',')
      break;
    // After the comma the loop looks again for an ending word. In "ID INTEGER, PRIMARY KEY (ID)"
    // it finds PRIMARY and leaves the rest to the key clause below.
    Next();
  }
  if (IsAnyWord({"CONSTRAINT", "PRIMARY", "UNIQUE", "NOCASE"})) {
    auto index = std::make_unique<TCreateIndex>(this);
    index->Line = parser.LineNo();
    index->Column = parser.GetTokenColumn();
    // The reference is taken before the pointer moves into the list; the move does not change the
    // object's address.
    TCreateIndex& key = *index;
    CreateIndexes.push_back(std::move(index));
    ParsePrimaryKeyClause(key);
  }
  ParseTableOptions(false);
  RequireChar(')');
  CheckEndOfStatement();
}

// Starts either after INDEX or, with one of the two flags set already, after UNIQUE or NOCASE. For
// CREATE NOCASE UNIQUE INDEX the NOCASE flag is set on entry, and UNIQUE and INDEX are read here.
void TDataQuery::ParseCreateIndex() {
  TExpressionParser& parser = Parser();
  CreateIndexes.push_back(std::make_unique<TCreateIndex>(this));
  TCreateIndex& index = *CreateIndexes.back();
  index.Line = parser.LineNo();
  index.Column = parser.GetTokenColumn();
  if (UniqueIndex || NoCaseIndex) {
    // CREATE UNIQUE / CREATE NOCASE: the other flag may follow, then INDEX.
    if (IsWord("UNIQUE")) {
      UniqueIndex = true;
      Next();
    }
    if (IsWord("NOCASE")) {
      NoCaseIndex = true;
      Next();
    }
    RequireWord("INDEX");
  }
  index.Unique = UniqueIndex;
  index.NoCase = NoCaseIndex;
  ReadIfNotExists();
  index.Name = ReadName("index name");
  RequireWord("ON");
  TargetTable = ReadTableName();
  ParseIndexColumns(index);
  ParseKeyCompression(index);
  CheckEndOfStatement();
}

void TDataQuery::ParseAlterTable() {
  // Reads a comma-separated list of changes, then the table options. Each change adds one entry to
  // CreateIndexes or CreateFields, marked as an add, a redefine or a drop, so each list keeps the
  // written order.
  TExpressionParser& parser = Parser();
  ReadIfExists();
  TargetTable = ReadTableName();
  while (IsAnyWord({"ADD", "REDEFINE", "DROP"})) {
    const bool add = IsWord("ADD");
    const bool drop = IsWord("DROP");
    // Taken before Next, so that a key entry points at ADD, REDEFINE or DROP and not at the word
    // after it.
    const std::int32_t line = parser.LineNo();
    const std::int32_t column = parser.GetTokenColumn();
    Next();
    AlterNeeded = true;
    // UNIQUE and NOCASE open a key clause only where a key is defined. After DROP they are read as
    // a column's name.
    const bool keyChange =
        drop ? IsAnyWord({"CONSTRAINT", "PRIMARY"}) : IsAnyWord({"CONSTRAINT", "PRIMARY", "UNIQUE", "NOCASE"});
    if (keyChange) {
      CreateIndexes.push_back(std::make_unique<TCreateIndex>(this));
      TCreateIndex& index = *CreateIndexes.back();
      index.Line = line;
      index.Column = column;
      index.IsAdd = add;
      index.IsRedefine = !add && !drop;
      index.IsDrop = drop;
      if (drop) {
        if (IsWord("CONSTRAINT")) {
          Next();
          ReadName("index name");
        }
        RequireWord("PRIMARY");
        RequireWord("KEY");
      } else {
        ParsePrimaryKeyClause(index);
      }
    } else {
      // COLUMN may be left out: whatever is not a key change is a column change.
      if (IsWord("COLUMN"))
        Next();
      CreateFields.push_back(std::make_unique<TCreateField>(this));
      TCreateField& field = *CreateFields.back();
      field.IsAdd = add;
      field.IsRedefine = !add && !drop;
      field.IsDrop = drop;
      if (add) {
        // The condition follows the action: IF NOT EXISTS for a column being added, IF EXISTS for
        // one being redefined or dropped.
        if (IsWord("IF")) {
          Next();
          RequireWord("NOT");
          RequireWord("EXISTS");
          field.IfNotExists = true;
        }
      } else if (IsWord("IF")) {
        Next();
        RequireWord("EXISTS");
        field.IfExists = true;
      }
      // Only an added column must state its type; a redefined one may leave it out and change
      // other things.
      ParseColumnType(field, field.NameNode, add ? TTypeRule::Required : TTypeRule::Optional, false);
      if (drop) {
        // A type written after a dropped column means nothing.
        field.DataType = field.SubType = field.Scale = 0;
        field.Size = 0;
      }
      if (field.IsRedefine) {
        // In REDEFINE A B the name B becomes NewName, while in REDEFINE A DEFAULT 5 the word
        // DEFAULT starts an option and the name stays. A new option word must be added to this
        // list, or it would be taken for a column name.
        const std::uint8_t type = parser.TokenType();
        // A following value is the new name unless it starts what may follow.
        if (HasValue(type) &&
            !IsAnyWord({"AT",      "DESCRIPTION", "NOT",       "NULLABLE", "DEFAULT", "MIN",     "MINIMUM", "MAX",
                        "MAXIMUM", "CHARCASE",    "COMPRESS",  "TEXT",     "STOP",    "SPACE",   "INCLUDE", "INDEX",
                        "BLOB",    "LOCALE",      "ENCRYPTED", "USER",     "LAST",    "NOBACKUP"}))
          ParseColumnType(field, field.NewNameNode, TTypeRule::Optional, true);
      }
      if (!drop && parser.TokenType() != ',') {
        if (IsWord("AT")) {
          Next();
          // A written AT 0 is refused rather than taken for no AT clause.
          const std::int32_t line = parser.LineNo();
          // The place is noted before ReadInteger moves past the number, so the error points at
          // the number itself.
          const std::int32_t column = parser.GetTokenColumn();
          const std::int32_t position = ReadInteger();
          if (position < 1)
            Verifier().RaiseErrorAt(line, column, "AT column position must be greater than or equal to 1");
          // Positions start at 1, and larger ones than 16 bits hold are cut to 65535.
          field.Position = static_cast<std::uint16_t>(std::min(position, 0xFFFF));
        }
        ParseColumnOptions(field);
      }
    }
    if (parser.TokenType() != ',')
      break;
    Next();
  }
  ParseTableOptions(true);
  CheckEndOfStatement();
}

void TDataQuery::ParseTableStatement() {
  // These statements share their beginning, an optional IF EXISTS and the table name. The switch
  // adds what one kind accepts, and a kind without a case takes nothing more before the end of the
  // statement.
  TExpressionParser& parser = Parser();
  ReadIfExists();
  TargetTable = ReadTableName();
  switch (StatementKind) {
    case skOptimizeTable:
      if (IsWord("ON")) {
        Next();
        IndexName = ReadName("index name");
      }
      if (IsWord("NOBACKUP")) {
        NoBackup = true;
        Next();
      }
      break;
    case skExportTable:
    case skImportTable:
      if (IsWord("EXCLUSIVE")) {
        ExclusiveTransfer = true;
        Next();
      }
      // Export and import differ in this one word; the file name and the options after it are read
      // alike.
      RequireWord(StatementKind == skExportTable ? "TO" : "FROM");
      FileName = ReadName("file name");
      ParseTransferOptions();
      break;
    case skRepairTable:
      if (IsWord("FORCEINDEXREBUILD")) {
        ForceIndexRebuild = true;
        Next();
      }
      break;
    case skRenameTable:
      RequireWord("TO");
      NewTableName = ReadTableName();
      break;
    case skDropIndex:
      // The index is written after the table, as in Orders.ByDate. Without the dot no index name
      // is set.
      if (parser.TokenType() == '.') {
        Next();
        IndexName = ReadName("index name");
      }
      break;
    default:
      break;
  }
  CheckEndOfStatement();
}

char TDataQuery::ReadConstantCharacter(char current) {
  // Takes the first character of a constant string and ignores the rest: ';,' gives ';'. An empty
  // string keeps the current character, so the setting never becomes blank by accident of an empty
  // text.
  TExpressionParser& parser = Parser();
  TExpToken* raw = parser.ParsePrimary(0);
  TExpTreePtr node(raw);
  Verifier().RequireConstant(node.get());
  Verifier().CheckStringOrMemo(node.get(), false);
  // A view into the node, so the character must be taken before the node is freed on return.
  const std::string_view value = node->StringValue();
  return value.empty() ? current : value.front();
}

// Options must come in this order: delimiter, headers, columns, date, time, decimal separator.
// Those not written keep the values the query already has.
void TDataQuery::ParseTransferOptions() {
  if (IsWord("DELIMITER")) {
    Next();
    Delimiter = ReadConstantCharacter(Delimiter);
  }
  if (IsWord("WITH")) {
    Next();
    RequireWord("HEADERS");
    WithHeaders = true;
  }
  if (IsWord("COLUMNS")) {
    Next();
    RequireChar('(');
    // The list is made when the clause is first met, so a null pointer means that no columns were
    // named.
    if (!TransferColumns)
      TransferColumns = std::make_unique<std::vector<std::string>>();
    for (;;) {
      TransferColumns->push_back(ReadName("column name"));
      if (Parser().TokenType() != ',')
        break;
      Next();
    }
    RequireChar(')');
  }
  if (IsWord("DATE")) {
    Next();
    DateFormat = ReadString("date format string");
  }
  if (IsWord("TIME")) {
    Next();
    TimeFormat = ReadString("time format string");
  }
  if (IsWord("DECIMAL")) {
    Next();
    DecimalSeparator = ReadConstantCharacter(DecimalSeparator);
  }
}

// START TRANSACTION may name tables after WITH, while COMMIT and ROLLBACK accept an optional WORK.
void TDataQuery::ParseTransactionStatement() {
  TExpressionParser& parser = Parser();
  if (StatementKind == skStartTransaction) {
    if (IsWord("WITH")) {
      Next();
      if (!TransactionTables)
        TransactionTables = std::make_unique<std::vector<std::string>>();
      // Emptied before reading, so that names from an earlier parse do not mix with these.
      TransactionTables->clear();
      for (;;) {
        TransactionTables->push_back(ReadTableName());
        if (parser.TokenType() != ',')
          break;
        Next();
      }
    }
  } else {
    if (IsWord("WORK"))
      Next();
    // FLUSH belongs to COMMIT. After ROLLBACK it stays unread and meets the check for the end of
    // the statement.
    if (StatementKind == skCommit && IsWord("FLUSH")) {
      CommitFlush = true;
      Next();
    }
  }
  CheckEndOfStatement();
}

}  // namespace kestro

// The table of engine error codes: constant name, message text and the
// context fields that fill the text's placeholders, in order. Sorted by code
// for a binary search.
#include "engine/core/engine/EngineErrors.h"

#include <algorithm>
#include <array>
#include <initializer_list>

namespace kestro {

namespace {

// A context field that fills one placeholder.
enum class F : uint8_t {
  // As the first enumerator this has the value 0, so it is also what the unused slots of
  // TErrorEntry::Fields hold.
  RemoteHost,
  // Serves database users (11297, 11298) and procedure users (11303, 11304) as well as server
  // users.
  UserName,
  DatabaseName,
  // Also carries the name of a backup file, as in 9217 and 11010, whose texts speak of a table or
  // backup file.
  TableName,
  // Text even where the message speaks of a number: 10023 shows a field number through this field,
  // so the caller must put the number there as a string.
  FieldName,
  IndexName,
  // Free text from the failing operation, set inside a fixed sentence: the reason of a filter,
  // SQL, import or trigger error, for example.
  Message,
  ProcedureName,
  EventName,
  // Line and Column are numbers, turned into decimal text by AppendField. Only the filter error
  // 10051 and the SQL parsing error 11949 show them.
  Line,
  Column,
  // The operating system's own error number, shown only by 11047.
  OSError,
};

// The filter error 10051 uses all four: table, message, line and column. A text with a fifth
// placeholder needs this raised first.
constexpr size_t kMaxPlaceholders = 4;

// One row of the table. Name and Text point to string literals, so pointers and views handed out
// from a row stay valid for the whole run of the process.
struct TErrorEntry {
  uint16_t Code;
  const char* Name;  // "" when the code has no constant name
  const char* Text;  // null when the code has no text of its own
  // Must follow the order of the placeholders in Text, not the order of the enumerators: 11279
  // shows the message before the host, so it lists Message, then RemoteHost.
  std::array<F, kMaxPlaceholders> Fields;
  // The number of slots in Fields that count. The rest hold RemoteHost by default and look like
  // real fields, so readers must stop here.
  uint8_t FieldCount;

  // Runs at compile time for kErrors. A row with more fields than kMaxPlaceholders would write
  // past the array, which a constant expression may not do, so such a row does not compile. The
  // constructor does not compare the number of fields with the placeholders in the text; whoever
  // adds a row has to match them.
  constexpr TErrorEntry(uint16_t code, const char* name, const char* text, std::initializer_list<F> fields)
      : Code(code), Name(name), Text(text), Fields{}, FieldCount(static_cast<uint8_t>(fields.size())) {
    size_t i = 0;
    for (F f : fields)
      Fields[i++] = f;
  }
};

// The procedure-user codes 11303 and 11304 speak of a database in their
// second placeholder; the server fills DatabaseName for them, so that is
// what is shown.
constexpr TErrorEntry kErrors[] = {
    {0, "KESTRO_NONE", nullptr, {}},
    {8705, "KESTRO_BOF", "Beginning of table '%s' unexpectedly encountered", {F::TableName}},
    {8706, "KESTRO_EOF", "End of table '%s' unexpectedly encountered", {F::TableName}},
    {8708,
     "KESTRO_KEYORRECDELETED",
     "Record has been changed or deleted by another user, session, or table cursor in the table '%s'",
     {F::TableName}},
    {8709, "KESTRO_NOCURRREC", "No current record in the table '%s'", {F::TableName}},
    {8710, "KESTRO_RECNOTFOUND", "Record not found in the table '%s'", {F::TableName}},
    {8711, "KESTRO_ENDOFBLOB", "End of BLOB field in the table '%s' reached prematurely", {F::TableName}},
    {8961, "KESTRO_HEADERCORRUPT", "Header information corrupt in the table '%s'", {F::TableName}},
    {8962, "KESTRO_FILECORRUPT", "Data record buffers corrupt in the table '%s'", {F::TableName}},
    {8963, "KESTRO_MEMOCORRUPT", "BLOB block buffers corrupt in the table '%s'", {F::TableName}},
    {8965, "KESTRO_INDEXCORRUPT", "Index page buffers corrupt in the table '%s'", {F::TableName}},
    {9217, "KESTRO_READERR", "Error reading from the table or backup file '%s'", {F::TableName}},
    {9218, "KESTRO_WRITEERR", "Error writing to the table or backup file '%s'", {F::TableName}},
    {9477, "KESTRO_RECTOOBIG", "Maximum record size exceeded in the table '%s'", {F::TableName}},
    {9479, "KESTRO_TABLEFULL", "The table '%s' is full and cannot contain any more data", {F::TableName}},
    {9480, "KESTRO_DATABASEFULL", "The database '%s' is full and cannot contain any more tables", {F::DatabaseName}},
    {9482, "KESTRO_INTERNALLIMIT", "Too many filters defined for the table '%s'", {F::TableName}},
    {9487,
     "KESTRO_INDEXLIMIT",
     "Maximum or minimum limits on the index page size, the number of indexes, or the number of fields in an index "
     "exceeded in the table '%s'",
     {F::TableName}},
    {9492,
     "KESTRO_FLDLIMIT",
     "Maximum or minimum limits on number of fields exceeded in the table '%s'",
     {F::TableName}},
    {9494, "KESTRO_OPENBLOBLIMIT", "Too many BLOBs opened in the table '%s'", {F::TableName}},
    {9498,
     "KESTRO_BLOBLIMIT",
     "Too many BLOB fields or invalid BLOB block size specified for the table '%s'",
     {F::TableName}},
    {9729, "KESTRO_KEYVIOL", "Duplicate key found in the index '%s' of the table '%s'", {F::IndexName, F::TableName}},
    {9730,
     "KESTRO_MINVALERR",
     "The value for the field '%s' in the table '%s' is below the minimum allowable value",
     {F::FieldName, F::TableName}},
    {9731,
     "KESTRO_MAXVALERR",
     "The value for the field '%s' in the table '%s' is above the maximum allowable value",
     {F::FieldName, F::TableName}},
    {9732,
     "KESTRO_REQDERR",
     "A value must be provided for the field '%s' in the table '%s'",
     {F::FieldName, F::TableName}},
    {9985,
     "KESTRO_OUTOFRANGE",
     "Invalid field number or name '%s' specified for the table '%s'",
     {F::FieldName, F::TableName}},
    {9993,
     "KESTRO_PRIMARYKEYREDEFINE",
     "A primary index is already defined for the table '%s' and cannot be added again",
     {F::TableName}},
    {9998, "KESTRO_INVALIDBLOBOFFSET", "Invalid BLOB offset into the table '%s' specified", {F::TableName}},
    {10000,
     "KESTRO_INVALIDFLDTYPE",
     "Invalid field definition specified for the field '%s' in the table '%s'",
     {F::FieldName, F::TableName}},
    {10006,
     "KESTRO_INVALIDVCHKSTRUCT",
     "Invalid default expression or min/max constraint specified for the field '%s' in the table '%s'",
     {F::FieldName, F::TableName}},
    {10010,
     "KESTRO_INDEXNAMEREQUIRED",
     "The secondary index name is missing or not specified for the table '%s'",
     {F::TableName}},
    {10015, "KESTRO_INVALIDPASSWORD", "Password provided for the table '%s' is invalid", {F::TableName}},
    {10022,
     "KESTRO_INVALIDINDEXNAME",
     "Invalid secondary index name '%s' specified for the table '%s'",
     {F::IndexName, F::TableName}},
    {10023,
     "KESTRO_INVALIDIDXDESC",
     "Invalid field number '%s' specified in the index '%s' for the table '%s'",
     {F::FieldName, F::IndexName, F::TableName}},
    {10026,
     "KESTRO_INVALIDKEY",
     "Invalid key size specified in the index '%s' for the table '%s'",
     {F::IndexName, F::TableName}},
    {10027,
     "KESTRO_INDEXEXISTS",
     "The secondary index '%s' already exists for the table '%s'",
     {F::IndexName, F::TableName}},
    {10029, "KESTRO_INVALIDBLOBLEN", "Invalid BLOB length in the table '%s'", {F::TableName}},
    {10030, "KESTRO_INVALIDBLOBHANDLE", "Invalid BLOB handle for the table '%s' specified", {F::TableName}},
    {10031, "KESTRO_TABLEOPEN", "The table '%s' is already in use", {F::TableName}},
    {10038,
     "KESTRO_INVALIDFIELDNAME",
     "Invalid or duplicate field name '%s' specified for the table '%s'",
     {F::FieldName, F::TableName}},
    {10050, "KESTRO_NOSUCHFILTER", "Invalid filter handle specified for the table '%s'", {F::TableName}},
    {10051,
     "KESTRO_INVALIDFILTER",
     "Filter error for the table '%s' - %s at line %u, column %u",
     {F::TableName, F::Message, F::Line, F::Column}},
    {10221, "KESTRO_LOCKREADLOCK", "Cannot read lock the lock file for the database '%s'", {F::DatabaseName}},
    {10222, "KESTRO_LOCKREADUNLOCK", "Cannot read unlock the lock file for the database '%s'", {F::DatabaseName}},
    {10223, "KESTRO_LOCKWRITELOCK", "Cannot write lock the lock file for the database '%s'", {F::DatabaseName}},
    {10224, "KESTRO_LOCKWRITEUNLOCK", "Cannot write unlock the lock file for the database '%s'", {F::DatabaseName}},
    {10225, "KESTRO_READLOCK", "Cannot read lock the table '%s'", {F::TableName}},
    {10226, "KESTRO_READUNLOCK", "Cannot read unlock the table '%s'", {F::TableName}},
    {10227, "KESTRO_WRITELOCK", "Cannot write lock the table '%s'", {F::TableName}},
    {10228, "KESTRO_WRITEUNLOCK", "Cannot write unlock the table '%s'", {F::TableName}},
    {10229, "KESTRO_TRANSLOCK", "Transaction cannot lock the database '%s'", {F::DatabaseName}},
    {10230, "KESTRO_TRANSUNLOCK", "Transaction cannot unlock the database '%s'", {F::DatabaseName}},
    {10241, "KESTRO_LOCKED", "Cannot lock the table '%s'", {F::TableName}},
    {10242, "KESTRO_UNLOCKFAILED", "Cannot unlock the table or record in the table '%s'", {F::TableName}},
    {10253, "KESTRO_NEEDEXCLACCESS", "The table '%s' must be opened exclusively", {F::TableName}},
    {10258, "KESTRO_RECLOCKFAILED", "Cannot lock record in the table '%s'", {F::TableName}},
    {10498,
     "KESTRO_NOTSUFFTABLERIGHTS",
     "Insufficient rights to the table '%s', a password is required",
     {F::TableName}},
    {10753, "KESTRO_NOTABLOB", "Invalid BLOB field '%s' specified for the table '%s'", {F::FieldName, F::TableName}},
    {11010, "KESTRO_OSENOENT", "Table or backup file '%s' does not exist", {F::TableName}},
    {11012,
     "KESTRO_OSEMFILE",
     "Too many operating system files open while attempting to open the table '%s'",
     {F::TableName}},
    {11013, "KESTRO_OSEACCES", "Access denied to table or backup file '%s'", {F::TableName}},
    {11014, "KESTRO_OSEBADF", "Invalid operating system file handle for the table '%s'", {F::TableName}},
    {11016, "KESTRO_OSENOMEM", "There is insufficient operating system memory available for the current operation", {}},
    {11023, "KESTRO_OSENODEV", "Access denied to logical operating system device for the table '%s'", {F::TableName}},
    {11025, "KESTRO_OSENOTSAM", "The table or backup file '%s' has been moved", {F::TableName}},
    {11047,
     "KESTRO_OSUNKNOWN",
     "An unknown operating system error %u occurred with the table or backup file '%s'",
     {F::OSError, F::TableName}},
    {11276, "KESTRO_REMOTECOMMLOST", "The connection to the database server at '%s' has been lost", {F::RemoteHost}},
    {11277, "KESTRO_REMOTEENCRYPTREQ", "The database server at '%s' requires an encrypted connection", {F::RemoteHost}},
    {11279,
     "KESTRO_REMOTEUNKNOWN",
     "An unknown error ('%s') occurred with the connection to the database server at '%s', please check the server log",
     {F::Message, F::RemoteHost}},
    {11280,
     "KESTRO_REMOTECONNECT",
     "A connection to the database server at '%s' cannot be established",
     {F::RemoteHost}},
    {11281,
     "KESTRO_REMOTENOLOGIN",
     "A connection to the database server at '%s' cannot be established, the server is not accepting new logins",
     {F::RemoteHost}},
    {11282,
     "KESTRO_REMOTEMAXCONNECT",
     "A connection to the database server at '%s' cannot be established, the maximum number of server or user "
     "connections has been reached",
     {F::RemoteHost}},
    {11283,
     "KESTRO_REMOTEADDRESSBLOCK",
     "A connection to the database server at '%s' cannot be established, the client address is blocked",
     {F::RemoteHost}},
    {11284, "KESTRO_REMOTECALLBACK", nullptr, {}},
    {11285,
     "KESTRO_REMOTECALLBACKERR",
     "A server callback error occurred for the database server at '%s'",
     {F::RemoteHost}},
    {11286,
     "KESTRO_REMOTEVERSION",
     "A call to the database server at '%s' failed, the client engine version does not match the server",
     {F::RemoteHost}},
    {11287,
     "KESTRO_REMOTEINVLOGIN",
     "A connection to the database server at '%s' cannot be established, the login information provided is invalid",
     {F::RemoteHost}},
    {11288,
     "KESTRO_REMOTENOTAUTH",
     "The user '%s' is not authorized to perform this operation with the database '%s' on the database server at '%s'",
     {F::UserName, F::DatabaseName, F::RemoteHost}},
    {11289,
     "KESTRO_REMOTENOTADMIN",
     "The user '%s' is not authorized to perform administration functions on the database server at '%s'",
     {F::UserName, F::RemoteHost}},
    {11290, "KESTRO_REMOTEINVUSER", "The user name is either invalid or blank", {}},
    {11291,
     "KESTRO_REMOTENOUSER",
     "The user '%s' does not exist on the database server at '%s'",
     {F::UserName, F::RemoteHost}},
    {11292,
     "KESTRO_REMOTEDUPUSER",
     "The user '%s' already exists on the database server at '%s'",
     {F::UserName, F::RemoteHost}},
    {11293, "KESTRO_REMOTEINVDB", "The database name or directory is either invalid or blank", {}},
    {11294,
     "KESTRO_REMOTENODB",
     "The database '%s' does not exist on the database server at '%s'",
     {F::DatabaseName, F::RemoteHost}},
    {11295,
     "KESTRO_REMOTEDUPDB",
     "The database '%s' already exists on the database server at '%s'",
     {F::DatabaseName, F::RemoteHost}},
    {11296, "KESTRO_REMOTEINVDBUSER", "The database user name is either invalid or blank", {}},
    {11297,
     "KESTRO_REMOTENODBUSER",
     "The database user '%s' does not exist for the database '%s' on the database server at '%s'",
     {F::UserName, F::DatabaseName, F::RemoteHost}},
    {11298,
     "KESTRO_REMOTEDUPDBUSER",
     "The database user '%s' already exists for the database '%s' on the database server at '%s'",
     {F::UserName, F::DatabaseName, F::RemoteHost}},
    {11299, "", "The procedure name is either invalid or blank", {}},
    {11300, "", "The procedure '%s' does not exist on the database server at '%s'", {F::ProcedureName, F::RemoteHost}},
    {11301, "", "The procedure '%s' already exists on the database server at '%s'", {F::ProcedureName, F::RemoteHost}},
    {11302, "", "The procedure user name is either invalid or blank", {}},
    {11303,
     "",
     "The procedure user '%s' does not exist for the database '%s' on the database server at '%s'",
     {F::UserName, F::DatabaseName, F::RemoteHost}},
    {11304,
     "",
     "The procedure user '%s' already exists for the database '%s' on the database server at '%s'",
     {F::UserName, F::DatabaseName, F::RemoteHost}},
    {11305, "", "The event name is either invalid or blank", {}},
    {11306, "", "The event '%s' does not exist on the database server at '%s'", {F::EventName, F::RemoteHost}},
    {11307, "", "The event '%s' already exists on the database server at '%s'", {F::EventName, F::RemoteHost}},
    {11308,
     "KESTRO_REMOTEINVREQUEST",
     "An invalid or unknown request was made to the database server at '%s'",
     {F::RemoteHost}},
    {11309,
     "KESTRO_IMPORTERROR",
     "An error occurred during the import into the table '%s' - %s",
     {F::TableName, F::Message}},
    {11310,
     "KESTRO_EXPORTERROR",
     "An error occurred during the export from the table '%s' - %s",
     {F::TableName, F::Message}},
    {11312,
     "KESTRO_LOADSTREAMERROR",
     "An error occurred during the loading of a stream into the table '%s' - %s",
     {F::TableName, F::Message}},
    {11313,
     "KESTRO_SAVESTREAMERROR",
     "An error occurred during the saving of the table '%s' to a stream - %s",
     {F::TableName, F::Message}},
    {11314,
     "KESTRO_TRIGGERERROR",
     "An error occurred during a trigger on the table '%s' - %s",
     {F::TableName, F::Message}},
    {11949, "KESTRO_SQLPARSE", "SQL parsing error - %s at line %u, column %u", {F::Message, F::Line, F::Column}},
    {11950, "KESTRO_SQLEXEC", "SQL execution error - %s", {F::Message}},
    {12035, "KESTRO_OLDVERSION", "The table '%s' is not the correct version", {F::TableName}},
    {12036, "KESTRO_BADSIGNATURE", "The table or backup file '%s' is not valid", {F::TableName}},
    {12292,
     "KESTRO_SEARCHCOLREQD",
     "Invalid field '%s' specified for the index '%s' in the table '%s'",
     {F::FieldName, F::IndexName, F::TableName}},
    {13060, "KESTRO_TABLEEXISTS", "The table '%s' already exists", {F::TableName}},
    {15001, "KESTRO_COMPRESS", "Error compressing data", {}},
    {15002, "KESTRO_UNCOMPRESS", "Error uncompressing data", {}},
    {15878,
     "KESTRO_CANNOTLOADLDDRV",
     "The locale support for the table '%s' is not available or installed",
     {F::TableName}},
};

// Compares each row with the one before it. Equal codes fail too, because the test is >= and not
// >, so a code can have only one row: two rows with 9730 would return false just as 9731 followed
// by 9730 would.
constexpr bool IsSortedByCode() {
  for (size_t i = 1; i < std::size(kErrors); ++i)
    if (kErrors[i - 1].Code >= kErrors[i].Code)
      return false;
  return true;
}
// Turns a misplaced row into a build error; otherwise the binary search in FindEntry could miss
// codes that are in the table. A new code 11311, for example, has to go between 11310 and 11312.
static_assert(IsSortedByCode(), "the error table must stay sorted by code");

// Stands in for codes that are not in the table and also for 0 and 11284, which have a row but no
// text.
constexpr const char* kUnknownErrorText = "An unknown error occurred";
// Counted in bytes over the finished message, fixed text and inserted fields together, without a
// terminating zero.
constexpr size_t kMaxMessageLength = 254;

// The single lookup behind the three public functions. The result points into the constant table,
// so callers neither free it nor need a lock; null means that the code has no row.
const TErrorEntry* FindEntry(uint16_t code) {
  // Finds the first row whose code is not below the one asked for, which need not be the same
  // code: 8707 has no row and lands on 8708.
  auto it = std::lower_bound(std::begin(kErrors), std::end(kErrors), code,
                             [](const TErrorEntry& e, uint16_t c) { return e.Code < c; });
  // The end test has to come first, since a code above 15878 leaves nothing to read. The second
  // test then rejects a neighbour, such as 8708 found for 8707.
  if (it == std::end(kErrors) || it->Code != code)
    return nullptr;
  return it;
}

// Adds the value as it stands, without quotes, since those belong to the text. An empty field
// therefore leaves an empty pair: 8705 without a table name reads "Beginning of table ''
// unexpectedly encountered".
void AppendField(std::string& out, F field, const TEngineErrorContext& c) {
  // There is no default branch, so a new enumerator of F needs its own case here; without one its
  // placeholder would vanish from the message.
  switch (field) {
    case F::RemoteHost:
      out += c.RemoteHost;
      break;
    case F::UserName:
      out += c.UserName;
      break;
    case F::DatabaseName:
      out += c.DatabaseName;
      break;
    case F::TableName:
      out += c.TableName;
      break;
    case F::FieldName:
      out += c.FieldName;
      break;
    case F::IndexName:
      out += c.IndexName;
      break;
    case F::Message:
      out += c.Message;
      break;
    case F::ProcedureName:
      out += c.ProcedureName;
      break;
    case F::EventName:
      out += c.EventName;
      break;
    // The three numeric fields go through std::to_string, so they appear in plain decimal without
    // separators or padding.
    case F::Line:
      out += std::to_string(c.Line);
      break;
    case F::Column:
      out += std::to_string(c.Column);
      break;
    case F::OSError:
      out += std::to_string(c.OSError);
      break;
  }
}

}  // namespace

// Gives the raw text with its %s and %u still in place; FormatEngineErrorMessage fills them. Null
// has two meanings that the caller cannot tell apart here: an unknown code, or a known one without
// a text (0 and 11284).
const char* EngineErrorText(uint16_t code) {
  const TErrorEntry* e = FindEntry(code);
  // The text goes out as it is in the row, null included, so the result needs a test before it is
  // used as a string.
  return e ? e->Text : nullptr;
}

// Empty for an unknown code and also for 11299 to 11307, which have a text but no constant name.
// An empty result is therefore no proof that the code is unknown.
std::string_view EngineErrorName(uint16_t code) {
  const TErrorEntry* e = FindEntry(code);
  // Name is never null in the table, as unnamed codes hold "" instead; that matters because a
  // string_view cannot be built from a null pointer.
  return e ? std::string_view(e->Name) : std::string_view();
}

// Copies the text character by character and puts the next listed field in place of each
// placeholder. Code 9729 with the index ByDate and the table orders gives "Duplicate key found in
// the index 'ByDate' of the table 'orders'". The walk runs over the text alone, so a %s inside a
// field value is shown and not expanded.
std::string FormatEngineErrorMessage(uint16_t code, const TEngineErrorContext& context) {
  const TErrorEntry* e = FindEntry(code);
  // Both cases return the general text early; the loop below would read through a null pointer for
  // 0 and 11284.
  if (!e || !e->Text)
    return kUnknownErrorText;
  std::string out;
  // Only a starting size that saves reallocations; a longer message still grows the string until
  // the cut at the end.
  out.reserve(160);
  // Index of the field for the next placeholder. It moves only when a field is used, so the fields
  // are taken strictly in table order.
  size_t next = 0;
  for (const char* p = e->Text; *p; ++p) {
    // Both letters are handled alike, since the field and not the letter decides how the value is
    // written. In 11047 the %u takes OSError and the %s takes TableName. A % at the very end is no
    // problem, because p[1] is then the terminating zero and the sign is copied.
    if (p[0] == '%' && (p[1] == 's' || p[1] == 'u')) {
      // A placeholder without a listed field is dropped from the output. Without this test it
      // would show the RemoteHost of an unused slot or, from the fifth on, read past the array.
      if (next < e->FieldCount)
        AppendField(out, e->Fields[next++], context);
      // Steps over the letter, and the loop's own increment then leaves the placeholder behind.
      ++p;
      continue;
    }
    // Any other character is copied, including a % that is not followed by s or u; there is no
    // escape, so %% would stay as two signs.
    out += *p;
  }
  // The cut takes the end of the message: of 300 bytes the last 46 go. A long table name can thus
  // push out the reason that follows it, as in 11309, where the message comes last.
  if (out.size() > kMaxMessageLength)
    out.resize(kMaxMessageLength);
  return out;
}

}  // namespace kestro

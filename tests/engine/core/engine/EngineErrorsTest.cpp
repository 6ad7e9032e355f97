// The engine's error table: the exact texts of a sample of every placeholder
// form, the constant names, the unknown-code text and the 254-character cut.
#include "engine/core/engine/EngineErrors.h"

#include <gtest/gtest.h>

#include <string>

namespace kestro {
namespace {

// Gives each of these fields a value of its own, the numbers 3, 17 and 1450 included, so a
// placeholder filled from the wrong field shows up as a wrong text.
TEngineErrorContext FullContext() {
  TEngineErrorContext c;
  c.RemoteHost = "srv01";
  c.UserName = "Admin";
  c.DatabaseName = "Company";
  c.TableName = "Customer";
  c.FieldName = "CustNo";
  c.IndexName = "ByName";
  c.Message = "Expected ')'";
  c.ProcedureName = "Purge";
  c.EventName = "Nightly";
  c.Line = 3;
  c.Column = 17;
  c.OSError = 1450;
  return c;
}

// Expected holds the complete message, compared as a whole, so quotes and punctuation count as
// much as the names.
struct TMessageCase {
  uint16_t Code;
  const char* Expected;
};

TEST(EngineErrorsTest, MessagesFillEachPlaceholderFormFromTheContext) {
  // The rows range from texts that take no value (11016, 11290, 15002) to 10051, which takes four:
  // table, message, line and column. In 11279 the message goes in unchanged, so its own quotes
  // meet the quotes of the text.
  const TMessageCase cases[] = {
      {8705, "Beginning of table 'Customer' unexpectedly encountered"},
      {9480, "The database 'Company' is full and cannot contain any more tables"},
      {9729, "Duplicate key found in the index 'ByName' of the table 'Customer'"},
      {9732, "A value must be provided for the field 'CustNo' in the table 'Customer'"},
      {10023, "Invalid field number 'CustNo' specified in the index 'ByName' for the table 'Customer'"},
      {10051, "Filter error for the table 'Customer' - Expected ')' at line 3, column 17"},
      {10258, "Cannot lock record in the table 'Customer'"},
      {11016, "There is insufficient operating system memory available for the current operation"},
      {11047, "An unknown operating system error 1450 occurred with the table or backup file 'Customer'"},
      {11276, "The connection to the database server at 'srv01' has been lost"},
      {11279,
       "An unknown error ('Expected ')'') occurred with the connection to the database server at 'srv01', "
       "please check the server log"},
      {11288,
       "The user 'Admin' is not authorized to perform this operation with the database 'Company' on the "
       "database server at 'srv01'"},
      {11290, "The user name is either invalid or blank"},
      {11300, "The procedure 'Purge' does not exist on the database server at 'srv01'"},
      {11303, "The procedure user 'Admin' does not exist for the database 'Company' on the database server at 'srv01'"},
      {11307, "The event 'Nightly' already exists on the database server at 'srv01'"},
      {11314, "An error occurred during a trigger on the table 'Customer' - Expected ')'"},
      {11949, "SQL parsing error - Expected ')' at line 3, column 17"},
      {11950, "SQL execution error - Expected ')'"},
      {12292, "Invalid field 'CustNo' specified for the index 'ByName' in the table 'Customer'"},
      {15002, "Error uncompressing data"},
      {15878, "The locale support for the table 'Customer' is not available or installed"},
  };
  const TEngineErrorContext context = FullContext();
  // EXPECT rather than ASSERT, so one wrong text does not hide the rows after it. The code is
  // printed because the rows share this one check.
  for (const TMessageCase& c : cases)
    EXPECT_EQ(FormatEngineErrorMessage(c.Code, context), c.Expected) << "code " << c.Code;
}

TEST(EngineErrorsTest, UnusedContextFieldsAndEmptyNamesLeaveTheTextIntact) {
  TEngineErrorContext onlyTable;
  onlyTable.TableName = "Vendor";
  // The text of 10031 has no place for an OS error, so this 5 must not appear in the message.
  onlyTable.OSError = 5;
  EXPECT_EQ(FormatEngineErrorMessage(10031, onlyTable), "The table 'Vendor' is already in use");
  EXPECT_EQ(FormatEngineErrorMessage(9729, TEngineErrorContext{}),
            "Duplicate key found in the index '' of the table ''");
  // An empty message leaves two spaces after the dash, and the line and column of a fresh context
  // are 0.
  EXPECT_EQ(FormatEngineErrorMessage(11949, TEngineErrorContext{}), "SQL parsing error -  at line 0, column 0");
}

TEST(EngineErrorsTest, CodesWithoutTextGiveTheUnknownErrorText) {
  // The casts give the list a single type, which a range-for over braces needs. 11284 has a
  // constant name but no text, so a name is no sign that a message exists.
  for (uint16_t code : {uint16_t(0), uint16_t(11284), uint16_t(12345), uint16_t(1), uint16_t(65535)}) {
    EXPECT_EQ(EngineErrorText(code), nullptr) << code;
    EXPECT_EQ(FormatEngineErrorMessage(code, FullContext()), "An unknown error occurred") << code;
  }
}

TEST(EngineErrorsTest, EveryTextIsFullyFilledAndFitsTheCut) {
  // A placeholder without a context field would be left in the message.
  const TEngineErrorContext context = FullContext();
  int withText = 0;
  // The counter is wider than a code because a uint16_t wraps from 65535 to 0 and the loop would
  // never end.
  for (uint32_t code = 0; code <= 0xFFFF; ++code) {
    if (!EngineErrorText(static_cast<uint16_t>(code)))
      continue;
    ++withText;
    const std::string message = FormatEngineErrorMessage(static_cast<uint16_t>(code), context);
    EXPECT_EQ(message.find("%s"), std::string::npos) << code;
    EXPECT_EQ(message.find("%u"), std::string::npos) << code;
    EXPECT_LE(message.size(), 254u) << code;
  }
  // Pins the number of texts, so adding or removing one means changing 110 here. It also keeps the
  // loop from passing without having checked anything.
  EXPECT_EQ(withText, 110);
}

TEST(EngineErrorsTest, LongMessagesAreCutTo254Characters) {
  TEngineErrorContext c;
  // The name alone is longer than 254 characters, so the cut must fall inside it.
  c.TableName = std::string(255, 'T');
  const std::string message = FormatEngineErrorMessage(9218, c);
  ASSERT_EQ(message.size(), 254u);
  // The text before the name is 43 characters long, so 47 characters take in four of the name. The
  // cut drops the end of the message: 254 - 43 leaves 211 T's and no closing quote.
  EXPECT_EQ(message.substr(0, 47), "Error writing to the table or backup file '" + std::string(4, 'T'));
}

TEST(EngineErrorsTest, ConstantNames) {
  EXPECT_EQ(EngineErrorName(9729), "KESTRO_KEYVIOL");
  EXPECT_EQ(EngineErrorName(0), "KESTRO_NONE");
  EXPECT_EQ(EngineErrorName(11284), "KESTRO_REMOTECALLBACK");
  EXPECT_EQ(EngineErrorName(11047), "KESTRO_OSUNKNOWN");
  EXPECT_EQ(EngineErrorName(15878), "KESTRO_CANNOTLOADLDDRV");
  // Some of these codes, such as 11300 and 11307, do have a text. A missing name is reported as an
  // empty string, a missing text as nullptr.
  for (uint16_t unnamed = 11299; unnamed <= 11307; ++unnamed)
    EXPECT_TRUE(EngineErrorName(unnamed).empty()) << unnamed;
  EXPECT_TRUE(EngineErrorName(12345).empty());
  EXPECT_EQ(KESTRO_KEYVIOL, 9729);
  EXPECT_EQ(KESTRO_RECLOCKFAILED, 10258);
  EXPECT_EQ(KESTRO_SQLPARSE, 11949);
}

}  // namespace
}  // namespace kestro

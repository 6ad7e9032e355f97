// What every entry window and report of the business modules shares: the
// account-with-subaccounts texts, the period after a period, the money and
// date formats, the default period and the period checks against the
// company record, two-digit years, numbers from a one-row counter table held
// exclusively while a number is taken, and the snapshot of a document's
// posting lines that Cancel restores. GUI thread only (the counter and
// snapshot routines also run without windows).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/data/DateTime.h"
#include "platform/data/Variant.h"

namespace plat {
class TDataSet;
class TField;
}
namespace kestro {
class TKESTRODatabase;
class TKESTROTable;
class TKESTROQuery;
}  // namespace kestro

namespace qv7 {

// Amounts and debits; signed GL amounts and balances; list dates.
inline constexpr const char* kMoneyFormat = "#,###,##0.00#;(#,###,##0.00#)";
inline constexpr const char* kSignedMoneyFormat = "#,###,##0.00#;#,###,##0.00#CR";
inline constexpr const char* kListDateFormat = "dd mmm yy";

// The engine's duplicate-key error, which windows turn into their own texts.
inline constexpr int kEngineKeyViolation = 9729;

// The account number followed, for each subaccount level in turn, by "-"
// and its code, or by "- " when it is empty but a later level is present
// (1000 with A and C: "1000-A- -C").
std::string GLAccountwSubs(const std::string& account, const std::array<std::string, 3>& subAccounts);
// The account name followed by " - " and each present subaccount's name.
std::string AccountNamewSubs(const std::string& name, const std::array<std::string, 3>& subAccountNames);

struct TPeriod {
  int Year = 0;
  int Period = 0;
  bool operator==(const TPeriod&) const = default;
};
// Period 12 is followed by period 1 of the next year.
TPeriod PeriodAfter(TPeriod period);
// A new document's period: the company's default period and year where set
// (1 or more), else today's month and year, each decided on its own.
TPeriod DefaultPeriod(const plat::TDataSet& company, plat::TDateTime today);

// The period checks of a document's save, in order; the first failure wins.
enum class TPeriodVerdict { Ok, NoFiscalYear, BeforeFiscalYear, OutsideAllowed, OutsideExpected };
TPeriodVerdict CheckPeriod(const plat::TDataSet& company, TPeriod period);
// The message of a failed verdict.
std::string PeriodMessage(TPeriodVerdict verdict);
// Runs the checks as a save does: a failure raises its message, except the
// expected range, which asks (Warning, OK and Cancel, Cancel the default)
// and silently aborts unless the answer is OK.
void CheckEntryPeriod(const plat::TDataSet& company, TPeriod period);

// A year typed as two digits: 0..49 are 2000..2049, 50..99 1950..1999;
// other values are refused (nullopt) with kTwoDigitYearMessage.
std::optional<int> YearOfTwoDigits(int typed);
inline constexpr const char* kTwoDigitYearMessage = "Period invalid...\rEnter year as 2 digits";
// A document's year field: shown with four digits, edited as its last two,
// typed as two (YearOfTwoDigits); empty text clears it; other text raises
// Message.
void UseTwoDigitYear(plat::TField& year, const char* message = kTwoDigitYearMessage);
// A document's date field: shown as list dates, edited through the mask
// "!99/99/00;1;_", typed text read by Parse (the date entry helper); text
// without a digit clears it.
void UseTypedDate(plat::TField& date, std::function<plat::TDateTime(const std::string&)> parse);

// A table component of the company on Database's session and database,
// closed, named Component.
std::unique_ptr<kestro::TKESTROTable> LedgerTable(const kestro::TKESTRODatabase& database,
                                                  const std::string& component, const std::string& tableName);
// A read-only query component on Database's session and database, closed,
// named Component, without SQL.
std::unique_ptr<kestro::TKESTROQuery> LedgerQuery(const kestro::TKESTRODatabase& database,
                                                  const std::string& component);

// Takes numbers from a one-row counter table (TableName, "JVCtl"): opens it
// exclusively, edits its row (an empty table gets one; null fields read 0),
// lets Take read and step the fields, posts, and flushes and closes it also
// after an error. Raises the engine's error when another workstation holds
// the table; then nothing is taken.
void TakeFromCounter(const kestro::TKESTRODatabase& database, const std::string& tableName,
                     const std::function<void(plat::TDataSet& counter)>& take);

// The number and identifier of a new master row (vendor, customer) from its
// counter table: the number restarts at 1001 outside 1001..10,000,000, the
// identifier starts at 10000. Each try holds the table exclusively; a failed
// try (another workstation holding it) is retried at once, up to Tries
// times. nullopt when every try failed: nothing was taken.
struct TMasterNumbers {
  std::string Number;
  std::int32_t ID = 0;
};
std::optional<TMasterNumbers> TakeMasterNumbers(const kestro::TKESTRODatabase& database, const std::string& tableName,
                                                const char* numberField, const char* idField, int tries);

// One posting line as Cancel restores it.
struct TJVDetRecord {
  std::int32_t JVID = 0;
  std::int32_t Seq = 0;
  std::int32_t GLAccountID = 0;
  std::array<std::optional<std::int32_t>, 3> SubAccountID;
  plat::Currency GLAmount;
  bool operator==(const TJVDetRecord&) const = default;
};
using TJVDetRecords = std::vector<TJVDetRecord>;

// Reads the lines of Lines from its first row (a detail table shows its
// document's lines only); DocumentField names the document's key ("JVID").
// Puts the table back on its row.
TJVDetRecords ReadLines(plat::TDataSet& lines, const std::string& documentField);
// Appends Line to Lines and posts it, its JVID into DocumentField.
void AppendLine(plat::TDataSet& lines, const std::string& documentField, const TJVDetRecord& line);
// Deletes every row Rows shows (a detail table: its document's lines).
void DeleteRows(plat::TDataSet& rows);
// Runs Row on each row Rows shows, from its first, with its controls
// suspended, then puts it back on its row (a row gone meanwhile is let be).
// Row's error is raised with the controls resumed.
void EachRowInPlace(plat::TDataSet& rows, const std::function<void()>& row);

}  // namespace qv7

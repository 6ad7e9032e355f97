/*
 * Supplies the rules that ledger entry shares: account texts, period checks, numbers from counter
 * tables, copies of document lines, and typed years and dates. CheckEntryPeriod turns the verdict
 * of CheckPeriod into an exception, a warning the user may accept, or nothing. TakeMasterNumbers
 * retries TakeFromCounter, which keeps the counter table exclusive from the read to the stored
 * increment. ReadLines and AppendLine mirror each other, so lines read into records can be written
 * back later. No state is kept here between calls; it lives in the data sets and tables.
 */
#include "app/ledger/EntrySupport.h"

#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROTable.h"
#include "engine/query/KESTROQuery.h"
#include "platform/data/DataSet.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/Field.h"
#include "platform/data/StandardFields.h"
#include "platform/ui/Messages.h"

namespace qv7 {

// A gap before a later level is written as "- " so that the later one keeps its place: account
// "4000" with subaccounts "", "20", "" gives "4000- -20". Empty levels after the last present one
// add nothing.
std::string GLAccountwSubs(const std::string& account, const std::array<std::string, 3>& subAccounts) {
  std::size_t last = 0;  // levels up to the last present one are written
  for (std::size_t level = 0; level < 3; ++level)
    if (!subAccounts[level].empty())
      last = level + 1;
  std::string text = account;
  for (std::size_t level = 0; level < last; ++level)
    text += subAccounts[level].empty() ? "- " : "-" + subAccounts[level];
  return text;
}

// Unlike in the number, a missing level leaves no mark: "Sales" with "", "East", "" gives "Sales -
// East".
std::string AccountNamewSubs(const std::string& name, const std::array<std::string, 3>& subAccountNames) {
  std::string text = name;
  for (const std::string& sub : subAccountNames)
    if (!sub.empty())
      text += " - " + sub;
  return text;
}

// A year has twelve periods here: 2024/12 is followed by 2025/1.
TPeriod PeriodAfter(TPeriod period) {
  if (period.Period == 12)
    return {period.Year + 1, 1};
  return {period.Year, period.Period + 1};
}

// Year and period fall back separately: with a default period of 3 and no default year, a day in
// June 2024 gives 2024/3.
TPeriod DefaultPeriod(const plat::TDataSet& company, plat::TDateTime today) {
  int year = 0, month = 0, day = 0;
  plat::DecodeDate(today, year, month, day);
  const int pp = company.FieldByName("DefaultPeriodPP")->AsInteger();
  const int yyyy = company.FieldByName("DefaultPeriodYYYY")->AsInteger();
  return {yyyy >= 1 ? yyyy : year, pp >= 1 ? pp : month};
}

namespace {

// Year and period in one number that sorts by time: 2024 and 3 give 202403, which lies below
// 202412 and 202501.
int Key(const plat::TDataSet& company, const char* year, const char* period) {
  return company.FieldByName(year)->AsInteger() * 100 + company.FieldByName(period)->AsInteger();
}

// Outside the range From..To; an end below 1 leaves the range open.
bool Outside(int key, int from, int to) { return key < from || (to >= 1 && to < key); }

}  // namespace

// The order decides which verdict wins: a period outside both ranges is reported as
// OutsideAllowed, the one that cannot be accepted. With an allowed range of 202401 to 202412,
// period 2025/1 has key 202501 and is refused.
TPeriodVerdict CheckPeriod(const plat::TDataSet& company, TPeriod period) {
  const int fiscalYear = company.FieldByName("FiscalYear")->AsInteger();
  if (fiscalYear == 0)
    return TPeriodVerdict::NoFiscalYear;
  if (period.Year < fiscalYear)
    return TPeriodVerdict::BeforeFiscalYear;
  const int key = period.Year * 100 + period.Period;
  if (Outside(key, Key(company, "EPeriodFromYYYY", "EPeriodFromPP"), Key(company, "EPeriodToYYYY", "EPeriodToPP")))
    return TPeriodVerdict::OutsideAllowed;
  if (Outside(key, Key(company, "WPeriodFromYYYY", "WPeriodFromPP"), Key(company, "WPeriodToYYYY", "WPeriodToPP")))
    return TPeriodVerdict::OutsideExpected;
  return TPeriodVerdict::Ok;
}

std::string PeriodMessage(TPeriodVerdict verdict) {
  switch (verdict) {
    case TPeriodVerdict::Ok:
      return {};
    case TPeriodVerdict::NoFiscalYear:
      return "Current fiscal year is not yet defined...\rSee \"Your Company\"";
    case TPeriodVerdict::BeforeFiscalYear:
      return "GL Period is prior to current fiscal year \ras defined by \"Your Company\"";
    case TPeriodVerdict::OutsideAllowed:
      return "GL Period is not within allowed range \ras defined by \"Your Company\"";
    case TPeriodVerdict::OutsideExpected:
      return "GL Period is not within expected range \ras defined by \"Your Company\".";
  }
  return {};
}

// Only OutsideExpected leaves the choice to the user; the other refusals raise their message. Any
// answer but OK to the warning ends in Abort, so a normal return means the period may be used.
void CheckEntryPeriod(const plat::TDataSet& company, TPeriod period) {
  const TPeriodVerdict verdict = CheckPeriod(company, period);
  if (verdict == TPeriodVerdict::Ok)
    return;
  if (verdict != TPeriodVerdict::OutsideExpected)
    throw plat::Exception(PeriodMessage(verdict));
  if (plat::MessageBox(PeriodMessage(verdict), "Warning", plat::mtWarning, plat::mbOKCancel, plat::mbCancel) !=
      plat::mrOk)
    plat::Abort();
}

// The century turns at 50: 49 gives 2049 and 50 gives 1950. A year typed in full, such as 2024, is
// outside 0 to 99 and gives no value.
std::optional<int> YearOfTwoDigits(int typed) {
  if (typed < 0 || typed > 99)
    return std::nullopt;
  return typed < 50 ? 2000 + typed : 1900 + typed;
}

// Returned unopened, so the caller can still set what must precede Open, as TakeFromCounter does
// with exclusive use.
std::unique_ptr<kestro::TKESTROTable> LedgerTable(const kestro::TKESTRODatabase& database,
                                                  const std::string& component, const std::string& tableName) {
  auto table = std::make_unique<kestro::TKESTROTable>();
  table->SetName(component);
  table->SetSessionName(database.SessionName());
  table->SetDatabaseName(database.DatabaseName());
  table->SetTableName(tableName);
  return table;
}

// Comes without SQL and unopened; the caller supplies the text and opens it.
std::unique_ptr<kestro::TKESTROQuery> LedgerQuery(const kestro::TKESTRODatabase& database,
                                                  const std::string& component) {
  auto query = std::make_unique<kestro::TKESTROQuery>();
  query->SetName(component);
  query->SetSessionName(database.SessionName());
  query->SetDatabaseName(database.DatabaseName());
  query->SetReadOnly(true);
  return query;
}

// Exclusive use keeps two workstations from reading the same value before either has stored its
// increment. Open stands outside the try, so a table that cannot be opened raises straight to the
// caller with nothing to undo.
void TakeFromCounter(const kestro::TKESTRODatabase& database, const std::string& tableName,
                     const std::function<void(plat::TDataSet& counter)>& take) {
  auto counter = LedgerTable(database, "tbl" + tableName, tableName + ".DAT");
  counter->SetExclusive(true);
  counter->Open();
  try {
    if (counter->IsEmpty())
      counter->Append();
    else
      counter->Edit();
    take(*counter);
    counter->Post();
  } catch (...) {
    // A row still in edit or insert is dropped first, so a failure in Take stores no half-made
    // change.
    if (counter->State() != plat::dsBrowse)
      counter->Cancel();
    counter->FlushBuffers();
    counter->Close();
    throw;
  }
  counter->FlushBuffers();
  counter->Close();
}

// Every error counts as a failed try, not just a held table, so the caller learns only that no
// numbers were had. The tries follow one another without a pause.
std::optional<TMasterNumbers> TakeMasterNumbers(const kestro::TKESTRODatabase& database, const std::string& tableName,
                                                const char* numberField, const char* idField, int tries) {
  for (int attempt = 0; attempt < tries; ++attempt) {
    TMasterNumbers numbers;
    try {
      TakeFromCounter(database, tableName, [&](plat::TDataSet& counter) {
        plat::TField* nextNo = counter.FieldByName(numberField);
        // The field holds the next number to give out. A value of 1000 or less, or of 10000001 or
        // more, starts again at 1001: the caller then gets 1001 and 1002 is stored.
        if (nextNo->AsInteger() <= 1000 || nextNo->AsInteger() >= 10000001)
          nextNo->SetAsInteger(1001);
        numbers.Number = std::to_string(nextNo->AsInteger());
        nextNo->SetAsInteger(nextNo->AsInteger() + 1);
        plat::TField* nextID = counter.FieldByName(idField);
        // A counter at 0 gives out 10000 and stores 10001.
        if (nextID->AsInteger() == 0)
          nextID->SetAsInteger(10000);
        numbers.ID = nextID->AsInteger();
        nextID->SetAsInteger(nextID->AsInteger() + 1);
      });
      return numbers;
    } catch (...) {
      // Another workstation holds the table: try again at once.
    }
  }
  return std::nullopt;
}

// JVID takes the value of whichever field documentField names. The controls are switched on again
// on every path, and the cursor returns to its row after a complete read.
TJVDetRecords ReadLines(plat::TDataSet& lines, const std::string& documentField) {
  TJVDetRecords records;
  if (lines.IsEmpty())
    return records;
  const plat::TBookmark mark = lines.GetBookmark();
  lines.DisableControls();
  try {
    plat::TField* document = lines.FieldByName(documentField);
    plat::TField* seq = lines.FieldByName("Seq");
    plat::TField* account = lines.FieldByName("GLAccountID");
    plat::TField* amount = lines.FieldByName("GLAmount");
    std::array<plat::TField*, 3> subs = {lines.FieldByName("SubAccount1ID"), lines.FieldByName("SubAccount2ID"),
                                         lines.FieldByName("SubAccount3ID")};
    for (lines.First(); !lines.Eof(); lines.Next()) {
      TJVDetRecord record;
      record.JVID = document->AsInteger();
      record.Seq = seq->AsInteger();
      record.GLAccountID = account->AsInteger();
      // A null subaccount stays unset and does not turn into 0, so that AppendLine can write the
      // null back.
      for (std::size_t level = 0; level < 3; ++level)
        if (!subs[level]->IsNull())
          record.SubAccountID[level] = subs[level]->AsInteger();
      record.GLAmount = amount->AsCurrency();
      records.push_back(record);
    }
  } catch (...) {
    lines.EnableControls();
    throw;
  }
  try {
    lines.GotoBookmark(mark);
  } catch (...) {
    // The row may have gone meanwhile; the snapshot is what counts.
  }
  lines.EnableControls();
  return records;
}

// Row works on the current record and must leave the cursor there, or the walk skips or repeats
// rows. An error from it ends the walk with the cursor not put back.
void EachRowInPlace(plat::TDataSet& rows, const std::function<void()>& row) {
  if (rows.IsEmpty())
    return;
  const plat::TBookmark mark = rows.GetBookmark();
  rows.DisableControls();
  try {
    for (rows.First(); !rows.Eof(); rows.Next())
      row();
  } catch (...) {
    rows.EnableControls();
    throw;
  }
  // Row may have removed the marked record; the work is done by then, so a failed return is
  // ignored.
  try {
    rows.GotoBookmark(mark);
  } catch (...) {
  }
  rows.EnableControls();
}

// Seq comes from the record and is not numbered anew, so a line put back keeps its old place.
void AppendLine(plat::TDataSet& lines, const std::string& documentField, const TJVDetRecord& line) {
  lines.Append();
  lines.FieldByName(documentField)->SetAsInteger(line.JVID);
  lines.FieldByName("Seq")->SetAsInteger(line.Seq);
  lines.FieldByName("GLAccountID")->SetAsInteger(line.GLAccountID);
  for (std::size_t level = 0; level < 3; ++level) {
    plat::TField* sub = lines.FieldByName("SubAccount" + std::to_string(level + 1) + "ID");
    if (line.SubAccountID[level])
      sub->SetAsInteger(*line.SubAccountID[level]);
    else
      sub->Clear();
  }
  lines.FieldByName("GLAmount")->SetAsCurrency(line.GLAmount);
  lines.Post();
}

// Empties whatever the set currently shows, so it must be limited to the intended rows beforehand.
// There is no Next, since a deletion itself brings up another row.
void DeleteRows(plat::TDataSet& rows) {
  rows.First();
  while (!rows.IsEmpty())
    rows.Delete();
}

// Lists show the full year, the edit box its last digits without padding: 2005 is edited as "5",
// and typing "5" gives 2005 again. Years from 1950 to 2049 survive this round trip. Message is
// kept as a pointer and must outlive the field's handlers.
void UseTwoDigitYear(plat::TField& year, const char* message) {
  year.OnGetText = [](plat::TField& field, std::string& text, bool displayText) {
    text = field.IsNull() ? std::string() : field.AsString();
    if (!displayText && !field.IsNull())
      text = std::to_string(field.AsInteger() % 100);
  };
  year.OnSetText = [message](plat::TField& field, const std::string& text) {
    if (text.empty()) {
      field.Clear();
      return;
    }
    std::optional<int> value;
    try {
      // Text without a leading number, or one too large for an int, makes stoi throw; value then
      // stays empty and ends in the same message as a year out of range.
      value = YearOfTwoDigits(std::stoi(text));
    } catch (const std::exception&) {
    }
    if (!value)
      throw plat::Exception(message);
    field.SetAsInteger(*value);
  };
}

// A field of another type keeps its display format but still gets the mask and the handler.
void UseTypedDate(plat::TField& date, std::function<plat::TDateTime(const std::string&)> parse) {
  if (auto* typed = dynamic_cast<plat::TDateTimeField*>(&date))
    typed->SetDisplayFormat(kListDateFormat);
  date.SetEditMask("!99/99/00;1;_");
  date.OnSetText = [parse](plat::TField& field, const std::string& text) {
    // The mask's separators can remain in a blank box, so the absence of digits, not an empty
    // text, means no date.
    if (text.find_first_of("0123456789") == std::string::npos)
      field.Clear();
    else
      field.SetAsDateTime(parse(text));
  };
}

}  // namespace qv7

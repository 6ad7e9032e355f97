/*
 * Carries journal vouchers into the ledger and takes them back out. Posting marks the header,
 * writes one history row per line and adds each amount to the yearly totals; unposting reverses
 * the same three effects. Both open their tables through a TPostingRun and make the changes to a
 * voucher inside one run.Document call, followed at the end by Finish. The header is first copied
 * into a TVoucher, which the writing helpers share together with a sign that gives the direction.
 * The helpers walk whatever range is set on the lines table, so the range must be set to the
 * voucher before they run.
 */
#include "app/ledger/JVPosting.h"

#include <array>
#include <string>

#include "app/ledger/EntrySupport.h"
#include "app/ledger/PostingRun.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/Field.h"

namespace qv7 {

namespace {

// The tables a posting writes to; the voucher lines are only read and are not listed.
const std::vector<std::string> kPostingTables = {"JV", "GLHist", "GLActual"};
// Locate matches values to these names by position, so the order must stay that of kKeyFields
// followed by the year, as AddToActual builds it.
const char* const kActualKey = "GLAccountID;SubAccount1ID;SubAccount2ID;SubAccount3ID;GLYear";
const char* const kKeyFields[] = {"GLAccountID", "SubAccount1ID", "SubAccount2ID", "SubAccount3ID"};
// The order and number must match TVoucher::Documents, which is filled and written out by index.
const char* const kDocumentFields[] = {"VendorID", "APInvoiceID", "ChequeID", "CustomerID", "ARInvoiceID", "PaymentID"};

// What of a voucher header its history rows carry.
struct TVoucher {
  std::int32_t JVID = 0;
  std::int32_t JVNumber = 0;
  TPeriod Period;
  std::string Source, TransType, Description;
  plat::Variant TransDate;
  std::array<std::int32_t, 6> Documents{};  // an empty field reads 0
  bool AutoReverse = false;
};

TVoucher ReadVoucher(plat::TDataSet& header) {
  TVoucher voucher;
  voucher.JVID = header.FieldByName("JVID")->AsInteger();
  voucher.JVNumber = header.FieldByName("JVNumber")->AsInteger();
  // TPeriod takes the year first and the period second.
  voucher.Period = {header.FieldByName("GLYear")->AsInteger(), header.FieldByName("GLPeriod")->AsInteger()};
  voucher.Source = header.FieldByName("Source")->AsString();
  voucher.TransType = header.FieldByName("TransType")->AsString();
  voucher.Description = header.FieldByName("TransDescription")->AsString();
  voucher.TransDate = header.FieldByName("TransDate")->AsVariant();
  for (std::size_t i = 0; i < voucher.Documents.size(); ++i)
    voucher.Documents[i] = header.FieldByName(kDocumentFields[i])->AsInteger();
  voucher.AutoReverse = header.FieldByName("AutoReverse")->AsBoolean();
  return voucher;
}

// One history row of the current line. A counter-row of an unposting after
// a purge carries no JVID and leaves the reconciliation flags empty.
void AppendHistory(plat::TDataSet& history, const TVoucher& voucher, plat::TDataSet& line, TPeriod period,
                   const std::string& transType, plat::Currency amount, bool counterRow) {
  history.Append();
  for (const char* key : kKeyFields)
    history.FieldByName(key)->SetAsVariant(line.FieldByName(key)->AsVariant());
  history.FieldByName("GLYear")->SetAsInteger(period.Year);
  history.FieldByName("GLPeriod")->SetAsInteger(period.Period);
  history.FieldByName("Source")->SetAsString(voucher.Source);
  history.FieldByName("TransType")->SetAsString(transType);
  history.FieldByName("JVNumber")->SetAsInteger(voucher.JVNumber);
  history.FieldByName("TransDate")->SetAsVariant(voucher.TransDate);
  history.FieldByName("Amount")->SetAsCurrency(amount);
  history.FieldByName("TransDescription")->SetAsString(voucher.Description);
  // A document field that was empty in the header was read as 0 and is written as 0 here.
  for (std::size_t i = 0; i < voucher.Documents.size(); ++i)
    history.FieldByName(kDocumentFields[i])->SetAsInteger(voucher.Documents[i]);
  // Without a JVID a counter-row stays outside the range UnpostJV searches. If the voucher is
  // posted and unposted again, only the rows of the new posting are deleted.
  if (!counterRow) {
    history.FieldByName("JVID")->SetAsInteger(voucher.JVID);
    history.FieldByName("Reconciled")->SetAsBoolean(false);
    history.FieldByName("Reconciling")->SetAsBoolean(false);
  }
  history.Post();
}

// Adds Delta to the period amount of the current line's key in the totals
// row of Period's year, inserting the row ("A") when it is missing. The sum
// is taken in the four-decimal money type.
void AddToActual(plat::TDataSet& actual, plat::TDataSet& line, TPeriod period, plat::Currency delta) {
  std::vector<plat::Variant> key;
  for (const char* field : kKeyFields)
    key.push_back(line.FieldByName(field)->AsVariant());
  key.emplace_back(period.Year);
  // The totals row has one amount field per period, so period 3 goes to Amount3.
  const std::string amountField = "Amount" + std::to_string(period.Period);
  if (actual.Locate(kActualKey, plat::Variant::Array(key), {})) {
    actual.Edit();
    plat::TField* amount = actual.FieldByName(amountField);
    // The change is added to what other vouchers left there: 500.00 with a delta of -120.00
    // becomes 380.00.
    amount->SetAsCurrency(amount->AsCurrency() + delta);
  } else {
    actual.Append();
    for (std::size_t i = 0; i < 4; ++i)
      actual.FieldByName(kKeyFields[i])->SetAsVariant(key[i]);
    actual.FieldByName("GLYear")->SetAsInteger(period.Year);
    actual.FieldByName("ActualBudget")->SetAsString("A");
    // Only this period's amount is set in a new row; the other periods are left as Append made
    // them.
    actual.FieldByName(amountField)->SetAsCurrency(delta);
  }
  actual.Post();
}

// Each line's amount, signed by Sign, into the totals of the voucher's
// period, and the opposite into the next period for an auto-reverse voucher.
void MoveTotals(plat::TDataSet& actual, plat::TDataSet& lines, const TVoucher& voucher, int sign) {
  for (lines.First(); !lines.Eof(); lines.Next()) {
    const plat::Currency amount = lines.FieldByName("GLAmount")->AsCurrency();
    AddToActual(actual, lines, voucher.Period, sign > 0 ? amount : -amount);
    // A line of 100.00 in period 3 posts 100.00 to Amount3 and -100.00 to the period after it.
    // With sign -1 both are reversed, so unposting cancels posting exactly. AddToActual looks up
    // the row by the following period's own year.
    if (voucher.AutoReverse)
      AddToActual(actual, lines, PeriodAfter(voucher.Period), sign > 0 ? -amount : amount);
  }
}

// Each line's history row, followed for an auto-reverse voucher by its
// reversal ("JVR") in the next period; Sign -1 writes the counter-rows.
void WriteHistory(plat::TDataSet& history, plat::TDataSet& lines, const TVoucher& voucher, int sign) {
  const bool counter = sign < 0;
  for (lines.First(); !lines.Eof(); lines.Next()) {
    const plat::Currency amount = lines.FieldByName("GLAmount")->AsCurrency();
    // As a counter-row, a line of 100.00 gives -100.00 in its own period and, for an auto-reverse
    // voucher, 100.00 as JVR in the next.
    AppendHistory(history, voucher, lines, voucher.Period, voucher.TransType, counter ? -amount : amount, counter);
    if (voucher.AutoReverse)
      AppendHistory(history, voucher, lines, PeriodAfter(voucher.Period), "JVR", counter ? amount : -amount,
                    counter);
  }
}

}  // namespace

// Reads without locks, so the result is a list of candidates in table order; PostJVs tests each
// one again.
std::vector<std::int32_t> UnpostedJVs(const kestro::TKESTRODatabase& database) {
  auto headers = LedgerTable(database, "tblJV", "JV.DAT");
  headers->Open();
  std::vector<std::int32_t> jvids;
  plat::TField* posted = headers->FieldByName("Posted");
  plat::TField* jvid = headers->FieldByName("JVID");
  for (headers->First(); !headers->Eof(); headers->Next())
    if (!posted->AsBoolean())
      jvids.push_back(jvid->AsInteger());
  headers->Close();
  return jvids;
}

TJVPostingResult PostJVs(kestro::TKESTRODatabase& database, const std::vector<std::int32_t>& jvids,
                         const TPostingProgress& progress) {
  TJVPostingResult result;
  TPostingRun run(database);
  run.Progress = progress;
  // The headers and the totals are locked for the whole run, and the vouchers are looked at only
  // after LocksTaken. The totals must not change between reading an amount and writing the sum.
  kestro::TKESTROTable& headers = run.OpenLocked("tblJV", "JV.DAT", kLockJVsQuestion);
  kestro::TKESTROTable& actual = run.OpenLocked("tblGLActual", "GLActual.DAT", kLockGLActualQuestion);
  kestro::TKESTROTable& lines = run.Open("tblJVDet", "JVDet.DAT", "JVID;Seq");
  kestro::TKESTROTable& history = run.Open("tblGLHist", "GLHist.DAT");
  run.LocksTaken();
  for (const std::int32_t jvid : jvids) {
    // The set was read outside the locks: another workstation may have
    // posted (or deleted) a voucher of it since.
    if (!headers.Locate("JVID", plat::Variant(jvid), {}) || headers.FieldByName("Posted")->AsBoolean()) {
      ++result.Skipped;
      continue;
    }
    // Copied before the header is edited, so the history and totals work from fixed values.
    const TVoucher voucher = ReadVoucher(headers);
    // Only the first field of the JVID;Seq index is given, which takes in all lines of the voucher
    // in their order.
    lines.SetRange({plat::Variant(jvid)}, {plat::Variant(jvid)});
    run.Document(kPostingTables, [&] {
      headers.Edit();
      headers.FieldByName("Posted")->SetAsBoolean(true);
      headers.Post();
      WriteHistory(history, lines, voucher, 1);
      MoveTotals(actual, lines, voucher, 1);
    });
    // Counted only after Document has returned; an exception from it ends the run without a
    // result.
    ++result.Posted;
  }
  run.Finish();
  return result;
}

// Only the totals are opened locked here. The header is not, so whether the voucher is still there
// and still posted is settled inside the document step.
void UnpostJV(kestro::TKESTRODatabase& database, std::int32_t jvid) {
  TPostingRun run(database);
  kestro::TKESTROTable& actual = run.OpenLocked("tblGLActual", "GLActual.DAT", kLockGLActualQuestion);
  kestro::TKESTROTable& headers = run.Open("tblJV", "JV.DAT");
  kestro::TKESTROTable& lines = run.Open("tblJVDet", "JVDet.DAT", "JVID;Seq");
  kestro::TKESTROTable& history = run.Open("tblGLHist", "GLHist.DAT", "JVID");
  run.Document(kPostingTables, [&] {
    if (!headers.Locate("JVID", plat::Variant(jvid), {}))
      throw plat::Exception("JV has already been unposted by another user.");
    // Edit comes before the test so that Posted is judged on the record as held for the change. If
    // it is already false, the edit is cancelled before the exception leaves.
    headers.Edit();
    if (!headers.FieldByName("Posted")->AsBoolean()) {
      headers.Cancel();
      throw plat::Exception("JV has already been unposted by another user.");
    }
    const TVoucher voucher = ReadVoucher(headers);
    headers.FieldByName("Posted")->SetAsBoolean(false);
    headers.Post();
    lines.SetRange({plat::Variant(jvid)}, {plat::Variant(jvid)});
    history.SetRange({plat::Variant(jvid)}, {plat::Variant(jvid)});
    if (!history.IsEmpty()) {
      // Each delete shrinks the range, so the loop returns to its first row until none is left.
      // Reversal rows carry the same JVID: an auto-reverse voucher of two lines loses four rows.
      while (!history.IsEmpty()) {
        history.First();
        history.Delete();
      }
    } else {
      // Purged history: counter-rows take the voucher back out instead.
      history.CancelRange();
      WriteHistory(history, lines, voucher, -1);
    }
    // The totals are taken back in both cases, whether the history rows were deleted or countered.
    MoveTotals(actual, lines, voucher, -1);
  });
  run.Finish();
}

}  // namespace qv7

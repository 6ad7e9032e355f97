// The journal voucher record's multi-table changes, as plain routines apart
// from the windows so that the list, the entry window, the postings and
// tests (also a killed child process) run the same code: numbers from
// "JVCtl", the copy of a voucher, its delete and the restore of its lines
// that Cancel does. Each change of several rows runs in one transaction over
// every table it writes: a failure rolls all of it back and is raised.
// The routines open table components of their own on Database's session and
// database and close them before they return. GUI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "app/ledger/EntrySupport.h"
#include "platform/data/Variant.h"

namespace kestro {
class TKESTRODatabase;
}

namespace qv7 {

// Numbers count from 1001 and wrap back to it after 10,000,000.
inline constexpr std::int32_t kFirstJVNumber = 1001;
inline constexpr std::int32_t kLastJVNumber = 10000000;
// The help page of the voucher window and the vouchers list.
inline constexpr int kJVsHelpContext = 320;

struct TJVNumbers {
  std::int32_t JVID = 0;
  std::int32_t JVNumber = 0;
};

// Steps the counters of a "JVCtl" row that Counter is editing and returns
// the numbers taken.
TJVNumbers StepJVCounter(plat::TDataSet& counter);
// The unposted voucher header a posting run writes for one document: the
// JVID from Counter (a "JVCtl" table the run holds exclusively; an empty one
// gets its row), the number the counter's next (restarting at 1001 outside
// 1001..10,000,000) moved past the numbers Numbered (a second "JV" component
// on "PeriodJVNumber") holds in the voucher's period, then the header
// appended to Headers with Posted and AutoReverse false. Party and Document
// name the source's key fields ("VendorID", "APInvoiceID"). Then Lines go
// to VoucherLines under the JVID (their Seq as given). Returns the JVID.
// Raises what the engine raises; the caller's transaction takes it back.
struct TPostingVoucher {
  TPeriod Period;
  const char* Source = "";     // "AP"
  const char* TransType = "";  // "Inv"
  plat::TDateTime TransDate = 0;
  std::string Description;
  const char* PartyField = "";
  std::int32_t PartyID = 0;
  const char* DocumentField = "";
  std::int32_t DocumentID = 0;
  plat::Currency JVAmount;
};
// The tables a posting run writes its vouchers through.
struct TVoucherTables {
  plat::TDataSet& Counter;
  plat::TDataSet& Numbered;
  plat::TDataSet& Headers;
  plat::TDataSet& Lines;
};
std::int32_t AppendPostingVoucher(const TVoucherTables& tables, const TPostingVoucher& voucher,
                                  const TJVDetRecords& lines);
// A posting's voucher line: Seq on GLAccount for GLAmount, appended to
// Lines.
void AddPostingLine(TJVDetRecords& lines, std::int32_t seq, std::int32_t glAccount, plat::Currency glAmount);
// Voucher's JVAmount made the sum of Lines' debits; answers the sum of
// every line (zero when the voucher balances).
plat::Currency TotalPostingLines(TPostingVoucher& voucher, const TJVDetRecords& lines);

// A new voucher's JVID and JVNumber, taken with "JVCtl" held exclusively for
// the call. Raises the engine's error when another workstation holds it.
TJVNumbers TakeJVNumbers(const kestro::TKESTRODatabase& database);

// What a copy made.
struct TJVCopy {
  std::int32_t JVID = 0;
  std::int32_t JVNumber = 0;
  std::int32_t LastSeq = 0;  // 0 for a voucher without lines
  plat::Currency JVAmount;
};

// Copies the "GL" voucher SourceJVID as a whole new unposted voucher (new
// numbers, Period, Today, "GL"/"JV", the source's description, amount,
// auto-reverse and lines with their Seq), in one transaction over "JV",
// "JVDet" and "JVCtl". Raises "Unable to copy JV '" + number + "'...\rIts
// source is not GL" for another source, and what the engine raises; then
// nothing is written.
TJVCopy CopyJV(kestro::TKESTRODatabase& database, std::int32_t sourceJVID, TPeriod period, plat::TDateTime today);

// Deletes the voucher JVID with all its lines, in one transaction over "JV"
// and "JVDet". Refuses (raising, nothing deleted) a voucher whose source is
// not "GL" and a posted one; the header is locked by an edit before its
// Posted is read. A voucher that is not there is left alone.
void DeleteJV(kestro::TKESTRODatabase& database, std::int32_t jvid);
// The list's delete: asks "Delete JV '" + number + "'?" (OK and Cancel;
// anything but OK aborts silently), then DeleteJV.
void AskDeleteJV(kestro::TKESTRODatabase& database, std::int32_t jvid);

// Cancel's restore: the lines of voucher JVID become Snapshot again (its
// entries whose Seq is 0 left out), in one transaction over "JV" and
// "JVDet".
void RestoreJVLines(kestro::TKESTRODatabase& database, std::int32_t jvid, const TJVDetRecords& snapshot);

}  // namespace qv7

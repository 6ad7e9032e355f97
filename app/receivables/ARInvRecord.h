// The AR invoice record's rules, shared by every writer and reader of
// "ARInv", "ARInvDet" and "ARInvCtl": the line amount, the three taxable
// buckets keyed by tax letter with the two taxes computed from them, the
// invoice amount after a line change, the amount owing, the terms text,
// the numbering of a new invoice, and the restore of an invoice's lines
// that the entry dialog's Cancel runs in one transaction. Money in
// plat::Currency. GUI thread only (also run without windows).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/data/Variant.h"

namespace kestro {
class TKESTRODatabase;
}
namespace plat {
class TDataSet;
}

namespace qv7 {

inline constexpr const char* kTooManyTaxesMessage =
    "Too many taxes...\rMore than 3 tax codes were encountered while processing the items on this invoice. "
    "\rPlease check the items to ensure the tax codes are correct";

// Value rounded half away from zero to cents (round2), as money.
plat::Currency ARRound2(long double value);

// UnitPrice x Quantity rounded half away from zero to cents; null (which
// counts as 0) when either is null.
plat::Variant ARLineAmount(const plat::Variant& quantity, const plat::Variant& unitPrice);

// ARLineAmount as money, 0 when either is null: what a line adds to its
// document's amount and buckets.
plat::Currency ARLineMoney(const plat::Variant& quantity, const plat::Variant& unitPrice);
// The same for a line whose quantity and price are both there.
plat::Currency ARLineMoney(double quantity, plat::Currency unitPrice);

// The three taxable buckets of an invoice (or an order): each a tax letter,
// empty for a free bucket, and an amount, null until first filled.
struct TTaxBuckets {
  std::array<std::string, 3> Code;
  std::array<plat::Variant, 3> Amount;

  // Adds Amount to Letter's bucket; a bucket back at exactly 0 loses its
  // letter. A letter without a bucket takes the first free one (its amount
  // overwritten). False, nothing changed, when three other letters own the
  // buckets.
  bool AddToTaxBucket(char letter, plat::Currency amount);
  // Bucket I's amount, 0 while null.
  plat::Currency AmountOf(std::size_t i) const;
  // TaxableAmtCode1..3 and TaxableAmount1..3 of Invoice.
  static TTaxBuckets Read(const plat::TDataSet& invoice);
  void Write(plat::TDataSet& invoice) const;
  bool operator==(const TTaxBuckets&) const = default;
};

// Rate percent of the first bucket (1, 2, 3) whose letter is Code exactly,
// rounded half away from zero to cents; 0 without one.
plat::Currency TaxFromBuckets(const TTaxBuckets& buckets, const std::string& code, double rate);

struct TARTaxes {
  plat::Currency Tax1, Tax2;
  plat::Currency Sum() const { return Tax1 + Tax2; }
};
// Tax 1 and 2 of Invoice from Buckets, by its Tax1Code/Tax1Rate and
// Tax2Code/Tax2Rate.
TARTaxes TaxesOf(const plat::TDataSet& invoice, const TTaxBuckets& buckets);

// One line's change: its amount and letters before and after (a new line
// has no old part, a deleted one no new part).
struct TARLineChange {
  plat::Currency OldAmount;
  std::string OldCodes;
  plat::Currency NewAmount;
  std::string NewCodes;
};

// What a writer does with a letter that would need a fourth bucket: the
// entry dialog refuses the line, shipment posting leaves the amount out.
enum class TFourthLetter { Refuse, LeaveOut };

// Moves the change's amounts between Buckets: the old letters' out, the new
// letters' in (letters are the first three characters). With Refuse, on a
// fourth letter it returns false and Buckets is as it was.
bool MoveLineThroughBuckets(TTaxBuckets& buckets, const TARLineChange& change, TFourthLetter fourth);

// Applies a line change to the header Invoice (in edit): buckets, then
// InvoiceAmount := InvoiceAmount - old amount + new amount - OldTaxes + the
// new taxes, and Owing. Returns the new taxes. With Refuse a fourth letter
// raises kTooManyTaxesMessage and changes nothing.
TARTaxes ApplyARLineChange(plat::TDataSet& invoice, const TARLineChange& change, const TARTaxes& oldTaxes,
                           TFourthLetter fourth);
// Raises kTooManyTaxesMessage when the change would bring a fourth letter
// to Invoice's buckets; looks only.
void CheckARLineChange(const plat::TDataSet& invoice, const TARLineChange& change);

// Owing := InvoiceAmount - PaidAmount - DiscTakenAmount - WriteOffAmount.
void SetARInvOwing(plat::TDataSet& invoice);

// "Terms: " and C.O.D., Prepayment, or the discount and net days of
// Invoice (or a customer row: the same field names).
std::string ARTermsText(const plat::TDataSet& terms);

// A new invoice's ARInvoiceID and InvoiceNo from "ARInvCtl", opened
// exclusively for the take (an empty table gets its row; empty counters
// read 0). The number restarts at 10001 below 1001 or above 10,000,000;
// the identifier never restarts. No retry: another workstation holding the
// table raises the engine's error, and nothing is taken. Numbers are never
// given back.
struct TARInvNumbers {
  std::int32_t ARInvoiceID = 0;
  std::string InvoiceNo;
};
TARInvNumbers TakeARInvoiceNumbers(const kestro::TKESTRODatabase& database);

// One stored line as Cancel puts it back.
struct TARInvDetRecord {
  std::int32_t Seq = 0;
  std::int32_t ARInvoiceID = 0;
  plat::Variant ItemID, ItemOvDesc, TaxCodes, Quantity, UnitPrice;
  bool operator==(const TARInvDetRecord&) const = default;
};
using TARInvDetRecords = std::vector<TARInvDetRecord>;

// The lines Lines shows (a detail table or a range: one invoice's) from its
// first row in index order; the table is put back on its row.
TARInvDetRecords ReadARInvLines(plat::TDataSet& lines);
// The stored lines of invoice ID, in Seq order.
TARInvDetRecords StoredARInvLines(const kestro::TKESTRODatabase& database, std::int32_t id);

// The list's delete of invoice ID: asks "Delete invoice '" + number + "'?"
// (OK and Cancel; anything but OK aborts silently); refuses an invoice made
// by a shipment; locks the row by an edit (a row held elsewhere raises
// through the engine) and refuses a posted one; then deletes its lines and
// the row in one transaction over "ARInvDet" and "ARInv", a failure rolling
// all of it back. An invoice that is not there is left alone.
void AskDeleteARInvoice(kestro::TKESTRODatabase& database, std::int32_t id);

// Cancel's restore: the lines of invoice ID become Snapshot again (entries
// without a Seq left out), in one transaction over "ARInvDet": a failure
// rolls it back and is raised.
void RestoreARInvLines(kestro::TKESTRODatabase& database, std::int32_t id, const TARInvDetRecords& snapshot);

}  // namespace qv7

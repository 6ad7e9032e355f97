/*
 * Holds the arithmetic and the stored-row handling of an invoice and its lines. A line change is
 * expressed as an old and a new amount with their tax letters; it is moved through three taxable
 * buckets, the taxes are computed again from those buckets, and the header amount is corrected by
 * the differences instead of being summed from all lines. That works as long as the caller passes
 * the taxes currently contained in the amount. The remaining functions take new numbers, delete an
 * invoice and put saved lines back, the last two inside transactions.
 */
#include "app/receivables/ARInvRecord.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>

#include "app/ledger/EntrySupport.h"
#include "app/shell/main/SharedServices.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DataSet.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/Field.h"
#include "platform/data/FormatSettings.h"
#include "platform/ui/Messages.h"

namespace qv7 {

namespace {

// Cents of X rounded half away from zero, as money.
plat::Currency ARCentsOf(long double hundredfold) {
  // The argument is already in cents: 12.345 arrives as 1234.5, becomes 1235 and leaves as 12.35.
  return plat::Currency::FromDouble(RoundHalfAway(hundredfold) / 100.0L);
}

// The position in these two arrays is the bucket index, so code and amount of one bucket must
// stand at the same place.
const char* const kARBucketCodes[] = {"TaxableAmtCode1", "TaxableAmtCode2", "TaxableAmtCode3"};
const char* const kARBucketAmounts[] = {"TaxableAmount1", "TaxableAmount2", "TaxableAmount3"};

// The letters of a TaxCodes text: its first three characters.
std::string ARLettersOf(const std::string& codes) { return codes.substr(0, 3); }

// The stored columns of a line, in the order a restore writes them.
const char* const kARLineValues[] = {"ItemID", "ItemOvDesc", "TaxCodes", "Quantity", "UnitPrice"};

std::unique_ptr<kestro::TKESTROTable> OpenARInvLines(const kestro::TKESTRODatabase& database, std::int32_t id) {
  auto lines = LedgerTable(database, "tblARInvDetRestore", "ARInvDet.DAT");
  lines->SetIndexFieldNames("ARInvoiceID;Seq");
  lines->Open();
  // Equal bounds on the first index field alone select all lines of one invoice, and the second
  // index field keeps them in Seq order.
  lines->SetRange({plat::Variant(id)}, {plat::Variant(id)});
  return lines;
}

}  // namespace

plat::Currency ARRound2(long double value) { return ARCentsOf(value * 100.0L); }

plat::Variant ARLineAmount(const plat::Variant& quantity, const plat::Variant& unitPrice) {
  // A missing factor gives null and not 0, so a grid can leave the amount blank; ARLineMoney turns
  // that null into 0 for sums.
  if (quantity.IsNullOrEmpty() || unitPrice.IsNullOrEmpty())
    return plat::Variant::Null();
  return plat::Variant(ARLineMoney(quantity.AsDouble(), unitPrice.AsCurrency()));
}

plat::Currency ARLineMoney(const plat::Variant& quantity, const plat::Variant& unitPrice) {
  const plat::Variant amount = ARLineAmount(quantity, unitPrice);
  return amount.IsNullOrEmpty() ? plat::Currency() : amount.AsCurrency();
}

plat::Currency ARLineMoney(double quantity, plat::Currency unitPrice) {
  // Whole quantities, nearly every line, give an exact product in the
  // price's ten-thousandths, rounded here in integers: the same cents as the
  // long double rounding below (whose snap absorbs its binary error) within
  // 9e13 ten-thousandths, and far cheaper for reports over many lines.
  constexpr double kWholeLimit = 1e9;
  constexpr std::int64_t kProductLimit = 90'000'000'000'000;
  // A fractional quantity, a NaN or an infinity fails this test and takes the long double path at
  // the end.
  if (quantity == std::trunc(quantity) && std::fabs(quantity) < kWholeLimit) {
    const auto whole = static_cast<std::int64_t>(quantity);
    const std::int64_t price = unitPrice.Scaled();
    // The limit is tested by division before multiplying, so the product can't overflow, and a
    // quantity of 0 is let through first because it can't be a divisor.
    if (price > -kProductLimit && price < kProductLimit &&
        (whole == 0 || std::llabs(price) <= kProductLimit / std::llabs(whole))) {
      const std::int64_t product = price * whole;
      // Price 1.2345 times 3 is 12345 x 3 = 37035; adding 50 and dividing by 100 gives 370 cents,
      // or 3.70. The rounding is done on the absolute value and the sign put back after it, so
      // -0.005 becomes -0.01 just as 0.005 becomes 0.01.
      const std::int64_t cents = (std::llabs(product) + 50) / 100;
      return plat::Currency::FromScaled((product < 0 ? -cents : cents) * 100);
    }
  }
  return ARCentsOf(unitPrice.ToLongDouble() * static_cast<long double>(quantity) * 100.0L);
}

bool TTaxBuckets::AddToTaxBucket(char letter, plat::Currency amount) {
  const std::string code(1, letter);
  // All three buckets are searched for the letter before a free one is taken. Otherwise a letter
  // in the third bucket would get a second bucket whenever the first had been freed.
  for (std::size_t i = 0; i < 3; ++i)
    if (Code[i] == code) {
      const plat::Currency sum = AmountOf(i) + amount;
      Amount[i] = plat::Variant(sum);
      if (sum == plat::Currency())
        Code[i].clear();
      return true;
    }
  for (std::size_t i = 0; i < 3; ++i)
    if (Code[i].empty()) {
      Code[i] = code;
      Amount[i] = plat::Variant(amount);
      return true;
    }
  return false;
}

plat::Currency TTaxBuckets::AmountOf(std::size_t i) const {
  return Amount[i].IsNullOrEmpty() ? plat::Currency() : Amount[i].AsCurrency();
}

TTaxBuckets TTaxBuckets::Read(const plat::TDataSet& invoice) {
  TTaxBuckets buckets;
  for (std::size_t i = 0; i < 3; ++i) {
    buckets.Code[i] = invoice.FieldByName(kARBucketCodes[i])->AsString();
    buckets.Amount[i] = invoice.FieldByName(kARBucketAmounts[i])->AsVariant();
  }
  return buckets;
}

void TTaxBuckets::Write(plat::TDataSet& invoice) const {
  for (std::size_t i = 0; i < 3; ++i) {
    plat::TField* code = invoice.FieldByName(kARBucketCodes[i]);
    // A free bucket's letter is stored as null. The amount is written as it stands, so a bucket
    // never filled stays null and one that was emptied keeps its 0.
    if (Code[i].empty())
      code->Clear();
    else
      code->SetAsString(Code[i]);
    invoice.FieldByName(kARBucketAmounts[i])->SetAsVariant(Amount[i]);
  }
}

plat::Currency TaxFromBuckets(const TTaxBuckets& buckets, const std::string& code, double rate) {
  for (std::size_t i = 0; i < 3; ++i)
    if (buckets.Code[i] == code)
      return ARCentsOf(static_cast<long double>(rate) * buckets.AmountOf(i).ToLongDouble());
  // The rate is a percentage, so rate times amount is already the tax in cents: 7 percent of 50.00
  // is 350, or 3.50. Dividing by 100 first would round twice.
  return plat::Currency();
}

TARTaxes TaxesOf(const plat::TDataSet& invoice, const TTaxBuckets& buckets) {
  return {
      TaxFromBuckets(buckets, invoice.FieldByName("Tax1Code")->AsString(), invoice.FieldByName("Tax1Rate")->AsFloat()),
      TaxFromBuckets(buckets, invoice.FieldByName("Tax2Code")->AsString(), invoice.FieldByName("Tax2Rate")->AsFloat())};
}

bool MoveLineThroughBuckets(TTaxBuckets& buckets, const TARLineChange& change, TFourthLetter fourth) {
  // The work is done on a copy, so a refused change leaves the caller's buckets untouched.
  TTaxBuckets moved = buckets;
  bool fits = true;
  // The old letters go out first, which can free a bucket for the new ones. With G, P and X in
  // use, a line that alone carried X can change to Y because X drops to 0 before Y looks for room.
  // The call stands left of the && so that the letters after a failed one are still moved.
  for (char letter : ARLettersOf(change.OldCodes))
    fits = moved.AddToTaxBucket(letter, -change.OldAmount) && fits;
  for (char letter : ARLettersOf(change.NewCodes))
    fits = moved.AddToTaxBucket(letter, change.NewAmount) && fits;
  if (!fits && fourth == TFourthLetter::Refuse)
    return false;
  buckets = moved;
  return fits;
}

void CheckARLineChange(const plat::TDataSet& invoice, const TARLineChange& change) {
  // The buckets are a local copy that is never written back, so this is a trial run of the move
  // that ApplyARLineChange makes later.
  TTaxBuckets buckets = TTaxBuckets::Read(invoice);
  if (!MoveLineThroughBuckets(buckets, change, TFourthLetter::Refuse))
    throw plat::Exception(kTooManyTaxesMessage);
}

TARTaxes ApplyARLineChange(plat::TDataSet& invoice, const TARLineChange& change, const TARTaxes& oldTaxes,
                           TFourthLetter fourth) {
  TTaxBuckets buckets = TTaxBuckets::Read(invoice);
  // Raised before anything is written to the invoice, so the header fields are still unchanged
  // when the caller sees the exception.
  if (!MoveLineThroughBuckets(buckets, change, fourth) && fourth == TFourthLetter::Refuse)
    throw plat::Exception(kTooManyTaxesMessage);
  buckets.Write(invoice);
  const TARTaxes taxes = TaxesOf(invoice, buckets);
  plat::TField* amount = invoice.FieldByName("InvoiceAmount");
  // An amount of 107.00 made of a 100.00 line and 7.00 tax, whose line changes to 50.00 with 3.50
  // tax, becomes 107.00 - 100.00 + 50.00 - 7.00 + 3.50 = 53.50. Stale old taxes would leave a
  // lasting error in the amount.
  amount->SetAsCurrency(amount->AsCurrency() - change.OldAmount + change.NewAmount - oldTaxes.Sum() + taxes.Sum());
  SetARInvOwing(invoice);
  return taxes;
}

void SetARInvOwing(plat::TDataSet& invoice) {
  plat::Currency owing = invoice.FieldByName("InvoiceAmount")->AsCurrency();
  for (const char* paid : {"PaidAmount", "DiscTakenAmount", "WriteOffAmount"})
    owing -= invoice.FieldByName(paid)->AsCurrency();
  invoice.FieldByName("Owing")->SetAsCurrency(owing);
}

std::string ARTermsText(const plat::TDataSet& terms) {
  std::string text = "Terms: ";
  // C.O.D. wins over Prepayment when both are set, and either one hides the discount and net days.
  if (terms.FieldByName("COD")->AsBoolean())
    return text + "C.O.D.";
  if (terms.FieldByName("Prepayment")->AsBoolean())
    return text + "Prepayment";
  const double percent = terms.FieldByName("DiscPC")->AsFloat();
  // A discount of 2 percent in 10 days with 30 net days reads "Terms: 2% 10   Net 30"; days that
  // are null show as 0.
  if (percent > 0) {
    plat::TField* days = terms.FieldByName("DiscDays");
    text += plat::FloatToStr(percent, plat::UserFormatSettings()) + "% " +
            (days->IsNull() ? std::string("0") : days->AsString()) + "   ";
  }
  plat::TField* net = terms.FieldByName("NetDays");
  return text + "Net " + (net->IsNull() ? std::string("0") : net->AsString());
}

TARInvNumbers TakeARInvoiceNumbers(const kestro::TKESTRODatabase& database) {
  TARInvNumbers numbers;
  TakeFromCounter(database, "ARInvCtl", [&](plat::TDataSet& counter) {
    plat::TField* id = counter.FieldByName("NextInvoiceID");
    plat::TField* number = counter.FieldByName("NextInvoiceNo");
    numbers.ARInvoiceID = id->AsInteger();
    id->SetAsInteger(numbers.ARInvoiceID + 1);
    // A stored 500 is outside the range, so 10001 is issued and 10002 stored. The upper bound
    // itself is still issued; the 10000001 it leaves behind makes the next take restart.
    std::int32_t next = number->AsInteger();
    if (next < 1001 || next > 10000000)
      next = 10001;
    numbers.InvoiceNo = std::to_string(next);
    number->SetAsInteger(next + 1);
  });
  return numbers;
}

TARInvDetRecords ReadARInvLines(plat::TDataSet& lines) {
  TARInvDetRecords records;
  // Leaves early because an empty table has no row to bookmark or return to.
  if (lines.IsEmpty())
    return records;
  const plat::TBookmark mark = lines.GetBookmark();
  // Controls bound to the table stay still while the cursor runs through it. Both the normal and
  // the failing path must enable them again, or the grid would stay frozen.
  lines.DisableControls();
  try {
    for (lines.First(); !lines.Eof(); lines.Next()) {
      TARInvDetRecord record;
      record.Seq = lines.FieldByName("Seq")->AsInteger();
      record.ARInvoiceID = lines.FieldByName("ARInvoiceID")->AsInteger();
      // The pointers must follow the order of kARLineValues, since the two are matched by index.
      plat::Variant* values[] = {&record.ItemID, &record.ItemOvDesc, &record.TaxCodes, &record.Quantity,
                                 &record.UnitPrice};
      for (std::size_t i = 0; i < std::size(kARLineValues); ++i)
        *values[i] = lines.FieldByName(kARLineValues[i])->AsVariant();
      records.push_back(record);
    }
    lines.GotoBookmark(mark);
  } catch (...) {
    lines.EnableControls();
    throw;
  }
  lines.EnableControls();
  return records;
}

void AskDeleteARInvoice(kestro::TKESTRODatabase& database, std::int32_t id) {
  auto invoices = LedgerTable(database, "tblARInvDelete", "ARInv.DAT");
  invoices->Open();
  if (!invoices->Locate("ARInvoiceID", plat::Variant(id), {}))
    return;
  const std::string refused = "Unable to delete invoice '" + invoices->FieldByName("InvoiceNo")->AsString() + "'...\r";
  if (plat::MessageDlg("Delete invoice '" + invoices->FieldByName("InvoiceNo")->AsString() + "'?", plat::mtConfirmation,
                       plat::mbOKCancel) != plat::mrOk)
    plat::Abort();
  if (invoices->FieldByName("SOInvoice")->AsBoolean())
    throw plat::Exception(refused + "Invoices created by sales order shipments cannot be deleted");
  auto lines = OpenARInvLines(database, id);
  // The lines and the row go together: a header left without its lines,
  // or lines without their header, is what a failure between them left.
  kestro::TTransaction transaction(database, {"ARInvDet", "ARInv"});
  // The question was asked before this point, and no lock is held while the user thinks about it;
  // Posted is therefore tested on the row as it is now.
  invoices->Edit();  // locks and re-reads the row before Posted is read
  if (invoices->FieldByName("Posted")->AsBoolean()) {
    invoices->Cancel();
    throw plat::Exception(refused + "It has already been posted");
  }
  // The lines were opened before the header was locked, so they are read again to include what
  // changed in between.
  lines->Refresh();
  DeleteRows(*lines);
  // The edit served the lock and the Posted test and has nothing to save, so it is dropped before
  // the row is deleted.
  invoices->Cancel();
  invoices->Delete();
  transaction.Commit();
}

TARInvDetRecords StoredARInvLines(const kestro::TKESTRODatabase& database, std::int32_t id) {
  // The table returned by OpenARInvLines lives until the end of this statement, long enough for
  // the values to be copied out.
  return ReadARInvLines(*OpenARInvLines(database, id));
}

namespace {

void PutARLineValues(plat::TDataSet& lines, const TARInvDetRecord& line) {
  const plat::Variant* values[] = {&line.ItemID, &line.ItemOvDesc, &line.TaxCodes, &line.Quantity, &line.UnitPrice};
  for (std::size_t i = 0; i < std::size(kARLineValues); ++i)
    lines.FieldByName(kARLineValues[i])->SetAsVariant(*values[i]);
}

}  // namespace

void RestoreARInvLines(kestro::TKESTRODatabase& database, std::int32_t id, const TARInvDetRecords& snapshot) {
  auto lines = OpenARInvLines(database, id);
  kestro::TTransaction transaction(database, {"ARInvDet"});
  lines->Refresh();
  // Lines as saved stay, lines whose Seq was saved get the saved values,
  // the others go, and saved lines missing then are inserted again: the
  // same lines as deleting all and inserting the copies, for a fraction of
  // the writes.
  std::map<std::int32_t, const TARInvDetRecord*> saved;
  // The map points into the snapshot, which must outlive this call. Sorting by Seq also means that
  // missing lines are inserted in Seq order.
  for (const TARInvDetRecord& line : snapshot)
    if (line.Seq != 0)
      saved[line.Seq] = &line;
  std::set<std::int32_t> doomed, changed;
  for (const TARInvDetRecord& line : ReadARInvLines(*lines)) {
    const auto found = saved.find(line.Seq);
    if (found == saved.end())
      doomed.insert(line.Seq);
    else if (!(*found->second == line))
      changed.insert(line.Seq);
  }
  // There is no step in the loop header because Delete already moves on. The walk stops as soon as
  // both sets are used up.
  for (lines->First(); !(doomed.empty() && changed.empty()) && !lines->Eof();) {
    const std::int32_t seq = lines->FieldByName("Seq")->AsInteger();
    if (doomed.erase(seq) != 0) {
      lines->Delete();  // goes on to the next row
      continue;
    }
    if (changed.erase(seq) != 0) {
      lines->Edit();
      PutARLineValues(*lines, *saved.at(seq));
      lines->Post();
    }
    lines->Next();
  }
  // Read again after the changes: whatever is stored now is taken off the map, and what remains
  // there has to be inserted.
  const TARInvDetRecords left = ReadARInvLines(*lines);
  for (const TARInvDetRecord& line : left)
    saved.erase(line.Seq);
  // The range limited the reads above to this invoice, so it can be lifted only after the last of
  // them.
  lines->CancelRange();
  for (const auto& [seq, line] : saved) {
    lines->Append();
    lines->FieldByName("ARInvoiceID")->SetAsInteger(line->ARInvoiceID);
    lines->FieldByName("Seq")->SetAsInteger(seq);
    PutARLineValues(*lines, *line);
    lines->Post();
  }
  transaction.Commit();
}

}  // namespace qv7

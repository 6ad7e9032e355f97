/*
 * Turns numbered, unposted cheques into posted ones. PrintedUnpostedCheques collects the candidate
 * IDs without a lock; PostAPCheques later opens the tables through one TPostingRun, takes the
 * locks and has the run call back for each ID. The callback checks the cheque again and passes it
 * to WriteCheque, which marks it, applies its payments to the invoices, moves the vendor balance
 * and builds the voucher. These steps share the tables in TChequePostingTables and work on their
 * current rows, so a located row holds only until another step moves that same table.
 */
#include "app/payables/APChequesPost.h"

#include <string>

#include "app/ledger/EntrySupport.h"
#include "app/ledger/JVRecord.h"
#include "app/ledger/PostingRun.h"
#include "app/payables/APChequeRecord.h"
#include "app/payables/APInvoicesPost.h"
#include "app/shell/main/SharedServices.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/Field.h"

namespace qv7 {

namespace {

// The tables a cheque changes. APInvChq, Currency, Vendor and Bank are only read while posting, so
// they are left out; a step that starts writing to another table needs it added here.
const std::vector<std::string> kChequePostingTables = {"APCheq", "APInv", "VBalance", "JVCtl", "JV", "JVDet"};
// A cheque writes a handful of rows; its own commit cost several times that.
constexpr std::size_t kChequesPerCommit = 64;

// The tables of one run.
struct TChequePostingTables {
  // Borrowed pointers to tables opened by the TPostingRun, valid only as long as that run. Headers
  // and Numbered are two cursors on the same JV.DAT, each with its own index and position.
  kestro::TKESTROTable *Counter, *Cheques, *Balances, *Currencies, *Vendors, *Banks, *Invoices, *Lines, *Headers,
      *Numbered, *VoucherLines;
};

// The payment Payment on the current invoice, as the cheque dated
// ChequeDate makes it; the discount it takes (0 when none).
plat::Currency ApplyPayment(plat::TDataSet& invoice, plat::Currency payment, plat::TDateTime chequeDate) {
  invoice.Edit();
  plat::TField* paid = invoice.FieldByName("PaidAmount");
  plat::TField* taken = invoice.FieldByName("DiscountTaken");
  const plat::Currency amount = invoice.FieldByName("InvoiceAmount")->AsCurrency();
  const plat::Currency discount = invoice.FieldByName("DiscountAmount")->AsCurrency();  // null reads 0
  const plat::TField* discountDate = invoice.FieldByName("DiscountDate");
  const plat::Currency newPaid = paid->AsCurrency() + payment;
  paid->SetAsCurrency(newPaid);
  plat::Currency took;
  // The discount is taken at most once per invoice, and only by a cheque dated no later than
  // DiscountDate. When an earlier cheque took it, took stays 0, so the vendor balance and the
  // voucher do not count it again.
  if (!taken->AsBoolean() && discount != plat::Currency() && !discountDate->IsNull() &&
      discountDate->AsDateTime() >= chequeDate) {
    // The discount is granted only if it closes the invoice together with everything paid so far.
    // Invoice 100, discount 2, payment 98: settled is 100 and the discount is taken; with payment
    // 50 it is 52 and it is not. The second half of the test mirrors this for negative invoices:
    // -100, -2 and -98 settle at -100.
    const plat::Currency settled = newPaid + discount;
    const plat::Currency zero;
    if ((amount > zero && amount <= settled) || (amount < zero && amount >= settled)) {
      taken->SetAsBoolean(true);
      took = discount;
    }
  }
  // Owing is worked out afresh from the totals instead of being reduced by the payment. The flag
  // is read again here, so a discount taken now or by an earlier cheque is deducted: 100 - 98 - 2
  // leaves 0.
  plat::Currency owing = amount - newPaid;
  if (taken->AsBoolean())
    owing -= discount;
  invoice.FieldByName("Owing")->SetAsCurrency(owing);
  invoice.Post();
  return took;
}

// An integer field of the row Rows finds by Key, 0 when none.
std::int32_t LookedUp(plat::TDataSet& rows, const char* keyField, std::int32_t key, const char* field) {
  // Key 0 stands for no reference and skips the search. A hit leaves Rows on the found row.
  if (key == 0 || !rows.Locate(keyField, plat::Variant(key), {}))
    return 0;
  return rows.FieldByName(field)->AsInteger();
}

// Writes the current cheque of T.Cheques as posted, with its effects.
void WriteCheque(const TChequePostingTables& t) {
  plat::TDataSet& cheque = *t.Cheques;
  const std::int32_t chequeID = cheque.FieldByName("ChequeID")->AsInteger();
  const std::int32_t vendorID = cheque.FieldByName("VendorID")->AsInteger();
  const plat::Currency amount = cheque.FieldByName("ChequeAmount")->AsCurrency();
  const plat::TDateTime chequeDate = cheque.FieldByName("ChequeDate")->AsDateTime();
  const TPeriod period{cheque.FieldByName("GLYear")->AsInteger(), cheque.FieldByName("GLPeriod")->AsInteger()};
  const std::string number = cheque.FieldByName("ChequeNo")->AsString();
  const bool isVoid = cheque.FieldByName("Void")->AsBoolean();
  const std::int32_t bankID = cheque.FieldByName("BankID")->AsInteger();
  // Marked before the early return further down, so a cheque with neither amount nor discounts
  // still ends up posted, just without a voucher.
  cheque.Edit();
  cheque.FieldByName("Posted")->SetAsBoolean(true);
  cheque.Post();

  plat::Currency discounts;
  // The range compares against the index PostAPCheques selects on Lines; under another index the
  // cheque ID would be matched with a different field.
  t.Lines->SetRange({plat::Variant(chequeID)}, {plat::Variant(chequeID)});
  for (t.Lines->First(); !t.Lines->Eof(); t.Lines->Next()) {
    // A line without its invoice adds no discount, but the balance and voucher still use the full
    // ChequeAmount, which is read from the cheque and not summed from its lines.
    if (!t.Invoices->Locate("APInvoiceID", plat::Variant(t.Lines->FieldByName("APInvoiceID")->AsInteger()), {}))
      continue;
    discounts += ApplyPayment(*t.Invoices, t.Lines->FieldByName("PaymentAmount")->AsCurrency(), chequeDate);
  }
  t.Lines->CancelRange();

  // The balance falls by what the invoices were relieved of: a cheque of 98 with discounts of 2
  // changes it by -100.
  if (!isVoid)
    AddToBalance(*t.Balances, "VendorID", vendorID, -amount - discounts);
  if (amount == plat::Currency() && discounts == plat::Currency())
    return;

  const std::int32_t currencyID = LookedUp(*t.Vendors, "VendorID", vendorID, "CurrencyID");
  // The currency's row stays current for its rate and its three accounts.
  const bool hasCurrency = currencyID != 0 && t.Currencies->Locate("CurrencyID", plat::Variant(currencyID), {});
  // Without a currency row the rate is 0, which the test below treats like 1: nothing is
  // converted. The accounts then come out as 0 too.
  const double rate = hasCurrency ? t.Currencies->FieldByName("ExchangeRate")->AsFloat() : 0;
  auto account = [&](const char* field) { return hasCurrency ? t.Currencies->FieldByName(field)->AsInteger() : 0; };
  const plat::Currency payables = amount + discounts;
  plat::Currency converted = discounts, exchange;
  // Only the discount is converted: the payables and bank lines stay in the
  // cheque's currency.
  if (rate != 0 && rate != 1) {
    // Rounded to two decimals. Rate 1.25 on discounts of 2.00 gives converted 2.50 and exchange
    // 0.50.
    converted = plat::Currency::FromDouble(
        RoundHalfAway(static_cast<long double>(rate) * discounts.ToLongDouble() * 100.0L) / 100.0L);
    exchange = converted - discounts;
  }
  TJVDetRecords lines;
  auto line = [&](std::int32_t seq, std::int32_t glAccount, plat::Currency glAmount) {
    AddPostingLine(lines, seq, glAccount, glAmount);
  };
  const plat::Currency zero;
  // Zero lines are dropped but the others keep their numbers, so Seq can have gaps. The signs make
  // the voucher sum to zero: amount 98, discounts 2 and rate 1.25 give 100, -98, -2.50 and 0.50.
  if (payables != zero)
    line(1, account("APGLAccountID"), payables);
  if (amount != zero)
    line(2, LookedUp(*t.Banks, "BankID", bankID, "BankGLAccountID"), -amount);
  if (discounts != zero)
    line(3, account("APDiscGLAccountID"), -converted);
  if (exchange != zero)
    line(4, account("GainLossExchangeGLAccntID"), exchange);
  TPostingVoucher voucher;
  voucher.Period = period;
  voucher.Source = "AP";
  voucher.TransType = "Chq";
  voucher.TransDate = chequeDate;
  voucher.Description = "AP Cheque " + number;
  voucher.PartyField = "VendorID";
  voucher.PartyID = vendorID;
  voucher.DocumentField = "ChequeID";
  voucher.DocumentID = chequeID;
  // Needs the finished list, so it comes after the last line is added and before the voucher is
  // appended.
  TotalPostingLines(voucher, lines);
  AppendPostingVoucher({*t.Counter, *t.Numbered, *t.Headers, *t.VoucherLines}, voucher, lines);
}

}  // namespace

std::vector<std::int32_t> PrintedUnpostedCheques(const kestro::TKESTRODatabase& database) {
  auto cheques = LedgerTable(database, "tblAPCheq", "APCheq.DAT");
  cheques->SetReadOnly(true);
  cheques->Open();
  std::vector<std::int32_t> ids;
  // Fetched once, as a field object follows the cursor and gives the value of the current row on
  // each pass.
  plat::TField* posted = cheques->FieldByName("Posted");
  plat::TField* number = cheques->FieldByName("ChequeNo");
  plat::TField* id = cheques->FieldByName("ChequeID");
  for (cheques->First(); !cheques->Eof(); cheques->Next())
    if (!posted->AsBoolean() && !number->IsNull())
      ids.push_back(id->AsInteger());
  cheques->Close();
  return ids;
}

TAPChqPostingResult PostAPCheques(kestro::TKESTRODatabase& database, const std::vector<std::int32_t>& ids,
                                  const TPostingProgress& progress) {
  TAPChqPostingResult result;
  // With nothing to post, neither the window check nor a lock question can come up.
  if (ids.empty())
    return result;
  RefuseWhileWindowOpen("frmAPCheque", kAPChequeCaption);
  TPostingRun run(database);
  run.Progress = progress;
  TChequePostingTables t{};
  t.Counter = &run.OpenExclusive("tblJVCtl", "JVCtl.DAT", kJVControlQuestion);
  t.Cheques = &run.OpenLocked("tblAPCheq", "APCheq.DAT", kLockChequesQuestion);
  t.Balances = &run.OpenLocked("tblVBalance", "VBalance.DAT", kLockVBalanceQuestion);
  t.Currencies = &run.Open("tblCurrency", "Currency.DAT");
  t.Vendors = &run.Open("tblVendor", "Vendor.DAT");
  t.Banks = &run.Open("tblBank", "Bank.DAT");
  t.Invoices = &run.Open("tblAPInv", "APInv.DAT");
  t.Lines = &run.Open("tblAPInvChq", "APInvChq.DAT");
  t.Lines->SetIndexName("ChequeIDSeq");
  t.Headers = &run.Open("tblJV", "JV.DAT");
  t.Numbered = &run.Open("tblJV2", "JV.DAT");
  t.Numbered->SetIndexName("PeriodJVNumber");
  t.VoucherLines = &run.Open("tblJVDet", "JVDet.DAT");
  // Placed after the last lock and open, so a cancelled question or a table that fails to open
  // leaves the routine before this point.
  run.LocksTaken();
  run.DocumentsPerCommit = kChequesPerCommit;
  run.DocumentEach(
      ids, kChequePostingTables,
      [&](std::int32_t id) {
        // The set was read outside the locks: another workstation may have
        // posted, deleted or unnumbered a cheque of it since.
        if (!t.Cheques->Locate("ChequeID", plat::Variant(id), {}) ||
            t.Cheques->FieldByName("Posted")->AsBoolean() || t.Cheques->FieldByName("ChequeNo")->IsNull())
          return false;
        // Locate above has made this cheque the current row, which is the one WriteCheque edits.
        WriteCheque(t);
        return true;
      },
      result.Posted, result.Skipped);
  run.Finish();
  return result;
}

}  // namespace qv7

/*
 * Turns unposted AP invoices into ledger vouchers in two passes. The first takes the locks, looks
 * up each requested invoice again and works out its voucher lines in memory, throwing if one
 * cannot be posted. The second writes the plans one document at a time: the invoice is marked
 * posted, the vendor's balance is raised and the voucher is appended. The passes share the tables
 * opened by one posting run, whose current records they move, so a record has to be located again
 * before it is edited.
 */
#include "app/payables/APInvoicesPost.h"

#include <string>

#include "app/ledger/EntrySupport.h"
#include "app/ledger/JVRecord.h"
#include "app/payables/APInvRecord.h"
#include "app/shell/main/SharedServices.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/Field.h"

namespace qv7 {

namespace {

// The tables that writing one invoice changes, handed to run.Document for each plan. Currency,
// Vendor and APInvDet are only read and so are left out; a table that WriteInvoice starts to
// change belongs here too.
const std::vector<std::string> kPostingTables = {"APInv", "VBalance", "JVCtl", "JV", "JVDet"};

// One invoice's voucher as worked out before anything is written.
struct TInvoicePlan {
  std::int32_t APInvoiceID = 0;
  std::int32_t VendorID = 0;
  std::string InvoiceNo;
  plat::Currency InvoiceAmount;
  TPeriod Period;
  TJVDetRecords Lines;  // the voucher's lines, JVID still to come
  // Sum of the positive lines, which is one side of the voucher.
  plat::Currency JVAmount;
};

[[noreturn]] void Refuse(plat::TDataSet& vendors, std::int32_t vendorID, const std::string& invoiceNo,
                         const std::string& reason) {
  // The bare identifier serves as the name when the vendor's record cannot be found, so the
  // refusal still says whose invoice it was.
  std::string vendor = std::to_string(vendorID);
  if (vendors.Locate("VendorID", plat::Variant(vendorID), {}))
    vendor = vendors.FieldByName("VendorNo")->AsString() + ": " + vendors.FieldByName("VendorName")->AsString();
  throw plat::Exception("Unable to post invoice '" + invoiceNo + "' of vendor '" + vendor + "'...\r" + reason +
                        "\rNo invoices were posted.");
}

// The voucher of the current invoice, or a refusal naming it. A rate of 0
// or 1 (or none) leaves the amounts as they are.
TInvoicePlan PlanInvoice(plat::TDataSet& invoice, kestro::TKESTROTable& lines, plat::TDataSet& currencies,
                         plat::TDataSet& vendors) {
  // Only reads the tables and may therefore refuse at any point. The invoice must be the current
  // record of its table on entry, and the currency lookup below leaves the currencies on the
  // record that the rate and accounts are read from.
  TInvoicePlan plan;
  plan.APInvoiceID = invoice.FieldByName("APInvoiceID")->AsInteger();
  plan.VendorID = invoice.FieldByName("VendorID")->AsInteger();
  plan.InvoiceNo = invoice.FieldByName("InvoiceNo")->AsString();
  plan.InvoiceAmount = invoice.FieldByName("InvoiceAmount")->AsCurrency();
  plan.Period = {invoice.FieldByName("GLYear")->AsInteger(), invoice.FieldByName("GLPeriod")->AsInteger()};
  plat::TField* currencyID = invoice.FieldByName("CurrencyID");
  if (currencyID->IsNull() || !currencies.Locate("CurrencyID", plat::Variant(currencyID->AsInteger()), {}))
    Refuse(vendors, plan.VendorID, plan.InvoiceNo, "Its currency is missing or has been deleted.");
  const double rate = currencies.FieldByName("ExchangeRate")->AsFloat();
  const std::int32_t payables = currencies.FieldByName("APGLAccountID")->AsInteger();
  const std::int32_t gainLoss = currencies.FieldByName("GainLossExchangeGLAccntID")->AsInteger();
  if (payables == 0)
    Refuse(vendors, plan.VendorID, plan.InvoiceNo, "Its currency has no payables GL account.");
  // A missing rate reads as 0 and must not be multiplied in, or every line would become zero.
  const bool convert = rate != 0 && rate != 1;
  plat::Currency difference;
  std::int32_t lastSeq = 0;
  // The table is opened on APInvoiceID;Seq, so the range holds this invoice's lines alone, in Seq
  // order. That is why the last line read gives the number after which the added lines continue.
  lines.SetRange({plat::Variant(plan.APInvoiceID)}, {plat::Variant(plan.APInvoiceID)});
  for (TJVDetRecord line : ReadLines(lines, "APInvoiceID")) {
    if (convert) {
      const plat::Currency amount = line.GLAmount;
      // Each line is rounded to whole cents by itself, halves away from zero. At a rate of 1.25,
      // 10.01 becomes 1251.25 cents, then 12.51, and adds 2.50 to the difference.
      line.GLAmount = plat::Currency::FromDouble(
          RoundHalfAway(static_cast<long double>(rate) * amount.ToLongDouble() * 100.0L) / 100.0L);
      difference += line.GLAmount - amount;
    }
    lastSeq = line.Seq;
    plan.Lines.push_back(line);
  }
  // The payables line takes the invoice amount unconverted, with its sign turned. The voucher
  // therefore balances when the distribution adds up to the invoice amount. An invoice without
  // lines gets this one as number 1.
  TJVDetRecord control;
  control.Seq = lastSeq + 1;
  control.GLAccountID = payables;
  control.GLAmount = -plan.InvoiceAmount;
  plan.Lines.push_back(control);
  // The exchange line takes back what conversion added, so the gain/loss account is required only
  // when there is a difference. A line of 100.00 at 1.25 gives 125.00, payables -100.00 and
  // exchange -25.00, which sum to zero.
  if (difference != plat::Currency()) {
    if (gainLoss == 0)
      Refuse(vendors, plan.VendorID, plan.InvoiceNo, "Its currency has no exchange gain/loss GL account.");
    TJVDetRecord exchange;
    exchange.Seq = lastSeq + 2;
    exchange.GLAccountID = gainLoss;
    exchange.GLAmount = -difference;
    plan.Lines.push_back(exchange);
  }
  // Runs after the payables and exchange lines are added, since either can be the positive one. At
  // a rate of 0.8, a 100.00 invoice has lines of 80.00, -100.00 and 20.00, so the amount is
  // 100.00.
  for (const TJVDetRecord& line : plan.Lines)
    if (line.GLAmount > plat::Currency())
      plan.JVAmount += line.GLAmount;
  return plan;
}

void WriteInvoice(const TInvoicePlan& plan, plat::TDateTime today, plat::TDataSet& invoices,
                  plat::TDataSet& balances, plat::TDataSet& counter, plat::TDataSet& headers,
                  plat::TDataSet& numbered, plat::TDataSet& voucherLines) {
  // Edits whatever record is current, so the caller must have located the plan's invoice first.
  invoices.Edit();
  invoices.FieldByName("Posted")->SetAsBoolean(true);
  invoices.Post();
  // The vendor's balance moves by the invoice's own amount, the same unconverted figure that the
  // payables line carries.
  AddToBalance(balances, "VendorID", plan.VendorID, plan.InvoiceAmount);
  TPostingVoucher voucher;
  voucher.Period = plan.Period;
  voucher.Source = "AP";
  voucher.TransType = "Inv";
  // The voucher is dated the day of posting, while its period comes from the invoice.
  voucher.TransDate = today;
  voucher.Description = "AP Invoice " + plan.InvoiceNo;
  voucher.PartyField = "VendorID";
  voucher.PartyID = plan.VendorID;
  voucher.DocumentField = "APInvoiceID";
  voucher.DocumentID = plan.APInvoiceID;
  voucher.JVAmount = plan.JVAmount;
  AppendPostingVoucher({counter, numbered, headers, voucherLines}, voucher, plan.Lines);
}

}  // namespace

std::vector<std::int32_t> UnpostedAPInvoices(const kestro::TKESTRODatabase& database) {
  auto invoices = LedgerTable(database, "tblAPInv", "APInv.DAT");
  invoices->Open();
  std::vector<std::int32_t> ids;
  // The field objects are fetched once and give the current record's value on each turn of the
  // loop.
  plat::TField* posted = invoices->FieldByName("Posted");
  plat::TField* id = invoices->FieldByName("APInvoiceID");
  for (invoices->First(); !invoices->Eof(); invoices->Next())
    if (!posted->AsBoolean())
      ids.push_back(id->AsInteger());
  invoices->Close();
  return ids;
}

TAPInvPostingResult PostAPInvoices(kestro::TKESTRODatabase& database, const std::vector<std::int32_t>& ids,
                                   plat::TDateTime today, const TPostingProgress& progress) {
  TAPInvPostingResult result;
  // Nothing to post returns zero counts before any lock is asked for.
  if (ids.empty())
    return result;
  RefuseWhileWindowOpen("frmAPInvoice", kAPInvoiceCaption);
  TPostingRun run(database);
  run.Progress = progress;
  kestro::TKESTROTable& counter = run.OpenExclusive("tblJVCtl", "JVCtl.DAT", kJVControlQuestion);
  kestro::TKESTROTable& invoices = run.OpenLocked("tblAPInv", "APInv.DAT", kLockInvoicesQuestion);
  kestro::TKESTROTable& balances = run.OpenLocked("tblVBalance", "VBalance.DAT", kLockVBalanceQuestion);
  kestro::TKESTROTable& currencies = run.Open("tblCurrency", "Currency.DAT");
  kestro::TKESTROTable& vendors = run.Open("tblVendor", "Vendor.DAT");
  kestro::TKESTROTable& lines = run.Open("tblAPInvDet", "APInvDet.DAT", "APInvoiceID;Seq");
  kestro::TKESTROTable& headers = run.Open("tblJV", "JV.DAT");
  // A second table on the same file, because the numbered one is switched to the period and number
  // order while headers keeps its own.
  kestro::TKESTROTable& numbered = run.Open("tblJV2", "JV.DAT");
  numbered.SetIndexName("PeriodJVNumber");
  kestro::TKESTROTable& voucherLines = run.Open("tblJVDet", "JVDet.DAT");

  // Every invoice is checked under the locks before the first is written,
  // so that a refusal leaves the books as they were.
  std::vector<TInvoicePlan> plans;
  plans.reserve(ids.size());
  for (const std::int32_t id : ids) {
    // The set was read outside the locks: another workstation may have
    // posted or deleted an invoice of it since.
    if (!invoices.Locate("APInvoiceID", plat::Variant(id), {}) || invoices.FieldByName("Posted")->AsBoolean()) {
      // An invoice posted or deleted meanwhile is counted and passed over, not refused, so the
      // rest of the set still goes through. An identifier should appear once in ids: Posted is set
      // only in the second pass, so this check cannot notice a repeat.
      ++result.Skipped;
      continue;
    }
    plans.push_back(PlanInvoice(invoices, lines, currencies, vendors));
  }
  run.LocksTaken();
  for (const TInvoicePlan& plan : plans) {
    run.Document(kPostingTables, [&] {
      // The first pass left the table on the last invoice it looked up, so each plan has to find
      // its own record again before WriteInvoice edits it.
      if (!invoices.Locate("APInvoiceID", plat::Variant(plan.APInvoiceID), {}))
        plat::DatabaseError("Invoice not found");
      WriteInvoice(plan, today, invoices, balances, counter, headers, numbered, voucherLines);
    });
    // Reached only when the document went through; an exception leaves the loop before the count
    // goes up.
    ++result.Posted;
  }
  run.Finish();
  return result;
}

}  // namespace qv7

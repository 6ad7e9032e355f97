/*
 * Turns unposted customer payments into invoice updates, a lower customer balance and a balanced
 * journal voucher each. UnpostedARPayments gathers candidate IDs beforehand; PostARPayments takes
 * the locks, opens the other tables through a posting run and passes it the IDs. For an ID still
 * present and unposted, WritePayment works on the row just located. The helpers share one
 * TPaymentPostingTables, so the indexes PostARPayments selects must be in place before
 * WritePayment ranges over or searches those tables.
 */
#include "app/receivables/ARPaymentsPost.h"

#include <map>
#include <string>

#include "app/ledger/EntrySupport.h"
#include "app/ledger/JVRecord.h"
#include "app/ledger/PostingRun.h"
#include "app/payables/APInvoicesPost.h"
#include "app/receivables/ARInvRecord.h"
#include "app/receivables/ARInvoicesPost.h"
#include "app/receivables/ARPmtRecord.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/Field.h"

namespace qv7 {

namespace {

// The tables that posting a payment changes. ARInvPmt, Customer, Currency and Bank are absent
// because they are only read; a table that WritePayment starts to change belongs here too.
const std::vector<std::string> kPaymentPostingTables = {"JVCtl", "JV", "JVDet", "ARPmt", "ARInv", "CBalance"};
// A payment writes a handful of rows; its own commit cost several times that.
constexpr std::size_t kPaymentsPerCommit = 64;

// What a payment needs of its customer's currency, found once per run.
struct TPaymentCurrency {
  double Rate = 0;
  std::int32_t ARGLAccountID = 0, ARDiscGLAccountID = 0, GainLossExchangeGLAccntID = 0;
};

// The pointers are borrowed from the TPostingRun that opened the tables, so this must not outlive
// the run. The helpers share each table's cursor: a Locate in one moves the row that another would
// read.
struct TPaymentPostingTables {
  kestro::TKESTROTable *Counter, *Payments, *Balances, *Invoices, *Lines, *Customers, *Currencies, *Banks, *Headers,
      *Numbered, *VoucherLines;
  // The run's look-ups, by customer and by bank: a run posts many payments
  // of few customers and banks.
  std::map<std::int32_t, TPaymentCurrency> CustomerCurrency;
  std::map<std::int32_t, std::int32_t> BankAccount;
};

// An integer field of the row Rows finds by Key, 0 when none.
std::int32_t PaymentLookUp(plat::TDataSet& rows, const char* keyField, std::int32_t key, const char* field) {
  // Key 0 means no reference and is answered without a search.
  if (key == 0 || !rows.Locate(keyField, plat::Variant(key), {}))
    return 0;
  return rows.FieldByName(field)->AsInteger();
}

// An amount of a line; empty counts as 0.
plat::Currency LineMoney(const plat::Variant& amount) {
  return amount.IsNullOrEmpty() ? plat::Currency() : amount.AsCurrency();
}

// One line's effect on its invoice.
struct TPaymentApplied {
  std::int32_t ARInvoiceID = 0;
  plat::Currency Payment, Discount, WriteOff;
};

// Writes the current payment of T.Payments as posted, with its effects.
// Everything is read and the voucher balanced before the first write, so
// that a refusal leaves nothing for the transaction to take back but is
// still safe if it did.
// The currency of Customer's payments: its rate and accounts, all 0 without one.
const TPaymentCurrency& CurrencyOfCustomer(TPaymentPostingTables& t, std::int32_t customerID) {
  // The reference returned stays valid while other customers are added, since std::map does not
  // move its elements; WritePayment holds it throughout a payment.
  auto found = t.CustomerCurrency.find(customerID);
  if (found != t.CustomerCurrency.end())
    return found->second;
  TPaymentCurrency currency;
  const std::int32_t currencyID = PaymentLookUp(*t.Customers, "CustomerID", customerID, "CurrencyID");
  if (currencyID != 0 && t.Currencies->Locate("CurrencyID", plat::Variant(currencyID), {})) {
    auto account = [&](const char* field) { return t.Currencies->FieldByName(field)->AsInteger(); };
    currency.Rate = t.Currencies->FieldByName("ExchangeRate")->AsFloat();
    currency.ARGLAccountID = account("ARGLAccountID");
    currency.ARDiscGLAccountID = account("ARDiscGLAccountID");
    currency.GainLossExchangeGLAccntID = account("GainLossExchangeGLAccntID");
  }
  // A customer without a currency is stored as well, all zeros, so later payments do not search
  // again.
  return t.CustomerCurrency.emplace(customerID, currency).first->second;
}

// Searches on the first call for a bank and answers from the map after that. An unknown bank gives
// 0, which is remembered too.
std::int32_t BankAccountOf(TPaymentPostingTables& t, std::int32_t bankID) {
  auto found = t.BankAccount.find(bankID);
  if (found == t.BankAccount.end())
    found = t.BankAccount.emplace(bankID, PaymentLookUp(*t.Banks, "BankID", bankID, "BankGLAccountID")).first;
  return found->second;
}

// Expects the caller to have located the payment in t.Payments. A first pass over the lines
// collects totals and builds the voucher in memory; a second applies them to the payment, its
// invoices, the balance and the journal. It starts no transaction itself and leaves that to the
// run.
void WritePayment(TPaymentPostingTables& t) {
  plat::TDataSet& payment = *t.Payments;
  const std::int32_t paymentID = payment.FieldByName("PaymentID")->AsInteger();
  const std::int32_t customerID = payment.FieldByName("CustomerID")->AsInteger();
  const plat::Currency cheque = payment.FieldByName("ChequeAmount")->AsCurrency();
  const std::string number = payment.FieldByName("ChequeNo")->AsString();
  const TPeriod period{payment.FieldByName("GLYear")->AsInteger(), payment.FieldByName("GLPeriod")->AsInteger()};
  const plat::TDateTime paymentDate = payment.FieldByName("PaymentDate")->AsDateTime();
  const std::int32_t bankID = payment.FieldByName("BankID")->AsInteger();
  const std::string refusal = "Unable to post cheque '" + number + "'...\r";

  const TPaymentCurrency& currency = CurrencyOfCustomer(t, customerID);
  const double rate = currency.Rate;
  // Rate 0 (no currency found) and rate 1 both leave amounts as they are, without rounding.
  const bool convert = rate != 0 && rate != 1;
  auto converted = [&](plat::Currency amount) {
    return convert ? ARRound2(static_cast<long double>(rate) * amount.ToLongDouble()) : amount;
  };

  std::vector<TPaymentApplied> applied;
  plat::Currency appliedTotal, discountTotal, exchange;
  TJVDetRecords writeOffs;
  std::int32_t lastSeq = 0;
  // Needs the PaymentIDSeq index chosen in PostARPayments. The lines come in Seq order, so lastSeq
  // ends as the highest.
  t.Lines->SetRange({plat::Variant(paymentID)}, {plat::Variant(paymentID)});
  for (t.Lines->First(); !t.Lines->Eof(); t.Lines->Next()) {
    const TARInvPmtRecord line = ReadPaymentLine(*t.Lines);
    lastSeq = line.Seq;
    // A line whose invoice is gone would leave the bank line taking the
    // whole cheque against a receivables line short of it.
    if (!t.Invoices->Locate("ARInvoiceID", plat::Variant(line.ARInvoiceID), {})) {
      // The table serves the whole run, so the range is lifted before leaving.
      t.Lines->CancelRange();
      throw plat::Exception(refusal + "Invoice " + std::to_string(line.ARInvoiceID) + " of line " +
                            std::to_string(line.Seq) + " no longer exists");
    }
    TPaymentApplied one{line.ARInvoiceID, LineMoney(line.PaymentAmount), LineMoney(line.DiscTakenAmount),
                        LineMoney(line.WriteOffAmount)};
    applied.push_back(one);
    // All three parts reduce the receivable: a payment of 98.00 with a discount of 2.00 clears
    // 100.00.
    appliedTotal += one.Payment + one.Discount + one.WriteOff;
    discountTotal += one.Discount;
    if (one.WriteOff != plat::Currency()) {
      TJVDetRecord writeOff;
      writeOff.Seq = line.Seq + 3;
      writeOff.GLAmount = converted(one.WriteOff);
      exchange += writeOff.GLAmount - one.WriteOff;
      writeOff.GLAccountID = line.WriteOffGLAccountID.IsNullOrEmpty() ? 0 : line.WriteOffGLAccountID.AsInteger();
      for (std::size_t i = 0; i < 3; ++i)
        if (!line.WriteOffSubAccountID[i].IsNullOrEmpty())
          writeOff.SubAccountID[i] = line.WriteOffSubAccountID[i].AsInteger();
      writeOffs.push_back(writeOff);
    }
  }
  t.Lines->CancelRange();

  const plat::Currency zero;
  // Discounts share one voucher line and are converted, and rounded, once as a total; write-offs
  // are converted one by one because each has its own line.
  const plat::Currency discount = converted(discountTotal);
  exchange += discount - discountTotal;
  // At rate 1.5, a cheque and payment of 98.00 with a discount of 2.00 give -100.00 receivables,
  // 98.00 bank, 3.00 discount and -1.00 exchange, together 0. The exchange line takes back exactly
  // what conversion added, so the voucher's sum comes down to the cheque less the payments of the
  // lines.
  TJVDetRecords lines;
  auto line = [&](std::int32_t seq, std::int32_t glAccount, plat::Currency glAmount) {
    AddPostingLine(lines, seq, glAccount, glAmount);
  };
  if (appliedTotal != zero)
    line(1, currency.ARGLAccountID, -appliedTotal);
  if (cheque != zero)
    line(2, BankAccountOf(t, bankID), cheque);
  if (discountTotal != zero)
    line(3, currency.ARDiscGLAccountID, discount);
  // Added directly because the helper above has no parameter for subaccounts.
  lines.insert(lines.end(), writeOffs.begin(), writeOffs.end());
  if (exchange != zero)
    line(lastSeq + 4, currency.GainLossExchangeGLAccntID, -exchange);

  TPostingVoucher voucher;
  voucher.Period = period;
  voucher.Source = "AR";
  voucher.TransType = "Pmt";
  voucher.TransDate = paymentDate;
  voucher.Description = "AR Cheque " + number;
  voucher.PartyField = "CustomerID";
  voucher.PartyID = customerID;
  voucher.DocumentField = "PaymentID";
  voucher.DocumentID = paymentID;
  const plat::Currency sum = TotalPostingLines(voucher, lines);
  // A cheque that is not the sum of its lines' payments (changed elsewhere
  // after entry) would put the ledger out by the difference.
  if (sum != zero)
    throw plat::Exception(refusal + "Its journal voucher does not balance (out by " + PaymentMoneyText(sum) + ")");

  // The first write. An exception from here on leaves partial changes that only the surrounding
  // transaction can take back.
  payment.Edit();
  payment.FieldByName("Posted")->SetAsBoolean(true);
  payment.Post();
  for (const TPaymentApplied& one : applied) {
    // The first pass moved the cursor on, so the invoice is searched again. Amounts are added to
    // what the row holds now, so two lines paying the same invoice both count.
    if (!t.Invoices->Locate("ARInvoiceID", plat::Variant(one.ARInvoiceID), {}))
      plat::DatabaseError("Invoice not found");
    plat::TDataSet& invoice = *t.Invoices;
    invoice.Edit();
    plat::TField* paid = invoice.FieldByName("PaidAmount");
    plat::TField* taken = invoice.FieldByName("DiscTakenAmount");
    plat::TField* written = invoice.FieldByName("WriteOffAmount");
    paid->SetAsCurrency(paid->AsCurrency() + one.Payment);
    taken->SetAsCurrency(taken->AsCurrency() + one.Discount);
    written->SetAsCurrency(written->AsCurrency() + one.WriteOff);
    // Worked out afresh from the invoice amount and the totals just set, not lowered by this
    // payment: 100.00 invoiced with 98.00 paid and 2.00 discount leaves 0.
    invoice.FieldByName("Owing")->SetAsCurrency(invoice.FieldByName("InvoiceAmount")->AsCurrency() -
                                                paid->AsCurrency() - taken->AsCurrency() - written->AsCurrency());
    invoice.Post();
  }
  // The same figure as the receivables line, so customer balance and ledger move together.
  AddToBalance(*t.Balances, "CustomerID", customerID, -appliedTotal);
  AppendPostingVoucher({*t.Counter, *t.Numbered, *t.Headers, *t.VoucherLines}, voucher, lines);
}

}  // namespace

std::vector<std::int32_t> UnpostedARPayments(const kestro::TKESTRODatabase& database) {
  auto payments = LedgerTable(database, "tblARPmtSelect", "ARPmt.DAT");
  payments->SetReadOnly(true);
  payments->Open();
  auto customers = LedgerTable(database, "tblCustomerSelect", "Customer.DAT");
  customers->SetReadOnly(true);
  customers->Open();
  std::vector<std::int32_t> ids;
  plat::TField* posted = payments->FieldByName("Posted");
  plat::TField* customer = payments->FieldByName("CustomerID");
  plat::TField* id = payments->FieldByName("PaymentID");
  for (payments->First(); !payments->Eof(); payments->Next())
    if (!posted->AsBoolean() && !customer->IsNull() &&
        customers->Locate("CustomerID", plat::Variant(customer->AsInteger()), {}))
      ids.push_back(id->AsInteger());
  return ids;
}

TARPmtPostingResult PostARPayments(kestro::TKESTRODatabase& database, const std::vector<std::int32_t>& ids,
                                   const TPostingProgress& progress) {
  TARPmtPostingResult result;
  if (ids.empty())
    return result;
  // Comes before the run is made, so a refusal leaves no table opened.
  RefuseWhileWindowOpen("frmARPayment", kARPaymentCaption);
  TPostingRun run(database);
  run.Progress = progress;
  TPaymentPostingTables t{};
  t.Counter = &run.OpenExclusive("tblJVCtl", "JVCtl.DAT", kJVControlQuestion);
  t.Payments = &run.OpenLocked("tblARPmt", "ARPmt.DAT", kLockPaymentsQuestion);
  t.Balances = &run.OpenLocked("tblCBalance", "CBalance.DAT", kLockCBalanceQuestion);
  // Must follow all three lock requests: a cancelled lock question then ends the run before
  // progress has started, and the dialog closes with Cancel.
  run.LocksTaken();
  t.Payments->SetIndexFieldNames("PaymentID");
  t.Balances->SetIndexFieldNames("CustomerID");
  t.Invoices = &run.Open("tblARInv", "ARInv.DAT", "ARInvoiceID");
  t.Lines = &run.Open("tblARInvPmt", "ARInvPmt.DAT");
  t.Lines->SetIndexName("PaymentIDSeq");
  t.Customers = &run.Open("tblCustomer", "Customer.DAT", "CustomerID");
  t.Currencies = &run.Open("tblCurrency", "Currency.DAT", "CurrencyID");
  t.Banks = &run.Open("tblBank", "Bank.DAT", "BankID");
  t.Headers = &run.Open("tblJV", "JV.DAT");
  // The same file opened a second time, so that Numbered can use the PeriodJVNumber index while
  // Headers keeps its own order and position.
  t.Numbered = &run.Open("tblJV2", "JV.DAT");
  t.Numbered->SetIndexName("PeriodJVNumber");
  t.VoucherLines = &run.Open("tblJVDet", "JVDet.DAT");
  run.DocumentsPerCommit = kPaymentsPerCommit;
  run.DocumentEach(
      ids, kPaymentPostingTables,
      [&](std::int32_t id) {
        // The selection was read before the locks: another workstation may
        // have posted or deleted a payment of it since.
        if (!t.Payments->Locate("PaymentID", plat::Variant(id), {}) || t.Payments->FieldByName("Posted")->AsBoolean())
          return false;
        WritePayment(t);
        return true;
      },
      result.Posted, result.Skipped);
  // An error in a payment bypasses this, so the counts reach the caller only after a complete run.
  run.Finish();
  return result;
}

}  // namespace qv7

/*
 * Reads and writes vendor cheques with their invoice lines, and works out how much of an invoice a
 * cheque should pay. TermsOf takes the terms from an invoice row, ProposedPayment turns them into
 * a payment, and AmountDue takes off what is paid elsewhere. RunCheques applies the same proposal
 * to the invoices of a query and writes at most one cheque for each vendor, taking identifiers
 * from a counter table it holds exclusively. Restoring and deleting open their tables first, then
 * refresh and change them inside one transaction.
 */
#include "app/payables/APChequeRecord.h"

#include "app/payables/PaymentList.h"

#include <memory>
#include <string>

#include "app/ledger/RecordDialog.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROParams.h"
#include "engine/components/KESTROTable.h"
#include "engine/query/KESTROQuery.h"
#include "platform/data/DataSet.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/Field.h"
#include "platform/ui/Messages.h"

namespace qv7 {

namespace {

// The lines of one cheque, in Seq order.
std::unique_ptr<kestro::TKESTROTable> OpenChequeLines(const kestro::TKESTRODatabase& database,
                                                      std::int32_t chequeID) {
  auto lines = LedgerTable(database, "tblAPInvChq", "APInvChq.DAT");
  lines->SetIndexName("ChequeIDSeq");
  lines->Open();
  // The range names only the first field of the index, so it takes in every Seq of the cheque. The
  // index has to be chosen before the range is set.
  lines->SetRange({plat::Variant(chequeID)}, {plat::Variant(chequeID)});
  return lines;
}

// Posts one line and opens no transaction of its own; the callers wrap it, so that a cheque's
// lines are stored together.
void AppendChequeLine(plat::TDataSet& lines, const TAPInvChqRecord& line) {
  lines.Append();
  lines.FieldByName("APInvoiceID")->SetAsInteger(line.APInvoiceID);
  lines.FieldByName("ChequeID")->SetAsInteger(line.ChequeID);
  lines.FieldByName("Seq")->SetAsInteger(line.Seq);
  lines.FieldByName("PaymentAmount")->SetAsCurrency(line.PaymentAmount);
  lines.Post();
}

// The counter row of an open "APChqCtl": its value, stepped by one.
std::int32_t StepChequeCounter(plat::TDataSet& counter) {
  if (counter.IsEmpty())
    counter.Append();
  else
    counter.Edit();
  plat::TField* next = counter.FieldByName("NextChequeID");
  // Returns the value found and stores the next: a counter at 57 gives cheque 57 and is left at
  // 58. Nothing here guards against a second user, so the caller must hold the table exclusively,
  // as RunCheques does.
  const std::int32_t id = next->AsInteger();
  next->SetAsInteger(id + 1);
  counter.Post();
  return id;
}

}  // namespace

// The way to a single identifier outside a run. TakeFromCounter supplies the row, and the function
// passed to it only reads and steps the value, which comes out through the captured id.
std::int32_t TakeChequeID(const kestro::TKESTRODatabase& database) {
  std::int32_t id = 0;
  TakeFromCounter(database, "APChqCtl", [&](plat::TDataSet& counter) {
    plat::TField* next = counter.FieldByName("NextChequeID");
    id = next->AsInteger();
    next->SetAsInteger(id + 1);
  });
  return id;
}

TInvoiceTerms TermsOf(const plat::TDataSet& invoice) {
  TInvoiceTerms terms;
  terms.Owing = invoice.FieldByName("Owing")->AsCurrency();
  terms.Discount = invoice.FieldByName("DiscountAmount")->AsCurrency();  // null reads 0
  const plat::TField* date = invoice.FieldByName("DiscountDate");
  // A null date leaves DiscountDate unset, which ProposedPayment takes as no discount, rather than
  // being read as a real day.
  if (!date->IsNull())
    terms.DiscountDate = date->AsDateTime();
  terms.DiscountTaken = invoice.FieldByName("DiscountTaken")->AsBoolean();
  return terms;
}

plat::Currency ProposedPayment(const TInvoiceTerms& terms, plat::TDateTime chequeDate) {
  // The discount date itself still counts. With 100 owing, a discount of 2 and a discount date of
  // 10 June, a cheque dated 10 June proposes 98 and one dated 11 June proposes 100. Nothing owing
  // proposes 0, so the discount cannot turn a settled invoice negative.
  const bool discounted = terms.Owing != plat::Currency() && !terms.DiscountTaken && terms.DiscountDate &&
                          *terms.DiscountDate >= chequeDate;
  return discounted ? terms.Owing - terms.Discount : terms.Owing;
}

plat::Currency AmountDue(const TInvoiceTerms& terms, plat::TDateTime chequeDate, plat::Currency paidElsewhere) {
  // Continuing that example, 98 proposed with 30 paid elsewhere leaves 68 due. The result falls
  // below zero when the other cheques hold more than the proposal.
  return ProposedPayment(terms, chequeDate) - paidElsewhere;
}

// Sums the invoice's lines on other cheques that are neither posted nor void. For cheque 7, with
// lines of 40 on cheque 7, 25 on unposted cheque 8 and 10 on posted cheque 9, the result is 25.
plat::Currency PaidElsewhere(const kestro::TKESTRODatabase& database, std::int32_t invoiceID,
                             std::int32_t chequeID) {
  auto lines = RowsWith(database, "APInvChq", "", invoiceID);
  auto cheques = LedgerTable(database, "tblAPCheq", "APCheq.DAT");
  plat::Currency paid;
  for (lines->First(); !lines->Eof(); lines->Next()) {
    const std::int32_t other = lines->FieldByName("ChequeID")->AsInteger();
    if (other == chequeID)
      continue;
    // Opened at the first line of another cheque, so an invoice paid by this cheque alone never
    // needs the table.
    if (!cheques->Active())
      cheques->Open();
    // Locate has to come first: the Posted and Void tests read the row it found. A line whose
    // cheque is missing is left out of the sum.
    if (!cheques->Locate("ChequeID", plat::Variant(other), {}) || cheques->FieldByName("Posted")->AsBoolean() ||
        cheques->FieldByName("Void")->AsBoolean())
      continue;
    paid += lines->FieldByName("PaymentAmount")->AsCurrency();
  }
  return paid;
}

bool PaymentWithinDue(plat::Currency due, plat::Currency payment) {
  // The limit follows the sign of the amount due. With 100 due, 100 passes and 101 does not; with
  // -30 due, -30 passes and -40 does not.
  return due >= plat::Currency() ? payment <= due : payment >= due;
}

std::int32_t BankOfCurrency(const kestro::TKESTRODatabase& database, std::int32_t currencyID) {
  auto banks = LedgerTable(database, "tblBank", "Bank.DAT");
  banks->SetReadOnly(true);
  banks->SetIndexName("BankName1");
  banks->Open();
  // The first match in index order wins when several banks share the currency; 0 tells the caller
  // there is none.
  for (banks->First(); !banks->Eof(); banks->Next())
    if (banks->FieldByName("CurrencyID")->AsInteger() == currencyID)
      return banks->FieldByName("BankID")->AsInteger();
  return 0;
}

// Selects posted invoices that still owe and are due by the date. A vendor with an unposted cheque
// is left out altogether, so repeating a run does not propose the same invoices while its cheques
// wait. The ordering keeps a vendor's invoices together, which the grouping in RunCheques relies
// on.
std::vector<std::string> ChequeRunSQL(std::int32_t vendorID) {
  return {"SELECT I.*, V.VendorNo, V.VendorName, V.VendorID, V.CurrencyID FROM APInv I",
          "INNER JOIN Vendor V ON I.VendorID = V.VendorID",
          "WHERE (I.Owing <> 0) and (I.Posted = true) and (I.DueDate<=:DueDate) and (V.CurrencyID=:CurrencyID)",
          vendorID < 1 ? std::string() : std::string("and (V.VendorID=:VendorID)"),
          "and (V.VendorID NOT IN (SELECT VendorID FROM APCheq WHERE Posted = false))",
          "ORDER BY V.VendorName, V.VendorNo, I.InvoiceNo"};
}

TChequeRunResult RunCheques(kestro::TKESTRODatabase& database, const TChequeRunChoice& choice, std::int32_t bankID,
                            const TPostingProgress& progress, const std::function<void(int invoices)>& selected) {
  kestro::TKESTROQuery qryAPInv;
  qryAPInv.SetSessionName(database.SessionName());
  qryAPInv.SetDatabaseName(database.DatabaseName());
  qryAPInv.SetSQL(ChequeRunSQL(choice.VendorID));
  qryAPInv.Params().ParamByName("DueDate").SetAsDateTime(choice.DueDate);
  qryAPInv.Params().ParamByName("CurrencyID").SetAsInteger(choice.CurrencyID);
  // Must use the same limit as ChequeRunSQL, since the VendorID parameter is in the text only for
  // a key of 1 or more.
  if (choice.VendorID >= 1)
    qryAPInv.Params().ParamByName("VendorID").SetAsInteger(choice.VendorID);
  qryAPInv.Open();
  TChequeRunResult result;
  if (qryAPInv.IsEmpty())
    return result;
  result.Found = true;
  if (selected)
    selected(qryAPInv.RecordCount());

  // Each vendor's lines are gathered first, so that a cheque that would end
  // below zero is never written and each cheque is written whole.
  struct TVendorPayments {
    std::int32_t VendorID = 0;
    std::vector<std::pair<std::int32_t, plat::Currency>> Lines;  // invoice, payment
    plat::Currency Total;
  };
  std::vector<TVendorPayments> vendors;
  plat::TField* vendor = qryAPInv.FieldByName("VendorID");
  plat::TField* invoice = qryAPInv.FieldByName("APInvoiceID");
  for (qryAPInv.First(); !qryAPInv.Eof(); qryAPInv.Next()) {
    // A new group starts whenever the vendor changes from the row before, so the rows must arrive
    // sorted by vendor.
    if (vendors.empty() || vendors.back().VendorID != vendor->AsInteger())
      vendors.push_back({vendor->AsInteger(), {}, {}});
    const plat::Currency payment = ProposedPayment(TermsOf(qryAPInv), choice.ChequeDate);
    vendors.back().Lines.emplace_back(invoice->AsInteger(), payment);
    vendors.back().Total += payment;
  }
  // All that the writing needs is now in vendors, so the query is closed before the tables are
  // opened.
  qryAPInv.Close();

  TPostingRun run(database);
  // Only Started is handed on; the steps are made in this function, one for each invoice.
  run.Progress.Started = progress.Started;
  // Held exclusively for the whole run, so no other workstation can take an identifier between two
  // cheques.
  kestro::TKESTROTable& control = run.OpenExclusive("tblAPChqCtl", "APChqCtl.DAT", kChequeControlQuestion);
  kestro::TKESTROTable& cheques = run.Open("tblAPCheq", "APCheq.DAT");
  kestro::TKESTROTable& lines = run.Open("tblAPInvChq", "APInvChq.DAT");
  run.LocksTaken();
  auto stepOver = [&](const TVendorPayments& payments) {
    if (progress.Step)
      for (std::size_t i = 0; i < payments.Lines.size(); ++i)
        progress.Step();
  };
  for (const TVendorPayments& payments : vendors) {
    // Invoices of 100 and -150 total -50 and give no cheque, while 100 and -100 total 0 and do. A
    // skipped vendor's invoices are still stepped over, to keep the progress count right.
    if (payments.Total < plat::Currency()) {
      stepOver(payments);
      continue;
    }
    // The counter step, the header and the lines go into one document, so an identifier is taken
    // together with the cheque that uses it. ChequeNo is not filled in here.
    run.Document({"APChqCtl", "APCheq", "APInvChq"}, [&] {
      const std::int32_t chequeID = StepChequeCounter(control);
      cheques.Append();
      cheques.FieldByName("ChequeID")->SetAsInteger(chequeID);
      cheques.FieldByName("VendorID")->SetAsInteger(payments.VendorID);
      cheques.FieldByName("BankID")->SetAsInteger(bankID);
      cheques.FieldByName("GLYear")->SetAsInteger(choice.Period.Year);
      cheques.FieldByName("GLPeriod")->SetAsInteger(choice.Period.Period);
      cheques.FieldByName("ChequeDate")->SetAsDateTime(choice.ChequeDate);
      cheques.FieldByName("ChequeAmount")->SetAsCurrency(payments.Total);
      cheques.FieldByName("Reconciled")->SetAsBoolean(false);
      cheques.FieldByName("Posted")->SetAsBoolean(false);
      cheques.FieldByName("Void")->SetAsBoolean(false);
      cheques.Post();
      std::int32_t seq = 0;
      // Seq runs from 1 in the query's invoice order; RestoreChequeLines drops lines whose Seq is
      // 0.
      for (const auto& [invoiceID, payment] : payments.Lines)
        AppendChequeLine(lines, {invoiceID, chequeID, ++seq, payment});
    });
    ++result.Cheques;
    stepOver(payments);
  }
  run.Finish();
  return result;
}

// Copies the lines into plain records that outlive the table, in the form RestoreChequeLines takes
// back.
TAPInvChqRecords ChequeLines(const kestro::TKESTRODatabase& database, std::int32_t chequeID) {
  auto lines = OpenChequeLines(database, chequeID);
  TAPInvChqRecords records;
  for (lines->First(); !lines->Eof(); lines->Next())
    records.push_back({lines->FieldByName("APInvoiceID")->AsInteger(), lines->FieldByName("ChequeID")->AsInteger(),
                       lines->FieldByName("Seq")->AsInteger(), lines->FieldByName("PaymentAmount")->AsCurrency()});
  return records;
}

void RestoreChequeLines(kestro::TKESTRODatabase& database, std::int32_t chequeID, const TAPInvChqRecords& snapshot) {
  auto lines = OpenChequeLines(database, chequeID);
  kestro::TTransaction transaction(database, {"APInvChq"});
  // Refreshed inside the transaction, so that the rows deleted are those stored now and not those
  // seen when the table was opened.
  lines->Refresh();
  DeleteRows(*lines);
  // The range has to stand while DeleteRows works, as it confines the deletion to this cheque. It
  // is lifted only then, before the lines are appended.
  lines->CancelRange();
  for (const TAPInvChqRecord& line : snapshot)
    if (line.Seq != 0)
      AppendChequeLine(*lines, line);
  transaction.Commit();
}

void DeleteAPCheque(kestro::TKESTRODatabase& database, std::int32_t chequeID) {
  auto cheques = LedgerTable(database, "tblAPCheq", "APCheq.DAT");
  cheques->Open();
  auto lines = OpenChequeLines(database, chequeID);
  kestro::TTransaction transaction(database, {"APCheq", "APInvChq"});
  cheques->Refresh();
  // A cheque that is already gone ends the call without Commit; nothing has been changed by then.
  if (!cheques->Locate("ChequeID", plat::Variant(chequeID), {}))
    return;
  // Tested again inside the transaction, because the cheque may have been posted while the user
  // was being asked.
  if (cheques->FieldByName("Posted")->AsBoolean())
    throw plat::Exception("Unable to delete cheque '" + cheques->FieldByName("ChequeNo")->AsString() +
                          "'...\rIt has already been posted");
  lines->Refresh();
  DeleteRows(*lines);
  cheques->Delete();
  transaction.Commit();
}

// Asks first, then leaves every check that matters to DeleteAPCheque. The inner block closes its
// table before the deletion opens its own.
void AskDeleteAPCheque(kestro::TKESTRODatabase& database, std::int32_t chequeID, const std::string& vendorName) {
  {
    auto cheques = LedgerTable(database, "tblAPCheq", "APCheq.DAT");
    cheques->Open();
    if (!cheques->Locate("ChequeID", plat::Variant(chequeID), {}))
      return;
    plat::TField* number = cheques->FieldByName("ChequeNo");
    // A cheque without a number, or with one below 1, is named by its vendor: a null ChequeNo asks
    // "Delete cheque for 'Vendor'?", while 1042 asks "Delete cheque '1042'?".
    const std::string question = number->IsNull() || number->AsInteger() < 1
                                     ? "Delete cheque for '" + vendorName + "'?"
                                     : "Delete cheque '" + number->AsString() + "'?";
    // Any answer but OK leaves through Abort, so the deletion below is not reached.
    if (plat::MessageDlg(question, plat::mtConfirmation, plat::mbOKCancel) != plat::mrOk)
      plat::Abort();
  }
  DeleteAPCheque(database, chequeID);
}

bool ToggleReconciled(kestro::TKESTRODatabase& database, std::int32_t chequeID) {
  return TogglePaymentReconciled(database, "APCheq.DAT", "ChequeID", chequeID, "Cheque not found");
}

}  // namespace qv7

/*
 * Changes invoices and their lines directly in the tables and computes the amounts the entry
 * window shows. Each routine that stores or deletes rows opens its own table objects, then a
 * transaction, and commits as its last step, so an exception on the way never reaches the commit.
 * Rows are re-read inside the transaction before they are deleted, because another workstation may
 * have changed them since the table was opened. The copy also draws its identifier inside its
 * transaction, so the counter and the new lines stand or fall together.
 */
#include "app/payables/APInvRecord.h"

#include <memory>
#include <vector>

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

const std::vector<std::string> kInvoiceTables = {"APInv", "APInvDet"};

std::unique_ptr<kestro::TKESTROTable> OpenInvoices(const kestro::TKESTRODatabase& database) {
  auto invoices = LedgerTable(database, "tblAPInv", "APInv.DAT");
  invoices->Open();
  return invoices;
}

// The lines of one invoice, in Seq order.
std::unique_ptr<kestro::TKESTROTable> OpenLines(const kestro::TKESTRODatabase& database, std::int32_t id) {
  auto lines = LedgerTable(database, "tblAPInvDet", "APInvDet.DAT");
  // The range set below works on the leading index field, so APInvoiceID must come first; Seq then
  // gives the line order.
  lines->SetIndexFieldNames("APInvoiceID;Seq");
  lines->Open();
  lines->SetRange({plat::Variant(id)}, {plat::Variant(id)});
  return lines;
}

std::string NumberOf(plat::TDataSet& invoice) { return invoice.FieldByName("InvoiceNo")->AsString(); }

}  // namespace

std::int32_t TakeAPInvoiceID(const kestro::TKESTRODatabase& database) {
  std::int32_t id = 0;
  TakeFromCounter(database, "APInvCtl", [&](plat::TDataSet& counter) {
    // With 41 stored, the caller gets 41 and 42 is left for the next one.
    plat::TField* next = counter.FieldByName("NextInvoiceID");
    id = next->AsInteger();
    next->SetAsInteger(id + 1);
  });
  return id;
}

TAPInvCopy CopyAPInvoiceLines(kestro::TKESTRODatabase& database, std::int32_t sourceID) {
  auto invoices = OpenInvoices(database);
  if (!invoices->Locate("APInvoiceID", plat::Variant(sourceID), {}))
    plat::DatabaseError("Invoice not found");
  TAPInvCopy copy;
  copy.VendorID = invoices->FieldByName("VendorID")->AsInteger();
  copy.Description = invoices->FieldByName("Description")->AsString();
  copy.InvoiceAmount = invoices->FieldByName("InvoiceAmount")->AsCurrency();
  copy.DiscPC = invoices->FieldByName("DiscPC")->AsVariant();
  invoices->Close();
  auto lines = OpenLines(database, sourceID);
  lines->Refresh();
  const TJVDetRecords source = ReadLines(*lines, "APInvoiceID");

  kestro::TTransaction transaction(database, {"APInv", "APInvDet", "APInvCtl"});
  copy.APInvoiceID = TakeAPInvoiceID(database);
  // The range still admits only the source invoice, and the rows appended next belong to another
  // one.
  lines->CancelRange();
  for (TJVDetRecord line : source) {
    // The shared line record keeps its document's identifier in JVID, whatever the document is.
    line.JVID = copy.APInvoiceID;
    AppendLine(*lines, "APInvoiceID", line);
    // Lines arrive in Seq order, so the last assignment is the highest Seq.
    copy.LastSeq = line.Seq;
  }
  transaction.Commit();
  return copy;
}

void DeleteAPInvoice(kestro::TKESTRODatabase& database, std::int32_t id) {
  auto invoices = OpenInvoices(database);
  if (!invoices->Locate("APInvoiceID", plat::Variant(id), {}))
    return;
  const std::string number = NumberOf(*invoices);
  invoices->Edit();  // locks and re-reads the row before Posted is read
  if (invoices->FieldByName("Posted")->AsBoolean()) {
    invoices->Cancel();
    throw plat::Exception("Unable to delete invoice '" + number + "'...\rIt has already been posted");
  }
  invoices->Cancel();
  auto lines = OpenLines(database, id);
  kestro::TTransaction transaction(database, kInvoiceTables);
  lines->Refresh();
  DeleteRows(*lines);
  // The row was unlocked by the Cancel above, so it is looked up afresh and may be gone by now.
  invoices->Refresh();
  if (invoices->Locate("APInvoiceID", plat::Variant(id), {}))
    invoices->Delete();
  transaction.Commit();
}

void AskDeleteAPInvoice(kestro::TKESTRODatabase& database, std::int32_t id) {
  auto invoices = OpenInvoices(database);
  if (!invoices->Locate("APInvoiceID", plat::Variant(id), {}))
    return;
  const std::string number = NumberOf(*invoices);
  // The table is not kept open while the question waits for an answer.
  invoices->Close();
  if (plat::MessageDlg("Delete invoice '" + number + "'?", plat::mtConfirmation, plat::mbOKCancel) != plat::mrOk)
    plat::Abort();
  DeleteAPInvoice(database, id);
}

void RestoreAPInvLines(kestro::TKESTRODatabase& database, std::int32_t id, const TJVDetRecords& snapshot) {
  auto lines = OpenLines(database, id);
  kestro::TTransaction transaction(database, kInvoiceTables);
  lines->Refresh();
  // The range must still be on here: it confines the delete to this invoice. It comes off only for
  // the appending.
  DeleteRows(*lines);
  lines->CancelRange();
  for (const TJVDetRecord& line : snapshot)
    if (line.Seq != 0)
      AppendLine(*lines, "APInvoiceID", line);
  transaction.Commit();
}

plat::Variant DiscountAmountOf(plat::Currency amount, double percent) {
  // The negated test also turns a percentage that is not a number into no discount.
  if (amount == plat::Currency() || !(percent > 0))
    return plat::Variant::Null();
  // Amount times percent is already in cents: 10.25 at 2 gives 20.5, rounded to 21, stored as
  // 0.21.
  const long double cents = RoundHalfAway(amount.ToLongDouble() * static_cast<long double>(percent));
  return plat::Variant(plat::Currency::FromDouble(cents / 100.0L));
}

std::string MismatchMessage(plat::Currency amount, plat::Currency total) {
  // The sign picks the advice: amount 100 against lines of 80 says increase by 20.00, while 80
  // against 100 gives -20 and says decrease by 20.00.
  const plat::Currency difference = amount - total;
  if (difference == plat::Currency())
    return {};
  auto text = [](plat::Currency value) { return plat::FormatCurr("#,###,##0.00#", value, plat::UserFormatSettings()); };
  return "Invoice Amount does not match the total of the GL Amounts: " + text(total) + "\r" +
         "If the invoice amount " + text(amount) +
         (difference > plat::Currency() ? " is correct, increase the GL amount(s) by " + text(difference)
                                        : " is correct, decrease the GL amount(s) by " + text(-difference));
}

}  // namespace qv7

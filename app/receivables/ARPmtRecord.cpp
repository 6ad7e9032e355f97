/*
 * Holds the rules for entering, checking, restoring and deleting a customer payment, apart from
 * its windows. An invoice row becomes an offer, from which FillPayment proposes a line's amounts;
 * the two Check functions return verdicts that the caller must act on, sometimes by filling in an
 * amount and checking again. The remaining routines move application lines between the table and
 * plain records, and make changes of several rows inside a transaction so that they succeed or
 * fail together.
 */
#include "app/receivables/ARPmtRecord.h"

#include <cmath>
#include <memory>

#include "app/ledger/EntrySupport.h"
#include "app/ledger/RecordDialog.h"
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

// The table comes back open and limited to the lines of one payment, which the callers that delete
// rows depend on.
std::unique_ptr<kestro::TKESTROTable> OpenPaymentLines(const kestro::TKESTRODatabase& database,
                                                       std::int32_t paymentID) {
  auto lines = LedgerTable(database, "tblARInvPmt", "ARInvPmt.DAT");
  lines->SetIndexName("PaymentIDSeq");
  lines->Open();
  lines->SetRange({plat::Variant(paymentID)}, {plat::Variant(paymentID)});
  return lines;
}

// Null counts as 0 for sums only; where the two differ in meaning, the optional itself is tested.
plat::Currency PmtOr0(const std::optional<plat::Currency>& amount) { return amount.value_or(plat::Currency()); }

}  // namespace

std::int32_t TakePaymentID(const kestro::TKESTRODatabase& database) {
  std::int32_t id = 0;
  // With NextPaymentID at 17 the caller gets 17 and the row is left at 18. The callback only sets
  // the value; putting the row into edit and posting it are left to TakeFromCounter.
  TakeFromCounter(database, "ARPmtCtl", [&](plat::TDataSet& counter) {
    plat::TField* next = counter.FieldByName("NextPaymentID");
    id = next->AsInteger();
    next->SetAsInteger(id + 1);
  });
  return id;
}

TARInvoiceOffer OfferOf(const plat::TDataSet& invoice) {
  TARInvoiceOffer offer;
  offer.InvoiceAmount = invoice.FieldByName("InvoiceAmount")->AsCurrency();
  offer.Owing = invoice.FieldByName("Owing")->AsCurrency();
  offer.DiscPC = invoice.FieldByName("DiscPC")->AsFloat();
  offer.DiscDays = invoice.FieldByName("DiscDays")->AsInteger();
  const plat::TField* date = invoice.FieldByName("InvoiceDate");
  if (!date->IsNull())
    offer.InvoiceDate = date->AsDateTime();
  return offer;
}

// Amount times percent is already in cents, so rounding there gives whole cents: 100.25 at 2 %
// makes 200.5, rounded to 201, hence 2.01. The basis is the full invoice amount, not what is still
// owing.
std::optional<plat::Currency> DiscountAmount(const TARInvoiceOffer& offer) {
  if (offer.DiscPC == 0)
    return std::nullopt;
  // Cents of the product rounded half away, then hundredths of a percent.
  const long double hundredths =
      RoundHalfAway(offer.InvoiceAmount.ToLongDouble() * static_cast<long double>(offer.DiscPC));
  return plat::Currency::FromDouble(hundredths / 100.0L);
}

std::optional<plat::TDateTime> DiscountDate(const TARInvoiceOffer& offer) {
  if (offer.DiscPC == 0 || !offer.InvoiceDate)
    return std::nullopt;
  return *offer.InvoiceDate + offer.DiscDays;
}

TARPaymentAmounts FillPayment(TPaymentFill fill, const TARInvoiceOffer& offer, plat::TDateTime paymentDate) {
  if (fill == TPaymentFill::IfEligible) {
    const std::optional<plat::TDateTime> lapses = DiscountDate(offer);
    // The last day still counts: an invoice of 10 March with 10 discount days qualifies on 20
    // March but not on the 21st.
    fill = lapses && *lapses >= paymentDate ? TPaymentFill::TakeDiscount : TPaymentFill::NoDiscount;
  }
  TARPaymentAmounts amounts;
  switch (fill) {
    case TPaymentFill::TakeDiscount: {
      // Without a discount percent this is 0 and the payment is all that is owing. With 1,234.56
      // invoiced and owing at 2 %, the payment is 1,209.87 and the discount 24.69.
      const plat::Currency discount = PmtOr0(DiscountAmount(offer));
      amounts.Payment = offer.Owing - discount;
      amounts.Discount = discount;
      break;
    }
    case TPaymentFill::WriteOff:
      amounts.WriteOff = offer.Owing;
      break;
    // NoDiscount arrives here, IfEligible having been replaced above. Discount and WriteOff stay
    // null, not 0.
    default:
      amounts.Payment = offer.Owing;
      break;
  }
  return amounts;
}

// Shows two decimals and a third only when it is not zero, with the user's own separators.
std::string PaymentMoneyText(plat::Currency amount) {
  return plat::FormatCurr("#,###,##0.00#", amount, plat::UserFormatSettings());
}

// The first failed check decides the verdict. The questions come last, so that the user is not
// asked about a line that would be refused anyway.
TPaymentLineVerdict CheckPaymentLine(const TARPaymentLine& line, const TAccountExists& exists) {
  using V = TPaymentLineVerdict;
  const std::string undo = std::string("\r") + kPaymentUndoTail;
  if (!line.ARInvoiceID)
    return {V::Refuse, "Field 'Invoice' must have a value..." + undo, 0, {}};
  const plat::Currency zero;
  const plat::Currency payment = PmtOr0(line.Amounts.Payment);
  const plat::Currency discount = PmtOr0(line.Amounts.Discount);
  const plat::Currency writeOff = PmtOr0(line.Amounts.WriteOff);
  if (writeOff != zero && !line.WriteOffGLAccountID)
    return {V::Refuse, "Field 'Write-off GL Account' must have a value..." + undo, 6, {}};
  // An account that is filled in must exist even when no write-off amount is entered.
  if (line.WriteOffGLAccountID && !exists(0, *line.WriteOffGLAccountID))
    return {V::Refuse, "GL Account not found..." + undo, 6, {}};
  for (int level = 1; level <= 3; ++level) {
    const auto& sub = line.WriteOffSubAccountID[static_cast<std::size_t>(level - 1)];
    if (sub && !exists(level, *sub))
      return {V::Refuse, "Subaccount " + std::to_string(level) + " not found..." + undo, 6 + level, {}};
  }
  const plat::Currency left = line.Owing - payment - discount - writeOff;
  if (discount != zero) {
    // Catches the full amount entered beside a discount: with 100.00 owing, 100.00 paid and 2.00
    // discount, the message proposes 98.00.
    if (payment == line.Owing) {
      std::string text = writeOff != zero
                             ? "Payment amount must equal amount owing less discount taken and any write-off:\r" +
                                   PaymentMoneyText(line.Owing - discount - writeOff) + " if discount is " +
                                   PaymentMoneyText(discount) + " and write-off is " + PaymentMoneyText(writeOff)
                             : "Payment amount must equal amount owing less discount taken (and any write-off):\r" +
                                   PaymentMoneyText(line.Owing - discount - writeOff) + " if discount is " +
                                   PaymentMoneyText(discount);
      return {
          V::Refuse, text + "\r(Discount can only be taken if invoice is fully paid).\r\r" + kPaymentUndoTail, 3, {}};
    }
    if (left != zero)
      return {V::Refuse, "Discount can only be taken if invoice is fully paid..." + undo, 4, {}};
  }
  // An account with an empty amount suggests a forgotten write-off; an entered 0 does not ask.
  // With 100.00 owing and 95.00 paid, Yes returns 5.00 for the caller to fill in, while No goes on
  // and lets the line be stored with the rest still owing.
  if (line.WriteOffGLAccountID && !line.Amounts.WriteOff) {
    const plat::Currency remaining = line.Owing - payment - discount;
    if (remaining != zero &&
        plat::MessageBox("Do you want to write off the remaining " + PaymentMoneyText(remaining) + "?",
                         plat::ApplicationTitle(), plat::mtConfirmation, plat::mbYes | plat::mbNo) == plat::mrYes)
      return {V::Abort, {}, 5, remaining};
  }
  // Only a write-off that fails to settle the invoice is questioned; a plain part payment passes
  // without a word.
  if (writeOff != zero && left != zero &&
      plat::MessageBox("Payment + write-off does not equal amount owing...\r\rIf this is correct press OK. "
                       "Otherwise press Cancel and make changes or press Esc to undo.",
                       "Warning", plat::mtWarning, plat::mbOKCancel, plat::mbCancel) != plat::mrOk)
    return {V::Abort, {}, 5, {}};
  return {};
}

TChequeAmountVerdict CheckChequeAmount(const std::optional<plat::Currency>& chequeAmount, plat::Currency total) {
  using V = TChequeAmountVerdict;
  // An empty amount does not lead to Store, even on Yes: the total is handed back to be filled in
  // and checked again. An entered 0 counts as an amount and is compared below.
  if (!chequeAmount) {
    if (plat::MessageDlg("Cheque amount is " + PaymentMoneyText(total) + "\rIs this correct?", plat::mtConfirmation,
                         plat::mbYes | plat::mbNo) == plat::mrYes)
      return {V::Abort, {}, total};
    return {V::Abort, {}, {}};
  }
  if (*chequeAmount == total)
    return {};
  // A cheque of 500.00 against lines of 480.00 asks for 20.00 more; the reverse gives -20.00,
  // negated for the message.
  const plat::Currency difference = *chequeAmount - total;
  const bool larger = difference > plat::Currency();
  return {V::Refuse,
          "Amount does not match the total of the invoice payments (Payment column): " + PaymentMoneyText(total) +
              "\rIf the amount " + PaymentMoneyText(*chequeAmount) +
              (larger ? " is correct, increase the invoice payment(s) by " + PaymentMoneyText(difference)
                      : " is correct, decrease the invoice payment(s) by " + PaymentMoneyText(-difference)),
          {}};
}

// Amounts and write-off accounts stay variants so that null survives being read and written back,
// and does not turn into 0.
TARInvPmtRecord ReadPaymentLine(const plat::TDataSet& lines) {
  TARInvPmtRecord line;
  line.ARInvoiceID = lines.FieldByName("ARInvoiceID")->AsInteger();
  line.PaymentID = lines.FieldByName("PaymentID")->AsInteger();
  line.Seq = lines.FieldByName("Seq")->AsInteger();
  line.PaymentAmount = lines.FieldByName("PaymentAmount")->AsVariant();
  line.DiscTakenAmount = lines.FieldByName("DiscTakenAmount")->AsVariant();
  line.WriteOffAmount = lines.FieldByName("WriteOffAmount")->AsVariant();
  line.WriteOffGLAccountID = lines.FieldByName("WriteOffGLAccountID")->AsVariant();
  for (int i = 0; i < 3; ++i)
    line.WriteOffSubAccountID[static_cast<std::size_t>(i)] =
        lines.FieldByName("WriteOffSubAccount" + std::to_string(i + 1) + "ID")->AsVariant();
  return line;
}

// The counterpart of ReadPaymentLine: a field handled by only one of the two would be lost when
// Cancel restores the lines.
void AppendPaymentLine(plat::TDataSet& lines, const TARInvPmtRecord& line) {
  lines.Append();
  lines.FieldByName("ARInvoiceID")->SetAsInteger(line.ARInvoiceID);
  lines.FieldByName("PaymentID")->SetAsInteger(line.PaymentID);
  lines.FieldByName("Seq")->SetAsInteger(line.Seq);
  lines.FieldByName("PaymentAmount")->SetAsVariant(line.PaymentAmount);
  lines.FieldByName("DiscTakenAmount")->SetAsVariant(line.DiscTakenAmount);
  lines.FieldByName("WriteOffAmount")->SetAsVariant(line.WriteOffAmount);
  lines.FieldByName("WriteOffGLAccountID")->SetAsVariant(line.WriteOffGLAccountID);
  for (int i = 0; i < 3; ++i)
    lines.FieldByName("WriteOffSubAccount" + std::to_string(i + 1) + "ID")
        ->SetAsVariant(line.WriteOffSubAccountID[static_cast<std::size_t>(i)]);
  lines.Post();
}

TARInvPmtRecords PaymentLines(const kestro::TKESTRODatabase& database, std::int32_t paymentID) {
  auto lines = OpenPaymentLines(database, paymentID);
  TARInvPmtRecords records;
  for (lines->First(); !lines->Eof(); lines->Next())
    records.push_back(ReadPaymentLine(*lines));
  return records;
}

// Replaces all lines instead of comparing them. Rows go back under the PaymentID held in each
// record, so the snapshot must come from this same payment.
void RestorePaymentLines(kestro::TKESTRODatabase& database, std::int32_t paymentID, const TARInvPmtRecords& snapshot) {
  auto lines = OpenPaymentLines(database, paymentID);
  kestro::TTransaction transaction(database, {"ARInvPmt"});
  lines->Refresh();
  // The range is still in force here and keeps the deletion to this payment; it is lifted only
  // afterwards.
  DeleteRows(*lines);
  lines->CancelRange();
  for (const TARInvPmtRecord& line : snapshot)
    if (line.Seq != 0)
      AppendPaymentLine(*lines, line);
  transaction.Commit();
}

void DeleteARPayment(kestro::TKESTRODatabase& database, std::int32_t paymentID) {
  auto payments = LedgerTable(database, "tblARPmt", "ARPmt.DAT");
  payments->Open();
  auto lines = OpenPaymentLines(database, paymentID);
  kestro::TTransaction transaction(database, {"ARInvPmt", "ARPmt"});
  // Read again inside the transaction, so that the Posted test sees a posting made elsewhere since
  // the table was opened. Both early exits below come before anything is deleted.
  payments->Refresh();
  if (!payments->Locate("PaymentID", plat::Variant(paymentID), {}))
    return;
  if (payments->FieldByName("Posted")->AsBoolean())
    throw plat::Exception("Unable to delete cheque '" + payments->FieldByName("ChequeNo")->AsString() +
                          "'...\rIt has already been posted");
  lines->Refresh();
  DeleteRows(*lines);
  payments->Delete();
  transaction.Commit();
}

void AskDeleteARPayment(kestro::TKESTRODatabase& database, std::int32_t paymentID) {
  {
    // The block closes this table before DeleteARPayment opens its own. The payment may change
    // while the question is showing, so the checks are left to that call.
    auto payments = LedgerTable(database, "tblARPmt", "ARPmt.DAT");
    payments->Open();
    if (!payments->Locate("PaymentID", plat::Variant(paymentID), {}))
      return;
    if (plat::MessageDlg("Delete cheque '" + payments->FieldByName("ChequeNo")->AsString() + "'?", plat::mtConfirmation,
                         plat::mbOKCancel) != plat::mrOk)
      plat::Abort();
  }
  DeleteARPayment(database, paymentID);
}

}  // namespace qv7

// The AR payment record's rules and multi-table changes, as plain routines
// apart from the windows so that the entry window, the list, tests and a
// killed child process run the same code: payment identifiers from
// "ARPmtCtl", what an invoice offers a payment (its discount and the date it
// lapses), the four fill commands of an application line, the checks of a
// line and of the cheque amount in their order with their messages, and the
// changes of several rows: Cancel's restore of a payment's lines (one
// transaction over "ARInvPmt") and the delete (one over "ARInvPmt" and
// "ARPmt"). GUI thread only (also run without windows).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/data/DateTime.h"
#include "platform/data/Variant.h"

namespace kestro {
class TKESTRODatabase;
}
namespace plat {
class TDataSet;
}

namespace qv7 {

inline constexpr const char* kARPaymentCaption = "AR Payment";
inline constexpr const char* kPostedPaymentMessage =
    "Posted payments cannot be changed...\r\rTo undo a payment after posting, you must \"reverse\" it (enter it "
    "again with the opposite amount).";
inline constexpr const char* kPaymentUndoTail = "Make changes or press Esc to undo";

// A new payment's identifier: "ARPmtCtl"'s NextPaymentID (an empty table
// counts as 0), which then rises by one; the table is held exclusively for
// the call. Raises the engine's error when another workstation holds it:
// then nothing is taken.
std::int32_t TakePaymentID(const kestro::TKESTRODatabase& database);

// What a posted invoice offers a payment.
struct TARInvoiceOffer {
  plat::Currency InvoiceAmount;
  plat::Currency Owing;
  double DiscPC = 0;
  int DiscDays = 0;
  std::optional<plat::TDateTime> InvoiceDate;
};
// Reads the offer from an "ARInv" row (null amounts read 0).
TARInvoiceOffer OfferOf(const plat::TDataSet& invoice);
// InvoiceAmount x DiscPC rounded half away to whole hundredths of a
// percent: 2 % of 1,234.56 is 24.69. Empty without a discount percent.
std::optional<plat::Currency> DiscountAmount(const TARInvoiceOffer& offer);
// InvoiceDate + DiscDays; empty without a discount percent or a date.
std::optional<plat::TDateTime> DiscountDate(const TARInvoiceOffer& offer);

// One application line's amounts and write-off account; empty is null.
struct TARPaymentAmounts {
  std::optional<plat::Currency> Payment;
  std::optional<plat::Currency> Discount;
  std::optional<plat::Currency> WriteOff;
};
enum class TPaymentFill { NoDiscount, TakeDiscount, IfEligible, WriteOff };
// The amounts a fill command gives a line paying Offer on a payment dated
// PaymentDate. IfEligible takes the discount while its date is on or after
// PaymentDate; an invoice without a discount percent never qualifies.
TARPaymentAmounts FillPayment(TPaymentFill fill, const TARInvoiceOffer& offer, plat::TDateTime paymentDate);

// A line as its store checks it.
struct TARPaymentLine {
  std::optional<std::int32_t> ARInvoiceID;
  plat::Currency Owing;
  TARPaymentAmounts Amounts;
  std::optional<std::int32_t> WriteOffGLAccountID;
  std::array<std::optional<std::int32_t>, 3> WriteOffSubAccountID;
};
// The outcome of a line's checks: Store it; Refuse with Message (raised by
// the caller, the line kept in edit) ; or Abort silently. Column is the grid
// column to focus; WriteOff, when set, is the amount the user agreed to
// write off (the line then waits to be stored again).
struct TPaymentLineVerdict {
  enum TKind { Store, Refuse, Abort } Kind = Store;
  std::string Message;
  int Column = 0;
  std::optional<plat::Currency> WriteOff;
};
// Whether account (Level 0) or subaccount Level 1..3 ID is in its table.
using TAccountExists = std::function<bool(int level, std::int32_t id)>;
// The checks of storing a line, in order: the invoice, the write-off
// account and its subaccounts, a discount only on a settled invoice, the
// write-off question (Yes/No) and the warning (OK/Cancel) asked through the
// message service. Money compared exactly in four decimals.
TPaymentLineVerdict CheckPaymentLine(const TARPaymentLine& line, const TAccountExists& exists);

// The cheque amount against the total of the line payments: Store when
// they agree; Refuse with the message when a set amount differs; an empty
// amount asks "Cheque amount is <total>\rIs this correct?" (Yes/No) and
// then aborts silently, with Fill set to the total on Yes.
struct TChequeAmountVerdict {
  enum TKind { Store, Refuse, Abort } Kind = Store;
  std::string Message;
  std::optional<plat::Currency> Fill;
};
TChequeAmountVerdict CheckChequeAmount(const std::optional<plat::Currency>& chequeAmount, plat::Currency total);

// Money as the payment messages write it ("#,###,##0.00#").
std::string PaymentMoneyText(plat::Currency amount);

// One application line as Cancel restores it.
struct TARInvPmtRecord {
  std::int32_t ARInvoiceID = 0;
  std::int32_t PaymentID = 0;
  std::int32_t Seq = 0;
  plat::Variant PaymentAmount;
  plat::Variant DiscTakenAmount;
  plat::Variant WriteOffAmount;
  plat::Variant WriteOffGLAccountID;
  std::array<plat::Variant, 3> WriteOffSubAccountID;
  bool operator==(const TARInvPmtRecord&) const = default;
};
using TARInvPmtRecords = std::vector<TARInvPmtRecord>;

// Reads the current row of an "ARInvPmt" table.
TARInvPmtRecord ReadPaymentLine(const plat::TDataSet& lines);
// Appends Line to an "ARInvPmt" table and posts it.
void AppendPaymentLine(plat::TDataSet& lines, const TARInvPmtRecord& line);
// The lines of payment PaymentID in Seq order.
TARInvPmtRecords PaymentLines(const kestro::TKESTRODatabase& database, std::int32_t paymentID);
// Cancel's restore: the lines of payment PaymentID become Snapshot again
// (its entries whose Seq is 0 left out), in one transaction over
// "ARInvPmt": a failure leaves the lines as they were and is raised.
void RestorePaymentLines(kestro::TKESTRODatabase& database, std::int32_t paymentID, const TARInvPmtRecords& snapshot);

// In one transaction over "ARInvPmt" and "ARPmt": refuses a posted payment
// ("Unable to delete cheque '<number>'...\rIt has already been posted",
// nothing deleted), else deletes the payment with its lines. Nothing when
// the payment is gone.
void DeleteARPayment(kestro::TKESTRODatabase& database, std::int32_t paymentID);
// The list's delete: asks "Delete cheque '<number>'?" (OK and Cancel;
// anything but OK raises the silent abort), then DeleteARPayment.
void AskDeleteARPayment(kestro::TKESTRODatabase& database, std::int32_t paymentID);

}  // namespace qv7

// The AP cheque record's multi-table changes and amounts, as plain routines
// apart from the windows so that the entry window, the cheque run's dialog,
// tests and a killed child process run the same code: cheque identifiers
// from "APChqCtl", the payment a cheque proposes for an invoice and the
// amount it may pay, the cheque run (each cheque with its lines written in
// one transaction over "APChqCtl", "APCheq" and "APInvChq") and the restore
// of a cheque's lines that Cancel does (one transaction over "APInvChq").
// GUI thread only (also run without windows).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/ledger/EntrySupport.h"
#include "app/ledger/PostingRun.h"
#include "platform/data/DateTime.h"
#include "platform/data/Variant.h"

namespace kestro {
class TKESTRODatabase;
}
namespace plat {
class TDataSet;
}

namespace qv7 {

inline constexpr const char* kAPChequeCaption = "AP Cheque";
inline constexpr const char* kChequeControlQuestion = "Unable to open AP Cheque Control table exclusively.";
inline constexpr const char* kPaymentExceedsDue = "Payment exceeds amount due.\rMake changes or press Esc to undo";

// A new cheque's identifier: "APChqCtl"'s NextChequeID (an empty table
// counts as 0), which then rises by one; the table is held exclusively for
// the call. Raises the engine's error when another workstation holds it.
std::int32_t TakeChequeID(const kestro::TKESTRODatabase& database);

// What an invoice offers a payment. A null discount counts as 0 and a null
// discount date never qualifies.
struct TInvoiceTerms {
  plat::Currency Owing;
  plat::Currency Discount;
  std::optional<plat::TDateTime> DiscountDate;
  bool DiscountTaken = false;
};
// Reads the terms from an "APInv" row (or a row with its field names).
TInvoiceTerms TermsOf(const plat::TDataSet& invoice);
// The payment a cheque dated ChequeDate proposes: Owing less the discount
// while the discount date has not passed and the discount was not taken.
plat::Currency ProposedPayment(const TInvoiceTerms& terms, plat::TDateTime chequeDate);
// What one cheque may still pay: the proposed payment, less what other
// unposted cheques that are not void already pay on the invoice.
plat::Currency AmountDue(const TInvoiceTerms& terms, plat::TDateTime chequeDate, plat::Currency paidElsewhere);
// The sum of the payments on invoice InvoiceID of every unposted, non-void
// cheque other than ChequeID.
plat::Currency PaidElsewhere(const kestro::TKESTRODatabase& database, std::int32_t invoiceID,
                             std::int32_t chequeID);
// The one-sided test: up to a due of 0 or more, from a due below 0.
bool PaymentWithinDue(plat::Currency due, plat::Currency payment);

// The BankID of the first bank (by name) of Currency, 0 when none.
std::int32_t BankOfCurrency(const kestro::TKESTRODatabase& database, std::int32_t currencyID);

// What a cheque run pays: posted invoices owing something of Currency's
// vendors (only Vendor's when above 0) due by DueDate, skipping vendors
// with an unposted cheque; the cheques dated ChequeDate in Period.
struct TChequeRunChoice {
  std::int32_t CurrencyID = 0;
  std::int32_t VendorID = 0;
  plat::TDateTime DueDate = 0;
  plat::TDateTime ChequeDate = 0;
  TPeriod Period;
};
struct TChequeRunResult {
  bool Found = false;  // some invoice matched
  int Cheques = 0;     // cheques written
};
// The selection query's SQL for a vendor (0: all vendors).
std::vector<std::string> ChequeRunSQL(std::int32_t vendorID);
// Runs the selection, then, holding "APChqCtl" exclusively (asking
// kChequeControlQuestion, Retry or Cancel, while another workstation holds
// it), writes one cheque on Bank per vendor in the query's order with one
// line per invoice (Seq 1, 2, ...), each cheque with its lines in one
// transaction. A vendor whose payments sum below 0 gets no cheque.
// Selected is told how many invoices the selection found (the progress
// bar's length) before anything is written; Progress.Step runs after each
// invoice. Raises what the engine raises: cheques written before stay
// whole, the failing one is not written.
TChequeRunResult RunCheques(kestro::TKESTRODatabase& database, const TChequeRunChoice& choice, std::int32_t bankID,
                            const TPostingProgress& progress = {},
                            const std::function<void(int invoices)>& selected = {});

// One application line as Cancel restores it.
struct TAPInvChqRecord {
  std::int32_t APInvoiceID = 0;
  std::int32_t ChequeID = 0;
  std::int32_t Seq = 0;
  plat::Currency PaymentAmount;
  bool operator==(const TAPInvChqRecord&) const = default;
};
using TAPInvChqRecords = std::vector<TAPInvChqRecord>;

// The lines of cheque ChequeID in Seq order.
TAPInvChqRecords ChequeLines(const kestro::TKESTRODatabase& database, std::int32_t chequeID);
// Cancel's restore: the lines of cheque ChequeID become Snapshot again
// (entries whose Seq is 0 left out), in one transaction over "APInvChq".
void RestoreChequeLines(kestro::TKESTRODatabase& database, std::int32_t chequeID, const TAPInvChqRecords& snapshot);

// In one transaction over "APCheq" and "APInvChq": refuses a posted cheque
// ("Unable to delete cheque '<number>'...\rIt has already been posted",
// nothing deleted), else deletes the cheque with its lines. Nothing when
// the cheque is gone.
void DeleteAPCheque(kestro::TKESTRODatabase& database, std::int32_t chequeID);
// The list's delete: asks "Delete cheque for '<vendor name>'?" for a cheque
// without number, else "Delete cheque '<number>'?" (OK and Cancel;
// anything but OK raises the silent abort), then DeleteAPCheque.
void AskDeleteAPCheque(kestro::TKESTRODatabase& database, std::int32_t chequeID, const std::string& vendorName);

// Inverts the cheque's Reconciled mark (posted or not); the new mark.
bool ToggleReconciled(kestro::TKESTRODatabase& database, std::int32_t chequeID);

}  // namespace qv7

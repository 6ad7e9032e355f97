// What the two payment windows (the AP cheque and the AR payment) share of
// their header: the boxes of cheque number, date, period and year, amount,
// party (number box, combo and a button to the party list) and bank (combo
// and a button to the banks list) with the POSTED and Reconciled marks, the
// marks and party shown for the current row, and the period checks of the
// header's store in their order. GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/data/Variant.h"

class QBoxLayout;
class QEvent;
class QObject;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace kestro {
class TKESTRODataSet;
class TKESTRODatabase;
class TKESTROTable;
}  // namespace kestro
namespace plat {
class TDBEdit;
class TDBLookupComboBox;
class TDataSet;
class TDataSource;
class TField;
}  // namespace plat

namespace qv7 {

class TfrmQV7;

enum class TPaymentLineChange { Insert, Edit, Delete };

// How one window names its header: the date field and box ("ChequeDate",
// "editChequeDate"), the party ("VendorID", its caption "Vendor:", number
// box "editVendorNo", combo "cboVendor" over PartyList showing
// PartyListFields, the button running PartyCommand to the list window
// PartyWindow), a box of its own (Void) placed left of the amount, and the
// calendar the date's button ("btn" + the date box's name after "edit")
// opens.
struct TPaymentHeaderSpec {
  const char* DateField = "";
  const char* DateBox = "";
  const char* PartyField = "";
  const char* PartyCaption = "";
  const char* PartyBox = "";
  const char* PartyCombo = "";
  plat::TDataSource* PartyList = nullptr;
  const char* PartyListFields = "";
  const char* PartyCommand = "";
  const char* PartyWindow = "";
  QWidget* Extra = nullptr;
  const char* ExtraCaption = "";
  std::function<void()> PickDate;
};

// The boxes made; owned by the window.
struct TPaymentHeader {
  plat::TDBEdit *ChequeNo = nullptr, *Date = nullptr, *GLPeriod = nullptr, *Amount = nullptr;
  QLineEdit* PartyNo = nullptr;
  QPushButton* DateButton = nullptr;
  plat::TDBLookupComboBox* Bank = nullptr;  // none without the lookup module
  QLabel *Posted = nullptr, *Reconciled = nullptr, *Address = nullptr;
};

// Adds the header on Source's row (the window's payment table) to Layout.
// The party number box gets Window as its event filter.
TPaymentHeader AddPaymentHeader(TfrmQV7& main, QWidget* window, QBoxLayout* layout, plat::TDataSource* source,
                                const TPaymentHeaderSpec& spec);

// The calendar of the payment's date field DateField (Payment the window's
// table), captioned Caption and placed under Box; OK sets the date. Nothing
// for a posted payment.
void PickPaymentDate(TfrmQV7& main, QWidget* window, plat::TDataSet& payment, const char* dateField, QWidget* box,
                     const char* caption);

// Shows the marks and the party (its number in the box, its name beside;
// none clears them) for the current row; a posted payment's party box is
// read-only.
void ShowPaymentHeader(const TPaymentHeader& header, bool posted, bool reconciled,
                       const std::optional<std::pair<std::string, std::string>>& party);

// The period checks of a payment's store, in order: no fiscal year, no
// year, a year before the fiscal year, no period, then the company's
// ranges (CheckEntryPeriod, which may ask). Raises the first failure's
// message, or the silent abort, with the period box focused.
void CheckPaymentPeriod(const plat::TDataSet& company, const plat::TField& year, const plat::TField& period,
                        QWidget* periodBox);

// The invoice tables of a payment window over Prefix's invoices ("AP",
// "AR"): every invoice (All: "tbl<Prefix>InvAll"), for the lines' columns
// and checks; and the party's own ("tbl<Prefix>Inv", on "<PartyKey>;
// InvoiceNo" under Payment's row), for the invoice column: once filtered,
// those still owing and the current line's (InvoiceKey of Lines, which may
// be made later). Both read-only, not yet open.
struct TPaymentInvoiceTables {
  std::unique_ptr<kestro::TKESTROTable> All, Party;
};
TPaymentInvoiceTables MakePaymentInvoiceTables(kestro::TKESTRODatabase& db, const std::string& prefix,
                                               const char* partyKey, plat::TDataSource* payment,
                                               const std::unique_ptr<kestro::TKESTROTable>& lines,
                                               const char* invoiceKey);

// Keeps Party's owing filter offering the current line's invoice as Lines
// move: the filter's verdicts are kept per record, so it is built again,
// but only when the invoice left or reached is one it would otherwise
// drop (nothing owing, as All holds it). InvoiceKey names the invoice in
// all three.
void OfferCurrentLineInvoice(kestro::TKESTROTable& lines, kestro::TKESTROTable& party, kestro::TKESTROTable& all,
                             const char* invoiceKey);

// Lines under Payment (Source its data source) on index Index by Key, the
// key copied into a new line, edit errors told as the header's, and a
// change starting runs Starts.
void WirePaymentLines(kestro::TKESTROTable& lines, kestro::TKESTROTable& payment, plat::TDataSource* source,
                      const char* index, const char* key, const std::function<void(TPaymentLineChange)>& starts);

// A payment's amounts: shown with thousands, edited with up to three
// decimals.
void UsePaymentMoney(plat::TField* field);

// The header fields of Payment (the window's table) as both windows have
// them: the captions, the period from 1 to 12, the amount's money, the date
// (DateField) typed as the main window parses it, the two-digit year, edit
// errors told by the main window, and an edit of a posted payment cancelled
// silently.
void PreparePaymentFields(TfrmQV7& main, kestro::TKESTROTable& payment, const char* dateField);

// A new payment's row: the date today, the period the company proposes for
// it, and Flags false.
void StartPaymentRow(const plat::TDataSet& company, plat::TDataSet& payment, const char* dateField,
                     std::initializer_list<const char*> flags);

// The bank following the party's Currency: one of that currency stays;
// else the first bank of it in the lookup; when no bank has it, Bank is
// cleared (ClearWhenNone) or left as it is.
void FollowPartyCurrency(plat::TField& bank, std::int32_t currency, bool clearWhenNone);

// A store's refusal: Box (when there is one) shown and focused, Message
// raised.
[[noreturn]] void RefusePaymentAt(QWidget* box, const std::string& message);

// The party number box's keys (true when taken): Delete runs Clear, Esc
// ShowParty; Enter with a party goes to the cheque number (not with Ctrl
// where CtrlEnterSearches); a printable key, or Ctrl+Enter where
// CtrlEnterSearches, runs Search with the key (0 for Ctrl+Enter). Each runs
// guarded.
bool PaymentPartyKey(const TPaymentHeader& header, const QKeyEvent& key, bool ctrlEnterSearches,
                     const std::function<void()>& clear, const std::function<void()>& showParty,
                     const std::function<void(char)>& search);

// A click in the party number box opens the party search as Ctrl+Enter
// does (Search with 0), guarded. True when Event was that click.
bool PaymentPartyClick(const TPaymentHeader& header, const QObject* watched, const QEvent* event,
                       const std::function<void(char)>& search);

// What a payment window keeps of its lines while they change: the next
// line number, the payment of the line being changed, the invoice of every
// stored line (the duplicate check), and whether Cancel's snapshot is taken.
struct TPaymentLineTrack {
  std::int32_t NextSeq = 1;
  plat::Currency OldPayment;
  std::int32_t DeletedSeq = 0;
  std::map<std::int32_t, std::int32_t> Invoices;  // Seq -> invoice identifier
  bool SnapshotTaken = false;
  bool Restoring = false;

  // A line's change starting (not while Cancel restores): the header into
  // edit, the snapshot taken once, the old payment noted.
  void Starts(TPaymentLineChange change, const plat::TDataSet& lines, const std::function<void()>& headerIntoEdit,
              const std::function<void()>& snapshot);
  // After a line is stored (its buffers flushed): what the total changes
  // by; InvoiceKey is the line's invoice field.
  plat::Currency Stored(kestro::TKESTRODataSet& lines, const char* invoiceKey);
  // After a line is deleted (its buffers flushed): what the total changes
  // by.
  plat::Currency Deleted(kestro::TKESTRODataSet& lines);
  // The checks of a line's invoice as it is chosen: Found (its row current
  // in Invoice, which has "InvoiceNo" and "Posted"), posted, not on another
  // line of this payment (Document: "cheque", "payment").
  void CheckInvoice(std::int32_t invoice, bool found, const plat::TDataSet& invoiceRow, const plat::TField& seq,
                    const char* document) const;
};

}  // namespace qv7

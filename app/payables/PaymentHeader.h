// What the two payment windows (the AP cheque and the AR payment) share of
// their header: the boxes of cheque number, date, period and year, amount,
// party (number box, combo and a button to the party list) and bank (combo
// and a button to the banks list) with the POSTED and Reconciled marks, the
// marks and party shown for the current row, and the period checks of the
// header's store in their order. GUI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class QBoxLayout;
class QLabel;
class QLineEdit;
class QWidget;

namespace plat {
class TDBEdit;
class TDBLookupComboBox;
class TDataSet;
class TDataSource;
class TField;
}  // namespace plat

namespace qv7 {

class TfrmQV7;

// How one window names its header: the date field and box ("ChequeDate",
// "editChequeDate"), the party ("VendorID", its caption "Vendor:", number
// box "editVendorNo", combo "cboVendor" over PartyList showing
// PartyListFields, the button running PartyCommand to the list window
// PartyWindow), and a box of its own (Void) placed left of the amount.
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
};

// The boxes made; owned by the window.
struct TPaymentHeader {
  plat::TDBEdit *ChequeNo = nullptr, *Date = nullptr, *GLPeriod = nullptr, *Amount = nullptr;
  QLineEdit* PartyNo = nullptr;
  plat::TDBLookupComboBox* Bank = nullptr;  // none without the lookup module
  QLabel *Posted = nullptr, *Reconciled = nullptr, *Address = nullptr;
};

// Adds the header on Source's row (the window's payment table) to Layout.
// The party number box gets Window as its event filter.
TPaymentHeader AddPaymentHeader(TfrmQV7& main, QWidget* window, QBoxLayout* layout, plat::TDataSource* source,
                                const TPaymentHeaderSpec& spec);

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

}  // namespace qv7

// What the customer documents' entry dialogs (AR invoices, sales orders)
// read alike through the lookup data module: rows of its tables, the
// customer and item choice checks, the taxes copied from a tax row, the
// taxes label, and a line's default price from the customer's price list
// with the question that converts it to the customer's currency. All read
// dmLookUps and do nothing (or return empty) without it. GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/receivables/ARInvRecord.h"
#include "platform/data/Variant.h"

class QEvent;
class QLabel;
class QLineEdit;
class QWidget;

namespace kestro {
class TKESTRODatabase;
class TKESTROTable;
}  // namespace kestro
namespace plat {
class TDataSet;
class TDBGrid;
}  // namespace plat

namespace qv7 {

// Table, opened when it is closed.
plat::TDataSet& OpenLookUp(kestro::TKESTROTable* table);
// The row of Key in Table made current; false when none (or no module).
bool LocateLookUp(kestro::TKESTROTable* table, const char* keyField, const plat::Variant& key);
// Result of Key's row in Table as text; empty when none.
std::string LookUpText(kestro::TKESTROTable* table, const char* keyField, const plat::Variant& key,
                       const char* result);

// A customer chosen for a document: "Customer not found" when it is not in
// the module's table, the suspended message when suspended. Null passes.
void CheckChosenCustomer(const plat::Variant& customerID);
// The customer's tax 1 or 2 for a new document: its TaxNID, null when its
// TaxNExemptionNo is set. Leaves the customer table on the customer.
plat::Variant CustomerTaxID(const plat::Variant& customerID, int tax);
// Tax N's TaxNCode and TaxNRate of Document copied from the tax TaxNID
// (empty and 0 without one).
void CopyTaxCodeAndRate(plat::TDataSet& document, int tax);
// The taxes label: Tax1's description ": " amount and five blanks when not
// 0, then Tax2's when not 0.
std::string TaxesLabelText(const plat::TDataSet& document, const TARTaxes& taxes);

// An item chosen on a line: "Item not found...\rPress Esc or enter a
// different item no" when missing; a suspended item "Item has been
// suspended" from the "Item" column, or, from the "Description" column,
// ToItemColumn runs and the message names the item. Null or 0 passes.
void CheckChosenItem(const plat::Variant& itemID, bool byDescription, const std::function<void()>& toItemColumn);

// A line's store check: "Field 'Item no.' must have a value" without an
// item, "Item not found" for one the item table lacks, each followed by
// "...\rMake changes or press Esc to undo", after ToItemColumn ran.
void CheckLineItem(const plat::TDataSet& line, const std::function<void()>& toItemColumn);

// A new line's unit price: the customer's price list's price of the item
// (null when none), converted on a Yes to "Convert '...' default unit price
// to customer currency?" when CurrencyID's rate is neither about 0 nor
// about 1 (four decimals).
plat::Variant DefaultItemPrice(const plat::Variant& customerID, const plat::Variant& currencyID,
                               const plat::Variant& itemID);

class TfrmQV7;

// The dialog's ship-to choices: "Shipto" read-only by customer and name,
// with the composed ShiptoAddress, restricted to no customer; closed.
std::unique_ptr<kestro::TKESTROTable> ShiptoChoices(const kestro::TKESTRODatabase& database);
// Restricts Shiptos to CustomerID's ("CustomerID = null" for none) and
// returns its first ship-to by name marked DefaultShipto, null when none.
plat::Variant RestrictShiptos(kestro::TKESTROTable& shiptos, const plat::Variant& customerID);

// The customer button: with the right "Customers", the customers list
// shown on the customer.
void ShowCustomerInList(TfrmQV7& main, const plat::Variant& customerID);
// The ship-to button: with a customer and the right "Customers", the
// customer form on it with its ship-to page shown.
void EditCustomerShiptos(TfrmQV7& main, const plat::Variant& customerID);

// The customer search for a document's customer number box Box of Window
// (by number when the box has the focus or a key was typed, else by name;
// suspended customers refused), on Current, started with Key (0 none). The
// chosen customer, nullopt when cancelled.
std::optional<std::int32_t> PickDocumentCustomer(TfrmQV7& main, QWidget* window, QWidget* box, std::int32_t current,
                                                 char key);

// The item search for a line, under the grid's current cell: sold items
// only, by description (ByDescription) or number, on Current, started with
// FirstKey (0 none). The chosen item, nullopt when cancelled.
std::optional<std::int32_t> PickSoldItem(TfrmQV7& main, plat::TDBGrid& grid, bool byDescription,
                                         std::int32_t current, char firstKey);

// The boxes of a document's header that show its customer.
struct TCustomerViews {
  QLineEdit* Box;          // the customer number, left alone while it has the focus
  QLabel* Address;         // the customer's address
  QLabel* ShipToAddress;   // the chosen ship-to's address
  QLabel* Same;            // "Same": a customer with no ship-to chosen
  QLabel* Also = nullptr;  // one more label shown only with a customer
};
// Shows Document's customer (CustomerID, ShiptoID) in Views, the ship-to's
// address read from Shiptos; without a known customer the box is emptied
// and the labels hidden. Returns the customer's row (the lookup module's
// table on it), null when none.
plat::TDataSet* ShowDocumentCustomer(const plat::TDataSet& document, kestro::TKESTROTable& shiptos,
                                     const TCustomerViews& views);
// A document window's caption: left as it is while a copy (CopiedCaption)
// is being entered; NewCaption for a new document still without a number
// (NumberField) or a party (PartyField: the customer, or the vendor); else Prefix and the number, when there is a
// document at all.
void ShowDocumentCaption(QWidget* window, const plat::TDataSet& document, const char* numberField,
                         const char* copiedCaption, const char* newCaption, const char* prefix,
                         const char* partyField = "CustomerID");
// After Document's customer changed: when it is not the customer Shown
// (whose ship-tos Shiptos holds), Shiptos is restricted to the new one's,
// Shown follows, and ShiptoID becomes its default ship-to (null when none).
void FollowCustomerShiptos(plat::TDataSet& document, kestro::TKESTROTable& shiptos, plat::Variant& shown);
// The checks of a document's store after its own: Lines (re-read) not
// empty, else the grid focused and "Items have not been entered"; the
// customer still there, else "Customer no longer exists" on its box; a
// chosen ship-to still there, else "Ship-to no longer exists" on its box.
void CheckDocumentParts(const plat::TDataSet& document, plat::TDataSet& lines, kestro::TKESTROTable& shiptos,
                        QWidget* grid, QWidget* customerBox, QWidget* shiptoBox);
// The customer number box's events, taken before the window's others: a
// mouse release opens the search (Pick with 0) and lets the box have the
// click too; Delete clears Document's customer (PartyField) (putting it in edit);
// Escape shows the stored one again (Reset); a printable key opens the
// search with it, Ctrl+Enter without one. Pick and Delete run guarded.
// Nullopt for an event it does not take, else what the window's filter
// returns.
std::optional<bool> CustomerBoxEvent(QEvent* event, plat::TDataSet& document, const std::function<void(char key)>& pick,
                                     const std::function<void()>& reset, const char* partyField = "CustomerID");

}  // namespace qv7

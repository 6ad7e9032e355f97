// The customer dialog frmCustomer: a customer's address, ship-to
// addresses, terms and currency, taxes and sales masters, contacts and
// notes. A new customer takes its number and identifier from CustCtl and
// its currency and price list from the company; storing checks number,
// name, currency and the masters it names in order; the currency stays once
// the customer has AR invoices. Ship-tos and contacts of a new customer are
// added after it is stored. Modeless, created for each New or Edit, freed
// when closed; several may be open, also for one customer. GUI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "app/payables/OwnedRowsPage.h"
#include "app/payables/PartyDialog.h"

namespace plat {
class TDBLookupComboBox;
}

namespace qv7 {

class TfrmCContact;
class TfrmShipto;

class TfrmCustomer : public TPartyDialog {
public:
  // The pages in their order.
  enum { pgAddress, pgShipto, pgTerms, pgSales, pgContacts, pgNotes };

  explicit TfrmCustomer(TfrmQV7& main);
  ~TfrmCustomer() override;

  bool EditCustomer(std::int32_t customerID) { return EditRecord(plat::Variant(customerID)); }
  // The ship-to page brought forward with its grid focused and its rows read
  // (the dialog shown first).
  void ShowShiptoPage();
  // What showing a page opens: the ship-tos, the currency lookup, the sales
  // lookups, the contacts.
  void PageControl1Change(int page);

  std::int32_t CurrentCustomerID() const { return CurrentID(); }
  // TOwnerWindow: "Shipto" or "CContact".
  void LocateRow(const std::string& table, std::int32_t id) override;

  // The pages' New (a new customer is stored first, after asking), Edit (no
  // row: New) and Delete; the dialog shown or null.
  TfrmShipto* btnNewShiptoClick();
  TfrmShipto* btnEditShiptoClick();
  void btnDeleteShiptoClick();
  TfrmCContact* btnNewContactClick();
  TfrmCContact* btnEditContactClick();
  void btnDeleteContactClick();
  // The contacts pop-up's Phone and E-Mail (enabled while the contact has them).
  void popContactPhoneClick();
  void popContactEMailClick();
  // The master-list buttons by name ("btnCurrency", "btnTax1", "btnTax2",
  // "btnSalesman", "btnCustomerType", "btnPriceList").
  void MasterListClick(const std::string& button);

  plat::TDBLookupComboBox* Lookup(const char* name) const;
  kestro::TKESTROTable& tblShipto() const { return shiptos_->Table(); }
  kestro::TKESTROTable& tblCContact() const { return contacts_->Table(); }

protected:
  void CheckBeforePost() override;
  void DataChanged() override;
  // COD, Prepayment false; PrintStatement, AllowBackorders true; the
  // company's price list.
  void NewDefaults(plat::TDataSet& customer) override;
  // The first show fits the height to the contacts grid's rows.
  void showEvent(QShowEvent* event) override;

private:
  bool fitted_ = false;
  TOwnedRowsPage* shiptos_ = nullptr;
  TOwnedRowsPage* contacts_ = nullptr;
};

}  // namespace qv7

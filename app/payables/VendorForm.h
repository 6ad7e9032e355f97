// The vendor dialog frmVendor: a vendor's address, terms, currency, type,
// contacts and notes. A new vendor takes its number and identifier from
// VendCtl; saving checks number, name, currency and type in order; the
// currency stays once the vendor has AP invoices. Contacts of a new vendor
// are added after the vendor is saved. Modeless, created for each New or
// Edit, freed when closed. GUI thread only.
#pragma once

#include <cstdint>

#include "app/payables/OwnedRowsPage.h"
#include "app/payables/PartyDialog.h"

namespace plat {
class TDBLookupComboBox;
}

namespace qv7 {

class TfrmVendor : public TPartyDialog {
public:
  explicit TfrmVendor(TfrmQV7& main);
  ~TfrmVendor() override;

  bool EditVendor(std::int32_t vendorID) { return EditRecord(plat::Variant(vendorID)); }
  std::int32_t CurrentVendorID() const { return CurrentID(); }
  // TOwnerWindow: the contacts.
  void LocateRow(const std::string& table, std::int32_t id) override;

  // Contacts page: New (a new vendor is saved first, after asking), Edit
  // (no contact: New) and Delete; the dialog shown or null.
  TfrmVContact* btnNewContactClick();
  TfrmVContact* btnEditContactClick();
  void btnDeleteContactClick();
  void btnCurrencyClick();
  void btnVendorTypeClick();

  plat::TDBLookupComboBox* cboCurrency() const { return cboCurrency_; }
  plat::TDBLookupComboBox* cboVendorType() const { return cboVendorType_; }
  kestro::TKESTROTable& tblVContact() const { return contacts_->Table(); }

protected:
  void CheckBeforePost() override;
  void DataChanged() override;

private:
  TOwnedRowsPage* contacts_ = nullptr;
  plat::TDBLookupComboBox* cboCurrency_ = nullptr;
  plat::TDBLookupComboBox* cboVendorType_ = nullptr;
};

}  // namespace qv7

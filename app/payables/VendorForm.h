// The vendor dialog frmVendor: a vendor's address, terms, currency, type,
// contacts and notes. A new vendor takes its number and identifier from
// VendCtl; saving checks number, name, currency and type in order; the
// currency stays once the vendor has AP invoices. Contacts of a new vendor
// are added after the vendor is saved. Modeless, created for each New or
// Edit, freed when closed. GUI thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "app/ledger/RecordDialog.h"
#include "app/payables/VContactForm.h"
#include "platform/data/Variant.h"

class QAction;
class QPushButton;

namespace plat {
class TDataSet;
class TField;
class TDBEdit;
class TDBGrid;
class TDBLookupComboBox;
class TDBMemo;
}  // namespace plat

namespace qv7 {

class TfrmVendor : public TRecordDialog, public TVendorWindow {
public:
  explicit TfrmVendor(TfrmQV7& main);
  ~TfrmVendor() override;

  bool EditVendor(std::int32_t vendorID) { return EditRecord(plat::Variant(vendorID)); }

  // TVendorWindow.
  std::int32_t CurrentVendorID() const override;
  void LocateContact(std::int32_t contactID) override;

  // Contacts page: New (a new vendor is saved first, after asking), Edit
  // (no contact: New) and Delete; the dialog shown or null.
  TfrmVContact* btnNewContactClick();
  TfrmVContact* btnEditContactClick();
  void btnDeleteContactClick();
  void btnDialClick();
  void btnMailClick();
  void btnWebPageClick();
  void btnCurrencyClick();
  void btnVendorTypeClick();

  plat::TDBEdit* Edit(const char* field) const;
  plat::TDBLookupComboBox* cboCurrency() const { return cboCurrency_; }
  plat::TDBLookupComboBox* cboVendorType() const { return cboVendorType_; }
  kestro::TKESTROTable& tblVContact() const { return *contacts_; }
  QPushButton* btnDial() const { return btnDial_; }
  QPushButton* btnMail() const { return btnMail_; }
  QPushButton* btnWebPage() const { return btnWebPage_; }

protected:
  void CheckBeforePost() override;
  void DuplicateKey() override;
  void DataChanged() override;
  void showEvent(QShowEvent* event) override;

private:
  void tblVendorNewRecord(plat::TDataSet& vendor);
  void CurrencyValidate(plat::TField& field);
  void ShowContacts();

  std::unique_ptr<kestro::TKESTROTable> contacts_;
  std::unique_ptr<plat::TDataSource> dsContacts_;
  plat::TDBGrid* gridContacts_ = nullptr;
  plat::TDBLookupComboBox* cboCurrency_ = nullptr;
  plat::TDBLookupComboBox* cboVendorType_ = nullptr;
  QPushButton* btnDial_ = nullptr;
  QPushButton* btnMail_ = nullptr;
  QPushButton* btnWebPage_ = nullptr;
  std::int32_t contactsOf_ = -1;
  plat::Variant currencyBeforeEdit_;
};

}  // namespace qv7

// What the vendor and customer dialogs share: the row on a table of their
// own; a new row numbered from the counter table with the company's default
// currency; the currency kept once the party has invoices; the web page
// stored by the party's own rule; the "Address" page with its dial, mail
// and browse buttons (each enabled while its field is filled); the caption
// from the name ("New ..." while a new row has none); the list told the
// stored row; and the open contact and ship-to dialogs finding it as their
// owner. Modeless, created for each New or Edit, freed when closed. GUI
// thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/ledger/RecordDialog.h"
#include "app/payables/VContactForm.h"
#include "platform/data/Variant.h"

class QPushButton;

namespace kestro {
class TKESTRODatabase;
}
namespace plat {
class TDataSet;
class TDBEdit;
class TField;
}  // namespace plat

namespace qv7 {

class TRowCounter;

struct TPartyDialogKind {
  const char* Window;       // "frmVendor": each dialog is named so + "_" + a number
  const char* Caption;      // "Vendor"
  const char* NewCaption;   // "New Vendor"
  const char* Table;        // "Vendor"
  const char* Fields;       // the fields read
  const char* KeyField;     // "VendorID"
  const char* NumberField;  // "VendorNo"
  const char* NumberLabel;  // "Vendor no.:"
  const char* NameField;    // "VendorName"
  const char* Counter;      // "VendCtl", with NextNumber and NextID
  const char* NextNumber;   // "NextVendorNo"
  const char* NextID;       // "NextVendorID"
  const char* Unique;       // "Vendor no. must be unique"
  const char* NoID;         // refusal of a row still without identifier at the store ("Vendor ID")
  const char* List;         // "frmVendors", told the stored row through ListTable
  const char* ListTable;    // "tblVendor"
  const char* Invoices;      // "APInv": its rows name the party by KeyField, which it indexes
  std::string (*WebPageToStore)(const std::string& typed);
};

class TPartyDialog : public TRecordDialog, public TOwnerWindow {
public:
  ~TPartyDialog() override;

  std::int32_t CurrentID() const;
  // TOwnerWindow.
  std::int32_t OwnerID() const override { return CurrentID(); }

  void btnDialClick();
  void btnMailClick();
  void btnWebPageClick();

  plat::TDBEdit* Edit(const char* field) const;
  QPushButton* btnDial() const { return btnDial_; }
  QPushButton* btnMail() const { return btnMail_; }
  QPushButton* btnWebPage() const { return btnWebPage_; }

protected:
  // Opens the table and lays out the "Address" page; the subclass adds its
  // pages and calls FinishLayout.
  TPartyDialog(TfrmQV7& main, const TPartyDialogKind& kind);
  // A new row's defaults of the subclass, after number and currency.
  virtual void NewDefaults(plat::TDataSet&) {}
  // The caption and buttons; subclasses add to it.
  void DataChanged() override;
  void DuplicateKey() override;
  void showEvent(QShowEvent* event) override;
  // Gives a row whose numbering failed at New an identifier now, or
  // refuses it ("Field '" + NoID + "' must have a value").
  void NumberIfNeeded();
  std::string Text(const char* field) const;

  const TPartyDialogKind& kind_;

private:
  void NewRecordDefaults(plat::TDataSet& row);

  QPushButton* btnDial_ = nullptr;
  QPushButton* btnMail_ = nullptr;
  QPushButton* btnWebPage_ = nullptr;
  plat::Variant currencyBeforeEdit_;
  std::unique_ptr<TRowCounter> invoices_;
};

}  // namespace qv7

// What the document lists' find dialogs share ("Find Invoice", "Find
// Cheque"): a party by number (edit + Box) or by name (cbo + Box) and a
// document number; OK locates on the list as filtered and stays open with
// the miss message. Closing clears it; it is kept for the next use. GUI
// thread only.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <string>

#include "app/payables/PayablesListSupport.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace kestro {
class TKESTRODatabase;
}
namespace plat {
class TDataSet;
class Variant;
}  // namespace plat

namespace qv7 {

// Find on List: the document number Number (its text NumberText, empty for
// none) of a party (PartyField), the number alone, or the party's first
// document, exact, in List's order and filter. Word names a document ("Invoice",
// "Cheque"), Plural its kind ("invoices"); raises the miss messages
// ("Cheque '7' not found for 'Acme'", "Cheque '7' not found", "No cheques
// found for 'Acme'"). False when nothing was given.
bool FindListDocument(plat::TDataSet& list, const char* partyField, const char* numberField, const char* word,
                      const char* plural, std::int32_t partyID, const std::string& partyName,
                      const std::string& numberText, const plat::Variant& number);

struct TDocumentFindKind {
  const char* Name;         // "frmAPChequesFind"
  const char* Caption;      // "Find Invoice"
  const char* NumberLabel;  // "Invoice no.:"
  const char* NumberBox;    // "editInvoice"
  // Locates on the list: party, its name, the number's text.
  std::function<void(std::int32_t, const std::string&, const std::string&)> Find;
};

class TDocumentFind : public QDialog {
public:
  TDocumentFind(QWidget* list, const kestro::TKESTRODatabase& database, const TInvoiceParty& party,
                TDocumentFindKind kind);
  void btnOKClick();
  // After each key in the party number box: the drop-down shows the party
  // of that number, else none.
  void editPartyChange();
  // Leaving the number box: a text that is no party number clears the
  // drop-down and raises NumberText + text + "' not found", the focus kept.
  void editPartyExit();
  // A party chosen in the drop-down writes its number into the box.
  void cboPartyChange();
  std::int32_t SelectedPartyID() const;
  QLineEdit* editParty() const { return editParty_; }
  QComboBox* cboParty() const { return cboParty_; }
  QLineEdit* editNumber() const { return editNumber_; }

protected:
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  int PartyRowOfNumber(const std::string& number) const;

  const TInvoiceParty& party_;
  TDocumentFindKind kind_;
  QLineEdit *editParty_ = nullptr, *editNumber_ = nullptr;
  QComboBox* cboParty_ = nullptr;
  QPushButton* btnCancel_ = nullptr;
};

// A payables find dialog with its party's members named for the vendor.
template <class Find>
class TVendorNamedFind : public Find {
public:
  using Find::Find;
  void editVendorChange() { this->editPartyChange(); }
  void editVendorExit() { this->editPartyExit(); }
  void cboVendorChange() { this->cboPartyChange(); }
  std::int32_t SelectedVendorID() const { return this->SelectedPartyID(); }
  QLineEdit* editVendor() const { return this->editParty(); }
  QComboBox* cboVendor() const { return this->cboParty(); }
};

}  // namespace qv7

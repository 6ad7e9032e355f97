// What the payables lists' find dialogs share ("Find Invoice", "Find
// Cheque"): a vendor by number (editVendor) or by name (cboVendor) and a
// document number; OK locates on the list as filtered and stays open with
// the miss message. Closing clears it; it is kept for the next use. GUI
// thread only.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <string>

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
// none) of a vendor, the number alone, or the vendor's first document,
// exact, in List's order and filter. Word names a document ("Invoice",
// "Cheque"), Plural its kind ("invoices"); raises the miss messages
// ("Cheque '7' not found for 'Acme'", "Cheque '7' not found", "No cheques
// found for 'Acme'"). False when nothing was given.
bool FindAPDocument(plat::TDataSet& list, const char* numberField, const char* word, const char* plural,
                    std::int32_t vendorID, const std::string& vendorName, const std::string& numberText,
                    const plat::Variant& number);

struct TAPFindKind {
  const char* Name;         // "frmAPInvoicesFind"
  const char* Caption;      // "Find Invoice"
  const char* NumberLabel;  // "Invoice no.:"
  const char* NumberBox;    // "editInvoice"
  // Locates on the list: vendor, its name, the number's text.
  std::function<void(std::int32_t, const std::string&, const std::string&)> Find;
};

class TAPDocumentFind : public QDialog {
public:
  TAPDocumentFind(QWidget* list, const kestro::TKESTRODatabase& database, TAPFindKind kind);
  void btnOKClick();
  // After each key in the vendor number box: the drop-down shows the vendor
  // of that number, else none.
  void editVendorChange();
  // Leaving the number box: a text that is no vendor number clears the
  // drop-down and raises "Vendor no. '...' not found", the focus kept.
  void editVendorExit();
  // A vendor chosen in the drop-down writes its number into the box.
  void cboVendorChange();
  std::int32_t SelectedVendorID() const;
  QLineEdit* editVendor() const { return editVendor_; }
  QComboBox* cboVendor() const { return cboVendor_; }
  QLineEdit* editNumber() const { return editNumber_; }

protected:
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  int VendorRowOfNumber(const std::string& number) const;

  TAPFindKind kind_;
  QLineEdit *editVendor_ = nullptr, *editNumber_ = nullptr;
  QComboBox* cboVendor_ = nullptr;
  QPushButton* btnCancel_ = nullptr;
};

}  // namespace qv7

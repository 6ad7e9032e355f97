// What the document lists share (AP and AR invoices, AP cheques): the
// caption by the Outstanding and Filter ticks, filter texts joined from
// their parts, the tool buttons that trigger menu items, the filter
// dialogs' key combos, and the current row's party (vendor, customer): its
// calculated fields, its entry window, its phone through the dialer, its
// address by mail, and the pop-up items enabled by what the party has. GUI
// thread only.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <array>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

class QAction;
class QBoxLayout;
class QComboBox;
class QDialog;
class QRadioButton;
class QToolBar;

namespace kestro {
class TKESTRODatabase;
class TKESTROTable;
}  // namespace kestro
namespace plat {
class TDataSet;
}

namespace qv7 {

class TfrmQV7;

// The party of a document (vendor, customer) as the lists read it.
struct TInvoiceParty {
  const char* Label;        // "Vendor:"
  const char* Box;          // "Vendor": editVendor, cboVendor
  const char* File;         // "Vendor.DAT"
  const char* KeyField;     // "VendorID"
  const char* NumberField;  // "VendorNo"
  const char* NameField;    // "VendorName"
  const char* NumberText;   // "Vendor no. '"
  // The lookup module's table of the parties (null without the module).
  std::function<kestro::TKESTROTable*()> LookUp;
};

// The vendor of the payables lists.
const TInvoiceParty& PayablesVendor();

// Base, then " (Outstanding, Filtered)", " (Outstanding)" or " (Filtered)".
std::string ListCaption(const std::string& base, bool outstanding, bool filtered);
// The parts joined by " AND ".
std::string JoinFilterParts(const std::vector<std::string>& parts);
// A tool button "btn" + Caption for each item, triggering it.
QToolBar* AddToolButtons(QWidget* window, std::initializer_list<std::pair<const char*, QAction*>> items);
// An empty entry (key 0), then each row of Table's Name with its Key.
void FillKeyCombo(QComboBox* box, const kestro::TKESTRODatabase& database, const char* table, const char* key,
                  const char* name);

// The filter dialogs' "Currency:" (cboCurrency) and party (cbo + Box)
// drop-downs, each with an empty entry first (Delete in either goes back
// to it), added to Layout.
struct TFilterBoxes {
  QComboBox* Currency;
  QComboBox* Party;
};
TFilterBoxes AddCurrencyPartyBoxes(QWidget* dialog, QBoxLayout* layout, const kestro::TKESTRODatabase& database,
                                   const TInvoiceParty& party);
// The group Title of the radio buttons "Yes", "No" and "All" (named Names
// when given) into Radios, All checked, added to Layout.
void AddYesNoAllGroup(QWidget* dialog, QBoxLayout* layout, const char* title, QRadioButton* radios[3],
                      const std::array<const char*, 3>& names = {});
// The filter dialogs' "&Reset" button, then their OK (guarded) and Cancel.
void AddFilterButtons(QDialog* dialog, QBoxLayout* layout, std::function<void()> reset, std::function<void()> ok,
                      std::function<void()> cancel);

// The calculated NumberField, NameField, Phone and EMail (40) of the
// current row, by its KeyField from the party's lookup table (empty
// without it).
void CalcPartyFields(plat::TDataSet& row, const TInvoiceParty& party);
// The same fields of one list table, found once: a list calculating them
// for every row it reads spares the lookups by name.
struct TPartyFields {
  TPartyFields(plat::TDataSet& row, const TInvoiceParty& party);
  plat::TField *Key, *Number, *Name, *Phone, *Mail;
};
void CalcPartyFields(const TPartyFields& fields, const TInvoiceParty& party);
// Those four fields added to a list table of Party's documents, calculated
// (EMail MailSize wide, the size the row's mail is cut to); then every
// field of Table in the list formats: money, dates, and flags "Yes" or
// "No".
void AddPartyFields(kestro::TKESTROTable& table, const TInvoiceParty& party, int mailSize = 40);
void UseListFormats(kestro::TKESTROTable& table);

// The party of the current row of Rows (its key, name, Phone and EMail
// fields): Open with its key after the check on Right, the dialer, the mail
// link. Nothing without a row or the detail.
void ShowRowParty(TfrmQV7& main, plat::TDataSet& rows, const TInvoiceParty& party, const char* right,
                  const std::function<void(std::int32_t)>& open);
void DialRowParty(plat::TDataSet& rows, const TInvoiceParty& party);
void MailRowParty(plat::TDataSet& rows);
// Enables Window's pop-up items "pop" + Box, "popPhone" and "popEMail" by
// the current row.
void EnablePartyItems(QWidget* window, plat::TDataSet& rows, const TInvoiceParty& party);
// The vendor's entry window, shown (nothing when it cannot be read).
void ShowVendorWindow(TfrmQV7& main, std::int32_t id);
// ShowRowParty with the vendor and its entry window.
void ShowRowVendor(TfrmQV7& main, plat::TDataSet& rows);

}  // namespace qv7

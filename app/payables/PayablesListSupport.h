// What the payables' document lists share (AP invoices, AP cheques): the
// caption by the Outstanding and Filter ticks, filter texts joined from
// their parts, the tool buttons that trigger menu items, the filter
// dialogs' key combos, and the current row's vendor: its entry window, its
// phone through the dialer, its address by mail, and the pop-up items
// enabled by what the vendor has. GUI thread only.
#pragma once

#include <QWidget>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

class QAction;
class QComboBox;
class QToolBar;

namespace kestro {
class TKESTRODatabase;
}
namespace plat {
class TDataSet;
}

namespace qv7 {

class TfrmQV7;

// Base, then " (Outstanding, Filtered)", " (Outstanding)" or " (Filtered)".
std::string ListCaption(const std::string& base, bool outstanding, bool filtered);
// The parts joined by " AND ".
std::string JoinFilterParts(const std::vector<std::string>& parts);
// A tool button "btn" + Caption for each item, triggering it.
QToolBar* AddToolButtons(QWidget* window, std::initializer_list<std::pair<const char*, QAction*>> items);
// An empty entry (key 0), then each row of Table's Name with its Key.
void FillKeyCombo(QComboBox* box, const kestro::TKESTRODatabase& database, const char* table, const char* key,
                  const char* name);

// The vendor of the current row of Rows (its VendorID, VendorName, Phone
// and EMail fields): the entry window after the "Vendors" right, the
// dialer, the mail link. Nothing without a row or the detail.
void ShowRowVendor(TfrmQV7& main, plat::TDataSet& rows);
void DialRowVendor(plat::TDataSet& rows);
void MailRowVendor(plat::TDataSet& rows);
// Enables Window's pop-up items "popVendor", "popPhone" and "popEMail" by
// the current row.
void EnableVendorItems(QWidget* window, plat::TDataSet& rows);

}  // namespace qv7

// What the vendors and customers lists share: every row of the master with
// its balance from the balance table, in name or number order; the filter
// dialog; Find and the grid's type-ahead through the master's picker; Phone
// and E-Mail in the pop-up while the row has them; the drill-downs that
// open a document list filtered to the current row; and the delete that
// confirms, checks the references and removes the row with what belongs to
// it. One per open company, hidden when closed. GUI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/ledger/MasterList.h"

class QAction;

namespace qv7 {

class TSearchPicker;

// A document list opened from a row: its menu item, the right and area of
// the access check, the list and its filter dialog by component name, the
// list's table, and the view items of the list with the term each adds.
struct TDrillDown {
  const char* Item;
  const char* Caption;
  const char* Right;
  const char* Area;
  const char* Window;
  const char* FilterWindow;
  const char* Table;
  const char* View1;
  const char* Term1;
  const char* View2;
  const char* Term2;
};

struct TPartyListKind {
  const char* Caption;       // "Vendors"
  const char* File;          // "Vendor.DAT"
  const char* Schema;        // "Vendor"
  const char* Component;     // "tblVendor"
  const char* KeyField;      // "VendorID"
  const char* NumberField;   // "VendorNo"
  const char* NameField;     // "VendorName"
  const char* NumberIndex;   // "VendorNo"
  const char* NameIndex;     // "VendorName1"
  const char* Fields;        // the fields read
  const char* Balances;      // "VBalance"
  const char* SortItem;      // "mnuSortVendorNo"
  const char* SortCaption;   // "&Vendor no."
  const char* FilterWindow;  // "frmVendorsFilter"
  const char* FindCaption;   // "Find Vendor"
  const char* HelpCaption;   // "Vendors &Help"
  int HelpContext;
  std::vector<TListColumn> Columns;  // the last is the balance
  std::vector<TDrillDown> DrillDowns;
};

class TPartyList : public TMasterList {
public:
  ~TPartyList() override;

  // TModuleWindow: also the balances.
  plat::TDataSet* DataSetNamed(const std::string& name) override;

  // The confirmation, the checks, then the row with what belongs to it.
  void mnuDeleteClick() override;
  void mnuRefreshClick() override;
  void mnuFilterClick();
  // The picker over the list; FirstKey the typed character (0: none).
  void mnuFindClick(char firstKey = 0);
  void SortBy(bool byName);
  // Phone and E-Mail of the pop-up enabled while the row has them.
  void UpdatePopup();
  void mnuPhoneClick();
  void mnuEMailClick();
  // The drill-downs by their item name ("mnuInvoices"): the right check,
  // then the list filtered to the row.
  void DrillDown(const std::string& item);
  // The confirmation "Delete '" + number + ": " + name + "'?" and the checks.
  void CheckDelete();

  kestro::TKESTROTable& Balances() const { return *balances_; }
  QAction* mnuFilter() const { return mnuFilter_; }

protected:
  TPartyList(TfrmQV7& main, const TPartyListKind& kind);
  void BeforeDelete() override { CheckDelete(); }
  void GridKey(char key) override { mnuFindClick(key); }
  // The master's picker; why the row may not go (empty: it may); its delete.
  virtual TSearchPicker& Picker() = 0;
  virtual std::string InUse(std::int32_t id) = 0;
  virtual void DeleteRow(std::int32_t id) = 0;
  std::string Text(const char* field) const;

  const TPartyListKind& kind_;

private:
  std::unique_ptr<kestro::TKESTROTable> balances_;
  QAction* mnuFilter_ = nullptr;
  QAction* mnuSortNumber_ = nullptr;
  QAction* mnuSortName_ = nullptr;
};


// Opens a list from another window on one of its rows, as the main menu and
// the entry dialogs' buttons do: the module command (right check, the list
// refreshed and unfiltered), then the row of Id (or the first row).
void ShowListOnRow(TfrmQV7& main, const char* command, const char* window, const char* keyField, std::int32_t id);

}  // namespace qv7

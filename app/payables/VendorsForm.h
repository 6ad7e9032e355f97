// The vendors list frmVendors: every vendor with its balance, in name or
// number order, with New and Edit through the vendor dialog, the delete of
// a vendor with what belongs to it, the filter dialog, Find through the
// vendor picker, the drill-downs to the vendor's documents and the list's
// report. One per open company, hidden when closed. GUI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/ledger/MasterList.h"

class QAction;

namespace qv7 {

class TfrmVendor;
class TVendorChecks;

class TfrmVendors : public TMasterList {
public:
  explicit TfrmVendors(TfrmQV7& main);
  ~TfrmVendors() override;

  // TModuleWindow: also the balances.
  plat::TDataSet* DataSetNamed(const std::string& name) override;

  // The checks (confirmation first), then the vendor and its balance row,
  // contacts and vendor items in one transaction.
  void mnuDeleteClick() override;
  void mnuRefreshClick() override;
  void mnuPrintClick() override;
  void mnuFilterClick();
  // The vendor picker over the list; FirstKey the typed character (0: none).
  void mnuFindClick(char firstKey = 0);
  void SortBy(bool byName);
  // Phone and E-Mail of the pop-up enabled while the vendor has them.
  void UpdatePopup();
  void mnuPhoneClick();
  void mnuEMailClick();
  // The drill-downs by their item name ("mnuInvoices"): the right check,
  // then the list filtered to the vendor.
  void DrillDown(const std::string& item);
  void tblVendorBeforeDelete();

  kestro::TKESTROTable& tblVBalance() const { return *balances_; }
  QAction* mnuFilter() const { return mnuFilter_; }

protected:
  TRecordDialog* NewDialog() override;
  void BeforeDelete() override { tblVendorBeforeDelete(); }
  void GridKey(char key) override { mnuFindClick(key); }

private:
  std::unique_ptr<kestro::TKESTROTable> balances_;
  std::unique_ptr<TVendorChecks> checks_;
  QAction* mnuFilter_ = nullptr;
  QAction* mnuSortNumber_ = nullptr;
  QAction* mnuSortName_ = nullptr;
};

// Opens the vendors list from another window on a vendor, as the main menu
// and the vendor buttons do: the right check, the list refreshed and
// unfiltered, then the vendor (or the first row).
void ShowVendors(TfrmQV7& main, std::int32_t vendorID);

}  // namespace qv7

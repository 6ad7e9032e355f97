// The vendors list frmVendors: every vendor with its balance, in name or
// number order, with New and Edit through the vendor dialog, the delete of
// a vendor with what belongs to it, the filter dialog, Find through the
// vendor picker, the drill-downs to the vendor's documents and the list's
// report. One per open company, hidden when closed. GUI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/payables/PartyList.h"

namespace qv7 {

class TVendorChecks;

class TfrmVendors : public TPartyList {
public:
  explicit TfrmVendors(TfrmQV7& main);
  ~TfrmVendors() override;

  void mnuPrintClick() override;
  // Whether the delete checks' tables are open (after the first show, once
  // idle, or after the first delete).
  bool ChecksReady() const { return checks_ != nullptr; }

protected:
  TRecordDialog* NewDialog() override;
  TSearchPicker& Picker() override;
  std::string InUse(std::int32_t vendorID) override;
  void DeleteRow(std::int32_t vendorID) override;
  void showEvent(QShowEvent* event) override;

private:
  std::unique_ptr<TVendorChecks> checks_;
};

// Opens the vendors list from another window on a vendor, as the main menu
// and the vendor buttons do: the right check, the list refreshed and
// unfiltered, then the vendor (or the first row).
void ShowVendors(TfrmQV7& main, std::int32_t vendorID);

}  // namespace qv7

// The vendor items list frmVendorItems: every vendor item with its vendor,
// our item and our cost, by the vendor's number, description (the default)
// or preference; New, Edit, Delete (refused while a purchase order line
// names it), Copy, Find, Filter (frmVendorItemsFilter, which the vendors
// list sets to one vendor), the vendor, the item, totals and history, phone
// and e-mail, and the list's report. One per open company, hidden when
// closed. GUI thread only.
#pragma once

#include <memory>

#include "app/inventory/InvFilterBoxes.h"
#include "app/ledger/MasterList.h"
#include "app/payables/VendorsFilterForm.h"
#include "platform/report/Report.h"

namespace kestro {
class TKESTRODatabase;
class TKESTROTable;
}  // namespace kestro

namespace qv7 {

class TfrmVendorItem;

class TfrmVendorItems : public TMasterList {
public:
  explicit TfrmVendorItems(TfrmQV7& main);

  void tblVendItemBeforeDelete();
  // A new vendor item dialog filled from the current row; null without one.
  TfrmVendorItem* mnuCopyClick();
  void mnuFindClick(char firstKey = 0);
  void mnuFilterClick();
  void SortBy(const char* indexName, QAction* item);
  void mnuVendorClick();
  void mnuItemClick();
  void mnuTotalsClick();
  void mnuHistoryClick();
  void mnuPhoneClick();
  void mnuEMailClick();
  void mnuRefreshClick() override;
  void mnuPrintClick() override;

protected:
  TRecordDialog* NewDialog() override;
  void BeforeDelete() override { tblVendItemBeforeDelete(); }
  void GridKey(char key) override { mnuFindClick(key); }

private:
  std::string Text(const char* field) const;
};

// The filter: an item, a vendor and Suspended, joined in that order.
class TfrmVendorItemsFilter : public TListFilter {
public:
  TfrmVendorItemsFilter();
  // The vendors list's drill-down: that vendor chosen.
  void SetPartyID(std::int32_t vendorID) override { SetVendorID(vendorID); }
  void SetVendorID(std::int32_t vendorID);
  std::int32_t GetVendorID() const;
  // The typed item number is checked before the filter is set.
  void btnOKClick() override;
  void btnCancelClick() override;
  void btnResetClick() override;
  QLineEdit* editItem() const { return item_.Edit; }

protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  TItemBoxes item_;
};

// The report of the list's vendor items, landscape.
class TrptVendorItems : public plat::TReport {
public:
  explicit TrptVendorItems(const kestro::TKESTRODatabase& database);
  ~TrptVendorItems() override;
  void Select(const std::string& indexName, const std::string& filter, bool filtered);

private:
  std::unique_ptr<kestro::TKESTROTable> table_;
};

}  // namespace qv7

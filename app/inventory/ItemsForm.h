// The items list frmItems: every item by number or description with New,
// Edit, Delete (the checks first, then the item with its lines and prices in
// one transaction) and Copy (a new item dialog filled from the row, its
// lines already stored under the new item); Find, Filter, the item's totals,
// history, prices and the products that use it; the items report and the
// materials and resources report over the list or one item. One per open
// company, hidden when closed. GUI thread only.
#pragma once

#include <memory>

#include "app/ledger/MasterList.h"

class QTableView;

namespace kestro {
class TKESTROQuery;
}

namespace qv7 {

class TfrmItem;
class TItemDeleteChecks;

class TfrmItems : public TMasterList {
public:
  explicit TfrmItems(TfrmQV7& main);
  ~TfrmItems() override;

  // With a current row: "Delete '" + number + ": " + description + "'?",
  // the checks (raising "Unable to delete '...'...\r" + the reason), the
  // delete, the list re-read.
  void mnuDeleteClick() override;
  void tblItemBeforeDelete();
  // A new item dialog filled from the current row and shown; null without one.
  TfrmItem* mnuCopyClick();
  void mnuFindClick(char firstKey = 0);
  void mnuFilterClick();
  void SortBy(bool byDescription);
  void mnuTotalsClick();
  void mnuHistoryClick();
  void mnuPricesClick();
  // The where-used window of the row's item; null when none uses it (then
  // the information message).
  QWidget* mnuProductsClick();
  // Print List - Summary.
  void mnuPrintClick() override;
  // The materials and resources report over the list, or of the row's item.
  void mnuPrintMtlResClick(bool selectedItem);

protected:
  TRecordDialog* NewDialog() override;
  void BeforeDelete() override { tblItemBeforeDelete(); }
  void GridKey(char key) override { mnuFindClick(key); }
  void closeEvent(QCloseEvent* event) override;
  // Once shown and idle, the delete checks' tables are opened, so that the
  // first delete does not wait for them.
  void showEvent(QShowEvent* event) override;

private:
  std::string Label() const;
  std::unique_ptr<TItemDeleteChecks> checks_;
  QAction *mnuSortItemNo_ = nullptr, *mnuSortDescription_ = nullptr;
};

// The inventory totals of one item (after the right "InvTotals"): the
// totals window filtered to it, its filter dialog set to it, shown.
void ShowInvTotalsOfItem(TfrmQV7& main, std::int32_t itemID, const std::string& itemNo);

// The where-used window: the products whose bill of materials names one
// material, by number. A stay-on-top tool window, freed when closed.
class TfrmMaterialProducts : public QWidget {
public:
  TfrmMaterialProducts(TfrmQV7& main, std::int32_t materialID, const std::string& description);
  ~TfrmMaterialProducts() override;
  kestro::TKESTROQuery& Query() const { return *query_; }
  plat::TDBGrid* Grid() const { return grid_; }

private:
  std::unique_ptr<kestro::TKESTROQuery> query_;
  std::unique_ptr<plat::TDataSource> source_;
  plat::TDBGrid* grid_ = nullptr;
};

}  // namespace qv7

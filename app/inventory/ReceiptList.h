// What the receipt lists share (inventory receipts, manufacturing
// receipts): every receipt in a read-only grid, newest first; New and Edit
// through the entry window (which puts the list on what it stores), Delete
// with the order lookups read again, Find by receipt number, the filter
// dialog with the caption and tick by the filter in force, the sorts, the
// printed list, and the posting, also offered when the list closes with
// receipts waiting. One per open company, hidden when closed. GUI thread
// only.
#pragma once

#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ledger/MasterList.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/ModuleCommands.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DatabaseError.h"

namespace plat {
class TReport;
}

namespace qv7 {

class TfrmQV7;

struct TReceiptListKind {
  const char* Caption;       // "Inventory Receipts"
  const char* Table;         // "tblIReceipt"
  const char* FilterWindow;  // "frmInvReceiptsFilter"
  const char* HelpCaption;   // "Inventory Receipts &Help"
  std::vector<TListSort> Sorts;
  std::vector<TListColumn> Columns;
  int Rows;  // fitted at the first show
  kestro::TKESTROTable* TdmLookUps::* Orders;  // read again after a delete
  std::vector<kestro::TKESTROTable* TdmLookUps::*> LookUps;  // read again with the list
};

class TReceiptList : public QWidget, public TModuleWindow {
public:
  ~TReceiptList() override;

  // TModuleWindow.
  void FormShow() override;
  plat::TDataSet* DataSetNamed(const std::string& name) override;

  void mnuDeleteClick();
  void mnuRefreshClick();
  void mnuPostClick();
  // The filter dialog; the tick then tells the filter in force, whatever
  // the click made of it.
  void mnuFilterClick();
  void btnFindClick();
  void mnuPrintClick();
  // The closing: the posting offered when receipts wait; then hidden.
  void FormClose();
  // A filter dialog's OK: Text in force (no filter when empty), the tick
  // and the caption with it.
  void ApplyFilter(const std::string& text);
  // The list on the index of a sort, its item ticked.
  void Sort(const char* indexName);

  kestro::TKESTROTable& Table() const { return *table_; }
  plat::TDBGrid* DBGrid1() const { return grid_; }
  QAction* mnuFilter() const { return mnuFilter_; }

protected:
  // Table: the list's table, closed.
  TReceiptList(TfrmQV7& main, const TReceiptListKind& kind, std::unique_ptr<kestro::TKESTROTable> table);
  void BuildWindow();
  QWidget* NewClick();
  QWidget* EditClick();
  // The entry window on Id (none: a new receipt), shown.
  virtual QWidget* OpenEntry(std::optional<std::int32_t> id) = 0;
  virtual void DeleteRow(std::int32_t id) = 0;
  // The posting dialog; true after its OK.
  virtual bool Post() = 0;
  // The printout, on its own table Rows.
  virtual std::unique_ptr<plat::TReport> ListReport(kestro::TKESTROTable*& rows) = 0;
  // View's items after the sorts, before "&Refresh".
  virtual void AddViewItems(QMenu*) {}
  // The pop-up after New, Edit and Delete.
  virtual void AddPopupItems(QMenu* popup) = 0;
  QAction* Item(const char* name) const;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

  TfrmQV7& main_;
  const TReceiptListKind& kind_;
  std::unique_ptr<kestro::TKESTROTable> table_;

private:
  std::unique_ptr<plat::TDataSource> source_;
  plat::TDBGrid* grid_ = nullptr;
  QAction* mnuFilter_ = nullptr;
  bool sized_ = false;
};

// The receipt entry window of a list on Id (none: Create's new receipt;
// else Open's, "Receipt not found" when it is gone), shown; what it stores
// puts List on that receipt.
template <class TEntry>
TEntry* OpenReceiptEntry(TfrmQV7& main, kestro::TKESTROTable& list, std::optional<std::int32_t> id,
                         void (TEntry::*create)(), bool (TEntry::*open)(std::int32_t)) {
  return OpenListEntry<TEntry>(main, [&](TEntry& window) {
    if (!id)
      (window.*create)();
    else if (!(window.*open)(*id))
      plat::DatabaseError("Receipt not found");
    window.OnStored = PositionOnStored(list, "ReceiptID");
  });
}

}  // namespace qv7

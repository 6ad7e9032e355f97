/*
 * Shows the resource table as a two-column list and guards deletions from it. The constructor
 * fixes the order, the delete error handler and the columns, while the overrides supply the dialog
 * and the check before a delete. That check lets the deletion go on by returning and stops it by
 * throwing.
 */
#include "app/manufacturing/ResourcesForm.h"

#include "app/ledger/EntrySupport.h"
#include "app/ledger/GLAccountChecks.h"
#include "app/ledger/RecordDialog.h"
#include "app/ledger/ReportSupport.h"
#include "app/manufacturing/ResourceForm.h"
#include "app/manufacturing/ResourcesReport.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/Field.h"
#include "platform/data/StandardFields.h"

namespace qv7 {

TfrmResources::TfrmResources(TfrmQV7& main)
    : TMasterList(main, "Resources: labour and equipment",
                  LedgerTable(main.Database(), "tblResource", "Resource.DAT"), "ResourceID", "tblResource") {
  table_->SetIndexName("ResourceName1");
  table_->OnDeleteError = [this](plat::TDataSet& ds, plat::EDatabaseError& e, plat::TDataAction& action) {
    main_.EditError(ds, e, action);
  };
  BuildWindow({{"ResourceName", "Name", 240}, {"StandardCostHr", "Cost per Hour", 100}}, "Resources &Help", 783);
  if (auto* cost = dynamic_cast<plat::TNumericField*>(table_->FieldByName("StandardCostHr")))
    cost->SetDisplayFormat(kMoneyFormat);
}

TRecordDialog* TfrmResources::NewDialog() { return new TfrmResource(main_); }

void TfrmResources::tblResourceBeforeDelete() {
  const std::string name = table_->FieldByName("ResourceName")->AsString();
  ConfirmDelete(name);
  // Only the items' resource lists keep a resource: order and receipt lines
  // then show no name.
  const plat::Variant resourceID = table_->FieldByName("ResourceID")->AsVariant();
  // Owns the table only when it has to be made here; itemRes is a plain pointer to either this one
  // or the shared one. It is declared outside the branch so that the table lives until the method
  // ends.
  std::unique_ptr<kestro::TKESTROTable> uses;
  plat::TDataSet* itemRes = dmLookUps ? dmLookUps->tblItemRes : nullptr;
  if (!itemRes) {
    uses = LedgerTable(main_.Database(), "tblItemRes", "ItemRes.DAT");
    itemRes = uses.get();
  }
  if (!itemRes->Active())
    itemRes->Open();
  // A table that was already open may hold rows read earlier, so it is read again before the
  // answer is relied on.
  itemRes->Refresh();
  // No match means no item uses the resource, and the deletion goes on. A match leaves itemRes on
  // the row whose ItemID is looked up below, so one item is named even when several use the
  // resource.
  if (!itemRes->Locate("ResourceID", resourceID, 0))
    return;
  std::string itemNo, description;
  try {
    auto items = LedgerTable(main_.Database(), "tblItem", "Item.DAT");
    items->Open();
    if (items->Locate("ItemID", itemRes->FieldByName("ItemID")->AsVariant(), 0)) {
      itemNo = items->FieldByName("ItemNo")->AsString();
      description = items->FieldByName("ItemDescription")->AsString();
    }
  } catch (...) {
    // The item's texts stay empty; the refusal stands.
  }
  throw plat::Exception(UnableToDelete(name, "This resource is specified on item '" + itemNo + ": " + description +
                                                 "'."));
}

void TfrmResources::mnuPrintClick() {
  CheckPrinter(main_);
  auto report = std::make_unique<TrptResources>(main_.Database());
  // The reference is taken before the move, which empties the pointer; the report itself stays at
  // the same address, so the callback can still reach it.
  TrptResources& form = *report;
  PreviewReport(std::move(report), [&] { form.Select(); });
}

}  // namespace qv7

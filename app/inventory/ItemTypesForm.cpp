/*
 * Lists the item types by name and adds what is particular to them: the dialog for New and Edit,
 * the test that keeps a type some item still has, and the printed list. The test is reached
 * through the BeforeDelete override.
 */
#include "app/inventory/ItemTypesForm.h"

#include "app/inventory/ItemTypeForm.h"
#include "app/inventory/ItemTypesReport.h"
#include "app/ledger/EntrySupport.h"
#include "app/ledger/GLAccountChecks.h"
#include "app/ledger/RecordDialog.h"
#include "app/ledger/ReportSupport.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/Field.h"

namespace qv7 {

TfrmItemTypes::TfrmItemTypes(TfrmQV7& main)
    : TMasterList(main, "Item Types", LedgerTable(main.Database(), "tblItemType", "ItemType.DAT"), "ItemTypeID",
                  "tblItemType") {
  table_->SetIndexName("TypeName1");
  BuildWindow({{"TypeName", "Name", 240}}, "Item Types &Help", 760);
}

TRecordDialog* TfrmItemTypes::NewDialog() { return new TfrmItemType(main_); }

// The method has no result: returning lets the delete go on, an exception stops it.
void TfrmItemTypes::tblItemTypeBeforeDelete() {
  const std::string name = table_->FieldByName("TypeName")->AsString();
  ConfirmDelete(name);
  if (!RowsWith(main_.Database(), "Item", "ItemTypeID", table_->FieldByName("ItemTypeID")->AsInteger())->IsEmpty())
    throw plat::Exception(UnableToDelete(name, "Item(s) exist for this item type"));
}

void TfrmItemTypes::mnuPrintClick() {
  CheckPrinter(main_);
  auto report = std::make_unique<TrptItemTypes>(main_.Database());
  // The reference is taken before report is moved away, because the lambda needs the object
  // afterwards.
  TrptItemTypes& form = *report;
  PreviewReport(std::move(report), [&] { form.Select(); });
}

}  // namespace qv7

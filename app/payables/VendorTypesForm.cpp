/*
 * Supplies the vendor types master list with its table and name index, its entry dialog, the check
 * that keeps a type from being deleted while vendors use it, and the preview of its report.
 */
#include "app/payables/VendorTypesForm.h"

#include "app/ledger/EntrySupport.h"
#include "app/ledger/GLAccountChecks.h"
#include "app/ledger/RecordDialog.h"
#include "app/ledger/ReportSupport.h"
#include "app/payables/VendorTypeForm.h"
#include "app/payables/VendorTypesReport.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/Field.h"

namespace qv7 {

TfrmVendorTypes::TfrmVendorTypes(TfrmQV7& main)
    : TMasterList(main, "Vendor Types", LedgerTable(main.Database(), "tblVendType", "VendType.DAT"), "VendorTypeID",
                  "tblVendType") {
  table_->SetIndexName("TypeName1");
  BuildWindow({{"TypeName", "Name", 240}}, "Vendor Types &Help", 140);
}

TRecordDialog* TfrmVendorTypes::NewDialog() { return new TfrmVendorType(main_); }

void TfrmVendorTypes::tblVendTypeBeforeDelete() {
  const std::string name = table_->FieldByName("TypeName")->AsString();
  ConfirmDelete(name);
  // Any vendor row with this type's identifier refuses the delete by exception, after the user has
  // confirmed it.
  if (!RowsWith(main_.Database(), "Vendor", "VendorTypeID", table_->FieldByName("VendorTypeID")->AsInteger())
           ->IsEmpty())
    throw plat::Exception(UnableToDelete(name, "Vendor(s) exist for this vendor type"));
}

void TfrmVendorTypes::mnuPrintClick() {
  CheckPrinter(main_);
  auto report = std::make_unique<TrptVendorTypes>(main_.Database());
  // Taken before the move, since the pointer is empty afterwards; the report object itself stays
  // put.
  TrptVendorTypes& form = *report;
  PreviewReport(std::move(report), [&] { form.Select(); });
}

}  // namespace qv7

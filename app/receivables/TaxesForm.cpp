/*
 * Fills in the shared master list for taxes: kTaxes describes the table, its fields and the
 * visible columns, and the overrides supply the edit dialog, the report and the delete check. The
 * delete check asks the user before it looks for uses of the tax.
 */
#include "app/receivables/TaxesForm.h"

#include "app/receivables/MasterChecks.h"
#include "app/receivables/TaxForm.h"
#include "app/receivables/TaxesReport.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"
#include "platform/ui/Messages.h"

namespace qv7 {

namespace {

const TMasterListKind kTaxes = {
    "Taxes",
    "Tax",
    "tblTax",
    "TaxName1",
    "TaxID",
    "TaxID;TaxName;Rate;TaxCode;TaxDescription;TaxGLAccountID",
    "Taxes &Help",
    270,
    {{"TaxName", "Name", 140}, {"Rate", "Rate", 60}, {"TaxCode", "Code", 40}, {"TaxDescription", "Description", 140}}};

}  // namespace

TfrmTaxes::TfrmTaxes(TfrmQV7& main) : TMasterKindList(main, kTaxes) { BuildWindow(); }

TfrmTaxes::~TfrmTaxes() = default;

TMasterDialog* TfrmTaxes::MakeDialog() { return new TfrmTax(main_); }

std::unique_ptr<plat::TReport> TfrmTaxes::MakeReport() { return std::make_unique<TrptTaxes>(main_.Database()); }

void TfrmTaxes::tblTaxBeforeDelete() {
  const std::string name = table_->FieldByName("TaxName")->AsString();
  ConfirmDelete(name);
  // An empty reason means the tax is not in use. Otherwise the reason becomes the second part of
  // the message, and the exception stops the delete.
  const std::string reason = Checks().TaxInUse(table_->FieldByName("TaxID")->AsInteger());
  if (!reason.empty())
    throw plat::Exception("Unable to delete tax '" + name + "'...\r" + reason);
}

}  // namespace qv7

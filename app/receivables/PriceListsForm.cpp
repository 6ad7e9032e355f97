/*
 * Keeps the price lists of a company: a list by name, a one-name dialog and a printed report,
 * nearly all of it done by the shared master classes from two constant records. Deletion is the
 * special part. The delete rule asks and then refuses by throwing, and once it returns, the
 * removal goes through the database instead of the window's table, which must therefore be
 * refreshed afterwards.
 */
#include "app/receivables/PriceListsForm.h"

#include "app/receivables/MasterChecks.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"
#include "platform/ui/Messages.h"

namespace qv7 {

namespace {

// The field list has to name both PriceListID and PriceListName, because the delete rule reads
// them from the list's table by name.
const TMasterListKind kPriceLists = {"Price Lists",       "PriceLst",    "tblPriceLst",
                                     "PriceListName1",    "PriceListID", "PriceListID;PriceListName",
                                     "Price Lists &Help", 285,           {{"PriceListName", "Name", 220}}};

const TMasterDialogKind kPriceList = {"Price List",
                                      "New Price List",
                                      "PriceLst",
                                      "tblPriceLst",
                                      "PriceListID",
                                      "PriceListID;PriceListName",
                                      "Price List Name must be unique",
                                      285};

}  // namespace

TfrmPriceLists::TfrmPriceLists(TfrmQV7& main) : TMasterKindList(main, kPriceLists) { BuildWindow(); }

TfrmPriceLists::~TfrmPriceLists() = default;

TMasterDialog* TfrmPriceLists::MakeDialog() { return new TfrmPriceList(main_); }

std::unique_ptr<plat::TReport> TfrmPriceLists::MakeReport() {
  return std::make_unique<TrptPriceLists>(main_.Database());
}

void TfrmPriceLists::tblPriceLstBeforeDelete() {
  const std::string name = table_->FieldByName("PriceListName")->AsString();
  const std::int32_t id = table_->FieldByName("PriceListID")->AsInteger();
  ConfirmDelete(name);
  // An empty result means no customer holds the list. This test comes first, so a list that is
  // both a customer's and the company default is refused with the customer's name.
  const std::string customer = Checks().CustomerOfPriceList(id);
  if (!customer.empty())
    throw plat::Exception("Unable to delete '" + name + "'...\rThis price list is used for customer '" + customer +
                          "'.");
  if (!main_.tblCompany->Active())
    main_.tblCompany->Open();
  // IsEmpty is tested first, so the default is not read when there is no company row.
  if (!main_.tblCompany->IsEmpty() && main_.tblCompany->FieldByName("DfltPriceListID")->AsInteger() == id)
    throw plat::Exception("Unable to delete '" + name +
                          "'...\rThis price list is specified on Your Company as the default price list");
}

void TfrmPriceLists::DeleteCurrent() {
  tblPriceLstBeforeDelete();
  // Read before the delete, while the table still stands on the row.
  const std::int32_t id = table_->FieldByName("PriceListID")->AsInteger();
  DeletePriceList(main_.Database(), id);
  table_->Refresh();
}

TfrmPriceList::TfrmPriceList(TfrmQV7& main) : TNameDialog(main, kPriceList, "PriceListName", "Price List Name") {}

TrptPriceLists::TrptPriceLists(const kestro::TKESTRODatabase& database)
    : TMasterReport(database, "Price Lists", {"SELECT * FROM PriceLst", "ORDER BY PriceListName"},
                    {{"Name", "PriceListName", 0, 250}}) {}

}  // namespace qv7

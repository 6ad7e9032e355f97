// The receivables and sales order masters over the sample company: each
// list shows the sample's rows, refuses the rows the sample's customers,
// orders and company record name, deletes the ones nothing names, and
// numbers a new row after the sample's highest; a new customer too.
#include "app/receivables/CustomerForm.h"
#include "app/receivables/CustomerSearchForm.h"
#include "app/receivables/CustomersForm.h"
#include "app/receivables/PriceListsForm.h"
#include "app/receivables/SalesmenForm.h"
#include "app/receivables/TaxesForm.h"
#include "app/sales_orders/CarriersForm.h"
#include "app/sales_orders/SalesOrdersStartup.h"
#include "app/sample_import/SampleCompany.h"
#include "app/sample_import/SampleRows.h"
#include "tests/app/receivables/MastersFixture.h"

namespace qv7 {
namespace {

using qv7test::MessageOf;
using qv7test::TScriptedMessages;

class SampleMastersTest : public qv7test::MastersTest {
protected:
  void SetUp() override {
    MastersTest::SetUp();
    StartSalesOrders(*window);
    Company().Delete();  // the sample brings its own record
    TSampleBuild build;
    build.Anchors = SampleAnchors(kestro::EncodeDate(2025, 2, 10) + 0.75);
    build.Canada = false;
    BuildSampleCompany(Db(), build);
    Company().Refresh();
  }
  // Deletes the current row of List after OK to Question; the refusal or "".
  std::string Delete(TMasterKindList& list, const std::string& question) {
    TScriptedMessages script;
    script.Answer(question, plat::mrOk);
    return MessageOf([&] { list.mnuDeleteClick(); });
  }
};

TEST_F(SampleMastersTest, TheSampleRowsAreListedRefusedWhereNamedAndNumberedOn) {
  auto& taxes = ListOf<TMasterKindList>("mnuTaxesClick", "frmTaxes");
  EXPECT_EQ(taxes.Table().RecordCount(), 3);
  ASSERT_TRUE(taxes.LocateID(1));
  EXPECT_EQ(Delete(taxes, "Delete 'Tax1'?"), "Unable to delete tax 'Tax1'...\rCustomer(s) exist for this tax");

  auto& lists = ListOf<TMasterKindList>("mnuPriceListsClick", "frmPriceLists");
  ASSERT_TRUE(lists.LocateID(1));
  EXPECT_EQ(Delete(lists, "Delete 'Main'?"),
            "Unable to delete 'Main'...\rThis price list is used for customer '1001: Better Foods Corp.'.");
  ASSERT_TRUE(lists.LocateID(2));
  EXPECT_EQ(Delete(lists, "Delete 'Preferred Customer'?"), "");
  EXPECT_EQ(Count("PriceLst"), 1);
  EXPECT_EQ(Count("Price"), 10) << "the list's ten prices went with it";

  auto& salesmen = ListOf<TMasterKindList>("mnuSalesmenClick", "frmSalesmen");
  ASSERT_TRUE(salesmen.LocateID(1));
  EXPECT_EQ(Delete(salesmen, "Delete 'House Account'?"),
            "Unable to delete 'House Account'...\rCustomer(s) exist for this salesman");
  TMasterDialog* salesman = salesmen.mnuNewClick();
  salesman->Table().FieldByName("FirstName")->SetAsString("Robin");
  salesman->btnOKClick();
  EXPECT_EQ(Stored("Salesman", "SalesmanID", 5, "FirstName").AsString(), "Robin") << "after 1, 3 and 4";

  // A new customer is numbered after the sample's; no sample customer is
  // of the type "Government", so the picker's type box finds none.
  auto& customers = ListOf<TfrmCustomers>("mnuCustomersClick", "frmCustomers");
  auto* customer = static_cast<TfrmCustomer*>(customers.mnuNewClick());
  ASSERT_NE(customer, nullptr);
  EXPECT_EQ(customer->Table().FieldByName("CustomerNo")->AsString(), "1019");
  EXPECT_EQ(customer->Table().FieldByName("CustomerID")->AsInteger(), 10018);
  customer->btnCancelClick();
  TfrmCustomerSearch& search = CustomerSearch(*window);
  search.SetBaseFilter({});
  search.cboTypeChange(2);
  EXPECT_TRUE(search.Table().IsEmpty()) << "Government";
  search.cboTypeChange(1);
  EXPECT_FALSE(search.Table().IsEmpty()) << "General";
  search.cboTypeChange(std::nullopt);

  auto& types = ListOf<TMasterKindList>("mnuCustomerTypesClick", "frmCusTypes");
  ASSERT_TRUE(types.LocateID(1));
  EXPECT_EQ(Delete(types, "Delete 'General'?"),
            "Unable to delete 'General'...\rCustomer(s) exist for this customer type");
  ASSERT_TRUE(types.LocateID(2));
  EXPECT_EQ(Delete(types, "Delete 'Government'?"), "") << "no sample customer is of this type";

  auto& carriers = ListOf<TMasterKindList>("mnuCarriersClick", "frmCarriers");
  ASSERT_TRUE(carriers.LocateID(1));
  EXPECT_EQ(Delete(carriers, "Delete 'Pick-up'?"),
            "Unable to delete 'Pick-up'...\rSales Order(s) exist for this carrier");
  TMasterDialog* carrier = carriers.mnuNewClick();
  carrier->Table().FieldByName("CarrierName")->SetAsString("Coastal Lines");
  carrier->btnOKClick();
  EXPECT_EQ(Stored("Carrier", "CarrierID", 4, "CarrierName").AsString(), "Coastal Lines");
}

}  // namespace
}  // namespace qv7

// The lookup data module over a company's tables: the computed names,
// addresses and terms (the cases users meet and their length limits), every
// name-ordered list in order without regard to case, writes refused through
// the read-only components, and every table closed with the company.
#include <gtest/gtest.h>

#include "app/shell/main/LookUpsData.h"
#include "app/shell/schema/CompanySchema.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DataSource.h"
#include "tests/app/shell/main/CompanyFixture.h"

namespace qv7 {
namespace {

using plat::Variant;
using qv7test::TRow;

// Checks the lookup module's components against tables the tests fill themselves. Rows go in
// through the company helper and come out through the module's own components, so computed fields,
// index order and the read-only setting are those the module gives. The module is declared after
// the company, so it is built later and destroyed earlier.
class LookUpsTest : public ::testing::Test {
protected:
  // The value of a computed field for a row appended with Row.
  std::string Computed(const char* table, kestro::TKESTROTable* component, const TRow& row, const char* field) {
    // The component is closed while its table is emptied and refilled, then opened on the one new
    // row. It stays open, so a caller can go on to read other fields of that row.
    component->Close();
    company.Empty(table);
    company.Append(table, row);
    component->Open();
    return component->FieldByName(field)->AsString();
  }

  qv7test::TCompanyFolder company;
  TdmLookUps lookUps;
};

TEST_F(LookUpsTest, TheModuleIsTheOneInstanceWithItsTablesClosed) {
  EXPECT_EQ(dmLookUps, &lookUps);
  ASSERT_EQ(lookUps.Tables().size(), 31u);
  for (kestro::TKESTROTable* table : lookUps.Tables()) {
    EXPECT_FALSE(table->Active()) << table->Name();
    EXPECT_EQ(table->DatabaseName(), "myDatabase");
    // These four are the only tables the module may write to; the rest must be read-only.
    const bool writable = table->Name() == "tblSOrder" || table->Name() == "tblPOrder" ||
                          table->Name() == "tblMOrder" || table->Name() == "tblLogo";
    EXPECT_EQ(table->ReadOnly(), !writable) << table->Name();
  }
  EXPECT_EQ(lookUps.dsVendType->DataSet(), lookUps.tblVendType);
  EXPECT_EQ(lookUps.Source("dsGLAcSub3"), lookUps.dsGLAcSub3);
  EXPECT_EQ(lookUps.tblSalesman->IndexName(), "FullName");
  EXPECT_EQ(lookUps.tblShipto->IndexName(), "");
}

TEST_F(LookUpsTest, VendorTermsAndAddresses) {
  company.Create("Vendor");
  const std::string full35(35, 'A'), full20(20, 'S'), full10(10, 'Z');
  // Without a discount percentage, null or 0, the discount part is dropped even when DiscDays is
  // 10; other missing numbers print as 0. In addresses a missing first line still leaves its
  // separator, giving ", Springfield, USA", while later missing parts vanish with theirs.
  struct Case {
    TRow row;
    const char* terms;
    std::string address;
  } cases[] = {
      {{{"VendorID", 1}, {"DiscPC", 2.0}, {"DiscDays", 10}, {"NetDays", 30}, {"DelayDays", 5}},
       "Terms: 2% 10   Net 30   Delay 5",
       ""},
      {{{"VendorID", 1}}, "Terms: Net 0   Delay 0", ""},
      {{{"VendorID", 1}, {"DiscPC", 1.5}, {"NetDays", 45}, {"City", "Springfield"}, {"Country", "USA"}},
       "Terms: 1.5% 0   Net 45   Delay 0",
       ", Springfield, USA"},
      {{{"VendorID", 1}, {"DiscPC", 0.0}, {"DiscDays", 10}, {"AddressLine1", "1 Main St"}, {"ZipCode", "12345"}},
       "Terms: Net 0   Delay 0",
       "1 Main St, 12345"},
      {{{"VendorID", 1},
        {"AddressLine1", full35},
        {"AddressLine2", full35},
        {"City", full35},
        {"StateProv", full20},
        {"ZipCode", full10},
        {"Country", full20}},
       "Terms: Net 0   Delay 0",
       (full35 + ", " + full35 + ", " + full35 + ", " + full20).substr(0, kAddressLength)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.terms);
    EXPECT_EQ(Computed("Vendor", lookUps.tblVendor, c.row, "Terms"), c.terms);
    EXPECT_EQ(lookUps.tblVendor->FieldByName("Address")->AsString(), c.address);
  }
  // The last case is still open here. Its parts far exceed the limit: two lines of 35 with their
  // separators take 74 characters, so only 26 of the city fit and nothing after it.
  EXPECT_EQ(lookUps.tblVendor->FieldByName("Address")->AsString().size(), 100u);
}

TEST_F(LookUpsTest, CustomerAndShipToAddressesAndSalesmanNames) {
  company.Create("Customer");
  company.Create("Shipto");
  company.Create("Salesman");
  EXPECT_EQ(Computed("Customer", lookUps.tblCustomer,
                     {{"CustomerID", 1}, {"CustomerNo", "C1"}, {"City", "Paris"}, {"Country", "France"}}, "Address"),
            ", Paris, France");
  // The missing city between the second line and the state leaves no doubled comma.
  EXPECT_EQ(Computed("Customer", lookUps.tblCustomer,
                     {{"CustomerID", 1},
                      {"CustomerNo", "C1"},
                      {"AddressLine1", "2 Rue Haute"},
                      {"AddressLine2", "Bat. C"},
                      {"StateProv", "IDF"}},
                     "Address"),
            "2 Rue Haute, Bat. C, IDF");
  EXPECT_EQ(Computed("Shipto", lookUps.tblShipto,
                     {{"ShiptoID", 1},
                      {"CustomerID", 1},
                      {"ShipToAddressLine2", "Dock 4"},
                      {"ShipToCity", "Hull"},
                      {"ShipToZipCode", "HU1"}},
                     "ShiptoAddress"),
            ", Dock 4, Hull, HU1");

  // Unlike an address, a name with one part missing has no stray separator. The long case joins 30
  // characters, a space and another 30, making 61 before the cut to kFullNameLength.
  const std::string thirty(30, 'x');
  struct Case {
    TRow row;
    std::string name;
  } names[] = {
      {{{"SalesmanID", 1}, {"FirstName", "Ann"}, {"LastName", "Lee"}}, "Ann Lee"},
      {{{"SalesmanID", 1}, {"LastName", "Lee"}}, "Lee"},
      {{{"SalesmanID", 1}, {"FirstName", "Ann"}}, "Ann"},
      {{{"SalesmanID", 1}, {"FirstName", thirty}, {"LastName", "Y" + thirty.substr(1)}},
       (thirty + " Y" + thirty.substr(1)).substr(0, kFullNameLength)},
  };
  for (const Case& c : names)
    EXPECT_EQ(Computed("Salesman", lookUps.tblSalesman, c.row, "FullName"), c.name);
}

TEST_F(LookUpsTest, EveryNameOrderedListIgnoresCase) {
  int lists = 0;
  for (kestro::TKESTROTable* table : lookUps.Tables()) {
    // A table without an index name is not a name-ordered list and is passed over.
    if (table->IndexName().empty())
      continue;
    ++lists;
    // Drops an extension if there is one; without a dot, find gives npos and the whole name is
    // kept.
    const std::string tableName = table->TableName().substr(0, table->TableName().find('.'));
    SCOPED_TRACE(tableName);
    const TSchemaTable* schema = FindCompanyTable(tableName);
    ASSERT_NE(schema, nullptr);
    // The first field of the index is the one that sorts the list, so its values are the ones
    // compared.
    const std::string nameField =
        plat::SplitFieldNames(schema->FindIndex(table->IndexName())->Fields).front();
    company.Create(tableName);
    // In byte order "Banana" would come first.
    int number = 0;
    // The names are added in the reverse of the expected order, so a list left in order of entry
    // or of number fails too.
    for (const char* name : {"cherry", "Banana", "apple"})
      company.Append(tableName, qv7test::RowOf(*schema, name, ++number));
    table->Open();
    std::vector<std::string> order;
    for (table->First(); !table->Eof(); table->Next())
      order.push_back(table->FieldByName(nameField)->AsString());
    EXPECT_EQ(order, (std::vector<std::string>{"apple", "Banana", "cherry"}));
  }
  // Without this count, a table that lost its index would be skipped above and the test would
  // still pass.
  EXPECT_EQ(lists, 19);
}

TEST_F(LookUpsTest, ReadOnlyTablesRefuseWritesAndTheCompanyClosesThemAll) {
  company.Create("Tax");
  company.Create("SOrder");
  // Gives Edit a record to work on, so the refusal can't be put down to an empty table.
  company.Append("Tax", qv7test::RowOf(*FindCompanyTable("Tax"), "GST", 1));
  company.Append("SOrder", {{"OrderID", 7}, {"OrderNo", "S7"}, {"NumberOfShipments", 0}});
  lookUps.tblTax->Open();
  EXPECT_THROW(lookUps.tblTax->Edit(), plat::EDatabaseError);
  EXPECT_THROW(lookUps.tblTax->Append(), plat::EDatabaseError);
  // Both refused calls must leave the table browsing, not stuck half way into an edit.
  EXPECT_EQ(lookUps.tblTax->State(), plat::dsBrowse);

  lookUps.tblSOrder->Open();
  lookUps.tblSOrder->Edit();
  lookUps.tblSOrder->FieldByName("NumberOfShipments")->SetAsInteger(1);
  lookUps.tblSOrder->Post();
  // Reads through another component, which shows that the post reached the table itself.
  EXPECT_EQ(company.Open("SOrder")->FieldByName("NumberOfShipments")->AsInteger(), 1);

  // tblTax and tblSOrder are still open at this point, so it is CloseCompany that has to close
  // them.
  company.main->CloseCompany();
  for (kestro::TKESTROTable* table : lookUps.Tables())
    EXPECT_FALSE(table->Active()) << table->Name();
}

}  // namespace
}  // namespace qv7

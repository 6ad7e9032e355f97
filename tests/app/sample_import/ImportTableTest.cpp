// The table copy: each of the old layouts it converts, as a table of cases
// (old tables written with old field sets, the tables copied in the run's
// order, the converted rows read back), and its warnings and refusals.
#include <gtest/gtest.h>

#include "app/sample_import/SampleCompany.h"
#include "app/shell/schema/CompanyTables.h"
#include "tests/app/sample_import/ImportFixture.h"

namespace qv7test {
namespace {

using plat::Variant;

// What one row of a copied table must hold: column -> text (FieldText).
struct TExpectRow {
  std::string Table;
  std::size_t Row;
  std::map<std::string, std::string> Values;
};

struct TConversionCase {
  int Number;
  std::vector<TOldTable> Old;
  std::vector<std::string> Copy;  // the tables copied, in this order
  std::vector<TExpectRow> Expect;
  std::map<std::string, std::size_t> Counts = {};  // rows a table must end with
};

const char* const kNull = "<null>";

// Two accounts, 1000 (identifier 7) and 4000 (identifier 8, equity).
TOldTable Accounts() {
  return {"GLAccnt",
          {},
          {},
          {{{"GLAccountID", 7}, {"GLAccount", "1000"}, {"AccountName", "Cash"}, {"AccountType", 1}},
           {{"GLAccountID", 8}, {"GLAccount", "4000"}, {"AccountName", "Capital"}, {"AccountType", 5}}}};
}

std::vector<TConversionCase> Cases() {
  const TOldColumn account{"GLAccount", plat::ftString, 10};
  return {
      {1,
       {{"Vendor", {}, {}, {{{"VendorID", 3}, {"VendorNo", "V3"}, {"CurrencyID", 2}}}},
        {"APInv",
         {"CurrencyID"},
         {},
         {{{"APInvoiceID", 1}, {"VendorID", 3}, {"InvoiceNo", "A1"}}, {{"APInvoiceID", 2}, {"VendorID", 9}}}}},
       {"Vendor", "APInv"},
       {{"APInv", 0, {{"CurrencyID", "2"}, {"InvoiceNo", "A1"}, {"VendorID", "3"}}},
        {"APInv", 1, {{"CurrencyID", kNull}}}}},
      {2,
       {Accounts(),
        {"APInvDet",
         {"GLAccountID"},
         {account},
         {{{"APInvoiceID", 1}, {"Seq", 1}, {"GLAccount", "1000"}, {"SubAccount1ID", 4}, {"GLAmount", 5.5}},
          {{"APInvoiceID", 1}, {"Seq", 2}, {"GLAccount", "9999"}}}}},
       {"GLAccnt", "APInvDet"},
       {{"APInvDet", 0, {{"GLAccountID", "7"}, {"SubAccount1ID", kNull}, {"GLAmount", "5.5"}}},
        {"APInvDet", 1, {{"GLAccountID", kNull}}}}},
      {3,
       {{"Customer",
         {},
         {},
         {{{"CustomerID", 5}, {"CustomerNo", "C5"}, {"CurrencyID", 2}},
          {{"CustomerID", 6}, {"CustomerNo", "C6"}, {"CurrencyID", 3}}}},
        {"ARInv",
         {},
         {{"BillToID", plat::ftInteger}},
         {{{"ARInvoiceID", 1}, {"CustomerID", 5}, {"BillToID", 6}, {"InvoiceNo", "I1"}, {"CurrencyID", 9}}}}},
       {"Customer", "ARInv"},
       {{"ARInv", 0, {{"CustomerID", "6"}, {"CurrencyID", "2"}, {"InvoiceNo", "I1"}}}}},
      {4,
       {{"Customer", {}, {}, {{{"CustomerID", 5}, {"CustomerNo", "C5"}, {"CurrencyID", 2}}}},
        {"ARInv", {"CurrencyID"}, {}, {{{"ARInvoiceID", 1}, {"CustomerID", 5}}}}},
       {"Customer", "ARInv"},
       {{"ARInv", 0, {{"CustomerID", "5"}, {"CurrencyID", "2"}}}}},
      {5,
       {{"Item", {}, {}, {{{"ItemID", 12}, {"ItemNo", "W-1"}, {"ItemDescription", "Widget"}, {"SalesGLAccountID", 8}}}},
        {"ARInvDet",
         {"ItemID"},
         {{"ItemNo", plat::ftString, 20}},
         {{{"ARInvoiceID", 1}, {"Seq", 1}, {"ItemNo", "W-1"}, {"Quantity", 2.0}},
          {{"ARInvoiceID", 1}, {"Seq", 2}, {"ItemNo", "w-1"}}}}},
       {"Item", "ARInvDet"},
       {{"ARInvDet", 0, {{"ItemID", "12"}, {"Quantity", "2"}}}, {"ARInvDet", 1, {{"ItemID", kNull}}}}},
      {6,
       {Accounts(),
        {"ARInvPmt",
         {"WriteOffGLAccountID"},
         {{"WriteOffGLAccount", plat::ftString, 10}},
         {{{"ARInvoiceID", 1}, {"PaymentID", 1}, {"WriteOffGLAccount", "4000"}, {"WriteOffSubAccount2ID", 3}}}}},
       {"GLAccnt", "ARInvPmt"},
       {{"ARInvPmt", 0, {{"WriteOffGLAccountID", "8"}, {"WriteOffSubAccount2ID", kNull}}}}},
      {7,
       {{"ARPmt",
         {"CustomerID", "Reconciled"},
         {{"BillToID", plat::ftInteger}},
         {{{"PaymentID", 1}, {"BillToID", 6}, {"ChequeNo", "77"}}}}},
       {"ARPmt"},
       {{"ARPmt", 0, {{"CustomerID", "6"}, {"Reconciled", "true"}, {"ChequeNo", "77"}}}}},
      {8,
       {Accounts(),
        {"Bank", {"BankGLAccountID"}, {{"BankGLAccount", plat::ftString, 10}}, {{{"BankID", 1}, {"BankGLAccount", "1000"}}}}},
       {"GLAccnt", "Bank"},
       {{"Bank", 0, {{"BankGLAccountID", "7"}}}}},
      {9,
       {Accounts(),
        {"Company",
         {"DfltSalesGLAccountID", "DfltCOGSGLAccountID", "DfltInventoryGLAccountID", "DfltPriceListID", "Phone",
          "TaxNo", "ARInvoiceMessage", "ApplicationVersion", "BackupOnExit", "ARInvoiceStyle", "ARInvoiceCopies"},
         {{"DfltSalesGLAccount", plat::ftString, 10}},
         {{{"CompanyNo", 1}, {"CompanyName", "Old Co"}, {"DfltSalesGLAccount", "4000"}}}}},
       {"GLAccnt", "Company"},
       {{"Company",
         0,
         {{"CompanyName", "Old Co"},
          {"DfltSalesGLAccountID", "8"},
          {"DfltCOGSGLAccountID", kNull},
          {"ApplicationVersion", ""},
          {"ARInvoiceStyle", "0"},
          {"ARInvoiceCopies", "1"},
          {"DfltPriceListID", "1"}}}}},
      {10,
       {Accounts(),
        {"Currency",
         {"APGLAccountID", "APDiscGLAccountID", "ARGLAccountID", "ARDiscGLAccountID", "DfltWriteOffGLAccountID",
          "GainLossExchangeGLAccntID"},
         {{"APGLAccount", plat::ftString, 10},
          {"APDiscGLAccount", plat::ftString, 10},
          {"ARGLAccount", plat::ftString, 10},
          {"ARDiscGLAccount", plat::ftString, 10},
          {"DfltWriteOffGLAccount", plat::ftString, 10},
          {"APExchangeGLAccount", plat::ftString, 10},
          {"GainLossExchangeGLAccount", plat::ftString, 10}},
         {{{"CurrencyID", 1},
           {"CurrencyName", "Dollar"},
           {"APGLAccount", "1000"},
           {"APDiscGLAccount", "4000"},
           {"ARGLAccount", "1000"},
           {"ARDiscGLAccount", "4000"},
           {"DfltWriteOffGLAccount", "1000"},
           {"APExchangeGLAccount", "4000"},
           {"GainLossExchangeGLAccount", "1000"}}}}},
       {"GLAccnt", "Currency"},
       {{"Currency",
         0,
         {{"APGLAccountID", "7"},
          {"APDiscGLAccountID", "8"},
          {"ARGLAccountID", "7"},
          {"ARDiscGLAccountID", "8"},
          {"DfltWriteOffGLAccountID", "7"},
          {"GainLossExchangeGLAccntID", "8"}}}}},
      {11,
       {Accounts(),
        {"Currency",
         {"APGLAccountID", "APDiscGLAccountID", "ARGLAccountID", "ARDiscGLAccountID", "DfltWriteOffGLAccountID",
          "GainLossExchangeGLAccntID"},
         {{"APGLAccount", plat::ftString, 10},
          {"APDiscGLAccount", plat::ftString, 10},
          {"ARGLAccount", plat::ftString, 10},
          {"ARDiscGLAccount", plat::ftString, 10},
          {"DfltWriteOffGLAccount", plat::ftString, 10},
          {"GainLossExchangeGLAccount", plat::ftString, 10}},
         {{{"CurrencyID", 1},
           {"CurrencyName", "Dollar"},
           {"APGLAccount", "4000"},
           {"APDiscGLAccount", "4000"},
           {"ARGLAccount", "4000"},
           {"ARDiscGLAccount", "4000"},
           {"DfltWriteOffGLAccount", "4000"},
           {"GainLossExchangeGLAccount", "1000"}}}}},
       {"GLAccnt", "Currency"},
       {{"Currency", 0, {{"APGLAccountID", "8"}, {"GainLossExchangeGLAccntID", "7"}}}}},
      {12,
       {{"Customer",
         {"PriceListID", "Prepayment"},
         {{"BillToNo", plat::ftString, 10}, {"ShiptoName", plat::ftString, 40}},
         {{{"CustomerID", 1}, {"CustomerNo", "C1"}, {"CurrencyID", 2}, {"ShiptoName", "Dock"}},
          {{"CustomerID", 2}, {"CustomerNo", "C2"}}}}},
       {"Customer"},
       {{"Customer", 0, {{"CustomerNo", "C1"}, {"PriceListID", "1"}, {"Prepayment", "false"}}},
        {"Shipto", 0, {{"ShiptoID", "1"}, {"CustomerID", "1"}, {"ShipToName", "Dock"}, {"DefaultShipto", "true"}}}},
       {{"Customer", 1}, {"Shipto", 1}}},
      {13,
       {{"Customer",
         {"PriceListID"},
         {},
         {{{"CustomerID", 1}, {"CustomerNo", "C1"}, {"Prepayment", true}}, {{"CustomerID", 2}, {"CustomerNo", "C2"}}}}},
       {"Customer"},
       {{"Customer", 0, {{"PriceListID", "1"}, {"Prepayment", "true"}}}, {"Customer", 1, {{"PriceListID", "1"}}}},
       {{"Customer", 2}, {"Shipto", 0}}},
      {14,
       {{"Customer",
         {},
         {{"ShiptoName", plat::ftString, 40},
          {"ShiptoAddressLine1", plat::ftString, 35},
          {"ShiptoCity", plat::ftString, 35},
          {"ShiptoCountry", plat::ftString, 20}},
         {{{"CustomerID", 4}, {"CustomerNo", "C4"}, {"PriceListID", 3}, {"ShiptoAddressLine1", "1 Pier"},
           {"ShiptoCity", "Port"}},
          {{"CustomerID", 5}, {"CustomerNo", "C5"}},
          {{"CustomerID", 6}, {"CustomerNo", "C6"}, {"ShiptoName", "Yard"}, {"ShiptoCountry", "Far"}}}}},
       {"Customer"},
       {{"Customer", 0, {{"PriceListID", "3"}}},
        {"Shipto", 0, {{"ShiptoID", "1"}, {"CustomerID", "4"}, {"ShipToAddressLine1", "1 Pier"}, {"ShipToCity", "Port"},
                       {"ShipToName", ""}}},
        {"Shipto", 1, {{"ShiptoID", "2"}, {"CustomerID", "6"}, {"ShipToName", "Yard"}, {"ShipToCountry", "Far"}}}},
       {{"Shipto", 2}}},
      {15,
       {{"GLAccnt",
         {"GLAccountID", "RetainedEarnings"},
         {},
         {{{"GLAccount", "3000"}, {"AccountName", "Equity"}, {"AccountType", 5}},
          {{"GLAccount", "1000"}, {"AccountName", "Cash"}, {"AccountType", 1}},
          {{"GLAccount", "2000"}, {"AccountName", "Debt"}, {"AccountType", 2}}},
         "GLAccount"},
        {"JVDet", {"GLAccountID"}, {account}, {{{"JVID", 1}, {"Seq", 1}, {"GLAccount", "2500"}}}}},
       {"GLAccnt", "JVDet"},
       {{"GLAccnt", 0, {{"GLAccountID", "1"}, {"GLAccount", "1000"}, {"RetainedEarnings", "false"}}},
        {"GLAccnt", 1, {{"GLAccountID", "2"}, {"GLAccount", "2000"}}},
        {"GLAccnt", 2, {{"GLAccountID", "3"}, {"GLAccount", "3000"}, {"RetainedEarnings", "true"}}},
        {"JVDet", 0, {{"GLAccountID", kNull}}}}},
      {16,
       {{"GLAccnt",
         {"RetainedEarnings"},
         {},
         {{{"GLAccountID", 4}, {"GLAccount", "3000"}, {"AccountName", "Equity"}, {"AccountType", 5}},
          {{"GLAccountID", 5}, {"GLAccount", "1000"}, {"AccountName", "Cash"}, {"AccountType", 4}}}}},
       {"GLAccnt"},
       {{"GLAccnt", 0, {{"GLAccountID", "4"}, {"RetainedEarnings", "true"}}},
        {"GLAccnt", 1, {{"RetainedEarnings", "false"}}}}},
      {17,
       {Accounts(),
        {"GLActual", {"GLAccountID"}, {account}, {{{"GLAccount", "1000"}, {"GLYear", 2005}, {"ActualBudget", "A"}, {"SubAccount3ID", 2}, {"Amount3", 9.0}}}, "-"}},
       {"GLAccnt", "GLActual"},
       {{"GLActual", 0, {{"GLAccountID", "7"}, {"SubAccount3ID", kNull}, {"Amount3", "9"}}}}},
      {18,
       {Accounts(),
        {"GLBudget", {"GLAccountID"}, {account}, {{{"GLAccount", "4000"}, {"GLYear", 2005}, {"ActualBudget", "B"}}}, "-"}},
       {"GLAccnt", "GLBudget"},
       {{"GLBudget", 0, {{"GLAccountID", "8"}, {"GLYear", "2005"}}}}},
      {19,
       {Accounts(),
        {"GLHist",
         {"GLAccountID", "Reconciled", "Reconciling"},
         {account},
         {{{"GLHistID", 40}, {"GLAccount", "1000"}, {"GLYear", 2005}, {"GLPeriod", 2}, {"Source", "GL"},
           {"JVNumber", 3}, {"TransDate", Variant::Date(38000)}, {"Amount", 12.25}, {"JVID", 5}, {"SubAccount1ID", 1}}},
         "-"}},
       {"GLAccnt", "GLHist"},
       {{"GLHist",
         0,
         {{"GLAccountID", "7"}, {"JVID", kNull}, {"SubAccount1ID", kNull}, {"Reconciled", "false"},
          {"Reconciling", "false"}, {"Amount", "12.25"}, {"JVNumber", "3"}}}}},
      {20,
       {{"IHist",
         {"TransType"},
         {{"TransType", plat::ftString, 10}},
         {{{"ItemID", 1}, {"TransType", "Adjust"}},
          {{"ItemID", 2}, {"TransType", "Sale"}},
          {{"ItemID", 3}, {"TransType", "Receipt"}, {"TransDescription", "PO: 17"}},
          {{"ItemID", 4}, {"TransType", "Receipt"}, {"TransDescription", "Found"}},
          {{"ItemID", 5}, {"TransType", "Usage"}},
          {{"ItemID", 6}, {"TransType", "receipt"}, {"TransDescription", "PO: 18"}}},
         "-"}},
       {"IHist"},
       {{"IHist", 0, {{"TransType", "1"}}},
        {"IHist", 1, {{"TransType", "2"}}},
        {"IHist", 2, {{"TransType", "3"}}},
        {"IHist", 3, {{"TransType", "4"}}},
        {"IHist", 4, {{"TransType", "5"}}},
        {"IHist", 5, {{"TransType", kNull}}}}},
      {21,
       {Accounts(),
        {"Item",
         {"SalesGLAccountID", "ItemTypeID", "COGSGLAccountID", "WgtAvgCost", "Backorderable", "Purchased"},
         {{"SalesGLAccount", plat::ftString, 10}, {"UnitPrice", plat::ftCurrency}},
         {{{"ItemNo", "B"}, {"ItemDescription", "Bolt"}, {"SalesGLAccount", "4000"}, {"UnitPrice", 0.0}},
          {{"ItemNo", "A"}, {"ItemDescription", "Axle"}, {"SalesGLAccount", "1000"}, {"UnitPrice", 2.5}},
          {{"ItemNo", "C"}, {"ItemDescription", "Cog"}, {"SalesGLAccount", "1000"}}},
         "ItemNo"}},
       {"GLAccnt", "Item"},
       {{"Item", 0, {{"ItemID", "1"}, {"ItemNo", "A"}, {"SalesGLAccountID", "7"}, {"Backorderable", "true"},
                     {"MtlResPerBatch", "false"}, {"Purchased", "true"}, {"Material", "true"}, {"ItemTypeID", kNull}}},
        {"Item", 1, {{"ItemID", "2"}, {"ItemNo", "B"}, {"SalesGLAccountID", "8"}}},
        {"Price", 0, {{"PriceListID", "1"}, {"ItemID", "1"}, {"UnitPrice", "2.5"}}},
        {"Price", 1, {{"PriceListID", "1"}, {"ItemID", "2"}, {"UnitPrice", "0"}}}},
       {{"Item", 3}, {"Price", 2}}},
      // An old item that has an identifier keeps it (other old tables
      // refer to it); one without gets its number in read order.
      {21,
       {Accounts(),
        {"Item",
         {"SalesGLAccountID"},
         {{"SalesGLAccount", plat::ftString, 10}},
         {{{"ItemID", 41}, {"ItemNo", "A"}, {"ItemDescription", "Axle"}, {"SalesGLAccount", "1000"}},
          {{"ItemID", 40}, {"ItemNo", "B"}, {"ItemDescription", "Bolt"}, {"SalesGLAccount", "1000"}}},
         "ItemNo"}},
       {"GLAccnt", "Item"},
       {{"Item", 0, {{"ItemID", "40"}, {"ItemNo", "B"}}}, {"Item", 1, {{"ItemID", "41"}, {"ItemNo", "A"}}}},
       {{"Price", 0}}},
      {22,
       {{"Item",
         {"Purchased", "Sold"},
         {{"UnitPrice", plat::ftCurrency}},
         {{{"ItemID", 30}, {"ItemNo", "A"}, {"ItemDescription", "Axle"}, {"SalesGLAccountID", 7}, {"UnitPrice", 0.0}},
          {{"ItemID", 31}, {"ItemNo", "B"}, {"ItemDescription", "Bolt"}, {"SalesGLAccountID", 7}}}}},
       {"Item"},
       {{"Item", 0, {{"ItemID", "30"}, {"Purchased", "true"}, {"Sold", "true"}, {"Manufactured", "true"}}},
        {"Price", 0, {{"ItemID", "30"}, {"UnitPrice", "0"}}}},
       {{"Price", 1}}},
      {23,
       {{"Item",
         {"Purchased", "Sold", "Manufactured", "Material"},
         {},
         {{{"ItemID", 30}, {"ItemNo", "A"}, {"ItemDescription", "Axle"}, {"SalesGLAccountID", 7}}}}},
       {"Item"},
       {{"Item", 0, {{"ItemID", "30"}, {"Purchased", "true"}, {"Material", "true"}}}},
       {{"Price", 0}}},
      {24,
       {Accounts(), {"JVDet", {"GLAccountID"}, {account}, {{{"JVID", 1}, {"Seq", 1}, {"GLAccount", "4000"}, {"SubAccount1ID", 2}}}}},
       {"GLAccnt", "JVDet"},
       {{"JVDet", 0, {{"GLAccountID", "8"}, {"SubAccount1ID", kNull}}}}},
      {25,
       {Accounts(),
        {"Tax", {"TaxGLAccountID"}, {{"TaxGLAccount", plat::ftString, 10}}, {{{"TaxID", 1}, {"TaxName", "GST"}, {"Rate", 5.0}, {"TaxDescription", "Goods"}, {"TaxCode", "G"}, {"TaxGLAccount", "1000"}}}}},
       {"GLAccnt", "Tax"},
       {{"Tax", 0, {{"TaxGLAccountID", "7"}, {"TaxCode", "G"}}}}},
      // No old layout matches: the copy by old fields (an old
      // auto-increment field numbered anew, an extra old field dropped).
      {0,
       {{"IHist", {}, {{"Extra", plat::ftString, 5}}, {{{"ItemID", 9}, {"TransType", 2}, {"Extra", "x"}}}}},
       {"IHist"},
       {{"IHist", 0, {{"ItemID", "9"}, {"TransType", "2"}}}}},
  };
}

class ImportConversionTest : public ImportTest {};

TEST_F(ImportConversionTest, EachOldLayoutIsConvertedAsItsRowSays) {
  // The run has the company to itself, as the dialog sees to.
  Company().Close();
  for (const TConversionCase& c : Cases()) {
    SCOPED_TRACE("conversion " + std::to_string(c.Number));
    std::filesystem::remove_all(old);
    std::filesystem::create_directories(old);
    {
      TOldDirectory writer(old);
      for (const TOldTable& table : c.Old)
        writer.Create(table);
    }
    auto run = MakeRun();
    for (const char* table : {"Shipto.DAT", "Price.DAT"})
      run->EmptyTable(table);
    for (const std::string& table : c.Copy) {
      run->EmptyTable(table + ".DAT");
      EXPECT_NO_THROW(run->ImportTable(table + ".DAT")) << table;
    }
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    for (const TExpectRow& expect : c.Expect) {
      const std::vector<TDumpRow> rows = Rows(expect.Table);
      ASSERT_LT(expect.Row, rows.size()) << expect.Table;
      for (const auto& [column, text] : expect.Values)
        EXPECT_EQ(rows[expect.Row].at(column), text) << expect.Table << " row " << expect.Row << " " << column;
    }
    for (const auto& [table, count] : c.Counts)
      EXPECT_EQ(Rows(table).size(), count) << table;
  }
}

// The sample company in the current layout, as an old directory: every
// row of every table comes over as it was, numbered fields included.
TEST_F(ImportTest, TheSampleCompanyImportedHoldsEveryRowOfTheSample) {
  std::map<std::string, std::vector<TDumpRow>> sample;
  {
    TOldDirectory writer(old);
    qv7::CreateAllTables({"OldWriter", "OldDb"});
    qv7::BuildSampleCompany(writer.Database(), BuildOn(2025, 2, 10, true));
    writer.Database().CloseDataSets();
    for (const qv7::TSchemaTable& schema : qv7::CompanyTables())
      sample[schema.Name] = Rows(schema.Name, "OldWriter", "OldDb");
    writer.Database().CloseDataSets();
  }
  ASSERT_FALSE(sample.at("ARInvDet").empty());
  ASSERT_FALSE(sample.at("IHist").empty());
  Company().Close();
  window->Database().CloseDataSets();
  MakeRun()->Run();
  EXPECT_TRUE(warnings.empty()) << warnings.front();
  for (const qv7::TSchemaTable& schema : qv7::CompanyTables())
    EXPECT_EQ(Rows(schema.Name), sample.at(schema.Name)) << schema.Name;
}

}  // namespace
}  // namespace qv7test

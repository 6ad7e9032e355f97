// The company schema against the totals and lists its documentation states:
// every figure is computed from the data, so a column typed wrongly, a
// missing index or a stray required flag shows up as a count that moved.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/shell/schema/CompanySchema.h"

namespace qv7 {
namespace {

using namespace plat;

// Cuts a field list at its semicolons: "InvoiceDate;InvoiceNo" gives two parts, and an empty list
// gives none. A doubled semicolon gives an empty part, which the column lookup in the index test
// would then report as unknown. A single trailing semicolon adds nothing.
std::vector<std::string> Split(const std::string& list) {
  std::vector<std::string> parts;
  std::stringstream in(list);
  for (std::string part; std::getline(in, part, ';');)
    parts.push_back(part);
  return parts;
}

TEST(CompanySchema, TablesComeInCreationOrder) {
  // The order is alphabetical without regard to case, which is why CusType follows Customer and
  // SOrdDet follows Shipto. A new table has to be entered at its place here, not at the end.
  const char* expected[] = {
      "APCheq",   "APChqCtl", "APInv",    "APInvChq", "APInvCtl", "APInvDet", "ARInv",    "ARInvCtl", "ARInvDet",
      "ARInvPmt", "ARPmt",    "ARPmtCtl", "Bank",     "Carrier",  "CBalance", "CContact", "Company",  "Currency",
      "CustCtl",  "Customer", "CusType",  "FStmt",    "FStmtCtl", "FStmtLAc", "FStmtLin", "FStmtLTo", "GLAccnt",
      "GLAcSub1", "GLAcSub2", "GLAcSub3", "GLActual", "GLBudget", "GLHist",   "IAdjDet",  "IAdjust",  "IBalance",
      "ICount",   "IHist",    "IRecDet",  "IReceipt", "Item",     "ItemCtl",  "ItemMtl",  "ItemRes",  "ItemType",
      "JV",       "JVCtl",    "JVDet",    "Logo",     "MOrder",   "MOrdMtl",  "MOrdRes",  "MReceipt", "MRecMtl",
      "MRecRes",  "POrdDet",  "POrder",   "Price",    "PriceLst", "Resource", "Salesman", "ShipDet",  "Shipment",
      "Shipto",   "SOrdDet",  "SOrder",   "Tax",      "Users",    "VBalance", "VContact", "VendCtl",  "VendItem",
      "Vendor",   "VendType", "Warehse"};
  auto tables = CompanyTables();
  // The counts must agree before the loop starts, since the loop runs over the schema's tables and
  // would otherwise read past the end of the expected names.
  ASSERT_EQ(tables.size(), std::size(expected));
  for (std::size_t i = 0; i < tables.size(); ++i)
    EXPECT_STREQ(tables[i].Name, expected[i]) << "position " << i;
}

TEST(CompanySchema, TotalsAgreeWithTheDocumentedFigures) {
  std::size_t columns = 0, indexes = 0, required = 0;
  std::map<TFieldType, int> perType;
  // The key is the whole combination of options, not a single flag. An index that is both unique
  // and case-insensitive counts once under that pair, and not under either flag alone.
  std::map<TIndexOptions, int> perOptions;
  for (const TSchemaTable& table : CompanyTables()) {
    columns += table.Columns.size();
    indexes += table.Indexes.size();
    for (const TSchemaColumn& c : table.Columns) {
      // A type met for the first time starts at zero in the map, so types that no column uses have
      // no entry at all.
      ++perType[c.Type];
      required += c.Required ? 1 : 0;
    }
    for (const TSchemaIndex& i : table.Indexes)
      ++perOptions[i.Options];
  }
  EXPECT_EQ(columns, 715u);
  EXPECT_EQ(indexes, 292u);
  EXPECT_EQ(required, 46u);
  // The counts per type add up to the 715 columns above, so adding a column means changing both
  // figures. Comparing whole maps also catches a column of a type not listed here.
  const std::map<TFieldType, int> types = {{ftString, 171}, {ftSmallint, 59}, {ftInteger, 239}, {ftAutoInc, 6},
                                           {ftBoolean, 99}, {ftFloat, 39},    {ftCurrency, 68}, {ftDate, 21},
                                           {ftMemo, 12},    {ftGraphic, 1}};
  EXPECT_EQ(perType, types);
  // These rows add up to the 292 indexes. The 65 primary ones and the ten tables without an index,
  // listed in the next test, together make the 75 tables.
  const std::map<TIndexOptions, int> options = {
      {ixPrimary | ixUnique, 65},         {0, 172},          {ixUnique, 14}, {ixCaseInsensitive, 10},
      {ixUnique | ixCaseInsensitive, 16}, {ixDescending, 15}};
  EXPECT_EQ(perOptions, options);
}

// The named lists: which columns are required, which are AutoInc or
// Graphic, which tables get a large-object file and which have no index.
TEST(CompanySchema, NamedColumnsAndTablesMatchTheirLists) {
  // Sets make the comparison independent of the schema's order. They also swallow repeats, so a
  // column entered twice is caught by the index conventions test instead.
  std::set<std::string> requiredSeen, autoIncSeen, graphicSeen, blobTables, noIndex;
  for (const TSchemaTable& table : CompanyTables()) {
    for (const TSchemaColumn& c : table.Columns) {
      // The table name is part of the key because column names recur: ContactID is in both
      // CContact and VContact, and would otherwise count once.
      const std::string qualified = std::string(table.Name) + "." + c.Name;
      if (c.Required)
        requiredSeen.insert(qualified);
      if (c.Type == ftAutoInc)
        autoIncSeen.insert(qualified);
      if (c.Type == ftGraphic)
        graphicSeen.insert(qualified);
    }
    if (table.HasBlobFile())
      blobTables.insert(table.Name);
    if (table.Indexes.empty())
      noIndex.insert(table.Name);
  }
  // The list has 46 names, the same figure as the required total in the previous test. A column
  // that becomes required, or stops being so, changes both places.
  const std::set<std::string> required = {"Currency.CurrencyName",
                                          "Currency.APGLAccountID",
                                          "Currency.APDiscGLAccountID",
                                          "Currency.ARGLAccountID",
                                          "Currency.ARDiscGLAccountID",
                                          "FStmt.StmtID",
                                          "FStmt.StmtTitle",
                                          "FStmt.ColumnFormat",
                                          "FStmtLAc.StmtID",
                                          "FStmtLAc.Seq",
                                          "FStmtLAc.AccountFrom",
                                          "FStmtLin.StmtID",
                                          "FStmtLin.LineType",
                                          "FStmtLTo.StmtID",
                                          "FStmtLTo.Seq",
                                          "FStmtLTo.TotalLineSeq",
                                          "GLAccnt.GLAccount",
                                          "GLAccnt.AccountName",
                                          "GLAccnt.AccountType",
                                          "GLAcSub1.SubAccount",
                                          "GLAcSub1.SubAccountName",
                                          "GLAcSub2.SubAccount",
                                          "GLAcSub2.SubAccountName",
                                          "GLAcSub3.SubAccount",
                                          "GLAcSub3.SubAccountName",
                                          "GLActual.GLAccountID",
                                          "GLActual.GLYear",
                                          "GLActual.ActualBudget",
                                          "GLBudget.GLAccountID",
                                          "GLBudget.GLYear",
                                          "GLBudget.ActualBudget",
                                          "GLHist.GLAccountID",
                                          "GLHist.GLYear",
                                          "GLHist.GLPeriod",
                                          "GLHist.Source",
                                          "GLHist.JVNumber",
                                          "GLHist.TransDate",
                                          "GLHist.Amount",
                                          "Item.ItemNo",
                                          "Item.ItemDescription",
                                          "Item.SalesGLAccountID",
                                          "Tax.TaxName",
                                          "Tax.Rate",
                                          "Tax.TaxCode",
                                          "Tax.TaxDescription",
                                          "Tax.TaxGLAccountID"};
  EXPECT_EQ(requiredSeen, required);
  EXPECT_EQ(autoIncSeen, (std::set<std::string>{"CContact.ContactID", "VContact.ContactID", "FStmtLTo.SeqEntered",
                                                "GLHist.GLHistID", "ICount.ICountID", "IHist.IHistID"}));
  EXPECT_EQ(graphicSeen, std::set<std::string>{"Logo.Logo"});
  EXPECT_EQ(blobTables, (std::set<std::string>{"CContact", "Company", "Customer", "GLAccnt", "Item", "Logo", "MOrder",
                                               "POrder", "Salesman", "VContact", "VendItem", "Vendor"}));
  // A table listed here has no primary index either, so code that opens tables by index cannot
  // treat these ten like the others.
  EXPECT_EQ(noIndex, (std::set<std::string>{"APChqCtl", "APInvCtl", "ARInvCtl", "ARPmtCtl", "CustCtl", "FStmtCtl",
                                            "ItemCtl", "JVCtl", "VendCtl", "Logo"}));
}

// The conventions every module relies on when it opens a table by index.
TEST(CompanySchema, IndexesFollowTheConventions) {
  for (const TSchemaTable& table : CompanyTables()) {
    // Puts the table's name into every failure message below, since the column and index names
    // alone do not tell which table is meant.
    SCOPED_TRACE(table.Name);
    EXPECT_LE(std::string(table.Name).size(), 8u);
    std::set<std::string> columnNames, indexNames;
    for (const TSchemaColumn& c : table.Columns) {
      // insert reports false for a name already in the set. The comparison is by exact letters, so
      // two names that differ only in case would pass.
      EXPECT_TRUE(columnNames.insert(c.Name).second) << c.Name;
      // Comparing the two conditions checks both directions: a string column must state a length,
      // and a column of any other type must leave its size at zero.
      EXPECT_EQ(c.Size > 0, c.Type == ftString) << c.Name;
    }
    for (std::size_t i = 0; i < table.Indexes.size(); ++i) {
      const TSchemaIndex& index = table.Indexes[i];
      // The primary index's empty name goes into the set as well, so a second index without a name
      // also fails here.
      EXPECT_TRUE(indexNames.insert(index.Name).second) << index.Name;
      // The primary index comes first, without a name; no other is primary.
      EXPECT_EQ(i == 0, (index.Options & ixPrimary) != 0) << index.Name;
      EXPECT_EQ(i == 0, std::string(index.Name).empty()) << index.Name;
      for (const std::string& field : Split(index.Fields)) {
        const TSchemaColumn* column = table.FindColumn(field);
        // An unknown column ends the whole test, not just this round, because the pointer is used
        // on the next lines. Later tables then stay unchecked until the name is put right.
        ASSERT_NE(column, nullptr) << index.Name << " names " << field;
        EXPECT_NE(column->Type, ftMemo);
        EXPECT_NE(column->Type, ftGraphic);
      }
      const bool descending = (index.Options & ixDescending) != 0;
      // A descending index runs downwards on all its fields: DescFields must repeat Fields in
      // full, as in "InvoiceDate;InvoiceNo" for both. Any other index leaves it empty, so an index
      // with mixed directions does not pass.
      EXPECT_EQ(std::string(index.DescFields), descending ? std::string(index.Fields) : std::string());
      if (descending) {
        // The rule is checked one way only: a descending index must end in DESC, but a name with
        // that ending on another index is not reported.
        EXPECT_TRUE(std::string(index.Name).ends_with("DESC")) << index.Name;
      }
    }
  }
}

TEST(CompanySchema, LookupsByName) {
  // Table names are found whatever their case, and the entry returned carries the schema's own
  // spelling. Column names differ in this, as the Password checks below show.
  const TSchemaTable* apInv = FindCompanyTable("apinv");
  ASSERT_NE(apInv, nullptr);
  EXPECT_STREQ(apInv->Name, "APInv");
  const TSchemaIndex* newestFirst = apInv->FindIndex("InvoiceDateInvoiceNoDESC");
  ASSERT_NE(newestFirst, nullptr);
  EXPECT_STREQ(newestFirst->Fields, "InvoiceDate;InvoiceNo");
  // The options are compared as a whole, so this index must be descending and neither unique nor
  // case-insensitive.
  EXPECT_EQ(newestFirst->Options, ixDescending);

  const TSchemaTable* users = FindCompanyTable("Users");
  ASSERT_NE(users, nullptr);
  // Position 0 holds the primary index by the convention tested above, so this shows that a user
  // is identified by UserName alone.
  EXPECT_STREQ(users->Indexes[0].Fields, "UserName");
  ASSERT_NE(users->FindColumn("Password"), nullptr);
  EXPECT_EQ(users->FindColumn("Password")->Size, 30);
  EXPECT_EQ(users->FindColumn("password"), nullptr);  // columns bind by their exact letters

  const TSchemaTable* tax = FindCompanyTable("Tax");
  ASSERT_NE(tax, nullptr);
  ASSERT_NE(tax->FindIndex("TaxName1"), nullptr);
  EXPECT_EQ(tax->FindIndex("TaxName1")->Options, ixUnique | ixCaseInsensitive);
  // A file name is not a table name: Company exists in the schema, but the lookup does not strip
  // an extension. An empty name likewise finds nothing, so callers must be ready for a null
  // result.
  EXPECT_EQ(FindCompanyTable("Company.DAT"), nullptr);
  EXPECT_EQ(FindCompanyTable(""), nullptr);
}

}  // namespace
}  // namespace qv7

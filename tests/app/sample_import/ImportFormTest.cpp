// The import dialog's story: the checks that refuse before anything
// changes (the company byte for byte as it was), a whole run over an old
// directory (warnings for the tables it lacks, ship-tos linked, the version
// written last, the old directory untouched), a run stopped by duplicate
// data, after which the company must be imported again, and an old
// company's posted invoice seen through the sales history, its invoice
// window and its period's register once imported.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QWidget>

#include "app/ledger/LedgerStartup.h"
#include "app/ledger/SelectionBoxes.h"
#include "app/receivables/ARInvoiceForm.h"
#include "app/receivables/ReceivablesStartup.h"
#include "app/sales_analysis/SalesAnalysisStartup.h"
#include "app/sales_analysis/SalesHistoryFilterForm.h"
#include "app/sales_analysis/SalesHistoryForm.h"
#include "app/sales_analysis/SalesReportsForm.h"
#include "app/sample_import/ImportForm.h"
#include "app/shell/main/CompanyUse.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/ModuleCommands.h"
#include "engine/query/KESTROQuery.h"
#include "platform/report/PageModel.h"
#include "platform/report/Report.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/TextBoundary.h"
#include "tests/app/sample_import/ImportFixture.h"
#include "tests/platform/ui/UiTestSupport.h"

namespace qv7test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kMustBeImported = " was created by a previous version...\r\rData entered to a previous version "
                                        "must be imported so as to be compatible with the new version.\rPlease see "
                                        "readme.txt for instructions.";

// An old company: every table in its current layout, empty, but those in
// Missing (absent) and Tables (written as given); its record "Old Co".
void WriteOldCompany(const std::string& folder, const std::set<std::string>& missing,
                     const std::vector<TOldTable>& tables) {
  std::set<std::string> skip = missing;
  for (const TOldTable& table : tables)
    skip.insert(table.Name);
  skip.insert("Company");
  TOldDirectory writer(folder);
  writer.CreateCurrent(skip);
  writer.Create({"Company", {}, {}, {{{"CompanyNo", 1}, {"CompanyName", "Old Co"}, {"ApplicationVersion", "2006.1"}}}});
  for (const TOldTable& table : tables)
    writer.Create(table);
}

class ImportFormTest : public ImportTest {
protected:
  // The dialog's OK with Folder typed, as the button runs it.
  void ClickOK(qv7::TfrmImport& form, const std::string& folder) {
    form.editDatabaseFrom()->setText(plat::FileNameToQString(folder));
    plat::Guard([&] { form.btnOKClick(); });
  }
  std::string LastMessage(const TScriptedMessages& messages) {
    return messages.Calls().empty() ? std::string() : messages.Calls().back().Request.Text;
  }
};

TEST_F(ImportFormTest, ARunReplacesTheCompanyWarnsOfMissingTablesAndLinksTheLastShipto) {
  WriteOldCompany(old, {"Shipment", "PriceLst"},
                  {{"GLAccnt", {}, {}, {{{"GLAccountID", 7}, {"GLAccount", "1000"}, {"AccountName", "Cash"}, {"AccountType", 1}}}},
                   {"Customer",
                    {},
                    {{"ShiptoName", plat::ftString, 40}, {"ShiptoAddressLine1", plat::ftString, 35}},
                    {{{"CustomerID", 1}, {"CustomerNo", "C1"}, {"ShiptoName", "Dock"}},
                     {{"CustomerID", 2}, {"CustomerNo", "C2"}}}},
                   {"Shipto", {}, {}, {{{"ShiptoID", 5}, {"CustomerID", 1}, {"ShipToName", "Back"}}}},
                   {"ARInv",
                    {},
                    {},
                    {{{"ARInvoiceID", 1}, {"CustomerID", 1}, {"InvoiceNo", "I1"}},
                     {{"ARInvoiceID", 2}, {"CustomerID", 2}, {"InvoiceNo", "I2"}}}},
                   {"SOrder", {}, {}, {{{"OrderID", 1}, {"CustomerID", 1}}}}});
  window->Database().Open();
  {
    auto vendor = std::make_unique<kestro::TKESTROTable>();
    vendor->SetSessionName("mySession");
    vendor->SetDatabaseName("myDatabase");
    vendor->SetTableName("Vendor.DAT");
    vendor->Open();
    vendor->Append();
    vendor->FieldByName("VendorID")->SetAsInteger(1);
    vendor->Post();
    vendor->Close();
  }
  const auto oldFiles = FilesIn(old);
  TScriptedMessages messages;
  messages.Answer(qv7::kImportQuestion, plat::mrOk)
      .Answer("Shipment data could not be imported...\rIgnore this message if importing from QV7 Ledger or QV7 Office.",
              plat::mrOk)
      .Answer("Price List data could not be imported...\rIgnore this message if importing from QV7 Ledger or QV7 "
              "Office, or QV7 Works prior to v3.06",
              plat::mrOk);
  qv7::TfrmImport form(*window);
  ClickOK(form, old);
  EXPECT_TRUE(messages.Done());
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_EQ(form.ProgressBar1()->maximum(), 75);
  EXPECT_EQ(form.ProgressBar1()->value(), 75);
  EXPECT_EQ(FilesIn(old), oldFiles);
  EXPECT_TRUE(Company().Active());

  const std::vector<TDumpRow> record = Rows("Company");
  ASSERT_EQ(record.size(), 1u);
  EXPECT_EQ(record[0].at("CompanyName"), "Old Co");
  EXPECT_EQ(record[0].at("ApplicationVersion"), "2008.6");
  EXPECT_TRUE(Rows("Vendor").empty());
  EXPECT_TRUE(Rows("Shipment").empty());
  const std::vector<TDumpRow> lists = Rows("PriceLst");
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].at("PriceListID"), "1");
  EXPECT_EQ(lists[0].at("PriceListName"), "Main");
  // The copy made ship-to 1 for customer 1; the old ship-to 5 of the same
  // customer comes last and wins.
  EXPECT_EQ(Rows("Shipto").size(), 2u);
  EXPECT_EQ(form.Run()->ShiptoCount, 1);
  const std::vector<TDumpRow> invoices = Rows("ARInv");
  ASSERT_EQ(invoices.size(), 2u);
  EXPECT_EQ(invoices[0].at("ShiptoID"), "5");
  EXPECT_EQ(invoices[1].at("ShiptoID"), "<null>");
  EXPECT_EQ(Rows("SOrder").at(0).at("ShiptoID"), "5");

  TScriptedMessages reopen;
  EXPECT_TRUE(window->OpenCompany("Acme", company));
  EXPECT_TRUE(reopen.Done());
}

TEST_F(ImportFormTest, EachRefusalLeavesTheCompanyByteForByte) {
  WriteOldCompany(old, {}, {});
  fs::create_symlink(company, dir.Path() / "Link");
  struct TCase {
    std::string Folder;
    std::string Message;
    bool Asked = false;  // the question comes first and is answered OK
  };
  const std::vector<TCase> cases = {
      {"", qv7::kImportNoFolder},
      {company, qv7::kImportSameDatabase},
      {company + "/", qv7::kImportSameDatabase},
      {company + "/../Acme", qv7::kImportSameDatabase},
      {(dir.Path() / "Link").string(), qv7::kImportSameDatabase},
      {"/ab", qv7::kImportFolderInvalid},
      {old + "-none", qv7::kImportNoSuchFolder},
      {dir.Path().string(), "Database data could not be read from '" + dir.Path().string() + "'...\r\r"},
  };
  const auto before = FilesIn(company);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Folder);
    TScriptedMessages messages;
    messages.Answer("", plat::mrOk);
    qv7::TfrmImport form(*window);
    ClickOK(form, c.Folder);
    EXPECT_EQ(LastMessage(messages).substr(0, c.Message.size()), c.Message);
    EXPECT_EQ(FilesIn(company), before);
  }
  {
    SCOPED_TRACE("a visible list window");
    QWidget list;
    list.setObjectName("frmCustomers");
    list.show();
    TScriptedMessages messages;
    messages.Answer(qv7::kImportQuestion, plat::mrOk).Answer(qv7::kAllFormsClosed, plat::mrOk);
    qv7::TfrmImport form(*window);
    ClickOK(form, old);
    EXPECT_TRUE(messages.Done());
    EXPECT_TRUE(Company().Active());
    EXPECT_EQ(FilesIn(company), before);
  }
  {
    SCOPED_TRACE("Cancel at the question");
    TScriptedMessages messages;
    messages.Answer(qv7::kImportQuestion, plat::mrCancel);
    qv7::TfrmImport form(*window);
    ClickOK(form, old);
    EXPECT_TRUE(messages.Done());
    EXPECT_EQ(form.result(), QDialog::Rejected);
    EXPECT_EQ(FilesIn(company), before);
  }
}

TEST_F(ImportFormTest, ADuplicateItemNumberStopsTheRunAndTheCompanyMustBeImported) {
  // The duplicate among the first rows, and past the rows the copy has
  // already committed.
  for (const int items : {2, 1500}) {
    SCOPED_TRACE(std::to_string(items) + " items");
    std::vector<TValues> rows;
    for (int id = 1; id <= items; ++id)
      rows.push_back({{"ItemID", id},
                      {"ItemNo", id == items ? std::string("A1") : "A" + std::to_string(id)},
                      {"ItemDescription", "Part " + std::to_string(id)},
                      {"SalesGLAccountID", 7}});
    fs::remove_all(old);
    fs::create_directories(old);
    WriteOldCompany(old, {}, {{"Item", {}, {}, rows}});
    TScriptedMessages messages;
    messages.Answer(qv7::kImportQuestion, plat::mrOk).Answer("", plat::mrOk);
    qv7::TfrmImport form(*window);
    ClickOK(form, old);
    EXPECT_TRUE(messages.Done());
    const std::string duplicate = std::string(qv7::kImportDuplicate) +
                                  "Item.DAT\rThis version does not allow duplicate data such as item number, customer "
                                  "number, etc.\rSee following message for details...\r\r";
    const std::string shown = LastMessage(messages);
    EXPECT_EQ(shown.substr(0, duplicate.size()), duplicate);
    EXPECT_NE(
        shown.find("\r\rThis must be corrected using the old version of the program before data can be imported."),
        std::string::npos);
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_TRUE(Company().Active());

    TScriptedMessages reopen;
    reopen.Answer("Database '" + company + "'" + kMustBeImported, plat::mrOk);
    EXPECT_FALSE(window->OpenCompany("Acme", company));
    EXPECT_TRUE(reopen.Done());
    // Open again for the next case.
    Company().Close();
    window->Database().CloseDataSets();
    MakeRun()->MarkImported();
    ASSERT_TRUE(window->OpenCompany("Acme", company));
  }
}

TEST_F(ImportFormTest, AnOldCompanysPostedInvoiceShowsInTheSalesHistoryAndItsPeriodsRegister) {
  // The old edition's layouts: accounts known by number only, currencies
  // and the company naming accounts by number, items without identifiers
  // but with a unit price, ship-to columns on the customer, an invoice
  // without a currency, its line naming the item by number.
  auto numbered = [](const char* name) { return TOldColumn{name, plat::ftString, 10}; };
  const plat::TDateTime invoiceDate = plat::EncodeDate(2026, 3, 5);
  WriteOldCompany(
      old, {},
      {{"GLAccnt",
        {"GLAccountID"},
        {},
        {{{"GLAccount", "1200"}, {"AccountName", "Receivables"}, {"AccountType", 1}},
         {{"GLAccount", "4000"}, {"AccountName", "Sales"}, {"AccountType", 3}},
         {{"GLAccount", "3900"}, {"AccountName", "Retained"}, {"AccountType", 5}}},
        "GLAccount"},
       {"Currency",
        {"APGLAccountID", "APDiscGLAccountID", "ARGLAccountID", "ARDiscGLAccountID", "DfltWriteOffGLAccountID",
         "GainLossExchangeGLAccntID"},
        {numbered("APGLAccount"), numbered("APDiscGLAccount"), numbered("ARGLAccount"), numbered("ARDiscGLAccount"),
         numbered("DfltWriteOffGLAccount"), numbered("GainLossExchangeGLAccount")},
        {{{"CurrencyID", 1}, {"CurrencyName", "Dollar"}, {"ExchangeRate", 1.0}, {"APGLAccount", "1200"},
          {"APDiscGLAccount", "1200"}, {"ARGLAccount", "1200"}, {"ARDiscGLAccount", "1200"}},
         {{"CurrencyID", 2}, {"CurrencyName", "Euro"}, {"ExchangeRate", 1.25}, {"APGLAccount", "1200"},
          {"APDiscGLAccount", "1200"}, {"ARGLAccount", "1200"}, {"ARDiscGLAccount", "1200"},
          {"GainLossExchangeGLAccount", "4000"}}}},
       {"Item",
        {"ItemID", "SalesGLAccountID"},
        {numbered("SalesGLAccount"), {"UnitPrice", plat::ftCurrency, 0}},
        {{{"ItemNo", "W-1"}, {"ItemDescription", "Widget"}, {"SalesGLAccount", "4000"}, {"UnitPrice", 10.0}},
         {{"ItemNo", "W-2"}, {"ItemDescription", "Gadget"}, {"SalesGLAccount", "4000"}, {"UnitPrice", 12.5}}},
        "ItemNo"},
       {"Customer",
        {},
        {{"ShiptoName", plat::ftString, 40}, {"ShiptoAddressLine1", plat::ftString, 35},
         {"ShiptoCity", plat::ftString, 35}},
        {{{"CustomerID", 1},
          {"CustomerNo", "C100"},
          {"CustomerName", "Harbour Foods"},
          {"CurrencyID", 2},
          {"ShiptoName", "Back Dock"},
          {"ShiptoAddressLine1", "12 Quay St"},
          {"ShiptoCity", "Portside"}}}},
       {"ARInv",
        {"CurrencyID"},
        {},
        {{{"ARInvoiceID", 1},
          {"CustomerID", 1},
          {"InvoiceNo", "5001"},
          {"InvoiceDate", plat::Variant::Date(invoiceDate)},
          {"InvoiceAmount", 25.0},
          {"GLYear", 2026},
          {"GLPeriod", 3},
          {"Printed", true},
          {"Posted", true},
          {"ExchangeRate", 1.25},
          {"Tax1ID", 0},
          {"Tax2ID", 0}}}},
       {"ARInvDet",
        {"ItemID"},
        {{"ItemNo", plat::ftString, 20}},
        {{{"ARInvoiceID", 1}, {"Seq", 1}, {"Quantity", 2.0}, {"ItemNo", "W-2"}, {"UnitPrice", 12.5},
          {"UnitCost", 4.0}}}}});
  {
    TScriptedMessages messages;
    messages.Answer(qv7::kImportQuestion, plat::mrOk);
    qv7::TfrmImport form(*window);
    ClickOK(form, old);
    ASSERT_TRUE(messages.Done());
    ASSERT_EQ(form.result(), QDialog::Accepted);
  }
  {
    TScriptedMessages reopen;
    ASSERT_TRUE(window->OpenCompany("Acme", company));
    EXPECT_TRUE(reopen.Done());
  }
  // The items were numbered in their number order: the line's W-2 is item 2.
  EXPECT_EQ(Rows("ARInvDet").at(0).at("ItemID"), "2");

  qv7::TdmLookUps lookUps;
  // The windows go before the lookup module their lookups read.
  struct TCloseWindows {
    ~TCloseWindows() {
      QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      for (const char* name : {"frmARInvoice1", "frmSalesHistory", "frmSalesHistoryFilter"})
        delete plat::FindWindow(name);
    }
  } closeWindows;
  qv7::StartLedger(*window);
  qv7::StartReceivables(*window);
  qv7::StartSalesAnalysis(*window);
  OnNextModal<qv7::TfrmSalesHistoryFilter>([](qv7::TfrmSalesHistoryFilter& filter) {
    filter.chkYearAll()->setChecked(true);
    filter.editYear()->setText(QString::fromLatin1(qv7::kAllText));
    plat::Guard([&] { filter.btnOKClick(); });
    if (filter.isVisible())
      filter.reject();
  });
  qv7::RunModuleCommand(*window, "mnuSalesHistoryClick");
  auto* history = dynamic_cast<qv7::TfrmSalesHistory*>(plat::FindWindow("frmSalesHistory"));
  ASSERT_NE(history, nullptr);
  kestro::TKESTROQuery& rows = history->qryARInvDet();
  ASSERT_EQ(rows.RecordCount(), 1);
  rows.First();
  EXPECT_EQ(rows.FieldByName("InvoiceNo")->AsString(), "5001");
  EXPECT_EQ(rows.FieldByName("ItemNo")->AsString(), "W-2");
  EXPECT_EQ(rows.FieldByName("ItemDescription")->AsString(), "Gadget");
  EXPECT_EQ(rows.FieldByName("CustomerName")->AsString(), "Harbour Foods");
  EXPECT_EQ(rows.FieldByName("ExtAmount")->DisplayText(), "25.00");
  EXPECT_EQ(rows.FieldByName("Domestic")->DisplayText(), "31.25");

  // Its invoice, opened from the row, is in the customer's currency and
  // goes to the ship-to the copy made of the customer's columns.
  history->DBGrid1()->OnDblClick(*history->DBGrid1());
  auto* invoice = dynamic_cast<qv7::TfrmARInvoice*>(plat::FindWindow("frmARInvoice1"));
  ASSERT_NE(invoice, nullptr);
  EXPECT_EQ(invoice->tblARInv().FieldByName("CurrencyID")->AsInteger(), 2);
  auto* currency = invoice->findChild<QLabel*>(QStringLiteral("txtCurrencyName"));
  ASSERT_NE(currency, nullptr);
  EXPECT_EQ(plat::FromQString(currency->text()), "Euro");
  auto* shipTo = invoice->findChild<QLabel*>(QStringLiteral("txtShipToAddress"));
  ASSERT_NE(shipTo, nullptr);
  EXPECT_NE(plat::FromQString(shipTo->text()).find("12 Quay St"), std::string::npos)
      << plat::FromQString(shipTo->text());
  EXPECT_FALSE(invoice->lblShiptoSame()->isVisible());

  // The register of period 3 of 2026 lists it, its subtotal at the rate.
  qv7::TSalesReportChoice choice;
  choice.Report = qv7::srRegister;
  choice.Period = 3;
  choice.Year = 2026;
  auto report = qv7::MakeSalesReport(window->Database(), true, choice);
  qv7::OpenSalesReport(*report);
  plat::TFixedTextMetrics metrics;
  const plat::TPageModel& model = report->Layout(metrics);
  ASSERT_FALSE(model.Pages.empty());
  const std::vector<std::string> line = model.Pages[0].Texts("Detail");
  ASSERT_FALSE(line.empty());
  EXPECT_EQ(line.front(), "5001");
  EXPECT_NE(std::find(line.begin(), line.end(), "Harbour Foods"), line.end());
  EXPECT_NE(std::find(line.begin(), line.end(), "31.25"), line.end());
}

}  // namespace
}  // namespace qv7test

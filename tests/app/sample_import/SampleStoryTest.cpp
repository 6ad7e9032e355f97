// "Create Sample Data" as a new user meets it: the dialog makes the company
// and the module's filler writes the sample on the window's today in the
// user's set, the company record current at once; the program's own entry
// from a first start to the open sample; and a build that fails part way
// leaves nothing of the sample behind; the sample's AP and AR invoices
// posted again by the program.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/ledger/EntrySupport.h"
#include "app/payables/APInvoicesForm.h"
#include "app/payables/APInvoicesPost.h"
#include "app/receivables/ARInvoicesForm.h"
#include "app/receivables/ARInvoicesPost.h"
#include "app/receivables/ReceivablesStartup.h"
#include "app/sample_import/SampleCompany.h"
#include "app/shell/main/CompanyDatabaseForm.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/ModuleCommands.h"
#include "app/shell/main/Program.h"
#include "app/shell/main/QV7Form.h"
#include "app/shell/main/UserLocale.h"
#include "app/shell/main/WelcomeForm.h"
#include "engine/components/EngineError.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/Field.h"
#include "platform/ui/DBControls.h"
#include "platform/ui/FormSupport.h"
#include "tests/app/sample_import/SampleFixture.h"
#include "tests/app/shell/main/CompanyWindowsFixture.h"
#include "tests/platform/ui/UiTestSupport.h"

namespace qv7 {
namespace {

class SampleStoryTest : public qv7test::TCompanyFixture {
protected:
  void SetUp() override {
    TCompanyFixture::SetUp();
    StartSampleImport(*main);
    plat::TFormatSettings locale = main->DateLocale();
    locale.Now = [] { return kestro::EncodeDate(2025, 2, 10) + 0.4; };
    main->SetDateLocale(locale);
  }
  void TearDown() override {
    SetSampleCompanyFiller(nullptr);
    SetUserLocaleSource(nullptr);
    TCompanyFixture::TearDown();
  }

  std::string CompanyField(const char* name) { return main->tblCompany->FieldByName(name)->AsString(); }
  // "Create Sample Data" into Folder through its dialog; the dialog's result.
  int CreateSample(const std::string& folder) {
    TfrmCompanyDatabase dialog(*main, kCreateSampleData);
    dialog.SetSampleName();
    dialog.editDatabase()->setText(QString::fromStdString(folder));
    dialog.btnOK()->click();
    return dialog.result();
  }
};

TEST_F(SampleStoryTest, CreateSampleDataLeavesTheSampleOpenWithItsCompanyRecordCurrent) {
  for (const auto& [locale, name] : {std::pair{"fr_CA", "Sample Data (Canadian)"}, std::pair{"de_DE", "Sample Data"}}) {
    SCOPED_TRACE(locale);
    SetUserLocaleSource([locale = std::string(locale)] { return locale; });
    const std::string folder = ProgramFolder() + "Data" + locale;
    EXPECT_EQ(CreateSample(folder), QDialog::Accepted);
    EXPECT_EQ(CurrentDatabase, folder);
    ASSERT_TRUE(main->tblCompany->Active());
    EXPECT_EQ(CompanyField("CompanyName"), name);
    EXPECT_EQ(main->CompanyNameLabel()->text(), QString::fromLatin1(name)) << "the window shows it at once";
    EXPECT_EQ(CompanyField("FiscalYear"), "2024") << "built in February: the set-up voucher's year";
    EXPECT_EQ(CompanyField("ApplicationVersion"), "2008.6");
    EXPECT_EQ(Rows("GLAccnt", {"GLAccountID"}).size(), 72u);
    EXPECT_EQ(Rows("GLBudget", {"GLYear"}).front(), "2025");
    main->CloseCompany();
  }
}

// A new user's first start, through the program's entry with the module's
// start-up as main adds it: Welcome offers the sample, OK and OK in "Create
// Sample Data" leave it open with no login asked, every table it fills
// filled.
TEST(SampleFirstStartTest, WelcomeAndCreateSampleDataLeaveTheWholeSampleOpen) {
  qv7test::TestApp();
  qv7test::TTempDir home;
  qputenv("QV7_HOME", QByteArray::fromStdString(home.Path().string()));
  SetUserLocaleSource([] { return std::string("en_CA"); });
  AddModuleStartup(StartSampleImport);
  static char name[] = "qv7";
  char* argv[] = {name, nullptr};
  bool sampleChosen = false;
  std::string mode;
  qv7test::OnNextModal<TfrmWelcome>([&](TfrmWelcome& welcome) {
    sampleChosen = welcome.radioSample()->isChecked();
    welcome.btnOK()->click();
  });
  qv7test::OnNextModal<TfrmCompanyDatabase>([&](TfrmCompanyDatabase& dialog) {
    mode = dialog.Mode();
    dialog.btnOK()->click();
  });
  bool open = false, security = true;
  std::string company;
  const int code = RunProgram(1, argv, {[&](TfrmQV7& window) {
                                open = window.tblCompany && window.tblCompany->Active();
                                security = SecurityActive;
                                if (open)
                                  company = window.tblCompany->FieldByName("CompanyName")->AsString();
                                window.close();
                              }});
  qunsetenv("QV7_HOME");
  SetUserLocaleSource(nullptr);
  SetSampleCompanyFiller(nullptr);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(sampleChosen);
  EXPECT_EQ(mode, "Create Sample Data");
  EXPECT_TRUE(open);
  EXPECT_FALSE(security) << "no users: no login";
  EXPECT_EQ(company, "Sample Data (Canadian)");
  qv7test::TSampleFolder sample(home.Path().string() + "/Data", "FirstStart");
  std::size_t filled = 0;
  for (const TSampleTable& table : SampleTables()) {
    EXPECT_EQ(sample.RowCount(table.Name), table.Rows) << table.Name;
    filled += sample.RowCount(table.Name) > 0;
  }
  EXPECT_EQ(filled, 58u);
}

// The last routine fails (a warehouse of its key already there): every
// table is left as it was, the company record included, and the failure
// reaches the caller.
TEST_F(SampleStoryTest, AFailureInALaterRoutineLeavesEveryTableAsItWas) {
  const std::string folder = ProgramFolder() + "Data";
  MakeAndOpen(folder, kSampleCompany);
  {
    kestro::TKESTROTable warehouse;
    warehouse.SetSessionName("mySession");
    warehouse.SetDatabaseName("myDatabase");
    warehouse.SetTableName("Warehse");
    warehouse.Open();
    warehouse.AppendRecord({1, "Elsewhere"});
  }
  EXPECT_THROW(FillSampleCompany(*main), kestro::EKESTROEngineError);
  for (const TSampleTable& table : SampleTables())
    EXPECT_EQ(Rows(table.Name, {}).size(), std::string(table.Name) == "Warehse" ? 1u : 0u) << table.Name;
  EXPECT_TRUE(main->tblCompany->Active());
  main->tblCompany->Refresh();
  EXPECT_TRUE(main->tblCompany->IsEmpty());
}

// The sample's invoices as the payables and receivables windows meet them:
// an unposted copy of each posted sample invoice, posted by the program's
// posting, writes field for field the voucher header and lines (and for AR
// the type 2 inventory history rows) the sample holds for it, identifiers
// and numbers aside; the invoice lists show every invoice with its party.
class SampleInvoicesTest : public SampleStoryTest {
protected:
  using TLines = std::vector<std::string>;  // rows as text, sorted
  // Every field of the current row of Table but those in Skip, as text, with
  // the invoice's own number Number read as "#" (a copy's number differs).
  static std::string RowText(kestro::TKESTROTable& table, const std::set<std::string>& skip,
                             const std::string& number) {
    std::string text;
    for (int f = 0; f < table.FieldCount(); ++f) {
      const plat::TField& field = *table.Fields().Fields(f);
      if (skip.count(field.FieldName()))
        continue;
      std::string value = field.AsString();
      if (const std::size_t at = value.find(number); !number.empty() && at != std::string::npos)
        value.replace(at, number.size(), "#");
      text += field.FieldName() + "=" + value + " ";
    }
    return text;
  }
  // Field of the invoice ID in File (keyed by Key).
  plat::Variant InvoiceValue(const char* file, const char* key, std::int32_t id, const char* field) {
    auto invoices = LedgerTable(main->Database(), "n", file);
    invoices->Open();
    EXPECT_TRUE(invoices->Locate(key, plat::Variant(id), {})) << file << " " << id;
    const plat::Variant value = invoices->FieldByName(field)->AsVariant();
    invoices->Close();
    return value;
  }
  // The Source/"Inv" voucher written for the invoice whose DocumentField is
  // ID: its header, then its lines (account, subaccounts, amount) in order,
  // identifiers and the voucher number aside.
  TLines VoucherLinesOf(const char* documentField, const char* source, std::int32_t id, const std::string& number) {
    auto headers = LedgerTable(main->Database(), "h", "JV.DAT");
    auto lines = LedgerTable(main->Database(), "l", "JVDet.DAT");
    headers->Open();
    lines->Open();
    TLines found;
    for (headers->First(); !headers->Eof(); headers->Next()) {
      if (headers->FieldByName(documentField)->AsInteger() != id ||
          headers->FieldByName("Source")->AsString() != source ||
          headers->FieldByName("TransType")->AsString() != "Inv")
        continue;
      found.push_back(RowText(*headers, {"JVID", "JVNumber", documentField}, number));
      const std::int32_t jvid = headers->FieldByName("JVID")->AsInteger();
      TLines voucherLines;
      for (lines->First(); !lines->Eof(); lines->Next())
        if (lines->FieldByName("JVID")->AsInteger() == jvid)
          voucherLines.push_back(RowText(*lines, {"JVID", "Seq"}, number));
      std::sort(voucherLines.begin(), voucherLines.end());
      found.insert(found.end(), voucherLines.begin(), voucherLines.end());
    }
    lines->Close();
    headers->Close();
    return found;
  }
  // Each posted invoice of Header (with its lines in Lines, keyed by Key)
  // copied under 9000 + its identifier and the number "C" + it, unposted
  // (and, where given, with Also set). Copy -> sample invoice.
  std::map<std::int32_t, std::int32_t> CopyPostedInvoices(
      const char* header, const char* linesTable, const char* key,
      const std::vector<std::pair<const char*, plat::Variant>>& also = {}) {
    kestro::TKESTRODatabase& db = main->Database();
    std::map<std::int32_t, std::int32_t> copies;
    auto invoices = LedgerTable(db, "i", std::string(header) + ".DAT");
    auto lines = LedgerTable(db, "d", std::string(linesTable) + ".DAT");
    invoices->Open();
    lines->Open();
    std::vector<std::vector<plat::Variant>> rows;
    std::vector<std::pair<std::int32_t, std::vector<plat::Variant>>> lineRows;
    const int fields = invoices->FieldCount();
    for (invoices->First(); !invoices->Eof(); invoices->Next()) {
      if (!invoices->FieldByName("Posted")->AsBoolean())
        continue;
      std::vector<plat::Variant> row;
      for (int f = 0; f < fields; ++f)
        row.push_back(invoices->Fields().Fields(f)->AsVariant());
      rows.push_back(row);
    }
    EXPECT_FALSE(rows.empty());
    const int idField = invoices->FieldByName(key)->Index();
    const int numberField = invoices->FieldByName("InvoiceNo")->Index();
    const int postedField = invoices->FieldByName("Posted")->Index();
    for (std::vector<plat::Variant>& row : rows) {
      const std::int32_t source = row[idField].AsInteger();
      const std::int32_t copy = 9000 + source;
      copies[copy] = source;
      row[idField] = plat::Variant(copy);
      row[numberField] = plat::Variant("C" + std::to_string(source));
      row[postedField] = plat::Variant(false);
      invoices->Append();
      for (int f = 0; f < fields; ++f)
        invoices->Fields().Fields(f)->SetAsVariant(row[f]);
      for (const auto& [name, value] : also)
        invoices->FieldByName(name)->SetAsVariant(value);
      invoices->Post();
      for (lines->First(); !lines->Eof(); lines->Next())
        if (lines->FieldByName(key)->AsInteger() == source) {
          std::vector<plat::Variant> line;
          for (int f = 0; f < lines->FieldCount(); ++f)
            line.push_back(lines->Fields().Fields(f)->AsVariant());
          lineRows.emplace_back(copy, line);
        }
    }
    const int lineInvoice = lines->FieldByName(key)->Index();
    for (auto& [copy, line] : lineRows) {
      line[lineInvoice] = plat::Variant(copy);
      lines->Append();
      for (int f = 0; f < lines->FieldCount(); ++f)
        lines->Fields().Fields(f)->SetAsVariant(line[f]);
      lines->Post();
    }
    lines->Close();
    invoices->Close();
    return copies;
  }
  // The rows of List (opened) that show their party's name, against the
  // rows of the table File.
  void ExpectEveryRowShowsItsParty(std::unique_ptr<kestro::TKESTROTable> list, const char* nameField,
                                   const char* file) {
    list->Open();
    std::size_t shown = 0;
    for (list->First(); !list->Eof(); list->Next())
      shown += list->FieldByName(nameField)->AsString().empty() ? 0 : 1;
    list->Close();
    auto all = LedgerTable(main->Database(), "n", file);
    all->Open();
    EXPECT_EQ(shown, static_cast<std::size_t>(all->RecordCount()));
    all->Close();
  }
  // The type 2 inventory history rows of invoice ID, identifiers aside.
  TLines SalesOf(std::int32_t id, const std::string& number) {
    auto history = LedgerTable(main->Database(), "ih", "IHist.DAT");
    history->Open();
    TLines found;
    for (history->First(); !history->Eof(); history->Next())
      if (history->FieldByName("ARInvoiceID")->AsInteger() == id && history->FieldByName("TransType")->AsInteger() == 2)
        found.push_back(RowText(*history, {"IHistID", "ARInvoiceID"}, number));
    history->Close();
    std::sort(found.begin(), found.end());
    return found;
  }
};

TEST_F(SampleInvoicesTest, AnUnpostedCopyOfEachSampleAPInvoicePostsTheSampleVoucher) {
  SetUserLocaleSource([] { return std::string("en_CA"); });
  ASSERT_EQ(CreateSample(ProgramFolder() + "Sample"), QDialog::Accepted);
  TdmLookUps lookUps;
  kestro::TKESTRODatabase& db = main->Database();
  EXPECT_TRUE(UnpostedAPInvoices(db).empty());
  const std::map<std::int32_t, std::int32_t> copies = CopyPostedInvoices("APInv", "APInvDet", "APInvoiceID");
  // The sample's vouchers are dated on their invoices' dates: each copy is
  // posted on that day (the posting dates its voucher on the day it runs).
  for (const auto& [copy, source] : copies)
    EXPECT_EQ(
        PostAPInvoices(db, {copy}, InvoiceValue("APInv.DAT", "APInvoiceID", source, "InvoiceDate").AsDateTime()).Posted,
        1);
  EXPECT_TRUE(UnpostedAPInvoices(db).empty());
  for (const auto& [copy, source] : copies) {
    SCOPED_TRACE(source);
    const TLines sample = VoucherLinesOf("APInvoiceID", "AP", source,
                                         InvoiceValue("APInv.DAT", "APInvoiceID", source, "InvoiceNo").AsString());
    ASSERT_FALSE(sample.empty()) << "the sample holds no voucher for invoice " << source;
    EXPECT_EQ(VoucherLinesOf("APInvoiceID", "AP", copy,
                             InvoiceValue("APInv.DAT", "APInvoiceID", copy, "InvoiceNo").AsString()),
              sample);
  }
  // The list, unfiltered, shows every sample invoice and every copy.
  ExpectEveryRowShowsItsParty(APInvoiceListTable(db, "tblAPInv", kestro::EncodeDate(2025, 2, 10)), "VendorName",
                              "APInv.DAT");
  main->CloseCompany();
}

TEST_F(SampleInvoicesTest, AnUnpostedCopyOfEachSampleARInvoicePostsTheSampleVoucherAndSales) {
  SetUserLocaleSource([] { return std::string("en_CA"); });
  ASSERT_EQ(CreateSample(ProgramFolder() + "Sample"), QDialog::Accepted);
  TdmLookUps lookUps;
  kestro::TKESTRODatabase& db = main->Database();
  const std::vector<std::int32_t> waiting = PrintedUnpostedARInvoices(db);
  const std::map<std::int32_t, std::int32_t> copies =
      CopyPostedInvoices("ARInv", "ARInvDet", "ARInvoiceID", {{"Printed", true}});
  // Each copy posted at the rate its sample invoice was posted at (posting
  // takes the currency's present rate and freezes it on the invoice), on
  // the day the sample's voucher is dated: its invoice's date.
  for (const auto& [copy, source] : copies) {
    auto invoices = LedgerTable(db, "i", "ARInv.DAT");
    auto currencies = LedgerTable(db, "c", "Currency.DAT");
    invoices->Open();
    currencies->Open();
    ASSERT_TRUE(invoices->Locate("ARInvoiceID", plat::Variant(source), {}));
    if (currencies->Locate("CurrencyID", invoices->FieldByName("CurrencyID")->AsVariant(), {})) {
      currencies->Edit();
      currencies->FieldByName("ExchangeRate")->SetAsVariant(invoices->FieldByName("ExchangeRate")->AsVariant());
      currencies->Post();
    }
    currencies->Close();
    invoices->Close();
    EXPECT_EQ(
        PostARInvoices(db, {copy}, InvoiceValue("ARInv.DAT", "ARInvoiceID", source, "InvoiceDate").AsDateTime()).Posted,
        1);
  }
  for (const auto& [copy, source] : copies) {
    SCOPED_TRACE(source);
    const std::string sampleNo = InvoiceValue("ARInv.DAT", "ARInvoiceID", source, "InvoiceNo").AsString();
    const std::string copyNo = InvoiceValue("ARInv.DAT", "ARInvoiceID", copy, "InvoiceNo").AsString();
    const TLines sample = VoucherLinesOf("ARInvoiceID", "AR", source, sampleNo);
    ASSERT_FALSE(sample.empty()) << "the sample holds no voucher for invoice " << source;
    EXPECT_EQ(VoucherLinesOf("ARInvoiceID", "AR", copy, copyNo), sample);
    const TLines sales = SalesOf(source, sampleNo);
    EXPECT_FALSE(sales.empty()) << "the sample holds no sales rows for invoice " << source;
    EXPECT_EQ(SalesOf(copy, copyNo), sales);
  }
  EXPECT_EQ(PrintedUnpostedARInvoices(db), waiting) << "the sample's own invoices are as they were";
  ExpectEveryRowShowsItsParty(ARInvoiceListTable(db, "tblARInv", kestro::EncodeDate(2025, 2, 10)), "CustomerName",
                              "ARInv.DAT");
  // The list window, as its command opens it, shows every invoice.
  StartReceivables(*main);
  RunModuleCommand(*main, "mnuARInvoicesClick");
  auto* list = dynamic_cast<TfrmARInvoices*>(plat::FindWindow("frmARInvoices"));
  ASSERT_NE(list, nullptr);
  std::set<std::string> shown, stored;
  for (list->tblARInv().First(); !list->tblARInv().Eof(); list->tblARInv().Next())
    shown.insert(list->tblARInv().FieldByName("InvoiceNo")->AsString());
  auto invoices = LedgerTable(db, "all", "ARInv.DAT");
  invoices->Open();
  for (invoices->First(); !invoices->Eof(); invoices->Next())
    stored.insert(invoices->FieldByName("InvoiceNo")->AsString());
  invoices->Close();
  EXPECT_EQ(shown, stored);
  qv7test::DeleteWindowsNamed(QStringLiteral("frm"), main.get());
  main->CloseCompany();
}

}  // namespace
}  // namespace qv7

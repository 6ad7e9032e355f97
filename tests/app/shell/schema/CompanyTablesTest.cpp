// A new company's tables as the program makes them: every file of a run in
// an empty folder, each table's definitions read back from the engine and
// compared with the schema's data, the engine's rules that the schema's
// indexes and required columns set (as the windows will meet them), and a
// run that stops at an existing table or at a failing file operation.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "app/shell/schema/CompanySchema.h"
#include "app/shell/schema/CompanyTables.h"
#include "engine/components/EngineError.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROEngine.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"
#include "engine/core/cursor/DataCursor.h"
#include "engine/library/system/FaultFileLayer.h"
#include "engine/library/system/OSFileLayer.h"
#include "tests/support/StandInServer.h"
#include "tests/support/TempDir.h"

namespace qv7 {
namespace {

namespace fs = std::filesystem;
using kestro::EKESTROEngineError;

// Makes a company's tables through a live engine session, then checks the result both as files in
// a temporary folder and as tables opened again by name. SetUp starts the engine and opens a
// session and a database, which the tables in the tests find by the names mySession and
// myDatabase, so each table must set both. The tests create tables first, open them again and turn
// engine errors into a code and a message they can compare. The last test swaps the local session
// for one that talks to a server.
class CompanyTablesTest : public ::testing::Test {
protected:
  // The engine is started before any component is built, and the session opens last, when the
  // database already points at the temporary folder.
  void SetUp() override {
    kestro::StartEngineComponents();
    owner = std::make_unique<plat::TComponent>();
    session = new kestro::TKESTROSession(owner.get());
    session->SetSessionName("mySession");
    database = new kestro::TKESTRODatabase(owner.get());
    database->SetSessionName("mySession");
    database->SetDatabaseName("myDatabase");
    database->SetDirectory(dir.Path().string());
    session->Open();
  }
  // The owner takes the session and the database with it, so neither outlives the engine's stop.
  // Tables have no owner and must be gone before this runs.
  void TearDown() override {
    owner.reset();
    kestro::StopEngineComponents();
  }

  // The caller owns the table. Without an index name none is set, and the table opens in its
  // default order.
  std::unique_ptr<kestro::TKESTROTable> Open(const std::string& name, const std::string& index = {}) {
    auto table = std::make_unique<kestro::TKESTROTable>();
    table->SetSessionName("mySession");
    table->SetDatabaseName("myDatabase");
    table->SetTableName(name);
    if (!index.empty())
      table->SetIndexName(index);
    table->Open();
    return table;
  }

  std::map<std::string, int> FilesByExtension() const {
    std::map<std::string, int> count;
    for (const auto& entry : fs::directory_iterator(dir.Path()))
      ++count[entry.path().extension().string()];
    return count;
  }

  // Compares the name without its last extension and with its case, so Bank.dat and Bank.blb both
  // count as files of Bank, but not of bank.
  bool AnyFileOf(const std::string& table) const {
    for (const auto& entry : fs::directory_iterator(dir.Path()))
      if (entry.path().stem().string() == table)
        return true;
    return false;
  }

  // The engine's error code and message of F, or 0.
  static std::pair<int, std::string> ErrorOf(const std::function<void()>& f) {
    // Only engine errors are turned into a pair. An exception of another kind passes through and
    // fails the test, and code 0 means that F ended normally.
    try {
      f();
    } catch (const EKESTROEngineError& e) {
      return {e.ErrorCode(), e.Message()};
    }
    return {0, ""};
  }

  // Declared before the owner and so destroyed after it: the folder outlasts the components that
  // work in it.
  qv7test::TTempDir dir;
  std::unique_ptr<plat::TComponent> owner;
  // Owned by the owner, as is the database. Both pointers dangle once the owner is reset, so a
  // test that does this must set them again.
  kestro::TKESTROSession* session = nullptr;
  kestro::TKESTRODatabase* database = nullptr;
};

// The engine's type code and sub-type of each of the ten column types.
std::pair<int, int> EngineTypeOf(plat::TFieldType type) {
  // The code alone does not settle the type: 6 is both integer and auto-increment, 7 both float
  // and currency, 3 both memo and graphic. The sub-type tells them apart.
  switch (type) {
    case plat::ftString:
      return {1, 0};
    case plat::ftSmallint:
      return {5, 0};
    case plat::ftInteger:
      return {6, 0};
    case plat::ftAutoInc:
      return {6, 29};
    case plat::ftBoolean:
      return {4, 0};
    case plat::ftFloat:
      return {7, 0};
    case plat::ftCurrency:
      return {7, 21};
    case plat::ftDate:
      return {2, 0};
    case plat::ftMemo:
      return {3, 22};
    case plat::ftGraphic:
      return {3, 26};
    // A column type without a case here shows up as a mismatch in the comparison of columns.
    default:
      return {-1, -1};
  }
}

// Columns and indexes are compared with the schema's own data and follow its changes, but the
// counts and the first and last names are written out and must be changed when tables are added.
TEST_F(CompanyTablesTest, ARunInAnEmptyFolderMakesEveryTableAsTheSchemaSays) {
  std::vector<std::string> created;
  CreateAllTables({}, &created);
  // Stops the test here on a wrong count, since front and back have no meaning on an empty list.
  ASSERT_EQ(created.size(), 75u);
  EXPECT_EQ(created.front(), "APCheq");
  EXPECT_EQ(created.back(), "Warehse");

  std::map<std::string, int> files = FilesByExtension();
  EXPECT_EQ(files[".dat"], 75);
  EXPECT_EQ(files[".idx"], 75);
  EXPECT_EQ(files[".blb"], 12);
  // The table files come to 75 + 75 + 12 = 162, so one more file makes 163 in the folder.
  int others = 0;
  for (const auto& [extension, count] : files)
    if (extension != ".dat" && extension != ".idx" && extension != ".blb")
      others += count;
  EXPECT_EQ(others, 1) << "the engine's lock file only";

  for (const TSchemaTable& schema : CompanyTables()) {
    SCOPED_TRACE(schema.Name);
    auto table = Open(schema.Name);
    EXPECT_EQ(table->RecordCount(), 0);
    EXPECT_EQ(fs::exists(dir.Path() / (std::string(schema.Name) + ".blb")), schema.HasBlobFile());

    // Columns through the component's definitions and the engine's own.
    table->FieldDefs().Update();
    // The loop below uses one position for both lists, so a different count must end the test
    // before it.
    ASSERT_EQ(table->FieldDefs().Count(), static_cast<int>(schema.Columns.size()));
    kestro::TDataCursor* cursor = table->Cursor();
    for (std::size_t i = 0; i < schema.Columns.size(); ++i) {
      const TSchemaColumn& column = schema.Columns[i];
      const kestro::TKESTROFieldDef* def = table->FieldDefs()[static_cast<int>(i)];
      EXPECT_EQ(def->Name(), column.Name);
      EXPECT_EQ(def->DataType(), column.Type) << column.Name;
      EXPECT_EQ(def->Size(), column.Size) << column.Name;
      EXPECT_EQ(def->Required(), column.Required) << column.Name;
      // The engine numbers fields from 1 and the component's definitions from 0: the first column
      // is definition 0 and field 1.
      const kestro::TFieldDefinition* engine = cursor->GetFieldDefinition(static_cast<std::int32_t>(i + 1));
      EXPECT_EQ(std::make_pair(int(engine->DataType), int(engine->SubType)), EngineTypeOf(column.Type))
          << column.Name;
    }

    // Indexes, in order; the ten tables without one get the empty primary.
    table->UpdateIndexDefs();
    // Definitions that name no fields are left out, so that the rest line up with the schema's
    // indexes by position.
    std::vector<const kestro::TKESTROIndexDef*> indexes;
    for (int i = 0; i < table->IndexDefs().Count(); ++i)
      if (!table->IndexDefs()[i]->Fields().empty())
        indexes.push_back(table->IndexDefs()[i]);
    if (schema.Indexes.empty()) {
      // Keyed by the engine on the record's number.
      ASSERT_EQ(indexes.size(), 1u);
      EXPECT_EQ(indexes[0]->Fields(), "RecordID");
      EXPECT_EQ(indexes[0]->Options(), plat::ixPrimary | plat::ixUnique);
      table->Close();
      continue;
    }
    ASSERT_EQ(indexes.size(), schema.Indexes.size());
    for (std::size_t i = 0; i < schema.Indexes.size(); ++i) {
      const TSchemaIndex& want = schema.Indexes[i];
      // For an index the schema leaves unnamed, the engine's own name is compared with itself, so
      // whatever name it got is accepted.
      EXPECT_EQ(indexes[i]->Name(), want.Name[0] ? std::string(want.Name) : indexes[i]->Name()) << i;
      EXPECT_EQ(indexes[i]->Fields(), want.Fields) << want.Name;
      // The expression flag is masked out of the engine's options; the remaining flags must match
      // the schema exactly.
      EXPECT_EQ(indexes[i]->Options() & ~plat::ixExpression, want.Options) << want.Name;
      EXPECT_EQ(indexes[i]->DescFields(), want.DescFields) << want.Name;
    }
    table->Close();
  }
}

TEST_F(CompanyTablesTest, TheSchemasKeysAndRequiredColumnsHoldThroughTheComponent) {
  CreateAllTables();
  // A post that goes through gives code 0 and fails the first check. An empty text is found in
  // every message, so it leaves just the code to compare.
  auto expectRefused = [&](const std::function<void()>& post, int code, const std::string& text) {
    const auto [got, message] = ErrorOf(post);
    EXPECT_EQ(got, code) << message;
    EXPECT_NE(message.find(text), std::string::npos) << message;
  };

  // The component's fields refuse first, with the platform's text; a
  // window's own field object that does not require the column meets the
  // engine's refusal naming column and table.
  auto hist = Open("GLHist");
  hist->Append();
  // Fills what this post needs except TransDate, so that the refusal can come from that column
  // alone.
  for (const char* name : {"GLAccountID", "GLYear", "GLPeriod", "JVNumber"})
    hist->FieldByName(name)->SetAsInteger(1);
  hist->FieldByName("Source")->SetAsString("GL");
  hist->FieldByName("Amount")->SetAsFloat(10);
  // Caught here and not through ErrorOf, which lets the platform's database errors pass.
  try {
    hist->Post();
    ADD_FAILURE() << "posted without TransDate";
  } catch (const plat::EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Field 'TransDate' must have a value");
  }
  // Switches off the component's own check. The record is still being inserted, so the same Post
  // now gets as far as the engine.
  hist->FieldByName("TransDate")->SetRequired(false);
  expectRefused([&] { hist->Post(); }, 9732, "A value must be provided for the field 'TransDate' in the table 'GLHist'");
  hist->Cancel();

  auto tax = Open("Tax");
  tax->FieldByName("TaxCode")->SetRequired(false);
  auto addTax = [&](const char* name, const char* code) {
    tax->Append();
    // A refused record is not stored, and counting on from the stored ones gives each attempt an
    // unused ID. The clash of gst with GST therefore lies in its text columns.
    tax->FieldByName("TaxID")->SetAsInteger(tax->RecordCount() + 1);
    tax->FieldByName("TaxName")->SetAsString(name);
    tax->FieldByName("Rate")->SetAsFloat(5);
    // A null code leaves the column without a value, which is what the engine must refuse.
    if (code)
      tax->FieldByName("TaxCode")->SetAsString(code);
    tax->FieldByName("TaxDescription")->SetAsString("Sales tax");
    tax->FieldByName("TaxGLAccountID")->SetAsInteger(1);
    tax->Post();
  };
  expectRefused([&] { addTax("GST", nullptr); }, 9732, "the field 'TaxCode' in the table 'Tax'");
  tax->Cancel();
  addTax("GST", "G");
  expectRefused([&] { addTax("gst", "g"); }, 9729, "");
  tax->Cancel();

  auto customer = Open("Customer");
  // Unlike the tax above, two customers whose numbers differ only in case are both stored.
  for (auto [id, number] : {std::pair{1, "C100"}, {2, "c100"}}) {
    customer->Append();
    customer->FieldByName("CustomerID")->SetAsInteger(id);
    customer->FieldByName("CustomerNo")->SetAsString(number);
    customer->Post();
  }
  customer->Append();
  customer->FieldByName("CustomerID")->SetAsInteger(3);  // nothing else is required
  customer->Post();
  EXPECT_EQ(customer->RecordCount(), 3);

  auto users = Open("Users");
  for (const char* name : {"Mary", "MARY"}) {
    users->Append();
    users->FieldByName("UserName")->SetAsString(name);
    users->Post();
  }
  EXPECT_EQ(users->RecordCount(), 2);

  auto invoices = Open("APInv");
  // The index sorts by date and then by number, both descending: 45010 gives A9 before A2, then
  // comes 45000 with A1. B1 is last, because its date 44990 outweighs its high number.
  const std::pair<int, const char*> dates[] = {{45000, "A1"}, {45010, "A2"}, {45010, "A9"}, {44990, "B1"}};
  int id = 0;
  for (const auto& [date, number] : dates) {
    invoices->Append();
    invoices->FieldByName("APInvoiceID")->SetAsInteger(++id);
    invoices->FieldByName("VendorID")->SetAsInteger(id);
    invoices->FieldByName("InvoiceNo")->SetAsString(number);
    invoices->FieldByName("InvoiceDate")->SetAsFloat(date);
    invoices->Post();
  }
  invoices->Close();
  invoices = Open("APInv", "InvoiceDateInvoiceNoDESC");
  std::vector<std::string> order;
  for (invoices->First(); !invoices->Eof(); invoices->Next())
    order.push_back(invoices->FieldByName("InvoiceNo")->AsString());
  EXPECT_EQ(order, (std::vector<std::string>{"A9", "A2", "A1", "B1"}));
}

TEST_F(CompanyTablesTest, AnExistingTableStopsTheRunWithTheTablesBeforeItMade) {
  CreateCompanyTable("bank");  // found ignoring case
  std::vector<std::string> created;
  const auto [code, message] = ErrorOf([&] { CreateAllTables({}, &created); });
  EXPECT_EQ(code, 13060);
  EXPECT_NE(message.find("Bank"), std::string::npos) << message;
  // The twelve tables that precede Bank in the schema. Bank itself is not listed, since the
  // separate call above made it and not this run.
  EXPECT_EQ(created, (std::vector<std::string>{"APCheq", "APChqCtl", "APInv", "APInvChq", "APInvCtl", "APInvDet",
                                               "ARInv", "ARInvCtl", "ARInvDet", "ARInvPmt", "ARPmt", "ARPmtCtl"}));
  EXPECT_FALSE(AnyFileOf("Carrier"));
  EXPECT_FALSE(AnyFileOf("Company"));
  EXPECT_THROW(CreateCompanyTable("NoSuch"), kestro::Exception);
}

TEST_F(CompanyTablesTest, AFailingFileOperationStopsTheRunThereWithWholeTablesBefore) {
  // Count a whole run's file operations once, then fail one in its middle.
  std::uint64_t calls = 0;
  {
    // No failure is set on this layer, so it just counts. It is uninstalled at the end of the
    // block, before the failing layer takes its place.
    kestro::TFaultFileLayer counting;
    kestro::TScopedOSFileLayer installed(counting);
    CreateAllTables();
    calls = counting.CallCount(kestro::OS_CALL_ANY);
  }
  for (const auto& entry : fs::directory_iterator(dir.Path()))
    if (entry.path().extension() != ".lck" && entry.path().extension() != ".LCK")
      fs::remove(entry.path());
  // Opens the session afresh, so that the second run does not build on anything held from the
  // removed files.
  session->Close();
  session->Open();

  kestro::TFaultFileLayer faults;
  kestro::TScopedOSFileLayer installed(faults);
  // The count covers every kind of call, but the failure is limited to writes and creates, so the
  // number is scaled down to fall inside the run: 8000 calls would give 1000.
  faults.FailCall(kestro::OS_CALL_WRITE | kestro::OS_CALL_CREATE, calls / 8);
  std::vector<std::string> created;
  const auto [code, message] = ErrorOf([&] { CreateAllTables({}, &created); });
  // Cleared before the tables are opened below, so that a pending failure cannot hit the checks.
  faults.ClearFailures();
  EXPECT_NE(code, 0) << "the run went through";
  // Also keeps created.size() a valid position in the schema for the lookup after the loop.
  ASSERT_LT(created.size(), 75u);
  for (const std::string& name : created) {
    SCOPED_TRACE(name);
    auto table = Open(name);
    EXPECT_EQ(table->RecordCount(), 0);
    table->Close();
  }
  // Tables are made in schema order, so the number finished is the position of the one that
  // failed: with 20 made, positions 0 to 19 are whole and 20 must have left no file.
  const std::string failing = CompanyTables()[created.size()].Name;
  EXPECT_FALSE(AnyFileOf(failing)) << failing;
}

// The same run in a database of a database server (the stand-in, over a
// folder of its own): the whole company is made there and found by name.
TEST_F(CompanyTablesTest, ARunMakesAWholeCompanyInAServersDatabase) {
  qv7test::TTempDir serverFolder;
  qv7test::TStandInOptions options;
  options.Directory = serverFolder.Path().string();
  options.Databases = {{"Acme", serverFolder.Path().string() + "/"}};
  qv7test::TStandInServer server(options);
  ASSERT_TRUE(server.Started());
  // Drops the local session and database first, because the new ones take over their names.
  // CreateAllTables can then be called as before and reaches the server.
  owner.reset();
  owner = std::make_unique<plat::TComponent>();
  session = new kestro::TKESTROSession(owner.get());
  session->SetSessionName("mySession");
  session->SetSessionType(kestro::stRemote);
  session->SetRemotePort(server.Port());
  session->SetRemoteUser(options.User);
  session->SetRemotePassword(options.Password);
  database = new kestro::TKESTRODatabase(owner.get());
  database->SetSessionName("mySession");
  database->SetDatabaseName("myDatabase");
  // Names a database the server offers, where SetUp gives a local directory instead.
  database->SetRemoteDatabase("Acme");
  session->Open();

  std::vector<std::string> created;
  CreateAllTables({}, &created);
  EXPECT_EQ(created.size(), 75u);
  kestro::TKESTROTable company;
  company.SetSessionName("mySession");
  company.SetDatabaseName("myDatabase");
  company.SetTableName("Company");
  EXPECT_TRUE(company.TableExists());
  int dataFiles = 0;
  for (const auto& entry : fs::directory_iterator(serverFolder.Path()))
    dataFiles += entry.path().extension() == ".dat" ? 1 : 0;
  EXPECT_EQ(dataFiles, 75);
  EXPECT_FALSE(AnyFileOf("Company")) << "nothing in the local folder";
}

}  // namespace
}  // namespace qv7

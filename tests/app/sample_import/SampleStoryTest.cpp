// "Create Sample Data" as a new user meets it: the dialog makes the company
// and the module's filler writes the sample on the window's today in the
// user's set, the company record current at once; the program's own entry
// from a first start to the open sample; and a build that fails part way
// leaves nothing of the sample behind.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "app/sample_import/SampleCompany.h"
#include "app/shell/main/CompanyDatabaseForm.h"
#include "app/shell/main/Program.h"
#include "app/shell/main/QV7Form.h"
#include "app/shell/main/UserLocale.h"
#include "app/shell/main/WelcomeForm.h"
#include "engine/components/EngineError.h"
#include "platform/ui/DBControls.h"
#include "tests/app/sample_import/SampleFixture.h"
#include "tests/app/shell/main/CompanyWindowsFixture.h"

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
};

TEST_F(SampleStoryTest, CreateSampleDataLeavesTheSampleOpenWithItsCompanyRecordCurrent) {
  for (const auto& [locale, name] : {std::pair{"fr_CA", "Sample Data (Canadian)"}, std::pair{"de_DE", "Sample Data"}}) {
    SCOPED_TRACE(locale);
    SetUserLocaleSource([locale = std::string(locale)] { return locale; });
    const std::string folder = ProgramFolder() + "Data" + locale;
    TfrmCompanyDatabase dialog(*main, kCreateSampleData);
    dialog.SetSampleName();
    dialog.editDatabase()->setText(QString::fromStdString(folder));
    dialog.btnOK()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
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

}  // namespace
}  // namespace qv7

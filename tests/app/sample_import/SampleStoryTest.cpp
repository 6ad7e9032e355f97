// "Create Sample Data" as a new user meets it: the dialog makes the company
// and the module's filler writes the sample on the window's today in the
// user's set, the company record current at once; and a build that fails
// part way leaves nothing of the sample behind.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/sample_import/SampleCompany.h"
#include "app/shell/main/CompanyDatabaseForm.h"
#include "app/shell/main/UserLocale.h"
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

// The program block makes the shared lookup module, calendar and dialer
// once, and the "Your Company" command opens the company window over the
// open company through them.
#include <gtest/gtest.h>

#include <QPointer>
#include <QPushButton>

#include "app/shell/main/CalendarForm.h"
#include "app/shell/main/CompanyDatabaseForm.h"
#include "app/shell/main/CompanyForm.h"
#include "app/shell/main/DialerForm.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/ModuleCommands.h"
#include "app/shell/main/Program.h"
#include "app/shell/main/QV7Form.h"
#include "app/shell/main/WelcomeForm.h"
#include "engine/components/KESTROTable.h"
#include "platform/ui/FormSupport.h"
#include "tests/app/shell/main/CompanyWindowsFixture.h"
#include "tests/platform/ui/UiTestSupport.h"
#include "tests/support/TempDir.h"

namespace qv7 {
namespace {

TEST(SharedWindows, TheProgramMakesThemAndYourCompanyOpensOverTheCompany) {
  qv7test::TestApp();
  qv7test::TTempDir dir;
  qputenv("QV7_HOME", QByteArray::fromStdString(dir.Path().string()));
  static char name[] = "qv7";
  char* argv[] = {name, nullptr};
  bool shared = false, opened = false, lookUpsOpen = false;
  bool rowShown = false;
  // A first start: Welcome makes the sample company.
  qv7test::OnNextModal<TfrmWelcome>([](TfrmWelcome& welcome) { welcome.btnOK()->click(); });
  qv7test::OnNextModal<TfrmCompanyDatabase>([](TfrmCompanyDatabase& dialog) { dialog.btnOK()->click(); });
  const int code = RunProgram(1, argv, {[&](TfrmQV7& window) {
                                shared = dmLookUps && frmCalendar && frmDialer;
                                RunModuleCommand(window, "mnuYourCompanyClick");
                                QPointer<TfrmCompany> company = dynamic_cast<TfrmCompany*>(plat::FindWindow("frmCompany"));
                                opened = company && company->isVisible();
                                if (company) {
                                  // The sample's row, or one inserted when the company has none.
                                  rowShown = company->tblCompany().State() ==
                                             (window.CompanyHasRow() ? plat::dsBrowse : plat::dsInsert);
                                  lookUpsOpen = dmLookUps->tblGLAccnt->Active();
                                  company->btnCancelClick();
                                }
                                window.close();
                              }});
  qunsetenv("QV7_HOME");
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(shared);
  EXPECT_TRUE(opened);
  EXPECT_TRUE(rowShown);
  EXPECT_TRUE(lookUpsOpen);
  EXPECT_EQ(dmLookUps, nullptr) << "gone with the program";
  EXPECT_EQ(frmDialer, nullptr);
  EXPECT_EQ(frmCalendar, nullptr);
}

}  // namespace
}  // namespace qv7

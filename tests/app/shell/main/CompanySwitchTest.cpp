// Switching companies with the program's helper windows about: the module
// selector's popup belongs to the selector and outlives every company
// change, while the company's own forms go.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QPointer>

#include "app/shell/main/CalendarForm.h"
#include "app/shell/settings/IniFile.h"
#include "platform/ui/FormSupport.h"
#include "tests/app/shell/main/CompanyWindowsFixture.h"

namespace qv7 {
namespace {

class CompanySwitchTest : public qv7test::TCompanyFixture {};

TEST_F(CompanySwitchTest, TheSelectorStillOpensAfterTheCompanyIsChosenAgain) {
  const std::string folder = ProgramFolder() + "Acme";
  MakeAndOpen(folder, "Acme");
  main->Settings().WriteString("Companies", "Acme", folder);
  main->show();
  QComboBox* selector = main->SystemCombo();
  selector->showPopup();
  selector->hidePopup();
  // A company form and the shared date picker, both hidden.
  auto* form = new QWidget;
  form->setObjectName("frmCustomers");
  QPointer<QWidget> watchForm(form);
  TfrmCalendar calendar(main->DateLocale());

  // Choosing the open company again closes and reopens it.
  main->RebuildCompaniesMenu();
  QAction* same = nullptr;
  for (QAction* item : main->CompaniesMenu()->actions())
    if (item->text() == QStringLiteral("Acme"))
      same = item;
  ASSERT_TRUE(same);
  main->mnuSelectCompany(same);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(main->Session().Active());
  EXPECT_EQ(CurrentDatabase, folder);
  EXPECT_FALSE(watchForm) << "the company's forms go";
  EXPECT_EQ(plat::FindWindow("frmCalendar"), &calendar) << "the shared ones stay";

  selector->showPopup();
  EXPECT_TRUE(selector->view()->isVisible());
  selector->hidePopup();
  EXPECT_GT(selector->count(), 0);
}

}  // namespace
}  // namespace qv7

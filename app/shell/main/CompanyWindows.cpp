/*
 * Fills the main window's hooks with lambdas that build a dialog, run it modally and, where the
 * caller needs an answer, turn its result into a bool. The dialogs live only for the call, so
 * whatever they achieve must be stored before exec returns.
 */
#include "app/shell/main/CompanyWindows.h"

#include <QLineEdit>
#include <memory>

#include "app/shell/main/AboutForm.h"
#include "app/shell/main/CompanyDatabaseForm.h"
#include "app/shell/main/GettingStartedForm.h"
#include "app/shell/main/OrganizeCompaniesForm.h"
#include "app/shell/main/QV7Form.h"
#include "app/shell/main/SelectCompanyForm.h"
#include "app/shell/main/WelcomeForm.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

void InstallCompanyWindows(TfrmQV7& main) {
  TShellHooks& hooks = main.Hooks();
  hooks.ShowWelcome = [](TfrmQV7& m) {
    TfrmWelcome welcome(m);
    return welcome.exec() == QDialog::Accepted;
  };
  hooks.ShowNewCompanyWizard = [](TfrmQV7& m, const std::string& companyName) {
    std::unique_ptr<TfrmGettingStarted> wizard;
    {
      // The inner block ends the wait cursor before exec; otherwise the hourglass would stay while
      // the user works in the wizard. The pointer is declared outside so the wizard outlives the
      // block.
      plat::TCursorGuard hourglass;
      wizard = std::make_unique<TfrmGettingStarted>(m);
      if (!companyName.empty())
        wizard->SetCompanyName(companyName);
    }
    wizard->exec();
  };
  hooks.ShowCompanyDatabase =
      [](TfrmQV7& m, const std::string& caption, const std::string& name, const std::string& folder) {
    std::unique_ptr<TfrmCompanyDatabase> dialog;
    {
      plat::TCursorGuard hourglass;
      dialog = std::make_unique<TfrmCompanyDatabase>(m, caption);
      // The sample company goes through SetSampleName instead of plain text in the box; an empty
      // name or folder leaves the dialog's own initial value.
      if (name == kSampleCompany)
        dialog->SetSampleName();
      else if (!name.empty())
        dialog->editCompanyName()->setText(plat::ToQString(name));
      if (!folder.empty())
        dialog->editDatabase()->setText(plat::FileNameToQString(folder));
    }
    return dialog->exec() == QDialog::Accepted;
  };
  hooks.ShowOrganizeCompanies = [](TfrmQV7& m) {
    TfrmOrganizeCompanies organize(m);
    // This dialog answers with its own result code, so testing for Accepted would not do.
    return organize.exec() == kOrganizeYes;
  };
  hooks.ShowSelectCompany = [](TfrmQV7& m) {
    TfrmSelectCompany select(m);
    select.exec();
  };
  hooks.ShowAbout = [](TfrmQV7&) {
    TfrmAbout about;
    about.exec();
  };
}

}  // namespace qv7

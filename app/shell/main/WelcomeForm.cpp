/*
 * Offers the choice between a sample company and the user's own. The constructor builds the two
 * radio buttons and routes OK to btnOKClick, which opens the sample folder recorded in the
 * settings or runs the company dialog in one of two modes. accept() is reached only after the
 * chosen step succeeds; a step that fails leaves the window open for another try.
 */
#include "app/shell/main/WelcomeForm.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <memory>

#include "app/shell/main/CompanyDatabaseForm.h"
#include "app/shell/main/DialogButtons.h"
#include "app/shell/main/QV7Form.h"
#include "app/shell/settings/IniFile.h"
#include "engine/library/system/OSFiles.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

TfrmWelcome::TfrmWelcome(TfrmQV7& main, QWidget* parent) : QDialog(parent), main_(main) {
  setObjectName(QStringLiteral("frmWelcome"));
  setWindowTitle(QStringLiteral("Welcome to ") + QString::fromLatin1(kApplicationTitle));
  auto* layout = new QVBoxLayout(this);
  panel_ = MakeProductPanel(this);
  layout->addWidget(panel_.Panel);
  auto* frame = new QGroupBox(this);
  auto* choices = new QVBoxLayout(frame);
  radioSample_ = new QRadioButton(QStringLiteral("Let's look at a sample company first"), frame);
  radioSample_->setObjectName(QStringLiteral("radioSample"));
  radioMyCompany_ = new QRadioButton(QStringLiteral("Set up my own company"), frame);
  radioMyCompany_->setObjectName(QStringLiteral("radioMyCompany"));
  radioSample_->setChecked(true);
  choices->addWidget(radioSample_);
  choices->addWidget(radioMyCompany_);
  layout->addWidget(frame);
  const TOkCancel buttons = AddOkCancelBar(*this, *layout, [this] { btnOKClick(); });
  btnOK_ = buttons.OK;
  btnCancel_ = buttons.Cancel;
  resize(337, 214);
  plat::PrepareWindow(this, ScreenScale);
}

void TfrmWelcome::btnOKClick() {
  if (radioMyCompany_->isChecked()) {
    std::unique_ptr<TfrmCompanyDatabase> dialog;
    {
      // The inner block ends the hourglass before exec, which blocks until the dialog closes;
      // otherwise the wait cursor would stay over a dialog awaiting input.
      plat::TCursorGuard hourglass;
      dialog = std::make_unique<TfrmCompanyDatabase>(main_, kAddNewCompany, this);
    }
    if (dialog->exec() == QDialog::Accepted) {
      main_.RebuildCompaniesMenu();
      accept();
    }
    return;
  }
  const std::string folder = main_.Settings().ReadString("Companies", kSampleCompany, "");
  // A recorded folder counts only while its company.DAT can still be found; otherwise control
  // falls through to creating the sample data.
  if (!folder.empty() && !kestro::FindFileNoCase(folder + "/company.DAT").empty()) {
    if (!main_.OpenCompany(kSampleCompany, folder))
      return;
    // The login hook is optional. When it is set and refuses, the company menus are not enabled
    // here.
    if (main_.Hooks().Login && !main_.Hooks().Login(main_))
      return;
    main_.EnableCompanyMenus(true);
    accept();
    return;
  }
  std::unique_ptr<TfrmCompanyDatabase> dialog;
  {
    plat::TCursorGuard hourglass;
    dialog = std::make_unique<TfrmCompanyDatabase>(main_, kCreateSampleData, this);
    dialog->SetSampleName();
    dialog->editDatabase()->setText(plat::FileNameToQString(main_.Folders().ProgramFolder + "Data"));
  }
  if (dialog->exec() == QDialog::Accepted)
    accept();
}

}  // namespace qv7

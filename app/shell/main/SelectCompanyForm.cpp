/*
 * Lets the user pick a company shortcut and opens it. The name chosen in the list leads to a
 * folder in the settings, and the main window then opens that company, asks for the login and sets
 * its menus. A sample company without data takes another path, through the dialog that creates it.
 */
#include "app/shell/main/SelectCompanyForm.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/shell/main/CompanyDatabaseForm.h"
#include "app/shell/main/DialogButtons.h"
#include "app/shell/main/QV7Form.h"
#include "app/shell/settings/IniFile.h"
#include "engine/library/system/Exception.h"
#include "engine/library/system/OSFiles.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

TfrmSelectCompany::TfrmSelectCompany(TfrmQV7& main, QWidget* parent) : TCompanyListForm(main, parent) {
  setObjectName(QStringLiteral("frmSelectCompany"));
  setWindowTitle(QStringLiteral("Select Company"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(editCompany_);
  layout->addWidget(lboCompanies_);
  const TOkCancel buttons = AddOkCancelBar(*this, *layout, [this] { btnOKClick(); });
  btnOK_ = buttons.OK;
  btnCancel_ = buttons.Cancel;
  connect(lboCompanies_, &QListWidget::itemDoubleClicked, this, [this] { plat::Guard([&] { btnOKClick(); }); });
  plat::PrepareWindow(this, ScreenScale);
  FillList();
}

void TfrmSelectCompany::btnOKClick() {
  const std::string name = SelectedName();
  if (name.empty())
    throw kestro::Exception("No company selected");
  // A shortcut without a folder reads as an empty string, which the sample company's test below
  // relies on.
  const std::string directory = main_.Settings().ReadString("Companies", name, "");
  // The window's result is OK whatever the opening brings.
  setResult(QDialog::Accepted);
  if (name == kSampleCompany && (directory.empty() || kestro::FindFileNoCase(directory + "/company.DAT").empty())) {
    TfrmCompanyDatabase dialog(main_, kCreateSampleData);
    dialog.SetSampleName();
    dialog.editDatabase()->setText(plat::FileNameToQString(main_.Folders().ProgramFolder + "Data"));
    hide();
    dialog.exec();
    accept();
    return;
  }
  hide();
  accept();
  // The order matters: the login is asked only once the company is open, and an empty hook counts
  // as accepted. OpenCompany can raise when another window refuses to close, and then the menus
  // are left as they were.
  const bool usable = main_.OpenCompany(name, directory) && (!main_.Hooks().Login || main_.Hooks().Login(main_));
  main_.EnableCompanyMenus(usable);
  // The wizard is only for a company that opened and passed the login but has no record yet.
  if (usable && !main_.CompanyHasRow() && main_.Hooks().ShowNewCompanyWizard) {
    plat::TCursorGuard hourglass;
    main_.Hooks().ShowNewCompanyWizard(main_, name);
  }
}

}  // namespace qv7

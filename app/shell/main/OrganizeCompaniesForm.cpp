/*
 * Lists the company shortcuts held under "Companies" in the settings file and lets the user add,
 * edit or delete them. The list, its edit field and the selection come from the base class, and
 * Edit and Delete ask SelectedName() which shortcut is meant. New and Edit leave the work to a
 * TfrmCompanyDatabase dialog, while Delete removes the settings key itself. All three set changed_
 * on success, and done() turns that flag into the result that exec() returns.
 */
#include "app/shell/main/OrganizeCompaniesForm.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

#include "app/shell/main/CompanyDatabaseForm.h"
#include "app/shell/main/QV7Form.h"
#include "app/shell/settings/IniFile.h"
#include "engine/components/KESTROSession.h"
#include "engine/library/system/OSFiles.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

TfrmOrganizeCompanies::TfrmOrganizeCompanies(TfrmQV7& main, QWidget* parent) : TCompanyListForm(main, parent) {
  setObjectName(QStringLiteral("frmOrganizeCompanies"));
  setWindowTitle(QStringLiteral("Organize Companies"));
  auto* layout = new QHBoxLayout(this);
  auto* list = new QVBoxLayout;
  list->addWidget(editCompany_);
  list->addWidget(lboCompanies_);
  layout->addLayout(list);
  auto* buttons = new QVBoxLayout;
  auto button = [&](const char* name, const char* caption) {
    auto* b = new QPushButton(QString::fromLatin1(caption), this);
    b->setObjectName(QString::fromLatin1(name));
    // Buttons in a QDialog are auto-default, so one with the focus would take Enter over from
    // Edit, the default button set below.
    b->setAutoDefault(false);
    buttons->addWidget(b);
    return b;
  };
  btnNew_ = button("btnNew", "&New");
  btnEdit_ = button("btnEdit", "&Edit");
  btnDelete_ = button("btnDelete", "&Delete");
  btnClose_ = button("btnClose", "&Close");
  btnEdit_->setDefault(true);
  buttons->addStretch();
  layout->addLayout(buttons);
  connect(btnNew_, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnNewClick(); }); });
  connect(btnEdit_, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnEditClick(); }); });
  connect(lboCompanies_, &QListWidget::itemDoubleClicked, this, [this] { plat::Guard([&] { btnEditClick(); }); });
  connect(btnDelete_, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnDeleteClick(); }); });
  connect(btnClose_, &QPushButton::clicked, this, &QDialog::reject);
  plat::PrepareWindow(this, ScreenScale);
  FillList();
  if (lboCompanies_->count() == 0) {
    btnEdit_->setEnabled(false);
    btnDelete_->setEnabled(false);
  }
}

void TfrmOrganizeCompanies::SelectionChanged() {
  // btnDelete_ is null until the constructor has made the buttons; a selection change before that
  // is ignored.
  if (btnDelete_)
    btnDelete_->setEnabled(!SelectedName().empty() && SelectedName() != kSampleCompany);
}

// The code passed in is ignored: Close and Escape both arrive here through reject(), so the caller
// gets 6 or 7 by changed_ alone.
void TfrmOrganizeCompanies::done(int) { QDialog::done(changed_ ? kOrganizeYes : kOrganizeNo); }

void TfrmOrganizeCompanies::btnNewClick() {
  editCompany_->setFocus();
  TfrmCompanyDatabase dialog(main_, kAddNewCompany, this);
  if (dialog.exec() == QDialog::Accepted)
    changed_ = true;
}

void TfrmOrganizeCompanies::btnEditClick() {
  editCompany_->setFocus();
  const std::string name = SelectedName();
  if (name.empty())
    return;
  std::unique_ptr<TfrmCompanyDatabase> dialog;
  {
    // The hourglass covers only the building and filling of the dialog; the inner block ends
    // before exec() starts waiting for the user.
    plat::TCursorGuard hourglass;
    dialog = std::make_unique<TfrmCompanyDatabase>(main_, kEditCompany, this);
    if (name == kSampleCompany)
      dialog->SetSampleName();
    dialog->editCompanyName()->setText(plat::ToQString(name));
    std::string directory = main_.Settings().ReadString("Companies", name, "");
    // In a local session, a "Sample Data" shortcut with no folder, or one whose folder lacks
    // company.DAT, turns the edit into a creation and proposes the program's own Data folder. A
    // remote folder cannot be looked into from here, so it is shown as stored.
    if (main_.Session().SessionType() != kestro::stRemote && name == kSampleCompany &&
        (directory.empty() || kestro::FindFileNoCase(directory + "/company.DAT").empty())) {
      dialog->SetMode(kCreateSampleData);
      directory = main_.Folders().ProgramFolder + "Data";
    }
    dialog->editDatabase()->setText(plat::FileNameToQString(directory));
  }
  if (dialog->exec() == QDialog::Accepted)
    changed_ = true;
}

void TfrmOrganizeCompanies::btnDeleteClick() {
  editCompany_->setFocus();
  const std::string name = SelectedName();
  if (name.empty() || name == kSampleCompany)
    return;
  if (plat::MessageDlg("Delete shortcut to company '" + name + "'" + "?", plat::mtConfirmation, plat::mbOKCancel) !=
      plat::mrOk)
    return;
  // The key goes before the row: if removing it throws, the list still shows the shortcut and
  // changed_ is not touched.
  main_.Settings().DeleteKey("Companies", name);
  RemoveSelected();
  changed_ = true;
}

}  // namespace qv7

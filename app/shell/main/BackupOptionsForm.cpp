/*
 * Edits the company's BackupOnExit choice through a radio group bound to the main window's company
 * record, so a choice lives in the pending record and no copy is kept here. OK posts that record.
 * Both accept and reject pass through done, which cancels whatever is still pending and finds
 * nothing left after a successful post.
 */
#include "app/shell/main/BackupOptionsForm.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/shell/main/DialogButtons.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTRODataSet.h"
#include "platform/data/DataSet.h"
#include "platform/data/DataSource.h"
#include "platform/ui/DBControls.h"
#include "platform/ui/FormSupport.h"

namespace qv7 {

namespace {

bool Editing(const plat::TDataSet* table) {
  return table && (table->State() == plat::dsEdit || table->State() == plat::dsInsert);
}

}  // namespace

TfrmBackupOptions::TfrmBackupOptions(TfrmQV7& main, QWidget* parent) : QDialog(parent), main_(main) {
  setWindowTitle(QStringLiteral("Backup Options"));
  auto* layout = new QVBoxLayout(this);
  radio_ = new plat::TDBRadioGroup(this);
  radio_->setObjectName(QStringLiteral("radioBackupOnExit"));
  radio_->setTitle(QStringLiteral("Backup on Exit"));
  // Three columns: the items side by side.
  delete radio_->layout();
  // A Qt widget takes a new layout only once its old one is gone, so the delete has to come first.
  new QHBoxLayout(radio_);
  radio_->SetItems({"Always", "Never", "Ask"});
  // Matched to the items by position: Ask stands for the field value 3.
  radio_->SetValues({"1", "2", "3"});
  radio_->SetDataSource(&main_.dsCompany());
  radio_->SetDataField("BackupOnExit");
  layout->addWidget(radio_);

  const TDialogButtons buttons = AddOKCancel(this, layout);
  ok_ = buttons.OK;
  cancel_ = buttons.Cancel;
  connect(ok_, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnOKClick(); }); });
  connect(cancel_, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnCancelClick(); }); });
  plat::PrepareWindow(this, ScreenScale);
}

void TfrmBackupOptions::btnOKClick() {
  plat::TDataSet* company = main_.tblCompany;
  if (Editing(company)) {
    company->Post();
    if (auto* table = dynamic_cast<kestro::TKESTRODataSet*>(company))
      table->FlushBuffers();
  }
  accept();
}

void TfrmBackupOptions::btnCancelClick() {
  CancelPending();
  reject();
}

void TfrmBackupOptions::CancelPending() {
  if (Editing(main_.tblCompany))
    main_.tblCompany->Cancel();
}

void TfrmBackupOptions::done(int result) {
  // Guarded so that a failing Cancel does not keep the window from closing.
  plat::Guard([&] { CancelPending(); });
  QDialog::done(result);
}

}  // namespace qv7

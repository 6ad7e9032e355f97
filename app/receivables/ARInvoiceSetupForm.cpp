/*
 * Lets the user change the company's invoice settings and logo directly in the shared tables,
 * through data-bound controls. The tables belong to the main window and the lookup module, so a
 * pending edit would outlive the dialog. Edited finds the tables in edit state; OK posts them, and
 * the cancel button, closing and destruction cancel them.
 */
#include "app/receivables/ARInvoiceSetupForm.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/shell/main/DialogButtons.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"
#include "platform/ui/DBControls.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/Messages.h"

namespace qv7 {

TfrmARInvoiceSetup::TfrmARInvoiceSetup(TfrmQV7& main) : main_(main) {
  setObjectName(QStringLiteral("frmARInvoiceSetup"));
  setWindowTitle(QStringLiteral("Invoice Print Setup"));
  // Only the logo table is opened here; the company table is used in the state the main window
  // keeps it.
  if (dmLookUps)
    OpenIfClosed(*dmLookUps->tblLogo);
  dsCompany_ = std::make_unique<plat::TDataSource>(main_.tblCompany);
  dsLogo_ = std::make_unique<plat::TDataSource>(dmLookUps ? dmLookUps->tblLogo : nullptr);
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  auto edit = [&](const char* name, const char* field) {
    auto* box = new plat::TDBEdit(this);
    box->setObjectName(QString::fromLatin1(name));
    box->SetDataSource(dsCompany_.get());
    box->SetDataField(field);
    return box;
  };
  editMessage_ = edit("editMessage", "ARInvoiceMessage");
  editCopies_ = edit("editCopies", "ARInvoiceCopies");
  // Two characters limit the number of copies to 99.
  editCopies_->setMaxLength(2);
  form->addRow(QStringLiteral("Message:"), editMessage_);
  form->addRow(QStringLiteral("Number of copies:"), editCopies_);
  layout->addLayout(form);
  auto* style = new plat::TDBRadioGroup(this);
  style->setObjectName(QStringLiteral("rgStyle"));
  style->setTitle(QStringLiteral("Style (future feature)"));
  style->SetItems({"Classic", "Professional"});
  style->SetValues({"0", "1"});
  style->SetDataSource(dsCompany_.get());
  style->SetDataField("ARInvoiceStyle");
  style->SetReadOnly(true);
  layout->addWidget(style);
  auto* logo = new QGroupBox(QStringLiteral("Logo"), this);
  auto* logoLayout = new QVBoxLayout(logo);
  imgLogo_ = new plat::TDBImage(logo);
  imgLogo_->setObjectName(QStringLiteral("imgLogo"));
  // The same 105 by 105 the printed heading gives the logo at scale 1.
  imgLogo_->setMinimumSize(105, 105);
  if (dmLookUps) {
    imgLogo_->SetDataSource(dsLogo_.get());
    imgLogo_->SetDataField("Logo");
  }
  logoLayout->addWidget(imgLogo_);
  auto* load = new QPushButton(QStringLiteral("Load..."), logo);
  auto* clear = new QPushButton(QStringLiteral("Clear"), logo);
  connect(load, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnLoadClick(); }); });
  connect(clear, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnClearClick(); }); });
  logoLayout->addWidget(load);
  logoLayout->addWidget(clear);
  layout->addWidget(logo);
  const TDialogButtons buttons = AddOKCancel(this, layout);
  connect(buttons.OK, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnOKClick(); }); });
  connect(buttons.Cancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
  plat::PrepareWindow(this, 1.0);
}

// Covers ways out that bypass btnCancelClick and closeEvent, such as Esc, which makes QDialog
// reject directly. After OK nothing is left in edit state and the loop does nothing.
TfrmARInvoiceSetup::~TfrmARInvoiceSetup() {
  for (plat::TDataSet* table : Edited())
    table->Cancel();
}

// Returns a list made beforehand, so callers can post or cancel while looping over it. Absent
// tables are skipped.
std::vector<plat::TDataSet*> TfrmARInvoiceSetup::Edited() const {
  std::vector<plat::TDataSet*> edited;
  for (plat::TDataSet* table : {main_.tblCompany, dmLookUps ? static_cast<plat::TDataSet*>(dmLookUps->tblLogo) : nullptr})
    if (table && InEdit(*table))
      edited.push_back(table);
  return edited;
}

// Needs dmLookUps, which both callers check first. A row already being edited is left alone, so
// Load after Clear continues the same edit.
void TfrmARInvoiceSetup::LogoIntoEdit() {
  plat::TDataSet& logo = *dmLookUps->tblLogo;
  if (InEdit(logo))
    return;
  if (logo.IsEmpty())
    logo.Append();
  else
    logo.Edit();
}

void TfrmARInvoiceSetup::btnLoadClick() {
  if (!dmLookUps)
    return;
  plat::TFileDialogRequest request;
  request.Title = "Select logo";
  request.Filter = "Bitmaps (*.bmp)|*.bmp";
  std::string fileName;
  // Leaving the file dialog without a choice returns before the logo row is touched.
  if (!plat::Messages().OpenFileDialog(request, fileName))
    return;
  LogoIntoEdit();
  imgLogo_->LoadFromFile(fileName);
}

void TfrmARInvoiceSetup::btnClearClick() {
  if (!dmLookUps)
    return;
  LogoIntoEdit();
  // Empties the field but keeps the row; the report treats a null picture as no logo.
  dmLookUps->tblLogo->FieldByName("Logo")->Clear();
}

// Posting ends each edit, and the flush then writes the table's buffers out. If Post raises,
// accept is not reached and the dialog stays open.
void TfrmARInvoiceSetup::btnOKClick() {
  for (plat::TDataSet* table : Edited()) {
    table->Post();
    if (auto* stored = dynamic_cast<kestro::TKESTROTable*>(table))
      stored->FlushBuffers();
  }
  accept();
}

void TfrmARInvoiceSetup::btnCancelClick() {
  for (plat::TDataSet* table : Edited())
    table->Cancel();
  reject();
}

// Drops the edits before the base class closes the dialog.
void TfrmARInvoiceSetup::closeEvent(QCloseEvent* event) {
  for (plat::TDataSet* table : Edited())
    table->Cancel();
  QDialog::closeEvent(event);
}

}  // namespace qv7

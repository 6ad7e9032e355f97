/*
 * Edits one vendor type, a name under a generated identifier, on top of TRecordDialog. The
 * constructor opens the table and binds the single edit box to it, and the overrides supply the
 * caption, the check for a missing name and the message for a duplicate one.
 */
#include "app/payables/VendorTypeForm.h"

#include <QFormLayout>
#include <QTabWidget>

#include "app/ledger/EntrySupport.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/Field.h"
#include "platform/ui/DBControls.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

TfrmVendorType::TfrmVendorType(TfrmQV7& main)
    : TRecordDialog(main, LedgerTable(main.Database(), "tblVendType", "VendType.DAT"), "VendorTypeID") {
  setWindowTitle(QStringLiteral("Vendor Type"));
  AddSchemaFields(*table_, "VendType", "VendorTypeID;TypeName");
  // The identifier is asked for only when a new row is posted; an edited row keeps its own, so
  // vendors that refer to it still match.
  table_->BeforePost = [this](plat::TDataSet& ds) {
    if (ds.State() == plat::dsInsert)
      ds.FieldByName("VendorTypeID")->SetAsInteger(NextID());
  };
  OpenTable();
  auto* general = new QWidget(pages_);
  auto* form = new QFormLayout(general);
  editName_ = new plat::TDBEdit(general);
  editName_->setObjectName(QStringLiteral("editTypeName"));
  editName_->SetDataSource(source_.get());
  editName_->SetDataField("TypeName");
  form->addRow(QStringLiteral("Name:"), editName_);
  pages_->addTab(general, QStringLiteral("General"));
  FinishLayout(0);
}

void TfrmVendorType::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  pages_->setCurrentIndex(0);
  editName_->setFocus();
}

void TfrmVendorType::DataChanged() {
  const std::string name = table_->FieldByName("TypeName")->AsString();
  // A new row has no identifier until it is posted, so it reads "New Vendor Type" while the name
  // is empty and takes the name as caption afterwards.
  setWindowTitle(table_->FieldByName("VendorTypeID")->IsNull() && name.empty() ? QStringLiteral("New Vendor Type")
                                                                              : plat::ToQString(name));
}

void TfrmVendorType::CheckBeforePost() {
  Required(table_->FieldByName("TypeName")->AsString().empty(), 0, editName_, "Type Name");
}

// The user can mend only the name, since the identifier is generated, so the focus goes there
// before the exception.
void TfrmVendorType::DuplicateKey() {
  editName_->setFocus();
  throw plat::Exception("Type Name must be unique");
}

}  // namespace qv7

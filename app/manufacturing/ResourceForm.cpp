/*
 * Edits one resource row through two data-bound boxes on a single page. The constructor prepares
 * the fields and the post handler, opens the table, and then builds the controls, with
 * FinishLayout called last. The other methods are overrides that keep the title in step with the
 * row, refuse an empty name and report a duplicate one.
 */
#include "app/manufacturing/ResourceForm.h"

#include <QFormLayout>
#include <QTabWidget>

#include "app/ledger/EntrySupport.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/Field.h"
#include "platform/data/StandardFields.h"
#include "platform/ui/DBControls.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

namespace {
constexpr int kResourceHelpContext = 783;
}

TfrmResource::TfrmResource(TfrmQV7& main)
    : TRecordDialog(main, LedgerTable(main.Database(), "tblResource", "Resource.DAT"), "ResourceID") {
  setWindowTitle(QStringLiteral("Resource"));
  AddSchemaFields(*table_, "Resource", "ResourceID;ResourceName;StandardCostHr");
  if (auto* cost = dynamic_cast<plat::TNumericField*>(table_->FieldByName("StandardCostHr"))) {
    cost->SetDisplayFormat(kMoneyFormat);
    cost->SetEditFormat("0.00#");
  }
  // Two workstations may compute the same identifier; the second store
  // then meets the key violation and is told to store again.
  table_->BeforePost = [this](plat::TDataSet& ds) {
    // NextID is asked at each attempt to post an inserted row, so storing again computes the
    // identifier afresh. An edited row keeps the one it has.
    if (ds.State() == plat::dsInsert)
      ds.FieldByName("ResourceID")->SetAsInteger(NextID());
  };
  OpenTable();
  auto* general = new QWidget(pages_);
  auto* form = new QFormLayout(general);
  editName_ = new plat::TDBEdit(general);
  editName_->setObjectName(QStringLiteral("editResourceName"));
  editName_->SetDataSource(source_.get());
  editName_->SetDataField("ResourceName");
  form->addRow(QStringLiteral("Name:"), editName_);
  auto* cost = new plat::TDBEdit(general);
  cost->setObjectName(QStringLiteral("editStandardCostHr"));
  cost->SetDataSource(source_.get());
  cost->SetDataField("StandardCostHr");
  form->addRow(QStringLiteral("Cost per Hour:"), cost);
  pages_->addTab(general, QStringLiteral("General"));
  FinishLayout(kResourceHelpContext);
}

void TfrmResource::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  pages_->setCurrentIndex(0);
  editName_->setFocus();
}

void TfrmResource::DataChanged() {
  const std::string name = table_->FieldByName("ResourceName")->AsString();
  // A new row has no ResourceID until it is posted, so "New Resource" stands until a name reaches
  // the field; from then on the title follows the name.
  setWindowTitle(table_->FieldByName("ResourceID")->IsNull() && name.empty() ? QStringLiteral("New Resource")
                                                                              : plat::ToQString(name));
}

void TfrmResource::CheckBeforePost() {
  Required(table_->FieldByName("ResourceName")->AsString().empty(), 0, editName_, "Resource Name");
}

// The focus moves before the throw because nothing after it would run.
void TfrmResource::DuplicateKey() {
  editName_->setFocus();
  throw plat::Exception("Resource Name must be unique");
}

}  // namespace qv7

/*
 * Two record dialogs on top of TRecordDialog, one for item types and one for warehouses. Each
 * constructor names its table and key, adds the fields, hooks the table's events, opens the table
 * and then builds the controls bound to it. The overrides supply what differs between the two: the
 * caption, the check for a missing name and the message for a name already taken. Identifiers are
 * assigned in BeforePost, so a row has none until it is stored.
 */
#include "app/inventory/ItemTypeForm.h"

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

namespace {

// The name box both dialogs start with, on a "General" page of Form.
plat::TDBEdit* NameBox(QWidget* page, QFormLayout* form, plat::TDataSource* source, const char* name,
                       const char* field) {
  auto* box = new plat::TDBEdit(page);
  box->setObjectName(QString::fromLatin1(name));
  box->SetDataSource(source);
  box->SetDataField(field);
  form->addRow(QStringLiteral("Name:"), box);
  return box;
}

// The caption: the name, or NewCaption for a new row whose name is empty.
QString Caption(const kestro::TKESTROTable& table, const char* keyField, const char* nameField,
                const char* newCaption) {
  // The key is still null in a row not yet stored, so it tells a new row from a stored one with an
  // empty name. The placeholder gives way as soon as there is a name: a new type named Parts is
  // captioned Parts, not New Item Type.
  const std::string name = table.FieldByName(nameField)->AsString();
  return table.FieldByName(keyField)->IsNull() && name.empty() ? QString::fromLatin1(newCaption)
                                                               : plat::ToQString(name);
}

}  // namespace

TfrmItemType::TfrmItemType(TfrmQV7& main)
    : TRecordDialog(main, LedgerTable(main.Database(), "tblItemType", "ItemType.DAT"), "ItemTypeID") {
  setWindowTitle(QStringLiteral("Item Type"));
  AddSchemaFields(*table_, "ItemType", "ItemTypeID;TypeName;Inventory;CostingMethod");
  // A new type starts as stocked and with method 1, the value the radio group below shows as
  // Weighted Average.
  table_->OnNewRecord = [](plat::TDataSet& ds) {
    ds.FieldByName("Inventory")->SetAsBoolean(true);
    ds.FieldByName("CostingMethod")->SetAsInteger(1);
  };
  // Only an insert takes an identifier. An edit must keep its ItemTypeID, because items refer to
  // their type by it.
  table_->BeforePost = [this](plat::TDataSet& ds) {
    if (ds.State() == plat::dsInsert)
      ds.FieldByName("ItemTypeID")->SetAsInteger(NextID());
  };
  OpenTable();
  auto* general = new QWidget(pages_);
  auto* form = new QFormLayout(general);
  editName_ = NameBox(general, form, source_.get(), "editTypeName", "TypeName");
  chkInventory_ = new plat::TDBCheckBox(general);
  chkInventory_->setObjectName(QStringLiteral("chkInventory"));
  chkInventory_->SetDataSource(source_.get());
  chkInventory_->SetDataField("Inventory");
  form->addRow(QStringLiteral("Inventory:"), chkInventory_);
  rgCostingMethod_ = new plat::TDBRadioGroup(general);
  rgCostingMethod_->setObjectName(QStringLiteral("rgCostingMethod"));
  rgCostingMethod_->setTitle(QStringLiteral("Costing Method"));
  rgCostingMethod_->SetItems({"Weighted Average", "Standard"});
  // Values pair with captions by position: Weighted Average stores 1 and Standard stores 2, so
  // both lists must keep the same order.
  rgCostingMethod_->SetValues({"1", "2"});
  rgCostingMethod_->SetDataSource(source_.get());
  rgCostingMethod_->SetDataField("CostingMethod");
  form->addRow(rgCostingMethod_);
  pages_->addTab(general, QStringLiteral("General"));
  FinishLayout(760);
}

void TfrmItemType::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  pages_->setCurrentIndex(0);
  editName_->setFocus();
}

// The radio group is created after OpenTable, hence the test for null before it is used.
void TfrmItemType::DataChanged() {
  setWindowTitle(Caption(*table_, "ItemTypeID", "TypeName", "New Item Type"));
  // The method greys with "Inventory:" but keeps its value.
  if (rgCostingMethod_)
    rgCostingMethod_->setEnabled(table_->FieldByName("Inventory")->AsBoolean());
}

// Only the name is required; page 0 is General, where its box stands.
void TfrmItemType::CheckBeforePost() {
  Required(table_->FieldByName("TypeName")->AsString().empty(), 0, editName_, "Type Name");
}

// The message speaks of the name because the identifier is assigned by the dialog and not typed by
// the user. Focus moves first, since the throw ends the method.
void TfrmItemType::DuplicateKey() {
  editName_->setFocus();
  throw plat::Exception("Type Name must be unique");
}

TfrmWarehouse::TfrmWarehouse(TfrmQV7& main)
    : TRecordDialog(main, LedgerTable(main.Database(), "tblWarehse", "Warehse.DAT"), "WarehouseID") {
  setWindowTitle(QStringLiteral("Warehouse"));
  AddSchemaFields(*table_, "Warehse",
                  "WarehouseID;WarehouseName;WHAddressLine1;WHAddressLine2;WHAddressLine3;WHAddressLine4");
  table_->BeforePost = [this](plat::TDataSet& ds) {
    if (ds.State() == plat::dsInsert)
      ds.FieldByName("WarehouseID")->SetAsInteger(NextID());
  };
  OpenTable();
  auto* general = new QWidget(pages_);
  auto* form = new QFormLayout(general);
  editName_ = NameBox(general, form, source_.get(), "editWarehouseName", "WarehouseName");
  for (int line = 1; line <= 4; ++line) {
    auto* box = new plat::TDBEdit(general);
    const std::string field = "WHAddressLine" + std::to_string(line);
    box->setObjectName(QStringLiteral("edit") + plat::ToQString(field));
    box->SetDataSource(source_.get());
    box->SetDataField(field);
    form->addRow(line == 1 ? QStringLiteral("Address:") : QString(), box);
  }
  pages_->addTab(general, QStringLiteral("General"));
  FinishLayout(770);
}

void TfrmWarehouse::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  pages_->setCurrentIndex(0);
  editName_->setFocus();
}

// This reads the table alone and touches no control, so unlike the item type's version it needs no
// test for null.
void TfrmWarehouse::DataChanged() { setWindowTitle(Caption(*table_, "WarehouseID", "WarehouseName", "New Warehouse")); }

// The address lines may stay empty.
void TfrmWarehouse::CheckBeforePost() {
  Required(table_->FieldByName("WarehouseName")->AsString().empty(), 0, editName_, "Warehouse Name");
}

void TfrmWarehouse::DuplicateKey() {
  editName_->setFocus();
  throw plat::Exception("Warehouse Name must be unique");
}

}  // namespace qv7

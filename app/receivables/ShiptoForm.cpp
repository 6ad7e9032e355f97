/*
 * Builds the one-page dialog that edits a single ship-to row through data-bound boxes. The
 * constructor adds the table's fields and hooks first, then opens the table and lays out the
 * controls. The opener supplies the owner's ID and name afterwards; the hooks and the caption read
 * them when they run.
 */
#include "app/receivables/ShiptoForm.h"

#include <QGridLayout>
#include <QTabWidget>

#include "app/ledger/EntrySupport.h"
#include "app/payables/EntryBoxes.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/Field.h"
#include "platform/ui/DBControls.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

const TContactKind kCustomerContacts = {"CContact", "CustomerID", "frmCustomer"};

TfrmShipto::TfrmShipto(TfrmQV7& main)
    : TRecordDialog(main, LedgerTable(main.Database(), "tblShipto", "Shipto.DAT"), "ShiptoID") {
  setWindowTitle(QStringLiteral("Ship-to"));
  AddSchemaFields(*table_, "Shipto",
                  "ShiptoID;CustomerID;ShipToName;ShipToAddressLine1;ShipToAddressLine2;ShipToCity;ShipToStateProv;"
                  "ShipToZipCode;ShipToCountry;DefaultShipto");
  // Reads OwnerCustomerID when the new row starts, so the opener must set it before then;
  // otherwise the row gets customer 0.
  table_->OnNewRecord = [this](plat::TDataSet& ds) {
    ds.FieldByName("CustomerID")->SetAsInteger(OwnerCustomerID);
    ds.FieldByName("DefaultShipto")->SetAsBoolean(false);
  };
  OnStored = [this](std::int32_t shiptoID) {
    PositionOwnerWindows("frmCustomer", "Shipto", table_->FieldByName("CustomerID")->AsInteger(), shiptoID);
  };
  OpenTable();

  auto* general = new QWidget(pages_);
  auto* grid = new QGridLayout(general);
  plat::TDataSource* source = source_.get();
  int row = 0;
  // The row counter advances on the last box of a line, so City and State/Province/County share
  // grid row 3.
  AddFieldBox(grid, source, "Name:", "ShipToName", row++, 1, 3);
  AddFieldBox(grid, source, "Address:", "ShipToAddressLine1", row++, 1, 3);
  AddFieldBox(grid, source, nullptr, "ShipToAddressLine2", row++, 1, 3);
  AddFieldBox(grid, source, "City", "ShipToCity", row, 1);
  AddFieldBox(grid, source, "State/Province/County", "ShipToStateProv", row++, 3);
  AddFieldBox(grid, source, "Zip code", "ShipToZipCode", row, 1)->SetCharCase(plat::ecUpperCase);
  AddFieldBox(grid, source, "Country", "ShipToCountry", row++, 3);
  auto* isDefault = new plat::TDBCheckBox(general);
  isDefault->setObjectName(QStringLiteral("chkDefaultShipto"));
  isDefault->setText(QStringLiteral("Default"));
  isDefault->SetDataSource(source);
  isDefault->SetDataField("DefaultShipto");
  grid->addWidget(isDefault, row++, 1);
  pages_->addTab(general, QStringLiteral("General"));
  FinishLayout(0);
}

plat::TDBEdit* TfrmShipto::Edit(const char* field) const {
  // Finds a box by object name: "ShipToName" looks for "editShipToName". The result is null when
  // no child has that name.
  return findChild<plat::TDBEdit*>(QStringLiteral("edit") + QString::fromLatin1(field));
}

void TfrmShipto::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  pages_->setCurrentIndex(0);
  if (plat::TDBEdit* name = Edit("ShipToName"))
    name->setFocus();
}

void TfrmShipto::DataChanged() {
  // A new row has no ShiptoID until CheckBeforePost, so the empty name is what keeps "New" in the
  // caption.
  const bool unnamed =
      table_->FieldByName("ShiptoID")->IsNull() && table_->FieldByName("ShipToName")->AsString().empty();
  setWindowTitle(plat::ToQString((unnamed ? "New Ship-to for " : "Ship-to for ") + OwnerCustomerName));
}

void TfrmShipto::CheckBeforePost() {
  Required(table_->FieldByName("ShipToName")->AsString().empty(), 0, Edit("ShipToName"), "Ship-to Name");
  // An edited row keeps its ShiptoID; an insert takes its number here, as late as possible before
  // the post.
  if (table_->State() == plat::dsInsert)
    table_->FieldByName("ShiptoID")->SetAsInteger(NextID());
}

}  // namespace qv7

/*
 * Makes the lookup tables that the program's windows share, from the list kTables. The TdmLookUps
 * constructor turns each entry into a table component, gives it the listed fields with types from
 * the company schema, stores it in the member the entry names and, where the entry asks for one,
 * adds a data source; it opens nothing. Calculated fields and their handlers follow on four of the
 * tables. The first module made registers itself in dmLookUps, which LookUps hands out.
 * FillKeyedBox opens a table when needed and lists its rows in a combo box.
 */
#include "app/shell/main/LookUpsData.h"

#include <QComboBox>

#include <stdexcept>

#include "app/shell/schema/CompanySchema.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DataSource.h"
#include "platform/data/StandardFields.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

// Set by the first module's constructor and cleared by its destructor; a second module made
// meanwhile does not replace it.
TdmLookUps* dmLookUps = nullptr;

TdmLookUps& LookUps() {
  // Raises instead of returning null, so callers get a reference they need not check; the module
  // must be made before a window asks for it.
  if (!dmLookUps)
    throw std::logic_error("This window needs the lookup data module, which is not made yet");
  return *dmLookUps;
}

namespace {

using TTableMember = kestro::TKESTROTable* TdmLookUps::*;
using TSourceMember = plat::TDataSource* TdmLookUps::*;

// One component: its table, the index giving its row order (empty: the
// primary), its persistent fields, its data source and whether windows
// write through it.
struct TLookUpTable {
  // Must start with three letters such as "tbl", because the constructor drops three characters to
  // name the data source.
  const char* Component;
  TTableMember Member;
  const char* TableName;
  const char* Index;
  // Separated by semicolons; each must be a schema column, or the constructor raises. The
  // OnCalcFields handlers read their columns by name, so those must stay listed.
  const char* Fields;
  // When null, no data source is made and Source finds none.
  TSourceMember Source = nullptr;
  // False makes the component read-only. Four entries set it to true: the three order tables and
  // the logo.
  bool Writable = false;
};

const char* const kSubAccountFields = "SubAccountID;SubAccount;SubAccountName;Suspended";

// clang-format off
const TLookUpTable kTables[] = {
    {"tblTax", &TdmLookUps::tblTax, "Tax.DAT", "TaxName1",
     "TaxID;TaxName;Rate;TaxCode;TaxDescription;TaxGLAccountID", &TdmLookUps::dsTax},
    {"tblSalesman", &TdmLookUps::tblSalesman, "Salesman.DAT", "FullName", "SalesmanID;LastName;FirstName",
     &TdmLookUps::dsSalesman},
    {"tblCusType", &TdmLookUps::tblCusType, "CusType.DAT", "TypeName1", "CustomerTypeID;TypeName",
     &TdmLookUps::dsCusType},
    {"tblCurrency", &TdmLookUps::tblCurrency, "Currency.DAT", "CurrencyName1",
     "CurrencyID;CurrencyName;ExchangeRate;GainLossExchangeGLAccntID;APGLAccountID;APDiscGLAccountID;ARGLAccountID;"
     "ARDiscGLAccountID;DfltWriteOffGLAccountID", &TdmLookUps::dsCurrency},
    {"tblItem", &TdmLookUps::tblItem, "Item.DAT", "ItemDescription1",
     "ItemID;ItemNo;ItemDescription;TaxCodes;Suspended;ItemTypeID;SalesGLAccountID;SalesSubAccount1ID;"
     "SalesSubAccount2ID;SalesSubAccount3ID;COGSGLAccountID;COGSSubAccount1ID;COGSSubAccount2ID;COGSSubAccount3ID;"
     "InventoryGLAccountID;InventorySubAccount1ID;InventorySubAccount2ID;InventorySubAccount3ID;WgtAvgCost;"
     "StandardCost;Backorderable;UnitWgtGross;QtyProducedPerBatch;MtlResPerBatch", &TdmLookUps::dsItem},
    {"tblCustomer", &TdmLookUps::tblCustomer, "Customer.DAT", "CustomerName1",
     "CustomerID;CustomerNo;CustomerName;AddressLine1;AddressLine2;City;StateProv;ZipCode;Country;Suspended;DiscPC;"
     "DiscDays;NetDays;COD;Prepayment;Tax1ID;Tax2ID;Tax1ExemptionNo;Tax2ExemptionNo;CustomerTypeID;PriceListID;"
     "SalesmanID;CurrencyID;Phone;EMail;AllowBackorders", &TdmLookUps::dsCustomer},
    {"tblGLAccnt", &TdmLookUps::tblGLAccnt, "GLAccnt.DAT", "AccountName1",
     "GLAccountID;GLAccount;AccountName;Suspended;AccountType", &TdmLookUps::dsGLAccnt},
    {"tblVendor", &TdmLookUps::tblVendor, "Vendor.DAT", "VendorName1",
     "VendorID;VendorNo;VendorName;AddressLine1;AddressLine2;City;StateProv;ZipCode;Country;NetDays;DiscDays;"
     "DelayDays;DiscPC;DefaultInvDescription;Suspended;CurrencyID;Phone;EMail;VendorTypeID", &TdmLookUps::dsVendor},
    {"tblBank", &TdmLookUps::tblBank, "Bank.DAT", "BankName1", "BankID;BankName;CurrencyID;BankGLAccountID",
     &TdmLookUps::dsBank},
    {"tblItemType", &TdmLookUps::tblItemType, "ItemType.DAT", "TypeName1",
     "ItemTypeID;TypeName;Inventory;CostingMethod", &TdmLookUps::dsItemType},
    {"tblWarehse", &TdmLookUps::tblWarehse, "Warehse.DAT", "WarehouseName1",
     "WarehouseID;WarehouseName;WHAddressLine1;WHAddressLine2;WHAddressLine3;WHAddressLine4", &TdmLookUps::dsWarehse},
    {"tblCarrier", &TdmLookUps::tblCarrier, "Carrier.DAT", "CarrierName1", "CarrierID;CarrierName",
     &TdmLookUps::dsCarrier},
    {"tblSOrdDet", &TdmLookUps::tblSOrdDet, "SOrdDet.DAT", "",
     "OrderID;Seq;QtyOrdered;QtyShipped;Completed;ItemID;UnitPrice;TaxCodes;ItemOvDesc"},
    {"tblSOrder", &TdmLookUps::tblSOrder, "SOrder.DAT", "",
     "OrderID;OrderNo;CustomerID;ShiptoID;OrderStatus;CarrierID;FrtPaymentMethod;Description;NumberOfShipments",
     nullptr, true},
    {"tblPOrdDet", &TdmLookUps::tblPOrdDet, "POrdDet.DAT", "",
     "OrderID;Seq;QtyOrdered;QtyReceived;Completed;VItemID;UnitCost;ItemOvDesc"},
    {"tblPOrder", &TdmLookUps::tblPOrder, "POrder.DAT", "",
     "OrderID;PurchaseOrderNo;VendorID;WarehouseID;OrderStatus;NumberOfReceipts", nullptr, true},
    {"tblLogo", &TdmLookUps::tblLogo, "Logo.DAT", "", "Logo", &TdmLookUps::dsLogo, true},
    {"tblResource", &TdmLookUps::tblResource, "Resource.DAT", "ResourceName1",
     "ResourceID;ResourceName;StandardCostHr", &TdmLookUps::dsResource},
    {"tblItemMtl", &TdmLookUps::tblItemMtl, "ItemMtl.DAT", "", "ItemID;MaterialItemID;UtopianQty;WastePC"},
    {"tblItemRes", &TdmLookUps::tblItemRes, "ItemRes.DAT", "", "ItemID;ResourceID;Hours;Task"},
    {"tblMOrder", &TdmLookUps::tblMOrder, "MOrder.DAT", "",
     "OrderID;MfgOrderNo;ItemID;OrderStatus;QtyOrdered;QtyReceived;NumberOfReceipts", nullptr, true},
    {"tblMOrdMtl", &TdmLookUps::tblMOrdMtl, "MOrdMtl.DAT", "", "OrderID;MaterialItemID;QtyOrdered;WastePC"},
    {"tblMOrdRes", &TdmLookUps::tblMOrdRes, "MOrdRes.DAT", "", "OrderID;ResourceID;HoursOrdered;Task"},
    {"tblVendItem", &TdmLookUps::tblVendItem, "VendItem.DAT", "VItemDescription1",
     "VItemID;VItemNo;VItemDescription;VCost;VendorID;ItemID;QtyPerVItem;Suspended", &TdmLookUps::dsVendItem},
    {"tblGLAcSub1", &TdmLookUps::tblGLAcSub1, "GLAcSub1.DAT", "SubAccountName1", kSubAccountFields,
     &TdmLookUps::dsGLAcSub1},
    {"tblGLAcSub2", &TdmLookUps::tblGLAcSub2, "GLAcSub2.DAT", "SubAccountName1", kSubAccountFields,
     &TdmLookUps::dsGLAcSub2},
    {"tblGLAcSub3", &TdmLookUps::tblGLAcSub3, "GLAcSub3.DAT", "SubAccountName1", kSubAccountFields,
     &TdmLookUps::dsGLAcSub3},
    {"tblPrice", &TdmLookUps::tblPrice, "Price.DAT", "", "PriceListID;ItemID;UnitPrice"},
    {"tblPriceLst", &TdmLookUps::tblPriceLst, "PriceLst.DAT", "PriceListName1", "PriceListID;PriceListName",
     &TdmLookUps::dsPriceLst},
    {"tblVendType", &TdmLookUps::tblVendType, "VendType.DAT", "TypeName1", "VendorTypeID;TypeName",
     &TdmLookUps::dsVendType},
    {"tblShipto", &TdmLookUps::tblShipto, "Shipto.DAT", "",
     "ShiptoID;CustomerID;ShipToName;ShipToAddressLine1;ShipToAddressLine2;ShipToCity;ShipToStateProv;ShipToZipCode;"
     "ShipToCountry;DefaultShipto"},
};
// clang-format on

void AddCalculated(kestro::TKESTROTable& table, const std::string& name, int size) {
  // The size should be the same constant that the field's handler passes to SetCut.
  table.AddField<plat::TStringField>(name, plat::fkCalculated, size);
}

std::string Text(plat::TDataSet& dataSet, const char* field) { return dataSet.FieldByName(field)->AsString(); }

// A day count, "0" when it is empty.
std::string Days(plat::TDataSet& dataSet, const char* field) {
  plat::TField* days = dataSet.FieldByName(field);
  // An empty NetDays gives "Net 0" rather than "Net" with nothing after it.
  return days->IsNull() ? "0" : days->AsString();
}

void SetCut(plat::TDataSet& dataSet, const char* field, const std::string& text, int length) {
  // Shorter text passes unchanged; longer text loses its end so that it fits the size given to
  // AddCalculated.
  dataSet.FieldByName(field)->SetAsString(text.substr(0, static_cast<std::size_t>(length)));
}

std::string SchemaTableName(const char* fileName) {
  const std::string name = fileName;
  // "Tax.DAT" gives "Tax". Without a dot, find returns npos and the whole name is kept.
  return name.substr(0, name.find('.'));
}

}  // namespace

// Adds the fields in the order of fieldNames, with types and sizes from the schema. An unknown
// table or column raises, so a misspelt name in kTables shows as soon as the module is made;
// fields before the bad name have been added by then.
void AddSchemaFields(plat::TDataSet& table, const std::string& tableName, const std::string& fieldNames) {
  const TSchemaTable* schema = FindCompanyTable(tableName);
  if (!schema)
    throw std::logic_error("No company table is named " + tableName);
  for (const std::string& name : plat::SplitFieldNames(fieldNames)) {
    const TSchemaColumn* column = schema->FindColumn(name);
    if (!column)
      throw std::logic_error("The company table " + tableName + " has no column " + name);
    std::unique_ptr<plat::TField> field = plat::CreateFieldOfType(column->Type);
    field->SetFieldName(name);
    if (column->Type == plat::ftString)
      field->SetSize(column->Size);
    // Ownership passes to the table, so field must not be used after this.
    table.AddFieldObject(std::move(field));
  }
}

std::string OneLineAddress(const std::vector<std::string>& parts) {
  // An empty list gives an empty line. The first part opens the line and each later one brings its
  // own comma, so an empty later part is skipped together with its comma: "A", "", "B" gives "A,
  // B".
  std::string line = parts.empty() ? std::string() : parts.front();
  for (std::size_t i = 1; i < parts.size(); ++i)
    if (!parts[i].empty())
      line += ", " + parts[i];
  return line;
}

TdmLookUps::TdmLookUps() {
  for (const TLookUpTable& entry : kTables) {
    auto table = std::make_unique<kestro::TKESTROTable>();
    table->SetName(entry.Component);
    // Every entry gets the same session and database names, so all the tables are tied to one
    // database.
    table->SetSessionName("mySession");
    table->SetDatabaseName("myDatabase");
    table->SetTableName(entry.TableName);
    table->SetIndexName(entry.Index);
    table->SetReadOnly(!entry.Writable);
    AddSchemaFields(*table, SchemaTableName(entry.TableName), entry.Fields);
    // Writes through the entry's member pointer: for "tblTax" this sets tblTax. The pointers here
    // and in tables_ do not own the table; ownedTables_ does.
    this->*entry.Member = table.get();
    tables_.push_back(table.get());
    if (entry.Source) {
      auto source = std::make_unique<plat::TDataSource>(table.get());
      // Drops the "tbl": "tblTax" gives "dsTax".
      source->SetName(std::string("ds") + (entry.Component + 3));
      this->*entry.Source = source.get();
      ownedSources_.push_back(std::move(source));
    }
    // Comes last because table is empty after the move. The object itself stays in place, so the
    // pointers handed out above remain good.
    ownedTables_.push_back(std::move(table));
  }
  // Must follow the loop, which sets the member pointers used here.
  AddCalculated(*tblSalesman, "FullName", kFullNameLength);
  AddCalculated(*tblCustomer, "Address", kAddressLength);
  AddCalculated(*tblVendor, "Address", kAddressLength);
  AddCalculated(*tblVendor, "Terms", kTermsLength);
  AddCalculated(*tblShipto, "ShiptoAddress", kAddressLength);
  // The handlers are static and take everything from the dataset passed in, so they do not depend
  // on this module.
  tblSalesman->OnCalcFields = tblSalesmanCalcFields;
  tblCustomer->OnCalcFields = tblCustomerCalcFields;
  tblVendor->OnCalcFields = tblVendorCalcFields;
  tblShipto->OnCalcFields = tblShiptoCalcFields;
  // Registered at the very end, so a constructor that raises leaves no pointer to a half-made
  // module.
  if (!dmLookUps)
    dmLookUps = this;
}

TdmLookUps::~TdmLookUps() {
  if (dmLookUps == this)
    dmLookUps = nullptr;
  // The sources let go of their tables before the tables go.
  ownedSources_.clear();
  // Closes the tables while all of them still exist; ownedTables_ frees the components afterwards.
  for (auto& table : ownedTables_)
    table->Close();
}

kestro::TKESTROTable* TdmLookUps::Table(const std::string& componentName) const {
  // Compares the component name, such as "tblTax", not the file name "Tax.DAT".
  for (kestro::TKESTROTable* table : tables_)
    if (table->Name() == componentName)
      return table;
  return nullptr;
}

plat::TDataSource* TdmLookUps::Source(const std::string& componentName) const {
  // Covers only entries listed with a source: "dsTax" is found, while "dsPrice" gives null because
  // tblPrice has none.
  for (const auto& source : ownedSources_)
    if (source->Name() == componentName)
      return source.get();
  return nullptr;
}

void TdmLookUps::tblCustomerCalcFields(plat::TDataSet& dataSet) {
  // The list order is the order in the line, so a text that is too long loses its end, the
  // country, first.
  SetCut(dataSet, "Address",
         OneLineAddress({Text(dataSet, "AddressLine1"), Text(dataSet, "AddressLine2"), Text(dataSet, "City"),
                         Text(dataSet, "StateProv"), Text(dataSet, "ZipCode"), Text(dataSet, "Country")}),
         kAddressLength);
}

void TdmLookUps::tblVendorCalcFields(plat::TDataSet& dataSet) {
  SetCut(dataSet, "Address",
         OneLineAddress({Text(dataSet, "AddressLine1"), Text(dataSet, "AddressLine2"), Text(dataSet, "City"),
                         Text(dataSet, "StateProv"), Text(dataSet, "ZipCode"), Text(dataSet, "Country")}),
         kAddressLength);
  std::string terms = "Terms: ";
  // The discount part appears only above zero: 2 percent in 10 days, net 30 and an empty delay
  // give "Terms: 2% 10   Net 30   Delay 0", and without a discount the line starts "Terms: Net
  // 30".
  if (dataSet.FieldByName("DiscPC")->AsFloat() > 0)
    terms += Text(dataSet, "DiscPC") + "% " + Days(dataSet, "DiscDays") + "   ";
  terms += "Net " + Days(dataSet, "NetDays") + "   Delay " + Days(dataSet, "DelayDays");
  SetCut(dataSet, "Terms", terms, kTermsLength);
}

void TdmLookUps::tblShiptoCalcFields(plat::TDataSet& dataSet) {
  SetCut(dataSet, "ShiptoAddress",
         OneLineAddress({Text(dataSet, "ShipToAddressLine1"), Text(dataSet, "ShipToAddressLine2"),
                         Text(dataSet, "ShipToCity"), Text(dataSet, "ShipToStateProv"), Text(dataSet, "ShipToZipCode"),
                         Text(dataSet, "ShipToCountry")}),
         kAddressLength);
}

void TdmLookUps::tblSalesmanCalcFields(plat::TDataSet& dataSet) {
  const std::string first = Text(dataSet, "FirstName");
  const std::string last = Text(dataSet, "LastName");
  // The space is added only when both names are there. With one missing, first + last is just the
  // other, and with none the result is empty.
  SetCut(dataSet, "FullName", !first.empty() && !last.empty() ? first + " " + last : first + last, kFullNameLength);
}

void FillKeyedBox(QComboBox* box, kestro::TKESTROTable* table, const char* keyField, const char* nameField) {
  // Emptied before the null test, so a missing table leaves an empty box instead of old rows.
  box->clear();
  if (!table)
    return;
  // A table opened here is left open.
  if (!table->Active())
    table->Open();
  // Rows come in the order of the table's index. The key goes in as item data, so currentData
  // gives back the id and not the text. The loop moves the table's current row and leaves it at
  // the end, so a caller that relies on the position must find its row again.
  for (table->First(); !table->Eof(); table->Next())
    box->addItem(plat::ToQString(table->FieldByName(nameField)->AsString()), table->FieldByName(keyField)->AsInteger());
}

}  // namespace qv7

// The lookup data module dmLookUps: 31 table components over the open
// company ("mySession", "myDatabase") that every business window shares as
// the sources of its lookup combos and lookup fields, each in name order
// (case ignored) where a window lists it. All are read-only but the order
// headers (their shipment and receipt counts) and the logo. None is open at
// start; a window opens what it needs, and closing the company closes them
// with the database's other datasets. Names, one-line addresses and vendor
// terms are computed here once for all windows. GUI thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

class QComboBox;

namespace kestro {
class TKESTROTable;
}
namespace plat {
class TDataSet;
class TDataSource;
}  // namespace plat

namespace qv7 {

// The lengths the computed texts are cut to.
inline constexpr int kFullNameLength = 60;
inline constexpr int kTermsLength = 60;
inline constexpr int kAddressLength = 100;

class TdmLookUps {
public:
  // Makes the components, closed; the first one made becomes dmLookUps.
  TdmLookUps();
  ~TdmLookUps();
  TdmLookUps(const TdmLookUps&) = delete;
  TdmLookUps& operator=(const TdmLookUps&) = delete;

  // Every table component in the module's order.
  const std::vector<kestro::TKESTROTable*>& Tables() const { return tables_; }
  // The component of that name ("tblTax"), or null.
  kestro::TKESTROTable* Table(const std::string& componentName) const;
  plat::TDataSource* Source(const std::string& componentName) const;

  kestro::TKESTROTable *tblTax, *tblSalesman, *tblCusType, *tblCurrency, *tblItem, *tblCustomer, *tblGLAccnt,
      *tblVendor, *tblBank, *tblItemType, *tblWarehse, *tblCarrier, *tblSOrdDet, *tblSOrder, *tblPOrdDet, *tblPOrder,
      *tblLogo, *tblResource, *tblItemMtl, *tblItemRes, *tblMOrder, *tblMOrdMtl, *tblMOrdRes, *tblVendItem,
      *tblGLAcSub1, *tblGLAcSub2, *tblGLAcSub3, *tblPrice, *tblPriceLst, *tblVendType, *tblShipto;
  plat::TDataSource *dsTax, *dsSalesman, *dsCusType, *dsCurrency, *dsCustomer, *dsGLAccnt, *dsVendor, *dsBank,
      *dsItem, *dsItemType, *dsWarehse, *dsCarrier, *dsLogo, *dsResource, *dsVendItem, *dsGLAcSub1, *dsGLAcSub2,
      *dsGLAcSub3, *dsPriceLst, *dsVendType;

  // The calculated fields of the current row.
  static void tblCustomerCalcFields(plat::TDataSet& dataSet);
  static void tblVendorCalcFields(plat::TDataSet& dataSet);
  static void tblShiptoCalcFields(plat::TDataSet& dataSet);
  static void tblSalesmanCalcFields(plat::TDataSet& dataSet);

private:
  std::vector<std::unique_ptr<kestro::TKESTROTable>> ownedTables_;
  std::vector<std::unique_ptr<plat::TDataSource>> ownedSources_;
  std::vector<kestro::TKESTROTable*> tables_;
};

// The one module of the program; null before it is made.
extern TdmLookUps* dmLookUps;
// The module; raises std::logic_error before it is made.
TdmLookUps& LookUps();

// Adds persistent data fields to a closed table component: the columns
// FieldNames (";"-separated) of the company table TableName ("Company"),
// typed and sized as the schema makes them. Raises std::logic_error for a
// table or column the schema lacks.
void AddSchemaFields(plat::TDataSet& table, const std::string& tableName, const std::string& fieldNames);

// The one-line address: the first line, then ", " and each later part that
// is not empty.
std::string OneLineAddress(const std::vector<std::string>& parts);

// Fills Box with a row of Table (opened when closed) each: NameField shown,
// KeyField's integer as the item's data.
void FillKeyedBox(QComboBox* box, kestro::TKESTROTable* table, const char* keyField, const char* nameField);

}  // namespace qv7

// The purchase order window frmPurchaseOrder ("Purchase Order"): one order
// to a vendor for the vendor's items, received into one warehouse (dates,
// carrier, freight, status, comments), and its lines in a grid. Each line
// is stored as it is left and the order amount follows at once; a line, and
// the order when it is stored, refuse a vendor item of another vendor. Once
// a receipt is counted the vendor, the number, the warehouse and the items
// are frozen, no line is added or deleted, and the order can no longer
// become a work sheet or be cancelled. OK stores the header; Cancel puts the
// lines back as they were at the first change, in one transaction.
// Modeless, one per order, freed when it closes. GUI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/purchase_orders/PurchaseOrderRecord.h"
#include "app/sales_orders/OrderWindow.h"

class QLabel;

namespace kestro {
class TKESTROQuery;
}
namespace plat {
class TField;
}

namespace qv7 {

inline constexpr const char* kPurchaseOrderCaption = "Purchase Order";

class TfrmPurchaseOrder : public TOrderWindow {
public:
  explicit TfrmPurchaseOrder(TfrmQV7& main);
  ~TfrmPurchaseOrder() override;

  // A new order, numbered from "ItemCtl"; raises the engine's error,
  // inserting nothing, when another workstation holds the table.
  void NewOrder();
  // Goes to the order; false when it is not there.
  bool OpenOrder(std::int32_t id);
  // True when a posted receipt of the order exists (read on opening and
  // when the status changes).
  bool HasPostedReceipt() const { return postedDocument_; }

  void btnVendorClick();
  void editVendorNoKey(char key);
  // Sets the vendor as the vendor search's OK does.
  void SetVendor(std::int32_t vendorID);
  // The vendor item search of the current column, started with FirstKey.
  void PickLineItem(char firstKey) override;
  // Sets the current line's vendor item as the search's OK does (a new
  // line when the grid is empty); the order takes the item's vendor when
  // it has none yet.
  void SetLineItem(std::int32_t vItemID);

  // Off while a copy fills the lines: no line checks, no amount kept.
  bool LineHandlers = true;

  kestro::TKESTROTable& tblPOrder() const { return *tblPOrder_; }
  kestro::TKESTROTable& tblPOrdDet() const { return *tblPOrdDet_; }
  QLineEdit* editVendorNo() const { return editVendorNo_; }
  QLabel* txtAddress() const { return txtAddress_; }

  // The grid's columns.
  enum { colQuantity, colItem, colDescription, colUnitCost, colAmount, colOverride, colReceived, colBackorder,
         colCompleted };
  // The grid's keys (Enter, Delete, Ctrl+Insert, Ctrl+Delete, Page Down);
  // Key becomes 0 when taken.
  void GridKeyDown(int& key, Qt::KeyboardModifiers modifiers) override;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void BuildFields();
  void BuildLineFields();
  void BuildWindow();
  void UpdateHeaderView();
  void tblPOrderNewRecord();
  void tblPOrderBeforePost();
  void tblPOrderVendorIDValidate(plat::TField& field);
  void LineBeforePost() override;
  void LineAfterPost() override;
  void LineAfterDelete() override;
  void tblPOrdDetCalcFields(plat::TDataSet& line);
  void tblPOrdDetVItemIDValidate(plat::TField& field);
  kestro::TKESTROTable& Header() const override;
  kestro::TKESTROTable& Lines() const override;
  void ReadSnapshot() override;
  void ClearSnapshot() override { snapshot_.clear(); }
  void RestoreLines(std::int32_t id) override;
  bool PostedDocumentExists(std::int32_t id) const override;
  plat::Currency LineAmount(const plat::TDataSet& line) const override;
  bool LineRulesOff() const override { return restoring_ || !LineHandlers; }
  void CheckBeforeStore() override;
  void Copying(bool on) override;

  std::unique_ptr<kestro::TKESTROTable> tblPOrder_, tblPOrdDet_;
  std::unique_ptr<kestro::TKESTROQuery> qryLastDetailLineNo_;
  std::unique_ptr<plat::TDataSource> dsPOrder_, dsPOrdDet_;
  QLineEdit* editVendorNo_ = nullptr;
  plat::TDBEdit* editRequestedReceiptDate_ = nullptr;
  QWidget *cboWarehouse_ = nullptr, *cboCarrier_ = nullptr;
  QLabel* txtAddress_ = nullptr;
  plat::Variant storedVendorID_;
  bool pickedByDescription_ = false;
  TPOrdDetRecords snapshot_;
};

// The list's Copy: a new order in a new dialog from order SourceID: a work
// sheet stays a work sheet and any other status becomes On Order; ordered
// by, vendor (through its check), warehouse, carrier, freight, comments and
// amount; each line with its Seq, quantity, vendor item, cost and override
// description, nothing received and not completed. The dialog is shown; a
// failure part way is raised with the dialog showing what was copied. Null
// when the source is gone.
TfrmPurchaseOrder* CopyPurchaseOrder(TfrmQV7& main, std::int32_t sourceID);

}  // namespace qv7

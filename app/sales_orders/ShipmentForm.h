// The shipment window frmShipment: one shipment against one sales order On
// Order, its header (order, date, period, warehouse, carrier, freight,
// description, bill of lading printed) and one line per order line with the
// quantity shipped, lot number, price and override description. The order
// is typed or picked in the order search (SalesOrderSearchForm.h); taking
// it moves the order's shipment count over at once (ShipmentRecord.h) and
// rebuilds the lines with the proposed quantities. Lines are stored as they
// are left and cannot be added or deleted by hand. Cancel moves the count
// back and puts the lines back as they were, in one transaction. A posted
// shipment is read-only. Modeless, one per shipment, freed when it closes.
// GUI thread only.
#pragma once

#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>

#include "app/sales_orders/ShipmentRecord.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace kestro {
class TKESTROTable;
}
namespace plat {
class TDBEdit;
class TDBGrid;
class TDataSource;
class TField;
}  // namespace plat

namespace qv7 {

class TfrmQV7;

class TfrmShipment : public QWidget {
public:
  explicit TfrmShipment(TfrmQV7& main);
  ~TfrmShipment() override;

  // A new shipment, its identifier from "ARInvCtl"; raises the engine's
  // error, inserting nothing, when another workstation holds the table.
  void NewShipment();
  // Goes to the shipment; false when it is not there.
  bool OpenShipment(std::int32_t id);

  // The order search's OK: takes order ID (0: none, nothing changes).
  void TakeOrder(std::int32_t orderID);
  void btnOrderNoClick();
  void btnOKClick();
  void btnCancelClick();
  bool FormCloseQuery();
  // The freight box chose Index (0 "Prepaid" .. 3 "Pick-up").
  void cboFrtPaymentMethodChange(int index);
  // The calendar on the shipped date.
  void btnShippedDateClick();

  std::int32_t ChosenOrderID() const { return chosenOrderID_; }
  kestro::TKESTROTable& tblShipment() const { return *tblShipment_; }
  kestro::TKESTROTable& tblShipDet() const { return *tblShipDet_; }
  plat::TDBGrid* DBGrid1() const { return grid_; }
  plat::TDBEdit* editOrderNo() const { return editOrderNo_; }
  plat::TDBEdit* editShippedDate() const { return editShippedDate_; }
  QComboBox* cboFrtPaymentMethod() const { return cboFrtPaymentMethod_; }
  QLabel* lblPosted() const { return lblPosted_; }

  enum { colQtyShipped, colQtyOnOrder, colItemNo, colDescription, colLotNo, colUnitPrice, colOverride };

protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

private:
  void BuildFields();
  void BuildWindow();
  void UpdateHeaderView();
  void HeaderIntoEdit();
  void TakeSnapshot();
  void ChooseOrder(plat::TDataSet& order);
  void tblShipmentNewRecord();
  void tblShipmentBeforeEdit();
  void tblShipmentBeforePost();
  void tblShipmentOrderNoValidate(plat::TField& field);
  void tblShipDetCalcFields(plat::TDataSet& line);
  void GridKeyDown(int& key, Qt::KeyboardModifiers modifiers);
  void Store();
  void Abandon();

  TfrmQV7& main_;
  std::unique_ptr<kestro::TKESTROTable> tblShipment_, tblShipDet_, tblSOrder_, tblSOrdDet_;
  std::unique_ptr<plat::TDataSource> dsShipment_, dsShipDet_;
  plat::TDBGrid* grid_ = nullptr;
  plat::TDBEdit *editOrderNo_ = nullptr, *editShippedDate_ = nullptr, *editGLPeriod_ = nullptr;
  QComboBox* cboFrtPaymentMethod_ = nullptr;
  QWidget* cboWarehouse_ = nullptr;
  QLabel *lblPosted_ = nullptr, *txtCustomer_ = nullptr, *txtShipto_ = nullptr, *lblInvoiceNo_ = nullptr;
  QLabel *txtShipToAddress_ = nullptr, *txtAddress_ = nullptr;
  QPushButton* btnCancel_ = nullptr;
  std::int32_t openingOrderID_ = 0;
  std::int32_t chosenOrderID_ = 0;
  bool shipmentSaved_ = false;
  bool closing_ = false;
  bool restoring_ = false;
  bool taking_ = false;
  bool fitted_ = false;
  std::optional<TShipDetRecords> snapshot_;
};

}  // namespace qv7

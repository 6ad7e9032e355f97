// The shipments list frmShipments ("Shipments"): every shipment, newest
// shipped first, in a read-only grid; the view Outstanding (no invoice
// number yet), the filter dialog frmShipmentsFilter (carrier, customer,
// warehouse, order number), the sorts, New and Edit (the shipment window),
// Delete (ShipmentRecord.h), Post (ShipmentsPostForm.h, offered again when
// the list closes with shipments unposted), the printed list TrptShipments
// and the bills of lading (BillsOfLadingPrintForm.h). One per open company,
// hidden when closed. GUI thread only.
#pragma once

#include <QDialog>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

#include "app/sales_orders/OrderList.h"
#include "app/shell/main/ModuleCommands.h"
#include "platform/report/Report.h"

class QAction;
class QComboBox;
class QLineEdit;

namespace kestro {
class TKESTRODatabase;
class TKESTROTable;
}  // namespace kestro
namespace plat {
class TDBGrid;
class TDataSource;
}  // namespace plat

namespace qv7 {

class TfrmQV7;
class TfrmShipment;

// The list's table (closed): "Shipment.DAT" on "ShippedDateOrderNoDESC"
// with the customer's CustomerNo, CustomerName, Phone and EMail, the
// warehouse's name, Periodppyyyy ("3/2026"), and Posted and
// BillOfLadingPrinted as "Yes" or "No".
std::unique_ptr<kestro::TKESTROTable> ShipmentListTable(const kestro::TKESTRODatabase& database,
                                                        const std::string& component);

class TfrmShipments : public TOrderList {
public:
  explicit TfrmShipments(TfrmQV7& main);

  TfrmShipment* mnuNewClick();
  TfrmShipment* mnuEditClick();
  // The posting dialog; the list is refreshed after OK.
  void mnuPostClick();
  void mnuPrintBillOfLadingClick();
  void mnuPrintBillsOfLadingClick();

  kestro::TKESTROTable& tblShipment() const { return Table(); }

protected:
  QWidget* OpenEntry(std::optional<std::int32_t> id) override;
  void DeleteRow(std::int32_t id) override;
  TOrderFilter FilterOf(bool outstanding, bool, bool filtered) const override;
  std::unique_ptr<plat::TReport> ListReport(const std::string& title, kestro::TKESTROTable*& rows) override;
  void AddFileItems(QMenu* file) override;
  void AddRecordItems(QMenu* records) override;
  void AddViewItems(QMenu* view) override;
  void AddPopupItems(QMenu* popup) override;
  void closeEvent(QCloseEvent* event) override;
};

// Shipments Filter: a carrier, a customer and a warehouse (0 for none) and
// an order number. Kept hidden between uses.
class TfrmShipmentsFilter : public TOrderListFilter {
public:
  explicit TfrmShipmentsFilter(TfrmQV7& main);
  void SetCarrierID(std::int32_t id) { Choose(0, id); }
  std::int32_t GetCarrierID() const { return Chosen(0); }
  void SetCustomerID(std::int32_t id) { Choose(1, id); }
  std::int32_t GetCustomerID() const { return Chosen(1); }
  void SetPartyID(std::int32_t id) override { SetCustomerID(id); }
  void SetWarehouseID(std::int32_t id) { Choose(2, id); }
  std::int32_t GetWarehouseID() const { return Chosen(2); }
  void SetOrderNo(const std::string& number);
  std::string GetOrderNo() const;
};

// The printout of the list as it stands: its own table takes the list's
// index, filter text and switch; printed also when empty.
class TrptShipments : public plat::TReport {
public:
  TrptShipments(const kestro::TKESTRODatabase& database, const std::string& title);
  ~TrptShipments() override;
  kestro::TKESTROTable& tblShipment() const { return *table_; }

private:
  std::unique_ptr<kestro::TKESTROTable> table_;
};

}  // namespace qv7

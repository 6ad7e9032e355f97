// The order search of the shipment window, frmSalesOrderSearch ("Order"):
// the sales orders On Order in order-number order with their customer's
// name, narrowed by a customer box (hint "Customer Filter") and searched by
// the order number typed in its find box; a click on a row chooses it.
// Made once per program run and kept. GUI thread only.
#pragma once

#include <QDialog>
#include <cstdint>
#include <memory>
#include <string>

class QComboBox;
class QLineEdit;

namespace kestro {
class TKESTROTable;
}
namespace plat {
class TDBGrid;
class TDataSource;
}  // namespace plat

namespace qv7 {

class TfrmQV7;

class TfrmSalesOrderSearch : public QDialog {
public:
  explicit TfrmSalesOrderSearch(TfrmQV7& main);
  ~TfrmSalesOrderSearch() override;

  // Goes to the order, or to the first one when it is not listed.
  void SetOrderID(std::int32_t orderID);
  // The selected order; 0 when the list is empty.
  std::int32_t GetOrderID() const;
  // Re-reads the orders.
  void RefreshOrders();
  // The customer box chose Index (0: every customer).
  void cboCustomerChange(int index);
  // The find box would read Text: goes to the first order whose number
  // begins with it; false (a beep, the key refused) when there is none.
  bool FindOrderNo(const std::string& text);

  kestro::TKESTROTable& tblSOrder() const { return *tblSOrder_; }
  QComboBox* cboCustomer() const { return cboCustomer_; }
  QLineEdit* editFind() const { return editFind_; }
  plat::TDBGrid* DBGrid1() const { return grid_; }

protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void FillCustomers();
  TfrmQV7& main_;
  std::unique_ptr<kestro::TKESTROTable> tblSOrder_;
  std::unique_ptr<plat::TDataSource> dsSOrder_;
  plat::TDBGrid* grid_ = nullptr;
  QComboBox* cboCustomer_ = nullptr;
  QLineEdit* editFind_ = nullptr;
};

// The one search of this run, made on first use.
TfrmSalesOrderSearch& SalesOrderSearch(TfrmQV7& main);

// Places Dialog just below Box, kept on the screen.
void PlaceBelow(QWidget* dialog, const QWidget* box);

}  // namespace qv7

// The sales orders list frmSalesOrders ("Sales Orders"): every order and
// quote, newest first, in a read-only grid, its views Outstanding (status
// 2) and Quotes (status 1), its filter dialog frmSalesOrdersFilter
// (customer, carrier), the find dialog "Find Sales Order", the sorts, New,
// Edit, Copy and Delete (order and lines in one transaction), the printed
// list TrptSalesOrders, and the prints of quotes, proforma invoices and
// picking slips (SalesOrderPrints.h). One per open company, hidden when
// closed. GUI thread only.
#pragma once

#include <QDialog>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/sales_orders/OrderList.h"
#include "app/shell/main/ModuleCommands.h"
#include "platform/report/Report.h"

class QAction;
class QComboBox;
class QLineEdit;
class QPushButton;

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
class TfrmSalesOrder;

// The list's table (closed): "SOrder.DAT" on "OrderDateOrderNoDESC" with
// the customer's CustomerNo, CustomerName, Phone and EMail, the status as
// its text and PkSlipPrinted as "Yes" or "No".
std::unique_ptr<kestro::TKESTROTable> SalesOrderListTable(const kestro::TKESTRODatabase& database,
                                                          const std::string& component);

// "Sales Orders (Outstanding, Filtered)" and so on, by the three marks.
std::string SalesOrdersCaption(bool outstanding, bool quotes, bool filtered);

// Find: the order number with a customer, the order number alone, or the
// customer's first order, on List as filtered and sorted. Raises the miss
// messages; false when nothing was given.
bool FindSalesOrder(plat::TDataSet& list, std::int32_t customerID, const std::string& customerName,
                    const std::string& orderNo);

class TfrmSalesOrders : public TOrderList {
public:
  explicit TfrmSalesOrders(TfrmQV7& main);

  TfrmSalesOrder* mnuNewClick();
  TfrmSalesOrder* mnuEditClick();
  TfrmSalesOrder* mnuCopyClick();
  void mnuPrintQuoteClick();
  void mnuPrintProformaInvoiceClick();
  void mnuPrintPkSlipClick();
  void mnuPrintPkSlipsClick();
  void btnFindClick() override;
  // The shipments seam: the shipments list filtered on the order number
  // once that window exists; nothing before.
  void mnuShipmentsClick();
  void UpdatePopup() override;

  kestro::TKESTROTable& tblSOrder() const { return Table(); }
  QAction* mnuQuotes() const { return Item("mnuQuotes"); }

protected:
  QWidget* OpenEntry(std::optional<std::int32_t> id) override;
  QWidget* CopyEntry(std::int32_t id) override;
  void DeleteRow(std::int32_t id) override;
  TOrderFilter FilterOf(bool outstanding, bool quotes, bool filtered) const override;
  std::unique_ptr<plat::TReport> ListReport(const std::string& title, kestro::TKESTROTable*& rows) override;
  void AddFileItems(QMenu* file) override;
  void AddViewItems(QMenu* view) override;
  void AddPopupItems(QMenu* popup) override;
};

// Sales Orders Filter: a customer and a carrier (0 for none). Kept hidden
// between uses, so its choices last while the program runs.
class TfrmSalesOrdersFilter : public TOrderListFilter {
public:
  explicit TfrmSalesOrdersFilter(TfrmQV7& main);
  void SetCustomerID(std::int32_t id) { Choose(0, id); }
  std::int32_t GetCustomerID() const { return Chosen(0); }
  void SetPartyID(std::int32_t id) override { SetCustomerID(id); }
  void SetCarrierID(std::int32_t id) { Choose(1, id); }
  std::int32_t GetCarrierID() const { return Chosen(1); }
};

// Find Sales Order: a customer by number (editCustomer) or by name
// (cboCustomer), an order number (editOrderNo); OK locates on the list and
// stays open with the miss message. Closing clears it.
class TfrmSalesOrdersFind : public QDialog {
public:
  TfrmSalesOrdersFind(TfrmSalesOrders& list, const kestro::TKESTRODatabase& database);
  void btnOKClick();
  void editCustomerChange();
  // A text that is no customer number: "Customer no. '...' not found".
  void editCustomerExit();
  std::int32_t SelectedCustomerID() const;
  QLineEdit* editCustomer() const { return editCustomer_; }
  QComboBox* cboCustomer() const { return cboCustomer_; }
  QLineEdit* editOrderNo() const { return editOrderNo_; }

protected:
  void hideEvent(QHideEvent* event) override;

private:
  TfrmSalesOrders& list_;
  QLineEdit *editCustomer_ = nullptr, *editOrderNo_ = nullptr;
  QComboBox* cboCustomer_ = nullptr;
};

// The printout of the list as it stands: its own table takes the list's
// index, filter text and switch; the summary "Report Total:" with the sum
// of the amounts (not printed without orders).
class TrptSalesOrders : public plat::TReport {
public:
  TrptSalesOrders(const kestro::TKESTRODatabase& database, const std::string& title);
  ~TrptSalesOrders() override;
  kestro::TKESTROTable& tblSOrder() const { return *table_; }

private:
  std::unique_ptr<kestro::TKESTROTable> table_;
};

}  // namespace qv7

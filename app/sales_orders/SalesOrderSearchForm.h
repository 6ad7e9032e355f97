// The searches of open orders ("Order"): the orders On Order of one kind
// (sales orders for the shipment window, purchase orders for the receipt
// window) in order-number order with their party's name, narrowed by a box
// of the parties that have such orders and searched by the order number
// typed in its find box; a click on a row chooses it. Each kind's search
// is made once per program run and kept. GUI thread only.
#pragma once

#include <QDialog>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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
class TdmLookUps;

// What one kind of order search reads and names.
struct TOrderSearchKind {
  const char* Name;        // "frmSalesOrderSearch"
  const char* Component;   // "tblSOrder"
  const char* File;        // "SOrder.DAT"
  const char* Schema;      // "SOrder"
  const char* NumberField; // "OrderNo", also its index
  const char* PartyField;  // "CustomerID"
  const char* PartyName;   // "CustomerName", read from the lookup module's PartyLookUp
  kestro::TKESTROTable* TdmLookUps::* PartyLookUp;
  const char* PartyBox;    // "cboCustomer"
  const char* Hint;        // "Customer Filter"
  std::vector<std::string> PartySql;  // the parties with open orders: identifier, name
  int NumberWidth, NameWidth;          // the grid's columns, before the screen scale
  int FindWidth = 0, PartyWidth = 0;   // the boxes likewise; 0: the layout's
};

class TOrderSearch : public QDialog {
public:
  TOrderSearch(TfrmQV7& main, const TOrderSearchKind& kind);
  ~TOrderSearch() override;

  // Goes to the order, or to the first one when it is not listed.
  void SetOrderID(std::int32_t orderID);
  // The selected order; 0 when the list is empty.
  std::int32_t GetOrderID() const;
  // Re-reads the orders.
  void RefreshOrders();
  // The party box chose Index (0: every party).
  void PartyChange(int index);
  // The find box would read Text: goes to the first order whose number
  // begins with it (case respected); false (a beep, the key refused) when
  // there is none.
  bool FindOrderNo(const std::string& text);

  kestro::TKESTROTable& Orders() const { return *orders_; }
  QComboBox* PartyBox() const { return cboParty_; }
  QLineEdit* editFind() const { return editFind_; }
  plat::TDBGrid* DBGrid1() const { return grid_; }

protected:
  // Every show fills the party box again, clears the choice (all open
  // orders), clears the find box and focuses it.
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void FillParties();
  TfrmQV7& main_;
  const TOrderSearchKind& kind_;
  std::unique_ptr<kestro::TKESTROTable> orders_;
  std::unique_ptr<plat::TDataSource> source_;
  plat::TDBGrid* grid_ = nullptr;
  QComboBox* cboParty_ = nullptr;
  QLineEdit* editFind_ = nullptr;
};

// The order search of the shipment window, frmSalesOrderSearch, over the
// sales orders with a customer box (hint "Customer Filter").
class TfrmSalesOrderSearch : public TOrderSearch {
public:
  explicit TfrmSalesOrderSearch(TfrmQV7& main);
  void cboCustomerChange(int index) { PartyChange(index); }
  kestro::TKESTROTable& tblSOrder() const { return Orders(); }
  QComboBox* cboCustomer() const { return PartyBox(); }
};

// The one search of this run, made on first use.
TfrmSalesOrderSearch& SalesOrderSearch(TfrmQV7& main);

// Places Dialog just below Box, kept on the screen.
void PlaceBelow(QWidget* dialog, const QWidget* box);

}  // namespace qv7

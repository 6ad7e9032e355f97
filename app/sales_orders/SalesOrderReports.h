// The sales order reports of the sales order reports wizard: Order Status
// (each order with its shipments), Order Detail (each order's lines with
// the quantity on back order) and Backorders by Item (the open back orders
// per item with its stock on hand). The order reports share one shape,
// which the purchase order reports take too: per order, the order's
// columns on its first row only, a separator after an order of several
// rows, and the count of orders. Back orders are computed, never stored.
// Each is made for one preview and freed with it. GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/ledger/ReportSupport.h"
#include "platform/report/Report.h"

namespace kestro {
class TKESTRODatabase;
class TKESTROQuery;
class TKESTROTable;
}  // namespace kestro

namespace qv7 {

// The quantities' display mask of the order reports.
inline constexpr const char* kOrderQuantityFormat = "#,###,##0.####;(#,###,##0.####)";

// Whether an order has a posted row in a table of its shipments or
// receipts (Table, with an "OrderID" index), each order looked up once.
class TPostedOrders {
public:
  TPostedOrders(const kestro::TKESTRODatabase& database, const std::string& table);
  ~TPostedOrders();
  bool Posted(std::int32_t orderID);

private:
  std::unique_ptr<kestro::TKESTROTable> rows_;
  std::map<std::int32_t, bool> known_;
};

// The names of a small table's rows by their ID, read once.
std::map<std::int32_t, std::string> ReadNames(const kestro::TKESTRODatabase& database, const char* table,
                                              const char* key, const char* name);

// A report over one query of order rows, grouped by OrderID. Line 2 of the
// query takes the wizard's conditions.
class TOrderReport : public plat::TReport {
public:
  TOrderReport(const kestro::TKESTRODatabase& database, const std::string& title);
  ~TOrderReport() override;
  kestro::TKESTROQuery& Query() const { return *query_; }
  // The selection line under the title.
  std::string lblSelection;

protected:
  // A column: its heading, place, width and text; an order column prints
  // on the order's first row only.
  void AddColumn(const char* heading, double left, double width, std::function<std::string()> text,
                 bool orderColumn, plat::TReportAlignment alignment = plat::TReportAlignment::Left);
  // Sets the query's lines and opens it (the count of orders restarts).
  void OpenOrders(const std::vector<std::string>& lines);
  // The query's field of that name, found once while its fields stand.
  plat::TField* Field(const char* name) const;
  std::string Text(const char* field) const;
  std::string Date(const char* field) const;
  std::string Quantity(double value) const;
  // The name Names holds for the ID in Field of the current row (empty
  // when none); Names must outlive the report's layout.
  std::function<std::string()> NameOf(const std::map<std::int32_t, std::string>& names, const char* field) const;

  const kestro::TKESTRODatabase& database_;
  std::unique_ptr<kestro::TKESTROQuery> query_;

private:
  mutable plat::TReportFields fields_;
  int orderRows_ = 0, orders_ = 0;
  mutable TReportDateTexts dates_;
};

// The status box's choice (0: none) and the chosen rows' IDs and names
// (0: none) of the sales order reports.
struct TSOReportSelection {
  int Status = 0;
  std::int32_t CustomerID = 0, ItemID = 0, ItemTypeID = 0;
  std::string CustomerName, ItemText, TypeName;
};

class TrptSalesOrderStatus : public TOrderReport {
public:
  explicit TrptSalesOrderStatus(const kestro::TKESTRODatabase& database);
  // Status, customer and item (orders holding a line of it, whole).
  void Select(const TSOReportSelection& selection);
  kestro::TKESTROQuery& qrySOrder() const { return *query_; }

private:
  std::map<std::int32_t, std::string> customers_, warehouses_;
};

class TrptSalesOrderDetail : public TOrderReport {
public:
  explicit TrptSalesOrderDetail(const kestro::TKESTRODatabase& database);
  // Status, customer and item (that item's lines only).
  void Select(const TSOReportSelection& selection);
  kestro::TKESTROQuery& qrySOrder() const { return *query_; }
  // The current line's back order, 0 when none.
  double QtyOnBackorder();

private:
  struct TCustomer {
    std::string Name;
    bool AllowBackorders = false;
  };
  struct TItem {
    std::string Description;
    bool Backorderable = false;
  };
  std::map<std::int32_t, TCustomer> customers_;
  std::map<std::int32_t, TItem> items_;
  TPostedOrders shipments_;
};

class TrptBackordersByItem : public plat::TReport {
public:
  explicit TrptBackordersByItem(const kestro::TKESTRODatabase& database);
  ~TrptBackordersByItem() override;
  // Customer, item type and item, on the On Order orders.
  void Select(const TSOReportSelection& selection);
  kestro::TKESTROQuery& qrySOrder() const { return *query_; }
  std::string lblSelection;

private:
  double RowBackorder();
  std::unique_ptr<kestro::TKESTROQuery> query_;
  std::unique_ptr<kestro::TKESTROTable> balances_;
  std::map<std::int32_t, std::string> customerNames_;
  std::map<std::int32_t, bool> allowBackorders_;
  TPostedOrders shipments_;
  bool printing_ = false;
  double backorder_ = 0, itemTotal_ = 0, onHand_ = 0;
  int itemRows_ = 0, items_ = 0;
};

// The wizards' selection line: Pieces that are set joined by five blanks.
std::string JoinSelection(const std::vector<std::string>& pieces);

}  // namespace qv7

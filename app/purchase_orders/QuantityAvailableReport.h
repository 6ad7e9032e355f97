// The quantity available report TrptQuantityAvailable ("Quantity
// Available"): for every item of a stocked item type, its stock on hand
// less what was shipped but not invoiced, then each open order row of the
// item (sales order lines, purchase order lines in stock units,
// manufacturing products, materials still needed and materials already
// used) in date order with the running balance, "***" wherever the balance
// falls below the item's minimum. The below-minimum mode leaves out the
// items whose projection never falls below their minimum. The wizards that
// launch it patch the six WHERE lines of qryItem (QuantityAvailableLines)
// and set the selection line. Previewed, freed when the preview closes. GUI
// thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/ledger/ReportSupport.h"
#include "platform/report/Report.h"

namespace kestro {
class TKESTRODatabase;
class TKESTROQuery;
class TKESTROTable;
}  // namespace kestro

namespace plat {
class TField;
}

namespace qv7 {

// The WHERE lines of qryItem (counted from 0) a wizard appends its item
// type and item conditions to.
inline constexpr int kQuantityAvailableWhereLines[] = {6, 16, 27, 36, 46, 57};

// The 59 lines of qryItem.
std::vector<std::string> QuantityAvailableLines();

// What the quantity of one order row reads.
struct TAvailableRow {
  std::string OrderType;  // "IT", "SO", "PO", "MO", "MM", "MA"
  double QtyOrdered = 0;
  double QtyShipped = 0;  // received for "PO" and "MO", WastePC for "MM"
  bool Completed = false;
  bool Backorderable = false;    // the item's
  bool AllowBackorders = false;  // the customer's ("SO")
  bool Posted = false;           // a posted shipment ("SO") or receipt ("PO") of the order
};
// The row's change of the item's balance: minus what a sales order line
// still takes, plus what a purchase order line still brings, plus a
// product still to come, minus a material still needed (its waste added),
// plus a material already used; 0 for the item's own row.
double AvailableQuantity(const TAvailableRow& row);

// Value in Format, one of the report's "#,###,##0.####" quantity formats,
// as the general formatter writes it. Whole quantities, nearly all, are
// grouped from their digits: two texts per printed row made by the general
// formatter were a tenth of the layout.
std::string QuantityAvailableText(const char* format, double value);

class TrptQuantityAvailable : public plat::TReport {
public:
  explicit TrptQuantityAvailable(const kestro::TKESTRODatabase& database);
  ~TrptQuantityAvailable() override;

  // The wizards' choices: an item type (" AND (I.ItemTypeID = " + id + ")"
  // on the six lines, "Type: " + name on the selection line), an item
  // (" AND (I.ItemID = " + id + ")", "Item: " + its text) and the
  // below-minimum mode ("Below Minimum").
  void SelectItemType(std::int32_t typeID, const std::string& typeName);
  void SelectItem(std::int32_t itemID, const std::string& itemText);
  void SelectBelowMinimum(bool below);
  // Opens qryItem (before a layout).
  void OpenItems();

  kestro::TKESTROQuery& qryItem() const { return *qryItem_; }
  std::string lblSelection;
  bool BelowMinimum = false;

private:
  void PatchWhere(const std::string& condition);
  void AddSelection(const std::string& text);
  bool OrderPosted(const std::string& type, std::int32_t orderID);
  void ItemHeading();
  // qryItem's fields as the bands read them, found again at each open
  // (qryOrders' order fields alike).
  struct TItemFields {
    plat::TField *OrderType = nullptr, *ItemID = nullptr, *ItemNo = nullptr, *ItemDescription = nullptr,
                 *Backorderable = nullptr, *MinimumQty = nullptr, *OrderID = nullptr, *QtyOrdered = nullptr,
                 *QtyShipped = nullptr, *Completed = nullptr, *OrderNo = nullptr, *RequestedDate = nullptr,
                 *CustVendID = nullptr, *TypeName = nullptr;
  };
  const TItemFields& Fields();
  // The quantity Row (of the kind Kind, read once by the caller) adds to
  // its item's balance.
  double RowQuantity(const TItemFields& row, const std::string& kind, bool backorderable);

  std::unique_ptr<kestro::TKESTROQuery> qryItem_, qryOrders_;
  std::unique_ptr<kestro::TKESTROTable> balances_, shipments_, receipts_;
  // Read whole at their first use in a run, one pass each instead of a key
  // range per item or order: each item's balance, the orders with a posted
  // shipment ('S') or receipt ('P').
  std::unordered_map<std::int32_t, double> itemBalances_;
  std::unordered_set<std::int32_t> postedOrders_[2];
  bool balancesRead_ = false, postedRead_[2] = {false, false};
  TItemFields fields_;
  bool fieldsFound_ = false;
  TReportDateTexts dates_;
  double balance_ = 0;
  // The item's minimum, read once at its heading: every row of the item
  // compares its balance with it.
  double minimum_ = 0;
  // The printed row's order number and kind, read once for its texts.
  std::string rowOrderNo_, rowKind_;
  int printedRows_ = 0;
  bool selected_ = true;
};

}  // namespace qv7

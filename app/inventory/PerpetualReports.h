// The perpetual inventory reports: the movement of stock in one fiscal
// period, worked back from the present quantity on hand in "IBalance"
// through the history rows of "IHist" from that period on, read by key
// ranges of the history's (item, year, period) index, one per item (the
// per-warehouse forms split it by warehouse), so that the cost follows the
// history after the period and not the whole history. Four detail forms list the period's rows with a
// running balance; two summaries give one line per item. They read only.
// GUI thread only (the routines also run without windows).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/inventory/InvValueReports.h"
#include "app/ledger/EntrySupport.h"
#include "app/ledger/ReportSupport.h"
#include "platform/data/MemoryDataSet.h"

namespace kestro {
class TKESTRODatabase;
class TKESTROTable;
}  // namespace kestro
namespace plat {
class TField;
}

namespace qv7 {

// The history's key order a walk reads it in.
enum class TPerpetualKeys { Item, ItemWarehouse };
// "IHist" opened on the index of Keys ("ItemIDPeriodDate" or
// "ItemIDWhseIDPeriodDate"), read-only. Owned by the caller.
std::unique_ptr<kestro::TKESTROTable> PerpetualHistory(const kestro::TKESTRODatabase& database,
                                                       const std::string& component, TPerpetualKeys keys);

// One row of the report's query: the item, its warehouse (with Item keys:
// the chosen warehouse, 0 for all, whose history alone counts) and the
// quantity on hand now.
struct TPerpetualRow {
  std::int32_t ItemID = 0;
  std::int32_t WarehouseID = 0;
  double OnHand = 0;
};

// The history fields a walk reads, found once for a table.
struct TPerpetualFields {
  explicit TPerpetualFields(kestro::TKESTROTable& history);
  plat::TField *Warehouse, *Year, *Period, *Type, *Quantity, *Date, *Description;
};

struct TPerpetualLine {
  plat::TDateTime TransDate = 0;
  std::string Description;
  int TransType = 0;
  double Quantity = 0;
  double Balance = 0;  // after the row
};
// One history row as the walks read it; the description only for rows of
// the period (and only when asked for).
struct TPerpetualMove {
  std::int32_t Warehouse = 0;
  int Year = 0, Period = 0, Type = 0;
  double Quantity = 0;
  bool DateGiven = false;
  plat::TDateTime Date = 0;
  std::string Description;
};

// The rows of Row's item (and warehouse with ItemWarehouse keys) from the
// start of Period on, in key order, read through a key range.
std::vector<TPerpetualMove> PerpetualMoves(kestro::TKESTROTable& history, const TPerpetualFields& fields,
                                           TPerpetualKeys keys, const TPerpetualRow& row, TPeriod period,
                                           bool withDescriptions);

// The quantity at the start of Period (OnHand with every history row of
// Period and later backed out) and the rows of Period in key (date) order
// with the running balance from it, read in one walk.
struct TPerpetualDetail {
  double Opening = 0;
  std::vector<TPerpetualLine> Lines;
};
TPerpetualDetail PerpetualDetail(kestro::TKESTROTable& history, TPerpetualKeys keys, const TPerpetualRow& row,
                                 TPeriod period);
// The same from the rows of a walk (PerpetualMoves).
TPerpetualDetail PerpetualDetail(const std::vector<TPerpetualMove>& moves, TPerpetualKeys keys,
                                 const TPerpetualRow& row, TPeriod period);

// One walk of an item's history from Period on (Item keys), split by
// warehouse: for each warehouse with history there, the stock it moved
// (to back out of that warehouse's quantity on hand) and the period's rows
// in key order. A warehouse missing from the result has neither.
struct TPerpetualMoves {
  double Movement = 0;
  std::vector<TPerpetualLine> Lines;
};
std::unordered_map<std::int32_t, TPerpetualMoves> PerpetualMovesByWarehouse(const std::vector<TPerpetualMove>& moves,
                                                                            TPeriod period);

struct TPerpetualSummary {
  double Opening = 0, Receipts = 0, Adjustments = 0, Sales = 0, Usage = 0, Closing = 0;
  bool operator==(const TPerpetualSummary&) const = default;
};
// One summary line (history on Item keys).
TPerpetualSummary SummarizePerpetual(kestro::TKESTROTable& history, const TPerpetualRow& row, TPeriod period);
TPerpetualSummary SummarizePerpetual(const std::vector<TPerpetualMove>& moves, const TPerpetualRow& row,
                                     TPeriod period);

// Every item's history from the start of Period on, read in one walk of
// "IHist" on its "PeriodDateDESC" index (open on it): the rows a key range
// per item would give, without a range per item. An item two of whose rows
// are equal in period and date is marked Tied: only its own index orders
// them, so its rows are read through its key range instead.
class TPerpetualHistoryFrom {
public:
  TPerpetualHistoryFrom(kestro::TKESTROTable& byPeriod, TPeriod period, bool withDescriptions);
  struct TItemHistory {
    std::vector<TPerpetualMove> Moves;
    bool Tied = false;
  };
  // Null for an item without history from Period on.
  const TItemHistory* Find(std::int32_t itemID) const;

private:
  std::unordered_map<std::int32_t, TItemHistory> items_;
};

// A quantity as the reports print it: plain, up to 15 significant digits.
std::string PerpetualQuantityText(double quantity);

enum class TPerpetualForm { ByItem, ByItemWhse, ByTypeItem, ByTypeItemWhse, SummaryByItem, SummaryByTypeItem };

class TrptPerpetual : public TInvQueryReport {
public:
  TrptPerpetual(const kestro::TKESTRODatabase& database, TPerpetualForm form);
  ~TrptPerpetual() override;
  // The wizard's values, handed over before the query opens.
  void SetPeriod(int period, int year) { period_ = {year, period}; }
  void SetWarehouseID(std::int32_t warehouseID) { warehouseID_ = warehouseID; }
  TPerpetualForm Form() const { return form_; }
  // Opens the query afresh, the history read again.
  void Select() override;

private:
  TPerpetualRow CurrentRow() const;
  TPerpetualDetail CurrentDetail();
  // The history of Row's item from the period on, in its index's order.
  const std::vector<TPerpetualMove>& MovesOf(const TPerpetualRow& row);
  TPerpetualForm form_;
  TPeriod period_;
  std::int32_t warehouseID_ = 0;
  std::unique_ptr<kestro::TKESTROTable> history_;
  std::unique_ptr<TPerpetualFields> fields_;
  // The history by period, walked once per layout from the period on.
  std::unique_ptr<kestro::TKESTROTable> byPeriod_;
  std::unique_ptr<TPerpetualHistoryFrom> historyFrom_;
  std::vector<TPerpetualMove> tiedMoves_;
  // Per-warehouse forms: the current item's history, walked once for all
  // its warehouse rows (the query keeps an item's rows together).
  std::int32_t movesItem_ = 0;
  bool movesRead_ = false;
  std::unordered_map<std::int32_t, TPerpetualMoves> moves_;
  TReportDateTexts dates_;
  plat::TMemoryDataSet lines_;
  double opening_ = 0;
  TPerpetualSummary summary_;
  plat::TField *itemField_ = nullptr, *warehouseField_ = nullptr, *onHandField_ = nullptr;
  bool itemShown_ = false;  // per-warehouse forms: the item's number printed
};

#define QV7_PERPETUAL_FORM(Name, Form)                                                       \
  class Name : public TrptPerpetual {                                                        \
  public:                                                                                    \
    explicit Name(const kestro::TKESTRODatabase& database) : TrptPerpetual(database, Form) {} \
  };
QV7_PERPETUAL_FORM(TrptPerpetualByItem, TPerpetualForm::ByItem)
QV7_PERPETUAL_FORM(TrptPerpetualByItemWhse, TPerpetualForm::ByItemWhse)
QV7_PERPETUAL_FORM(TrptPerpetualByTypeItem, TPerpetualForm::ByTypeItem)
QV7_PERPETUAL_FORM(TrptPerpetualByTypeItemWhse, TPerpetualForm::ByTypeItemWhse)
QV7_PERPETUAL_FORM(TrptPerpetualSummaryByItem, TPerpetualForm::SummaryByItem)
QV7_PERPETUAL_FORM(TrptPerpetualSummaryByTypeItem, TPerpetualForm::SummaryByTypeItem)
#undef QV7_PERPETUAL_FORM

}  // namespace qv7

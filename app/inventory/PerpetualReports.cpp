/*
 * Works a period's opening stock backwards from the stock on hand: the movements from that period
 * to the end of the history are taken off, then running balances go forward through the period's
 * lines. The report's query yields a row per item or per item and warehouse. Before a row prints,
 * a handler fetches the item's moves and stores the totals or lines that the labels and the
 * sub-detail then show. One pass over the history, made when the first row needs it, serves the
 * run; Select discards it, so it must be called before each run.
 */
#include "app/inventory/PerpetualReports.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "app/inventory/InventoryLedger.h"
#include "app/ledger/ReportSupport.h"
#include "app/shell/main/LookUpsData.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROTable.h"
#include "engine/query/KESTROQuery.h"
#include "platform/data/FormatSettings.h"
#include "platform/data/DateTime.h"
#include "platform/data/Field.h"
#include "platform/data/StandardFields.h"

namespace qv7 {

namespace {

// Ranges History on Row's item (and warehouse with ItemWarehouse keys)
// from the start of Period to the end of its history, on the first row.
void RangePerpetual(kestro::TKESTROTable& history, TPerpetualKeys keys, const TPerpetualRow& row, TPeriod period) {
  // The end key stops at the item, or at the warehouse, and so takes in every later period. For
  // item 7 from 2024/5 the range runs from (7, 2024, 5) to (7). The values must follow the order
  // of the index that PerpetualHistory sets.
  std::vector<plat::Variant> start{plat::Variant(row.ItemID)}, end{plat::Variant(row.ItemID)};
  if (keys == TPerpetualKeys::ItemWarehouse) {
    start.emplace_back(row.WarehouseID);
    end.emplace_back(row.WarehouseID);
  }
  start.emplace_back(period.Year);
  start.emplace_back(period.Period);
  history.SetRange(start, end);
  // A changed range is already on its first row.
  if (!history.Bof())
    history.First();
}

// Each line's balance after it, from the opening.
void RunBalances(TPerpetualDetail& detail) {
  // An opening of 85 followed by movements of +20 and -5 gives balances of 105 and 100. Opening
  // must be final before this runs.
  double balance = detail.Opening;
  for (TPerpetualLine& line : detail.Lines) {
    balance += OnHandMovement(line.TransType, line.Quantity);
    line.Balance = balance;
  }
}

// Under the Item keys the moves cover all warehouses of the item, so a row for one warehouse has
// to drop the others here. Warehouse 0 stands for all of them. Under the ItemWarehouse keys the
// range has already done this.
bool OfAnotherWarehouse(TPerpetualKeys keys, const TPerpetualRow& row, const TPerpetualMove& move) {
  return keys == TPerpetualKeys::Item && row.WarehouseID != 0 && move.Warehouse != row.WarehouseID;
}

bool InPeriod(const TPerpetualMove& move, TPeriod period) {
  return move.Year == period.Year && move.Period == period.Period;
}

// The description is read only for rows of the period, because later rows are never listed and
// serve just to back out the stock. DateGiven keeps an empty date distinct from a real one for the
// sorting.
TPerpetualMove ReadMove(const TPerpetualFields& fields, TPeriod period, bool withDescription) {
  TPerpetualMove move;
  move.Warehouse = fields.Warehouse->AsInteger();
  move.Year = fields.Year->AsInteger();
  move.Period = fields.Period->AsInteger();
  move.Type = fields.Type->AsInteger();
  move.Quantity = fields.Quantity->AsFloat();
  move.DateGiven = !fields.Date->IsNull();
  move.Date = fields.Date->AsDateTime();
  if (withDescription && InPeriod(move, period))
    move.Description = fields.Description->AsString();
  return move;
}

const char* PerpetualTitle(TPerpetualForm form) {
  switch (form) {
    case TPerpetualForm::ByItem:
      return "Perpetual Inventory by Item";
    case TPerpetualForm::ByItemWhse:
      return "Perpetual Inventory by Item /Warehouse";
    case TPerpetualForm::ByTypeItem:
      return "Perpetual Inventory by Type /Item";
    case TPerpetualForm::ByTypeItemWhse:
      return "Perpetual Inventory by Type /Item /Warehouse";
    case TPerpetualForm::SummaryByItem:
      return "Perpetual Inventory Summary by Item";
    case TPerpetualForm::SummaryByTypeItem:
      break;
  }
  return "Perpetual Inventory Summary by Type /Item";
}

// The item forms sum the stock over the warehouses as ItemQtyOnHand, while the warehouse forms
// take QtyOnHand from each balance row. The outer joins keep a balance whose item, warehouse or
// type is not found. The ordering brings the rows of an item, and of a type, together for the
// report's groups.
std::vector<std::string> PerpetualSql(TPerpetualForm form) {
  switch (form) {
    case TPerpetualForm::ByItem:
    case TPerpetualForm::SummaryByItem:
      return {"SELECT B.ItemID, Sum(B.QtyOnHand) ItemQtyOnHand, I.ItemNo, I.ItemDescription",
              "FROM IBalance B LEFT OUTER JOIN Item I ON B.ItemID = I.ItemID ", "",
              "GROUP BY B.ItemID, I.ItemNo, I.ItemDescription", "ORDER BY I.ItemNo"};
    case TPerpetualForm::ByItemWhse:
      return {"SELECT B.ItemID, B.WarehouseID, B.QtyOnHand, I.ItemNo, I.ItemDescription, W.WarehouseName",
              "FROM IBalance B LEFT OUTER JOIN Item I ON B.ItemID = I.ItemID LEFT OUTER JOIN Warehse W ON "
              "B.WarehouseID = W.WarehouseID",
              "", "ORDER BY I.ItemNo, W.WarehouseName"};
    case TPerpetualForm::ByTypeItem:
    case TPerpetualForm::SummaryByTypeItem:
      return {"SELECT B.ItemID, Sum(B.QtyOnHand) ItemQtyOnHand, I.ItemNo, I.ItemDescription, I.ItemTypeID, T.TypeName",
              std::string("FROM IBalance B LEFT OUTER JOIN Item I ON B.ItemID = I.ItemID LEFT OUTER JOIN ItemType T ON "
                          "I.ItemTypeID = T.ItemTypeID") +
                  (form == TPerpetualForm::ByTypeItem ? " " : ""),
              "", "GROUP BY B.ItemID, I.ItemNo, I.ItemDescription, I.ItemTypeID, T.TypeName",
              "ORDER BY T.TypeName, I.ItemNo"};
    case TPerpetualForm::ByTypeItemWhse:
      break;
  }
  return {"SELECT B.ItemID, B.WarehouseID, B.QtyOnHand, I.ItemNo, I.ItemDescription, W.WarehouseName, I.ItemTypeID, "
          "T.TypeName",
          "FROM IBalance B LEFT OUTER JOIN Item I ON B.ItemID = I.ItemID LEFT OUTER JOIN Warehse W ON B.WarehouseID "
          "= W.WarehouseID LEFT OUTER JOIN ItemType T ON I.ItemTypeID = T.ItemTypeID",
          "", "ORDER BY T.TypeName, I.ItemNo, W.WarehouseName"};
}

bool PerWarehouseForm(TPerpetualForm form) {
  return form == TPerpetualForm::ByItemWhse || form == TPerpetualForm::ByTypeItemWhse;
}
bool SummaryForm(TPerpetualForm form) {
  return form == TPerpetualForm::SummaryByItem || form == TPerpetualForm::SummaryByTypeItem;
}
bool TypeForm(TPerpetualForm form) {
  return form == TPerpetualForm::ByTypeItem || form == TPerpetualForm::ByTypeItemWhse ||
         form == TPerpetualForm::SummaryByTypeItem;
}

}  // namespace

// The index has to match keys: RangePerpetual passes the year and period straight after the item
// for Item, but after the warehouse for ItemWarehouse.
std::unique_ptr<kestro::TKESTROTable> PerpetualHistory(const kestro::TKESTRODatabase& database,
                                                       const std::string& component, TPerpetualKeys keys) {
  auto history = LedgerTable(database, component, "IHist.DAT");
  history->SetIndexName(keys == TPerpetualKeys::Item ? "ItemIDPeriodDate" : "ItemIDWhseIDPeriodDate");
  history->SetReadOnly(true);
  history->Open();
  return history;
}

// The fields are looked up by name once, so reading a row needs no name search. The object serves
// only the table it was made from.
TPerpetualFields::TPerpetualFields(kestro::TKESTROTable& history)
    : Warehouse(history.FieldByName("WarehouseID")),
      Year(history.FieldByName("GLYear")),
      Period(history.FieldByName("GLPeriod")),
      Type(history.FieldByName("TransType")),
      Quantity(history.FieldByName("Quantity")),
      Date(history.FieldByName("TransDate")),
      Description(history.FieldByName("TransDescription")) {}

// Needs a history opened by PerpetualHistory with the same keys, and fields made from that same
// table. It leaves the table at the end of the range, with the range still set.
std::vector<TPerpetualMove> PerpetualMoves(kestro::TKESTROTable& history, const TPerpetualFields& fields,
                                           TPerpetualKeys keys, const TPerpetualRow& row, TPeriod period,
                                           bool withDescriptions) {
  RangePerpetual(history, keys, row, period);
  std::vector<TPerpetualMove> moves;
  for (; !history.Eof(); history.Next())
    moves.push_back(ReadMove(fields, period, withDescriptions));
  return moves;
}

TPerpetualDetail PerpetualDetail(kestro::TKESTROTable& history, TPerpetualKeys keys, const TPerpetualRow& row,
                                 TPeriod period) {
  return PerpetualDetail(PerpetualMoves(history, TPerpetualFields(history), keys, row, period, true), keys, row,
                         period);
}

TPerpetualDetail PerpetualDetail(const std::vector<TPerpetualMove>& moves, TPerpetualKeys keys,
                                 const TPerpetualRow& row, TPeriod period) {
  // The period's rows come first in key order and are listed; every row is
  // backed out of the stock for the opening.
  TPerpetualDetail detail;
  detail.Opening = row.OnHand;
  for (const TPerpetualMove& move : moves) {
    if (OfAnotherWarehouse(keys, row, move))
      continue;
    // With 100 on hand, a movement of +20 in the period and one of -5 after it, the opening is 100
    // - 20 + 5 = 85. The listed line then shows 105, and the later -5 leads back to the 100 on
    // hand.
    detail.Opening -= OnHandMovement(move.Type, move.Quantity);
    // The balance stays 0 for now, because the opening is not known until the last move has been
    // backed out.
    if (InPeriod(move, period))
      detail.Lines.push_back({move.Date, move.Description, move.Type, move.Quantity, 0});
  }
  RunBalances(detail);
  return detail;
}

// Gathers in one walk what the warehouse rows of an item need: the total movement to take off each
// one's stock, and its lines of the period. The balances in these lines stay 0, since they depend
// on an opening that only the row's stock can give.
std::unordered_map<std::int32_t, TPerpetualMoves> PerpetualMovesByWarehouse(const std::vector<TPerpetualMove>& moves,
                                                                            TPeriod period) {
  std::unordered_map<std::int32_t, TPerpetualMoves> byWarehouse;
  for (const TPerpetualMove& move : moves) {
    TPerpetualMoves& warehouse = byWarehouse[move.Warehouse];
    warehouse.Movement += OnHandMovement(move.Type, move.Quantity);
    if (InPeriod(move, period))
      warehouse.Lines.push_back({move.Date, move.Description, move.Type, move.Quantity, 0});
  }
  return byWarehouse;
}

// The summary shows no descriptions, so they are not read.
TPerpetualSummary SummarizePerpetual(kestro::TKESTROTable& history, const TPerpetualRow& row, TPeriod period) {
  return SummarizePerpetual(
      PerpetualMoves(history, TPerpetualFields(history), TPerpetualKeys::Item, row, period, false), row, period);
}

TPerpetualSummary SummarizePerpetual(const std::vector<TPerpetualMove>& moves, const TPerpetualRow& row,
                                     TPeriod period) {
  TPerpetualSummary summary;
  // Closing starts at the present stock, and only moves after the period are taken off it. The
  // moves must therefore begin at the period: an earlier one would be backed out as if it were
  // later.
  summary.Closing = row.OnHand;
  for (const TPerpetualMove& move : moves) {
    if (OfAnotherWarehouse(TPerpetualKeys::Item, row, move))
      continue;
    if (InPeriod(move, period)) {
      switch (move.Type) {
        case ittAdjust:
          summary.Adjustments += move.Quantity;
          break;
        case ittSale:
          summary.Sales += move.Quantity;
          break;
        // Purchase and manufacturing receipts share one column.
        case ittPOReceipt:
        case ittMfgReceipt:
          summary.Receipts += move.Quantity;
          break;
        case ittUsage:
          summary.Usage += move.Quantity;
          break;
        default:
          break;
      }
    } else {
      summary.Closing -= OnHandMovement(move.Type, move.Quantity);
    }
  }
  // Sales and usage are added back, as they lowered the stock. With 100 on hand and a later sale
  // that took off 10, closing is 110; receipts of 30 and sales of 20 in the period then give an
  // opening of 110 - 30 + 20 = 100.
  summary.Opening = summary.Closing - summary.Receipts - summary.Adjustments + summary.Sales + summary.Usage;
  return summary;
}

// One walk collects the moves of all items at once, in place of a key range for each item. The
// caller must have set the index that runs down by period, or the break below would end the walk
// too soon.
TPerpetualHistoryFrom::TPerpetualHistoryFrom(kestro::TKESTROTable& byPeriod, TPeriod period, bool withDescriptions) {
  // The index runs from the latest period down, so the walk ends at the
  // first row before Period; rows without a year or period are skipped,
  // wherever the index puts them, as a key range from Period leaves them out.
  const TPerpetualFields fields(byPeriod);
  plat::TField* item = byPeriod.FieldByName("ItemID");
  for (byPeriod.First(); !byPeriod.Eof(); byPeriod.Next()) {
    if (fields.Year->IsNull())
      continue;
    // A missing period counts as 0 and so sorts before every real period of its year.
    const int year = fields.Year->AsInteger();
    const int month = fields.Period->IsNull() ? 0 : fields.Period->AsInteger();
    if (year < period.Year || (year == period.Year && month < period.Period)) {
      // A row without a period does not show that the walk has passed the wanted one, so it is
      // skipped and the walk goes on. From 2024/5, a row of 2024 with no period is passed over,
      // while one of 2024/4 ends the loop.
      if (fields.Period->IsNull())
        continue;
      break;
    }
    if (!item->IsNull())
      items_[item->AsInteger()].Moves.push_back(ReadMove(fields, period, withDescriptions));
  }
  // Into the item index's order: by period and date. Rows of an item equal
  // in both keep the order only the item's own index knows.
  const auto before = [](const TPerpetualMove& a, const TPerpetualMove& b) {
    if (a.Year != b.Year)
      return a.Year < b.Year;
    if (a.Period != b.Period)
      return a.Period < b.Period;
    // Moves without a date come before the dated ones of the same period.
    if (a.DateGiven != b.DateGiven)
      return !a.DateGiven;
    return a.Date < b.Date;
  };
  for (auto& [id, history] : items_) {
    // std::sort gives equal moves no fixed order, so an item that has some must be read again
    // through its own index.
    std::sort(history.Moves.begin(), history.Moves.end(), before);
    // After the sort no move comes before its predecessor, so a neighbour pair that is not
    // strictly in order is equal in year, period and date. One such pair marks the item as Tied.
    history.Tied = std::adjacent_find(history.Moves.begin(), history.Moves.end(),
                                      [&](const TPerpetualMove& a, const TPerpetualMove& b) {
      return !before(a, b);
                   }) != history.Moves.end();
  }
}

// Null means that the item has no moves from the period on. The pointer leads into this object's
// map and is good only as long as the object lives.
const TPerpetualHistoryFrom::TItemHistory* TPerpetualHistoryFrom::Find(std::int32_t itemID) const {
  const auto found = items_.find(itemID);
  return found == items_.end() ? nullptr : &found->second;
}

std::string PerpetualQuantityText(double quantity) {
  // Whole quantities, nearly every row, skip the general formatter.
  if (quantity == std::trunc(quantity) && std::fabs(quantity) < 1e15) {
    char digits[24];
    char* end = std::to_chars(digits, digits + sizeof digits, static_cast<long long>(quantity)).ptr;
    return std::string(digits, static_cast<std::size_t>(end - digits));
  }
  char text[40];
  std::snprintf(text, sizeof text, "%.15g", quantity == 0 ? 0.0 : quantity);
  return text;
}

// --- The forms ------------------------------------------------------------------------

TrptPerpetual::TrptPerpetual(const kestro::TKESTRODatabase& database, TPerpetualForm form)
    : TInvQueryReport(database, PerpetualTitle(form), PerpetualSql(form), 2, form != TPerpetualForm::ByTypeItemWhse,
                      true),
      form_(form) {
  kestro::TKESTROQuery& query = *query_;
  const bool perWarehouse = PerWarehouseForm(form);
  // ItemQtyOnHand is a sum made by the query and not a column of IBalance, so the item forms add
  // it by hand as a float field.
  AddSchemaFields(query, "IBalance", perWarehouse ? "ItemID;WarehouseID;QtyOnHand" : "ItemID");
  if (!perWarehouse)
    query.AddField<plat::TFloatField>("ItemQtyOnHand", plat::fkData);
  AddSchemaFields(query, "Item", TypeForm(form) ? "ItemNo;ItemDescription;ItemTypeID" : "ItemNo;ItemDescription");
  if (perWarehouse)
    AddSchemaFields(query, "Warehse", "WarehouseName");
  if (TypeForm(form))
    AddSchemaFields(query, "ItemType", "TypeName");
  // Two tables are opened on the same history file because each needs its own index and position:
  // byPeriod_ is walked once for the whole run, and history_ is ranged on single items whose moves
  // are tied.
  history_ = PerpetualHistory(database, "tblIHist", TPerpetualKeys::Item);
  fields_ = std::make_unique<TPerpetualFields>(*history_);
  byPeriod_ = LedgerTable(database, "tblIHistByPeriod", "IHist.DAT");
  byPeriod_->SetIndexName("PeriodDateDESC");
  byPeriod_->SetReadOnly(true);
  byPeriod_->Open();
  itemField_ = query.FieldByName("ItemID");
  // Null marks a form without a warehouse column; CurrentRow then falls back on the report's own
  // warehouse.
  warehouseField_ = perWarehouse ? query.FieldByName("WarehouseID") : nullptr;
  onHandField_ = query.FieldByName(perWarehouse ? "QtyOnHand" : "ItemQtyOnHand");

  if (TypeForm(form)) {
    plat::TReportGroup& type = AddGroup("ItemType");
    type.FieldName = "ItemTypeID";
    type.Header.Height = 20;
    AddText(type.Header, "TypeName", 0, 300)->Font.Bold = true;
    type.Footer.Height = 8;
  }
  Detail.Height = 20;
  AddText(Detail, "ItemNo", 0, 80);
  AddText(Detail, "ItemDescription", 85, 220);

  if (SummaryForm(form)) {
    // Worked out once per row as it prints (calculated fields would be
    // worked out again each time the query's buffers fill).
    Detail.BeforePrint = [this](plat::TReportBand&, bool&) {
      // The column labels read summary_ when they are printed, so it has to be filled before the
      // band is.
      const TPerpetualRow row = CurrentRow();
      summary_ = SummarizePerpetual(MovesOf(row), row, period_);
    };
    AddHeadings({{"Item no.", 0, 80},
                 {"Description", 85, 170},
                 {"Opening Balance", 260, 80, true},
                 {"Receipts", 345, 65, true},
                 {"Adjust", 415, 65, true},
                 {"Sales", 485, 65, true},
                 {"Usage", 555, 65, true},
                 {"Balance", 625, 75, true}});
    const struct {
      const char* Name;
      double Left, Width;
      double TPerpetualSummary::*Value;
    } columns[] = {{"OpeningBalance", 260, 80, &TPerpetualSummary::Opening},
                   {"Receipts", 345, 65, &TPerpetualSummary::Receipts},
                   {"Adjustments", 415, 65, &TPerpetualSummary::Adjustments},
                   {"Sales", 485, 65, &TPerpetualSummary::Sales},
                   {"Usage", 555, 65, &TPerpetualSummary::Usage},
                   {"ClosingBalance", 625, 75, &TPerpetualSummary::Closing}};
    for (const auto& column : columns) {
      // The member pointer is copied into the lambda, because the local columns array is gone by
      // the time the label prints.
      auto* text = ComputedLabel(
          Detail, column.Left, 2, column.Width,
          [this, value = column.Value] { return PerpetualQuantityText(summary_.*value); },
          plat::TReportAlignment::Right);
      text->Name = column.Name;
    }
    // The summary forms end here; the sub-detail and its lines_ dataset are set up only for the
    // detailed forms.
    return;
  }

  if (perWarehouse) {
    plat::TReportGroup& item = AddGroup("Item");
    item.FieldName = "ItemID";
    item.Header.Height = 0;
    // This group has no height and exists to clear the flag at each new item, so that the item's
    // number and description show again.
    item.Header.BeforePrint = [this](plat::TReportBand&, bool&) { itemShown_ = false; };
    AddText(Detail, "WarehouseName", 310, 110);
  }
  AddHeadings({{"Item no.", 0, 80}, {"Description", 85, 220}});
  if (perWarehouse)
    AddHeadings({{"Warehouse", 310, 110}});
  // The history's headings on a second line.
  const std::size_t itemHeadings = ColumnHeader.Controls().size();
  AddHeadings({{"Date", 40, 60},
               {"Description", 105, 260},
               {"Type", 370, 80},
               {"Quantity", 455, 100, true},
               {"Balance", 560, 140, true}});
  // Only the headings added since itemHeadings move down; those of the item stay on the first
  // line.
  for (std::size_t i = itemHeadings; i < ColumnHeader.Controls().size(); ++i)
    ColumnHeader.Controls()[i]->Bounds.Top = 18;
  ColumnHeader.Height = 36;
  Detail.Add<plat::TReportLabel>(430, 2, 110, 16, "Opening Balance:");
  ComputedLabel(
      Detail, 560, 2, 140, [this] { return PerpetualQuantityText(opening_); }, plat::TReportAlignment::Right)
      ->Name = "lblOpeningBalance";
  plat::TReportControl* number = Detail.FindControl("ItemNo");
  plat::TReportControl* description = Detail.FindControl("ItemDescription");
  // Runs before the sub-detail reads lines_, so the opening and the lines belong to the row about
  // to print. The old lines must be emptied first, or they would print again under this row.
  Detail.BeforePrint = [this, number, description](plat::TReportBand&, bool&) {
    const TPerpetualDetail detail = CurrentDetail();
    opening_ = detail.Opening;
    lines_.EmptyDataSet();
    for (const TPerpetualLine& line : detail.Lines)
      lines_.AppendRecord({dates_.Text(line.TransDate), line.Description, TransTypeText(line.TransType),
                           PerpetualQuantityText(line.Quantity), PerpetualQuantityText(line.Balance)});
    // Appending leaves the dataset on its last row, so it is put back to the first for printing.
    lines_.First();
    if (PerWarehouseForm(form_))
      number->Visible = description->Visible = !itemShown_;
  };
  // The flag is set only by a row that really printed. Of three warehouse rows of one item, the
  // first printed shows number and description and the other two leave them out.
  Detail.AfterPrint = [this](plat::TReportBand&, bool printed) { itemShown_ = itemShown_ || printed; };

  const char* const lineFields[] = {"TransDate", "TransDescription", "TransType", "Quantity", "Balance"};
  // The values are stored as finished text, so all fields are strings. Their order must match the
  // values that the Detail handler passes to AppendRecord.
  for (const char* name : lineFields)
    lines_.FieldDefs().Add(name, plat::ftString, 60);
  lines_.Open();
  plat::TReportSubDetail& history = AddSubDetail("QRSubDetail1");
  history.DataSet = &lines_;
  history.Band.Height = 18;
  const struct {
    const char* Field;
    double Left, Width;
    bool Right;
  } columns[] = {{"TransDate", 40, 60, false},
                 {"TransDescription", 105, 260, false},
                 {"TransType", 370, 80, false},
                 {"Quantity", 455, 100, true},
                 {"Balance", 560, 140, true}};
  for (const auto& column : columns) {
    auto* text = history.Band.Add<plat::TReportFieldText>(column.Left, 1, column.Width, 16);
    text->DataSet = &lines_;
    text->FieldName = column.Field;
    text->Name = column.Field;
    if (column.Right)
      text->Alignment = plat::TReportAlignment::Right;
  }
  history.HasFooter = true;
  history.Footer.Height = 8;
}

TrptPerpetual::~TrptPerpetual() {
  history_->Close();
  byPeriod_->Close();
}

void TrptPerpetual::Select() {
  // Both caches hold moves chosen by period_, so they are dropped before the base class runs;
  // otherwise a second run for another period would print the first one's history.
  movesRead_ = false;
  historyFrom_.reset();
  TInvQueryReport::Select();
}

// The reference may lead into historyFrom_ or to tiedMoves_, so it is good only until the next
// call or Select. The static empty list gives an item without moves something lasting to refer to.
const std::vector<TPerpetualMove>& TrptPerpetual::MovesOf(const TPerpetualRow& row) {
  static const std::vector<TPerpetualMove> none;
  if (!historyFrom_)
    historyFrom_ = std::make_unique<TPerpetualHistoryFrom>(*byPeriod_, period_, !SummaryForm(form_));
  const TPerpetualHistoryFrom::TItemHistory* history = historyFrom_->Find(row.ItemID);
  if (!history)
    return none;
  if (!history->Tied)
    return history->Moves;
  // Rows equal in period and date: the item's own key range gives them in
  // the index's order.
  tiedMoves_ =
      PerpetualMoves(*history_, *fields_, TPerpetualKeys::Item, {row.ItemID, 0, 0}, period_, !SummaryForm(form_));
  return tiedMoves_;
}

TPerpetualDetail TrptPerpetual::CurrentDetail() {
  const TPerpetualRow row = CurrentRow();
  // The moves here span all warehouses of the item; PerpetualDetail drops the foreign ones if the
  // row names a warehouse.
  if (!PerWarehouseForm(form_))
    return PerpetualDetail(MovesOf(row), TPerpetualKeys::Item, row, period_);
  // The item's history split once for all its warehouse rows.
  if (!movesRead_ || movesItem_ != row.ItemID) {
    // Rows of the same item that follow each other share this split, which works because the query
    // orders them by item number. movesRead_ is tested as well, since movesItem_ means nothing
    // before the first read.
    moves_ = PerpetualMovesByWarehouse(MovesOf(row), period_);
    movesItem_ = row.ItemID;
    movesRead_ = true;
  }
  TPerpetualDetail detail;
  // A warehouse without moves keeps its stock as the opening and lists no lines.
  detail.Opening = row.OnHand;
  if (const auto found = moves_.find(row.WarehouseID); found != moves_.end()) {
    // The lines are copied, so the balances worked out below do not alter the shared split.
    detail.Opening -= found->second.Movement;
    detail.Lines = found->second.Lines;
  }
  RunBalances(detail);
  return detail;
}

TPerpetualRow TrptPerpetual::CurrentRow() const {
  // Without a warehouse column the row carries warehouseID_, and 0 there lets the moves of all
  // warehouses count.
  return {itemField_->AsInteger(), warehouseField_ ? warehouseField_->AsInteger() : warehouseID_,
          onHandField_->AsFloat()};
}

}  // namespace qv7

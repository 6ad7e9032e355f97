#include "app/inventory/PerpetualReports.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "app/inventory/InventoryLedger.h"
#include "app/ledger/ReportSupport.h"
#include "app/shell/main/LookUpsData.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROTable.h"
#include "engine/query/KESTROQuery.h"
#include "platform/data/DateTime.h"
#include "platform/data/FormatSettings.h"
#include "platform/data/Field.h"
#include "platform/data/StandardFields.h"

namespace qv7 {

namespace {

// Ranges History on Row's item (and warehouse with ItemWarehouse keys)
// from the start of Period to the end of its history, on the first row.
void RangePerpetual(kestro::TKESTROTable& history, TPerpetualKeys keys, const TPerpetualRow& row, TPeriod period) {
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
  double balance = detail.Opening;
  for (TPerpetualLine& line : detail.Lines) {
    balance += OnHandMovement(line.TransType, line.Quantity);
    line.Balance = balance;
  }
}

bool OfAnotherWarehouse(TPerpetualKeys keys, const TPerpetualRow& row, const TPerpetualFields& fields) {
  return keys == TPerpetualKeys::Item && row.WarehouseID != 0 && fields.Warehouse->AsInteger() != row.WarehouseID;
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

std::unique_ptr<kestro::TKESTROTable> PerpetualHistory(const kestro::TKESTRODatabase& database,
                                                       const std::string& component, TPerpetualKeys keys) {
  auto history = LedgerTable(database, component, "IHist.DAT");
  history->SetIndexName(keys == TPerpetualKeys::Item ? "ItemIDPeriodDate" : "ItemIDWhseIDPeriodDate");
  history->SetReadOnly(true);
  history->Open();
  return history;
}

TPerpetualFields::TPerpetualFields(kestro::TKESTROTable& history)
    : Warehouse(history.FieldByName("WarehouseID")),
      Year(history.FieldByName("GLYear")),
      Period(history.FieldByName("GLPeriod")),
      Type(history.FieldByName("TransType")),
      Quantity(history.FieldByName("Quantity")),
      Date(history.FieldByName("TransDate")),
      Description(history.FieldByName("TransDescription")) {}

TPerpetualDetail PerpetualDetail(kestro::TKESTROTable& history, TPerpetualKeys keys, const TPerpetualRow& row,
                                 TPeriod period) {
  return PerpetualDetail(history, TPerpetualFields(history), keys, row, period);
}

TPerpetualDetail PerpetualDetail(kestro::TKESTROTable& history, const TPerpetualFields& fields, TPerpetualKeys keys,
                                 const TPerpetualRow& row, TPeriod period) {
  // One walk from the period on: the period's rows come first in key order
  // and are listed; every row is backed out of the stock for the opening.
  RangePerpetual(history, keys, row, period);
  TPerpetualDetail detail;
  detail.Opening = row.OnHand;
  for (; !history.Eof(); history.Next()) {
    if (OfAnotherWarehouse(keys, row, fields))
      continue;
    const int type = fields.Type->AsInteger();
    const double quantity = fields.Quantity->AsFloat();
    detail.Opening -= OnHandMovement(type, quantity);
    if (fields.Year->AsInteger() == period.Year && fields.Period->AsInteger() == period.Period) {
      TPerpetualLine line;
      line.TransDate = fields.Date->AsDateTime();
      line.Description = fields.Description->AsString();
      line.TransType = type;
      line.Quantity = quantity;
      detail.Lines.push_back(std::move(line));
    }
  }
  RunBalances(detail);
  return detail;
}

std::unordered_map<std::int32_t, TPerpetualMoves> PerpetualMovesByWarehouse(kestro::TKESTROTable& history,
                                                                             const TPerpetualFields& fields,
                                                                             std::int32_t itemID, TPeriod period) {
  RangePerpetual(history, TPerpetualKeys::Item, {itemID, 0, 0}, period);
  std::unordered_map<std::int32_t, TPerpetualMoves> moves;
  for (; !history.Eof(); history.Next()) {
    TPerpetualMoves& warehouse = moves[fields.Warehouse->AsInteger()];
    const int type = fields.Type->AsInteger();
    const double quantity = fields.Quantity->AsFloat();
    warehouse.Movement += OnHandMovement(type, quantity);
    if (fields.Year->AsInteger() == period.Year && fields.Period->AsInteger() == period.Period)
      warehouse.Lines.push_back(
          {fields.Date->AsDateTime(), fields.Description->AsString(), type, quantity, 0});
  }
  return moves;
}

TPerpetualSummary SummarizePerpetual(kestro::TKESTROTable& history, const TPerpetualRow& row, TPeriod period) {
  return SummarizePerpetual(history, TPerpetualFields(history), row, period);
}

TPerpetualSummary SummarizePerpetual(kestro::TKESTROTable& history, const TPerpetualFields& fields,
                                     const TPerpetualRow& row, TPeriod period) {
  RangePerpetual(history, TPerpetualKeys::Item, row, period);
  TPerpetualSummary summary;
  summary.Closing = row.OnHand;
  for (; !history.Eof(); history.Next()) {
    if (OfAnotherWarehouse(TPerpetualKeys::Item, row, fields))
      continue;
    const int type = fields.Type->AsInteger();
    const double quantity = fields.Quantity->AsFloat();
    if (fields.Year->AsInteger() == period.Year && fields.Period->AsInteger() == period.Period) {
      switch (type) {
        case ittAdjust:
          summary.Adjustments += quantity;
          break;
        case ittSale:
          summary.Sales += quantity;
          break;
        case ittPOReceipt:
        case ittMfgReceipt:
          summary.Receipts += quantity;
          break;
        case ittUsage:
          summary.Usage += quantity;
          break;
        default:
          break;
      }
    } else {
      summary.Closing -= OnHandMovement(type, quantity);
    }
  }
  summary.Opening = summary.Closing - summary.Receipts - summary.Adjustments + summary.Sales + summary.Usage;
  return summary;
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
  AddSchemaFields(query, "IBalance", perWarehouse ? "ItemID;WarehouseID;QtyOnHand" : "ItemID");
  if (!perWarehouse)
    query.AddField<plat::TFloatField>("ItemQtyOnHand", plat::fkData);
  AddSchemaFields(query, "Item", TypeForm(form) ? "ItemNo;ItemDescription;ItemTypeID" : "ItemNo;ItemDescription");
  if (perWarehouse)
    AddSchemaFields(query, "Warehse", "WarehouseName");
  if (TypeForm(form))
    AddSchemaFields(query, "ItemType", "TypeName");
  history_ = PerpetualHistory(database, "tblIHist", TPerpetualKeys::Item);
  fields_ = std::make_unique<TPerpetualFields>(*history_);
  itemField_ = query.FieldByName("ItemID");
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
      summary_ = SummarizePerpetual(*history_, *fields_, CurrentRow(), period_);
    };
    AddHeadings({{"Item no.", 0, 80}, {"Description", 85, 170}, {"Opening Balance", 260, 80, true},
                 {"Receipts", 345, 65, true}, {"Adjust", 415, 65, true}, {"Sales", 485, 65, true},
                 {"Usage", 555, 65, true}, {"Balance", 625, 75, true}});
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
      auto* text = ComputedLabel(
          Detail, column.Left, 2, column.Width,
          [this, value = column.Value] { return PerpetualQuantityText(summary_.*value); },
          plat::TReportAlignment::Right);
      text->Name = column.Name;
    }
    return;
  }

  if (perWarehouse) {
    plat::TReportGroup& item = AddGroup("Item");
    item.FieldName = "ItemID";
    item.Header.Height = 0;
    item.Header.BeforePrint = [this](plat::TReportBand&, bool&) { itemShown_ = false; };
    AddText(Detail, "WarehouseName", 310, 110);
  }
  AddHeadings({{"Item no.", 0, 80}, {"Description", 85, 220}});
  if (perWarehouse)
    AddHeadings({{"Warehouse", 310, 110}});
  // The history's headings on a second line.
  const std::size_t itemHeadings = ColumnHeader.Controls().size();
  AddHeadings({{"Date", 40, 60}, {"Description", 105, 260}, {"Type", 370, 80}, {"Quantity", 455, 100, true},
               {"Balance", 560, 140, true}});
  for (std::size_t i = itemHeadings; i < ColumnHeader.Controls().size(); ++i)
    ColumnHeader.Controls()[i]->Bounds.Top = 18;
  ColumnHeader.Height = 36;
  Detail.Add<plat::TReportLabel>(430, 2, 110, 16, "Opening Balance:");
  ComputedLabel(Detail, 560, 2, 140, [this] { return PerpetualQuantityText(opening_); }, plat::TReportAlignment::Right)
      ->Name = "lblOpeningBalance";
  plat::TReportControl* number = Detail.FindControl("ItemNo");
  plat::TReportControl* description = Detail.FindControl("ItemDescription");
  Detail.BeforePrint = [this, number, description](plat::TReportBand&, bool&) {
    const TPerpetualDetail detail = CurrentDetail();
    opening_ = detail.Opening;
    lines_.EmptyDataSet();
    for (const TPerpetualLine& line : detail.Lines)
      lines_.AppendRecord({dates_.Text(line.TransDate), line.Description,
                           TransTypeText(line.TransType), PerpetualQuantityText(line.Quantity),
                           PerpetualQuantityText(line.Balance)});
    lines_.First();
    if (PerWarehouseForm(form_))
      number->Visible = description->Visible = !itemShown_;
  };
  Detail.AfterPrint = [this](plat::TReportBand&, bool printed) { itemShown_ = itemShown_ || printed; };

  const char* const lineFields[] = {"TransDate", "TransDescription", "TransType", "Quantity", "Balance"};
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
  } columns[] = {{"TransDate", 40, 60, false},  {"TransDescription", 105, 260, false}, {"TransType", 370, 80, false},
                 {"Quantity", 455, 100, true}, {"Balance", 560, 140, true}};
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

TrptPerpetual::~TrptPerpetual() { history_->Close(); }

void TrptPerpetual::Select() {
  movesRead_ = false;
  TInvQueryReport::Select();
}

TPerpetualDetail TrptPerpetual::CurrentDetail() {
  const TPerpetualRow row = CurrentRow();
  if (!PerWarehouseForm(form_))
    return PerpetualDetail(*history_, *fields_, TPerpetualKeys::Item, row, period_);
  // A range per item instead of one per item and warehouse: positioning a
  // range costs far more than the few rows after a recent period.
  if (!movesRead_ || movesItem_ != row.ItemID) {
    moves_ = PerpetualMovesByWarehouse(*history_, *fields_, row.ItemID, period_);
    movesItem_ = row.ItemID;
    movesRead_ = true;
  }
  TPerpetualDetail detail;
  detail.Opening = row.OnHand;
  if (const auto found = moves_.find(row.WarehouseID); found != moves_.end()) {
    detail.Opening -= found->second.Movement;
    detail.Lines = found->second.Lines;
  }
  RunBalances(detail);
  return detail;
}

TPerpetualRow TrptPerpetual::CurrentRow() const {
  return {itemField_->AsInteger(), warehouseField_ ? warehouseField_->AsInteger() : warehouseID_,
          onHandField_->AsFloat()};
}

}  // namespace qv7

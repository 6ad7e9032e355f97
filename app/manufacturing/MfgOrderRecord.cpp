#include "app/manufacturing/MfgOrderRecord.h"

#include <cmath>

#include "app/ledger/EntrySupport.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROTable.h"
#include "engine/query/KESTROQuery.h"
#include "platform/data/DataSet.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/Field.h"
#include "platform/ui/Messages.h"

namespace qv7 {

namespace {

std::unique_ptr<kestro::TKESTROTable> OrderLines(const kestro::TKESTRODatabase& database, const char* table,
                                                 std::int32_t orderID) {
  auto lines = LedgerTable(database, std::string("tbl") + table, std::string(table) + ".DAT");
  lines->SetIndexFieldNames("OrderID;Seq");
  lines->Open();
  lines->Refresh();
  lines->SetRange({plat::Variant(orderID)}, {plat::Variant(orderID)});
  return lines;
}

// Quantity x PerUnit for the whole order, per batch divided, rounded.
double Exploded(double quantity, double perUnit, TBatchRule rule, int decimals) {
  double value = quantity * perUnit;
  if (rule.MtlResPerBatch)
    value = rule.QtyProducedPerBatch == 0 ? 0 : value / rule.QtyProducedPerBatch;
  return RoundHalfEven(value, decimals);
}

}  // namespace

TMfgOrderNumbers TakeMfgOrderNumbers(const kestro::TKESTRODatabase& database) {
  TMfgOrderNumbers numbers;
  TakeFromCounter(database, "ItemCtl", [&](plat::TDataSet& counter) {
    plat::TField* nextID = counter.FieldByName("NextMfgOrderID");
    if (nextID->AsInteger() == 0)
      nextID->SetAsInteger(1);
    numbers.OrderID = nextID->AsInteger();
    nextID->SetAsInteger(numbers.OrderID + 1);
    plat::TField* nextNo = counter.FieldByName("NextMfgOrderNo");
    if (nextNo->AsInteger() < 10001 || nextNo->AsInteger() > 10000000)
      nextNo->SetAsInteger(10001);
    numbers.MfgOrderNo = std::to_string(nextNo->AsInteger());
    nextNo->SetAsInteger(nextNo->AsInteger() + 1);
  });
  return numbers;
}

double RoundHalfEven(double value, int decimals) {
  const double scale = decimals == 3 ? 1000.0 : std::pow(10.0, decimals);
  // nearbyint follows the default rounding mode: to nearest, ties to even.
  return std::nearbyint(value * scale) / scale;
}

TOrderLines ExplodedLines(std::int32_t orderID, std::int32_t itemID, double quantity, TBatchRule rule,
                          const TItemMtlRecords& bill, const TItemResRecords& resources) {
  TOrderLines lines;
  if (quantity == 0 || itemID == 0)
    return lines;
  std::int32_t seq = 1;
  for (const TItemMtlRecord& line : bill)
    lines.Materials.push_back(
        {orderID, seq++, line.MaterialItemID, Exploded(quantity, line.UtopianQty, rule, 3), line.WastePC});
  seq = 1;
  for (const TItemResRecord& line : resources)
    lines.Resources.push_back({orderID, seq++, line.ResourceID, Exploded(quantity, line.Hours, rule, 2), line.Task});
  return lines;
}

TMOrdMtlRecords ReadOrderMtl(const kestro::TKESTRODatabase& database, std::int32_t orderID) {
  auto lines = OrderLines(database, "MOrdMtl", orderID);
  TMOrdMtlRecords read;
  for (lines->First(); !lines->Eof(); lines->Next()) {
    TMOrdMtlRecord line;
    line.OrderID = lines->FieldByName("OrderID")->AsInteger();
    line.Seq = lines->FieldByName("Seq")->AsInteger();
    line.MaterialItemID = lines->FieldByName("MaterialItemID")->AsInteger();
    line.QtyOrdered = lines->FieldByName("QtyOrdered")->AsFloat();
    if (!lines->FieldByName("WastePC")->IsNull())
      line.WastePC = lines->FieldByName("WastePC")->AsFloat();
    read.push_back(line);
  }
  return read;
}

TMOrdResRecords ReadOrderRes(const kestro::TKESTRODatabase& database, std::int32_t orderID) {
  auto lines = OrderLines(database, "MOrdRes", orderID);
  TMOrdResRecords read;
  for (lines->First(); !lines->Eof(); lines->Next()) {
    TMOrdResRecord line;
    line.OrderID = lines->FieldByName("OrderID")->AsInteger();
    line.Seq = lines->FieldByName("Seq")->AsInteger();
    line.ResourceID = lines->FieldByName("ResourceID")->AsInteger();
    line.HoursOrdered = lines->FieldByName("HoursOrdered")->AsFloat();
    line.Task = lines->FieldByName("Task")->AsString();
    read.push_back(line);
  }
  return read;
}

void ReplaceOrderLines(kestro::TKESTRODatabase& database, std::int32_t orderID,
                       const std::optional<TMOrdMtlRecords>& materials,
                       const std::optional<TMOrdResRecords>& resources) {
  if (!materials && !resources)
    return;
  auto mtl = OrderLines(database, "MOrdMtl", orderID);
  auto res = OrderLines(database, "MOrdRes", orderID);
  kestro::TTransaction transaction(database, {"MOrdMtl", "MOrdRes"});
  if (materials) {
    for (mtl->First(); !mtl->IsEmpty();)
      mtl->Delete();
    for (const TMOrdMtlRecord& line : *materials) {
      mtl->Append();
      mtl->FieldByName("OrderID")->SetAsInteger(line.OrderID);
      mtl->FieldByName("Seq")->SetAsInteger(line.Seq);
      mtl->FieldByName("MaterialItemID")->SetAsInteger(line.MaterialItemID);
      mtl->FieldByName("QtyOrdered")->SetAsFloat(line.QtyOrdered);
      if (line.WastePC)
        mtl->FieldByName("WastePC")->SetAsFloat(*line.WastePC);
      mtl->Post();
    }
  }
  if (resources) {
    for (res->First(); !res->IsEmpty();)
      res->Delete();
    for (const TMOrdResRecord& line : *resources) {
      res->Append();
      res->FieldByName("OrderID")->SetAsInteger(line.OrderID);
      res->FieldByName("Seq")->SetAsInteger(line.Seq);
      res->FieldByName("ResourceID")->SetAsInteger(line.ResourceID);
      res->FieldByName("HoursOrdered")->SetAsFloat(line.HoursOrdered);
      res->FieldByName("Task")->SetAsString(line.Task);
      res->Post();
    }
  }
  transaction.Commit();
}

void ExplodeBillOfMaterials(kestro::TKESTRODatabase& database, std::int32_t orderID, std::int32_t itemID,
                            double quantity) {
  TBatchRule rule;
  if (itemID != 0) {
    auto item = LedgerTable(database, "tblItem", "Item.DAT");
    item->Open();
    if (item->Locate("ItemID", plat::Variant(itemID), 0)) {
      rule.MtlResPerBatch = item->FieldByName("MtlResPerBatch")->AsBoolean();
      rule.QtyProducedPerBatch = item->FieldByName("QtyProducedPerBatch")->AsFloat();
    }
  }
  const TItemMtlRecords bill = itemID == 0 ? TItemMtlRecords{} : ReadItemMtl(database, itemID);
  const TItemResRecords resources = itemID == 0 ? TItemResRecords{} : ReadItemRes(database, itemID);
  TOrderLines lines = ExplodedLines(orderID, itemID, quantity, rule, bill, resources);
  ReplaceOrderLines(database, orderID, lines.Materials, lines.Resources);
}

std::int32_t NextOrderLineSeq(const kestro::TKESTRODatabase& database, const char* table, std::int32_t orderID) {
  kestro::TKESTROQuery query;
  query.SetSessionName(database.SessionName());
  query.SetDatabaseName(database.DatabaseName());
  query.SetSQL({std::string("SELECT max(Seq) FROM ") + table, "WHERE OrderID=:OrderID"});
  query.Params().ParamByName("OrderID").SetAsInteger(orderID);
  query.Open();
  const plat::TField* highest = query.Fields()[0];
  const std::int32_t next = highest->IsNull() ? 1 : highest->AsInteger() + 1;
  query.Close();
  return next;
}

void DeleteMfgOrder(kestro::TKESTRODatabase& database, std::int32_t orderID, bool askFirst) {
  auto orders = LedgerTable(database, "tblMOrder", "MOrder.DAT");
  orders->SetIndexFieldNames("OrderID");
  orders->Open();
  orders->Refresh();
  if (!orders->Locate("OrderID", plat::Variant(orderID), {}))
    return;
  const std::string number = orders->FieldByName("MfgOrderNo")->AsString();
  if (askFirst &&
      plat::MessageDlg("Delete order '" + number + "'?", plat::mtConfirmation, plat::mbOKCancel) != plat::mrOk)
    plat::Abort();
  orders->Edit();  // locks the row and reads it afresh
  const int receipts = orders->FieldByName("NumberOfReceipts")->AsInteger();
  orders->Cancel();
  if (receipts > 0)
    throw plat::Exception("Unable to delete order '" + number + "'...\rReceipt(s) exist for this order");
  kestro::TTransaction transaction(database, {"MOrder", "MOrdMtl", "MOrdRes"});
  ReplaceOrderLines(database, orderID, TMOrdMtlRecords{}, TMOrdResRecords{});
  if (orders->Locate("OrderID", plat::Variant(orderID), {}))
    orders->Delete();
  transaction.Commit();
}

std::string OrderStatusText(int status) {
  static const char* const texts[] = {"Work Sheet", "On Order", "Completed", "Cancelled"};
  return status >= 1 && status <= 4 ? texts[status - 1] : std::string();
}

}  // namespace qv7

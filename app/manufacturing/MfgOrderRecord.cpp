#include "app/manufacturing/MfgOrderRecord.h"

#include <cmath>
#include <initializer_list>
#include <unordered_map>
#include <unordered_set>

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

namespace {

// Makes the lines of one table under its range on the order (by OrderID;Seq)
// the given Lines: a stored line whose OrderID and Seq a given line has is
// written over in place, or left as it is when equal; the other stored
// lines are deleted and the given lines left over appended. An explosion by
// a new quantity thus changes no index key and writes only its records,
// where deleting and appending every line rewrote a page of each index per
// line (and a restore of unchanged lines writes nothing).
// Whether one of the named fields is null: a written line sets each of
// them, so a record with a null one is never the same as a line.
bool AnyNull(plat::TDataSet& table, std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (table.FieldByName(name)->IsNull())
      return true;
  return false;
}

template <typename TLine, typename TRead, typename TWrite>
void RewriteOrderLines(kestro::TKESTROTable& table, std::int32_t orderID, const std::vector<TLine>& lines,
                       std::initializer_list<const char*> valueFields, const TRead& read, const TWrite& write) {
  std::unordered_map<std::int32_t, const TLine*> bySeq;
  for (const TLine& line : lines)
    if (line.OrderID == orderID)
      bySeq.emplace(line.Seq, &line);
  std::unordered_set<const TLine*> kept;
  std::vector<plat::TBookmark> unwanted;
  plat::TField* seq = table.FieldByName("Seq");
  for (table.First(); !table.Eof(); table.Next()) {
    const auto given = seq->IsNull() ? bySeq.end() : bySeq.find(seq->AsInteger());
    if (given == bySeq.end() || !kept.insert(given->second).second) {
      unwanted.push_back(table.GetBookmark());
      continue;
    }
    // Same OrderID and Seq: the keys of the record's primary index stay.
    if (!AnyNull(table, valueFields) && read(table) == *given->second)
      continue;
    table.Edit();
    write(table, *given->second);
    table.Post();
  }
  for (const plat::TBookmark& line : unwanted) {
    table.GotoBookmark(line);
    table.Delete();
  }
  for (const TLine& line : lines)
    if (!kept.count(&line)) {
      table.Append();
      write(table, line);
      table.Post();
    }
}

TMOrdMtlRecord MtlLine(plat::TDataSet& lines) {
  TMOrdMtlRecord line;
  line.OrderID = lines.FieldByName("OrderID")->AsInteger();
  line.Seq = lines.FieldByName("Seq")->AsInteger();
  line.MaterialItemID = lines.FieldByName("MaterialItemID")->AsInteger();
  line.QtyOrdered = lines.FieldByName("QtyOrdered")->AsFloat();
  if (!lines.FieldByName("WastePC")->IsNull())
    line.WastePC = lines.FieldByName("WastePC")->AsFloat();
  return line;
}

TMOrdResRecord ResLine(plat::TDataSet& lines) {
  TMOrdResRecord line;
  line.OrderID = lines.FieldByName("OrderID")->AsInteger();
  line.Seq = lines.FieldByName("Seq")->AsInteger();
  line.ResourceID = lines.FieldByName("ResourceID")->AsInteger();
  line.HoursOrdered = lines.FieldByName("HoursOrdered")->AsFloat();
  line.Task = lines.FieldByName("Task")->AsString();
  return line;
}

}  // namespace

TMOrdMtlRecords ReadOrderMtl(const kestro::TKESTRODatabase& database, std::int32_t orderID) {
  auto lines = OrderLines(database, "MOrdMtl", orderID);
  TMOrdMtlRecords read;
  for (lines->First(); !lines->Eof(); lines->Next())
    read.push_back(MtlLine(*lines));
  return read;
}

TMOrdResRecords ReadOrderRes(const kestro::TKESTRODatabase& database, std::int32_t orderID) {
  auto lines = OrderLines(database, "MOrdRes", orderID);
  TMOrdResRecords read;
  for (lines->First(); !lines->Eof(); lines->Next())
    read.push_back(ResLine(*lines));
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
  if (materials)
    RewriteOrderLines(*mtl, orderID, *materials, {"MaterialItemID", "QtyOrdered"}, MtlLine,
                      [](plat::TDataSet& lines, const TMOrdMtlRecord& line) {
      lines.FieldByName("OrderID")->SetAsInteger(line.OrderID);
      lines.FieldByName("Seq")->SetAsInteger(line.Seq);
      lines.FieldByName("MaterialItemID")->SetAsInteger(line.MaterialItemID);
      lines.FieldByName("QtyOrdered")->SetAsFloat(line.QtyOrdered);
      if (line.WastePC)
        lines.FieldByName("WastePC")->SetAsFloat(*line.WastePC);
      else
        lines.FieldByName("WastePC")->Clear();
    });
  if (resources)
    RewriteOrderLines(*res, orderID, *resources, {"ResourceID", "HoursOrdered", "Task"}, ResLine,
                      [](plat::TDataSet& lines, const TMOrdResRecord& line) {
      lines.FieldByName("OrderID")->SetAsInteger(line.OrderID);
      lines.FieldByName("Seq")->SetAsInteger(line.Seq);
      lines.FieldByName("ResourceID")->SetAsInteger(line.ResourceID);
      lines.FieldByName("HoursOrdered")->SetAsFloat(line.HoursOrdered);
      lines.FieldByName("Task")->SetAsString(line.Task);
    });
  transaction.Commit();
}

TExplosionBill ReadExplosionBill(kestro::TKESTROTable& items, kestro::TKESTROTable& itemMtl,
                                 kestro::TKESTROTable& itemRes, std::int32_t itemID, bool refreshLines) {
  TExplosionBill bill;
  if (!items.Active())
    items.Open();
  const plat::Variant key(itemID);
  bool found = items.Locate("ItemID", key, 0);
  if (!found) {
    items.Refresh();
    found = items.Locate("ItemID", key, 0);
  }
  if (found) {
    bill.Rule.MtlResPerBatch = items.FieldByName("MtlResPerBatch")->AsBoolean();
    bill.Rule.QtyProducedPerBatch = items.FieldByName("QtyProducedPerBatch")->AsFloat();
  }
  for (kestro::TKESTROTable* table : {&itemMtl, &itemRes}) {
    if (!table->Active())
      table->Open();
    else if (refreshLines)
      table->Refresh();
    table->SetRange({key}, {key});
  }
  try {
    plat::TField* material = itemMtl.FieldByName("MaterialItemID");
    plat::TField* quantity = itemMtl.FieldByName("UtopianQty");
    plat::TField* waste = itemMtl.FieldByName("WastePC");
    for (itemMtl.First(); !itemMtl.Eof(); itemMtl.Next()) {
      TItemMtlRecord& line = bill.Materials.emplace_back();
      line.MaterialItemID = material->AsInteger();
      line.UtopianQty = quantity->AsFloat();
      if (!waste->IsNull())
        line.WastePC = waste->AsFloat();
    }
    plat::TField* resource = itemRes.FieldByName("ResourceID");
    plat::TField* hours = itemRes.FieldByName("Hours");
    plat::TField* task = itemRes.FieldByName("Task");
    for (itemRes.First(); !itemRes.Eof(); itemRes.Next()) {
      TItemResRecord& line = bill.Resources.emplace_back();
      line.ResourceID = resource->AsInteger();
      line.Hours = hours->AsFloat();
      line.Task = task->AsString();
    }
  } catch (...) {
    itemMtl.CancelRange();
    itemRes.CancelRange();
    throw;
  }
  itemMtl.CancelRange();
  itemRes.CancelRange();
  return bill;
}

void ExplodeBillOfMaterials(kestro::TKESTRODatabase& database, kestro::TKESTROTable& items,
                            kestro::TKESTROTable& itemMtl, kestro::TKESTROTable& itemRes, std::int32_t orderID,
                            std::int32_t itemID, double quantity) {
  const TExplosionBill bill =
      itemID == 0 ? TExplosionBill{} : ReadExplosionBill(items, itemMtl, itemRes, itemID, true);
  TOrderLines lines = ExplodedLines(orderID, itemID, quantity, bill.Rule, bill.Materials, bill.Resources);
  ReplaceOrderLines(database, orderID, lines.Materials, lines.Resources);
}

void ExplodeBillOfMaterials(kestro::TKESTRODatabase& database, std::int32_t orderID, std::int32_t itemID,
                            double quantity) {
  auto items = LedgerTable(database, "tblItem", "Item.DAT");
  auto itemMtl = LedgerTable(database, "tblItemMtl", "ItemMtl.DAT");
  auto itemRes = LedgerTable(database, "tblItemRes", "ItemRes.DAT");
  for (kestro::TKESTROTable* lines : {itemMtl.get(), itemRes.get()})
    lines->SetIndexFieldNames("ItemID;Seq");
  ExplodeBillOfMaterials(database, *items, *itemMtl, *itemRes, orderID, itemID, quantity);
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

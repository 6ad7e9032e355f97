#include "app/manufacturing/MfgOrderRecord.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "app/ledger/EntrySupport.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROTable.h"
#include "engine/library/system/CleanUp.h"
#include "engine/query/KESTROQuery.h"
#include "platform/data/DataSet.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/Field.h"
#include "platform/ui/Messages.h"

namespace qv7 {

namespace {

// Table ("MOrdMtl", "MOrdRes") opened by OrderID;Seq.
std::unique_ptr<kestro::TKESTROTable> OpenOrderLines(const kestro::TKESTRODatabase& database, const char* table) {
  auto lines = LedgerTable(database, std::string("tbl") + table, std::string(table) + ".DAT");
  lines->SetIndexFieldNames("OrderID;Seq");
  lines->Open();
  return lines;
}

// A table open since an earlier use is refreshed to see others' changes
// (or opened again when the database closed its datasets meanwhile).
void Ready(kestro::TKESTROTable& lines) {
  if (!lines.Active())
    lines.Open();
  else
    lines.Refresh();
}

// Lines (by OrderID;Seq) limited to the order's lines.
void RangeOnOrder(kestro::TKESTROTable& lines, std::int32_t orderID) {
  Ready(lines);
  lines.SetRange({plat::Variant(orderID)}, {plat::Variant(orderID)});
}

// Lines (by OrderID;Seq, without a range) on the order's first line; false
// when the order has none. Lines are rewritten without a range because under
// one every change of a line computes the range's bounds again.
bool SeekOrder(kestro::TKESTROTable& lines, std::int32_t orderID) {
  Ready(lines);
  lines.CancelRange();
  return lines.Locate("OrderID", plat::Variant(orderID), {});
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

// The fields of one line table, found once per use rather than by name for
// each line read or written: OrderID and Seq, then its three values.
class TLineFields {
public:
  TLineFields(plat::TDataSet& lines, const char* first, const char* second, const char* third)
      : orderID_(lines.FieldByName("OrderID")),
        seq_(lines.FieldByName("Seq")),
        values_{lines.FieldByName(first), lines.FieldByName(second), lines.FieldByName(third)} {}
  plat::TField* OrderID() const { return orderID_; }
  plat::TField* Seq() const { return seq_; }

protected:
  template <typename TLine>
  void ReadKeys(TLine& line) const {
    line.OrderID = orderID_->AsInteger();
    line.Seq = seq_->AsInteger();
  }
  // A line written over in place has its OrderID and Seq already.
  template <typename TLine>
  void WriteKeys(const TLine& line, bool keys) const {
    if (!keys)
      return;
    orderID_->SetAsInteger(line.OrderID);
    seq_->SetAsInteger(line.Seq);
  }

  plat::TField *orderID_, *seq_;
  plat::TField* values_[3];
};

class TMtlFields : public TLineFields {
public:
  using TLine = TMOrdMtlRecord;
  explicit TMtlFields(plat::TDataSet& lines) : TLineFields(lines, "MaterialItemID", "QtyOrdered", "WastePC") {}
  // Whether a field the writer always sets is null: such a record is never
  // the same as a line.
  bool AnyValueNull() const { return values_[0]->IsNull() || values_[1]->IsNull(); }
  TMOrdMtlRecord Read() const {
    TMOrdMtlRecord line;
    ReadKeys(line);
    line.MaterialItemID = values_[0]->AsInteger();
    line.QtyOrdered = values_[1]->AsFloat();
    if (!values_[2]->IsNull())
      line.WastePC = values_[2]->AsFloat();
    return line;
  }
  void Write(const TMOrdMtlRecord& line, bool keys) const {
    WriteKeys(line, keys);
    values_[0]->SetAsInteger(line.MaterialItemID);
    values_[1]->SetAsFloat(line.QtyOrdered);
    if (line.WastePC)
      values_[2]->SetAsFloat(*line.WastePC);
    else
      values_[2]->Clear();
  }
};

class TResFields : public TLineFields {
public:
  using TLine = TMOrdResRecord;
  explicit TResFields(plat::TDataSet& lines) : TLineFields(lines, "ResourceID", "HoursOrdered", "Task") {}
  bool AnyValueNull() const { return values_[0]->IsNull() || values_[1]->IsNull() || values_[2]->IsNull(); }
  TMOrdResRecord Read() const {
    TMOrdResRecord line;
    ReadKeys(line);
    line.ResourceID = values_[0]->AsInteger();
    line.HoursOrdered = values_[1]->AsFloat();
    line.Task = values_[2]->AsString();
    return line;
  }
  void Write(const TMOrdResRecord& line, bool keys) const {
    WriteKeys(line, keys);
    values_[0]->SetAsInteger(line.ResourceID);
    values_[1]->SetAsFloat(line.HoursOrdered);
    values_[2]->SetAsString(line.Task);
  }
};

// Makes the lines of one table (by OrderID;Seq, standing on the order's
// first line when Found) the given Lines: a stored line whose OrderID and
// Seq a given line has is written over in place, or left as it is when
// equal; the other stored lines of the order are deleted and the given lines
// left over appended. An explosion by a new quantity thus changes no index
// key and writes only its records, where deleting and appending every line
// rewrote a page of each index per line (and a restore of unchanged lines
// writes nothing).
template <typename TFields>
void RewriteOrderLines(kestro::TKESTROTable& table, std::int32_t orderID, bool found,
                       const std::vector<typename TFields::TLine>& lines) {
  using TLine = typename TFields::TLine;
  const TFields fields(table);
  // The given lines of the order by Seq, the first of each Seq; and which
  // given lines a stored line keeps. Flat, not hashed: an explosion's
  // hundred lines made a heap block each.
  std::vector<std::pair<std::int32_t, const TLine*>> bySeq;
  bySeq.reserve(lines.size());
  for (const TLine& line : lines)
    if (line.OrderID == orderID)
      bySeq.emplace_back(line.Seq, &line);
  std::stable_sort(bySeq.begin(), bySeq.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  bySeq.erase(std::unique(bySeq.begin(), bySeq.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
              bySeq.end());
  std::vector<char> kept(lines.size(), 0);
  const auto keep = [&](const TLine* line) {
    char& mark = kept[static_cast<std::size_t>(line - lines.data())];
    return !std::exchange(mark, char{1});
  };
  plat::TField* seq = fields.Seq();
  plat::TField* order = fields.OrderID();
  const auto onOrder = [&] { return !table.Eof() && !order->IsNull() && order->AsInteger() == orderID; };
  // Whether the stored line changes; Given becomes the line it is written
  // over with, or null when it goes.
  const auto changes = [&](const TLine*& given) {
    const std::int32_t stored = seq->IsNull() ? 0 : seq->AsInteger();
    const auto match = std::lower_bound(bySeq.begin(), bySeq.end(), stored,
                                        [](const auto& entry, std::int32_t s) { return entry.first < s; });
    const bool found = !seq->IsNull() && match != bySeq.end() && match->first == stored;
    given = !found || !keep(match->second) ? nullptr : match->second;
    // Same OrderID and Seq: the keys of the record's primary index stay.
    return !given || fields.AnyValueNull() || !(fields.Read() == *given);
  };
  // The lines the walk below writes or deletes are locked first, all with
  // one call: a lock taken by each line's edit cost a system call per line.
  // The first walk's verdicts are kept by record number, so that the second
  // judges again only a record it did not meet in the same place.
  struct TVerdict {
    std::int32_t Record;
    bool Changes;
    const TLine* Given;
  };
  std::vector<TVerdict> verdicts;
  if (found) {
    std::vector<std::int32_t> changed;
    for (bool more = onOrder(); more; more = (table.Next(), onOrder())) {
      verdicts.push_back({table.ActiveRecordNumber(), false, nullptr});
      TVerdict& verdict = verdicts.back();
      verdict.Changes = changes(verdict.Given);
      if (verdict.Changes)
        changed.push_back(verdict.Record);
    }
    table.KeepRecordLocks(changed);
    found = table.Locate("OrderID", plat::Variant(orderID), {});
  }
  std::size_t next = 0;
  bool replay = true;
  // Stops the replay: the lines kept are those of the verdicts used so far.
  const auto stopReplay = [&] {
    replay = false;
    std::fill(kept.begin(), kept.end(), char{0});
    for (std::size_t i = 0; i < next; ++i)
      if (verdicts[i].Given)
        keep(verdicts[i].Given);
  };
  // The first walk's verdict on the record the table stands on, while the
  // second walk meets the records in the same order; else judged afresh.
  const auto judged = [&](const TLine*& given) {
    if (replay && next < verdicts.size() && verdicts[next].Record == table.ActiveRecordNumber()) {
      given = verdicts[next].Given;
      return verdicts[next++].Changes;
    }
    if (replay)
      stopReplay();
    return changes(given);
  };
  std::vector<plat::TBookmark> unwanted;
  for (bool more = found && onOrder(); more; more = (table.Next(), onOrder())) {
    const TLine* given = nullptr;
    if (!judged(given))
      continue;
    if (!given) {
      unwanted.push_back(table.GetBookmark());
      continue;
    }
    table.Edit();
    fields.Write(*given, false);
    table.Post();
  }
  // Fewer records met than judged: only the lines met are kept.
  if (replay && next < verdicts.size())
    stopReplay();
  for (const plat::TBookmark& line : unwanted) {
    table.GotoBookmark(line);
    table.Delete();
  }
  // One insert for all new lines: the engine places each record by its keys,
  // and only the last is sought in the index and read back (the table is
  // held for writing and shows nothing meanwhile). Insert, not Append:
  // Append would first move to the table's last record and read it.
  std::vector<const TLine*> added;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (!kept[i])
      added.push_back(&lines[i]);
  table.InsertRecords(added.size(), [&](std::size_t i) { fields.Write(*added[i], true); });
}

// The lines under the table's range, in Seq order.
template <typename TFields>
std::vector<typename TFields::TLine> ReadLines(kestro::TKESTROTable& table) {
  const TFields fields(table);
  std::vector<typename TFields::TLine> read;
  for (table.First(); !table.Eof(); table.Next())
    read.push_back(fields.Read());
  return read;
}

}  // namespace

TOrderLineTables::TOrderLineTables(const kestro::TKESTRODatabase& database)
    : materials_(OpenOrderLines(database, "MOrdMtl")), resources_(OpenOrderLines(database, "MOrdRes")) {}

TOrderLineTables::~TOrderLineTables() = default;

TMOrdMtlRecords ReadOrderMtl(const kestro::TKESTRODatabase& database, std::int32_t orderID) {
  auto lines = OpenOrderLines(database, "MOrdMtl");
  RangeOnOrder(*lines, orderID);
  return ReadLines<TMtlFields>(*lines);
}

TMOrdResRecords ReadOrderRes(const kestro::TKESTRODatabase& database, std::int32_t orderID) {
  auto lines = OpenOrderLines(database, "MOrdRes");
  RangeOnOrder(*lines, orderID);
  return ReadLines<TResFields>(*lines);
}

TMOrdMtlRecords ReadOrderMtl(TOrderLineTables& tables, std::int32_t orderID) {
  RangeOnOrder(tables.Materials(), orderID);
  return ReadLines<TMtlFields>(tables.Materials());
}

TMOrdResRecords ReadOrderRes(TOrderLineTables& tables, std::int32_t orderID) {
  RangeOnOrder(tables.Resources(), orderID);
  return ReadLines<TResFields>(tables.Resources());
}

namespace {

// The lines written through the two tables (open by OrderID;Seq) in one
// transaction, which each walk over the order's stored lines starts in.
void WriteOrderLines(kestro::TKESTRODatabase& database, kestro::TKESTROTable& mtl, kestro::TKESTROTable& res,
                     std::int32_t orderID, const std::optional<TMOrdMtlRecords>& materials,
                     const std::optional<TMOrdResRecords>& resources) {
  if (!materials && !resources)
    return;
  kestro::TTransaction transaction(database, {"MOrdMtl", "MOrdRes"});
  try {
    if (materials)
      RewriteOrderLines<TMtlFields>(mtl, orderID, SeekOrder(mtl, orderID), *materials);
    if (resources)
      RewriteOrderLines<TResFields>(res, orderID, SeekOrder(res, orderID), *resources);
  } catch (...) {
    // A line left in edit would hold its record and keep a held table from
    // its next use; the transaction then rolls every line back.
    for (kestro::TKESTROTable* table : {&mtl, &res})
      if (table->State() == plat::dsEdit || table->State() == plat::dsInsert)
        kestro::DropDuringUnwind([table] { table->Cancel(); });
    throw;
  }
  transaction.Commit();
}

}  // namespace

void ReplaceOrderLines(kestro::TKESTRODatabase& database, std::int32_t orderID,
                       const std::optional<TMOrdMtlRecords>& materials,
                       const std::optional<TMOrdResRecords>& resources) {
  if (!materials && !resources)
    return;
  auto mtl = OpenOrderLines(database, "MOrdMtl");
  auto res = OpenOrderLines(database, "MOrdRes");
  WriteOrderLines(database, *mtl, *res, orderID, materials, resources);
}

void ReplaceOrderLines(kestro::TKESTRODatabase& database, TOrderLineTables& tables, std::int32_t orderID,
                       const std::optional<TMOrdMtlRecords>& materials,
                       const std::optional<TMOrdResRecords>& resources) {
  WriteOrderLines(database, tables.Materials(), tables.Resources(), orderID, materials, resources);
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
  TOrderLineTables lines(database);
  ExplodeBillOfMaterials(database, items, itemMtl, itemRes, lines, orderID, itemID, quantity);
}

void ExplodeBillOfMaterials(kestro::TKESTRODatabase& database, kestro::TKESTROTable& items,
                            kestro::TKESTROTable& itemMtl, kestro::TKESTROTable& itemRes, TOrderLineTables& lines,
                            std::int32_t orderID, std::int32_t itemID, double quantity) {
  const TExplosionBill bill =
      itemID == 0 ? TExplosionBill{} : ReadExplosionBill(items, itemMtl, itemRes, itemID, true);
  TOrderLines exploded = ExplodedLines(orderID, itemID, quantity, bill.Rule, bill.Materials, bill.Resources);
  ReplaceOrderLines(database, lines, orderID, exploded.Materials, exploded.Resources);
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

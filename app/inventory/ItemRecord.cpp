/*
 * Reads, restores, copies and renumbers the stored lines of an item, and hands out new item
 * numbers and identifiers. Line access goes through OpenLines, which narrows a table to one item,
 * and then through value records, so that lines can be held in memory while the tables change.
 * RestoreItemLines and CopyItem build on the same read and append helpers, each inside one
 * transaction that is committed as the last step. SwapLineSeq instead works on a data set its
 * caller has already opened.
 */
#include "app/inventory/ItemRecord.h"

#include "app/ledger/EntrySupport.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROTable.h"
#include "engine/query/KESTROQuery.h"
#include "platform/data/DataSet.h"
#include "platform/data/Field.h"

namespace qv7 {

namespace {

// The range gives one value for the first field of the ItemID;Seq index, so it takes in the item's
// lines whatever their Seq, and a walk from First to Eof meets them in Seq order.
std::unique_ptr<kestro::TKESTROTable> OpenLines(const kestro::TKESTRODatabase& database, const char* table,
                                                std::int32_t itemID) {
  auto lines = LedgerTable(database, std::string("tbl") + table, std::string(table) + ".DAT");
  lines->SetIndexFieldNames("ItemID;Seq");
  lines->Open();
  lines->Refresh();
  lines->SetRange({plat::Variant(itemID)}, {plat::Variant(itemID)});
  return lines;
}

// Expects a data set already ranged to one item: it deletes until nothing is left in view, so
// without a range it would empty the whole table. Delete moves on to a neighbouring row, so the
// loop needs no Next.
void DeleteItemRows(plat::TDataSet& rows) {
  rows.First();
  while (!rows.IsEmpty())
    rows.Delete();
}

// The line goes to the item named in the record itself, so a caller copying to another item must
// change ItemID first.
void Append(plat::TDataSet& lines, const TItemMtlRecord& line) {
  lines.Append();
  lines.FieldByName("ItemID")->SetAsInteger(line.ItemID);
  lines.FieldByName("Seq")->SetAsInteger(line.Seq);
  lines.FieldByName("MaterialItemID")->SetAsInteger(line.MaterialItemID);
  lines.FieldByName("UtopianQty")->SetAsFloat(line.UtopianQty);
  // A line without a waste percentage leaves the field unset, which keeps null distinct from 0
  // when lines are read and written back.
  if (line.WastePC)
    lines.FieldByName("WastePC")->SetAsFloat(*line.WastePC);
  lines.Post();
}

void Append(plat::TDataSet& lines, const TItemResRecord& line) {
  lines.Append();
  lines.FieldByName("ItemID")->SetAsInteger(line.ItemID);
  lines.FieldByName("Seq")->SetAsInteger(line.Seq);
  lines.FieldByName("ResourceID")->SetAsInteger(line.ResourceID);
  lines.FieldByName("Hours")->SetAsFloat(line.Hours);
  lines.FieldByName("Task")->SetAsString(line.Task);
  lines.Post();
}

TItemMtlRecords ReadMtl(plat::TDataSet& lines) {
  TItemMtlRecords read;
  for (lines.First(); !lines.Eof(); lines.Next()) {
    TItemMtlRecord line;
    line.ItemID = lines.FieldByName("ItemID")->AsInteger();
    line.Seq = lines.FieldByName("Seq")->AsInteger();
    line.MaterialItemID = lines.FieldByName("MaterialItemID")->AsInteger();
    line.UtopianQty = lines.FieldByName("UtopianQty")->AsFloat();
    if (!lines.FieldByName("WastePC")->IsNull())
      line.WastePC = lines.FieldByName("WastePC")->AsFloat();
    read.push_back(line);
  }
  return read;
}

TItemResRecords ReadRes(plat::TDataSet& lines) {
  TItemResRecords read;
  for (lines.First(); !lines.Eof(); lines.Next()) {
    TItemResRecord line;
    line.ItemID = lines.FieldByName("ItemID")->AsInteger();
    line.Seq = lines.FieldByName("Seq")->AsInteger();
    line.ResourceID = lines.FieldByName("ResourceID")->AsInteger();
    line.Hours = lines.FieldByName("Hours")->AsFloat();
    line.Task = lines.FieldByName("Task")->AsString();
    read.push_back(line);
  }
  return read;
}

}  // namespace

// Returns nullopt when every attempt has thrown, or at once if tries is zero or less; callers must
// check before using the numbers.
std::optional<TItemNumbers> TakeItemNumbers(const kestro::TKESTRODatabase& database, int tries) {
  for (int attempt = 0; attempt < tries; ++attempt) {
    // Declared inside the loop so that values from a failed attempt are never carried into the
    // next one.
    TItemNumbers numbers;
    try {
      TakeFromCounter(database, "ItemCtl", [&](plat::TDataSet& counter) {
        plat::TField* nextNo = counter.FieldByName("NextItemNo");
        // Numbers issued run from 1001 to 10000000. A counter at 1000 is reset, issues 1001 and
        // stores 1002; after 10000000 is issued the counter holds 10000001, so the next call
        // starts again at 1001.
        if (nextNo->AsInteger() <= 1000 || nextNo->AsInteger() >= 10000001)
          nextNo->SetAsInteger(1001);
        numbers.ItemNo = std::to_string(nextNo->AsInteger());
        nextNo->SetAsInteger(nextNo->AsInteger() + 1);
        plat::TField* nextID = counter.FieldByName("NextItemID");
        // A counter of 0 counts as not started: the first identifier issued is 10000 and 10001 is
        // stored.
        if (nextID->AsInteger() == 0)
          nextID->SetAsInteger(10000);
        numbers.ItemID = nextID->AsInteger();
        nextID->SetAsInteger(nextID->AsInteger() + 1);
      });
      return numbers;
    } catch (...) {
      // Another workstation holds the table: try again at once.
    }
  }
  return std::nullopt;
}

TItemMtlRecords ReadItemMtl(const kestro::TKESTRODatabase& database, std::int32_t itemID) {
  // The table is a temporary that lives until the end of this statement; the returned records are
  // copies and don't depend on it.
  return ReadMtl(*OpenLines(database, "ItemMtl", itemID));
}

TItemResRecords ReadItemRes(const kestro::TKESTRODatabase& database, std::int32_t itemID) {
  return ReadRes(*OpenLines(database, "ItemRes", itemID));
}

// For each kind, nullopt leaves the stored lines alone, while an empty list deletes them all.
// Otherwise the item's present lines are replaced by the given ones, with the Seq and ItemID they
// carry.
void RestoreItemLines(kestro::TKESTRODatabase& database, std::int32_t itemID,
                      const std::optional<TItemMtlRecords>& materials,
                      const std::optional<TItemResRecords>& resources) {
  if (!materials && !resources)
    return;
  auto mtl = OpenLines(database, "ItemMtl", itemID);
  auto res = OpenLines(database, "ItemRes", itemID);
  kestro::TTransaction transaction(database, {"ItemMtl", "ItemRes"});
  if (materials) {
    DeleteItemRows(*mtl);
    for (const TItemMtlRecord& line : *materials)
      Append(*mtl, line);
  }
  if (resources) {
    DeleteItemRows(*res);
    for (const TItemResRecord& line : *resources)
      Append(*res, line);
  }
  transaction.Commit();
}

std::int32_t NextLineSeq(const kestro::TKESTRODatabase& database, const char* table, std::int32_t itemID) {
  kestro::TKESTROQuery query;
  query.SetSessionName(database.SessionName());
  query.SetDatabaseName(database.DatabaseName());
  query.SetSQL({std::string("SELECT max(Seq) FROM ") + table, "WHERE ItemID=:ItemID"});
  query.Params().ParamByName("ItemID").SetAsInteger(itemID);
  query.Open();
  const plat::TField* highest = query.Fields()[0];
  // max(Seq) over no rows is null rather than 0, so an item without lines starts at 1.
  const std::int32_t next = highest->IsNull() ? 1 : highest->AsInteger() + 1;
  query.Close();
  return next;
}

std::int32_t CopyItem(kestro::TKESTRODatabase& database, std::int32_t sourceID, const std::string& description) {
  auto items = LedgerTable(database, "tblItem", "Item.DAT");
  items->Open();
  items->Refresh();
  if (!items->Locate("ItemID", plat::Variant(sourceID), {}))
    throw plat::Exception("Item not found");
  // The source's values are taken now because Append later moves the table off this record to a
  // new, blank one.
  std::vector<plat::Variant> values;
  for (int i = 0; i < items->Fields().Count(); ++i)
    values.push_back(items->Fields()[i]->AsVariant());
  auto mtl = OpenLines(database, "ItemMtl", sourceID);
  auto res = OpenLines(database, "ItemRes", sourceID);
  TItemMtlRecords materials = ReadMtl(*mtl);
  TItemResRecords resources = ReadRes(*res);

  // Includes ItemCtl because TakeItemNumbers updates the counter within this transaction. The
  // source item and its lines have been read into memory by this point.
  kestro::TTransaction transaction(database, {"ItemCtl", "Item", "ItemMtl", "ItemRes"});
  const std::optional<TItemNumbers> numbers = TakeItemNumbers(database);
  if (!numbers)
    throw plat::Exception("Field 'Item no.' must have a value");
  items->Append();
  for (int i = 0; i < items->Fields().Count(); ++i) {
    // Source and copy are records of the same table, so position i in the saved values matches
    // field i here. Everything is carried over except the identifier, the number and the
    // description.
    plat::TField* field = items->Fields()[i];
    if (field->FieldName() == "ItemID")
      field->SetAsInteger(numbers->ItemID);
    else if (field->FieldName() == "ItemNo")
      field->SetAsString(numbers->ItemNo);
    else if (field->FieldName() == "ItemDescription")
      field->SetAsString(description);
    else
      field->SetAsVariant(values[static_cast<std::size_t>(i)]);
  }
  items->Post();
  // The table is still ranged to the source item, and the new lines carry another ItemID that lies
  // outside that range, so the range is lifted before appending.
  mtl->CancelRange();
  for (TItemMtlRecord line : materials) {
    line.ItemID = numbers->ItemID;
    Append(*mtl, line);
  }
  res->CancelRange();
  for (TItemResRecord line : resources) {
    line.ItemID = numbers->ItemID;
    Append(*res, line);
  }
  transaction.Commit();
  return numbers->ItemID;
}

// Exchanges the Seq of two lines of one item. Both lines must exist, a and b must differ, and
// neither may be 0, which has to be free as a parking place; a line that can't be found raises an
// exception.
void SwapLineSeq(plat::TDataSet& lines, std::int32_t itemID, std::int32_t a, std::int32_t b) {
  const auto seqOf = [&](std::int32_t from, std::int32_t to) {
    if (!lines.Locate("ItemID;Seq", plat::Variant::Array({plat::Variant(itemID), plat::Variant(from)}), {}))
      throw plat::Exception("Line not found");
    lines.Edit();
    lines.FieldByName("Seq")->SetAsInteger(to);
    lines.Post();
  };
  seqOf(b, 0);
  seqOf(a, b);
  seqOf(0, a);
  // Leaves the cursor on the line that began at a and now stands at b, so a caller passing the
  // current line's Seq as a stays on that line after the move.
  lines.Locate("ItemID;Seq", plat::Variant::Array({plat::Variant(itemID), plat::Variant(b)}), {});
}

}  // namespace qv7

// The inventory's master look-ups over history against plain scans: with N
// IHist rows over I items and W warehouses, a warehouse's delete checks (a
// warehouse without history, receipts or adjustments, so every check looks
// and misses, its tables opened each time as the list does) timed against a
// TKESTROTable First-to-Eof scan of IHist reading every field; and the item
// picker's data (Item opened read-only on the ItemNo index with its type
// look-up, the material base filter, a typed prefix located) against the
// same scan of Item. Run by hand:
//
//   bench_inventory [--history=N] [--items=I] [--warehouses=W] [--rounds=R]
//
// Defaults: 100000 rows, 5000 items, 5 warehouses, best of 5.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/inventory/StockRecord.h"
#include "app/ledger/EntrySupport.h"
#include "app/shell/main/LookUpsData.h"
#include "bench/BenchSupport.h"
#include "bench/CompanyBench.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/Field.h"
#include "platform/data/StandardFields.h"

namespace {

using TClock = std::chrono::steady_clock;

using qv7bench::Milliseconds;

void Fill(kestro::TKESTRODatabase& db, int history, int items, int warehouses) {
  auto item = qv7::LedgerTable(db, "i", "Item.DAT");
  auto warehouse = qv7::LedgerTable(db, "w", "Warehse.DAT");
  auto hist = qv7::LedgerTable(db, "h", "IHist.DAT");
  auto type = qv7::LedgerTable(db, "t", "ItemType.DAT");
  for (auto* table : {item.get(), warehouse.get(), hist.get(), type.get()})
    table->Open();
  std::unique_ptr<kestro::TTransaction> batch =
      std::make_unique<kestro::TTransaction>(db, std::vector<std::string>{"ItemType", "Warehse"});
  type->Append();
  type->FieldByName("ItemTypeID")->SetAsInteger(1);
  type->FieldByName("TypeName")->SetAsString("Parts");
  type->Post();
  // One warehouse more than history names: the one the checks ask about.
  for (int id = 1; id <= warehouses + 1; ++id) {
    warehouse->Append();
    warehouse->FieldByName("WarehouseID")->SetAsInteger(id);
    warehouse->FieldByName("WarehouseName")->SetAsString("Warehouse " + std::to_string(id));
    warehouse->Post();
  }
  for (int id = 0; id < items; ++id) {
    if (id % 1000 == 0) {
      batch->Commit();
      batch = std::make_unique<kestro::TTransaction>(db, std::vector<std::string>{"Item"});
    }
    item->Append();
    item->FieldByName("ItemID")->SetAsInteger(10000 + id);
    item->FieldByName("ItemNo")->SetAsString(std::to_string(1001 + (id * 7919) % items));
    item->FieldByName("ItemDescription")->SetAsString("Item " + std::to_string(id));
    item->FieldByName("ItemTypeID")->SetAsInteger(1);
    item->FieldByName("SalesGLAccountID")->SetAsInteger(1);
    item->FieldByName("Material")->SetAsBoolean(id % 2 == 0);
    item->FieldByName("StandardCost")->SetAsFloat(1.25 * id);
    item->Post();
  }
  for (int n = 0; n < history; ++n) {
    if (n % 2500 == 0) {
      batch->Commit();
      batch = std::make_unique<kestro::TTransaction>(db, std::vector<std::string>{"IHist"});
    }
    hist->Append();
    hist->FieldByName("ItemID")->SetAsInteger(10000 + n % items);
    hist->FieldByName("WarehouseID")->SetAsInteger(1 + n % warehouses);
    hist->FieldByName("GLYear")->SetAsInteger(2026);
    hist->FieldByName("GLPeriod")->SetAsInteger(1 + n % 12);
    hist->FieldByName("TransType")->SetAsInteger(1);
    hist->FieldByName("Quantity")->SetAsFloat(2);
    hist->FieldByName("UnitCost")->SetAsFloat(3.5);
    hist->FieldByName("TransDescription")->SetAsString("Receipt " + std::to_string(n));
    hist->Post();
  }
  batch->Commit();
}

// What the kept picker does when a caller shows it again: the base filter
// set, the first row, a typed prefix found and a screen of rows read.
double ShowKeptPicker(kestro::TKESTROTable& items, const std::string& prefix, bool& found) {
  const auto start = TClock::now();
  items.SetFilter("(Material = true)");
  items.SetFiltered(true);
  items.First();
  found = items.Locate("ItemNo", plat::Variant(prefix), plat::loPartialKey);
  int row = 0;
  for (; !items.Eof() && row < 10; items.Next(), ++row)
    found = found && !items.FieldByName("TypeName")->AsString().empty();
  const double ms = Milliseconds(start);
  items.SetFiltered(false);
  return ms;
}

// The picker's table as it opens on Item with a typed prefix: read-only, the
// ItemNo index, the type's name looked up, the material filter, a prefix found.
std::unique_ptr<kestro::TKESTROTable> OpenPicker(kestro::TKESTRODatabase& db, kestro::TKESTROTable& types,
                                                 const std::string& prefix, bool& found, double& ms) {
  const auto start = TClock::now();
  auto items = qv7::LedgerTable(db, "tblPick", "Item.DAT");
  items->SetReadOnly(true);
  items->SetIndexName("ItemNo");
  qv7::AddSchemaFields(*items, "Item", "ItemID;ItemNo;ItemDescription;ItemTypeID;Suspended;Material");
  auto* typeName = items->AddField<plat::TStringField>("TypeName", plat::fkLookup, 40);
  typeName->SetLookupDataSet(&types);
  typeName->SetKeyFields("ItemTypeID");
  typeName->SetLookupKeyFields("ItemTypeID");
  typeName->SetLookupResultField("TypeName");
  items->Open();
  items->SetFilter("(Material = true)");
  items->SetFiltered(true);
  found = items->Locate("ItemNo", plat::Variant(prefix), plat::loPartialKey);
  int row = 0;
  for (; !items->Eof() && row < 10; items->Next(), ++row)
    found = found && !items->FieldByName("TypeName")->AsString().empty();
  ms = Milliseconds(start);
  return items;
}

}  // namespace

int main(int argc, char** argv) {
  if (!qv7bench::RefuseUnoptimisedBuild("bench_inventory"))
    return 1;
  const int history = qv7bench::IntOption(argc, argv, "history", 100000);
  const int items = std::max(2, qv7bench::IntOption(argc, argv, "items", 5000));
  const int warehouses = std::max(1, qv7bench::IntOption(argc, argv, "warehouses", 5));
  const int rounds = qv7bench::IntOption(argc, argv, "rounds", 5);
  return qv7bench::RunOnBenchCompany("bench_inventory", [&](kestro::TKESTRODatabase& db, const std::string&) {
    kestro::TKESTRODatabase* const database = &db;
    int result = 0;
    const auto filling = TClock::now();
    Fill(*database, history, items, warehouses);
    std::printf("%d IHist rows of %d items in %d warehouses written in %.0f ms\n", history, items, warehouses,
                Milliseconds(filling));
    auto types = qv7::LedgerTable(*database, "tblItemType", "ItemType.DAT");
    types->Open();

    double histBest = 1e300, itemBest = 1e300, checksBest = 1e300, coldBest = 1e300, pickerBest = 1e300,
           keptBest = 1e300;
    long long values = 0;
    std::string quietReason = "?", busyReason;
    bool found = false;
    for (int round = 0; round < rounds; ++round) {
      histBest = std::min(histBest, qv7bench::ScanBenchTable(*database, "IHist.DAT", values));
      itemBest = std::min(itemBest, qv7bench::ScanBenchTable(*database, "Item.DAT", values));
      auto start = TClock::now();
      {
        qv7::TWarehouseChecks checks(*database);  // the list keeps one, its tables open
        quietReason = checks.WarehouseInUse(warehouses + 1);
        coldBest = std::min(coldBest, Milliseconds(start));
        busyReason = checks.WarehouseInUse(1);
        start = TClock::now();
        checks.Refresh();
        quietReason = checks.WarehouseInUse(warehouses + 1);
        checksBest = std::min(checksBest, Milliseconds(start));
      }
      double ms = 0;
      auto picker = OpenPicker(*database, *types, "12", found, ms);
      pickerBest = std::min(pickerBest, ms);
      bool again = false;
      keptBest = std::min(keptBest, ShowKeptPicker(*picker, "34", again));
      found = found && again;
      picker->Close();
    }
    if (!quietReason.empty() || busyReason.empty() || !found) {
      std::fprintf(stderr, "bench_inventory: the look-ups went wrong (%s, %s, %d)\n", quietReason.c_str(),
                   busyReason.c_str(), found);
      result = 1;
    }
    types->Close();
    std::printf("%s; best of %d\n", qv7bench::BuildDescription().c_str(), rounds);
    qv7bench::PrintRatioHead(50);
    qv7bench::PrintReference(50, "IHist scan, every field read", histBest);
    qv7bench::PrintRatio(50, "warehouse delete checks (tables open, refreshed)", checksBest, histBest);
    qv7bench::PrintRatio(50, "warehouse delete checks (tables opened too)", coldBest, histBest);
    qv7bench::PrintReference(50, "Item scan, every field read", itemBest);
    qv7bench::PrintRatio(50, "item picker made and opened, prefix found", pickerBest, itemBest);
    qv7bench::PrintRatio(50, "kept item picker shown again, prefix found", keptBest, itemBest);
    return result;
  });
}

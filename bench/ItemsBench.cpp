// The items list's delete checks, the price copy and the items and prices
// lists over a large company, against plain work on the same tables in the
// same run: with N IHist rows over I items and P prices in lists of I
// items, one item's delete checks (every check runs: the item is named
// nowhere) against one TKESTROTable First-to-Eof scan of IHist reading
// every field; the copy of one list's I prices into an empty list against
// appending I Price rows in one transaction; the items list and the prices
// list opened (their tables as the windows open them, a grid's window of
// rows with the calculated prices), opened again, and shown again on the
// kept table as the hidden windows are, against a scan of Item. Run by hand:
//
//   bench_items [--history=N] [--items=I] [--prices=P] [--rounds=R]
//
// Defaults: 100000 rows, 5000 items, 20000 prices, best of 5 rounds; in
// TMPDIR when set.
#include <algorithm>
#include <cstdio>
#include <string>

#include "app/inventory/ItemDelete.h"
#include "app/inventory/PriceRecord.h"
#include "app/inventory/PricesForm.h"
#include "app/shell/main/LookUpsData.h"
#include "bench/CompanyBench.h"
#include "platform/data/DataSet.h"
#include "platform/data/StandardFields.h"

namespace {

constexpr std::int32_t kBenchFirstItem = 10000;

int RunItemsBench(kestro::TKESTRODatabase& db, int history, int items, int prices, int rounds) {
  const int lists = std::max(1, prices / items);
  const auto filling = std::chrono::steady_clock::now();
  qv7bench::AppendBenchRows(db, "Item", items + 1, [](plat::TDataSet& row, int i) {
    row.FieldByName("ItemID")->SetAsInteger(kBenchFirstItem + i - 1);
    row.FieldByName("ItemNo")->SetAsString(std::to_string(1000 + i));
    row.FieldByName("ItemDescription")->SetAsString("Item " + std::to_string(i));
    row.FieldByName("ItemTypeID")->SetAsInteger(1 + i % 3);
    row.FieldByName("SalesGLAccountID")->SetAsInteger(1);
    row.FieldByName("StandardCost")->SetAsFloat(i % 97);
  });
  // The last item is named nowhere: its delete runs every check.
  const std::int32_t free = kBenchFirstItem + items;
  qv7bench::AppendBenchRows(db, "IHist", history, [items](plat::TDataSet& row, int n) {
    row.FieldByName("ItemID")->SetAsInteger(kBenchFirstItem + n % items);
    row.FieldByName("WarehouseID")->SetAsInteger(1 + n % 5);
    row.FieldByName("GLYear")->SetAsInteger(2026);
    row.FieldByName("GLPeriod")->SetAsInteger(1 + n % 12);
    row.FieldByName("TransType")->SetAsInteger(1 + n % 5);
    row.FieldByName("TransDate")->SetAsVariant(plat::Variant::Date(46000 + n % 365));
    row.FieldByName("Quantity")->SetAsFloat(1 + n % 7);
    row.FieldByName("TransDescription")->SetAsString("Document " + std::to_string(n));
  });
  qv7bench::AppendBenchRows(db, "Price", lists * items, [items](plat::TDataSet& row, int n) {
    row.FieldByName("PriceListID")->SetAsInteger(1 + (n - 1) / items);
    row.FieldByName("ItemID")->SetAsInteger(kBenchFirstItem + (n - 1) % items);
    row.FieldByName("UnitPrice")->SetAsFloat(1 + (n % 1000) / 4.0);
  });
  for (const char* table : {"MOrder", "SOrdDet", "ARInvDet", "ItemMtl", "IAdjDet", "ICount"})
    qv7bench::AppendBenchRows(db, table, 500, [items, table](plat::TDataSet& row, int n) {
      const std::string name = table;
      if (name == "MOrder") {
        row.FieldByName("OrderID")->SetAsInteger(n);
        row.FieldByName("MfgOrderNo")->SetAsString(std::to_string(n));
      } else if (name == "ItemMtl" || name == "SOrdDet" || name == "ARInvDet" || name == "IAdjDet") {
        row.FieldByName(name == "ItemMtl"    ? "ItemID"
                        : name == "SOrdDet"  ? "OrderID"
                        : name == "ARInvDet" ? "ARInvoiceID"
                                             : "AdjustmentID")
            ->SetAsInteger(n);
        row.FieldByName("Seq")->SetAsInteger(1);
      }
      row.FieldByName(name == "ItemMtl" ? "MaterialItemID" : "ItemID")->SetAsInteger(kBenchFirstItem + n % items);
    });
  std::printf("%d IHist rows, %d items, %d prices in %d lists, written in %.0f ms\n", history, items, lists * items,
              lists, qv7bench::Milliseconds(filling));

  // The look-up module's price table, which the prices window reads.
  auto lookUpPrices = qv7::LedgerTable(db, "tblPrice", "Price.DAT");
  lookUpPrices->SetReadOnly(true);
  long long values = 0;
  double histScan = 1e300, itemScan = 1e300, firstCheck = 1e300, keptCheck = 1e300, itemsList = 1e300,
         pricesList = 1e300, itemsFirst = 0, pricesFirst = 0, itemsShown = 1e300, pricesShown = 1e300;
  std::string reason = "?";
  for (int round = 0; round < rounds; ++round) {
    {
      auto hist = qv7::LedgerTable(db, "scan", "IHist.DAT");
      hist->Open();
      histScan = std::min(histScan, qv7bench::ScanEveryField(*hist, values));
      auto item = qv7::LedgerTable(db, "scan", "Item.DAT");
      item->Open();
      itemScan = std::min(itemScan, qv7bench::ScanEveryField(*item, values));
    }
    {
      // The list's first delete opens the checks' tables; later ones reuse them.
      auto start = std::chrono::steady_clock::now();
      qv7::TItemDeleteChecks checks(db);
      reason = checks.ItemInUse(free);
      firstCheck = std::min(firstCheck, qv7bench::Milliseconds(start));
      const int again = 20;
      start = std::chrono::steady_clock::now();
      for (int i = 0; i < again; ++i) {
        checks.Refresh();
        reason = checks.ItemInUse(free);
      }
      keptCheck = std::min(keptCheck, qv7bench::Milliseconds(start) / again);
    }
    {
      const auto start = std::chrono::steady_clock::now();
      auto list = qv7::LedgerTable(db, "tblItem", "Item.DAT");
      list->SetIndexName("ItemNo");
      qv7::AddSchemaFields(*list, "Item", "ItemID;ItemNo;ItemDescription;WgtAvgCost;StandardCost;ItemTypeID;Suspended");
      list->Open();
      values += qv7bench::ReadGridWindow(*list, 12);
      itemsList = std::min(itemsList, qv7bench::Milliseconds(start));
      if (round == 0)
        itemsFirst = itemsList;
      itemsShown = std::min(itemsShown, qv7bench::ShowGridAgain(*list, 12, values));
    }
    {
      const auto start = std::chrono::steady_clock::now();
      plat::OpenIfClosed(*lookUpPrices);
      lookUpPrices->Refresh();
      auto list = qv7::LedgerTable(db, "tblItem", "Item.DAT");
      list->SetIndexName("ItemNo");
      qv7::AddSchemaFields(*list, "Item", "ItemID;ItemNo;ItemDescription;Suspended;ItemTypeID");
      qv7::AddUnitPriceField(*list, *lookUpPrices, [] { return 1; });
      list->Open();
      values += qv7bench::ReadGridWindow(*list, 12);
      pricesList = std::min(pricesList, qv7bench::Milliseconds(start));
      if (round == 0)
        pricesFirst = pricesList;
      // The prices window reads the look-up prices again when it shows.
      const auto again = std::chrono::steady_clock::now();
      lookUpPrices->Refresh();
      list->Refresh();
      values += qv7bench::ReadGridWindow(*list, 12);
      pricesShown = std::min(pricesShown, qv7bench::Milliseconds(again));
    }
  }
  if (!reason.empty()) {
    std::fprintf(stderr, "bench_items: the free item is refused: %s\n", reason.c_str());
    return 1;
  }

  // Once each: the copy and the append change what they run over.
  double appendMs = 0;
  {
    auto rows = qv7::LedgerTable(db, "append", "Price.DAT");
    rows->Open();
    const auto start = std::chrono::steady_clock::now();
    kestro::TTransaction transaction(db, {"Price"});
    for (int i = 0; i < items; ++i) {
      rows->Append();
      rows->FieldByName("PriceListID")->SetAsInteger(lists + 2);
      rows->FieldByName("ItemID")->SetAsInteger(kBenchFirstItem + i);
      rows->FieldByName("UnitPrice")->SetAsFloat(2.5);
      rows->Post();
    }
    transaction.Commit();
    rows->FlushBuffers();
    appendMs = qv7bench::Milliseconds(start);
  }
  auto start = std::chrono::steady_clock::now();
  const int copied = qv7::CopyPrices(db, {1, lists + 1, 0, 0, 10, 2});
  const double copyNewMs = qv7bench::Milliseconds(start);
  start = std::chrono::steady_clock::now();
  qv7::CopyPrices(db, {1, 1, 0, 0, 5, 2});
  const double copySelfMs = qv7bench::Milliseconds(start);

  std::printf("%s; best of %d for the checks and lists, the copies and the append once (a loaded machine)\n",
              qv7bench::BuildDescription().c_str(), rounds);
  const int width = 60;
  qv7bench::PrintRatioHead(width);
  qv7bench::PrintReference(width, "IHist scan, every field read", histScan);
  qv7bench::PrintRatio(width, "an item's delete checks, tables opened for it", firstCheck, histScan);
  qv7bench::PrintRatio(width, "an item's delete checks, tables kept by the list", keptCheck, histScan);
  qv7bench::PrintReference(width, "Price rows of one list appended, one transaction", appendMs);
  qv7bench::PrintRatio(width, "a list's prices copied into an empty list", copyNewMs, appendMs);
  qv7bench::PrintRatio(width, "a list's prices copied into itself, +5 %", copySelfMs, appendMs);
  qv7bench::PrintReference(width, "Item scan, every field read", itemScan);
  qv7bench::PrintRatio(width, "items list opened first, 12 rows read", itemsFirst, itemScan);
  qv7bench::PrintRatio(width, "items list opened again, 12 rows read", itemsList, itemScan);
  qv7bench::PrintRatio(width, "items list shown again on its kept table", itemsShown, itemScan);
  qv7bench::PrintRatio(width, "prices list opened first, 12 rows with prices read", pricesFirst, itemScan);
  qv7bench::PrintRatio(width, "prices list opened again, 12 rows with prices read", pricesList, itemScan);
  qv7bench::PrintRatio(width, "prices list shown again on its kept table", pricesShown, itemScan);
  std::printf("(%d items copied)\n", copied);
  lookUpPrices->Close();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (!qv7bench::RefuseUnoptimisedBuild("bench_items"))
    return 1;
  const int history = qv7bench::IntOption(argc, argv, "history", 100000);
  const int items = qv7bench::IntOption(argc, argv, "items", 5000);
  const int prices = qv7bench::IntOption(argc, argv, "prices", 20000);
  const int rounds = std::max(1, qv7bench::IntOption(argc, argv, "rounds", 5));
  return qv7bench::RunOnBenchCompany(
      "bench_items",
      [&](kestro::TKESTRODatabase& db, const std::string&) { return RunItemsBench(db, history, items, prices, rounds); }, true);
}

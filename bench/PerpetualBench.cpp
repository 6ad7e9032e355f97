// The perpetual and valuation reports over a large history against one
// TKESTROTable First-to-Eof scan of IHist reading every field in the same
// run: with N IHist rows spread over three years (2024 to 2026) for I items
// in W warehouses, each report laid out whole (query opened, every page
// built): the perpetual summary for the last period and for the first
// period of the oldest year (which reads all the history after it), each
// detail form for the last period, each valuation form. Run by hand:
//
//   bench_perpetual [--history=N] [--items=I] [--warehouses=W] [--only=R] [--rounds=K]
//
// Defaults: 500000 rows, 2000 items, 5 warehouses, every report (--only
// times the wizard's report R alone, for a profile), 3 rounds, each
// report set against its own round's scan: best, median and worst.
#include <algorithm>
#include <cstdio>
#include <string>

#include "app/inventory/InvReportsForm.h"
#include "bench/CompanyBench.h"
#include "platform/report/PageModel.h"

namespace {

struct TPerpetualShape {
  int History, Items, Warehouses;
};

void FillPerpetual(kestro::TKESTRODatabase& db, const TPerpetualShape& shape) {
  for (int w = 1; w <= shape.Warehouses; ++w)
    qv7bench::PutBenchRow(db, "Warehse",
                          {{"WarehouseID", plat::Variant(w)},
                           {"WarehouseName", plat::Variant("Warehouse " + std::to_string(w))}});
  qv7bench::PutBenchRow(db, "ItemType",
                        {{"ItemTypeID", plat::Variant(1)}, {"TypeName", plat::Variant("Parts")},
                         {"Inventory", plat::Variant(true)}, {"CostingMethod", plat::Variant(1)}});
  qv7bench::PutBenchRow(db, "ItemType",
                        {{"ItemTypeID", plat::Variant(2)}, {"TypeName", plat::Variant("Goods")},
                         {"Inventory", plat::Variant(true)}, {"CostingMethod", plat::Variant(2)}});
  qv7bench::AppendBenchRows(db, "Item", shape.Items, [](plat::TDataSet& item, int i) {
    item.FieldByName("ItemID")->SetAsInteger(10000 + i);
    item.FieldByName("ItemNo")->SetAsString(std::to_string(1000 + i));
    item.FieldByName("ItemDescription")->SetAsString("Item " + std::to_string(i));
    item.FieldByName("ItemTypeID")->SetAsInteger(1 + i % 2);
    item.FieldByName("StandardCost")->SetAsFloat(2.5);
    item.FieldByName("WgtAvgCost")->SetAsFloat(1 + (i % 100) / 7.0);
    item.FieldByName("InventoryGLAccountID")->SetAsInteger(1 + i % 3);
    item.FieldByName("SalesGLAccountID")->SetAsInteger(1);
  });
  qv7bench::AppendBenchRows(db, "IBalance", shape.Items * shape.Warehouses, [&](plat::TDataSet& balance, int n) {
    balance.FieldByName("ItemID")->SetAsInteger(10000 + 1 + (n - 1) / shape.Warehouses);
    balance.FieldByName("WarehouseID")->SetAsInteger(1 + (n - 1) % shape.Warehouses);
    balance.FieldByName("QtyOnHand")->SetAsFloat(100 + n % 37);
  });
  // In time order: 36 periods from January 2024, every item and warehouse
  // in each, types 1 to 5 in turn.
  qv7bench::AppendBenchRows(db, "IHist", shape.History, [&](plat::TDataSet& hist, int n) {
    const long long index = static_cast<long long>(n - 1) * 36 / shape.History;
    const int type = 1 + n % 5;
    hist.FieldByName("ItemID")->SetAsInteger(10000 + 1 + n % shape.Items);
    hist.FieldByName("WarehouseID")->SetAsInteger(1 + (n / shape.Items) % shape.Warehouses);
    hist.FieldByName("GLYear")->SetAsInteger(2024 + static_cast<int>(index / 12));
    hist.FieldByName("GLPeriod")->SetAsInteger(1 + static_cast<int>(index % 12));
    hist.FieldByName("TransType")->SetAsInteger(type);
    hist.FieldByName("TransDate")->SetAsVariant(plat::Variant::Date(45292 + index * 30 + n % 28));
    hist.FieldByName("Quantity")->SetAsFloat(1 + n % 7);
    hist.FieldByName("TransDescription")->SetAsString("Document " + std::to_string(n));
  });
}

// Lays report Index of the wizard out whole for Period of Year; returns
// milliseconds, Pages getting its page count.
double LayOutInvReport(kestro::TKESTRODatabase& db, int index, int period, int year, int& pages) {
  const auto start = std::chrono::steady_clock::now();
  qv7::TInvReportChoice choice;
  choice.Report = index;
  choice.Period = period;
  choice.Year = year;
  auto report = qv7::MakeInvReport(db, choice);
  report->Select();
  plat::TFixedTextMetrics metrics;
  pages = static_cast<int>(report->Layout(metrics).Pages.size());
  return qv7bench::Milliseconds(start);
}

}  // namespace

int main(int argc, char** argv) {
  if (!qv7bench::RefuseUnoptimisedBuild("bench_perpetual"))
    return 1;
  TPerpetualShape shape;
  shape.History = std::max(36, qv7bench::IntOption(argc, argv, "history", 500000));
  shape.Items = std::max(1, qv7bench::IntOption(argc, argv, "items", 2000));
  shape.Warehouses = std::max(1, qv7bench::IntOption(argc, argv, "warehouses", 5));
  return qv7bench::RunOnBenchCompany("bench_perpetual", [&](kestro::TKESTRODatabase& db, const std::string&) {
    const auto filling = std::chrono::steady_clock::now();
    FillPerpetual(db, shape);
    std::printf("%d IHist rows over three years, %d items in %d warehouses, written in %.0f ms\n", shape.History,
                shape.Items, shape.Warehouses, qv7bench::Milliseconds(filling));
    const int rounds = std::max(1, qv7bench::IntOption(argc, argv, "rounds", 3));
    const int only = qv7bench::IntOption(argc, argv, "only", -1);
    long long values = 0;
    double scanBest = 1e300;
    struct TTimed {
      const char* What;
      int Report, Period, Year;
      double Limit;
      qv7bench::TRoundRatios Rounds{};
      int Pages = 0;
    };
    std::vector<TTimed> timed = {
        {"perpetual summary, last period", 10, 12, 2026, 0.2},
        {"perpetual summary, first period of the oldest year", 10, 1, 2024, 2},
        {"perpetual by item, last period", 6, 12, 2026, 0.3},
        {"perpetual by item /warehouse, last period", 7, 12, 2026, 0.3},
        {"perpetual by type /item, last period", 8, 12, 2026, 0.3},
        {"perpetual by type /item /warehouse, last period", 9, 12, 2026, 0.3},
        {"perpetual summary by type /item, last period", 11, 12, 2026, 0.2},
        {"value by item", 0, 12, 2026, 0.1},
        {"value by item /warehouse", 1, 12, 2026, 0.1},
        {"value by type", 2, 12, 2026, 0.1},
        {"value by type /item", 3, 12, 2026, 0.1},
        {"value by type /item /warehouse", 4, 12, 2026, 0.1},
        {"value by GL account /item", 5, 12, 2026, 0.1},
    };
    for (int round = 0; round < rounds; ++round) {
      double scan = 0;
      {
        auto hist = qv7::LedgerTable(db, "tblBench", "IHist.DAT");
        hist->Open();
        scan = qv7bench::ScanEveryField(*hist, values);
        scanBest = std::min(scanBest, scan);
      }
      for (TTimed& t : timed)
        if (only < 0 || (t.Report == only && t.Period == 12))
          t.Rounds.Add(LayOutInvReport(db, t.Report, t.Period, t.Year, t.Pages), scan);
    }
    std::printf("%s; %d rounds, each against its own scan (a loaded machine)\n", qv7bench::BuildDescription().c_str(),
                rounds);
    const int width = 56;
    qv7bench::PrintRoundRatioHead(width);
    qv7bench::PrintReference(width, "IHist scan, every field read (best)", scanBest);
    int over = 0;
    for (const TTimed& t : timed) {
      if (t.Rounds.Empty())
        continue;  // not timed (--only)
      qv7bench::PrintRoundRatio(width, t.What, t.Rounds, t.Limit);
      if (t.Rounds.Median() > t.Limit) {
        std::printf("  median above %gx (%d pages)\n", t.Limit, t.Pages);
        ++over;
      }
    }
    std::printf("%d of %zu reports above their figure\n", over, timed.size());
    return 0;
  }, true);
}

// The inventory receipts over history against plain work on the same
// tables: with N IHist rows, the posting of R receipts of L lines (items in
// W warehouses, one vendor item each) timed against appending the same
// number of IHist rows in one transaction; the receipt list opened (its
// table with the vendor and warehouse look-ups, a grid's window of rows)
// against a TKESTROTable First-to-Eof scan of IHist reading every field;
// and the list's printout of P receipts laid out into pages against the
// same scan of IReceipt. Run by hand:
//
//   bench_receipts [--history=N] [--receipts=R] [--lines=L] [--warehouses=W] [--printed=P] [--sync=1]
//
// Defaults: 100000 rows, 1000 receipts of 10 lines, 5 warehouses, 10000
// receipts printed, the engine's default commits (--sync=1 flushes every
// commit to the disk, as the program's session does).
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/inventory/InvReceiptsForm.h"
#include "app/inventory/ReceiptPosting.h"
#include "app/ledger/EntrySupport.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/schema/CompanyTables.h"
#include "bench/BenchSupport.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROEngine.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/Field.h"
#include "platform/report/PageModel.h"

namespace {

using TClock = std::chrono::steady_clock;
using TTable = std::unique_ptr<kestro::TKESTROTable>;

double Milliseconds(TClock::time_point since) {
  return std::chrono::duration<double, std::milli>(TClock::now() - since).count();
}

TTable Opened(kestro::TKESTRODatabase& db, const char* file) {
  auto table = qv7::LedgerTable(db, "tblBench", file);
  table->Open();
  return table;
}

// Main keeps Receipts, Lines and Warehouses at 1 or more and fixes Items, so Fill can divide and
// take remainders by them. Printed counts all receipts, the unposted ones included, and is never
// below Receipts. A History of 0 just leaves its loop empty.
struct TShape {
  int History, Receipts, Lines, Warehouses, Printed, Items;
};

// Works out the row's item, warehouse, period and date from n alone, so Fill and the timed append
// write rows of the same make-up. With 2000 items and 5 warehouses, n = 2345 gives item 10345,
// warehouse 1, period 6 and date 46345. The item numbers start at 10000 to match those Fill gives
// the items. The caller holds the transaction.
void AppendHistory(kestro::TKESTROTable& hist, int n, int items, int warehouses) {
  hist.Append();
  hist.FieldByName("ItemID")->SetAsInteger(10000 + n % items);
  hist.FieldByName("WarehouseID")->SetAsInteger(1 + n % warehouses);
  hist.FieldByName("GLYear")->SetAsInteger(2026);
  hist.FieldByName("GLPeriod")->SetAsInteger(1 + n % 12);
  hist.FieldByName("TransType")->SetAsInteger(3);
  hist.FieldByName("TransDate")->SetAsVariant(plat::Variant::Date(46100 + n % 300));
  hist.FieldByName("Quantity")->SetAsFloat(2);
  hist.FieldByName("UnitCost")->SetAsFloat(3.5);
  char description[51];
  std::snprintf(description, sizeof description, "Receipt: %d   PO: P%d", n, n);
  hist.FieldByName("TransDescription")->SetAsString(description);
  // This is the row's own n and need not name a stored receipt: by default n runs to 99999 while
  // the receipts end at 10000.
  hist.FieldByName("ReceiptID")->SetAsInteger(n);
  hist.Post();
}

// The masters, the history, the stock rows, and Printed receipts of which
// the last Receipts are unposted, each on an order of Lines lines.
void Fill(kestro::TKESTRODatabase& db, const TShape& shape) {
  TTable currency = Opened(db, "Currency.DAT"), vendor = Opened(db, "Vendor.DAT"),
         warehouse = Opened(db, "Warehse.DAT"), item = Opened(db, "Item.DAT"), vitem = Opened(db, "VendItem.DAT"),
         hist = Opened(db, "IHist.DAT"), balance = Opened(db, "IBalance.DAT"), order = Opened(db, "POrder.DAT"),
         orderLine = Opened(db, "POrdDet.DAT"), receipt = Opened(db, "IReceipt.DAT"), line = Opened(db, "IRecDet.DAT");
  // Held by pointer so that step can put a new transaction in its place while the tables stay
  // open.
  auto batch = std::make_unique<kestro::TTransaction>(db);
  // Commits before row n is written, also at n = 0, where it closes what the phase before left
  // open. With 2000 items and every = 500 it commits at 0, 500, 1000 and 1500; the last 500 items
  // wait for the next phase's call with 0.
  auto step = [&](int n, int every) {
    if (n % every == 0) {
      // The commit has to come first: the assignment below builds the new transaction before it
      // destroys the old one.
      batch->Commit();
      batch = std::make_unique<kestro::TTransaction>(db);
    }
  };
  currency->Append();
  currency->FieldByName("CurrencyID")->SetAsInteger(1);
  currency->FieldByName("CurrencyName")->SetAsString("Home");
  int account = 0;
  // The increment comes before the value is used, so the four fields get accounts 1 to 4 in this
  // order, each a different one.
  for (const char* field : {"APGLAccountID", "APDiscGLAccountID", "ARGLAccountID", "ARDiscGLAccountID"})
    currency->FieldByName(field)->SetAsInteger(++account);
  currency->Post();
  vendor->Append();
  vendor->FieldByName("VendorID")->SetAsInteger(1);
  vendor->FieldByName("VendorNo")->SetAsString("V1");
  vendor->FieldByName("VendorName")->SetAsString("Bench Supplies");
  vendor->FieldByName("CurrencyID")->SetAsInteger(1);
  vendor->Post();
  for (int id = 1; id <= shape.Warehouses; ++id) {
    warehouse->Append();
    warehouse->FieldByName("WarehouseID")->SetAsInteger(id);
    warehouse->FieldByName("WarehouseName")->SetAsString("Warehouse " + std::to_string(id));
    warehouse->Post();
  }
  for (int id = 0; id < shape.Items; ++id) {
    step(id, 500);
    item->Append();
    item->FieldByName("ItemID")->SetAsInteger(10000 + id);
    item->FieldByName("ItemNo")->SetAsString(std::to_string(1001 + id));
    item->FieldByName("ItemDescription")->SetAsString("Item " + std::to_string(id));
    item->FieldByName("ItemTypeID")->SetAsInteger(1);
    item->FieldByName("SalesGLAccountID")->SetAsInteger(1);
    item->FieldByName("WgtAvgCost")->SetAsFloat(3.5);
    item->Post();
    vitem->Append();
    // Item 10000 + id has vendor item id + 1. The order lines further down rely on this pairing,
    // so change both together.
    vitem->FieldByName("VItemID")->SetAsInteger(id + 1);
    char vendorItemNo[16];
    std::snprintf(vendorItemNo, sizeof vendorItemNo, "V%d", id);
    vitem->FieldByName("VItemNo")->SetAsString(vendorItemNo);
    vitem->FieldByName("VendorID")->SetAsInteger(1);
    vitem->FieldByName("ItemID")->SetAsInteger(10000 + id);
    vitem->FieldByName("QtyPerVItem")->SetAsFloat(1 + id % 3);
    vitem->Post();
    for (int w = 1; w <= shape.Warehouses; ++w) {
      balance->Append();
      balance->FieldByName("ItemID")->SetAsInteger(10000 + id);
      balance->FieldByName("WarehouseID")->SetAsInteger(w);
      // An even share of the history's total quantity at 2 a row, not the sum of this item's own
      // rows here: 2.0 * 100000 / 2000 / 5 = 20. Starting with 2.0 keeps the divisions in floating
      // point.
      balance->FieldByName("QtyOnHand")->SetAsFloat(2.0 * shape.History / shape.Items / shape.Warehouses);
      balance->Post();
    }
  }
  for (int n = 0; n < shape.History; ++n) {
    step(n, 2500);
    AppendHistory(*hist, n, shape.Items, shape.Warehouses);
  }
  // With the defaults this is 10000 - 1000 = 9000, so receipts 9001 to 10000 are the unposted
  // ones. It can't go negative, because main raises Printed to at least Receipts.
  const int firstUnposted = shape.Printed - shape.Receipts;
  for (int r = 0; r < shape.Printed; ++r) {
    step(r, 250);
    const bool unposted = r >= firstUnposted;
    char number[16];
    std::snprintf(number, sizeof number, "P%d", r + 1);
    order->Append();
    // Order and receipt share the number r + 1, and the warehouse is worked out the same way for
    // both, so each receipt agrees with its order.
    order->FieldByName("OrderID")->SetAsInteger(r + 1);
    order->FieldByName("PurchaseOrderNo")->SetAsString(number);
    order->FieldByName("VendorID")->SetAsInteger(1);
    order->FieldByName("WarehouseID")->SetAsInteger(1 + r % shape.Warehouses);
    order->FieldByName("OrderStatus")->SetAsInteger(unposted ? 2 : 3);
    order->FieldByName("NumberOfReceipts")->SetAsInteger(1);
    order->Post();
    receipt->Append();
    receipt->FieldByName("ReceiptID")->SetAsInteger(r + 1);
    receipt->FieldByName("ReceiptNo")->SetAsString(std::to_string(1001 + r));
    receipt->FieldByName("GLYear")->SetAsInteger(2026);
    receipt->FieldByName("GLPeriod")->SetAsInteger(1 + r % 12);
    receipt->FieldByName("ReceiptDate")->SetAsVariant(plat::Variant::Date(46000 + r % 365));
    receipt->FieldByName("OrderID")->SetAsInteger(r + 1);
    receipt->FieldByName("PurchaseOrderNo")->SetAsString(number);
    receipt->FieldByName("VendorID")->SetAsInteger(1);
    receipt->FieldByName("WarehouseID")->SetAsInteger(1 + r % shape.Warehouses);
    receipt->FieldByName("Posted")->SetAsBoolean(!unposted);
    receipt->Post();
    // Posted receipts are headers only, which is all that the IReceipt scan reads. Only the
    // receipts still to be posted get order and receipt lines, by default 1000 * 10 of each.
    if (!unposted)
      continue;
    for (int seq = 1; seq <= shape.Lines; ++seq) {
      // Spreads the lines over the items instead of taking neighbours. For r = 9000, seq 1 gives
      // 71375729 % 2000 = 1729 and seq 2 gives 458. Each seq moves on by 729, which shares no
      // factor with 2000, so a receipt repeats no item within 2000 lines.
      const int itemIndex = (r * 7919 + seq * 104729) % shape.Items;
      orderLine->Append();
      orderLine->FieldByName("OrderID")->SetAsInteger(r + 1);
      orderLine->FieldByName("Seq")->SetAsInteger(seq);
      orderLine->FieldByName("VItemID")->SetAsInteger(itemIndex + 1);
      orderLine->FieldByName("QtyOrdered")->SetAsFloat(5);
      orderLine->FieldByName("QtyReceived")->SetAsFloat(0);
      orderLine->FieldByName("UnitCost")->SetAsFloat(4.25);
      orderLine->Post();
      line->Append();
      line->FieldByName("ReceiptID")->SetAsInteger(r + 1);
      // OrderID and Seq together match the order line just written; the receipt line itself
      // carries no item.
      line->FieldByName("Seq")->SetAsInteger(seq);
      line->FieldByName("OrderID")->SetAsInteger(r + 1);
      line->FieldByName("QtyReceived")->SetAsFloat(5);
      // Differs from the order's 4.25 on each line, for example 4.28 at seq 3.
      line->FieldByName("UnitCost")->SetAsFloat(4.25 + seq * 0.01);
      line->Post();
    }
  }
  // Since step commits ahead of a row, the last rows are still open here and need this commit.
  batch->Commit();
}

double Scan(kestro::TKESTRODatabase& db, const char* file, long long& values) {
  auto table = Opened(db, file);
  // The time comes from the scan of a table already open, so opening and closing it are not
  // counted.
  const double ms = qv7bench::ScanEveryField(*table, values);
  table->Close();
  return ms;
}

}  // namespace

// Returns 1 for an unoptimised build, a missing work directory, an exception or a wrong count of
// posted receipts. The ratios are only printed and never change the result.
int main(int argc, char** argv) {
  if (!qv7bench::RefuseUnoptimisedBuild("bench_receipts"))
    return 1;
  TShape shape;
  shape.History = qv7bench::IntOption(argc, argv, "history", 100000);
  shape.Receipts = std::max(1, qv7bench::IntOption(argc, argv, "receipts", 1000));
  shape.Lines = std::max(1, qv7bench::IntOption(argc, argv, "lines", 10));
  shape.Warehouses = std::max(1, qv7bench::IntOption(argc, argv, "warehouses", 5));
  shape.Printed = std::max(shape.Receipts, qv7bench::IntOption(argc, argv, "printed", 10000));
  shape.Items = 2000;
  const bool sync = qv7bench::IntOption(argc, argv, "sync", 0) != 0;
  // An array and not a pointer to a literal, because mkdtemp writes the directory's real name over
  // the X characters.
  char pattern[] = "/tmp/qv7-receipts-XXXXXX";
  if (!mkdtemp(pattern)) {
    std::perror("bench_receipts");
    return 1;
  }
  const std::string path = pattern;
  int result = 0;
  try {
    kestro::StartEngineComponents();
    // Named as the program names them, so that the look-up module finds them.
    auto* session = new kestro::TKESTROSession;
    session->SetSessionName("mySession");
    session->SetPrivateDir(path);
    session->SetForceBufferFlush(sync);
    auto* database = new kestro::TKESTRODatabase;
    database->SetSessionName("mySession");
    database->SetDatabaseName("myDatabase");
    database->SetDirectory(path);
    database->Open();
    // Finds the database by the two names set above, so they must stay the same here, and must run
    // before Fill opens the tables.
    qv7::CreateAllTables({"mySession", "myDatabase"});
    const auto filling = TClock::now();
    Fill(*database, shape);
    std::printf("%d IHist rows, %d receipts (%d unposted, %d lines each) written in %.0f ms\n", shape.History,
                shape.Printed, shape.Receipts, shape.Lines, Milliseconds(filling));
    qv7::TdmLookUps lookUps;
    long long values = 0;

    // Once each: the posting changes what it runs over.
    double appendMs = 0;
    {
      auto hist = Opened(*database, "IHist.DAT");
      const auto start = TClock::now();
      kestro::TTransaction transaction(*database, {"IHist"});
      // Numbering goes on from the end of the filled history, and the count is that of all the
      // receipts' lines: 1000 * 10 = 10000 rows by default. The table is opened before the clock
      // starts, while the commit and the flush are timed.
      for (int n = 0; n < shape.Receipts * shape.Lines; ++n)
        AppendHistory(*hist, shape.History + n, shape.Items, shape.Warehouses);
      transaction.Commit();
      hist->FlushBuffers();
      appendMs = Milliseconds(start);
    }
    // Collected before the clock starts, so finding the receipts is not part of the posting time.
    const std::vector<std::int32_t> unposted = qv7::UnpostedReceipts(*database);
    auto start = TClock::now();
    const qv7::TReceiptPostingResult posted = qv7::PostReceipts(*database, unposted);
    const double postMs = Milliseconds(start);
    // Fill left exactly this many unposted. A different count fails the run, but the remaining
    // figures are still measured and printed.
    if (posted.Posted != shape.Receipts) {
      std::fprintf(stderr, "bench_receipts: %d of %d receipts posted\n", posted.Posted, shape.Receipts);
      result = 1;
    }

    const int rounds = 5;
    // Starting values far above a real time, so the first round always replaces them and the
    // minimum holds the best round.
    double histBest = 1e300, receiptBest = 1e300, listBest = 1e300, printBest = 1e300;
    int pages = 0;
    for (int round = 0; round < rounds; ++round) {
      histBest = std::min(histBest, Scan(*database, "IHist.DAT", values));
      receiptBest = std::min(receiptBest, Scan(*database, "IReceipt.DAT", values));
      {
        // The list as it opens: its table and a grid's window of rows.
        const auto opening = TClock::now();
        // Unlike in Scan, making and opening the table is timed here. The loop stops early if the
        // list has fewer than 12 rows.
        auto list = qv7::ReceiptListTable(*database, "tblIReceipt");
        list->Open();
        list->First();
        for (int row = 0; row < 12 && !list->Eof(); ++row, list->Next())
          for (int i = 0; i < list->Fields().Count(); ++i)
            values += static_cast<long long>(list->Fields()[i]->AsString().size());
        listBest = std::min(listBest, Milliseconds(opening));
      }
      {
        const auto printing = TClock::now();
        qv7::TrptInvReceipts report(*database);
        report.Select("ReceiptDateReceiptNoDESC", "", false);
        plat::TFixedTextMetrics metrics;
        pages = static_cast<int>(report.Layout(metrics).Pages.size());
        // The time covers building the report, selecting and laying out the pages; the report is
        // destroyed only after it is taken.
        printBest = std::min(printBest, Milliseconds(printing));
      }
    }
    std::printf("%s; %s commits; scans, list and printout best of %d, posting and append once\n",
                qv7bench::BuildDescription().c_str(), sync ? "synced" : "unsynced", rounds);
    std::printf("%-55s %10s %8s\n", "what", "ms", "ratio");
    std::printf("%-55s %10.3f %8s\n", "IHist rows of the receipts appended, one transaction", appendMs, "1");
    // The ratio is to the row printed above it: 400 ms of posting against 50 ms of appending would
    // show 8.000.
    std::printf("%-55s %10.3f %8.3f\n", "receipts posted", postMs, postMs / appendMs);
    std::printf("%-55s %10.3f %8s\n", "IHist scan, every field read", histBest, "1");
    std::printf("%-55s %10.3f %8.4f\n", "receipt list opened, 12 rows read", listBest, listBest / histBest);
    std::printf("%-55s %10.3f %8s\n", "IReceipt scan, every field read", receiptBest, "1");
    std::printf("%-55s %10.3f %8.3f\n", "receipt list printed, laid out into pages", printBest,
                printBest / receiptBest);
    std::printf("(%d pages)\n", pages);
    database->Close();
    kestro::StopEngineComponents();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_receipts: %s\n", e.what());
    result = 1;
  }
  std::error_code ignored;
  // Reached after an exception too. With the error code given, a failed removal neither throws nor
  // changes the result.
  std::filesystem::remove_all(path, ignored);
  return result;
}

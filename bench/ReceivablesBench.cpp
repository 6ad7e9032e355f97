// The delete checks of the receivables and sales order masters against one
// plain scan of ARInv: with N AR invoices of N/10 customers (and as many
// sales orders and shipments), a tax's checks (Customer and ARInv have no
// index on Tax1ID or Tax2ID, so they scan; the target is 1.5 of the scan)
// and the checks of a price list, a salesman, a customer type and a carrier
// (index lookups; the target is 0.02 of the scan each), each for an
// identifier nothing refers to (every check looks and misses), timed
// against a TKESTROTable First-to-Eof scan of ARInv reading every field, in
// the same run. The customers: a customer's delete checks (its invoices,
// then its sales orders, for a customer that has neither) and the count of
// its invoices that guards its currency (0.02 each), the customers list's
// data opened (0.5) and shown again on its kept tables (0.1), and a prefix
// typed in the customer picker's name box found (0.02). The AR invoice
// dialog: with L invoice lines (200 to an invoice), Cancel's restore of a
// 200-line invoice after an edit stored two more, timed against a scan of
// ARInvDet reading every field (0.1). The AR invoices list and posting, in
// a company of their own: with N invoices of five lines, a tenth
// outstanding and P printed and unposted, the list opened in its
// Outstanding view (11 rows read; 0.5 of an ARInv scan) and shown again on
// its kept table (0.1), the printout of every invoice laid out (5) and the
// export of every invoice written (3), and the posting of the P invoices
// against appending their vouchers' and inventory history rows in one
// transaction (10). No lookups module runs, so the customer columns print
// empty. Run by hand:
//
//   bench_receivables [--invoices=N] [--lines=L] [--post=P] [--rounds=R]
//
// Defaults: 50000 invoices, 250000 lines, 5000 posted, best of 5.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ledger/EntrySupport.h"
#include "app/payables/VendorRecord.h"
#include "app/ledger/TextExport.h"
#include "app/receivables/ARInvRecord.h"
#include "app/receivables/ARInvoicesForm.h"
#include "app/receivables/ARInvoicesPost.h"
#include "app/receivables/CustomerRecord.h"
#include "app/receivables/MasterChecks.h"
#include "app/shell/schema/CompanyTables.h"
#include "bench/BenchSupport.h"
#include "bench/CompanyBench.h"
#include "bench/ListBench.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROEngine.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DateTime.h"
#include "platform/data/Field.h"
#include "platform/report/PageModel.h"

namespace {

using TClock = std::chrono::steady_clock;

using qv7bench::Milliseconds;

std::string Numbered(const char* prefix, int i) {
  std::string text = prefix;
  text += std::to_string(i);
  return text;
}

void Append(kestro::TKESTRODatabase& db, const char* table, int count,
            const std::function<void(plat::TDataSet&, int)>& fill) {
  qv7bench::AppendBenchRows(db, table, count, fill);
}

void Fill(kestro::TKESTRODatabase& db, int invoices) {
  const int customers = std::max(1, invoices / 10);
  Append(db, "Customer", customers, [](plat::TDataSet& row, int i) {
    row.FieldByName("CustomerID")->SetAsInteger(i);
    row.FieldByName("CustomerNo")->SetAsString(Numbered("C", i));
    row.FieldByName("CustomerName")->SetAsString(Numbered("Customer ", i));
    row.FieldByName("Tax1ID")->SetAsInteger(1 + i % 3);
    row.FieldByName("Tax2ID")->SetAsInteger(4);
    row.FieldByName("PriceListID")->SetAsInteger(1 + i % 4);
    row.FieldByName("SalesmanID")->SetAsInteger(1 + i % 5);
    row.FieldByName("CustomerTypeID")->SetAsInteger(1 + i % 6);
    row.FieldByName("CurrencyID")->SetAsInteger(1);
  });
  Append(db, "ARInv", invoices, [customers](plat::TDataSet& row, int i) {
    row.FieldByName("ARInvoiceID")->SetAsInteger(i);
    row.FieldByName("InvoiceNo")->SetAsString(std::to_string(100000 + i));
    row.FieldByName("CustomerID")->SetAsInteger(1 + i % customers);
    row.FieldByName("InvoiceDate")->SetAsDateTime(46000 + i % 365);
    row.FieldByName("GLYear")->SetAsInteger(2026);
    row.FieldByName("GLPeriod")->SetAsInteger(1 + i % 12);
    row.FieldByName("Tax1ID")->SetAsInteger(1 + i % 3);
    row.FieldByName("Tax2ID")->SetAsInteger(4);
    row.FieldByName("InvoiceAmount")->SetAsFloat(100 + i % 1000);
    row.FieldByName("Owing")->SetAsFloat(i % 7 == 0 ? 0 : 100);
    row.FieldByName("Posted")->SetAsBoolean(i % 3 != 0);
    row.FieldByName("Printed")->SetAsBoolean(true);
    row.FieldByName("CurrencyID")->SetAsInteger(1);
  });
  Append(db, "SOrder", invoices, [customers](plat::TDataSet& row, int i) {
    row.FieldByName("OrderID")->SetAsInteger(i);
    row.FieldByName("OrderNo")->SetAsString(std::to_string(200000 + i));
    row.FieldByName("CustomerID")->SetAsInteger(1 + i % customers);
    row.FieldByName("CarrierID")->SetAsInteger(1 + i % 3);
  });
  Append(db, "Shipment", invoices, [customers](plat::TDataSet& row, int i) {
    row.FieldByName("ShipmentID")->SetAsInteger(i);
    row.FieldByName("OrderID")->SetAsInteger(i);
    row.FieldByName("CustomerID")->SetAsInteger(1 + i % customers);
    row.FieldByName("CarrierID")->SetAsInteger(1 + i % 3);
  });
}

constexpr int kLinesPerInvoice = 200;

// Invoice lines, 200 to an invoice (invoice 0 onwards).
void FillLines(kestro::TKESTRODatabase& db, int lines) {
  Append(db, "ARInvDet", lines, [](plat::TDataSet& row, int i) {
    row.FieldByName("ARInvoiceID")->SetAsInteger((i - 1) / kLinesPerInvoice);
    row.FieldByName("Seq")->SetAsInteger(1 + (i - 1) % kLinesPerInvoice);
    row.FieldByName("Quantity")->SetAsFloat(1 + i % 7);
    row.FieldByName("ItemID")->SetAsInteger(10000 + i % 900);
    row.FieldByName("UnitPrice")->SetAsFloat(1.25 + i % 100);
    row.FieldByName("TaxCodes")->SetAsString(i % 2 ? "GP" : "G");
    row.FieldByName("ItemOvDesc")->SetAsString(i % 5 ? "" : "Special order");
  });
}

// The two lines an edit stores, each as it is entered, before its Cancel.
void AddEditLines(kestro::TKESTRODatabase& db, std::int32_t invoice) {
  auto rows = qv7::LedgerTable(db, "edit", "ARInvDet.DAT");
  rows->Open();
  for (int seq : {kLinesPerInvoice + 1, kLinesPerInvoice + 2}) {
    rows->Append();
    rows->FieldByName("ARInvoiceID")->SetAsInteger(invoice);
    rows->FieldByName("Seq")->SetAsInteger(seq);
    rows->FieldByName("ItemID")->SetAsInteger(10000);
    rows->Post();
    rows->FlushBuffers();
  }
  rows->Close();
}

// The plain scan of Table ("ARInv"): every field of every row read.
double Scan(kestro::TKESTRODatabase& db, const char* table, long long& values) {
  auto rows = qv7::LedgerTable(db, "scan", std::string(table) + ".DAT");
  rows->Open();
  const double ms = qv7bench::ScanEveryField(*rows, values);
  rows->Close();
  return ms;
}

// The AR invoices list's company: Invoices of five lines (2 x 10.00 of a
// stocked item each, no taxes), every tenth owing, the last Unposted
// printed and unposted.
void FillInvoiceFigures(kestro::TKESTRODatabase& db, int invoices, int unposted) {
  Append(db, "Currency", 1, [](plat::TDataSet& row, int) {
    row.FieldByName("CurrencyID")->SetAsInteger(1);
    row.FieldByName("CurrencyName")->SetAsString("Dollars");
    row.FieldByName("ExchangeRate")->SetAsFloat(0);
    row.FieldByName("ARGLAccountID")->SetAsInteger(1);
    row.FieldByName("APGLAccountID")->SetAsInteger(1);
    row.FieldByName("APDiscGLAccountID")->SetAsInteger(1);
    row.FieldByName("ARDiscGLAccountID")->SetAsInteger(1);
  });
  Append(db, "ItemType", 1, [](plat::TDataSet& row, int) {
    row.FieldByName("ItemTypeID")->SetAsInteger(1);
    row.FieldByName("Inventory")->SetAsBoolean(true);
    row.FieldByName("CostingMethod")->SetAsInteger(1);
  });
  Append(db, "Item", 100, [](plat::TDataSet& row, int i) {
    row.FieldByName("ItemID")->SetAsInteger(i);
    row.FieldByName("ItemNo")->SetAsString(Numbered("I", i));
    row.FieldByName("ItemDescription")->SetAsString(Numbered("Item ", i));
    row.FieldByName("ItemTypeID")->SetAsInteger(1);
    row.FieldByName("WgtAvgCost")->SetAsFloat(4);
    row.FieldByName("SalesGLAccountID")->SetAsInteger(2);
    row.FieldByName("COGSGLAccountID")->SetAsInteger(3);
    row.FieldByName("InventoryGLAccountID")->SetAsInteger(4);
  });
  Append(db, "ARInv", invoices, [invoices, unposted](plat::TDataSet& row, int i) {
    row.FieldByName("ARInvoiceID")->SetAsInteger(i);
    row.FieldByName("InvoiceNo")->SetAsString(std::to_string(100000 + i));
    row.FieldByName("CustomerID")->SetAsInteger(1 + i % 1000);
    row.FieldByName("WarehouseID")->SetAsInteger(1);
    row.FieldByName("Description")->SetAsString("Order \"" + std::to_string(i % 97) + "\"");
    row.FieldByName("InvoiceDate")->SetAsDateTime(46000 + i % 1095);
    row.FieldByName("GLYear")->SetAsInteger(2026);
    row.FieldByName("GLPeriod")->SetAsInteger(1 + i % 12);
    row.FieldByName("InvoiceAmount")->SetAsFloat(100);
    row.FieldByName("Owing")->SetAsFloat(i % 10 == 0 ? 100 : 0);
    row.FieldByName("Printed")->SetAsBoolean(true);
    row.FieldByName("Posted")->SetAsBoolean(i <= invoices - unposted);
    row.FieldByName("CurrencyID")->SetAsInteger(1);
  });
  Append(db, "ARInvDet", invoices * 5, [](plat::TDataSet& row, int i) {
    row.FieldByName("ARInvoiceID")->SetAsInteger(1 + (i - 1) / 5);
    row.FieldByName("Seq")->SetAsInteger(1 + (i - 1) % 5);
    row.FieldByName("Quantity")->SetAsFloat(2);
    row.FieldByName("ItemID")->SetAsInteger(1 + i % 100);
    row.FieldByName("UnitPrice")->SetAsFloat(10);
  });
}

// What posting Count invoices appends, in one transaction: each voucher's
// header and 16 lines, and five inventory history rows; emptied after.
double AppendPostingRows(kestro::TKESTRODatabase& db, int count) {
  auto headers = qv7::LedgerTable(db, "h", "JV.DAT");
  auto lines = qv7::LedgerTable(db, "l", "JVDet.DAT");
  auto history = qv7::LedgerTable(db, "ih", "IHist.DAT");
  headers->Open();
  lines->Open();
  history->Open();
  const auto start = TClock::now();
  {
    kestro::TTransaction batch(db, {"JV", "JVDet", "IHist"});
    for (int n = 0; n < count; ++n) {
      headers->Append();
      headers->FieldByName("JVID")->SetAsInteger(1000000 + n);
      headers->FieldByName("GLYear")->SetAsInteger(2026);
      headers->FieldByName("GLPeriod")->SetAsInteger(12);
      headers->FieldByName("JVNumber")->SetAsInteger(1000000 + n);
      headers->FieldByName("Source")->SetAsString("AR");
      headers->FieldByName("TransType")->SetAsString("Inv");
      headers->FieldByName("TransDescription")->SetAsString("AR Invoice " + std::to_string(n));
      headers->FieldByName("JVAmount")->SetAsFloat(140);
      headers->FieldByName("Posted")->SetAsBoolean(false);
      headers->Post();
      for (int seq = 1; seq <= 16; ++seq) {
        lines->Append();
        lines->FieldByName("JVID")->SetAsInteger(1000000 + n);
        lines->FieldByName("Seq")->SetAsInteger(seq);
        lines->FieldByName("GLAccountID")->SetAsInteger(1 + seq % 4);
        lines->FieldByName("GLAmount")->SetAsFloat(seq == 16 ? 100 : -20);
        lines->Post();
      }
      for (int item = 1; item <= 5; ++item) {
        history->Append();
        history->FieldByName("ItemID")->SetAsInteger(item);
        history->FieldByName("WarehouseID")->SetAsInteger(1);
        history->FieldByName("TransType")->SetAsInteger(2);
        history->FieldByName("Quantity")->SetAsFloat(2);
        history->FieldByName("ARInvoiceID")->SetAsInteger(n);
        history->Post();
      }
    }
    batch.Commit();
  }
  const double ms = Milliseconds(start);
  for (auto* table : {headers.get(), lines.get(), history.get()}) {
    table->Close();
    table->EmptyTable();
  }
  return ms;
}

// The AR invoices list's and posting's figures in a company of their own
// in Path; false when the work went wrong.
bool InvoiceFigures(const std::string& path, int invoices, int posted, int rounds) {
  std::filesystem::create_directory(path);
  auto* database = new kestro::TKESTRODatabase(&kestro::Session());
  database->SetDatabaseName("BenchInvoices");
  database->SetDirectory(path);
  database->Open();
  qv7::CreateAllTables({kestro::Session().SessionName(), "BenchInvoices"});
  const auto filling = TClock::now();
  FillInvoiceFigures(*database, invoices, posted);
  std::printf("%d AR invoices of five lines written in %.0f ms\n", invoices, Milliseconds(filling));
  double scanBest = 1e300, listBest = 1e300, againBest = 1e300, printBest = 1e300, exportBest = 1e300,
         appendBest = 1e300;
  long long values = 0;
  int rows = 0, pages = 0;
  std::size_t lines = 0;
  const std::string file = path + "/ARInvoices.xls";
  for (int round = 0; round < rounds; ++round) {
    scanBest = std::min(scanBest, Scan(*database, "ARInv", values));
    {
      auto start = TClock::now();
      auto list = qv7::ARInvoiceListTable(*database, "tblARInv", plat::Today());
      list->SetFilter("Owing <> 0");
      list->SetFiltered(true);
      list->Open();
      auto screen = [&] {
        rows = 0;
        for (list->First(); !list->Eof() && rows < 11; list->Next())
          rows += list->FieldByName("Owing")->AsFloat() != 0 ? 1 : 0;
      };
      screen();
      listBest = std::min(listBest, Milliseconds(start));
      start = TClock::now();
      list->Refresh();
      screen();
      againBest = std::min(againBest, Milliseconds(start));
      list->Close();
    }
    {
      const auto start = TClock::now();
      qv7::TrptARInvoices report(*database, "AR Invoices");
      report.tblARInv().SetIndexName("InvoiceDateInvoiceNoDESC");
      report.tblARInv().Open();
      plat::TFixedTextMetrics metrics;
      pages = static_cast<int>(report.Layout(metrics).Pages.size());
      printBest = std::min(printBest, Milliseconds(start));
    }
    {
      const auto start = TClock::now();
      auto list = qv7::ARInvoiceListTable(*database, "tblARInv", plat::Today());
      list->Open();
      const std::vector<std::string> text = qv7::ExportLines(*list, qv7::ARInvoiceExportColumns(), '\t');
      qv7::SaveExportLines(file, text);
      lines = text.size();
      exportBest = std::min(exportBest, Milliseconds(start));
      list->Close();
    }
    appendBest = std::min(appendBest, AppendPostingRows(*database, posted));
  }
  // The posting runs once: it changes what it reads.
  const auto posting = TClock::now();
  const qv7::TARInvPostingResult done =
      qv7::PostARInvoices(*database, qv7::PrintedUnpostedARInvoices(*database), plat::Today());
  const double postMs = Milliseconds(posting);
  qv7bench::PrintReference(44, "ARInv scan, every field read", scanBest);
  const struct {
    const char* What;
    double Ms, Base, Target;
  } figures[] = {
      {"AR invoices list opened Outstanding (11 rows)", listBest, scanBest, 0.5},
      {"AR invoices list shown again (table kept)", againBest, scanBest, 0.1},
      {"printout of every AR invoice laid out", printBest, scanBest, 5},
      {"export of every AR invoice written", exportBest, scanBest, 3},
  };
  for (const auto& figure : figures)
    std::printf("%-44s %10.3f %8.4f %8.2f%s\n", figure.What, figure.Ms, figure.Ms / figure.Base, figure.Target,
                figure.Ms / figure.Base <= figure.Target ? "" : "  MISSED");
  qv7bench::PrintReference(44, "posting's rows appended, one transaction", appendBest);
  std::printf("%-44s %10.3f %8.4f %8.2f%s\n", "posting of those AR invoices", postMs, postMs / appendBest, 10.0,
              postMs / appendBest <= 10 ? "" : "  MISSED");
  std::printf("%d pages printed, %d invoices posted\n", pages, done.Posted);
  database->Close();
  delete database;
  return rows == 11 && lines == static_cast<std::size_t>(invoices) + 1 && done.Posted == posted;
}

const qv7bench::TListKind kCustomersList = {
    "Customer", "CustomerName1",
    "CustomerID;CustomerNo;CustomerName;Contact;Phone;EMail;Suspended;CurrencyID;SalesmanID;CustomerTypeID;PriceListID",
    "CBalance", "CustomerID"};

struct TCheck {
  const char* What;
  double Target;
  std::function<bool(qv7::TMasterChecks&)> Run;  // true: nothing refers to it
  double Best = 1e300;
  bool AllMissed = true;
};

}  // namespace

int main(int argc, char** argv) {
  if (!qv7bench::RefuseUnoptimisedBuild("bench_receivables"))
    return 1;
  const int invoices = qv7bench::IntOption(argc, argv, "invoices", 50000);
  const int lines = qv7bench::IntOption(argc, argv, "lines", 250000);
  const int rounds = qv7bench::IntOption(argc, argv, "rounds", 5);
  const int posted = std::min(invoices, qv7bench::IntOption(argc, argv, "post", 5000));
  const auto measure = [&](kestro::TKESTRODatabase& db, const std::string& path) {
    kestro::TKESTRODatabase* const database = &db;
    int result = 0;
    const auto filling = TClock::now();
    Fill(*database, invoices);
    std::printf("%d AR invoices, sales orders and shipments, %d customers written in %.0f ms\n", invoices,
                std::max(1, invoices / 10), Milliseconds(filling));
    const auto fillingLines = TClock::now();
    FillLines(*database, lines);
    std::printf("%d AR invoice lines (%d to an invoice) written in %.0f ms\n", lines, kLinesPerInvoice,
                Milliseconds(fillingLines));
    const std::int32_t restored = lines / kLinesPerInvoice / 2;
    const qv7::TARInvDetRecords snapshot = qv7::StoredARInvLines(*database, restored);
    qv7::TARInvDetRecords everyLineChanged = snapshot;
    for (qv7::TARInvDetRecord& line : everyLineChanged)
      line.Quantity = plat::Variant(line.Quantity.AsDouble() + 1);
    double linesScanBest = 1e300, restoreBest = 1e300, restoreAllBest = 1e300;
    bool restoredWhole = snapshot.size() == static_cast<std::size_t>(kLinesPerInvoice);

    constexpr std::int32_t kUnused = 99;  // no row refers to it
    constexpr std::int32_t kNoCustomer = 999999;  // no invoice or order names it
    std::vector<TCheck> checks =
        {
            {"tax (Customer and ARInv scanned)", 1.5,
             [](qv7::TMasterChecks& c) { return c.TaxInUse(kUnused).empty(); }},
            {"tax, after the refresh a delete makes", 1.5,
             [](qv7::TMasterChecks& c) {
      c.Refresh();
      return c.TaxInUse(kUnused).empty();
             }},
            {"customer (invoice and sales order lookups)", 0.02,
             [](qv7::TMasterChecks& c) { return c.CustomerInUse(kNoCustomer).empty(); }},
            {"price list (customer lookup)", 0.02,
             [](qv7::TMasterChecks& c) { return c.CustomerOfPriceList(kUnused).empty(); }},
            {"salesman (customer lookup)", 0.02,
             [](qv7::TMasterChecks& c) { return !c.Holds("Customer", "SalesmanID", kUnused); }},
            {"customer type (customer lookup)", 0.02,
             [](qv7::TMasterChecks& c) { return !c.Holds("Customer", "CustomerTypeID", kUnused); }},
            {"carrier (order and shipment lookups)", 0.02,
             [](qv7::TMasterChecks& c) {
      return !c.Holds("SOrder", "CarrierID", kUnused) && !c.Holds("Shipment", "CarrierID", kUnused);
             }},
                        {"carrier, after the refresh a delete makes", 0.02,
                         [](qv7::TMasterChecks& c) {
      c.Refresh();
      return !c.Holds("SOrder", "CarrierID", kUnused) && !c.Holds("Shipment", "CarrierID", kUnused);
                         }},
        };
    double scanBest = 1e300;
    long long values = 0;
    // The customers' own figures: the currency guard's count for a customer
    // with invoices and one without, the list opened and shown again, a
    // typed prefix found in the picker's table.
    const std::int32_t busy = 7;
    double countBusyBest = 1e300, countQuietBest = 1e300, listBest = 1e300, againBest = 1e300, prefixBest = 1e300;
    int busyCount = 0, quietCount = -1;
    bool prefixFound = true;
    double balanceSum = 0;
    qv7::TRowCounter guard(*database, "ARInv", "CustomerID");  // the dialog keeps one
    double countColdBest = 1e300;
    auto picker = qv7::LedgerTable(*database, "tblPick", "Customer.DAT");
    picker->SetReadOnly(true);
    picker->SetIndexName("CustomerName1");
    picker->Open();
    for (int round = 0; round < rounds; ++round) {
      scanBest = std::min(scanBest, Scan(*database, "ARInv", values));
      linesScanBest = std::min(linesScanBest, Scan(*database, "ARInvDet", values));
      AddEditLines(*database, restored);
      auto restoring = TClock::now();
      qv7::RestoreARInvLines(*database, restored, snapshot);
      restoreBest = std::min(restoreBest, Milliseconds(restoring));
      restoredWhole = qv7::StoredARInvLines(*database, restored) == snapshot && restoredWhole;
      qv7::RestoreARInvLines(*database, restored, everyLineChanged);
      restoring = TClock::now();
      qv7::RestoreARInvLines(*database, restored, snapshot);
      restoreAllBest = std::min(restoreAllBest, Milliseconds(restoring));
      restoredWhole = qv7::StoredARInvLines(*database, restored) == snapshot && restoredWhole;
      auto start = TClock::now();
      busyCount = qv7::CustomerInvoiceCount(*database, busy);
      countColdBest = std::min(countColdBest, Milliseconds(start));
      start = TClock::now();
      busyCount = guard.Count(busy);
      countBusyBest = std::min(countBusyBest, Milliseconds(start));
      start = TClock::now();
      quietCount = guard.Count(kNoCustomer);
      countQuietBest = std::min(countQuietBest, Milliseconds(start));
      {
        qv7bench::TOpenedList list(*database, kCustomersList);
        listBest = std::min(listBest, list.Show(balanceSum));
        againBest = std::min(againBest, list.Show(balanceSum));
      }
      // A different prefix each round, typed in lower case as users do.
      const std::string prefix = Numbered("customer ", 1000 + round * 7);
      start = TClock::now();
      prefixFound = picker->Locate("CustomerName", plat::Variant(prefix), plat::loPartialKey | plat::loCaseInsensitive) &&
                    prefixFound;
      prefixBest = std::min(prefixBest, Milliseconds(start));
      qv7::TMasterChecks open(*database);  // the list keeps one, its tables open
      for (TCheck& check : checks) {
        check.Run(open);  // opens its tables
        const auto start = TClock::now();
        check.AllMissed = check.Run(open) && check.AllMissed;
        check.Best = std::min(check.Best, Milliseconds(start));
      }
    }
    std::printf("%s; best of %d; in %s; measured on a shared, loaded machine\n", qv7bench::BuildDescription().c_str(),
                rounds, path.c_str());
    std::printf("%-44s %10s %8s %8s\n", "what", "ms", "ratio", "target");
    qv7bench::PrintReference(44, "ARInv scan, every field read", scanBest);
    const struct {
      const char* What;
      double Ms, Target;
    } customers[] = {
        {"currency guard, table opened too", countColdBest, 0.02},
        {"currency guard, customer with invoices", countBusyBest, 0.02},
        {"currency guard, customer without invoices", countQuietBest, 0.02},
        {"customers list opened (12 rows with balances)", listBest, 0.5},
        {"customers list shown again (tables kept)", againBest, 0.1},
        {"picker: typed name prefix found", prefixBest, 0.02},
    };
    for (const auto& figure : customers)
      std::printf("%-44s %10.3f %8.4f %8.2f%s\n", figure.What, figure.Ms, figure.Ms / scanBest, figure.Target,
                  figure.Ms / scanBest <= figure.Target ? "" : "  MISSED");
    if (busyCount != 10 || quietCount != 0 || !prefixFound) {
      std::fprintf(stderr, "bench_receivables: the customer figures went wrong (%d, %d, %d)\n", busyCount,
                   quietCount, prefixFound);
      result = 1;
    }
    qv7bench::PrintReference(44, "ARInvDet scan, every field read", linesScanBest);
    std::printf("%-44s %10.3f %8.4f %8.2f%s\n", "restore of 200 lines, 2 added by the edit", restoreBest,
                restoreBest / linesScanBest, 0.1, restoreBest / linesScanBest <= 0.1 ? "" : "  MISSED");
    std::printf("%-44s %10.3f %8.4f %8.2f%s\n", "restore of 200 lines, every line changed", restoreAllBest,
                restoreAllBest / linesScanBest, 0.1, restoreAllBest / linesScanBest <= 0.1 ? "" : "  MISSED");
    if (!restoredWhole) {
      std::fprintf(stderr, "bench_receivables: the restore did not put the invoice's lines back\n");
      result = 1;
    }
    picker->Close();
    for (const TCheck& check : checks) {
      std::printf("%-44s %10.3f %8.4f %8.2f%s\n", check.What, check.Best, check.Best / scanBest, check.Target,
                  check.Best / scanBest <= check.Target ? "" : "  MISSED");
      if (!check.AllMissed) {
        std::fprintf(stderr, "bench_receivables: the %s check found a row\n", check.What);
        result = 1;
      }
    }
    if (!InvoiceFigures(path + "/invoices", invoices, posted, rounds)) {
      std::fprintf(stderr, "bench_receivables: the AR invoices list's or posting's work went wrong\n");
      result = 1;
    }
    return result;
  };
  return qv7bench::RunOnBenchCompany("bench_receivables", measure, /*underTmpDir=*/true);
}

// What the module benches share beyond BenchSupport.h (which the engine
// benches use without the application): an empty company of every table in
// a fresh folder, rows put into its tables, and the voucher rows a posting
// writes appended as plain work to measure the posting against.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/ledger/DocumentWindow.h"
#include "app/ledger/EntrySupport.h"
#include "app/shell/schema/CompanyTables.h"
#include "app/shell/settings/EngineSettings.h"
#include "bench/BenchSupport.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROEngine.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"
#include "engine/library/text/DateTimeText.h"
#include "engine/query/KESTROQuery.h"
#include "platform/data/DateTime.h"
#include "platform/data/Field.h"
#include "platform/report/PageModel.h"

namespace qv7bench {

// Runs Work on an empty company ("Bench", every table made), the engine set
// as the program sets it, in a fresh folder qv7-<name>-XXXXXX for Program
// "bench_<name>", removed after: in TMPDIR when UnderTmpDir and it is set (a
// memory file system shows the engine's own cost apart from the disk's
// syncs), else in /tmp. Returns Work's exit status, or 1 with the reason on
// stderr.
inline int RunOnBenchCompany(const char* program,
                             const std::function<int(kestro::TKESTRODatabase&, const std::string&)>& work,
                             bool underTmpDir = false) {
  std::string name = program;
  if (name.rfind("bench_", 0) == 0)
    name.erase(0, 6);
  const char* folder = underTmpDir ? std::getenv("TMPDIR") : nullptr;
  std::string pattern = std::string(folder && *folder ? folder : "/tmp") + "/qv7-" + name + "-XXXXXX";
  if (!mkdtemp(pattern.data())) {
    std::perror(program);
    return 1;
  }
  const std::string path = pattern;
  int result = 0;
  try {
    kestro::StartEngineComponents();
    qv7::ApplyProgramMemorySettings();
    qv7::ApplyProgramEngineSettings(*kestro::Engine());
    kestro::Session().SetPrivateDir(path);
    auto* database = new kestro::TKESTRODatabase(&kestro::Session());
    database->SetDatabaseName("Bench");
    database->SetDirectory(path);
    database->Open();
    qv7::CreateAllTables({kestro::Session().SessionName(), "Bench"});
    result = work(*database, path);
    kestro::StopEngineComponents();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", program, e.what());
    result = 1;
  }
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
  return result;
}

// A grid's window of rows of an opened list: the first Count rows, every
// field's text read. Returns the characters read, so that the reads stay.
inline long long ReadGridWindow(plat::TDataSet& rows, int count) {
  long long values = 0;
  rows.First();
  for (int row = 0; row < count && !rows.Eof(); ++row, rows.Next())
    for (int i = 0; i < rows.Fields().Count(); ++i)
      values += static_cast<long long>(rows.Fields()[i]->AsString().size());
  return values;
}

// A kept list window shown again: its rows refreshed and a screen of Count
// rows read; the milliseconds it took.
inline double ShowGridAgain(plat::TDataSet& rows, int count, long long& values) {
  const auto start = std::chrono::steady_clock::now();
  rows.Refresh();
  values += ReadGridWindow(rows, count);
  return Milliseconds(start);
}

// One row of Values put into Table ("Vendor").
inline void PutBenchRow(kestro::TKESTRODatabase& db, const char* table,
                        const std::vector<std::pair<const char*, plat::Variant>>& values) {
  auto t = qv7::LedgerTable(db, "p", std::string(table) + ".DAT");
  t->Open();
  t->Append();
  for (const auto& [name, value] : values)
    t->FieldByName(name)->SetAsVariant(value);
  t->Post();
  t->Close();
}

// Appends Count rows to Table, Fill setting row I's fields (from 1), a
// transaction per 2500 rows (a commit per row would flush for every row).
inline void AppendBenchRows(kestro::TKESTRODatabase& db, const char* table, int count,
                            const std::function<void(plat::TDataSet&, int)>& fill) {
  auto rows = qv7::LedgerTable(db, "fill", std::string(table) + ".DAT");
  rows->Open();
  std::unique_ptr<kestro::TTransaction> batch;
  for (int i = 1; i <= count; ++i) {
    if (i % 2500 == 1) {
      if (batch)
        batch->Commit();
      batch = std::make_unique<kestro::TTransaction>(db, std::vector<std::string>{table});
    }
    rows->Append();
    fill(*rows, i);
    rows->Post();
  }
  if (batch)
    batch->Commit();
  rows->Close();
}

// Count GL history rows (N from 0) spread evenly over Days from First, each
// with its date, year and period and JVNumber 1001 + N, through
// AppendBenchRows; Fill sets the rest of row N, Bank true for every fifth
// (the bank account's rows).
inline void AppendBenchHistoryRows(kestro::TKESTRODatabase& db, int count, plat::TDateTime first, double days,
                                   const std::function<void(plat::TDataSet&, int, bool)>& fill) {
  AppendBenchRows(db, "GLHist", count, [&](plat::TDataSet& history, int i) {
    const int n = i - 1;
    const plat::TDateTime date = first + (n * days / count);
    int year = 0, month = 0, day = 0;
    kestro::DecodeDate(date, year, month, day);
    history.FieldByName("GLYear")->SetAsInteger(year);
    history.FieldByName("GLPeriod")->SetAsInteger(month);
    history.FieldByName("JVNumber")->SetAsInteger(1001 + n);
    history.FieldByName("TransDate")->SetAsDateTime(date);
    fill(history, n, n % 5 == 0);
  });
}

// The rows posting writes for Count vouchers of Source/TransType: a JV
// header of Amount described as Description and the count, Lines JVDet
// lines of which the last balances the others, appended in one transaction
// (the JV and JVDet tables emptied after). Returns milliseconds.
inline double AppendBenchVoucherRows(kestro::TKESTRODatabase& db, int count, const char* transType,
                                     const char* description, double amount, int lines) {
  auto headers = qv7::LedgerTable(db, "vh", "JV.DAT");
  auto details = qv7::LedgerTable(db, "vl", "JVDet.DAT");
  headers->Open();
  details->Open();
  const auto start = std::chrono::steady_clock::now();
  {
    kestro::TTransaction batch(db, {"JV", "JVDet"});
    for (int n = 0; n < count; ++n) {
      headers->Append();
      headers->FieldByName("JVID")->SetAsInteger(1000000 + n);
      headers->FieldByName("GLYear")->SetAsInteger(2026);
      headers->FieldByName("GLPeriod")->SetAsInteger(12);
      headers->FieldByName("JVNumber")->SetAsInteger(1000000 + n);
      headers->FieldByName("Source")->SetAsString("AP");
      headers->FieldByName("TransType")->SetAsString(transType);
      headers->FieldByName("TransDescription")->SetAsString(description + std::to_string(n));
      headers->FieldByName("JVAmount")->SetAsFloat(amount);
      headers->FieldByName("Posted")->SetAsBoolean(false);
      headers->Post();
      for (int seq = 1; seq <= lines; ++seq) {
        details->Append();
        details->FieldByName("JVID")->SetAsInteger(1000000 + n);
        details->FieldByName("Seq")->SetAsInteger(seq);
        details->FieldByName("GLAccountID")->SetAsInteger(seq);
        details->FieldByName("GLAmount")->SetAsFloat(seq == lines ? -amount : amount / (lines - 1));
        details->Post();
      }
    }
    batch.Commit();
  }
  const double ms = Milliseconds(start);
  headers->Close();
  details->Close();
  headers->EmptyTable();
  details->EmptyTable();
  return ms;
}

// One plain First-to-Eof scan of a company table File reading every field
// (the reference the benches measure against); milliseconds.
inline double ScanBenchTable(kestro::TKESTRODatabase& db, const char* file, long long& values) {
  auto table = qv7::LedgerTable(db, "scan", file);
  table->Open();
  const double ms = ScanEveryField(*table, values);
  table->Close();
  return ms;
}

// Rows written in transactions of Every rows each over Tables: Next(n),
// before row n, commits the running transaction and starts the next at
// every Every-th row; Commit ends the last.
class TBatchedWrites {
public:
  TBatchedWrites(kestro::TKESTRODatabase& db, std::vector<std::string> tables, int every = 2500)
      : db_(db), tables_(std::move(tables)), every_(every) {}
  void Next(int n) {
    if (n % every_ != 0)
      return;
    Commit();
    batch_ = std::make_unique<kestro::TTransaction>(db_, tables_);
  }
  void Commit() {
    if (batch_)
      batch_->Commit();
    batch_.reset();
  }

private:
  kestro::TKESTRODatabase& db_;
  std::vector<std::string> tables_;
  int every_;
  std::unique_ptr<kestro::TTransaction> batch_;
};

// ScanBenchTable of the company table Name ("POrder").
inline double ScanCompanyTable(kestro::TKESTRODatabase& db, const std::string& name, long long& values) {
  return ScanBenchTable(db, (name + ".DAT").c_str(), values);
}

// A document list opened as its window opens it: the table Make gives,
// under Filter (none when empty), and its first screen of Limit rows,
// counting in Read those with a NumberField; milliseconds, making included.
inline double OpenBenchList(const std::function<std::unique_ptr<kestro::TKESTROTable>()>& make, const char* filter,
                            const char* numberField, int limit, int& read) {
  const auto start = std::chrono::steady_clock::now();
  std::unique_ptr<kestro::TKESTROTable> list = make();
  list->SetFilter(filter);
  list->SetFiltered(*filter != 0);
  list->Open();
  read = 0;
  for (list->First(); !list->Eof() && read < limit; list->Next())
    read += list->FieldByName(numberField)->AsString().empty() ? 0 : 1;
  const double ms = Milliseconds(start);
  list->Close();
  return ms;
}

// An order list's three views (all, Outstanding, a third: their filters),
// each opened once a round by Open, the best time of each kept with the
// rows its first screen showed.
struct TListViews {
  const char* Filters[3];
  const char* Names[3];  // as printed
  double Best[3] = {1e300, 1e300, 1e300};
  int Rows[3] = {};

  void Time(const std::function<double(const char* filter, int& rows)>& open) {
    for (int view = 0; view < 3; ++view)
      Best[view] = std::min(Best[view], open(Filters[view], Rows[view]));
  }
  // Whether every view showed a full screen of Screen rows.
  bool Full(int screen) const { return Rows[0] == screen && Rows[1] == screen && Rows[2] == screen; }
  void Print(int width, double reference) const {
    for (int view = 0; view < 3; ++view)
      PrintRatio(width, Names[view], Best[view], reference);
  }
};

// A batch printout laid out as its print run does it: the query of
// Selection opened and a TPrintout(database, query, no printer) laid out
// into Pages; milliseconds.
template <class TPrintout>
double LayOutBenchBatch(kestro::TKESTRODatabase& db, const std::vector<std::string>& selection, int& pages) {
  const auto start = std::chrono::steady_clock::now();
  auto query = qv7::DatabaseQuery(db, selection);
  query->Open();
  {
    TPrintout report(db, *query, nullptr);
    plat::TFixedTextMetrics metrics;
    pages = static_cast<int>(report.Layout(metrics).Pages.size());
  }
  const double ms = Milliseconds(start);
  query->Close();
  return ms;
}

// Count rows of Table by Fill, the required columns it leaves empty set to
// an empty text, false or zero.
inline void AppendFilledBenchRows(kestro::TKESTRODatabase& db, const char* table, int count,
                                  const std::function<void(plat::TDataSet&, int)>& fill) {
  AppendBenchRows(db, table, count, [&fill](plat::TDataSet& row, int i) {
    fill(row, i);
    for (int f = 0; f < row.Fields().Count(); ++f)
      if (plat::TField* field = row.Fields()[f]; field->Required() && field->IsNull()) {
        if (field->DataType() == plat::ftString)
          field->SetAsString("");
        else if (field->DataType() == plat::ftBoolean)
          field->SetAsBoolean(false);
        else
          field->SetAsInteger(0);
      }
  });
}

// Prefix followed by I (built by appending: GCC 12 warns falsely on
// a prefix joined to std::to_string at -O3).
inline std::string BenchText(const char* prefix, int i) {
  std::string text = prefix;
  text += std::to_string(i);
  return text;
}

// The sales benches' company: 5 salesmen, 3 customer types, 2000
// customers, 4 item types, 900 items; Invoices posted AR invoices over
// 2024 to 2026 (every fourth at 1.25, each taxed 5 percent on its first
// bucket) and a tenth as many unposted after them; Lines lines spread
// evenly over all of them in invoice order.
inline constexpr int kBenchSalesCustomers = 2000, kBenchSalesItems = 900;
inline void FillBenchSales(kestro::TKESTRODatabase& db, int invoices, int lines) {
  AppendFilledBenchRows(db, "Salesman", 5, [](plat::TDataSet& row, int i) {
    row.FieldByName("SalesmanID")->SetAsInteger(i);
    row.FieldByName("FirstName")->SetAsString(BenchText("First", i));
    row.FieldByName("LastName")->SetAsString(BenchText("Last", i));
  });
  AppendFilledBenchRows(db, "CusType", 3, [](plat::TDataSet& row, int i) {
    row.FieldByName("CustomerTypeID")->SetAsInteger(i);
    row.FieldByName("TypeName")->SetAsString(BenchText("Customer type ", i));
  });
  AppendFilledBenchRows(db, "Customer", kBenchSalesCustomers, [](plat::TDataSet& row, int i) {
    row.FieldByName("CustomerID")->SetAsInteger(i);
    row.FieldByName("CustomerNo")->SetAsString(BenchText("C", i));
    row.FieldByName("CustomerName")->SetAsString(BenchText("Customer ", i));
    row.FieldByName("Phone")->SetAsString(BenchText("555-", i));
    row.FieldByName("SalesmanID")->SetAsInteger(1 + i % 5);
    row.FieldByName("CustomerTypeID")->SetAsInteger(1 + i % 3);
  });
  AppendFilledBenchRows(db, "ItemType", 4, [](plat::TDataSet& row, int i) {
    row.FieldByName("ItemTypeID")->SetAsInteger(i);
    row.FieldByName("TypeName")->SetAsString(BenchText("Item type ", i));
  });
  AppendFilledBenchRows(db, "Item", kBenchSalesItems, [](plat::TDataSet& row, int i) {
    row.FieldByName("ItemID")->SetAsInteger(i);
    row.FieldByName("ItemNo")->SetAsString(BenchText("I-", i));
    row.FieldByName("ItemDescription")->SetAsString(BenchText("Item number ", i));
    row.FieldByName("ItemTypeID")->SetAsInteger(1 + i % 4);
  });
  const int unposted = invoices / 10;
  AppendFilledBenchRows(db, "ARInv", invoices + unposted, [invoices](plat::TDataSet& row, int i) {
    const int month = (i - 1) % 36;
    row.FieldByName("ARInvoiceID")->SetAsInteger(i);
    row.FieldByName("InvoiceNo")->SetAsString(std::to_string(100000 + i));
    row.FieldByName("CustomerID")->SetAsInteger(1 + i % kBenchSalesCustomers);
    row.FieldByName("GLYear")->SetAsInteger(2024 + month / 12);
    row.FieldByName("GLPeriod")->SetAsInteger(1 + month % 12);
    row.FieldByName("InvoiceDate")->SetAsDateTime(plat::EncodeDate(2024 + month / 12, 1 + month % 12, 1 + i % 28));
    row.FieldByName("ExchangeRate")->SetAsFloat(i % 4 == 0 ? 1.25 : 0);
    row.FieldByName("Tax1ID")->SetAsInteger(1);
    row.FieldByName("Tax1Code")->SetAsString("G");
    row.FieldByName("Tax1Rate")->SetAsFloat(5);
    row.FieldByName("TaxableAmtCode1")->SetAsString("G");
    row.FieldByName("TaxableAmount1")->SetAsFloat(100 + i % 50);
    row.FieldByName("InvoiceAmount")->SetAsFloat((100 + i % 50) * 1.05);
    row.FieldByName("Posted")->SetAsBoolean(i <= invoices);
  });
  const int perInvoice = std::max(1, lines / invoices);
  AppendFilledBenchRows(db, "ARInvDet", lines, [perInvoice](plat::TDataSet& row, int i) {
    row.FieldByName("ARInvoiceID")->SetAsInteger(1 + (i - 1) / perInvoice);
    row.FieldByName("Seq")->SetAsInteger(1 + (i - 1) % perInvoice);
    row.FieldByName("Quantity")->SetAsFloat(1 + i % 7);
    row.FieldByName("ItemID")->SetAsInteger(1 + i % kBenchSalesItems);
    row.FieldByName("UnitPrice")->SetAsFloat(1.25 + i % 100);
    row.FieldByName("UnitCost")->SetAsFloat(0.75 + i % 50);
    row.FieldByName("TaxCodes")->SetAsString("G");
  });
}

}  // namespace qv7bench

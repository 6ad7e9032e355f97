// Evaluations per second of typical filters, compiled as a cursor compiles
// them (parse, verify, prepare) and evaluated over a ring of records through
// a plain column callback. Each benchmark reports the heap allocations per
// evaluation (counted by the test fixture AllocationCounter), which must be 0.
// Run by hand: build-*/bench/bench_filter.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/library/expression/ExpressionEvaluator.h"
#include "engine/library/expression/ExpressionParser.h"
#include "engine/library/expression/ExpressionTree.h"
#include "engine/library/expression/ExpressionVerifier.h"
#include "engine/library/expression/TreeRewrite.h"
#include "engine/library/system/Win1252Case.h"
#include "engine/library/text/DataTypes.h"
#include "tests/engine/library/text/AllocationCounter.h"

namespace {

using namespace kestro;

// The array widths 31 and 21 appear again as column sizes in Resolve, and ReadColumn copies the
// whole arrays, so a width changed here must be changed there too.
struct TCustomerRecord {
  std::int32_t CustomerID;
  double Owing;
  char Name[31];
  char City[21];
};

// Resolve stores these numbers in a node's FieldNumber and ReadColumn switches on them; a number
// outside the list reads as null.
enum TField : std::int16_t { fCustomerID = 1, fOwing, fName, fCity };

constexpr std::size_t kRecords = 1024;

// Values depend on the index alone, so runs see the same data. Record 42 has CustomerID 42 but
// owes 0, as 42 divides by 3; record 142 has the same CustomerID and owes 12.5 * 142 = 1775.
std::vector<TCustomerRecord> MakeRecords() {
  static const char* const names[] = {"Harbour Lane Traders", "Northwind Supply", "Harbourside Cafe", "Quay Stores"};
  std::vector<TCustomerRecord> records(kRecords);
  for (std::size_t i = 0; i < kRecords; ++i) {
    TCustomerRecord& r = records[i];
    r.CustomerID = static_cast<std::int32_t>(i % 100);
    r.Owing = (i % 3 == 0) ? 0.0 : 12.5 * static_cast<double>(i);
    std::memset(r.Name, 0, sizeof r.Name);
    std::memset(r.City, 0, sizeof r.City);
    // Copying at most the size less one leaves the last byte zero, so the text stays terminated.
    std::strncpy(r.Name, names[i % 4], sizeof r.Name - 1);
    std::strncpy(r.City, i % 2 ? "Oslo" : "Bergen", sizeof r.City - 1);
  }
  return records;
}

// Binds a column name, compared without regard to case, to its field number, type and byte size.
// An unknown name returns false and leaves the node as it was.
bool Resolve(void*, TExpToken& node) {
  struct TColumn {
    const char* Name;
    TField Field;
    std::uint8_t Type;
    std::int32_t Size;
  };
  static const TColumn columns[] = {{"CustomerID", fCustomerID, dtInteger, 4},
                                    {"Owing", fOwing, dtFloat, 8},
                                    {"Name", fName, dtString, 31},
                                    {"City", fCity, dtString, 21}};
  for (const TColumn& c : columns) {
    if (!Win1252SameTextNoCase(c.Name, node.ColumnName))
      continue;
    node.FieldNumber = c.Field;
    node.DataType = c.Type;
    node.SetDataSize(c.Size);
    return true;
  }
  return false;
}

// Copies the raw bytes of one field into the node's value, which must have room for the size
// Resolve gave it. IsNull is cleared first because the same node serves record after record.
void ReadColumn(void*, const void* record, TExpToken& node) {
  const auto& r = *static_cast<const TCustomerRecord*>(record);
  node.IsNull = false;
  switch (node.FieldNumber) {
    case fCustomerID:
      std::memcpy(node.Value(), &r.CustomerID, 4);
      break;
    case fOwing:
      std::memcpy(node.Value(), &r.Owing, 8);
      break;
    case fName:
      std::memcpy(node.Value(), r.Name, sizeof r.Name);
      break;
    case fCity:
      std::memcpy(node.Value(), r.City, sizeof r.City);
      break;
    default:
      node.IsNull = true;
      break;
  }
}

// A filter as a cursor prepares it.
TExpTreePtr CompileFilter(const std::string& text) {
  TExpressionParser parser(nullptr);
  parser.ErrorCode = 10051;
  parser.TableName = "Customer";
  parser.Context = "filter expression";
  parser.SetText(text);
  parser.NextToken();
  TExpTreePtr tree(parser.ParseExpression(poPredicates));
  TExpressionVerifier verifier(nullptr);
  verifier.ErrorCode = 10051;
  verifier.TableName = "Customer";
  verifier.Context = "filter expression";
  // The resolver has to be in place before Verify, which needs the columns' types to settle the
  // type tested below.
  verifier.SetColumnResolver(nullptr, &Resolve);
  verifier.Verify(tree.get(), true, true);
  // RunFilter reads the result as a two-byte boolean, so an expression of another type, such as
  // plain arithmetic, must stop here.
  if (tree->DataType != dtBoolean)
    throw std::runtime_error("not a filter");
  TFoldContext fold;
  fold.Evaluate = &EvaluateExpression;
  fold.ColumnCallback = &ReadColumn;
  // The prepared tree gets its own owner, while the verified tree is released on return.
  return TExpTreePtr(PrepareExpressionTree(tree.get(), fold, false, false));
}

void RunFilter(benchmark::State& state, const std::string& text) {
  const std::vector<TCustomerRecord> records = MakeRecords();
  TExpTreePtr filter = CompileFilter(text);
  std::size_t next = 0, accepted = 0;
  auto evaluate = [&] {
    EvaluateExpression(*filter, &records[next], nullptr, &ReadColumn, 0);
    next = (next + 1) % kRecords;
    std::uint16_t word;
    std::memcpy(&word, filter->Value(), 2);
    accepted += word;
  };
  // After exactly kRecords steps next is back at 0, so the timed loop starts on the first record
  // with the buffers already grown.
  for (std::size_t i = 0; i < kRecords; ++i)
    evaluate();  // the first pass sizes every buffer
  // Taken after the warm-up, so that the growth of buffers there does not count against the
  // filter.
  const std::uint64_t before = kestro::test::AllocationCount();
  for (auto _ : state)
    evaluate();
  const double iterations = static_cast<double>(state.iterations());
  state.counters["allocs/eval"] = static_cast<double>(kestro::test::AllocationCount() - before) / iterations;
  state.SetItemsProcessed(state.iterations());
  // Keeps the sum of results in use, so the compiler cannot drop the work that leads to it.
  benchmark::DoNotOptimize(accepted);
}

// Ten records have CustomerID 42 and four of them owe nothing, which leaves 6 of 1024 to accept.
void BM_OwingAndCustomer(benchmark::State& state) { RunFilter(state, "(Owing <> 0) AND (CustomerID = 42)"); }
void BM_NamePrefix(benchmark::State& state) { RunFilter(state, "Name = 'Harb*'"); }
// Of the listed IDs only 42 falls on even records, which are in Bergen; 1, 7 and 77 fall on odd
// ones, which are in Oslo.
void BM_LikeAndIn(benchmark::State& state) {
  RunFilter(state, "(Name LIKE '%Lane%') OR (CustomerID IN (1, 7, 42, 77) AND City <> 'Oslo')");
}
// The first record to pass is 7: 87.5 * 1.25 less 7 / 4 is over 100. Record 800 owes exactly 10000
// and fails the second test.
void BM_Arithmetic(benchmark::State& state) {
  RunFilter(state, "Owing * 1.25 - CustomerID / 4 > 100 AND ROUND(Owing, 1) < 10000");
}
// Both names on the Oslo records meet the length test: Northwind Supply has 16 characters and
// passes, Quay Stores has 11 and fails.
void BM_UpperCase(benchmark::State& state) { RunFilter(state, "UPPER(City) = 'OSLO' AND LENGTH(Name) > 12"); }

BENCHMARK(BM_OwingAndCustomer);
BENCHMARK(BM_NamePrefix);
BENCHMARK(BM_LikeAndIn);
BENCHMARK(BM_Arithmetic);
BENCHMARK(BM_UpperCase);

}  // namespace

BENCHMARK_MAIN();

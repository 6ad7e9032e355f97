// Throughput of text comparison and LIKE matching: locale 0 byte order, an ICU
// locale, long texts, case-insensitive forms. Each benchmark reports the heap
// allocations per iteration (operator new and ICU's allocator, counted by the
// test fixture AllocationCounter), which must be 0.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/library/text/LocaleCollation.h"
#include "engine/library/text/Strings.h"
#include "tests/engine/library/text/AllocationCounter.h"

namespace {

constexpr std::uint32_t kEnglishUS = 0x0409;

// Runs body for every iteration and reports allocations per iteration.
template <typename Body>
void Measure(benchmark::State& state, Body body) {
  body();  // the first use of a locale builds its collators
  const std::uint64_t before = kestro::test::AllocationCount();
  for (auto _ : state)
    benchmark::DoNotOptimize(body());
  const double iterations = static_cast<double>(state.iterations());
  state.counters["allocs/iter"] = static_cast<double>(kestro::test::AllocationCount() - before) / iterations;
  if (!kestro::test::IcuAllocationsCounted())
    state.SetLabel("ICU allocations not counted");
}

const std::string kName1 = "Harbour Lane Traders Wholesale Ltd";
const std::string kName2 = "HARBOUR LANE TRADERS WHOLESALE LTE";
const std::string kLong1 = std::string(600, 'm') + "apple";
const std::string kLong2 = std::string(600, 'm') + "Banana";

void BM_CompareLocale0(benchmark::State& state) {
  Measure(state, [] { return kestro::CompareLocaleStrings(0, kName1.c_str(), kName2.c_str(), 0, false); });
}
void BM_CompareLocale0IgnoreCase(benchmark::State& state) {
  Measure(state, [] { return kestro::CompareLocaleStrings(0, kName1.c_str(), kName2.c_str(), 0, true); });
}
void BM_CompareIcu(benchmark::State& state) {
  Measure(state, [] { return kestro::CompareLocaleStrings(kEnglishUS, kName1.c_str(), kName2.c_str(), 0, false); });
}
void BM_CompareIcuIgnoreCase(benchmark::State& state) {
  Measure(state, [] { return kestro::CompareLocaleStrings(kEnglishUS, kName1.c_str(), kName2.c_str(), 0, true); });
}
void BM_CompareIcuLongText(benchmark::State& state) {
  Measure(state, [] { return kestro::CompareLocaleText(kEnglishUS, kLong1, kLong2, false); });
}
void BM_CompareCharsIcu(benchmark::State& state) {
  Measure(state, [] { return kestro::CompareCharsByLocale(kEnglishUS, 0xE9, 'e'); });
}
void BM_MatchLikeLocale0(benchmark::State& state) {
  Measure(state, [] { return kestro::MatchLike(0, kName1.c_str(), "%trad%sale%", 0); });
}
void BM_MatchLikeIcu(benchmark::State& state) {
  Measure(state, [] { return kestro::MatchLike(kEnglishUS, kName1.c_str(), "%trad%sale%", 0); });
}
void BM_MatchWildcard(benchmark::State& state) {
  Measure(state, [] { return kestro::MatchWildcard("customer_history.dat", "*his*.DAT", false, "", false); });
}

BENCHMARK(BM_CompareLocale0);
BENCHMARK(BM_CompareLocale0IgnoreCase);
BENCHMARK(BM_CompareIcu);
BENCHMARK(BM_CompareIcuIgnoreCase);
BENCHMARK(BM_CompareIcuLongText);
BENCHMARK(BM_CompareCharsIcu);
BENCHMARK(BM_MatchLikeLocale0);
BENCHMARK(BM_MatchLikeIcu);
BENCHMARK(BM_MatchWildcard);

}  // namespace

BENCHMARK_MAIN();

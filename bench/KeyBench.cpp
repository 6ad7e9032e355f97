// Throughput of the index hot path: key encodings, the byte compare and the
// page-compression counters. Run by hand: build-*/bench/bench_keys.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "engine/library/text/KeyEncoding.h"
#include "engine/library/text/NumericHelpers.h"

namespace {

using namespace kestro;

// Keys handled in one pass of a timed loop. Each key buffer is this many keys times the key width,
// and item counts are scaled by it, so rates read per key and not per pass.
constexpr std::size_t kValues = 4096;

// The fixed seed gives the same values on each run, so timings from two builds compare the same
// work.
std::vector<std::uint64_t> RandomBits() {
  std::mt19937_64 rng(1);
  std::vector<std::uint64_t> v(kValues);
  for (auto& x : v)
    x = rng();
  return v;
}

void BM_EncodeIntegerKey(benchmark::State& state) {
  auto bits = RandomBits();
  std::vector<std::uint8_t> keys(kValues * 4);
  for (auto _ : state) {
    // The cast keeps the low 32 bits, so negative keys occur too. Keys are packed 4 bytes apart,
    // 16,384 bytes in all.
    for (std::size_t i = 0; i < kValues; ++i)
      EncodeIntegerKey(static_cast<std::int32_t>(bits[i]), &keys[i * 4]);
    // Nothing reads the keys, so without these two calls the optimiser could drop the stores being
    // timed.
    benchmark::DoNotOptimize(keys.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kValues));
}
BENCHMARK(BM_EncodeIntegerKey);

void BM_EncodeLargeIntKey(benchmark::State& state) {
  auto bits = RandomBits();
  std::vector<std::uint8_t> keys(kValues * 8);
  for (auto _ : state) {
    // The destination comes first here and the value second, the reverse of EncodeIntegerKey.
    for (std::size_t i = 0; i < kValues; ++i)
      EncodeLargeIntKey(&keys[i * 8], static_cast<std::int64_t>(bits[i]));
    benchmark::DoNotOptimize(keys.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kValues));
}
BENCHMARK(BM_EncodeLargeIntKey);

void BM_EncodeFloatKey(benchmark::State& state) {
  auto bits = RandomBits();
  // Filled before the timed loop so that the division is not measured. The signed cast gives both
  // signs, with magnitudes up to about 1.3e18.
  std::vector<double> values(kValues);
  for (std::size_t i = 0; i < kValues; ++i)
    values[i] = static_cast<double>(static_cast<std::int64_t>(bits[i])) / 7.0;
  std::vector<std::uint8_t> keys(kValues * 8);
  for (auto _ : state) {
    for (std::size_t i = 0; i < kValues; ++i)
      EncodeFloatKey(&keys[i * 8], values[i]);
    benchmark::DoNotOptimize(keys.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kValues));
}
BENCHMARK(BM_EncodeFloatKey);

// A BCD key goes through the currency form first.
void BM_EncodeBcdKey(benchmark::State& state) {
  auto bits = RandomBits();
  std::vector<std::uint8_t> bcds(kValues * kBcdSize);
  // The shift leaves 44 bits and the subtraction centres them on zero, giving -2^43 to 2^43 - 1.
  // This conversion to BCD stays outside the timing.
  for (std::size_t i = 0; i < kValues; ++i)
    CurrencyToBcd(2, &bcds[i * kBcdSize], static_cast<std::int64_t>(bits[i] >> 20) - (1LL << 43));
  std::vector<std::uint8_t> keys(kValues * 8);
  for (auto _ : state) {
    // Both steps are timed, the BCD read back to currency and the currency encoded as a key.
    for (std::size_t i = 0; i < kValues; ++i)
      EncodeCurrencyKey(&keys[i * 8], BcdToCurrency(&bcds[i * kBcdSize]));
    benchmark::DoNotOptimize(keys.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kValues));
}
BENCHMARK(BM_EncodeBcdKey);

// Keys of Arg bytes that share a random prefix of up to Arg bytes, as
// neighbouring keys in an index page do.
std::vector<std::uint8_t> NeighbourKeys(std::size_t length) {
  std::mt19937_64 rng(2);
  std::vector<std::uint8_t> keys(kValues * length);
  for (std::size_t i = 0; i < kValues; ++i) {
    std::uint8_t* k = &keys[i * length];
    std::memset(k, 0x41, length);
    // Length must not be zero, as it is the divisor. Keys of 16 bytes changed at positions 5 and 9
    // share their first 5 bytes, unless the random byte at 5 happens to equal the fill.
    std::size_t differ = rng() % length;
    k[differ] = static_cast<std::uint8_t>(rng());
  }
  return keys;
}

void BM_CompareBytes(benchmark::State& state) {
  const std::size_t length = static_cast<std::size_t>(state.range(0));
  auto keys = NeighbourKeys(length);
  for (auto _ : state) {
    int sum = 0;
    // Starts at 1 because each key is paired with the one before it: 4,095 pairs, the count
    // reported below.
    for (std::size_t i = 1; i < kValues; ++i)
      sum += CompareBytes(&keys[(i - 1) * length], &keys[i * length], static_cast<std::uint16_t>(length), false);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * (kValues - 1)));
  // Counts the full key length for each pair, however early the two keys differ.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (kValues - 1) * length));
}
BENCHMARK(BM_CompareBytes)->Arg(5)->Arg(16)->Arg(64)->Arg(256);

void BM_CountCommonPrefix(benchmark::State& state) {
  const std::size_t length = static_cast<std::size_t>(state.range(0));
  auto keys = NeighbourKeys(length);
  for (auto _ : state) {
    unsigned sum = 0;
    for (std::size_t i = 1; i < kValues; ++i)
      sum += CountCommonPrefix(&keys[(i - 1) * length], &keys[i * length], static_cast<std::uint16_t>(length));
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * (kValues - 1)));
}
BENCHMARK(BM_CountCommonPrefix)->Arg(16)->Arg(64)->Arg(256);

void BM_CountZeroBytesBackward(benchmark::State& state) {
  const std::size_t length = static_cast<std::size_t>(state.range(0));
  std::mt19937_64 rng(3);
  // Each key is zero but for one byte, so a backward scan meets a non-zero byte within the key.
  // With 16 bytes and the 1 at position 9, six zeros follow it.
  std::vector<std::uint8_t> keys(kValues * length, 0);
  for (std::size_t i = 0; i < kValues; ++i)
    keys[i * length + rng() % length] = 1;
  for (auto _ : state) {
    unsigned sum = 0;
    // The pointer passed is the key's last byte, not its first, since the count runs towards lower
    // addresses.
    for (std::size_t i = 0; i < kValues; ++i)
      sum += CountZeroBytesBackward(&keys[i * length + length - 1], static_cast<std::uint16_t>(length));
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kValues));
}
BENCHMARK(BM_CountZeroBytesBackward)->Arg(16)->Arg(64);

}  // namespace

// Supplies main, which runs the benchmarks registered above, so it must stand outside the unnamed
// namespace.
BENCHMARK_MAIN();

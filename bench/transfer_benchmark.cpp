// Time per record of a whole transfer of the largest image, against the bare cost of the
// feature reports alone.
#include <benchmark/benchmark.h>

#include "bench/bench_device.h"

namespace {

constexpr std::size_t kLargestImage = 1310679;  // 32,766 records

void Counters(benchmark::State& state, std::size_t records) {
  state.SetItemsProcessed(static_cast<std::int64_t>(records));
  state.counters["ns_per_record"] =
      benchmark::Counter(static_cast<double>(records) * 1e-9,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_TransferLargestImage(benchmark::State& state) {
  bench::StreamBench bench(kLargestImage);
  std::size_t records = 0;
  for (auto _ : state) records += bench.Transfer();
  Counters(state, records);
}
BENCHMARK(BM_TransferLargestImage)->Unit(benchmark::kMillisecond);

void BM_SetFeatureOnly(benchmark::State& state) {
  bench::StreamBench bench(40);
  std::size_t records = 0;
  for (auto _ : state) records += bench.SetFeatureOnly(32766);
  Counters(state, records);
}
BENCHMARK(BM_SetFeatureOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

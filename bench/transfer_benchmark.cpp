// The update sequences in the headless window, and the bare feature-report loop.
#include <benchmark/benchmark.h>

#include "bench/bench_cases.h"

int main(int argc, char** argv) {
  bench::HeadlessWindows headless;
  bench::RegisterSequenceCases(headless, 96.0);
  bench::RegisterBareLoopCases();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

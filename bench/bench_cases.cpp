/*
 * Registers and runs the timed cases for both programs. Each case builds its bench before the
 * loop, reports wall time measured inside the bench rather than by the library, and turns the sums
 * over all iterations into counters afterwards. An exception from a bench ends only that case, as
 * a skipped one with the message.
 */
#include "bench/bench_cases.h"

#include <benchmark/benchmark.h>

#include <exception>
#include <functional>
#include <string>

#include "update_protocol/reports.h"

namespace bench {
namespace {

constexpr sim::Program kPrograms[] = {sim::Program::Zuzev, sim::Program::OrvexUpdate};

void Sequence(benchmark::State& state, sim::Program program, WindowKind& windows, double dpi) {
  try {
    SequenceBench bench(program, kLargestImageBytes, windows);
    BareSetFeatureLoop bare(program);
    std::size_t records = 0;
    double seconds = 0, bareSeconds = 0, virtualSeconds = 0;
    long paints = 0;
    for (auto _ : state) {
      const SequenceRun run = bench.Run();
      // A run cut short would look fast, so its time is never reported. Records() is the
      // whole-record count, 32,766 for the largest image.
      if (run.records != bench.Records()) {
        state.SkipWithError("the device did not receive the whole image");
        return;
      }
      state.SetIterationTime(run.seconds);
      records += run.records;
      seconds += run.seconds;
      virtualSeconds += run.virtualSeconds;
      paints += run.barPaints;
      // Timed directly after the sequence and with the same count, so both figures come from
      // similar machine conditions and can be subtracted.
      bareSeconds += bare.Seconds(run.records);
    }
    const double runs = static_cast<double>(state.iterations());
    // Microseconds per record over all iterations: 0.5 s for 32,766 records gives about 15.26.
    const double perRecord = seconds * 1e6 / static_cast<double>(records);
    const double barePerRecord = bareSeconds * 1e6 / static_cast<double>(records);
    state.counters["records"] = static_cast<double>(records) / runs;
    state.counters["us_per_record"] = perRecord;
    state.counters["bare_us_per_record"] = barePerRecord;
    state.counters["overhead_us_per_record"] = perRecord - barePerRecord;
    state.counters["virtual_s"] = virtualSeconds / runs;
    // A window that cannot count paints returns -1 for each run, which leaves the sum negative and
    // both bar counters out.
    if (paints >= 0) {
      state.counters["bar_paints"] = static_cast<double>(paints) / runs;
      state.counters["bar_px"] = bench.BarPixels(dpi);
    }
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

void BareLoop(benchmark::State& state, sim::Program program) {
  try {
    BareSetFeatureLoop bare(program);
    // Integer division drops the incomplete record at the end, giving the same count as a whole
    // sequence.
    const std::size_t count = kLargestImageBytes / update_protocol::kRecordBytes;
    double seconds = 0;
    for (auto _ : state) {
      const double s = bare.Seconds(count);
      state.SetIterationTime(s);
      seconds += s;
    }
    const double records = static_cast<double>(count) * static_cast<double>(state.iterations());
    state.counters["records"] = static_cast<double>(count);
    state.counters["us_per_record"] = seconds * 1e6 / records;
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

}  // namespace

void RegisterSequenceCases(WindowKind& windows, double dpi) {
  for (const sim::Program program : kPrograms) {
    const std::string name =
        "BM_Sequence/" + std::string(ProgramName(program)) + "/" + windows.Name();
    // The arguments are stored until the benchmarks run, hence std::ref: the window kind is
    // shared, not copied, and must outlive the run.
    benchmark::RegisterBenchmark(name.c_str(), Sequence, program, std::ref(windows), dpi)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
}

void RegisterBareLoopCases() {
  for (const sim::Program program : kPrograms) {
    const std::string name = "BM_SetFeatureOnly/" + std::string(ProgramName(program));
    benchmark::RegisterBenchmark(name.c_str(), BareLoop, program)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace bench
